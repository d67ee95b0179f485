/*
 * Translates between colour strings and attribute bytes. colour_attr cuts one pair out of the
 * list, parse_pair collects its marks and splits it at "/", and side reads each half; attr_colour
 * goes the other way.
 */
#include "platform/term/colour.hpp"

#include <cctype>

namespace tarvel::term {

namespace {

constexpr const char* kNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// One side of a pair without its "+" and "*": a colour 0-15, -2 for "I", -3 for "X", -1 when unreadable.
int side(std::string_view s) {
    s = trim(s);
    if (s.empty()) return 0;
    if (std::isdigit(static_cast<unsigned char>(s[0]))) {
        int v = 0;
        for (char c : s) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
            v = v * 10 + (c - '0');
            // Leaving as soon as the value passes 15 also keeps a long run of digits from
            // overflowing v.
            if (v > 15) return -1;
        }
        return v;
    }
    std::string u;
    for (char c : s) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u == "N") return 0;
    if (u == "B" || u == "U") return 1;
    if (u == "G") return 2;
    if (u == "BG" || u == "GB") return 3;
    if (u == "R") return 4;
    if (u == "RB" || u == "BR") return 5;
    if (u == "GR" || u == "RG") return 6;
    if (u == "W") return 7;
    if (u == "I") return -2;
    if (u == "X") return -3;
    return -1;
}

}  // namespace

bool parse_pair(std::string_view pair, Attr& attr) {
    pair = trim(pair);
    if (pair.empty()) return false;
    bool bright = false, blink = false;
    std::string fgs, bgs;
    bool in_bg = false;
    // The marks are taken out wherever they stand, so "+W/B" and "W/B+" both leave "W" and "B" for
    // side().
    for (char c : pair) {
        if (c == '+') bright = true;
        else if (c == '*') blink = true;
        else if (c == '/') {
            if (in_bg) return false;
            in_bg = true;
        } else (in_bg ? bgs : fgs) += c;
    }
    int fg = side(fgs), bg = side(bgs);
    if (fg == -1 || bg == -1) return false;
    int a;
    // With "I" or "X" in front a readable background is ignored: "I/B" is 0x70. As a background
    // they are refused below.
    if (fg == -2) a = 0x70;           // inverse
    else if (fg == -3) a = 0x00;      // blank
    else {
        if (bg < 0) return false;
        a = (fg & 0x0F) | ((bg & 0x0F) << 4);
    }
    if (bright) a |= kBrightBit;
    if (blink) a |= kBlinkBit;
    attr = static_cast<Attr>(a);
    return true;
}

// Walks from comma to comma up to the wanted pair; in "W/N,,N/W" slot 1 is empty and gives the
// fallback.
Attr colour_attr(std::string_view colour, int slot, Attr fallback) {
    int i = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = colour.find(',', start);
        std::string_view pair = colour.substr(start, comma == std::string_view::npos ? colour.npos : comma - start);
        if (i == slot) {
            Attr a = fallback;
            return parse_pair(pair, a) ? a : fallback;
        }
        if (comma == std::string_view::npos) return fallback;
        start = comma + 1;
        ++i;
    }
}

// For 0x9E the low bits 6 give "GR", bit 3 "+", the background 1 "B" and bit 7 "*": "GR+/B*".
std::string attr_colour(Attr attr) {
    std::string s = kNames[attr & 7];
    if (attr & kBrightBit) s += '+';
    s += '/';
    s += kNames[(attr >> 4) & 7];
    if (attr & kBlinkBit) s += '*';
    return s;
}

}  // namespace tarvel::term
