/*
 * Spreads the quantities of one statement line over the numbered columns of a summary row.
 * `credit_line` picks the rule set by kind, and each rule adds through `Credit`, which ends in
 * `credit_to`, where a column outside the row is dropped. Per-capita money takes its own path:
 * `per_capita_rates` fetches the tariffs, `per_capita` turns them into amounts and sets the shown
 * rate, and `credit_per_capita` books the result. Nothing is kept here between calls: totals build
 * up in the caller's `Cells`, which must already have the size of the set, since a short row
 * silently loses columns.
 */
#include "reports/summary/svod6_credit.hpp"

#include <string_view>

#include "reports/summary/purposes.hpp"
#include "reports/summary/svod6_rules.hpp"
#include "shell/util.hpp"

namespace tarvel::reports::summary {

namespace {

// Plain substring search: the tag may stand anywhere in `param_ex`. Where braces are part of the
// tag, as in "{EKO=1}", they must be in the text too.
bool tagged(const CreditLine& l, std::string_view tag) { return l.param_ex.find(tag) != std::string::npos; }
bool dialysis_tag(const CreditLine& l) { return tagged(l, "DIAL"); }
// Place 7 counts only with purpose `kU`; place 3 counts with any purpose.
bool stomatology(const CreditLine& l) { return (l.place == 7 && l.purpose == kU) || l.place == 3; }

// Holds a reference to the row, so it must not outlive the call that made it.
struct Credit {
    Cells& c;
    void operator()(int col, const Num& x) const { credit_to(c, col, x); }
};

// Kinds 1 and 16 (`VIDTAR` other than 2).
void polyclinic(const CreditRun& r, const CreditLine& l, const Quantities& q, const Credit& add) {
    const bool visits = l.place == 1 || l.place == 2;
    // Dialysis is tested first and shuts out the branch below, so these lines never reach the
    // visit totals 17 and 19.
    if (visits && (l.detail == 3 || dialysis_tag(l))) {
        if (l.detail == 3) add(21, q.w);
        else add(20, q.v);
        add(22, q.ns + q.dop);
    } else if (visits) {
        if (l.obr_vis != 1) {
            // Place 1 with `kL` goes to 11 and with another purpose to 12; place 2 gives 14 and 15
            // in the same way. Column 17 takes all four.
            const int base = l.place == 1 ? 11 : 14;
            add(l.purpose == kL ? base : base + 1, q.v);
            add(17, q.v);
            add(19, q.s1);
        } else {
            add(18, q.v);
        }
        // A rehabilitation visit counts among the visits and in 18 as well. The `obr_vis` test
        // keeps an appeal, already added to 18 above, from counting twice.
        if (l.obr_vis != 1 && tagged(l, "REABIL=2")) add(18, q.v);
        if (l.disp_typ == 9) add(45, q.v), add(46, q.s1);
        if (l.disp_typ == 10) add(50, q.v), add(51, q.s1);
        if (tagged(l, "DS1_ITOG=U07.1")) {
            if (l.obr_vis != 1) add(47, q.v), add(49, q.s1);
            else add(48, q.v);
        }
    } else if (l.place == 6 && r.vid == 1) {
        // A line with a nonzero `ksg_sluch` stays in the ordinary columns even when its detail is
        // 3. For kind 16 the whole place 6 branch is skipped, and such a line reaches only the
        // columns from 40 on.
        if (l.ksg_sluch == 0 && (l.detail == 3 || dialysis_tag(l))) {
            if (l.detail == 3) add(34, q.w);
            else add(33, q.v);
            add(35, q.ns + q.dop);
        } else {
            // Purpose `kD` fills 23 to 27, any other purpose 28 to 32, in the order v, d, w, s1,
            // ns.
            const int base = l.purpose == kD ? 23 : 28;
            add(base, q.v), add(base + 1, q.d), add(base + 2, q.w), add(base + 3, q.s1), add(base + 4, q.ns);
        }
    } else if (stomatology(l)) {
        if (l.obr_vis != 1) add(36, q.v), add(37, q.u), add(39, q.s1);
        else add(38, q.v);
    }
    if (r.vid == 16) {
        if (l.obr_vis != 1) add(40, q.v);
        if (l.obr_vis == 1 || tagged(l, "REABIL=2")) add(41, q.v);
    }
    // The totals stand outside the place branches, so a line that none of them took still adds its
    // money here.
    add(42, q.s0);
    add(43, q.s1);
    if (r.extra) add(44, q.t1);
}

// Kinds 1 and 16 with `VIDTAR` 2: the modernisation programme's visits of places 1 and 2 by speciality.
void polyclinic_modernisation(const CreditLine& l, const Quantities& q, const Credit& add) {
    if (l.place != 1 && l.place != 2) return;
    // The federal sum stands three columns after its count: 2 goes with 5, 3 with 6, 4 with 7.
    if (l.speciality >= 1400 && l.speciality <= 1403) {
        add(2, q.v), add(5, q.ff);
    } else if (l.speciality == 1414 || l.speciality == 1415) {
        add(3, q.v), add(6, q.ff);
    } else {
        add(4, q.v), add(7, q.ff), add(8, q.tf), add(9, q.ff + q.tf);
    }
}

// Kind 2 with `VIDTAR` 2: the stays by the standards; `TARMES` keeps the lines with a federal sum (1), those
// without (2) or all (3) in the stays' columns, while the totals take every line.
void hospital_modernisation(const CreditRun& r, const CreditLine& l, const Quantities& q, const Credit& add) {
    // With `tarmes` 1 a line is kept when `ff` is nonzero (true == true), with 2 when it is zero
    // (false == false). A `tarmes` other than 1 and 3 acts as 2.
    const bool kept = r.tarmes == 3 || (r.tarmes == 1) == (q.ff != Num());
    if (kept && l.purpose == kK) {
        if (l.place == 5 || l.place == 15 || l.place == 9) {
            add(2, q.v), add(3, q.d), add(4, q.c), add(5, q.cd), add(6, q.ff), add(7, q.tf);
        } else if (l.place == 4 || l.place == 14) {
            // The order differs from the branch above: here `d` comes first and `v` second.
            add(8, q.d), add(9, q.v), add(10, q.c), add(11, q.cd), add(12, q.ff), add(13, q.tf);
        }
    }
    add(14, q.ff), add(15, q.tf), add(16, q.ff + q.tf);
}

// Kind 2 with `VIDSTAC` 9: the care paid from the federal fund's transfer.
void hospital_transfer(const CreditLine& l, const Quantities& q, const Credit& add) {
    if (l.purpose == kK) {
        const int base = l.hmp_id == 0 ? 2 : 4;
        // Place 5 is counted by `v`, the other places by `d`.
        add(base, l.place == 5 ? q.v : q.d);
        add(base + 1, q.cd);
        add(l.hmp_id == 0 ? 8 : 9, q.s1);
    } else if (l.purpose == kD) {
        add(6, q.d), add(7, q.cd), add(10, q.s1);
    }
    // The total takes lines of every purpose, also those that neither branch credits.
    add(11, q.s1);
}

// Kind 2.
void hospital(const CreditRun& r, const CreditLine& l, const Quantities& q, const Credit& add) {
    // The transfer has its own column table, so none of the ordinary hospital columns may be
    // touched after it.
    if (r.vidstac == 9) return hospital_transfer(l, q, add);
    const bool treated = l.purpose == kK && (l.place == 5 || l.place == 15 || l.place == 9);
    const bool reanimation = l.purpose == kK && (l.place == 4 || l.place == 14);
    const bool day = l.purpose == kD;
    // Both `ksg_sluch` and `hmp_id` must be zero; otherwise a tagged day line is credited as an
    // ordinary day stay in 18 to 24.
    const bool dialysis = day && l.ksg_sluch == 0 && l.hmp_id == 0 && (l.detail == 3 || dialysis_tag(l));
    const bool with_w = q.w != Num();
    if (treated) {
        add(2, q.v), add(3, q.d), add(4, q.c), add(5, q.cd);
        // Columns 6 and 8 go together: `ns` is booked for a treated case only when the line has a
        // `w`.
        if (with_w) add(6, q.w), add(8, q.ns);
        add(7, q.s1);
        add(9, q.k), add(10, q.ks1);
    } else if (reanimation || (day && !dialysis)) {
        // Seven columns in one order for both: reanimation fills 11 to 17, day stays 18 to 24. For
        // a day stay `d` lands in 18, `v` in 19 and `ns` in 24.
        const int b = reanimation ? 11 : 18;
        add(b, q.d), add(b + 1, q.v), add(b + 2, q.c), add(b + 3, q.cd), add(b + 4, q.w), add(b + 5, q.s1),
            add(b + 6, q.ns);
    } else if (dialysis) {
        if (l.detail == 3) add(26, q.w);
        else add(25, q.d);
        add(27, q.ns + q.dop);
    }
    add(30, q.s0 + q.ks);
    add(31, q.s1 + q.ks1);
    if (r.year < 2011) {
        if (treated) add(28, q.v);
        if (reanimation || day) add(29, q.v);
        add(32, q.c), add(33, q.cd);
    }
    if (r.extra && (treated || reanimation)) add(34, q.t1), add(35, q.t2);
    // `over_base` 4 is enough for any purpose, while `fin_src` 3 counts only for treated and
    // reanimation lines. Detail 3 is kept out in both cases.
    if (r.extra && l.detail != 3 && (l.over_base == 4 || ((treated || reanimation) && l.fin_src == 3))) {
        if (treated) add(36, q.v), add(37, q.d);
        else add(36, q.d), add(37, q.v);
        add(38, q.c), add(39, q.cd), add(40, q.s1);
    }
    // Sums `ns` over the three kinds of stay, but only from lines with a `w`. Columns 17 and 24
    // take `ns` without that test, so they can hold more than 41 does.
    if ((treated || reanimation || (day && !dialysis)) && with_w) add(41, q.ns);
}

// Kind 15: day hospitals of all types.
void day_hospitals(const CreditRun& r, const CreditLine& l, const Quantities& q, const Credit& add) {
    const bool polyclinic = l.group == 1;
    const bool dialysis = l.ksg_sluch == 0 && l.hmp_id == 0 && (l.detail == 3 || dialysis_tag(l));
    const bool eko = polyclinic && tagged(l, "{EKO=1}");
    // Place 6 counts cases and days; the hospital counts its cases in days and its days in statistics.
    const Num& cases = polyclinic ? q.v : q.d;
    const Num& days = polyclinic ? q.d : q.cd;
    if (dialysis) {
        // Every dialysis line adds its cases to 22, and detail 3 adds its `w` to 23 on top.
        add(22, cases);
        if (l.detail == 3) add(23, q.w);
        add(24, q.ns + q.dop);
    } else if (eko && l.over_base == 9) {
        add(25, q.v), add(26, q.d), add(27, q.s1);
    } else {
        // Zero means no five-column block fits: a hospital line with a nonzero `hmp_id` and a
        // detail other than 3. It goes to 28 to 30, which have no place for `w` and `ns`.
        int b = 0;
        if (eko) b = 17;
        else if (polyclinic) b = l.purpose == kD ? 2 : 7;
        else if (l.hmp_id == 0 || l.detail == 3) b = 12;
        if (b) {
            add(b, cases), add(b + 1, days), add(b + 2, q.w), add(b + 3, q.s1), add(b + 4, q.ns);
        } else {
            add(28, q.d), add(29, q.cd), add(30, q.s1);
        }
    }
    // Dialysis stays out of the totals of cases and days, yet its money still enters 33 and 34
    // below.
    if (!dialysis) {
        add(31, cases), add(32, days);
        if (q.w != Num()) add(35, q.ns);
    }
    add(33, q.s0), add(34, q.s1);
    if (r.extra && !polyclinic && l.over_base == 4 && l.detail != 3) add(36, q.d), add(37, q.cd), add(38, q.s1);
    // Polyclinic lines are credited here in any run, hospital lines only when extra funds are
    // taken.
    if (l.over_base == 10 || l.over_base == 12) {
        if (polyclinic) add(39, q.v), add(40, q.d), add(41, q.s1);
        else if (r.extra) add(39, q.d), add(40, q.cd), add(41, q.s1);
    }
}

// Kind 4, the ambulance.
void ambulance(const CreditRun& r, const CreditLine& l, const Quantities& q, const Credit& add) {
    if (r.nvidpf == 8 || r.nvidpf == 9) {
        int col = 0;
        if (r.nvidpf == 8) {
            col = thrombolysis_column(l.speciality);
        } else {
            const bool older = l.typed == 0 || tagged(l, "{AGE=1-17}");
            // Columns 4 and 5 take `typed` 0 or the age tag, 2 and 3 the rest; `sp_spec` 7 picks
            // the even one of each pair.
            col = older ? (l.sp_spec == 7 ? 4 : 5) : (l.sp_spec == 7 ? 2 : 3);
        }
        // The sum stands six columns after the count: count 2 has its sum in 8, count 5 in 11.
        // That leaves 6 and 7 free for the totals, which also take lines without a column.
        if (col) add(col, q.v), add(col + 6, q.s1);
        add(6, q.v), add(7, q.s1);
        return;
    }
    if (l.date_tar) {
        if (tagged(l, "TLT")) add(7, q.v), add(8, q.s1);
        else add(9, q.v), add(10, q.s1);
        // Shared with `credit_per_capita`, which adds the per-capita amount to 11 from August 2016
        // on. The line then goes on into the call counts below.
        add(11, q.s1);
    }
    add(12, q.v);
    // `kF` is tested before `sp_spec`, so such a line counts in 14 whatever its speciality.
    if (l.kval == kF) {
        add(14, q.v);
    } else if (l.sp_spec == 1 || l.sp_spec == 10 || l.sp_spec == 3) {
        add(13, q.v);
    } else {
        // 15 takes all remaining calls and 16 to 21 split out six specialities, so 15 may exceed
        // their sum.
        add(15, q.v);
        switch (l.sp_spec) {
        case 2: add(16, q.v); break;
        case 6: add(17, q.v); break;
        case 5: add(18, q.v); break;
        case 9: add(19, q.v); break;
        case 7: add(20, q.v); break;
        case 8: add(21, q.v); break;
        default: break;
        }
    }
}

// Kind 5: volumes of the polyclinic.
void volumes(const CreditLine& l, const Quantities& q, const Credit& add) {
    const bool feldsher = l.kval == kF;
    const bool urgent = tagged(l, "NEOTLOG");
    const bool reabil = tagged(l, "REABIL=2");
    if (l.place == 1 || l.place == 2) {
        if (l.detail == 3 || dialysis_tag(l)) {
            if (l.detail == 3) add(48, q.w);
            else add(47, q.v);
            // Leaves before the totals, so dialysis is in none of 16, 17, 39 and 40.
            return;
        }
        if (urgent) {
            // Place 1 gives 12, or 13 for a feldsher; place 2 gives 14 and 15.
            add(12 + (feldsher ? 1 : 0) + (l.place == 2 ? 2 : 0), q.v);
        } else {
            const int b = feldsher ? 7 : 2;
            if (l.obr_vis != 1) {
                add(b + 3, q.v);
                // With b = 2: place 1 with `kL` goes to 2, place 1 with another purpose to 3,
                // place 2 to 4, their sum to 5 and appeals to 6. A feldsher's lines take 7 to 11
                // likewise.
                add(l.place == 2 ? b + 2 : l.purpose == kL ? b : b + 1, q.v);
                if (reabil) add(b + 4, q.v);
            } else {
                add(b + 4, q.v);
            }
        }
        // 16 and 17 total places 1 and 2 alone; 39 and 40 are shared with stomatology below. A
        // rehabilitation visit enters both the visit and the appeal totals.
        if (l.obr_vis != 1) add(16, q.v), add(39, q.v);
        if (l.obr_vis == 1 || reabil) add(17, q.v), add(40, q.v);
    } else if (stomatology(l)) {
        if (urgent) {
            const int b = feldsher ? 34 : 32;
            add(b, q.v), add(b + 1, q.u);
        } else {
            const int b = feldsher ? 25 : 18;
            if (l.obr_vis != 1) {
                add(b + 4, q.v), add(b + 5, q.u);
                // A line with a blank `purp7` has no purpose pair and shows only in the pair of
                // all visits, b + 4 and b + 5.
                if (l.purp7 != ' ' && l.purp7 != '\0') {
                    const int p = l.purp7 == kL ? b : b + 2;
                    add(p, q.v), add(p + 1, q.u);
                }
            } else {
                add(b + 6, q.v);
            }
        }
        if (l.obr_vis != 1) add(36, q.v), add(37, q.u), add(39, q.v);
        else add(38, q.v), add(40, q.v);
    } else if (l.place == 6) {
        if (l.ksg_sluch == 0 && (l.detail == 3 || dialysis_tag(l))) {
            if (l.detail == 3) add(50, q.w);
            else add(49, q.v);
        } else {
            const int b = l.purpose == kD ? 41 : 44;
            add(b, q.v), add(b + 1, q.d), add(b + 2, q.w);
        }
    }
}

// Kind 11: dispensarisation.
void dispensarisation(const CreditLine& l, const Quantities& q, const Credit& add) {
    int base = 0;
    switch (l.disp_typ) {
    case 1: base = 2; break;
    case 2: base = 10; break;
    case 7: base = 14; break;
    case 8: base = 18; break;
    case 9: base = 24; break;
    case 10: base = 30; break;
    default: return;  // a type without a pair counts nowhere
    }
    // Type 1 at level 1 gives 2 and 3, at any other level 4 and 5. With `pens` 'S' the same line
    // is repeated four columns on, in 6 and 7 or 8 and 9, as a part of the first pair.
    const int pair = base + (l.disp_level == 1 ? 0 : 2);
    add(pair, q.v), add(pair + 1, q.s1);
    if (l.disp_typ == 1 && l.pens == 'S') add(pair + 4, q.v), add(pair + 5, q.s1);
    // Types 1, 2, 7 and 8 share the total 22 and 23; types 9 and 10 have their own.
    const int total = l.disp_typ < 9 ? 22 : l.disp_typ == 9 ? 28 : 34;
    add(total, q.v), add(total + 1, q.s1);
}

// Kind 12: examinations.
void examinations(const CreditLine& l, const Quantities& q, const Credit& add) {
    if (l.disp_typ == 3) {
        add(2, q.v), add(3, q.s1);
        if (l.pens == 'S') add(4, q.v), add(5, q.s1);
    } else if (l.disp_typ >= 4 && l.disp_typ <= 6) {
        add(16, q.v), add(17, q.s1);
        // The periodic examinations have one pair: their second stage stays in it rather than in the
        // pair of all examinations of minors.
        const int pair = l.disp_typ == 6 ? 14 : (l.disp_typ == 4 ? 6 : 10) + (l.disp_level == 1 ? 0 : 2);
        add(pair, q.v), add(pair + 1, q.s1);
    }
    // Takes every line of the kind, also one whose type matched neither branch.
    add(18, q.v), add(19, q.s1);
}

// Kinds 17 to 19: volumes and sums.
void volumes_and_sums(const CreditRun& r, const CreditLine& l, const Quantities& q, const Credit& add) {
    // Only kind 18 has `u`; for 17 and 19 a zero is added, so one column table serves all three.
    const Num u = r.vid == 18 ? q.u : Num();
    const bool urgent = tagged(l, "NEOTLOG");
    const bool reabil = tagged(l, "REABIL=2");
    if (urgent) {
        add(8, q.v), add(9, u), add(20, q.s1);
    } else if (l.obr_vis == 0 && !reabil) {
        const bool cure = l.purpose == kL || l.purp7 == kL;
        add(cure ? 4 : 2, q.v), add(cure ? 5 : 3, u), add(cure ? 18 : 17, q.s1);
        add(6, q.v), add(7, u), add(19, q.s1);
    } else if (l.obr_vis != 1 || reabil) {
        if (l.obr_vis != 1) add(10, q.v), add(11, u), add(21, q.s1);
    }
    // Appeals, and the rehabilitation rows read as appeals too.
    if (l.obr_vis == 1 || reabil) add(12, q.v);
    // All lines but appeals, urgent ones included. `credit_per_capita` adds its amount to the same
    // 22, which makes that column the money of both paths.
    if (l.obr_vis != 1) add(13, q.v), add(14, u), add(22, q.s1);
    if (r.extra) add(r.year == 2024 ? 25 : 23, q.t1);
}

}  // namespace

void credit_to(Cells& cells, int col, const Num& x) {
    // The lower bound is tested before the cast, because a negative number would turn into a huge
    // index. It also keeps 0 and the name's cell 1 untouched.
    if (col >= 2 && static_cast<std::size_t>(col) < cells.size()) cells[static_cast<std::size_t>(col)] += x;
}

void credit_line(const CreditRun& r, const CreditLine& l, const Quantities& q, Cells& cells) {
    const Credit add{cells};
    switch (r.vid) {
    case 1: case 16: return r.vidtar == 2 ? polyclinic_modernisation(l, q, add) : polyclinic(r, l, q, add);
    case 2: return r.vidtar == 2 ? hospital_modernisation(r, l, q, add) : hospital(r, l, q, add);
    case 4: return ambulance(r, l, q, add);
    case 5: return volumes(l, q, add);
    case 11: return dispensarisation(l, q, add);
    case 12: return examinations(l, q, add);
    case 15: return day_hospitals(r, l, q, add);
    case 17: case 18: case 19: return volumes_and_sums(r, l, q, add);
    // Other kinds leave the row as it is; kind 3 is credited through `GETMASPAR`.
    default: return;
    }
}

namespace {
// A rate column holds the rate of its row, not a sum.
void set_rate(Cells& cells, int col, const Num& rate) {
    // Assigns instead of adding, so a second `PCNT` row for the same cells replaces the rate.
    if (static_cast<std::size_t>(col) < cells.size()) cells[static_cast<std::size_t>(col)] = rate;
}
}  // namespace

void credit_per_capita(const CreditRun& r, const PerCapita& p, Cells& cells) {
    const Credit add{cells};
    // Periods are year * 100 + month, so these are November 2023 and November 2024.
    const bool indicative = p.period == 202311 || p.period == 202411;
    const bool extra_1718 = r.extra && (r.year == 2017 || r.year == 2018);
    switch (r.vid) {
    case 1: case 16:
        // Population and rates make sense for a single month only: over three months the same 1000
        // people would add up to 3000. The amounts below are added for any number of months.
        if (p.one_month) {
            add(2, p.q);
            set_rate(cells, 3, p.r), set_rate(cells, 5, p.r1), set_rate(cells, 7, p.r2), set_rate(cells, 9, p.r4);
        }
        add(4, p.a), add(6, p.r1q), add(8, p.r2q), add(10, p.r4q);
        if (r.vidtar != 6 && r.vidtar != 8) add(42, p.a);
        add(43, p.a);
        if (extra_1718) add(44, p.r1cnt);
        else if (indicative && r.extra) add(44, p.r4q);
        break;
    case 4:
        if (p.one_month) {
            add(2, p.q);
            set_rate(cells, 3, p.r), set_rate(cells, 5, p.r4);
        }
        add(4, p.a), add(6, p.r4q);
        if (p.period >= 201608) add(11, p.a);
        break;
    case 17: case 18: case 19:
        add(15, p.a), add(22, p.a);
        // `extra` need not be tested here: without it `per_capita_rates` leaves `r4` at zero and
        // `r4q` adds nothing.
        if (indicative) add(16, p.r4q), add(25, p.r4q);
        if (r.year >= 2020 || extra_1718) add(23, p.r1q);
        if (p.period >= 202212) add(24, p.r2q);
        break;
    default: break;
    }
}

void GETMASPAR(Cells& cells, int vidpar, int vidtar, int stacionar, const std::string& research, const Num& v,
               const Num& u, const Num& s0, const Num& s1, const Num& tf) {
    const Credit add{cells};
    // Stays 0 for an unknown `stacionar`; the amount then reaches the row's totals but no
    // direction's block.
    int i = 0;  // the index of the direction
    switch (stacionar) {
    case 0: i = 1; break;
    case 3: i = 2; break;
    case 1: i = 3; break;
    case 2: i = 4; break;
    default: break;
    }
    if (vidtar == 2) {
        add(2, v), add(3, u), add(4, s1), add(5, tf);
        return;
    }
    auto begins = [&](std::string_view p) { return research.rfind(p, 0) == 0; };
    if (vidpar == 19) {
        add(6, s0);
        if (i == 0) return add(7, s1);
        // Five columns per direction after the totals 2 to 7: i = 1 starts at 8, i = 4 at 23 and
        // ends at 27.
        const int b = 5 * i + 3;
        if (research == "01.63.001" || research == "01.63.011") add(b, v), add(2, v), add(b + 1, s1), add(3, s1);
        else if (research == "01.63.002") add(b + 2, v), add(4, v), add(b + 3, s1), add(5, s1);
        // The direction's sum and the total take any research code, also one outside the two named
        // groups.
        add(b + 4, s1), add(7, s1);
        return;
    }
    if (vidpar == 18) {
        add(6, v), add(7, s0), add(8, s1);
        if (i == 0) return;
        // Six columns per direction after the totals 2 to 8: i = 1 fills 9 to 14, i = 4 fills 27
        // to 32.
        const int b = 6 * i + 3;
        // Whole codes and prefixes are mixed: "01.62.015" falls here by its prefix, "01.62.021"
        // into the second group, and "01.62.003" into neither, so it counts only in the totals.
        if (research == "01.62.001" || begins("01.62.01") || begins("01.62.1"))
            add(b, v), add(2, v), add(b + 1, s1), add(3, s1);
        else if (research == "01.62.002" || begins("01.62.02") || begins("01.62.2"))
            add(b + 2, v), add(4, v), add(b + 3, s1), add(5, s1);
        add(b + 4, v), add(b + 5, s1);
        return;
    }
    add(2, v), add(3, u), add(4, s0), add(5, s1);
    // Three columns per direction: i = 1 fills 6 to 8, i = 4 fills 15 to 17.
    if (i) add(3 * i + 3, v), add(3 * i + 4, u), add(3 * i + 5, s1);
}

}  // namespace tarvel::reports::summary

namespace tarvel::reports::summary {

// `tariff` is asked only for types that apply to the kind and period; the other rates keep their
// initial value. The year ranges that set `r1` (2015, 2017 to 2018, from 2020) do not overlap, so
// no assignment overwrites another.
PerCapitaRates per_capita_rates(int vid, int vidtar, int period, bool extra, const std::function<Num(int)>& tariff) {
    PerCapitaRates t;
    const int year = period / 100;
    const bool indicative = extra && (period == 202311 || period == 202411);
    if (vidtar != 6 && vidtar != 8) t.r0 = tariff(vid == 4 ? 1 : 2);
    if (vidtar != 1) {
        if (year == 2015) t.r1 = tariff(vid == 4 ? 5 : 4);
        if (year < 2014 && vid != 4) t.r3 = tariff(3);
    }
    if (vid != 4) {
        if (year >= 2020) t.r1 = tariff(7);
        if (period >= 202212) t.r2 = tariff(8);
        if (indicative) t.r4 = tariff(9);
        if (year < 2020 && extra && (year == 2017 || year == 2018)) t.r1 = tariff(6);
    } else if (extra && period == 202411) {
        t.r4 = tariff(10);
    }
    return t;
}

// Besides returning the values it writes the shown rate into `t.r`, so the caller's rates change
// with the call.
PerCapita per_capita(PerCapitaRates& t, int vid, int vidtar, int period, bool extra, const Num& q, const Num& cnt) {
    PerCapita p;
    const int year = period / 100;
    const bool indicative = extra && (period == 202311 || period == 202411);
    auto fround = [](const Num& x) { return shell::_FROUND(x, 2); };
    p.q = q, p.cnt = cnt, p.period = period;
    // Each product is rounded by itself before it enters `p.a`. Products of 10.004 and 5.004 give
    // 10.00 + 5.00 = 15.00, where rounding their sum would give 15.01. `r1cnt` is left unrounded.
    p.r1q = fround(t.r1 * q), p.r2q = fround(t.r2 * q), p.r4q = fround(t.r4 * q), p.r1cnt = t.r1 * cnt;
    if (vidtar != 6 && vidtar != 8) {
        t.r = t.r0;
        p.a = fround(t.r0 * q);
        // The additional rate `r3` is paid on `cnt`, not on the population `q` that the basic rate
        // uses.
        if (vidtar == 4 && vid != 4) {
            t.r += t.r3;
            p.a += t.r3 * cnt;
        } else if (vidtar == 7 || (year >= 2020 && vid != 4) || (extra && (year == 2017 || year == 2018)) ||
                   indicative) {
            t.r += t.r1;
            p.a += p.r1q;
            // The additions stack up: in November 2023 with extra funds, rates of 100, 20, 5 and 3
            // show as 128. Each one must raise `t.r` and `p.a` together, or the shown rate no
            // longer explains the amount.
            if (period >= 202212) t.r += t.r2, p.a += p.r2q;
            if (indicative) t.r += t.r4, p.a += p.r4q;
        }
    } else if (vidtar == 6 && vid != 4) {
        // `VIDTAR` 6 and 8 show one additional rate alone, without the basic one, and multiply it
        // by `cnt`.
        t.r = t.r3, p.a = t.r3 * cnt;
    } else if (vidtar == 8) {
        t.r = t.r1, p.a = t.r1 * cnt;
    }
    p.r = t.r, p.r1 = t.r1, p.r2 = t.r2, p.r4 = t.r4;
    return p;
}

Quantities scaled(const Quantities& q, int sign) {
    if (sign == 1) return q;
    const Num s(sign);
    Quantities o;
    // Every field of `Quantities` has to be listed here: one left out would keep its initial value
    // on lines with a negative sign and the correction would not cancel.
    o.v = q.v * s, o.w = q.w * s, o.d = q.d * s, o.c = q.c * s, o.cd = q.cd * s, o.k = q.k * s, o.ks = q.ks * s;
    o.ks1 = q.ks1 * s, o.s0 = q.s0 * s, o.s1 = q.s1 * s, o.ns = q.ns * s, o.t1 = q.t1 * s, o.t2 = q.t2 * s;
    o.u = q.u * s, o.dop = q.dop * s, o.tf = q.tf * s, o.ff = q.ff * s;
    return o;
}

}  // namespace tarvel::reports::summary
