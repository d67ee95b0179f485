// The memo viewer and editor, and the choice list: the two list-and-text objects of the console that the
// help (and any screen) uses.
//
// The memo shows a text of lines ended by CR LF in a rectangle of the current window, from a start line, with
// word wrap off (a line longer than the rectangle scrolls sideways). A key callback sees every key first and
// says what to do with it. The text comes back byte for byte as it went in when nothing was typed.
//
// The choice list shows items one per row in a rectangle of the current window (entry 2 of the window's
// palette, the current item in entry 17), moves with the cursor keys and hands every other key to its
// callback, which may change the items and the current item (the list follows at once).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvel::ui {

// What a memo's key callback answers for the key just read (LASTKEY).
inline constexpr int ME_DEFAULT = 0;  // the memo acts on the key
inline constexpr int ME_IGNORE = 32;  // the key is dropped
inline constexpr int ME_DATA = 33;    // the key is typed as a character
inline constexpr int ME_SAVE = 23;    // the memo ends and keeps the edited text (Ctrl+W)
inline constexpr int ME_ABORT = 27;   // the memo ends and gives back the text it started with
// Any other answer is a key that the memo acts on instead of the key read.

// Modes with which the callback is called.
inline constexpr int ME_UNKEY = 1;  // a key was read; the callback decides
inline constexpr int ME_INIT = 3;   // once before the first key (the answer is ignored)

struct MemoResult {
    std::string text;
    bool saved = false;    // ended with ME_SAVE (Ctrl+W), the text as edited
    int last_key = 0;
    int top_line = 1;      // the first line shown when it ended (from 1)
};

// `MEMOEDIT`: the memo over rows top..bottom and columns left..right of the current window; `edit` lets
// the text be changed (insert mode as READINSERT says); lines hold at most `line_len` characters.
MemoResult MEMOEDIT(const std::string& text, int top, int left, int bottom, int right, bool edit,
                    const std::function<int(int mode)>& keys, int line_len, int start_line = 1);

// The lines of a text split at CR LF (the last line may be empty), and joined again.
std::vector<std::string> memo_lines(const std::string& text);
std::string memo_join(const std::vector<std::string>& lines);

// What a choice list's callback answers.
inline constexpr int AC_ABORT = 0;     // the list ends without a choice (0)
inline constexpr int AC_SELECT = 1;    // the list ends with the current item
inline constexpr int AC_CONT = 2;      // the list goes on
// Modes with which the callback is called.
inline constexpr int AC_IDLE = 0;
inline constexpr int AC_HITTOP = 1;
inline constexpr int AC_HITBOTTOM = 2;
inline constexpr int AC_EXCEPT = 3;    // a key the list does not move with (LASTKEY)
inline constexpr int AC_NOITEM = 4;

// `ACHOICE`: the list of `items` (read again after every callback) over the rectangle; starts at item
// `current` (from 1), `row` rows below the top. The callback gets (mode, current item, row) and may change
// `current` and `row`. Returns the chosen item, or 0.
int ACHOICE(int top, int left, int bottom, int right, const std::vector<std::string>& items,
            const std::function<int(int mode, int& current, int& row)>& keys, int current = 1, int row = 0);

}  // namespace tarvel::ui
