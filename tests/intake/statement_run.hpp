// The real tarvel in automatic mode on a small statement of МО 1 for May 2024: records written from a plain
// good record with fields replaced, received, and the МЭК rows, protocols and statement read back.
#pragma once

#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "statement_fixture.hpp"

namespace tarvel::intake::testing {

namespace fs = std::filesystem;

using test::slurp;

using Fields = std::map<std::string, std::string>;

// A record of МО 1 in May 2024 with fields replaced: the header line and the record line. A "GUID2" of "="
// makes the record a case of its own.
inline std::pair<std::string, std::string> record(int n, const Fields& over = {}) {
    Fields f = {
        {"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "Л "}, {"USL_OK", "3"},
        {"GUID1", "A1F0C2D4E5B60718293A4B5C6D7E8F" + std::to_string(10 + n)}, {"NUMBER", petrov_policy(n)},
        {"VPOLIC", "3"}, {"FAMILY", "Петров"}, {"NAME", "Сергей"}, {"FATHER", "Иванович"}, {"SEX", "1"},
        {"DATE", "12.03.1968"}, {"COD_SMO", "5"}, {"COD_SPEC", "1001"}, {"DATE_BEG", "02.05.2024"},
        {"DATE_END", "02.05.2024"}, {"DATE_POST", "02.05.2024"}, {"DATE_VIPIS", "02.05.2024"}, {"COD_MKB", "J06.9"},
        {"ISHOD", "304"}, {"RSLT", "1"}, {"TARIF", "548.90"}, {"IDDOCT", "s12345678964"}, {"NHISTORY", "1/24"},
        {"IDSP", "25"}, {"VIDPOM", "13"}, {"FOR_POM", "3"}, {"P_CEL", "1.0"}, {"C_ZAB", "1"},
    };
    for (auto& [k, v] : over) f[k] = v;
    if (f.count("GUID2") && f["GUID2"] == "=") f["GUID2"] = f["GUID1"];
    std::string head, line;
    bool first = true;
    for (auto& [k, v] : f) {
        head += (first ? "" : ";") + k;
        line += (first ? "" : ";") + v;
        first = false;
    }
    return {head, line};
}

// A discharged 24-hour bed of МО 1's department 101 that passes every control: its classification and the
// group that the demo's grouping map gives its diagnosis.
inline Fields bed_fields(Fields over = {}) {
    Fields f = {{"PLACE", "5"},   {"PURPOSE", "К "}, {"USL_OK", "1"},    {"ISHOD", "101"},   {"RSLT", "1"},
                {"COD_SPEC", "2001"}, {"TARIF", "30010.00"}, {"COD_MKB", "J18.9"}, {"KPG", "23"}, {"KSG", "185"},
                {"KZ", "1"},      {"KOEF_UP", "1"},  {"KOEF_U", "1"},    {"KOEFD", "1"},     {"K_ZP", "1"},
                {"IDSP", "33"},   {"VIDPOM", "31"},  {"FOR_POM", "1"},   {"P_CEL", ""},      {"P_PER", "1"},
                {"MODEL_ID", "12"}, {"GUID2", "="},  {"PODR", "101"}};
    for (auto& [k, v] : over) f[k] = v;
    return f;
}

class StatementRun : public test::InstalledRun {
protected:
    void SetUp() override { install(true); }

    std::string report(const std::string& name) const { return text::to_utf8(slurp(prg / "REPORT" / name)); }

    // The МЭК rows as "N_REC PRIZN MEK_ID NPP_ERR|COMMENT" lines.
    std::vector<std::string> mek_rows() {
        return mek_table({"N_REC", "PRIZN", "MEK_ID", "NPP_ERR", "COMMENT"}, "|");
    }

    // A statement of three records, each a plain good one with its fields replaced (every record naming the
    // same fields), received.
    int receive(const std::string& name, const Fields& one, const Fields& two, const Fields& third,
                std::vector<std::string> env = {}) {
        for (auto& e : fs::directory_iterator(prg / "IMPORT")) fs::remove(e.path());
        auto [head, a] = record(1, one);
        auto b = record(2, two).second;
        auto c = record(3, third).second;
        testing::write_statement((prg / "IMPORT" / (name + ".DBF")).string(), statement_template, {head, a, b, c});
        if (!companion.empty())
            testing::write_statement((prg / "IMPORT" / ("X" + name + ".DBF")).string(), "XNATIVE", companion);
        return run({"A", name, "0", "0"}, env);
    }

    // The statement's template, and from 2025 its companion file's lines (the first names the fields) that
    // `receive` writes beside it.
    std::string statement_template = "NATIV14";
    std::vector<std::string> companion;
};

}  // namespace tarvel::intake::testing
