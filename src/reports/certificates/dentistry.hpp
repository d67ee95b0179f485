// Dentistry: the quarter's sums of plan, amount and УЕТ that the quarterly deduction for insured УЕТ above
// the plan is computed from, the dentistry row of one МО and month (`FSPRAVSTOM`), and mode 11 "Справка об
// оплате стоматологии" (`SVOD11`, form 1301).
#pragma once

#include <optional>
#include <string>

#include "reports/certificates/sprrow.hpp"

namespace tarvel::reports {
struct ReportRun;
}

namespace tarvel::reports::certificates {

// The dentistry sums of the quarter that ends with `month` of the working year for one МО: the plan (Σ
// `PLANM->UET_ALL`), and over the months the МО is financed, the amount (`SUM_K` + `SUM1_K`), the УЕТ and
// the insured УЕТ (the halves whose key is not "-1"; all УЕТ before 2009) of its dentistry lines without a
// treatment date.
struct DentalQuarter {
    Num plan, sum, uet, insured;
};
DentalQuarter dental_quarter(int mo, int month);
// Whether the quarterly deduction is computed in the month: a quarter-end month, not December 2010 and not
// after March 2012 (`period` = year + two-digit month).
bool dental_deduction_month(const std::string& period, int month);
// The deduction of a quarter: rate = amount / УЕТ to kopecks, times the insured УЕТ above the plan, rounded
// to `d` decimals; 0 when the insured УЕТ do not exceed the plan.
Num dental_deduction(const DentalQuarter& q, int d);

// `FSPRAVSTOM`: the dentistry row of the МО and month for line kind 1 (statement lines) or 2 (lines with a
// treatment date): label, plan УЕТ, fact УЕТ, deviation УЕТ, amount by statement, deduction, amount paid.
// Nothing when nothing applies.
std::optional<SprRow> FSPRAVSTOM(int line_kind, int mo, const std::string& mo_name, int month);

// `SVOD11`: the report of mode 11.
void SVOD11(const ReportRun& run);

}  // namespace tarvel::reports::certificates
