/*
 * Turns errno values into the handler's codes and passes raised errors through the one installed
 * handler. raise() cuts the handler's answer down to what the error allows, so its caller gets
 * back only Retry or Default; Quit leaves as an exception.
 */
#include "platform/sys/error.hpp"

#include <cerrno>

namespace tarvel::sys {

namespace {
Handler& installed() {
    static Handler& h = *new Handler;  // never destroyed: a table closed as the program ends may report
    return h;
}
bool g_neterr = false;
}  // namespace

int os_code(int err) {
    switch (err) {
        case 0: return 0;
        case ENOENT: return OS_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return OS_PATH_NOT_FOUND;
        case EBADF: return OS_INVALID_HANDLE;
        case ENODEV: return OS_INVALID_DRIVE;
        case ENXIO:
        case ENOMEDIUM: return OS_NOT_READY;
        case ENOLCK:
        case EDEADLK: return OS_LOCK_VIOLATION;
        case EMFILE:
        case ENFILE: return OS_TOO_MANY_FILES;
        case EACCES:
        case EPERM: return OS_ACCESS_DENIED;
        case ENOMEM: return OS_NO_MEMORY;
        case EROFS: return OS_WRITE_PROTECT;
        case ENOSPC:
        case EDQUOT: return OS_DISK_FULL;
        case EAGAIN:
        case EBUSY: return OS_SHARING;
        case EIO: return OS_READ_FAULT;
        // An errno not listed also counts as access denied: EINVAL gives 5.
        default: return OS_ACCESS_DENIED;
    }
}

Handler set_handler(Handler h) {
    Handler old = std::move(installed());
    installed() = std::move(h);
    return old;
}

const Handler& handler() { return installed(); }

Action raise(const RtError& e) {
    Action a = installed() ? installed()(e) : (e.can_default ? Action::Default : Action::Quit);
    // A Retry the error does not allow becomes Default, or Quit when that is not allowed either;
    // with both flags false, Retry ends in the throw below.
    if (a == Action::Retry && !e.can_retry) a = e.can_default ? Action::Default : Action::Quit;
    if (a == Action::Default && !e.can_default) a = Action::Quit;
    if (a == Action::Quit) throw Quit(e);
    return a;
}

bool neterr() { return g_neterr; }
void set_neterr(bool v) { g_neterr = v; }

}  // namespace tarvel::sys
