/*
 * Turns parameters into money: a factor for a history line, row keys, tariffs and the per-capita
 * amounts of a row. per_capita_tariffs leaves a tariff that does not apply at zero and
 * per_capita_cells treats zero as nothing to add, so the two must agree on which field carries
 * which extra. Tariffs are reached through a callback, and nothing is kept between calls.
 */
#include "reports/certificates/deduction_rules.hpp"

#include "platform/value/value.hpp"
#include "shell/util.hpp"

namespace tarvel::reports::certificates {

Num MYPRVIEW(int feldcher) {
    switch (feldcher) {
    case 1: return *Num::parse("0.8");
    case 3: return *Num::parse("0.7");
    case 4: return *Num::parse("0.4");
    case 5: return *Num::parse("0.5");
    case 6: return *Num::parse("0.2");
    case 7: return *Num::parse("0.3");
    case 9: return *Num::parse("0.1");
    // Any other value, 2 and 8 included, leaves the amount whole.
    default: return Num(1);
    }
}

std::string insurer_key(int smo, char population) {
    const std::string s = str(Num(smo), 2);
    return s + "_" + std::string(1, population) + "_" + s;
}

std::string expertise_key(int cod_smo, const std::string& period) {
    char p;
    // The exception changes with August 2010: from then on 39 gives 39_0_39 and 52 gives 52_2_52,
    // while in July 2010 both take population 0.
    if (period < "201008")
        p = cod_smo == 3 ? '2' : '0';
    else
        p = cod_smo == 39 ? '0' : '2';
    return insurer_key(cod_smo, p);
}

PerCapitaTariffs per_capita_tariffs(int kind, int paid_by, const std::string& period, bool with_extra_funds,
                                    const std::function<Num(int)>& tariff) {
    PerCapitaTariffs t;
    const std::string year = period.substr(0, 4);
    t.t1 = tariff(kind == 4 ? 1 : 2);
    // The branches exclude one another, so paid_by 4, 7 or 8 shuts out the tariffs chosen by year.
    if (paid_by == 4) {
        t.t3 = tariff(3);
    } else if (paid_by == 7 || paid_by == 8) {
        t.tx = tariff(kind == 4 ? 5 : 4);
    } else if (year >= "2020" && kind != 4) {
        t.tx = tariff(7);
        if (period >= "202212") t.t8 = tariff(8);
        if (with_extra_funds && (period == "202311" || period == "202411")) t.t9 = tariff(9);
    } else if (with_extra_funds && (year == "2017" || year == "2018")) {
        t.tx = tariff(6);
    } else if (kind == 4 && with_extra_funds && period == "202411") {
        t.t10 = tariff(10);
    }
    return t;
}

namespace {
void put(SprRow& r, int cell, Num v) {
    if (r.has(cell)) r.c(cell) = v;
}
}  // namespace

void per_capita_cells(SprRow& r, int kind, int paid_by, const std::string& period, bool with_extra_funds,
                      const PerCapitaTariffs& t, Num count, bool one_month, PerCapitaColumns& shown) {
    const std::string year = period.substr(0, 4);
    const bool extra_years = with_extra_funds && (year == "2017" || year == "2018");
    if (kind == 4) {
        if (one_month) put(r, 2, count);
        Num rate = t.t1;
        if (paid_by == 7) {
            rate = t.t1 + t.tx;
            // The extra part of the rate, rounded as the amount it belongs to.
            r.add(11, shell::_FROUND(t.tx * count, 2));
        } else if (paid_by == 8) {
            rate = t.tx;
        }
        // This assigns c3, so the t10 part must be added after it. With t1 = 100, tx = 10, 3
        // people and paid_by 7, c3 is 330 and c11 gains 30.
        put(r, 3, shell::_FROUND(rate * count, 2));
        if (with_extra_funds && !t.t10.is_zero()) {
            shown.pf10 = true;
            const Num x = shell::_FROUND(t.t10 * count, 2);
            r.add(13, x);
            r.add(3, x);
        }
        return;
    }
    if (one_month) put(r, 40, count);
    // For paid_by 8 the basic amount is left out, and c43 and c44 receive just the extra amounts
    // below. Otherwise c43 is assigned here first and then grows.
    if (paid_by != 8) {
        const Num a = shell::_FROUND(t.t1 * count, 2);
        put(r, 41, a);
        put(r, 43, a);
        r.add(44, a);
    }
    if ((paid_by == 4 && !t.t3.is_zero()) ||
        (!t.tx.is_zero() && (year >= "2020" || extra_years || paid_by == 7 || paid_by == 8))) {
        const Num b = shell::_FROUND((paid_by == 4 ? t.t3 : t.tx) * count, 2);
        put(r, 42, b);
        r.add(43, b);
        r.add(44, b);
        if (year >= "2020" || extra_years || paid_by == 7) r.add(58, b);
    }
    if (!t.t8.is_zero()) {
        shown.pf8 = true;
        const Num x = shell::_FROUND(t.t8 * count, 2);
        r.add(43, x);
        r.add(44, x);
        r.add(70, x);
    }
    if (with_extra_funds && !t.t9.is_zero()) {
        shown.pf9 = true;
        const Num x = shell::_FROUND(t.t9 * count, 2);
        r.add(43, x);
        r.add(44, x);
        r.add(71, x);
    }
}

void PDOPLISP4(RowSet& s, int first) {
    if (s.empty()) return;
    for (int r = first; r <= rows(s); ++r) {
        SprRow& x = row(s, r);
        if (x.key == "-1") continue;
        Num sum;
        for (SprRow& sub : x.subs) {
            if (!sub.has(12) || !sub.has(30)) continue;
            // Rounding comes before summing, so the row gains exactly what its sub-rows show: two
            // amounts of 1008 give 50 + 50 = 100, where 5% of 2016 would round to 101.
            sub.c(12) = shell::_FROUND(sub.c(30) * *Num::parse("0.05"), 0);
            sum += sub.c(12);
        }
        x.add(12, sum);
        row(s, 1).add(12, sum);
    }
}

}  // namespace tarvel::reports::certificates
