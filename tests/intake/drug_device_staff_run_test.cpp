// The real tarvel in automatic mode: a doctor's fragment with an unknown speciality and a wrong СНИЛС check
// number, and a record of a polyclinic file with a broken drug fragment and a device without an implant
// service, are rejected with their МЭК rows and protocol entries.
#include "statement_run.hpp"

namespace tarvel::intake {
namespace {

using DrugDeviceStaffRun = testing::StatementRun;

TEST_F(DrugDeviceStaffRun, FragmentFindingsReachTheMekTable) {
    const std::string staff =
        "<MR_USL_N><MR_N>1</MR_N><PRVS>999</PRVS><CODE_MD>112-233-445 96</CODE_MD></MR_USL_N>";
    const std::string drugs = "<LEK_PR><DATA_INJ>2024-05-02</DATA_INJ>";
    const std::string device =
        "<MED_DEV><DATE_MED>2024-05-02</DATE_MED><CODE_MEDDEV>123456</CODE_MEDDEV><NUMBER_SER>SN1</NUMBER_SER>"
        "</MED_DEV>";
    const testing::Fields none = {{"MR_USL_N", ""}, {"LEK_PR", ""}, {"MED_DEV", ""}};
    EXPECT_EQ(receive("N0012405", none, {{"MR_USL_N", staff}, {"LEK_PR", ""}, {"MED_DEV", ""}},
                      {{"MR_USL_N", ""}, {"LEK_PR", drugs}, {"MED_DEV", device}}),
              1);
    const std::string R = "Mr_Usl_N=\"" + staff + "\"";
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{
                              "2 0 54 1718|(PrVs=999; " + R + ")",
                              "2 0 54 1722|(Code_Md=112-233-445 96; " + R + ")",
                              "3 0 54 1813|(Lek_Pr=\"" + drugs + "\")",
                              "3 0 54 1822|(Med_Dev=\"" + device + "\")",
                          }));
    const std::string p = report("n0011.txt");
    EXPECT_NE(p.find("\r\n        Сведения о медицинских изделиях без услуги с имплантацией (Med_Dev=\"" + device +
                     "\")\r\n"),
              std::string::npos)
        << p;
}

}  // namespace
}  // namespace tarvel::intake
