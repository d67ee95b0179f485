// The reader loop: runs a list of edit objects field by field, and the key map that every reader shares.
//
// A read activates a field, lets its reader edit it (the standard line editor, or a reader of its own),
// evaluates WHEN before and VALID after, and settles which field comes next. A read with a tag runs in form
// mode (the forms of get.hpp): the fields form a ring, Alt hot keys jump to fields, push buttons answer
// their keys, the form's key callback sees every key, and the command codes below act like keys.
//
// Keys of the key map (`PGAPPLYKEY`), after the key handlers (SETKEY, and in form mode the form's key
// callback) and, in form mode, the push buttons' keys and the commands:
//   Up, Shift+Tab  previous field        Down, Tab  next field          Enter  next field (ends a plain
//   PgUp, Ctrl+Home  first field         PgDn, Ctrl+End  last field     read on its last field)
//   Esc  puts a changed field back as it was on entry; on an unchanged field ends the read
//   F10, Ctrl+Down (401)  end the read keeping the values
//   Ins  insert mode on/off              Home, End, Left, Right  cursor
//   Ctrl+Left, Ctrl+Right  word left, word right
//   Backspace, Del  delete left, at the cursor;  Ctrl+T, Ctrl+Y, Ctrl+Backspace  delete word right, to the
//   end, word left
// Every other key from 32 to 255 is typed into a standard field.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"
#include "ui/fieldedit.hpp"

namespace tarvel::ui {

// Command codes that travel like keys.
inline constexpr int PK_CANCEL = 400;   // undo all fields, then end the read as cancelled
inline constexpr int PK_SAVE = 401;     // end the read keeping the values (also Ctrl+Down)
inline constexpr int PK_REFRESH = 402;  // redisplay the whole form
inline constexpr int PK_SETUNDO = 403;  // take the current values as the undo values
inline constexpr int PK_UNDOALL = 500;  // undo all fields and stay

using GetList = std::vector<std::shared_ptr<Get>>;

// How a read ended.
struct ReadResult {
    int exit = GE_NOEXIT;   // GE_WRITE saved, GE_ESCAPE cancelled, else left past an edge (plain read)
    int last_key = 0;       // 27 for every cancel
    bool updated = false;   // a field's value was changed and stored during the read
    bool saved() const { return exit == GE_WRITE; }
    bool cancelled() const { return exit == GE_ESCAPE; }
};

// `READMODAL`: runs the read; any tag switches on form mode. An empty list ends at once.
ReadResult READMODAL(GetList& gets, std::optional<std::string_view> tag = std::nullopt);

// `PGAPPLYKEY`: applies one key to the active field and the read; true when the key was taken. With `test`
// nothing runs and nothing changes: the result tells whether the key would be taken.
bool PGAPPLYKEY(Get& get, int key, bool test = false);
// `GETAPPLYKEY`: the standard editor's key step: the key map first, then typed characters.
void GETAPPLYKEY(Get& get, int key);
// `GETPREVALIDATE` and `GETPOSTVALIDATE`: the WHEN and VALID steps of the standard editor.
bool GETPREVALIDATE(Get& get);
bool GETPOSTVALIDATE(Get& get);
// `GETDOSETKEY`: runs a key handler from inside a read.
void GETDOSETKEY(const Value& handler, Get& get);

// Accessors of the reader state.
Get* GETACTIVE();
Get* GETACTIVE(Get* get);
bool UPDATED();
bool READEXIT(std::optional<bool> on = std::nullopt);     // Up on the first, Down on the last field end a plain read
bool READINSERT(std::optional<bool> on = std::nullopt);   // insert mode (on at start)
bool READKILL(std::optional<bool> on = std::nullopt);
bool READUPDATED(std::optional<bool> on = std::nullopt);
// Confirm mode: with it off, typing past the end of a field leaves the field (on at start).
bool READCONFIRM(std::optional<bool> on = std::nullopt);
using FormatFn = std::function<void()>;
FormatFn READFORMAT(std::optional<FormatFn> fn = std::nullopt);
void __SETFORMAT(FormatFn fn = {});
void __KILLREAD();
bool PGSETUPDATED(bool on);

// The reader state, saved around every read so that reads nest.
struct GetSysVars {
    FormatFn format;
    bool kill = false, bump_top = false, bump_bottom = false;
    int last_exit = GE_NOEXIT, last_pos = 0;
    std::string proc_name;
    int proc_line = 0;
    Get* active = nullptr;
    std::string read_var;
    bool updated = false;
    int pos = 0;
    bool nested = false;
    bool form = false;
    Value handler_result;
};
GetSysVars SAVEGETSYSVARS();
void RESTOREGETSYSVARS(const GetSysVars& saved);

// `RANGECHECK`: true when the field is unchanged or its value lies in [low, high].
bool RANGECHECK(Get& get, const Value& x, Num low, Num high);

// The form mode's side of the key map, provided by the forms (get.cpp).
namespace formside {
// The form's key callback for (key, field): a handler to run, or nil.
Value key_handler(int key, Get& get);
// The number of the push button whose key this is (0: none).
int button_for(int key, const Get& get);
// Makes the button current and presses it; its numeric result (0 for none).
int press(int button);
// The field whose Alt hot key this is (0: none).
int alt_field(int key);
// The form's current field, and a jump that the read takes next (the field is entered from below).
void jump(int field);
int take_jump();
void set_current(int field);
int current();
bool live(const Get& get);
void undo(Get& get);
void refresh(Get& get);
void load_undo();
}  // namespace formside

}  // namespace tarvel::ui
