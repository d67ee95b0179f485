// The two service lists of a record: `MEDUS_ID` (services of the fund's book `USLUGI`) by kind of record, and
// `VID_VME` (federal services of V001), with the multiplicity of each service.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "intake/controls/lists.hpp"
#include "intake/loop/step.hpp"
#include "platform/value/date.hpp"

namespace tarvel::intake::controls {

// `MEDUS_ID` without trailing blanks, kept as the record's service list before the controls change it.
void UNMEDUS_ID(Reception& r, RecordState& s);

// The service of `USLUGI` valid at the date.
struct Service {
    std::string param_ex, name;
};
std::optional<Service> FSEEKUSLUGI(const std::string& code, Date date);
// Whether the multiplicity is valid (1 to 99 and, with a "{MAX_CNT=n}" tag of the service, at most n); the
// finding is an entry of that code.
bool FCHCNT_USL(Reception& r, const std::string& count, const std::optional<std::string>& param_ex,
                const std::string& label, int code = 230);
// Whether two parsed lists differ as sets of codes.
bool FDIFFMEDUS(const std::vector<Item>& a, const std::vector<Item>& b);

void PMEDUS_ID1(Reception& r, RecordState& s);  // beds and dialysis services
void PMEDUS_ID7(Reception& r, RecordState& s);  // high-tech beds: the method of V019
void PMEDUS_ID4(Reception& r, RecordState& s);  // thrombolysis calls
void PMEDUS_ID5(Reception& r, RecordState& s);  // dental visits and their units
void PMEDUS_ID6(Reception& r, RecordState& s);  // evacuation calls and dispensary records
// The federal service list in the mode the services step chose (`RecordState::vme_mode`).
void PCHVID_VME(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
