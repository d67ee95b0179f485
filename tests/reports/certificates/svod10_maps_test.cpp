// The column maps of the consolidated certificate: the built-in text reads; every rule reads cells its source
// row has and writes cells its target layout has, in every year of its band; and a source row with a
// distinct value in every cell lands where the rules say, band by band.
#include <gtest/gtest.h>

#include "reports/certificates/layouts.hpp"
#include "reports/certificates/svod10_maps.hpp"

namespace tarvel::reports::certificates {
namespace {

// Checks the column maps by building rows of the right size and looking at single cells. Shape
// holds a row's column count and its extra cells; source and target pick it by map name and year,
// largely from the layouts, so a changed layout shows up as a rule that leaves its row. One test
// walks the rules over their years. Another numbers the source cells and runs apply_map, so the
// value that arrives tells which cells it came from. The others cover parsing, the over-basic
// amount and the choice of map.
struct Shape {
    int n = 0, extra = 0;
};

int form_width(int form, int year) {
    // December can stand for the whole year because the layout tests hold each form to one width
    // in all months of a year.
    LayoutVars v{YearMonth(year, 12)};
    return static_cast<int>(certificate_layouts().columns(form, v).columns.size());
}

// The hospital layout of a care part.
int hospital_form(int part) {
    // This repeats by hand the choice of form that the book makes for kind 2, so the two have to
    // change together. Parts not named here, such as 0 and 6, take 1202.
    if (part == 2 || part == 7 || part == 8) return 1204;
    if (part == 3) return 1206;
    if (part == 9) return 1210;
    return 1202;
}

// The row a map reads, per year and care part: the accumulator's rows for the kind maps, the kinds' layout rows
// for the all-care maps.
Shape source(const std::string& map, int year, int part) {
    // From 2015 some layout rows carry extra cells behind their columns, which the rules read or
    // write by negative numbers.
    const bool late = year >= 2015;
    if (map == "pol.1") return {24, 48};
    if (map == "pol.2" || map == "pol.2own") return {23, 0};
    if (map == "pol.3") return {7, 0};
    if (map == "stac.1") return {34, 16};
    if (map == "stac.2" || map == "stac.2own") return {26, 0};
    if (map == "stac.3") return {9, 0};
    if (map == "all10.pol" || map == "all14.pol" || map == "all14.pol3") return {72, late ? 6 : 0};
    if (map == "all10.pol2") return {23, 0};
    if (map == "all10.stac2") return {26, 0};
    if (map == "all10.stac" || map == "all14.stac") {
        const int form = hospital_form(part);
        // Width and extra cells both depend on the part: in 2016 part 1 reads a 1202 row of 46
        // columns with 2 extra cells, while part 3 reads a 1206 row of 22 with none.
        return {form_width(form, year), form == 1202 && late ? 2 : 0};
    }
    if (map == "all14.stac3") return {22, 0};
    if (map == "all10.amb" || map == "all14.amb") return {13, 0};
    // A map added to the text needs a shape in both functions; until then this reports a failure
    // instead of testing against a guessed size.
    ADD_FAILURE() << "no source shape for " << map;
    return {};
}

Shape target(const std::string& map, int year) {
    const bool late = year >= 2015;
    // The full names must be tested before the prefixes. "pol.2own" also begins with "pol." and
    // would otherwise be measured against 1201, with 72 columns, instead of 1401, with 23. The
    // same goes for "all10.pol2" and "all10.stac2" below.
    if (map == "pol.2own") return {form_width(1401, year), 0};
    if (map.rfind("pol.", 0) == 0) return {form_width(1201, year), late ? 6 : 0};
    if (map == "stac.2own") return {form_width(1402, year), 0};
    if (map.rfind("stac.", 0) == 0) return {form_width(1202, year), late ? 2 : 0};
    if (map == "all10.pol2" || map == "all10.stac2") return {form_width(1403, year), 0};
    if (map.rfind("all10.", 0) == 0) return {form_width(late ? 1209 : 1203, year), 0};
    if (map == "all14.pol3" || map == "all14.stac3") return {form_width(1207, year), 0};
    if (map.rfind("all14.", 0) == 0) return {form_width(1205, year), late ? 3 : 0};
    ADD_FAILURE() << "no target shape for " << map;
    return {};
}

std::vector<int> parts_of(const MapRule& r) {
    // A rule without parts applies to any part. Only the two hospital maps have a source shape
    // that varies by part, so they are tried with all ten; for the others one pass is enough.
    if (!r.parts.empty()) return r.parts;
    if (r.map == "all10.stac" || r.map == "all14.stac") return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    return {0};
}

TEST(Svod10Maps, EveryRuleStaysInsideItsRows) {
    const auto& rules = svod10_maps();
    // Without this floor a text that yielded no rules would let the loops below pass with nothing
    // checked.
    ASSERT_GT(rules.size(), 300u);
    EXPECT_EQ(map_names(), (std::vector<std::string>{"pol.1", "pol.2own", "pol.2", "pol.3", "stac.1", "stac.2own",
                                                     "stac.2", "stac.3", "all10.pol", "all10.pol2", "all10.stac",
                                                     "all10.stac2", "all10.amb", "all14.pol", "all14.pol3",
                                                     "all14.stac", "all14.stac3", "all14.amb"}));
    // A rule's years are cut to 2006-2024, the span for which the layout widths are tested.
    for (const MapRule& r : rules)
        for (int year = std::max(r.from, 2006); year <= std::min(r.to, 2024); ++year)
            for (int part : parts_of(r)) {
                const Shape s = source(r.map, year, part), t = target(r.map, year);
                const SprRow from(s.n, s.extra), to(t.n, t.extra);
                // map_cell turns a rule's number into a cell of this particular row, so a negative
                // number lands elsewhere when the width changes. The sign plays no part, as only
                // the existence of the cell is checked.
                for (auto [sign, c] : r.terms)
                    EXPECT_TRUE(from.has(map_cell(from, c))) << "line " << r.line << " year " << year << " part "
                                                             << part << " reads cell " << map_cell(from, c);
                for (int c : r.targets)
                    EXPECT_TRUE(to.has(map_cell(to, c))) << "line " << r.line << " year " << year << " writes cell "
                                                         << map_cell(to, c);
            }
}

TEST(Svod10Maps, TextThatDoesNotReadNamesItsLine) {
    for (const char* bad : {"pol.1 - * - 2\n", "pol.1 - * soon 2 c3\n", "pol.1 - * - 2..4 c3\n",
                            "pol.1 - * - 2 x3\n", "pol.1 20x5 * - 2 c3\n"}) {
        try {
            parse_maps(std::string("# head\n") + bad);
            ADD_FAILURE() << bad;
        } catch (const MapError& e) {
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        }
    }
    // The first line becomes two rules, X6 from c51 and X7 from c52; with the second line that
    // makes three. X7 and n7 are both stored as -7.
    const auto r = parse_maps("m 2013-2014 2,7 av!1,set1 X6..X7 c51..\nm - * - 5,9 -c3+c4-n7\n");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].targets, (std::vector<int>{-7}));
    EXPECT_EQ(r[1].terms, (std::vector<std::pair<int, int>>{{1, 52}}));
    EXPECT_EQ(r[2].terms, (std::vector<std::pair<int, int>>{{-1, 3}, {1, 4}, {-1, -7}}));
}

// A source row whose every cell holds its own number (so c55 > 0 unless cleared).
SprRow numbered(Shape s) {
    SprRow r(s.n, s.extra);
    // The width can span numbers for which the row has no cell, so has is asked before each write.
    for (int c = 2; c <= r.width(); ++c)
        if (r.has(c)) r.c(c) = Num(c);
    return r;
}

TEST(Svod10Maps, ANumberedRowLandsWhereTheBandSays) {
    // `want` is a sum of source cell numbers, and 0 means that nothing arrives in that band. For
    // all10.stac in 2016, part 1, column 4 takes 10 + 11 + 12 + 52, where 52 is the extra cell 6
    // behind the 46 columns of 1202. A column of -6 in a target of 72 is cell 78.
    struct Case {
        const char* map;
        int year, month, part, av, set;
        int column;  // of the target; negative: the target's extra cell n - column
        int want;
    } cases[] = {
        // The polyclinic accumulator: the years without column 13, the over-basic band turning in 2020, the
        // extra cells after the tail from 2015.
        {"pol.1", 2013, 12, 0, 1, 3, 13, 43},
        {"pol.1", 2014, 12, 0, 1, 3, 13, 0},
        {"pol.1", 2016, 12, 0, 1, 3, 13, 0},
        {"pol.1", 2017, 12, 0, 1, 3, 13, 43},
        {"pol.1", 2015, 12, 0, 1, 3, 52, 54},
        {"pol.1", 2015, 12, 0, 1, 3, 56, 57},
        {"pol.1", 2020, 12, 0, 1, 3, 52, 140},
        {"pol.1", 2020, 12, 0, 1, 3, 55, 130},
        {"pol.1", 2020, 12, 0, 1, 3, 56, 55},
        {"pol.1", 2015, 12, 0, 1, 3, 59, 64},
        {"pol.1", 2015, 12, 0, 1, 3, 72, 77},
        {"pol.1", 2015, 12, 0, 1, 3, -6, 51},
        {"pol.1", 2015, 12, 0, 1, 3, -11, 61},
        {"pol.1", 2013, 12, 0, 1, 3, 36, 80},
        {"pol.1", 2013, 12, 0, 1, 3, 38, -44},
        {"pol.1", 2012, 12, 0, 1, 3, 44, 20},
        {"pol.1", 2012, 12, 0, 1, 3, 49, 39},
        {"pol.1", 2011, 12, 0, 1, 3, 49, 0},
        {"pol.3", 2011, 12, 0, 1, 3, 43, 6},
        {"pol.2", 2011, 12, 0, 1, 3, 4, 5},
        {"pol.2", 2012, 12, 0, 1, 3, 4, 0},
        // The hospital accumulator.
        {"stac.1", 2013, 12, 0, 1, 3, 6, 6},
        {"stac.1", 2014, 12, 0, 1, 3, 6, 0},
        {"stac.1", 2014, 12, 0, 1, 3, 7, 7},
        {"stac.1", 2018, 12, 0, 1, 3, 8, 8},
        {"stac.1", 2018, 12, 0, 1, 3, 18, 19},
        {"stac.1", 2015, 12, 0, 1, 3, 28, 14 + 16 + 17 + 18 + 19 + 20 - 125 + 28},
        {"stac.1", 2016, 12, 0, 1, 3, 28, -83},
        {"stac.1", 2020, 12, 0, 1, 3, 28, -61},
        {"stac.1", 2015, 12, 0, 1, 3, -6, 46},
        {"stac.1", 2015, 12, 0, 1, 3, -7, 47},
        {"stac.1", 2015, 12, 0, 1, 3, 46, 55},
        {"stac.1", 2019, 12, 0, 1, 3, 37, 44},
        {"stac.1", 2020, 12, 0, 1, 3, 37, 0},
        {"stac.1", 2020, 12, 0, 1, 3, 36, 44},
        {"stac.2", 2012, 12, 0, 1, 3, 10, 8 - 23},
        // Kind 10.
        {"all10.pol", 2015, 12, 0, 1, 3, 2, 16 + 18 + 78},
        {"all10.pol", 2015, 12, 0, 1, 3, 4, 80},
        {"all10.pol", 2017, 6, 0, 1, 3, 11, 34},
        {"all10.pol", 2017, 7, 0, 1, 3, 11, 85},
        {"all10.pol", 2015, 12, 0, 1, 3, 13, 38},
        {"all10.pol", 2015, 12, 0, 2, 3, 13, 47},
        {"all10.pol", 2015, 12, 0, 2, 3, 12, 46},
        {"all10.pol", 2013, 12, 0, 2, 3, 26, 47},
        {"all10.pol", 2013, 12, 0, 1, 3, 26, 38},
        {"all10.pol", 2019, 12, 0, 1, 3, 16, 55},
        {"all10.pol", 2020, 12, 0, 1, 3, 15, 56},
        {"all10.pol", 2020, 12, 0, 1, 3, 16, 0},
        {"all10.pol", 2020, 12, 0, 1, 3, 17, 56},
        {"all10.pol2", 2012, 12, 0, 1, 3, 6, 9 + 13},
        {"all10.pol2", 2012, 12, 0, 1, 3, 7, 10 + 14},
        {"all10.pol2", 2012, 12, 0, 1, 3, 25, 68},
        {"all10.stac", 2016, 12, 1, 1, 3, 3, 13 + 53},
        {"all10.stac", 2016, 12, 1, 1, 3, 4, 10 + 11 + 12 + 52},
        {"all10.stac", 2018, 12, 1, 1, 3, 3, 14},
        {"all10.stac", 2022, 12, 3, 1, 3, 4, 24},
        {"all10.stac", 2023, 12, 3, 1, 3, 4, 19},
        {"all10.stac", 2023, 12, 3, 1, 3, 3, -1},
        {"all10.stac", 2024, 12, 2, 1, 3, 30, -10},
        {"all10.stac", 2023, 12, 2, 1, 3, 30, 0},
        {"all10.stac", 2016, 12, 7, 1, 3, 9, -20},
        {"all10.stac", 2012, 12, 0, 1, 3, 26, 33},
        {"all10.stac", 2013, 12, 0, 1, 3, 26, 28},
        {"all10.amb", 2015, 12, 0, 1, 3, 6, 12},
        {"all10.amb", 2014, 12, 0, 1, 3, 26, 10},
        // Kind 14.
        {"all14.pol", 2019, 12, 0, 1, 3, 2, 16},
        {"all14.pol", 2023, 12, 0, 1, 3, 2, 16 - 60 - 62},
        {"all14.pol", 2024, 12, 0, 1, 3, 2, 16 - 60 - 70 - 72},
        {"all14.pol", 2019, 12, 0, 1, 3, 14, 17 - 54 + 24 + 26},
        {"all14.pol", 2021, 12, 0, 1, 3, 14, 0},
        {"all14.pol", 2023, 12, 0, 1, 3, 14, 17 - 64 - 68},
        {"all14.pol", 2016, 12, 0, 1, 3, 20, 23},
        {"all14.pol", 2017, 12, 0, 1, 3, 20, -1},
        {"all14.pol", 2016, 12, 0, 2, 1, -6, 11},
        {"all14.pol", 2016, 12, 0, 2, 1, -7, 38},
        {"all14.pol", 2016, 12, 0, 2, 3, -6, 0},
        {"all14.pol", 2016, 12, 0, 2, 3, 29, 81},
        {"all14.pol", 2016, 12, 0, 1, 3, 30, 38},
        {"all14.pol3", 2023, 12, 0, 1, 3, 3, 68},
        {"all14.pol3", 2022, 12, 0, 1, 3, 3, 0},
        {"all14.stac", 2024, 12, 1, 1, 3, 4, 35},
        {"all14.stac", 2023, 12, 1, 1, 3, 4, 23},
        {"all14.stac", 2022, 12, 1, 1, 3, 9, 12},
        {"all14.stac", 2023, 12, 1, 1, 3, 9, 0},
        {"all14.stac", 2016, 12, 9, 1, 3, 16, 7},
        {"all14.stac3", 2024, 12, 3, 1, 3, 2, 13},
        {"all14.stac3", 2023, 12, 3, 1, 3, 2, 3},
        {"all14.amb", 2015, 12, 0, 1, 3, -8, 11},
        {"all14.amb", 2015, 12, 0, 1, 3, 36, 13},
    };
    for (const auto& c : cases) {
        const SprRow from = numbered(source(c.map, c.year, c.part));
        const Shape ts = target(c.map, c.year);
        // The target starts at zero, so the cell checked holds only what this one call put there.
        SprRow to(ts.n, ts.extra);
        apply_map(c.map, from, to, c.part, MapVars{c.year, c.month, c.av, c.set});
        EXPECT_EQ(to.c(map_cell(to, c.column)), Num(c.want))
            << c.map << " " << c.year << "/" << c.month << " part " << c.part << " column " << c.column;
    }
}

TEST(Svod10Maps, NoOverBasicAmountLeavesItsColumnsEmpty) {
    SprRow from = numbered({24, 48});
    from.c(55) = Num(0);
    from.c(54) = *Num::parse("0.004");  // rounds to nothing
    // The two years take columns 52-56 from different source cells, and both have to leave them
    // empty. Column 57 still receives cell 58, so the rest of the row is not held back.
    for (int year : {2015, 2020}) {
        SprRow to(72, 6);
        PFILLMASPOL(to, from, 1, 1, MapVars{year, 12, 1, 3});
        for (int col = 52; col <= 56; ++col) EXPECT_TRUE(to.c(col).is_zero()) << year << " column " << col;
        EXPECT_EQ(to.c(57), Num(58)) << year;
    }
    from.c(55) = *Num::parse("0.004");
    SprRow to(72, 6);
    PFILLMASPOL(to, from, 1, 1, MapVars{2015, 12, 1, 3});
    EXPECT_TRUE(to.c(52).is_zero());
    // The test on cell 55 works on the rounded amount: 0.004 counts as nothing, 0.005 as
    // something. What is then copied is not rounded, so column 52 gets the 0.004 of cell 54 as it
    // stands.
    from.c(55) = *Num::parse("0.005");
    PFILLMASPOL(to, from, 1, 1, MapVars{2015, 12, 1, 3});
    EXPECT_EQ(to.c(52), *Num::parse("0.004"));
}

TEST(Svod10Maps, TheRoutinesPickTheirMaps) {
    struct Case {
        int kind, paid_by, dialog_kind, dialog_part;
        const char* map;
    } cases[] = {{1, 1, 10, 0, "all10.pol"},   {1, 2, 10, 0, "all10.pol2"},  {2, 2, 10, 0, "all10.stac2"},
                 {4, 2, 10, 0, "all10.amb"},   {1, 1, 14, 3, "all14.pol3"},  {2, 1, 14, 3, "all14.stac3"},
                 {2, 1, 14, 4, "all14.stac"},  {4, 1, 14, 3, "all14.amb"},   {3, 1, 14, 0, ""}};
    // An empty name means there is no map, as for kind 3. Part 3 of kind 14 has its own maps for
    // kinds 1 and 2, while kind 4 keeps all14.amb.
    for (const auto& c : cases)
        EXPECT_EQ(all_care_map(c.kind, c.paid_by, c.dialog_kind, c.dialog_part), c.map) << c.kind << " " << c.paid_by;
    // Programme 3 of the polyclinic adds into columns 39-43 of the programme-1 row.
    SprRow acc = numbered({7, 0}), out(72, 0);
    // The source cells hold 2 to 7. Cell 2 goes to column 39 and cell 6 to column 43; cell 6 also
    // reaches column 45, and cell 7 column 49.
    PFILLMASPOL(out, acc, 3, 4, MapVars{2011, 12, 1, 3});
    EXPECT_EQ(out.c(39), Num(2));
    EXPECT_EQ(out.c(43), Num(6));
    EXPECT_EQ(out.c(45), Num(6));
    EXPECT_EQ(out.c(49), Num(7));
}

}  // namespace
}  // namespace tarvel::reports::certificates
