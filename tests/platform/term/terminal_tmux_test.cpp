// The real terminal in tmux: code page 866 shown as Unicode, keys decoded from what tmux sends, and the
// terminal settings put back exactly as they were on every way out of the program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "waits.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p);

// Runs a command and returns its standard output, taken through a file: the tmux server that the first
// command starts keeps the output it inherited open.
std::string run(const std::vector<std::string>& args) {
    char name[] = "/tmp/tarvel-term-out-XXXXXX";
    int out = mkstemp(name);
    if (out < 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string text = slurp(name);
    unlink(name);
    return text;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Until the state is there, within the tests' budget for a loaded machine.
bool wait_for(const std::function<bool()>& ok) {
    return tarvel::test::wait_until(ok, tarvel::test::kWaitBudget, std::chrono::milliseconds(50));
}

#ifdef TARVEL_SANITIZED
constexpr int kSegvExit = 1;  // the sanitizer, called after the terminal is restored, reports and exits
#else
constexpr int kSegvExit = 128 + SIGSEGV;
#endif

class RealTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (run({"tmux", "-V"}).find("tmux") == std::string::npos) GTEST_SKIP() << "tmux is not installed";
        dir = fs::temp_directory_path() / ("tarvel-term-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "tmux.conf") << "set -g default-terminal tmux-256color\n";
        socket = "tarvel-term-" + std::to_string(getpid());
        setenv("LANG", "C.UTF-8", 1);
    }
    void TearDown() override {
        if (!socket.empty()) tmux({"kill-server"});
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-u", "-L", socket, "-f", (dir / "tmux.conf").string()});
        return run(args);
    }
    std::string screen() { return tmux({"capture-pane", "-p", "-t", "t"}); }
    bool screen_has(const std::string& s) {
        return wait_for([&] { return screen().find(s) != std::string::npos; });
    }
    fs::path dir;
    std::string socket;
};

TEST_F(RealTerminal, ShowsTheScreenReadsKeysAndIsRestoredOnEveryWayOut) {
    const std::string demo = std::string(TARVEL_BINARY_DIR) + "/tests/platform/term/progs/term_demo";
    ASSERT_TRUE(fs::exists(demo)) << demo;
    struct Case {
        const char* way_out;
        std::function<void()> end;
        int rc;
    };
    const Case cases[] = {
        {"F10", [&] { tmux({"send-keys", "-t", "t", "F10"}); }, 0},
        {"SIGSEGV", [&] { tmux({"send-keys", "-t", "t", "S"}); }, kSegvExit},
        {"uncaught exception", [&] { tmux({"send-keys", "-t", "t", "T"}); }, 128 + SIGABRT},
        {"SIGTERM", [&] { kill(std::stoi(slurp(dir / "pid")), SIGTERM); }, 128 + SIGTERM},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way_out);
        for (const char* f : {"before", "after", "rc", "pid"}) fs::remove(dir / f);
        tmux({"new-session", "-d", "-s", "t", "-x", "80", "-y", "25", "-c", dir.string(), "-e", "LANG=C.UTF-8", "sh"});
        // The shell's prompt first: on a loaded machine keys sent before it may reach a shell not yet reading.
        ASSERT_TRUE(wait_for([&] {
            const std::string s = screen();
            return s.find('$') != std::string::npos || s.find('#') != std::string::npos;
        })) << screen();
        const std::string d = dir.string();
        tmux({"send-keys", "-t", "t",
              "ulimit -c 0; stty -a > " + d + "/before; " + demo + " " + d + "/pid; echo rc=$? > " + d +
                  "/rc; stty -a > " + d + "/after",
              "Enter"});
        ASSERT_TRUE(screen_has("║DEMO READY ░▒▓█ ←↑→↓")) << screen();
        std::string s = screen();
        EXPECT_NE(s.find("▒▒╔═Проверка═══"), std::string::npos) << s;
        EXPECT_NE(s.find("1Помощь"), std::string::npos) << s;
        EXPECT_NE(s.find("0Выход"), std::string::npos) << s;
        if (first) {
            // Signal and flow-control keys, Alt as an Esc prefix, F2, the terminal's Backspace, arrows,
            // Ctrl+Up and a Cyrillic letter typed as UTF-8.
            tmux({"send-keys", "-t", "t", "C-c", "C-s", "C-z", "M-x", "F2", "BSpace", "Up", "C-Up"});
            tmux({"send-keys", "-t", "t", "-l", "Ж"});
            EXPECT_TRUE(screen_has("keys: 3 19 26 301 -1 8 5 397 134")) << screen();
            first = false;
        }
        ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "pid") && !slurp(dir / "pid").empty(); }));
        c.end();
        ASSERT_TRUE(wait_for([&] { return !slurp(dir / "after").empty(); })) << screen();
        EXPECT_EQ(slurp(dir / "rc"), "rc=" + std::to_string(c.rc) + "\n");
        EXPECT_EQ(slurp(dir / "after"), slurp(dir / "before"));
        EXPECT_EQ(screen().find("DEMO READY"), std::string::npos) << screen();
        tmux({"kill-session", "-t", "t"});
    }
}

}  // namespace
