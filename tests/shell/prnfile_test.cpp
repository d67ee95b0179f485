/*
 * Checks the strings that switch a printer on and off around a document, and SETPRN, which picks a
 * density by line width, keeps the format in FRM and writes the text with those strings around it.
 * The fixture fills the print tables before each test; the tests then read back the written file
 * and the FRM and OPR areas. The operator is played either by a callback in place of the settings
 * dialog or by keys fed while the program waits.
 */
#include <string>
#include <vector>

#include "doc_fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/value/vars.hpp"
#include "shell/prnfile.hpp"

namespace tarvel::shell {
namespace {

using testing::cp;
using testing::DocTest;
namespace fs = std::filesystem;

// Kept as a separate string because a hex escape takes every hex digit after it: "\x1bE" would be
// read as one number, not ESC and the letter E.
const std::string E(1, '\x1b');

// The off string undoes what the on string changed, then resets. In the А3 case VMI 5.45 is sent
// as 5, while the density and height keep two decimals (8.5 becomes 8.50); a height of 0 sends
// nothing, so nothing restores it.
TEST(ControlStrings, ByPrinterType) {
    struct Case {
        int type, size, orient, left;
        const char *density, *vmi, *height;
        std::string on, off;
    };
    const std::vector<Case> cases = {
        // ESC/P: condensed and a margin; type 3 is type 0; a margin of 32 is the byte 32, kept at the end
        {0, 0, 0, 5, "1", "0", "0", "\x0f" + E + "l\x05", "\x12" + E + "l" + std::string(1, '\0') + E + "@"},
        {3, 0, 0, 5, "1", "0", "0", "\x0f" + E + "l\x05", "\x12" + E + "l" + std::string(1, '\0') + E + "@"},
        {0, 1, 1, 0, "0", "0", "0", "", E + "@"},
        {0, 0, 0, 32, "0", "0", "0", E + "l ", E + "l" + std::string(1, '\0') + E + "@"},
        // PCL: А3 landscape, VMI 5.45, 16.67 characters an inch, 8.5 points, margin 5
        {1, 1, 1, 5, "16.67", "5.45", "8.5",
         E + "&l27A" + E + "&l1O" + E + "&l5C" + E + "(s16.67H" + E + "(s8.50V" + E + "&a5L",
         E + "&l26A" + E + "&l0O" + E + "&l8C" + E + "(s10.00H" + E + "&k12H" + E + "(s12V" + E + "&a0L" + E + "E"},
        // PCL at its defaults: А4 portrait, VMI 8, 10 characters, no height, no margin
        {2, 0, 0, 0, "10", "8", "0", E + "&l26A" + E + "&l0O" + E + "&l8C" + E + "(s10.00H", E + "E"},
    };
    for (const auto& c : cases) {
        ControlStrings cs = control_strings(c.type, c.size, c.orient, c.left, *Num::parse(c.density), *Num::parse(c.vmi),
                                            *Num::parse(c.height));
        EXPECT_EQ(cs.on, c.on) << c.type << " " << c.left;
        EXPECT_EQ(cs.off, c.off) << c.type << " " << c.left;
    }
}

class PrnFile : public DocTest {
protected:
    void SetUp() override {
        DocTest::SetUp();
        // Printer type 0 has a plain row for 80 characters and a condensed one for 136; type 1 has
        // one row and type 2 none. The widths and printer types in the tests below depend on these
        // numbers.
        print_tables({{0, 0, 0, 80, 0, 60, 0, 0}, {0, 0, 0, 136, 1, 60, 0, 0}, {1, 0, 0, 80, 10, 62, 8, 0}});
    }
    void TearDown() override {
        // The callbacks capture locals of the test by reference, so none may stay installed once
        // the test body has ended.
        set_print_dialog({});
        DocTest::TearDown();
    }
    bool prhiline() { return Vars::global().get("PRHILINE").logical(); }
    // A report whose first line is `width` characters long.
    MGREPORT wide(int width) {
        // The table's frame takes one character on each side: for a width of 80 the column is 78.
        std::vector<MGCOLUMN> cols{{"A", width - 2}};
        std::vector<std::vector<Value>> rows{{Value("x")}};
        return MYGENER1("", {}, {}, cols, rows);
    }
};

TEST_F(PrnFile, TheDensityRowThatFitsTheLine) {
    struct Case {
        int width;
        bool condensed, too_long;
    };
    // 80 just fits the plain row and 81 moves to the condensed one; 150 is past 136, so the
    // condensed row is still used and PRHILINE is set.
    for (const Case& c : std::vector<Case>{{80, false, false}, {81, true, false}, {132, true, false}, {150, true, true}}) {
        ASSERT_TRUE(SETPRN(7, tmp_ + "R.TXT", wide(c.width))) << c.width;
        EXPECT_EQ(prhiline(), c.too_long) << c.width;
        std::string got = read(tmp_ + "R.TXT");
        EXPECT_EQ(got.rfind("\x0f", 0) == 0, c.condensed) << c.width;
        const std::string off = c.condensed ? "\x12" + E + "@" : E + "@";
        EXPECT_EQ(got.substr(got.size() - off.size()), off) << c.width;
        EXPECT_EQ(got[got.size() - off.size() - 1], '\n') << c.width;
    }
    // Four prints of document 7 share one row, each replacing the line length of the one before.
    dbf::Area* frm = dbf::ws().area("FRM");
    EXPECT_EQ(frm->reccount(), 1u) << "one format row for the document";
    EXPECT_EQ(fld::n(frm, "LEN_LINE"), 150) << "the line length of the last print";
    EXPECT_EQ(fld::trim(dbf::ws().area("OPR"), "FILE_OFF"), "\x12" + E + "@") << "the operator keeps the strings";
}

TEST_F(PrnFile, AutomaticModeWritesNoControlStrings) {
    Vars::global().make_public("LAUTO", Value(true));
    MGREPORT r = example();
    ASSERT_TRUE(SETPRN(1, tmp_ + "SVOD.TXT", r));
    // Any string in front would move the title's leading spaces away from position 0.
    EXPECT_EQ(read(tmp_ + "SVOD.TXT").rfind("          ", 0), 0u) << "the file begins with the title";
}

TEST_F(PrnFile, AGroupWithoutDensityRowsGivesAMessageAndNoStrings) {
    EXPECT_TRUE(dbf::ws().area("OPR")->put("TYPE_PRN", Value(2)));
    std::vector<std::string> box;
    on_wait([&] {
        // The screen is copied before Enter is fed, since the answer closes the message box.
        for (int r = 0; r < con().rows(); ++r) box.push_back(row(r));
        hl_->feed(term::K_ENTER);
    });
    ASSERT_TRUE(SETPRN(3, tmp_ + "R.TXT", wide(40)));
    EXPECT_EQ(read(tmp_ + "R.TXT").substr(0, 1), cp("┌")) << "no other printer's strings (a new format row of type 2 draws boxes)";
    bool shown = false;
    for (auto& l : box) shown |= l.find("Нет плотности печати") != std::string::npos;
    EXPECT_TRUE(shown);
}

TEST_F(PrnFile, ThePlainTextGetsItsBakCopyAndTheDialogRewritesOnlyWhatChanged) {
    // Binary mode keeps the CR LF pairs as written, and the temporary stream closes at the end of
    // the statement, before SETPRN reads the file.
    std::ofstream(tmp_ + "PLAIN.TXT", std::ios::binary) << "one\r\ntwo\r\n";
    ASSERT_TRUE(SETPRN(4, tmp_ + "PLAIN.TXT", {}, false, 120));
    EXPECT_EQ(read(tmp_ + "PLAIN.BAK"), "\x0f" "one\r\ntwo\r\n\x12" + E + "@");
    int asked = 0;
    set_print_dialog([&](PrintFormat&, bool report) {
        ++asked;
        EXPECT_FALSE(report);
        return true;  // left unchanged
    });
    EXPECT_FALSE(SETPRN(4, tmp_ + "PLAIN.TXT", {}, true, 120)) << "nothing changed, nothing rewritten";
    // This replaces the counting callback, so the count checked at the end stays 1.
    set_print_dialog([&](PrintFormat& f, bool) {
        f.left = 3;
        return true;
    });
    EXPECT_TRUE(SETPRN(4, tmp_ + "PLAIN.TXT", {}, true, 120));
    // The strings stand here once: the copy is made again from the plain text, not wrapped around
    // the earlier copy.
    EXPECT_EQ(read(tmp_ + "PLAIN.BAK"), "\x0f" + E + "l\x03" "one\r\ntwo\r\n\x12" + E + "l" + std::string(1, '\0') + E + "@");
    EXPECT_EQ(fld::n(dbf::ws().area("FRM"), "LEFT"), 3);
    EXPECT_EQ(asked, 1);
}

// Two operators in the print settings of one document at once: the other operator sets the margin 5 and leaves
// while this dialog is open; this operator changes only the orientation. The margin stays 5, and this document
// is formatted by the format as saved (its margin in the control strings).
TEST_F(PrnFile, TheDialogWritesOnlyWhatThisOperatorChanged) {
    {
        dbf::Area* den = dbf::ws().area("DEN");  // a density row for landscape
        ASSERT_TRUE(den->append() && den->put("TYPE_PRN", Value(0)) && den->put("ORNT_PAPER", Value(1)) &&
                    den->put("LEN_LINE", Value(80)) && den->put("SIZE_PAGE", Value(40)) && den->commit());
        den->unlock();
    }
    std::ofstream(tmp_ + "PLAIN.TXT", std::ios::binary) << "one\r\n";
    // The first print creates the FRM row that the other operator changes below.
    ASSERT_TRUE(SETPRN(4, tmp_ + "PLAIN.TXT", {}, false, 60));
    const std::string file = dir_.string() + "/FRM.DBF";
    set_print_dialog([&](PrintFormat& f, bool) {
        // A second workspace opens the same file as another workstation would; its lock succeeds
        // only if the open dialog holds no lock on the row.
        dbf::Workspace other;
        dbf::Area* o = other.use(file, "O");
        EXPECT_TRUE(o && o->top() && o->lock() && o->put("LEFT", Value(5)) && o->commit());
        if (o) o->unlock();
        // The margin in f is still the one read before the other operator's save, so writing back
        // the whole of f would lose the 5.
        f.orient = 1;
        return true;
    });
    EXPECT_TRUE(SETPRN(4, tmp_ + "PLAIN.TXT", {}, true, 60));
    dbf::Area* frm = dbf::ws().area("FRM");
    EXPECT_EQ(fld::n(frm, "LEFT"), 5);
    EXPECT_EQ(fld::n(frm, "ORNT_PAPER"), 1);
    EXPECT_EQ(read(tmp_ + "PLAIN.BAK"), E + "l\x05" "one\r\n" + E + "l" + std::string(1, '\0') + E + "@");
}

TEST_F(PrnFile, TheSettingsDialogChangesTheFormat) {
    std::vector<std::string> screen;
    // The first wait is the settings dialog; any later one gets Esc, so the test cannot hang on
    // it.
    int step = 0;
    on_wait([&] {
        if (step++ == 0) {
            for (int r = 0; r < con().rows(); ++r) screen.push_back(row(r));
            // the paper: Space steps to А3; the margin: 7; out through the button
            hl_->feed({term::K_DOWN, term::K_SPACE, term::K_DOWN, term::K_DOWN, term::K_CTRL_Y});
            hl_->feed_text("7");
            // Four steps down from the margin pass the print scheme, the page division and the
            // table spacing, and reach the exit button.
            hl_->feed({term::K_DOWN, term::K_DOWN, term::K_DOWN, term::K_DOWN, term::K_ENTER});
        } else {
            hl_->feed(term::K_ESC);
        }
    });
    MGREPORT r = wide(40);
    ASSERT_TRUE(SETPRN(5, tmp_ + "R.TXT", r, true));
    std::string all;
    for (auto& l : screen) all += l + "\n";
    for (const char* s : {"Настройки печати", "Тип принтера         EPSON...", "Размер бумаги", "Ориентация листа",
                          "Отступ слева", "Схема печати", "Делить на страницы", "Разредить таблицу", "Выxод"})
        EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << all;
    dbf::Area* frm = dbf::ws().area("FRM");
    EXPECT_EQ(fld::n(frm, "SIZE_PAPER"), 1);
    EXPECT_EQ(fld::n(frm, "LEFT"), 7);
}

}  // namespace
}  // namespace tarvel::shell
