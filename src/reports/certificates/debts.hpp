// The fund-holders' debts in the consolidated certificate. A fund-holder МО pays the executors that treat its
// attached people out of its per-capita money: a negative balance of a month is a monthly debt, a positive
// one repays the debt of earlier periods, and an amount entered for the repayment of per-capita debts covers
// both. These are pure functions over the consolidated row sets (the layouts' cell numbers): the cover, the
// folding of the monthly debt into the payable columns, the paraclinic debt of an ordering МО, the carry of
// the debt columns from month to month and the final recomputation at the last month of the period.
//
//   Triple month = ...;                    // the month's {fund-holder, executor, merged} sets
//   cover_debts(month[2]);                 // polyclinic layout, attachment view 2
//   PDOLG_FD(month, 2015, 5);
//   PWORK10_M(month, period, 72, 2, "2015");
//   month_carry(period[2], month[2], carry_cells(1, 2015));
#pragma once

#include <array>
#include <string>

#include "reports/certificates/sprrow.hpp"

namespace tarvel::reports::certificates {

// The three sets of the consolidated certificate: the fund-holder set (index 0), the executor set (1) and
// the merged set (2). Row 1 of each is its total row, data rows follow from row 2.
using Triple = std::array<RowSet, 3>;

// Cells of the polyclinic layout the debts use.
namespace pol {
constexpr int kBasic = 11;       // the fund-holder's basic per-capita amount
constexpr int kExecutors = 14;   // the executors' care for the fund-holder (negative)
constexpr int kTotalApp = 16;    // "Итого по АПП"
constexpr int kTotal1 = 28;      // "Итого"
constexpr int kRepayment = 34;   // repayment of per-capita debts
constexpr int kTotal2 = 38;      // "Итого"
constexpr int kEarlier = 46;     // "Долг|пред.|периода"
constexpr int kFinal = 47;       // "Окончат|с учет.|долга"
constexpr int kCarried = 48;     // "Долг|переход"
constexpr int kMonthly = 50;     // monthly debt
constexpr int kRepaid = 51;      // repaid debt
constexpr int kCoverA = 10;      // n + 10: the part of the monthly debt covered by the repayment
constexpr int kCoverB = 11;      // n + 11: the part of the earlier debt covered by the repayment
}  // namespace pol

// The keys whose debt, in 2015, was settled apart: from the month given on they carry no debt.
struct SettledKey {
    const char* key;
    int from_month;
};
// The key's settled-from month in the year, 0 when the key carries its debt.
int settled_from(const std::string& key, int year);

// The cover of one month's merged polyclinic set: per data row, with x = c11 + c14, the repayment R = c34
// and the earlier debt D = c46, the monthly debt c50 or the repaid debt c51 and the covered parts A (n+10)
// and B (n+11); each is added to row 1.
void cover_debts(RowSet& merged);

// `PDOLG_FD`: folds the monthly debt into the payable columns of the merged set (c16, c28, c38 += c50 on
// every row when row 1 has one), computes the final settlement c47 and the carried debt c48 of each data
// row (summed into row 1), applies the keys settled apart, and sets c47 := c38 on every row of the
// fund-holder and executor sets.
void PDOLG_FD(Triple& t, int year, int month);

// `PDOLG_PAR`: the paraclinic debt of the ordering МО on an all-care set (layout 1205, 2015-2019).
void PDOLG_PAR(RowSet& s, int year);

// The debt cells a carry moves: P the earlier debt, C the carried debt.
struct DebtCells {
    int P = 0, C = 0;
};
// The debt cells of a kind's consolidated layout: polyclinic 46/48, all care 28/31, kind 10 7/12 before
// 2015 and 12/14 from 2015.
DebtCells carry_cells(int kind, int year);
// The paraclinic debt cells of the all-care layout: 29/32.
inline DebtCells paraclinic_cells() { return {29, 32}; }

// The month carry, after the month's triple was added into the period's: each data row of the period's
// merged set whose key the month's merged set holds gets P := P - C + the month's C and C := the month's C;
// a row the month lacks keeps what was summed. Row 1 then sums P and C of all data rows.
void month_carry(RowSet& period_merged, const RowSet& month_merged, DebtCells cells);

// The final recomputation at the last month of the period (kinds 1 and 14), when the period's merged row 1
// has an earlier debt: the fund-holder set takes P by key from the merged set, and its settlement S and
// carried debt C are recomputed from the per-capita amount B and the total T (polyclinic S c47, B c11, T
// c38; all care S c30, B n+6, T n+7, with P c28 and C c31).
void final_recompute(Triple& t, int kind, int year, int month);

// `PWORK10_M`: adds a month's triple into the period's: cells 2..n and n+6.. of the total rows and of the
// data rows matched by key (a new key is appended and the set re-sorted); executor sub-rows of set 2 are
// merged for the attachment views 2 and 4.
void PWORK10_M(const Triple& month, Triple& period, int n, int attach_view, const std::string& year);

}  // namespace tarvel::reports::certificates
