// The regional tag block of a record: one table of cases per tag.
#include <gtest/gtest.h>

#include "control_cases.hpp"
#include "intake/controls/nat_add.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::run_cases;

struct NatAdd : testing::ControlCases {
    void SetUp() override {
        IntakeEnv::SetUp();
        plain = {{"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "Д "}, {"USL_OK", "3"}, {"COD_SPEC", "1001"},
                 {"DATE", "12.03.1968"}, {"DATE_POST", "02.05.2024"}, {"DATE_END", "02.05.2024"},
                 {"COD_MKB", "Z00.0"}, {"DETAIL", "0"}};
    }
};

TEST_F(NatAdd, CovidGroupOnTheCaseRecordOfType9) {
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
    });
}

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
    });
}

TEST_F(NatAdd, PsychologistCategory) {
    const auto psy = testing::tags("{PSYCHOLOG=1}");
    const testing::Fields visit = {{"XFILE", "HM010001T01_2405"}, {"OBR_VIS", "0"}, {"DATE_BEG", "02.05.2024"}};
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
    table("USLUGI",
          {{"MEDUS_ID", 'C', 16, 0}, {"MEDUS_NAME", 'C', 254, 0}, {"PARAM_EX", 'C', 200, 0}, {"DATE_BEG", 'D', 8, 0},
           {"DATE_END", 'D', 8, 0}},
          "MEDUS_ID+DTOS(DATE_BEG)",
          {"MEDUS_ID;MEDUS_NAME;PARAM_EX;DATE_BEG;DATE_END", "A25.30.033;Введение препарата;{DRUG_MODE};01.01.2024;",
           "B01.001;Осмотр;;01.01.2024;"});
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
    const testing::Prep services = [](RecordState& s) { s.CMEDUS_IDSRC = "A25.30.033~2_B01.001"; };
    const std::string q1 = "Запись о соблюдении режима введения лекарственных препаратов № 1: '";
    const std::string q2 = "Запись о соблюдении режима введения лекарственных препаратов № 2: '";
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
    ASSERT_EQ(r.record.AMEDUS_MODE.len(), 1u);
    EXPECT_EQ(r.record.AMEDUS_MODE.at(1).at(1).text(), "A25.30.033");
    EXPECT_EQ(r.record.AMEDUS_MODE.at(1).at(2).num(), Num(2));
    ASSERT_EQ(r.record.ACRIT_MODE.len(), 1u);
    EXPECT_EQ(r.record.ACRIT_MODE.at(1).at(1).text(), "gem");
    EXPECT_EQ(r.record.ACRIT_MODE.at(1).at(3).num(), Num(2));
}

}  // namespace
}  // namespace tarvel::intake
