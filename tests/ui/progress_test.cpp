/*
 * Draws the progress bar on a headless console of 25 by 80 and reads its cells back as text and
 * colour. A bar is made by PRUNLINE with a total, moved on by PSETRUNLINE and restarted by
 * PZERORUNLINE, and the tests follow one bar through these calls, so each expectation depends on
 * the steps before it.
 */
#include <gtest/gtest.h>

#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "ui/palette.hpp"
#include "ui/progress.hpp"

namespace tarvel::ui {
namespace {

class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        Vars::global().make_public("PACOLOR", builtin_palettes());
        // The display class outlives a test and one test sets it to 3, so it is set to 1 both
        // before and after.
        set_display_class(1);
        term::install_headless(25, 80);
    }
    void TearDown() override {
        set_display_class(1);
        term::uninstall();
    }
    // The bar's cells (row 2 from column 5) as UTF-8 text, and their attributes.
    static std::string cells() { return text::to_utf8(term::con().line(2).substr(5, 36)); }
    // Cells are counted from 1 here: k = 1 is column 5 and k = 36 is column 40, the last of the
    // bar.
    static term::Attr attr(int k) { return term::con().cell(2, 5 + k - 1).attr; }
    static term::Attr entry(int e) { return term::colour_attr(PGETONECOLOR(PAL_WINDOW, e)); }
    static std::string shade(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "░";
        return s;
    }
};

TEST_F(Progress, PercentAndFillAdvanceAndNeverGoBack) {
    term::con().set_pos(10, 10);
    PRLINE b = PRUNLINE(2, 5, 36, 200, PAL_WINDOW);
    EXPECT_EQ(b.percent_pos, 17);
    EXPECT_EQ(cells(), shade(36));
    EXPECT_EQ(attr(1), entry(30));

    // 5 of 200 is 2.5%, shown as 2%, and 36 * 5 / 200 = 0.9 of a cell, which fills none.
    PSETRUNLINE(b, 5);  // 2%: no cell filled yet
    EXPECT_EQ(cells(), shade(17) + "2%" + shade(17));
    EXPECT_EQ(attr(18), entry(5));

    PSETRUNLINE(b, 100);  // 50%: 18 cells filled, the percent text keeps its characters
    // The percent sign stays in cell 19 and the digits grow to the left: 2% starts in cell 18, 50%
    // in cell 17 and 100% in cell 16.
    EXPECT_EQ(cells(), std::string(16, ' ') + "50%" + shade(17));
    EXPECT_EQ(attr(1), entry(29));
    EXPECT_EQ(attr(17), entry(29));
    EXPECT_EQ(attr(19), entry(5)) << "the % cell is not filled yet";

    auto before = term::con().snapshot();
    PSETRUNLINE(b, 60);  // smaller than before: nothing changes
    EXPECT_EQ(term::con().snapshot(), before);

    PSETRUNLINE(b);  // to 100%
    EXPECT_EQ(cells(), std::string(15, ' ') + "100%" + std::string(17, ' '));
    for (int k : {1, 16, 19, 36}) EXPECT_EQ(attr(k), entry(29)) << k;
    EXPECT_EQ(term::con().row(), 10);
    EXPECT_EQ(term::con().col(), 10) << "the cursor is put back";

    // The new total is 10 and the bar starts again from nothing, so the fill may go back here,
    // unlike in PSETRUNLINE.
    PZERORUNLINE(b, 10);
    EXPECT_EQ(cells(), shade(36));
    PSETRUNLINE(b, 25);  // a current above the total counts as the total
    EXPECT_EQ(cells(), std::string(15, ' ') + "100%" + std::string(17, ' '));
}

TEST_F(Progress, OtherDisplayClassesShowNoPercent) {
    set_display_class(3);
    PRLINE b = PRUNLINE(2, 5, 36, 200, PAL_WINDOW);
    PSETRUNLINE(b, 100);
    // Half of 200 fills 18 of the 36 cells, and no percent text interrupts either half.
    EXPECT_EQ(cells(), std::string(18, ' ') + shade(18));
}

}  // namespace
}  // namespace tarvel::ui
