/*
 * Closes the sets of a certificate: puts the data rows in order, sums them into row 1, rounds, and
 * derives the amounts due from the deductions. Rows and set numbers count from 1; row 1 is the
 * total, and data begin at row 2 for the polyclinic and row 4 for the hospital, below two head
 * rows. The two large closers sort first, since the row numbers they then look up for special rows
 * hold only for that order. Many steps add to what a cell already has, so closing the same set
 * twice would count amounts again.
 */
#include "reports/certificates/closing.hpp"

#include <algorithm>

#include "platform/text/cp866.hpp"
#include "shell/util.hpp"

namespace tarvel::reports::certificates {

using shell::_FROUND;

namespace {

// Spaces in front of the label decide the order, as a space sorts ahead of letters. From 2010 a
// key starting " 3" gets two and other keys one, so " 3" leads; a "-1" key gets none and falls
// behind them. Before 2010 the key's fourth character follows the space, which groups rows by it
// and then by label.
std::string sort_text(const SprRow& r, bool from2010) {
    const std::string& k = r.key;
    std::string prefix;
    if (k.rfind("-1", 0) == 0) prefix = "";
    else if (from2010) prefix = k.rfind(" 3", 0) == 0 ? "  " : " ";
    else prefix = std::string(" ") + (k.size() > 3 ? k[3] : ' ');
    return prefix + text::upper(r.key_text);
}

// The number a key begins with (its first two characters for F3, the whole leading number for F53).
int key_number(const std::string& key, std::size_t from, std::size_t len) {
    // substr throws when the start lies past the end of the string, so a key too short to hold the
    // number counts as 0.
    if (key.size() <= from) return 0;
    return static_cast<int>(Num::val(key.substr(from, len)).to_int());
}

// F3: the first data row whose key's first two characters give 3 (before 2010 also with population digit
// 1); F53: the first whose key begins with 53.
int fund_row_3(const RowSet& s, int first, bool from2010) {
    for (int r = first; r <= rows(s); ++r) {
        const std::string& k = row(s, r).key;
        if (key_number(k, 0, 2) != 3) continue;
        if (from2010 || key_number(k, 3, std::string::npos) == 1) return r;
    }
    // Row numbers start at 1, so 0 means that no row matched, and callers test for it before using
    // the result.
    return 0;
}
int fund_row_53(const RowSet& s, int first) {
    for (int r = first; r <= rows(s); ++r)
        if (Num::val(row(s, r).key) == Num(53)) return r;
    return 0;
}

Num sum_cells(const SprRow& r, int from, int to) {
    Num t;
    for (int c = from; c <= to; ++c) t += r.get(c);
    return t;
}

}  // namespace

void FSORTSMOFIN(RowSet& s, int first, const std::string& year) {
    // With at most one data row there is nothing to order; the return also keeps the iterator
    // below from being formed past the end of a short set.
    if (rows(s) <= first) return;
    const bool from2010 = year >= "2010";
    std::vector<std::pair<std::string, SprRow>> keyed;
    for (auto it = s.begin() + (first - 1); it != s.end(); ++it) keyed.emplace_back(sort_text(*it, from2010), std::move(*it));
    // Rows with equal sort text keep the order they came in, so repeated labels do not change
    // places.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return text::compare_exact(a.first, b.first) < 0;
    });
    // Keeps the total and head rows and drops the moved-from data rows before the sorted ones are
    // appended. References to data rows taken before the sort must not be used after it.
    s.resize(static_cast<std::size_t>(first - 1));
    for (auto& [k, r] : keyed) s.push_back(std::move(r));
}

// Returns the row with the largest amount that is not negative, the later one on a tie: 5, 9, 9 in
// rows 2 to 4 give 4. If every amount is negative, or there are no data rows, the result is 0.
int reference_row(const RowSet& s, int first, int ref_cell) {
    int m = 0;
    Num best;
    for (int r = first; r <= rows(s); ++r) {
        const Num v = row(s, r).get(ref_cell);
        if (v >= best) best = v, m = r;
    }
    return m;
}

// Picks the row that absorbs a rounding difference: U if there is one, then M, else the row with
// the largest absolute amount. The last case serves sets whose amounts are all negative, where M
// is 0; only a set without data rows gives 0.
int difference_row(const RowSet& s, int first, int U, int M, int ref_cell) {
    if (U) return U;
    if (M) return M;
    int m = 0;
    Num best;
    for (int r = first; r <= rows(s); ++r) {
        const Num v = row(s, r).get(ref_cell).abs();
        if (m == 0 || v >= best) best = v, m = r;
    }
    return m;
}

// Adds a column into row 1 and, when d is 0, makes whole roubles that still add up. The total is
// summed from the exact amounts and rounded once; what the rounded rows lack goes to one row.
// Three rows of 10.40 give 31.20, so 31, while the rows give 30, and the chosen row becomes 11.
// The total is added to, not reset, so a column may pass through only once.
void PROUNDCOL(RowSet& s, int first, int cell, int U, int M, int d, int ref_cell) {
    if (s.empty()) return;
    SprRow& total = row(s, 1);
    if (d != 0) {
        for (int r = first; r <= rows(s); ++r) total.add(cell, row(s, r).get(cell));
        return;
    }
    Num rounded;
    for (int r = first; r <= rows(s); ++r) {
        SprRow& x = row(s, r);
        if (!x.has(cell)) continue;
        total.add(cell, x.c(cell));
        x.c(cell) = _FROUND(x.c(cell), 0);
        rounded += x.c(cell);
    }
    if (!total.has(cell)) return;
    total.c(cell) = _FROUND(total.c(cell), 0);
    const Num diff = total.c(cell) - rounded;
    if (diff.is_zero()) return;
    if (const int t = difference_row(s, first, U, M, ref_cell)) row(s, t).add(cell, diff);
}

// Plain summing for both sets, without ordering or rounding; starting at the first data row keeps
// the head rows out of the total.
void PSPROKF(Accum& a, int kind) {
    const int last = kind == 1 ? 7 : 6, first = first_data_row(kind);
    for (RowSet& s : a.sets) {
        if (s.empty()) continue;
        for (int r = first; r <= rows(s); ++r)
            for (int c = 2; c <= last; ++c) row(s, 1).add(c, row(s, r).get(c));
    }
}

void PSPRPAR(Accum& a, int set, int care_part, const std::string& year) {
    RowSet& s = a.sets[static_cast<std::size_t>(set - 1)];
    if (s.empty()) return;
    for (int r = 2; r <= rows(s); ++r) {
        SprRow& x = row(s, r);
        // The difference has to be in its cell before the loop below, which carries it into row 1
        // with the rest. Years are compared as text, which works because they have four digits.
        if (year < "2020") x.c(4) = x.c(2) - x.c(3);
        else if (care_part != 3) x.c(22) = x.c(20) - x.c(21);
        else x.c(14) = x.c(12) - x.c(13);
        for (int c = 2; c <= x.n(); ++c) row(s, 1).add(c, x.c(c));
    }
}

void PSPRSKPOM(Accum& a, int set) {
    RowSet& s = a.sets[static_cast<std::size_t>(set - 1)];
    if (s.empty()) return;
    for (int r = 2; r <= rows(s); ++r) {
        SprRow& x = row(s, r);
        // Cell 9 keeps what it held and gains cells 6 to 8, and cell 10 then uses the new value.
        // With 100 in cells 3 to 5, 20 in cells 6 to 8 and 5 already in cell 9, cell 9 becomes 25
        // and cell 10 becomes 75.
        x.c(9) += x.c(6) + x.c(7) + x.c(8);
        x.c(10) = x.c(3) + x.c(4) + x.c(5) - x.c(9);
        for (int c = 2; c <= x.n(); ++c) row(s, 1).add(c, x.c(c));
    }
}

// Row 1 is closed before the data rows, because several of its amounts are set on their own and
// then handed down to one row. Periods are compared as year and month text, such as "201109".
void close_polyclinic(Accum& a, int set, const Closing& k) {
    RowSet& s = a.sets[static_cast<std::size_t>(set - 1)];
    if (s.empty()) return;
    const std::string& p = k.period;
    const bool from2010 = k.year >= "2010";
    // 1. Order, and the rows the rules name.
    FSORTSMOFIN(s, 2, k.year);
    // U, F3, F53 and M are row numbers in the sorted set, with 0 for none. M is chosen on cell 2
    // before rounding changes it.
    const int U = find_key(s, "-1", 2);
    const int F3 = fund_row_3(s, 2, from2010);
    const int F53 = p >= "201012" ? fund_row_53(s, 2) : 0;
    const int M = reference_row(s, 2, 2);
    SprRow& t = row(s, 1);
    // For this МО cell 5 is summed from the rows from 201109 on, so steps 5 and 8 must not
    // overwrite it.
    const bool late410 = k.mo == 410 && p >= "201109";

    // 3. Deductions and debts into row 1.
    for (int r = 2; r <= rows(s); ++r) {
        const SprRow& x = row(s, r);
        for (int c : {18, 20, 22, 59}) t.add(c, x.get(c));
        if (p < "200706") t.add(16, x.get(16));
        else
            for (int c : {15, 13, 16, 17}) t.add(c, x.get(c));
        // From 201201 cell 21 is derived as cell 19 less cell 20, so it is summed from the rows
        // only for earlier periods.
        if (p >= "200706" && p < "201201") t.add(21, x.get(21));
    }
    // 4. Rounding.
    auto round = [&](int c) { PROUNDCOL(s, 2, c, U, M, k.d, 2); };
    round(2);
    if (k.year >= "2020") round(3);
    if (k.year >= "2013" || late410) round(5);
    for (int c : {6, 7, 8, 9, 10, 41, 42, 43}) round(c);
    // 5. Other financing.
    if (k.year < "2013" && k.line_kind == 1 && k.volume_part != 1 && k.attach_view != 4 && k.own_set(set) &&
        k.other) {
        // These amounts do not pass through PROUNDCOL, so they are rounded here to match the whole
        // roubles they are added to in cell 11.
        auto money = [&](Num v) { return k.d == 0 ? _FROUND(v, 0) : v; };
        t.c(3) = money(k.other->mun);
        t.c(4) = money(k.other->zdrav);
        if (!late410) t.c(5) = money(k.other->par);
    }
    // 6. The index-method payments.
    if (k.year < "2013" && k.index_payments) k.index_payments(U);
    // 7. Row 1's closing columns.
    auto owed = [](SprRow& x) {
        // Cell 14 is deducted here for row 1; the data rows leave it out in step 10, and step 11
        // takes it from a single row.
        x.c(19) = x.c(11) + x.c(12) + x.c(13) - (x.c(14) + x.c(15) + x.c(16) + x.c(17) + x.c(18));
    };
    t.c(11) = sum_cells(t, 2, 10) + t.get(43);
    owed(t);
    if (p >= "201201") t.c(21) = t.c(19) - t.c(20);
    // 8. Before 2013 the other financing moves to the fund's row.
    if (k.year < "2013") {
        // Row 1 has already counted these cells in its cell 11. Copying them down before step 10
        // lets the fund's row count them too, so that rows and total agree.
        const int r = p >= "201012" ? F53 : F3;
        if (r) {
            row(s, r).c(3) = t.c(3);
            row(s, r).c(4) = t.c(4);
        }
        if (k.mo == 446 && M) row(s, M).c(5) = t.c(5);
        else if (r && !late410) row(s, r).c(5) = t.c(5);
    }
    // 9. The supplement for preventive examinations.
    const Num supplement = p < "200706" ? t.c(13) : t.c(12);
    if (k.year < "2013" && k.line_kind == 1 && supplement > Num(0)) {
        const Num rate = *Num::parse("0.05");
        // Each row's share is 5% of cell 30, so 1000 gives 50, and whatever row 1's cell 12 has
        // beyond the shares goes to one row. Up to 200903 row U takes a share as well.
        if (p < "200904") {
            Num sum;
            for (int r = 2; r <= rows(s); ++r) {
                SprRow& x = row(s, r);
                x.c(12) = _FROUND(x.get(30) * rate, 0);
                sum += x.c(12);
            }
            if (t.c(12) != sum)
                if (const int r = difference_row(s, 2, U, M, 2)) row(s, r).c(12) += t.c(12) - sum;
            // Row U loses its supplement, including any difference just placed there, so row 1's
            // cell 12 is summed again from the rows.
            if (!k.with_supplement && U) {
                row(s, U).c(12) = Num(0);
                Num all;
                for (int r = 2; r <= rows(s); ++r) all += row(s, r).c(12);
                t.c(12) = all;
            }
        } else if (!(set == 2 && (k.attach_view == 2 || k.attach_view == 4))) {
            Num sum;
            for (int r = 2; r <= rows(s); ++r) {
                if (r == U) continue;
                SprRow& x = row(s, r);
                x.c(12) = _FROUND(x.get(30) * rate, 0);
                sum += x.c(12);
            }
            // U is passed as 0 because that row took no share, so the difference goes to M first.
            if (t.c(12) != sum)
                if (const int r = difference_row(s, 2, 0, M, 2)) row(s, r).c(12) += t.c(12) - sum;
        }
    }
    // 10. The data rows' closing columns; the executors' sub-rows.
    for (int r = 2; r <= rows(s); ++r) {
        SprRow& x = row(s, r);
        // Adds to what cell 11 already holds, unlike row 1, where the cell is set afresh.
        x.c(11) += sum_cells(x, 2, 10) + x.get(43);
        x.c(19) = x.c(11) + x.c(12) + x.c(13) - (x.c(15) + x.c(16) + x.c(17) + x.c(18));
        if (p >= "201201") x.c(21) = x.c(19) - x.c(20);
        if (set == 2)
            for (SprRow& sub : x.subs) {
                sub.c(11) = sub.c(2) + sub.c(6) + sub.c(7) + sub.c(8) + sub.c(9) + sub.c(10);
                sub.c(19) = sub.c(11) + sub.c(12) - sub.c(18);
                sub.c(23) = sub.c(19);
            }
    }
    // 11. The dentistry deduction lands on the fund's row.
    if (t.c(14) > Num(0)) {
        // The switch to F53 comes a month later here than in step 8: in 201012 the other financing
        // goes to F53 but this deduction still to F3.
        const int target = p >= "201101" ? F53 : p >= "200712" ? (k.mo == 408 && p == "200809" ? M : F3) : M;
        if (target) {
            SprRow& x = row(s, target);
            x.c(14) = t.c(14);
            x.c(19) -= t.c(14);
            if (p >= "201201") x.c(21) = x.c(19) - x.c(20);
        }
    }
    // 12. Debts before 2010.
    if (k.year < "2010")
        for (int r = 2; r <= rows(s); ++r) {
            SprRow& x = row(s, r);
            // What remains due is set against cell 22. With 70 due and 20 in cell 22, cell 23 gets
            // 50; with 90 in cell 22, cell 24 gets 20. Row 1 sums both sides separately, so it can
            // show both at once.
            const Num owe = x.c(19) - x.c(20) - x.c(21);
            if (owe >= x.c(22)) {
                x.c(23) = owe - x.c(22);
                t.c(23) += x.c(23);
            } else {
                x.c(24) = x.c(22) >= Num(0) ? x.c(22) - owe : owe - x.c(22);
                t.c(24) += x.c(24);
            }
        }
    // 13. Volumes and the places' amounts into row 1.
    for (int r = 2; r <= rows(s); ++r) {
        SprRow& x = row(s, r);
        for (int c : {33, 34, 35, 36, 37, 38, 40, 45}) t.add(c, x.get(c));
        if (!x.has(30)) continue;
        if (k.d == 0) {
            for (int c : {30, 31, 32}) x.c(c) = _FROUND(x.c(c), 0);
            const Num diff = x.c(2) - (x.c(30) + x.c(31) + x.c(32));
            if (!diff.is_zero()) {
                // Cells 30 to 32 must add up to cell 2 after rounding. If cell 2 is 100 and each
                // part is 33, cell 30 becomes 34; a zero cell 30 passes the difference to cell 32,
                // and then to cell 31.
                const int c = !x.c(30).is_zero() ? 30 : !x.c(32).is_zero() ? 32 : 31;
                x.c(c) += diff;
            }
            for (int c : {30, 31, 32}) t.add(c, x.c(c));
            // In whole roubles the row is finished here; the cells below reach row 1 only when d
            // is not 0.
            continue;
        }
        for (int c : {30, 31, 32, 39, 44, 46, 47, 50}) t.add(c, x.get(c));
        if (k.year >= "2015") {
            for (int c = 51; c <= 56; ++c) t.add(c, x.get(c));
            if (x.has(57)) {
                x.c(57) = x.c(55) - x.c(56);
                t.add(57, x.c(57));
            }
            t.add(58, x.get(58));
            for (int c = 62; c <= 77; ++c) t.add(c, x.get(c));
        }
    }
}

// Makes cells 10 to 13 of the total add up to cell 14. If they round to 101 against 100, D is -1,
// and with cell 13 empty and 40 in cell 11, cell 11 becomes 39.
void place_rouble(SprRow& t) {
    for (int c = 10; c <= 13; ++c) t.c(c) = _FROUND(t.c(c), 0);
    const Num D = t.c(14) - sum_cells(t, 10, 13);
    if (D.is_zero()) return;
    // The difference goes where it cannot turn a column negative.
    if (t.c(13) >= D.abs()) t.c(13) += D;
    else if (t.c(11) >= D.abs()) t.c(11) += D;
    else t.c(10) += D;
}

// Splits the balance in cell 40 against the earlier amount in cell 32. With 50 and 20, cell 33
// gets 30; with 50 and 80, cell 34 gains 30; with -10 and 20, cell 34 gains 30 as well. Row 1
// collects the rows' results instead of netting its own.
void hospital_debts(SprRow& x, SprRow& t) {
    if (x.c(40) > Num(0)) {
        if (x.c(40) >= x.c(32)) {
            x.c(33) = x.c(40) - x.c(32);
            t.c(33) += x.c(33);
        } else {
            x.c(34) += x.c(32) - x.c(40);
            t.c(34) += x.c(32) - x.c(40);
        }
    } else {
        x.c(34) += x.c(40).abs() + x.c(32);
        t.c(34) += x.c(40).abs() + x.c(32);
    }
}

// The care part decides the layout, and with it which cells are closed. Fewer than three rows
// means the total and head rows are not all there, so nothing is done.
void close_hospital(Accum& a, int set, const Closing& k) {
    RowSet& s = a.sets[static_cast<std::size_t>(set - 1)];
    if (rows(s) < 3) return;
    const std::string& p = k.period;
    const bool from2018 = k.year >= "2018";
    const int part = k.care_part;
    FSORTSMOFIN(s, 4, k.year);
    SprRow& t = row(s, 1);
    if (part == 2 || part == 7 || part == 8) {
        // Cell 7 must be complete in row 1 before closing it; cells 3 and 5 of row 1 are used as
        // they stand.
        for (int r = 4; r <= rows(s); ++r) t.c(7) += row(s, r).c(7);
        auto close = [](SprRow& x) { x.c(8) = x.c(3) + x.c(5) - x.c(7); };
        close(t);
        for (int r = 4; r <= rows(s); ++r) close(row(s, r));
        return;
    }
    if (part == 3) {
        for (int r = 4; r <= rows(s); ++r) t.c(19) += row(s, r).c(19);
        auto close = [](SprRow& x) {
            x.c(20) = x.c(3) + x.c(5) + x.c(7) + x.c(9) + x.c(11) + x.c(13) + x.c(16) + x.c(18) - x.c(19);
        };
        close(t);
        for (int r = 4; r <= rows(s); ++r) close(row(s, r));
        return;
    }
    // This care part needs only the ordering done above.
    if (part == 9) return;

    // Care parts 0, 1, 4, 5, 6.
    const int ref = from2018 ? 17 : 14;
    const int U = find_key(s, "-1", 4);
    const int M = reference_row(s, 4, ref);
    SprRow& head = row(s, 2);
    SprRow& plan = row(s, 3);
    // 2. The plan row.
    if (k.volume_part != 1 && k.volume_part != 3 && k.line_kind == 1 && k.plan && k.own_set(set)) {
        // Cell 2 takes what is left of the planned total, so that cells 2 to 4 add back up to it
        // in step 6: 1000 less 200 and 50 gives 750.
        plan.c(2) = k.plan->visstack - k.plan->visnovork - k.plan->visonkolk;
        plan.c(3) = k.plan->visnovork;
        plan.c(4) = k.plan->visonkolk;
        plan.c(6) = k.plan->bed_care;
        plan.c(7) = k.plan->bed_rean;
        plan.c(8) = k.plan->bed_dnstac;
    }
    // 3. Deductions into row 1; the executors' sub-rows.
    for (int r = 4; r <= rows(s); ++r) {
        SprRow& x = row(s, r);
        for (int c : {24, 25, 26, 27, 28, 30, 31, 32}) t.c(c) += x.c(c);
        if (set != 2) continue;
        for (SprRow& sub : x.subs) {
            // Sub-rows are closed from their own cells, and only cell 26 is deducted from them.
            sub.c(5) = sub.c(2) + sub.c(3) + sub.c(4);
            if (!from2018) {
                sub.c(14) = sum_cells(sub, 10, 13);
                sub.c(21) = sub.c(14) + sum_cells(sub, 16, 20);
            } else {
                sub.c(17) = sum_cells(sub, 10, 15);
                sub.c(21) = sub.c(17);
            }
            sub.c(29) = sub.c(21) - sub.c(26);
        }
    }
    // 4. Rounding.
    PROUNDCOL(s, 4, ref, U, M, k.d, ref);
    if (k.year < "2016")
        for (int c : {16, 17, 18, 19, 20})
            if (c != ref) PROUNDCOL(s, 4, c, U, M, k.d, ref);
    // Passing 2 for d, whatever the certificate's own setting, makes PROUNDCOL sum these cells
    // without rounding.
    if (k.year >= "2015")
        for (int c : {46, 47, 48}) PROUNDCOL(s, 4, c, U, M, 2, ref);
    // 5. The base amount before 2010.
    if (k.year < "2010") {
        // Row 1 takes the set's separately kept base amount, not the sum of the rows. The rows are
        // rounded one by one, and the gap to that base goes to one of them.
        t.c(15) = _FROUND(a.base[static_cast<std::size_t>(set - 1)], 0);
        Num sum;
        for (int r = 4; r <= rows(s); ++r) {
            SprRow& x = row(s, r);
            x.c(15) = _FROUND(x.c(15), 0);
            sum += x.c(15);
        }
        if (t.c(15) != sum)
            if (const int r = difference_row(s, 4, U, M, ref)) row(s, r).c(15) += t.c(15) - sum;
    }
    // 6. Row 1 takes the head row's volumes.
    for (int c : {2, 3, 4, 8, 9, 6, 7}) t.c(c) = head.c(c);
    // The base has to be in cell 10 before place_rouble compares cells 10 to 13 with cell 14.
    t.c(10) += a.base[static_cast<std::size_t>(set - 1)];
    for (int r = 1; r <= 3; ++r) row(s, r).c(5) = row(s, r).c(2) + row(s, r).c(3) + row(s, r).c(4);
    // 7. Whole roubles.
    if (k.d == 0) place_rouble(t);
    // 8. The lowering coefficient.
    if (p < "200901" && k.line_kind == 1 && k.lowering && head.c(2) > plan.c(2) && !head.c(2).is_zero()) {
        // Applies only when the actual volume exceeds the plan, so the coefficient stays at or
        // below 1. A plan of 900 against 1000 gives 0.9, and a base of 5000 then loses 500 in cell
        // 23.
        t.c(22) = _FROUND(plan.c(2) / head.c(2), 3);
        t.c(23) = t.c(15) - _FROUND(t.c(15) * t.c(22), 0);
        Num sum;
        for (int r = 4; r <= rows(s); ++r) {
            SprRow& x = row(s, r);
            x.c(23) = x.c(15) - _FROUND(x.c(15) * t.c(22), 0);
            sum += x.c(23);
        }
        if (t.c(23) != sum)
            if (const int r = difference_row(s, 4, U, M, ref)) row(s, r).c(23) += t.c(23) - sum;
    }
    // 9. The closing columns of row 1 and the data rows.
    auto close = [&](SprRow& x) {
        // Must follow step 8, since cell 23 is among the deductions; cell 28 is added back.
        x.c(21) = from2018 ? x.c(17) : x.c(14) + sum_cells(x, 16, 20);
        x.c(29) = x.c(21) - sum_cells(x, 23, 27) + x.c(28);
        x.c(40) = x.c(29) - x.c(30) - x.c(31);
    };
    close(t);
    for (int r = 4; r <= rows(s); ++r) close(row(s, r));
    // 10. Debts before 2010.
    if (k.year < "2010")
        for (int r = 4; r <= rows(s); ++r) hospital_debts(row(s, r), t);
    // 11. Row 1's volumes and the money columns summed from the rows.
    for (int c = 2; c <= 9; ++c) t.c(c) = head.c(c);
    const int last = from2018 ? 16 : 13;
    // Cleared because row 1 already holds amounts here; the loop below rebuilds them from the rows
    // after each row's own rounding.
    for (int c = 10; c <= last; ++c) t.c(c) = Num(0);
    for (int r = 4; r <= rows(s); ++r) {
        SprRow& x = row(s, r);
        x.c(5) += x.c(2) + x.c(3) + x.c(4);
        if (k.d == 0) {
            for (int c = 10; c <= 13; ++c) x.c(c) = _FROUND(x.c(c), 0);
            const Num diff = x.c(14) - sum_cells(x, 10, 13);
            // The row's difference goes to cell 10, or to cell 13 when cell 10 is zero, so that
            // cells 10 to 13 add up to cell 14.
            if (!diff.is_zero()) (x.c(10).is_zero() ? x.c(13) : x.c(10)) += diff;
        }
        for (int c = 10; c <= last; ++c) t.c(c) += x.c(c);
    }
    // 12. Care part 0 before 2020.
    if (part == 0 && k.year < "2020") {
        for (int r = 4; r <= rows(s); ++r) t.c(44) += row(s, r).c(44);
        // Needs the sum of cell 44 from the loop above; cell 43 of row 1 is used as it stands.
        t.c(45) = t.c(43) - t.c(44);
        for (int r = 4; r <= rows(s); ++r) row(s, r).c(45) = row(s, r).c(43) - row(s, r).c(44);
    }
}

}  // namespace tarvel::reports::certificates
