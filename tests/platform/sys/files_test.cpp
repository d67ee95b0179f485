// The file seam: a durable replacement leaves the old file or the new one whatever step fails or is killed,
// a text file reports a write that fails or stops short and keeps its errno, and the kill switch of the real program stops it
// before the n-th durable write point.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "test_files.hpp"

using namespace tarvel;
namespace fs = std::filesystem;

namespace {

struct Folder : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "tarvel-files-XXXXXX").string();
        dir = ::mkdtemp(t.data());
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const char* name) const { return (dir / name).string(); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};

TEST_F(Folder, ReplacementLeavesTheOldFileOrTheNewOneAtEveryStep) {
    const std::string file = at("J.TXT");
    for (auto then : {sys::FaultyFiles::Then::Fail, sys::FaultyFiles::Then::Stop}) {
        const bool stop = then == sys::FaultyFiles::Then::Stop;
        bool finished = false;
        for (long n = 1; !finished && n < 20; ++n) {
            SCOPED_TRACE((stop ? "stopped at " : "failed at ") + std::to_string(n));
            test::spit(file, "old");
            bool done = false;
            if (stop) {
                pid_t pid = ::fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    sys::FaultyFiles faulty(sys::files(), sys::FaultyFiles::All, n, then);
                    sys::UseFiles use(faulty);
                    ::_exit(sys::write_atomic(file, "new") ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(pid, &status, 0), pid);
                ASSERT_TRUE(WIFEXITED(status) || WTERMSIG(status) == SIGKILL);
                done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                finished = WIFEXITED(status);
                fs::remove(file + ".tmp");  // what a kill leaves; the next replacement empties it anyway
            } else {
                sys::FaultyFiles faulty(sys::files(), sys::FaultyFiles::All, n, then);
                sys::UseFiles use(faulty);
                done = sys::write_atomic(file, "new");
                finished = faulty.count() < n;
                EXPECT_EQ(entries(), 1u) << "a failed replacement leaves no temporary file";
            }
            const std::string now = test::slurp(file);
            EXPECT_TRUE(now == "old" || now == "new") << now;
            if (done) {
                EXPECT_EQ(now, "new");
            }
        }
        EXPECT_TRUE(finished);
    }
}

// A file put on disk behind its writer: the flushes asked for are made before `finish` returns, and one that
// fails is told there with its errno (a pipe cannot be put on disk), even when the writer's own flush would
// no longer see it.
TEST_F(Folder, FlushBehindTellsWhetherEveryFlushWentWell) {
    const int fd = sys::create_file(at("W.DBF"));
    ASSERT_GE(fd, 0);
    {
        sys::FlushBehind behind(fd);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(sys::write_all(fd, "rows"));
            behind.nudge();
        }
        EXPECT_TRUE(behind.finish());
        EXPECT_TRUE(behind.finish()) << "finished again";
    }
    ::close(fd);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        sys::FlushBehind none(ends[1]);
        EXPECT_TRUE(none.finish()) << "nothing asked";
    }
    // (Where the flushes are made no-ops, as under eatmydata, nothing can fail: the sanitized run checks it.)
    if (::fdatasync(ends[1]) == 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        GTEST_SKIP() << "a flush of a pipe is not refused here";
    }
    sys::FlushBehind behind(ends[1]);
    behind.nudge();
    errno = 0;
    EXPECT_FALSE(behind.finish());
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(behind.finish()) << "told again";
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(Folder, TextFileStopsAtTheFirstFailedWriteAndKeepsItsErrno) {
    sys::FaultyFiles faulty(sys::files(), sys::FaultyFiles::Write, 2, sys::FaultyFiles::Then::Fail);
    sys::UseFiles use(faulty);
    sys::TextFile t;
    ASSERT_TRUE(t.create(at("P.TXT")));
    EXPECT_TRUE(t.line("\x8f\xe0\xae\xa2\xa5\xe0\xaa\xa0"));  // "Проверка" in code page 866
    EXPECT_FALSE(t.line("two"));
    EXPECT_FALSE(t.line("three"));
    EXPECT_EQ(t.error(), EIO);
    EXPECT_FALSE(t.close());
    EXPECT_EQ(test::slurp(at("P.TXT")), "\x8f\xe0\xae\xa2\xa5\xe0\xaa\xa0\r\n");
    sys::TextFile none;
    EXPECT_FALSE(none.append(at("no/such/folder/P.TXT")));
    EXPECT_EQ(none.error(), ENOENT);
}

// A write the system takes only in part (here: the file size limit) is a failure with the system's errno.
TEST_F(Folder, TextFileReportsAShortWrite) {
    sys::TextFile t;
    ASSERT_TRUE(t.create(at("S.TXT")));
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 100;
    auto prev = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = t.line(std::string(300, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_FALSE(written);
    EXPECT_EQ(t.error(), EFBIG);
    EXPECT_FALSE(t.close());
    EXPECT_EQ(fs::file_size(at("S.TXT")), 100u);
}

TEST_F(Folder, KillSwitchStopsBeforeTheNthWritePoint) {
    for (long n : {1L, 2L, 3L}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("TARVEL_FAULT_KILL_WRITE", std::to_string(n).c_str(), 1);
            sys::arm_write_kills();
            // Two points of a replacement, then one more.
            if (!sys::write_atomic(at("K.TXT"), "k")) ::_exit(1);
            sys::before_write();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << n;
        EXPECT_EQ(fs::exists(dir / "K.TXT"), n == 3) << n;
    }
}

}  // namespace
