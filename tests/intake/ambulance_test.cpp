// The ambulance call checks on one record: the {code, comment} entries in order for a call that differs from
// a good one in the fields given, and for a record of another file that carries call fields.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "intake/controls/ambulance.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using testing::IntakeEnv;
using Fields = std::map<std::string, std::string>;

// Writes a one-record SRC table for each case, runs PCHECKSP on it and compares the whole list of
// reported entries, so a missing, extra or reordered entry fails. SetUp fills the reference
// tables, and run() lays a case's changes over a base record that by itself yields no entries. The
// environment r outlives a single run, so run() sets the period, the flags and the record state
// again each time.
class Ambulance : public IntakeEnv {
protected:
    void SetUp() override {
        IntakeEnv::SetUp();
        // The four tables hold the same IDs, 1, 2, 5 and 8, so SP_REAS 9 is not found and gives
        // 350.
        for (const char* b : {"SP_REAS", "SP_VID", "SP_FROM", "SP_TRAG"})
            table(b, {{"ID", 'N', 2, 0}, {"NAME", 'C', 20, 0}}, "STR(ID,2)", {"ID;NAME", "1;a", "2;b", "5;c", "8;d"});
    }
    // Cases are positional lists, so the order of the members matters: a case that sets evacuation
    // must spell out nvid and per_capita before it. nvid is 4 for the calls and 1 for the cases of
    // another file.
    struct Case {
        const char* what;
        Fields over;
        std::vector<std::string> found;
        int nvid = 4;
        bool per_capita = true, evacuation = false;
    };
    std::vector<std::string> run(const Case& c) {
        Fields f = {{"DATE_BEG", "02.05.2024"}, {"DATE_END", "02.05.2024"}, {"TIME_BEG", "10:00"},
                    {"TIME_END", "11:30"}, {"RSLT", "2"}, {"SP_DATE", "02.05.2024"}, {"SP_TIME", "11:20"},
                    {"SP_REAS", "2"}, {"SP_VID", "1"}, {"SP_BRIG", "5"}, {"SP_FROM", "2"}, {"SP_KM", "5"},
                    {"SP_DT1", "2024-05-02T10:01"}, {"SP_DT2", "2024-05-02T10:03"}, {"SP_DT3", "2024-05-02T10:20"},
                    {"SP_DT4", "2024-05-02T11:10"}};
        // Replaces a base value or adds a field the base lacks, such as SP_TRAG; an empty value
        // keeps the column but leaves it blank.
        for (auto& [k, v] : c.over) f[k] = v;
        std::string head, line;
        // One pass over the sorted map fills both lines, so each value stands under its own name.
        // DATE_BEG sorts first and has a value in each case, which keeps the separators in step.
        for (auto& [k, v] : f) {
            head += (head.empty() ? "" : ";") + k;
            line += (line.empty() ? "" : ";") + v;
        }
        table("SRC", testing::template_fields("NATIV14"), "", {head, line});
        ws().area("SRC")->top();
        period("202405", c.nvid);
        r.LPF_SP = c.per_capita;
        // Drops the entries of the previous case. It must come before LEVAC is set, or the flag
        // would be lost.
        r.record = RecordState{};
        r.record.LEVAC = c.evacuation;
        controls::PCHECKSP(r, r.record);
        std::vector<std::string> out;
        // A code without a comment keeps the space after it, hence expected texts such as "348 ".
        for (const auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        return out;
    }
};

// For result 11, SP_TIME 11:40 lies ten minutes past TIME_END 11:30 and gives 340; for result 3,
// SP_DT4 11:25 lies five minutes after SP_TIME 11:20 and gives 950.
TEST_F(Ambulance, Call) {
    const Case cases[] = {
        {"a good call", {}, {}},
        {"crew 6", {{"SP_BRIG", "6"}}, {"352 (SP_BRIG= 6)"}},
        {"crew 24", {{"SP_BRIG", "24"}}, {"352 (SP_BRIG=24)"}},
        {"crew 32 out of range", {{"SP_BRIG", "32"}}, {"352 (SP_BRIG=32)"}},
        {"no crew", {{"SP_BRIG", ""}}, {"348 "}},
        {"no start, end of a bad form", {{"TIME_BEG", ""}, {"TIME_END", "24:00"}}, {"329 ", "332 (Time_End=24:00)"}},
        {"start after the end", {{"DATE_END", "01.05.2024"}, {"SP_DATE", ""}, {"SP_TIME", ""}, {"RSLT", "1"}, {"SP_DT4", ""}},
         {"333 ", "953 (Sp_DT3=2024-05-02T10:20)"}},
        {"neither per capita nor evacuation", {}, {"865 "}, 4, false},
        {"time of transfer without its date", {{"SP_DATE", ""}}, {"336 (Sp_Date=  .  .    , Sp_Time=11:20)"}},
        {"result 11 handed over after the end", {{"RSLT", "11"}, {"SP_TIME", "11:40"}, {"SP_DT4", ""}},
         {"340 (Rslt= 11) (Sp_Date=02.05.2024, Sp_Time=11:40)"}},
        {"result 1 with a transfer date", {{"RSLT", "1"}, {"SP_DT4", ""}}, {"338 (Rslt=  1)"}},
        {"result 3 handed over before the crew ended", {{"RSLT", "3"}, {"SP_DT4", "2024-05-02T11:25"}},
         {"950 (Sp_DT4=2024-05-02T11:25)(Sp_Date=02.05.2024, Sp_Time=11:20)"}},
        {"30th of February", {{"SP_DT1", "2024-02-30T10:01"}}, {"942 (SP_DT1=2024-02-30T10:01)"}},
        {"timestamps out of order", {{"SP_DT2", "2024-05-02T10:00"}},
         {"947 (Sp_DT1=2024-05-02T10:01, Sp_DT2=2024-05-02T10:00)"}},
        {"trauma without an accident", {{"SP_TRAG", "1"}}, {"930 (SP_TRAG= 1, SP_REAS= 2)"}},
        {"accident without its trauma", {{"SP_REAS", "1"}}, {"935 "}},
        {"unknown reason", {{"SP_REAS", "9"}}, {"350 (SP_REAS= 9)"}},
        {"evacuation from a flat", {}, {"862 (SP_FROM= 2)"}, 4, true, true},
        {"another file", {{"SP_DATE", ""}, {"SP_TIME", ""}, {"SP_REAS", "0"}, {"SP_VID", "0"}, {"SP_BRIG", ""},
                          {"SP_FROM", "0"}, {"SP_DT1", ""}, {"SP_DT2", ""}, {"SP_DT3", ""}, {"SP_DT4", ""},
                          {"TIME_END", ""}},
         {"358 (Time_Beg=10:00)", "366 (Sp_Km=  5.0)"}, 1},
        {"another file, no distance, a transfer date",
         {{"TIME_BEG", ""}, {"SP_TIME", ""}, {"SP_REAS", "0"}, {"SP_VID", "0"}, {"SP_BRIG", ""}, {"SP_FROM", "0"},
          {"SP_DT1", ""}, {"SP_DT2", ""}, {"SP_DT3", ""}, {"SP_DT4", ""}, {"TIME_END", ""}, {"SP_KM", "0"}},
         {"364 (Sp_Date=02.05.2024)"}, 1},
        {"another file, a distance below one and below zero",
         {{"TIME_BEG", ""}, {"SP_DATE", ""}, {"SP_TIME", ""}, {"SP_REAS", "0"}, {"SP_VID", "-1"}, {"SP_BRIG", ""},
          {"SP_FROM", "0"}, {"SP_DT1", ""}, {"SP_DT2", ""}, {"SP_DT3", ""}, {"SP_DT4", ""}, {"TIME_END", ""},
          {"SP_KM", "0.1"}},
         {"361 (Sp_Vid=-1)", "366 (Sp_Km=  0.1)"}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c), c.found) << c.what;
}

}  // namespace
}  // namespace tarvel::intake
