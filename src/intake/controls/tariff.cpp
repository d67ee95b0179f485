#include "intake/controls/tariff.hpp"

#include "intake/controls/bed_index.hpp"
#include "intake/controls/kit.hpp"
#include "intake/pricing/tariff.hpp"

namespace tarvel::intake::controls {

void PTARIF(Reception& r, RecordState& s) { intake::PTARIF(r, s.tariff_purpose, s.DDATE_END); }
void PHMPTARIF(Reception& r, RecordState& s) { intake::PHMPTARIF(r, s.stay_type); }
void ksg_speciality(Reception& r, RecordState& s) { intake::ksg_speciality(r, s.stay_type); }
void PKSGTARIF(Reception& r, RecordState& s) { intake::PKSGTARIF(r, s.stay_type); }
void PDOPTARIF(Reception& r, RecordState&) { intake::PDOPTARIF(r); }

namespace {

// The bed days the tariff share of a bed is chosen by: its own `BED_STAT` at place 6, for a bed that is not
// a КСГ bed and in a stay of one КСГ bed; otherwise those of the КСГ beds of its case.
long case_bed_days(const RecordState& s) {
    const long own = n("BED_STAT");
    if (place() == 6 || !s.LKSG || !s.AHISTORY.is_array() || s.AHISTORY.len() < 17) return own;
    const Value beds = s.AHISTORY.at(17);
    if (beds.len() <= 1) return own;
    const Num id = Num(n("ID_SLUCH"));
    const KsgBedIndex& index = ksg_bed_index(beds);
    return index.record_in_case(s.recno, id) ? index.case_days(id) : own;
}

}  // namespace

void DEFSIZETAR(Reception& r, RecordState& s) {
    dbf::Area* a = src();
    if (!a || a->eof()) return;
    SizeTarArgs args;
    args.ksg = static_cast<int>(n("KSG"));
    args.cod_prer = s.interruption;
    args.rslt = s.case_result;
    args.stay_type = s.stay_type;
    args.bed_days = case_bed_days(s);
    args.paid_bed = static_cast<int>(n("KSG_OPLAT"));
    args.recno = a->recno();
    intake::DEFSIZETAR(r, args);
}

}  // namespace tarvel::intake::controls
