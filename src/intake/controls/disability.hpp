// The patient's disability group `INV` and the referral to the disability assessment `MSE`.
//
// `INV` is a one-digit number in the statement files, so an empty field and "0" read alike: 0 is taken as
// "no disability group" and is not checked anywhere; only 1 to 9 are values.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// An outpatient treatment visit: place 1 or 2 of an outpatient file, tariff purpose "Л ", a specialty
// neither of emergency care ("{NEOTLOG=1}") nor of dialysis.
bool treatment_visit(const Reception& r, const RecordState& s);

// The disability group: 1008 a value outside 1 to 4, 1535 under 18 without 4, 1534 from 18 with 4 on
// treatment visits; 1009 on every other record.
void PCHINV(Reception& r, RecordState& s);
// The referral: allowed on treatment visits, at place 6 of an outpatient file and in inpatient files (1055
// a value other than 1; 1056 with a disability group on a single visit or an обращение of fewer than two
// visits); elsewhere 1053 (outpatient files) or 1054.
void PCHMSE(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
