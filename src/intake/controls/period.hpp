// The rule date of a record and the period it falls in: the admissible periods of the file, the resubmission
// kind, the care category.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// The rule date `DDATE_END` (`DATE_VIPIS`); for a bed, the intermediate record and the discharge date.
void rule_date(Reception& r, RecordState& s);
// The appointed next visit of an interrupted case.
void next_visit(Reception& r, RecordState& s);
// Whether the rule month is an admissible period of the file, for the record's resubmission kind and
// restrictions; the care category of the record.
void admissible_period(Reception& r, RecordState& s);
// The rule month `CYM2`, and the rule date back at `DATE_VIPIS` after an appointed next visit from May 2022.
void rule_month(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
