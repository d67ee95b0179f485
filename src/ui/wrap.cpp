/*
 * Cuts a text from the left into lines, each with its hyphen mark and its offset. While more than
 * one width of text remains, a bar within reach ends the line; failing that, the break patterns
 * are matched against a copy reduced to letter classes and the rightmost break wins; failing that,
 * the line is cut at the full width. The remainder is split at its bars alone.
 */
#include "ui/wrap.hpp"

#include "platform/text/cp866.hpp"

namespace tarvel::ui {

namespace {

struct Pattern {
    std::string_view text;  // over the class copy: "@" vowel, "#" consonant, "," punctuation
    int look_ahead;         // characters of the pattern that must follow the break
    bool hyphen;
};

// In the order they are tried.
constexpr Pattern kPatterns[] = {
    {" ", 0, false},    {",", 0, false},    {"@####@", 4, true}, {"@###@", 2, true}, {"@##@", 2, true},
    {"#@#@", 2, true},  {"@#@#@", 2, true}, {"#@@#@", 2, true},  {"#@@#", 2, true},
    {"Ь"_cp, 0, true},  // the soft sign stands for itself in the class copy
};

// Hits in this copy serve as positions in the original, so it must keep one byte per character.
// Digits, blanks and others outside the three classes stay themselves.
std::string class_copy(std::string_view s) {
    static const std::string vowels("УЕЫАОЭЯИЮEYUIOAJ"_cp);
    static const std::string consonants("ЙЦКНГШЩЗХЪФВПРЛДЖЧСМТБQWRTPSDFGHKLZXCVBNM"_cp);
    static const std::string punct(".,?!:;");
    std::string out = text::upper(s);
    for (char& c : out) {
        if (vowels.find(c) != std::string::npos)
            c = '@';
        else if (consonants.find(c) != std::string::npos)
            c = '#';
        else if (punct.find(c) != std::string::npos)
            c = ',';
    }
    return out;
}

}  // namespace

std::vector<WrapLine> PWRAP(std::string_view text, int width) {
    if (width < 1) width = 1;
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<WrapLine> lines;
    std::string rest(text);
    std::size_t off = 0;  // offset of `rest` in the text
    auto take = [&](std::size_t n, bool hyphen, std::size_t skip) {
        lines.push_back({rest.substr(0, n), hyphen, off});
        rest.erase(0, n + skip);
        off += n + skip;
    };
    while (rest.size() > w) {
        std::size_t bar = rest.find('|');
        // A bar at index w still counts, as the line before it just fills the width.
        if (bar != std::string::npos && bar < w + 1) {
            take(bar, false, 1);
            continue;
        }
        const std::string cls = class_copy(std::string_view(rest).substr(0, w + 3));  // the widest region searched
        std::size_t best = 0;
        bool best_hyphen = false;
        bool exact = false;
        auto try_pattern = [&](std::string_view pat, int look_ahead, bool hyphen) {
            // Limits the break to w - 1 for every pattern. With w = 5 and BANANAS, #@#@ gets
            // region 6 and its last hit at 2, so the break is 2 + 4 - 2 = 4: BANA with a hyphen,
            // then NAS.
            std::size_t region = w + static_cast<std::size_t>(look_ahead) - 1;
            if (region > cls.size()) region = cls.size();
            if (pat.size() > region) return;
            std::size_t hit = std::string_view(cls).substr(0, region).rfind(pat);
            if (hit == std::string_view::npos) return;
            // Characters kept on the line: everything before the hit and the pattern's own part.
            std::size_t brk = hit + pat.size() - static_cast<std::size_t>(look_ahead);
            if (brk == w - 1) {
                best = brk;
                best_hyphen = hyphen;
                exact = true;
            } else if (brk >= best) {
                best = brk;
                best_hyphen = hyphen;
            }
        };
        for (const Pattern& p : kPatterns) {
            try_pattern(p.text, p.look_ahead, p.hyphen);
            if (exact) break;
        }
        // Every pattern keeps at least one character before its break, so 0 means none matched.
        if (best > 0) {
            take(best, best_hyphen, 0);
            continue;
        }
        bool hyphen = rest[w - 1] != ' ' && rest[w] != ' ';
        take(w, hyphen, 0);
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = rest.find('|', start);
        if (bar == std::string::npos) break;
        lines.push_back({rest.substr(start, bar - start), false, off + start});
        start = bar + 1;
    }
    // Added even when nothing is left: an empty text gives one empty line, and so does a closing
    // bar.
    lines.push_back({rest.substr(start), false, off + start});
    return lines;
}

}  // namespace tarvel::ui
