/*
 * Keeps a certificate row's two blocks of numeric cells in one vector, turning cell numbers into
 * indexes, and finds rows of a set by their financing key.
 */
#include "reports/certificates/sprrow.hpp"

#include <stdexcept>

namespace tarvel::reports::certificates {

SprRow::SprRow(int n, int extra)
    : n_(n), extra_(extra), nums_(static_cast<std::size_t>(std::max(n - 1, 0) + extra)) {}

Num& SprRow::c(int cell) {
    return const_cast<Num&>(static_cast<const SprRow&>(*this).c(cell));
}

const Num& SprRow::c(int cell) const {
    if (cell >= 2 && cell <= n_) return nums_[static_cast<std::size_t>(cell - 2)];
    // The tail cells take no place in the vector: with n 24, cell 24 is index 22 and cell 30, the
    // first extra one, is index 23.
    if (cell >= n_ + 6 && cell <= width()) return nums_[static_cast<std::size_t>(n_ - 1 + cell - (n_ + 6))];
    throw std::out_of_range("certificate row of width " + std::to_string(n_) + " has no numeric cell " +
                            std::to_string(cell));
}

SprRow SprRow::zeroed() const {
    SprRow r(n_, extra_);
    r.label = label;
    r.head = head;
    r.executor = executor;
    r.key_text = key_text;
    r.key = key;
    return r;
}

int find_key(const RowSet& s, const std::string& key, int first) {
    for (int r = first; r <= rows(s); ++r)
        if (row(s, r).key == key) return r;
    return 0;
}

}  // namespace tarvel::reports::certificates
