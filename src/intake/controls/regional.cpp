/*
 * Checks a record's drug administration mode and its two extra tariffs, and reports breaches as
 * numbered errors through `err`. The functions read the current record by field name and take the
 * end date, the tags and the bed flags from `RecordState`, which must be filled before they run.
 * For a tariff, the path goes from the test whether it applies, to the type in `TAR_TYP`, to the
 * row of `TAREX` at the end date, and then to comparing or filling the fields. Where a tariff does
 * not apply, its fields are refused or zeroed, and each zeroing is noted in `s.CERREDIT`.
 */
#include "intake/controls/regional.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "intake/controls/grouper.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/region.hpp"

namespace tarvel::intake::controls {

// ---- drug administration mode

void PDRUG_MODE(Reception& r, RecordState& s) {
    const std::string value = t("DRUG_MODE");
    const long mode = static_cast<long>(Num::val(value).to_int());
    // The field is quoted as the record has it, in its width.
    auto refuse = [&](const char* why) { err(r, 1412, cp(why) + " (Drug_Mode=" + shown("DRUG_MODE") + ")"); };
    // From this month the group is not looked up at all: a zero mode passes and any other value is
    // refused.
    if (rule_month_of(s) >= YearMonth::parse("202404")) {
        if (mode != 0)
            refuse("поле может заполняться на койках КС или ДС только для мед. услуг, оказанных до апреля 2024 года "
                   "(DATE_Z_2<01.04.2024  (DATE_VIPIS в файле формата DBF))");
        return;
    }
    const long ksg = n("KSG");
    // Without a КСГ the tags stay empty, so a nonzero mode is refused below by the branch for
    // groups that do not ask for it.
    const std::string tags = ksg != 0 ? FSEEKKSG2(t("PURPOSE"), ksg, s.DDATE_END, 6).text() : std::string();
    // The closing brace matters: "{DRUG_MODE}" is not found inside "{DRUG_MODE=3}", so the two
    // tags are independent, and the second alone does not make the field required.
    const bool asks = has(tags, "{DRUG_MODE}"), three = has(tags, "{DRUG_MODE=3}");
    // One refusal at most comes out of this chain. For example, mode 3 with only "{DRUG_MODE}"
    // stops at the limit of 2, while mode 2 passes the limits and is refused only if the scheme is
    // "sh9003".
    if (asks && mode == 0)
        refuse("на койке определена КСГ, для которой следует обязательно указывать сведения о соблюдении режима "
               "введения лек.препаратов (в поле PARAM_EX спр.KSG.DBF есть параметр {DRUG_MODE})");
    else if (!asks && mode != 0)
        refuse("поле заполняется на койках КС или ДС только тогда, когда на койке определяется КСГ, для которой "
               "следует обязательно указывать сведения о соблюдении режима введения лек.препаратов (в поле PARAM_EX "
               "спр.KSG.DBF есть параметр {DRUG_MODE})");
    else if (mode > 2 && !three)
        refuse("поле может принимать значения 1, 2 , т.к. на койке определена КСГ, для которой в поле PARAM_EX "
               "спр.KSG.DBF есть параметр {DRUG_MODE} и отсутсутствует параметр {DRUG_MODE=3}");
    else if (mode > 3 && three)
        refuse("поле может принимать значения 1, 2, 3 , т.к. на койке определена КСГ, для которой в поле PARAM_EX "
               "спр.KSG.DBF есть параметры {DRUG_MODE} и {DRUG_MODE=3}");
    else if (mode != 1 && has(t("CRIT_EX"), "sh9003"))
        refuse("при указании в CRIT_EX схемы \"sh9003\" в поле д.б. указано значения 1");
}

// ---- extra tariffs

namespace {

// Where extra tariff No. 1 applies: none, the visits and beds of December 2024 (a), the rehabilitation beds
// of КСГ before 2023 (b).
enum class TarexCase { none, december2024, rehabilitation };

TarexCase tarex_case(const Reception& r, const RecordState& s) {
    // The record's fields are read only for the months the cases belong to.
    const bool december2024 = r.CYEARMONTH == "202412", before2023 = before(r, "202301");
    if (!december2024 && !before2023) return TarexCase::none;
    const long mo = n("COD_LPU");
    // Only the code "0" counts as not insured; an empty `COD_SMO` passes as insured.
    const bool insured = trim_blanks(text_of("COD_SMO")) != "0";
    const bool round_the_clock = fld::text(src(), "PURPOSE").rfind(cp("К"), 0) == 0;
    if (december2024 && (poly(r) || stac(r)) && n("OVER_BASE") == 0 && n("HMP_ID") == 0 && !s.LHMP &&
        n("PR_NOV") == 0 && insured && n("DETAIL") != 3) {
        // The three December grounds each have their own list of organisations, and one ground is
        // enough. `USL_OK` and `OBR_VIS` are tested for place 1 but not for place 7.
        const bool home_visit = poly(r) && n("USL_OK") == 3 && n("OBR_VIS") == 0 && place() == 1 &&
                                region::among(region::kTarexHomeVisits, mo);
        const bool place7 = poly(r) && place() == 7 && region::among(region::kTarexPlace7, mo);
        const bool bed = stac(r) && s.bed && round_the_clock && region::among(region::kTarexBeds, mo);
        if (home_visit || place7 || bed) return TarexCase::december2024;
    }
    // The two cases cannot meet, since December 2024 is not before 2023, so the order of the two
    // tests does not matter.
    if (before2023 && stac(r) && s.LKSG && round_the_clock && insured &&
        region::among(region::kTarexRehabilitation, mo) && has(s.CPARAM_EX, "{REABIL=1}"))
        return TarexCase::rehabilitation;
    return TarexCase::none;
}

std::string no_blanks(std::string v) {
    v.erase(std::remove(v.begin(), v.end(), ' '), v.end());
    return v;
}

std::string left4(long v) { return text::padr(std::to_string(v), 4); }

// The key of the current row of `TAREX` in the order of its index.
std::string tarex_key(dbf::Area* a) {
    // The type and the position are right-aligned numbers in two and one places; the other fields
    // follow as their text stands. The head and the lists built in `PCHTAREX` must keep this order
    // and these widths, or no row will match.
    std::string k = str(fld::get(a, "TAR_TYP").num(), 2) + str(fld::get(a, "POS").num(), 1);
    for (const char* f : {"MTR", "CATEGORY", "COD_LPU", "COD_SPEC", "PLACE", "PURPOSE", "DISP_TYP", "KSG_ID",
                          "HMP_ID", "OVER_BASE", "MUT_FD"})
        k += fld::text(a, f);
    return k;
}

struct TarexRow {
    // `date` is the start of the row's validity, which goes to the record's date field;
    // `tarif_text` is the value with two decimals and no blanks, for messages.
    Num tarif;
    Date date;
    std::string tarif_text;
};

// The first row of the combinations, in their nested order, that is valid at the date.
std::optional<TarexRow> tarex_row(const std::string& head, const std::vector<std::vector<std::string>>& lists,
                                  Date date) {
    dbf::Area* a = book_area("TAREX");
    if (!a || a->order_count() < 1) return std::nullopt;
    dbf::KeepPlace keep(a);
    a->set_order(1);
    // One index per list, together naming the current combination. Each list must hold at least
    // one value, because its first element is read without a test.
    std::vector<std::size_t> at(lists.size(), 0);
    while (true) {
        std::string key = head;
        for (std::size_t i = 0; i < lists.size(); ++i) key += lists[i][at[i]];
        // Several rows may share a key with different periods, so the walk goes on while the key
        // stays equal.
        for (bool ok = a->seek(Value(key)); ok && !a->eof() && tarex_key(a) == key; ok = a->skip()) {
            const Date from = fld::date(a, "DATE_TAR"), to = fld::date(a, "DATE_END");
            // Both ends of the period are inclusive. A row without a start date is passed over;
            // one without an end date is still open.
            if (!from.empty() && from <= date && (to.empty() || to >= date)) {
                const Value v = fld::get(a, "TARIF");
                return TarexRow{v.num(), from, no_blanks(str(v.num(), 12, 2))};
            }
        }
        // The next combination: the inner lists vary fastest.
        std::size_t i = lists.size();
        while (i > 0 && ++at[i - 1] == lists[i - 1].size()) at[--i] = 0;
        // Index 0 is reached only when every list has wrapped round. Lists {a,b}, {c}, {d,e} are
        // tried as acd, ace, bcd, bce, and then the search gives up.
        if (i == 0) return std::nullopt;
    }
}

}  // namespace

void PCHTAREX(Reception& r, RecordState& s, int p) {
    // The names of the additional tariff's fields, made once and kept where they are, so that the record's
    // fields are found by where their names stand.
    struct Names {
        std::string P, T, V, D, S;
    };
    static std::map<int, Names> made;
    // The names are built only on the first call for this `p`. Nodes of a `std::map` do not move,
    // so the references taken below outlive later insertions.
    auto [at, fresh] = made.try_emplace(p);
    if (fresh) {
        const std::string q = std::to_string(p);
        at->second = {q, "TAR" + q + "_T", "TAR" + q + "_V", "TAR" + q + "_D", "TAR" + q + "_S"};
    }
    const std::string &P = at->second.P, &T = at->second.T, &V = at->second.V, &D = at->second.D, &S = at->second.S;
    // The comments are made only for an error raised: every field they show is as it was when the control began.
    auto value = [&] { return no_blanks(shown(V)); };
    const bool december = r.CYEARMONTH == "202412";
    // A sum field is set when it is not zero, kopecks included.
    // (The number is read from the field itself: f(name).num() without making the value.)
    auto set = [](const std::string& name) {
        dbf::Area* a;
        const int pos = src_pos(a, name);
        // A position of zero counts as not set, so the field is not read then.
        return pos && !a->field_num(pos).is_zero();
    };
    auto described = [&] {
        return cp("(тип доп.тарифа ") + T + "=" + shown(T) + cp(", значение доп.тарифа ") + V + "=" + value() +
               cp(", сумма по доп.тарифу ") + S + "=" + no_blanks(shown(S)) + ")";
    };
    // Only tariff 1 is ever tested for a case; for any other `p` the function ends in the branch
    // that refuses or clears.
    const TarexCase kase = p == 1 ? tarex_case(r, s) : TarexCase::none;
    if (kase == TarexCase::none) {
        if (december) {
            // The three fields are tested independently, so one record can get up to three errors
            // here, and nothing in it is changed.
            if (n(T) != 0) err(r, 2185, described());
            if (set(V)) err(r, 2186, described());
            if (set(S)) err(r, 2187, described());
            return;
        }
        for (const std::string* each : {&T, &V, &S}) {
            const std::string& name = *each;
            if (!set(name)) continue;
            // The note must be made before `put`, because it shows the value that is about to be
            // lost.
            s.CERREDIT +=
                r.CREDSTR + cp("Очищено поле ") + name + cp(" (было ") + name + "=" + no_blanks(shown(name)) + ")";
            put(name, Value(Num(0)));
        }
        return;
    }
    const bool a = kase == TarexCase::december2024;
    const long given_type = n(T);
    // An empty type is replaced by the default of the case, 6 for December 2024 and 3 for
    // rehabilitation, and the lookups go on with it.
    const long y = given_type != 0 ? given_type : a ? 6 : 3;
    const std::string y2 = str(Num(y), 2);
    dbf::Area* types = book_area("TAR_TYP");
    std::string name;
    bool known = false;
    if (types && types->order_count() >= 1) {
        dbf::KeepPlace keep(types);
        // The key is the type in two places and the tariff number in one: type 6 of tariff 1 is
        // sought as " 61".
        known = dbf::seek_in(types, 1, Value(y2 + str(Num(p), 1)));
        if (known) name = text::rtrim(fld::text(types, "NAMESHORT"));
    }
    if (!known) return err(r, 729, "(" + T + "=" + y2 + ")");
    auto described_by_type = [&](const std::string& prefix, const std::string& type, const std::string& addition) {
        return prefix + cp("№") + P + " \"" + name + "\"" + cp(" (тип доп.тарифа ") + T + "=" + type +
               cp(", значение доп.тарифа ") + V + "=" + value() + addition + ")";
    };
    const bool has_value = set(V);
    // Type and value must be both filled or both empty. The check does not stop here, so the value
    // may still be compared with the book.
    if ((given_type != 0) != has_value) err(r, 723, described_by_type("", shown(T), ""));
    // Without a main tariff an extra one cannot stand, and `TAREX` is not consulted.
    if (!set("TARIF")) {
        if (has_value) err(r, 728, described_by_type(cp("Доп.тариф "), y2, ""));
        return;
    }
    if (s.DDATE_END.empty()) return;
    const std::string place2 = text::padr(std::to_string(place()), 2), purpose = fld::text(src(), "PURPOSE");
    // One list for each field that `tarex_key` adds after the position, in the same order. The
    // filled value stands before the blank one, so the narrower row wins: December tries up to
    // eight keys, rehabilitation two.
    const std::vector<std::vector<std::string>> lists = {
        {"0"},
        {" "},
        {left4(n("COD_LPU"))},
        {a ? std::string(4, ' ') : left4(n("COD_SPEC"))},
        a ? std::vector<std::string>{place2, "  "} : std::vector<std::string>{place2},
        a ? std::vector<std::string>{purpose, "  "} : std::vector<std::string>{purpose},
        {"0 ", "  "},
        {"   "},
        {"    "},
        {"0 "},
        {" "},
    };
    const auto row = tarex_row(y2 + str(Num(p), 1), lists, s.DDATE_END);
    if (!row) {
        // No row is an error only if the record claims a value; an empty one agrees with the book.
        if (has_value) err(r, 1650, described_by_type("", y2, ""));
        return;
    }
    if (!has_value) {
        if (december) {
            if (set(S)) err(r, 2187, described());
        } else if (rule_month_of(s) >= YearMonth::parse("201704")) {
            // Reached only for rehabilitation beds, as the December case has gone the other way.
            // The type is written too, since it may be the default and not the record's own.
            put(T, Value(Num(y)));
            put(V, Value(row->tarif));
            put(D, Value(row->date));
        } else {
            err(r, 724, cp("№") + P + cp(" (не заполнены поля ") + T + "," + V + ")");
        }
        return;
    }
    // The date is taken from the book even if the value then turns out to differ.
    put(D, Value(row->date));
    if (Num::val(value()) != row->tarif) err(r, 726, described_by_type("", y2, cp(", д.б. ") + row->tarif_text));
}

void PCHTAREX1(Reception& r, RecordState& s) { PCHTAREX(r, s, 1); }
// Number 2 has no case in which it applies, so this call only refuses the fields in December 2024
// or clears them in other months.
void PCHTAREX2(Reception& r, RecordState& s) { PCHTAREX(r, s, 2); }

}  // namespace tarvel::intake::controls
