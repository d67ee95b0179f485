#include "intake/controls/tariff.hpp"

#include "intake/controls/hospitalisation.hpp"
#include "intake/controls/kit.hpp"
#include "intake/pricing/tariff.hpp"

namespace tarvel::intake::controls {

void PTARIF(Reception& r, RecordState& s) { intake::PTARIF(r, s.tariff_purpose, s.DDATE_END); }
void PHMPTARIF(Reception& r, RecordState& s) { intake::PHMPTARIF(r, s.stay_type); }
void ksg_speciality(Reception& r, RecordState& s) { intake::ksg_speciality(r, s.stay_type); }
void PKSGTARIF(Reception& r, RecordState& s) { intake::PKSGTARIF(r, s.stay_type); }
void PDOPTARIF(Reception& r, RecordState&) { intake::PDOPTARIF(r); }

void DEFSIZETAR(Reception& r, RecordState& s) {
    dbf::Area* a = src();
    if (!a || a->eof()) return;
    SizeTarArgs args;
    args.ksg = static_cast<int>(n("KSG"));
    args.cod_prer = s.interruption;
    args.rslt = s.case_result;
    args.stay_type = s.stay_type;
    args.bed_days = share_bed_days(s);
    args.paid_bed = static_cast<int>(n("KSG_OPLAT"));
    args.recno = a->recno();
    intake::DEFSIZETAR(r, args);
}

}  // namespace tarvel::intake::controls
