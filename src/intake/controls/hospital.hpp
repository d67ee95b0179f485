// The beds of one hospitalisation held in memory: the walk from an intermediate bed to its discharge bed
// (`FVIPISKA`) and the stay history (`AHISTORY`) that the later controls read.
//
// The walks work on the records of a stay as the stay order gives them, already read into `StayBed` values;
// reading them from the working copy (and the lookups of speciality, КСГ and service rows they carry) is the
// loop's side. Nothing here touches a table, so the rules can be checked on beds built in a test.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "intake/reception/record.hpp"
#include "platform/value/date.hpp"
#include "platform/value/value.hpp"
#include "platform/value/yearmonth.hpp"

namespace tarvel::intake::controls {

// One record of a stay, with what its speciality, КСГ and high-tech rows say about it.
struct StayBed {
    std::uint32_t recno = 0;
    std::string guid1, guid3;
    std::string purpose = "\x8a ";  // "К " in cp866
    long cod_spec = 0;
    bool spec_found = false;        // the speciality has its row
    std::string spec_tags;          // the speciality's `PARAM_EX`
    std::string spec_name;
    long spec_typed = -1, spec_profil = -1;
    std::string cod_mkb, cod_mkb1, vnov_m;
    std::string podr;
    long place = 0, ksg = 0, kpg = 0, hmp_id = 0, model_id = 0, p_per = 0, metod_hmp = 0;
    std::string vid_hmp;            // the kind of high-tech care, a text code
    long ishod = 0, rslt = 0, cod_prer = 0, deleted = 0, bed_care = 0;
    long bed_stat = 0, bed_rean = 0;
    Date date_beg, date_end, date_vipis;
    std::string hmp_tags;           // the high-tech row's `PARAM_EX`
    long hmp_p17 = 0;               // the high-tech row's `HMP_P17_ID`
    std::string cod_mkb2;
    bool implant_service = false;   // one of its services carries "{IMPLANT=1}" in the service book
    // The КСГ at the rule date: cost coefficient, tags, federal number; the class of the main diagnosis.
    Num kz = Num(0);
    std::string ksg_tags, ksg_num2;
    long idc = 0;
    // The normalised service list (`MEDUS_ID`) as written, and its codes.
    std::string medus;
    std::vector<std::string> services;
    // `SL_KOEF` as written and the КСЛП rules its coefficients belong to.
    std::string sl_koef;
    std::vector<int> sl_rules;
    // The values of the fields every bed of a stay shares with its discharge bed (`kDischargeFields`).
    std::vector<Value> shared;
    // The case the hospitalisation's first record gave it (`ID_SLUCH`, `KSG_OPLAT`), and what a dialysis
    // service's entry of `AUSLDIAL` shows of it.
    long id_sluch = 0, ksg_oplat = 0;
    Value bed_day, tarif, tarif_dop, iddoct;

    bool dialysis_service() const;  // the speciality has "{DETAIL=3}": not a bed
    bool outcome() const { return ishod != 0 || rslt != 0; }
    bool reanimation() const { return place == 14; }
    bool ksg_bed() const;           // no "{KPG=0}" in the speciality and not a high-tech bed
    bool high_tech() const { return hmp_id != 0; }
    bool holds_rule(int rule) const;
    // The over-base tag: the high-tech row's "{OVER_BASE=n}" when it has one, else the speciality's, else 0.
    long over_base() const;
    // 0 without a "{DIAL=" tag in the speciality, 1 for "{DIAL=1}", 2 for any other value.
    int dial_kind() const;
};

// The fields an intermediate bed must share with its discharge bed, in the order they are compared; from
// reporting month 202501 also "SOC". The sanction-type field of the installation takes the place marked
// by an empty name.
std::vector<std::string> discharge_fields(YearMonth period, const std::string& sanction_type_field);

// What the walk from a bed to its discharge bed found.
struct DischargeWalk {
    Discharge discharge;                    // `AVIPISKA`; `date_end` empty when no discharge bed was found
    std::optional<std::size_t> at;          // the discharge bed in the stay
    std::vector<ErrEntry> next_bed;         // 212, 612, 1584: the current bed against the next one
    std::vector<ErrEntry> coefficients;     // 1922, 1953: the same КСЛП rule on another bed of the stay
};

// The walk from `stay[current]` forward to the discharge bed. `stay` holds the records of one stay key in
// the stay order; `extra(bed)` says whether a bed of purpose "К " with a КСГ and no outcome is an
// extra-payment bed (listed, or recognised by a detector): such a bed is passed over as a bed to compare.
// `onco` is whether the current record's main diagnosis is oncological.
template <class Extra>
DischargeWalk walk_to_discharge(const std::vector<StayBed>& stay, std::size_t current, YearMonth period,
                                bool onco, Extra&& extra);

// An extra-payment bed with its main bed (an entry of `ABED_DOP`).
struct ExtraBed {
    std::uint32_t recno = 0, main = 0;
    int kind = 0;  // 1 immunisation, 2 anti-tumour drug therapy, 3 implant
    std::string guid1;
    Date date_beg, date_end;
    std::string ksg_num2;

    // The entry as `ABED_DOP` holds it: {extra bed, main bed, kind, `GUID1`, `DATE_BEG`, `DATE_END`, `KSG_NUM2`}.
    Value entry() const;
};
// Whether `ABED_DOP` lists the record as an extra-payment bed.
bool listed_extra(const Value& abed_dop, std::uint32_t recno);
// Appends the entry unless its extra bed is listed already.
void add_extra(Value& abed_dop, const ExtraBed& e);

// The three detectors of an extra-payment bed: `stay[i]` against the beds that follow it in the stay, up to
// the discharge bed at the latest. Each gives the entry when the bed is of its kind and has a main bed.
std::optional<ExtraBed> FIMMUN(const std::vector<StayBed>& stay, std::size_t i, YearMonth period);
std::optional<ExtraBed> FAMT(const std::vector<StayBed>& stay, std::size_t i, YearMonth period);
std::optional<ExtraBed> FIMPLANT(const std::vector<StayBed>& stay, std::size_t i, YearMonth period);
// The first of the three that recognises the bed.
std::optional<ExtraBed> extra_payment(const std::vector<StayBed>& stay, std::size_t i, YearMonth period);

// A КСГ bed of the hospitalisation (slot 17 of `AHISTORY`).
struct KsgBed {
    long ordinal = 0;  // bed number within the hospitalisation, dialysis services not counted
    std::uint32_t recno = 0;
    long cod_spec = 0;
    std::string spec_tags;
    long idc = 0, ksg = 0;
    Num kz = Num(0);
    long id_sluch = 0, ksg_oplat = 0;
    std::string spec_name, guid1, guid3;
    long spec_typed = -1;
    std::string cod_mkb;
    long kpg = 0;
    std::string vnov_m;
    Date date_beg, date_end;
    long model_id = 0;
    std::string ksg_tags, ksg_num2;
    Num cost = Num(0);
    long p_per = 0, bed_stat = 0, rslt = 0, cod_prer = 0;
    long bed_rean = 0;
};

// Any bed of the hospitalisation (slot 19 of `AHISTORY`).
struct HistoryBed {
    std::uint32_t recno = 0;
    long hmp_id = 0, cod_spec = 0;
    std::string cod_mkb;
    long ordinal = 0;
    std::string spec_tags;
    long ksg = 0;
    std::string guid1, guid3;
    long over_base = 0, place = 0, spec_typed = -1;
    std::string podr;
    Date date_beg, date_end;
    long kpg = 0, model_id = 0;
    int dial_kind = 0;
    std::string cod_mkb1, vnov_m;
    long metod_hmp = 0, p_per = 0;
    std::string vid_hmp;
};

// The last bed outside reanimation (slot 2 of `AHISTORY`).
struct LastBed {
    long cod_spec = 0, spec_typed = -1;
    std::string spec_name;
    std::uint32_t recno = 0;
    std::string cod_mkb;
    long spec_profil = -1, kpg = 0, ksg = 0, hmp_id = 0;
    std::vector<std::uint32_t> high_tech;  // high-tech beds outside reanimation
    std::string spec_tags;
    std::vector<std::uint32_t> over_base3, over_base5;
};

// The mother's bed of a round-the-clock stay (slot 16).
struct MotherBed {
    std::uint32_t recno = 0;
    std::string cod_mkb, vnov_m, spec_tags;
};

// The hospitalisation of a bed record (`AHISTORY`).
struct StayHistory {
    std::optional<LastBed> last_bed;     // empty when every bed is a reanimation bed
    long beds = 0;                       // beds, dialysis services not counted
    long bed_stat = 0, bed_rean = 0;     // sums of `BED_STAT` and `BED_REAN`
    long reanimation = 0;                // reanimation beds
    Date start;                          // start of the hospitalisation
    std::optional<MotherBed> mother;
    std::vector<KsgBed> ksg_beds;
    std::vector<HistoryBed> all_beds;
    long dial_spec = 0;                  // the speciality of a dialysis case, 0 when none
    std::vector<std::size_t> services;   // the dialysis service records, as positions in the stay
    // Names the history once it is made (0 for one made by hand): the checks of its records count and list its
    // beds once for all of them; what they list stays while its beds take their cases and payments anew.
    std::uint64_t stamp = 0;

    // The list of slots 1 to 19 as the record controls read it.
    Value slots() const;
    // The entry of a КСГ bed in slot 17.
    static Value ksg_entry(const KsgBed& b);
};

// `FBED_SLUCH`: {sum of `BED_STAT`, sum of `BED_REAN`} over the КСГ beds of a case.
std::pair<long, long> FBED_SLUCH(const StayHistory& h, long id_sluch);

// Where a hospitalisation lies in its stay: it starts after the last bed with an outcome before the current
// record (or at the stay's first record) and ends with the next discharge bed, or at the stay's end when
// there is none.
struct Hospitalisation {
    std::size_t begin = 0, end = 0;  // [begin, end) in the stay
    std::uint32_t first = 0;         // the lowest record number in it: the loop numbers the stay there
    // Beds that may have a main bed or be one: not dialysis services, not "{KPG=0}" specialities, and
    // not high-tech beds, unless (from 202403) their row is of the kinds that count.
    long counted = 0;
    bool discharged = false;         // it ends with a discharge bed
};
// In reporting month 202201 the count of beds runs on to the end of the stay.
Hospitalisation find_hospitalisation(const std::vector<StayBed>& stay, std::size_t current, YearMonth period);

// The beds of one hospitalisation assembled: `hosp` holds its records in the stay order up to and
// including the discharge bed. `main_bed_start` gives, for a purpose "К " stay whose first bed is an
// extra-payment bed, the start of its main bed.
StayHistory assemble_history(std::span<const StayBed> hosp, std::optional<Date> main_bed_start = {});
inline StayHistory assemble_history(const std::vector<StayBed>& hosp, std::optional<Date> main_bed_start = {}) {
    return assemble_history(std::span<const StayBed>(hosp), main_bed_start);
}

// ---- template body

namespace hospital_detail {
void check_next_bed(const StayBed& ref, const StayBed& next, YearMonth period, bool onco,
                    std::vector<ErrEntry>& out);
void take_discharge(const StayBed& bed, DischargeWalk& w);
void check_rules(const StayBed& current, const StayBed* rule24, const StayBed* rule26, YearMonth period,
                 std::vector<ErrEntry>& out);
bool may_be_extra(const StayBed& bed);
}  // namespace hospital_detail

template <class Extra>
DischargeWalk walk_to_discharge(const std::vector<StayBed>& stay, std::size_t current, YearMonth period,
                                bool onco, Extra&& extra) {
    using namespace hospital_detail;
    DischargeWalk w;
    const StayBed* ref = nullptr;
    bool compared = false;
    const StayBed *rule24 = nullptr, *rule26 = nullptr;
    for (std::size_t i = current; i < stay.size(); ++i) {
        const StayBed& b = stay[i];
        if (b.dialysis_service()) continue;
        const bool passed = may_be_extra(b) && extra(b);
        if (!passed) {
            if (!ref) {
                ref = &b;
            } else if (!compared) {
                compared = true;
                check_next_bed(*ref, b, period, onco, w.next_bed);
            }
            if (b.outcome()) {
                take_discharge(b, w);
                w.at = i;
                break;
            }
        }
        if (i != current && period >= "202301" && b.ksg_bed() && b.purpose == "\x8a ") {
            if (!rule24 && b.holds_rule(24)) rule24 = &b;
            else if (!rule26 && period >= "202302" && b.holds_rule(26)) rule26 = &b;
        }
    }
    check_rules(stay[current], rule24, rule26, period, w.coefficients);
    return w;
}

}  // namespace tarvel::intake::controls
