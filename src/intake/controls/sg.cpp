/*
 * Checks a filled `SG` against the kind of record and then, for value 1, against the age, stopping
 * at an error of kind or value.
 */
#include "intake/controls/sg.hpp"

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

void PCHSG(Reception& r, RecordState& s) {
    const long sg = n("SG");
    if (sg == 0) return;
    auto comment = [&] { return "(Sg=" + shown("SG") + ")"; };
    const long typ = n("DISP_TYP");
    const bool dispensary = poly(r) && (typ == 1 || typ == 3 || typ >= 8);
    if (s.LKDC) {
        if (sg != 1) return err(r, 1629, comment());
    } else if (dispensary) {
        if (sg != 1 && sg != 2) return err(r, 1630, comment());
    } else {
        return err(r, 1628, comment());
    }
    if (sg == 1) {
        const Date birth = d("DATE");
        // Years are subtracted without month or day: born December 2006, ended January 2024 gives
        // 18 and passes. A missing date gives -1 and fails.
        const int years = s.DDATE_END0.empty() || birth.empty() ? -1 : s.DDATE_END0.year() - birth.year();
        if (years < 18 || years > 38) err(r, 430, comment());
    }
}

}  // namespace tarvel::intake::controls
