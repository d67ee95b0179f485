// The kind-specific title lines of the period totals.
#pragma once

#include <string>
#include <vector>

namespace tarvel::reports::totals {

struct Title1 {
    int vid = 1, vidstac = 0;
    std::string period_end;  // year and last month, "YYYYMM"
    int feld = 2, vidfmba = 0, vidcateg = 0, vidlong_r = 0, smo = 0, profil = 0;
    bool research = false, extra = false, dialysis = false;
    std::string note;                     // the repeated-volumes note, or ""
    std::vector<std::string> long_r;      // the reanimation stay labels, by `LONG_R` (index 0 unused)
};

// `PTITLE1`: appends the kind's title lines.
void PTITLE1(std::vector<std::string>& lines, const Title1& t);

}  // namespace tarvel::reports::totals
