// "~Завершить" and errors that are not run-time errors end the program with the fatal log and exit status 1.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/text/cp866.hpp"

namespace {

namespace fs = std::filesystem;

struct ProgRun {
    int status = -1;
    std::string log;  // hb_err.txt as written (code page 866)
    std::string err;  // standard error
};

ProgRun run_prog(const fs::path& dir, std::vector<std::string> args) {
    std::string prog = std::string(TARVEL_BINARY_DIR) + "/tests/ui/progs/quit_prog";
    std::vector<char*> argv;
    argv.push_back(prog.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string err_file = (dir / "stderr.txt").string();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::execv(prog.c_str(), argv.data());
        ::_exit(127);
    }
    ProgRun r;
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    auto slurp = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    r.log = slurp(dir / "hb_err.txt");
    r.err = slurp(err_file);
    return r;
}

TEST(Quit, FatalLogAndExitStatus) {
    fs::path dir = fs::temp_directory_path() / ("tarvel-quit-" + std::to_string(::getpid()));
    std::string rule;
    for (int i = 0; i < 79; ++i) rule += "─";
    auto level = [](const char* fn, int line) {
        return std::string("\r\nВызов из quit_prog.cpp -> ") + fn + "(" + std::to_string(line) + ")  ";
    };
    const std::string box_lines = "\r\nОшибка Морвель:\r\n'Ошибка записи ved2024.dbf' ( Код DBFNTX/1024 )\r\nКод ошибки DOS = 112";
    struct Case {
        std::vector<std::string> args;
        std::string after_date;  // UTF-8
    } cases[] = {
        // innermost first: the function that raised the error, at the line of the raise; the callers at the
        // lines where they opened their frames (quit_prog.cpp)
        {{"box", "2"}, box_lines + "\r\n" + rule + level("LEVEL", 40) + level("LEVEL", 29) + level("operator()", 52)},
        // deeper than 19 levels: the first 19, then the note
        {{"box", "25"}, [&] {
             std::string s = box_lines + "\r\n" + rule + level("LEVEL", 40);
             for (int i = 0; i < 18; ++i) s += level("LEVEL", 29);
             return s + "\r\nИ т.д. ...";
         }()},
        // an exception that is no run-time error still ends in the log
        {{"throw"}, "\r\nОшибка Морвель:\r\n'not a run-time error' ( Код BASE/0 )\r\n" + rule},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "hb_err.txt") << "an older log";
        ProgRun r = run_prog(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        ASSERT_GE(r.log.size(), 19u) << c.args[0];
        std::string head = r.log.substr(0, 19);
        EXPECT_TRUE(std::regex_match(head, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"))) << head;
        EXPECT_EQ(r.log.substr(19), tarvel::text::to_cp866(c.after_date)) << c.args[0];
        std::string want_err;
        for (char ch : c.after_date)
            if (ch != '\r') want_err += ch;
        EXPECT_EQ(r.err, want_err + "\n") << c.args[0];
    }
    fs::remove_all(dir);
}

// A table still open when the program's body ends is closed while the handler still answers: the error of
// its closing is told and the program ends with status 1.
TEST(Quit, ErrorWhileTablesCloseAtTheEnd) {
    fs::path dir = fs::temp_directory_path() / ("tarvel-quit-close-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ProgRun r = run_prog(dir, {"close"});
    EXPECT_EQ(r.status, 1);
    const std::string cause = tarvel::text::to_cp866("'Ошибка записи: файл удален ");
    EXPECT_NE(r.log.find(cause), std::string::npos) << tarvel::text::to_utf8(r.log);
    EXPECT_NE(r.err.find("'Ошибка записи: файл удален "), std::string::npos) << r.err;
    fs::remove_all(dir);
}

}  // namespace
