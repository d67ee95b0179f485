// The certificate row `SPRROW` and its row sets: what every payment certificate accumulates an МО's month
// into. A row has a label (cell 1), numeric cells 2..n (money with kopecks until the closing rounds it,
// and volumes), a head cell n+1 (the walked territory's name on a set's first row, the executor's code on a
// sub-row), a reserved cell n+2, its executor sub-rows (n+3), the key's text (n+4) and the financing key
// (n+5), then optional extra numeric cells numbered on from n+6. Cells are reached by the numbers the rules
// use through `c()`, which refuses any other number.
//
//   SprRow t = FMASNULL(24, 48);        // a polyclinic template: cells 2..24 and 30..77
//   t.c(2) += Num(100);
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/value/number.hpp"

namespace tarvel::reports::certificates {

class SprRow {
public:
    SprRow() = default;
    // An empty row of width n (cell 1 counts) with `extra` cells after the tail: numbers zero, texts empty.
    SprRow(int n, int extra);

    std::string label;  // cell 1 (code page 866)
    std::string head;   // cell n+1 as text (a set's first row)
    int executor = 0;   // cell n+1 as the executor's code (a sub-row)
    std::vector<SprRow> subs;  // cell n+3
    std::string key_text;      // cell n+4
    std::string key;           // cell n+5

    int n() const { return n_; }
    // The last cell: n + 5 + extra.
    int width() const { return n_ + 5 + extra_; }
    int extra() const { return extra_; }
    // Whether `cell` is a numeric cell of the row (2..n, n+6..width).
    bool has(int cell) const { return (cell >= 2 && cell <= n_) || (cell >= n_ + 6 && cell <= width()); }
    // The numeric cell `cell`; a number that is not one of the row's numeric cells is a fault of the caller
    // (std::out_of_range).
    Num& c(int cell);
    const Num& c(int cell) const;
    // The cell when the row has it, else 0.
    Num get(int cell) const { return has(cell) ? c(cell) : Num(); }
    // Adds `v` to the cell when the row has it (a wider layout's cell on a narrower row counts nowhere).
    void add(int cell, Num v) {
        if (has(cell)) c(cell) += v;
    }
    // A copy with every number zero, no sub-rows, and the same label, head and key.
    SprRow zeroed() const;

private:
    int n_ = 0, extra_ = 0;
    std::vector<Num> nums_;
};

// `FMASNULL`: an empty row of width n.
inline SprRow FMASNULL(int n, int extra = 0) { return SprRow(n, extra); }

// A row set: row 1 (index 0) is the set's total row.
using RowSet = std::vector<SprRow>;

// The accumulator of one МО: set 1 (index 0) the fund-holder's own care and the care given to its
// attached people, set 2 (index 1) the care it gave as an executor. `base` is the hospital's base amount of
// each set (the round-the-clock amounts outside the newborn and oncology lists).
struct Accum {
    std::array<RowSet, 2> sets;
    std::array<Num, 2> base{};
    bool empty() const { return sets[0].empty() && sets[1].empty(); }
};

// Row r (from 1) of a set.
inline SprRow& row(RowSet& s, int r) { return s.at(static_cast<std::size_t>(r - 1)); }
inline const SprRow& row(const RowSet& s, int r) { return s.at(static_cast<std::size_t>(r - 1)); }
inline int rows(const RowSet& s) { return static_cast<int>(s.size()); }

// The first data row of a kind's sets: 4 for the hospital (after the two head rows), else 2.
inline int first_data_row(int kind) { return kind == 2 ? 4 : 2; }

// The number of the row whose key is `key`, from `first` on; 0 when none.
int find_key(const RowSet& s, const std::string& key, int first);

}  // namespace tarvel::reports::certificates
