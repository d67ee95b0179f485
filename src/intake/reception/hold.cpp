/*
 * Lets one holder at a time work on a statement, by a system lock on a ".LCK" file beside it, and
 * tells files apart by inode, times and content where a name is not enough. take locks the file
 * and then checks that it still bears its name; release removes it while still locked, and the two
 * steps depend on each other. The list of held lock files is shared by the whole process, and
 * held_here answers from it.
 */
#include "intake/reception/hold.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/sys/clock.hpp"

#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/files.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake {

namespace {

// The lock files this process holds (host paths).
std::vector<std::string>& held() {
    static std::vector<std::string> v;
    return v;
}

std::string lock_file(const std::string& statement) {
    // The extension is left out and the base name raised, so files of one folder that differ just
    // in extension or in the case of the base name share a lock.
    return sys::find_on_disk(sys::folder_of(statement) + text::upper(sys::base_of(statement)) + ".LCK");
}

}  // namespace

// An FNV-1a hash of the first and last 64 KiB, so a change between those blocks does not show in
// it. Reads by position, which leaves the descriptor's offset alone; a failed or short read gives
// no sum.
std::optional<std::uint64_t> content_sum(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    constexpr std::int64_t kBlock = 65536;
    std::vector<char> buf(static_cast<std::size_t>(kBlock));
    std::uint64_t h = 14695981039346656037ull;
    bool read_all = true;
    auto take = [&](std::int64_t at, std::size_t len) {
        const ssize_t got = ::pread(fd, buf.data(), len, at);
        if (got != static_cast<ssize_t>(len)) read_all = false;
        for (ssize_t i = 0; i < got; ++i) h = (h ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
    };
    const std::int64_t size = st.st_size;
    take(0, static_cast<std::size_t>(std::min(size, kBlock)));
    // The later start keeps the blocks from overlapping: of 100000 bytes the second read takes
    // 34464 from 65536, of 200000 it takes 65536 from 134464.
    if (size > kBlock) take(std::max(kBlock, size - kBlock), static_cast<std::size_t>(std::min(size - kBlock, kBlock)));
    if (!read_all) return std::nullopt;
    return h;
}

// The open descriptor keeps its inode from being reused, so equal device and inode mean the same
// file.
bool name_holds(const std::string& file, int fd) {
    struct stat named {}, held {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::stat(sys::find_on_disk(file).c_str(), &named) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Gives the name the file ended up under, or an empty one when it stays aside. A file already
// there is not replaced: if "A.DBF" is taken, "A.DBF.1" is tried, up to ".999". A failure other
// than a taken name stops the search.
std::string put_back_under(const std::string& aside, const std::string& host) {
    if (sys::files().rename_as(aside, host, sys::Files::RenameHow::NoReplace)) {
        (void)sys::sync_folder_of(host);
        return host;
    }
    if (errno != EEXIST) return {};
    for (int n = 1; n < 1000; ++n) {
        const std::string other = host + "." + std::to_string(n);
        if (sys::files().rename_as(aside, other, sys::Files::RenameHow::NoReplace)) {
            (void)sys::sync_folder_of(other);
            return other;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

std::optional<struct timespec> folder_clock(const std::string& statement) {
    // Opened without creating, so there is no answer unless the lock file exists. Closing this
    // second descriptor leaves the lock in place because take uses an open-file-description lock;
    // a classic process-owned one would be dropped here.
    const int fd = ::open(lock_file(statement).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Stamping the file and reading the time back gives the clock by which files in this folder
    // are stamped, which on a network folder may differ from this machine's.
    const bool ok = ::futimens(fd, nullptr) == 0 && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    return st.st_ctim;
}

bool written_since_named(const std::string& host) {
    struct stat st {};
    // The link itself is looked at, so a symbolic link gives false, as do a folder and a missing
    // file.
    if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A write sets both times to one moment; a rename (or a time stamped on the file by a tool that kept the
    // sender's time) leaves them apart.
    return st.st_mtim.tv_sec == st.st_ctim.tv_sec && st.st_mtim.tv_nsec == st.st_ctim.tv_nsec;
}

bool StatementHold::held_here(const std::string& statement) {
    const std::string host = lock_file(statement);
    return std::find(held().begin(), held().end(), host) != held().end();
}

bool StatementHold::same_file(const std::string& a, const std::string& b) {
    if (text::upper(sys::base_of(a) + sys::ext_of(a)) != text::upper(sys::base_of(b) + sys::ext_of(b))) return false;
    struct stat fa {}, fb {};
    // Folders are compared by inode, so two spellings of one folder match and the statement itself
    // need not exist; the text decides when either folder cannot be examined.
    if (::stat(sys::find_on_disk(sys::folder_of(a)).c_str(), &fa) != 0 ||
        ::stat(sys::find_on_disk(sys::folder_of(b)).c_str(), &fb) != 0)
        return text::upper(sys::folder_of(a)) == text::upper(sys::folder_of(b));
    return fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino;
}

StatementHold::Take StatementHold::take_waiting(const std::string& statement, double seconds) {
    sys::Clock& clock = sys::clock();
    const std::int64_t start = clock.now_ms();
    for (;;) {
        const Take t = take(statement);
        // Tested after the attempt, so zero seconds still tries once. With 0.5 and quick attempts,
        // tries fall at about 0, 200, 400 and 600 ms, and the last one's answer is returned.
        if (t != Take::Busy || static_cast<double>(clock.now_ms() - start) / 1000.0 >= seconds) return t;
        clock.sleep_ms(200);
    }
}

StatementHold::Take StatementHold::take(const std::string& statement) {
    // One object holds at most one lock; what it held is given up even if the new take fails.
    release();
    const std::string host = lock_file(statement);
    for (int tries = 0; tries < 100; ++tries) {
        const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return Take::Failed;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        int rc;
        // This lock belongs to the open file, not the process, so a second StatementHold here is
        // refused like another process. It requires a zero `l_pid`, which the empty initialiser
        // gives.
        while ((rc = ::fcntl(fd, F_OFD_SETLK, &fl)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            // Saved because close may overwrite it before the caller reads it.
            const int err = errno;
            ::close(fd);
            if (err == EAGAIN || err == EACCES) return Take::Busy;
            errno = err;
            return Take::Failed;
        }
        // The holder before may have removed the file between this open and the lock: then the lock is
        // on a file that no longer has the name, and the name's own file is taken anew.
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) == 0 && ::stat(host.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
            mine.st_dev == named.st_dev) {
            fd_ = fd;
            host_ = host;
            held().push_back(host);
            return Take::Held;
        }
        ::close(fd);
    }
    // After 100 lost races the answer is Busy, which take_waiting tries again, unlike Failed.
    errno = EAGAIN;
    return Take::Busy;
}

void StatementHold::release() {
    // Makes a repeated release harmless, and take relies on it when nothing is held.
    if (fd_ < 0) return;
    // Removed while still locked, so that no taker locks it after this and keeps a file without a name.
    ::unlink(host_.c_str());
    ::close(fd_);
    if (auto it = std::find(held().begin(), held().end(), host_); it != held().end()) held().erase(it);
    fd_ = -1;
    host_.clear();
}

}  // namespace tarvel::intake
