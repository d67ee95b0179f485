#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "ui/wrap.hpp"

namespace tarvel::ui {
namespace {

struct WrapCase {
    const char* text;  // UTF-8
    int width;
    std::vector<std::pair<const char*, bool>> lines;
};

TEST(Wrap, Table) {
    const std::vector<WrapCase> cases = {
        {"Посещен.|пол-ка ", 9, {{"Посещен.", false}, {"пол-ка ", false}}},
        // no break point at all: cut at the width, hyphen between two letters
        {"ЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩ", 10, {{"ЩЩЩЩЩЩЩЩЩЩ", true}, {"ЩЩЩЩЩЩЩЩЩЩ", false}}},
        // a cut next to a blank has no hyphen
        {"ЩЩЩЩЩЩЩЩЩЩ ЩЩ", 10, {{"ЩЩЩЩЩЩЩЩЩЩ", false}, {" ЩЩ", false}}},
        {"короткий", 8, {{"короткий", false}}},
        {"", 5, {{"", false}}},
        {"аб|вг", 10, {{"аб", false}, {"вг", false}}},
        // the blank stays on the line it ends
        {"один два три", 8, {{"один ", false}, {"два три", false}}},
        {"мама мыла раму", 12, {{"мама мыла ", false}, {"раму", false}}},
        // a syllable break of exactly width - 1 is taken at once
        {"информация", 6, {{"инфор", true}, {"мация", false}}},
        // the largest break wins over the blank further left
        {"да перепелка", 10, {{"да пере", true}, {"пелка", false}}},
        {"письмоносец", 6, {{"пись", true}, {"моно", true}, {"сец", false}}},
        {"раз,два,три", 6, {{"раз,", false}, {"два,", false}, {"три", false}}},
        // Latin letters have their classes too; "|" first, then a cut, then a pattern
        {"ab|cdefghijk", 4, {{"ab", false}, {"cdef", true}, {"ghi", true}, {"jk", false}}},
        {"abc", 0, {{"a", true}, {"b", true}, {"c", false}}},
    };
    for (const auto& c : cases) {
        const std::string src = text::to_cp866(c.text);
        auto got = PWRAP(src, c.width);
        std::vector<std::pair<std::string, bool>> g, want;
        for (auto& l : got) {
            g.emplace_back(text::to_utf8(l.line), l.hyphen);
            EXPECT_EQ(src.substr(l.start, l.line.size()), l.line) << "the line's offset in " << c.text;
        }
        for (auto& l : c.lines) want.emplace_back(l.first, l.second);
        EXPECT_EQ(g, want) << c.text << " / " << c.width;
    }
}

}  // namespace
}  // namespace tarvel::ui
