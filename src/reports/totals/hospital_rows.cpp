/*
 * Sorts hospital lines into the sections that the documents are printed from. A line's purpose and
 * place choose the section, its figures become pairs of column and amount, and these are added to
 * a main row and, where a settlement is given, to a sub-row beneath it. The bed, high-tech and
 * standards-of-care lines have separate entry points that fill separate tables, and the first two
 * also add to the shared closing totals in `StacRows`. Figures are added as they come, so any sign
 * must be applied beforehand.
 */
#include "reports/totals/hospital_rows.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "platform/text/cp866.hpp"
#include "reports/totals/labels.hpp"

namespace tarvel::reports::totals {
namespace {

using Puts = std::vector<std::pair<int, Num>>;

bool one_of(int x, std::initializer_list<int> xs) { return std::find(xs.begin(), xs.end(), x) != xs.end(); }

// Keeps only the puts whose column is in one of the ranges.
Puts only(const Puts& p, std::initializer_list<std::pair<int, int>> ranges) {
    // Both ends of a range are included. The ranges must not overlap, because a column found in
    // two of them would be put out twice and so added twice.
    Puts out;
    for (const auto& [col, x] : p)
        for (const auto& [from, to] : ranges)
            if (col >= from && col <= to) out.emplace_back(col, x);
    return out;
}

// A null `at` fills the main row only.
void put_all(HospSection& s, const RowKey& key, const Settlement* at, const Puts& p) {
    s.rows.row(key);  // a line whose figures are all zero still makes its row
    for (const auto& [col, x] : p) s.add(key, at, col, x);
}

}  // namespace

Settlement settlement_of(const std::string& name, long code) {
    return Settlement{"-" + name.substr(0, std::min<std::size_t>(name.size(), 20)), str_num(code, 4)};
}

// Finds a sub-row by its code alone, so the label of the first arrival stays. The cells run up to
// the last column so that a column number serves directly as the index. The reference holds only
// until another sub-row is appended under the same key.
SubRow& HospSection::sub(const RowKey& key, const Settlement& s) {
    std::vector<SubRow>& list = subs[key];
    for (SubRow& r : list)
        if (r.code == s.code) return r;
    list.push_back(SubRow{s.label, s.code, std::vector<Num>(static_cast<std::size_t>(rows.last_column()) + 1)});
    return list.back();
}

// Columns outside the section's range are dropped silently, before any row or sub-row is made,
// which also keeps the index into `cells` within bounds.
void HospSection::add(const RowKey& key, const Settlement* s, int column, Num x) {
    if (column < rows.first_column() || column > rows.last_column()) return;
    rows.add(rows.row(key), column, x);
    if (s) sub(key, *s).cells[static_cast<std::size_t>(column)] += x;
}

// Leaves the main row untouched, for callers that have already filled it and want fewer columns in
// the sub-row.
void HospSection::add_to_sub(const RowKey& key, const Settlement& s, int column, Num x) {
    if (column < rows.first_column() || column > rows.last_column()) return;
    sub(key, s).cells[static_cast<std::size_t>(column)] += x;
}

const std::vector<SubRow>& HospSection::sub_rows(const RowKey& key) const {
    // A shared empty list gives the returned reference something lasting to point to, and the
    // lookup adds no entry for an unknown key.
    static const std::vector<SubRow> none;
    auto it = subs.find(key);
    return it == subs.end() ? none : it->second;
}

HmpRow& HmpRows::row(int hmp_id, const HmpDescriber& describe) {
    for (HmpRow& r : rows)
        if (r.hmp_id == hmp_id) return r;
    HmpRow r;
    r.hmp_id = hmp_id;
    // The describer runs once per `hmp_id`, when its row is first made; later lines reuse that
    // row. It may be empty.
    if (describe) describe(r);
    rows.push_back(std::move(r));
    return rows.back();
}

// Detail 3 blocks only the `over_base` test; such a line still qualifies through `fin_src` 3.
bool extra_funds(const BedLine& l) { return (l.over_base >= 2 && l.detail != 3) || l.fin_src == 3; }

void add_stac(StacRows& r, const BedLine& l, const HospFigures& f, const StacTargets& t, const StacRules& rules) {
    const Settlement* at = t.settlement ? &*t.settlement : nullptr;
    const bool stay24 = l.purpose == std::string_view("К"_cp);
    const bool day_stay = l.purpose == std::string_view("Д"_cp);
    if (stay24 && one_of(l.place, {5, 15, 9})) {
        // Place 9 has its own block 11 columns to the right: columns 4 to 7 become 15 to 18.
        // Columns 23 to 26 take the same figures for either place kind, so they hold the two
        // blocks together.
        const int o = l.place == 9 ? 11 : 0;
        Puts p{{4 + o, f.count}, {5 + o, f.stat_days}, {6 + o, f.sum_b}, {7 + o, f.sum_k}};
        if (o == 0) p.insert(p.end(), {{8, f.dialysis_count}, {9, f.dialysis_sum}});
        // Columns 36 and 37 join bed and care money: `sum_b` 100 with `care_sum` 10 puts 110 in
        // column 36.
        p.insert(p.end(), {{23, f.count}, {24, f.stat_days}, {25, f.sum_b}, {26, f.sum_k}, {31, f.care_days},
                           {32, f.care_sum}, {33, f.care_sum_k}, {36, f.sum_b + f.care_sum},
                           {37, f.sum_k + f.care_sum_k}});
        if (rules.extra) p.emplace_back(38, l.extra1 + l.extra2);
        if (rules.extra && extra_funds(l)) p.insert(p.end(), {{39, f.count}, {40, f.stat_days}, {41, f.sum_k}});
        // The subtraction takes back the block the line went to, of its own place kind.
        if (rules.taking_back) p = only(p, {{4 + o, 7 + o}, {23, 26}, {31, 33}, {36, 37}});
        RowKey key = t.key;
        // The part belongs to the row key, so lines with different `prizn_zs` never share a row.
        // The `kpg` key needs it too.
        key.part = l.prizn_zs;
        put_all(r.ks, key, at, p);
        if (t.kpg) {
            RowKey k = *t.kpg;
            k.part = l.prizn_zs;
            put_all(r.ks, k, at, p);
        }
        (o == 0 ? r.place5 : r.place9) = true;
        if (f.care_sum_k != Num()) r.care = true;
        // The closing totals are added once per line, outside the row puts, so the second `kpg`
        // row does not double them.
        r.treated += f.count;
        r.nsum1 += f.sum_b + f.care_sum, r.nsum2 += f.sum_k + f.care_sum_k;
        return;
    }
    if (stay24 && one_of(l.place, {4, 14})) {
        // Here days come before the count, the reverse of the 24-hour block above.
        Puts p{{4, f.days},        {5, f.count},         {6, f.sum_b},     {7, f.sum_k},
               {8, f.dialysis_count}, {9, f.dialysis_sum}, {15, f.stat_count}, {16, f.stat_days}};
        if (rules.extra) p.emplace_back(17, l.extra1 + l.extra2);
        if (rules.extra && extra_funds(l))
            p.insert(p.end(), {{18, f.days}, {19, f.count}, {20, f.sum_k}, {21, f.stat_count}, {22, f.stat_days}});
        if (rules.taking_back) p = only(p, {{4, 7}, {15, 16}});
        put_all(r.rean, t.key, at, p);
        if (t.kpg) put_all(r.rean, *t.kpg, at, p);
        r.days += f.count;
        r.nsum1 += f.sum_b, r.nsum2 += f.sum_k;
        return;
    }
    if (!day_stay) return;
    if (l.ksg_sluch == 0 && l.hmp_id == 0 && l.dial_doctor) {
        // The dialysis section takes no part in the subtraction, so neither its rows nor the
        // closing totals change.
        if (rules.taking_back) return;
        const Puts p{{4, f.days}, {5, f.dialysis_count}, {6, f.dialysis_sum + l.sum_dop}};
        put_all(r.dial, t.key, nullptr, p);
        // The same figures also go to a second row, marked as text.
        if (t.plain) {
            put_all(r.dial, *t.plain, nullptr, p);
            r.dial.rows.row(*t.plain).as_text = true;
        }
        r.nsum1 += f.dialysis_sum + l.sum_dop, r.nsum2 += f.dialysis_sum + l.sum_dop;
        return;
    }
    // Over-base dialysis is counted by days, not as dialysis services.
    const Num dial_count = rules.vidstac == 3 ? Num() : f.dialysis_count;
    Puts p{{4, f.days}, {5, f.stat_days}, {6, f.sum_b}, {7, f.sum_k}, {8, dial_count}, {9, f.dialysis_sum}};
    // Narrower than `extra_funds`: `fin_src` is not looked at, and detail 3 excludes only
    // `over_base` 4, not 10 or 12.
    if (rules.extra && ((l.over_base == 4 && l.detail != 3) || l.over_base == 10 || l.over_base == 12))
        p.insert(p.end(), {{15, f.days}, {16, f.stat_days}, {17, f.sum_k}});
    if (rules.taking_back) p = only(p, {{4, 7}});
    put_all(r.ds, t.key, nullptr, p);
    if (t.kpg) put_all(r.ds, *t.kpg, nullptr, p);
    // The settlement sub-rows take the main cells only.
    if (at)
        for (const auto& [col, x] : only(p, {{4, 9}})) {
            r.ds.add_to_sub(t.key, *at, col, x);
            if (t.kpg) r.ds.add_to_sub(*t.kpg, *at, col, x);
        }
    // Under `vidstac` 3 the dialysis count, kept out of column 8 above, joins the days here.
    r.days += f.count + (rules.vidstac == 3 ? f.dialysis_count : Num());
    r.nsum1 += f.sum_b, r.nsum2 += f.sum_k;
}

void FILLMASHMP(StacRows& r, HmpRows& rows, const BedLine& l, const HmpFigures& f, const std::optional<Settlement>& s,
                bool extra, const HmpDescriber& describe) {
    // Column 15 is the highest used, which is why the sub-rows are made with 16 cells; a new
    // column beyond it needs a larger size.
    Puts p{{6, f.count}, {7, f.days}, {8, f.sum_k}, {11, f.care_days}};
    if (extra) p.emplace_back(12, l.extra1);
    if (extra && extra_funds(l)) p.insert(p.end(), {{13, f.count}, {14, f.days}, {15, f.sum_k}});
    HmpRow& row = rows.row(l.hmp_id, describe);
    SubRow* sub = nullptr;
    if (s) {
        for (SubRow& x : row.subs)
            if (x.code == s->code) sub = &x;
        // The pointer is taken after the append, since growing the list can move its elements.
        if (!sub) row.subs.push_back(SubRow{s->label, s->code, std::vector<Num>(16)}), sub = &row.subs.back();
    }
    for (const auto& [col, x] : p) {
        row.cells[static_cast<std::size_t>(col)] += x;
        if (sub) sub->cells[static_cast<std::size_t>(col)] += x;
    }
    r.nsum1 += f.sum_b, r.nsum2 += f.sum_k;
}

void add_hmp(StacRows& r, const BedLine& l, const HospFigures& f, const std::optional<Settlement>& s, bool extra,
             const HmpDescriber& describe) {
    const bool stay24 = l.purpose == std::string_view("К"_cp);
    HmpRows* rows = nullptr;
    // Reanimation and day-hospital lines count by `stat_count`; only the 24-hour places switch to
    // `count`. A line that fits no table is left out of the totals as well.
    Num count = f.stat_count;
    if (stay24 && one_of(l.place, {5, 15, 9})) rows = &r.hmp_ks, count = f.count;
    else if (stay24 && one_of(l.place, {4, 14})) rows = &r.hmp_rean;
    else if (l.purpose == std::string_view("Д"_cp)) rows = &r.hmp_ds;
    if (!rows) return;
    FILLMASHMP(r, *rows, l, HmpFigures{count, f.stat_days, f.sum_b, f.sum_k, f.care_days}, s, extra, describe);
}

void add_mes(StacRows& r, const BedLine& l, const HospFigures& f, const RowKey& key, const std::string& mes_name,
             Num ff, Num tf, int tarmes, const std::optional<Settlement>& s) {
    if (l.purpose != std::string_view("К"_cp)) return;
    // Mode 3 takes every line, 1 those with a non-zero `ff`, 2 those without: `ff` 0 passes in
    // mode 2 and is refused in mode 1.
    if (!(tarmes == 3 || (tarmes == 1 && ff != Num()) || (tarmes == 2 && ff == Num()))) return;
    const Settlement* at = s ? &*s : nullptr;
    HospSection* sec = nullptr;
    Puts p;
    if (one_of(l.place, {5, 15, 9})) {
        sec = &r.mes_ks;
        p = {{4, f.count}, {5, f.stat_days}, {6, ff}, {7, tf}, {8, ff + tf}};
    } else if (one_of(l.place, {4, 14})) {
        sec = &r.mes_rean;
        p = {{4, f.days}, {5, f.count}, {6, ff}, {7, tf}, {8, ff + tf}, {11, f.stat_count}, {12, f.stat_days}};
    }
    if (!sec) return;
    // The first name given for a key is kept; later ones are ignored.
    sec->names.try_emplace(key, mes_name);
    put_all(*sec, key, at, p);
}

}  // namespace tarvel::reports::totals
