// The per-place coefficients of the years up to 2015 (`_DEFKOEFF`): for each coefficient column of the kind
// of care and year, the tariff coefficient of the МО in the month with its factors and a comment for the
// statement.
#pragma once

#include <string_view>

#include "platform/value/value.hpp"

namespace tarvel::intake {

// {period, entries}: 23 entries {value, text of the factors, used flag, comment}; the entries of columns the
// kind and year do not use stay {1, "", false, ""}. Ambulance (kind 4): nil.
Value DEFKOEFF(long lpu, int vid, std::string_view yyyymm);

}  // namespace tarvel::intake
