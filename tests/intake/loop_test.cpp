// The record loop: the order of its steps for one record of each kind, the role given to the dispensary
// result check, the checks the loop makes itself, the protocol entries of rejected, warned and corrected
// records, and foreign records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "intake/loop/loop.hpp"
#include "intake/loop/mek.hpp"
#include "intake/reception/periods.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

// The break that continues a protocol entry: CR, LF and eight blanks. Expected texts are compared
// byte for byte, so this width has to match what the protocol writer puts out.
const std::string kCr = "\r\n        ";

// A record of МО 1 at the polyclinic in May 2024, with fields replaced or added: the header line and the
// record line.
std::vector<std::string> record(const std::map<std::string, std::string>& over = {}, bool deleted = false) {
    // The map keeps the fields in name order, which is what lets a header and a record line built
    // separately agree column by column. PURPOSE is written with its trailing blank because PURP
    // is keyed by STR(PLACE,2)+PURPOSE with a purpose two characters wide.
    std::map<std::string, std::string> f = {
        {"COD_LPU", "1"},        {"PLACE", "1"},           {"PURPOSE", "Л "},        {"USL_OK", "3"},
        {"GUID1", "A1F0C2D4E5B60718293A4B5C6D7E8F90"},         {"NUMBER", "7456130837000016"}, {"VPOLIC", "3"},   {"FAMILY", "Петров"},
        {"NAME", "Сергей"},      {"FATHER", "Иванович"},   {"SEX", "1"},             {"DATE", "12.03.1968"},
        {"COD_SPEC", "1001"},    {"DATE_BEG", "02.05.2024"}, {"DATE_END", "02.05.2024"},
        {"DATE_VIPIS", "02.05.2024"}, {"COD_MKB", "J06.9"}, {"ISHOD", "304"},        {"RSLT", "1"},
        {"IDDOCT", "s12345678964"}, {"PR_NOV", "0"},      {"IDSP", "29"},           {"VIDPOM", "13"},
        {"FOR_POM", "3"},        {"P_CEL", "1.0"},         {"C_ZAB", "1"},           {"NOVOR", "0"},
        {"COD_SMO", "5"},        {"NHISTORY", "1/24"},     {"DATE_POST", "02.05.2024"},
    };
    // An override with an empty value keeps the column and blanks it; a default can't be removed.
    // Names not among the defaults become new columns.
    for (auto& [k, v] : over) f[k] = v;
    // A deleted record is marked by "*" directly before its first value.
    std::string head, line = deleted ? "*" : "";
    for (auto& [k, v] : f) {
        head += (head.empty() ? "" : ";") + k;
        // No separator follows the bare "*", so the mark and the first value share one column. The
        // field that comes first by name must have a value: while the line is still empty, no
        // separator is written before the next one. Values must not contain ";".
        line += (line.empty() || line == "*" ? "" : ";") + v;
    }
    return {head, line};
}

// The fields a record of a kind of file carries where the polyclinic visit above has others (the fields given
// stay as they are).
std::map<std::string, std::string> of_kind(int nvid, std::map<std::string, std::string> fields) {
    // Kind 1 has no row here, so its fields come back unchanged and record() supplies the
    // polyclinic defaults.
    static const std::map<int, std::map<std::string, std::string>> kinds = {
        {2, {{"IDSP", "33"}, {"VIDPOM", "31"}, {"P_CEL", ""}, {"P_PER", "1"}}},
        {3, {{"RSLT", "4"}, {"IDSP", "28"}, {"P_CEL", ""}, {"VID_VME", "B03.016.003"}}},
        {4, {{"RSLT", "1"}, {"IDSP", "36"}, {"VIDPOM", "21"}, {"FOR_POM", "1"}, {"P_CEL", ""}, {"C_ZAB", "0"}}},
    };
    // insert() skips keys that are already present, so a case's own value wins: with nvid 2 and
    // VIDPOM "32" given, the 31 of the table is ignored. What is added here then replaces the
    // defaults in record().
    if (auto k = kinds.find(nvid); k != kinds.end()) fields.insert(k->second.begin(), k->second.end());
    return fields;
}

// Fixture that builds small reference books around one reception `r`. A test calls prepare() to
// load records, run() to control the current one, and then reads errors(), the protocols, the MEK
// rows or the state in r.record. The books hold just the codes the cases need, so a new case often
// needs a new row here first.
class Loop : public testing::IntakeEnv {
protected:
    // The base class is set up first because table(), err_nat(), protocols() and `dir` used below
    // come from it. Each index expression pads its numbers with STR(), so field widths and keys
    // have to be changed together.
    void SetUp() override {
        IntakeEnv::SetUp();
        // The two specialties differ on purpose: 1002 carries DISP_TYP=1 in PARAM_EX and 1001
        // carries nothing. The dispensary programme test depends on that difference.
        table("DOC", {{"NPP", 'N', 4, 0}, {"NAME", 'C', 100, 0}, {"TYPED", 'N', 1, 0}, {"PARAM_EX", 'C', 200, 0}},
              "STR(NPP,4)", {"NPP;NAME;TYPED;PARAM_EX", "1001;Терапия;0;", "1002;Педиатрия;1;{DISP_TYP=1}"});
        // The short names are part of the expected protocol head, for example "Пол-ка" for place
        // 1.
        table("PLAC", {{"PLACE", 'N', 2, 0}, {"SOKR", 'C', 10, 0}}, "STR(PLACE,2)",
              {"PLACE;SOKR", "1;Пол-ка", "5;Стац.", "7;Стом.", "10;Паракл.", "20;Скорая"});
        // The results of the records' conditions of care.
        table("V009", {{"IDRMP", 'N', 3, 0}, {"RMPNAME", 'C', 254, 0}, {"DL_USLOV", 'N', 2, 0}},
              "STR(DL_USLOV,2)+STR(IDRMP-DL_USLOV*100,3)",
              {"IDRMP;RMPNAME;DL_USLOV", "101;Выписан;1", "201;Выписан;2", "301;Лечение завершено;3", "304;Лечение продолжено;3", "317;Присвоена I группа здоровья;3",
               "401;Безрезультатный вызов;4", "409;Госпитализирован;4"});
        // The diagnosis of the records and the character of its disease.
        table("MKB",
              {{"KMKB", 'C', 7, 0}, {"DB", 'D', 8, 0}, {"DE", 'D', 8, 0}, {"ITEMS", 'N', 3, 0},
               {"TERR_USE", 'C', 1, 0}, {"OVER_BASE", 'C', 2, 0}, {"PARAM_EX", 'C', 100, 0}},
              "KMKB+DTOS(DB)", {"KMKB;DB;ITEMS;OVER_BASE", "J06.9;01.01.1999;0;1", "N18.5;01.01.1999;0;1"});
        table("V027", {{"IDCZ", 'N', 1, 0}}, "STR(IDCZ,1)", {"IDCZ", "1"});
        // The one service that of_kind() puts into VID_VME of a kind 3 record.
        table("V001", {{"IDRB", 'C', 16, 0}, {"REL", 'N', 1, 0}}, "STR(REL,1)+IDRB", {"IDRB;REL", "B03.016.003;1"});
        // Every result of a single visit, of an обращение and of a prophylactic visit is allowed.
        table("RSLTVLD",
              {{"TYP", 'N', 2, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}, {"COND1", 'C', 60, 0},
               {"COND2", 'C', 60, 0}, {"COND3", 'C', 60, 0}, {"COND4", 'C', 60, 0}, {"COND5", 'C', 60, 0},
               {"RSLT", 'C', 60, 0}},
              "STR(TYP,2)", {"TYP;DATE_BEG;RSLT", "0;01.01.2020;1,4", "1;01.01.2020;1,4", "3;01.01.2020;1,4", "4;01.01.2020;1,4"});
        // The gaps matter as much as the rows. Place 7 has no "П " and place 1 has no "Ж ", which
        // gives the cases with error 75. Place 1 has no "Д " either, yet a case expects that
        // purpose to be accepted.
        table("PURP", {{"PLACE", 'N', 2, 0}, {"PURPOSE", 'C', 2, 0}, {"SOKR", 'C', 10, 0}}, "STR(PLACE,2)+PURPOSE",
              {"PLACE;PURPOSE;SOKR", "1;Л ;Леч.", "1;П ;Проф.", "5;К ;Койка", "7;Л ;Леч.", "10;01;Лаб.", "20;С ;Вызов"});
        // Crew profile 4 has a gap between 31.03.2024 and 01.06.2024, so a call on 02.05.2024
        // finds it out of force. Profile 9 is left out for the unknown code case, and 3 carries
        // EVAC=1 for the evacuation case.
        table("SP_SPEC",
              {{"ID", 'N', 2, 0}, {"NAME", 'C', 100, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0},
               {"PARAM_EX", 'C', 200, 0}},
              "STR(ID,2)+DTOS(DATE_BEG)",
              {"ID;NAME;DATE_BEG;DATE_END;PARAM_EX", "1;Общепрофильная;01.01.2022;;", "3;Эвакуация;01.01.2022;;{EVAC=1}",
               "4;Прежняя;01.01.2022;31.03.2024;", "4;Новая;01.06.2024;;"});
        // Three books with one layout and the codes 1 and 2; the ambulance calls below use only
        // these codes in SP_REAS, SP_VID and SP_FROM.
        for (const char* b : {"SP_REAS", "SP_VID", "SP_FROM"})
            table(b, {{"ID", 'N', 2, 0}, {"NAME", 'C', 20, 0}}, "STR(ID,2)", {"ID;NAME", "1;a", "2;b"});
        // The plain tariffs of the specialty at the places the cases use (the tariff check is bound to its row).
        dbf::Area* tar = table("TAR",
                               {{"COD_SPEC", 'N', 4, 0}, {"MUT_FD", 'N', 1, 0}, {"LONG_R", 'N', 1, 0},
                                {"TYPE_R", 'N', 1, 0}, {"CATEGORY", 'N', 1, 0}, {"PLACE", 'N', 2, 0},
                                {"PURPOSE", 'C', 2, 0}, {"OBR_VIS", 'N', 1, 0}, {"CNT_VIS", 'N', 2, 0},
                                {"DATE_TAR", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}, {"TARIF", 'N', 10, 2}},
                               "STR(COD_SPEC,4)+DTOS(DATE_TAR)",
                               {"COD_SPEC;PLACE;PURPOSE;DATE_TAR;TARIF", "1001;1;Л ;01.01.2022;0", "1001;10;01;01.01.2022;0",
                                "1001;20;С ;01.01.2022;0"});
        // A second index over the same table, led by specialty and the tariff's attributes, with
        // the date last; the first one goes by specialty and date alone.
        ASSERT_TRUE(tar->order_create((dir / "TAR2.NTX").string(),
                                      "STR(COD_SPEC,4)+STR(MUT_FD,1)+STR(LONG_R,1)+STR(TYPE_R,1)+STR(CATEGORY,1)+"
                                      "STR(PLACE,2)+PURPOSE+STR(OBR_VIS,1)+STR(CNT_VIS,2)+DTOS(DATE_TAR)"));
        // The open orders are dropped and added again so that their numbers are fixed: TAR1 is the
        // first and TAR2 the second. Code that picks an order by number depends on this sequence.
        tar->order_clear();
        ASSERT_TRUE(tar->order_add((dir / "TAR1.NTX").string()) && tar->order_add((dir / "TAR2.NTX").string()));
        // The specialty is admitted for the КСГ of its beds (this fixture knows no stay types).
        table("KSG_SPC", {{"COD_SPEC", 'N', 4, 0}, {"STAC_ID", 'N', 2, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
              "STR(COD_SPEC,4)+STR(STAC_ID,2)+DTOS(DATE_BEG)", {"COD_SPEC;STAC_ID;DATE_BEG", "1001;0;01.01.2022"});
        // The patient's books: the insurer, the outcomes of the care conditions the cases use, the
        // interruption reasons.
        table("SMO", {{"NPP", 'N', 2, 0}, {"NAME", 'C', 60, 0}}, "STR(NPP,2)", {"NPP;NAME", "5;СМК"});
        // Outcome 304 is entered once for each condition 1 to 4 because the key starts with
        // DL_USLOV; a case with another USL_OK would otherwise fail on its outcome. The name shows
        // up in the text of error 814.
        table("V012", {{"IDIZ", 'N', 3, 0}, {"IZNAME", 'C', 254, 0}, {"DL_USLOV", 'N', 2, 0}},
              "STR(DL_USLOV,2)+STR(IDIZ,3)",
              {"IDIZ;IZNAME;DL_USLOV", "304;Без перемен;1", "304;Без перемен;2", "304;Без перемен;3",
               "304;Без перемен;4"});
        table("PRER", {{"NPP", 'N', 2, 0}, {"NAME", 'C', 254, 0}}, "STR(NPP,2)", {"NPP;NAME", "0;Не прерван"});
        // Only code 75 has a text, so other errors appear in the protocol as "Код ошибки" and the
        // number. The 54 of this row comes back in the MEK rows of error 75, while code 35, which
        // has no row, is expected there with 207.
        err_nat({"75;01.01.2022;;54;Место и цель не соответствуют справочнику"});
        protocols();
    }
    void TearDown() override {
        // The hook is set through a free function and outlives the test body, while the lambdas
        // given to it hold references to a test's locals or to the fixture. Left in place, it
        // would be called with dangling references by the next test.
        set_trace({});
        IntakeEnv::TearDown();
    }
    // Prepares the reception of a period and kind of care and puts `SRC` on its first record.
    void prepare(const std::string& ym, int nvid, const std::vector<std::string>& lines) {
        // The period comes first, because the periods computed below are taken from the reception
        // it sets up.
        period(ym, nvid);
        // Assigned for every kind, not just set for 4, so that a value from an earlier case in the
        // same test does not stay.
        r.LPF_SP = nvid == 4;  // an ambulance МО paid per capita
        src(lines);
        r.periods = FPERIOD2(r);
        // ASSERT leaves only this helper, not the calling test: after a failure here the test goes
        // on with SRC neither selected nor positioned.
        ASSERT_TRUE(PCREATEMEK(r));
        // run() works on the selected area and its current record, so both are set last. Tests
        // that control the second record move there with go(2) after this call.
        ws().select("SRC");
        ws().area("SRC")->top();
    }
    // The error entries of a record as "code comment" (UTF-8).
    std::vector<std::string> errors() const {
        // Entries keep the order in which the checks added them, so comparing the list also tests
        // the order of the checks. An error without a comment still gets the blank after its code,
        // which is why expected values look like "295 ".
        std::vector<std::string> out;
        for (auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        return out;
    }
    // True does not mean that the record was accepted: rejected and foreign records are expected
    // to return true as well. Acceptance shows in the errors and in r.NBRAK.
    bool run() {
        return control_record(r);
    }
};

// Keeps the order of the step table and only leaves names out. A name in `absent` that no step has
// is ignored without notice.
std::vector<std::string> names(const std::vector<LoopStep>& steps, const std::set<std::string>& absent) {
    std::vector<std::string> out;
    for (auto& s : steps)
        if (!absent.count(s.name)) out.push_back(s.name);
    return out;
}

// The expected trace is derived from common_steps() and own_steps() minus the names a case lists
// as absent. A new step that runs for every record therefore needs no change here, while one that
// runs under a condition must be added to the absent names of the cases that skip it.
TEST_F(Loop, StepsOfEachKindOfRecordInTheirOrder) {
    // Steps that only some kinds of record take.
    const std::set<std::string> services = {"FSEEKKSG", "UNMEDUS_ID", "PMEDUS_ID7", "PMEDUS_ID1", "PMEDUS_ID4",
                                            "PMEDUS_ID5", "PMEDUS_ID6"};
    // These groups are joined into the absent names of a case, so a name in them means "not
    // expected" there.
    const std::set<std::string> dispensary = {"dispensary_count", "dispensary_fund_holder", "PCHDISPSPC", "PCHAGEDISP"};
    const std::set<std::string> stays = {"stays", "PDEFUSLDIAL", "PDEFSPEC1", "PDEFVISOBR"};
    const std::set<std::string> tariffs = {"PHMPTARIF", "ksg_speciality", "PKSGTARIF"};
    // The document checks after the type check run only once it passed.
    const std::set<std::string> docs = {"_CHECKSDOC", "_CHECKNDOC", "_CHDOCDATE", "_CHDOCORG"};
    // Within this group PDEFDISP is expected for the dispensary record alone, PCHREAB and PCHSOC
    // for the ambulance call of 202501 alone, and the other two in none of the cases.
    const std::set<std::string> later = {"CHVISIT_DATE", "PCHREAB", "PCHSOC", "CHLICENZ", "PDEFDISP"};
    // `more` is taken by value and serves as the accumulator. A union can't take a name out again,
    // so a case that runs part of a group lists the rest singly: the stationary bed names four of
    // the seven services and so still expects FSEEKKSG, UNMEDUS_ID and PMEDUS_ID1.
    auto join = [](std::initializer_list<std::set<std::string>> sets, std::set<std::string> more = {}) {
        for (auto& s : sets) more.insert(s.begin(), s.end());
        return more;
    };
    struct Case {
        const char* what;
        std::string ym;
        int nvid;
        std::map<std::string, std::string> fields;
        // Names left out of common_steps(), the part that foreign records go through too;
        // crew_profile is expected only for the ambulance call.
        std::set<std::string> common_absent;
        std::set<std::string> own_absent;  // {"*"}: a foreign record
    };
    // The records skip of_kind() and may well collect errors; only the trace and the return value
    // are examined.
    const Case cases[] = {
        {"polyclinic visit", "202405", 1, {}, {"crew_profile"}, join({services, dispensary, stays, tariffs, later, docs})},
        {"stationary КСГ bed", "202405", 2,
         {{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}},
         {"crew_profile"},
         join({dispensary, later, docs}, {"PMEDUS_ID7", "PMEDUS_ID4", "PMEDUS_ID5", "PMEDUS_ID6", "PDEFUSLDIAL", "PDEFSPEC1",
                                    "PDEFVISOBR", "PTARIF", "PHMPTARIF"})},
        {"dispensary summary record", "202405", 1,
         {{"PURPOSE", "П "}, {"COD_SPEC", "1002"}, {"DISP_TYP", "1"}, {"DISP_SPEC", "1002"}, {"GUID2", "g0"}},
         {"crew_profile"},
         join({stays, tariffs, docs}, {"FSEEKKSG", "UNMEDUS_ID", "PMEDUS_ID7", "PMEDUS_ID1", "PMEDUS_ID4", "PMEDUS_ID5",
                                 "CHVISIT_DATE", "PCHREAB", "PCHSOC", "CHLICENZ", "PTARIF"})},
        {"ambulance call of 2025", "202501", 4,
         {{"PLACE", "20"}, {"PURPOSE", "С "}, {"USL_OK", "4"}, {"DATE_BEG", "02.01.2025"}, {"DATE_END", "02.01.2025"},
          {"DATE_VIPIS", "02.01.2025"}, {"SP_SPEC", "1"}},
         {},
         join({services, dispensary, stays, tariffs, docs},
              {"CHVISIT_DATE", "CHLICENZ", "PDEFDISP", "PDRUG_MODE", "PCHSTIMUL74"})},
        {"record of another МО", "202405", 1, {{"COD_LPU", "2"}}, {"crew_profile"}, {"*"}},
    };
    for (const auto& c : cases) {
        prepare(c.ym, c.nvid, record(c.fields));
        // A new list for each case; the hook set next refers to it, so it has to be set again in
        // each pass.
        std::vector<std::string> trace;
        // The name arrives as a view and is copied into a string, as the view need not stay valid
        // after the call.
        set_trace([&](std::string_view n) { trace.emplace_back(n); });
        EXPECT_TRUE(run()) << c.what;
        std::vector<std::string> want = names(common_steps(), c.common_absent);
        if (c.own_absent.count("*")) {
            // A foreign record ends with this single step in place of all the own steps.
            want.push_back("foreign_record");
        } else {
            auto own = names(own_steps(), c.own_absent);
            want.insert(want.end(), own.begin(), own.end());
        }
        EXPECT_EQ(trace, want) << c.what;
    }
}

TEST_F(Loop, DispensaryResultCheckGetsTheRecordRole) {
    // Role 0 checks a visit's result, role 1 (an exam of another doctor) takes none, role 2 (the doctor who
    // closes the examination) gets the health group of the result.
    struct Case {
        // The specialty decides the role: DISP_SPEC 1002 with COD_SPEC 1002 closes the
        // examination, with COD_SPEC 1001 it is another doctor's exam. RSLT 17 at condition 3
        // finds row 317 of V009, whose key holds IDRMP-DL_USLOV*100, here 317-300=17.
        std::map<std::string, std::string> fields;
        std::vector<std::string> errors;
        std::string gz;
    } cases[] = {
        {{}, {}, ""},
        {{{"DISP_TYP", "1"}, {"COD_SPEC", "1002"}, {"DISP_SPEC", "1002"}, {"RSLT", "17"}}, {}, "1"},
        {{{"DISP_TYP", "1"}, {"COD_SPEC", "1001"}, {"DISP_SPEC", "1002"}, {"RSLT", "17"}},
         {"421  (Rslt= 17 \"Присвоена I группа здоровья\")"}, ""},
    };
    for (const auto& c : cases) {
        prepare("202405", 1, record(c.fields));
        run();
        std::vector<std::string> got;
        // Only the two codes of this check are kept, since the records may carry errors of other
        // checks. The blank after the code belongs to the prefix, so that a longer number starting
        // with 421 does not match.
        for (const auto& e : errors())
            if (e.rfind("421 ", 0) == 0 || e.rfind("1179 ", 0) == 0) got.push_back(e);
        EXPECT_EQ(got, c.errors);
        // The group is read from the record's own field: the check writes it back to SRC and not
        // only into the state.
        EXPECT_EQ(text::to_utf8(text::alltrim(ws().area("SRC")->field("GZ").text())), c.gz);
    }
}

// The second record is controlled and may take its programme from the first through GUID2. Rows
// one and two differ only in the first record's specialty, 1002 or 1001. Row three has purpose "Л
// " and gets no programme although its reference is good. Row four refers to nothing that exists
// and gets 1002 from its own specialty.
TEST_F(Loop, DispensaryProgrammeOfTheRecordOrOfItsGuid2) {
    std::vector<long> specs;
    const std::string g1 = "A1F0C2D4E5B60718293A4B5C6D7E8F90";
    struct Case {
        std::map<std::string, std::string> first, second;
        std::vector<long> want;  // specialties passed for the second record
    } cases[] = {
        {{{"COD_SPEC", "1002"}}, {{"PLACE", "7"}, {"GUID2", g1}}, {1002}},
        {{{"COD_SPEC", "1001"}}, {{"PLACE", "7"}, {"GUID2", g1}}, {}},
        {{{"COD_SPEC", "1002"}}, {{"PURPOSE", "Л "}, {"GUID2", g1}}, {}},
        {{{"COD_SPEC", "1001"}}, {{"PURPOSE", "П "}, {"COD_SPEC", "1002"}, {"GUID2", "x"}}, {1002}},
    };
    for (auto& c : cases) {
        // Both records need the same set of columns because one header serves both lines.
        // emplace() adds only what is missing, so the values of the case stay.
        auto keys = [](std::map<std::string, std::string> m) {
            for (const char* k : {"PLACE", "PURPOSE", "GUID2", "COD_SPEC"}) m.emplace(k, "");
            return m;
        };
        auto first = keys(c.first), second = keys(c.second);
        first["GUID1"] = g1;
        // The blanks added by keys() would override the defaults of record(), so usable values are
        // put back here. The second record's purpose becomes "П " where the first one's becomes "Л
        // ".
        if (first["PLACE"].empty()) first["PLACE"] = "1";
        if (first["PURPOSE"].empty()) first["PURPOSE"] = "Л ";
        if (second["PLACE"].empty()) second["PLACE"] = "1";
        if (second["PURPOSE"].empty()) second["PURPOSE"] = "П ";
        if (second["COD_SPEC"].empty()) second["COD_SPEC"] = "1001";
        // Differs from g1, so a search by GUID1 for the reference finds the first record and not
        // this one.
        second["GUID1"] = "B1F0C2D4E5B60718293A4B5C6D7E8F91";
        // Header and line of the first record, then only the line of the second.
        prepare("202405", 1, {record(first)[0], record(first)[1], record(second)[1]});
        dbf::Area* a = ws().area("SRC");
        // The index over GUID1 through which the record named in GUID2 can be found.
        ASSERT_TRUE(a->order_create((dir / "SRC1.NTX").string(), "GUID1"));
        // Comes after the index is created, as prepare() left the area on the first record and it
        // is the second that is tested.
        a->go(2);
        specs.clear();
        run();
        // Zero stands for no programme and is left out, which lets an empty list express that
        // result.
        if (r.record.programme_spec) specs.push_back(r.record.programme_spec);
        EXPECT_EQ(specs, c.want) << second["PLACE"] << second["PURPOSE"] << " -> " << first["COD_SPEC"];
    }
}

TEST_F(Loop, ChecksOfTheLoop) {
    struct Case {
        const char* what;
        std::string ym;
        int nvid;
        std::map<std::string, std::string> fields;
        // The complete list in order, including errors of checks other than the one the case is
        // named for. A change in any check that runs on these records can therefore alter it.
        std::vector<std::string> want;
    };
    // Cases come in pairs that differ in one respect. Care of 03.12.2023 gives 591 when handed in
    // for 202405 but 295 for 202401. Care of 03.03.2024 gives 716 in 202405; with PR_NOV 1 and
    // DEL_PREV 5 it is admitted, and with DEL_PREV 0 it gives 735. Where only DATE_VIPIS is moved,
    // 1987 follows because DATE_END stays at 02.05.2024. A service on a visit gives 2054 in 202405
    // and 1627 in 202402.
    const Case cases[] = {
        {"good visit", "202405", 1, {}, {}},
        {"purpose not of the place", "202405", 1, {{"PURPOSE", "Ж "}}, {"75 (Place= 1, Purpose=Ж )"}},
        {"purpose without a row", "202405", 1, {{"PLACE", "7"}, {"PURPOSE", "П "}},
         {"846 MedUs_Id=''", "75 (Place= 7, Purpose=П )", "76 "}},
        {"day purpose at place 1 is a treatment purpose", "202405", 1, {{"PURPOSE", "Д "}}, {}},
        {"sex", "202405", 1, {{"SEX", "3"}}, {"2 (SEX='3')", "156 "}},
        {"care after the period", "202405", 1, {{"DATE_VIPIS", "03.06.2024"}},
         {"295 ", "1987 (DATE_VIPIS=03.06.2024, DATE_END=02.05.2024)"}},
        {"late care of an earlier year", "202405", 1, {{"DATE_VIPIS", "03.12.2023"}},
         {"591 ", "1987 (DATE_VIPIS=03.12.2023, DATE_END=02.05.2024)"}},
        {"January admits no earlier month", "202401", 1,
         {{"DATE_BEG", "03.12.2023"}, {"DATE_END", "03.12.2023"}, {"DATE_VIPIS", "03.12.2023"}, {"DATE_POST", "03.12.2023"}},
         {"295 "}},
        {"earlier month admitted only as a correction", "202405", 1, {{"DATE_VIPIS", "03.03.2024"}},
         {"716 Март", "1987 (DATE_VIPIS=03.03.2024, DATE_END=02.05.2024)"}},
        {"correction of an earlier month", "202405", 1,
         {{"DATE_VIPIS", "03.03.2024"}, {"PR_NOV", "1"}, {"DEL_PREV", "5"}}, {"1987 (DATE_VIPIS=03.03.2024, DATE_END=02.05.2024)"}},
        {"resubmission after an over-volume removal not admitted", "202405", 1,
         {{"DATE_VIPIS", "03.03.2024"}, {"PR_NOV", "1"}, {"DEL_PREV", "0"}},
         {"735 ", "1987 (DATE_VIPIS=03.03.2024, DATE_END=02.05.2024)"}},
        {"no rule date in paraclinic", "202405", 3,
         {{"PLACE", "10"}, {"PURPOSE", "01"}, {"DATE_VIPIS", ""}}, {"1125 (Npr_MO='      ') ", "1208 (DATE_VIPIS=  .  .    , DATE_END=02.05.2024)"}},
        {"discharge bed ends on another day", "202405", 2,
         {{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"DATE_VIPIS", "04.05.2024"}},
         {"1176 (Date_Vipis='04.05.2024', д.б. '02.05.2024')", "1473 (Npr_MO='      ')  (For_Pom=3)", "1453 (Podr=)", "1206 (Guid2='')"}},
        {"intermediate bed without a rule date", "202405", 2,
         {{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"ISHOD", "0"}, {"RSLT", "0"}, {"DATE_VIPIS", ""}},
         {"1178 ", "157 ( 5К , Ishod='  0', Rslt='  0')", "1473 (Npr_MO='      ')  (For_Pom=3)", "1453 (Podr=)"}},
        {"stationary care after the period", "202405", 2,
         {{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"DATE_END", "03.06.2024"}, {"DATE_VIPIS", "03.06.2024"}},
         {"295 (Date_Vipis=03.06.2024)", "1473 (Npr_MO='      ')  (For_Pom=3)", "1453 (Podr=)", "1206 (Guid2='')"}},
        {"late care of another condition", "202406", 2,
         {{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "2"}, {"DATE_BEG", "03.04.2024"}, {"DATE_END", "03.04.2024"}, {"DATE_VIPIS", "03.04.2024"}, {"DATE_POST", "03.04.2024"},
          {"VIDPOM", "32"}, {"OVER_BASE", "1"}},
         {"741 КС", "1473 (Npr_MO='      ')  (For_Pom=3)", "1477  (VidPom=32)", "1206 (Guid2='')", "1372 (Usl_Ok= 2)"}},
        {"late care of another kind", "202406", 2,
         {{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"DATE_BEG", "03.04.2024"}, {"DATE_END", "03.04.2024"}, {"DATE_VIPIS", "03.04.2024"}, {"DATE_POST", "03.04.2024"},
          {"VIDPOM", "31"}, {"OVER_BASE", "1"}},
         {"753 32-", "1473 (Npr_MO='      ')  (For_Pom=3)", "1453 (Podr=)", "1206 (Guid2='')"}},
        {"late care within the base programme", "202406", 2,
         {{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"DATE_BEG", "03.04.2024"}, {"DATE_END", "03.04.2024"}, {"DATE_VIPIS", "03.04.2024"}, {"DATE_POST", "03.04.2024"},
          {"VIDPOM", "321"}},
         {"1028 ", "1473 (Npr_MO='      ')  (For_Pom=3)", "1453 (Podr=)", "1477  (VidPom=321)", "1206 (Guid2='')"}},
        {"services on a plain visit", "202405", 1, {{"MEDUS_ID", "B01.047.001 "}}, {"2054 (MedUs_Id=B01.047.001)"}},
        {"services on a visit before 202403", "202402", 1,
         {{"DATE_BEG", "02.02.2024"}, {"DATE_END", "02.02.2024"}, {"DATE_VIPIS", "02.02.2024"}, {"DATE_POST", "02.02.2024"}, {"MEDUS_ID", "A1"}},
         {"1627 (MedUs_Id=A1)"}},
        {"services on a paraclinic record", "202405", 3,
         {{"PLACE", "10"}, {"PURPOSE", "01"}, {"MEDUS_ID", "A1"}},
         {"1370 (MedUs_Id=A1)", "1125 (Npr_MO='      ') "}},
        {"dialysis service with КСГ fields", "202405", 1,
         {{"RSLT", "0"}, {"COD_MKB", "N18.5"}, {"DETAIL", "3"}, {"KZ", "1.5"}, {"KOEF_UP", "1.1"}}, {"801 MedUs_Id=''", "1224 (KZ='1.500')", "1396 (Koef_Up='1.100')", "814 (Ishod=304 \"Без перемен\")", "875 ", "1235 "}},
        {"crew profile missing", "202405", 4, {{"PLACE", "20"}, {"PURPOSE", "С "}, {"USL_OK", "4"}}, {"770 "}},
        {"crew profile not in the book", "202405", 4,
         {{"PLACE", "20"}, {"PURPOSE", "С "}, {"USL_OK", "4"}, {"SP_SPEC", "9"}}, {"769 "}},
        {"crew profile ended before the call", "202405", 4,
         {{"PLACE", "20"}, {"PURPOSE", "С "}, {"USL_OK", "4"}, {"SP_SPEC", "4"}},
         {"769 (д/нач.действия 01.01.2022, д/оконч.действия 31.03.2024)"}},
        {"evacuation crew on a plain call", "202405", 4,
         {{"PLACE", "20"}, {"PURPOSE", "С "}, {"USL_OK", "4"}, {"SP_SPEC", "3"}}, {"864 (Sp_Spec= 3 'Эвакуация')"}},
        {"crew profile valid", "202405", 4, {{"PLACE", "20"}, {"PURPOSE", "С "}, {"USL_OK", "4"}, {"SP_SPEC", "1"}}, {}},
        {"insurance territory in an own file", "202405", 1, {{"OKATO_OMS", "75000"}}, {"380 (OKATO_OMS='75000')"}},
    };
    // An ambulance record is a call with its times, reference fields and the crew's timestamps in order.
    const std::map<std::string, std::string> call = {
        {"TIME_BEG", "10:00"}, {"TIME_END", "11:00"}, {"SP_REAS", "2"}, {"SP_VID", "1"}, {"SP_BRIG", "1"},
        {"SP_FROM", "1"}, {"SP_DT1", "2024-05-02T10:01"}, {"SP_DT2", "2024-05-02T10:02"}, {"SP_DT3", "2024-05-02T10:10"}};
    for (const auto& c : cases) {
        // A copy, because the cases are const and an ambulance record is given more fields below.
        auto fields = c.fields;
        // Does not replace what a case sets itself. The timestamps lie on 02.05.2024, the default
        // date of the record, and between 10:00 and 11:00, so an ambulance case with another date
        // would need its own.
        if (c.nvid == 4) fields.insert(call.begin(), call.end());
        prepare(c.ym, c.nvid, record(of_kind(c.nvid, fields)));
        EXPECT_TRUE(run()) << c.what;
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// A record starts from a fresh state whatever the record before left in it; an array of the state that is
// held elsewhere too is left to its holder as it was.
TEST_F(Loop, EachRecordStartsFromAFreshState) {
    // Prepared before the state is spoiled, so that the leftovers below are certain to be still
    // there when run() starts.
    prepare("202405", 1, record(of_kind(1, {})));
    // A reference, so the checks after run() read the state that run() left and not a copy.
    RecordState& s = r.record;
    s.AERR.push_back({1, "old", "DELETED"});
    s.CERREDIT = s.CERRVARNING = "old";
    s.LKSG = s.LHMP = true;
    s.CKSG_NUM2 = "st01.001";
    s.tariff_purpose = "XX";
    s.head_parts.row = "OLD";
    s.AHISTORY = Value::array({Value(1), Value(2)});
    // A second holder of the same array. If the loop emptied the array in place, this one would
    // lose its two elements too.
    const Value held = s.AHISTORY;
    s.AGRPBED = Value::array({Value(3)});
    ASSERT_TRUE(run());
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_TRUE(s.CERREDIT.empty() && s.CERRVARNING.empty());
    EXPECT_FALSE(s.LKSG || s.LHMP);
    // The fresh value of this field is "0", not an empty string.
    EXPECT_EQ(s.CKSG_NUM2, "0");
    EXPECT_NE(s.tariff_purpose, "XX");
    EXPECT_EQ(held.len(), 2u);
    ASSERT_TRUE(s.AHISTORY.is_array() && s.AGRPBED.is_array());
    // The state must have received another array; its length alone would not show whether the old
    // one had been shared.
    EXPECT_NE(s.AHISTORY.arr(), held.arr());
    EXPECT_EQ(s.AHISTORY.len(), 0u);
    // Nobody else holds this array, so only its being empty is required, not that it is a new one.
    EXPECT_EQ(s.AGRPBED.len(), 0u);
}

TEST_F(Loop, ProtocolEntriesOfARecord) {
    // A rejected record: its head with the continuation and one line per error; warnings and corrections
    // of the same record in their protocols.
    // The warning and the correction are added where the loop reaches a row that runs on every own record
    // (the trace hook is called before the row's control).
    set_trace([this](std::string_view step) {
        // Limits the additions to one step; without it each step would add a warning and a
        // correction.
        if (step != "PCHCONS") return;
        add_warning(r, "Проверьте дату рождения"_cp);
        add_edit(r, "Очищено поле NPL (было NPL=1)"_cp);
    });
    // The surname holds a line break followed by text in the form of an entry head for record 2.
    // Written as it is, it would look like the start of another entry. The purpose "Ж " adds a
    // second error with a known text.
    prepare("202405", 1,
            record({{"PURPOSE", "Ж "}, {"FAMILY", "Пет\r\n#     2 ров"}, {"OVER_BASE", "1"}, {"KVAL", "В"}}));
    const bool ran = run();
    // Cleared before the assertion, because ASSERT leaves the test at once.
    set_trace({});
    ASSERT_TRUE(ran);
    // The record number is padded to six places after "#". Place and specialty appear by their
    // names from PLAC and DOC, and OVER_BASE 1 adds the continuation line.
    const std::string head = "#     1 A1F0C2D4E5B60718293A4B5C6D7E8F90 НП '7456130837000016', Пет  #     2 ров Сергей Иванович, д/р 12.03.1968, муж, "
                             "дата пос. 02.05.2024, МКБ J06.9, Пол-ка, вр.спец. 1001 Терапия(взр), квалиф. \"В\", "
                             "док. s12345678964" + kCr + "Запись по МП, оказанной сверх БП ОМС (Over_Base=1)";
    // The surname's control bytes are shown as blanks; its check sees them (no text for 35 in this book).
    EXPECT_EQ(protocol(0), head + kCr + "Место и цель не соответствуют справочнику (Place= 1, Purpose=Ж )" + kCr +
                               "Код ошибки   35 (Fam_P='Пет  #     2 ров')\r\n");
    // Searched for and not compared whole, so other entries in the warnings or corrections
    // protocol do not disturb the test.
    EXPECT_NE(protocol(1).find(head + kCr + "Проверьте дату рождения\r\n"), std::string::npos) << protocol(1);
    EXPECT_NE(protocol(2).find(head + kCr + "Очищено поле NPL (было NPL=1)\r\n"), std::string::npos) << protocol(2);
    // Counts records and not errors: this one has two.
    EXPECT_EQ(r.NBRAK, 1);
    EXPECT_EQ(r.NKOLEDIT, 1);
    // One row for each error, in the order of the protocol lines.
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{"1 0 54 75 (Place= 1, Purpose=Ж )",
                                                    "1 0 207 35 (Fam_P='Пет  #     2 ров')"}));
}

TEST_F(Loop, KsgLineOfTheHead) {
    // With the rule date known the group's description stands there; a group the book does not know leaves
    // the word alone.
    const std::map<std::string, std::string> bed = {{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"},
                                                    {"KSG", "5"}, {"SEX", "3"}};
    // The KSG book does not exist yet in this half. SEX 3 guarantees an error, since an accepted
    // record would leave no head in protocol(0) to look at.
    prepare("202405", 2, record(bed));
    ASSERT_TRUE(run());
    EXPECT_NE(protocol(0).find(kCr + "КСГ" + kCr), std::string::npos) << protocol(0);

    protocols();
    // The row matches the record by USL_OK 1 and KSG_ID 5. The expected line is put together from
    // KSG_NUM, KSG_NUM2, NAME and MODEL.
    dbf::Area* k = table("KSG",
                         {{"USL_OK", 'N', 1, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0}, {"KSG_NUM", 'C', 6, 0},
                          {"KSG_NUM2", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"MODEL", 'N', 2, 0}, {"KZ", 'N', 8, 5},
                          {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
                         "STR(USL_OK,1)+STR(KPG_ID,3)+STR(KSG_ID,3)+DTOS(DATE_BEG)",
                         {"USL_OK;KPG_ID;KSG_ID;KSG_NUM;KSG_NUM2;NAME;MODEL;KZ;DATE_BEG",
                          "1;2;5;5;st02.003;Роды;1;0.5;01.01.2024"});
    // This index leaves KPG_ID out, so a group can be found from USL_OK and KSG alone, which is
    // all the record gives.
    ASSERT_TRUE(k->order_create((dir / "KSG2.NTX").string(), "STR(USL_OK,1)+STR(KSG_ID,3)+DTOS(DATE_BEG)"));
    // Same sequence as for TAR: it fixes KSG1 as the first order and KSG2 as the second.
    k->order_clear();
    ASSERT_TRUE(k->order_add((dir / "KSG1.NTX").string()) && k->order_add((dir / "KSG2.NTX").string()));
    prepare("202405", 2, record(bed));
    ASSERT_TRUE(run());
    EXPECT_NE(protocol(0).find(kCr + "КСГ5(st02.003) 'Роды', мод. 1" + kCr), std::string::npos) << protocol(0);
}

TEST_F(Loop, DialysisServiceNamesTheRecordItRefersTo) {
    const std::string g1 = "A1F0C2D4E5B60718293A4B5C6D7E8F90", g2 = "B1F0C2D4E5B60718293A4B5C6D7E8F91";
    // GUID2 and DETAIL are given although they are blank or zero, so that this header also fits
    // the second record.
    auto first = record({{"GUID1", g1}, {"GUID2", ""}, {"DETAIL", "0"}});
    // DETAIL 3 makes it a dialysis service, GUID2 points to the first record, and SEX 9 provides
    // the error that brings the head into the protocol.
    auto second = record({{"GUID1", g2}, {"GUID2", g1}, {"DETAIL", "3"}, {"SEX", "9"}});
    prepare("202405", 1, {first[0], first[1], second[1]});
    dbf::Area* a = ws().area("SRC");
    ASSERT_TRUE(a->order_create((dir / "SRC1.NTX").string(), "GUID1"));
    // Natural order is selected so that the check at the end can tell whether the search through
    // the GUID1 index put the order back.
    a->set_order(0);
    a->go(2);
    ASSERT_TRUE(run());
    EXPECT_NE(protocol(0).find("Запись по услуге диализа" + kCr + "1001 Терапия (Place= 1, Purpose=Л , ссылка по "
                               "GUID2 на #      1 " + g1 + ")" + kCr + "Код ошибки    2 (SEX='9')\r\n"),
              std::string::npos)
        << protocol(0);
    // Looking up the first record must not move the loop: position and order are those set before
    // run().
    EXPECT_EQ(a->recno(), 2u);
    EXPECT_EQ(a->order(), 0);
}

TEST_F(Loop, RecordsRemovedByMekInVariantOne) {
    // In variant "1" a record with DELETED 5 stays accepted unless an error concerns a sanction field.
    r.cMode = "1";
    // Names the field that counts as a sanction field in this test.
    r.CFLD_SANK = "SANK2";
    // The only sanction code known is 54, so SANK2 54 is valid and 999 is not.
    table("F014", {{"KOD", 'N', 3, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          "STR(KOD,3)+LEFT(DTOS(DATEBEG),6)", {"KOD;DATEBEG;DATEEND", "54;01.01.2022;"});
    // The purpose "Ж " normally rejects a record with error 75. Here it concerns no sanction
    // field, so nothing is counted or written.
    prepare("202405", 1, record({{"PURPOSE", "Ж "}, {"DELETED", "5"}, {"SANK2", "54"}}));
    ASSERT_TRUE(run());
    EXPECT_EQ(r.NBRAK, 0);
    EXPECT_TRUE(mek_rows().empty());
    EXPECT_EQ(protocol(0), "");

    // The purpose is good this time and the only thing wrong is SANK2, which is enough to reject
    // the record with error 956.
    prepare("202405", 1, record({{"DELETED", "5"}, {"SANK2", "999"}}));
    ASSERT_TRUE(run());
    EXPECT_EQ(r.NBRAK, 1);
    EXPECT_TRUE(r.LERRDELETED);
    EXPECT_NE(protocol(0).find("(DELETED=5)" + kCr + "Код ошибки  956 (SANK2=999)"), std::string::npos) << protocol(0);
}

TEST_F(Loop, ForeignRecords) {
    struct Case {
        const char* what;
        int kind;
        std::string variant;
        std::map<std::string, std::string> fields;
        // Also selects the checks below: with an empty value both the protocol and the MEK rows
        // must be empty.
        std::string want;  // "" : nothing written
    };
    // The kind of file decides which field is tested. In the own file a COD_LPU other than 1 gives
    // 203. In the executors' file ATTACH 3 gives 410, and COD_LPU 1 gives 412 even though the
    // attachment is right.
    const Case cases[] = {
        {"own file", 1, "0", {{"COD_LPU", "2"}}, "203 (Cod_Lpu=   2)"},
        {"executors' file, another attachment", 2, "0", {{"COD_LPU", "2"}, {"ATTACH", "3"}}, "410 (Attach=   3)"},
        {"executors' file, the МО's own care", 2, "0", {{"COD_LPU", "1"}, {"ATTACH", "1"}}, "412 (Cod_Lpu=   1)"},
        {"removed by МЭК in variant 1", 1, "1", {{"COD_LPU", "2"}, {"DELETED", "5"}}, ""},
    };
    for (const auto& c : cases) {
        r.nKind = c.kind;
        r.cMode = c.variant;
        // The counter lives in the reception, which all cases share; reset here, it must be
        // exactly 1 after each record.
        r.foreign = 0;
        // The last case expects an empty protocol after three cases that wrote to it, so each one
        // starts with new protocols.
        protocols();
        prepare("202405", 1, record(c.fields));
        ASSERT_TRUE(run()) << c.what;
        // The record is counted as foreign even where variant 1 writes nothing about it.
        EXPECT_EQ(r.foreign, 1) << c.what;
        if (c.want.empty()) {
            EXPECT_EQ(protocol(0), "") << c.what;
            EXPECT_TRUE(mek_rows().empty()) << c.what;
        } else {
            EXPECT_EQ(errors(), std::vector<std::string>{c.want}) << c.what;
            // Only the start of the head is compared: "#", the number padded to six places and a
            // blank make eight characters.
            EXPECT_EQ(protocol(0).substr(0, 8), "#     1 ") << c.what;
            EXPECT_EQ(mek_rows().size(), 1u) << c.what;
        }
    }
}

}  // namespace
}  // namespace tarvel::intake
