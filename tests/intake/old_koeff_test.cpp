// The tariff coefficient of an МО in a month (territorial factor up the register, factor on the tariff,
// intensive-care factor) and the per-place coefficient sets of the years up to 2015.
#include <gtest/gtest.h>

#include "intake/reception/old_koeff.hpp"
#include "mek_fixture.hpp"
#include "platform/value/vars.hpp"
#include "shell/tariffcoef.hpp"

namespace tarvel::intake {
namespace {

// Checks two calculations of tariff coefficients against small tables whose products can be worked
// out by hand: the single factor GETKOEF gives for an МО, place and purpose, and the coefficient
// set DEFKOEFF gives for a month. SetUp writes the three global settings afresh before each test,
// so a test may change them midway. Within the first test the order of the calls matters, since a
// changed setting stays in force for the calls after it.
struct OldKoeff : testing::IntakeEnv {
    void SetUp() override {
        IntakeEnv::SetUp();
        Vars::global().make_public("CSETYEAR", Value("2014"));
        Vars::global().make_public("CBEGSUMKOEF", Value("201101"));
        Vars::global().make_public("CBEG9K", Value("201201"));
        // Each МО points at the one above it: 1 goes to 50, then to 60, where 0 ends the chain,
        // while 7 and 8 point at each other.
        table("LPU", {{"NPP", 'N', 4, 0}, {"NPPPREV", 'N', 4, 0}}, "STR(NPP,4)",
              {"NPP;NPPPREV", "1;50", "2;50", "50;60", "60;0", "7;8", "8;7"});
        table("KOEFF",
              {{"COD_TER", 'N', 4, 0}, {"YEAR", 'N', 4, 0}, {"MONTH", 'N', 2, 0}, {"KOEFF", 'N', 5, 3},
               {"KOEFFS", 'N', 5, 3}, {"KOEFFR", 'N', 5, 3}},
              "STR(COD_TER,4)+STR(YEAR,4)+STR(MONTH,2)",
              {"COD_TER;YEAR;MONTH;KOEFF;KOEFFS;KOEFFR", "50;2014;3;1.1;1.2;1", "60;2014;3;1.3;1;1.5",
               "1;2014;3;1;1;1.4", "60;2005;3;1.3;1.3;1"});
        table("KFT",
              {{"YEAR", 'N', 4, 0}, {"MONTH", 'N', 2, 0}, {"NPPLPU", 'N', 4, 0}, {"PLACE", 'N', 2, 0},
               {"PURPOSE", 'C', 2, 0}, {"PARAM_EX", 'C', 15, 0}, {"TYP_CARE", 'N', 1, 0}, {"KOEFF", 'N', 5, 3}},
              "STR(YEAR,4)+STR(MONTH,2)+STR(NPPLPU,4)+STR(PLACE,2)+PADR(PURPOSE,2)+PADR(PARAM_EX,15)+STR(TYP_CARE,1)",
              {"YEAR;MONTH;NPPLPU;PLACE;PURPOSE;PARAM_EX;TYP_CARE;KOEFF", "2014;3;0;1;;;0;1.05", "2014;3;1;1;;;0;1.02",
               "2014;3;0;5;К;;0;1.1", "2005;3;0;1;;;0;1.7"});
        table("PLAC", {{"PLACE", 'N', 2, 0}, {"COMMENT", 'C', 40, 0}}, "STR(PLACE,2)",
              {"PLACE;COMMENT", "5;Стационар", "6;Дневной стационар"});
    }
};

TEST_F(OldKoeff, CoefficientOfAnMo) {
    const std::string K = text::to_cp866("К");
    struct Case {
        const char* what;
        long lpu;
        long place;
        std::string purpose;
        const char* want;
    } cases[] = {
        {"the district's factor and the МО's factor on the tariff", 1, 1, " ", "1.122"},
        {"the district's factor and the factor for all МО", 2, 1, " ", "1.155"},
        {"hospital: the МО's intensive care, the district's hospital factor", 1, 5, K, "1.32"},
        {"paraclinic: no territorial factor", 1, 10, " ", "1"},
        {"a loop in the register ends the walk", 7, 1, " ", "1.05"},
        {"an МО the register does not know", 99, 1, " ", "1.05"},
    };
    // For МО 1 at place 1 the 1.1 of district 50 times its own 1.02 gives 1.122; МО 2 has no KFT
    // row of its own and takes the 1.05 of МО 0, giving 1.155.
    for (const auto& c : cases) EXPECT_EQ(shell::GETKOEF(c.lpu, 3, c.place, c.purpose), Num::val(c.want)) << c.what;
    // The intensive-care factor in its months.
    Vars::global().make_public("CBEG9K", Value("201412"));
    // March 2014 now lies before CBEG9K, so the 1.4 of МО 1 joins in: 1.32 * 1.4 = 1.848.
    EXPECT_EQ(shell::GETKOEF(1, 3, 5, K), Num::val("1.848"));
    // Before 2006 no factor on the tariff.
    Vars::global().make_public("CSETYEAR", Value("2005"));
    // KFT does hold 1.7 for this month, so a result of 1.3 shows that it is left out.
    EXPECT_EQ(shell::GETKOEF(1, 3, 1, " "), Num::val("1.3"));
}

TEST_F(OldKoeff, CoefficientSetsOfOldYears) {
    const Value set = DEFKOEFF(1, 2, "201403");
    ASSERT_EQ(set.len(), 2u);
    EXPECT_EQ(set.at(1).text(), "201403");
    ASSERT_EQ(set.at(2).len(), 23u);
    // An entry holds its number first, the written-out product second and the caption fourth.
    auto entry = [&](const Value& s, int column) {
        const Value e = s.at(2).at(static_cast<std::size_t>(column));
        return e.at(1).num().to_text(3) + "|" + text::to_utf8(e.at(2).text()) + "|" + text::to_utf8(e.at(4).text());
    };
    EXPECT_EQ(entry(set, 5), "1.320|1.2 * 1.1 = 1.32|Стационар, КС");
    EXPECT_EQ(entry(set, 11), "1.200|1.2|Стационар, ДС");
    EXPECT_EQ(entry(set, 1), "1.000||");  // not a column of the year
    const Value poly = DEFKOEFF(1, 1, "201503");
    // The caption keeps its trailing blanks: 37 characters and 11 blanks make 48.
    EXPECT_EQ(entry(poly, 6), "1.000||Дневной стационар (кроме диализа,ЭКО)" + std::string(11, ' '));
    EXPECT_TRUE(DEFKOEFF(1, 4, "201403").is_nil());
}

}  // namespace
}  // namespace tarvel::intake
