// The groups of the КСГ book valid at a date: order 1 by the grouper's code, profile group and group,
// order 2 by the grouper's code and group.
#pragma once

#include <optional>
#include <string>

#include "platform/value/date.hpp"
#include "platform/value/number.hpp"

namespace tarvel::intake::controls {

// The grouper's code of a stay: 0 before 01.10.2016, 1 for the round-the-clock purpose "К", else 2.
int ksg_code(Date date, const std::string& purpose);

struct KsgGroup {
    long kpg = 0, ksg = 0, model = 0;
    Num kz, koef_up, koef_up2, dzp;
    std::string name, ksg_num, ksg_num2, param_ex;  // texts trimmed
    // The federal number: "0" for group 0.
    std::string federal() const { return ksg == 0 ? "0" : ksg_num2; }
    // The management coefficient: `KOEF_UP2` from 01.02.2021 for a closed town, or for models 9 and 10 at
    // МО number 433; else `KOEF_UP`.
    Num management(Date date, bool closed_town, long mo_number) const;
};
// The group of a profile group and group (order 1) / of a group (order 2) valid at the date.
std::optional<KsgGroup> ksg_group(const std::string& purpose, long kpg, long ksg, Date date);
std::optional<KsgGroup> ksg_group2(const std::string& purpose, long ksg, Date date);

// The display text of a group: "Нефрология" for profile group 18 without a group, else the name with
// " (м." model [", " federal number in form 1] ")"; form 1 puts the profile group and the printed number in
// front. Not found: "" in form 0, the numbers and " ***" in form 1.
std::string FSEEKKSG(const std::string& purpose, long kpg, long ksg, Date date, int form = 0);

// The first group (in number order) of a profile group of the care conditions `usl_ok` valid at the date
// whose tags contain `tag` / whose tag value ("{IVF=1-3,5}") holds the number (kind "N") or the text as one
// item (kind "C"); 0 when none.
long FSEEKKSG3(int usl_ok, long kpg, const std::string& tag, Date date);
long FSEEKKSG4(int usl_ok, long kpg, const std::string& open, const std::string& close, const std::string& value,
               const std::string& kind, Date date);

// The class (`IDC`) of a diagnosis of `MKB` valid at the date, 0 when none.
long FSEEKMKB(const std::string& code, Date date);
// An age in words: "1 год", "3 года", "5 лет", "12 лет".
std::string FAGE2STR(long years);

}  // namespace tarvel::intake::controls
