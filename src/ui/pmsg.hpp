// Message boxes and push buttons.
//
// A message text holds a title and lines separated by "|" or ";" (runs of separators count as one, leading
// ones are skipped). Inside a line "~" switches between the normal colour and the highlight colour. Button
// lists are split the same way; "~" marks a button's hot letter, which answers in the Latin and the Russian
// keyboard layout, and Alt with the letter's key moves to the button.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::ui {

// The items of a message text or a button list: split at runs of "|" and ";", at most `max` items.
std::vector<std::string> split_items(std::string_view text,
                                     std::size_t max = std::numeric_limits<std::size_t>::max());
// A label without its "~" characters.
std::string strip_tilde(std::string_view label);

// The hot key of a label: its hot letter upper-cased, the same key in the other layout and the key's scan
// code; all three 0 when the label has no "~" or the letter is not one of the 47 character keys.
struct HotKey {
    char letter = 0;
    char other = 0;
    unsigned char scan = 0;
};
HotKey hot_key(std::string_view label);
// True when a key typed (a character in either layout) or, with `alt`, Alt with the key, answers `hk`.
bool hot_typed(const HotKey& hk, int key);
bool hot_alt(const HotKey& hk, int key);

// Push button `PMBUTTON`: window position and label ("~" before the hot letter).
struct PMBUTTON {
    int row = 0;
    int col = 0;
    std::string text;
};

// A button row as `PNEWMENUBU` builds it.
struct ButtonRow {
    std::string letters;  // hot letters, one per button (0 for none)
    std::string other;    // the same keys in the other layout
    std::string scans;    // the keys' scan codes
    int current = 1;
    int esc = 1;
    std::vector<PMBUTTON> buttons;
};

// A route for the message boxes: while one is set and answers, PMSG shows no box and returns the answer (the
// automatic mode, which has no operator, writes the text to the console instead). It is given the text, the
// button list as passed (empty: the single " ~Ok "), and the start and Esc buttons as PMSG settled them.
using MessageRoute =
    std::function<std::optional<int>(std::string_view text, std::string_view buttons, int start, int esc)>;
// Installs the route (an empty one removes it); returns the previous one.
MessageRoute set_message_route(MessageRoute route);

// A line of a message box as it is shown when it may take at most `width` columns ("~" marks take none): a
// line that fits is the line itself, unchanged; a longer one is cut into lines of at most `width` columns, at
// a blank where there is one (the blanks at a cut go), else after the last "/" when that leaves the line at
// least half full (a path), else at `width`. The highlight a line is in carries over to the next one. A width
// below 1 counts as 1.
std::vector<std::string> wrap_box_line(std::string_view line, int width);

// Shows the message box centred on the screen, runs its buttons and returns the number of the pressed one.
// Without buttons the box has the single button " ~Ok ". `start` and `esc` beyond the buttons fall back to 1
// and the last button. A line wider than the window board (less the frame) is wrapped (wrap_box_line) to
// the board's width less the frame and a blank on either side; a box taller than the board shows as many
// lines as fit, keeping its buttons.
int PMSG(std::string_view text, std::string_view buttons = {}, int start = 1, std::optional<int> esc = std::nullopt,
         int palette = 3);
// The same box without buttons, left open as the current window (the caller closes it with XPWCLOSE).
void PSOOB(std::string_view text, int palette = 3);

ButtonRow PNEWMENUBU(const std::vector<PMBUTTON>& buttons, int start = 1, std::optional<int> esc = std::nullopt);
int PRUNMENUBU(ButtonRow& row);
int PMENUBUT(const std::vector<PMBUTTON>& buttons, int start = 1, std::optional<int> esc = std::nullopt);

}  // namespace tarvel::ui
