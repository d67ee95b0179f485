// Another process that holds a lock on a shared table (a second workstation) until the test lets it go.
//   OtherProcess p([&](dbf::Workspace& ws) { ...open, lock...; return true; });   // waits until it holds
//   ... the test meets the lock ...
//   p.release([&](dbf::Workspace& ws) { ...change before it goes... });         // optional
//   p.kill();                                                                    // or killed where it stands
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/dbf/workspace.hpp"

namespace tarvel::test {

class OtherProcess {
public:
    using Step = std::function<bool(dbf::Workspace&)>;
    // Runs `hold` in a child; `then` runs there once the test calls release().
    explicit OtherProcess(Step hold, Step then = {}) {
        if (::pipe(up_) != 0 || ::pipe(down_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            dbf::Workspace ws;
            char c = hold(ws) ? '1' : '0';
            (void)!::write(up_[1], &c, 1);
            (void)!::read(down_[0], &c, 1);
            bool ok = !then || then(ws);
            ::_exit(ok ? 0 : 1);
        }
        char c = 0;
        ready_ = ::read(up_[0], &c, 1) == 1 && c == '1';
    }
    ~OtherProcess() { release(); }
    bool ready() const { return ready_; }
    // Lets the child run its second step and end; true when it ended well.
    bool release() {
        if (pid_ <= 0) return false;
        char c = 'g';
        (void)!::write(down_[1], &c, 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        for (int fd : {up_[0], up_[1], down_[0], down_[1]}) ::close(fd);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Kills the child where it stands (SIGKILL); true when it died of it.
    bool kill() {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        for (int fd : {up_[0], up_[1], down_[0], down_[1]}) ::close(fd);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    int up_[2] = {-1, -1}, down_[2] = {-1, -1};
    pid_t pid_ = 0;
    bool ready_ = false;
};

}  // namespace tarvel::test
