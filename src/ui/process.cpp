/*
 * Starts a program directly from its words, converted from code page 866, and blocks until it
 * ends, folding exit code, signal and failed start into one int.
 */
#include "ui/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"

extern char** environ;

namespace tarvel::ui {

int PRUN(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<std::string> host;
    host.reserve(argv.size());
    host.push_back(argv[0].find_first_of("/\\") != std::string::npos ? sys::host_path(argv[0])
                                                                       : text::to_utf8(argv[0]));
    for (std::size_t i = 1; i < argv.size(); ++i) host.push_back(text::to_utf8(argv[i]));
    // The pointers are taken after `host` is complete, because adding to it could move the
    // strings.
    std::vector<char*> args;
    for (auto& a : host) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;

    int status = 0;
    // A signal to this process can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Signal 9, for example, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace tarvel::ui
