#include "platform/text/cp866.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvel::text {

namespace {
struct ReverseTable {
    // Code points below 0x2600 are looked up directly; the rest are rare glyphs searched linearly.
    std::array<short, 0x2600> byte{};
    ReverseTable() {
        byte.fill(-1);
        for (int i = 0; i < 0x80; ++i) byte[i] = static_cast<short>(i);
        for (int i = 0; i < 128; ++i)
            if (detail::kHigh[i] < 0x2600) byte[detail::kHigh[i]] = static_cast<short>(0x80 + i);
        for (int i = 1; i < 32; ++i)
            if (detail::kLowGlyph[i] < 0x2600 && byte[detail::kLowGlyph[i]] < 0)
                byte[detail::kLowGlyph[i]] = static_cast<short>(i);
    }
};
const ReverseTable& reverse() {
    static const ReverseTable t;
    return t;
}
}  // namespace

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {
// The byte of every well-formed two-byte sequence (lead 0xC0..0xDF, then 0x80..0xBF), where the Cyrillic
// letters are, built at compile time by the same decoding and lookup as any other sequence. It is indexed
// by the two bytes read as a little-endian 16-bit value with the fixed bits masked off (0x3F1F), so a
// lookup costs one mask.
constexpr std::uint16_t kPairBits = 0x3F1F;
constexpr std::array<char, kPairBits + 1> make_two_byte() {
    std::array<char, kPairBits + 1> out{};
    for (int lead = 0; lead < 32; ++lead)
        for (int next = 0; next < 64; ++next) {
            const char s[2] = {static_cast<char>(0xC0 + lead), static_cast<char>(0x80 + next)};
            std::size_t i = 0;
            const int b = detail::from_unicode(detail::decode_utf8(s, 2, i));
            out[static_cast<std::size_t>(lead | next << 8)] = b < 0 ? '?' : static_cast<char>(b);
        }
    return out;
}
constexpr std::array<char, kPairBits + 1> kTwoByte = make_two_byte();

// Converts `n` bytes of UTF-8 into `out` (room for n bytes: a character is never longer in code page 866);
// returns the length written. ASCII is copied a word at a time: the whole word is stored (the output is
// never ahead of the input, so it has the room) and as many bytes are kept as lead the word's first
// non-ASCII byte.
std::size_t convert_to_cp866(const char* s, std::size_t n, char* out) {
    const char* p = s;
    const char* const e = s + n;
    char* o = out;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (p < e) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            if (e - p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                std::memcpy(o, &w, 8);
                const std::uint64_t high = w & kHigh;
                const int k = high ? __builtin_ctzll(high) >> 3 : 8;
                p += k;
                o += k;
            } else {
                *o++ = static_cast<char>(b);
                ++p;
            }
            continue;
        }
        if (e - p >= 8) {
            // Four two-byte sequences in a row (a Cyrillic word) at once.
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & 0xC0E0C0E0C0E0C0E0ULL) == 0x80C080C080C080C0ULL) {
                auto at = [](std::uint64_t v) { return static_cast<std::size_t>(v & kPairBits); };
                o[0] = kTwoByte[at(w)];
                o[1] = kTwoByte[at(w >> 16)];
                o[2] = kTwoByte[at(w >> 32)];
                o[3] = kTwoByte[at(w >> 48)];
                p += 8;
                o += 4;
                continue;
            }
        }
        if (e - p >= 2) {
            // Both bytes at once: 110xxxxx 10yyyyyy (the lead is the low byte).
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            if ((v & 0xC0E0) == 0x80C0) {
                *o++ = kTwoByte[v & kPairBits];
                p += 2;
                continue;
            }
        }
        std::size_t i = static_cast<std::size_t>(p - s);
        const char32_t c = detail::decode_utf8(s, n, i);
        p = s + i;
        const int cb = c < 0x2600 ? reverse().byte[c] : detail::from_unicode(c);
        *o++ = cb < 0 ? '?' : static_cast<char>(cb);
    }
    return static_cast<std::size_t>(o - out);
}
}  // namespace

std::string to_cp866(std::string_view utf8) {
    // Short texts (literals, names) are converted on the stack and become the result in one copy; long
    // ones in the result itself, cut to length afterwards.
    constexpr std::size_t kShort = 256;
    if (utf8.size() <= kShort) {
        char buf[kShort];
        return std::string(buf, convert_to_cp866(utf8.data(), utf8.size(), buf));
    }
    std::string out(utf8.size(), '\0');
    out.resize(convert_to_cp866(utf8.data(), utf8.size(), out.data()));
    return out;
}

std::string slow::to_cp866(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto& t = reverse();
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = detail::decode_utf8(utf8.data(), utf8.size(), i);
        int b = c < 0x2600 ? t.byte[c] : detail::from_unicode(c);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

std::string to_utf8(std::string_view cp) {
    std::string out;
    out.reserve(cp.size() * 2);
    for (unsigned char c : cp) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            append_utf8(out, detail::kHigh[c - 0x80]);
    }
    return out;
}

char32_t glyph(unsigned char c) {
    if (c == 0) return U' ';
    if (c < 0x20) return detail::kLowGlyph[c];
    if (c == 0x7F) return 0x2302;
    if (c < 0x80) return c;
    return detail::kHigh[c - 0x80];
}

unsigned char upper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xA0 && c <= 0xAF) return c - 0x20;  // а..п
    if (c >= 0xE0 && c <= 0xEF) return c - 0x50;  // р..я
    if (c == 0xF1) return 0xF0;                    // ё
    return c;
}

unsigned char lower(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0x80 && c <= 0x8F) return c + 0x20;
    if (c >= 0x90 && c <= 0x9F) return c + 0x50;
    if (c == 0xF0) return 0xF1;
    return c;
}

namespace {
struct UpperTable {
    std::array<char, 256> byte{};
    UpperTable() {
        for (int c = 0; c < 256; ++c)
            byte[static_cast<std::size_t>(c)] = static_cast<char>(upper(static_cast<unsigned char>(c)));
    }
};
const UpperTable& upper_table() {
    static const UpperTable t;
    return t;
}
}  // namespace

void upper_in_place(char* p, char* const e) {
    const auto& t = upper_table().byte;
    // Eight ASCII bytes at a time: a byte from 'a' to 'z' loses its 0x20 bit. A word with any byte of the
    // upper half goes through the table.
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL, kOnes = 0x0101010101010101ULL;
    for (; e - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & kHigh) {
            for (int k = 0; k < 8; ++k) p[k] = t[static_cast<unsigned char>(p[k])];
            continue;
        }
        const std::uint64_t from_a = w + kOnes * (0x80 - 'a'), past_z = w + kOnes * (0x80 - 'z' - 1);
        w ^= (from_a & ~past_z & kHigh) >> 2;
        std::memcpy(p, &w, 8);
    }
    for (; p < e; ++p) *p = t[static_cast<unsigned char>(*p)];
}

std::string upper(std::string_view s) {
    std::string out(s);
    upper_in_place(out.data(), out.data() + out.size());
    return out;
}

bool is_upper(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return upper(static_cast<unsigned char>(c)) == static_cast<unsigned char>(c); });
}

std::string slow::upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(text::upper(static_cast<unsigned char>(c)));
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return out;
}

bool is_alpha(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0xAF) ||
           (c >= 0xE0 && c <= 0xF1);
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int compare(std::string_view left, std::string_view right) {
    if (left.size() > right.size()) left = left.substr(0, right.size());
    return compare_exact(left, right);
}

int compare_exact(std::string_view left, std::string_view right) {
    std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto a = static_cast<unsigned char>(left[i]);
        auto b = static_cast<unsigned char>(right[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (left.size() == right.size()) return 0;
    return left.size() < right.size() ? -1 : 1;
}

namespace {
// The length of `s` without its trailing blanks. Blank tails are passed over 32 bytes at a time where the
// vector compare is there (a mask bit per blank byte: the top clear bit of the last 16 tells where the
// tail starts), else a word at a time; in a last word the count of its trailing blanks comes from its
// top zero bytes after an exclusive or with blanks (the last byte is the word's most significant one).
constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;

[[gnu::always_inline]] inline std::size_t rtrimmed(std::string_view s) {
    const char* const d = s.data();
    std::size_t n = s.size();
    if (n > 16) {
#if defined(__SSE2__)
        const __m128i blanks = _mm_set1_epi8(' ');
        auto blank_mask = [&](const char* at) {
            return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), blanks));
        };
        while (n >= 32) {
            const __m128i lo = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + n - 32)), blanks);
            const __m128i hi = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + n - 16)), blanks);
            if (_mm_movemask_epi8(_mm_and_si128(lo, hi)) != 0xFFFF) break;
            n -= 32;
        }
        while (n >= 16) {
            const int mask = blank_mask(d + n - 16);
            if (mask != 0xFFFF) return n - static_cast<std::size_t>(__builtin_clz(~mask & 0xFFFF) - 16);
            n -= 16;
        }
#else
        while (n >= 32) {
            std::uint64_t w[4];
            std::memcpy(w, d + n - 32, 32);
            if ((w[0] ^ kBlanks) | (w[1] ^ kBlanks) | (w[2] ^ kBlanks) | (w[3] ^ kBlanks)) break;
            n -= 32;
        }
        while (n > 16) {
            std::uint64_t w;
            std::memcpy(&w, d + n - 8, 8);
            if (const std::uint64_t x = w ^ kBlanks) return n - static_cast<std::size_t>(__builtin_clzll(x) >> 3);
            n -= 8;
        }
#endif
    }
    // Up to 16 bytes left (most fields have no more): the last word, then the first one, the two
    // overlapping where n < 16; the bytes they share were found blank in the last one, so the first one's
    // top non-blank is the answer.
    if (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, d + n - 8, 8);
        if (const std::uint64_t x = w ^ kBlanks) return n - static_cast<std::size_t>(__builtin_clzll(x) >> 3);
        std::memcpy(&w, d, 8);
        const std::uint64_t x = w ^ kBlanks;
        return x ? 8 - static_cast<std::size_t>(__builtin_clzll(x) >> 3) : 0;
    }
    if (n >= 4) {
        constexpr std::uint32_t kBlanks4 = 0x20202020u;
        std::uint32_t w;
        std::memcpy(&w, d + n - 4, 4);
        if (const std::uint32_t x = w ^ kBlanks4) return n - static_cast<std::size_t>(__builtin_clz(x) >> 3);
        std::memcpy(&w, d, 4);
        const std::uint32_t x = w ^ kBlanks4;
        return x ? 4 - static_cast<std::size_t>(__builtin_clz(x) >> 3) : 0;
    }
    while (n > 0 && d[n - 1] == ' ') --n;
    return n;
}

// The count of leading blanks, the same way from the front (the first byte is the least significant).
[[gnu::always_inline]] inline std::size_t ltrimmed(std::string_view s) {
    const char* const d = s.data();
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (n - i > 16) {
        std::uint64_t w;
        std::memcpy(&w, d + i, 8);
        if (const std::uint64_t x = w ^ kBlanks) return i + static_cast<std::size_t>(__builtin_ctzll(x) >> 3);
        i += 8;
    }
    // Up to 16 bytes left: their first word, then their last one (overlapping it where fewer than 16 are left).
    const std::size_t left = n - i;
    if (left >= 8) {
        std::uint64_t w;
        std::memcpy(&w, d + i, 8);
        if (const std::uint64_t x = w ^ kBlanks) return i + static_cast<std::size_t>(__builtin_ctzll(x) >> 3);
        std::memcpy(&w, d + n - 8, 8);
        const std::uint64_t x = w ^ kBlanks;
        return x ? n - 8 + static_cast<std::size_t>(__builtin_ctzll(x) >> 3) : n;
    }
    if (left >= 4) {
        constexpr std::uint32_t kBlanks4 = 0x20202020u;
        std::uint32_t w;
        std::memcpy(&w, d + i, 4);
        if (const std::uint32_t x = w ^ kBlanks4) return i + static_cast<std::size_t>(__builtin_ctz(x) >> 3);
        std::memcpy(&w, d + n - 4, 4);
        const std::uint32_t x = w ^ kBlanks4;
        return x ? n - 4 + static_cast<std::size_t>(__builtin_ctz(x) >> 3) : n;
    }
    while (i < n && d[i] == ' ') ++i;
    return i;
}
}  // namespace

std::string rtrim(std::string_view s) { return std::string(s.substr(0, rtrimmed(s))); }

std::string ltrim(std::string_view s) { return std::string(s.substr(ltrimmed(s))); }

std::string_view alltrim_view(std::string_view s) {
    s = s.substr(0, rtrimmed(s));
    return s.substr(ltrimmed(s));
}

std::string alltrim(std::string_view s) { return std::string(alltrim_view(s)); }

std::string padr(std::string_view s, std::size_t width, char fill) {
    if (s.size() >= width) return std::string(s.substr(0, width));
    std::string out;
    out.reserve(width);
    out.append(s).append(width - s.size(), fill);
    return out;
}

std::string padl(std::string_view s, std::size_t width, char fill) {
    if (s.size() >= width) return std::string(s.substr(0, width));
    return std::string(width - s.size(), fill) + std::string(s);
}

std::string padc(std::string_view s, std::size_t width, char fill) {
    if (s.size() >= width) return std::string(s.substr(0, width));
    const std::size_t left = (width - s.size()) / 2;
    return std::string(left, fill) + std::string(s) + std::string(width - s.size() - left, fill);
}

}  // namespace tarvel::text
