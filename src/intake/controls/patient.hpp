// Controls of the patient's data: sex, names of the patient or of the representative who stands in for a
// newborn, the newborn, special-case and reliability signs, the identity document against its type's
// templates, the СНИЛС, the insurer and the policy with the check digit and the birth digits of the unified
// policy number, and the insurer that finances the record.
//
// Books: `FIO_EXC` (names exempt from the name rules, order 1 FAMILY), `DOCTYPE` (document types, order 1
// STR(NPP,2)), `SMO` (insurers), `SNP` (series and number ranges of old policies, order 1
// STR(SMO_ID,3)+S+STR(NB,9)), `UIP_EXC` (unified numbers whose birth digits may differ, order 1 UIP).
#pragma once

#include <string>
#include <string_view>

#include "intake/loop/step.hpp"
#include "platform/value/date.hpp"
#include "platform/value/value.hpp"

namespace tarvel::intake::controls {

// An insurance territory in an own file: error 380.
void okato_oms(Reception& r, RecordState& s);
// `FCHECKSEX`: "жен" for 0, "муж" for 1; any other value gives error 2 (patient) or 241 (representative)
// and the text "пол (SEX='x')".
std::string FCHECKSEX(Reception& r, const Value& sex, bool patient);

// The person the identification is about: the representative when the record carries representative data
// (`LPREDST`), else the patient.
struct Person {
    std::string fam, im, ot;  // trimmed
    Date birth;
    long sex = 0;
    bool representative = false;
};
Person person(const RecordState& s);
// The sex in a field: 0 or 1 as written, -1 for a value that is no number (neither man nor woman).
long sex_of(std::string_view field);

// `_CHECKFIO`: one name part is valid (Russian capitals, single blanks or dashes inside, more than one
// character), or the person's whole name is listed in `FIO_EXC`.
bool _CHECKFIO(const RecordState& s, std::string_view part);
// `SEEKFIO_EXC`: the trimmed surname is a `FAMILY` of `FIO_EXC`.
bool SEEKFIO_EXC(std::string_view surname);
// `PCHECKFIO2`: the name parts of the patient or, with `LPREDST`, of the representative.
void PCHECKFIO2(Reception& r, RecordState& s, const std::string& fam, const std::string& im,
                const std::string& ot, long sex);
// `PCHECKNOVOR`: the newborn sign of a record with representative data.
void PCHECKNOVOR(Reception& r, RecordState& s);
// `PCHOS_SLUCH`: the special-case signs `OS_SLUCH`.
void PCHOS_SLUCH(Reception& r, RecordState& s);
// `PCHDOST`: the reliability signs `DOST` ("DOST") or `DOST_P` ("DOST_P") of that person's name and birth date.
void PCHDOST(Reception& r, RecordState& s, std::string_view field, const std::string& fam, const std::string& im,
             const std::string& ot, Date birth);

// Identity document: `_CHECKCDOC` checks the type and says whether the series and number rules follow.
bool _CHECKCDOC(Reception& r, RecordState& s);
void _CHECKSDOC(Reception& r, RecordState& s);
void _CHECKNDOC(Reception& r, RecordState& s);
void _CHDOCDATE(Reception& r, RecordState& s);
void _CHDOCORG(Reception& r, RecordState& s);

// `_FPERS_NUM`: exactly 11 characters, all digits. `_CHECKPF`: the СНИЛС check number is right (numbers up
// to 001-001-998 always pass).
bool _FPERS_NUM(std::string_view s);
bool _CHECKPF(std::string_view s);

// `FCHCOD_SMO`: the insurer code and the policy; the code found is kept in `RecordState::smo_code`.
void FCHCOD_SMO(Reception& r, RecordState& s);
// `PCHECKNUMBER`: the policy kind and number for insurer `n`.
void PCHECKNUMBER(Reception& r, RecordState& s, long n);
// `FUIPCALCKR`: the check digit of a unified policy number (its first 15 digits).
std::string FUIPCALCKR(std::string_view number);
// `PUIPDECODE`: the birth digits of a unified policy number (`kind` 1: the `UIP` of an old policy).
void PUIPDECODE(Reception& r, RecordState& s, const std::string& number, int kind);
// `FDOP9`: every digit d replaced by 9 - d.
std::string FDOP9(std::string_view digits);
// `FCHUIP_EXC`: the number is listed in `UIP_EXC` with the person's birth date and sex.
bool FCHUIP_EXC(const RecordState& s, std::string_view number);
// `CHFINANSPF`: the insurer financing the record (automatic mode).
void CHFINANSPF(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
