// The editor of the tariff codes an МО may be paid for in a month (`VIEWLICENZ`): the tariffs of a kind of
// care with one or two flags (the licence slots of the kind), loaded from the intervals of `LIC` and turned
// back into interval changes when the grid closes; its reports of the month and of all intervals.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/gener.hpp"
#include "shell/licenz.hpp"

namespace tarvel::shell {

// A tariff of the grid.
struct LicTariff {
    int npp = 0, typed = 0, funicum = 0;
    std::string name;  // code page 866
    bool special = false;
    std::string slot[2];  // the slots of its two flags ("" for none)
    bool flag[2] = {false, false}, loaded[2] = {false, false};
    std::optional<LicInterval> shown[2];  // the interval of each slot shown for the month
};

// The licence slots of a tariff of a kind of care (0 polyclinic, 1 hospital, 2 paraclinic) by its FUNICUM;
// the second is "" when the tariff has one flag only.
std::pair<std::string, std::string> lic_slots(int kind, int funicum);

// The tariffs of the kind in the tariff book's order of kind and code, with their flags of the month.
std::vector<LicTariff> lic_load(int lpu, int kind, int year, int month);

// `SVLICENZ`: every flag changed since loaded becomes its interval change (each under its row's lock, stamped);
// a change whose row another workstation held is left and told once. The changed flags become the loaded
// ones. False when any was held, or when the save could not be made whole: then nothing of it stands, its flags
// stay as typed and not loaded, and "Данные не записаны !" is told.
bool lic_save(int lpu, std::vector<LicTariff>& rows, int year, int month);

// The reports (document 14) over the grid's rows in their order: the month's allowed tariffs, or every
// interval of the МО per slot (`lpu_name` trimmed).
MGREPORT lic_report_month(int kind, const std::string& lpu_name, int year, int month, const std::vector<LicTariff>& rows);
MGREPORT lic_report_general(int lpu, int kind, const std::string& lpu_name, const std::vector<LicTariff>& rows);

// `VIEWLICENZ(nKind, nMonth)` for the МО `lpu` in the working year.
void VIEWLICENZ(int kind, int month, int lpu, const std::string& name);

}  // namespace tarvel::shell
