// The table generator of the reports: columns, two levels of column groups and rows go in, a laid-out report
// comes out (header and footer lines, templates, and a table of body rows on disk), and the helpers that join
// reports into one text and delete a document's files.
//
// Line art is held in the lines as placeholders of three characters, the character of code 1 followed by two
// digits ("01" "│" ... "11" "┘", see kArt); the writer (prnfile.hpp) replaces them.
//
//   std::vector<MGCOLUMN> cols{{"Название", 10}, {"Кол.", 5, 0, false, true}, {"Сумма", 8, 2, false, true}};
//   std::vector<std::vector<Value>> rows{{"A", 2, Num::parse("10.5")}};
//   MGREPORT r = MYGENER1("Пример", {{"Итого", {2, 3}}}, {}, cols, rows);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::shell {

// A ratio column: column a / column b (columns to its left, numbered from 1), as a fraction or x 100.
struct MGRatio {
    int a = 0;
    int b = 0;
    bool fraction = false;
};

struct MGCOLUMN {
    std::string caption;       // "|" forces a line break
    int width = 0;             // minimum width
    int decimals = 0;
    bool show_zero = false;    // a zero number is printed
    bool total = false;        // summed into the totals line; text cells right-aligned and measured
    bool hide_empty = false;   // dropped when no row holds a non-zero value
    char filler = ' ';         // fills an empty text cell over the whole width
    bool ratio = false;        // the column is a ratio of `of`
    MGRatio of;
};

struct MGGROUP {
    std::string caption;
    std::vector<int> columns;  // column numbers from 1
    int width = 0;             // set by the generator
};

// A report: a laid-out table, or a one-part text (lines only), or nothing (a plain text file of its own).
struct MGREPORT {
    enum class Kind { None, Table, Text };
    Kind kind = Kind::None;
    std::vector<std::string> head;     // title, top border, header, separator (a one-part text: all its lines)
    std::vector<std::string> numbers;  // the column-number line and its separator (empty without numbering)
    std::string rows;                  // path of the row table
    int left = 0, right = 0;           // margins
    std::vector<std::string> foot;     // bottom border, totals line, note
    std::string top, bottom, empty;    // templates: top border, bottom border, empty row

    static MGREPORT text(std::vector<std::string> lines) {
        MGREPORT r;
        r.kind = Kind::Text;
        r.head = std::move(lines);
        return r;
    }
    bool none() const { return kind == Kind::None; }
};

// The placeholder of line-art character n (1 "│" ... 11 "┘").
std::string art(int n);
// The printed width of a line: a placeholder counts one character.
std::size_t printed_width(std::string_view line);

// The window "Формирование отчета" shown while a report is laid out or written: the time of day at row 1,
// column 7, renewed by `tick` (after every column and line). Nothing without a console.
class ReportWindow {
public:
    ReportWindow();
    ~ReportWindow();
    ReportWindow(const ReportWindow&) = delete;
    ReportWindow& operator=(const ReportWindow&) = delete;
    void tick();

private:
    int handle_ = 0;
    long shown_ = -1;
};

// Lays out a table. The caller's rows lose the cells of dropped columns; the columns and groups given stay
// as they are. The row table is "T<n>.DBF" in the subfolder "TABL3" of the temporary folder, n the first
// number whose file is not there.
MGREPORT MYGENER1(std::string_view title, const std::vector<MGGROUP>& groups1, const std::vector<MGGROUP>& groups2,
                  const std::vector<MGCOLUMN>& columns, std::vector<std::vector<Value>>& rows,
                  std::string_view note = {}, bool numbers = true, bool center = true, int left = 0,
                  int right = 0);

// Appends the lines of a report (with placeholders) to `text`: header, numbers, one line per body row, footer.
void FAADDTEXT(std::vector<std::string>& text, const MGREPORT& report);

// Deletes the row tables "T<n>.DBF" of the temporary folder's "TABL3".
void PDELTABL3();
// Deletes a document's files: in the folder of `file`, every file named as `file` without its last four
// characters, followed by nothing or digits, and any extension ("SVOD.TXT": SVOD.TXT, SVOD1.TXT, SVOD2.ILL,
// SVOD.BAK, not SVODKA.TXT); then the row tables. Only inside the temporary folder: a file elsewhere deletes
// nothing.
void PDELFILEOUT(std::string_view file);

}  // namespace tarvel::shell
