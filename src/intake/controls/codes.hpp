// The codes that classify a record (conditions, payment method, kind and form of care, purpose of a visit,
// place, payment model, result and health group) and the single fields of beds and visits.
#pragma once

#include <string>

#include "intake/loop/step.hpp"
#include "platform/value/date.hpp"

namespace tarvel::intake::controls {

void PCHUSL_OK(Reception& r, RecordState& s);
void PCHIDSP(Reception& r, RecordState& s);
// The tele flag is the record's (`RecordState::tele`).
void PCHVIDPOM(Reception& r, RecordState& s);
void PCHFOR_POM(Reception& r, RecordState& s);
void PCHP_CEL(Reception& r, RecordState& s);
// The expected purpose of a visit: one code, or the list text "1.3, 4.1, 4.2".
std::string FDEFP_CEL(long place, const std::string& purpose, const std::string& mkb, long obr_vis, long pr_d_n,
                      const std::string& tags, Date rule_date, const std::string& p_cel, long typed);
// The place against the kind of file; `RecordState::place_valid` false after an error.
void FCHECKPLAC(Reception& r, RecordState& s);
// Writes the qualification of the specialty's tags into `KVAL`; the crew code's parity on calls.
void PCHKVAL(Reception& r, RecordState& s);
void PCHMODEL_ID(Reception& r, RecordState& s);
// The result by the dispensary role of the record, the health group `GZ` of a closing dispensary record.
void PCHRSLT(Reception& r, RecordState& s);
// "(Rslt=" + result + " - \"name\")" (the name when the result is in V009).
std::string FDEFRSLT();
// The high-tech lines of a protocol head (each after `CREDSTR`), in `RecordState::note`.
void FERRHMP(Reception& r, RecordState& s);
void PCHVB_P(Reception& r, RecordState& s);
void PCHP_PER(Reception& r, RecordState& s);
void PCHNPL(Reception& r, RecordState& s);
void CHBED_REAN(Reception& r, RecordState& s);
void CHTYP_VIPIS(Reception& r, RecordState& s);
// The purpose is the one used for the tariff (`RecordState::tariff_purpose`).
void CHRES_DOSM(Reception& r, RecordState& s);
void PCHVNOV_D(Reception& r, RecordState& s);
void PCHVNOV_M(Reception& r, RecordState& s);
// The rehabilitation flag `REAB` against the specialty, the form of care and the newborn sign.
void PCHREAB(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
