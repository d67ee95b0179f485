#include "intake/controls/hospitalisation.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "intake/controls/bed_index.hpp"
#include "intake/controls/cases.hpp"
#include "intake/controls/diagnoses.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/ksg.hpp"
#include "intake/controls/links.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"
#include "intake/controls/service_lists.hpp"
#include "intake/controls/stay_checks.hpp"

namespace tarvel::intake::controls {

namespace {

constexpr int kStayOrder = 2;

// The values all records of one hospitalisation share: the patient (or the representative of a newborn),
// the policy, the medical history and the territory. The positions of their fields are found once.
class StayKey {
public:
    explicit StayKey(dbf::Area* a) {
        for (std::size_t i = 0; i < std::size(kNames); ++i) pos_[i] = a->field_pos(kNames[i]);
    }
    // The key as the fields' bytes; names and the policy series trimmed and in upper case.
    std::string of(dbf::Area* a) const {
        std::string k = part(a, 0) + part(a, 1) + part(a, 2) + part(a, 3, true) + part(a, 4);
        // `NOVOR` = "0 " as the stay order compares it: the field's first two characters.
        const bool own = a->raw(pos_[5]).compare(0, 2, "0 ") == 0;
        for (std::size_t i = own ? 6 : 10; i < (own ? 10u : 14u); ++i) k += part(a, i, true);
        return k + part(a, 5) + part(a, 14) + part(a, 15);
    }

private:
    static constexpr const char* kNames[] = {"PR_NOV", "PURPOSE", "NUMBER", "SPOLIC", "VPOLIC", "NOVOR",
                                             "FAMILY", "NAME",    "FATHER", "DATE",   "FAM_P",  "IM_P",
                                             "OT_P",   "DATE_P",  "NHISTORY", "OKATO_OMS"};
    std::string part(dbf::Area* a, std::size_t i, bool upper = false) const {
        return (upper ? text::upper(text::alltrim(a->raw(pos_[i]))) : a->raw(pos_[i])) + '|';
    }
    int pos_[std::size(kNames)] = {};
};

// The codes of a service list as written (no change is made to the record).
std::vector<std::string> service_codes(const std::string& list) {
    std::vector<std::string> out;
    for (const Item& it : FSTR2MAS4(list))
        if (!it.code.empty()) out.push_back(it.code);
    return out;
}

// The КСЛП rules of the coefficients of a `SL_KOEF` list (`KOEF` by id).
std::vector<int> sl_rules(const std::string& list) {
    std::vector<int> out;
    dbf::Area* k = book_area("KOEF");
    if (!k || k->order_count() < 2 || list.empty()) return out;
    dbf::KeepPlace keep(k);
    k->set_order(2);
    for (const Item& it : FSTR2MAS4(list))
        if (!it.code.empty() && k->seek(Value(str(Num::val(it.code), 4)))) out.push_back(static_cast<int>(fld::n(k, "TYP2")));
    return out;
}

long g_bed_reads = 0;
long g_histories = 0;
long g_rule_reads = 0;
long g_walk_steps = 0;
std::uint64_t g_stamps = 0;

// What the books say of a КСГ and of a diagnosis at a date, looked up once per reception loop (the books
// stand still meanwhile).
struct RuleBooks {
    struct Group {
        Num kz = Num(0);
        std::string tags, num2;
        bool operator==(const Group& o) const { return kz == o.kz && tags == o.tags && num2 == o.num2; }
    };
    std::unordered_map<std::string, Group> groups;
    std::unordered_map<std::string, long> classes;
};

// The КСГ's cost coefficient, tags and federal number at a date, kept in `books` when given.
RuleBooks::Group group_at(const std::string& purpose, long ksg, Date at, RuleBooks* books) {
    auto group = [&] {
        RuleBooks::Group out;
        if (const auto g = ksg_group2(purpose, ksg, at)) out = {g->kz, g->param_ex, g->ksg_num2};
        return out;
    };
    if (!books) return group();
    const std::string key = purpose + '|' + std::to_string(ksg) + '|' + at.dtos();
    auto it = books->groups.find(key);
    if (it == books->groups.end()) it = books->groups.emplace(key, group()).first;
    return it->second;
}

// The class of a main diagnosis at a date, kept in `books` when given.
long class_at(const std::string& mkb, Date at, RuleBooks* books) {
    if (!books) return FSEEKMKB(mkb, at);
    const std::string key = mkb + '|' + at.dtos();
    auto it = books->classes.find(key);
    if (it == books->classes.end()) it = books->classes.emplace(key, FSEEKMKB(mkb, at)).first;
    return it->second;
}

// What of a bed depends on the rule date `rule` (the bed's `DATE_VIPIS` when empty): the КСГ's cost
// coefficient, tags and federal number, and the class of the main diagnosis.
void read_at_rule(StayBed& b, Date rule, RuleBooks* books = nullptr) {
    ++g_rule_reads;
    const Date at = rule.empty() ? b.date_vipis : rule;
    b.kz = Num(0);
    b.ksg_tags.clear();
    b.ksg_num2.clear();
    b.idc = 0;
    if (at.empty()) return;
    if (b.ksg != 0) {
        RuleBooks::Group g = group_at(b.purpose, b.ksg, at, books);
        b.kz = g.kz;
        b.ksg_tags = std::move(g.tags);
        b.ksg_num2 = std::move(g.num2);
    }
    b.idc = class_at(b.cod_mkb, at, books);
}

// The bed on which `SRC` stands, with its rows, but for what depends on the rule date; with `shared`, the
// values of the fields it must share with its discharge bed.
StayBed read_row_bed(const Reception& r, dbf::Area* a, bool shared) {
    ++g_bed_reads;
    StayBed b;
    b.recno = a->recno();
    b.guid1 = fld::trim(a, "GUID1");
    b.guid3 = fld::trim(a, "GUID3");
    b.purpose = fld::text(a, "PURPOSE");
    b.cod_spec = fld::n(a, "COD_SPEC");
    if (dbf::Area* doc = book_area("DOC"); doc && doc->order_count() >= 1) {
        dbf::KeepPlace keep(doc);
        doc->set_order(1);
        if (doc->seek(Value(str(Num(b.cod_spec), 4)))) {
            b.spec_found = true;
            b.spec_tags = fld::trim(doc, "PARAM_EX");
            b.spec_name = text::rtrim(fld::text(doc, "NAME"));
            b.spec_typed = fld::n(doc, "TYPED");
            b.spec_profil = fld::n(doc, "COD_PROFIL");
        }
    }
    b.cod_mkb = fld::text(a, "COD_MKB");
    b.cod_mkb1 = fld::text(a, "COD_MKB1");
    b.cod_mkb2 = fld::text(a, "COD_MKB2");
    b.vnov_m = fld::text(a, "VNOV_M");
    b.podr = fld::text(a, "PODR");
    b.place = fld::n(a, "PLACE");
    b.ksg = fld::n(a, "KSG");
    b.kpg = fld::n(a, "KPG");
    b.hmp_id = fld::n(a, "HMP_ID");
    b.model_id = fld::n(a, "MODEL_ID");
    b.p_per = fld::n(a, "P_PER");
    b.metod_hmp = fld::n(a, "METOD_HMP");
    b.vid_hmp = fld::trim(a, "VID_HMP");
    b.ishod = fld::n(a, "ISHOD");
    b.rslt = fld::n(a, "RSLT");
    b.cod_prer = fld::n(a, "COD_PRER");
    b.deleted = fld::n(a, "DELETED");
    b.bed_care = fld::n(a, "BED_CARE");
    b.bed_stat = fld::n(a, "BED_STAT");
    b.bed_rean = fld::n(a, "BED_REAN");
    b.date_beg = fld::date(a, "DATE_BEG");
    b.date_end = fld::date(a, "DATE_END");
    b.date_vipis = fld::date(a, "DATE_VIPIS");
    if (b.hmp_id != 0)
        if (dbf::Area* hmp = book_area("HMP"); hmp && hmp->order_count() >= 1) {
            dbf::KeepPlace keep(hmp);
            hmp->set_order(1);
            if (hmp->seek(Value(str(Num(b.hmp_id), 4)))) {
                b.hmp_tags = fld::trim(hmp, "PARAM_EX");
                if (hmp->field_pos("HMP_P17_ID")) b.hmp_p17 = fld::n(hmp, "HMP_P17_ID");
            }
        }
    b.medus = fld::trim(a, "MEDUS_ID");
    b.services = service_codes(b.medus);
    if (b.ksg != 0)
        for (const std::string& code : b.services)
            if (const auto svc = FSEEKUSLUGI(code, b.date_vipis); svc && has(svc->param_ex, "{IMPLANT=1}"))
                b.implant_service = true;
    b.id_sluch = fld::n(a, "ID_SLUCH");
    b.ksg_oplat = fld::n(a, "KSG_OPLAT");
    b.bed_day = fld::get(a, "BED_DAY");
    b.tarif = fld::get(a, "TARIF");
    b.tarif_dop = fld::get(a, "TARIF_DOP");
    b.iddoct = fld::get(a, "IDDOCT");
    b.sl_koef = fld::text(a, "SL_KOEF");
    b.sl_rules = sl_rules(text::alltrim(b.sl_koef));
    if (shared)
        for (const std::string& name : discharge_fields(YearMonth::parse(r.CYEARMONTH), r.CFLD_S_TIP))
            b.shared.push_back(name.empty() ? Value() : fld::get(a, name));
    return b;
}

// The bed on which `SRC` stands, with its rows; the КСГ is read at `rule` (the bed's `DATE_VIPIS` when empty);
// with `shared`, the values of the fields it must share with its discharge bed.
StayBed read_bed(const Reception& r, dbf::Area* a, Date rule, bool shared) {
    StayBed b = read_row_bed(r, a, shared);
    read_at_rule(b, rule);
    return b;
}

// Reads fields of the record `recno` of `SRC`.
template <class Read>
void on_record(std::uint32_t recno, Read&& read) {
    dbf::Area* a = src();
    if (!a->go(recno)) return;
    read();
}

// The rule date of a stay's cases: `DATE_RUL` of the current record (`rul`) when given, else the discharge
// bed's `DATE_VIPIS`.
Date case_date(Date rul, std::span<const StayBed> hosp, bool discharged) {
    if (!rul.empty()) return rul;
    return discharged && !hosp.empty() ? hosp.back().date_vipis : Date();
}

// Whether a row of `KSG_STP` valid at the date pairs the first bed's services and КСГ with the second's.
bool oncology_pair(long usl_ok, const std::string& mkb, const StayBed& x, const StayBed& y, Date date) {
    dbf::Area* stp = book_area("KSG_STP");
    if (!stp || stp->order_count() < 1) return false;
    auto listed = [](const std::string& list, long ksg) {
        for (const std::string& item : FSTR2MAS2(text::alltrim(list)))
            if (Num::val(item) == Num(ksg)) return true;
        return false;
    };
    const std::string block = text::padr(text::alltrim(mkb).substr(0, 3), 7);
    for (const std::string& s1 : x.services)
        for (const std::string& s2 : y.services) {
            const std::string key = str(Num(usl_ok), 1) + block + text::padr(s1, 16) + text::padr(s2, 16);
            const std::uint32_t at = dated_row(stp, 1, key, date, [](dbf::Area* b) {
                return str(fld::num(b, "USL_OK"), 1) + fld::text(b, "DS") + fld::text(b, "MEDUS_ID1") +
                       fld::text(b, "MEDUS_ID2");
            });
            if (!at) continue;
            dbf::KeepPlace keep(stp);
            stp->go(at);
            if (listed(fld::text(stp, "KSG_ID1"), x.ksg) && listed(fld::text(stp, "KSG_ID2"), y.ksg)) return true;
        }
    return false;
}

}  // namespace

bool excepted_case(const std::string& guid1) {
    dbf::Area* exc = book_area("CASEEXC");
    if (!exc || exc->order_count() < 1 || text::alltrim(guid1).empty()) return false;
    dbf::KeepPlace keep(exc);
    exc->set_order(1);
    return exc->seek(Value(text::alltrim(guid1))) && fld::trim(exc, "GUID1") == text::alltrim(guid1);
}

namespace {

// From a record of the stay order back to the first record of its key `key` (`key_of` gives a record's).
template <class KeyOf>
void back_to_first(dbf::Area* a, const std::string& key, KeyOf key_of) {
    for (;;) {
        a->skip(-1);
        if (a->bof()) break;
        if (key_of(a) != key) {
            a->skip(1);
            break;
        }
    }
}

// The records of the current record's stay key read afresh.
StayRecords read_stay_afresh(Reception& r, const RecordState& s, bool shared) {
    StayRecords st;
    dbf::Area* a = src();
    const std::uint32_t me = a->recno();
    dbf::KeepPlace keep(a);
    if (a->order_count() < kStayOrder) {
        st.own.push_back(read_bed(r, a, s.DDATE_END, shared));
        return st;
    }
    a->set_order(kStayOrder);
    a->go(me);
    const StayKey stay_key(a);
    const std::string key = stay_key.of(a);
    back_to_first(a, key, [&](dbf::Area* at) { return stay_key.of(at); });
    for (; !a->eof() && stay_key.of(a) == key; a->skip()) {
        if (a->deleted() && a->recno() != me) continue;
        if (a->recno() == me) st.current = st.own.size();
        st.own.push_back(read_bed(r, a, s.DDATE_END, shared));
    }
    return st;
}

}  // namespace

// The fields of a record a bed is read from: those the history of its hospitalisation is assembled from,
// and the rest (see bed_bytes).
struct BedBytes {
    std::string main, rest;
    bool operator==(const BedBytes&) const = default;
};

namespace {
std::uint64_t g_versions = 0;
std::uint64_t g_group_writes = 0;
}  // namespace

// The history of a hospitalisation as its records after the first see it, made once for all of them: it
// depends only on the kept beds of the hospitalisation (their version), the start of its main bed, whether
// the rule date is empty and the groups its first record formed.
struct HistoryMemo {
    bool valid = false;
    std::uint64_t version = 0, groups = 0;
    std::size_t begin = 0, end = 0;
    std::optional<Date> main_start;
    bool no_rule = false;
    std::size_t logged = 0;  // the case changes of the stay taken into it
    StayHistory h;
    Value slots, grpbed, services;
    std::vector<long> ksg_at, service_at;  // of each bed of the hospitalisation: its КСГ entry, its service
};

// Where the hospitalisation that begins at a bed ends, found once for all its records.
struct PlaceMemo {
    bool valid = false;
    std::uint64_t version = 0;
    std::size_t begin = 0;
    std::string period;
    Hospitalisation where;
};

// The beds [from, to) of a kept stay, all read at the rule date `at` (not empty) and unchanged since
// (`version`), with the КСГ and diagnoses they hold: a record of the same beds with another rule date
// looks up only these, and leaves the beds as they are when every one of them reads the same there.
struct RuleRange {
    bool valid = false;
    std::size_t from = 0, to = 0;
    Date at;
    std::uint64_t version = 0;
    std::vector<std::pair<std::string, long>> groups;  // purpose and КСГ
    std::vector<RuleBooks::Group> group_values;
    std::vector<std::string> diagnoses;
    std::vector<long> classes;
};

// The walks to one discharge bed `end` of a kept stay (the stay's size when there is none) from the beds
// [lo, end], as the beds stood at `version`: of each bed, the first bed from it that the walk compares or
// stops at (not a dialysis service, not an extra-payment bed), and the first beds before `end` that hold a
// coefficient of rule 24 and of rule 26. Each is kept at `end - bed`; `kNone` where there is none.
struct WalkMemo {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::uint64_t version = 0;
    std::string period;
    std::size_t lo = 0;
    std::vector<std::size_t> bed, rule24, rule26;
};

// The beds of one stay key kept for the record loop.
struct StayCache {
    // A record of the key: where it stands in the stay order (its key and the bytes that order it within
    // the key), whether it is flagged deleted, its bed (kept only for a record not flagged), and the record
    // the loop was on when it was read.
    struct Row {
        std::string place;
        bool deleted = false;
        std::size_t bed = 0;
        std::uint32_t read_on = 0;
        BedBytes bytes;  // the fields its bed was read from: a row read again unchanged keeps its bed
    };
    bool valid = false;
    std::string key;
    std::unordered_map<std::uint32_t, Row> rows;
    std::vector<StayBed> beds;          // the records not flagged deleted, in the stay order
    std::vector<char> dialysis;         // of each bed: a dialysis service record
    std::vector<Date> rule_of;          // of each bed: the rule date its rule-date values were read at
    std::vector<char> ruled;            //   and whether they were
    std::set<std::uint32_t> unsettled;  // records read before the loop had left them
    std::set<std::uint32_t> written;    // records written by this side since they were read
    std::uint64_t used = 0;             // when the loop last asked for the key
    std::vector<std::uint64_t> changed;  // of each bed: when it (or its rule-date values) last changed, but
    std::vector<std::size_t> case_log;   //   for a bed whose case fields alone changed, listed here
    mutable std::vector<std::uint64_t> latest;  // the latest change of each stretch of beds (see newest)
    // Of each bed: where its hospitalisation begins (after the last record with an outcome before it) and
    // the bed after its discharge bed (the first bed from it with an outcome that is not a dialysis
    // service); found anew when a bed's outcome or kind changed.
    bool moved = true;
    std::vector<std::size_t> begin_of, end_of;
    // The histories of hospitalisations as their later records see them, by start.
    std::unordered_map<std::size_t, HistoryMemo> memo;
    std::unordered_map<std::size_t, RuleRange> rules;  // the hospitalisations read at one rule date, by start
    std::unordered_map<std::size_t, PlaceMemo> place;  // the hospitalisations asked for, by start
    std::unordered_map<std::size_t, WalkMemo> walks;   // the walks to a discharge bed, by that bed
};

// The stay keys the loop met lately, each kept (a file need not hold a patient's records together).
struct StayCaches {
    static constexpr std::size_t kKeys = 32;
    std::unordered_map<std::string, StayCache> by_key;
    StayCache* current = nullptr;  // the key of the record the loop is on
    std::uint64_t clock = 0;
    RuleBooks books;

    StayCache& of(const std::string& key) {
        auto it = by_key.find(key);
        if (it == by_key.end()) {
            if (by_key.size() >= kKeys) {
                auto oldest = by_key.begin();
                for (auto i = by_key.begin(); i != by_key.end(); ++i)
                    if (i->second.used < oldest->second.used) oldest = i;
                by_key.erase(oldest);
            }
            it = by_key.emplace(key, StayCache{}).first;
        }
        it->second.used = ++clock;
        current = &it->second;
        return it->second;
    }
};

namespace {

StayCaches* g_caches = nullptr;
std::uint64_t newest(const StayCache& c, std::size_t begin, std::size_t end);
void changed(StayCache& c, std::size_t i);

// Where a record stands in the stay order: its stay key, then its outcome and dates (the order's last parts).
class StayPlace {
public:
    explicit StayPlace(dbf::Area* a) : key_(a) {
        for (std::size_t i = 0; i < std::size(kTail); ++i) tail_[i] = a->field_pos(kTail[i]);
    }
    std::string key(dbf::Area* a) const { return key_.of(a); }
    std::string of(dbf::Area* a, const std::string& key) const {
        std::string p = key;
        for (const int pos : tail_) p += a->raw(pos) + '|';
        return p;
    }

private:
    static constexpr const char* kTail[] = {"ISHOD", "DATE_END", "DATE_BEG"};
    StayKey key_;
    int tail_[std::size(kTail)] = {};
};

// The fields a bed is read from (see read_row_bed), as stored in the record `SRC` stands on: those the
// history of its hospitalisation is assembled from, and those of its case and payment and the ones it must
// share with its discharge bed, which only the entries of the bed itself (and the walk) take.
BedBytes bed_bytes(const Reception& r, dbf::Area* a) {
    static constexpr const char* kMain[] = {
        "GUID1",    "GUID3",    "PURPOSE",  "COD_SPEC", "COD_MKB",  "COD_MKB1",   "COD_MKB2", "VNOV_M",
        "PODR",     "PLACE",    "KSG",      "KPG",      "HMP_ID",   "MODEL_ID",   "P_PER",    "METOD_HMP",
        "VID_HMP",  "ISHOD",    "RSLT",     "COD_PRER", "DELETED",  "BED_CARE",   "BED_STAT", "BED_REAN",
        "DATE_BEG", "DATE_END", "DATE_VIPIS", "MEDUS_ID", "SL_KOEF"};
    static constexpr const char* kCase[] = {"ID_SLUCH", "KSG_OPLAT", "BED_DAY", "TARIF", "TARIF_DOP", "IDDOCT"};
    BedBytes out;
    auto add = [&](std::string& to, const std::string& name) {
        const int pos = name.empty() ? 0 : a->field_pos(name);
        to += pos ? a->bytes(pos) : std::string_view();
        to += '|';
    };
    for (const char* name : kMain) add(out.main, name);
    for (const char* name : kCase) add(out.rest, name);
    for (const std::string& name : discharge_fields(YearMonth::parse(r.CYEARMONTH), r.CFLD_S_TIP))
        add(out.rest, name);
    return out;
}

// Reads the record `SRC` stands on into the kept stay; `me` the record the loop is on.
void keep_row(Reception& r, StayCache& c, dbf::Area* a, const std::string& place, std::uint32_t me) {
    const std::uint32_t recno = a->recno();
    StayCache::Row row;
    row.place = place;
    row.deleted = a->deleted();
    row.read_on = me;
    if (!row.deleted) {
        row.bytes = bed_bytes(r, a);
        row.bed = c.beds.size();
        c.changed.push_back(++g_versions);
        c.latest.clear();
        c.beds.push_back(read_row_bed(r, a, true));
        c.dialysis.push_back(c.beds.back().dialysis_service());
        c.rule_of.emplace_back();
        c.ruled.push_back(false);
    }
    c.rows[recno] = std::move(row);
    if (recno >= me) c.unsettled.insert(recno);
}

// Reads the stay key of the record `me` anew, walking the stay order.
void read_key(Reception& r, StayCache& c, dbf::Area* a, const StayPlace& place, const std::string& key,
              std::uint32_t me) {
    const std::uint64_t used = c.used;
    c = StayCache{};
    c.key = key;
    c.used = used;
    a->set_order(kStayOrder);
    a->go(me);
    back_to_first(a, key, [&](dbf::Area* at) { return place.key(at); });
    for (; !a->eof(); a->skip()) {
        const std::string k = place.key(a);
        if (k != key) break;
        keep_row(r, c, a, place.of(a, k), me);
    }
    c.valid = c.rows.count(me) && !c.rows[me].deleted;
}

// Reads a kept record again; false when it is no longer where it was in the stay order (or flagged
// otherwise), and the key is to be read anew.
bool read_again(Reception& r, StayCache& c, dbf::Area* a, const StayPlace& place, std::uint32_t recno,
                std::uint32_t me) {
    const auto it = c.rows.find(recno);
    if (it == c.rows.end() || !a->go(recno)) return false;
    StayCache::Row& row = it->second;
    if (a->deleted() != row.deleted || place.of(a, place.key(a)) != row.place) return false;
    row.read_on = me;
    if (recno >= me) c.unsettled.insert(recno);
    else c.unsettled.erase(recno);
    if (row.deleted) return true;
    // The bed is made of fields of the row and of books that stand still while the loop runs: unchanged
    // fields leave it (and its rule-date values) as it is.
    BedBytes bytes = bed_bytes(r, a);
    if (bytes == row.bytes) return true;
    StayBed b = read_row_bed(r, a, true);
    StayBed& old = c.beds[row.bed];
    if (bytes.main == row.bytes.main) {
        // Only its case, payment or shared fields changed: what depends on the rule date stays, and the
        // kept history of its hospitalisation takes the bed's own entries anew.
        b.kz = old.kz;
        b.ksg_tags = std::move(old.ksg_tags);
        b.ksg_num2 = std::move(old.ksg_num2);
        b.idc = old.idc;
        c.case_log.push_back(row.bed);
    } else {
        changed(c, row.bed);
        c.ruled[row.bed] = false;
        const bool dialysis = b.dialysis_service();
        if (old.outcome() != b.outcome() || c.dialysis[row.bed] != dialysis) c.moved = true;
        c.dialysis[row.bed] = dialysis;
    }
    old = std::move(b);
    row.bytes = std::move(bytes);
    return true;
}

// The records of a kept stay that the loop has left since they were read, read again; false when one of
// them is no longer where it was in the stay order.
bool settle(Reception& r, StayCache& c, dbf::Area* a, const StayPlace& place, std::uint32_t me) {
    if (!c.valid) return true;
    std::vector<std::uint32_t> again;
    for (auto it = c.unsettled.begin(); it != c.unsettled.end() && *it < me; ++it) again.push_back(*it);
    for (const std::uint32_t recno : again)
        if (!read_again(r, c, a, place, recno, me)) return false;
    return true;
}

// The kept stay brought up to date for the record `me` of the key `key`: `kept` when it is, `unknown` when
// the key is not kept (or `me` not in it), `moved` when a record of it is no longer where it was.
enum class Kept { kept, unknown, moved };
Kept bring_up_to_date(Reception& r, StayCache& c, dbf::Area* a, const StayPlace& place, const std::string& key,
                      std::uint32_t me) {
    if (!c.valid || c.key != key) return Kept::unknown;
    const auto mine = c.rows.find(me);
    if (mine == c.rows.end() || mine->second.deleted) return Kept::unknown;
    std::vector<std::uint32_t> again{me};
    again.insert(again.end(), c.written.begin(), c.written.end());
    c.written.clear();
    for (const std::uint32_t recno : again)
        if (!read_again(r, c, a, place, recno, me)) return Kept::moved;
    return settle(r, c, a, place, me) ? Kept::kept : Kept::moved;
}

// When the beds [begin, end) of a kept stay last changed: the latest of the stretches that cover them, each
// stretch's latest kept over the beds in a tree of halves (`latest`, the beds' own at its end).
std::uint64_t newest(const StayCache& c, std::size_t begin, std::size_t end) {
    const std::size_t n = c.changed.size();
    end = std::min(end, n);
    if (begin >= end) return 0;
    if (c.latest.size() != 2 * n) {
        c.latest.assign(2 * n, 0);
        std::copy(c.changed.begin(), c.changed.end(), c.latest.begin() + static_cast<std::ptrdiff_t>(n));
        for (std::size_t i = n; i-- > 1;) c.latest[i] = std::max(c.latest[2 * i], c.latest[2 * i + 1]);
    }
    std::uint64_t v = 0;
    for (std::size_t l = begin + n, r = end + n; l < r; l /= 2, r /= 2) {
        if (l & 1) v = std::max(v, c.latest[l++]);
        if (r & 1) v = std::max(v, c.latest[--r]);
    }
    return v;
}

// Marks the bed `i` of a kept stay changed.
void changed(StayCache& c, std::size_t i) {
    c.changed[i] = ++g_versions;
    const std::size_t n = c.changed.size();
    if (c.latest.size() != 2 * n) return;
    for (std::size_t p = i + n; p > 0; p /= 2) c.latest[p] = std::max(c.latest[p], c.changed[i]);
}

}  // namespace

StayReads::StayReads() {
    delete g_caches;
    g_caches = new StayCaches;
}
StayReads::~StayReads() {
    delete g_caches;
    g_caches = nullptr;
}

long stay_bed_reads() { return g_bed_reads; }
long stay_histories() { return g_histories; }
long stay_rule_reads() { return g_rule_reads; }
long stay_walk_steps() { return g_walk_steps; }

namespace {

// Writes fields on the record `recno` of `SRC` (those the record has); a kept stay reads it again.
template <class Write>
void write_record(std::uint32_t recno, Write&& write) {
    dbf::Area* a = src();
    if (!a->go(recno)) return;
    write();
    (void)a->commit();
    if (g_caches && g_caches->current) g_caches->current->written.insert(recno);
}

}  // namespace

StayRecords read_stay(Reception& r, const RecordState& s, bool shared) {
    dbf::Area* a = src();
    if (!a || a->eof()) return {};
    if (!g_caches || a->order_count() < kStayOrder || a->deleted()) return read_stay_afresh(r, s, shared);
    g_caches->current = nullptr;
    const std::uint32_t me = a->recno();
    StayCache* kept = nullptr;
    {
        dbf::KeepPlace keep(a);
        a->set_order(kStayOrder);
        a->go(me);
        const StayPlace place(a);
        const std::string key = place.key(a);
        // The other keys' records that the loop has left are read again first: a record that moved in the
        // stay order (to another key, say) has every key read anew.
        for (auto& [other, c] : g_caches->by_key)
            if (other != key && !settle(r, c, a, place, me)) {
                g_caches->by_key.clear();
                break;
            }
        kept = &g_caches->of(key);
        switch (bring_up_to_date(r, *kept, a, place, key, me)) {
            case Kept::kept: break;
            case Kept::moved:
                g_caches->by_key.clear();
                kept = &g_caches->of(key);
                [[fallthrough]];
            case Kept::unknown: read_key(r, *kept, a, place, key, me); break;
        }
    }
    StayCache& c = *kept;
    if (!c.valid) {
        c = StayCache{};
        return read_stay_afresh(r, s, shared);
    }
    StayRecords st;
    st.kept = &c.beds;
    st.cache = &c;
    st.current = c.rows[me].bed;
    // The rule-date values of the current record's hospitalisation (from the bed after the last one with an
    // outcome before it) up to its discharge bed (the first bed with an outcome that is not a dialysis
    // service): the walks and the history look at no other bed's.
    if (c.moved || c.begin_of.size() != c.beds.size()) {
        const std::size_t size = c.beds.size();
        c.begin_of.assign(size, 0);
        c.end_of.assign(size, size);
        for (std::size_t i = 1; i < size; ++i) c.begin_of[i] = c.beds[i - 1].outcome() ? i : c.begin_of[i - 1];
        for (std::size_t i = size; i-- > 0;)
            c.end_of[i] = c.beds[i].outcome() && !c.dialysis[i] ? i + 1 : i + 1 < size ? c.end_of[i + 1] : size;
        c.moved = false;
    }
    const std::size_t from = c.begin_of[st.current], to = c.end_of[st.current];
    RuleRange& rr = c.rules[from];
    if (!s.DDATE_END.empty() && rr.valid && rr.from == from && rr.to == to && newest(c, from, to) <= rr.version) {
        if (rr.at == s.DDATE_END) return st;
        bool same = true;
        g_rule_reads += static_cast<long>(rr.groups.size() + rr.diagnoses.size());
        for (std::size_t g = 0; same && g < rr.groups.size(); ++g)
            same = group_at(rr.groups[g].first, rr.groups[g].second, s.DDATE_END, &g_caches->books) == rr.group_values[g];
        for (std::size_t d = 0; same && d < rr.diagnoses.size(); ++d)
            same = class_at(rr.diagnoses[d], s.DDATE_END, &g_caches->books) == rr.classes[d];
        if (same) {
            // The beds read the same at this date: they count as read at it.
            rr.at = s.DDATE_END;
            return st;
        }
    }
    for (std::size_t i = from; i < to; ++i) {
        const Date at = s.DDATE_END.empty() ? c.beds[i].date_vipis : s.DDATE_END;
        if (c.ruled[i] && c.rule_of[i] == at) continue;
        StayBed& b = c.beds[i];
        const bool was = c.ruled[i];
        const Num kz = b.kz;
        const long idc = b.idc;
        std::string tags = std::move(b.ksg_tags), num2 = std::move(b.ksg_num2);
        read_at_rule(b, s.DDATE_END, &g_caches->books);
        c.rule_of[i] = at;
        c.ruled[i] = true;
        if (!was || kz != b.kz || idc != b.idc || tags != b.ksg_tags || num2 != b.ksg_num2) changed(c, i);
    }
    rr = RuleRange{};
    if (!s.DDATE_END.empty()) {
        rr.valid = true;
        rr.from = from;
        rr.to = to;
        rr.at = s.DDATE_END;
        rr.version = g_versions;
        std::set<std::pair<std::string, long>> groups;
        std::set<std::string> diagnoses;
        for (std::size_t i = from; i < to; ++i) {
            const StayBed& b = c.beds[i];
            if (b.ksg != 0 && groups.insert({b.purpose, b.ksg}).second) {
                rr.groups.emplace_back(b.purpose, b.ksg);
                rr.group_values.push_back({b.kz, b.ksg_tags, b.ksg_num2});
            }
            if (diagnoses.insert(b.cod_mkb).second) {
                rr.diagnoses.push_back(b.cod_mkb);
                rr.classes.push_back(b.idc);
            }
        }
    }
    return st;
}

namespace {

// The walk from the bed `current` of a kept stay to its discharge bed (walk_to_discharge), the walks to the
// same discharge bed made once for all the beds before it: each bed is asked once whether it is an
// extra-payment bed, in the order the walk meets it, while the stay stays as it is.
template <class Extra>
DischargeWalk walk_kept(StayCache& c, std::size_t current, YearMonth period, const std::string& month, bool onco,
                        Extra&& extra) {
    using namespace hospital_detail;
    constexpr std::size_t kNone = WalkMemo::kNone;
    const std::vector<StayBed>& stay = c.beds;
    const std::size_t size = stay.size();
    std::size_t end = c.end_of[current] - 1;
    if (!(stay[end].outcome() && !c.dialysis[end])) end = size;
    WalkMemo& m = c.walks[end];
    if (m.bed.empty() || m.period != month || m.lo > end || newest(c, m.lo, std::min(end + 1, size)) > m.version) {
        m = WalkMemo{};
        m.period = month;
        m.lo = end;
        m.bed.push_back(end < size ? end : kNone);
        m.rule24.push_back(kNone);
        m.rule26.push_back(kNone);
    }
    if (current < m.lo) {
        // The beds the walks have not met yet, asked in the order this walk meets them.
        std::vector<char> passed(m.lo - current, 0);
        g_walk_steps += static_cast<long>(m.lo - current);
        for (std::size_t i = current; i < m.lo; ++i)
            if (!c.dialysis[i] && may_be_extra(stay[i])) passed[i - current] = extra(stay[i]);
        const bool by_rule = period >= "202301";
        for (std::size_t i = m.lo; i-- > current;) {
            const StayBed& b = stay[i];
            const bool dialysis = c.dialysis[i];
            m.bed.push_back(!dialysis && !passed[i - current] ? i : m.bed.back());
            const bool ruled = !dialysis && by_rule && b.ksg_bed() && b.purpose == "\x8a ";
            m.rule24.push_back(ruled && b.holds_rule(24) ? i : m.rule24.back());
            m.rule26.push_back(ruled && period >= "202302" && b.holds_rule(26) ? i : m.rule26.back());
        }
        m.lo = current;
        m.version = g_versions;
    }
    auto at = [&](const std::vector<std::size_t>& v, std::size_t i) { return i > end ? kNone : v[end - i]; };
    DischargeWalk w;
    const std::size_t ref = at(m.bed, current);
    if (ref != kNone && ref < end)
        if (const std::size_t next = at(m.bed, ref + 1); next != kNone)
            check_next_bed(stay[ref], stay[next], period, onco, w.next_bed);
    if (end < size) {
        take_discharge(stay[end], w);
        w.at = end;
    }
    const std::size_t r24 = at(m.rule24, current + 1);
    std::size_t r26 = at(m.rule26, current + 1);
    if (r26 != kNone && r26 == r24) r26 = at(m.rule26, r24 + 1);
    check_rules(stay[current], r24 == kNone ? nullptr : &stay[r24], r26 == kNone ? nullptr : &stay[r26], period,
                w.coefficients);
    return w;
}

}  // namespace

void FVIPISKA(Reception& r, RecordState& s) {
    dbf::Area* a = src();
    if (!a || a->eof()) return;
    const StayRecords st = read_stay(r, s, true);
    const std::vector<StayBed>& beds = st.beds();
    if (beds.empty()) return;
    const YearMonth period = YearMonth::parse(r.CYEARMONTH);
    auto extra = [&](const StayBed& b) {
        if (listed_extra(r.ABED_DOP, b.recno)) return true;
        const auto e = extra_payment(beds, static_cast<std::size_t>(&b - beds.data()), period);
        if (e) add_extra(r.ABED_DOP, *e);
        return e.has_value();
    };
    const DischargeWalk w = st.cache ? walk_kept(*st.cache, st.current, period, r.CYEARMONTH, s.LDS_ONKO, extra)
                                     : walk_to_discharge(beds, st.current, period, s.LDS_ONKO, extra);
    if (!st.cache) g_walk_steps += static_cast<long>((w.at ? *w.at + 1 : beds.size()) - st.current);
    for (const ErrEntry& e : w.next_bed) err(r, e.code, e.comment);
    if (w.at) {
        const StayBed& dis = beds[*w.at];
        const std::string here = n("DETAIL") == 3 ? cp("на записи по услуге диализа") : cp("на переводной койке");
        COMPAREFLD(r, discharge_fields(period, r.CFLD_S_TIP), dis.shared, 522, here,
                   cp("на выписной койке #") + std::to_string(dis.recno) + " " + dis.guid1);
    }
    for (const ErrEntry& e : w.coefficients) err(r, e.code, e.comment);
    s.discharge = w.discharge;
    s.discharge.given = true;
}

namespace {

// The entry of a dialysis service in `AUSLDIAL`, the `number`th of its hospitalisation.
Value service_entry(const StayBed& b, std::size_t number, long id_sluch, Value bed_day, Value tarif, Value tarif_dop,
                    Value iddoct) {
    return Value::array({Value(Num(static_cast<long>(number))), Value(Num(static_cast<long>(b.recno))),
                         Value(b.guid1), Value(b.guid3), bed_day, Value(Num(0)), Value(Num(b.dial_kind() == 1 ? 1 : 2)),
                         Value(b.medus), Value(b.date_beg), Value(b.date_end), Value(text::alltrim(b.spec_name)),
                         Value(Num(b.cod_spec)), Value(Num(id_sluch)), tarif, bed_day, tarif_dop, iddoct});
}

// `array` with its `i`th (0-based) item replaced; the array itself is left as it is (others may hold it).
Value replaced(const Value& array, std::size_t i, Value item) {
    Array items = *array.arr();
    items[i] = std::move(item);
    return Value::array(std::move(items));
}

// The kept history brought up to the case changes of its beds since it was made: the КСГ entries take their
// case and payment anew, the dialysis services their case, tariffs and doctor.
void take_case_changes(HistoryMemo& m, const StayCache& c) {
    for (; m.logged < c.case_log.size(); ++m.logged) {
        const std::size_t i = c.case_log[m.logged];
        if (i < m.begin || i >= m.end) continue;
        const StayBed& b = c.beds[i];
        if (const long k = m.ksg_at[i - m.begin]; k >= 0) {
            KsgBed& e = m.h.ksg_beds[static_cast<std::size_t>(k)];
            e.id_sluch = b.id_sluch;
            e.ksg_oplat = b.ksg_oplat;
            m.slots = replaced(m.slots, 16,
                               replaced(m.slots.at(17), static_cast<std::size_t>(k), StayHistory::ksg_entry(e)));
        }
        if (const long n = m.service_at[i - m.begin]; n >= 0)
            m.services = replaced(m.services, static_cast<std::size_t>(n),
                                  service_entry(b, static_cast<std::size_t>(n) + 1, b.id_sluch, b.bed_day, b.tarif,
                                                b.tarif_dop, b.iddoct));
    }
}

// The hospitalisation of the current bed of a stay; of a kept stay found once for all its records.
Hospitalisation hospitalisation_of(const StayRecords& st, const std::string& month, YearMonth period) {
    const std::vector<StayBed>& stay = st.beds();
    if (!st.cache) return find_hospitalisation(stay, st.current, period);
    const std::size_t begin = st.cache->begin_of[st.current];
    PlaceMemo& m = st.cache->place[begin];
    // (in 202201 the count of beds runs on to the end of the stay)
    if (!m.valid || m.begin != begin || m.period != month || period == "202201" ||
        newest(*st.cache, begin, m.where.end) > m.version) {
        m.where = find_hospitalisation(stay, st.current, period);
        m.valid = true;
        m.version = g_versions;
        m.begin = begin;
        m.period = month;
    }
    return m.where;
}

// `FHISTORY` into `own`, or, on a later record of a hospitalisation whose history is kept, the kept one.
const StayHistory& history(Reception& r, RecordState& s, int stay_type, StayHistory& own) {
    dbf::Area* a = src();
    if (!a || a->eof()) return own;
    const StayRecords st = read_stay(r, s);
    if (st.beds().empty()) return own;
    const YearMonth period = YearMonth::parse(r.CYEARMONTH);
    const Hospitalisation where = hospitalisation_of(st, r.CYEARMONTH, period);
    const std::vector<StayBed>& stay = st.beds();
    const bool k_stay = stay[st.current].purpose == "\x8a ";  // "К "
    // What the cases take from the current record, read before the writes below move `SRC`.
    const Date rul = a->field_pos("DATE_RUL") ? d("DATE_RUL") : Date();
    const long usl_ok = n("USL_OK");

    // The extra-payment beds of the hospitalisation, searched once, on its first record.
    if (k_stay && s.recno == where.first && where.counted > 1) {
        const std::string& last = stay[where.end - 1].guid1;
        if (excepted_case(last)) {
            s.CERREDIT += r.CREDSTR + cp("Койки доп.оплаты не искались: случай GUID1=") + last +
                          cp(" в списке исключений CASEEXC");
        } else {
            const std::size_t upto = where.discharged ? where.end : stay.size();
            for (std::size_t i = where.begin; i < upto; ++i) {
                const StayBed& b = stay[i];
                if (b.dialysis_service() || b.ksg == 0 || b.outcome() || listed_extra(r.ABED_DOP, b.recno)) continue;
                if (const auto e = extra_payment(stay, i, period)) add_extra(r.ABED_DOP, *e);
            }
        }
    }

    const std::span<const StayBed> hosp(stay.data() + where.begin, where.end - where.begin);
    std::optional<Date> main_start;
    const auto first_bed = std::find_if(hosp.begin(), hosp.end(), [](const StayBed& b) { return !b.dialysis_service(); });
    if (first_bed != hosp.end() && k_stay)
        if (const Value& dop = r.ABED_DOP; listed_extra(dop, first_bed->recno))
            for (const Value& e : *dop.arr())
                if (e.at(1).num() == Num(static_cast<long>(first_bed->recno))) {
                    const auto main = static_cast<std::uint32_t>(e.at(2).num().to_int());
                    for (const StayBed& b : stay)
                        if (b.recno == main) main_start = b.date_beg;
                }
    if (first_bed != hosp.end()) {
        s.NRECBEDFIRST = first_bed->recno;
        s.LNOVSTAC = k_stay && has(first_bed->spec_tags, "{NOVOR=1}");
    }
    // A later record of a hospitalisation whose history is kept takes it as it is.
    if (st.cache && s.recno != where.first) {
        HistoryMemo& m = st.cache->memo[where.begin];
        if (m.valid && m.groups == g_group_writes && m.begin == where.begin && m.end == where.end &&
            m.main_start == main_start && m.no_rule == s.DDATE_END.empty() &&
            newest(*st.cache, where.begin, where.end) <= m.version) {
            take_case_changes(m, *st.cache);
            if (where.discharged && st.current + 1 == where.end && !m.h.start.empty() && d("DATE_POST") != m.h.start)
                err(r, 1175, "(Date_Post='" + shown("DATE_POST") + cp("', д.б. '") + m.h.start.dtoc() + "')");
            s.AGRPBED = m.grpbed;
            s.AUSLDIAL = m.services;
            s.AHISTORY = m.slots;
            return m.h;
        }
    }
    StayHistory& h = own;
    h = assemble_history(hosp, main_start);
    ++g_histories;
    if (s.DDATE_END.empty())
        for (KsgBed& k : h.ksg_beds) k.kz = Num(0), k.ksg_tags.clear(), k.ksg_num2.clear();

    // The discharge bed begins where the hospitalisation begins.
    if (where.discharged && st.current + 1 == where.end && !h.start.empty() && d("DATE_POST") != h.start)
        err(r, 1175, "(Date_Post='" + shown("DATE_POST") + cp("', д.б. '") + h.start.dtoc() + "')");

    // The dialysis service records of the hospitalisation.
    // (the beds by their `GUID1`, the first of each, and the `GUID3` of the services, looked up once for all)
    std::unordered_map<std::string, const StayBed*> bed_by_guid;
    std::set<std::string> served;
    for (const StayBed& b : hosp) {
        if (!b.dialysis_service()) bed_by_guid.emplace(b.guid1, &b);
        else if (!b.guid3.empty()) served.insert(b.guid3);
    }
    auto bed_of_service = [&](const StayBed& svc) -> const StayBed* {
        if (svc.guid3.empty()) return nullptr;
        const auto it = bed_by_guid.find(svc.guid3);
        return it == bed_by_guid.end() ? nullptr : it->second;
    };

    // On the first record: the numbers, the dialysis attributes and the cases of all its records.
    std::vector<long> service_case(hosp.size(), 0);
    {
        dbf::KeepPlace keep(a);
        a->set_order(0);
        if (s.recno == where.first) {
            const int gospit = ++r.NID_GOSPIT;
            const bool before_pr = period < "202211";
            for (const StayBed& b : hosp) {
                if (!b.dialysis_service()) {
                    write_record(b.recno, [&] {
                        put("ID_GOSPIT", Value(Num(gospit)));
                        put("DIAL", Value(Num(b.dial_kind())));
                        const bool served_high_tech = b.high_tech() && served.count(b.guid1) != 0;
                        if (h.dial_spec != 0 || served_high_tech) {
                            put("SPEC1_T", Value(Num(1)));
                            put("SPEC1_V", Value(Num(h.dial_spec != 0 ? h.dial_spec : b.cod_spec)));
                        }
                        if (b.ksg_bed() && !s.DDATE_END.empty()) put("IDC", Value(Num(b.idc)));
                    });
                    continue;
                }
                const StayBed* bed = bed_of_service(b);
                Value hmp_id, metod, vid, kpg, ksg, model;
                if (bed)
                    on_record(bed->recno, [&] {
                        hmp_id = f("HMP_ID"), metod = f("METOD_HMP"), vid = f("VID_HMP");
                        kpg = f("KPG"), ksg = f("KSG"), model = f("MODEL_ID");
                    });
                write_record(b.recno, [&] {
                    put("ID_GOSPIT", Value(Num(gospit)));
                    put("DETAIL", Value(Num(3)));
                    put("DIAL", Value(Num(b.dial_kind())));
                    if (h.dial_spec != 0) {
                        put("SPEC1_T", Value(Num(1)));
                        put("SPEC1_V", Value(Num(h.dial_spec)));
                        if (before_pr) put("SPEC1_FLD", Value(std::string("{PR=0}")));
                    }
                    if (bed && bed->high_tech()) {
                        put("SPEC1_T", Value(Num(1)));
                        put("SPEC1_V", Value(Num(bed->cod_spec)));
                        if (before_pr) put("SPEC1_FLD", Value(std::string("{PR=100}")));
                    }
                    if (bed) {
                        put("HMP_ID", hmp_id);
                        put("METOD_HMP", metod);
                        put("VID_HMP", vid);
                        const Date v = b.date_vipis;
                        if (!v.empty() && (v < Date::ymd(2022, 7, 1) || v.year() >= 2023)) {
                            put("KPG", kpg);
                            put("KSG", ksg);
                            put("MODEL_ID", model);
                        }
                    }
                });
            }

            const Date date = case_date(rul, hosp, where.discharged);
            if (!h.ksg_beds.empty() && !date.empty()) {
                s.AGRPBED = Value::array();
                std::vector<CaseBed> extra;
                std::vector<const StayBed*> of_bed;
                std::unordered_map<std::uint32_t, const StayBed*> by_recno;
                for (const StayBed& b : hosp) by_recno.emplace(b.recno, &b);
                for (const KsgBed& k : h.ksg_beds)
                    if (const auto it = by_recno.find(k.recno); it != by_recno.end()) {
                        const StayBed& b = *it->second;
                        extra.push_back({b.place, FDS_ONKO(text::alltrim(b.cod_mkb)), b.services});
                        of_bed.push_back(&b);
                    }
                CaseRules rules;
                rules.discharge = date;
                rules.period = period;
                rules.round_the_clock = k_stay;
                rules.abed_dop = r.ABED_DOP;
                CaseBooks books;
                books.cost = [&](std::size_t i, int mode, long days, long rslt, long cod_prer, int paid) {
                    dbf::KeepPlace back(a);
                    a->go(h.ksg_beds[i].recno);
                    return FSUMKSG(r, date, mode, rslt, cod_prer, stay_type, days, paid, h.ksg_beds[i].recno);
                };
                books.oncology_pair = [&](std::size_t x, std::size_t y) {
                    return oncology_pair(usl_ok, of_bed[x]->cod_mkb, *of_bed[x], *of_bed[y], date);
                };
                const CaseResult res = PKSG_SLUCH(h.ksg_beds, extra, rules, books);
                if (res.formed) {
                    Array groups;
                    for (const auto& [recno, kind] : res.groups) {
                        groups.push_back(Value::array({Value(Num(static_cast<long>(recno))), Value(Num(kind))}));
                        r.bed_groups[recno] = kind;
                        ++g_group_writes;
                    }
                    s.AGRPBED = Value::array(std::move(groups));
                    for (std::size_t i = 0; i < h.ksg_beds.size(); ++i) {
                        const KsgBed& k = h.ksg_beds[i];
                        write_record(k.recno, [&] {
                            put("ID_SLUCH", Value(Num(k.id_sluch)));
                            put("KSG_SLUCH", Value(Num(res.ksg_sluch[i])));
                            put("KPG_SLUCH", Value(Num(res.kpg_sluch[i])));
                            put("KSG_OPLAT", Value(Num(k.ksg_oplat)));
                            if (res.bed_pathol[i] != 0) put("BED_PATHOL", Value(Num(res.bed_pathol[i])));
                        });
                    }
                    // A dialysis service takes the case of its bed and the speciality that carries it (the
                    // speciality of the last paid bed of the case).
                    std::unordered_map<std::uint32_t, std::size_t> ksg_of;
                    std::unordered_map<long, long> paid_spec;
                    for (std::size_t i = 0; i < h.ksg_beds.size(); ++i) {
                        ksg_of.emplace(h.ksg_beds[i].recno, i);
                        if (h.ksg_beds[i].ksg_oplat != 0) paid_spec[h.ksg_beds[i].id_sluch] = h.ksg_beds[i].cod_spec;
                    }
                    for (std::size_t j = 0; j < hosp.size(); ++j) {
                        if (!hosp[j].dialysis_service()) continue;
                        const StayBed* bed = bed_of_service(hosp[j]);
                        if (!bed) continue;
                        const auto at = ksg_of.find(bed->recno);
                        if (at == ksg_of.end()) continue;
                        const std::size_t i = at->second;
                        const auto k = h.ksg_beds.begin() + static_cast<std::ptrdiff_t>(i);
                        long carrier = 0;
                        if (k->ksg_oplat != 0) {
                            carrier = k->cod_spec;
                        } else if (const auto p = paid_spec.find(k->id_sluch); p != paid_spec.end()) {
                            carrier = p->second;
                        }
                        if (carrier != 0)
                            write_record(k->recno, [&] {
                                put("SPEC1_T", Value(Num(1)));
                                put("SPEC1_V", Value(Num(carrier)));
                            });
                        write_record(hosp[j].recno, [&] {
                            put("ID_SLUCH", Value(Num(k->id_sluch)));
                            put("KPG_SLUCH", Value(Num(res.kpg_sluch[i])));
                            put("KSG_SLUCH", Value(Num(res.ksg_sluch[i])));
                            put("SPEC1_T", Value(Num(1)));
                            put("SPEC1_V", Value(Num(carrier)));
                        });
                        service_case[j] = k->id_sluch;
                    }
                }
            }
        } else {
            // A later record of the hospitalisation: its cases and groups as its first record formed them,
            // as the records held them when the stay was read (nothing has written them since).
            std::unordered_map<std::uint32_t, const StayBed*> bed_of;
            for (const StayBed& b : hosp) bed_of.emplace(b.recno, &b);
            Array groups;
            for (KsgBed& k : h.ksg_beds) {
                if (const auto b = bed_of.find(k.recno); b != bed_of.end()) {
                    k.id_sluch = b->second->id_sluch;
                    k.ksg_oplat = b->second->ksg_oplat;
                }
                if (const auto g = r.bed_groups.find(k.recno); g != r.bed_groups.end())
                    groups.push_back(Value::array({Value(Num(static_cast<long>(k.recno))), Value(Num(g->second))}));
            }
            s.AGRPBED = Value::array(std::move(groups));
            for (std::size_t j = 0; j < hosp.size(); ++j)
                if (hosp[j].dialysis_service()) service_case[j] = hosp[j].id_sluch;
        }

        // `AUSLDIAL`: on the first record read from the records just written, on a later one as the stay was read.
        Array services;
        for (std::size_t j = 0; j < hosp.size(); ++j) {
            const StayBed& b = hosp[j];
            if (!b.dialysis_service()) continue;
            auto add = [&](Value bed_day, Value tarif, Value tarif_dop, Value iddoct) {
                services.push_back(
                    service_entry(b, services.size() + 1, service_case[j], bed_day, tarif, tarif_dop, iddoct));
            };
            if (s.recno == where.first)
                on_record(b.recno, [&] { add(f("BED_DAY"), f("TARIF"), f("TARIF_DOP"), f("IDDOCT")); });
            else
                add(b.bed_day, b.tarif, b.tarif_dop, b.iddoct);
        }
        s.AUSLDIAL = Value::array(std::move(services));
    }

    s.AHISTORY = h.slots();
    h.stamp = ++g_stamps;
    if (st.cache && s.recno != where.first) {
        HistoryMemo& m = st.cache->memo[where.begin];
        m.valid = true;
        m.version = g_versions;
        m.groups = g_group_writes;
        m.begin = where.begin;
        m.end = where.end;
        m.main_start = main_start;
        m.no_rule = s.DDATE_END.empty();
        m.logged = st.cache->case_log.size();
        m.h = h;
        m.ksg_at.assign(hosp.size(), -1);
        m.service_at.assign(hosp.size(), -1);
        std::unordered_map<std::uint32_t, long> ksg_of;
        for (std::size_t k = 0; k < h.ksg_beds.size(); ++k) ksg_of.emplace(h.ksg_beds[k].recno, static_cast<long>(k));
        long services = 0;
        for (std::size_t j = 0; j < hosp.size(); ++j) {
            if (hosp[j].dialysis_service()) m.service_at[j] = services++;
            else if (const auto k = ksg_of.find(hosp[j].recno); k != ksg_of.end()) m.ksg_at[j] = k->second;
        }
        m.grpbed = s.AGRPBED;
        m.services = s.AUSLDIAL;
        m.slots = s.AHISTORY;
    }
    return h;
}

}  // namespace

StayHistory FHISTORY(Reception& r, RecordState& s, int stay_type) {
    StayHistory own;
    return history(r, s, stay_type, own);
}

long FSLUCH_VIP(const RecordState& s) {
    if (s.DDATE_END.empty() || !s.AHISTORY.is_array() || s.AHISTORY.len() < 17) return 0;
    const Value beds = s.AHISTORY.at(17);
    if (!beds.is_array()) return 0;
    const std::size_t at = ksg_bed_index(beds).of_record(s.discharge.recno);
    return at == 0 ? 0 : static_cast<long>(beds.at(at).at(8).num().to_int());
}

void PCHECKSTAC(Reception& r, RecordState& s) {
    StayHistory own;
    const StayHistory& h = history(r, s, s.stay_type, own);
    stay_checks(r, s, h, s.stay_type);
}

}  // namespace tarvel::intake::controls
