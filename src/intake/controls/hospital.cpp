/*
 * Works on the beds of a hospital stay, held in order as `StayBed` values. `find_hospitalisation`
 * marks off the run of beds up to a discharge, and `assemble_history` folds beds into a
 * `StayHistory`, which `slots` lays out as a positional array. `extra_payment` decides whether a
 * bed is paid in addition to a later main bed, and the helpers in `hospital_detail` compare beds
 * and collect errors. The order of the beds matters, because the searches run forward from one bed
 * to the discharge bed. Properties of specialities and groups are read from tag strings by
 * substring search.
 */
#include "intake/controls/hospital.hpp"

#include <algorithm>
#include <set>

#include "platform/text/cp866.hpp"

namespace tarvel::intake::controls {

namespace {

std::string cp(const char* utf8) { return text::to_cp866(utf8); }
bool has(const std::string& s, std::string_view tag) { return s.find(tag) != std::string::npos; }

// The number of a tag "{NAME=n}": the text after "=" up to "}"; 0 when the tag is absent.
long tag_number(const std::string& tags, std::string_view name) {
    // `name` is passed with its opening brace but without "=": "{OVER_BASE" in "{OVER_BASE=3}"
    // gives 3. An "=" found only after the closing brace belongs to another tag, so the result is
    // then 0.
    const auto at = tags.find(name);
    if (at == std::string::npos) return 0;
    const auto eq = tags.find('=', at + name.size());
    const auto end = tags.find('}', at + name.size());
    if (eq == std::string::npos || end == std::string::npos || eq > end) return 0;
    try {
        // `std::stol` throws on text that does not start with a number or does not fit a long;
        // both cases end as 0, the same as an absent tag.
        return std::stol(tags.substr(eq + 1, end - eq - 1));
    } catch (...) {
        return 0;
    }
}

std::string number(long v) { return std::to_string(v); }

}  // namespace

bool StayBed::dialysis_service() const { return has(spec_tags, "{DETAIL=3}"); }
bool StayBed::ksg_bed() const { return !has(spec_tags, "{KPG=0}") && hmp_id == 0; }
bool StayBed::holds_rule(int rule) const {
    return std::find(sl_rules.begin(), sl_rules.end(), rule) != sl_rules.end();
}
long StayBed::over_base() const {
    // The presence of the tag decides, not its value: "{OVER_BASE=0}" on the high-tech row still
    // hides the tag of the speciality.
    if (high_tech() && has(hmp_tags, "{OVER_BASE")) return tag_number(hmp_tags, "{OVER_BASE");
    return tag_number(spec_tags, "{OVER_BASE");
}
int StayBed::dial_kind() const {
    if (!has(spec_tags, "{DIAL=")) return 0;
    // Any value other than 1 counts as kind 2; 0 is kept for a bed without the tag.
    return has(spec_tags, "{DIAL=1}") ? 1 : 2;
}

std::vector<std::string> discharge_fields(YearMonth period, const std::string& sanction_type_field) {
    std::vector<std::string> v = {"VNOV_D",  "INV",      "MSE",       "SMO_NAM",    "SEX",      "DOST",
                                  "SEX_P",   "DOST_P",   "TEL",       "MR",         "DOCTYPE",  "DOCSER",
                                  "DOCNUM",  "SNILS",    "COD_SMO",   "OS_SLUCH",   "ATTACH",   "DELETED",
                                  "FOR_POM", sanction_type_field, "NPR_MO", "NPR_DATE", "DATE_POST",
                                  "DATE_VIPIS", "GUID2",  "VB_P",     "DATE_ACT",   "NUM_ACT",  "DOCDATE",
                                  "DOCORG",  "VNOV_M",   "DEL_PREV"};
    // Added at the end, so the positions of the other names are the same in every period.
    if (period >= "202501") v.push_back("SOC");
    return v;
}

namespace hospital_detail {

// The purpose must match exactly, trailing space included, whereas `assemble_history` looks only
// at its first byte. A bed with an outcome is ruled out because `follow` needs a later bed of the
// same stay to act as the main one.
bool may_be_extra(const StayBed& bed) { return bed.purpose == "\x8a " && bed.ksg != 0 && !bed.outcome(); }

void check_next_bed(const StayBed& ref, const StayBed& next, YearMonth period, bool onco,
                    std::vector<ErrEntry>& out) {
    // A transfer on the same day is accepted: an end on 10.05 fits a start on 10.05, but a start
    // on 11.05 gives 212. This test does not stop the ones below, so a pair of beds can give two
    // errors.
    if (!ref.date_end.empty() && !next.date_beg.empty() && ref.date_end < next.date_beg)
        out.push_back({212, cp("(на следующей койке дата начала лечения ") + next.date_beg.dtoc() + ")", {}});
    // From here on only neighbours with the same speciality and the same diagnosis are in
    // question, that is, beds that look like one bed split in two.
    if (ref.cod_spec != next.cod_spec || ref.cod_mkb != next.cod_mkb) return;
    if (period >= "202405" && ref.high_tech() && next.high_tech()) return;
    if (!onco) {
        if (!(ref.reanimation() && next.reanimation())) out.push_back({612, {}, {}});
        return;
    }
    // Without a group on both beds the services are not compared and the split itself is the
    // error.
    if (ref.ksg == 0 || next.ksg == 0) {
        out.push_back({612, {}, {}});
        return;
    }
    // As sets, the order and repeats of services do not count: A, B, A equals B, A. Two empty
    // lists are equal too and give 1584.
    const std::set<std::string> a(ref.services.begin(), ref.services.end()),
        b(next.services.begin(), next.services.end());
    if (a == b)
        out.push_back({1584,
                       cp("(на текущей койке  MEDUS_ID='") + ref.medus + cp("', на следующей койке MEDUS_ID='") +
                           next.medus + "')",
                       {}});
}

// Overwrites the discharge held by the walk, so the last bed passed in is the one that stays.
void take_discharge(const StayBed& bed, DischargeWalk& w) {
    Discharge& d = w.discharge;
    d.given = true;
    d.date_end = bed.date_end;
    d.cod_prer = static_cast<int>(bed.cod_prer);
    d.ishod = static_cast<int>(bed.ishod);
    d.rslt = static_cast<int>(bed.rslt);
    d.deleted = static_cast<int>(bed.deleted);
    d.bed_care = bed.bed_care != 0;
    d.recno = bed.recno;
}

void check_rules(const StayBed& current, const StayBed* rule24, const StayBed* rule26, YearMonth period,
                 std::vector<ErrEntry>& out) {
    auto entry = [&](int code, const StayBed& other) {
        out.push_back({code,
                       "(SL_KOEF=" + text::alltrim(current.sl_koef) + cp(", на койке #") + number(other.recno) +
                           " " + other.guid1 + " SL_KOEF=" + text::alltrim(other.sl_koef) + ")",
                       {}});
    };
    // At most one error results, rule 24 first. Rule 26 is tried when there is no earlier bed for
    // rule 24 or the current bed does not hold it, and only from 202302. A null pointer means
    // there is no bed to compare with.
    if (rule24 && current.holds_rule(24)) entry(1922, *rule24);
    else if (period >= "202302" && rule26 && current.holds_rule(26)) entry(1953, *rule26);
}

}  // namespace hospital_detail

namespace {

// A bed encloses another when it begins on or before it and the other ends strictly before it ends.
bool encloses(const StayBed& outer, const StayBed& inner) {
    // The ends must differ: 01.05 to 10.05 encloses 01.05 to 09.05, but not another bed of 01.05
    // to 10.05.
    return outer.date_beg <= inner.date_beg && inner.date_end < outer.date_end;
}
// The comparison is by characters, which agrees with the numeric order because the codes have a
// fixed width; st36.013, st36.014 and st36.015 pass.
bool drug_therapy(const std::string& num2) { return num2 >= "st36.013" && num2 <= "st36.015"; }
bool immunisation_025(const std::string& num2) { return num2 == "st36.025" || num2 == "st36.026"; }
bool main_hmp(const StayBed& b, YearMonth period) {
    const long p = b.hmp_p17;
    return p == 8 || p == 4 || (period >= "202502" && (p == 11 || p == 14 || p == 12 || p == 15));
}

ExtraBed entry(const StayBed& extra, const StayBed& main, int kind) {
    return {extra.recno, main.recno, kind, extra.guid1, extra.date_beg, extra.date_end, extra.ksg_num2};
}

// Calls `decide(bed)` on each bed after `stay[i]` up to the discharge bed, dialysis services passed over,
// until it answers something other than `next`.
enum class Step { next, none, main };
template <class Decide>
std::optional<ExtraBed> follow(const std::vector<StayBed>& stay, std::size_t i, int kind, Decide&& decide) {
    for (std::size_t j = i + 1; j < stay.size(); ++j) {
        const StayBed& b = stay[j];
        if (b.dialysis_service()) continue;
        // `none` ends the whole search, so a bed further on that would fit is not considered; only
        // `next` lets the walk go on.
        switch (decide(b)) {
            case Step::main: return entry(stay[i], b, kind);
            case Step::none: return std::nullopt;
            case Step::next: break;
        }
        // The discharge bed is itself offered to `decide` before the walk stops, so it can be the
        // main bed. Beds after it belong to another hospitalisation.
        if (b.outcome()) break;
    }
    return std::nullopt;
}

}  // namespace

Value ExtraBed::entry() const {
    // The order is a contract: `listed_extra` finds a bed by the first element, its record number.
    // The second is the record number of the main bed.
    return Value::array({Value(Num(static_cast<long>(recno))), Value(Num(static_cast<long>(main))),
                         Value(Num(static_cast<long>(kind))), Value(guid1), Value(date_beg), Value(date_end),
                         Value(ksg_num2)});
}

bool listed_extra(const Value& abed_dop, std::uint32_t recno) {
    if (!abed_dop.is_array()) return false;
    for (const Value& e : *abed_dop.arr())
        if (e.is_array() && e.at(1).num() == Num(static_cast<long>(recno))) return true;
    return false;
}

void add_extra(Value& abed_dop, const ExtraBed& e) {
    if (!abed_dop.is_array()) abed_dop = Value::array();
    // A bed already listed keeps its first entry, so repeating the call for the same record
    // changes nothing.
    if (listed_extra(abed_dop, e.recno)) return;
    Array a = *abed_dop.arr();
    a.push_back(e.entry());
    abed_dop = Value::array(std::move(a));
}

std::optional<ExtraBed> FIMMUN(const std::vector<StayBed>& stay, std::size_t i, YearMonth period) {
    const StayBed& x = stay[i];
    if (!((immunisation_025(x.ksg_num2) && x.model_id >= 11) || (x.ksg_num2 == "st36.016" && x.model_id == 10)))
        return std::nullopt;
    return follow(stay, i, 1, [&](const StayBed& b) {
        // Decides which bed is judged at all. From 202403 a bed is passed over only if it is not
        // high-tech and has an immunisation group or, from 202502, a drug-therapy one: st36.014 is
        // judged in 202501 and skipped in 202502. Before 202403 beds without a group are skipped.
        const bool candidate =
            period >= "202403"
                ? !(!b.high_tech() && (immunisation_025(b.ksg_num2) ||
                                       (period >= "202502" && drug_therapy(b.ksg_num2))))
                : b.ksg != 0;
        if (!candidate) return Step::next;
        bool ok = true;
        // With model 11 or above, or high-tech care from 202403, both beds need the same main
        // diagnosis and Z25.8 in `cod_mkb1`. With model 10 the main diagnoses must differ. Other
        // models put no condition on diagnoses.
        if (b.model_id >= 11 || (period >= "202403" && b.high_tech()))
            ok = b.cod_mkb == x.cod_mkb && has(b.cod_mkb1, "Z25.8") && has(x.cod_mkb1, "Z25.8");
        else if (b.model_id == 10)
            ok = b.cod_mkb != x.cod_mkb;
        ok = ok && encloses(b, x) && b.cod_spec == x.cod_spec &&
             ((b.ksg != 0 && has(b.spec_tags, "{PATHOLOGY=1}")) || (b.high_tech() && main_hmp(b, period)));
        // The first candidate settles the matter either way; if it fails, the extra bed has no
        // main bed.
        return ok ? Step::main : Step::none;
    });
}

std::optional<ExtraBed> FAMT(const std::vector<StayBed>& stay, std::size_t i, YearMonth period) {
    const StayBed& x = stay[i];
    if (!drug_therapy(x.ksg_num2)) return std::nullopt;
    return follow(stay, i, 2, [&](const StayBed& b) {
        // A bed without a group ends the search, unlike the skipped groups below, which let it go
        // on to the next bed.
        if (b.ksg == 0) return Step::none;
        if (period >= "202301" && drug_therapy(b.ksg_num2)) return Step::next;
        if (period >= "202502" && immunisation_025(b.ksg_num2)) return Step::next;
        return encloses(b, x) ? Step::main : Step::none;
    });
}

std::optional<ExtraBed> FIMPLANT(const std::vector<StayBed>& stay, std::size_t i, YearMonth period) {
    const StayBed& x = stay[i];
    // The tag is sought without its opening brace, so a longer tag name ending in IMPLANT with
    // value 1 matches as well.
    if (!has(x.ksg_tags, "IMPLANT=1}") || !x.implant_service) return std::nullopt;
    const std::string block = x.cod_mkb.substr(0, 3);
    return follow(stay, i, 3, [&](const StayBed& b) {
        if (b.ksg == 0 || has(b.ksg_tags, "IMPLANT=1}")) return Step::none;
        // An empty text is found in every string, so without the test on `block` a bed with a
        // blank diagnosis would match any main bed. The three characters may stand anywhere in the
        // field; `cod_mkb2` counts only before 202401.
        const bool listed = !block.empty() && (has(b.cod_mkb1, block) || (period < "202401" && has(b.cod_mkb2, block)));
        return listed && encloses(b, x) && !b.implant_service ? Step::main : Step::none;
    });
}

std::optional<ExtraBed> extra_payment(const std::vector<StayBed>& stay, std::size_t i, YearMonth period) {
    // The first rule that finds a main bed wins, so a bed gets one kind of extra payment at most.
    if (auto e = FIMMUN(stay, i, period)) return e;
    if (auto e = FAMT(stay, i, period)) return e;
    return FIMPLANT(stay, i, period);
}

StayHistory assemble_history(std::span<const StayBed> hosp, std::optional<Date> main_bed_start) {
    StayHistory h;
    for (std::size_t i = 0; i < hosp.size(); ++i) {
        const StayBed& b = hosp[i];
        // Dialysis services are kept only as indexes into `hosp`; they get no ordinal and add
        // nothing to the bed-day sums.
        if (b.dialysis_service()) {
            h.services.push_back(i);
            continue;
        }
        ++h.beds;
        // The start comes from the first bed in list order, not from the earliest date, unless the
        // caller supplies `main_bed_start`.
        if (h.beds == 1) h.start = main_bed_start ? *main_bed_start : b.date_beg;
        h.bed_stat += b.bed_stat;
        h.bed_rean += b.bed_rean;
        HistoryBed e;
        e.recno = b.recno;
        e.hmp_id = b.hmp_id;
        e.cod_spec = b.cod_spec;
        e.cod_mkb = b.cod_mkb;
        e.ordinal = h.beds;
        e.spec_tags = b.spec_tags;
        e.ksg = b.ksg;
        e.guid1 = b.guid1;
        e.guid3 = b.guid3;
        e.over_base = b.over_base();
        e.place = b.place;
        e.podr = b.podr;
        // -1 marks a speciality that was not found; the same convention is used in the other bed
        // structures.
        e.spec_typed = b.spec_found ? b.spec_typed : -1;
        e.date_beg = b.date_beg;
        e.date_end = b.date_end;
        e.kpg = b.kpg;
        e.model_id = b.model_id;
        e.dial_kind = b.dial_kind();
        e.cod_mkb1 = text::alltrim(b.cod_mkb1);
        e.vnov_m = b.vnov_m;
        e.metod_hmp = b.metod_hmp;
        e.vid_hmp = b.vid_hmp;
        e.p_per = b.p_per;
        h.all_beds.push_back(e);
        if (b.ksg_bed()) {
            KsgBed k;
            // The ordinal is that of the whole stay, so the list can have gaps: if the second of
            // three beds is high-tech, the entries carry 1 and 3.
            k.ordinal = h.beds;
            k.recno = b.recno;
            k.cod_spec = b.cod_spec;
            k.spec_tags = b.spec_tags;
            k.idc = b.idc;
            k.ksg = b.ksg;
            k.kz = b.kz;
            k.spec_name = text::alltrim(b.spec_name);
            k.guid1 = b.guid1;
            k.guid3 = b.guid3;
            k.spec_typed = b.spec_found ? b.spec_typed : -1;
            k.cod_mkb = b.cod_mkb;
            k.kpg = b.kpg;
            k.vnov_m = b.vnov_m;
            k.date_beg = b.date_beg;
            k.date_end = b.date_end;
            k.model_id = b.model_id;
            k.ksg_tags = b.ksg_tags;
            k.ksg_num2 = b.ksg_num2;
            k.p_per = b.p_per;
            k.bed_stat = b.bed_stat;
            k.rslt = b.rslt;
            k.cod_prer = b.cod_prer;
            k.bed_rean = b.bed_rean;
            h.ksg_beds.push_back(k);
        } else if (b.dial_kind() != 0) {
            // Set only by beds outside `ksg_beds`; a later one replaces an earlier one.
            h.dial_spec = b.cod_spec;
        }
        if (b.reanimation()) {
            ++h.reanimation;
        } else {
            // Rebuilt for each bed outside reanimation, so after the loop it describes the last of
            // them. A stay spent wholly in reanimation leaves `last_bed` empty.
            LastBed l;
            l.cod_spec = b.cod_spec;
            l.spec_typed = b.spec_found ? b.spec_typed : -1;
            l.spec_name = b.spec_found ? text::alltrim(b.spec_name) : number(b.cod_spec);
            l.recno = b.recno;
            l.cod_mkb = b.cod_mkb;
            l.spec_profil = b.spec_found ? b.spec_profil : -1;
            l.kpg = b.kpg;
            l.ksg = b.ksg;
            l.hmp_id = b.hmp_id;
            l.spec_tags = b.spec_tags;
            h.last_bed = l;
        }
        // Only the first matching bed is taken, since `h.mother` blocks later ones.
        if (b.purpose.starts_with("\x8a") && !h.mother && !text::alltrim(b.vnov_m).empty() &&
            (has(b.spec_tags, "{BEREM=1") || b.cod_spec == 1149))
            h.mother = MotherBed{b.recno, b.cod_mkb, text::alltrim(b.vnov_m), b.spec_tags};
    }
    // The beds that carry high-tech care outside reanimation or an over-base tag 3 or 5, from the first one.
    if (h.last_bed) {
        bool on = false;
        for (const HistoryBed& e : h.all_beds) {
            const bool ht = e.hmp_id != 0 && e.place != 14;
            on = on || ht || e.over_base == 3 || e.over_base == 5;
            if (!on) continue;
            // Each bed goes into one list at most, and high-tech care comes first: a high-tech bed
            // with over-base 3 appears only in `high_tech`.
            if (ht) h.last_bed->high_tech.push_back(e.recno);
            else if (e.over_base == 3) h.last_bed->over_base3.push_back(e.recno);
            else if (e.over_base == 5) h.last_bed->over_base5.push_back(e.recno);
        }
    }
    return h;
}

// `assemble_history` does not set `id_sluch`, so it has to be filled in on the beds before these
// sums can tell cases apart.
std::pair<long, long> FBED_SLUCH(const StayHistory& h, long id_sluch) {
    std::pair<long, long> sums{0, 0};
    for (const KsgBed& b : h.ksg_beds) {
        if (b.id_sluch != id_sluch) continue;
        sums.first += b.bed_stat;
        sums.second += b.bed_rean;
    }
    return sums;
}

// `current` is an index into `stay`, and `end` is one past the discharge bed. With outcomes on
// beds 2 and 5 and `current` 4, `begin` is 3 and `end` is 6. Without a discharge `end` stays at
// the size of the list.
Hospitalisation find_hospitalisation(const std::vector<StayBed>& stay, std::size_t current, YearMonth period) {
    Hospitalisation h;
    std::size_t begin = current;
    while (begin > 0 && !stay[begin - 1].outcome()) --begin;
    h.begin = begin;
    h.end = stay.size();
    for (std::size_t i = begin; i < stay.size(); ++i) {
        const StayBed& b = stay[i];
        // The smallest record number up to and including the discharge bed; 0 stands for not set
        // yet.
        if (!h.discharged) h.first = h.first == 0 ? b.recno : std::min(h.first, b.recno);
        const bool counts = !b.dialysis_service() && !has(b.spec_tags, "{KPG=0}") &&
                            (!b.high_tech() || (period >= "202403" && main_hmp(b, period)));
        if (counts) ++h.counted;
        if (b.outcome() && !h.discharged) {
            h.discharged = true;
            h.end = i + 1;
            // In 202201 the walk runs on to the end of the list, so `counted` takes in beds after
            // the discharge, while `first` and `end` stay as they were fixed at it.
            if (period != "202201") break;
        }
    }
    return h;
}

namespace {
Value num(long v) { return Value(Num(v)); }
Value recnos(const std::vector<std::uint32_t>& v) {
    Array a;
    for (auto r : v) a.push_back(num(r));
    return Value::array(std::move(a));
}
}  // namespace

Value StayHistory::ksg_entry(const KsgBed& b) {
    // Readers address these elements by position, so a new one must not shift the others; the
    // fifteenth is a constant 0 that holds its place.
    return Value::array({num(b.ordinal), num(b.recno), num(b.cod_spec), Value(b.spec_tags), num(b.idc), num(b.ksg),
                         Value(b.kz, 3), num(b.id_sluch), num(b.ksg_oplat), Value(b.spec_name), Value(b.guid1),
                         Value(b.guid3), num(b.spec_typed), Value(b.cod_mkb), num(0), num(b.kpg), Value(b.vnov_m),
                         Value(b.date_beg), Value(b.date_end), num(b.model_id), Value(b.ksg_tags),
                         Value(b.ksg_num2), Value(b.cost, 2), num(b.p_per), num(b.bed_stat), num(b.rslt),
                         num(b.cod_prer)});
}

Value StayHistory::slots() const {
    Array s(19);
    // This list counts slots from 1, while the assignments below use indexes from 0: `s[1]` is
    // slot 2. The slots named here start as empty arrays and the rest are assigned below, so all
    // 19 have a value.
    for (int i : {1, 3, 4, 5, 7, 9, 13}) s[i - 1] = Value::array();
    if (last_bed) {
        const LastBed& l = *last_bed;
        s[1] = Value::array({num(l.cod_spec), num(l.spec_typed), Value(l.spec_name), num(0), num(l.recno), num(0),
                             num(0), Value(l.cod_mkb), num(l.spec_profil), num(0), num(l.kpg), num(l.ksg),
                             num(l.hmp_id), recnos(l.high_tech), Value(l.spec_tags), recnos(l.over_base3),
                             recnos(l.over_base5)});
    } else {
        s[1] = Value::array();
    }
    s[5] = num(beds);
    s[7] = Value(false);
    s[14] = Value(false);
    s[9] = num(bed_stat);
    s[10] = num(reanimation);
    s[11] = Value(start);
    s[13] = Value(false);
    s[15] = mother ? Value::array({num(mother->recno), Value(mother->cod_mkb), Value(mother->vnov_m),
                                   Value::array(), Value(mother->spec_tags)})
                   : Value::array();
    Array k;
    for (const KsgBed& b : ksg_beds) k.push_back(ksg_entry(b));
    s[16] = Value::array(std::move(k));
    s[17] = num(bed_rean);
    Array a;
    // The group number is written twice, as the seventh and the seventeenth element; a change to
    // one must be made to both.
    for (const HistoryBed& b : all_beds)
        a.push_back(Value::array({num(b.recno), num(b.hmp_id), num(b.cod_spec), Value(b.cod_mkb), num(b.ordinal),
                                  Value(b.spec_tags), num(b.ksg), Value(b.guid1), Value(b.guid3),
                                  num(b.over_base), num(b.place), Value(b.podr), num(b.spec_typed),
                                  Value(b.date_beg), Value(b.date_end), num(b.kpg), num(b.ksg),
                                  num(b.model_id), num(b.dial_kind), Value(b.cod_mkb1), Value(b.vnov_m),
                                  num(b.metod_hmp), Value(b.vid_hmp), num(b.p_per)}));
    s[18] = Value::array(std::move(a));
    return Value::array(std::move(s));
}

}  // namespace tarvel::intake::controls
