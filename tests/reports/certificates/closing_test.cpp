// The ordering, rounding and closing of certificate row sets, as tables of cases over small sets.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/certificates/closing.hpp"

namespace tarvel::reports::certificates {
namespace {

// The parse result is dereferenced without a check, so pass only literals that parse.
Num N(const char* s) { return *Num::parse(s); }

// A set of width n: a total row, `heads` head rows, then one data row per key.
RowSet make_set(int n, int extra, const std::vector<std::string>& keys, int heads = 0) {
    // row() counts from 1: the total is row 1 and the first data row is row 2 + heads. The key
    // also serves as the key text.
    RowSet s;
    s.push_back(SprRow(n, extra));
    for (int i = 0; i < heads; ++i) s.push_back(SprRow(n, extra));
    for (const auto& k : keys) {
        SprRow r(n, extra);
        r.key = k;
        r.key_text = k;
        s.push_back(r);
    }
    return s;
}

// Row 1 becomes the rounded sum of the unrounded values, and one row takes what the separately
// rounded rows lack. Three times 10.4 is 31.2, so the total is 31; the rows round to 10 + 10 + 10
// = 30, and the missing 1 makes the "-1" row 11. With 5 already in row 1 the sum is 36.2, the
// total 36, and the same row takes 6 and becomes 16.
TEST(Closing, PROUNDCOLPutsTheDifferenceOnOneRow) {
    // `d` is the number of decimals kept: 0 rounds to whole roubles and needs the adjustment,
    // while 2 leaves these values as they are.
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::vector<const char*> values;
        const char* prefill;
        int d;
        std::vector<const char*> want;
        const char* total;
    } cases[] = {
        {"on the -1 row", {"53", "57", "-1"}, {"10.4", "10.4", "10.4"}, "0", 0, {"10", "10", "11"}, "31"},
        {"no -1: the largest row", {"53", "57", "58"}, {"10.4", "20.3", "10.4"}, "0", 0, {"10", "21", "10"}, "41"},
        {"a tie: the later row", {"53", "57", "58"}, {"20.4", "20.4", "5.4"}, "0", 0, {"20", "21", "5"}, "46"},
        {"kopecks: a plain sum", {"53", "57", "-1"}, {"10.4", "10.4", "10.4"}, "0", 2, {"10.4", "10.4", "10.4"}, "31.2"},
        {"row 1 pre-filled is added to", {"53", "57", "-1"}, {"10.4", "10.4", "10.4"}, "5", 0, {"10", "10", "16"}, "36"},
        // No row has a reference value of at least 0: the last with the largest absolute value.
        {"all negative, no -1", {"53", "57", "58"}, {"-10.4", "-20.4", "-10.4"}, "0", 0, {"-10", "-21", "-10"}, "-41"},
        {"all negative, equal", {"53", "57", "58"}, {"-10.4", "-10.4", "-10.4"}, "0", 0, {"-10", "-10", "-11"}, "-31"},
    };
    for (const auto& c : cases) {
        RowSet s = make_set(24, 0, c.keys);
        row(s, 1).c(2) = N(c.prefill);
        for (std::size_t i = 0; i < c.values.size(); ++i) row(s, 2 + static_cast<int>(i)).c(2) = N(c.values[i]);
        // Both candidate rows are looked up before the call, while the cells still hold unrounded
        // values. U is the "-1" row, which takes the difference when present; M is the row that
        // takes it otherwise.
        const int U = find_key(s, "-1", 2), M = reference_row(s, 2, 2);
        PROUNDCOL(s, 2, 2, U, M, c.d, 2);
        for (std::size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(row(s, 2 + static_cast<int>(i)).c(2), N(c.want[i])) << c.name << " row " << i + 2;
        EXPECT_EQ(row(s, 1).c(2), N(c.total)) << c.name;
    }
    // A set without data rows: row 1 is its own rounded value.
    RowSet alone = make_set(24, 0, {});
    row(alone, 1).c(2) = N("10.6");
    PROUNDCOL(alone, 2, 2, 0, 0, 0, 2);
    EXPECT_EQ(row(alone, 1).c(2), N("11"));
}

// The expected orders differ by year. In 2013 the fund's row leads although its text sorts after
// the others. In 2009 the middle digit of the key decides first, so both "_1_" keys precede
// "53_2_53", and the fund comes second among them because its text is the later one. The "-1" row
// is last in both.
TEST(Closing, FSORTSMOFINOrdersTheFundFirstAndTheUnidentifiedLast) {
    struct Case {
        const char* year;
        std::vector<std::pair<const char*, const char*>> rows;  // key, key text
        std::vector<const char*> want;
    } cases[] = {
        {"2013",
         {{" 3_2_ 3", "ТФОМС"}, {"-1", "Неидентифицированные "}, {"57_2_57", "Бета-Полис"}, {"53_2_53", "Альфа-Мед"}},
         {" 3_2_ 3", "53_2_53", "57_2_57", "-1"}},
        // Before 2010 by the population digit, then the text.
        {"2009",
         {{"53_2_53", "Альфа-Мед"}, {"-1", "Неидентифицированные "}, {" 3_1_ 3", "ТФОМС"}, {"57_1_57", "Бета-Полис"}},
         {"57_1_57", " 3_1_ 3", "53_2_53", "-1"}},
    };
    for (const auto& c : cases) {
        RowSet s = make_set(24, 0, {});
        for (auto [k, t] : c.rows) {
            SprRow r(24, 0);
            r.key = k;
            // The texts are compared in CP866, so the literals are converted before they enter the
            // set.
            r.key_text = text::to_cp866(t);
            s.push_back(r);
        }
        // Sorting starts at row 2, which keeps the total row out of it.
        FSORTSMOFIN(s, 2, c.year);
        std::vector<std::string> got;
        for (int r = 2; r <= rows(s); ++r) got.push_back(row(s, r).key);
        EXPECT_EQ(got, std::vector<std::string>(c.want.begin(), c.want.end())) << c.year;
    }
}

// The settlement is built up in steps. For "53_2_53", c19 = 100 - 10 - 5 = 85 and c21 = 85 - 50 =
// 35. The "-1" row has nothing to subtract and keeps its 20, so row 1 shows 105 and 55.
TEST(Closing, PolyclinicClosingColumns) {
    // 2013, kopecks: totals, the amount owed after deductions, the final settlement after the advance.
    Accum a;
    a.sets[1] = make_set(24, 48, {"53_2_53", "-1"});
    // This reference is taken after the set is complete; adding rows later could invalidate it.
    SprRow& r53 = row(a.sets[1], 2);
    r53.c(2) = N("100"), r53.c(15) = N("10"), r53.c(18) = N("5"), r53.c(20) = N("50");
    row(a.sets[1], 3).c(2) = N("20");
    Closing k;
    k.year = "2013", k.period = "201303", k.d = 2;
    close_polyclinic(a, 2, k);
    const SprRow& t = row(a.sets[1], 1);
    EXPECT_EQ(t.c(2), N("120"));
    EXPECT_EQ(t.c(11), N("120"));
    EXPECT_EQ(t.c(19), N("105"));
    EXPECT_EQ(t.c(21), N("55"));
    EXPECT_EQ(row(a.sets[1], 2).c(19), N("85"));
    EXPECT_EQ(row(a.sets[1], 2).c(21), N("35"));
    EXPECT_EQ(row(a.sets[1], 3).c(21), N("20"));

    // 2009, whole roubles: the debts carried to and from other periods.
    Accum b;
    // The sign of c2 - c22 - c20 picks the cell: 100 - 30 - 10 = 60 goes to c23, while 20 - 50 =
    // -30 goes to c24 as 30. Row 1 keeps the two sides apart instead of netting them to 30.
    b.sets[1] = make_set(24, 48, {"53_2_53", "-1"});
    SprRow& d53 = row(b.sets[1], 2);
    d53.c(2) = N("100"), d53.c(22) = N("30"), d53.c(20) = N("10");
    row(b.sets[1], 3).c(2) = N("20"), row(b.sets[1], 3).c(22) = N("50");
    k.year = "2009", k.period = "200903", k.d = 0;
    close_polyclinic(b, 2, k);
    EXPECT_EQ(row(b.sets[1], 2).c(23), N("60"));
    EXPECT_EQ(row(b.sets[1], 3).c(24), N("30"));
    EXPECT_EQ(row(b.sets[1], 1).c(23), N("60"));
    EXPECT_EQ(row(b.sets[1], 1).c(24), N("30"));
}

// For the first data row c29 = 1000 - 100 - 50 + 10 = 860: c24 and c26 are subtracted but c28 is
// added. Then c40 = 860 - 300 = 560. The other data row adds 200 to both, giving 1060 and 760 in
// row 1.
TEST(Closing, HospitalClosingColumns) {
    Accum a;
    // Two head rows push the data rows down to 4 and 5.
    a.sets[1] = make_set(34, 16, {"53_2_53", "-1"}, 2);
    // The total's c2 comes from this head row, as the data rows leave c2 empty.
    row(a.sets[1], 2).c(2) = N("5");
    SprRow& r = row(a.sets[1], 4);
    r.c(10) = N("1000"), r.c(14) = N("1000"), r.c(24) = N("100"), r.c(26) = N("50"), r.c(28) = N("10");
    r.c(30) = N("300");
    row(a.sets[1], 5).c(10) = N("200"), row(a.sets[1], 5).c(14) = N("200");
    Closing k;
    k.year = "2013", k.period = "201303", k.d = 2;
    close_hospital(a, 2, k);
    const SprRow& t = row(a.sets[1], 1);
    EXPECT_EQ(t.c(2), N("5"));
    EXPECT_EQ(t.c(14), N("1200"));
    EXPECT_EQ(t.c(21), N("1200"));
    EXPECT_EQ(t.c(29), N("1060"));
    EXPECT_EQ(t.c(40), N("760"));
    EXPECT_EQ(t.c(10), N("1200"));
    EXPECT_EQ(row(a.sets[1], 4).c(29), N("860"));
    EXPECT_EQ(row(a.sets[1], 4).c(40), N("560"));
    EXPECT_EQ(row(a.sets[1], 5).c(40), N("200"));
}

// c14 is the fixed target that the rounded c10, c11 and c13 must add up to. In the first case 50 +
// 30 + 19 = 99 against 101, so c13 takes 2 and becomes 21. In the second, c13 rounds to 0 and is
// passed over, so c11 goes from 30 to 32. With both of them at 0, c10 takes the difference.
TEST(Closing, HospitalRoubleGoesWhereItTurnsNoColumnNegative) {
    struct Case {
        const char* name;
        const char *c10, *c11, *c13, *c14;
        const char *w10, *w11, *w13;
    } cases[] = {
        {"on c13", "50.4", "30.4", "19.4", "101", "50", "30", "21"},
        {"c13 too small: c11", "69.4", "30.4", "0.4", "101", "69", "32", "0"},
        {"else c10", "99.4", "0", "0", "101", "101", "0", "0"},
        {"negative on c13", "60.6", "0", "40.6", "101", "61", "0", "40"},
        // A negative difference does not turn the empty c13 or c11 negative.
        {"negative, empty c13 and c11", "101.6", "0", "0", "101", "101", "0", "0"},
    };
    for (const auto& c : cases) {
        SprRow t(34, 16);
        t.c(10) = N(c.c10), t.c(11) = N(c.c11), t.c(13) = N(c.c13), t.c(14) = N(c.c14);
        place_rouble(t);
        EXPECT_EQ(t.c(10), N(c.w10)) << c.name;
        EXPECT_EQ(t.c(11), N(c.w11)) << c.name;
        EXPECT_EQ(t.c(13), N(c.w13)) << c.name;
    }
}

// c9 is both input and result: 5 + 3 + 2 + 1 = 11. It is then subtracted from c3 + c4 + c5, giving
// 150 - 11 = 139 in c10.
TEST(Closing, AmbulanceAndParaclinicAndSingleChannel) {
    Accum amb;
    amb.sets[1] = make_set(13, 0, {"53_2_53"});
    SprRow& r = row(amb.sets[1], 2);
    r.c(3) = N("100"), r.c(4) = N("20"), r.c(5) = N("30"), r.c(6) = N("5"), r.c(7) = N("3"), r.c(8) = N("2"),
    r.c(9) = N("1");
    PSPRSKPOM(amb, 2);
    EXPECT_EQ(r.c(9), N("11"));
    EXPECT_EQ(r.c(10), N("139"));
    EXPECT_EQ(row(amb.sets[1], 1).c(10), N("139"));

    // The year and care part decide which cells hold the two operands and the result, so the set's
    // width has to match them. Each row gets a - b: 100 - 30 = 70 and 10 - 0 = 10, which makes 80
    // in row 1.
    struct Par {
        const char* year;
        int n, care_part, a, b, out;
    } pars[] = {{"2019", 4, 0, 2, 3, 4}, {"2020", 23, 0, 20, 21, 22}, {"2020", 14, 3, 12, 13, 14}};
    for (const auto& c : pars) {
        Accum p;
        // The paraclinic rows are in sets[0], unlike the other sets in this test.
        p.sets[0] = make_set(c.n, 0, {"53_2_53", "57_2_57"});
        row(p.sets[0], 2).c(c.a) = N("100"), row(p.sets[0], 2).c(c.b) = N("30");
        row(p.sets[0], 3).c(c.a) = N("10");
        PSPRPAR(p, 1, c.care_part, c.year);
        EXPECT_EQ(row(p.sets[0], 2).c(c.out), N("70")) << c.year << " " << c.n;
        EXPECT_EQ(row(p.sets[0], 1).c(c.out), N("80")) << c.year << " " << c.n;
    }

    // This closing is checked as a plain column sum, 3 + 4.
    Accum oks;
    oks.sets[1] = make_set(7, 0, {"53_2_53", "57_2_57"});
    row(oks.sets[1], 2).c(7) = N("3"), row(oks.sets[1], 3).c(7) = N("4");
    PSPROKF(oks, 1);
    EXPECT_EQ(row(oks.sets[1], 1).c(7), N("7"));
}

// A row of width 24 with 48 extra cells has a gap: 25 to 29 do not exist, and the extras run from
// 24 + 6 = 30 to 24 + 5 + 48 = 77.
TEST(Closing, CellsOutsideARowAreRefused) {
    SprRow r(24, 48);
    EXPECT_TRUE(r.has(24) && r.has(30) && r.has(77));
    EXPECT_FALSE(r.has(1) || r.has(25) || r.has(29) || r.has(78));
    // c() throws on a missing cell, whereas add() ignores it and get() returns zero, so a wrong
    // cell number passed to those two goes unnoticed.
    EXPECT_THROW(r.c(25), std::out_of_range);
    r.add(78, N("1"));  // counts nowhere
    EXPECT_EQ(r.get(78), Num());
}

}  // namespace
}  // namespace tarvel::reports::certificates
