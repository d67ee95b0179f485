// The fast paths of number text (STR, the text of a number, VAL of field bytes) give exactly what the
// plain forms give, at every width and decimal count, on both sides of the machine word.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/value/date.hpp"
#include "platform/value/number.hpp"
#include "platform/value/value.hpp"

using namespace tarvel;

namespace {

using i128 = __int128;

std::string shown(i128 m) {
    char buf[Num::kTextMax];
    return std::string(buf, slow::to_chars(Num::raw(m), 12, buf)) + "e-0";
}

// Mantissas (units of 10^-12) around every place where the fast paths choose or round.
std::vector<i128> edge_mantissas() {
    std::vector<i128> out = {0, 1, 4, 5, 9, INT64_MAX, INT64_MAX - 1, static_cast<i128>(INT64_MAX) + 1,
                             static_cast<i128>(INT64_MAX) + 500000000000LL};
    i128 p = 1;
    for (int k = 0; k <= 12; ++k, p *= 10) {
        // Halves and near-halves at each decimal place, whole values and one unit beside them.
        for (i128 m : {5 * p, 5 * p - 1, 5 * p + 1, 15 * p, 25 * p, 10 * p - 1, 10 * p, 995 * p, 9995 * p})
            out.push_back(m);
    }
    const i128 one = Num::kOne;
    for (i128 whole : {static_cast<i128>(1), static_cast<i128>(42), static_cast<i128>(9223372),
                       static_cast<i128>(9223373), static_cast<i128>(99999999), static_cast<i128>(123456789012345),
                       static_cast<i128>(999999999999999999LL)}) {
        out.push_back(whole * one);
        out.push_back(whole * one + one / 2);
        out.push_back(whole * one + one / 2 - 1);
        out.push_back(whole * one + 125000000000LL);
    }
    out.push_back(~(static_cast<unsigned __int128>(1) << 127));  // the largest value
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) out.push_back(-out[i]);
    out.push_back(INT64_MIN);
    out.push_back(static_cast<i128>(INT64_MIN) - 1);
    return out;
}

}  // namespace

TEST(NumberFastPaths, StrAndTextMatchThePlainForms) {
    const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 20, 24, 30, 41, 64, 65, 80};
    for (const i128 m : edge_mantissas()) {
        const Num n = Num::raw(m);
        for (int dec = -1; dec <= 13; ++dec) {
            char want[Num::kTextMax], got[Num::kTextMax];
            const std::size_t wlen = slow::to_chars(n, dec, want);
            ASSERT_EQ(std::string(got, n.to_chars(dec, got)), std::string(want, wlen)) << shown(m) << " dec " << dec;
            ASSERT_EQ(n.to_text(dec), std::string(want, wlen)) << shown(m) << " dec " << dec;
            for (const int w : widths)
                ASSERT_EQ(str(n, w, dec), slow::str(n, w, dec)) << shown(m) << " width " << w << " dec " << dec;
        }
    }
}

TEST(NumberFastPaths, StrEdges) {
    // What the plain form gives at the edges, spelled out: negative zero, halves away from zero, overflow
    // of the width, decimals that leave no room.
    struct Case { const char* in; int width, dec; const char* want; };
    const Case cases[] = {
        {"-0.004", 5, 2, " 0.00"},
        {"-0.005", 5, 2, "-0.01"},
        {"-0.4", 3, 0, "  0"},
        {"-0.5", 3, 0, " -1"},
        {"2.5", 1, 0, "3"},
        {"9.5", 1, 0, "*"},
        {"-1", 1, 0, "*"},
        {"99.995", 5, 2, "*****"},
        {"99.994", 5, 2, "99.99"},
        {"1.25", 3, 2, "1.3"},  // two decimals leave no room in three: one is kept
        {"1.25", 2, 1, " 1"},
        {"0.000000000001", 20, 12, "      0.000000000001"},
        {"9223372.036854775807", 12, 2, "  9223372.04"},
        {"-9223372.036854775808", 12, 2, " -9223372.04"},
        {"999999999999999999", 18, 0, "999999999999999999"},
        {"-999999999999999999.5", 19, 0, "*******************"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(*Num::parse(c.in), c.width, c.dec), c.want) << c.in;
        EXPECT_EQ(slow::str(*Num::parse(c.in), c.width, c.dec), c.want) << c.in;
    }
}

TEST(NumberFastPaths, ValAndParseMatchThePlainForms) {
    std::vector<std::string> inputs = {
        "", " ", "        ", "                 ", "-", "+", ".", "-.", "+.", " - 1", "--1", "+-1", "1 .5", "1,5",
        "1e5", "\x80" "1", "1\x80", "12a", "  12.50abc", "0", "-0", "-0.000", "00000000000000000000001",
        "999999999999999999", "9999999999999999999", "-999999999999999999.999999999999",
        "1.123456789012", "1.1234567890125", "1.1234567890124", "-1.12345678901249999", ".5", "5.",
        "       -12.50", "\t12", "12\t", std::string("1\0" "2", 3), "99999999999999999999999999999999",
        "170141183460469231731687303.715884105727", "-170141183460469231731687303.715884105728",
        "12 ", " 12 x", "1 2", "+", "-.5 ", "  -  ", "         .", "1.", "\x80", "12.5\x80",
    };
    // Every edge mantissa as text at several decimal counts, bare and inside field blanks.
    for (const i128 m : edge_mantissas()) {
        for (int dec : {0, 2, 5, 12}) {
            const std::string t = Num::raw(m).to_text(dec);
            inputs.push_back(t);
            inputs.push_back("   " + t);
            inputs.push_back(std::string(17, ' ') + t + "  ");
        }
    }
    for (const auto& in : inputs) {
        int got_dec = -1, want_dec = -2;
        ASSERT_EQ(Num::val(in, &got_dec), slow::val(in, &want_dec)) << "[" << in << "]";
        ASSERT_EQ(got_dec, want_dec) << "[" << in << "]";
        got_dec = -1, want_dec = -2;
        ASSERT_EQ(Num::parse(in, &got_dec), slow::parse(in, &want_dec)) << "[" << in << "]";
        ASSERT_EQ(got_dec, want_dec) << "[" << in << "]";
    }
}

TEST(DateFastPaths, EveryDayAndBadBytesMatchThePlainForms) {
    // Every day of the first and last years and of 1896..2104, every 13th day between them, and the empty
    // date, both ways; then texts that are not dates.
    const int last = Date::ymd(9999, 12, 31).serial();
    const int dense_from = Date::ymd(1896, 1, 1).serial(), dense_to = Date::ymd(2104, 12, 31).serial();
    for (int serial = 0; serial <= last;
         serial += serial < 1500 || serial > last - 1500 || (serial >= dense_from && serial <= dense_to) ? 1 : 13) {
        const Date d = serial == 0 ? Date() : Date::ymd(1, 1, 1) + (serial - 1);
        const std::string s = d.dtos();
        ASSERT_EQ(s, slow::dtos(d)) << serial;
        ASSERT_EQ(d.dtoc(), slow::dtoc(d)) << serial;
        ASSERT_EQ(Date::from_dtos(s), d) << s;
        if (!d.empty()) {
            ASSERT_EQ(Date::ymd(d.year(), d.month(), d.day()), d) << s;
            ASSERT_EQ(slow::ymd(d.year(), d.month(), d.day()), d) << s;
        }
    }
    const char* bad[] = {"", "        ", "2024010", "202401011", "00000000", "20240230", "20230229", "21000229",
                         "20240001", "20241301", "20240100", "20240132", "2024010/", "2024010:", "/0240101",
                         "20240 01", " 2024010", "2024\xB0" "101", "2024-1-1", "99991231", "00010101"};
    for (const char* s : bad) EXPECT_EQ(Date::from_dtos(s), slow::from_dtos(s)) << s;
    for (int y : {-1, 0, 1, 4, 100, 1900, 2000, 2023, 2024, 9999, 10000})
        for (int m = -1; m <= 13; ++m)
            for (int d = -1; d <= 32; ++d) ASSERT_EQ(Date::ymd(y, m, d), slow::ymd(y, m, d)) << y << "-" << m << "-" << d;
    EXPECT_TRUE(Date::from_dtos("20240230").empty());
    EXPECT_EQ(Date::from_dtos("20000229"), Date::ymd(2000, 2, 29));
}

// A whole factor (a sign, a count) multiplies without the division by the scale: the product is the exact one
// on either side, a factor a unit away from whole rounds half away from zero as before, and a product too large
// for the mantissa still saturates.
TEST(NumberFastPaths, WholeFactorsMultiplyExactly) {
    const i128 one = Num::kOne;
    auto rounded = [one](i128 p) {  // p / 10^12, half away from zero
        i128 q = p / one, r = p % one;
        if ((r < 0 ? -r : r) * 2 >= one) q += p < 0 ? -1 : 1;
        return q;
    };
    const i128 largest = ~(static_cast<unsigned __int128>(1) << 127);
    for (const i128 m : edge_mantissas()) {
        for (const long long k : {0LL, 1LL, -1LL, 2LL, -3LL, 12LL, 1000LL, 9223372LL, -9223372LL}) {
            const Num whole = Num::raw(k * one);
            const bool fits = m == 0 || (m <= largest / (k < 0 ? -k : (k == 0 ? 1 : k)) &&
                                         m >= -largest / (k < 0 ? -k : (k == 0 ? 1 : k)));
            if (fits) {
                ASSERT_EQ((Num::raw(m) * whole).mantissa(), m * k) << shown(m) << " * " << k;
                ASSERT_EQ((whole * Num::raw(m)).mantissa(), m * k) << k << " * " << shown(m);
            }
            // A unit away from whole: the general product, for mantissas whose product fits a wide word.
            const i128 near = k * one + 1;
            if (m > -(static_cast<i128>(1) << 62) && m < (static_cast<i128>(1) << 62) && k > -100000 && k < 100000)
                ASSERT_EQ((Num::raw(m) * Num::raw(near)).mantissa(), rounded(m * near)) << shown(m) << " * " << k;
        }
    }
    EXPECT_EQ((Num::raw(largest) * Num(2)).mantissa(), largest);
    EXPECT_EQ((Num(-2) * Num::raw(largest)).mantissa(), -largest);
}
