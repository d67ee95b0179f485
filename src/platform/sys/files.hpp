// The file seam: every write that matters to the program goes through `files()`, so that a test can put a
// wrapper in its place (one that fails or stops the process at the n-th write or sync, see faults.hpp) in
// the way the console's headless backend stands in for the terminal.
//
// Paths here are host paths (see hostpath.hpp); the helpers of fileio.hpp take program paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::sys {

class Files {
public:
    virtual ~Files() = default;

    // open(2); -1 with errno on failure.
    virtual int open(const std::string& host, int flags, int mode = 0666);
    // Every byte of `data` at the file's position (retrying after signals); false with errno set.
    virtual bool write(int fd, std::string_view data);
    // Every byte of `data` at offset `at`; false with errno set (ENOSPC for a write that stops short).
    virtual bool write_at(int fd, std::string_view data, std::int64_t at);
    // fsync(2); false with errno set.
    virtual bool sync(int fd);
    // close(2); false with errno set.
    virtual bool close(int fd);
    virtual bool rename(const std::string& from, const std::string& to);
    // A rename that never replaces a file under `to` (EEXIST), or that exchanges the two files (both must
    // exist): renameat2(2) with RENAME_NOREPLACE or RENAME_EXCHANGE; false with errno set (EINVAL where the
    // file system has no such renames).
    enum class RenameHow { NoReplace, Exchange };
    virtual bool rename_as(const std::string& from, const std::string& to, RenameHow how);
    // A second name `to` for the file `from` (link(2)); false with errno set (also where the file system has
    // no such names).
    virtual bool link(const std::string& from, const std::string& to);
    // Removes a file (never a folder); false with errno set.
    virtual bool remove(const std::string& host);
    // Puts a folder's entries on disk (after a create, rename or remove in it).
    virtual bool sync_folder(const std::string& host_folder);
    // Said before each durable write that does not go through this seam (the table and index writes of the
    // DBF engine) and before each step of a durable replacement: the points where a test may stop.
    virtual void before_write() {}
};

// The seam in use: the real file system unless a test installed another.
Files& files();

// Installs a seam for the life of the object (the previous one comes back).
class UseFiles {
public:
    explicit UseFiles(Files& f);
    ~UseFiles();
    UseFiles(const UseFiles&) = delete;
    UseFiles& operator=(const UseFiles&) = delete;

private:
    Files* was_;
};

// A seam that passes every call to another one; a test wrapper overrides what it changes.
class FilesWrapper : public Files {
public:
    explicit FilesWrapper(Files& base) : base_(base) {}
    int open(const std::string& host, int flags, int mode) override { return base_.open(host, flags, mode); }
    bool write(int fd, std::string_view data) override { return base_.write(fd, data); }
    bool write_at(int fd, std::string_view data, std::int64_t at) override { return base_.write_at(fd, data, at); }
    bool sync(int fd) override { return base_.sync(fd); }
    bool close(int fd) override { return base_.close(fd); }
    bool rename(const std::string& from, const std::string& to) override { return base_.rename(from, to); }
    bool link(const std::string& from, const std::string& to) override { return base_.link(from, to); }
    bool rename_as(const std::string& from, const std::string& to, RenameHow how) override {
        return base_.rename_as(from, to, how);
    }
    bool remove(const std::string& host) override { return base_.remove(host); }
    bool sync_folder(const std::string& host_folder) override { return base_.sync_folder(host_folder); }
    void before_write() override { base_.before_write(); }

protected:
    Files& base_;
};

}  // namespace tarvel::sys
