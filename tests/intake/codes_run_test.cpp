// The real tarvel in automatic mode on statement files with one faulty record per family of the record
// controls (care-kind codes, result, purpose, diagnoses and their lists, character of disease, federal
// services, single fields of beds): each record's МЭК row carries its code and exact comment, the protocol
// its entry, and the good record is accepted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "run_tarvel.hpp"
#include "statement_run.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// A visit of МО 1 (a fund-holder of the demo) in May 2024 with fields replaced (the further diagnoses, the
// services and the single fields among them): the header and the record line.
std::pair<std::string, std::string> record(int n, const std::map<std::string, std::string>& over = {}) {
    testing::Fields f = {{"COD_MKB1", ""}, {"COD_MKB2", ""}, {"VID_VME", ""}, {"DS1_PR", "0"},
                         {"NPL", "0"},     {"P_PER", "0"},    {"MODEL_ID", "0"}};
    for (auto& [k, v] : over) f[k] = v;
    if (f.count("USL_OK") && (f["USL_OK"] == "1" || f["USL_OK"] == "2")) f["GUID2"] = "=";  // a bed is a case of its own
    return testing::record(n, f);
}

class CodesRun : public test::InstalledRun {
protected:
    void SetUp() override { install(true); }

    // The МЭК rows as "N_REC MEK_ID NPP_ERR " + COMMENT (UTF-8, the comment without trailing blanks).
    std::vector<std::string> mek_rows() {
        return mek_table({"N_REC", "MEK_ID", "NPP_ERR", "COMMENT"});
    }
    std::string report(const std::string& name) const { return text::to_utf8(slurp(prg / "REPORT" / name)); }
};

TEST_F(CodesRun, OneFaultyVisitPerFamily) {
    const std::vector<std::map<std::string, std::string>> faults = {
        {},                                                   // 1: good
        {{"IDSP", "29"}},                                     // 2: payment method of a fund-holder
        {{"VIDPOM", "0"}},                                    // 3: kind of care missing
        {{"FOR_POM", "2"}},                                   // 4: form of care
        {{"P_CEL", "1.2"}},                                   // 5: purpose of the visit
        {{"RSLT", "3"}},                                      // 6: a result of no such pair
        {{"COD_MKB", "J06.7"}},                               // 7: a code not in ICD-10
        {{"COD_MKB1", "I10~D=1"}},                            // 8: observation signs outside a dispensary case
        {{"COD_MKB", "I10"}, {"COD_MKB2", "I10"}},            // 9: main diagnosis among complications
        {{"C_ZAB", "0"}},                                     // 10: character of disease missing
        {{"VID_VME", "A11.99.999"}},                          // 11: a service not in V001
        {{"DS1_PR", "2"}},                                    // 12: first-time flag
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        auto [head, line] = record(static_cast<int>(i + 1), faults[i]);
        if (lines.empty()) lines.push_back(head);
        ASSERT_EQ(head, lines.front()) << "every record names the same fields";
        lines.push_back(line);
    }
    // Every record names the same fields: the faults only change values the good record also fills.
    testing::write_statement((prg / "IMPORT" / "N0012405.DBF").string(), "NATIV14", lines);
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 1);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{
                              "2 54 1411 IdSp=\"29\", д.б. \"25\" (USL_OK= 3)",
                              "3 54 567 ",
                              "4 54 1491 (For_Pom='2')",
                              "5 54 1183 (P_Cel='1.2', д.б. '1.0')",
                              "6 54 297  \" 3\" (Rslt=  3)",
                              "7 54 286  (COD_MKB='J06.7')",
                              "8 54 1211  (COD_MKB1='I10~D=1')",
                              "9 54 740 (I10)",
                              "10 54 1786 (C_Zab=0)",
                              "11 54 1398 код мед.услуги не найден в справочнике V001.DBF или является недействующим (REL=0) "
                              "(Vid_Vme='A11.99.999')",
                              "12 54 989 (Ds1_Pr=2)",
                          }));
    const std::string protocol = report("n0011.txt");
    EXPECT_NE(protocol.find("\r\n        Неверно указан способ оплаты IdSp=\"29\", д.б. \"25\" (USL_OK= 3)\r\n"),
              std::string::npos)
        << protocol;
    EXPECT_NE(protocol.find("\r\n        Диагноз не найден в справочнике МКБ-10 (COD_MKB='J06.7')\r\n"), std::string::npos)
        << protocol;
    const std::string st = report("N001.TXT");
    EXPECT_NE(st.find("Всего записей подано     12\r\n      из них принято      1\r\n         отбраковано     11\r\n"),
              std::string::npos)
        << st;
}

TEST_F(CodesRun, OneFaultyBedPerFamily) {
    const std::map<std::string, std::string> bed = {
        {"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"COD_SPEC", "2001"}, {"TARIF", "30010.00"},
        {"IDSP", "33"}, {"VIDPOM", "31"}, {"FOR_POM", "1"}, {"P_CEL", ""}, {"P_PER", "1"}, {"MODEL_ID", "12"},
        {"ISHOD", "101"},
        // the group that the demo's grouping map gives the diagnosis
        {"COD_MKB", "J18.9"}, {"KPG", "23"}, {"KSG", "185"}, {"KZ", "1"}, {"KOEF_UP", "1"}, {"KOEF_U", "1"},
        {"KOEFD", "1"}, {"K_ZP", "1"}, {"PODR", "101"}};
    auto with = [&](std::map<std::string, std::string> over) {
        auto f = bed;
        for (auto& [k, v] : over) f[k] = v;
        return f;
    };
    const std::vector<std::map<std::string, std::string>> faults = {
        with({}),                                   // 1: good
        with({{"MODEL_ID", "9"}}),                  // 2: a payment model of past years
        with({{"P_PER", "0"}}),                     // 3: admission kind missing
        with({{"VIDPOM", "13"}}),                   // 4: kind of care of a hospital
        with({{"NPL", "1"}}),                       // 5: incompleteness without the refusal
        with({{"VID_VME", "A06.09.007~0"}}),        // 6: a multiplicity of 0
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        auto [head, line] = record(static_cast<int>(i + 1), faults[i]);
        if (lines.empty()) lines.push_back(head);
        lines.push_back(line);
    }
    testing::write_statement((prg / "IMPORT" / "S0012405.DBF").string(), "NATIV14", lines);
    EXPECT_EQ(run({"A", "S0012405", "0", "0"}), 1);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{
                              "2 54 1168 (MODEL_ID= 9)",
                              "2 54 1921 (MODEL_ID= 9)",
                              "3 54 1012 (P_Per=0)",
                              "4 54 1477  (VidPom=13)",
                              "5 54 1016 на выписной койке поле может принимать значение \"1\" тогда и только тогда, "
                              "когда указан код прерывания \"отказ больного\" (COD_PRER=1) (Cod_Prer= 0, Npl=1)",
                              "6 54 1398 некорректно указана кратность услуги  (Vid_Vme='A06.09.007~0')",
                          }));
}

}  // namespace
}  // namespace tarvel::intake
