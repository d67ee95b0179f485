#include "ui/editor.hpp"

#include "platform/term/keys.hpp"
#include "ui/palette.hpp"
#include "ui/win.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;
using namespace term;

class TextBox : public UiTest {};

TEST_F(TextBox, DrawnBoxAndHeight) {
    EXPECT_EQ(editor_height(20, 50), 3);
    std::vector<std::string> shot;
    on_wait([&] {
        if (!shot.empty()) return;
        for (int r = 0; r < 6; ++r) shot.push_back(cells(r, 0, 22));
        hl_->feed(K_F10);
    });
    std::string text;
    PEDITOR(1, 1, 20, std::nullopt, text, 50);
    // The blanks of the text are written over the "░" of the box: 50 blanks wrap to 18 + 18 + 14.
    auto shade = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "░";
        return s;
    };
    EXPECT_EQ(shot[1], "▒" + std::string(18, ' ') + shade(2) + "▒");
    EXPECT_EQ(shot[2], "▒" + std::string(18, ' ') + shade(2) + "▒");
    EXPECT_EQ(shot[3], "▒" + std::string(14, ' ') + shade(6) + "▒");
    EXPECT_EQ(shot[4].find("░"), std::string::npos) << "three rows only";
    EXPECT_EQ(text, std::string(50, ' '));

    // Only shown: blanks in entry 17, a hyphen after a hyphenated line, and no key is read.
    std::string word("информация"_cp);
    PEDITOR(5, 2, 7, std::nullopt, word, 10, false);
    EXPECT_EQ(cells(5, 2, 7), "инфор- ");
    EXPECT_EQ(cells(6, 2, 7), "мация  ");
    EXPECT_EQ(attr(6, 8), colour_attr(PWGETONECOLOR(17)));
}

TEST_F(TextBox, EditingKeys) {
    struct Case {
        const char* text;
        int max_len, width;
        std::vector<int> keys;
        const char* want;
    } cases[] = {
        {"abc def", 10, 11, {'X', K_F10}, "Xabc def  "},                 // insert mode: the end is lost
        {"abcdefghij", 10, 11, {'X', K_ENTER}, "Xabcdefghi"},
        {"abc def", 10, 11, {K_INS, 'X', K_INS, K_F10}, "Xbc def   "},  // overwrite, then insert again
        {"abc def", 10, 11, {K_DEL, K_F10}, "bc def    "},
        {"abc def", 10, 11, {K_RIGHT, K_BS, K_F10}, "bc def    "},
        {"abc def", 10, 11, {K_BS, K_F10}, "abc def   "},              // nothing before the start
        {"abc def", 10, 11, {K_END, K_CTRL_BS, K_F10}, "abc       "},   // back to the start of the word
        {"abc def", 10, 11, {K_RIGHT, K_RIGHT, K_RIGHT, 'Z', K_ENTER}, "abcZ def  "},
        {"abc def", 10, 11, {'X', K_ESC, K_ESC}, "abc def   "},          // Esc after a change puts it back
        {"abc def", 10, 11, {'X', K_ESC, 'Y', K_F10}, "Yabc def  "},     // ... with the cursor at the start
        // two lines: "один " and "два три"
        {"один два три", 12, 9, {K_DOWN, 'X', K_F10}, "один Xдва тр"},
        {"один два три", 12, 9, {K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, 'Y', K_F10}, "один Yдва тр"},
        {"один два три", 12, 9, {K_DOWN, K_LEFT, 'Z', K_F10}, "одинZ два тр"},
        {"один два три", 12, 9, {K_DOWN, K_CTRL_END, 'Q', K_F10}, "один два трQ"},
        {"один два три", 12, 9, {K_END, K_HOME, 'Q', K_F10}, "Qодин два тр"},
        {"один два три", 12, 9, {K_DOWN, K_DOWN, K_CTRL_HOME, K_UP, K_RIGHT, 'Q', K_F10}, "оQдин два тр"},
    };
    for (const auto& c : cases) {
        std::string text = text::to_cp866(c.text);
        for (int k : c.keys) hl_->feed(k);
        std::string got = PEDITOR(2, 2, c.width, std::nullopt, text, c.max_len);
        EXPECT_EQ(text::to_utf8(got), c.want) << c.text << " / key " << c.keys.front();
        EXPECT_EQ(got, text);
        EXPECT_EQ(hl_->pending(), 0u);
    }
}

TEST_F(TextBox, InAFormKeysGoToTheKeyMap) {
    std::string variable("abc"_cp);
    std::vector<int> taken;
    bool changed = false;
    EditorForm form{[this] { return con().inkey(0.0); },
                    [&](int k) {
                        taken.push_back(k);
                        return k != K_F2;  // F2 is not taken by the key map
                    },
                    [&] { return variable; }, [&] { changed = true; }};
    // Up and Home belong to the key map in a form; F2 is passed on and not taken, Down is taken.
    hl_->feed({'x', K_F2, K_DOWN});
    std::string text = variable;
    EXPECT_EQ(PEDITOR(2, 2, 10, std::nullopt, text, 5, true, &form), "xabc "_cp);
    EXPECT_EQ(taken, (std::vector<int>{K_F2, K_DOWN}));
    EXPECT_TRUE(changed);

    // The key map put the variable back (undo): the box ends with that value.
    taken.clear();
    changed = false;
    EditorForm undo = form;
    undo.apply_key = [&](int k) {
        taken.push_back(k);
        variable = "zz"_cp;
        return true;
    };
    hl_->feed({'q', K_ESC, K_ESC});
    text = std::string("abc"_cp);
    EXPECT_EQ(PEDITOR(2, 2, 10, std::nullopt, text, 5, true, &undo), "zz   "_cp);
    EXPECT_EQ(taken, (std::vector<int>{K_ESC}));
    EXPECT_FALSE(changed);
}

}  // namespace
}  // namespace tarvel::ui
