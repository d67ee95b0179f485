// The layout kit of the settlement statements: the statement lines read into memory, the columns and groups
// of a table, the rows collected per financing key and insurer, their order, and the grouped form in which
// a key row leads the rows of its insurers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "intake/reception/context.hpp"
#include "platform/value/date.hpp"
#include "platform/value/value.hpp"
#include "shell/gener.hpp"

namespace tarvel::intake::settlement {

// One statement line with its fields by name; a field the table does not have reads as zero or empty.
struct Line {
    std::uint32_t recno = 0;
    std::unordered_map<std::string, Value> f;
    Num n(const char* name) const;
    long i(const char* name) const { return static_cast<long>(n(name).to_int()); }
    std::string t(const char* name) const;  // as stored
    Date d(const char* name) const;
};

// A UTF-8 literal in code page 866.
std::string cp(const char* utf8);

// Every line of `LDAT` in record order (none when it is not open).
std::vector<Line> read_lines();
// Whether a line belongs to a statement part (2: every line).
bool in_part(const Line& l, int part);
// The tags of a speciality (`PARAM_EX` of `DOC`), "" when unknown.
std::string tags_of(Reception& r, long speciality);
inline bool has(const std::string& s, std::string_view t) { return s.find(t) != std::string::npos; }

// A column: caption, width, decimals and the flags Z (print zeros), T (total), H (hide when empty).
shell::MGCOLUMN col(std::string caption, int width, int dec = 0, std::string_view flags = "ZT");
shell::MGGROUP grp(std::string caption, int from, int to);

// Rows per (financing key, insurer): cell 0 is the row's name, cells 1..n-1 numbers.
class Rows {
public:
    explicit Rows(std::size_t columns) : columns_(columns) {}
    // The row of a line (its `SMOFIN` and `NPPSMO`), made on first use.
    std::vector<Num>& of(const Line& l);
    std::vector<Num>& of(const std::string& key, int smo, const std::string& smo_name);
    void add(const Line& l, int column, Num v) { of(l)[static_cast<std::size_t>(column - 1)] += v; }
    bool empty() const { return rows_.empty(); }

    struct Row {
        std::string key;  // financing key, without its trailing blanks
        int smo = 0;
        std::string smo_name;
        std::vector<Num> cells;  // columns 2..n at 1..n-1; cell 0 unused
    };
    // Uninsured ("-1") first, then by the key's text, rows without an insurer first, then by insurer name.
    std::vector<Row> sorted() const;
    // The grouped rows (`FILLPRN633`): each key row " - " + its text followed by its insurer rows, an empty
    // row between two keys.
    std::vector<std::vector<Value>> grouped(const std::vector<shell::MGCOLUMN>& cols) const;

private:
    std::size_t columns_;
    std::map<std::pair<std::string, int>, Row> rows_;
};

// Lays a table out and appends its lines to the document; nothing when it has no rows.
void table(std::vector<std::string>& doc, const std::string& title, const std::vector<shell::MGGROUP>& up,
           const std::vector<shell::MGGROUP>& low, const std::vector<shell::MGCOLUMN>& cols,
           std::vector<std::vector<Value>> rows);

// A row of numbers as generator cells after its name.
std::vector<Value> cells(std::string name, const std::vector<Num>& numbers);

// The population rows of the period's per-capita financing of the МО (`PCNT`, type 1 ambulance, 2
// polyclinic): insurer and population; none when the fund keeps no such table.
struct Population {
    int smo = 0;
    Num count;
};
std::vector<Population> population(const Reception& r, int type);

}  // namespace tarvel::intake::settlement
