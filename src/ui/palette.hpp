// Colour palettes of the framework.
//
// `PACOLOR` is an array of five palettes: 1 system (desktop and status line), 2 menus, 3 message boxes,
// 4 windows, 5 help. A palette is an array of entries, an entry an array of four colour strings, one per
// display class (1 sixteen by sixteen colours, 2 sixteen by eight, 3 grey, 4 four colours).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::ui {

// Palette numbers.
enum Palette : int { PAL_SYSTEM = 1, PAL_MENU = 2, PAL_MSG = 3, PAL_WINDOW = 4, PAL_HELP = 5 };

// Number of entries of each built-in palette (index 0 is palette 1).
inline constexpr int kPaletteEntries[5] = {4, 19, 24, 31, 24};

// The five built-in palettes as a fresh array of Values in the shape of `PACOLOR`.
Value builtin_palettes();

// True when `pal` may replace the built-in palettes: at least five palettes, each with at least the entries
// of the built-in one, each such entry with at least four colour strings.
bool palettes_valid(const Value& pal);

// The display class in force (1 to 4); fixed at start-up.
int display_class();
void set_display_class(int cls);

// Element [palette][entry][class] of `PACOLOR`. No range checks beyond giving "" for a missing element.
std::string PGETONECOLOR(int palette, int entry);
// The colour strings of the listed entries of one palette joined by ","; an entry that is 0 or beyond the
// palette gives "W/N"; a palette beyond `PACOLOR` gives "".
std::string PGETCOLOR(int palette, const std::vector<int>& entries);

}  // namespace tarvel::ui
