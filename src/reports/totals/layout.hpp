// Period totals: the column layouts of the section tables as data, and the small interpreter that turns a
// layout and its rows into a laid-out table of a document (the key columns dropped by grouping, empty
// optional columns dropped, the table generator's lines appended).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/value/value.hpp"
#include "reports/totals/printers.hpp"
#include "reports/totals/sections.hpp"

namespace tarvel::reports::totals {

// One column of a layout: 'T' text, 'H' text dropped when every row leaves it empty, 'N' a number that prints
// zeros, is totalled and is dropped when empty, 'E' a number that prints no zeros (an empty placeholder), 'R'
// the ratio of columns a / b. Captions are UTF-8 here; a Latin letter in them is the system's own.
struct ColSpec {
    const char* caption;
    char kind;
    int width, dec = 0, a = 0, b = 0;
};
struct GroupSpec {
    const char* caption;
    std::vector<int> columns;
};

// When the key columns "Тип" and " %" are dropped for being empty.
enum class KeyRule {
    ByGrouping,    // "Тип" kept for groupings 0, 1 and 3, " %" for grouping 0
    TypeForTwo,    // "Тип" dropped when empty only for grouping 2, " %" kept for grouping 0
};

struct Layout {
    std::string title;  // code page 866
    bool numbers = false;
    std::vector<ColSpec> cols;  // cols[0] is column 1
    std::vector<GroupSpec> up, low;
    KeyRule keys = KeyRule::ByGrouping;
    bool percent = true;  // the key has the percent column 3
};

inline constexpr const char* kExtraGroup = "В т.ч.|из средств|МБТ субъекта|сверх БП ОМС";

ColSpec& col(Layout& l, int n);
// Columns 4 on of a six-cell day block and the like are repeated; this appends them.
void append(std::vector<ColSpec>& to, std::initializer_list<ColSpec> cs);

// Section rows under their layout: label, age label and (with `percent`) the percent, then a cell per column.
void lay_out(TotalsDoc& d, Layout l, const std::vector<SectionRow>& rows, int profil);
// Rows already made of cells, one per column ('H' columns that every row leaves empty are dropped).
void lay_out_table(TotalsDoc& d, Layout l, std::vector<std::vector<Value>> table);
// A number of a row printed as text (a group or sub-row): trimmed, zero as empty.
Value text_cell(Num x, int dec);

// The ratio cells of a row over the layout's ratio columns.
void ratios_of(Section& s, const Layout& l);
// A column's total over the rows that are not printed as text.
Num column_total(const Section& s, int n);
void clear_cells(Section& s, std::initializer_list<int> cells);

}  // namespace tarvel::reports::totals
