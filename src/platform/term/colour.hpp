// Screen cells and colour strings.
//
// A cell is one code page 866 character and its colour attribute byte, laid out as the console
// attribute byte: bits 0-2 the foreground colour, bit 3 bright foreground, bits 4-6 the background
// colour, bit 7 blink (with blinking turned off: bright background).
//
// Colour strings are written as the run-time writes them: a list of up to five pairs separated by ","
// (standard, enhanced, border, background, unselected); a pair is "foreground/background" where each
// side is a colour name N B G BG R RB GR W (GB, BR and RG are accepted too) or a number 0-15, "+" makes
// the foreground bright and "*" sets the blink bit, wherever they stand in the pair ("+W/B", "W+/B",
// "*N/W", "GR+/B", "*+BG/B"). Single-letter pairs: "U" underline (blue on black on a colour screen),
// "I" inverse (black on white), "X" blank (black on black). An empty side is black.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::term {

using Attr = std::uint8_t;

inline constexpr Attr kDefaultAttr = 0x07;  // "W/N"
inline constexpr Attr kBlinkBit = 0x80;     // "*": blink, or bright background with blinking off
inline constexpr Attr kBrightBit = 0x08;    // "+": bright foreground

struct Cell {
    unsigned char ch = ' ';
    Attr attr = kDefaultAttr;
    bool operator==(const Cell&) const = default;
};

// Colour slots of a colour string.
enum ColourSlot : int { CLR_STANDARD = 0, CLR_ENHANCED = 1, CLR_BORDER = 2, CLR_BACKGROUND = 3, CLR_UNSELECTED = 4 };
inline constexpr int kColourSlots = 5;

// Attribute of one pair ("+W/B"); false when the pair is empty or cannot be read (attr untouched).
[[nodiscard]] bool parse_pair(std::string_view pair, Attr& attr);

// Attribute of pair `slot` of a colour string; `fallback` when that pair is missing, empty or unreadable.
Attr colour_attr(std::string_view colour, int slot = CLR_STANDARD, Attr fallback = kDefaultAttr);

// The pair that gives `attr`: "W+/B", "N/W*" ...; colour_attr(attr_colour(a)) == a for every byte.
std::string attr_colour(Attr attr);

inline int fg_of(Attr a) { return a & 0x0F; }
inline int bg_of(Attr a) { return (a >> 4) & 0x0F; }  // includes the blink bit as bit 3
inline Attr make_attr(int fg, int bg) { return static_cast<Attr>((fg & 0x0F) | ((bg & 0x0F) << 4)); }

}  // namespace tarvel::term
