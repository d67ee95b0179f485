// Code page 866 text.
//
// Inside the program every text is code page 866, one byte a character, exactly as the tables store it.
// Source files are UTF-8: a Russian literal is written as "Текст"_cp and turned into code page 866 by
// the compiler (an unknown character is a compile error). Only the terminal and the logs meant for people
// convert back to UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::text {

namespace detail {
// Unicode code points of bytes 0x80..0xFF of code page 866.
inline constexpr char32_t kHigh[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// Screen glyphs of the control bytes 0x01..0x1F (and 0x7F) as the console shows them.
inline constexpr char32_t kLowGlyph[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Byte of code page 866 for a code point, or -1 when it has none. Glyphs of control bytes map back too.
constexpr int from_unicode(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == c) return 0x80 + i;
    for (int i = 1; i < 32; ++i)
        if (kLowGlyph[i] == c) return i;
    if (c == 0x2302) return 0x7F;
    return -1;
}

template <std::size_t N>
struct U8Literal {
    char bytes[N]{};
    constexpr U8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
};

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i. Bad input gives U+FFFD.
constexpr char32_t decode_utf8(const char* s, std::size_t n, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    i += len;
    return c;
}

template <U8Literal L>
struct Converted {
    static constexpr std::size_t count() {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 1 < sizeof(L.bytes);) {
            decode_utf8(L.bytes, sizeof(L.bytes) - 1, i);
            ++n;
        }
        return n;
    }
    static constexpr std::size_t size = count();
    static constexpr std::array<char, size + 1> make() {
        std::array<char, size + 1> out{};
        std::size_t o = 0;
        for (std::size_t i = 0; i + 1 < sizeof(L.bytes);) {
            int b = from_unicode(decode_utf8(L.bytes, sizeof(L.bytes) - 1, i));
            if (b < 0) throw "character without a code page 866 byte in a literal";
            out[o++] = static_cast<char>(b);
        }
        return out;
    }
    static constexpr std::array<char, size + 1> data = make();
};
}  // namespace detail

// A code page 866 literal: a string_view that also joins with "+" (giving a std::string), so that messages
// are written "Файл "_cp + name + " не найден"_cp.
class Cp : public std::string_view {
public:
    constexpr Cp(const char* p, std::size_t n) : std::string_view(p, n) {}

    friend std::string operator+(Cp a, Cp b) { return join(a, b); }
    friend std::string operator+(Cp a, std::string_view b) { return join(a, b); }
    friend std::string operator+(std::string_view a, Cp b) { return join(a, b); }
    friend std::string operator+(Cp a, const std::string& b) { return join(a, b); }
    friend std::string operator+(std::string a, Cp b) { return a.append(b); }
    friend std::string operator+(Cp a, const char* b) { return join(a, b); }
    friend std::string operator+(const char* a, Cp b) { return join(a, b); }
    friend std::string operator+(Cp a, char b) { return join(a, std::string_view(&b, 1)); }
    friend std::string operator+(char a, Cp b) { return join(std::string_view(&a, 1), b); }

private:
    static std::string join(std::string_view a, std::string_view b) {
        std::string s;
        s.reserve(a.size() + b.size());
        return s.append(a).append(b);
    }
};

// "Текст"_cp: the literal in code page 866, converted at compile time.
template <detail::U8Literal L>
constexpr Cp operator""_cp() {
    return Cp(detail::Converted<L>::data.data(), detail::Converted<L>::size);
}

// UTF-8 to code page 866; a character without a byte becomes '?'.
std::string to_cp866(std::string_view utf8);
// Code page 866 to UTF-8; control bytes stay control bytes.
std::string to_utf8(std::string_view cp866);
// The code point that the console shows for a byte (control bytes as their glyphs).
char32_t glyph(unsigned char c);
// Appends the UTF-8 bytes of a code point.
void append_utf8(std::string& out, char32_t c);

unsigned char upper(unsigned char c);
unsigned char lower(unsigned char c);
std::string upper(std::string_view s);
// The same on the bytes from p to e, in place.
void upper_in_place(char* p, char* e);
// Whether upper(s) gives `s` back.
bool is_upper(std::string_view s);
std::string lower(std::string_view s);
bool is_alpha(unsigned char c);  // Latin or Cyrillic letter
bool is_digit(unsigned char c);

// Text comparison of the run-time. When the left text is longer than the right one only the length of
// the right one is compared, so every text equals the empty text. Order is the byte order of code page 866.
int compare(std::string_view left, std::string_view right);
inline bool equal(std::string_view left, std::string_view right) { return compare(left, right) == 0; }
// The exact comparison: the whole texts.
inline bool exact_equal(std::string_view left, std::string_view right) { return left == right; }
int compare_exact(std::string_view left, std::string_view right);

std::string rtrim(std::string_view s);
std::string ltrim(std::string_view s);
std::string alltrim(std::string_view s);
// alltrim as a view of `s`: good while `s` is.
std::string_view alltrim_view(std::string_view s);
std::string padr(std::string_view s, std::size_t width, char fill = ' ');
std::string padl(std::string_view s, std::size_t width, char fill = ' ');
// Centred in `width` (the odd blank on the right); a longer text is cut.
std::string padc(std::string_view s, std::size_t width, char fill = ' ');

namespace slow {
// The conversions above without their fast paths, for the tests.
std::string to_cp866(std::string_view utf8);
std::string upper(std::string_view s);
}  // namespace slow

}  // namespace tarvel::text

using tarvel::text::operator""_cp;
