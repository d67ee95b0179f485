// The deductions and supplements a payment certificate carries besides its statement lines: per-capita
// financing (`PFILLPD`), the insurers' sums (`FILLSUMSMO`), the quarterly dentistry deduction (`SNQTOUET`),
// the expertise deductions (`FILLEXPERTIZ`), the preventive-examination supplement (`PMETOD2013`), the
// modernisation programme (`PSPRMDR`), the identified section's closing (`PFILLIDENT`) and the paraclinic
// lines (`PSPRAVPAR`). The accumulator calls them at their places.
#pragma once

#include "reports/certificates/accumulator.hpp"

namespace tarvel::reports::certificates {

// What the accumulator knows at the call.
struct DeductionCall {
    const SpravkaArgs& args;
    const SpravkaContext& ctx;
    const SprRow& tmpl;
    std::string period;
    int code = 0;  // the code being read (the МО's own or its predecessor's)
    int set = 0;   // the set in question (1 or 2), 0 for all
    int pass = 1;
    bool fund_holder = false;
    bool other_volume = false;
    int d = 2;
};

void PFILLPD(Accum& rows, const DeductionCall& c);
void PSPRAVPAR(Accum& rows, const DeductionCall& c);
void FILLSUMSMO(Accum& rows, const DeductionCall& c);
void FILLEXPERTIZ(Accum& rows, const DeductionCall& c);
void SNQTOUET(Accum& rows, const DeductionCall& c);
void PMETOD2013(Accum& rows, const DeductionCall& c, int U);
// `PDOPLISP2`: the supplement of 5% on the executor sub-rows of the set (not the "-1" row) whose executor is
// no fund-holder and whose own index method of the month gives a bonus; each executor's calculation is made
// once and kept in `cache` by (code, month).
void PDOPLISP2(RowSet& s, const std::string& period, int month, std::map<std::pair<int, int>, Num>& cache);
void PSPRMDR(Accum& rows, const DeductionCall& c);
void PFILLIDENT(Accum& ident, const DeductionCall& c);

}  // namespace tarvel::reports::certificates
