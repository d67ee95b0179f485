// A run of the real program on a statement of January 2025 whose oncology services come in its companion file:
// the errors of the case, the services and the consilium reach the МЭК table with the fragments they quote.
#include "statement_run.hpp"

namespace tarvel::intake::testing {
namespace {

using OncologyRun = StatementRun;

// A visit of January 2025 for a tumour of the breast.
Fields visit(Fields over) {
    Fields f = {{"DATE_BEG", "14.01.2025"}, {"DATE_END", "14.01.2025"}, {"DATE_POST", "14.01.2025"},
                {"DATE_VIPIS", "14.01.2025"}, {"ONK_SL", ""}, {"CONS", ""}};
    for (auto& [k, v] : over) f[k] = v;
    return f;
}

TEST_F(OncologyRun, CaseAndCompanionServicesReachTheMekTable) {
    const std::string onk_sl = "<ONK_SL><DS1_T>0</DS1_T><STAD>9</STAD><ONK_T>2</ONK_T><ONK_N>1</ONK_N><ONK_M>1</ONK_M></ONK_SL>";
    const std::string cons = "<CONS><PR_CONS>0</PR_CONS></CONS>";
    const std::string usl = "<ONK_USL><USL_TIP>9</USL_TIP></ONK_USL>";
    statement_template = "NATIV15";
    companion = {"GUID1;ONK_USL;ONK_USL1", "A1F0C2D4E5B60718293A4B5C6D7E8F11;" +
                                               usl.substr(0, 20) + ";" + usl.substr(20)};
    EXPECT_EQ(receive("N0012501", visit({{"COD_MKB", "C50.9"}, {"ONK_SL", onk_sl}, {"CONS", cons}}),
                      visit({{"COD_MKB", "C50.9"}}), visit({})),
              1)
        << report("N001.TXT");
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{
                              "1 0 54 1250|(STAD=\"9\", Onk_Sl=\"" + onk_sl + "\")",
                              "1 0 54 1288|(USL_TIP=\"9\", Onk_Usl=\"<USL_TIP>9</USL_TIP>\")",
                              "2 0 54 1569|",
                              "2 0 54 1567|(Ds_Onk=0)",
                          }));
}

}  // namespace
}  // namespace tarvel::intake::testing
