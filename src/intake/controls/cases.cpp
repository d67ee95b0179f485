/*
 * Divides the beds of one hospitalisation into payment cases, picks the paid bed of each, and
 * prices a single bed. PKSG_SLUCH gives each bed a kind, makes cases of the special kinds directly
 * and hands the ordinary and rehabilitation beds to PSLUCH_BED, which groups them by class and
 * КСГ. Costs come through the callbacks in CaseBooks, and rank() puts the costliest bed last,
 * where both functions pick it up. FSUMKSG works apart from these lists: it prices the record the
 * source area stands on from the base rate, the group's cost coefficient and the case's
 * coefficients.
 */
#include "intake/controls/cases.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "intake/controls/bed_index.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/koef.hpp"
#include "intake/controls/ksg.hpp"
#include "intake/controls/level.hpp"
#include "intake/controls/lists.hpp"
#include "intake/pricing/tariff.hpp"

namespace tarvel::intake::controls {

namespace {

// The first three characters of the code, so "O14.1" and "O14.0" share the block "O14". Two blank
// diagnoses also share a block, the empty one.
std::string block(const std::string& mkb) { return text::alltrim(mkb).substr(0, 3); }
bool immunisation_025(const std::string& num2) { return num2 == "st36.025" || num2 == "st36.026"; }
bool drug_therapy(const std::string& num2) { return num2 >= "st36.013" && num2 <= "st36.015"; }

// The main bed of an extra-payment bed in `ABED_DOP`, 0 when the bed is not listed.
std::uint32_t main_bed_of(const Value& abed_dop, std::uint32_t recno) {
    const auto main = extra_bed_index(abed_dop).main_of(recno);
    // The 0 matches no bed as long as record numbers start at 1, so an unlisted bed finds no main
    // bed.
    return main ? static_cast<std::uint32_t>(main->to_int()) : 0;
}

// The bed days of a group of beds and the result and interruption of its last bed with a result.
struct GroupValues {
    long bed_days = 0, rslt = 0, cod_prer = 0;
};
GroupValues values_of(const std::vector<KsgBed>& beds, const std::vector<std::size_t>& members) {
    GroupValues v;
    for (std::size_t m : members) {
        v.bed_days += beds[m].bed_stat;
        // A later bed with a result replaces an earlier one, so the outcome depends on the order
        // of the members; beds with RSLT 0 add only their days.
        if (beds[m].rslt != 0) v.rslt = beds[m].rslt, v.cod_prer = beds[m].cod_prer;
    }
    return v;
}

// Orders the beds of a group from the cheapest to the costliest: from 01.10.2024 by the КСГ cost of each
// bed (`mode` 3 or 4), before by the cost coefficient; ties by bed number.
void rank(std::vector<KsgBed>& beds, std::vector<std::size_t>& members, int kind, int mode, Date discharge,
          const CaseBooks& books) {
    const bool by_cost = discharge >= Date::ymd(2024, 10, 1);
    // A single bed needs no cost, as there is nothing to order. Without the callback the beds are
    // ordered by whatever cost they already hold.
    if (by_cost && members.size() > 1 && books.cost) {
        const GroupValues v = values_of(beds, members);
        // Every bed is priced with the days and result of the whole group, as if it were the one
        // paid for it. The last argument, 2 for ordinary and 1 for other kinds, has the same
        // values as ksg_oplat. The cost is stored in the bed, and a later ranking overwrites it.
        for (std::size_t m : members) beds[m].cost = books.cost(m, mode, v.bed_days, v.rslt, v.cod_prer, kind == 0 ? 2 : 1);
    }
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
        const Num ka = by_cost ? beds[a].cost : beds[a].kz.round(3), kb = by_cost ? beds[b].cost : beds[b].kz.round(3);
        // On equal cost the bed with the higher number comes last and so wins.
        return std::tie(ka, beds[a].ordinal) < std::tie(kb, beds[b].ordinal);
    });
}

}  // namespace

// Appends to `cases` the cases formed from `members`, which are positions in `beds`; cases already
// there stay as they are. An empty group adds none. The ranking writes costs into `beds`.
void PSLUCH_BED(std::vector<std::vector<std::size_t>>& cases, std::vector<KsgBed>& beds,
                const std::vector<std::size_t>& members, int kind, Date discharge, const CaseBooks& books) {
    if (members.empty()) return;
    auto single = [&](auto value) {
        for (std::size_t m : members)
            if (value(beds[m]) != value(beds[members[0]])) return false;
        return true;
    };
    // One shared attribute is enough: beds of different КСГ and classes still form a single case
    // when they all have the same specialty.
    if (single([](const KsgBed& b) { return b.ksg; }) || single([](const KsgBed& b) { return b.cod_spec; }) ||
        single([](const KsgBed& b) { return b.idc; })) {
        cases.push_back(members);
        return;
    }
    // A bed linked to another by `GUID3` belongs to that bed's class (of the last such bed, when several
    // share the `GUID1`).
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> by_guid1;  // the last two beds
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    for (std::size_t o : members) {
        auto [it, added] = by_guid1.try_emplace(text::alltrim(beds[o].guid1), kNone, kNone);
        // The newest bed moves to the front and the former front becomes second. Keeping two lets
        // a bed whose GUID3 equals its own GUID1 find another bed instead of itself.
        it->second = {o, it->second.first};
    }
    std::map<long, std::vector<std::size_t>> classes;
    for (std::size_t m : members) {
        long idc = beds[m].idc;
        const std::string g3 = text::alltrim(beds[m].guid3);
        if (!g3.empty())
            if (const auto it = by_guid1.find(g3); it != by_guid1.end()) {
                const std::size_t o = it->second.first != m ? it->second.first : it->second.second;
                // The link is followed one step only, to the other bed's own idc and not to the
                // class that bed may itself be linked to. When the bed finds only itself, it keeps
                // its own idc.
                if (o != kNone) idc = beds[o].idc;
            }
        classes[idc].push_back(m);
    }
    // Classes whose costliest bed has the same КСГ form one case, in the order of the first class of each.
    std::vector<std::pair<long, std::vector<std::size_t>>> groups;
    for (auto& [idc, in_class] : classes) {
        rank(beds, in_class, kind, 3, discharge, books);
        // The class is represented by its costliest bed, which rank() has put last. If classes 1,
        // 2 and 3 are led by КСГ 10, 20 and 10, the cases are classes 1 and 3 together, then class
        // 2.
        const long ksg = beds[in_class.back()].ksg;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == ksg; });
        if (g == groups.end()) groups.push_back({ksg, in_class});
        else g->second.insert(g->second.end(), in_class.begin(), in_class.end());
    }
    for (auto& [ksg, in_case] : groups) {
        // Ranking left the beds in cost order; the case is given back in the order of bed numbers.
        std::sort(in_case.begin(), in_case.end(),
                  [&](std::size_t a, std::size_t b) { return beds[a].ordinal < beds[b].ordinal; });
        cases.push_back(in_case);
    }
}

// Numbers the cases and marks the paid beds directly in `beds`, and returns the case's КСГ and КПГ
// for each bed. `extra` must run parallel to `beds`, as both are read by the same position. With
// no beds, no discharge date or a discharge before 2022, it returns zero-filled lists and leaves
// the beds unchanged.
CaseResult PKSG_SLUCH(std::vector<KsgBed>& beds, const std::vector<CaseBed>& extra, const CaseRules& rules,
                      const CaseBooks& books) {
    CaseResult res;
    const std::size_t n = beds.size();
    res.ksg_sluch.assign(n, 0);
    res.kpg_sluch.assign(n, 0);
    res.bed_pathol.assign(n, 0);
    if (rules.discharge.empty() || rules.discharge.year() < 2022 || n == 0) return res;
    res.formed = true;
    const Value& dop = rules.abed_dop;
    // A lone bed is its own case and needs no ranking; res.groups stays empty here.
    if (n == 1) {
        KsgBed& b = beds[0];
        b.id_sluch = 1;
        b.ksg_oplat = rules.period >= "202403" && extra_bed_index(dop).listed(b.recno) &&
                              (b.ksg_num2.starts_with("st36.025") || b.ksg_num2.starts_with("st36.026"))
                          ? 1
                          : 2;
        res.ksg_sluch[0] = b.ksg;
        res.kpg_sluch[0] = b.kpg;
        return res;
    }

    // The class of each bed.
    const int year = rules.discharge.year();
    std::vector<int> kind(n, 0);
    long pathology_days = 0;
    bool short_allowance = false;
    std::optional<std::size_t> pathology_bed, delivery_bed;
    auto pathology = [](const KsgBed& b) { return has(b.spec_tags, "{PATHOLOGY=2}") && b.ksg == 2; };
    auto delivery = [](const KsgBed& b) { return has(b.spec_tags, "{BEREM=1}") && (b.ksg == 4 || b.ksg == 5); };
    // A rehabilitation bed after a bed of another kind with the same diagnosis block.
    std::vector<bool> after_other(n, false);
    {
        // Only beds earlier in the list count, so a rehabilitation bed that comes before the other
        // bed with its diagnosis block stays unmarked.
        std::unordered_set<std::string> blocks;  // of the beds so far that are not rehabilitation beds
        for (std::size_t i = 0; i < n; ++i) {
            if (has(beds[i].spec_tags, "{REABIL=1}")) after_other[i] = blocks.contains(block(beds[i].cod_mkb));
            else blocks.insert(block(beds[i].cod_mkb));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const KsgBed& b = beds[i];
        // The tests run in order of precedence and the first that fits decides: extra-payment,
        // rehabilitation, reanimation, then pathology and delivery. A bed caught earlier adds no
        // pathology days.
        if (extra_bed_index(dop).listed(b.recno)) {
            // The year matters: st36.016 is kind 11 for a 2022 discharge and 13 later, while
            // st36.025 is 13 in 2022 and 11 from 2023.
            kind[i] = (immunisation_025(b.ksg_num2) && year >= 2023) || (b.ksg_num2 == "st36.016" && year == 2022) ? 11
                      : drug_therapy(b.ksg_num2)                                                               ? 12
                                                                                                                : 13;
            continue;
        }
        if (after_other[i]) {
            kind[i] = 1;
            continue;
        }
        if (extra[i].place == 14 && has(b.ksg_tags, "{REAN2=1}")) {
            kind[i] = 10;
            continue;
        }
        if (!rules.round_the_clock) continue;
        if (pathology(b)) {
            pathology_days += b.bed_stat;
            pathology_bed = i;
            const std::string mkb = text::alltrim(b.cod_mkb);
            // The added comma makes the code match up to its end, so the block "O34" alone is not
            // found in "O34.2,".
            if (!mkb.empty() && std::string("O14.1, O34.2, O36.3, O36.4, O42.2,").find(mkb + ",") != std::string::npos)
                short_allowance = true;
        }
        if (delivery(b)) delivery_bed = i;
    }
    // Pathology is paid apart only when the last delivery bed is numbered after the last pathology
    // bed. Six days are enough for any diagnosis; three days are enough with O34.2 but not with a
    // code outside the list.
    const bool pathology_apart = pathology_days > 0 && pathology_bed && delivery_bed &&
                                 beds[*delivery_bed].ordinal > beds[*pathology_bed].ordinal &&
                                 (pathology_days > 5 || (pathology_days >= 2 && short_allowance));
    if (pathology_apart)
        for (std::size_t i = 0; i < n; ++i)
            if (kind[i] == 0) kind[i] = pathology(beds[i]) ? 2 : delivery(beds[i]) ? 3 : 0;

    // Pairs of consecutive oncology beds among the ordinary ones.
    std::vector<std::size_t> ordinary;
    for (std::size_t i = 0; i < n; ++i)
        if (kind[i] == 0) ordinary.push_back(i);
    // Pairs are taken greedily from the left. Once A and B match, C can pair only with D; if A and
    // B do not match, B is tried with C.
    for (std::size_t k = 0; ordinary.size() >= 2 && k + 1 < ordinary.size();) {
        const std::size_t a = ordinary[k], b = ordinary[k + 1];
        const KsgBed &x = beds[a], &y = beds[b];
        bool matched = false;
        if (y.ordinal == x.ordinal + 1 && extra[a].onco && extra[b].onco && x.idc == y.idc &&
            block(x.cod_mkb) == block(y.cod_mkb)) {
            matched = true;
            // The callback is asked first, and the tags decide only when it is absent or says no.
            // When neither fits, both beds stay ordinary.
            if (books.oncology_pair && books.oncology_pair(a, b)) kind[a] = kind[b] = 5;
            else if (has(x.ksg_tags, "{HIR_PORT=1}") && has(y.ksg_tags, "{PORT=1}")) kind[a] = 6, kind[b] = 7;
            else if (has(x.ksg_tags, "{PORT=1}") && has(y.ksg_tags, "{PORT_DRUG=1}")) kind[a] = 7, kind[b] = 8;
            else matched = false;
        }
        k += matched ? 2 : 1;
    }

    // The cases in the order of their numbers: the special groups, then the ordinary and rehabilitation cases.
    struct Case {
        int kind = 0;
        std::vector<std::size_t> beds;
        std::size_t paid = 0;
    };
    std::vector<Case> cases;
    // The order of these loops fixes the case numbers. Pathology beds form one case together, and
    // so do delivery beds.
    for (int k : {2, 3}) {
        Case c{k, {}, 0};
        for (std::size_t i = 0; i < n; ++i)
            if (kind[i] == k) c.beds.push_back(i);
        if (!c.beds.empty()) cases.push_back(c);
    }
    // Each bed of these kinds is a case of its own, so an oncology pair makes two cases.
    for (int k : {5, 6, 7, 8, 10, 11, 12, 13})
        for (std::size_t i = 0; i < n; ++i)
            if (kind[i] == k) cases.push_back({k, {i}, 0});
    for (int k : {0, 1}) {
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < n; ++i)
            if (kind[i] == k) members.push_back(i);
        std::vector<std::vector<std::size_t>> grouped;
        PSLUCH_BED(grouped, beds, members, k, rules.discharge, books);
        for (auto& g : grouped) cases.push_back({k, std::move(g), 0});
    }
    for (std::size_t i = 0; i < n; ++i) res.groups.push_back({beds[i].recno, kind[i]});

    // The paid bed of each case.
    std::vector<std::size_t> case_of(n, 0);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        Case& cs = cases[c];
        // A copy is ranked, so the case keeps its beds in their own order.
        std::vector<std::size_t> ranked = cs.beds;
        if (ranked.size() > 1) rank(beds, ranked, cs.kind, 4, rules.discharge, books);
        cs.paid = ranked.back();
        for (std::size_t i : cs.beds) {
            case_of[i] = c;
            beds[i].id_sluch = static_cast<long>(c + 1);
            beds[i].ksg_oplat = 0;
            res.ksg_sluch[i] = beds[cs.paid].ksg;
            res.kpg_sluch[i] = beds[cs.paid].kpg;
        }
        // In each case one bed is paid: 2 marks an ordinary case, 1 a special one, and the other
        // beds keep the 0 set above. The downgrades below turn some of the 2s into 1s.
        beds[cs.paid].ksg_oplat = cs.kind == 0 ? 2 : 1;
        if (cs.kind == 3 && pathology_apart && rules.period < "202304") res.bed_pathol[cs.paid] = pathology_days;
    }

    // Downgrades of ordinary cases paid beside a special one.
    auto downgrade = [&](std::size_t bed) {
        // Returns true only when a 2 has just become a 1. A case already downgraded gives false,
        // so the loops below go on to the next matching bed.
        const Case& cs = cases[case_of[bed]];
        if (cs.kind != 0 || beds[cs.paid].ksg_oplat != 2) return false;
        beds[cs.paid].ksg_oplat = 1;
        return true;
    };
    auto ordinary_bed = [&](std::size_t i) { return cases[case_of[i]].kind == 0; };
    // Rehabilitation cases first, then the first reanimation case, then the extra-payment cases.
    for (const Case& cs : cases) {
        if (cs.kind != 1) continue;
        const long idc = beds[cs.paid].idc;
        for (std::size_t i = 0; i < n; ++i)
            if (ordinary_bed(i) && beds[i].idc == idc && downgrade(i)) break;
    }
    for (const Case& cs : cases) {
        if (cs.kind != 10) continue;
        const std::string mkb = text::alltrim(beds[cs.paid].cod_mkb);
        for (std::size_t i = 0; i < n; ++i)
            if (ordinary_bed(i) && text::alltrim(beds[i].cod_mkb) == mkb && downgrade(i)) break;
        // Stops after the first reanimation case, whether or not it downgraded anything.
        break;
    }
    // The first ordinary bed numbered after an extra-payment bed: the first where the highest number of
    // the ordinary beds so far passes the extra bed's.
    std::vector<long> highest(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Starting from the lowest long keeps places before the first ordinary bed from ever
        // passing an extra bed's number.
        const long before = i == 0 ? std::numeric_limits<long>::min() : highest[i - 1];
        highest[i] = ordinary_bed(i) ? std::max(before, beds[i].ordinal) : before;
    }
    for (const Case& cs : cases) {
        if (cs.kind < 11 || cs.kind > 13) continue;
        const KsgBed& x = beds[cs.paid];
        // The running maximum never falls, which the binary search needs. With ordinary beds 1 and
        // 3 and extra bed 2 between them it holds 1, 1, 3, so the search for 2 stops at bed 3.
        const auto next = std::upper_bound(highest.begin(), highest.end(), x.ordinal);
        if (next == highest.end()) continue;
        const std::size_t i = static_cast<std::size_t>(next - highest.begin());
        // The case is downgraded only when the bed found is also the main bed that ABED_DOP names
        // for this extra bed.
        if (beds[i].recno == main_bed_of(dop, x.recno)) downgrade(i);
    }
    return res;
}

// Returns the rounded sum for the current source record, or 0 when there is no record or no
// payable share. `date` selects the rates, the group and the month of the level; `mode` also
// selects which error a zero share raises.
Num FSUMKSG(Reception& r, Date date, int mode, long rslt, long cod_prer, int stay_type, long bed_days, int paid,
            std::uint32_t recno) {
    dbf::Area* s = src();
    if (!s || s->eof()) return Num(0);
    const long ksg = n("KSG");
    SizeTarArgs a;
    a.mode = mode;
    a.ksg = static_cast<int>(ksg);
    a.cod_prer = static_cast<int>(cod_prer);
    a.rslt = static_cast<int>(rslt);
    a.stay_type = stay_type;
    a.bed_days = bed_days;
    a.paid_bed = paid;
    a.recno = recno;
    const int share = DEFSIZETAR(r, a);
    if (share == 0) {
        err(r, mode == 3 ? 2171 : 2172,
            cp("запись койки #") + std::to_string(s->recno()) + " " + t("GUID1") + ", Ksg=" + str(Num(ksg), 3));
        return Num(0);
    }
    const auto [bs, nfz, koef_pri] = FTARIFKSG2(stay_type, date);
    bool closed_town = false;
    long mo_number = 0;
    // LPU is read at the record it already stands on, with no seek here, so the caller has to have
    // placed it on the right organisation.
    if (dbf::Area* l = book_area("LPU"); l && !l->eof()) closed_town = fld::n(l, "ZATO") != 0, mo_number = fld::n(l, "NPP");
    KoefCase k;
    k.usl_ok = static_cast<int>(n("USL_OK"));
    k.purpose = fld::text(s, "PURPOSE");
    k.kpg = n("KPG");
    k.ksg = ksg;
    Num kz, dzp;
    // The group by its number alone, as the stay history reads its cost coefficient.
    if (const auto g = ksg_group2(k.purpose, ksg, date)) {
        // When the group is not found, kz, dzp and the group's tags stay at their defaults.
        kz = g->kz;
        dzp = g->dzp;
        k.management = g->management(date, closed_town, mo_number);
        k.group_tags = g->param_ex;
        k.dzp = g->dzp;
    }
    // This has to stay ahead of the read of LVL into k.level below.
    if (text::alltrim(fld::text(s, "LVL")).empty()) PDEFLVL(r, ym_of(date), 0, 0);
    k.bed_care = n("BED_CARE");
    k.birth = d("DATE");
    k.date_post = d("DATE_POST");
    k.lpu = n("COD_LPU");
    k.closed_town = closed_town;
    k.mo_number = mo_number;
    k.spec = n("COD_SPEC");
    k.mkb = t("COD_MKB");
    k.mkb1 = t("COD_MKB1");
    k.level = fld::text(s, "LVL");
    k.podr = n("PODR");
    k.sl_koef = t("SL_KOEF");
    k.kslp_wanted = true;
    // The bed's own case values, read without changing its lists.
    if (k.usl_ok == 1) {
        for (const char* field : {"COD_MKB1", "COD_MKB2"})
            for (const std::string& code : FSTR2MAS2(t(field)))
                if (!code.empty()) k.secondary.push_back({code, field});
        std::vector<std::string> list;
        for (const Item& it : FSTR2MAS4(t("MEDUS_ID"))) {
            // A count below one still lists the service once; a count of 3 lists its code three
            // times.
            const long times = std::max(1L, static_cast<long>(Num::val(it.count).to_int()));
            for (long i = 0; i < times; ++i) list.push_back(it.code);
        }
        k.services.push_back(std::move(list));
        k.bed_days = n("BED_STAT");
    }
    // Reanimation days are passed on only from 202301 and when there are some.
    if (from(r, "202301") && n("BED_REAN") > 0) {
        k.rean_days = n("BED_REAN");
        k.rean_bed_days = n("BED_STAT");
    }
    for (const std::string& c : FSTR2MAS2(t("CRIT_EX")))
        if (!c.empty()) k.criteria.push_back(c);
    const KoefResult q = FCALKOEF(r, KoefMode::grouper, date, k);
    const Num T = bs, sh = Num(share) / Num(100), one(1);
    // The coefficient koefd multiplies the whole group cost here, but q.z is always added without
    // it. With T 1000, kz 2, koefd 1.2, k1 1, it_sl and z 0 and a share of 80, the sum is 2400 *
    // 0.80 = 1920.
    if (dzp.is_zero()) return round2((T * q.koefd * (kz * q.k1 + (q.it_sl - q.z)) + T * q.z) * sh);
    // With a dzp share, k1 and koefd act on that share of the group cost alone. For T 1000, kz 2,
    // dzp 0.4, k1 1.1 and koefd 1.2 the group part is 2000 * (0.6 + 0.528) = 2256.
    return round2((T * kz * (one - dzp + dzp * q.k1 * q.koefd) + T * q.koefd * (q.it_sl - q.z) + T * q.z) * sh);
}

}  // namespace tarvel::intake::controls
