/*
 * Computes the multipliers applied to a tariff for an institution, a month and a place of care.
 * tariff_factors takes the territorial and intensive factors from KOEFF, climbing the LPU register
 * when the institution's own row leaves one at 1, then takes the tariff factor from KFT. GETKOEF
 * multiplies the three for the working year. A missing table, index or row yields 1, so it leaves
 * the product unchanged.
 */
#include "shell/tariffcoef.hpp"

#include <set>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/koeff.hpp"

namespace tarvel::shell {

namespace {

dbf::Area* area(std::string_view alias) { return dbf::Workspace::global().area(alias); }

// The territorial row of a node in a month: {KOEFF, KOEFFS, KOEFFR}, none when the table has no row.
struct Territorial {
    bool found = false;
    Num poly = Num(1), hosp = Num(1), rean = Num(1);
};
Territorial territorial_row(long node, YearMonth m) {
    Territorial t;
    dbf::Area* k = area("KOEFF");
    if (!k || k->order_count() < 1) return t;
    dbf::KeepPlace keep(k);
    k->set_order(1);
    // The key is fixed-width text, node 4, year 4, month 2: node 57 in March 2012 seeks "  572012
    // 3".
    if (!k->seek(Value(str(Num(node), 4) + str(Num(m.year()), 4) + str(Num(m.month()), 2)))) return t;
    t.found = true;
    t.poly = fld::num(k, "KOEFF");
    t.hosp = fld::num(k, "KOEFFS");
    t.rean = fld::num(k, "KOEFFR");
    return t;
}

// The parent of a node in the register, 0 when none.
long parent_of(long node) {
    dbf::Area* l = area("LPU");
    if (!l || l->order_count() < 1) return 0;
    dbf::KeepPlace keep(l);
    l->set_order(1);
    if (!l->seek(Value(str(Num(node), 4)))) return 0;
    return fld::n(l, "NPPPREV");
}

// The institution's own KFT row wins over the common row stored under code 0.
Num factor_on_tariff(long lpu, YearMonth m, long place, const std::string& purpose, const std::string& tags,
                     long typ) {
    dbf::Area* k = area("KFT");
    if (!k || k->order_count() < 1) return Num(1);
    dbf::KeepPlace keep(k);
    k->set_order(1);
    const KftKey key{static_cast<int>(place), purpose, tags, static_cast<int>(typ)};
    for (long mo : {lpu, 0L}) {
        if (k->seek(Value(kft_seek_key(m.year(), m.month(), static_cast<int>(mo), key)))) return fld::num(k, "KOEFF");
        // With lpu 0 the first pass has already sought the common row.
        if (mo == 0) break;
    }
    return Num(1);
}

}  // namespace

TariffFactors tariff_factors(long lpu, YearMonth m, long place, const std::string& purpose,
                             const std::string& param_ex, long typ_care) {
    TariffFactors out;
    const bool hospital = place == 4 || place == 5 || place == 9 || place == 14 || place == 15;
    const Num one(1);
    Num f = one, r = one;
    if (place != 10) {
        // A row whose relevant factors are all 1 counts as absent, so the climb goes past it.
        auto set = [&](const Territorial& t) {
            return t.found && (hospital ? (t.hosp != one || t.rean != one) : t.poly != one);
        };
        // Fills only factors still at 1, so the nearer node wins: own hosp 1.2 and rean 1 under a
        // parent with 1.1 and 1.3 give 1.2 and 1.3.
        auto take = [&](const Territorial& t) {
            if (hospital) {
                if (f == one) f = t.hosp;
                if (r == one) r = t.rean;
            } else if (f == one) {
                f = t.poly;
            }
        };
        if (const Territorial own = territorial_row(lpu, m); set(own)) take(own);
        // Up the register while a needed factor is still 1; a loop in the register ends the walk.
        std::set<long> seen{lpu};
        for (long node = lpu; f == one || (hospital && r == one);) {
            const long up = parent_of(node);
            if (up == 0 || !seen.insert(up).second) break;
            if (const Territorial t = territorial_row(up, m); set(t)) {
                take(t);
                // The first ancestor with a set row ends the climb, even if it leaves the other
                // factor at 1.
                break;
            }
            node = up;
        }
    }
    const std::string y = m.text();
    Num t = one;
    // Months compare as text, year before month; before January 2006 the tariff factor stays 1.
    if (y >= "200601") t = factor_on_tariff(lpu, m, place, purpose, param_ex, typ_care);
    const std::string from = var_text("CBEGSUMKOEF"), to = var_text("CBEG9K");
    // The intensive factor survives only for place 5 within the two configured months, both
    // included.
    if (!(place == 5 && from <= y && y <= to)) r = one;
    out.territorial = f;
    out.tariff = t;
    out.intensive = r;
    return out;
}

Num GETKOEF(long lpu, int month, long place, const std::string& purpose, const std::string& param_ex, long typ_care) {
    const int year = static_cast<int>(Num::val(var_text("CSETYEAR")).to_int());
    const TariffFactors k = tariff_factors(lpu, YearMonth(year, month), place, purpose, param_ex, typ_care);
    return k.territorial * k.tariff * k.intensive;
}

}  // namespace tarvel::shell
