// The hospitalisation of a bed record read from the working copy: the records of its stay key in the stay
// order (order 2 of `SRC`) with what their speciality, КСГ, high-tech and service rows say, the walk to the
// discharge bed of an intermediate bed (`FVIPISKA`), the assembly of the stay history (`FHISTORY`) with the
// numbering of the hospitalisation and the formation of its cases on its first record, and the stay check
// (`PCHECKSTAC`).
//
// Every function puts `SRC` back on its record and order, and the books on theirs.
#pragma once

#include <vector>

#include "intake/controls/hospital.hpp"
#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// The records of the current record's stay key in the stay order, and where the current record is in them;
// with `shared`, each with the values of the fields it must share with its discharge bed. Within the record
// loop the beds are those the loop keeps (see StayReads), and what depends on the rule date (the КСГ's
// coefficient, tags and federal number, the diagnosis class) is made for the beds of the current record's
// hospitalisation and the walk to its discharge bed, the only ones the stay's rules look at.
struct StayCache;
struct StayRecords {
    const std::vector<StayBed>& beds() const { return kept ? *kept : own; }
    std::vector<StayBed> own;
    const std::vector<StayBed>* kept = nullptr;
    StayCache* cache = nullptr;  // the kept stay the beds are of
    std::size_t current = 0;
};
StayRecords read_stay(Reception& r, const RecordState& s, bool shared = false);

// While one lives (the record loop, which walks the working copy in record order), the beds of the stay
// key the loop is in are read once for all of its records and kept: a kept bed is read again only where
// its row may have changed since it was read, that is the current record, a record the loop has reached
// since, and a record that this side wrote (the numbers and cases of a hospitalisation). A bed whose
// place in the stay order changed, or a record that left or joined the key, has the key read anew.
class StayReads {
public:
    StayReads();
    ~StayReads();
    StayReads(const StayReads&) = delete;
    StayReads& operator=(const StayReads&) = delete;
};
// The rows of beds read from the working copy since the program started (a stay's beds are read once for
// all its records, not once per record).
long stay_bed_reads();
// The histories of hospitalisations assembled since the program started (a record after the first of its
// hospitalisation takes the one kept for it while its beds stay the same).
long stay_histories();
// The beds whose КСГ and diagnosis were looked up at a rule date, and the beds the walks to discharge beds
// stepped over, since the program started: in the loop a few per bed of a stay, not per record of it.
long stay_rule_reads();
long stay_walk_steps();

// `FVIPISKA`: the discharge bed of the current intermediate bed into `AVIPISKA` (`RecordState::discharge`),
// with the errors of the walk (212, 612, 1584), of the fields it must share with the discharge bed (522)
// and of the coefficients stated twice (1922, 1953); extra-payment beds met on the way join `ABED_DOP`.
void FVIPISKA(Reception& r, RecordState& s);

// `FHISTORY`: the stay history of the current bed record for the stay type (`AHISTORY`, `AUSLDIAL`,
// `NRECBEDFIRST`, `LNOVSTAC`), error 1175 on the discharge bed; on the first record of a hospitalisation the
// work fields of all its records and its cases.
StayHistory FHISTORY(Reception& r, RecordState& s, int stay_type);

// `PCHECKSTAC`: the stay history, then the checks of the stay as a whole.
void PCHECKSTAC(Reception& r, RecordState& s);

// `FSLUCH_VIP`: the case (`ID_SLUCH`) of the discharge bed of the current record among the КСГ beds of its
// stay history; 0 when the rule date is empty or the discharge bed is not a КСГ bed.
long FSLUCH_VIP(const RecordState& s);

// The identifiers of the cases whose hospitalisation is not searched for extra-payment beds: the rows of the
// installation's book `CASEEXC`.
bool excepted_case(const std::string& guid1);

}  // namespace tarvel::intake::controls
