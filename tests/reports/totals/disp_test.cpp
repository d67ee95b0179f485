// Period totals of dispensarisation and medical examinations: where a line goes among the fixed and detail
// rows, their order and their table.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/totals/disp.hpp"

namespace tarvel::reports::totals {
namespace {

std::vector<DispRow> fixed_of(int vid) {
    std::vector<DispRow> rows;
    if (vid == 11) PFILLVED11(rows);
    else PFILLVED12(rows);
    return rows;
}
DispLine line(int typ, int level, int detail = 0, const char* sum = "100") {
    DispLine l;
    l.disp_typ = typ, l.disp_level = level, l.detail = detail;
    l.visit = Num(1);
    l.sum_k = Num::val(sum);
    l.label = text::to_cp866("Терапия");
    l.age = text::to_cp866("взр");
    l.pct = 100;
    return l;
}
// The fixed rows (from 1) that took something.
std::vector<int> touched(const std::vector<DispRow>& rows) {
    std::vector<int> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].cases != Num() || rows[i].visits != Num() || rows[i].sum != Num()) out.push_back(static_cast<int>(i + 1));
    return out;
}

TEST(TotalsDisp, FixedRows) {
    EXPECT_EQ(fixed_of(11).size(), 21u);
    EXPECT_EQ(fixed_of(12).size(), 10u);
    // The stage names' numerals are Latin.
    EXPECT_EQ(text::to_utf8(fixed_of(11)[1].name), " - I этап");
    EXPECT_EQ(text::to_utf8(fixed_of(12)[7].name), " - I и II этапы");
    EXPECT_FALSE(fixed_of(11)[0].as_text);
    EXPECT_TRUE(fixed_of(11)[1].as_text);
}

TEST(TotalsDisp, WhereALineGoes) {
    struct Case {
        const char* what;
        int vid;
        DispLine l;
        bool student;
        std::vector<int> rows;
        bool placed;
    } cases[] = {
        {"adults, stage 1, a student", 11, line(1, 1), true, {1, 2, 4, 5}, true},
        {"orphans, stages I and II", 11, line(7, 2), false, {10, 12}, true},
        {"reproductive health, stage 2", 11, line(10, 2), false, {19, 21}, true},
        {"type 11 has no kind row", 11, line(11, 1), false, {}, false},
        {"stage 3 counts in its kind row only", 11, line(8, 3), false, {13}, false},
        {"adults' examination, a student", 12, line(3, 1), true, {1, 2}, true},
        {"periodic examination of minors, stage 1", 12, line(6, 1), false, {3, 4, 7}, true},
        {"periodic examination at stage 2 has no row of its own", 12, line(6, 2), false, {3, 8}, false},
        {"preliminary examination, stage 2", 12, line(5, 2), false, {3, 8, 10}, true},
        {"type 9 is not an examination", 12, line(9, 1), false, {}, false},
    };
    for (auto& c : cases) {
        std::vector<DispRow> fixed = fixed_of(c.vid), detail;
        c.l.student = c.student;
        EXPECT_EQ(ITOGIDISP({c.vid, 1, false, false}, c.l, fixed, detail), c.placed) << c.what;
        EXPECT_EQ(touched(fixed), c.rows) << c.what;
        EXPECT_TRUE(detail.empty()) << c.what;
    }
}

TEST(TotalsDisp, SumsOfTheLine) {
    std::vector<DispRow> fixed = fixed_of(11), detail;
    // A first-stage in-depth case paid per case: sum 0 unless research is shown.
    ITOGIDISP({11, 1, false, false}, line(9, 1, 0, "900"), fixed, detail);
    EXPECT_EQ(fixed[15].sum, Num());
    EXPECT_EQ(fixed[15].cases, Num(1));
    ITOGIDISP({11, 1, false, true}, line(9, 1, 0, "900"), fixed, detail);
    EXPECT_EQ(fixed[15].sum, Num(900));
    // A visit line paid per visit takes its alternative sum; research lines count only when shown.
    DispLine v = line(1, 1, 1, "0");
    v.sumv2 = Num(40);
    ITOGIDISP({11, 1, false, false}, v, fixed, detail);
    EXPECT_EQ(fixed[0].visits, Num(1));
    EXPECT_EQ(fixed[0].sum, Num(40));
    EXPECT_TRUE(ITOGIDISP({11, 1, false, false}, line(1, 1, 2), fixed, detail));
    EXPECT_EQ(fixed[0].visits, Num(1));
    // Kind 12 with single-channel financing adds its sum.
    std::vector<DispRow> f12 = fixed_of(12);
    DispLine s = line(3, 1);
    s.sum_sngl = Num(5);
    ITOGIDISP({12, 4, false, false}, s, f12, detail);
    EXPECT_EQ(f12[0].sum, Num(105));
}

TEST(TotalsDisp, DetailRowsAndTheirTable) {
    std::vector<DispRow> fixed = fixed_of(11), detail;
    const DispOptions o{11, 1, true, false};
    DispLine a = line(1, 1);
    a.student = true;
    ITOGIDISP(o, a, fixed, detail);
    ITOGIDISP(o, line(1, 1), fixed, detail);
    ITOGIDISP(o, line(2, 1), fixed, detail);
    // One row per speciality, type, stage and flags; the student's line also in a student row.
    ASSERT_EQ(detail.size(), 3u);
    EXPECT_EQ(detail[0].cases, Num(2));
    EXPECT_TRUE(detail[1].student);
    EXPECT_TRUE(detail[2].minors);

    const DispTable t = disp_table(fixed, detail, 11, true);
    std::vector<std::string> names;
    for (const auto& r : t.rows) names.push_back(text::to_utf8(r[0].text()));
    // Fixed rows without cases are dropped; each fixed row precedes its detail rows; an empty row parts the
    // types, the student rows and the fixed rows from the detail rows.
    EXPECT_EQ(names, (std::vector<std::string>{"Диспансеризация взрослого населения", " - I этап", "", "  Терапия",
                                               "", "в т.ч. студентов, обучающихся по очной форме", " - I этап", "",
                                               "  Терапия", "",
                                               "Диспансеризация детей-сирот и детей, находящихся в трудной "
                                               "жизненной ситуации",
                                               " - I этап", "", "  Терапия"}));
    // Only the kind rows carry numbers into the totals line.
    EXPECT_TRUE(t.rows[0][3].is_number());
    EXPECT_EQ(t.rows[1][3].text(), "2");
    EXPECT_EQ(t.rows[3][5].text(), "200.00");
    EXPECT_EQ(t.rows[0][6].num(), Num(100)) << "the cost of one case";
    EXPECT_EQ(t.cols.size(), t.rows[0].size());
}

}  // namespace
}  // namespace tarvel::reports::totals
