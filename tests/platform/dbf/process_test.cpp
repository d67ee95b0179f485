// Several processes append to, lock and change one shared table with two orders at the same time.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "fixture.hpp"
#include "other_process.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::Errors;
using tarvel::dbf::test::TempDir;

namespace {

constexpr int kWriters = 4;
constexpr int kRows = 250;

std::string first_key(int who, int seq) { return "W" + std::to_string(who) + "-" + std::to_string(1000 + seq); }
std::string second_key(int who, int seq) { return "Z" + std::to_string(1000 + seq) + "-" + std::to_string(who); }

// A writer: appends its rows, then locks every third of them again and changes its key. Exit code 0 when all
// went well.
int writer(const TempDir& dir, int who) {
    int failures = 0;
    sys::set_handler([&](const sys::RtError& e) {
        std::fprintf(stderr, "writer %d: gen %d os %d %s %s\n", who, e.gen, e.os, e.filename.c_str(),
                     text::to_utf8(e.description).c_str());
        ++failures;
        return sys::Action::Default;
    });
    Workspace ws;
    Area* a = ws.use(dir / "shared");
    if (!a || !a->order_add(dir / "bykey") || !a->order_add(dir / "bywho")) return 2;
    std::vector<std::uint32_t> mine;
    for (int seq = 0; seq < kRows; ++seq) {
        int tries = 0;
        while (!a->append()) {
            if (!sys::neterr() || ++tries > 100) return 3;
        }
        mine.push_back(a->recno());
        if (!a->put("WHO", Value(who)) || !a->put("SEQ", Value(seq)) || !a->put("KEY", Value(first_key(who, seq))))
            return 4;
        a->unlock();
    }
    for (int seq = 0; seq < kRows; seq += 3) {
        a->go(mine[static_cast<std::size_t>(seq)]);
        while (!a->lock()) {
        }
        if (!a->put("KEY", Value(second_key(who, seq)))) return 5;
        a->unlock();
    }
    ws.close_all();
    return failures == 0 ? 0 : 6;
}

}  // namespace

TEST(Processes, ConcurrentAppendsAndChangesLoseNothing) {
    TempDir dir;
    Errors errors;
    ASSERT_TRUE(create_table(dir / "shared", {{"WHO", 'N', 2, 0}, {"SEQ", 'N', 5, 0}, {"KEY", 'C', 12, 0}}));
    {
        Workspace ws;
        Area* a = ws.use(dir / "shared", "", kExclusive);
        ASSERT_TRUE(a && a->order_create(dir / "bykey", "KEY") && a->order_create(dir / "bywho", "STR(WHO,2)+STR(SEQ,5)"));
    }
    std::vector<pid_t> pids;
    for (int who = 1; who <= kWriters; ++who) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(writer(dir, who));
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer exit " << WEXITSTATUS(status);
    }

    Workspace ws;
    Area* a = ws.use(dir / "shared", "", kReadOnly);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->reccount(), static_cast<std::uint32_t>(kWriters * kRows));
    // Every row once, with the key its writer gave it last.
    std::map<std::pair<int, int>, std::uint32_t> rows;
    std::map<std::uint32_t, std::string> keys;
    for (bool ok = a->top(); ok; ok = a->skip()) {
        int who = static_cast<int>(a->field("WHO").num().to_int());
        int seq = static_cast<int>(a->field("SEQ").num().to_int());
        EXPECT_TRUE(rows.emplace(std::make_pair(who, seq), a->recno()).second);
        std::string want = seq % 3 == 0 ? second_key(who, seq) : first_key(who, seq);
        EXPECT_EQ(text::rtrim(a->field("KEY").text()), want);
        keys[a->recno()] = a->field("KEY").text();
    }
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kWriters * kRows));

    // Each order holds each row once, under its current key, in key order.
    struct OrderCheck {
        const char* file;
        std::function<std::string(std::uint32_t)> key;
    };
    auto who_seq = [&](std::uint32_t r) {
        for (auto& [ws_, rec] : rows)
            if (rec == r) return str(Num(ws_.first), 2) + str(Num(ws_.second), 5);
        return std::string();
    };
    const OrderCheck orders[] = {{"bykey.ntx", [&](std::uint32_t r) { return keys[r]; }}, {"bywho.ntx", who_seq}};
    for (const auto& o : orders) {
        auto ntx = Ntx::open(sys::find_on_disk(dir / o.file), true);
        std::set<std::uint32_t> met;
        std::string prev;
        ntx->scan([&](std::string_view key, std::uint32_t recno) {
            EXPECT_TRUE(met.insert(recno).second) << o.file << " holds row " << recno << " twice";
            EXPECT_EQ(std::string(key), o.key(recno)) << o.file << " row " << recno;
            EXPECT_LE(prev, std::string(key)) << o.file;
            prev = std::string(key);
            return true;
        });
        EXPECT_EQ(met.size(), static_cast<std::size_t>(kWriters * kRows)) << o.file;
    }
    EXPECT_TRUE(errors.seen.empty());
}

TEST(Processes, LocksAndExclusiveUseAreRefusedToOtherProcesses) {
    TempDir dir;
    Errors errors;
    ASSERT_TRUE(create_table(dir / "t", {{"N", 'N', 3, 0}}));
    {
        Workspace ws;
        Area* a = ws.use(dir / "t", "", kExclusive);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(a->append());
    }
    int to_parent[2], to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child locks row 2 and the parent tries; then the child opens exclusively.
        sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
        char c = 0;
        int rc = 0;
        {
            Workspace ws;
            Area* a = ws.use(dir / "t");
            if (!a || !a->go(2) || !a->lock()) rc = 1;
            (void)!::write(to_parent[1], "L", 1);
            (void)!::read(to_child[0], &c, 1);
        }
        {
            Workspace ws;
            if (!ws.use(dir / "t", "", kExclusive)) rc = 2;
            (void)!::write(to_parent[1], "X", 1);
            (void)!::read(to_child[0], &c, 1);
        }
        ::_exit(rc);
    }
    char c = 0;
    Workspace ws;
    ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
    Area* a = ws.use(dir / "t");
    ASSERT_NE(a, nullptr);
    a->go(2);
    EXPECT_FALSE(a->lock());
    EXPECT_FALSE(a->lock_file());
    a->go(1);
    EXPECT_TRUE(a->lock());
    a->unlock();
    ws.close_all();
    ASSERT_EQ(::write(to_child[1], "1", 1), 1);

    ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
    errors.seen.clear();
    EXPECT_EQ(ws.use(dir / "t"), nullptr);
    EXPECT_TRUE(sys::neterr());
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].os, sys::OS_SHARING);
    ASSERT_EQ(::write(to_child[1], "2", 1), 1);

    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Once the child is gone, everything is free again.
    a = ws.use(dir / "t");
    ASSERT_NE(a, nullptr);
    a->go(2);
    EXPECT_TRUE(a->lock());
}

// A writer that looks a row up and appends it when it is missing holds the appends from its look until the row
// is committed: its own append keeps the hold, another writer can neither append nor take the hold meanwhile
// (refused after the wait, with the network-error flag), and once the hold goes that writer's look finds the
// row under its key.
TEST(Processes, AHoldOfTheAppendsLastsUntilTheRowAddedUnderItIsCommitted) {
    TempDir dir;
    Errors errors;
    ASSERT_TRUE(create_table(dir / "t", {{"KEY", 'C', 8, 0}}));
    {
        Workspace ws;
        Area* a = ws.use(dir / "t", "", kExclusive);
        ASSERT_TRUE(a->append() && a->put("KEY", Value(std::string("OLD"))));
        ASSERT_TRUE(a->order_create(dir / "t1", "KEY"));
    }
    const std::string t = dir / "t", t1 = dir / "t1";
    tarvel::test::OtherProcess other(
        [&](Workspace& ws) {
            Area* a = ws.use(t, "W");
            // Looked for under the hold, appended and given its key; the commit is left to the release.
            return a && a->order_add(t1) && a->hold_appends() && !a->seek(Value(std::string("NEW"))) && a->append() &&
                   a->put("KEY", Value(std::string("NEW")));
        },
        [](Workspace& ws) {
            ws.area("W")->release_appends();
            return true;
        });
    ASSERT_TRUE(other.ready());
    Workspace ws;
    Area* a = ws.use(t, "R");
    ASSERT_TRUE(a && a->order_add(t1));
    EXPECT_FALSE(a->seek(Value(std::string("NEW"))));
    EXPECT_FALSE(a->hold_appends());
    EXPECT_TRUE(sys::neterr());
    EXPECT_EQ(errors.last_gen(), sys::EG_APPENDLOCK);
    EXPECT_FALSE(a->append());
    EXPECT_TRUE(sys::neterr());
    ASSERT_TRUE(other.release());
    ASSERT_TRUE(a->hold_appends());
    EXPECT_TRUE(a->seek(Value(std::string("NEW"))));
    EXPECT_EQ(a->recno(), 2u);
    a->release_appends();
    std::string why;
    EXPECT_TRUE(a->check_orders(&why)) << why;
}

// A program that returns from main with a table and its order open leaves them to the global workspace's
// destructor at the exit, after the destructors of statics made later than the workspace: the closing must
// find what it uses whole (under the sanitizers a use after free ends the program with an error), and the
// table and its order come out whole.
TEST(Processes, AProgramEndingWithATableOpenClosesItWhole) {
    TempDir dir;
    Errors errors;
    const std::string prog = std::string(TARVEL_BINARY_DIR) + "/tests/platform/dbf/progs/open_at_exit";
    const std::string err = dir / "stderr.txt";
    const int rc = std::system((prog + " " + dir.path + " 2>" + err).c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "status " << rc << "\n" << tarvel::dbf::test::slurp(err);
    EXPECT_EQ(tarvel::dbf::test::slurp(err), "");

    Workspace ws;
    Area* a = ws.use(dir / "t", "", kReadOnly);
    ASSERT_TRUE(a && a->order_add(dir / "t1"));
    ASSERT_EQ(a->reccount(), 50u);
    std::string prev;
    int rows = 0;
    for (bool ok = a->top(); ok; ok = a->skip()) {
        const std::string key = text::rtrim(a->field("KEY").text());
        EXPECT_LT(prev, key);
        EXPECT_EQ(key, "K" + std::to_string(1000 - a->recno()));
        prev = key;
        ++rows;
    }
    EXPECT_EQ(rows, 50);
    EXPECT_TRUE(errors.seen.empty());
}
