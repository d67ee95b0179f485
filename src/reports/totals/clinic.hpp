// Period totals of the paraclinic (kind 3: one table per research purpose, by the place of care that
// referred the patient) and of the volumes (kind 13: the fixed table of volumes by kind of care).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/value/number.hpp"
#include "reports/totals/sections.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports::totals {

// A row of a paraclinic group: label, age label (none for the groupings without one), cells 3-28.
struct ParRow {
    std::string label;
    std::optional<std::string> age;
    std::vector<Num> cells = std::vector<Num>(29);  // cells[n] is column n
};
// A research purpose's group: its rows, the purpose's name, its code and the tally of its visits.
struct ParGroup {
    std::string name, code;
    std::vector<ParRow> rows;
    Num tally;
};

// One counted paraclinic line, its figures signed.
struct ParLine {
    std::string code, name;  // the research code and the purpose's name
    std::string purpose;     // trimmed: "19", dialysis, brings its days where the others bring their units
    std::string label;
    std::optional<std::string> age;
    int stacionar = 0, over_base = 0;
    Num visits, uet, days, sum_b, sum_k;
};
// Adds the line to its group and row: block 4 (the total) and the block of its `STACIONAR` (0 АПП, 3 day
// hospital at the polyclinic, 1 24-hour hospital, 2 day hospital at the hospital; another value the total
// only).
void add_par_line(std::vector<ParGroup>& groups, const ParLine& l);

// A table ready for the generator.
struct TotalsTable {
    std::string title;
    std::vector<shell::MGCOLUMN> cols;
    std::vector<shell::MGGROUP> upper, lower;
    std::vector<std::vector<Value>> rows;
    bool numbers = true;
};
// The tables of `PCLINIC`: the groups by name, a group without visits left out.
std::vector<TotalsTable> pclinic_tables(std::vector<ParGroup> groups);
// `PCLINIC`: the laid-out tables.
std::vector<shell::MGREPORT> PCLINIC(const std::vector<ParGroup>& groups);

// The closing lines of the paraclinic document: the totals without and with indexation.
std::vector<std::string> par_footer(Num nsum1, Num nsum2);

// The table of `VOLUMES` over the 13 rows of `PFILLVED13`, or nothing when every row's total is 0.
std::optional<TotalsTable> volumes_table(const std::vector<SectionRow>& rows, const std::string& year);
// `VOLUMES`: the laid-out table, or nothing.
std::optional<shell::MGREPORT> VOLUMES(const std::vector<SectionRow>& rows, const std::string& year);

}  // namespace tarvel::reports::totals
