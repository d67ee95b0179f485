// The table routines of the hospital documents: flattening group rows with sorted sub-rows as text, and
// adding the numeric spans of one row into another.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/summary/table_routines.hpp"

namespace tarvel::reports::summary {
namespace {

shell::MGCOLUMN column(int dec) {
    shell::MGCOLUMN c;
    c.width = 8;
    c.decimals = dec;
    c.total = true;
    return c;
}

// A group row keeps its numbers (they are the totals); its sub-rows follow sorted by name, their numbers as
// text with the column's decimals and zeros empty, so the totals line counts each line once.
TEST(Fsv4e1, GroupRowsStayNumbersSubRowsBecomeSortedText) {
    const std::vector<shell::MGCOLUMN> cols{column(0), column(0), column(0), column(0), column(2)};
    const Value subs = Value::array({Value::array({Value(text::to_cp866("б-клиника")), Value("x"), Value("y"), Value(3), Value(*Num::parse("1.5"))}),
                                     Value::array({Value(text::to_cp866("А-клиника")), Value("x"), Value("y"), Value(0), Value(Num(2))})});
    const TableRows rows{{Value("Group"), Value("k"), Value("l"), Value(3), Value(*Num::parse("3.5")), subs}};
    const TableRows out = FSV4E_1(rows, cols, 6);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].size(), 5u);
    EXPECT_TRUE(out[0][3].is_number());
    EXPECT_EQ(out[1][0].text(), text::to_cp866("А-клиника"));  // upper-case order: "А" before "Б"
    EXPECT_EQ(out[1][3].text(), "");                            // a zero prints empty
    EXPECT_EQ(out[1][4].text(), "2.00");
    EXPECT_EQ(out[2][3].text(), "3");
    EXPECT_EQ(out[2][4].text(), "1.50");
    EXPECT_EQ(out[2][1].text(), "x");  // the cells before the first number as they are
}

TEST(Pmask2, AddsOnlyTheNumericSpansAndStaysInsideTheRow) {
    TableRows dst{std::vector<Value>(41, Value(Num(1)))};
    TableRows src{std::vector<Value>(38, Value(Num(10)))};
    src[0][4] = Value("text");  // not a number: not added
    PMASK2(dst, 1, src, 1);
    for (int c = 1; c <= 41; ++c) {
        const bool in_span = (c >= 4 && c <= 9) || (c >= 15 && c <= 18) || (c >= 23 && c <= 26) ||
                             (c >= 31 && c <= 33) || (c >= 36 && c <= 38);
        const Num want = in_span && c != 5 ? Num(11) : Num(1);
        EXPECT_EQ(dst[0][static_cast<std::size_t>(c - 1)].num(), want) << "cell " << c;
    }
    PMASK2(dst, 2, src, 1);  // no such row: nothing
    EXPECT_EQ(dst.size(), 1u);
}

}  // namespace
}  // namespace tarvel::reports::summary
