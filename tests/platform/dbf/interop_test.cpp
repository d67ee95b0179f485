// Tables that we write open in another DBF reader (python3-dbf) with the same rows and Cyrillic text, and
// tables that it writes open in ours.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::Errors;
using tarvel::dbf::test::spit;
using tarvel::dbf::test::TempDir;

namespace {

// Runs a python3 script (with the dbf package) and returns what it printed; fails the test when it fails.
std::string python(const TempDir& dir, const std::string& script) {
    // The script goes into the scratch folder and runs from there, so it can name a table by its
    // bare file name. Standard error is joined to the output, so a Python traceback ends up in the
    // failure message below.
    spit(dir / "script.py", script);
    std::string cmd = "cd '" + dir.path + "' && /usr/bin/python3 script.py 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The pipe is read to its end first, so the script isn't cut off while still printing. The
    // result is a wait status, hence the two macros. A failed script is recorded without stopping
    // the test, and its output is still returned.
    int status = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return out;
}

}  // namespace

TEST(Interop, OurTablesOpenInAnotherReader) {
    TempDir dir;
    Errors errors;
    ASSERT_TRUE(create_table(dir / "ours",
                             {{"NAME", 'C', 20, 0}, {"SUM", 'N', 10, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}}));
    {
        // This block ends the workspace's life before the script opens the same table from another
        // process.
        Workspace ws;
        Area* a = ws.use(dir / "ours", "", kShared);
        ASSERT_NE(a, nullptr);
        struct Row {
            std::string_view name;
            double sum;
            Date born;
            bool ok;
        };
        // The rows cover Ё and box-drawing characters, a negative sum between -1 and 0, and an
        // empty date, which the other reader must report as None.
        const Row rows[] = {{"Иванов Ёжик"_cp, 12.5, Date::ymd(2024, 2, 29), true},
                            {"Щукина-Эля ╔═╗"_cp, -0.05, Date(), false},
                            {"удалён"_cp, 1, Date::ymd(2000, 1, 1), true}};
        for (const auto& r : rows) {
            ASSERT_TRUE(a->append());
            EXPECT_TRUE(a->put("NAME", Value(r.name)));
            EXPECT_TRUE(a->put("SUM", Value(Num::from_double(r.sum))));
            EXPECT_TRUE(a->put("BORN", Value(r.born)));
            EXPECT_TRUE(a->put("OK", Value(r.ok)));
        }
        // The area still stands on the row appended last, so only the third row gets the deletion
        // mark.
        EXPECT_TRUE(a->del());
        a->unlock();
    }
    std::string out = python(dir, R"(
import dbf
t = dbf.Table('ours.dbf', codepage='cp866')
t.open()
print(len(t))
for r in t:
    print('%s|%.2f|%s|%s|%s' % (r.name.rstrip(), r.sum, r.born, r.ok, dbf.is_deleted(r)))
t.close()
)");
    // The count of 3 includes the deleted row, which the reader still lists, with True in its last
    // column.
    EXPECT_EQ(out,
              "3\n"
              "Иванов Ёжик|12.50|2024-02-29|True|False\n"
              "Щукина-Эля ╔═╗|-0.05|None|False|False\n"
              "удалён|1.00|2000-01-01|True|True\n");
    EXPECT_TRUE(errors.seen.empty());
}

TEST(Interop, TablesOfAnotherWriterOpenInOurs) {
    TempDir dir;
    Errors errors;
    // The script counts rows from zero: t[1] is the row "gone", record 2 in our numbering.
    python(dir, R"(
import dbf, datetime
t = dbf.Table('theirs.dbf', 'NAME C(20); SUM N(10,2); BORN D; OK L; CODE C(3)', codepage='cp866', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('Пётр Ёлкин', 1234567.89, datetime.date(1999, 12, 31), True, 'АБВ'))
t.append(('gone', 0, None, False, ''))
t.append(('Жанна', -3, datetime.date(2024, 1, 1), False, 'я'))
dbf.delete(t[1])
t.close()
)");
    Workspace ws;
    Area* a = ws.use(dir / "theirs", "T", kShared);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->structure(), (std::vector<FieldInfo>{{"NAME", 'C', 20, 0},
                                                      {"SUM", 'N', 10, 2},
                                                      {"BORN", 'D', 8, 0},
                                                      {"OK", 'L', 1, 0},
                                                      {"CODE", 'C', 3, 0}}));
    EXPECT_EQ(a->reccount(), 3u);
    std::vector<std::string> seen;
    // With deleted rows hidden, the walk passes over record 2, though reccount above includes it.
    for (bool ok = a->top(); ok; ok = a->skip())
        seen.push_back(text::to_utf8(text::rtrim(a->field("NAME").text())) + "|" + str(a->field("SUM").number()) + "|" +
                       a->field("BORN").date().dtos() + "|" + (a->field("OK").logical() ? "T" : "F") + "|" +
                       text::to_utf8(a->field("CODE").text()));
    // Sums come back at the full field width of 10: 1234567.89 fills it exactly, while -3.00 gets
    // five leading spaces. CODE isn't trimmed, so "я" keeps two spaces of padding.
    EXPECT_EQ(seen, (std::vector<std::string>{"Пётр Ёлкин|1234567.89|19991231|T|АБВ", "Жанна|     -3.00|20240101|F|я  "}));
    // Once deleted rows are shown, count() takes in all three records.
    ws.hide_deleted(false);
    a->go(2);
    EXPECT_TRUE(a->deleted());
    EXPECT_EQ(a->count(), 3);
    EXPECT_TRUE(errors.seen.empty());
}
