// Stays, place and purpose, and the КСГ fields of a record.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// The stay type, the stay check, the case result and interruption of a bed record.
void stays(Reception& r, RecordState& s);
// The place and purpose against the purpose book; the purpose the tariff is sought with.
void place_purpose(Reception& r, RecordState& s);
// The КСГ fields: checked on a bed, refused on a dialysis service without a КСГ, cleared otherwise.
void ksg_fields(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
