// Tables of cases for the record controls: a control runs on one record of a small statement, written from
// the fixture's plain record with fields replaced, and gives its entries as "code comment" (UTF-8).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "intake/loop/step.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake::testing {

using Fields = std::map<std::string, std::string>;
using Prep = std::function<void(RecordState&)>;

struct ControlCases : IntakeEnv {
    // The plain record's fields; each table sets its own.
    Fields plain;

    std::vector<std::string> line(const Fields& over) const {
        Fields f = plain;
        for (auto& [k, v] : over) f[k] = v;
        std::string head, row;
        for (auto& [k, v] : f) {
            head += (head.empty() ? "" : ";") + k;
            row += (row.empty() ? "" : ";") + v;
        }
        return {head, row};
    }

    // What a table sets in the record's state from its fields before the control runs.
    virtual void prepare(RecordState&, const Fields&) {}

    // Runs a control on a record of that kind of file and reporting month; the record's rule month is the
    // reporting month unless the preparation says otherwise, its end of care the 15th of that month.
    std::vector<std::string> check(Control c, int nvid, const std::string& ym, const Fields& fields,
                                   const Prep& prep = {}) {
        period(ym, nvid);
        src(line(fields));
        r.record = RecordState{};
        RecordState& s = r.record;
        s.recno = 1;
        s.rule_month = ym;
        s.DDATE_END = Date::ymd(std::stoi(ym.substr(0, 4)), std::stoi(ym.substr(4, 2)), 15);
        prepare(s, fields);
        if (prep) prep(s);
        c(r, s);
        return entries();
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        return out;
    }
    // A field of the record after the control, trimmed (UTF-8).
    std::string field(const char* name) { return text::to_utf8(text::rtrim(ws().area("SRC")->field(name).text())); }
};

struct Case {
    const char* what;
    int nvid;
    std::string ym;
    Fields fields;
    std::vector<std::string> want;
    Prep prep = {};
};

inline void run_cases(ControlCases& t, Control c, const std::vector<Case>& cases) {
    for (const auto& k : cases) EXPECT_EQ(t.check(c, k.nvid, k.ym, k.fields, k.prep), k.want) << k.what;
}

// The record's tag string.
inline Prep tags(const char* utf8) {
    return [tags = text::to_cp866(utf8)](RecordState& s) { s.CPARAM_EX = tags; };
}

}  // namespace tarvel::intake::testing
