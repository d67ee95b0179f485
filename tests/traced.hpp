// Programs the tests run under strace, which slows, fails or kills their file calls. The sanitizers' leak
// check cannot work under a tracer (it ends the program with "LeakSanitizer does not work under ptrace"), so
// every traced program is started through under_strace, which gives it the sanitizer options of a traced run.
//   test::TarvelEnv e = ...; e.prefix = test::under_strace({"-o", "/dev/null", "-e", "inject=..."});
//   std::system((test::under_strace_command({"-qq", ...}) + " 'program' ...").c_str());
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarvel::test {

// strace's path ("strace", looked for on the PATH, when neither usual place has it).
inline std::string strace_path() {
    for (const char* p : {"/usr/bin/strace", "/bin/strace"})
        if (::access(p, X_OK) == 0) return p;
    return "strace";
}

// Whether strace may trace a program here (a container may forbid it).
inline bool strace_works() {
    static const bool works =
        std::system((strace_path() + " -f -qq -o /dev/null /bin/true >/dev/null 2>&1").c_str()) == 0;
    return works;
}

// The sanitizer options of a traced program: the leak check off, a finding ending it with a status of its
// own (99), never taken for a refusal's 1.
inline const std::vector<std::string>& traced_sanitizer_options() {
    static const std::vector<std::string> v = {"ASAN_OPTIONS=exitcode=99:detect_leaks=0", "UBSAN_OPTIONS=exitcode=99"};
    return v;
}

// The words that start a program under strace (its own words follow): strace following its children, with
// the sanitizer options of a traced program in its environment, and then `options`.
inline std::vector<std::string> under_strace(const std::vector<std::string>& options) {
    std::vector<std::string> words = {strace_path(), "-f"};
    for (const std::string& o : traced_sanitizer_options()) {
        words.push_back("-E");
        words.push_back(o);
    }
    words.insert(words.end(), options.begin(), options.end());
    return words;
}

// The same words as the beginning of a shell command, each quoted.
inline std::string under_strace_command(const std::vector<std::string>& options) {
    std::string cmd;
    for (const std::string& w : under_strace(options)) {
        std::string q = "'";
        for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += (cmd.empty() ? "" : " ") + q + "'";
    }
    return cmd;
}

}  // namespace tarvel::test
