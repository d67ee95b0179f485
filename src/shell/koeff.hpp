// The factors on the tariff (`KFT`) per month, МО (0: all МО), place, purpose, tag text and kind of case, and
// their 12-month grid opened from the navigator (F2): load, edit, save and the copy of a whole month.
//
// A save writes only the cells the operator changed since the grid was loaded, so a value another operator
// stored meanwhile in a cell left alone stays. The copy of a month takes the table's lock before it changes
// anything and changes nothing when another holds a row; it rewrites the target month row by row, so a
// copy cut off at any moment never leaves two rows with one key.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::dbf {
class Area;
}

namespace tarvel::shell {

// The key parts of a coefficient column: place, purpose, tag text, kind of case.
struct KftKey {
    int place = 0;
    std::string purpose = " ";
    std::string param_ex = " ";
    int typ_care = 0;
    bool operator==(const KftKey&) const = default;
};

// `FPLACPURP(nColumn, cYYYYMM)`: the key parts of a column in a month.
KftKey FPLACPURP(int column, const std::string& yyyymm);
// The columns of the grid in a year (hidden ones included).
std::vector<int> kft_columns(int year);
// The seek key of order 1 of `KFT`.
std::string kft_seek_key(int year, int month, int lpu, const KftKey& key);
// The place, purpose, tags and type of care of the current row of `KFT`.
KftKey key_of_row(dbf::Area* a);

// The grid of an МО (0: all МО) in a year: per month (1 to 12) and column the value when loaded and now.
struct KftGrid {
    int lpu = 0, year = 0;
    std::vector<int> cols;
    std::vector<std::vector<Num>> loaded, value;  // [month - 1][index of the column]
    int index(int column) const;                  // -1 when the year has no such column
};
// The values of the grid from the table `KFT`: the МО's own row, else the row for all МО, else 1.000.
KftGrid load_kft(int lpu, int year);

// `PSAVEKFT`: writes the changed cells (0 is 1.000): into the МО's row under its lock, stamped, or as a new МО
// row when the value differs from the row for all МО (or, without one, from 1.000). A row another
// workstation holds stays as it is; its month is named once in "Данные захвачены другим пользователем !" (one
// whose write failed, in "Данные не записаны !"). The grid keeps such a month's typed values, shown bold, and
// its next save (F9, the close) tries them again.
struct KftSaved {
    int written = 0, appended = 0;
    std::vector<int> held;  // months with a cell not written (held by another workstation, or its write failed)
};
KftSaved PSAVEKFT(const KftGrid& grid);

// The copy of every row of a month (all МО) onto another month.
// Failed: a row or the group's log could not be written; nothing of the copy stands.
enum class KftCopy { Done, Invalid, Held, Failed };
KftCopy copy_kft(int from_year, int from_month, int to_year, int to_month);

// `VIEWKOEFTAR(nLpu, cCaption)`: the grid of an МО (or of all МО with 0). An operator with the right on `KFT`
// has the copy (F5) and the report (F9) in every grid, edits the cells of an МО's grid, and the grid is
// saved when it closes.
void VIEWKOEFTAR(int lpu, const std::string& caption);

// The territorial factors (`KOEFF`) of a territory, district or МО in a year, per month (1 to 12): the
// polyclinic, hospital and intensive-care factors and the flag of the reduction by the method.
struct KoeffMonth {
    Num polyclinic, hospital, intensive;
    bool lows = false;
    bool operator==(const KoeffMonth&) const = default;
};
struct KoeffGrid {
    int code = 0, year = 0;
    std::vector<KoeffMonth> loaded, value;  // [month - 1]
};
// The factors 1.000 and the flag off, overwritten by the fields of the code's row of the month.
KoeffGrid load_koeff(int code, int year);
// Writes the months whose values the operator changed (a factor 0 is 1.000), and only the changed fields:
// a row back to all 1.000 without the flag is deleted, a new row is appended only with a factor or the flag
// set; each under its lock and stamped. A month whose row another workstation holds stays as it is and is
// named once in "Данные захвачены другим пользователем !".
KftSaved save_koeff(const KoeffGrid& grid);

// `VIEWKOEF(nCode, nYear, cCaption, nMode)`: the grid of territorial factors, editable with mode 1 by an
// operator with the right on `KOEFF`, then saved when it closes.
void VIEWKOEF(int code, int year, const std::string& caption, int mode);

// The report of the factors on the tariff of a month of the working year (F9 of the grid), built by the
// table generator; none set: F9 saves the grid and reports nothing.
void set_kft_report(std::function<void(int month)> report);

}  // namespace tarvel::shell
