#include "platform/sys/hostpath.hpp"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <vector>

#include "platform/text/cp866.hpp"

namespace tarvel::sys {

namespace {
bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// `p` with the extension of its last part in the other case (".DBF" for ".dbf" and the reverse), or empty
// when it has no extension of ASCII letters and digits in one case.
std::string other_case_extension(const std::string& p) {
    const std::size_t dot = p.rfind('.'), slash = p.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 >= p.size()) return {};
    bool upper = false, lower = false;
    std::string out = p;
    for (std::size_t i = dot + 1; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            upper = true;
            out[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c >= 'a' && c <= 'z') {
            lower = true;
            out[i] = static_cast<char>(c - 'a' + 'A');
        } else if (c < '0' || c > '9') {
            return {};
        }
    }
    return upper != lower ? out : std::string();
}

// For each of `names`, the entry of `dir` equal to it up to case (ASCII and Cyrillic), or empty: one listing
// for them all. Of several such entries the name with its extension in the other case wins, as find_on_disk
// tries it first; otherwise the first as the folder lists them.
std::vector<std::string> match_each(const std::string& dir, const std::vector<std::string>& names) {
    std::vector<std::string> found(names.size());
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return found;
    std::vector<std::string> want, other;
    for (const std::string& name : names) {
        want.push_back(text::upper(text::to_cp866(name)));
        other.push_back(other_case_extension(name));
    }
    std::vector<bool> settled(names.size());
    std::size_t left = names.size();
    while (left > 0) {
        const dirent* e = ::readdir(d);
        if (!e) break;
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string u = text::upper(text::to_cp866(n));
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (settled[i] || u != want[i]) continue;
            const bool preferred = n == other[i];
            if (found[i].empty() || preferred) found[i] = n;
            if (other[i].empty() || preferred) {
                settled[i] = true;
                --left;
            }
        }
    }
    ::closedir(d);
    return found;
}

// Name of an entry of `dir` equal to `name` up to case, or empty.
std::string match_in(const std::string& dir, const std::string& name) { return match_each(dir, {name})[0]; }

// The folder and the name of the last part of a host path `p`, when it has both (and the name is no "." or
// "..").
bool split_last(const std::string& p, std::string& folder, std::string& name) {
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= p.size()) return false;
    folder = p.substr(0, slash);
    name = p.substr(slash + 1);
    return name != "." && name != "..";
}
}  // namespace

std::string host_path(std::string_view cp866_path) {
    std::string p(cp866_path);
    for (auto& c : p)
        if (c == '\\') c = '/';
    return text::to_utf8(p);
}

std::string program_path(std::string_view host) { return text::to_cp866(host); }

std::string find_on_disk(std::string_view cp866_path) {
    std::string p = host_path(cp866_path);
    if (p.empty() || exists(p)) return p;
    // A file not there yet in a folder that is (a table about to be made): only its own name is matched.
    if (std::string folder, name; split_last(p, folder, name) && exists(folder)) {
        // Most names that differ from the file's differ in the case of the extension alone (a table asked
        // for as ".DBF" lies as ".dbf"): that name is tried before the folder is listed.
        if (std::string other = other_case_extension(p); !other.empty() && exists(other)) return other;
        const std::string m = match_in(folder, name);
        return m.empty() ? p : folder + "/" + m;
    }
    // Walk part by part, matching each missing part by case.
    std::vector<std::string> parts;
    std::size_t start = 0;
    bool absolute = p[0] == '/';
    while (start <= p.size()) {
        std::size_t slash = p.find('/', start);
        if (slash == std::string::npos) slash = p.size();
        if (slash > start) parts.push_back(p.substr(start, slash - start));
        start = slash + 1;
    }
    std::string cur = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string next = cur + (cur.empty() || cur.back() == '/' ? "" : "/") + parts[i];
        if (!exists(next)) {
            std::string m = parts[i] == "." || parts[i] == ".." ? std::string() : match_in(cur, parts[i]);
            if (m.empty()) return p;
            next = cur + (cur.empty() || cur.back() == '/' ? "" : "/") + m;
        }
        cur = next;
    }
    if (!p.empty() && p.back() == '/' && cur.back() != '/') cur += '/';
    return cur;
}

std::vector<std::string> find_all_on_disk(const std::vector<std::string>& cp866_paths) {
    std::vector<std::string> out(cp866_paths.size());
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < cp866_paths.size(); ++i) {
        out[i] = host_path(cp866_paths[i]);
        if (!out[i].empty() && !exists(out[i])) missing.push_back(i);
    }
    // Names missing under their own spelling in one folder that exists are matched with one listing of it.
    std::string folder;
    std::vector<std::string> names;
    for (std::size_t i : missing) {
        std::string f, name;
        if (!split_last(out[i], f, name) || (!names.empty() && f != folder)) {
            names.clear();
            break;
        }
        folder = f;
        names.push_back(name);
    }
    if (names.size() < 2 || !exists(folder)) {
        for (std::size_t i : missing) out[i] = find_on_disk(cp866_paths[i]);
        return out;
    }
    const std::vector<std::string> found = match_each(folder, names);
    for (std::size_t k = 0; k < missing.size(); ++k)
        if (!found[k].empty()) out[missing[k]] = folder + "/" + found[k];
    return out;
}

namespace {
std::string with_slash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

// File systems whose folders lie on another machine.
bool network_fs(unsigned long magic) {
    switch (magic) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x73757245UL:  // Coda
        case 0x5346414FUL:  // AFS
        case 0x564CUL:      // NCP
        case 0x01021997UL:  // 9P
        case 0x00C36400UL:  // Ceph
            return true;
        default:
            return false;
    }
}

bool real_local_drive(std::string_view cp866_path) {
    std::string p = host_path(cp866_path);
    if (p.empty()) p = ".";
    for (;;) {
        struct statfs fs;
        if (::statfs(p.c_str(), &fs) == 0) return !network_fs(static_cast<unsigned long>(fs.f_type));
        auto slash = p.find_last_of('/', p.size() > 1 && p.back() == '/' ? p.size() - 2 : std::string::npos);
        if (slash == std::string::npos) p = ".";
        else if (slash == 0) p = "/";
        else p.resize(slash);
        if (p == "/" || p == ".") {
            if (::statfs(p.c_str(), &fs) == 0) return !network_fs(static_cast<unsigned long>(fs.f_type));
            return true;
        }
    }
}

std::function<bool(std::string_view)>& drive_test() {
    static auto& t = *new std::function<bool(std::string_view)>;  // never destroyed: paths are named at the end too
    return t;
}

bool has_drive(std::string_view s) {
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}
}  // namespace

std::string temp_root() {
    const char* t = std::getenv("TMPDIR");
    return with_slash(program_path(t && *t ? t : "/tmp"));
}

std::string home_root() {
    const char* h = std::getenv("HOME");
    if (h && *h) return with_slash(program_path(h));
    if (auto pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return with_slash(program_path(pw->pw_dir));
    return temp_root();
}

std::string program_temp_folder() {
    return temp_root() + "KTR2003D-" + std::to_string(static_cast<unsigned long>(::getuid())) + "/";
}

bool on_local_drive(std::string_view cp866_path) {
    if (drive_test()) return drive_test()(cp866_path);
    return real_local_drive(cp866_path);
}

void set_local_drive_test(std::function<bool(std::string_view)> test) { drive_test() = std::move(test); }

bool absolute_setting(std::string_view s) { return (!s.empty() && s[0] == '/') || has_drive(s); }

std::string absolute_from_setting(std::string_view s) {
    std::string p(s);
    for (auto& c : p)
        if (c == '\\') c = '/';
    if (has_drive(p)) p.erase(0, 2);
    if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
    return p;
}

bool make_folder(std::string_view cp866_path) {
    std::string p = host_path(cp866_path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return false;
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Parents first.
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/') continue;
        std::string part = p.substr(0, i);
        if (::stat(part.c_str(), &st) != 0) ::mkdir(part.c_str(), 0777);
    }
    // The workstation's temporary folder is the user's own.
    mode_t mode = program_path(p + "/") == program_temp_folder() ? 0700 : 0777;
    if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return false;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string program_folder(std::string_view program_file) {
    std::string path;
    if (const char* home = std::getenv("TARVEL_HOME"); home && *home) {
        path = program_path(home);
    } else {
        std::string exe = program_path(program_file);
        auto slash = exe.rfind('/');
        path = slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
    }
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

namespace {
bool valid_queue(std::string_view q) {
    if (q.empty()) return false;
    for (char c : q) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}
}  // namespace

bool printer_port(int n, PortTarget& out, std::string* why) {
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (n < 1 || n > 4) return fail("no printer port " + std::to_string(n));
    std::string var = "TARVEL_LPT" + std::to_string(n);
    const char* v = std::getenv(var.c_str());
    if (!v || !*v) {
        out = {PortTarget::Kind::Capture, host_path(temp_root()) + "tarvel-lpt" + std::to_string(n) + ".prn"};
        return true;
    }
    std::string_view s(v);
    auto take = [&](std::string_view prefix, PortTarget::Kind kind) {
        if (!s.starts_with(prefix) || s.size() == prefix.size()) return false;
        out = {kind, std::string(s.substr(prefix.size()))};
        return true;
    };
    if (take("queue:", PortTarget::Kind::Queue)) {
        if (valid_queue(out.where)) return true;
        return fail(var + ": the queue name may hold only letters, digits, '_', '.' and '-'");
    }
    if (take("device:", PortTarget::Kind::Device) || take("file:", PortTarget::Kind::Capture)) return true;
    return fail(var + ": expected queue:NAME, device:PATH or file:PATH");
}

std::string folder_of(std::string_view path) {
    auto p = path.find_last_of("/\\");
    return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string base_of(std::string_view path) {
    auto p = path.find_last_of("/\\");
    std::string n(p == std::string_view::npos ? path : path.substr(p + 1));
    auto d = n.find_last_of('.');
    return d == std::string::npos ? n : n.substr(0, d);
}

std::string ext_of(std::string_view path) {
    std::string n(path.substr(folder_of(path).size()));
    auto d = n.find_last_of('.');
    return d == std::string::npos ? std::string() : n.substr(d);
}

std::string normal_drive(std::string_view drive) {
    std::string d;
    for (char c : drive)
        if (c != '/' && c != '\\') d += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (d.empty() || !std::isalpha(static_cast<unsigned char>(d[0]))) return std::string(kHostDrive);
    if (d.back() != ':') d += ':';
    return d;
}

std::string drive_folder(std::string_view drive) { return normal_drive(drive) == kHostDrive ? "/" : ""; }

}  // namespace tarvel::sys
