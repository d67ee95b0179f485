// The merged set of a month, the per-key list and the contracts menu of the consolidated certificate.
#include <gtest/gtest.h>

#include "reports/certificates/svod10_tables.hpp"

namespace tarvel::reports::certificates {
namespace {

RowSet set_of(const std::vector<std::pair<std::string, int>>& keys) {
    RowSet s;
    s.push_back(SprRow(24, 0));
    for (const auto& [k, v] : keys) {
        SprRow r(24, 0);
        r.key = r.key_text = k;
        r.c(2) = Num(v);
        row(s, 1).c(2) += Num(v);
        s.push_back(r);
    }
    return s;
}

TEST(Svod10Tables, MergedSetAddsTheExecutorSetByKey) {
    Triple t;
    t[0] = set_of({{"53", 10}, {"57", 20}});
    t[1] = set_of({{"57", 5}, {"55", 7}});
    merge_triple(t, "2016");
    ASSERT_EQ(rows(t[2]), 4);
    EXPECT_EQ(row(t[2], 1).c(2), Num(42));
    EXPECT_EQ(row(t[2], 2).key, "53");
    EXPECT_EQ(row(t[2], 3).key, "55");
    EXPECT_EQ(row(t[2], 3).c(2), Num(7));
    EXPECT_EQ(row(t[2], 4).c(2), Num(25));
    // The executor set is left as it was.
    EXPECT_EQ(rows(t[1]), 3);
    // Only one set with rows: a copy of it.
    Triple one;
    one[1] = set_of({{"57", 5}});
    merge_triple(one, "2016");
    EXPECT_EQ(rows(one[2]), 2);
    Triple none;
    merge_triple(none, "2016");
    EXPECT_TRUE(none[2].empty());
}

TEST(Svod10Tables, PerKeyListAndContractsMenu) {
    KeyList keys;
    Triple a;
    a[0] = set_of({{"57", 1}});
    a[1] = set_of({{"53", 2}});
    merge_triple(a, "2016");
    PWORK10_21(a, keys, "2016");
    Triple b;
    b[1] = set_of({{"53", 3}, {"59", 4}});
    merge_triple(b, "2016");
    PWORK10_21(b, keys, "2016");
    ASSERT_EQ(keys.size(), 3u);
    const auto menu = PDOGOVOR(keys);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, "53");
    EXPECT_EQ(menu[0].position, 2);
    EXPECT_EQ(menu[2].text, "59");
    EXPECT_EQ(menu[2].position, 4);
    // "53" holds one executor row of each МО and the merged rows.
    EXPECT_EQ(keys[0].key, "53");
    EXPECT_EQ(keys[0].sets[1].size(), 2u);
    EXPECT_EQ(keys[0].sets[2].size(), 2u);
    EXPECT_TRUE(keys[0].sets[0].empty());
    EXPECT_FALSE(keys[0].fund_holder());
    EXPECT_EQ(keys[1].key, "57");
    EXPECT_EQ(keys[1].sets[0].size(), 1u);
    EXPECT_EQ(keys[1].sets[2].size(), 1u);
}

}  // namespace
}  // namespace tarvel::reports::certificates
