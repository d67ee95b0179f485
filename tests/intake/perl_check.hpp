// What another reader (Perl's XBase) sees of a year table, the reception log and their orders, for the tests
// that stop or fail an acceptance of the real program midway.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvel::intake::testing {

// What another reader (Perl's XBase) sees of a table and its orders.
inline std::string perl(const std::string& script, const std::vector<std::string>& args) {
    std::string cmd = "perl " TARVEL_TEST_DIR "/platform/dbf/" + script;
    for (const auto& a : args) cmd += " '" + a + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[4096];
    while (std::size_t got = std::fread(buf, 1, sizeof buf, p)) out.append(buf, got);
    EXPECT_EQ(::pclose(p), 0) << cmd;
    return out;
}

inline std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(sep, from)) != std::string::npos; from = at + 1) out.push_back(line.substr(from, at - from));
    out.push_back(line.substr(from));
    return out;
}

// Checks a table and its index files with the Perl reader: no live blank row (`blank` tells one by its fields);
// every entry names a row of the table under that row's key; every live row is in every index once. `keys`
// makes the keys of a row from its fields (in the order given) for each index in turn.
inline void check_with_perl(const std::filesystem::path& table, const std::vector<std::string>& fields, const std::vector<std::filesystem::path>& indexes,
                     const std::function<std::vector<std::string>(const std::vector<std::string>&)>& keys,
                     const std::function<bool(const std::vector<std::string>&)>& blank, const std::string& when) {
    std::vector<std::string> args{table.string()};
    args.insert(args.end(), fields.begin(), fields.end());
    std::map<std::uint32_t, std::vector<std::string>> row_keys;
    std::set<std::uint32_t> live;
    std::istringstream rows(perl("dbf_dump.pl", args));
    for (std::string line; std::getline(rows, line);) {
        auto cells = split(line, '\t');
        ASSERT_EQ(cells.size(), fields.size() + 2) << line;
        const std::uint32_t recno = static_cast<std::uint32_t>(std::stoul(cells[0]));
        std::vector<std::string> values(cells.begin() + 2, cells.end());
        row_keys[recno] = keys(values);
        if (cells[1] == "-") {
            EXPECT_FALSE(blank(values)) << table << " live blank row " << recno << when;
            live.insert(recno);
        }
    }
    std::vector<std::string> files;
    for (const auto& i : indexes) files.push_back(i.string());
    std::istringstream entries(perl("ntx_dump.pl", files));
    std::size_t n = indexes.size() == 1 ? 1 : 0;  // the entries of several files follow their names
    std::set<std::uint32_t> met;
    auto done = [&] {
        if (n == 0) return;
        for (auto r : live) EXPECT_TRUE(met.count(r)) << indexes[n - 1] << " lacks live row " << r << when;
    };
    for (std::string line; std::getline(entries, line);) {
        if (!line.empty() && line[0] == '#' && line.find('\t') == std::string::npos) {
            done();
            ++n;
            met.clear();
            continue;
        }
        ASSERT_GE(n, 1u) << line;
        const auto tab = line.rfind('\t');
        const std::string key = line.substr(0, tab);
        const std::uint32_t recno = static_cast<std::uint32_t>(std::stoul(line.substr(tab + 1)));
        EXPECT_TRUE(met.insert(recno).second) << indexes[n - 1] << " holds row " << recno << " twice" << when;
        ASSERT_TRUE(row_keys.count(recno)) << indexes[n - 1] << " names row " << recno << " beyond the table" << when;
        EXPECT_EQ(key, row_keys[recno][n - 1]) << indexes[n - 1] << " row " << recno << when;
    }
    done();
    EXPECT_EQ(n, indexes.size()) << when;
}

inline std::string num(const std::string& v, int width) {
    char b[32];
    std::snprintf(b, sizeof b, "%*ld", width, v.empty() ? 0L : std::lround(std::stod(v)));
    return b;
}


// The keys of the year table's four orders from the fields NPPLPU MONTH PLACE NPPSMO NPPDOCTOR PURPOSE ATTACH.
inline std::vector<std::string> ved_keys(const std::vector<std::string>& f) {
    std::string purpose = f[5];
    purpose.resize(2, ' ');
    const std::string lpu = num(f[0], 4), month = num(f[1], 2), place = num(f[2], 2), smo = num(f[3], 2),
                      doctor = num(f[4], 4), attach = num(f[6], 4);
    return {lpu + month + place + smo + doctor + purpose, lpu + month + place + doctor + purpose + smo,
            lpu + month + place + purpose + doctor, attach + month + place + purpose + lpu};
}
inline const std::vector<std::string> kVedFields = {"NPPLPU", "MONTH", "PLACE", "NPPSMO", "NPPDOCTOR", "PURPOSE", "ATTACH"};
// The key of the reception log's order from the fields NPPLPU YEAR MONTH STAC.
inline std::vector<std::string> hdr_keys(const std::vector<std::string>& f) {
    return {num(f[0], 4) + num(f[1], 4) + num(f[2], 2) + num(f[3], 1)};
}
inline const std::vector<std::string> kHdrFields = {"NPPLPU", "YEAR", "MONTH", "STAC"};
// A row without an МО: a blank row.
inline bool no_mo(const std::vector<std::string>& f) { return f[0].empty() || num(f[0], 4) == "   0"; }

// Checks the year table `ved` and the reception log of the data folder `dat` and all their orders.
inline void check_year_and_log(const std::filesystem::path& dat, const std::string& ved, const std::string& when) {
    std::vector<std::filesystem::path> ved_ntx;
    for (int n = 1; n <= 4; ++n) ved_ntx.push_back(dat / (ved + std::to_string(n) + ".ntx"));
    check_with_perl(dat / (ved + ".dbf"), kVedFields, ved_ntx, ved_keys, no_mo, when);
    check_with_perl(dat / "HDR.dbf", kHdrFields, {dat / "HDR1.ntx"}, hdr_keys, no_mo, when);
}

}  // namespace tarvel::intake::testing
