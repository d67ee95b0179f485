// Months of a year: parsing "YYYYMM", order, arithmetic, and literals checked by the compiler.
#include <gtest/gtest.h>

#include "platform/value/yearmonth.hpp"

using namespace tarvel;

namespace {

// These checks run in the compiler, so the literal, the comparisons and plus() must stay usable in
// constant expressions.
static_assert("202501"_ym == YearMonth(2025, 1));
static_assert("202412"_ym < "202501"_ym);
static_assert(YearMonth(2025, 1) >= "202101");
// The empty month sorts before January of year 1.
static_assert(YearMonth() < "000101"_ym);
// Going back 13 months from 202501 passes 202401 and crosses a second year end to 202312.
static_assert("202412"_ym.plus(1) == "202501"_ym && "202501"_ym.plus(-13) == "202312"_ym);
// "20251"_ym, "202513"_ym and ym < "2025" do not compile.

TEST(YearMonth, ParsesSixDigitsAndNothingElse) {
    struct Case {
        const char* text;
        int year, month;  // 0, 0: the empty month
    } cases[] = {
        {"202501", 2025, 1}, {"20241231", 2024, 12}, {"199912", 1999, 12}, {"202500", 0, 0},
        {"202513", 0, 0},    {"2025 1", 0, 0},       {"      ", 0, 0},     {"20251", 0, 0},
        {"", 0, 0},          {"000001", 0, 0},
    };
    for (const auto& c : cases) {
        // Only the first six characters count, so "20241231" gives 202412, while year 0 in
        // "000001" gives the empty month.
        const YearMonth m = YearMonth::parse(c.text);
        EXPECT_EQ(m.year(), c.year) << c.text;
        EXPECT_EQ(m.month(), c.month) << c.text;
        EXPECT_EQ(m.empty(), c.year == 0) << c.text;
        if (!m.empty()) {
            EXPECT_EQ(m.text(), std::string(c.text).substr(0, 6)) << c.text;
        }
    }
    EXPECT_EQ(YearMonth().text(), "      ");
}

TEST(YearMonth, OrderIsTheOrderOfTheTextsAndOfDates) {
    const YearMonth months[] = {YearMonth(), "199912"_ym, "200001"_ym, "202409"_ym, "202410"_ym, "202501"_ym};
    // Comparing neighbours is enough, since the list is ascending and covers a year change and the
    // step from 09 to 10.
    for (std::size_t i = 0; i + 1 < std::size(months); ++i) {
        EXPECT_LT(months[i], months[i + 1]) << i;
        if (!months[i].empty()) {
            EXPECT_LT(months[i].text(), months[i + 1].text()) << i;
        }
    }
    // The day is dropped.
    EXPECT_EQ(YearMonth::of(Date::ymd(2024, 10, 31)), "202410"_ym);
    EXPECT_TRUE(YearMonth::of(Date()).empty());
}

}  // namespace
