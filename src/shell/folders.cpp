#include "shell/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <utility>

#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"

namespace tarvel::shell {

Folders folders() {
    std::string program = var_text("PCEXEPATH");
    if (!program.empty() && program.back() != '/') program += '/';
    return Folders{std::move(program), var_text("CPATHDAT"), var_text("CPATHPRJ"), var_text("CPATHECO"), var_text("CPATHMED"),
                   var_text("CPATHEXP"), var_text("CPATHIMP"), var_text("CPATHDOC"), var_text("CPATHTMP")};
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kRunLock = "TARVEL.RUN";
constexpr const char* kRunPrefix = "RUN-";
constexpr const char* kMakingPrefix = "NEW-";

// Locks the run lock of a folder (host path with "/") for this process; the descriptor, -1 when another
// living run holds it or it cannot be made.
int lock_run(const std::string& host_folder) {
    const int fd = ::open((host_folder + kRunLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The folders this process took, by host path: their locks are held until it ends.
std::map<std::string, int>& taken() {
    static std::map<std::string, int> folders;
    return folders;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Whether a file of the folder is a document or report table that a report or the viewer takes by its fixed
// name (upper-cased name).
bool fixed_document(const std::string& upper) {
    const bool text = upper.size() > 4 && (upper.ends_with(".TXT") || upper.ends_with(".BAK"));
    return text && (starts_with(upper, "SVOD") || starts_with(upper, "FACT4"));
}

// Removes the folders of their own that gone runs left in `host` (and ones being made that are old).
void sweep_runs(const std::string& host) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(host, ec)) {
        const std::string name = e.path().filename().string();
        std::error_code dir_ec;
        if (!e.is_directory(dir_ec)) continue;
        if (starts_with(name, kRunPrefix)) {
            const std::string sub = e.path().string() + "/";
            if (taken().count(sub)) continue;
            const int fd = lock_run(sub);
            if (fd < 0) continue;  // its run lives
            std::error_code rm_ec;
            fs::remove_all(e.path(), rm_ec);
            ::close(fd);
        } else if (starts_with(name, kMakingPrefix)) {
            // Made by a run and renamed once locked; one left by a run killed in between goes once it is old.
            std::error_code age_ec;
            const auto made = fs::last_write_time(e.path(), age_ec);
            if (!age_ec && fs::file_time_type::clock::now() - made > std::chrono::minutes(10)) {
                std::error_code rm_ec;
                fs::remove_all(e.path(), rm_ec);
            }
        }
    }
}

// What gone runs left in a folder that this run now holds alone.
void clear_left(const std::string& host) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(host, ec)) {
        std::error_code f_ec;
        if (!e.is_regular_file(f_ec)) continue;
        if (fixed_document(text::upper(e.path().filename().string()))) fs::remove(e.path(), f_ec);
    }
    for (const auto& e : fs::directory_iterator(host, ec)) {
        std::error_code d_ec;
        if (!e.is_directory(d_ec) || text::upper(e.path().filename().string()) != "TABL3") continue;
        for (const auto& t : fs::directory_iterator(e.path(), d_ec)) {
            std::error_code f_ec;
            if (t.is_regular_file(f_ec)) fs::remove(t.path(), f_ec);
        }
    }
    sweep_runs(host);
}

std::string token() {
    std::random_device rd;
    char b[24];
    std::snprintf(b, sizeof b, "%08x", rd());
    return b;
}

}  // namespace

std::string take_temp_folder(const std::string& folder) {
    sys::make_folder(folder);
    std::string host = sys::find_on_disk(folder);
    if (host.empty() || host.back() != '/') host += '/';
    if (taken().count(host)) return folder;
    if (const int fd = lock_run(host); fd >= 0) {
        taken()[host] = fd;
        clear_left(host);
        return folder;
    }
    // Another living run holds the folder: this one works in a folder of its own, made under another name
    // and renamed once locked, so that a sweep never takes it for a gone run's.
    sweep_runs(host);
    const std::string own = std::string(kRunPrefix) + std::to_string(::getpid()) + "-" + token();
    const std::string making = host + kMakingPrefix + own.substr(std::string(kRunPrefix).size()) + "/";
    std::error_code ec;
    fs::create_directories(making, ec);
    const int fd = lock_run(making);
    if (fd < 0 || ::rename(making.substr(0, making.size() - 1).c_str(), (host + own).c_str()) != 0) {
        if (fd >= 0) ::close(fd);
        fs::remove_all(making, ec);
        return folder;  // no folder of its own: the run shares the folder as runs always could
    }
    taken()[host + own + "/"] = fd;
    return folder + sys::program_path(own) + "/";
}

void leave_temp_folders() {
    auto& t = taken();
    for (auto it = t.begin(); it != t.end();) {
        const fs::path own = fs::path(it->first).parent_path();
        if (!starts_with(own.filename().string(), kRunPrefix)) {
            ++it;
            continue;
        }
        // Removed while its lock is held, so that no sweep of another run takes it meanwhile.
        std::error_code ec;
        fs::remove_all(own, ec);
        ::close(it->second);
        it = t.erase(it);
    }
}

FolderFault writable_folder(const std::string& folder) {
    std::string host = sys::find_on_disk(folder);
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    auto fault = [](const std::string& h, int err) {
        std::string f = sys::program_path(h);
        if (f.empty() || f.back() != '/') f += '/';
        return FolderFault{f, err};
    };
    struct stat st;
    if (!sys::make_folder(sys::program_path(host))) {
        // The first part of the path that is not a folder, or the folder in which a missing part cannot be
        // made.
        std::string parent = "/";
        for (std::size_t i = 1; i <= host.size(); ++i) {
            if (i < host.size() && host[i] != '/') continue;
            const std::string part = host.substr(0, i);
            if (::stat(part.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return fault(part, ENOTDIR);
            } else if (errno != ENOENT) {
                return fault(parent, errno);
            } else {
                errno = 0;
                if (!sys::make_folder(sys::program_path(part))) return fault(parent, errno != 0 ? errno : EACCES);
            }
            parent = part;
        }
        if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fault(host, ENOTDIR);
    }
    // A file without a name where the file system makes one; a named one, removed at once, elsewhere.
    int fd = ::open(host.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        const std::string probe = host + "/TARVEL." + std::to_string(::getpid());
        fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) ::unlink(probe.c_str());
    }
    if (fd < 0) return fault(host, errno);
    ::close(fd);
    return {};
}

}  // namespace tarvel::shell
