// The whole-file passes after the record loop that compare records with each other: records with one case
// identifier `GUID1`, hospital stays and dialysis of one patient that repeat or overlap, dispensary and
// preventive examinations of one patient that conflict. Each finding goes into the protocol of rejected
// records as a block of lines and becomes a МЭК row of every record involved, with its federal МЭК code and
// the pass code `PRIZN` (6 identifiers, 1 stays, 3 examinations).
//
// A pass returns the number of its findings (the examination passes: the running count of examination
// lines), or -1 when a protocol line or a МЭК row could not be written; the reception then stops without
// accepting the file. Every pass leaves the working copy in natural order.
#pragma once

#include "intake/reception/context.hpp"

namespace tarvel::intake {

long FDUBLGUID1(Reception& r);
long FDUBLSTAC(Reception& r);
long FDUBLDISP(Reception& r);
// `count`: the running count so far (-1: the pass does nothing and returns -1); `type` 9 or 10.
long FDUBLDISP9(Reception& r, long count, int type);

// Makes the stay pass take its records as the record loop that runs next leaves each of them (through
// `r.record_left`), instead of in a walk of its own after the loop. The pass walks after all when a record
// was written again after the loop had left it. A loop that stops midway leaves the gathering to be
// dropped (`r.pass_rows` reset), since the pass must not take a part of the records for all of them.
void gather_pass_rows(Reception& r);

// The passes in the reception's order, their counts kept for the statement; false when one failed.
[[nodiscard]] bool run_passes(Reception& r);

}  // namespace tarvel::intake
