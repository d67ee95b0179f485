/*
 * Lets the operator mark which tariffs are permitted for one МО in one month, and prints the
 * result. lic_load joins the tariffs of DOC with their date intervals in LIC into a vector whose
 * rows have two slots, each with the flag on screen and the flag as loaded. VIEWLICENZ shows that
 * vector through a temporary table, whose IDX field leads from the grid's row back to the vector.
 * Keys change flags only; lic_save writes the slots whose two flags differ, before the general
 * report and when the grid closes. DOC and LIC must already be open.
 */
#include "shell/viewlicenz.hpp"

#include <algorithm>
#include <span>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/dbf/rowgroup.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/folders.hpp"
#include "shell/operators.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"
#include "shell/util.hpp"
#include "ui/browse.hpp"
#include "ui/menu.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

using dbf::ws;

namespace {

std::string kind_name(int kind) {
    return text::to_cp866(kind == 0 ? "поликлиника" : kind == 1 ? "стационар" : "параклиника");
}

// The slot's name over its intervals in the general report.
std::string slot_name(int kind, int which, const std::string& slot) {
    if (slot == "Д " && kind == 0) return text::to_cp866("Дневной стационар");
    if (slot == "Н ") return text::to_cp866("Стационар на дому");
    if (which == 0) return text::to_cp866(kind == 1 ? "Круглосуточный стационар" : "Врачебная помощь");
    return text::to_cp866(kind == 1 ? "Дневной стационар" : "Фельдшерская помощь");
}

std::string interval_text(const std::optional<LicInterval>& i) {
    if (!i) return {};
    return i->begin.dtoc() + "-" + (i->end.empty() ? std::string() : i->end.dtoc());
}

}  // namespace

// Two spaces are a real slot code, while an empty string means that the tariff has no such slot,
// as for the second one of FUNICUM 3. Codes are two characters wide because they end the search
// key of LIC.
std::pair<std::string, std::string> lic_slots(int kind, int funicum) {
    if (kind == 0) return funicum == 2 ? std::pair<std::string, std::string>{"Д ", "Н "} : std::pair<std::string, std::string>{"  ", funicum == 3 ? "" : "Ф "};
    if (kind == 1) return {"К ", "Д "};
    return {"  ", ""};
}

std::vector<LicTariff> lic_load(int lpu, int kind, int year, int month) {
    std::vector<LicTariff> out;
    dbf::Area* d = ws().area("DOC");
    if (!d) return out;
    // Kind 0 takes FUNICUM 1 to 3, kind 1 only 4, another kind only 5.
    const int from = kind == 0 ? 1 : kind == 1 ? 4 : 5, to = kind == 0 ? 3 : from;
    {
        dbf::KeepPlace keep(d);
        d->set_order(0);
        for (d->top(); !d->eof(); d->skip()) {
            const int f = static_cast<int>(fld::n(d, "FUNICUM"));
            if (f < from || f > to) continue;
            LicTariff t;
            t.npp = static_cast<int>(fld::n(d, "NPP"));
            t.typed = static_cast<int>(fld::n(d, "TYPED"));
            t.funicum = f;
            t.name = fld::text(d, "NAME");
            t.special = fld::text(d, "PARAM_EX").find("{SPEC_TAR=1}") != std::string::npos;
            const auto [s1, s2] = lic_slots(kind, f);
            t.slot[0] = s1;
            t.slot[1] = s2;
            out.push_back(std::move(t));
        }
    }
    // Sorted here because the table is read in record order; equal rows keep that order.
    std::stable_sort(out.begin(), out.end(), [](const LicTariff& x, const LicTariff& y) {
        return x.funicum != y.funicum ? x.funicum < y.funicum : x.npp < y.npp;
    });
    // What is shown is never half of a save that a gone writer left.
    if (dbf::Area* lic = ws().area("LIC")) lic->look_for_gone_saves();
    for (LicTariff& t : out)
        for (int s = 0; s < 2; ++s) {
            if (t.slot[s].empty()) continue;
            t.shown[s] = lic_interval(lpu, t.npp, t.slot[s], year, month);
            // An interval can be shown that does not cover the month; its flag is then off. flag
            // and loaded start equal, so nothing counts as changed.
            t.flag[s] = t.loaded[s] = t.shown[s] && lic_covers(*t.shown[s], year, month);
        }
    return out;
}

// Writes only changed slots and brings rows up to date in place. A slot that lic_set refuses is
// passed over and the rest still go on; it keeps flag and loaded different, which makes the next
// call try it again. True means that nothing was refused and the group went through; a missing LIC
// gives false and changes nothing.
bool lic_save(int lpu, std::vector<LicTariff>& rows, int year, int month) {
    const Date M = Date::ymd(year, month, 1);
    bool held = false;
    dbf::Area* lic = dbf::ws().area("LIC");
    if (!lic) return false;
    // The save is one group of row changes: a kill leaves every flag saved or none.
    const std::vector<LicTariff> was = rows;
    dbf::RowGroup group(*lic);
    for (LicTariff& t : rows)
        for (int s = 0; s < 2; ++s) {
            if (t.slot[s].empty() || t.flag[s] == t.loaded[s]) continue;
            if (!lic_set(lpu, t.npp, t.slot[s], M, t.flag[s])) {
                held = true;
                continue;
            }
            t.loaded[s] = t.flag[s];
            t.shown[s] = lic_interval(lpu, t.npp, t.slot[s], year, month);
        }
    // A save whose log could not go (or a row of which failed) is not made: it went back whole, and every flag
    // of it stays as typed and not written, for the next save to try again.
    if (!group.end()) {
        // Slots written by this call are those whose loaded moved away from the snapshot. With a
        // stored flag off and the typed one on, loaded had become on; after the group fails it
        // goes back to off while flag stays on, so the slot is pending again.
        for (std::size_t i = 0; i < rows.size() && i < was.size(); ++i)
            for (int s = 0; s < 2; ++s) {
                if (rows[i].loaded[s] == was[i].loaded[s]) continue;
                rows[i].loaded[s] = was[i].loaded[s];
                rows[i].shown[s] = was[i].shown[s];
            }
        if (held) ui::PMSG(text::to_cp866("Сообщение|Данные захвачены другим пользователем !"));
        ui::PMSG(text::to_cp866("Сообщение|Данные не записаны !"));
        return false;
    }
    if (held) ui::PMSG(text::to_cp866("Сообщение|Данные захвачены другим пользователем !"));
    return !held;
}

namespace {

// The bracket stays open: the monthly report adds month and year before closing it, the general
// one closes it at once.
std::string report_title(int kind, const std::string& lpu_name) {
    return text::to_cp866("|Реестр тарифов,|разрешенных для оплаты мед.помощи в соответствии с ТС и лицензией,|") +
           lpu_name + "|(" + kind_name(kind);
}

std::vector<MGCOLUMN> name_columns(int kind) {
    MGCOLUMN name, typ, code;
    name.caption = text::to_cp866("Наименование тарифа") +
                   text::to_cp866(kind == 0 ? "|(врач.специальности/ проф.койки" : kind == 1 ? " (профиля койки" : " (паракл. услуги") + ")";
    name.width = 60;
    typ.caption = text::to_cp866("Тип");
    typ.width = 3;
    code.caption = text::to_cp866("Код");
    code.width = 4;
    return {name, typ, code};
}

std::vector<Value> name_cells(const LicTariff& t) {
    return {Value(text::rtrim(t.name)), Value(text::to_cp866(t.typed == 0 ? "взр" : "дет")), Value(str(Num(t.npp), 4))};
}

}  // namespace

// Built from the flags in rows, so changes not yet saved are printed too. A tariff with neither
// flag is left out.
MGREPORT lic_report_month(int kind, const std::string& lpu_name, int year, int month, const std::vector<LicTariff>& rows) {
    std::vector<MGCOLUMN> cols = name_columns(kind);
    MGCOLUMN f1, f2;
    if (kind == 2) {
        f1.caption = f2.caption = text::to_cp866("Разреш.");
        f1.width = f2.width = 7;
    } else {
        f1.caption = text::to_cp866(kind == 0 ? "Врач.|помощь|/ ДС" : "Кругл.|стац.");
        f2.caption = text::to_cp866(kind == 0 ? "Фельд.|помощь|/ СД" : "Дневн.|стац.");
        f1.width = f2.width = 6;
    }
    f2.hide_empty = true;
    cols.push_back(f1);
    cols.push_back(f2);
    std::vector<std::vector<Value>> out;
    const std::string tick = "  \xFB";  // "√" in code page 866
    for (const LicTariff& t : rows) {
        if (!t.flag[0] && !t.flag[1]) continue;
        std::vector<Value> r = name_cells(t);
        r.push_back(Value(t.flag[0] ? tick + " " : std::string(" ")));
        r.push_back(Value(t.flag[1] ? tick : std::string(" ")));
        out.push_back(std::move(r));
    }
    const std::string title = report_title(kind, lpu_name) + ", " + month_name(month) + ", " + std::to_string(year) +
                              text::to_cp866(" год)");
    return MYGENER1(title, {}, {}, cols, out);
}

// Reads LIC itself instead of the flags, so it shows what is stored: one line per interval of a
// tariff, the first slot's lines before the second's. Without LIC the table comes out empty.
MGREPORT lic_report_general(int lpu, int kind, const std::string& lpu_name, const std::vector<LicTariff>& rows) {
    std::vector<MGCOLUMN> cols = name_columns(kind);
    MGCOLUMN b, e;
    b.caption = text::to_cp866("Дата|начала");
    e.caption = text::to_cp866("Дата|окончания");
    b.width = e.width = 10;
    cols.push_back(b);
    cols.push_back(e);
    std::vector<std::vector<Value>> out;
    dbf::Area* a = ws().area("LIC");
    for (int s = 0; s < 2 && a; ++s) {
        bool first = true;
        for (const LicTariff& t : rows) {
            if (t.slot[s].empty()) continue;
            dbf::KeepPlace keep(a);
            a->set_order(1);
            // Must match the key of order 1 in LIC, numbers right-aligned in four places: lpu 12,
            // NPP 7 and slot "К " give "  12   7К ".
            const std::string key = str(Num(lpu), 4) + str(Num(t.npp), 4) + t.slot[s];
            for (a->seek(Value(key), true); !a->eof(); a->skip()) {
                // The rows of one key stand together, so the first row that differs ends the
                // tariff; this also covers a seek that landed on another key.
                if (fld::n(a, "NPPLPU") != lpu || fld::n(a, "NPPDOCTOR") != t.npp || fld::text(a, "PURPOSE") != t.slot[s])
                    break;
                if (first && kind != 2) {
                    out.push_back({Value(text::padc(slot_name(kind, s, t.slot[s]), 60, '-')), Value(std::string("---")),
                                   Value(std::string("----")), Value(std::string(10, '-')), Value(std::string(10, '-'))});
                }
                first = false;
                std::vector<Value> r = name_cells(t);
                r.push_back(Value(fld::date(a, "DTBEGIN").dtoc()));
                const Date end = fld::date(a, "DTEND");
                r.push_back(Value(end.empty() ? std::string() : end.dtoc()));
                out.push_back(std::move(r));
            }
        }
    }
    return MYGENER1(report_title(kind, lpu_name) + ")", {}, {}, cols, out);
}

namespace {

// The grid's private table: one row per tariff (its index in the vector), in the orders of name and code.
struct GridFile {
    std::string alias = "TDOC", file;
    dbf::Area* area = nullptr;
    // Runs on the early return of VIEWLICENZ too. It looks the table up by alias, because area is
    // set to null when the orders fail while the table is still open, and it closes the table
    // before removing the files.
    ~GridFile() {
        if (ws().area(alias)) ws().close(alias);
        for (const char* ext : {".dbf", "1.ntx", "2.ntx"}) sys::remove_file(file + ext);
    }
};

bool may_toggle(const LicTariff& t, int s, int year, int month) {
    if (t.slot[s].empty()) return false;
    if (s == 1 && (t.funicum == 3 || t.funicum == 5)) return false;
    return lic_may_toggle(FEDIT("LIC"), FEDIT2("LIC"), t.special, t.shown[s], year, month);
}

}  // namespace

void VIEWLICENZ(int kind, int month, int lpu, const std::string& name) {
    TV_FRAME();
    const Value y = Vars::global().get("CSETYEAR");
    const int year = y.is_text() ? static_cast<int>(Num::val(y.text()).to_int()) : Date::today().year();
    ui::PSOOB(text::to_cp866("Подождите... | Идет загрузка данных"));
    std::vector<LicTariff> rows = lic_load(lpu, kind, year, month);
    GridFile g;
    g.file = folders().tmp + "TSPEC";
    // A table left open or on disk by an earlier run is removed, so that the new one starts empty.
    if (ws().area(g.alias)) ws().close(g.alias);
    sys::remove_file(g.file + ".dbf");
    const bool made = dbf::create_table(g.file, {{"IDX", 'N', 5, 0}, {"NPP", 'N', 4, 0}, {"FUNICUM", 'N', 1, 0}, {"NAME", 'C', 100, 0}});
    const int was = ws().selected();
    // Area 0 picks a free work area, so no open table is replaced; the old selection returns right
    // after.
    ws().select(0);
    g.area = made ? ws().use(g.file, g.alias, dbf::kExclusive) : nullptr;
    ws().select(was);
    if (g.area) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!g.area->append()) break;
            fld::put(g.area, "IDX", Value(static_cast<int>(i)));
            fld::put(g.area, "NPP", Value(rows[i].npp));
            fld::put(g.area, "FUNICUM", Value(rows[i].funicum));
            fld::put(g.area, "NAME", Value(rows[i].name));
            (void)g.area->commit();
        }
        // Both orders at once: the name order (1) and the code order (2).
        if (!g.area->orders_create({{g.file + "1", "STR(FUNICUM,1)+UPPER(LEFT(NAME,9))"}, {g.file + "2", "STR(FUNICUM,1)+STR(NPP,4)"}}))
            g.area = nullptr;
    }
    // Closes the waiting box before the return below, so it goes on failure too.
    ui::XPWCLOSE();
    if (!g.area) return;
    dbf::Area* t = g.area;
    t->set_order(1);
    t->top();
    // Depends on the table's current row: code that gets a record number from the grid has to go
    // there first. It returns a reference, so a change of flag reaches rows.
    auto cur = [&rows, t]() -> LicTariff& {
        const auto i = static_cast<std::size_t>(fld::n(t, "IDX"));
        return rows[i < rows.size() ? i : 0];
    };
    std::vector<ui::PTCOLUMN> cols;
    auto column = [&](const std::string& caption, int width, std::function<std::string()> get) {
        ui::PTCOLUMN c;
        c.header = caption;
        c.width = width;
        c.editable = false;
        c.data = [get, width](const std::optional<Value>&) {
            return Value(text::padr(get(), static_cast<std::size_t>(width)).substr(0, static_cast<std::size_t>(width)));
        };
        cols.push_back(std::move(c));
    };
    column(text::to_cp866(kind == 2 ? "Наименование тарифа|(параклинической услуги)"
                                    : "Наименование тарифа|(врач.специальности/ профиля койки)"),
           49, [cur] { return cur().name; });
    column(text::to_cp866("Тип"), 3, [cur] { return text::to_cp866(cur().typed == 0 ? "взр" : "дет"); });
    column(text::to_cp866("Код"), 4, [cur] { return str(Num(cur().npp), 4); });
    const char* caps[3][2] = {{"Врач. |помощь|/ ДС", "Фельд.|помощь|/ СД"},
                              {"Кругл.|стац.", "Дневн.|стац."},
                              {"Призн.|разреш", "(Гр.не|испол)"}};
    // These become grid columns 4 and 5, and the Enter handler takes the slot from tb.col - 4, so
    // a column added before them would shift it.
    for (int s = 0; s < 2; ++s)
        column(text::to_cp866(caps[kind][s]), 6, [cur, s] { return cur().flag[s] ? std::string("  \xFB") : std::string(); });
    column(text::to_cp866("Спец.|тар.?"), 5, [cur] { return cur().special ? text::to_cp866(" да") : std::string(); });

    // Once true it stays so through further toggles; only a complete save clears it.
    bool changed = false;  // `LEDITLIC`
    std::string search;
    auto footer = [&](ui::PTTABLE& tb) {
        if (tb.empty) return;
        t->go(tb.recno);
        const LicTariff& r = cur();
        if (t->order() == 2) {
            ui::PTFOOT(std::string(1, '\x10') + search, 3);
            return;
        }
        // The part of the name that the 49-character column cuts off is shown here, followed by
        // the intervals.
        std::string f = std::string(1, '\x10') + search + (r.name.size() > 49 ? text::rtrim(r.name.substr(49)) : std::string());
        if (r.shown[0] || r.shown[1]) {
            if (kind == 2) f = (f + " " + interval_text(r.shown[0])).substr(0, 57);
            else f = (f + " " + interval_text(r.shown[0]) + "/" + interval_text(r.shown[1])).substr(0, 35);
        }
        ui::PTFOOT(f, 1);
    };
    ui::PtEvent event = [&](int ev, ui::PTTABLE& tb) {
        if (ev == 11 && !tb.empty) {
            footer(tb);
            return;
        }
        ui::PTEVENT(ev, tb);
    };
    auto report = [&] {
        std::vector<ui::PMITEM> items{ui::PMITEM::item(text::to_cp866(" За месяц "), Value(1)),
                                      ui::PMITEM::item(text::to_cp866(" Общий    "), Value(2))};
        const int c = ui::PMENU(std::nullopt, std::nullopt, items, 1, 2, 5);
        if (c <= 0) return;
        // The grid's order of the rows.
        std::vector<LicTariff> ordered;
        {
            // The rows are copied in the order now on screen, so the report follows F5; the place
            // in the table is kept for the grid.
            dbf::KeepPlace keep(t);
            for (t->top(); !t->eof(); t->skip()) ordered.push_back(cur());
        }
        MGREPORT r;
        {
            ReportWindow w;
            if (c == 1) {
                r = lic_report_month(kind, text::rtrim(name), year, month, ordered);
            } else {
                // The general report reads LIC, so typed changes are written first when the
                // operator may edit; the monthly one needs no save, as it prints the flags.
                if (changed && FEDIT("LIC")) {
                    // What was not written stays changed, for the save at the grid's end to try again.
                    changed = !lic_save(lpu, rows, year, month);
                    ordered.clear();
                    dbf::KeepPlace keep(t);
                    for (t->top(); !t->eof(); t->skip()) ordered.push_back(cur());
                }
                r = lic_report_general(lpu, kind, text::rtrim(name), ordered);
            }
        }
        const std::string file = folders().tmp + "SVOD.TXT";
        VIEWDOC(text::to_cp866("Отчет"), file, {}, BSETPRN, 14, r);
        PDELFILEOUT(file);
    };
    // `EDITTDOC`.
    ui::PtKeys keys = [&](int key, ui::PTTABLE& tb) {
        if (key == ui::PK_TABSTART) return;
        if (key == term::K_ENTER && !tb.empty && (tb.col == 4 || tb.col == 5)) {
            t->go(tb.recno);
            LicTariff& r = cur();
            const int s = tb.col - 4;
            // `FPRETDOC` / `FPOSTTDOC`.
            if (may_toggle(r, s, year, month)) {
                r.flag[s] = !r.flag[s];
                changed = changed || r.flag[s] != r.loaded[s];
            }
            search.clear();
            return;
        }
        if (key == term::K_F5) {
            // Set on the grid's row before the order changes, so the cursor stays on the same
            // tariff in the other order.
            t->go(tb.recno);
            t->set_order(t->order() == 1 ? 2 : 1);
            tb.recno = t->recno();
            search.clear();
            return;
        }
        if (key == term::K_F9) {
            search.clear();
            report();
            return;
        }
        // 48 to 239 spans the digits, the Latin letters and the Cyrillic letters of code page 866
        // up to "я".
        const bool searchable = (key >= 48 && key <= 239) || key == '\'' || key == ',' || key == '.';
        if ((searchable || key == term::K_BS) && !tb.empty) {
            t->go(tb.recno);
            std::string text_now = search;
            if (key == term::K_BS) {
                if (text_now.empty()) return;
                text_now.pop_back();
            } else {
                if (text_now.size() >= 5) return;
                char c = static_cast<char>(key);
                // A Latin key is turned into the Cyrillic letter at the same position of kKeyRus,
                // so names are found whichever layout is on.
                if (auto p = term::kKeyLat.find(c); p != std::string_view::npos && static_cast<unsigned char>(c) < 128)
                    c = term::kKeyRus[p];
                text_now += c;
            }
            // Both orders begin with FUNICUM, so the search stays within the group of the current
            // row.
            const std::string lead = str(Num(cur().funicum), 1);
            // In code order the digits typed are the start of a four-digit code, or else a shorter code
            // aligned right as the codes are.
            auto found = [&] {
                // The name order's key is in capitals and holds nine characters of the name, more
                // than the five that can be typed.
                if (t->order() != 2) return t->seek(Value(lead + text::upper(text_now)));
                // With FUNICUM 4 and "12" typed, "412" finds a code such as 1205; if there is
                // none, "4  12" finds code 12.
                return t->seek(Value(lead + text_now)) ||
                       (text_now.size() < 4 && t->seek(Value(lead + text::padl(text_now, 4))));
            };
            // A seek that finds nothing moves the table away, so the row is noted and restored,
            // and the last character typed is not added to search.
            const std::uint32_t here = t->recno();
            if (text_now.empty() || found()) {
                search = text_now;
                if (!text_now.empty()) tb.recno = t->recno();
            } else {
                t->go(here);
                if (term::installed()) term::con().tone(400, 1);
            }
            return;
        }
        // A key that is not handled above ends the search and goes to the grid's own handling.
        search.clear();
        ui::PTAPPLYKEY(key);
    };
    ui::PtFlag bold = [t, cur] { return !t->eof() && (cur().flag[0] || cur().flag[1]); };
    ui::PWDESC d;
    d.height = 18;
    d.top = 3;
    d.left = 1;
    d.title = month_name(month) + "," + std::to_string(year) + "," + text::rtrim(name);
    d.shadow = true;
    ws().select(g.alias);
    auto b = ui::XPTNEW(cols, keys, {}, bold, event, {}, {}, d, text::to_cp866("5Порядок 9Отчет"), std::nullopt, true, {},
                        g.alias);
    ui::XPTRUN(*b, false, true);
    ui::XPTKILL(*b);
    ws().select(was);
    // Changes still pending, also those that a save before the general report could not make, are
    // tried here a last time. Without the edit right nothing is written.
    if (changed && FEDIT("LIC")) {
        ui::PSOOB(text::to_cp866("Ждите... |Идет сохранение данных"));
        lic_save(lpu, rows, year, month);
        ui::XPWCLOSE();
    }
}

}  // namespace tarvel::shell
