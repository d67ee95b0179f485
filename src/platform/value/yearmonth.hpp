// A month of a year, for the rules that change from a month on ("from 202501"). Written in the program as
// "YYYYMM": `"202501"_ym`, or a six-digit literal compared with a YearMonth (`ym >= "202101"`), both checked
// by the compiler. The empty month (no date, blanks) comes before every other.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "platform/value/date.hpp"

namespace tarvel {

class YearMonth {
public:
    constexpr YearMonth() = default;
    // A month 1..12 of a year 1..9999; anything else is the empty month.
    constexpr YearMonth(int year, int month)
        : n_(year >= 1 && year <= 9999 && month >= 1 && month <= 12 ? year * 12 + month - 1 : 0) {}
    // A six-digit literal "YYYYMM", checked at compile time.
    template <std::size_t N>
    consteval YearMonth(const char (&yyyymm)[N]) : YearMonth(literal(yyyymm, N - 1)) {}

    // The month of a date (the empty month for the empty date).
    static YearMonth of(Date d) { return d.empty() ? YearMonth() : YearMonth(d.year(), d.month()); }
    // "YYYYMM" (more characters, such as a "YYYYMMDD" date, are ignored); anything else is the empty month.
    static constexpr YearMonth parse(std::string_view s) {
        if (s.size() < 6) return {};
        int v[6];
        for (int i = 0; i < 6; ++i) {
            if (s[i] < '0' || s[i] > '9') return {};
            v[i] = s[i] - '0';
        }
        return YearMonth(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5]);
    }

    constexpr bool empty() const { return n_ == 0; }
    constexpr int year() const { return empty() ? 0 : n_ / 12; }
    constexpr int month() const { return empty() ? 0 : n_ % 12 + 1; }
    // "YYYYMM"; six blanks for the empty month.
    std::string text() const {
        if (empty()) return std::string(6, ' ');
        std::string s = std::to_string(year());
        s = std::string(4 - s.size(), '0') + s;
        return s + static_cast<char>('0' + month() / 10) + static_cast<char>('0' + month() % 10);
    }
    // The month `k` months later (earlier for a negative k).
    constexpr YearMonth plus(int k) const {
        if (empty()) return {};
        const int m = n_ + k;
        return YearMonth(m / 12, m % 12 + 1);
    }

    constexpr bool operator==(const YearMonth&) const = default;
    constexpr std::strong_ordering operator<=>(const YearMonth&) const = default;

private:
    static consteval YearMonth literal(const char* s, std::size_t n) {
        if (n != 6) throw "a month literal has six digits: YYYYMM";
        YearMonth m = parse(std::string_view(s, n));
        if (m.empty()) throw "not a month: YYYYMM with a month 01..12";
        return m;
    }
    int n_ = 0;  // year * 12 + month - 1; 0 is empty
};

// "202501"_ym
template <std::size_t N>
struct YmLiteral {
    char s[N]{};
    consteval YmLiteral(const char (&v)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = v[i];
    }
};
template <YmLiteral L>
consteval YearMonth operator""_ym() {
    return YearMonth(L.s);
}

}  // namespace tarvel

using tarvel::operator""_ym;
