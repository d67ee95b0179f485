// The error handler over the table engine and the dictionary: the error box's "~Создать" builds a missing
// index of a year table and the open goes on; a table held exclusively elsewhere fails silently.
#include "platform/sys/error.hpp"
#include "platform/sys/hostpath.hpp"
#include "shell/dictionary.hpp"
#include "shell_fixture.hpp"
#include "ui/errsys.hpp"

namespace tarvel::shell {
namespace {

using testing::ShellTest;
namespace fs = std::filesystem;

class CreateFromBox : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install();
        vars_.folder("CPATHPRJ", home_ + "PRJ/");
        ui::install_error_handler();
        install_create_hooks();
        // Every wait for a key: Enter (the error box starts on its last button).
        answer_boxes(term::K_ENTER, 10);
    }
    void TearDown() override {
        sys::set_handler({});
        ui::set_create_hooks({});
        ShellTest::TearDown();
    }
    static dbf::Workspace& ws() { return dbf::Workspace::global(); }
};

TEST_F(CreateFromBox, MissingYearIndexIsBuiltAndTheOpenGoesOn) {
    const std::string dat = home_ + "DAT/";
    ASSERT_TRUE(MAKEOFBP(std::nullopt, "PAR", dat + "par2024", {}));
    {
        dbf::Area* a = ws().use(dat + "par2024", "PAR", dbf::kShared);
        ASSERT_NE(a, nullptr);
        for (int n : {7, 3, 5}) {
            ASSERT_TRUE(a->append());
            ASSERT_TRUE(a->put("NPPLPU", Value(n)));
        }
        a->unlock();
        ws().close_all();
    }
    fs::remove(dat + "par20241.ntx");
    boxes_.clear();

    ws().select(0);
    dbf::Area* a = ws().use(dat + "par2024", "PAR", dbf::kShared);
    ASSERT_NE(a, nullptr);
    bool attached = true;
    for (int n = 1; n <= 4; ++n) attached &= a->order_add(dat + "PAR2024" + std::to_string(n) + ".NTX");
    EXPECT_TRUE(attached) << "the open went on after the index was built";
    ASSERT_FALSE(boxes_.empty());
    EXPECT_TRUE(shown("Создать"));
    EXPECT_TRUE(shown("PAR20241.NTX"));
    EXPECT_TRUE(shown("'Файл не найден'"));
    EXPECT_TRUE(fs::exists(sys::find_on_disk(dat + "par20241.ntx")));
    EXPECT_EQ(ws().current(), a);
    ASSERT_EQ(a->order_count(), 4) << "each index attached once";
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(a->order_file(n), dat + "PAR2024" + std::to_string(n) + ".NTX");
    ASSERT_TRUE(a->set_order(1));
    ASSERT_TRUE(a->top());
    EXPECT_EQ(a->field("NPPLPU").num(), Num(3)) << "order 1 is the rebuilt index over the table's rows";
}

// A table that another workstation holds exclusively: the open fails with the network-error flag, no box.
TEST_F(CreateFromBox, TableHeldExclusivelyElsewhereFailsSilently) {
    const std::string dat = home_ + "DAT/";
    ASSERT_TRUE(MAKEOFBP(std::nullopt, "VED", dat + "ved2024", {}));
    dbf::Workspace other;
    ASSERT_NE(other.use(dat + "ved2024", "V", dbf::kExclusive), nullptr);
    boxes_.clear();
    sys::set_neterr(false);
    ws().select(0);
    EXPECT_EQ(ws().use(dat + "ved2024", "VED", dbf::kShared), nullptr);
    EXPECT_TRUE(sys::neterr());
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace tarvel::shell
