// Period totals: the printers of the polyclinic, day-hospital and volume-and-sum sections. Each turns its
// section's rows into one table of the document: the rows sorted, their ratio cells worked out, the columns
// of the layout (data in printers.cpp) laid out by the table generator and the lines appended.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "reports/totals/sections.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports::totals {

// A document of the period totals: its lines (code page 866, line art as placeholders) and the width of its
// widest table (`NLENLINE`, 0 while nothing was printed).
struct TotalsDoc {
    std::vector<std::string> lines;
    std::size_t width = 0;
};

// Appends a laid-out table to the document; the document's width becomes at least the table's.
void add_table(TotalsDoc& d, const shell::MGREPORT& rep);

// What every printer reads besides its rows.
struct PrintOptions {
    std::string year;           // the working year
    int profil = 0;             // the grouping
    bool show_b = false;        // sums without indexation shown
    std::string name_caption;   // the hospital name column's caption (code page 866)
};

// The hospital name column's caption by grouping: "Профиль коек", "KПГ" or "KПГ/КСГ" (a Latin K).
std::string hospital_name_caption(int profil);

void POLAPMP(TotalsDoc& d, const Section& rows, const PrintOptions& o);
void POLSTAC(TotalsDoc& d, const Section& rows, const PrintOptions& o);
void POLSTOM(TotalsDoc& d, const Section& rows, const PrintOptions& o);
// `where` 1 dialysis in the АПП, 2 in the day hospital.
void POLDIAL(TotalsDoc& d, const Section& rows, const PrintOptions& o, int where);
void POLPM(TotalsDoc& d, const Section& rows);
// All day hospitals, then (when there are dialysis rows) `DS_ALLDIAL`.
void DS_ALL(TotalsDoc& d, const Section& rows, const PrintOptions& o, const Section& dial_rows);
void DS_ALLDIAL(TotalsDoc& d, const Section& rows, const PrintOptions& o);
void VOLSUM(TotalsDoc& d, int vid, const Section& rows, const PrintOptions& o);

// The rows in print order: the label upper-cased and padded to 50, the age label (not for grouping 2), the
// percent as two digits.
std::vector<SectionRow> sorted_rows(const Section& s, int profil);

}  // namespace tarvel::reports::totals
