/*
 * Groups and sums the rows of the summary report into several documents, each a different
 * breakdown, and shows them. An input row has its name in cell 1, its figures in cells 2 to n and
 * the codes and names to group by after them. `summary_documents` sorts the rows for each
 * breakdown, because most builders only join neighbouring rows, then passes them to a builder and
 * words the title by `summary_word`. Builders sum first and then turn headings and subtotals into
 * text, so that the rows left numeric hold each amount once. `PREPORT6` lays the tables out and
 * hands them to the viewer.
 */
#include "reports/summary/documents.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

#include "intake/settlement/settlement.hpp"
#include "platform/text/cp866.hpp"
#include "reports/summary/doc_menu.hpp"
#include "shell/folders.hpp"
#include "shell/util.hpp"

namespace tarvel::reports::summary {

namespace {

// Literals here are UTF-8, while the documents are held in code page 866.
std::string cp(const char* utf8) { return text::to_cp866(utf8); }

// Cell `i` (from 1) of a row; an empty text beyond it.
const Value& cell(const std::vector<Value>& r, int i) {
    // Static, so that a reference to it can be returned; other results refer into the row and last
    // only as long as it does.
    static const Value none{std::string()};
    return i >= 1 && static_cast<std::size_t>(i) <= r.size() ? r[static_cast<std::size_t>(i - 1)] : none;
}
// A date gives an empty text, which is why `same_value` compares dates before it falls back on
// text.
std::string text_of(const Value& v) {
    if (v.is_text()) return v.text();
    if (v.is_number()) return text::alltrim(str(v.num(), 20));
    return {};
}
// Text counts as zero, so a cell that was blanked or turned into text adds nothing.
Num num_of(const Value& v) { return v.is_number() ? v.num() : Num(); }
// Text without leading digits gives 0, the same as the partner code 0 that the builders treat
// apart.
int int_of(const Value& v) { return v.is_number() ? static_cast<int>(v.num().to_int()) : std::atoi(text_of(v).c_str()); }
// Whether two cells agree: numbers and dates by value, anything else by its text.
bool same_value(const Value& x, const Value& y) {
    if (x.is_number() && y.is_number()) return x.num() == y.num();
    if (x.is_date() && y.is_date()) return x.date() == y.date();
    // A number and a text are compared by the number's trimmed form.
    return text_of(x) == text_of(y);
}
// Lets `FirstOrder` use a `Value` as key, for which it needs only equality and no ordering.
struct SameValue {
    bool operator()(const Value& x, const Value& y) const { return same_value(x, y); }
};
// Whether two rows agree in cell `i`.
bool same(const std::vector<Value>& a, const std::vector<Value>& b, int i) { return same_value(cell(a, i), cell(b, i)); }

// Calls `each(from, to)` (rows from 1, both included) for each run of consecutive rows agreeing in cell `c`.
template <class Each>
void runs_of(const TableRows& rows, int c, Each each) {
    // Cells A, A, B give the calls (1, 2) and (3, 3). A value that returns after another one
    // starts a new run, so the rows must come sorted or grouped by the cell. No rows, no calls.
    for (std::size_t from = 1; from <= rows.size();) {
        std::size_t to = from;
        while (to < rows.size() && same(rows[to], rows[from - 1], c)) ++to;
        each(from, to);
        from = to + 1;
    }
}

// Rows summed per key, in the order the keys first come; `Eq` compares keys.
template <class Key, class Eq = std::equal_to<Key>>
struct FirstOrder {
    // Runs parallel to `rows`: the key at a place belongs to the row at the same place.
    std::vector<Key> keys;
    TableRows rows;
    // The place of `key`; a new key's row is `make()`, made before the key is added.
    template <class Make>
    std::size_t place(const Key& key, Make make) {
        // A linear search, which keeps the order of first appearance without a second index.
        std::size_t k = 0;
        while (k < keys.size() && !Eq{}(keys[k], key)) ++k;
        if (k == keys.size()) {
            // While `make` runs, `keys.size()` is still the place the new key is about to get;
            // `FILL623` reads it there.
            rows.push_back(make());
            keys.push_back(key);
        }
        return k;
    }
    template <class Make>
    std::vector<Value>& at(const Key& key, Make make) {
        // The reference holds only until the next new key, which may move the rows; use it at
        // once.
        return rows[place(key, make)];
    }
};

// Sorts rows with a partner code other than 0 ahead of those with code 0.
std::string partner_class(const std::vector<Value>& r, int n) { return int_of(cell(r, n + 3)) == 0 ? "1" : "0"; }

void tick(const DocContext& d) {
    // The window is optional; without one the builders give the same tables.
    if (d.window) d.window->tick();
}

// `sorted_rows` with the time shown before and after.
TableRows sorted(const DocContext& d, TableRows rows, const std::function<std::string(const std::vector<Value>&)>& key) {
    tick(d);
    TableRows out = sorted_rows(std::move(rows), key);
    tick(d);
    return out;
}

// A new output row named `name`, zeros in the numeric columns.
std::vector<Value> new_row(const DocContext& d, const std::string& name) {
    std::vector<Value> r;
    // The row is as wide as the columns, not as the input row, so the grouping cells behind the
    // figures do not reach the output.
    r.reserve(d.cols.size());
    r.emplace_back(name);
    for (std::size_t i = 1; i < d.cols.size(); ++i) r.emplace_back(Num(), d.cols[i].decimals);
    return r;
}
// The row goes to the end of `out`; `text_row` relies on that when it names `out.back()`.
void empty(const DocContext& d, TableRows& out) { intake::STREMPTYC(out, static_cast<int>(d.cols.size())); }
void text_row(const DocContext& d, TableRows& out, const std::string& name) {
    empty(d, out);
    out.back()[0] = Value(name);
}
void dash_row(const DocContext& d, TableRows& out) {
    // As many dashes as the first column is wide.
    text_row(d, out, std::string(static_cast<std::size_t>(d.cols.empty() ? 0 : d.cols[0].width), '-'));
}
void add_cell(const DocContext& d, std::vector<Value>& to, int c, const Num& x) {
    // Leaves alone the name, columns the row does not have and cells that are no longer numbers,
    // so callers may offer columns that a set lacks.
    if (c < 2 || static_cast<std::size_t>(c) > to.size() || !to[static_cast<std::size_t>(c - 1)].is_number()) return;
    Value& t = to[static_cast<std::size_t>(c - 1)];
    t = Value(t.num() + x, d.cols[static_cast<std::size_t>(c - 1)].decimals);
}
// Adds the numeric cells 2..n of `from` into `to`.
void add(const DocContext& d, std::vector<Value>& to, const std::vector<Value>& from) {
    // Stops at column n; what lies behind it is added, if at all, by `carry`.
    for (int c = 2; c <= d.n; ++c) add_cell(d, to, c, num_of(cell(from, c)));
}
// The pensioner surcharges, or the per-capita rates of the rate columns.
void carry(const DocContext& d, std::vector<Value>& to, const std::vector<Value>& from, bool pensions = true) {
    const int n = d.n;
    if (d.lpens) {
        if (!pensions) return;
        // The surcharge in cell n+9 goes into column n+1, and together with cell 43 into column
        // n+2. Cell 43 is a fixed position that does not move with n.
        const Num extra = num_of(cell(from, n + 9));
        add_cell(d, to, n + 1, extra);
        add_cell(d, to, n + 2, num_of(cell(from, 43)) + extra);
        return;
    }
    // A zero first rate ends it, even if later rate cells are filled.
    if (!(d.vid == 1 || d.vid == 16 || d.vid == 4) || num_of(cell(from, n + 9)) == Num()) return;
    // Kind 4's columns 7 and 9 count calls: only its rate columns take the rates.
    const std::vector<int> rate_cols = d.vid == 4 ? std::vector<int>{3, 5} : std::vector<int>{3, 5, 7, 9};
    // Rates replace what the column holds instead of being added, so the last row with a rate
    // other than zero decides. For kind 1, cells n+9 to n+12 go to columns 3, 5, 7 and 9; for kind
    // 4, cells n+9 and n+10 go to columns 3 and 5.
    for (std::size_t j = 0; j < rate_cols.size(); ++j) {
        const Num rate = num_of(cell(from, n + 9 + static_cast<int>(j)));
        const int c = rate_cols[j];
        if (rate != Num() && static_cast<std::size_t>(c) <= to.size() && to[static_cast<std::size_t>(c - 1)].is_number())
            to[static_cast<std::size_t>(c - 1)] = Value(rate, d.cols[static_cast<std::size_t>(c - 1)].decimals);
    }
}
void accumulate(const DocContext& d, std::vector<Value>& to, const std::vector<Value>& from, bool carries,
                bool pensions = true) {
    // The sums come first: `carry` overwrites the rate columns, and adding afterwards would put
    // amounts on top of a rate.
    add(d, to, from);
    if (carries) carry(d, to, from, pensions);
}
void blank(std::vector<Value>& r) {
    // Starts behind the name, which stays.
    for (std::size_t i = 1; i < r.size(); ++i) r[i] = Value(std::string());
}
// `row` counts from 1.
void to_text(const DocContext& d, TableRows& rows, std::size_t row) { CHANGEN_C(rows, d.cols, row); }

// The name of a part's group row.
std::string group_name(const DocContext& d, const std::vector<Value>& first, int part, bool by_key, bool dashed) {
    // Part 0 is a group that is not split, 1 the fund-holder's rows, 2 the executor's and 3 both
    // together. An unsplit group takes the name of its key or of its МО, parts 1 and 2 the name of
    // their kind.
    switch (part) {
    case 0: return text_of(cell(first, by_key ? d.n + 4 : 1));
    case 1: case 2: return (dashed ? " -" : "") + text_of(cell(first, d.n + 7));
    default: return cp(dashed ? " -Итого по Мед.орг." : "Итого по Мед.орг.");
    }
}

// A group row with sub-rows by cell `sub` named `prefix` + cell `sub_name` (kept in their first order).
TableRows with_subrows(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to,
                       bool by_key, int sub, int sub_name, const std::string& prefix, bool carries,
                       bool pensions = true) {
    TableRows out;
    // A part of a split group stands apart from the row above it; for part 0 the caller sets the
    // spacing, and the heading is then the first row returned.
    if (part != 0) empty(d, out);
    std::vector<Value> head = new_row(d, group_name(d, rows[from - 1], part, by_key, false));
    FirstOrder<Value, SameValue> subs;
    for (std::size_t i = from; i <= to; ++i) {
        const auto& r = rows[i - 1];
        accumulate(d, head, r, carries, pensions);
        // Each row is counted twice, in the heading and in its sub-row. The first row of a
        // sub-group gives it its name.
        accumulate(d, subs.at(cell(r, sub), [&] { return new_row(d, prefix + text_of(cell(r, sub_name))); }), r,
                   carries, pensions);
    }
    out.push_back(std::move(head));
    // Only now, since a heading in text would no longer take sums.
    to_text(d, out, out.size());
    for (auto& s : subs.rows) out.push_back(std::move(s));
    tick(d);
    return out;
}

using PartBuilder = TableRows (*)(const DocContext&, const TableRows&, int, std::size_t, std::size_t);

// The groups of equal cell `group_cell`: each split by kind of МО when it holds a fund-holder's row and an
// executor's (or is of a year before 2013), the parts of a split group but the last turned into text.
TableRows grouped(const DocContext& d, int doc, const TableRows& rows, int group_cell, bool by_key, PartBuilder build,
                  const std::function<TableRows(TableRows)>& resort, bool* split_any = nullptr) {
    TableRows out;
    const int n = d.n;
    runs_of(rows, group_cell, [&](std::size_t from, std::size_t to) {
        bool fund = false, exec = false;
        for (std::size_t i = from; i <= to; ++i) {
            // Kind "1" marks the fund-holder's rows and "2" the executor's; other values do not
            // lead to a split.
            const std::string k = text::alltrim(text_of(cell(rows[i - 1], n + 8)));
            fund = fund || k == "1";
            exec = exec || k == "2";
        }
        // Spacing goes between groups and not before the first: one empty row for the one-line
        // documents 611 and 622, otherwise a dashed line with empty rows around it.
        if (from > 1) {
            empty(d, out);
            if (doc != 611 && doc != 622) empty(d, out), dash_row(d, out), empty(d, out);
        }
        // A group with only executor's rows is never split; one with only fund-holder's rows is
        // split for years before 2013.
        if (fund && (exec || d.year < 2013)) {
            if (split_any) *split_any = true;
            // The group's name stands on a row of its own, because the parts are named by kind.
            text_row(d, out, text_of(cell(rows[from - 1], by_key ? n + 4 : 1)));
            for (int part : {1, 2, 3}) {
                TableRows sub;
                for (std::size_t i = from; i <= to; ++i) {
                    const std::string k = text::alltrim(text_of(cell(rows[i - 1], n + 8)));
                    // Part 3 takes every row of the group, so it repeats what parts 1 and 2 have
                    // shown.
                    if (part == 3 || k == (part == 1 ? "1" : "2")) sub.push_back(rows[i - 1]);
                }
                if (sub.empty()) continue;
                // The total mixes both kinds, so the sub-rows, which keep first-come order, need
                // sorting afresh.
                if (part == 3 && resort) sub = resort(std::move(sub));
                TableRows got = build(d, sub, part, 1, sub.size());
                if (part != 3)
                    for (std::size_t i = 1; i <= got.size(); ++i) to_text(d, got, i);
                for (auto& g : got) out.push_back(std::move(g));
            }
        } else {
            // Passes the full table with the bounds of the run, where a part gets a table of its
            // own from 1 to its size.
            TableRows got = build(d, rows, 0, from, to);
            for (auto& g : got) out.push_back(std::move(g));
        }
    });
    return out;
}

std::string by_key_text(const std::vector<Value>& r, int n) {
    // The padding lines up whatever callers append, so the appended text decides only between
    // equal names within a class.
    return key_class(text_of(cell(r, n + 5))) + text::padr(text::upper(text_of(cell(r, n + 4))), 60);
}
std::string partner_text(const std::vector<Value>& r, int n) {
    // A blank sorts before letters, so partners with a code come first and code 0 last, the same
    // order as `partner_class` gives.
    return (int_of(cell(r, n + 3)) == 0 ? "" : " ") + text::upper(text_of(cell(r, n + 2)));
}
bool attach_partners(const DocContext& d) { return d.vidatt == 2 || d.vidatt == 4; }

// "Январь, 2011г" of a date of care.
std::string month_of(const Value& v) {
    // What is not a date passes as its text; an empty date gives an empty label.
    if (!v.is_date() || v.date().empty()) return text_of(v);
    const Date dt = v.date();
    return shell::month_name(dt.month()) + ", " + std::to_string(dt.year()) + cp("г");
}

}  // namespace

TableRows sorted_rows(TableRows rows, const std::function<std::string(const std::vector<Value>&)>& key) {
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(rows.size());
    // The key is worked out once per row and paired with the row's index, so that only the small
    // pairs move during the sort.
    for (std::size_t i = 0; i < rows.size(); ++i) keyed.emplace_back(key(rows[i]), i);
    // Stable: rows with equal keys keep their earlier order, so a later sort by a coarser key
    // preserves an earlier, finer one.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    TableRows out;
    out.reserve(rows.size());
    for (auto& [k, i] : keyed) out.push_back(std::move(rows[i]));
    return out;
}

std::string key_class(const std::string& key) {
    // The result goes in front of a name, and more blanks sort earlier: keys starting with " 3"
    // get two and lead, other keys get one, and "-1" gets none and comes last among names that
    // start with a letter.
    if (text::alltrim(key) == "-1") return "";
    return key.rfind(" 3", 0) == 0 ? "  " : " ";
}

void CHANGEN_C(TableRows& rows, const std::vector<shell::MGCOLUMN>& cols, std::size_t nRow, int first) {
    // `nRow` counts from 1; a row outside the table is ignored.
    if (nRow < 1 || nRow > rows.size()) return;
    auto& row = rows[nRow - 1];
    for (std::size_t c = static_cast<std::size_t>(std::max(first, 1)); c <= cols.size() && c <= row.size(); ++c) {
        // Text is left as it is, so a second call on a row changes nothing.
        if (!row[c - 1].is_number()) continue;
        // More than one decimal is cut to two places: 12.5 in a column of three decimals becomes
        // "12.50".
        const int dec = cols[c - 1].decimals == 0 ? 0 : cols[c - 1].decimals == 1 ? 1 : 2;
        row[c - 1] = Value(text::alltrim(str(row[c - 1].num(), 14, dec)));
    }
}

TableRows FILL611(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to) {
    std::vector<Value> r = new_row(d, group_name(d, rows[from - 1], part, true, true));
    // The pensioner surcharges enter the unsplit group and the total, not the two parts by kind.
    for (std::size_t i = from; i <= to; ++i) accumulate(d, r, rows[i - 1], true, part == 0 || part == 3);
    tick(d);
    return {r};
}
TableRows FILL622(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to) {
    // Differs from `FILL611` in the name alone: an unsplit group is called by the МО in cell 1
    // instead of by its key.
    std::vector<Value> r = new_row(d, group_name(d, rows[from - 1], part, false, true));
    for (std::size_t i = from; i <= to; ++i) accumulate(d, r, rows[i - 1], true, part == 0 || part == 3);
    tick(d);
    return {r};
}
TableRows FILL612(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to) {
    // Key heading, with a sub-row for each МО code in cell n+6.
    return with_subrows(d, rows, part, from, to, true, d.n + 6, 1, "-", true, part == 0 || part == 3);
}
TableRows FILL614(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to) {
    // Key heading, with a sub-row for each partner code in cell n+3.
    return with_subrows(d, rows, part, from, to, true, d.n + 3, d.n + 2, "-", true, part == 0 || part == 3);
}
TableRows FILL632(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to) {
    // МО heading, with a sub-row for each key in cell n+5.
    return with_subrows(d, rows, part, from, to, false, d.n + 5, d.n + 4, "-", true);
}
TableRows FILL623_ISP(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to) {
    // МО heading with partners below. Neither rates nor surcharges are carried, and there is no
    // subtotal of the insurers as in `FILL623`.
    return with_subrows(d, rows, part, from, to, false, d.n + 3, d.n + 2, "-", false);
}

// Builds three levels, МО, key and partner, in one pass, then decides for each key whether its own
// figures are printed. Only `add` is used, so rates and surcharges stay out.
TableRows FILL633(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to) {
    const int n = d.n;
    TableRows out;
    if (part != 0) empty(d, out);
    std::vector<Value> head = new_row(d, group_name(d, rows[from - 1], part, false, false));
    FirstOrder<std::string> keys;
    std::vector<FirstOrder<int>> partners;  // by key
    for (std::size_t i = from; i <= to; ++i) {
        const auto& r = rows[i - 1];
        add(d, head, r);
        const std::size_t k = keys.place(text_of(cell(r, n + 5)), [&] {
            // Added together with the key's row, so that one index `k` serves both lists.
            partners.emplace_back();
            return new_row(d, "-" + text_of(cell(r, n + 4)));
        });
        add(d, keys.rows[k], r);
        add(d, partners[k].at(int_of(cell(r, n + 3)), [&] { return new_row(d, " " + text_of(cell(r, n + 2))); }), r);
    }
    out.push_back(std::move(head));
    to_text(d, out, out.size());
    for (std::size_t k = 0; k < keys.keys.size(); ++k) {
        std::vector<Value>& row = keys.rows[k];
        if (partners[k].keys.size() == 1) {
            // The key's own insurer as its only partner says nothing more than the key.
            if (partners[k].keys[0] == std::atoi(keys.keys[k].substr(0, 2).c_str())) {
                out.push_back(std::move(row));
                continue;
            }
            // A sole partner that is another one is printed below with the same figures, so the
            // key's row keeps just its name.
            blank(row);
            out.push_back(std::move(row));
        } else {
            out.push_back(std::move(row));
            // With several partners the key's row is a subtotal, and its figures become text.
            to_text(d, out, out.size());
        }
        for (auto& p : partners[k].rows) out.push_back(std::move(p));
    }
    tick(d);
    return out;
}

// Lists the partners of an МО and puts a subtotal of all partners with a code other than 0 in
// front of the first of them. The subtotal appears only when it covers at least two partners.
TableRows FILL623(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to) {
    const int n = d.n;
    TableRows out;
    if (part != 0) empty(d, out);
    std::vector<Value> head = new_row(d, group_name(d, rows[from - 1], part, false, false));
    std::vector<Value> insurers =
        new_row(d, text::padr(cp("-По СМП"), static_cast<std::size_t>(d.cols.empty() ? 0 : d.cols[0].width)));
    // Partner rows in their first order; the insurers' block stands where its first partner does.
    FirstOrder<int> partners;
    std::optional<std::size_t> block_at;
    for (std::size_t i = from; i <= to; ++i) {
        const auto& r = rows[i - 1];
        add(d, head, r);
        const int partner = int_of(cell(r, n + 3));
        add(d, partners.at(partner, [&] {
            // The partner is not in `keys` yet, so the size is the place it will take. Its row is
            // later printed right below the subtotal.
            if (partner != 0 && !block_at) block_at = partners.keys.size();
            return new_row(d, (partner == 0 ? "-" : " ") + text_of(cell(r, n + 2)));
        }), r);
        if (partner != 0) add(d, insurers, r);
    }
    // One input row gives one partner row with the same figures, so the heading keeps only its
    // name.
    if (to == from) blank(head);
    out.push_back(std::move(head));
    to_text(d, out, out.size());
    const long others = std::count_if(partners.keys.begin(), partners.keys.end(), [](int x) { return x != 0; });
    for (std::size_t i = 0; i < partners.keys.size(); ++i) {
        // The subtotal is printed once, at the first such partner; the others belong below it,
        // which holds when partners with a code stand next to each other, as the sort for part 3
        // arranges.
        if (block_at && *block_at == i && others > 1) {
            out.push_back(insurers);
            to_text(d, out, out.size());
        }
        std::vector<Value>& p = partners.rows[i];
        // A single insurer has no subtotal above it and moves up a level: the leading blank of its
        // name becomes "-".
        if (others == 1 && partners.keys[i] != 0) p[0] = Value("-" + text::alltrim(p[0].text()));
        out.push_back(std::move(p));
    }
    tick(d);
    return out;
}

// `rows` must be sorted by key, since the groups are runs of equal cell n+5. No sorting function
// is passed for the totals of split groups, so they keep the order of the rows received.
TableRows FILLPRNSMO(const DocContext& d, int doc, const TableRows& rows) {
    const PartBuilder build = doc == 611 ? FILL611 : doc == 612 ? FILL612 : FILL614;
    return grouped(d, doc, rows, d.n + 5, true, build, {});
}

// Builds one of the documents by МО, then calls itself once more on all rows as a single group to
// get the closing total. `rows` must hold the rows of each МО next to each other. In the inner
// call `lter` is false and `ltotal` true, which makes the condition for a closing total fail and
// ends the recursion.
TableRows FILLPRNLPU(const DocContext& d, int doc, const TableRows& rows, bool lter, bool ltotal) {
    const int n = d.n;
    const bool att = attach_partners(d);
    PartBuilder build = FILL622;
    // Stays empty for document 622, whose single row per part does not depend on the order.
    std::function<TableRows(TableRows)> resort;
    switch (doc) {
    case 623:
        // With `vidatt` 2 or 4 the partners are listed plainly, without the insurers' subtotal.
        build = att ? FILL623_ISP : FILL623;
        if (!att) resort = [&](TableRows r) { return sorted(d, std::move(r), [&](const auto& x) { return partner_text(x, n); }); };
        break;
    case 632:
        build = FILL632;
        resort = [&](TableRows r) { return sorted(d, std::move(r), [&](const auto& x) { return by_key_text(x, n); }); };
        break;
    case 633:
        build = FILL633;
        resort = [&, att](TableRows r) {
            return sorted(d, std::move(r),
                          [&](const auto& x) { return by_key_text(x, n) + (att ? "" : partner_text(x, n)); });
        };
        break;
    default: break;
    }
    bool split = false;
    TableRows out = grouped(d, doc, rows, n + 6, false, build, resort, &split);
    // Document 622 gets the closing total only if some group was split.
    if ((lter || !ltotal) && (doc != 622 || split) && !rows.empty()) {
        // A copy, because the name and the МО code are overwritten below.
        TableRows all = rows;
        const std::string name = cp(lter ? "Всего по области" : "Всего по территории");
        for (auto& r : all) {
            r[0] = Value(name);
            // One code for all rows makes them one run, hence one group.
            if (r.size() >= static_cast<std::size_t>(n + 6)) r[static_cast<std::size_t>(n + 5)] = Value(Num(), 0);
            // From 2013 the first rate is cleared, so `carry` copies no rate of a single МО into
            // the total of all.
            if (d.year >= 2013 && r.size() >= static_cast<std::size_t>(n + 9))
                r[static_cast<std::size_t>(n + 8)] = Value(Num(), 2);
        }
        all = sorted(d, std::move(all), [&](const auto& x) {
            // The kind leads the sort key, so each kind's rows come together before the partners
            // or keys are ordered.
            const std::string kind = text_of(cell(x, n + 8));
            if (doc == 623) return kind + partner_class(x, n) + text::upper(text_of(cell(x, n + 2)));
            return kind + by_key_text(x, n) + partner_text(x, n);
        });
        TableRows total = FILLPRNLPU(d, doc, all, false, true);
        // The documents by МО above already hold these amounts as numbers.
        for (std::size_t i = 1; i <= total.size(); ++i) to_text(d, total, i);
        empty(d, out), empty(d, out), dash_row(d, out), empty(d, out);
        for (auto& t : total) out.push_back(std::move(t));
    }
    return out;
}

TableRows FILLPRN632(const DocContext& d, const TableRows& rows, bool seventh, bool ninth) {
    const int n = d.n;
    // The sub-rows go by cell n+10, n+8 or the key in n+5, each named by the cell before it;
    // `ninth` wins if both flags are set.
    const int sub = ninth ? n + 10 : seventh ? n + 8 : n + 5;
    const int sub_name = ninth ? n + 9 : seventh ? n + 7 : n + 4;
    TableRows out;
    runs_of(rows, n + 6, [&](std::size_t from, std::size_t to) {
        TableRows got = with_subrows(d, rows, 0, from, to, false, sub, sub_name, "-", true);
        // Part 0 has no empty row in front, so the first row is the heading and the spacing can go
        // in after it.
        out.push_back(std::move(got[0]));
        empty(d, out);
        for (std::size_t i = 1; i < got.size(); ++i) out.push_back(std::move(got[i]));
    });
    return out;
}

TableRows FILLILL1(const DocContext& d, const TableRows& rows) {
    const int n = d.n;
    // Keyed by code and not by runs, so the rows of one code need not be neighbours.
    FirstOrder<std::string> codes;
    for (const auto& r : rows)
        add(d, codes.at(text_of(cell(r, n + 10)), [&] { return new_row(d, text_of(cell(r, n + 9))); }), r);
    tick(d);
    // The table is a member of a local object and would be copied without the explicit move.
    return std::move(codes.rows);
}

TableRows FILLILL2(const DocContext& d, const TableRows& rows) {
    const int n = d.n;
    TableRows out;
    runs_of(rows, n + 10, [&](std::size_t from, std::size_t to) {
        if (from > 1) empty(d, out);
        TableRows got = with_subrows(d, rows, 0, from, to, false, n + 6, 1, "-", false);
        // `with_subrows` has named the heading after the МО in cell 1; the group here is the one
        // in cell n+10, whose name is in n+9.
        got[0][0] = Value(text_of(cell(rows[from - 1], n + 9)));
        for (auto& g : got) out.push_back(std::move(g));
    });
    return out;
}

// Two blocks, first the partners with a code other than 0 and then code 0, each with a subtotal in
// text and a numeric row for every МО below it.
TableRows FILLPRN625(const DocContext& d, const TableRows& rows) {
    const int n = d.n;
    TableRows out;
    for (bool insurers : {true, false}) {
        // Indexes of this block's rows; the partners within the block are not told apart.
        std::vector<std::size_t> of;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if ((int_of(cell(rows[i], n + 3)) != 0) == insurers) of.push_back(i);
        if (of.empty()) continue;
        if (!insurers) empty(d, out), empty(d, out);
        std::vector<Value> block =
            new_row(d, insurers ? cp("-По СМП") : "-" + text_of(cell(rows[of[0]], n + 2)));
        FirstOrder<Value, SameValue> codes;
        for (std::size_t i : of) {
            add(d, block, rows[i]);
            // Rows of one МО from several insurers fall together into a single row.
            add(d, codes.at(cell(rows[i], n + 6), [&] { return new_row(d, text_of(cell(rows[i], 1))); }), rows[i]);
        }
        out.push_back(std::move(block));
        to_text(d, out, out.size());
        for (auto& c : codes.rows) {
            empty(d, out);
            out.push_back(std::move(c));
        }
    }
    tick(d);
    return out;
}

// Sums all rows by partner, whatever their МО. The insurers' subtotal is printed whenever there is
// a partner with a code other than 0, even if it is the only one.
TableRows FILLPRN626(const DocContext& d, const TableRows& rows) {
    const int n = d.n;
    TableRows out;
    std::vector<Value> insurers = new_row(d, cp("-По СМП"));
    FirstOrder<int> partners;
    for (const auto& r : rows) {
        const int partner = int_of(cell(r, n + 3));
        std::vector<Value>& p = partners.at(partner, [&] {
            return new_row(d, (partner == 0 ? "-" : " ") + text_of(cell(r, n + 2)));
        });
        add(d, p, r);
        // Summed in the same pass, so the subtotal is complete before the first row is put out.
        if (partner != 0) add(d, insurers, r);
    }
    bool block = false;
    for (std::size_t i = 0; i < partners.keys.size(); ++i) {
        // Placed once, ahead of the first such partner; sorting by `partner_class` beforehand
        // keeps the others directly below it.
        if (partners.keys[i] != 0 && !block) {
            out.push_back(insurers);
            to_text(d, out, out.size());
            block = true;
        }
        out.push_back(std::move(partners.rows[i]));
    }
    tick(d);
    return out;
}

TableRows FILLID622(const DocContext& d, const TableRows& rows) {
    const int n = d.n;
    FirstOrder<Value, SameValue> dates;
    // In dated rows cell n+3 holds a date where other rows have the partner code. Rows are joined
    // by the date itself and labelled by its month and year, as "-Январь, 2011г".
    for (const auto& r : rows)
        add(d, dates.at(cell(r, n + 3), [&] { return new_row(d, "-" + month_of(cell(r, n + 3))); }), r);
    tick(d);
    return std::move(dates.rows);
}

// A block for each key with its dates below; the rows must come sorted by key and then by date,
// since the dates keep the order in which they are met.
TableRows FILLID614(const DocContext& d, const TableRows& rows) {
    const int n = d.n;
    TableRows out;
    runs_of(rows, n + 5, [&](std::size_t from, std::size_t to) {
        std::vector<Value> head = new_row(d, "-" + text_of(cell(rows[from - 1], n + 4)));
        FirstOrder<Value, SameValue> dates;
        for (std::size_t i = from; i <= to; ++i) {
            const auto& r = rows[i - 1];
            add(d, head, r);
            add(d, dates.at(cell(r, n + 3), [&] { return new_row(d, " " + month_of(cell(r, n + 3))); }), r);
        }
        // With a single date the heading would repeat the row below it.
        if (dates.rows.size() == 1) blank(head);
        out.push_back(std::move(head));
        to_text(d, out, out.size());
        empty(d, out);
        for (auto& s : dates.rows) out.push_back(std::move(s));
        empty(d, out);
    });
    tick(d);
    return out;
}

// One numeric row per group of equal cell `group`, named by cell `name` (`pad` > 0: padded to it).
TableRows one_row_per(const DocContext& d, const TableRows& rows, int group, int name, std::size_t pad = 0) {
    // Sums by `add` alone, so no rates or surcharges are carried; the rows stay numeric.
    TableRows out;
    runs_of(rows, group, [&](std::size_t from, std::size_t to) {
        std::string label = text_of(cell(rows[from - 1], name));
        if (pad) label = text::padr(label, pad);
        std::vector<Value> r = new_row(d, label);
        for (std::size_t i = from; i <= to; ++i) add(d, r, rows[i - 1]);
        out.push_back(std::move(r));
    });
    tick(d);
    return out;
}

TableRows FILLPRN611(const DocContext& d, const TableRows& rows, bool by_key) {
    // By key the groups are runs of cell n+5, otherwise runs of the kind in n+8; the rows must be
    // sorted to match.
    return by_key ? one_row_per(d, rows, d.n + 5, d.n + 4) : one_row_per(d, rows, d.n + 8, d.n + 7);
}

// One row for each run of the same МО code.
TableRows FILLPRN622(const DocContext& d, const TableRows& rows) { return one_row_per(d, rows, d.n + 6, 1); }

// A block for each run of one kind: its subtotal, then a row per МО. Within the kind the rows of
// an МО must be neighbours.
TableRows FILLPRN612(const DocContext& d, const TableRows& rows) {
    const int n = d.n;
    TableRows out;
    runs_of(rows, n + 8, [&](std::size_t from, std::size_t to) {
        std::vector<Value> head = new_row(d, "-" + text_of(cell(rows[from - 1], n + 7)));
        for (std::size_t i = from; i <= to; ++i) add(d, head, rows[i - 1]);
        // `from` and `to` count from 1 with both ends included, so rows 3 to 5 are the indexes 2
        // to 4, and `to` serves as the open end.
        TableRows sub(rows.begin() + static_cast<long>(from - 1), rows.begin() + static_cast<long>(to));
        TableRows mo = one_row_per(d, sub, n + 6, 1);
        // One МО has the same figures as its heading, so the heading keeps only the name.
        if (mo.size() == 1) blank(head);
        out.push_back(std::move(head));
        to_text(d, out, out.size());
        empty(d, out);
        for (auto& m : mo) out.push_back(std::move(m));
        empty(d, out);
    });
    return out;
}

// A block for each key with a row per kind below it; unlike `FILLPRN612`, the heading keeps its
// figures even over a single row.
TableRows FILLPRN614(const DocContext& d, const TableRows& rows) {
    const int n = d.n;
    TableRows out;
    runs_of(rows, n + 5, [&](std::size_t from, std::size_t to) {
        std::vector<Value> head = new_row(d, "-" + text_of(cell(rows[from - 1], n + 4)));
        for (std::size_t i = from; i <= to; ++i) add(d, head, rows[i - 1]);
        empty(d, out);
        out.push_back(std::move(head));
        to_text(d, out, out.size());
        empty(d, out);
        TableRows sub(rows.begin() + static_cast<long>(from - 1), rows.begin() + static_cast<long>(to));
        // The kind's name is padded to 25 characters.
        for (auto& s : one_row_per(d, sub, n + 8, n + 7, 25)) out.push_back(std::move(s));
    });
    return out;
}

// The index picks a wording for the kind of rows and `vidfin`. With `vidatt` 2 or 4 the table of
// changes is asked first: for `Mo`, `vidfin` 2 and index 2, `vidatt` 2 gives "МО, МО-И для МО-ФД"
// where the plain table has "МО, СМП".
std::string summary_word(RowKind kind, int vidfin, int vidatt, int year, int index) {
    // The lists are shorter than seven; the remaining places are null pointers and give an empty
    // word.
    static const char* const ter[3][7] = {
        {"догов.СМО", "догов.СМО, территорий", "территорий", "догов.СМО, СМП", "догов.СМО, мес.лечения",
         "территорий, догов.СМО", "мес.лечения"},
        {"территорий", "территорий, СМП", "СМП, территорий", "СМП"},
        {"территорий", "СМП", "СМП, территорий", "территорий, догов.СМО"}};
    static const char* const mo[3][7] = {
        {"догов.СМО", "догов.СМО, МО", "МО", "догов.СМО, СМП", "догов.СМО, мес.лечения ", "МО, догов.СМО",
         "мес.лечения"},
        {"МО", "МО, СМП", "СМП, МО", "СМП"},
        {"МО", "МО, догов.СМО", "МО, догов.СМО, СМП", "СМП", "СМП, МО"}};
    static const char* const one[3][7] = {
        {"МО", "МО, догов.СМО", "МО, догов.СМО, СМП", "догов.СМО, мес.лечения", "мес.лечения"},
        {"МО", "МО, СМП"},
        {"МО", "МО, догов.СМО", "МО, догов.СМО, СМП", "СМП"}};
    struct Change {
        // These three fields together form the key; a combination that is not listed falls through
        // to the plain tables.
        RowKind kind;
        int vidfin, index;
        const char *att2, *att4;
    };
    static const Change changes[] = {
        {RowKind::Territories, 1, 4, "догов.СМО, МО-И для МО-ФД", "догов.СМО, МО-ФД"},
        {RowKind::Territories, 1, 6, "территорий, догов.СМО, МО-И для МО-ФД", "территорий, догов.СМО,, МО-ФД"},
        {RowKind::Territories, 2, 2, "территорий, МО-И для МО-ФД", "территорий, МО-ФД"},
        {RowKind::Territories, 3, 4, "территорий, догов.СМО, МО-И для МО-ФД", "территорий, догов.СМО,, МО-ФД"},
        {RowKind::Mo, 1, 4, "догов.СМО, МО-И для МО-ФД", "догов.СМО, МО-ФД"},
        {RowKind::Mo, 1, 6, "МО, догов.СМО, МО-И для МО-ФД", "МО, догов.СМО, МО-ФД"},
        {RowKind::Mo, 2, 2, "МО, МО-И для МО-ФД", "МО, МО-ФД"},
        {RowKind::Mo, 3, 3, "МО, догов.СМО, МО-И для МО-ФД", "МО, догов.СМО, МО-ФД"},
        {RowKind::OneMo, 1, 3, "МО, догов.СМО, МО-И для МО-ФД", "МО, МО-ФД"},
        {RowKind::OneMo, 2, 2, "МО, МО-И для МО-ФД", "МО, МО-ФД"},
        {RowKind::OneMo, 3, 3, "МО, догов.СМО, МО-И для МО-ФД", "МО, догов.СМО, МО-ФД"},
    };
    // Keeps both subscripts inside the tables.
    if (vidfin < 1 || vidfin > 3 || index < 1 || index > 7) return {};
    // From 2013 `vidatt` 4 counts as 3, for which no wording changes.
    const int att = vidatt == 4 && year >= 2013 ? 3 : vidatt;
    if (att == 2 || att == 4)
        for (const Change& c : changes)
            if (c.kind == kind && c.vidfin == vidfin && c.index == index) return cp(att == 2 ? c.att2 : c.att4);
    const char* const* table = kind == RowKind::Territories ? ter[vidfin - 1] : kind == RowKind::Mo ? mo[vidfin - 1]
                                                                                                   : one[vidfin - 1];
    const char* w = table[index - 1];
    return w ? cp(w) : std::string();
}

Document6 summary_document(TableRows rows, const std::string& word, const std::string& file,
                           const std::string& table_title, const std::string& caption,
                           const std::vector<shell::MGCOLUMN>& cols) {
    Document6 doc;
    doc.title = cp("Сводный отчет в разрезе ") + word;
    doc.file = shell::folders().tmp + file;
    doc.table_title = table_title;
    doc.cols = cols;
    // Only the document's own copy of the columns gets the caption; the shared set stays the same
    // for the other documents.
    if (!doc.cols.empty()) doc.cols[0].caption = caption;
    doc.rows = std::move(rows);
    return doc;
}

// Chooses the breakdowns by `vidfin`, by whether the rows are territories or a single МО, and by
// `vidatt`, and returns the documents in menu order. The builders by МО get `rows` in the order
// received, so the rows of each МО must already be adjacent; the others get sorted copies.
std::vector<Document6> summary_documents(const std::vector<SummaryRow>& rows, const std::vector<SummaryRow>& dated,
                                         const std::vector<SummaryRow>& settl, const Report6& r,
                                         shell::ReportWindow* window) {
    DocContext d;
    d.vid = r.vid, d.year = r.year, d.n = r.n, d.lpens = r.lpens, d.window = window;
    // The same change as in `summary_word`, made here so that the builders and the wording agree.
    d.vidatt = r.vidatt == 4 && r.year >= 2013 ? 3 : r.vidatt;
    d.cols = r.set.columns;
    if (d.cols.empty()) {
        // A kind without its set: the name and the numbered columns.
        shell::MGCOLUMN name;
        name.caption = cp("Наименование"), name.width = 31;
        d.cols.push_back(name);
        // Columns 2 to n, to match the figures that `add` sums.
        for (int i = 2; i <= r.n; ++i) {
            shell::MGCOLUMN c;
            c.caption = cp("Гр.") + std::to_string(i), c.width = 9, c.decimals = 2;
            c.show_zero = c.total = c.hide_empty = true;
            d.cols.push_back(c);
        }
    }
    const int n = r.n;
    const int vidfin = r.vidfin, vidatt = d.vidatt;
    const bool att = vidatt == 2 || vidatt == 4;
    // Territories take precedence over a single МО.
    const RowKind kind = r.lter ? RowKind::Territories : r.single ? RowKind::OneMo : RowKind::Mo;

    auto table = [](const std::vector<SummaryRow>& from) {
        TableRows t;
        t.reserve(from.size());
        for (const auto& s : from) t.push_back(row_cells(s));
        return t;
    };
    TableRows base = table(rows);
    // The documents by number (file SVOD<k>), each with its word.
    std::map<int, std::pair<TableRows, std::string>> made;
    auto put = [&](int k, TableRows t, int word, RowKind wk) { made[k] = {std::move(t), summary_word(wk, vidfin, vidatt, r.year, word)}; };
    // Key, then kind; callers append what orders the rows within a kind.
    auto by_key = [&](const auto& x) {
        return by_key_text(x, n) + text_of(cell(x, n + 8));
    };
    // Holds the order of the documents in the result, which is not the order of their numbers.
    std::vector<int> menu;
    if (!rows.empty() && vidfin == 1) {
        if (!r.single) {
            put(3, FILLPRNLPU(d, 622, base, r.lter, r.single), 3, kind);
            put(6, FILLPRNLPU(d, att ? 633 : 632, base, r.lter, r.single), 6, kind);
            TableRows s = sorted(d, base, [&](const auto& x) { return by_key(x) + text::upper(text_of(cell(x, 1))); });
            put(1, FILLPRNSMO(d, 611, s), 1, kind);
            put(2, FILLPRNSMO(d, 612, s), 2, kind);
            // Documents 1 and 2 are already built, so the rows can be moved. Rows with the same
            // partner keep their order by МО name from the previous sort.
            s = sorted(d, std::move(s), [&](const auto& x) { return by_key(x) + partner_text(x, n); });
            put(4, FILLPRNSMO(d, 614, s), 4, kind);
            menu = {1, 2, 3, 4, 6};
            if (!dated.empty()) {
                TableRows t = table(dated);
                // The date as year, month and day sorts correctly as text; rows without a date
                // come first.
                auto when = [&](const auto& x) { return cell(x, n + 3).is_date() ? cell(x, n + 3).date().dtos() : ""; };
                t = sorted(d, std::move(t), [&](const auto& x) { return by_key_text(x, n) + when(x); });
                put(5, FILLID614(d, t), 5, kind);
                // Document 7 has no keys, so the months must run in order over the whole table.
                t = sorted(d, std::move(t), when);
                put(7, FILLID622(d, t), 7, kind);
                menu.push_back(5), menu.push_back(7);
            }
        } else {
            put(1, FILLPRNLPU(d, 622, base, r.lter, r.single), 1, kind);
            put(2, FILLPRNLPU(d, 632, base, r.lter, r.single), 2, kind);
            put(3, FILLPRNLPU(d, 633, base, r.lter, r.single), 3, kind);
            menu = {1, 2, 3};
            if (!dated.empty()) {
                TableRows t = table(dated);
                auto when = [&](const auto& x) { return cell(x, n + 3).is_date() ? cell(x, n + 3).date().dtos() : ""; };
                t = sorted(d, std::move(t), [&](const auto& x) { return by_key_text(x, n) + when(x); });
                put(4, FILLID614(d, t), 4, kind);
                t = sorted(d, std::move(t), when);
                put(5, FILLID622(d, t), 5, kind);
                menu.push_back(4), menu.push_back(5);
            }
        }
    } else if (!rows.empty() && vidfin == 2) {
        // The document by insurer makes sense here only for several МО and without `vidatt` 2 or
        // 4.
        const bool three = !r.single && !att;
        // Without the document by insurer the two documents are worded for МО whatever the rows.
        const RowKind wk = three ? kind : r.single ? RowKind::OneMo : RowKind::Mo;
        put(1, FILLPRNLPU(d, 622, base, r.lter, r.single), 1, wk);
        put(2, FILLPRNLPU(d, 623, base, r.lter, r.single), 2, wk);
        menu = {1, 2};
        if (three) {
            // `FILLPRN625` keeps first-come order, so this sort puts its МО rows in order of name.
            TableRows s = sorted(d, base, [&](const auto& x) { return partner_class(x, n) + text::upper(text_of(cell(x, 1))); });
            put(3, FILLPRN625(d, s), 3, kind);
            menu.push_back(3);
        }
    } else if (!rows.empty()) {
        put(1, FILLPRNLPU(d, 622, base, r.lter, r.single), 1, kind);
        if (!r.lter) {
            put(2, FILLPRNLPU(d, 632, base, r.lter, r.single), 2, kind);
            put(3, FILLPRNLPU(d, 633, base, r.lter, r.single), 3, kind);
            menu = {1, 2, 3};
        } else {
            // For territories document 3 takes word 4, "территорий, догов.СМО", as document 2 is
            // not made.
            put(3, FILLPRNLPU(d, att ? 633 : 632, base, r.lter, r.single), 4, kind);
            menu = {1, 3};
        }
        if (!att) {
            TableRows s = sorted(d, base, [&](const auto& x) { return partner_class(x, n) + partner_text(x, n); });
            // Index 2 for territories and 4 for МО both read "СМП".
            put(4, FILLPRN626(d, s), r.lter ? 2 : 4, kind);
            menu.push_back(4);
            if (!r.single) {
                // The partner order of the previous sort is no longer needed: `FILLPRN625` sums
                // the insurers together.
                s = sorted(d, std::move(s), [&](const auto& x) { return partner_class(x, n) + text::upper(text_of(cell(x, 1))); });
                put(5, FILLPRN625(d, s), r.lter ? 3 : 5, kind);
                menu.push_back(5);
            }
        }
    }

    std::vector<Document6> docs;
    auto document = [&](TableRows t, const std::string& word, const std::string& file, const std::string& table_title,
                        const std::string& caption) {
        // A table without rows makes no document.
        if (!t.empty()) docs.push_back(summary_document(std::move(t), word, file, table_title, caption, d.cols));
    };
    auto titled = [&](const std::string& word) { return r.title + ";" + cp("( в разрезе ") + word + " )"; };
    auto caption = [&](const std::string& word) { return cp("Наименование ") + word; };
    for (int k : menu) {
        auto it = made.find(k);
        if (it == made.end()) continue;
        // The table is moved out, which works because each number stands in `menu` once.
        auto& [t, word] = it->second;
        document(std::move(t), word, "SVOD" + std::to_string(k) + ".TXT", titled(word), caption(word));
    }
    // The paraclinic services by the patients' settlements.
    if (r.vid == 3 && !rows.empty()) {
        // Here cells n+9 and n+10 hold the settlement's name and code. Sorting by name brings
        // equal codes together for the runs in `FILLILL2`.
        TableRows s = sorted(d, base, [&](const auto& x) {
            return text::upper(text_of(cell(x, n + 9))) + text::upper(text_of(cell(x, 1)));
        });
        std::string w = cp("территорий пациентов");
        document(FILLILL1(d, s), w, "SVOD1.ILL", titled(w), caption(w));
        // For a single МО a further breakdown by МО would add nothing.
        if (r.lter || !r.single) {
            const std::string ter = r.lter ? cp("терр.") : std::string();
            w = cp("терр.пациентов, ") + ter + cp("МО");
            document(FILLILL2(d, s), w, "SVOD2.ILL", titled(w), caption(w));
            // `FILLPRN632` takes runs by МО, so the МО name now has to lead.
            s = sorted(d, std::move(s), [&](const auto& x) {
                return text::upper(text_of(cell(x, 1))) + text::upper(text_of(cell(x, n + 9)));
            });
            w = ter + cp("МО, терр.пациентов");
            document(FILLPRN632(d, s, false, true), w, "SVOD3.ILL", titled(w), caption(w));
        }
    }
    // Independent of `rows`: these documents are made even when the other rows are empty.
    if (!settl.empty()) {
        TableRows s = sorted(d, table(settl), [&](const auto& x) {
            return text::upper(text_of(cell(x, n + 9))) + text::upper(text_of(cell(x, 1)));
        });
        const std::string w = cp("терр.МО, МО (по пациентам выбр.терр.)");
        document(FILLILL2(d, s), w, "SVOD4.ILL", r.title + ";" + cp(" в разрезе ") + w + " )",
                 cp("Наименование территорий МО, МО"));
    }
    return docs;
}

void PREPORT6(const std::vector<SummaryRow>& rows, const std::vector<SummaryRow>& dated,
              const std::vector<SummaryRow>& settl, const Report6& r) {
    std::vector<RunDocument> shown;
    {
        // The inner block ends the window's life before the documents are shown; building and
        // layout both happen while it exists.
        shell::ReportWindow window;
        for (Document6& doc : summary_documents(rows, dated, settl, r, &window))
            shown.push_back({std::move(doc.title), std::move(doc.file),
                             shell::MYGENER1(doc.table_title, r.set.groups, r.set.subgroups, doc.cols, doc.rows)});
    }
    // The settlements of a territory alone are shown at once.
    show_documents(shown, 6, 5, !rows.empty());
}

}  // namespace tarvel::reports::summary
