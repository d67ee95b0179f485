// Code page 866 literals join with "+" whatever stands beside them, and still read as string_view.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text/cp866.hpp"

using namespace tarvel;

// The expected text is converted from UTF-8 by to_cp866, so every way of joining is checked
// against one independent result.
TEST(CpLiteral, JoinsWithEveryKindOfText) {
    const std::string name = "N001";
    const std::string want = text::to_cp866("Файл N001 V");
    EXPECT_EQ("Файл "_cp + name + " V", want);
    EXPECT_EQ("Файл "_cp + std::string_view("N001") + " V", want);
    EXPECT_EQ(std::string("Файл"_cp) + " "_cp + "N001 V", want);
    EXPECT_EQ("Файл"_cp + ' ' + name + ' ' + "V"_cp, want);
    EXPECT_EQ("Файл "_cp + "N001"_cp + " V"_cp, want);
    EXPECT_EQ('<' + "V"_cp + '>', "<V>");
    // The size is 4 because code page 866 holds each Cyrillic letter in one byte, while UTF-8
    // takes two.
    std::string_view sv = "Файл"_cp;
    EXPECT_EQ(sv.size(), 4u);
    EXPECT_EQ(std::string("Файл"_cp), text::to_cp866("Файл"));
}
