// Period totals, kinds 11 (dispensarisation) and 12 (medical examinations): the fixed rows by kind and stage
// and the detail rows by speciality, and where one statement line goes in them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/value/number.hpp"

namespace tarvel::reports::totals {

// A row of the dispensarisation tables.
struct DispRow {
    std::string name;                // code page 866
    std::optional<std::string> age;  // the age label of a detail row
    int pct = 0;
    Num cases, visits, sum;  // columns 4, 5 and 6
    bool as_text = false;    // stage and detail rows print as text (they stay out of the totals line)
    int disp_typ = 0, stage = 0, student = 0;
    int column = 0;  // of a detail row: 4 the cases, 5 the visits (0 for the fixed rows)
    int minors = 0, extra_research = 0;
};

struct DispRows {
    std::vector<DispRow> fixed, detail;
};

// The fixed rows of kind 11 (21 rows) or 12 (10 rows), numbers at zero.
std::vector<DispRow> disp_fixed_rows(int vid);

// One statement line of dispensarisation or examination, its figures signed.
struct DispLine {
    int disp_typ = 0, disp_level = 0, disp_oplat = 0, detail = 0;
    bool student = false;  // `PENS` "S"
    Num visits, sum_k, sumv2, sum_sngl;
};
struct DispOptions {
    int vid = 11, vidtar = 1;
    bool exams = false, research = false;  // specialists' examinations shown, research shown
};
// The detail label of a line: the row label, its age label and percent.
struct DispLabel {
    std::string label;
    std::optional<std::string> age;
    int pct = 0;
};

// The line into the fixed rows of its kind and stage and, with the examinations shown, into the detail rows.
// A line of the other kind's types counts nowhere; a kind-11 type without a fixed row (11 and more) and a
// stage without its row count in the detail rows only.
void add_disp(DispRows& rows, const DispLine& l, const DispOptions& o, const DispLabel& label);

}  // namespace tarvel::reports::totals
