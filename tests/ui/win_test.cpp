#include "ui/win.hpp"

#include "ui/palette.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;

PWDESC desc(int h, int w, std::optional<int> top, std::optional<int> left, bool dim = true) {
    PWDESC d;
    d.height = h;
    d.width = w;
    d.top = top;
    d.left = left;
    d.frame = true;
    d.shadow = true;
    d.dim_below = dim;
    return d;
}

class Windows : public UiTest {};

TEST_F(Windows, StackedFramesTitlesFootersAndShadowsComeOffCellForCell) {
    auto desktop = con().snapshot();
    EXPECT_EQ(cells(5, 0, 3), "▒▒▒");

    PWDESC a = desc(10, 40, 2, 5);
    a.title = "Первое"_cp;
    a.footer = "низ"_cp;
    a.footer_align = 'R';
    int h1 = XPWOPEN(a);
    ASSERT_GT(h1, 0);
    con().say(0, 0, "текст"_cp);
    auto one = con().snapshot();
    // Display class 1: the title bar spans the whole top line; the footer the whole bottom line.
    EXPECT_EQ(cells(2, 5, 40), std::string(17, ' ') + "Первое" + std::string(17, ' '));
    EXPECT_EQ(cells(11, 5, 5), "низ  ");
    EXPECT_EQ(cells(3, 5, 1), "║");
    EXPECT_EQ(cells(3, 6, 5), "текст");  // output starts inside the frame and under the title
    EXPECT_EQ(attr(2, 5), term::colour_attr(PGETONECOLOR(4, 3)));

    PWDESC b = desc(8, 30, 6, 20);
    b.title = "Второе"_cp;
    int h2 = XPWOPEN(b);
    ASSERT_GT(h2, h1);
    EXPECT_EQ(PWCURWIN(), h2);
    EXPECT_EQ(cells(7, 20, 1), "║");   // active frame of the top window
    EXPECT_EQ(cells(13, 20, 3), "╚══");
    EXPECT_EQ(cells(3, 5, 1), "│");    // the window below is drawn inactive
    EXPECT_EQ(attr(2, 5), term::colour_attr(PGETONECOLOR(4, 11)));
    // Shadow: two columns to the right and one row under, keeping the characters under it.
    EXPECT_EQ(attr(14, 22), 8);
    EXPECT_EQ(attr(14, 51), 8);
    EXPECT_EQ(attr(7, 50), 8);
    EXPECT_EQ(attr(7, 51), 8);
    EXPECT_NE(attr(14, 21), 8);
    EXPECT_NE(attr(6, 50), 8);
    EXPECT_EQ(cells(14, 46, 6), "▒▒▒▒▒▒");

    EXPECT_EQ(XPWCLOSE(), h1);
    EXPECT_EQ(con().snapshot(), one);
    EXPECT_EQ(XPWCLOSE(), 0);
    EXPECT_EQ(con().snapshot(), desktop);
    EXPECT_EQ(XPWCLOSE(), 0);  // nothing to close on the full screen
}

TEST_F(Windows, PlacementModes) {
    struct Case {
        int mode, top, left;
    };
    // Around a current window at rows 2..11, columns 5..44; the new window is 5 x 10.
    const Case cases[] = {{1, 3, 6}, {2, 3, 34}, {3, 6, 34}, {4, 6, 6}, {5, 10, 35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        XPWOPEN(desc(10, 40, 2, 5));
        PWDESC d = desc(5, 10, std::nullopt, std::nullopt);
        d.mode = c.mode;
        XPWOPEN(d);
        EXPECT_EQ(con().outer().top, c.top);
        EXPECT_EQ(con().outer().left, c.left);
        XPWCLOSE();
        XPWCLOSE();
    }
    // Centred on 25 x 80: height 7, width 30 at row 9, column 25; the default mode applies when none is given.
    PWDSKTOP(5);
    XPWOPEN(desc(7, 30, std::nullopt, std::nullopt));
    EXPECT_EQ(con().outer().top, 9);
    EXPECT_EQ(con().outer().left, 25);
    XPWCLOSE();
    PWDSKTOP(1);
}

TEST_F(Windows, TitleWidthAndAlignmentFollowTheDisplayClass) {
    for (int cls : {1, 2}) {
        SCOPED_TRACE(cls);
        set_display_class(cls);
        XPWOPEN(desc(6, 40, 3, 10));
        PWSETOBJECT(OBJ_TITLE, Value("Итоги"_cp), Value("L"));
        auto s = PWSTATE(PWCURWIN());
        ASSERT_TRUE(s);
        if (cls == 1) {
            EXPECT_EQ(s->title.size(), 40u);
            EXPECT_EQ(cells(3, 10, 40), std::string(35, ' ') + "Итоги");
        } else {
            EXPECT_EQ(s->title.size(), 38u);
            EXPECT_EQ(cells(3, 10, 40), "╔" + std::string(33, ' ') + "Итоги╗");
        }
        EXPECT_EQ(s->margin_top, 1);
        XPWCLOSE();
    }
    set_display_class(1);
}

TEST_F(Windows, ClosingReturnsToTheMostRecentOpenWindow) {
    int a = XPWOPEN(desc(5, 20, 1, 1));
    int b = XPWOPEN(desc(5, 20, 10, 40));
    con().set_pos(2, 3);
    EXPECT_EQ(PWSELECT(0), b);
    EXPECT_EQ(PWCURWIN(), 0);
    EXPECT_EQ(PWSELECT(a), 0);
    EXPECT_EQ(PWSELECT(99), a);  // not open: nothing changes
    EXPECT_EQ(PWCURWIN(), a);
    EXPECT_EQ(XPWCLOSE(), b);    // not the full screen that was selected in between
    EXPECT_EQ(con().current(), b);
    EXPECT_EQ(con().row(), 2);   // b gets its cursor back
    EXPECT_EQ(con().col(), 3);
    EXPECT_EQ(XPWCLOSE(), 0);
    EXPECT_EQ(PWSTACK(), std::vector<int>{0});
}

TEST_F(Windows, ScrollBarThumbPositions) {
    XPWOPEN(desc(14, 30, 2, 2));
    struct Case {
        int position, total, thumb;
    };
    // A vertical bar of 10 cells at rows 0..9: arrows at 0 and 9, track 1..8.
    const Case cases[] = {{0, 5, 1}, {1, 5, 1}, {5, 5, 8}, {3, 6, 4}, {9, 5, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        PSCRBAR bar = PSCROLL(0, 5, 10, true, c.position, c.total);
        for (int r = 1; r <= 8; ++r) EXPECT_EQ(cells(3 + r, 8, 1), r == c.thumb ? "█" : "░") << r;
        EXPECT_EQ(cells(3, 8, 1), "▲");
        EXPECT_EQ(cells(12, 8, 1), "▼");
        EXPECT_EQ(bar.total, std::max(c.total, c.position));
    }
    // A vertical bar as a window object: in the column before the last with class 1, margin 2 on the right.
    PWOBJECT(OBJ_VSCROLL, Value(1), Value(1), Value(1), Value(10));
    EXPECT_EQ(PWSTATE(PWCURWIN())->margin_right, 2);
    EXPECT_EQ(cells(3, 30, 1), "▲");
    EXPECT_EQ(cells(4, 30, 1), "█");
    EXPECT_EQ(cells(14, 30, 1), "▼");
    PWSETOBJECT(OBJ_VSCROLL, Value(10));
    EXPECT_EQ(cells(13, 30, 1), "█");
    EXPECT_EQ(cells(4, 30, 1), "░");
    XPWCLOSE();
}

TEST_F(Windows, DrawingObjectsKeepTheirStateBetweenDrawings) {
    XPWOPEN(desc(6, 20, 1, 1));
    std::vector<std::string> calls;
    Value draw = Value::block([&](std::span<Value> a) {
        // (lInactive, a1..a5, lFirst, bState)
        Value kept = a[7].call();
        int n = kept.is_number() ? static_cast<int>(kept.num().to_int()) : 0;
        std::vector<Value> set{Value(n + 1)};
        a[7].call(set);
        calls.push_back(a[1].text() + (a[6].logical() ? "+" : "-") + std::to_string(n) + (a[0].logical() ? "i" : "a"));
        return Value();
    });
    EXPECT_EQ(PWOBJECT(draw, Value("x")), 6);
    PWSETOBJECT(6, Value("y"));
    PWDISPLAY(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"x+0a", "y-1a", "y-2i"}));
    XPWCLOSE();
}

}  // namespace
}  // namespace tarvel::ui
