// The tariff controls of the record loop: the plain tariff at the rule date, the high-tech tariff, the КСГ's
// specialty and base rate, the extra dialysis tariff and the tariff share. The rules themselves are those
// of the pricing (`pricing/tariff.hpp`); these bind them to the record the loop is on.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

void PTARIF(Reception& r, RecordState& s);
void PHMPTARIF(Reception& r, RecordState& s);
void ksg_speciality(Reception& r, RecordState& s);
// In an inpatient file the base-rate check reads which bed pays for its case (`KSG_OPLAT`), which the stay
// check `PCHECKSTAC` has marked when it assembled the hospitalisation.
void PKSGTARIF(Reception& r, RecordState& s);
void PDOPTARIF(Reception& r, RecordState& s);
// The tariff share, with the case result and interruption that the stay step chose for the bed and the bed
// days of its case.
void DEFSIZETAR(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
