// The fields only outpatient dispensary records may carry: refusal, examination done before or elsewhere,
// phone, mobile team and the organisation of minors, each on its kind of record and month.
#include <gtest/gtest.h>

#include <map>

#include "intake/controls/dispensary.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::IntakeEnv;

struct DispFields : IntakeEnv {
    // The current record: an examination of an adult dispensarisation (type 1, stage 1) by the therapist's
    // assistant 2402, with the fields changed.
    void record(std::map<std::string, std::string> over) {
        std::map<std::string, std::string> f = {
            {"USL_OK", "3"},  {"DISP_TYP", "1"},  {"DISP_LEVEL", "1"}, {"DETAIL", "1"},   {"COD_SPEC", "2402"},
            {"P_OTK", "0"},   {"DISP_OUT", "0"},  {"TEL", ""},         {"VBR", "0"},      {"DISP_ORG", "0"},
            {"DATE_POST", "02.05.2024"}, {"DATE_END", "03.05.2024"}, {"VISIT_DATE", "03.05.2024"},
        };
        for (auto& [k, v] : over) f[k] = v;
        std::string head, line;
        for (auto& [k, v] : f) {
            head += (head.empty() ? "" : ";") + k;
            line += (line.empty() ? "" : ";") + v;
        }
        dbf::Area* a = table("SRC",
                             {{"USL_OK", 'N', 1, 0}, {"DISP_TYP", 'N', 2, 0}, {"DISP_LEVEL", 'N', 1, 0},
                              {"DETAIL", 'N', 1, 0}, {"COD_SPEC", 'N', 4, 0}, {"P_OTK", 'N', 1, 0},
                              {"DISP_OUT", 'N', 1, 0}, {"TEL", 'C', 20, 0}, {"VBR", 'N', 1, 0},
                              {"DISP_ORG", 'N', 4, 0}, {"DATE_POST", 'D', 8, 0}, {"DATE_END", 'D', 8, 0},
                              {"VISIT_DATE", 'D', 8, 0}},
                             "", {head, line});
        ws().select("SRC");
        a->top();
    }
};

TEST_F(DispFields, EachOnItsKindOfRecord) {
    table("DOC", {{"NPP", 'N', 4, 0}, {"NAME", 'C', 40, 0}, {"PARAM_EX", 'C', 100, 0}}, "STR(NPP,4)",
          {"NPP;NAME;PARAM_EX", "2401;Терапевт;{TERAP=1}", "2402;ЭКГ;", "2364;Исследование;"});
    using Control = void (*)(Reception&, RecordState&);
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
        r.record = RecordState{};
        r.record.rule_month = c.month;
        c.control(r, r.record);
        std::vector<std::string> got;
        for (const auto& e : r.record.AERR) got.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

}  // namespace
}  // namespace tarvel::intake
