#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::term {
namespace {

const std::string_view kActiveBox = "╔═╗║╝═╚║"_cp;
constexpr unsigned char kFill = 0xB1;  // "▒"

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { hl = &install_headless(25, 80); }
    void TearDown() override { uninstall(); }
    // A desktop as the frame draws it: the fill character in white on black, a status line under the board.
    void desktop() {
        Console& c = con();
        c.fill(0, 0, 24, 79, kFill, 0x07);
        c.say(24, 0, std::string(80, ' '), 0x70);
        c.say(24, 1, "Помощь"_cp, 0x70);
        c.set_board(0, 0, 23, 79);
        c.set_shadow(8);
    }
    Headless* hl = nullptr;
};

// The edge cases of the screen strings, the board and the margins.
TEST_F(ConsoleTest, ScreenStringsBoardAndMargins) {
    Console& c = con();
    desktop();
    const std::string row24 = SCREENSTR(24, 0, 80);
    EXPECT_EQ(row24.size(), 160u);
    EXPECT_EQ(row24.substr(2, 4), std::string("П"_cp) + "\x70" + std::string("о"_cp) + "\x70");

    struct Str {
        std::optional<int> row, col, count;
        std::size_t bytes;
    };
    const Str reads[] = {
        {24, 70, 20, 20},  // 10 cells to the end of the screen
        {24, 0, 0, 0},     {25, 0, 5, 0},  {0, 80, 5, 0}, {-1, 0, 5, 0}, {24, 0, -3, 0},
        {24, 78, {}, 4},   // to the end of the screen by default
        {{}, {}, 3, 6},    // from the cursor
    };
    c.set_pos(5, 5);
    for (const auto& r : reads)
        EXPECT_EQ(SCREENSTR(r.row, r.col, r.count).size(), r.bytes)
            << r.row.value_or(-99) << "," << r.col.value_or(-99) << "," << r.count.value_or(-99);
    EXPECT_EQ(SCREENSTR(24, 70, 20), row24.substr(140));

    // Writing back: a whole row unchanged; 7 bytes write 3 cells; off the screen nothing.
    STRSCREEN(SCREENSTR(24, 0, 80), 24, 0);
    EXPECT_EQ(SCREENSTR(24, 0, 80), row24);
    STRSCREEN("a\x1f" "b\x1f" "c\x1f" "d", 3, 10);
    EXPECT_EQ(c.line(3).substr(9, 5), std::string(1, char(kFill)) + "abc" + char(kFill));
    EXPECT_EQ(c.cell(3, 12).attr, 0x1F);
    EXPECT_EQ(c.cell(3, 13).attr, 0x07);
    const auto before = c.snapshot();
    STRSCREEN("zz", 25, 0);
    STRSCREEN("zz", 0, -1);
    STRSCREEN("zzzz", 24, 79);  // only the last cell of the screen
    EXPECT_EQ(c.line(24)[79], 'z');
    EXPECT_EQ(c.snapshot()[0], before[0]);

    // A window of 30 rows on a board of 24 rows has 24 rows and stays inside the board.
    int w = c.open(-3, 10, 26, 40);
    ASSERT_GT(w, 0);
    EXPECT_EQ(c.outer(), (Rect{0, 10, 23, 40}));
    EXPECT_EQ(c.maxrow(), 23);
    EXPECT_EQ(c.open(5, 5, 4, 10), -1);
    EXPECT_EQ(c.open(5, 5, 6, 4), -1);
    EXPECT_EQ(c.current(), w);
    // Pushed back into the board from the right and the bottom.
    int w2 = c.open(20, 70, 26, 89);
    EXPECT_EQ(c.outer(), (Rect{17, 60, 23, 79}));

    // Margins add up, never go below 0, are refused when nothing would be left inside, and reset to 0.
    EXPECT_TRUE(c.change_margins(1, 1, 1, 1));
    EXPECT_TRUE(c.change_margins(1, 1, 1, 1));
    EXPECT_EQ(c.margins(), (Margins{2, 2, 2, 2}));
    EXPECT_EQ(c.inner(), (Rect{19, 62, 21, 77}));
    EXPECT_EQ(c.maxrow(), 2);
    EXPECT_EQ(c.maxcol(), 15);
    EXPECT_TRUE(c.change_margins(-5, 0, 0, 0));
    EXPECT_EQ(c.margins(), (Margins{0, 2, 2, 2}));
    EXPECT_FALSE(c.change_margins(0, 8, 0, 8));
    EXPECT_EQ(c.margins(), (Margins{0, 2, 2, 2}));
    c.reset_margins();
    EXPECT_EQ(c.margins(), (Margins{}));
    EXPECT_EQ(c.inner(), c.outer());

    // Screen strings work inside the current window's inner area.
    c.change_margins(1, 1, 1, 1);
    c.say(0, 0, "xy", 0x4E);
    EXPECT_EQ(SCREENSTR(0, 0, 2), "x\x4Ey\x4E");
    EXPECT_EQ(SCREENSTR(4, 17).size(), 2u);  // last inner cell
    EXPECT_EQ(SCREENSTR(5, 0, 1), "");
    EXPECT_EQ(c.cell(18, 61).ch, 'x');
    c.close();
    c.select(0);
    EXPECT_FALSE(c.change_margins(1, 1, 1, 1));
    EXPECT_EQ(c.select(w2), 0);  // closed: nothing changes
    EXPECT_EQ(c.current(), 0);
}

// Windows with frames and shadows drawn over each other and closed again: the screen comes back.
TEST_F(ConsoleTest, StackOfFramedWindowsWithShadowsComesBackCellForCell) {
    Console& c = con();
    desktop();
    c.set_colour("W/N");
    EXPECT_EQ(c.shadow_width(), 0);

    std::vector<std::vector<Cell>> screens{c.snapshot()};
    struct Win {
        int top, left, bottom, right;
        const char* colour;
        const char* title;
    };
    const Win wins[] = {{2, 5, 12, 45, "+W/B", "Первое"},
                        {6, 20, 16, 60, "N/W", "Второе"},
                        {9, 10, 20, 50, "GR+/R", "Третье"}};
    std::vector<int> handles;
    for (const auto& w : wins) {
        c.set_colour(w.colour);
        int h = c.open(w.top, w.left, w.bottom, w.right, true);
        ASSERT_GT(h, 0);
        handles.push_back(h);
        c.box(0, 0, c.maxrow(), c.maxcol(), kActiveBox, c.attr());
        std::string title = text::to_cp866(w.title);
        c.say(0, 2, title);
        c.change_margins(1, 1, 1, 1);
        c.say(0, 0, "текст окна"_cp);
        c.say(0, 30, "обрезано по краю окна"_cp);  // clipped at the inner right edge
        screens.push_back(c.snapshot());
    }
    EXPECT_EQ(c.shadow_width(), 2);
    EXPECT_EQ(c.stacking(), handles);

    // The top window: frame, title, text, clipping inside the margins.
    EXPECT_EQ(text::to_utf8(c.line(9).substr(10, 41)), "╔═Третье════════════════════════════════╗");
    EXPECT_EQ(text::to_utf8(c.line(10).substr(10, 41)), "║текст окна                    обрезано ║");
    EXPECT_EQ(c.cell(10, 11).attr, 0x4E);
    // Its shadow: one row under it shifted right by 2, and a band of 2 columns right of it from row 10 on.
    EXPECT_EQ(c.cell(21, 11).attr, 0x07);  // before the shift
    for (int col : {12, 40, 52}) {
        EXPECT_EQ(c.cell(21, col).attr, 8) << col;
        EXPECT_EQ(c.cell(21, col).ch, kFill) << col;  // keeps the desktop character
    }
    EXPECT_EQ(c.cell(21, 53).attr, 0x07);
    EXPECT_EQ(c.cell(9, 51).attr, 0x70);  // row of the window's top: second window's cell, no shadow
    EXPECT_EQ(c.cell(10, 51).attr, 8);
    EXPECT_EQ(text::to_utf8(std::string(1, static_cast<char>(c.cell(10, 51).ch))), " ");  // second window's inside
    EXPECT_EQ(c.cell(16, 51).ch, static_cast<unsigned char>("═"_cp[0]));  // the second window's frame keeps its char
    EXPECT_EQ(c.cell(16, 51).attr, 8);

    // A lower window brought to the top and put back under, without changing its cells.
    c.select(handles[0]);
    EXPECT_EQ(c.stacking(), (std::vector<int>{handles[1], handles[2], handles[0]}));
    EXPECT_EQ(text::to_utf8(c.line(2).substr(5, 10)), "╔═Первое══");
    EXPECT_EQ(c.cell(12, 10).ch, static_cast<unsigned char>("═"_cp[0]));  // over the third window's side
    c.select(handles[1]);
    c.select(handles[2]);
    EXPECT_EQ(c.snapshot(), screens[3]);

    // Output to the full screen lies under every window.
    c.select(0, false);
    c.say(10, 12, "!!!", 0x0C);
    EXPECT_EQ(c.cell(10, 12).ch, static_cast<unsigned char>("е"_cp[0]));
    c.say(10, 12, std::string(3, char(kFill)), 0x07);
    c.select(handles[2]);

    // Closing one by one brings every earlier screen back cell for cell.
    for (int i = 3; i >= 1; --i) {
        EXPECT_EQ(c.snapshot(), screens[i]) << "before closing window " << i;
        int now = c.close();
        EXPECT_EQ(now, i > 1 ? handles[i - 2] : 0);
        EXPECT_EQ(c.snapshot(), screens[i - 1]) << "after closing window " << i;
    }
    EXPECT_EQ(c.close(), 0);
}

TEST_F(ConsoleTest, WindowWithoutClearingTakesTheScreenAndMovesWithinTheBoard) {
    Console& c = con();
    desktop();
    c.set_shadow(-1);
    c.say(5, 5, "abc", 0x1F);
    int w = c.open(5, 4, 7, 9, false);
    EXPECT_EQ(text::to_utf8(c.line(5).substr(3, 7)), "▒▒abc▒▒");
    c.say(0, 0, "Z");
    EXPECT_EQ(c.cell(5, 4).ch, 'Z');
    // Moving takes the cells along; past the board edge it stops at the edge.
    EXPECT_TRUE(c.move(w, 30, 75));
    EXPECT_EQ(c.outer(), (Rect{21, 74, 23, 79}));
    EXPECT_EQ(text::to_utf8(c.line(21).substr(74, 6)), "Zabc▒▒");
    EXPECT_EQ(c.cell(5, 4).ch, kFill);
    EXPECT_FALSE(c.move(0, 1, 1));
    // With leaving allowed past the bottom and right, the window may stand partly off the screen.
    c.set_move_mode(false, false, true, true);
    EXPECT_TRUE(c.move(w, 24, 78));
    EXPECT_EQ(c.outer(), (Rect{24, 78, 26, 83}));
    EXPECT_EQ(c.line(24).substr(78), "Za");
}

TEST_F(ConsoleTest, OutputPrimitivesClipToTheInnerArea) {
    Console& c = con();
    c.set_colour("W/B,N/W");
    c.open(2, 2, 8, 20);
    c.change_margins(1, 2, 1, 2);  // inner area rows 3-7, columns 4-18
    c.fill(-5, -5, 50, 50, '.', 0x17);
    EXPECT_EQ(c.line(3).substr(2, 19), "  ..............." "  ");
    EXPECT_EQ(c.line(2).substr(2, 19), std::string(19, ' '));
    c.box(0, 0, 4, 14, kBoxSingle, 0x1E);
    EXPECT_EQ(text::to_utf8(c.line(3).substr(4, 15)), "┌─────────────┐");
    EXPECT_EQ(text::to_utf8(c.line(5).substr(4, 15)), "│.............│");
    EXPECT_EQ(c.row(), 1);
    EXPECT_EQ(c.col(), 1);
    // A box larger than the area shows only its inside part; a 9th character fills.
    c.box(-1, 3, 9, 6, std::string(kBoxDouble) + "#", 0x1A);
    EXPECT_EQ(text::to_utf8(c.line(4).substr(7, 4)), "║##║");
    c.colour_rect(1, 0, 1, 20, 0x4F);
    EXPECT_EQ(c.cell(4, 8).ch, '#');
    EXPECT_EQ(c.cell(4, 8).attr, 0x4F);
    EXPECT_EQ(c.cell(4, 19).attr, 0x17);  // outside the inner area untouched
    // Save and restore a rectangle that sticks out of the area.
    std::string saved = c.save_rect(-2, 10, 2, 30);
    EXPECT_EQ(saved.size(), 3u * 5 * 2);
    auto before = c.snapshot();
    c.clear();
    EXPECT_EQ(c.cell(4, 8).ch, ' ');
    EXPECT_EQ(c.cell(4, 8).attr, 0x17);
    c.restore_rect(-2, 10, 2, 30, saved);
    EXPECT_NE(c.snapshot(), before);  // only the saved part came back
    EXPECT_EQ(c.save_rect(-2, 10, 2, 30), saved);
    // Scrolling a rectangle up and down.
    c.clear();
    for (int r = 0; r < 5; ++r) c.say(r, 0, std::string(1, char('1' + r)));
    c.scroll(0, 0, 4, 0, 2);
    EXPECT_EQ(c.cell(3, 4).ch, '3');
    EXPECT_EQ(c.cell(5, 4).ch, '5');
    EXPECT_EQ(c.cell(6, 4).ch, ' ');
    c.scroll(0, 0, 4, 0, -1);
    EXPECT_EQ(c.cell(3, 4).ch, ' ');
    EXPECT_EQ(c.cell(4, 4).ch, '3');
    // The colour keeps the slots a shorter colour string does not name.
    EXPECT_EQ(c.set_colour("+GR/B"), "W/B,N/W,N/N,N/N,N/W");
    EXPECT_EQ(c.colour(), "GR+/B,N/W,N/N,N/N,N/W");
    EXPECT_EQ(c.attr(CLR_ENHANCED), 0x70);
}

TEST_F(ConsoleTest, ConsoleOutputScrollsAndIsCopiedToTheAlternateFile) {
    Console& c = con();
    c.open(0, 0, 3, 19);  // four rows
    c.change_margins(1, 1, 1, 1);  // two inner rows
    auto path = (std::filesystem::temp_directory_path() / "term_alt_test.log").string();
    std::filesystem::remove(path);
    ASSERT_TRUE(c.set_alternate_file(path, true));
    c.set_alternate(true);
    c.qqout("первая"_cp);
    c.qout("вторая"_cp);
    c.qout("третья строка длинная"_cp);
    c.set_console(false);
    c.qout("только в файл"_cp);
    c.set_console(true);
    c.set_alternate(false);
    c.qout("только на экран"_cp);
    c.set_alternate_file("", false);
    EXPECT_EQ(text::to_utf8(c.line(1).substr(1, 18)), "третья строка длин");
    EXPECT_EQ(text::to_utf8(c.line(2).substr(1, 18)), "только на экран   ");
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(text::to_utf8(ss.str()), "первая\r\nвторая\r\nтретья строка длинная\r\nтолько в файл");
    std::filesystem::remove(path);
}

TEST_F(ConsoleTest, KeysComeFromTheBufferThenTheKeyboardOnAVirtualClock) {
    Console& c = con();
    hl->feed({K_F10, 'a'});
    hl->feed_at(5000, K_ENTER);
    c.put_key(511);
    EXPECT_EQ(c.nextkey(), 511);
    EXPECT_EQ(c.inkey(), 511);
    EXPECT_EQ(c.inkey(), K_F10);
    EXPECT_EQ(c.lastkey(), K_F10);
    EXPECT_EQ(c.nextkey(), 'a');
    c.clear_keys();  // 'a' was taken into the buffer by nextkey and goes with it
    EXPECT_EQ(c.inkey(), 0);
    EXPECT_EQ(c.lastkey(), K_F10);
    EXPECT_EQ(c.inkey(2.0), 0);  // the key is due at 5 s
    EXPECT_EQ(c.now_ms(), 2000);
    EXPECT_EQ(c.inkey(0.0), K_ENTER);  // waits for ever: the clock goes to the key
    EXPECT_EQ(c.now_ms(), 5000);
    c.sleep(0.5);
    EXPECT_EQ(c.now_ms(), 5500);
    EXPECT_THROW(c.inkey(0.0), Starved);
    // The idle callback sees the screen at the moment the program waits and answers it.
    hl->on_idle([&] {
        if (c.line_utf8(0).rfind("Ждём", 0) == 0) hl->feed(K_ESC);
        return true;
    });
    c.say(0, 0, "Ждём"_cp);
    EXPECT_EQ(c.inkey(0.0), K_ESC);
    c.tone(200, 1);
    EXPECT_EQ(hl->tones(), (std::vector<Tone>{{200, 1}}));
    // The screen was shown before the key was read.
    EXPECT_EQ(text::to_utf8(std::string(1, static_cast<char>(hl->last_frame().cells[0].ch))), "Ж");
}

}  // namespace
}  // namespace tarvel::term
