#include "platform/text/cp866.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

std::string to_cp866(std::string_view utf8) {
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

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(upper(static_cast<unsigned char>(c)));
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
// The length of `s` without its trailing blanks (long blank tails are passed over a word at a time).
std::size_t rtrimmed(std::string_view s) {
    std::size_t n = s.size();
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + n - 8, 8);
        if (w != kBlanks) break;
        n -= 8;
    }
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}
}  // namespace

std::string rtrim(std::string_view s) { return std::string(s.substr(0, rtrimmed(s))); }

std::string ltrim(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return std::string(s.substr(i));
}

std::string alltrim(std::string_view s) {
    s = s.substr(0, rtrimmed(s));
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return std::string(s.substr(i));
}

std::string padr(std::string_view s, std::size_t width, char fill) {
    std::string out(s.substr(0, std::min(width, s.size())));
    out.resize(width, fill);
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
