// The tariff coefficient of an МО in a month of the working year: the territorial factor (`KOEFF`, per
// territory, district or МО, inherited up the register's tree) times the factor on the tariff (`KFT`, per
// МО or for all МО, by place, purpose, tags and kind of case), with the intensive-care factor of the months
// configured for it. The lookups read the tables open under their aliases (`KOEFF`, `KFT`, `LPU`) and put
// them back on their order and row.
#pragma once

#include <string>

#include "platform/value/number.hpp"
#include "platform/value/yearmonth.hpp"

namespace tarvel::shell {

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
