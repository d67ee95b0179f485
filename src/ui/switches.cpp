/*
 * Turns a command line into a switch block, flags and words: letters between braces override the
 * stored block, and the text outside them is split at spaces. A second function maps the block's
 * third letter to a display class.
 */
#include "ui/switches.hpp"

#include "platform/text/cp866.hpp"

namespace tarvel::ui {

CommandLine parse_command_line(std::string_view line, std::string_view stored_block) {
    CommandLine out;
    out.block = text::padr(stored_block.substr(0, 6), 6);
    std::string rest(line);

    auto open = rest.find('{');
    auto close = rest.find('}');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        std::string set = text::upper(std::string_view(rest).substr(open + 1, close - open - 1));
        out.had_switches = true;
        out.help_edit = set.find('*') != std::string::npos;
        for (std::size_t pos = 0; pos < kSwitchGroups.size(); ++pos) {
            // The first letter listed in a group wins, whatever the order typed; a group with no
            // match keeps its stored letter.
            for (char letter : kSwitchGroups[pos]) {
                if (set.find(letter) != std::string::npos) {
                    out.block[pos] = letter;
                    break;
                }
            }
        }
        out.store = set.find('X') != std::string::npos;
        out.show_help = out.store || set.find('?') != std::string::npos || set.find('H') != std::string::npos;
        // Nothing replaces the braces, so `a{x}b` becomes the single word `ab`.
        rest.erase(open, close - open + 1);
    }

    std::size_t i = 0;
    // Words after the tenth are dropped.
    while (i < rest.size() && out.words.size() < 10) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        std::size_t start = i;
        while (i < rest.size() && rest[i] != ' ') ++i;
        if (i > start) out.words.push_back(rest.substr(start, i - start));
    }
    return out;
}

int display_class_of(std::string_view block) {
    // A block shorter than three characters counts as A, which gives class 1.
    char c = block.size() >= 3 ? block[2] : 'A';
    switch (c) {
        case 'C': return 2;
        case 'B': return 3;
        case 'M': return 4;
        default: return 1;
    }
}

}  // namespace tarvel::ui
