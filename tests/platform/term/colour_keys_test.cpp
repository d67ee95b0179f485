/*
 * Checks the two translations between text or bytes and the small integers the terminal layer
 * works with: colour strings to and from attribute bytes, and key presses to key codes. Most tests
 * walk a table of inputs and expected results, so a new case is normally one more row. The decoder
 * is exercised in two ways: whole inputs go through decode_all, while the last test feeds pieces
 * by hand to see what is held back between them. No terminal is opened, as the decoder takes plain
 * strings.
 */
#include <gtest/gtest.h>

#include "platform/term/colour.hpp"
#include "platform/term/keys.hpp"
#include "platform/term/terminal.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::term {
namespace {

TEST(ColourStrings, PairsAndSlots) {
    struct Case {
        std::string_view colour;
        int slot;
        int want;  // -1: the fallback 0x42
    };
    // The background sits in the high four bits and the foreground in the low four. "GR+/B" is 6
    // for GR plus 8 for the plus sign, over 1 for B, giving 0x1E; a star adds 0x80, so "*N/W" is
    // 0xF0. Numbers work as well: "15/9" is 0x9F.
    const Case cases[] = {
        {"W/N", 0, 0x07},     {"+W/B", 0, 0x1F},    {"W+/B", 0, 0x1F},   {"GR+/B", 0, 0x1E},
        {"*N/W", 0, 0xF0},    {"*+W/B", 0, 0x9F},   {"N/BG", 0, 0x30},   {"RB/W", 0, 0x75},
        {"bg/r", 0, 0x43},    {"7/1", 0, 0x17},     {"15/9", 0, 0x9F},   {"W", 0, 0x07},
        {"U", 0, 0x01},       {"I", 0, 0x70},       {"X", 0, 0x00},      {"N/N", 0, 0x00},
        {" W / B ", 0, 0x17}, {"Q/W", 0, -1},       {"W/B/R", 0, -1},    {"", 0, -1},
        {"W/N,N/W", 1, 0x70}, {"W/N,,R/G", 1, -1},  {"W/N,,R/G", 2, 0x24}, {"W/N", 3, -1},
    };
    // No row expects 0x42 itself, so a fallback cannot be mistaken for a parsed colour. An empty
    // slot, as slot 1 of "W/N,,R/G", and a slot past the end both fall back, yet the empty one
    // still counts: R/G stays slot 2.
    for (const auto& c : cases)
        EXPECT_EQ(colour_attr(c.colour, c.slot, 0x42), c.want < 0 ? 0x42 : c.want) << c.colour << " slot " << c.slot;
}

TEST(ColourStrings, EveryAttributeWritesBackToItself) {
    // The spelling chosen by attr_colour is left open; it only has to be read back by colour_attr
    // as the same byte, blink and bright bits included.
    for (int a = 0; a < 256; ++a) EXPECT_EQ(colour_attr(attr_colour(static_cast<Attr>(a))), a) << attr_colour(a);
}

TEST(Keys, FunctionKeysAndAltCodes) {
    EXPECT_EQ(fkey(1), K_F1);
    EXPECT_EQ(fkey(10), K_F10);
    // The second argument picks the modifier: 1 Shift, 2 Ctrl, 3 Alt, and none when left out. A
    // number past 12 gives 0.
    EXPECT_EQ(fkey(3, 3), K_ALT_F3);
    EXPECT_EQ(fkey(8, 2), K_CTRL_F8);
    EXPECT_EQ(fkey(12), K_F12);
    EXPECT_EQ(fkey(11, 1), K_SH_F11);
    EXPECT_EQ(fkey(13), 0);
    // Both layouts and both cases of a key give the same Alt code.
    struct Case {
        std::string_view ch;
        int want;
    };
    const Case cases[] = {{"a", K_ALT_A}, {"A", K_ALT_A}, {"ф"_cp, K_ALT_A}, {"Ф"_cp, K_ALT_A}, {"q", K_ALT_Q},
                          {"й"_cp, K_ALT_Q}, {"m", K_ALT_M}, {"ь"_cp, K_ALT_M}, {"1", K_ALT_1}, {"!", K_ALT_1},
                          {"0", K_ALT_0}, {"=", 256 + 131}, {"/", 256 + 53}, {"?", 256 + 53}, {"`", 256 + 41},
                          {"ё"_cp, 0}, {" ", 0}};
    // The cast matters for the Cyrillic rows: their code page 866 bytes are above 127 and would
    // turn negative where char is signed.
    for (const auto& c : cases)
        EXPECT_EQ(alt_code(static_cast<unsigned char>(c.ch[0])), c.want) << text::to_utf8(c.ch);
    // An entry added to one of these tables needs its partner in the other two, or the lengths
    // part.
    ASSERT_EQ(kKeyLat.size(), 47u);
    ASSERT_EQ(kKeyRus.size(), 47u);
    ASSERT_EQ(kKeyAltLow.size(), 47u);
}

// The byte sequences real terminals send, decoded without a terminal.
TEST(KeyDecoder, TerminalByteSequences) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> keys;
    };
    // Kept as a separate string because a hex escape swallows the hex digits after it: "\x1b"
    // followed by "1" in one literal would be read as a single, too large escape.
    const std::string esc = "\x1b";
    // In sequences with a second number, that number is the modifier: 2 Shift, 3 Alt, 5 Ctrl. So
    // "[21;5~" is key 21, F10, with Ctrl, and gives K_CTRL_F10. Arrows have no Shift form and fall
    // back to the plain arrow.
    const Case cases[] = {
        {"letters and Enter", "ab\r", {'a', 'b', K_ENTER}},
        {"Cyrillic as UTF-8", "Жё", {static_cast<unsigned char>("Ж"_cp[0]), static_cast<unsigned char>("ё"_cp[0])}},
        {"character without a code page 866 byte", "€x", {'x'}},
        {"arrow glyph typed is not a control key", "→", {}},
        {"Backspace 127", "\x7f", {K_BS}},
        {"Ctrl+Backspace 8", "\x08", {K_CTRL_BS}},
        {"signal and flow keys", "\x03\x13\x11\x1a", {3, 19, 17, 26}},
        {"Tab, Ctrl+Enter", "\t\n", {K_TAB, K_CTRL_ENTER}},
        {"lone Esc", esc, {K_ESC}},
        {"Esc Esc", esc + esc, {K_ESC, K_ESC}},
        {"arrows", esc + "[A" + esc + "[B" + esc + "[C" + esc + "[D", {K_UP, K_DOWN, K_RIGHT, K_LEFT}},
        {"arrows, application mode", esc + "OA" + esc + "OD", {K_UP, K_LEFT}},
        {"Ctrl and Alt arrows", esc + "[1;5A" + esc + "[1;5B" + esc + "[1;5D" + esc + "[1;3C",
         {K_CTRL_UP, K_CTRL_DOWN, K_CTRL_LEFT, K_ALT_RIGHT}},
        {"Shift arrow is the arrow", esc + "[1;2A", {K_UP}},
        {"Home End, three forms", esc + "[H" + esc + "[F" + esc + "[1~" + esc + "[4~" + esc + "[7~" + esc + "[8~",
         {K_HOME, K_END, K_HOME, K_END, K_HOME, K_END}},
        {"Ctrl+Home Ctrl+End", esc + "[1;5H" + esc + "[1;5F", {K_CTRL_HOME, K_CTRL_END}},
        {"Ins Del PgUp PgDn", esc + "[2~" + esc + "[3~" + esc + "[5~" + esc + "[6~", {K_INS, K_DEL, K_PGUP, K_PGDN}},
        {"Ctrl+PgUp Ctrl+PgDn Ctrl+Ins", esc + "[5;5~" + esc + "[6;5~" + esc + "[2;5~",
         {K_CTRL_PGUP, K_CTRL_PGDN, K_CTRL_INS}},
        {"Shift+Tab", esc + "[Z", {K_SH_TAB}},
        {"F1-F4 SS3", esc + "OP" + esc + "OQ" + esc + "OR" + esc + "OS", {K_F1, K_F2, K_F3, K_F4}},
        {"F5-F12", esc + "[15~" + esc + "[17~" + esc + "[21~" + esc + "[23~" + esc + "[24~",
         {K_F5, K_F6, K_F10, K_F11, K_F12}},
        {"F1-F5 Linux console", esc + "[[A" + esc + "[[E", {K_F1, K_F5}},
        {"F1-F4 VT220 tilde", esc + "[11~" + esc + "[14~", {K_F1, K_F4}},
        {"modified F keys", esc + "[1;2P" + esc + "[1;5Q" + esc + "[1;3R" + esc + "[15;2~" + esc + "[21;5~" + esc + "[24;3~",
         {K_SH_F1, K_CTRL_F2, K_ALT_F3, K_SH_F5, K_CTRL_F10, K_ALT_F12}},
        {"old Shift+F1 form", esc + "O2P", {K_SH_F1}},
        {"rxvt Ctrl arrows and Ctrl+PgUp", esc + "Oa" + esc + "Od" + esc + "[5^", {K_CTRL_UP, K_CTRL_LEFT, K_CTRL_PGUP}},
        {"Alt as Esc prefix", esc + "x" + esc + "X" + esc + "1", {K_ALT_X, K_ALT_X, K_ALT_1}},
        {"Alt with Cyrillic", esc + "ч" + esc + "Ф", {K_ALT_X, K_ALT_A}},
        {"Alt via Esc before a sequence", esc + esc + "OR" + esc + esc + "[A", {K_ALT_F3, K_ALT_UP}},
        {"Alt+[ and Alt+O typed alone", esc + "[", {256 + 26}},
        {"Esc then a control key", esc + "\r", {K_ESC, K_ENTER}},
        {"unknown sequence dropped", esc + "[99;7X" + "z", {'z'}},
        {"keypad Enter and digits", esc + "OM" + esc + "Op" + esc + "Oy", {K_ENTER, '0', '9'}},
    };
    for (const auto& c : cases) {
        // A fresh decoder for each row, so that no state passes from one case to the next.
        // decode_all also settles an unfinished end, which is why a lone Esc comes out as a key
        // here.
        KeyDecoder d;
        EXPECT_EQ(d.decode_all(c.bytes), c.keys) << c.what;
    }
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceAndTakesTheTerminalsOwn) {
    KeyDecoder d;
    d.feed("\x1b[1;");
    EXPECT_TRUE(d.waiting());
    EXPECT_FALSE(d.has_key());
    d.feed("5A");
    EXPECT_EQ(d.pop(), K_CTRL_UP);
    // A single Esc may be the key or the start of a sequence, so it is held until expire() says
    // that nothing more is coming.
    d.feed("\x1b");
    EXPECT_FALSE(d.has_key());
    d.expire();
    EXPECT_EQ(d.pop(), K_ESC);

    // A terminal whose Backspace sends 8 keeps 8 as Backspace; its own sequences win over the built-in ones.
    KeyDecoder t(false);
    // "[11~" is F1 in the table of the test above; registered here as F12, it must give F12.
    t.add_sequence("\x1b[11~", K_F12);
    t.add_sequence("\x1b[G", K_F9);
    EXPECT_EQ(t.decode_all("\x08\x7f\x1b[11~\x1b[G"), (std::vector<int>{K_BS, K_BS, K_F12, K_F9}));
}

}  // namespace
}  // namespace tarvel::term
