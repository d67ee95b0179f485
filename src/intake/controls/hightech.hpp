// The coupon of a high-tech referral on a bed record: its date `TAL_D`, the planned hospitalisation date
// `TAL_P` and its number `TAL_NUM`. They belong to the high-tech beds of inpatient files; any other record
// that carries them is in error.
#pragma once

#include <string_view>

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// A high-tech bed of an inpatient file.
bool high_tech_bed(const Reception& r, const RecordState& s);

// The coupon date: 1017 empty, 1588 after the start of planned care, 1600 after the end, 1570 before the
// birth date; 1018 on another record.
void PCHTAL_D(Reception& r, RecordState& s);
// The planned hospitalisation date: 1020 empty, 1022 before the coupon date; 1021 on another record.
void PCHTAL_P(Reception& r, RecordState& s);
// The coupon number: 1214 empty, 1571 not of the form "??.????.?????.???" of digits (from 202405 not all
// zeros); 1215 on another record.
void PCHTAL_NUM(Reception& r, RecordState& s);

// The tag string of the record's high-tech care row (`HMP` by `HMP_ID`) into `CPARAM_EXHMP`.
void HMP_TAGS(Reception& r, RecordState& s);

// The diagnosis allowed for the high-tech model `model` at the rule date (`HMP_MKB`): else 548 with the
// validity of the row found for the model and diagnosis. Called where the high-tech fields agree.
void SEEKHMP_MKB(Reception& r, RecordState& s, long model);
// The specialty and stay type allowed for the high-tech tariff at the rule date (`HMP_SPC`), outside
// reanimation beds: else 549 (2033 from 202401) with the validity of the row found for the three keys.
void SEEKHMP_SPC(Reception& r, RecordState& s, int stay_type);

// Whether a coupon number has the form "??.????.?????.???" ("?" one character).
bool coupon_form(std::string_view number);

}  // namespace tarvel::intake::controls
