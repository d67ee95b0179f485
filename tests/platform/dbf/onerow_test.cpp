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

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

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
        for (const char* f : kFiles) pristine[f] = test::slurp(dir / f);
    }
    // Back to the six rows, nothing of an earlier run beside them.
    void restore() {
        for (auto& e : fs::directory_iterator(dir.path))
            if (!pristine.count(e.path().filename().string())) fs::remove_all(e.path());
        for (const auto& [f, bytes] : pristine) test::spit(dir / f, bytes);
    }
    Area* open(Workspace& ws, OpenMode mode = kShared) {
        Area* a = ws.use(dir / "t", "T", mode);
        EXPECT_TRUE(a && a->order_add(dir / "t1") && a->order_add(dir / "t2"));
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
        Area* a = ws.use(dir / "t", "R", kReadOnly);
        for (bool more = a && a->top(); more; more = a->skip())
            s.rows[a->recno()] = {a->field("KEY").text(), a->field("N").num(), a->deleted()};
        for (int o : {0, 1})
            Ntx::open(sys::find_on_disk(dir / ("t" + std::to_string(o + 1) + ".ntx")), true)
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
