// The table browser over a small keyed table: scope steps with beeps at the edges, an in-place edit stored
// under the row's lock, a row held by another process refused, and the refresh after two idle seconds that
// shows another process's change.
#include <gtest/gtest.h>

#include "other_process.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "ui/browse.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui::testing {
namespace {

using test::OtherProcess;

class BrowseTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        file_ = (dir_ / "rows").string();
        ASSERT_TRUE(dbf::create_table(file_, {{"KEY", 'C', 2, 0}, {"VAL", 'C', 6, 0}}));
        dbf::Area* a = dbf::ws().use(file_, "T", dbf::kExclusive);
        ASSERT_TRUE(a);
        for (const char* k : {"A1", "A2", "B1", "B2", "B3", "C1"}) {
            EXPECT_TRUE(a->append());
            EXPECT_TRUE(a->put("KEY", Value(std::string(k))));
            EXPECT_TRUE(a->put("VAL", Value("v" + std::string(k))));
        }
        ASSERT_TRUE(a->order_create(file_ + "k", "KEY"));
        dbf::ws().close_all();
        a = dbf::ws().use(file_, "T");
        ASSERT_TRUE(a && a->order_add(file_ + "k"));
    }
    void TearDown() override {
        dbf::ws().close_all();
        UiTest::TearDown();
    }
    // The other process must not share this one's open files (their locks belong to the open file).
    void reopen() {
        dbf::Area* a = dbf::ws().use(file_, "T");
        ASSERT_TRUE(a && a->order_add(file_ + "k"));
    }
    // A browser of the rows of scope "B" (or all), with KEY read-only and VAL editable.
    std::shared_ptr<PTTABLE> browser(bool scope_b) {
        std::vector<PTCOLUMN> cols(2);
        cols[0].data = [](const std::optional<Value>&) { return dbf::ws().area("T")->field("KEY"); };
        cols[0].width = 4;
        cols[0].header = "Key";
        cols[0].editable = false;
        cols[1].data = [](const std::optional<Value>& v) {
            dbf::Area* a = dbf::ws().area("T");
            if (v) {
                EXPECT_TRUE(a->put("VAL", *v));
            }
            return a->field("VAL");
        };
        cols[1].width = 6;
        cols[1].header = "Value";
        PtFlag in_scope;
        std::function<Value()> top;
        if (scope_b) {
            in_scope = [] { return dbf::ws().area("T")->field("KEY").text().substr(0, 1) == "B"; };
            top = [] { return Value("B"); };
        }
        PWDESC d;
        d.height = 10;
        return XPTNEW(cols, {}, {}, {},
                      [this](int e, PTTABLE& t) {
                          events.push_back(e);
                          if (on_event) on_event(e, t);
                          PTEVENT(e, t);
                      },
                      in_scope, top, d, "", std::nullopt, true, {}, "T");
    }
    std::string key() { return dbf::ws().area("T")->field("KEY").text(); }
    // VAL of a row as another workstation reads it.
    std::string stored(std::string_view k) {
        dbf::Workspace other;
        dbf::Area* a = other.use(file_, "O");
        a->order_add(file_ + "k");
        return a->seek(Value(std::string(k))) ? text::alltrim(a->field("VAL").text()) : "?";
    }
    int count(int e) { return static_cast<int>(std::count(events.begin(), events.end(), e)); }

    std::string file_;
    std::vector<int> events;
    std::function<void(int, PTTABLE&)> on_event;
};

TEST_F(BrowseTest, ScopeStepsStopAtItsEdgesWithABeep) {
    struct Case {
        std::vector<int> keys;
        const char* at;
        int beeps;
    } cases[] = {
        {{term::K_DOWN, term::K_DOWN}, "B3", 0},
        {{term::K_DOWN, term::K_DOWN, term::K_DOWN}, "B3", 2},  // bottom of the scope: event 2
        {{term::K_UP}, "B1", 2},                                  // top: event 1
        {{term::K_CTRL_PGDN, term::K_CTRL_PGUP}, "B1", 0},
        {{term::K_CTRL_PGDN}, "B3", 0},
        {{term::K_PGDN, term::K_LEFT}, "B3", 2},                  // Left on the first column: event 3
    };
    for (const Case& c : cases) {
        dbf::ws().area("T")->top();  // outside the scope: the run starts on its first row
        auto t = browser(true);
        hl_->clear_tones();
        for (int k : c.keys) hl_->feed(k);
        hl_->feed(term::K_ESC);
        XPTRUN(*t);
        EXPECT_EQ(key(), c.at);
        EXPECT_EQ(static_cast<int>(hl_->tones().size()), c.beeps);
        EXPECT_EQ(XPTKILL(*t), 2);
    }
}

// The line under the headings crosses the column borders and meets the active frame in its tees.
TEST_F(BrowseTest, HeaderLineMeetsTheFrame) {
    auto t = browser(false);
    int found = 0;
    for (int r = 0; r < con().rows(); ++r)
        if (row(r).find("╟────┼──────╢") != std::string::npos) ++found;
    EXPECT_EQ(found, 1);
    XPTKILL(*t);
}

TEST_F(BrowseTest, AnEmptyScopeTakesNoEditAndShowsTheEmptyColour) {
    std::vector<PTCOLUMN> cols(1);
    cols[0].data = [](const std::optional<Value>&) { return dbf::ws().area("T")->field("KEY"); };
    cols[0].width = 4;
    PWDESC d;
    d.height = 8;
    auto t = XPTNEW(cols, {}, {}, {}, {}, {}, [] { return Value("Z"); }, d, "", std::nullopt, true, {}, "T");
    hl_->feed({'x', term::K_ENTER, term::K_F10});
    XPTRUN(*t);
    EXPECT_TRUE(t->empty);
    EXPECT_EQ(XPCOLOR(*t, 1, true), 31);
    EXPECT_EQ(XPTKILL(*t), 1);
}

TEST_F(BrowseTest, AnEditIsStoredUnderTheRowLockAndDownMovesOn) {
    auto t = browser(true);
    // On B1: right to VAL, type in front of the value (insert mode), Down stores it and moves the table on.
    hl_->feed({term::K_RIGHT});
    hl_->feed_text("new");
    hl_->feed({term::K_DOWN, term::K_ESC});
    XPTRUN(*t);
    EXPECT_EQ(key(), "B2");
    EXPECT_EQ(stored("B1"), "newvB1");
    EXPECT_EQ(count(8), 1);
    XPTKILL(*t);
}

TEST_F(BrowseTest, ARowHeldByAnotherProcessIsNotChanged) {
    std::string f = file_;
    dbf::ws().close_all();
    OtherProcess other([f](dbf::Workspace& ws) {
        dbf::Area* a = ws.use(f, "T");
        return a && a->order_add(f + "k") && a->seek(Value("B1")) && a->lock();
    });
    ASSERT_TRUE(other.ready());
    reopen();
    auto t = browser(true);
    bool told = false;
    on_wait([&] {
        bool box = con().text_utf8().find("Данные захвачены другим пользователем !") != std::string::npos;
        told = told || box;
        hl_->feed(box ? term::K_ENTER : term::K_ESC);
        if (box) hl_->feed(term::K_ESC);
    });
    hl_->feed({term::K_RIGHT, 'x'});
    XPTRUN(*t);
    EXPECT_TRUE(told);
    EXPECT_EQ(count(8), 1);  // the refusal is told as an edit event
    EXPECT_EQ(stored("B1"), "vB1");
    XPTKILL(*t);
    EXPECT_TRUE(other.release());
}

TEST_F(BrowseTest, TwoIdleSecondsShowAnotherProcesssChange) {
    std::string f = file_;
    dbf::ws().close_all();
    OtherProcess other(
        [](dbf::Workspace&) { return true; },
        [f](dbf::Workspace& ws) {
            dbf::Area* a = ws.use(f, "T");
            if (!a || !a->order_add(f + "k") || !a->seek(Value("B2")) || !a->lock()) return false;
            EXPECT_TRUE(a->put("VAL", Value("theirs")));
            a->unlock();
            return true;
        });
    reopen();
    auto t = browser(true);
    bool changed_seen = false, released = false;
    on_event = [&](int e, PTTABLE&) {
        if (e == 11 && !released) {
            released = true;
            EXPECT_TRUE(other.release());
        }
        if (e == 13) {
            PTEVENT(e, *t);
            changed_seen = con().text_utf8().find("theirs") != std::string::npos;
            PTCOMMAND(2);
        }
    };
    XPTRUN(*t);
    EXPECT_TRUE(changed_seen);
    XPTKILL(*t);
}

}  // namespace
}  // namespace tarvel::ui::testing
