/*
 * Works out the payment coefficients of a case from the coefficient set of its month and compares
 * them with those stated in the record. PCALKOEF2 runs the check: it gathers the case from `SRC`
 * and the `LPU` book, takes diagnoses, services, days and criteria from FCODMKB12 (one record) or
 * FCOD_MKB12 (the records of a case), and hands all of it to FCALKOEF. FCALKOEF reads the rows in
 * the reception's AKOEFF and, in every mode but the grouper's, marks those it used. The record
 * accessors read wherever `SRC` stands, so each walk over the working copy has to give the place
 * back.
 */
#include "intake/controls/koef.hpp"

#include <algorithm>
#include <map>

#include "intake/controls/ages.hpp"
#include "intake/controls/bed_index.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/ksg.hpp"
#include "intake/controls/lists.hpp"
#include "intake/reception/periods.hpp"

namespace tarvel::intake::controls {

namespace {

// A row of the coefficient set.
struct Row {
    // The row's cells, counted from one by at(); the raw array that use() writes counts from zero,
    // hence its `- 1`.
    Value v;
    Num value() const { return v.at(kKoefValue).num(); }
    // The number as trimmed text, the form in which it is compared with the ids of the stated list
    // and joined into `ids`.
    std::string id() const { return text::alltrim(str(v.at(kKoefId).num(), 10)); }
    long typ() const { return static_cast<long>(v.at(kKoefTyp).num().to_int()); }
    long usl_ok() const { return static_cast<long>(v.at(kKoefUslOk).num().to_int()); }
    long lpu() const { return static_cast<long>(v.at(kKoefLpu).num().to_int()); }
    std::string tags() const { return v.at(kKoefParamEx).text(); }
    long rule() const { return static_cast<long>(v.at(kKoefTyp2).num().to_int()); }
    // Padded to three characters because FCALKOEF pads the case's level the same way: "1" and "1
    // " then compare equal.
    std::string level() const { return text::padr(v.at(kKoefLevel).text(), 3); }
    long hmp() const { return static_cast<long>(v.at(kKoefHmp).num().to_int()); }
    long podr() const { return static_cast<long>(v.at(kKoefPodr).num().to_int()); }
    // Both ends count as valid days, and an empty date leaves its side open.
    bool valid_at(Date d) const {
        const Date b = v.at(kKoefBeg).date(), e = v.at(kKoefEnd).date();
        return (b.empty() || b <= d) && (e.empty() || e >= d);
    }
    // Marks the row as used, except for the grouper. It writes through the array pointer, so it
    // works on the const rows that FCALKOEF walks.
    void use(KoefMode m) const {
        if (m != KoefMode::grouper && v.is_array()) (*v.arr())[kKoefUsed - 1] = Value(true);
    }
};

// The rows of the first set whose month text equals `m`. A set is {month, rows}; anything of
// another shape is passed over, and the result is empty when no set fits.
std::vector<Row> rows_of_month(const Reception& r, YearMonth m) {
    std::vector<Row> out;
    if (!r.AKOEFF.is_array()) return out;
    for (const Value& set : *r.AKOEFF.arr()) {
        if (!set.is_array() || set.len() < 2 || set.at(1).text() != m.text()) continue;
        if (set.at(2).is_array())
            for (const Value& row : *set.at(2).arr())
                if (row.is_array()) out.push_back({row});
        // The first set of the month ends the search, even when it holds no rows.
        break;
    }
    return out;
}

// The ranges of a tag ("{AGE=0-17,60-99}") as numbers; none when the tag is absent.
std::vector<std::pair<Value, Value>> ranges(const std::string& tags, const std::string& name) {
    // An exclusion tag is asked for with its minus as part of the name: "-KSG" looks for "{-KSG".
    return FFILLMAS(tag_value(tags, "{" + name), "N");
}
// The brace and the equals sign bound the name, so asking for "KSG" does not find "{-KSG=".
bool tagged(const std::string& tags, const std::string& name) { return has(tags, "{" + name + "="); }
// Both bounds belong to a range: with "{AGE=0-17,60-99}" 17 and 60 are within, 18 is not. An
// absent tag gives false, so a rule that treats the tag as optional has to ask tagged() first.
bool within(const std::string& tags, const std::string& name, Num v) {
    for (const auto& [a, b] : ranges(tags, name))
        if (a.num() <= v && v <= b.num()) return true;
    return false;
}
// Outside the ranges of a tag, or the tag absent.
bool outside(const std::string& tags, const std::string& name, Num v) {
    // Meant for exclusion tags: a row without the tag excludes nobody, so absence gives true, the
    // opposite of within().
    return !tagged(tags, name) || !within(tags, name, v);
}
Num tag_number(const std::string& tags, const std::string& name) {
    return Num::val(tag_value(tags, "{" + name));
}

}  // namespace

// Picks from the month's set by row type: 1 is the level, 2 the case complexity and the long stay,
// 3 `KOEFD`. The ids are joined in that order as rows are taken, so moving a step changes `ids`.
KoefResult FCALKOEF(Reception& r, KoefMode mode, Date date, const KoefCase& c) {
    KoefResult out;
    const YearMonth m = YearMonth::of(date);
    const std::vector<Row> set = rows_of_month(r, m);
    if (set.empty()) {
        // With no set for the month nothing else is worked out. Before 202201 it_sl is a factor of
        // k1, so its neutral value is 1; from then on it stands apart and is zero.
        out.it_sl = m >= "202201"_ym ? Num() : Num(1);
        return out;
    }
    // Puts "_" between ids but not before the first: rows 5 and 12 give "5_12".
    auto add_id = [&](const Row& row) { out.ids += (out.ids.empty() ? "" : "_") + row.id(); };

    // The level coefficient: the row of the department, else of department 0.
    const std::string level = text::padr(c.level, 3);
    // Points into `set`, which is const and lives to the end of the function, so the pointer stays
    // good.
    const Row* lv = nullptr;
    // The department's own row wins over the general one. When the department is 0 already, the
    // first pass is the last.
    for (long podr : {c.podr, 0L}) {
        for (const Row& row : set)
            if (row.typ() == 1 && row.usl_ok() == c.usl_ok && row.level() == level && row.hmp() == c.hmp &&
                row.podr() == podr) {
                lv = &row;
                break;
            }
        if (lv || podr == 0) break;
    }
    const bool skip1 = has(c.group_tags, "{SKIP_KLVL=1}");
    // The second skip tag does not hold for a closed town, nor for mo_number 433 from 202002 to
    // 202012; the first skip tag has no such exceptions.
    const bool skip2 = has(c.group_tags, "{SKIP_KLVL=2}") && !c.closed_town &&
                       !(c.mo_number == 433 && m >= "202002"_ym && m <= "202012"_ym);
    // A skipped level leaves out.level at its initial value, and the row is neither named in `ids`
    // nor marked as used.
    if (lv && !skip1 && !skip2) {
        out.level = lv->value();
        add_id(*lv);
        lv->use(mode);
    }

    // The case-complexity coefficients.
    std::vector<SlEntry> entries;
    if (c.kslp_wanted) {
        std::vector<std::string> stated_ids;
        for (const Item& it : FSTR2MAS4(c.sl_koef, true)) stated_ids.push_back(it.code);
        // Age 0 is taken when either date is empty, so FCALAGE is not asked about an empty date.
        const int age = c.birth.empty() || c.date_post.empty() ? 0 : FCALAGE(c.birth, c.date_post);
        for (const Row& row : set) {
            if (row.typ() != 2 || row.usl_ok() != c.usl_ok || !row.valid_at(date)) continue;
            const std::string t = row.tags();
            const bool stated = std::find(stated_ids.begin(), stated_ids.end(), row.id()) != stated_ids.end();
            const bool from_dec23 = m >= "202312"_ym;
            // How many entries the row gives. Most rules assign a condition, which makes it 0 or
            // 1; rules that assign a count can give more.
            int times = 0;
            bool supportive = false;
            switch (row.rule()) {
                case 1:
                    // Ends with 202311. Here "-KPG", "-KSG" and "COD_SPEC" are compared as single
                    // numbers, while "-COD_SPEC" is read as ranges.
                    times = !from_dec23 && within(t, "AGE", Num(age)) &&
                            (!tagged(t, "-KPG") || tag_number(t, "-KPG") != Num(c.kpg)) &&
                            (!tagged(t, "-KSG") || tag_number(t, "-KSG") != Num(c.ksg)) &&
                            outside(t, "-COD_SPEC", Num(c.spec)) &&
                            (!tagged(t, "COD_SPEC") || tag_number(t, "COD_SPEC") == Num(c.spec));
                    break;
                case 2:
                    // Through 202311 the facts of the case are enough; from 202312 the row's id
                    // must also be in the stated list. "KPG" narrows the rule only when the tag is
                    // there.
                    times = (!from_dec23 || stated) && within(t, "AGE", Num(age)) && c.bed_care != 0 &&
                            outside(t, "-KPG", Num(c.kpg)) && (!tagged(t, "KPG") || within(t, "KPG", Num(c.kpg)));
                    break;
                case 3: times = row.lpu() == c.lpu; break;
                case 4:
                case 5: times = within(t, "KSG", Num(c.ksg)); break;
                // The && brings the answer of FKSLP6 down to 0 or 1, whereas rules 7 and 8 take
                // the result of their function as it comes.
                case 6: times = (!from_dec23 || stated) && FKSLP6(c.secondary, date, age); break;
                case 7: times = FKSLP7(c.services, date); break;
                case 8: times = FKSLP8(c.services, date); break;
                case 10:
                case 11:
                // Rules 10 to 12 end with 201812 and rule 13 starts with 201901 on the same
                // specialty test, so the two never pay for one month.
                case 12: times = m < "201901"_ym && within(t, "COD_SPEC", Num(c.spec)); break;
                case 13: times = m >= "201901"_ym && within(t, "COD_SPEC", Num(c.spec)); break;
                case 14: times = has(c.mkb1, "R54") && tag_number(t, "COD_SPEC") == Num(c.spec); break;
                // The bound is strict: 70 bed days give nothing, 71 do.
                case 15: times = c.bed_days > 70 && outside(t, "-KSG", Num(c.ksg)); break;
                case 16:
                case 17: times = stated; break;
                case 18:
                case 19:
                case 20:
                case 21:
                case 22:
                    times = FKSLP18(r, static_cast<int>(row.rule()), c.services, date);
                    if (m >= "202403"_ym) {
                        // At most as many entries as the stated list carries items of the row's id.
                        const auto n = static_cast<int>(std::count(stated_ids.begin(), stated_ids.end(), row.id()));
                        // If the services give 3 and the id is stated twice, 2 entries remain; an
                        // id that is not stated leaves none.
                        times = std::min(times, n);
                    }
                    break;
                case 23: {
                    // From 202411 this rule reckons the age from the day after birth; the other
                    // rules keep `age`.
                    const int age23 = m >= "202411"_ym && !c.birth.empty() && !c.date_post.empty()
                                          ? FCALAGE(c.birth + 1, c.date_post)
                                          : age;
                    times = stated && within(t, "AGE", Num(age23)) && outside(t, "-COD_SPEC", Num(c.spec));
                    break;
                }
                // From 202303 reanimation days alone are not enough: the case also needs at least
                // 5 in rean_bed_days.
                case 24:
                    times = row.lpu() == c.lpu && stated && c.rean_days > 0 &&
                            (m < "202303"_ym || c.rean_bed_days >= 5);
                    break;
                case 25:
                case 27: {
                    // In 202406 alone, any one of the four ids listed for the kind of care counts
                    // as if the row's own id were stated.
                    bool named = stated;
                    if (m == "202406"_ym)
                        for (const char* id : c.usl_ok == 1 ? std::vector<const char*>{"195", "204", "205", "206"}
                                                           : std::vector<const char*>{"196", "207", "208", "209"})
                            named = named || std::find(stated_ids.begin(), stated_ids.end(), id) != stated_ids.end();
                    // Rule 25 is content with any criterion that begins with "supt"; rule 27 wants
                    // one inside the row's "{CRIT" ranges. Those are compared as text, so "supt03"
                    // lies between "supt01" and "supt05".
                    bool supt = false;
                    for (const std::string& crit : c.criteria) {
                        if (crit.rfind("supt", 0) != 0) continue;
                        if (row.rule() == 25) supt = true;
                        else
                            for (const auto& [a, b] : FFILLMAS(tag_value(t, "{CRIT"), "C"))
                                supt = supt || (a.text() <= crit && crit <= b.text());
                    }
                    // All four conditions must hold, and a true answer from FKSLP25 refuses the
                    // row.
                    times = named && within(t, "KSG", Num(c.ksg)) &&
                            !FKSLP25(c.criteria, date, static_cast<int>(row.rule())) && supt;
                    // Travels with each entry to it_sl(), which gets the entries and the month and
                    // nothing else of the case.
                    supportive = true;
                    break;
                }
                case 26: times = stated && outside(t, "-KSG", Num(c.ksg)); break;
                default: break;  // rule 9 is the long stay's
            }
            // One entry and one id for each time, so a row taken twice stands twice in `ids`,
            // while its used mark is set once.
            for (int i = 0; i < times; ++i) {
                entries.push_back({row.id(), row.value(), false, supportive});
                add_id(row);
            }
            if (times > 0) row.use(mode);
        }
    }
    // Must run before the long stay is appended below: that part is added to the total by hand and
    // would otherwise be counted twice.
    SlTotal total = it_sl(m, entries);
    // The long stay of the months that pay it through a rule-9 row of the same value.
    if ((m >= "201708"_ym && m <= "201911"_ym) || (m >= "202006"_ym && m <= "202012"_ym)) {
        // 1 means no long stay, and then no row is looked for.
        const Num sd = long_stay(c.group_tags, c.bed_days);
        if (sd > Num(1))
            for (const Row& row : set)
                if (row.typ() == 2 && row.rule() == 9 && row.usl_ok() == c.usl_ok && row.value() == sd) {
                    // The stay pays only through a row whose value equals it exactly; with no such
                    // row nothing is added.
                    entries.push_back({row.id(), sd});
                    add_id(row);
                    row.use(mode);
                    // Only the part above 1 is added: a total of 1.2 with a long stay of 1.25
                    // becomes 1.45.
                    total.it_sl += sd - Num(1);
                    break;
                }
    }
    out.it_sl = total.it_sl;
    out.z = total.z;
    out.supportive = total.supportive;
    out.entries = std::move(entries);

    // `KOEFD`.
    const bool wage_share = (m.year() == 2021 && c.usl_ok == 1 && !c.dzp.is_zero()) ||
                            (m.year() == 2021 && c.usl_ok == 2) || m < "202101"_ym || m >= "202201"_ym;
    // True for every month outside 2021. Within 2021 it holds for usl_ok 2, and for usl_ok 1 when
    // the group's dzp is not zero.
    if (wage_share)
        for (const Row& row : set) {
            const std::string t = text::alltrim(row.tags());
            // Dialysis takes the row whose whole tag text is "{KPG=99}", any other case the row
            // without tags. The first match ends the search.
            if (row.typ() == 3 && row.usl_ok() == c.usl_ok &&
                (c.dial_koefd_wanted ? t == "{KPG=99}" : t.empty())) {
                out.koefd = row.value();
                add_id(row);
                row.use(mode);
                break;
            }
        }

    // Before 202201 the complexity is a factor and the product is rounded: 1.1 * 1.2 * 1.3 = 1.716
    // gives 1.72. From 202201 the same case gives 1.1 * 1.2 = 1.32, with it_sl left out and no
    // rounding.
    out.k1 = m >= "202201"_ym ? c.management * out.level : (c.management * out.level * out.it_sl).round(2);
    return out;
}

// Adds a quarter of the share by which the stay exceeds the group's "NKD" days: NKD 30 and 60 bed
// days give 1 + 0.25 * 30 / 30 = 1.25.
Num long_stay(const std::string& group_tags, long bed_days) {
    const Num nkd = tag_number(group_tags, "NKD");
    // Also keeps the division below from a zero divisor when the group states no NKD.
    if (nkd <= Num() || Num(bed_days) <= nkd) return Num(1);
    return (Num(1) + Num::val("0.25") * (Num(bed_days) - nkd) / nkd).round(2);
}

// The same value for a caller that has no group tags at hand; 1 when no group is found.
Num FDEFKSLP_SD(const std::string& purpose, long kpg, long ksg, Date date, long bed_days) {
    const auto g = ksg_group(purpose, kpg, ksg, date);
    return g ? long_stay(g->param_ex, bed_days) : Num(1);
}

namespace {

// A number in the width of the working copy's field, as the key of an order writes it (`STR`).
std::string in_width(dbf::Area* a, std::string_view field, Num v) {
    // Field positions count from one, the structure from zero. A field the table has not gets
    // width 10.
    const int p = a->field_pos(field);
    return p ? str(v, static_cast<int>(a->structure()[static_cast<std::size_t>(p - 1)].len)) : str(v, 10);
}

// The records of a case of a hospitalisation, in the case order of the working copy (order 4, keyed by
// `ID_GOSPIT` and `ID_SLUCH` as text), dialysis service records left out; in record order when the working
// copy has no such order.
std::vector<std::uint32_t> case_records(dbf::Area* a, Num gospit, Num sluch) {
    std::vector<std::uint32_t> out;
    const std::uint32_t me = a->recno();
    // Taken before the order and the record change below, so that it holds the caller's place.
    dbf::KeepPlace keep(a);
    auto of_case = [&] { return fld::num(a, "ID_GOSPIT") == gospit && fld::num(a, "ID_SLUCH") == sluch; };
    auto take = [&] {
        // A deleted record is left out unless it is the one the caller stands on. DETAIL 3 is left
        // out even then, so the result may lack the current record or be empty.
        if ((a->deleted() && a->recno() != me) || fld::n(a, "DETAIL") == 3) return;
        out.push_back(a->recno());
    };
    constexpr int kCaseOrder = 4;
    // The number of the order proves nothing about its key, so the key's text is checked before
    // seeking by it.
    const bool by_case = a->order_count() >= kCaseOrder &&
                         text::upper(a->order_key(kCaseOrder)).rfind("STR(ID_GOSPIT)+STR(ID_SLUCH)", 0) == 0;
    if (by_case) {
        a->set_order(kCaseOrder);
        // Both parts must have the widths of their fields, or the text would not line up with the
        // keys in the order.
        const std::string key = in_width(a, "ID_GOSPIT", gospit) + in_width(a, "ID_SLUCH", sluch);
        // The records of a case stand together in this order, so the first one of another case
        // ends the walk.
        for (bool more = a->seek(Value(key)); more && !a->eof() && of_case(); more = a->skip()) take();
    } else {
        a->set_order(0);
        // Without the order the records of a case may lie anywhere, so the whole table is read.
        for (bool more = a->top(); more; more = a->skip())
            if (of_case()) take();
    }
    return out;
}

}  // namespace

// The values of the record `SRC` stands on. Diagnoses, services and bed days are taken for usl_ok
// 1; reanimation days and criteria for any. `recno` is just passed on to FSTR2MAS3.
CaseValues FCODMKB12(Reception& r, int usl_ok, long recno) {
    CaseValues v;
    if (usl_ok == 1) {
        for (const char* field : {"COD_MKB1", "COD_MKB2"})
            for (const std::string& code : FSTR2MAS2(t(field)))
                if (!code.empty()) v.secondary.push_back({code, field});
        std::vector<std::string> list;
        for (const Item& it : FSTR2MAS3(r, t("MEDUS_ID"), recno)) {
            // A count below one still means the service was given once; a count of 3 puts the code
            // in the list three times.
            const long times = std::max(1L, static_cast<long>(Num::val(it.count).to_int()));
            for (long i = 0; i < times; ++i) list.push_back(it.code);
        }
        // `services` is a list of lists; one record makes one inner list, empty when it has no
        // services.
        v.services.push_back(std::move(list));
        v.bed_days = n("BED_STAT");
    }
    // The bed days count towards reanimation only when the record has reanimation days.
    if (from(r, "202301"_ym) && n("BED_REAN") > 0) {
        v.rean_days = n("BED_REAN");
        v.rean_bed_days = n("BED_STAT");
    }
    for (const std::string& c : FSTR2MAS2(t("CRIT_EX")))
        if (!c.empty()) v.criteria.push_back(c);
    return v;
}

// Gathers the same values as FCODMKB12 over all records of the case, leaving out repeated
// diagnoses and criteria and adding up bed days. `SRC` is moved on the way and put back.
CaseValues FCOD_MKB12(Reception& r, const RecordState& s, long id_sluch, int usl_ok) {
    dbf::Area* a = src();
    if (!a || a->eof()) return {};
    const Num gospit = fld::num(a, "ID_GOSPIT");
    // A record that no hospitalisation holds is a case by itself.
    const std::uint32_t me = a->recno();
    if (gospit.is_zero()) return FCODMKB12(r, usl_ok, static_cast<long>(me));
    const std::vector<std::uint32_t> records = case_records(a, gospit, Num(id_sluch));
    const bool one_list = from(r, "202202"_ym);

    CaseValues v;
    // The shared list must exist before the loop, which appends to services.back().
    if (usl_ok == 1 && one_list) v.services.emplace_back();
    std::map<std::uint32_t, std::pair<long, long>> rean;  // record: {BED_REAN, BED_STAT}
    {
        dbf::KeepPlace keep(a);
        a->set_order(0);
        for (const std::uint32_t rec : records) {
            // Moves `SRC` itself, since `a` is that area: every n() and t() below then reads
            // record `rec`. A record that cannot be reached adds nothing.
            if (!a->go(rec)) continue;
            // A record later in the file has not had its lists put right by its own controls yet.
            const bool later = rec > me;
            auto items = [&](const char* field) {
                return later ? FSTR2MAS(r, field, false, static_cast<long>(rec)) : FSTR2MAS2(t(field));
            };
            if (usl_ok == 1) {
                // A code is a repeat only within the same field: stated twice in COD_MKB1 it is
                // kept once, stated in both fields it is kept for each.
                for (const char* field : {"COD_MKB1", "COD_MKB2"})
                    for (const std::string& code : items(field))
                        if (!code.empty() &&
                            std::none_of(v.secondary.begin(), v.secondary.end(),
                                         [&](const Diagnosis& x) { return x.code == code && x.field == field; }))
                            v.secondary.push_back({code, field});
                // Before 202202 each record has a service list of its own; from then on all go
                // into the one made above.
                if (!one_list) v.services.emplace_back();
                for (const Item& it : FSTR2MAS3(r, t("MEDUS_ID"), static_cast<long>(rec))) {
                    const long times = std::max(1L, static_cast<long>(Num::val(it.count).to_int()));
                    for (long i = 0; i < times; ++i) v.services.back().push_back(it.code);
                }
                v.bed_days += n("BED_STAT");
            }
            // Kept for every record read, zeros included, because the beds after the first
            // reanimation count too.
            rean[rec] = {n("BED_REAN"), n("BED_STAT")};
            for (const std::string& c : items("CRIT_EX"))
                if (!c.empty() && std::find(v.criteria.begin(), v.criteria.end(), c) == v.criteria.end())
                    v.criteria.push_back(c);
            // Done for the records whose lists were read through FSTR2MAS, before the loop moves
            // on.
            if (later) (void)a->commit();
        }
    }
    // From the first КСГ bed of the case with reanimation days, its days and those of every later bed.
    if (from(r, "202301"_ym) && s.AHISTORY.is_array() && s.AHISTORY.len() >= 17) {
        const Value beds = s.AHISTORY.at(17);
        bool met = false;
        // The order of the beds matters: {0, 5}, {3, 7}, {0, 4} as reanimation and bed days give 3
        // and 7 + 4 = 11, the first bed being passed over.
        for (const std::size_t i : ksg_bed_index(beds).of_case(Num(id_sluch))) {
            // The bed's second element is its record number; a bed whose record was not gathered
            // above is skipped.
            const auto at = rean.find(static_cast<std::uint32_t>(beds.at(i).at(2).num().to_int()));
            if (at == rean.end()) continue;
            met = met || at->second.first > 0;
            if (!met) continue;
            v.rean_days += at->second.first;
            v.rean_bed_days += at->second.second;
        }
    }
    return v;
}

namespace {

// A number of the record as the comments show it.
std::string said(std::string_view field) { return FNUM2STR(fld::num(src(), field)); }
// A number field of the record (zero for a field of another type or one the record has not): what
// fld::num(src(), field) gives, the field found through the kept places.
Num num_of(std::string_view field) {
    dbf::Area* a;
    const int p = src_pos(a, field);
    return p ? a->field_num(p) : Num();
}
// A field that shows nothing or holds no number but zero (any field that is not a number).
bool blank(std::string_view field) { return num_of(field).is_zero() || text::alltrim(shown(field)).empty(); }

// The level text of the check: ".0" written as two blanks.
std::string check_level(const std::string& lvl) {
    // "1.0" becomes "1" and two blanks, the same three characters that Row::level() makes of "1",
    // while "2.1" stays as it is.
    std::string out;
    for (std::size_t i = 0; i < lvl.size(); ++i) {
        if (lvl.compare(i, 2, ".0") == 0) out += "  ", ++i;
        else out += lvl[i];
    }
    return out;
}

}  // namespace

// Reports coefficients stated where none is due, or works out the due ones and compares. It relies
// on `SRC` standing on the record that `s` describes, and handles NVID 1 and 2 alone.
void PCALKOEF2(Reception& r, RecordState& s) {
    if (r.NVID != 1 && r.NVID != 2) return;
    const YearMonth rm = YearMonth::of(s.DDATE_END);
    const bool dial = s.LDIALKSG, bed = s.LKSG;
    // Before the rule month 202404 a bed paid by КСГ is checked as what the case formation made it: the
    // paid bed of its case (`KSG_OPLAT`) with the values of the whole case, any other bed as unpaid.
    const bool checked = rm >= "202404"_ym ? bed
                                           : (bed || dial) && !num_of("TARIF").is_zero() &&
                                                 (n("KSG_OPLAT") != 0 || dial);
    if (!checked) {
        // Coefficients stated where none is paid.
        const bool ones = bed || dial;
        // On an unpaid КСГ bed or dialysis record the coefficient must be exactly 1; on any other
        // record it must be blank or zero.
        auto wrong = [&](const char* field) {
            return ones ? num_of(field) != Num(1) : !blank(field);
        };
        const bool late22 = rm >= "202207"_ym && rm <= "202212"_ym;
        if (wrong("KOEFD")) err(r, late22 ? 1904 : 1230, "(KoefD='" + said("KOEFD") + "')");
        if (wrong("KOEF_U")) err(r, late22 ? 1905 : 1231, "(Koef_U='" + said("KOEF_U") + "')");
        // Unlike the two above, IT_SL must be blank in both cases, so a stated 1 is an error here.
        if (!blank("IT_SL")) err(r, 1824, "(It_Sl='" + said("IT_SL") + "')");
        if (!blank_field("SL_KOEF")) err(r, rm >= "202404"_ym ? 2100 : 1233, "(Sl_Koef='" + t("SL_KOEF") + "')");
        return;
    }
    const long myksg = n("MYKSG");
    // The due coefficients belong to the group worked out for the record. With none, or with
    // another one stated, nothing is compared and `KOEF_IDS` is not written.
    if (myksg == 0 || n("KSG") != myksg) return;

    KoefCase c;
    c.usl_ok = static_cast<int>(n("USL_OK"));
    c.purpose = t("PURPOSE");
    c.kpg = n("KPG");
    c.ksg = n("KSG");
    c.bed_care = n("BED_CARE");
    c.birth = d("DATE");
    c.date_post = d("DATE_POST");
    c.lpu = n("COD_LPU");
    // Reads the row the book stands on, without a search; when the book is not open both values
    // keep their defaults.
    if (dbf::Area* l = book_area("LPU")) {
        c.mo_number = fld::n(l, "NPP");
        c.closed_town = fld::n(l, "ZATO") != 0;
    }
    c.spec = n("COD_SPEC");
    c.management = fld::num(src(), "KOEF_UP");
    c.mkb = t("COD_MKB");
    c.mkb1 = t("COD_MKB1");
    c.level = check_level(fld::text(src(), "LVL"));
    c.podr = n("PODR");
    c.sl_koef = t("SL_KOEF");
    c.kslp_wanted = bed;
    c.dial_koefd_wanted = dial;
    if (const auto g = ksg_group(c.purpose, c.kpg, c.ksg, s.DDATE_END)) {
        c.group_tags = g->param_ex;
        // Before 202101 dzp stays at its default; FCALKOEF looks at it just for the months of
        // 2021.
        if (rm >= "202101"_ym) c.dzp = g->dzp;
    }
    // A dialysis record takes no case values; before the rule month 202404 the case-complexity
    // coefficients of a paid bed are due on the values of its whole case.
    if (!dial) {
        // Either call leaves `SRC` on this record, which the reads of stated values below depend
        // on.
        CaseValues v = rm < "202404"_ym ? FCOD_MKB12(r, s, n("ID_SLUCH"), c.usl_ok)
                                        : FCODMKB12(r, c.usl_ok, static_cast<long>(src()->recno()));
        c.secondary = std::move(v.secondary);
        c.services = std::move(v.services);
        c.bed_days = v.bed_days;
        c.rean_days = v.rean_days;
        c.rean_bed_days = v.rean_bed_days;
        c.criteria = std::move(v.criteria);
    }
    KoefResult k = FCALKOEF(r, KoefMode::check, s.DDATE_END, c);
    // Stated and due values go in the same order: `KOEFD`, the level, the complexity. Swapping one
    // list alone would compare unlike things.
    check_stated(r, {fld::num(src(), "KOEFD"), fld::num(src(), "KOEF_U"), fld::num(src(), "IT_SL")},
                 {k.koefd, k.level, k.it_sl}, {k.it_sl, k.z, k.supportive});
    check_sl_koef(r, t("SL_KOEF"), k.entries);
    // The ids of the rows taken, such as "5_12"; put() does nothing when the record has no such
    // field.
    put("KOEF_IDS", Value(k.ids));
}

}  // namespace tarvel::intake::controls
