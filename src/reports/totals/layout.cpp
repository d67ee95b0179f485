/*
 * Turns a layout and its rows into a generated table and adds it to the document. lay_out makes
 * the cells from section rows, lay_out_table takes them ready made; both remove empty optional
 * columns through drop and finish in emit, which translates the column kinds into the generator's
 * flags. Columns are numbered from 1 everywhere, and groups and ratios refer to them by number, so
 * a column may be removed only through drop. Ratio cells are read from the rows like other cells
 * and have to be computed before lay_out.
 */
#include "reports/totals/layout.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/text/cp866.hpp"
#include "reports/totals/labels.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports::totals {

ColSpec& col(Layout& l, int n) { return l.cols[static_cast<std::size_t>(n - 1)]; }

void append(std::vector<ColSpec>& to, std::initializer_list<ColSpec> cs) { to.insert(to.end(), cs); }

// Returns text even for a number, so the cell is no longer numeric for whoever reads the table.
Value text_cell(Num x, int dec) { return Value(x == Num() ? std::string() : text::alltrim(str(x, 20, dec))); }

namespace {

Value cell_value(const SectionRow& r, int n, const ColSpec& c) {
    const Num x = r.cell(n);
    // A ratio has two decimals whatever its spec says; emit applies the same rule to the column.
    const int dec = c.kind == 'R' ? 2 : c.dec;
    if (!r.as_text) return Value(x, dec);
    return text_cell(x, dec);
}

// Drops column n from the layout and the rows: out of the groups, and the ratios renumbered.
void drop(Layout& l, std::vector<std::vector<Value>>& rows, int n) {
    // Example for n = 3: a group over {3, 4, 5} becomes {3, 4} and a ratio of columns 7 / 6
    // becomes 6 / 5. A ratio that names column n itself is not adjusted and would then point at
    // the next column, so n must not be an operand of a ratio.
    l.cols.erase(l.cols.begin() + (n - 1));
    for (auto* gs : {&l.up, &l.low}) {
        for (auto& g : *gs) {
            std::erase(g.columns, n);
            for (int& m : g.columns)
                if (m > n) --m;
        }
        std::erase_if(*gs, [](const GroupSpec& g) { return g.columns.empty(); });
    }
    for (auto& c : l.cols) {
        if (c.a > n) --c.a;
        if (c.b > n) --c.b;
    }
    for (auto& r : rows)
        if (static_cast<int>(r.size()) >= n) r.erase(r.begin() + (n - 1));
}

void emit(TotalsDoc& d, const Layout& l, std::vector<std::vector<Value>>& table);

}  // namespace

// The layout is taken by value because drop edits it; the caller's copy keeps its full numbering
// for ratios_of and further tables. Empty rows add no table.
void lay_out(TotalsDoc& d, Layout l, const std::vector<SectionRow>& rows, int profil) {
    if (rows.empty()) return;
    // A layout has a column for every cell of its section's rows.
    if (rows.front().cells.size() != l.cols.size() + 1)
        throw std::logic_error("period totals: a layout of " + std::to_string(l.cols.size()) + " columns over rows of " +
                               std::to_string(rows.front().cells.size() - 1));
    // The first column filled from the row's cells. The ones before it come from the key: label,
    // age label and, with the percent, column 3.
    const int first = l.percent ? 4 : 3;
    std::vector<std::vector<Value>> table;
    bool any_age = false, any_pct = false;
    for (const SectionRow& r : rows) {
        std::vector<Value> v;
        v.emplace_back(r.key.label);
        v.emplace_back(r.key.age.value_or(std::string()));
        any_age = any_age || !text::alltrim(r.key.age.value_or(std::string())).empty();
        if (l.percent) {
            v.emplace_back(r.key.pct == 0 ? std::string() : str_num(r.key.pct, 3));
            any_pct = any_pct || r.key.pct != 0;
        }
        for (int n = first; n <= static_cast<int>(l.cols.size()); ++n) v.push_back(cell_value(r, n, col(l, n)));
        table.push_back(std::move(v));
    }
    // A kept key column is printed even when blank in every row; the others stay only if some row
    // fills them.
    const bool keep_type = l.keys == KeyRule::ByGrouping ? (profil == 0 || profil == 1 || profil == 3) : profil != 2;
    const bool keep_pct = profil == 0;
    // Column 3 goes before column 2: the other way round the percent would already have moved to 2
    // and the wrong column would be removed.
    if (l.percent && !keep_pct && !any_pct) drop(l, table, 3);
    if (!keep_type && !any_age) drop(l, table, 2);
    emit(d, l, table);
}

void lay_out_table(TotalsDoc& d, Layout l, std::vector<std::vector<Value>> table) {
    if (table.empty()) return;
    // Runs from the right so that a drop renumbers only columns already checked. A row too short
    // for the column, or a cell that is not text, counts as empty.
    for (int n = static_cast<int>(l.cols.size()); n >= 1; --n) {
        if (col(l, n).kind != 'H') continue;
        bool any = false;
        for (const auto& r : table)
            any = any || (static_cast<int>(r.size()) >= n && r[static_cast<std::size_t>(n - 1)].is_text() &&
                          !text::alltrim(r[static_cast<std::size_t>(n - 1)].text()).empty());
        if (!any) drop(l, table, n);
    }
    emit(d, l, table);
}

namespace {

void emit(TotalsDoc& d, const Layout& l, std::vector<std::vector<Value>>& table) {
    std::vector<shell::MGCOLUMN> cols;
    for (const ColSpec& c : l.cols) {
        shell::MGCOLUMN m;
        // Captions are converted here, while the title is passed on as it is because the layout
        // already holds it in code page 866.
        m.caption = text::to_cp866(c.caption);
        m.width = c.width;
        m.decimals = c.kind == 'R' ? 2 : c.dec;
        if (c.kind == 'N') m.show_zero = m.total = m.hide_empty = true;
        if (c.kind == 'E') m.hide_empty = true;
        if (c.kind == 'R') {
            // A ratio over columns that were dropped for being empty goes with them.
            m.hide_empty = true;
            m.ratio = true;
            m.of = {c.a, c.b, true};
        }
        cols.push_back(std::move(m));
    }
    auto groups = [](const std::vector<GroupSpec>& gs) {
        std::vector<shell::MGGROUP> out;
        for (const auto& g : gs) out.push_back({text::to_cp866(g.caption), g.columns, 0});
        return out;
    };
    add_table(d, shell::MYGENER1(l.title, groups(l.up), groups(l.low), cols, table, {}, l.numbers, false));
}

}  // namespace

// The ratio cells of a row over the layout's ratio columns.
void ratios_of(Section& s, const Layout& l) {
    // The column numbers are used as cell numbers of the section, so the layout must still have
    // all its columns.
    std::vector<Ratio> rs;
    for (int n = 1; n <= static_cast<int>(l.cols.size()); ++n)
        if (l.cols[static_cast<std::size_t>(n - 1)].kind == 'R') rs.push_back({n, l.cols[static_cast<std::size_t>(n - 1)].a, l.cols[static_cast<std::size_t>(n - 1)].b});
    compute_ratios(s, rs);
}

// Rows of 5, 3 (printed as text) and 2 give 7.
Num column_total(const Section& s, int n) {
    Num t;
    for (const auto& r : s.rows())
        if (!r.as_text) t += r.cell(n);
    return t;
}

// A cell number beyond a row's end is passed over, so one list can serve sections of different
// widths.
void clear_cells(Section& s, std::initializer_list<int> cells) {
    for (auto& r : s.rows())
        for (int c : cells)
            if (c < static_cast<int>(r.cells.size())) r.cells[static_cast<std::size_t>(c)] = Num();
}

}  // namespace tarvel::reports::totals
