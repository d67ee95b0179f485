/*
 * Tests the criteria codes of a bed against the criteria book and against the bed's own data, and
 * reports a numbered error for each test that fails. It first settles whether codes are expected
 * at all, then splits the field and looks each code up by conditions of care, code and end date.
 * The row found gives a type and a tag text, and these two choose the tests that follow. The tag
 * tests run independently of one another, while the type rules stop at their first failure.
 * `LKSG`, `CPARAM_EX`, `CKSG_NUM2`, `DDATE_END` and `AHISTORY` are only read here, so they must be
 * filled beforehand.
 */
#include "intake/controls/criteria.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "intake/controls/ages.hpp"
#include "intake/controls/grouper.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"

namespace tarvel::intake::controls {

namespace {

// Field positions count from 1 and 0 means the field is absent, hence the `p - 1`. A null area or
// an absent field gives the fallback.
std::size_t width(dbf::Area* a, std::string_view field, std::size_t fallback) {
    const int p = a ? a->field_pos(field) : 0;
    return p ? a->structure()[static_cast<std::size_t>(p - 1)].len : fallback;
}

}  // namespace

// The search key and the key rebuilt from each row must be padded to the same width, or equal
// codes would not match. With a width of 20, conditions 1 and code "sh9003" give "1sh9003"
// followed by 14 blanks.
std::optional<Criterion> FSEEKKSG_CRI(long usl_ok, const std::string& code, Date date) {
    dbf::Area* b = book_area("KSG_CRI");
    if (!b || b->order_count() < 1) return std::nullopt;
    const std::size_t w = width(b, "CODE", 20);
    const std::string key = str(Num(usl_ok), 1) + text::padr(code, w);
    const std::uint32_t at = dated_row(b, 1, key, date, [w](dbf::Area* a) {
        return str(fld::num(a, "USL_OK"), 1) + text::padr(fld::text(a, "CODE"), w);
    });
    if (!at) return std::nullopt;
    dbf::KeepPlace keep(b);
    b->go(at);
    return Criterion{fld::n(b, "TYP"), fld::trim(b, "PARAM_EX")};
}

namespace {

// The services of the record hold every code as an item of its own, without a count.
bool holds_all(const std::vector<std::string>& items, std::initializer_list<std::string_view> codes) {
    return std::all_of(codes.begin(), codes.end(),
                       [&](std::string_view c) { return std::find(items.begin(), items.end(), c) != items.end(); });
}

bool among(const std::string& k, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), k) != list.end();
}

// Both ends belong to the range and the comparison is by text, which follows the numbers only
// while codes share a prefix and have three digits after the dot. "st19.089" is inside "st19.084"
// to "st19.089", and "st19.090" falls in the gap before "st19.094".
struct Range {
    std::string_view lo, hi;
};
constexpr Range kDrugCombinationsStac[] = {{"st19.163", "st19.181"}, {"st19.144", "st19.162"}, {"st19.084", "st19.089"},
                                           {"st19.094", "st19.102"}, {"st19.125", "st19.143"}};
constexpr Range kDrugCombinationsDay[] = {{"ds19.135", "ds19.156"}, {"ds19.116", "ds19.134"}, {"ds19.058", "ds19.062"},
                                          {"ds19.067", "ds19.078"}, {"ds19.097", "ds19.115"}};
template <std::size_t N>
bool in(const std::string& k, const Range (&ranges)[N]) {
    return std::any_of(std::begin(ranges), std::end(ranges), [&](const Range& x) { return k >= x.lo && k <= x.hi; });
}

// Types whose criteria belong to rehabilitation specialties only, with their codes.
constexpr std::pair<long, int> kRehabilitationTypes[] = {
    {3, 1067},  {4, 1080},  {20, 1667}, {26, 1923}, {33, 1923}, {34, 1923}, {35, 1923}, {36, 1923},
    {37, 1923}, {38, 1923}, {39, 1923}, {40, 1923}, {41, 1923}, {55, 1923}, {56, 1923}, {42, 1924},
    {43, 1924}, {51, 1924}, {52, 1924}, {53, 1924}, {54, 1924}};
// Types of which a bed carries one criterion at most, with the code of the second.
constexpr std::pair<long, int> kSingleTypes[] = {{1, 1607}, {6, 1532}, {16, 1660}, {19, 1662}, {21, 1785}};

// Zero means the type has no such limit, so the caller uses the result both as the test and as the
// error code.
int single(long type) {
    for (auto [t, code] : kSingleTypes)
        if (t == type) return code;
    return 0;
}

// The sum of the counts per code of a service list.
std::map<std::string, long> counted(const std::string& list) {
    // A code listed several times is added up: counts of 1 and 2 give 3.
    std::map<std::string, long> out;
    for (const Item& i : FSTR2MAS4(list, true)) out[i.code] += static_cast<long>(Num::val(i.count).to_int());
    return out;
}

}  // namespace

void PCHCRIT_EX(Reception& r, RecordState& s) {
    const long model = n("MODEL_ID");
    // Serves two opposite tests: a blank field is an error when this is true, and a type 19
    // criterion is an error when it is false.
    const bool line = s.LKSG && model >= 9 && FDEFPLT(r);
    auto raw = [] { return text::rtrim(text_of("CRIT_EX")); };
    // At most one error comes from a blank field, and the `{IVF=` tag is tried first, so 1665
    // hides 1664.
    if (blank_field("CRIT_EX")) {
        if (!s.LKSG) return;
        if (has(s.CPARAM_EX, "{IVF=")) err(r, 1665);
        else if (line) err(r, 1664);
        return;
    }
    // Codes on a bed that must have none give one error for the whole field, and no code is looked
    // up.
    if (!s.LKSG) {
        err(r, 1065, "(Crit_Ex=" + raw() + ")");
        return;
    }
    // Without an end date no dated row can be chosen, so the codes are left untested and no error
    // is given.
    if (s.DDATE_END.empty()) return;
    // Empty parts are dropped here, and the type 16 rule depends on that because it takes the last
    // character of a code.
    std::vector<std::string> codes;
    for (const std::string& c : FSTR2MAS(r, "CRIT_EX"))
        if (!c.empty()) codes.push_back(c);
    const std::string K = "Crit_Ex=" + raw(), KC = "(" + K + ")";
    const std::string ksg = text::alltrim(s.CKSG_NUM2), spec = s.CPARAM_EX, services = t("MEDUS_ID");
    const std::vector<std::string> items = FSTR2MAS2(services);
    const YearMonth rm = rule_month_of(s);
    const bool rehab = has(spec, "{REABIL=1}");
    const long usl = n("USL_OK");
    const Date birth = d("DATE"), beg = d("DATE_BEG");
    // Worked out over the whole list before the loop, since the type 2 rule must know of this code
    // even when it stands after the one being tested.
    const bool sh9003 = std::find(codes.begin(), codes.end(), "sh9003") != codes.end();
    // Counts the codes per type in list order. Codes not found in the book are skipped before the
    // count and do not affect it.
    std::map<long, int> seen;
    for (const std::string& c : codes) {
        const std::string C = "(" + (codes.size() > 1 ? "'" + c + "', " : std::string()) + K + ")";
        const auto found = FSEEKKSG_CRI(usl, c, s.DDATE_END);
        if (!found) {
            err(r, 1066, C);
            continue;
        }
        const long type = found->type;
        const std::string& X = found->tags;
        const int nth = ++seen[type];
        // The criterion's own tags.
        if (rm >= YearMonth::parse("202404") && FVALPARAM(X, "{DRUG_MODE").kind == Param::bare &&
            !has(t("NAT_ADD"), "<CRIT>" + c + "</CRIT>"))
            err(r, 2099, C);
        // The tag lists services separated by commas, each with an optional minimum after a tilde,
        // 1 if there is none. "A~2,B" asks for A at least twice and B once; if A is held once,
        // `short_of` is set. However many services fall short, 2210 is reported once per
        // criterion.
        if (const Param need = FVALPARAM(X, "{MEDUS3")) {
            const auto have = counted(services);
            bool short_of = false;
            std::size_t from = 0;
            const std::string& list = need.text;
            while (from <= list.size()) {
                const auto comma = list.find(',', from);
                const std::string part = text::alltrim(list.substr(from, comma == std::string::npos ? list.npos : comma - from));
                if (!part.empty()) {
                    const auto tilde = part.find('~');
                    const std::string code = part.substr(0, tilde);
                    const long want = tilde == std::string::npos ? 1 : static_cast<long>(Num::val(part.substr(tilde + 1)).to_int());
                    const auto got = have.find(code);
                    if ((got == have.end() ? 0 : got->second) < want) short_of = true;
                }
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            if (short_of) err(r, 2210, "(" + K + ", Param_Ex=" + X + ", Medus_Id=" + services + ")");
        }
        // One matching range is enough and both its ends count as inside. The age is taken at
        // `DATE_POST`, whereas the type 25 rules below work from `DATE_BEG`.
        if (const Param ages = FVALPARAM(X, "{AGE"); ages.kind == Param::valued) {
            const Num age(FCALAGE(birth, d("DATE_POST")));
            const auto ranges = FFILLMAS(ages.text, "N");
            if (!std::any_of(ranges.begin(), ranges.end(),
                             [&](const auto& x) { return age >= x.first.num() && age <= x.second.num(); }))
                err(r, 2211, "(" + K + ", Param_Ex=" + X + ")");
        }
        // The rule of the type: the first that fails.
        auto rule = [&]() -> std::pair<int, std::string> {
            if (type == 1 && n("BED_REAN") == 0) return {1068, "(" + K + ", Bed_Rean=0)"};
            for (auto [t, code] : kRehabilitationTypes)
                if (t == type && !rehab) return {code, KC};
            if (type == 4 && before(r, YearMonth::parse("202501")) && !holds_all(items, {"B05.069.005", "B05.069.006"}))
                return {1081, "(" + K + ", Medus_Id=" + services + ")"};
            if (type == 16 && !has(spec, "{IVF=")) return {1657, KC};
            if (type == 19 && !line) return {1663, KC};
            // The first code of the type passes and each later one is reported. As this stands
            // before the next test, a second type 16 code gets 1660 even if its last character is
            // wrong too.
            if (single(type) && nth > 1) return {single(type), KC};
            // The last character of the code must equal the value of the bed's `{IVF` tag: a code
            // ending in 3 passes only with the value "3".
            if (type == 16 && c.substr(c.size() - 1) != FVALPARAM(spec, "{IVF").text)
                return {1658, "(" + K + ", Param_Ex=" + spec + ")"};
            // The age limits of "irs1" and "irs2" complement each other, so change them together.
            // Under the earlier rule the day of exactly three months belongs to "irs2"; from
            // 202403 the day of exactly two months belongs to "irs1". For a birth on 10 January
            // 2024, a start on 10 March passes "irs1" and gives 2075 for "irs2", and a start on 11
            // March reverses this.
            if (type == 25 && c == "irs1") {
                if (model >= 11 && !among(ksg, {"st36.025", "ds36.012"})) return {1926, KC};
                if (rm < YearMonth::parse("202403") && beg >= add_months(birth, 3)) return {1928, KC};
                if (rm >= YearMonth::parse("202403") && beg > add_months(birth, 2)) return {2074, KC};
            }
            if (type == 25 && c == "irs2") {
                if (model >= 11 && !among(ksg, {"st36.026", "ds36.013"})) return {1927, KC};
                if (rm < YearMonth::parse("202403") && beg < add_months(birth, 3)) return {1929, KC};
                if (rm >= YearMonth::parse("202403") && beg <= add_months(birth, 2)) return {2075, KC};
            }
            // Model 10 has one pair of groups for every code of type 25, while from model 11 each
            // of the two codes above has its own pair.
            if (type == 25 && model == 10 && !among(ksg, {"st36.016", "ds36.007"})) return {1827, KC};
            if (type == 23 && !(ksg >= "st36.013" && ksg <= "st36.015")) return {1833, KC};
            // Several type 2 codes may stand together unless "sh9003" is in the list; then the
            // second and later ones are reported.
            if (type == 2 && nth > 1 && sh9003) return {1839, KC};
            if (type == 32 && before(r, YearMonth::parse("202501")) &&
                !holds_all(items, {"A12.28.006", "A12.28.007", "A04.28.002.005"}))
                return {1925, "(" + K + ", Medus_Id=" + services + ")"};
            if (type == 45) {
                // Conditions 1 use the "st" ranges and any other value the "ds" ranges.
                if (!(usl == 1 ? in(ksg, kDrugCombinationsStac) : in(ksg, kDrugCombinationsDay))) return {1945, KC};
                // The limit is the bed's end date, not the rule month. One of the three diagnoses
                // in either list is enough.
                if (c == "supt02" && s.DDATE_END < Date::ymd(2024, 3, 1)) {
                    const std::string ds2 = t("COD_MKB1"), ds3 = t("COD_MKB2");
                    auto kidney = [](const std::string& list) {
                        for (const std::string& i : FSTR2MAS2(list))
                            if (among(i, {"N18.3", "N18.4", "N18.5"})) return true;
                        return false;
                    };
                    if ((ds2.empty() && ds3.empty()) || (!kidney(ds2) && !kidney(ds3)))
                        return {1946, "(" + K + ", DS2=" + ds2 + ", DS3=" + ds3 + ")"};
                }
            }
            if (type == 58 && n("BED_REAN") < 5)
                return {2212, "(" + K + ", Param_Ex=" + X + ", Bed_Rean=" + shown("BED_REAN") + ")"};
            if (type == 50) {
                if (n("BED_STAT") > 1) return {2213, "(" + K + ", Bed_Stat=" + shown("BED_STAT") + ")"};
                // More than one bed of any kind in the hospitalisation; the comment counts its КСГ beds.
                const Value all = s.AHISTORY.len() >= 19 ? s.AHISTORY.at(19) : Value::array();
                // Positions in the history count from 1, hence the length tests. If the history is
                // too short, the number shown is 0.
                const Value ksg_beds = s.AHISTORY.len() >= 17 ? s.AHISTORY.at(17) : Value::array();
                const long counted = ksg_beds.is_array() ? static_cast<long>(ksg_beds.len()) : 0;
                if (all.is_array() && all.len() > 1)
                    return {2214, "(" + K + "(кол-во коек "_cp + str(Num(counted), 2) + ")"};
            }
            return {0, {}};
        };
        // A zero code means that every rule for the type passed.
        if (auto [code, comment] = rule(); code) err(r, code, comment);
    }
}

}  // namespace tarvel::intake::controls
