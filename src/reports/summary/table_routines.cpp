/*
 * Reshapes and adds up rows of generic cells for the hospital documents. One routine unfolds
 * nested sub-rows into a flat table and turns their figures into text, the other adds chosen
 * columns of one row into another. Both count rows and columns from 1 and subtract 1 at each
 * vector access, and both tolerate rows shorter than expected.
 */
#include "reports/summary/table_routines.hpp"

#include <algorithm>

#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::reports::summary {

namespace {

// Anything that is not an array yields nil, so a malformed sub-row becomes a line of empty cells.
Value cell(const Value& v, int i) { return v.is_array() ? v.at(static_cast<std::size_t>(i)) : Value(); }
std::string name_text(const Value& v) { return v.is_text() ? v.text() : std::string(); }

}  // namespace

TableRows FSV4E_1(const TableRows& rows, const std::vector<shell::MGCOLUMN>& cols, int sub, int name_col,
                  int first_num) {
    TableRows out;
    const std::size_t n = cols.size();
    for (const auto& row : rows) {
        const std::string name = name_col >= 1 && static_cast<std::size_t>(name_col) <= row.size()
                                     ? name_text(row[static_cast<std::size_t>(name_col - 1)])
                                     : std::string();
        if (term::installed()) term::con().qout(name.substr(0, 31));
        std::vector<Value> head(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min(n, row.size())));
        // A short row is filled up with nil cells, so each output row has exactly as many cells as
        // there are columns.
        head.resize(n);
        out.push_back(std::move(head));
        // A group without an array of sub-rows still keeps its own line, which has been added
        // already.
        if (sub < 1 || static_cast<std::size_t>(sub) > row.size() || !row[static_cast<std::size_t>(sub - 1)].is_array())
            continue;
        const Value& subs = row[static_cast<std::size_t>(sub - 1)];
        std::vector<std::pair<std::string, Value>> keyed;
        for (std::size_t i = 1; i <= subs.len(); ++i) {
            const Value s = subs.at(i);
            // The upper-case name serves only as the sort key; the printed name keeps its case,
            // and equal names keep their order.
            keyed.emplace_back(text::padr(text::upper(name_text(cell(s, name_col))), 50), s);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, s] : keyed) {
            std::vector<Value> line(n);
            for (std::size_t c = 1; c <= n; ++c) {
                const Value v = cell(s, static_cast<int>(c));
                if (static_cast<int>(c) < first_num) {
                    line[c - 1] = v;
                } else if (v.is_number()) {
                    // With two decimals 12.5 becomes the text "12.50", and zero becomes an empty
                    // text.
                    line[c - 1] = Value(v.num().is_zero() ? std::string()
                                                          : text::alltrim(str(v.num(), 14, cols[c - 1].decimals)));
                } else {
                    line[c - 1] = v.is_nil() ? Value(std::string()) : v;
                }
            }
            out.push_back(std::move(line));
        }
    }
    return out;
}

void PMASK2(TableRows& dst, int dst_row, const TableRows& src, int src_row) {
    if (dst_row < 1 || src_row < 1 || static_cast<std::size_t>(dst_row) > dst.size() ||
        static_cast<std::size_t>(src_row) > src.size())
        return;
    auto& d = dst[static_cast<std::size_t>(dst_row - 1)];
    const auto& s = src[static_cast<std::size_t>(src_row - 1)];
    // First and last column of each block, both included.
    static const int kSpans[][2] = {{4, 9}, {15, 18}, {23, 26}, {31, 33}, {36, 41}};
    for (const auto& span : kSpans)
        for (int c = span[0]; c <= span[1]; ++c) {
            const std::size_t i = static_cast<std::size_t>(c - 1);
            // A source cell that is not a number leaves the target as it was. A target that is not
            // a number counts as 0, so an empty text plus 7 becomes 7.
            if (i >= d.size() || i >= s.size() || !s[i].is_number()) continue;
            d[i] = Value((d[i].is_number() ? d[i].num() : Num(0)) + s[i].num());
        }
}

}  // namespace tarvel::reports::summary
