/*
 * Loads, edits and saves the planned figures of one `lpu`, by month (PLANM, OTHER) and by year
 * (PLANY). MO_PARAM_EDITOR takes the `lpu` from the current LPU row and opens the card that a code
 * asks for. A month card copies its figures into a temporary table, browses that, reads it back
 * into a MonthGrid and saves it; the year card edits four values in memory. Both keep the figures
 * as loaded beside the edited ones, so that save_row is given only the differences. Without the
 * FEDIT right a card is shown and nothing is saved.
 */
#include "shell/plans.hpp"

#include "platform/dbf/dbf.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/value/vars.hpp"
#include "ui/browse.hpp"
#include "ui/frame.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/dbf/rowgroup.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/value.hpp"
#include "shell/operators.hpp"
#include "shell/rowsave.hpp"
#include "shell/sumsmo.hpp"
#include "shell/util.hpp"
#include "shell/viewlicenz.hpp"
#include "ui/get.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"
#include "platform/value/date.hpp"

#include <span>

namespace tarvel::shell {

namespace {

// The parts have fixed widths, 4 + 4 + 2 characters, and must agree with order 1 of the month
// tables, in which both the load and the save look for this key.
std::string month_key(int year, int lpu, int month) {
    return str(Num(year), 4) + str(Num(lpu), 4) + str(Num(month), 2);
}

}  // namespace

// A table that is not open gives a grid without fields or month rows. save_month_grid leaves early
// on the same condition, before it would index those empty vectors.
MonthGrid load_month_grid(const std::string& alias, int lpu, int year) {
    MonthGrid g;
    g.alias = alias;
    g.lpu = lpu;
    g.year = year;
    dbf::Area* a = dbf::ws().area(alias);
    if (!a) return g;
    // The values: from the 4th field to the fourth-last (the last three are the audit stamp).
    const auto& st = a->structure();
    // A table of 10 fields gives indexes 3 to 6, four values. The test is written as i + 3 < size
    // because size() - 3 would wrap round to a huge unsigned number for a table of fewer than
    // three fields.
    for (std::size_t i = 3; i + 3 < st.size(); ++i) g.fields.push_back(st[i].name);
    // Twelve rows of zeros stand ready, so a month without a row in the table reads as zeros and
    // needs no case of its own. Month m is at index m - 1.
    g.loaded.assign(12, std::vector<Num>(g.fields.size(), Num()));
    dbf::KeepPlace keep(a);
    a->set_order(1);
    // What is shown is never half of a save that a gone writer left.
    a->look_for_gone_saves();
    for (int m = 1; m <= 12; ++m) {
        if (!a->seek(Value(month_key(year, lpu, m)))) continue;
        for (std::size_t f = 0; f < g.fields.size(); ++f) g.loaded[static_cast<std::size_t>(m - 1)][f] = fld::num(a, g.fields[f]);
    }
    // Editing changes `value` only. `loaded` must stay as it was read, since the save finds the
    // changed fields by comparing the two.
    g.value = g.loaded;
    return g;
}

// Goes through the twelve months, gives save_row one RowChange for each and sorts the outcomes
// into the lists and counts of the result. The counts hold only once the group has ended well.
MonthSaved save_month_grid(const MonthGrid& g) {
    MonthSaved out;
    dbf::Area* a = dbf::ws().area(g.alias);
    if (!a) return out;
    dbf::KeepPlace keep(a);
    a->set_order(1);
    const std::vector<std::string>& fields = g.fields;
    // Tells whether a row has zero in every value field, reading through the accessor it is given.
    // It refers to the names inside `g`, so it must not be used after this function returns.
    auto empty = [&fields](const FieldOf& f) {
        for (const auto& name : fields)
            if (f(name).num() != Num(0)) return false;
        return true;
    };
    NotWritten not_written;
    // The months are written as one group of row changes: a kill leaves all of them or none.
    dbf::RowGroup group(*a);
    for (int m = 1; m <= 12; ++m) {
        const auto& was = g.loaded[static_cast<std::size_t>(m - 1)];
        const auto& now = g.value[static_cast<std::size_t>(m - 1)];
        RowChange c;
        c.alias = g.alias;
        c.key = Value(month_key(g.year, g.lpu, m));
        // The second field's name is taken from the table's structure by position, so this code
        // does not depend on what a month table calls its `lpu` field. The field order YEAR,
        // `lpu`, MONTH, then the values is thus a rule for these tables.
        c.key_fields = {{"YEAR", Value(g.year)}, {a->structure()[1].name, Value(g.lpu)}, {"MONTH", Value(m)}};
        // `empty_row` names every value field with zero, while `changed` names only those that
        // differ from the load. If 120 became 130 in one column, `changed` holds that column alone
        // with 130.
        for (std::size_t f = 0; f < fields.size(); ++f) {
            c.empty_row.emplace_back(fields[f], Value(Num()));
            if (now[f] != was[f]) c.changed.emplace_back(fields[f], Value(now[f]));
        }
        c.empty = empty;
        const RowSaved r = save_row(a, c);
        not_written.add(m, r);
        if (r == RowSaved::Held) out.held.push_back(m);
        if (r == RowSaved::Failed) out.failed.push_back(m);
        // The comparison adds 1 or 0, so a month counts under at most one of the three; an
        // unchanged month counts under none.
        out.written += r == RowSaved::Written;
        out.appended += r == RowSaved::Appended;
        out.deleted += r == RowSaved::Deleted;
    }
    // A save whose log could not go is not made: it went back whole, and every month of it is not written.
    if (!group.end()) {
        // unmade() has to come before the copy of `failed`, which takes over the list as it stands
        // after that call. The counts go back to zero because none of the months remained written.
        not_written.unmade();
        out.failed = not_written.failed;
        out.written = out.appended = out.deleted = 0;
    }
    // The operator is told after the group has ended, when it is settled which months were not
    // written.
    tell_not_written(not_written);
    return out;
}

namespace {

// One value column of a month card. `field` must be a value field of the table; `width` serves
// both the column and its footer total, `decimals` the stored value and the total.
struct GridCol {
    const char* caption;
    const char* field;
    int width, decimals;
    // False leaves the column's footer without a sum, as for UVP, a share whose twelve monthly
    // values do not add up to anything meaningful.
    bool total = true;
};

// The grid of a month table: "Месяц" and the value columns, each column's total in the footer.
void month_grid(const std::string& alias, int lpu, const std::string& name, int height,
                const std::vector<GridCol>& shown) {
    // The browse works on a temporary table of twelve rows, so typing does not touch the real one.
    // That is changed only by the save at the end.
    TV_FRAME();
    dbf::Area* src = dbf::ws().area(alias);
    if (!src) return;
    const Value y = Vars::global().get("CSETYEAR");
    const int year = y.is_text() ? static_cast<int>(Num::val(y.text()).to_int()) : Date::today().year();
    const bool editable = FEDIT(alias);
    MonthGrid g = load_month_grid(alias, lpu, year);
    const std::string talias = "T" + alias;
    const Value tmp = Vars::global().get("CPATHTMP");
    const std::string file = (tmp.is_text() ? tmp.text() : std::string()) + talias;
    // A table left open under this alias is closed first, then its file is deleted, so that
    // create_table starts from nothing.
    if (dbf::ws().area(talias)) dbf::ws().close(talias);
    sys::remove_file(file + ".dbf");
    std::vector<dbf::FieldInfo> st{{"MONTH", 'N', 2, 0}};
    // The definitions are copied from the source table, hidden value fields included, so figures
    // go into the temporary table and come back with the same width and decimals.
    for (const auto& f : src->structure())
        for (const auto& n : g.fields)
            if (f.name == n) st.push_back(f);
    if (!dbf::create_table(file, st)) return;
    const int was = dbf::ws().selected();
    // Selecting 0 means a free work area in xBase usage, so opening the temporary table does not
    // displace the selected one. The former selection is put back before the result is checked, so
    // a failed open restores it too.
    dbf::ws().select(0);
    dbf::Area* t = dbf::ws().use(file, talias, dbf::kExclusive);
    dbf::ws().select(was);
    if (!t) return;
    // Made once the table is open, so its destructor covers the returns below, among them a failed
    // append and a card without the right to edit. The area is closed before its file is deleted.
    struct Close {
        std::string alias, file;
        ~Close() {
            if (dbf::ws().area(alias)) dbf::ws().close(alias);
            sys::remove_file(file + ".dbf");
        }
    } close{talias, file};
    for (int m = 1; m <= 12; ++m) {
        if (!t->append()) return;
        fld::put(t, "MONTH", Value(m));
        for (std::size_t f = 0; f < g.fields.size(); ++f)
            fld::put(t, g.fields[f], Value(g.value[static_cast<std::size_t>(m - 1)][f]));
        (void)t->commit();
    }
    t->top();
    std::vector<ui::PTCOLUMN> cols;
    {
        ui::PTCOLUMN c;
        c.header = text::to_cp866("Месяц");
        c.width = 10;
        c.editable = false;
        c.data = [talias](const std::optional<Value>&) {
            const int m = static_cast<int>(fld::n(dbf::ws().area(talias), "MONTH"));
            return Value(month_name(m));
        };
        cols.push_back(std::move(c));
    }
    for (const auto& s : shown) {
        ui::PTCOLUMN c;
        c.header = text::to_cp866(s.caption);
        c.width = s.width;
        c.editable = editable;
        const std::string f = s.field;
        const int dec = s.decimals;
        // Reads and writes the cell: a given value is stored first, then the field is read back.
        // The area is looked up by alias on each call, and the captures are copies, so nothing
        // here refers to a loop variable.
        c.data = [talias, f, dec](const std::optional<Value>& v) {
            dbf::Area* a = dbf::ws().area(talias);
            if (v) fld::put(a, f, Value(v->num(), dec));
            return fld::get(a, f);  // with the field's width and decimals: the cell is edited within them
        };
        // Negative figures are refused; nil passes, and is tested first so that num() is not
        // called on it.
        c.valid = [](const Value& v) { return v.is_nil() || v.num() >= Num(0); };
        cols.push_back(std::move(c));
    }
    // `FOOTCOL`: the column totals under the columns, the row kept.
    ui::PtEvent event = [talias, shown](int ev, ui::PTTABLE&) {
        if (ev != 11) return;
        dbf::Area* a = dbf::ws().area(talias);
        // Summing moves the area through all its rows, so the current row is noted here and
        // returned to after the last column.
        const std::uint32_t row = a->recno();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (!shown[i].total) continue;
            Num sum;
            for (a->top(); !a->eof(); a->skip()) sum = sum + fld::num(a, shown[i].field);
            // Columns count from 1 and the month name is the first, so the value column at i = 0
            // has its total under column 2.
            ui::PTFOOT(str(sum, shown[i].width, shown[i].decimals), static_cast<int>(i) + 2);
        }
        a->go(row);
    };
    ui::PtKeys keys = [](int key, ui::PTTABLE&) {
        if (key != ui::PK_TABSTART) ui::PTAPPLYKEY(key);
    };
    ui::PWDESC d;
    d.height = height;
    d.top = 3;
    d.left = 2;
    d.title = text::rtrim(name);
    d.shadow = true;
    auto b = ui::XPTNEW(cols, keys, {}, {}, event, {}, {}, d, {}, std::nullopt, true, {}, talias);
    ui::XPTRUN(*b, false, !editable);
    ui::XPTKILL(*b);
    if (!editable) return;
    // The month is read from the row itself, and one outside 1 to 12 is skipped because it would
    // index past the grid.
    for (t->top(); !t->eof(); t->skip()) {
        const int m = static_cast<int>(fld::n(t, "MONTH"));
        if (m < 1 || m > 12) continue;
        for (std::size_t f = 0; f < g.fields.size(); ++f)
            g.value[static_cast<std::size_t>(m - 1)][f] = fld::num(t, g.fields[f]);
    }
    // The grid shows only some of the table's values: the others keep what was loaded.
    save_month_grid(g);
}

}  // namespace

// Both kinds edit PLANM and differ in the columns shown. The second window is one row taller, as
// its captions run to four lines instead of three.
void VIEWPLANM(int kind, int lpu, const std::string& name) {
    if (kind == 0)
        month_grid("PLANM", lpu, name, 18,
                   {{"Посещен.|пол-ка ", "VISPOL", 9, 0},
                    {"Пролечен|дневн.|стац-р", "VISSTPOLD", 9, 0},
                    {"Пролечен|стац-р|на дому", "VISSTPOLN", 9, 0},
                    {"Посещен.|стоматол.", "VISUET", 9, 0},
                    {"Удел.вес|проф|осмотров ", "UVP", 9, 0, false},
                    {"Норматив|по|УЕТ ", "UET_ALL", 10, 2}});
    else
        month_grid("PLANM", lpu, name, 19,
                   {{"Пролечен|в кругл.|стац-ре|всего", "VISSTACK", 8, 0},
                    {"В т.ч.|новорожд.|берем.и|рожен.", "VISNOVORK", 9, 0},
                    {"В т.ч.|онколог.", "VISONKOLK", 8, 0},
                    {"К-дни|по уходу", "BED_CARE", 8, 0},
                    {"К-дни|по реан.", "BED_REAN", 8, 0},
                    {"К-дни|дневного|стац.", "BED_DNSTAC", 8, 0},
                    {"Федер.|норматив", "FEDNORMSTK", 8, 0}});
}

void VIEWOTHER(int lpu, const std::string& name) {
    month_grid("OTHER", lpu, name, 18,
               {{"ДШО", "SUM_MUN", 12, 2},
                {"Муниц.|здравпункт", "SUM_ZDRAV", 10, 2},
                {"Параклиника", "SUM_PAR", 12, 2},
                {"Ре-|экспертиза|по пол-ке", "REEXPERTP", 10, 2},
                {"Ре-|экспертиза|по стац.", "REEXPERTS", 10, 2}});
}

namespace {

// The order is shared: load_year_plan, save_year_plan and the labels in VIEWPLANY refer to these
// fields by the same index 0 to 3.
const char* const kPlanYFields[4] = {"VISPOL", "VISSTPOLD", "VISSTPOLN", "VISUET"};

std::string year_key(int year, int lpu) { return str(Num(year), 4) + str(Num(lpu), 4); }

}  // namespace

std::vector<Num> load_year_plan(int lpu, int year) {
    // The result has four elements even when the table is not open or has no such row, so callers
    // index it without a check.
    std::vector<Num> v(4, Num());
    dbf::Area* a = dbf::ws().area("PLANY");
    if (!a) return v;
    dbf::KeepPlace keep(a);
    a->set_order(1);
    a->look_for_gone_saves();
    if (a->seek(Value(year_key(year, lpu))))
        for (std::size_t i = 0; i < 4; ++i) v[i] = fld::num(a, kPlanYFields[i]);
    return v;
}

// Returns a word for the outcome, or an empty string when nothing changed or PLANY is not open.
// Held and failed saves are told to the operator here, so a caller may ignore the result. Both
// vectors need four elements in the order of kPlanYFields.
std::string save_year_plan(int lpu, int year, const std::vector<Num>& loaded, const std::vector<Num>& value) {
    dbf::Area* a = dbf::ws().area("PLANY");
    if (!a) return {};
    dbf::KeepPlace keep(a);
    a->set_order(1);
    RowChange c;
    c.alias = "PLANY";
    c.key = Value(year_key(year, lpu));
    c.key_fields = {{"YEAR", Value(year)}, {"NPPLPU", Value(lpu)}};
    for (std::size_t i = 0; i < 4; ++i) {
        c.empty_row.emplace_back(kPlanYFields[i], Value(Num()));
        if (value[i] != loaded[i]) c.changed.emplace_back(kPlanYFields[i], Value(value[i]));
    }
    c.empty = [](const FieldOf& f) {
        for (const char* name : kPlanYFields)
            if (f(name).num() != Num(0)) return false;
        return true;
    };
    switch (save_row(a, c)) {
        case RowSaved::Written: return "written";
        case RowSaved::Appended: return "appended";
        case RowSaved::Deleted: return "deleted";
        case RowSaved::Held:
            ui::PMSG(text::to_cp866("Сообщение|Данные захвачены другим пользователем !"));
            return "held";
        case RowSaved::Failed:
            ui::PMSG(text::to_cp866("Сообщение|Данные не записаны !"));
            return "failed";
        case RowSaved::Unchanged: break;
    }
    return {};
}

void VIEWPLANY(int lpu, const std::string& name) {
    TV_FRAME();
    const Value y = Vars::global().get("CSETYEAR");
    const int year = y.is_text() ? static_cast<int>(Num::val(y.text()).to_int()) : Date::today().year();
    const bool editable = FEDIT("PLANY");
    const std::vector<Num> loaded = load_year_plan(lpu, year);
    std::vector<Value> vars;
    for (const Num& n : loaded) vars.push_back(Value(n));
    static const char* const kLabels[4] = {"~Посещения в поликлинике", "~Пролеченные больные в дневном стационаре",
                                           "~Пролеченные больные в стационаре на дому", "~Посещения в стоматологии"};
    ui::XPWOPEN(ui::centred_box(12, 65, text::rtrim(name), 3));
    std::vector<ui::PGFIELD> f;
    {
        ui::PGFIELD h;
        h.label_row = 1;
        h.label_col = 2;
        h.label = text::to_cp866("Пол-ка. План.ср/месячные показатели");
        f.push_back(h);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        ui::PGFIELD v;
        v.label_row = 3 + static_cast<int>(i) * 1;
        v.label_col = 2;
        // 50 characters of label besides the hot letter's mark.
        v.label = text::padr(text::to_cp866(kLabels[i]), 51);
        v.input_col = 0;
        v.col_is_offset = true;
        // The form keeps a pointer into `vars`, so that vector must not grow or go away while the
        // form is in use; it got its four elements above.
        Value* slot = &vars[i];
        // Called with an argument it stores the value, without one it only reads; either way it
        // returns the current value.
        v.var = Value::block([slot](std::span<Value> args) {
            if (!args.empty()) *slot = args[0];
            return *slot;
        });
        v.picture = "999999999";
        v.when = editable;
        f.push_back(v);
    }
    {
        ui::PGFIELD b;
        b.label_row = 9;
        b.label_col = 22;
        b.label = text::to_cp866("~Выход из карточки");
        b.reader = ui::RD_BUTTON;
        b.cargo = Value::block([](std::span<Value>) { return Value(ui::PK_SAVE); });
        f.push_back(b);
    }
    ui::PGFORM form = ui::XPNEWGET(f, 2);
    (void)ui::XPRUNGET(form);
    ui::XPWCLOSE();
    if (!editable) return;
    // `loaded` still holds the figures from before the form, so a card left as it was gives
    // save_year_plan no changed fields.
    std::vector<Num> value;
    for (const Value& v : vars) value.push_back(v.num());
    save_year_plan(lpu, year, loaded, value);
}

void MO_PARAM_EDITOR(int code, int month) {
    dbf::Area* l = dbf::ws().area("LPU");
    if (!l || l->eof()) return;
    // Number and name are copied before a card opens, so the card does not depend on the LPU area
    // staying on this row.
    const int lpu = static_cast<int>(fld::n(l, "NPP"));
    const std::string name = fld::trim(l, "NAME");
    switch (code) {
        case 1: VIEWPLANY(lpu, name); break;
        case 2: VIEWPLANM(0, lpu, name); break;
        case 5: VIEWPLANM(1, lpu, name); break;
        case 10: VIEWOTHER(lpu, name); break;
        case 3:
        case 6:
        case 8:
        case 16:
        case 17: VIEWSUMSMO(code, lpu, name); break;
        case 12:
        case 13:
        // Codes 12, 13 and 14 become kinds 0, 1 and 2. Only these cards use `month`.
        case 14: VIEWLICENZ(code - 12, month, lpu, name); break;
        default: break;
    }
}

}  // namespace tarvel::shell
