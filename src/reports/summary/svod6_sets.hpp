// The column sets of the summary report as data: for each kind of care its columns (number, caption, width,
// decimals, flags, the period or option under which the entry applies, and the quantity credited to it) and
// its two levels of column groups; `build_set` turns the set of a run into the generator's lists.
#pragma once

#include <string>
#include <vector>

#include "shell/gener.hpp"

namespace tarvel::reports::summary {

// When an entry applies. Periods are year * 100 + month of the run's last month.
enum class Span { Any, OneMonth, Months };
struct Cond {
    int from = 0, to = 999999;
    Span span = Span::Any;
    int nvidpf = -1;  // -1: any
    int vidtar = -1;  // -1: any
    bool extra = false;  // only with extra funds
    int vidstac = -1;    // -1: any
};

// One column entry. Captions are UTF-8 here; "{name}" is the name column ("Наименование " + the partner
// word, width 31 unless given), "{sum}" the sum caption of the run. Flags as in the statements' columns: Z
// prints zeros, T totals, H drops an empty column. Of entries with one number the first that applies holds.
struct SetCol {
    int no;
    const char* caption;
    int width, dec;
    const char* flags;
    const char* credit;  // the quantity credited, for the reader
    Cond when{};
};
struct SetGroup {
    int level;  // 1 group, 2 subgroup
    const char* caption;
    int first, last;
    Cond when{};
};
struct ColumnSet {
    const char* name;
    std::vector<SetCol> cols;
    std::vector<SetGroup> groups;
};

// What picks and shapes a set.
struct SetRun {
    int vid = 1, vidtar = 1, nvidpf = 0, vidpar = 0, vidstac = 0;
    int period = 0;        // year * 100 + the last month
    bool one_month = true;
    bool extra = false;
    std::string word;         // partner word, code page 866
    std::string sum_caption;  // code page 866
};

struct BuiltSet {
    std::vector<shell::MGCOLUMN> columns;  // column 1 is the name
    std::vector<shell::MGGROUP> groups, subgroups;
    int n = 0;  // columns of the set, the name column included
};

// The set of the run's kind of care, or null for a kind whose set is not held here.
const ColumnSet* column_set(const SetRun& r);
// The interpreter: the entries that apply, in number order, with the groups that apply.
BuiltSet build_set(const ColumnSet& set, const SetRun& r);

// The numeric width n of the rows of a run: the set's columns (the name column included), less the two
// pensioner columns of kinds 1 and 16.
int set_width(const SetRun& r);

// The sum caption of a run: "Сумма|с/инд", or "Сумма" for the tariffs 6 and 8 (code page 866).
std::string sum_caption(int vidtar);

}  // namespace tarvel::reports::summary
