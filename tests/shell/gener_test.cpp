#include <algorithm>
#include <string>
#include <vector>

#include "doc_fixture.hpp"
#include "platform/sys/fileio.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"

namespace tarvel::shell {
namespace {

using testing::cp;
using testing::DocTest;
namespace fs = std::filesystem;
using Rows = std::vector<std::vector<Value>>;

class Gener : public DocTest {
protected:
    // The report as printed lines in UTF-8 with box characters.
    static std::vector<std::string> lines(const MGREPORT& r) {
        std::vector<std::string> text, out;
        FAADDTEXT(text, r);
        for (auto& l : text) out.push_back(utf8(_ATREPL_(l, false)));
        return out;
    }
    static std::string joined(const MGREPORT& r) {
        std::string s;
        for (auto& l : lines(r)) s += l + "\n";
        return s;
    }
    static void expect_golden(const std::string& got, const std::string& name) {
        if (std::getenv("TARVEL_UPDATE_GOLDEN"))
            std::ofstream(fs::path(TARVEL_TEST_DIR) / "shell/golden" / name, std::ios::binary) << got;
        EXPECT_EQ(got, golden(name)) << name;
    }
    static Value num(const char* s) { return Value(*Num::parse(s), 2); }
};

TEST_F(Gener, WorkedExampleIsWrittenByteForByte) {
    Rows rows;
    MGREPORT r = example(&rows);
    EXPECT_EQ(printed_width(r.head.front()), 27u);
    ASSERT_TRUE(MYGENER2(tmp_ + "SVOD.TXT", r, false, 0, false, {}));
    EXPECT_EQ(utf8(read(tmp_ + "SVOD.TXT")), golden("example.txt"));
    // the same through the joined text
    std::string g = golden("example.txt"), viaText;
    for (auto& l : lines(r)) viaText += l + "\r\n";
    EXPECT_EQ(viaText, g);
}

// Layouts against golden files (TARVEL_UPDATE_GOLDEN=1 rewrites them from the output, to be read and
// committed by hand).
TEST_F(Gener, LayoutsMatchTheirGoldenFiles) {
    struct Case {
        const char* golden;
        std::vector<MGCOLUMN> cols;
        std::vector<MGGROUP> up, low;
        Rows rows;
        std::string note;
    };
    MGCOLUMN name{cp("Имя"), 3}, empty{cp("Пусто"), 5, 0, false, false, true};
    MGCOLUMN a{cp("А"), 3, 0, false, true}, b{cp("Б"), 3, 0, false, true};
    MGCOLUMN pct{"%", 6, 2};
    pct.ratio = true;
    MGCOLUMN ratioOfEmpty = pct, percent = pct;
    ratioOfEmpty.of = {2, 3};
    percent.of = {1, 2};
    MGCOLUMN dashes{cp("Уровень"), 3};
    dashes.filler = '-';
    const std::vector<Case> cases = {
        // a hide-when-empty column goes with its group, the ratio based on it and its number; 1.5 + 2.25
        {"drop_renumber.txt",
         {name, empty, {cp("Сум"), 4, 2, false, true}, ratioOfEmpty},
         {{cp("Группа"), {2}}},
         {},
         {{Value("x"), Value(0), num("1.5"), Value()}, {Value("y"), Value(""), num("2.25"), Value()}}},
        // the percent of the totals 50 and 200; no "ИТОГО :" before a total column at position 1
        {"ratio.txt",
         {a, b, percent},
         {},
         {},
         {{Value(10), Value(100), Value(10)}, {Value(40), Value(100), Value(40)}}},
        // a cell beginning with two blanks, a dash and a blank keeps them and indents its continuation;
        // an empty text takes the filler; no total column: no totals line; the note is wrapped
        {"indent_wrap.txt",
         {{cp("Текст"), 10}, {cp("Н"), 2}, dashes},
         {},
         {},
         {{Value(cp("  - первая вторая третья")), Value(1), Value("")}},
         cp("Примечание к таблице")},
        // a lower group inside an upper one, totals with "ИТОГО :" before the first total column
        {"groups_totals.txt",
         {{cp("Наименование"), 8}, a, b, {cp("В"), 3, 1, true, true}},
         {{cp("Верх"), {2, 3, 4}}},
         {{cp("Низ"), {2, 3}}},
         {{Value("z"), Value(1), Value(2), Value(0)}, {Value("w"), Value(3), Value(4), Value(0)}}},
    };
    for (const auto& c : cases) {
        Rows rows = c.rows;
        MGREPORT r = MYGENER1("", c.up, c.low, c.cols, rows, c.note);
        expect_golden(joined(r), c.golden);
    }
}

// Both operands of a ratio dropped before it: the ratio goes too (its operands' numbers had moved past it).
TEST_F(Gener, ARatioGoesWithItsDroppedOperands) {
    MGCOLUMN name{cp("Имя"), 3}, empty{cp("Пусто"), 5, 0, false, false, true};
    MGCOLUMN share{"%", 6, 2};
    share.ratio = true;
    share.of = {3, 2, true};
    Rows rows{{Value("x"), Value(0), Value(0), Value(0)}};
    MYGENER1("", {}, {}, {name, empty, empty, share}, rows);
    EXPECT_EQ(rows[0].size(), 1u);
}

// 150 rows at 60 lines a page: a page holds 58 lines and the bottom border, then the form feed, the page
// number right-aligned, the top border and the column numbers; the last page takes the footer.
TEST_F(Gener, PagesOfSixtyLines) {
    for (bool emptyRows : {false, true}) {
        std::vector<MGCOLUMN> cols{{cp("Номер"), 6}, {cp("Сумма"), 8, 2, false, true}};
        Rows rows;
        for (int i = 1; i <= 150; ++i) rows.push_back({Value(i), Value(i)});
        MGREPORT r = MYGENER1(cp("Страницы"), {}, {}, cols, rows, cp("Конец"));
        ASSERT_TRUE(MYGENER2(tmp_ + "PAGE.TXT", r, true, 60, emptyRows, {}));
        const std::string got = utf8(read(tmp_ + "PAGE.TXT"));
        expect_golden(got, emptyRows ? "paging_60_empty_rows.txt" : "paging_60.txt");
        std::vector<std::string> pages;
        for (std::size_t at = 0, ff; at <= got.size(); at = ff + 3) {
            ff = got.find("\f\r\n", at);
            if (ff == std::string::npos) ff = got.size();
            pages.push_back(got.substr(at, ff - at));
        }
        ASSERT_GE(pages.size(), 3u);
        auto count = [](const std::string& p) { return std::count(p.begin(), p.end(), '\n'); };
        for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
            EXPECT_EQ(count(pages[i]), 59) << "page " << i + 1;
            EXPECT_EQ(pages[i].substr(pages[i].rfind("\r\n", pages[i].size() - 3) + 2), "-----------------\r\n")
                << "the bottom border ends page " << i + 1;
        }
        EXPECT_EQ(pages[1].substr(0, 38), "               2 \r\n-----------------\r\n")
            << "the page number right-aligned in the width, then the top border";
    }
}

TEST_F(Gener, RowTablesTakeTheFirstFreeNameAndCellsLoseControlBytes) {
    std::vector<MGCOLUMN> cols{{"A", 8}};
    Rows rows{{Value(std::string("a\rb\x01" "07c"))}};
    MGREPORT t1 = MYGENER1("", {}, {}, cols, rows);
    MGREPORT t2 = MYGENER1("", {}, {}, cols, rows);
    EXPECT_EQ(fs::path(t1.rows).filename(), "T1.DBF");
    EXPECT_EQ(fs::path(t2.rows).filename(), "T2.DBF");
    sys::remove_file(t1.rows);
    // counting the files left would name T2 again and overwrite the live table
    MGREPORT t3 = MYGENER1("", {}, {}, cols, rows);
    EXPECT_EQ(fs::path(t3.rows).filename(), "T1.DBF");
    std::vector<std::string> text;
    FAADDTEXT(text, t2);
    EXPECT_EQ(_ATREPL_(text[5], true), "|a b 07c |") << "a CR and a placeholder mark in a cell become blanks";
}

TEST_F(Gener, DeletionsKeepToTheDocumentsOwnFilesInTheTemporaryFolder) {
    const std::string other = dir_.string() + "/other/";
    fs::create_directories(other);
    for (const char* f : {"SVOD.TXT", "SVOD1.TXT", "SVOD2.ILL", "SVOD.BAK", "SVODKA.TXT", "ITOG.TXT"}) {
        std::ofstream(tmp_ + f) << "x";
        std::ofstream(other + f) << "x";
    }
    fs::create_directories(tmp_ + "TABL3");
    std::ofstream(tmp_ + "TABL3/KEEP.DBF") << "x";
    std::vector<MGCOLUMN> cols{{"A", 4}};
    Rows rows{{Value("a")}};
    MGREPORT r = MYGENER1("", {}, {}, cols, rows);
    PDELFILEOUT(other + "SVOD.TXT");
    EXPECT_TRUE(fs::exists(other + "SVOD.TXT")) << "outside the temporary folder nothing goes";
    EXPECT_FALSE(fs::exists(r.rows)) << "but the row tables do";
    r = MYGENER1("", {}, {}, cols, rows);
    PDELFILEOUT(tmp_ + "SVOD.TXT");
    for (const char* gone : {"SVOD.TXT", "SVOD1.TXT", "SVOD2.ILL", "SVOD.BAK"}) EXPECT_FALSE(fs::exists(tmp_ + gone)) << gone;
    for (const char* kept : {"SVODKA.TXT", "ITOG.TXT", "TABL3/KEEP.DBF"}) EXPECT_TRUE(fs::exists(tmp_ + kept)) << kept;
    EXPECT_FALSE(fs::exists(r.rows));
    PDELFILEOUT(tmp_ + ".TXT");
    EXPECT_TRUE(fs::exists(tmp_ + "ITOG.TXT")) << "an empty name deletes nothing";
}

}  // namespace
}  // namespace tarvel::shell
