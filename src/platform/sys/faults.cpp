/*
 * Decides for each wrapped file operation whether it goes on to the base, fails with errno set, or
 * kills the process first.
 */
#include "platform/sys/faults.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tarvel::sys {

bool FaultyFiles::hit(Op op) {
    if (!(ops_ & op)) return true;
    ++count_;
    if (then_ == Then::Full) {
        // With at_ 3, counted operations 1 and 2 pass and each later one fails, except points.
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

}  // namespace tarvel::sys
