// Periods of a reception and attributes of an МО in a month: the admissible periods of a statement file,
// the resubmission kind of a record, the МО's fund-holder status, category and care levels, age profile,
// ambulance attribute and dates from the register `LPU` and its history `LPUHIST`, the per-capita and flat
// tariffs of `TARPF`, and the coefficient sets of `KOEF` that the pricing applies and the statement lists.
//
// The lookups leave the order and position of the tables they read as they found them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "intake/reception/context.hpp"
#include "platform/value/number.hpp"

namespace tarvel::intake {

// `FPR_NOV(m)`: the resubmission kind of the current `SRC` record for the month m (YYYYMM): 0 unless the
// record has `PR_NOV` 1, m is filled and lies before the period; then by `DEL_PREV` 0 gives 2, 5 gives 1,
// 9 gives 3, any other value 0.
int FPR_NOV(const Reception& r, std::string_view month);

// `FPERIOD2`: the admissible periods of the file, the reception period last. May add to `APR_NOV0`.
std::vector<AdmissiblePeriod> FPERIOD2(Reception& r);

// The value of an attribute of the current `LPU` row at a date from `LPUHIST` (`SEEKLPUHIST`); nothing
// when the history holds no row of that МО and attribute valid at that date.
std::optional<Value> SEEKLPUHIST(std::string_view field, Date date);

// МО attributes in a month (YYYYMM). An МО that is not in the register, not financed or closed before the
// month gives 0 / false.
bool DEFMASTER(int lpu, std::string_view yyyymm, int vid);
int DEFLPU_AGE(int lpu, std::string_view yyyymm);
int DEFSKOR_MP(int lpu, std::string_view yyyymm);
// The МО's category and care levels: {category, level (3 characters), `USL_OK`, high-tech 0/1, department}.
struct CategoryRow {
    int category = 0;
    std::string level;
    int usl_ok = 0;
    int hmp = 0;
    std::string podr;
    bool operator==(const CategoryRow&) const = default;
};
std::vector<CategoryRow> DEFCATEGORY(int lpu, std::string_view yyyymm);
// `DEFLPU_BE`: {start, end} of the МО valid at a date.
std::pair<Date, Date> DEFLPU_BE(int lpu, Date date);

// `FSEEKTARPF`: the `TARPF` tariff of a type and МО valid at a date, 0 when none.
Num FSEEKTARPF(int typ, int lpu, Date date);

// `FSAYKOEFF`: a coefficient as text without leading blanks and trailing zeros of the fraction.
std::string FSAYKOEFF(Num value);

// `DEFKOEF16`: the coefficient set of an МО, kind of care and period for its category rows: {period, rows};
// a row is {value, formula text, used flag, comment, ID, TYP, USL_OK, COD_LPU, PARAM_EX, TYP2, level,
// high-tech flag, department, DATEBEG, DATEEND}.
Value DEFKOEF16(int lpu, int vid, std::string_view yyyymm, const std::vector<CategoryRow>& cats);
// Positions of the coefficient row's slots (Value::at counts from 1).
enum KoefSlot { kKoefValue = 1, kKoefFormula, kKoefUsed, kKoefComment, kKoefId, kKoefTyp, kKoefUslOk, kKoefLpu,
                kKoefParamEx, kKoefTyp2, kKoefLevel, kKoefHmp, kKoefPodr, kKoefBeg, kKoefEnd };

// `PPRINTKOEF`: the coefficients flagged as used in `AKOEFF`, appended to statement lines.
void PPRINTKOEF(const Reception& r, std::vector<std::string>& lines);

// The statement lines of the admissible periods of an own file with more than one of them.
void period_lines(const Reception& r, std::vector<std::string>& lines);

// The name of a month of a YYYYMM text + "," + the year when it is not the working year.
std::string month_text(std::string_view yyyymm, std::string_view working_year);

// The preparation of the periods (admissible periods, `ACATEGORY`, `AKOEFF`) and of the МО's attributes
// (`LMASTER`, the age profile, `LPF_SP`), installed into the reception's steps with the month and
// resubmission kind of the sums pass, the statement lines and the ambulance attribute of the gates.
[[nodiscard]] bool prepare_periods(Reception& r);
void prepare_attributes(Reception& r);

}  // namespace tarvel::intake
