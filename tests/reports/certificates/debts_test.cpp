// The fund-holders' debts of the consolidated certificate as tables of cases over small sets.
#include <gtest/gtest.h>

#include "reports/certificates/debts.hpp"

namespace tarvel::reports::certificates {
namespace {

Num N(int v) { return Num(v); }

constexpr int kPol = 72, kPolExtra = 6;  // the polyclinic layout row from 2015

RowSet make_set(int n, int extra, const std::vector<std::string>& keys) {
    RowSet s;
    s.push_back(SprRow(n, extra));
    for (const auto& k : keys) {
        SprRow r(n, extra);
        r.key = r.key_text = k;
        s.push_back(r);
    }
    return s;
}

TEST(Debts, CoverSplitsTheRepaymentBetweenMonthlyAndEarlierDebt) {
    struct Case {
        const char* name;
        int c11, c14, c34, c46;
        int c50, c51, A, B;
    } cases[] = {
        {"monthly debt covered, rest to the earlier", 100, -150, 80, 40, 50, 0, 50, 30},
        {"balance repays, repayment covers the rest", 100, -60, 80, 70, 0, 40, 0, 30},
        {"repayment short of the monthly debt", 100, -150, 30, 40, 50, 0, 30, 0},
        {"no earlier debt: only A", 100, -150, 80, 0, 50, 0, 50, 0},
        {"balance repays it all: no B", 100, -20, 80, 50, 0, 50, 0, 0},
        {"no repayment", 100, -60, 0, 70, 0, 40, 0, 0},
        {"zero balance is not a debt", 100, -100, 80, 30, 0, 0, 0, 30},
        {"nothing owed", 100, -40, 80, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        RowSet s = make_set(kPol, kPolExtra, {"53", "57"});
        for (int r : {2, 3}) {
            SprRow& w = row(s, r);
            w.c(11) = N(c.c11), w.c(14) = N(c.c14), w.c(34) = N(c.c34), w.c(46) = N(c.c46);
        }
        cover_debts(s);
        for (int r : {2, 3}) {
            const SprRow& w = row(s, r);
            EXPECT_EQ(w.c(50), N(c.c50)) << c.name;
            EXPECT_EQ(w.c(51), N(c.c51)) << c.name;
            EXPECT_EQ(w.c(kPol + 10), N(c.A)) << c.name;
            EXPECT_EQ(w.c(kPol + 11), N(c.B)) << c.name;
        }
        // Row 1 sums what the rows got.
        EXPECT_EQ(row(s, 1).c(50), N(2 * c.c50)) << c.name;
        EXPECT_EQ(row(s, 1).c(51), N(2 * c.c51)) << c.name;
        EXPECT_EQ(row(s, 1).c(kPol + 10), N(2 * c.A)) << c.name;
        EXPECT_EQ(row(s, 1).c(kPol + 11), N(2 * c.B)) << c.name;
    }
    // Before 2015 the row has no cover cells: the debts are still found, nothing is written outside the row.
    RowSet old = make_set(kPol, 0, {"53"});
    row(old, 2).c(11) = N(100), row(old, 2).c(14) = N(-150), row(old, 2).c(34) = N(80);
    cover_debts(old);
    EXPECT_EQ(row(old, 2).c(50), N(50));
}

// One month's merged polyclinic set with one row per key, values {c11, c14, c34, c46, c38}.
Triple month_triple(const std::vector<std::pair<std::string, std::array<int, 5>>>& rows_) {
    Triple t;
    std::vector<std::string> keys;
    for (const auto& r : rows_) keys.push_back(r.first);
    t[2] = make_set(kPol, kPolExtra, keys);
    t[0] = make_set(kPol, kPolExtra, keys);
    t[1] = make_set(kPol, kPolExtra, {});
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& v = rows_[i].second;
        for (RowSet* s : {&t[0], &t[2]}) {
            SprRow& w = row(*s, 2 + static_cast<int>(i));
            w.c(11) = N(v[0]), w.c(14) = N(v[1]), w.c(34) = N(v[2]), w.c(46) = N(v[3]), w.c(38) = N(v[4]);
            for (int c : {11, 14, 34, 46, 38}) row(*s, 1).c(c) += w.c(c);
        }
    }
    return t;
}

TEST(Debts, PDOLG_FDFoldsTheMonthlyDebtAndCarriesIt) {
    Triple t = month_triple({{"53", {100, -150, 80, 40, 200}}, {"57", {100, -60, 80, 70, 300}}});
    row(t[1], 1).c(38) = N(7);
    t[1].front().c(47) = N(99);
    cover_debts(t[2]);
    PDOLG_FD(t, 2016, 3);
    const RowSet& m = t[2];
    // Row "53": monthly debt 50 folded into the totals; final 250, carried 40 + 50.
    EXPECT_EQ(row(m, 2).c(38), N(250));
    EXPECT_EQ(row(m, 2).c(16), N(50));
    EXPECT_EQ(row(m, 2).c(28), N(50));
    EXPECT_EQ(row(m, 2).c(47), N(250));
    EXPECT_EQ(row(m, 2).c(48), N(90));
    // Row "57": repaid 40; no monthly debt to fold, its final is its total less the repaid debt.
    EXPECT_EQ(row(m, 3).c(38), N(300));
    EXPECT_EQ(row(m, 3).c(47), N(260));
    EXPECT_EQ(row(m, 3).c(48), N(30));
    // Row 1 folded its own monthly debt and sums the finals and carries.
    EXPECT_EQ(row(m, 1).c(38), N(550));
    EXPECT_EQ(row(m, 1).c(47), N(510));
    EXPECT_EQ(row(m, 1).c(48), N(120));
    // The fund-holder and executor sets settle at their totals.
    EXPECT_EQ(row(t[0], 2).c(47), N(200));
    EXPECT_EQ(row(t[1], 1).c(47), N(7));
}

TEST(Debts, KeysSettledApartIn2015CarryNothing) {
    struct Case {
        const char* key;
        int month;
        bool settled;
    } cases[] = {{"52_2_52", 4, false}, {"52_2_52", 5, true}, {"52_2_52", 6, true}, {"59_2_59", 7, false},
                 {"59_2_59", 8, true},  {"53", 8, false}};
    for (const auto& c : cases) {
        Triple t = month_triple({{c.key, {100, -150, 80, 40, 200}}});
        cover_debts(t[2]);
        PDOLG_FD(t, 2015, c.month);
        const SprRow& w = row(t[2], 2);
        EXPECT_EQ(w.c(48), c.settled ? N(0) : N(90)) << c.key << " " << c.month;
        EXPECT_EQ(row(t[2], 1).c(48), w.c(48)) << c.key << " " << c.month;
        // The covered parts leave the monthly debt and join the repaid one.
        EXPECT_EQ(w.c(50), c.settled ? N(0) : N(50)) << c.key << " " << c.month;
        EXPECT_EQ(w.c(51), c.settled ? N(30) : N(0)) << c.key << " " << c.month;
    }
    // Another year carries the debt.
    Triple t = month_triple({{"52_2_52", {100, -150, 80, 40, 200}}});
    cover_debts(t[2]);
    PDOLG_FD(t, 2016, 5);
    EXPECT_EQ(row(t[2], 2).c(48), N(90));
}

TEST(Debts, MonthCarryKeepsTheEarlierDebtOfTheFirstMonthAndTheCarryOfTheLast) {
    // Month 1: "53" owes 40 before and carries 90; "57" carries 30. Month 2: "53"'s earlier debt is month 1's
    // carry (90) and it carries 20; "57" is absent in month 2.
    Triple m1 = month_triple({{"53", {100, -150, 80, 40, 200}}, {"57", {100, -60, 80, 70, 300}}});
    cover_debts(m1[2]);
    PDOLG_FD(m1, 2016, 1);
    Triple period;
    PWORK10_M(m1, period, kPol, 2, "2016");
    Triple m2 = month_triple({{"53", {100, -30, 0, 90, 100}}});
    cover_debts(m2[2]);
    PDOLG_FD(m2, 2016, 2);
    EXPECT_EQ(row(m2[2], 2).c(48), N(20));
    PWORK10_M(m2, period, kPol, 2, "2016");
    month_carry(period[2], m2[2], carry_cells(1, 2016));
    const RowSet& p = period[2];
    ASSERT_EQ(rows(p), 3);
    EXPECT_EQ(row(p, 2).c(46), N(40));  // "Долг|пред.|периода": the debt before the period
    EXPECT_EQ(row(p, 2).c(48), N(20));  // "Долг|переход": out of the last month
    // A row absent from the later month keeps its summed values.
    EXPECT_EQ(row(p, 3).c(46), N(70));
    EXPECT_EQ(row(p, 3).c(48), N(30));
    EXPECT_EQ(row(p, 1).c(46), N(110));
    EXPECT_EQ(row(p, 1).c(48), N(50));
}

TEST(Debts, CarryCellsByKindAndYear) {
    struct Case {
        int kind, year, P, C;
    } cases[] = {{1, 2013, 46, 48}, {14, 2016, 28, 31}, {10, 2014, 7, 12}, {10, 2015, 12, 14}, {2, 2016, 0, 0}};
    for (const auto& c : cases) {
        const DebtCells k = carry_cells(c.kind, c.year);
        EXPECT_EQ(k.P, c.P) << c.kind << " " << c.year;
        EXPECT_EQ(k.C, c.C) << c.kind << " " << c.year;
    }
    // A kind without debt cells leaves the set alone.
    RowSet s = make_set(15, 0, {"53"});
    row(s, 2).c(7) = N(5);
    month_carry(s, s, carry_cells(2, 2016));
    EXPECT_EQ(row(s, 2).c(7), N(5));
}

TEST(Debts, FinalRecomputationSettlesTheFundHolderAgainstItsPerCapitaAmount) {
    struct Case {
        const char* name;
        const char* key;
        int month, B, T, P;  // per-capita c11, total c38, the merged set's earlier debt c46
        int S, C;            // settlement c47 and carried debt c48 wanted
    } cases[] = {
        {"per-capita covers the debt", "53", 3, 100, 150, 40, 110, 0},
        {"debt beyond the per-capita amount", "53", 3, 100, 150, 130, 50, 30},
        {"exactly covered", "53", 3, 100, 150, 100, 50, 0},
        {"settled apart in 2015", "52_2_52", 6, 100, 150, 130, 50, 0},
    };
    for (const auto& c : cases) {
        Triple t = month_triple({{c.key, {c.B, 0, 0, 0, c.T}}});
        row(t[2], 2).c(46) = N(c.P), row(t[2], 1).c(46) = N(c.P);
        row(t[0], 2).c(47) = N(999), row(t[0], 1).c(47) = N(999);
        final_recompute(t, 1, 2015, c.month);
        EXPECT_EQ(row(t[0], 2).c(46), N(c.P)) << c.name;
        EXPECT_EQ(row(t[0], 2).c(47), N(c.S)) << c.name;
        EXPECT_EQ(row(t[0], 2).c(48), N(c.C)) << c.name;
        EXPECT_EQ(row(t[0], 1).c(47), N(c.S)) << c.name;
        EXPECT_EQ(row(t[0], 1).c(48), N(c.C)) << c.name;
    }
    // No earlier debt in the period: the fund-holder set stays as it is.
    Triple t = month_triple({{"53", {100, 0, 0, 0, 150}}});
    row(t[0], 2).c(47) = N(7);
    final_recompute(t, 1, 2016, 3);
    EXPECT_EQ(row(t[0], 2).c(47), N(7));
    // All care: S (c30) loses T (n+7) and gets back T less what the per-capita amount (n+6) cannot cover.
    Triple a;
    for (auto& s : a) s = make_set(36, 3, {"53"});
    row(a[2], 2).c(28) = N(130), row(a[2], 1).c(28) = N(130);
    SprRow& f = row(a[0], 2);
    f.c(30) = N(500), f.c(36 + 6) = N(100), f.c(36 + 7) = N(150);
    row(a[0], 1).c(30) = N(500), row(a[0], 1).c(36 + 7) = N(150);
    final_recompute(a, 14, 2016, 3);
    EXPECT_EQ(f.c(30), N(400));
    EXPECT_EQ(f.c(31), N(30));
    EXPECT_EQ(row(a[0], 1).c(30), N(400));
    EXPECT_EQ(row(a[0], 1).c(31), N(30));
}

TEST(Debts, PDOLG_PARSettlesTheOrderingMoParaclinicDebt) {
    struct Case {
        const char* name;
        int year, c2, c5, c18, c29, c33, extra, c34;
        int c30, c32;  // wanted, from c30 = 1000
    } cases[] = {
        // y = 50 + 10 (2015) + 0 - (20 - 5) - 0 + (-10) = 35 against z = 30: the debt is paid.
        {"paid", 2015, 50, 10, -10, 30, 20, 5, 0, 970, 0},
        // 2016 does not count c5: y = 25 < 30: 5 carried, 25 paid.
        {"c5 only before 2016", 2016, 50, 10, -10, 30, 20, 5, 0, 975, 5},
        {"nothing ordered", 2016, 50, 10, 0, 0, 20, 5, 0, 1000, 0},
    };
    for (const auto& c : cases) {
        RowSet s = make_set(36, 3, {"53"});
        for (SprRow& w : s) {
            w.c(2) = N(c.c2), w.c(5) = N(c.c5), w.c(18) = N(c.c18), w.c(29) = N(c.c29), w.c(33) = N(c.c33);
            w.c(36 + 6) = N(c.extra), w.c(34) = N(c.c34), w.c(30) = N(1000), w.c(32) = N(c.c32 ? 77 : 0);
        }
        PDOLG_PAR(s, c.year);
        EXPECT_EQ(row(s, 2).c(30), N(c.c30)) << c.name;
        EXPECT_EQ(row(s, 2).c(32), N(c.c32)) << c.name;
        EXPECT_EQ(row(s, 1).c(30), N(c.c30)) << c.name;
        EXPECT_EQ(row(s, 1).c(32), N(c.c32)) << c.name;
    }
}

}  // namespace
}  // namespace tarvel::reports::certificates
