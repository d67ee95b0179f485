// What the summary report and its out-of-region run read of a statement line alike: the field places of the
// year table (or of the out-of-region table in its place) and the hospital quantities of a line.
#pragma once

#include <cstddef>

#include "platform/dbf/area.hpp"
#include "shell/rowkit.hpp"
#include "reports/summary/svod6_credit.hpp"

namespace tarvel::reports::summary {

// Field places of `VED` (or `PAR`), found once per opened table and read from the row's bytes; [0] the working
// half, [1] the rest. A field the table lacks reads as empty.
struct VedPlaces {
    shell::RowField npplpu, month, place, purpose, detail, hmp_id, over_base, fin_src, pr_nov, over_mz, long_r, mut_fd, attach,
        date_lech, date_tar, date_tar_d, nppsmo, obr_vis, doctor, disp_typ, disp_level, disp_oplat, ksg_sluch,
        sp_spec, kval, purp7, pens, mes_id, summa_care, sum_care_k, smo_prev, stacionar, rsrch_id, codcity;
    shell::RowField visit[2], summa[2], sum_k[2], smofin[2], bed_day[2], visit_stat[2], bed_stat[2], bed_care[2], uet[2],
        sum_sngl[2], sum_b[2], summa_ff[2], summa_tf[2], sumv2[2], sum_dop[2], tar1_s[2], tar2_s[2];
    explicit VedPlaces(dbf::Area* a);
};

// The hospital quantities of the current line for population half `h` by `VIDTAR`, before the sums: the stay
// (visits, days, or detail days for `DETAIL` 3, statistical visits and days) and s0 with the volume flag
// `vol`, the care days and their sum (group 2's only) with the care flag `care`, s1 for `VIDTAR` 4 and 7.
// False when the line enters no row: no fixed-tariff sum, statistical day, care day, detail day or (`VIDTAR` 4
// and 7) s1.
bool hospital_stay(dbf::Area* a, const VedPlaces& f, std::size_t h, int vidtar, int vidstac, bool vol, bool care,
                   bool detail3, Quantities& q);

}  // namespace tarvel::reports::summary
