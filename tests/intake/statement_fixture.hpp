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

// A unified policy number that passes its checks for a patient born `birth` (dd.mm.yyyy) of sex `sex` (1 a
// man): the birth month, year and day (the day plus 50 for a man) as nines' complements, the record's own
// digit `n` and the check digit.
inline std::string policy_for(const std::string& birth, int sex, int n) {
    auto nines = [](std::string v) {
        for (char& c : v) c = static_cast<char>('9' - (c - '0'));
        return v;
    };
    auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10); };
    const int day = std::stoi(birth.substr(0, 2)), month = std::stoi(birth.substr(3, 2)), year = std::stoi(birth.substr(6, 4));
    std::string reversed = birth.substr(6, 4);
    std::reverse(reversed.begin(), reversed.end());
    const std::string first = "74" + nines(two(month + (year <= 1950 ? 20 : year <= 2000 ? 40 : 0))) + nines(reversed) +
                              nines(two(day + (sex == 1 ? 50 : 0))) + "0000" + std::to_string(n % 10);
    return first + controls::FUIPCALCKR(first);
}
// The policy number of the fixtures' patient, a man born 12.03.1968.
inline std::string petrov_policy(int n) { return policy_for("12.03.1968", 1, n); }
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

// The group a record states, in the fields `kGroupFields` (its payment model is a field of its own): a 24-hour bed states the group that the demo's
// grouping map gives its diagnosis `bed_diagnosis` (cost coefficient 1, so the money is the whole tariff), a
// day bed a group of its own; other care states none.
inline const std::string kGroupFields = "KPG;KSG;KZ;KOEF_UP;KOEF_U;KOEFD;K_ZP";
inline std::string bed_diagnosis(int usl_ok) { return usl_ok == 1 ? "J18.9" : "J06.9"; }
inline std::string stated_group(int usl_ok) {
    return usl_ok == 1 ? "23;185;1;1;1;1;1" : usl_ok == 2 ? "23;12;0.8;1;1;1;1" : "0;0;0;0;0;0;0";
}

// The codes that classify a record of that place and conditions of care, in the fields `kClassFields`:
// payment method, kind and form of care, purpose of the visit, admission kind, the payment model of a bed of
// that year, the character of the disease and the federal services of a paraclinic record.
inline const std::string kClassFields = "IDSP;VIDPOM;FOR_POM;P_CEL;P_PER;MODEL_ID;C_ZAB;VID_VME";
// A day bed of a hospital's file is specialised care; a preventive visit has its own purpose code.
inline std::string classified(int place, int usl_ok, int year = 2024, bool hospital_file = false,
                              bool preventive = false) {
    const std::string model = year >= 2025 ? "13" : "12";
    if (usl_ok == 2 && hospital_file) return "33;31;3;;1;" + model + ";1;";
    if (preventive) return "25;13;3;2.6;0;0;;";
    if (place == 10) return year >= 2025 ? "28;13;3;1.0;0;0;1;B03.016.003" : "28;13;3;;0;0;1;B03.016.003";
    if (place == 20) return "36;21;1;;0;0;0;";
    if (usl_ok == 1) return "33;31;1;;1;" + model + ";1;";
    if (usl_ok == 2) return "33;13;3;;1;" + model + ";1;";
    return "25;13;3;1.0;0;0;1;";  // МО 1 of the demo is a fund-holder
}

// The referral and department of a record, in the fields `kReferralFields`: a day stay or an examination is
// referred by МО 1 on the first of the month (mm.yyyy); a 24-hour bed lies in МО 1's department 101.
inline const std::string kReferralFields = "NPR_MO;NPR_DATE;PODR";
inline std::string referral(int place, int usl_ok, const std::string& month = "05.2024") {
    return place == 10 || usl_ok == 2 ? "740001;01." + month + ";" : usl_ok == 1 ? ";;101" : ";;";
}

// The outcome and result of a record (the fields ISHOD;RSLT): the outcome's federal code, whose first digit
// is the conditions of care, and the result's last two digits. A bed ends in recovery, a visit without
// change, an ambulance call with its own outcome; a result is treatment done, an examination's its own.
inline std::string outcome(int place, int usl_ok) {
    const std::string ishod = usl_ok == 1 ? "101" : usl_ok == 2 ? "201" : usl_ok == 4 ? "402" : "304";
    return ishod + ";" + (place == 10 ? "4" : "1");
}

// The call of an ambulance record, in the fields `kCallFields`: its times, reason, kind, crew, where it came
// from and the crew's timestamps on the call's day `day` (dd.mm.yyyy); other records leave them empty.
inline const std::string kCallFields = "TIME_BEG;TIME_END;SP_REAS;SP_VID;SP_BRIG;SP_FROM;SP_DT1;SP_DT2;SP_DT3";
inline std::string call_fields(bool call, const std::string& day) {
    if (!call) return ";;0;0;;0;;;";
    const std::string iso = day.substr(6, 4) + "-" + day.substr(3, 2) + "-" + day.substr(0, 2) + "T";
    return "10:00;11:00;2;1;1;1;" + iso + "10:01;" + iso + "10:02;" + iso + "10:10";
}

}  // namespace tarvel::intake::testing
