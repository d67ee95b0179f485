// The printer ports: where each one goes and how bytes get there.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sys/fileio.hpp"
#include "platform/sys/files.hpp"
#include "platform/sys/hostpath.hpp"
#include "ui/print.hpp"
#include "ui/process.hpp"

namespace tarvel::ui {

namespace {

void set_why(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

// `flags` decides between creating, truncating and appending. O_NOCTTY keeps a terminal device
// from becoming the process's controlling terminal, and the mode matters just when O_CREAT makes a
// new file.
bool write_file(const std::string& path, int flags, std::string_view data, std::string* why) {
    int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        set_why(why, path + ": " + std::strerror(errno));
        return false;
    }
    if (!sys::write_all(fd, data)) {
        // The reason is built before the close, which could overwrite errno.
        set_why(why, path + ": " + std::strerror(errno));
        ::close(fd);
        return false;
    }
    // Some file systems report a failed write no earlier than at close, so its result counts as
    // part of the send.
    if (::close(fd) != 0) {
        set_why(why, path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool send_to_queue(const std::string& queue, std::string_view data, std::string* why) {
    // mkstemp replaces the six X's in place, so from then on `tmp` holds the real file name.
    std::string tmp = sys::host_path(sys::temp_root()) + "tarvel-print-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        set_why(why, tmp + ": " + std::strerror(errno));
        return false;
    }
    bool ok = sys::write_all(fd, data);
    if (!ok) set_why(why, tmp + ": " + std::strerror(errno));
    // The file is closed even after a failed write, but the first reason is the one kept.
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
    // PRUN has waited for lp to end, so the file can go now, after a failure as well as a success.
    sys::files().remove(tmp);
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
    return sys::printer_port(n, out, why);
}

bool send_to_port(int port, std::string_view data, std::string* why) {
    PortTarget t;
    if (!port_target(port, t, why)) return false;
    switch (t.kind) {
        case PortTarget::Kind::Queue: return send_to_queue(t.where, data, why);
        // Without O_CREAT a missing device path is an error and does not turn into an ordinary
        // file.
        case PortTarget::Kind::Device: return write_file(t.where, O_TRUNC, data, why);
        case PortTarget::Kind::Capture: return write_file(t.where, O_CREAT | O_APPEND, data, why);
    }
    return false;
}

bool PNPRNTEXT(std::string_view text, int port) { return send_to_port(port, text, nullptr); }

}  // namespace tarvel::ui
