// Index files checked with an independent reader: the Perl reader's entries of an index against the key of
// every row of its table, and the entries of the data dictionary with their index keys.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/expr/expr.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::shell::testing {

// Index entries as the Perl reader sees them: "key\trecno\n" in index order.
inline std::string perl_dump(const std::string& ntx) {
    std::string out;
    FILE* p = ::popen(("perl " TARVEL_SOURCE_DIR "/tests/platform/dbf/ntx_dump.pl '" + ntx + "'").c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (::pclose(p) != 0) out += "\nperl failed";
    return out;
}

// The entries an index over `table` with key `key` must hold: the key of every row, in key order.
inline std::string expected_entries(const std::string& table, const std::string& key) {
    dbf::Workspace w;
    w.hide_deleted(false);
    dbf::Area* a = w.use(table, "T", dbf::kReadOnly);
    if (!a) return "cannot open " + table;
    expr::Expr k = expr::Expr::compile(key);
    std::vector<std::pair<std::string, std::uint32_t>> e;
    for (std::uint32_t r = 1; r <= a->reccount(); ++r) {
        a->go(r);
        Value v = k.eval(&w);
        e.push_back({v.is_text() ? v.text() : v.is_date() ? v.date().dtos() : tarvel::str(v.number()), r});
    }
    std::sort(e.begin(), e.end());
    std::string out;
    for (auto& [s, r] : e) out += s + "\t" + std::to_string(r) + "\n";
    return out;
}

struct Entry {
    std::string name;  // the entry's name
    std::string file;  // the base name of its table's file (the entry's name unless the entry names a file)
    std::string path;
    std::vector<std::pair<int, std::string>> keys;
};
inline std::vector<Entry> dictionary(const std::string& prj) {
    dbf::Workspace w;
    dbf::Area* l = w.use(prj + "list.dbf", "L", dbf::kReadOnly);
    dbf::Area* n = w.use(prj + "Ntx.dbf", "N", dbf::kReadOnly);
    std::vector<Entry> out;
    for (l->top(); !l->eof(); l->skip()) {
        const std::string name = text::alltrim(l->field("ALIAS").text());
        const std::string file = text::alltrim(l->field("FILE").text());
        Entry e{name, file.empty() ? name : file.substr(0, file.find('.')), text::alltrim(l->field("PATH").text()), {}};
        for (n->top(); !n->eof(); n->skip())
            if (n->field("NPPLIST").num() == l->field("NPP").num())
                e.keys.push_back({static_cast<int>(n->field("NPP").num().to_int()),
                                  text::alltrim(n->field("INDEXKEY").text())});
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace tarvel::shell::testing
