/*
 * Checks code page 866 text, decimal numbers, dates and scoped variables against results written
 * out by hand. Most tests walk a table of cases or compare single calls, and each builds its own
 * values, so none depends on another. Text with Cyrillic goes through the _cp literal, since the
 * functions under test work on one byte per character.
 */
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "platform/value/value.hpp"
#include "platform/value/vars.hpp"

using namespace tarvel;

TEST(Text, LiteralsAndConversion) {
    // Being constexpr, the literal is converted during compilation, so its size can be asserted
    // statically: 6 letters, a blank, 2 letters and 3 box characters make 12 bytes.
    constexpr auto t = "Тарвел ёЁ╔═╗"_cp;
    static_assert(t.size() == 12);
    EXPECT_EQ(static_cast<unsigned char>(t[0]), 0x92);
    EXPECT_EQ(text::to_utf8(t), "Тарвел ёЁ╔═╗");
    EXPECT_EQ(text::to_cp866("Тарвел ёЁ╔═╗"), t);
    // A character that the code page lacks becomes one question mark, though it takes three bytes
    // in UTF-8.
    EXPECT_EQ(text::to_cp866("€"), "?");
    // The whole alphabet is needed because case has no single offset here: а-п lie 0x20 above
    // their capitals, р-я 0x50 above, and ё just 1 above Ё.
    EXPECT_EQ(text::upper("абвгдеёжзийклмнопрстуфхцчшщъыьэюя abc"_cp), "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ ABC"_cp);
    EXPECT_EQ(text::lower("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ ABC"_cp), "абвгдеёжзийклмнопрстуфхцчшщъыьэюя abc"_cp);
}

TEST(Text, ComparisonRules) {
    struct Case { std::string_view l, r; int cmp; bool exact; };
    // The comparison is not symmetric: swapping the first pair turns 0 into -1, so the order of
    // the arguments matters. The order cases follow byte values: Я is 0x9F and а 0xA0, п is 0xAF
    // and р 0xE0, я is 0xEF and ё 0xF1.
    const Case cases[] = {
        {"Д "_cp, "Д"_cp, 0, false},   // left longer: compared over the right-hand length
        {"Д"_cp, "Д "_cp, -1, false},  // left shorter: not equal
        {"ABC", "", 0, false},          // everything equals the empty text
        {"", "ABC", -1, false},
        {"АБВ"_cp, "АБВ"_cp, 0, true},
        {"Я"_cp, "а"_cp, -1, false},    // code page 866 order: upper case before lower case
        {"п"_cp, "р"_cp, -1, false},    // across the gap of the box characters
        {"я"_cp, "ё"_cp, -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::compare(c.l, c.r), c.cmp) << text::to_utf8(c.l) << " vs " << text::to_utf8(c.r);
        EXPECT_EQ(text::exact_equal(c.l, c.r), c.exact);
    }
}

TEST(Text, TrimsOnlyBlanks) {
    // Blank tails longer than a machine word, shorter ones, none; inner blanks and other spaces kept.
    struct Case { std::string in, rtrim, alltrim; };
    // With 8-byte words, 254 blanks are 31 words and 6 bytes, 19 are two words and 3 bytes, and 8
    // are exactly one word. The last case gives its lengths because a zero byte would otherwise
    // end the string early.
    const Case cases[] = {
        {"", "", ""},
        {std::string(254, ' '), "", ""},
        {"  ab" + std::string(19, ' '), "  ab", "ab"},
        {"a b       c" + std::string(8, ' '), "a b       c", "a b       c"},
        {std::string(9, ' ') + "x", std::string(9, ' ') + "x", "x"},
        {"tab\t" + std::string(3, ' '), "tab\t", "tab\t"},
        {std::string("z\0 ", 3), std::string("z\0", 2), std::string("z\0", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::rtrim(c.in), c.rtrim) << "[" << c.in << "]";
        EXPECT_EQ(text::alltrim(c.in), c.alltrim) << "[" << c.in << "]";
    }
}

TEST(Number, MoneyDoesNotDrift) {
    Num sum;
    Num kopeck = *Num::parse("0.01");
    // One kopeck is 10^10 units of 10^-12, so a million of them make exactly 10^16 units, which is
    // 10000. A binary double would gather error here.
    for (int i = 0; i < 1000000; ++i) sum += kopeck;
    EXPECT_EQ(sum, Num(10000));
    EXPECT_EQ((Num(100) / Num(3)).round(2).to_text(2), "33.33");
    // Dividing by zero yields zero instead of failing.
    EXPECT_EQ((Num(1) / Num(0)), Num(0));
    EXPECT_EQ(Num::parse("2.675")->round(2).to_text(2), "2.68");
    EXPECT_EQ(Num::parse("-2.675")->round(2).to_text(2), "-2.68");
    EXPECT_EQ((*Num::parse("1234567.89") * *Num::parse("1.105")).to_text(5), "1364197.51845");
    // Products and quotients beyond the fast path stay exact.
    Num big = *Num::parse("123456789012345.5");
    // The mantissas are about 1.2e26 and 1e15; their plain product, 1.2e41, would not fit a signed
    // 128-bit word, which ends near 1.7e38.
    EXPECT_EQ((big * Num(1000)).to_text(1), "123456789012345500.0");
    EXPECT_EQ((big / *Num::parse("0.5")).to_text(1), "246913578024691.0");
    // parse refuses text that is not wholly a number, while val keeps the number it starts with.
    EXPECT_FALSE(Num::parse("1.2.3"));
    EXPECT_FALSE(Num::parse("12a"));
    EXPECT_EQ(Num::val("  12.50abc").to_text(2), "12.50");
}

TEST(Number, ValReadsFieldBytes) {
    // Field bytes: long runs of leading blanks, signs, more digits than a machine word, more decimals than
    // are kept (the next one rounds), and what stops the number.
    struct Case { const char* in; const char* text; int dec; };
    // The reported count covers the decimals written, even past the 12 kept. Only the 13th digit
    // rounds: a 5 lifts ...012 to ...013, while the 4 in ...01249 is dropped along with the 9.
    const Case cases[] = {
        {"", "0.000000000000", 0},
        {"                   ", "0.000000000000", 0},
        {"                 -12.50", "-12.500000000000", 2},
        {"        +7", "7.000000000000", 0},
        {"   .5", "0.500000000000", 1},
        {"-", "0.000000000000", 0},
        {"12345678901234567890123", "12345678901234567890123.000000000000", 0},
        {"1.1234567890125", "1.123456789013", 13},
        {"-1.12345678901249", "-1.123456789012", 14},
        {"0.000000000001", "0.000000000001", 12},
        {"  3.25 4", "3.250000000000", 2},
        {"\x80" "12", "0.000000000000", 0},
        {"12/5", "12.000000000000", 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that val stores a count even when it finds no digits and the
        // count is 0.
        int dec = -1;
        EXPECT_EQ(Num::val(c.in, &dec).to_text(12), c.text) << c.in;
        EXPECT_EQ(dec, c.dec) << c.in;
    }
    // Both texts exceed the largest value, about 1.7e26, so both end at the same limit.
    EXPECT_EQ(Num::val("999999999999999999999999999999"), Num::val("99999999999999999999999999999999")) << "saturates";
}

TEST(Number, TextAndWholePartOnBothSidesOfTheMachineWord) {
    // 9223372.036854775807 is the last value whose units fit 64 bits: the digits, the rounding half away
    // from zero and the whole part come out the same on either side of it.
    struct Case { const char* in; int dec; const char* text; long long whole; };
    // Text rounds but the whole part truncates: -9223372.5 prints as -9223373 and yields -9223372.
    // A whole part beyond 64 bits stops at the largest long long, and a negative value that rounds
    // to zero loses its minus.
    const Case cases[] = {
        {"9223372.036854775807", 3, "9223372.037", 9223372},
        {"9223372.036854775808", 3, "9223372.037", 9223372},
        {"-9223372.036854775808", 0, "-9223372", -9223372},
        {"-9223372.5", 0, "-9223373", -9223372},
        {"-9223373.5", 0, "-9223374", -9223373},
        {"12345678901234567890.5", 0, "12345678901234567891", 9223372036854775807LL},
        {"-0.004", 2, "0.00", 0},
        {"-0.005", 2, "-0.01", 0},
        {"0.000000000001", 12, "0.000000000001", 0},
        {"7", 12, "7.000000000000", 7},
        {"0", 0, "0", 0},
    };
    for (const auto& c : cases) {
        const Num n = *Num::parse(c.in);
        EXPECT_EQ(n.to_text(c.dec), c.text) << c.in;
        EXPECT_EQ(n.to_int(), c.whole) << c.in;
    }
    EXPECT_EQ(str(*Num::parse("-9223372.5"), 9, 0), " -9223373");
    EXPECT_EQ(str(*Num::parse("12345678901234567890.5"), 19, 0), std::string(19, '*'));
}

TEST(Number, StrWidths) {
    struct Case { Number n; std::string want; };
    // With width 0 and decimals, the point and the decimals are added to the 10 places, so -0.5
    // with one decimal fills 12.
    const Case cases[] = {
        {{Num(5), 0, 0}, "         5"},                            // computed: width 10
        {{*Num::parse("12.5"), 8, 2}, "   12.50"},                // a field's own width and decimals
        {{*Num::parse("-0.5"), 0, 1}, "        -0.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(c.n), c.want);
    EXPECT_EQ(str(Num(42), 4), "  42");
    EXPECT_EQ(str(Num(12345), 4), "****");
    EXPECT_EQ(str(*Num::parse("3.14159"), 6, 2), "  3.14");
    EXPECT_EQ(strzero(Num(7), 3), "007");
    // The minus counts towards the width and stands before the zeros.
    EXPECT_EQ(strzero(Num(-7), 4), "-007");
}

TEST(DateValue, FormatsAndWindow) {
    Date d = Date::ymd(2024, 2, 29);
    EXPECT_EQ(d.dtos(), "20240229");
    EXPECT_EQ(d.dtoc(), "29.02.2024");
    // An impossible day gives the empty date and does not roll over into March.
    EXPECT_TRUE(Date::ymd(2023, 2, 29).empty());
    EXPECT_EQ(Date().dtos(), "        ");
    // Two-digit years split between 89 and 90: the first falls in 2089, the second in 1990.
    EXPECT_EQ(Date::from_text("01.02.89").year(), 2089);
    EXPECT_EQ(Date::from_text("01.02.90").year(), 1990);
    EXPECT_EQ(Date::from_text("31.12.2024"), Date::ymd(2024, 12, 31));
    EXPECT_EQ(Date::from_dtos("20250101") - Date::from_dtos("20241231"), 1);
    EXPECT_EQ(Date::ymd(2026, 12, 14).dow(), 2);  // a Monday
}

TEST(Vars, PrivatesShadowAndUnwind) {
    Vars v;
    v.make_public("CSETYEAR", Value("2024"));
    {
        PrivateScope outer(v);
        outer.make("CSETYEAR", Value("2025"));
        outer.make("aErr", Value::array());
        // Names match regardless of letter case, here and for aErr below.
        EXPECT_EQ(v.get("csetyear").text(), "2025");
        {
            PrivateScope inner(v);
            inner.make("CSETYEAR", Value("2026"));
            // The inner scope made no AERR of its own, so the assignment reaches the outer one and
            // is still there after the inner block ends.
            v.set("AERR", Value(1));  // assigns to the outer private
            EXPECT_EQ(v.get("CSETYEAR").text(), "2026");
        }
        EXPECT_EQ(v.get("CSETYEAR").text(), "2025");
        EXPECT_EQ(v.get("AERR").num(), Num(1));
    }
    // Leaving the outer scope uncovers the public value unchanged, while AERR, which had no public
    // variable beneath it, ceases to exist.
    EXPECT_EQ(v.get("CSETYEAR").text(), "2024");
    EXPECT_FALSE(v.exists("AERR"));
}
