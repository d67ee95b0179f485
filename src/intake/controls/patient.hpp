// Controls of the patient's data.
#pragma once

#include <string>

#include "intake/loop/step.hpp"
#include "platform/value/value.hpp"

namespace tarvel::intake::controls {

// An insurance territory in an own file: error 380.
void okato_oms(Reception& r, RecordState& s);
// `FCHECKSEX`: "жен" for 0, "муж" for 1; any other value gives error 2 (patient) or 241 (representative)
// and the text "пол (SEX='x')".
std::string FCHECKSEX(Reception& r, const Value& sex, bool patient);

}  // namespace tarvel::intake::controls
