// The report values of an operator, mode and year that two runs store at once are one row, with the later
// run's values (see shell/saves_at_once.hpp).
#include "reports/dialog/params.hpp"
#include "shell/saves_at_once.hpp"

namespace tarvel::shell::testing {
namespace {

TEST_F(SavesAtOnce, ReportValuesStoredByTwoRunsAreOneRow) {
    auto mine = [](dbf::Area* a) {
        return num_of(a, "OPER_ID") == 1 && num_of(a, "MODE") == 6 && num_of(a, "YEAR") == 2026;
    };
    saved_at_once({"the values of a report", "REPORT", [=] { delete_live_rows("REPORT", mine); }, {},
                   [](int workstation) {
                       reports::ReportValues v;
                       v.beg = workstation;
                       v.end = 12;
                       reports::store_values(dbf::ws().area("REPORT"), 1, 6, "2026", v, true);
                   },
                   [=] {
                       return live_rows("REPORT", mine, [](dbf::Area* a) {
                           return std::to_string(num_of(a, "BEG")) + "-" + std::to_string(num_of(a, "END"));
                       });
                   },
                   "r.oper_id == 1 and r.mode == 6 and r.year == 2026", "'%d-%d' % (r.beg, r.end)", {"2-12"}});
}

}  // namespace
}  // namespace tarvel::shell::testing
