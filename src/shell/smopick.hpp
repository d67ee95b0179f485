// The insurer list "Реестр CMO": the insurers by name (when the insurer table has its order by name, else by
// code), read only, with an incremental search by the beginning of the name. The forms of the insurer sums
// and the report dialog pick an insurer with it.
#pragma once

#include <optional>
#include <string>

namespace tarvel::ui {
struct PTTABLE;
}

namespace tarvel::shell {

// Runs the list starting on the insurer `start_code` (the first one for 0 or an unknown code). The chosen
// insurer's code, or nothing when the list is left with Esc. The insurer table's order and row are put back.
std::optional<int> pick_insurer(int start_code);

// The insurer's trimmed name (or `when_none` for code 0 or an unknown code) padded to 40 at (row, col) of the
// current window in the colour "GR+/*B"; the insurer table's row is put back.
void say_insurer(int code, int row, int col, const std::string& when_none);

// `EDITSMO`: one key of the incremental search over the names of the list `t` with the search text `search`:
// a key of 32 to 254 (upper-cased, a key of the Latin layout read as the Russian letter on it) is appended,
// at most 31 characters (else two short sounds), and the first insurer whose name begins with the text
// becomes current; none: a 400 Hz tone and text and row stay; Backspace takes the last character back.
// Any other key clears the text and is not taken (false).
bool EDITSMO(int key, ui::PTTABLE& t, std::string& search);

}  // namespace tarvel::shell
