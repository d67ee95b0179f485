/*
 * Does the program's file work on top of POSIX calls, with most changes to disk passing through a
 * replaceable `Files` object, so that an installed wrapper sees the opens, writes, syncs and
 * renames made by the helpers and writer classes. Program paths are first turned into host paths
 * by `find_on_disk`. Failures come back as false or -1 with the cause in errno, which is why
 * cleanup code saves errno and puts it back. A durable replacement runs in a fixed order: write a
 * temporary file, sync it, close it, rename it, sync the folder. `FlushBehind` flushes from a
 * second thread that shares its flags with the writer under a mutex.
 */
#include "platform/sys/fileio.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/sys/files.hpp"
#include "platform/sys/hostpath.hpp"

namespace tarvel::sys {

// ---- the real file system

namespace {

class RealFiles final : public Files {};

// Null means that the real file system is in use.
Files* g_files = nullptr;

std::string folder_of_host(const std::string& host_file) {
    auto slash = host_file.find_last_of('/');
    // "/a.txt" gives "/", "/x/a.txt" gives "/x", and a bare "a.txt" gives ".", so the result can
    // always be opened as a folder.
    return slash == std::string::npos ? "." : host_file.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

int Files::open(const std::string& host, int flags, int mode) {
    for (;;) {
        int fd = ::open(host.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

bool Files::write(int fd, std::string_view data) { return write_all(fd, data); }
bool Files::write_at(int fd, std::string_view data, std::int64_t at) { return write_all_at(fd, data, at); }
bool Files::sync(int fd) { return ::fsync(fd) == 0; }
bool Files::close(int fd) { return ::close(fd) == 0; }
bool Files::rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
bool Files::link(const std::string& from, const std::string& to) { return ::link(from.c_str(), to.c_str()) == 0; }
bool Files::rename_as(const std::string& from, const std::string& to, RenameHow how) {
    const unsigned flags = how == RenameHow::NoReplace ? RENAME_NOREPLACE : RENAME_EXCHANGE;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
}

bool Files::remove(const std::string& host) {
    struct stat st;
    // `lstat` looks at a link itself, so a link to a folder is unlinked like a file while a real
    // folder is refused with EISDIR.
    if (::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return ::unlink(host.c_str()) == 0;
}

bool Files::sync_folder(const std::string& host_folder) {
    int fd = ::open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    int e = errno;
    ::close(fd);
    errno = e;
    return ok;
}

Files& files() {
    static RealFiles& real = *new RealFiles;  // never destroyed: tables may be closed as the program ends
    return g_files ? *g_files : real;
}

// Only the address of `f` is kept, so `f` must outlive this object. Nested ones must end in
// reverse order, because each puts back the pointer it found.
UseFiles::UseFiles(Files& f) : was_(g_files) { g_files = &f; }
UseFiles::~UseFiles() { g_files = was_; }

// ---- whole writes

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t w = ::write(fd, data.data(), data.size());
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        // A write may take only part of the data: if 4 of 10 bytes went out, the loop goes on with
        // the other 6. The zero case above ends the loop, which would otherwise spin without
        // progress.
        data.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

bool write_all_at(int fd, std::string_view data, std::int64_t at) {
    while (!data.empty()) {
        ssize_t w = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(w));
        // The offset moves with the data: 100 bytes at 512 of which 60 are taken leave 40 to write
        // at 572.
        at += w;
    }
    return true;
}

// ---- helpers

bool exists_file(std::string_view path) {
    struct stat st;
    return ::stat(find_on_disk(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists_path(std::string_view path) { return exists_host(find_on_disk(path)); }

bool exists_host(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0;
}

bool remove_file(std::string_view path) {
    const std::string host = find_on_disk(path);
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return true;
    return !S_ISDIR(st.st_mode) && files().remove(host);
}

// `out` is emptied first, so a failed open leaves it empty; a read that fails midway leaves the
// bytes read so far.
bool read_file(std::string_view path, std::string& out) {
    out.clear();
    int fd = ::open(find_on_disk(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (r == 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return true;
}

int create_file(std::string_view path, int mode) {
    // A file that already lies there under another case is the one emptied, so no second file
    // appears beside it.
    return files().open(find_on_disk(path), O_WRONLY | O_CREAT | O_TRUNC, mode);
}

bool close_fd(int& fd) {
    if (fd < 0) return true;
    bool ok = files().sync(fd);
    int e = errno;
    // `close` stands left of `&&` so that it runs even after a failed sync.
    ok = files().close(fd) && ok;
    if (!ok && e) errno = e;
    fd = -1;
    return ok;
}

bool sync_folder_of(const std::string& host_file) { return files().sync_folder(folder_of_host(host_file)); }

bool rename_durable(const std::string& host_from, const std::string& host_to) {
    // False can also mean that the rename took place and only the folder sync failed.
    return files().rename(host_from, host_to) && sync_folder_of(host_to);
}

// ---- a file put on disk behind its writer

struct FlushBehind::Worker {
    int fd;
    std::mutex m;
    std::condition_variable cv;
    // Guarded by `m`, as is `err`. `asked` is a flag and not a count: several nudges during one
    // flush lead to a single further flush.
    bool asked = false, stop = false;
    int err = 0;
    std::thread thread;

    void run() {
        std::unique_lock<std::mutex> hold(m);
        for (;;) {
            cv.wait(hold, [this] { return asked || stop; });
            // A pending request goes before `stop`: with both set, the flush is done first and the
            // next pass returns. After an error the thread ends, and later nudges have no effect.
            if (!asked || err) return;
            // Cleared before the flush, so that a nudge arriving while it runs is kept for another
            // round. The lock is released meanwhile, so the writer does not wait for the disk in
            // `nudge`.
            asked = false;
            hold.unlock();
            const int e = ::fdatasync(fd) == 0 ? 0 : errno;
            hold.lock();
            if (e && !err) err = e;
        }
    }
};

FlushBehind::FlushBehind(int fd) : worker_(std::make_unique<Worker>()) {
    worker_->fd = fd;
    try {
        // The thread reads `fd`, so it starts only after that is set. It holds a bare pointer to
        // the worker, which `finish` frees only after the join.
        worker_->thread = std::thread([w = worker_.get()] { w->run(); });
    } catch (const std::system_error&) {
        worker_.reset();  // no thread to be had: the writer's own flush does it all
    }
}

FlushBehind::~FlushBehind() { (void)finish(); }

void FlushBehind::nudge() {
    if (!worker_) return;
    {
        std::lock_guard<std::mutex> hold(worker_->m);
        worker_->asked = true;
    }
    worker_->cv.notify_one();
}

bool FlushBehind::finish() {
    if (worker_) {
        {
            std::lock_guard<std::mutex> hold(worker_->m);
            worker_->stop = true;
        }
        worker_->cv.notify_one();
        worker_->thread.join();
        // Read without the lock because the thread has been joined. The copy in `err_` lets a
        // repeated `finish` give the same answer.
        err_ = worker_->err;
        worker_.reset();
    }
    if (err_) errno = err_;
    return err_ == 0;
}

// ---- durable replacement

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::abandon() {
    // An empty `tmp_` means there is nothing to undo, as before `begin` or after the rename in
    // `commit`.
    if (tmp_.empty()) return;
    const int e = errno;
    if (fd_ >= 0) files().close(fd_);
    fd_ = -1;
    files().remove(tmp_);
    tmp_.clear();
    errno = e;
}

bool AtomicFile::fail(const char* step) {
    step_ = step;
    abandon();
    return false;
}

bool AtomicFile::begin(const std::string& host_target, int mode) {
    abandon();
    target_ = host_target;
    tmp_ = host_target + ".tmp";
    fd_ = files().open(tmp_, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd_ < 0) {
        // Forgotten here so that `abandon` does not remove a file this object never opened.
        tmp_.clear();
        step_ = "open";
        return false;
    }
    // A file left by an earlier killed replacement keeps its permissions: the ones asked for are set.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // The mode given to `open` counts only for a newly created file, hence the explicit call. Mode
    // 0666 with umask 022 gives 0644.
    if (::fchmod(fd_, static_cast<mode_t>(mode) & ~mask) != 0) return fail("permissions");
    return true;
}

bool AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return fail("write");
    }
    files().before_write();
    // A failed write drops the temporary file at once, so later calls to `write` or `commit` fail
    // with EBADF.
    return files().write(fd_, bytes) || fail("write");
}

bool AtomicFile::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return fail("sync");
    }
    // The data must be on disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (!files().sync(fd_)) return fail("sync");
    const int fd = fd_;
    // Forgotten before closing, so that `abandon` does not close the same number again after a
    // failure; it may belong to another file by then.
    fd_ = -1;
    if (!files().close(fd)) return fail("close");
    files().before_write();
    if (!files().rename(tmp_, target_)) return fail("rename");
    // The temporary name is gone after the rename. If the folder sync then fails, the target
    // already holds the new contents and nothing is removed.
    tmp_.clear();
    if (!sync_folder_of(target_)) {
        step_ = "sync folder";
        return false;
    }
    return true;
}

bool write_atomic(std::string_view path, std::string_view bytes) {
    AtomicFile f;
    // The chain stops at the first failure, and whatever temporary file remains is removed by
    // `abandon`.
    return f.begin(find_on_disk(path), 0644) && f.write(bytes) && f.commit();
}

// ---- text files

TextFile::~TextFile() { close(); }

bool TextFile::open(const std::string& host, int flags, int mode) {
    // Reopening finishes the previous file first, and its error is then forgotten; call `close`
    // beforehand to learn of it.
    close();
    error_ = 0;
    fd_ = files().open(host, O_WRONLY | O_CREAT | flags, mode);
    // EIO stands in for a zero errno, since a zero `error_` would read as success.
    if (fd_ < 0) error_ = errno ? errno : EIO;
    return fd_ >= 0;
}

bool TextFile::create(std::string_view path, int mode) { return open(find_on_disk(path), O_TRUNC, mode); }
bool TextFile::append(std::string_view path, int mode) { return open(find_on_disk(path), O_APPEND, mode); }
bool TextFile::create_host(const std::string& host, int mode) { return open(host, O_TRUNC, mode); }
bool TextFile::append_host(const std::string& host, int mode) { return open(host, O_APPEND, mode); }

bool TextFile::write(std::string_view bytes) {
    if (error_) return false;
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    if (files().write(fd_, bytes)) return true;
    error_ = errno ? errno : EIO;
    return false;
}

bool TextFile::line(std::string_view text) {
    std::string l(text);
    l += "\r\n";
    // Text and line end are joined first, so they go out in one call to `write`.
    return write(l);
}

bool TextFile::close() {
    // Closing again repeats the earlier result, and an object that was never opened gives true.
    if (fd_ < 0) return !error_;
    // `close_fd` puts back a nonzero errno seen after the sync; starting from zero lets a failure
    // of the close alone report its own cause.
    errno = 0;
    // After a failed write the file is still synced and closed, but the first error is the one
    // kept.
    if (!close_fd(fd_) && !error_) error_ = errno ? errno : EIO;
    return !error_;
}

}  // namespace tarvel::sys
