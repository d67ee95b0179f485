// One-row commits beside a writer killed at each of its writes, and on a disk that fails from each write on.
//
// The table "t" (KEY, N) holds six rows A1..A6 under two orders, "t1" on KEY and "t2" on KEY+STR(N,5). A
// writer in a child process is stopped before each of its writes in turn while another open, which had the
// table open all along, builds on what it sees: it adds a row unless its key is found (under the hold of the
// appends), or locks a row and saves it. A writer whose writes fail from the n-th on (strace's fault
// injection: a full disk, then an I/O error) answers the error by going on (as the automatic run's quiet
// scopes do) or by ending (the stack unwinds and the workspace closes). After each: what the writer was told
// holds in the files as they are, and after a fresh open every live row is in every order once, under its
// key, as the engine and the Perl reader see them.
#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "failing_calls.hpp"
#include "fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/rowgroup.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "traced.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::Errors;
using tarvel::dbf::test::TempDir;

namespace {

namespace fs = std::filesystem;

const char* const kFiles[] = {"t.dbf", "t1.ntx", "t2.ntx"};

// The table with its six rows and two orders, kept as first made so that each run starts from it.
struct Six {
    TempDir dir;
    // The folder as the opens below name it: the folder itself, or the same folder under another path.
    std::string at = dir.path;
    std::map<std::string, std::string> pristine;
    Six() {
        EXPECT_TRUE(create_table(dir / "t", {{"KEY", 'C', 8, 0}, {"N", 'N', 5, 0}}));
        {
            Workspace ws;
            Area* a = ws.use(dir / "t", "", kExclusive);
            for (int n = 1; n <= 6; ++n)
                EXPECT_TRUE(a->append() && a->put("KEY", Value("A" + std::to_string(n))) && a->put("N", Value(n)));
            EXPECT_TRUE(a->orders_create({{dir / "t1", "KEY"}, {dir / "t2", "KEY+STR(N,5)"}}));
        }
        for (const char* f : kFiles) pristine[f] = dbf::test::slurp(dir / f);
    }
    // Back to the six rows, nothing of an earlier run beside them.
    void restore() {
        for (auto& e : fs::directory_iterator(dir.path))
            if (!pristine.count(e.path().filename().string())) fs::remove_all(e.path());
        for (const auto& [f, bytes] : pristine) dbf::test::spit(dir / f, bytes);
    }
    Area* open(Workspace& ws, OpenMode mode = kShared) {
        Area* a = ws.use(at + "/t", "T", mode);
        EXPECT_TRUE(a && a->order_add(at + "/t1") && a->order_add(at + "/t2"));
        return a;
    }

    // The files as they are: every row (recno -> KEY, N, deleted) and each order's entries (key -> recno).
    struct Sight {
        struct Row {
            std::string key;
            Num n;
            bool deleted = false;
        };
        std::map<std::uint32_t, Row> rows;
        std::multimap<std::string, std::uint32_t> entries[2];
        // The live rows' recnos under KEY `key`.
        std::vector<std::uint32_t> live(const std::string& key) const {
            std::vector<std::uint32_t> out;
            for (const auto& [r, row] : rows)
                if (!row.deleted && text::rtrim(row.key) == key) out.push_back(r);
            return out;
        }
        // Whether order `o` (0, 1) names row `r` under its key.
        bool names(int o, std::uint32_t r) const {
            const Row& row = rows.at(r);
            const std::string key = o == 0 ? row.key : row.key + str(row.n, 5);
            auto [from, to] = entries[o].equal_range(key);
            for (auto e = from; e != to; ++e)
                if (e->second == r) return true;
            return false;
        }
    };
    Sight sight() {
        Sight s;
        Workspace ws;
        ws.hide_deleted(false);
        Area* a = ws.use(at + "/t", "R", kReadOnly);
        for (bool more = a && a->top(); more; more = a->skip())
            s.rows[a->recno()] = {a->field("KEY").text(), a->field("N").num(), a->deleted()};
        for (int o : {0, 1})
            Ntx::open(sys::find_on_disk(at + "/t" + std::to_string(o + 1) + ".ntx"), true)
                ->scan([&](std::string_view key, std::uint32_t recno) {
                    s.entries[o].emplace(std::string(key), recno);
                    return true;
                });
        return s;
    }
    // The live rows (KEY -> N) of the files as they are; every order is checked to hold every live row
    // once under its key, and no entry to name anything else than a row under its key. `where` names the
    // moment in the failures.
    std::multimap<std::string, long> check(const std::string& where) {
        const Sight s = sight();
        std::multimap<std::string, long> live;
        for (const auto& [r, row] : s.rows)
            if (!row.deleted) live.emplace(text::rtrim(row.key), static_cast<long>(row.n.to_int()));
        for (int o : {0, 1}) {
            std::map<std::uint32_t, int> met;
            for (const auto& [key, r] : s.entries[o]) {
                ++met[r];
                EXPECT_TRUE(s.rows.count(r) && s.names(o, r)) << "t" << o + 1 << " names row " << r << " under " << key
                                                               << " " << where;
            }
            for (const auto& [r, row] : s.rows) {
                if (row.deleted) continue;
                EXPECT_EQ(met[r], 1) << "t" << o + 1 << " entries of row " << r << " " << where;
            }
        }
        return live;
    }
    // A fresh open for shared writing (it completes what a gone writer left), then check().
    std::multimap<std::string, long> reopened(const std::string& where) {
        {
            Workspace ws;
            EXPECT_NE(open(ws), nullptr) << where;
        }
        return check(where);
    }
};

// Runs `work` in a child process that is killed just before its n-th write (counted once the work arms the
// count): 1 when the child finished its work, 0 when it was killed, -1 (a failure recorded) otherwise.
int run_killed_before_write(int n, const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setenv("TARVEL_FAULT_KILL_WRITE", std::to_string(n).c_str(), 1);
        sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "at write " << n;
        return WEXITSTATUS(status) == 0 ? 1 : -1;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "at write " << n;
    return WIFSIGNALED(status) ? 0 : -1;
}

// A row added unless its key is found, as an editor's save does: the look again under the hold of the
// appends, the row committed before the hold ends. False when a step was refused.
bool add_once(Area* a, const std::string& key, int n) {
    if (!a->hold_appends()) return false;
    bool ok = true;
    if (!a->seek(Value(key))) ok = a->append() && a->put("KEY", Value(key)) && a->put("N", Value(n)) && a->commit();
    a->release_appends();
    return ok;
}

// Row `recno` locked, its KEY set and saved. False when a step was refused.
bool save_key(Area* a, std::uint32_t recno, const std::string& key) {
    if (!a->go(recno) || !a->lock()) return false;
    const bool ok = a->put("KEY", Value(key)) && a->commit();
    a->unlock();
    return ok;
}

// What the Perl reader sees of the files in `dir`: the live rows' (KEY, N), and per index file its entries'
// keys with the live row's (KEY, N) they name (a deleted row's entries left out).
struct PerlSight {
    std::multiset<std::pair<std::string, std::string>> rows;
    std::map<std::string, std::multiset<std::string>> entries;
};
bool perl_reads() { return std::system("perl -MXBase -MXBase::Index -e 1 2>/dev/null") == 0; }
PerlSight perl_sight(const std::string& dir) {
    PerlSight out;
    const std::string cmd = "perl " TARVEL_TEST_DIR "/platform/dbf/files_dump.pl t.dbf KEY,N t1.ntx,t2.ntx '" + dir + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << cmd;
    std::map<std::string, std::pair<std::string, std::string>> live;  // recno -> KEY, N
    std::vector<std::vector<std::string>> index_lines;
    for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
        std::vector<std::string> cells;
        const std::string line = text.substr(from, nl - from);
        for (std::size_t f = 0, t;; f = t + 1) {
            t = line.find('\t', f);
            cells.push_back(line.substr(f, t == std::string::npos ? t : t - f));
            if (t == std::string::npos) break;
        }
        if (cells[0] == "R" && cells.size() >= 5 && cells[2] == "-") live[cells[1]] = {text::rtrim(cells[3]), cells[4]};
        if (cells[0] == "I" && cells.size() >= 4) index_lines.push_back(cells);
    }
    for (const auto& [recno, row] : live) out.rows.insert(row);
    for (const auto& c : index_lines) {
        auto row = live.find(c[3]);
        if (row == live.end()) continue;
        out.entries[c[1]].insert(text::rtrim(c[2]) + "=" + row->second.first + "/" + row->second.second);
    }
    return out;
}

// The Perl reader agrees: every live row once in each order, under its key.
void perl_agrees(const std::string& dir, const std::string& where) {
    const PerlSight s = perl_sight(dir);
    ASSERT_EQ(s.entries.size(), 2u) << where;
    for (const auto& [file, entries] : s.entries) {
        std::multiset<std::string> want;
        for (const auto& [key, n] : s.rows) {
            const std::string padded = key + std::string(8 - key.size(), ' ');
            want.insert(text::rtrim(file == "t1.ntx" ? key : padded + str(Num(std::stol(n)), 5)) + "=" + key + "/" + n);
        }
        EXPECT_EQ(entries, want) << file << " " << where;
    }
}

}  // namespace

// A writer that adds a row unless found (A9), or moves row 1's key (A1 to B1), is killed before each of its
// writes in turn. An open that had the table open all along then adds A9 unless found, or locks row 1 and
// saves C1 (before it, it has written a row of its own, or not). Whatever the moment: A9 once; row 1 under
// C1 alone in both orders, no entry of A1 or B1 left; the Perl reader sees the same.
TEST(OneRowCommit, AKilledWritersCommitIsCompletedBeforeAnOpenThatStayedBuildsOnIt) {
    const bool perl = perl_reads();
    if (!perl) std::fprintf(stderr, "no Perl XBase: the files are read by the engine only\n");
    struct Case {
        const char* name;
        std::function<bool(Area*)> writer, other;
        bool other_wrote_before;
        std::multimap<std::string, long> after;
    };
    const std::multimap<std::string, long> six{{"A1", 1}, {"A2", 2}, {"A3", 3}, {"A4", 4}, {"A5", 5}, {"A6", 6}};
    auto with = [&](std::multimap<std::string, long> rows, const std::string& drop,
                    std::pair<std::string, long> add) {
        if (!drop.empty()) rows.erase(drop);
        rows.insert(add);
        return rows;
    };
    const Case cases[] = {
        {"add once", [](Area* a) { return add_once(a, "A9", 9); }, [](Area* a) { return add_once(a, "A9", 9); },
         false, with(six, "", {"A9", 9})},
        {"add once beside a writer", [](Area* a) { return add_once(a, "A9", 9); },
         [](Area* a) { return add_once(a, "A9", 9); }, true, with(with(six, "A6", {"P6", 6}), "", {"A9", 9})},
        {"move then save", [](Area* a) { return save_key(a, 1, "B1"); }, [](Area* a) { return save_key(a, 1, "C1"); },
         false, with(six, "A1", {"C1", 1})},
        {"move then save beside a writer", [](Area* a) { return save_key(a, 1, "B1"); },
         [](Area* a) { return save_key(a, 1, "C1"); }, true, with(with(six, "A6", {"P6", 6}), "A1", {"C1", 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Six t;
        Errors errors;
        bool finished = false;
        int killed = 0;
        for (int n = 1; !finished && n < 100; ++n) {
            const std::string where = "at write " + std::to_string(n);
            t.restore();
            Workspace other;  // open all along
            Area* p = t.open(other);
            ASSERT_NE(p, nullptr);
            if (c.other_wrote_before) {
                ASSERT_TRUE(save_key(p, 6, "P6"));
            }
            const int ran = run_killed_before_write(n, [&] {
                Workspace ws;
                Area* a = ws.use(t.dir / "t", "W", kShared);
                if (!a || !a->order_add(t.dir / "t1") || !a->order_add(t.dir / "t2")) return 2;
                sys::arm_write_kills();
                return c.writer(a) ? 0 : 3;
            });
            ASSERT_GE(ran, 0) << where;
            finished = ran == 1;
            killed += ran == 0;
            EXPECT_TRUE(c.other(p)) << where;
            other.close_all();
            EXPECT_EQ(t.check(where), c.after) << where;
            EXPECT_EQ(t.reopened(where), c.after) << where;
            {
                Workspace ws;
                Area* a = t.open(ws, kReadOnly);
                for (const char* gone : {"A1", "B1"})
                    if (!c.after.count(gone)) {
                        EXPECT_FALSE(a->seek(Value(std::string(gone)))) << gone << " " << where;
                    }
            }
            if (perl) perl_agrees(t.dir.path, where);
            if (HasFailure()) break;
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(killed, 3);
        EXPECT_TRUE(errors.seen.empty());
        EXPECT_FALSE(fs::exists(t.dir / "t.dbf.rows"));
    }
}

// ---- a disk that fails from a write on ------------------------------------------------------------------

namespace {

// What the child below does, by the variables it is given: in TARVEL_TEST_ONEROW_DIR, with the handler's
// answer TARVEL_TEST_ONEROW_ANSWER ("default" or "quit"), the work TARVEL_TEST_ONEROW_WORK: "rows" moves row
// 1's key to B1 and adds A9 unless found, each one commit; "group" does the same in one group of row changes
// (a save of several rows), dropped when a step is refused. It writes what it was told to "told" in the folder, a line each: "move 1", "add
// 0", "end 1", "quit" (the program ended through the channel), "errors 2".
int onerow_child() {
    const std::string dir = ::getenv("TARVEL_TEST_ONEROW_DIR");
    const std::string work = ::getenv("TARVEL_TEST_ONEROW_WORK");
    const bool quit = std::string(::getenv("TARVEL_TEST_ONEROW_ANSWER")) == "quit";
    std::ofstream told(dir + "/told");
    int errors = 0;
    sys::set_handler([&](const sys::RtError&) {
        ++errors;
        return quit ? sys::Action::Quit : sys::Action::Default;
    });
    try {
        Workspace ws;
        Area* a = ws.use(dir + "/t", "W", kShared);
        if (!a || !a->order_add(dir + "/t1") || !a->order_add(dir + "/t2")) return 2;
        if (work == "group") {
            // A save that meets a refusal is dropped, and goes back; one that ends is told by its end.
            bool made = false;
            {
                RowGroup g(*a);
                if (save_key(a, 1, "B1") && add_once(a, "A9", 9)) made = g.end();
            }
            told << "end " << made << std::endl;
        } else {
            const bool moved = save_key(a, 1, "B1");
            told << "move " << moved << std::endl;
            const bool added = add_once(a, "A9", 9);
            told << "add " << added << std::endl;
        }
    } catch (const sys::Quit&) {
        told << "quit" << std::endl;
    }
    told << "errors " << errors << std::endl;
    return 0;
}

}  // namespace

// Not a test: the child that the disk tests run under strace.
TEST(OneRowCommitChild, DISABLED_Run) {
    if (!::getenv("TARVEL_TEST_ONEROW_DIR")) GTEST_SKIP();
    std::fflush(nullptr);
    ::_exit(onerow_child());
}

// Every write from the n-th on fails (ENOSPC, then EIO), for every n until a run meets no failure, with the
// error answered by going on and by ending the program, for one-row commits and for a group of them. What
// was told as made is whole in the files as they are (no order misses its key), a commit whose order was not
// written is told as failed, and a fresh open completes it: every live row once in every order under its key,
// row 1 under A1 or B1, A9 at most once (a group: both changes or neither; told made: both).
// The work ("rows" or "group") and the handler's answer ("default" or "quit").
class FailingDisk : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(FailingDisk, AFailedIndexWriteIsNeitherToldAsMadeNorForgotten) {
    if (!tarvel::test::strace_works()) GTEST_SKIP() << "strace cannot run a program here";
    const bool perl = perl_reads();
    Six t;
    Errors errors;
    const std::string self = fs::read_symlink("/proc/self/exe");
    const auto [work, answer] = GetParam();
    for (const char* error : {"ENOSPC", "EIO"}) {
        const std::string what = std::string(work) + " " + answer + " " + error;
        SCOPED_TRACE(what);
        bool clean = false;
        int failed_commits = 0;
        for (int n = 1; !clean && n < 200; ++n) {
            const std::string where = what + " from write " + std::to_string(n);
            t.restore();
            const std::string cmd = "TARVEL_TEST_ONEROW_DIR='" + t.dir.path + "' TARVEL_TEST_ONEROW_WORK=" +
                                    work + " TARVEL_TEST_ONEROW_ANSWER=" + answer + " " +
                                    tarvel::test::under_strace_command({"-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
                                                                        "-e", std::string("inject=pwrite64:error=") + error +
                                                                                  ":when=" + std::to_string(n) + "+"}) +
                                    " '" + self +
                                    "' --gtest_filter=OneRowCommitChild.DISABLED_Run "
                                    "--gtest_also_run_disabled_tests >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << where;
            std::map<std::string, std::string> told;
            {
                std::ifstream f(t.dir / "told");
                for (std::string word, value; f >> word;) {
                    if (word != "quit") f >> value;
                    told[word] = value;
                }
            }
            ASSERT_TRUE(told.count("errors")) << where;
            clean = told["errors"] == "0";
            const bool moved = told["move"] == "1" || told["end"] == "1";
            const bool added = told["add"] == "1" || told["end"] == "1";
            failed_commits +=
                told.count("quit") || told["move"] == "0" || told["add"] == "0" || told["end"] == "0";
            if (clean) {
                EXPECT_TRUE(moved && added) << where;
                EXPECT_FALSE(told.count("quit")) << where;
            }
            // What was told as made is whole in the files as they are: the row and its keys in both
            // orders, the old key in neither.
            const auto as_left = t.sight();
            auto whole = [&](const std::string& key) {
                const auto rows = as_left.live(key);
                return rows.size() == 1 && as_left.names(0, rows[0]) && as_left.names(1, rows[0]);
            };
            if (moved) {
                EXPECT_TRUE(whole("B1") && as_left.live("A1").empty()) << where;
                EXPECT_FALSE(as_left.entries[0].count("A1      ")) << where;
            }
            if (added) {
                EXPECT_TRUE(whole("A9")) << where;
            }
            // A fresh open completes or puts back the rest.
            const auto rows = t.reopened(where);
            EXPECT_EQ(rows.count("A1") + rows.count("B1"), 1u) << where;
            EXPECT_LE(rows.count("A9"), 1u) << where;
            if (std::string(work) == "group") {
                EXPECT_EQ(rows.count("B1"), rows.count("A9")) << "a group half made " << where;
            }
            for (const char* gone : {"t.dbf.grps", "t.dbf.rows"})
                EXPECT_FALSE(fs::exists(t.dir / gone)) << gone << " " << where;
            if (perl) perl_agrees(t.dir.path, where);
            if (HasFailure()) return;
        }
        EXPECT_TRUE(clean);
        EXPECT_GT(failed_commits, 0);
    }
    EXPECT_TRUE(errors.seen.empty());
}

INSTANTIATE_TEST_SUITE_P(OneRowCommit, FailingDisk,
                         ::testing::Values(std::make_pair("rows", "default"), std::make_pair("rows", "quit"),
                                           std::make_pair("group", "default"), std::make_pair("group", "quit")),
                         [](const auto& info) { return std::string(info.param.first) + "_" + info.param.second; });

// ---- a killed writer's log met from another path, another account, a damaged sign, a read-only open ------

namespace {

// What a writer does and what the table holds after it, whole or completed: a row added unless found (A9),
// row 1's key moved (to B1, then C1 by the other run), or both in one group of row changes.
struct Work {
    const char* name;
    std::function<bool(Area*)> writer, other;
    std::multimap<std::string, long> after;
};

std::multimap<std::string, long> six_with(const std::string& drop, std::pair<std::string, long> add) {
    std::multimap<std::string, long> rows{{"A1", 1}, {"A2", 2}, {"A3", 3}, {"A4", 4}, {"A5", 5}, {"A6", 6}};
    if (!drop.empty()) rows.erase(drop);
    rows.insert(std::move(add));
    return rows;
}

const Work kAdd{"add once", [](Area* a) { return add_once(a, "A9", 9); }, [](Area* a) { return add_once(a, "A9", 9); },
                six_with("", {"A9", 9})};
const Work kMove{"move then save", [](Area* a) { return save_key(a, 1, "B1"); },
                 [](Area* a) { return save_key(a, 1, "C1"); }, six_with("A1", {"C1", 1})};
const Work kGroup{"group", [](Area* a) {
                      RowGroup g(*a);
                      return save_key(a, 1, "B1") && add_once(a, "A9", 9) && g.end();
                  },
                  nullptr, {}};

// The files are whole and hold `after` as the engine and the Perl reader see them, before and after a fresh
// open; the old keys are found in no order.
void expect_whole(Six& t, const std::multimap<std::string, long>& after, bool perl, const std::string& where) {
    EXPECT_EQ(t.check(where), after) << where;
    EXPECT_EQ(t.reopened(where), after) << where;
    {
        Workspace ws;
        Area* a = t.open(ws, kReadOnly);
        ASSERT_NE(a, nullptr) << where;
        for (const char* gone : {"A1", "B1"})
            if (!after.count(gone)) {
                EXPECT_FALSE(a->seek(Value(std::string(gone)))) << gone << " " << where;
            }
    }
    if (perl) perl_agrees(t.at, where);
}

// Kills `writer`, working on the table in the folder itself, before each of its writes in turn until a run
// finishes; `before` runs with the table restored, `after` once the writer is gone (killed or finished).
// `as` runs first in the child (another account).
void each_kill(Six& t, const std::function<bool(Area*)>& writer, const std::function<void(int)>& before,
               const std::function<void(const std::string&)>& after, const std::function<void()>& as = {}) {
    // Each case stops at its own first failure; the next case runs whole.
    auto failures = [] { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); };
    const int failed_before = failures();
    bool finished = false;
    int killed = 0;
    for (int n = 1; !finished && n < 100; ++n) {
        const std::string where = "at write " + std::to_string(n);
        t.restore();
        before(n);
        const int ran = run_killed_before_write(n, [&] {
            if (as) as();
            Workspace ws;
            Area* a = ws.use(t.dir / "t", "W", kShared);
            if (!a || !a->order_add(t.dir / "t1") || !a->order_add(t.dir / "t2")) return 2;
            sys::arm_write_kills();
            return writer(a) ? 0 : 3;
        });
        ASSERT_GE(ran, 0) << where;
        finished = ran == 1;
        killed += ran == 0;
        after(where);
        if (failures() != failed_before) return;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(killed, 3);
}

// Every file of the folder `dir` by name, with its bytes.
std::map<std::string, std::string> files_of(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = dbf::test::slurp(e.path().string());
    return out;
}

// The folder `from` seen under the path `to` as well, in a mount namespace of this process; the reason when
// that cannot be done here.
std::string bind_folder(const std::string& from, const std::string& to) {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("no bind mount: ") + std::strerror(errno);
    return {};
}

}  // namespace

// A writer killed at each of its writes, its log then met by a run that sees the folder under another path
// (a bind mount, open all along), a run that opens the folder moved elsewhere, and one that opens a copy of
// the folder: the change is completed in the folder the log lies in, and a copy never touches the original.
TEST(OneRowCommit, AKilledWritersLogIsCompletedInTheFolderItLiesInWhateverItsPath) {
    const bool perl = perl_reads();
    for (const char* how : {"another path", "moved", "copied"}) {
        for (const Work* w : {&kAdd, &kMove}) {
            SCOPED_TRACE(std::string(how) + ", " + w->name);
            Six t;
            TempDir other_path;
            const std::string home = t.dir.path;
            if (std::string(how) == "another path") {
                const std::string why = bind_folder(home, other_path.path);
                if (!why.empty()) {
                    std::fprintf(stderr, "the folder under another path is not tried: %s\n", why.c_str());
                    continue;
                }
            }
            Errors errors;
            std::unique_ptr<Workspace> other;
            Area* p = nullptr;
            each_kill(
                t, w->writer,
                [&](int) {
                    t.at = home;
                    if (std::string(how) == "another path") {
                        other = std::make_unique<Workspace>();
                        t.at = other_path.path;
                        p = t.open(*other);
                    }
                },
                [&](const std::string& where) {
                    std::map<std::string, std::string> original;
                    // The other workstation does not see the folder under the writer's path: an empty folder
                    // stands there in its sight.
                    const bool hidden = std::string(how) == "another path" &&
                                        ::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=1m") == 0;
                    if (std::string(how) == "another path") {
                        EXPECT_TRUE(hidden) << std::strerror(errno);
                    }
                    if (std::string(how) == "moved") {
                        fs::remove(other_path.path);
                        fs::rename(home, other_path.path);
                        t.at = other_path.path;
                    } else if (std::string(how) == "copied") {
                        original = files_of(home);
                        fs::remove(other_path.path);
                        fs::copy(home, other_path.path, fs::copy_options::recursive);
                        t.at = other_path.path;
                    }
                    if (!other) {
                        other = std::make_unique<Workspace>();
                        p = t.open(*other);
                    }
                    ASSERT_NE(p, nullptr) << where;
                    EXPECT_TRUE(w->other(p)) << where;
                    other.reset();
                    if (hidden) {
                        EXPECT_TRUE(fs::is_empty(home)) << "written under the writer's path " << where;
                        ::umount2(home.c_str(), MNT_DETACH);
                    }
                    expect_whole(t, w->after, perl, where);
                    if (std::string(how) == "moved") {
                        fs::rename(other_path.path, home);
                        fs::create_directory(other_path.path);
                    } else if (std::string(how) == "copied") {
                        EXPECT_TRUE(files_of(home) == original) << "the original folder changed " << where;
                        fs::remove_all(other_path.path);
                        fs::create_directory(other_path.path);
                    }
                    t.at = home;
                });
            if (std::string(how) == "another path") ::umount2(other_path.path.c_str(), MNT_DETACH);
            EXPECT_TRUE(errors.seen.empty());
        }
    }
}

namespace {

// Another account: its own user, of the fund's group unless told, files made under `mask`.
constexpr gid_t kFundGroup = 47100;
void become(uid_t user, mode_t mask, gid_t group = kFundGroup) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
        ::setresuid(user, user, user) != 0)
        ::_exit(9);
    ::umask(mask);
}

// The folder as the fund shares it: the group's, set-group, its files writable by the group.
void share_with_group(const std::string& dir, uid_t owner) {
    ::chown(dir.c_str(), owner, kFundGroup);
    ::chmod(dir.c_str(), 02775);
    for (const auto& e : fs::directory_iterator(dir)) {
        ::chown(e.path().c_str(), owner, kFundGroup);
        ::chmod(e.path().c_str(), 0664);
    }
}

// Runs `work` in a child process as `user` of `group`: its exit status (-1 when it did not exit).
int run_as(uid_t user, const std::function<int()>& work, gid_t group = kFundGroup) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        become(user, 002, group);
        sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// Two accounts of one group share the folder (set-group, files 0664). The writer, one account (umask 002 or
// 022), is killed at each of its writes; the other account then adds the row unless found, or saves row 1:
// it completes the change the first left, whatever that one's umask.
TEST(OneRowCommit, AKilledWritersLogIsCompletedByAnotherAccountOfItsGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tests do not run as root: no other account can be taken";
    const bool perl = perl_reads();
    constexpr uid_t kWriter = 47101, kOther = 47102;
    for (const mode_t mask : {mode_t(002), mode_t(022)}) {
        for (const Work* w : {&kAdd, &kMove}) {
            SCOPED_TRACE(std::string(w->name) + (mask == 002 ? ", umask 002" : ", umask 022"));
            Six t;
            each_kill(
                t, w->writer, [&](int) { share_with_group(t.dir.path, kWriter); },
                [&](const std::string& where) {
                    EXPECT_EQ(run_as(kOther,
                                     [&] {
                                         Workspace ws;
                                         Area* a = ws.use(t.dir / "t", "T", kShared);
                                         if (!a || !a->order_add(t.dir / "t1") || !a->order_add(t.dir / "t2")) return 2;
                                         return w->other(a) ? 0 : 3;
                                     }),
                              0)
                        << where;
                    expect_whole(t, w->after, perl, where);
                },
                [&] { become(kWriter, mask); });
        }
    }
}

namespace {

// Waits until the folder's times are older than 60 ms, past the margin of the looks (at most 30 seconds).
void wait_until_aged(const std::string& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st {};
        struct timespec now {};
        if (::stat(dir.c_str(), &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return;
        const double age = double(now.tv_sec - st.st_ctim.tv_sec) + double(now.tv_nsec - st.st_ctim.tv_nsec) * 1e-9;
        if (age > 0.06) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

// The writers' sign removed, cut short or zeroed once the writer is killed at each of its writes: the run
// that kept the table open all along (having looked at it, and written a row of its own or not) still
// completes the change before it builds on the table.
TEST(OneRowCommit, ADamagedSignNeverHidesAKilledWriter) {
    const bool perl = perl_reads();
    struct Damage {
        const char* name;
        std::function<void(const std::string&)> apply;
    };
    const Damage damages[] = {
        {"removed", [](const std::string& sign) { fs::remove(sign); }},
        {"cut short", [](const std::string& sign) { fs::resize_file(sign, 1); }},
        {"zeroed", [](const std::string& sign) { dbf::test::spit(sign, std::string(fs::file_size(sign), '\0')); }},
    };
    // The add beside a run that has not written (it holds no sign), the move beside one that has (it holds it).
    for (const Damage& d : damages) {
        for (const auto& [w, wrote_before] : {std::pair{&kAdd, false}, std::pair{&kMove, true}}) {
            {
                SCOPED_TRACE(std::string(d.name) + ", " + w->name + (wrote_before ? ", beside a writer" : ""));
                Six t;
                Errors errors;
                std::unique_ptr<Workspace> other;
                Area* p = nullptr;
                auto after = w->after;
                if (wrote_before) {
                    after.erase("A6");
                    after.insert({"P6", 6});
                }
                each_kill(
                    t, w->writer,
                    [&](int) {
                        other = std::make_unique<Workspace>();
                        p = t.open(*other);
                        ASSERT_NE(p, nullptr);
                        if (wrote_before) {
                            ASSERT_TRUE(save_key(p, 6, "P6"));
                        }
                        // A look once the folder's times have aged (it may take them as settled), then the writer.
                        wait_until_aged(t.dir.path);
                        ASSERT_TRUE(p->go(2) && p->lock());
                        p->unlock();
                    },
                    [&](const std::string& where) {
                        const std::string sign = t.dir / "t.dbf.rows";
                        if (fs::exists(sign)) d.apply(sign);
                        EXPECT_TRUE(w->other(p)) << where;
                        other.reset();
                        expect_whole(t, after, perl, where);
                    });
                EXPECT_TRUE(errors.seen.empty());
            }
        }
    }
}

namespace {

// What a read-only open of the table shows when it walks each order and the rows in their own order: the
// rows (recno -> times shown) of each walk; empty when the open was refused.
std::vector<std::map<std::uint32_t, int>> read_only_walks(const std::string& at) {
    std::vector<std::map<std::uint32_t, int>> walks;
    Workspace ws;
    Area* a = ws.use(at + "/t", "R", kReadOnly);
    if (!a || !a->order_add(at + "/t1") || !a->order_add(at + "/t2")) return walks;
    for (int o : {0, 1, 2}) {
        a->set_order(o);
        auto& shown = walks.emplace_back();
        for (bool more = a->top(); more; more = a->skip()) ++shown[a->recno()];
    }
    return walks;
}

// Whether every walk shows the same rows, each once.
bool walks_agree(const std::vector<std::map<std::uint32_t, int>>& walks) {
    for (const auto& w : walks) {
        if (w != walks.front()) return false;
        for (const auto& [r, times] : w)
            if (times != 1) return false;
    }
    return true;
}

}  // namespace

// A writer killed at each of its writes (a row added unless found, a key moved, both in one group of row
// changes); then a read-only open walks every order. Where it may not write (another account, no rights to
// the folder) it is refused or shows the table whole; where it may, it completes the change: every walk shows
// the same live rows once each, and the change is whole or absent.
TEST(OneRowCommit, AReadOnlyOpenAfterAKilledWriterShowsEveryLiveRowOnce) {
    const bool perl = perl_reads();
    const bool other_account = ::geteuid() == 0;
    if (!other_account) std::fprintf(stderr, "not root: a reader without rights to the folder is not tried\n");
    for (const Work* w : {&kAdd, &kMove, &kGroup}) {
        SCOPED_TRACE(w->name);
        Six t;
        Errors errors;
        int refused = 0;
        each_kill(
            t, w->writer, [&](int) { share_with_group(t.dir.path, 0); },
            [&](const std::string& where) {
                if (other_account) {
                    // Neither the folder nor the table may be written by this reader.
                    ::chmod(t.dir.path.c_str(), 0755);
                    const int seen = run_as(47103, [&] {
                        const auto walks = read_only_walks(t.dir.path);
                        if (walks.empty()) return sys::neterr() ? 4 : 5;
                        return walks_agree(walks) ? 0 : 6;
                    }, 47199);
                    EXPECT_TRUE(seen == 0 || seen == 4) << "reader without rights: " << seen << " " << where;
                    refused += seen == 4;
                    ::chmod(t.dir.path.c_str(), 02775);
                }
                const auto walks = read_only_walks(t.dir.path);
                ASSERT_EQ(walks.size(), 3u) << where;
                EXPECT_TRUE(walks_agree(walks)) << where;
                const auto rows = t.check(where);
                EXPECT_EQ(walks.front().size(), rows.size()) << where;
                EXPECT_EQ(rows.count("A1") + rows.count("B1"), 1u) << where;
                EXPECT_LE(rows.count("A9"), 1u) << where;
                if (w == &kGroup) {
                    EXPECT_EQ(rows.count("B1"), rows.count("A9")) << "a group half made " << where;
                }
                EXPECT_EQ(t.reopened(where), rows) << where;
                if (perl) perl_agrees(t.dir.path, where);
            });
        if (other_account) {
            EXPECT_GT(refused, 0);
        }
        // What the reader without rights was told.
        for (const auto& e : errors.seen) ADD_FAILURE() << e.description;
    }
}

// A writer killed at each write of a group of row changes; its group log is let go while a row log holding a
// change is still locked (by another process here: the system lets a dying process's locks go one file at a
// time). A read-only open at that moment waits until the writer is gone, then completes the change: every
// walk shows the same live rows once each and the group is whole or absent; it is not refused.
TEST(OneRowCommit, AReadOnlyOpenWaitsForAWriterDyingThisMoment) {
    Six t;
    int dying = 0;
    each_kill(t, kGroup.writer, [](int) {}, [&](const std::string& where) {
        // The row logs of the killed writer that hold a change, while its group log lies there.
        std::vector<std::string> held, groups;
        for (const auto& e : fs::directory_iterator(t.dir.path)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".grp") == 0) groups.push_back(name);
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wip") == 0 && fs::file_size(e.path()) > 0)
                held.push_back(e.path().string());
        }
        if (held.empty() || groups.empty()) return;
        ++dying;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            for (const auto& p : held) {
                const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                fl.l_len = 1;
                if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) ::_exit(1);
            }
            (void)!::write(ready[1], "r", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1) << where;
        ::close(ready[0]);
        const auto walks = read_only_walks(t.dir.path);
        int status = 0;
        ::waitpid(holder, &status, 0);
        ASSERT_EQ(walks.size(), 3u) << "refused, " << where;
        EXPECT_TRUE(walks_agree(walks)) << where;
        const auto rows = t.check(where);
        EXPECT_EQ(walks.front().size(), rows.size()) << where;
        EXPECT_EQ(rows.count("B1"), rows.count("A9")) << "a group half made " << where;
        EXPECT_EQ(rows.count("A1") + rows.count("B1"), 1u) << where;
    });
    EXPECT_GT(dying, 0);
}

// A log left on disk by a writer, as it names its files: by the earlier format's path of another folder (an
// upgrade met a log written before it: completed by the files' names in the log's folder), or by a name that
// leaves the folder or that the folder does not hold (told and kept, nothing of it made).
TEST(OneRowCommit, ALogIsCompletedOnlyWithTheFilesOfItsOwnFolder) {
    struct Case {
        const char* name;
        std::string t1, t2;  // how the log names the two index files
        bool by_path;        // written in the earlier format
        bool completed;
    };
    const Case cases[] = {
        {"the earlier format, another folder's paths", "/nowhere/fund/t1.ntx", "/nowhere/fund/t2.ntx", true, true},
        {"names in the folder", "t1.ntx", "t2.ntx", false, true},
        {"a name outside the folder", "../t1.ntx", "t2.ntx", false, false},
        {"a file the folder does not hold", "t1.ntx", "t3.ntx", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Six t;
        Errors errors;
        // Row 1's key moved from A1 to B1, the row written, no order changed yet (a writer killed there).
        RowChange change;
        change.recno = 1;
        {
            auto table = Table::open(t.dir / "t", kShared);
            ASSERT_TRUE(table);
            change.before.assign(table->record_len(), ' ');
            ASSERT_TRUE(table->read(1, change.before.data(), Table::Access::Fresh));
            change.after = change.before;
            change.after.replace(1, 8, "B1      ");
            ASSERT_TRUE(table->write(1, change.after.data()));
        }
        change.keys.push_back({c.t1, true, "A1      ", true, "B1      "});
        change.keys.push_back({c.t2, true, "A1          1", true, "B1          1"});
        std::string bytes = encode_row_change(change);
        if (c.by_path) bytes[7] = '1';
        const std::string log = t.dir / "t.dbf.00000000000000a1.wip";
        dbf::test::spit(log, bytes);
        const auto before = files_of(t.dir.path);
        {
            Workspace ws;
            EXPECT_NE(t.open(ws), nullptr);
        }
        if (c.completed) {
            EXPECT_EQ(t.check(c.name), six_with("A1", {"B1", 1}));
            EXPECT_FALSE(fs::exists(log));
            EXPECT_TRUE(errors.seen.empty());
        } else {
            EXPECT_TRUE(files_of(t.dir.path) == before) << "something of the log was made";
            ASSERT_FALSE(errors.seen.empty());
            EXPECT_EQ(errors.seen.front().description, std::string("Нет индексного файла журнала строки"_cp));
        }
    }
}

// A group of row changes (row 1's key moved to B1, A9 added unless found, then the end) whose file calls of
// one kind fail: the n-th alone, from the n-th on (the error answered by going on or by ending the program),
// or three from the n-th with the error answered "retry" (the disk recovers), for every n until a run meets
// no failure. Whatever fails, after a fresh open the group is whole or absent, and as told: an end told made
// is whole (its log not left to be put back), one told failed is absent, and a program ended by the error
// wrote nothing of the group outside its log (the area's pending change is not written at its close).
TEST(GroupFailingCall, WholeOrAbsentAndAsTold) {
    if (!tarvel::test::strace_works()) GTEST_SKIP() << "strace cannot trace here";
    const bool perl = perl_reads();
    Six t;
    Errors errors;
    // The work in the child: what it was told is its exit code (a write of it would be a call counted),
    // 8 + end's answer (1 made), or 4 when the program ended through the error; 16 more when any error was met.
    auto work = [&](sys::Action answer) {
        return [&t, answer](const failing::Begin& begin) {
            int seen = 0;
            bool ended = false;
            sys::set_handler([&](const sys::RtError&) {
                ++seen;
                // Once the program is ending, every later error takes its default quietly.
                if (ended) return sys::Action::Default;
                if (answer == sys::Action::Quit) ended = true;
                return answer;
            });
            int told = 0;
            try {
                Workspace ws;
                Area* a = ws.use(t.dir / "t", "W", kShared);
                if (!a || !a->order_add(t.dir / "t1") || !a->order_add(t.dir / "t2")) return 2;
                bool made = false;
                begin();
                {
                    RowGroup g(*a);
                    if (save_key(a, 1, "B1") && add_once(a, "A9", 9)) made = g.end();
                }
                told = 8 + made;
            } catch (const sys::Quit&) {
                told = 4;
            }
            return told + (seen ? 16 : 0);
        };
    };
    const auto counts = failing::count_calls(failing::kFileCalls, t.dir / "trace.txt", work(sys::Action::Default));
    ASSERT_GT(counts.count("pwrite64") ? counts.at("pwrite64") : 0, 0);
    ASSERT_GT(counts.count("unlink") ? counts.at("unlink") : 0, 0);
    int not_made = 0, runs = 0;
    for (const auto& [call, total] : counts)
        for (const auto& [answer, name] : {std::pair{sys::Action::Default, "default"}, std::pair{sys::Action::Quit, "quit"},
                                           std::pair{sys::Action::Retry, "retry"}})
            for (const char* mode : {"alone", "on"}) {
                if (answer == sys::Action::Retry && std::string(mode) == "on") continue;
                bool clean = false;
                // Past the last call counted until a run meets no failure (a few more at most).
                for (long n = 1; !clean && n <= total + 4; ++n) {
                    const std::string when = answer == sys::Action::Retry ? std::to_string(n) + ".." + std::to_string(n + 2)
                                             : std::string(mode) == "on" ? std::to_string(n) + "+"
                                                                         : std::to_string(n);
                    const std::string where = call + " failing at " + when + ", answered " + name;
                    t.restore();
                    const int status = failing::run_failing({call, call == "pwrite64" ? "ENOSPC" : "EIO", when}, work(answer));
                    ++runs;
                    ASSERT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) & 12)) << where << ": status " << status;
                    const int told = WEXITSTATUS(status) & 15;
                    const bool seen = WEXITSTATUS(status) & 16;
                    clean = told == 9 && !seen;
                    const auto rows = t.reopened(where);
                    const bool moved = rows.count("B1") == 1 && rows.count("A1") == 0;
                    const bool added = rows.count("A9") == 1;
                    EXPECT_EQ(rows.count("A1") + rows.count("B1"), 1u) << where;
                    EXPECT_LE(rows.count("A9"), 1u) << where;
                    EXPECT_EQ(moved, added) << "a group half made, " << where;
                    if (told == 9) {
                        EXPECT_TRUE(moved && added) << "told made, undone at the next open: " << where;
                    } else if (told == 8) {
                        EXPECT_FALSE(moved || added) << "told not made, standing: " << where;
                    }
                    not_made += told != 9;
                    for (const char* gone : {"t.dbf.grps", "t.dbf.rows"})
                        EXPECT_FALSE(fs::exists(t.dir / gone)) << gone << " " << where;
                    if (perl) perl_agrees(t.dir.path, where);
                    if (HasFailure()) return;
                }
                EXPECT_TRUE(clean) << call << " " << name << " " << mode;
            }
    EXPECT_GT(not_made, 5);
    EXPECT_TRUE(errors.seen.empty());
    std::fprintf(stderr, "%d runs\n", runs);
}

// ---- a writer that dies during another's look, a reader kept open, a clock not the file server's ----------

namespace {

// Stops the process (SIGSTOP) just before its n-th durable write point.
struct StopBefore : sys::FilesWrapper {
    long at, seen = 0;
    explicit StopBefore(long n) : FilesWrapper(sys::files()), at(n) {}
    void before_write() override {
        if (++seen == at) ::raise(SIGSTOP);
        base_.before_write();
    }
};

// A group save of two rows whose keys move: row 1 to B1, row 2 to B2; true when its end told it made.
bool move_two(Area* a) {
    RowGroup g(*a);
    return save_key(a, 1, "B1") && save_key(a, 2, "B2") && g.end();
}

// The test binary run again as the looking run below (OneRowCommitChild.DISABLED_Look), in `dir`, its words
// prefixed by `prefix` (a tracer, an environment).
std::string look_command(const std::string& dir, const std::string& prefix) {
    return "TARVEL_TEST_LOOK_DIR='" + dir + "' " + prefix + " '" + fs::read_symlink("/proc/self/exe").string() +
           "' --gtest_filter=OneRowCommitChild.DISABLED_Look --gtest_also_run_disabled_tests";
}

// A process started by /bin/sh -c `cmd`, talked to by lines: its standard input and output are pipes.
struct Talker {
    pid_t pid = -1;
    FILE* to = nullptr;
    FILE* from = nullptr;
    explicit Talker(const std::string& cmd) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to = ::fdopen(in[1], "w");
        from = ::fdopen(out[0], "r");
    }
    // Says `line`, then the line answered ("" when the process ended).
    std::string ask(const std::string& line) {
        if (!to || !from) return {};
        std::fprintf(to, "%s\n", line.c_str());
        std::fflush(to);
        char buf[256];
        if (!std::fgets(buf, sizeof buf, from)) return {};
        std::string got(buf);
        if (!got.empty() && got.back() == '\n') got.pop_back();
        return got;
    }
    // Ends its input, then its exit status (-1 when it did not exit).
    int wait() {
        if (to) std::fclose(to);
        if (from) std::fclose(from);
        to = from = nullptr;
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        pid = -1;
        return WEXITSTATUS(status);
    }
    ~Talker() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
};

// A run that keeps the table open for shared writing with the order t1 alone (its open looks at the folder),
// answering by lines: "look" (a look for gone writers, as before rows are loaded) -> "ok"; "lock <recno>"
// -> N of the row read under its lock, or "held"; "walk" -> the live rows' KEYs in the order.
int look_child() {
    const std::string dir = ::getenv("TARVEL_TEST_LOOK_DIR");
    sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
    Workspace ws;
    Area* a = ws.use(dir + "/t", "L", kShared);
    if (!a || !a->order_add(dir + "/t1")) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    char buf[256];
    while (std::fgets(buf, sizeof buf, stdin)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        if (line == "look") {
            a->look_for_gone_saves();
            std::printf("ok\n");
        } else if (line.rfind("lock ", 0) == 0) {
            if (a->go(static_cast<std::uint32_t>(std::stoul(line.substr(5)))) && a->lock()) {
                std::printf("%ld\n", static_cast<long>(a->field("N").num().to_int()));
                a->unlock();
            } else {
                std::printf("held\n");
            }
        } else {
            std::printf("?\n");
        }
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

// Not a test: the looking run that the tests below start.
TEST(OneRowCommitChild, DISABLED_Look) {
    if (!::getenv("TARVEL_TEST_LOOK_DIR")) GTEST_SKIP();
    std::fflush(nullptr);
    ::_exit(look_child());
}

// A group save whose rows move their keys (row logs beside its group log) is stopped before each of its
// writes in turn. Another run opens the table (its open looks for gone writers) with its lock calls slowed
// by strace; the writer is killed the moment that look has met its row log (living then) and before the look
// reaches the group's log. However the look met them, the group goes back only with its row log taken first:
// after a fresh open both rows moved or neither, and every order names every live row once under its key.
TEST(OneRowCommit, AGroupWhoseWriterDiesDuringALookGoesBackWholeWithItsRowLogs) {
    if (!tarvel::test::strace_works()) GTEST_SKIP() << "strace cannot trace here";
    const bool perl = perl_reads();
    Six t;
    Errors errors;
    bool finished = false;
    int met_living = 0;
    for (int n = 1; !finished && n < 100; ++n) {
        const std::string where = "stopped before write " + std::to_string(n);
        t.restore();
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
            Workspace ws;
            Area* a = t.open(ws);
            if (!a) ::_exit(2);
            StopBefore stop(n);
            sys::UseFiles use(stop);
            ::_exit(move_two(a) ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer) << where;
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << where;
            finished = true;
        } else {
            ASSERT_TRUE(WIFSTOPPED(status)) << where;
            const std::string trace = t.dir.path + ".trace";
            ::unlink(trace.c_str());
            Talker look(look_command(t.dir.path, tarvel::test::under_strace_command(
                                                      {"-qq", "-o", trace, "-e", "trace=openat,fcntl", "-e",
                                                       "inject=fcntl:delay_enter=15000"})) +
                        " >/dev/null 2>&1");
            ::fclose(look.to);  // no lines: the open's look, then the end
            look.to = nullptr;
            bool killed = false;
            for (;;) {
                // Once the look has found the row log held (its writer living), before it reaches the group's.
                const std::string traced = dbf::test::slurp(trace);
                const std::size_t row_log = traced.find(".wip\"");
                if (!killed && row_log != std::string::npos && traced.find("EAGAIN", row_log) != std::string::npos) {
                    ::kill(writer, SIGKILL);
                    ::waitpid(writer, &status, 0);
                    killed = true;
                    ++met_living;
                }
                int ls = 0;
                if (::waitpid(look.pid, &ls, WNOHANG) == look.pid) {
                    look.pid = -1;
                    EXPECT_TRUE(WIFEXITED(ls) && WEXITSTATUS(ls) == 0) << where;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!killed) {
                ::kill(writer, SIGKILL);
                ::waitpid(writer, &status, 0);
            }
            ::unlink(trace.c_str());
        }
        const auto rows = t.reopened(where);
        EXPECT_EQ(rows.count("A1") + rows.count("B1"), 1u) << where;
        EXPECT_EQ(rows.count("B1"), rows.count("B2")) << "a group half made " << where;
        if (finished) {
            auto made = six_with("A1", {"B1", 1});
            made.erase("A2");
            made.insert({"B2", 2});
            EXPECT_EQ(rows, made) << where;
        }
        if (perl) perl_agrees(t.dir.path, where);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(met_living, 3);
    EXPECT_TRUE(errors.seen.empty());
}

namespace {

// What a read-only open shows as it walks the rows in their own order and in each order: per walk the
// (recno, KEY) of each row shown, in the walk's order.
std::vector<std::vector<std::pair<std::uint32_t, std::string>>> walks_of(Area* a) {
    std::vector<std::vector<std::pair<std::uint32_t, std::string>>> walks;
    for (int o : {0, 1, 2}) {
        a->set_order(o);
        auto& shown = walks.emplace_back();
        for (bool more = a->top(); more; more = a->skip())
            shown.emplace_back(a->recno(), text::rtrim(a->field("KEY").text()));
    }
    return walks;
}

}  // namespace

// A read-only open made before a writer that is killed at each of its writes (a row added unless found, a
// key moved, both in one group save) walks after the writer's death: it looks for the dead writer first and
// completes its change (it may write here), so that every walk shows the same live rows once each, the
// orders' walks in their keys' order, as a fresh open sees them: never the change half made.
TEST(OneRowCommit, AReadOnlyOpenKeptAcrossAKilledWriterNeverShowsItsChangeHalfMade) {
    for (const Work* w : {&kAdd, &kMove, &kGroup}) {
        SCOPED_TRACE(w->name);
        Six t;
        Errors errors;
        std::unique_ptr<Workspace> reader;
        Area* r = nullptr;
        each_kill(
            t, w->writer,
            [&](int) {
                reader = std::make_unique<Workspace>();
                r = t.open(*reader, kReadOnly);
                ASSERT_NE(r, nullptr);
            },
            [&](const std::string& where) {
                const auto walks = walks_of(r);
                reader.reset();
                std::multiset<std::string> shown;
                for (const auto& [recno, key] : walks[0]) shown.insert(key);
                for (std::size_t o = 1; o < walks.size(); ++o) {
                    auto by_recno = walks[o], natural = walks[0];
                    std::sort(by_recno.begin(), by_recno.end());
                    EXPECT_EQ(by_recno, natural) << "walk " << o << " " << where;
                    EXPECT_TRUE(std::is_sorted(walks[o].begin(), walks[o].end(),
                                               [](const auto& x, const auto& y) { return x.second < y.second; }))
                        << "walk " << o << " out of its order " << where;
                }
                const auto rows = t.check(where);
                std::multiset<std::string> live;
                for (const auto& [key, n] : rows) live.insert(key);
                EXPECT_EQ(shown, live) << where;
                EXPECT_EQ(rows.count("A1") + rows.count("B1"), 1u) << where;
                if (w == &kGroup) {
                    EXPECT_EQ(rows.count("B1"), rows.count("A9")) << "a group half made " << where;
                }
            });
        EXPECT_TRUE(errors.seen.empty());
    }
}

namespace {

// A group save that moves an amount: row 2 gives 1 to row 1 (both rows' keys in t2 move), the total of N
// staying 21.
const Work kTransfer{"transfer", [](Area* a) {
                         RowGroup g(*a);
                         auto add = [&](std::uint32_t recno, long x) {
                             if (!a->go(recno) || !a->lock()) return false;
                             const bool ok = a->put("N", Value(Num(a->field("N").num().to_int() + x))) && a->commit();
                             a->unlock();
                             return ok;
                         };
                         return add(2, -1) && add(1, 1) && g.end();
                     },
                     nullptr, {}};

// How long a read-only open kept open reads by number, seeks and steps without looking for gone writers (the
// area's half second, a few ms of its coarse clock more).
constexpr auto kReaderLookGap = std::chrono::milliseconds(520);

}  // namespace

// A read-only open made before a group save that is killed at each of its writes reads the rows by number
// once its half second without a look has passed since the open (a browse repainting its page or its row, a
// report back at a row it found), its first read a go to each row, or a read of the row it stands on again
// (skip(0)) before those: it looks for the dead writer and completes its save first, so that the amounts are
// whole (total 21, both rows moved or neither) and as a fresh open sees them.
TEST(OneRowCommit, AReadOnlyOpenKeptGoesToRowsByNumberNeverShowingAChangeHalfMade) {
    for (const bool again_first : {false, true}) {
        SCOPED_TRACE(again_first ? "first the row it stands on again" : "first a go");
        Six t;
        Errors errors;
        std::unique_ptr<Workspace> reader;
        Area* r = nullptr;
        std::chrono::steady_clock::time_point opened;
        int moved = 0;
        each_kill(
            t, kTransfer.writer,
            [&](int) {
                reader = std::make_unique<Workspace>();
                r = t.open(*reader, kReadOnly);
                ASSERT_NE(r, nullptr);
                opened = std::chrono::steady_clock::now();
            },
            [&](const std::string& where) {
                // The pause stands for time itself: the bound of the kept open's looks.
                std::this_thread::sleep_until(opened + kReaderLookGap);
                std::map<std::uint32_t, std::pair<std::string, long>> rows;  // recno -> KEY, N as read
                auto take = [&] {
                    rows[r->recno()] = {text::rtrim(r->field("KEY").text()), static_cast<long>(r->field("N").num().to_int())};
                };
                if (again_first) {
                    // The open stands on row 1, the first in record order.
                    ASSERT_TRUE(r->skip(0) && r->recno() == 1) << where;
                    take();
                }
                for (std::uint32_t recno = 1; recno <= 6; ++recno) {
                    if (rows.count(recno)) continue;
                    ASSERT_TRUE(r->go(recno)) << recno << " " << where;
                    take();
                }
                reader.reset();
                long total = 0;
                std::multimap<std::string, long> shown;
                for (const auto& [recno, row] : rows) {
                    total += row.second;
                    shown.insert(row);
                }
                EXPECT_EQ(total, 21) << "a group half made " << where;
                EXPECT_EQ(rows[1].second + rows[2].second, 3) << where;
                moved += rows[1].second == 2;
                EXPECT_EQ(shown, t.check(where)) << where;
            });
        EXPECT_GT(moved, 0);
        EXPECT_TRUE(errors.seen.empty());
    }
}

// The same reader kept open as an account that may write neither the folder nor the table: its walk after
// the writer's death is refused with its reason where a dead writer's change is left, else it shows the table
// whole; never the change half made.
TEST(OneRowCommit, AReadOnlyOpenKeptWithoutRightsIsRefusedRatherThanShowAChangeHalfMade) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tests do not run as root: no other account can be taken";
    for (const Work* w : {&kMove, &kGroup}) {
        SCOPED_TRACE(w->name);
        Six t;
        int refused = 0;
        pid_t reader = -1;
        int go[2] = {-1, -1};
        each_kill(
            t, w->writer,
            [&](int) {
                share_with_group(t.dir.path, 0);
                ::chmod(t.dir.path.c_str(), 0755);
                int ready[2];
                ASSERT_EQ(::pipe(ready), 0);
                ASSERT_EQ(::pipe(go), 0);
                reader = ::fork();
                if (reader == 0) {
                    become(47103, 002, 47199);
                    std::string told;
                    sys::set_handler([&](const sys::RtError& e) {
                        if (told.empty()) told = e.description;
                        return sys::Action::Default;
                    });
                    Workspace ws;
                    Area* r = t.open(ws, kReadOnly);
                    char c = r ? 'r' : 'x';
                    (void)!::write(ready[1], &c, 1);
                    if (!r || ::read(go[0], &c, 1) != 1) ::_exit(5);
                    const auto walks = walks_of(r);
                    if (told == std::string("Незавершенное изменение таблицы"_cp)) ::_exit(4);
                    if (!told.empty()) ::_exit(7);
                    std::multiset<std::string> keys;
                    for (const auto& [recno, key] : walks[0]) keys.insert(key);
                    const bool whole = keys.count("A1") + keys.count("B1") == 1 &&
                                       (w != &kGroup || keys.count("B1") == keys.count("A9"));
                    ::_exit(whole && walks[1].size() == walks[0].size() && walks[2].size() == walks[0].size() ? 0 : 6);
                }
                char c = 0;
                ASSERT_EQ(::read(ready[0], &c, 1), 1);
                ASSERT_EQ(c, 'r');
                ::close(ready[0]);
                ::close(ready[1]);
            },
            [&](const std::string& where) {
                (void)!::write(go[1], "g", 1);
                int status = 0;
                ASSERT_EQ(::waitpid(reader, &status, 0), reader);
                ::close(go[0]);
                ::close(go[1]);
                ASSERT_TRUE(WIFEXITED(status)) << where;
                EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 4)
                    << "reader without rights: " << WEXITSTATUS(status) << " " << where;
                refused += WEXITSTATUS(status) == 4;
                ::chmod(t.dir.path.c_str(), 02775);
                const auto rows = t.reopened(where);
                EXPECT_EQ(rows.count("A1") + rows.count("B1"), 1u) << where;
            });
        EXPECT_GT(refused, 0);
    }
}

namespace {

// A file system whose times keep whole seconds (ext2 with small inodes) mounted on `at` in a mount namespace
// of this process; the reason when that cannot be done here.
std::string mount_coarse(const std::string& image, const std::string& at) {
    if (::geteuid() != 0) return "not root: no file system can be mounted";
    const std::string make = "truncate -s 16M '" + image + "' && mkfs.ext2 -q -I 128 '" + image + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        return "mkfs.ext2 cannot make a file system here";
    if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    if (std::system(("mount -o loop '" + image + "' '" + at + "' 2>/dev/null").c_str()) != 0)
        return "a loop file cannot be mounted here";
    return {};
}

constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

}  // namespace

// On a file system whose folder times keep whole seconds, a run whose clock is three seconds ahead of the
// file system's keeps the table open: the folder is changed, that run looks (its listing finds nothing),
// and within the same second a group save that moves no key (no row log, no slot in the writers' sign) makes
// its log, writes its first row and dies. The looking run then locks that row: it finds the dead save and
// puts it back first, never building on it, though the folder's times are those it saw at its last look and
// older than its clock's margin.
TEST(OneRowCommit, AGroupDeadWithinTheTickOfALookIsFoundByARunWhoseClockIsAhead) {
    if (::access(kFakeTime, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed: no clock can be set ahead";
    Six t;
    const std::string image = t.dir.path + ".img", mounted = t.dir.path + ".mnt";
    fs::create_directory(mounted);
    struct Cleanup {
        std::string image, mounted;
        ~Cleanup() {
            std::system(("umount '" + mounted + "' 2>/dev/null").c_str());
            ::rmdir(mounted.c_str());
            ::unlink(image.c_str());
        }
    } cleanup{image, mounted};
    // The mount lives in a child's namespace: the whole test runs there.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string why = mount_coarse(image, mounted);
        if (!why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            ::_exit(77);
        }
        const std::string dir = mounted + "/f";
        int valid = 0, built_on = 0;
        for (int trial = 0; trial < 40 && valid < 6; ++trial) {
            fs::remove_all(dir);
            fs::create_directory(dir);
            for (const auto& [f, bytes] : t.pristine) dbf::test::spit(dir + "/" + f, bytes);
            // Its clock three seconds ahead, the file times left as the file system gives them.
            Talker look(look_command(dir, std::string("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 ") +
                                              "LD_PRELOAD=" + kFakeTime + " FAKETIME=+3s NO_FAKE_STAT=1"));
            // The test framework's own lines come first.
            char buf[256];
            do {
                if (!std::fgets(buf, sizeof buf, look.from)) ::_exit(3);
            } while (std::string(buf) != "ready\n");
            // At the start of a second of the file system's clock (the kernel's): the folder changed, the look.
            struct timespec now {};
            ::clock_gettime(CLOCK_REALTIME, &now);
            std::this_thread::sleep_for(std::chrono::nanoseconds(1000000000L - now.tv_nsec + 5000000L));
            dbf::test::spit(dir + "/x", "x");
            ::unlink((dir + "/x").c_str());
            struct stat before {};
            ::stat(dir.c_str(), &before);
            if (const std::string said = look.ask("look"); said != "ok") {
                std::fprintf(stderr, "the looking run answered \"%s\"\n", said.c_str());
                ::_exit(4);
            }
            // The save: row 1's N set to 101 (no key of t1 moves), then killed before its second row.
            const pid_t writer = ::fork();
            if (writer == 0) {
                sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
                Workspace ws;
                Area* a = ws.use(dir + "/t", "W", kShared);
                if (!a || !a->order_add(dir + "/t1")) ::_exit(2);
                RowGroup g(*a);
                if (a->go(1) && a->lock() && a->put("N", Value(101)) && a->commit()) ::raise(SIGKILL);
                ::_exit(3);
            }
            int status = 0;
            ::waitpid(writer, &status, 0);
            if (!WIFSIGNALED(status)) ::_exit(5);
            struct stat after {};
            ::stat(dir.c_str(), &after);
            const std::string n = look.ask("lock 1");
            look.wait();
            // Only a save made within the second of the look's listing tests anything.
            if (after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_ctim.tv_sec != before.st_ctim.tv_sec)
                continue;
            ++valid;
            if (n != "1") {
                std::fprintf(stderr, "trial %d: the looking run read N %s under its lock\n", trial, n.c_str());
                ++built_on;
            }
        }
        std::fprintf(stderr, "%d trials within one second, %d built on the dead save\n", valid, built_on);
        ::_exit(valid == 0 ? 6 : built_on == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no file system with coarse times can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
