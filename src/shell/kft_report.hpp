// The report of the factors on the tariff of a month of the working year (F9 of the tariff-factor grid):
// one row per МО code with rows in `KFT` for the month (code 0, the values for all МО, first), one column per
// kind of factor that any of them holds, shown in the viewer as document 16.
#pragma once

#include <vector>

#include "platform/value/value.hpp"
#include "shell/gener.hpp"

namespace tarvel::shell {

// The laid-out report of a month of a year; `rows` counts its МО rows (0: nothing to report).
MGREPORT kft_report_table(int year, int month, int* rows = nullptr);

// The report of a month of the working year `CSETYEAR` in the viewer; "Нет данных" when the month has no row.
// Its files are deleted afterwards. Set as the grid's F9 report by the application.
void kft_report(int month);

}  // namespace tarvel::shell
