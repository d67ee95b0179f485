// The summary report (mode 6): `SVOD6` asks its questions, walks the МО of the selection and their months,
// reads the accepted statement lines through the line rules and collects summary rows keyed by kind of МО,
// partner and financing key; `PREPORT6` (documents.hpp) shows them.
#pragma once

#include <string>
#include <vector>

#include "platform/value/value.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/summary/svod6_credit.hpp"
#include "reports/summary/svod6_sets.hpp"

namespace tarvel::reports::summary {

// One summary row: what it is keyed by, its name, the numeric cells of the kind's set (by column number,
// 2..n) and the tail cells n+1..n+12.
struct SummaryRow {
    std::string kind;    // "1" fund-holder's own part, "2" executors
    int partner = 0;
    std::string key;     // the financing key
    std::string settlement;  // paraclinic rows by settlement: the settlement's code
    std::string name;    // cell 1
    Cells cells;         // index = column, size n + 1
    std::vector<Value> tail;  // cells n+1 .. n+12
};
// The row as the documents read it: n + 12 cells (cell 1 first).
std::vector<Value> row_cells(const SummaryRow& r);

// What the collection of a run gives: the rows in their order, the document title (with the kind's prefix),
// the set and the rows' numeric width.
struct Collected {
    std::vector<SummaryRow> rows;
    std::vector<SummaryRow> dated;   // identified persons: earlier months' care by date of care (n+3 the date)
    // Paraclinic care of the patients of a territory's settlements, one row per МО that rendered it: n + 10
    // cells (n+1 and n+9 the МО's territory, n+10 its code).
    std::vector<SummaryRow> settlements;
    std::string title, plain_title;  // code page 866; plain_title without the kind's prefix
    BuiltSet set;
    int n = 0;
    bool single = false;  // one МО (not by territories)
};
// Asks the run's questions and collects its rows; false when the run stops (the attachment gate, Esc in the
// insurer picker).
bool collect6(const ReportRun& run, Collected& out);
void SVOD6(const ReportRun& run);

// Fills mode 6's builder in the dispatcher's table.
void install_summary();

}  // namespace tarvel::reports::summary
