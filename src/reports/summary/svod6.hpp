// The summary report (mode 6): `SVOD6` asks its questions, walks the МО of the selection and their months,
// reads the accepted statement lines through the line rules and collects summary rows keyed by kind of МО,
// partner and financing key; `PREPORT6` shows them.
#pragma once

#include <string>
#include <vector>

#include "platform/value/value.hpp"
#include "reports/dialog/dispatch.hpp"

namespace tarvel::reports::summary {

// One summary row: what it is keyed by, then its cells (1 the name, 2 the partner, 3 the key's label, 4 the
// volume, 5 the sum without indexation, 6 the sum shown).
struct SummaryRow {
    std::string kind;   // "1" fund-holder's own part, "2" executors
    int partner = 0;
    std::string key;    // the financing key
    std::vector<Value> cells;
};

void SVOD6(const ReportRun& run);
// Shows the rows as one table under `title` (code page 866) in "SVOD.TXT" of the temporary folder.
void PREPORT6(std::vector<SummaryRow>& rows, const std::string& title, int vidtar, const std::string& word);

// Fills mode 6's builder in the dispatcher's table.
void install_summary();

}  // namespace tarvel::reports::summary
