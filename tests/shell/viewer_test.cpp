/*
 * Drives the document viewer with scripted key presses, and checks the line index and the rule for
 * file names beside it. VIEWDOC does not return until the viewer is left, so a test queues its
 * steps with then() first; each wait for a key takes the next step, which can look at the screen
 * and feed the keys that lead to the following wait. When the queue runs out, Esc is fed; steps
 * still queued after VIEWDOC mean that the viewer ended early. Documents, saved copies and printed
 * bytes are then compared as files.
 */
#include <unistd.h>
#include <fcntl.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doc_fixture.hpp"
#include "platform/term/keys.hpp"
#include "platform/value/vars.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"

namespace tarvel::shell {
namespace {

using testing::cp;
using testing::DocTest;
namespace fs = std::filesystem;
using namespace term;

TEST(LineIndex, OffsetsOfTheLines) {
    struct Case {
        std::string bytes;
        std::vector<std::int64_t> offsets;
        int longest;
    };
    // With 2047 bytes in front, CR is byte 2047 and LF byte 2048, so the pair straddles a
    // 2048-byte boundary and the next line starts at 2049.
    const std::string block(2047, 'x');
    // Offsets are where lines start; the longest length leaves out the closing CR LF. In the case
    // with a lone CR and a lone LF, the first CR LF pair ends at byte 6 and the second at byte 8,
    // so lines start at 0, 7 and 9, and the first is 5 bytes long.
    const std::vector<Case> cases = {
        {"", {0}, 0},
        {"ab", {0}, 2},
        {"ab\r\ncd", {0, 4}, 2},
        {"ab\r\n", {0, 4}, 2},             // a file ending in CR LF has an empty last line
        {"a\rb\nc\r\n\r\n", {0, 7, 9}, 5},  // a lone CR or LF starts no line
        {block + "\r\nz", {0, 2049}, 2047},  // a CR at the end of a block
    };
    const fs::path p = fs::temp_directory_path() / ("tarvel_index_" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        std::ofstream(p, std::ios::binary) << c.bytes;
        int fd = ::open(p.c_str(), O_RDONLY);
        // Starts at -1 so that the empty file's 0 proves the value was set.
        int longest = -1;
        EXPECT_EQ(line_index(fd, 4000, &longest), c.offsets) << c.bytes.size();
        EXPECT_EQ(longest, c.longest) << c.bytes.size();
        ::close(fd);
    }
    std::string many;
    // Without the limit, 5000 ended lines would give 5001 offsets, the empty last line included.
    for (int i = 0; i < 5000; ++i) many += "line\r\n";
    std::ofstream(p, std::ios::binary) << many;
    int fd = ::open(p.c_str(), O_RDONLY);
    EXPECT_EQ(line_index(fd).size(), 4000u) << "a longer file shows its first 4000 lines";
    ::close(fd);
    fs::remove(p);
}

TEST(SaveName, OnlyABareFileName) {
    for (const char* ok : {"itog", "report", "отчет1"}) EXPECT_TRUE(bare_file_name(cp(ok))) << ok;
    for (const char* bad : {"", "..", "../x", "a/b", "a\\b", "c:x", "/etc", "a..b"}) EXPECT_FALSE(bare_file_name(bad)) << bad;
}

class View : public DocTest {
protected:
    void SetUp() override {
        DocTest::SetUp();
        const char* t = std::getenv("TMPDIR");
        // An optional tells an unset TMPDIR from an empty one, so that TearDown can put back
        // exactly what was there.
        saved_tmp_ = t ? std::optional<std::string>(t) : std::nullopt;
        ::setenv("TMPDIR", dir_.c_str(), 1);
        ::unsetenv("TARVEL_LPT1");
        on_wait([this] {
            if (steps_.empty()) {
                hl_->feed(K_ESC);  // a wait the test did not expect ends the viewer
                return;
            }
            // Taken off the queue before it runs, so an empty queue means every step was started.
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
        });
    }
    void TearDown() override {
        if (saved_tmp_) ::setenv("TMPDIR", saved_tmp_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        DocTest::TearDown();
    }
    // The next wait for a key runs the step.
    void then(std::function<void()> step) { steps_.push_back(std::move(step)); }
    bool on_screen(const std::string& utf8) {
        for (int r = 0; r < con().rows(); ++r)
            if (row(r).find(utf8) != std::string::npos) return true;
        return false;
    }
    // The first columns of the document's first line on the screen (inside the frame).
    std::string first(int n = 9) { return cells(2, 1, n); }
    // Every line ends in CR LF, so the line index has one more, empty line after the n-th.
    static std::string plain_lines(int n, const std::string& prefix = "строка ") {
        std::string s;
        for (int i = 1; i <= n; ++i) s += cp(prefix + std::to_string(i)) + "\r\n";
        return s;
    }
    std::optional<std::string> saved_tmp_;
    std::deque<std::function<void()>> steps_;
};

// The road of a report: laid out, written in its format, shown, saved as a ".lex" document and printed.
TEST_F(View, AReportIsWrittenShownSavedAndPrinted) {
    print_tables({{0, 0, 0, 80, 0, 60, 0, 0}, {0, 0, 0, 136, 1, 60, 0, 0}});
    const std::string file = tmp_ + "SVOD.TXT";
    MGREPORT report = example();
    then([&] {
        EXPECT_TRUE(on_screen("Сводный отчет")) << "the title";
        EXPECT_TRUE(on_screen("|A         |    2|   10.50|")) << "the fast scheme of a new format of printer type 0";
        EXPECT_TRUE(on_screen("5Запись")) << "the status line";
        hl_->feed({K_F5});
    });
    then([&] {
        EXPECT_TRUE(on_screen("Cохранить как"));
        // Eight Deletes clear the name offered in the field before the new one is typed.
        hl_->feed({K_DEL, K_DEL, K_DEL, K_DEL, K_DEL, K_DEL, K_DEL, K_DEL});
        hl_->feed_text("itog");
        hl_->feed(K_ENTER);
    });
    then([&] {
        EXPECT_TRUE(on_screen("Файл успешно сохранен!"));
        EXPECT_TRUE(on_screen("doc/itog.lex"));
        // Enter closes the message and F9 prints; no step is left after that, so the next wait
        // gets Esc and the viewer ends.
        hl_->feed({K_ENTER, K_F9});
    });
    VIEWDOC(cp("Сводный отчет"), file, {}, BSETPRN, 7, report);
    EXPECT_TRUE(steps_.empty());
    const std::string written = read(file);
    EXPECT_EQ(written.substr(written.size() - 2), "\x1b@") << "the printer's closing string";
    EXPECT_NE(written.find(cp("     ИТОГО :    5    11.50 \r\n")), std::string::npos);
    EXPECT_EQ(read(dir_ / "doc/itog.lex"), written) << "the saved copy";
    EXPECT_EQ(read(dir_ / "tarvel-lpt1.prn"), written) << "the printed bytes";
    EXPECT_EQ(con().stacking().size(), 0u) << "the window is closed";
    PDELFILEOUT(file);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(report.rows));
    EXPECT_TRUE(fs::exists(dir_ / "doc/itog.lex"));
}

TEST_F(View, KeysMoveThroughThePlainText) {
    std::ofstream(tmp_ + "P.TXT", std::ios::binary) << plain_lines(24) + "\x1b" "E\x0c";  // 25 lines
    then([&] {
        EXPECT_EQ(first(), "строка 1 ");
        // Forgets earlier sounds, so that the two counted next come from Up alone.
        hl_->clear_tones();
        hl_->feed({K_UP});
    });
    then([&] {
        EXPECT_EQ(hl_->tones().size(), 2u) << "two short sounds at the first line";
        hl_->feed({K_DOWN});
    });
    then([&] {
        EXPECT_EQ(first(), "строка 2 ");
        hl_->feed({K_CTRL_PGDN});
    });
    then([&] {
        EXPECT_EQ(first(4), "←E♀ ") << "control bytes drawn as pictures";
        hl_->feed({K_CTRL_PGUP, K_F7});
    });
    then([&] {
        EXPECT_TRUE(on_screen("Перейти к строке"));
        hl_->feed_text("6");
        hl_->feed(K_ENTER);
    });
    then([&] {
        EXPECT_TRUE(on_screen("Перейти к строке")) << "only 1 to 5 of 25 lines are taken";
        hl_->feed({K_BS});
        hl_->feed_text("5");
        hl_->feed(K_ENTER);
    });
    then([&] {
        EXPECT_EQ(first(), "строка 5 ");
        hl_->feed({K_F10});
    });
    VIEWDOC("P", tmp_ + "P.TXT");
    EXPECT_TRUE(steps_.empty());
}

TEST_F(View, AShortDocumentGoesToLineOne) {
    std::ofstream(tmp_ + "S.TXT", std::ios::binary) << plain_lines(3);
    then([&] { hl_->feed({K_DOWN, K_DOWN, K_F7}); });
    then([&] {
        hl_->feed_text("1");
        hl_->feed(K_ENTER);
    });
    then([&] {
        EXPECT_EQ(first(), "строка 1 ");
        hl_->feed(K_ESC);
    });
    VIEWDOC("S", tmp_ + "S.TXT");
    EXPECT_TRUE(steps_.empty());
}

TEST_F(View, WithoutAPrintFormatTheFileItselfIsPrinted) {
    const std::string bytes = plain_lines(3);
    std::ofstream(tmp_ + "S.TXT", std::ios::binary) << bytes;
    then([&] { hl_->feed({K_F9, K_ESC}); });
    VIEWDOC("S", tmp_ + "S.TXT");
    EXPECT_EQ(read(dir_ / "tarvel-lpt1.prn"), bytes);
}

TEST_F(View, SaveAsTakesABareNameAndAsksBeforeReplacing) {
    std::ofstream(tmp_ + "S.TXT", std::ios::binary) << plain_lines(3);
    std::ofstream(dir_ / "doc/itog.lex") << "old";
    auto name = [&](const char* typed) {
        // The typed name is captured by value because the step runs after name() has returned.
        then([&, typed] {
            hl_->feed({K_DEL, K_DEL, K_DEL, K_DEL, K_DEL, K_DEL, K_DEL, K_DEL});
            hl_->feed_text(typed);
            hl_->feed(K_ENTER);
        });
    };
    then([&] { hl_->feed(K_F5); });
    name("../x");
    then([&] {
        EXPECT_TRUE(on_screen("Недопустимое имя файла !"));
        hl_->feed({K_ENTER, K_F5});
    });
    name("itog");
    then([&] {
        EXPECT_TRUE(on_screen("уже существует")) << "asked before replacing";
        hl_->feed({K_ESC, K_ESC});  // "Нет", then leave
    });
    VIEWDOC("S", tmp_ + "S.TXT");
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(read(dir_ / "doc/itog.lex"), "old");
    EXPECT_FALSE(fs::exists(dir_ / "x.lex"));
    EXPECT_FALSE(fs::exists(dir_ / "doc/../x.lex"));
}

TEST_F(View, MissingDocumentAndAutomaticMode) {
    then([&] {
        EXPECT_TRUE(on_screen("Нет документа для просмотра !"));
        hl_->feed(K_ENTER);
    });
    VIEWDOC("S", tmp_ + "NONE.TXT");
    EXPECT_TRUE(steps_.empty());
    // automatic mode: the report is written without control strings and nothing is shown
    print_tables({{0, 0, 0, 136, 1, 60, 0, 0}});
    Vars::global().make_public("LAUTO", Value(true));
    int waits = 0;
    // Replaces the step handler by a counter that feeds no key.
    on_wait([&] { ++waits; });
    VIEWDOC("A", tmp_ + "A.TXT", {}, BSETPRN, 2, example());
    EXPECT_EQ(waits, 0);
    // Ten blanks open the file, so no control string stands in front of the text.
    EXPECT_EQ(read(tmp_ + "A.TXT").substr(0, 10), "          ");
}

}  // namespace
}  // namespace tarvel::shell
