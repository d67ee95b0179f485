#include "platform/sys/disk.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/sys/fileio.hpp"
#include "platform/sys/files.hpp"
#include "platform/sys/hostpath.hpp"

namespace tarvel::sys {

namespace {

// The folder whose file system the drive's sizes are read from: its current folder.
bool drive_stat(std::string_view drive, struct statvfs& out) {
    if (drive_folder(drive).empty()) return false;
    return ::statvfs(".", &out) == 0;
}

bool one_of(int v, std::initializer_list<int> list) {
    for (int x : list)
        if (x == v) return true;
    return false;
}

}  // namespace

bool DISKREADY(std::string_view drive, bool change) {
    (void)change;  // making the one drive current (and the previous one again) changes nothing
    return !drive_folder(drive).empty();
}

bool DISKREADYW(std::string_view drive, bool change) {
    if (!change || drive_folder(drive).empty()) return false;
    const std::string test = "wwxxyyzz.xyz";
    int fd = files().open(test, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    files().close(fd);
    files().remove(test);
    return true;
}

std::int64_t DISKFREE(std::string_view drive) {
    struct statvfs s;
    return drive_stat(drive, s) ? static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize) : 0;
}

std::int64_t DISKTOTAL(std::string_view drive) {
    struct statvfs s;
    return drive_stat(drive, s) ? static_cast<std::int64_t>(s.f_blocks) * static_cast<std::int64_t>(s.f_frsize) : 0;
}

std::int64_t DISKUSED(std::string_view drive) {
    struct statvfs s;
    if (!drive_stat(drive, s)) return 0;
    return static_cast<std::int64_t>(s.f_blocks - s.f_bfree) * static_cast<std::int64_t>(s.f_frsize);
}

int FLOPPYTYPE(std::string_view) { return 0; }

int DISKFORMAT(std::string_view drive, int size) {
    if (!one_of(size, {0, 160, 180, 320, 360, 640, 720, 1200, 1440, 2880})) return 11;
    std::string d = normal_drive(drive.empty() ? std::string_view("A") : drive);
    if (d != "A:" && d != "B:") return 15;
    return 21;  // no floppy drive is ever ready here, and no format command is run
}

// A short name: not empty; at most base + ext + 1 characters; a point at most at position base + 1 and not
// with ext 0; a base of 1 to base characters; an extension of at most ext characters, required unless
// empty_ext_ok; none of the characters a short name cannot hold (a blank only with blanks_ok).
bool FILEVALID(std::string_view name, int base_len, int ext_len, bool empty_ext_ok, bool blanks_ok) {
    if (name.empty() || static_cast<int>(name.size()) > base_len + ext_len + 1) return false;
    auto dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (dot != std::string_view::npos && (static_cast<int>(dot) > base_len || ext_len == 0)) return false;
    if (base.empty() || static_cast<int>(base.size()) > base_len) return false;
    if (static_cast<int>(ext.size()) > ext_len || (ext.empty() && !empty_ext_ok)) return false;
    auto bad = [&](unsigned char c) {
        if (c == ' ') return !blanks_ok;
        return c <= 32 || c == 34 || (c >= 42 && c <= 44) || c == 46 || c == 47 || (c >= 58 && c <= 63) ||
               (c >= 91 && c <= 93) || c == 124 || c == 127;
    };
    for (std::string_view part : {base, ext})
        for (char c : part)
            if (bad(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string TEMPFILE(std::string_view folder, std::optional<std::string> ext) {
    static unsigned counter = 0;
    std::string dir(folder);
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    for (int tries = 0; tries < 1000; ++tries) {
        char name[16];
        unsigned n = (static_cast<unsigned>(::getpid()) * 7919u + ++counter * 104729u) & 0xFFFFFFFu;
        std::snprintf(name, sizeof name, "T%07X", n);
        std::string file = name;
        if (ext) file += "." + *ext;
        // Created under its final name, exclusively: never over a file that exists.
        int fd = files().open(find_on_disk(dir + file), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            files().close(fd);
            return file;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace tarvel::sys
