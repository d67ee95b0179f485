// Controls of an ambulance record.
#pragma once

#include <string>
#include <string_view>

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// The ambulance crew's profile valid at `DATE_END`: its name and tags, errors 770, 769 and 864.
void crew_profile(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

// Five characters: hours 00-23, ":", minutes 00-59.
bool FCHECKTIME(std::string_view t);
// A crew timestamp "yyyy-mm-ddThh:mm" of a valid date and time; an empty one gives the field's code (937 to
// 940 for "SP_DT1" to "SP_DT4"), an invalid one that code + 5 with the value.
bool CHSP_DT(Reception& r, std::string_view field);
// The timestamp without "-", "T" and ":", as sortable text.
std::string FDEFSP_DT(std::string_view field);
// An ambulance reference field ("SP_REAS", "SP_VID", "SP_BRIG", "SP_FROM", "SP_TRAG"): set, known to its
// book (the crew code: 1 to 31 of an allowed pattern), and the place of an evacuation call.
void CHSPRAVSP(Reception& r, RecordState& s, std::string_view field);
// The ambulance call: its times, the transfer moment, the reference fields and the crew's timestamps in
// order; in other files every ambulance field that is set.
void PCHECKSP(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
