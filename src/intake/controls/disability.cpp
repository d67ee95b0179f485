/*
 * Checks the two disability fields of a record against the kind of visit, the patient's age and
 * the number of visits. Both checks skip a value of 0 and ask treatment_visit whether the record
 * is of the right kind; they only raise errors and change no field.
 */
#include "intake/controls/disability.hpp"

#include "intake/controls/ages.hpp"
#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

bool treatment_visit(const Reception& r, const RecordState& s) {
    const long pl = place();
    return poly(r) && (pl == 1 || pl == 2) && s.tariff_purpose == cp("Л ") && !has(s.CPARAM_EX, "{NEOTLOG=1}") &&
           !s.LDIAL;
}

void PCHINV(Reception& r, RecordState& s) {
    const long inv = n("INV");
    if (inv == 0) return;
    const std::string comment = "(Inv=" + shown("INV") + ")";
    if (!treatment_visit(r, s)) {
        err(r, 1009, comment);
    } else if (inv < 1 || inv > 4) {
        err(r, 1008, comment);
    } else {
        // Age is taken at `DATE_POST`, and only once the value is known to lie within 1 to 4.
        const bool adult = FCALAGE(d("DATE"), d("DATE_POST")) >= 18;
        if (!adult && inv != 4) err(r, 1535, comment);
        if (adult && inv == 4) err(r, 1534, comment);
    }
}

void PCHMSE(Reception& r, RecordState& s) {
    const long mse = n("MSE");
    if (mse == 0) return;
    const std::string comment = "(Mse=" + shown("MSE") + ")";
    const bool allowed = treatment_visit(r, s) || (poly(r) && place() == 6) || stac(r);
    if (!allowed) {
        err(r, poly(r) ? 1053 : 1054, comment);
        return;
    }
    // No return here: a wrong value can be reported together with 1056.
    if (mse != 1) err(r, 1055, comment);
    const long obr = n("OBR_VIS");
    if (n("INV") != 0 && (obr == 0 || (obr == 1 && n("CNT_VISIT") < 2)))
        err(r, 1056, "(Inv=" + shown("INV") + ") (Cnt_Visit=" + shown("CNT_VISIT") + ") " + comment);
}

}  // namespace tarvel::intake::controls
