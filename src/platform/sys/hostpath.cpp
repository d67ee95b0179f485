#include "platform/sys/hostpath.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "platform/text/cp866.hpp"

namespace tarvel::sys {

namespace {
bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// Name of an entry of `dir` equal to `name` up to case (ASCII and Cyrillic), or empty.
std::string match_in(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string want = text::upper(text::to_cp866(name));
    std::string found;
    while (auto e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (text::upper(text::to_cp866(n)) == want) {
            found = n;
            break;
        }
    }
    ::closedir(d);
    return found;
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

}  // namespace tarvel::sys
