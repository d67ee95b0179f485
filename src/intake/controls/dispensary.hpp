// The dispensary programme of a record.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// The specialty whose dispensary programme applies to the record, with its tags: the record's own at
// place 1 with purpose "П", or that of the record its GUID2 refers to (place 1 with "П", or place 7);
// {0, ""} when none holds "{DISP_TYP=".
std::pair<long, std::string> disp_programme(const Reception& r);

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

// The number of a tag of a tag string ("{DISP_TYP=3}" gives 3 for "{DISP_TYP"); -1 when absent.
long tag_number(const std::string& tags, std::string_view tag);

// The examination attributes of a dispensary record: `DISP_SPEC`, `DISP_TYP`, `DISP_LEVEL`, `AGE_DISP` and
// `DETAIL` from the tags of its own speciality (a summary record) or of its summary's (errors 1632, 1633).
void PDEFDISP(Reception& r, RecordState& s);
// The programme of the record's type and summary speciality exists at the rule date (error 656).
void PCHDISPSPC(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

// The fields only outpatient dispensary records may carry: the refusal `P_OTK`, the examination done before
// or elsewhere `DISP_OUT`, the phone `TEL`, the mobile-team flag `VBR` and the organisation of minors
// `DISP_ORG`.
void PCHP_OTK(Reception& r, RecordState& s);
void PCHDISP_OUT(Reception& r, RecordState& s);
void PCHTEL(Reception& r, RecordState& s);
void PCHVBR(Reception& r, RecordState& s);
void PCHDISP_ORG(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

// The patient's age against the age ranges of the record's programme (errors 413, 571, 1425, 1426, 479,
// 1597).
void PCHAGEDISP(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

// The dispensary-observation flag `PR_D_N` on the records that may carry it, and where it is missing.
void PCHPR_D_N(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
