/*
 * Checks the beds of one hospitalisation against each other and reports what does not fit on the
 * record in hand. `stay_checks` copies the current record's fields into a `StayRecord`;
 * `check_stay` joins it with the history in a `Stay` and runs the checks that suit the purpose of
 * the bed. Counts and bed lists come from `Lists`, kept between records while the history keeps
 * its stamp. Many findings about the whole stay are tied to the first bed concerned through
 * `Stay::current`, so that they are not repeated on its other records.
 */
#include "intake/controls/stay_checks.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

namespace {

const std::string kRound = "\x8a";  // purpose "К"
const std::string kDay = "\x84";    // purpose "Д"

std::string num(long v) { return std::to_string(v); }
std::string in(long v, int width) { return str(Num(v), width); }
std::string trim(const std::string& s) { return text::alltrim(s); }

// Compares as text, which orders the numbers properly because prefix and digits have a fixed
// width: st36.014 lies between st36.013 and st36.015. A blank number sorts below such bounds and
// gives false.
bool num2_in(const std::string& num2, const char* lo, const char* hi) {
    const std::string k = trim(num2);
    return k >= lo && k <= hi;
}
bool drug_therapy(const KsgBed& b) { return num2_in(b.ksg_num2, "st36.013", "st36.015"); }
// The numbers that count depend on the КСГ model: st36.025 counts from model 11, st36.016 in model
// 10 alone, and an older model never matches.
bool immunisation(const KsgBed& b) {
    const std::string k = trim(b.ksg_num2);
    if (b.model_id >= 11) return k == "st36.025" || k == "st36.026" || k == "ds36.012" || k == "ds36.013";
    if (b.model_id == 10) return k == "st36.016" || k == "ds36.007";
    return false;
}
bool immunisation_025(const KsgBed& b) {
    const std::string k = trim(b.ksg_num2);
    return k == "st36.025" || k == "st36.026";
}
bool rean2(const KsgBed& b) { return has(b.ksg_tags, "{REAN2=1}"); }
bool same_mkb(const std::string& a, const std::string& b) { return trim(a) == trim(b); }
// A bed encloses another when it begins on or before it and the other ends strictly before it ends.
bool encloses(const KsgBed& outer, const KsgBed& inner) {
    // A bed from the 1st to the 10th encloses one from the 1st to the 9th, but not one that also
    // ends on the 10th, so a bed does not enclose itself.
    return outer.date_beg <= inner.date_beg && inner.date_end < outer.date_end;
}
std::string period_of(Date beg, Date end) { return beg.dtoc() + "-" + end.dtoc(); }

// The entries of `ABED_DOP` as extra-payment beds. The list grows over the whole file, so it is read only
// for a record that is the main bed of one of them.
std::vector<ExtraBed> extra_beds(const Value& abed_dop) {
    std::vector<ExtraBed> v;
    if (!abed_dop.is_array()) return v;
    for (const Value& e : *abed_dop.arr()) {
        if (!e.is_array() || e.len() < 7) continue;
        ExtraBed x;
        x.recno = static_cast<std::uint32_t>(e.at(1).num().to_int());
        x.main = static_cast<std::uint32_t>(e.at(2).num().to_int());
        x.kind = static_cast<int>(e.at(3).num().to_int());
        x.guid1 = e.at(4).text();
        x.date_beg = e.at(5).date();
        x.date_end = e.at(6).date();
        x.ksg_num2 = e.at(7).text();
        v.push_back(std::move(x));
    }
    return v;
}
bool main_bed_of_extra(const Value& abed_dop, std::uint32_t recno) {
    if (!abed_dop.is_array()) return false;
    for (const Value& e : *abed_dop.arr())
        if (e.is_array() && e.len() >= 2 && e.at(2).num() == Num(static_cast<long>(recno))) return true;
    return false;
}

// What the checks of every record of a hospitalisation count and list in its history: counted once for all
// of them while the history stays the same (its stamp; the cases and payments of its КСГ beds are read as
// they stand), the extra-payment beds while `ABED_DOP` does, the beds by record when first asked.
struct Lists {
    const StayHistory* of = nullptr;
    std::uint64_t stamp = 0;
    long high_tech = 0;
    // Pointers into `ksg_beds` of the history in `of`, in its order; they hold only while that
    // vector's elements stay where they are.
    std::vector<const KsgBed*> drug_therapy, immunisation, ksg5;
    bool mapped = false;
    std::unordered_map<std::uint32_t, const KsgBed*> ksg_of;  // the first КСГ bed of each record
    std::unordered_map<std::uint32_t, std::string> guid1_of;  // the `GUID1` of the first bed of each record
    // Starts at the largest value, which no real length equals, so the first call of `extra_ksg`
    // counts.
    std::size_t listed = static_cast<std::size_t>(-1);         // the length of `ABED_DOP` counted at
    long extra_ksg = 0;

    void map() {
        if (mapped) return;
        mapped = true;
        for (const HistoryBed& b : of->all_beds) guid1_of.emplace(b.recno, b.guid1);
        for (const KsgBed& b : of->ksg_beds) ksg_of.emplace(b.recno, &b);
    }
};
// Returns the kept lists when both address and stamp match, otherwise builds them anew. With stamp
// 0 nothing is reused and the result goes into `own`, which the caller must keep alive as long as
// the reference.
const Lists& lists_of(const StayHistory& h, Lists& own) {
    static Lists kept;
    if (h.stamp != 0 && kept.of == &h && kept.stamp == h.stamp) return kept;
    Lists& l = h.stamp != 0 ? kept : own;
    // Clears `mapped` and `listed` too; otherwise the maps and the extra-payment count of the
    // previous history would be taken for this one.
    l = Lists{};
    l.of = &h;
    l.stamp = h.stamp;
    l.high_tech = std::count_if(h.all_beds.begin(), h.all_beds.end(), [](const HistoryBed& b) { return b.hmp_id != 0; });
    for (const KsgBed& b : h.ksg_beds) {
        if (drug_therapy(b)) l.drug_therapy.push_back(&b);
        if (immunisation(b)) l.immunisation.push_back(&b);
        if (b.ksg == 5) l.ksg5.push_back(&b);
    }
    return l;
}

// The stay of the current record with what the checks count in it.
struct Stay {
    Reception& r;
    const StayRecord& rec;
    const StayHistory& h;
    // `period` is the reporting month and `rule` the month in which the case ended; the checks
    // below are dated by one or the other, and the two can differ.
    YearMonth period, rule;
    const Lists& lists;

    bool is_extra(std::uint32_t recno) const { return listed_extra(r.ABED_DOP, recno); }
    bool current(std::uint32_t recno) const { return rec.recno == recno; }
    std::string guid1(std::uint32_t recno) const {
        const_cast<Lists&>(lists).map();
        const auto it = lists.guid1_of.find(recno);
        return it == lists.guid1_of.end() ? std::string() : it->second;
    }
    // The КСГ tags of the current record: those of its КСГ bed, none when it is no КСГ bed.
    std::string own_ksg_tags() const {
        const_cast<Lists&>(lists).map();
        const auto it = lists.ksg_of.find(rec.recno);
        return it == lists.ksg_of.end() ? std::string() : it->second->ksg_tags;
    }
    template <class Pred>
    std::vector<const KsgBed*> ksg_beds(Pred&& p) const {
        std::vector<const KsgBed*> v;
        for (const KsgBed& b : h.ksg_beds)
            if (p(b)) v.push_back(&b);
        return v;
    }
    long high_tech() const { return lists.high_tech; }
    long extra_ksg() const {
        Lists& l = const_cast<Lists&>(lists);
        const std::size_t listed = r.ABED_DOP.is_array() ? r.ABED_DOP.len() : 0;
        // Recounts when `ABED_DOP` has grown, since a bed may have become an extra-payment one
        // after the last count. This relies on entries being added and not altered in place.
        if (l.listed != listed) {
            l.extra_ksg = std::count_if(h.ksg_beds.begin(), h.ksg_beds.end(),
                                        [&](const KsgBed& b) { return is_extra(b.recno); });
            l.listed = listed;
        }
        return l.extra_ksg;
    }
    // Beds as "#<record> <GUID1>" joined by ", ".
    std::string listed(const std::vector<std::uint32_t>& recnos) const {
        std::string s;
        for (std::size_t i = 0; i < recnos.size(); ++i)
            s += (i ? ", " : "") + ("#" + num(recnos[i])) + " " + guid1(recnos[i]);
        return s;
    }
};

// The beds after the first of a list, each as "#<record in 6> <GUID1>, <speciality> (Cod_Spec=<in 4>)", the
// first after ": ", the others after "; ".
std::string further(const std::vector<const KsgBed*>& beds) {
    std::string s;
    for (std::size_t i = 1; i < beds.size(); ++i) {
        const KsgBed& b = *beds[i];
        s += (i == 1 ? ": " : "; ") + ("#" + in(b.recno, 6)) + " " + b.guid1 + ", " + b.spec_name +
             " (Cod_Spec=" + in(b.cod_spec, 4) + ")";
    }
    return s;
}

// The КСГ bed of the first bed of a stay whose federal КСГ number lies in a range, named as
// "(# <record>, Guid1=<GUID1>, КСГ<KSG>(<number>))".
std::string ksg_in_range(const Stay& st, const char* lo, const char* hi) {
    for (const KsgBed& b : st.h.ksg_beds)
        if (num2_in(b.ksg_num2, lo, hi))
            return "(# " + num(b.recno) + ", Guid1=" + b.guid1 + cp(", КСГ") + num(b.ksg) + "(" + trim(b.ksg_num2) +
                   "))";
    return {};
}

// What the reanimation bed of a stay lacks: a reanimation КСГ, a bed of the same diagnosis outside reanimation
// (among the КСГ beds, the extra-payment beds left out when `skip_extra`).
struct PairLack {
    bool rean2 = false, main_bed = false;
    std::string comment;  // of the missing reanimation КСГ
};
PairLack reanimation_pair(const Stay& st, bool skip_extra) {
    PairLack p;
    const std::string tags = st.own_ksg_tags();
    // A record that is no КСГ bed has empty tags and so counts as lacking the reanimation КСГ as
    // well.
    p.rean2 = !has(tags, "{REAN2=1}");
    if (p.rean2 && st.rec.ksg != 0) p.comment = "(Param_Ex(KSG)=<" + tags + ">)";
    p.main_bed = std::none_of(st.h.ksg_beds.begin(), st.h.ksg_beds.end(), [&](const KsgBed& b) {
        return !(skip_extra && st.is_extra(b.recno)) && !has(b.spec_tags, "REANIM") &&
               same_mkb(b.cod_mkb, st.rec.cod_mkb);
    });
    return p;
}

// Reanimation beds from reporting month 202301: the extra-payment beds and (from rule month 202407) the
// high-tech beds are left out of the count.
void reanimation(Stay& st) {
    Reception& r = st.r;
    const bool y2407 = st.rule >= "202407", y2405 = st.rule >= "202405";
    const long beds = st.h.beds, rean = st.h.reanimation, ht_all = st.high_tech();
    // Before rule month 202407 high-tech beds stay in the count, so `ht` is 0. Of 4 reanimation
    // beds, 1 of them extra-payment and another high-tech, `counted` is 3 before that month and 2
    // from it on.
    const long extra = st.extra_ksg(), ht = y2407 ? ht_all : 0;
    const long counted = rean - extra - ht;
    const std::string all_text = cp(" реанимационные койки (исключены койки доп.оплаты и койки по ВМП))");
    const std::string extra_text = cp(" реанимационные койки (исключены койки доп.оплаты))");
    const std::string moving = cp("(в движении ");
    if (counted > 1 && rean == beds) {
        // Matters for rule months 202405 and 202406 alone: from 202407 the high-tech beds are
        // already subtracted, so a stay made of them cannot have `counted` above 1. Error 2136 of
        // `high_tech` covers such a stay instead.
        if (y2405 && ht_all == beds) return;
        if (counted > 2) {
            if (y2407) {
                err(r, 2151, moving + in(counted, 2) + all_text);
            } else {
                const int code = y2405 ? 2133 : 1940;
                err(r, code, moving + in(rean - extra, 2) + extra_text);
            }
            return;
        }
        // Two counted beds in a stay wholly in reanimation pass only as a pair: two КСГ beds of
        // one diagnosis, one of them with the reanimation КСГ.
        const auto own = st.ksg_beds([&](const KsgBed& b) { return !st.is_extra(b.recno); });
        const bool two = own.size() == 2;
        if (!two || !same_mkb(own[0]->cod_mkb, own[1]->cod_mkb)) {
            const int code = y2407 ? 2152 : y2405 ? 2134 : 1941;
            err(r, code);
        }
        // The flags are added as numbers, so the sum is 1 when exactly one bed is tagged; none
        // gives 0 and both give 2. This is raised on the first bed of the pair, the check above on
        // each record that gets here.
        if (two && st.current(own[0]->recno) && rean2(*own[0]) + rean2(*own[1]) != 1) {
            const int code = y2407 ? 2153 : y2405 ? 2135 : 1947;
            err(r, code);
        }
    } else if (counted > 1) {
        if (y2407) err(r, 2154, moving + in(counted, 2) + all_text);
        else err(r, 1948, moving + in(rean - extra, 2) + extra_text);
    } else if (beds - extra - ht > 1) {
        // At most one counted reanimation bed stands beside other beds here, so the current record
        // is checked against those.
        const PairLack p = reanimation_pair(st, true);
        if (p.rean2) err(r, y2407 ? 2155 : 1949, p.comment);
        if (p.main_bed) err(r, y2407 ? 2156 : 1950);
    }
}

// Reanimation beds before reporting month 202301: every bed counts.
void reanimation_before_2023(Stay& st) {
    Reception& r = st.r;
    const long beds = st.h.beds, rean = st.h.reanimation;
    const bool early = st.rule < "202210";
    const std::string moving = cp("(в движении ") + in(rean, 2) + cp(" реанимационные койки)");
    if (rean > 1 && rean == beds) {
        if (rean > 2) {
            err(r, 1603, moving);
            return;
        }
        const auto& ks = st.h.ksg_beds;
        const bool two = ks.size() == 2;
        const bool same = two && same_mkb(ks[0].cod_mkb, ks[1].cod_mkb);
        if (!two || (early && !same)) err(r, early ? 1672 : 1913);
        if (two && st.current(ks[0].recno)) {
            // Before 202210 differing diagnoses were reported above, so the tags alone decide
            // here; from 202210 they break the pair. Two beds of different diagnoses in rule month
            // 202211 thus give 1914 and not 1913, unless one of them is a drug-therapy bed.
            const bool paired = (same || early) && rean2(ks[0]) + rean2(ks[1]) == 1;
            if (!paired && !drug_therapy(ks[0]) && !drug_therapy(ks[1])) err(r, early ? 1605 : 1914);
        }
    } else if (rean > 1) {
        err(r, 1602, moving);
    } else if (beds > 1) {
        const PairLack p = reanimation_pair(st, false);
        if (p.rean2) err(r, 1551, p.comment);
        if (p.main_bed) err(r, 1671);
    }
}

// More than one high-tech bed outside reanimation, on the first of them.
void high_tech_beds(Stay& st) {
    const auto& l = st.h.last_bed;
    if (!l || l->high_tech.size() < 2 || !st.current(l->high_tech[0])) return;
    Reception& r = st.r;
    err(r, 798, cp("(кол-во коек, на которых оказывалась ВМП - ") + in(static_cast<long>(l->high_tech.size()), 2) +
                       ": " + st.listed(l->high_tech) + ")");
}

// A stay wholly in reanimation must end with result 5. Before rule month 202405 this is asked of a
// single bed; in 202405 and 202406 of any number of beds, if all are high-tech; from 202407 no
// longer. The search for a bed of КСГ st19.090 to st19.102 is separate and starts at 202211.
void high_tech(Stay& st) {
    Reception& r = st.r;
    if (st.rule < "202407") {
        if (st.rule < "202405") high_tech_beds(st);
        const long beds = st.h.beds;
        const bool alone = st.rule >= "202405" ? st.high_tech() == beds : beds == 1;
        if (st.h.reanimation == beds && alone && st.rec.result != 5)
            err(r, st.rule >= "202405" ? 2136 : 1692, "(RSLT=" + in(st.rec.result, 2) + ")");
    }
    if (st.rule >= "202211") {
        const std::string bed = ksg_in_range(st, "st19.090", "st19.102");
        if (!bed.empty()) err(r, 1919, bed);
    }
}

// High-tech records from rule month 202405 take the first part and always return from it; the
// others go by the value of `OVER_BASE`. Values 1, 2 and 6 need a stay of one bed, while 3 or 5
// may stand on one bed of several, but not both in one stay.
void over_base(Stay& st) {
    Reception& r = st.r;
    const long ob = st.rec.over_base, beds = st.h.beds;
    if (st.rec.hmp_id != 0 && st.rule >= "202405") {
        if (beds < 2) return;
        std::vector<const HistoryBed*> tagged, untagged;
        for (const HistoryBed& b : st.h.all_beds)
            if (b.hmp_id != 0) (b.over_base != 0 ? tagged : untagged).push_back(&b);
        // The first tagged bed speaks for the stay and can raise both errors below: several tagged
        // beds, and a mix with untagged high-tech beds.
        if (tagged.empty() || !st.current(tagged[0]->recno)) return;
        if (tagged.size() > 1)
            err(r, 2137, cp("(кол-во коек, оплачиваемых по ВМП сверх БП ОМС - ") +
                             in(static_cast<long>(tagged.size()), 2) + ")");
        if (!untagged.empty())
            err(r, 2138, cp("(GUID1 записи, оплачиваемой по ВМП в рамках БП ОМС ") + untagged[0]->guid1 +
                             cp(", GUID1 записи, оплачиваемой по ВМП сверх БП ОМС ") + tagged[0]->guid1 + ")");
        return;
    }
    if ((ob == 1 || ob == 2 || ob == 6) && beds > 1) err(r, 643, cp("в движении ") + num(beds) + cp(" койки"));
    if ((ob == 3 || ob == 5) && beds > 1 && st.h.last_bed) {
        const auto& tag3 = st.h.last_bed->over_base3;
        const auto& tag5 = st.h.last_bed->over_base5;
        const auto& mine = ob == 3 ? tag3 : tag5;
        const auto beds_text = [&](const std::vector<std::uint32_t>& v) {
            return cp("(кол-во коек - ") + in(static_cast<long>(v.size()), 2) + ": " + st.listed(v) + ")";
        };
        if (mine.size() > 1 && st.current(mine[0])) err(r, ob == 3 ? 1614 : 1047, beds_text(mine));
        // Tied to the first bed tagged 3. In a stay with two beds of 3 and one of 5 that bed gets
        // both 1614 and 1048.
        if (!tag3.empty() && !tag5.empty() && st.current(tag3[0])) {
            std::vector<std::uint32_t> both = tag3;
            both.insert(both.end(), tag5.begin(), tag5.end());
            err(r, 1048, beds_text(both));
        }
    }
}

// More than one paid bed of КСГ 5.
void ksg5(Stay& st) {
    if (st.h.ksg_beds.size() < 2) return;
    std::vector<const KsgBed*> fives;
    // The payment is read afresh and not cached with the list, so an unpaid bed drops out: if the
    // first of three is unpaid, the second carries the error and the text names the third.
    for (const KsgBed* b : st.lists.ksg5)
        if (b->ksg_oplat != 0) fives.push_back(b);
    Reception& r = st.r;
    if (fives.size() > 1 && st.current(fives[0]->recno)) err(r, 1560, further(fives));
}

// "#<record in 6> <GUID1>, <speciality in 4> <name>, <КСГ number>, <begin>-<end>"
std::string described(const KsgBed& b) {
    return "#" + in(b.recno, 6) + " " + b.guid1 + ", " + in(b.cod_spec, 4) + " " + b.spec_name + ", " +
           trim(b.ksg_num2) + ", " + period_of(b.date_beg, b.date_end);
}
std::string with_number(const KsgBed& b) { return "#" + num(b.recno) + " " + b.guid1 + ", " + trim(b.ksg_num2); }

// The first drug-therapy bed answers for the stay. Before reporting month 202301 a second such bed
// is an error in itself; from then on several may stand if each is an extra-payment bed, their
// periods share no day, their КСГ numbers differ and a later main bed encloses each.
void drug_therapy_beds(Stay& st) {
    Reception& r = st.r;
    const auto& amt = st.lists.drug_therapy;
    if (amt.empty() || !st.current(amt[0]->recno)) return;
    if (st.h.ksg_beds.size() == 1) {
        err(r, 1836);
        return;
    }
    if (amt.size() < 2) return;
    if (st.period < "202301") {
        err(r, 1834, further(amt));
        return;
    }
    for (const KsgBed* b : amt)
        if (!st.is_extra(b->recno)) err(r, 1836);
    for (std::size_t i = 0; i + 1 < amt.size(); ++i) {
        const KsgBed &a = *amt[i], &b = *amt[i + 1];
        // A shared day is already an overlap: if one bed ends on the 10th and the next begins on
        // the 10th, 1943 is raised; a begin on the 11th passes.
        if (a.date_end >= b.date_beg)
            err(r, 1943, "(" + with_number(a) + ", " + period_of(a.date_beg, a.date_end) + "; " + with_number(b) +
                             ", " + period_of(b.date_beg, b.date_end) + ")");
    }
    // Each pair is compared, so three beds with one number give three errors.
    for (std::size_t i = 0; i < amt.size(); ++i)
        for (std::size_t j = i + 1; j < amt.size(); ++j)
            if (trim(amt[i]->ksg_num2) == trim(amt[j]->ksg_num2))
                err(r, 1942, "(" + with_number(*amt[i]) + "; " + with_number(*amt[j]) + ")");
    for (const KsgBed* b : amt) {
        const KsgBed* main = nullptr;
        // The main bed is the first in list order with a higher `ordinal` that is not drug therapy
        // itself; drug-therapy beds in between are passed over.
        for (const KsgBed& k : st.h.ksg_beds)
            if (k.ordinal > b->ordinal && !drug_therapy(k)) {
                main = &k;
                break;
            }
        if (!main)
            err(r, 1835, cp("(не найдена койка по осн.заболеванию для койки по АМТ ") + described(*b) + ")");
        else if (!encloses(*main, *b))
            err(r, 1835,
                cp("(койка осн.забол. ") + described(*main) + "; " + cp("койка по АМТ ") + described(*b) + ")");
    }
}

// Extra-payment beds of different kinds whose periods overlap inside one main bed.
void overlapping_extra_beds(Stay& st) {
    Reception& r = st.r;
    // An extra-payment bed and its main bed lie in one hospitalisation.
    if (st.h.beds < 2 || !main_bed_of_extra(r.ABED_DOP, st.rec.recno)) return;
    std::vector<ExtraBed> v = extra_beds(r.ABED_DOP);
    // Puts the beds of one main bed together by end date. Of two such neighbours the first ends no
    // later than the second, so its end against the other's begin is enough to tell an overlap.
    std::stable_sort(v.begin(), v.end(), [](const ExtraBed& a, const ExtraBed& b) {
        return a.main != b.main ? a.main < b.main : a.date_end < b.date_end;
    });
    const auto shown = [](const ExtraBed& e) {
        return "#" + num(e.recno) + " " + e.guid1 + ", " + trim(e.ksg_num2) + ", " + period_of(e.date_beg, e.date_end);
    };
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        const ExtraBed &a = v[i], &b = v[i + 1];
        if (st.current(a.main) && a.kind != b.kind && a.date_end >= b.date_beg)
            err(r, 2217, "(" + shown(a) + "; " + shown(b) + ")");
    }
}

// For a high-tech day bed `OVER_BASE` is left aside and the number of high-tech beds and the КСГ
// range are checked; otherwise values 10 and 12 demand that the bed be the only one of the stay.
void day_beds(Stay& st) {
    Reception& r = st.r;
    if (st.rec.hmp_id != 0) {
        high_tech_beds(st);
        const std::string bed = ksg_in_range(st, "ds19.063", "ds19.078");
        if (!bed.empty()) err(r, 2035, bed);
    } else if ((st.rec.over_base == 10 || st.rec.over_base == 12) && st.h.beds > 1) {
        err(r, 643, cp("в движении ") + num(st.h.beds) + cp(" койки"));
    }
}

// Looks at the stay from its first immunisation bed, and only if there are at least two КСГ beds.
// Several immunisation beds are judged by the gap between them or refused outright; a single
// round-the-clock one, before reporting month 202403, must lie within the КСГ bed that follows it
// in the history.
void immunisation_beds(Stay& st) {
    Reception& r = st.r;
    if (st.h.ksg_beds.size() < 2) return;
    const auto& imm = st.lists.immunisation;
    if (imm.empty() || !st.current(imm[0]->recno)) return;
    const bool round_clock = st.rec.usl_ok == 1;
    if (imm.size() > 1) {
        if (st.period >= "202403" && round_clock) {
            const auto shown = [](const KsgBed& b) {
                return "#" + in(b.recno, 6) + " " + b.guid1 + cp(", период ") + period_of(b.date_beg, b.date_end);
            };
            const KsgBed* prev = imm[0];
            for (std::size_t i = 1; i < imm.size(); ++i) {
                const KsgBed& b = *imm[i];
                if (!immunisation_025(b)) continue;
                // A difference of 24 is an error, 25 passes. An empty date skips the comparison,
                // yet the bed still becomes `prev` for the next one; a bed with another number was
                // passed over above and does not.
                if (!b.date_beg.empty() && !prev->date_end.empty() && b.date_beg - prev->date_end < 25)
                    err(r, 2079, "(" + shown(*prev) + ", " + shown(b) + ")");
                prev = &b;
            }
        } else {
            const int code = st.period >= "202403" ? 2080 : st.period >= "202301" ? 1935 : 1828;
            err(r, code, further(imm));
        }
        return;
    }
    if (st.period >= "202403" || !round_clock) return;
    const KsgBed& x = *imm[0];
    const KsgBed* next = nullptr;
    // Compares addresses, which works because the list points into this very vector. The loop
    // stops before the last bed, so `next` stays null when the immunisation bed is last, and the
    // error then has no comment.
    for (std::size_t i = 0; i + 1 < st.h.ksg_beds.size(); ++i)
        if (&st.h.ksg_beds[i] == &x) next = &st.h.ksg_beds[i + 1];
    const bool y2023 = st.period >= "202301";
    if (!next) {
        err(r, y2023 ? 1936 : 1829);
        return;
    }
    const std::string comment = cp("(следущая койка в движении #") + in(next->recno, 6) + " " + next->guid1 + ", " +
                                in(next->cod_spec, 4) + " " + next->spec_name + ", " + next->cod_mkb + ", " +
                                period_of(next->date_beg, next->date_end) + ")";
    if (!encloses(*next, x)) err(r, y2023 ? 1936 : 1829, comment);
    const bool spec = next->cod_spec == x.cod_spec &&
                      (has(next->spec_tags, "{PATHOLOGY=1}") || has(next->spec_tags, "{REANIM=1}"));
    // The model of the following bed decides what its diagnosis must be: the same as the
    // immunisation bed's from model 11, a different one in model 10. An older model fails either
    // way. Period and content are tested apart, so 1936 and 1937 can both come up.
    const bool mkb = (next->model_id >= 11 && same_mkb(next->cod_mkb, x.cod_mkb)) ||
                     (next->model_id == 10 && !same_mkb(next->cod_mkb, x.cod_mkb));
    if (!(spec && mkb)) err(r, y2023 ? 1937 : 1830, comment);
}

}  // namespace

void check_stay(Reception& r, const RecordState& s, const StayRecord& rec, const StayHistory& h) {
    // Nothing is checked without an end date, because the rule month is taken from it.
    if (s.DDATE_END.empty()) return;
    // Declared before `st`, which refers to it when the history has no stamp.
    Lists own;
    Stay st{r, rec, h, period(r), YearMonth::of(s.DDATE_END), lists_of(h, own)};
    const long beds = h.beds;
    if (s.LDIAL && beds > 1) err(r, 621, "(" + num(beds) + cp(" койки)"));
    if (rec.purpose == kRound) {
        const bool rean = rec.place == 14;
        if (st.period >= "202301") {
            // Beds left out of the count in `reanimation` do not start that check from their own
            // records either.
            if (rean && !st.is_extra(rec.recno) && !(st.rule >= "202407" && rec.hmp_id != 0)) reanimation(st);
        } else if (rean) {
            reanimation_before_2023(st);
        }
        if (rec.hmp_id != 0) high_tech(st);
        if (rec.over_base != 0) over_base(st);
        ksg5(st);
        drug_therapy_beds(st);
        overlapping_extra_beds(st);
    } else if (stac(r) && rec.purpose == kDay) {
        day_beds(st);
    }
    // Stands outside the branches by purpose, as immunisation has both st36 and ds36 numbers.
    immunisation_beds(st);
    if (has(s.CPARAM_EX, "{VOICE=1}") && beds > 1) err(r, 676, cp("в движении ") + num(beds) + cp(" койки"));
}

// Reads the fields through `n` and `t`, which are given no record, so it must be called while the
// record to be checked is the current one.
void stay_checks(Reception& r, RecordState& s, const StayHistory& h, int /*stay_type*/) {
    if (n("DETAIL") == 3 || has(s.CPARAM_EX, "{DETAIL=3}") || s.DDATE_END.empty()) return;
    StayRecord rec;
    rec.recno = s.recno;
    rec.purpose = t("PURPOSE");
    rec.place = n("PLACE");
    rec.hmp_id = n("HMP_ID");
    rec.over_base = n("OVER_BASE");
    rec.usl_ok = n("USL_OK");
    rec.ksg = n("KSG");
    rec.cod_mkb = fld::text(src(), "COD_MKB");
    // With `intermediate` set the result comes from `discharge` and not from the field; errors
    // 1692 and 2136 depend on it.
    rec.result = s.intermediate ? s.discharge.rslt : n("RSLT");
    check_stay(r, s, rec, h);
}

}  // namespace tarvel::intake::controls
