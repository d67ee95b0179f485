// The КСГ classification criteria of a bed (`CRIT_EX`) against the criteria book `KSG_CRI`.
#pragma once

#include <optional>
#include <string>

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// A criterion of `KSG_CRI` valid at the date for the conditions of care: its type and tags.
struct Criterion {
    long type = 0;
    std::string tags;
};
std::optional<Criterion> FSEEKKSG_CRI(long usl_ok, const std::string& code, Date date);

// `PCHCRIT_EX`: criteria only on КСГ beds, each valid for the bed's conditions, each type's own rule and the
// tags of the criterion (drug mode, services, age); without criteria, the beds that need one.
void PCHCRIT_EX(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
