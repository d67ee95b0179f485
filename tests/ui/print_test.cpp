/*
 * Prints whole files through PPRINT and checks both the bytes that reach the port and the boxes
 * the operator sees. The print helper installs a wait handler that copies the screen and then
 * feeds Enter, so a failed print can finish unattended and its box can be searched afterwards with
 * shown. TMPDIR points into the fixture's directory, which is where the capture files are looked
 * for.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/term/keys.hpp"
#include "ui/print.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;
namespace fs = std::filesystem;

class Print : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        const char* t = std::getenv("TMPDIR");
        saved_tmp_ = t ? std::optional<std::string>(t) : std::nullopt;
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("TMPDIR", dir_.c_str(), 1);
        // A port setting inherited from the environment would send the output somewhere other than
        // the capture file the tests read.
        for (int i = 1; i <= 4; ++i) ::unsetenv(("TARVEL_LPT" + std::to_string(i)).c_str());
    }
    void TearDown() override {
        if (saved_tmp_)
            ::setenv("TMPDIR", saved_tmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        ::setenv("PATH", saved_path_.c_str(), 1);
        for (int i = 1; i <= 4; ++i) ::unsetenv(("TARVEL_LPT" + std::to_string(i)).c_str());
        UiTest::TearDown();
    }
    // Prints and keeps the screen of the first box that waits for a key (Enter answers it).
    bool print(const std::string& file, std::string_view info, std::string_view align, int port) {
        // An empty box_ after the call means that the print never waited for a key, so it must be
        // cleared before each print.
        box_.clear();
        on_wait([&] {
            // Only the first wait is recorded and answered. A later wait gets no key from here,
            // and the kept screen is not overwritten.
            if (!box_.empty()) return;
            for (int r = 0; r < con().rows(); ++r) box_.push_back(row(r));
            hl_->feed(term::K_ENTER);
        });
        return PPRINT(file, info, align, port);
    }
    bool shown(const std::string& utf8) const {
        for (const auto& r : box_)
            if (r.find(utf8) != std::string::npos) return true;
        return false;
    }
    static std::string get(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::optional<std::string> saved_tmp_;
    std::string saved_path_;
    std::vector<std::string> box_;
};

TEST_F(Print, CaptureFileGetsTheFileUnchanged) {
    std::string bytes;
    // The 20000 bytes are 78 full rounds of the 256 values and 32 more, so control characters and
    // zero bytes occur throughout the file.
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(i % 256);
    std::ofstream(dir_ / "svod.txt", std::ios::binary) << bytes;
    EXPECT_TRUE(print((dir_ / "svod.txt").string(), "Сводный отчет|за май"_cp, "C", 2));
    EXPECT_TRUE(box_.empty()) << "no box when the print went through";
    EXPECT_EQ(get(dir_ / "tarvel-lpt2.prn"), bytes);
    EXPECT_EQ(con().stacking().size(), 0u) << "the print window is closed";
    EXPECT_EQ(row(24).find("остановить печать"), std::string::npos) << "the status line is back";
}

TEST_F(Print, FailuresShowTheirBoxAndGiveFalse) {
    // a missing file: its name in upper case
    EXPECT_FALSE(print((dir_ / "none.txt").string(), "Отчет"_cp, "R", 1));
    std::string missing = "Не могу откpыть файл '" + text::to_utf8(text::upper((dir_ / "none.txt").string())) + "'";
    EXPECT_TRUE(shown(missing)) << missing;
    std::string rule;
    // The length is counted in code page 866, where a character is one byte and fills one screen
    // cell. The UTF-8 size would count each Cyrillic letter twice and make the rule too long.
    for (std::size_t i = 0; i < text::to_cp866(missing).size(); ++i) rule += "─";
    EXPECT_TRUE(shown("║" + rule + "║")) << "a rule as long as the message";
    EXPECT_TRUE(shown("Печать"));
    EXPECT_TRUE(shown("Отчет"));
    EXPECT_EQ(hl_->tones().front(), (term::Tone{2000, 2}));

    // a queue whose command fails: never reported as printed
    fs::create_directories(dir_ / "bin");
    // This lp ignores its arguments and exits with 1, so the command starts but the print has to
    // count as failed.
    std::ofstream(dir_ / "bin" / "lp") << "#!/bin/sh\nexit 1\n";
    fs::permissions(dir_ / "bin" / "lp", fs::perms::owner_all);
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    ::setenv("TARVEL_LPT3", "queue:office", 1);
    std::ofstream(dir_ / "a.txt") << "text";
    EXPECT_FALSE(print((dir_ / "a.txt").string(), "", "R", 3));
    EXPECT_TRUE(shown("Ошибка печати файла '" + (dir_ / "a.txt").string() + "' в LPT3"));
    // A failed queue must not fall back to the capture file that port 3 would use without a
    // setting.
    EXPECT_FALSE(fs::exists(dir_ / "tarvel-lpt3.prn"));
}

}  // namespace
}  // namespace tarvel::ui
