// Financing rules and the code-to-name lookups of the reference books.
//
// Who pays for a case: `GETFINANS` gives, for an МО, a month of the working year `CSETYEAR`, the patient's
// insurer and the kind of care, the financing key (`SMOFINKEY`) for working and for non-working patients.
// A key is STR(SMOFIN, 2) + "_" + STR(POP, 1) + "_" + STR(SMO, 2) of the deciding contract of `FNS`, or
// "-1" when no contract decides.
//
// The lookups read the tables open under their aliases (`SMO`, `SMOHIST`, `FNS`, `LPU`, `SPIMNS`, `MES`,
// `MES_MOD`, `RSRCH`, `CNDPTAR`, `V018`, `V019`, `V022`, `HMP_MOD`, `HMP_P17`), seek in their order 1 and
// put every table they moved back on the row and the order it stood on. A table that is not open reads as
// one without the row sought.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/value/date.hpp"
#include "platform/value/value.hpp"

namespace tarvel::shell {

// The two financing keys of a case.
struct FinKeys {
    std::string working;     // key for working patients (the reception stores it in SMOFIN1)
    std::string nonworking;  // key for non-working patients (SMOFIN)
    bool operator==(const FinKeys&) const = default;
};

// The key of no contract.
inline constexpr std::string_view kNoFinKey = "-1";

// `GETFINANS`: the financing keys of a case. `by_contract` false gives {"-1", "-1"} (the reception passes
// FINLPU(МО, month)). `stac`: 1 polyclinic (and every kind other than hospital), 2 hospital. `pens`: the
// row's pensioner flag; "D" makes the non-working key the working one for insurers 42 to 45 from April 2011
// and for insurer 1 from December 2011. `tariff`: the row's tariff code, for the hospital rule of February
// and March 2011 (insurers 42 to 45, tariffs 1202, 1242, 1378, 1236: the non-working key is the working one).
//
// When the private variable `AFINANS` (an array, created empty by the reception) is visible, the pair
// found for an insurer is kept there, keyed by the insurer, the month, the МО searched, the kind of care and
// the year, and reused; the flag and tariff adjustments apply to the answer only, never to the kept pair.
FinKeys GETFINANS(bool by_contract, int lpu, int month, int smo, int stac, const Value& pens = Value(),
                  std::optional<int> tariff = std::nullopt);

// `FINLPU`: whether the МО is financed by contract in the month: from "2010" always; before, when `FNS`
// holds a contract of the МО with a paying insurer covering the month.
bool FINLPU(int lpu, int month);
// `FINLPU3`: whether the МО has a contract paid by insurer 3 for polyclinic or all care and non-working or
// all population covering the month.
bool FINLPU3(int lpu, int month);

// `SEEKSMOHIST`: the population status of insurer `smo` at `date` from its history, `def` when the history
// has no row for the date; `orig` (the insurer asked for) switches the regional fixed statuses.
int SEEKSMOHIST(int smo, Date date, int def, int orig);

// `SEEKSMO`: the insurer's trimmed name, or STR(smo, 2); with `uninsured`, code 0 gives "Незастрахованные".
std::string SEEKSMO(int smo, bool uninsured = false);
// `SEEKSMOFIN`: the text of a financing key: "-1" gives "Неидентифицированные "; otherwise the paying
// insurer's name followed, for a population other than "all" or a contract kind (96 to 100), by a bracketed
// note of the population and the contract kind.
std::string SEEKSMOFIN(std::string_view key);

// `SEEKLPU`: the МО's trimmed name, or STR(code, 4).
std::string SEEKLPU(int code);
// `SEEKTER`: the top-level territory of the МО (the register climbed by `NPPPREV` to 0): its trimmed name,
// or with `as_array` {name, code}; "" (code 0) when the МО is not in the register. A loop in the register
// ends the climb at the row where it closes.
Value SEEKTER(int code, bool as_array = false);
// `SEEKTERLPU`: territory name + ", " + МО name, or "" when the МО is not in the register.
std::string SEEKTERLPU(int code);
// `SEEKCITY1`: {name, code} of the group of a settlement code (see the module for the rule).
Value SEEKCITY1(std::string_view settlement);
// `SEEKMES`: the name of a standard of care, with its model when `model` is not 0.
std::string SEEKMES(int code, int model = 0);
// `SEEKRSRCH`: the research's name, followed by the short name of its condition in brackets.
std::string SEEKRSRCH(std::string_view id, int cond = 0);

// High-tech care: the kind's name valid in a month ("YYYYMM"), the patient model's name, the method's name,
// the kind of treatment, and the name of a high-tech group of the tariff book at a date.
std::string SEEKVID_HMP(std::string_view id, std::string_view yyyymm);
std::string SEEKMOD_HMP(int code, std::string_view yyyymm);
std::string SEEKMET_HMP(int id, std::string_view kind, std::string_view yyyymm);
std::string SEEKLECH_HMP(int n);
std::string SEEKHMP_P17(int id, Date date);

// Whether the current row of `SUMSMO` / `SUMSMOM` carries any amount.
bool FSUMSMO();
bool FSUMSMOM();

}  // namespace tarvel::shell
