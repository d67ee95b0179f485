// The fault switches of the test build, read from the environment (see faults.hpp).
//
// They are this file alone, so that a program linked without them cannot take them by accident: the
// programs a fund installs are linked with the file of switches that do nothing (app/installed), whose
// definitions come first, and the linker then never takes this file out of the library.
#include "platform/sys/faults.hpp"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace tarvel::sys {

#ifdef TARVEL_FAULTS
void kill_point(std::string_view name) {
    static auto& passed = *new std::map<std::string, int, std::less<>>;  // lives while tables close at the end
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

void arm_write_kills(std::string_view name) {
    // Never destroyed: the files stay faulty while the tables are closed at the program's end.
    static auto& faulty = *new std::unique_ptr<FaultyFiles>;
    static auto& use = *new std::unique_ptr<UseFiles>;
    const char* v = std::getenv(("TARVEL_FAULT_" + std::string(name)).c_str());
    const long at = v ? std::atol(v) : 0;
    if (at <= 0) return;  // a count armed before goes on
    use.reset();
    faulty.reset();
    faulty = std::make_unique<FaultyFiles>(files(), FaultyFiles::Point, at, FaultyFiles::Then::Stop);
    use = std::make_unique<UseFiles>(*faulty);
}

void arm_disk_full(std::string_view moment) {
    static auto& full = *new std::unique_ptr<FaultyFiles>;
    static auto& use = *new std::unique_ptr<UseFiles>;
    const char* v = std::getenv("TARVEL_FAULT_DISK_FULL");
    if (!v || std::string_view(v) != moment) return;
    full = std::make_unique<FaultyFiles>(files(), FaultyFiles::Write, 1, FaultyFiles::Then::Full);
    use = std::make_unique<UseFiles>(*full);
}
#endif

}  // namespace tarvel::sys
