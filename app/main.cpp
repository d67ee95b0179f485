// The tarvel executable: the frame (XPMAIN) over the real terminal calls the application's main function.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/term/terminal.hpp"
#include "platform/value/value.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/text/cp866.hpp"
#include "shell/auto.hpp"
#include "shell/operators.hpp"
#include "shell/startup.hpp"
#include "ui/errsys.hpp"
#include "wiring.hpp"
#include "ui/frame.hpp"
#include "ui/help.hpp"
#include "ui/registry.hpp"
#include "ui/switches.hpp"

using namespace tarvel;

namespace {

// The main function while the application's own is not registered: the desktop and the status line that
// the frame drew stay until F10 or Esc.
Value desktop_main(std::span<Value>) {
    for (;;) {
        int k = ui::INKEYTRAP(0);
        if (k == term::K_F10 || k == term::K_ESC) return Value();
    }
}

// Whether the first word after the framework switches asks for the automatic reception ("A" or "a").
bool automatic_mode(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    auto words = ui::parse_command_line(line, ui::kDefaultSwitchBlock).words;
    return !words.empty() && (words[0] == "A" || words[0] == "a");
}

// `tarvel --help-password`: the installation's help-editing password, read from the first line of standard
// input, is kept as its salted hash in the program folder; an empty line removes it (no password asked).
int set_help_password() {
    std::string line;
    for (int ch = std::getchar(); ch != EOF && ch != '\n'; ch = std::getchar())
        if (ch != '\r') line += static_cast<char>(ch);
    const std::string file = ui::exe_folder() + std::string(ui::kHelpPasswordFile);
    if (line.empty()) return sys::remove_file(file) ? 0 : 1;
    std::string upper = text::upper(text::to_cp866(line));
    const std::string hash = shell::hash_password(upper);
    std::fill(line.begin(), line.end(), '\0');
    std::fill(upper.begin(), upper.end(), '\0');
    if (hash.empty() || !sys::write_atomic(file, hash + "\n")) {
        std::fprintf(stderr, "tarvel: the help-editing password was not stored\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tarvel %s\n", TARVEL_VERSION);
        return 0;
    }

    if (argc > 1 && std::strcmp(argv[1], "--help-password") == 0) return set_help_password();

    ui::register_function("Main_", desktop_main);
    app::wire();

    std::vector<std::string> args(argv + 1, argv + argc);
    std::string why;
    auto backend = term::open_terminal(&why);
    if (backend) {
        term::install(std::move(backend));
    } else if (automatic_mode(args)) {
        // A scheduler or a script starts the automatic reception without a terminal: its console lines go to
        // its daily log and, once it is over, to its standard output; a wait for a key ends the run instead
        // of hanging it.
        term::install_headless(25, 80);
    } else {
        std::fprintf(stderr, "tarvel: %s\n", why.empty() ? "no terminal" : why.c_str());
        return 1;
    }

    // Every error that ends the program ends in the error box or the fatal log "hb_err.txt".
    int rc = ui::run_guarded([&] { return ui::XPMAIN("Main_", ui::help_action(), ui::help_password_hash(), args); });

    // An automatic run leaves its console lines to its caller on standard output: on the terminal once the
    // program's screen is gone, or in the file or pipe a scheduler or a script gave it. A reader that went
    // away before the end changes nothing of the run or of its exit status.
    const std::string verdict = automatic_mode(args) ? shell::automatic_console_lines() : "";
    if (term::installed()) term::uninstall();
    if (!verdict.empty()) {
        std::signal(SIGPIPE, SIG_IGN);
        std::fputs(verdict.c_str(), stdout);
    }
    const std::string& left = ui::farewell_text();
    if (!left.empty()) std::fputs(left.c_str(), rc == 0 ? stdout : stderr);
    return rc;
}
