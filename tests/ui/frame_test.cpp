/*
 * Checks the status line, key reads with their handlers, program start-up and the running of other
 * programs. Apart from the last, the tests work on a headless terminal: keys are queued first, a
 * call reads them, and the result is taken from screen cells, colours and tones. Start-up goes
 * through XPMAIN, which reads switches and palettes from files in the test's home directory and
 * then calls a function registered by name. That function stands for the program's main and copies
 * what it finds, so the test can compare it after XPMAIN has returned.
 */
#include "ui/frame.hpp"

#include <fstream>

#include "platform/term/keys.hpp"
#include "ui/arrayfile.hpp"
#include "ui/palette.hpp"
#include "ui/process.hpp"
#include "ui/registry.hpp"
#include "ui/win.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;

class StatusLine : public UiTest {};

TEST_F(StatusLine, FKeyBarOn80And132Columns) {
    for (int cols : {80, 132}) {
        SCOPED_TRACE(cols);
        start(25, cols);
        // The desktop's bare bar: "Помощь" at F1 and "Выход" at F10.
        std::string bar = "1Помощь 2       3       4       5       6       7       8       9       0Выход  ";
        // Ten keys of 8 columns fill the 80: one digit and seven places for the label. On 132
        // columns the remaining 52 stay blank.
        EXPECT_EQ(row(24), bar + std::string(static_cast<std::size_t>(cols - 80), ' '));
        EXPECT_EQ(attr(24, 8), term::colour_attr(PGETONECOLOR(1, 2)));  // the digits
        EXPECT_EQ(attr(24, 1), term::colour_attr(PGETONECOLOR(1, 3)));  // the labels
        // On 132 columns this looks at column 100, in the blank rest of the line; on 80 it becomes
        // column 20, inside the empty label of key 3.
        EXPECT_EQ(attr(24, 100 % cols), term::colour_attr(PGETONECOLOR(1, 3)));

        // Later items relabel keys; separators run together; other items are skipped.
        std::string before = PSTAT("7Печать~~0Назад;2Сохранить;x"_cp);
        // "Сохранить" has nine letters and is cut to the seven a label has room for. The "x"
        // begins with no key digit, which makes it an item to skip.
        EXPECT_EQ(row(24), "1Помощь 2Сохрани3       4       5       6       7Печать 8       9       0Назад  " +
                               std::string(static_cast<std::size_t>(cols - 80), ' '));
        // The returned line has two bytes for a cell, character and colour, hence twice the
        // columns.
        EXPECT_EQ(before.size(), static_cast<std::size_t>(2 * cols));
        EXPECT_EQ(glyphs(NSCRSYMBONLY(before, 0)), bar + std::string(static_cast<std::size_t>(cols - 80), ' '));

        // Free text in a width of 80 whatever the screen width.
        PSTAT("abc", 1);
        // The second argument 1 sets the text against the right edge: 80 - 3 = 77. Further down 0
        // centres and -1 sets it left.
        EXPECT_EQ(cells(24, 77, 3), "abc");
        EXPECT_EQ(cells(24, 0, 77), std::string(77, ' '));
        PSTAT("~Идет~ запись'ок"_cp, 0);
        // Length without "~" 14: starts at INT((80 - 14) / 2) = 33; pieces alternate entries 4 and 3.
        EXPECT_EQ(cells(24, 33, 13), "Идет записьок");
        EXPECT_EQ(attr(24, 33), term::colour_attr(PGETONECOLOR(1, 4)));
        EXPECT_EQ(attr(24, 37), term::colour_attr(PGETONECOLOR(1, 3)));
        // The apostrophe is not shown, yet it counts in the length and starts a new piece: 33 + 4
        // + 1 + 6 = 44 is where "ок" begins.
        EXPECT_EQ(attr(24, 44), term::colour_attr(PGETONECOLOR(1, 4)));
        PSTAT("left", -1);
        EXPECT_EQ(cells(24, 0, 5), "left ");

        PRESTSTAT(before);
        EXPECT_EQ(cells(24, 0, 80), bar);
        // Without arguments PSTAT returns the present line; equality here covers the colours as
        // well as the characters.
        EXPECT_EQ(PSTAT(), before);
    }
}

TEST_F(StatusLine, WindowsGiveBackTheirStatusLine) {
    PSTAT("2Год"_cp);
    PWDESC d;
    d.height = 5;
    d.width = 20;
    d.frame = true;
    XPWOPEN(d);
    PSTAT("2Запись"_cp);
    XPWOPEN(d);
    PSTAT("2Поле"_cp);
    XPWCLOSE();
    // Closing the inner window brings back the line that stood when it was opened, so "2Поле" is
    // gone. Key 2 starts at column 8.
    EXPECT_EQ(cells(24, 8, 7), "2Запись");
    XPWCLOSE();
    EXPECT_EQ(cells(24, 8, 7), "2Запись");  // the full screen keeps cursor and colour only
}

class Keys : public UiTest {};

TEST_F(Keys, HandlersRunInsideTheKeyReadAndKeysendQueuesCodes) {
    std::vector<std::string> seen;
    SETKEY(term::K_F2, Value::block([&](std::span<Value> a) {
        seen.push_back(a[0].text() + "/" + a[2].text());
        return Value();
    }));
    hl_->feed({term::K_F2, 'a'});
    // The read takes F2 from the queue, runs its handler and goes on waiting, so the caller gets
    // the 'a' and never sees F2. With 0 the read waits without a limit.
    EXPECT_EQ(INKEYTRAP(0), 'a');
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(INKEYTRAP(), 0);  // no wait, nothing there
    EXPECT_EQ(INKEYTRAP(1.5), 0);

    // Two bytes a key, low byte first: 511 travels as one key, F2 (-1) as FF FF.
    KEYSEND(std::string("\xFF\x01\xFF\xFF\x0D\x00\x07", 7));
    // FF 01 is 0x01FF = 511, FF FF is F2 and 0D 00 is 13. The odd last byte 07 makes no key. The
    // length 7 has to be given because the string holds a zero byte.
    EXPECT_EQ(INKEYTRAP(), 511);
    EXPECT_EQ(INKEYTRAP(), 13);  // F2 ran its handler
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(INKEYTRAP(), 0);
    // The handler refers to the local vector, so it is taken off before that vector goes away.
    SETKEY(term::K_F2, Value());
}

TEST_F(Keys, HelpDoesNotRunTwice) {
    int runs = 0;
    Vars::global().make_public("PBHELP", Value::block([&](std::span<Value>) {
        ++runs;
        EXPECT_EQ(INKEYTRAP(0), 'q');  // F1 inside help only beeps
        return Value();
    }));
    // The first F1 opens help, whose own read meets the second F1 and then returns 'q'; the 'z' is
    // left for the outer read.
    hl_->feed({term::K_F1, term::K_F1, 'q', 'z'});
    EXPECT_EQ(INKEYTRAP(0), 'z');
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(hl_->tones(), (std::vector<term::Tone>{{200, 1}, {200, 1}}));
}

TEST_F(Keys, TrapInputRunsByNameAfterKeyReads) {
    int after = 0;
    register_function("TRAPTEST", [&](std::span<Value> a) {
        // Adding 1 for a call without arguments and 100 for one with them lets the sum tell the
        // two kinds apart: 1 after the first read, 101 after the second.
        after += a.empty() ? 1 : 100;
        return Value();
    });
    // The name is registered in capitals and found in mixed case, while TRAPINPUT returns it as it
    // was written.
    EXPECT_EQ(TRAPINPUT("TrapTest"), "TrapTest");
    hl_->feed({'a', 'b'});
    INKEYTRAP(0);
    EXPECT_EQ(after, 1);
    TRAPINPUT("TrapTest", true);
    INKEYTRAP(0);
    EXPECT_EQ(after, 101);
    EXPECT_EQ(TRAPINPUT(""), "");
}

// ---- start-up --------------------------------------------------------------------------------------------

class Startup : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ::setenv("TARVEL_HOME", dir_.c_str(), 1);
        // The values are noted while the main runs, since the end of the program may change the
        // screen and its state.
        register_function("TESTMAIN_", [this](std::span<Value> a) {
            ++calls_;
            words_.assign(a.begin(), a.end());
            block_ = switch_block();
            desktop_row_ = cells(24, 0, 80);
            cls_ = display_class();
            exe_ = Vars::global().get("PCEXEPATH").text();
            return Value();
        });
    }
    void TearDown() override {
        ::unsetenv("TARVEL_HOME");
        UiTest::TearDown();
    }
    int start_program(std::vector<std::string> args) {
        // Old records are cleared so that a start that never reaches the main shows as 0 calls.
        calls_ = 0;
        words_.clear();
        // Every start gets a fresh terminal, and hl_ must point to the new one before keys are fed
        // or tones read.
        hl_ = &term::install_headless(25, 80);
        return XPMAIN("TestMain_", Value(), "", args);
    }
    int calls_ = 0;
    std::vector<Value> words_;
    std::string block_, desktop_row_, exe_;
    int cls_ = 0;
};

TEST_F(Startup, WordsSwitchesAndTheDesktop) {
    EXPECT_EQ(start_program({"A", "N0010124", "{c}"}), 0);
    ASSERT_EQ(calls_, 1);
    ASSERT_EQ(words_.size(), 10u);
    EXPECT_EQ(words_[0].text(), "A");
    EXPECT_EQ(words_[1].text(), "N0010124");
    // The main is given ten words whatever the command line holds, with nil for the missing ones.
    // "{c}" is a switch and takes no place among them.
    EXPECT_TRUE(words_[2].is_nil());
    EXPECT_EQ(block_, "03CP69");
    EXPECT_EQ(cls_, 2);
    EXPECT_EQ(exe_, dir_.string() + "/");
    EXPECT_EQ(desktop_row_, "1Помощь 2       3       4       5       6       7       8       9       0Выход  ");

    // Cyrillic words arrive in code page 866; the eleventh word is dropped.
    start_program({"{E}", "ф", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"});
    EXPECT_EQ(words_[0].text(), "ф"_cp);
    EXPECT_EQ(words_[9].text(), "10");
    EXPECT_EQ(cls_, 1);
}

TEST_F(Startup, HelpScreenEndsWithoutCallingTheMain) {
    EXPECT_EQ(start_program({"{?}", "word"}), 0);
    EXPECT_EQ(calls_, 0);
    const std::string& shown = farewell_text();
    EXPECT_NE(shown.find("Паpаметpы командной стpоки библиотеки"), std::string::npos);
    EXPECT_NE(shown.find("√ A    - автонастpойка"), std::string::npos);
    EXPECT_NE(shown.find("  E    - 16*16 цветов"), std::string::npos);
    EXPECT_NE(shown.find(" │  *    - pедактиpовать `Помощь' │  √ 9    - не выводить статус на экpан"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Паpаметpы, пpедназначенные для библиотеки необходимо заключить в {}"), std::string::npos);
}

TEST_F(Startup, StoredSwitchesAreUsedByTheNextStart) {
    EXPECT_EQ(start_program({"{X e 7}"}), 0);
    EXPECT_EQ(calls_, 0);
    EXPECT_NE(farewell_text().find("√ E    - 16*16 цветов"), std::string::npos);
    EXPECT_NE(farewell_text().find("√ 7    - не инициализиpовать пpинтеp"), std::string::npos);
    std::ifstream in(dir_ / "lumbo.sw", std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), {});
    // The e and the 7 replace the third and fifth characters of the block, in capitals where they
    // are letters. X stores the result and ends the start before the main is called.
    EXPECT_EQ(stored, switch_marker() + "03EP79");

    start_program({});
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(block_, "03EP79");
    EXPECT_FALSE(Vars::global().get("PFPRNINIT").logical());
    // Switches on the command line still win over the stored ones.
    start_program({"{M}"});
    // M replaces just the class letter; the 7 from the file remains in force.
    EXPECT_EQ(block_, "03MP79");
    EXPECT_EQ(cls_, 4);
}

TEST_F(Startup, PaletteFile) {
    // A valid file replaces the built-in palettes.
    Value pal = builtin_palettes();
    // These positions count from 1: palette 4, entry 2, the first element of that entry, which
    // PGETONECOLOR(4, 2) reads.
    pal.at(4).at(2).set(1, Value("GR/B"));
    ASSERT_TRUE(PSAVEARRAY(pal, (dir_ / "lumbo.pal").string()));
    start_program({});
    EXPECT_EQ(PGETONECOLOR(4, 2), "GR/B");
    // Entries that are 0 or beyond the palette give "W/N"; a palette beyond the list gives "".
    EXPECT_EQ(PGETCOLOR(4, {2, 0, 32, 31}), "GR/B,W/N,W/N,*+B/B");
    EXPECT_EQ(PGETCOLOR(6, {1}), "");

    // A fifth palette with fewer than 24 entries is refused with a box; the built-in palettes stay.
    pal.at(5).arr()->pop_back();
    ASSERT_TRUE(PSAVEARRAY(pal, (dir_ / "lumbo.pal").string()));
    std::string box;
    hl_ = &term::install_headless(25, 80);
    // The hook runs when the program waits for a key. The first wait is the box, so its screen is
    // kept and a space closes it. It is set after the new terminal is installed and before the
    // start, which is why start_program is not used.
    on_wait([&] {
        if (box.empty()) {
            box = con().text_utf8();
            hl_->feed(' ');
        }
    });
    calls_ = 0;
    XPMAIN("TestMain_", Value(), "", {});
    EXPECT_NE(box.find("PMAIN"), std::string::npos);
    EXPECT_NE(box.find("Загрузка  палитры из файла абортирована..."), std::string::npos);
    EXPECT_EQ(calls_, 1);
    // The refused file still holds "GR/B" here, so the built-in colour proves that nothing of it
    // was taken over, not even its good palettes.
    EXPECT_EQ(PGETONECOLOR(4, 2), "*+W/B");
}

TEST_F(Startup, EndingFromInsideClosesWindowsWhenAsked) {
    register_function("OPENANDQUIT", [](std::span<Value>) -> Value {
        PWDESC d;
        d.height = 5;
        d.width = 10;
        d.frame = true;
        XPWOPEN(d);
        XPWOPEN(d);
        // PQUIT does not come back to the caller, so the lambda needs no return after it, though
        // its return type has to be written out.
        PQUIT();
    });
    hl_ = &term::install_headless(25, 80);
    EXPECT_EQ(XPMAIN("OpenAndQuit", Value(), "", {"{4}"}), 0);
    // Switch 4 closes both windows at the end, leaving just 0, the full screen, on the stack.
    EXPECT_EQ(PWSTACK(), std::vector<int>{0});
    EXPECT_TRUE(con().stacking().empty());
    EXPECT_EQ(con().cursor(), 1);
    // With "3" (the default) the windows are left standing.
    hl_ = &term::install_headless(25, 80);
    EXPECT_EQ(XPMAIN("OpenAndQuit", Value(), "", {}), 0);
    EXPECT_EQ(con().stacking().size(), 2u);
}

TEST(Process, ArgumentVectorWithoutAShell) {
    auto marker = std::filesystem::temp_directory_path() / ("tarvel_prun_" + std::to_string(::getpid()));
    std::filesystem::remove(marker);
    // A word with shell syntax stays one argument of the program.
    EXPECT_EQ(PRUN({"echo", "x; touch " + marker.string()}), 0);
    // Had a shell read the word, "touch" would have made this file.
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(PRUN({"sh", "-c", "exit 7"}), 7);
    EXPECT_EQ(PRUN({"false"}), 1);
    // Exit codes come back as they are; -1 means that no program could be started, as with an
    // unknown name or an empty list.
    EXPECT_EQ(PRUN({"no-such-program-of-tarvel"}), -1);
    EXPECT_EQ(PRUN({}), -1);
}

}  // namespace
}  // namespace tarvel::ui
