/*
 * Finds the payment group of a record from its services, diagnoses, criteria, age, sex and length
 * of stay, and checks the group the record states against it. `ksg_terms` turns the record into
 * lists of acceptable values per map column, `ksg_candidates` looks these up in `KSG_MAP`, `weigh`
 * and `choose` pick one candidate by priority and then by coefficient or cost, and `FKSG_SPC2`
 * asks whether the speciality may use it. `FKSG2020` runs that chain and stores the result in
 * `MYKSG` and `MYKPG`; `PCHKPG_KSG` starts it for group-paid records and compares coefficients
 * only when the stated group equals `MYKSG`. The order of the term lists carries through as a
 * rank, so reordering them can change the winner. The books are shared cursors, so scans here hold
 * a `KeepPlace`.
 */
#include "intake/controls/grouper.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "intake/controls/ages.hpp"
#include "intake/controls/bed_index.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/koef.hpp"
#include "intake/controls/ksg.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"
#include "intake/pricing/tariff.hpp"

namespace tarvel::intake::controls {

namespace {

// The record's service list as the services step left it; the field itself before that step has run.
std::string service_list(const RecordState& s) {
    return s.CMEDUS_IDSRC.empty() ? text::rtrim(text_of("MEDUS_ID")) : s.CMEDUS_IDSRC;
}

// `rfind` from position 0 can match only at the very start, so this is a prefix test that does not
// search the rest of the string.
bool starts(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }
bool starts_any(const std::string& s, std::initializer_list<std::string_view> ps) {
    return std::any_of(ps.begin(), ps.end(), [&](std::string_view p) { return starts(s, p); });
}
bool one_of(const std::string& s, std::initializer_list<std::string_view> ps) {
    return std::any_of(ps.begin(), ps.end(), [&](std::string_view p) { return s == p; });
}

// The width of a field of a book (`fallback` when the book or the field is missing).
std::size_t width(dbf::Area* a, std::string_view field, std::size_t fallback) {
    // Field positions count from 1 and 0 stands for no such field, hence the `- 1` into the
    // structure.
    const int p = a ? a->field_pos(field) : 0;
    return p ? a->structure()[static_cast<std::size_t>(p - 1)].len : fallback;
}

// The МО's register row: closed town and number.
std::pair<bool, long> mo_of_register() {
    // Reads the row on which the area already stands and does no seek of its own, so the register
    // must be positioned beforehand; without a row the result is an open town with number 0.
    dbf::Area* l = book_area("LPU");
    if (!l || l->eof()) return {false, 0};
    return {fld::n(l, "ZATO") != 0, fld::n(l, "NPP")};
}

std::string group_text() {
    return ": KPG=" + shown("KPG") + ", KSG=" + shown("KSG");
}

}  // namespace

// One lookup serves every mode, and `mode` picks what is handed back. An unknown group is no error
// here: numbers come back as an empty `Num` or 0 and texts as an empty string, so callers that
// must tell the difference have to look the group up themselves. The array of mode 0 is read by
// position: coefficient, management coefficient, `dzp`, tags, federal code.
Value FSEEKKSG2(const std::string& purpose, long ksg, Date date, int mode, bool closed_town, long mo_number) {
    const auto g = ksg_group2(purpose, ksg, date);
    const Num mgmt = g ? g->management(date, closed_town, mo_number) : Num();
    switch (mode) {
        case 0:
            return Value::array({Value(g ? g->kz : Num()), Value(mgmt), Value(g ? g->dzp : Num()),
                                 Value(g ? g->param_ex : std::string()), Value(g ? g->federal() : std::string())});
        case 1: return Value(g ? g->kz : Num());
        case 2: return Value(Num(g ? g->kpg : 0));
        case 3: {
            if (!g) return Value(std::string());
            std::string d = g->ksg_num + "(" + g->federal() + ") '" + g->name + "', мод."_cp;
            dbf::Area* k = book_area("KSG");
            d += str(Num(g->model), static_cast<int>(width(k, "MODEL", 2)));
            // The internal code is added only when it differs from the printed number: number "5"
            // with code 5 gets no suffix, number "5.1" with code 105 gets "(код 105)".
            if (std::to_string(g->ksg) != g->ksg_num) d += " (код "_cp + std::to_string(g->ksg) + ")";
            return Value(d);
        }
        case 4: return Value(g ? g->ksg_num : std::string());
        case 5: return Value(mgmt);
        case 6: return Value(g ? g->param_ex : std::string());
        case 7: return Value(g ? g->federal() : std::string());
        default: return Value();
    }
}

std::string ksg_description(const std::string& purpose, long ksg, Date date) {
    return FSEEKKSG2(purpose, ksg, date, 3).text();
}

// ---- the terms

namespace {

// The age codes of an age in years (days in the first year of life, else 91).
std::vector<std::string> age_codes(int years, long days, bool from_sep22) {
    // The narrowest code comes first because `ksg_candidates` ranks rows by the position of the
    // term. At 10 days the list is 1, 4, 5, 7, so a row for code 1 precedes a row for code 4.
    // Under this rule a patient of 19 has 7 and then 6, under the older one only 6.
    if (from_sep22) {
        if (years < 1 && days <= 28) return {"1", "4", "5", "7"};
        if (years < 1 && days <= 90) return {"2", "4", "5", "7"};
        if (years < 1) return {"3", "4", "5", "7"};
        if (years < 2) return {"4", "5", "7"};
        if (years < 18) return {"5", "7"};
        if (years < 21) return {"7", "6"};
        return {"6"};
    }
    if (years < 1 && days <= 28) return {"1", "4", "5"};
    if (years < 1 && days <= 90) return {"2", "4", "5"};
    if (years < 1) return {"3", "4", "5"};
    if (years < 2) return {"4", "5"};
    if (years < 18) return {"5"};
    return {"6"};
}

// A repeated term keeps its first position, and so its rank.
void add(std::vector<std::string>& list, const std::string& term) {
    if (std::find(list.begin(), list.end(), term) == list.end()) list.push_back(term);
}

// The service's tags in the service book at the date.
std::string service_tags(const std::string& code, Date date) {
    dbf::Area* u = book_area("USLUGI");
    if (!u) return {};
    const std::size_t w = width(u, "MEDUS_ID", 16);
    // The key and the row's own code are padded to the same field width, otherwise a code shorter
    // than the field would not compare equal. Row 0 means that nothing was found.
    const std::uint32_t at = dated_row(u, 1, text::padr(code, w), date,
                                       [w](dbf::Area* a) { return text::padr(fld::text(a, "MEDUS_ID"), w); });
    if (!at) return {};
    // The book is moved to the found row only for this read; its place is restored on return.
    dbf::KeepPlace keep(u);
    u->go(at);
    return fld::trim(u, "PARAM_EX");
}

}  // namespace

// Builds, for each column of the map, the values a map row may hold to fit this record, best
// first. The blank closing each list lets a row that leaves the column open match too, ranked
// after the specific values. A list holding only the blank therefore admits only rows with that
// column blank.
KsgTerms ksg_terms(Reception& r) {
    const RecordState& s = r.record;
    KsgTerms terms;
    const Date rule = s.DDATE_END;
    const YearMonth rm = YearMonth::of(rule);
    const long model = n("MODEL_ID"), usl_ok = n("USL_OK"), bed_stat = n("BED_STAT");
    const std::string mkb = t("COD_MKB"), mkb1 = t("COD_MKB1"), mkb2 = t("COD_MKB2");
    const bool rehab = has(s.CPARAM_EX, "{REABIL=1}");

    // Services.
    for (const Item& it : FSTR2MAS4(service_list(s), true)) {
        if (it.code.empty()) continue;
        // On a rehabilitation bed only services tagged as rehabilitation in the service book at
        // the rule date take part in the search.
        if (rehab && !has(service_tags(it.code, rule), "{REABIL=1}")) continue;
        if (std::find(terms.service.begin(), terms.service.end(), it.code) != terms.service.end()) continue;
        terms.service.push_back(it.code);
    }
    // Criteria and fractions.
    const std::string crit_text = t("CRIT_EX");
    const bool split = has(crit_text, "fr") || has(crit_text, "supt");
    for (const std::string& c : FSTR2MAS2(crit_text)) {
        if (c.empty()) continue;
        // Fraction codes go to their own column and `supt` codes are dropped, both also for
        // rehabilitation. Of the remaining codes a rehabilitation record keeps `rb` but not
        // `rbpt`, and `ykur` from model 11: codes rb3, rbpt1, ykur2 and fr5 at model 12 leave the
        // criteria rb3 and ykur2 and the fraction fr5.
        if (split && starts(c, "fr")) add(terms.fraction, c);
        else if (split && starts(c, "supt")) continue;
        else if (!rehab || (starts(c, "rb") && !starts(c, "rbpt")) || (model >= 11 && starts(c, "ykur")))
            add(terms.criterion, c);
    }
    // Age.
    const Date birth = d("DATE"), post = d("DATE_POST");
    const int years = birth.empty() || post.empty() ? 0 : FCALAGE(birth, post);
    // Days matter only in the first year; 91 lies just past the last limit of `age_codes`, so it
    // selects none of the codes for young infants.
    const long days = years < 1 && !birth.empty() && !post.empty() ? post - birth : 91;
    // The date text is compared with a year and month: "20220901" is longer than "202209" with the
    // same beginning and so counts as later, while "20220831" is earlier. The new codes thus start
    // on 1 September.
    terms.age = age_codes(years, days, !rule.empty() && rule.dtos() >= "202209");
    // Sex.
    terms.sex = {std::string(n("SEX") == 1 ? "М"_cp : "Ж"_cp)};
    // Length of stay.
    if (bed_stat <= 3) {
        // The bands are up to 3 days, 4 to 10, 11 to 20 and 21 to 30. Below model 9 only the first
        // exists. A stay outside the bands gets no code, so it fits only rows that leave the
        // length blank.
        terms.los = {"1"};
    } else if (model >= 9 && bed_stat <= 10) {
        terms.los = {"2"};
    } else if (model >= 9 && bed_stat <= 20) {
        terms.los = {"3"};
    } else if (model >= 9 && bed_stat <= 30) {
        // Exactly 30 days with `USL_OK` 2 has a code of its own from model 12. Before April 2024
        // it replaces code 4; from then on it is added after code 4, and only for B18.0 and B18.1.
        const bool day30 = model >= 12 && usl_ok == 2 && bed_stat == 30;
        if (rm >= "202404"_ym) {
            terms.los = {"4"};
            if (day30 && (mkb == "B18.0" || mkb == "B18.1")) terms.los.push_back("5");
        } else {
            terms.los = {day30 ? "5" : "4"};
        }
    }
    // Diagnoses.
    const std::string head3 = mkb.substr(0, std::min<std::size_t>(3, mkb.size()));
    if (rehab) {
        // Rehabilitation is sought by main diagnosis only for these codes, which join at models 9,
        // 11 and 13. For another diagnosis the list stays empty but for the blank, so only map
        // rows without a main diagnosis can match.
        if (model >= 9 && ((one_of(head3, {"C40", "C41", "C50"}) || mkb == "C79.5") ||
                           (mkb == "G35" && model >= 11) ||
                           (one_of(mkb, {"T91.1", "T91.3", "T93.6"}) && model >= 13)))
            add(terms.main, mkb);
    } else {
        // The exact code goes in before its wider classes, so that a row for the code itself
        // outranks a row for the class. C50.1 gives C50.1, C. and C00-C80; the range test compares
        // the first three characters as text.
        if (!mkb.empty()) add(terms.main, mkb);
        if (starts(mkb, "C")) {
            add(terms.main, "C.");
            if (head3 >= "C00" && head3 <= "C80") add(terms.main, "C00-C80");
            else if (model >= 9 && head3 >= "C81" && head3 <= "C96") add(terms.main, "C81-C96");
        } else if (starts(mkb, "D0")) {
            add(terms.main, "D00-D09");
        } else if (model >= 9 && head3 >= "D45" && head3 <= "D47") {
            add(terms.main, "D45-D47");
        } else if (starts(mkb, "I")) {
            add(terms.main, "I.");
        } else if (head3 >= "Q20" && head3 <= "Q28") {
            add(terms.main, "Q20-Q28");
        }
        // Secondary diagnoses are split once here; `every1` adds them as they stand, leaving out
        // empty items.
        const std::vector<std::string> codes1 = FSTR2MAS2(mkb1);
        auto every1 = [&] {
            for (const std::string& c : codes1)
                if (!c.empty()) add(terms.secondary, c);
        };
        if (usl_ok == 1) {
            if (model >= 9) {
                // From model 9 each secondary code is sought by itself, with the class term after
                // them.
                every1();
                if (has(mkb1, "C")) add(terms.secondary, "C.");
            } else {
                // Before model 9 the secondary codes take part only if one of these is among them,
                // but then all of them are added, not just the one that opened the way.
                if (has(mkb1, "T31") || has(mkb1, "T32") || has(mkb1, "P05") || has(mkb1, "P07") || has(mkb1, "R54"))
                    every1();
                for (int j = 12; j <= 18; ++j)
                    if (has(mkb1, "J" + std::to_string(j))) {
                        // The whole range is a single term of the map, so the first hit is enough.
                        add(terms.secondary, "J12-J18");
                        break;
                    }
            }
            // Complications enter the search only with `USL_OK` 1.
            for (const std::string& c : FSTR2MAS2(mkb2))
                if (!c.empty()) add(terms.complication, c);
        } else {
            // Outside `USL_OK` 1 the secondary codes are not sought one by one; only the class
            // term and the single code Z25.8 can count.
            if (model >= 9 && has(mkb1, "C")) add(terms.secondary, "C.");
            if (model >= 11 && std::find(codes1.begin(), codes1.end(), "Z25.8") != codes1.end())
                add(terms.secondary, "Z25.8");
        }
    }
    // Every list ends with a blank term.
    for (auto* list : {&terms.main, &terms.secondary, &terms.complication, &terms.service, &terms.criterion,
                       &terms.fraction, &terms.age, &terms.sex, &terms.los})
        list->push_back("");
    return terms;
}

// ---- the map

namespace {

// The map's columns after the service and the main term, in key order.
struct Column {
    const char* field;
    std::size_t fallback;
    // A pointer to the member of `KsgTerms`, so that one loop can pair each column with its list.
    const std::vector<std::string> KsgTerms::*terms;
};
// The order must equal the order of the index key of `KSG_MAP`, since `row_key` joins the fields
// in this sequence. The numbers in `blank`, `kOrder` and the `at` arrays are places in this table
// as well: 0 service, 1 to 3 the diagnoses, 4 age, 5 sex, 6 length, 7 criterion, 8 fraction.
constexpr std::array<Column, 9> kColumns{{
    {"MEDUS_ID", 16, &KsgTerms::service},
    {"COD_MKB", 7, &KsgTerms::main},
    {"COD_MKB1", 7, &KsgTerms::secondary},
    {"COD_MKB2", 7, &KsgTerms::complication},
    {"AGE", 1, &KsgTerms::age},
    {"SEX", 1, &KsgTerms::sex},
    {"LOS", 1, &KsgTerms::los},
    {"CRIT_EX", 20, &KsgTerms::criterion},
    {"FRAC_CODE", 7, &KsgTerms::fraction},
}};

// The index of a column's value among the terms (trimmed comparison), -1 when none.
int term_index(const std::vector<std::string>& terms, const std::string& value) {
    // A blank column trims to the empty string and so finds the closing blank term. With the ages
    // 1, 4, 5 and blank, a row with 4 gives 1, a blank row gives 3 and a row with 6 gives -1.
    const std::string v = text::alltrim(value);
    for (std::size_t i = 0; i < terms.size(); ++i)
        if (terms[i] == v) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Collects the map rows that fit the terms and are in force at the rule date, puts them in order
// and fills in the coefficients of their groups. Without the map, its index or a rule date the
// result is empty, which `FKSG2020` reports as no group found.
std::vector<KsgCandidate> ksg_candidates(Reception& r, const KsgTerms& terms) {
    std::vector<KsgCandidate> out;
    dbf::Area* m = book_area("KSG_MAP");
    const Date rule = r.record.DDATE_END;
    if (!m || m->order_count() < 1 || rule.empty()) return out;
    dbf::KeepPlace keep(m);
    std::array<std::size_t, 9> w{};
    for (std::size_t i = 0; i < kColumns.size(); ++i) w[i] = width(m, kColumns[i].field, kColumns[i].fallback);
    const std::string usl = str(Num(n("USL_OK")), 1);
    const std::size_t uw = width(m, "USL_OK", 1);
    // Rebuilds the key of a row just as the index has it, with `USL_OK` aligned right and the
    // other columns at full width. The prefix test and the change of key both rest on this.
    auto row_key = [&](dbf::Area* a) {
        std::string k = str(fld::num(a, "USL_OK"), static_cast<int>(uw));
        for (const Column& c : kColumns) k += fld::text(a, c.field);
        return k;
    };
    // Found rows with the indexes of their terms, for the order of the combinations.
    std::vector<std::pair<std::array<int, 9>, KsgCandidate>> found;
    // Runs in the middle of a scan, so the place is kept and restored; otherwise the next `skip`
    // would go on from the wrong row.
    auto take = [&](std::uint32_t recno, const std::array<int, 9>& at) {
        dbf::KeepPlace row(m);
        m->go(recno);
        KsgCandidate c;
        c.id = fld::n(m, "ID");
        c.service = text::alltrim(fld::text(m, "MEDUS_ID"));
        c.main = text::alltrim(fld::text(m, "COD_MKB"));
        c.secondary = text::alltrim(fld::text(m, "COD_MKB1"));
        c.complication = text::alltrim(fld::text(m, "COD_MKB2"));
        c.age = text::alltrim(fld::text(m, "AGE"));
        c.sex = text::alltrim(fld::text(m, "SEX"));
        c.los = text::alltrim(fld::text(m, "LOS"));
        c.criterion = text::alltrim(fld::text(m, "CRIT_EX"));
        c.fraction = text::alltrim(fld::text(m, "FRAC_CODE"));
        c.ksg = fld::n(m, "KSG_ID");
        found.emplace_back(at, std::move(c));
    };
    // Per service and main term the rows of that prefix are scanned; per key of all columns the last row
    // beginning on or before the rule date decides.
    for (const std::string& svc : terms.service)
        for (const std::string& main : terms.main) {
            // Only these two columns are fixed for the seek; the other seven are tested row by row
            // within the prefix.
            const std::string prefix = text::padl(usl, uw) + text::padr(svc, w[0]) + text::padr(main, w[1]);
            std::string key;
            std::uint32_t deciding = 0;
            std::array<int, 9> at{};
            // Closes the key just finished. If the deciding row has already ended, the key gives
            // no candidate and earlier rows are not tried: with rows from January 2023 and January
            // 2024, the latter ended in March, a rule date in May finds nothing.
            auto decide = [&] {
                if (!deciding) return;
                dbf::KeepPlace row(m);
                m->go(deciding);
                const Date e = fld::date(m, "DATE_END");
                if (e.empty() || e >= rule) take(deciding, at);
            };
            for (bool more = dbf::seek_in(m, 1, Value(prefix), true); more && !m->eof(); more = m->skip()) {
                const std::string k = row_key(m);
                if (k.compare(0, prefix.size(), prefix) != 0) break;
                if (k != key) {
                    // Must come before the loop below fills `at` anew, because `decide` still
                    // needs the term positions of the previous key.
                    decide();
                    key = k;
                    deciding = 0;
                    bool match = true;
                    for (std::size_t i = 0; i < kColumns.size() && match; ++i) {
                        at[i] = term_index(terms.*kColumns[i].terms, fld::text(m, kColumns[i].field));
                        match = at[i] >= 0;
                    }
                    if (!match) {
                        // The cleared key makes the next row be tested afresh; `deciding` is 0 by
                        // now, so nothing is taken for the rejected key.
                        key.clear();
                        continue;
                    }
                    // The combination of blank diagnoses, service and criterion is not sought.
                    auto blank = [&](std::size_t i) { return (terms.*kColumns[i].terms)[at[i]].empty(); };
                    // Age, sex, length and fraction alone therefore do not make a candidate; a
                    // service, a diagnosis or a criterion is needed.
                    if (blank(0) && blank(1) && blank(2) && blank(3) && blank(7)) {
                        key.clear();
                        continue;
                    }
                }
                if (key.empty()) continue;
                const Date b = fld::date(m, "DATE_BEG");
                // Later rows overwrite earlier ones, so the rows of one key have to come in order
                // of their start date.
                if (!b.empty() && b <= rule) deciding = m->recno();
            }
            // The last key of the prefix has no following key to close it, so it is closed here.
            decide();
        }
    // The combinations run main, secondary, complication, service, criterion, fraction, age, sex, length.
    constexpr std::array<int, 9> kOrder{1, 2, 3, 0, 7, 8, 4, 5, 6};
    // Compares term positions column by column in that order, so a row with the exact main
    // diagnosis precedes one for its class, and a blank comes last. `choose` relies on this order
    // when candidates are otherwise equal.
    std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
        for (int i : kOrder)
            if (a.first[static_cast<std::size_t>(i)] != b.first[static_cast<std::size_t>(i)])
                return a.first[static_cast<std::size_t>(i)] < b.first[static_cast<std::size_t>(i)];
        return false;
    });
    const auto [closed, number] = mo_of_register();
    const std::string purpose = t("PURPOSE");
    for (auto& [at, c] : found) {
        if (const auto g = ksg_group2(purpose, c.ksg, rule)) {
            c.kz = g->kz;
            c.management = g->management(rule, closed, number);
            c.dzp = g->dzp;
            c.tags = g->param_ex;
            c.federal = g->federal();
        } else {
            c.federal = c.ksg == 0 ? "0" : "";
        }
        // The coefficient `choose` uses where no cost is worked out, for example 0.74 × 1.1 =
        // 0.81400.
        c.kzm = (c.kz * c.management).round(5);
        c.skip_level = has(c.tags, "{SKIP_KLVL=1}");
        out.push_back(std::move(c));
    }
    return out;
}

// ---- the choice

namespace {

// The mode of a code in a list of {code, mode} pairs, 0 when not listed.
long mode_of(const Value& list, const std::string& code) {
    if (!list.is_array() || code.empty()) return 0;
    // The first pair with the code decides; items of a `Value` array count from 1.
    for (const Value& e : *list.arr())
        if (e.is_array() && text::alltrim(e.at(1).text()) == code) return static_cast<long>(e.at(2).num().to_int());
    return 0;
}

bool extra_payment_bed(const Reception& r) { return extra_bed_index(r.ABED_DOP).listed(r.record.recno); }

// The number of beds of the stay (one when the stay is not known).
long beds_of_stay(const RecordState& s) {
    // The count stands in the sixth item, so a shorter history is treated like none.
    if (!s.AHISTORY.is_array() || s.AHISTORY.len() < 6) return 1;
    return static_cast<long>(s.AHISTORY.at(6).num().to_int());
}

bool federal_19(const KsgCandidate& c) { return starts_any(c.federal, {"st19", "ds19"}); }
bool federal_08(const KsgCandidate& c) { return starts_any(c.federal, {"st08", "ds08"}); }

// A service-based group preferred to a diagnosis-based one (`KSG_SEL`) at the date.
bool selected_pair(long usl_ok, long diag_group, long service_group, Date date) {
    dbf::Area* sel = book_area("KSG_SEL");
    if (!sel || sel->order_count() < 1) return false;
    const std::size_t uw = width(sel, "USL_OK", 1);
    // The diagnosis group stands first, so the pair has a direction and swapping the arguments
    // asks another question. `USL_OK` 1 with groups 45 and 210 gives the key "1 45210" at a width
    // of 1 for the first field.
    const std::string key = str(Num(usl_ok), static_cast<int>(uw)) + str(Num(diag_group), 3) + str(Num(service_group), 3);
    return dated(sel, 1, key, date, [uw](dbf::Area* a) {
        return str(fld::num(a, "USL_OK"), static_cast<int>(uw)) + str(fld::num(a, "KSG_ID1"), 3) +
               str(fld::num(a, "KSG_ID2"), 3);
    });
}

// The priorities of the candidates when none is preferred at once.
void weigh(Reception& r, std::vector<KsgCandidate>& cs) {
    // Sets priorities that `choose` reads: it keeps only the candidates of the highest value, and
    // -1 shuts one out. A candidate that gets `top` leaves the loop at once and so escapes the
    // exclusions further down.
    const RecordState& s = r.record;
    const YearMonth rm = YearMonth::of(s.DDATE_END);
    const long usl_ok = n("USL_OK"), model = n("MODEL_ID");
    const bool extra = extra_payment_bed(r);
    const long record_drug = static_cast<long>(Num::val(t("DRUG_MODE")).to_int());
    // Before April 2024 one mode of the record holds for every candidate. From then on only a
    // tagged group has a mode, taken from its service, or from its criterion when it has no
    // service.
    auto drug_mode = [&](const KsgCandidate& c) -> long {
        if (rm < "202404"_ym) return record_drug;
        if (!has(c.tags, "{DRUG_MODE}")) return 0;
        return !c.service.empty() ? mode_of(s.AMEDUS_MODE, c.service) : mode_of(s.ACRIT_MODE, c.criterion);
    };
    auto any_crit = [&](std::string_view p) {
        return std::any_of(cs.begin(), cs.end(), [&](const KsgCandidate& c) { return starts(c.criterion, p); });
    };
    const bool irs = from(r, "202403"_ym) && extra && any_crit("irs");
    const bool amt = from(r, "202203"_ym) && extra && any_crit("amt");
    const bool onco_spec = has(s.CPARAM_EX, "{ONCO=");
    // Stays 0 when the book, the field or the speciality is not there; it is used only in the rule
    // for 2025 below.
    long idk_pr = 0;
    if (dbf::Area* doc = book_area("DOC"); doc && doc->field_pos("IDK_PR")) {
        dbf::KeepPlace keep(doc);
        doc->set_order(1);
        if (doc->seek(Value(str(Num(n("COD_SPEC")), 4)))) idk_pr = fld::n(doc, "IDK_PR");
    }
    // The search covers the candidate itself too, so a tagged one with a blank main diagnosis
    // meets the condition on its own.
    auto hir_port = [&](const KsgCandidate& c) {
        return !onco_spec && has(c.tags, "{HIR_PORT=1}") &&
               std::any_of(cs.begin(), cs.end(),
                           [&](const KsgCandidate& o) { return o.service == c.service && o.main.empty(); });
    };
    auto any_fed = [&](auto pred) { return std::any_of(cs.begin(), cs.end(), pred); };
    // From April 2024 this stands above the 1 given to groups 19 below; before that both are 1 and
    // compete on equal terms.
    const int top = rm >= "202404"_ym ? 2 : 1;

    for (KsgCandidate& c : cs) {
        if ((irs && starts(c.criterion, "irs")) || (amt && starts(c.criterion, "amt"))) {
            c.priority = top;
            continue;
        }
        // Criterion `gsh` counts from model 11, and `gibp` only in model 10 from September 2022;
        // `USL_OK` 2 joins in March 2023.
        const bool gsh = (usl_ok == 1 || (usl_ok == 2 && rm >= "202303"_ym)) &&
                         ((starts(c.criterion, "gsh") && model >= 11) ||
                          (starts(c.criterion, "gibp") && model == 10 && rm >= "202209"_ym));
        // The preference needs a stay on a single bed of at most 3 days with these outcome values
        // and drug mode 1.
        if (gsh && beds_of_stay(s) == 1 && n("RSLT") == 1 && n("COD_PRER") == 0 && n("BED_STAT") <= 3 &&
            drug_mode(c) == 1) {
            c.priority = top;
            continue;
        }
        if (rm < "202501"_ym) {
            // Before 2025 a group 08 among the candidates merely denies groups 19 their
            // preference.
            if (hir_port(c)) c.priority = -1;
            else if (rm >= "202403"_ym && federal_19(c) && !any_fed(federal_08)) c.priority = 1;
        } else if (federal_19(c)) {
            // From 2025 each of these conditions shuts groups 19 out altogether instead of leaving
            // them as they were, and `HIR_PORT` is asked only of groups 19.
            const bool out = hir_port(c) || any_fed(federal_08) || (trim_blanks(text_of("COD_MKB")) == "C84.0" && idk_pr == 17) ||
                             any_fed([](const KsgCandidate& o) { return o.federal == "st27.014"; });
            c.priority = out ? -1 : 1;
        }
        // Whatever was decided: the exclusions by the other candidates not excluded.
        auto others = [&](auto pred) {
            // Candidates already shut out do not count. The list is walked once, so those before
            // `c` carry their final verdict from this loop while those after it have not been
            // judged yet; the result depends on the order of the list.
            return std::any_of(cs.begin(), cs.end(),
                               [&](const KsgCandidate& o) { return &o != &c && o.priority >= 0 && pred(o); });
        };
        // A row for the service alone gives way to a row that asks for the same service together
        // with a main or secondary diagnosis.
        if (c.main.empty() && c.secondary.empty() && !c.service.empty() &&
            others([&](const KsgCandidate& o) { return o.service == c.service && (!o.main.empty() || !o.secondary.empty()); }))
            c.priority = -1;
        const bool listed = usl_ok == 1 ? one_of(c.federal, {"st36.012", "st19.090", "st19.091", "st19.092", "st19.093"})
                                        : one_of(c.federal, {"ds36.006", "ds19.063", "ds19.064", "ds19.065", "ds19.066"});
        // These groups without a criterion give way once another candidate with a main diagnosis
        // has an `sh` or `gem` criterion.
        if (c.criterion.empty() && !c.main.empty() && listed &&
            others([](const KsgCandidate& o) {
                return !o.main.empty() && (starts(o.criterion, "sh") || starts(o.criterion, "gem"));
            }))
            c.priority = -1;
        // Gives way only to a candidate of the same main diagnosis that has both this service and
        // a `bt` criterion.
        if (usl_ok == 1 && starts(c.federal, "st36.002") &&
            others([&](const KsgCandidate& o) {
                return o.main == c.main && o.service == "A25.24.001.002" && starts(o.criterion, "bt");
            }))
            c.priority = -1;
    }

    // Service groups preferred to diagnosis groups.
    auto diag_only = [](const KsgCandidate& c) { return c.priority == 0 && !c.main.empty() && c.service.empty(); };
    auto service_only = [](const KsgCandidate& c) { return c.priority == 0 && !c.service.empty() && c.main.empty(); };
    if (std::any_of(cs.begin(), cs.end(), diag_only) && std::any_of(cs.begin(), cs.end(), service_only)) {
        // Puts the candidates with a main diagnosis in front, so that the inner loop, which starts
        // at `i + 1`, meets each service-only candidate for each diagnosis-only one. The partition
        // is stable and keeps the order within both halves, which later ties depend on.
        std::stable_partition(cs.begin(), cs.end(), [](const KsgCandidate& c) { return !c.main.empty(); });
        for (std::size_t i = 0; i < cs.size(); ++i) {
            if (!diag_only(cs[i])) continue;
            for (std::size_t j = i + 1; j < cs.size(); ++j)
                if (service_only(cs[j]) && selected_pair(usl_ok, cs[i].ksg, cs[j].ksg, s.DDATE_END)) {
                    // Only the diagnosis group is shut out; the service group keeps its priority
                    // and still has to compete with the rest.
                    cs[i].priority = -1;
                    break;
                }
        }
    }
}

// The cost of a competitor: false when its tariff share is 0.
bool price(Reception& r, int stay_type, const CaseValues& values, KsgCandidate& c) {
    // Fills `share` and `cost` of the candidate. All inputs but the group's own data come from the
    // record, so costs of competitors differ only through their group.
    RecordState& s = r.record;
    const Date rule = s.DDATE_END;
    const YearMonth rm = YearMonth::of(rule);
    const long model = n("MODEL_ID");
    // Before April 2024 the full share holds and the function cannot fail.
    c.share = 100;
    if (rm >= "202404"_ym) {
        SizeTarArgs a;
        a.mode = 2;
        a.ksg = static_cast<int>(c.ksg);
        a.cod_prer = static_cast<int>(n("COD_PRER"));
        a.rslt = static_cast<int>(n("RSLT"));
        a.stay_type = stay_type;
        a.bed_days = n("BED_STAT");
        a.paid_bed = 2;
        a.recno = s.recno;
        c.share = DEFSIZETAR(r, a);
        // A share of 0 is reported here under the group's number, and `choose` then gives up the
        // whole choice.
        if (c.share == 0) {
            err(r, 2104, "Ksg=" + str(Num(c.ksg), 3));
            return false;
        }
    }
    const auto [bs, nfz, koef_pri] = FTARIFKSG2(stay_type, rule);
    KoefCase k;
    k.usl_ok = static_cast<int>(n("USL_OK"));
    k.purpose = t("PURPOSE");
    // The profile is taken from the digits of the federal code: "st19.090" gives 19, a code
    // shorter than 4 characters gives 0.
    k.kpg = c.federal.size() >= 4 ? static_cast<long>(Num::val(c.federal.substr(2, 2)).to_int()) : 0;
    k.ksg = c.ksg;
    k.bed_care = n("BED_CARE");
    k.birth = d("DATE");
    k.date_post = d("DATE_POST");
    k.lpu = n("COD_LPU");
    std::tie(k.closed_town, k.mo_number) = mo_of_register();
    k.spec = n("COD_SPEC");
    k.management = c.management;
    k.mkb = t("COD_MKB");
    k.mkb1 = t("COD_MKB1");
    k.level = fld::text(src(), "LVL");
    k.podr = n("PODR");
    k.sl_koef = t("SL_KOEF");
    k.kslp_wanted = true;
    k.group_tags = c.tags;
    k.dzp = c.dzp;
    k.secondary = values.secondary;
    k.services = values.services;
    k.bed_days = values.bed_days;
    k.rean_days = values.rean_days;
    k.rean_bed_days = values.rean_bed_days;
    k.criteria = values.criteria;
    const KoefResult q = FCALKOEF(r, KoefMode::grouper, rule, k);
    const Num one(1), sh = Num(c.share) / Num(100);
    if (model == 9) {
        // In model 9 the tariff share is not applied. With a non-zero `dzp` only that part of the
        // price is multiplied: base 1000, `kz` 2, `dzp` 0.4, `k1` 1.1 and `koefd` 1 give 2000 ×
        // (0.6 + 0.44) = 2080.
        const Num k1 = c.management * q.level;
        c.cost = c.dzp.is_zero() ? round2(nfz * koef_pri * c.kz * k1 * q.koefd)
                                 : round2(bs * c.kz * (one - c.dzp + c.dzp * k1 * q.koefd));
    } else if (c.dzp.is_zero()) {
        // The part `z` of `it_sl` is paid without `koefd`. Base 1000, `koefd` 1.5, `kz` 2, `k1`
        // 1.1, `it_sl` 0.5, `z` 0.2 and a share of 80 give 1000 × 1.5 × (2.2 + 0.3) + 200 = 3950,
        // and 3160 after the share.
        c.cost = round2((bs * q.koefd * (c.kz * q.k1 + (q.it_sl - q.z)) + bs * q.z) * sh);
    } else {
        // Here `k1` and `koefd` act only on the `dzp` part. The same numbers with `dzp` 0.4 give
        // 2000 × (0.6 + 0.66) + 450 + 200 = 3170, and 2536 after the share.
        c.cost = round2((bs * c.kz * (one - c.dzp + c.dzp * q.k1 * q.koefd) + bs * q.koefd * (q.it_sl - q.z) +
                         bs * q.z) * sh);
    }
    return true;
}

// The winner among the candidates; -1 when the choice is spoilt, -2 when there is none.
long choose(Reception& r, int stay_type, std::vector<KsgCandidate>& cs) {
    // The result is a position in `cs`, not a group number. Only candidates of the highest
    // priority compete, whatever the cost of the others.
    const long model = n("MODEL_ID");
    const YearMonth rm = YearMonth::of(r.record.DDATE_END);
    int best = -1;
    for (const KsgCandidate& c : cs) best = std::max(best, c.priority);
    if (best < 0) return -2;
    std::vector<std::size_t> comp;
    for (std::size_t i = 0; i < cs.size(); ++i)
        if (cs[i].priority == best) comp.push_back(i);
    // The strict comparison keeps the earliest candidate when coefficients are equal.
    auto highest_kzm = [&] {
        std::size_t w = comp[0];
        for (std::size_t i : comp)
            if (cs[i].kzm > cs[w].kzm) w = i;
        return static_cast<long>(w);
    };
    if (model < 9) return highest_kzm();
    // A single competitor wins without being priced, so its tariff share is not checked here
    // either.
    if (comp.size() == 1) return static_cast<long>(comp[0]);
    if (model == 9 && cs[comp[0]].dzp.is_zero() &&
        std::all_of(comp.begin(), comp.end(), [&](std::size_t i) { return cs[i].skip_level == cs[comp[0]].skip_level; }))
        return highest_kzm();
    // Worked out once, since the values of the case are the same for all competitors.
    const CaseValues values = FCODMKB12(r, static_cast<int>(n("USL_OK")), static_cast<long>(src()->recno()));
    bool spoilt = false;
    // `price` stands to the left of `||` so that it runs for every competitor, and each zero share
    // is reported even after the first failure.
    for (std::size_t i : comp) spoilt = !price(r, stay_type, values, cs[i]) || spoilt;
    if (spoilt) return -1;
    // A stable sort leaves equal costs in the order of the candidates, which the rules for ties
    // below build on.
    std::stable_sort(comp.begin(), comp.end(), [&](std::size_t a, std::size_t b) { return cs[a].cost > cs[b].cost; });
    const KsgCandidate &first = cs[comp[0]], &second = cs[comp[1]];
    if (first.cost != second.cost) return static_cast<long>(comp[0]);
    if (rm < "202206"_ym) {
        // Before June 2022 only the first two at the top are weighed: a service-only second beats
        // a diagnosis-only first, otherwise the first stands.
        const bool main_only = !first.main.empty() && first.service.empty();
        if (main_only && !second.service.empty() && second.main.empty()) return static_cast<long>(comp[1]);
        return static_cast<long>(comp[0]);
    }
    // From June 2022 the higher cost coefficient, then the first of that coefficient with a service.
    std::vector<std::size_t> tied;
    for (std::size_t i : comp)
        if (cs[i].cost == first.cost) tied.push_back(i);
    Num kz = cs[tied[0]].kz;
    // For coefficients 1.2, 1.5 without a service and 1.5 with one, the last wins. `kz` is the
    // maximum of the tied candidates, so the second pass always finds one and `pick` is set when
    // it is read.
    for (std::size_t i : tied) kz = std::max(kz, cs[i].kz);
    std::optional<std::size_t> pick;
    for (std::size_t i : tied)
        if (cs[i].kz == kz && !cs[i].service.empty()) {
            pick = i;
            break;
        }
    if (!pick)
        for (std::size_t i : tied)
            if (cs[i].kz == kz) {
                pick = i;
                break;
            }
    return static_cast<long>(*pick);
}

// The list with the item `first` put in front.
std::string first_in(const std::vector<std::string>& items, const std::string& first) {
    // Repeats of the item are dropped from the rest: a, b, c with b in front becomes b_a_c.
    std::string out = first;
    for (const std::string& i : items)
        if (i != first) out += "_" + i;
    return out;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// Returns the group, or -1 once an error has been reported. Besides `MYKSG` and `MYKPG` it may
// reorder `MEDUS_ID` and `CRIT_EX`; this happens before the check of the speciality, so the new
// order stays even when that check fails and -1 is returned.
long FKSG2020(Reception& r, int stay_type) {
    RecordState& s = r.record;
    const std::string source = service_list(s);  // as the record came, before a rewrite below
    const KsgTerms terms = ksg_terms(r);
    std::vector<KsgCandidate> cs = ksg_candidates(r, terms);
    const bool rehab = has(s.CPARAM_EX, "{REABIL=1}");
    // Built before any field is reordered, so the message shows the values the search used.
    const std::string list_text = "(Medus_Id=" + source + ", Cod_Mkb1=" + t("COD_MKB1") +
                                  ", Cod_Mkb2=" + t("COD_MKB2") + ", Bed_Stat=" + str(Num(n("BED_STAT")), 3) +
                                  ", Crit_Ex=" + t("CRIT_EX") + ")";
    if (cs.empty()) {
        err(r, 1531, (rehab ? std::string("с учетом профиля койки по медицинской реабилитации "_cp) : std::string()) + list_text);
        return -1;
    }
    const YearMonth rm = YearMonth::of(s.DDATE_END);
    // Candidates preferred at once.
    bool preferred = false;
    for (KsgCandidate& c : cs) {
        // The length and age tests look at the matched map row, not at the patient: a candidate
        // counts as short stay or newborn only if its own row asks for code 1.
        const bool p = starts_any(c.federal, {"st37", "ds37"}) ||
                       (c.los == "1" && one_of(c.federal, {"st25.004", "ds25.001"}) &&
                        (rm < "202501"_ym || n("RSLT") != 5)) ||
                       (c.age == "1" && one_of(c.main, {"L08.0", "L26", "L27.0", "L27.2"})) ||
                       (c.main == "C84.0" && one_of(c.criterion, {"derm4", "derm5", "derm7", "derm8"}));
        if (p) c.priority = 1, preferred = true;
    }
    // One candidate preferred at once is enough to skip the weighing for all. Several of them
    // share priority 1 and are then decided by `choose` like other competitors.
    if (!preferred) weigh(r, cs);
    const long w = choose(r, stay_type, cs);
    if (w < 0) {
        if (w == -1) err(r, 2105);
        else err(r, 1531, (rehab ? std::string("с учетом профиля койки по медицинской реабилитации "_cp) : std::string()) + list_text);
        return -1;
    }
    const KsgCandidate& win = cs[static_cast<std::size_t>(w)];
    // The deciding service and criterion first.
    const std::vector<Item> services = FSTR2MAS4(source, true);
    if (!win.service.empty() && services.size() > 1) {
        // Restores the written form of an item, in which a count of 1 is left out: A, B~2, C with
        // B deciding becomes B~2_A_C.
        auto item = [](const Item& i) { return i.code + (i.count == "1" ? std::string() : "~" + i.count); };
        std::string list;
        for (const Item& i : services)
            if (i.code == win.service) list = item(i);
        for (const Item& i : services)
            if (i.code != win.service) list += "_" + item(i);
        if (list != t("MEDUS_ID")) EDMEDUS_ID(r, list);
    }
    if (!win.criterion.empty()) {
        const std::string was = t("CRIT_EX");
        std::vector<std::string> items;
        for (const std::string& c : FSTR2MAS2(was))
            if (!c.empty()) items.push_back(c);
        // A single criterion is in front already.
        if (items.size() > 1) {
            const std::string now = first_in(items, win.criterion);
            if (now != was) {
                put("CRIT_EX", Value(now));
                // Notes the old and the new text of the field in the record's list of corrections.
                s.CERREDIT += r.CREDSTR + "Корректировка поля Crit_Ex ('"_cp + was + "' -> '" + now + "')";
            }
        }
    }
    if (!FKSG_SPC2(r, win.ksg, stay_type)) {
        err(r, 633, ": определена КСГ "_cp + str(Num(win.ksg), 3) + ", Medus_Id=" + quoted(source) +
                        ", Cod_Mkb1=" + quoted(t("COD_MKB1")) + ", Bed_Stat=" + str(Num(n("BED_STAT")), 3) +
                        ", Crit_Ex=" + quoted(t("CRIT_EX")));
        return -1;
    }
    put("MYKSG", Value(Num(win.ksg)));
    put("MYKPG", Value(FSEEKKSG2(t("PURPOSE"), win.ksg, s.DDATE_END, 2).num()));
    return win.ksg;
}

// ---- the speciality's groups

bool FKSG_SPC2(Reception& r, long ksg, int stay_type) {
    // Answers in one of two ways, depending on the latest row of the speciality and stay type. If
    // it names a group, the pair must be among the valid rows. If its group is 0, anything passes
    // that no valid row of the same stay type names. Without a valid row the answer is no.
    dbf::Area* b = book_area("KSG_SPC");
    const Date rule = r.record.DDATE_END;
    if (!b || b->order_count() < 1 || rule.empty()) return false;
    struct Row {
        Date beg, end;
        long kpg, ksg;
        // Both ends are inclusive; an empty end means open, an empty beginning makes the row never
        // valid.
        bool valid(Date d) const { return !beg.empty() && beg <= d && (end.empty() || end >= d); }
    };
    auto row = [](dbf::Area* a) {
        return Row{fld::date(a, "DATE_BEG"), fld::date(a, "DATE_END"), fld::n(a, "KPG_ID"), fld::n(a, "KSG_ID")};
    };
    std::vector<Row> rows;
    {
        dbf::KeepPlace keep(b);
        const std::string key = str(Num(n("COD_SPEC")), 4) + str(Num(stay_type), 2);
        // The backward walk below needs these rows in order of their start date within the key.
        for (bool more = dbf::seek_in(b, 1, Value(key), true); more && !b->eof(); more = b->skip()) {
            if (str(fld::num(b, "COD_SPEC"), 4) + str(fld::num(b, "STAC_ID"), 2) != key) break;
            const Row x = row(b);
            if (!x.beg.empty() && x.beg <= rule) rows.push_back(x);
        }
    }
    // From the latest row that begins by the rule date backwards, while each is valid.
    std::vector<Row> valid;
    // Stops at the first row that has ended, so older ones do not count even if still open. With
    // starts in 2022, 2023 and 2024, the 2023 row ended that December, a date in May 2024 leaves
    // only the 2024 row.
    for (auto it = rows.rbegin(); it != rows.rend() && it->valid(rule); ++it) valid.push_back(*it);
    if (valid.empty()) return false;
    const long kpg = static_cast<long>(FSEEKKSG2(t("PURPOSE"), ksg, rule, 2).num().to_int());
    // `front` is the row with the latest start, since the list was filled backwards.
    if (valid.front().ksg != 0)
        return std::any_of(valid.begin(), valid.end(), [&](const Row& x) { return x.kpg == kpg && x.ksg == ksg; });
    // Any group that no speciality reserves for itself.
    dbf::KeepPlace keep(b);
    const std::string key = str(Num(kpg), 3) + str(Num(ksg), 3);
    // Uses the second index, by profile and group, and so sees the rows of every speciality.
    for (bool more = dbf::seek_in(b, 2, Value(key)); more && !b->eof(); more = b->skip()) {
        if (str(fld::num(b, "KPG_ID"), 3) + str(fld::num(b, "KSG_ID"), 3) != key) break;
        if (fld::n(b, "STAC_ID") == stay_type && row(b).valid(rule)) return false;
    }
    return true;
}

// ---- the drug-therapy line

bool FDEFPLT(Reception& r) {
    // Finds whether the diagnoses fall under at least two different lines T1 to T7, or touch T7.
    // The main diagnosis must have a line and there must be at least one further code: main T3
    // with a T3 code gives false, with a T5 code true, and main T7 with a code of no line true.
    dbf::Area* ar = book_area("KSG_AR");
    const Date rule = r.record.DDATE_END;
    if (!ar || ar->order_count() < 1 || rule.empty()) return false;
    const std::size_t aw = width(ar, "AR", 3), mw = width(ar, "COD_MKB", 7);
    auto line_of = [&](const std::string& code) -> int {
        // The lowest line holding the code at the rule date wins, so a code counts for one line
        // only; 0 means none.
        for (int i = 1; i <= 7; ++i) {
            const std::string key = text::padr("T" + std::to_string(i), aw) + text::padr(code, mw);
            if (dated(ar, 1, key, rule, [&](dbf::Area* a) {
                    return text::padr(fld::text(a, "AR"), aw) + text::padr(fld::text(a, "COD_MKB"), mw);
                }))
                return i;
        }
        return 0;
    };
    const int main = line_of(t("COD_MKB"));
    std::string others = t("COD_MKB1");
    // Complications are joined to the secondary codes, so both are judged alike.
    if (!blank_field("COD_MKB2")) others += (others.empty() ? "" : "_") + t("COD_MKB2");
    std::vector<std::string> codes;
    for (const std::string& c : FSTR2MAS2(others))
        if (!c.empty()) codes.push_back(c);
    if (main == 0 || codes.empty()) return false;
    std::vector<int> lines{main};
    for (const std::string& c : codes)
        if (const int l = line_of(c); l && std::find(lines.begin(), lines.end(), l) == lines.end()) lines.push_back(l);
    return std::find(lines.begin(), lines.end(), 7) != lines.end() || lines.size() >= 2;
}

// ---- the stated group

namespace {

std::string said(std::string_view field) { return FNUM2STR(fld::num(src(), field)); }
bool filled(std::string_view field) { return !fld::num(src(), field).is_zero(); }

}  // namespace

// Goes through three stages: a record not paid by group may state none, a stated group must exist,
// and it must agree with the found group before its coefficients are compared. `LKSG`, `LDIALKSG`,
// `stay_type` and the speciality's tags must be set beforehand, and `CKSG_NUM2`, which
// `FSEEKKSG_step` fills, as well.
void PCHKPG_KSG(Reception& r, RecordState& s) {
    const long model = n("MODEL_ID");
    if (model >= 1 && model <= 9) return;
    const Date rule = s.DDATE_END;
    const YearMonth rm = YearMonth::of(rule);
    const std::string purpose = t("PURPOSE");
    const long kpg = n("KPG"), ksg = n("KSG");
    const int stay_type = s.stay_type;
    const int usl_ok = static_cast<int>(n("USL_OK"));
    const bool exists = ksg_group(purpose, kpg, ksg, rule).has_value();
    if (!s.LKSG && !s.LDIALKSG) {
        // The first reason that applies gives the error number, with 496 when none does.
        if (kpg != 0 || ksg != 0)
            err(r, s.LHMP ? 552 : n("OVER_BASE") != 0 ? 565 : s.LDIALSLUCH ? 1365 : 496, group_text());
        const bool late22 = rm >= "202207"_ym && rm <= "202212"_ym;
        if (filled("KZ")) err(r, late22 ? 1906 : 1224, "(KZ='" + said("KZ") + "')");
        if (filled("KOEF_UP")) err(r, late22 ? 1907 : 1396, "(Koef_Up='" + said("KOEF_UP") + "')");
        return;
    }
    if (!exists) {
        // A half-filled or empty pair gets its own error; 497 means both numbers are there but the
        // group is not known at the date.
        err(r, kpg == 0 || ksg == 0 ? 564 : 497, group_text());
        return;
    }
    const std::string group_tags = FSEEKKSG2(purpose, ksg, rule, 6).text();
    if (s.LKSG) {
        const std::string spec = s.CPARAM_EX;
        const std::string stage = tag_value(spec, "{IVF");
        auto desc = [&](long g) { return ksg_description(purpose, g, rule); };
        bool in_stages = false;
        // The stage must lie within one of the group's ranges, ends included: stage 2 fits a range
        // from 1 to 3.
        for (const auto& [a, b] : FFILLMAS(tag_value(group_tags, "{IVF"), "N"))
            in_stages = in_stages || (a.num() <= Num::val(stage) && Num::val(stage) <= b.num());
        if (has(spec, "{EKO=1}") && has(spec, "{IVF=") && !in_stages) {
            // The special cases form one chain, so at most one mismatch is reported, and after it
            // the group is not searched for at all.
            err(r, 1656, "(" + desc(FSEEKKSG4(usl_ok, 2, "{IVF", "}", stage, "N", rule)) + ")");
        } else if (has(spec, "{VOICE=1}") && !has(group_tags, "{VOICE=1}")) {
            err(r, 824, desc(FSEEKKSG3(usl_ok, 20, "{VOICE=1}", rule)));
        } else if (has(spec, "{GERIATR=1}") && !has(group_tags, "{GERIATR=1}")) {
            err(r, 1072, desc(FSEEKKSG3(usl_ok, 38, "{GERIATR=1}", rule)));
        } else {
            const long found = FKSG2020(r, stay_type);
            // For -1 `FKSG2020` has already reported the error, so nothing is added.
            if (found != -1 && found != ksg) err(r, 629, ": KSG=" + shown("KSG") + ", д.б. "_cp + desc(found));
        }
        // A day stay of one group: every КСГ bed of the stay with another group.
        const Value beds = s.AHISTORY.is_array() ? s.AHISTORY.at(17) : Value();
        // Each bed is read by position: item 2 is the record number, 6 its group and 11 a text for
        // the message.
        if (beds.is_array() && beds.len() > 1 && s.CKSG_NUM2 == "ds25.001")
            for (const Value& e : *beds.arr())
                if (e.is_array() && e.at(6).num() != Num(ksg))
                    err(r, 859, "на записи # "_cp + std::to_string(e.at(2).num().to_int()) + " " +
                                    text::alltrim(e.at(11).text()) + " КСГ"_cp +
                                    desc(static_cast<long>(e.at(6).num().to_int())));
    } else {
        // A dialysis record paid within the group: the group's service must be the speciality's.
        const std::string service = tag_value(group_tags, "{MEDUS");
        const auto listed = FFILLMAS(tag_value(s.CPARAM_EX, "{MEDUS"), "C");
        // Matches when the service in the group's tag equals one of the services listed for the
        // speciality.
        const bool ok = std::any_of(listed.begin(), listed.end(),
                                    [&](const auto& p) { return text::alltrim(p.first.text()) == service; });
        if (!ok) {
            std::string due;
            // Names a group for each listed service, so the message shows every acceptable choice.
            for (const auto& [a, b] : listed) {
                const long g = FSEEKKSG4(usl_ok, kpg, "{MEDUS", "}", text::alltrim(a.text()), "C", rule);
                due += (due.empty() ? std::string() : std::string(" или "_cp)) + ksg_description(purpose, g, rule);
            }
            err(r, 1908, "(д.б. КСГ"_cp + due + ")");
        } else {
            // No search runs for dialysis, so the stated group is taken as the found one; this
            // lets the coefficient checks below go ahead.
            put("MYKSG", Value(Num(ksg)));
            put("MYKPG", Value(Num(kpg)));
        }
    }
    // With another group the coefficients would differ anyway and only repeat the same error.
    if (ksg != n("MYKSG")) return;
    const auto [closed, number] = mo_of_register();
    const auto g = ksg_group2(purpose, ksg, rule);
    if (!g) return;
    if (fld::num(src(), "KZ") != g->kz)
        err(r, 1223, "(KZ='" + said("KZ") + "', д.б. '"_cp + FNUM2STR(g->kz) + "')");
    // The second coefficient holds for a closed town, and for register number 433 in model 10.
    const Num due_up = closed || ((model == 9 || model == 10) && number == 433) ? g->koef_up2 : g->koef_up;
    if (fld::num(src(), "KOEF_UP") != due_up)
        err(r, 1229, "(Koef_Up='" + said("KOEF_UP") + "', д.б. '"_cp + FNUM2STR(due_up) + "')");
    if (model >= 12 && fld::num(src(), "K_ZP") != Num(1))
        err(r, 2039, "(K_ZP='" + said("K_ZP") + "', д.б. '1')"_cp);
    // Stored only once the stated group is confirmed, so `DZP` is left alone on the earlier
    // returns.
    put("DZP", Value(g->dzp));
    if (has(g->param_ex, "{BED_REAN=1}") && n("BED_REAN") == 0) err(r, 1082, "(Bed_Rean=0)");
}

void FSEEKKSG_step(Reception&, RecordState& s) {
    const auto g = ksg_group(t("PURPOSE"), n("KPG"), n("KSG"), s.DDATE_END);
    // An unknown group leaves the fields below as they were and reports nothing; `PCHKPG_KSG`
    // makes that error.
    if (!g) return;
    s.onco_drugs = static_cast<int>(Num::val(tag_value(g->param_ex, "{ONCO_DRUG")).to_int());
    s.CKSG_NUM2 = g->ksg_num2;
}

void FSEEKKSG2_note(Reception&, RecordState& s) { s.note = ksg_description(t("PURPOSE"), n("KSG"), s.DDATE_END); }

}  // namespace tarvel::intake::controls
