// Dates of the run-time: a day number, 0 for the empty date.
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tarvel {

class Date {
public:
    constexpr Date() = default;
    // An invalid day, month or year gives the empty date.
    static Date ymd(int year, int month, int day);
    static Date today();
    // The local date of a moment.
    static Date of(std::time_t when);
    // "YYYYMMDD"; blanks or anything invalid give the empty date.
    static Date from_dtos(std::string_view s);
    // "dd.mm.yyyy" or "dd.mm.yy" (two-digit years from the century window: 90..99 are 19xx, 00..89 20xx).
    static Date from_text(std::string_view s);
    static constexpr int kCenturyWindow = 1990;

    bool empty() const { return day_ == 0; }
    int year() const;
    int month() const;
    int day() const;
    // 1 = Sunday ... 7 = Saturday, 0 for the empty date.
    int dow() const;
    // "YYYYMMDD", eight blanks when empty.
    std::string dtos() const;
    // "dd.mm.yyyy", blanks in the same layout when empty.
    std::string dtoc() const;

    Date operator+(long days) const;
    Date operator-(long days) const { return *this + (-days); }
    long operator-(Date o) const { return static_cast<long>(day_) - o.day_; }
    constexpr bool operator==(const Date&) const = default;
    constexpr std::strong_ordering operator<=>(const Date& o) const { return day_ <=> o.day_; }
    constexpr int32_t serial() const { return day_; }

private:
    int32_t day_ = 0;  // days since 0001-01-00 in the proleptic Gregorian calendar, 0 = empty
};

namespace slow {
// The conversions of Date without their fast paths, for the tests.
Date ymd(int year, int month, int day);
Date from_dtos(std::string_view s);
std::string dtos(Date d);
std::string dtoc(Date d);
}  // namespace slow

// The local time of day of a moment as "hh:mm:ss" (what TIME() gives for now).
std::string time_of_day(std::time_t when = std::time(nullptr));

}  // namespace tarvel
