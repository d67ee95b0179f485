/*
 * Turns one population half of a hospital line into the figures that are totalled. The `vidtar`
 * mode first picks the counts and the starting sums, then `vidstac`, `over_base` and the extra
 * flag settle the final sums. The sign is applied afterwards in a separate step, so the rules here
 * work on unsigned figures.
 */
#include "reports/totals/hospital_lines.hpp"

namespace tarvel::reports::totals {

HospFigures hosp_figures(const HospLine& l, const HospRules& r) {
    HospFigures f;
    Num provisional;  // the indexed sum of the single-channel and additional programmes
    // With `dialysis_apart`, a line of detail 3 puts its bed days in `dialysis_count` and leaves
    // `days` zero, so they are not counted twice.
    auto stay = [&](bool dialysis_apart) {
        f.count = l.visit;
        if (dialysis_apart && l.detail == 3) f.dialysis_count = l.bed_day;
        else f.days = l.bed_day;
        f.stat_count = l.visit_stat;
        f.stat_days = l.bed_stat;
    };
    auto care = [&] {
        if (!r.care) return;
        f.care_days = l.bed_care;
        if (!l.working) f.care_sum = l.summa_care;
    };
    switch (r.vidtar) {
        case 1:
            if (!l.mes || l.care_days) {
                if (!l.mes && r.main) stay(true), f.sum_b = l.summa;
                care();
            }
            break;
        case 2:
            if (l.mes) stay(false);
            break;
        case 3:
        case 5:
            if (r.main) stay(false), f.sum_b = l.summa;
            care();
            break;
        case 4:
        case 7:
            f.sum_b = l.summa;
            provisional = r.vidtar == 4 ? l.sum_sngl : l.sum_b;
            if (r.main && (r.vidtar == 7 || !l.mes)) stay(false);
            care();
            break;
        default: break;
    }
    // Tested before the sums are built: money alone sets the flag only in modes 4 and 7, through
    // `provisional`.
    f.counts = f.stat_days != Num() || f.care_days != Num() || f.dialysis_count != Num() ||
               ((r.vidtar == 4 || r.vidtar == 7) && provisional != Num());
    if (r.vidtar == 2) return f;
    f.sum_k = Num();
    const bool over = l.over_base != 0 && l.detail != 3;
    // Under `vidstac` 3, a line that is not over base keeps only `sum_dop`, which replaces the
    // sums set in the switch.
    if (r.vidstac != 3 || over) {
        if (r.main) f.sum_k = l.sum_k;
        if (r.care && !l.working) f.care_sum_k = l.sum_care_k;
        if (r.main) {
            // Added equally to both sums: with `summa` 100, `sum_k` 90 and `both` 17 they become
            // 117 and 107.
            Num both;
            if (r.vidtar == 3 || r.vidtar == 5) both += l.summa_tf;
            if (r.vidtar == 4 || r.vidtar == 5) both += l.sum_sngl;
            if (r.vidtar == 7) both += l.sum_b;
            if (r.vidstac == 0 && l.has_date_tar_d) both += l.sum_dop;
            f.sum_b += both, f.sum_k += both;
        }
        if (r.extra) f.sum_b += l.tar1_s + l.tar2_s, f.sum_k += l.tar1_s + l.tar2_s;
        if (l.detail == 3) f.dialysis_sum = l.sum_k;
    } else if (r.main) {
        f.sum_b = f.sum_k = l.sum_dop;
    }
    return f;
}

HospFigures signed_hosp(HospFigures f, int sign) {
    if (sign == 1) return f;
    // `counts` is not a number and stays as it was computed.
    const Num s(sign);
    for (Num* n : {&f.count, &f.days, &f.dialysis_count, &f.stat_count, &f.stat_days, &f.care_days, &f.care_sum,
                   &f.care_sum_k, &f.sum_b, &f.sum_k, &f.dialysis_sum})
        *n = *n * s;
    return f;
}

}  // namespace tarvel::reports::totals
