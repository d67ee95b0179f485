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

}  // namespace
}  // namespace tarvel::intake
