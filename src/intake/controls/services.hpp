// Which branch of the services step applies to a record.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// 1 beds, 2 thrombolysis, 3 dental, 4 evacuation, 5 dispensary, 6 others; the mode of the kind-of-care
// check; services on a record of the last branch are errors.
void service_kind(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
