// The summary report's crediting: the quantities of one statement line for one population group, and the
// columns of the kind's set each of them goes to. Cells are numbered as the columns (cell 1 the name), so a
// rule reads as its column table; a column the set does not hold receives nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/value/number.hpp"

namespace tarvel::reports::summary {

// What crediting depends on besides the line.
struct CreditRun {
    int vid = 1, vidtar = 1, vidstac = 0, nvidpf = 0;
    int year = 0;
    bool extra = false;  // extra funds taken
    int tarmes = 3;      // `VIDTAR` 2 of kind 2: 1 lines with a federal sum, 2 without, 3 all
};

// The facts of a line that pick its columns.
struct CreditLine {
    int group = 1;  // care group: 1 polyclinic, 2 hospital
    int place = 0;
    char purpose = ' ';  // first character of `PURPOSE` (code page 866)
    int detail = 0, obr_vis = 0, disp_typ = 0, disp_level = 0, hmp_id = 0, over_base = 0, fin_src = 0;
    int ksg_sluch = 0, sp_spec = 0, speciality = 0, typed = 0;
    char pens = ' ', kval = ' ', purp7 = ' ';
    bool date_tar = false;
    std::string param_ex;  // of the line's speciality
};

// The quantities of one line and population group, signed.
struct Quantities {
    Num v, w, d, c, cd, k, ks, ks1, s0, s1, ns, t1, t2, u, dop, tf;
    Num ff;  // `VIDTAR` 2: the federal fund's part ("Summa" + s + "_FF"; `tf` the territorial fund's)
};

// The row cells of a kind's set: index = column number, index 0 unused.
using Cells = std::vector<Num>;

// Adds `x` to column `col` when the row holds it.
void credit_to(Cells& cells, int col, const Num& x);

// Credits one line's quantities to the columns of the set of `r.vid` (kinds 1, 2, 4, 5, 11, 12, 15, 16-19).
void credit_line(const CreditRun& r, const CreditLine& l, const Quantities& q, Cells& cells);

// The per-capita values of one `PCNT` row.
struct PerCapita {
    Num q;        // population
    Num cnt;      // `CNT`
    Num a;        // amount
    Num r1q, r2q, r4q;  // fround(r1 x q), fround(r2 x q), fround(r4 x q)
    Num r1cnt;    // r1 x `CNT` (extra funds 2017-2018)
    Num r, r1, r2, r4;  // the rates, shown for one month
    bool one_month = true;
    int period = 0;  // year * 100 + month
};
// Credits the per-capita values to the per-capita columns of the set of `r.vid` (kinds 1, 4, 16, 17, 19).
void credit_per_capita(const CreditRun& r, const PerCapita& p, Cells& cells);

// Kind 3: spreads a paraclinic amount over row `cells` (`GETMASPAR`): `stacionar` the line's direction
// (0 АПП, 3 day hospital of the polyclinic, 1 round-the-clock, 2 day hospital of the hospital), `research`
// the line's research code (CT/MRI, dialysis sets).
void GETMASPAR(Cells& cells, int vidpar, int vidtar, int stacionar, const std::string& research, const Num& v,
               const Num& u, const Num& s0, const Num& s1, const Num& tf);

}  // namespace tarvel::reports::summary

namespace tarvel::reports::summary {

// The per-capita rates of an МО and month (0 where none applies).
struct PerCapitaRates {
    Num r0, r1, r2, r3, r4;
    Num r;  // the rate shown: the basic rate plus the additional rates that apply
    bool any() const { return r0 != Num() || r1 != Num() || r2 != Num() || r3 != Num() || r4 != Num(); }
};
// The rates of `period` (year * 100 + month): `tariff(type)` gives the `TARPF` tariff of a type.
PerCapitaRates per_capita_rates(int vid, int vidtar, int period, bool extra, const std::function<Num(int)>& tariff);
// The values of one `PCNT` row of population `q` (`CNT_PF` from 2023, else `CNT`) and `cnt` (`CNT`).
PerCapita per_capita(PerCapitaRates& rates, int vid, int vidtar, int period, bool extra, const Num& q,
                     const Num& cnt);

// The quantities times a line's sign.
Quantities scaled(const Quantities& q, int sign);

}  // namespace tarvel::reports::summary
