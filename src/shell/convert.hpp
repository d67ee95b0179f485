// The conversion of a table to a changed structure of the dictionary.
//
// A conversion never loses a row, whenever the process is killed: the rows are copied into a new file beside
// the table ("name.new"), which is put on disk; the table's first index file is removed (so the next start
// rebuilds the indexes); then the table becomes "name.bak", the new file takes its name and the ".bak" is
// deleted. The files an interrupted conversion leaves are put right before the table is used again
// (`recover_conversion`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.hpp"
#include "platform/value/value.hpp"

namespace tarvel::shell {

// A field list of the dictionary: {upper-cased trimmed NAME, TYPE, LENGTH, DEC, TEXT}.
struct FieldList {
    std::string name;
    char type = 'C';
    int len = 0;
    int dec = 0;
    std::string text;
};

// Converts the table (its rows kept, deleted ones dropped) to the fields; false after its message when the
// table is in use elsewhere, or when the copy failed (the table is then as it was).
[[nodiscard]] bool CONVERT(std::string_view file, const std::vector<FieldList>& fields);

// The value a field of the old structure gives to a field of the new one when a table is converted; nil
// when the field stays empty.
Value convert_value(const Value& old, const dbf::FieldInfo& from, const dbf::FieldInfo& to);

// Puts right what an interrupted conversion of the table `file` (program path, with or without ".dbf")
// left: a complete new file takes the table's place, an unfinished one is dropped, the old table comes back
// from its ".bak" when the table is missing or has fewer rows than the ".bak" holds live, and a ".bak" of a
// finished conversion is deleted. Returns true when it found anything to put right.
bool recover_conversion(std::string_view file);

// Host paths of the files of a conversion of `file`: the table, its ".bak" and its ".new".
struct ConvFiles {
    std::string table, bak, fresh;
};
ConvFiles conv_files(std::string_view file);

// The path without its extension, and the name of index file n of a table ("base" + n + ".ntx").
std::string strip_ext(std::string_view name);
std::string index_file(std::string_view base, int n);

}  // namespace tarvel::shell
