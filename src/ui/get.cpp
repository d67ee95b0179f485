/*
 * Turns field descriptors into a form whose fields, edit objects and Alt scan codes are parallel
 * lists, then runs that form. The link between them is the field number, counted from 1 and kept
 * as the cargo of each edit object. The functions that act on a form during its run find it
 * through one pointer, which `XPRUNGET` sets and puts back, so outside a run they do nothing or
 * return an empty result. Values travel through the get/set callback of a field; a field with a
 * library or user reader goes through `XEDIT`, which fetches the value, calls the reader and
 * stores what it returns.
 */
#include "ui/get.hpp"

#include <algorithm>

#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"
#include "ui/readers.hpp"
#include "ui/registry.hpp"
#include "ui/win.hpp"

namespace tarvel::ui {

namespace {

// The running form and the bridge's do-not-store flag; both are saved around every run of a form.
PGFORM* g_form = nullptr;
// Set by `PSETREADER` while a reader is running and cleared by `XEDIT` when it skips the store, so
// it suppresses one result only.
bool g_no_store = false;

term::Attr entry_attr(int entry) { return term::colour_attr(PWGETONECOLOR(entry)); }

// Reduces the forms a WHEN or VALID may take to one callable. With nothing given the result is
// empty, which `colour_by_when` takes as true. A named function receives the field number, and if
// the call yields no value the check passes.
GetCheck make_check(const FieldCheck& c) {
    if (std::holds_alternative<bool>(c)) {
        bool b = std::get<bool>(c);
        return [b](Get&) { return b; };
    }
    if (std::holds_alternative<std::string>(c)) {
        std::string name = std::get<std::string>(c);
        return [name](Get& g) {
            Value arg = g.cargo;
            return call_function(name, std::span<Value>(&arg, 1)).value_or(Value(true)).logical();
        };
    }
    if (std::holds_alternative<GetCheck>(c)) return std::get<GetCheck>(c);
    return {};
}

// A name becomes access by name and a block is called directly, with an argument only when a value
// is to be stored. Anything else, nil included, reads as "" and ignores a store.
GetBlock make_var(const Value& var) {
    if (var.is_text()) return var_block(var.text());
    if (var.is_block())
        return [var](const std::optional<Value>& v) {
            if (v) {
                Value a = *v;
                return var.call(std::span<Value>(&a, 1));
            }
            return var.call();
        };
    return [](const std::optional<Value>&) { return Value(std::string()); };  // a label only
}

// `kind` is set only for a library reader and is 0 for the rest. An empty result means the
// standard line editor.
ReaderFn make_reader(const FieldReader& r, int& kind) {
    kind = 0;
    if (std::holds_alternative<int>(r)) {
        kind = std::get<int>(r);
        return library_reader(kind);
    }
    if (std::holds_alternative<std::string>(r)) {
        std::string name = std::get<std::string>(r);
        return [name](int row, int col, const Value& value, const std::string& pict, const Value& cargo, bool edit,
                      Get&) {
            std::vector<Value> args{Value(row), Value(col), value, Value(pict), cargo, Value(edit)};
            // When the call yields no value the old one is returned, so the store in `XEDIT`
            // leaves the variable as it was.
            return call_function(name, args).value_or(value);
        };
    }
    if (std::holds_alternative<ReaderFn>(r)) return std::get<ReaderFn>(r);
    return {};
}

// The scan code of the key of a hot letter: looked up upper-cased in the Russian layout, then the Latin.
char hot_scan(char letter) {
    unsigned char u = text::upper(static_cast<unsigned char>(letter));
    std::string rus = frame_text("PCKEYRUS"), lat = frame_text("PCKEYLAT"), alt = frame_text("PCKEYALTLOW");
    std::size_t p = rus.find(static_cast<char>(u));
    if (p == std::string::npos) p = lat.find(static_cast<char>(u));
    // The three strings are parallel: a letter found at index 3 of a layout takes the code at
    // index 3 of `PCKEYALTLOW`. A letter in neither layout leaves `p` at npos, which fails this
    // test and gives 0, no hot key.
    return p < alt.size() ? alt[p] : 0;
}

// Colours of a field by its WHEN: enabled 17 shown and 24 edited, disabled 10 for both.
bool colour_by_when(Get& g, const PGFORMFIELD& f) {
    bool on = true;
    if (f.when) {
        // A WHEN callback may run code that alters the changed flag; mere colouring must not count
        // as a change, so the flag is put back.
        bool upd = UPDATED();
        on = f.when(g);
        PGSETUPDATED(upd);
    }
    g.colour_show = PWGETONECOLOR(on ? 17 : 10);
    g.colour_edit = PWGETONECOLOR(on ? 24 : 10);
    return on;
}

void draw_labels(const PGFORM& form) {
    auto& c = term::con();
    for (const auto& f : form.fields) {
        if (f.label.empty() || f.kind == RD_BUTTON) continue;
        c.say(f.label_row, f.label_col, f.label, entry_attr(2));
        if (f.hot_pos > 0)
            c.say(f.label_row, f.label_col + f.hot_pos - 1,
                  std::string(1, f.label[static_cast<std::size_t>(f.hot_pos - 1)]), entry_attr(19));
    }
}

}  // namespace

PGFORM* running_form() { return g_form; }

// The number is looked up in the running form, so the edit object must belong to that form. A
// cargo that is no number or is out of range gives nullptr.
PGFORMFIELD* form_field(const Get& get) {
    if (!g_form || !get.cargo.is_number()) return nullptr;
    long long i = get.cargo.num().to_int();
    if (i < 1 || i > static_cast<long long>(g_form->fields.size())) return nullptr;
    return &g_form->fields[static_cast<std::size_t>(i - 1)];
}

void form_changed() { PGSETUPDATED(true); }

// Two passes are needed because the common input column depends on every label, so no field can
// use it before all labels are measured. A start field outside 1 to the number of fields becomes
// 1.
PGFORM XPNEWGET(const std::vector<PGFIELD>& in, int start, FormKeys keys) {
    PGFORM form;
    const int n = static_cast<int>(in.size());
    form.count = n;
    form.current = start >= 1 && start <= n ? start : 1;
    form.keys = std::move(keys);
    form.fields.resize(in.size());

    // First pass: the fields with a label; the common input column.
    std::vector<std::optional<int>> row(in.size()), col(in.size());
    int common_end = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const PGFIELD& d = in[i];
        PGFORMFIELD& f = form.fields[i];
        f.label_row = d.label_row;
        f.label_col = d.label_col;
        if (!d.label) continue;
        const int len = static_cast<int>(strip_tilde(*d.label).size());
        const int kind = std::holds_alternative<int>(d.reader) ? std::get<int>(d.reader) : 0;
        // Check boxes and radio groups stand at the label's own column, whatever `input_col` says,
        // and their labels do not widen the common column.
        if (kind == RD_CHECK || kind == RD_RADIO) {
            row[i] = d.label_row + d.input_row.value_or(0);
            col[i] = d.label_col;
            if (kind == RD_CHECK) f.label_col += 4;  // the box and a blank stand before the label
            continue;
        }
        if (d.row_is_offset) row[i] = d.label_row + d.input_row.value_or(0);
        // Label column 5, label "Name" and offset 1 give 5 + 4 + 1 = column 10.
        if (d.col_is_offset) col[i] = d.label_col + len + d.input_col.value_or(0);
        if (!d.var.is_nil() && !col[i] && !d.input_col) common_end = std::max(common_end, d.label_col + len);
    }
    // With the longest label at column 2 and 5 characters long, the end is 7 and inputs stand at
    // 8, leaving one blank.
    const int common = common_end + 1;

    // Second pass: every field.
    for (std::size_t i = 0; i < in.size(); ++i) {
        const PGFIELD& d = in[i];
        PGFORMFIELD& f = form.fields[i];
        const int number = static_cast<int>(i) + 1;
        // Positions settled in the first pass win, then the given column, then the common one; a
        // field without a label starts at its label column.
        if (!col[i]) col[i] = d.input_col ? *d.input_col : d.label ? common : d.label_col;
        if (!row[i]) row[i] = d.input_row ? *d.input_row : d.label_row;
        f.input_row = *row[i];
        f.input_col = *col[i];
        f.picture = d.picture;
        f.live = d.live;
        f.when = make_check(d.when);
        f.valid = make_check(d.valid);
        f.reader = make_reader(d.reader, f.kind);
        f.cargo = d.cargo;
        const bool label_only = d.var.is_nil() && f.kind != RD_BUTTON;
        if (f.kind == RD_BUTTON) {
            f.button = true;
            if (d.cargo.is_array()) {
                f.cargo = d.cargo.at(1);
                f.button_key = static_cast<int>(d.cargo.at(2).num().to_int());
                if (f.button_key == 27) form.esc_button = number;
            }
            f.var = [](const std::optional<Value>&) { return Value(); };
        } else {
            f.var = make_var(d.var);
        }
        // Hot letter.
        char scan = 0;
        if (d.label) {
            std::size_t p = d.label->find('~');
            f.label = strip_tilde(*d.label);
            // Removing "~" moves the letter into its place: in "Sa~ve" the mark is at index 2, so
            // the hot letter "v" gets position 3. A "~" at the very end marks nothing.
            if (p != std::string::npos && p + 1 < d.label->size()) {
                f.hot_pos = static_cast<int>(p) + 1;
                f.hot = (*d.label)[p + 1];
                scan = hot_scan(f.hot);
            }
        }
        // Appended for every field, even as 0, because `alt_field` derives the field number from
        // the index in this string.
        form.alt_keys += scan;

        // The edit object.
        std::string name = d.var.is_text() ? d.var.text() : std::string();
        auto g = std::make_shared<Get>(f.input_row, f.input_col, f.var, name, f.picture);
        g->cargo = Value(number);
        // The edit object of a mere label refuses entry and draws nothing, yet it keeps its place
        // so that the numbers stay aligned.
        if (label_only) {
            g->pre = [](Get&) { return false; };
            g->shower = [](Get&) {};
        } else {
            // The field is found by number at call time, so the callback holds no pointer into a
            // form that is returned by value.
            g->pre = [](Get& get) {
                PGFORMFIELD* ff = form_field(get);
                return ff ? colour_by_when(get, *ff) : true;
            };
            g->post = f.valid;
            if (f.reader) {
                g->reader = [](Get& get) { XEDIT(get, true); };
                g->shower = [](Get& get) { XEDIT(get, false); };
            }
        }
        form.gets.push_back(std::move(g));
    }
    return form;
}

FormResult XPRUNGET(PGFORM& form, bool no_read, bool no_labels) {
    PGFORM* outer = g_form;
    const bool outer_no_store = g_no_store;
    // The destructor puts the outer form back on every way out, including an exception such as
    // `ProgramEnd` passing through.
    struct Restore {
        PGFORM* form;
        bool no_store;
        ~Restore() {
            g_form = form;
            g_no_store = no_store;
        }
    } restore{outer, outer_no_store};
    // Must come before the undo values are loaded and the fields drawn, since both work on the
    // running form.
    g_form = &form;
    g_no_store = false;
    form.jump = 0;
    XLOAD2UNDO();
    auto& c = term::con();
    c.disp_begin();
    if (!no_labels) draw_labels(form);
    XREFRESH();
    c.disp_end();
    FormResult res;
    // The form is only drawn; the result keeps its defaults, and the form stops being the running
    // one on return.
    if (no_read) return res;
    ReadResult r = READMODAL(form.gets, "lumbo.lib");
    res.saved = r.saved();
    res.cancelled = r.cancelled();
    res.last_key = r.last_key;
    res.updated = r.updated;
    return res;
}

void XLOAD2UNDO() {
    if (!g_form) return;
    for (auto& f : g_form->fields)
        if (!f.button && f.var) f.undo = f.var(std::nullopt);
}

void XUNDO(Get* active) {
    if (!g_form) return;
    for (std::size_t i = 0; i < g_form->fields.size(); ++i) {
        PGFORMFIELD& f = g_form->fields[i];
        if (f.button || !f.var) continue;
        f.var(f.undo);
    }
    if (active) {
        if (active->reader)
            PSETREADER(true);
        else if (active->has_focus())
            active->reset();
    }
    XREFRESH(active);
    PGSETUPDATED(false);
}

// The cursor position is kept, as drawing the fields moves it. WHEN is evaluated again for each
// field, so a change in one field can enable or disable others.
void XREFRESH(Get* active) {
    if (!g_form) return;
    auto& c = term::con();
    const int r = c.row(), cl = c.col();
    c.disp_begin();
    for (std::size_t i = 0; i < g_form->gets.size(); ++i) {
        Get& g = *g_form->gets[i];
        colour_by_when(g, g_form->fields[i]);
        if (&g == active && g.has_focus()) g.update_buffer();
        if (&g == active && g.reader) continue;  // the active reader draws itself
        g.display();
    }
    c.set_pos(r, cl);
    c.disp_end();
}

// Showing never stores. The reader's result goes to the variable only when editing and only if the
// do-not-store flag is clear.
std::string XEDIT(Get& get, bool edit) {
    PGFORMFIELD* f = form_field(get);
    if (!f || !f->reader) return {};
    Value v = f->var(std::nullopt);
    Value r = f->reader(f->input_row, f->input_col, v, f->picture, f->cargo, edit, get);
    if (edit) {
        if (g_no_store)
            g_no_store = false;
        else
            f->var(r);
    }
    return {};
}

// Works on the form's current field, not on the active edit object, so `press` sets the current
// field first. A button without an action sounds three tones, and a result that is no number
// counts as 0.
int XPRESSBUTT() {
    if (!g_form || g_form->current < 1 || g_form->current > g_form->count) return 0;
    PGFORMFIELD& f = g_form->fields[static_cast<std::size_t>(g_form->current - 1)];
    if (!f.button) return 0;
    button_press_look(f);
    Value r;
    if (f.cargo.is_block())
        r = f.cargo.call();
    else if (f.cargo.is_text() && !f.cargo.text().empty())
        r = call_function(f.cargo.text()).value_or(Value());
    else {
        SOUND(400, 1);
        SOUND(800, 1);
        SOUND(400, 1);
    }
    return r.is_number() ? static_cast<int>(r.num().to_int()) : 0;
}

void PSETREADER(bool on) { g_no_store = on; }

Value PGCARGO() {
    Get* g = GETACTIVE();
    PGFORMFIELD* f = g ? form_field(*g) : nullptr;
    return f ? f->cargo : Value();
}

// Returns the cargo it replaces, or nil with nothing changed when no field of a running form is
// active.
Value PGCARGO(const Value& cargo) {
    Get* g = GETACTIVE();
    PGFORMFIELD* f = g ? form_field(*g) : nullptr;
    if (!f) return Value();
    Value old = f->cargo;
    f->cargo = cargo;
    return old;
}

// ---- the form's side of the key map ----------------------------------------------------------------------

namespace formside {

Value key_handler(int key, Get& get) {
    if (!g_form || !g_form->keys) return Value();
    return g_form->keys(key, get);
}

int button_for(int key, const Get& get) {
    if (!g_form || key == 0) return 0;
    // Key 0 was turned away above because it marks buttons without a key. The first button with a
    // matching key wins.
    for (std::size_t i = 0; i < g_form->fields.size(); ++i) {
        const PGFORMFIELD& f = g_form->fields[i];
        if (!f.button || f.button_key != key) continue;
        // With an unsaved change in the edit object, Esc does not press its button.
        if (key == 27 && get.changed()) return 0;
        return static_cast<int>(i) + 1;
    }
    return 0;
}

int press(int button) {
    if (!g_form) return 0;
    g_form->current = button;
    return XPRESSBUTT();
}

int alt_field(int key) {
    if (!g_form) return 0;
    const char scan = static_cast<char>(key - term::kAltBase);
    // 0 stands for fields without a hot letter, so searching for it would find one of those. A
    // code at index 2 means field 3.
    if (scan == 0) return 0;
    std::size_t p = g_form->alt_keys.find(scan);
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

void jump(int field) {
    if (g_form) g_form->jump = field;
}
// Reading clears the request, so a jump is followed once.
int take_jump() {
    if (!g_form) return 0;
    return std::exchange(g_form->jump, 0);
}
void set_current(int field) {
    if (g_form) g_form->current = field;
}
int current() { return g_form ? g_form->current : 1; }

bool live(const Get& get) {
    const PGFORMFIELD* f = form_field(get);
    return f && f->live;
}

void undo(Get& get) { XUNDO(&get); }
void refresh(Get& get) { XREFRESH(&get); }
void load_undo() { XLOAD2UNDO(); }

}  // namespace formside

}  // namespace tarvel::ui
