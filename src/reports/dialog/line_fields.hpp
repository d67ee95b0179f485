// Fields of the current row of a year table read straight from the row's bytes, by a place found once per
// opened table: the same values as `Area::field_num`, `field_date` and `field_text`, without the lookups
// and the engine's per-field cache, which pays only when a field is read again on the same row. For a
// report's walk that reads each field of a line once; the reception's passes, which read a field again
// and again, keep its last value instead (`intake::RowFields`).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dbf/area.hpp"
#include "platform/value/date.hpp"
#include "platform/value/number.hpp"

namespace tarvel::reports {

// Where a field stands in a row and what it holds; `type` 0 for a field the table does not have.
struct RowField {
    std::uint32_t offset = 0, len = 0;
    char type = 0;
};

// The field at `pos` (1-based, as `Area::field_pos` gives it) of the area's table.
inline RowField row_field(dbf::Area* a, int pos) {
    if (pos < 1 || pos > a->fcount()) return {};
    const dbf::FieldInfo& fi = a->structure()[static_cast<std::size_t>(pos - 1)];
    return {static_cast<std::uint32_t>(a->table().field_offset(pos - 1)), static_cast<std::uint32_t>(fi.len),
            fi.type};
}
inline RowField row_field(dbf::Area* a, std::string_view name) { return row_field(a, a->field_pos(name)); }

inline std::string_view row_bytes(const dbf::Area* a, RowField f) { return {a->row() + f.offset, f.len}; }

// The number in the field (0 for a field that holds no number).
inline Num row_num(const dbf::Area* a, RowField f) {
    return f.type == 'N' || f.type == 'F' ? Num::val(row_bytes(a, f)) : Num();
}

// The whole part (toward zero) of the number in the field, as `row_num(a, f).to_int()`: a field of blanks,
// a sign and up to nine digits is read here, anything else (decimals, overflow marks) as a number.
inline long row_int(const dbf::Area* a, RowField f) {
    if (f.type != 'N' && f.type != 'F') return 0;
    const std::string_view b = row_bytes(a, f);
    std::size_t i = 0;
    const std::size_t n = b.size();
    while (i < n && b[i] == ' ') ++i;
    bool neg = false;
    if (i < n && (b[i] == '-' || b[i] == '+')) neg = b[i++] == '-';
    const std::size_t first = i;
    long v = 0;
    while (i < n && i - first < 9 && static_cast<unsigned>(b[i] - '0') <= 9) v = v * 10 + (b[i++] - '0');
    if (i == n) return neg ? -v : v;
    return static_cast<long>(Num::val(b).to_int());
}

// The date in the field (the empty date for a field that holds no date).
inline Date row_date(const dbf::Area* a, RowField f) {
    if (f.type != 'D' || f.len < 8) return Date();
    return Date::from_dtos(std::string_view(a->row() + f.offset, 8));
}

// The bytes of a text field as stored ("" for a field that holds no text).
inline std::string_view row_text(const dbf::Area* a, RowField f) {
    if (f.type == 0 || f.type == 'N' || f.type == 'F' || f.type == 'D' || f.type == 'L') return {};
    return row_bytes(a, f);
}

}  // namespace tarvel::reports
