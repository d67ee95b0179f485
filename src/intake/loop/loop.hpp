// The record loop of the reception: every record of the working copy `SRC`, in record order, goes through
// the controls of the medico-economic control in one fixed order, written below as one ordered table of
// named steps with their conditions (`common_steps` for every record, then `own_steps` for a record of the
// МО or the foreign-record branch), and is then written into the protocols.
//
// A step is a control of the record: it reads the current `SRC` record, the reception's context and the
// values the loop computed for the record (`RecordState`), and appends error entries to `AERR`,
// corrections to `CERREDIT` and warnings to `CERRVARNING`. The steps the loop does itself are built in; a
// control provided by another module is installed under its step name with `set_control`; a step whose
// control is not installed yet is passed over. A trace hook sees the name of every step whose condition
// held, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/reception/context.hpp"
#include "platform/value/date.hpp"

namespace tarvel::intake {

// What the loop computes for the record it is on.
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

using Control = std::function<void(Reception&, RecordState&)>;
using Condition = std::function<bool(const Reception&, const RecordState&)>;

struct LoopStep {
    std::string name;
    Condition when;  // empty: always
    Control run;     // empty: the control has not been installed
};

// The steps of every record, before the own-record decision.
const std::vector<LoopStep>& common_steps();
// The steps of an own record, in their order (the last writes the protocols).
const std::vector<LoopStep>& own_steps();

// Installs a control under its step name (also a control that a built-in step calls, such as
// "FVIPISKA", "FVISIT_NXT", "PDEFLVL"); false when no step or call has that name.
bool set_control(std::string_view name, Control fn);
// Whether a control is installed under that name.
bool control_installed(std::string_view name);
// Removes every installed control (tests).
void clear_controls();
// The trace hook: called with the name of every step whose condition held (empty function: none).
void set_trace(std::function<void(std::string_view)> fn);

// `FCHECKSEX`: "жен" for 0, "муж" for 1; any other value gives error 2 (patient) or 241 (representative)
// and the text "пол (SEX='x')".
std::string FCHECKSEX(Reception& r, const Value& sex, bool patient);

// One record through the loop (the current `SRC` record): reset, tags, head, the own steps or the
// foreign-record branch, protocols. False when a protocol line could not be written.
bool control_record(Reception& r, RecordState& s);
// The loop over `SRC` with its window; false when the control was ended with Esc or a protocol line
// could not be written.
bool record_loop(Reception& r);

// Installs the record loop into the reception's steps.
void install_loop_steps();

}  // namespace tarvel::intake
