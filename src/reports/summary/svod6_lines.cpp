/*
 * Resolves the columns of an opened table to field places once, then turns a row into hospital
 * quantities through those places. Paired fields sit at index 0 for the name built with the digit
 * 1 and at index 1 for the name without it, and hospital_stay picks one by `h`. It reads the
 * current row of the area, so the places must come from that same table. The result goes into the
 * caller's Quantities, and the return value says whether the line counts.
 */
#include "reports/summary/svod6_lines.hpp"

#include <string>

#include "reports/dialog/params.hpp"

namespace tarvel::reports::summary {

VedPlaces::VedPlaces(dbf::Area* a) {
    auto p = [a](std::string_view n) { return shell::row_field(a, n); };
    npplpu = p("NPPLPU"), month = p("MONTH"), place = p("PLACE"), purpose = p("PURPOSE"), detail = p("DETAIL");
    hmp_id = p("HMP_ID"), over_base = p("OVER_BASE"), fin_src = p("FIN_SRC"), pr_nov = p("PR_NOV");
    over_mz = p("OVER_MZ"), long_r = p("LONG_R"), mut_fd = p("MUT_FD"), attach = p("ATTACH");
    date_lech = p("DATE_LECH"), date_tar = p("DATE_TAR"), date_tar_d = p("DATE_TAR_D"), nppsmo = p("NPPSMO");
    obr_vis = p("OBR_VIS"), doctor = p("NPPDOCTOR"), disp_typ = p("DISP_TYP"), disp_level = p("DISP_LEVEL");
    disp_oplat = p("DISP_OPLAT"), ksg_sluch = p("KSG_SLUCH"), sp_spec = p("SP_SPEC"), kval = p("KVAL");
    purp7 = p("PURP7"), pens = p("PENS"), mes_id = p("MES_ID"), summa_care = p("SUMMA_CARE");
    sum_care_k = p("SUM_CARE_K"), smo_prev = p("SMO_PREV"), stacionar = p("STACIONAR");
    rsrch_id = p("RSRCH_ID"), codcity = p("CODCITY");
    for (int i = 0; i < 2; ++i) {
        const std::string s = i == 0 ? "1" : "";
        auto q = [&](const char* pattern) { return p(paired_column(pattern, s)); };
        visit[i] = q("VISIT"), summa[i] = q("SUMMA"), sum_k[i] = q("SUM#_K"), smofin[i] = q("SMOFIN");
        bed_day[i] = q("BED_DAY"), bed_stat[i] = q("BED_STAT"), bed_care[i] = q("BED_CARE");
        // VISIT_STAT1 would have eleven characters, one more than a DBF field name holds, so this
        // pair is written out instead of going through the pattern.
        visit_stat[i] = p(i == 0 ? "VISIT_STA1" : "VISIT_STAT");
        uet[i] = q("UET_ALL"), sum_sngl[i] = q("SUM#_SNGL"), sum_b[i] = q("SUM#_B"), summa_ff[i] = q("SUMMA#_FF");
        summa_tf[i] = q("SUMMA#_TF"), sumv2[i] = q("SUMV2"), sum_dop[i] = q("SUM#_DOP");
        tar1_s[i] = q("TAR1_S"), tar2_s[i] = q("TAR2_S");
    }
}

bool hospital_stay(dbf::Area* a, const VedPlaces& f, std::size_t h, int vidtar, int vidstac, bool vol, bool care,
                   bool detail3, Quantities& q) {
    auto n = [a](shell::RowField at) { return shell::row_num(a, at); };
    const int mes_id = static_cast<int>(n(f.mes_id).to_int());
    const Num summa = n(f.summa[h]), sngl = n(f.sum_sngl[h]), sum_b = n(f.sum_b[h]);
    const Num k = n(f.bed_care[h]), ks = h == 1 ? n(f.summa_care) : Num();
    auto stay = [&] {
        q.v = n(f.visit[h]);
        (detail3 ? q.w : q.d) = n(f.bed_day[h]);
        q.c = n(f.visit_stat[h]), q.cd = n(f.bed_stat[h]);
    };
    switch (vidtar) {
    case 1:
        // A line with MES_ID set and no care days leaves q untouched. With care days it gives only
        // k and ks, and those under the care flag.
        if (mes_id == 0 || k != Num()) {
            if (mes_id == 0 && vol) stay(), q.s0 = summa;
            if (care) q.k = k, q.ks = ks;
        }
        break;
    case 2:
        if (mes_id != 0) stay();
        break;
    case 3: case 5:
        if (vol) stay(), q.s0 = summa;
        if (care) q.k = k, q.ks = ks;
        break;
    case 4: case 7:
        q.s1 = vidtar == 4 ? sngl : sum_b;
        if (mes_id == 0 && vol) stay(), q.s0 = summa;
        if (care) q.k = k, q.ks = ks;
        break;
    case 6: q.v = n(f.visit[h]), q.d = n(f.bed_day[h]), q.s0 = sngl; break;
    case 8:
        if (vidstac != 3) q.v = n(f.visit[h]), q.d = n(f.bed_day[h]), q.s0 = sum_b;
        break;
    default: break;
    }
    // The test below reads q itself, so q must arrive cleared, or a line that no case filled would
    // pass on old values. Visits and plain days do not pass a line: `VIDTAR` 3 with v 1, d 5 and
    // zero cd, k and w gives false.
    const bool fixed = vidtar == 6 || vidtar == 8;
    return (fixed && q.s0 != Num()) || q.cd != Num() || q.k != Num() || q.w != Num() ||
           ((vidtar == 4 || vidtar == 7) && q.s1 != Num());
}

}  // namespace tarvel::reports::summary
