#include "platform/sys/faults.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace tarvel::sys {

bool FaultyFiles::hit(Op op) {
    if (!(ops_ & op) || ++count_ != at_) return true;
    if (then_ == Then::Stop) ::kill(::getpid(), SIGKILL);
    if (op == Point) return true;
    errno = EIO;
    return false;
}

#ifdef TARVEL_FAULTS
void arm_write_kills() {
    static std::unique_ptr<FaultyFiles> faulty;
    static std::unique_ptr<UseFiles> use;
    use.reset();
    faulty.reset();
    const char* v = std::getenv("TARVEL_FAULT_KILL_WRITE");
    const long at = v ? std::atol(v) : 0;
    if (at <= 0) return;
    faulty = std::make_unique<FaultyFiles>(files(), FaultyFiles::Point, at, FaultyFiles::Then::Stop);
    use = std::make_unique<UseFiles>(*faulty);
}
#endif

}  // namespace tarvel::sys
