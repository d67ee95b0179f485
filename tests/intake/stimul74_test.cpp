// The stimulating-payment block of a record: where it belongs, its tags by the rule month, its referral items.
#include <gtest/gtest.h>

#include "control_cases.hpp"
#include "intake/controls/stimul74.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::Fields;
using testing::run_cases;

std::string block(const std::string& inner) { return "<STIMUL74>" + inner + "</STIMUL74>"; }
std::string quoted(const std::string& inner) { return "Stimul74=\"" + block(inner) + "\""; }

struct Stimul74 : testing::ControlCases {
    void SetUp() override {
        IntakeEnv::SetUp();
        table("MKB_O", {{"KOD", 'N', 4, 0}}, "STR(KOD,4)", {"KOD", "8140"});
        table("TNM", {{"KOD", 'N', 5, 0}}, "STR(KOD,5)", {"KOD", "101"});
        // A visit of a "C" file for a cancer.
        plain = {{"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "П "}, {"USL_OK", "3"}, {"COD_SPEC", "1001"},
                 {"DATE", "12.03.1968"}, {"DATE_POST", "02.02.2022"}, {"COD_MKB", "C50.1"}, {"DETAIL", "0"},
                 {"OBR_VIS", "0"}, {"XFILE", "CM010001T01_2207"}};
    }
    // A dispensary examination with a suspected cancer.
    static Fields exam(Fields f) {
        f.insert({{"DISP_TYP", "1"}, {"DETAIL", "1"}, {"DS_ONK", "1"}, {"COD_MKB", "Z00.0"}, {"XFILE", "DM010001T01_2207"}});
        return f;
    }
    static Fields with(const std::string& inner, Fields f = {}) {
        f["STIMUL74"] = block(inner);
        return f;
    }
};

TEST_F(Stimul74, WhereTheBlockBelongs) {
    const std::string M = "<MKB_O>8140</MKB_O>";
    const std::string naz = "<NAZ><NAZ_N>1</NAZ_N><NAZ_DATE>2022-07-05</NAZ_DATE></NAZ>";
    const std::string naz_old =
        "<NAZ><NAZ_N>1</NAZ_N><NAZ_IDDOKT>11223344595</NAZ_IDDOKT><NAZ_DATE>2022-04-05</NAZ_DATE></NAZ>";
    const testing::Prep referral = [](RecordState& s) { s.ANAZ_N_R = Value::array({Value::array({Value("1"), Value("3")})}); };
    run_cases(*this, PCHSTIMUL74, {
        {"a cancer visit with its block", 1, "202207", with(M), {}},
        {"a cancer visit without one", 1, "202207", {}, {"1861 (имя файла CM010001T01_2207)"}},
        {"a paraclinic visit needs none", 1, "202207", {{"PLACE", "10"}}, {}},
        {"a visit of an обращение needs none", 1, "202207", {{"OBR_VIS", "2"}}, {}},
        {"the summary of an обращение needs one", 1, "202207", {{"OBR_VIS", "1"}}, {"1861 (имя файла CM010001T01_2207)"}},
        {"none before July 2022", 1, "202206", {}, {}},
        {"a suspected cancer at an examination without a block", 1, "202207", exam({}), {"1860 (Detail=1, Ds_Onk=1)"}},
        {"the examination with its block", 1, "202207", exam(with(naz)), {}, referral},
        {"two blocks", 1, "202207", {{"STIMUL74", block("") + block("")}},
         {"1758 (Stimul74=\"" + block("") + block("") + "\")"}},
        {"in a high-tech file", 1, "202207", with(M, {{"XFILE", "HM010001T01_2207"}}),
         {"1863 (имя файла HM010001T01_2207, " + quoted(M) + ")"}},
        {"an examination without a suspected cancer", 1, "202207", with(naz, exam({{"DS_ONK", "0"}})),
         {"1899 (Detail=1, Ds_Onk=0, " + quoted(naz) + ")"}},
        {"a case record before July 2022", 1, "202204", with(naz_old, exam({{"DETAIL", "0"}})), {}, referral},
        {"a detail record before July 2022", 1, "202204", with(naz, exam({})),
         {"1864 (Detail=1, Ds_Onk=1, " + quoted(naz) + ")"}},
        {"a visit of another diagnosis", 1, "202207", with(M, {{"COD_MKB", "J06.9"}}),
         {"1865 (имя файла CM010001T01_2207, " + quoted(M) + ")"}},
        {"a visit of an обращение", 1, "202207", with(M, {{"OBR_VIS", "2"}}),
         {"1865 (имя файла CM010001T01_2207, " + quoted(M) + ")"}},
        {"the summary of an обращение", 1, "202207", with(M, {{"OBR_VIS", "1"}}), {}},
    });
}

TEST_F(Stimul74, TagsByTheRuleMonth) {
    const std::string all = "<IDDOKT>112-233-445 95</IDDOKT><DATE_USL>2022-01-10</DATE_USL><DATE_DS>2022-01-11</DATE_DS>"
                            "<LPU_DS>1</LPU_DS><DATE_DN>2022-01-12</DATE_DN><DATE_SOGL>2022-01-13</DATE_SOGL>"
                            "<MKB_O>8140</MKB_O>";
    const std::string Q = quoted(all);
    const std::string bad = "<IDDOKT>11223344595</IDDOKT><DATE_USL>2022-13-01</DATE_USL><DATE_DS>2022-02-30</DATE_DS>"
                            "<LPU_DS>12345</LPU_DS><DATE_DN>x</DATE_DN><DATE_SOGL>2022</DATE_SOGL><MKB_O>9999</MKB_O>"
                            "<KOD_TNM>999999</KOD_TNM>";
    const std::string B = quoted(bad);
    // An examination's tags, in two blocks that fit the field.
    const std::string on_exam = "<IDDOKT>11223344596</IDDOKT><DATE_DS>2022-01-11</DATE_DS><LPU_DS>1</LPU_DS>"
                                "<NAZ><NAZ_N>1</NAZ_N><NAZ_IDDOKT>11223344595</NAZ_IDDOKT><NAZ_DATE>2022-02-03</NAZ_DATE></NAZ>";
    const std::string E = quoted(on_exam);
    const std::string on_exam2 = "<DATE_DN>2022-01-12</DATE_DN><MKB_O>8140</MKB_O><KOD_TNM>101</KOD_TNM>";
    const std::string E2 = quoted(on_exam2);
    run_cases(*this, PCHSTIMUL74, {
        {"every tag from March 2022", 1, "202203", with(all),
         {"1870 (IdDokt=112-233-445 95; " + Q + ")", "1871 (" + Q + ")", "1872 (Date_Ds=11.01.2022; " + Q + ")",
          "1873 (Lpu_Ds=1; " + Q + ")", "1874 (Date_Dn=12.01.2022; " + Q + ")", "1875 (" + Q + ")"}},
        {"bad values on a visit before March 2022", 1, "202202", with(bad),
         {"1732 (IdDokt=11223344595; " + B + ")", "1844 (" + B + ")", "1842 (" + B + ")", "1843 (" + B + ")",
          "1845 (" + B + ")", "1738 (Mkb_O=9999; " + B + ")", "1740 (Kod_TNM=999999; " + B + ")"}},
        {"the tags of an examination before March 2022", 1, "202202", with(on_exam, exam({{"DETAIL", "0"}})),
         {"1734 (IdDokt=11223344596; " + E + ")", "1741 (Date_Ds=11.01.2022; " + E + ")",
          "1745 (Lpu_Ds=1; " + E + ")"}},
        {"more tags of an examination before March 2022", 1, "202202", with(on_exam2, exam({{"DETAIL", "0"}})),
         {"1743 (Date_Dn=12.01.2022; " + E2 + ")", "1737 (Mkb_O=8140; " + E2 + ")",
          "1739 (Kod_TNM=101; " + E2 + ")"}},
        {"a short СНИЛС", 1, "202202", with("<IDDOKT>1122</IDDOKT>", exam({{"DETAIL", "0"}})),
         {"1733 (IdDokt=1122; " + quoted("<IDDOKT>1122</IDDOKT>") + ")"}},
        {"the МО of the diagnosis", 1, "202202", with("<DATE_DS>2022-01-11</DATE_DS><LPU_DS>12345</LPU_DS>"),
         {"1746 (Lpu_Ds=12345; " + quoted("<DATE_DS>2022-01-11</DATE_DS><LPU_DS>12345</LPU_DS>") + ")"}},
        {"no morphology from July 2022, no stage from 2023", 1, "202301", with("<KOD_TNM>101</KOD_TNM>"),
         {"1866 (" + quoted("<KOD_TNM>101</KOD_TNM>") + ")", "1867 (" + quoted("<KOD_TNM>101</KOD_TNM>") + ")"}},
    });
}

TEST_F(Stimul74, ReferralItems) {
    const testing::Prep referral = [](RecordState& s) {
        s.ANAZ_N_R = Value::array({Value::array({Value("1"), Value("3")}), Value::array({Value("2"), Value("4")})});
    };
    auto label = [](int no, const std::string& item, const std::string& inner) {
        return "назначение по результатам дисп./мед.осмотра № " + std::to_string(no) + ": '" + item + "'; " +
               quoted(inner);
    };
    const std::string one = "<NAZ_N>1</NAZ_N><NAZ_DATE>2022-07-05</NAZ_DATE>";
    const std::string item1 = "<NAZ_N>1</NAZ_N><NAZ_DATE>2022-01-05</NAZ_DATE>";
    const std::string item2 = "<NAZ_N>3</NAZ_N>";
    const std::string item3 = "<NAZ_N>1</NAZ_N><NAZ_DATE>2022-13-05</NAZ_DATE>";
    const std::string item4 = "<NAZ_N>01</NAZ_N>";
    const std::string item5 = "<NAZ_IDDOKT>1</NAZ_IDDOKT>";
    std::string items;
    for (const auto* i : {&item1, &item2, &item3, &item4, &item5}) items += "<NAZ>" + *i + "</NAZ>";
    const std::string old = "<NAZ><NAZ_N>2</NAZ_N><NAZ_IDDOKT>123</NAZ_IDDOKT><NAZ_DATE>2022-04-05</NAZ_DATE></NAZ>"
                            "<NAZ><NAZ_N>2</NAZ_N><NAZ_DATE>2022-04-05</NAZ_DATE></NAZ>";
    run_cases(*this, PCHSTIMUL74, {
        {"items of a visit", 1, "202206", with("<MKB_O>8140</MKB_O><NAZ>" + one + "</NAZ>"),
         {"1749 (" + quoted("<MKB_O>8140</MKB_O><NAZ>" + one + "</NAZ>") + ")"}},
        {"an empty item of a visit", 1, "202206", with("<MKB_O>8140</MKB_O><NAZ></NAZ>"),
         {"1749 (" + quoted("<MKB_O>8140</MKB_O><NAZ></NAZ>") + ")"}},
        {"an empty item", 1, "202207", with("<NAZ></NAZ>", exam({})), {"1757 (" + quoted("<NAZ></NAZ>") + ")"}},
        {"an unclosed item", 1, "202207", with("<NAZ>" + one, exam({})), {"1757 (" + quoted("<NAZ>" + one) + ")"}},
        {"no items from July 2022", 1, "202207", with("", exam({})), {"1900 (" + quoted("") + ")"}},
        {"no items before", 1, "202204", with("", exam({{"DETAIL", "0"}})), {"1868 (" + quoted("") + ")"}},
        {"each item's faults", 1, "202207", with(items, exam({})),
         {"1846 (не м.б. ранее даты начала диспансеризации 02.02.2022, Naz_Date=05.01.2022; " + label(1, item1, items) +
              ")",
          "1869 (Naz_N=3; " + label(2, item2, items) + ")", "1755 (" + label(2, item2, items) + ")", "1750 (дубль Naz_N=1; " + label(3, item3, items) + ")",
          "1846 (" + label(3, item3, items) + ")", "1750 (Naz_N=01; " + label(4, item4, items) + ")",
          "1755 (" + label(4, item4, items) + ")", "1751 (" + label(5, item5, items) + ")",
          "1901 (" + label(5, item5, items) + ")", "1755 (" + label(5, item5, items) + ")"},
         referral},
        {"numbers in order and the doctor before March 2022", 1, "202202", with(old, exam({{"DETAIL", "0"}})),
         {"1750 (Naz_N=2; " + label(1, "<NAZ_N>2</NAZ_N><NAZ_IDDOKT>123</NAZ_IDDOKT><NAZ_DATE>2022-04-05</NAZ_DATE>", old) +
              ")",
          "1752 (Naz_IdDokt=123; " +
              label(1, "<NAZ_N>2</NAZ_N><NAZ_IDDOKT>123</NAZ_IDDOKT><NAZ_DATE>2022-04-05</NAZ_DATE>", old) + ")",
          "1754 (" + label(2, "<NAZ_N>2</NAZ_N><NAZ_DATE>2022-04-05</NAZ_DATE>", old) + ")"},
         referral},
    });
}

}  // namespace
}  // namespace tarvel::intake
