// A group of row changes dropped without its end puts every row back, keys and all; a part of a group
// undone leaves the outer group's other changes; an ended group's changes stand and leave no log. A group
// whose writer died is put back before an open that stayed open all along locks a row; a living group, of
// another process or of this one, is left alone, and the groups' mark goes with the last group.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "fixture.hpp"
#include "other_process.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/rowgroup.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::Errors;
using tarvel::dbf::test::TempDir;

namespace {

// The table "t" (SEQ, KEY) with rows OLD1..OLD3 and its order "t1" on KEY.
struct Keyed {
    TempDir dir;
    Keyed() {
        EXPECT_TRUE(create_table(dir / "t", {{"SEQ", 'N', 5, 0}, {"KEY", 'C', 8, 0}}));
        Workspace ws;
        Area* a = ws.use(dir / "t", "", kExclusive);
        for (int seq = 1; seq <= 3; ++seq) {
            EXPECT_TRUE(a->append());
            EXPECT_TRUE(a->put("SEQ", Value(seq)) && a->put("KEY", Value("OLD" + std::to_string(seq))));
        }
        EXPECT_TRUE(a->order_create(dir / "t1", "KEY"));
    }
    // Every entry of the order of KEY as "KEY:SEQ" ("*" before a deleted row's), read by a fresh open (a
    // shared one puts back what gone writers left; a read-only one reads the files as they are).
    std::string rows(OpenMode mode = kShared) {
        Workspace ws;
        ws.hide_deleted(false);
        Area* a = ws.use(dir / "t", "R", mode);
        EXPECT_TRUE(a && a->order_add(dir / "t1"));
        std::string out;
        for (bool more = a->top(); more; more = a->skip())
            out += (a->deleted() ? "*" : "") + text::rtrim(a->field("KEY").text()) + ":" + a->field("SEQ").num().to_text(0) + " ";
        return out;
    }
    // The same as the files are, a killed writer's half included (an open, even a read-only one, completes or
    // puts back what a gone writer left): the rows in the order's file, read from the table file.
    std::string as_they_are() {
        auto t = Table::open(dir / "t", kReadOnly);
        EXPECT_TRUE(t);
        if (!t) return {};
        std::size_t key_at = 1, seq_at = 1;
        int key_len = 0, seq_len = 0;
        for (std::size_t at = 1; const FieldInfo& f : t->fields()) {
            if (f.name == "KEY") key_at = at, key_len = f.len;
            if (f.name == "SEQ") seq_at = at, seq_len = f.len;
            at += static_cast<std::size_t>(f.len);
        }
        std::string out, rec(t->record_len(), ' ');
        Ntx::open(sys::find_on_disk(dir / "t1.ntx"), true)->scan([&](std::string_view, std::uint32_t recno) {
            EXPECT_TRUE(t->read(recno, rec.data(), Table::Access::Fresh));
            out += (rec[0] == '*' ? "*" : "") + text::rtrim(rec.substr(key_at, key_len)) + ":" +
                   text::alltrim(rec.substr(seq_at, seq_len)) + " ";
            return true;
        });
        return out;
    }
    bool no_log() {
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            if (e.path().extension() == ".grp") return false;
        return true;
    }
    bool marked() { return std::filesystem::exists(dir / "t.dbf.grps"); }
};

// Row 2's key moved, a row appended and row 1 deleted.
void change(Area* a, const std::string& moved) {
    ASSERT_TRUE(a->go(2) && a->lock() && a->put("KEY", Value(moved)));
    a->unlock();
    ASSERT_TRUE(a->append() && a->put("SEQ", Value(4)) && a->put("KEY", Value(std::string("NEW4"))));
    a->unlock();
    ASSERT_TRUE(a->go(1) && a->lock() && a->del());
    a->unlock();
}

}  // namespace

TEST(RowGroup, DroppedPutsBackEndedStands) {
    Keyed k;
    Errors errors;
    const std::string before = "OLD1:1 OLD2:2 OLD3:3 ";
    ASSERT_EQ(k.rows(), before);
    {
        Workspace ws;
        Area* a = ws.use(k.dir / "t", "W", kShared);
        ASSERT_TRUE(a && a->order_add(k.dir / "t1"));
        {
            RowGroup g(*a);
            change(a, "MOVED2");
            EXPECT_EQ(k.rows(), "MOVED2:2 NEW4:4 *OLD1:1 OLD3:3 ");
        }
        EXPECT_EQ(k.rows(), before);
        EXPECT_TRUE(k.no_log());
        // A part undone inside a group that ends: only the part's changes go.
        RowGroup outer(*a);
        ASSERT_TRUE(a->go(3) && a->lock() && a->put("KEY", Value(std::string("KEPT3"))));
        a->unlock();
        {
            RowGroup part(*a);
            change(a, "GONE2");
            EXPECT_TRUE(part.undo());
        }
        outer.end();
    }
    EXPECT_EQ(k.rows(), "KEPT3:3 OLD1:1 OLD2:2 ");
    EXPECT_TRUE(k.no_log());
    EXPECT_TRUE(errors.seen.empty());
}

// Another writer changes rows in a group (as `change` does, row 2 to `MOVED2`) and is killed before the
// group ends.
void writer_killed_in_group(Keyed& k) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Workspace w;
        Area* b = w.use(k.dir / "t", "W", kShared);
        if (b && b->order_add(k.dir / "t1")) {
            RowGroup g(*b);
            change(b, "MOVED2");
            ::kill(::getpid(), SIGKILL);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(RowGroup, GoneWritersGroupIsPutBackBeforeALockOfAnOpenThatStayed) {
    Keyed k;
    Errors errors;
    Workspace ws;
    Area* a = ws.use(k.dir / "t", "P", kShared);
    ASSERT_TRUE(a && a->order_add(k.dir / "t1") && a->go(2));
    ASSERT_NO_FATAL_FAILURE(writer_killed_in_group(k));
    ASSERT_EQ(k.as_they_are(), "MOVED2:2 NEW4:4 *OLD1:1 OLD3:3 ");
    EXPECT_TRUE(k.marked());
    // The open that stayed locks a row of the group and changes another field of it: the group goes back
    // first, and the lock reads the row as it was.
    ASSERT_TRUE(a->go(2) && a->lock());
    EXPECT_EQ(a->field("KEY").text(), "OLD2    ");
    ASSERT_TRUE(a->put("SEQ", Value(22)) && a->commit());
    a->unlock();
    EXPECT_EQ(k.as_they_are(), "OLD1:1 OLD2:22 OLD3:3 ");
    EXPECT_FALSE(k.marked());
    EXPECT_TRUE(k.no_log());
    EXPECT_TRUE(errors.seen.empty());
}

// The group log of a gone writer, in `dir` (there is one).
std::filesystem::path gone_group_log(const TempDir& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.path().extension() == ".grp") return e.path();
    return {};
}

TEST(RowGroup, ALockWaitsForAnotherRunPuttingAGroupBackRatherThanTakeItForALivingOne) {
    Keyed k;
    Errors errors;
    Workspace ws;
    Area* a = ws.use(k.dir / "t", "P", kShared);
    ASSERT_TRUE(a && a->order_add(k.dir / "t1"));
    ASSERT_NO_FATAL_FAILURE(writer_killed_in_group(k));
    const std::filesystem::path log = gone_group_log(k.dir);
    ASSERT_FALSE(log.empty());
    // Another run holds the log as a taker does (its bytes 1 and 0) for a moment and gives up: the lock
    // waits for it, then puts the group back itself, and reads the row as it was.
    tarvel::test::OtherProcess taker(
        [&](Workspace&) {
            const int fd = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_len = 1;
            fl.l_start = 1;
            bool held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
            fl.l_start = 0;
            held = held && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
            if (!held) return false;
            std::thread([fd] {
                ::usleep(300000);
                ::close(fd);
            }).detach();
            return true;
        });
    ASSERT_TRUE(taker.ready());
    ASSERT_TRUE(a->go(2) && a->lock());
    EXPECT_EQ(a->field("KEY").text(), "OLD2    ");
    a->unlock();
    EXPECT_TRUE(taker.release());
    EXPECT_EQ(k.as_they_are(), "OLD1:1 OLD2:2 OLD3:3 ");
    EXPECT_TRUE(k.no_log());
    EXPECT_TRUE(errors.seen.empty());
}

TEST(RowGroup, LivingGroupsAreLeftAloneAndTheMarkGoesWithTheLast) {
    Keyed k;
    Errors errors;
    // A group of another process, alive, that has changed row 2.
    std::unique_ptr<RowGroup> theirs;
    tarvel::test::OtherProcess other(
        [&](Workspace& w) {
            Area* b = w.use(k.dir / "t", "W", kShared);
            if (!b || !b->order_add(k.dir / "t1")) return false;
            theirs = std::make_unique<RowGroup>(*b);
            if (!b->go(2) || !b->lock() || !b->put("KEY", Value(std::string("THEIRS2"))) || !b->commit()) return false;
            b->unlock();
            return true;
        },
        [&](Workspace&) {
            theirs->end();
            theirs.reset();
            return true;
        });
    ASSERT_TRUE(other.ready());
    // A group of this process, alive, in another open of the table, that has changed row 3.
    Workspace mine_ws;
    Area* m = mine_ws.use(k.dir / "t", "M", kShared);
    ASSERT_TRUE(m && m->order_add(k.dir / "t1"));
    auto mine = std::make_unique<RowGroup>(*m);
    ASSERT_TRUE(m->go(3) && m->lock() && m->put("KEY", Value(std::string("MINE3"))) && m->commit());
    m->unlock();
    // A third open changes row 1: neither group is put back.
    {
        Workspace ws;
        Area* a = ws.use(k.dir / "t", "P", kShared);
        ASSERT_TRUE(a && a->order_add(k.dir / "t1") && a->go(1) && a->lock() && a->put("SEQ", Value(11)));
        a->unlock();
        ASSERT_TRUE(a->append() && a->put("SEQ", Value(4)) && a->put("KEY", Value(std::string("NEW4"))));
        a->unlock();
    }
    const std::string both = "MINE3:3 NEW4:4 OLD1:11 THEIRS2:2 ";
    EXPECT_EQ(k.as_they_are(), both);
    EXPECT_TRUE(k.marked());
    ASSERT_TRUE(other.release());
    EXPECT_TRUE(k.marked());  // this process's group still needs it
    mine->end();
    mine.reset();
    EXPECT_FALSE(k.marked());
    EXPECT_TRUE(k.no_log());
    EXPECT_EQ(k.rows(), both);
    EXPECT_TRUE(errors.seen.empty());
}

namespace {

// Another process that holds the lock of row `recno` of the table at `table` by its byte alone, as a
// workstation does whatever it looked at before.
tarvel::test::OtherProcess::Step hold_row_byte(const std::string& table, std::uint32_t recno) {
    return [table, recno](Workspace&) {
        const int fd = ::open((table + ".dbf").c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kRecordLockBase + recno;
        fl.l_len = 1;
        return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;  // held until the process ends
    };
}

// A writer of another process that saves rows 1 and 2 (keys HALF1, HALF2) in one group, each row locked,
// written and let go in turn, and lives on with the group open.
tarvel::test::OtherProcess::Step half_save(const Keyed& k) {
    return [&k](Workspace& w) {
        Area* b = w.use(k.dir / "t", "W", kShared);
        if (!b || !b->order_add(k.dir / "t1")) return false;
        new RowGroup(*b);  // lives until the process is killed
        for (int r = 1; r <= 2; ++r) {
            if (!b->go(static_cast<std::uint32_t>(r)) || !b->lock() ||
                !b->put("KEY", Value("HALF" + std::to_string(r))) || !b->commit())
                return false;
            b->unlock();
        }
        return true;
    };
}

}  // namespace

// While a save lives its rows stay locked, though its writer let each go: no other run reads one under its
// lock. Once the writer is killed, a lock of any row puts the save back first, and is refused while a row
// of the save is held by another (nothing is built on the half that stands meanwhile).
TEST(RowGroup, ASaveKeepsItsRowsLockedAndItsHalfIsNeverBuiltOn) {
    Keyed k;
    Errors errors;
    Workspace ws;
    Area* p = ws.use(k.dir / "t", "P", kShared);
    ASSERT_TRUE(p && p->order_add(k.dir / "t1"));
    tarvel::test::OtherProcess writer(half_save(k));
    ASSERT_TRUE(writer.ready());
    {
        Workspace other;
        Area* l = other.use(k.dir / "t", "L", kShared);
        ASSERT_TRUE(l);
        for (std::uint32_t r : {1u, 2u}) EXPECT_FALSE(l->go(r) && l->lock()) << "row " << r;
        EXPECT_TRUE(l->go(3) && l->lock());
    }
    ASSERT_TRUE(writer.kill());
    EXPECT_EQ(k.as_they_are(), "HALF1:1 HALF2:2 OLD3:3 ");

    tarvel::test::OtherProcess holder(hold_row_byte(k.dir / "t", 2));
    ASSERT_TRUE(holder.ready());
    EXPECT_FALSE(p->go(1) && p->lock());
    EXPECT_FALSE(p->lock_file());
    EXPECT_FALSE(p->append());
    EXPECT_EQ(k.as_they_are(), "HALF1:1 HALF2:2 OLD3:3 ");
    ASSERT_TRUE(holder.release());

    ASSERT_TRUE(p->go(1) && p->lock());
    EXPECT_EQ(p->field("KEY").text(), "OLD1    ");
    ASSERT_TRUE(p->put("SEQ", Value(11)) && p->commit());
    p->unlock();
    EXPECT_EQ(k.rows(), "OLD1:11 OLD2:2 OLD3:3 ");
    EXPECT_TRUE(k.no_log());
    EXPECT_FALSE(k.marked());
    EXPECT_TRUE(errors.seen.empty());
}

// A save that changed a row and added another under the hold of the appends: while its writer lives the
// added row answers a lock as held; once it is killed, the next hold of the appends puts the save back, so
// that a look for the row misses it and the row is added, once.
TEST(RowGroup, ARowAddedByADeadSaveIsAddedAgainUnderTheHoldOfTheAppends) {
    Keyed k;
    Errors errors;
    Workspace ws;
    Area* p = ws.use(k.dir / "t", "P", kShared);
    ASSERT_TRUE(p && p->order_add(k.dir / "t1"));
    const Value key(std::string("NEW9"));
    tarvel::test::OtherProcess writer([&](Workspace& w) {
        Area* b = w.use(k.dir / "t", "W", kShared);
        if (!b || !b->order_add(k.dir / "t1")) return false;
        new RowGroup(*b);
        if (!b->go(1) || !b->lock() || !b->put("KEY", Value(std::string("CHANGED1"))) || !b->commit()) return false;
        AppendHold hold(*b);
        return hold.take() && b->append() && b->put("SEQ", Value(9)) && b->put("KEY", key) && b->commit();
    });
    ASSERT_TRUE(writer.ready());
    {
        AppendHold hold(*p);
        ASSERT_TRUE(hold.take());
        ASSERT_TRUE(p->seek(key));
        EXPECT_FALSE(p->lock());
    }
    ASSERT_TRUE(writer.kill());
    {
        AppendHold hold(*p);
        ASSERT_TRUE(hold.take());
        if (p->seek(key)) {
            ASSERT_TRUE(p->lock());
        } else {
            ASSERT_TRUE(p->append() && p->put("KEY", key));
        }
        ASSERT_TRUE(p->put("SEQ", Value(99)) && p->commit());
    }
    p->unlock();
    EXPECT_EQ(k.rows(), "NEW9:99 OLD1:1 OLD2:2 OLD3:3 ");
    EXPECT_TRUE(k.no_log());
    EXPECT_TRUE(errors.seen.empty());
}

// A save that locked the file, before it began or in its middle, and let it go in its middle keeps it until
// it ends; then only the row it still holds stays locked.
TEST(RowGroup, AFileLockLetGoInASaveIsKeptUntilItEnds) {
    Keyed k;
    Errors errors;
    Workspace ws, other;
    Area* w = ws.use(k.dir / "t", "W", kShared);
    Area* o = other.use(k.dir / "t", "O", kShared);
    ASSERT_TRUE(w && o);
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "locked before the save" : "locked in the save");
        if (before) ASSERT_TRUE(w->lock_file());
        {
            RowGroup g(*w);
            if (!before) ASSERT_TRUE(w->lock_file());
            ASSERT_TRUE(w->go(1) && w->put("SEQ", Value(before ? 12 : 11)) && w->commit());
            w->unlock();
            EXPECT_FALSE(o->go(3) && o->lock());
            ASSERT_TRUE(w->go(2) && w->lock());
            EXPECT_FALSE(o->go(3) && o->lock());
            g.end();
        }
        EXPECT_TRUE(o->go(3) && o->lock());
        o->unlock();
        EXPECT_FALSE(o->go(2) && o->lock());
        w->unlock();
        EXPECT_TRUE(o->go(2) && o->lock());
        o->unlock();
    }
    EXPECT_EQ(k.rows(), "OLD1:12 OLD2:2 OLD3:3 ");
    EXPECT_TRUE(errors.seen.empty());
}
