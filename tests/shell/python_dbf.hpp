// Another program that writes our tables: python3 with its dbf package appends rows to a table and leaves
// its index files as they were, as a fund's own tools do.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvel::test {

inline bool have_python_dbf() {
    return std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") == 0;
}

// Appends one row per entry of `rows` to the table file `table` (host path with ".dbf"); each entry is a
// python dict of field values, e.g. "{'npplpu': 1, 'month': 4}". False (with the test failed) when python
// fails.
inline bool python_append(const std::string& table, const std::vector<std::string>& rows) {
    const std::filesystem::path script = std::filesystem::path(table).parent_path() / "append_rows.py";
    {
        std::ofstream f(script);
        f << "import dbf, sys\n"
             "t = dbf.Table(sys.argv[1], codepage='cp866')\n"
             "t.open(dbf.READ_WRITE)\n";
        for (const auto& r : rows) f << "t.append(" << r << ")\n";
        f << "t.close()\n";
    }
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + table + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = ::pclose(p);
    std::filesystem::remove(script);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(ok) << out;
    return ok;
}

// The live rows of the table file `table` (host path) for which the python expression `filter` over a row r
// holds, each printed by the python expression `line` (d(v) gives a date as yyyymmdd), sorted: how python3-dbf
// reads what we wrote. Empty (with the test failed) when python fails.
inline std::vector<std::string> python_rows(const std::string& table, const std::string& filter,
                                            const std::string& line) {
    const std::filesystem::path script = std::filesystem::path(table).parent_path() / "read_rows.py";
    {
        std::ofstream f(script);
        f << "import dbf, sys\n"
             "t = dbf.Table(sys.argv[1], codepage='cp866')\n"
             "t.open(dbf.READ_ONLY)\n"
             "d = lambda v: v.strftime('%Y%m%d') if v else ''\n"
             "for r in t:\n"
             "    if not dbf.is_deleted(r) and ("
          << filter << "):\n        print(" << line << ")\n";
    }
    FILE* p = ::popen(("/usr/bin/python3 '" + script.string() + "' '" + table + "' 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    std::filesystem::remove(script);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(ok) << out;
    std::vector<std::string> rows;
    if (!ok) return rows;
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        rows.push_back(out.substr(at, nl - at));
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace tarvel::test
