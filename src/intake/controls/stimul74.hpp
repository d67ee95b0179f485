// The regional stimulating-payment block of a record (`STIMUL74`, reporting months before 2025): the
// fragment "<STIMUL74>...</STIMUL74>" of a suspected or found cancer with its doctor, dates, morphology and
// stage tags and its referral items "<NAZ>...</NAZ>".
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// `PCHSTIMUL74`: where the block belongs (dispensary examinations with a suspected cancer, visits of a "C"
// file with a cancer diagnosis), its tags by the rule month, then its referral items.
void PCHSTIMUL74(Reception& r, RecordState& s);
// `PSTIMUL74NAZ`: the referral items of the block, `T` the block as the comments quote it.
void PSTIMUL74NAZ(Reception& r, RecordState& s, const std::string& block, const std::string& T);

}  // namespace tarvel::intake::controls
