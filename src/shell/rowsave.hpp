// The one rule of an editor's save of a row of the fund's tables (the month plans and the other financing, the
// yearly plan, the territorial factors, the factors on the tariff and the print formats):
//
// - Only the fields this operator changed since the row was loaded are written, onto the row as it stands now,
//   under the row's lock: what another operator stored meanwhile in the other fields stays.
// - A row that is not there now (never added, or deleted by another operator since it was loaded) counts as an
//   empty row: it is added with the key and this operator's changed fields only, the others as an empty row
//   holds them; when that row would be empty itself, nothing is added.
// - A row left empty by the change is stamped and deleted (where the editor deletes empty rows).
// - A row another workstation holds is left as it is; so is a row whose write fails (the engine has told the
//   failure). The caller keeps what the operator typed there as not written, tries it again at its next save and
//   names what was not written.
//
// The editors that change a row shown in a browse, in a form or in the cell (the insurers' sums), lock it with
// ui::lock_shown_row: a row another operator deleted meanwhile is not written, and the operator is told.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::dbf {
class Area;
}

namespace tarvel::shell {

using Fields = std::vector<std::pair<std::string, Value>>;
// A field's value in a row (the row as it stands, or the row that would be added).
using FieldOf = std::function<Value(const std::string&)>;

struct RowChange {
    std::string alias;      // the table's alias, for the audit stamp
    Value key;              // the row's key in the controlling order of the area
    Fields key_fields;      // the key's fields of a row that is added
    Fields empty_row;       // the values of an empty row (fields not named are blank: 0, false, "")
    Fields changed;         // the fields this operator changed, with the values typed
    // Whether a row holds nothing worth keeping; none: every row is kept.
    std::function<bool(const FieldOf&)> empty;
    bool delete_empty = true;  // a row that the change leaves empty is deleted
};

enum class RowSaved { Unchanged, Written, Appended, Deleted, Held, Failed };
RowSaved save_row(dbf::Area* a, const RowChange& change);

// Whether two values of a field are the same value (numbers by value, whatever their width).
bool same_value(const Value& a, const Value& b);

// The months a save did not write: those another workstation held ("Данные захвачены другим пользователем !")
// and those whose write failed.
struct NotWritten {
    std::vector<int> held, failed;
    std::vector<int> made;  // the months written (changed, added, deleted)
    void add(int month, RowSaved r);
    // The save's group of row changes did not end (dbf::RowGroup::end false): every month it wrote went back,
    // and counts as a month whose write failed.
    void unmade();
    bool empty() const { return held.empty() && failed.empty(); }
    bool has(int month) const;
};
// Tells the months not written, each kind once; nothing when all was written.
void tell_not_written(const NotWritten& n);

}  // namespace tarvel::shell
