/*
 * Turns the statement lines of the selected МО and months into summary rows and hands them to the
 * layout. `SVOD6` calls `collect6`, which first puts its questions to the user and then walks
 * leaves, months, care groups and places. A `VED` line passes the filters, `quantities` works out
 * its sums for a population half, and `credit_line` adds them to the row found by `row_of`;
 * `PSVODPAR` does the same for paraclinic lines. Rows gather in a buffer that `flush` sorts and
 * moves to the result when a leaf or territory ends. The global `LPENS` carries the pensioner flag
 * back to `SVOD6`.
 */
#include "reports/summary/svod6.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "intake/pricing/statement_lines.hpp"
#include "intake/reception/periods.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "reports/dialog/openers.hpp"
#include "reports/dialog/pickers.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "reports/summary/documents.hpp"
#include "reports/summary/svod6ext.hpp"
#include "reports/summary/svod6_lines.hpp"
#include "reports/summary/svod6_rules.hpp"
#include "reports/summary/svod6_sets.hpp"
#include "shell/finans.hpp"
#include "shell/tariffcoef.hpp"
#include "shell/util.hpp"
#include "shell/year.hpp"
#include "platform/value/yearmonth.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"
#include "platform/value/vars.hpp"
#include "shell/viewer.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports::summary {

namespace {

using dbf::ws;

// A variable that is missing or not text reads as an empty string, which sorts before a month such
// as "201009" in the comparisons of `collect6`.
std::string var_text(const char* name) {
    Value v = Vars::global().get(name);
    return v.is_text() ? v.text() : std::string();
}
// The leading zero lets year and month be compared as text: "201009" comes before "201012", while
// "20109" would come after it.
std::string two(int m) { return m < 10 ? "0" + std::to_string(m) : std::to_string(m); }
std::string key_n(long n, int width) { return str(Num(n), width); }

// Kind 15 is made of two care groups, and `quantities` uses the group to choose between its
// stationary and its other branch. Kinds outside 1 to 4 and 15 read the lines of group 1.
std::vector<int> groups_of(int vid) {
    if (vid >= 1 && vid <= 4) return {vid};
    if (vid == 15) return {1, 2};
    return {1};
}

// Looks at a place and its whole purpose list before the lines are read, so an unsuitable place
// costs no seek. Kind 15 takes place 6, or a place whose list holds the letter of the day stay.
bool place_fits(int vid, int place, const std::string& purposes) {
    switch (vid) {
    case 15: return place == 6 || purposes.find("\x84") != std::string::npos;
    case 16: case 19: return place <= 2 || place == 7;
    case 17: return place <= 2;
    case 18: return place == 7;
    default: return true;
    }
}

int num(dbf::Area* a, shell::RowField at) { return static_cast<int>(shell::row_int(a, at)); }
bool set(dbf::Area* a, shell::RowField at) { return !shell::row_date(a, at).empty(); }
// An empty field gives a blank, so the comparisons with a letter need no test for length.
char first_char(dbf::Area* a, shell::RowField at) {
    const std::string_view t = shell::row_text(a, at);
    return t.empty() ? ' ' : t[0];
}

// The tags and age group of the specialities, read from `DOC` once per speciality.
class Specialities {
public:
    struct Tags {
        std::string param_ex;
        int typed = 0;
    };
    // The reference stays good while further specialities are added, since a `std::map` does not
    // move its elements. A code that `DOC` lacks is cached too, with empty tags and type 0, so it
    // is not looked up again.
    const Tags& of(int npp) {
        auto it = cache_.find(npp);
        if (it != cache_.end()) return it->second;
        Tags t;
        if (dbf::Area* doc = ws().area("DOC")) {
            dbf::KeepPlace keep(doc);
            if (dbf::seek_in(doc, 1, Value(key_n(npp, 4)))) {
                t.param_ex = fld::text(doc, "PARAM_EX");
                t.typed = static_cast<int>(fld::n(doc, "TYPED"));
            }
        }
        return cache_.emplace(npp, std::move(t)).first->second;
    }

private:
    std::map<int, Tags> cache_;
};

// The dates are reduced to filled or empty here. `param_ex` stays empty, because it belongs to the
// speciality and not to the line; a caller whose filters read it has to set it afterwards.
LineFacts facts(dbf::Area* a, const VedPlaces& f) {
    LineFacts l;
    l.place = num(a, f.place);
    l.purpose = std::string(shell::row_text(a, f.purpose));
    l.detail = num(a, f.detail), l.hmp_id = num(a, f.hmp_id), l.over_base = num(a, f.over_base);
    l.fin_src = num(a, f.fin_src), l.pr_nov = num(a, f.pr_nov), l.over_mz = num(a, f.over_mz);
    l.long_r = num(a, f.long_r), l.mut_fd = num(a, f.mut_fd), l.attach = num(a, f.attach);
    l.npplpu = num(a, f.npplpu);
    l.date_lech = set(a, f.date_lech), l.date_tar = set(a, f.date_tar), l.date_tar_d = set(a, f.date_tar_d);
    return l;
}

// What the quantities of a line depend on.
struct QtyRun {
    int vid = 1, vidtar = 1, vidstac = 0, vidkoef = 0, year = 0;
    bool extra = false;
};

// The quantities of the current line for population half `h` (0 working, 1 the rest) and care group `g`, or
// nothing when the line does not enter a summary row. `coef` is the coefficient of the line's place (used
// with `VIDKOEF`), `coef_care` that of the care days.
std::optional<Quantities> quantities(dbf::Area* a, const VedPlaces& f, std::size_t h, int g, const QtyRun& r,
                                     const intake::CountVol& flags, const CreditLine& l, bool date_tar_d,
                                     int mut_fd, const Num& coef) {
    // `s0` gathers the sum before indexing and `s1` the indexed one. Components outside the index
    // are added to both, after the multiplication.
    auto n = [a](shell::RowField at) { return shell::row_num(a, at); };
    Quantities q;
    // For kind 15 the group decides: its group 2 lines are worked out as hospital stays, its group
    // 1 lines in the part below.
    const bool hospital = r.vid == 2 || (r.vid == 15 && g == 2);
    const bool vol = flags.include, care = flags.stay24;
    const bool detail3 = l.detail == 3;
    const Num visit = n(f.visit[h]), bed = n(f.bed_day[h]);
    const Num dop = (r.vidstac == 0 || r.vidstac == 3) && date_tar_d ? n(f.sum_dop[h]) : Num();
    // Without the extra funds both stay zero, so the stationary branch can add them without
    // another test.
    const Num t1 = r.extra ? n(f.tar1_s[h]) : Num(), t2 = r.extra ? n(f.tar2_s[h]) : Num();
    const Num summa = n(f.summa[h]), sum_k = n(f.sum_k[h]);
    const Num sngl = n(f.sum_sngl[h]), sum_b = n(f.sum_b[h]), tf = n(f.summa_tf[h]);
    q.u = n(f.uet[h]);
    q.dop = dop;
    if (detail3) q.ns = summa;
    bool unchanged = false;
    if (hospital) {
        // From 2014 lines of these two specialities do not enter a stationary row at all.
        if (r.year >= 2014 && (l.speciality == 1242 || l.speciality == 1503)) return std::nullopt;
        if (r.vidtar == 2) q.ff = n(f.summa_ff[h]), q.tf = tf;
        // The `s0` and `ks` used below come out of this call, since nothing earlier in the
        // stationary branch sets them; a false result drops the line for this half.
        if (!hospital_stay(a, f, h, r.vidtar, r.vidstac, vol, care, detail3, q)) return std::nullopt;
        const bool fixed = r.vidtar == 6 || r.vidtar == 8;
        if (r.vidtar == 2) return q;
        const bool overbase = l.over_base != 0 && !detail3;
        // Tariffs 6 and 8 have a single amount. It moves to `s1` and `s0` is emptied, so the sum
        // is not shown twice.
        if (fixed) {
            q.s1 = q.s0, q.s0 = Num();
        } else if (r.vidstac != 3 || overbase) {
            q.s1 = Num();
            // The index applies to the base sum alone, so this must precede the additions. With a
            // base of 1000, a coefficient of 1.1 and a `sngl` of 50 under tariff 4, `s1` is 1100 +
            // 50 = 1150; adding first would give 1155.
            if (r.vidkoef != 0) {
                if (vol) q.s1 = shell::_FROUND(q.s0 * coef, 2);
                // Coefficient kind 3 leaves the sum of the care days as it is, although `s0` above
                // is multiplied by it.
                if (care) q.ks1 = r.vidkoef == 3 ? q.ks : shell::_FROUND(q.ks * coef, 2);
            } else {
                if (vol) q.s1 = sum_k;
                // `sum_care_k` is one field for the whole line, not a pair, so only half 1 takes
                // it; taking it for both halves would count it twice.
                if (care && h == 1) q.ks1 = n(f.sum_care_k);
            }
            if (vol) {
                // Tariff 5 passes both this test and the next, so it adds what tariffs 3 and 4 add
                // separately.
                if (r.vidtar == 3 || r.vidtar == 5) q.s0 += tf, q.s1 += tf;
                if (r.vidtar == 4 || r.vidtar == 5) q.s0 += sngl, q.s1 += sngl;
                if (r.vidtar == 7) q.s0 += sum_b, q.s1 += sum_b;
                if (r.vidstac == 0 && date_tar_d) q.s0 += n(f.sum_dop[h]), q.s1 += n(f.sum_dop[h]);
                q.s0 += t1 + t2, q.s1 += t1 + t2;
                q.t1 = t1, q.t2 = t2;
            }
        } else {
            // With `VIDSTAC` 3 a line that is not over the base shows only its supplement, the
            // same in both sums and without an index.
            q.s0 = q.s1 = vol ? n(f.sum_dop[h]) : Num();
        }
        return q;
    }
    // The other kinds.
    if (r.vid == 11) {
        // Kinds 11 and 12 share out the values of `disp_typ`: 1, 2 and from 7 up here, 3 to 6
        // there. Kind 11 also asks for the tag of the speciality.
        if (!((l.disp_typ == 1 || l.disp_typ == 2 || l.disp_typ >= 7) && l.param_ex.find("DISP_TYP") != std::string::npos))
            return std::nullopt;
        q.v = visit, q.s0 = summa;
    } else if (r.vid == 12) {
        if (l.disp_typ < 3 || l.disp_typ > 6) return std::nullopt;
        q.v = visit, q.s0 = r.vidtar == 6 ? sngl : summa;
    } else {
        // With detail 3 the bed field is a count of services and goes to `w`; `v` and `d` stay
        // zero, so such a line does not add to visits or days.
        if (detail3) q.w = bed;
        else q.v = visit, q.d = bed;
        const int disp_oplat = num(a, f.disp_oplat);
        switch (r.vidtar) {
        case 2:
            q.ff = n(f.summa_ff[h]), q.tf = tf;
            q.s0 = q.ff + tf;
            break;
        case 6: q.s0 = sngl; break;
        case 8:
            if (r.vidstac != 3) q.s0 = sum_b;
            break;
        default:
            // These lines take `sumv2` in place of `summa`. With `obr_vis` 2 the part `tar1_s`
            // comes off first, whether or not extra funds are shown, and is added back below only
            // when they are. `unchanged` makes the second sum repeat the first when no coefficient
            // is chosen.
            if ((l.disp_typ != 0 && disp_oplat == 0 && l.detail == 1) || (l.obr_vis == 2 && !l.date_tar)) {
                q.s0 = n(f.sumv2[h]) - (l.obr_vis == 2 ? n(f.tar1_s[h]) : Num());
                unchanged = true;
            } else if (l.disp_typ == 9 && l.disp_level == 1 && disp_oplat == 0 && l.detail == 0) {
                unchanged = true;
            } else if (l.obr_vis != 1) {
                q.s0 = summa;
            }
        }
    }
    // The entry test.
    bool enter = false;
    // From 2013 a line enters by its count, or by its sum under tariffs 6 and 8. A line with
    // `obr_vis` 1 and 3 visits is therefore dropped in 2016 under an ordinary tariff but enters in
    // 2018 with a zero sum.
    if (r.year >= 2013) {
        enter = (r.vidtar == 6 || r.vidtar == 8) ? q.s0 != Num()
                                                 : (q.v != Num() && (r.year >= 2018 || l.obr_vis != 1)) || q.w != Num();
    } else if (r.year == 2012) {
        enter = q.s0 != Num();
    } else {
        // Before 2012 the sum decides, except that tariff 3 also lets in a line that has visits
        // and no money.
        enter = q.s0 != Num() || (r.vidtar == 3 && q.v != Num());
    }
    if (!enter) return std::nullopt;
    // The sums.
    if (r.vid == 4) {
        // Without the tariff date the second sum of kind 4 stays zero while the first is kept.
        if (l.date_tar) q.s1 = sum_k;
        return q;
    }
    if (r.vid == 11 || r.vid == 12) {
        // `mut_fd` holds back the coefficient for kind 12 only; kind 11 is indexed whatever its
        // value.
        if (r.vidkoef != 0 && (r.vid == 11 || mut_fd == 0)) q.s1 = shell::_FROUND(q.s0 * coef, 2);
        else if (r.vid == 12 && r.vidtar == 6) q.s1 = sngl;
        else q.s1 = sum_k + (r.vid == 12 && r.vidtar == 4 ? sngl : Num());
        return q;
    }
    // Kind 5 and tariff 2 leave with `s1` at zero; under tariff 2 the money is in `ff` and `tf`.
    if (r.vid == 5 || r.vidtar == 2) return q;
    if (r.vidtar == 6 || r.vidtar == 8) {
        q.s1 = q.s0, q.s0 = Num();
        return q;
    }
    if (r.vidstac != 3) {
        // The order of the cases matters: a coefficient wins over `unchanged`, and `unchanged`
        // wins over the stored `sum_k`.
        if (r.vidkoef != 0 && mut_fd == 0) q.s1 = shell::_FROUND(q.s0 * coef, 2);
        else if (unchanged) q.s1 = q.s0;
        else q.s1 = l.obr_vis != 1 ? sum_k : Num();
        if (r.vidtar == 3 || r.vidtar == 5) q.s0 += tf, q.s1 += tf;
        if (r.vidtar == 4 || r.vidtar == 5) q.s0 += sngl, q.s1 += sngl;
        if (r.vidtar == 7) q.s0 += sum_b, q.s1 += sum_b;
        // Gives back what was taken off for `obr_vis` 2. With `sumv2` 500 and `tar1_s` 80 the base
        // is 420; when extra funds are included and nothing is indexed, both sums return to 500,
        // and otherwise they stay at 420.
        if (r.extra && l.obr_vis != 1) q.s0 += t1, q.s1 += t1, q.t1 = t1;
        if (r.vidstac == 0 && date_tar_d) q.s0 += n(f.sum_dop[h]), q.s1 += n(f.sum_dop[h]);
    } else if (l.over_base == 8 || l.over_base == 11) {
        q.s1 = unchanged ? q.s0 : l.obr_vis != 1 ? sum_k : Num();
    } else if (l.over_base == 9 || l.over_base == 10 || l.over_base == 12) {
        q.s0 = summa, q.s1 = sum_k;
    } else {
        q.s0 = q.s1 = n(f.sum_dop[h]);
    }
    return q;
}

// Whether the line's visits count (after the entry test): the kind's rule, and for kinds 1 and 16 only in
// places 1 and 2.
bool visits_count(int vid, const CreditLine& l) {
    // The place test comes first, so lines of kinds 1 and 16 at other places count without a look
    // at `disp_typ` or the tags.
    if ((vid == 1 || vid == 16) && l.place != 1 && l.place != 2) return true;
    if (vid == 2 || vid == 3 || vid == 4 || vid == 15) return true;
    return counts_visits(vid, l.disp_typ, l.detail, l.param_ex);
}

// The `VIDATT` filter of a line: 3 care of people attached to a non-holder, 4 to another holder.
bool passes_vidatt(int vidatt, int attach, int leaf, const std::string& p, int g) {
    // `attach` is the МО the patient is attached to and `leaf` the one being reported. Value 4
    // leaves out a holder's own patients, value 3 keeps those whose МО is no holder in that month
    // and group; other values let the line pass.
    if (vidatt == 3) return !intake::DEFMASTER(attach, p, g);
    if (vidatt == 4) return intake::DEFMASTER(attach, p, g) && attach != leaf;
    return true;
}

// The partner's name: an insurer, or with the attachment the partner МО.
std::string partner_name(int vidatt, int year, int partner) {
    // The condition must match the choice of partner in `collect6` and `PSVODPAR`: there the same
    // two cases put an МО code in `partner`, and looking it up among the insurers would give a
    // wrong name.
    if (vidatt == 2 || (vidatt == 4 && year < 2013)) return shell::SEEKTERLPU(partner);
    return shell::SEEKSMO(partner, true);
}
const char* kind_label(int vidatt, const std::string& kind) {
    if (kind == "1") return "МО-Фондодержатель";
    return vidatt == 2 ? "МО-Исполнители для МО-ФД" : "МО-Исполнитель";
}

// The coefficient of the chosen kind (`VIDKOEF` 1 territorial, 2 on the tariff, 3 intensive care).
Num coefficient(int vidkoef, int lpu, int year, int month, int place, const std::string& purpose) {
    // A value other than 1 and 2 falls through to the intensive care coefficient, so callers ask
    // only when `VIDKOEF` is not 0.
    const shell::TariffFactors t = shell::tariff_factors(lpu, YearMonth(year, month), place, purpose);
    return vidkoef == 1 ? t.territorial : vidkoef == 2 ? t.tariff : t.intensive;
}

// What the paraclinic rows of an МО and month depend on.
struct ParRun {
    // Both members are references, so the values and context must outlive the run. `month` is also
    // held inside `vr`, and the two have to be changed together.
    const ReportValues& v;
    const ReportContext& c;
    int insurer = 0;
    VolumeRun vr;
    int lpu = 0, month = 0, year = 0;
    bool holder = false;
};
using ParRowOf = std::function<SummaryRow&(const std::string& kind, int partner, const std::string& key,
                                           const Value& settlement)>;

// The paraclinic group's first place (the place whose coefficient the paraclinic lines take).
int paraclinic_place() {
    const auto places = shell::group_places(3);
    return places.empty() ? 0 : places.front().place;
}

// The paraclinic line under `par` as both readers take it: its purpose (group 30 split by the speciality's
// PCR tag between `VIDPAR` 30 and 90), the direction (`VIDLPU` 0 the polyclinic's, 1 the hospital's, 2 all)
// and the volume; 0 when it is not taken, else its sign.
int par_line_sign(const ReportValues& v, const VolumeRun& vr, dbf::Area* par, const VedPlaces& f, Specialities& specs,
                  int code, const LineFacts& l) {
    // Purposes 30 and 90 share code 30 in the table. The line is taken when the tag is present and
    // 90 was asked for, or absent and 30 was asked for, so no line falls into both reports.
    if (code == 30) {
        const std::string& tags = specs.of(num(par, f.doctor)).param_ex;
        if ((tags.find("{CV19PCR=1}") != std::string::npos) != (v.vidpar == 90)) return 0;
    }
    // `stacionar` 0 and 3 belong to the polyclinic's directions, 1 and 2 to the hospital's. With
    // `VIDLPU` 2 neither test applies.
    const int stacionar = num(par, f.stacionar);
    if ((v.vidlpu == 0 && stacionar != 0 && stacionar != 3) || (v.vidlpu == 1 && stacionar != 1 && stacionar != 2))
        return 0;
    // `VIDMZ` 2 takes everything but `over_mz` 3, other values ask for an equal `over_mz`. The
    // last part adds lines with `pr_nov` 2 to `VIDMZ` 1 when `resubmitted` is false, which is the
    // state after the user chose to take them into account.
    const bool volume = (v.vidmz == 2 && l.over_mz != 3) || v.vidmz == l.over_mz ||
                        (v.vidmz == 1 && l.pr_nov == 2 && !vr.resubmitted);
    if (!passes_volumes(volume, l, vr)) return 0;
    return line_sign(l, vr);
}

// The sums of a paraclinic line for population half `h`, signed; `plain_round` rounds the indexed sum by
// plain rounding rather than `_FROUND`.
struct ParSums {
    Num s0, s1, tf;
    // A line with volume but no money in the chosen tariff opens no row. The test also holds after
    // the sign is applied, as a nonzero sum stays nonzero.
    bool any() const { return s0 != Num() || s1 != Num() || tf != Num(); }
};
ParSums par_sums(const ReportValues& v, dbf::Area* par, const VedPlaces& f, std::size_t h, const Num& coef,
                 const Num& sign, bool plain_round) {
    ParSums o;
    const Num summa = shell::row_num(par, f.summa[h]), sngl = shell::row_num(par, f.sum_sngl[h]);
    // Tariffs 2 and 6 put their amount in `s1` and leave `s0` at zero. The others fill both sums,
    // and the parts of tariffs 3 to 5 are added after the index so that they are not multiplied.
    if (v.vidtar == 2) {
        o.s1 = shell::row_num(par, f.summa_ff[h]), o.tf = shell::row_num(par, f.summa_tf[h]);
    } else if (v.vidtar == 6) {
        o.s1 = sngl;
    } else {
        o.s0 = summa;
        if (v.vidkoef != 0) o.s1 = plain_round ? (o.s0 * coef).round(2) : shell::_FROUND(o.s0 * coef, 2);
        else o.s1 = shell::row_num(par, f.sum_k[h]);
        if (v.vidtar == 3 || v.vidtar == 5) o.s0 += shell::row_num(par, f.summa_tf[h]), o.s1 += shell::row_num(par, f.summa_tf[h]);
        if (v.vidtar == 4 || v.vidtar == 5) o.s0 += sngl, o.s1 += sngl;
    }
    // The sign comes last, after rounding, so a cancelling line takes off exactly the amount that
    // the same line with a plus would add.
    o.s0 *= sign, o.s1 *= sign, o.tf *= sign;
    return o;
}

// The population halves a paraclinic line counts for under the run's financing and insurer.
template <typename Body>
void par_groups(const ParRun& pr, dbf::Area* par, const VedPlaces& f, Body body) {
    // Maps the group numbers of `row_groups` to the positions in the paired fields: group 1 is
    // half 0, another group is half 1.
    for (const RowGroup& rg : row_groups(pr.c, par)) {
        const std::size_t h = rg.group == 1 ? 0 : 1;
        const std::string key = text::rtrim(shell::row_text(par, f.smofin[h]));
        if (!financing_counts(pr.c.lfin, key)) continue;
        // The insurer's code is the first two characters of the key: " 7_2_ 7" gives 7. An insurer
        // of 0 stands for all of them.
        if (pr.insurer && (pr.v.vidfin != 1 || std::atoi(key.substr(0, 2).c_str()) != pr.insurer)) continue;
        body(h, key);
    }
}

// `PSVODPAR`: the paraclinic rows of an МО and month of purpose `VIDPAR` (30 for 90), read once whatever
// the places of the paraclinic group, by settlement of the patients.
void PSVODPAR(const ParRun& pr, const VedPlaces& f, Specialities& specs, const ParRowOf& row_of) {
    const ReportValues& v = pr.v;
    dbf::Area* par = ws().area("PAR");
    const int code = v.vidpar == 90 ? 30 : v.vidpar;
    const std::string p = pr.c.year + two(pr.month);
    // The field tested in the loop must be the one that the chosen index starts with: `ATTACH` for
    // index 2, `NPPLPU` for index 1. With the other one the loop would stop at the first line of a
    // different МО.
    const shell::RowField who = v.vidatt == 2 ? f.attach : f.npplpu;
    const std::string head = key_n(pr.lpu, 4) + key_n(pr.month, 2) + std::to_string(code);
    Num coef = Num(1);
    // One coefficient serves the МО and month, so it is read before the loop and not at each line.
    if (v.vidkoef != 0) coef = coefficient(v.vidkoef, pr.lpu, pr.year, pr.month, paraclinic_place(), " ");
    for (bool ok = dbf::seek_in(par, v.vidatt == 2 ? 2 : 1, Value(head));
         ok && !par->eof() && num(par, who) == pr.lpu && num(par, f.month) == pr.month; par->skip()) {
        const std::string purpose = text::alltrim(shell::row_text(par, f.purpose));
        if (std::atoi(purpose.c_str()) != code) {
            // Purposes are compared as text, the way the seek key holds them. A greater one means
            // that the wanted lines are behind, a smaller one is passed over.
            if (purpose > std::to_string(code)) break;
            continue;
        }
        LineFacts l = facts(par, f);
        if (!passes_vidoth(v.vidoth, l) || !passes_vidatt(v.vidatt, l.attach, pr.lpu, p, 3)) continue;
        // `VIDSTAC` 0 takes all lines, 1 those within the base, 3 those over it; another value
        // takes none.
        if (!(v.vidstac == 0 || (v.vidstac == 1 && l.over_base == 0) || (v.vidstac == 3 && l.over_base != 0))) continue;
        const int sgn = par_line_sign(v, pr.vr, par, f, specs, code, l);
        if (sgn == 0) continue;
        const Num sign(sgn);
        std::string kind;
        int partner = num(par, f.nppsmo);
        if (v.vidatt == 2) {
            // With `VIDATT` 2 the lines are found by the МО of attachment, so the partner is the
            // МО that did the work, and kind "1" marks services it did for its own patients.
            kind = l.npplpu == pr.lpu ? "1" : "2";
            partner = l.npplpu;
        } else {
            kind = (pr.holder && l.attach == pr.lpu) ? "1" : "2";
            if (v.vidatt == 4 && pr.year < 2013) partner = l.attach;
        }
        par_groups(pr, par, f, [&](std::size_t h, const std::string& key) {
            const Num vol = shell::row_num(par, f.visit[h]) * sign;
            if (vol == Num()) return;
            const ParSums sums = par_sums(v, par, f, h, coef, sign, false);
            if (!sums.any()) return;
            // The row is asked for only after the volume and sum tests, since `row_of` would
            // otherwise leave rows of zeros. The reference is used at once, because the next new
            // row may move it.
            SummaryRow& r = row_of(kind, partner, key, shell::SEEKCITY1(shell::row_text(par, f.codcity)));
            GETMASPAR(r.cells, v.vidpar, v.vidtar, num(par, f.stacionar), text::alltrim(shell::row_text(par, f.rsrch_id)),
                      vol, shell::row_num(par, f.uet[h]) * sign, sums.s0, sums.s1, sums.tf);
        });
    }
}

// The settlement codes of territory `ter` as the paraclinic lines hold them: the `SPIMNS` rows whose group
// (`GRP_ID`) or МО (`NPPLPU`) lies in the territory; a code is kept to its first 8 characters (the city's
// "74000000002" whole), padded to 11.
std::set<std::string> settlements_of(int ter) {
    std::set<std::string> codes;
    dbf::Area* sp = ws().area("SPIMNS");
    if (!sp) return codes;
    // Many rows of `SPIMNS` name the same codes, so each territory lookup is kept. Code 0 means no
    // МО and is turned away before the lookup.
    std::map<int, int> territory;  // register code -> its territory
    auto in_territory = [&](int code) {
        if (code == 0) return false;
        auto it = territory.find(code);
        if (it == territory.end())
            it = territory.emplace(code, static_cast<int>(shell::SEEKTER(code, true).at(2).num().to_int())).first;
        return it->second == ter;
    };
    dbf::KeepPlace keep(sp);
    for (sp->top(); !sp->eof(); sp->skip()) {
        if (!in_territory(static_cast<int>(fld::n(sp, "GRP_ID"))) && !in_territory(static_cast<int>(fld::n(sp, "NPPLPU"))))
            continue;
        const std::string code = text::alltrim(fld::text(sp, "KOD_KL"));
        // A code "74000001001" becomes "74000001" and three blanks. The padding is needed because
        // `PPARTERLPU` compares it with the line's code padded to the same 11 characters.
        codes.insert(text::padr(code == "74000000002" ? code : code.substr(0, 8), 11));
    }
    return codes;
}

// `PPARTERLPU`: the paraclinic services that any МО rendered to the patients of the settlements of territory
// `ter` in the run's months, one row per МО (cells n+1 and n+9 the МО's territory, n+10 its code). The lines
// are read once per МО and month, whatever the places of the paraclinic group, and an indexed sum takes the
// coefficient of the МО that rendered the service.
std::vector<SummaryRow> PPARTERLPU(const ParRun& run, const VedPlaces& f, Specialities& specs, int ter, int n) {
    std::vector<SummaryRow> rows;
    const ReportValues& v = run.v;
    dbf::Area* par = ws().area("PAR");
    dbf::Area* lpu = ws().area("LPU");
    const std::set<std::string> codes = settlements_of(ter);
    // Without settlements no line could match, so the pass over all МО and months is spared.
    if (!par || !lpu || codes.empty()) return rows;
    std::vector<int> mos;
    {
        dbf::KeepPlace keep(lpu);
        for (lpu->top(); !lpu->eof(); lpu->skip()) mos.push_back(static_cast<int>(fld::n(lpu, "NPP")));
    }
    const int code = v.vidpar == 90 ? 30 : v.vidpar;
    const int place = paraclinic_place();
    int shown = -1;  // the territory last printed as progress
    for (int m = run.c.nbeg; m <= run.c.nend; ++m) {
        // The run is copied for each month, and the month is set in the copy and in its volume
        // part, which the filter for resubmitted lines reads.
        ParRun pr = run;
        pr.month = m;
        pr.vr.month = m;
        for (int mo : mos) {
            if (v.vidfin == 1 && !shell::FINLPU(mo, m)) continue;
            const std::string head = key_n(mo, 4) + key_n(m, 2) + std::to_string(code);
            // The coefficient is looked up at the first line that counts, so an МО with no
            // services for these settlements costs no lookup.
            bool coef_read = false;
            Num coef = Num(1);
            for (bool ok = dbf::seek_in(par, 1, Value(head));
                 ok && !par->eof() && num(par, f.npplpu) == mo && num(par, f.month) == m; par->skip()) {
                const std::string purpose = text::alltrim(shell::row_text(par, f.purpose));
                if (std::atoi(purpose.c_str()) != code) {
                    if (purpose > std::to_string(code)) break;
                    continue;
                }
                // The whole padded code has to be equal; a longer code that merely begins like one
                // of the set does not match.
                if (!codes.count(text::padr(std::string(shell::row_text(par, f.codcity)), 11))) continue;
                const LineFacts l = facts(par, f);
                const int sgn = par_line_sign(v, pr.vr, par, f, specs, code, l);
                if (sgn == 0) continue;
                const Num sign(sgn);
                if (v.vidkoef != 0 && !coef_read) coef = coefficient(v.vidkoef, mo, run.year, m, place, " "), coef_read = true;
                par_groups(pr, par, f, [&](std::size_t h, const std::string& key) {
                    const Num vol = shell::row_num(par, f.visit[h]) * sign;
                    if (vol == Num()) return;
                    const ParSums sums = par_sums(v, par, f, h, coef, sign, true);
                    if (!sums.any()) return;
                    // The МО code in `tail[5]` alone identifies the row. Its partner and key are
                    // those of the line that opened it, and lines with other keys add to the same
                    // cells.
                    auto it = std::find_if(rows.begin(), rows.end(), [&](const SummaryRow& r) { return r.tail[5].num() == Num(mo); });
                    if (it == rows.end()) {
                        const Value t = shell::SEEKTER(mo, true);
                        const int t_code = static_cast<int>(t.at(2).num().to_int());
                        if (t_code != shown && term::installed()) term::con().qout(t.at(1).text().substr(0, 48));
                        shown = t_code;
                        const int smo = num(par, f.nppsmo);
                        SummaryRow r;
                        r.name = shell::SEEKLPU(mo), r.partner = smo, r.key = key;
                        r.settlement = std::to_string(t_code);
                        // Cells are used from 1 up to n, so n + 1 are made and index 0 stays
                        // unused.
                        r.cells.assign(static_cast<std::size_t>(n) + 1, Num());
                        r.tail = {t.at(1), Value(shell::SEEKSMO(smo, true)), Value(Num(smo), 0),
                                  Value(shell::SEEKSMOFIN(key)), Value(key), Value(Num(mo), 0), Value(std::string()),
                                  Value(std::string()), t.at(1), Value(Num(t_code), 0)};
                        rows.push_back(std::move(r));
                        it = rows.end() - 1;
                    }
                    GETMASPAR(it->cells, v.vidpar, v.vidtar, num(par, f.stacionar),
                              text::alltrim(shell::row_text(par, f.rsrch_id)), vol, shell::row_num(par, f.uet[h]) * sign,
                              sums.s0, sums.s1, sums.tf);
                });
            }
        }
    }
    return rows;
}

// The document title of a kind of care: its prefix, the run's title and the extra-funds note.
std::string kind_title(const SetRun& r, int vidlpu, const std::string& title) {
    // The period packs year and last month: 202311 gives 2023 and 11, which is the first period
    // whose note also names the federal fund.
    const int year = r.period / 100, nend = r.period % 100;
    const std::string ffoms = (year == 2023 || year == 2024) && nend >= 11 ? "/ФФОМС" : "";
    const std::string poly_extra = r.extra ? " (включая доп.фин. из средств МБТ субъекта" + ffoms + ")" : "";
    std::string head, tail;
    switch (r.vid) {
    case 1: case 16:
        head = std::string("Сводный отчет по ") + (r.vid == 1 ? "поликлинике " : "АПП (вкл.стоматологию) ");
        tail = poly_extra;
        break;
    case 2:
        head = "Сводный отчет по стационару ";
        if (r.extra)
            tail = year == 2015 ? " (включая доп.лек.обеспечению за счет средств НСЗ ФФОМС)"
                                : " (включая доп.фин. из средств МБТ субъекта)";
        break;
    case 15:
        head = "Сводный отчет по МП, оказанной в условиях дневных стационаров ";
        if (r.extra) tail = " (включая доп.фин. из средств МБТ субъекта)";
        break;
    case 5: head = "Сводный отчет по объемам в поликлинике "; break;
    case 3: {
        std::string name;
        // The name comes from a global list of name and code pairs. If the list is missing or
        // lacks the purpose, the quotes in the title stay empty.
        Value list = Vars::global().get("APARPURPOSE");
        for (std::size_t i = 1; list.is_array() && i <= list.len(); ++i)
            if (list.at(i).at(2).num() == Num(r.vidpar)) name = text::alltrim(list.at(i).at(1).text());
        std::string direction;
        if (vidlpu != 2) direction = std::string("|(по направлениям из ") + (vidlpu == 0 ? "поликлиники" : "стационара") + ")";
        // The name and `title` are already in code page 866, so only the literals are converted;
        // passing the joined text through the conversion would spoil those two.
        return text::to_cp866("Сводный отчет по паракл.услугам '") + name + "'" + title + text::to_cp866(direction);
    }
    case 4: {
        head = "Сводный отчет по скорой помощи ";
        switch (r.nvidpf) {
        case 2: head += "(с учетом проведения ТЛТ и мед.эвакуации)"; break;
        case 8: head += ", оказанной с проведением ТЛТ,"; break;
        case 9: head += ", оказанной с проведением мед.эвакуации),"; break;
        case 0: head += ", оказанной с проведением ТЛТ и мед.эвакуации),"; break;
        default: break;
        }
        if (r.extra) tail = " (включая доп.фин. из средств МБТ ФФОМС)";
        break;
    }
    case 17: case 18: case 19:
        head = std::string("Объемы и суммы по ") +
               (r.vid == 17 ? "АПП " : r.vid == 18 ? "стоматологии " : "АПП (вкл.стоматологию) ");
        tail = poly_extra;
        break;
    case 11: head = "Сводный отчет по диспансеризации "; break;
    case 12: head = "Сводный отчет по мед.осмотрам "; break;
    default: break;
    }
    return text::to_cp866(head) + title + text::to_cp866(tail);
}

}  // namespace

std::vector<Value> row_cells(const SummaryRow& r) {
    std::vector<Value> out{Value(r.name)};
    // Cells 0 and 1 are left out, since the name takes their place. With n + 1 cells this gives
    // the name and n - 1 numbers, n values in all, so `tail[0]` lands in cell n + 1 and `tail[8]`
    // in cell n + 9, counted from 1.
    for (std::size_t i = 2; i < r.cells.size(); ++i) out.emplace_back(r.cells[i], 2);
    out.insert(out.end(), r.tail.begin(), r.tail.end());
    return out;
}

// False means that the report was refused or given up, and `out` is then untouched, since it is
// filled only at the end. The questions come before the reading, because their answers decide
// which lines count and how the columns are built.
bool collect6(const ReportRun& run, Collected& out) {
    const ReportValues& v = run.v;
    const ReportContext& c = run.ctx;
    const std::string& y = c.year;
    const int year = std::stoi(y.empty() ? "0" : y);
    const std::string first = y + two(c.nbeg);
    // The attachment reports cover only the window of the attachment pilot.
    if (v.vidatt > 1 &&
        (first < var_text("CBEGATTACH") || (first > var_text("CENDATTACH") && year < 2013))) {
        static const char* const labels[] = {"МО всем гражданам (по перс.учету)",
                                             "всеми МО обл.гражд.,прикрепл.к МО-ФД(пилотам)",
                                             "МО в кач.МО-И гражд.,прикрепл.к МО-И(не пилотам)",
                                             "МО в кач.МО-И гражд.,прикрепл.к МО-ФД(пилотам)"};
        const int i = std::clamp(v.vidatt, 1, 4) - 1;
        ui::PMSG(text::to_cp866(std::string("Сообщение| Извините, отчет по мед.услугам, оказанным|") + labels[i] +
                                "|можно посмотреть только с декабря 2009г. по декабрь 2010г."));
        return false;
    }
    const int vidlong_r = v.vid == 2 ? v.vidlong_r : 0;

    // Extra funds.
    ExtraFundsRun er;
    er.year = year, er.vid = v.vid, er.vidstac = v.vidstac, er.vidtar = v.vidtar, er.nvidpf = v.vidpf;
    er.typ = v.typ, er.nbeg = c.nbeg, er.nend = c.nend, er.on_territory = false;
    int node_code = 0;
    {
        // Read before `walk_list` runs over `LPU`: the row current now is the node the user stands
        // on, and a node without a parent is a territory. The settlement rows at the end need its
        // code.
        dbf::Area* l = ws().area("LPU");
        er.on_territory = l && fld::n(l, "NPPPREV") == 0;
        node_code = l ? static_cast<int>(fld::n(l, "NPP")) : 0;
    }
    // `extra_funds_condition` calls this to ask about the selected node. It captures `run`, `v`
    // and `c` by reference and is used only within this method.
    const NodeTest node = [&](int kind, int from, int to, std::initializer_list<int> places) {
        ExtraKindQuery q;
        q.form = 6, q.typ = v.typ, q.kind = kind, q.month_from = from, q.month_to = to, q.places = places;
        q.vidstac = v.vidstac, q.nbeg = c.nbeg;
        return FVIEWDLO17(q, run.lpu_row);
    };
    bool extra = false;
    if (extra_funds_condition(er, node)) {
        std::string q = year == 2015 ? "Запрос|Включать в отчет доп.лек.обеспечение за счет средств НСЗ ФФОМС ?"
                                     : std::string("Запрос|Включать данные о доп.финансировании из средств МБТ субъекта") +
                                           ((year == 2023 || year == 2024) && c.nend >= 11 ? "/ФФОМС" : "") + " ?";
        extra = ui::PMSG(text::to_cp866(q), text::to_cp866("~Да|~Нет "), 2, 2) == 1;
    }
    // Resubmitted volumes.
    bool resubmitted = true;
    std::string title_note;
    if (((year >= 2016 && v.vid != 3) || year >= 2020) && c.nend != 1 &&
        (v.vidmz == 2 || (v.vidmz == 1 && c.nbeg != c.nend))) {
        const std::string q = std::string("Запрос|") + (v.vidmz == 2 ? "Исключить" : "Учитывать") +
                              " повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?";
        resubmitted = ui::PMSG(text::to_cp866(q), text::to_cp866("~Да|~Нет "), 2, 2) != 1;
        title_note = std::string("(") +
                     (resubmitted ? (v.vidmz == 2 ? "включены" : "не учтены") : (v.vidmz == 2 ? "исключены" : "учтены")) +
                     " повторно поданные объемы МП, снятые ранее с оплаты по причине превышения МЗ)";
    }
    // The insurer.
    int insurer = 0;
    // An `insurer` of 0 means all insurers. When the user asks for a single one and then leaves
    // the picker without a choice, the whole report is given up.
    if (v.vidfin == 1 &&
        ui::PMSG(text::to_cp866("Запрос|Посмотрим финансирование ч/з ВСЕ СМО?"), text::to_cp866("~Да|~Нет "), 1, 1) == 2) {
        insurer = GETSMO(0);
        if (insurer == 0) return false;
    }

    TitleCond tc;
    tc.vidoth = v.vidoth, tc.vidfin = v.vidfin, tc.smo = insurer, tc.vidpop = v.vidpop, tc.vidatt = v.vidatt;
    tc.vidlong_r = vidlong_r, tc.vidmz = v.vidmz, tc.vidmo = run.vidmo, tc.vidpf = v.vidpf, tc.vidstac = v.vidstac;
    tc.vid = v.vid;
    // `title` is in code page 866 from here on, so each further piece is converted before it is
    // joined.
    std::string title = FTITLE1(v.kvart, v.typ, c.nbeg, c.nend, y, tc) + text::to_cp866(title_note);
    if (v.vidkoef != 0)
        title += text::to_cp866(std::string(", (коэфф.инд. ") +
                                (v.vidkoef == 1 ? "терр." : v.vidkoef == 2 ? "на тариф" : "на реан.") + ")");
    title = PTITLETAR(v.vidtar, v.tarmes) + "|" + title;
    const std::string word =
        text::to_cp866(v.vidfin == 1 ? "СМО" : c.lter ? "филиала" : "МО");

    // The МО of the selection.
    std::vector<Leaf> leaves;
    LeafData ld;
    ld.alias = v.vid == 3 ? "PAR" : "VED";
    ld.tarpf = true;
    ld.vid = v.vid;
    walk_list(v.typ, run.lpu_row, [&] {
        dbf::Area* l = ws().area("LPU");
        GODOWN3(fld::n(l, "NPP"), leaves, ld);
    });
    // With `lter` the leaves stay in the order of the walk. The rows of a territory are closed
    // when its code changes, so its leaves must follow one another; a return to it later would
    // start a second block.
    if (!c.lter && leaves.size() > 1)
        std::stable_sort(leaves.begin(), leaves.end(),
                         [](const Leaf& a, const Leaf& b) { return text::upper(a.name) < text::upper(b.name); });

    // The column set.
    SetRun sr;
    sr.vid = v.vid, sr.vidtar = v.vidtar, sr.nvidpf = v.vidpf, sr.vidpar = v.vidpar, sr.vidstac = v.vidstac;
    sr.period = year * 100 + c.nend, sr.one_month = c.nbeg == c.nend, sr.extra = extra, sr.word = word;
    sr.sum_caption = sum_caption(v.vidtar);
    // A run without a column set gets an empty one, and its rows are still collected by the width
    // from `set_width`.
    const ColumnSet* set = column_set(sr);
    const BuiltSet built = set ? build_set(*set, sr) : BuiltSet{};
    const int n = set_width(sr);
    // With `VIDFIN` 2 the financing keys are merged: `row_of` then ignores the key, and a row
    // keeps the one of the line that opened it.
    const bool by_key = v.vidfin != 2;
    // Cleared before the reading because the variable is global: a flag left by an earlier run
    // would otherwise reach the layout.
    Vars::global().set("LPENS", Value(false));

    const QtyRun qr{v.vid, v.vidtar, v.vidstac, v.vidkoef, year, extra};
    const CreditRun cr{v.vid, v.vidtar, v.vidstac, v.vidpf, year, extra, v.tarmes};
    Specialities specs;
    // `rows` holds only the leaf or territory being read, which keeps the search in `row_of` short
    // and lets `flush` sort each block on its own; finished blocks go to `result`.
    std::vector<SummaryRow> result, rows;
    // The rows of earlier months' care by date of care (kind, date, key).
    std::vector<SummaryRow> dated_rows, dated_result;
    // `dates[i]` is the date of care of `dated_rows[i]`, so both grow in `dated_row` and are
    // emptied together in `flush`.
    std::vector<Date> dates;
    std::string territory_name;
    int territory_code = -1;

    // Rows within a territory (or leaf): by kind, then the key class and label, then the partner's name.
    auto flush = [&] {
        auto sort_key = [&](const SummaryRow& r) {
            std::string k = r.kind;
            if (by_key) {
                const std::string cls = r.key == "-1" ? "" : r.key.rfind(" 3", 0) == 0 ? "  " : " ";
                // The label is padded to 60 characters so that the partner's name, which follows
                // in the sort key, is compared only among rows with equal labels.
                k += cls + text::padr(text::upper(shell::SEEKSMOFIN(r.key)), 60);
            }
            return k + (r.partner == 0 ? "" : " ") + text::upper(r.tail[1].text());
        };
        std::vector<std::pair<std::string, SummaryRow*>> keyed;
        // The sort works on pointers, and the rows are moved out only afterwards. `rows` must not
        // change in between, or the pointers would dangle.
        for (auto& r : rows) keyed.emplace_back(sort_key(r), &r);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (auto& [k, r] : keyed) result.push_back(std::move(*r));
        rows.clear();
        // The dated rows: by key class, label and date.
        std::vector<std::pair<std::string, std::size_t>> by_date;
        for (std::size_t i = 0; i < dated_rows.size(); ++i) {
            const SummaryRow& r = dated_rows[i];
            const std::string cls = r.key == "-1" ? "" : r.key.rfind(" 3", 0) == 0 ? "  " : " ";
            // The date goes in as year, month and day, so comparing it as text puts it in order of
            // time.
            by_date.emplace_back(r.kind + cls + text::padr(text::upper(shell::SEEKSMOFIN(r.key)), 60) + dates[i].dtos(), i);
        }
        std::stable_sort(by_date.begin(), by_date.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (auto& [k, i] : by_date) dated_result.push_back(std::move(dated_rows[i]));
        dated_rows.clear(), dates.clear();
    };
    // The row of (kind, partner, key), created when missing.
    auto row_of = [&](const std::string& kind, int partner, const std::string& partner_name, const std::string& key,
                      const char* kind_label, const std::string& name, long code,
                      const Value* city = nullptr) -> SummaryRow& {
        // Only paraclinic lines pass a settlement. For the others the text is empty, and the
        // comparison does not split their rows.
        const std::string settlement = city && city->is_array() ? text::alltrim(str(city->at(2).num(), 20)) : std::string();
        for (auto& r : rows)
            if (r.kind == kind && r.partner == partner && (!by_key || r.key == key) && r.settlement == settlement)
                return r;
        SummaryRow r;
        r.kind = kind, r.partner = partner, r.key = key, r.name = name, r.settlement = settlement;
        r.cells.assign(static_cast<std::size_t>(n) + 1, Num());
        // Cells 8 to 11 are spare numbers with a use per kind of row: the settlement's name and
        // code, the per-capita rates of a single month, or the pensioner surcharge in cell 8.
        r.tail = {Value(territory_name), Value(partner_name), Value(Num(partner), 0), Value(shell::SEEKSMOFIN(key)),
                  Value(key), Value(Num(code), 0), Value(text::to_cp866(kind_label)), Value(kind),
                  Value(Num(), 2), Value(Num(), 2), Value(Num(), 2), Value(Num(), 2)};
        if (city && city->is_array()) r.tail[8] = city->at(1), r.tail[9] = city->at(2);
        rows.push_back(std::move(r));
        return rows.back();
    };

    auto dated_row = [&](const std::string& kind, int partner, const std::string& key, const Date& when,
                         const std::string& name, long code) -> SummaryRow& {
        for (std::size_t i = 0; i < dated_rows.size(); ++i)
            if (dated_rows[i].kind == kind && dates[i] == when && dated_rows[i].key == key) return dated_rows[i];
        SummaryRow r;
        r.kind = kind, r.partner = partner, r.key = key, r.name = name;
        r.cells.assign(static_cast<std::size_t>(n) + 1, Num());
        // Unlike in `row_of`, cell 2 holds the date of care in place of the partner's code.
        r.tail = {Value(territory_name), Value(shell::SEEKSMO(partner, true)), Value(when), Value(shell::SEEKSMOFIN(key)),
                  Value(key), Value(Num(code), 0), Value(text::to_cp866(kind_label(v.vidatt, kind))), Value(kind),
                  Value(Num(), 2), Value(Num(), 2), Value(Num(), 2), Value(Num(), 2)};
        dated_rows.push_back(std::move(r));
        dates.push_back(when);
        return dated_rows.back();
    };

    // The groups of a line whatever its financing (the identified persons' adjustment reads them all).
    ReportContext any_financing = c;
    any_financing.lfin = Financing::All;

    dbf::Area* ved = ws().area("VED");
    dbf::Area* par = ws().area("PAR");
    dbf::Area* pcnt = ws().area("PCNT");
    std::optional<VedPlaces> fv, fp;
    if (ved) fv.emplace(ved);
    if (par) fp.emplace(par);
    dbf::KeepPlace keep_ved(ved), keep_par(par);
    const std::string pens_from = var_text("CBEGPENS"), pens_to = var_text("CENDPENS");
    // The partners' names, each looked up once (a line names its partner at every half it credits).
    std::map<int, std::string> partner_names;
    // The reference stays valid as more names are added, because a `std::map` leaves its elements
    // in place.
    auto partner_of = [&](int partner) -> const std::string& {
        auto [it, fresh] = partner_names.try_emplace(partner);
        if (fresh) it->second = partner_name(v.vidatt, year, partner);
        return it->second;
    };

    // Runs once past the last leaf. The extra pass has the territory code -1, which differs from a
    // real code and so closes the last territory before the loop is left.
    for (std::size_t li = 0; li <= leaves.size(); ++li) {
        // The territory of the leaf; with `LTER` a new territory closes the rows of the previous one.
        Value ter = li < leaves.size() ? shell::SEEKTER(static_cast<int>(leaves[li].npp), true) : Value();
        const int ter_code = ter.is_array() ? static_cast<int>(ter.at(2).num().to_int()) : -1;
        if (c.lter && ter_code != territory_code) flush();
        if (li == leaves.size()) break;
        const Leaf& leaf = leaves[li];
        territory_code = ter_code;
        territory_name = ter.is_array() ? ter.at(1).text() : std::string();
        const int lpu = static_cast<int>(leaf.npp);
        // With `lter` the row bears the territory's name and code, so the МО of one territory
        // share the rows that have the same kind, partner and key.
        const std::string row_name = c.lter ? territory_name : text::rtrim(leaf.name);
        const long row_code = c.lter ? territory_code : leaf.npp;
        Num pension;
        if (term::installed()) term::con().qout(leaf.name.substr(0, 48));
        for (int m = c.nbeg; m <= c.nend; ++m) {
            const std::string p = y + two(m);
            for (int g : groups_of(v.vid)) {
                const bool holder = intake::DEFMASTER(lpu, p, g);
                // Whether an МО is a holder is asked anew for each month and group, so `VIDMO` can
                // take it in one month and pass it by in another.
                if (!(run.vidmo <= 0 || (run.vidmo == 1 && holder) || (run.vidmo == 2 && !holder))) continue;
                // Per-capita rows.
                if (year >= 2013 && v.vidfin != 2 && v.vidmz != 1 && v.vidmz != 3 && v.vidoth != 2 && pcnt &&
                    ((v.vid == 4 && (v.vidpf == 3 || v.vidpf == 2)) ||
                     ((v.vid == 1 || v.vid == 16 || v.vid == 17 || v.vid == 19) && holder && v.vidpf >= 1 &&
                      v.vidpf <= 3 && v.vidatt <= 2 && v.vidstac != 3))) {
                    PerCapitaRates rates = per_capita_rates(v.vid, v.vidtar, year * 100 + m, extra,
                                                                  [&](int typ) {
                                                                      return intake::FSEEKTARPF(typ, lpu,
                                                                                                Date::ymd(year, m, 1));
                                                                  });
                    if (rates.any()) {
                        dbf::KeepPlace keep(pcnt);
                        // Kind 4 reads type 1, the polyclinic kinds type 2: for МО 37 in May 2013
                        // the latter key is " 2201305  37". The same text, rebuilt from the
                        // fields, ends the loop.
                        const std::string head = std::string(v.vid == 4 ? " 1" : " 2") + p + key_n(lpu, 4);
                        for (bool ok = dbf::seek_in(pcnt, 1, Value(head)); ok && !pcnt->eof(); pcnt->skip()) {
                            if (key_n(fld::n(pcnt, "TYP"), 2) + fld::text(pcnt, "DAT") + key_n(fld::n(pcnt, "COD_LPU"), 4) !=
                                head)
                                break;
                            const int smo = static_cast<int>(fld::n(pcnt, "COD_SMO"));
                            if (insurer && insurer != smo) continue;
                            const Num cnt = fld::num(pcnt, "CNT");
                            // From 2023 the count for the per-capita sum comes from its own field,
                            // while the plain count is still passed beside it.
                            const Num q = year >= 2023 ? fld::num(pcnt, "CNT_PF") : cnt;
                            PerCapita pc = per_capita(rates, v.vid, v.vidtar, year * 100 + m, extra, q, cnt);
                            pc.one_month = sr.one_month && !c.lter;
                            // For insurer 7 this gives " 7_2_ 7", the form of the keys on the
                            // lines, so that lines of kind "1" with this partner and key add to
                            // the same row.
                            const std::string key = key_n(smo, 2) + "_2_" + key_n(smo, 2);
                            SummaryRow& r = row_of("1", smo, shell::SEEKSMO(smo, true), key, "МО-Фондодержатель",
                                                   row_name, row_code);
                            credit_per_capita(cr, pc, r.cells);
                            // Rates are shown only for a single month and a single МО: over
                            // several of either the row is a sum, and one rate would not describe
                            // it.
                            if (pc.one_month) {
                                r.tail[8] = Value(rates.r, 2), r.tail[9] = Value(v.vid == 4 ? rates.r4 : rates.r1, 2);
                                r.tail[10] = Value(rates.r2, 2), r.tail[11] = Value(rates.r4, 2);
                            }
                        }
                    }
                }
                if (!((v.vidfin != 1 || shell::FINLPU(lpu, m)) && (v.vidatt != 2 || holder))) continue;
                // An empty `CBEGPENS` switches the surcharge off; without that test an empty text
                // would pass as an early start.
                const bool pensioners = v.vid == 1 && !pens_from.empty() && pens_from <= p && p <= pens_to &&
                                        shell::FINLPU3(lpu, m);
                VolumeRun vr{v.vidmz, resubmitted, m, c.nbeg, c.nend};
                if (g == 3) {
                    if (par && fp)
                        PSVODPAR(ParRun{v, c, insurer, vr, lpu, m, year, holder}, *fp, specs,
                                 [&](const std::string& kind, int partner, const std::string& key,
                                     const Value& city) -> SummaryRow& {
                                     return row_of(kind, partner, partner_of(partner), key,
                                                   kind_label(v.vidatt, kind), row_name, row_code, &city);
                                 });
                    // Group 3 has its own table and reader, so the loop over the `VED` places is
                    // left out for it.
                    continue;
                }
                if (!ved || !fv) continue;
                const VedPlaces& f = *fv;
                for (const auto& [place, purposes, _] : shell::group_places(g)) {
                    if (!place_fits(v.vid, place, purposes)) continue;
                    // The coefficient of the place (and of the hospital's day-stay purpose apart).
                    Num coef_k = Num(1), coef_d = Num(1);
                    if (v.vidkoef != 0) {
                        // From July 2011 places 5 and 15 have a separate coefficient for the day
                        // stay. Elsewhere both variables hold the same value, so the line loop can
                        // choose by purpose without asking about the place.
                        const bool split = (place == 5 || place == 15) && p >= "201107";
                        coef_k = coefficient(v.vidkoef, lpu, year, m, place, split ? "\x8a " : " ");
                        coef_d = split ? coefficient(v.vidkoef, lpu, year, m, place, "\x84 ") : coef_k;
                    }
                    const shell::RowField who = v.vidatt == 2 ? f.attach : f.npplpu;
                    // The specialities' tags are looked up once per code, not by the relations at every line.
                    const Unrelated unrelated("VED");
                    // Index and field go together as in `PSVODPAR`: index 4 begins with the МО of
                    // attachment, index 1 with the one that rendered the care. The three
                    // comparisons end the run of lines found by the seek.
                    for (bool ok = dbf::seek_in(ved, v.vidatt == 2 ? 4 : 1,
                                                Value(key_n(lpu, 4) + key_n(m, 2) + key_n(place, 2)));
                         ok && !ved->eof() && num(ved, who) == lpu && num(ved, f.month) == m && num(ved, f.place) == place;
                         ved->skip()) {
                        LineFacts l = facts(ved, f);
                        CreditLine cl;
                        cl.speciality = num(ved, f.doctor);
                        const Specialities::Tags& tags = specs.of(cl.speciality);
                        // Set before the filters are called, since `facts` leaves the tags empty
                        // and the line is handed to them as a whole.
                        l.param_ex = tags.param_ex;
                        if (skips_line(v.vid, l) || !passes_payment(v.vid, v.vidpf, l)) continue;
                        const auto flags = intake::FCOUNT_VOL(g, v.vidtar, v.vidmz, l.over_mz, l.place, l.purpose,
                                                              l.pr_nov, resubmitted);
                        if (!passes_vidoth(v.vidoth, l) || !passes_vidtar(v.vidtar, v.vid, l) ||
                            !passes_vidatt(v.vidatt, l.attach, lpu, p, g) || !passes_long_r(vidlong_r, l) ||
                            !passes_vidstac(v.vidstac, l) || !passes_extra_funds(extra, l) ||
                            !passes_volumes(flags.include, l, vr) || purposes.find(l.purpose) == std::string::npos)
                            continue;
                        const int sign = line_sign(l, vr);
                        cl.group = g, cl.place = l.place, cl.purpose = l.purpose.empty() ? ' ' : l.purpose[0];
                        cl.detail = l.detail, cl.obr_vis = num(ved, f.obr_vis), cl.disp_typ = num(ved, f.disp_typ);
                        cl.disp_level = num(ved, f.disp_level), cl.hmp_id = l.hmp_id, cl.over_base = l.over_base;
                        cl.fin_src = l.fin_src, cl.ksg_sluch = num(ved, f.ksg_sluch), cl.sp_spec = num(ved, f.sp_spec);
                        cl.typed = tags.typed, cl.pens = first_char(ved, f.pens), cl.kval = first_char(ved, f.kval);
                        cl.purp7 = first_char(ved, f.purp7), cl.date_tar = l.date_tar, cl.param_ex = tags.param_ex;
                        const Num& coef = cl.purpose == '\x84' ? coef_d : coef_k;
                        // Kind and partner.
                        std::string kind;
                        int partner = num(ved, f.nppsmo);
                        if (v.vidatt == 2) {
                            kind = l.npplpu == lpu ? "1" : "2";
                            partner = l.npplpu;
                        } else {
                            // Kind 4 has no second kind. For the others "1" needs both that the МО
                            // is a holder in this month and that the patient is attached to it.
                            kind = (v.vid == 4 || (holder && l.attach == lpu)) ? "1" : "2";
                            if (v.vidatt == 4 && year < 2013) partner = l.attach;
                        }
                        const Date date_lech = shell::row_date(ved, f.date_lech);
                        // Identified persons: the care of an earlier month of the period, identified since, comes
                        // off the uninsured row; the care of earlier months by date.
                        const bool ident = c.lident && v.vid != 4 && v.vidtar != 2 && v.vidtar != 6;
                        // In this case the line serves only to correct the uninsured row. Its
                        // halves are read whatever their financing, and it is not credited under
                        // its own key.
                        const bool adjust_only = c.lident && v.vidoth == 3 && v.vidfin == 2 && l.date_lech;
                        // For a period from January read at month 3, a date of care from 1 January
                        // to 1 February qualifies. Month 1 is ruled out first, as the upper bound
                        // would otherwise be built from month 0.
                        const bool take_off = ident && (v.vidfin == 2 || v.vidfin == 3) && v.vidoth == 3 && m != 1 &&
                                              l.date_lech && Date::ymd(year, c.nbeg, 1) <= date_lech &&
                                              date_lech <= Date::ymd(year, m - 1, 1);
                        const bool by_date = ident && v.vidtar == 1 && v.vidoth == 2 && v.vidfin != 2;
                        for (const RowGroup& rg : row_groups(adjust_only ? any_financing : c, ved)) {
                            const std::size_t h = rg.group == 1 ? 0 : 1;
                            const std::string key = text::rtrim(shell::row_text(ved, f.smofin[h]));
                            const bool counts = financing_counts(c.lfin, key) &&
                                                !(insurer && (v.vidfin != 1 ||
                                                              std::atoi(key.substr(0, 2).c_str()) != insurer));
                            // A half outside the chosen financing goes on only when it can still
                            // correct the uninsured row.
                            if (!counts && !adjust_only) continue;
                            // The entry test inside works on the unsigned amounts; the sign is
                            // applied to the result, so a cancelling line enters under the same
                            // rule as the line it cancels.
                            auto q = quantities(ved, f, h, g, qr, flags, cl, l.date_tar_d, l.mut_fd, coef);
                            if (!q) continue;
                            Quantities signed_q = scaled(*q, sign);
                            // Visits are cleared only now, because `quantities` needs them to
                            // decide whether the line enters. Cleared earlier, a line whose money
                            // counts would be lost with them.
                            if (!visits_count(v.vid, cl)) signed_q.v = Num();
                            if (take_off) {
                                // The amount comes off the row of the previous insurer. Where the
                                // partner is an МО, the code is replaced by the same МО that
                                // `partner` names, so the right row is found.
                                int prev = num(ved, f.smo_prev);
                                if (v.vidatt == 2) prev = l.npplpu;
                                else if (v.vidatt == 4 && year < 2013) prev = l.attach;
                                SummaryRow& u = row_of(kind, prev, partner_of(prev), "-1",
                                                       kind_label(v.vidatt, kind), row_name, row_code);
                                // The minus is applied on top of the line's own sign: a line of 2
                                // visits lowers the uninsured row by 2, and a cancelling one
                                // raises it again.
                                credit_line(cr, cl, scaled(signed_q, -1), u.cells);
                            }
                            if (!counts || adjust_only) continue;
                            SummaryRow& r = row_of(kind, partner, partner_of(partner), key,
                                                   kind_label(v.vidatt, kind), row_name, row_code);
                            credit_line(cr, cl, signed_q, r.cells);
                            if (by_date) {
                                SummaryRow& d = dated_row(kind, partner, key, date_lech, row_name, row_code);
                                credit_line(cr, cl, signed_q, d.cells);
                            }
                            if (pensioners && h == 1 && num(ved, f.nppsmo) != 0 && cl.pens == 'P' && l.place != 6) {
                                // Adds the signed indexed sum, so a cancelling line also lowers
                                // the base of the surcharge. Only half 1 with an insurer and the
                                // pensioner mark counts, and not at place 6.
                                pension += signed_q.s1;
                                Vars::global().set("LPENS", Value(true));
                            }
                        }
                    }
                }
            }
        }
        // The pensioner surcharge goes to the leaf's row of the fund's own non-working key.
        if (pension != Num()) {
            // Must run before `flush`, which empties `rows`. The surcharge is a quarter: a base of
            // 1000.00 adds 250.00. The first matching row takes it and the loop stops, so it is
            // added once; with `lter` the leaves of a territory add up in the same cell, and
            // without such a row the amount is not shown.
            for (auto& r : rows)
                if (r.key.rfind(" 3_1", 0) == 0) {
                    r.tail[8] = Value(r.tail[8].num() + (pension * Num(25) / Num(100)).round(2), 2);
                    break;
                }
        }
        // Without `lter` each leaf is a block of its own; with it the rows stay open until the
        // territory changes.
        if (!c.lter) flush();
    }
    // The paraclinic services rendered to the patients of the territory's settlements.
    if (v.vid == 3 && v.typ == 0 && er.on_territory && par && fp)
        out.settlements = PPARTERLPU(ParRun{v, c, insurer, VolumeRun{v.vidmz, resubmitted, c.nbeg, c.nbeg, c.nend}, 0,
                                            c.nbeg, year, false},
                                     *fp, specs, node_code, n);
    out.rows = std::move(result);
    out.dated = std::move(dated_result);
    out.title = kind_title(sr, v.vidlpu, title);
    out.set = built;
    out.n = n;
    out.single = !c.lter && leaves.size() == 1;
    out.plain_title = title;
    return true;
}

void SVOD6(const ReportRun& run) {
    Collected got;
    if (!collect6(run, got)) return;
    // A territory can have services rendered to its settlements and no rows of its own, so the
    // message appears only when both are empty.
    if (got.rows.empty() && got.settlements.empty()) {
        ui::PMSG(text::to_cp866("Сообщение|Нет данных по выбранным критериям :") + FMASTITLE(got.plain_title));
        return;
    }
    Report6 r;
    r.vid = run.v.vid, r.vidfin = run.v.vidfin, r.vidatt = run.v.vidatt, r.n = got.n, r.single = got.single;
    r.year = std::atoi(run.ctx.year.c_str()), r.lter = run.ctx.lter, r.title = got.title, r.set = got.set;
    // Read after `collect6`, which clears the variable and sets it when a pensioner's sum was
    // found. A value that is not logical counts as false.
    const Value lpens = Vars::global().get("LPENS");
    r.lpens = lpens.is_logical() && lpens.logical();
    PREPORT6(got.rows, got.dated, got.settlements, r);
}

void install_summary() {
    // Both builders are set together, and nothing happens when the dispatcher has no mode 6.
    if (ReportMode* m = report_mode(6)) m->build = SVOD6, m->build_ext = SVOD6EXT;
}

}  // namespace tarvel::reports::summary
