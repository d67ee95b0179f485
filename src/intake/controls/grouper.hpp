// The КСГ grouper: the dated values of a group by number, the group that a bed's diagnoses, services,
// criteria, age, sex and length of stay give under the grouping map `KSG_MAP`, the speciality's permission
// for a group, the drug-therapy line of a diagnosis combination, and the check of the group a bed states.
#pragma once

#include <string>
#include <vector>

#include "intake/reception/context.hpp"
#include "platform/value/date.hpp"
#include "platform/value/number.hpp"
#include "platform/value/value.hpp"

namespace tarvel::intake::controls {

// The values of a group by number valid at the date (order 2 of `KSG`, the grouper's code by the date and
// the purpose), by mode: 0 the list {`KZ`, management coefficient, `DZP`, tags, federal number}; 1 `KZ`;
// 2 `KPG_ID`; 3 the description "45(st12.010) 'Пневмония', мод.10" with " (код 45)" when the printed number
// differs from the number; 4 the printed number; 5 the management coefficient; 6 the tags; 7 the federal
// number. Zeros and empty texts when no row is valid.
Value FSEEKKSG2(const std::string& purpose, long ksg, Date date, int mode, bool closed_town = false,
                long mo_number = 0);
// The description of a group (mode 3).
std::string ksg_description(const std::string& purpose, long ksg, Date date);

// A candidate group of the grouper: the map row and the terms that found it, and the group's values.
struct KsgCandidate {
    long id = 0;  // `ID` of the map row
    std::string main, secondary, complication, service, age, sex, los, criterion, fraction;  // trimmed terms
    long ksg = 0;
    int priority = 0;  // -1 excluded, 0 normal, 1 preferred, 2 most preferred
    Num kzm, kz, management, dzp, cost;
    std::string federal, tags;
    bool skip_level = false;
    long share = 100;
};

// The terms of the grouper for the current record, each list ending with a blank term.
struct KsgTerms {
    std::vector<std::string> main, secondary, complication, service, criterion, fraction, age, sex, los;
};
KsgTerms ksg_terms(Reception& r);
// The map rows valid at the rule date that the terms find, in the order of the terms.
std::vector<KsgCandidate> ksg_candidates(Reception& r, const KsgTerms& terms);

// `FKSG2020`: the group of the current bed, -1 when none; writes `MYKSG` and `MYKPG`, may put the deciding
// service and criterion first in `MEDUS_ID` and `CRIT_EX`; errors 1531, 2104, 2105, 633.
long FKSG2020(Reception& r, int stay_type);
// `FKSG_SPC2`: the record's speciality may be paid by the group for the stay type.
bool FKSG_SPC2(Reception& r, long ksg, int stay_type);
// `FDEFPLT`: the record's diagnoses form a line-of-drug-therapy combination of `KSG_AR`.
bool FDEFPLT(Reception& r);
// `PCHKPG_KSG`: the check of the stated group of a bed (`RecordState::stay_type`).
void PCHKPG_KSG(Reception& r, RecordState& s);
// The loop's step of a КСГ stay: the group's federal number and its count of anti-tumour drug schemes.
void FSEEKKSG_step(Reception& r, RecordState& s);
// The protocol head's КСГ text (`RecordState::note`).
void FSEEKKSG2_note(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
