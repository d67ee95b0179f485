// The fields only outpatient dispensary records may carry: refusal, examination done before or elsewhere,
// phone, mobile team and the organisation of minors, each on its kind of record and month.
#include <gtest/gtest.h>

#include <map>

#include "intake/controls/dispensary.hpp"
#include "intake/controls/naz.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::IntakeEnv;

// Runs the controls of single dispensary fields on a one-row SRC table and compares the errors
// left in AERR, as "code comment" texts, with the expected list. record() writes a fixed default
// row with the case's fields changed and makes it current; the test then resets r.record, sets the
// month and whatever else the control needs, and calls the control directly. The reset has to come
// before those settings, because it replaces the whole record state. Session values on r outside
// the record state, such as NVID, keep their last setting until a test sets them again.
struct DispFields : IntakeEnv {
    // The current record: an examination of an adult dispensarisation (type 1, stage 1) by the therapist's
    // assistant 2402, with the fields changed.
    void record(std::map<std::string, std::string> over) {
        // The default row does not pass every control: with PR_D_N 0 on an examination the
        // observation control gives 1782, so a case of that control expecting no error has to
        // change something. Changing a default can alter the result of the cases that leave that
        // field alone.
        std::map<std::string, std::string> f = {
            {"USL_OK", "3"},  {"DISP_TYP", "1"},  {"DISP_LEVEL", "1"}, {"DETAIL", "1"},   {"COD_SPEC", "2402"},
            {"P_OTK", "0"},   {"DISP_OUT", "0"},  {"TEL", ""},         {"VBR", "0"},      {"DISP_ORG", "0"},
            {"DATE_POST", "02.05.2024"}, {"DATE_END", "03.05.2024"}, {"VISIT_DATE", "03.05.2024"},
            {"DATE", "10.06.1984"}, {"AGE_DISP", "0"}, {"PR_D_N", "0"}, {"OBR_VIS", "0"}, {"PLACE", "1"},
            {"PURPOSE", "П "}, {"COD_MKB", "Z00.0"}, {"P_CEL", "2.1"}, {"RES_DOSM", "0"}, {"NAZ", ""},
            {"GZ", "1"}, {"RSLT", "17"}, {"DS_ONK", "0"}, {"DISP_SPEC", "9001"}, {"COD_LPU", "1"},
        };
        // A known name replaces its default and an unknown one becomes one more column in the
        // header, so a new field must also be declared in the field list below.
        for (auto& [k, v] : over) f[k] = v;
        std::string head, line;
        // Names and values come from one walk of the map, so they pair by position although the
        // map sorts by name and the field list does not. AGE_DISP sorts first and must not be
        // blank: the separator is added only once the line has text, so an empty first value would
        // lose its semicolon and move the later values one column. A value must not contain a
        // semicolon either.
        for (auto& [k, v] : f) {
            head += (head.empty() ? "" : ";") + k;
            line += (line.empty() ? "" : ";") + v;
        }
        // The widths show up in the expected texts: DISP_ORG takes four characters, giving
        // "Disp_Org=   5", and AGE_DISP five with two decimals, giving " 3.00".
        dbf::Area* a = table("SRC",
                             {{"USL_OK", 'N', 1, 0}, {"DISP_TYP", 'N', 2, 0}, {"DISP_LEVEL", 'N', 1, 0},
                              {"DETAIL", 'N', 1, 0}, {"COD_SPEC", 'N', 4, 0}, {"P_OTK", 'N', 1, 0},
                              {"DISP_OUT", 'N', 1, 0}, {"TEL", 'C', 20, 0}, {"VBR", 'N', 1, 0},
                              {"DISP_ORG", 'N', 4, 0}, {"DATE_POST", 'D', 8, 0}, {"DATE_END", 'D', 8, 0},
                              {"VISIT_DATE", 'D', 8, 0}, {"DATE", 'D', 8, 0}, {"AGE_DISP", 'N', 5, 2},
                              {"PR_D_N", 'N', 1, 0}, {"OBR_VIS", 'N', 1, 0}, {"PLACE", 'N', 2, 0},
                              {"PURPOSE", 'C', 2, 0}, {"COD_MKB", 'C', 6, 0}, {"P_CEL", 'C', 3, 0},
                              {"RES_DOSM", 'N', 1, 0}, {"NAZ", 'C', 254, 0}, {"GZ", 'C', 2, 0},
                              {"RSLT", 'N', 3, 0}, {"DS_ONK", 'N', 1, 0}, {"DISP_SPEC", 'N', 4, 0},
                              {"COD_LPU", 'N', 4, 0}},
                             "", {head, line});
        // The controls are given no table as an argument, so the row is handed over by making SRC
        // the selected area and standing on its first record.
        ws().select("SRC");
        a->top();
    }
};

// Neighbouring cases differ in one field or in the month to show where a rule turns: P_OTK 2 gives
// 2056 for 2402 in 202405, 1459 in 202402, and nothing for 2364. One control runs per case, so
// what another control would say about the same row does not appear.
TEST_F(DispFields, EachOnItsKindOfRecord) {
    // Of these specialities just 2401 has TERAP=1; an examination done elsewhere gives 1433 on it
    // and passes on 2402, which has no parameter. The book is made before the loop, and record()
    // selects SRC afterwards, so DOC is not left as the current area.
    table("DOC", {{"NPP", 'N', 4, 0}, {"NAME", 'C', 40, 0}, {"PARAM_EX", 'C', 100, 0}}, "STR(NPP,4)",
          {"NPP;NAME;PARAM_EX", "2401;Терапевт;{TERAP=1}", "2402;ЭКГ;", "2364;Исследование;"});
    using Control = void (*)(Reception&, RecordState&);
    // want is the complete list in the order the errors were added, so an extra error fails a case
    // just as a missing one does, and an empty list means the row must pass.
    struct Case {
        const char* what;
        Control control;
        std::map<std::string, std::string> fields;
        const char* month;  // the rule month
        std::vector<std::string> want;
    } cases[] = {
        {"refusal on an inpatient record", PCHP_OTK, {{"USL_OK", "1"}, {"P_OTK", "1"}}, "202405", {"967 (P_Otk=1)"}},
        {"refusal 3", PCHP_OTK, {{"P_OTK", "3"}}, "202405", {"1458 (P_Otk=3)"}},
        {"impossible study of another speciality", PCHP_OTK, {{"P_OTK", "2"}}, "202405", {"2056 (P_Otk=2)"}},
        {"the same before 202403", PCHP_OTK, {{"P_OTK", "2"}}, "202402", {"1459 (P_Otk=2)"}},
        {"impossible study of its speciality", PCHP_OTK, {{"P_OTK", "2"}, {"COD_SPEC", "2364"}}, "202405", {}},
        {"refused and done elsewhere, type 3", PCHP_OTK, {{"P_OTK", "1"}, {"DISP_OUT", "1"}, {"DISP_TYP", "3"}},
         "202405", {"1431 (P_Otk=1)"}},
        {"refused and done elsewhere, type 9", PCHP_OTK, {{"P_OTK", "1"}, {"DISP_OUT", "1"}, {"DISP_TYP", "9"}},
         "202405", {"1789 (P_Otk=1)"}},
        {"done elsewhere on a summary", PCHDISP_OUT, {{"DISP_OUT", "1"}, {"DETAIL", "0"}}, "202405",
         {"1788 (Disp_Out=1)"}},
        {"done elsewhere in a minors' case", PCHDISP_OUT, {{"DISP_OUT", "1"}, {"DISP_TYP", "4"}}, "202405",
         {"1788 (Disp_Out=1)"}},
        {"done elsewhere 2", PCHDISP_OUT, {{"DISP_OUT", "2"}}, "202405", {"1432 (Disp_Out=2)"}},
        {"the concluding examination done elsewhere", PCHDISP_OUT, {{"DISP_OUT", "1"}, {"COD_SPEC", "2401"}},
         "202405", {"1433 (Disp_Out=1)"}},
        {"done elsewhere at stage 2", PCHDISP_OUT, {{"DISP_OUT", "1"}, {"DISP_LEVEL", "2"}}, "202405",
         {"1433 (Disp_Out=1)"}},
        {"done elsewhere, allowed", PCHDISP_OUT, {{"DISP_OUT", "1"}}, "202405", {}},
        {"examined before the case began", PCHDISP_OUT, {{"DATE_END", "01.05.2024"}}, "202405",
         {"1435 (Disp_Out=0)"}},
        {"phone on an inpatient record", PCHTEL, {{"USL_OK", "1"}, {"TEL", "+79001234567"}}, "202405",
         {"1005 (Tel=+79001234567)"}},
        {"phone on a dispensary record", PCHTEL, {{"TEL", "+79001234567"}}, "202405", {}},
        {"mobile team outside dispensarisation", PCHVBR, {{"DISP_TYP", "0"}, {"VBR", "1"}}, "202405",
         {"1006 (Vbr=1)"}},
        {"mobile team 2", PCHVBR, {{"VBR", "2"}}, "202405", {"1007 (Vbr=2)"}},
        {"minors' summary without its organisation", PCHDISP_ORG, {{"DISP_TYP", "4"}, {"DETAIL", "0"}}, "202405",
         {"1218 (Disp_Org=   0)"}},
        {"minors' summary with organisation 5", PCHDISP_ORG, {{"DISP_TYP", "4"}, {"DETAIL", "0"}, {"DISP_ORG", "5"}},
         "202405", {"1217 (Disp_Org=   5)"}},
        {"minors' summary with organisation 4", PCHDISP_ORG, {{"DISP_TYP", "4"}, {"DETAIL", "0"}, {"DISP_ORG", "4"}},
         "202405", {}},
        {"organisation on an examination", PCHDISP_ORG, {{"DISP_ORG", "2"}}, "202405", {"1216 (Disp_Org=   2)"}},
    };
    for (const auto& c : cases) {
        record(c.fields);
        // Without a fresh state the errors of earlier cases would stay in AERR and be counted
        // again here.
        r.record = RecordState{};
        // The row keeps its May 2024 dates even when the month is 202402; the change from 2056 to
        // 1459 comes from the rule month alone.
        r.record.rule_month = c.month;
        c.control(r, r.record);
        std::vector<std::string> got;
        // Comments are held in CP866 while the expected literals are UTF-8, so they are converted
        // before comparing.
        for (const auto& e : r.record.AERR) got.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        // EXPECT_EQ lets the loop go on after a failure, and the case's description tells which
        // row of the table failed.
        EXPECT_EQ(got, c.want) << c.what;
    }
}

// The values allowed depend on the kind of visit: 3 passes on a dispensary examination but gives
// 962 on a treatment visit, while 4 gives 962 on the examination and 1910 on a treatment visit
// with OBR_VIS 1. The file kind counts too: the same row with DISP_TYP 0 and the flag 1 gives 958
// with NVID 1 and 962 with NVID 2.
TEST_F(DispFields, ObservationFlagOnTheRecordsThatMayCarryIt) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        int nvid;
        std::vector<std::string> want;
    } cases[] = {
        {"dispensary examination without the flag", {}, 1, {"1782 (Pr_D_N=0)"}},
        {"refusal without the flag", {{"P_OTK", "1"}}, 1, {}},
        {"study with the flag", {{"DETAIL", "2"}, {"PR_D_N", "1"}}, 1, {"1445 (Pr_D_N=1)"}},
        {"dispensary examination with 4", {{"PR_D_N", "4"}}, 1,
         {"962 с отчета за май 2018 года поле может принимать значения 0,1,2,3 (Pr_D_N=4)"}},
        {"dispensary examination with 3", {{"PR_D_N", "3"}}, 1, {}},
        {"treatment visit with 3", {{"DISP_TYP", "0"}, {"PURPOSE", "Л "}, {"PR_D_N", "3"}}, 1,
         {"962 с отчета за апрель 2018 года поле может принимать значения 0,1,2,4,6 (Pr_D_N=3)"}},
        {"обращение with 4", {{"DISP_TYP", "0"}, {"PURPOSE", "Л "}, {"PR_D_N", "4"}, {"OBR_VIS", "1"}}, 1,
         {"1910 (Pr_D_N=4)"}},
        {"prophylactic visit with the flag", {{"DISP_TYP", "0"}, {"PR_D_N", "1"}}, 1, {"958 (Pr_D_N=1)"}},
        {"inpatient file with the flag", {{"DISP_TYP", "0"}, {"PR_D_N", "1"}}, 2,
         {"962 поле может заполняться в файлах перс.учета по поликлинике (Pr_D_N=1)"}},
        {"observation visit without the flag", {{"DISP_TYP", "0"}, {"P_CEL", "1.3"}}, 1, {"1781 (Pr_D_N=0)"}},
    };
    for (const auto& c : cases) {
        record(c.fields);
        // NVID belongs to r and not to the record state, so the reset below does not touch it and
        // each case must set its own.
        r.NVID = c.nvid;
        r.record = RecordState{};
        r.record.rule_month = "202405";
        PCHPR_D_N(r, r.record);
        std::vector<std::string> got;
        for (const auto& e : r.record.AERR) got.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        EXPECT_EQ(got, c.want) << c.what;
    }
    r.NVID = 1;
}

// PCHNAZ is tested in both directions: appointments standing where they may not (1896, 1209) and
// appointments missing where they are needed (1897, 1708). On a plain examination they give 1209
// in 202206, while in 202405 their items are checked instead. There one item gives two 1210
// errors, for number 2 in first place and for the doctor's speciality 27, so the first fault does
// not end the check.
TEST_F(DispFields, AppointmentsWhereTheyMayStandAndWhereTheyAreMissing) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        const char* month;  // the rule month
        std::vector<std::string> want;
    } cases[] = {
        {"on a summary of health group 1", {{"NAZ", "N=1~R=1"}, {"COD_SPEC", "9001"}, {"DETAIL", "0"}}, "202405",
         {"1896 (Naz='N=1~R=1') (гр.зд. 1)"}},
        {"on a refused examination", {{"NAZ", "N=1~R=1"}, {"P_OTK", "1"}}, "202405", {"1896 (Naz='N=1~R=1')"}},
        {"before 202207 by health group", {{"NAZ", "N=1~R=1"}}, "202206", {"1209 (Naz='N=1~R=1')"}},
        {"before 202207 to the second stage",
         {{"NAZ", "N=1~R=1"}, {"COD_SPEC", "9001"}, {"DETAIL", "0"}, {"GZ", "3"}, {"RSLT", "57"}}, "202206",
         {"1209 (Naz='N=1~R=1') (направлен на II этап)"}},
        {"on an examination, its items checked", {{"NAZ", "N=2~R=1~IDDOKT=27"}}, "202405",
         {"1210 в поле NAZ_N в файле формата XML неверно указан номер по порядку '2'; назначение № 1 "
          "'N=2~R=1~IDDOKT=27' (Naz='N=2~R=1~IDDOKT=27')",
          "1210 код специальности врача '27', указанный в поле NAZ_IDDOKT в файле формата XML, не найден или является "
          "недействующим на дату оказания МП в справочнике V021; назначение № 1 'N=2~R=1~IDDOKT=27' "
          "(Naz='N=2~R=1~IDDOKT=27')"}},
        {"missing on a suspected tumour", {{"DS_ONK", "1"}}, "202405", {"1897 (DS_ONK=1)"}},
        {"missing on a summary of group 3 before 202207",
         {{"COD_SPEC", "9001"}, {"DETAIL", "0"}, {"GZ", "3а"}}, "202206", {"1708  ( (V009))"}},
        {"missing on an examination of group 1", {}, "202405", {}},
    };
    for (const auto& c : cases) {
        record(c.fields);
        r.record = RecordState{};
        r.record.rule_month = c.month;
        // The end date is set by hand because the control is called directly; it stays in May 2024
        // for the 202206 cases as well.
        r.record.DDATE_END = Date::ymd(2024, 5, 15);
        // The session's period moves together with the rule month, so that the two do not disagree
        // within a case.
        period(std::string(c.month), 1);
        PCHNAZ(r, r.record);
        std::vector<std::string> got;
        for (const auto& e : r.record.AERR) got.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        EXPECT_EQ(got, c.want) << c.what;
    }
    period("202405", 1);
}

// Adults are judged by the age reached in the calendar year: born 30.12.2002 counts as 2024 - 2002
// = 22, though still 21 in May. That age lies within 18-99 and still gives 1425, so the ranges are
// not the only test. Born 20.12.2006 makes 18 in the year but 17 at admission on 02.05.2024, which
// gives 1426.
TEST_F(DispFields, AgeAgainstTheProgramme) {
    // The one row serves the minors' cases: type 4, speciality 9004, age 3, from 2020 with no end
    // date. A child born 10.01.2020 is told as 4.00 against the period 3.00 and gets 479; one born
    // a year later passes.
    table("DISPSPC",
          {{"TYP", 'N', 2, 0}, {"SPECIAL_ID", 'N', 4, 0}, {"AGE_BEGIN", 'N', 3, 0}, {"AGE_END", 'N', 3, 0},
           {"AGE_1", 'N', 6, 2}, {"AGE_2", 'N', 6, 2}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          "STR(TYP,2)+STR(SPECIAL_ID,4)+DTOS(DATE_BEG)",
          {"TYP;SPECIAL_ID;AGE_BEGIN;AGE_END;AGE_1;AGE_2;DATE_BEG;DATE_END", "4;9004;3;3;3;3.11;01.01.2020;"});
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        std::vector<std::pair<long, long>> ranges;
        std::vector<std::string> want;
    } cases[] = {
        {"adult at 22 in the year", {{"DATE", "30.12.2002"}}, {{18, 99}}, {"1425 (возраст 22 года)"}},
        {"adult at 24", {{"DATE", "30.12.2000"}}, {{18, 99}}, {}},
        {"adult at 40", {{"DATE", "30.12.1984"}}, {{18, 99}}, {}},
        {"adult outside the ranges", {{"DATE", "30.12.1984"}}, {{18, 39}, {41, 99}}, {"413 (возраст 40 лет)"}},
        {"preventive examination outside", {{"DISP_TYP", "3"}, {"DATE", "01.01.1999"}}, {{30, 99}},
         {"571 (возраст 25 лет)"}},
        {"18 in the year, 17 at admission", {{"DISP_TYP", "3"}, {"DATE", "20.12.2006"}}, {{18, 99}}, {"1426 "}},
        {"minors' examination of age 3 at 4 years",
         {{"DISP_TYP", "4"}, {"COD_SPEC", "9004"}, {"DATE", "10.01.2020"}, {"AGE_DISP", "3"}}, {{3, 3}},
         {"479 : ребенку в возрасте  4.00 был проведен проф.мед.осмотр, предусмотренный в возрастном периоде  3.00"}},
        {"minors' examination of age 3 at 3 years",
         {{"DISP_TYP", "4"}, {"COD_SPEC", "9004"}, {"DATE", "10.01.2021"}, {"AGE_DISP", "3"}}, {{3, 3}}, {}},
    };
    for (const auto& c : cases) {
        record(c.fields);
        r.record = RecordState{};
        r.record.rule_month = "202405";
        r.record.DDATE_END = r.record.DDATE_END0 = Date::ymd(2024, 5, 15);
        // The ranges go in as an array of two-element arrays, low and high. With {18, 39} and {41,
        // 99} only 40 falls between them, which gives 413.
        Array ranges;
        for (auto [lo, hi] : c.ranges) ranges.push_back(Value::array({Value(lo), Value(hi)}));
        r.record.AAGEDISP = Value::array(std::move(ranges));
        PCHAGEDISP(r, r.record);
        std::vector<std::string> got;
        // An error without a comment still gets the space after its code, hence the expected "1426
        // ".
        for (const auto& e : r.record.AERR) got.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

}  // namespace
}  // namespace tarvel::intake
