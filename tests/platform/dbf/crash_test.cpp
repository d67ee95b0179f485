// A shared table stays whole whatever moment its writer dies at, and every change keeps all the index files
// that the catalogue names for the table, whichever orders the writing area has attached.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::Errors;
using tarvel::dbf::test::TempDir;

namespace {

namespace fs = std::filesystem;

// The table "t" with its index files "t1" (KEY) and "t2" (STR(SEQ,5)), both named by the catalogue.
struct Kept {
    TempDir dir;
    Kept() {
        EXPECT_TRUE(create_table(dir / "t", {{"SEQ", 'N', 5, 0}, {"KEY", 'C', 8, 0}}));
        Workspace ws;
        Area* a = ws.use(dir / "t", "", kExclusive);
        for (int seq = 1; seq <= 3; ++seq) {
            EXPECT_TRUE(a->append());
            EXPECT_TRUE(a->put("SEQ", Value(seq)));
            EXPECT_TRUE(a->put("KEY", Value("OLD" + std::to_string(seq))));
        }
        EXPECT_TRUE(a->order_create(dir / "t1", "KEY") && a->order_create(dir / "t2", "STR(SEQ,5)"));
        const std::string table = dir / "t";
        Workspace::set_order_catalogue([table](const std::string& file) {
            std::vector<std::string> out;
            if (with_extension(file, ".dbf") == table + ".dbf") out = {table + "1", table + "2"};
            return out;
        });
    }
    ~Kept() { Workspace::set_order_catalogue({}); }

    // Every order holds every live row once under the key of its bytes; an entry of a deleted row carries
    // that row's key too; no entry names a row beyond the table. No live row is blank. Returns the live
    // rows: SEQ -> KEY.
    std::map<long, std::string> check() {
        Workspace ws;
        ws.hide_deleted(false);
        Area* a = ws.use(dir / "t", "R", kReadOnly);
        std::map<std::uint32_t, std::pair<std::string, std::string>> keys;  // recno -> keys of t1, t2
        std::set<std::uint32_t> live;
        std::map<long, std::string> rows;
        for (bool more = a->top(); more; more = a->skip()) {
            std::string key = a->field("KEY").text();
            long seq = static_cast<long>(a->field("SEQ").num().to_int());
            keys[a->recno()] = {key, str(Num(seq), 5)};
            if (a->deleted()) continue;
            EXPECT_NE(seq, 0) << "a live blank row " << a->recno();
            EXPECT_TRUE(rows.emplace(seq, text::rtrim(key)).second) << "row " << seq << " twice";
            live.insert(a->recno());
        }
        for (int n : {1, 2}) {
            auto x = Ntx::open(sys::find_on_disk(dir / ("t" + std::to_string(n) + ".ntx")), true);
            std::set<std::uint32_t> met;
            x->scan([&](std::string_view key, std::uint32_t recno) {
                EXPECT_TRUE(keys.count(recno)) << "t" << n << " names row " << recno << " beyond the table";
                EXPECT_TRUE(met.insert(recno).second) << "t" << n << " holds row " << recno << " twice";
                const auto& k = keys[recno];
                EXPECT_EQ(std::string(key), n == 1 ? k.first : k.second) << "t" << n << " row " << recno;
                return true;
            });
            for (auto r : live) EXPECT_TRUE(met.count(r)) << "t" << n << " lacks live row " << r;
        }
        return rows;
    }
};

// Runs `work` in a child process that is killed just before its n-th write (counted once the work arms the
// count): 1 when the child finished its work, 0 when it was killed, -1 (a failure recorded) otherwise.
int run_killed_before_write(int n, const std::function<int()>& work) {
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork";
        return -1;
    }
    if (pid == 0) {
        ::setenv("TARVEL_FAULT_KILL_WRITE", std::to_string(n).c_str(), 1);
        sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "cannot wait for the writer";
        return -1;
    }
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "at write " << n;
        return WEXITSTATUS(status) == 0 ? 1 : -1;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "at write " << n;
    return WIFSIGNALED(status) ? 0 : -1;
}

// The work of one writer: three rows appended, a key moved, a row deleted. Only order 1 is attached:
// order 2 is kept up to date all the same.
int write_rows(const std::string& table) {
    Workspace ws;
    Area* a = ws.use(table, "W", kShared);
    if (!a || !a->order_add(table + "1")) return 2;
    sys::arm_write_kills();
    for (int seq = 4; seq <= 6; ++seq) {
        if (!a->append() || !a->put("SEQ", Value(seq)) || !a->put("KEY", Value("NEW" + std::to_string(seq)))) return 3;
        a->unlock();
    }
    if (!a->go(2) || !a->lock() || !a->put("KEY", Value(std::string("MOVED2"))) || !a->put("SEQ", Value(20))) return 4;
    a->unlock();
    if (!a->go(1) || !a->lock() || !a->del()) return 5;
    a->unlock();
    return 0;
}

}  // namespace

// Attached or not, under any alias, every kept order follows the changes; attaching one does not add it
// twice, and detaching it keeps it up to date.
TEST(KeptOrders, EveryChangeKeepsEveryIndexOfTheTable) {
    Kept k;
    Errors errors;
    {
        Workspace ws;
        Area* a = ws.use(k.dir / "t", "ANY", kShared);  // no order attached
        ASSERT_TRUE(a->append());
        EXPECT_TRUE(a->put("SEQ", Value(4)));
        EXPECT_TRUE(a->put("KEY", Value(std::string("NEW4"))));
        ASSERT_TRUE(a->order_add(k.dir / "t2"));
        EXPECT_EQ(a->order_count(), 1);
        a->go(2);
        ASSERT_TRUE(a->lock());
        EXPECT_TRUE(a->put("KEY", Value(std::string("MOVED2"))));
        a->order_clear();  // commits; t2 stays kept
        EXPECT_TRUE(a->put("SEQ", Value(20)));
        a->unlock();
    }
    auto rows = k.check();
    EXPECT_EQ(rows, (std::map<long, std::string>{{1, "OLD1"}, {20, "MOVED2"}, {3, "OLD3"}, {4, "NEW4"}}));
    EXPECT_TRUE(errors.seen.empty());
}

// A writer killed before each of its writes in turn; the next open for shared writing completes what it
// left: no live blank row, every order whole, and each row either as it was or as the writer made it.
TEST(KeptOrders, KillAtEveryWriteLeavesWholeRowsAndOrders) {
    Kept k;
    Errors errors;
    std::map<std::string, std::string> pristine;
    for (const char* f : {"t.dbf", "t1.ntx", "t2.ntx"}) pristine[f] = test::slurp(sys::find_on_disk(k.dir / f));
    bool finished = false;
    int killed = 0;
    for (int n = 1; !finished && n < 400; ++n) {
        for (const auto& [f, bytes] : pristine) test::spit(sys::find_on_disk(k.dir / f), bytes);
        for (auto& e : fs::directory_iterator(k.dir.path))
            if (e.path().extension() == ".wip") fs::remove(e.path());
        const int ran = run_killed_before_write(n, [&] { return write_rows(k.dir / "t"); });
        ASSERT_GE(ran, 0);
        finished = ran == 1;
        killed += ran == 0;
        {
            Workspace ws;  // the next writer
            ASSERT_NE(ws.use(k.dir / "t", "NEXT", kShared), nullptr);
        }
        auto rows = k.check();
        // Rows 1 to 3 as they were or as changed; the new rows whole or not there.
        std::map<long, std::string> allowed{{1, "OLD1"}, {2, "OLD2"}, {20, "MOVED2"}, {3, "OLD3"},
                                            {4, "NEW4"}, {5, "NEW5"}, {6, "NEW6"}};
        for (const auto& [seq, key] : rows) EXPECT_EQ(allowed[seq], key) << "row " << seq << " at write " << n;
        EXPECT_TRUE(rows.count(2) + rows.count(20) == 1) << "row 2 once at write " << n;
        EXPECT_TRUE(rows.count(3)) << "at write " << n;
        if (finished) {
            EXPECT_EQ(rows, (std::map<long, std::string>{{20, "MOVED2"}, {3, "OLD3"}, {4, "NEW4"}, {5, "NEW5"}, {6, "NEW6"}}));
        }
        if (HasFailure()) break;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(killed, 10);
    for (auto& e : fs::directory_iterator(k.dir.path)) EXPECT_NE(e.path().extension(), ".wip") << e.path();
    EXPECT_TRUE(errors.seen.empty());
}

// Orders built together by a process killed before any of its writes: each index file is whole (the
// file that building it alone makes) or not there at all.
TEST(OrdersBuiltTogether, KillAtEveryWriteLeavesEachIndexWholeOrAbsent) {
    Kept k;
    Errors errors;
    const std::string alone[] = {test::slurp(sys::find_on_disk(k.dir / "t1.ntx")),
                                 test::slurp(sys::find_on_disk(k.dir / "t2.ntx"))};
    bool finished = false;
    int killed = 0, partly = 0;
    for (int n = 1; !finished && n < 400; ++n) {
        for (auto& e : fs::directory_iterator(k.dir.path))
            if (e.path().filename().string().rfind("n", 0) == 0) fs::remove(e.path());
        const int ran = run_killed_before_write(n, [&] {
            Workspace ws;
            Area* a = ws.use(k.dir / "t", "", kExclusive);
            if (!a) return 2;
            sys::arm_write_kills();
            return a->orders_create({{k.dir / "n1", "KEY"}, {k.dir / "n2", "STR(SEQ,5)"}}) ? 0 : 3;
        });
        ASSERT_GE(ran, 0);
        finished = ran == 1;
        killed += ran == 0;
        int whole = 0;
        for (int i = 0; i < 2; ++i) {
            const std::string f = k.dir / ("n" + std::to_string(i + 1) + ".ntx");
            if (!fs::exists(f)) continue;
            EXPECT_EQ(test::slurp(f), alone[i]) << f << " at write " << n;
            ++whole;
        }
        partly += whole == 1;
        if (finished) {
            EXPECT_EQ(whole, 2);
        }
        if (HasFailure()) break;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(killed, 2);
    EXPECT_GT(partly, 0);  // killed between the two files
    EXPECT_TRUE(errors.seen.empty());
}

namespace {

// What the Perl reader (XBase) sees in each folder of `dirs`: the table "t.dbf" (SEQ, KEY) and its indexes
// "t1.ntx" and "t2.ntx", by folder: its rows (record number -> deleted flag, SEQ, KEY as the reader gives
// them) and its entries (index file -> key and record number in order).
struct PerlView {
    std::map<std::uint32_t, std::vector<std::string>> rows;
    std::map<std::string, std::vector<std::pair<std::string, std::uint32_t>>> entries;
};
std::map<std::string, PerlView> perl_views(const std::vector<std::string>& dirs) {
    std::string cmd = "perl " TARVEL_TEST_DIR "/platform/dbf/files_dump.pl t.dbf SEQ,KEY t1.ntx,t2.ntx";
    for (const auto& d : dirs) cmd += " '" + d + "'";
    std::map<std::string, PerlView> out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << cmd;
    PerlView* at = nullptr;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
        const std::string line = text.substr(from, nl - from);
        if (line[0] == '#') {
            at = &out[line.substr(1)];
            continue;
        }
        std::vector<std::string> cells;
        for (std::size_t f = 0, t;; f = t + 1) {
            t = line.find('\t', f);
            cells.push_back(line.substr(f, t - f));
            if (t == std::string::npos) break;
        }
        if (!at || cells.size() < 4) {
            ADD_FAILURE() << "the Perl reader printed " << line;
            break;
        }
        if (cells[0] == "R")
            at->rows[static_cast<std::uint32_t>(std::stoul(cells[1]))] = {cells[2], cells.size() > 3 ? cells[3] : "",
                                                                          cells.size() > 4 ? cells[4] : ""};
        else
            at->entries[cells[1]].emplace_back(cells[2], static_cast<std::uint32_t>(std::stoul(cells[3])));
    }
    return out;
}

std::vector<std::pair<std::string, std::uint32_t>> entries_of(const std::string& index) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    Ntx::open(sys::find_on_disk(index), true)->scan([&](std::string_view key, std::uint32_t recno) {
        out.emplace_back(key, recno);
        return true;
    });
    return out;
}

}  // namespace

// An exclusive writer that appends in batches (of one row, a few, many) to a table with two orders, killed
// before each of its writes in turn: after a plain open each order names only rows that the table counts,
// each once and under the key of the row as written, and the Perl reader reads the same rows and entries; a
// writer that finished leaves orders equal to the orders built from scratch, key for key.
TEST(ExclusiveAppend, KillAtEveryWriteOfABatchLeavesOrdersWithinTheTable) {
    const bool perl = std::system("perl -MXBase -MXBase::Index -e 1 2>/dev/null") == 0;
    if (!perl) std::fprintf(stderr, "no Perl XBase: the files are read by the engine only\n");
    struct Case {
        std::uint32_t batch;  // 0: the engine's own bound
        int rows;
    };
    for (const Case c : {Case{1, 8}, Case{3, 25}, Case{0, 120}}) {
        SCOPED_TRACE("batches of " + std::to_string(c.batch));
        TempDir dir;
        Errors errors;
        // 40 rows and their orders to begin with; keys of 40 bytes make pages of 19 entries, so that the
        // appends split pages. KEY of row `seq`: in no particular order.
        auto key = [](int seq) { return "K" + std::to_string(seq * 7919 % 1009); };
        ASSERT_TRUE(create_table(dir / "t", {{"SEQ", 'N', 5, 0}, {"KEY", 'C', 40, 0}}));
        {
            Workspace ws;
            Area* a = ws.use(dir / "t", "", kExclusive);
            for (int seq = 1; seq <= 40; ++seq)
                ASSERT_TRUE(a->append() && a->put("SEQ", Value(seq)) && a->put("KEY", Value(key(seq))));
            ASSERT_TRUE(a->orders_create({{dir / "t1", "KEY"}, {dir / "t2", "STR(SEQ,5)"}}));
        }
        std::map<std::string, std::string> pristine;
        for (const char* f : {"t.dbf", "t1.ntx", "t2.ntx"}) pristine[f] = test::slurp(dir / f);
        std::vector<std::string> kept;  // the files as each kill left them, for the Perl reader
        bool finished = false;
        int killed = 0;
        for (int n = 1; !finished && n < 400; ++n) {
            for (const auto& [f, bytes] : pristine) test::spit(dir / f, bytes);
            const int ran = run_killed_before_write(n, [&] {
                Area::set_append_batch(c.batch);
                Workspace ws;
                Area* a = ws.use(dir / "t", "W", kExclusive);
                if (!a || !a->order_add(dir / "t1") || !a->order_add(dir / "t2")) return 2;
                sys::arm_write_kills();
                for (int seq = 41; seq <= 40 + c.rows; ++seq)
                    if (!a->append() || !a->put("SEQ", Value(seq)) || !a->put("KEY", Value(key(seq)))) return 3;
                ws.close_all();
                return 0;
            });
            ASSERT_GE(ran, 0);
            finished = ran == 1;
            killed += ran == 0;
            {
                Workspace ws;  // a plain open
                ASSERT_NE(ws.use(dir / "t", "", kExclusive), nullptr);
            }
            Workspace ws;
            ws.hide_deleted(false);
            Area* a = ws.use(dir / "t", "R", kReadOnly);
            ASSERT_NE(a, nullptr);
            std::map<std::uint32_t, std::vector<std::string>> rows;  // recno -> KEY, STR(SEQ, 5)
            for (bool more = a->top(); more; more = a->skip())
                rows[a->recno()] = {a->field("KEY").text(), str(a->field("SEQ").num(), 5)};
            EXPECT_GE(rows.size(), 40u);
            for (int k = 0; k < 2; ++k) {
                std::set<std::uint32_t> met;
                for (const auto& [ekey, recno] : entries_of(dir / ("t" + std::to_string(k + 1) + ".ntx"))) {
                    EXPECT_TRUE(rows.count(recno)) << "t" << k + 1 << " names row " << recno << " beyond the table at write " << n;
                    EXPECT_TRUE(met.insert(recno).second) << "t" << k + 1 << " holds row " << recno << " twice at write " << n;
                    EXPECT_EQ(rows[recno][static_cast<std::size_t>(k)], ekey) << "t" << k + 1 << " row " << recno << " at write " << n;
                }
                EXPECT_GE(met.size(), 40u) << "t" << k + 1 << " lost rows at write " << n;
                if (finished) {
                    EXPECT_EQ(met.size(), static_cast<std::size_t>(40 + c.rows));
                }
            }
            if (perl) {
                const std::string copy = dir / ("at" + std::to_string(n));
                fs::create_directory(copy);
                for (const char* f : {"t.dbf", "t1.ntx", "t2.ntx"}) fs::copy_file(dir / f, copy + "/" + f);
                kept.push_back(copy);
            }
            if (HasFailure()) break;
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(killed, c.batch == 1 ? c.rows : 4);
        // What the Perl reader sees after every kill: each entry names a row it counts, under that row's key.
        const auto views = perl_views(kept);
        EXPECT_EQ(views.size(), kept.size());
        for (const auto& [where, view] : views) {
            EXPECT_EQ(view.entries.size(), 2u) << where;
            for (const auto& [file, entries] : view.entries) {
                for (const auto& [ekey, recno] : entries) {
                    auto row = view.rows.find(recno);
                    ASSERT_NE(row, view.rows.end()) << file << " names row " << recno << " beyond the table in " << where;
                    EXPECT_EQ(row->second[0], "-") << where;
                    const std::string want = file == "t1.ntx" ? row->second[2] : str(Num(std::stol(row->second[1])), 5);
                    EXPECT_EQ(text::rtrim(ekey), text::rtrim(want)) << file << " row " << recno << " in " << where;
                }
            }
        }
        // The orders the finished writer left are those built from the table.
        {
            Workspace ws;
            ASSERT_TRUE(ws.use(dir / "t", "", kExclusive)->orders_create({{dir / "r1", "KEY"}, {dir / "r2", "STR(SEQ,5)"}}));
        }
        EXPECT_EQ(entries_of(dir / "t1.ntx"), entries_of(dir / "r1.ntx"));
        EXPECT_EQ(entries_of(dir / "t2.ntx"), entries_of(dir / "r2.ntx"));
        EXPECT_TRUE(errors.seen.empty());
    }
}
