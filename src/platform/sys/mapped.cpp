/*
 * Turns a SIGBUS raised during a copy from a mapping into a plain false. copy_mapped leaves a jump
 * point in a thread-local pointer while it copies; the handler jumps back to it, or hands on a
 * signal that came from elsewhere.
 */
#include "platform/sys/mapped.hpp"

#include <csetjmp>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace tarvel::sys {

namespace {

// Per thread, as the kernel delivers this SIGBUS to the thread that faulted; null outside a copy.
thread_local sigjmp_buf* t_copying = nullptr;
struct sigaction g_before {};

void on_bus(int sig, siginfo_t* info, void* context) {
    if (sigjmp_buf* at = t_copying) {
        t_copying = nullptr;
        siglongjmp(*at, 1);
    }
    // Not ours: as the program had it.
    if (g_before.sa_flags & SA_SIGINFO) {
        if (g_before.sa_sigaction) return g_before.sa_sigaction(sig, info, context);
    } else if (g_before.sa_handler != SIG_DFL && g_before.sa_handler != SIG_IGN) {
        return g_before.sa_handler(sig);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = on_bus;
        // The handler leaves by siglongjmp, not by returning, so SIGBUS stays unblocked meanwhile.
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &g_before);
    });
}

}  // namespace

bool copy_mapped(void* to, const void* from, std::size_t n) {
    install();
    sigjmp_buf at;
    if (sigsetjmp(at, 1) != 0) return false;
    t_copying = &at;
    std::memcpy(to, from, n);
    // The compiler must not move the copy past the end of the guard.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_copying = nullptr;
    return true;
}

}  // namespace tarvel::sys
