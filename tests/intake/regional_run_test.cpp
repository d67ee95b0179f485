// The real tarvel in automatic mode on a stationary statement of the demo installation: the regional tags,
// the drug mode, the extra tariffs and the stimulating-payment block of the beds reach the МЭК table and
// the edit log.
#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <map>
#include <string>
#include <vector>

#include "statement_run.hpp"

namespace tarvel::intake {
namespace {

using test::slurp;

// A bed of МО 1 grouped to КСГ 185, discharged after a week in May 2024, with fields replaced.
std::pair<std::string, std::string> bed(int n, const std::map<std::string, std::string>& over) {
    testing::Fields f = testing::bed_fields({{"DATE_END", "09.05.2024"}, {"DATE_VIPIS", "09.05.2024"},
                                             {"TARIF", "30010.00"}, {"MEDUS_ID", ""}, {"COD_MKB", "J18.9"},
                                             {"KPG", "23"}, {"KSG", "185"}, {"KZ", "1"}, {"CRIT_EX", ""},
                                             {"NAT_ADD", ""}, {"DRUG_MODE", ""}, {"TAR1_S", "0"},
                                             {"STIMUL74", ""}});
    for (auto& [k, v] : over) f[k] = v;
    return testing::record(n, f);
}

class RegionalRun : public test::InstalledRun {
protected:
    void SetUp() override { install(true); }
};

TEST_F(RegionalRun, TagsDrugModeExtraTariffsAndStimulatingBlockOfTheBeds) {
    // 1 a rehabilitation scale outside rehabilitation; 2 a drug mode after March 2024; 3 an extra tariff sum
    // where none applies, cleared; 4 and 5 a morphology code of the stimulating-payment block unknown to the
    // installation's book and known to it.
    auto [head, first] = bed(1, {{"NAT_ADD", "<SHRM_ID>3</SHRM_ID>"}});
    const std::string second = bed(2, {{"DRUG_MODE", "1"}}).second;
    const std::string third = bed(3, {{"TAR1_S", "120.00"}}).second;
    const std::string fourth = bed(4, {{"STIMUL74", "<STIMUL74><MKB_O>9999</MKB_O></STIMUL74>"}}).second;
    const std::string fifth = bed(5, {{"STIMUL74", "<STIMUL74><MKB_O>8140</MKB_O></STIMUL74>"}}).second;
    testing::write_statement((prg / "IMPORT" / "S0012405.DBF").string(), "NATIV14", {head, first, second, third, fourth, fifth});
    run({"A", "S0012405", "0", "0"});
    EXPECT_EQ(mek_table({"N_REC", "NPP_ERR", "COMMENT"}),
              (std::vector<std::string>{
                  "1 1893 (SHRM_Id=3)",
                  "2 1412 поле может заполняться на койках КС или ДС только для мед. услуг, оказанных до апреля "
                  "2024 года (DATE_Z_2<01.04.2024  (DATE_VIPIS в файле формата DBF)) (Drug_Mode=1" + std::string(99, ' ') + ")",
                  "4 1738 (Mkb_O=9999; Stimul74=\"<STIMUL74><MKB_O>9999</MKB_O></STIMUL74>\")",
              }));
    const std::string edits = text::to_utf8(slurp(prg / "REPORT" / "s0013.txt"));
    EXPECT_NE(edits.find("\r\n        Очищено поле TAR1_S (было TAR1_S=120.00)"), std::string::npos) << edits;
}

}  // namespace
}  // namespace tarvel::intake
