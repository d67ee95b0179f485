// The printer ports: where each one goes and how bytes get there.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sys/hostpath.hpp"
#include "ui/print.hpp"
#include "ui/process.hpp"

namespace tarvel::ui {

namespace {

std::string temp_folder() {
    const char* t = std::getenv("TMPDIR");
    std::string d = t && *t ? t : "/tmp";
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

bool valid_queue(std::string_view q) {
    if (q.empty()) return false;
    for (char c : q) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void set_why(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

bool write_all(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t n = data.size();
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool write_file(const std::string& path, int flags, std::string_view data, std::string* why) {
    int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        set_why(why, path + ": " + std::strerror(errno));
        return false;
    }
    if (!write_all(fd, data)) {
        set_why(why, path + ": " + std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        set_why(why, path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool send_to_queue(const std::string& queue, std::string_view data, std::string* why) {
    std::string tmp = temp_folder() + "/tarvel-print-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        set_why(why, tmp + ": " + std::strerror(errno));
        return false;
    }
    bool ok = write_all(fd, data);
    if (!ok) set_why(why, tmp + ": " + std::strerror(errno));
    if (::close(fd) != 0 && ok) {
        set_why(why, tmp + ": " + std::strerror(errno));
        ok = false;
    }
    if (ok) {
        int rc = PRUN({"lp", "-d", queue, sys::program_path(tmp)});
        if (rc != 0) {
            set_why(why, rc < 0 ? std::string("lp could not be started") : "lp ended with " + std::to_string(rc));
            ok = false;
        }
    }
    ::unlink(tmp.c_str());
    return ok;
}

}  // namespace

int port_number(int port) {
    if (port == 0) return 1;
    return port >= 1 && port <= 4 ? port : 0;
}

bool port_target(int port, PortTarget& out, std::string* why) {
    int n = port_number(port);
    if (n == 0) {
        set_why(why, "no printer port " + std::to_string(port));
        return false;
    }
    std::string var = "TARVEL_LPT" + std::to_string(n);
    const char* v = std::getenv(var.c_str());
    if (!v || !*v) {
        out = {PortTarget::Kind::Capture, temp_folder() + "/tarvel-lpt" + std::to_string(n) + ".prn"};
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
        set_why(why, var + ": the queue name may hold only letters, digits, '_', '.' and '-'");
        return false;
    }
    if (take("device:", PortTarget::Kind::Device) || take("file:", PortTarget::Kind::Capture)) return true;
    set_why(why, var + ": expected queue:NAME, device:PATH or file:PATH");
    return false;
}

bool send_to_port(int port, std::string_view data, std::string* why) {
    PortTarget t;
    if (!port_target(port, t, why)) return false;
    switch (t.kind) {
        case PortTarget::Kind::Queue: return send_to_queue(t.where, data, why);
        case PortTarget::Kind::Device: return write_file(t.where, O_TRUNC, data, why);
        case PortTarget::Kind::Capture: return write_file(t.where, O_CREAT | O_APPEND, data, why);
    }
    return false;
}

bool PNPRNTEXT(std::string_view text, int port) { return send_to_port(port, text, nullptr); }

}  // namespace tarvel::ui
