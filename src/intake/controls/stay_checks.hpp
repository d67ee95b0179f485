// The checks of a hospitalisation as a whole, run on every bed record once its stay is assembled: the
// number of beds of a dialysis or voice speciality, the reanimation beds, the high-tech and over-base beds,
// the paid beds of КСГ 5, the anti-tumour drug therapy beds, the extra-payment beds of one main bed and the
// immunisation beds. Every finding is an error entry of the current record, even when it names another bed;
// a finding about a list of beds is entered only on the first bed of that list.
#pragma once

#include <cstdint>
#include <string>

#include "intake/controls/hospital.hpp"
#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// What the checks read of the current record.
struct StayRecord {
    std::uint32_t recno = 0;
    std::string purpose;  // `PURPOSE`, trimmed
    long place = 0, hmp_id = 0, over_base = 0, usl_ok = 0, ksg = 0;
    std::string cod_mkb;
    long result = 0;      // `RSLT`, or the discharge bed's for an intermediate bed
};

// The stay checks of the current record of the working copy, whose hospitalisation `h` holds. A dialysis
// service record (`DETAIL` 3) and a record without a rule date are not checked. `stay_type` is the stay's
// type as the loop found it; the checks that concern round-the-clock stays read the record's `USL_OK`.
void stay_checks(Reception& r, RecordState& s, const StayHistory& h, int stay_type);

// The same checks over a record given in memory. Besides the record and its stay they read the reporting
// month, the kind of file, the extra-payment beds of the file (`ABED_DOP`), and of the record's state the
// rule date, the dialysis sign and the speciality's tags; the errors go to the record's entries.
void check_stay(Reception& r, const RecordState& s, const StayRecord& rec, const StayHistory& h);

}  // namespace tarvel::intake::controls
