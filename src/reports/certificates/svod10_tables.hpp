// The consolidated certificate's row sets between the walk and the tables: the merged set of a month, the
// per-key list of the insurer tables and the contracts menu.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "reports/certificates/debts.hpp"

namespace tarvel::reports::certificates {

// Set 3 of a triple: a copy of set 1 with set 2's total and rows merged by key when both have rows; otherwise
// a copy of the set that has rows (none: empty).
void merge_triple(Triple& t, const std::string& year);

// One key of the per-key list: the rows of each set under the key (one per МО), the executor sub-rows the key
// came with, the key's text and the key.
struct KeyEntry {
    std::array<std::vector<SprRow>, 3> sets;
    std::vector<SprRow> subs;
    std::string key_text, key;
    // Fund-holder mode: both sets 1 and 2 hold rows.
    bool fund_holder() const { return !sets[0].empty() && !sets[1].empty(); }
};
using KeyList = std::vector<KeyEntry>;

// `PWORK10_21`: sorts each set of the triple and appends a copy of each data row to its key's entry, created on
// first sight with the row's sub-rows, key text and key.
void PWORK10_21(Triple& t, KeyList& keys, const std::string& year);

// An entry of the contracts menu.
struct ContractItem {
    std::string text;
    int position = 0;
    bool active = true;
};
// `PDOGOVOR`: sorts the list by key and gives one menu entry per key, numbered from `first`.
std::vector<ContractItem> PDOGOVOR(KeyList& keys, int first = 2);

}  // namespace tarvel::reports::certificates
