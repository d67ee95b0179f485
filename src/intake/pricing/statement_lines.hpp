// Statement lines of a reception: the table `LDAT` ("LOADDAT" in the temporary folder) with the fields of
// the year's statement table (`PAR` for paraclinic receptions, `VED` for the others) in the same order,
// followed by `SMO_NAME` and, for `VED`, `P_OTK`; one line per combination of the keys the year's table
// keeps, summed from the accepted records. And `FCOUNT_VOL`, the volume-part rule of the reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/reception/context.hpp"

namespace tarvel::intake {

// The grouping key of one index of `LDAT`: its file name and its fields in key order.
struct LdatKey {
    std::string file;                 // "LOADDAT1" ...
    std::vector<std::string> fields;  // numbers go into the key in their field's width, dates as DTOS
};
// The grouping indexes of a kind of care (`NVID`), in the order they are attached.
const std::vector<LdatKey>& ldat_keys(int nvid);
// The key expression of a grouping index ("STR(PLACE)+STR(NPPSMO)+...").
std::string ldat_key_expression(const LdatKey& key);

// `PCRLDAT`: creates `LDAT` anew in `CPATHTMP` with its grouping indexes and opens it (exclusive) under the
// alias "LDAT". False after the failure was reported.
[[nodiscard]] bool PCRLDAT(Reception& r);

// `PWRLDAT`: adds the current accepted record of `SRC` to its line or lines (a stationary bed at place 5
// with purpose "К " and reanimation days makes a second line at place 14). False when a line could not be
// written.
[[nodiscard]] bool PWRLDAT(Reception& r);

// Ends the save pass: writes the sums that `PWRLDAT` kept in memory into their lines. False when a line
// could not be written.
[[nodiscard]] bool flush_statement_lines(Reception& r);

// The result of `FCOUNT_VOL`.
struct CountVol {
    bool include = true;
    bool stay24 = false;
    bool operator==(const CountVol&) const = default;
};
// `FCOUNT_VOL`: whether a statement row belongs to a report's volume part, and whether it counts as a
// 24-hour stay. `nVid` the kind of care of the report column, `nMeasure` the volume measure (2, 6 and 8 do
// not count 24-hour stays), `nPart` the part (0 within the plan, 1 over it, 2 all, 3 the third part), then
// the row's `OVER_MZ`, `PLACE`, `PURPOSE` and `PR_NOV` (none when the caller gives none) and the caller's flag.
CountVol FCOUNT_VOL(int nVid, int nMeasure, int nPart, int nOverMz, int nPlace, std::string_view cPurpose,
                    std::optional<int> nPrNov, bool lFlag);

}  // namespace tarvel::intake
