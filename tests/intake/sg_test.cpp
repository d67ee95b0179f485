// The flag `SG`: where it may stand, its values and the age its value 1 needs.
#include <gtest/gtest.h>

#include "intake/controls/sg.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

// Runs the control PCHSG on one-record source tables and compares the code and comment pairs it
// leaves in AERR with the list a case wants. A case varies the file kind, the centre flag and
// three cells of the record. The end date of care stays the same throughout, so in the age cases
// the birth date alone moves the result.
struct Sg : testing::IntakeEnv {};

TEST_F(Sg, WhereAndWhichValue) {
    using E = std::vector<std::pair<int, std::string>>;
    struct Case {
        const char* what;
        int nvid;
        bool kdc;
        const char* record;  // SG;DISP_TYP;DATE
        E want;
    } cases[] = {
        {"empty", 1, false, "0;0;01.01.1990", {}},
        {"a record without dispensary type", 1, false, "1;0;01.01.1990", {{1628, "(Sg=1)"}}},
        {"a dispensary type not allowed", 1, false, "1;2;01.01.1990", {{1628, "(Sg=1)"}}},
        {"a dispensary record of a stationary file", 2, false, "1;1;01.01.1990", {{1628, "(Sg=1)"}}},
        {"dispensary type 1, value 1, 34 years", 1, false, "1;1;01.01.1990", {}},
        {"dispensary type 8, value 2, any age", 1, false, "2;8;01.01.1950", {}},
        {"dispensary type 3, value 3", 1, false, "3;3;01.01.1990", {{1630, "(Sg=3)"}}},
        {"dispensary value 1 at 39 years", 1, false, "1;1;31.12.1985", {{430, "(Sg=1)"}}},
        {"dispensary value 1 at 18 years by the years", 1, false, "1;1;31.12.2006", {}},
        {"dispensary value 1 at 17 years", 1, false, "1;1;01.01.2007", {{430, "(Sg=1)"}}},
        {"centre record, value 2", 1, true, "2;0;01.01.1990", {{1629, "(Sg=2)"}}},
        {"centre record, value 1, 60 years", 2, true, "1;0;01.01.1964", {{430, "(Sg=1)"}}},
    };
    for (const auto& c : cases) {
        period("202405", c.nvid);
        table("SRC", {{"SG", 'N', 1, 0}, {"DISP_TYP", 'N', 2, 0}, {"DATE", 'D', 8, 0}}, "",
              {"SG;DISP_TYP;DATE", c.record});
        ws().area("SRC")->top();
        // A new record state drops the AERR entries of the previous case, which would otherwise be
        // compared again here.
        r.record = {};
        r.record.LKDC = c.kdc;
        // Ages count by calendar years: born 31.12.1985 is 38 on this day, but 2024 - 1985 = 39 is
        // refused, and 31.12.2006 gives 18 and passes.
        r.record.DDATE_END0 = Date::ymd(2024, 5, 10);
        controls::PCHSG(r, r.record);
        E got;
        for (const auto& e : r.record.AERR) got.emplace_back(e.code, text::to_utf8(e.comment));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

}  // namespace
}  // namespace tarvel::intake
