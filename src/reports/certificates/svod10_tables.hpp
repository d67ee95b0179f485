// The consolidated certificate's row sets between the walk and the tables: the merged set of a month, the
// per-key list of the insurer tables and the contracts menu.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/value/value.hpp"
#include "reports/certificates/debts.hpp"
#include "shell/gener.hpp"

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

// The rows of a table, ready for the generator.
using GenRows = std::vector<std::vector<Value>>;

// What the table builders share: the document's columns (widths and decimals), the attachment view, the
// labels of the fund-holder's and the executors' blocks and the year (for the sort).
struct TableSetup {
    std::vector<shell::MGCOLUMN> cols;
    int attach_view = 1;
    std::string fd_label, isp_label, year;
    // Whether the executor set lays its executors' sub-rows out under each insurer row.
    bool executor_rows() const { return attach_view == 2 || attach_view == 4; }
};

// `PWORK10_1`: adds a unit's triple into a higher one (an МО into its territory, a territory into the region);
// every row of the higher triple is labelled with its `name`, which its total rows also keep in cell n+1.
// Executor sub-rows of set 2 are merged before 2013 for the attachment views 2 and 4.
void PWORK10_1(const Triple& from, Triple& to, const std::string& name, int n, int attach_view,
               const std::string& year);

// `PWORK10_4`: appends one МО's (or territory's) block to the МО/insurer table: in fund-holder mode (sets 1 and
// 2 both with rows) the МО's name and the three sets, otherwise the merged set; set rows of sets 1 and 2 as
// text, the merged set's row as numbers; the insurer rows as text (`as_text`) or, for the merged set, as
// numbers, with the subtotal "Итого по договорам" before the unidentified row and, on the executor set, the
// executors' sub-rows. Gives the place of the merged set's row in the table.
std::size_t PWORK10_4(const Triple& t, const std::string& name, GenRows& table, const TableSetup& ts, bool as_text);

// The МО table of a territory or the region: its total row, the rows of the fund-holders' and the executors'
// sets, and per unit an empty row, the unit's row and, for a fund-holder, the rows of its two sets.
struct UnitTable {
    GenRows rows;
    bool fund_holders = false;  // `LMASTERTER`: some unit is a fund-holder
};
// `PWORK10_2`: adds a unit's triple to the per-key list and to the МО table, whose total row is named `name`.
void PWORK10_2(const std::string& name, Triple& t, KeyList& keys, UnitTable& units, const TableSetup& ts);

// `PWORK10_31`: the insurer/МО table of the per-key list (sorted by key here): every key (`choice` 1) or the
// contract whose menu position is `choice`, each with its units' rows as text under a numeric header row
// (outside fund-holder mode) or under numeric rows of the fund-holder set, the executor set and "Итого по
// Мед.орг.".
void PWORK10_31(KeyList& keys, GenRows& table, const TableSetup& ts, int choice,
                const std::vector<ContractItem>& contracts);

// `PWORK10_32`: the insurer/territory/МО table of the region with one insurer: per key (or the chosen
// contract) its sets, the МО rows of each set grouped by their territory (`PWORK10_33`).
void PWORK10_32(KeyList& keys, GenRows& table, const TableSetup& ts, int choice,
                const std::vector<ContractItem>& contracts);

// `PWORK10_33`: a set's МО rows grouped by the territory in their cell n+1, each group under a row of its
// territory's name between dashes (its sums when it holds several МО); every МО's values go into the table
// row `target` too. `set` is the set's index (1 the executor set, whose executors' sub-rows follow).
void PWORK10_33(const std::vector<SprRow>& rows, GenRows& table, const TableSetup& ts, std::size_t target,
                std::size_t set);

// The four tables of a territory or the region.
struct FourTables {
    GenRows mo_insurer, insurer_mo, insurer, units;
};
// `PWORK10_3`: finishes the tables from the territory's (or the region's) triple, named `name`: its block at
// the end of the МО/insurer table, the insurer/МО table of the per-key list, the insurer table (the block from
// its fourth row on) and the МО table (without its sets' rows when no unit is a fund-holder).
void PWORK10_3(Triple& t, const std::string& name, FourTables& out, KeyList& keys, UnitTable& units,
               const TableSetup& ts);

}  // namespace tarvel::reports::certificates
