/*
 * Works out, row by row, how a fund-holder's monthly balance creates, repays or carries a debt,
 * and keeps row 1 in step with the data rows. For a month, cover_debts fills the monthly and
 * repaid cells, PDOLG_FD turns them into the settlement and the carried debt, PWORK10_M adds the
 * month to the period, and month_carry then corrects the debt columns, which must not simply add
 * up. final_recompute rewrites the fund-holder set from the merged one. All state lives in the row
 * sets passed in, and the order matters because later steps read cells that earlier ones wrote.
 */
#include "reports/certificates/debts.hpp"

#include <algorithm>

#include "reports/certificates/accumulator.hpp"
#include "reports/certificates/closing.hpp"

namespace tarvel::reports::certificates {

namespace {

constexpr SettledKey kSettled2015[] = {{"52_2_52", 5}, {"59_2_59", 8}};

Num nmin(Num a, Num b) { return a < b ? a : b; }

bool settled(const std::string& key, int year, int month) {
    // Zero means no settlement in that year and has to be tested apart, since every month is >= 0.
    // For 59_2_59 in 2015, July gives false and August true.
    const int from = settled_from(key, year);
    return from && month >= from;
}

}  // namespace

int settled_from(const std::string& key, int year) {
    if (year != 2015) return 0;
    for (const SettledKey& s : kSettled2015)
        if (key == s.key) return s.from_month;
    return 0;
}

// Data cells are assigned but row 1 is added to, so a second run over the same set would double
// row 1. Example: c11 = 100 and c14 = -150 give x = -50, a monthly debt of 50; with R = 70 and D =
// 30, A takes 50 and B the remaining 20.
void cover_debts(RowSet& merged) {
    if (merged.empty()) return;
    using namespace pol;
    SprRow& total = row(merged, 1);
    const int n = total.n();
    for (int r = 2; r <= rows(merged); ++r) {
        SprRow& w = row(merged, r);
        const Num x = w.get(kBasic) + w.get(kExecutors), R = w.get(kRepayment), D = w.get(kEarlier);
        auto put = [&](int cell, Num v) {
            if (!w.has(cell)) return;
            w.c(cell) = v;
            total.add(cell, v);
        };
        if (x < Num()) {
            const Num monthly = -x;
            put(kMonthly, monthly);
            if (R > Num()) {
                const Num A = nmin(R, monthly);
                put(n + kCoverA, A);
                if (D > Num() && R - A > Num()) put(n + kCoverB, nmin(R - A, D));
            }
        } else if (D > Num()) {
            // With x = 40, D = 100 and R = 70 the balance repays 40, and B is 60, the debt still
            // open, not the whole 70.
            const Num repaid = nmin(x, D);
            put(kRepaid, repaid);
            if (R > Num() && D - repaid > Num()) put(n + kCoverB, nmin(R, D - repaid));
        }
    }
}

void PDOLG_FD(Triple& t, int year, int month) {
    using namespace pol;
    RowSet& m = t[2];
    if (!m.empty()) {
        SprRow& total = row(m, 1);
        const int n = total.n();
        if (!total.get(kMonthly).is_zero())
            for (SprRow& w : m) {
                const Num v = w.get(kMonthly);
                w.add(kTotalApp, v), w.add(kTotal1, v), w.add(kTotal2, v);
            }
        total.c(kFinal) = Num(), total.c(kCarried) = Num();
        for (int r = 2; r <= rows(m); ++r) {
            SprRow& w = row(m, r);
            // c38 already includes the monthly debt added above. The settlement is taken before a
            // settled key changes c50 and c51, so those changes do not reach c47.
            w.c(kFinal) = w.c(kTotal2) - w.c(kRepaid);
            w.c(kCarried) = w.c(kEarlier) + w.c(kMonthly) - w.c(kRepaid);
            if (settled(w.key, year, month)) {
                if (w.get(kRepayment) > Num()) {
                    const Num A = w.get(n + kCoverA), B = w.get(n + kCoverB);
                    w.c(kMonthly) -= A, total.c(kMonthly) -= A;
                    w.c(kRepaid) += B, total.c(kRepaid) += B;
                }
                // The row's debt is not carried; row 1 stays the sum of its rows.
                w.c(kCarried) = Num();
            }
            total.c(kFinal) += w.c(kFinal);
            total.c(kCarried) += w.c(kCarried);
        }
    }
    for (int s = 0; s < 2; ++s)
        for (SprRow& w : t[static_cast<std::size_t>(s)])
            if (w.has(kFinal)) w.c(kFinal) = w.get(kTotal2);
}

void PDOLG_PAR(RowSet& s, int year) {
    if (s.empty()) return;
    SprRow& total = row(s, 1);
    if (!(total.get(18) < Num() || !total.get(29).is_zero())) return;
    total.c(32) = Num();
    for (int r = 2; r <= rows(s); ++r) {
        SprRow& w = row(s, r);
        if (!(w.get(18) < Num() || !w.get(29).is_zero())) continue;
        const int n = w.n();
        const Num y = w.get(2) + w.get(3) + w.get(4) + (year < 2016 ? w.get(5) : Num()) + w.get(14) -
                      (w.get(33) - w.get(n + 6)) - w.get(34) + w.get(18);
        const Num z = w.get(29);
        // Example: y = 30 against z = 50 takes 30 off c30 and leaves 20 in c32. A negative y
        // raises c30 and makes c32 larger than z.
        if (y >= z) {
            w.c(30) -= z, total.c(30) -= z;
        } else {
            w.c(32) = z - y, total.c(32) += z - y;
            w.c(30) -= y, total.c(30) -= y;
        }
    }
}

DebtCells carry_cells(int kind, int year) {
    switch (kind) {
        case 1: return {pol::kEarlier, pol::kCarried};
        case 14: return {28, 31};
        case 10: return year < 2015 ? DebtCells{7, 12} : DebtCells{12, 14};
        default: return {};
    }
}

void month_carry(RowSet& period_merged, const RowSet& month_merged, DebtCells k) {
    if (period_merged.empty() || !k.P) return;
    SprRow& total = row(period_merged, 1);
    total.c(k.P) = Num(), total.c(k.C) = Num();
    for (int r = 2; r <= rows(period_merged); ++r) {
        SprRow& w = row(period_merged, r);
        if (const int mr = find_key(month_merged, w.key, 2)) {
            const Num mc = row(month_merged, mr).get(k.C);
            // Both cells hold period plus month by now. A period with P 100, C 60 and a month with
            // P 60, C 25 were summed to 160 and 85; 160 - 85 + 25 brings P back to 100, the debt
            // the period began with, and C becomes 25.
            w.c(k.P) = w.c(k.P) - w.c(k.C) + mc;
            w.c(k.C) = mc;
        }
        total.c(k.P) += w.c(k.P);
        total.c(k.C) += w.c(k.C);
    }
}

void final_recompute(Triple& t, int kind, int year, int month) {
    if (kind != 1 && kind != 14) return;
    const DebtCells k = carry_cells(kind, year);
    const RowSet& m = t[2];
    RowSet& f = t[0];
    if (m.empty() || f.empty() || row(m, 1).get(k.P).is_zero()) return;
    SprRow& total = row(f, 1);
    const bool poly = kind == 1;
    total.c(k.P) = Num();
    for (int r = 2; r <= rows(f); ++r) {
        SprRow& w = row(f, r);
        const int mr = find_key(m, w.key, 2);
        w.c(k.P) = mr ? row(m, mr).get(k.P) : Num();
        total.c(k.P) += w.c(k.P);
    }
    const int n = total.n();
    const int S = poly ? pol::kFinal : 30, B = poly ? pol::kBasic : n + 6, T = poly ? pol::kTotal2 : n + 7;
    total.c(k.C) = Num();
    if (poly) {
        total.c(S) = Num();
        for (int r = 2; r <= rows(f); ++r) row(f, r).c(S) = Num();
    } else {
        // Takes T out of c30 but keeps whatever else it holds; the loop below puts T back less the
        // debt. The polyclinic settlement is rebuilt from zero instead.
        total.c(S) -= total.get(T);
        for (int r = 2; r <= rows(f); ++r) {
            SprRow& w = row(f, r);
            w.c(S) -= w.get(T);
        }
    }
    for (int r = 2; r <= rows(f); ++r) {
        SprRow& w = row(f, r);
        // B = 100, P = 30 and T = 120 settle at 90. With P = 130 the whole of B is used up: the
        // settlement is 20, and 30 is carried unless the key is settled.
        const Num x = w.get(B) - w.c(k.P);
        Num added;
        if (x >= Num()) {
            added = w.get(T) - w.c(k.P);
        } else {
            added = w.get(T) - w.get(B);
            w.c(k.C) = settled(w.key, year, month) ? Num() : -x;
        }
        w.c(S) += added;
        total.c(S) += added;
        total.c(k.C) += w.c(k.C);
    }
}

void PWORK10_M(const Triple& month, Triple& period, int n, int attach_view, const std::string& year) {
    (void)n;
    for (std::size_t si = 0; si < 3; ++si) {
        const RowSet& from = month[si];
        RowSet& to = period[si];
        if (from.empty()) continue;
        if (to.empty()) {
            // The new total row starts from zeroed amounts, so that adding the month's total below
            // does not count it twice.
            to.push_back(row(from, 1).zeroed());
            to.back().key.clear(), to.back().key_text.clear();
        }
        add_cells(row(to, 1), row(from, 1));
        const bool subs = (attach_view == 2 || attach_view == 4) && si == 1;
        if (merge_keyed_rows(from, to, 2, 0, subs)) FSORTSMOFIN(to, 2, year);
    }
}

}  // namespace tarvel::reports::certificates
