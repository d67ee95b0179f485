/*
 * Decides whether a run takes a statement line, whether the line's volume counts and with which
 * sign, and whether the run meets the extra-funds condition of its year. The functions keep no
 * state and work from the facts and run settings passed in; only the extra-funds condition may
 * call back, through has_data. passes_volumes and line_sign share the test for a resubmitted line
 * of a later month and have to change together.
 */
#include "reports/summary/svod6_rules.hpp"

#include <algorithm>

namespace tarvel::reports::summary {

namespace {
bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool purpose_is(const LineFacts& l, char c) { return !l.purpose.empty() && l.purpose[0] == c; }
bool one_of(int x, std::initializer_list<int> xs) { return std::find(xs.begin(), xs.end(), x) != xs.end(); }
}  // namespace

bool skips_line(int vid, const LineFacts& l) {
    // "Д" in code page 866
    if (vid == 15 && l.place != 6 && !purpose_is(l, '\x84')) return true;
    if (vid >= 16 && vid <= 19 && has(l.param_ex, "DIAL")) return true;
    if (vid != 11 && vid != 12 && (l.detail == 2 || l.detail == 4)) return true;
    return false;
}

bool passes_payment(int vid, int nvidpf, const LineFacts& l) {
    if (nvidpf == 2) return true;
    if (vid == 4) {
        // Kind 4 is split by DATE_TAR instead of MUT_FD: a line without it passes for 3, a line
        // with it for 0, or for 8 and 9 when the speciality has the matching tag.
        if (!l.date_tar) return nvidpf == 3;
        return nvidpf == 0 || (nvidpf == 8 && has(l.param_ex, "TLT")) || (nvidpf == 9 && has(l.param_ex, "EVAC"));
    }
    if (nvidpf == 0) return l.mut_fd == 0 || l.mut_fd == 3;
    // From here MUT_FD must be 1. Choices 3 and 4 divide those lines by whether ATTACH equals
    // NPPLPU, and together they give the lines of choice 1.
    if (l.mut_fd != 1) return false;
    return nvidpf == 1 || (nvidpf == 3 && l.attach == l.npplpu) || (nvidpf == 4 && l.attach != l.npplpu);
}

bool passes_vidoth(int vidoth, const LineFacts& l) {
    if (vidoth == 1) return !l.date_lech;
    if (vidoth == 2) return l.date_lech;
    return true;
}

bool passes_vidtar(int vidtar, int vid, const LineFacts& l) {
    if (vidtar != 2) return true;
    // "К" in code page 866
    return vid == 2 ? purpose_is(l, '\x8a') : l.place <= 2;
}

bool passes_long_r(int vidlong_r, const LineFacts& l) {
    return vidlong_r == 0 || vidlong_r == l.long_r || (vidlong_r == 10 && l.long_r > 0);
}

bool passes_vidstac(int vidstac, const LineFacts& l) {
    // These two flags leave detail lines out, while cases 5, 7 and 8 read the raw fields. A line
    // with HMP_ID set and DETAIL 3 fails case 2 but can pass case 7 or 8.
    const bool hmp = l.hmp_id != 0 && l.detail == 0;
    const bool overbase = l.over_base != 0 && l.detail != 3;
    switch (vidstac) {
    case 0: return true;
    case 1: return !hmp && !overbase && l.fin_src == 0;
    case 2: return hmp;
    case 3: return overbase || l.date_tar_d;
    case 4: return !overbase;
    case 5: return l.hmp_id == 0 && l.over_base == 0;
    case 6: return l.fin_src == 1;
    case 7: return l.hmp_id != 0 && l.fin_src != 2;
    case 8: return l.hmp_id != 0 && l.fin_src == 2;
    case 9: return l.fin_src == 2;
    default: return true;
    }
}

bool passes_extra_funds(bool extra_funds, const LineFacts& l) {
    const bool paid_extra = l.fin_src == 3 || (l.over_base >= 2 && l.detail != 3);
    return extra_funds || !paid_extra;
}

bool passes_volumes(bool volume_flag, const LineFacts& l, const VolumeRun& r) {
    if (!volume_flag) return false;
    if (l.pr_nov != 2) return true;
    if (l.over_mz == 0)
        return r.vidmz == 0 || (r.vidmz == 2 && r.resubmitted) || (r.vidmz == 1 && !r.resubmitted && r.month != r.nbeg);
    if (l.over_mz == 1) return r.nbeg == r.nend && r.resubmitted;
    return false;
}

int line_sign(const LineFacts& l, const VolumeRun& r) {
    // With `VIDMZ` 1, nbeg 3 and no resubmitted volumes, a within-plan line of month 4 passes
    // passes_volumes and gets -1 here, while the same line in month 3 is refused there.
    return (r.vidmz == 1 && l.pr_nov == 2 && !r.resubmitted && r.month != r.nbeg) ? -1 : 1;
}

bool counts_visits(int vid, int disp_typ, int detail, std::string_view param_ex) {
    if (vid == 11) return !has(param_ex, "DETAIL");
    if (vid == 12) return detail == 0;
    return !(disp_typ != 0 && detail == 0);
}

int thrombolysis_column(int speciality) {
    switch (speciality) {
    case 2052: return 2;
    case 2053: return 3;
    case 2054: return 4;
    case 2902: return 5;
    default: return 0;
    }
}

bool extra_funds_condition(const ExtraFundsRun& r, const NodeTest& has_data) {
    const int vid = r.vid, st = r.vidstac, e = r.nend, b = r.nbeg, y = r.year;
    // On a territory with `TYP` 1 the data test is not called. Elsewhere an empty has_data means
    // no data, so the condition fails instead of throwing.
    auto node = [&](int kind, int from, int to, std::initializer_list<int> places) {
        return (r.on_territory && r.typ == 1) || (has_data && has_data(kind, from, to, places));
    };
    switch (y) {
    case 2015: return vid == 2 && e >= 11 && st != 3 && r.vidtar != 8;
    case 2016: return vid == 2 && ((e == 10 && one_of(st, {0, 1, 4, 5})) || (e >= 11 && st != 8 && st != 9));
    case 2017:
        // The range is clipped to the months in which the condition holds: a run of months 1 to 5
        // with `VIDSTAC` 0 asks for data of months 4 to 5.
        return (vid == 2 && (e >= 10 || (e >= 8 && st != 2) || (e >= 4 && one_of(st, {0, 1, 4}))) &&
                node(2, std::max(4, b), e, {5, 14})) ||
               ((vid == 1 || vid == 16) && e >= 10 && one_of(st, {0, 1}) && node(1, std::max(10, b), e, {1, 2}));
    case 2018:
        // The polyclinic part is limited to months 2 to 4. A run of 1 to 6 asks about 2 to 4, and
        // b <= 4 keeps a later start from giving a reversed range.
        return (vid == 2 && (e >= 6 || one_of(st, {0, 1, 4})) && node(2, b, e, {5, 14})) ||
               (one_of(vid, {1, 16, 17, 19}) && e >= 2 && b <= 4 && one_of(st, {0, 1}) &&
                node(1, std::max(2, b), std::min(4, e), {1, 2}));
    case 2019: return vid == 2 && (e >= 6 || one_of(st, {0, 1, 4})) && node(2, b, e, {5, 14});
    case 2020:
        return (vid == 2 && (e >= 8 || one_of(st, {0, 1, 4})) && node(2, b, e, {5, 14})) ||
               (one_of(vid, {1, 16, 18, 19}) && e >= 11 && one_of(st, {0, 3}) && node(1, std::max(11, b), e, {7}));
    default: break;
    }
    if (y < 2021) return false;
    // Only the end month is compared, so a 2024 run of months 1 to 6 gets the wider place list for
    // its whole range.
    const bool from_202404 = y > 2024 || (y == 2024 && e >= 4);
    // node is not used here, because from 2023 the territory shortcut holds for `VIDSTAC` 0 and 3
    // only; other selections must show data.
    const bool hospital =
        (vid == 2 || vid == 15) &&
        ((r.on_territory && r.typ == 1 && (y < 2023 || one_of(st, {0, 3}))) || (has_data && has_data(2, b, e, {5, 14})));
    const bool kind_ok = one_of(vid, {1, 16, 18, 19}) || (vid == 15 && y > 2021) || (vid == 17 && from_202404) ||
                         (vid == 17 && y == 2023 && e >= 11);
    const bool stac_ok = one_of(st, {0, 3}) || ((y == 2023 || y == 2024) && e >= 11 && one_of(st, {1, 4}));
    bool polyclinic = false;
    if (kind_ok && stac_ok) {
        if (from_202404) polyclinic = node(1, b, e, {7, 6, 1});
        else if (y > 2021) polyclinic = node(1, b, e, {7, 6});
        else polyclinic = node(1, b, e, {7});
    }
    const bool ambulance = vid == 4 && y == 2024 && e >= 11 && (r.nvidpf == 2 || r.nvidpf == 3) && node(4, b, e, {20});
    return hospital || polyclinic || ambulance;
}

}  // namespace tarvel::reports::summary
