// Two table routines of the hospital documents: `FSV4E_1` flattens group rows with their sub-rows into rows
// for the table generator, `PMASK2` adds the numeric columns of one row into another.
#pragma once

#include <vector>

#include "platform/value/value.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports::summary {

using TableRows = std::vector<std::vector<Value>>;

// `FSV4E_1`: for each row (a progress line with the first 31 characters of its name cell `name_col`) a copy
// of its first `cols.size()` cells (numbers stay numbers and are totalled), then its sub-rows (the array in
// cell `sub`, each an array of cells) sorted by their upper-case name padded to 50, each with the cells before
// `first_num` as they are and the cells from `first_num` on as text ("" for 0, else the number with the
// column's decimals), so the totals count each line once. Cells are numbered from 1.
TableRows FSV4E_1(const TableRows& rows, const std::vector<shell::MGCOLUMN>& cols, int sub, int name_col = 1,
                  int first_num = 4);

// `PMASK2`: adds the numeric cells 4-9, 15-18, 23-26, 31-33 and 36-41 of row `src_row` of `src` into row
// `dst_row` of `dst` (rows numbered from 1); the other cells are untouched, and a cell or row that is not
// there is skipped.
void PMASK2(TableRows& dst, int dst_row, const TableRows& src, int src_row);

}  // namespace tarvel::reports::summary
