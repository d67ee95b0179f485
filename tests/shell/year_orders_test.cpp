// The year's opening looks whether the orders of its tables name their last rows: rows another program
// added behind them are told as a damaged index file, whose box builds it anew, and the opening then goes
// on with every row in its orders; a clean year and a writer's row at work are opened without a word.
#include <fstream>

#include "platform/sys/error.hpp"
#include "python_dbf.hpp"
#include "shell/dictionary.hpp"
#include "shell/year.hpp"
#include "shell_fixture.hpp"
#include "ui/errsys.hpp"

namespace tarvel::shell {
namespace {

using testing::ShellTest;
namespace fs = std::filesystem;

class YearOrders : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        dat = home_ + "DAT/";
        install();
        vars_.folder("CPATHPRJ", home_ + "PRJ/");
        vars_.folder("CPATHDAT", dat);
        ui::install_error_handler();
        install_create_hooks();
        // Every wait for a key: Enter (the error box starts on its last button,
        // "~Создать").
        answer_boxes(term::K_ENTER, 20);
        // The year's tables with three rows written by this program.
        ASSERT_TRUE(MAKEOFBP(std::nullopt, "VED", dat + "ved2024", {}));
        ASSERT_TRUE(MAKEOFBP(std::nullopt, "PAR", dat + "par2024", {}));
        dbf::Area* a = ws().use(dat + "ved2024", "V", dbf::kShared);
        ASSERT_NE(a, nullptr);
        for (int n = 1; n <= 4; ++n) ASSERT_TRUE(a->order_add(dat + "ved2024" + std::to_string(n)));
        for (int n : {7, 3, 5}) {
            ASSERT_TRUE(a->append());
            ASSERT_TRUE(a->put("NPPLPU", Value(n)));
            ASSERT_TRUE(a->put("MONTH", Value(4)));
        }
        a->unlock();
        ws().close_all();
        boxes_.clear();
    }
    void TearDown() override {
        sys::set_handler({});
        ui::set_create_hooks({});
        ShellTest::TearDown();
    }
    static dbf::Workspace& ws() { return dbf::Workspace::global(); }

    // The МО numbers of VED's rows in its first order.
    static std::vector<int> ved_rows() {
        std::vector<int> out;
        dbf::Area* v = ws().area("VED");
        if (!v || !v->set_order(1)) return out;
        for (bool ok = v->top(); ok; ok = v->skip()) out.push_back(static_cast<int>(v->field("NPPLPU").num().to_int()));
        return out;
    }
    // How many screens showed `utf8`.
    int screens_with(const std::string& utf8) const {
        int n = 0;
        for (auto& b : boxes_) n += b.find(utf8) != std::string::npos;
        return n;
    }

    std::string dat;
};

TEST_F(YearOrders, RowsAddedBehindTheOrdersAreToldAndBuiltIn) {
    if (!test::have_python_dbf()) GTEST_SKIP() << "python3-dbf is not installed";
    ASSERT_TRUE(test::python_append(sys::find_on_disk(dat + "ved2024.dbf"),
                                    {"{'npplpu': 1, 'month': 4}", "{'npplpu': 9, 'month': 4}"}));
    EXPECT_TRUE(open_year("2024"));
    // Each of the four index files was named in its box (the line of a long path is cut at its ends), with
    // "~Создать" (pressed), and built anew.
    for (int n = 1; n <= 4; ++n) {
        const std::string file = "/DAT/ved2024" + std::to_string(n) + ".ntx";
        EXPECT_EQ(screens_with(file), 1) << file;
    }
    EXPECT_EQ(screens_with("таблицы в индексе "), 4);
    EXPECT_EQ(screens_with("Создать"), 4);
    EXPECT_EQ(ved_rows(), (std::vector<int>{1, 3, 5, 7, 9}));
    dbf::Area* v = ws().area("VED");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->order_count(), 4);
    EXPECT_TRUE(v->orders_name_last_rows());
    EXPECT_TRUE(v->check_orders());
}

TEST_F(YearOrders, CleanYearAndWriterAtWorkOpenWithoutAWord) {
    EXPECT_TRUE(open_year("2024"));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(ved_rows(), (std::vector<int>{3, 5, 7}));
    ws().close("VED");
    ws().close("PAR");

    // Another workstation's append, not yet committed: counted, deleted and blank, locked by its writer.
    dbf::Workspace other;
    dbf::Area* w = other.use(dat + "ved2024", "W", dbf::kShared);
    ASSERT_NE(w, nullptr);
    for (int n = 1; n <= 4; ++n) ASSERT_TRUE(w->order_add(dat + "ved2024" + std::to_string(n)));
    ASSERT_TRUE(w->append());
    ASSERT_TRUE(w->put("NPPLPU", Value(2)));
    std::string refusal;
    EXPECT_TRUE(open_year("2024", &refusal));
    EXPECT_EQ(refusal, "");
    EXPECT_TRUE(boxes_.empty());
    // Committed: the year opened meanwhile sees the row in its orders.
    ASSERT_TRUE(w->commit());
    w->unlock();
    EXPECT_EQ(ved_rows(), (std::vector<int>{2, 3, 5, 7}));
}

TEST_F(YearOrders, WithoutQuestionsTheOpeningIsRefused) {
    if (!test::have_python_dbf()) GTEST_SKIP() << "python3-dbf is not installed";
    ASSERT_TRUE(test::python_append(sys::find_on_disk(dat + "ved2024.dbf"), {"{'npplpu': 1, 'month': 4}"}));
    std::string refusal;
    EXPECT_FALSE(open_year("2024", &refusal));
    EXPECT_EQ(text::to_utf8(refusal), "Нет записи 4 таблицы " + text::to_utf8(dat) + "ved2024.dbf в индексе " +
                                          text::to_utf8(dat) + "ved20241.ntx");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(fs::exists(sys::find_on_disk(dat + "ved20241.ntx")));
}

// A list of the orders due that cannot be read or names no order of the table never keeps the year shut: all
// four orders are due, told and built ("~Создать"), and the list goes; a rebuild of the table clears it too.
TEST_F(YearOrders, ADamagedListOfOrdersDueBuildsThemAll) {
    const std::string due = sys::find_on_disk(dat + "ved2024.due");
    struct Case {
        const char* what;
        const char* text;  // the list's content; none: a folder under its name, which cannot be read
    } cases[] = {{"an order the table lacks", "5\n"}, {"and one it has", "2\n5\n"}, {"not a number", "x\n"},
                 {"unreadable", nullptr}};
    for (const auto& c : cases) {
        boxes_.clear();
        answer_boxes(term::K_ENTER, 20);
        if (c.text) {
            std::ofstream(due) << c.text;
        } else {
            fs::create_directory(due);
        }
        std::string refusal;
        EXPECT_FALSE(open_year("2024", &refusal)) << c.what;
        EXPECT_EQ(text::to_utf8(refusal), "Не достроен индекс " + text::to_utf8(dat) + "ved20241.ntx таблицы " +
                                              text::to_utf8(dat) + "ved2024.dbf")
            << c.what;
        EXPECT_EQ(orders_due(dat + "ved2024"), (std::vector<int>{1, 2, 3, 4})) << c.what;
        ws().close_all();
        EXPECT_TRUE(open_year("2024")) << c.what;
        // Each of the four index files was named in its box, and built anew.
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(screens_with("/DAT/ved2024" + std::to_string(n) + ".ntx"), 1) << c.what << n;
        EXPECT_FALSE(fs::exists(due)) << c.what;
        EXPECT_EQ(ved_rows(), (std::vector<int>{3, 5, 7})) << c.what;
        ws().close_all();
    }
    // A rebuild of the table ("tarvel R") builds every order of the catalogue and clears the list.
    std::ofstream(due) << "5\n";
    ASSERT_TRUE(MAKEOFBP(std::nullopt, "VED", dat + "ved2024", {}));
    EXPECT_FALSE(fs::exists(due));
    std::string refusal;
    EXPECT_TRUE(open_year("2024", &refusal)) << text::to_utf8(refusal);
}

}  // namespace
}  // namespace tarvel::shell
