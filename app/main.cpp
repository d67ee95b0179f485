// The tarvel executable: the frame (XPMAIN) over the real terminal calls the application's main function.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/term/terminal.hpp"
#include "platform/value/value.hpp"
#include "shell/auto.hpp"
#include "shell/dictionary.hpp"
#include "shell/operators.hpp"
#include "shell/startup.hpp"
#include "intake/loaddata.hpp"
#include "ui/errsys.hpp"
#include "ui/frame.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tarvel %s\n", TARVEL_VERSION);
        return 0;
    }

    ui::register_function("Main_", desktop_main);
    // The application's main function and the dictionary's creation for the error box.
    shell::register_main();
    // The reception of a statement file for the automatic mode.
    intake::register_reception();
    shell::install_create_hooks();
    // The interactive run begins with the operator's login.
    shell::install_login();

    std::vector<std::string> args(argv + 1, argv + argc);
    std::string why;
    auto backend = term::open_terminal(&why);
    const bool on_terminal = backend != nullptr;
    if (backend) {
        term::install(std::move(backend));
    } else if (automatic_mode(args)) {
        // A scheduler starts the automatic reception without a terminal: its console lines go to its
        // daily log alone, and a wait for a key ends the run instead of hanging it.
        term::install_headless(25, 80);
    } else {
        std::fprintf(stderr, "tarvel: %s\n", why.empty() ? "no terminal" : why.c_str());
        return 1;
    }

    // Every error that ends the program ends in the error box or the fatal log "hb_err.txt".
    int rc = ui::run_guarded([&] { return ui::XPMAIN("Main_", Value(), "", args); });

    // An automatic run started from a terminal leaves its console lines on it.
    const std::string verdict = on_terminal && automatic_mode(args) ? shell::automatic_console_lines() : "";
    if (term::installed()) term::uninstall();
    if (!verdict.empty()) std::fputs(verdict.c_str(), stdout);
    const std::string& left = ui::farewell_text();
    if (!left.empty()) std::fputs(left.c_str(), rc == 0 ? stdout : stderr);
    return rc;
}
