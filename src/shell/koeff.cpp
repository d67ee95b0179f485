/*
 * Loads, edits, saves and copies monthly factors held in the tables KFT and KOEFF. A grid has
 * twelve months in two copies, `loaded` and `value`: the operator edits the temporary table
 * TKOEFF, its contents are read back into `value`, and a save compares them with `loaded` and
 * writes through `save_row` inside one row group. A KFT row is found by a key that FPLACPURP
 * derives from a column number and a month, and an МО without its own row takes the row of code 0.
 * Both grids use the alias TKOEFF, so only one can be open at a time.
 */
#include "shell/koeff.hpp"

#include <algorithm>
#include <memory>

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
#include "shell/operators.hpp"
#include "shell/rowsave.hpp"
#include "ui/browse.hpp"
#include "ui/frame.hpp"
#include "ui/get.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

namespace {

using dbf::ws;

// The neutral factor: it stands for a missing row when loading and replaces a typed zero when
// saving.
const Num kOne = Num::val("1.000");

dbf::Area* kft() { return ws().area("KFT"); }

// Year and two-digit month as text, such as "201509". With four-digit years the order of the texts
// is the order of the months, which the bounds and the checks of a copy rely on.
std::string ym(int year, int month) { return std::to_string(year) + tarvel::strzero(Num(month), 2); }

// Kept inside the function so that it exists at its first use, whenever that comes. It is empty
// until `set_kft_report` fills it, so callers test it first.
std::function<void(int)>& report_hook() {
    static std::function<void(int)> r;
    return r;
}

const char* const kMonths[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                 "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
std::string month_name(int m) { return m >= 1 && m <= 12 ? text::to_cp866(kMonths[m - 1]) : std::string(); }

// A shown column of the grid: its caption, its width and the months in which it can be edited.
struct GridColumn {
    int column;
    const char* caption;
    int width;
    std::string from, until;  // "YYYYMM"; empty: no bound
    int copy_to = 0;          // the hidden column that follows an edit
};

// A variable that is not text gives an empty month, which a GridColumn takes as no bound.
std::string setup_month(const char* name) {
    Value v = Vars::global().get(name);
    return v.is_text() ? v.text() : std::string();
}

// The columns the operator sees. Every `column` here must also be in `kft_columns` for the same
// year and in `kTableColumns`: the first gets it loaded and saved, the second gives it a field in
// TKOEFF.
std::vector<GridColumn> shown_columns(int year) {
    if (year < 2012)
        return {{1, "Посещ|в|пол-ке", 6, {}, {}},
                {2, "Посещ|на|дому", 6, {}, {}},
                {6, "Стац.|в|пол-ке", 6, {}, {}},
                {7, "Стом.|по|УЕТ", 6, {}, {}},
                {4, "Стац.|по|к/дням", 6, {}, {}},
                {5, "Стац.|по|законч|случ.|МУ б/р", 6, {}, {}},
                {15, "Стац.|по|законч|случ.|МУ с/р", 6, setup_month("CBEG15K"), {}},
                {9, "Стац.|по|законч|случ.|с реан", 6, setup_month("CBEG9K"), {}},
                {10, "Пара-|клини-|ка", 6, {}, {}}};
    std::vector<GridColumn> first = {{1, "Посещ|в|пол-|ке", 5, {}, {}},
                                     {2, "Посещ|на|дому", 5, {}, {}},
                                     {6, "Стац.|в|пол-|ке", 5, {}, {}},
                                     {7, "Стом.|по|УЕТ", 5, {}, {}}};
    if (year <= 2013) {
        // The bound 201207 splits 2012: these columns are locked up to June and open from July,
        // the month from which FPLACPURP gives 5 and 15 their own purpose.
        for (GridColumn c : std::vector<GridColumn>{{5, "КС по|законч|случ.|МУ б/р", 5, "201207", {}},
                                                    {15, "КС по|законч|случ.|МУ с/р", 5, "201207", {}},
                                                    {9, "КС по|закон|случ.|с|реан.", 5, "201207", {}},
                                                    {14, "Реан.|по|закон|случ.", 5, "201207", {}},
                                                    {11, "ДС по|законч|случ.|МУ б/р", 5, "201207", {}},
                                                    {12, "ДС по|законч|случ.|МУ с/р", 5, "201207", {}},
                                                    {10, "Пара-|клини-|ка", 5, {}, {}}})
            first.push_back(c);
        return first;
    }
    if (year == 2014) {
        for (GridColumn c : std::vector<GridColumn>{{5, "КС по|законч|случ.", 5, {}, {}},
                                                    {11, "ДС по|законч|случ.", 5, {}, {}},
                                                    {10, "Пара-|клин.|(кроме|диал.)", 5, {}, {}},
                                                    {13, "Пара-|клини-|ка|Диализ", 6, "201404", {}}})
            first.push_back(c);
        return first;
    }
    // The last number of a line, where given, is a column that is saved but not shown: 5 carries
    // 14, 6 carries 11, 16 carries 22 and 17 carries 23. October 2016 is still open for editing,
    // November is not.
    return {{5, "КС|без|к/кур.", 6, {}, "201610", 14},
            {19, "КС|с  |к/кур.|(уход)", 6, {}, "201610"},
            {20, "КС|с  |к/кур.|(родо-|разр.)", 6, "201508", "201610"},
            {6, "ДС всех|типов|(кроме|диал.,|ЭКО)", 7, {}, "201610", 11},
            {16, "ДС всех|типов|гемо- |диал.", 7, {}, "201610", 22},
            {17, "ДС всех|типов|перит.|диал.", 7, {}, "201610", 23},
            {18, "ДС всех|типов|ЭКО", 7, {}, "201610"}};
}

// The columns of the grid table: every column any year uses.
const int kTableColumns[] = {1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23};
std::string koeff_field(int column) { return "KOEFF" + std::to_string(column); }

// The value of a key in a month: the МО's own row, else the row for all МО, else none.
std::optional<Num> stored(dbf::Area* a, int year, int month, int lpu, const KftKey& key, bool own_only = false) {
    // Order 1 is the index whose key `kft_seek_key` builds. The search moves the current row, so
    // callers guard the place of the area themselves.
    a->set_order(1);
    if (a->seek(Value(kft_seek_key(year, month, lpu, key)))) return fld::num(a, "KOEFF");
    // For code 0 the first search was already the one for all МО, so there is nothing to fall back
    // to.
    if (own_only || lpu == 0) return std::nullopt;
    if (a->seek(Value(kft_seek_key(year, month, 0, key)))) return fld::num(a, "KOEFF");
    return std::nullopt;
}

// Fills the current row, so the caller must have appended or found it. The fields other than KOEFF
// together make up the key of `kft_seek_key`.
void put_key(dbf::Area* a, int year, int month, int lpu, const KftKey& k, Num value) {
    fld::put(a, "YEAR", Value(year));
    fld::put(a, "MONTH", Value(month));
    fld::put(a, "NPPLPU", Value(lpu));
    fld::put(a, "PLACE", Value(k.place));
    fld::put(a, "PURPOSE", Value(k.purpose));
    fld::put(a, "PARAM_EX", Value(k.param_ex));
    fld::put(a, "TYP_CARE", Value(k.typ_care));
    fld::put(a, "KOEFF", Value(value));
}

void held_month(KftSaved& out, int month) {
    // Looking at the last entry is enough because the saves go through the months in ascending
    // order: two held cells in March list 3 once.
    if (out.held.empty() || out.held.back() != month) out.held.push_back(month);
}

// A save whose group did not end: every month it wrote went back and is not written.
void unmade(NotWritten& not_written, KftSaved& out) {
    // Called first, since the loop below takes its months from `not_written.failed`.
    not_written.unmade();
    for (int m : not_written.failed)
        if (std::find(out.held.begin(), out.held.end(), m) == out.held.end()) out.held.push_back(m);
    // Months added by the loop land behind those already held; sorting restores ascending order.
    // The counts drop to zero because nothing of the group stayed in the table.
    std::sort(out.held.begin(), out.held.end());
    out.written = out.appended = 0;
}

// Unlike the report, which takes year 0, the grid falls back to the current year when CSETYEAR is
// not text.
int year_now() {
    Value v = Vars::global().get("CSETYEAR");
    return v.is_text() ? static_cast<int>(Num::val(v.text()).to_int()) : Date::today().year();
}

}  // namespace

// Texts are taken just as the field gives them. `copy_kft` compares two keys made here, so both
// sides have the same padding; `column_of` in the report trims them for itself.
KftKey key_of_row(dbf::Area* a) {
    KftKey k;
    k.place = static_cast<int>(fld::n(a, "PLACE"));
    k.purpose = fld::text(a, "PURPOSE");
    k.param_ex = fld::text(a, "PARAM_EX");
    k.typ_care = static_cast<int>(fld::n(a, "TYP_CARE"));
    return k;
}

// Maps a grid column to the key of its KFT row. Columns not named here are their own place with
// blank purpose and tag: 7 gives place 7. Others borrow a place: 11 is place 5 with purpose "Д",
// 16 is place 6 with "{DIAL=1}". `column_of` in the report is the way back, so a new column has to
// be added to both.
KftKey FPLACPURP(int n, const std::string& yyyymm) {
    const std::string kc = std::string("К"_cp), dc = std::string("Д"_cp);
    switch (n) {
    case 5: case 15:
        // The key of columns 5 and 15 changes within a year: 5 at "201206" gives a blank purpose,
        // at "201207" purpose "К". This is why loading and saving ask for the key month by month.
        if (yyyymm >= "201207") return {n, kc, " ", 0};
        break;
    case 11: return {5, dc, " ", 0};
    case 12: return {15, dc, " ", 0};
    case 13: return {10, "19", " ", 0};
    case 16: return {6, " ", "{DIAL=1}", 0};
    case 17: return {6, " ", "{DIAL=2}", 0};
    case 18: return {6, " ", "{EKO=1}", 0};
    case 19: return {5, kc, " ", 1};
    case 20: return {5, kc, "{BEREM=1}", 0};
    case 22: return {5, dc, "{DIAL=1}", 0};
    case 23: return {5, dc, "{DIAL=2}", 0};
    default: break;
    }
    return {n, " ", " ", 0};
}

// The order gives the position of a column within each month of `loaded` and `value`. It need not
// match the order on screen, since TKOEFF is filled and read by field name.
std::vector<int> kft_columns(int year) {
    if (year < 2012) return {1, 2, 6, 7, 4, 5, 15, 9, 10};
    if (year <= 2013) return {1, 2, 6, 7, 5, 15, 9, 14, 11, 12, 10};
    if (year == 2014) return {1, 2, 6, 7, 5, 11, 10, 13};
    return {6, 16, 17, 18, 5, 14, 19, 20, 11, 22, 23};
}

std::string kft_seek_key(int year, int month, int lpu, const KftKey& k) {
    // The parts have fixed widths, 4 + 2 + 4 + 2 + 2 + 15 + 1 = 30 characters, and must agree with
    // the key of index 1. Year and month come first, which lets the copy and the report find a
    // whole month by its first six characters.
    return str(Num(year), 4) + str(Num(month), 2) + str(Num(lpu), 4) + str(Num(k.place), 2) + text::padr(k.purpose, 2) +
           text::padr(k.param_ex, 15) + str(Num(k.typ_care), 1);
}

// The position of a column in the months of this grid, or -1 when the year does not use it.
int KftGrid::index(int column) const {
    auto it = std::find(cols.begin(), cols.end(), column);
    return it == cols.end() ? -1 : static_cast<int>(it - cols.begin());
}

KftGrid load_kft(int lpu, int year) {
    KftGrid g;
    g.lpu = lpu;
    g.year = year;
    g.cols = kft_columns(year);
    // Cells for which neither the МО nor all МО have a row keep 1.000, and without KFT the whole
    // grid does.
    g.loaded.assign(12, std::vector<Num>(g.cols.size(), kOne));
    dbf::Area* a = kft();
    if (a) {
        dbf::KeepPlace keep(a);
        // What is shown is never half of a save that a gone writer left.
        a->look_for_gone_saves();
        for (int m = 1; m <= 12; ++m)
            for (std::size_t i = 0; i < g.cols.size(); ++i)
                if (auto v = stored(a, year, m, lpu, FPLACPURP(g.cols[i], ym(year, m)))) g.loaded[static_cast<std::size_t>(m - 1)][i] = *v;
    }
    // Both copies start equal, so a save right after loading finds nothing to write.
    g.value = g.loaded;
    return g;
}

// Returns the months that could not be written and the numbers of rows written and appended.
// `save` depends on the list to know which months may count as loaded.
KftSaved PSAVEKFT(const KftGrid& g) {
    KftSaved out;
    dbf::Area* a = kft();
    if (!a) return out;
    dbf::KeepPlace keep(a);
    NotWritten not_written;
    // The grid is written as one group of row changes: a kill leaves all its cells saved or none.
    dbf::RowGroup group(*a);
    for (int m = 1; m <= 12; ++m) {
        for (std::size_t i = 0; i < g.cols.size(); ++i) {
            Num v = g.value[static_cast<std::size_t>(m - 1)][i];
            // Done before the comparison, so a zero typed over a loaded 1.000 is no change.
            if (v == Num(0)) v = kOne;
            // A cell the operator left alone is not written: another operator's value in it stays.
            if (v == g.loaded[static_cast<std::size_t>(m - 1)][i]) continue;
            const KftKey key = FPLACPURP(g.cols[i], ym(g.year, m));
            a->set_order(1);
            // A cell without the МО's row takes the value for all МО, or 1.000: an МО row is added only when
            // the value differs from it.
            std::optional<Num> all;
            // Read now and not taken from the loaded grid, because another operator may have
            // changed the value for all МО since. For code 0 there is no such row and the base is
            // 1.000.
            if (g.lpu != 0 && a->seek(Value(kft_seek_key(g.year, m, 0, key)))) all = fld::num(a, "KOEFF");
            RowChange c;
            c.alias = "KFT";
            c.key = Value(kft_seek_key(g.year, m, g.lpu, key));
            c.key_fields = {{"YEAR", Value(g.year)},          {"MONTH", Value(m)},
                            {"NPPLPU", Value(g.lpu)},         {"PLACE", Value(key.place)},
                            {"PURPOSE", Value(key.purpose)},  {"PARAM_EX", Value(key.param_ex)},
                            {"TYP_CARE", Value(key.typ_care)}};
            c.changed = {{"KOEFF", Value(v)}};
            const Num base = all.value_or(kOne);
            // Tells `save_row` which value needs no row of its own. With 1.200 for all МО, an МО
            // without a row gets none for 1.200 but does get one for 1.000.
            c.empty = [base](const FieldOf& f) { return f("KOEFF").num() == base; };
            // An МО row already there stays even when its value comes to equal the base.
            c.delete_empty = false;
            const RowSaved r = save_row(a, c);
            not_written.add(m, r);
            // One held or failed cell holds back its whole month, as the grid keeps and marks
            // unsaved values by month.
            if (r == RowSaved::Held || r == RowSaved::Failed) held_month(out, m);
            out.written += r == RowSaved::Written;
            out.appended += r == RowSaved::Appended;
        }
    }
    // A save whose log could not go is not made: it went back whole, and every month of it is not written.
    if (!group.end()) unmade(not_written, out);
    // After `group.end()`, so that the message also covers a group that went back as a whole.
    tell_not_written(not_written);
    return out;
}

// Makes the target month equal to the source month for all codes: matching rows take the value,
// missing ones are added and surplus ones deleted. The target must be later than the source, so
// 201512 to 201601 is allowed and a copy onto the same month is Invalid.
KftCopy copy_kft(int fy, int fm, int ty, int tm) {
    if (ym(ty, tm) <= ym(fy, fm) || fm < 1 || fm > 12 || tm < 1 || tm > 12) return KftCopy::Invalid;
    dbf::Area* a = kft();
    if (!a) return KftCopy::Invalid;
    dbf::KeepPlace keep(a);
    a->set_order(1);
    struct Row {
        int lpu;
        KftKey key;
        Num value;
    };
    // Held in memory because the steps below move the current row of the same area.
    std::vector<Row> source;
    const std::string from = str(Num(fy), 4) + str(Num(fm), 2), to = str(Num(ty), 4) + str(Num(tm), 2);
    // Every row of the target month must be ours before anything changes; the month copied is read under
    // the lock too, so that no save half made is copied.
    if (!a->lock_file()) return KftCopy::Held;
    for (a->seek(Value(from)); !a->eof() && fld::n(a, "YEAR") == fy && fld::n(a, "MONTH") == fm; a->skip())
        source.push_back({static_cast<int>(fld::n(a, "NPPLPU")), key_of_row(a), fld::num(a, "KOEFF")});
    // The copy is one group of row changes: a kill leaves the target month as it was or whole.
    dbf::RowGroup group(*a);
    std::vector<std::pair<std::uint32_t, bool>> target;  // row, still to be matched
    for (a->seek(Value(to)); !a->eof() && fld::n(a, "YEAR") == ty && fld::n(a, "MONTH") == tm; a->skip())
        target.push_back({a->recno(), true});
    // Each target row can be matched once. Two source rows with the same key therefore take two
    // target rows, or one match and one new row.
    for (const Row& r : source) {
        std::uint32_t row = 0;
        for (auto& [rec, open] : target) {
            if (!open) continue;
            a->go(rec);
            if (fld::n(a, "NPPLPU") == r.lpu && key_of_row(a) == r.key) {
                row = rec;
                open = false;
                break;
            }
        }
        if (row) {
            a->go(row);
            // A row that already has the right value is left untouched.
            if (fld::num(a, "KOEFF") != r.value) {
                fld::put(a, "KOEFF", Value(r.value));
                PEDITZAP("KFT");
                (void)a->commit();
            }
        } else if (a->append()) {
            put_key(a, ty, tm, r.lpu, r.key, r.value);
            PEDITZAP("KFT");
            (void)a->commit();
        }
    }
    // What is still open has no counterpart in the source. The rows were listed before any were
    // appended, so the new ones cannot be deleted here.
    for (const auto& [rec, open] : target) {
        if (!open) continue;
        a->go(rec);
        PEDITZAP("KFT");
        (void)a->del();
        (void)a->commit();
    }
    // A copy whose log could not go (or a row of which failed) is not made: it went back whole.
    const bool made = group.end();
    // Unlocked only after the group has ended, so that a copy that goes back does so under the
    // lock. The results of the single commits are ignored above; `group.end()` answers for them
    // together.
    a->unlock();
    return made ? KftCopy::Done : KftCopy::Failed;
}

void set_kft_report(std::function<void(int)> report) { report_hook() = std::move(report); }

namespace {

// The grid table of one opening of the grid, in the operator's temporary folder.
struct GridTable {
    // The path without its extension; ".dbf" is added where the file is removed.
    std::string file;
    dbf::Area* area = nullptr;
    std::vector<int> unsaved;  // months a save could not write: their typed values are not in `KFT`
    // On failure `area` stays null, and the caller must test it before using the table. A TKOEFF
    // left open is closed first, since its file is about to be removed and made again.
    explicit GridTable(const KftGrid& g) {
        Value tmp = Vars::global().get("CPATHTMP");
        file = (tmp.is_text() ? tmp.text() : std::string()) + "TKOEFF";
        if (ws().area("TKOEFF")) ws().close("TKOEFF");
        sys::remove_file(file + ".dbf");
        std::vector<dbf::FieldInfo> fields = {{"MONTH", 'N', 2, 0}};
        // A number of five places with three decimals holds values up to 9.999. The fields are the
        // same for any year, and columns the year does not use are simply not filled.
        for (int c : kTableColumns) fields.push_back({koeff_field(c), 'N', 5, 3});
        if (!dbf::create_table(file, fields)) return;
        // Opening takes a free work area; the selection is put back so that the caller's current
        // area does not change.
        const int was = ws().selected();
        ws().select(0);
        area = ws().use(file, "TKOEFF", dbf::kExclusive);
        ws().select(was);
        if (!area) return;
        for (int m = 1; m <= 12; ++m) {
            if (!area->append()) continue;
            fld::put(area, "MONTH", Value(m));
            for (std::size_t i = 0; i < g.cols.size(); ++i)
                fld::put(area, koeff_field(g.cols[i]), Value(g.value[static_cast<std::size_t>(m - 1)][i]));
            (void)area->commit();
        }
        area->top();
    }
    // The table is closed before its file is removed.
    ~GridTable() {
        if (ws().area("TKOEFF")) ws().close("TKOEFF");
        sys::remove_file(file + ".dbf");
    }
    // The grid's values as the table holds them now.
    void read(KftGrid& g) const {
        if (!area) return;
        dbf::KeepPlace keep(area);
        for (area->top(); !area->eof(); area->skip()) {
            const int m = static_cast<int>(fld::n(area, "MONTH"));
            if (m < 1 || m > 12) continue;
            for (std::size_t i = 0; i < g.cols.size(); ++i)
                g.value[static_cast<std::size_t>(m - 1)][i] = fld::num(area, koeff_field(g.cols[i]));
        }
    }
    // Puts the values of a month into the table and takes them as loaded.
    void reload(KftGrid& g, int month) {
        // The values typed for this month are about to be replaced by those of KFT, so it no
        // longer has anything unsaved.
        std::erase(unsaved, month);
        // Loads the whole year but takes one month from it: edits in the other months stay in the
        // table. Needs an open `area`, which VIEWKOEFTAR checks before the grid runs.
        KftGrid fresh = load_kft(g.lpu, g.year);
        g.loaded[static_cast<std::size_t>(month - 1)] = fresh.loaded[static_cast<std::size_t>(month - 1)];
        g.value[static_cast<std::size_t>(month - 1)] = fresh.loaded[static_cast<std::size_t>(month - 1)];
        dbf::KeepPlace keep(area);
        for (area->top(); !area->eof(); area->skip()) {
            if (fld::n(area, "MONTH") != month) continue;
            for (std::size_t i = 0; i < g.cols.size(); ++i)
                fld::put(area, koeff_field(g.cols[i]), Value(g.value[static_cast<std::size_t>(month - 1)][i]));
            (void)area->commit();
        }
    }
};

// The month list of a form field.
Value month_list(int width) {
    Array values, prompts;
    for (int m = 1; m <= 12; ++m) {
        values.push_back(Value(m));
        prompts.push_back(Value(month_name(m)));
    }
    // Width, values and prompts, the last two side by side: the choice of "Март" gives the number
    // 3.
    return Value::array({Value(width), Value::array(std::move(values)), Value::array(std::move(prompts))});
}

ui::PGFIELD form_field(int row, int col, const std::string& label, Value& var, const std::string& picture = {}) {
    ui::PGFIELD f;
    f.label_row = row;
    f.label_col = col;
    f.label = label;
    f.input_col = 0;
    f.col_is_offset = true;  // the input right after its label
    // The block holds a reference to the caller's variable, so that variable must outlive the
    // form. Called with an argument it stores the value, and in both cases it returns the current
    // one.
    f.var = Value::block([&var](std::span<Value> args) {
        if (!args.empty()) var = args[0];
        return var;
    });
    f.picture = picture;
    return f;
}

ui::PGFIELD button(int row, int col, const std::string& label) {
    ui::PGFIELD b;
    b.label_row = row;
    b.label_col = col;
    b.label = label;
    b.reader = ui::RD_BUTTON;
    // The button has no variable of its own; its block answers with the key PK_SAVE.
    b.cargo = Value::block([](std::span<Value>) { return Value(ui::PK_SAVE); });
    return b;
}

int int_of(const Value& v) { return static_cast<int>(v.num().to_int()); }

// F5: the copy of a month onto another.
void copy_month(ui::PTTABLE& t, GridTable& table, KftGrid& g) {
    const int row_month = static_cast<int>(fld::n(table.area, "MONTH"));
    // Proposes the month after the current row: from December 2015 it offers January 2016. The
    // variables stand outside the loop, so after a refusal the form opens again with what was
    // typed.
    Value fm(row_month), fy(g.year), tm(row_month == 12 ? 1 : row_month + 1), ty(row_month == 12 ? g.year + 1 : g.year);
    for (;;) {
        ui::PWDESC d = ui::centred_box(8, 55, std::string("Копирование коэфф. на тариф для всех ЛПУ и исключений"_cp), 3);
        ui::XPWOPEN(d);
        std::vector<ui::PGFIELD> f = {form_field(1, 2, std::string("~С  месяца "_cp), fm), form_field(1, 32, std::string("~Год "_cp), fy, "9999"),
                                      form_field(3, 2, std::string("~На месяц  "_cp), tm), form_field(3, 32, std::string("~Год "_cp), ty, "9999"),
                                      button(5, 19, std::string("~Копирование"_cp))};
        // The fields at 0 and 2 are the two months; they are chosen from a list, the years are
        // typed.
        for (int i : {0, 2}) {
            f[static_cast<std::size_t>(i)].reader = ui::RD_LIST;
            f[static_cast<std::size_t>(i)].cargo = month_list(10);
        }
        ui::PGFORM form = ui::XPNEWGET(f);
        ui::FormResult r = ui::XPRUNGET(form);
        ui::XPWCLOSE();
        if (!r.saved) return;
        const int a = int_of(fm), b = int_of(fy), c = int_of(tm), e = int_of(ty);
        // The same test as in `copy_kft`, made here so that the operator can correct the input
        // before being asked to confirm.
        if (ym(e, c) <= ym(b, a)) {
            ui::PMSG("Сообщение|Параметры для копирования заданы некорректно!"_cp);
            continue;
        }
        const std::string q = "Запрос|Вы действительно хотите копировать коэффициенты на тариф|для всех ЛПУ|с "_cp +
                              month_name(a) + "," + std::to_string(b) + " на "_cp + month_name(c) + "," +
                              std::to_string(e) + " ?";
        if (ui::PMSG(q, "~Да|~Нет "_cp, 1, 2) != 1) return;
        // The copy works on KFT itself, not on the table on screen.
        const KftCopy done = copy_kft(b, a, e, c);
        if (done == KftCopy::Held) {
            ui::PMSG("Сообщение|Данные захвачены другим пользователем !"_cp);
            return;
        }
        if (done == KftCopy::Failed) {
            ui::PMSG("Сообщение|Данные не записаны !"_cp);
            return;
        }
        // The grid shows one year, so a copy into another year changes nothing in it. For its own
        // year the target month has to be fetched, or a later save would compare with outdated
        // values.
        if (done == KftCopy::Done && e == g.year) table.reload(g, c);
        ui::PTGOTOP();
        t.cur_row = 0;
        return;
    }
}

// Runs on F9 and when the grid is left. The table must be read first, because edits go to TKOEFF
// and `g.value` does not know them yet.
void save(GridTable& table, KftGrid& g) {
    table.read(g);
    ui::PSOOB("Ждите... |Идет сохранение данных"_cp);
    const KftSaved saved = PSAVEKFT(g);
    ui::XPWCLOSE();
    // What was saved is what the table holds now; a month not written keeps its typed values apart from what
    // was loaded, shown bold, and the next save tries them again.
    table.unsaved = saved.held;
    for (int m = 1; m <= 12; ++m)
        if (std::find(saved.held.begin(), saved.held.end(), m) == saved.held.end())
            g.loaded[static_cast<std::size_t>(m - 1)] = g.value[static_cast<std::size_t>(m - 1)];
}

// F9: the report of a month, after the grid is saved.
void report(GridTable& table, KftGrid& g) {
    Value month(static_cast<int>(fld::n(table.area, "MONTH")));
    ui::PWDESC d = ui::centred_box(7, 45, std::string("Коэффициенты на тариф"_cp), 3);
    ui::XPWOPEN(d);
    std::vector<ui::PGFIELD> f = {form_field(1, 2, std::string("~Месяц  "_cp), month), button(3, 15, std::string("~Создание"_cp))};
    f[0].reader = ui::RD_LIST;
    f[0].cargo = month_list(10);
    ui::PGFORM form = ui::XPNEWGET(f);
    ui::FormResult r = ui::XPRUNGET(form);
    ui::XPWCLOSE();
    if (!r.saved) return;
    // The report reads KFT, so the edits must be there before it runs. Cancelling the form leaves
    // before this line and saves nothing.
    save(table, g);
    // The report gets only the month and finds the year for itself.
    if (report_hook()) report_hook()(int_of(month));
}

}  // namespace

KoeffGrid load_koeff(int code, int year) {
    KoeffGrid g;
    g.code = code;
    g.year = year;
    // A month without a row holds three factors of 1.000 and the flag off; `save_koeff` gives the
    // same values as its empty row.
    g.loaded.assign(12, KoeffMonth{kOne, kOne, kOne, false});
    if (dbf::Area* a = ws().area("KOEFF")) {
        dbf::KeepPlace keep(a);
        a->set_order(1);
        a->look_for_gone_saves();
        for (int m = 1; m <= 12; ++m)
            if (a->seek(Value(str(Num(code), 4) + str(Num(year), 4) + str(Num(m), 2))))
                g.loaded[static_cast<std::size_t>(m - 1)] = {fld::num(a, "KOEFF"), fld::num(a, "KOEFFS"),
                                                             fld::num(a, "KOEFFR"), fld::get(a, "KOEFLOWS").logical()};
    }
    g.value = g.loaded;
    return g;
}

// Unlike PSAVEKFT, which changes one value per row, this handles a month as one row of four
// fields.
KftSaved save_koeff(const KoeffGrid& g) {
    KftSaved out;
    dbf::Area* a = ws().area("KOEFF");
    if (!a) return out;
    dbf::KeepPlace keep(a);
    a->set_order(1);
    // A zero counts as 1.000, both for typed values and for those found in a row.
    auto one = [](Num v) { return v == Num(0) ? kOne : v; };
    NotWritten not_written;
    // The months are written as one group of row changes: a kill leaves all of them or none.
    dbf::RowGroup group(*a);
    for (int m = 1; m <= 12; ++m) {
        const KoeffMonth& was = g.loaded[static_cast<std::size_t>(m - 1)];
        KoeffMonth now = g.value[static_cast<std::size_t>(m - 1)];
        now.polyclinic = one(now.polyclinic);
        now.hospital = one(now.hospital);
        now.intensive = one(now.intensive);
        RowChange c;
        c.alias = "KOEFF";
        c.key = Value(str(Num(g.code), 4) + str(Num(g.year), 4) + str(Num(m), 2));
        c.key_fields = {{"COD_TER", Value(g.code)}, {"YEAR", Value(g.year)}, {"MONTH", Value(m)}};
        // A month without a row holds the factors 1.000 and the flag off.
        c.empty_row = {{"KOEFF", Value(kOne)}, {"KOEFFS", Value(kOne)}, {"KOEFFR", Value(kOne)}, {"KOEFLOWS", Value(false)}};
        // Only the fields the operator changed are written: another operator's value in the others stays.
        if (now.polyclinic != was.polyclinic) c.changed.emplace_back("KOEFF", Value(now.polyclinic));
        if (now.hospital != was.hospital) c.changed.emplace_back("KOEFFS", Value(now.hospital));
        if (now.intensive != was.intensive) c.changed.emplace_back("KOEFFR", Value(now.intensive));
        if (now.lows != was.lows) c.changed.emplace_back("KOEFLOWS", Value(now.lows));
        // Tests all four fields, not only the changed ones: a row with three factors of 1.000 but
        // the flag on is not empty.
        c.empty = [one](const FieldOf& f) {
            return one(f("KOEFF").num()) == kOne && one(f("KOEFFS").num()) == kOne && one(f("KOEFFR").num()) == kOne &&
                   !f("KOEFLOWS").logical();
        };
        const RowSaved r = save_row(a, c);
        not_written.add(m, r);
        if (r == RowSaved::Held || r == RowSaved::Failed) held_month(out, m);
        // A row deleted because it became empty counts as written too.
        out.written += r == RowSaved::Written || r == RowSaved::Deleted;
        out.appended += r == RowSaved::Appended;
    }
    // A save whose log could not go is not made: it went back whole, and every month of it is not written.
    if (!group.end()) unmade(not_written, out);
    tell_not_written(not_written);
    return out;
}

// Edits the factors of one code and year through a temporary table; with a mode other than 1, or
// without the right to KOEFF, it only shows them. Edits are saved once, when the grid is closed.
void VIEWKOEF(int code, int year, const std::string& caption, int mode) {
    TV_FRAME();
    if (!ws().area("KOEFF")) return;
    const bool editable = mode == 1 && FEDIT("KOEFF");
    KoeffGrid g = load_koeff(code, year);
    Value tmp = Vars::global().get("CPATHTMP");
    const std::string file = (tmp.is_text() ? tmp.text() : std::string()) + "TKOEFF";
    if (ws().area("TKOEFF")) ws().close("TKOEFF");
    sys::remove_file(file + ".dbf");
    if (!dbf::create_table(file, {{"MONTH", 'N', 2, 0}, {"KOEFF", 'N', 5, 3}, {"KOEFFS", 'N', 5, 3},
                                  {"KOEFFR", 'N', 5, 3}, {"KOEFLOWS", 'L', 1, 0}}))
        return;
    const int was = ws().selected();
    ws().select(0);
    dbf::Area* t = ws().use(file, "TKOEFF", dbf::kExclusive);
    ws().select(was);
    if (!t) return;
    // From here on each return closes the table and then removes its file. `file` is the path
    // without extension.
    struct Close {
        std::string file;
        ~Close() {
            if (ws().area("TKOEFF")) ws().close("TKOEFF");
            sys::remove_file(file + ".dbf");
        }
    } close{file};
    for (int m = 1; m <= 12; ++m) {
        const KoeffMonth& k = g.value[static_cast<std::size_t>(m - 1)];
        if (!t->append()) return;
        fld::put(t, "MONTH", Value(m));
        fld::put(t, "KOEFF", Value(k.polyclinic));
        fld::put(t, "KOEFFS", Value(k.hospital));
        fld::put(t, "KOEFFR", Value(k.intensive));
        fld::put(t, "KOEFLOWS", Value(k.lows));
        (void)t->commit();
    }
    t->top();
    auto column = [&](const char* header, int width, const char* field) {
        ui::PTCOLUMN c;
        c.header = text::to_cp866(header);
        c.width = width;
        c.editable = editable;
        const std::string f = field;
        // Called with a value the block stores it in the current row, without one it only reads.
        // The area is looked up by alias at each call.
        c.data = [f](const std::optional<Value>& v) {
            dbf::Area* a = ws().area("TKOEFF");
            if (v) fld::put(a, f, Value(v->num()));
            return fld::get(a, f);
        };
        // Zero is accepted because the save turns it into 1.000; negative values are refused.
        c.valid = [](const Value& v) { return v.is_nil() || v.num() >= Num(0); };
        return c;
    };
    std::vector<ui::PTCOLUMN> cols;
    {
        ui::PTCOLUMN c;
        c.header = std::string("Месяц"_cp);
        c.width = 9;
        c.editable = false;
        c.data = [](const std::optional<Value>&) { return Value(month_name(static_cast<int>(fld::n(ws().area("TKOEFF"), "MONTH")))); };
        cols.push_back(std::move(c));
    }
    cols.push_back(column("По|пол-ке", 6, "KOEFF"));
    cols.push_back(column("По|стац.", 6, "KOEFFS"));
    cols.push_back(column("По|реан.", 6, "KOEFFR"));
    {
        // The flag shows as "Да"/"Нет"; a key toggles it.
        ui::PTCOLUMN c;
        c.header = std::string("Примен|пониж.|по|метод?"_cp);
        c.width = 6;
        c.editable = editable;
        c.data = [](const std::optional<Value>& v) {
            dbf::Area* a = ws().area("TKOEFF");
            if (v) fld::put(a, "KOEFLOWS", Value(v->logical()));
            return Value(fld::get(a, "KOEFLOWS").logical() ? std::string("Да"_cp) : std::string("Нет"_cp));
        };
        // There is nothing to type: the editor returns the opposite of the stored flag, which the
        // column's block then stores.
        c.editor = [](int, int, int, const Value&) {
            return Value(!fld::get(ws().area("TKOEFF"), "KOEFLOWS").logical());
        };
        cols.push_back(std::move(c));
    }
    const std::string beg9 = setup_month("CBEG9K");
    ui::PtFlag locked = [year, beg9] {
        ui::PTTABLE* tt = ui::ATABELEM();
        // Column 1 is the month name and cannot be edited; the factors are columns 2 to 4 and the
        // flag is column 5.
        if (!tt || tt->col < 2) return true;
        const std::string at = ym(year, static_cast<int>(fld::n(ws().area("TKOEFF"), "MONTH")));
        // Open only before the month CBEG9K. Years before 2012 have column 9 of the other grid
        // open from that same month on.
        if (tt->col == 4) return !(at < beg9);
        if (tt->col == 5) return year > 2008;
        return false;
    };
    ui::PtKeys keys = [](int key, ui::PTTABLE&) {
        if (key != ui::PK_TABSTART) ui::PTAPPLYKEY(key);
    };
    ui::PWDESC d;
    d.height = 19;
    d.top = 3;
    d.left = 39;
    d.title = std::string("Коэффициенты терр.(ЛПУ)"_cp);
    d.footer = caption;
    d.shadow = true;
    auto b = ui::XPTNEW(cols, keys, locked, {}, {}, {}, {}, d, {}, std::nullopt, true, {}, "TKOEFF");
    ui::XPTRUN(*b, false, !editable);
    ui::XPTKILL(*b);
    if (!editable) return;
    // Declared after `close`, so it is destroyed first, while the table is still open.
    dbf::KeepPlace keep(t);
    for (t->top(); !t->eof(); t->skip()) {
        const int m = static_cast<int>(fld::n(t, "MONTH"));
        if (m >= 1 && m <= 12)
            g.value[static_cast<std::size_t>(m - 1)] = {fld::num(t, "KOEFF"), fld::num(t, "KOEFFS"), fld::num(t, "KOEFFR"),
                                                         fld::get(t, "KOEFLOWS").logical()};
    }
    save_koeff(g);
}

// `lpu` 0 stands for all МО. The grid is then for viewing, yet with the right F5 and F9 still
// work.
void VIEWKOEFTAR(int lpu, const std::string& caption) {
    TV_FRAME();
    if (!kft()) return;
    // The right gives every grid its keys and its saving; cells are edited only in the grid of one МО.
    const bool right = FEDIT("KFT");
    const bool editable = lpu != 0 && right;
    KftGrid g = load_kft(lpu, year_now());
    // Lives until the end of the function: the columns and keys work on its table, and the final
    // save reads from it after the grid window is gone.
    GridTable table(g);
    if (!table.area) return;
    const std::vector<GridColumn> shown = shown_columns(g.year);
    std::vector<ui::PTCOLUMN> cols;
    {
        ui::PTCOLUMN c;
        c.header = std::string("Месяц"_cp);
        c.width = 8;
        c.editable = false;
        c.data = [](const std::optional<Value>&) { return Value(month_name(static_cast<int>(fld::n(ws().area("TKOEFF"), "MONTH")))); };
        cols.push_back(std::move(c));
    }
    for (const GridColumn& s : shown) {
        ui::PTCOLUMN c;
        c.header = text::to_cp866(s.caption);
        c.width = s.width;
        c.editable = editable;
        const std::string field = koeff_field(s.column);
        c.data = [field](const std::optional<Value>& v) {
            dbf::Area* a = ws().area("TKOEFF");
            if (v) fld::put(a, field, Value(v->num()));
            return fld::get(a, field);
        };
        c.valid = [](const Value& v) { return v.is_nil() || v.num() >= Num(0); };
        cols.push_back(std::move(c));
    }
    // A cell is locked outside the months in which its column can be edited.
    ui::PtFlag locked = [&shown, &g] {
        ui::PTTABLE* t = ui::ATABELEM();
        if (!t || t->col < 2) return true;
        // Screen column 2 is `shown[0]`, since column 1 is the month name.
        const GridColumn& s = shown[static_cast<std::size_t>(t->col - 2)];
        const std::string at = ym(g.year, static_cast<int>(fld::n(ws().area("TKOEFF"), "MONTH")));
        // Both bounds are included: with `from` "201207" June 2012 is locked and July is open.
        return (!s.from.empty() && at < s.from) || (!s.until.empty() && at > s.until);
    };
    ui::PtKeys keys = [&](int key, ui::PTTABLE& t) {
        if (right && key == term::K_F5) return copy_month(t, table, g);
        if (right && key == term::K_F9) return report(table, g);
        // F5 and F9 are taken before the general handling; other keys, apart from PK_TABSTART, go
        // on to PTAPPLYKEY.
        if (key == ui::PK_TABSTART) return;
        ui::PTAPPLYKEY(key);
    };
    // `FPOSTKOEFF`: an edit of a column that carries a hidden one copies the value into it.
    ui::PtEvent event = [&shown](int e, ui::PTTABLE& t) {
        if (e == 8 && t.col >= 2) {
            const GridColumn& s = shown[static_cast<std::size_t>(t.col - 2)];
            if (s.copy_to) {
                dbf::Area* a = ws().area("TKOEFF");
                // Without this copy the hidden column would keep its old value and be saved with
                // it: in 2015 an edit of column 5 also has to reach column 14.
                fld::put(a, koeff_field(s.copy_to), fld::get(a, koeff_field(s.column)));
                (void)a->commit();
            }
        }
        // The general handling runs for every event, including those that made a copy.
        ui::PTEVENT(e, t);
    };
    int width = 1;
    // One character per column for the separator, plus the one `width` starts with. For 2013 that
    // is 8 + 11 * 5 + 12 + 1 = 76.
    for (const auto& c : cols) width += c.width + 1;
    ui::PWDESC d;
    d.height = 20;
    d.top = 3;
    // On a screen of 80 columns a width of 76 gives 4 and a width of 59 is held at 18. A table
    // wider than the screen starts at 0.
    d.left = std::max(0, std::min(18, ui::screen_cols() - width));
    d.title = std::string("Коэффициенты на тариф"_cp);
    d.footer = caption;
    d.shadow = true;
    // The months whose typed values a save could not write are shown bold until a save writes them.
    ui::PtFlag bold = [&table] {
        const int m = static_cast<int>(fld::n(ws().area("TKOEFF"), "MONTH"));
        return std::find(table.unsaved.begin(), table.unsaved.end(), m) != table.unsaved.end();
    };
    auto t = ui::XPTNEW(cols, keys, locked, bold, event, {}, {}, d, right ? std::string("5Копир 9Отчет"_cp) : std::string(),
                        std::nullopt, true, {}, "TKOEFF");
    ui::XPTRUN(*t, false, !editable);
    ui::XPTKILL(*t);
    // Also runs when nothing was edited; PSAVEKFT then skips the cells that equal what was loaded.
    if (right) save(table, g);
}

}  // namespace tarvel::shell
