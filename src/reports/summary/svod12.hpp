// The volumes report (mode 12): per МО of the selection the visits (polyclinic) or the treated and days
// (stationary) of the months in which it is financed, and per financing key their share of the МО's
// volumes; shown by МО and by key.
#pragma once

#include <vector>

#include "platform/value/value.hpp"
#include "reports/dialog/dispatch.hpp"

namespace tarvel::reports::summary {

// The shares of an МО's volumes. `header` is the МО's row {name, value, share, value, share, ...} with
// `groups` value/share pairs; each key row has the same cells first. The header gets 100 in each share cell
// whose value is not 0; each key row gets its value's share of the header's (1 decimal) in the share cell,
// and its cells become text: values without decimals, shares with one, zeros empty.
void volume_shares(std::vector<Value>& header, std::vector<std::vector<Value>>& keys, int groups);

void SVOD12(const ReportRun& run);

}  // namespace tarvel::reports::summary
