// The tariff codes an МО may be paid for (`LIC`): per МО, tariff code and licence slot, date intervals
// (an empty end: open). A tariff is allowed in a month when an interval of its slot covers the month. The
// editor of a month turns flags into interval changes: an allowed month joins the interval that ends just
// before it or begins just after it, a disallowed one splits or shortens the interval that covers it.
#pragma once

#include <optional>
#include <string>

#include "platform/value/date.hpp"

namespace tarvel::dbf {
class Area;
}

namespace tarvel::shell {

struct LicInterval {
    Date begin, end;  // end empty: open
};

// The interval of a slot shown for a month: the first beginning in the month, else the last beginning
// before it; none when the МО has no such interval.
std::optional<LicInterval> lic_interval(int lpu, int tariff, const std::string& slot, int year, int month);
// Whether an interval covers a month.
bool lic_covers(const LicInterval& i, int year, int month);

// Whether the operator may toggle a slot's flag in a month: with the right on `LIC`; not when the slot's
// interval begins in the month on another day than the 1st, or ends in the month or the month before on
// another day than the last of its month; rights group 3 only on special tariffs, group 4 only on others.
bool lic_may_toggle(bool right, int group, bool special, const std::optional<LicInterval>& shown, int year,
                    int month);

// `SVLICENZ` for one slot: allows or disallows the tariff in the month beginning on `month_start`. Every
// change is made under the row's lock and stamped; false when a row was held elsewhere (nothing changed).
// Its rows are written as one group (dbf::RowGroup): a killed writer leaves the slot's intervals as they were
// or as they are to be.
bool lic_set(int lpu, int tariff, const std::string& slot, Date month_start, bool allow);

// `SAYST`: the label of a logical field of the current row: `yes` for true, `no` for false (code page 866;
// empty: "Да" and "Нет").
std::string SAYST(dbf::Area* a, const std::string& field, const std::string& yes = {}, const std::string& no = {});
// `EDITST`: toggles a logical field of the current row in place under its lock; a row held elsewhere gives
// "Данные захвачены другим пользователем !" and stays (false).
bool EDITST(dbf::Area* a, const std::string& field);

}  // namespace tarvel::shell
