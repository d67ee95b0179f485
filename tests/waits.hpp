// Waiting in the tests for what another process has come to: a lock it holds, a lock it waits for. Each wait
// looks again and again until the state is there, within a budget fit for a loaded machine (two minutes,
// five under the sanitizers); a file's existence is never taken for a lock or a step (a lock file exists
// from its open on, before it is locked).
//   ASSERT_TRUE(test::wait_until([&] { return test::lock_held(lck) || !test::running(pid); }));
//   ASSERT_TRUE(test::wait_for_lock(pid, lck));        // pid holds a lock on lck's byte 0
//   ASSERT_TRUE(test::wait_in_lock_wait(pid, lck));    // pid has met lck's lock held and waits for it
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

namespace tarvel::test {

#ifdef TARVEL_SANITIZED
inline constexpr std::chrono::milliseconds kWaitBudget{300'000};
#else
inline constexpr std::chrono::milliseconds kWaitBudget{120'000};
#endif

// Asks `ok` every `step` until it says true or `budget` has passed; its last answer.
inline bool wait_until(const std::function<bool()>& ok, std::chrono::milliseconds budget = kWaitBudget,
                       std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + budget;
    while (!ok()) {
        if (std::chrono::steady_clock::now() >= end) return ok();
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Whether another process holds a lock (read or write) on `len` bytes of the file from `start` on: what a
// write lock of this process's own would meet. False when the file is not there.
inline bool lock_held(const std::filesystem::path& file, off_t start = 0, off_t len = 1) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Whether the process runs still: it exists and has not ended (a child not yet waited for is a zombie).
inline bool running(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return false;
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' && line[paren + 2] != 'X';
}

// Waits until some process holds a lock on the file's bytes (byte 0 unless told) while `pid` runs; false
// when `pid` ends first or the budget passes.
inline bool wait_for_lock(pid_t pid, const std::filesystem::path& file, off_t start = 0, off_t len = 1,
                          std::chrono::milliseconds budget = kWaitBudget) {
    return wait_until([&] { return lock_held(file, start, len) || !running(pid); }, budget) &&
           lock_held(file, start, len);
}

// Whether the process has the file open (any of its descriptors names it).
inline bool has_open(pid_t pid, const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path want = std::filesystem::weakly_canonical(file, ec);
    const std::filesystem::path fds = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
    for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code rc;
        if (std::filesystem::read_symlink(it->path(), rc) == want) return true;
    }
    return false;
}

// Whether the process sleeps in a pause (nanosleep, clock_nanosleep) now.
inline bool sleeping(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long nr = -1;
    if (!(f >> nr)) return false;  // "running", or no such process
#ifdef SYS_nanosleep
    if (nr == SYS_nanosleep) return true;
#endif
    return nr == SYS_clock_nanosleep;
}

// Waits until `pid` waits for the lock of a file that another process holds: it has the file open and
// pauses between its tries (a program that waits for a lock tries it, then pauses, then tries again). False
// when `pid` ends first or the budget passes.
inline bool wait_in_lock_wait(pid_t pid, const std::filesystem::path& file,
                              std::chrono::milliseconds budget = kWaitBudget) {
    auto waits = [&] { return has_open(pid, file) && sleeping(pid); };
    return wait_until([&] { return waits() || !running(pid); }, budget) && waits();
}

}  // namespace tarvel::test
