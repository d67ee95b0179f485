// The multi-line text box: a text of fixed length wrapped the Russian way into a box of rows, shown or
// edited in place.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::ui {

// What the text box needs of the form whose field it edits (the reader of a form field).
struct EditorForm {
    // The plain key read of the form.
    std::function<int()> read_key;
    // The form's key map; true when it took the key (the box then ends).
    std::function<bool(int key)> apply_key;
    // The current value of the field's variable (code page 866), read before and after the key map.
    std::function<std::string()> variable;
    // Sets the form's changed flag (called when the box ends with a changed text).
    std::function<void()> set_changed;
};

// The default height of a text box: INT(max_len / (width - 1)) + 1.
int editor_height(int width, int max_len);

// `PEDITOR`: the text box at (top, left) of the current window, `width` columns by `height` rows (default
// from the maximum length). The text is padded to `max_len` (default: its length), wrapped to width - 1 and
// drawn; with `edit` the operator edits it (see the key table in editor.cpp) until F10, Enter or Esc (in a
// form: until the form's key map takes a key). Returns the text, which is also left in `text`.
std::string PEDITOR(int top, int left, int width, std::optional<int> height, std::string& text,
                    std::optional<int> max_len = std::nullopt, bool edit = true, const EditorForm* form = nullptr);

// `PWEDITOR`: the text box in a framed window with shadow of `width` columns and `height` rows (default
// INT(max_len / (width - 1)) + 3) at (top, left), or placed by placement mode `mode`.
std::string PWEDITOR(int top, int left, int width, std::optional<int> height, std::string_view text,
                     std::optional<int> max_len = std::nullopt, std::optional<int> mode = std::nullopt);

}  // namespace tarvel::ui
