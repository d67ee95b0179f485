// The insurer list: the start row, Enter and Esc, the incremental search by name in either keyboard layout.
#include "platform/dbf/place.hpp"
#include "shell/smopick.hpp"
#include "shell_fixture.hpp"

namespace tarvel::shell::testing {
namespace {

// The rows are appended in code order, so record n holds code n - 1: record 2 is code 1 and record
// 4 is code 3. The tests place the area by record number but ask the picker for codes, so mind the
// difference when adding a row.
class InsurerPick : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        fs::create_directories(root_ / "d");
        const std::string f = (root_ / "d" / "SMO").string();
        ASSERT_TRUE(dbf::create_table(f, {{"NPP", 'N', 2, 0}, {"NAME", 'C', 60, 0}}));
        {
            // This workspace of its own has the table for exclusive use, as the build of the order
            // is done here. It must go out of scope before the global workspace opens the same
            // file below.
            dbf::Workspace w;
            dbf::Area* a = w.use(f, "S", dbf::kExclusive);
            for (auto [npp, name] : {std::pair{0, "Филиал фонда"}, {1, "АльфаСтрах"}, {2, "Капитал МС"}, {3, "Ингосстрах"}}) {
                ASSERT_TRUE(a->append() && a->put("NPP", Value(npp)) && a->put("NAME", Value(text::to_cp866(name))));
            }
            ASSERT_TRUE(a->order_create(f + "1", "STR(NPP,2)"));
        }
        dbf::Area* s = dbf::ws().use(f, "SMO");
        ASSERT_TRUE(s && s->order_add(f + "1"));
    }
    // The cast keeps a Cyrillic letter positive: "к" is byte 170 in CP866 and would be -86 as a
    // signed char, which is no key code. Only the first character of the string counts.
    static int key(const char* utf8) { return static_cast<unsigned char>(text::to_cp866(utf8)[0]); }
};

TEST_F(InsurerPick, StartEnterEscAndTheSearch) {
    using namespace term;
    struct Case {
        const char* name;
        int start;
        std::vector<int> keys;
        std::optional<int> want;
    } cases[] = {
        {"Enter on the first insurer", 0, {K_ENTER}, 0},
        {"the start insurer", 3, {K_ENTER}, 3},
        {"Esc", 2, {K_ESC}, std::nullopt},
        {"a Russian letter", 0, {key("к"), K_ENTER}, 2},
        {"the same key in the Latin layout", 0, {'r', K_ENTER}, 2},
        {"two letters", 0, {key("и"), key("н"), K_ENTER}, 3},
        {"a letter that finds nothing keeps the row", 0, {key("и"), 'x', K_ENTER}, 3},
        {"Backspace keeps the row", 0, {key("а"), K_BS, K_ENTER}, 1},
        {"another key clears the search", 0, {key("а"), K_DOWN, key("и"), K_ENTER}, 3},
    };
    dbf::Area* s = dbf::ws().area("SMO");
    for (const auto& c : cases) {
        // Each case starts from record 2 under order 1, so the checks below show that the list
        // puts back both the row and the order, whatever it moved to.
        s->go(2);
        for (int k : c.keys) hl_->feed(k);
        EXPECT_EQ(pick_insurer(c.start), c.want) << c.name;
        // A key left unread would go to the next case's list.
        EXPECT_EQ(hl_->pending(), 0u) << c.name;
        EXPECT_EQ(s->recno(), 2u) << c.name;
        EXPECT_EQ(s->order(), 1) << c.name;
    }
}

TEST_F(InsurerPick, NameBesideTheButton) {
    dbf::Area* s = dbf::ws().area("SMO");
    s->go(4);
    // Code 0 gives the caller's text although the table has a row with that code, and 7 gives it
    // because no row has it.
    for (auto [code, want] : {std::pair{2, "Капитал МС"}, {0, "Все СМО"}, {7, "Все СМО"}}) {
        say_insurer(code, 3, 20, text::to_cp866("Все СМО"));
        const std::string line = text::to_utf8(term::con().line(3));
        EXPECT_NE(line.find(want), std::string::npos) << code;
        EXPECT_EQ(line.find("Капитал МС") != std::string::npos, code == 2) << code;
    }
    EXPECT_EQ(s->recno(), 4u);
}


// The installation's insurer table, whose order by code is not its order by name: the list runs by name.
class InstalledInsurerPick : public ShellTest {};

TEST_F(InstalledInsurerPick, ListsTheInsurersByName) {
    install();
    started("2024", [&] {
        dbf::Area* s = dbf::ws().area("SMO");
        ASSERT_NE(s, nullptr);
        s->go(2);
        struct Case {
            const char* name;
            int start;
            std::vector<int> keys;
            int want;
        } cases[] = {
            // By name: 3 АО "СК Надежда-Мед", 12 АО "Страховая компания Уральский щит", 15 ООО "МСК Озерье",
            // 5 ООО "СМК Светлоград-Полис"; by code 3, 5, 12, 15.
            {"the first one", 0, {term::K_ENTER}, 3},
            {"the second one", 0, {term::K_DOWN, term::K_ENTER}, 12},
            {"the last one", 0, {term::K_DOWN, term::K_DOWN, term::K_DOWN, term::K_ENTER}, 5},
            {"the one before the start", 5, {term::K_UP, term::K_ENTER}, 15},
        };
        // Both orders start with 3, so the steps tell them apart: one Down from it gives 12 by
        // name but 5 by code, and Up from 5 gives 15 by name but 3 by code.
        for (const auto& c : cases) {
            for (int k : c.keys) hl_->feed(k);
            EXPECT_EQ(pick_insurer(c.start), std::optional<int>(c.want)) << c.name;
            EXPECT_EQ(s->recno(), 2u) << c.name;
            EXPECT_EQ(s->order(), 1) << c.name;
        }
    });
}
}  // namespace
}  // namespace tarvel::shell::testing
