// The coupon of a high-tech referral on one record: the {code, comment} entries in order for a high-tech bed
// of an inpatient file and for any other record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/controls/hightech.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using testing::IntakeEnv;

// Each test here passes one control to run(), which loads a one-row SRC table, calls the control
// and gives back its entries as text. The tests compare the whole list, so an extra entry, a
// missing one or a changed order all fail.
class Coupon : public IntakeEnv {
protected:
    struct Case {
        const char* what;
        bool high_tech;   // a high-tech bed of an inpatient file, else an outpatient record
        std::string row;  // TAL_D;TAL_P;TAL_NUM;FOR_POM;DATE;DATE_BEG;DATE_END
        // Month written to the record state. It is separate from the period, which run() keeps at
        // 202405, so a row can move the rule month alone.
        const char* rule_month;
        std::vector<std::string> found;
    };
    std::vector<std::string> run(const Case& c, void (*control)(Reception&, RecordState&)) {
        // The header names seven columns, so each row needs exactly six semicolons. A value left
        // out between them stays empty in the record.
        table("SRC", testing::template_fields("NATIV14"), "", {"TAL_D;TAL_P;TAL_NUM;FOR_POM;DATE;DATE_BEG;DATE_END", c.row});
        ws().area("SRC")->top();
        period("202405", c.high_tech ? 2 : 1);
        // A fresh state for each case, otherwise entries of the previous row would still be in
        // AERR.
        r.record = RecordState{};
        r.record.LHMP = c.high_tech;
        r.record.rule_month = c.rule_month;
        control(r, r.record);
        std::vector<std::string> out;
        for (const auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + e.comment);
        return out;
    }
};

// FOR_POM decides whether a coupon dated after the start is reported: 03.05.2024 against
// 02.05.2024 gives 1588 with 3 and nothing with 1. The date 11.05.2024 lies after the start, after
// the end and before the birth on 12.05.2024, and gives three entries in a fixed order. An empty
// date is printed as blanks between the dots.
TEST_F(Coupon, Date) {
    const Case cases[] = {
        {"in order", true, "01.04.2024;;;3;01.01.1990;02.05.2024;10.05.2024", "202405", {}},
        {"empty", true, ";;;3;01.01.1990;02.05.2024;10.05.2024", "202405",
         {"1017 (Tal_D=  .  .    , Date_Beg=02.05.2024)"}},
        {"after the start of planned care", true, "03.05.2024;;;3;01.01.1990;02.05.2024;10.05.2024", "202405",
         {"1588 (Tal_D=03.05.2024, Date_Beg=02.05.2024)"}},
        {"after the start of emergency care", true, "03.05.2024;;;1;01.01.1990;02.05.2024;10.05.2024", "202405", {}},
        {"after the end, before the birth", true, "11.05.2024;;;3;12.05.2024;02.05.2024;10.05.2024", "202405",
         {"1588 (Tal_D=11.05.2024, Date_Beg=02.05.2024)", "1600 (Tal_D=11.05.2024, Date_Beg=02.05.2024)",
          "1570 (Tal_D=11.05.2024, Date_Beg=02.05.2024)"}},
        {"on another record", false, "01.04.2024;;;3;01.01.1990;02.05.2024;10.05.2024", "202405",
         {"1018 (Tal_D=01.04.2024)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c, controls::PCHTAL_D), c.found) << c.what;
}

// The planned date may not precede the coupon date: 31.03.2024 against 01.04.2024 gives 1022. On a
// record that is not high-tech, a filled planned date is itself reported as 1021.
TEST_F(Coupon, PlannedDate) {
    const Case cases[] = {
        {"in order", true, "01.04.2024;02.05.2024;;3;;;", "202405", {}},
        {"empty", true, "01.04.2024;;;3;;;", "202405", {"1020 (Tal_P=  .  .    , Tal_D=01.04.2024)"}},
        {"before the coupon", true, "01.04.2024;31.03.2024;;3;;;", "202405", {"1022 (Tal_P=31.03.2024, Tal_D=01.04.2024)"}},
        {"on another record", false, ";02.05.2024;;3;;;", "202405", {"1021 (Tal_P=02.05.2024, Tal_D=  .  .    )"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c, controls::PCHTAL_P), c.found) << c.what;
}

// The text of 1571 depends on how far the number fits. With its dots in place but a letter inside,
// it is shown without dots, as 7400010001A345; with a dot missing it is shown as typed. All zeros
// pass with rule month 202404 and are reported with 202405.
TEST_F(Coupon, Number) {
    const Case cases[] = {
        {"well formed", true, ";;74.0001.00012.345;3;;;", "202405", {}},
        {"empty", true, ";;;3;;;", "202405", {"1214 (Tal_Num=)"}},
        {"letters in the form", true, ";;74.0001.0001A.345;3;;;", "202405", {"1571 (Tal_Num=7400010001A345)"}},
        {"not the form", true, ";;74.0001.00012345;3;;;", "202405", {"1571 (Tal_Num=74.0001.00012345)"}},
        {"all zeros before 202405", true, ";;00.0000.00000.000;3;;;", "202404", {}},
        {"all zeros from 202405", true, ";;00.0000.00000.000;3;;;", "202405", {"1571 (Tal_Num=00000000000000)"}},
        {"on another record", false, ";;74.0001.00012.345;3;;;", "202405", {"1215 (Tal_Num=74.0001.00012.345)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c, controls::PCHTAL_NUM), c.found) << c.what;
}

}  // namespace
}  // namespace tarvel::intake

namespace tarvel::intake {
namespace {

class HighTechBook : public testing::IntakeEnv {
protected:
    // The base set-up runs first, then both reference books are filled for every test of the
    // fixture.
    void SetUp() override {
        IntakeEnv::SetUp();
        // C16.0 belongs to model 101 until the end of 2023 and C16.1 from 2024 with an open end,
        // so one date in May 2024 gives both a valid and an expired diagnosis.
        table("HMP_MKB", {{"MODEL_HMP", 'N', 5, 0}, {"COD_MKB", 'C', 10, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
              "STR(MODEL_HMP,5)+COD_MKB+DTOS(DATE_BEG)",
              {"MODEL_HMP;COD_MKB;DATE_BEG;DATE_END", "101;C16.0;01.01.2022;31.12.2023", "101;C16.1;01.01.2024;"});
        table("HMP_SPC",
              {{"HMP_ID", 'N', 4, 0}, {"COD_SPEC", 'N', 4, 0}, {"STAC_ID", 'N', 2, 0}, {"DATE_BEG", 'D', 8, 0},
               {"DATE_END", 'D', 8, 0}},
              "STR(HMP_ID,4)+STR(COD_SPEC,4)+STR(STAC_ID,2)+DTOS(DATE_BEG)",
              {"HMP_ID;COD_SPEC;STAC_ID;DATE_BEG;DATE_END", "1;2001;1;01.06.2024;"});
    }
    std::vector<std::string> run(const std::string& row, const char* ym, const char* rule_date,
                                 void (*check)(Reception&, RecordState&)) {
        table("SRC", testing::template_fields("NATIV14"), "", {"COD_MKB;HMP_ID;COD_SPEC;PLACE", row});
        ws().area("SRC")->top();
        period(ym, 2);
        r.record = RecordState{};
        // The end date set here is the day the book rows are held against; the month goes
        // separately into the period.
        r.record.DDATE_END = Date::from_text(rule_date);
        check(r, r.record);
        std::vector<std::string> out;
        for (const auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        return out;
    }
};

// Only method 2 has tags. A method with an empty field, one absent from the table and the number 0
// must all leave an empty string.
TEST_F(HighTechBook, TagsOfTheMethod) {
    table("HMP", {{"HMP_ID", 'N', 4, 0}, {"PARAM_EX", 'C', 200, 0}}, "STR(HMP_ID,4)",
          {"HMP_ID;PARAM_EX", "1;", "2;{OVER_BASE=1}"});
    for (auto [id, want] : {std::pair{"2", "{OVER_BASE=1}"}, {"1", ""}, {"3", ""}, {"0", ""}}) {
        table("SRC", testing::template_fields("NATIV14"), "", {"HMP_ID", id});
        ws().area("SRC")->top();
        RecordState s;
        controls::HMP_TAGS(r, s);
        EXPECT_EQ(s.CPARAM_EXHMP, want) << id;
    }
}

TEST_F(HighTechBook, DiagnosisAndSpecialty) {
    // The lambdas fix the model and the method number. They capture nothing, so they convert to
    // the plain function pointer that Case holds.
    auto mkb = [](Reception& r, RecordState& s) { controls::SEEKHMP_MKB(r, s, 101); };
    auto spc = [](Reception& r, RecordState& s) { controls::SEEKHMP_SPC(r, s, 1); };
    struct Case {
        const char* what;
        std::string row;
        const char *ym, *rule_date;
        void (*check)(Reception&, RecordState&);
        std::vector<std::string> found;
    } cases[] = {
        {"diagnosis of the model", "C16.1;1;2001;5", "202405", "10.05.2024", mkb, {}},
        {"diagnosis no longer of the model", "C16.0;1;2001;5", "202405", "10.05.2024", mkb,
         {"548 (д/нач.действия 01.01.2022, д/оконч.действия 31.12.2023)"}},
        {"diagnosis never of the model", "C17.0;1;2001;5", "202405", "10.05.2024", mkb, {"548 "}},
        {"specialty of the method", "C16.1;1;2001;5", "202406", "10.06.2024", spc, {}},
        {"specialty before its row", "C16.1;1;2001;5", "202405", "10.05.2024", spc, {"2033 "}},
        {"specialty before 2024", "C16.1;1;2001;5", "202312", "10.12.2023", spc, {"549 "}},
        {"reanimation bed", "C16.1;1;2002;14", "202405", "10.05.2024", spc, {}},
    };
    // An expired diagnosis reports the dates of its row, while C17.0 has no row and leaves only
    // the code and a space. Specialty 2001 starts on 01.06.2024, so it passes in June; in May it
    // gives 2033, and in December 2023 it gives 549. Specialty 2002 is not in the book, yet passes
    // with place 14.
    for (const auto& c : cases) EXPECT_EQ(run(c.row, c.ym, c.rule_date, c.check), c.found) << c.what;
}

}  // namespace
}  // namespace tarvel::intake
