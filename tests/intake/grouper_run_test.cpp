// The real tarvel in automatic mode on a stationary statement of the demo installation: the grouper's
// verdict on the groups the beds state reaches the МЭК table and the rejected-records protocol.
#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "statement_run.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// A bed of МО 1 discharged after a week in May 2024, with fields replaced: the header line and the record line.
std::pair<std::string, std::string> bed(int n, const std::map<std::string, std::string>& over) {
    testing::Fields f = testing::bed_fields({{"DATE_END", "09.05.2024"}, {"DATE_VIPIS", "09.05.2024"},
                                             {"TARIF", "30010.00"}, {"MEDUS_ID", ""}});
    for (auto& [k, v] : over) f[k] = v;
    return testing::record(n, f);
}

class GrouperRun : public test::InstalledRun {
protected:
    void SetUp() override { install(true); }
    std::string report(const std::string& name) const { return text::to_utf8(slurp(prg / "REPORT" / name)); }
    // The МЭК rows as "N_REC MEK_ID NPP_ERR COMMENT" lines.
    std::vector<std::string> mek_rows() {
        return mek_table({"N_REC", "NPP_ERR", "COMMENT"});
    }
};

TEST_F(GrouperRun, StatedGroupsAgainstTheGrouper) {
    // 1 as the grouper finds it; 2 a diagnosis group where the service group is preferred; 3 a diagnosis
    // the map knows for day beds only; 4 a stated group that the book does not know.
    auto [head, first] = bed(1, {{"COD_MKB", "J18.9"}, {"KPG", "23"}, {"KSG", "185"}, {"KZ", "1"}});
    const std::string second =
        bed(2, {{"COD_MKB", "K35.8"}, {"MEDUS_ID", "A16.18.009"}, {"KPG", "27"}, {"KSG", "240"}, {"KZ", "1"}}).second;
    const std::string third = bed(3, {{"COD_MKB", "J06.9"}, {"KPG", "23"}, {"KSG", "185"}, {"KZ", "1"}}).second;
    const std::string fourth = bed(4, {{"COD_MKB", "J18.9"}, {"KPG", "23"}, {"KSG", "999"}, {"KZ", "1"}}).second;
    testing::write_statement((prg / "IMPORT" / "S0012405.DBF").string(), "NATIV14", {head, first, second, third, fourth});
    EXPECT_EQ(run({"A", "S0012405", "0", "0"}), 1);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{
                              "2 629 : KSG=240, д.б. 245(st29.007) 'Аппендэктомия, взрослые (уровень 1)', мод.12",
                              "3 1531 (Medus_Id=, Cod_Mkb1=, Cod_Mkb2=, Bed_Stat=  7, Crit_Ex=)",
                              "4 497 : KPG= 23, KSG=999",
                          }));
    const std::string rejected = report("s0011.txt");
    EXPECT_NE(rejected.find("КСГ240(st27.006) 'Другие болезни органов пищеварения, взрослые', мод.12\r\n"
                            "        КСГ не соответствует результату группировки : KSG=240, д.б. 245(st29.007) "
                            "'Аппендэктомия, взрослые (уровень 1)', мод.12\r\n"),
              std::string::npos)
        << rejected;
    EXPECT_EQ(rejected.find("#     1 "), std::string::npos) << rejected;
}

TEST_F(GrouperRun, StatedCoefficientsAgainstTheDueOnes) {
    // 1 as due; 2 a level coefficient where the bed's level has none; 3 a КСЛП that no coefficient row gives.
    const std::map<std::string, std::string> good = {{"COD_MKB", "J18.9"}, {"KPG", "23"}, {"KSG", "185"},
                                                     {"KZ", "1"},         {"IT_SL", "0"}, {"SL_KOEF", ""}};
    auto with = [&](std::map<std::string, std::string> over) {
        over.insert(good.begin(), good.end());
        return over;
    };
    auto [head, first] = bed(1, with({}));
    const std::string second = bed(2, with({{"KOEF_U", "1.2"}})).second;
    const std::string third = bed(3, with({{"IT_SL", "0.3"}, {"SL_KOEF", "30~0.3"}})).second;
    testing::write_statement((prg / "IMPORT" / "S0012405.DBF").string(), "NATIV14", {head, first, second, third});
    EXPECT_EQ(run({"A", "S0012405", "0", "0"}), 1);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{
                              "2 1226 (Koef_U='1.2', д.б. '1')",
                              "3 1227 (It_Sl='0.3', д.б. '0')",
                              "3 1228 неверно или неправомерно указан КСЛП №1 '30~0.3' (Sl_Koef='30~0.3', д.б. ')",
                          }));
}

// Before 2024-04 the КСЛП of a bed are due on the values of its whole case. A transfer of patient 1 whose
// first bed lists a type 2 diabetes the installation pays a КСЛП for: its discharge bed, the paid bed, states that
// КСЛП and passes. Patient 2's single bed states a КСЛП that nothing of its case gives.
TEST_F(GrouperRun, ComplexityCoefficientsOfEarlierMonthsOverTheWholeCase) {
    {
        dbf::Workspace ws;
        dbf::Area* k = book(ws, "KOEF", 2);
        ASSERT_NE(k, nullptr);
        ASSERT_TRUE(k->append());
        for (const auto& [field, value] : std::vector<std::pair<const char*, Value>>{
                 {"ID", Value(61)}, {"TYP", Value(2)}, {"TYP2", Value(6)}, {"USL_OK", Value(1)},
                 {"KOEF", Value(Num::val("0.6"))}, {"DATEBEG", Value(Date::ymd(2024, 1, 1))}})
            EXPECT_TRUE(k->put(field, value)) << field;
        EXPECT_TRUE(k->commit());
        ws.close_all();
        dbf::Area* c = book(ws, "KOEFCND", 1);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->append());
        for (const auto& [field, value] : std::vector<std::pair<const char*, Value>>{
                 {"TYP", Value(2)}, {"TYP2", Value(6)}, {"FLD_NAME", Value("COD_MKB1")}, {"FLD_VAL", Value("E11")},
                 {"DATE_BEG", Value(Date::ymd(2024, 1, 1))}})
            EXPECT_TRUE(c->put(field, value)) << field;
        EXPECT_TRUE(c->commit());
        ws.close_all();
    }
    const std::string discharge_guid = "A1F0C2D4E5B60718293A4B5C6D7E8F12";
    const std::map<std::string, std::string> march = {
        {"COD_MKB", "J18.9"}, {"COD_MKB1", ""}, {"KPG", "23"}, {"KSG", "185"}, {"KZ", "1"}, {"IT_SL", "0"},
        {"SL_KOEF", ""}, {"VB_P", "1"}, {"DATE_POST", "01.03.2024"}, {"DATE_VIPIS", "09.03.2024"}};
    auto with = [&](std::map<std::string, std::string> over) {
        over.insert({{"NUMBER", testing::petrov_policy(1)}, {"GUID2", discharge_guid}});
        over.insert(march.begin(), march.end());
        return over;
    };
    auto [head, transfer] = bed(1, with({{"COD_SPEC", "2002"}, {"PODR", "102"}, {"COD_MKB1", "E11.9"},
                                         {"DATE_BEG", "01.03.2024"}, {"DATE_END", "05.03.2024"}, {"ISHOD", "0"},
                                         {"RSLT", "0"}, {"TARIF", ""}}));
    const std::string discharge = bed(2, with({{"GUID1", discharge_guid}, {"DATE_BEG", "05.03.2024"},
                                               {"DATE_END", "09.03.2024"}, {"P_PER", "4"}, {"IT_SL", "0.6"},
                                               {"SL_KOEF", "61~0.6"}}))
                                      .second;
    std::map<std::string, std::string> own = {{"IT_SL", "0.3"}, {"SL_KOEF", "30~0.3"}, {"VB_P", "0"},
                                              {"DATE_BEG", "02.03.2024"}, {"DATE_END", "09.03.2024"},
                                              {"DATE_POST", "02.03.2024"}};
    own.insert(march.begin(), march.end());
    const std::string single = bed(3, own).second;
    testing::write_statement((prg / "IMPORT" / "S0012403.DBF").string(), "NATIV14", {head, transfer, discharge, single});
    EXPECT_EQ(run({"A", "S0012403", "0", "0"}), 1);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{
                              "3 1227 (It_Sl='0.3', д.б. '0')",
                              "3 1228 неверно или неправомерно указан КСЛП №1 '30~0.3' (Sl_Koef='30~0.3', д.б. ')",
                          }))
        << report("s0011.txt");
}

}  // namespace
}  // namespace tarvel::intake
