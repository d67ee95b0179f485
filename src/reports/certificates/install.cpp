#include "reports/certificates/install.hpp"

#include <algorithm>

#include "intake/reception/periods.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "reports/certificates/dentistry.hpp"
#include "reports/certificates/merges.hpp"
#include "reports/certificates/report_common.hpp"
#include "reports/certificates/metodika.hpp"
#include "reports/certificates/svod9.hpp"
#include "reports/certificates/svod10.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/dialog/tree.hpp"

namespace tarvel::reports::certificates {

namespace {

// What the payment certificate reads of the year: the months of the dialog; of the МО below the navigator's
// row (and the МО merged into them) alone when it is made for them by their own lines, none of them a
// fund-holder in those months (a fund-holder's lines are read by the attachment too, and its executors').
intake::ReadScope certificate_scope(const ReportRun& run) {
    intake::ReadScope s;
    for (int m = run.ctx.nbeg; m <= run.ctx.nend; ++m) s.months.push_back(m);
    dbf::Area* lpu = dbf::ws().area("LPU");
    if (run.v.typ != 0 || run.v.vidatt > 1 || !lpu || s.months.empty()) return s;
    std::vector<long> codes;
    {
        dbf::KeepPlace keep(lpu);
        if (!lpu->go(run.lpu_row) || lpu->eof()) return s;
        codes = leaf_codes(fld::n(lpu, "NPP"));
    }
    const int kind = run.v.vid == 2 ? 2 : 1;
    std::vector<int> lpus;
    for (long code : codes)
        for (int m : s.months) {
            const std::string p = period_of(run.ctx.year, m);
            if (intake::DEFMASTER(static_cast<int>(code), p, kind)) return s;
            for (int c : {static_cast<int>(code), predecessor(static_cast<int>(code), p, MergeUse::Accumulator)})
                if (c > 0 && std::find(lpus.begin(), lpus.end(), c) == lpus.end()) lpus.push_back(c);
        }
    if (lpus.empty()) return s;
    s.lpus = std::move(lpus);
    return s;
}

}  // namespace

void install() {
    report_mode(8)->build = SVOD8;
    report_mode(11)->build = SVOD11;
    report_mode(9)->build = SVOD9;
    report_mode(9)->scope = certificate_scope;
    report_mode(10)->build = SVOD10;
}

}  // namespace tarvel::reports::certificates
