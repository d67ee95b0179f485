// The КСГ grouper over small books: the terms of a bed, the candidates of the map with their priorities and
// ties, the speciality's groups, the drug-therapy line and the check of a stated group.
#include <gtest/gtest.h>

#include "intake/controls/cases.hpp"
#include "intake/controls/grouper.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using E = std::vector<std::pair<int, std::string>>;

// Each test runs against books built afresh in SetUp. A test writes one bed with bed(), which
// fills the SRC table and resets r.record, then calls a grouper function with r and reads the
// outcome back through errors(), field() and number(). The books, SRC and r are shared state, so
// extra settings on r.record belong between bed() and the call under test. Some tests add rows or
// whole tables of their own first. The expected groups depend on the exact cost coefficients and
// dates of the rows below, so changing one row can move cases in several tests.
struct Grouper : testing::IntakeEnv {
    void SetUp() override {
        IntakeEnv::SetUp();
        // The first string of the list names the columns and the others are rows; DATE_END is not
        // named, so these groups stay open. Rows 52, 53 and 54 are built to tie: 1.2 × 1, 1.2 × 1
        // and 1 × 1.2 all cost 1.2, which leaves the choice to the tie rules. Group 246 carries
        // the number 246a so that number and code can be told apart. The second key leaves out
        // KPG_ID, which allows a search by group number alone.
        two_orders(table("KSG",
                         {{"USL_OK", 'N', 1, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0}, {"KSG_NUM", 'C', 6, 0},
                          {"KSG_NUM2", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"MODEL", 'N', 2, 0}, {"KZ", 'N', 8, 5},
                          {"KOEF_UP", 'N', 6, 3}, {"KOEF_UP2", 'N', 6, 3}, {"DZP", 'N', 6, 4}, {"PARAM_EX", 'C', 40, 0},
                          {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
                         "STR(USL_OK,1)+STR(KPG_ID,3)+STR(KSG_ID,3)+DTOS(DATE_BEG)",
                         {"USL_OK;KPG_ID;KSG_ID;KSG_NUM;KSG_NUM2;NAME;MODEL;KZ;KOEF_UP;KOEF_UP2;DZP;PARAM_EX;DATE_BEG",
                          "1;23;185;185;st23.004;Пневмония;12;1.07;1;1;0;;01.01.2020",
                          "1;27;240;240;st27.006;Болезни пищеварения;12;1.5;1;1;0;;01.01.2020",
                          "1;29;245;245;st29.007;Аппендэктомия;12;0.88;1;1;0;{BED_REAN=1};01.01.2020",
                          "1;29;246;246a;st29.008;Аппендэктомия с критерием;12;2;1;1;0;;01.01.2020",
                          "1;37;300;300;st37.001;Реабилитация;12;0.5;1;1;0;;01.01.2020",
                          "1;10;52;52;st10.003;Равный по услуге;12;1.2;1;1;0;;01.01.2020",
                          "1;10;53;53;st10.004;Равный по диагнозу;12;1.2;1;1;0;;01.01.2020",
                          "1;10;54;54;st10.005;Меньший КЗ;12;1;1.2;1.2;0;;01.01.2020",
                          "1;19;60;60;st19.001;Операция;12;3;1;1;0;{HIR_PORT=1};01.01.2020",
                          "1;19;61;61;st19.002;Опухоль;12;1;1;1;0;;01.01.2020",
                          "1;40;70;70;st40.001;Своя 1;12;1;1;1;0;;01.01.2020",
                          "1;40;71;71;st40.002;Своя 2;12;1;1;1;0;;01.01.2020",
                          "1;40;72;72;st40.003;Своя 3;12;1;1;1;0;;01.01.2020",
                          "1;2;80;80;st02.010;ЭКО этап;12;1;1;1;0;{IVF=1-3};01.01.2020",
                          "1;38;81;81;st38.001;Гериатрия;12;1;1;1;0;{GERIATR=1};01.01.2020",
                          "1;18;82;82;st18.002;Гемодиализ 1;12;1;1;1;0;{MEDUS=A18.05.002};01.01.2020",
                          "1;18;83;83;st18.003;Гемодиализ 2;12;1;1;1;0;{MEDUS=A18.05.011};01.01.2020"}),
                   "STR(USL_OK,1)+STR(KSG_ID,3)+DTOS(DATE_BEG)");
        // A blank column means that the row does not ask for that term, and it matches because the
        // term lists end with an empty string. Rows 1 and 2 share a key and differ in their dates,
        // so a search has to land on the row valid on the rule date. Row 13 asks for sex Ж and
        // ended on 31.12.2023, which serves both the sex cases and the ended-row case.
        table("KSG_MAP",
              {{"USL_OK", 'N', 1, 0}, {"MEDUS_ID", 'C', 16, 0}, {"COD_MKB", 'C', 7, 0}, {"COD_MKB1", 'C', 7, 0},
               {"COD_MKB2", 'C', 7, 0}, {"AGE", 'C', 1, 0}, {"SEX", 'C', 1, 0}, {"LOS", 'C', 1, 0},
               {"CRIT_EX", 'C', 20, 0}, {"FRAC_CODE", 'C', 7, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0},
               {"KSG_ID", 'N', 3, 0}, {"KSG_NUM2", 'C', 10, 0}, {"ID", 'N', 7, 0}},
              "STR(USL_OK,1)+MEDUS_ID+COD_MKB+COD_MKB1+COD_MKB2+AGE+SEX+LOS+CRIT_EX+FRAC_CODE+DTOS(DATE_BEG)",
              {"USL_OK;MEDUS_ID;COD_MKB;COD_MKB1;COD_MKB2;AGE;SEX;LOS;CRIT_EX;FRAC_CODE;DATE_BEG;DATE_END;KSG_ID;ID",
               "1;;J18.9;;;;;;;;01.01.2020;;185;1",
               "1;;J18.9;;;;;;;;01.01.2019;31.12.2019;185;2",  // an earlier row of the key
               "1;;K35.8;;;;;;;;01.01.2020;;240;3",
               "1;A16.18.009;;;;;;;;;01.01.2020;;245;4",
               "1;;K35.8;;;;;;it1;;01.01.2020;;246;5",
               "1;B05.015.001;;;;;;;;;01.01.2020;;300;6",
               "1;;R10.4;;;;;;;;01.01.2020;;53;7",
               "1;A01.01.001;;;;;;;;;01.01.2020;;54;8",
               "1;A02.01.001;;;;;;;;;01.01.2020;;52;9",
               "1;A16.30.001;;;;;;;;;01.01.2020;;60;10",
               "1;;C.;;;;;;;;01.01.2020;;61;11",
               "1;;I50.0;;;;;4;;;01.01.2020;;185;12",  // a stay of 21 to 30 days
               "1;;E11.9;;;;Ж;;;;01.01.2020;31.12.2023;185;13"});
        // Speciality 2001 has a row with group 0, which admits a group unless another speciality's
        // row names it; the second key, by profile and group, finds such rows. Speciality 2002 has
        // three rows with staggered dates, so that its permitted groups change with the rule date.
        two_orders(table("KSG_SPC",
                         {{"COD_SPEC", 'N', 4, 0}, {"STAC_ID", 'N', 2, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0},
                          {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
                         "STR(COD_SPEC,4)+STR(STAC_ID,2)+DTOS(DATE_BEG)",
                         {"COD_SPEC;STAC_ID;KPG_ID;KSG_ID;DATE_BEG;DATE_END", "2001;1;0;0;01.01.2020;",
                          "2002;1;40;70;01.01.2020;", "2002;1;40;71;01.01.2021;31.12.2023",
                          "2002;1;40;72;01.06.2023;", "2003;1;37;300;01.01.2020;"}),
                   "STR(KPG_ID,3)+STR(KSG_ID,3)");
        // From 01.01.2023 group 245 is preferred to 240 although it costs less, 0.88 against 1.5.
        // The same bed with K35.8 and A16.18.009 therefore gives 240 on 10.02.2022 and 245 on
        // 10.02.2023, and several tests choose their rule date for this reason.
        table("KSG_SEL",
              {{"USL_OK", 'N', 1, 0}, {"KSG_ID1", 'N', 3, 0}, {"KSG_ID2", 'N', 3, 0}, {"DATE_BEG", 'D', 8, 0},
               {"DATE_END", 'D', 8, 0}},
              "STR(USL_OK,1)+STR(KSG_ID1,3)+STR(KSG_ID2,3)+DTOS(DATE_BEG)",
              {"USL_OK;KSG_ID1;KSG_ID2;DATE_BEG", "1;240;245;01.01.2023"});
        // The single rate row has speciality 0, while the beds have speciality 2001 by default.
        // The costs expected in CostOfABedForTheCaseFormation start from this 26500.
        table("KSG_BS",
              {{"STAC_ID", 'N', 2, 0}, {"COD_SPEC", 'N', 4, 0}, {"BS", 'N', 12, 2}, {"NFZ", 'N', 6, 3},
               {"KOEF_PRI", 'N', 6, 3}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
              "STR(STAC_ID,2)+STR(COD_SPEC,4)+DTOS(DATE_BEG)",
              {"STAC_ID;COD_SPEC;BS;DATE_BEG", "1;0;26500;01.01.2020"});
    }
    // Gives a book its two search orders. The first index file, alias + "1.NTX", must already
    // exist in dir; the second is created here. An area other than KSG is taken for KSG_SPC, so
    // another table would need its own alias here. A failed ASSERT returns from this helper but
    // does not stop the test that called it.
    void two_orders(dbf::Area* a, const std::string& key2) {
        const std::string alias = a == ws().area("KSG") ? "KSG" : "KSG_SPC";
        ASSERT_TRUE(a->order_create((dir / (alias + "2.NTX")).string(), key2));
        // Clearing first makes the order list start empty, so that the two adds below give key 1
        // the first place and key 2 the second.
        a->order_clear();
        ASSERT_TRUE(a->order_add((dir / (alias + "1.NTX")).string()) &&
                    a->order_add((dir / (alias + "2.NTX")).string()));
    }
    // A bed record: the fields named in `head`, values in `line`; the rule date and the speciality's tags.
    void bed(const std::string& head, const std::string& line, const char* rule, const std::string& tags = "") {
        // SRC is built again for every bed, with one record. The defaults describe a man born in
        // 1980, five days in a 24-hour bed of model 12, with result 1 and speciality 2001. The
        // caller's columns are appended after them, and a column named twice takes the later
        // value: "MODEL_ID;BED_STAT" with "5;3" replaces the defaults 12 and 5. Columns named
        // nowhere stay blank.
        table("SRC",
              {{"GUID1", 'C', 36, 0}, {"USL_OK", 'N', 2, 0}, {"PURPOSE", 'C', 2, 0}, {"KPG", 'N', 3, 0},
               {"KSG", 'N', 3, 0}, {"MYKSG", 'N', 3, 0}, {"MYKPG", 'N', 3, 0}, {"MODEL_ID", 'N', 2, 0},
               {"KZ", 'N', 8, 5}, {"KOEF_UP", 'N', 6, 3}, {"K_ZP", 'N', 6, 2}, {"DZP", 'N', 6, 4},
               {"BED_STAT", 'N', 4, 0}, {"BED_REAN", 'N', 4, 0}, {"BED_CARE", 'N', 1, 0}, {"SEX", 'N', 1, 0},
               {"DATE", 'D', 8, 0}, {"DATE_POST", 'D', 8, 0}, {"COD_MKB", 'C', 10, 0}, {"COD_MKB1", 'C', 40, 0},
               {"COD_MKB2", 'C', 40, 0}, {"CRIT_EX", 'C', 40, 0}, {"DRUG_MODE", 'C', 10, 0}, {"RSLT", 'N', 3, 0},
               {"COD_PRER", 'N', 2, 0}, {"COD_SPEC", 'N', 4, 0}, {"COD_LPU", 'N', 4, 0}, {"LVL", 'C', 3, 0},
               {"PODR", 'N', 8, 0}, {"SL_KOEF", 'C', 40, 0}, {"MEDUS_ID", 'C', 60, 0}, {"OVER_BASE", 'N', 2, 0},
               {"SIZETAR_ID", 'N', 2, 0}},
              "",
              {"USL_OK;PURPOSE;MODEL_ID;SEX;DATE;DATE_POST;BED_STAT;RSLT;COD_SPEC;" + head,
               "1;К;12;1;01.01.1980;01.06.2023;5;1;2001;" + line});
        ws().area("SRC")->top();
        // A fresh record drops the errors, correction notes, flags and criterion modes of the bed
        // before, so cases in a loop do not see each other's results. It also means that LKSG,
        // LDIALKSG, ACRIT_MODE and the like have to be set after bed(), or they are lost. Members
        // of r outside the record, such as ABED_DOP, are not reset here.
        r.record = {};
        r.record.DDATE_END = Date::from_text(rule);
        r.record.CPARAM_EX = text::to_cp866(tags);
        r.record.stay_type = 1;
        r.record.recno = 1;
        // The month of the rule date selects the coefficient set: 10.02.2023 becomes "20230210"
        // and then "202302". The period and the AKOEFF entry below use the same month, so a bed of
        // any date finds a set. Its wage-share coefficient of 1 is what the stated K_ZP is
        // compared with.
        const std::string ym = r.record.DDATE_END.dtos().substr(0, 6);
        period(ym, 2);
        // A coefficient set of the month: the wage-share coefficient 1.
        r.AKOEFF = Value::array({Value::array({Value(ym), Value::array({Value::array(
            {Value(Num(1)), Value(std::string()), Value(false), Value(std::string()), Value(Num(1)), Value(Num(3)),
             Value(Num(1)), Value(Num(0)), Value(std::string()), Value(Num(0)), Value(std::string("   ")),
             Value(Num(0)), Value(Num(0)), Value(Date()), Value(Date())})})})});
    }
    // Turns the record's errors into UTF-8 pairs of code and comment in the order they were
    // raised. Comparing the whole vector therefore also catches an extra, missing or reordered
    // error.
    E errors() const {
        E got;
        for (const auto& e : r.record.AERR) got.emplace_back(e.code, text::to_utf8(e.comment));
        return got;
    }
    // The table holds CP866 text padded to the column width, so the value is trimmed and converted
    // before it is compared with a literal.
    std::string field(const char* name) { return text::to_utf8(text::alltrim(ws().area("SRC")->field(name).text())); }
    long number(const char* name) { return static_cast<long>(ws().area("SRC")->field(name).num().to_int()); }
};

// The last argument selects what is returned for a group: 1 the cost coefficient, 2 the profile, 3
// the display text, 4 the group number, 5 the management coefficient, 6 the extra parameters, 7
// the federal-style number from KSG_NUM2, and 0 a list of values. The search takes no profile,
// just the stay kind, group code and date.
TEST_F(Grouper, GroupValuesByMode) {
    const std::string K = text::to_cp866("К");
    const Date on = Date::ymd(2024, 6, 1);
    // The code is appended because the number 246a differs from the code 246; group 245 on the
    // next line has equal number and code and gets no such ending.
    EXPECT_EQ(text::to_utf8(FSEEKKSG2(K, 246, on, 3).text()), "246a(st29.008) 'Аппендэктомия с критерием', мод.12 (код 246)");
    EXPECT_EQ(text::to_utf8(FSEEKKSG2(K, 245, on, 3).text()), "245(st29.007) 'Аппендэктомия', мод.12");
    EXPECT_EQ(FSEEKKSG2(K, 245, on, 1).num(), Num::val("0.88"));
    EXPECT_EQ(FSEEKKSG2(K, 245, on, 2).num(), Num(29));
    EXPECT_EQ(FSEEKKSG2(K, 246, on, 4).text(), "246a");
    EXPECT_EQ(FSEEKKSG2(K, 54, on, 5).num(), Num::val("1.2"));
    EXPECT_EQ(FSEEKKSG2(K, 245, on, 6).text(), "{BED_REAN=1}");
    EXPECT_EQ(FSEEKKSG2(K, 245, on, 7).text(), "st29.007");
    // An unknown group still yields a list of full length, with a zero number first and empty text
    // last, so callers can read its elements without checking for an empty result. Positions count
    // from 1.
    const Value list = FSEEKKSG2(K, 999, on, 0);
    ASSERT_EQ(list.len(), 5u);
    EXPECT_TRUE(list.at(1).num().is_zero());
    EXPECT_EQ(list.at(5).text(), "");
    EXPECT_EQ(FSEEKKSG2(K, 999, on, 3).text(), "");
    // The row of 185 begins on 01.01.2020, so a date in 2019 gives the same zero as a missing
    // group.
    EXPECT_EQ(FSEEKKSG2(K, 185, Date::ymd(2019, 6, 1), 1).num(), Num());  // not yet valid
}

// Checks the term lists from which the map keys are built. The order of a list matters as well as
// its content: the specific term comes first, broader ones follow, and the empty string closes it
// to reach rows with that column blank. For example, C50.1 gives C50.1, then C., then C00-C80. Age
// is counted to the admission, so 01.01.2023 to 21.01.2023 is 20 days, while the set of age terms
// depends on the rule date: the term 7 is missing in 2021.
TEST_F(Grouper, TermsOfABed) {
    struct Case {
        const char* what;
        const char* rule;
        const char* head;
        const char* line;
        // A pointer to the member of KsgTerms under test, so that one loop can check a different
        // list in each case.
        std::vector<std::string> KsgTerms::*list;
        std::vector<std::string> want;
    } cases[] = {
        {"newborn of 20 days in 2023", "10.02.2023", "DATE;DATE_POST", "01.01.2023;21.01.2023", &KsgTerms::age,
         {"1", "4", "5", "7", ""}},
        {"newborn of 20 days in 2021", "10.02.2021", "DATE;DATE_POST", "01.01.2021;21.01.2021", &KsgTerms::age,
         {"1", "4", "5", ""}},
        {"child of 60 days", "10.02.2023", "DATE;DATE_POST", "01.01.2023;02.03.2023", &KsgTerms::age,
         {"2", "4", "5", "7", ""}},
        {"19 years from 202209", "10.02.2023", "DATE;DATE_POST", "01.01.2004;01.02.2023", &KsgTerms::age,
         {"7", "6", ""}},
        {"19 years before 202209", "10.02.2022", "DATE;DATE_POST", "01.01.2003;01.02.2022", &KsgTerms::age,
         {"6", ""}},
        {"sex 2", "10.02.2023", "SEX", "2", &KsgTerms::sex, {"Ж", ""}},
        {"3 days at any model", "10.02.2023", "MODEL_ID;BED_STAT", "5;3", &KsgTerms::los, {"1", ""}},
        {"4 days below model 9", "10.02.2023", "MODEL_ID;BED_STAT", "8;4", &KsgTerms::los, {""}},
        {"31 days at model 12", "10.02.2023", "MODEL_ID;BED_STAT", "12;31", &KsgTerms::los, {""}},
        {"20 days", "10.02.2023", "BED_STAT", "20", &KsgTerms::los, {"3", ""}},
        {"day stay of 30 days with B18.1 in 202404", "10.04.2024", "USL_OK;BED_STAT;COD_MKB", "2;30;B18.1",
         &KsgTerms::los, {"4", "5", ""}},
        {"day stay of 30 days with K70 in 202404", "10.04.2024", "USL_OK;BED_STAT;COD_MKB", "2;30;K70",
         &KsgTerms::los, {"4", ""}},
        {"day stay of 30 days in 202403", "10.03.2024", "USL_OK;BED_STAT;COD_MKB", "2;30;K70", &KsgTerms::los,
         {"5", ""}},
        {"a C code below C81", "10.02.2023", "COD_MKB", "C50.1", &KsgTerms::main, {"C50.1", "C.", "C00-C80", ""}},
        {"a C code above C80", "10.02.2023", "COD_MKB", "C91.0", &KsgTerms::main, {"C91.0", "C.", "C81-C96", ""}},
        {"D45 at model 9", "10.02.2023", "MODEL_ID;COD_MKB", "9;D45", &KsgTerms::main, {"D45", "D45-D47", ""}},
        {"D45 at model 8", "10.02.2023", "MODEL_ID;COD_MKB", "8;D45", &KsgTerms::main, {"D45", ""}},
        {"I code", "10.02.2023", "COD_MKB", "I21.0", &KsgTerms::main, {"I21.0", "I.", ""}},
        {"Q25", "10.02.2023", "COD_MKB", "Q25.1", &KsgTerms::main, {"Q25.1", "Q20-Q28", ""}},
        {"secondary of a 24-hour bed", "10.02.2023", "COD_MKB1", "E11.9_C50.1", &KsgTerms::secondary,
         {"E11.9", "C50.1", "C.", ""}},
        {"secondary below model 9", "10.02.2023", "MODEL_ID;COD_MKB1", "8;E11.9_J15.0", &KsgTerms::secondary,
         {"J12-J18", ""}},
        {"secondary with R54 below model 9", "10.02.2023", "MODEL_ID;COD_MKB1", "8;E11.9_R54", &KsgTerms::secondary,
         {"E11.9", "R54", ""}},
        {"secondary of a day stay", "10.02.2023", "USL_OK;MODEL_ID;COD_MKB1", "2;11;Z25.8_C50.1",
         &KsgTerms::secondary, {"C.", "Z25.8", ""}},
        {"complications of a day stay", "10.02.2023", "USL_OK;COD_MKB2", "2;T81.0", &KsgTerms::complication, {""}},
        {"fractions and supportive criteria", "10.02.2023", "CRIT_EX", "fr01-05_supt1_sh001", &KsgTerms::fraction,
         {"fr01-05", ""}},
        {"criteria without fractions", "10.02.2023", "CRIT_EX", "fr01-05_supt1_sh001", &KsgTerms::criterion,
         {"sh001", ""}},
        {"services in their order", "10.02.2023", "MEDUS_ID", "A16.18.009~2_A01.01.001", &KsgTerms::service,
         {"A16.18.009", "A01.01.001", ""}},
    };
    for (const auto& c : cases) {
        bed(c.head, c.line, c.rule);
        const KsgTerms terms = ksg_terms(r);
        // The terms are kept in CP866, as in the books; without the conversion a Cyrillic term
        // such as Ж would not equal its UTF-8 literal.
        std::vector<std::string> got;
        for (const auto& s : terms.*c.list) got.push_back(text::to_utf8(s));
        EXPECT_EQ(got, c.want) << c.what;
    }
    // A rehabilitation bed: the main term only for the listed diagnoses, criteria only "rb" (not "rbpt").
    bed("COD_MKB;CRIT_EX", "C50.1;rb3_rbpt1_sh001", "10.02.2023", "{REABIL=1}");
    KsgTerms terms = ksg_terms(r);
    // An ordinary bed with C50.1 also gets C. and C00-C80; here the bare code stands alone, so the
    // broad oncology rows of the map cannot match a rehabilitation bed.
    EXPECT_EQ(terms.main, (std::vector<std::string>{"C50.1", ""}));
    EXPECT_EQ(terms.criterion, (std::vector<std::string>{"rb3", ""}));
    EXPECT_EQ(terms.secondary, (std::vector<std::string>{""}));
    // K35.8 is not among the listed diagnoses, so just the empty term remains and rows that name a
    // main diagnosis are out of reach.
    bed("COD_MKB", "K35.8", "10.02.2023", "{REABIL=1}");
    EXPECT_EQ(ksg_terms(r).main, (std::vector<std::string>{""}));
}

// Runs the whole choice, from the map's candidates to the winner. Many cases repeat the same bed
// on two dates to show one rule changing. With R10.4 and A01.01.001 the candidates are 53 (1.2 ×
// 1) and 54 (1 × 1.2): at equal cost the service group 54 wins on 10.05.2022, and the higher KZ,
// 53, wins on 10.06.2022. With C18.7 and A16.30.001 the dearer group 60 asks for HIR_PORT and wins
// when the speciality carries ONCO=1; otherwise 61 is taken.
TEST_F(Grouper, ChoiceOfTheGroup) {
    struct Case {
        const char* what;
        const char* rule;
        const char* head;
        const char* line;
        const char* tags;
        // The group code that FKSG2020 returns, or -1 when no group is left.
        long want;
        // The full list of errors in order. In the 202404 case this test has no tables of tariff
        // shares, so both competitors, 53 and 54, fail one after the other with 2106 and 2104, and
        // 2105 then reports that none remains.
        E errors;
    } cases[] = {
        {"a diagnosis group", "10.02.2023", "COD_MKB", "J18.9", "", 185, {}},
        {"an ended row", "10.02.2024", "COD_MKB;SEX", "E11.9;2", "", -1,
         {{1531, "(Medus_Id=, Cod_Mkb1=, Cod_Mkb2=, Bed_Stat=  5, Crit_Ex=)"}}},
        {"no map row", "10.02.2023", "COD_MKB;MEDUS_ID;COD_MKB1;CRIT_EX", "A00.0;A99~2;E11.9;xx1", "", -1,
         {{1531, "(Medus_Id=A99~2, Cod_Mkb1=E11.9, Cod_Mkb2=, Bed_Stat=  5, Crit_Ex=xx1)"}}},
        {"no map row on a rehabilitation bed", "10.02.2023", "COD_MKB", "A00.0", "{REABIL=1}", -1,
         {{1531, "с учетом профиля койки по медицинской реабилитации (Medus_Id=, Cod_Mkb1=, Cod_Mkb2=, Bed_Stat=  5, Crit_Ex=)"}}},
        {"the length term", "10.02.2023", "COD_MKB;BED_STAT", "I50.0;25", "", 185, {}},
        {"the sex term", "10.02.2023", "COD_MKB;SEX", "E11.9;2", "", 185, {}},
        {"the sex term of a man", "10.02.2023", "COD_MKB;SEX", "E11.9;1", "", -1,
         {{1531, "(Medus_Id=, Cod_Mkb1=, Cod_Mkb2=, Bed_Stat=  5, Crit_Ex=)"}}},
        {"the highest cost", "10.02.2022", "COD_MKB;MEDUS_ID", "K35.8;A16.18.009", "", 240, {}},
        {"a service written twice is the service check's to tell, not the grouper's", "10.02.2022", "COD_MKB;MEDUS_ID",
         "K35.8;A16.18.009~2_A16.18.009", "", 240, {}},
        {"a criterion group pays more", "10.02.2022", "COD_MKB;CRIT_EX", "K35.8;it1", "", 246, {}},
        {"a service group preferred to the diagnosis group", "10.02.2023", "COD_MKB;MEDUS_ID", "K35.8;A16.18.009",
         "", 245, {}},
        {"below model 9 the highest KZ", "10.02.2023", "MODEL_ID;COD_MKB;CRIT_EX", "5;K35.8;it1", "", 246, {}},
        {"model 9 without wage share: the highest KZ times management, the first of equals", "10.06.2022",
         "MODEL_ID;COD_MKB;MEDUS_ID", "9;R10.4;A01.01.001", "", 53, {}},
        {"st37 preferred at once", "10.02.2023", "COD_SPEC;COD_MKB;MEDUS_ID", "2003;J18.9;B05.015.001", "", 300, {}},
        {"equal cost before 202206: the service group", "10.05.2022", "COD_MKB;MEDUS_ID", "R10.4;A01.01.001", "", 54,
         {}},
        {"equal cost from 202206: the higher KZ", "10.06.2022", "COD_MKB;MEDUS_ID", "R10.4;A01.01.001", "", 53, {}},
        {"equal cost and KZ: the first with a service", "10.06.2022", "COD_MKB;MEDUS_ID", "R10.4;A02.01.001", "", 52,
         {}},
        {"a port group without an oncology speciality", "10.02.2023", "COD_MKB;MEDUS_ID", "C18.7;A16.30.001", "", 61,
         {}},
        {"a port group on an oncology speciality", "10.02.2023", "COD_MKB;MEDUS_ID", "C18.7;A16.30.001", "{ONCO=1}",
         60, {}},
        {"a group the speciality may not use", "10.02.2023", "COD_SPEC;COD_MKB;MEDUS_ID;CRIT_EX",
         "2002;K35.8;A16.18.009~2_A01.01.001;x1", "", -1,
         {{633, ": определена КСГ  54, Medus_Id=\"A16.18.009~2_A01.01.001\", Cod_Mkb1=\"\", Bed_Stat=  5, Crit_Ex=\"x1\""}}},
        {"no share of the tariff from 202404", "10.06.2024", "COD_MKB;MEDUS_ID", "R10.4;A01.01.001", "", -1,
         {{2106, "не удалось определить код размера тарифа (Rslt= 1, Cod_Prer= 0, Stac_Id=1, Ksg=  0, Over_Base=0, Date_End=10.06.2024)"},
          {2104, "Ksg= 53"},
          {2106, "не удалось определить код размера тарифа (Rslt= 1, Cod_Prer= 0, Stac_Id=1, Ksg=  0, Over_Base=0, Date_End=10.06.2024)"},
          {2104, "Ksg= 54"},
          {2105, ""}}},
    };
    for (const auto& c : cases) {
        bed(c.head, c.line, c.rule, c.tags);
        EXPECT_EQ(FKSG2020(r, 1), c.want) << c.what;
        EXPECT_EQ(errors(), c.errors) << c.what;
        // The record shows failure differently from the return value: -1 is returned, while MYKSG
        // reads 0.
        EXPECT_EQ(number("MYKSG"), c.want > 0 ? c.want : 0) << c.what;
    }
}

// The priority and exclusion rules, each with a case that it decides.
TEST_F(Grouper, PrioritiesAndExclusions) {
    // The rows are added to the books from SetUp, whose groups 61, 185, 240 and 245 remain as
    // competitors. The orders are released before the fill and the index files are created again
    // after it, so that the new rows are in the keys; a search over the old files would miss them.
    dbf::Area* k = ws().area("KSG");
    k->order_clear();
    // Most of the new groups are cheap on purpose, from 0.1 to 0.5, so that one of them can beat
    // 185 at 1.07 or 240 at 1.5 only through a priority rule. Group 105 is the reverse: at 3 it
    // would win on cost, so its loss shows an exclusion.
    fill(k, {"USL_OK;KPG_ID;KSG_ID;KSG_NUM;KSG_NUM2;NAME;MODEL;KZ;KOEF_UP;KOEF_UP2;DZP;PARAM_EX;DATE_BEG",
             "1;25;100;100;st25.004;Диагностика;12;0.5;1;1;0;;01.01.2020",
             "1;12;101;101;st12.001;Новорожденные;12;0.4;1;1;0;;01.01.2020",
             "1;36;102;102;st36.001;Дерматология;12;0.3;1;1;0;;01.01.2020",
             "1;36;103;103;st36.010;Лекарственная терапия;12;0.2;1;1;0;{DRUG_MODE};01.01.2020",
             "1;08;104;104;st08.001;Детская онкология;12;0.1;1;1;0;;01.01.2020",
             "1;36;105;105;st36.012;Операция по диагнозу;12;3;1;1;0;;01.01.2020",
             "1;36;106;106;st36.003;Схема;12;0.5;1;1;0;;01.01.2020",
             "1;36;107;107;st36.020;Иммунизация;12;0.1;1;1;0;;01.01.2020"});
    // two_orders expects KSG1.NTX to exist and adds it by name, so the first key is written again
    // before the call.
    ASSERT_TRUE(k->order_create((dir / "KSG1.NTX").string(), "STR(USL_OK,1)+STR(KPG_ID,3)+STR(KSG_ID,3)+DTOS(DATE_BEG)"));
    two_orders(k, "STR(USL_OK,1)+STR(KSG_ID,3)+DTOS(DATE_BEG)");
    dbf::Area* m = ws().area("KSG_MAP");
    m->order_clear();
    // Rows 29 and 30 set up an exclusion. With C50.1 and sh0001 the candidates are 105 (KZ 3), 106
    // (0.5) and, through the term C., 61 (1). The scheme group 106 puts 105 out, and 61 then wins
    // on cost. Without sh0001 there is no scheme group, and 105 wins. Row 28 works similarly: for
    // K35.9 with A16.18.009 the row with the diagnosis, 101, displaces 245, which the service
    // alone gives.
    fill(m, {"USL_OK;MEDUS_ID;COD_MKB;COD_MKB1;COD_MKB2;AGE;SEX;LOS;CRIT_EX;FRAC_CODE;DATE_BEG;KSG_ID;ID",
             "1;;K80.0;;;;;1;;;01.01.2020;100;20", "1;;K80.0;;;;;;;;01.01.2020;240;21",
             "1;;L08.0;;;1;;;;;01.01.2020;101;22", "1;;L08.0;;;;;;;;01.01.2020;185;23",
             "1;;C84.0;;;;;;derm4;;01.01.2020;102;24",
             "1;;;;;;;;gsh001;;01.01.2020;103;25",
             "1;A16.30.002;;;;;;;;;01.01.2020;240;26", "1;;C17.1;;;;;;;;01.01.2020;104;27",
             "1;A16.18.009;K35.9;;;;;;;;01.01.2020;101;28",
             "1;;C50.1;;;;;;;;01.01.2020;105;29", "1;;C50.1;;;;;;sh0001;;01.01.2020;106;30",
             "1;;;;;;;;irs1;;01.01.2020;107;31"});
    ASSERT_TRUE(m->order_create((dir / "KSG_MAP1.NTX").string(),
                                "STR(USL_OK,1)+MEDUS_ID+COD_MKB+COD_MKB1+COD_MKB2+AGE+SEX+LOS+CRIT_EX+FRAC_CODE+DTOS(DATE_BEG)"));
    // Shares of the tariff for the months that price the competitors with them.
    table("SZTAR", {{"ID", 'N', 2, 0}, {"DAY1", 'N', 4, 0}, {"DAY2", 'N', 4, 0}, {"PR", 'N', 3, 0},
                    {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          "STR(ID,2)+DTOS(DATE_BEG)", {"ID;DAY1;DAY2;PR;DATE_BEG", "1;0;0;100;01.01.2020"});
    // Results 1 and 5 both lead to share 1, which is 100 percent, so from 202404 on the
    // competitors have a price and their order still rests on their coefficients. Without the row
    // for result 5 the 202501 case with that result would find no share.
    table("SIZECMB", {{"OVER_BASE", 'N', 2, 0}, {"STAC_ID", 'N', 2, 0}, {"KSG_ID", 'N', 3, 0}, {"RSLT", 'N', 3, 0},
                      {"COD_PRER", 'N', 2, 0}, {"SIZETAR_ID", 'N', 2, 0}, {"PARAM_EX", 'C', 200, 0},
                      {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          "STR(OVER_BASE,2)+STR(STAC_ID,2)+STR(KSG_ID,3)",
          {"OVER_BASE;STAC_ID;KSG_ID;RSLT;COD_PRER;SIZETAR_ID;DATE_BEG", "0;1;0;1;0;1;01.01.2020",
           "0;1;0;5;0;1;01.01.2020"});
    struct Case {
        const char* what;
        const char* rule;
        const char* head;
        const char* line;
        const char* tags;
        long want;
        // Gives r an ABED_DOP entry, which marks the bed as an extra-payment bed for the
        // immunisation case.
        bool extra_bed = false;
        // Supplies drug mode 1 for gsh001 through ACRIT_MODE. From 202404 the mode is taken from
        // the criterion, whereas the earlier cases state it in the bed's DRUG_MODE.
        bool crit_mode = false;
    } cases[] = {
        {"a short stay of st25.004 preferred", "10.02.2023", "COD_MKB;BED_STAT", "K80.0;2", "", 100},
        {"a longer stay: the cost", "10.02.2023", "COD_MKB;BED_STAT", "K80.0;5", "", 240},
        {"a short stay with result 5 from 202501: the cost", "10.02.2025", "COD_MKB;BED_STAT;RSLT", "K80.0;2;5", "", 240},
        {"a newborn with L08.0 preferred", "10.02.2023", "COD_MKB;DATE;DATE_POST", "L08.0;01.05.2023;10.05.2023", "",
         101},
        {"an adult with L08.0: the cost", "10.02.2023", "COD_MKB", "L08.0", "", 185},
        {"C84.0 with derm4 preferred", "10.02.2023", "COD_MKB;CRIT_EX", "C84.0;derm4", "", 102},
        {"gsh with drug mode 1 before 202404", "10.03.2024", "COD_MKB;CRIT_EX;BED_STAT;DRUG_MODE", "J18.9;gsh001;2;1",
         "", 103},
        {"gsh with drug mode 2 before 202404: the cost", "10.03.2024", "COD_MKB;CRIT_EX;BED_STAT;DRUG_MODE",
         "J18.9;gsh001;2;2", "", 185},
        {"gsh from 202404 with the criterion's drug mode 1", "10.05.2024", "COD_MKB;CRIT_EX;BED_STAT",
         "J18.9;gsh001;2", "", 103, false, true},
        {"gsh from 202404 without a drug mode: the cost", "10.05.2024", "COD_MKB;CRIT_EX;BED_STAT", "J18.9;gsh001;2",
         "", 185},
        {"st19 before 202403: the cost", "10.02.2024", "COD_MKB;MEDUS_ID", "C18.7;A16.30.002", "", 240},
        {"st19 from 202403", "10.03.2024", "COD_MKB;MEDUS_ID", "C18.7;A16.30.002", "", 61},
        {"st19 beside an st08 group", "10.03.2024", "COD_MKB;MEDUS_ID", "C17.1;A16.30.002", "", 240},
        {"st19 from 202501", "10.02.2025", "COD_MKB;MEDUS_ID", "C18.7;A16.30.002", "", 61},
        {"a service group beside the same service with a diagnosis", "10.02.2023", "COD_MKB;MEDUS_ID",
         "K35.9;A16.18.009", "", 101},
        {"a listed diagnosis group beside a scheme group", "10.02.2023", "COD_MKB;CRIT_EX", "C50.1;sh0001", "", 61},
        {"the listed diagnosis group alone: the cost", "10.02.2023", "COD_MKB", "C50.1", "", 105},
        {"an immunisation criterion on an extra-payment bed", "10.03.2024", "COD_MKB;CRIT_EX", "J18.9;irs1", "", 107,
         true},
        {"the immunisation criterion on another bed: the cost", "10.03.2024", "COD_MKB;CRIT_EX", "J18.9;irs1", "",
         185},
    };
    for (const auto& c : cases) {
        bed(c.head, c.line, c.rule, c.tags);
        // ABED_DOP lies outside r.record and survives bed(), so the other branch has to empty it;
        // otherwise the case after the extra-payment one would also prefer group 107. ACRIT_MODE
        // below needs no such branch because bed() resets it.
        if (c.extra_bed) r.ABED_DOP = Value::array({Value::array({Value(Num(1)), Value(Num(2)), Value(Num(1))})});
        else r.ABED_DOP = Value::array();
        if (c.crit_mode) r.record.ACRIT_MODE = Value::array({Value::array({Value("gsh001"), Value(Num(1))})});
        EXPECT_EQ(FKSG2020(r, 1), c.want) << c.what << " " << ::testing::PrintToString(errors());
    }
}

// After the choice, the service and the criterion that led to the winning group are moved to the
// front of their fields, and each change is noted in CERREDIT. An element moves as a whole, with
// its ~2 suffix, and the others follow it.
TEST_F(Grouper, DecidingServiceAndCriterionGoFirst) {
    bed("COD_MKB;MEDUS_ID;CRIT_EX", "K35.8;A99.99.999_A16.18.009~2;xx1", "10.02.2023");
    // bed() leaves the source text of the services empty, so it is set here by hand to match the
    // MEDUS_ID field.
    r.record.CMEDUS_IDSRC = "A99.99.999_A16.18.009~2";
    // On this date 245 is preferred to 240, so A16.18.009 is the deciding service and must change
    // places with A99.99.999, which has no row in the map.
    EXPECT_EQ(FKSG2020(r, 1), 245);
    EXPECT_EQ(field("MEDUS_ID"), "A16.18.009~2_A99.99.999");
    EXPECT_EQ(field("CRIT_EX"), "xx1");  // the winner has no criterion
    EXPECT_EQ(number("MYKPG"), 29);
    EXPECT_EQ(text::to_utf8(r.record.CERREDIT),
              "\r\n        Корректировка поля MEDUS_ID ('A99.99.999_A16.18.009~2' -> 'A16.18.009~2_A99.99.999')");

    bed("COD_MKB;CRIT_EX", "K35.8;xx1_it1", "10.02.2022");
    // Group 246, reached through it1, costs 2 against 1.5 for 240. The second bed() call has
    // emptied CERREDIT, so the note checked below holds this correction alone.
    EXPECT_EQ(FKSG2020(r, 1), 246);
    EXPECT_EQ(field("CRIT_EX"), "it1_xx1");
    EXPECT_EQ(text::to_utf8(r.record.CERREDIT), "\r\n        Корректировка поля Crit_Ex ('xx1_it1' -> 'it1_xx1')");
}

// Asks whether a speciality may use a group on the rule date. The rows of 2002 are walked from the
// latest back. On 10.02.2023 the row of 72 has not begun and is passed over, then 71 and 70 are
// valid. On 10.02.2024 the row of 72 is valid, but 71 ended on 31.12.2023 and stops the walk, so
// 70 is refused although its own row has no end date.
TEST_F(Grouper, SpecialityGroups) {
    struct Case {
        long spec, ksg;
        const char* rule;
        bool want;
    } cases[] = {
        {2001, 185, "10.02.2023", true},   // any group not reserved
        {2001, 300, "10.02.2023", false},  // reserved by 2003
        {2003, 300, "10.02.2023", true},
        {2001, 70, "10.02.2023", false},   // reserved by 2002
        {2002, 70, "10.02.2023", true},    // the latest rows back while valid: 71, 70
        {2002, 71, "10.02.2023", true},
        {2002, 72, "10.02.2023", false},   // not yet
        {2002, 71, "10.02.2024", false},   // ended: the walk stops there
        {2002, 70, "10.02.2024", false},
        {2002, 72, "10.02.2024", true},
        {2004, 185, "10.02.2023", false},  // no rows
    };
    for (const auto& c : cases) {
        bed("COD_SPEC", std::to_string(c.spec), c.rule);
        EXPECT_EQ(FKSG_SPC2(r, c.ksg, 1), c.want) << c.spec << " " << c.ksg << " " << c.rule;
    }
}

TEST_F(Grouper, DrugTherapyLine) {
    // C50.9 stands in two lines, T1 and T2, which separates a repeated diagnosis from a second
    // line: C50.9 beside itself finds its first line again and gives false, while C78.0 brings in
    // T2 and gives true. The T3 row ended on 31.12.2022, before the rule date of 10.02.2023 used
    // for all the cases, so C77.0 counts for nothing.
    table("KSG_AR", {{"AR", 'C', 3, 0}, {"COD_MKB", 'C', 7, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          "AR+COD_MKB+DTOS(DATE_BEG)",
          {"AR;COD_MKB;DATE_BEG;DATE_END", "T1;C50.9;01.01.2020;", "T2;C78.0;01.01.2020;", "T2;C50.9;01.01.2020;",
           "T7;C79.5;01.01.2020;", "T3;C77.0;01.01.2020;31.12.2022"});
    struct Case {
        const char* mkb;
        const char* mkb1;
        const char* mkb2;
        bool want;
    } cases[] = {
        {"C50.9", "", "", false},           // no other diagnosis
        {"C50.9", "C78.0", "", true},       // lines T1 and T2
        {"C50.9", "C50.9", "", false},      // its first line only
        {"C50.9", "", "C79.5", true},       // T7
        {"C50.9", "C77.0", "", false},      // ended
        {"C18.7", "C78.0", "", false},      // the main diagnosis has no line
        {"C50.9", "E11.9_C78.0", "", true},
    };
    for (const auto& c : cases) {
        bed("COD_MKB;COD_MKB1;COD_MKB2", std::string(c.mkb) + ";" + c.mkb1 + ";" + c.mkb2, "10.02.2023");
        EXPECT_EQ(FDEFPLT(r), c.want) << c.mkb << " " << c.mkb1 << " " << c.mkb2;
    }
}

// Checks what PCHKPG_KSG reports when the stated group and coefficients are compared with the
// grouper's. K35.8 with A16.18.009 is due 245 on this date, so a stated 240 gives 629. Group 245
// also carries BED_REAN=1: two days of BED_REAN pass, and a blank field, read as 0, gives 1082.
// Some findings end the comparison early, for example the unknown group 999 gives 497 alone, with
// nothing about its coefficients.
TEST_F(Grouper, StatedGroupCheck) {
    struct Case {
        const char* what;
        // Copied to LKSG. When it is false, a stated group or coefficient is itself the error: 496
        // for the group, or 565 on an over-base record, and 1224 and 1396 for the coefficients.
        bool ksg_bed;
        const char* head;
        const char* line;
        const char* tags;
        E want;
    } cases[] = {
        {"as the grouper finds it", true, "KPG;KSG;KZ;KOEF_UP;K_ZP;BED_REAN;COD_MKB;MEDUS_ID",
         "29;245;0.88;1;1;2;K35.8;A16.18.009", "", {}},
        {"another group", true, "KPG;KSG;KZ;KOEF_UP;K_ZP;COD_MKB;MEDUS_ID", "27;240;1.5;1;1;K35.8;A16.18.009", "",
         {{629, ": KSG=240, д.б. 245(st29.007) 'Аппендэктомия', мод.12"}}},
        {"stated coefficients differ", true, "KPG;KSG;KZ;KOEF_UP;K_ZP;COD_MKB;MEDUS_ID",
         "29;245;0.9;1.1;0.8;K35.8;A16.18.009", "",
         {{1223, "(KZ='0.9', д.б. '0.88')"},
          {1229, "(Koef_Up='1.1', д.б. '1')"},
          {2039, "(K_ZP='0.8', д.б. '1')"},
          {1082, "(Bed_Rean=0)"}}},
        {"a group the speciality may not use: no 629", true, "KPG;KSG;KZ;KOEF_UP;K_ZP;COD_SPEC;COD_MKB",
         "23;185;1.07;1;1;2002;J18.9", "",
         {{633, ": определена КСГ 185, Medus_Id=\"\", Cod_Mkb1=\"\", Bed_Stat=  5, Crit_Ex=\"\""}}},
        {"a voice speciality", true, "KPG;KSG;KZ;KOEF_UP;K_ZP;COD_MKB", "23;185;1.07;1;1;J18.9", "{VOICE=1}",
         {{824, ""}}},
        {"unknown group", true, "KPG;KSG", "27;999", "", {{497, ": KPG= 27, KSG=999"}}},
        {"no group stated", true, "KPG;KSG", "0;0", "", {{564, ": KPG=  0, KSG=  0"}}},
        {"not a КСГ bed", false, "KPG;KSG;KZ;KOEF_UP", "27;240;1.5;1.2", "",
         {{496, ": KPG= 27, KSG=240"}, {1224, "(KZ='1.5')"}, {1396, "(Koef_Up='1.2')"}}},
        {"not a КСГ bed of an over-base record", false, "KPG;KSG;OVER_BASE", "27;240;1", "",
         {{565, ": KPG= 27, KSG=240"}}},
        {"model 5 is not checked", true, "MODEL_ID;KPG;KSG", "5;27;999", "", {}},
        {"an IVF stage the group does not hold", true, "KPG;KSG;KZ;KOEF_UP;K_ZP;COD_MKB", "23;185;1.07;1;1;J18.9",
         "{EKO=1}{IVF=2}", {{1656, "(80(st02.010) 'ЭКО этап', мод.12)"}}},
        {"an IVF stage the group holds: the grouper decides", true, "KPG;KSG;KZ;KOEF_UP;K_ZP;COD_MKB",
         "2;80;1;1;1;J18.9", "{EKO=1}{IVF=2}", {{629, ": KSG= 80, д.б. 185(st23.004) 'Пневмония', мод.12"}}},
        {"a geriatric speciality", true, "KPG;KSG;KZ;KOEF_UP;K_ZP;COD_MKB", "23;185;1.07;1;1;J18.9", "{GERIATR=1}",
         {{1072, "81(st38.001) 'Гериатрия', мод.12"}}},
    };
    for (const auto& c : cases) {
        bed(c.head, c.line, "10.02.2023", c.tags);
        // Set after bed(), which replaces the record and would clear the flag.
        r.record.LKSG = c.ksg_bed;
        PCHKPG_KSG(r, r.record);
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

TEST_F(Grouper, DialysisWithinAGroupAndOtherBedsOfTheStay) {
    // A dialysis record paid within a group: the group's service must be one of the speciality's.
    bed("KPG;KSG;KZ;KOEF_UP;K_ZP", "18;82;1;1;1", "10.02.2023", "{MEDUS=A18.05.011}");
    // LKSG stays false, so this bed takes the dialysis path: the stated group is checked against
    // the services in the speciality's tags and not against a choice by the grouper.
    r.record.LDIALKSG = true;
    PCHKPG_KSG(r, r.record);
    // Group 82 asks for A18.05.002 and the speciality has A18.05.011, so the message names 83, the
    // group of that service, and MYKSG stays 0.
    EXPECT_EQ(errors(), (E{{1908, "(д.б. КСГ83(st18.003) 'Гемодиализ 2', мод.12)"}}));
    EXPECT_EQ(number("MYKSG"), 0);
    bed("KPG;KSG;KZ;KOEF_UP;K_ZP", "18;82;1.2;1;1", "10.02.2023", "{MEDUS=A18.05.002,A18.05.011}");
    r.record.LDIALKSG = true;
    PCHKPG_KSG(r, r.record);
    // With both services in the tags group 82 is accepted, so its coefficient is checked and the
    // group and profile are written to the record even though KZ differs.
    EXPECT_EQ(errors(), (E{{1223, "(KZ='1.2', д.б. '1')"}}));
    EXPECT_EQ(number("MYKSG"), 82);
    EXPECT_EQ(number("MYKPG"), 18);

    // A day-stay group of several beds: each КСГ bed of the stay with another group.
    auto slot = [](long recno, long ksg, const char* guid) {
        // An entry of the stay's bed list with just three positions filled: 1 the record number, 5
        // the group and 10 the GUID, which are the parts that the message of error 859 shows.
        Array e(23);
        e[1] = Value(Num(recno));
        e[5] = Value(Num(ksg));
        e[10] = Value(std::string(guid));
        return Value::array(std::move(e));
    };
    bed("KPG;KSG;KZ;KOEF_UP;K_ZP;COD_MKB", "23;185;1.07;1;1;J18.9", "10.02.2023");
    r.record.LKSG = true;
    // The ds25.001 number is placed on the record directly, since the bed itself is a 24-hour bed
    // and its group 185 would not give it.
    r.record.CKSG_NUM2 = "ds25.001";
    Array history(19);
    // Position 16 of the history holds the beds of the stay. The first entry is this bed with its
    // own group 185 and causes no error; the second, record 5 with group 245, differs and is
    // reported.
    history[16] = Value::array({slot(1, 185, "g1"), slot(5, 245, "g5")});
    r.record.AHISTORY = Value::array(std::move(history));
    PCHKPG_KSG(r, r.record);
    EXPECT_EQ(errors(), (E{{859, "на записи # 5 g5 КСГ245(st29.007) 'Аппендэктомия', мод.12"}}));
}

// The КСГ cost of a bed by which the case formation ranks the beds of a case: the base rate, the group's cost
// coefficient and the coefficients of the bed, times the share its case's result and length give; a case
// without a share costs 0 and says so.
TEST_F(Grouper, CostOfABedForTheCaseFormation) {
    // Share 1 is 100 percent with both day limits 0, and share 2 is 50 percent for 0 to 3 days.
    table("SZTAR", {{"ID", 'N', 2, 0}, {"DAY1", 'N', 4, 0}, {"DAY2", 'N', 4, 0}, {"PR", 'N', 3, 0},
                    {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          "STR(ID,2)+DTOS(DATE_BEG)", {"ID;DAY1;DAY2;PR;DATE_BEG", "1;0;0;100;01.01.2020", "2;0;3;50;01.01.2020"});
    // Result 1 leads to share 1 when the interruption code is 0 and to share 2 when it is 1.
    // Result 7 has no row, which produces the case without a share.
    table("SIZECMB", {{"OVER_BASE", 'N', 2, 0}, {"STAC_ID", 'N', 2, 0}, {"KSG_ID", 'N', 3, 0}, {"RSLT", 'N', 3, 0},
                      {"COD_PRER", 'N', 2, 0}, {"SIZETAR_ID", 'N', 2, 0}, {"PARAM_EX", 'C', 200, 0},
                      {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          "STR(OVER_BASE,2)+STR(STAC_ID,2)+STR(KSG_ID,3)",
          {"OVER_BASE;STAC_ID;KSG_ID;RSLT;COD_PRER;SIZETAR_ID;DATE_BEG", "0;1;0;1;0;1;01.01.2020",
           "0;1;0;1;1;2;01.01.2020"});
    struct Case {
        const char* what;
        long rslt, cod_prer, days;
        // The cost as text with two decimals. The rate times the coefficient is 26500 × 1.07 =
        // 28355.00; the interrupted case of 3 days, still within the limit of share 2, pays 50
        // percent of it, 14177.50.
        const char* cost;
        E errors;
        // The stated profile, 23 unless a case replaces it. Group 185 belongs to profile 23, so 29
        // does not fit it and shows that the search goes by the group number.
        const char* kpg = "23";
    } cases[] = {
        {"a whole case: 26500 × 1.07", 1, 0, 5, "28355.00", {}},
        {"an interrupted short case: half of it", 1, 1, 3, "14177.50", {}},
        {"no share for the result", 7, 0, 5, "0.00",
         {{2174, "не удалось определить код размера тарифа (запись койки #1 G1, Rslt= 7, Cod_Prer= 0 (Ksg=185))"},
          {2172, "запись койки #1 G1, Ksg=185"}}},
        {"the group is found by its number alone, whatever profile the bed states", 1, 0, 5, "28355.00", {}, "29"},
    };
    for (const auto& c : cases) {
        bed("GUID1;KPG;KSG;COD_MKB;COD_LPU", std::string("G1;") + c.kpg + ";185;J18.9;1", "10.10.2024");
        // Result, interruption code and length are passed as arguments because they belong to the
        // case, not to the bed. The SRC record keeps its default result 1, and the message with
        // Rslt= 7 shows that the argument is the one used.
        const Num cost = FSUMKSG(r, Date::from_text("10.10.2024"), 4, c.rslt, c.cod_prer, 1, c.days, 2, 1);
        EXPECT_EQ(cost.to_text(2), c.cost) << c.what;
        EXPECT_EQ(errors(), c.errors) << c.what;
    }
}

}  // namespace
}  // namespace tarvel::intake
