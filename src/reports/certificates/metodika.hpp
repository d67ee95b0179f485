// The index method of financing (`FMETODIKA`) and its report, mode 8 "Расчет по методике" (`SVOD8`, forms
// 1001 and 1002). For one МО and month: polyclinic bonuses for visits above the average and above the plan
// and for reaching the planned share of preventive visits; for the hospital, treated patients paid up to
// the plan with the part above the federal norm at half tariff. Money in whole roubles.
//
// Rows have 18 cells (`SprRow` of width 18): row 1 is the МО's row, further rows one per care group
// (polyclinic only) with the group's index in cell 18.
#pragma once

#include <string>

#include "reports/certificates/sprrow.hpp"

namespace tarvel::reports {
struct ReportRun;
}

namespace tarvel::reports::certificates {

// `FMETODIKA`: the rows of the МО and month of the working year (empty when nothing applies); kind 1
// polyclinic, 2 hospital; `caller` 8 (the report) or 9 (the certificate). Reads `VED` (order 3; `VED0606`
// for the polyclinic in June 2006 when it is open and holds the МО's month), `PLANY` and `PLANM`.
RowSet FMETODIKA(int kind, int mo, const std::string& mo_name, int caller, int month);

// The calculations over rows already read, for the period (year + two-digit month).
void index_polyclinic(RowSet& rows, const std::string& period, int caller);
void index_hospital(SprRow& r);

// `SVOD8`: the report of mode 8 for the first month of the period.
void SVOD8(const ReportRun& run);

}  // namespace tarvel::reports::certificates
