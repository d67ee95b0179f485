// The oncology fragments of a record: the case with its stage, TNM, diagnostics and contraindications, the
// referrals, the consilium and the services with their drugs, each a table of cases over small N-classifiers.
#include <gtest/gtest.h>

#include "control_cases.hpp"
#include "intake/controls/diagnoses.hpp"
#include "intake/controls/oncology.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::Case;
using testing::Fields;
using testing::Prep;
using testing::run_cases;

using Book = std::vector<dbf::FieldInfo>;
// Runs the oncology controls over single records and compares the errors they raise, texts and
// quoted fragments included, with the expected lists. The fixture fills the classifier tables and
// a plain hospital record of a breast tumour; each case overrides some fields, prepare derives the
// record state the controls rely on, and the control under test is then run through run_cases.
// Most expectations hang on how a fragment disagrees with the few rows of the tables, so a row
// added or removed there can change the outcome of several tests at once. Settings changed on the
// shared reception r are put back after use.
const dbf::FieldInfo kBeg{"DATEBEG", 'D', 8, 0}, kEnd{"DATEEND", 'D', 8, 0};

// The classifier tables, the default record and the derived state that the tests below have in
// common. A case's result depends on all three, so read an expected error together with SetUp.
struct Oncology : testing::ControlCases {
    void SetUp() override {
        IntakeEnv::SetUp();
        // The defaults of a case: an adult born in 1968, treated from 02.05.2024 to 10.05.2024 for
        // C50.9. The dates in the fragments are chosen around these two limits, one day outside
        // them where an error is wanted.
        plain = {{"COD_LPU", "1"},         {"PLACE", "5"},          {"PURPOSE", "К "},
                 {"USL_OK", "1"},          {"COD_SPEC", "2001"},    {"DATE", "12.03.1968"},
                 {"DATE_POST", "02.05.2024"}, {"DATE_BEG", "02.05.2024"}, {"DATE_END", "10.05.2024"},
                 {"COD_MKB", "C50.9"},     {"GUID1", "A1F0C2D4E5B60718293A4B5C6D7E8F11"}};
        // Codes by value, valid from 2018 (N019 code 4 closed at the end of 2023).
        auto codes = [&](const char* alias, const char* field, int w, std::vector<std::string> rows) {
            // The header line goes in front of the rows, so a caller lists only values. An empty
            // last column leaves the code without a closing date.
            rows.insert(rows.begin(), std::string(field) + ";DATEBEG;DATEEND");
            // The date follows the code in the key as yyyymmdd text, so several periods of one
            // code would sort by their start.
            table(alias, {{field, 'N', w, 0}, kBeg, kEnd},
                  std::string("STR(") + field + "," + std::to_string(w) + ")+DTOS(DATEBEG)", rows);
        };
        // Only 1 and 4 exist, which makes PROT 7 an unknown contraindication.
        codes("N001", "ID_PROT", 1, {"1;01.01.2018;", "4;01.01.2018;"});
        codes("N007", "ID_MRF", 2, {"1;01.01.2018;", "2;01.01.2018;"});
        // Code 12 is a known test, but neither N011 nor N012 below has a row for it. A fragment
        // with 12 therefore passes this book and fails the later ones.
        codes("N010", "ID_IGH", 2, {"1;01.01.2018;", "12;01.01.2018;"});
        // Types 1 to 4 are known; the tests use 9 as the type outside the book.
        codes("N013", "ID_TLECH", 1, {"1;01.01.2018;", "2;01.01.2018;", "3;01.01.2018;", "4;01.01.2018;"});
        codes("N014", "ID_THIR", 1, {"1;01.01.2018;"});
        codes("N015", "ID_TLEK_L", 1, {"1;01.01.2018;"});
        codes("N016", "ID_TLEK_V", 1, {"1;01.01.2018;"});
        codes("N017", "ID_TLUCH", 1, {"1;01.01.2018;"});
        // 0 is a code of its own here, so PR_CONS 0 is a valid value and differs from a missing
        // element.
        codes("N019", "ID_CONS", 2, {"0;01.01.2018;", "1;01.01.2018;", "4;01.01.2018;31.12.2023"});
        table("N018", {{"ID_REAS", 'N', 2, 0}}, "STR(ID_REAS,2)", {"ID_REAS", "0", "1", "2", "5"});
        // Values per diagnosis: order 1 diagnosis + value + date, order 2 diagnosis + date.
        auto per_diagnosis = [&](const char* alias, const char* id, int w, const char* ds, std::vector<std::string> rows) {
            // The column names arrive as arguments because each of these books names its value and
            // its diagnosis differently.
            rows.insert(rows.begin(), std::string(id) + ";" + ds + ";DATEBEG;DATEEND");
            const std::string d(ds), i(id);
            // The diagnosis is 5 wide while the rows carry C50, so the stored key has two blanks
            // after it. A change of this width changes the keys of both orders.
            dbf::Area* a = table(alias, {{id, 'N', w, 0}, {ds, 'C', 5, 0}, kBeg, kEnd},
                                 d + "+STR(" + i + "," + std::to_string(w) + ")+DTOS(DATEBEG)", rows);
            // Without the value in the key, this order can tell whether a diagnosis has any rows
            // at all, whatever value the record gives.
            orders(a, alias, {d + "+DTOS(DATEBEG)"});
        };
        // Stages 2 and 3 belong to C50, so STAD 2 passes and STAD 7 or 9 does not.
        per_diagnosis("N002", "ID_ST", 3, "DS_ST", {"2;C50;01.01.2018;", "3;C50;01.01.2018;"});
        // T has the single value 2 for C50, N and M below have the single value 1. The good
        // fragment uses exactly these.
        per_diagnosis("N003", "ID_T", 4, "DS_T", {"2;C50;01.01.2018;"});
        per_diagnosis("N004", "ID_N", 4, "DS_N", {"1;C50;01.01.2018;"});
        per_diagnosis("N005", "ID_M", 4, "DS_M", {"1;C50;01.01.2018;"});
        // N007 knows the signs 1 and 2 but C50 gets only 1, which separates an unknown sign from
        // one that is not of the diagnosis.
        per_diagnosis("N009", "ID_MRF", 2, "DS_MRF", {"1;C50;01.01.2018;"});
        per_diagnosis("N012", "ID_IGH", 2, "DS_IGH", {"1;C50;01.01.2018;"});
        table("N008", {{"ID_MRF", 'N', 2, 0}, {"ID_R_M", 'N', 3, 0}, kBeg, kEnd}, "STR(ID_MRF,2)+STR(ID_R_M,3)+DTOS(DATEBEG)",
              {"ID_MRF;ID_R_M;DATEBEG;DATEEND", "1;1;01.01.2018;"});
        // Test 1 has the results 1 and 2. Both are valid, which lets the last test give a wrong
        // result for a drug without raising an error about the book.
        table("N011", {{"ID_IGH", 'N', 2, 0}, {"ID_R_I", 'N', 3, 0}, kBeg, kEnd}, "STR(ID_IGH,2)+STR(ID_R_I,3)+DTOS(DATEBEG)",
              {"ID_IGH;ID_R_I;DATEBEG;DATEEND", "1;1;01.01.2018;", "1;2;01.01.2018;"});
        // 999999 is absent on purpose: it is the unknown drug of the tests.
        table("N020", {{"ID_LEKP", 'C', 6, 0}, kBeg, kEnd}, "ID_LEKP+DTOS(DATEBEG)",
              {"ID_LEKP;DATEBEG;DATEEND", "001349;01.01.2018;", "000895;01.01.2018;", "002121;01.01.2018;",
               "002120;01.01.2018;"});
        // The pairs matter here: sh0001 has the drugs 001349 and 002121, sh0002 and gemop have
        // 000895. So 001349 under sh0002 is a known drug in a known scheme that do not belong
        // together.
        dbf::Area* n021 = table("N021",
                                {{"CODE_SH", 'C', 10, 0}, {"ID_LEKP", 'C', 6, 0}, {"IDLEKP_EXT", 'C', 25, 0}, kBeg, kEnd},
                                "ID_LEKP+DTOS(DATEBEG)",
                                {"CODE_SH;ID_LEKP;IDLEKP_EXT;DATEBEG;DATEEND", "sh0001;001349;001349.01;01.01.2018;",
                                 "sh0002;000895;000895.01;01.01.2018;", "gemop;000895;000895.02;01.01.2018;",
                                 "sh0001;002121;002121.01;01.01.2018;"});
        // With the order of the table itself these make five, and their positions follow this
        // list. Moving a key moves every later one to another number.
        orders(n021, "N021", {"CODE_SH+ID_LEKP+DTOS(DATEBEG)", "ID_LEKP+CODE_SH+DTOS(DATEBEG)",
                              "IDLEKP_EXT+DTOS(DATEBEG)", "CODE_SH+IDLEKP_EXT+DTOS(DATEBEG)"});
        // gem is a criterion here while N021 knows only gemop, so a record with gem passes this
        // table and still finds no scheme row for its drug.
        table("KSG_CRI", {{"USL_OK", 'N', 1, 0}, {"CODE", 'C', 20, 0}, {"TYP", 'N', 2, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
              "STR(USL_OK,1)+CODE+DTOS(DATE_BEG)",
              {"USL_OK;CODE;TYP;DATE_BEG;DATE_END", "1;sh0001;2;01.01.2024;", "1;sh0002;2;01.01.2024;",
               "1;gem;15;01.01.2024;", "1;it1;1;01.01.2024;"});
        // Kinds 1 and 3 exist; a referral of kind 9 is the unknown one.
        table("V028", {{"IDVN", 'N', 2, 0}}, "STR(IDVN,2)", {"IDVN", "1", "3"});
        table("V029", {{"IDMET", 'N', 2, 0}}, "STR(IDMET,2)", {"IDMET", "1"});
        // REL leads the key, so a service code is found only together with its REL value.
        table("V001", {{"IDRB", 'C', 16, 0}, {"REL", 'N', 1, 0}}, "STR(REL,1)+IDRB", {"IDRB;REL", "A06.09.007;1"});
        // 740002 is open, 740009 closed on 31.03.2024, and 740001 has no row. That gives the
        // referrals an accepted, a closed and an unknown МО.
        table("F032", {{"MCOD", 'C', 6, 0}, {"D_BEGIN", 'D', 8, 0}, {"D_END", 'D', 8, 0}}, "MCOD+DTOS(D_BEGIN)",
              {"MCOD;D_BEGIN;D_END", "740002;01.01.2015;", "740009;01.01.2015;31.03.2024"});
    }
    // More orders of a book after its first, all attached in their order.
    void orders(dbf::Area* a, const std::string& alias, const std::vector<std::string>& keys) {
        // File numbers start at 2 because number 1 is the order that came with the table.
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_TRUE(a->order_create((dir / (alias + std::to_string(i + 2) + ".NTX")).string(), keys[i]));
        // Detaches what the creation left active, so that the loop below alone decides the
        // numbering.
        a->order_clear();
        // Attaches one file more than there are keys, the table's own order first. For N021 these
        // are the files 1 to 5.
        for (std::size_t i = 0; i <= keys.size(); ++i)
            ASSERT_TRUE(a->order_add((dir / (alias + std::to_string(i + 1) + ".NTX")).string()));
    }
    // Derives the state a control expects before the control itself runs: the joined services text
    // and the flag for a tumour diagnosis. A control called without this step would judge a record
    // by empty state.
    void prepare(RecordState& s, const Fields& f) override {
        // Joins ONK_USL and its continuation fields into the state. Cases that hand over their
        // text through services() leave these fields out.
        UNONK_USL(r, s);
        auto it = f.find("COD_MKB");
        // Only COD_MKB decides the flag, with the default diagnosis where a case names none. A
        // tumour in COD_MKB1, as in the neutropenia case, does not set it.
        s.LDS_ONKO = FDS_ONKO(text::to_cp866(it == f.end() ? plain.at("COD_MKB") : it->second));
    }
};

// The case fragment in the form the messages quote it, with its outer tags.
std::string F(const std::string& s) { return "Onk_Sl=\"" + s + "\""; }
// Wraps the inner text as one case; two results in a row make a record with two cases.
std::string sl(const std::string& inner) { return "<ONK_SL>" + inner + "</ONK_SL>"; }
// The joined services text as the loop gives it (UTF-8 here).
Prep services(const std::string& utf8) {
    // The text is converted once and captured by value, because the step runs after this function
    // has returned. It writes the state directly and bypasses the 254-character fields.
    return [text = text::to_cp866(utf8)](RecordState& s) { s.CONK_USL = text; };
}

// The record's rule month other than the reporting month.
Prep rule(const char* ym) {
    // Captures the pointer only, so the argument has to outlive the run; the string literals used
    // here do.
    return [ym](RecordState& s) { s.rule_month = ym; };
}

// A first case of the breast that passes: reason, stage and TNM of its diagnosis.
const std::string kGood = "<DS1_T>0</DS1_T><STAD>2</STAD><ONK_T>2</ONK_T><ONK_N>1</ONK_N><ONK_M>1</ONK_M>";

// The case is checked by reason first: DS1_T decides whether the stage, T, N, M and the metastases
// flag are needed or allowed. Other rows cover the kinds of record that may carry no case at all,
// and the months in which a rule begins.
TEST_F(Oncology, CaseReasonStageAndTnm) {
    // Two complete cases yield the single error 1759, although each of them alone is good.
    const std::string two = sl(kGood) + sl(kGood), good = sl(kGood);
    // T is left out with DS1_T 0. The adult gets 1382; a patient born in 2010 is 14 at the start
    // of treatment and gets nothing.
    const std::string no_t = sl("<DS1_T>0</DS1_T><STAD>2</STAD><ONK_N>1</ONK_N><ONK_M>1</ONK_M>");
    // Three values are outside their books while N and M stay valid, so exactly three errors are
    // due.
    const std::string bad = sl("<DS1_T>9</DS1_T><STAD>7</STAD><ONK_T>9</ONK_T><ONK_N>1</ONK_N><ONK_M>1</ONK_M>");
    // Without a reason the control cannot tell which elements are due, so 1316 comes alone and the
    // absent T, N and M stay unmentioned.
    const std::string bare = sl("<STAD>2</STAD>");
    // One fragment, two errors: the missing stage is reported as 1513 when HMP_ID is filled and as
    // 1381 otherwise.
    const std::string ht = sl("<DS1_T>1</DS1_T>");
    // Reason 5 lacks a stage just like the fragment above, and passes.
    const std::string later = sl("<DS1_T>5</DS1_T>");
    const std::string mts1 = sl("<DS1_T>1</DS1_T><STAD>2</STAD><MTSTZ>1</MTSTZ>");
    // The flag may be 1 or absent. A written 0 is an error of its own, even for a relapse, where 1
    // is accepted.
    const std::string mts0 = sl("<DS1_T>1</DS1_T><STAD>2</STAD><MTSTZ>0</MTSTZ>");
    // The flag that passes with reason 1 is refused here because kGood carries reason 0.
    const std::string mts_first = sl(kGood + "<MTSTZ>1</MTSTZ>");
    // Dose and number of fractions depend on the services text: without a service of type 3 they
    // give 1259 and 1386, with one they pass. The reverse, such a service without them, gives 1260
    // and 1385.
    const std::string radio = sl(kGood + "<SOD>40</SOD><K_FR>5</K_FR>");
    // Weight 500 and surface 6.1 are beyond their limits, height 170 is not, so two errors are
    // expected and none for the height.
    const std::string heavy = sl(kGood + "<WEI>500</WEI><HEI>170</HEI><BSA>6.1</BSA>");
    // A surface of 1.8 is plausible by itself; what is judged is that weight and height are
    // missing beside it.
    const std::string bsa = sl(kGood + "<BSA>1.8</BSA>");
    // Each row gives a name, the kind of file, the reporting month, the changed fields, the errors
    // in order and an optional last step on the state. The surface rule goes by rule_month: a file
    // of 202406 with rule month 202404 raises nothing. Rehabilitation goes by the reporting month,
    // so 202407 gives 2146 even with rule month 202405. The services cut inside a closing tag show
    // that the parts are joined with nothing between them, and a filled ONK_USL1 after an empty
    // ONK_USL is not read.
    run_cases(*this, PCHONK_SL, {
        {"a good case", 2, "202405", {{"ONK_SL", good}}, {}},
        {"two cases in one record", 2, "202405", {{"ONK_SL", two}}, {"1759 (" + F(two) + ")"}},
        {"an ambulance file", 4, "202405", {{"ONK_SL", good}}, {"1380 (" + F(good) + ")"}},
        {"a dispensary record", 2, "202405", {{"ONK_SL", good}, {"DISP_TYP", "1"}}, {"1245 (" + F(good) + ")"}},
        {"a suspected tumour", 2, "202405", {{"ONK_SL", good}, {"DS_ONK", "1"}},
         {"1379 (Ds_Onk=1, " + F(good) + ")"}},
        {"a rehabilitation specialty up to 202405", 2, "202405", {{"ONK_SL", good}}, {"1314 (" + F(good) + ")"},
         testing::tags("{REABIL=1}")},
        {"a rehabilitation record from 202407", 2, "202407", {{"ONK_SL", good}, {"REAB", "1"}},
         {"2146 (" + F(good) + ")"}},
        {"not a tumour", 2, "202405", {{"ONK_SL", good}, {"COD_MKB", "J18.9"}}, {"1568 (" + F(good) + ")"}},
        {"neutropenia names its cause", 2, "202405", {{"ONK_SL", good}, {"COD_MKB", "D70"}, {"COD_MKB1", "C50.9"}},
         {"1568 (Cod_Mkb1=C50.9," + F(good) + ")"}},
        {"a tumour without its case", 2, "202405", {}, {"1569 "}},
        {"a tumour without its case on a suspicion", 2, "202405", {{"DS_ONK", "1"}}, {}},
        {"reason, stage and T out of their books", 2, "202405", {{"ONK_SL", bad}},
         {"1315 (Ds1_T=\"9\", " + F(bad) + ")", "1250 (STAD=\"7\", " + F(bad) + ")",
          "1252 (ONK_T=\"9\", " + F(bad) + ")"}},
        {"no reason, then no T, N, M needed", 2, "202405", {{"ONK_SL", bare}}, {"1316 (" + F(bare) + ")"}},
        {"T missing at a first case of an adult", 2, "202405", {{"ONK_SL", no_t}},
         {"1382 (Ds1_T=\"0\", " + F(no_t) + ")"}},
        {"T missing at a first case of a child", 2, "202405", {{"ONK_SL", no_t}, {"DATE", "12.03.2010"}}, {}},
        {"stage missing on high-tech care", 2, "202405", {{"ONK_SL", ht}, {"HMP_ID", "12"}},
         {"1513 (Ds1_T=\"1\", " + F(ht) + ")"}},
        {"stage missing on a relapse", 2, "202405", {{"ONK_SL", ht}}, {"1381 (Ds1_T=\"1\", " + F(ht) + ")"}},
        {"stage not needed for a symptomatic case", 2, "202405", {{"ONK_SL", later}}, {}},
        {"metastases of a relapse", 2, "202405", {{"ONK_SL", mts1}}, {}},
        {"metastases flag 0", 2, "202405", {{"ONK_SL", mts0}},
         {"1655 (Mtstz=\"0\", Ds1_T=\"1\", " + F(mts0) + ")"}},
        {"metastases of a first case", 2, "202405", {{"ONK_SL", mts_first}},
         {"1258 (Mtstz=\"1\", Ds1_T=\"0\", " + F(mts_first) + ")"}},
        {"dose and fractions without radiotherapy", 2, "202405", {{"ONK_SL", radio}},
         {"1259 (SOD=\"40\", " + F(radio) + ")", "1386 (K_Fr=\"5\", " + F(radio) + ")"}},
        {"radiotherapy with them", 2, "202405", {{"ONK_SL", radio}}, {},
         services("<ONK_USL><USL_TIP>3</USL_TIP></ONK_USL>")},
        {"radiotherapy without them", 2, "202405", {{"ONK_SL", good}},
         {"1260 (" + F(good) + ")", "1385 (" + F(good) + ")"}, services("<ONK_USL><USL_TIP>3</USL_TIP></ONK_USL>")},
        {"too heavy, too large", 2, "202405", {{"ONK_SL", heavy}},
         {"1514 (Wei=\"500\", " + F(heavy) + ")", "1516 (BSA=\"6.1\", " + F(heavy) + ")"}},
        {"drug therapy without the body's measures", 2, "202405", {{"ONK_SL", good}},
         {"1454 (" + F(good) + ")", "1455 (" + F(good) + ")", "1456 (" + F(good) + ")"},
         services("<ONK_USL><USL_TIP>2</USL_TIP></ONK_USL>")},
        {"a body surface without weight and height from 202405", 2, "202405", {{"ONK_SL", bsa}},
         {"2124 (" + F(bsa) + ")", "2125 (" + F(bsa) + ")"}},
        {"a body surface alone before 202405", 2, "202404", {{"ONK_SL", bsa}}, {}},
        {"a body surface alone of a rule month before 202405", 2, "202406", {{"ONK_SL", bsa}}, {}, rule("202404")},
        {"rehabilitation by the reporting month", 2, "202407", {{"ONK_SL", good}, {"REAB", "1"}},
         {"2146 (" + F(good) + ")"}, rule("202405")},
        {"a radiotherapy service in a continuation part", 2, "202405",
         {{"ONK_SL", radio}, {"ONK_USL", "<ONK_USL><USL_TIP>3</USL"}, {"ONK_USL1", "_TIP></ONK_USL>"}}, {}},
        {"no part after an empty one", 2, "202405",
         {{"ONK_SL", radio}, {"ONK_USL1", "<ONK_USL><USL_TIP>3</USL_TIP></ONK_USL>"}},
         {"1259 (SOD=\"40\", " + F(radio) + ")", "1386 (K_Fr=\"5\", " + F(radio) + ")"}},
    });
    // In June 2024 a file that corrects none still goes by the specialty, a correcting file by `REAB`.
    const Fields june = {{"ONK_SL", good}, {"REAB", "1"}};
    // The record has both signs of rehabilitation, the tag and REAB, so the error number shows
    // which of them was used: 1314 for the tag, 2146 for REAB.
    run_cases(*this, PCHONK_SL,
              {{"a plain file of 202406", 2, "202406", june, {"1314 (" + F(good) + ")"}, testing::tags("{REABIL=1}")}});
    // The flag belongs to the reception, not to the record, so no field of a case could set it.
    r.LFILE_KORR = true;
    run_cases(*this, PCHONK_SL, {{"a correcting file of 202406", 2, "202406", june, {"2146 (" + F(good) + ")"},
                                  testing::tags("{REABIL=1}")}});
    r.LFILE_KORR = false;
}

// Each item is checked separately and quoted by its inner text, while an unclosed item is reported
// with the whole case. All fragments start from kGood, so no error about stage or TNM can mix in.
TEST_F(Oncology, DiagnosticItemsAndContraindications) {
    auto diag = [](const std::string& inner) { return sl(kGood + "<B_DIAG>" + inner + "</B_DIAG>"); };
    auto prot = [](const std::string& inner) { return sl(kGood + "<B_PROT>" + inner + "</B_PROT>"); };
    // Quotes an item without its B_DIAG tags, unlike F, which keeps the outer ones.
    auto B = [](const std::string& inner) { return "(B_Diag=\"" + inner + "\")"; };
    // The sample is dated 01.05.2024, a day before the case begins. That is allowed, since only
    // the end of the case limits it.
    const std::string ok = "<DIAG_DATE>2024-05-01</DIAG_DATE><DIAG_TIP>2</DIAG_TIP><DIAG_CODE>1</DIAG_CODE>"
                           "<DIAG_RSLT>1</DIAG_RSLT><REC_RSLT>1</REC_RSLT>";
    // One day after the end of the case, and of a type other than 1 and 2. An unknown type gives
    // 1261, and the missing code and result are not reported on top of it.
    const std::string late = "<DIAG_DATE>2024-05-11</DIAG_DATE><DIAG_TIP>3</DIAG_TIP>";
    // Month 13 makes the date unreadable, so 1317 comes without the explanatory text that a
    // readable but late date gets. Code 12 is in N010 but not in the rows for C50, and result 9
    // does not exist for it.
    const std::string odd = "<DIAG_DATE>2024-13-01</DIAG_DATE><DIAG_TIP>2</DIAG_TIP><DIAG_CODE>12</DIAG_CODE>"
                            "<DIAG_RSLT>9</DIAG_RSLT>";
    // Sign 7 is missing from N007 itself. The check by diagnosis adds no second error.
    const std::string unknown = "<DIAG_DATE>2024-05-01</DIAG_DATE><DIAG_TIP>1</DIAG_TIP><DIAG_CODE>7</DIAG_CODE>";
    // Sign 2 is in N007 but not in N009 for C50, giving 1276. REC_RSLT says a result was received
    // while DIAG_RSLT is absent, giving 1388.
    const std::string no_rec = "<DIAG_DATE>2024-05-01</DIAG_DATE><DIAG_TIP>1</DIAG_TIP><DIAG_CODE>2</DIAG_CODE>"
                               "<REC_RSLT>1</REC_RSLT>";
    // A complete item is followed by an opening tag alone. Only 1273 is reported, and it quotes
    // the whole case.
    const std::string open = sl(kGood + "<B_DIAG>" + ok + "</B_DIAG><B_DIAG>");
    const std::string p_ok = "<PROT>4</PROT><D_PROT>2024-05-01</D_PROT>";
    // The date is refused for being too early, though the expected text speaks only of the end of
    // the case.
    const std::string p_bad = "<PROT>7</PROT><D_PROT>1999-12-31</D_PROT>";
    const std::string p_none = "<PROT>1</PROT>";
    // The two visits differ only in the month. In 202307 the sample of 01.05.2024 is compared with
    // VISIT_DATE 30.04.2024 and is late; in 202308 it is compared with DATE_END 10.05.2024 and
    // passes.
    run_cases(*this, PCHONK_SL, {
        {"a good item", 2, "202405", {{"ONK_SL", diag(ok)}}, {}},
        {"an unclosed item", 2, "202405", {{"ONK_SL", open}}, {"1273 (" + F(open) + ")"}},
        {"taken after the case, of no known type", 2, "202405", {{"ONK_SL", diag(late)}},
         {"1317 дата взятия материала для проведения диагностики д.б. не позднее даты окончания лечения случая "
          "(даты посещения) " + B(late),
          "1261 " + B(late)}},
        {"an impossible date, a result not of the code, no such test for the diagnosis", 2, "202405",
         {{"ONK_SL", diag(odd)}}, {"1317 " + B(odd), "1267 " + B(odd), "1339 " + B(odd), "1277 " + B(odd)}},
        {"a histology sign not in N007", 2, "202405", {{"ONK_SL", diag(unknown)}},
         {"1263 (DIAG_CODE=\"7\", B_DIAG=\"" + unknown + "\")"}},
        {"a received flag without a result, a sign not of the diagnosis", 2, "202405", {{"ONK_SL", diag(no_rec)}},
         {"1388 " + B(no_rec), "1276 " + B(no_rec)}},
        {"at a visit before 202308 taken after the visit date", 1, "202307",
         {{"ONK_SL", diag(ok)}, {"PLACE", "1"}, {"USL_OK", "3"}, {"VISIT_DATE", "30.04.2024"}},
         {"1317 дата взятия материала для проведения диагностики д.б. не позднее даты окончания лечения случая "
          "(даты посещения) " + B(ok)}},
        {"at a visit from 202308 the end of the case counts", 1, "202308",
         {{"ONK_SL", diag(ok)}, {"PLACE", "1"}, {"USL_OK", "3"}, {"VISIT_DATE", "30.04.2024"}}, {}},
        {"a contraindication", 2, "202405", {{"ONK_SL", prot(p_ok)}}, {}},
        {"an unknown one of the last century", 2, "202405", {{"ONK_SL", prot(p_bad)}},
         {"1269 (PROT=\"7\", B_Prot=\"" + p_bad + "\")",
          "1271 дата регистрации противопоказания или отказа д.б. не позднее даты окончания лечения случая (даты "
          "посещения)(B_Prot=\"" + p_bad + "\")"}},
        {"one without its date", 2, "202405", {{"ONK_SL", prot(p_none)}},
         {"1272 (B_Prot=\"" + p_none + "\")"}},
    });
}

// A referral needs a tumour or a suspicion of one, a date inside the case, an open МО and a method
// and service that fit its kind. The fragments break these rules in small groups, so the order of
// the errors is tested too.
TEST_F(Oncology, Referrals) {
    auto L = [](const std::string& item) { return "(Napr=\"" + item + "\")"; };
    auto napr = [](const std::string& item) { return "<NAPR>" + item + "</NAPR>"; };
    // Passes in full: dated 03.05.2024 inside the case, to the open 740002, of kind 3 with a
    // method and a service that are both in their books.
    const std::string ok = "<NAPR_DATE>2024-05-03</NAPR_DATE><NAPR_MO>740002</NAPR_MO><NAPR_V>3</NAPR_V>"
                           "<MET_ISSL>1</MET_ISSL><NAPR_USL>A06.09.007</NAPR_USL>";
    // One day before the case begins, to an МО without a row, and of kind 3 without the method
    // that kind asks for.
    const std::string early = "<NAPR_DATE>2024-05-01</NAPR_DATE><NAPR_MO>740001</NAPR_MO><NAPR_V>3</NAPR_V>";
    // The МО closed on 31.03.2024 and the referral is of 03.05.2024, so 1312 comes with its other
    // wording. Kind 1 may not name a method, and a method without a service adds 1285.
    const std::string closed = "<NAPR_DATE>2024-05-03</NAPR_DATE><NAPR_MO>740009</NAPR_MO><NAPR_V>1</NAPR_V>"
                               "<MET_ISSL>1</MET_ISSL>";
    // The unknown kind ends the check: the method, which only kind 3 may have, is not reported any
    // more.
    const std::string kind9 = "<NAPR_V>9</NAPR_V><MET_ISSL>1</MET_ISSL>";
    // Kind 3 allows both elements, so what fails is their values. The МО is left out and that
    // raises nothing.
    const std::string service = "<NAPR_DATE>2024-05-03</NAPR_DATE><NAPR_V>3</NAPR_V><MET_ISSL>4</MET_ISSL>"
                                "<NAPR_USL>X</NAPR_USL>";
    // The service code is a valid one; it is refused because no method stands beside it.
    const std::string only_usl = "<NAPR_DATE>2024-05-03</NAPR_DATE><NAPR_V>1</NAPR_V><NAPR_USL>A06.09.007</NAPR_USL>";
    // In the case with the tags </NAPR><NAPR> at the end, two opening and two closing tags
    // balance, so counting them would not find the fault; their order does. A visit narrows the
    // dates to one day: the referral of 03.05.2024 passes on that day and gives 1278 on
    // 02.05.2024.
    run_cases(*this, PCHNAPR, {
        {"a good referral", 2, "202405", {{"NAPR", napr(ok)}}, {}},
        {"a referral without a tumour", 2, "202405", {{"NAPR", napr(ok)}, {"COD_MKB", "J18.9"}},
         {"1581 (Ds_Onk=0, Napr=\"" + napr(ok) + "\")"}},
        {"on a suspected tumour", 2, "202405", {{"NAPR", napr(ok)}, {"COD_MKB", "J18.9"}, {"DS_ONK", "1"}}, {}},
        {"an unclosed item", 2, "202405", {{"NAPR", napr(ok) + "<NAPR>"}},
         {"1286 (Napr=\"" + napr(ok) + "<NAPR>\")"}},
        {"an item opened after the last closing tag", 2, "202405", {{"NAPR", napr(ok) + "</NAPR><NAPR>"}},
         {"1286 (Napr=\"" + napr(ok) + "</NAPR><NAPR>\")"}},
        {"before the case, to an unknown МО, without a method", 2, "202405", {{"NAPR", napr(early)}},
         {"1278 дата направления  д.б. не больше даты окончания лечения случая (даты посещения) и не меньше даты "
          "начала лечения случая (даты посещения) " + L(early),
          "1312 значение поля не найдено в справочнике F032.DBF " + L(early), "1283 " + L(early)}},
        {"to a closed МО, a method outside kind 3, no service", 2, "202405", {{"NAPR", napr(closed)}},
         {"1312 в поле указан код недействующей на дату направления МО в соответствии со справочником F032 " +
              L(closed),
          "1282 поле заполняется, если NAPR_V=3 " + L(closed), "1285 " + L(closed)}},
        {"no date, an unknown kind ends the item", 2, "202405", {{"NAPR", napr(kind9)}},
         {"1279 " + L(kind9), "1313 " + L(kind9)}},
        {"a method and a service out of their books", 2, "202405", {{"NAPR", napr(service)}},
         {"1282 значение поля не соответствует классификатору V029 " + L(service),
          "1284 значение поля не соответствует классификатору V001 " + L(service)}},
        {"a service without a method", 2, "202405", {{"NAPR", napr(only_usl)}},
         {"1284 при отсутствии MET_ISSL поле NAPR_USL не заполняется " + L(only_usl)}},
        {"at a visit the referral is of the visit's day", 1, "202405",
         {{"NAPR", napr(ok)}, {"PLACE", "1"}, {"USL_OK", "3"}, {"DATE_BEG", "03.05.2024"}, {"DATE_END", "03.05.2024"}}, {}},
        {"a visit's referral of another day", 1, "202405",
         {{"NAPR", napr(ok)}, {"PLACE", "1"}, {"USL_OK", "3"}, {"DATE_BEG", "02.05.2024"}, {"DATE_END", "02.05.2024"}},
         {"1278 дата направления  д.б. не больше даты окончания лечения случая (даты посещения) и не меньше даты "
          "начала лечения случая (даты посещения) " + L(ok)}},
    });
}

// The consilium is required on a tumour and refused without one. PR_CONS then decides about the
// date: held needs one, not held must have none.
TEST_F(Oncology, Consilium) {
    auto K = [](const std::string& item) { return "(Cons=\"" + item + "\")"; };
    auto cons = [](const std::string& item) { return "<CONS>" + item + "</CONS>"; };
    const std::string ok = "<PR_CONS>1</PR_CONS><DT_CONS>2024-05-03</DT_CONS>";
    // Breaks two rules with one date: there should be none with PR_CONS 0, and 2016 is before the
    // earliest year, 2017.
    const std::string none = "<PR_CONS>0</PR_CONS><DT_CONS>2016-05-03</DT_CONS>";
    const std::string undated = "<PR_CONS>1</PR_CONS>";
    // Code 4 ended on 31.12.2023, so it is in N019 but not valid for a record of May 2024. No date
    // is demanded for it.
    const std::string closed = "<PR_CONS>4</PR_CONS>";
    // The element itself is missing, which gives 1334 and not the 1333 of a code outside the book.
    const std::string blank = "<DT_CONS>2024-05-03</DT_CONS>";
    // The fragment of a consilium not held runs twice. Only with specialty 3141 does 2107 come
    // first; the default specialty 2001 gives just the other two errors. The last row has two
    // items in one field and gets one error for each.
    run_cases(*this, PCHCONS, {
        {"a consilium held", 2, "202405", {{"CONS", cons(ok)}}, {}},
        {"none on a tumour", 2, "202405", {}, {"1567 (Ds_Onk=0)"}},
        {"none needed off a tumour", 2, "202405", {{"COD_MKB", "J18.9"}}, {}},
        {"on a dispensary record", 2, "202405", {{"CONS", cons(ok)}, {"DISP_TYP", "1"}},
         {"1341 (Cons=\"" + cons(ok) + "\")"}},
        {"without a tumour", 2, "202405", {{"CONS", cons(ok)}, {"COD_MKB", "J18.9"}},
         {"1566 (Ds_Onk=0, Cons=\"" + cons(ok) + "\")"}},
        {"an unclosed item", 2, "202405", {{"CONS", "<CONS>"}}, {"1332 (Cons=\"<CONS>\")"}},
        {"dated though not held, before 2017", 2, "202405", {{"CONS", cons(none)}},
         {"1378 " + K(none),
          "1335 дата проведении консилиума д.б. не позднее даты окончания лечения случая (даты посещения) и не "
          "ранее 2017 года " + K(none)}},
        {"held without its date", 2, "202405", {{"CONS", cons(undated)}}, {"1423 " + K(undated)}},
        {"an oncologist's consilium must be held from 202404", 2, "202404", {{"CONS", cons(none)}, {"COD_SPEC", "3141"}},
         {"2107 " + K(none), "1378 " + K(none),
          "1335 дата проведении консилиума д.б. не позднее даты окончания лечения случая (даты посещения) и не "
          "ранее 2017 года " + K(none)}},
        {"a purpose closed at the rule date, a purpose missing", 2, "202405", {{"CONS", cons(closed) + cons(blank)}},
         {"1333 (PR_CONS=\"4\", Cons=\"" + closed + "\")", "1334 (Cons=\"" + blank + "\")"}},
    });
}


// The services text in the record's fields of 254 characters (`ONK_USL`, `ONK_USL1`, `ONK_USL2`).
Fields usl(const std::string& text, Fields more = {}) {
    // The three names take 3 * 254 = 762 bytes, so a text handed to usl must not be longer.
    // Lengths are counted in the UTF-8 bytes of the source, where a Cyrillic letter takes two.
    const char* names[] = {"ONK_USL", "ONK_USL1", "ONK_USL2"};
    // A text of 300 bytes fills ONK_USL with 254 and ONK_USL1 with the other 46. Unused names get
    // no field, and an empty text adds none.
    for (std::size_t i = 0, at = 0; at < text.size(); ++i, at += 254) more[names[i]] = text.substr(at, 254);
    return more;
}
// Wraps one service. Errors about a service quote the inner text, so the tests keep that text
// apart and wrap it only for the record.
std::string one(const std::string& inner) { return "<ONK_USL>" + inner + "</ONK_USL>"; }
std::string U(const std::string& inner) { return "(Onk_Usl=\"" + inner + "\")"; }
std::string D(const std::string& item) { return "(Lek_Pr=\"" + item + "\")"; }
// The head of a drug therapy: type 2 with a valid line and cycle, but no drug. Tests append their
// LEK_PR items to it.
const std::string kDrugs = "<USL_TIP>2</USL_TIP><LEK_TIP_L>1</LEK_TIP_L><LEK_TIP_V>1</LEK_TIP_V>";
std::string lek(const std::string& item) { return "<LEK_PR>" + item + "</LEK_PR>"; }

// The type of a service decides which elements may stand in it. Errors about the record as a whole
// quote the field with its tags, errors about one service only its inner text.
TEST_F(Oncology, ServicesAndTheirKinds) {
    const std::string good = sl(kGood);
    // The smallest service that passes: type 1 with its kind from N014. It serves again where the
    // case is missing or OVER_BASE is filled.
    const std::string surgery = one("<USL_TIP>1</USL_TIP><HIR_TIP>1</HIR_TIP>");
    // Two services in one text, the first with an unknown type and the second with none. Each gets
    // its own error, so a bad service does not stop the next one.
    const std::string kinds = one("<USL_TIP>9</USL_TIP>") + one("<HIR_TIP>1</HIR_TIP>");
    // Type 3 with its own LUCH_TIP is complete. The three elements after it belong to other types,
    // and each is reported under its own number.
    const std::string stray = "<USL_TIP>3</USL_TIP><LUCH_TIP>1</LUCH_TIP><HIR_TIP>2</HIR_TIP><LEK_TIP_L>1</LEK_TIP_L>"
                              "<PPTR>1</PPTR>";
    // Lacks any LEK_PR, giving 1328, and PPTR 2 is refused although type 2 is the one that may
    // carry the element.
    const std::string no_drugs = kDrugs + "<PPTR>2</PPTR>";
    // The drug itself is known; it is refused for standing in a service of type 1.
    const std::string cut_drug = "<USL_TIP>1</USL_TIP><HIR_TIP>1</HIR_TIP><LEK_PR><REGNUM>001349</REGNUM></LEK_PR>";
    // OVER_BASE brings in 2160 with two different texts: without services the whole element is
    // missing, and with a surgery its LEK_PR is. The same surgery passes when OVER_BASE is not
    // filled.
    run_cases(*this, PCHONK_USL, {
        {"a surgery", 2, "202405", usl(surgery, {{"ONK_SL", good}}), {}},
        {"services without the case", 2, "202405", usl(surgery),
         {"1359 (Onk_Sl=\"\", Onk_Usl=\"" + surgery + "\")"}},
        {"a case of a bed without services", 2, "202405", {{"ONK_SL", good}},
         {"1389 (Onk_Sl=\"" + good + "\", Onk_Usl=\"\")"}},
        {"over the base programme without services", 2, "202405", {{"OVER_BASE", "12"}},
         {"2160 (не указан элемент Onk_Usl)"}},
        {"an unclosed service", 2, "202405", usl("<ONK_USL>", {{"ONK_SL", good}}), {"1300 (Onk_Usl=\"<ONK_USL>\")"}},
        {"a type out of N013, a type missing", 2, "202405", usl(kinds, {{"ONK_SL", good}}),
         {"1288 (USL_TIP=\"9\", Onk_Usl=\"<USL_TIP>9</USL_TIP>\")", "1289 (Onk_Usl=\"<HIR_TIP>1</HIR_TIP>\")"}},
        {"radiotherapy with the elements of other kinds", 2, "202405", usl(one(stray), {{"ONK_SL", good}}),
         {"1292 (Hir_Tip=\"2\", Onk_Usl=\"" + stray + "\")", "1301 (Lek_Tip_L=\"1\", Onk_Usl=\"" + stray + "\")",
          "1394 (Pptr=\"1\", Onk_Usl=\"" + stray + "\")"}},
        {"drug therapy without its drugs", 2, "202405", usl(one(no_drugs), {{"ONK_SL", good}}),
         {"1328 " + U(no_drugs), "1395 (Pptr=\"2\", Onk_Usl=\"" + no_drugs + "\")"}},
        {"a drug of a surgery", 2, "202405", usl(one(cut_drug), {{"ONK_SL", good}}),
         {"1327 (Lek_Pr=\"<REGNUM>001349</REGNUM>\", Onk_Usl=\"" + cut_drug + "\")"}},
        {"over the base programme a service needs its drugs", 2, "202405",
         usl(surgery, {{"ONK_SL", good}, {"OVER_BASE", "12"}}),
         {"2160 (не заполнен элемент LEK_PR, Onk_Usl=\"<USL_TIP>1</USL_TIP><HIR_TIP>1</HIR_TIP>\")"}},
    });
}

// Checks run on three levels: the single drug, its dates, and the drugs of a service together. The
// s strings are inner texts, since the errors about a service quote them that way; one() wraps
// them for the record.
TEST_F(Oncology, DrugsSchemesAndDates) {
    const std::string good = sl(kGood);
    // N021 has a row for 001349 under sh0001, and the date lies inside the case.
    const std::string fine = "<REGNUM>001349</REGNUM><CODE_SH>sh0001</CODE_SH><DATE_INJ>2024-05-03</DATE_INJ>";
    const std::string s1 = kDrugs + lek(fine);
    // Three faults in one item: a number outside N020, the code НЕТ for an adult, and no date of
    // injection.
    const std::string unknown = "<REGNUM>999999</REGNUM><CODE_SH>НЕТ</CODE_SH>";
    // The date stands twice, giving 1323, and N021 has sh0002 only with 000895, giving 1704.
    const std::string twice = "<REGNUM>001349</REGNUM><CODE_SH>sh0002</CODE_SH><DATE_INJ>2024-05-03</DATE_INJ>"
                              "<DATE_INJ>2024-05-03</DATE_INJ>";
    // The errors of each item come first and 1704 last, since it concerns a scheme with the drugs
    // gathered for it.
    const std::string s2 = kDrugs + lek(unknown) + lek(twice);
    // Same drug and scheme as before on another day. The number alone makes it a duplicate, so
    // 1322 is due although the dates differ.
    const std::string again = "<REGNUM>001349</REGNUM><CODE_SH>sh0001</CODE_SH><DATE_INJ>2024-05-04</DATE_INJ>";
    const std::string s3 = kDrugs + lek(fine) + lek(again);
    // Word for word the accepted item; only the birth date of the case, 12.03.2010, turns the
    // scheme into an error.
    const std::string child = "<REGNUM>001349</REGNUM><CODE_SH>sh0001</CODE_SH><DATE_INJ>2024-05-03</DATE_INJ>";
    const std::string s4 = kDrugs + lek(child);
    // A known drug without a scheme, accepted for patients under 18. Here it meets a patient born
    // 01.01.2005, who is 19 when treatment starts.
    const std::string none = "<REGNUM>001349</REGNUM><CODE_SH>НЕТ</CODE_SH><DATE_INJ>2024-05-03</DATE_INJ>";
    const std::string s5 = kDrugs + lek(none);
    // One day past the end of the case on 10.05.2024. The message quotes only the date, not the
    // drug.
    const std::string s6 = kDrugs + lek("<REGNUM>001349</REGNUM><CODE_SH>sh0001</CODE_SH><DATE_INJ>2024-05-11</DATE_INJ>");
    const std::string adult = "если возраст пациента на дату начала лечения менее 18 лет, то в поле следует указывать \"НЕТ\"";
    // The last row has the tag for the ages 18 to 20, and 19 is within it, yet 1391 remains: at МО
    // 1 the tag has no effect.
    run_cases(*this, PCHONK_USL, {
        {"a drug of its scheme", 2, "202405", usl(one(s1), {{"ONK_SL", good}}), {}},
        {"an unknown drug with a child's scheme, a drug given twice a day, a scheme without it", 2, "202405",
         usl(one(s2), {{"ONK_SL", good}}),
         {"1390 " + D(unknown),
          "1391 в поле можно указывать \"НЕТ\" только тогда, когда возраст пациента на дату начала лечения менее 18 "
          "лет (CODE_SH=НЕТ) " + D(unknown),
          "1329 " + D(unknown), "1323 - дубль дат введения лекарственного препарата (Lek_Pr=\"" + twice + "\")",
          "1704 (Code_Sh=sh0002, RegNum={001349}, Onk_Usl=\"" + s2 + "\")"}},
        {"a drug given after the case", 2, "202405", usl(one(s6), {{"ONK_SL", good}}),
         {"1324 дата введения лек.препарата  д.б. не больше даты окончания лечения случая (даты посещения) и не "
          "меньше даты начала лечения случая (даты посещения) (Date_Inj=\"2024-05-11\")"}},
        {"one drug twice", 2, "202405", usl(one(s3), {{"ONK_SL", good}}),
         {"1322 - дубль рег.номеров лекарственных препаратов (Onk_Usl=\"" + s3 + "\")"}},
        {"an adult's scheme for a child", 2, "202405", usl(one(s4), {{"ONK_SL", good}, {"DATE", "12.03.2010"}}),
         {"1391 " + adult + "(CODE_SH=sh0001) " + D(child)}},
        {"a child's scheme at 19", 2, "202403", usl(one(s5), {{"ONK_SL", good}, {"DATE", "01.01.2005"}}),
         {"1391 в поле можно указывать \"НЕТ\" только тогда, когда возраст пациента на дату начала лечения менее 18 "
          "лет (CODE_SH=НЕТ) " + D(none)},
         [](RecordState& s) { s.CPARAM_EXMKB = "{AGE_ONCO=18-20}"; }},
    });
    // At the МО of children's oncology a young adult of those diagnoses keeps the children's scheme.
    r.lpu = 164;
    // Both conditions are needed. At МО 164 the tag lets the scheme НЕТ through at 19, and without
    // the tag the same МО gets 1391.
    run_cases(*this, PCHONK_USL, {
        {"a child's scheme at 19 there", 2, "202403", usl(one(s5), {{"ONK_SL", good}, {"DATE", "01.01.2005"}}), {},
         [](RecordState& s) { s.CPARAM_EXMKB = "{AGE_ONCO=18-20}"; }},
        {"without the diagnosis' tag", 2, "202403", usl(one(s5), {{"ONK_SL", good}, {"DATE", "01.01.2005"}}),
         {"1391 в поле можно указывать \"НЕТ\" только тогда, когда возраст пациента на дату начала лечения менее 18 "
          "лет (CODE_SH=НЕТ) " + D(none)}},
    });
    // Restores the МО that the record names in COD_LPU.
    r.lpu = 1;
}

// For the months of 2025 the dates of a drug move into INJ items that also carry amounts. The
// reporting month selects these rules, while the treatment dates stay in May 2024. The s strings
// include the ONK_USL tags here, because services() takes the complete text.
TEST_F(Oncology, SchemesAndInjectionsFrom2025) {
    const std::string good = sl(kGood);
    // All elements are filled, so every error is about a value. The date is ten days after the end
    // of the case and RED_INJ is outside its values. In the amounts, 3 times 10 is 30 against an
    // SV_INJ of 31, while 2 times 10 matches SIZ_INJ 20.
    const std::string j1 = "<DATE_INJ>2024-05-20</DATE_INJ><KV_INJ>3</KV_INJ><KIZ_INJ>2</KIZ_INJ><RED_INJ>2</RED_INJ>"
                           "<S_INJ>10</S_INJ><SIZ_INJ>20</SIZ_INJ><SV_INJ>31</SV_INJ>";
    // A date and nothing else: six elements that the injection above has are missing, and six
    // errors are expected.
    const std::string j2 = "<DATE_INJ>2024-05-03</DATE_INJ>";
    // 000895.01 belongs to the drug 000895 under sh0002, so it does not fit sh0001 and gives 2224.
    // The drug 001349 itself does fit.
    const std::string sh = "<REGNUM>001349</REGNUM><CODE_SH>sh0001</CODE_SH><REGNUM_DOP>000895.01</REGNUM_DOP><INJ>" +
                           j1 + "</INJ><INJ>" + j2 + "</INJ>";
    const std::string s1 = one(kDrugs + lek(sh));
    // Five of the six errors for missing amounts carry this text; 2194 comes without it.
    const std::string P = "Обязателен к заполнению для схем противоопухолевой лекарственной терапии (sh, кроме sh9003) ";
    auto J = [](const std::string& inj) { return "(Inj=\"" + inj + "\")"; };
    // With the scheme НЕТ the amounts may be absent altogether, but not in part: KV_INJ without
    // the others gives one 2190 that quotes both the injection and the drug.
    const std::string partial = "<REGNUM>001349</REGNUM><CODE_SH>НЕТ</CODE_SH><INJ><DATE_INJ>2024-05-03</DATE_INJ>"
                                "<KV_INJ>1</KV_INJ></INJ>";
    const std::string s2 = one(kDrugs + lek(partial));
    // N021 links 000895 to gemop and not to gem, giving 2202. There is no INJ item either, giving
    // 2189.
    const std::string gem = "<REGNUM>000895</REGNUM><CODE_SH>gem</CODE_SH>";
    const std::string s3 = one(kDrugs + lek(gem));
    // 000895.02 is the extended number of the gemop row, so naming it adds 2205 to the two errors
    // above.
    const std::string gem_dop = gem + "<REGNUM_DOP>000895.02</REGNUM_DOP>";
    const std::string s5 = one(kDrugs + lek(gem_dop));
    // A known drug and a known scheme without a common row in N021.
    const std::string other = "<REGNUM>000895</REGNUM><CODE_SH>sh0001</CODE_SH>";
    const std::string s4 = one(kDrugs + lek(other));
    // The last two rows show the change between the months: in 202501 the drug outside its scheme
    // gives 2203 and 1704, in 202502 the single 2216 takes their place. The gem rows give the same
    // errors in both months. Diagnosis C91.0 has no stage or TNM rows, which does not matter
    // because only the services control runs here.
    run_cases(*this, PCHONK_USL, {
        {"a scheme's extended drug, the injections' dates and amounts", 2, "202502", {{"ONK_SL", good}},
         {"2224 " + D(sh),
          "2199 дата введения лек.препарата  д.б. не больше даты окончания лечения случая (даты посещения) и не меньше "
          "даты начала лечения случая (даты посещения) (Date_Inj=\"2024-05-20\") " + J(j1),
          "2208 " + J(j1), "2195 (Red_Inj=\"2\") " + J(j1), "2201 " + J(j1), "2192 " + P + J(j2), "2193 " + P + J(j2),
          "2194 " + J(j2), "2196 " + P + J(j2), "2197 " + P + J(j2), "2198 " + P + J(j2)},
         services(s1)},
        {"a child's drug with some amounts", 2, "202502", {{"ONK_SL", good}, {"DATE", "12.03.2010"}},
         {"2190 " + J("<DATE_INJ>2024-05-03</DATE_INJ><KV_INJ>1</KV_INJ>") + " " + D(partial)},
         services(s2)},
        {"gem for a drug of gemop", 2, "202502", {{"ONK_SL", good}, {"COD_MKB", "C91.0"}},
         {"2202 " + D(gem), "2189 " + D(gem)}, services(s3)},
        {"gem for a drug of gemop with an extended drug", 2, "202502", {{"ONK_SL", good}, {"COD_MKB", "C91.0"}},
         {"2202 " + D(gem_dop), "2205 " + D(gem_dop), "2189 " + D(gem_dop)}, services(s5)},
        {"the same in 202501", 2, "202501", {{"ONK_SL", good}, {"COD_MKB", "C91.0"}},
         {"2202 " + D(gem_dop), "2205 " + D(gem_dop), "2189 " + D(gem_dop)}, services(s5)},
        {"a drug not of the scheme in 202501", 2, "202501", {{"ONK_SL", good}},
         {"2203 " + D(other), "2204 " + D(other), "2189 " + D(other),
          "1704 (Code_Sh=sh0001, RegNum={000895}, Onk_Usl=\"" + kDrugs + lek(other) + "\")"},
         services(s4)},
        {"the same in 202502", 2, "202502", {{"ONK_SL", good}}, {"2216 " + D(other), "2204 " + D(other), "2189 " + D(other)},
         services(s4)},
    });
}

// A test system: the drug needs a diagnostic item of the result the system gives.
TEST_F(Oncology, TestSystemsOfTheDrugs) {
    // Weight, height and surface are filled because the case control runs too and asks for them
    // beside a drug therapy. Reason 1 spares the fragment T, N and M. Only the result of test 1
    // varies.
    auto onk_sl = [](const char* result) {
        return sl(std::string("<DS1_T>1</DS1_T><STAD>2</STAD><WEI>70</WEI><HEI>170</HEI><BSA>1.8</BSA><B_DIAG>"
                              "<DIAG_DATE>2024-05-01</DIAG_DATE><DIAG_TIP>2</DIAG_TIP><DIAG_CODE>1</DIAG_CODE><DIAG_RSLT>") +
                  result + "</DIAG_RSLT><REC_RSLT>1</REC_RSLT></B_DIAG>");
    };
    // Both drugs used below stand under sh0001 in N021, so changing the drug cannot bring in a
    // scheme error.
    auto services_of = [](const char* drug) {
        return one(kDrugs + lek(std::string("<REGNUM>") + drug + "</REGNUM><CODE_SH>sh0001</CODE_SH><DATE_INJ>2024-05-03</DATE_INJ>"));
    };
    // The rule ties the case to the services, so both controls run on one state, the case first,
    // and the errors of both are compared as one list.
    const Control both = [](Reception& r, RecordState& s) {
        PCHONK_SL(r, s);
        PCHONK_USL(r, s);
    };
    // The item as 2042 quotes it. It is the item onk_sl builds with result 1 and has to be changed
    // together with it.
    const std::string label = "(B_Diag=\"<DIAG_DATE>2024-05-01</DIAG_DATE><DIAG_TIP>2</DIAG_TIP><DIAG_CODE>1</DIAG_CODE>"
                              "<DIAG_RSLT>1</DIAG_RSLT><REC_RSLT>1</REC_RSLT>\")";
    // The direction of the rule turns with the month. From 202406 the drug asks for the result:
    // 002121 needs 1, so 2 gives 2140, while 001349 needs no test. In 202403 the result asks for a
    // drug: result 1 wants one of the four listed in the message, so 001349 gives 2042 and 002121
    // passes.
    run_cases(*this, both, {
        {"the result the drug needs", 2, "202406", usl(services_of("002121"), {{"ONK_SL", onk_sl("1")}}), {}},
        {"another result", 2, "202406", usl(services_of("002121"), {{"ONK_SL", onk_sl("2")}}),
         {"2140 (проверка 002F.00.0578: для DS1=C50.9 при указании REGNUM=002121 и эл-та B_Diag с DIAG_CODE=1, "
          "DIAG_TIP=2 DIAG_RSLT д.б. равен 1 (Onk_Sl=\"" + onk_sl("2") + "\", Onk_Usl=\"" + services_of("002121") + "\"))"}},
        {"a drug that needs no test", 2, "202406", usl(services_of("001349"), {{"ONK_SL", onk_sl("2")}}), {}},
        {"before 202406 a test of the case needs one of its drugs", 2, "202403",
         usl(services_of("001349"), {{"ONK_SL", onk_sl("1")}}),
         {"2042 {001235,001705,002120,002121} " + label + U(services_of("001349"))}},
        {"and has one", 2, "202403", usl(services_of("002121"), {{"ONK_SL", onk_sl("1")}}), {}},
    });
}

}  // namespace
}  // namespace tarvel::intake
