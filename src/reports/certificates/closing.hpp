// The ordering, rounding and closing of certificate row sets: the fixed order of the insurer rows, money
// brought to whole roubles before 2012 with the rounding difference on one row, the fund's rows given the
// other financing, and the closing columns (totals, the amount owed after deductions, the final settlement
// after advances, the debts carried before 2010). Pure functions over rows: whatever they need from the
// fund's tables (other financing, the plan row, the lowering flag) the caller looks up and passes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "reports/certificates/sprrow.hpp"

namespace tarvel::reports::certificates {

// `FSORTSMOFIN`: sorts the set from row `first` on (rows before it stay) by the sort text of its key: from
// 2010 the fund's " 3" rows first, the others by the upper-case text of their key, the unidentified "-1"
// row last; before 2010 by population digit, then text. `year` is the working year.
void FSORTSMOFIN(RowSet& s, int first, const std::string& year);

// The reference row M: among the data rows from `first`, the last one whose `ref_cell` is the largest,
// compared with greater-or-equal from 0 (a later row wins a tie; a row counts only when its value is at
// least 0). 0 when none.
int reference_row(const RowSet& s, int first, int ref_cell);

// `PROUNDCOL`: with d = 0 every data row's `cell` is rounded to whole roubles and added unrounded into row
// 1, which is then rounded; a difference between row 1 and the sum of the rounded rows goes to U (the "-1"
// row), else to M. Where neither exists, it goes to the last data row with the largest absolute value of
// `ref_cell` (none without data rows: row 1 is then its own rounded value). With d != 0 row 1 is the plain
// sum. Row 1 is added to, never cleared first.
void PROUNDCOL(RowSet& s, int first, int cell, int U, int M, int d, int ref_cell);

// `PSPROKF`: the totals of the single-channel programme: row 1 cells 2..7 (polyclinic) or 2..6 += each data
// row's.
void PSPROKF(Accum& a, int kind);
// `PSPRPAR`: the closing of a paraclinic set (`set` 1 or 2).
void PSPRPAR(Accum& a, int set, int care_part, const std::string& year);
// `PSPRSKPOM`: the closing of an ambulance set.
void PSPRSKPOM(Accum& a, int set);

// OTHER's row of the МО and month.
struct OtherFinancing {
    Num mun, zdrav, par;
};
// PLANM's hospital plan of the МО and month.
struct HospitalPlan {
    Num visstack, visnovork, visonkolk, bed_care, bed_rean, bed_dnstac;
};

// What the closing of a set depends on.
struct Closing {
    std::string year;    // the working year
    std::string period;  // year + two-digit month
    int d = 2;           // money decimals
    int mo = 0;
    int line_kind = 1;
    int volume_part = 2;   // "Объемы МП"
    int attach_view = 1;
    int care_part = 0;
    bool fund_holder = false;
    bool with_supplement = true;  // "Вкл.доплату за п/о неидент.Iкварт?"
    std::optional<OtherFinancing> other;
    std::optional<HospitalPlan> plan;
    bool lowering = false;  // KOEFF's lowering flag of the МО and month
    // The index-method payments of the polyclinic before 2013, given the set's "-1" row (0 when none).
    std::function<void(int U)> index_payments;
    // Whether `set` (1 or 2) is the МО's own set: the fund-holder set of a fund-holder, the executor set of
    // any other МО.
    bool own_set(int set) const { return fund_holder ? set == 1 : set == 2; }
};

// The closing block of a polyclinic set (after the index-method supplement, which the caller adds).
void close_polyclinic(Accum& a, int set, const Closing& k);
// The closing block of a hospital set, by the care part.
void close_hospital(Accum& a, int set, const Closing& k);

// The debts of a hospital row before 2010: what is left owed after the debt (c33) or still owed by the МО
// (c34), added to the total row `t` too.
void hospital_debts(SprRow& x, SprRow& t);

// The hospital total row's amounts c10..c13 in whole roubles, the rounding difference D to c14 on c13, else
// c11, else c10: on c13 or c11 only when it holds at least |D|, so that no empty column turns negative.
void place_rouble(SprRow& total);

// The rows of a set where a difference lands: U, else M, else the last data row with the largest absolute
// value of `ref_cell`; 0 when the set has no data row.
int difference_row(const RowSet& s, int first, int U, int M, int ref_cell);

}  // namespace tarvel::reports::certificates
