/*
 * Runs a list of input fields: READMODAL enters one field at a time, and settle picks the next
 * from the exit state the last one left. A field is handled by standard_step, which feeds keys
 * through GETAPPLYKEY between the GETPREVALIDATE and GETPOSTVALIDATE checks, or by custom_step
 * when it has its own reader. Everything shares the single Reader from rd(). Its GetSysVars part
 * is replaced for each read and put back afterwards, so a handler may start a nested read. Setting
 * an exit state is what makes a field finish.
 */
#include "ui/reader.hpp"

#include <algorithm>

#include "platform/sys/callstack.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"
#include "ui/registry.hpp"

namespace tarvel::ui {

namespace {

// `s` and `skips` belong to the running read, and READMODAL saves and restores them. The insert,
// confirm, escape and read-exit modes are left alone there and so carry over from one read to the
// next.
struct Reader {
    GetSysVars s;
    bool insert = true;    // the frame's start-up turns insert mode on
    bool read_exit = false;
    bool confirm = true;   // and confirm mode on
    bool escape = true;    // Esc may end a read
    bool scoreboard = false;  // the frame turns the status indicator off
    int depth = 0;         // reads running
    int end_exit = GE_NOEXIT;
    int skips = 0;         // fields skipped one after the other
};

Reader& rd() {
    static Reader r;
    return r;
}

void click() {
    SOUND(50, 2);
    SOUND(400, 1);
    SOUND(200, 1);
}

// Runs a key handler: a callback or a function name, with (calling function, line, read variable).
Value run_handler(const Value& h, Get& g) {
    // The typed text is stored first so that the handler sees the current value, and the buffer is
    // reloaded afterwards because the handler may have changed the variable. A kill requested
    // inside the handler ends the field with GE_ESCAPE.
    auto& s = rd().s;
    if (g.has_focus() && g.changed()) {
        g.assign();
        s.updated = true;
    }
    std::vector<Value> args{Value(s.proc_name), Value(s.proc_line), Value(s.read_var)};
    Value r;
    if (h.is_block())
        r = h.call(args);
    else if (h.is_text())
        r = call_function(h.text(), args).value_or(Value());
    if (g.has_focus()) g.update_buffer();
    g.display();
    if (s.kill) g.exit_state = GE_ESCAPE;
    return r;
}

// The next field after `pos` (0: the start); 0 ends the read.
int settle(GetList& gets, int pos) {
    // Takes the exit state of the field just left as a direction, moves `pos` one step and handles
    // running off either end. When it returns 0, the reason is in `end_exit`.
    auto& r = rd();
    auto& s = r.s;
    const int n = static_cast<int>(gets.size());
    int exit;
    if (pos == 0) {
        exit = GE_DOWN;
        // One less than the remembered field, because the GE_DOWN step below adds 1: current field
        // 3 gives 2 here and 3 in the end.
        if (s.form) pos = std::clamp(formside::current(), 1, n) - 1;
    } else {
        exit = gets[static_cast<std::size_t>(pos - 1)]->exit_state;
    }
    auto end = [&](int why) {
        r.end_exit = why;
        return 0;
    };
    if (exit == GE_ESCAPE || exit == GE_WRITE) return end(exit);
    if (s.form && pos != 0) {
        if (int j = formside::take_jump(); j != 0) {  // an Alt hot key or a button: enter that field from below
            // To reach field 4, `pos` becomes 5 and the upward step brings it to 4. If that field
            // refuses entry, the search continues upwards.
            pos = j + 1;
            exit = GE_UP;
        }
    }
    if (exit == GE_WHEN) {
        // A ring of fields none of which can be entered would turn for ever.
        if (++r.skips > n) return end(GE_ESCAPE);
        // A refused field is passed in the direction already being travelled, which is why
        // `last_exit` is kept.
        exit = s.last_exit;
    } else {
        r.skips = 0;
        if (pos != 0) s.last_pos = pos;
        s.bump_top = s.bump_bottom = false;
    }
    switch (exit) {
        case GE_UP: --pos; break;
        case GE_TOP:
            // The direction turns to down so that, if field 1 refuses entry, the search moves into
            // the list. `bump_top` then lets the read end if nothing below can be entered either;
            // GE_BOTTOM mirrors this.
            pos = 1;
            s.bump_top = true;
            exit = GE_DOWN;
            break;
        case GE_BOTTOM:
            pos = n;
            s.bump_bottom = true;
            exit = GE_UP;
            break;
        default: ++pos; break;  // down and Enter
    }
    if (pos < 1) {
        if (r.read_exit || s.bump_bottom) return end(exit);
        if (s.form) {
            pos = n;
            exit = GE_UP;
        } else {
            // A plain read does not wrap: moving up from the first field returns to the last field
            // that was entered. With none entered yet there is nowhere to return to, so the read
            // ends.
            if (s.last_pos == 0) return end(exit);
            s.bump_top = true;
            pos = s.last_pos;
            exit = GE_DOWN;
        }
    } else if (pos > n) {
        // With 3 fields, Down on the third returns to it in a plain read, while Enter there ends
        // the read. A form wraps to field 1 for both, unless read-exit mode is on.
        if (!r.read_exit && (exit != GE_ENTER || s.form) && !s.bump_top) {
            if (s.form) {
                pos = 1;
                exit = GE_DOWN;
            } else {
                if (s.last_pos == 0) return end(exit);
                s.bump_bottom = true;
                pos = s.last_pos;
                exit = GE_UP;
            }
        } else {
            return end(exit);
        }
    }
    s.last_exit = exit;
    // The field is told the direction it is entered from; GETPREVALIDATE calls the field's `pre`
    // while this still stands and then overwrites it.
    gets[static_cast<std::size_t>(pos - 1)]->exit_state = exit;
    return pos;
}

void standard_step(Get& g) {
    auto& s = rd().s;
    // On refusal the exit state is already GE_WHEN or GE_ESCAPE, which is all settle needs.
    if (!GETPREVALIDATE(g)) return;
    auto& c = term::con();
    g.set_focus();
    for (;;) {
        int shape = c.set_cursor(1);
        while (g.exit_state == GE_NOEXIT) {
            g.display();
            int k = c.inkey(0.0);
            GETAPPLYKEY(g, k);
        }
        c.set_cursor(shape);
        if (GETPOSTVALIDATE(g)) break;
        // A refused value keeps the user in the field; without this reset the key loop would not
        // run again.
        g.exit_state = GE_NOEXIT;
    }
    g.kill_focus();
    if (s.form && formside::live(g))
        formside::refresh(g);
    else
        g.display();
}

void custom_step(Get& g) {
    auto& s = rd().s;
    if (!GETPREVALIDATE(g)) return;
    // A reader of its own shows the cursor where it puts it while it reads keys, as the line editor does,
    // so that the cursor stands in the active field.
    auto& c = term::con();
    const int shape = c.set_cursor(1);
    for (;;) {
        // The field's reader is called repeatedly until it sets an exit state; Esc then leaves
        // without calling `post`.
        g.exit_state = GE_NOEXIT;
        while (g.exit_state == GE_NOEXIT) g.reader(g);
        if (g.exit_state == GE_ESCAPE || !g.post) break;
        // The updated flag is held across the callback, so whatever `post` does to it is not taken
        // for user input.
        bool upd = s.updated;
        bool ok = g.post(g);
        s.updated = upd;
        if (ok) break;
        if (s.kill) {
            g.exit_state = GE_ESCAPE;
            break;
        }
        error_beep();
        // A jump requested by the refused attempt is discarded, or settle would follow it after a
        // later, unrelated exit.
        if (s.form) formside::take_jump();
    }
    c.set_cursor(shape);
    g.set_changed(false);
    if (s.form && formside::live(g))
        formside::refresh(g);
    else
        g.display();
}

}  // namespace

ReadResult READMODAL(GetList& gets, std::optional<std::string_view> tag) {
    auto& c = term::con();
    auto& r = rd();
    ReadResult res;
    if (gets.empty()) {
        c.set_pos(std::max(0, c.maxrow() - 1), 0);
        return res;
    }
    // Called while the outer state is still in place, since the fresh state set up below replaces
    // it.
    if (r.s.format) r.s.format();
    GetSysVars saved = r.s;
    const int saved_skips = r.skips;
    r.s = GetSysVars{};
    r.s.form = tag.has_value();
    r.s.nested = r.depth > 0;
    auto stack = sys::call_stack();
    if (!stack.empty()) {
        r.s.proc_name = text::upper(stack.front().function);
        r.s.proc_line = stack.front().line;
    }
    r.skips = 0;
    r.end_exit = GE_NOEXIT;
    ++r.depth;
    const int shape = c.cursor();
    // Being a destructor, this also runs when a callback throws. On a normal return `res` has been
    // filled by then, so the outer state comes back without losing the outcome.
    struct Restore {
        Reader& r;
        GetSysVars saved;
        int skips;
        ~Restore() {
            --r.depth;
            r.s = saved;
            r.skips = skips;
        }
    } restore{r, saved, saved_skips};

    int pos = settle(gets, 0);
    while (pos != 0) {
        Get& g = *gets[static_cast<std::size_t>(pos - 1)];
        r.s.active = &g;
        r.s.read_var = text::upper(g.name);
        r.s.pos = pos;
        if (g.reader)
            custom_step(g);
        else
            standard_step(g);
        const int left = pos;
        const bool skipped = g.exit_state == GE_WHEN;
        pos = settle(gets, pos);
        // A form remembers the field last left as its next starting point; fields that were merely
        // skipped do not count.
        if (r.s.form && !skipped) formside::set_current(left);
    }
    res.exit = r.end_exit;
    // Once the guard has run, UPDATED() answers for the outer read again, so this read's flag
    // travels in the result.
    res.updated = r.s.updated;
    res.last_key = c.lastkey();
    // A read can also end this way through a kill or because no field could be entered. Setting
    // the last key to Esc lets callers that test the key see the same outcome.
    if (res.exit == GE_ESCAPE) {
        res.last_key = term::K_ESC;
        c.set_lastkey(term::K_ESC);
    }
    c.set_pos(std::max(0, c.maxrow() - 1), 0);
    if (!r.s.nested) c.set_cursor(shape);
    return res;
}

// Returns whether the key was used; with `test` it just answers that, without running handlers or
// changing the field. A handler or a button may replace `key`, and the later stages then work with
// the replacement.
bool PGAPPLYKEY(Get& g, int key, bool test) {
    auto& r = rd();
    auto& s = r.s;
    // 1. Key handlers.
    Value h = SETKEY(key);
    if (h.is_nil() && s.form) h = formside::key_handler(key, g);
    if (!h.is_nil()) {
        if (test) return true;
        Value res = run_handler(h, g);
        if (!s.form) return true;
        // In a form a number returned by the handler is the key to carry on with: returning
        // K_ENTER leaves the field as Enter would. Any other result ends the processing here.
        if (!res.is_number()) {
            formside::refresh(g);
            return true;
        }
        key = static_cast<int>(res.num().to_int());
    }
    // Stays true even if the replacement key matches nothing below, so GETAPPLYKEY does not type
    // the original key.
    bool taken = !h.is_nil();
    // 2. Push buttons that answer this key.
    int button = 0;
    if (s.form) {
        if (int b = formside::button_for(key, g); b != 0) {
            if (test) return true;
            // The typed value is stored before the button's action runs, so the action works with
            // what is on the screen.
            if (g.has_focus() && g.changed()) {
                g.assign();
                s.updated = true;
            }
            button = b;
            taken = true;
            key = formside::press(b);
        }
    }
    // 3. Commands.
    bool command = true;
    // F10 and PK_SAVE work in each kind of read; the other commands need a form, and elsewhere
    // their codes go on to the key stage.
    if (key == term::K_F10 || key == PK_SAVE) {
        if (!test) g.exit_state = GE_WRITE;
    } else if (s.form && key == PK_UNDOALL) {
        if (!test) formside::undo(g);
    } else if (s.form && key == PK_CANCEL) {
        if (!test) {
            formside::undo(g);
            g.exit_state = GE_ESCAPE;
        }
    } else if (s.form && key == PK_REFRESH) {
        if (!test) formside::refresh(g);
    } else if (s.form && key == PK_SETUNDO) {
        if (!test) formside::load_undo();
    } else if (s.form && key >= term::kAltBase && key < term::kAltBase + 256 && formside::alt_field(key) != 0) {
        if (!test) {
            formside::jump(formside::alt_field(key));
            g.exit_state = GE_UP;
        }
    } else {
        command = false;
    }
    taken = taken || command;
    // 4. Keys.
    if (!command) {
        using namespace term;
        // Editing keys count as taken even without focus, but act on the buffer just when the
        // field has it.
        bool edit = g.has_focus();
        bool k = true;
        switch (key) {
            case K_UP:
            case K_SH_TAB:
                if (!test) g.exit_state = GE_UP;
                break;
            case K_DOWN:
            case K_TAB:
                if (!test) g.exit_state = GE_DOWN;
                break;
            case K_ENTER:
                if (!test) g.exit_state = GE_ENTER;
                break;
            case K_ESC:
                // The first Esc takes back the changes and stays in the field; with nothing
                // changed, Esc leaves it if that is allowed.
                if (g.changed()) {
                    if (!test) {
                        g.undo();
                        // A value that VALID refused was stored already: the field's value on entry goes back.
                        if (g.has_focus() && !g.var_get().exact_equals(g.entry_value())) g.var_put(g.entry_value());
                        g.display();
                    }
                } else if (r.escape) {
                    if (!test) g.exit_state = GE_ESCAPE;
                } else {
                    k = false;
                }
                break;
            case K_PGUP:
            case K_CTRL_HOME:
                if (!test) g.exit_state = GE_TOP;
                break;
            case K_PGDN:
            case K_CTRL_END:
                if (!test) g.exit_state = GE_BOTTOM;
                break;
            case K_INS:
                if (!test) {
                    r.insert = !r.insert;
                    click();
                }
                break;
            case K_HOME: if (!test && edit) g.home(); break;
            case K_END: if (!test && edit) g.end(); break;
            case K_RIGHT: if (!test && edit) g.right(); break;
            case K_LEFT: if (!test && edit) g.left(); break;
            case K_CTRL_RIGHT: if (!test && edit) g.word_right(); break;
            case K_CTRL_LEFT: if (!test && edit) g.word_left(); break;
            case K_BS: if (!test && edit) g.back_space(); break;
            case K_DEL: if (!test && edit) g.del(); break;
            case K_CTRL_T: if (!test && edit) g.del_word_right(); break;
            case K_CTRL_Y: if (!test && edit) g.del_end(); break;
            case K_CTRL_BS: if (!test && edit) g.del_word_left(); break;
            default: k = false; break;
        }
        taken = taken || k;
    }
    // 5. A button pressed from another field that set no exit state: the read goes on at the button.
    if (button != 0 && !test && g.exit_state == GE_NOEXIT) {
        formside::jump(button);
        g.exit_state = GE_UP;
    }
    return taken;
}

void GETAPPLYKEY(Get& g, int key) {
    if (PGAPPLYKEY(g, key)) return;
    // Codes 32 to 255 are characters; anything else not taken above is dropped.
    if (key < 32 || key > 255 || !g.has_focus()) return;
    // Either separator moves to the decimal position in a numeric field, whatever keyboard layout
    // is active.
    if (g.type() == 'N' && (key == '.' || key == ',')) {
        g.to_dec_pos();
        return;
    }
    g.type_char(static_cast<unsigned char>(key), rd().insert);
    // Without confirm mode, filling the last position counts as Enter.
    if (g.type_out() && !rd().confirm) g.exit_state = GE_ENTER;
}

bool GETPREVALIDATE(Get& g) {
    auto& s = rd().s;
    if (s.kill) {
        g.exit_state = GE_ESCAPE;
        return false;
    }
    bool when = true;
    if (g.pre) {
        bool upd = s.updated;
        when = g.pre(g);
        s.updated = upd;
        g.display();
    }
    g.exit_state = when ? GE_NOEXIT : GE_WHEN;
    // `pre` may itself have killed the read; that must end it, not merely skip this field.
    if (!when && s.kill) g.exit_state = GE_ESCAPE;
    return when;
}

bool GETPOSTVALIDATE(Get& g) {
    auto& s = rd().s;
    if (g.exit_state == GE_ESCAPE) return true;
    // An invalid date is refused before anything is stored, with the cursor sent to the start of
    // the field.
    if (g.bad_date()) {
        g.home();
        g.display();
        return false;
    }
    // The value is stored before `post` is called so that the check can read the variable. A
    // refused value therefore remains stored until it is corrected or Esc restores the one from
    // entry.
    if (g.changed()) {
        g.assign();
        s.updated = true;
        g.update_buffer();
    }
    if (!g.post) return true;
    bool upd = s.updated;
    bool ok = g.post(g);
    s.updated = upd;
    g.display();
    if (!ok) {
        error_beep();
        if (s.form) formside::take_jump();
    }
    return ok;
}

void GETDOSETKEY(const Value& handler, Get& g) { run_handler(handler, g); }

Get* GETACTIVE() { return rd().s.active; }
Get* GETACTIVE(Get* g) {
    Get* old = rd().s.active;
    rd().s.active = g;
    return old;
}

bool UPDATED() { return rd().s.updated; }

namespace {
// Returns the old value; without an argument the flag is just queried.
bool swap_flag(bool& flag, std::optional<bool> on) {
    bool old = flag;
    if (on) flag = *on;
    return old;
}
}  // namespace

bool READEXIT(std::optional<bool> on) { return swap_flag(rd().read_exit, on); }
bool READINSERT(std::optional<bool> on) { return swap_flag(rd().insert, on); }
// This flag and the updated flag live in the running read's state, so setting them in a nested
// read leaves the outer one untouched.
bool READKILL(std::optional<bool> on) { return swap_flag(rd().s.kill, on); }
bool READUPDATED(std::optional<bool> on) { return swap_flag(rd().s.updated, on); }
bool READCONFIRM(std::optional<bool> on) { return swap_flag(rd().confirm, on); }

FormatFn READFORMAT(std::optional<FormatFn> fn) {
    FormatFn old = rd().s.format;
    // An absent argument queries, while an empty function passed in removes the format.
    if (fn) rd().s.format = *fn;
    return old;
}
void __SETFORMAT(FormatFn fn) { rd().s.format = std::move(fn); }
void __KILLREAD() { rd().s.kill = true; }
bool PGSETUPDATED(bool on) { return swap_flag(rd().s.updated, on); }

// Copies the per-read state alone; the insert, confirm and read-exit modes are not part of it.
GetSysVars SAVEGETSYSVARS() { return rd().s; }
void RESTOREGETSYSVARS(const GetSysVars& saved) { rd().s = saved; }

bool RANGECHECK(Get& g, const Value& x, Num low, Num high) {
    // An unedited field passes without a check, so a value that was out of range beforehand does
    // not trap the user. Both limits are included.
    if (!g.changed()) return true;
    Num v = x.num();
    if (v >= low && v <= high) return true;
    if (rd().scoreboard) {
        auto bare = [](Num n) {
            std::string s = n.to_text(0);
            // Strips the leading blanks; the min covers an all-blank text, where the search
            // returns npos.
            return s.substr(std::min(s.size(), s.find_first_not_of(' ')));
        };
        PMSG(std::string("Ошибка|Диапазон: "_cp) + bare(low) + " - " + bare(high));
    }
    return false;
}

}  // namespace tarvel::ui
