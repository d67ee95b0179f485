/*
 * Works out ages, tests for counted weekends, converts Roman numerals both ways and checks the
 * characters of names. The functions stand alone except for two pairs: ROMTONUM converts its
 * result back through NUMTOROM to verify it, and CHECKNAME prepares a text for check_upper_name,
 * which does the scan.
 */
#include "intake/controls/ages.hpp"

#include <array>
#include <utility>

#include "intake/controls/kit.hpp"
#include "platform/sys/clock.hpp"

namespace tarvel::intake::controls {

int FCALAGE(Date birth, Date on) {
    // Each date's parts are read together: a date's parts are worked out once for the day asked last.
    const int on_year = on.year(), on_month = on.month(), on_day = on.day();
    const int birth_year = birth.year(), birth_month = birth.month(), birth_day = birth.day();
    int years = on_year - birth_year;
    // The birthday itself completes the year. For a birth on 29 February, 28 February still
    // compares as earlier, so in a common year the age rises on 1 March.
    if (on_month < birth_month || (on_month == birth_month && on_day < birth_day)) --years;
    return years;
}

Num FCALAGEYM(Date birth, Date on, Num form) {
    const int diff = on.year() - birth.year();
    if (diff > 2) return Num(diff);
    int years = diff, months = on.month() - birth.month();
    // Borrows a year: birth in November 2023 and a date in February 2025 give 2 years and -9
    // months, hence 1 year and 3 months, returned as 1.03.
    if (months < 0) months += 12, --years;
    const int hundredths = years * 100 + months;  // years.months
    // Birth in July 2023 and a date in February 2025 make 107: the result is 2 by default, but
    // 1.07 with the form 1.06.
    const int limit = form == Num::val("1.06") ? 107 : 106;
    if (diff == 2 && hundredths > limit) return Num(2);
    return Num::val(std::to_string(years) + "." + (months < 10 ? "0" : "") + std::to_string(months));
}

bool FDAY67(const Reception& r, Date d) {
    if (d.empty()) return false;
    const int y = d.year();
    const int current = Date::of(sys::clock().wall_time()).year();
    const bool counted = y == 2020 || (y == 2021 && from(r, "202107"_ym)) || (y >= 2022 && y <= current);
    return counted && (d.dow() == 1 || d.dow() == 7);
}

namespace {

constexpr std::array<std::pair<std::string_view, int>, 13> kRoman{{{"M", 1000}, {"CM", 900}, {"D", 500},
                                                                    {"CD", 400}, {"C", 100}, {"XC", 90},
                                                                    {"L", 50}, {"XL", 40}, {"X", 10},
                                                                    {"IX", 9}, {"V", 5}, {"IV", 4},
                                                                    {"I", 1}}};

}  // namespace

std::string NUMTOROM(int n) {
    std::string out;
    // Greedy from the largest value down, so kRoman must stay in descending order: 1994 gives M,
    // CM, XC, IV. Zero and negative numbers give an empty text.
    for (const auto& [sym, v] : kRoman)
        while (n >= v) out += sym, n -= v;
    return out;
}

int ROMTONUM(std::string_view s) {
    int n = 0;
    std::size_t at = 0;
    for (const auto& [sym, v] : kRoman)
        while (s.substr(at, sym.size()) == sym) n += v, at += sym.size();
    // The scan alone would take IIII as 4; converting 4 back gives IV, so the text is refused.
    if (at != s.size() || n == 0 || NUMTOROM(n) != s) return 0;
    return n;
}

std::string CHECKNAME(std::string_view in, const NameChars& a) { return check_upper_name(text::upper(text::rtrim(in)), a); }

std::string check_upper_name(std::string_view s, const NameChars& a) {
    static const std::array<bool, 256> russian = [] {
        std::array<bool, 256> in{};
        for (const char c : cp("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ")) in[static_cast<unsigned char>(c)] = true;
        return in;
    }();
    auto allowed = [&](char c) {
        return (a.russian && russian[static_cast<unsigned char>(c)]) || (a.latin && c >= 'A' && c <= 'Z') ||
               (a.digits && c >= '0' && c <= '9') || a.others.find(c) != std::string::npos;
    };
    auto separator = [&](char c) { return a.separators.find(c) != std::string::npos; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (allowed(c)) continue;
        if (!separator(c)) return cp("недопустимые символы");
        // Tested before the neighbours are read, which keeps s[i - 1] and s[i + 1] below within
        // the text.
        if (i == 0 || i + 1 == s.size()) return cp("не может начинаться и заканчиваться символом-разделителем");
        if (!allowed(s[i - 1]) || !allowed(s[i + 1])) return cp("число разделителей между символами > 1");
    }
    return {};
}

}  // namespace tarvel::intake::controls
