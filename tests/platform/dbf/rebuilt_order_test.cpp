// An index file built anew by another process and put in the place of the one an open table holds: the open
// area follows the name before it changes the order, before a seek and before a walk's next stretch, and
// the rows it writes reach the new file, as another reader of the format sees it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "fixture.hpp"
#include "other_process.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/hostpath.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::Errors;
using tarvel::dbf::test::TempDir;

namespace {

std::string key_of(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "K%04d", n);
    return b;
}

// A table "t" of rows KEY = K0002, K0004, ... K0600 (N = 1..300) with the orders t1 (KEY) and t2 (STR(N,5)),
// which the catalogue keeps for it: every change keeps both up to date, attached or not.
class RebuiltOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(create_table(dir / "t", {{"KEY", 'C', 8, 0}, {"N", 'N', 5, 0}}));
        {
            Workspace ws;
            Area* a = ws.use(dir / "t", "", kExclusive);
            ASSERT_NE(a, nullptr);
            for (int n = 1; n <= 300; ++n) {
                ASSERT_TRUE(a->append());
                ASSERT_TRUE(a->put("KEY", Value(key_of(2 * n))));
                ASSERT_TRUE(a->put("N", Value(n)));
            }
            ASSERT_TRUE(a->orders_create({{dir / "t1", "KEY"}, {dir / "t2", "STR(N,5)"}}));
        }
        const std::string table = dir / "t";
        Workspace::set_order_catalogue([table](const std::string& file) {
            std::vector<std::string> out;
            if (with_extension(file, ".dbf") == table + ".dbf") out = {table + "1", table + "2"};
            return out;
        });
    }
    void TearDown() override { Workspace::set_order_catalogue({}); }

    // Another workstation's "~Создать": the orders built anew from the table under its file lock (their files
    // put in place of the old ones, by the keys given), then a row appended through them for each one given.
    bool rebuild(Workspace& ws, const std::string& t1_key, const std::string& t2_key,
                 const std::vector<std::pair<std::string, int>>& rows) {
        Area* a = ws.use(dir / "t", "B");
        if (!a || !a->orders_create({{dir / "t1", t1_key}, {dir / "t2", t2_key}})) return false;
        for (const auto& [key, n] : rows) {
            if (!a->append() || !a->put("KEY", Value(key)) || !a->put("N", Value(n)) || !a->commit()) return false;
            a->unlock();
        }
        ws.close("B");
        return true;
    }

    // The entries of an index file as the Perl reader sees them: recno -> keys.
    std::multimap<std::uint32_t, std::string> perl_entries(const std::string& file) const {
        std::multimap<std::uint32_t, std::string> out;
        FILE* p = ::popen(("perl " TARVEL_TEST_DIR "/platform/dbf/ntx_dump.pl '" + sys::find_on_disk(file) + "'").c_str(), "r");
        if (!p) return out;
        std::string text;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        EXPECT_EQ(::pclose(p), 0);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at), tab = text.find('\t', at);
            out.emplace(static_cast<std::uint32_t>(std::stoul(text.substr(tab + 1, end - tab - 1))), text.substr(at, tab - at));
            at = end + 1;
        }
        return out;
    }
    // Every row of the table once in the index file, under the key `key` makes of it.
    void expect_every_row_once(const std::string& file, const std::function<std::string(Area*)>& key) const {
        if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) return;
        const auto entries = perl_entries(file);
        Workspace ws;
        Area* a = ws.use(dir / "t", "R", kReadOnly);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(entries.size(), a->reccount()) << file;
        for (std::uint32_t r = 1; r <= a->reccount(); ++r) {
            ASSERT_TRUE(a->go(r));
            ASSERT_EQ(entries.count(r), 1u) << file << " row " << r;
            EXPECT_EQ(entries.find(r)->second, key(a)) << file << " row " << r;
        }
    }

    TempDir dir;
    Errors errors;
};

// A read looks for a file built anew at most once per half second (the life of a walk's stretch): the tests
// read after that moment.
void a_moment_later() { std::this_thread::sleep_for(std::chrono::milliseconds(600)); }

std::string text_of(Area* a, const char* field) { return a->field(field).text(); }
std::string n_of(Area* a) { return str(a->field("N").num(), 5); }

TEST_F(RebuiltOrder, AnotherProcessBuildsTheOrdersAnewWhileTheTableIsOpen) {
    Workspace ws;
    Area* a = ws.use(dir / "t");
    ASSERT_TRUE(a && a->order_add(dir / "t1"));  // t2 is kept, not attached
    // The walk's first stretch is read: K0002 up to K0016.
    ASSERT_TRUE(a->top());
    ASSERT_EQ(a->field("KEY").text(), "K0002   ");

    tarvel::test::OtherProcess other(
        [this](Workspace& w) { return rebuild(w, "KEY", "STR(N,5)", {{"K0017", 1001}, {"K0101", 1002}}); });
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(other.release());
    a_moment_later();

    // The walk goes on through what is left of its stretch, then reads the next one from the new file.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(a->skip());
    EXPECT_EQ(a->field("KEY").text(), "K0016   ");
    ASSERT_TRUE(a->skip());
    EXPECT_EQ(a->field("KEY").text(), "K0017   ");
    EXPECT_EQ(a->field("N").num().to_int(), 1001);
    // A seek reads the new file.
    EXPECT_TRUE(a->seek(Value(std::string("K0101"))));
    EXPECT_EQ(a->field("N").num().to_int(), 1002);

    // A row appended and a key changed reach both new files, the kept one too.
    ASSERT_TRUE(a->append());
    ASSERT_TRUE(a->put("KEY", Value(std::string("K0001"))));
    ASSERT_TRUE(a->put("N", Value(2001)));
    a->unlock();
    ASSERT_TRUE(a->go(5));
    ASSERT_TRUE(a->lock());
    ASSERT_TRUE(a->put("KEY", Value(std::string("K0011"))));
    ASSERT_TRUE(a->put("N", Value(3005)));
    a->unlock();
    EXPECT_TRUE(a->seek(Value(std::string("K0001"))));
    EXPECT_EQ(a->recno(), 303u);
    EXPECT_TRUE(a->seek(Value(std::string("K0011"))));
    EXPECT_EQ(a->recno(), 5u);
    EXPECT_FALSE(a->seek(Value(std::string("K0010"))));
    // The whole walk: every row once, in key order.
    std::vector<std::string> keys;
    for (bool ok = a->top(); ok; ok = a->skip()) keys.push_back(a->field("KEY").text());
    EXPECT_EQ(keys.size(), 303u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    ws.close_all();

    expect_every_row_once(dir / "t1.ntx", [](Area* r) { return text_of(r, "KEY"); });
    expect_every_row_once(dir / "t2.ntx", n_of);
    EXPECT_TRUE(errors.seen.empty());
}

// Built anew with other keys: each order's key is compiled from its new file, the area's place in the
// controlling one is found again by the current row's key, and a change of a row moves its entries from the
// new keys of the row as it was to the new keys of the row as it is, even where the file it held had a key
// that the changed field did not touch.
TEST_F(RebuiltOrder, NewKeyExpressionsAreTakenFromTheNewFiles) {
    Workspace ws;
    Area* a = ws.use(dir / "t");
    ASSERT_TRUE(a && a->order_add(dir / "t1"));  // t2 is kept, not attached
    ASSERT_TRUE(a->seek(Value(std::string("K0200"))));

    tarvel::test::OtherProcess other([this](Workspace& w) { return rebuild(w, "STR(1000-N,5)", "KEY+STR(N,5)", {}); });
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(other.release());
    a_moment_later();

    // Row 7 changed before anything is read: the entries of both orders under the row's old keys go, the new
    // ones come (the old key of the controlling order read no N).
    ASSERT_TRUE(a->go(7));
    ASSERT_TRUE(a->lock());
    ASSERT_TRUE(a->put("N", Value(7777)));
    a->unlock();
    // From row 100 (its stretch dropped): the row after it in the new order is row 99.
    ASSERT_TRUE(a->go(100));
    ASSERT_TRUE(a->skip());
    EXPECT_EQ(a->order_key(1), "STR(1000-N,5)");
    EXPECT_EQ(a->field("N").num().to_int(), 99);
    ASSERT_TRUE(a->order_add(dir / "t2") && a->set_order(2));
    EXPECT_TRUE(a->seek(Value(std::string("K0014    7777"))));
    EXPECT_EQ(a->recno(), 7u);
    EXPECT_FALSE(a->seek(Value(std::string("K0014       7"))));
    ws.close_all();

    expect_every_row_once(dir / "t1.ntx", [](Area* r) { return str(Num(1000) - r->field("N").num(), 5); });
    expect_every_row_once(dir / "t2.ntx", [](Area* r) { return text_of(r, "KEY") + n_of(r); });
    EXPECT_TRUE(errors.seen.empty());
}

// A hold of the reads begins with the files the names hold: a run's books read as they stood then.
TEST_F(RebuiltOrder, AHoldOfTheReadsBeginsWithTheNewFile) {
    Workspace ws;
    Area* a = ws.use(dir / "t");
    ASSERT_TRUE(a && a->order_add(dir / "t1"));
    tarvel::test::OtherProcess other([this](Workspace& w) { return rebuild(w, "KEY", "STR(N,5)", {{"K0101", 1002}}); });
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(other.release());
    a_moment_later();
    a->hold_reads(true);
    EXPECT_TRUE(a->seek(Value(std::string("K0101"))));
    a->hold_reads(false);
    EXPECT_TRUE(errors.seen.empty());
}


// A lock of a row or of the file, and a hold of the appends, read the orders' files as their names hold them
// at that moment, however lately the order was looked at: a row added through a file built just before is
// found under them, and not added twice.
TEST_F(RebuiltOrder, ReadsUnderALockSeeAFileBuiltJustBefore) {
    Workspace ws;
    Area* a = ws.use(dir / "t");
    ASSERT_TRUE(a && a->order_add(dir / "t1"));
    enum class Under { Row, File, Appends };
    int n = 1002;
    for (const Under under : {Under::Row, Under::File, Under::Appends}) {
        const std::string key = key_of(n - 901);  // K0101, K0103, K0105: not there before
        ASSERT_FALSE(a->seek(Value(key)));  // the order looked at now
        tarvel::test::OtherProcess other([&](Workspace& w) { return rebuild(w, "KEY", "STR(N,5)", {{key, n}}); });
        ASSERT_TRUE(other.ready());
        ASSERT_TRUE(other.release());
        AppendHold hold(*a);
        const bool taken = under == Under::Row     ? a->go(1) && a->lock()
                           : under == Under::File ? a->lock_file()
                                                  : hold.take();
        ASSERT_TRUE(taken);
        EXPECT_TRUE(a->seek(Value(key))) << key;
        EXPECT_EQ(a->field("N").num().to_int(), n) << key;
        hold.release();
        a->unlock();
        n += 2;
    }
    EXPECT_TRUE(errors.seen.empty());
}

// An order of the catalogue whose file another process makes after the open is kept by the next commit.
TEST_F(RebuiltOrder, AnOrderMadeAfterTheOpenIsKeptUpToDate) {
    ASSERT_TRUE(std::filesystem::remove(dir / "t2.ntx"));
    Workspace ws;
    Area* a = ws.use(dir / "t");
    ASSERT_TRUE(a && a->order_add(dir / "t1"));
    tarvel::test::OtherProcess other([this](Workspace& w) {
        Area* b = w.use(dir / "t", "B");
        return b && b->order_create(dir / "t2", "STR(N,5)");
    });
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(other.release());
    ASSERT_TRUE(a->append() && a->put("KEY", Value(std::string("K0001"))) && a->put("N", Value(2001)) && a->commit());
    a->unlock();
    ws.close_all();
    expect_every_row_once(dir / "t2.ntx", n_of);
    Workspace check;
    Area* r = check.use(dir / "t", "R", kReadOnly);
    ASSERT_TRUE(r && r->order_add(dir / "t2"));
    EXPECT_TRUE(r->seek(Value(std::string(" 2001"))));
    EXPECT_TRUE(errors.seen.empty());
}

// A writer killed after its row log was written and before the change was made: a rebuild of the order under
// another key, by a run that has the table open or by an exclusive one after everybody closed it, and the
// next open leave every row once under the new key of the row as the writer changed it.
TEST_F(RebuiltOrder, AKilledWritersChangeIsCompletedUnderTheNewKey) {
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "rebuilt by an exclusive open" : "rebuilt beside the open");
        SetUp();
        {
            Workspace ws;
            Area* a = ws.use(dir / "t");
            ASSERT_TRUE(a && a->order_add(dir / "t1"));
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::setenv("TARVEL_FAULT_KILL_WRITE", "4", 1);  // the sign made, the slot set, the log written, nothing of the change
                sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
                Workspace w;
                Area* b = w.use(dir / "t", "W");
                if (!b || !b->order_add(dir / "t1")) ::_exit(2);
                sys::arm_write_kills();
                if (b->go(2) && b->lock() && b->put("KEY", Value(std::string("MOVED2")))) b->unlock();
                ::_exit(3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status));
            if (!exclusive) ASSERT_TRUE(a->orders_create({{dir / "t1", "STR(N,5)+KEY"}, {dir / "t2", "STR(N,5)"}}));
        }
        if (exclusive) {
            Workspace ws;
            Area* a = ws.use(dir / "t", "X", kExclusive);
            ASSERT_TRUE(a && a->orders_create({{dir / "t1", "STR(N,5)+KEY"}, {dir / "t2", "STR(N,5)"}}));
        }
        {
            Workspace ws;
            ASSERT_TRUE(ws.use(dir / "t"));  // completes what the killed writer left
        }
        std::map<std::uint32_t, std::vector<std::string>> named;
        Workspace ws;
        Area* r = ws.use(dir / "t", "R", kReadOnly);
        ASSERT_TRUE(r && r->order_add(dir / "t1"));
        ASSERT_TRUE(r->order_entries("", [&](std::string_view key, std::uint32_t recno) {
            named[recno].emplace_back(key);
            return true;
        }));
        ASSERT_TRUE(r->go(2));
        EXPECT_EQ(r->field("KEY").text(), "MOVED2  ");
        EXPECT_EQ(named.size(), 300u);
        for (std::uint32_t row = 1; row <= 300; ++row) {
            ASSERT_TRUE(r->go(row));
            EXPECT_EQ(named[row], std::vector<std::string>{n_of(r) + text_of(r, "KEY")}) << "row " << row;
        }
        ws.close_all();
        expect_every_row_once(dir / "t1.ntx", [](Area* x) { return n_of(x) + text_of(x, "KEY"); });
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
    }
    EXPECT_TRUE(errors.seen.empty());
}

// A walk goes on through an order rebuilt under another key that keeps the rows' order: its next stretch,
// read from the new file, neither skips nor repeats a row.
TEST_F(RebuiltOrder, AWalkGoesOnThroughAFileBuiltUnderAnotherKey) {
    Workspace ws;
    Area* a = ws.use(dir / "t");
    ASSERT_TRUE(a && a->order_add(dir / "t1") && a->top());
    std::vector<int> seen{a->field("N").num().to_int()};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a->skip());
        seen.push_back(a->field("N").num().to_int());
    }
    tarvel::test::OtherProcess other([this](Workspace& w) { return rebuild(w, "KEY+STR(N,5)", "STR(N,5)", {}); });
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(other.release());
    a_moment_later();
    while (a->skip()) seen.push_back(a->field("N").num().to_int());
    std::vector<int> every(300);
    for (int n = 1; n <= 300; ++n) every[static_cast<std::size_t>(n - 1)] = n;
    EXPECT_EQ(seen, every);
    EXPECT_EQ(a->order_key(1), "KEY+STR(N,5)");
    EXPECT_TRUE(errors.seen.empty());
}

}  // namespace
