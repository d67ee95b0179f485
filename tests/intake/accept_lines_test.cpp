// Statement lines from accepted records: a bed with reanimation days makes a second line at place 14 that
// counts no visit and no money, records of one key share a line, the volume part follows `DELETED`, and
// care of an earlier month is a line of its own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "intake/pricing/statement_lines.hpp"
#include "platform/sys/error.hpp"
#include "shell/quiet.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using testing::template_fields;

class Lines : public testing::IntakeEnv {
protected:
    // `LDAT` with the year table's fields, opened as the reception opens it (the lines are found by the
    // reception's own key map, so no order is needed here).
    void ldat() {
        auto fields = template_fields("VED");
        fields.push_back({"SMO_NAME", 'C', 30, 0});
        fields.push_back({"P_OTK", 'N', 1, 0});
        table("LDAT", fields, "", {});
    }
    dbf::Area* records(const std::vector<std::string>& lines) {
        auto fields = template_fields("NATIV14");
        for (dbf::FieldInfo f : std::vector<dbf::FieldInfo>{{"SUMMA", 'N', 11, 2}, {"BED_STAT", 'N', 4, 0},
                                                             {"DETAIL", 'N', 1, 0}, {"DISP_TYP", 'N', 2, 0}})
            fields.push_back(f);
        return table("SRC", fields, "", lines);
    }
    // Every line: "place/doctor/over_mz/date_lech" → {VISIT, BED_DAY, BED_STAT, VISIT_STAT, SUM_K}.
    std::map<std::string, std::vector<std::string>> lines() {
        std::map<std::string, std::vector<std::string>> out;
        dbf::Area* L = ws().area("LDAT");
        for (bool more = L->top(); more; more = L->skip()) {
            auto n = [&](const char* f) { return text::alltrim(str(L->field(f).num(), 14, L->field(f).number().dec)); };
            std::string key = n("PLACE") + "/" + n("NPPDOCTOR") + "/" + n("OVER_MZ") + "/" + L->field("DATE_LECH").date().dtoc();
            out[key] = {n("VISIT"), n("BED_DAY"), n("BED_STAT"), n("VISIT_STAT"), n("SUM_K")};
            EXPECT_EQ(text::to_utf8(L->field("PURPOSE").text()), key.rfind("1/", 0) == 0 ? "Л " : "К ") << key;
        }
        return out;
    }
};

TEST_F(Lines, BedsWithReanimationAndVolumeParts) {
    period("202405", 2);
    ldat();
    const std::string head = "COD_LPU;PLACE;PURPOSE;USL_OK;COD_SMO;COD_SPEC;DATE_VIPIS;RSLT;TYP_VIPIS;TARIF;SUMMA;SUM_K;"
                             "BED_STAT;BED_REAN;DELETED";
    records({head,
             // 10 bed days of which 3 in reanimation, and a second stay of the same line without reanimation
             "1;5;К ;1;5;2001;10.05.2024;101;0;30010;30010;30010;10;3;0",
             "1;5;К ;1;5;2001;12.05.2024;101;0;30010;30010;30010;4;0;0",
             // over the volume plan, removed by МЭК, and discharged in April
             "1;5;К ;1;5;2001;14.05.2024;101;0;30010;30010;30010;5;0;3",
             "1;5;К ;1;5;2001;15.05.2024;101;0;30010;30010;30010;6;0;5",
             "1;5;К ;1;5;2001;20.04.2024;101;0;30010;30010;30010;8;0;0"});
    dbf::Area* s = ws().area("SRC");
    for (bool more = s->top(); more; more = s->skip()) ASSERT_TRUE(PWRLDAT(r));
    ASSERT_TRUE(flush_statement_lines(r));
    const std::string none = Date().dtoc();
    std::map<std::string, std::vector<std::string>> want = {
        {"5/2001/0/" + none, {"2", "11", "11", "2", "60020.00"}},  // 7 + 4 bed days
        {"14/1149/0/" + none, {"0", "0", "3", "0", "0.00"}},       // the reanimation line
        {"5/2001/1/" + none, {"1", "5", "5", "1", "30010.00"}},
        {"5/2001/4/" + none, {"1", "6", "6", "1", "30010.00"}},
        {"5/2001/0/01.04.2024", {"1", "8", "8", "1", "30010.00"}},
    };
    EXPECT_EQ(lines(), want);
}

// Records of two doctors and two care months in turn: each goes to the line of its own key, whatever line
// the record before went to.
TEST_F(Lines, RecordsInTurnFindTheirOwnLines) {
    period("202405", 2);
    ldat();
    const std::string head = "COD_LPU;PLACE;PURPOSE;USL_OK;COD_SMO;COD_SPEC;DATE_VIPIS;RSLT;TYP_VIPIS;TARIF;SUMMA;SUM_K;"
                             "BED_STAT;BED_REAN;DELETED";
    records({head, "1;5;К ;1;5;2001;10.05.2024;101;0;100;100;100;1;0;0", "1;5;К ;1;5;2002;10.05.2024;101;0;100;100;100;1;0;0",
             "1;5;К ;1;5;2001;20.04.2024;101;0;100;100;100;1;0;0", "1;5;К ;1;5;2001;11.05.2024;101;0;100;100;100;1;0;0",
             "1;5;К ;1;5;2002;21.04.2024;101;0;100;100;100;1;0;0", "1;5;К ;1;5;2002;12.05.2024;101;0;100;100;100;1;0;0"});
    dbf::Area* s = ws().area("SRC");
    for (bool more = s->top(); more; more = s->skip()) ASSERT_TRUE(PWRLDAT(r));
    ASSERT_TRUE(flush_statement_lines(r));
    const std::string none = Date().dtoc();
    std::map<std::string, std::vector<std::string>> want = {
        {"5/2001/0/" + none, {"2", "2", "2", "2", "200.00"}},
        {"5/2002/0/" + none, {"2", "2", "2", "2", "200.00"}},
        {"5/2001/0/01.04.2024", {"1", "1", "1", "1", "100.00"}},
        {"5/2002/0/01.04.2024", {"1", "1", "1", "1", "100.00"}},
    };
    EXPECT_EQ(lines(), want);
}

// More lines in turn than the save keeps at hand: every record still finds its own line, a line met again
// after others and a line whose key differs from another's in one field only.
TEST_F(Lines, ManyLinesInTurnFindTheirOwnLines) {
    period("202405", 2);
    ldat();
    std::vector<std::string> rows = {"COD_LPU;PLACE;PURPOSE;USL_OK;COD_SMO;COD_SPEC;DATE_VIPIS;RSLT;TYP_VIPIS;TARIF;"
                                     "SUMMA;SUM_K;BED_STAT;BED_REAN;DELETED"};
    for (int round = 0; round < 3; ++round)
        for (int doctor = 2001; doctor <= 2012; ++doctor)
            rows.push_back("1;5;К ;1;5;" + std::to_string(doctor) + ";1" + std::to_string(round) +
                           ".05.2024;101;0;100;100;100;" + std::to_string(doctor - 2000) + ";0;" +
                           (doctor % 2 ? "0" : "3"));
    records(rows);
    dbf::Area* s = ws().area("SRC");
    for (bool more = s->top(); more; more = s->skip()) ASSERT_TRUE(PWRLDAT(r));
    ASSERT_TRUE(flush_statement_lines(r));
    std::map<std::string, std::vector<std::string>> want;
    for (int doctor = 2001; doctor <= 2012; ++doctor) {
        const std::string days = std::to_string(3 * (doctor - 2000));
        want[std::string("5/") + std::to_string(doctor) + (doctor % 2 ? "/0/" : "/1/") + Date().dtoc()] = {
            "3", days, days, "3", "300.00"};
    }
    EXPECT_EQ(lines(), want);
    EXPECT_EQ(ws().area("LDAT")->reccount(), 12u);
}

// A sum that outgrows its field stops the save at its record: the sums of the records before and the other
// sums of that record stand in the line, the field that could not hold its sum keeps the sum before.
TEST_F(Lines, ASumOutgrowingItsFieldStopsAtItsRecord) {
    period("202405", 2);
    auto fields = template_fields("VED");
    for (auto& f : fields)
        if (f.name == "SUMMA") f.len = 7, f.dec = 2;  // 9999.99 at most
    fields.push_back({"SMO_NAME", 'C', 30, 0});
    fields.push_back({"P_OTK", 'N', 1, 0});
    table("LDAT", fields, "", {});
    const std::string head = "COD_LPU;PLACE;PURPOSE;USL_OK;COD_SMO;COD_SPEC;DATE_VIPIS;RSLT;TYP_VIPIS;TARIF;SUMMA;SUM_K;"
                             "BED_STAT;BED_REAN;DELETED";
    const std::string row = "1;5;К ;1;5;2001;10.05.2024;101;0;4000;4000;4000;2;0;0";
    records({head, row, row, row, row});
    dbf::Area* s = ws().area("SRC");
    std::vector<bool> saved;
    shell::QuietErrors quiet;
    for (bool more = s->top(); more; more = s->skip()) {
        saved.push_back(PWRLDAT(r));
        if (!saved.back()) break;
    }
    EXPECT_EQ(saved, (std::vector<bool>{true, true, false}));
    ASSERT_TRUE(quiet.caught());
    EXPECT_EQ(quiet.error()->gen, sys::EG_DATAWIDTH);
    ASSERT_TRUE(flush_statement_lines(r));
    std::map<std::string, std::vector<std::string>> want = {{"5/2001/0/" + Date().dtoc(), {"3", "6", "6", "3", "12000.00"}}};
    EXPECT_EQ(lines(), want);
    dbf::Area* L = ws().area("LDAT");
    ASSERT_TRUE(L->top());
    EXPECT_EQ(L->field("SUMMA").num(), Num(8000));
}

TEST_F(Lines, DayCarePurposeAtThePolyclinicCountsAsTreatment) {
    period("202405", 1);
    ldat();
    records({"COD_LPU;PLACE;PURPOSE;USL_OK;COD_SMO;COD_SPEC;DATE_VIPIS;TARIF;SUMMA;SUM_K",
             "1;1;Д ;3;5;1001;10.05.2024;548.90;548.90;548.90", "1;1;Л ;3;5;1001;11.05.2024;548.90;548.90;548.90"});
    dbf::Area* s = ws().area("SRC");
    for (bool more = s->top(); more; more = s->skip()) ASSERT_TRUE(PWRLDAT(r));
    ASSERT_TRUE(flush_statement_lines(r));
    std::map<std::string, std::vector<std::string>> want = {
        {"1/1001/0/" + Date().dtoc(), {"2", "0", "0", "0", "1097.80"}}};
    EXPECT_EQ(lines(), want);
}

}  // namespace
}  // namespace tarvel::intake
