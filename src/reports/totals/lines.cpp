/*
 * Works out what an outpatient line contributes and decides which lines a report takes.
 * poly_figures derives counts and sums from the line and the chosen programme; repeated_sign tells
 * whether a resubmitted line counts and with which sign, and signed_figures applies that sign. The
 * rest are independent tests of one report choice against a line or place, with the texts and
 * questions that go with them. All results depend on the arguments alone. Years and periods held
 * as strings are compared as text, which needs the forms "2016" and "201610".
 */
#include "reports/totals/lines.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "platform/text/cp866.hpp"

namespace tarvel::reports::totals {

PolyFigures poly_figures(const PolyLine& l, const FigureRules& r) {
    PolyFigures f;
    // The bed_day or visit goes to one counter only; the other stays zero, and the tests for
    // counting below rely on that.
    if (l.detail == 3) {
        f.dialysis_count = l.bed_day;
    } else {
        f.count = l.visit;
    }
    const bool per_visit_disp = l.disp_typ != 0 && l.disp_oplat == 0 && l.detail == 1;
    const bool appeal_untariffed = l.obr_vis != 0 && !l.has_date_tar;
    if (r.vidtar == 2) {
        f.sum_b = l.summa_ff + l.summa_tf;
    } else if (per_visit_disp || appeal_untariffed) {
        f.sumv2 = true;
        // The extra sum is taken out here and put back by indexed when extra financing is
        // included: sumv2 100 with tar1_s 10 gives 90, or 100 with extra. If both conditions hold,
        // the appeal decides.
        f.sum_b = appeal_untariffed ? l.sumv2 - l.tar1_s : l.sumv2;
    } else if (l.disp_typ == 9 && l.disp_level == 1 && l.disp_oplat == 0 && l.detail == 0) {
        f.sum_b = Num();
    } else {
        f.sum_b = l.summa;
    }
    // Decided on the sum before supplements are added, so a line with a zero base sum does not
    // start counting because of them. From 2013 the volumes decide instead of the sum, and an
    // appeal (obr_vis 1) counts by its visits only from 2018.
    if (l.year >= 2013) {
        const bool appeal = l.obr_vis == 1;
        f.counts = (f.count != Num() && (!appeal || l.year >= 2018)) || f.dialysis_count != Num();
    } else if (l.year == 2012) {
        f.counts = f.sum_b != Num();
    } else {
        f.counts = f.sum_b != Num() || (r.vidtar == 3 && f.count != Num());
    }
    // Programme 2 has no indexed sum or supplements; sum_k, dialysis_sum and extra1 keep their
    // initial values.
    if (r.vidtar == 2) return f;

    // The indexed sum and the supplements every programme adds to both sums.
    auto indexed = [&](Num base_b) {
        // With vidtar 5, base 100, sum_k 120, summa_tf 10 and sum_sngl 5, and no other supplement,
        // the result is 115 and 135. A line priced by sumv2 starts both sums from that base, not
        // from sum_k.
        Num b = base_b;
        Num k = f.sumv2 ? base_b : l.sum_k;
        auto both = [&](Num x) {
            b += x;
            k += x;
        };
        if (r.vidtar == 3 || r.vidtar == 5) both(l.summa_tf);
        if (r.vidtar == 4 || r.vidtar == 5) both(l.sum_sngl);
        if (r.vidtar == 7) both(l.sum_b);
        if (r.extra) both(l.tar1_s);
        if (r.vidstac == 0 && l.has_date_tar_d) both(l.sum_dop);
        return std::pair{b, k};
    };
    // Under vidstac 3 the over_base code chooses the sums: 8 and 11 supplement only the indexed
    // sum, 9, 10 and 12 take the line's own two sums, and the others leave just the dated
    // supplement in both.
    if (r.vidstac != 3) {
        std::tie(f.sum_b, f.sum_k) = indexed(f.sum_b);
    } else if (l.over_base == 8 || l.over_base == 11) {
        f.sum_k = indexed(f.sum_b).second;
    } else if (l.over_base == 9 || l.over_base == 10 || l.over_base == 12) {
        f.sum_b = l.summa;
        f.sum_k = l.sum_k;
    } else {
        f.sum_b = l.sum_dop;
        f.sum_k = l.sum_dop;
    }
    if (l.detail == 3) f.dialysis_sum = l.sum_k;
    if (r.extra) f.extra1 = l.tar1_s;
    return f;
}

// Only the amounts change sign; the flags counts and sumv2 stay as poly_figures set them.
PolyFigures signed_figures(PolyFigures f, int sign) {
    if (sign == 1) return f;
    const Num s(sign);
    for (Num* n : {&f.count, &f.dialysis_count, &f.sum_b, &f.sum_k, &f.dialysis_sum, &f.extra1}) *n = *n * s;
    return f;
}

// No value means the line is left out. For pr_nov 2, over_mz 0, vidmz 1 and no flag, with nbeg 1,
// a line of month 3 gives -1 and one of month 1 gives nothing. `later` tests only that the month
// differs from nbeg, so the month must lie within the period.
std::optional<int> repeated_sign(int pr_nov, int over_mz, int vidmz, bool flag, int month, int nbeg, int nend) {
    if (pr_nov != 2) return 1;
    const bool later = month != nbeg;
    bool counts = false;
    if (over_mz == 0) {
        counts = vidmz == 0 || (vidmz == 2 && flag) || (vidmz == 1 && !flag && later);
    } else if (over_mz == 1) {
        counts = nbeg == nend && flag;
    }
    if (!counts) return std::nullopt;
    return vidmz == 1 && !flag && later ? -1 : 1;
}

// A period ending in January is never asked about, and vidmz 1 needs a period of more than one
// month, as repeated_sign needs a month other than nbeg there.
bool asks_repeated(const std::string& year, int vid, int vidmz, int nbeg, int nend) {
    const bool years = (year >= "2016" && vid != 3) || year >= "2020";
    return years && nend != 1 && (vidmz == 2 || (vidmz == 1 && nbeg != nend));
}

// The flag has opposite senses: with vidmz 2 it means the volumes are included, otherwise that
// they are not counted.
std::string repeated_note(int vidmz, bool flag) {
    std::string_view word = vidmz == 2 ? (flag ? "включены"_cp : "исключены"_cp) : (flag ? "не учтены"_cp : "учтены"_cp);
    return "("_cp + std::string(word) + " повторно поданные объемы МП, снятые ранее с оплаты по причине превышения МЗ)"_cp;
}

// Choices 3 and 4 split choice 1 by whether the person is attached to this institution; a value
// not listed admits every line.
bool payment_admits(int nvidpf, int mut_fd, int attach, int npplpu) {
    switch (nvidpf) {
        case 0: return mut_fd == 0 || mut_fd == 3;
        case 1: return mut_fd == 1;
        case 3: return mut_fd == 1 && attach == npplpu;
        case 4: return mut_fd == 1 && attach != npplpu;
        default: return true;
    }
}

bool vidoth_admits(int vidoth, bool has_date_lech) {
    if (vidoth == 1) return !has_date_lech;
    if (vidoth == 2) return has_date_lech;
    return true;
}

// An unknown choice admits nothing, unlike payment_admits. Choices 4 and 5 differ on dialysis
// services: with detail 3 and over_base 4 a line passes 4 but fails 5, which tests the raw
// markers. Choices 7 and 8 divide the lines with an hmp_id by fin_src 2.
bool vidstac_admits(int vidstac, const StacLine& l) {
    const bool hmp = l.hmp_id != 0 && l.detail == 0;
    const bool over = l.over_base != 0 && l.detail != 3;
    switch (vidstac) {
        case 0: return true;
        case 1: return !hmp && !over && l.fin_src == 0;
        case 2: return hmp;
        case 3: return over || l.has_date_tar_d;
        case 4: return !over;
        case 5: return l.hmp_id == 0 && l.over_base == 0;
        case 6: return l.fin_src == 1;
        case 7: return l.hmp_id != 0 && l.fin_src != 2;
        case 8: return l.hmp_id != 0 && l.fin_src == 2;
        case 9: return l.fin_src == 2;
        default: return false;
    }
}

// An over_base of 1 is not enough, and fin_src 3 counts even on a dialysis service.
bool extra_funds_line(const StacLine& l) { return l.fin_src == 3 || (l.over_base >= 2 && l.detail != 3); }

bool network_admits(int feld, int typed) { return feld == 2 || typed == feld; }

// Categories come in pairs four apart: vidcateg 1 takes 1 and 5, and vidfmba then narrows this to
// 1 (value 1) or to 5 (value 2).
bool tariff_admits(int vidfmba, int vidcateg, int category) {
    if (vidfmba == 1 && category >= 5) return false;
    if (vidfmba == 2 && category < 5) return false;
    return vidcateg == 0 || category == vidcateg || category == vidcateg + 4;
}

bool region_admits(int vidreg, std::string_view codcity) {
    if (vidreg != 1) return true;
    const std::string c = text::alltrim(codcity);
    return c.starts_with("74") && c != "74000000";
}

// Only the first two characters of smofin are compared, as a number, so "07" matches 7 and a blank
// matches no chosen insurer. Under vid 13 codes 53 and 57 stand for each other.
bool insurer_admits(int vid, int chosen, int vidfin, std::string_view smofin) {
    if (chosen == 0) return true;
    if (vidfin != 1) return false;
    std::string key(smofin.substr(0, 2));
    if (vid == 13 && ((chosen == 53 && key == "57") || (chosen == 57 && key == "53"))) key = std::to_string(chosen);
    return std::atoi(key.c_str()) == chosen;
}

// Places up to 2 and 7 give 100 or 80. Elsewhere only a day stay without a group at a doctor
// tagged DIAL gives 100, and the rest give 0.
int poly_percent(const PercentLine& l) {
    const std::string purpose = text::alltrim(l.purpose);
    if (l.place <= 2 || l.place == 7) {
        const bool full = text::alltrim(l.kval) == std::string_view("В"_cp) || l.doc_param_ex.find("{KVAL=Ф}"_cp) != std::string::npos ||
                          l.doc_param_ex.find("{DETAIL") != std::string::npos || l.disp_oplat == 1 ||
                          l.disp_typ == 1 || l.disp_typ >= 8 || (l.disp_typ == 3 && l.year >= 2018);
        return full ? 100 : 80;
    }
    if (purpose == std::string_view("Д"_cp) && l.ksg_sluch == 0 && l.doc_param_ex.find("DIAL") != std::string::npos) return 100;
    return 0;
}

}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {

bool asks_dialysis_in_bed(const std::string& period_end, int vid, int profil) {
    return period_end >= "201610" && (vid == 1 || vid == 2 || vid == 15) && (profil == 1 || profil >= 3);
}

// Repeats the period and kind tests of asks_dialysis_in_bed, so an answer left over from another
// choice has no effect. Grouping 2 is always in bed and grouping 0 never, whatever the answer.
bool dialysis_in_bed(const std::string& period_end, int vid, int profil, bool answer) {
    if (period_end < "201610" || !(vid == 1 || vid == 2 || vid == 15)) return false;
    if (profil == 2) return true;
    return profil != 0 && answer;
}

std::optional<int> dialysis_kind(const DialysisLine& l, bool in_bed, int vidstac) {
    if (in_bed || vidstac == 3) return std::nullopt;
    // The purpose is compared untrimmed, so it must arrive trimmed. hmp_id rules out a day stay
    // only for hospital lines.
    const bool day_stay = l.purpose == std::string_view("Д"_cp) && l.ksg_sluch == 0 && (!l.hospital || l.hmp_id == 0);
    if (!(l.place == 1 || day_stay) || l.doc_param_ex.find("DIAL") == std::string::npos) return std::nullopt;
    return l.doc_param_ex.find("DIAL=1") != std::string::npos ? 1 : 2;
}

}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {

// Judges a whole place: for vid 15 a single "Д" among its purposes is enough. Its lines of other
// purposes are then turned away one by one by kind_admits.
bool place_taken(int vid, int place, const std::vector<std::string>& purposes) {
    if (vid == 15) {
        const std::string day(std::string_view("Д"_cp));
        return place == 6 || std::find(purposes.begin(), purposes.end(), day) != purposes.end();
    }
    if (vid == 17) return place <= 2;
    if (vid == 18) return place == 7;
    return true;
}

bool kind_admits(int vid, int place, std::string_view purpose, std::string_view doc_param_ex, int detail) {
    if (vid == 15 && place != 6 && text::alltrim(purpose) != std::string_view("Д"_cp)) return false;
    if (vid == 17 && doc_param_ex.find("DIAL") != std::string::npos) return false;
    // Details 2 and 4 belong to kinds 11 and 12 alone; this holds for every place and purpose.
    if (vid != 11 && vid != 12 && (detail == 2 || detail == 4)) return false;
    return true;
}

}  // namespace tarvel::reports::totals
