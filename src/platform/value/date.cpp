/*
 * Converts between calendar dates, text and the day number that a Date stores. The clock,
 * "YYYYMMDD" and dotted text all end in Date::ymd, which checks the ranges and answers an
 * impossible date with the empty one. The way back goes through civil_of, which splits a day
 * number and keeps the last result per thread, so year(), month() and day() in a row cost one
 * split. The functions in slow reach the same results by plainer steps, so a change to one side
 * has to be matched on the other.
 */
#include "platform/value/date.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tarvel {

namespace {
// Days from civil (H. Hinnant's algorithm), shifted so that 0001-01-01 is day 1.
long days_from_civil(long y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the very end and shifts no other
    // month; January and February belong to the year before.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 0001-01-01 the year becomes 0 and doy 306, and 306 - 719468 + 719163 = 1.
    return era * 146097 + static_cast<long>(doe) - 719468 + 719163;
}

void civil_from_days(long z, int& y, int& m, int& d) {
    z += 719468 - 719163;
    if (z >= 0 && z <= 0xFFFFFFFFL) {
        // Every day of a non-empty date (serial 1 and up): the same steps in unsigned 32-bit arithmetic,
        // where each division by a constant is a multiplication without sign corrections.
        const auto u = static_cast<std::uint32_t>(z);
        const std::uint32_t era = u / 146097;
        const std::uint32_t doe = u - era * 146097;
        // Leap days are taken off before the division by 365. The last term counts only on the
        // final day of an era: doe 146096 gives (146096 - 100 + 4 - 1) / 365 = 399, where 146000 /
        // 365 would give 400.
        const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const std::uint32_t mp = (5 * doy + 2) / 153;
        d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        // mp counts from March = 0, so 10 and 11 are January and February, which need the year
        // moved on by one below.
        m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        y = static_cast<int>(static_cast<long>(yoe) + static_cast<long>(era) * 400 + (m <= 2));
        return;
    }
    // Division rounds toward zero, so a negative z is lowered first to get the floor: z = -1 gives
    // era -1 and doe 146096.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long yy = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// The parts of a day, remembered for the last day asked: a date's year, month and day are mostly asked
// one after another. Only day numbers enter it (nothing to invalidate); each thread has its own.
void civil_of(int32_t serial, int& y, int& m, int& d) {
    thread_local struct {
        int32_t serial = 0;
        int y = 0, m = 0, d = 0;
    } last;
    if (last.serial != serial) {
        civil_from_days(serial, last.y, last.m, last.d);
        last.serial = serial;
    }
    y = last.y;
    m = last.m;
    d = last.d;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `m` must be 1..12; ymd tests the month before it calls this.
    return m == 2 && leap(y) ? 29 : k[m - 1];
}

bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// `v` (0 <= v < 10^width) in `width` digits with leading zeros.
char* put_digits(char* out, int v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    // Returning the end of the field lets calls nest: in slow::dtos the end of the year is where
    // the month starts.
    return out + width;
}

// Two digits of 0 <= v < 100 and four of 0 <= v < 10000.
void put2(char* out, unsigned v) {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
}
void put4(char* out, unsigned v) {
    put2(out, v / 100);
    put2(out + 2, v % 100);
}

// Expects digits only; slow::from_dtos checks that first.
int to_int(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}
}  // namespace

Date Date::ymd(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return Date();
    Date d;
    // The steps of days_from_civil in unsigned arithmetic: the year is 1..9999 here, so nothing is negative.
    const auto m = static_cast<unsigned>(month);
    const unsigned y = static_cast<unsigned>(year) - (m <= 2);
    const unsigned era = y / 400;
    const unsigned yoe = y - era * 400;
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The subtraction may wrap below zero for early dates, but the addition wraps it back: 306 -
    // 719468 + 719163 is still 1 modulo 2^32.
    d.day_ = static_cast<int32_t>(era * 146097 + doe - 719468 + 719163);
    return d;
}

Date slow::ymd(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return Date();
    return Date::ymd(1, 1, 1) + (days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - 1);
}

Date Date::today() { return of(std::time(nullptr)); }

Date Date::of(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string time_of_day(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

Date Date::from_dtos(std::string_view s) {
    if (s.size() != 8) return Date();
    // All eight bytes are digits when every high nibble is 3 and adding 6 to every low nibble carries
    // out of none.
    std::uint64_t w;
    std::memcpy(&w, s.data(), 8);
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kZeros = 0x3030303030303030ULL;
    // '9' (0x39) plus 6 is 0x3F and keeps its high nibble, while ':' (0x3A) becomes 0x40 and
    // fails. The first test limits each byte to 0x3F, so the addition cannot carry into a
    // neighbour.
    if ((w & kHigh) != kZeros || ((w + 0x0606060606060606ULL) & kHigh) != kZeros) return Date();
    auto d = [&s](int i) { return s[static_cast<std::size_t>(i)] - '0'; };
    return ymd(d(0) * 1000 + d(1) * 100 + d(2) * 10 + d(3), d(4) * 10 + d(5), d(6) * 10 + d(7));
}

Date slow::from_dtos(std::string_view s) {
    if (s.size() != 8 || !digits(s)) return Date();
    return Date::ymd(to_int(s.substr(0, 4)), to_int(s.substr(4, 2)), to_int(s.substr(6, 2)));
}

Date Date::from_text(std::string_view s) {
    // dd.mm.yyyy or dd.mm.yy; any non-digit separates.
    int parts[3] = {0, 0, 0};
    int lens[3] = {0, 0, 0};
    int k = 0;
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    for (; i < s.size() && k < 3; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            parts[k] = parts[k] * 10 + (c - '0');
            ++lens[k];
        } else if (c == ' ' && k == 2 && lens[2] > 0) {
            break;
        } else {
            // A separator with no digits before it, as in "1..2020", makes the whole text invalid.
            if (lens[k] == 0) return Date();
            ++k;
        }
    }
    if (lens[0] == 0 || lens[1] == 0 || lens[2] == 0) return Date();
    int year = parts[2];
    // The number of digits decides, not the value: "05" is 2005 but "0005" is year 5. With the
    // window at 1990, 90 gives 1990, while 89 gives 1989, which is below it and becomes 2089.
    if (lens[2] <= 2) {
        int century = kCenturyWindow / 100 * 100;
        year += century;
        if (year < kCenturyWindow) year += 100;
    }
    return ymd(year, parts[1], parts[0]);
}

int Date::year() const {
    if (empty()) return 0;
    int y, m, d;
    civil_of(day_, y, m, d);
    return y;
}

int Date::month() const {
    if (empty()) return 0;
    int y, m, d;
    civil_of(day_, y, m, d);
    return m;
}

int Date::day() const {
    if (empty()) return 0;
    int y, m, d;
    civil_of(day_, y, m, d);
    return d;
}

// Day 1 gives 1 % 7 + 1 = 2, Monday when Sunday is 1.
int Date::dow() const {
    if (empty()) return 0;
    // Day 1 (0001-01-01) was a Monday.
    return static_cast<int>((day_ % 7 + 7) % 7) + 1;
}

std::string Date::dtos() const {
    // from_dtos turns these blanks back into the empty date.
    if (empty()) return std::string(8, ' ');
    int y, m, d;
    civil_of(day_, y, m, d);
    char out[8];
    put4(out, static_cast<unsigned>(y));
    put2(out + 4, static_cast<unsigned>(m));
    put2(out + 6, static_cast<unsigned>(d));
    return std::string(out, 8);
}

std::string slow::dtos(Date x) {
    if (x.empty()) return std::string(8, ' ');
    std::string out(8, '0');
    put_digits(put_digits(put_digits(out.data(), x.year(), 4), x.month(), 2), x.day(), 2);
    return out;
}

std::string Date::dtoc() const {
    if (empty()) return "  .  .    ";
    int y, m, d;
    civil_of(day_, y, m, d);
    // The dots stand at 2 and 5, between the fields written at 0, 3 and 6. There is no terminating
    // zero, so the string is built with its length.
    char out[10] = {'0', '0', '.', '0', '0', '.'};
    put2(out, static_cast<unsigned>(d));
    put2(out + 3, static_cast<unsigned>(m));
    put4(out + 6, static_cast<unsigned>(y));
    return std::string(out, 10);
}

std::string slow::dtoc(Date x) {
    if (x.empty()) return "  .  .    ";
    std::string out("00.00.0000");
    put_digits(out.data(), x.day(), 2);
    put_digits(out.data() + 3, x.month(), 2);
    put_digits(out.data() + 6, x.year(), 4);
    return out;
}

Date Date::operator+(long days) const {
    if (empty()) return *this;
    Date r;
    long v = day_ + days;
    // Going back past day 1 gives the empty date, which then stays empty whatever is added: day 3
    // minus 5 is -2, stored as 0.
    r.day_ = v < 1 ? 0 : static_cast<int32_t>(v);
    return r;
}

}  // namespace tarvel
