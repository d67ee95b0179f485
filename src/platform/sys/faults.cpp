#include "platform/sys/faults.hpp"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <string>
#include <cstdlib>
#include <memory>

namespace tarvel::sys {

bool FaultyFiles::hit(Op op) {
    if (!(ops_ & op)) return true;
    ++count_;
    if (then_ == Then::Full) {
        if (count_ < at_ || op == Point) return true;
        errno = ENOSPC;
        return false;
    }
    if (count_ != at_) return true;
    if (then_ == Then::Stop) ::kill(::getpid(), SIGKILL);
    if (op == Point) return true;
    errno = EIO;
    return false;
}

#ifdef TARVEL_FAULTS
void kill_point(std::string_view name) {
    static std::map<std::string, int, std::less<>> passed;
    const char* f = std::getenv("TARVEL_FAULT_ACCEPT");
    if (!f) return;
    const std::string_view spec(f);
    const auto colon = spec.find(':');
    const int n = colon == std::string_view::npos ? 1 : std::atoi(f + colon + 1);
    if (spec.substr(0, colon) == name && ++passed[std::string(name)] == n) ::kill(::getpid(), SIGKILL);
}

bool fails(std::string_view name) {
    const char* f = std::getenv("TARVEL_FAULT_FAIL");
    return f && std::string_view(f) == name;
}

double seconds(std::string_view name, double usual) {
    std::string var = "TARVEL_FAULT_";
    for (char c : name) var += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* v = std::getenv(var.c_str());
    return v ? std::atof(v) : usual;
}

void arm_write_kills(std::string_view variable) {
    static std::unique_ptr<FaultyFiles> faulty;
    static std::unique_ptr<UseFiles> use;
    const char* v = std::getenv(std::string(variable).c_str());
    const long at = v ? std::atol(v) : 0;
    if (at <= 0) return;  // a count armed before goes on
    use.reset();
    faulty.reset();
    faulty = std::make_unique<FaultyFiles>(files(), FaultyFiles::Point, at, FaultyFiles::Then::Stop);
    use = std::make_unique<UseFiles>(*faulty);
}

void arm_disk_full(std::string_view moment) {
    static std::unique_ptr<FaultyFiles> full;
    static std::unique_ptr<UseFiles> use;
    const char* v = std::getenv("TARVEL_FAULT_DISK_FULL");
    if (!v || std::string_view(v) != moment) return;
    full = std::make_unique<FaultyFiles>(files(), FaultyFiles::Write, 1, FaultyFiles::Then::Full);
    use = std::make_unique<UseFiles>(*full);
}
#endif

}  // namespace tarvel::sys
