// The summary report over the out-of-region statements (mode 6 with "~Иногородние", years before 2021):
// hospital rows per МО, financing key and the patients' settlement, shown by МО, by settlement or by insurer.
#pragma once

#include <string>
#include <vector>

#include "reports/dialog/dispatch.hpp"
#include "reports/summary/documents.hpp"

namespace tarvel::reports::summary {

// `SVOD6EXT`: mode 6's out-of-region run.
void SVOD6EXT(const ReportRun& run);

// The documents of the out-of-region rows (n + 12 cells, the settlement in n+7 and n+8) by `VIDRAZR`: 1 by МО
// and by МО and settlement, 2 by settlement and (not one МО) by settlement and МО, 3 by insurer and by
// insurer and settlement.
std::vector<Document6> ext_documents(const TableRows& rows, int vidrazr, bool single, const std::string& title,
                                     const BuiltSet& set, int n);

}  // namespace tarvel::reports::summary
