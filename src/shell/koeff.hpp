// The tariff coefficient of an МО in a month of the working year: the territorial factor (`KOEFF`, per
// territory, district or МО, inherited up the register's tree) times the factor on the tariff (`KFT`, per
// МО or for all МО, by place, purpose, tags and kind of case), with the intensive-care factor of the months
// configured for it. The lookups read the tables open under their aliases (`KOEFF`, `KFT`, `LPU`) and put
// them back on their order and row.
#pragma once

#include <string>
#include <string_view>

#include "platform/value/number.hpp"
#include "platform/value/yearmonth.hpp"

namespace tarvel::shell {

// The key parts of a coefficient column: place, purpose, tags and kind of case.
struct PlacePurpose {
    long place = 0;
    std::string purpose = " ", param_ex = " ";
    long typ_care = 0;
    bool operator==(const PlacePurpose&) const = default;
};
// `FPLACPURP`: the key parts of column `column` in the month `yyyymm`.
PlacePurpose FPLACPURP(int column, std::string_view yyyymm);

// The three factors of a tariff coefficient.
struct TariffFactors {
    Num territorial = Num(1), tariff = Num(1), intensive = Num(1);
};
// The factors of an МО in a month (year and month given) at a place: the territorial factor, the factor
// on the tariff and the intensive-care factor (1 outside its months).
TariffFactors tariff_factors(long lpu, YearMonth month, long place, const std::string& purpose,
                             const std::string& param_ex = "", long typ_care = 0);
// `GETKOEF`: the coefficient of an МО in a month of the working year `CSETYEAR` (mode 0).
Num GETKOEF(long lpu, int month, long place = 1, const std::string& purpose = " ", const std::string& param_ex = "",
            long typ_care = 0);

}  // namespace tarvel::shell
