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

}  // namespace
}  // namespace tarvel::intake
