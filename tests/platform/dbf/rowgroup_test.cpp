// A group of row changes dropped without its end puts every row back, keys and all; a part of a group
// undone leaves the outer group's other changes; an ended group's changes stand and leave no log.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/rowgroup.hpp"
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
    // Every entry of the order of KEY as "KEY:SEQ" ("*" before a deleted row's), read by a fresh shared open.
    std::string rows() {
        Workspace ws;
        ws.hide_deleted(false);
        Area* a = ws.use(dir / "t", "R", kShared);
        EXPECT_TRUE(a && a->order_add(dir / "t1"));
        std::string out;
        for (bool more = a->top(); more; more = a->skip())
            out += (a->deleted() ? "*" : "") + text::rtrim(a->field("KEY").text()) + ":" + a->field("SEQ").num().to_text(0) + " ";
        return out;
    }
    bool no_log() {
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            if (e.path().extension() == ".grp") return false;
        return true;
    }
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
