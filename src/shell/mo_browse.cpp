/*
 * Shows the statement rows of one МО in one of two browses, `PAR` for place 10 and `VED` for the
 * other places, and handles their function keys. `MO_BROWSES` asks for the place, `make_browse`
 * builds the table, and its keys and events come back through `keys` and `event`. The scope is not
 * stored in the table: it is read afresh from the global variables for month, place and purpose
 * and from the current rows of `LPU` and `SMO`. A handler therefore changes that state first and
 * calls `rescope` afterwards. F4 may run one browse inside the other, and `g_entry` carries the
 * answer between them.
 */
#include "shell/mo_browse.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/filechooser.hpp"
#include "shell/finans.hpp"
#include "shell/navigator.hpp"
#include "ui/frame.hpp"
#include "ui/menu.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

namespace {

using dbf::ws;

Vars& vars() { return Vars::global(); }

// Kept inside a function so that it is built on first use, whatever the order in which other
// static objects start.
MoBrowseHooks& hooks() {
    static MoBrowseHooks h;
    return h;
}

std::string year_text() {
    Value v = vars().get("CSETYEAR");
    return v.is_text() ? v.text() : std::string();
}
int num_var(const char* name) { return static_cast<int>(vars().get(name).num().to_int()); }
int month() { return num_var("NSETMONTH"); }
int place() { return num_var("MYPLACE"); }
// The code is two characters wide because `par_scope_key` puts it into the key as it stands; the
// fallback keeps that width with a trailing space.
std::string purpose() {
    Value v = vars().get("MYPURPOSE");
    return v.is_text() ? v.text() : std::string("1 ");
}
dbf::Area* lpu() { return ws().area("LPU"); }
dbf::Area* smo() { return ws().area("SMO"); }
int mo() { return lpu() ? static_cast<int>(fld::n(lpu(), "NPP")) : 0; }
// Gives 0 when the insurer table is closed or stands past its end, so a scope key can still be
// built.
int insurer() { return smo() && !smo()->eof() ? static_cast<int>(fld::n(smo(), "NPP")) : 0; }


const char* const kMonths[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                 "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
// The month menu's prompts: a hot letter of its own for every month.
const char* const kMonthPrompts[12] = {"~Январь", "~Февраль", "~Март",     "~Апрель",  "Ма~й",    "И~юнь",
                                       "Ию~ль",   "А~вгуст",  "~Сентябрь", "~Октябрь", "~Ноябрь", "~Декабрь"};
// The tables above are converted at use. Code page 866 has one byte per character, so cutting the
// result by bytes, as the footer does with its three-letter month, never splits a letter.
std::string month_name(int m) { return m >= 1 && m <= 12 ? text::to_cp866(kMonths[m - 1]) : std::string(); }

// The purpose code of place 10 as the book of purposes spells it ("01" or "1 "); a code the book does not
// hold (the COVID item) as PADR(LTRIM(STR(code)), 2).
std::string purpose_code(int code) {
    // The comparison is by number, so code 1 matches both "01" and "1 ", and the book's own
    // spelling is returned. That matters because the purpose is later compared and sought as text.
    if (dbf::Area* purp = ws().area("PURP")) {
        dbf::KeepPlace keep(purp);
        purp->set_order(1);
        for (purp->seek(Value(str(Num(10), 2))); !purp->eof() && fld::n(purp, "PLACE") == 10; purp->skip())
            if (Num::val(fld::text(purp, "PURPOSE")) == Num(code)) return fld::text(purp, "PURPOSE");
    }
    return text::padr(std::to_string(code), 2);
}

// The bytes 18h and 19h are drawn as the up and down arrows. The tildes pair up with those of the
// surrounding text, so that each arrow is marked separately and the comma between them is not.
std::string arrows() { return std::string(1, '\x18') + "~,~" + std::string(1, '\x19'); }

// The state of one entry: the top line's window and which browse ran first.
struct Entry {
    // -1 until the window is open; `top_say` writes nothing while it is negative.
    int top_window = -1;
    int first = 1;          // 1 `VED`, 2 `PAR`
    bool switched = false;  // the inner browse ended because F4 chose the outer browse's kind of place
};
// Points at a local variable of the running `MO_BROWSES` and is null outside it. `run_inner` and
// `change_place` use it without a test, so they may run only from a browse started there.
Entry* g_entry = nullptr;

// Writes into the top line at a column, the browse window staying current.
void top_say(int col, const std::string& s) {
    // `PWSELECT` hands back the window that was current, which is selected again after the text is
    // written.
    if (!g_entry || g_entry->top_window < 0 || !ui::PWISOPEN(g_entry->top_window)) return;
    const int was = ui::PWSELECT(g_entry->top_window, true);
    term::con().say(0, std::max(0, col), s);
    if (ui::PWISOPEN(was)) ui::PWSELECT(was, true);
}
std::string smo_name30() { return text::padl(smo() && !smo()->eof() ? fld::trim(smo(), "NAME") : std::string(), 30).substr(0, 30); }
std::string month9() { return text::padr(month_name(month()), 9); }

// The place's (for `PAR` the purpose's) trimmed name.
std::string place_comment(bool par) {
    // The purpose list holds pairs of name and code, counted from 1. Codes are matched by number,
    // so the spelling of `MYPURPOSE` does not matter here.
    if (par) {
        Value list = vars().get("APARPURPOSE");
        const int code = static_cast<int>(Num::val(purpose()).to_int());
        if (list.is_array())
            for (const Value& item : *list.arr())
                if (item.is_array() && item.at(2).num() == Num(code)) return text::alltrim(item.at(1).text());
        return {};
    }
    dbf::Area* plac = ws().area("PLAC");
    if (!plac) return {};
    dbf::KeepPlace keep(plac);
    return dbf::seek_in(plac, 1, Value(str(Num(place()), 2))) ? fld::trim(plac, "COMMENT") : std::string();
}

// The name is brought to exactly 43 characters and the comment to 32, so the level between them
// begins at the same column for every МО. Without rows the level is taken from `LPU`, since there
// is no statement row to ask about.
std::string title(bool par, bool has_rows) {
    const std::string name = lpu() ? text::padr(fld::text(lpu(), "NAME"), 43).substr(0, 43) : std::string();
    const std::string level = has_rows ? SAYCAT(par ? "PAR" : "VED") : SAYCAT("LPU");
    return name + "/" + level + "/" + text::padl(place_comment(par), 32).substr(0, 32);
}

// The blank form is ten characters wide, the width of a date with a four-digit year.
std::string dtoc(const Date& d) { return d.empty() ? std::string("  .  .    ") : d.dtoc(); }
std::string num_text(dbf::Area* a, const char* field, int width, int dec = 0) { return str(fld::num(a, field), width, dec); }

// The new scope after a change of place, purpose, month or insurer: the first row, a clean footer.
void rescope(ui::PTTABLE& t, bool par) {
    // The key and scope functions read the variables and table rows when called, so going to the
    // top already uses the new scope. Calling this before the change would show the old one.
    ui::PTTOPDATA(t.top_key);
    t.footer = std::string(78, ' ');
    ui::PWSETOBJECT(ui::OBJ_FOOTER, Value(t.footer), Value("R"));
    ui::PWSETOBJECT(ui::OBJ_TITLE, Value(title(par, !t.empty)));
}

std::shared_ptr<ui::PTTABLE> make_browse(bool par);

// Runs the browse of the other kind from this one's F4; true when this one stays.
bool run_inner(bool par) {
    // The result is used without a null test: `make_browse` gives null when its table is closed,
    // and `MO_BROWSES` has checked both tables before any browse starts.
    auto t = make_browse(par);
    // Cleared before the run so that an ordinary exit reads as false, and again afterwards so that
    // the answer does not leak into the next F4.
    g_entry->switched = false;
    ui::XPTRUN(*t, false, true);
    ui::XPTKILL(*t);
    const bool stays = g_entry->switched;
    g_entry->switched = false;
    return stays;
}

// F4 in either browse.
void change_place(ui::PTTABLE& t, bool par) {
    const std::string saved = ui::PSTAT("выбери место посещений (используй ~"_cp + arrows() + "~,~ENTER~)"_cp, 0);
    const bool changed = CHOICEPLACE();
    ui::PRESTSTAT(saved);
    if (!changed) return;
    // Place 10 is the one shown by `PAR`. While the kind stays the same, a new scope in the same
    // table is enough.
    const bool now_par = place() == 10;
    if (now_par == par) {
        rescope(t, par);
        return;
    }
    // The kind of place changed: the browse run first runs the other one; the inner one simply ends.
    const bool outer = (g_entry->first == 2) == par;
    // Example: the entry starts with `VED` and F4 chooses place 10, so `PAR` runs inside it. If F4
    // there chooses place 2, `PAR` sets `switched` and ends, and `VED` goes on with place 2.
    // Ending the inner browse instead of starting a third keeps the depth at two.
    if (!outer) {
        g_entry->switched = true;
        ui::PTCOMMAND(2);
        return;
    }
    // When the inner browse was left without a switch, the outer one ends too, so one exit leaves
    // both.
    if (run_inner(now_par)) rescope(t, par);
    else ui::PTCOMMAND(2);
}

// F5: the month menu.
void change_month(ui::PTTABLE& t, bool par) {
    const int chosen = month_menu(month());
    // Below 1 means that the menu was left without a choice. Neither that nor the same month moves
    // the browse from its row.
    if (chosen < 1 || chosen == month()) return;
    vars().set("NSETMONTH", Value(chosen));
    // 16 is the tail of the top line: 9 for the month, 4 for the year and 3 for "г. ". At 80
    // columns the month begins at column 64.
    top_say(ui::screen_cols() - 16, month9());
    rescope(t, par);
}

// F6: the insurer list; Esc puts the insurer row back.
void change_insurer(ui::PTTABLE& t, bool par) {
    dbf::Area* s = smo();
    if (!s) return;
    // The list moves through the same `SMO` area that the browse's scope reads, so row and order
    // are remembered to be put back.
    const std::uint32_t was = s->recno();
    const int was_order = s->order();
    std::vector<ui::PTCOLUMN> cols(1);
    cols[0].header = std::string("    Наименование"_cp);
    cols[0].width = 30;
    cols[0].editable = false;
    cols[0].data = [](const std::optional<Value>&) { return Value(text::padr(fld::text(smo(), "NAME"), 30).substr(0, 30)); };
    ui::PWDESC d;
    d.height = 18;
    d.shadow = true;
    d.mode = 5;
    d.title = std::string("Справочник СМО"_cp);
    if (s->order_count() >= 1) s->set_order(1);
    if (s->eof()) s->top();
    auto list = ui::XPTNEW(cols, {}, {}, {}, {}, {}, {}, d,
                           "выбери СМО (используй ~"_cp + arrows() + "~,~ENTER~)"_cp, 0, true, {}, "SMO");
    ui::XPTRUN(*list, false, true);
    // Read while the list is still there, before `XPTKILL` ends it and gives the command it closed
    // with; command 1 is taken as a choice.
    const std::uint32_t now = s->recno();
    const int command = ui::XPTKILL(*list);
    ui::PSTAT("4Место 5Месяц 6СМО 7Прием 8Отчет"_cp);
    if (command != 1) {
        s->set_order(was_order);
        s->go(was);
        return;
    }
    s->set_order(was_order);
    s->go(now);
    // 47 is 30 for the name, a space, and the 16 of month and year: column 33 on an 80-column
    // screen.
    top_say(ui::screen_cols() - 47, smo_name30());
    rescope(t, par);
}

// Trailing separators go, but the last character stays, so a lone "/" is still the root folder and
// an empty path stays empty.
std::string folder_without_separator(std::string f) {
    while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.pop_back();
    return f;
}

// F7: the reception of a statement file chosen with the file chooser.
void receive(ui::PTTABLE& t, bool par) {
    ui::HelpTopic help("Shell");
    // These values go to the hook when no question is asked: kind 1 and no insurer.
    int kind = 1, smo_code = 0;
    if (!par && asks_reception_kind(year_text(), month(), place())) {
        std::vector<ui::PMITEM> kinds = {ui::PMITEM::item("~1.Прием файла перс.учета МО"_cp, Value(1)),
                                         ui::PMITEM::item("~2.Прием файла перс.учета МО-Исполнителей"_cp, Value(2))};
        kind = ui::PMENU(std::nullopt, std::nullopt, kinds, 1, 2, 5);
        if (kind == 0) return;
        if (kind == 2) {
            std::vector<ui::PMITEM> insurers;
            // The digit in the prompt is the position, 1 to 6, while the item's value is the
            // insurer's code, so the menu returns the code directly. An insurer without a name is
            // shown by its code.
            for (int i = 0; i < 6; ++i) {
                const int code = kPerformerInsurers[i];
                std::string name = SEEKSMO(code);
                if (text::alltrim(name).empty()) name = "СМО "_cp + std::to_string(code);
                insurers.push_back(ui::PMITEM::item("~" + std::to_string(i + 1) + "." + text::alltrim(name), Value(code)));
            }
            smo_code = ui::PMENU(std::nullopt, std::nullopt, insurers, 1, 2, 5);
            if (smo_code == 0) return;
        }
    }
    Value imp = vars().get("CPATHIMP");
    const std::string file = PFILEMAN("*.dbf", folder_without_separator(imp.is_text() ? imp.text() : std::string()));
    if (!file.empty()) {
        const std::string keep_purpose = purpose();
        {
            // The inner block ends the two keepers before `rescope` below, whose key depends on
            // the current `LPU` and `SMO` rows.
            dbf::KeepPlace keep_smo(smo());
            dbf::KeepPlace keep_lpu(lpu());
            if (hooks().reception) hooks().reception(file, par ? 1 : kind, par ? 0 : smo_code);
        }
        if (par) vars().set("MYPURPOSE", Value(keep_purpose));
        // The folder of the chosen file becomes the start folder of the next F7.
        vars().set("CPATHIMP", Value(sys::folder_of(file)));
    }
    // Runs also when the chooser was left without a file. The browse's own area is made current
    // again before the table is moved.
    ws().select(t.alias);
    rescope(t, par);
}

// Puts the browse's place, purpose and row back when the scope ends, also when an error unwinds it.
class KeepBrowse {
public:
    KeepBrowse(ui::PTTABLE& t, bool par)
        : t_(t), par_(par), place_(vars().get("MYPLACE")), purpose_(vars().get("MYPURPOSE")), row_(t.recno) {}
    // The variables come back first, then the area and its row; `t_.recno` is set along with the
    // row so that the table and its area agree. The purpose is restored for `PAR` alone, as `VED`
    // does not use it in its scope.
    ~KeepBrowse() {
        vars().set("MYPLACE", place_);
        if (par_) vars().set("MYPURPOSE", purpose_);
        ws().select(t_.alias);
        if (dbf::Area* a = ws().area(t_.alias)) a->go(row_);
        t_.recno = row_;
    }
    KeepBrowse(const KeepBrowse&) = delete;
    KeepBrowse& operator=(const KeepBrowse&) = delete;

private:
    ui::PTTABLE& t_;
    bool par_;
    Value place_, purpose_;
    std::uint32_t row_;
};

// F8: the one-МО monthly report; the place, the purpose and the row come back afterwards.
void mo_report(ui::PTTABLE& t, bool par) {
    if (!hooks().mo_report) return;
    KeepBrowse keep(t, par);
    hooks().mo_report();
}

// The table's start signal is swallowed here; keys without a meaning of their own go on to the
// standard table handling.
void keys(int key, ui::PTTABLE& t, bool par) {
    switch (key) {
    case ui::PK_TABSTART: return;
    case term::K_F4: change_place(t, par); return;
    case term::K_F5: change_month(t, par); return;
    case term::K_F6: change_insurer(t, par); return;
    case term::K_F7: receive(t, par); return;
    case term::K_F8: mo_report(t, par); return;
    default: ui::PTAPPLYKEY(key); return;
    }
}

// The footer of a `VED` row.
void ved_footer(ui::PTTABLE&) {
    dbf::Area* v = ws().area("VED");
    dbf::Area* doc = ws().area("DOC");
    const std::string name = doc ? fld::text(doc, "NAME") : std::string();
    // The column shows the first 26 characters of the name, so the footer goes on with the 27th: a
    // name of 40 characters leaves 14 here.
    std::string first = name.size() > 26 ? text::rtrim(name.substr(26)) : std::string();
    const long type_r = fld::n(v, "TYPE_R"), long_r = fld::n(v, "LONG_R");
    if (type_r == 1) first += ",д/реан"_cp;
    else if (type_r > 1) first += ",в+д/реан"_cp;
    if (long_r != 0) {
        Value labels = vars().get("ALONG_R");
        std::string label;
        // The list counts from 1, and the bounds are tested before `at`, so a code of 0, a
        // negative one or one past the end never indexes it.
        if (labels.is_array() && long_r >= 1 && static_cast<std::size_t>(long_r) <= labels.arr()->size() &&
            labels.at(static_cast<int>(long_r)).is_text())
            label = labels.at(static_cast<int>(long_r)).text();
        else
            label = text::alltrim(str(Num(long_r), 2));  // a code outside the list shows as itself
        first += "," + label;
    }
    const Date lech = fld::date(v, "DATE_LECH");
    // March 2024 gives "Леч:Мар.2024", with a comma in front when something precedes it.
    if (!lech.empty())
        first += (first.empty() ? "" : ",") + "Леч:"_cp + month_name(lech.month()).substr(0, 3) + "." + std::to_string(lech.year());
    ui::PTFOOT(text::padr(first, 28).substr(0, 28), 1, false);
    // Written before the bed-day case below, which puts `BED_STAT1` into the same cell 6 and must
    // come last to be seen.
    ui::PTFOOT(dtoc(fld::date(v, "DATE_TAR")), 6);
    const Num sum = fld::num(v, "SUMMA") + fld::num(v, "SUMMA1");
    const Num stat = fld::num(v, "BED_STAT") + fld::num(v, "BED_STAT1");
    // A row with bed-days but no money in either sum shows the bed-days instead of the amounts. It
    // returns at once, as the code below would write over the same cells.
    if (sum == Num(0) && stat != Num(0)) {
        ui::PTFOOT(" ", 2);
        ui::PTFOOT("", 3);
        ui::PTFOOT(std::string("К/д стат"_cp), 4, false);
        ui::PTFOOT(num_text(v, "BED_STAT", 5), 5);
        ui::PTFOOT(num_text(v, "BED_STAT1", 10), 6);
        ui::PTFOOT("", 7);
        return;
    }
    // From here on the cells 2 to 5, 7 and 8 are written on every path, blank where the row has no
    // value, so none keeps the text of the row shown before. Cell 4 is cleared first because the
    // care branch may fill it again.
    ui::PTFOOT("", 4);
    if (fld::num(v, "BED_CARE") != Num(0)) {
        ui::PTFOOT(std::string("У"_cp), 2);
        ui::PTFOOT(num_text(v, "BED_CARE", 3), 3);
        ui::PTFOOT(num_text(v, "SUMMA_CARE", 8, 2), 4, false);
    } else {
        ui::PTFOOT(fld::text(v, "PENS"), 2);
        ui::PTFOOT("", 3);
    }
    if (fld::num(v, "VISIT1") != Num(0)) {
        ui::PTFOOT(num_text(v, "VISIT1", 5), 5);
        ui::PTFOOT(num_text(v, "SUMMA1", 10, 2), 7);
        ui::PTFOOT(fld::num(v, "UET_ALL1") != Num(0) ? num_text(v, "UET_ALL1", 10, 2) : std::string(), 8);
    } else {
        for (int c : {5, 7, 8}) ui::PTFOOT("", c);
    }
}

std::string par_name() {
    // Years are compared as text, which is right for four digits; an empty year counts as earlier
    // than 2020 and takes the older lookup.
    if (year_text() >= "2020") {
        dbf::Area* doc = ws().area("DOC");
        return doc ? fld::trim(doc, "NAME") : std::string();
    }
    return SEEKRSRCH();
}

void par_footer(ui::PTTABLE&) {
    dbf::Area* p = ws().area("PAR");
    const std::string name = par_name();
    // The column shows 33 characters; the footer takes the next 33, the 34th to the 66th.
    std::string first = name.size() > 33 ? name.substr(33, 33) : std::string();
    // The lookup may give something other than an array; the group then stays empty and no
    // semicolon is added.
    Value city = SEEKCITY1(fld::text(p, "CODCITY"));
    const std::string group = city.is_array() && city.at(1).is_text() ? text::alltrim(city.at(1).text()) : std::string();
    if (!first.empty() && !group.empty()) first += ";";
    first += group;
    ui::PTFOOT(first, 1);
    ui::PTFOOT(fld::text(p, "PENS"), 2);
    ui::PTFOOT(dtoc(fld::date(p, "DATE_TAR")), 5);
    if (fld::num(p, "SUMMA1") != Num(0)) {
        ui::PTFOOT(num_text(p, "VISIT1", 5), 4);
        ui::PTFOOT(num_text(p, "SUMMA1", 10, 2), 6);
        ui::PTFOOT(fld::num(p, "UET_ALL1") != Num(0) ? num_text(p, "UET_ALL1", 10, 2) : std::string(), 7);
    } else {
        for (int c : {4, 6, 7}) ui::PTFOOT("", c);
    }
}

// A closed table gives an empty value, so its column does not stop the browse.
Value field_of(const char* alias, const char* field) {
    dbf::Area* a = ws().area(alias);
    return a ? fld::get(a, field) : Value();
}
Value typed_of(const char* alias) {
    return Value(fld::n(ws().area(alias), "TYPED") == 1 ? std::string("д"_cp) : std::string("в"_cp));
}

// The columns, the scope and the key are functions without row data of their own: each call reads
// the row its area stands on. The year is the exception, taken once when the browse is built, so a
// table does not follow a later change of year.
std::shared_ptr<ui::PTTABLE> make_browse(bool par) {
    const bool y2020 = year_text() >= "2020";
    std::vector<ui::PTCOLUMN> cols;
    dbf::Area* a = ws().area(par ? "PAR" : "VED");
    if (!a) return nullptr;
    // The scope keys below are made for order 1, so it must be set before the seek.
    a->set_order(1);
    std::function<Value()> key;
    ui::PtFlag scope;
    if (par) {
        cols.push_back(ui::shown_column(std::string("Вид обследования"_cp), 33, [] { return Value(par_name()); }));
        cols.push_back(ui::shown_column(std::string("Т"_cp), 1, [y2020] { return typed_of(y2020 ? "DOC" : "PAR"); }));
        cols.push_back(ui::shown_column(std::string("CЗ"_cp), 2, [] {
            const long s = fld::n(ws().area("PAR"), "STACIONAR");
            // Two marks side by side: 1 gives the left one, 2 gives both, a higher value the right
            // one, 0 none.
            return Value((s == 1 || s == 2 ? std::string("√"_cp) : std::string(" ")) + (s > 1 ? std::string("√"_cp) : std::string(" ")));
        }));
        cols.push_back(ui::shown_column(std::string("Кол-во"_cp), 6, [] { return field_of("PAR", "VISIT"); }));
        cols.push_back(ui::shown_column(std::string("Тариф"_cp), 10, [y2020] { return field_of(y2020 ? "TAR" : "PTAR", "TARIF"); }));
        cols.push_back(ui::shown_column(std::string("Сумма"_cp), 10, [] { return field_of("PAR", "SUMMA"); }));
        cols.push_back(ui::shown_column(std::string("УЕТ"_cp), 10, [] { return field_of("PAR", "UET_ALL"); }));
        // The key and the scope below must name the same four things, МО, month, purpose and
        // insurer. The key finds the first row and the scope tells where the run of rows ends; if
        // one changes, the other must follow.
        key = [] { return Value(par_scope_key(mo(), month(), purpose(), insurer())); };
        scope = [] {
            dbf::Area* p = ws().area("PAR");
            return fld::n(p, "NPPLPU") == mo() && fld::n(p, "MONTH") == month() && fld::n(p, "NPPSMO") == insurer() &&
                   fld::text(p, "PURPOSE") == purpose();
        };
    } else {
        cols.push_back(ui::shown_column(std::string("Профиль врача"_cp), 26, [] { return field_of("DOC", "NAME"); }));
        cols.push_back(ui::shown_column(std::string("Т"_cp), 1, [] { return typed_of("DOC"); }));
        cols.push_back(ui::shown_column(" %", 3, [] { return field_of("VED", "PR"); }));
        cols.push_back(ui::shown_column(std::string("Цель"_cp), 4, [] { return field_of("PURP", "SOKR"); }));
        cols.push_back(ui::shown_column(std::string("Посещений"_cp), 5, [] { return field_of("VED", "VISIT"); }));
        cols.push_back(ui::shown_column(std::string("Тариф"_cp), 10, [] { return field_of("TAR", "TARIF"); }));
        cols.push_back(ui::shown_column(std::string("Сумма"_cp), 12, [] { return field_of("VED", "SUMMA"); }));
        cols.push_back(ui::shown_column(std::string("УЕТ"_cp), 10, [] { return field_of("VED", "UET_ALL"); }));
        // As for `PAR`, but with the place where that key has the purpose.
        key = [] { return Value(ved_scope_key(mo(), month(), place(), insurer())); };
        scope = [] {
            dbf::Area* v = ws().area("VED");
            return fld::n(v, "NPPLPU") == mo() && fld::n(v, "MONTH") == month() && fld::n(v, "NPPSMO") == insurer() &&
                   fld::n(v, "PLACE") == place();
        };
    }
    a->seek(key());
    ui::PWDESC d;
    d.height = 22;
    d.shadow = true;
    d.mode = 5;
    d.top = 1;
    d.title = " ";
    ui::PtFlag bold = [par] { return !fld::date(ws().area(par ? "PAR" : "VED"), "DATE_LECH").empty(); };
    auto t = ui::XPTNEW(std::move(cols), par ? ui::PtKeys(EDITPAR) : ui::PtKeys(EDITVED), {}, bold,
                        par ? ui::PtEvent(MYEVPAR) : ui::PtEvent(MYEVVED), scope, key, d,
                        std::string("4Место 5Месяц 6СМО 7Прием 8Отчет"_cp), std::nullopt, true, {}, par ? "PAR" : "VED");
    // Set after the table is made, since the title depends on whether it has rows.
    ui::PWSETOBJECT(ui::OBJ_TITLE, Value(title(par, !t->empty)));
    return t;
}

void event(int e, ui::PTTABLE& t, bool par) {
    if (e != 11) {
        ui::PTEVENT(e, t);
        return;
    }
    // The title is renewed even for an empty table, because its level depends on that; the footers
    // are not, as they read the fields of a current row.
    ui::PWSETOBJECT(ui::OBJ_TITLE, Value(title(par, !t.empty)));
    if (t.empty) return;
    if (par) par_footer(t);
    else ved_footer(t);
}

}  // namespace

// Replaces the whole set at once. F8 does nothing without its hook; F7 still lets a file be chosen
// and remembers its folder.
void set_mo_browse_hooks(MoBrowseHooks h) { hooks() = std::move(h); }

int month_menu(int start) {
    std::vector<ui::PMITEM> items;
    for (int m = 1; m <= 12; ++m)
        items.push_back(ui::PMITEM::item(text::to_cp866(kMonthPrompts[m - 1]), Value(m), true, Value("Month")));
    // The clamp turns an unset month 0 into January and anything above 12 into December.
    return ui::PMENU(std::nullopt, std::nullopt, items, std::clamp(start, 1, 12), 2, 5);
}

// Fixed widths of 4, 2, 2 and 2 make ten characters: МО 12, month 3, place 1 and insurer 7 give "
// 12 3 1 7". The parts must keep this order and width to match the index.
std::string ved_scope_key(int mo, int month, int place, int smo) {
    return str(Num(mo), 4) + str(Num(month), 2) + str(Num(place), 2) + str(Num(smo), 2);
}
// The purpose goes in unpadded and so must already have two characters: "1 " with the numbers
// above gives "  12 31  7".
std::string par_scope_key(int mo, int month, const std::string& purpose, int smo) {
    return str(Num(mo), 4) + str(Num(month), 2) + purpose + str(Num(smo), 2);
}

bool asks_reception_kind(const std::string& year, int m, int p) {
    // The month is padded with a zero so that the text compares as a date: "202308" still asks,
    // "202309" no longer does.
    return year >= "2013" && year + tarvel::strzero(Num(m), 2) < "202309" && (p == 1 || p == 2 || p == 6 || p == 7);
}

bool CHOICEPLACE() {
    TV_FRAME();
    const int was_place = place();
    const std::string was_purpose = purpose();
    std::vector<ui::PMITEM> items;
    int start = 1;
    Value places = vars().get("APLACE");
    if (places.is_array())
        for (const Value& p : *places.arr()) {
            items.push_back(ui::PMITEM::item(text::alltrim(p.at(1).text()), p.at(2)));
            if (p.at(2).num() == Num(was_place)) start = static_cast<int>(items.size());
        }
    const int chosen = items.empty() ? 0 : ui::PMENU(std::nullopt, std::nullopt, items, start, 2, 5);
    // Leaving the menu keeps the old place. The test below reads the variable again, so with place
    // 10 the purpose is asked for even then.
    if (chosen > 0) vars().set("MYPLACE", Value(chosen));
    if (place() == 10) {
        std::vector<ui::PMITEM> purposes;
        int pstart = 1;
        Value list = vars().get("APARPURPOSE");
        const long current = static_cast<long>(Num::val(was_purpose).to_int());
        if (list.is_array())
            for (const Value& p : *list.arr()) {
                const long code = static_cast<long>(p.at(2).num().to_int());
                purposes.push_back(ui::PMITEM::item(text::alltrim(p.at(1).text()), p.at(2), code != 90));
                if (code == current) pstart = static_cast<int>(purposes.size());
            }
        const int code = purposes.empty() ? 0 : ui::PMENU(std::nullopt, std::nullopt, purposes, pstart, 2, 5);
        // Stored in the book's spelling, because the scope compares `MYPURPOSE` with the row's
        // field as text.
        if (code > 0) vars().set("MYPURPOSE", Value(purpose_code(code)));
    }
    // A changed purpose counts only at place 10. Choosing place 10 and then leaving the purpose
    // menu still returns true, since the place has changed.
    return place() != was_place || (place() == 10 && purpose() != was_purpose);
}

// These four are what `make_browse` hands to the table; each pair differs only in the flag that
// tells the shared handler which browse it serves.
void EDITVED(int key, ui::PTTABLE& t) { keys(key, t, false); }
void EDITPAR(int key, ui::PTTABLE& t) { keys(key, t, true); }
void MYEVVED(int e, ui::PTTABLE& t) { event(e, t, false); }
void MYEVPAR(int e, ui::PTTABLE& t) { event(e, t, true); }

std::string SEEKRSRCH() {
    dbf::Area* p = ws().area("PAR");
    if (!p) return {};
    const std::string id = fld::text(p, "RSRCH_ID");
    // Purpose 18 before March 2010 builds its name from two tables: "201002" passes the test,
    // "201003" does not. Other rows use the lookup by research and condition.
    if (fld::text(p, "PURPOSE") == "18" && year_text() + tarvel::strzero(Num(month()), 2) < "201003") {
        dbf::Area* r = ws().area("RSRCH");
        dbf::Area* doc = ws().area("DOC");
        std::string rname;
        if (r) {
            dbf::KeepPlace keep(r);
            if (dbf::seek_in(r, 1, Value(id))) rname = fld::trim(r, "NAME");
        }
        const std::string dname = doc ? fld::trim(doc, "NAME").substr(0, 31) : std::string();
        return rname + "/ " + dname + "(" + (fld::n(p, "TYPED") == 1 ? std::string("д"_cp) : std::string("в"_cp)) + ")";
    }
    return SEEKRSRCH(id, static_cast<int>(fld::n(p, "COND_ID")));
}

void MO_BROWSES() {
    TV_FRAME();
    if (!lpu() || !ws().area("VED") || !ws().area("PAR")) return;
    // Gives `insurer()` a real row to start from; an empty table still yields 0.
    if (smo() && smo()->eof()) smo()->top();
    Entry entry;
    // The former entry is kept and put back by `Restore`, also when an error unwinds, so `g_entry`
    // never points at a finished call.
    Entry* outer = std::exchange(g_entry, &entry);
    struct Restore {
        Entry* outer;
        ~Restore() { g_entry = outer; }
    } restore{outer};
    ui::HelpTopic help("Step4");
    const std::string saved = ui::PSTAT();
    const int cols = ui::screen_cols();
    ui::PWDESC top;
    top.height = 1;
    top.width = cols;
    top.top = 0;
    top.left = 0;
    entry.top_window = ui::XPWOPEN(top);
    // Padded on the left, so the text ends at the right edge; the columns used by F5 and F6 are
    // counted back from there.
    term::con().say(0, 0, text::padl(smo_name30() + " " + month9() + year_text() + "г. "_cp, static_cast<std::size_t>(cols)));
    ui::PSTAT("выбери место посещений (используй ~"_cp + arrows() + "~,~ENTER~)"_cp, 0);
    // The result is not needed: the browse is built afterwards from whatever place is then set.
    CHOICEPLACE();
    entry.first = place() == 10 ? 2 : 1;
    const std::uint32_t row = lpu()->recno();
    auto t = make_browse(entry.first == 2);
    if (t) {
        try {
            ui::XPTRUN(*t, false, true);
        } catch (...) {
            ui::XPTKILL(*t);
            throw;
        }
        ui::XPTKILL(*t);
    }
    if (ui::PWISOPEN(entry.top_window)) {
        // `XPWCLOSE` takes no window, so the top line is selected first.
        ui::PWSELECT(entry.top_window, true);
        ui::XPWCLOSE();
    }
    ui::PRESTSTAT(saved);
    // The caller gets its `LPU` row back wherever the browses left it.
    lpu()->go(row);
}

}  // namespace tarvel::shell
