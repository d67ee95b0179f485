// The regional tag block of a record (`NAT_ADD`): "<NAME>value</NAME>" fragments of the fund's own additions.
#pragma once

#include <string>
#include <vector>

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// `FVIDPOM32`: 32 when a record of the current record's case (same `GUID2`; a record without one is its own
// case) has `VIDPOM` 32, else -1; the working copy stays on its record and order.
long FVIDPOM32();
// The same as a called control: its answer in `RecordState::note`.
void FVIDPOM32_note(Reception& r, RecordState& s);

// `PCHNAT_ADD`: the COVID group, the rehabilitation scale, the crime flag, the psychologist's category, the drug
// modes (`AMEDUS_MODE`, `ACRIT_MODE`), the consent to dispensary care, the count of a high-tech case's records
// and the special category.
void PCHNAT_ADD(Reception& r, RecordState& s);

// The drug administration modes that another bed's regional block gives, read without a word to the
// protocol: the "<ITEM>"s of its "<DRUG_MODE2>" tag (none unless "<ITEM>" and "</ITEM>" stand there equally
// often), each naming either a service ("<VID_VME>") whose book tags at `date` ask for a mode and which is
// among the bed's `services`, or a criterion ("<CRIT>") valid in `KSG_CRI` for `usl_ok` at `date` that asks
// for one and is among its `criteria`, and a one-digit "<MODE>": 1 or 2 for a service; 1 or 2 for a
// criterion, 3 too for one beginning "sh", "sh9003" only 1. The lists hold {code, mode, item} as
// `AMEDUS_MODE` and `ACRIT_MODE` do.
struct DrugModes {
    Value services = Value::array(), criteria = Value::array();
};
DrugModes bed_drug_modes(const std::string& nat_add, const std::vector<std::string>& services,
                         const std::vector<std::string>& criteria, long usl_ok, Date date);

}  // namespace tarvel::intake::controls
