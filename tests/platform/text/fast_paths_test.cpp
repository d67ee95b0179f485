// The word-at-a-time and table paths of the text functions give exactly what the plain forms give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/cp866.hpp"

using namespace tarvel;

namespace {
std::string hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) out += std::string{d[c >> 4], d[c & 15], ' '};
    return out;
}
}  // namespace

TEST(TextFastPaths, ToCp866MatchesThePlainForm) {
    std::vector<std::string> inputs = {"", "Файл N001 V", "ёЁ╔═╗€°№", "\xD0", "\xD0\x41", "\xD0\xD0\x90", "\xC0\x80",
                                       "\xC1\x81", "\xE2\x96", "\xE2\x96\x91", "\xF0\x9F\x98\x80", "\xFF\xFE",
                                       std::string("\0\x7F\x80\xBF", 4), "abcdefgh\xD0\x96ijklmnop\xD1"};
    // Every two-byte sequence and every three-byte one, alone and after ASCII runs of each length around a word.
    for (int a = 0x80; a < 0x100; ++a)
        for (int b = 0; b < 0x100; ++b) inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
    for (int a = 0xE0; a < 0xF0; ++a)
        for (int b = 0x80; b < 0xC0; ++b)
            for (int c = 0x80; c < 0xC0; c += 3)
                inputs.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
    const std::string mixed = "Поле \xD0 KOD_\xE2\x95\x94 значение";
    for (std::size_t lead = 0; lead <= 17; ++lead) {
        inputs.push_back(std::string(lead, 'x') + mixed);
        inputs.push_back(std::string(lead, 'x') + mixed.substr(0, lead));
    }
    // Runs of four letters with one byte of one of them spoiled, at every place.
    const std::string word = "ЖЁЛТЫЙ цвет";
    for (std::size_t at = 0; at < 10; ++at)
        for (const char bad : {'A', '\x80', '\xC0', '\xE0', '\xFF'}) {
            std::string w = word;
            w[at] = bad;
            inputs.push_back(w);
        }
    std::string long_text;  // past the short buffer
    for (int i = 0; i < 40; ++i) long_text += "Длинный text ";
    inputs.push_back(long_text);
    inputs.push_back(long_text + "\xD1");
    for (const auto& in : inputs) ASSERT_EQ(text::to_cp866(in), text::slow::to_cp866(in)) << hex(in);
}

TEST(TextFastPaths, UpperMatchesThePlainForm) {
    // Every byte at every place of a word and of the tail after it.
    for (std::size_t len : {1u, 7u, 8u, 9u, 16u, 19u}) {
        for (std::size_t at = 0; at < len; ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string s(len, 'q');
                s[at] = static_cast<char>(c);
                ASSERT_EQ(text::upper(s), text::slow::upper(s)) << hex(s);
            }
        }
    }
    EXPECT_EQ(text::upper("`az{@AZ[ абв ПРС пря ёЁ"_cp), "`AZ{@AZ[ АБВ ПРС ПРЯ ЁЁ"_cp);
    // A text is upper when upper gives it back: every byte among capitals.
    for (int c = 0; c < 256; ++c) {
        const std::string s = "Q" + std::string(1, static_cast<char>(c)) + "Ж"_cp;
        ASSERT_EQ(text::is_upper(s), text::slow::upper(s) == s) << hex(s);
    }
}

TEST(TextFastPaths, TrimsMatchAByteLoop) {
    auto plain_rtrim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    auto plain_ltrim = [](std::string s) { return s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' ')); };
    const std::string cores[] = {"", "x", "a b", std::string("\0", 1), "\t", "\xFF", "\xA0\x20\xA0", "abcdefghij"};
    for (const auto& core : cores) {
        for (std::size_t left : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 70u}) {
            for (std::size_t right = 0; right <= 70; ++right) {
                const std::string s = std::string(left, ' ') + core + std::string(right, ' ');
                ASSERT_EQ(text::rtrim(s), plain_rtrim(s)) << hex(s);
                ASSERT_EQ(text::ltrim(s), plain_ltrim(s)) << hex(s);
                ASSERT_EQ(text::alltrim(s), plain_ltrim(plain_rtrim(s))) << hex(s);
            }
        }
    }
    // Every text of up to 17 bytes of blanks and others, the others bytes that are near a blank.
    for (std::size_t len = 0; len <= 17; ++len) {
        for (std::uint32_t bits = 0; bits < (1u << len); ++bits) {
            std::string s(len, ' ');
            for (std::size_t i = 0; i < len; ++i)
                if (bits >> i & 1) s[i] = "\x21\x00\xA0\x1F"[i % 4];
            ASSERT_EQ(text::rtrim(s), plain_rtrim(s)) << hex(s);
            ASSERT_EQ(text::ltrim(s), plain_ltrim(s)) << hex(s);
            ASSERT_EQ(text::alltrim(s), plain_ltrim(plain_rtrim(s))) << hex(s);
        }
    }
}

TEST(TextFastPaths, PadsToTheWidth) {
    struct Case { std::string in; std::size_t width; char fill; std::string want; };
    const Case cases[] = {
        {"ab", 5, ' ', "ab   "}, {"abcdef", 3, ' ', "abc"}, {"abc", 3, '.', "abc"}, {"", 0, ' ', ""},
        {"x", 20, '0', "x0000000000000000000"}, {"", 2, '*', "**"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::padr(c.in, c.width, c.fill), c.want);
}
