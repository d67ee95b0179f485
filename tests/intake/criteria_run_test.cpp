// The real tarvel in automatic mode on a stationary statement of the demo installation: the КСГ criteria of
// the beds reach the МЭК table.
#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <map>
#include <string>
#include <vector>

#include "statement_run.hpp"

namespace tarvel::intake {
namespace {

// A bed of МО 1 grouped to КСГ 185, discharged after a week in May 2024, with fields replaced.
std::pair<std::string, std::string> bed(int n, const std::map<std::string, std::string>& over) {
    testing::Fields f = testing::bed_fields({{"DATE_END", "09.05.2024"}, {"DATE_VIPIS", "09.05.2024"},
                                             {"TARIF", "30010.00"}, {"MEDUS_ID", ""}, {"COD_MKB", "J18.9"},
                                             {"KPG", "23"}, {"KSG", "185"}, {"KZ", "1"}});
    for (auto& [k, v] : over) f[k] = v;
    return testing::record(n, f);
}

class CriteriaRun : public test::InstalledRun {
protected:
    void SetUp() override { install(true); }
};

TEST_F(CriteriaRun, CriteriaOfTheBedsReachTheMekTable) {
    // 1 without a criterion; 2 a criterion the book does not know; 3 intensive care without reanimation days,
    // which groups the therapy bed to the reanimation КСГ that only the reanimation speciality may use.
    auto [head, first] = bed(1, {{"CRIT_EX", ""}});
    const std::string second = bed(2, {{"CRIT_EX", "zz9"}}).second;
    const std::string third = bed(3, {{"CRIT_EX", "it1"}}).second;
    testing::write_statement((prg / "IMPORT" / "S0012405.DBF").string(), "NATIV14", {head, first, second, third});
    run({"A", "S0012405", "0", "0"});
    EXPECT_EQ(mek_table({"N_REC", "NPP_ERR", "COMMENT"}), (std::vector<std::string>{
                                                              "2 1066 (Crit_Ex=zz9)",
                                                              "3 1068 (Crit_Ex=it1, Bed_Rean=0)",
                                                              "3 633 : определена КСГ 330, Medus_Id=\"\", "
                                                              "Cod_Mkb1=\"\", Bed_Stat=  7, Crit_Ex=\"it1\"",
                                                          }));
}

}  // namespace
}  // namespace tarvel::intake
