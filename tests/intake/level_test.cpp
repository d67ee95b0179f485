// The care level of a bed record from the МО's category rows of the month.
#include <gtest/gtest.h>

#include "intake/controls/level.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using testing::IntakeEnv;
using Level = IntakeEnv;

// Checks how controls::PDEFLVL picks LVL for the current SRC record from r.ACATEGORY, a list of
// months that each hold their own rows. The rows are set once; each case then sets up a record
// with level x, calls the control and reads the field back. USL_OK comes from the record, while
// month, hmp and department are arguments.
Value category_row(const char* level, long usl_ok, long hmp, const char* podr) {
    return Value::array({Value(Num(2)), Value(std::string(level)), Value(Num(usl_ok)), Value(Num(hmp)),
                         Value(std::string(podr))});
}

TEST_F(Level, RowOfTheMonthKindAndDepartment) {
    r.ACATEGORY = Value::array({Value::array(
        {Value(std::string("202405")),
         Value::array({category_row("1  ", 1, 0, "0"), category_row("2  ", 1, 1, "0"), category_row("3  ", 1, 0, "7"),
                       category_row("1.1", 2, 0, "0")})})});
    // Department 7 has a row and gets 3; 9 has none and takes the row of "0", level 1.
    struct Case {
        const char* what;
        const char* month;
        long usl_ok, hmp, podr;
        const char* want;
    } cases[] = {
        {"round-the-clock", "202405", 1, 0, 0, "1  "},
        {"high-tech", "202405", 1, 1, 0, "2  "},
        {"the department's own row", "202405", 1, 0, 7, "3  "},
        {"another department falls back to 0", "202405", 1, 0, 9, "1  "},
        {"day stay", "202405", 2, 0, 0, "1.1"},
        {"a month without rows keeps the level", "202404", 1, 0, 0, "x  "},
        {"no row keeps the level", "202405", 2, 1, 0, "x  "},
    };
    for (const auto& c : cases) {
        src({"USL_OK;LVL", std::to_string(c.usl_ok) + ";x"});
        controls::PDEFLVL(r, c.month, c.hmp, c.podr);
        EXPECT_EQ(ws().area("SRC")->field("LVL").text(), c.want) << c.what;
    }
}

}  // namespace
}  // namespace tarvel::intake
