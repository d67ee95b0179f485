#include "ui/help.hpp"

#include <sys/stat.h>

#include <fstream>

#include "platform/sys/fileio.hpp"
#include "platform/term/keys.hpp"
#include "ui/memo.hpp"
#include "ui/win.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;
using namespace std::string_literals;

const std::string kE = "\xF0";  // "Ё", the mark character

// Help of two topics in the stored layout: "1" on line 2 and "12" on line 4.
HelpData two_topics() {
    HelpData d;
    d.index = {{std::string("Первая"_cp), "1", 1, 0}, {std::string("Вторая"_cp), "12", 1, 0}};
    d.text = "Title\r\n" + kE + "1 first topic\r\nmore\r\n" + kE + "12 second topic\r\nend\r\n";
    take_marks(d);
    return d;
}

class Help : public UiTest {
protected:
    void TearDown() override {
        HLPISEDIT(false);
        while (!HLPGETMARK().empty() || !HLPGET().is_nil()) HLPPOP();
        UiTest::TearDown();
    }
    std::string file() { return (dir_ / "lumbo.hlp").string(); }
    void store(const HelpData& d) {
        ASSERT_TRUE(sys::write_atomic(file(), complement(format_help(d))));
    }
    std::string bytes(const std::string& path) {
        std::string s;
        EXPECT_TRUE(sys::read_file(path, s));
        return s;
    }
    // Runs one step each time the program waits for a key with none fed.
    void script(std::vector<std::function<void()>> steps) {
        auto at = std::make_shared<std::size_t>(0);
        on_wait([steps, at] {
            if (*at < steps.size()) steps[(*at)++]();
        });
    }
    std::string screen() { return con().text_utf8(); }
};

TEST_F(Help, FileLayoutRoundTripsByteForByte) {
    HelpData d = two_topics();
    // The marks' places hold blanks in the stored text; the index keeps line and position.
    EXPECT_EQ(d.text, "Title\r\n   first topic\r\nmore\r\n    second topic\r\nend\r\n");
    EXPECT_EQ(d.index[0].line, 2);
    EXPECT_EQ(d.index[0].pos, 8);
    EXPECT_EQ(d.index[1].line, 4);
    const std::string content = format_help(d);
    EXPECT_EQ(content.substr(0, 22), "LumboHelp          2\r\n");
    EXPECT_EQ(content.substr(22, 14), "1 2 8 "s + std::string("Первая"_cp) + "\r\n");
    EXPECT_EQ(format_help(parse_help(content)), content);
    EXPECT_EQ(complement(complement(content)), content);
    EXPECT_EQ(static_cast<unsigned char>(complement("L")[0]), static_cast<unsigned char>(~'L'));

    // An entry without a mark is written with "Ё" and read back without one.
    HelpData none;
    none.index = {{"T", "", 3, 0}};
    none.text = "x\r\n";
    EXPECT_EQ(format_help(none), "LumboHelp          1\r\n" + kE + " 3 0 T\r\nx\r\n");
    EXPECT_EQ(parse_help(format_help(none)).index[0].mark, "");

    // The export: positions "0", the marks in the text; importing it gives the stored help again.
    HelpData edit = parse_help(content);
    put_marks(edit);
    HelpData imported = parse_help(format_help(edit, true));
    EXPECT_EQ(imported.index[1].pos, 0);
    take_marks(imported);
    EXPECT_EQ(format_help(imported), content);

    // A foreign or empty file: one entry "Невыбpанный" and the whole content as text.
    for (std::string foreign : {""s, "plain text\r\n"s, "LumboHel 1\r\n"s}) {
        HelpData f = parse_help(foreign);
        ASSERT_EQ(f.index.size(), 1u) << foreign;
        EXPECT_EQ(f.index[0].title, std::string("Невыбpанный"_cp));
        EXPECT_EQ(f.text, foreign);
    }
}

TEST_F(Help, MarksMatchWholeTokens) {
    struct Case {
        std::string text, mark;
        std::size_t at;
    };
    const Case cases[] = {
        {kE + "12 x", "1", std::string::npos},       // "1" is not found inside "Ё12"
        {kE + "12 x " + kE + "1", "1", 6},           // ... but where it stands alone, at the end
        {"a" + kE + "1\r\nb", "1", 1},               // before a line end
        {kE + "1x " + kE + "1 ", "1", 4},
        {kE + "ab", "AB", std::string::npos},        // the text's token is exact
    };
    for (const auto& c : cases) EXPECT_EQ(find_mark(c.text, c.mark), c.at) << c.text;

    // Marks "1" and "12": each entry finds its own token, and a missing one gets line 1, position 0.
    HelpData d;
    d.index = {{"A", "12", 9, 9}, {"B", "1", 9, 9}, {"C", "7", 9, 9}};
    d.text = "x\r\n" + kE + "12\r\n" + kE + "1\r\n";
    take_marks(d);
    EXPECT_EQ(d.index[0].line, 2);
    EXPECT_EQ(d.index[1].line, 3);
    EXPECT_EQ(d.index[2].line, 1);
    EXPECT_EQ(d.index[2].pos, 0);
}

TEST_F(Help, F1WithAnEmptyStackShowsTheTextFromLineOneAndEscRestoresTheStatusLine) {
    store(two_topics());
    const std::string status = row(24);
    std::string shot, bar, corners;
    script({[&] {
        shot = screen();
        bar = row(24);
        corners = cells(1, 4, 1) + cells(1, 75, 1) + cells(22, 4, 1) + cells(22, 75, 1) + cells(21, 3, 1);
        hl_->feed(term::K_ESC);
    }});
    _HELP();
    // 22 x 72 centred on the board of 24 rows: rows 1..22, columns 4..75.
    EXPECT_NE(shot.find("Помощь"), std::string::npos);
    auto lines = [&](int r) {
        std::size_t p = 0;
        for (int i = 0; i < r; ++i) p = shot.find('\n', p) + 1;
        return shot.substr(p, shot.find('\n', p) - p);
    };
    EXPECT_NE(lines(2).find("Title"), std::string::npos);
    EXPECT_NE(lines(3).find("   first topic"), std::string::npos);
    EXPECT_NE(lines(1).find("Помощь"), std::string::npos);
    EXPECT_EQ(corners, "  ╚╝▒");  // the title row, the frame, and the desktop left of it
    // The status line: F1 without label, "Индекс" at F2, "Пpедыд." at F9, "Выход" at F10.
    EXPECT_EQ(bar.rfind("1       2Индекс", 0), 0u) << bar;
    EXPECT_NE(bar.find("2Индекс"), std::string::npos);
    EXPECT_NE(bar.find("9Пpедыд."), std::string::npos);
    EXPECT_NE(bar.find("0Выход"), std::string::npos);
    EXPECT_EQ(row(24), status);
    EXPECT_TRUE(PWSTACK().size() == 1);
}

TEST_F(Help, APushedMarkShowsItsTopicNotOneThatBeginsWithIt) {
    HelpData d = two_topics();
    // Enough lines that the topic stands on the first row of the window.
    for (int i = 0; i < 30; ++i) d.text += "filler\r\n";
    store(d);
    for (Value mark : {Value("1"), Value(12)}) {
        HLPPUSH(mark);
        std::string first;
        script({[&] {
            first = row(2);
            hl_->feed(term::K_ESC);
        }});
        _HELP();
        HLPPOP();
        EXPECT_NE(first.find(mark.is_number() ? "second topic" : "first topic"), std::string::npos) << first;
    }
}

TEST_F(Help, ExportAndImportInEditModeLeaveTheFileByteIdentical) {
    HelpData d = two_topics();
    store(d);
    const std::string before = bytes(file());
    HLPISEDIT(true);
    HLPPUSH(Value("12"));
    // F3: the export, then the help closes and F1 waits in the keyboard to reopen it.
    script({[&] { hl_->feed(term::K_F3); }});
    _HELP();
    EXPECT_EQ(con().nextkey(), term::K_F1);
    con().clear_keys();
    EXPECT_EQ(bytes(file()), before);  // nothing changed, nothing written
    const std::string exported = (dir_ / "lumbo.txt").string();
    EXPECT_EQ(bytes(exported), format_help([&] {
                  HelpData e = d;
                  put_marks(e);
                  return e;
              }(), true));

    // F4: the file name, "~Да", and the help is rebuilt from the export.
    std::string question;
    script({[&] { hl_->feed(term::K_F4); },
            [&] {
                hl_->feed_text(exported);
                hl_->feed(term::K_ENTER);
            },
            [&] {
                question = screen();
                hl_->feed(term::K_ENTER);
            }});
    _HELP();
    con().clear_keys();
    EXPECT_NE(question.find("Записать данные `Помощь' из"), std::string::npos);
    EXPECT_EQ(bytes(file()), before);
    EXPECT_TRUE(sys::exists_file((dir_ / "lumbo.bak").string()));
}

TEST_F(Help, AMissingFileGivesOneEntryAndAnEditWritesAFileThatDecodes) {
    std::string index;
    script({[&] { hl_->feed(term::K_F2); },
            [&] {
                index = screen();
                hl_->feed(term::K_ESC);
            },
            [&] { hl_->feed(term::K_ESC); }});
    _HELP();
    EXPECT_NE(index.find("Невыбpанный"), std::string::npos);
    EXPECT_NE(index.find("Индекс"), std::string::npos);
    EXPECT_FALSE(sys::exists_file(file()));  // a visit writes nothing

    HLPISEDIT(true);
    script({[&] {
                hl_->feed_text("Hello");
                hl_->feed(term::K_F5);
                hl_->feed_text("A1");
                hl_->feed(term::K_ESC);
            }});
    _HELP();
    HelpData d = parse_help(complement(bytes(file())));
    ASSERT_EQ(d.index.size(), 1u);
    EXPECT_EQ(d.index[0].title, std::string("Невыбpанный"_cp));
    EXPECT_EQ(d.text, "Hello" + kE + "A1");  // no entry holds the mark "A1": it stays in the text
}

TEST_F(Help, AViewOfAReadOnlyFileWritesNothingAndShowsNoBox) {
    store(two_topics());
    const std::string before = bytes(file());
    ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
    struct stat st0 {};
    ::stat(file().c_str(), &st0);
    std::vector<std::string> seen;
    script({[&] { hl_->feed(term::K_DOWN); }, [&] { hl_->feed(term::K_ESC); }, [&] {
                seen.push_back(screen());
                hl_->feed(term::K_ESC);
            }});
    _HELP();
    struct stat st1 {};
    ::stat(file().c_str(), &st1);
    EXPECT_TRUE(seen.empty());  // no box waited for a key
    EXPECT_EQ(bytes(file()), before);
    EXPECT_EQ(st0.st_mtim.tv_nsec, st1.st_mtim.tv_nsec);
    EXPECT_EQ(st0.st_ino, st1.st_ino);
}

TEST_F(Help, IndexDeletionAsksAndTheLastEntryBecomesUndefined) {
    store(two_topics());
    HLPISEDIT(true);
    // F2 opens the index; F3 asks, "~Нет" keeps both entries; F3 and "~Да" deletes one; F3 on the last
    // entry is not asked; Esc closes the index and the help.
    std::string asked;
    script({[&] { hl_->feed(term::K_F2); },
            [&] { hl_->feed(term::K_F3); },
            [&] {
                asked = screen();
                hl_->feed_text(std::string("н"_cp));
            },
            [&] { hl_->feed(term::K_F3); },
            [&] { hl_->feed_text(std::string("д"_cp)); },
            [&] { hl_->feed(term::K_F3); },
            [&] { hl_->feed(term::K_ESC); },
            [&] { hl_->feed(term::K_ESC); }});
    hl_->clear_tones();
    _HELP();
    EXPECT_NE(asked.find("Удалить запись ?"), std::string::npos);
    HelpData d = parse_help(complement(bytes(file())));
    ASSERT_EQ(d.index.size(), 1u);
    EXPECT_EQ(d.index[0].title, std::string("Неопpеделен"_cp));
    EXPECT_EQ(d.index[0].mark, "");
    EXPECT_FALSE(hl_->tones().empty());  // the error beep of the last entry
}

TEST_F(Help, TheIndexFooterOfTheEditorStandsWholeAndFlushLeft) {
    HelpData d = two_topics();
    d.index.push_back({std::string("Третья"_cp), "", 1, 0});
    store(d);
    HLPISEDIT(true);
    // The footer row of the index window, as each entry shows it, but for the last columns, where the scroll
    // bar ends.
    std::vector<std::string> footers;
    auto footer = [&] {
        const term::Rect w = con().outer();
        footers.push_back(cells(w.bottom, w.left, w.width() - 4));
        hl_->feed(term::K_DOWN);
    };
    script({[&] { hl_->feed(term::K_F2); }, footer, footer, footer,
            [&] { hl_->feed(term::K_ESC); },
            [&] { hl_->feed(term::K_ESC); }});
    _HELP();
    ASSERT_EQ(footers.size(), 3u);
    auto padded = [](std::string s) { return s + std::string(62 - text::to_cp866(s).size(), ' '); };
    EXPECT_EQ(footers[0], padded("  Индекс : `1'"));
    EXPECT_EQ(footers[1], padded("  Индекс : `12'"));
    EXPECT_EQ(footers[2], padded("  Индекс : `'"));
}

TEST_F(Help, RowHistory) {
    ROWPOP();
    ROWPOP();
    hl_->clear_tones();
    EXPECT_EQ(ROWGET(), 1);  // empty: 1 and the error beep
    EXPECT_EQ(hl_->tones().size(), 2u);
    ROWPUSH(5);
    ROWPUSH(9);
    EXPECT_EQ(ROWGET(), 9);
    ROWPOP();
    EXPECT_EQ(ROWGET(), 5);
    ROWPOP();
}

TEST(Memo, LinesSplitAndJoinByteForByte) {
    for (std::string t : {""s, "a"s, "a\r\n"s, "a\r\n\r\nb"s, "x\ry\nz\r\n"s})
        EXPECT_EQ(memo_join(memo_lines(t)), t);
    EXPECT_EQ(memo_lines("a\r\nb").size(), 2u);
}

}  // namespace
}  // namespace tarvel::ui
