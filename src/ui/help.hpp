// Context help: the help-context marks that screens push while they wait for keys, the help window on F1
// over the help file "lumbo.hlp" of the program folder, and, with help editing on, its editor with the
// index, export to and import from a plain text file.
//
// The help file: every byte is the complement of the byte of the content, which is the header
// "LumboHelp" + blank + the number of index entries right-aligned in 10 + CR LF, one line per entry (the mark
// or "Ё" for none, the topic's line, the mark's position in the text, the title, separated by one blank),
// and the text, in which each mark's place holds blanks. The plain-text export is the same without the
// complement, with every position "0" and the marks written into the text as "Ё" + mark.
//
// The file is written only when help editing is on and the help was changed, by a temporary file renamed
// over it; a visit that only reads never writes, so a read-only file or folder is no error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::ui {

inline constexpr std::string_view kHelpFile = "lumbo.hlp";
inline constexpr std::string_view kHelpExport = "lumbo.txt";
inline constexpr std::string_view kHelpBackup = "lumbo.bak";

// The help-context marks.
void HLPPUSH(const Value& mark);
void HLPPOP();
Value HLPGET();
std::string HLPGETMARK();
// The help-editing flag; `on` sets it.
bool HLPISEDIT();
bool HLPISEDIT(bool on);

// The help window (the application's help action).
void _HELP();
// The index window; true when a topic was chosen (its mark is then pushed on the marks).
bool GETINDEX();
// Writes the plain-text export of the help to `file` (a program path).
bool SAVE2TXT(std::string_view file);
// Asks for a text file and imports it.
void LOADTXT();
// The key callbacks of the text viewer and of the index list.
int MEMOFUNC(int mode);
int HELPCHOICE(int mode, int current, int row);
// The history of the lines shown.
void ROWPUSH(int line);
int ROWGET();
void ROWPOP();

// Sets the frame's hooks: the "*" switch, the marks of menus and help topics.
void install_help();
// The help action that the application gives to `XPMAIN`: runs `_HELP`.
Value help_action();

// The installation's help-editing password: the file "lumbo.hpw" in the program folder holds its salted hash
// (of the password in capitals) on its first line. No file, or an empty line: no password is asked.
inline constexpr std::string_view kHelpPasswordFile = "lumbo.hpw";
std::string help_password_hash();

// The content of a help file, as the help holds it.
struct HelpEntry {
    std::string title;
    std::string mark;  // "" for none
    int line = 1;      // from 1
    int pos = 0;       // the mark's position in the text, from 1 (0 for none)
};
struct HelpData {
    std::vector<HelpEntry> index;
    std::string text;
};
// Parses a content (not complemented): a content without the header gives one entry "Невыбpанный" and
// the whole content as text.
HelpData parse_help(std::string_view content);
// The content: `plain` writes every position as "0" (the export, whose text carries its marks).
std::string format_help(const HelpData& data, bool plain = false);
// The bitwise complement of every byte.
std::string complement(std::string_view bytes);
// Writes "Ё" + mark into the text at each entry's position (the edit mode's text).
void put_marks(HelpData& data);
// Finds each entry's mark in the text as a whole token "Ё" + mark, blanks it out and takes its line and
// position; an entry whose mark is not found gets line 1 and position 0.
void take_marks(HelpData& data);
// The position (from 0) of the token "Ё" + mark in the text, or npos: the token ends at a blank, a line end
// or the end of the text.
std::size_t find_mark(std::string_view text, std::string_view mark);

}  // namespace tarvel::ui
