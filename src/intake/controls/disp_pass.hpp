// The dispensary case pass of an outpatient file: after the record loop every dispensary case of the working
// copy (its summary and its examinations, sharing `GUID2`) is judged as a whole, its tariffs checked, its
// findings written as МЭК rows of source 2 and into the rejected-records protocol, and a paid case gets its
// sums.
#pragma once

#include <string>
#include <vector>

#include "intake/controls/disp_case.hpp"
#include "intake/reception/context.hpp"

namespace tarvel::intake::controls {

// `PDISPTARIF`: checks or takes the tariff of the current record (type `type`, rule month `rule`) at
// `date`; errors go to `errors` under the record's number.
void PDISPTARIF(Reception& r, std::vector<CaseError>& errors, Date date, long type, YearMonth rule,
                const std::string& suffix = {});
// `FSEEKTARIF`: whether the current record has a tariff in the book at `date`; else error 247.
bool FSEEKTARIF(Reception& r, std::vector<CaseError>& errors, Date date, long type, YearMonth rule);

// `FERR0`: the protocol text of the current dispensary record.
std::string FERR0(Reception& r);

// `FCHECKDISP`: the pass over every case; false when a protocol line or МЭК row could not be written (the
// reception stops).
bool FCHECKDISP(Reception& r);

}  // namespace tarvel::intake::controls
