// The rules of the case-complexity coefficients (КСЛП) that count pairs of services or look for listed
// diagnoses and criteria in `KOEFCND`, and the sum of the coefficients that apply (`IT_SL`).
#pragma once

#include <string>
#include <vector>

#include "intake/reception/context.hpp"
#include "platform/value/date.hpp"
#include "platform/value/number.hpp"
#include "platform/value/yearmonth.hpp"

namespace tarvel::intake::controls {

// A secondary diagnosis with the field it comes from ("COD_MKB1", "COD_MKB2").
struct Diagnosis {
    std::string code, field;
};
using ServiceLists = std::vector<std::vector<std::string>>;

// Rule 6: a secondary diagnosis listed for the rule (for the age, when the row limits it).
bool FKSLP6(const std::vector<Diagnosis>& diagnoses, Date date, int age);
// Rule 7: pairs of different surgery services of one combination.
int FKSLP7(const ServiceLists& lists, Date date);
// Rule 8: pairs of a listed service with a repetition of it.
int FKSLP8(const ServiceLists& lists, Date date);
// Rules 18 to 22: pairs of services of one combination, or of a service with its repetition; from the
// reporting month 202202 each code counts in one pair only.
int FKSLP18(const Reception& r, int rule, const ServiceLists& lists, Date date);
// Rules 25 and 27: a criterion of the record on the rule's exclusion list.
bool FKSLP25(const std::vector<std::string>& criteria, Date date, int rule);

// A КСЛП that applies: the id of its `KOEF` row, its value, whether a stated item matched it, and whether
// it is one of supportive therapy (rules 25 and 27).
struct SlEntry {
    std::string id;
    Num value;
    bool matched = false, supportive = false;
};
struct SlTotal {
    Num it_sl;                    // `IT_SL`
    Num z;                        // the sum of the supportive-therapy values
    std::vector<Num> supportive;  // those values
};
// `IT_SL` of the month `m`: from 202201 the sum of the values (0 when none); before, the first value with
// each further value less 1 added while the first is below 1.8, capped at 1.8 (1 when none).
SlTotal it_sl(YearMonth m, const std::vector<SlEntry>& entries);

// The check of the stated values against the due ones: `KOEFD` (1225), `KOEF_U` (1226) and `IT_SL`
// (1227, compared in 7 positions with 5 decimals; with several supportive-therapy entries the admissible
// values are listed).
struct StatedKoef {
    Num koefd, koef_u, it_sl;
};
void check_stated(Reception& r, const StatedKoef& stated, const StatedKoef& due, const SlTotal& total);
// Its first half alone: `KOEFD` (1225) and `KOEF_U` (1226), which do not depend on the case-complexity
// coefficients.
void check_koefd_koef_u(Reception& r, const StatedKoef& stated, const StatedKoef& due);
// The check of the stated list `SL_KOEF` ("id~value" items joined by "_") against the due entries: 1228 per
// item that matches no due entry and per due entry not stated, 2150 for several supportive-therapy entries.
// The matched flags of the entries are set.
void check_sl_koef(Reception& r, const std::string& stated, std::vector<SlEntry>& due);

}  // namespace tarvel::intake::controls
