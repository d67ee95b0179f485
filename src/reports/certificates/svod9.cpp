/*
 * Builds and shows the certificate of payment for medical services, for the polyclinic or the
 * hospital. SVOD9 calls svod9_documents, which asks for an insurer, reads each МО month by month
 * through FSPRAVKA, merges the months into a pair of sets and sums МО into territories and these
 * into the region. Along the way it fills the insurer blocks, the per-key list and the unit list,
 * from which one or four documents are made. The global variable LMASTERTER records whether some
 * unit has fund-holder rows. Rows and cells are numbered from 1, with the total in row 1 and the
 * label in cell 1.
 */
#include "reports/certificates/svod9.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "reports/certificates/accumulator.hpp"
#include "reports/certificates/closing.hpp"
#include "reports/certificates/merges.hpp"
#include "reports/certificates/report_common.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/dialog/pickers.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/summary/doc_menu.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"
#include "ui/menu.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports::certificates {

using dbf::ws;

namespace {

std::string cp(const char* utf8) { return text::to_cp866(utf8); }

shell::MGCOLUMN col(const char* caption, int width, int decimals, bool hide = false) {
    // Every column made here takes part in the totals line; name_col leaves `total` at its
    // default.
    shell::MGCOLUMN c;
    c.caption = cp(caption);
    c.width = width;
    c.decimals = decimals;
    c.show_zero = true;
    c.total = true;
    c.hide_empty = hide;
    return c;
}

shell::MGCOLUMN name_col() {
    shell::MGCOLUMN c;
    c.caption = cp("Наименование терр.,СМО");
    c.width = 25;
    return c;
}

shell::MGGROUP group(const char* caption, int from, int to) {
    shell::MGGROUP g;
    g.caption = cp(caption);
    // Group bounds are 1-based column numbers with both ends included, so they must be shifted
    // when a column is put in or taken out before them.
    for (int c = from; c <= to; ++c) g.columns.push_back(c);
    return g;
}

// A variable that holds something other than text reads as an empty string instead of failing.
std::string var_text(const char* name) {
    const Value v = Vars::global().get(name);
    return v.is_text() ? v.text() : std::string();
}

// A number of a column as text: empty for zero.
Value num_text(const Num& v, int decimals) {
    return v.is_zero() ? Value(std::string()) : Value(text::alltrim(str(v, 20, decimals)));
}

// Cells count from 1 and columns from 0, hence the shift by one. `cell` must lie between 1 and the
// number of columns.
int decimals_of(const std::vector<shell::MGCOLUMN>& cols, int cell) {
    return cols[static_cast<std::size_t>(cell - 1)].decimals;
}

// A generator row of a certificate row: the label, then cells 2..n as text (or as numbers).
std::vector<Value> gen_row(const SprRow& x, const std::string& label, const std::vector<shell::MGCOLUMN>& cols,
                           bool as_text = true, int last_text = 0) {
    std::vector<Value> out{Value(label)};
    const int n = static_cast<int>(cols.size());
    for (int c = 2; c <= n; ++c) {
        const int dec = decimals_of(cols, c);
        // A nonzero `last_text` blanks the cells after it, even in a numeric row. The hospital's
        // volume rows pass 9 and so show cells 2..9 only.
        if (last_text && c > last_text) out.push_back(Value(std::string()));
        else if (as_text) out.push_back(num_text(x.get(c), dec));
        else out.push_back(Value(x.get(c), dec));
    }
    return out;
}

std::vector<Value> blank(std::size_t n) { return empty_row(n); }

std::vector<Value> dash_row(std::size_t n, int width) {
    std::vector<Value> r = blank(n);
    r[0] = Value(std::string(static_cast<std::size_t>(width), '-'));
    return r;
}

std::vector<Value> label_row(std::size_t n, const std::string& label) {
    std::vector<Value> r = blank(n);
    r[0] = Value(label);
    return r;
}

// Adds only the cells the table shows, 2..n. The pairs are merged with n + 5 cells, and what lies
// past n doesn't enter these sums.
void add_head_cells(SprRow& to, const SprRow& from, int n) {
    for (int c = 2; c <= n; ++c) to.add(c, from.get(c));
}

// Here `set` counts from 1, while the loops over the sets count from 0, so callers pass si + 1.
// Without a fund-holder the set row carries the unit's name.
std::string set_label(int set, bool fund_holder, int attach_view, const std::string& name) {
    if (!fund_holder) return name;
    if (set == 1) return cp("МО-Фондодержатель");
    return attach_view == 2 ? cp("МО-Исполнители для МО-ФД") : cp("МО-Исполнитель");
}

// Whether a pair has any row.
bool has_rows(const Accum& a) { return !a.empty(); }

// One financing key's rows of each unit (МО or territory), per set.
struct KeyEntry {
    std::string key, key_text;
    std::array<std::vector<SprRow>, 2> rows;
};

// `PWORK9_21`: a unit's insurer rows into the per-key list, labelled with the unit's name.
void PWORK9_21(int kind, const Accum& pair, std::vector<KeyEntry>& keys, const std::string& name) {
    // The rows before `first` are head rows: the total and, for the hospital, two more. They must
    // stay out of the per-key list, where they would count as insurers.
    const int first = first_data_row(kind);
    for (std::size_t si = 0; si < 2; ++si) {
        const RowSet& s = pair.sets[si];
        for (int r = first; r <= rows(s); ++r) {
            const SprRow& x = row(s, r);
            auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyEntry& k) { return k.key == x.key; });
            if (it == keys.end()) {
                keys.push_back({x.key, x.key_text, {}});
                // push_back may have moved the list, so the iterator is renewed before it is used
                // below.
                it = keys.end() - 1;
            }
            // The row is stored once per unit, labelled with the unit because in the per-key
            // tables the insurer is the heading. Executor sub-rows are dropped, since those tables
            // don't lay them out.
            SprRow y = x;
            y.label = name;
            y.subs.clear();
            it->rows[si].push_back(std::move(y));
        }
    }
}

// `PWORK9_31`: the insurer/МО table of the per-key list.
void PWORK9_31(std::vector<KeyEntry> keys, GenRows& table, const std::vector<shell::MGCOLUMN>& cols,
               int attach_view, const std::string& year, bool fund_holders) {
    const std::size_t w = cols.size();
    const int n = static_cast<int>(w);
    // The keys in the certificate's order of insurer rows.
    RowSet order;
    for (const KeyEntry& k : keys) {
        SprRow r(n, 0);
        r.key = k.key;
        r.key_text = k.key_text;
        order.push_back(r);
    }
    FSORTSMOFIN(order, 1, year);
    bool first = true;
    for (const SprRow& o : order) {
        // The lookup can't miss, since `order` was made from these keys, and each key occurs once
        // because PWORK9_21 adds an entry only for a key it hasn't met.
        const KeyEntry& k = *std::find_if(keys.begin(), keys.end(), [&](const KeyEntry& e) { return e.key == o.key; });
        if (!first) {
            table.push_back(dash_row(w, cols[0].width));
            table.push_back(blank(w));
        }
        first = false;
        SprRow total(n, 0);
        for (const auto& set : k.rows)
            for (const SprRow& x : set) add_head_cells(total, x, n);
        // With fund-holders the key's line is a bare heading and the sums stand on the set rows
        // below. Otherwise the line itself carries the key's total. Amounts in this table are
        // written as text throughout.
        table.push_back(fund_holders ? label_row(w, "-" + k.key_text) : gen_row(total, "-" + k.key_text, cols));
        table.push_back(blank(w));
        for (int si = 0; si < 2; ++si) {
            const auto& set = k.rows[static_cast<std::size_t>(si)];
            if (set.empty()) continue;
            if (fund_holders) {
                SprRow st(n, 0);
                // Set sums are made from the rows stored under the key, so they cover exactly the
                // units listed beneath.
                for (const SprRow& x : set) add_head_cells(st, x, n);
                table.push_back(gen_row(st, set_label(si + 1, true, attach_view, ""), cols));
            }
            for (const SprRow& x : set) table.push_back(gen_row(x, x.label, cols));
        }
        if (fund_holders) {
            // Joins both sets by unit name: a unit with 40 as fund-holder and 10 as executor
            // appears once with 50. The map puts the names in byte order, and units sharing a name
            // fall into one row.
            std::map<std::string, SprRow> by_name;
            for (const auto& set : k.rows)
                for (const SprRow& x : set) {
                    auto [it, fresh] = by_name.try_emplace(x.label, SprRow(n, 0));
                    add_head_cells(it->second, x, n);
                }
            table.push_back(label_row(w, cp("Итого по Мед.орг.")));
            for (const auto& [name, x] : by_name) table.push_back(gen_row(x, name, cols));
        }
        table.push_back(blank(w));
    }
}

// Keeps only the insurer rows of insurer `smo`; a set left without one is emptied.
void keep_insurer(int kind, Accum& pair, int smo) {
    // The insurer's number is padded to two characters and compared with the start of the key, so
    // every contract of that insurer stays.
    const std::string code = str(Num(smo), 2);
    const int first = first_data_row(kind);
    for (RowSet& s : pair.sets) {
        if (s.empty()) continue;
        // The head rows are kept as they are, still holding sums over the insurers dropped here.
        // The one-insurer document is made from the data rows alone, through the per-key list, and
        // doesn't read them.
        RowSet kept(s.begin(), s.begin() + std::min<std::ptrdiff_t>(first - 1, static_cast<std::ptrdiff_t>(s.size())));
        bool any = false;
        for (int r = first; r <= rows(s); ++r)
            if (row(s, r).key.rfind(code, 0) == 0) {
                kept.push_back(row(s, r));
                any = true;
            }
        // A set left with head rows only would still look filled, so it is cleared; has_rows then
        // makes the caller skip a unit without this insurer.
        if (any) s = std::move(kept);
        else s.clear();
    }
}

// The default covers view 1 and any value not listed.
const char* attachment_text(int av) {
    switch (av) {
    case 2: return "всеми МО области гражданам,прикрепл.к МО-ФД(пилотам)";
    case 3: return "МО в качестве МО-И гражданам,прикрепл.к МО-И(не пилотам)";
    case 4: return "МО в качестве МО-И гражданам,прикрепл.к МО-ФД(пилотам)";
    default: return "МО всем гражданам (по перс.учету)";
    }
}

}  // namespace

shell::MGREPORT svod9_report(const Svod9Result& r, const Svod9Doc& d) {
    // The documents of a run share their columns and differ in the caption of the first one, so it
    // is changed in a copy and the result stays reusable.
    std::vector<shell::MGCOLUMN> c = r.columns;
    c[0].caption = d.caption;
    GenRows rows = d.rows;
    return shell::MYGENER1(d.title, r.groups, {}, c, rows);
}

// Cell numbers are positions in this list, so each layout of a kind must keep its width: the
// polyclinic has 24 columns in every year, the hospital 28 before 200706 and 34 after. The layout
// is chosen by `p0` alone, the period's first month, even if later months fall under another one.
Svod9Columns svod9_columns(int kind, const std::string& p0) {
    const std::string year = p0.substr(0, 4);
    const int d = year >= "2012" ? 2 : 0;
    // Plain text comparison works because the period is year and month at fixed width: "200705" is
    // early, "200706" is not.
    const bool early = p0 < "200706";
    Svod9Columns out;
    auto& c = out.columns;
    if (kind == 1) {
        c.push_back(name_col());
        c.push_back(col("Сумма|по р/вед", 5, d));
        c.push_back(col("ДШО", 5, d));
        c.push_back(col("Здравпункт", 5, d));
        c.push_back(col("Базов.|пара-|клини-|ка", 6, d));
        c.push_back(col("КТ,|МРТ", 5, d));
        c.push_back(col("R-хир.|методы|диагн.", 6, d));
        c.push_back(col("Прена-|тальн.|диагн.", 6, d));
        c.push_back(col("Диализ", 6, d, year < "2011"));
        c.push_back(col("Радио-|нуклид|диагн.", 6, d, true));
        c.push_back(col("Итого", 5, d));
        // The early layout has three columns here and one at the «Реэкспертиза» step, the later
        // one has two and two. Both come to the same count, so «ВККМП» is cell 18 either way.
        if (early) {
            c.push_back(col("(-)", 5, 0));
            c.push_back(col("(+)", 5, 0));
            c.push_back(col("Итого", 5, 0));
        } else {
            c.push_back(col("Допл.|за|проф-|осмот|ры", 5, 0));
            c.push_back(col("Част.|фондо|держа|ние", 5, 0, year >= "2009"));
        }
        c.push_back(col("По УЕТ", 5, d));
        c.push_back(col("Нецел|испол|ср-в", 5, d));
        if (early) {
            c.push_back(col("Реэкспертиза", 5, 0));
        } else {
            c.push_back(col("ФСС", 5, d));
            if (year < "2009") c.push_back(col("Не-|лицен|посещ", 5, d));
            else c.push_back(col("Возме-|щено|застра|хован-|ным", 6, d));
        }
        c.push_back(col("ВККМП", 5, d));
        c.push_back(col("Всего", 5, d));
        c.push_back(col("Аванс", 5, d, year == "2010" || year == "2011"));
        // Cell 21 exists in every year; only its caption and decimals change.
        if (early || year >= "2012") c.push_back(col("Окончат|расчет", 7, d));
        else c.push_back(col("Част.|фондо|держа|ние", 5, 0, year >= "2009"));
        for (const char* cap : {"Долг|пред.|периода", "Окончат|с учет.|долга", "Долг|переход"})
            c.push_back(col(cap, 7, 0, year >= "2010"));
        // The early «Снятие» group starts at 15 rather than 14 because of the extra column before
        // it, and both end at «ВККМП», cell 18.
        if (early) out.groups = {group("Методика", 12, 14), group("Снятие", 15, 18)};
        else out.groups = {group("Снятие", 14, 18)};
        return out;
    }
    // From here on the hospital's columns. The name and eight volume columns are common to all
    // years and fill cells 1..9, which is why the volume rows elsewhere stop at 9.
    c.push_back(name_col());
    c.push_back(col("кол-во|больных|(б/нов,|берем.|рожен.,|онкол.)", 7, 0));
    c.push_back(col("кол-|во|новор|берем|и рож", 5, 0));
    c.push_back(col("кол-|во|онкол", 5, 0));
    c.push_back(col("итого", 5, 0));
    c.push_back(col("к/дни|по|уходу", 5, 0));
    c.push_back(col("к/дни|по|реан.", 5, 0));
    c.push_back(col("к/дни|по ДС", 5, 0, year >= "2012"));
    c.push_back(col("про-|леч.|в ДС", 5, 0, year < "2011"));
    const char* treated = "по|пролеч|больн.|(с/нов,|берем.|рожен.,|онкол.)";
    if (early) {
        c.push_back(col(treated, 7, d));
        c.push_back(col("по|уходу", 5, d));
        c.push_back(col("по|реан.", 5, d, year < "2011"));
        c.push_back(col("по ДС", 5, d));
        c.push_back(col("ВСЕГО", 5, 0));
        c.push_back(col("Сумма|по р/в|(руб)", 6, 0));
        c.push_back(col("КТ,|МРТ", 5, d, year < "2011"));
        c.push_back(col("R-хир.|методы|диагн.", 6, d, year < "2011"));
        c.push_back(col("Прена-|тальн.|диагн.", 6, d, year < "2011"));
        for (const auto& [cap, w] : std::vector<std::pair<const char*, int>>{{"по|муниц.|заказу", 6},
                                                                            {"по|методике", 5},
                                                                            {"нецел|испол|ср-в", 5},
                                                                            {"реэкспертиза", 5},
                                                                            {"ВККМП", 5},
                                                                            {"Аванс", 5},
                                                                            {"Окончат|расчет", 7},
                                                                            {"Долг|пред.|периода", 7}})
            c.push_back(col(cap, w, 0));
    } else {
        c.push_back(col(treated, 7, d));
        // Both branches add seven columns, cells 11..17, so the columns after them keep their
        // numbers whether the year is before 2018 or not. A column added to one branch needs a
        // counterpart in the other, or the groups below go wrong.
        if (year < "2018") {
            c.push_back(col("по|уходу", 5, d));
            c.push_back(col("по|реан.", 5, d, year < "2011"));
            c.push_back(col("по ДС", 5, d));
            c.push_back(col("Всего|по р/в", 6, d));
            c.push_back(col("В т.ч.|пролеч|б/нов,|берем,|рожен,|онкол.", 6, d, year >= "2010"));
            c.push_back(col("КТ,|МРТ", 5, d, year < "2011"));
            c.push_back(col("R-хир.|методы|диагн.", 6, d, year < "2011"));
        } else {
            c.push_back(col("по|доп.тарифу|Tar2_T", 5, d));
            c.push_back(col("по|доп.тарифу|Tar1_T", 5, d));
            c.push_back(col("по|реан.", 5, d, year < "2011"));
            c.push_back(col("по ДС", 5, d));
            c.push_back(col("по|диализу|в ДС", 5, d));
            c.push_back(col("по|диализу|в ДС|по МП|сверх|БП ОМС", 5, d));
            c.push_back(col("Всего|по р/в", 6, d));
        }
        c.push_back(col("Прена-|тальн.|диагн.", 6, d, year < "2011"));
        c.push_back(col("по|диализу", 7, d, true));
        c.push_back(col("по|радио-|нуклид|диагн.", 6, d, true));
        c.push_back(col("Всего|по р/в с|параклин", 8, d, true));
        c.push_back(col("Пониж.|коэф.|инд.", 6, 3, year >= "2009"));
        c.push_back(col("по|муниц.|заказу", 6, d, year >= "2009"));
        c.push_back(col("нецел|испол|ср-в", 5, d));
        c.push_back(col("ФСС", 5, d));
        c.push_back(col("ВККМП", 5, d));
        c.push_back(col("Возме-|щено|застра|хован-|ным", 6, d));
        c.push_back(col("Доп.|финан|сиро-|вание", 5, d, year >= "2009"));
        c.push_back(col("Всего", 6, d));
        c.push_back(col("Аванс", 5, d, year == "2010" || year == "2011"));
        c.push_back(col("Доп.|финан|сиро-|вание", 5, d, year >= "2009"));
        c.push_back(col("Долг|пред.|периода", 7, d, year >= "2010"));
    }
    c.push_back(col("Окончат|с учет.|долга", 7, d, year >= "2010"));
    c.push_back(col("Долг|переход", 7, d, year >= "2010"));
    // The bounds follow the pushes above: cells 2..9 are volumes, and the money group starts at
    // 10, the «по пролеч больн.» column.
    out.groups = {group("Объемы,принятые к оплате", 2, 9)};
    if (early) {
        out.groups.push_back(group("Сумма,принятая к оплате,(руб)", 10, 14));
        out.groups.push_back(group("Снятие", 19, 23));
    } else {
        out.groups.push_back(group("Сумма,принятая к оплате,(руб)", 10, 21));
        out.groups.push_back(group("Снятие", 23, 27));
    }
    return out;
}

// Appends one unit's block to `table`: a separator if rows precede it, the name for a fund-holder,
// each filled set with its insurer rows and, for a fund-holder, both sets merged. Rows in set 0
// alone make a fund-holder here, so a unit without executor rows still gets the merged part. With
// `as_text` false the insurer rows of the two sets are numbers, while total rows, subtotals and
// sub-rows stay text.
void PWORK9_4(int kind, const Accum& pair, GenRows& table, const std::vector<shell::MGCOLUMN>& cols, bool as_text,
              int attach_view, const std::string& name) {
    const std::size_t w = cols.size();
    const int n = static_cast<int>(w);
    const int first = first_data_row(kind);
    const bool fund_holder = !pair.sets[0].empty();
    if (!table.empty()) {
        table.push_back(blank(w));
        table.push_back(dash_row(w, cols[0].width));
    }
    if (fund_holder) {
        table.push_back(blank(w));
        table.push_back(label_row(w, name));
    }
    // The insurer rows of a set, with the subtotal of the contracts before the unidentified row.
    auto insurer_rows = [&](const RowSet& s, bool executors, bool numbers) {
        // Sums the contracts as they are written out. The line appears on meeting key "-1", so it
        // covers the rows above it and depends on the set being sorted; without such a row there
        // is no subtotal.
        SprRow contracts(n, 0);
        for (int r = first; r <= rows(s); ++r) {
            const SprRow& x = row(s, r);
            if (x.key == "-1")
                table.push_back(gen_row(contracts, text::padl(cp("Итого по договорам"), static_cast<std::size_t>(cols[0].width)), cols));
            if (executors) table.push_back(blank(w));
            table.push_back(gen_row(x, "-" + x.key_text, cols, !numbers));
            if (x.key != "-1") add_head_cells(contracts, x, n);
            if (executors) {
                // Sorted in a copy, because the set is const and its own order should stay.
                // Upper-casing makes the order ignore case.
                std::vector<SprRow> subs = x.subs;
                std::stable_sort(subs.begin(), subs.end(), [](const SprRow& a, const SprRow& b) {
                    return text::compare_exact(text::upper(a.label), text::upper(b.label)) < 0;
                });
                for (const SprRow& sub : subs) {
                    table.push_back(blank(w));
                    table.push_back(gen_row(sub, " " + sub.label, cols));
                }
            }
        }
    };
    bool first_set = true;
    for (int si = 0; si < 2; ++si) {
        const RowSet& s = pair.sets[static_cast<std::size_t>(si)];
        if (s.empty()) continue;
        if (!first_set) table.push_back(blank(w));
        first_set = false;
        table.push_back(gen_row(row(s, 1), set_label(si + 1, fund_holder, attach_view, name), cols));
        // For the hospital, rows 2 and 3 are head rows with volumes, shown up to cell 9. A
        // fund-holder has them only under the merged set below.
        if (kind == 2 && !fund_holder)
            for (int r = 2; r <= 3 && r <= rows(s); ++r) table.push_back(gen_row(row(s, r), row(s, r).label, cols, true, 9));
        if (!fund_holder) table.push_back(blank(w));
        insurer_rows(s, si == 1 && (attach_view == 2 || attach_view == 4), !as_text);
    }
    if (fund_holder) {
        // Both sets merged by key.
        RowSet all;
        for (const RowSet& s : pair.sets) {
            if (s.empty()) continue;
            // The first filled set lends its head rows with zeroed cells, and then every set, this
            // one included, is added the same way. Copying the amounts here would count that set
            // twice.
            if (all.empty()) {
                all.push_back(row(s, 1).zeroed());
                if (kind == 2)
                    for (int r = 2; r <= 3 && r <= rows(s); ++r) all.push_back(row(s, r).zeroed());
            }
            add_head_cells(row(all, 1), row(s, 1), n);
            if (kind == 2)
                for (int r = 2; r <= 3 && r <= rows(s) && r <= rows(all); ++r)
                    for (int c = 2; c <= 9; ++c) row(all, r).add(c, row(s, r).get(c));
            for (int r = first; r <= rows(s); ++r) {
                const SprRow& x = row(s, r);
                // The search starts at the first data row, so a head row isn't taken for an
                // insurer. An unknown key gets a zeroed row, to which the amounts are added below.
                int t = find_key(all, x.key, first);
                if (!t) {
                    all.push_back(x.zeroed());
                    t = rows(all);
                }
                add_head_cells(row(all, t), x, n);
            }
        }
        // Keys found only in the second set were put at the end, so the order has to be restored
        // before insurer_rows places its subtotal.
        FSORTSMOFIN(all, first, year_text());
        table.push_back(blank(w));
        table.push_back(gen_row(row(all, 1), cp("Итого по Мед.орг."), cols));
        if (kind == 2)
            for (int r = 2; r <= 3 && r <= rows(all); ++r) table.push_back(gen_row(row(all, r), row(all, r).label, cols, true, 9));
        // Always text: the same amounts already stand in the two sets above, and as numbers they
        // would enter the totals line a second time.
        insurer_rows(all, false, false);
    }
}

// Reads the data and lays out the documents but shows none of them. A refused view, a missing LPU
// or VED area, a cancelled choice of insurer and an empty result leave `docs` empty. The other
// fields of the result are set only at the end.
Svod9Result svod9_documents(const ReportRun& run) {
    Svod9Result out;
    // Any kind other than 2 is treated as the polyclinic.
    const int node = run.v.typ, kind = run.v.vid == 2 ? 2 : 1, report_kind = run.v.vidoth;
    const int av = run.v.vidatt;
    const bool with_supplement = run.v.doplnoiden, by_insurer = run.v.alldogsmo;
    const std::string year = run.ctx.year;
    const std::string p0 = period_of(year, run.ctx.nbeg);
    // 1. The attachment window.
    if (av > 1 && (p0 < var_text("CBEGATTACH") || p0 > var_text("CENDATTACH"))) {
        ui::PMSG("Сообщение| Извините, отчет по мед.услугам, оказанным|"_cp + cp(attachment_text(av)) +
                 "|можно посмотреть только с декабря 2009г. по декабрь 2010г."_cp);
        return out;
    }
    dbf::Area* lpu = ws().area("LPU");
    dbf::Area* ved = ws().area("VED");
    dbf::Area* par = ws().area("PAR");
    if (!lpu || !ved) return out;
    // 2. Orders.
    if (ved->order_count() >= 4) ved->set_order(av == 2 ? 4 : 3);
    if (par && par->order_count() >= 4) par->set_order(av == 2 ? 4 : 1);
    // 3. The title.
    TitleCond cond;
    cond.vidoth = report_kind;
    cond.vidatt = av;
    std::string title = node == 2 ? FTITLE2(run.v.kvart, 1, 10, run.ctx.nbeg, run.ctx.nend, year, cond)
                                  : FTITLE2(run.v.kvart, node, 9, run.ctx.nbeg, run.ctx.nend, year, cond);
    if (by_insurer) title += "|(объединены договора по СМО)"_cp;
    if (kind == 1) {
        title = "Справка об оплате мед.услуг по поликлинике|"_cp + title;
        if (!with_supplement) title += "|(не включена доплата за п/о по неидентифицированным)"_cp;
    } else {
        title = "Справка об оплате мед.услуг по стационару|"_cp + title;
    }
    const std::string region_name = cp("Ларимская область");
    const Svod9Columns sc = svod9_columns(kind, p0);
    const auto& cols = sc.columns;
    const int n = static_cast<int>(cols.size());
    const std::size_t w = cols.size();
    const bool early = p0 < "200706";
    // The first cell an insurer row of the hospital keeps, 14 or in the early layout 15, its
    // «Сумма по р/в». Zero means the polyclinic, where nothing is blanked.
    const int first_money = kind == 2 ? (early ? 15 : 14) : 0;
    // The variable is global and outlives a run, so a flag left by an earlier certificate would
    // bring in fund-holder rows.
    Vars::global().set("LMASTERTER", Value(false));
    // One cache for the whole run, handed to each FSPRAVKA call, so it has to live outside the
    // loops.
    std::map<std::pair<int, int>, Num> index_cache;

    // The МО/insurer table, the per-key list, the МО table and the pairs of the territory and the region.
    GenRows mo_smo;
    std::vector<KeyEntry> keys;
    struct Unit {
        std::string name;
        Accum pair;
    };
    std::vector<Unit> units;  // the МО table's units
    Accum region;
    int smo = 0;  // the insurer chosen, 0 all
    int unit_count = 0, leaf_count = 0;
    bool asked = false;
    const auto territories = certificate_territories(lpu, node, run.lpu_row);
    LeafData data;
    data.other = true;
    data.par = true;
    for (const CertTerritory& ter : territories) {
        const std::vector<Leaf> leaves = territory_leaves(lpu, node, run.lpu_row, ter, data);
        // Keeps the largest МО count of a territory, which later tells a lone МО from a territory
        // with several.
        leaf_count = std::max<int>(leaf_count, static_cast<int>(leaves.size()));
        // 5. The insurers.
        if (!asked) {
            // The question comes once, while the first territory is handled, and is left out when
            // that territory has a single МО and the report isn't over the region. Cancelling the
            // choice of insurer ends the report without a document.
            asked = true;
            if (leaves.size() > 1 || node == 2) {
                if (ui::PMSG("Запрос|Посмотрим Справку по ВСЕМ СМО?"_cp, "~Да|~Нет "_cp, 1, 1) == 2) {
                    smo = GETSMO(0);
                    if (smo <= 0) return out;
                }
            }
        }
        const bool several = leaves.size() > 1;
        Accum ter_pair;
        for (const Leaf& leaf : leaves) {
            const int mo = static_cast<int>(leaf.npp);
            const std::string name = text::rtrim(leaf.name);
            progress_line(name);
            // These two numbers are passed over before any reading, so they enter neither the
            // tables nor unit_count.
            if (mo == 115 || mo == 541) continue;
            Accum mo_pair;
            for (int m = run.ctx.nbeg; m <= run.ctx.nend; ++m) {
                const std::string p = period_of(year, m);
                // Just the months from the given period on are skipped. For 293 asked over months
                // 10-12 of 2009, months 10 and 11 still count and 12 does not.
                if ((mo == 293 && p >= "200912") || (mo == 101 && p >= "200904")) continue;
                Accum ident;
                for (int lk = 1; lk <= 2; ++lk) {
                    // Report kinds 1 and 2 read their own line kind; any other value reads both,
                    // and the results add up in mo_pair.
                    if ((report_kind == 1 && lk != 1) || (report_kind == 2 && lk != 2)) continue;
                    ident = Accum{};
                    SpravkaArgs a;
                    a.kind = kind;
                    a.report_kind = report_kind;
                    a.line_kind = lk;
                    a.mo = mo;
                    a.mo_name = name;
                    a.head_text = ter.name;
                    a.n = n;
                    a.month = m;
                    a.attach_view = av;
                    a.with_supplement = with_supplement;
                    a.by_insurer = by_insurer;
                    a.mode = 9;
                    a.index_cache = &index_cache;
                    Accum rows;
                    const SpravkaContext ctx{run.ctx.nbeg, run.ctx.nend, run.ctx.lident};
                    Accum got = FSPRAVKA(rows, a, ident, ctx);
                    // The merge width is n + 5, five cells beyond the displayed columns. The same
                    // width is used at each level, so these cells go up with the rest.
                    PWORK9_M(kind, got, mo_pair, n + 5, av, 0, year);
                }
                if (!ident.empty()) {
                    // Works on the collected rows before they are merged; afterwards they can't be
                    // told apart from the others in mo_pair.
                    PWORK9_IDENT(kind, ident, n + 5, av);
                    PWORK9_M(kind, ident, mo_pair, n + 5, av, 0, year);
                }
            }
            // 7. One insurer.
            if (smo > 0) keep_insurer(kind, mo_pair, smo);
            if (!has_rows(mo_pair)) continue;
            // Counts units with data; if it stays 0, the "no data" message replaces the documents.
            ++unit_count;
            if (!mo_pair.sets[0].empty()) Vars::global().set("LMASTERTER", Value(true));
            // 8. The hospital's insurer rows show money only.
            if (first_money)
                for (RowSet& s : mo_pair.sets)
                    for (int r = 4; r <= rows(s); ++r) {
                        SprRow& x = row(s, r);
                        for (int c = 2; c < first_money; ++c) x.c(c) = Num();
                        for (SprRow& sub : x.subs)
                            for (int c = 2; c < first_money; ++c) sub.c(c) = Num();
                    }
            if (smo == 0) {
                // A territory sum is needed when the report is over the region or the territory
                // has several МО. A lone МО gets just its block in mo_smo.
                if ((node == 1 && several) || node == 2) {
                    PWORK9_M(kind, mo_pair, ter_pair, n + 5, av, 0, year);
                    // The merged total row is renamed on each pass, so that it carries the
                    // territory's name and not that of an МО.
                    for (RowSet& s : ter_pair.sets)
                        if (!s.empty()) row(s, 1).label = ter.name, row(s, 1).head = ter.name;
                }
                if (node == 1 && several) {
                    units.push_back({name, mo_pair});
                    PWORK9_21(kind, mo_pair, keys, name);
                }
                if (node != 2) PWORK9_4(kind, mo_pair, mo_smo, cols, true, av, name);
            } else if (node == 2) {
                PWORK9_M(kind, mo_pair, ter_pair, n + 5, av, 0, year);
            } else {
                // With one insurer and no region the МО go straight into the per-key list, as the
                // single document is made from it alone.
                PWORK9_21(kind, mo_pair, keys, name);
            }
        }
        // 9. After a territory of the region.
        if (node == 2 && has_rows(ter_pair)) {
            // Over the region the territories take the place the МО have otherwise: each is one
            // unit of the unit list, the per-key list and the block table. With a chosen insurer
            // only the per-key list is filled.
            if (smo == 0) {
                PWORK9_M(kind, ter_pair, region, n + 5, av, 0, year);
                units.push_back({ter.name, ter_pair});
                PWORK9_21(kind, ter_pair, keys, ter.name);
                PWORK9_4(kind, ter_pair, mo_smo, cols, true, av, ter.name);
            } else {
                PWORK9_21(kind, ter_pair, keys, ter.name);
            }
        }
        // For a territory with several МО its own sum serves as the "region", so the four tables
        // below are built the same way in both cases.
        if (node == 1 && several && smo == 0 && has_rows(ter_pair)) region = ter_pair;
    }
    if (unit_count == 0 || (smo > 0 && keys.empty())) {
        ui::PMSG("Сообщение|"_cp + title + "|Нет данных по выбранным критериям!"_cp);
        return out;
    }
    // Read only now, after the last unit has had its chance to set it.
    const bool fund_holders = Vars::global().get("LMASTERTER").logical();
    std::vector<Svod9Doc>& docs = out.docs;
    // Four documents need something to sum over: the region, or a territory with more than one МО.
    // Otherwise the lone unit's block is the only document.
    const bool whole = node == 2 || (node == 1 && leaf_count > 1);
    if (smo > 0) {
        GenRows t;
        PWORK9_31(keys, t, cols, av, year, fund_holders);
        // The insurer's rows by МО, or by territory over the region.
        const bool region_kind = node == 2;
        docs.push_back({title + (region_kind ? "(в разрезе СМО/тер)|(СМО "_cp : "(в разрезе СМО/МО)|(СМО "_cp) +
                            shell::SEEKSMO(smo) + ")",
                        region_kind ? cp("Наименование СМО,терр.") : cp("Наименование СМО,МО"), t});
    } else if (whole && units.size() > 0 && has_rows(region)) {
        // 10. The four tables.
        for (RowSet& s : region.sets)
            if (!s.empty()) row(s, 1).label = node == 2 ? region_name : row(s, 1).label;
        const std::string whole_name = node == 2 ? region_name : territories.front().name;
        // The whole's block goes last, after those of the units, and as text like theirs.
        PWORK9_4(kind, region, mo_smo, cols, true, av, whole_name);
        // The insurer table: the last block from its fourth row on (past its empty row, dash row and first
        // row), its cells still numbers.
        GenRows insurers;
        {
            // The blank row makes the table non-empty, so PWORK9_4 writes its separator and the
            // block starts at index 1. Index 4 is then the fourth row of the block, after the
            // empty row, the dashes and one more row.
            GenRows numbers{blank(w)};
            PWORK9_4(kind, region, numbers, cols, false, av, whole_name);
            for (std::size_t i = 4; i < numbers.size(); ++i) insurers.push_back(numbers[i]);
        }
        GenRows by_key;
        PWORK9_31(keys, by_key, cols, av, year, fund_holders);
        // The МО table.
        GenRows mo_table;
        // `fh` and `ex` split the total by set, while `h2` and `h3` gather the hospital's two
        // volume rows up to cell 9. They are summed from the units listed, so the table agrees
        // with its own lines.
        SprRow total(n, 0), fh(n, 0), ex(n, 0), h2(n, 0), h3(n, 0);
        for (const Unit& u : units) {
            for (std::size_t si = 0; si < 2; ++si) {
                const RowSet& s = u.pair.sets[si];
                if (s.empty()) continue;
                add_head_cells(total, row(s, 1), n);
                add_head_cells(si == 0 ? fh : ex, row(s, 1), n);
                if (kind == 2 && rows(s) >= 3) add_head_cells(h2, row(s, 2), 9), add_head_cells(h3, row(s, 3), 9);
            }
        }
        // The whole's row stays numbers: the generator's totals line counts it, and only it, since every
        // row below repeats a part of it as text.
        mo_table.push_back(gen_row(total, whole_name, cols, false));
        if (kind == 2) {
            mo_table.push_back(gen_row(h2, cp("  Объемы по расч/вед."), cols, true, 9));
            mo_table.push_back(gen_row(h3, cp("  Муниципальный заказ"), cols, true, 9));
        }
        if (fund_holders) {
            mo_table.push_back(gen_row(fh, " " + set_label(1, true, av, ""), cols));
            mo_table.push_back(gen_row(ex, " " + set_label(2, true, av, ""), cols));
        }
        for (const Unit& u : units) {
            mo_table.push_back(blank(w));
            // A unit's line joins the total rows of both sets: 40 as fund-holder and 10 as
            // executor show as 50, with the two parts beneath.
            SprRow r(n, 0);
            for (const RowSet& s : u.pair.sets)
                if (!s.empty()) add_head_cells(r, row(s, 1), n);
            mo_table.push_back(gen_row(r, u.name, cols));
            if (!u.pair.sets[0].empty())
                for (int si = 0; si < 2; ++si)
                    if (!u.pair.sets[static_cast<std::size_t>(si)].empty())
                        mo_table.push_back(gen_row(row(u.pair.sets[static_cast<std::size_t>(si)], 1),
                                                   set_label(si + 1, true, av, ""), cols));
        }
        const bool region_kind = node == 2;
        // The order of these four documents is fixed, because SVOD9 pairs them by index with its
        // menu captions and file numbers.
        docs.push_back({title + (region_kind ? "(в разрезе тер/СМО)"_cp : "(в разрезе МО/СМО)"_cp),
                        cp("Наименование терр.,СМО"), mo_smo});
        docs.push_back({title + (region_kind ? "(в разрезе СМО/тер)"_cp : "(в разрезе СМО/МО)"_cp),
                        region_kind ? cp("Наименование СМО,терр.") : cp("Наименование СМО,МО"), by_key});
        docs.push_back({title, cp("Наименование СМО"), insurers});
        docs.push_back({title, region_kind ? cp("Наименование территории") : cp("Наименование МО"), mo_table});
    } else {
        docs.push_back({title, cols[0].caption, mo_smo});
    }
    out.smo = smo;
    out.region = node == 2;
    out.kind = kind;
    out.groups = sc.groups;
    out.columns = cols;
    return out;
}

void SVOD9(const ReportRun& run) {
    Svod9Result r = svod9_documents(run);
    // Empty means the run was refused, cancelled or found no data, so there is nothing left to
    // show.
    if (r.docs.empty()) return;
    const std::vector<Svod9Doc>& docs = r.docs;
    const int kind = r.kind, smo = r.smo;
    // 11. Output.
    const int form = kind == 1 ? 1101 : 1102;
    const std::string suffix = kind == 1 ? cp("по пол-ке") : cp("по стац.");
    const std::string tmp = shell::folders().tmp;
    std::vector<summary::RunDocument> shown;
    // A single document is written to SVOD.TXT, four to SVOD1.TXT to SVOD4.TXT in the temporary
    // folder.
    if (docs.size() == 1) {
        const std::string viewer = smo > 0 ? "Справка об оплате мед.услуг по СМО "_cp + shell::SEEKSMO(smo)
                                           : cp("Справка об оплате мед.услуг общ.");
        shown.push_back({viewer, tmp + "SVOD.TXT", svod9_report(r, docs[0])});
    } else {
        // The captions stand in the order in which svod9_documents adds its documents; reordering
        // one list alone would put a caption on the wrong table.
        const std::vector<std::string> items =
            r.region ? std::vector<std::string>{"(тер/догов.СМО)", "(догов.СМО/тер)", "(догов.СМО)    ", "(тер)          "}
                     : std::vector<std::string>{"(МО/догов.СМО)", "(догов.СМО/МО)", "(догов.СМО)    ", "(МО)          "};
        // Stops at the shorter of the two lists, so a differing count doesn't read past either
        // end.
        for (std::size_t i = 0; i < items.size() && i < docs.size(); ++i)
            shown.push_back({"Справка об оплате мед.услуг "_cp + suffix + cp(items[i].c_str()),
                             tmp + "SVOD" + std::to_string(i + 1) + ".TXT", svod9_report(r, docs[i])});
    }
    summary::show_documents(shown, form, 5);
}

}  // namespace tarvel::reports::certificates
