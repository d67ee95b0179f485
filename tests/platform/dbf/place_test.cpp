// Kept places: an area comes back to its order and row, by pointer at the end of a scope or by alias when
// asked, also after its table was closed and opened again; field access by name reads a missing field as nil.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::TempDir;

namespace {

struct Keys : ::testing::Test {
    TempDir dir;
    Workspace ws;
    Area* a = nullptr;
    void SetUp() override {
        ASSERT_TRUE(create_table(dir / "keys", {{"KEY", 'C', 4, 0}, {"N", 'N', 3, 0}}));
        a = ws.use(dir / "keys", "K", kExclusive);
        ASSERT_NE(a, nullptr);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(a->append());
            ASSERT_TRUE(a->put("KEY", Value(std::string(1, static_cast<char>('E' - i)))));
            ASSERT_TRUE(a->put("N", Value(i + 1)));
        }
        ASSERT_TRUE(a->order_create(dir / "keys1", "KEY"));
        a->set_order(0);
        a->go(2);
    }
};

TEST_F(Keys, KeptPlaceComesBackOnItsOrderAndRow) {
    {
        KeepPlace keep(a);
        EXPECT_TRUE(seek_in(a, 1, Value("A")));
        EXPECT_EQ(a->order(), 1);
        EXPECT_EQ(a->recno(), 5u);
    }
    EXPECT_EQ(a->order(), 0);
    EXPECT_EQ(a->recno(), 2u);
    EXPECT_FALSE(seek_in(nullptr, 1, Value("A")));
    { KeepPlace nothing(nullptr); }
}

TEST_F(Keys, PlaceByAliasHoldsAcrossAReopen) {
    const Place p = Place::of(ws, "K");
    ws.close("K");
    ws.select(0);
    a = ws.use(dir / "keys", "K", kExclusive);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->order_add(dir / "keys1"));
    a->go(4);
    p.restore();
    EXPECT_EQ(a->order(), 0);
    EXPECT_EQ(a->recno(), 2u);
    EXPECT_FALSE(Place::of(ws, "NONE").kept());
}

TEST_F(Keys, FieldsByNameReadAMissingFieldAsNil) {
    EXPECT_EQ(fld::n(a, "N"), 2);
    EXPECT_EQ(fld::trim(a, "KEY"), "D");
    EXPECT_TRUE(fld::get(a, "NOSUCH").is_nil());
    EXPECT_TRUE(fld::get(nullptr, "N").is_nil());
    EXPECT_TRUE(fld::put(a, "NOSUCH", Value(1)));
    EXPECT_TRUE(fld::put(a, "N", Value(7)));
    EXPECT_EQ(fld::n(a, "N"), 7);
}

}  // namespace
