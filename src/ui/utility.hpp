// Small utilities of the framework: the file move, the next free number of a keyed table, amounts in words
// and the font loaders of consoles that had loadable fonts (no effect on this console). The drive and short
// name functions are in platform/sys/disk.hpp.
#pragma once

#include <string>
#include <string_view>

#include "platform/value/number.hpp"
#include "platform/value/value.hpp"

namespace tarvel::ui {

// `RENAMEFILE`: moves or renames a file (program paths); 0 on success, else a negative system error code:
// -5 (access denied) for a target that exists, which is never replaced, and for a folder that refuses the
// change; -32 (sharing) for a table file that an open holds (the engine's mode lock); -2 for a missing file.
int RENAMEFILE(std::string_view from, std::string_view to);

// `PGETFREENPP`: the next free number of the numeric key field `field` of `alias`: the last row's value in
// order `order` (without filter) + 1; once that reaches 10^digits, the smallest number from 1 whose key (the
// number right-aligned in `digits` characters) is not found; 0 with a message box when every number is taken.
// The area's order, filter and row and the selected area are put back.
long PGETFREENPP(std::string_view alias, std::string_view field, int digits, int order = 1);

// `PRUB2TXT` and `PBAK2TXT`: an amount in Russian words with the currency word in the form its last digits
// ask for, the two-digit fraction and "коп." or "цент.", each word with a capital letter.
std::string PRUB2TXT(Num amount);
std::string PBAK2TXT(Num amount);

// `CHANGEFONT` and `MINFONTLOA`: console fonts cannot be loaded here (false, 0). `_PRNINIT` does nothing.
inline bool CHANGEFONT(bool) { return false; }
inline int MINFONTLOA(int) { return 0; }
inline void _PRNINIT(const Value&) {}

}  // namespace tarvel::ui
