// Numbers of the run-time: decimal fixed point.
//
// A `Num` is a signed 128-bit count of 10^-12 units. Money, volumes and coefficients are decimal in the
// tables, so they are decimal here: adding a million kopeck amounts gives exactly the sum, a field value
// read and written back keeps every digit, and two workstations compute the same kopeck. Products and
// quotients are rounded half away from zero at the 12th decimal. The range is about +-1.7e26.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

class Num {
public:
    static constexpr int kScale = 12;
    static constexpr __int128 kOne = 1000000000000LL;

    constexpr Num() = default;
    constexpr Num(int v) : m_(static_cast<__int128>(v) * kOne) {}
    constexpr Num(long v) : m_(static_cast<__int128>(v) * kOne) {}
    constexpr Num(long long v) : m_(static_cast<__int128>(v) * kOne) {}
    static constexpr Num raw(__int128 m) {
        Num n;
        n.m_ = m;
        return n;
    }
    // Nearest value to a double (for tests and for the odd value that arrives as a double).
    static Num from_double(double d);
    // Parses "[blanks][sign]digits[.digits][blanks]"; nullopt on anything else. Digits past the 12th
    // decimal are rounded.
    static std::optional<Num> parse(std::string_view s, int* decimals = nullptr);
    // The run-time's VAL: leading number of a text, 0 when none.
    static Num val(std::string_view s, int* decimals = nullptr);

    constexpr __int128 mantissa() const { return m_; }
    double to_double() const;
    // Whole part toward zero, saturated to 64 bits.
    long long to_int() const {
        if (m_ >= INT64_MIN && m_ <= INT64_MAX) return static_cast<std::int64_t>(m_) / static_cast<std::int64_t>(kOne);
        return wide_int();
    }
    bool is_zero() const { return m_ == 0; }
    bool negative() const { return m_ < 0; }

    Num operator-() const { return raw(-m_); }
    Num operator+(Num o) const;
    Num operator-(Num o) const;
    Num operator*(Num o) const;
    // Division by zero gives 0.
    Num operator/(Num o) const;
    // Remainder with the sign of the dividend; modulo zero gives 0.
    Num mod(Num o) const;
    Num& operator+=(Num o) { return *this = *this + o; }
    Num& operator-=(Num o) { return *this = *this - o; }
    Num& operator*=(Num o) { return *this = *this * o; }
    Num& operator/=(Num o) { return *this = *this / o; }

    constexpr bool operator==(const Num&) const = default;
    constexpr std::strong_ordering operator<=>(const Num& o) const { return m_ <=> o.m_; }

    // Rounded half away from zero to `decimals` places (negative: tens, hundreds ...).
    Num round(int decimals) const;
    // Whole part toward zero.
    Num trunc() const;
    Num abs() const { return m_ < 0 ? raw(-m_) : *this; }

    // Plain text with exactly `decimals` places, rounded; no padding.
    std::string to_text(int decimals) const;
    // The same text written to `out` (kTextMax bytes at least); returns its length.
    static constexpr std::size_t kTextMax = 48;
    std::size_t to_chars(int decimals, char* out) const;
    // The same text written so that it ends just before `end` (kTextMax bytes before it must be free);
    // returns where it starts.
    char* to_chars_back(int decimals, char* end) const;

private:
    long long wide_int() const;
    __int128 m_ = 0;
};

// The plain forms of the conversions above, without their fast paths: the tests hold the fast ones to them.
namespace slow {
std::size_t to_chars(Num n, int decimals, char* out);
Num val(std::string_view s, int* decimals = nullptr);
std::optional<Num> parse(std::string_view s, int* decimals = nullptr);
}  // namespace slow

}  // namespace tarvel
