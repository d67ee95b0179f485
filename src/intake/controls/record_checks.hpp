// The record loop's own checks of an own record, each run at its place in the loop: fund-holding of
// dispensary records, the per-capita sign, clearing the КСГ fields of records that are no beds, patient
// and representative with the birth date, СНИЛС, case history and high-tech fields, specialty with sex and
// age, the doctor's identifier, the record's dates, dental units, outcome and interruption, care days,
// referral and tag rules, visit dates of single visits, over-base 10 and the COVID-19 month.
//
// A date field that holds bytes which are no date ("00000000", "99991399") is reported by the check that
// reads it, with its bytes in the comment, instead of passing as an empty date.
#pragma once

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

void dispensary_fund_holder(Reception& r, RecordState& s);
void MUT_FD(Reception& r, RecordState& s);
void clear_ksg_fields(Reception& r, RecordState& s);
void patient(Reception& r, RecordState& s);
void snils_history_hmp(Reception& r, RecordState& s);
void specialty_sex_age(Reception& r, RecordState& s);
void doctor_id(Reception& r, RecordState& s);
void record_dates(Reception& r, RecordState& s);
void dental_units(Reception& r, RecordState& s);
void outcome_interruption(Reception& r, RecordState& s);
void care_days(Reception& r, RecordState& s);
void referral_tags(Reception& r, RecordState& s);
void single_visit_dates(Reception& r, RecordState& s);
void over_base_covid(Reception& r, RecordState& s);

// Whether a number lies in one of the ranges of a list such as "0-17,65".
bool in_ranges(const std::string& list, long v);

}  // namespace tarvel::intake::controls
