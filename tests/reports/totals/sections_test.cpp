// Period totals: where a statement line's figures go in the polyclinic, day-hospital and volume tables.
#include <gtest/gtest.h>

#include <map>

#include "platform/text/cp866.hpp"
#include "reports/totals/sections.hpp"

namespace tarvel::reports::totals {
namespace {

// Test literals are UTF-8 while labels and purposes are held in CP866, so Cyrillic input passes
// through here first; the param_ex tags are plain ASCII and need no conversion.
std::string c(const char* utf8) { return text::to_cp866(utf8); }

// Sums come as decimal text parsed by Num::val. The dialysis and extra amounts keep their defaults
// here, so a test that needs them sets them on the result.
PolyFigures figures(int count, const char* sum_b, const char* sum_k) {
    PolyFigures f;
    f.count = count;
    f.sum_b = Num::val(sum_b);
    f.sum_k = Num::val(sum_k);
    return f;
}

// The non-zero cells of the only row of a section.
std::map<int, Num> cells_of(const Section& s) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // The run therefore goes on after a mismatch, and the empty check below keeps rows()[0] from
    // being read on an empty section.
    EXPECT_EQ(s.rows().size(), 1u);
    std::map<int, Num> out;
    if (s.rows().empty()) return out;
    // The bounds come from the section, as tables start at different columns. Zero cells are
    // skipped, so comparing the result with an expected map also proves that each column not
    // listed there stayed zero.
    for (int i = s.first_column(); i <= s.last_column(); ++i)
        if (s.rows()[0].cell(i) != Num()) out[i] = s.rows()[0].cell(i);
    return out;
}

// The flags that steer a line to other columns, such as disp_typ, detail, obr_vis and param_ex,
// keep their defaults; cases change them afterwards.
SectionLine line(int place, const char* purpose) {
    SectionLine l;
    l.place = place;
    l.purpose = c(purpose);
    return l;
}

// The percent of 80 is not zero, which lets the volume test see that add_volsum drops it from the
// key; with 0 here that check would pass either way.
const RowKey key{"A", "B", 80, 0};

TEST(TotalsSections, OutpatientCells) {
    struct Case {
        const char* what;
        SectionLine l;
        PolyFigures f;
        std::map<int, Num> cells;
    };
    // The line is taken by value, so each case alters its own copy and the table can be written as
    // one initializer.
    auto with = [](SectionLine l, auto set) {
        set(l);
        return l;
    };
    const Num n1(1), n900(900), n5(5);
    // Columns 18 and 19 gather visits and their sum over the kinds of care. A treatment visit of
    // 900 gives 1 and 900 in 4 and 5 and again in 18 and 19; a dispensarisation case adds its 900
    // to 19 but no visit to 18; a plain appeal leaves both empty.
    const Case cases[] = {
        {"dispensarisation case: counted as a case, summed as a visit",
         with(line(1, "П"), [](SectionLine& l) { l.disp_typ = 1; }), figures(1, "900", "900"),
         {{8, n1}, {10, n900}, {7, n900}, {19, n900}}},
        {"examination visit", with(line(1, "П"), [](SectionLine& l) { l.disp_typ = 4, l.detail = 1; }),
         figures(1, "900", "900"), {{6, n1}, {12, n1}, {13, n900}, {7, n900}, {18, n1}, {19, n900}}},
        {"in-depth case", with(line(1, "П"), [](SectionLine& l) { l.disp_typ = 9; }), figures(1, "0", "900"),
         {{8, n1}, {10, n900}, {24, n1}, {26, n900}, {7, n900}, {19, n900}}},
        {"treatment visit with diagnosis and school tags",
         with(line(1, "Л"), [](SectionLine& l) { l.param_ex = "{DS1_ITOG=U07.2}{SCHOOL_DIAB=1}"; }),
         figures(1, "900", "900"), {{4, n1}, {5, n900}, {30, n1}, {31, n900}, {37, n1}, {38, n900}, {18, n1},
                                   {19, n900}}},
        {"appeal", with(line(1, "Л"), [](SectionLine& l) { l.obr_vis = 1, l.param_ex = "{DS1_ITOG=U07.1}"; }),
         figures(1, "900", "900"), {{21, n1}, {22, n900}, {29, n1}}},
        {"rehabilitation visit also as an appeal",
         with(line(1, "Л"), [](SectionLine& l) { l.param_ex = "{REABIL=2}"; }), figures(1, "900", "900"),
         {{21, n1}, {22, n900}, {4, n1}, {5, n900}, {18, n1}, {19, n900}}},
        {"home visit", line(2, "Л"), figures(1, "900", "900"), {{14, n1}, {15, n900}, {18, n1}, {19, n900}}},
        {"home prevention", line(2, "П"), figures(1, "5", "5"), {{16, n1}, {17, n5}, {18, n1}, {19, n5}}},
    };
    for (const auto& k : cases) {
        // A new section for each case, since cells_of expects exactly one row and figures under
        // the same key would add up.
        Section s(47);
        add_app(s, key, k.l, k.f);
        EXPECT_EQ(cells_of(s), k.cells) << k.what;
    }
}

// The two lines share a key and differ in the feldsher flag alone, which is enough to keep their
// rows apart until merged() joins them.
TEST(TotalsSections, FeldsherRowsStandApartAndMergeIntoTheWhole) {
    Section s(47);
    SectionLine doctor = line(1, "Л"), feldsher = line(1, "Л");
    feldsher.feldsher = true;
    PolyFigures f = figures(1, "10", "10");
    f.extra1 = Num(3);
    add_app(s, key, doctor, f);
    add_app(s, key, feldsher, f);
    ASSERT_EQ(s.rows().size(), 2u);
    // A null filter takes both rows: 1 + 1 visits in column 18 and 10 + 10 in column 19.
    Section all = merged(s, nullptr);
    Section feld = merged(s, [](const SectionRow& r) { return r.key.part == 1; });
    // Ratios are worked out after the merge, from the joined figures: 20 / 2 gives 10 in column
    // 20, whereas adding up an average of 10 from each row would give 20.
    compute_ratios(all, app_ratios());
    ASSERT_EQ(all.rows().size(), 1u);
    EXPECT_EQ(all.rows()[0].cell(18), Num(2));
    EXPECT_EQ(all.rows()[0].cell(19), Num(20));
    EXPECT_EQ(all.rows()[0].cell(23), Num(6));  // the extra sums of both rows
    EXPECT_EQ(all.rows()[0].cell(20), Num(10));
    EXPECT_EQ(all.rows()[0].cell(27), Num());  // no cases: a zero divisor gives 0
    ASSERT_EQ(feld.rows().size(), 1u);
    EXPECT_EQ(feld.rows()[0].cell(18), Num(1));
}

TEST(TotalsSections, DayHospitalStomatologyAndDialysis) {
    Section ds(29);
    SectionLine dial = line(6, "Д");
    // With detail 3 the amount of 4 passed below lands in the dialysis service columns 8 and 20,
    // and the day column 17 stays empty. The day-hospital ratios rely on that split.
    dial.detail = 3;
    PolyFigures f = figures(0, "50", "60");
    f.dialysis_sum = Num(60);
    add_pol_stac(ds, key, dial, f, Num(4), 0);
    EXPECT_EQ(cells_of(ds), (std::map<int, Num>{{6, Num(50)}, {7, Num(60)}, {8, Num(4)}, {9, Num(60)},
                                               {18, Num(50)}, {19, Num(60)}, {20, Num(4)}, {21, Num(60)}}));
    Section over(29);
    // For a stay at home the case, its 3 days and both sums fill columns 10 to 13 and are repeated
    // in the overall columns 16 to 19.
    SectionLine home = line(6, "Н");
    home.over_base = 10;  // over-base columns belong to the day stay only
    add_pol_stac(over, key, home, figures(1, "7", "8"), Num(3), 3);
    EXPECT_EQ(cells_of(over), (std::map<int, Num>{{10, Num(1)}, {11, Num(3)}, {12, Num(7)}, {13, Num(8)},
                                                 {16, Num(1)}, {17, Num(3)}, {18, Num(7)}, {19, Num(8)}}));

    Section st(23);
    SectionLine exam = line(7, "П");
    exam.disp_typ = 3;
    exam.over_base = 8;
    // Each figure lands twice, two columns apart: the count 2 in 4 and 6, the 1.5 in 7 and 9, the
    // sum 9 in 10 and 12. The columns between them stay empty for this purpose, and the count
    // appears once more in 18.
    add_stom(st, key, exam, figures(2, "9", "9"), Num::val("1.5"));
    EXPECT_EQ(cells_of(st), (std::map<int, Num>{{4, Num(2)}, {6, Num(2)}, {7, Num::val("1.5")}, {9, Num::val("1.5")},
                                               {10, Num(9)}, {12, Num(9)}, {18, Num(2)}}));

    // A dialysis service that enters twice: numbers under its flagged label, text under its plain one.
    Section dr(9);
    PolyFigures sv = figures(0, "0", "30");
    sv.dialysis_count = 2;
    sv.dialysis_sum = Num(30);
    add_dialysis(dr, {"A (с диализом)", "B", 100, 0}, sv, Num(5), false);
    // Part 3 in the key is what marks this row as text; the row above has part 0 and stays
    // numeric.
    add_dialysis(dr, {"A", "B", 100, 3}, sv, Num(5), false);
    ASSERT_EQ(dr.rows().size(), 2u);
    EXPECT_FALSE(dr.rows()[0].as_text);
    EXPECT_TRUE(dr.rows()[1].as_text);
    // The sum of 30 from the figures plus the 5 passed separately.
    EXPECT_EQ(dr.rows()[0].cell(6), Num(35));
    EXPECT_EQ(dr.rows()[0].cell(5), Num(2));
}

TEST(TotalsSections, VolumesAndSums) {
    struct Case {
        const char* what;
        SectionLine l;
        std::map<int, Num> cells;
    };
    auto with = [](SectionLine l, auto set) {
        set(l);
        return l;
    };
    const Num one(1), sum(100), u(2);
    // A visit fills a count, the amount u and a sum in its own columns, then again in the overall
    // 25, 26 and 28. Treatment and preventive visits also meet in 9 to 11, so a treatment visit
    // gives 1, 2, 100 in 6 to 8 and in 9 to 11, while an urgent one skips 9 to 11. An appeal with
    // obr_vis 1 drops its sum and leaves only counts in 21 and 27.
    const Case cases[] = {
        {"appeal: counts only", with(line(1, "Л"), [](SectionLine& l) { l.obr_vis = 1; }), {{21, one}, {27, one}}},
        {"treatment visit", line(1, "Л"),
         {{6, one}, {7, u}, {8, sum}, {9, one}, {10, u}, {11, sum}, {25, one}, {26, u}, {28, sum}}},
        {"preventive visit", line(1, "П"),
         {{3, one}, {4, u}, {5, sum}, {9, one}, {10, u}, {11, sum}, {25, one}, {26, u}, {28, sum}}},
        {"urgent visit", with(line(1, "Л"), [](SectionLine& l) { l.param_ex = "{NEOTLOG}"; }),
         {{14, one}, {15, u}, {16, sum}, {25, one}, {26, u}, {28, sum}}},
        {"in-depth case: sum without a visit", with(line(1, "П"), [](SectionLine& l) { l.disp_typ = 9; }),
         {{37, one}, {39, sum}, {3, Num()}, {4, u}, {5, sum}, {10, u}, {11, sum}, {26, u}, {28, sum}}},
        {"disease appeal of several visits", with(line(1, "Л"), [](SectionLine& l) { l.obr_vis = 2; }),
         {{19, one}, {20, u}, {22, sum}, {25, one}, {26, u}, {28, sum}}},
    };
    for (const auto& k : cases) {
        Section s(60, 3);
        add_volsum(s, key, k.l, figures(1, "100", "100"), u);
        // A case may spell out a zero, as the in-depth one does for column 3. cells_of leaves
        // zeros out, so they are dropped here too or the maps would differ.
        std::map<int, Num> want;
        for (auto [col, x] : k.cells)
            if (x != Num()) want[col] = x;
        EXPECT_EQ(cells_of(s), want) << k.what;
        EXPECT_EQ(s.rows()[0].key.pct, 0) << k.what;  // keyed by label and age label only
    }
}

}  // namespace
}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {
namespace {

TEST(TotalsSections, VolumeTableOfKind13) {
    std::vector<SectionRow> rows;
    PFILLVED13(rows);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(text::to_utf8(rows[2].key.label), "АПП, профосмотр, поликлиника ");
    EXPECT_EQ(rows[12].cells.size(), 18u);

    // The tag turns research 30 into 90, which moves the test from column 13 to column 14 in the
    // table below.
    EXPECT_EQ(research_code("30", "{CV19PCR=1}"), "90");
    EXPECT_EQ(research_code("30", ""), "30");
    struct Case {
        const char *year, *research;
        int stacionar;
        std::optional<VolumeCell> cell;
    };
    // A cell is a row and a column. The row follows the place but not in order: 0 gives 6, 1 gives
    // 10, 2 gives 11 and 3 gives 9; places 4 and -1 have none. The column depends on the year as
    // well: research 26 counts in 2020 but not in 2014, and 7 the other way round. The trailing
    // space in "7 " does not prevent the match.
    const Case cases[] = {
        {"2020", "90", 0, VolumeCell{6, 14}}, {"2020", "30", 3, VolumeCell{9, 13}},
        {"2020", "26", 1, VolumeCell{10, 5}}, {"2014", "7 ", 2, VolumeCell{11, 5}},
        {"2014", "26", 0, std::nullopt},      {"2020", "7", 0, std::nullopt},
        {"2020", "26", 4, std::nullopt},      {"2020", "26", -1, std::nullopt},
    };
    for (const auto& k : cases) EXPECT_EQ(par13_cell(k.year, k.research, k.stacionar), k.cell) << k.research;
}

}  // namespace
}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {
namespace {

TEST(TotalsSections, DayHospitalRatiosFallBackToDialysis) {
    Section s(29);
    SectionRow& stay = s.row({"A", "B", 0, 0});
    // Four cases and ten days: 100 / 4 = 25 and 120 / 4 = 30 per case, and 120 / 10 = 12 per day.
    stay.cells[16] = 4, stay.cells[17] = 10, stay.cells[18] = Num::val("100"), stay.cells[19] = Num::val("120");
    SectionRow& dial = s.row({"D", "B", 0, 0});
    // Ten days and three services, with no cases. Dividing 90 by the services gives 30; dividing
    // by the days would give 9.
    dial.cells[17] = 10, dial.cells[18] = Num::val("90"), dial.cells[19] = Num::val("90");
    dial.cells[20] = 3, dial.cells[21] = Num::val("90");
    pol_stac_ratios(s);
    EXPECT_EQ(s.rows()[0].cell(22), Num(25));
    EXPECT_EQ(s.rows()[0].cell(23), Num(30));
    EXPECT_EQ(s.rows()[0].cell(25), Num(12));
    EXPECT_EQ(s.rows()[1].cell(22), Num());  // no cases
    EXPECT_EQ(s.rows()[1].cell(24), Num(30));  // per day over the dialysis services, not the days
    EXPECT_EQ(s.rows()[1].cell(26), Num(30));

    Section v(60, 3);
    SectionRow& r = v.row({"A", "B", 0, 0});
    r.cells[9] = 3, r.cells[11] = Num(10);
    // The ratios are written into the section itself, so r sees them: 10 / 3 is rounded to 3.33.
    compute_ratios(v, volsum_ratios());
    EXPECT_EQ(r.cell(12), Num::val("3.33"));
    EXPECT_EQ(r.cell(13), Num());

    // Both sums are set right-aligned in 15 characters with two decimals, so the footer's figures
    // line up whatever their sign or length.
    EXPECT_EQ(text::to_utf8(poly_footer(Num::val("1234.5"), Num(-7))[2]), "Сумма б/инд       -        1234.50");
    EXPECT_EQ(text::to_utf8(poly_footer(Num::val("1234.5"), Num(-7))[3]), "Сумма с/инд       -          -7.00");
}

}  // namespace
}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {
namespace {

TEST(TotalsSections, ModernisationTotalsStandAsText) {
    Section s(7, 3);
    // Column 6 takes the last two amounts together, here 10 + 5 = 15, then 4 + 1 = 5 for the next
    // line. These two make up the 20 shown in the text rows; the specialists add 6 + 0 and 1 + 1,
    // which brings the numeric rows to 28.
    add_modernisation(s, 1400, "Teens", "дет", false, Num(2), Num(10), Num(5));
    add_modernisation(s, 1414, "Crisis", "взр", false, Num(1), Num(4), Num(1));
    // With the flag false, codes 1001 and 1002 share one specialists' row; with it true, as at the
    // end, the doctor gets a separate one.
    add_modernisation(s, 1001, "Surgeon", "взр", false, Num(3), Num(6), Num(0));
    add_modernisation(s, 1002, "Oculist", "взр", false, Num(1), Num(1), Num(1));
    Num numeric, text;
    int text_rows = 0;
    for (const auto& r : s.rows()) {
        (r.as_text ? text : numeric) += r.cell(6);
        text_rows += r.as_text;
    }
    EXPECT_EQ(text_rows, 2);
    EXPECT_EQ(s.rows().size(), 5u);     // two doctors, the specialists, two totals
    EXPECT_EQ(numeric, Num(28));        // every line once
    EXPECT_EQ(text, Num(20));
    add_modernisation(s, 1001, "Surgeon", "взр", true, Num(1), Num(1), Num(0));  // opened: the doctor's own row
    EXPECT_EQ(s.rows().size(), 6u);
}

}  // namespace
}  // namespace tarvel::reports::totals
