// Period totals: the figures of a statement line of the hospital group (24-hour hospital, and the hospital
// lines of all day hospitals and of the volume table), before and after the sign is applied.
#pragma once

#include "platform/value/number.hpp"

namespace tarvel::reports::totals {

// The fields of one population half of a hospital line (the half's paired columns already chosen).
struct HospLine {
    int detail = 0, over_base = 0;
    bool mes = false;          // `MES_ID` set
    bool care_days = false;    // `BED_CARE` or `BED_CARE1` not 0
    bool has_date_tar_d = false;
    bool working = false;      // the working-population half (its care sums are not read)
    Num visit, bed_day, bed_stat, visit_stat, bed_care, summa_care, sum_care_k;
    Num summa, sum_k, summa_tf, sum_sngl, sum_b, sum_dop, tar1_s, tar2_s;
};

struct HospRules {
    int vidtar = 1, vidstac = 0;
    bool extra = false;
    bool main = true, care = false;  // the main part and the care part count (the volume rule)
};

struct HospFigures {
    Num count, days, dialysis_count, stat_count, stat_days, care_days, care_sum, care_sum_k;
    Num sum_b, sum_k, dialysis_sum;
    bool counts = false;
};

HospFigures hosp_figures(const HospLine& l, const HospRules& r);
HospFigures signed_hosp(HospFigures f, int sign);

}  // namespace tarvel::reports::totals
