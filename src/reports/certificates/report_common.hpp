// Small helpers the certificate builders share: the working year, the progress line of the МО visited, an
// empty generator row and the name of the walked territory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/value/value.hpp"
#include "reports/dialog/tree.hpp"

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

// A territory a certificate walks.
struct CertTerritory {
    long code = 0;
    std::string name;
};
// The territories of a certificate: node kind 2 every top-level territory in the register's order, else the
// territory of the navigator's row `lpu_row`. `LPU`'s row and order are put back.
std::vector<CertTerritory> certificate_territories(dbf::Area* lpu, int node, std::uint32_t lpu_row);
// The МО of a territory that hold data: node kind 0 below the navigator's row, else below each child of the
// territory, sorted by upper-case name. `LPU`'s row and order are put back.
std::vector<Leaf> territory_leaves(dbf::Area* lpu, int node, std::uint32_t lpu_row, const CertTerritory& ter,
                                   const LeafData& data);

}  // namespace tarvel::reports::certificates
