/*
 * Checks number rounding, the file copy, and COPYF, which reports a copy's outcome on the console.
 * The copy tests work in a scratch folder that their fixture makes and removes, and compare bytes,
 * the returned status and the number of files left. COPYF's fixture builds on that one and adds a
 * headless console, whose idle handler stores the screen and presses Esc. LAUTO has to be set
 * before COPYF is called, because it decides between a box and a console line.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "installation_vars.hpp"
#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/util.hpp"
#include "ui/frame.hpp"

namespace tarvel::shell {
namespace {

namespace fs = std::filesystem;

TEST(Fround, HalfKopeckEdges) {
    struct Case {
        const char* value;
        int decimals;
        const char* want;
    } cases[] = {
        {"2.675", 2, "2.68"},   {"-2.675", 2, "-2.68"}, {"2.49999", 0, "3"},    {"2.49998", 0, "2"},
        {"1234.5", 0, "1235"},  {"-0.5", 0, "-1"},      {"0.0049999", 2, "0.01"}, {"0.0049998", 2, "0"},
        {"1250", -2, "1300"},   {"1249.4", -2, "1200"}, {"0", 2, "0"},           {"7.123456789", 12, "7.123456789"},
    };
    for (const auto& c : cases) {
        Num got = _FROUND(*Num::parse(c.value), c.decimals);
        EXPECT_EQ(got, *Num::parse(c.want)) << c.value << " at " << c.decimals << " gave " << got.to_text(12);
    }
}

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs at the same time apart; a folder left under a reused id is
        // removed first.
        dir = fs::temp_directory_path() / ("tarvel-copy-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    static void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    static std::string get(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Counts the folder's direct entries, so a temporary file left beside the target shows as one
    // too many.
    std::size_t entries() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
    fs::path dir;
};

TEST_F(CopyTest, CopiesEveryByteAndReplacesTheTarget) {
    std::string bytes;
    // Since 7 and 256 share no factor, the bytes run through all 256 values, zero, CR and LF among
    // them.
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);
    put(dir / "src.dbf", bytes);
    put(dir / "dst.dbf", "old and longer than nothing");
    EXPECT_EQ(copy_file((dir / "src.dbf").string(), (dir / "dst.dbf").string()), CopyStatus::Done);
    EXPECT_EQ(get(dir / "dst.dbf"), bytes);
    EXPECT_EQ(entries(), 2u) << "no temporary file is left";
    // a file copied onto itself keeps its bytes
    EXPECT_EQ(copy_file((dir / "src.dbf").string(), (dir / "src.dbf").string()), CopyStatus::Done);
    EXPECT_EQ(get(dir / "src.dbf"), bytes);
}

TEST_F(CopyTest, FailuresLeaveTheTargetAsItWas) {
    put(dir / "src.txt", "new");
    put(dir / "ro.txt", "read-only");
    // Replacing a file by rename needs write permission on its folder, not on the file, so the
    // copy itself has to respect the read-only mode.
    fs::permissions(dir / "ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(copy_file((dir / "src.txt").string(), (dir / "ro.txt").string()), CopyStatus::CannotReplace);
    EXPECT_EQ(get(dir / "ro.txt"), "read-only");

    EXPECT_EQ(copy_file((dir / "none.txt").string(), (dir / "x.txt").string()), CopyStatus::NoSource);
    EXPECT_FALSE(fs::exists(dir / "x.txt"));

    fs::create_directory(dir / "sub");
    EXPECT_EQ(copy_file((dir / "src.txt").string(), (dir / "sub").string()), CopyStatus::CannotReplace);
    EXPECT_EQ(copy_file((dir / "src.txt").string(), (dir / "nofolder" / "x.txt").string()), CopyStatus::Failed);
}

// A write that stops short (here: the file size limit) makes the copy fail; the old target stays whole.
TEST_F(CopyTest, ShortWriteIsAFailure) {
    std::string bytes(300000, 'x');
    put(dir / "src.dbf", bytes);
    put(dir / "dst.dbf", "old");
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit drops, to a third of the source's 300000 bytes; the hard one stays, so
    // the old limit can be put back without privileges.
    small.rlim_cur = 100000;
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that
    // copy_file can report.
    auto prev = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string why;
    CopyStatus st = copy_file((dir / "src.dbf").string(), (dir / "dst.dbf").string(), &why);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_EQ(st, CopyStatus::Failed);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(get(dir / "dst.dbf"), "old");
    EXPECT_EQ(entries(), 2u);
}

// COPYF over a headless console with the desktop: boxes in interactive mode, console lines in automatic mode.
class Copyf : public CopyTest {
protected:
    void SetUp() override {
        CopyTest::SetUp();
        hl = &term::install_headless(25, 80);
        vars.reset(dir.string() + "/");
        ui::prepare_desktop("03AP69");
        // Each wait for a key stores the screen as UTF-8 and answers with Esc, so the size of
        // boxes is the number of waits. From the fifth wait on the handler returns false.
        hl->on_idle([this] {
            std::string shot;
            for (int r = 0; r < term::con().rows(); ++r) shot += text::to_utf8(term::con().line(r)) + "\n";
            boxes.push_back(shot);
            hl->feed(term::K_ESC);
            return boxes.size() < 5;
        });
    }
    void TearDown() override {
        term::uninstall();
        CopyTest::TearDown();
    }
    std::string screen() const { return term::con().text_utf8(); }
    term::Headless* hl = nullptr;
    std::vector<std::string> boxes;
    tarvel::test::InstallationVars vars;
};

TEST_F(Copyf, ReadOnlyTargetInAutomaticModeIsAConsoleLine) {
    Vars::global().make_public("LAUTO", true);
    put(dir / "src.txt", "new");
    put(dir / "ro.txt", "old");
    fs::permissions(dir / "ro.txt", fs::perms::owner_read);
    EXPECT_FALSE(COPYF((dir / "src.txt").string(), (dir / "ro.txt").string()));
    EXPECT_NE(screen().find("  Не удается заменить файл " + (dir / "ro.txt").string() + " !"), std::string::npos)
        << screen();
    // No wait for a key took place, so an unattended run is not held up.
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(get(dir / "ro.txt"), "old");
    EXPECT_TRUE(term::con().stacking().empty()) << "the waiting box is closed";
}

TEST_F(Copyf, InteractiveBoxesAndSuccess) {
    Vars::global().make_public("LAUTO", false);
    EXPECT_FALSE(COPYF((dir / "none.txt").string(), (dir / "x.txt").string(), "Копия"_cp));
    ASSERT_EQ(boxes.size(), 1u);
    for (const std::string& line : {std::string("Копия"), std::string("Нет файла"), (dir / "none.txt").string(),
                                    std::string("Обратитесь в тех поддержку")})
        EXPECT_NE(boxes[0].find(line), std::string::npos) << line;

    put(dir / "src.txt", "bytes");
    EXPECT_TRUE(COPYF((dir / "src.txt").string(), (dir / "x.txt").string()));
    EXPECT_EQ(get(dir / "x.txt"), "bytes");
    // Still the one box of the failed copy: a successful one asks for no key.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(term::con().stacking().empty());
}

}  // namespace
}  // namespace tarvel::shell
