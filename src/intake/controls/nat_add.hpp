// The regional tag block of a record (`NAT_ADD`): "<NAME>value</NAME>" fragments of the fund's own additions.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// `FVIDPOM32`: 32 when a record of the current record's case (same `GUID2`; a record without one is its own
// case) has `VIDPOM` 32, else -1; the working copy stays on its record and order.
long FVIDPOM32();
// The same as a called control: its answer in `RecordState::note`.
void FVIDPOM32_note(Reception& r, RecordState& s);

// `PCHNAT_ADD`: the COVID group, the rehabilitation scale, the crime flag, the psychologist's category, the drug
// modes (`AMEDUS_MODE`, `ACRIT_MODE`), the consent to dispensary care, the count of a high-tech case's records
// and the special category.
void PCHNAT_ADD(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
