// Whether the orders name the last rows of their table: rows added behind their back are found, a writer at
// work on its row is not taken for damage, and the area stays where it stood.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::Errors;
using tarvel::dbf::test::TempDir;

namespace {

// A table of `rows` rows written through an area (the last one deleted when `last_deleted`) with two
// orders, the second unique (so that rows of a repeated code are not all in it); open shared in `ws`.
Area* make_table(Workspace& ws, const TempDir& dir, int rows, bool last_deleted = false) {
    EXPECT_TRUE(create_table(dir / "t", {{"CODE", 'C', 6, 0}, {"N", 'N', 5, 0}}));
    Area* a = ws.use(dir / "t", "T", kShared);
    EXPECT_NE(a, nullptr);
    IndexOptions unique;
    unique.unique = true;
    EXPECT_TRUE(a->order_create(dir / "t1", "CODE+STR(N)"));
    EXPECT_TRUE(a->order_create(dir / "t2", "CODE", unique));
    a->order_clear();
    EXPECT_TRUE(a->order_add(dir / "t1"));
    EXPECT_TRUE(a->order_add(dir / "t2"));
    for (int i = 1; i <= rows; ++i) {
        EXPECT_TRUE(a->append());
        EXPECT_TRUE(a->put("CODE", Value(i % 3 == 0 ? std::string("same") : "c" + std::to_string(i))));
        EXPECT_TRUE(a->put("N", Value(i)));
    }
    if (last_deleted && rows > 0) {
        EXPECT_TRUE(a->del());
    }
    a->unlock();
    return a;
}

// Another program's row: written and counted by the table alone, in no order. The row stays locked by that
// open (its other row locks released) until it unlocks, as a writer's row is between its write and its keys.
std::uint32_t foreign_row(Table& t, const std::string& code, int n) {
    std::vector<char> rec(t.record_len());
    t.blank(rec.data());
    EXPECT_TRUE(t.put(rec.data(), 0, Value(code)));
    EXPECT_TRUE(t.put(rec.data(), 1, Value(n)));
    const std::uint32_t r = t.append(rec.data());
    EXPECT_TRUE(t.write_pending());
    return r;
}

}  // namespace

TEST(OrderCheck, CleanTablesPass) {
    Errors errors;
    for (const bool last_deleted : {false, true})
        for (const int rows : {0, 1, 20, 200}) {
            TempDir dir;
            Workspace ws;
            Area* a = make_table(ws, dir, rows, last_deleted);
            std::string file = "none";
            EXPECT_TRUE(a->orders_name_last_rows(&file)) << rows << " " << last_deleted;
            EXPECT_EQ(file, "none");
            // Opened again, and exclusive.
            ws.close_all();
            for (const OpenMode mode : {kShared, kExclusive, kReadOnly}) {
                Area* b = ws.use(dir / "t", "T", mode);
                ASSERT_NE(b, nullptr);
                ASSERT_TRUE(b->order_add(dir / "t1"));
                ASSERT_TRUE(b->order_add(dir / "t2"));
                EXPECT_TRUE(b->orders_name_last_rows()) << rows << " " << last_deleted;
                ws.close_all();
            }
        }
    EXPECT_TRUE(errors.seen.empty());
}

TEST(OrderCheck, RowsAddedBehindTheOrdersAreFound) {
    Errors errors;
    TempDir dir;
    Workspace ws;
    Area* a = make_table(ws, dir, 100);
    std::unique_ptr<Table> other = Table::open(dir / "t.dbf", kShared);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(foreign_row(*other, "late", 101), 101u);
    ASSERT_EQ(foreign_row(*other, "late", 102), 102u);
    other->unlock();

    // The area stands where it stood, with its order's place.
    ASSERT_TRUE(a->set_order(1));
    ASSERT_TRUE(a->seek(Value("c50")));
    std::string file;
    std::uint32_t recno = 0;
    EXPECT_FALSE(a->orders_name_last_rows(&file, &recno));
    EXPECT_EQ(file, dir / "t1.ntx");
    EXPECT_EQ(recno, 102u);
    EXPECT_EQ(a->recno(), 50u);
    EXPECT_TRUE(a->found());
    EXPECT_TRUE(a->skip());
    EXPECT_EQ(a->recno(), 52u);  // 51 is "same"
    a->go(a->reccount() + 1);
    EXPECT_FALSE(a->orders_name_last_rows());
    EXPECT_TRUE(a->eof());

    // A key the unique order already holds is named by it: only the first order lacks a row of "same".
    {
        TempDir d2;
        Workspace w2;
        Area* b = make_table(w2, d2, 10);
        std::unique_ptr<Table> t = Table::open(d2 / "t.dbf", kShared);
        foreign_row(*t, "same", 3);
        t->unlock();
        EXPECT_FALSE(b->orders_name_last_rows(&file, &recno));
        EXPECT_EQ(file, d2 / "t1.ntx");
        b->order_clear();
        ASSERT_TRUE(b->order_add(d2 / "t2"));
        EXPECT_TRUE(b->orders_name_last_rows());
    }

    // Exclusive and read-only opens find them too; a rebuilt order names them.
    ws.close_all();
    other.reset();
    for (const OpenMode mode : {kExclusive, kReadOnly}) {
        Area* b = ws.use(dir / "t", "T", mode);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->order_add(dir / "t1"));
        EXPECT_FALSE(b->orders_name_last_rows(&file, &recno));
        EXPECT_EQ(recno, 102u);
        ws.close_all();
    }
    a = ws.use(dir / "t", "T", kShared);
    ASSERT_TRUE(a->order_create(dir / "t1", "CODE+STR(N)"));
    EXPECT_TRUE(a->orders_name_last_rows());
    EXPECT_EQ(a->count(), 102);
    EXPECT_TRUE(errors.seen.empty());
}

TEST(OrderCheck, WriterAtWorkIsNotDamage) {
    Errors errors;
    TempDir dir;
    Workspace ws;
    Area* a = make_table(ws, dir, 30);

    // An append not yet committed: a deleted blank row, locked by its writer.
    Workspace writer_ws;
    Area* w = writer_ws.use(dir / "t", "W", kShared);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->order_add(dir / "t1"));
    ASSERT_TRUE(w->order_add(dir / "t2"));
    ASSERT_TRUE(w->append());
    ASSERT_TRUE(w->put("CODE", Value(std::string("new"))));
    EXPECT_TRUE(a->orders_name_last_rows());
    // Committed: its keys are in.
    ASSERT_TRUE(w->commit());
    EXPECT_TRUE(a->orders_name_last_rows());
    w->unlock();

    // A writer between the row's write and its keys: live, named by no order, locked.
    std::unique_ptr<Table> other = Table::open(dir / "t.dbf", kShared);
    const std::uint32_t r = foreign_row(*other, "mid", 32);
    EXPECT_TRUE(a->orders_name_last_rows());
    // Gone without its keys: damage.
    other->unlock();
    std::uint32_t recno = 0;
    EXPECT_FALSE(a->orders_name_last_rows(nullptr, &recno));
    EXPECT_EQ(recno, r);

    // A row added behind the orders, then a writer at work on the last row: the row before it is found.
    TempDir d2;
    Workspace w2;
    Area* b = make_table(w2, d2, 30);
    std::unique_ptr<Table> t = Table::open(d2 / "t.dbf", kShared);
    const std::uint32_t lost = foreign_row(*t, "lost", 31);
    foreign_row(*t, "mid", 32);  // stays locked: another row's lock releases the first
    EXPECT_FALSE(b->orders_name_last_rows(nullptr, &recno));
    EXPECT_EQ(recno, lost);
    // The check leaves no lock behind: the writer still holds its row, the other is free.
    std::unique_ptr<Table> third = Table::open(d2 / "t.dbf", kShared);
    EXPECT_FALSE(third->lock_record(32));
    EXPECT_TRUE(third->lock_record(31));
    EXPECT_TRUE(errors.seen.empty());
}
