// Walks through an order by stretches: the rows and keys they give, beside other openers and writers, and a
// row that does not give the key of the entry that reached it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/hostpath.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::Errors;
using tarvel::dbf::test::slurp;
using tarvel::dbf::test::TempDir;

namespace {

// Lines of 12 МО, month by month, places and doctors in no order; every seventh line deleted.
constexpr int kLines = 3000;
const char* const kByPlace = "STR(LPU,4)+STR(MONTH,2)+STR(PLACE,2)+STR(DOC,4)";
const char* const kByDoc = "STR(DOC,4)+STR(LPU,4)";

void put_line(Area* a, int i) {
    ASSERT_TRUE(a->put("LPU", Value(1 + i % 12)) && a->put("MONTH", Value(1 + i / 250)) &&
                a->put("PLACE", Value(1 + (i * 7) % 5)) && a->put("DOC", Value((i * 37) % 101)) &&
                a->put("SEQ", Value(i)) && a->put("FILL", Value(std::string(100, static_cast<char>('A' + i % 26)))));
}

// `fill`: the width of the filler field (wide rows put an МО's lines far apart in the file).
void make_year(const TempDir& dir, int lines = kLines, int fill = 100) {
    ASSERT_TRUE(create_table(dir / "ved", {{"LPU", 'N', 4, 0}, {"MONTH", 'N', 2, 0}, {"PLACE", 'N', 2, 0},
                                            {"DOC", 'N', 4, 0}, {"SEQ", 'N', 7, 0}, {"FILL", 'C', fill, 0}}));
    Workspace ws;
    Area* a = ws.use(dir / "ved", "", kExclusive);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < lines; ++i) {
        ASSERT_TRUE(a->append());
        put_line(a, i);
        if (i % 7 == 3) ASSERT_TRUE(a->del());
    }
    ASSERT_TRUE(a->order_create(dir / "ved1", kByPlace) && a->order_create(dir / "ved2", kByDoc));
}

// A row as a walk met it: its number and its bytes.
struct Met {
    std::uint32_t recno;
    std::string bytes;
    bool operator==(const Met&) const = default;
};

Met here(Area* a) { return {a->recno(), std::string(a->row(), a->table().record_len())}; }

std::vector<Met> walk(Area* a, int order) {
    std::vector<Met> out;
    a->set_order(order);
    for (bool ok = a->top(); ok; ok = a->skip()) out.push_back(here(a));
    return out;
}

// Kills a forked process that the test did not wait for (an assertion ended it first).
struct Child {
    pid_t pid;
    ~Child() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Runs `work` in another process on its own open of the year with both orders; its status is `work`'s (0 when
// it went well).
void in_another_process(const TempDir& dir, const std::function<int(Area*)>& work) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    Child guard{pid};
    if (pid == 0) {
        Workspace w;
        Area* b = w.use(dir / "ved");
        if (!b || !b->order_add(dir / "ved1") || !b->order_add(dir / "ved2")) ::_exit(2);
        const int status = work(b);
        w.close_all();
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The rows of an order as its entries name them, each read by itself (what a walk row by row gives).
std::vector<Met> expected(const TempDir& dir, const std::string& ntx, bool hide_deleted,
                          const std::function<bool(const Table&, const char*)>& keep = {}) {
    auto table = Table::open(dir / "ved", kReadOnly);
    auto index = Ntx::open(sys::find_on_disk(dir / ntx), true);
    std::vector<Met> out;
    std::vector<char> row(table->record_len());
    index->scan([&](std::string_view, std::uint32_t recno) {
        EXPECT_TRUE(table->read(recno, row.data()));
        if (hide_deleted && row[0] == '*') return true;
        if (keep && !keep(*table, row.data())) return true;
        out.push_back({recno, std::string(row.data(), row.size())});
        return true;
    });
    return out;
}

long num(const Table& t, const char* row, const char* name) {
    return static_cast<long>(t.get(row, t.field_index(name)).num().to_int());
}

// The reads a process made so far (system calls that read).
long reads_made() {
    const std::string io = slurp("/proc/self/io");
    const std::size_t at = io.find("syscr:");
    return at == std::string::npos ? -1 : std::stol(io.substr(at + 6));
}

}  // namespace

// Walked by stretches, every order gives the rows that its entries name, row by row, whatever hides rows.
TEST(Walk, StretchesGiveTheRowsOfARowByRowWalk) {
    TempDir dir;
    Errors errors;
    make_year(dir);
    struct Case {
        const char* name;
        int order;
        const char* ntx;
        bool hide_deleted;
        const char* filter;
        std::function<bool(const Table&, const char*)> keep;
    };
    const Case cases[] = {
        {"by place", 1, "ved1.ntx", true, "", {}},
        {"by doctor", 2, "ved2.ntx", true, "", {}},
        {"deleted shown", 1, "ved1.ntx", false, "", {}},
        {"filter", 2, "ved2.ntx", true, "PLACE = 3 .AND. SEQ > 100",
         [](const Table& t, const char* r) { return num(t, r, "PLACE") == 3 && num(t, r, "SEQ") > 100; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ws.hide_deleted(c.hide_deleted);
        Area* a = ws.use(dir / "ved");
        ASSERT_TRUE(a && a->order_add(dir / "ved1") && a->order_add(dir / "ved2"));
        ASSERT_TRUE(a->set_filter(c.filter));
        const std::vector<Met> want = expected(dir, c.ntx, c.hide_deleted, c.keep);
        EXPECT_EQ(walk(a, c.order), want);
        // Seeks and walks while the key matches, group after group, as the reports walk; and so twice more
        // with the blocks of rows kept, as a report walks (its second walk takes every row from them).
        if (c.order == 1)
            for (int walks = 0; walks < 3; ++walks) {
                a->table().reuse_blocks(walks > 0);
                std::vector<Met> got;
                for (int lpu = 1; lpu <= 12; ++lpu)
                    for (int m = 1; m <= 12; ++m) {
                        if (!seek_in(a, 1, Value(str(Num(lpu), 4) + str(Num(m), 2)))) continue;
                        for (; !a->eof() && a->field_num(1).to_int() == lpu && a->field_num(2).to_int() == m; a->skip())
                            got.push_back(here(a));
                    }
                EXPECT_EQ(got, want) << "walk " << walks;
            }
        // Back and forth: a step back drops the stretch, and the walk goes on from where it stands.
        a->set_order(c.order);
        ASSERT_TRUE(a->top());
        for (int i = 0; i < 40; ++i) a->skip();
        const std::uint32_t at = a->recno();
        a->skip(-3);
        a->skip(3);
        EXPECT_EQ(a->recno(), at);
        EXPECT_TRUE(a->skip());
    }
    EXPECT_TRUE(errors.seen.empty());
}

// A walk reads its order and its rows by stretches: far fewer reads than rows, seek after seek.
TEST(Walk, AWalkReadsByStretchesNotRowByRow) {
    TempDir dir;
    Errors errors;
    make_year(dir);
    Workspace ws;
    Area* a = ws.use(dir / "ved");
    ASSERT_TRUE(a && a->order_add(dir / "ved1"));
    const auto walk_groups = [&] {
        long lines = 0;
        for (int lpu = 1; lpu <= 12; ++lpu) {
            if (!seek_in(a, 1, Value(str(Num(lpu), 4)))) continue;
            for (; !a->eof() && a->field_num(1).to_int() == lpu; a->skip()) ++lines;
        }
        return lines;
    };
    walk_groups();  // the index's pages come into memory
    const long before = reads_made();
    const long lines = walk_groups();
    const long reads = reads_made() - before;
    ASSERT_GT(lines, 2500);
    EXPECT_LT(reads, lines / 20) << reads << " reads for " << lines << " lines";
    EXPECT_TRUE(errors.seen.empty());
}

// A related area follows every row of a walk by stretches to the row its key finds, as it would row by row.
TEST(Walk, RelatedAreasFollowTheWalk) {
    TempDir dir;
    Errors errors;
    make_year(dir);
    ASSERT_TRUE(create_table(dir / "doc", {{"DOC", 'N', 4, 0}, {"NAME", 'C', 10, 0}}));
    std::map<long, std::uint32_t> first;  // doctor: the first visible row of the doctor
    {
        Workspace ws;
        Area* d = ws.use(dir / "doc", "", kExclusive);
        ASSERT_NE(d, nullptr);
        // Doctors 0..100 but every ninth, some twice, every fifth row deleted.
        for (long doc = 0, n = 0; doc <= 100; ++doc) {
            if (doc % 9 == 4) continue;
            for (int twice = 0; twice < (doc % 4 == 0 ? 2 : 1); ++twice) {
                ASSERT_TRUE(d->append() && d->put("DOC", Value(doc)) && d->put("NAME", Value("D" + std::to_string(doc))));
                if (++n % 5 == 0) ASSERT_TRUE(d->del());
                else if (!first.count(doc)) first[doc] = d->recno();
            }
        }
        ASSERT_TRUE(d->order_create(dir / "doc1", "STR(DOC,4)"));
    }
    Workspace ws;
    Area* d = ws.use(dir / "doc", "DOC");
    Area* a = ws.use(dir / "ved", "VED");
    ASSERT_TRUE(d && d->order_add(dir / "doc1") && a && a->order_add(dir / "ved1"));
    ASSERT_TRUE(a->set_relation("DOC", "STR(DOC,4)"));
    // The related area's seeks for the rows of one stretch take no reads of their own (but the first).
    long lines = 0;
    const long before = reads_made();
    for (int lpu = 1; lpu <= 12; ++lpu) {
        if (!seek_in(a, 1, Value(str(Num(lpu), 4)))) continue;
        for (; !a->eof() && a->field_num(1).to_int() == lpu; a->skip(), ++lines) {
            const long doc = static_cast<long>(a->field_num(4).to_int());
            const auto want = first.find(doc);
            ASSERT_EQ(d->eof(), want == first.end()) << "doctor " << doc;
            if (want != first.end()) EXPECT_EQ(d->recno(), want->second) << "doctor " << doc;
        }
    }
    EXPECT_GT(lines, 2500);
    EXPECT_LT(reads_made() - before, lines / 10);
    EXPECT_TRUE(errors.seen.empty());
}

// Rows appended and keys moved by another process while a walk is under way: every row that was there before
// the walk began and was not moved is met once, in order, and nothing is reported; whether or not the
// walk keeps the blocks of rows it read.
TEST(Walk, AnotherWritersAppendsAndMovedKeysBetweenStretches) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "blocks kept" : "blocks not kept");
        TempDir dir;
        Errors errors;
        make_year(dir);
        Workspace ws;
        Area* a = ws.use(dir / "ved");
        ASSERT_TRUE(a && a->order_add(dir / "ved1") && a->order_add(dir / "ved2"));
        a->table().reuse_blocks(keep);
        a->set_order(1);
        std::vector<std::uint32_t> met;
        ASSERT_TRUE(a->top());
        for (int i = 0; i < 30; ++i) {
            met.push_back(a->recno());
            a->skip();
        }
        // Another process appends lines under keys before, inside and after the stretch, and moves two lines
        // of later МО to the first МО's keys.
        const std::vector<std::uint32_t> to_move = {kLines - 5, kLines - 12};
        in_another_process(dir, [&](Area* b) {
            for (int i : {0, 1, 2, 11, 600}) {
                if (!b->append()) return 3;
                put_line(b, i);
                b->unlock();
            }
            for (std::uint32_t r : to_move) {
                b->go(r);
                if (!b->lock() || !b->put("LPU", Value(1)) || !b->put("MONTH", Value(1))) return 4;
                b->unlock();
            }
            return 0;
        });
        for (bool ok = !a->eof(); ok; ok = a->skip()) met.push_back(a->recno());
        std::map<std::uint32_t, int> times;
        for (std::uint32_t r : met) ++times[r];
        for (std::uint32_t r = 1; r <= static_cast<std::uint32_t>(kLines); ++r) {
            if (r % 7 == 4 || r == to_move[0] || r == to_move[1]) continue;  // deleted, moved
            EXPECT_EQ(times[r], 1) << "row " << r;
        }
        for (auto [r, n] : times) EXPECT_EQ(n, 1) << "row " << r;
        EXPECT_TRUE(errors.seen.empty());
    }
}

// A report's walk that keeps its blocks over a file larger than their room, each МО's lines spread over all
// of it: every walk, group by group, meets the rows a walk row by row meets.
TEST(Walk, KeptBlocksServeAWalkWiderThanTheirRoom) {
    TempDir dir;
    Errors errors;
    make_year(dir, 3000, 2000);  // 6 MB
    const std::vector<Met> want = expected(dir, "ved1.ntx", true);
    Workspace ws;
    Area* a = ws.use(dir / "ved");
    ASSERT_TRUE(a && a->order_add(dir / "ved1"));
    a->table().reuse_blocks(true);
    for (int walks = 0; walks < 2; ++walks) {
        std::vector<Met> got;
        for (int lpu = 1; lpu <= 12; ++lpu) {
            if (!seek_in(a, 1, Value(str(Num(lpu), 4)))) continue;
            for (; !a->eof() && a->field_num(1).to_int() == lpu; a->skip()) got.push_back(here(a));
        }
        EXPECT_EQ(got, want) << "walk " << walks;
    }
    // Each group walked twice in a row: the second walk goes back over rows whose blocks the first walk put
    // out for the rows after them.
    std::vector<Met> got, twice;
    for (int lpu = 1; lpu <= 12; ++lpu)
        for (int pass = 0; pass < 2; ++pass) {
            if (!seek_in(a, 1, Value(str(Num(lpu), 4)))) continue;
            for (; !a->eof() && a->field_num(1).to_int() == lpu; a->skip()) (pass ? twice : got).push_back(here(a));
        }
    EXPECT_EQ(got, want);
    EXPECT_EQ(twice, want);
    EXPECT_TRUE(errors.seen.empty());
}

// Another process replaces the lines of one МО (deletes them and appends new ones, as an acceptance does)
// between two walks group by group of one report that keeps the blocks of rows: the second walk meets the
// new lines and none of the old ones.
TEST(Walk, KeptBlocksNeverShowReplacedLinesBesideTheirReplacements) {
    TempDir dir;
    Errors errors;
    make_year(dir);
    Workspace ws;
    Area* a = ws.use(dir / "ved");
    ASSERT_TRUE(a && a->order_add(dir / "ved1") && a->order_add(dir / "ved2"));
    a->table().reuse_blocks(true);
    const auto walk_groups = [&] {
        std::map<long, int> seen;  // by line
        for (int lpu = 1; lpu <= 12; ++lpu) {
            if (!seek_in(a, 1, Value(str(Num(lpu), 4)))) continue;
            for (; !a->eof() && a->field_num(1).to_int() == lpu; a->skip())
                ++seen[static_cast<long>(a->field_num(5).to_int())];
        }
        return seen;
    };
    const std::map<long, int> before = walk_groups();
    std::set<long> replaced;
    in_another_process(dir, [&](Area* b) {
        b->set_order(1);
        for (bool ok = seek_in(b, 1, Value(str(Num(2), 4))); ok && !b->eof() && b->field_num(1).to_int() == 2;) {
            const std::uint32_t r = b->recno();
            ok = b->skip();
            const std::uint32_t next = b->recno();
            if (!b->go(r) || !b->lock() || !b->del()) return 3;
            b->unlock();
            b->go(next);
        }
        for (int i = 5000; i < 5040; ++i) {
            if (!b->append()) return 4;
            put_line(b, i);
            if (!b->put("LPU", Value(2)) || !b->commit()) return 5;
            b->unlock();
        }
        return 0;
    });
    for (auto [seq, n] : before)
        if (1 + seq % 12 == 2) replaced.insert(seq);
    const std::map<long, int> after = walk_groups();
    for (auto [seq, n] : after) EXPECT_EQ(n, 1) << "line " << seq;
    for (long seq : replaced) EXPECT_EQ(after.count(seq), 0u) << "line " << seq;
    for (long seq = 5000; seq < 5040; ++seq) EXPECT_EQ(after.count(seq), 1u) << "line " << seq;
    EXPECT_FALSE(replaced.empty());
    EXPECT_EQ(after.size(), before.size() - replaced.size() + 40);
    EXPECT_TRUE(errors.seen.empty());
}

// Another process appends more rows than the file held when a walk began (wide rows, twice the table): the
// walk goes on to meet every row that was there once, and the next walk of the same open meets every row as
// a walk row by row does.
TEST(Walk, AWalkFollowsAFileThatGrowsBeneathIt) {
    TempDir dir;
    Errors errors;
    constexpr int kFirst = 600;
    make_year(dir, kFirst, 2000);
    Workspace ws;
    Area* a = ws.use(dir / "ved");
    ASSERT_TRUE(a && a->order_add(dir / "ved1"));
    a->set_order(1);
    std::map<long, int> seen;  // by line
    ASSERT_TRUE(a->top());
    for (int i = 0; i < 100; ++i, a->skip()) ++seen[static_cast<long>(a->field_num(5).to_int())];
    in_another_process(dir, [&](Area* b) {
        for (int i = kFirst; i < 3 * kFirst; ++i) {
            if (!b->append()) return 3;
            put_line(b, i);
            if (!b->commit()) return 4;
            b->unlock();
        }
        return 0;
    });
    for (bool ok = !a->eof(); ok; ok = a->skip()) ++seen[static_cast<long>(a->field_num(5).to_int())];
    for (long seq = 0; seq < kFirst; ++seq)
        if (seq % 7 != 3) EXPECT_EQ(seen[seq], 1) << "line " << seq;
    for (auto [seq, n] : seen) EXPECT_EQ(n, 1) << "line " << seq;
    EXPECT_EQ(walk(a, 1), expected(dir, "ved1.ntx", true));
    EXPECT_TRUE(errors.seen.empty());
}

// Another program shortens the file beneath a walk: the walk goes on with the rows the file still holds (or
// held when they were read) and ends no program.
TEST(Walk, AFileShortenedBeneathAWalkEndsNoProgram) {
    TempDir dir;
    Errors errors;
    make_year(dir);
    const auto before = expected(dir, "ved1.ntx", true);
    std::map<std::uint32_t, std::string> rows;
    for (const Met& m : before) rows[m.recno] = m.bytes;
    Workspace ws;
    Area* a = ws.use(dir / "ved");
    ASSERT_TRUE(a && a->order_add(dir / "ved1"));
    a->set_order(1);
    ASSERT_TRUE(a->top());
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(a->skip());
    const std::size_t keep = a->table().header_len() + 100 * a->table().record_len();
    ASSERT_EQ(::truncate(sys::find_on_disk(dir / "ved.dbf").c_str(), static_cast<off_t>(keep)), 0);
    int met = 0;
    for (bool ok = true; ok; ok = a->skip()) {
        const Met m = here(a);
        ASSERT_TRUE(rows.count(m.recno)) << m.recno;
        EXPECT_EQ(m.bytes, rows[m.recno]) << m.recno;
        ++met;
    }
    EXPECT_GT(met, 0);
}

// A row under an entry of another key: a walk that meets it says the order is damaged (naming the index),
// through the error channel, instead of taking it for the end of the data; whether the walk goes by
// stretches (shared) or row by row (exclusive), from a seek or a step.
TEST(Walk, ARowThatDoesNotGiveItsEntrysKeyIsADamagedOrder) {
    TempDir dir;
    make_year(dir);
    // The first line of МО 5 takes the bytes of a line of МО 6: its entry stays among МО 5's.
    std::uint32_t first5 = 0, of6 = 0;
    {
        auto index = Ntx::open(sys::find_on_disk(dir / "ved1.ntx"), true);
        index->scan([&](std::string_view key, std::uint32_t recno) {
            if (key.substr(0, 4) == "   5" && first5 == 0 && recno % 7 != 4) first5 = recno;
            if (key.substr(0, 4) == "   6" && recno % 7 != 4) of6 = recno;
            return true;
        });
    }
    ASSERT_TRUE(first5 != 0 && of6 != 0);
    std::string kept;
    {
        auto t = Table::open(dir / "ved", kExclusive);
        std::vector<char> row(t->record_len());
        ASSERT_TRUE(t->read(first5, row.data()));
        kept.assign(row.data(), row.size());
        ASSERT_TRUE(t->read(of6, row.data()) && t->write(first5, row.data()));
    }
    const auto put_back = [&](Table& t, std::vector<char>& row) {
        std::memcpy(row.data(), kept.data(), row.size());
        EXPECT_TRUE(t.write(first5, row.data()));
    };
    const std::string ntx = sys::find_on_disk(dir / "ved1.ntx");
    const std::string before = slurp(ntx);
    struct Case {
        const char* name;
        OpenMode mode;
        bool by_seek;
    };
    for (const Case& c : {Case{"shared, seek", kShared, true}, Case{"shared, steps", kShared, false},
                          Case{"exclusive, seek", kExclusive, true}, Case{"exclusive, steps", kExclusive, false}}) {
        SCOPED_TRACE(c.name);
        Errors errors;
        Workspace ws;
        Area* a = ws.use(dir / "ved", "", c.mode);
        ASSERT_TRUE(a && a->order_add(dir / "ved1"));
        if (c.by_seek) {
            ASSERT_FALSE(seek_in(a, 1, Value(str(Num(5), 4))));
        } else {
            a->top();
            while (!a->eof() && a->field_num(1).to_int() <= 5) a->skip();
        }
        ASSERT_EQ(errors.seen.size(), 1u);
        EXPECT_EQ(errors.seen[0].gen, sys::EG_CORRUPTION);
        EXPECT_EQ(errors.seen[0].filename, with_extension(dir / "ved1", ".ntx"));
        EXPECT_TRUE(a->eof());
        EXPECT_EQ(slurp(ntx), before);  // only read
    }
    // Answered Retry once the data is mended, the seek is made again and finds the line.
    {
        Workspace ws;
        Area* a = ws.use(dir / "ved");
        ASSERT_TRUE(a && a->order_add(dir / "ved1"));
        int told = 0;
        const sys::Handler was = sys::set_handler([&](const sys::RtError& e) {
            if (++told > 1 || e.gen != sys::EG_CORRUPTION) return sys::Action::Default;
            auto t = Table::open(dir / "ved", kShared);
            std::vector<char> row(t->record_len());
            put_back(*t, row);
            return sys::Action::Retry;
        });
        EXPECT_TRUE(seek_in(a, 1, Value(str(Num(5), 4))));
        EXPECT_EQ(a->recno(), first5);
        EXPECT_EQ(told, 1);
        sys::set_handler(was);
    }
}

// A row being changed by another writer (locked by it, its keys not yet in the orders) is no damage.
TEST(Walk, ARowUnderAnotherWritersChangeIsNoDamage) {
    TempDir dir;
    Errors errors;
    make_year(dir);
    Workspace ws;
    Area* b = ws.use(dir / "ved", "B");
    ASSERT_TRUE(b && b->go(10) && b->lock());
    // B has written the row and not yet its keys (as between the two writes of a commit).
    std::vector<char> row(b->row(), b->row() + b->table().record_len());
    std::memcpy(row.data() + 1, "   9", 4);
    ASSERT_TRUE(b->table().write(10, row.data()));
    Area* a = ws.use(dir / "ved", "A");
    ASSERT_TRUE(a && a->order_add(dir / "ved1"));
    std::set<std::uint32_t> met;
    for (bool ok = a->top(); ok; ok = a->skip()) met.insert(a->recno());
    EXPECT_TRUE(met.count(10));
    EXPECT_TRUE(errors.seen.empty());
}

// A walk killed in the middle leaves the files as they were and no lock behind.
TEST(Walk, AKilledWalkLeavesNothingBehind) {
    TempDir dir;
    make_year(dir, 20000);
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) files[e.path().string()] = slurp(e.path().string());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Workspace ws;
        Area* a = ws.use(dir / "ved");
        if (!a || !a->order_add(dir / "ved1")) ::_exit(2);
        bool told = false;
        for (;;)
            for (bool ok = a->top(); ok; ok = a->skip())
                if (!told) told = ::write(ready[1], "x", 1) == 1;
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(ready[0]);
    ::close(ready[1]);
    std::map<std::string, std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) after[e.path().string()] = slurp(e.path().string());
    EXPECT_TRUE(after == files);
    // No lock left: the table opens for exclusive use and its order takes a change.
    Errors errors;
    Workspace ws;
    Area* a = ws.use(dir / "ved", "", kExclusive);
    ASSERT_TRUE(a && a->order_add(dir / "ved1"));
    ASSERT_TRUE(a->go(5) && a->put("DOC", Value(999)) && a->commit());
    EXPECT_TRUE(errors.seen.empty());
}

// A writer appends in shared mode, as an acceptance does, while walks run in another process: no walk meets a
// torn row or an error, each meets every row committed before it began exactly once, and the writer ends as
// it would alone.
TEST(Walk, WalksBesideAnAppendingWriter) {
    TempDir dir;
    Errors errors;
    make_year(dir, 2000);
    constexpr int kAppends = 1500;
    const std::string done = dir / "done";
    test::spit(done, "0");
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    Child guard{writer};
    if (writer == 0) {
        int failures = 0;
        sys::set_handler([&](const sys::RtError&) {
            ++failures;
            return sys::Action::Default;
        });
        Workspace w;
        Area* b = w.use(dir / "ved");
        if (!b || !b->order_add(dir / "ved1") || !b->order_add(dir / "ved2")) ::_exit(2);
        for (int i = 2000; i < 2000 + kAppends; ++i) {
            while (!b->append()) {
            }
            put_line(b, i);
            if (!b->commit()) ::_exit(3);
            b->unlock();
            // Written whole (a torn read of this file would be told by its length).
            test::spit(done + ".tmp", std::to_string(i + 1));
            std::filesystem::rename(done + ".tmp", done);
        }
        w.close_all();
        ::_exit(failures == 0 ? 0 : 4);
    }
    int walks = 0;
    for (bool writing = true; writing; ++walks) {
        int status = 0;
        writing = ::waitpid(writer, &status, WNOHANG) == 0;
        if (!writing) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const int committed = std::stoi(slurp(done));  // rows 0 .. committed - 1 are in before the walk
        Workspace ws;
        Area* a = ws.use(dir / "ved");
        ASSERT_TRUE(a && a->order_add(dir / "ved1"));
        a->table().reuse_blocks(walks % 2 == 1);  // every other walk keeps its blocks of rows, as a report does
        std::map<long, int> seen;
        for (int lpu = 1; lpu <= 12; ++lpu) {
            if (!seek_in(a, 1, Value(str(Num(lpu), 4)))) continue;
            for (; !a->eof() && a->field_num(1).to_int() == lpu; a->skip()) {
                const long seq = static_cast<long>(a->field_num(5).to_int());
                ++seen[seq];
                // Every field is the one its line number gives.
                ASSERT_EQ(a->field_num(4).to_int(), (seq * 37) % 101) << "torn row " << a->recno();
                ASSERT_EQ(a->field_text(6), std::string(100, static_cast<char>('A' + seq % 26))) << "torn row " << a->recno();
            }
        }
        for (long seq = 0; seq < committed; ++seq)
            if (seq >= 2000 || seq % 7 != 3) ASSERT_EQ(seen[seq], 1) << "line " << seq << " in walk " << walks;
        for (auto [seq, n] : seen) ASSERT_EQ(n, 1) << "line " << seq;
    }
    EXPECT_GT(walks, 1);
    EXPECT_TRUE(errors.seen.empty());
}
