// The record's tags: those of its specialty (`CPARAM_EX`) and what they set for the record, then its
// qualification and the over-base sign.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// The specialty's tags and the flags they set; writes `DIAL` and `DETAIL` where the tags say so.
void specialty_tags(Reception& r, RecordState& s);
// The qualification and `OVER_BASE` from the tags (and those of the high-tech care row).
void qualification_and_over_base(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
