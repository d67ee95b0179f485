// Statement files for the tests, written from a few readable lines: the fields of any template of the
// data dictionary ("NATIV12" ... "NATIV15", "XNATIVE"), a header line of field names and one line per
// record, cells separated by ";" (UTF-8 text, dates dd.mm.yyyy, numbers as written; a record beginning
// with "*" is flagged deleted). Fields the lines do not name stay empty. The structure can be changed for
// the structure checks: a field left out, or given another type or size.
#pragma once

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "intake/controls/patient.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "shell/dictionary.hpp"
#include "shell/install.hpp"

namespace tarvel::intake::testing {

// A unified policy number that passes its checks for the fixtures' patient, a man born 12.03.1968: its birth
// digits, the record's own digit `n` (0 to 9) and the check digit.
inline std::string petrov_policy(int n) {
    const std::string first = "7456130837" + std::string("0000") + std::to_string(n % 10);
    return first + controls::FUIPCALCKR(first);
}
// The fields that identify a fixture record beyond the patient's name: case history, doctor (with a valid
// СНИЛС), and what they hold.
inline const std::string kIdentHead = "NHISTORY;IDDOCT";
inline const std::string kIdent = "1/24;s12345678964";

// A change of the template's structure: `type` 0 leaves the field out; a field the template lacks is added.
struct FieldChange {
    std::string name;
    char type = 0;
    int len = 0;
    int dec = 0;
};

// The fields of a template of the project's data dictionary.
inline std::vector<dbf::FieldInfo> template_fields(const std::string& name) {
    static const auto entries = shell::read_dictionary_source(TARVEL_SOURCE_DIR "/data/dictionary.txt");
    for (const auto& e : entries)
        if (e.name == name) {
            std::vector<dbf::FieldInfo> out;
            for (const auto& f : e.fields) out.push_back({f.name, f.type, f.len, f.dec});
            return out;
        }
    throw std::runtime_error("no template " + name);
}

// The same as the dictionary's field list (for the structure check).
inline std::vector<shell::FieldList> template_list(const std::string& name) {
    std::vector<shell::FieldList> out;
    for (const auto& f : template_fields(name)) out.push_back({f.name, f.type, f.len, f.dec, ""});
    return out;
}

inline std::vector<dbf::FieldInfo> changed(std::vector<dbf::FieldInfo> fields, const std::vector<FieldChange>& ch) {
    for (const auto& c : ch) {
        auto it = std::find_if(fields.begin(), fields.end(), [&](const dbf::FieldInfo& f) { return f.name == c.name; });
        if (it == fields.end() && c.type != 0)
            fields.push_back({c.name, c.type, c.len, c.dec});
        else if (it == fields.end())
            throw std::runtime_error("no field " + c.name);
        else if (c.type == 0)
            fields.erase(it);
        else
            *it = {c.name, c.type, c.len, c.dec};
    }
    return fields;
}

inline std::vector<std::string> split_cells(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ';') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Writes the statement file `file` (program path) of template `tmpl`: `lines`[0] names the fields, the
// other lines are records.
inline void write_statement(const std::string& file, const std::string& tmpl, const std::vector<std::string>& lines,
                            const std::vector<FieldChange>& change = {}) {
    auto fields = changed(template_fields(tmpl), change);
    if (!dbf::Table::create(file, fields)) throw std::runtime_error("cannot create " + file);
    auto t = dbf::Table::open(file, dbf::kExclusive);
    if (!t) throw std::runtime_error("cannot open " + file);
    std::vector<std::string> head = lines.empty() ? std::vector<std::string>{} : split_cells(lines[0]);
    std::vector<char> rec(t->record_len());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string line = lines[i];
        bool deleted = !line.empty() && line[0] == '*';
        if (deleted) line.erase(0, 1);
        auto cells = split_cells(line);
        t->blank(rec.data());
        if (deleted) rec[0] = '*';
        for (std::size_t c = 0; c < head.size() && c < cells.size(); ++c) {
            int fi = t->field_index(head[c]);
            if (fi < 0) throw std::runtime_error("no field " + head[c] + " in " + file);
            const auto& f = t->fields()[fi];
            std::string cell = cells[c];
            Value v;
            if (f.type == 'N') v = Value(Num::val(cell));
            else if (f.type == 'D') v = Value(Date::from_text(cell));
            else if (f.type == 'L') v = Value(cell == "T");
            else v = Value(text::to_cp866(cell));
            if (!t->put(rec.data(), fi, v)) throw std::runtime_error("cannot store " + head[c] + "=" + cell);
        }
        if (!t->append(rec.data())) throw std::runtime_error("cannot append to " + file);
    }
    t->flush();
}

}  // namespace tarvel::intake::testing
