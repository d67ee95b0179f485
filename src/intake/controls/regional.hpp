// The fund's own fields of a record outside the regional tag block: the drug administration mode of a КСГ
// bed (`DRUG_MODE`) and the extra tariffs No. 1 and No. 2 (`TAR1_T`/`TAR1_V`/`TAR1_D`/`TAR1_S`, the same
// with 2) against the books `TAR_TYP` and `TAREX`.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// `PDRUG_MODE`: the drug administration mode only where the bed's КСГ asks for it (its tag "{DRUG_MODE}"),
// 1 or 2 (3 with "{DRUG_MODE=3}"), 1 with the scheme "sh9003"; none from April 2024 (error 1412).
void PDRUG_MODE(Reception& r, RecordState& s);

// `PCHTAREX`(p): the extra tariff p only where it applies; there the type must be known, the value the one of
// `TAREX` for the record (written when empty); elsewhere its fields are refused (December 2024) or cleared.
void PCHTAREX(Reception& r, RecordState& s, int p);
void PCHTAREX1(Reception& r, RecordState& s);
void PCHTAREX2(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
