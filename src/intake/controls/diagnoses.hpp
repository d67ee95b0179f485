// The diagnoses of a record against the ICD-10 book (`MKB`) and what qualifies them: the four diagnosis
// fields, the pairs of specialty and diagnosis, the cross-check of the lists, the character of the disease,
// the first-time flag and the suspicion of cancer.
#pragma once

#include <string>

#include "intake/loop/step.hpp"
#include "platform/value/date.hpp"

namespace tarvel::intake::controls {

// The four diagnosis fields in turn (modes 0 to 3: `COD_MKB0`, `COD_MKB`, `COD_MKB1`, `COD_MKB2`).
void CHECKMKB(Reception& r, RecordState& s);
void check_mkb(Reception& r, RecordState& s, int mode, const std::string& field);
// 0 when the pair is allowed at the date or not tested (no diagnosis or date), 2 when no valid row has it.
int CHSPECMKB(long spec, const std::string& mkb, Date date);
void CHCROSSMKB(Reception& r, RecordState& s);
void PCHC_ZAB(Reception& r, RecordState& s);
void PCHDS1_PR(Reception& r, RecordState& s);
void PCHDS_ONK(Reception& r, RecordState& s);
// Whether a main diagnosis is oncological; the call of the loop sets `LDS_ONKO`.
bool FDS_ONKO(const std::string& mkb);
void FDS_ONKO(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
