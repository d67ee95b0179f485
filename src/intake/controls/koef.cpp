#include "intake/controls/koef.hpp"

#include <algorithm>

#include "intake/controls/ages.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/reception/periods.hpp"

namespace tarvel::intake::controls {

namespace {

// A row of the coefficient set.
struct Row {
    Value v;
    Num value() const { return v.at(kKoefValue).num(); }
    std::string id() const { return text::alltrim(str(v.at(kKoefId).num(), 10)); }
    long typ() const { return static_cast<long>(v.at(kKoefTyp).num().to_int()); }
    long usl_ok() const { return static_cast<long>(v.at(kKoefUslOk).num().to_int()); }
    long lpu() const { return static_cast<long>(v.at(kKoefLpu).num().to_int()); }
    std::string tags() const { return v.at(kKoefParamEx).text(); }
    long rule() const { return static_cast<long>(v.at(kKoefTyp2).num().to_int()); }
    std::string level() const { return text::padr(v.at(kKoefLevel).text(), 3); }
    long hmp() const { return static_cast<long>(v.at(kKoefHmp).num().to_int()); }
    long podr() const { return static_cast<long>(v.at(kKoefPodr).num().to_int()); }
    bool valid_at(Date d) const {
        const Date b = v.at(kKoefBeg).date(), e = v.at(kKoefEnd).date();
        return (b.empty() || b <= d) && (e.empty() || e >= d);
    }
    void use(KoefMode m) const {
        if (m != KoefMode::grouper && v.is_array()) (*v.arr())[kKoefUsed - 1] = Value(true);
    }
};

std::vector<Row> rows_of_month(const Reception& r, YearMonth m) {
    std::vector<Row> out;
    if (!r.AKOEFF.is_array()) return out;
    for (const Value& set : *r.AKOEFF.arr()) {
        if (!set.is_array() || set.len() < 2 || set.at(1).text() != m.text()) continue;
        if (set.at(2).is_array())
            for (const Value& row : *set.at(2).arr())
                if (row.is_array()) out.push_back({row});
        break;
    }
    return out;
}

// The ranges of a tag ("{AGE=0-17,60-99}") as numbers; none when the tag is absent.
std::vector<std::pair<Value, Value>> ranges(const std::string& tags, const std::string& name) {
    return FFILLMAS(FVALTAG(tags, "{" + name + "=", "}"), "N");
}
bool tagged(const std::string& tags, const std::string& name) { return has(tags, "{" + name + "="); }
bool within(const std::string& tags, const std::string& name, Num v) {
    for (const auto& [a, b] : ranges(tags, name))
        if (a.num() <= v && v <= b.num()) return true;
    return false;
}
// Outside the ranges of a tag, or the tag absent.
bool outside(const std::string& tags, const std::string& name, Num v) {
    return !tagged(tags, name) || !within(tags, name, v);
}
Num tag_value(const std::string& tags, const std::string& name) {
    return Num::val(FVALTAG(tags, "{" + name + "=", "}"));
}

}  // namespace

KoefResult FCALKOEF(Reception& r, KoefMode mode, Date date, const KoefCase& c) {
    KoefResult out;
    const YearMonth m = YearMonth::of(date);
    const std::vector<Row> set = rows_of_month(r, m);
    if (set.empty()) {
        out.it_sl = m >= "202201"_ym ? Num() : Num(1);
        return out;
    }
    auto add_id = [&](const Row& row) { out.ids += (out.ids.empty() ? "" : "_") + row.id(); };

    // The level coefficient: the row of the department, else of department 0.
    const std::string level = text::padr(c.level, 3);
    const Row* lv = nullptr;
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
    const bool skip2 = has(c.group_tags, "{SKIP_KLVL=2}") && !c.closed_town &&
                       !(c.mo_number == 433 && m >= "202002"_ym && m <= "202012"_ym);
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
        const int age = c.birth.empty() || c.date_post.empty() ? 0 : FCALAGE(c.birth, c.date_post);
        for (const Row& row : set) {
            if (row.typ() != 2 || row.usl_ok() != c.usl_ok || !row.valid_at(date)) continue;
            const std::string t = row.tags();
            const bool stated = std::find(stated_ids.begin(), stated_ids.end(), row.id()) != stated_ids.end();
            const bool from_dec23 = m >= "202312"_ym;
            int times = 0;
            bool supportive = false;
            switch (row.rule()) {
                case 1:
                    times = !from_dec23 && within(t, "AGE", Num(age)) &&
                            (!tagged(t, "-KPG") || tag_value(t, "-KPG") != Num(c.kpg)) &&
                            (!tagged(t, "-KSG") || tag_value(t, "-KSG") != Num(c.ksg)) &&
                            outside(t, "-COD_SPEC", Num(c.spec)) &&
                            (!tagged(t, "COD_SPEC") || tag_value(t, "COD_SPEC") == Num(c.spec));
                    break;
                case 2:
                    times = (!from_dec23 || stated) && within(t, "AGE", Num(age)) && c.bed_care != 0 &&
                            outside(t, "-KPG", Num(c.kpg)) && (!tagged(t, "KPG") || within(t, "KPG", Num(c.kpg)));
                    break;
                case 3: times = row.lpu() == c.lpu; break;
                case 4:
                case 5: times = within(t, "KSG", Num(c.ksg)); break;
                case 6: times = (!from_dec23 || stated) && FKSLP6(c.secondary, date, age); break;
                case 7: times = FKSLP7(c.services, date); break;
                case 8: times = FKSLP8(c.services, date); break;
                case 10:
                case 11:
                case 12: times = m < "201901"_ym && within(t, "COD_SPEC", Num(c.spec)); break;
                case 13: times = m >= "201901"_ym && within(t, "COD_SPEC", Num(c.spec)); break;
                case 14: times = has(c.mkb1, "R54") && tag_value(t, "COD_SPEC") == Num(c.spec); break;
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
                        times = std::min(times, n);
                    }
                    break;
                case 23: {
                    const int age23 = m >= "202411"_ym && !c.birth.empty() && !c.date_post.empty()
                                          ? FCALAGE(c.birth + 1, c.date_post)
                                          : age;
                    times = stated && within(t, "AGE", Num(age23)) && outside(t, "-COD_SPEC", Num(c.spec));
                    break;
                }
                case 24:
                    times = row.lpu() == c.lpu && stated && c.rean_days > 0 &&
                            (m < "202303"_ym || c.rean_bed_days >= 5);
                    break;
                case 25:
                case 27: {
                    bool named = stated;
                    if (m == "202406"_ym)
                        for (const char* id : c.usl_ok == 1 ? std::vector<const char*>{"195", "204", "205", "206"}
                                                           : std::vector<const char*>{"196", "207", "208", "209"})
                            named = named || std::find(stated_ids.begin(), stated_ids.end(), id) != stated_ids.end();
                    bool supt = false;
                    for (const std::string& crit : c.criteria) {
                        if (crit.rfind("supt", 0) != 0) continue;
                        if (row.rule() == 25) supt = true;
                        else
                            for (const auto& [a, b] : FFILLMAS(FVALTAG(t, "{CRIT=", "}"), "C"))
                                supt = supt || (a.text() <= crit && crit <= b.text());
                    }
                    times = named && within(t, "KSG", Num(c.ksg)) &&
                            !FKSLP25(c.criteria, date, static_cast<int>(row.rule())) && supt;
                    supportive = true;
                    break;
                }
                case 26: times = stated && outside(t, "-KSG", Num(c.ksg)); break;
                default: break;  // rule 9 is the long stay's
            }
            for (int i = 0; i < times; ++i) {
                entries.push_back({row.id(), row.value(), false, supportive});
                add_id(row);
            }
            if (times > 0) row.use(mode);
        }
    }
    const SlTotal total = it_sl(m, entries);
    out.it_sl = total.it_sl;
    out.z = total.z;
    out.supportive = total.supportive;
    out.entries = std::move(entries);

    // `KOEFD`.
    const bool wage_share = (m.year() == 2021 && c.usl_ok == 1 && !c.dzp.is_zero()) ||
                            (m.year() == 2021 && c.usl_ok == 2) || m < "202101"_ym || m >= "202201"_ym;
    if (wage_share)
        for (const Row& row : set) {
            const std::string t = text::alltrim(row.tags());
            if (row.typ() == 3 && row.usl_ok() == c.usl_ok &&
                (c.dial_koefd_wanted ? t == "{KPG=99}" : t.empty())) {
                out.koefd = row.value();
                add_id(row);
                row.use(mode);
                break;
            }
        }

    out.k1 = m >= "202201"_ym ? c.management * out.level : (c.management * out.level * out.it_sl).round(2);
    return out;
}

}  // namespace tarvel::intake::controls
