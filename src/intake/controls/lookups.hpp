// Lookups of the reference books used by every control: a row valid at a date, a row valid in a month, and
// the federal classifier codes. Every lookup leaves the book on the order and row it found it on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/dbf/area.hpp"
#include "platform/value/date.hpp"

namespace tarvel::intake::controls {

// The key part of the book's current row (the key without its date).
using RowKey = std::function<std::string(dbf::Area*)>;

// Where a dated book keeps its period.
struct Period {
    std::string_view begin = "DATE_BEG", end = "DATE_END";
};

// The row of `key` valid at `date`: a soft seek on order `order` with the key followed by the date as eight
// digits (`digits` 6: its year and month), one step back when no row begins there; that one row must carry
// the key, begin on or before the date and end on or after it or not at all. An earlier row of the key is
// never considered. On success the record number of the row, else 0.
std::uint32_t dated_row(dbf::Area* book, int order, const std::string& key, Date date, const RowKey& row_key,
                        Period p = {}, int digits = 8);
inline bool dated(dbf::Area* book, int order, const std::string& key, Date date, const RowKey& row_key,
                  Period p = {}) {
    return dated_row(book, order, key, date, row_key, p) != 0;
}
inline bool month_keyed(dbf::Area* book, int order, const std::string& key, Date date, const RowKey& row_key,
                        Period p = {}) {
    return dated_row(book, order, key, date, row_key, p, 6) != 0;
}

// The МО code is valid at the date in the МО book of that alias (F003, or F032 from 202211).
bool FSEEKF003(const std::string& mcod, Date date, std::string_view alias);
// A care profile (`V002`) / a speciality (`V021`) valid at the date.
bool FSEEKV002(long code, Date date);
bool FSEEKV021(long code, Date date);
// A service code of `V001` (longer than 16 characters: false).
bool FSEEKV001(const std::string& code);
// A code of `N018` (longer than 2 characters: false).
bool FSEEKN018(const std::string& code);
// The code (the numeric field `field` as text) valid at the date in the book of that alias.
bool FSEEKN001(std::string_view alias, const std::string& code, std::string_view field, Date date);
// The pair {code 1 in 2, code 2 in 3} in the fields `f1`, `f2` valid at the date.
bool FSEEKN008(std::string_view alias, long code1, long code2, std::string_view f1, std::string_view f2,
               Date date);
// The text field `field` equal to the code and valid at the date.
bool FSEEKN020(std::string_view alias, const std::string& code, std::string_view field, Date date);
// A value allowed for the record's diagnosis `COD_MKB` (order 2: diagnosis + date; order 1: diagnosis +
// value + date): the diagnosis in 5, its first 3 characters in 5, then 5 blanks; the first key that has a
// row valid at the date decides. `FSEEKN009` tries the first two keys and allows any value when neither
// has rows.
bool FSEEKN002(std::string_view alias, const std::string& value, std::string_view value_field,
               std::string_view mkb_field, Date date);
bool FSEEKN009(std::string_view alias, const std::string& value, std::string_view value_field,
               std::string_view mkb_field, Date date);
// The trimmed tags of a speciality of `DOC`, "" when none.
std::string FSEEKDOC(long spec);

}  // namespace tarvel::intake::controls
