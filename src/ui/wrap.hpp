// Word wrap with Russian hyphenation, used by column headers, report cells and the text box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvel::ui {

struct WrapLine {
    std::string line;     // code page 866
    bool hyphen = false;  // a "-" belongs after the line
    std::size_t start = 0;  // offset of the line's first character in the text
};

// Wraps `text` into lines of at most `width` characters. A "|" ends a line. A line is broken after a blank or
// a punctuation mark, or between syllables by the hyphenation patterns (such a line is at most width - 1
// characters long, leaving room for the hyphen); a run without any break point is cut at `width`.
// A width below 1 counts as 1.
std::vector<WrapLine> PWRAP(std::string_view text, int width);

}  // namespace tarvel::ui
