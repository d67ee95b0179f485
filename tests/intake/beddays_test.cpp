// The day counts of dialysis cases and services and of IVF day stays, and the service records of a dialysis
// case at a polyclinic: the {code, comment} entries in order.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "intake/controls/beddays.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using testing::IntakeEnv;
using Fields = std::map<std::string, std::string>;

// Checks the entries PCHBED_DAY reports for a small working table of one case record and, in some
// cases, its service records. copy() writes the records to SRC with three orders and stops on the
// first one; run() then sets the record state that the tags and months imply, calls PDEFUSLDIAL
// where it applies, then PCHBED_DAY, and returns the entries as text. The records of a case are
// linked by GUID2, and a record whose GUID1 equals its GUID2 is the case itself.
class BedDays : public IntakeEnv {
protected:
    void SetUp() override {
        IntakeEnv::SetUp();
        table("DOC", {{"NPP", 'N', 4, 0}, {"NAME", 'C', 100, 0}, {"TYPED", 'N', 1, 0}, {"PARAM_EX", 'C', 200, 0}},
              "STR(NPP,4)", {"NPP;NAME;TYPED;PARAM_EX", "2090;Гемодиализ;0;{DIAL=1}", "2091;Услуга;0;{DIAL=1}{DETAIL=3}"});
        // The row is for NUMBER ending in 9 with COD_SPEC 2090. The waived case uses that NUMBER
        // and expects nothing for 7 days, while the same record under the base NUMBER gives 624.
        table("DIALEXC",
              {{"YM", 'C', 6, 0}, {"COD_LPU", 'N', 4, 0}, {"NUMBER", 'C', 20, 0}, {"COD_SPEC", 'N', 4, 0},
               {"BED_DAYS", 'C', 50, 0}},
              "YM+STR(COD_LPU,4)+STR(COD_SPEC,4)+UPPER(NUMBER)",
              {"YM;COD_LPU;NUMBER;COD_SPEC;BED_DAYS", "202405;1;7400000000000009;2090;7_8"});
    }
    // The records (the first is the current one) of the working copy with its orders.
    void copy(const std::vector<Fields>& records) {
        auto fields = testing::template_fields("NATIV14");
        for (dbf::FieldInfo f : std::vector<dbf::FieldInfo>{{"DETAIL", 'N', 1, 0}, {"BED_STAT", 'N', 4, 0},
                                                             {"ID_SLUCH", 'N', 2, 0}})
            fields.push_back(f);
        Fields base = {{"NUMBER", "7400000000000001"}, {"COD_SPEC", "2090"}, {"PLACE", "1"}, {"PURPOSE", "Л "},
                       {"USL_OK", "3"}, {"DATE_BEG", "01.05.2024"}, {"DATE_END", "10.05.2024"},
                       {"DATE_POST", "01.05.2024"}, {"DATE_VIPIS", "10.05.2024"}, {"IDDOCT", "7"},
                       {"GUID1", "c"}, {"GUID2", "c"}, {"BED_DAY", "0"}, {"DETAIL", "0"}, {"BED_STAT", "0"}};
        std::vector<std::string> lines;
        for (const auto& over : records) {
            Fields f = base;
            for (auto& [k, v] : over) f[k] = v;
            std::string head, line;
            for (auto& [k, v] : f) {
                head += (head.empty() ? "" : ";") + k;
                line += (line.empty() ? "" : ";") + v;
            }
            // The header comes from the first record alone, so all records of a case must name the
            // same fields. A field outside the base, such as MODEL_ID, would have to be given in
            // every record.
            if (lines.empty()) lines.push_back(head);
            lines.push_back(line);
        }
        dbf::Area* a = table("SRC", fields, "GUID1", lines);
        ASSERT_TRUE(a->order_create((dir / "SRC2.NTX").string(), "GUID1"));
        // Within one GUID2 the case record sorts before its services, which follow by GUID1:
        // padding aside, the keys for c, s1 and s2 are c1c, c2s1 and c2s2.
        ASSERT_TRUE(a->order_create((dir / "SRC3.NTX").string(), "GUID2+If(GUID1=GUID2, \"1\", \"2\")+GUID1"));
        // Clearing first and adding the files one by one fixes their numbers as 1, 2 and 3.
        a->order_clear();
        ASSERT_TRUE(a->order_add((dir / "SRC1.NTX").string()) && a->order_add((dir / "SRC2.NTX").string()) &&
                    a->order_add((dir / "SRC3.NTX").string()));
        // Order 0 is the order of the records in the file, so top() lands on the first record
        // given, whatever its GUID1.
        a->set_order(0);
        a->top();
    }
    struct Case {
        const char* what;
        std::vector<Fields> records;
        std::string tags = "{DIAL=1}";
        std::string rule_month = "202405";
        std::vector<std::string> found;
        int nvid = 1;
    };
    std::vector<std::string> run(const Case& c) {
        period("202405", c.nvid);
        r.AFLDPACIENT = {"NUMBER"};
        copy(c.records);
        r.record = RecordState{};
        // Any DIAL value counts, so {DIAL=2} sets the flag too, while {EKO=1} and empty tags leave
        // it off.
        r.record.LDIAL = has_dial(c.tags);
        r.record.CPARAM_EX = c.tags;
        // Set apart from the period, which stays 202405: the same 9 days in May 2024 pass under
        // rule month 202501 and give 1083 under 202502.
        r.record.rule_month = c.rule_month;
        // The fallback repeats DATE_END of the base record in copy(); the two have to change
        // together.
        r.record.DDATE_END = Date::from_text(c.records[0].count("DATE_END") ? c.records[0].at("DATE_END") : "10.05.2024");
        // Tests whether the first record names PLACE or DETAIL, not what it gives them. A record
        // that names either one goes straight to the day check, even if the value equals the base.
        if (r.record.LDIAL && c.records[0].count("PLACE") == 0 && c.records[0].count("DETAIL") == 0)
            controls::PDEFUSLDIAL(r, r.record);
        controls::PCHBED_DAY(r, r.record);
        std::vector<std::string> out;
        for (const auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        return out;
    }
    static bool has_dial(const std::string& tags) { return tags.find("{DIAL=") != std::string::npos; }
};

// A service record of the case "c" with its days and doctor.
Fields service(const char* guid, const char* days, const char* doctor = "7") {
    // Sharing GUID2 "c" ties the record to the case, and its own GUID1 marks it as a service.
    // Doctor 7 is the case's own IDDOCT, so passing 8 for each service brings 1376.
    return {{"GUID1", guid}, {"GUID2", "c"}, {"COD_SPEC", "2091"}, {"DETAIL", "3"}, {"BED_DAY", days}, {"IDDOCT", doctor}};
}

// The found list follows tags and rule_month in Case, so a case that expects entries spells out
// both. Services of 2 and 3 days match the case's 5, while 2 and 2 make 4 and give 881. In the
// two-month case only the case record moves to 02.06.2024; the service keeps 10.05.2024, hence 877
// before 622.
TEST_F(BedDays, Counts) {
    const Case cases[] = {
        {"a case with its services", {{{"BED_DAY", "5"}}, service("s1", "2"), service("s2", "3")}},
        {"services that do not add up, without the case's doctor",
         {{{"BED_DAY", "5"}}, service("s1", "2", "8"), service("s2", "2", "8")},
         "{DIAL=1}", "202405",
         {"881 (на записи по случаю Bed_Day=5, сумма значений полей Bed_Day на записях по услугам диализа - 4)",
          "1376 "}},
        {"no service records", {{{"BED_DAY", "5"}}}, "{DIAL=1}", "202405", {"880 "}},
        {"one service for all the days", {{{"BED_DAY", "5"}}, service("s1", "5")},
         "{DIAL=1}", "202405", {}},
        {"no days", {{{"BED_DAY", "0"}}, service("s1", "0")}, "{DIAL=1}", "202405", {"29 "}},
        {"case over two months", {{{"BED_DAY", "5"}, {"DATE_END", "02.06.2024"}, {"DATE_VIPIS", "02.06.2024"}}, service("s1", "5")},
         "{DIAL=1}", "202405",
         {"877 (поле DATE_VIPIS, на записи по услуге диализа #     2 s1 - '10.05.2024', на записи по случаю - "
          "'02.06.2024')",
          "622 "}},
        {"14 days in a month of 31", {{{"DETAIL", "3"}, {"BED_DAY", "14"}, {"DATE_BEG", "01.01.2024"}, {"DATE_END", "31.01.2024"}}},
         "{DIAL=1}", "202405", {}},
        {"14 days in February", {{{"DETAIL", "3"}, {"BED_DAY", "14"}, {"DATE_BEG", "01.02.2024"}, {"DATE_END", "29.02.2024"}}},
         "{DIAL=1}", "202405", {"604 (Bed_Day=  14)"}},
        {"9 of 10 days before 202502", {{{"DETAIL", "3"}, {"BED_DAY", "9"}}}, "{DIAL=1}", "202501", {}},
        {"9 of 10 days from 202502", {{{"DETAIL", "3"}, {"BED_DAY", "9"}}}, "{DIAL=1}", "202502",
         {"1083   6 (Bed_Day=   9)"}},
        {"round-the-clock over the half", {{{"DETAIL", "3"}, {"USL_OK", "1"}, {"PURPOSE", "К "}, {"PLACE", "5"}, {"BED_DAY", "7"}}},
         "{DIAL=1}", "202405", {"624   6 (Bed_Day=   7)"}, 2},
        {"round-the-clock over the half, waived", {{{"DETAIL", "3"}, {"USL_OK", "1"}, {"PURPOSE", "К "}, {"PLACE", "5"},
                                                     {"BED_DAY", "7"}, {"NUMBER", "7400000000000009"}}},
         "{DIAL=1}", "202405", {}, 2},
        {"peritoneal service short of its period", {{{"DETAIL", "3"}, {"BED_DAY", "9"}}}, "{DIAL=2}", "202405",
         {"603 (Bed_Day=   9)"}},
        {"IVF day stay of one day", {{{"PLACE", "6"}, {"BED_STAT", "1"}, {"BED_DAY", "2"}}}, "{EKO=1}", "202405",
         {"648 (Bed_Stat =1, Bed_Day=2)"}},
        {"days on another record", {{{"PLACE", "5"}, {"BED_DAY", "7"}}}, "", "202405", {"809 : Bed_Day=   7"}, 2},
        {"old payment model", {{{"PLACE", "5"}, {"BED_DAY", "7"}, {"MODEL_ID", "9"}}}, "", "202405", {}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c), c.found) << c.what;
}

// The service differs from its case in NUMBER and starts on 30.04.2024, before the case's
// 01.05.2024. DATE_POST is changed on the case alone, so it gives both 1169 against the case's own
// DATE_BEG and 877 against the service. The days agree, 5 and 5, so no entry on the sum appears.
TEST_F(BedDays, ServicesOfACase) {
    Fields other = service("s1", "5");
    other["NUMBER"] = "7400000000000002";
    other["DATE_BEG"] = "30.04.2024";
    const Case c{"", {{{"BED_DAY", "5"}, {"DATE_POST", "02.05.2024"}}, other}};
    EXPECT_EQ(run(c), (std::vector<std::string>{
                          "1169 (DATE_POST=02.05.2024, DATE_BEG=01.05.2024)",
                          "884 Дата нач./леч. на записи по услуге диализа  (#      2 s1) 30.04.2024",
                          "877 (поле NUMBER, на записи по услуге диализа #     2 s1 - '7400000000000002', на записи по "
                          "случаю - '7400000000000001')",
                          "877 (поле DATE_POST, на записи по услуге диализа #     2 s1 - '01.05.2024', на записи по "
                          "случаю - '02.05.2024')"}));
    // One service leaves one entry, counted from 1, whose second element is the service's record
    // number: 2, as the case is record 1. The length is asserted first so that at(1) is not
    // reached on an empty list.
    ASSERT_EQ(r.record.AUSLDIAL.len(), 1u);
    EXPECT_EQ(r.record.AUSLDIAL.at(1).at(2).num().to_int(), 2);
}

}  // namespace
}  // namespace tarvel::intake
