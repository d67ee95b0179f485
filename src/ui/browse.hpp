// The table browser: the rows of a work area in a framed window, one row per record and one column per
// `PTCOLUMN`, with wrapped headers, a footer and the status line, restricted to a scope (a seek key and a
// condition). The operator moves, selects a row, or edits a cell in place under the row's lock.
//
// While a browser runs it is the current table, and the PT functions act on it. The application passes a
// key callback for its hot keys (it calls `PTAPPLYKEY` for the keys it leaves alone; the first key it sees
// is always PK_TABSTART) and an event callback told about the browser's moments (it calls `PTEVENT` for
// the events it leaves alone):
//   0 a key refused          1 top of the scope hit       2 bottom hit        3 Left on the first column
//   4 Right on the last      6/7 recording of deleted rows begins / ends     8 an in-place edit changed
//   the value or its lock was refused      9 a row appended      10 a row deleted
//   11 stable, not at an edge (footers are painted here)      12 not yet stable
//   13 two seconds without a key: every visible row is read again, so others' changes show
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/value.hpp"
#include "ui/fieldedit.hpp"
#include "ui/win.hpp"

namespace tarvel::dbf {
class Area;
}

namespace tarvel::ui {

inline constexpr int PK_CALC = 511;
inline constexpr int PK_TABSTART = -1000;

// Column `PTCOLUMN`.
struct PTCOLUMN {
    GetBlock data;           // the cell's get/set callback
    int width = 10;
    std::string header;      // "|" forces a line break
    bool editable = true;
    // A custom editor: (row, column, width, old value) -> the new value; none: the standard editor.
    std::function<Value(int row, int col, int width, const Value& old)> editor;
    std::function<bool(const Value&)> valid;  // the check of a new value; none: always
    bool refresh_all = false;                 // an edit of this column redraws every visible row
};

// A column that only shows what `get` gives.
PTCOLUMN shown_column(std::string header, int width, std::function<Value()> get);

// Sub-table `PTSUBTAB` for cascading deletes.
struct PTSUBTAB {
    std::string alias;
    int order = 0;                       // 0: the area's own
    std::function<Value()> seek_key;     // none: the whole sub-table is searched
    std::function<bool()> belongs;       // true for rows of the current record
    bool deleted = false;
};

struct PTTABLE;
using PtKeys = std::function<void(int key, PTTABLE& t)>;
using PtEvent = std::function<void(int event, PTTABLE& t)>;
using PtFlag = std::function<bool()>;

// Table `PTTABLE`.
struct PTTABLE {
    int window = -1;
    std::vector<PTCOLUMN> cols;
    std::vector<std::vector<std::string>> headers;  // the wrapped header lines by column
    std::vector<int> col_left;                      // start column of every column inside the window
    int header_rows = 1;
    bool exit = false;
    std::deque<int> queue;                          // at most 10 keys
    PtKeys keys;
    PtFlag locked;       // the current row cannot be edited
    PtFlag bold;
    PtEvent event;       // default: PTEVENT
    bool editing = false;
    bool empty = false;
    bool deleted = false;
    PtFlag in_scope;     // the scope condition; none: always
    std::function<Value()> top_key;  // the scope's seek key; none (or nil): the whole table
    std::string footer;
    int last_command = 0;
    bool own_window = true;
    std::vector<PTSUBTAB> subs;
    std::string alias;

    // The row browser's state.
    int col = 1;                 // the current column
    int cur_row = 0;             // the screen row of the current record among the data rows
    std::uint32_t recno = 0;     // the current record
    bool hit_top = false, hit_bottom = false;
    std::uint32_t remembered = 0;
};

// `XPTINIT`: the header separator characters (called once by the frame).
void XPTINIT();
// `XPTNEW`: builds a browser over the work area `alias` and opens its window.
std::shared_ptr<PTTABLE> XPTNEW(std::vector<PTCOLUMN> cols, PtKeys keys, PtFlag locked, PtFlag bold, PtEvent event,
                                PtFlag in_scope, std::function<Value()> top_key, PWDESC desc,
                                const std::string& status, std::optional<int> stat_align, bool own_window,
                                std::vector<PTSUBTAB> subs, const std::string& alias);
// `XPTRUN`: runs the browser until a key sets the exit flag (display only: draws once and returns).
PTTABLE& XPTRUN(PTTABLE& t, bool display_only = false, bool read_only = false);
// `XPTKILL`: records deleted rows, closes the window; the last command (1 select, 2 cancel).
int XPTKILL(PTTABLE& t);

// The current table (nullptr when none runs).
PTTABLE* ATABELEM();
bool PTAPPLYKEY(int key);
void PTCOMMAND(int command);
void PTEVENT(int event, PTTABLE& t);
// The scope: setting it goes to its first row and rechecks emptiness.
PtFlag PTFILTER();
PtFlag PTFILTER(PtFlag in_scope);
std::function<Value()> PTTOPDATA();
std::function<Value()> PTTOPDATA(std::function<Value()> top_key);
void PTGOTOP();
void PTGOBOTTOM();
long PTSKIP(long n);
bool PTISEMPTY(PTTABLE* t = nullptr);
bool PTEMPTY();
bool PTAPPEND();
void PTFOOT(const std::string& text, std::optional<int> column = std::nullopt, bool pad = true);
bool PTLOCK();
bool PTBOLD();
bool PTSENDKEY(int key);
// The key callback of an in-place edit: a handler (nil: the key edits the cell).
Value PTGETSETKEY(int key);
// The palette entry of a cell (entries 2, 10, 24, 26, 17, 25, 27, 18, 31 of the window's palette).
int XPCOLOR(PTTABLE& t, int column, bool current_row);
void PTPACK(PTTABLE* t = nullptr);
bool XPTDELETE(const std::string& alias = {});

// The lock of a row shown in a browse, for a change of it in its cell or in a form: Locked (the row read again
// under the lock); Held, another workstation holds it; Gone, another operator deleted it since it was shown:
// nothing is to be written, and the operator has been told "Запись удалена другим пользователем !" (the
// browse's next repaint shows the table as it stands).
enum class ShownRow { Locked, Held, Gone };
ShownRow lock_shown_row(dbf::Area* a);

}  // namespace tarvel::ui
