// The controls of the record loop that are not built yet: the rows of the loop table, and the calls of its
// built-in steps, that carry the `not_built` marker. This list only shrinks: a control leaves it when it
// lands, and a test holds the table to it.
#pragma once

#include <string_view>

namespace tarvel::intake::controls {

inline constexpr std::string_view kNotBuilt[] = {
    // rows
    // calls of the built-in steps
    "FVIPISKA", "PCHECKSTAC",
};

}  // namespace tarvel::intake::controls
