// The diagnoses of a record over the ICD-10 book of the demo installation (real codes of the national
// register): codes unknown or retired, headings that need a sub-code, codes not for the patient's sex or
// age, the list fields, the pairs of specialty and diagnosis, and the fields that qualify a diagnosis.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "intake/controls/diagnoses.hpp"
#include "control_cases.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::Case;
using testing::Fields;
using testing::Prep;
using testing::run_cases;
using testing::tags;

// Rule tags and programme signs the tests give to some codes of the book.
const std::map<std::string, std::string> kTagged = {{"C61", ";;;{W=1}"}, {"K58.9", ";0;;"}, {"E11.9", ";0;;"}, {"I10", ";;1;"}};

// Fixture for controls over a record's diagnoses. SetUp writes the code book and three small
// reference tables, and sets the plain field values that a case does not repeat: "no main
// diagnosis" names no field and is still an adult man on a visit. A case then lists what differs,
// and its expected entries are the code, a space and the comment, so "71 " is code 71 with an
// empty comment.
struct Diagnoses : testing::ControlCases {
    void SetUp() override {
        IntakeEnv::SetUp();
        // Several expectations rest on these values. The birth date makes the patient 56 in May
        // 2024, which is why P07.3 is refused as an adult's, and SEX 1 makes O00.1 a pregnancy of
        // a man. DATE_POST comes back in the text of entry 1763.
        plain = {{"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "Л "}, {"USL_OK", "3"}, {"COD_SPEC", "1001"},
                 {"SEX", "1"}, {"DATE", "12.03.1968"}, {"DATE_POST", "02.05.2024"}};
        std::ifstream in(TARVEL_SOURCE_DIR "/data/demo/MKB.csv");
        // The first row names the columns, in the order in which the cells of the rows below are
        // joined.
        std::vector<std::string> rows = {"KMKB;DB;DE;ITEMS;TERR_USE;OVER_BASE;PARAM_EX"};
        bool head = true;
        for (std::string l; std::getline(in, l);) {
            // The test for an empty line comes first, as l[0] is looked at next. Lines with # are
            // skipped before the header is sought, so notes may stand above it.
            if (l.empty() || l[0] == '#') continue;
            if (head) {
                head = false;
                continue;
            }
            auto c = testing::split_cells(l);  // KMKB;NAME;DB;DE;IDC;ITEMS
            const auto tag = kTagged.find(c[0]);
            // NAME and IDC are left out, and the tag supplies the last three cells, TERR_USE,
            // OVER_BASE and PARAM_EX. I10 with ";;1;" gets an empty TERR_USE, OVER_BASE 1 and an
            // empty PARAM_EX. A code without a tag gets ";;;", three empty cells, so every row
            // keeps seven.
            rows.push_back(c[0] + ";" + c[2] + ";" + c[3] + ";" + c[5] + (tag == kTagged.end() ? ";;;" : tag->second));
        }
        // A book that did not open leaves the header row alone here. The fatal assertion ends
        // SetUp and the test body is not run, instead of each case failing on a code that is not
        // found.
        ASSERT_GT(rows.size(), 2000u);
        // DTOS writes a date as year, month and day, so rows with the same code sort by the start
        // of their validity.
        table("MKB",
              {{"KMKB", 'C', 7, 0}, {"DB", 'D', 8, 0}, {"DE", 'D', 8, 0}, {"ITEMS", 'N', 3, 0},
               {"TERR_USE", 'C', 1, 0}, {"OVER_BASE", 'C', 2, 0}, {"PARAM_EX", 'C', 100, 0}},
              "KMKB+DTOS(DB)", rows);
        // H25.0 is open-ended, while H40.1 ended on 31.12.2023: a case of 202405 finds the first
        // in force and the second not. R99 is the one code listed for 3364, and 3365 has no row at
        // all.
        table("SPECMKB",
              {{"COD_SPEC", 'N', 4, 0}, {"COD_MKB", 'C', 7, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
              "STR(COD_SPEC,4)+COD_MKB+DTOS(DATE_BEG)",
              {"COD_SPEC;COD_MKB;DATE_BEG;DATE_END", "1005;H25.0;01.01.2022;", "1005;H40.1;01.01.2022;31.12.2023",
               "3364;R99;01.01.2022;"});
        // The values stop at 3, which is what makes C_ZAB 4 unknown in QualifyingFields.
        table("V027", {{"IDCZ", 'N', 1, 0}}, "STR(IDCZ,1)", {"IDCZ", "1", "2", "3"});
        table("DOC", {{"NPP", 'N', 4, 0}, {"TYPED", 'N', 1, 0}}, "STR(NPP,4)", {"NPP;TYPED", "1001;0", "1005;0"});
    }
    // The purpose is also needed in the record state, apart from the table's field. It is turned
    // into cp866, where the Cyrillic letter is one byte and the value two characters long; in
    // UTF-8 it would be three bytes. A case without PURPOSE gets the same "Л " as the plain
    // fields.
    void prepare(RecordState& s, const Fields& fields) override {
        s.tariff_purpose = text::to_cp866(fields.count("PURPOSE") ? fields.at("PURPOSE") : "Л ");
    }

};




// Many codes stand here twice or more with another month, sex, age or kind of record, so that the
// pair shows where a rule begins: N18.0 passes in 202005 and gives 286 in 202405, and A01 on a
// visit passes in 202410 and gives 285 in 202411. When changing a month, keep it on its side of
// that border. Z72.1 expects two entries at once, and the psychologist's tag replaces 2119 with
// 2103.
TEST_F(Diagnoses, MainDiagnosisOverTheBook) {
    // The fields that turn the plain visit into a bed record; the cases that use them also pass 2
    // as the kind of record.
    const Fields bed = {{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}};
    // The fields are taken by value, so bed itself stays unchanged and calls can be nested to set
    // two fields, as the cases with OVER_BASE do.
    auto with = [](Fields f, std::string k, std::string v) {
        f[k] = v;
        return f;
    };
    // The cases of E11.9, K58.9, C61 and I10 depend on kTagged as well as on the book. With
    // OVER_BASE 1 on the record, J06.9 has no sign in the book and gives 558, while I10 has
    // OVER_BASE 1 there and passes.
    run_cases(*this, CHECKMKB, {
        {"a code in use", 1, "202405", {{"COD_MKB", "J06.9"}}, {}},
        {"no main diagnosis", 1, "202405", {}, {"71 "}},
        {"no diagnosis on a refused exam", 1, "202405", {{"P_OTK", "1"}}, {}},
        {"a code not in the book", 1, "202405", {{"COD_MKB", "J06.7"}}, {"286  (COD_MKB='J06.7')"}},
        {"a code retired in 2020", 1, "202405", {{"COD_MKB", "N18.0"}}, {"286  (COD_MKB='N18.0')"}},
        {"the same code before it was retired", 1, "202005", {{"COD_MKB", "N18.0"}}, {}},
        {"a heading with sub-codes on a bed", 2, "202405", with(bed, "COD_MKB", "A01"), {"285  (COD_MKB='A01')"}},
        {"a heading on a visit of 202410", 1, "202410", {{"COD_MKB", "A01"}}, {}},
        {"a heading on a visit of 202411", 1, "202411", {{"COD_MKB", "A01"}}, {"285  (COD_MKB='A01')"}},
        {"a heading without sub-codes", 2, "202405", with(bed, "COD_MKB", "I10"), {}},
        {"perinatal code of an adult", 1, "202405", {{"COD_MKB", "P07.3"}},
         {"1763  (COD_MKB='P07.3') (Date_Post=02.05.2024)"}},
        {"perinatal code of a newborn", 1, "202405", {{"COD_MKB", "P07.3"}, {"DATE", "20.04.2024"}}, {}},
        {"pregnancy of a man before 202306", 1, "202305", {{"COD_MKB", "O00.1"}}, {"1764  (COD_MKB='O00.1')"}},
        {"pregnancy of a man from 202306", 1, "202306", {{"COD_MKB", "O00.1"}}, {}},
        {"male organ of a woman in 202304", 1, "202304", {{"COD_MKB", "C61"}, {"SEX", "0"}}, {"1850  (COD_MKB='C61')"}},
        {"a male code of a woman from 202306", 1, "202306", {{"COD_MKB", "C61"}, {"SEX", "0"}}, {"1974  (COD_MKB='C61')"}},
        {"a male code of a man", 1, "202306", {{"COD_MKB", "C61"}}, {}},
        {"class F", 1, "202405", {{"COD_MKB", "F10.2"}}, {"1452  (COD_MKB='F10.2')"}},
        {"class F of a psychiatric КСГ", 2, "202405", with(bed, "COD_MKB", "F10.2"), {},
         [](RecordState& s) { s.CKSG_NUM2 = "st36.005"; }},
        {"tuberculosis within A15 to A19", 2, "202405", with(bed, "COD_MKB", "A19.1"), {"1452  (COD_MKB='A19.1')"}},
        {"Z72.1 on a dispensary record", 1, "202405", {{"COD_MKB", "Z72.1"}, {"DISP_TYP", "8"}}, {}},
        {"Z72.1 on a visit of 202405", 1, "202405", {{"COD_MKB", "Z72.1"}}, {"2119  (COD_MKB='Z72.1')", "1165 "}},
        {"Z72.1 on a visit of 202403", 1, "202403", {{"COD_MKB", "Z72.1"}}, {"1449  (COD_MKB='Z72.1')", "1165 "}},
        {"Z72.1 with a psychologist, not in the specialty's list", 1, "202405", {{"COD_MKB", "Z72.1"}}, {"1165 ", "2103 "},
         tags("{PSYCHOLOG=1}")},
        {"not paid by the territory, kept before 202207", 1, "202006", {{"COD_MKB", "K58.9"}}, {}},
        {"retired in October 2020", 1, "202011", {{"COD_MKB", "K58.9"}}, {"286  (COD_MKB='K58.9')"}},
        {"not paid by the territory", 1, "202405", {{"COD_MKB", "E11.9"}}, {"209  (COD_MKB='E11.9')"}},
        {"over the base programme", 2, "202405", with(with(bed, "COD_MKB", "J06.9"), "OVER_BASE", "1"), {"558 "}},
        {"over the base programme, allowed code", 2, "202405", with(with(bed, "COD_MKB", "I10"), "OVER_BASE", "1"), {}},
        {"death on a plain result", 1, "202405", {{"COD_MKB", "R99"}, {"RSLT", "1"}}, {"1181 (RSLT=301)"}},
        {"death with its result", 1, "202405", {{"COD_MKB", "R99"}, {"RSLT", "13"}}, {}},
        {"prophylactic visit with a disease", 1, "202405", {{"COD_MKB", "J06.9"}, {"PURPOSE", "П "}}, {"1166 "}},
        {"dialysis case", 1, "202405", {{"COD_MKB", "N18.4"}, {"DETAIL", "3"}}, {"811 "}},
    });
}

// A specialty bound to a list accepts a code that has a SPECMKB row in force on the date. The
// ophthalmology cases need the OPHTHAL tag beside specialty 1005. The paraclinic ones show the
// code changing with the month, 2061 in 202408 and 2170 in 202410. The listed R99 also carries
// RSLT 13, as a death code with a plain result brings 1181.
TEST_F(Diagnoses, SpecialtyBoundDiagnoses) {
    run_cases(*this, CHECKMKB, {
        {"ophthalmology, listed", 1, "202405", {{"COD_MKB", "H25.0"}, {"COD_SPEC", "1005"}}, {}, tags("{OPHTHAL=1}")},
        {"ophthalmology, no longer listed", 1, "202405", {{"COD_MKB", "H40.1"}, {"COD_SPEC", "1005"}}, {"1964 "},
         tags("{OPHTHAL=1}")},
        // The specialty is named 3364 in one place of the rule and 3365 in the other: both are bound alike.
        {"paraclinic specialty 3364", 3, "202410", {{"COD_MKB", "J06.9"}, {"COD_SPEC", "3364"}, {"OVER_BASE", "7"}}, {"2170 "}},
        {"paraclinic specialty 3365", 3, "202408", {{"COD_MKB", "J06.9"}, {"COD_SPEC", "3365"}, {"OVER_BASE", "7"}}, {"2061 "}},
        {"paraclinic specialty 3364, listed", 3, "202410", {{"COD_MKB", "R99"}, {"COD_SPEC", "3364"}, {"OVER_BASE", "7"}, {"RSLT", "13"}}, {}},
    });
    // Without a code there is nothing to look up and the answer is 0.
    EXPECT_EQ(CHSPECMKB(1005, "", Date::ymd(2024, 5, 1)), 0);
    // The pair is listed with no end date, yet an empty date still gives 0.
    EXPECT_EQ(CHSPECMKB(1005, "H25.0", Date()), 0);
}

// Items of a list are joined by "_", and the signs of an item follow its code after "~":
// "I10~D=1_J06.9~F=1~D=2" is two codes, the second with two signs.
TEST_F(Diagnoses, ListsOfDiagnoses) {
    // Before 202205 an item of four characters ending in a dot loses the dot, and the list its duplicates.
    check(CHECKMKB, 1, "202204", {{"COD_MKB", "J06.9"}, {"COD_MKB1", "A01._A01"}});
    // "A01." becomes "A01", which then equals the second item, so one is left. The value is read
    // back from the field: the correction changes the record and is not merely reported.
    EXPECT_EQ(field("COD_MKB1"), "A01");
    // The note is kept in cp866 and is converted to compare with the UTF-8 literal. It begins with
    // a line break and an indent of eight spaces, and gives the value before and after.
    EXPECT_EQ(text::to_utf8(r.record.CERREDIT), "\r\n        Корректировка поля COD_MKB1 ('A01._A01' -> 'A01')");
    // DISP_TYP decides which way the signs are judged: with it an accompanying code must have them
    // (1212), without it they must be absent (1211).
    const Fields disp = {{"COD_MKB", "J06.9"}, {"DISP_TYP", "1"}};
    auto with = [](Fields f, std::string v) {
        f["COD_MKB1"] = v;
        return f;
    };
    // A faulty item does not stop the check: "I10~X_E11.9" gives 1213 for the first item and 1212
    // for the second. A duplicate is judged by the code without its signs, so I10~D=1 and I10~D=2
    // collide. J06.9 as both main and accompanying code brings nothing here, since CHCROSSMKB
    // compares the lists.
    run_cases(*this, CHECKMKB, {
        {"two accompanying codes", 1, "202405", with({{"COD_MKB", "J06.9"}}, "I10_J18.9"), {}},
        {"an unknown one of two", 1, "202405", with({{"COD_MKB", "J06.9"}}, "I10_J06.7"),
         {"286  (J06.7 (COD_MKB1='I10_J06.7'))"}},
        {"observation signs outside a dispensary case", 1, "202405", with({{"COD_MKB", "J06.9"}}, "I10~D=1"),
         {"1211  (COD_MKB1='I10~D=1')"}},
        {"dispensary case without signs", 1, "202405", with(disp, "I10"), {"1212  (COD_MKB1='I10')"}},
        {"dispensary case with signs", 1, "202405", with(disp, "I10~D=1_J06.9~F=1~D=2"), {}},
        {"wrong observation sign", 1, "202405", with(disp, "I10~D=5"),
         {"1213 в идентификаторе D (поле PR_DS2_N в файле формата XML) неверно указаны сведения о диспансерном "
          "наблюдении '5'; I10~D=5 (COD_MKB1='I10~D=5')"}},
        {"a form of no pattern, an item without signs", 1, "202405", with(disp, "I10~X_E11.9"),
         {"1213 указание соп.заболевания <I10~X> не соответствует шаблону (COD_MKB1='I10~X_E11.9')",
          "1212 E11.9 (COD_MKB1='I10~X_E11.9')"}},
        {"a code twice", 1, "202405", with(disp, "I10~D=1_I10~D=2"),
         {"1213 дубль сопутствующего заболевания I10 (COD_MKB1='I10~D=1_I10~D=2')"}},
    });
}

TEST_F(Diagnoses, CrossCheckOfTheLists) {
    run_cases(*this, CHCROSSMKB, {
        {"separate lists", 1, "202405", {{"COD_MKB", "J06.9"}, {"COD_MKB1", "I10"}, {"COD_MKB2", "E11.9"}}, {}},
        {"main among accompanying", 1, "202405", {{"COD_MKB", "I10"}, {"COD_MKB1", "E11.9_I10"}}, {"739 (E11.9_I10)"}},
        {"main among complications", 1, "202405", {{"COD_MKB", "I10"}, {"COD_MKB2", "I10"}}, {"740 (I10)"}},
        {"an accompanying code among complications", 1, "202405",
         {{"COD_MKB", "J06.9"}, {"COD_MKB1", "I10_E11.9"}, {"COD_MKB2", "E11.9"}},
         {"1586 :  'E11.9' (Cod_Mkb1='I10_E11.9'), (Cod_Mkb2='E11.9')"}},
        {"the only accompanying code", 1, "202405", {{"COD_MKB", "J06.9"}, {"COD_MKB1", "I10"}, {"COD_MKB2", "I10.0"}},
         {"1586 :  (Cod_Mkb1='I10'), (Cod_Mkb2='I10.0')"}},
    });
}

TEST_F(Diagnoses, QualifyingFields) {
    // A missing C_ZAB is reported as 0. It is required on a visit with a disease and on an
    // oncological bed (1786), may be missing on another bed, and is refused on an examination
    // (1787) and a call (1374).
    run_cases(*this, PCHC_ZAB, {
        {"visit", 1, "202405", {{"COD_MKB", "J06.9"}, {"C_ZAB", "1"}}, {}},
        {"visit without it", 1, "202405", {{"COD_MKB", "J06.9"}}, {"1786 (C_Zab=0)"}},
        {"not in V027", 1, "202405", {{"COD_MKB", "J06.9"}, {"C_ZAB", "4"}}, {"1345 (C_Zab=4)"}},
        {"examination", 1, "202405", {{"COD_MKB", "Z00.0"}, {"C_ZAB", "1"}}, {"1787 (C_Zab=1)"}},
        {"call", 4, "202405", {{"COD_MKB", "J06.9"}, {"USL_OK", "4"}, {"C_ZAB", "1"}}, {"1374 (C_Zab=1)"}},
        {"bed without it", 2, "202405", {{"COD_MKB", "J06.9"}, {"USL_OK", "1"}}, {}},
        {"oncological bed without it", 2, "202405", {{"COD_MKB", "C61"}, {"USL_OK", "1"}}, {"1786 (C_Zab=0)"}},
    });
    // The value 1 is accepted, but only beside a main diagnosis.
    run_cases(*this, PCHDS1_PR, {
        {"first time", 1, "202405", {{"COD_MKB", "J06.9"}, {"DS1_PR", "1"}}, {}},
        {"no main diagnosis", 1, "202405", {{"DS1_PR", "1"}}, {"1071 (Ds1_Pr=1)"}},
        {"other value", 1, "202405", {{"COD_MKB", "J06.9"}, {"DS1_PR", "2"}}, {"989 (Ds1_Pr=2)"}},
    });
    // These cases give no main diagnosis: the sign of suspicion is accepted without one.
    run_cases(*this, PCHDS_ONK, {
        {"suspicion", 1, "202405", {{"DS_ONK", "1"}}, {}},
        {"dialysis service", 1, "202405", {{"DS_ONK", "1"}, {"DETAIL", "3"}}, {"1507 (Ds_Onk=1)"}},
        {"refused exam", 1, "202405", {{"DS_ONK", "1"}, {"DISP_TYP", "1"}, {"P_OTK", "1"}}, {"1508 (Ds_Onk=1)"}},
        {"above 1", 1, "202405", {{"DS_ONK", "2"}}, {"1237 (Ds_Onk=2)"}},
    });
    // The start of the code decides, after leading blanks: "C" alone is enough, as are D0 and D45
    // to D47. "D4" is too short to tell and gives false, as do D44.9 and D48.1 on either side of
    // the range. A small letter does not match.
    for (auto [code, onco] : std::vector<std::pair<const char*, bool>>{
             {"C50.1", true}, {"D05.1", true}, {"D45", true}, {"D47.9", true}, {"D48.1", false}, {"D10.0", false}, {"", false},
             {"  C50 ", true}, {" D0", true}, {"C", true}, {"D4", false}, {"D44.9", false}, {"   ", false}, {"c50", false}})
        EXPECT_EQ(FDS_ONKO(std::string(code)), onco) << code;
}

}  // namespace
}  // namespace tarvel::intake
