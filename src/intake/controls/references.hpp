// The other medical organisations a record names (the referring МО `NPR_MO` with `NPR_DATE`, the transfer МО
// `LPU_TO`, the specialist's МО `LPU_REF`, the attachment МО `ATTACH`) and the bed's department `PODR`,
// against the regional register `LPU` and its lists; the flag `SG`; the licensed tariffs of the МО (`LIC`,
// copied for each reception into `TLIC` in the operator's own temporary folder).
#pragma once

#include <string>

#include "intake/controls/region.hpp"
#include "intake/loop/step.hpp"
#include "platform/value/date.hpp"

namespace tarvel::intake::controls {

// `FCHECKLPU`: the status of an МО number for the mode at the date: 0 fine; 1 a territory code; 2 not in the
// register; 3 not financed at the date (modes 2, 7); 4 not a fund-holder (mode 2); 5 not active at the date;
// 6 a children's МО for an adult (modes 2, 4); 7 no inpatient care (mode 7); 8, 9 no outpatient / inpatient
// care for the record (mode 4). The register is left on its row and order.
int FCHECKLPU(Reception& r, RecordState& s, long lpu, int mode, Date date);
// The end of the МО's financing (register's current row): `FIN_END`, or the day before the month of
// `DATE_END` when `FIN_END` is empty; empty when the МО has no `DATE_END`.
Date financing_end(Date date_end, Date fin_end);
// `CHLPUFROM2`: a row of the list of that kind and code for the МО valid at the date.
bool CHLPUFROM2(int kind, const std::string& code, long lpu, Date date);
// `FSEEKOTD`, `FSEEKPROTD`: a department of the МО, a profile of the department, valid at the date.
bool FSEEKOTD(long lpu, const std::string& dept, Date date);
bool FSEEKPROTD(const std::string& dept, long profile, long typed, Date date);

void PCHNPR_MO(Reception& r, RecordState& s);
void PCHNPR_DATE(Reception& r, RecordState& s);
void PCHLPU_TO(Reception& r, RecordState& s);
void PCHLPU_REF(Reception& r, RecordState& s);
void PCHPODR(Reception& r, RecordState& s);
void PCHATTACH(Reception& r, RecordState& s);
void CHLICENZ(Reception& r, RecordState& s);

// `PCRTLIC`: "TLIC.DBF" in the operator's temporary folder with the structure of `LIC` and the rows of the
// receiving МО, open exclusively as `TLIC` with its index "TLIC1". False when it could not be made.
[[nodiscard]] bool PCRTLIC(Reception& r);

}  // namespace tarvel::intake::controls
