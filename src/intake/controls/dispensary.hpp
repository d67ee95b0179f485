// The dispensary programme of a record.
#pragma once

#include <string>
#include <utility>

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// The specialty whose dispensary programme applies to the record, with its tags: the record's own at
// place 1 with purpose "П", or that of the record its GUID2 refers to (place 1 with "П", or place 7);
// {0, ""} when none holds "{DISP_TYP=".
std::pair<long, std::string> disp_programme(const Reception& r);

}  // namespace tarvel::intake::controls
