/*
 * Stores an operator's edits to one table row and sums up the outcome per month. save_row seeks
 * the row by key; a missing row goes through add_once, and a row found, or added meanwhile
 * elsewhere, is locked, compared field by field and written. NotWritten collects the results of
 * several such saves, and tell_not_written turns them into message boxes. When the saves form a
 * group that is rolled back, unmade has to run before the telling, or those months go unreported.
 */
#include "shell/rowsave.hpp"

#include <algorithm>

#include "platform/dbf/area.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/text/cp866.hpp"
#include "shell/operators.hpp"
#include "shell/util.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell {

// The first matching kind decides, so a number on either side makes the comparison numeric.
// Trailing blanks of texts do not count: a stored "AB   " equals a typed "AB" and causes no write.
bool same_value(const Value& a, const Value& b) {
    if (a.is_number() || b.is_number()) return a.num() == b.num();
    if (a.is_logical() || b.is_logical()) return a.logical() == b.logical();
    if (a.is_text() && b.is_text()) return text::rtrim(a.text()) == text::rtrim(b.text());
    return a.exact_equals(b);
}

namespace {

const Value* named(const Fields& fs, const std::string& f) {
    for (const auto& [name, v] : fs)
        if (name == f) return &v;
    return nullptr;
}

}  // namespace

RowSaved save_row(dbf::Area* a, const RowChange& c) {
    if (!a || c.changed.empty()) return RowSaved::Unchanged;
    const Sought sought = seek_locked(a, c.key);
    if (sought == Sought::Held) return RowSaved::Held;
    if (sought == Sought::Missing) {
        // The row as it would be added: the key, this operator's changes, the rest as an empty row holds it.
        const FieldOf added_row = [&](const std::string& f) {
            // Typed values are looked up first here and written last below, so in both places they
            // win over a default for the same field.
            if (const Value* v = named(c.changed, f)) return *v;
            if (const Value* v = named(c.key_fields, f)) return *v;
            if (const Value* v = named(c.empty_row, f)) return *v;
            // The stored value serves just to tell the field's type.
            const Value stored = fld::get(a, f);
            return stored.is_logical() ? Value(false) : stored.is_text() ? Value(std::string()) : Value(Num());
        };
        if (c.empty && c.empty(added_row)) return RowSaved::Unchanged;
        // A row that another workstation has added meanwhile is changed as a row that was there.
        const AddOnce added = add_once(a, c.key, [&] {
            for (const Fields* fs : {&c.key_fields, &c.empty_row, &c.changed})
                for (const auto& [f, v] : *fs) fld::put(a, f, v);
            PEDITZAP(c.alias);
        });
        if (added == AddOnce::Failed) return RowSaved::Failed;
        if (added == AddOnce::Added) {
            a->unlock();
            return RowSaved::Appended;
        }
    }
    // Locked again without asking when the look above holds it already.
    if (!a->lock()) return RowSaved::Held;
    bool differs = false;
    for (const auto& [f, v] : c.changed) {
        if (same_value(fld::get(a, f), v)) continue;
        fld::put(a, f, v);
        differs = true;
    }
    if (!differs) {
        a->unlock();
        return RowSaved::Unchanged;
    }
    PEDITZAP(c.alias);
    // Judged after the puts, on the row as it now stands, so a field filled by another operator
    // can keep the row from being deleted.
    const bool gone = c.delete_empty && c.empty && c.empty([a](const std::string& f) { return fld::get(a, f); });
    bool ok = !gone || a->del();
    // commit stands first so that it runs even when the deletion failed.
    ok = a->commit() && ok;
    a->unlock();
    if (!ok) return RowSaved::Failed;
    return gone ? RowSaved::Deleted : RowSaved::Written;
}

void NotWritten::add(int month, RowSaved r) {
    std::vector<int>* to = r == RowSaved::Held     ? &held
                           : r == RowSaved::Failed ? &failed
                           : r == RowSaved::Unchanged ? nullptr
                                                      : &made;
    if (to && std::find(to->begin(), to->end(), month) == to->end()) to->push_back(month);
}

// A month already in held or failed is not listed again: made {3, 4} with failed {4} gives failed
// {4, 3}.
void NotWritten::unmade() {
    for (int m : made)
        if (!has(m)) failed.push_back(m);
    made.clear();
}

bool NotWritten::has(int month) const {
    return std::find(held.begin(), held.end(), month) != held.end() ||
           std::find(failed.begin(), failed.end(), month) != failed.end();
}

void tell_not_written(const NotWritten& n) {
    auto months = [](std::vector<int> ms) {
        std::sort(ms.begin(), ms.end());
        std::string s;
        for (int m : ms) s += (s.empty() ? "" : ", ") + month_name(m);
        return s;
    };
    if (!n.held.empty()) ui::PMSG("Сообщение|Данные захвачены другим пользователем !|"_cp + months(n.held));
    if (!n.failed.empty()) ui::PMSG("Сообщение|Данные не записаны !|"_cp + months(n.failed));
}

}  // namespace tarvel::shell
