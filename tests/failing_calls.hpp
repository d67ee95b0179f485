// A piece of work in a child process whose system calls fail on purpose: strace attaches to the child where
// the work marks its beginning and makes one kind of call fail (strace's fault injection), counted from the
// first call of that kind after the mark.
//
//   FailingCall f{"unlink", "EIO", "2"};          // the 2nd unlink fails; "2+" from the 2nd on, "2..4" three
//   int status = run_failing(f, [](const Begin& begin) { ...; begin(); ...the save...; return 0; });
//   std::map<std::string, long> n = count_calls(kFileCalls, trace_file, work);   // a faultless run
//
// The work runs in a fork of the test process (so what was set up before stays), and must not fork itself.
// Between the mark and the attach the child only reads a pipe, so the counts are those of the work after it.
#pragma once

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "traced.hpp"
#include "waits.hpp"

namespace tarvel::failing {

// The kinds of file call a save makes, as x86-64 names them. Under the sanitizers the plain writes are left
// alone: their runtime tells whether memory can be read by a write of it to a pipe of its own, and takes any
// error of that write but EFAULT for a fault of its own, which ends the process.
inline const std::vector<std::string> kFileCalls = {"pwrite64",
#ifndef TARVEL_SANITIZED
                                                    "write",
#endif
                                                    "openat", "unlink", "unlinkat", "rename", "renameat2",
                                                    "ftruncate", "fsync", "fdatasync"};

// The work in the child: it calls begin() where the counted calls begin (it waits there for strace), and
// returns the child's exit code (a work that never calls it is traced from its end, which counts nothing).
using Begin = std::function<void()>;
using Work = std::function<int(const Begin& begin)>;

struct FailingCall {
    std::string call;   // "" for none: the work is only traced
    std::string error;  // EIO, ENOSPC ...
    std::string when;   // strace's count: "n", "n+", "n..m"
};

namespace detail {

inline bool traced(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("TracerPid:", 0) == 0) return std::atol(line.c_str() + 10) != 0;
    return false;
}

// Runs work in a child with strace attached by `strace_args` (after "-p <pid>") once the work calls its
// begin(); the child's wait status, -1 when it could not be run.
inline int run_traced(const std::vector<std::string>& strace_args, const Work& work) {
    int go[2], up[2];
    if (::pipe(go) != 0) return -1;
    if (::pipe(up) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(go[1]);
        ::close(up[0]);
        (void)::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        bool begun = false;
        const Begin begin = [&] {
            if (begun) return;
            begun = true;
            char c = 'r';
            (void)!::write(up[1], &c, 1);
            if (::read(go[0], &c, 1) != 1 || c != 'g') ::_exit(97);
        };
        const int code = work(begin);
        begin();
        ::_exit(code);
    }
    ::close(go[0]);
    ::close(up[1]);
    char r = 0;
    const bool ready = ::read(up[0], &r, 1) == 1;
    ::close(up[0]);
    if (!ready) {
        ::close(go[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return -1;
    }
    // The child is the test's own process and ends by _exit: no sanitizer's leak check runs under the tracer.
    std::vector<std::string> args = {test::strace_path(), "-qq", "-p", std::to_string(child)};
    args.insert(args.end(), strace_args.begin(), strace_args.end());
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // The work begins once strace holds the child (within the tests' budget for a loaded machine; at once
    // when strace has ended without it).
    const bool held = tracer > 0 &&
                      test::wait_until([&] { return traced(child) || !test::running(tracer); }, test::kWaitBudget,
                                       std::chrono::milliseconds(2)) &&
                      traced(child);
    const char c = held ? 'g' : 'x';
    (void)!::write(go[1], &c, 1);
    ::close(go[1]);
    int status = 0;
    const bool waited = ::waitpid(child, &status, 0) == child;
    int ts = 0;
    if (tracer > 0) ::waitpid(tracer, &ts, 0);
    return held && waited ? status : -1;
}

}  // namespace detail

// Runs `work` in a child whose calls `f.call` fail as `f` says; the child's wait status (-1: not run).
inline int run_failing(const FailingCall& f, const Work& work) {
    std::vector<std::string> args = {"-o", "/dev/null", "-e", "signal=none"};
    if (!f.call.empty()) {
        args.insert(args.end(), {"-e", "trace=" + f.call, "-e", "inject=" + f.call + ":error=" + f.error + ":when=" + f.when});
    } else {
        args.insert(args.end(), {"-e", "trace=none"});
    }
    return detail::run_traced(args, work);
}

// The calls of each of `calls` that `work` makes in a faultless run (in `trace`, a scratch file).
inline std::map<std::string, long> count_calls(const std::vector<std::string>& calls, const std::string& trace,
                                               const Work& work) {
    std::string set;
    for (const auto& c : calls) set += (set.empty() ? "" : ",") + c;
    std::map<std::string, long> n;
    if (detail::run_traced({"-o", trace, "-e", "signal=none", "-e", "trace=" + set}, work) < 0) return n;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.find("resumed>") != std::string::npos) continue;
        const auto paren = line.find('(');
        if (paren == std::string::npos) continue;
        const std::string name = line.substr(0, paren);
        for (const auto& c : calls)
            if (name == c) ++n[c];
    }
    return n;
}

}  // namespace tarvel::failing
