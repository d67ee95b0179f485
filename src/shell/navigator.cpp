/*
 * Walks the register `LPU` as a tree: a row's `NPPPREV` holds the `NPP` of its parent, order 1
 * finds a row by its own code and order 2 finds the children of a code. Each level is a browse run
 * by `run_list`, and Enter opens the next one through `open_level`, nested inside the handler of
 * the outer list. The lists share a single work area, so code that moves it must put back order 2
 * and the row before the outer browse goes on. Keys pass through `common_keys`, then
 * `report_keys`, then the level's own cases, and what is left goes to `PTAPPLYKEY`. Reports,
 * statement browses and contracts are reached through callbacks that may be unset.
 */
#include "shell/navigator.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "shell/koeff.hpp"
#include "shell/menuyear.hpp"
#include "shell/mo_params.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"
#include "shell/sumsmo.hpp"
#include "shell/year.hpp"
#include "ui/frame.hpp"
#include "ui/get.hpp"
#include "ui/menu.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

namespace {

using dbf::ws;

Vars& vars() { return Vars::global(); }

std::string year_text() {
    Value v = vars().get("CSETYEAR");
    return v.is_text() ? v.text() : std::string();
}
int year_num() { return static_cast<int>(Num::val(year_text()).to_int()); }

// Null when the register is not open. `NAVIGATE` tests this before it runs a list, and the list
// code below relies on that test.
dbf::Area* lpu() { return ws().area("LPU"); }


// The callback slots are statics inside functions, so they are constructed on first use and a
// setter may run during start-up in whatever order. An empty slot means that nothing opens.
std::function<void(const std::string&)>& mo_contracts() {
    static std::function<void(const std::string&)> f;
    return f;
}

std::function<void()>& mo_opener() {
    static std::function<void()> f;
    return f;
}

std::function<std::vector<std::string>(int)>& report_opener() {
    static std::function<std::vector<std::string>(int)> f;
    return f;
}

// Index keys are the code right-aligned in four characters, so 27 is sought as "  27"; a key built
// in another way would miss the row.
std::string key4(long code) { return str(Num(code), 4); }

// The test for a terminal lets the key handlers run without one.
void two_beeps() {
    if (term::installed()) ui::error_beep();
}

// One open list of the navigator: its level, the code of its parent row and the search text typed.
struct NavList {
    NavLevel level = NavLevel::Territories;
    // Zero is the parent of the territories, so the default describes the top list.
    long parent = 0;
    int top = 1;         // the screen row of the window's top
    std::string search;  // the incremental search text
};

// The lists open now, the innermost last.
std::vector<NavList*>& lists() {
    // Holds plain pointers to `NavList` objects that live on the stack of `NAVIGATE` or
    // `open_level`. `run_list` pushes and pops them, and an entry must not outlive its run.
    static std::vector<NavList*> l;
    return l;
}
NavList* current_list() { return lists().empty() ? nullptr : lists().back(); }

struct StatusRow {
    NavLevel level;
    int from;  // the first year of the line
    const char* text;
};
// The status lines by level, the latest years first.
const StatusRow kStatus[] = {
    {NavLevel::Territories, 2017, "3Договор 4Финанс 5СрСт-ть 7ПоискМО 8Свод 9Итоги"},
    {NavLevel::Territories, 2013, "2КоэфТар 3Договор 4Финанс 5СрСт-ть 7ПоискМО 8Свод 9Итоги"},
    {NavLevel::Territories, 2010, "2КоэфТар 3Договор 4Финанс 5СрСт-ть 7КоэфТер 8Свод 9Итоги"},
    {NavLevel::Territories, 0, "2КоэфТар 3Договор 4ЛПУ 5СрСт-ть 7КоэфТер 8Свод 9Итоги"},
    {NavLevel::Districts, 2013, "5СрСт-ть 7ПоискМО 8Свод 9Итоги"},
    {NavLevel::Districts, 2010, "5СрСт-ть 8Свод 9Итоги"},
    {NavLevel::Districts, 0, "3Договор 5СрСт-ть 8Свод 9Итоги"},
    {NavLevel::Mo, 2017, "5План 6Справки 7ПоискМО 8Свод 9Итоги"},
    {NavLevel::Mo, 2013, "2КоэфТар 5План 6Справки 7ПоискМО 8Свод 9Итоги"},
    {NavLevel::Mo, 2011, "2КоэфТар 4ПланПМ 5План 6Справки 7КоэфТер 8Свод 9Итоги"},
    {NavLevel::Mo, 2010, "2КоэфТар 5План 6Справки 7КоэфТер 8Свод 9Итоги"},
    {NavLevel::Mo, 0, "2КоэфТар 3Договор 4Финанс 5План 6Справки 7КоэфТер 8Свод 9Итоги"},
};

// The screen row of the current row of a browse whose window top is `top`.
int current_screen_row(const NavList& l, const ui::PTTABLE& t) { return l.top + 1 + t.header_rows + 1 + t.cur_row; }

// The footer: for the МО list the rest of the name, then the search text at the start of the first column.
void paint_footer(ui::PTTABLE& t) {
    NavList* l = current_list();
    if (!l) return;
    std::string foot;
    // The name column shows the first 50 characters, so the footer starts at character 50. `min`
    // keeps `substr` within a shorter name, which then gives an empty rest, and the padding wipes
    // what a longer name left behind.
    if (l->level == NavLevel::Mo && !t.empty)
        foot = text::padr(fld::text(lpu(), "NAME").substr(std::min<std::size_t>(50, fld::text(lpu(), "NAME").size())), 50);
    ui::PTFOOT(foot, 1);
    // Written after the name because both start in column 1.
    if (!l->search.empty()) ui::PTFOOT(l->search, 1, false);
}

void run_list(NavList& l, const std::string& title, int height, std::uint32_t start_at);

// Runs the МО list or the district list under the row `row` of the register, starting on `start_at` (0: the
// first row), then puts the register back on `row`.
void open_level(ui::PTTABLE& t, std::uint32_t row, NavLevel level, std::uint32_t start_at) {
    dbf::Area* a = lpu();
    NavList* outer = current_list();
    a->go(row);
    // Only a top row sets these two flags anew. A district row leaves them as they were, so an МО
    // list opened from a district still runs with `LRAION` true, while one opened straight from a
    // territory has it false.
    if (fld::n(a, "NPPPREV") == 0) {
        vars().set("LEXTMAIN", year_text() < "2021" && fld::n(a, "NPP") == 27);
        vars().set("LRAION", false);
    }
    if (level == NavLevel::Districts) vars().set("LRAION", true);
    NavList inner;
    inner.level = level;
    inner.parent = fld::n(a, "NPP");
    const int rows = term::installed() ? term::con().rows() : 25;
    // The inner window opens just below the current row of the outer list, but no lower than lets
    // its 20 rows fit: on a console of 25 rows the top is at most 4.
    inner.top = std::clamp(outer ? current_screen_row(*outer, t) + 1 : 1, 1, std::max(1, rows - 21));
    run_list(inner, fld::trim(a, "NAME"), 20, start_at);
    // The inner list leaves the area on one of its own rows. The outer browse reads the same area,
    // so it needs order 2, the row and its `recno` back.
    a->set_order(2);
    a->go(row);
    t.recno = row;
}

// The key of Enter on a territory or district row.
void open_row(ui::PTTABLE& t) {
    dbf::Area* a = lpu();
    a->go(t.recno);
    const std::uint32_t row = a->recno();
    // `ISRECURS` judges the row the area stands on, hence the `go` above. It restores the place,
    // so `row` is still the parent to open.
    open_level(t, row, ISRECURS() ? NavLevel::Districts : NavLevel::Mo, 0);
}

// Seeks the first row of the list whose name begins with `prefix`, whatever the case of either; the area
// stays where it was when there is none.
bool seek_name(const NavList& l, const std::string& prefix) {
    // Walks the children of the parent one by one in order 2. On success the area stays on the
    // match, and `incremental` reads the row number from there.
    dbf::Area* a = lpu();
    const std::uint32_t was = a->recno();
    const std::string want = text::upper(prefix);
    a->set_order(2);
    for (a->seek(Value(key4(l.parent))); !a->eof() && fld::n(a, "NPPPREV") == l.parent; a->skip()) {
        const std::string name = text::upper(fld::text(a, "NAME"));
        if (name.compare(0, want.size(), want) == 0) return true;
    }
    a->go(was);
    return false;
}

char search_char(int key) { return search_key_char(key); }

// Makes the register row `rec` the current row of the list, with the rows before it above it as far as the
// window shows them.
void show_row(long parent, ui::PTTABLE& t, std::uint32_t rec) {
    // The row's place in the window is the number of siblings before it: the third row gives
    // `cur_row` 2. The count stops at 100, which bounds the walk in a long list.
    dbf::Area* a = lpu();
    int before = 0;
    a->set_order(2);
    for (a->seek(Value(key4(parent))); !a->eof() && a->recno() != rec && fld::n(a, "NPPPREV") == parent && before < 100;
         a->skip())
        ++before;
    // The walk may have stopped short of `rec` or run off the end, so the area is placed
    // explicitly.
    a->go(rec);
    t.recno = rec;
    t.cur_row = before;
}

// The incremental search; true when the key was one of its keys.
bool incremental(NavList& l, int key, ui::PTTABLE& t) {
    dbf::Area* a = lpu();
    if (key == term::K_BS && !l.search.empty()) {
        l.search.pop_back();
        // When the last character is deleted there is nothing to seek and the list stays on its
        // row.
        if (!l.search.empty() && seek_name(l, l.search)) show_row(l.parent, t, a->recno());
        paint_footer(t);
        return true;
    }
    const char c = search_char(key);
    // A key that cannot belong to a name ends the search but returns false, so it still does its
    // ordinary work, such as moving or opening.
    if (!c) {
        if (!l.search.empty()) {
            l.search.clear();
            paint_footer(t);
        }
        return false;
    }
    // The search text holds at most five characters; a sixth only beeps and is consumed.
    if (l.search.size() > 4) {
        two_beeps();
        return true;
    }
    // A character is added only if some name in this list begins with the longer text. The stored
    // text therefore keeps matching a row, and a rejected character leaves both text and row
    // unchanged.
    if (seek_name(l, l.search + c)) {
        l.search += c;
        show_row(l.parent, t, a->recno());
    } else if (term::installed()) {
        term::con().tone(400, 1);
        a->go(t.recno);
    }
    paint_footer(t);
    return true;
}

// The code form: the code typed, or -1 when it was left with Esc.
long ask_code() {
    // The form edits `code` through a block: called with an argument it stores the value, called
    // without one it returns the current value. The block holds a reference to the local, so the
    // form must finish before this function returns.
    ui::PWDESC d = ui::centred_box(7, 30, std::string("Поиск МО по коду"_cp), 3);
    ui::XPWOPEN(d);
    Value code(0);
    std::vector<ui::PGFIELD> fields(2);
    fields[0].label_row = 1;
    fields[0].label_col = 1;
    fields[0].label = std::string(" ~Введите код МО "_cp);
    fields[0].var = Value::block([&code](std::span<Value> args) {
        if (!args.empty()) code = args[0];
        return code;
    });
    // Three digits keep a typed code within the four-character index key.
    fields[0].picture = "999";
    term::con().say(3, 0, std::string(30, static_cast<char>(0xC4)));  // a line of "─"
    fields[1].label_row = 4;
    fields[1].label_col = 8;
    fields[1].label = std::string("~Продолжить"_cp);
    fields[1].reader = ui::RD_BUTTON;
    // The button yields `PK_SAVE`, the value that ends the form as saved.
    fields[1].cargo = Value::block([](std::span<Value>) { return Value(ui::PK_SAVE); });
    ui::PGFORM form = ui::XPNEWGET(fields);
    ui::FormResult r = ui::XPRUNGET(form);
    ui::XPWCLOSE();
    if (!r.saved) return -1;
    return static_cast<long>(code.num().to_int());
}

std::string code_text(long code) { return text::alltrim(key4(code)); }

// The trimmed name of the register row with the code, or "".
std::string name_of(long code) {
    dbf::Area* a = lpu();
    // The name is copied into the result before `keep` is destroyed, so the place is restored
    // without affecting what is returned.
    dbf::KeepPlace keep(a);
    return dbf::seek_in(a, 1, Value(key4(code))) ? fld::trim(a, "NAME") : std::string();
}

// F7 from 2013: the code search.
void code_search(NavList& l, ui::PTTABLE& t) {
    // Classifies the code with two lookups before it moves the list. Suppose 312 has no children
    // and its `NPPPREV` is 27, and 27 has parent 0: from the territory list this opens the МО list
    // of 27 standing on 312. In the МО list of another parent the same code is refused with the
    // name of 27.
    dbf::Area* a = lpu();
    const std::uint32_t here = t.recno;
    const long code = ask_code();
    if (code < 0) return;
    const std::string shown = code_text(code);
    long parent_row = -1, own_parent = 0;
    std::uint32_t found = 0;
    {
        dbf::KeepPlace keep(a);
        // A hit in order 2 means that some row names this code as its parent, so it belongs to a
        // territory or district and not to an МО.
        if (dbf::seek_in(a, 2, Value(key4(code)))) parent_row = code;
        if (dbf::seek_in(a, 1, Value(key4(code)))) {
            found = a->recno();
            own_parent = fld::n(a, "NPPPREV");
        }
    }
    // Each refusal ends on the row the search started from, in order 2, as the open browse
    // expects.
    auto refuse = [&](const std::string& text) {
        ui::PMSG(text);
        a->set_order(2);
        a->go(here);
        t.recno = here;
    };
    // A row without children that hangs directly under 0 is also a territory.
    if (parent_row >= 0 || (found && own_parent == 0)) {
        std::string name = name_of(code);
        refuse("Сообщение|'"_cp + shown + "' является кодом территории '"_cp + name + "'");
        return;
    }
    if (!found) {
        refuse("Сообщение|Код '"_cp + shown + "' не найден в справочнике Lpu.dbf"_cp);
        return;
    }
    dbf::Area* p = a;
    // The parent of the parent: 0 when the МО belongs directly to a territory, otherwise the
    // territory above its district.
    long grand = 0;
    std::uint32_t parent_rec = 0;
    {
        dbf::KeepPlace keep(p);
        if (dbf::seek_in(p, 1, Value(key4(own_parent)))) {
            grand = fld::n(p, "NPPPREV");
            parent_rec = p->recno();
        }
    }
    // From an МО list the search only moves within that list, because it is already the innermost
    // level.
    if (l.level == NavLevel::Mo) {
        if (own_parent != l.parent) {
            refuse("Сообщение|МО с кодом '"_cp + shown + "' принадлежит территории '"_cp + name_of(own_parent) + "'");
            return;
        }
        show_row(l.parent, t, found);
        return;
    }
    if (grand == 0 && l.level == NavLevel::Districts) {
        refuse("Сообщение|МО с кодом '"_cp + shown + "'  принадлежит территории '"_cp + name_of(own_parent) + "'");
        return;
    }
    if (!parent_rec) {
        refuse("Сообщение|Код '"_cp + shown + "' не найден в справочнике Lpu.dbf"_cp);
        return;
    }
    // Goes straight to the МО list even if the parent is a district two levels down. `open_level`
    // leaves `t` on the parent row, which may not belong to this list, so the starting row is put
    // back afterwards.
    open_level(t, parent_rec, NavLevel::Mo, found);
    a->go(here);
    t.recno = here;
}

// Opens the report dialog of `mode` on the current row; the list comes back to the row.
void open_report(int mode, ui::PTTABLE& t) {
    if (!report_opener()) return;
    const std::uint32_t row = t.recno;
    lpu()->go(row);
    // The text the dialog returns is ignored here; only `average_costs` uses it.
    report_opener()(mode);
    lpu()->set_order(2);
    lpu()->go(row);
    t.recno = row;
}

// F5 of the territory and district lists: the menu of the two average costs, then the viewer on "SVOD.TXT"
// with the report dialog of mode 1 or 2 as the action that creates it; the document's files go afterwards.
void average_costs(ui::PTTABLE& t) {
    static const char* const kItems[] = {"~1.Средняя стоимость 1-го посещения по территориям",
                                         "~2.Средняя стоимость 1-го посещения по выбранной врач.специальности"};
    std::vector<ui::PMITEM> items;
    for (int i = 0; i < 2; ++i) items.push_back(ui::PMITEM::item(text::to_cp866(kItems[i]), Value(i + 1), true));
    const int mode = ui::PMENU(std::nullopt, std::nullopt, items, 1, 2, 5);
    if (mode <= 0) return;
    // Skips the "~" that marks the hot letter in a menu prompt.
    const std::string title = text::to_cp866(kItems[mode - 1] + 1);  // the item as shown
    const std::string file = folders().tmp + "SVOD.TXT";
    const std::uint32_t row = t.recno;
    lpu()->go(row);
    // Captures `mode` and `row` by value and goes to the row itself, so it does not depend on
    // where the viewer left the area. With no dialog installed, or with an empty text from it, it
    // returns no document.
    CreateDoc create = [mode, row]() -> std::optional<MGREPORT> {
        if (!report_opener()) return std::nullopt;
        lpu()->go(row);
        std::vector<std::string> text = report_opener()(mode);
        lpu()->set_order(2);
        lpu()->go(row);
        if (text.empty()) return std::nullopt;
        return MGREPORT::text(std::move(text));
    };
    VIEWDOC(title, file, create, BSETPRN, mode);
    // The file serves the viewer only, so it is removed once the viewer returns, and the next call
    // starts without it.
    PDELFILEOUT(file);
    lpu()->set_order(2);
    lpu()->go(row);
    t.recno = row;
}

// The report keys: F8 the summary report, Ctrl+F8 the volumes, F9 the period totals, F3 the contracts
// register (territories always, districts and МО before 2010), in the МО list F6 the certificate menu.
bool report_keys(int key, ui::PTTABLE& t, bool mo_list) {
    if (key == term::K_F8 || key == term::K_F9 || key == term::K_CTRL_F8) {
        open_report(key == term::K_F8 ? 6 : key == term::K_F9 ? 4 : 12, t);
        return true;
    }
    if (key == term::K_F5 && !mo_list) {
        average_costs(t);
        return true;
    }
    // F3 is consumed even where it opens nothing, as on a district or МО from 2010, so it does not
    // reach the browse's own handling.
    if (key == term::K_F3) {
        const NavList* l = current_list();
        if (year_num() < 2010 || (!mo_list && l && l->level == NavLevel::Territories)) open_report(7, t);
        return true;
    }
    // F5 in the МО list and F6 in the other lists come out false here and go on to the level's
    // handler.
    if (key != term::K_F6 || !mo_list) return false;
    static const char* const kItems[] = {"~1.Расчет по методике по ЛПУ(тер-рии) ", "~2.Справка об оплате мед.услуг        ",
                                         "~3.Сводная справка об оплате мед.услуг", "~4.Справка об оплате стоматологии"};
    int start = 1;
    std::vector<ui::PMITEM> items;
    for (const auto& c : certificate_menu(year_text(), &start))
        items.push_back(ui::PMITEM::item(text::to_cp866(kItems[c.mode - 8]), Value(c.mode), c.enabled));
    // The prompts are indexed by mode minus 8, so modes 8 to 11 take texts 0 to 3; a new mode
    // needs its text at the matching index.
    const int mode = ui::PMENU(std::nullopt, std::nullopt, items, start, 2, 5);
    if (mode > 0) open_report(mode, t);
    return true;
}

// The keys every level shares: the empty list, the search, F7.
bool common_keys(int key, ui::PTTABLE& t) {
    NavList* l = current_list();
    // With no current row the other actions have nothing to work on, so only leaving the list is
    // passed on and the remaining keys are swallowed.
    if (t.empty) {
        if (key == term::K_ESC || key == term::K_F10) ui::PTAPPLYKEY(key);
        return true;
    }
    if (key == ui::PK_TABSTART) return true;
    // The search comes before the function keys so that they clear its text before they act.
    if (l && incremental(*l, key, t)) return true;
    // Before 2013 F7 falls through to the coefficient grids in `SELLPU` and `VEDLPU`, whose own
    // year limits are the complement of this one.
    if (key == term::K_F7 && l && year_num() >= 2013) {
        code_search(*l, t);
        return true;
    }
    return false;
}

// Builds the columns and handlers for the level, then runs the browse over the rows whose
// `NPPPREV` is the parent. It returns when the list is left, with the area wherever the browse
// ended; restoring it is the caller's task.
void run_list(NavList& l, const std::string& title, int height, std::uint32_t start_at) {
    dbf::Area* a = lpu();
    a->set_order(2);
    const long parent = l.parent;
    std::vector<ui::PTCOLUMN> cols;
    auto column = [&](const std::string& header, int width, std::function<Value()> get) {
        cols.push_back(ui::shown_column(header, width, std::move(get)));
    };
    auto name = [](int width) {
        return [width] { return Value(text::padr(fld::text(lpu(), "NAME"), static_cast<std::size_t>(width)).substr(0, static_cast<std::size_t>(width))); };
    };
    ui::PWDESC d;
    d.height = height;
    d.title = title;
    d.shadow = true;
    d.mode = 5;
    d.top = l.top;
    ui::PtKeys keys = SELLPU;
    // Unlike `MYEVSELLPU`, this passes event 11 to the standard handler too and paints the search
    // text afterwards, so that it stays visible.
    ui::PtEvent event = [](int e, ui::PTTABLE& t) {
        ui::PTEVENT(e, t);
        if (e == 11) paint_footer(t);
    };
    if (l.level == NavLevel::Territories) {
        column(std::string("Наименование"_cp), 35, name(35));
    } else if (l.level == NavLevel::Districts) {
        column(std::string("          Наименование"_cp), 35, name(35));
    } else {
        column(std::string("          Наименование"_cp), 50, name(50));
        column(std::string("Код"_cp), 4, [] { return Value(key4(fld::n(lpu(), "NPP"))); });
        column(std::string("Ур."_cp), 4, [] { return Value(text::padr(SAYCAT("LPU"), 4)); });
        column(std::string("ОМС"_cp), 4, [] { return Value(fld::get(lpu(), "FOMC").logical() ? std::string("ОМС "_cp) : std::string("    ")); });
        keys = VEDLPU;
        event = MYEVSELLPU;
    }
    if (start_at) a->go(start_at);
    else a->seek(Value(key4(parent)));
    // The condition bounds the browse to the children of `parent` and the key block gives their
    // common key in order 2. Both capture the number by value rather than the `NavList`.
    auto t = ui::XPTNEW(cols, keys, {}, {}, event, [parent] { return fld::n(lpu(), "NPPPREV") == parent; },
                        [parent] { return Value(key4(parent)); }, d, nav_status(l.level, year_text()),
                        std::nullopt, true, {}, "LPU");
    // The window position is kept in the table object, so a starting row can be applied only once
    // that exists.
    if (start_at) show_row(parent, *t, start_at);
    // The handlers find their list through `current_list`, so it must be registered before the
    // browse starts.
    lists().push_back(&l);
    try {
        ui::XPTRUN(*t, false, true);
    } catch (...) {
        // An exception must also remove the entry, or the stack would keep a pointer to a
        // destroyed `NavList`.
        lists().pop_back();
        ui::XPTKILL(*t);
        throw;
    }
    lists().pop_back();
    ui::XPTKILL(*t);
}

}  // namespace

// The first line of the level whose year is not later than the given one wins, which is why the
// table runs from late to early. For the МО level in 2012 the lines of 2017 and 2013 are passed
// over and that of 2011 is taken.
std::string nav_status(NavLevel level, const std::string& year) {
    const int y = static_cast<int>(Num::val(year).to_int());
    for (const auto& s : kStatus)
        if (s.level == level && y >= s.from) return text::to_cp866(s.text);
    return {};
}

std::string SAYCAT(const std::string& alias) {
    dbf::Area* a = ws().area(alias);
    if (!a) return " ?? ";
    switch (fld::n(a, "CATEGORY")) {
    case 1: return "  I";
    case 2: return " II";
    case 3: return "III";
    case 4: return " IV";
    case 5: case 6: {
        if (text::upper(alias) != "VED" || fld::n(lpu(), "VEDOMST") != 3) break;
        Value beg = vars().get("CBEG15K");
        const std::string month = tarvel::strzero(fld::num(a, "MONTH"), 2);
        // Compares "YYYYMM" texts, so March 2015 is "201503". The month needs its leading zero for
        // text order to match time order.
        if (year_text() + month >= (beg.is_text() ? beg.text() : std::string())) return fld::n(a, "CATEGORY") == 5 ? "  I" : " II";
        break;
    }
    default: break;
    }
    return " ?? ";
}

// Moves to the first child, takes its code and looks for a child of that. Only the first child is
// tested, so a territory is taken to have either districts or МО below it, not a mixture.
bool ISRECURS() {
    dbf::Area* a = lpu();
    if (!a) return false;
    dbf::KeepPlace keep(a);
    if (!dbf::seek_in(a, 2, Value(key4(fld::n(a, "NPP"))))) return false;
    const long first_child = fld::n(a, "NPP");
    return dbf::seek_in(a, 2, Value(key4(first_child)));
}

// Runs a grid or a menu from a list; the list comes back on its row.
static void from_row(ui::PTTABLE& t, const std::function<void()>& run) {
    const std::uint32_t row = t.recno;
    lpu()->go(row);
    run();
    // `run` may leave the shared area in another order or on another row.
    lpu()->set_order(2);
    lpu()->go(row);
}

void SELLPU(int key, ui::PTTABLE& t) {
    if (common_keys(key, t)) return;
    if (report_keys(key, t, false)) return;
    if (key == term::K_F2) {
        from_row(t, [] { VIEWKOEFTAR(0, std::string("Все ЛПУ (кроме исключений)"_cp)); });
        return;
    }
    if (key == term::K_F4 && year_num() >= 2010) {  // the fund level's financing contracts
        from_row(t, [] { VIEWFNS(0, "Финансирование в "_cp + year_text() + "г."_cp); });
        return;
    }
    if (key == term::K_F7 && year_num() <= 2012) {
        from_row(t, [] { VIEWKOEF(static_cast<int>(fld::n(lpu(), "NPP")), year_num(), fld::trim(lpu(), "NAME"), 0); });
        return;
    }
    if (key == term::K_ENTER) {
        open_row(t);
        return;
    }
    ui::PTAPPLYKEY(key);
}

void VEDLPU(int key, ui::PTTABLE& t) {
    if (common_keys(key, t)) return;
    if (report_keys(key, t, true)) return;
    if (key == term::K_ENTER) {
        lpu()->go(t.recno);
        // Category 0 means that none is set, and the statement browses stay closed until it is.
        if (fld::n(lpu(), "CATEGORY") == 0) {
            two_beeps();
            ui::PMSG("Сообщение|Установите категорию ЛПУ !"_cp);
            return;
        }
        if (mo_opener()) {
            const std::uint32_t row = lpu()->recno();
            mo_opener()();
            lpu()->set_order(2);
            lpu()->go(row);
            t.recno = row;
        }
        return;
    }
    if (key == term::K_F5) {
        from_row(t, MO_PARAMS_MENU);  // the fund's parameters of the МО
        return;
    }
    if (key == term::K_F4 && year_num() < 2010) {
        from_row(t, [] {
            dbf::Area* a = lpu();
            // The question comes only when the flag is not yet set, and the record is locked only
            // after a yes. The flag is read again below, so a no or a failed lock opens no
            // contracts.
            if (!fld::get(a, "FOMC").logical() &&
                ui::PMSG("|Запрос|ЛПУ финансируется ФОМС ?"_cp, "~Да|~Нет"_cp, 1, 2) == 1 && a->lock()) {
                fld::put(a, "FOMC", Value(true));
                a->unlock();
            }
            if (fld::get(a, "FOMC").logical() && mo_contracts()) mo_contracts()("Финансирование "_cp + fld::trim(a, "NAME"));
        });
        return;
    }
    if (key == term::K_F4 && (year_num() == 2011 || year_num() == 2012)) {  // the modernisation sums
        from_row(t, [] { VIEWSUMSMOM(static_cast<int>(fld::n(lpu(), "NPP")), fld::trim(lpu(), "NAME")); });
        return;
    }
    if (key == term::K_F2 && year_num() <= 2016) {
        from_row(t, [] { VIEWKOEFTAR(static_cast<int>(fld::n(lpu(), "NPP")), fld::trim(lpu(), "NAME")); });
        return;
    }
    if (key == term::K_F7 && year_num() <= 2012) {
        from_row(t, [] { VIEWKOEF(static_cast<int>(fld::n(lpu(), "NPP")), year_num(), fld::trim(lpu(), "NAME"), 1); });
        return;
    }
    ui::PTAPPLYKEY(key);
}

void MYEVSELLPU(int event, ui::PTTABLE& t) {
    // An empty list has no current name to show, so its event 11 goes to the standard handler.
    if (event == 11 && !t.empty) {
        paint_footer(t);
        return;
    }
    ui::PTEVENT(event, t);
}

void set_mo_opener(std::function<void()> open) { mo_opener() = std::move(open); }
void set_mo_contracts(std::function<void(const std::string&)> open) { mo_contracts() = std::move(open); }

void set_report_opener(std::function<std::vector<std::string>(int mode)> open) { report_opener() = std::move(open); }

char search_key_char(int key) {
    // The apostrophe, comma and full stop lie below 59 but carry letters in the standard Russian
    // layout. Digits stay outside the range and so end a search instead of extending it.
    if (!((key >= 59 && key <= 239) || key == '\'' || key == ',' || key == '.')) return 0;
    char c = text::upper(std::string(1, static_cast<char>(key)))[0];
    // The limit of 128 keeps codes that are already Cyrillic from being translated a second time.
    if (auto p = term::kKeyLat.find(c); p != std::string_view::npos && static_cast<unsigned char>(c) < 128)
        c = term::kKeyRus[p];
    return c;
}

// Years compare as four-digit text. In 2012 modes 8 and 9 are off, so the menu starts on its third
// item, mode 10, and mode 11 is still on; from 2013 only mode 10 is left.
std::vector<CertificateItem> certificate_menu(const std::string& year, int* start) {
    if (start) *start = year < "2012" ? 1 : 3;
    return {{8, year < "2012"}, {9, year < "2012"}, {10, true}, {11, year < "2013"}};
}

void NAVIGATE() {
    TV_FRAME();
    dbf::Area* a = lpu();
    if (!a) return;
    a->set_order(2);
    a->top();
    NavList top;
    top.level = NavLevel::Territories;
    top.top = 1;
    run_list(top, "Города и районы области - "_cp + year_text() + "год"_cp, 22, 0);
}

void YEAR_LOOP() {
    TV_FRAME();
    for (;;) {
        const std::string year = MENUYEAR();
        if (year.empty()) return;
        // Set before `open_year`, so the chosen year is already in place while the tables are
        // opened.
        vars().set("CFILEYEAR", Value(year));
        open_year(year);
        {
            // The inner block ends the navigator's help topic before the one for the exit question
            // begins.
            ui::HelpTopic help("Step2");
            NAVIGATE();
        }
        ui::HelpTopic help("Step7");
        // Only the second button ends the program; other results lead back to the year menu.
        if (ui::PMSG("Запрос|Подтвердите выход из программы ?"_cp, "~Нет|~Да "_cp, 2, 1) == 2) return;
        // The statement tables of the year just left are closed so that the next year does not
        // start with them still open.
        for (const char* alias : {"VED", "PAR"})
            if (ws().area(alias)) ws().close(alias);
    }
}

}  // namespace tarvel::shell
