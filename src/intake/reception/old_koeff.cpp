/*
 * Builds the table of 23 coefficient entries of an МО for an older month. DEFKOEFF first fills the
 * table with neutral entries, then asks `columns` which numbers the kind of care and year use. For
 * those, shell::FPLACPURP gives the place and purpose and shell::tariff_factors the factors; the
 * entry gets their product, the multiplication written out and a comment that starts from the
 * place's name in `PLAC`.
 */
#include "intake/reception/old_koeff.hpp"

#include <string>
#include <vector>

#include "intake/reception/periods.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/yearmonth.hpp"
#include "shell/koeff.hpp"
#include "shell/tariffcoef.hpp"

namespace tarvel::intake {

namespace {

// The numbers count from 1 and end up in slot number - 1 of the table, so a new one must stay
// within 23. Kind 2 in 2014 gives 5 and 11; kind 3 from 2015 on gives none, which leaves its table
// neutral.
std::vector<int> columns(int vid, int year, std::string_view ym) {
    (void)ym;
    switch (vid) {
        case 1: return year <= 2014 ? std::vector<int>{1, 2, 6, 7} : std::vector<int>{6, 16, 17, 18};
        case 2:
            if (year < 2012) return {4, 5, 15, 9};
            if (year <= 2013) return {5, 15, 9, 14, 11, 12};
            if (year == 2014) return {5, 11};
            return {5, 19, 20, 11, 22, 23};
        case 3:
            if (year < 2014) return {10};
            if (year == 2014) return {10, 13};
            return {};
        default: return {};
    }
}

// The place's name in `PLAC` (trimmed) and the width of the name field.
std::pair<std::string, std::size_t> place_name(long place) {
    dbf::Area* p = dbf::Workspace::global().area("PLAC");
    if (!p) return {{}, 40};
    const int pos = p->field_pos("COMMENT");
    // The field's width is returned even when the place is not found, because comments from 2015
    // on are padded to it.
    const std::size_t width = pos ? p->structure()[static_cast<std::size_t>(pos - 1)].len : 40;
    if (p->order_count() < 1) return {{}, width};
    dbf::KeepPlace keep(p);
    p->set_order(1);
    if (!p->seek(Value(str(Num(place), 2)))) return {{}, width};
    return {text::alltrim(fld::text(p, "COMMENT")), width};
}

std::string cp(const char* s) { return text::to_cp866(s); }

}  // namespace

Value DEFKOEFF(long lpu, int vid, std::string_view yyyymm) {
    if (vid == 4) return Value();
    const YearMonth m = YearMonth::parse(yyyymm);
    const int year = m.year();
    Array entries;
    for (int i = 0; i < 23; ++i)
        entries.push_back(Value::array({Value(Num(1)), Value(std::string()), Value(false), Value(std::string())}));
    for (int c : columns(vid, year, yyyymm)) {
        const shell::KftKey pp = shell::FPLACPURP(c, std::string(yyyymm));
        const shell::TariffFactors k = shell::tariff_factors(lpu, m, pp.place, pp.purpose, pp.param_ex, pp.typ_care);
        Num value(1);
        std::string factors;
        int counted = 0;
        for (Num f : {k.territorial, k.tariff, k.intensive}) {
            // A factor of 1 is left out of the text. Factors 1.2, 1 and 1.05 give "1.2 * 1.05 =
            // 1.26"; a single one stands alone, without a result.
            if (f == Num(1)) continue;
            value = value * f;
            factors += (counted++ ? " * " : "") + FSAYKOEFF(f);
        }
        if (counted > 1) factors += " = " + FSAYKOEFF(value);
        auto [comment, width] = place_name(pp.place);
        const std::string purpose = text::alltrim(pp.purpose);
        // Up to 2014 the suffix follows from the purpose, except for column 13. From 2015 on the
        // column number alone decides, so a number added to `columns` for those years needs its
        // row in kSuffix.
        if (year < 2015) {
            if (c == 13) comment += cp(", Диализ");
            else if (!purpose.empty()) comment += purpose == cp("Д") ? cp(", ДС") : cp(", КС");
            if (c == 10 && yyyymm >= "201404") comment += cp(" (кроме диализа)");
        } else {
            static const std::pair<int, const char*> kSuffix[] = {
                {6, " (кроме диализа,ЭКО)"}, {16, ", гемодиализ"},      {17, ", перит.диализ"},
                {18, ", ЭКО"},                {5, "КС без к/кур."},      {19, "КС с к/кур. по уходу "},
                {20, "КС с к/кур. по родоразрешению"}, {11, "ДС при КС (кроме диализа)"},
                {22, "ДС при КС,гемодиализ"}, {23, "ДС при КС,перит.диализ"}};
            for (const auto& [col, text] : kSuffix)
                if (col == c) comment += cp(text);
            width += vid == 2 ? 4 : vid == 1 ? 8 : 0;
            comment = text::padr(comment, width);
        }
        entries[static_cast<std::size_t>(c - 1)] =
            Value::array({Value(value), Value(factors), Value(false), Value(comment)});
    }
    return Value::array({Value(std::string(yyyymm)), Value::array(std::move(entries))});
}

}  // namespace tarvel::intake
