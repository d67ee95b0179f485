// Period totals: the section rows of the polyclinic, the day hospitals and the volume-and-sum tables, and
// where the figures of one statement line go in them (a row's cell number is its table's column number).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/value/number.hpp"
#include "reports/totals/lines.hpp"

namespace tarvel::reports::totals {

// The key of a section row: label, age label (none for grouping 2), percent and a section's own part
// (the feldsher mark of the АПП rows, the second-pass mark of the dialysis rows).
struct RowKey {
    std::string label;
    std::optional<std::string> age;
    int pct = 0;
    int part = 0;
    auto operator<=>(const RowKey&) const = default;
};

struct SectionRow {
    RowKey key;
    std::vector<Num> cells;  // cells[n] is column n; 0-3 unused (the key)
    bool as_text = false;    // printed as text from the first number column on

    // The number in a column; 0 for a column the row does not have.
    Num cell(int n) const;
};

// One section: rows found by key and created with zeros, numbers added and never stored.
class Section {
public:
    // `first_column` the first number column (3 where the key has no percent).
    explicit Section(int last_column, int first_column = 4) : last_(last_column), first_(first_column) {}
    SectionRow& row(const RowKey& key);
    // Adds to a column of a row; a column outside the table counts nowhere.
    void add(SectionRow& r, int column, Num x);
    const std::vector<SectionRow>& rows() const { return rows_; }
    std::vector<SectionRow>& rows() { return rows_; }
    bool empty() const { return rows_.empty(); }
    int last_column() const { return last_; }
    int first_column() const { return first_; }

private:
    int last_, first_;
    std::vector<SectionRow> rows_;
    struct KeyHash {
        std::size_t operator()(const RowKey& k) const;
    };
    std::unordered_map<RowKey, std::size_t, KeyHash> index_;
};

// What the section rules read of a line besides its figures.
struct SectionLine {
    int place = 0;
    std::string purpose;   // trimmed
    std::string_view param_ex;  // the line's tags (the doctor's, as the caller keeps them)
    std::string purp7;     // trimmed
    int obr_vis = 0, disp_typ = 0, detail = 0, over_base = 0, ksg_sluch = 0;
    bool feldsher = false;  // `KVAL` "Ф"
};

// Whether the line's tags hold a tag.
bool tagged(const SectionLine& l, std::string_view tag);
// A covid-diagnosis line: the final diagnosis in the U07 block (U07.1 and U07.2 alike).
bool covid_line(const SectionLine& l);

// АПП rows (places 1 and 2), 47 columns; the key's part is the feldsher mark.
void add_app(Section& s, const RowKey& key, const SectionLine& l, PolyFigures f);
// Day hospital at the polyclinic (place 6), 29 columns. `vidstac` 3 counts a dialysis service as days.
void add_pol_stac(Section& s, const RowKey& key, const SectionLine& l, const PolyFigures& f, Num bed_day,
                  int vidstac);
// Stomatology (place 7), 23 columns. `uet` the signed `UET_ALL`s.
void add_stom(Section& s, const RowKey& key, const SectionLine& l, const PolyFigures& f, Num uet);
// Dialysis in the АПП or the day hospital, cells 4-6 (and 10-12 for kind 15 with `wide`).
// `dop` the signed `Sum`s`_Dop` a supplement-dated line adds to the sum (0 otherwise).
void add_dialysis(Section& s, const RowKey& key, const PolyFigures& f, Num dop, bool wide);
// Volumes and sums in АПП (kind 17) and stomatology (kind 18), 60 columns from column 3 (`Section(60, 3)`). `uet` 0 for kind 17.
void add_volsum(Section& s, const RowKey& key, const SectionLine& l, PolyFigures f, Num uet);
// All day hospitals (kind 15), polyclinic day-hospital lines, 30 columns.
void add_ds_all_poly(Section& s, const RowKey& key, const SectionLine& l, const PolyFigures& f, Num days);

// The ratio cells of the sections, computed after the rows are complete: (cell, numerator, denominator).
struct Ratio {
    int cell, num, den;
};
// Each row's ratio cell takes numerator / denominator to two decimals, 0 for a zero denominator.
void compute_ratios(Section& s, const std::vector<Ratio>& ratios);
// The ratios of the АПП table.
const std::vector<Ratio>& app_ratios();
// Merges rows of equal label, age label and percent, adding every number column.
Section merged(const Section& s, bool (*keep)(const SectionRow&));

}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {

// `PFILLVED13`: appends the 13 fixed rows of the kind-13 volume table, numbers in columns 2-17 at zero.
void PFILLVED13(std::vector<SectionRow>& rows);

// The cell of a paraclinic line in the kind-13 volume table: {row, column}, or nothing when its purpose has
// no column or its `STACIONAR` is outside 0-3 (the line then counts nowhere). `research` is the purpose, or
// "90" for a purpose "30" whose doctor's tags hold "{CV19PCR=1}".
struct VolumeCell {
    int row, column;
    bool operator==(const VolumeCell&) const = default;
};
std::optional<VolumeCell> par13_cell(const std::string& year, const std::string& research, int stacionar);
// The research code of a paraclinic line.
std::string research_code(const std::string& purpose, const std::string& doc_param_ex);

}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {

// The ratios of the stomatology, dialysis (АПП and ДС) and volume-and-sum tables.
const std::vector<Ratio>& stom_ratios();
const std::vector<Ratio>& dial_ratios();
const std::vector<Ratio>& volsum_ratios();
// The day-hospital ratios: per case over column 16, per day over 17 and per dialysis service over 20 (21 and
// 22 for all day hospitals); a row without cases takes its per-day ratio over the dialysis services instead.
void pol_stac_ratios(Section& s);
void ds_all_ratios(Section& s);

// The closing lines of the polyclinic document: the totals without and with indexation.
std::vector<std::string> poly_footer(Num nsum1, Num nsum2);

}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {

// The modernisation-programme rows (kind 1, 2011-2012), 7 columns from column 3: the key's percent holds the
// doctor code (0 for the specialists' row, 2 and 4 for the two total rows) and its part the print group.
// `name` and `age` are the doctor's label and age label; `ff` and `tf` the two programme sums.
void add_modernisation(Section& s, int doctor, const std::string& name, const std::string& age, bool viewspec,
                       Num count, Num ff, Num tf);

}  // namespace tarvel::reports::totals
