// The application's main function and its start-up: the program-wide variables, the folders, the settings
// table "SETUP.DBF" in its three copies, the data version, the title line, the working month, the rebuild of
// every table on "R" and the opening of every table of the data dictionary.
//
// Folders are program paths (code page 866) with "/" as separator and a trailing "/".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/value/value.hpp"

namespace tarvel::shell {

// The data version of this build.
inline constexpr std::string_view kDataVersion = "25.02";

// A folder as written in a settings field turned into an absolute folder with a trailing "/": trimmed;
// empty gives the program folder `PCEXEPATH`; one leading "\" and one trailing separator are dropped; a text
// that is not absolute (absolute: it begins with "/" or carries a drive letter) is taken relative to the
// program folder; the folder is created when missing (failures are not reported).
std::string FFULLPATH(std::string_view path);

// Raises the data version of the data copy (and, when the data lie elsewhere, of the program copy) to
// kDataVersion; leaves the program copy open under the alias SETUP and returns `x`.
Value CHECKVER(bool elsewhere, Value x);

// The application's main function: called by the frame with the first four command-line words (nil when
// absent). Returns when the run is over; the frame then ends the program.
void MAIN_(Value creindex, Value cname_nat, Value cautopriem, Value nnppopr);

// Registers MAIN_ under the name "Main_" with the frame's named functions.
void register_main();

// Whether a command-line word is one of the letters of `set` ("Aa", "Rr"); an absent or empty word is in none.
bool word_in(const Value& w, std::string_view set);

// Where the run goes after the tables are open. The login, the year loop and the automatic reception belong
// to their own modules, which install them; while one is missing the run stops at that point: an interactive
// run shows the title line and waits for F10 or Esc.
struct RunHooks {
    // The login (CHOPER): the last operator of the workstation, whether the data lie elsewhere; true when an
    // operator was admitted.
    std::function<bool(int last_operator, bool elsewhere)> login;
    // The code of the operator on whom the operator table stands at the end of an interactive run.
    std::function<int()> current_operator;
    // The year loop of an interactive run.
    std::function<void()> year_loop;
    // The automatic reception (everything after the common start-up).
    std::function<void()> automatic;
};
void set_run_hooks(RunHooks hooks);

// Called once every table is open, in both kinds of run, before anything reads them: puts right what a
// process that ended midway left half done (an acceptance cut off by a kill or a crash).
void set_recovery(std::function<void()> recovery);

}  // namespace tarvel::shell
