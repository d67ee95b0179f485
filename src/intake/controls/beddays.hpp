// The day counts `BED_DAY` of dialysis cases and their service records and of IVF day stays, and the
// service records of a dialysis case at a polyclinic (`AUSLDIAL`).
//
// The round-the-clock dialysis limit is waived for single records named in the reference book `DIALEXC`
// (rule month, МО, policy number, specialty, the day counts allowed as a list "15_16").
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// A dialysis case record at place 1: its admission and discharge dates against its period (1169, 1171); its
// service records (same `GUID2` as its `GUID1`, specialty "{DETAIL=3}") into `AUSLDIAL`, each checked
// against the case (883 before 202308, 884, 885, and 877 for every field of the patient and case that
// differs).
void PDEFUSLDIAL(Reception& r, RecordState& s);
// The day counts: dialysis (29, 604, 1083, 624, 603, 880, 881, 1376, 622), IVF day stays (29, 648), any
// other record carrying them (809).
void PCHBED_DAY(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
