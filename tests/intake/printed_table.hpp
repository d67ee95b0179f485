// A laid-out table of a statement text read back: its column captions and its totals line, for the tests
// that check printed totals against sums of their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/text/cp866.hpp"
#include "platform/value/number.hpp"

namespace tarvel::intake {

// A table of the statement text (code page 866): its header lines and its totals line, split into columns.
struct Printed {
    std::vector<std::string> captions;  // each column's header text, its lines joined by " "
    std::vector<Num> totals;            // the totals line's cells (0 where empty)
};
// The table whose title line contains `title`.
inline std::optional<Printed> find_table(const std::string& text866, const std::string& title_utf8) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text866) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    const std::string title = text::to_cp866(title_utf8);
    // The line art as the print format gives it: box characters, or "|" and "-".
    auto is_bar = [](char c) { return c == '|' || c == '\xB3'; };
    auto is_rule = [](const std::string& cell) {
        return !cell.empty() && cell.find_first_not_of("-\xC4\xC2\xC5") == std::string::npos;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(title) == std::string::npos) continue;
        std::size_t top = i;
        while (top < lines.size() && (lines[top].empty() || (lines[top][0] != '\xDA' && lines[top][0] != '-'))) ++top;
        // The column-number line: bars, digits and blanks only.
        std::size_t numbers = top + 1;
        while (numbers < lines.size() &&
               !(!lines[numbers].empty() && is_bar(lines[numbers][0]) &&
                 lines[numbers].find_first_not_of("|\xB3 0123456789") == std::string::npos))
            ++numbers;
        if (numbers >= lines.size()) return std::nullopt;
        const std::size_t sep = numbers - 1;
        std::vector<std::size_t> bars;
        for (std::size_t p = 0; p < lines[numbers].size(); ++p)
            if (is_bar(lines[numbers][p])) bars.push_back(p);
        std::size_t end = numbers + 1;
        while (end < lines.size() && lines[end].find("ИТОГО :"_cp) == std::string::npos) ++end;
        if (end >= lines.size()) return std::nullopt;
        Printed t;
        for (std::size_t c = 0; c + 1 < bars.size(); ++c) {
            std::string cap;
            for (std::size_t h = top + 1; h < sep; ++h) {
                std::string cell = lines[h].size() > bars[c] ? lines[h].substr(bars[c] + 1, bars[c + 1] - bars[c] - 1) : "";
                cell = text::alltrim(cell);
                if (!cell.empty() && !is_rule(cell) && cell.find('\xC4') == std::string::npos)
                    cap += (cap.empty() ? "" : " ") + cell;
            }
            t.captions.push_back(text::to_utf8(cap));
            const std::string& tl = lines[end];
            std::string cell = tl.size() > bars[c] ? tl.substr(bars[c] + 1, bars[c + 1] - bars[c] - 1) : "";
            t.totals.push_back(Num::val(text::alltrim(cell)));
        }
        return t;
    }
    return std::nullopt;
}

}  // namespace tarvel::intake
