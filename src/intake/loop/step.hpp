// What a control of the record loop is: a plain function over the reception and the state of the record
// the loop is on (`RecordState`, reception/record.hpp), referenced directly from its row of the loop table.
// A row without its control carries the `not_built` marker instead and is passed over; a test holds every
// row to have one.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "intake/reception/context.hpp"

namespace tarvel::intake {

// A control: a plain function, bound where its row is written.
using Control = void (*)(Reception&, RecordState&);
// The marker of a row (or a call) whose control is not built yet.
inline constexpr Control not_built = nullptr;

using Condition = std::function<bool(const Reception&, const RecordState&)>;

// A row of the loop table.
struct LoopStep {
    std::string name;
    Condition when;  // empty: always
    Control run;     // `not_built`: passed over
};

// A control that a built-in step calls itself, for its effect or for an answer in `RecordState::note`.
struct Call {
    std::string_view name;
    Control run;  // `not_built`: the step goes on without it
};

}  // namespace tarvel::intake
