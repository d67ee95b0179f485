// What a control of the record loop is: a plain function over the reception and the state of the record
// the loop is on, referenced directly from its row of the loop table. A row whose control is not built yet
// carries the `not_built` marker instead; the rows that do are listed in `controls/not_built.hpp`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "intake/reception/context.hpp"

namespace tarvel::intake {

// What the loop computes for the record it is on. It starts fresh for every record.
struct RecordState {
    std::uint32_t recno = 0;
    bool own = false;
    std::string head;          // the protocol head
    bool bed = false;          // `USL_OK` 1 or 2 in a polyclinic or stationary reception
    bool intermediate = false; // a bed record with both `ISHOD` and `RSLT` empty
    bool health_centre = false, extra_visit = false, caop = false, tele = false;
    std::string qualification = " ";
    std::string crew_name;     // ambulance crew profile name
    std::string rule_month;    // YYYYMM of the rule date (the "month" argument of the controls)
    bool admissible = false;   // the rule month is an admissible period of the file
    int resub_kind = 0;        // resubmission kind 0 to 3
    int stay_type = 0;
    bool place_valid = true;
    std::string tariff_purpose = "##";
    std::string smo_code;      // insurer code found by the policy checks
    bool doc_ok = false;       // the identity document's type check passed
    int onco_drugs = 0;        // the КСГ's count of anti-tumour drug schemes
    int record_role = 0;       // dispensary: 0 not a dispensary record, 1 exam record, 2 summary record
    int exam_kind = 1;         // 1 dispensarisation, 2 medical examination
    int periodicity = 1;
    long programme_spec = 0;   // the specialty of the dispensary programme (`PDEFDISP`) and its tags
    std::string programme_tags;
    int service_kind = 0;      // which branch of the services step applies (see the table)
    int vme_mode = 1;          // mode of `PCHVID_VME`
    int case_result = 0, interruption = 0;
    // The answer of a control called for a value or a text: `FVIDPOM32` (the kind of care as digits),
    // `FERRHMP` (the high-tech lines of the head, with their `CREDSTR`), `FSEEKKSG2` (the КСГ's display text).
    std::string note;
};

// A control: a plain function, bound where its row is written.
using Control = void (*)(Reception&, RecordState&);
// The marker of a row (or a call) whose control is not built yet.
inline constexpr Control not_built = nullptr;

using Condition = std::function<bool(const Reception&, const RecordState&)>;

// A row of the loop table.
struct LoopStep {
    std::string name;
    Condition when;  // empty: always
    Control run;     // `not_built`: passed over
};

// A control that a built-in step calls itself, for its effect or for an answer in `RecordState::note`.
struct Call {
    std::string_view name;
    Control run;  // `not_built`: the step goes on without it
};

}  // namespace tarvel::intake
