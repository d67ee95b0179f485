// The record loop of the reception: every record of the working copy `SRC`, in record order, goes through
// the controls of the medico-economic control in one fixed order, written as one ordered table of named
// rows with their conditions (`common_steps` for every record, then `own_steps` for a record of the МО or
// the foreign-record branch), and is then written into the protocols.
//
// A row references its control directly (`controls/`); a row without one carries the `not_built` marker
// and is passed over (a test holds every row to have its control). A control
// reads the current `SRC` record, the reception's context and the values the loop computed for the record
// (`RecordState`), and appends error entries to `AERR`, corrections to `CERREDIT` and warnings to
// `CERRVARNING`. A trace hook sees the name of every row whose condition held, in order.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "intake/loop/step.hpp"

namespace tarvel::intake {

// The steps of every record, before the own-record decision.
const std::vector<LoopStep>& common_steps();
// The steps of an own record, in their order (the last writes the protocols).
const std::vector<LoopStep>& own_steps();

// The trace hook: called with the name of every step whose condition held (empty function: none).
void set_trace(std::function<void(std::string_view)> fn);

// One record through the loop (the current `SRC` record) in the reception's `record`: a fresh state, tags,
// head, the own steps or the foreign-record branch, protocols. False when a protocol line could not be
// written.
[[nodiscard]] bool control_record(Reception& r);
// The loop over `SRC` with its window; false when the control was ended with Esc or a protocol line
// could not be written.
[[nodiscard]] bool record_loop(Reception& r);

}  // namespace tarvel::intake
