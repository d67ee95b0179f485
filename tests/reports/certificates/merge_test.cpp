// Merging an МО's pair into a higher one, sub-rows by executor, and the identified section taken off.
#include <gtest/gtest.h>

#include "reports/certificates/accumulator.hpp"

namespace tarvel::reports::certificates {
namespace {

// Merges small hand-made row sets and checks the sums by hand. Rows meet by key and sub-rows by
// executor; an identified section is first passed through PWORK9_IDENT and then merged like any
// other. The last test fills sets through FADDIDENT alone.
Num N(const char* s) { return *Num::parse(s); }

SprRow keyed(const char* key, const char* c2) {
    SprRow r(24, 0);
    r.key = key;
    r.key_text = key;
    r.c(2) = N(c2);
    return r;
}

TEST(Merge, RowsByKeySubRowsByExecutorAndTheIdentifiedSectionTakenOff) {
    Accum a, b, total;
    a.sets[1] = {keyed("", "100"), keyed("53_2_53", "60"), keyed("-1", "40")};
    SprRow sub(24, 0);
    sub.executor = 7;
    sub.c(2) = N("60");
    row(a.sets[1], 2).subs.push_back(sub);
    b.sets[1] = {keyed("", "30"), keyed("57_2_57", "10"), keyed("53_2_53", "20")};
    row(b.sets[1], 3).subs.push_back(sub);
    PWORK9_M(1, a, total, 29, 2, 0, "2011");
    PWORK9_M(1, b, total, 29, 2, 0, "2011");
    const RowSet& s = total.sets[1];
    ASSERT_EQ(rows(s), 4);
    // Amounts add up by key, not by position: "53_2_53" is row 2 in a and row 3 in b, giving 60 +
    // 20 = 80.
    EXPECT_EQ(row(s, 1).c(2), N("130"));
    EXPECT_EQ(row(s, 2).key, "53_2_53");
    EXPECT_EQ(row(s, 2).c(2), N("80"));
    ASSERT_EQ(row(s, 2).subs.size(), 1u);
    EXPECT_EQ(row(s, 2).subs[0].c(2), N("120"));
    EXPECT_EQ(row(s, 3).key, "57_2_57");  // appended, then sorted before "-1"
    EXPECT_EQ(row(s, 4).key, "-1");
    EXPECT_TRUE(total.sets[0].empty());

    // The identified section: its "-1" row is negated and merged, so the month keeps only the care of
    // the month itself.
    Accum ident;
    // Both rows fall by 25: the total from 130 to 105, "-1" from 40 to 15.
    ident.sets[1] = {keyed("", "25"), keyed("-1", "25")};
    PWORK9_IDENT(1, ident, 29, 1);
    PWORK9_M(1, ident, total, 29, 1, 0, "2011");
    EXPECT_EQ(row(s, 1).c(2), N("105"));
    EXPECT_EQ(row(s, 4).c(2), N("15"));
}

TEST(Merge, IdentifiedLinesOfTwoExecutorsShareTheUnidentifiedRow) {
    const SprRow tmpl(34, 16);
    for (int kind : {1, 2}) {
        RowSet set;
        // Executor 7 comes twice and keeps one sub-row, 10 + 5 = 15. Executor -1 gets no row, only
        // null.
        FADDIDENT(kind, set, 7, tmpl, "MO")->c(2) += N("10");
        FADDIDENT(kind, set, 8, tmpl, "MO")->c(2) += N("20");
        FADDIDENT(kind, set, 7, tmpl, "MO")->c(2) += N("5");
        EXPECT_EQ(FADDIDENT(kind, set, -1, tmpl, "MO"), nullptr);
        // The "-1" row is the last in both kinds.
        const int d = kind == 2 ? 4 : 2;
        ASSERT_EQ(rows(set), d) << kind;
        EXPECT_EQ(row(set, d).key, "-1");
        ASSERT_EQ(row(set, d).subs.size(), 2u);
        EXPECT_EQ(row(set, d).subs[0].executor, 7);
        EXPECT_EQ(row(set, d).subs[0].c(2), N("15"));
        EXPECT_EQ(row(set, d).subs[1].c(2), N("20"));
    }
}

}  // namespace
}  // namespace tarvel::reports::certificates
