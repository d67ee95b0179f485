// Controls of an ambulance record.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// The ambulance crew's profile valid at `DATE_END`: its name and tags, errors 770, 769 and 864.
void crew_profile(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
