// The dispensarisation and examination rows: the fixed rows, where a line's cases, visits and sum go by
// kind, stage and student mark, the sums of lines paid per visit and of in-depth first stages, and the
// detail rows.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/totals/disp_rows.hpp"

namespace tarvel::reports::totals {
namespace {

// The fixed rows that took something, as "row:cases/visits/sum".
std::string touched(const DispRows& r) {
    std::string out;
    for (std::size_t i = 0; i < r.fixed.size(); ++i) {
        const DispRow& x = r.fixed[i];
        if (x.cases == Num() && x.visits == Num() && x.sum == Num()) continue;
        out += (out.empty() ? "" : " ") + std::to_string(i + 1) + ":" + x.cases.to_text(0) + "/" +
               x.visits.to_text(0) + "/" + x.sum.to_text(0);
    }
    return out;
}

TEST(TotalsDispRows, FixedRows) {
    const auto k11 = disp_fixed_rows(11), k12 = disp_fixed_rows(12);
    ASSERT_EQ(k11.size(), 21u);
    ASSERT_EQ(k12.size(), 10u);
    EXPECT_EQ(text::to_utf8(k11[15].name), "Угл. диспансеризация взрослого населения");
    EXPECT_FALSE(k11[15].as_text);
    EXPECT_TRUE(k11[16].as_text);
    EXPECT_EQ(k11[8].name, text::to_cp866(" - I и II этапы"));
    EXPECT_EQ(k11[8].name.find("I"), 3u);  // Latin capitals
    EXPECT_EQ(k12[0].stage, 1);
    EXPECT_FALSE(k12[0].as_text);
    EXPECT_EQ(k12[6].disp_typ, 6);
}

TEST(TotalsDispRows, LineIntoFixedRows) {
    struct Case {
        const char* what;
        int vid, typ, level, oplat, detail;
        bool student, research;
        int vidtar;
        const char* rows;
    };
    const Case cases[] = {
        {"adults, first stage, a case", 11, 1, 1, 0, 0, false, false, 1, "1:1/0/100 2:1/0/100"},
        {"adults, a student's second-stage visit paid per visit: its visit sum", 11, 1, 2, 0, 1, true, false, 1,
         "1:0/1/40 3:0/1/40 4:0/1/40 6:0/1/40"},
        {"orphans, both stages", 11, 7, 2, 1, 0, false, false, 1, "10:1/0/100 12:1/0/100"},
        {"in-depth first stage paid per case: no sum", 11, 9, 1, 0, 0, false, false, 1, "16:1/0/0 17:1/0/0"},
        {"the same with research shown keeps its sum", 11, 9, 1, 0, 0, false, true, 1, "16:1/0/100 17:1/0/100"},
        {"a research line only with research shown", 11, 1, 1, 0, 2, false, false, 1, ""},
        {"a research line with research shown: a visit", 11, 1, 1, 0, 2, false, true, 1, "1:0/1/100 2:0/1/100"},
        {"a type without a fixed row", 11, 11, 1, 0, 0, false, false, 1, ""},
        {"a line without a stage counts once", 11, 8, 0, 0, 0, false, false, 1, "13:1/0/100"},
        {"the other kind's type", 11, 3, 1, 0, 0, false, false, 1, ""},
        {"adults' examination of a student", 12, 3, 1, 0, 0, true, false, 1, "1:1/0/100 2:1/0/100"},
        {"single channel adds its sum", 12, 3, 1, 0, 0, false, false, 4, "1:1/0/107"},
        {"minors' periodic, first stage", 12, 6, 1, 0, 0, false, false, 1, "3:1/0/100 4:1/0/100 7:1/0/100"},
        {"minors' preliminary, second stage", 12, 5, 2, 0, 0, false, false, 1, "3:1/0/100 8:1/0/100 10:1/0/100"},
        {"minors' periodic, second stage: no row of its own", 12, 6, 2, 0, 0, false, false, 1, "3:1/0/100 8:1/0/100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DispRows r;
        r.fixed = disp_fixed_rows(c.vid);
        DispLine l{c.typ, c.level, c.oplat, c.detail, c.student, Num(1), Num(100), Num(40), Num(7)};
        add_disp(r, l, DispOptions{c.vid, c.vidtar, false, c.research}, {});
        EXPECT_EQ(touched(r), c.rows);
        EXPECT_TRUE(r.detail.empty());
    }
}

TEST(TotalsDispRows, DetailRows) {
    DispRows r;
    const DispLabel doctor{text::to_cp866("Терапевт"), text::to_cp866("взр"), 100};
    // A student's visit: its own row and the student row, each with the visit sum.
    add_disp(r, DispLine{1, 1, 0, 1, true, Num(1), Num(100), Num(40)}, DispOptions{11, 1, true, false}, doctor);
    add_disp(r, DispLine{1, 1, 0, 1, false, Num(2), Num(100), Num(40)}, DispOptions{11, 1, true, false}, doctor);
    ASSERT_EQ(r.detail.size(), 2u);
    EXPECT_EQ(r.detail[0].name, text::to_cp866("  Терапевт"));
    EXPECT_TRUE(r.detail[0].as_text);
    EXPECT_EQ(r.detail[0].column, 5);
    EXPECT_EQ(r.detail[0].visits, Num(3));
    EXPECT_EQ(r.detail[0].sum, Num(80));
    EXPECT_EQ(r.detail[1].student, 1);
    EXPECT_EQ(r.detail[1].visits, Num(1));

    // An in-depth first stage paid per case with research shown: its row and the extra-research row, which
    // takes its cases under the label cut before the research mark.
    DispRows d;
    const DispLabel depth{text::to_cp866("Терапевт (с доп.исслед.)"), text::to_cp866("взр"), 100};
    add_disp(d, DispLine{9, 1, 0, 0, false, Num(1), Num(100), Num(40)}, DispOptions{11, 1, true, true}, depth);
    ASSERT_EQ(d.detail.size(), 2u);
    EXPECT_EQ(d.detail[0].extra_research, 1);
    EXPECT_EQ(d.detail[0].minors, 0);
    EXPECT_EQ(d.detail[0].cases, Num(1));
    EXPECT_EQ(d.detail[0].sum, Num(40));  // a case line of the in-depth kind shows its alternative sum
    EXPECT_EQ(d.detail[1].name, text::to_cp866(" Терапевт"));
    EXPECT_EQ(d.detail[1].column, 5);
    EXPECT_EQ(d.detail[1].cases, Num(1));
    EXPECT_EQ(d.detail[1].sum, Num(100));
}

}  // namespace
}  // namespace tarvel::reports::totals
