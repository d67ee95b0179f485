// The regional tag block of a record: one table of cases per tag.
#include <gtest/gtest.h>

#include "control_cases.hpp"
#include "intake/controls/nat_add.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::run_cases;

// Fixture for the tag tests below. Its rows name only what differs from `plain`, which stands for
// a visit by a 56-year-old (born 12.03.1968, treated 02.05.2024) with DETAIL 0 and no DISP_TYP.
// Changing a field here therefore shifts the meaning of every row that relies on it, the adult
// rows above all.
struct NatAdd : testing::ControlCases {
    void SetUp() override {
        IntakeEnv::SetUp();
        plain = {{"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "Д "}, {"USL_OK", "3"}, {"COD_SPEC", "1001"},
                 {"DATE", "12.03.1968"}, {"DATE_POST", "02.05.2024"}, {"DATE_END", "02.05.2024"},
                 {"COD_MKB", "Z00.0"}, {"DETAIL", "0"}};
    }

    // The other records of the record's case "C1" (the record is its first), by their `GUID1` and `VIDPOM`,
    // with the working copy's orders.
    testing::Prep case_of(std::vector<std::pair<std::string, std::string>> others) {
        // The preparation runs later, inside a check, so `others` is captured by value and
        // outlives the call that built it; `this` is needed for the areas and the directory. The
        // lambda must return nothing, because the ASSERT macros return without a value. A failed
        // one leaves only the lambda, not the test that uses it.
        return [this, others](RecordState&) {
            dbf::Area* a = ws().area("SRC");
            std::vector<std::string> lines = {"GUID1;GUID2;USL_OK;VIDPOM"};
            // Each pair becomes one line under the header above: {"C2", "31"} gives "C2;C1;1;31".
            // The fixed C1 in GUID2 ties the records to one case, so the record under test must
            // itself carry GUID2 C1 to be counted with them.
            for (auto& [g1, vidpom] : others) lines.push_back(g1 + ";C1;1;" + vidpom);
            fill(a, lines);
            ASSERT_TRUE(a->order_create((dir / "SRC1.NTX").string(), "GUID1"));
            ASSERT_TRUE(a->order_create((dir / "SRC2.NTX").string(), "GUID1"));
            // The key groups records by case and puts the case's own record first: GUID1 C1 in
            // case C1 gets "1" after the case id, C2 in the same case gets "2". A scan that starts
            // at the case id thus meets the main record before the others.
            ASSERT_TRUE(a->order_create((dir / "SRC3.NTX").string(), "GUID2+If(GUID1=GUID2, \"1\", \"2\")+GUID1"));
            // Orders are numbered as they are added, so clearing the list first and then adding
            // SRC1, SRC2 and SRC3 makes them numbers 1, 2 and 3 whatever the creation left open.
            // Adding them in another sequence would change which key a number selects.
            a->order_clear();
            ASSERT_TRUE(a->order_add((dir / "SRC1.NTX").string()) && a->order_add((dir / "SRC2.NTX").string()) &&
                        a->order_add((dir / "SRC3.NTX").string()));
            // Natural order and record 1 are the starting position. The high-tech count test later
            // compares the area with exactly this state, so a control that moves the pointer or
            // switches the order has to put both back.
            a->set_order(0);
            a->go(1);
        };
    }
};

// A type 9 record with DETAIL 0 must have the group (1712 if absent), while elsewhere a given
// group is the error (1713). Place and value are judged separately: an empty tag on a detail
// record counts as given, so it yields 1713 and 1714 together.
TEST_F(NatAdd, CovidGroupOnTheCaseRecordOfType9) {
    // A row holds its name, a number, the month as YYYYMM, the changed fields, the expected errors
    // and, if needed, a preparation. An expected error is the code, a space and the comment, so an
    // error without a comment keeps its trailing space, as in "1712 ".
    run_cases(*this, PCHNAT_ADD, {
        {"group of a type 9 case", 1, "202405", {{"DISP_TYP", "9"}, {"NAT_ADD", "<GROUP_COVID>2</GROUP_COVID>"}}, {}},
        {"type 9 case without a group", 1, "202405", {{"DISP_TYP", "9"}}, {"1712 "}},
        {"group out of range", 1, "202405", {{"DISP_TYP", "9"}, {"NAT_ADD", "<GROUP_COVID>5</GROUP_COVID>"}},
         {"1714 (Group_Covid=5)"}},
        {"group on a detail record", 1, "202405",
         {{"DISP_TYP", "9"}, {"DETAIL", "1"}, {"NAT_ADD", "<GROUP_COVID></GROUP_COVID>"}},
         {"1713 (Group_Covid=)", "1714 (Group_Covid=)"}},
        {"no group elsewhere", 1, "202405", {{"DISP_TYP", "1"}}, {}},
    });
}

// Three independent rules: 2157 for the wrong place, 2158 for a value such as 3, 2159 for consent
// 1 on type 7. One tag can break two of them, so type 7 on a detail record gives 2157 and 2159. An
// absent consent is not an error, as the type 1 row of the previous table shows.
TEST_F(NatAdd, ConsentOnCaseRecordsOfTypes1To8) {
    run_cases(*this, PCHNAT_ADD, {
        {"consent 1 on type 1", 1, "202405", {{"DISP_TYP", "1"}, {"NAT_ADD", "<DISP_SOGL>1</DISP_SOGL>"}}, {}},
        {"consent 2 on type 4", 1, "202405", {{"DISP_TYP", "4"}, {"NAT_ADD", "<DISP_SOGL>2</DISP_SOGL>"}}, {}},
        {"consent 1 on type 7", 1, "202405", {{"DISP_TYP", "7"}, {"NAT_ADD", "<DISP_SOGL>1</DISP_SOGL>"}},
         {"2159 (Disp_Sogl=1)"}},
        {"a value of 3", 1, "202405", {{"DISP_TYP", "3"}, {"NAT_ADD", "<DISP_SOGL>3</DISP_SOGL>"}},
         {"2158 (Disp_Sogl=3)"}},
        {"consent on type 9", 1, "202405", {{"DISP_TYP", "9"}, {"NAT_ADD", "<GROUP_COVID>1</GROUP_COVID><DISP_SOGL>1</DISP_SOGL>"}},
         {"2157 (Disp_Sogl=1)"}},
        {"consent on a detail record", 1, "202405",
         {{"DISP_TYP", "1"}, {"DETAIL", "1"}, {"NAT_ADD", "<DISP_SOGL>1</DISP_SOGL>"}}, {"2157 (Disp_Sogl=1)"}},
        {"a bad value on type 7 outside the case record", 1, "202405",
         {{"DISP_TYP", "7"}, {"DETAIL", "1"}, {"NAT_ADD", "<DISP_SOGL>1</DISP_SOGL>"}},
         {"2157 (Disp_Sogl=1)", "2159 (Disp_Sogl=1)"}},
        {"a value of 3 outside dispensary care", 1, "202405", {{"NAT_ADD", "<DISP_SOGL>3</DISP_SOGL>"}},
         {"2157 (Disp_Sogl=3)", "2158 (Disp_Sogl=3)"}},
    });
}

// Category 2 needs a patient of 18 by the date of care, 02.05.2024: born 03.05.2006 is still 17
// and gets 2183, born 02.05.2006 turns 18 that day and passes. Category 3 has no such limit. Both
// tags belong on the record that heads its case, so a GUID1 differing from GUID2 gives 2037 for
// the crime flag and 2184 for the category.
TEST_F(NatAdd, CrimeFlagAndSpecialCategory) {
    run_cases(*this, PCHNAT_ADD, {
        {"crime on a case of its own", 1, "202405", {{"GUID1", "A1"}, {"GUID2", "A1"}, {"NAT_ADD", "<CRIME>1</CRIME>"}}, {}},
        {"crime of another value", 1, "202405", {{"NAT_ADD", "<CRIME>2</CRIME>"}}, {"2038 (Crime=2)"}},
        {"crime on a record of another case", 1, "202405",
         {{"GUID1", "A2"}, {"GUID2", "A1"}, {"NAT_ADD", "<CRIME>1</CRIME>"}}, {"2037 (Crime=1)"}},
        {"crime on a dispensary record", 1, "202405", {{"DISP_TYP", "1"}, {"NAT_ADD", "<CRIME>1</CRIME>"}},
         {"2037 (Crime=1)"}},
        {"category of an adult", 1, "202405", {{"NAT_ADD", "<SVOCAT>1</SVOCAT>"}}, {}},
        {"category 3 of a child", 1, "202405", {{"DATE", "01.01.2010"}, {"NAT_ADD", "<SVOCAT>3</SVOCAT>"}}, {}},
        {"category 2 of a child", 1, "202405", {{"DATE", "03.05.2006"}, {"NAT_ADD", "<SVOCAT>2</SVOCAT>"}},
         {"2183 (SVOCAT=2)"}},
        {"category 2 on the 18th birthday", 1, "202405", {{"DATE", "02.05.2006"}, {"NAT_ADD", "<SVOCAT>2</SVOCAT>"}},
         {}},
        {"category 4", 1, "202405", {{"NAT_ADD", "<SVOCAT>4</SVOCAT>"}}, {"2182 (SVOCAT=4)"}},
        {"category on a detail record", 1, "202405",
         {{"DETAIL", "1"}, {"GUID1", "A2"}, {"GUID2", "A1"}, {"NAT_ADD", "<SVOCAT>1</SVOCAT>"}},
         {"2184 (SVOCAT=1)(GUID1=A2,GUID2=A1)"}},
        {"category on a visit of an обращение", 1, "202405",
         {{"OBR_VIS", "2"}, {"GUID1", "V2"}, {"GUID2", "V1"}, {"NAT_ADD", "<SVOCAT>1</SVOCAT>"}},
         {"2184 (SVOCAT=1)(GUID1=V2,GUID2=V1)"}},
        {"category on the обращение's summary", 1, "202405",
         {{"OBR_VIS", "1"}, {"GUID1", "V1"}, {"GUID2", "V1"}, {"NAT_ADD", "<SVOCAT>1</SVOCAT>"}}, {}},
    });
}

TEST_F(NatAdd, RehabilitationScaleOfTheSecondStage) {
    // The key is two numbers, each right-aligned to five places, so kind 22 with value 3 is found
    // as "   22    3". Value 4 exists under kind 21 only, which lets the table below prove that
    // the kind takes part in the search and not just the value.
    table("IROKSO", {{"KIND", 'N', 5, 0}, {"VALUE", 'N', 5, 0}, {"NAME", 'C', 60, 0}}, "STR(KIND,5)+STR(VALUE,5)",
          {"KIND;VALUE;NAME", "21;4;Первый этап", "22;3;Три балла"});
    // Sets the tag text and the LREABIL2 flag together, the state in which the scale is required
    // and its absence gives 1892.
    const testing::Prep stage2 = [](RecordState& s) {
        s.CPARAM_EX = "{REABIL=2}";
        s.LREABIL2 = true;
    };
    // These two give the record tags without setting LREABIL2 here. With `stage2_tags` and PLACE 6
    // the scale is not required, and a given one is refused with 1893, so the second-stage tag by
    // itself is not enough to demand it.
    const auto stage1 = testing::tags("{REABIL=1}"), stage2_tags = testing::tags("{REABIL=2}");
    run_cases(*this, PCHNAT_ADD, {
        {"a scale of kind 22", 1, "202405", {{"NAT_ADD", "<SHRM_ID>3</SHRM_ID>"}}, {}, stage2},
        {"missing", 1, "202405", {}, {"1892 "}, stage2},
        {"a value of another kind only", 1, "202405", {{"NAT_ADD", "<SHRM_ID>4</SHRM_ID>"}}, {"1894 (SHRM_Id=4)"}, stage2},
        {"not digits", 1, "202405", {{"NAT_ADD", "<SHRM_ID>3a</SHRM_ID>"}}, {"1894 (SHRM_Id=3a)"}, stage2},
        {"six digits", 1, "202405", {{"NAT_ADD", "<SHRM_ID>000003</SHRM_ID>"}}, {"1894 (SHRM_Id=000003)"}, stage2},
        {"on the first stage", 1, "202405", {{"NAT_ADD", "<SHRM_ID>3</SHRM_ID>"}}, {"1893 (SHRM_Id=3)"}, stage1},
        {"an unknown value on the first stage", 1, "202405", {{"NAT_ADD", "<SHRM_ID>9</SHRM_ID>"}},
         {"1893 (SHRM_Id=9)", "1894 (SHRM_Id=9)"}, stage1},
        {"none needed elsewhere", 1, "202405", {}, {}, stage1},
        {"the second stage's specialty at a day stay", 1, "202405", {{"PLACE", "6"}, {"NAT_ADD", "<SHRM_ID>3</SHRM_ID>"}},
         {"1893 (SHRM_Id=3)"}, stage2_tags},
        {"none needed there", 1, "202405", {{"PLACE", "6"}}, {}, stage2_tags},
    });
}

// From 202411 the count is due only where a case mixes high-tech care (VIDPOM 32) with other care.
// It is then the number of the case's records: 2176 if missing, 2177 if different, 2175 if given
// where none is due. LHMP can supply the high-tech side, so a single record with VIDPOM 31 still
// owes a count of 1.
TEST_F(NatAdd, CountOfTheRecordsOfAHighTechCase) {
    const testing::Fields bed = {{"USL_OK", "1"}, {"PLACE", "5"}, {"GUID1", "C1"}, {"GUID2", "C1"}, {"VIDPOM", "32"}};
    // Copies `bed` and overwrites, so a row's own value wins over the common one and `bed` stays
    // unchanged for the next row.
    auto with = [&](testing::Fields over) {
        testing::Fields f = bed;
        for (auto& [k, v] : over) f[k] = v;
        return f;
    };
    // Two records of other care join the C1 record, which has VIDPOM 32 unless a row changes it,
    // so the count due is 1 + 2 = 3. The 202410 row uses the same case with a count of 2 and
    // expects no error, which pins the month the rule starts.
    const auto mixed = case_of({{"C2", "31"}, {"C3", "31"}});
    const std::string none = ", в госпитализации отсутствуют случаи оказания ВМП)";
    run_cases(*this, PCHNAT_ADD, {
        {"the count of a case with two other records", 2, "202411", with({{"NAT_ADD", "<CNT_SL>3</CNT_SL>"}}), {}, mixed},
        {"a wrong count", 2, "202411", with({{"NAT_ADD", "<CNT_SL>2</CNT_SL>"}}), {"2177 (Cnt_Sl=2, д.б. Cnt_Sl=3)"},
         mixed},
        {"missing", 2, "202411", with({}), {"2176 (д.б. Cnt_Sl=3)"}, mixed},
        {"a record of other care in a high-tech case", 2, "202411",
         with({{"VIDPOM", "31"}, {"NAT_ADD", "<CNT_SL>2</CNT_SL>"}}), {},
         case_of({{"C2", "32"}})},
        {"a high-tech case throughout", 2, "202411", with({{"NAT_ADD", "<CNT_SL>1</CNT_SL>"}}),
         {"2175 (Cnt_Sl=1, в госпитализации отсутствуют случаи оказания МП, неотносящихся к ВМП)"}},
        {"a case without high-tech care", 2, "202411", with({{"VIDPOM", "31"}, {"NAT_ADD", "<CNT_SL>3</CNT_SL>"}}),
         {"2175 (Cnt_Sl=3" + none}, case_of({{"C2", "31"}})},
        {"a visit", 1, "202411", with({{"USL_OK", "3"}, {"NAT_ADD", "<CNT_SL>1</CNT_SL>"}}), {"2175 (Cnt_Sl=1)"}},
        {"a high-tech bed of another kind of care", 2, "202411",
         with({{"VIDPOM", "31"}, {"GUID2", ""}, {"NAT_ADD", "<CNT_SL>2</CNT_SL>"}}), {"2177 (Cnt_Sl=2, д.б. Cnt_Sl=1)"},
         [](RecordState& s) { s.LHMP = true; }},
        {"before November 2024", 2, "202410", with({{"NAT_ADD", "<CNT_SL>2</CNT_SL>"}}), {}, mixed},
    });
    // The case's answer for the periods' check, with the working copy left where it was.
    check(PCHNAT_ADD, 2, "202411", with({{"VIDPOM", "31"}}), case_of({{"C2", "32"}}));
    // The checked record has VIDPOM 31, so 32 can only come from the other record, C2: the answer
    // describes the whole case.
    EXPECT_EQ(FVIDPOM32(), 32);
    EXPECT_EQ(ws().area("SRC")->recno(), 1u);
    EXPECT_EQ(ws().area("SRC")->order(), 0);
    // The same record with no high-tech neighbour must now answer -1. Running it second also
    // catches an answer carried over from the previous case.
    check(PCHNAT_ADD, 2, "202411", with({{"VIDPOM", "31"}}), case_of({{"C2", "31"}}));
    EXPECT_EQ(FVIDPOM32(), -1);
}

// A psychologist's visit needs a category (2050), and a category on another specialty is refused
// (2045); both texts quote the file name from XFILE. Ages are tested one day short of the limit on
// 02.05.2024: born 03.05.2006 is 17 and may not have 1.1, born 03.05.2014 is 9 and may not have
// 1.3. Category 1.3 also excludes men (2049).
TEST_F(NatAdd, PsychologistCategory) {
    const auto psy = testing::tags("{PSYCHOLOG=1}");
    const testing::Fields visit = {{"XFILE", "HM010001T01_2405"}, {"OBR_VIS", "0"}, {"DATE_BEG", "02.05.2024"}};
    // Unlike the overwriting helper of the previous test, `insert` skips keys already present, so
    // the row's fields must be in `f` first. That is how the last row keeps OBR_VIS 1 although
    // `visit` says 0.
    auto with = [&](testing::Fields f) {
        f.insert(visit.begin(), visit.end());
        return f;
    };
    run_cases(*this, PCHNAT_ADD, {
        {"an adult's category", 1, "202405", with({{"NAT_ADD", "<PSCAT>1.1</PSCAT>"}}), {}, psy},
        {"missing", 1, "202405", with({}), {"2050 (имя файла HM010001T01_2405)"}, psy},
        {"unknown", 1, "202405", with({{"NAT_ADD", "<PSCAT>1.4</PSCAT>"}}), {"2046 (PsCat=1.4)"}, psy},
        {"1.1 of a child", 1, "202405", with({{"DATE", "03.05.2006"}, {"NAT_ADD", "<PSCAT>1.1</PSCAT>"}}),
         {"2047 (PsCat=1.1)"}, psy},
        {"1.3 of a girl under 10", 1, "202405",
         with({{"DATE", "03.05.2014"}, {"SEX", "0"}, {"NAT_ADD", "<PSCAT>1.3</PSCAT>"}}), {"2048 (PsCat=1.3)"}, psy},
        {"1.3 of a man", 1, "202405", with({{"SEX", "1"}, {"NAT_ADD", "<PSCAT>1.3</PSCAT>"}}), {"2049 (PsCat=1.3)"},
         psy},
        {"1.3 of a woman", 1, "202405", with({{"SEX", "0"}, {"NAT_ADD", "<PSCAT>1.3</PSCAT>"}}), {}, psy},
        {"on another specialty", 1, "202405", with({{"NAT_ADD", "<PSCAT>1.2</PSCAT>"}}),
         {"2045 (имя файла HM010001T01_2405, PsCat=1.2)"}},
        {"a visit of an обращение needs none", 1, "202405", with({{"OBR_VIS", "1"}}), {}, psy},
    });
}

TEST_F(NatAdd, DrugModesOfTheBed) {
    // A25.30.033 has the {DRUG_MODE} tag and B01.001 does not, so the two separate a service that
    // may have a mode from one that is known but refused with 2084.
    table("USLUGI",
          {{"MEDUS_ID", 'C', 16, 0}, {"MEDUS_NAME", 'C', 254, 0}, {"PARAM_EX", 'C', 200, 0}, {"DATE_BEG", 'D', 8, 0},
           {"DATE_END", 'D', 8, 0}},
          "MEDUS_ID+DTOS(DATE_BEG)",
          {"MEDUS_ID;MEDUS_NAME;PARAM_EX;DATE_BEG;DATE_END", "A25.30.033;Введение препарата;{DRUG_MODE};01.01.2024;",
           "B01.001;Осмотр;;01.01.2024;"});
    // Of the three criteria `sh9003` and `gem` have the tag and `it1` lacks it, for error 2088.
    // All three stand in the bed's CRIT_EX, so these rows fail on the tag or the mode and not on a
    // criterion absent from the record.
    table("KSG_CRI",
          {{"USL_OK", 'N', 1, 0}, {"CODE", 'C', 20, 0}, {"TYP", 'N', 2, 0}, {"NAME", 'C', 254, 0},
           {"PARAM_EX", 'C', 200, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          "STR(USL_OK,1)+CODE+DTOS(DATE_BEG)",
          {"USL_OK;CODE;TYP;NAME;PARAM_EX;DATE_BEG;DATE_END", "1;sh9003;2;Схема;{DRUG_MODE};01.01.2024;",
           "1;gem;2;Схема;{DRUG_MODE};01.01.2024;", "1;it1;1;Интенсивная терапия;;01.01.2024;"});
    const testing::Fields bed = {{"USL_OK", "1"}, {"PLACE", "5"}, {"KSG", "185"}, {"CRIT_EX", "sh9003_gem_it1"}};
    auto with = [&](const char* block) {
        testing::Fields f = bed;
        f["NAT_ADD"] = std::string("<DRUG_MODE2>") + block + "</DRUG_MODE2>";
        return f;
    };
    // Underscores separate the services, and the first has a "~2" part after its code. The code
    // has to be matched without that part, or the rows naming A25.30.033 would fail with 2085.
    const testing::Prep services = [](RecordState& s) { s.CMEDUS_IDSRC = "A25.30.033~2_B01.001"; };
    const std::string q1 = "Запись о соблюдении режима введения лекарственных препаратов № 1: '";
    const std::string q2 = "Запись о соблюдении режима введения лекарственных препаратов № 2: '";
    // Items are numbered by position and checked one by one, and some errors end an item early: an
    // unknown code gives 2083 or 2087 alone, with no 2092 for its missing mode. A repeat is
    // noticed even if the first item was refused, so `gem` without a mode and then `gem` with mode
    // 1 gives 2092 and 2090. Before April 2024 the whole block is refused with 2108.
    run_cases(*this, PCHNAT_ADD, {
        {"a service and a criterion with their modes", 2, "202405",
         with("<ITEM><VID_VME>A25.30.033</VID_VME><MODE>2</MODE></ITEM><ITEM><CRIT>gem</CRIT><MODE>1</MODE></ITEM>"), {},
         services},
        {"before April 2024", 2, "202403", with("<ITEM></ITEM>"),
         {"2108 (Drug_Mode2=\"<ITEM></ITEM>\")"}, services},
        {"an empty item", 2, "202405", with("<ITEM></ITEM>"), {"2082 (Drug_Mode2=\"<ITEM></ITEM>\")"}, services},
        {"a service outside the list and one without the tag", 2, "202405",
         with("<ITEM><VID_VME>B01.001</VID_VME><MODE>1</MODE></ITEM><ITEM><VID_VME>A25.30.033</VID_VME><MODE>3</MODE></ITEM>"),
         {"2084 (Vid_Vme=B01.001; " + q1 + "<VID_VME>B01.001</VID_VME><MODE>1</MODE>)",
          "2094 (Mode=3; " + q2 + "<VID_VME>A25.30.033</VID_VME><MODE>3</MODE>)"},
         services},
        {"sh9003 with mode 2, a criterion without the tag, both in one item", 2, "202405",
         with("<ITEM><CRIT>sh9003</CRIT><MODE>2</MODE></ITEM><ITEM><CRIT>it1</CRIT><VID_VME>A25.30.033</VID_VME></ITEM>"),
         {"2095 (Mode=2; " + q1 + "<CRIT>sh9003</CRIT><MODE>2</MODE>)",
          "2088 (Crit=it1; " + q2 + "<CRIT>it1</CRIT><VID_VME>A25.30.033</VID_VME>)",
          "2091 (" + q2 + "<CRIT>it1</CRIT><VID_VME>A25.30.033</VID_VME>)"},
         services},
        {"unknown codes, codes not on the record, a bad mode", 2, "202405",
         with("<ITEM><VID_VME>A99</VID_VME></ITEM><ITEM><CRIT>zz</CRIT></ITEM>"),
         {"2083 (Vid_Vme=A99; " + q1 + "<VID_VME>A99</VID_VME>)", "2087 (Crit=zz; " + q2 + "<CRIT>zz</CRIT>)"},
         services},
        {"codes not on the record and a bad mode", 2, "202405",
         with("<ITEM><VID_VME>A25.30.033</VID_VME></ITEM><ITEM><CRIT>gem</CRIT><MODE>12</MODE></ITEM>") ,
         {"2085 (Vid_Vme=A25.30.033; " + q1 + "<VID_VME>A25.30.033</VID_VME>; Medus_Id=B01.001)",
          "2093 (Mode=12; " + q2 + "<CRIT>gem</CRIT><MODE>12</MODE>)"},
         [](RecordState& s) { s.CMEDUS_IDSRC = "B01.001"; }},
        {"a criterion not among the bed's", 2, "202405",
         [&] {
             // A row needs an expression, so the lambda is called on the spot to change one more
             // field. With `gem` known to the table but gone from CRIT_EX the error is 2089, not
             // the 2087 of an unknown code.
             auto f = with("<ITEM><CRIT>gem</CRIT><MODE>1</MODE></ITEM>");
             f["CRIT_EX"] = "sh9003";
             return f;
         }(),
         {"2089 (Crit=gem; " + q1 + "<CRIT>gem</CRIT><MODE>1</MODE>; Crit_Ex=sh9003)"}, services},
        {"mode 3 of a criterion that is no scheme", 2, "202405", with("<ITEM><CRIT>gem</CRIT><MODE>3</MODE></ITEM>"),
         {"2097 (Mode=3; " + q1 + "<CRIT>gem</CRIT><MODE>3</MODE>)"}, services},
        {"a repeated criterion and a missing mode", 2, "202405",
         with("<ITEM><CRIT>gem</CRIT></ITEM><ITEM><CRIT>gem</CRIT><MODE>1</MODE></ITEM>"),
         {"2092 (" + q1 + "<CRIT>gem</CRIT>)",
          "2090 (Crit=gem; " + q2 + "<CRIT>gem</CRIT><MODE>1</MODE>'; Drug_Mode2=\"<ITEM><CRIT>gem</CRIT></ITEM><ITEM><CRIT>gem</CRIT><MODE>1</MODE></ITEM>\")"},
         services},
    });
    // The accepted modes go to the lists the pricing reads.
    check(PCHNAT_ADD, 2, "202405",
          with("<ITEM><VID_VME>A25.30.033</VID_VME><MODE>2</MODE></ITEM><ITEM><CRIT>gem</CRIT><MODE>1</MODE></ITEM>"),
          services);
    // The length is asserted first because the element reads below would have nothing to read in
    // an empty list. Elements and their cells are counted from 1: a service entry has the code in
    // cell 1 and the mode in cell 2.
    ASSERT_EQ(r.record.AMEDUS_MODE.len(), 1u);
    EXPECT_EQ(r.record.AMEDUS_MODE.at(1).at(1).text(), "A25.30.033");
    EXPECT_EQ(r.record.AMEDUS_MODE.at(1).at(2).num(), Num(2));
    ASSERT_EQ(r.record.ACRIT_MODE.len(), 1u);
    EXPECT_EQ(r.record.ACRIT_MODE.at(1).at(1).text(), "gem");
    // Cell 3 of a criterion's entry is not the mode: the item gave mode 1, and the value expected
    // here is 2, the same as TYP in the `gem` row of KSG_CRI. Code reading this list must not
    // assume the layout of the service list.
    EXPECT_EQ(r.record.ACRIT_MODE.at(1).at(3).num(), Num(2));
}

}  // namespace
}  // namespace tarvel::intake
