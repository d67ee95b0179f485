/*
 * Shows and edits the fields of a form, with one reader for each kind of field, handed out by
 * number through library_reader. A reader gets the field's value and returns the value to keep.
 * With edit off it only shows the field; with edit on it handles its own keys first and passes the
 * others to PGAPPLYKEY. The list, user, check and radio readers compare with the value on entry to
 * set the changed flag, send each change through store_live, and call form_changed on leaving if
 * the value differs. No reader keeps state between calls.
 */
#include "ui/readers.hpp"

#include <algorithm>

#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "ui/editor.hpp"
#include "ui/frame.hpp"
#include "ui/menu.hpp"
#include "ui/pmsg.hpp"
#include "ui/registry.hpp"
#include "ui/win.hpp"

namespace tarvel::ui {

namespace {

using namespace term;

Attr entry_attr(int entry) { return colour_attr(PWGETONECOLOR(entry)); }

// Each marker is one byte and one cell, so a button's width is the label's length plus 2 in both
// looks.
const std::string kMarker(1, '\x10');  // ►
const std::string kMarkerEnd(1, '\x11');  // ◄

void click() {
    SOUND(50, 2);
    SOUND(400, 1);
    SOUND(200, 1);
}

int read_key() { return INKEYTRAP(0.0); }

// Stores a value at once and redraws the form (a live field).
void store_live(const PGFORMFIELD& f, const Value& v) {
    // A field that is not live skips both the store and the redraw, so its edit stays inside the
    // reader until it returns.
    if (!f.live) return;
    f.var(v);
    if (Get* g = GETACTIVE()) XREFRESH(g);
}

// ---- 1 push button ---------------------------------------------------------------------------------------

void draw_button(const PGFORMFIELD& f, bool edit, bool esc) {
    auto& c = con();
    const int r = f.label_row, col = f.label_col;
    // A label of 4 characters at column 10 gives w = 6: the face fills columns 10 to 15, the side
    // shadow is at 16, and the lower shadow runs from 11 to 16 on the next row.
    const int w = static_cast<int>(f.label.size()) + 2;
    const Attr shadow = entry_attr(23);
    if (edit)
        c.say(r, col, kMarker + f.label + kMarkerEnd, entry_attr(24));
    else
        c.say(r, col, " " + f.label + " ", entry_attr(esc ? 21 : 20));
    c.say(r, col + w, "▄"_cp, shadow);
    std::string under;
    for (int i = 0; i < w; ++i) under += "▀"_cp;
    c.say(r + 1, col + 1, under, shadow);
    // hot_pos counts from 1 and the face starts with one blank, so col + hot_pos is the hot
    // letter's own cell.
    if (!edit && f.hot_pos > 0)
        c.say(r, col + f.hot_pos, std::string(1, f.label[static_cast<std::size_t>(f.hot_pos - 1)]), entry_attr(22));
    c.set_pos(r, col + 1);
}

// Returns the value it was given on every path; a button acts only through XPRESSBUTT and the key
// map.
Value button(int, int, const Value& value, const std::string&, const Value&, bool edit, Get& g) {
    PGFORMFIELD* f = form_field(g);
    PGFORM* form = running_form();
    if (!f || !form) return value;
    const bool esc = form->esc_button == g.cargo.num().to_int();
    if (!edit) {
        draw_button(*f, false, esc);
        return value;
    }
    for (;;) {
        draw_button(*f, true, esc);
        int k = read_key();
        if (k == K_ENTER) {
            // XPRESSBUTT takes no argument, so the form must already name this button as current.
            form->current = static_cast<int>(g.cargo.num().to_int());
            int r = XPRESSBUTT();
            // Once the action has set an exit state, its result is not sent to the key map.
            // Otherwise a result of 0, or one the key map does not take, keeps the button active
            // and the loop draws it again.
            if (g.exit_state != GE_NOEXIT) break;
            if (r != 0 && PGAPPLYKEY(g, r)) break;
            continue;
        }
        if (k == K_LEFT) k = K_UP;
        if (k == K_RIGHT) k = K_DOWN;
        if (PGAPPLYKEY(g, k)) break;
    }
    draw_button(*f, false, esc);
    return value;
}

// ---- 2 drop-down list ------------------------------------------------------------------------------------

Value list(int row, int col, const Value& value, const std::string&, const Value& cargo, bool edit, Get& g) {
    // The cargo is, or its block builds, {width, values, prompts, enabled}, the last three matched
    // by index from 1. A block is called each time, so the choices may differ from one call to the
    // next.
    Value spec = cargo.is_block() ? cargo.call() : cargo;
    const int width = static_cast<int>(spec.at(1).num().to_int());
    const Value values = spec.at(2), prompts = spec.at(3), enabled = spec.at(4);
    const std::size_t n = values.len();
    if (n == 0) return value;
    auto is_on = [&](std::size_t i) { return !enabled.is_array() || enabled.at(i).is_nil() || enabled.at(i).logical(); };
    // The type must match as well as the value; a value found nowhere falls back to the first
    // choice.
    std::size_t idx = 1;
    for (std::size_t i = 1; i <= n; ++i)
        if (values.at(i).equals(value) && values.at(i).type() == value.type()) {
            idx = i;
            break;
        }
    auto& c = con();
    auto draw = [&](bool editing) {
        c.say(row, col, text::padr(strip_tilde(prompts.at(idx).text()), static_cast<std::size_t>(width)),
              entry_attr(editing ? 24 : 17));
        c.say(row, col + width, kMarker, entry_attr(19));
        c.set_pos(row, col);
    };
    if (!edit) {
        draw(false);
        return value;
    }
    PGFORMFIELD* f = form_field(g);
    const std::size_t on_entry = idx;
    auto changed_to = [&](std::size_t i) {
        idx = i;
        g.set_changed(idx != on_entry);
        if (f) store_live(*f, values.at(idx));
    };
    for (;;) {
        draw(true);
        int k = read_key();
        if (k == K_SPACE) {
            std::size_t i = idx;
            // With n = 3, i % n + 1 takes choice 3 to 1. After n steps i is back at its start, so
            // the choice stays when no other is enabled.
            for (std::size_t step = 0; step < n; ++step) {
                i = i % n + 1;
                if (is_on(i)) break;
            }
            changed_to(i);
            continue;
        }
        // Only a changed list takes Esc here; on an unchanged one it goes on to the key map, which
        // can end the read.
        if (k == K_ESC && idx != on_entry) {
            changed_to(on_entry);
            continue;
        }
        if (k > K_SPACE && k <= 255) {
            std::vector<PMITEM> items;
            for (std::size_t i = 1; i <= n; ++i)
                items.push_back(PMITEM::item(prompts.at(i).text(), Value(static_cast<int>(i)), is_on(i)));
            // The field's position is shifted by the origin of the inner area: with top 5 and row
            // 3 the field is on 8 and the list opens on 9.
            Rect in = c.inner();
            c.put_key(k);  // the character goes on to the list, where it may be a hot letter
            int chosen = PMENU(in.top + row + 1, in.left + col, items, static_cast<int>(idx), 2);
            // The items carry their index as value, so a positive result selects directly; 0 or
            // less keeps the choice.
            if (chosen > 0) changed_to(static_cast<std::size_t>(chosen));
            continue;
        }
        if (PGAPPLYKEY(g, k)) break;
    }
    draw(false);
    if (idx != on_entry) form_changed();
    return values.at(idx);
}

// ---- 3 text box ------------------------------------------------------------------------------------------

Value textbox(int row, int col, const Value& value, const std::string&, const Value& cargo, bool edit, Get& g) {
    int width = 0;
    std::optional<int> height, max_len;
    // An array gives {width, height, max_len}, where a height or max_len that is not a number
    // stays unset; any other cargo is read as the width alone.
    if (cargo.is_array()) {
        width = static_cast<int>(cargo.at(1).num().to_int());
        if (cargo.at(2).is_number()) height = static_cast<int>(cargo.at(2).num().to_int());
        if (cargo.at(3).is_number()) max_len = static_cast<int>(cargo.at(3).num().to_int());
    } else {
        width = static_cast<int>(cargo.num().to_int());
    }
    std::string t = value.text();
    PGFORMFIELD* f = form_field(g);
    // The hooks refer to g and f of this call, so they must not be used after PEDITOR returns.
    // When the box is only shown, the editor gets no hooks at all.
    EditorForm form;
    form.read_key = read_key;
    form.apply_key = [&g](int k) { return PGAPPLYKEY(g, k); };
    form.variable = [f]() { return f ? f->var(std::nullopt).text() : std::string(); };
    form.set_changed = [] { form_changed(); };
    return Value(PEDITOR(row, col, width, height, t, max_len, edit, edit ? &form : nullptr));
}

// ---- 4 user display/edit pair ----------------------------------------------------------------------------

Value call_user(const Value& fn, std::vector<Value> args) {
    if (fn.is_block()) return fn.call(args);
    if (fn.is_text()) return call_function(fn.text(), args).value_or(Value());
    return Value();
}

Value user(int row, int col, const Value& value, const std::string&, const Value& cargo, bool edit, Get& g) {
    auto& c = con();
    Value v = value;
    // The display callback draws in the field's colour, which is put back afterwards; the marker
    // goes wherever the callback leaves the cursor.
    auto draw = [&](bool editing) {
        std::string old = c.set_colour(PWGETONECOLOR(editing ? 24 : 17));
        c.set_pos(row, col);
        call_user(cargo.at(1), {Value(row), Value(col), v, g.cargo});
        c.set_colour(old);
        c.out(kMarker, entry_attr(19));
        c.set_pos(c.row(), c.col() - 1);
    };
    if (!edit) {
        draw(false);
        return v;
    }
    PGFORMFIELD* f = form_field(g);
    const Value on_entry = value;
    for (;;) {
        draw(true);
        int k = read_key();
        if (k == K_ESC && !v.exact_equals(on_entry)) {
            v = on_entry;
            g.set_changed(false);
            if (f) store_live(*f, v);
            continue;
        }
        // The test call runs nothing, so a key the key map wants is applied just once, by the real
        // call below. Enter skips the test and goes to the edit callback.
        if (k == K_ENTER || (k >= K_SPACE && !PGAPPLYKEY(g, k, true))) {
            v = call_user(cargo.at(2), {v, g.cargo});
            g.set_changed(!v.exact_equals(on_entry));
            if (f) store_live(*f, v);
            continue;
        }
        if (PGAPPLYKEY(g, k)) break;
    }
    draw(false);
    if (!v.exact_equals(on_entry)) form_changed();
    return v;
}

// ---- 5 check box -----------------------------------------------------------------------------------------

Value check(int row, int col, const Value& value, const std::string&, const Value&, bool edit, Get& g) {
    auto& c = con();
    bool on = value.logical();
    auto draw = [&] {
        c.say(row, col, "[", entry_attr(10));
        c.say(row, col + 1, on ? std::string("√"_cp) : std::string(" "), entry_attr(2));
        c.say(row, col + 2, "]", entry_attr(10));
        c.set_pos(row, col + 1);
    };
    draw();
    if (!edit) return Value(on);
    const bool on_entry = on;
    PGFORMFIELD* f = form_field(g);
    for (;;) {
        int k = read_key();
        if (k == K_SPACE) {
            on = !on;
            click();
            // The comparison is with the value on entry, so a second Space clears the flag again,
            // and Esc then goes to the key map.
            g.set_changed(on != on_entry);
            if (f) store_live(*f, Value(on));
            draw();
            continue;
        }
        if (k == K_ESC && on != on_entry) {
            on = on_entry;
            g.set_changed(false);
            if (f) store_live(*f, Value(on));
            draw();
            continue;
        }
        if (k == K_ENTER || k == K_RIGHT) k = K_DOWN;
        if (k == K_LEFT) k = K_UP;
        if (PGAPPLYKEY(g, k)) break;
    }
    if (on != on_entry) form_changed();
    return Value(on);
}

// ---- 6 radio group ---------------------------------------------------------------------------------------

Value radio(int, int, const Value& value, const std::string&, const Value& cargo, bool edit, Get& g) {
    auto& c = con();
    const std::size_t n = cargo.len();
    // Slot 0 is unused so that indexes match the options, counted from 1. Each option is {row,
    // column, text, enabled}; enabled may be a block, and nil counts as enabled.
    std::vector<bool> on(n + 1, true);
    for (std::size_t i = 1; i <= n; ++i) {
        Value e = cargo.at(i).at(4);
        on[i] = e.is_block() ? e.call().logical() : e.is_nil() || e.logical();
    }
    auto first_on = [&]() -> std::size_t {
        for (std::size_t i = 1; i <= n; ++i)
            if (on[i]) return i;
        return 0;
    };
    std::size_t chosen = static_cast<std::size_t>(std::max<long long>(0, value.num().to_int()));
    bool fell_back = false;
    // A number out of range or of a disabled option is replaced by the first enabled one, or by 0
    // when there is none.
    if (chosen < 1 || chosen > n || !on[chosen]) {
        chosen = first_on();
        fell_back = true;
    }
    auto draw = [&] {
        for (std::size_t i = 1; i <= n; ++i) {
            const Value& o = cargo.at(i);
            int r = static_cast<int>(o.at(1).num().to_int()), col = static_cast<int>(o.at(2).num().to_int());
            c.say(r, col, "(", entry_attr(on[i] ? 10 : 9));
            c.say(r, col + 1, i == chosen ? "*" : " ", entry_attr(on[i] ? 2 : 9));
            c.say(r, col + 2, ")", entry_attr(on[i] ? 10 : 9));
            c.say(r, col + 4, o.at(3).text(), entry_attr(on[i] ? 2 : 9));
        }
    };
    auto cursor_on = [&](std::size_t i) {
        if (i < 1 || i > n) return;
        const Value& o = cargo.at(i);
        c.set_pos(static_cast<int>(o.at(1).num().to_int()), static_cast<int>(o.at(2).num().to_int()) + 1);
    };
    draw();
    if (!edit) return chosen == 0 ? value : Value(static_cast<int>(chosen));
    // After such a replacement the field takes a single key, gives it to the key map and returns
    // the replacement, or the old value when no option is enabled.
    if (fell_back || chosen == 0) {
        cursor_on(chosen);
        PGAPPLYKEY(g, read_key());
        return chosen == 0 ? value : Value(static_cast<int>(chosen));
    }
    PGFORMFIELD* f = form_field(g);
    const std::size_t on_entry = chosen;
    // cur is the option under the cursor and chosen the marked one; the arrows move cur alone.
    std::size_t cur = chosen;
    auto choose = [&](std::size_t i) {
        chosen = i;
        click();
        g.set_changed(chosen != on_entry);
        if (f) store_live(*f, Value(static_cast<int>(chosen)));
        draw();
    };
    for (;;) {
        cursor_on(cur);
        int k = read_key();
        if (k == K_SPACE || (k == K_ENTER && cur != chosen)) {
            choose(cur);
            continue;
        }
        if (k == K_RIGHT || k == K_DOWN || k == K_TAB) {
            std::size_t i = cur;
            for (std::size_t s = 0; s < n; ++s) {
                i = i % n + 1;
                if (on[i]) break;
            }
            cur = i;
            continue;
        }
        if (k == K_LEFT || k == K_UP || k == K_SH_TAB) {
            if (cur == first_on()) {
                if (PGAPPLYKEY(g, K_UP)) break;
                continue;
            }
            // cur is enabled but not the first such option, so the walk down must meet another:
            // with 1 and 4 enabled it goes from 4 past 3 and 2 to 1.
            std::size_t i = cur;
            do
                --i;
            while (i > 1 && !on[i]);
            cur = i;
            continue;
        }
        // This must follow the test for Down above, or Enter would move to the next option instead
        // of leaving the group.
        if (k == K_ENTER) k = K_DOWN;  // Enter on the chosen option
        if (k == K_ESC && chosen != on_entry) {
            chosen = on_entry;
            g.set_changed(false);
            if (f) store_live(*f, Value(static_cast<int>(chosen)));
            draw();
            continue;
        }
        PGAPPLYKEY(g, k);
        break;
    }
    if (chosen != on_entry) form_changed();
    return Value(static_cast<int>(chosen));
}

}  // namespace

// An unknown kind gives an empty function, which must be tested before use, as calling it throws.
ReaderFn library_reader(int kind) {
    switch (kind) {
        case RD_BUTTON: return button;
        case RD_LIST: return list;
        case RD_TEXTBOX: return textbox;
        case RD_USER: return user;
        case RD_CHECK: return check;
        case RD_RADIO: return radio;
        default: return {};
    }
}

void button_press_look(const PGFORMFIELD& f) {
    auto& c = con();
    const int w = static_cast<int>(f.label.size()) + 2;
    const Attr shadow = entry_attr(23);
    // The lower shadow is blanked first; the label then fills label_col + 1 to label_col + w,
    // covering the side shadow's cell.
    c.fill(f.label_row + 1, f.label_col, f.label_row + 1, f.label_col + w, ' ', shadow);
    c.say(f.label_row, f.label_col, " ", shadow);
    c.say(f.label_row, f.label_col + 1, kMarker + f.label + kMarkerEnd, entry_attr(24));
    c.sleep(0.1);
}

}  // namespace tarvel::ui
