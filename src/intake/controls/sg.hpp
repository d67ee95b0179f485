// The flag `SG` of a record: allowed on the dispensary records of some types and on the records of a
// consultative-diagnostic centre, with its values and the age it needs.
#pragma once

#include "intake/reception/context.hpp"

namespace tarvel::intake::controls {

// `PCHSG`: errors 1628, 1629, 1630 and 430 of a filled `SG`.
void PCHSG(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
