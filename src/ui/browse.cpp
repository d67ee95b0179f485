// The table browser (see browse.hpp). The row browser is drawn here: the current record and its screen row
// are kept, and every display goes back from the current record to the top of the screen and reads the
// visible rows forward through the scope steps.
#include "ui/browse.hpp"

#include <algorithm>

#include "platform/dbf/place.hpp"
#include "platform/sys/error.hpp"
#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "ui/calc.hpp"
#include "ui/frame.hpp"
#include "ui/get.hpp"
#include "ui/palette.hpp"
#include "ui/pmsg.hpp"
#include "ui/reader.hpp"
#include "ui/wrap.hpp"

namespace tarvel::ui {

using dbf::ws;

namespace {

// Holds the table that the PT functions act on, without owning it, and the separator characters.
// XPTRUN copies the whole struct on entry and puts the copy back on return, so a browser started
// from a callback of another one leaves the outer table current again.
struct ModuleState {
    PTTABLE* table = nullptr;
    // Both strings must stay one byte long: draw_header repeats `line` once per screen column and
    // then overwrites single bytes with `cross[0]`.
    std::string line = std::string("─"_cp), cross = std::string("┼"_cp);
    // Where the separator meets the frame: {left, right} of an inactive and of an active window.
    std::string tee_off[2] = {std::string("├"_cp), std::string("┤"_cp)};
    std::string tee_on[2] = {std::string("╟"_cp), std::string("╢"_cp)};
};
ModuleState g;

// Looked up by alias at every call and possibly null, so the result is tested before use.
dbf::Area* area_of(PTTABLE& t) { return ws().area(t.alias); }
bool in_scope(PTTABLE& t) { return !t.in_scope || t.in_scope(); }
Value top_key(PTTABLE& t) { return t.top_key ? t.top_key() : Value(); }
// A table's own event callback replaces PTEVENT, so the default beeps, messages and repaints
// happen only if that callback passes the event on.
void raise(PTTABLE& t, int event) {
    if (t.event) t.event(event, t);
    else PTEVENT(event, t);
}
// Rows run from 0 to maxrow, and the headers and one separator row come off them. With maxrow 20
// and two header rows, 21 - 2 - 1 = 18 rows are left for data. The minimum of 1 keeps the clamps
// of the screen row in a valid range.
int data_rows() { return std::max(1, term::con().maxrow() - (g.table ? g.table->header_rows : 1)); }

// `c` counts from 1. Numbers are trimmed and set to the right, everything else to the left, and
// both are cut to the column's width so that a long value cannot run over the divider.
std::string cell_text(PTTABLE& t, int c) {
    const PTCOLUMN& col = t.cols[static_cast<std::size_t>(c - 1)];
    Value v = col.data ? col.data(std::nullopt) : Value();
    std::string s = v.is_text() ? v.text() : v.is_nil() ? std::string() : text::alltrim(v.display());
    if (v.is_number()) return text::padl(s, static_cast<std::size_t>(col.width)).substr(0, col.width);
    return text::padr(s, static_cast<std::size_t>(col.width)).substr(0, static_cast<std::size_t>(col.width));
}

term::Attr entry_attr(int entry) { return term::colour_attr(PWGETONECOLOR(entry)); }

// Headers with fewer lines than the tallest leave blanks below. Columns of widths 10 and 5 start
// at 0 and 11, so the divider stands at 10 and the cross in the separator row falls on the same
// place.
void draw_header(PTTABLE& t) {
    auto& c = term::con();
    int width = c.maxcol() + 1;
    term::Attr a = entry_attr(1);
    for (int r = 0; r < t.header_rows; ++r) {
        c.fill(r, 0, r, width - 1, ' ', a);
        for (std::size_t i = 0; i < t.cols.size(); ++i) {
            if (r < static_cast<int>(t.headers[i].size())) c.say(r, t.col_left[i], t.headers[i][static_cast<std::size_t>(r)], a);
            if (i + 1 < t.cols.size()) c.say(r, t.col_left[i] + t.cols[i].width, "│"_cp, a);
        }
    }
    std::string sep;
    for (int x = 0; x < width; ++x) sep += g.line;
    for (std::size_t i = 0; i + 1 < t.cols.size(); ++i) {
        std::size_t at = static_cast<std::size_t>(t.col_left[i] + t.cols[i].width);
        // A divider beyond the window's width is skipped, since the write would pass the end of
        // the string.
        if (at < sep.size()) sep[at] = g.cross[0];
    }
    c.say(t.header_rows, 0, sep, a);
}

// Draws the visible rows from the current record; the record pointer ends on the current record.
void draw_rows(PTTABLE& t, bool highlight) {
    auto& c = term::con();
    dbf::Area* a = area_of(t);
    int first = t.header_rows + 1, rows = data_rows(), width = c.maxcol() + 1;
    // Must be matched by disp_end on every way out, the early returns included.
    c.disp_begin();
    // The whole data area is blanked first, so the rows below the end of a short scope need no
    // drawing when the loop stops early.
    for (int r = 0; r < rows; ++r) c.fill(first + r, 0, first + r, width - 1, ' ', entry_attr(t.empty ? 31 : 2));
    if (!a || t.empty) {
        c.disp_end();
        return;
    }
    if (t.recno) a->go(t.recno);
    // The table as it stands: a row that was deleted (by another workstation, say) or left the scope since
    // the browse stood on it gives way to the next row of the scope, or the one before.
    auto shown = [&] { return !a->eof() && !a->bof() && !(a->deleted() && ws().deleted_hidden()) && in_scope(t); };
    if (!shown()) {
        // Kept because the try forward moves the pointer; the try backward has to start from the
        // same record.
        const std::uint32_t gone = a->recno();
        a->skip(1);
        if (!shown()) {
            a->go(gone);
            a->skip(-1);
            if (!shown()) {
                // With no neighbour in the scope on either side, the table counts as empty until
                // stabilise finds rows again.
                t.empty = true;
                t.recno = 0;
                c.disp_end();
                return;
            }
        }
    }
    const std::uint32_t current = a->recno();
    // PTSKIP returns a negative count when going back and stops at the top of the scope. With
    // cur_row 5 and only three rows above, it returns -3 and cur_row becomes 3, so the highlight
    // stays on the record and not on a fixed line.
    long back = -PTSKIP(-t.cur_row);
    t.cur_row = static_cast<int>(back);
    for (int r = 0; r < rows; ++r) {
        bool current = r == t.cur_row;
        for (std::size_t i = 0; i < t.cols.size(); ++i) {
            int col = static_cast<int>(i) + 1;
            // XPCOLOR asks the `locked` and `bold` callbacks, which are passed no row, so the
            // colour has to be fetched while the area stands on the record being drawn.
            int entry = current && !highlight ? XPCOLOR(t, col, false) : XPCOLOR(t, col, current);
            c.say(first + r, t.col_left[i], cell_text(t, col), entry_attr(entry));
            if (i + 1 < t.cols.size()) c.say(first + r, t.col_left[i] + t.cols[i].width, "│"_cp, entry_attr(2));
        }
        // No step is made after the last screen row; a step of 0 means the scope has ended.
        if (r + 1 < rows && PTSKIP(1) == 0) break;
    }
    // PTSKIP changed both `recno` and the area's position while the rows were read, so both are
    // put back.
    t.recno = current;
    a->go(current);
    c.disp_end();
}

// Brings the table in line with its area before painting. The area's position wins over `recno`,
// so a key callback may move the record pointer itself and the next pass shows the row it chose.
void stabilise(PTTABLE& t) {
    dbf::Area* a = area_of(t);
    // Rows may have come to a scope that was empty at the last repaint.
    if (a && t.empty && !PTISEMPTY(&t)) {
        // PTISEMPTY puts the pointer back after its test, so going to the first row is a step of
        // its own.
        PTGOTOP();
        t.cur_row = 0;
    }
    if (a && !t.empty) {
        t.recno = a->recno();
        t.cur_row = std::clamp(t.cur_row, 0, data_rows() - 1);
    }
    draw_rows(t, true);
}

// Moves by n rows of the scope; the screen row follows, an edge sets the hit flag.
void move(PTTABLE& t, long n) {
    if (t.empty) return;
    long moved = PTSKIP(n);
    // An edge counts as hit only when no row was passed. Page Down over 18 rows with five left
    // moves 5 and sets no flag; the next one moves 0 and sets hit_bottom.
    if (moved == 0) (n > 0 ? t.hit_bottom : t.hit_top) = true;
    // On the last screen row the clamp holds cur_row (17 + 1 gives 17 with 18 rows), so the next
    // repaint scrolls the rows instead.
    t.cur_row = static_cast<int>(std::clamp<long>(t.cur_row + moved, 0, data_rows() - 1));
    if (dbf::Area* a = area_of(t)) t.recno = a->recno();
}

// Edits the current cell: the row is locked, then the standard form or the column's own editor
// runs, the area is committed, and event 8 is raised if the stored value changed or the lock was
// refused. The caller has already checked PTLOCK and put the area on the current record.
void edit_cell(PTTABLE& t, int key) {
    auto& c = term::con();
    dbf::Area* a = area_of(t);
    PTCOLUMN& col = t.cols[static_cast<std::size_t>(t.col - 1)];
    int row = t.header_rows + 1 + t.cur_row, left = t.col_left[static_cast<std::size_t>(t.col - 1)];
    c.say(row, left, cell_text(t, t.col), entry_attr(24));
    // The key that opened the cell goes back to the keyboard, so a typed character becomes the
    // first input of the editor. Enter just opens the cell. A calculator key is passed as PK_CALC,
    // which PTGETSETKEY answers with the calculator.
    if (key != term::K_ENTER) c.put_key(ISKEYCALCA(key) ? PK_CALC : key);
    // Kept for the comparison after the edit, which decides whether the cell counts as changed.
    Value old = col.data ? col.data(std::nullopt) : Value();
    bool changed = false;
    // Every in-place edit, through the standard editor or the column's own, stores under the row's lock, and
    // never into a row another operator deleted meanwhile.
    const ShownRow locked = a ? lock_shown_row(a) : ShownRow::Held;
    if (locked != ShownRow::Locked) {
        if (locked == ShownRow::Held) {
            // Drops the key put back above, which no editor will read now. For a deleted row
            // lock_shown_row has done this and told the operator, so only Held is reported here.
            c.clear_keys();
            PMSG("Сообщение|Данные захвачены другим пользователем !"_cp);
        }
        changed = true;  // a refused lock is told as well
    } else if (!col.editor) {
        PGFIELD f;
        f.input_row = row;
        f.input_col = left;
        GetBlock data = col.data;
        const int width = col.width;
        // The form reads and stores through this block: a call with an argument stores, one
        // without reads. The column's callback and width are captured by value, so the block does
        // not depend on `col`.
        f.var = Value::block([data, width](std::span<Value> args) {
            if (!args.empty()) return data(args[0]);
            Value v = data(std::nullopt);
            // A number without a width of its own is edited within its column.
            if (v.is_number() && v.number().width == 0) return Value(Number{v.num(), width, v.number().dec});
            return v;
        });
        if (col.valid) {
            // The check sees the value in the edit buffer, before it is stored, so the same column
            // check serves both editors.
            auto valid = col.valid;
            f.valid = GetCheck([valid](Get& get) { return valid(get.buffer_value()); });
        }
        // Through PTGETSETKEY an arrow or page key ends the edit, stores the cell and is queued
        // for the table, which then moves.
        PGFORM form = XPNEWGET({f}, 1, [](int k, Get&) { return PTGETSETKEY(k); });
        XPRUNGET(form);
        const bool stored = a->commit();  // the lock stays held; a failed write is told by the error channel
        // The value is read back through the column, so what counts is what the setter really
        // stored, and a failed commit raises no event 8.
        changed = stored && !old.exact_equals(col.data(std::nullopt));
    } else {
        Value v;
        do {
            // A value that `valid` refuses starts the editor again with the old value; only an
            // accepted one ends the loop.
            v = col.editor(row, left, col.width, old);
        } while (col.valid && !col.valid(v));
        col.data(v);
        const bool stored = a->commit();  // a failed write is told by the error channel
        changed = stored && !old.exact_equals(v);
    }
    if (changed) raise(t, 8);
    // The column's callbacks may have moved the area, and the table follows it.
    if (a) t.recno = a->recno();
}

}  // namespace

// A null area, a pointer past the last record and a refused lock all give Held without a message,
// so the caller has to tell the operator. The deletion mark is tested after the lock, when no
// other workstation can change it any more. Only Locked permits writing.
ShownRow lock_shown_row(dbf::Area* a) {
    if (!a || a->eof() || !a->lock()) return ShownRow::Held;
    if (!a->deleted()) return ShownRow::Locked;
    term::con().clear_keys();
    PMSG("Сообщение|Запись удалена другим пользователем !"_cp);
    return ShownRow::Gone;
}

// Sets the same characters as the initialisers of ModuleState.
void XPTINIT() {
    g.line = std::string("─"_cp);
    g.cross = std::string("┼"_cp);
    g.tee_off[0] = std::string("├"_cp);
    g.tee_off[1] = std::string("┤"_cp);
    g.tee_on[0] = std::string("╟"_cp);
    g.tee_on[1] = std::string("╢"_cp);
}

// Builds the table, opens its window and paints the header, but draws no rows and takes no keys;
// that is left to XPTRUN. The returned pointer owns the table and must outlive the run, since
// `g.table` only points at it.
std::shared_ptr<PTTABLE> XPTNEW(std::vector<PTCOLUMN> cols, PtKeys keys, PtFlag locked, PtFlag bold, PtEvent event,
                                PtFlag scope, std::function<Value()> topkey, PWDESC desc, const std::string& status,
                                std::optional<int> stat_align, bool own_window, std::vector<PTSUBTAB> subs,
                                const std::string& alias) {
    auto t = std::make_shared<PTTABLE>();
    t->cols = std::move(cols);
    t->keys = std::move(keys);
    t->locked = std::move(locked);
    t->bold = std::move(bold);
    t->event = std::move(event);
    t->in_scope = std::move(scope);
    t->top_key = std::move(topkey);
    t->own_window = own_window;
    t->subs = std::move(subs);
    t->alias = alias;
    // The width starts at 1 and each column adds its own width and one more. Widths 10 and 5 give
    // 1 + 11 + 6 = 18: two frame columns, 15 for the cells and one divider.
    int width = 1, at = 0;
    t->header_rows = 1;
    for (const PTCOLUMN& c : t->cols) {
        std::vector<std::string> lines;
        // Wrapped lines are kept per column, and the tallest header sets header_rows, on which the
        // separator row and the number of data rows depend.
        for (const WrapLine& w : PWRAP(c.header, c.width)) lines.push_back(w.line + (w.hyphen ? "-" : ""));
        t->header_rows = std::max(t->header_rows, static_cast<int>(lines.size()));
        t->headers.push_back(std::move(lines));
        t->col_left.push_back(at);
        at += c.width + 1;
        width += c.width + 1;
    }
    // The width follows from the columns and replaces the caller's; a height of 0 becomes 22.
    desc.width = width;
    desc.frame = true;
    if (desc.height == 0) desc.height = 22;
    if (!desc.title || desc.title->empty()) desc.title = " ";
    if (!desc.footer || desc.footer->empty()) desc.footer = " ";
    t->window = XPWOPEN(desc);
    // The header separator ends in tees on the frame, in the frame's look (entry 9 inactive, 1 active).
    PWOBJECT(Value::block([](std::span<Value> a) {
                 // The first argument is the inactive flag; the others are the values bound below.
                 // The row counts from the frame, which is why it is header_rows + 1 while the
                 // separator is drawn at header_rows inside the window. The palette is bound now
                 // because another window may be current when the frame is drawn.
                 const bool inactive = a[0].is_logical() && a[0].logical();
                 const int row = static_cast<int>(a[1].num().to_int());
                 const int right = static_cast<int>(a[2].num().to_int()) - 1;
                 const int palette = static_cast<int>(a[3].num().to_int());
                 term::Attr at = term::colour_attr(PGETONECOLOR(palette, inactive ? 9 : 1));
                 const std::string* tee = inactive ? g.tee_off : g.tee_on;
                 term::con().say(row, 0, tee[0], at);
                 term::con().say(row, right, tee[1], at);
                 return Value();
             }),
             Value(t->header_rows + 1), Value(width), Value(PWGETPALETTE()));
    if (!status.empty()) PSTAT(status, stat_align);
    draw_header(*t);
    // The new table is current just for the emptiness test, so its scope callbacks can reach it
    // through ATABELEM. Building a browser does not make it the current one.
    PTTABLE* was = g.table;
    g.table = t.get();
    if (dbf::Area* a = area_of(*t)) {
        t->recno = a->recno();
        PTISEMPTY(t.get());
    }
    g.table = was;
    return t;
}

// Each pass repaints, raises one event for the state reached, then takes one key and hands it on.
// Selected area, selected window and module state are put back at the end, so that browsers can
// nest.
PTTABLE& XPTRUN(PTTABLE& t, bool display_only, bool read_only) {
    auto& c = term::con();
    int was_area = ws().selected();
    ws().select(t.alias);
    int was_win = t.own_window ? PWSELECT(t.window) : PWCURWIN();
    ModuleState saved = g;
    g.table = &t;
    t.editing = !read_only;
    // With display_only the loop still paints once and raises its event, then stops before a key
    // is read.
    t.exit = display_only;
    t.queue.clear();
    t.queue.push_back(PK_TABSTART);
    dbf::Area* a = area_of(t);
    // A record pointer left outside the scope by the caller goes to the first row; one inside it
    // stays, so the browse opens on that record.
    if (a && !in_scope(t)) PTGOTOP();
    PTISEMPTY(&t);
    if (a) t.recno = a->recno();
    draw_header(t);
    for (;;) {
        stabilise(t);
        if (t.remembered) {
            while (a && a->recno() != t.remembered && t.cur_row > 0) {
                if (PTSKIP(-1) == 0) break;
            }
            t.remembered = 0;
            stabilise(t);
        }
        // One of the three is raised per pass, the top edge first. The flags are cleared after the
        // call, so the callback can still read them.
        if (t.hit_top) raise(t, 1);
        else if (t.hit_bottom) raise(t, 2);
        else raise(t, 11);
        t.hit_top = t.hit_bottom = false;
        if (t.exit) break;
        int key = 0;
        // Queued keys come before the keyboard, so keys sent by PTSENDKEY during an edit act
        // before anything typed later.
        if (!t.queue.empty()) {
            key = t.queue.front();
            t.queue.pop_front();
        } else {
            // The calculator's capture keys reach the table while it waits (they start it inside a cell edit).
            SETCALCAMB(false);
            key = INKEYTRAP(2.0);
            SETCALCAMB(true);
        }
        // The key callback also gets the 0 of a wait without a key, and it has to call PTAPPLYKEY
        // itself for the keys it leaves alone.
        if (t.keys) t.keys(key, t);
        else PTAPPLYKEY(key);
        if (key == 0) raise(t, 13);
        // Tested before the next repaint, so a closing command does not redraw the rows.
        if (t.exit) break;
    }
    c.refresh();
    // The window that was current before may have been closed during the run, hence the test.
    if (t.own_window && PWISOPEN(was_win)) PWSELECT(was_win);
    ws().select(was_area);
    g = saved;
    return t;
}

// The table's window is selected first because XPWCLOSE closes the current window. PTPACK comes
// before the close, so its events still find the browser's window open.
int XPTKILL(PTTABLE& t) {
    if (t.own_window && PWISOPEN(t.window)) PWSELECT(t.window);
    PTPACK(&t);
    if (PWCURWIN() == t.window) XPWCLOSE();
    return t.last_command;
}

PTTABLE* ATABELEM() { return g.table; }

// Returns true when the key was dealt with, a refused one included, and false when the caller may
// use it for something else, as with an unknown key or an edit key on an empty table.
bool PTAPPLYKEY(int key) {
    PTTABLE* tp = g.table;
    if (!tp) return false;
    PTTABLE& t = *tp;
    int ncols = static_cast<int>(t.cols.size());
    switch (key) {
    case term::K_DOWN: case term::K_CTRL_DOWN: move(t, 1); return true;
    case term::K_PGDN: move(t, data_rows()); return true;
    case term::K_CTRL_PGDN:
        // The last screen row is only a wish: in a scope of four rows draw_rows finds three above
        // and lowers cur_row to 3.
        if (!t.empty) PTGOBOTTOM(), t.cur_row = data_rows() - 1;
        return true;
    case term::K_UP: case term::K_CTRL_UP: move(t, -1); return true;
    case term::K_PGUP: move(t, -data_rows()); return true;
    case term::K_CTRL_PGUP:
        if (!t.empty) PTGOTOP(), t.cur_row = 0;
        return true;
    case term::K_RIGHT: case term::K_CTRL_RIGHT:
        if (t.col < ncols) ++t.col;
        else raise(t, 4);
        return true;
    case term::K_LEFT: case term::K_CTRL_LEFT:
        if (t.col > 1) --t.col;
        else raise(t, 3);
        return true;
    case term::K_HOME: case term::K_CTRL_HOME: t.col = 1; return true;
    case term::K_END: case term::K_CTRL_END: t.col = ncols; return true;
    case term::K_INS: READINSERT(!READINSERT()); return true;
    case term::K_ESC: PTCOMMAND(2); return true;
    case term::K_F10: PTCOMMAND(1); return true;
    default: break;
    }
    bool edit_key = (key >= 32 && key <= 239) || key == term::K_ENTER || key == term::K_DEL || ISKEYCALCA(key);
    if (!edit_key || t.empty) return false;
    if (t.editing) {
        // PTLOCK gives true when the cell must not be edited; event 0 reports the refusal.
        if (PTLOCK()) {
            raise(t, 0);
            return true;
        }
        // The callbacks asked just before may have moved the area, and the edit has to hit the
        // record shown as current.
        if (dbf::Area* a = area_of(t)) a->go(t.recno);
        edit_cell(t, key);
        return true;
    }
    if (t.locked && t.locked()) {
        raise(t, 0);
        return true;
    }
    // In a read-only browse Enter selects the row, while with editing it opens the cell and F10
    // selects.
    if (key == term::K_ENTER) {
        PTCOMMAND(1);
        return true;
    }
    return false;
}

// The command is recorded even when nothing else is done for it, as with 4, and XPTKILL returns
// the last one. Commands 6 and 7 test for emptiness again first, because rows may have come or
// gone since.
void PTCOMMAND(int command) {
    PTTABLE* t = g.table;
    if (!t) return;
    t->last_command = command;
    dbf::Area* a = area_of(*t);
    switch (command) {
    case 1: case 2: t->exit = true; break;
    case 3:
        if (a) t->remembered = a->recno();
        PTISEMPTY(t);
        break;
    case 4: break;
    case 5: move(*t, -1); break;
    case 6:
        PTISEMPTY(t);
        if (!t->empty) PTGOBOTTOM(), t->cur_row = data_rows() - 1;
        break;
    case 7:
        PTISEMPTY(t);
        if (!t->empty) PTGOTOP(), t->cur_row = 0;
        break;
    default: break;
    }
}

// The public variable PTEVENT may hold a block that sees the event first; the default action
// follows in either case. Event 7 closes the current window, so it has to follow event 6 with no
// other window left open in between, as PTPACK does. Event 13 repaints through PTSKIP, so `t` must
// be the current table.
void PTEVENT(int event, PTTABLE& t) {
    Value hook = Vars::global().get("PTEVENT");
    if (hook.is_block()) {
        Value args[2] = {Value(event), Value()};
        hook.call(std::span<Value>(args, 2));
    }
    if (event >= 0 && event <= 4) {
        error_beep();
    } else if (event == 6) {
        PSOOB("Работа с диском|  Минуточку..."_cp);
    } else if (event == 7) {
        XPWCLOSE();
    } else if (event == 13) {
        draw_rows(t, true);
    }
}

PtFlag PTFILTER() { return g.table ? g.table->in_scope : PtFlag(); }
PtFlag PTFILTER(PtFlag scope) {
    if (!g.table) return {};
    // The new condition is in place before the move, and the old one is returned so that the
    // caller can put it back. The move and the emptiness test go by the seek key; the condition is
    // applied when rows are drawn or skipped.
    PtFlag old = std::exchange(g.table->in_scope, std::move(scope));
    PTGOTOP();
    g.table->cur_row = 0;
    PTISEMPTY(g.table);
    return old;
}

std::function<Value()> PTTOPDATA() { return g.table ? g.table->top_key : std::function<Value()>(); }
std::function<Value()> PTTOPDATA(std::function<Value()> key) {
    if (!g.table) return {};
    auto old = std::exchange(g.table->top_key, std::move(key));
    PTGOTOP();
    g.table->cur_row = 0;
    PTISEMPTY(g.table);
    return old;
}

// Goes to the first row of the seek key, or of the whole table when there is no key.
void PTGOTOP() {
    if (!g.table) return;
    dbf::Area* a = area_of(*g.table);
    if (!a) return;
    Value key = top_key(*g.table);
    if (!key.is_nil()) a->seek(key);
    else a->top();
    g.table->recno = a->recno();
}

void PTGOBOTTOM() {
    if (!g.table) return;
    dbf::Area* a = area_of(*g.table);
    if (!a) return;
    Value key = top_key(*g.table);
    if (key.is_nil()) {
        a->bottom();
    } else {
        // The last row of a key is found by seeking the key after it and stepping back one row.
        // Text "0042" becomes "0043", the number 41 becomes 42, and a date moves on by one day.
        Value next;
        if (key.is_text()) {
            std::string s = key.text();
            if (!s.empty()) s.back() = static_cast<char>(static_cast<unsigned char>(s.back()) + 1);
            next = Value(s);
        } else if (key.is_number()) {
            next = Value(key.num() + Num(1));
        } else if (key.is_date()) {
            next = Value(key.date() + 1);
        }
        a->seek(next, true);
        // At the end of the file nothing follows the key, so the table's last row is the one
        // wanted.
        if (a->eof()) a->bottom();
        else a->skip(-1);
    }
    g.table->recno = a->recno();
}

// Steps through rows of the scope and returns the signed number really passed: 3 for PTSKIP(5)
// with three rows left, -2 for PTSKIP(-5) with two above. A step that leaves the scope is taken
// back and not counted. If the row returned to is outside the scope as well, the area goes past
// its last record.
long PTSKIP(long n) {
    if (!g.table) return 0;
    PTTABLE& t = *g.table;
    dbf::Area* a = area_of(t);
    if (!a) return 0;
    auto to_end = [&] { a->go(a->reccount() + 1); };
    long moved = 0;
    if (n == 0) {
        a->skip(0);
    } else if (n > 0) {
        while (moved < n) {
            a->skip(1);
            if (a->eof()) {
                a->skip(-1);
                if (!in_scope(t)) to_end();
                break;
            }
            if (!in_scope(t)) {
                a->skip(-1);
                if (!in_scope(t)) to_end();
                break;
            }
            ++moved;
        }
    } else {
        while (moved > n) {
            a->skip(-1);
            if (a->bof()) {
                // Before the first record, PTGOTOP puts the pointer back on the first row.
                PTGOTOP();
                break;
            }
            if (!in_scope(t)) {
                a->skip(1);
                if (!in_scope(t)) to_end();
                break;
            }
            --moved;
        }
    }
    t.recno = a->recno();
    return moved;
}

// Goes by the seek key alone and stores its answer in the table. A missing area counts as empty,
// and a null argument means the current table.
bool PTISEMPTY(PTTABLE* tp) {
    PTTABLE* t = tp ? tp : g.table;
    if (!t) return true;
    dbf::Area* a = area_of(*t);
    if (!a) return t->empty = true;
    // The test moves the pointer; `keep` returns it to its record on leaving.
    dbf::KeepPlace keep(a);
    Value key = top_key(*t);
    t->empty = key.is_nil() ? !a->top() : !a->seek(key);
    return t->empty;
}

bool PTEMPTY() { return g.table ? g.table->empty : true; }

bool PTAPPEND() {
    if (!g.table) return false;
    dbf::Area* a = area_of(*g.table);
    if (!a) return false;
    // The new record must also be locked, since the event 9 callback may fill it at once. On
    // failure the table's own state stays as it was.
    if (!a->append() || sys::neterr() || !a->locked()) return false;
    g.table->empty = false;
    g.table->recno = a->recno();
    raise(*g.table, 9);
    g.table->col = 1;
    return true;
}

void PTFOOT(const std::string& text, std::optional<int> column, bool pad) {
    if (!g.table) return;
    PTTABLE& t = *g.table;
    int n = static_cast<int>(t.cols.size());
    // The footer is one string for the whole window, in which a column's text replaces the bytes
    // at its start. With widths 10 and 5, column 2 starts at 11, so a padded text needs 16 bytes
    // and a shorter footer is lengthened with blanks first.
    int c = std::clamp(column.value_or(t.col), 1, n);
    std::size_t left = static_cast<std::size_t>(t.col_left[static_cast<std::size_t>(c - 1)]);
    std::string piece = pad ? text::padr(text, static_cast<std::size_t>(t.cols[static_cast<std::size_t>(c - 1)].width)) : text;
    if (t.footer.size() < left + piece.size()) t.footer.resize(left + piece.size(), ' ');
    t.footer.replace(left, piece.size(), piece);
    PWSETOBJECT(OBJ_FOOTER, Value(t.footer), Value("R"));
}

// True means "do not edit": there is no table, the column is not editable, or the row is locked by
// the callback.
bool PTLOCK() {
    if (!g.table) return true;
    PTTABLE& t = *g.table;
    bool col_ok = t.col >= 1 && t.col <= static_cast<int>(t.cols.size()) && t.cols[static_cast<std::size_t>(t.col - 1)].editable;
    return !col_ok || (t.locked && t.locked());
}

bool PTBOLD() { return g.table && g.table->bold && g.table->bold(); }

// Keys wait here until XPTRUN takes them; false means that ten are waiting already and the key was
// dropped.
bool PTSENDKEY(int key) {
    if (!g.table || g.table->queue.size() >= 10) return false;
    g.table->queue.push_back(key);
    return true;
}

Value PTGETSETKEY(int key) {
    switch (key) {
    case term::K_ENTER: case term::K_UP: case term::K_DOWN: case term::K_PGUP: case term::K_PGDN:
    case term::K_CTRL_PGUP: case term::K_CTRL_PGDN: case term::K_CTRL_UP: case term::K_CTRL_DOWN:
    case term::K_CTRL_LEFT: case term::K_CTRL_RIGHT: case term::K_CTRL_HOME: case term::K_CTRL_END:
        // The handler ends the edit with PK_SAVE and sends the key on to the table, so Down stores
        // the cell and moves a row. Enter stores and stays.
        return Value::block([key](std::span<Value>) {
            if (key != term::K_ENTER) PTSENDKEY(key);
            return Value(PK_SAVE);
        });
    case PK_CALC: return GETCALCAMB();
    default: return ISKEYCALCA(key) ? GETCALCAMB() : Value();
    }
}

// Bold goes before the editable state except in the cell that can be edited, where 24 or 25 shows
// whether editing is possible. Without editing the current row has no special cell.
int XPCOLOR(PTTABLE& t, int column, bool current_row) {
    if (t.empty) return 31;
    bool col_ok = column >= 1 && column <= static_cast<int>(t.cols.size()) && t.cols[static_cast<std::size_t>(column - 1)].editable;
    bool can = col_ok && !(t.locked && t.locked());
    bool bold = t.bold && t.bold();
    if (current_row) {
        if (t.editing && column == t.col) return can ? 24 : 25;
        return bold ? 27 : can ? 17 : 18;
    }
    return bold ? 26 : can ? 2 : 10;
}

// Packs nothing itself: it adds the aliases with deleted rows to the public array PAPACKALIAS,
// without regard to case and without repeating one. With nothing deleted it returns before event
// 6, so the two events stay paired.
void PTPACK(PTTABLE* tp) {
    PTTABLE* t = tp ? tp : g.table;
    if (!t || !t->deleted) return;
    raise(*t, 6);
    Value list = Vars::global().get("PAPACKALIAS");
    if (!list.is_array()) list = Value::array();
    auto add = [&](const std::string& alias) {
        for (const Value& v : *list.arr())
            if (v.is_text() && text::upper(v.text()) == text::upper(alias)) return;
        list.arr()->push_back(Value(alias));
    };
    for (PTSUBTAB& s : t->subs)
        if (s.deleted) add(s.alias), s.deleted = false;
    add(t->alias);
    t->deleted = false;
    Vars::global().make_public("PAPACKALIAS", list);
    PTISEMPTY(t);
    raise(*t, 7);
}

// Without an alias, or with the table's own, the sub-table rows of the current record are deleted
// first and the record itself last, so that `belongs` and `seek_key` can still refer to it.
// Another alias deletes just the current row of that area.
bool XPTDELETE(const std::string& alias) {
    PTTABLE* t = g.table;
    if (!t) return false;
    if (alias.empty() || text::upper(alias) == text::upper(t->alias)) {
        for (PTSUBTAB& s : t->subs) {
            dbf::Area* sa = ws().area(s.alias);
            if (!sa) continue;
            dbf::KeepPlace keep(sa);
            if (s.seek_key) {
                int was = sa->order();
                if (s.order) sa->set_order(s.order);
                // The matching rows stand together in this order, so the first one that does not
                // belong ends the run. Without `belongs` the run goes on to the end of the table.
                // A row whose lock is refused stays and is passed over.
                for (sa->seek(s.seek_key()); !sa->eof() && (!s.belongs || s.belongs()); sa->skip(1))
                    if (sa->lock() && sa->del()) s.deleted = true;
                // The order goes back before `keep` returns the pointer at the end of the block.
                sa->set_order(was);
            } else {
                // Without a seek key the rows may stand anywhere, so `belongs` is asked for each
                // row of the sub-table.
                for (sa->top(); !sa->eof(); sa->skip(1))
                    if ((!s.belongs || s.belongs()) && sa->lock() && sa->del()) s.deleted = true;
            }
        }
        dbf::Area* a = area_of(*t);
        // Lock, delete and commit must all succeed before the table is marked and event 10 is
        // raised.
        if (!a || !a->lock() || !a->del() || !a->commit()) return false;
        PTISEMPTY(t);
        t->deleted = true;
        raise(*t, 10);
        return true;
    }
    // The table's own mark is set with the sub-table's, because PTPACK does nothing without it.
    dbf::Area* o = ws().area(alias);
    if (!o || !o->lock() || !o->del() || !o->commit()) return false;
    for (PTSUBTAB& s : t->subs)
        if (text::upper(s.alias) == text::upper(alias)) s.deleted = true, t->deleted = true;
    return true;
}

// The callback ignores a value passed for storing, and `editable` false makes PTLOCK refuse the
// cell.
PTCOLUMN shown_column(std::string header, int width, std::function<Value()> get) {
    PTCOLUMN c;
    c.header = std::move(header);
    c.width = width;
    c.editable = false;
    c.data = [get = std::move(get)](const std::optional<Value>&) { return get(); };
    return c;
}

}  // namespace tarvel::ui
