// The care level `LVL` of a bed record from the МО's category rows of the month (`ACATEGORY`).
#pragma once

#include <string>

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// The row of `month` with the record's `USL_OK`, the high-tech flag and the department gives `LVL`; without
// one, a department other than 0 falls back to the row of department 0; otherwise `LVL` stays.
void PDEFLVL(Reception& r, const std::string& month, long high_tech, long department);
// The record loop's call: the rule month, no high-tech flag, no department.
void PDEFLVL(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
