// The protocol head of a record: its number, `GUID1`, policy, name, birth date and sex for every record,
// and the continuation that an own record's entry carries into a protocol (period, diagnosis, place and
// purpose, specialty, doctor, the lines of the record's kind, deletion signs, resubmissions).
#pragma once

#include <string>

#include "intake/loop/step.hpp"

namespace tarvel::intake {

// The head of every record: what it is made of is taken (`s.head_parts`); a sex that is not 0 or 1 gives its
// error.
void protocol_head(Reception& r, RecordState& s);
// The head of the record (`s.head`), made from its parts when first asked for.
const std::string& record_head(RecordState& s);
// The continuation of the head of an own record.
std::string head_continuation(Reception& r, const RecordState& s);

}  // namespace tarvel::intake
