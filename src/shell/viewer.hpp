// The document viewer: has a report file written in its print format, shows it in a full-screen window with
// scrolling both ways, and lets the operator rebuild it (F2), change the print settings (F3), save a copy as
// a ".lex" document in CPATHDOC (F5), go to a line (F7) and print it (F9). In automatic mode it formats the
// file and returns.
//
//   VIEWDOC("Сводный отчет", folders().tmp + "SVOD.TXT", {}, BSETPRN, 7, report);
//   PDELFILEOUT(folders().tmp + "SVOD.TXT");
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gener.hpp"

namespace tarvel::shell {

// Creates the document again: the new report (none for a plain text it wrote itself), or nullopt when the
// operator cancelled.
using CreateDoc = std::function<std::optional<MGREPORT>()>;
// Formats the document (normally BSETPRN): (document number, file, report, with the dialog, line length).
using FormatDoc = std::function<bool(int, std::string_view, const MGREPORT&, bool, int)>;

void VIEWDOC(std::string_view title, std::string_view file, CreateDoc create = {}, FormatDoc format = {},
             int doc = 0, MGREPORT report = {});

// What a caller hands the viewer: the title, the file, the document number and the report, as they are
// before the writer lays the report into the file with the printer's control strings.
struct ViewedDoc {
    std::string title, file;
    int doc = 0;
    MGREPORT report;
};
// Replaces the viewer by `capture` (empty: the viewer again) and returns the one it replaced: VIEWDOC then
// hands its document to `capture` and shows, formats and writes nothing. Replaceable for tests.
using ViewCapture = std::function<void(const ViewedDoc&)>;
ViewCapture set_view_capture(ViewCapture capture);

// The line index of a file: the byte offset of every line's start (a CR LF starts a new line), at most
// `max_lines` lines; `longest` (optional) gets the length of the longest of the first 99 lines.
std::vector<std::int64_t> line_index(int fd, std::size_t max_lines = 4000, int* longest = nullptr);

// Whether a name typed for a saved document is a bare file name: not empty, no folder separators, no "..",
// no drive.
bool bare_file_name(std::string_view name);

}  // namespace tarvel::shell
