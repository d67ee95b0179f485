// The report file writer and the print settings: the print format of each document number (table FRM), the
// printer density that fits a report's line length (table DEN), the printer's control strings of the
// operator, and the writing of a report file with paging, or of a plain text's "BAK" copy.
//
//   SETPRN(7, folders().tmp + "SVOD.TXT", report);        // formats and writes the report file
//   SETPRN(7, file, report, true);                        // the same behind the dialog "Настройки печати"
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/value/number.hpp"
#include "shell/gener.hpp"

namespace tarvel::shell {

// Replaces the line-art placeholders: fast gives "|" and "-", otherwise the box characters.
std::string _ATREPL_(std::string_view line, bool fast);

// The printer's control strings at the start and the end of a printed file, exactly as they go out.
struct ControlStrings {
    std::string on;
    std::string off;
};
// Printer type 0 and 3: ESC/P; others: PCL.
ControlStrings control_strings(int type, int size, int orient, int left, Num density, Num vmi, Num height);
// Builds the control strings and keeps them in the current operator's row (FILE_ON, FILE_OFF).
ControlStrings FRMONOFF(int type, int size, int orient, int left, Num density, Num vmi, Num height);

// Writes "<file up to its last dot>.BAK" as the control strings framing the file's bytes. A failure shows its
// box; true only when the whole copy was written.
bool COPYBAK(std::string_view file, const ControlStrings& cs);
// The name of the "BAK" copy of a file.
std::string bak_name(std::string_view file);

// Writes a report (a table or a one-part text) to a text file with CR LF line ends, with paging when
// `page_length` is not 0. The control strings frame the file outside the automatic mode.
bool MYGENER2(std::string_view file, const MGREPORT& report, bool fast, int page_length, bool empty_rows,
              const ControlStrings& cs);

// The printer density row for a line length.
struct Density {
    bool found = false;      // the group has rows
    bool too_long = false;   // the line is wider than the group's widest row (that row is taken)
    Num density, vmi, height;
    int page = 0;            // lines per page
};
Density density_for(int type, int size, int orient, int line_length);

// The print format of a document number.
struct PrintFormat {
    int type = 0;  // printer type of the operator
    int size = 0;  // 0 А4, 1 А3
    int orient = 0;  // 0 portrait, 1 landscape
    int left = 0;
    bool fast = true;
    bool paging = false;
    bool empty_rows = false;
    bool operator==(const PrintFormat&) const = default;
};

// The dialog "Настройки печати": edits the format (the scheme, paging and spacing only for a report); false
// when it was left without a change to take. Replaceable for tests.
using PrintDialog = std::function<bool(PrintFormat& format, bool report)>;
PrintDialog set_print_dialog(PrintDialog dialog);
bool print_settings_dialog(PrintFormat& format, bool report);

// Formats a document: the table report or one-part text `report` is written to `file`; a plain text file
// (no report) gets its "BAK" copy. `line_length`: a plain text's longest line (0: the format's last one).
// True when the file or its copy was written. Sets the context variable PRHILINE.
bool SETPRN(int doc, std::string_view file, const MGREPORT& report = {}, bool dialog = false, int line_length = 0);
// The print-format callback of the viewer.
bool BSETPRN(int doc, std::string_view file, const MGREPORT& report, bool dialog, int line_length);

}  // namespace tarvel::shell
