// The desk calculator: Alt+F2 or F11 open it anywhere, Alt+F3 or F12 open it in capture mode, which starts
// from the value of the field being edited and exports the result back into it (F10). It has a memory, a
// decimals mode (roubles, kopecks, scientific), a tape of the last ten lines and a movable window, and keeps
// them between runs in the state file "lumbo.set" of the program folder (600 bytes, see calc.cpp).
//
// Numbers are the program's exact decimals (12 places): a quotient is rounded at the 12th place, and what is
// shown is cut, never rounded, to the decimals of the mode.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/number.hpp"
#include "platform/value/value.hpp"

namespace tarvel::ui {

inline constexpr std::string_view kCalcFile = "lumbo.set";
inline constexpr int kCalcFileSize = 600;

// The calculator's state, kept in the state file.
struct CalcState {
    std::string entry;    // the number typed or shown
    std::string display;  // the entry as last shown
    Num value;            // the entry's value
    std::optional<Num> acc;
    Num memory;
    std::array<std::pair<std::optional<std::string>, Num>, 10> tape{};  // the newest last
    int tape_count = 0;
    int op = 0;           // 0, '+', '-', '*', '/'
    int decimals = 2;     // 0 roubles, 2 kopecks, 15 scientific
    bool result = false;  // a result is shown: the next digit starts a new number
    bool tape_shown = false;
    bool full = false;    // the display is full
    std::optional<int> row, col;  // where the window stood
    bool open = false;
};

// The state in use.
CalcState& calc_state();
// The state file's bytes of a state, and a state from them (nothing when they are not exactly valid).
std::string calc_file_bytes(const CalcState& s);
std::optional<CalcState> calc_from_bytes(std::string_view bytes);

// Reads the state file (when valid) and installs the hot keys.
void INITCALC();
// Writes the state file (a 2000 Hz tone when it cannot be written) and removes the hot keys. A run that
// never opened the calculator leaves the file as it is.
void UNLOADCALC();
// Runs the calculator; any `capture` opens it in capture mode. 402 (PK_REFRESH) after an export, else nil.
Value CALC(std::optional<std::string> capture = std::nullopt);
// The capture keys: Alt+F3 and F12.
bool ISKEYCALCA(int key);
// The capture handler (a key handler that opens the calculator in capture mode unless it is open).
Value GETCALCAMB();
// Installs (true) or removes (false) the capture keys' handlers; only while the hot keys are installed.
void SETCALCAMB(bool on);

// Sets the frame's hooks that load and save the calculator.
void install_calculator();

// The steps of the keys, for the tests: one key as the calculator takes it (true when it ends the
// calculator; `exported` is set by F10 with a field being edited).
bool calc_key(int key, bool& exported);

}  // namespace tarvel::ui
