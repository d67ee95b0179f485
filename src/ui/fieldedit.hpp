// The field editor: one edit object (`Get`) edits one variable through its get/set callback in a row of the
// current window, under a picture.
//
// A picture is an optional function part ("@" and letters, then a blank) and a template. Functions: "!"
// upper-cases typed letters, "K" clears the field when the first key typed is a character. Template
// characters: "9" a digit (in a number also "-"), "#" a digit, blank or sign, "X" any character, "A" a
// letter, "N" a letter or digit, "!" any character upper-cased, "L" and "Y" a logical; any other character
// stands as it is and the cursor passes over it. Without a template a text takes its own length, a number
// its width and decimals (10 digits when it has none), a date "99.99.9999", a logical "L".
//
// A number is edited as text in its template: the first character typed at the first position clears the
// field, "." or "," right-aligns the whole part before the decimal point and moves behind it (a lone minus
// becomes "-0", so that -0.5 keeps its sign), and on leaving the field the text is read back as a number.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/value.hpp"

namespace tarvel::ui {

// Exit states of an edit object.
enum GetExit : int {
    GE_NOEXIT = 0,
    GE_UP = 1,
    GE_DOWN = 2,
    GE_TOP = 3,
    GE_BOTTOM = 4,
    GE_ENTER = 5,
    GE_WRITE = 6,
    GE_ESCAPE = 7,
    GE_WHEN = 8,
};

class Get;
// Get/set callback of the edited variable: called with a value it assigns it, without one it returns it.
using GetBlock = std::function<Value(const std::optional<Value>&)>;
using GetCheck = std::function<bool(Get&)>;
using GetStep = std::function<void(Get&)>;

// A get/set callback over a variable of Vars::global() named `name`.
GetBlock var_block(std::string name);

class Get {
public:
    Get(int row, int col, GetBlock block, std::string name = {}, std::string picture = {});

    // ---- what the caller sets
    int row = 0, col = 0;        // position in the current window
    std::string name;            // the variable's name (for key handlers)
    GetBlock block;
    std::string picture;
    GetCheck pre;                // WHEN: nothing = always
    GetCheck post;               // VALID: nothing = always
    GetStep reader;              // a reader of its own instead of the standard editor
    GetStep shower;              // draws the field of such a reader
    Value cargo;
    std::string colour_show;     // colour strings; empty: the window palette's entries 17 and 24
    std::string colour_edit;
    int exit_state = GE_NOEXIT;

    // ---- the variable
    Value var_get() const { return block ? block(std::nullopt) : Value(); }
    void var_put(const Value& v) {
        if (block) block(v);
    }
    char type() const;  // 'C', 'N', 'D' or 'L' from the variable's value

    // ---- editing state
    bool has_focus() const { return focus_; }
    bool changed() const { return changed_; }
    void set_changed(bool c) { changed_ = c; }
    const std::string& buffer() const { return buf_; }
    int pos() const { return pos_; }
    // Length of the field on the screen.
    int width() const { return static_cast<int>(tmpl_.size()); }
    // The buffer's value (what assign() would store).
    Value buffer_value() const;
    // True when the buffer of a date field is neither a date nor empty.
    bool bad_date() const;
    // True when typing went past the end of the field.
    bool type_out() const { return type_out_; }

    // Takes the focus: the buffer from the variable, the cursor on the first editable position.
    void set_focus();
    void kill_focus();
    // The buffer from the variable again, keeping the focus and the cursor (changed cleared).
    void reset();
    // The buffer from the variable, keeping the focus, the cursor and the changed flag.
    void update_buffer();
    // The buffer back to what it was when the field took the focus.
    void undo();
    // The variable's value when the field took the focus.
    const Value& entry_value() const { return entry_; }
    // Stores the buffer into the variable.
    void assign();
    // A value put into the field from outside it (the calculator's export) as if the operator had typed it:
    // written into the buffer under the field's template, stored and checked by VALID; the field is then
    // changed, as by typing. Refused (false) with the field, its buffer and its variable as they were: a field
    // without the focus or with a reader of its own, a value of another type than the field's, one the
    // template cannot show (wider than the field, a character it does not take), one VALID refuses.
    bool put_value(const Value& v);
    // Draws the field: focused in the edit colour with the cursor placed, else the value in the show colour.
    void display();
    // The text the field shows when it has no focus.
    std::string shown() const;

    // ---- editing operations
    void home();
    void end();
    void left();
    void right();
    void word_left();
    void word_right();
    void to_dec_pos();
    void back_space();
    void del();
    void del_word_right();
    void del_end();
    void del_word_left();
    // A typed character, inserted or overwriting; false when the template refuses it.
    bool type_char(unsigned char ch, bool insert);

private:
    void load();  // template and buffer from the variable
    std::string format(const Value& v) const;
    bool editable(int i) const;
    bool accepts(int i, unsigned char ch) const;
    int first_editable() const;
    int last_editable() const;
    int next_editable(int i) const;
    int prev_editable(int i) const;
    int segment_end(int i) const;  // last editable position of the run that holds i
    void delete_at(int i);
    void edited() {
        changed_ = true;
        clear_ = false;
    }

    std::string func_;  // function letters of the picture
    std::string tmpl_;
    char type_ = 'C';
    int dec_pos_ = -1;  // position of the decimal point of a number, -1 without
    std::string buf_, original_;
    Value entry_;
    int pos_ = 0;
    bool focus_ = false, changed_ = false, clear_ = false, type_out_ = false;
};

}  // namespace tarvel::ui
