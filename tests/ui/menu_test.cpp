/*
 * Drives the pop-up menu and the menu bar with key codes and checks the value each returns, the
 * screen it draws and the windows it leaves behind. Keys are queued before the menu opens, so it
 * runs to its end without waiting; the layout test queues none and acts from the wait callback
 * instead. A result of 0 means the pop-up was left without a choice, which is why the items here
 * carry other numbers. Each key list has to end with the key that closes the menu.
 */
#include "ui/menu.hpp"

#include "platform/term/keys.hpp"
#include "ui/palette.hpp"
#include "ui/win.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;

class Menu : public UiTest {
protected:
    // The whole key list is queued first, because PMENU returns only once the menu has closed.
    int run(const std::vector<PMITEM>& items, std::vector<int> keys, int start = 1) {
        for (int k : keys) hl_->feed(k);
        return PMENU(std::nullopt, std::nullopt, items, start, 2, 5);
    }
    // The cast keeps code page 866 letters above 127 positive where char is signed. Only the first
    // byte counts, so the text must not be empty.
    static int key(std::string_view cp866) { return static_cast<unsigned char>(cp866[0]); }
};

TEST_F(Menu, KeysChooseMoveAndWrapPastSeparators) {
    const std::vector<PMITEM> items = {
        PMITEM::sep(),
        PMITEM::item("~Открыть"_cp, Value(1)),
        PMITEM::item("~Сохранить"_cp, Value(2), false),
        PMITEM::sep(),
        PMITEM::item("В~ыход"_cp, Value(3)),
    };
    struct Case {
        const char* name;
        std::vector<int> keys;
        int result;
    };
    // Down, Down, Enter goes from the first item to the disabled one, then over the separator to
    // the item with value 3. In the last case the final Esc is needed: the hot letter moves the
    // highlight to the disabled item, otherwise Enter would return 1.
    const Case cases[] = {
        {"a first separator: the menu starts on the next item", {term::K_ENTER}, 1},
        {"Up from the first item wraps to the last, past the separators", {term::K_UP, term::K_ENTER}, 3},
        {"Down skips the separator", {term::K_DOWN, term::K_DOWN, term::K_ENTER}, 3},
        {"Down wraps past the first separator", {term::K_END, term::K_DOWN, term::K_ENTER}, 1},
        {"Home lands on the first item that is not a separator", {term::K_END, term::K_HOME, term::K_ENTER}, 1},
        {"a disabled item is highlighted but Enter keeps the menu", {term::K_DOWN, term::K_ENTER, term::K_ESC}, 0},
        {"F10 leaves", {term::K_F10}, 0},
        {"the Russian hot letter chooses", {key("ы"_cp)}, 3},
        {"its key in the Latin layout chooses", {'s'}, 3},
        {"J is the key of О", {'J'}, 1},
        {"Alt with the key only highlights", {term::K_ALT_S, term::K_ENTER}, 3},
        {"a disabled item's hot letter chooses nothing", {'C', term::K_ENTER, term::K_ESC}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(items, c.keys), c.result);
        // A menu that closed too early would leave keys here, and they would run into the next
        // case.
        EXPECT_EQ(hl_->pending(), 0u);
        EXPECT_EQ(PWCURWIN(), 0);
    }
}

TEST_F(Menu, LayoutAndHighlight) {
    const std::vector<PMITEM> items = {
        PMITEM::item("~Год"_cp, Value(1)),
        PMITEM::sep(),
        PMITEM::sub("~Отчеты"_cp, {PMITEM::item("~Сводный"_cp, Value(7))}),
    };
    std::vector<std::string> shot;
    std::vector<std::vector<term::Attr>> colours;
    // The screen has to be copied while the menu waits, since its window is gone once PMENU
    // returns. The empty check takes one picture only, and the Esc ends the menu.
    on_wait([&] {
        if (shot.empty()) {
            for (int r = 0; r < con().rows(); ++r) shot.push_back(con().line(r));
            for (int r = 0; r < con().rows(); ++r) colours.push_back(con().line_attrs(r));
            hl_->feed(term::K_ESC);
        }
    });
    EXPECT_EQ(run(items, {}), 0);
    // Width: longest prompt 7 + 2 + 1 for the submenu mark = 10, window 12 x 5 centred at row 10, column 34.
    EXPECT_EQ(glyphs(shot[10], 34, 12), "╔══════════╗");
    EXPECT_EQ(glyphs(shot[11], 34, 12), "║ Год      ║");
    EXPECT_EQ(glyphs(shot[12], 34, 12), "║──────────║");
    EXPECT_EQ(glyphs(shot[13], 34, 12), "║ Отчеты  ►║");
    // The current item in entry 17, hot letters in entry 19, the rest in entry 2 of the menu palette.
    EXPECT_EQ(colours[11][36], term::colour_attr(PGETONECOLOR(2, 17)));
    // Column 44 is the last one inside the frame, so the bar fills the row beyond the text.
    EXPECT_EQ(colours[11][44], term::colour_attr(PGETONECOLOR(2, 17)));
    EXPECT_EQ(colours[13][36], term::colour_attr(PGETONECOLOR(2, 19)));
    EXPECT_EQ(colours[13][37], term::colour_attr(PGETONECOLOR(2, 2)));
}

TEST_F(Menu, ActionsSubmenusAndCallbacks) {
    int ran = 0;
    std::vector<PMITEM> items = {
        PMITEM::item("~Пересчет"_cp, Value::block([&](std::span<Value>) {
                         ++ran;
                         return Value();
                     })),
        PMITEM::item("~Ничего"_cp, Value("")),
        PMITEM::sub("~Отчеты"_cp, {PMITEM::item("~Сводный"_cp, Value(7)), PMITEM::item("~Итоги"_cp, Value(8))}),
    };
    // A callback runs while the menu stays open; an empty action does nothing.
    EXPECT_EQ(run(items, {term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_ESC}), 0);
    EXPECT_EQ(ran, 1);
    // A submenu's choice is returned; leaving the submenu with Esc keeps the outer menu.
    EXPECT_EQ(run(items, {term::K_END, term::K_ENTER, term::K_DOWN, term::K_ENTER}), 8);
    // The first Esc closes just the submenu; Home and Enter then run the callback a second time,
    // and the last Esc leaves with 0.
    EXPECT_EQ(run(items, {term::K_END, term::K_ENTER, term::K_ESC, term::K_HOME, term::K_ENTER, term::K_ESC}), 0);
    EXPECT_EQ(ran, 2);
    // Only the desktop's entry is left, so submenus have closed their windows too.
    EXPECT_EQ(PWSTACK(), std::vector<int>{0});
}

TEST_F(Menu, OnlySeparatorsDoesNotLoop) {
    const std::vector<PMITEM> items = {PMITEM::sep(), PMITEM::sep()};
    // With nothing to land on, the search for the next item must still stop, and Enter has nothing
    // to choose. Esc alone ends the menu.
    EXPECT_EQ(run(items, {term::K_DOWN, term::K_UP, term::K_HOME, term::K_END, term::K_ENTER, 'x', term::K_ESC}), 0);
    EXPECT_EQ(hl_->pending(), 0u);
}

TEST_F(Menu, BarOpensPullDownsAndMovesBetweenThem) {
    const std::vector<PMITEM> bar = {
        PMITEM::sub("~Файл"_cp, {PMITEM::item("~Открыть"_cp, Value(11)), PMITEM::item("~Закрыть"_cp, Value(12))}),
        PMITEM::sub("~Отчет"_cp, {PMITEM::item("~Сводный"_cp, Value(21)), PMITEM::item("~Итоги"_cp, Value(22))}),
        PMITEM::item("~Выход"_cp, Value(99)),
    };
    struct Case {
        const char* name;
        std::vector<int> keys;
        int result;
    };
    // Unlike in the pop-up, F10 here returns an item's value. In the hot letter case "j" is the
    // key of О and opens the second pull-down, where "b", the key of И, chooses 22.
    const Case cases[] = {
        {"Enter opens the pull-down, Down and Enter choose in it", {term::K_ENTER, term::K_DOWN, term::K_ENTER}, 12},
        {"Right inside a pull-down opens the neighbour's", {term::K_DOWN, term::K_RIGHT, term::K_END, term::K_ENTER}, 22},
        {"a hot letter of the bar opens its pull-down", {'j', 'b'}, 22},
        {"F10 chooses the Esc item (the last)", {term::K_F10}, 99},
        {"Esc moves to the Esc item, Esc again chooses it", {term::K_ESC, term::K_ESC}, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k : c.keys) hl_->feed(k);
        EXPECT_EQ(PMENULINE(0, 0, 80, bar), c.result);
        EXPECT_EQ(hl_->pending(), 0u);
        // The desktop is on top again, so neither the bar nor a pull-down stays open for the next
        // case.
        EXPECT_EQ(PWSTACK().back(), 0);
    }
}

}  // namespace
}  // namespace tarvel::ui
