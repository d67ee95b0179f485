// The certificate menu of the МО list (F6): which certificates a year offers and where the menu starts.
#include <gtest/gtest.h>

#include "shell/navigator.hpp"

namespace tarvel::shell {
namespace {

TEST(ReportKeys, CertificateMenuByYear) {
    struct Case {
        const char* year;
        std::vector<bool> enabled;  // modes 8, 9, 10, 11
        int start;
    } cases[] = {
        {"2009", {true, true, true, true}, 1},
        {"2011", {true, true, true, true}, 1},
        {"2012", {false, false, true, true}, 3},
        {"2013", {false, false, true, false}, 3},
        {"2025", {false, false, true, false}, 3},
    };
    for (const auto& c : cases) {
        int start = 0;
        std::vector<bool> enabled;
        std::vector<int> modes;
        for (const auto& i : certificate_menu(c.year, &start)) {
            modes.push_back(i.mode);
            enabled.push_back(i.enabled);
        }
        EXPECT_EQ(modes, (std::vector<int>{8, 9, 10, 11})) << c.year;
        EXPECT_EQ(enabled, c.enabled) << c.year;
        EXPECT_EQ(start, c.start) << c.year;
    }
}

}  // namespace
}  // namespace tarvel::shell
