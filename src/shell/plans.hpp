// The month tables of an МО's fund parameters edited as 12-month grids: the monthly plans (`PLANM`) and the
// other financing (`OTHER`), keyed by year, МО and month, their values the fields between the key and the
// audit stamp.
//
// A save writes only the months the operator changed since the grid was loaded, and in them only the changed
// values, onto the row as it stands now (shell/rowsave.hpp), so what another workstation stored meanwhile in a
// cell left alone stays. A month whose row ends with every value zero is stamped and deleted; a month without a
// row (never there, or emptied by another workstation since the load) is appended with the changed values
// only, stamped. A month whose row another workstation holds is left and named once in "Данные захвачены
// другим пользователем !"; one whose write failed, in "Данные не записаны !".
#pragma once

#include <string>
#include <vector>

#include "platform/value/number.hpp"

namespace tarvel::shell {

struct MonthGrid {
    std::string alias;                      // "PLANM" or "OTHER"
    int lpu = 0, year = 0;
    std::vector<std::string> fields;        // the value fields, in the table's order
    std::vector<std::vector<Num>> loaded, value;  // [month - 1][index of the field]
};

// The grid of an МО in a year: 12 months of zeros, overwritten by the МО's rows of the year.
MonthGrid load_month_grid(const std::string& alias, int lpu, int year);

struct MonthSaved {
    int written = 0, appended = 0, deleted = 0;
    std::vector<int> held;    // months another workstation held
    std::vector<int> failed;  // months whose write failed
};
// Writes the changed months back (see above); tells the months not written once.
MonthSaved save_month_grid(const MonthGrid& grid);

}  // namespace tarvel::shell

namespace tarvel::shell {

// `VIEWPLANM(nKind)`: the monthly plan of the current МО (0 polyclinic, 1 hospital) in the working year;
// `VIEWOTHER()`: its other financing. Editable with the right on the table, saved when the grid closes.
void VIEWPLANM(int kind, int lpu, const std::string& name);
void VIEWOTHER(int lpu, const std::string& name);

// The yearly plan of an МО (`PLANY`, up to 2009): its four values, zeros without a row.
std::vector<Num> load_year_plan(int lpu, int year);
// Writes the plan back as a month of the grids is: the changed values onto the row as it stands, a new one (or
// one deleted since the load) appended with the changed values when one is not zero, one left all zero stamped
// and deleted. "written", "appended", "deleted", "held" or "failed" (told) or "" (nothing to do).
std::string save_year_plan(int lpu, int year, const std::vector<Num>& loaded, const std::vector<Num>& value);
// `VIEWPLANY()`: the form of the yearly plan of the current МO in the working year.
void VIEWPLANY(int lpu, const std::string& name);

// The parameter editor of an item of the МО's parameter menu for the МО on which the register `LPU` stands
// (the items not built yet open nothing).
void MO_PARAM_EDITOR(int code, int month);

}  // namespace tarvel::shell
