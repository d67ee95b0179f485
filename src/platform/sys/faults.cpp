#include "platform/sys/faults.hpp"

#ifdef TARVEL_FAULTS
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace tarvel::sys {

namespace {
long kill_at = 0;  // the write to die before, counted from the arming; 0: not armed
long writes = 0;
}  // namespace

void arm_write_kills() {
    const char* v = std::getenv("TARVEL_FAULT_KILL_WRITE");
    kill_at = v ? std::atol(v) : 0;
    writes = 0;
}

void before_write() {
    if (kill_at > 0 && ++writes == kill_at) ::kill(::getpid(), SIGKILL);
}

}  // namespace tarvel::sys
#endif
