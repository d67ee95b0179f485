// A progress bar is drawn again only when its whole percent changes: the values of each percent that the
// window keeps show that percent, and from zero on they are all the values that show it.
#include <gtest/gtest.h>

#include <limits>

#include "intake/reception/progress_window.hpp"

namespace tarvel::intake {
namespace {

TEST(ProgressBar, EachPercentsSpanHoldsTheValuesThatShowIt) {
    const long long big = std::numeric_limits<long long>::max();
    for (long long total : {0LL, 1LL, 3LL, 7LL, 99LL, 100LL, 101LL, 199LL, 5000LL, 100001LL, big / 50, big}) {
        // Values around every percent's edges, below zero and past the total.
        std::vector<long long> values = {std::numeric_limits<long long>::min(), -5, -1, 0, 1, 2, total - 1, total,
                                         big};
        if (total < big) values.push_back(total + 1);
        for (int pc = 0; pc <= 100; ++pc) {
            const long long edge = static_cast<long long>(static_cast<__int128>(pc) * total / 100);
            for (long long d : {-2LL, -1LL, 0LL, 1LL, 2LL})
                if ((d < 0 && edge >= std::numeric_limits<long long>::min() - d) || (d >= 0 && edge <= big - d))
                    values.push_back(edge + d);
        }
        for (int pc = 0; pc <= 100; ++pc) {
            const auto [from, to] = bar_span(pc, total);
            for (long long v : values) {
                if (v >= from && v <= to) {
                    EXPECT_EQ(bar_percent(v, total), pc) << "total " << total << " value " << v;
                }
                // Every value from zero on lies in the span of the percent it shows.
                if (v >= 0 && bar_percent(v, total) == pc) {
                    EXPECT_TRUE(v >= from && v <= to) << "total " << total << " value " << v;
                }
            }
        }
    }
    EXPECT_EQ(bar_percent(50, 200), 25);
    EXPECT_EQ(bar_percent(300, 200), 100);
    EXPECT_EQ(bar_percent(-3, 200), 0);
}

}  // namespace
}  // namespace tarvel::intake
