// The cases of a hospitalisation: its КСГ beds put into cases (`PKSG_SLUCH`, `PSLUCH_BED`), each case with
// the bed that carries its payment (`KSG_OPLAT`), and the КСГ cost of a bed by which the beds of a case are
// ranked (`FSUMKSG`).
//
// The formation works on the КСГ beds of the stay history held in memory; what it needs of the books (the
// cost of a bed, the oncology pairs of `KSG_STP`) it asks through `CaseBooks`, so that the rules can be
// checked on beds built in a test. Writing the result on the working copy is the stay assembly's side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "intake/controls/hospital.hpp"
#include "intake/reception/context.hpp"

namespace tarvel::intake::controls {

// What the case formation reads of a КСГ bed beyond its entry in the stay history.
struct CaseBed {
    long place = 0;
    bool onco = false;                   // its main diagnosis is oncological
    std::vector<std::string> services;   // its services, in the order of the list
};

// The books the formation asks.
struct CaseBooks {
    // The КСГ cost of bed `i` (mode 3 grouping of ordinary beds, 4 ranking within a case) with the given
    // bed days, result, interruption and paid-bed value.
    std::function<Num(std::size_t i, int mode, long bed_days, long rslt, long cod_prer, int paid)> cost;
    // Whether `KSG_STP` pairs the first bed's services and КСГ with the second's.
    std::function<bool(std::size_t first, std::size_t second)> oncology_pair;
};

struct CaseRules {
    Date discharge;             // the discharge date of the hospitalisation
    YearMonth period;           // the reporting month
    bool round_the_clock = true;  // a stay of purpose "К"
    Value abed_dop;             // the extra-payment beds of the reception (`ABED_DOP`)
};

// What the formation gives besides the `ID_SLUCH` and `KSG_OPLAT` it sets on the beds.
struct CaseResult {
    std::vector<std::pair<std::uint32_t, int>> groups;  // `AGRPBED`: {record number, group kind}
    std::vector<long> ksg_sluch, kpg_sluch;             // per bed: the КСГ and КПГ of its case
    std::vector<long> bed_pathol;                       // per bed: days of pathology paid with a delivery
    bool formed = false;                                // discharge in 2022 or later
};

// `PKSG_SLUCH`: the cases of the КСГ beds `beds` (the stay history's, updated in place); `extra[i]` is what
// the formation reads of `beds[i]` beyond it.
CaseResult PKSG_SLUCH(std::vector<KsgBed>& beds, const std::vector<CaseBed>& extra, const CaseRules& rules,
                      const CaseBooks& books);

// `PSLUCH_BED`: the ordinary beds `members` (positions in `beds`) of group kind `kind` put into cases,
// each a list of positions, appended to `cases`; the beds ranked by cost keep their cost.
void PSLUCH_BED(std::vector<std::vector<std::size_t>>& cases, std::vector<KsgBed>& beds,
                const std::vector<std::size_t>& members, int kind, Date discharge, const CaseBooks& books);

// `FSUMKSG`: the КСГ cost of the bed on which the working copy stands, at `date`, for a mode of 3 or 4, with
// the result, interruption, stay type, bed days and paid-bed value given; 0 with error 2171 or 2172 when
// no tariff share is found.
Num FSUMKSG(Reception& r, Date date, int mode, long rslt, long cod_prer, int stay_type, long bed_days, int paid,
            std::uint32_t recno);

}  // namespace tarvel::intake::controls
