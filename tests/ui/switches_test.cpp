#include <gtest/gtest.h>

#include "ui/switches.hpp"

namespace tarvel::ui {
namespace {

struct SwitchCase {
    const char* line;
    const char* block;  // after the switches
    std::vector<std::string> words;
    bool show_help;
    bool store;
};

TEST(Switches, CommandLineTable) {
    const SwitchCase cases[] = {
        // no braces: words only, block unchanged
        {"A N0010124 1", "03AP69", {"A", "N0010124", "1"}, false, false},
        // empty braces vanish and change nothing else
        {"A {} B", "03AP69", {"A", "B"}, false, false},
        // words before and after the braces stay; E selects the palette letter
        {"A file {e}", "03EP69", {"A", "file"}, false, false},
        // the first letter of a group in table order wins, not the first typed
        {"{10}", "03AP69", {}, false, false},
        {"{21}", "13AP69", {}, false, false},
        {"{mb5}", "05BP69", {}, false, false},
        {"{F7 9 4}", "04AF79", {}, false, false},
        // "?" or "H" shows the help screen; the following word stays a word
        {"{?} word", "03AP69", {"word"}, true, false},
        {"{h}", "03AP69", {}, true, false},
        // "X" stores and then shows help
        {"{xc}", "03CP69", {}, true, true},
        // "{" without a later "}": no switches, the text is split unchanged
        {"A {E B", "03AP69", {"A", "{E", "B"}, false, false},
        {"} {E", "03AP69", {"}", "{E"}, false, false},
        // eleven words: the eleventh is dropped
        {"1 2 3 4 5 6 7 8 9 10 11", "03AP69", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, false, false},
        // runs of blanks separate once
        {"  a   b  ", "03AP69", {"a", "b"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLine cl = parse_command_line(c.line, kDefaultSwitchBlock);
        EXPECT_EQ(cl.block, c.block);
        EXPECT_EQ(cl.words, c.words);
        EXPECT_EQ(cl.show_help, c.show_help);
        EXPECT_EQ(cl.store, c.store);
    }
}

TEST(Switches, HelpEditAndDisplayClass) {
    EXPECT_TRUE(parse_command_line("{*}", kDefaultSwitchBlock).help_edit);
    EXPECT_FALSE(parse_command_line("*", kDefaultSwitchBlock).help_edit);
    const std::pair<const char*, int> classes[] = {{"03AP69", 1}, {"03EP69", 1}, {"03CP69", 2}, {"03BP69", 3}, {"03MP69", 4}};
    for (auto [block, cls] : classes) EXPECT_EQ(display_class_of(block), cls) << block;
}

}  // namespace
}  // namespace tarvel::ui
