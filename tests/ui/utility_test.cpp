/*
 * Exercises file renaming, the search for a free row number and amounts written out in Russian
 * words. The fixture puts real files and tables in the temporary folder of the headless desktop,
 * so the calls meet actual locks, permissions and screen output. The amount checks need no fixture
 * and just compare text.
 */
#include "ui/utility.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "other_process.hpp"
#include "platform/dbf/place.hpp"
#include "platform/dbf/table.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/term/keys.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;

class Utility : public UiTest {
protected:
    // The tables lie in dir_, so the workspace closes them before the base class deletes that
    // folder.
    void TearDown() override {
        dbf::ws().close_all();
        UiTest::TearDown();
    }
    std::string at(const char* name) { return (dir_ / name).string(); }
    void make(const char* name, const char* text = "x") { std::ofstream(at(name)) << text; }
    std::string read(const char* name) {
        std::string s;
        EXPECT_TRUE(sys::read_file(at(name), s));
        return s;
    }
};

TEST_F(Utility, RenameNeverReplacesAndRefusesAHeldTable) {
    make("a.txt", "a");
    make("b.txt", "b");
    EXPECT_LT(RENAMEFILE(at("a.txt"), at("b.txt")), 0);  // onto an existing file
    EXPECT_LT(RENAMEFILE(at("a.txt"), at("B.TXT")), 0);  // the same file in another case
    EXPECT_EQ(read("b.txt"), "b");
    EXPECT_EQ(RENAMEFILE(at("a.txt"), at("c.txt")), 0);
    EXPECT_EQ(read("c.txt"), "a");
    EXPECT_FALSE(sys::exists_file(at("a.txt")));
    EXPECT_EQ(RENAMEFILE(at("a.txt"), at("d.txt")), -2);  // gone

    // A table that another workstation holds open.
    const std::string table = at("held.dbf");
    ASSERT_TRUE(dbf::create_table(table, {{"N", 'N', 3, 0}}));
    {
        // `other` keeps the table open only inside these braces; the same rename is refused here
        // and must return 0 once the scope has ended.
        test::OtherProcess other([&](dbf::Workspace& ws) { return ws.use(table, "H") != nullptr; });
        EXPECT_LT(RENAMEFILE(table, at("moved.dbf")), 0);
        EXPECT_TRUE(sys::exists_file(table));
    }
    EXPECT_EQ(RENAMEFILE(table, at("moved.dbf")), 0);

    // A folder that refuses the change (permissions do not bind the superuser).
    if (::geteuid() != 0) {
        // Mode 0555 grants no write permission, so no entry can be added to the folder and the
        // source file must stay where it was.
        ASSERT_EQ(::mkdir(at("ro").c_str(), 0555), 0);
        EXPECT_EQ(RENAMEFILE(at("c.txt"), at("ro/c.txt")), -5);
        EXPECT_TRUE(sys::exists_file(at("c.txt")));
    }
}

TEST_F(Utility, NextFreeNumber) {
    const std::string file = at("n1");
    ASSERT_TRUE(dbf::create_table(file, {{"NPP", 'N', 1, 0}, {"NAME", 'C', 4, 0}}));
    dbf::Area* a = dbf::ws().use(file, "N1", dbf::kExclusive);
    ASSERT_TRUE(a);
    for (int n = 1; n <= 9; ++n) {
        ASSERT_TRUE(a->append());
        ASSERT_TRUE(a->put("NPP", Value(n)));
        ASSERT_TRUE(a->commit());
    }
    ASSERT_TRUE(a->order_create(file + "k", "STR(NPP,1)"));
    ASSERT_TRUE(a->order_create(file + "n", "NAME"));
    dbf::ws().close_all();
    // close_all ended the exclusive use, so the area is fetched again and both orders are attached
    // anew: 1 sorts by NPP, 2 by NAME.
    a = dbf::ws().use(file, "N1");
    ASSERT_TRUE(a && a->order_add(file + "k") && a->order_add(file + "n"));
    dbf::ws().hide_deleted(true);
    // Order 2, a filter hiding rows 1 and 2, and record 7 are deliberately awkward: the search
    // must see past them and then put each back.
    ASSERT_TRUE(a->set_order(2));
    ASSERT_TRUE(a->set_filter("NPP > 2"));
    ASSERT_TRUE(a->go(7));
    const int selected = dbf::ws().selected();

    // Rows 1-9 of one digit: none is free, and the box says so.
    std::string box;
    // The screen is copied before Enter is fed, while the message is still displayed.
    on_wait([&] {
        box = con().text_utf8();
        hl_->feed(term::K_ENTER);
    });
    EXPECT_EQ(PGETFREENPP("N1", "NPP", 1), 0);
    EXPECT_NE(box.find("Добавление невозможно - Нет свободного места!"), std::string::npos);
    EXPECT_EQ(a->order(), 2);
    EXPECT_EQ(a->filter(), "NPP > 2");
    EXPECT_EQ(a->recno(), 7u);
    EXPECT_EQ(dbf::ws().selected(), selected);

    // Row 5 deleted: the first free number.
    ASSERT_TRUE(a->go(5));
    ASSERT_TRUE(a->lock());
    ASSERT_TRUE(a->del());
    ASSERT_TRUE(a->commit());
    a->unlock();
    // The last argument limits the digits: 9 + 1 = 10 does not fit in one, so the gap at 5 is
    // returned; with two digits 10 fits and the gap is passed over.
    EXPECT_EQ(PGETFREENPP("N1", "NPP", 1), 5);
    // With room above the last number: the last + 1.
    EXPECT_EQ(PGETFREENPP("N1", "NPP", 2), 10);
}

TEST(Words, AmountsInRussian) {
    struct Case {
        const char* amount;
        const char* rub;
    };
    // The rows cover the word endings: 1 and 21 take the singular but 11 does not, thousands are
    // feminine ("Одна", "Две") while millions are masculine ("Два"), and .5 reads as 50.
    const Case cases[] = {
        {"0", "Ноль Рублей 00 Коп."},
        {"1", "Один Рубль 00 Коп."},
        {"2.05", "Два Рубля 05 Коп."},
        {"11", "Одиннадцать Рублей 00 Коп."},
        {"21.5", "Двадцать Один Рубль 50 Коп."},
        {"1234.56", "Одна Тысяча Двести Тридцать Четыре Рубля 56 Коп."},
        {"2000000", "Два Миллиона Рублей 00 Коп."},
        {"22000", "Двадцать Две Тысячи Рублей 00 Коп."},
    };
    for (const auto& c : cases) EXPECT_EQ(text::to_utf8(PRUB2TXT(Num::val(c.amount))), c.rub) << c.amount;
    EXPECT_EQ(text::to_utf8(PBAK2TXT(Num(3))), "Три Доллаpа США 00 Цент.");
}

}  // namespace
}  // namespace tarvel::ui
