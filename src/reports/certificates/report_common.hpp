// Small helpers the certificate builders share: the working year, the progress line of the МО visited, an
// empty generator row and the name of the walked territory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::dbf {
class Area;
}

namespace tarvel::reports::certificates {

// `CSETYEAR`.
std::string year_text();
// The period of a month of the year as the rules compare it: year + two-digit month ("201103").
std::string period_of(const std::string& year, int month);
// The console line of an МО being read: the first 48 characters of its name.
void progress_line(const std::string& name);
// A generator row of `width` empty texts.
std::vector<Value> empty_row(std::size_t width);
// The name of the top-level territory of the register row `row` (the row and order are put back).
std::string territory_name(dbf::Area* lpu, std::uint32_t row);

}  // namespace tarvel::reports::certificates
