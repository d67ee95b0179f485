// The settlement statement of a reception ("Расчетная ведомость"): the tables that follow the head lines of
// each statement part, built from the statement lines `LDAT` of the reception with the table generator, one
// row per financing key and insurer. Ambulance (`IMPSP`), paraclinic (`IMPPCLINIC`), polyclinic and
// stationary (`IMPPOLSTAC`) care each have their own layout; `STREMPTYC`/`STREMPTYN` are the two small row
// builders that the report builders share.
//
// Every statement returns false when `LDAT` has no lines at all (its head is still written), else true; the
// generator's row tables are deleted afterwards.
#pragma once

#include <string>
#include <vector>

#include "intake/reception/context.hpp"
#include "platform/value/value.hpp"

namespace tarvel::intake {

// Appends a row of n empty texts.
void STREMPTYC(std::vector<std::vector<Value>>& rows, int n);
// Appends a row of n zeros whose first k - 1 cells are empty texts.
void STREMPTYN(std::vector<std::vector<Value>>& rows, int n, int k = 2);

// The statement tables of a part (2 all lines; 1, 0 and 4 the lines with `OVER_MZ` 1, 0 and 4) appended to
// `doc` (lines with the generator's line-art placeholders), by the reception's kind of care; the first line
// of `doc` is padded to the width of the widest table.
bool statement_tables(Reception& r, int part, std::vector<std::string>& doc);

bool IMPSP(Reception& r, std::vector<std::string>& doc, int part);
bool IMPPCLINIC(Reception& r, std::vector<std::string>& doc, int part);
bool IMPPOLSTAC(Reception& r, std::vector<std::string>& doc, int part);

}  // namespace tarvel::intake
