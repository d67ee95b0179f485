// Files of the program: whole writes, the small helpers every module needs, the durable replacement of a
// file and the text files of protocols, logs and reports. Everything that writes goes through the file seam
// (files.hpp). Paths are program paths (code page 866, found on disk whatever their case) unless a name says
// "host".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvel::sys {

// Writes every byte of `data` (retrying after signals); false on a failed or empty write, with errno set.
[[nodiscard]] bool write_all(int fd, std::string_view data);
// Writes every byte of `data` at offset `at`; false with errno set (ENOSPC for a write that stops short).
[[nodiscard]] bool write_all_at(int fd, std::string_view data, std::int64_t at);

// Whether a regular file of that name exists.
bool exists_file(std::string_view path);
// Whether a file or folder of that name exists; `exists_host` takes a host path as it is.
bool exists_path(std::string_view path);
bool exists_host(const std::string& host);
// Removes the file when there is one (never a folder); true when none is left.
bool remove_file(std::string_view path);
// Reads a whole file into `out`; false (with errno set) when it cannot be opened or read.
bool read_file(std::string_view path, std::string& out);
// Creates or empties a file for writing; the descriptor, or -1 with errno set.
int create_file(std::string_view path, int mode = 0644);
// Puts a file on disk and closes it; `fd` becomes -1. False with errno set when either failed.
bool close_fd(int& fd);
// Puts the folder that holds a file (host path) on disk, so that a create, rename or remove in it lasts.
bool sync_folder_of(const std::string& host_file);
// Renames a file (host paths) and puts the folder on disk; false with errno set.
[[nodiscard]] bool rename_durable(const std::string& host_from, const std::string& host_to);

// Puts a file that is being written in one go on disk behind its writer, on a thread of its own: after each
// stretch the writer calls `nudge`, and the file is put on disk again as soon as the flush under way is over.
// The disk then takes the file while it is written, and the writer's own flush once the file is whole finds
// little left to wait for. The writer still makes that flush: this only takes the wait off it. `finish`
// waits for the flushes asked for, stops the thread and tells whether every flush went well, false with
// errno set: a failed flush may have been told to this thread alone, so the file is not on disk whatever
// the writer's own flush says. The descriptor must stay open until `finish`; the object finishes when it
// ends. Without a thread to be had, nothing is flushed behind and `finish` is true.
class FlushBehind {
public:
    explicit FlushBehind(int fd);
    ~FlushBehind();
    FlushBehind(const FlushBehind&) = delete;
    FlushBehind& operator=(const FlushBehind&) = delete;

    void nudge();
    [[nodiscard]] bool finish();

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
    int err_ = 0;
};

// Replaces the file `path` by `bytes` so that a kill at any moment leaves the old file or the new one, never
// a part: a temporary file beside it ("<name>.tmp") is written, put on disk and renamed over it, then the
// folder is put on disk. False with errno set (the temporary file is removed; the file is as it was).
[[nodiscard]] bool write_atomic(std::string_view path, std::string_view bytes);

// The same replacement written piece by piece (a copy of a large file): `begin`, `write` as often as needed,
// `commit`. An object that ends uncommitted removes its temporary file.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Opens the temporary file beside `host_target` with permissions `mode` (less the umask).
    [[nodiscard]] bool begin(const std::string& host_target, int mode = 0666);
    [[nodiscard]] bool write(std::string_view bytes);
    // Syncs, closes and renames over the target, then syncs the folder.
    [[nodiscard]] bool commit();
    // The step that failed: "open", "permissions", "write", "sync", "close", "rename" or "sync folder".
    const char* failed_step() const { return step_; }

private:
    bool fail(const char* step);
    void abandon();
    std::string target_, tmp_;
    int fd_ = -1;
    const char* step_ = "";
};

// A text file of protocols, logs and reports: lines of code page 866 text ended by CR LF. Every write is
// checked: after the first failure nothing more is written, and `error()` keeps its errno.
class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Creates (empties) the file, or opens it to append to it; the "_host" forms take a host path as it is.
    [[nodiscard]] bool create(std::string_view path, int mode = 0644);
    [[nodiscard]] bool append(std::string_view path, int mode = 0644);
    [[nodiscard]] bool create_host(const std::string& host, int mode = 0644);
    [[nodiscard]] bool append_host(const std::string& host, int mode = 0644);
    // The text and CR LF; `write` adds nothing.
    bool line(std::string_view text);
    bool write(std::string_view bytes);
    // Puts the file on disk and closes it; false when this or any write failed.
    bool close();

    bool is_open() const { return fd_ >= 0; }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

private:
    bool open(const std::string& host, int flags, int mode);
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace tarvel::sys
