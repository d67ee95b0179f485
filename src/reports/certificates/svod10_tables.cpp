/*
 * Builds the consolidated certificate's tables from triples, where set 0 is the fund-holder's, set
 * 1 the executors' and set 2 their merge. A caller merges a month's sets, sums units upward with
 * PWORK10_1, adds each unit's block with PWORK10_4 and its rows with PWORK10_2, and closes once
 * with PWORK10_3; the per-key list and the unit table gather state between these calls. Rows are
 * 1-based with the total in row 1. Cells stay numbers while they are being summed or should count
 * in the generator's totals line, and become text where they only repeat amounts.
 */
#include "reports/certificates/svod10_tables.hpp"

#include <algorithm>

#include "reports/certificates/accumulator.hpp"
#include "reports/certificates/closing.hpp"
#include "reports/certificates/report_common.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::reports::certificates {


// The result is built in a separate copy and overwrites whatever set 2 held. When just one set has
// rows it is copied as it is, and when neither has, set 2 ends empty. Later steps read set 2 as
// the merged view, so this has to run before them.
void merge_triple(Triple& t, const std::string& year) {
    const RowSet &a = t[0], &b = t[1];
    if (!a.empty() && !b.empty()) {
        RowSet m = a;
        add_cells(row(m, 1), row(b, 1));
        bool appended = false;
        for (int r = 2; r <= rows(b); ++r) {
            const SprRow& f = row(b, r);
            // The search starts at row 2 so that the total row can't match a key. A result of 0
            // means the key is new.
            int k = find_key(m, f.key, 2);
            if (!k) {
                // The new row starts at zero because the addition below puts in the amounts; a
                // plain copy would count them twice. A key of 5 in set 2 alone thus ends as 0 + 5.
                SprRow z = f.zeroed();
                z.head.clear();
                m.push_back(std::move(z));
                k = rows(m);
                appended = true;
            }
            add_cells(row(m, k), f);
        }
        // The copy keeps set 1's order, so sorting is needed only when rows were put at the end.
        if (appended) FSORTSMOFIN(m, 2, year);
        t[2] = std::move(m);
    } else {
        t[2] = a.empty() ? b : a;
    }
}

// Call it once per unit: each call appends the unit's rows again. Row 1, the total, is left out,
// and an entry's three lists are filled independently, so a unit may appear in one set and not in
// another.
void PWORK10_21(Triple& t, KeyList& keys, const std::string& year) {
    for (std::size_t s = 0; s < 3; ++s) {
        RowSet& set = t[s];
        // One data row below the total needs no sorting.
        if (rows(set) > 2) FSORTSMOFIN(set, 2, year);
        for (int r = 2; r <= rows(set); ++r) {
            const SprRow& w = row(set, r);
            auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyEntry& e) { return e.key == w.key; });
            if (it == keys.end()) {
                KeyEntry e;
                // The entry keeps the sub-rows of the first row seen with this key; those of later
                // rows travel only with their own copies in `sets`.
                e.subs = w.subs;
                e.key_text = w.key_text;
                e.key = w.key;
                keys.push_back(std::move(e));
                // push_back may move the list's storage, so the iterator is taken afresh.
                it = keys.end() - 1;
            }
            it->sets[s].push_back(w);
        }
    }
}

// Reorders the caller's list as a side effect. With the default `first` of 2 the keys take
// positions 2, 3 and so on, which leaves 1 free for "all contracts", the meaning chosen_text and
// key_blocks give it.
std::vector<ContractItem> PDOGOVOR(KeyList& keys, int first) {
    std::stable_sort(keys.begin(), keys.end(), [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; });
    std::vector<ContractItem> menu;
    const std::string* last = nullptr;
    for (const KeyEntry& e : keys) {
        // The sort has put equal keys side by side, so comparing with the previous one is enough
        // to drop repeats.
        if (last && *last == e.key) continue;
        menu.push_back({e.key_text, first + static_cast<int>(menu.size()), true});
        last = &e.key;
    }
    return menu;
}

namespace {

// A row of the table: the label, then cells 2..n as numbers or as texts (empty for zero).
std::vector<Value> gener_row(const SprRow& r, const std::string& label, const std::vector<shell::MGCOLUMN>& cols,
                             bool as_text) {
    std::vector<Value> out{Value(label)};
    for (std::size_t i = 1; i < cols.size(); ++i) {
        // Column index i is cell i + 1, since cell 1 is the label column. The same shift is used
        // in add_into.
        const Num v = r.get(static_cast<int>(i) + 1);
        const int d = cols[i].decimals;
        if (as_text) out.push_back(Value(v.is_zero() ? std::string() : v.to_text(d)));
        else out.push_back(Value(v, d));
    }
    return out;
}

// A row of zeros under `label`, to add rows into.
std::vector<Value> number_row(const std::string& label, const std::vector<shell::MGCOLUMN>& cols) {
    // The zeros must be numbers: add_into skips text cells, so a row made of empty texts would
    // never collect a sum. Once as_text_row has run on a row, its sums are closed for the same
    // reason.
    std::vector<Value> r{Value(label)};
    for (std::size_t i = 1; i < cols.size(); ++i) r.push_back(Value(Num(), cols[i].decimals));
    return r;
}

// Adds cells 2..n of `r` into a numeric table row.
void add_into(std::vector<Value>& to, const SprRow& r, const std::vector<shell::MGCOLUMN>& cols) {
    for (std::size_t i = 1; i < cols.size() && i < to.size(); ++i)
        if (to[i].is_number()) to[i] = Value(to[i].num() + r.get(static_cast<int>(i) + 1), cols[i].decimals);
}

// Turns the numbers of a table row into texts with their column's decimals, empty for zero.
void as_text_row(std::vector<Value>& r, const std::vector<shell::MGCOLUMN>& cols) {
    for (std::size_t i = 1; i < r.size() && i < cols.size(); ++i)
        if (r[i].is_number()) r[i] = Value(r[i].num().is_zero() ? std::string() : r[i].num().to_text(cols[i].decimals));
}

// A row whose first cell is `fill` as wide as the first column.
std::vector<Value> rule_row(const std::vector<shell::MGCOLUMN>& cols, char fill) {
    std::vector<Value> r = empty_row(cols.size());
    r[0] = Value(std::string(static_cast<std::size_t>(cols.empty() ? 0 : cols[0].width), fill));
    return r;
}

// Works on a copy, leaving the row's own sub-rows in their order. Case is ignored, and labels that
// differ only in case keep their sequence.
std::vector<SprRow> sorted_by_label(std::vector<SprRow> subs) {
    std::stable_sort(subs.begin(), subs.end(), [](const SprRow& a, const SprRow& b) {
        return text::compare_exact(text::upper(a.label), text::upper(b.label)) < 0;
    });
    return subs;
}

void sort_keys(KeyList& keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; });
}

// The key text of the contract at menu position `choice` (empty for all of them).
std::string chosen_text(int choice, const std::vector<ContractItem>& contracts) {
    // Choice 1 gives an empty text, which key_blocks doesn't look at. The chosen contract is
    // matched by its text, not its key, so entries sharing one key text are shown together.
    if (choice > 1)
        for (const ContractItem& c : contracts)
            if (c.position == choice) return c.text;
    return {};
}

std::string set_label(std::size_t si, const TableSetup& ts) {
    return si == 0 ? ts.fd_label : si == 1 ? ts.isp_label : std::string("Итого по Мед.орг."_cp);
}

}  // namespace

void PWORK10_1(const Triple& from, Triple& to, const std::string& name, int n, int attach_view,
               const std::string& year) {
    // From 2013 the attachment view is passed as 1 whatever the dialog said.
    PWORK10_M(from, to, n, year < "2013" ? attach_view : 1, year);
    for (RowSet& set : to) {
        // Relabels after the merge, so rows that came from a lower unit carry the higher unit's
        // name. Executor sub-rows aren't touched here and keep the labels they have.
        for (SprRow& r : set) r.label = name;
        if (!set.empty()) set.front().head = name;
    }
}

// Expects set 2 to be merged already, since a unit outside fund-holder mode shows nothing else. It
// returns 0 when set 2 is empty, which is also the index of a first row, so the result means
// something only for a unit with rows.
std::size_t PWORK10_4(const Triple& t, const std::string& name, GenRows& table, const TableSetup& ts, bool as_text) {
    const std::vector<shell::MGCOLUMN>& cols = ts.cols;
    const std::size_t w = cols.size();
    if (!table.empty()) {
        table.push_back(empty_row(w));
        table.push_back(rule_row(cols, '-'));
    }
    const bool fund_holder = !t[0].empty() && !t[1].empty();
    if (fund_holder) {
        table.push_back(empty_row(w));
        std::vector<Value> head = empty_row(w);
        head[0] = Value(name);
        table.push_back(head);
    }
    std::size_t merged_at = 0;
    for (std::size_t si = fund_holder ? 0 : 2; si < 3; ++si) {
        const RowSet& set = t[si];
        if (set.empty()) continue;
        if (!table.empty()) table.push_back(empty_row(w));
        if (si == 2) merged_at = table.size();
        // Only the merged set's row is numeric. In fund-holder mode the two sets above it repeat
        // its amounts, and as numbers they would be totalled again.
        table.push_back(gener_row(row(set, 1), si == 2 && !fund_holder ? name : set_label(si, ts), cols, si != 2));
        if (!fund_holder) table.push_back(empty_row(w));
        // The insurer rows; the contracts' subtotal before the unidentified; the executors under each row.
        const bool numbers = si == 2 && !as_text;
        const bool executors = si == 1 && ts.executor_rows();
        // Sums the insurer rows as they pass. The subtotal is printed on reaching key "-1" and
        // covers just the rows above it, so it relies on the sorted order; a set without that key
        // gets no subtotal.
        SprRow contracts = row(set, 1).zeroed();
        for (int r = 2; r <= rows(set); ++r) {
            const SprRow& x = row(set, r);
            if (x.key == "-1")
                table.push_back(gener_row(contracts, text::padl("Итого по договорам"_cp, static_cast<std::size_t>(cols[0].width)), cols, true));
            if (executors) table.push_back(empty_row(w));
            table.push_back(gener_row(x, "-" + x.key_text, cols, !numbers));
            if (x.key != "-1") add_cells(contracts, x);
            if (executors)
                for (const SprRow& sub : sorted_by_label(x.subs)) {
                    table.push_back(empty_row(w));
                    table.push_back(gener_row(sub, " " + sub.label, cols, true));
                }
        }
    }
    return merged_at;
}

void PWORK10_2(const std::string& name, Triple& t, KeyList& keys, UnitTable& units, const TableSetup& ts) {
    const std::vector<shell::MGCOLUMN>& cols = ts.cols;
    // Runs before the empty check below, so the per-key list receives the unit's rows even when
    // the unit table gets none. It also sorts the sets of `t` in place.
    PWORK10_21(t, keys, ts.year);
    const bool fund_holder = !t[0].empty() && !t[1].empty();
    if (fund_holder) units.fund_holders = true;
    GenRows& u = units.rows;
    // The first unit creates the three summing rows, and `name` is used only then. Their places 0,
    // 1 and 2 are fixed: the additions below and PWORK10_3 address them by index.
    if (u.empty()) {
        u.push_back(number_row(name, cols));
        u.push_back(number_row(" " + ts.fd_label, cols));
        u.push_back(number_row(" " + ts.isp_label, cols));
    }
    if (t[2].empty()) return;
    u.push_back(empty_row(cols.size()));
    const SprRow& total = row(t[2], 1);
    add_into(u[0], total, cols);
    u.push_back(gener_row(total, total.label, cols, true));
    for (std::size_t si = 0; si < 2; ++si) {
        if (t[si].empty()) continue;
        // The set rows are summed for every unit with rows in that set, but the unit's own set
        // lines appear only for a fund-holder. PWORK10_3 drops rows 1 and 2 if no fund-holder
        // came.
        add_into(u[1 + si], row(t[si], 1), cols);
        if (fund_holder) u.push_back(gener_row(row(t[si], 1), " " + set_label(si, ts), cols, true));
    }
}

void PWORK10_33(const std::vector<SprRow>& rows, GenRows& table, const TableSetup& ts, std::size_t target,
                std::size_t set) {
    const std::vector<shell::MGCOLUMN>& cols = ts.cols;
    const std::size_t w = cols.size();
    // The territories in the order their first МО came.
    std::vector<std::string> territories;
    for (const SprRow& r : rows)
        if (std::find(territories.begin(), territories.end(), r.head) == territories.end()) territories.push_back(r.head);
    for (std::size_t g = 0; g < territories.size(); ++g) {
        const std::string& ter = territories[g];
        std::size_t count = 0;
        for (const SprRow& r : rows) count += r.head == ter;
        table.push_back(number_row(text::padc(ter, static_cast<std::size_t>(cols.empty() ? 0 : cols[0].width), '-'), cols));
        // An index, not a reference, because the rows pushed below may move the table's storage.
        const std::size_t ter_row = table.size() - 1;
        table.push_back(empty_row(w));
        for (const SprRow& r : rows) {
            if (r.head != ter) continue;
            add_into(table[target], r, cols);
            // With one МО its own row already shows the amounts, so the territory row stays at
            // zero and as_text_row turns it into a bare name.
            if (count > 1) add_into(table[ter_row], r, cols);
            table.push_back(gener_row(r, r.label, cols, true));
            if (set == 1 && ts.executor_rows())
                for (const SprRow& sub : sorted_by_label(r.subs)) table.push_back(gener_row(sub, "  " + sub.label, cols, true));
        }
        // Done after the group's rows are summed. As text the territory row stays out of the
        // totals line, where its amounts already count through `target`.
        as_text_row(table[ter_row], cols);
        if (g + 1 < territories.size()) table.push_back(empty_row(w));
    }
}

// The blocks of the per-key list (sorted by key here), every key (`choice` 1) or the chosen one: the key's
// header row, then for a fund-holder its three sets under their label rows (`gap` empty rows below each label),
// for the others the merged set under the header; `fill` lays out a set's rows and adds them into its row.
// Header and set rows of a fund-holder stay text; `separate` puts what stands between two blocks.
template <class Separate, class Fill>
void key_blocks(KeyList& keys, GenRows& table, const TableSetup& ts, int choice,
                const std::vector<ContractItem>& contracts, int gap, Separate separate, Fill fill) {
    const std::vector<shell::MGCOLUMN>& cols = ts.cols;
    const std::size_t w = cols.size();
    sort_keys(keys);
    const std::string chosen = chosen_text(choice, contracts);
    bool first = true;
    for (KeyEntry& e : keys) {
        if (choice > 1 && e.key_text != chosen) continue;
        separate(first);
        first = false;
        const bool fh = e.fund_holder();
        table.push_back(number_row("-" + e.key_text, cols));
        const std::size_t header = table.size() - 1;
        table.push_back(empty_row(w));
        for (std::size_t si = fh ? 0 : 2; si < 3; ++si) {
            // Outside fund-holder mode the merged rows sum into the key's header row itself; for a
            // fund-holder each set has its own row to sum into.
            std::size_t target = header;
            if (fh) {
                if (si > 0) table.push_back(empty_row(w));
                table.push_back(number_row(set_label(si, ts), cols));
                target = table.size() - 1;
                for (int i = 0; i < gap; ++i) table.push_back(empty_row(w));
            }
            fill(e.sets[si], target, si);
            // Must follow `fill`, which can add only to numbers. The row of set 2 is left numeric,
            // so a fund-holder's key counts once: 30 and 70 become text and the merged 100 is
            // totalled.
            if (fh && si < 2) as_text_row(table[target], cols);
        }
        // Nothing was added to a fund-holder's header row, so its zeros turn into empty cells
        // beside the key's name.
        if (fh) as_text_row(table[header], cols);
    }
}

void PWORK10_31(KeyList& keys, GenRows& table, const TableSetup& ts, int choice,
                const std::vector<ContractItem>& contracts) {
    const std::vector<shell::MGCOLUMN>& cols = ts.cols;
    const std::size_t w = cols.size();
    key_blocks(
        keys, table, ts, choice, contracts, 1,
        [&](bool first) {
            if (!first) table.push_back(empty_row(w));
            // A rule also goes before the first block if the table already holds rows; PWORK10_32
            // starts its first block without one.
            if (!table.empty()) {
                table.push_back(rule_row(cols, '-'));
                table.push_back(empty_row(w));
            }
        },
        [&](const std::vector<SprRow>& rows, std::size_t target, std::size_t) {
            for (const SprRow& r : rows) {
                add_into(table[target], r, cols);
                table.push_back(gener_row(r, r.label, cols, true));
            }
        });
}

void PWORK10_32(KeyList& keys, GenRows& table, const TableSetup& ts, int choice,
                const std::vector<ContractItem>& contracts) {
    const std::vector<shell::MGCOLUMN>& cols = ts.cols;
    const std::size_t w = cols.size();
    key_blocks(
        keys, table, ts, choice, contracts, 2,
        [&](bool first) {
            if (first) return;
            table.push_back(empty_row(w));
            table.push_back(rule_row(cols, '='));
            table.push_back(empty_row(w));
        },
        [&](const std::vector<SprRow>& rows, std::size_t target, std::size_t set) {
            PWORK10_33(rows, table, ts, target, set);
        });
}

// Call it once, after the last unit: the end of the function removes rows from `units` itself, and
// a second call could remove unit rows. It also expects out.mo_insurer to hold the units' blocks
// already.
void PWORK10_3(Triple& t, const std::string& name, FourTables& out, KeyList& keys, UnitTable& units,
               const TableSetup& ts) {
    for (RowSet& set : t)
        if (rows(set) > 2) FSORTSMOFIN(set, 2, ts.year);
    const std::size_t start = out.mo_insurer.size();
    // Asks for numeric insurer rows because the insurer table is copied from this block before the
    // block is turned into text.
    const std::size_t merged = PWORK10_4(t, name, out.mo_insurer, ts, false);
    PWORK10_31(keys, out.insurer_mo, ts, 1, {});
    // The insurer table: the block from its fourth row on, its insurer rows still numbers; the block's own
    // row sums them and is text, so the totals line counts each insurer once.
    for (std::size_t i = start + 3; i < out.mo_insurer.size(); ++i) {
        out.insurer.push_back(out.mo_insurer[i]);
        if (i == merged) as_text_row(out.insurer.back(), ts.cols);
    }
    // Every earlier block keeps its merged row as a number, so the closing block has to be text or
    // the totals line would double. It must come after the copy above.
    for (std::size_t i = start; i < out.mo_insurer.size(); ++i) as_text_row(out.mo_insurer[i], ts.cols);
    GenRows& u = units.rows;
    if (u.size() >= 3) {
        // Erases rows 1 and 2, the two sets' sums, which say nothing when no unit is a
        // fund-holder. Row 0 stays numeric in both cases and carries the totals line.
        if (!units.fund_holders) u.erase(u.begin() + 1, u.begin() + 3);
        else as_text_row(u[1], ts.cols), as_text_row(u[2], ts.cols);
    }
    out.units = u;
}

}  // namespace tarvel::reports::certificates
