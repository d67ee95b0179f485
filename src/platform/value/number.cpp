#include "platform/value/number.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace tarvel {

namespace {
using i128 = __int128;
constexpr i128 kMax = ~(static_cast<unsigned __int128>(1) << 127);

constexpr std::int64_t kPow10[] = {1LL,
                                   10LL,
                                   100LL,
                                   1000LL,
                                   10000LL,
                                   100000LL,
                                   1000000LL,
                                   10000000LL,
                                   100000000LL,
                                   1000000000LL,
                                   10000000000LL,
                                   100000000000LL,
                                   1000000000000LL,
                                   10000000000000LL,
                                   100000000000000LL,
                                   1000000000000000LL,
                                   10000000000000000LL,
                                   100000000000000000LL,
                                   1000000000000000000LL};

i128 pow10(int n) {
    if (n >= 0 && n < static_cast<int>(std::size(kPow10))) return kPow10[n];
    i128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// a / b rounded half away from zero.
i128 div_round(i128 a, i128 b) {
    constexpr i128 lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    if (a >= lo && a <= hi && b > 0 && b <= hi) {
        // The same in a machine word.
        const auto a64 = static_cast<std::int64_t>(a), b64 = static_cast<std::int64_t>(b);
        std::int64_t q = a64 / b64;
        const std::int64_t r = a64 % b64;
        const std::int64_t ar = r < 0 ? -r : r;
        if (ar >= b64 - ar) q += a64 < 0 ? -1 : 1;
        return q;
    }
    i128 q = a / b;
    i128 r = a % b;
    i128 ar = r < 0 ? -r : r;
    i128 ab = b < 0 ? -b : b;
    if (ar >= ab - ar) q += ((a < 0) != (b < 0)) ? -1 : 1;
    return q;
}

i128 saturate(bool negative) { return negative ? -kMax : kMax; }
// The first byte of [p, e) that is not a blank (e when all are): eight at a time, the first word that is not
// all blanks telling how many of it are.
const char* skip_blanks(const char* p, const char* e) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    while (e - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (const std::uint64_t x = w ^ kBlanks) return p + (__builtin_ctzll(x) >> 3);
        p += 8;
    }
    while (p < e && *p == ' ') ++p;
    return p;
}
}  // namespace

Num Num::from_double(double d) {
    if (!std::isfinite(d)) return Num();
    long double scaled = static_cast<long double>(d) * 1e12L;
    if (scaled > 1.7e38L || scaled < -1.7e38L) return raw(saturate(d < 0));
    return raw(static_cast<i128>(scaled < 0 ? scaled - 0.5L : scaled + 0.5L));
}

std::optional<Num> Num::parse(std::string_view s, int* decimals) {
    // One pass over "[blanks][sign]digits[.digits][blanks]" when the digits fit machine words; anything
    // else (no digits, a stray byte, long digit runs) takes the plain way, which also says what VAL saw.
    const char* p = skip_blanks(s.data(), s.data() + s.size());
    const char* e = s.data() + s.size();
    while (e > p && e[-1] == ' ') --e;
    if (p == e) {
        if (decimals) *decimals = 0;
        return Num();
    }
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    auto digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9; };
    const char* const first = p;
    std::uint64_t whole = 0;
    while (p < e && digit(*p)) whole = whole * 10 + static_cast<std::uint64_t>(*p++ - '0');
    const auto whole_digits = p - first;
    std::uint64_t frac = 0;
    int dec = 0;
    if (p < e && *p == '.') {
        const char* const point = ++p;
        while (p < e && digit(*p)) frac = frac * 10 + static_cast<std::uint64_t>(*p++ - '0');
        dec = static_cast<int>(p - point);
    }
    if (p != e || whole_digits + dec == 0 || whole_digits > 18 || dec > kScale) return slow::parse(s, decimals);
    if (decimals) *decimals = dec;
    using u128 = unsigned __int128;
    const auto r = static_cast<i128>(static_cast<u128>(whole) * static_cast<std::uint64_t>(kOne) +
                                     frac * static_cast<std::uint64_t>(kPow10[kScale - dec]));
    return raw(neg ? -r : r);
}

std::optional<Num> slow::parse(std::string_view s, int* decimals) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t end = s.size();
    while (end > i && s[end - 1] == ' ') --end;
    s = s.substr(i, end - i);
    if (s.empty()) {
        if (decimals) *decimals = 0;
        return Num();
    }
    Num v = slow::val(s, decimals);
    // val() stops at the first character that does not belong; parse() wants all of it.
    std::size_t k = 0;
    if (k < s.size() && (s[k] == '-' || s[k] == '+')) ++k;
    bool digits = false;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, digits = true;
    if (k < s.size() && s[k] == '.') {
        ++k;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, digits = true;
    }
    if (!digits || k != s.size()) return std::nullopt;
    return v;
}

Num Num::val(std::string_view s, int* decimals) {
    const char* const e = s.data() + s.size();
    const char* p = skip_blanks(s.data(), e);
    bool neg = false;
    if (p < e && (*p == '-' || *p == '+')) neg = *p++ == '-';
    auto digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9; };
    // Up to 18 whole digits and 12 decimals fit machine words; anything longer takes the plain way.
    const char* const first = p;
    std::uint64_t whole = 0;
    while (p < e && digit(*p)) whole = whole * 10 + static_cast<std::uint64_t>(*p++ - '0');
    if (p - first > 18) return slow::val(s, decimals);
    std::uint64_t frac = 0;
    int dec = 0;
    if (p < e && *p == '.') {
        const char* const point = ++p;
        while (p < e && digit(*p)) frac = frac * 10 + static_cast<std::uint64_t>(*p++ - '0');
        dec = static_cast<int>(p - point);
        if (dec > kScale) return slow::val(s, decimals);
    }
    if (decimals) *decimals = dec;
    using u128 = unsigned __int128;
    const auto r = static_cast<i128>(static_cast<u128>(whole) * static_cast<std::uint64_t>(kOne) +
                                     frac * static_cast<std::uint64_t>(kPow10[kScale - dec]));
    return raw(neg ? -r : r);
}

Num slow::val(std::string_view s, int* decimals) {
    const char* p = s.data();
    const char* const e = p + s.size();
    // A field's number is mostly leading blanks: they are passed eight at a time.
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    for (std::uint64_t w = 0; e - p >= 8 && (std::memcpy(&w, p, 8), w == kBlanks);) p += 8;
    while (p < e && *p == ' ') ++p;
    bool neg = false;
    if (p < e && (*p == '-' || *p == '+')) neg = *p++ == '-';
    auto digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9; };
    // The first 18 digits in a machine word, the rest (if any) in the wide one.
    std::uint64_t small = 0;
    for (const char* stop = p + std::min<std::ptrdiff_t>(e - p, 18); p < stop && digit(*p); ++p)
        small = small * 10 + static_cast<std::uint64_t>(*p - '0');
    i128 m = static_cast<i128>(small);
    const bool wide = p < e && digit(*p);
    bool overflow = false;
    for (; p < e && digit(*p); ++p) {
        if (m > kMax / 100) overflow = true;
        else m = m * 10 + (*p - '0');
    }
    int dec = 0;
    std::uint64_t frac = 0;
    int frac_digits = 0;
    bool round_up = false;
    if (p < e && *p == '.') {
        const char* const first = ++p;
        for (const char* stop = p + std::min<std::ptrdiff_t>(e - p, Num::kScale); p < stop && digit(*p); ++p)
            frac = frac * 10 + static_cast<std::uint64_t>(*p - '0');
        frac_digits = static_cast<int>(p - first);
        if (p < e && digit(*p)) round_up = *p >= '5';  // the digit past the 12th decimal
        while (p < e && digit(*p)) ++p;
        dec = static_cast<int>(p - first);
    }
    if (decimals) *decimals = dec;
    using u128 = unsigned __int128;
    const u128 part =
        static_cast<u128>(frac) * static_cast<std::uint64_t>(kPow10[Num::kScale - frac_digits]) + (round_up ? 1 : 0);
    i128 r = 0;
    if (!wide) {
        // At most 18 whole digits: well inside the range, in one machine multiplication.
        r = static_cast<i128>(static_cast<u128>(small) * static_cast<std::uint64_t>(Num::kOne) + part);
    } else {
        // The decimals may carry the whole part past the range too.
        if (overflow || m > (kMax - static_cast<i128>(part)) / Num::kOne) return Num::raw(saturate(neg));
        r = m * Num::kOne + static_cast<i128>(part);
    }
    return Num::raw(neg ? -r : r);
}

double Num::to_double() const {
    return static_cast<double>(static_cast<long double>(m_) / 1e12L);
}

long long Num::wide_int() const {
    i128 w = m_ / kOne;
    if (w > std::numeric_limits<long long>::max()) return std::numeric_limits<long long>::max();
    if (w < std::numeric_limits<long long>::min()) return std::numeric_limits<long long>::min();
    return static_cast<long long>(w);
}

Num Num::operator+(Num o) const {
    i128 r;
    if (__builtin_add_overflow(m_, o.m_, &r)) return raw(saturate(m_ < 0));
    return raw(r);
}

Num Num::operator-(Num o) const {
    i128 r;
    if (__builtin_sub_overflow(m_, o.m_, &r)) return raw(saturate(m_ < 0));
    return raw(r);
}

Num Num::operator*(Num o) const {
    i128 p;
    // A whole factor (a sign, a count of a few million at most) multiplies exactly: no division by the scale.
    // Its test and quotient stay in a machine word.
    auto whole = [](i128 m, i128& k) {
        constexpr i128 lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
        constexpr std::int64_t one = static_cast<std::int64_t>(kOne);
        if (m < lo || m > hi || static_cast<std::int64_t>(m) % one != 0) return false;
        k = static_cast<std::int64_t>(m) / one;
        return true;
    };
    i128 k;
    if (whole(o.m_, k) && !__builtin_mul_overflow(m_, k, &p)) return raw(p);
    if (whole(m_, k) && !__builtin_mul_overflow(o.m_, k, &p)) return raw(p);
    if (!__builtin_mul_overflow(m_, o.m_, &p)) return raw(div_round(p, kOne));
    // a*b/1e12 = ah*b + al*b/1e12 with a = ah*1e12 + al, and the same split of b for the second term.
    bool neg = (m_ < 0) != (o.m_ < 0);
    i128 a = m_ < 0 ? -m_ : m_;
    i128 b = o.m_ < 0 ? -o.m_ : o.m_;
    i128 ah = a / kOne, al = a % kOne;
    i128 bh = b / kOne, bl = b % kOne;
    i128 t1, t2, sum;
    if (__builtin_mul_overflow(ah, b, &t1)) return raw(saturate(neg));
    if (__builtin_mul_overflow(al, bh, &t2)) return raw(saturate(neg));
    i128 t3 = div_round(al * bl, kOne);  // both below 1e12
    if (__builtin_add_overflow(t1, t2, &sum) || __builtin_add_overflow(sum, t3, &sum)) return raw(saturate(neg));
    return raw(neg ? -sum : sum);
}

Num Num::operator/(Num o) const {
    if (o.m_ == 0) return Num();
    i128 p;
    if (!__builtin_mul_overflow(m_, kOne, &p)) return raw(div_round(p, o.m_));
    bool neg = (m_ < 0) != (o.m_ < 0);
    i128 a = m_ < 0 ? -m_ : m_;
    i128 b = o.m_ < 0 ? -o.m_ : o.m_;
    i128 q = a / b, r = a % b;
    if (q > kMax / kOne) return raw(saturate(neg));
    // Long division digit by digit for the 12 decimals, then rounding on the 13th.
    for (int i = 0; i < kScale; ++i) {
        r *= 10;
        q = q * 10 + r / b;
        r %= b;
    }
    if (r * 2 >= b) ++q;
    return raw(neg ? -q : q);
}

Num Num::mod(Num o) const {
    if (o.m_ == 0) return Num();
    return raw(m_ % o.m_);
}

Num Num::round(int decimals) const {
    if (decimals >= kScale) return *this;
    int drop = kScale - decimals;
    if (drop > 38) return Num();
    i128 unit = pow10(drop);
    return raw(div_round(m_, unit) * unit);
}

Num Num::trunc() const { return raw(m_ / kOne * kOne); }

std::size_t slow::to_chars(Num n, int decimals, char* out) {
    if (decimals < 0) decimals = 0;
    if (decimals > Num::kScale) decimals = Num::kScale;
    const i128 r = div_round(n.mantissa(), pow10(Num::kScale - decimals));
    const bool neg = r < 0;
    unsigned __int128 u = neg ? static_cast<unsigned __int128>(-(r + 1)) + 1 : static_cast<unsigned __int128>(r);
    // Digits from the right end of a scratch buffer.
    char tmp[Num::kTextMax];
    char* end = tmp + sizeof tmp;
    char* p = end;
    if (u <= std::numeric_limits<std::uint64_t>::max()) {
        auto w = static_cast<std::uint64_t>(u);
        do {
            *--p = static_cast<char>('0' + static_cast<int>(w % 10));
            w /= 10;
        } while (w != 0);
    } else {
        do {
            *--p = static_cast<char>('0' + static_cast<int>(u % 10));
            u /= 10;
        } while (u != 0);
    }
    if (decimals > 0) {
        while (end - p <= decimals) *--p = '0';
    }
    char* o = out;
    if (neg) *o++ = '-';
    const auto digits = static_cast<std::size_t>(end - p);
    const std::size_t whole = decimals > 0 ? digits - static_cast<std::size_t>(decimals) : digits;
    for (std::size_t i = 0; i < whole; ++i) *o++ = p[i];
    if (decimals > 0) {
        *o++ = '.';
        for (std::size_t i = whole; i < digits; ++i) *o++ = p[i];
    }
    return static_cast<std::size_t>(o - out);
}

namespace {
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `q` as a number with `decimals` places (and at least one whole digit), written leftwards from `p`.
char* put_fixed(std::uint64_t q, int decimals, char* p) {
    if (decimals > 0) {
        int k = decimals;
        for (; k >= 2; k -= 2) {
            const std::uint64_t r = q % 100;
            q /= 100;
            p -= 2;
            std::memcpy(p, kPairs + 2 * r, 2);
        }
        if (k) {
            *--p = static_cast<char>('0' + q % 10);
            q /= 10;
        }
        *--p = '.';
    }
    while (q >= 100) {
        const std::uint64_t r = q % 100;
        q /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * r, 2);
    }
    if (q >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * q, 2);
    } else {
        *--p = static_cast<char>('0' + q);
    }
    return p;
}
}  // namespace

namespace {
// The text of a number beyond the machine word, through the plain form (kept out of line so that the
// fast path needs no frame of its own).
[[gnu::noinline]] char* wide_chars_back(Num n, int decimals, char* end) {
    char tmp[Num::kTextMax];
    const std::size_t len = slow::to_chars(n, decimals, tmp);
    return static_cast<char*>(std::memcpy(end - len, tmp, len));
}
}  // namespace

char* Num::to_chars_back(int decimals, char* end) const {
    if (decimals < 0) decimals = 0;
    if (decimals > kScale) decimals = kScale;
    if (m_ < INT64_MIN || m_ > INT64_MAX) return wide_chars_back(*this, decimals, end);
    // Units that fit a machine word (below 9223372 in magnitude): rounded half away from zero on the
    // magnitude, so that a value rounding to zero shows no sign.
    const auto m = static_cast<std::int64_t>(m_);
    const std::uint64_t u = m < 0 ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
    const auto unit = static_cast<std::uint64_t>(kPow10[kScale - decimals]);
    std::uint64_t q = decimals == 0 ? u / static_cast<std::uint64_t>(kOne) : u / unit;
    const std::uint64_t r = u - q * unit;
    if (r >= unit - r) ++q;
    char* p = put_fixed(q, decimals, end);
    if (m < 0 && q != 0) *--p = '-';
    return p;
}

std::size_t Num::to_chars(int decimals, char* out) const {
    char tmp[kTextMax];
    char* const end = tmp + sizeof tmp;
    const char* p = to_chars_back(decimals, end);
    const auto len = static_cast<std::size_t>(end - p);
    std::memcpy(out, p, len);
    return len;
}

std::string Num::to_text(int decimals) const {
    char buf[kTextMax];
    char* const end = buf + sizeof buf;
    const char* p = to_chars_back(decimals, end);
    return std::string(p, static_cast<std::size_t>(end - p));
}

}  // namespace tarvel
