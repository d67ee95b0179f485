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

// An exclusive writer killed before each of its writes in turn: its order never names a row that the table
// does not count, and every entry carries the key of the row as written.
TEST(ExclusiveAppend, KillAtEveryWriteLeavesNoEntryBeyondTheTable) {
    TempDir dir;
    Errors errors;
    ASSERT_TRUE(create_table(dir / "t", {{"SEQ", 'N', 5, 0}, {"KEY", 'C', 8, 0}}));
    {
        Workspace ws;
        ASSERT_TRUE(ws.use(dir / "t", "", kExclusive)->order_create(dir / "t1", "KEY"));
    }
    const std::string table = test::slurp(dir / "t.dbf"), index = test::slurp(dir / "t1.ntx");
    bool finished = false;
    int killed = 0;
    for (int n = 1; !finished && n < 400; ++n) {
        test::spit(dir / "t.dbf", table);
        test::spit(dir / "t1.ntx", index);
        const int ran = run_killed_before_write(n, [&] {
            Workspace ws;
            Area* a = ws.use(dir / "t", "W", kExclusive);
            if (!a || !a->order_add(dir / "t1")) return 2;
            sys::arm_write_kills();
            for (int seq = 1; seq <= 12; ++seq)
                if (!a->append() || !a->put("SEQ", Value(seq)) || !a->put("KEY", Value("K" + std::to_string(seq))))
                    return 3;
            ws.close_all();
            return 0;
        });
        ASSERT_GE(ran, 0);
        finished = ran == 1;
        killed += ran == 0;
        Workspace ws;
        ws.hide_deleted(false);
        Area* a = ws.use(dir / "t", "R", kReadOnly);
        ASSERT_NE(a, nullptr);
        std::map<std::uint32_t, std::string> keys;
        for (bool more = a->top(); more; more = a->skip()) keys[a->recno()] = a->field("KEY").text();
        std::size_t entries = 0;
        Ntx::open(sys::find_on_disk(dir / "t1.ntx"), true)->scan([&](std::string_view key, std::uint32_t recno) {
            ++entries;
            EXPECT_TRUE(keys.count(recno)) << "row " << recno << " beyond the table at write " << n;
            EXPECT_EQ(keys[recno], std::string(key)) << "row " << recno << " at write " << n;
            return true;
        });
        if (finished) {
            EXPECT_EQ(entries, 12u);
        }
        if (HasFailure()) break;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(killed, 12);
    EXPECT_TRUE(errors.seen.empty());
}
