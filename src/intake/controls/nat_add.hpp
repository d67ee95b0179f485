// The regional tag block of a record (`NAT_ADD`): "<NAME>value</NAME>" fragments of the fund's own additions.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// `PCHNAT_ADD`, so far the COVID group, the crime flag, the psychologist's category, the drug modes (`AMEDUS_MODE`,
// `ACRIT_MODE`), the consent to dispensary care and the special
// category; the other tags
// of the block are still to come, and the loop does not run it yet.
void PCHNAT_ADD(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
