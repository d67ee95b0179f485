#include "intake/controls/kslp.hpp"

#include <algorithm>
#include <set>

#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"

namespace tarvel::intake::controls {

namespace {

// A row of `KOEFCND` (type 2).
struct Cond {
    std::string value;  // `FLD_VAL` trimmed
    long comb = 0;      // `N_COMB`
    std::string param;  // `PARAM_EX` trimmed
};

std::string head(int rule, std::string_view field) {
    return str(Num(2), 2) + str(Num(rule), 2) + text::padr(field, 10);
}

// The rows valid at the date whose key begins with `prefix` (type, rule, field name, value...), in key order.
std::vector<Cond> rows(const std::string& prefix, Date date) {
    std::vector<Cond> out;
    dbf::Area* k = ws().area("KOEFCND");
    if (!k || k->order_count() < 1 || date.empty()) return out;
    dbf::KeepPlace keep(k);
    for (bool more = dbf::seek_in(k, 1, Value(prefix)); more && !k->eof(); more = k->skip()) {
        const std::string key = str(fld::num(k, "TYP"), 2) + str(fld::num(k, "TYP2"), 2) +
                                text::padr(fld::text(k, "FLD_NAME"), 10) + fld::text(k, "FLD_VAL") +
                                str(fld::num(k, "N_COMB"), 4);
        if (key.compare(0, prefix.size(), prefix) != 0) break;
        const Date b = fld::date(k, "DATE_BEG"), e = fld::date(k, "DATE_END");
        if (b.empty() || b > date || (!e.empty() && e < date)) continue;
        out.push_back({text::alltrim(fld::text(k, "FLD_VAL")), fld::n(k, "N_COMB"), fld::trim(k, "PARAM_EX")});
    }
    return out;
}

// The width of `FLD_VAL` (16 unless the book says otherwise).
std::size_t value_width() {
    dbf::Area* k = ws().area("KOEFCND");
    const int p = k ? k->field_pos("FLD_VAL") : 0;
    return p ? k->structure()[static_cast<std::size_t>(p - 1)].len : 16;
}

std::vector<Cond> service_rows(int rule, const std::string& code, Date date) {
    return rows(head(rule, "MEDUS_ID") + text::padr(code, value_width()), date);
}
bool has_comb(int rule, const std::string& code, long comb, Date date) {
    return !rows(head(rule, "MEDUS_ID") + text::padr(code, value_width()) + str(Num(comb), 4), date).empty();
}

bool in_ranges(const std::vector<std::pair<Value, Value>>& ranges, Num v) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const auto& r) { return r.first.num() <= v && v <= r.second.num(); });
}

}  // namespace

bool FKSLP6(const std::vector<Diagnosis>& diagnoses, Date date, int age) {
    for (const Diagnosis& d : diagnoses) {
        const std::string code = text::alltrim(d.code);
        for (const Cond& c : rows(head(6, d.field) + code.substr(0, std::min<std::size_t>(3, code.size())), date)) {
            if (c.value.empty() || code.compare(0, c.value.size(), c.value) != 0) continue;
            if (!has(c.param, "{AGE=")) return true;
            if (in_ranges(FFILLMAS(FVALTAG(c.param, "{AGE=", "}"), "N"), Num(age))) return true;
        }
    }
    return false;
}

int FKSLP7(const ServiceLists& lists, Date date) {
    int pairs = 0;
    for (std::vector<std::string> list : lists) {
        std::sort(list.begin(), list.end());
        auto surgery = [](const std::string& c) { return c.rfind("A16", 0) == 0; };
        const auto first = std::find_if(list.begin(), list.end(), surgery);
        const auto last = std::find_if(list.rbegin(), list.rend(), surgery);
        if (first == list.end() || *first == *last) continue;  // fewer than two different codes
        const std::size_t from = static_cast<std::size_t>(first - list.begin());
        const std::size_t to = list.size() - static_cast<std::size_t>(last - list.rbegin());  // past the last
        std::vector<bool> paired(list.size());
        for (std::size_t i = from; i < to; ++i) {
            if (paired[i]) continue;
            const auto own = service_rows(7, list[i], date);
            if (own.empty()) continue;
            for (std::size_t j = i + 1; j < to; ++j)
                if (!paired[j] && list[j] != list[i] && has_comb(7, list[j], own.front().comb, date)) {
                    paired[i] = paired[j] = true;
                    ++pairs;
                    break;
                }
        }
    }
    return pairs;
}

int FKSLP8(const ServiceLists& lists, Date date) {
    int pairs = 0;
    for (const auto& list : lists) {
        std::vector<bool> paired(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (paired[i] || !has_comb(8, list[i], 0, date)) continue;
            for (std::size_t j = i + 1; j < list.size(); ++j)
                if (!paired[j] && list[j] == list[i]) {
                    paired[i] = paired[j] = true;
                    ++pairs;
                    break;
                }
        }
    }
    return pairs;
}

int FKSLP18(const Reception& r, int rule, const ServiceLists& lists, Date date) {
    const bool by_code = from(r, "202202"_ym);
    int pairs = 0;
    for (const auto& list : lists) {
        std::vector<bool> paired(list.size());
        std::set<std::string> counted;
        auto free = [&](std::size_t k) { return by_code ? !counted.count(list[k]) : !paired[k]; };
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!free(i)) continue;
            bool done = false;
            for (const Cond& c : service_rows(rule, list[i], date)) {
                for (std::size_t j = i + 1; j < list.size() && !done; ++j) {
                    if (!free(j)) continue;
                    const bool pair = c.comb > 0 ? list[j] != list[i] && has_comb(rule, list[j], c.comb, date)
                                                 : list[j] == list[i];
                    if (!pair) continue;
                    paired[i] = paired[j] = true;
                    counted.insert(list[i]);
                    counted.insert(list[j]);
                    ++pairs;
                    done = true;
                }
                if (done) break;
            }
        }
    }
    return pairs;
}

bool FKSLP25(const std::vector<std::string>& criteria, Date date, int rule) {
    for (const std::string& c : criteria) {
        const std::string crit = text::alltrim(c);
        if (crit.empty()) continue;
        for (const Cond& row : rows(head(rule, "CRIT_EX") + text::padr(crit, 10), date))
            if (row.value == crit) return true;
    }
    return false;
}

SlTotal it_sl(YearMonth m, const std::vector<SlEntry>& entries) {
    SlTotal t;
    for (const SlEntry& e : entries)
        if (e.supportive) t.z += e.value, t.supportive.push_back(e.value);
    if (m >= "202201"_ym) {
        for (const SlEntry& e : entries) t.it_sl += e.value;
        return t;
    }
    if (entries.empty()) {
        t.it_sl = Num(1);
        return t;
    }
    const Num cap = Num::val("1.8");
    t.it_sl = entries.front().value;
    if (t.it_sl < cap)
        for (std::size_t i = 1; i < entries.size(); ++i) {
            t.it_sl += entries[i].value - Num(1);
            if (t.it_sl > cap) {
                t.it_sl = cap;
                break;
            }
        }
    return t;
}

}  // namespace tarvel::intake::controls
