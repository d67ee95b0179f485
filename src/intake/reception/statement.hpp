// The statement of a reception: its counters, counted record by record in the sums pass, and its texts
// (parts 2, 1, 0 and 4 as they apply), written into the temporary folder.
#pragma once

#include <string>
#include <string_view>

#include "intake/reception/context.hpp"

namespace tarvel::intake {

// The care month of the current working-copy record ("YYYYMM"; "" without a date): the reception's
// `record_month` step, or the month of `DATE_VIPIS` when it has none.
std::string care_month(Reception& r);

// `PCALOK` / `PCALBRAK`: the statement counters of the current working-copy record, accepted / rejected.
void PCALOK(Reception& r);
void PCALBRAK(Reception& r);

// Counter line of the statement head: a 20-character label and the number right-aligned in 7 positions.
std::string counter_line(std::string_view label, long n);

// The statement texts of the reception (parts 2, 1, 0 and 4 as they apply): the file of each part and its
// lines. `provisional` receives the result of the statement tables. False (after its message) when a file
// could not be written: the reception then ends as an abort, never with a verdict.
[[nodiscard]] bool write_statements(Reception& r, long record_count, bool& provisional);

}  // namespace tarvel::intake
