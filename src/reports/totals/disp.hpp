// Period totals of dispensarisation (kind 11) and medical examinations (kind 12): the fixed rows by kind and
// stage, the detail rows by speciality, where one statement line goes among them, their order and their
// table. A line whose dispensarisation type or stage has no fixed row counts in no fixed row: `ITOGIDISP`
// says so and the caller notes it once.
#pragma once

#include <string>
#include <vector>

#include "platform/value/number.hpp"
#include "platform/value/value.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports::totals {

// A row of the dispensarisation table: cells 1-8 and the hidden cells 9-15.
struct DispRow {
    std::string name;            // 1
    std::string age;             // 2 (fixed rows: none)
    int pct = 0;                 // 3
    Num cases, visits, sum;      // 4, 5, 6
    bool as_text = false;        // 9: stage and detail rows print as text
    int disp_typ = 0, stage = 0; // 10, 11
    bool student = false;        // 12
    int column = 0;              // 13: 4 cases or 5 visits for a detail row, 0 for a fixed row
    bool minors = false;         // 14
    bool research = false;       // 15: the additional-research row of the in-depth first stage
    bool fixed = false;          // a row of PFILLVED11/PFILLVED12
};

// The fixed rows and the detail rows of a run.
struct DispRows {
    std::vector<DispRow> fixed, detail;
};

// `PFILLVED11` and `PFILLVED12`: append the fixed rows of kinds 11 (21 rows) and 12 (10 rows).
void PFILLVED11(std::vector<DispRow>& rows);
void PFILLVED12(std::vector<DispRow>& rows);

// One statement line as the dispensarisation rules read it, figures already signed and of the line's
// population half; `label`, `age` and `pct` are its detail row's label (`FDOCNAME`), age label (`FTYPED`)
// and percent.
struct DispLine {
    int disp_typ = 0, disp_level = 0, disp_oplat = 0, detail = 0;
    bool student = false;  // `PENS` "S"
    Num visit, sum_k, sumv2, sum_sngl;
    std::string label, age;
    int pct = 0;
};
struct DispOptions {
    int vid = 11;          // 11 dispensarisation, 12 medical examinations
    int vidtar = 1;
    bool exams = false;    // the specialists' examinations (detail rows) are shown
    bool research = false; // research lines are shown
};
// `ITOGIDISP`: adds the line to its fixed rows and, with the examinations shown, to its detail rows.
// False when the line counts but its type (or, for the stage rows, its stage) has no fixed row: kind 11's
// types outside 1, 2, 7-10, kind 12's outside 3-6; a stage outside 1-2 counts in its kind row only, kind
// 12's type 6 at stage 2 in rows 3 and 8 only.
bool ITOGIDISP(const DispOptions& o, const DispLine& l, std::vector<DispRow>& fixed, std::vector<DispRow>& detail);

// `FSORTDISP`: the rows in print order (a fixed row before its detail rows).
void FSORTDISP(int vid, std::vector<DispRow>& rows);

// What `PRINTDISP` hands the generator: the columns, the upper groups and the rows as cells.
struct DispTable {
    std::vector<shell::MGCOLUMN> cols;
    std::vector<shell::MGGROUP> groups;
    std::vector<std::vector<Value>> rows;
};
DispTable disp_table(const std::vector<DispRow>& fixed, const std::vector<DispRow>& detail, int vid, bool exams);
// `PRINTDISP`: the laid-out table.
shell::MGREPORT PRINTDISP(const std::vector<DispRow>& fixed, const std::vector<DispRow>& detail, int vid, bool exams);

}  // namespace tarvel::reports::totals
