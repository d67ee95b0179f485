// Mode 10, "Сводная справка об оплате мед.услуг": the consolidated payment certificate of every year, per kind
// of care (or several at once), care part and programme, for an МО, a territory or the region. It asks its
// questions, has the accumulator read every МО, month, kind, care part, programme and line kind, maps the
// rows into the layouts, merges the fund-holder's and the executor's sets, covers and carries the
// fund-holders' debts and lays the result out by МО (or territory) and insurer.
#pragma once

#include <string>

#include <vector>

#include "platform/value/value.hpp"
#include "reports/certificates/debts.hpp"
#include "reports/certificates/svod10_tables.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports {
struct ReportRun;
}

namespace tarvel::reports::certificates {

// The width of the accumulator's row for a programme, kind and care part (the paraclinic by the year).
int accumulator_width(int programme, int kind, int care_part, int year);

// `SVOD10`: the report of mode 10.
void SVOD10(const ReportRun& run);

}  // namespace tarvel::reports::certificates
