// The framework switches: the six-character switch block and the letters between braces on the command line.
//
// Block positions: 1 display mode at start ("0" "1" "2"), 2 display mode at exit ("3" "4" "5"), 3 palette
// ("A" "E" "C" "B" "M"), 4 font loading ("P" "F"), 5 printer initialisation ("6" "7"), 6 printer status
// ("8" "9"). The program as built holds "03AP69".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::ui {

inline constexpr std::string_view kDefaultSwitchBlock = "03AP69";

// The letters of each block position, in the order in which they are tried.
inline constexpr std::array<std::string_view, 6> kSwitchGroups = {"012", "345", "AECBM", "PF", "67", "89"};

struct CommandLine {
    std::string block;               // the switch block of this run
    bool had_switches = false;       // a "{...}" section was found (and removed)
    bool help_edit = false;          // "*"
    bool store = false;              // "X"
    bool show_help = false;          // "?" or "H" (also set by "X")
    std::vector<std::string> words;  // at most 10 words of the rest of the command line
};

// Reads the command line (the arguments joined by blanks) against the stored switch block.
CommandLine parse_command_line(std::string_view line, std::string_view stored_block);

// The display class that block position 3 selects: "E" 1, "C" 2, "B" 3, "M" 4, anything else 1.
int display_class_of(std::string_view block);

}  // namespace tarvel::ui
