// The controls that built-in steps of the loop call themselves. Each is bound in the loop table's file
// (`loop.cpp`).
#pragma once

#include <vector>

#include "intake/loop/step.hpp"

namespace tarvel::intake {

namespace calls {
extern const Call UNONK_USL, FDS_ONKO, HMP_TAGS, FVIPISKA, FVISIT_NXT, PDEFLVL, FVIDPOM32, MUT_FD, PCHECKSTAC,
    FERRHMP, FSEEKKSG2, FCHECKPLAC, PCHKPG_KSG, PCHMODEL_ID, clear_ksg_fields;
// Every call above.
const std::vector<const Call*>& all();
}  // namespace calls

// Runs a called control; false when the call has none.
bool call(const Call& c, Reception& r, RecordState& s);

}  // namespace tarvel::intake
