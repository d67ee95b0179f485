// Forms: labelled input fields drawn in the current window and edited modally by the reader loop in form
// mode (reader.hpp).
//
// The caller describes each field (`PGFIELD`): where its label and input stand, the variable it edits, its
// picture, WHEN, VALID, its reader and the reader's cargo. `XPNEWGET` builds a form (`PGFORM`) from them:
// the fields as built (`PGFORMFIELD`), one edit object per field, hot letters and the Alt hot keys;
// `XPRUNGET` draws the form and reads it until it is saved or cancelled. Besides the standard line editor
// six library readers exist (readers.hpp): push button, drop-down list, text box, a user display/edit pair,
// check box and radio group.
//
// Inputs without a column given stand in one common column: one after the end of the longest label among
// the fields that have a variable and no input column.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/value/value.hpp"
#include "ui/fieldedit.hpp"
#include "ui/reader.hpp"

namespace tarvel::ui {

// Library readers.
enum ReaderKind : int {
    RD_BUTTON = 1,
    RD_LIST = 2,
    RD_TEXTBOX = 3,
    RD_USER = 4,
    RD_CHECK = 5,
    RD_RADIO = 6,
};

// A reader of the caller's own: called with (row, column, the variable's value, picture, cargo, edit, the
// edit object); when editing, its result becomes the variable's value.
using ReaderFn = std::function<Value(int row, int col, const Value& value, const std::string& picture,
                                     const Value& cargo, bool edit, Get& get)>;
// WHEN and VALID: nothing (always), a logical, a function name (called with the field number) or a callback.
using FieldCheck = std::variant<std::monostate, bool, std::string, GetCheck>;
// The reader: nothing (the standard line editor), a library reader (ReaderKind), a function name (called
// with the first six reader arguments) or a callback.
using FieldReader = std::variant<std::monostate, int, std::string, ReaderFn>;

// Field descriptor `PGFIELD`, as the caller gives it.
struct PGFIELD {
    int label_row = 0;
    int label_col = 0;
    std::optional<std::string> label;  // "~" before the hot letter; none for a field without label
    std::optional<int> input_row;      // the label row when none
    bool row_is_offset = false;        // input_row is an offset from the label row
    std::optional<int> input_col;      // see the common input column
    bool col_is_offset = false;        // input_col is an offset from the end of the label
    // The variable: its name as text, or a get/set callback (a block: called with a value it assigns,
    // without one it returns the value); nil for a label only.
    Value var;
    std::string picture;
    FieldCheck when;
    FieldReader reader;
    FieldCheck valid;
    bool live = false;  // a change of this field redraws the whole form at once
    // Reader cargo: 1 push button: the action (a callback or function name whose numeric result is applied
    // as a key or command), or {action, nKey} where nKey presses the button from any field (27: the Esc
    // button); 2 drop-down list: {nWidth, aValues, aPrompts[, aEnabled]} or a callback returning it;
    // 3 text box: nWidth or {nWidth, nHeight, nMaxLen}; 4 user pair: {xDisplay, xEdit} (display called with
    // (row, col, value, field number), edit with (value, field number) returning the new value);
    // 5 check box: none; 6 radio group: {{nRow, nCol, cText, xEnabled}, ...}.
    Value cargo;
};

// A field as `XPNEWGET` built it.
struct PGFORMFIELD {
    int label_row = 0, label_col = 0;  // a check box's label stands 4 columns right of the box
    std::string label;                 // without "~"
    int input_row = 0, input_col = 0;
    int button_key = 0;                // the key that presses a push button from any field (0: none)
    bool button = false;
    GetBlock var;                      // a label-only field gives "", a push button nil
    char hot = 0;                      // the hot letter (0: none)
    int hot_pos = 0;                   // its position in the label, from 1 (0: none)
    Value undo;
    ReaderFn reader;                   // empty for the standard line editor
    int kind = 0;                      // the library reader (ReaderKind), 0 for others
    GetCheck when, valid;
    bool live = false;
    Value cargo;                       // the reader's cargo; a push button's action
    std::string picture;
};

// The form's key callback: for a key without a key handler, the handler to run (nil: none).
using FormKeys = std::function<Value(int key, Get& get)>;

// Form `PGFORM`.
struct PGFORM {
    GetList gets;                 // one edit object per field; its cargo is its field number
    int current = 1;              // the current field
    std::string alt_keys;         // per field the scan code of its hot letter's key, or 0
    FormKeys keys;
    int esc_button = 0;           // the Esc button's field (0: none)
    int count = 0;
    std::vector<PGFORMFIELD> fields;
    int jump = 0;                 // a field that the read enters next (an Alt hot key, a button)
};

// How a form ended: saved, cancelled (last key 27), or by the last key.
struct FormResult {
    bool saved = false;
    bool cancelled = false;
    int last_key = 0;
    bool updated = false;
};

// `XPNEWGET`: builds a form from the descriptors.
PGFORM XPNEWGET(const std::vector<PGFIELD>& fields, int start = 1, FormKeys keys = {});
// `XPRUNGET`: runs a form in the current window (see get.cpp): the outer form's state is saved and put back,
// so that a form may be run from a button of another.
FormResult XPRUNGET(PGFORM& form, bool no_read = false, bool no_labels = false);
// `XLOAD2UNDO`: the current value of every field of the running form becomes its undo value.
void XLOAD2UNDO();
// `XUNDO`: puts the undo values back into every field but the buttons and clears the changed flag.
void XUNDO(Get* active = nullptr);
// `XREFRESH`: redisplays every field of the running form, coloured by its WHEN.
void XREFRESH(Get* active = nullptr);
// `XEDIT`: the bridge between an edit object and a library or user reader (shows the field, or with `edit`
// runs the reader and stores its result); returns "".
std::string XEDIT(Get& get, bool edit);
// `XPRESSBUTT`: the press of the current field's push button, then its action; the action's numeric result
// or 0.
int XPRESSBUTT();
// `PSETREADER`: the bridge does not store the reader's result once.
void PSETREADER(bool on);
// `PGCARGO`: the active field's cargo; with an argument it replaces it.
Value PGCARGO();
Value PGCARGO(const Value& cargo);

// The running form (nullptr when none).
PGFORM* running_form();
// The field of the running form that an edit object edits (nullptr when none).
PGFORMFIELD* form_field(const Get& get);
// Sets the form's changed flag (the reader state's `UPDATED`).
void form_changed();

}  // namespace tarvel::ui
