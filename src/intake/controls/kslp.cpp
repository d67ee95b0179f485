/*
 * Applies the conditions of the book `KOEFCND` to the diagnoses, services and criteria of a case,
 * totals the coefficients due and checks the stated ones against them. The rule functions all read
 * the book through `rows`, which returns the conditions valid at a date under a key prefix; a
 * longer prefix narrows the search to a code or to a combination. Pairs are counted within one
 * service list, never across lists. `it_sl` builds the total that `check_stated` needs, while
 * `check_sl_koef` compares the entries one by one and marks those found.
 */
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

// Type and rule take 2 positions each and the field name 10. `rows` rebuilds the same layout from
// each row, so the widths must be changed in both places together.
std::string head(int rule, std::string_view field) {
    return str(Num(2), 2) + str(Num(rule), 2) + text::padr(field, 10);
}

// The rows valid at the date whose key begins with `prefix` (type, rule, field name, value...), in key order.
std::vector<Cond> rows(const std::string& prefix, Date date) {
    std::vector<Cond> out;
    dbf::Area* k = book_area("KOEFCND");
    if (!k || k->order_count() < 1 || date.empty()) return out;
    dbf::KeepPlace keep(k);
    for (bool more = dbf::seek_in(k, 1, Value(prefix)); more && !k->eof(); more = k->skip()) {
        // `FLD_VAL` goes in untrimmed, because the combination number has its place after the full
        // width of the value.
        const std::string key = str(fld::num(k, "TYP"), 2) + str(fld::num(k, "TYP2"), 2) +
                                text::padr(fld::text(k, "FLD_NAME"), 10) + fld::text(k, "FLD_VAL") +
                                str(fld::num(k, "N_COMB"), 4);
        if (key.compare(0, prefix.size(), prefix) != 0) break;
        const Date b = fld::date(k, "DATE_BEG"), e = fld::date(k, "DATE_END");
        // A row without a begin date is never valid, one without an end date has no end, and both
        // end days belong to the period.
        if (b.empty() || b > date || (!e.empty() && e < date)) continue;
        out.push_back({text::alltrim(fld::text(k, "FLD_VAL")), fld::n(k, "N_COMB"), fld::trim(k, "PARAM_EX")});
    }
    return out;
}

// The width of `FLD_VAL` (16 unless the book says otherwise).
std::size_t value_width() {
    dbf::Area* k = book_area("KOEFCND");
    const int p = k ? k->field_pos("FLD_VAL") : 0;
    return p ? k->structure()[static_cast<std::size_t>(p - 1)].len : 16;
}

std::vector<Cond> service_rows(int rule, const std::string& code, Date date) {
    // Padding to the full field width makes the search exact: without it, "A16.01" would also
    // bring the rows of "A16.01.002".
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
        // Only the first three characters are searched, unpadded, since a row may hold a whole
        // class or a finer code. For "E10.2" the search can bring "E10", "E10.2" and "E10.3"; the
        // next test keeps the first two, which the code begins with.
        for (const Cond& c : rows(head(6, d.field) + code.substr(0, std::min<std::size_t>(3, code.size())), date)) {
            if (c.value.empty() || code.compare(0, c.value.size(), c.value) != 0) continue;
            // A row without an age limit decides at once; one whose limit does not fit leaves the
            // remaining rows and diagnoses to be tried.
            if (!has(c.param, "{AGE=")) return true;
            if (in_ranges(FFILLMAS(tag_value(c.param, "{AGE"), "N"), Num(age))) return true;
        }
    }
    return false;
}

int FKSLP7(const ServiceLists& lists, Date date) {
    int pairs = 0;
    // The list is copied because it is sorted here. Sorting puts the "A16" codes side by side, so
    // the range between the first and the last holds nothing else.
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
            // Only the first row of the service decides the combination in which a partner is
            // sought.
            const auto own = service_rows(7, list[i], date);
            if (own.empty()) continue;
            for (std::size_t j = i + 1; j < to; ++j)
                if (!paired[j] && list[j] != list[i] && has_comb(7, list[j], own.front().comb, date)) {
                    // Each position serves in one pair only: three different codes of one
                    // combination give 1 pair, four give 2.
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
            // Only a code listed with combination number 0 is paired with its repetition, which
            // may stand anywhere later in the list. Three occurrences give 1 pair, four give 2.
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
        // Before 202202 a position is used up, from then on the code itself. A listed service
        // given four times thus makes 2 pairs under the older way and 1 under the newer.
        auto free = [&](std::size_t k) { return by_code ? !counted.count(list[k]) : !paired[k]; };
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!free(i)) continue;
            bool done = false;
            // A service may have several rows, tried in key order until one yields a partner. A
            // combination above 0 asks for a different code of that combination, 0 for the same
            // code again.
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
        // A blank criterion would equal a row whose value is blank, so it is skipped.
        if (crit.empty()) continue;
        // The key carries the criterion in 10 positions, so the equality test on the trimmed texts
        // has the final say.
        for (const Cond& row : rows(head(rule, "CRIT_EX") + text::padr(crit, 10), date))
            if (row.value == crit) return true;
    }
    return false;
}

void check_koefd_koef_u(Reception& r, const StatedKoef& stated, const StatedKoef& due) {
    auto shown = [](Num v) { return FNUM2STR(v); };
    if (stated.koefd != due.koefd)
        err(r, 1225, "(KoefD='" + shown(stated.koefd) + "', д.б. '"_cp + shown(due.koefd) + "')");
    if (stated.koef_u != due.koef_u)
        err(r, 1226, "(Koef_U='" + shown(stated.koef_u) + "', д.б. '"_cp + shown(due.koef_u) + "')");
}

void check_stated(Reception& r, const StatedKoef& stated, const StatedKoef& due, const SlTotal& total) {
    auto shown = [](Num v) { return FNUM2STR(v); };
    check_koefd_koef_u(r, stated, due);
    const bool several = total.supportive.size() > 1;
    if (several) {
        std::string values;
        // One supportive value at a time is admissible: all of them are taken out of the total and
        // one is put back. With 1 ordinary and 0.2 and 0.3 supportive, the total 1.5 less 0.5
        // gives 1.2 or 1.3.
        for (Num v : total.supportive) values += (values.empty() ? "" : "', '") + shown(due.it_sl - total.z + v);
        err(r, 1227, "(It_Sl='" + shown(stated.it_sl) + "', д.б. одно из значений {'"_cp + values + "'}");
    } else if (str(stated.it_sl, 7, 5) != str(due.it_sl, 7, 5)) {
        err(r, 1227, "(It_Sl='" + shown(stated.it_sl) + "', д.б. '"_cp + shown(due.it_sl) + "')");
    }
}

void check_sl_koef(Reception& r, const std::string& stated_text, std::vector<SlEntry>& due) {
    const std::string stated = text::alltrim(stated_text);
    if (stated.empty() && due.empty()) return;
    auto item_of = [](const SlEntry& e) { return e.id + "~" + FNUM2STR(e.value); };
    std::string ordinary, supportive;
    std::size_t n_supportive = 0;
    for (const SlEntry& e : due) {
        std::string& list = e.supportive ? supportive : ordinary;
        list += (list.empty() ? "" : "_") + item_of(e);
        n_supportive += e.supportive;
    }
    // Built before the items are read, as each message below ends with the same list of what is
    // due.
    std::string due_text = "(Sl_Koef='" + stated + "', д.б. "_cp;
    if (due.empty()) due_text += "')";
    else if (n_supportive == 0) due_text += "'" + ordinary + "')";
    else if (n_supportive == 1) due_text += "'" + ordinary + (ordinary.empty() ? "" : "_") + supportive + "')";
    else
        due_text += (ordinary.empty() ? "" : "'" + ordinary + "' и "_cp) + "один из КСЛП сопров.лек.терапии {"_cp +
                    supportive + "})";

    std::size_t position = 0;
    for (const std::string& item : FSTR2MAS2(stated, true)) {
        ++position;
        const auto tilde = item.find('~');
        if (tilde == std::string::npos) {
            err(r, 1228, "неверно указан КСЛП №"_cp + std::to_string(position) + " '" + item + "' " + due_text);
            continue;
        }
        const std::string id = item.substr(0, tilde);
        // A value that cannot be parsed matches nothing, and the item is reported. The comparison
        // is between numbers, not texts.
        const auto value = Num::parse(item.substr(tilde + 1));
        // An entry already matched is passed over, so an item stated twice needs two equal due
        // entries; otherwise the second is reported. The flags must therefore be false on entry.
        auto match = std::find_if(due.begin(), due.end(), [&](const SlEntry& e) {
            return !e.matched && e.id == id && value && *value == e.value;
        });
        if (match == due.end())
            err(r, 1228,
                "неверно или неправомерно указан КСЛП №"_cp + std::to_string(position) + " '" + item + "' " + due_text);
        else
            match->matched = true;
    }
    // This relies on the flags set above, so it has to follow the loop over all stated items.
    for (const SlEntry& e : due)
        if (!e.matched)
            err(r, 1228, "не указан КСЛП с IdSl='"_cp + e.id + "' и значением Z_Sl='"_cp + FNUM2STR(e.value) + "' " +
                             due_text);
    if (n_supportive > 1) err(r, 2150, due_text);
}

SlTotal it_sl(YearMonth m, const std::vector<SlEntry>& entries) {
    SlTotal t;
    // Collected for every month, before the ways of totalling part.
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
    // A first value of 1.8 or more stands as it is, uncapped, so the order of the entries matters:
    // 2.0 then 1.1 gives 2.0, but 1.1 then 2.0 gives 1.8.
    if (t.it_sl < cap)
        for (std::size_t i = 1; i < entries.size(); ++i) {
            // Each further value adds only its part above 1: 1.2 and 1.1 make 1.3.
            t.it_sl += entries[i].value - Num(1);
            if (t.it_sl > cap) {
                t.it_sl = cap;
                break;
            }
        }
    return t;
}

}  // namespace tarvel::intake::controls
