/*
 * Sends text to numbered printer ports and reads back what came out, with the target of a port
 * chosen by its TARVEL_LPT variable or, without one, a capture file. The fixture makes one scratch
 * directory that serves as TMPDIR and has a bin folder placed first on PATH, so capture files,
 * spool copies and a scripted lp all land where a test can read them. Tests set the variable first
 * and send afterwards. The environment belongs to the whole process, so TearDown puts back what
 * SetUp changed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/print.hpp"

namespace tarvel::ui {
namespace {

namespace fs = std::filesystem;

class PrintPort : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tarvel-print-" + std::to_string(::getpid()));
        // Ports append to their capture files, so output left by an earlier run with the same
        // process id would spoil the comparisons.
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        const char* t = std::getenv("TMPDIR");
        // An unset TMPDIR is kept apart from an empty one, so TearDown can unset it again. The
        // value is copied because a later setenv may invalidate the pointer from getenv.
        saved_tmp = t ? std::optional<std::string>(t) : std::nullopt;
        ::setenv("TMPDIR", dir.c_str(), 1);
        ::setenv("PATH", ((dir / "bin").string() + ":" + saved_path).c_str(), 1);
        for (int i = 1; i <= 4; ++i) ::unsetenv(("TARVEL_LPT" + std::to_string(i)).c_str());
    }
    void TearDown() override {
        ::setenv("PATH", saved_path.c_str(), 1);
        if (saved_tmp)
            ::setenv("TMPDIR", saved_tmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        for (int i = 1; i <= 4; ++i) ::unsetenv(("TARVEL_LPT" + std::to_string(i)).c_str());
        fs::remove_all(dir);
    }
    // A stand-in for the queue command: records its arguments and the bytes of the file it got.
    void fake_lp(int exit_code) {
        fs::path p = dir / "bin" / "lp";
        // The script takes its third argument as the file, which fits a call of the form -d,
        // queue, path. It copies the contents while it runs, so they can still be compared after
        // the spool copy is gone.
        std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "lp.args").string() << "'\ncat \"$3\" > '"
                         << (dir / "lp.data").string() << "'\nexit " << exit_code << "\n";
        // A file made by ofstream has no execute permission, and without it lp could not be
        // started.
        fs::permissions(p, fs::perms::owner_all);
    }
    static std::string get(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static std::string all_bytes() {
        std::string s;
        // Gives 259 bytes: the values 0 to 255, then CR, LF and form feed. The zero byte comes
        // first, so a send that treated the text as a C string would write nothing.
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
        return s + "\r\n\x0c";
    }
    fs::path dir;
    std::string saved_path;
    std::optional<std::string> saved_tmp;
};

TEST_F(PrintPort, WithoutSettingPortsAppendToCaptureFiles) {
    const std::string bytes = all_bytes();
    EXPECT_TRUE(PNPRNTEXT(bytes, 0));
    // Ports 0 and 1 share the file of LPT1, so this text must follow the bytes sent to port 0.
    EXPECT_TRUE(PNPRNTEXT("second", 1));
    EXPECT_TRUE(PNPRNTEXT(bytes, 4));
    EXPECT_EQ(get(dir / "tarvel-lpt1.prn"), bytes + "second");
    EXPECT_EQ(get(dir / "tarvel-lpt4.prn"), bytes);
    EXPECT_FALSE(PNPRNTEXT("x", 5));
    EXPECT_FALSE(PNPRNTEXT("x", -1));
}

TEST_F(PrintPort, QueueGetsTheFileThroughLp) {
    fake_lp(0);
    ::setenv("TARVEL_LPT2", "queue:office_2.floor-1", 1);
    const std::string bytes = all_bytes();
    std::string why;
    EXPECT_TRUE(send_to_port(2, bytes, &why)) << why;
    std::string args = get(dir / "lp.args");
    EXPECT_TRUE(args.starts_with("-d\noffice_2.floor-1\n" + dir.string() + "/tarvel-print-")) << args;
    EXPECT_EQ(get(dir / "lp.data"), bytes);
    for (auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().starts_with("tarvel-print-")) << "the spool copy is removed";
}

TEST_F(PrintPort, FailedOrRefusedSendsAreFailures) {
    struct Case {
        const char* setting;
        int lp_exit;  // -1: no lp at all
        bool lp_started;
    } cases[] = {
        {"queue:office", 1, true},                 // the queue command fails
        {"queue:office", -1, false},               // no queue command installed
        {"queue:office;touch /tmp/x", 0, false},   // a name that is not a queue name never reaches a command
        {"queue:$(id)", 0, false},
        {"queue:", 0, false},
        {"laser", 0, false},                       // not a known form
        {"device:/nonexistent/lp0", 0, false},     // a device is never created
        {"device:/dev/full", 0, false},            // a device that takes no bytes
        {"file:/nonexistent/dir/out.prn", 0, false},
    };
    // The refused settings run with an lp that would exit with 0, so their failure cannot come
    // from the command itself.
    for (const auto& c : cases) {
        fs::remove(dir / "bin" / "lp");
        // The argument file shows that lp ran; one left by the previous case would make lp_started
        // look true.
        fs::remove(dir / "lp.args");
        if (c.lp_exit >= 0) fake_lp(c.lp_exit);
        ::setenv("TARVEL_LPT3", c.setting, 1);
        // with no stand-in, the search path holds only its empty folder
        ::setenv("PATH", c.lp_exit >= 0 ? ((dir / "bin").string() + ":" + saved_path).c_str() : (dir / "bin").c_str(), 1);
        std::string why;
        EXPECT_FALSE(send_to_port(3, "text", &why)) << c.setting;
        EXPECT_FALSE(why.empty()) << c.setting;
        EXPECT_EQ(fs::exists(dir / "lp.args"), c.lp_started) << c.setting;
    }
}

TEST_F(PrintPort, CaptureFileSetting) {
    ::setenv("TARVEL_LPT1", ("file:" + (dir / "out.prn").string()).c_str(), 1);
    EXPECT_TRUE(PNPRNTEXT("a", 1));
    EXPECT_TRUE(PNPRNTEXT("b", 1));
    EXPECT_EQ(get(dir / "out.prn"), "ab");
}

}  // namespace
}  // namespace tarvel::ui
