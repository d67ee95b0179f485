// The money rules of the deductions and supplements, apart from the tables they read: the expertise
// factor of a history line, the keys of insurer rows built from a parameter row and the per-capita cells
// of an attached-population row.
#pragma once

#include <functional>
#include <string>

#include "platform/value/number.hpp"
#include "reports/certificates/sprrow.hpp"

namespace tarvel::reports::certificates {

// `MYPRVIEW`: the factor of an expertise history line by its `FELDCHER`.
Num MYPRVIEW(int feldcher);

// The key of an insurer's row from a parameter row: the insurer's code in two characters whatever the
// field's width, as the statement lines' keys have it ("39_0_39", " 3_2_ 3").
std::string insurer_key(int smo, char population);
// The row key of an expertise header of insurer `cod_smo` in the period (YYYYMM).
std::string expertise_key(int cod_smo, const std::string& period);

// The per-capita tariffs of an МО at the first day of the period.
struct PerCapitaTariffs {
    Num t1, t3, tx, t8, t9, t10;
    bool any() const { return !(t1.is_zero() && t3.is_zero() && tx.is_zero() && t8.is_zero() && t9.is_zero() && t10.is_zero()); }
};
// Picks the tariffs that apply; `tariff(type)` looks one up.
PerCapitaTariffs per_capita_tariffs(int kind, int paid_by, const std::string& period, bool with_extra_funds,
                                    const std::function<Num(int)>& tariff);
// The columns a per-capita amount asked to be shown.
struct PerCapitaColumns {
    bool pf8 = false, pf9 = false, pf10 = false;
};
// Fills the cells of one attached-population row `r` (polyclinic or ambulance) for `count` people;
// `one_month` stores the count itself.
void per_capita_cells(SprRow& r, int kind, int paid_by, const std::string& period, bool with_extra_funds,
                      const PerCapitaTariffs& t, Num count, bool one_month, PerCapitaColumns& shown);

// `PDOPLISP4`: the supplement of 5% of the executors' amounts (c30) on each executor sub-row (c12) of the
// data rows from `first` on but the "-1" row, added to the row's and row 1's c12.
void PDOPLISP4(RowSet& s, int first);

}  // namespace tarvel::reports::certificates
