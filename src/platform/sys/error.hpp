// The error channel of the run-time.
//
// Every run-time error of the table engine, of file operations and of expressions is described by an
// `RtError` and handed to the one installed handler, which answers Retry (run the operation again),
// Default (the operation fails with its default result) or Quit (the program ends through the fatal log).
// Without an installed handler, errors take their default when one is allowed and quit otherwise.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace tarvel::sys {

// General error codes.
enum Gen : int {
    EG_ARG = 1,
    EG_BOUND = 2,
    EG_NUMOVERFLOW = 4,
    EG_ZERODIV = 5,
    EG_NUMERR = 6,
    EG_SYNTAX = 7,
    EG_NOFUNC = 12,
    EG_NOVAR = 14,
    EG_NOALIAS = 15,
    EG_CREATE = 20,
    EG_OPEN = 21,
    EG_CLOSE = 22,
    EG_READ = 23,
    EG_WRITE = 24,
    EG_PRINT = 25,
    EG_UNSUPPORTED = 30,
    EG_LIMIT = 31,
    EG_CORRUPTION = 32,
    EG_DATATYPE = 33,
    EG_DATAWIDTH = 34,
    EG_NOTABLE = 35,
    EG_NOORDER = 36,
    EG_SHARED = 37,
    EG_UNLOCKED = 38,
    EG_READONLY = 39,
    EG_APPENDLOCK = 40,
    EG_LOCK = 41,
};

// Operating-system codes as the handler knows them.
enum OsCode : int {
    OS_NOT_FOUND = 2,
    OS_PATH_NOT_FOUND = 3,
    OS_TOO_MANY_FILES = 4,
    OS_ACCESS_DENIED = 5,
    OS_INVALID_HANDLE = 6,
    OS_NO_MEMORY = 8,
    OS_INVALID_DRIVE = 15,
    OS_WRITE_PROTECT = 19,
    OS_NOT_READY = 21,
    OS_WRITE_FAULT = 29,
    OS_READ_FAULT = 30,
    OS_SHARING = 32,
    OS_LOCK_VIOLATION = 33,
    OS_DISK_FULL = 112,
};

// The operating-system code of an errno value.
int os_code(int err);

struct RtError {
    int gen = 0;               // general code (Gen)
    int os = 0;                // operating-system code (OsCode), 0 for none
    int severity = 2;          // 1 warning, 2 error
    int subcode = 0;           // subsystem's own code
    std::string subsystem;     // "DBFNTX", "TERM", "BASE" ...
    std::string description;  // code page 866 text
    std::string filename;      // the file concerned, as named by the caller
    std::string operation;     // the operation or expression concerned
    bool can_retry = false;
    bool can_default = false;
};

enum class Action { Retry, Default, Quit };
using Handler = std::function<Action(const RtError&)>;

// Installs the handler; returns the previous one.
Handler set_handler(Handler h);
const Handler& handler();

// Raises an error through the handler. Quit throws `Quit`; Default is answered only when the error allows it
// (otherwise it counts as Quit).
Action raise(const RtError& e);

// The network-error flag that failed shared opens and append locks set and callers test.
bool neterr();
void set_neterr(bool v);

// Thrown when an error ends the program; the frame catches it, writes the fatal log and exits non-zero.
struct Quit : std::runtime_error {
    RtError error;
    explicit Quit(RtError e) : std::runtime_error(e.description), error(std::move(e)) {}
};

// Runs `op` until it succeeds, the handler answers Default, or Quit is thrown. `op` returns true on success
// and fills `err` otherwise. Returns whether it finally succeeded.
template <class Op>
bool with_retry(Op&& op) {
    for (;;) {
        RtError err;
        if (op(err)) return true;
        if (raise(err) != Action::Retry) return false;
    }
}

}  // namespace tarvel::sys
