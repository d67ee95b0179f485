// The report installation and the harness of the report tests: the demo installation with the rows of
// tests/reports/fixture laid over it, a started program with a year open, questions answered from a table
// keyed by their exact text, the documents handed to the viewer recorded as text, and golden files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/cp866.hpp"
#include "reports/dialog/dispatch.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"
#include "shell/shell_fixture.hpp"
#include "shell/viewer.hpp"
#include "shell/year.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports::testing {

namespace fs = std::filesystem;

// The folder of the fixture's rows.
inline std::string fixture_rows() { return TARVEL_TEST_DIR "/reports/fixture"; }

// A document as the viewer was handed it; `text` is its laid-out table in UTF-8, box characters drawn, one
// line per "\n" (empty for a plain text file, whose lines are in `file`).
struct Viewed {
    std::string title, file;
    int doc = 0;
    std::string text;
};

// The laid-out text of a report in UTF-8.
inline std::string report_text(const shell::MGREPORT& r) {
    std::vector<std::string> lines;
    shell::FAADDTEXT(lines, r);
    std::string out;
    for (auto& l : lines) out += text::to_utf8(shell::_ATREPL_(l, false)) + "\n";
    return out;
}

// The cells of a table line of a laid-out document in UTF-8 ("│a│b│..."), trimmed, the text before the first
// bar left out; none for a line without bars.
inline std::vector<std::string> table_cells(const std::string& line) {
    const std::string bar = "│";
    std::vector<std::string> out;
    std::size_t at = line.find(bar);
    if (at == std::string::npos) return out;
    at += bar.size();
    for (std::size_t next; (next = line.find(bar, at)) != std::string::npos; at = next + bar.size()) {
        std::string c = line.substr(at, next - at);
        c.erase(0, c.find_first_not_of(' '));
        c.erase(c.find_last_not_of(' ') + 1);
        out.push_back(c);
    }
    return out;
}

// Holds the dispatcher's builders of `modes` and puts them back when it goes, so that a test may install its
// family's builders over them.
class KeepModes {
public:
    explicit KeepModes(std::initializer_list<int> modes) {
        for (int m : modes) kept_.emplace_back(m, report_mode(m)->build);
    }
    ~KeepModes() {
        for (auto& [m, b] : kept_) report_mode(m)->build = std::move(b);
    }
    KeepModes(const KeepModes&) = delete;
    KeepModes& operator=(const KeepModes&) = delete;

private:
    std::vector<std::pair<int, Builder>> kept_;
};

class ReportTest : public shell::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install::InstallOptions o;
        o.data_dir = TARVEL_SOURCE_DIR "/data";
        o.target = home_;
        o.today = Date::today();
        o.rows_dir = fixture_rows();
        install::build_installation(o);
        vars_.reset(home_);
        hooks_.login = [](int, bool) { return true; };
        hooks_.current_operator = [] { return 1; };
        // A box with buttons is a question: its answer comes from `answers_`, and one missing there fails the
        // test. A box without buttons is a message, written down in `told_`.
        ui::set_message_route([this](std::string_view text, std::string_view buttons, int, int) -> std::optional<int> {
            const std::string t = text::to_utf8(text);
            if (t.find("Подтвердите выход") != std::string::npos) return 2;
            if (buttons.empty()) {
                told_.push_back(t);
                return 1;
            }
            auto it = answers_.find(t);
            if (it == answers_.end()) {
                ADD_FAILURE() << "a question the test does not answer: " << t;
                return 1;
            }
            return it->second;
        });
        previous_capture_ = shell::set_view_capture([this](const shell::ViewedDoc& d) {
            viewed_.push_back({text::to_utf8(d.title), d.file, d.doc, d.report.none() ? "" : report_text(d.report)});
        });
    }
    void TearDown() override {
        shell::set_view_capture(std::move(previous_capture_));
        ui::set_message_route({});
        ShellTest::TearDown();
    }

    // Starts the program on the installation, opens `year` and runs `body` in it (once per test).
    void in_year(const std::string& year, const std::function<void()>& body) {
        hooks_.year_loop = [&] {
            shell::open_year(year);
            body();
        };
        shell::set_run_hooks(hooks_);
        ASSERT_TRUE(run());
    }

    // Compares a document's text with its golden file under tests/reports/golden (UTF-8); a run with
    // TARVEL_UPDATE_GOLDEN=1 writes the file instead.
    static void expect_golden(const std::string& got, const std::string& name) {
        const fs::path golden = fs::path(TARVEL_TEST_DIR) / "reports/golden" / name;
        if (std::getenv("TARVEL_UPDATE_GOLDEN")) {
            fs::create_directories(golden.parent_path());
            std::ofstream(golden, std::ios::binary) << got;
        }
        std::ifstream in(golden, std::ios::binary);
        std::stringstream want;
        want << in.rdbuf();
        EXPECT_EQ(got, want.str()) << "golden " << name;
    }

    shell::RunHooks hooks_;
    std::map<std::string, int> answers_;  // question text (UTF-8) -> the button pressed
    std::vector<std::string> told_;       // messages without buttons (UTF-8)
    std::vector<Viewed> viewed_;
    shell::ViewCapture previous_capture_;
};

}  // namespace tarvel::reports::testing
