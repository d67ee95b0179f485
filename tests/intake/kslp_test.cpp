// The rules of the case-complexity coefficients over the condition book `KOEFCND`: listed secondary
// diagnoses, pairs of services, excluded criteria, and the sum `IT_SL` by month.
#include <gtest/gtest.h>

#include "intake/controls/kslp.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

// Tests the rules that decide which complexity coefficients are due, how they add up and how a
// stated list is compared with them. The fixture fills the condition book, in which a row names
// the rule, the field, the value and, for services, a combination number. The `FKSLP` tests query
// that book; the remaining tests need no table and pass entries straight to the sum and the
// checks. Those checks leave their findings in the reception's error list, which a helper turns
// into comparable pairs.
struct Kslp : testing::IntakeEnv {
    void SetUp() override {
        IntakeEnv::SetUp();
        // `TYP2` is the rule number and `N_COMB` ties services into pairs. B01 shares combination
        // 1 but lies outside the surgery codes, I10 ended with 2020, and J45.0 has an age tag: one
        // trap each for the rules below.
        table("KOEFCND",
              {{"TYP", 'N', 2, 0}, {"TYP2", 'N', 2, 0}, {"FLD_NAME", 'C', 10, 0}, {"FLD_VAL", 'C', 16, 0},
               {"N_COMB", 'N', 4, 0}, {"PARAM_EX", 'C', 40, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
              "STR(TYP,2)+STR(TYP2,2)+FLD_NAME+FLD_VAL+STR(N_COMB,4)+DTOS(DATE_BEG)",
              {"TYP;TYP2;FLD_NAME;FLD_VAL;N_COMB;PARAM_EX;DATE_BEG;DATE_END",
               "2;6;COD_MKB1;E10;0;;01.01.2020;", "2;6;COD_MKB2;J45.0;0;{AGE=0-17};01.01.2020;",
               "2;6;COD_MKB1;I10;0;;01.01.2020;31.12.2020",
               "2;7;MEDUS_ID;A16.1;1;;01.01.2020;", "2;7;MEDUS_ID;A16.2;1;;01.01.2020;",
               "2;7;MEDUS_ID;A16.3;2;;01.01.2020;", "2;7;MEDUS_ID;A16.4;2;;01.01.2020;",
               "2;7;MEDUS_ID;B01;1;;01.01.2020;", "2;8;MEDUS_ID;B03;0;;01.01.2020;",
               "2;18;MEDUS_ID;C1;5;;01.01.2020;", "2;18;MEDUS_ID;C2;5;;01.01.2020;",
               "2;18;MEDUS_ID;C3;0;;01.01.2020;", "2;25;CRIT_EX;sh0001;0;;01.01.2020;",
               "2;27;CRIT_EX;sh0002;0;;01.01.2020;"});
    }
    const Date on = Date::ymd(2024, 6, 1);
};

// The row E10 covers E10.2, but J45.0 does not cover J45.1: a listed code stands for itself and
// its subdivisions.
TEST_F(Kslp, ListedSecondaryDiagnoses) {
    struct Case {
        // The diagnosis carries the name of the field it came from, as the book lists codes per
        // field.
        Diagnosis dx;
        int age;
        bool want;
    } cases[] = {
        {{"E10.2", "COD_MKB1"}, 50, true},   {{"E10.2", "COD_MKB2"}, 50, false},  // listed for the other field
        {{"J45.0", "COD_MKB2"}, 10, true},   {{"J45.0", "COD_MKB2"}, 30, false},  // outside the age ranges
        {{"J45.1", "COD_MKB2"}, 10, false},  {{"I10", "COD_MKB1"}, 50, false},    // the row has ended
    };
    for (const auto& c : cases) EXPECT_EQ(FKSLP6({c.dx}, on, c.age), c.want) << c.dx.code << " " << c.dx.field;
    // One fitting diagnosis is enough, wherever it stands in the list; the first here is not
    // listed.
    EXPECT_TRUE(FKSLP6({{"J45.1", "COD_MKB2"}, {"E10", "COD_MKB1"}}, on, 50));
}

// For rule 7 a pair is two different codes of one combination within the same list; A16.1 in one
// list and A16.2 in another do not meet. For rule 8 occurrences are counted in twos: three B03
// make one repetition, four make two. In rule 18, combination 0 marks a code that pairs with
// itself.
TEST_F(Kslp, PairsOfServices) {
    struct Case {
        const char* what;
        int rule;
        const char* period;
        ServiceLists lists;
        int want;
    } cases[] = {
        {"surgery pair, unsorted", 7, "202406", {{"A16.2", "A16.1"}}, 1},
        {"one surgery code twice", 7, "202406", {{"A16.1", "A16.1"}}, 0},
        {"two combinations", 7, "202406", {{"A16.3", "A16.1", "A16.4", "A16.2"}}, 2},
        {"different combinations", 7, "202406", {{"A16.1", "A16.3"}}, 0},
        {"partner outside the surgery range", 7, "202406", {{"A16.1", "B01"}}, 0},
        {"pairs within each list", 7, "202406", {{"A16.1", "A16.3"}, {"A16.2", "A16.4"}}, 0},
        {"a pair in each list", 7, "202406", {{"A16.1", "A16.2"}, {"A16.3", "A16.4"}}, 2},
        {"repetition", 8, "202406", {{"B03", "X", "B03", "B03"}}, 1},
        {"two repetitions", 8, "202406", {{"B03", "B03", "B03", "B03"}}, 2},
        {"unlisted repetition", 8, "202406", {{"X", "X"}}, 0},
        {"combination pairs by position", 18, "202201", {{"C1", "C2", "C1", "C2"}}, 2},
        {"each code in one pair", 18, "202202", {{"C1", "C2", "C1", "C2"}}, 1},
        {"repetitions by position", 18, "202201", {{"C3", "C3", "C3", "C3"}}, 2},
        {"a repeated code once", 18, "202202", {{"C3", "C3", "C3", "C3"}}, 1},
        {"no partner", 18, "202406", {{"C1", "C3"}}, 0},
    };
    for (const auto& c : cases) {
        // Rule 18 counts differently by working month: C1, C2, C1, C2 is two pairs in January 2022
        // and one from February, when each code may serve in one pair. The date passed for the
        // book stays the same, so the month alone makes the difference.
        period(c.period, 2);
        // Only `FKSLP18` receives the reception, since only its result depends on the working
        // month.
        const int got = c.rule == 7 ? FKSLP7(c.lists, on) : c.rule == 8 ? FKSLP8(c.lists, on)
                                                                         : FKSLP18(r, c.rule, c.lists, on);
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(Kslp, ExcludedCriteria) {
    EXPECT_TRUE(FKSLP25({"supt01", "sh0001"}, on, 25));
    // The same criteria fail under rule 27: a criterion counts only for the rule it is listed
    // under.
    EXPECT_FALSE(FKSLP25({"supt01", "sh0001"}, on, 27));
    EXPECT_TRUE(FKSLP25({"sh0002"}, on, 27));
    // Criteria match as a whole, so a longer code starting with a listed one is refused, and an
    // empty entry matches nothing.
    EXPECT_FALSE(FKSLP25({"sh00011", ""}, on, 25));
    EXPECT_FALSE(FKSLP25({"sh0001"}, Date::ymd(2019, 12, 31), 25));
}

TEST(KslpSum, ItSlByMonth) {
    auto n = [](const char* s) { return Num::val(s); };
    // `z` is the supportive-therapy share of the sum: 0.3 + 0.4 = 0.7 out of 0.9. The fourth
    // member of an entry marks it as supportive.
    struct Case {
        YearMonth m;
        std::vector<SlEntry> entries;
        const char *it_sl, *z;
        std::vector<Num> supportive;
    } cases[] = {
        {"202101"_ym, {{"1", n("1.5")}, {"2", n("1.4")}}, "1.8", "0", {}},
        {"202101"_ym, {{"1", n("1.2")}, {"2", n("1.3")}}, "1.5", "0", {}},
        {"202101"_ym, {{"1", n("2.0")}}, "2", "0", {}},
        {"202101"_ym, {{"1", n("1.9")}, {"2", n("1.5")}}, "1.9", "0", {}},
        {"202101"_ym, {}, "1", "0", {}},
        {"202201"_ym, {{"1", n("0.2")}, {"2", n("0.25")}}, "0.45", "0", {}},
        {"202201"_ym, {}, "0", "0", {}},
        {"202406"_ym,
         {{"1", n("0.2")}, {"2", n("0.3"), false, true}, {"3", n("0.4"), false, true}},
         "0.9", "0.7", {n("0.3"), n("0.4")}},
    };
    for (const auto& c : cases) {
        const SlTotal t = it_sl(c.m, c.entries);
        EXPECT_EQ(t.it_sl, n(c.it_sl)) << c.m.text() << " " << c.entries.size();
        EXPECT_EQ(t.z, n(c.z));
        EXPECT_EQ(t.supportive, c.supportive);
    }
}

// Reduces each error to code and UTF-8 text, keeping the order in which they were added.
std::vector<std::pair<int, std::string>> errors(const Reception& r) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& e : r.record.AERR) out.emplace_back(e.code, text::to_utf8(e.comment));
    return out;
}

// Values are compared as numbers and printed without trailing zeros: 1.000 appears as '1'. A sum
// of 0.450001 passes for 0.45, so a tiny difference is not reported.
TEST(KslpCheck, StatedCoefficients) {
    auto n = [](const char* s) { return Num::val(s); };
    using E = std::vector<std::pair<int, std::string>>;
    struct Case {
        // Both hold the wage share, the level coefficient and the complexity sum, in that order.
        StatedKoef stated, due;
        std::vector<Num> supportive;
        E want;
    } cases[] = {
        {{n("1"), n("1.1"), n("0.45")}, {n("1"), n("1.1"), n("0.45")}, {}, {}},
        {{n("1.000"), n("1.20"), n("0.450001")}, {n("1.05"), n("1.1"), n("0.45")}, {},
         {{1225, "(KoefD='1', д.б. '1.05')"}, {1226, "(Koef_U='1.2', д.б. '1.1')"}}},
        {{n("1"), n("1"), n("0.4")}, {n("1"), n("1"), n("0.45")}, {}, {{1227, "(It_Sl='0.4', д.б. '0.45')"}}},
        {{n("1"), n("1"), n("0.5")}, {n("1"), n("1"), n("0.9")}, {n("0.3"), n("0.4")},
         {{1227, "(It_Sl='0.5', д.б. одно из значений {'0.5', '0.6'}"}}},
    };
    for (const auto& c : cases) {
        Reception r;
        SlTotal t{c.due.it_sl, Num(), c.supportive};
        // `z` must equal the sum of the supportive values, because the alternatives in the message
        // are built from it: 0.9 − 0.7 = 0.2, then 0.2 + 0.3 = 0.5 and 0.2 + 0.4 = 0.6.
        for (Num v : c.supportive) t.z += v;
        check_stated(r, c.stated, c.due, t);
        EXPECT_EQ(errors(r), c.want) << c.want.size();
    }
}

TEST(KslpCheck, StatedList) {
    auto n = [](const char* s) { return Num::val(s); };
    using E = std::vector<std::pair<int, std::string>>;
    struct Case {
        const char* stated;
        std::vector<SlEntry> due;
        E want;
    } cases[] = {
        {"", {}, {}},
        {"5~1.2_7~0.25", {{"5", n("1.20")}, {"7", n("0.25")}}, {}},
        {"15~1.1", {{"5", n("1.1")}},
         {{1228, "неверно или неправомерно указан КСЛП №1 '15~1.1' (Sl_Koef='15~1.1', д.б. '5~1.1')"},
          {1228, "не указан КСЛП с IdSl='5' и значением Z_Sl='1.1' (Sl_Koef='15~1.1', д.б. '5~1.1')"}}},
        {"5_5~1.1", {{"5", n("1.1")}}, {{1228, "неверно указан КСЛП №1 '5' (Sl_Koef='5_5~1.1', д.б. '5~1.1')"}}},
        {"5~1.1_5~1.1", {{"5", n("1.1")}},
         {{1228, "неверно или неправомерно указан КСЛП №2 '5~1.1' (Sl_Koef='5~1.1_5~1.1', д.б. '5~1.1')"}}},
        {"9~1", {}, {{1228, "неверно или неправомерно указан КСЛП №1 '9~1' (Sl_Koef='9~1', д.б. ')"}}},
        {"5~1.1_30~0.3", {{"5", n("1.1")}, {"30", n("0.3"), false, true}}, {}},
        {"30~0.3", {{"30", n("0.3"), false, true}, {"31", n("0.4"), false, true}},
         {{1228, "не указан КСЛП с IdSl='31' и значением Z_Sl='0.4' (Sl_Koef='30~0.3', д.б. "
                 "один из КСЛП сопров.лек.терапии {30~0.3_31~0.4})"},
          {2150, "(Sl_Koef='30~0.3', д.б. один из КСЛП сопров.лек.терапии {30~0.3_31~0.4})"}}},
        {"", {{"5", n("1.1")}, {"30", n("0.3"), false, true}, {"31", n("0.4"), false, true}},
         {{1228, "не указан КСЛП с IdSl='5' и значением Z_Sl='1.1' (Sl_Koef='', д.б. '5~1.1' и "
                 "один из КСЛП сопров.лек.терапии {30~0.3_31~0.4})"},
          {1228, "не указан КСЛП с IdSl='30' и значением Z_Sl='0.3' (Sl_Koef='', д.б. '5~1.1' и "
                 "один из КСЛП сопров.лек.терапии {30~0.3_31~0.4})"},
          {1228, "не указан КСЛП с IdSl='31' и значением Z_Sl='0.4' (Sl_Koef='', д.б. '5~1.1' и "
                 "один из КСЛП сопров.лек.терапии {30~0.3_31~0.4})"},
          {2150, "(Sl_Koef='', д.б. '5~1.1' и один из КСЛП сопров.лек.терапии {30~0.3_31~0.4})"}}},
    };
    for (auto& c : cases) {
        // A new reception for each case starts with no errors, so nothing carries over.
        Reception r;
        check_sl_koef(r, c.stated, c.due);
        EXPECT_EQ(errors(r), c.want) << c.stated;
    }
}

}  // namespace
}  // namespace tarvel::intake
