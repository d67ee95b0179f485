// The drug therapy, implanted device and medical staff fragments of a record (`LEK_PR`, `MED_DEV`,
// `MR_USL_N`), read as plain text like the other fragments of the federal exchange format, the body weight of
// a COVID-19 patient on a round-the-clock bed and the social category.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "intake/controls/lists.hpp"
#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// `UNLEK_PR`: `LEK_PR` joined with its non-empty continuation fields (two before the reporting month 202203,
// seven from it, those the file has), each without trailing blanks.
std::string UNLEK_PR(const Reception& r);

// `PCHHLEK_PR`: the drug therapy items, their schemes, drugs and dose items; without `LEK_PR`, whether a
// COVID-19 case needed it.
void PCHHLEK_PR(Reception& r, RecordState& s);
// `PCHWEI`: the body weight of an adult COVID-19 patient on a round-the-clock bed under the new rehabilitation
// rule.
void PCHWEI(Reception& r, RecordState& s);
// `PCHMED_DEV`: the implanted devices against the services with implants.
void PCHMED_DEV(Reception& r, RecordState& s);
// `PCHMR_USL_N`: the medical staff who gave the services, their specialities against the patient's age and
// their СНИЛС.
void PCHMR_USL_N(Reception& r, RecordState& s);
// `PCHSOC`: the social category.
void PCHSOC(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
