// The error handler of the run-time and the fatal log.
//
// `LUMBOERROR` is installed on the error channel (tarvel::sys) for the whole run. It settles a division by
// zero, a table held exclusively elsewhere and a refused append lock silently; every other error gets the
// error box with "~Завершить", "~Повтоpить" when the operation can be retried and "~Создать" for a missing or
// damaged file. Quitting restores the terminal and writes the fatal log "hb_err.txt" in the current folder
// (and the same lines to standard error); the program then ends with exit status 1.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/callstack.hpp"
#include "platform/sys/error.hpp"

namespace tarvel::ui {

// "|" and the text of an operating-system error code (its single quotes included), or "|" alone.
std::string DOSERRORST(int code);

// The fatal log file name in the current folder.
inline constexpr const char* kFatalLog = "hb_err.txt";

// Deletes the fatal log and starts it anew with the date and the time "hh:mm:ss" (no line end).
void PINITERR();
// Writes `text` (code page 866) to standard error (as UTF-8) and appends it to the fatal log.
void POUTERR(std::string_view text);

// Writes the whole fatal log of an error: the box text's items after the first (at most 19 items), the
// rule, and the call levels (innermost first, at most 19, then "И т.д. ..." when deeper levels were left out).
void write_fatal_log(std::string_view box_text, const std::vector<sys::CallLevel>& stack);

// The box text of an error: its kind, the description with the file or operation, the subsystem and its
// code, and the operating-system code with its text.
std::string error_box_text(const sys::RtError& e);

// What "~Создать" calls in the data dictionary. The error box belongs to the framework and the dictionary to
// the shell, so the shell (or the program's start) installs these.
struct CreateHooks {
    // True while the dictionary creates or converts tables: then the box offers no "~Создать".
    std::function<bool()> in_process;
    // Creates the table or builds the listed indexes of one dictionary entry: `entry` is the entry's whole
    // name (upper case; an entry matches only when its whole name is equal, without regard to case), `target`
    // is folder + file base name of the table. With `keep_open` the table open in the current work
    // area gets the index and stays selected. Returns false when nothing was made.
    std::function<bool(std::string_view entry, std::string_view target, const std::vector<int>& indexes,
                       bool keep_open)>
        make;
};
void set_create_hooks(CreateHooks hooks);

// What "~Создать" will do for a file: the dictionary entry, the target (folder + base name) and, for an
// index file, its number. A year table or index ("ved2024.dbf", "par20241.ntx") belongs to the entry of its
// kind ("VED", "PAR", "EXT").
struct CreatePlan {
    std::string entry;
    std::string target;
    std::vector<int> indexes;  // empty: the table and all its indexes
    bool is_index = false;
};
CreatePlan plan_create(std::string_view file);

// The error handler: Default for the silent cases (division by zero gives 0; an exclusive open held
// elsewhere and a refused append lock set the network-error flag), Retry after "~Повтоpить" or a successful
// "~Создать", and after "~Завершить" the fatal log is written and the answer is Quit.
sys::Action LUMBOERROR(const sys::RtError& e);

// Installs LUMBOERROR on the error channel.
void install_error_handler();

// True once a fatal log was written by this run.
bool fatal_log_written();
// While a real terminal shows the program's screen, what the fatal log sends to standard error is held back;
// this writes it out (after the terminal was restored).
void flush_fatal_output();

// Runs the program's body with the error handler hooked into the frame; an error that ends the program
// (sys::Quit, any other exception) is settled here: the fatal log is written unless the handler already
// wrote it and 1 returned. Either way the console is uninstalled (the terminal restored) before anything
// reaches standard error.
int run_guarded(const std::function<int()>& body);

}  // namespace tarvel::ui
