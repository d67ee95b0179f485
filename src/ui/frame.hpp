// The application frame: start-up, program-wide variables, the status line, the key read with its handlers
// and hooks, and the small services of the framework.
//
// `XPMAIN` is the entry of the program. It creates the program-wide variables (public variables of
// Vars::global()), reads the switch block (the six characters behind the marker in the program file, or in
// the file "lumbo.sw" in the program folder once switches were stored with "X") and the switches between
// braces on the command line, prepares the desktop and the status line, and calls the application's main
// function by name with at most ten words of the command line. The program ends by `PQUIT` or `PABORT`,
// which unwind to `XPMAIN` (the exception `ProgramEnd`); `XPMAIN` then returns the exit code.
//
// The console (platform/term) must be installed before `XPMAIN` runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::ui {

// Thrown by `PABORT` to end the program; `XPMAIN` catches it.
struct ProgramEnd {
    int code = 0;
};

// Services of other parts of the framework that the frame starts and stops. Each defaults to nothing.
struct FrameHooks {
    std::function<void()> reader_settings;         // reader settings of the start-up (insert mode, confirm ...)
    std::function<void()> install_error_handler;   // the run-time error handler
    std::function<void(bool)> set_help_edit;       // help editing on or off
    std::function<void(const Value&)> help_push;   // help-context marks of menus
    std::function<void()> help_pop;
    std::function<void()> reset_browser;           // the table browser's state
    std::function<void()> load_calc;               // calculator state and its hot keys
    std::function<void()> unload_calc;
    // The check of a help-editing password typed after the "*" switch (upper-cased) against the stored
    // form that `XPMAIN` was given; without it no password is admitted.
    std::function<bool(std::string_view stored, std::string_view typed)> check_help_password;
    // A fatal error reached the frame (no handler ended the program): write the log; the frame then ends.
    std::function<void(const std::string& description)> fatal;
};
FrameHooks& hooks();

// A help topic for the time of a scope: pushed on the help-context marks, taken off when the scope ends.
class HelpTopic {
public:
    explicit HelpTopic(const char* topic) : pushed_(hooks().help_push && hooks().help_pop) {
        if (pushed_) hooks().help_push(Value(topic));
    }
    ~HelpTopic() {
        if (pushed_) hooks().help_pop();
    }
    HelpTopic(const HelpTopic&) = delete;
    HelpTopic& operator=(const HelpTopic&) = delete;

private:
    bool pushed_;
};

// The marker in front of the switch block, and the file beside the program that keeps stored switches.
std::string switch_marker();
inline constexpr std::string_view kSwitchFile = "lumbo.sw";
inline constexpr std::string_view kPaletteFile = "lumbo.pal";

// The program folder: TARVEL_HOME when set, else the folder of the executable; with a trailing "/".
std::string exe_folder();

// `XPMAIN`(cMainFunction, bHelp[, cHelpPassword]) with the command-line arguments (UTF-8, without the
// program name). `help_password` is the stored (salted hash) form of the help-editing password: when it is
// not empty, the "*" switch asks for the password and checks it by the hook `check_help_password`; when it
// is empty, "*" turns help editing on directly. Returns the exit code of the program.
int XPMAIN(std::string_view main_function, const Value& help, std::string_view help_password,
           const std::vector<std::string>& args);

// Steps of the start-up that the tests use on their own: the program-wide variables (`PCEXEPATH` given),
// and the desktop with the status line over the installed console for a switch block.
void create_program_variables(std::string_view exe_path);
void prepare_desktop(std::string_view block);
// The switch block of this run.
const std::string& switch_block();
// Text of the screen to leave on the terminal after the program ends ("" for none): the switch help
// screen, which on this system would otherwise vanish with the terminal's screen.
const std::string& farewell_text();
// Adds a line (code page 866) to that text: for a run that ends before it could tell anyone else why.
void add_farewell(std::string_view line);

// Puts back the screen saved at start-up, shows the cursor and ends the program (`PABORT`) with the exit
// status set by set_exit_status (0 unless set).
[[noreturn]] void PQUIT();
// The exit status of a program that ends by PQUIT: the automatic mode tells its caller with it whether the
// file passed.
void set_exit_status(int code);
int exit_status();
// Closes every window unless the switch block keeps them, saves the calculator state and ends the program.
[[noreturn]] void PABORT(int code = 0);
// The F1 handler: runs `PBHELP` unless help is running already (then the error beep).
void HELP();
// The error beep: 200 Hz for one clock tick, twice.
void error_beep();

// The status line (row `PNROWS` - 1). Returns the row before the call as a screen string. Without
// arguments it changes nothing; with `align` empty it draws the F-key bar with the items of `text`, with a
// number it writes `text` as free text (< 0 left, 0 centred, > 0 right in a width of 80).
std::string PSTAT();
std::string PSTAT(std::string_view text, std::optional<int> align = std::nullopt);
void PRESTSTAT(std::string_view saved);
// Writes text at a position of the full screen, outside every window, then returns to the current window.
void PSCREENSAY(int row, int col, std::string_view text, std::string_view colour);

// Key handlers run inside `INKEYTRAP` (and the reader's key map): a callback called with (the calling
// function's name, its line, the read variable). Returns the previous handler (nil for none); a nil
// handler removes the key's handler.
Value SETKEY(int key, const Value& handler);
Value SETKEY(int key);

// What runs around a wait for the operator (a message box, or a key read that waits for ever or a second
// and more): `before` as the program begins to wait, `after` once the operator answered (an exception
// leaving the wait runs neither `after` nor anything of it). Waits nest: only the outermost runs them, and a
// wait within `after` runs nothing. A report sets them to give back, while the operator thinks, what it holds
// of the year that other workstations wait for. Returns the previous hooks.
struct OperatorWaitHooks {
    std::function<void()> before, after;
};
OperatorWaitHooks set_operator_wait_hooks(OperatorWaitHooks hooks);
// A wait for the operator for the time of the scope.
class OperatorWait {
public:
    OperatorWait();
    ~OperatorWait() noexcept(false);
    OperatorWait(const OperatorWait&) = delete;
    OperatorWait& operator=(const OperatorWait&) = delete;

private:
    bool outer_ = false;
    int exceptions_ = 0;
};

// The key read of menus, buttons, readers and tables: `wait` absent does not wait, 0 waits for ever, else
// that many seconds. Runs the handler of a key and reads again; returns the first key without a handler,
// or 0 when the wait ran out.
int INKEYTRAP(std::optional<double> wait = std::nullopt);
// The procedures (called by name) that run after key reads; an empty name removes. Both return the name
// now installed. A terminal does not report held shift keys, so `TRAPSHIFT`'s procedure is kept and shown
// but does not run.
std::string TRAPINPUT(std::string_view procedure, bool pass_caller = false);
std::string TRAPSHIFT(std::string_view procedure, int mask = 0);
// Puts keys into the keyboard buffer: two bytes per key (low, high byte of its code). Returns false.
bool KEYSEND(std::string_view keys);
// A tone of `hz` for `ticks` clock ticks (18.2 per second).
void SOUND(int hz, double ticks);
// Appends text to a file, creating it; on failure prints the message and the error code on the console.
void TODEBUG(std::string_view file, std::string_view text);
// The switch help screen for a six-character switch block.
void CREDITS(std::string_view block);
// The first `keep` characters of a screen string and every character at an odd position after them.
std::string NSCRSYMBONLY(std::string_view screen, int keep = 16);

// Shims kept for older display hardware.
inline bool ISVGA() { return true; }
inline bool ISEGA() { return false; }
inline bool ISPGA() { return false; }
inline bool ISCGA() { return false; }
inline bool ISMONO() { return false; }
inline bool ISHERCULES() { return false; }
inline bool ISMCGA() { return false; }
inline void CGA80() {}
inline int KBDTYPE() { return 2; }
inline void KBDSPEED(int, int) {}
inline bool SPOOLACTIV() { return false; }
inline bool SPOOLADD(const Value&) { return false; }
inline int GETPBIOS() { return 0; }
inline void SETPBIOS(int, int) {}
inline std::string GETFONT(const Value&) { return {}; }
inline bool FONTRESET() { return true; }
inline bool FONTLOAD(const Value&, const Value&) { return false; }
inline int PEEKBYTE(int, int) { return 32; }
inline bool POKEBYTE(int, int, int) { return false; }
inline int NUMDISKF() { return 0; }

// Program-wide variables read as the frame uses them (the built-in value when the variable is missing).
std::string frame_text(std::string_view name);
int screen_rows();  // PNROWS
int screen_cols();  // PNCOLS

}  // namespace tarvel::ui
