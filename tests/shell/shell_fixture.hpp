// An installation in a fresh temporary folder, a headless console with the desktop, and helpers that run
// the start-up and catch the message boxes it shows.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "install/install.hpp"
#include "installation_vars.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/startup.hpp"
#include "ui/frame.hpp"

namespace tarvel::shell::testing {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
public:
    void SetUp() override {
        root_ = base() / ("tarvel.shell_" + std::to_string(::getpid()) + "_" + std::to_string(++serial_));
        fs::remove_all(root_);
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "home");
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        home_ = (root_ / "prg").string() + "/";
        hl_ = &term::install_headless(25, 80);
        vars_.reset(home_);
        ui::prepare_desktop("03AP69");
        // Esc answers a message box, ends the wait for a key and the run's wait at its end.
        answer_boxes(term::K_ESC, 50);
    }
    // Every wait for a key: the screen kept in boxes_ and `key` pressed, for at most `most` waits.
    void answer_boxes(int key, std::size_t most) {
        hl_->on_idle([this, key, most] {
            std::string shot;
            for (int r = 0; r < term::con().rows(); ++r) shot += text::to_utf8(term::con().line(r)) + "\n";
            boxes_.push_back(shot);
            hl_->feed(key);
            return boxes_.size() < most;
        });
    }
    void TearDown() override {
        dbf::Workspace::global().close_all();
        set_run_hooks({});
        sys::set_local_drive_test({});
        term::uninstall();
        fs::remove_all(root_);
        ::setenv("TMPDIR", base().c_str(), 1);
    }

    // The temporary folder of the test run (before the tests point TMPDIR elsewhere).
    static const fs::path& base() {
        static const fs::path b = fs::temp_directory_path();
        return b;
    }

    // Lays out an installation from a data folder (the project's own by default).
    void install(const std::string& data = TARVEL_SOURCE_DIR "/data") {
        install::InstallOptions o;
        o.data_dir = data;
        o.target = home_;
        o.today = Date::today();
        install::build_installation(o);
        // The builder set the folder variables for itself; the program sets its own.
        vars_.reset(home_);
    }

    // Runs the application's main function with command-line words; true when it returned, false when the
    // program was ended (PQUIT).
    bool run(std::vector<std::string> words = {}) {
        Value w[4];
        for (std::size_t i = 0; i < words.size() && i < 4; ++i) w[i] = Value(words[i]);
        try {
            MAIN_(w[0], w[1], w[2], w[3]);
            return true;
        } catch (const ui::ProgramEnd&) {
            return false;
        }
    }

    // Runs the program past the login as operator 1 with `year` as the working year, the operator's row
    // current as the login leaves it, and runs `body` in place of the year's menu.
    void started(const std::string& year, const std::function<void()>& body) {
        RunHooks h;
        h.login = [](int, bool) { return true; };
        h.current_operator = [] { return 1; };
        h.year_loop = [&] {
            Vars::global().set("CSETYEAR", Value(year));
            ASSERT_TRUE(dbf::seek_in(dbf::ws().area("OPR"), 1, Value(str(Num(1), 3))));
            body();
        };
        set_run_hooks(h);
        ASSERT_TRUE(run());
    }

    // The same with no gtest assertion, for a run in a child process too: `body` in place of the year's menu,
    // the tables closed afterwards; true when the program returned.
    bool in_run(const std::function<void()>& body, const std::string& year = "2026") {
        RunHooks h;
        h.login = [](int, bool) { return true; };
        h.current_operator = [] { return 1; };
        h.year_loop = [&] {
            Vars::global().set("CSETYEAR", Value(year));
            dbf::seek_in(dbf::ws().area("OPR"), 1, Value(str(Num(1), 3)));
            body();
        };
        set_run_hooks(h);
        const bool ran = run();
        set_run_hooks({});
        dbf::Workspace::global().close_all();
        return ran;
    }

    // Whether any screen that waited for a key (a message box) held `utf8`.
    bool shown(const std::string& utf8) const {
        for (auto& b : boxes_)
            if (b.find(utf8) != std::string::npos) return true;
        return false;
    }

    std::string var_text(const char* name) {
        Value v = Vars::global().get(name);
        return v.is_text() ? text::to_utf8(v.text()) : std::string();
    }

    static void write_file(const fs::path& p, const std::string& s) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << s;
    }

    test::InstallationVars vars_;
    fs::path root_;
    std::string home_;
    term::Headless* hl_ = nullptr;
    std::vector<std::string> boxes_;
    static inline int serial_ = 0;
};

// Deletes the live rows of an area that `keep` takes (each under its lock).
inline void delete_live_rows(const char* alias, const std::function<bool(dbf::Area*)>& keep) {
    dbf::Area* a = dbf::ws().area(alias);
    a->set_order(0);
    for (a->top(); !a->eof(); a->skip())
        if (!a->deleted() && keep(a) && a->lock()) {
            (void)a->del();
            (void)a->commit();
            a->unlock();
        }
}

// Another workstation's F3 (or a save that empties a row), for a test's second process: the row of `key` in
// the table `file` (order "<file>1") locked, deleted and let go. False when there is no such row.
inline bool delete_row_of(dbf::Workspace& w, const std::string& file, const std::string& key) {
    dbf::Area* a = w.use(file, "GONE");
    bool ok = a && a->order_add(file + "1") && a->seek(Value(key)) && a->lock();
    ok = ok && a->del() && a->commit();
    if (a) w.close("GONE");
    return ok;
}

}  // namespace tarvel::shell::testing
