// The console: a screen of cells with stacked windows, console output and the keyboard.
//
// Window layer. The full screen is window 0: it is not a window, it cannot be closed or moved, and what
// is written to it lies under every window. Windows are numbered from 1; each has its own cells, cursor,
// colour and margins, a shadow attribute fixed when it was opened, and a place in the stacking order.
// Every output operation works in the coordinates of the current window's inner area (row 0, column 0
// is its first cell inside the margins) and is clipped to that area. The visible screen is composed from
// the full screen and the windows bottom to top, each window after its shadow.
//
// A shadow is one row under the window shifted right by the shadow width, and a band of the shadow width
// right of the window shifted down by one row; shadow cells keep the characters under them and take
// the shadow attribute. The shadow width is fixed when the first window opens: 2 when twice the number
// of screen rows is less than the number of columns, else 1.
//
// Output is shown on the backend lazily: before every key read and pause, at the end of the outermost
// disp_begin/disp_end pair, on refresh(), and otherwise at most every few hundredths of a second.
//
// One console is installed for the program (install/con); the functions of the framework use it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/term/backend.hpp"
#include "platform/term/colour.hpp"
#include "platform/term/keys.hpp"

namespace tarvel::sys {
class TextFile;
}  // namespace tarvel::sys

namespace tarvel::term {

struct Rect {
    int top = 0, left = 0, bottom = -1, right = -1;
    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
    bool operator==(const Rect&) const = default;
};

struct Margins {
    int top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const Margins&) const = default;
};

// The frame string of a single line box and of a double line box (top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left), code page 866.
extern const std::string_view kBoxSingle;  // "┌─┐│┘─└│"
extern const std::string_view kBoxDouble;  // "╔═╗║╝═╚║"

inline constexpr int kMaxWindows = 255;

class Console {
public:
    explicit Console(std::unique_ptr<Backend> backend);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    Backend& backend() { return *backend_; }
    int rows() const { return rows_; }  // screen rows and columns
    int cols() const { return cols_; }

    // ---- Window layer ------------------------------------------------------------------------------
    // Opens a window from (top, left) to (bottom, right) in absolute screen coordinates: -1 when
    // top > bottom or left > right or no number is free; otherwise the new window stands on top of all
    // others and becomes current. A size larger than the board is cut to the board; the position is moved
    // into the board past every edge that the move mode forbids leaving. The cells are cleared in the
    // current colour when `clear` is true or the window has a shadow, otherwise they take the visible
    // screen under the window. The window takes the current colour and the shadow attribute in force.
    int open(int top, int left, int bottom, int right, bool clear = true);
    // Closes the current window (nothing for the full screen); the topmost remaining window, or 0 when
    // none is left, becomes current. Returns the number now current.
    int close();
    // Makes window n current and, with to_top, puts it on top of the others; 0 selects the full screen.
    // A number that is not an open window leaves the current window. Returns the number now current.
    int select(int n, bool to_top = true);
    int current() const { return current_; }
    bool is_open(int n) const;
    // Open windows in stacking order, bottom first.
    std::vector<int> stacking() const;
    // Moves window n so that its top-left corner is at (row, col), within the board as the move mode
    // allows. False when n is not an open window.
    bool move(int n, int row, int col);

    // Outer rectangle of the current window and the inner one (inside its margins), in absolute screen
    // coordinates; for the full screen both are the whole screen.
    Rect outer() const;
    Rect inner() const;
    Margins margins() const;
    // Adds the amounts to the current window's margins (a result below 0 becomes 0); refused (false)
    // when the inner area would vanish, and for the full screen. The cursor goes to (0, 0).
    bool change_margins(int top, int left, int bottom, int right);
    // Sets every margin of the current window to 0; the cursor goes to (0, 0).
    void reset_margins();

    // The rectangle windows may use (absolute screen coordinates), and whether a window may leave it past
    // its top, left, bottom or right edge. At start: the whole screen, leaving forbidden on every side.
    void set_board(int top, int left, int bottom, int right);
    Rect board() const { return board_; }
    void set_move_mode(bool top, bool left, bool bottom, bool right);
    // Shadow attribute for windows opened afterwards; -1 for none. Returns the previous one. At start -1.
    int set_shadow(int attr);
    int shadow() const { return shadow_attr_; }
    // 0 until the first window opened, then 1 or 2.
    int shadow_width() const { return shadow_width_; }

    // Largest row and column of the current window's inner area (inner height and width minus 1).
    int maxrow() const;
    int maxcol() const;

    // ---- Cursor and colour of the current window ---------------------------------------------------
    void set_pos(int row, int col);
    int row() const;
    int col() const;
    // Cursor shape for the whole screen: 0 hidden, 1 normal, 2 lower half, 3 full, 4 upper half.
    // Returns the previous shape. At start 1.
    int set_cursor(int shape);
    int cursor() const { return cursor_shape_; }
    // Sets the current window's colour string; pairs missing or empty in `colour` keep their attribute.
    // Returns the previous colour string (all five pairs, as attr_colour writes them).
    std::string set_colour(std::string_view colour);
    std::string colour() const;
    // Attribute of one slot of the current colour.
    Attr attr(int slot = CLR_STANDARD) const;
    // With blinking off (the frame turns it off) bit 7 of an attribute gives a bright background.
    // Returns the previous setting. At start on.
    bool set_blink(bool on);
    bool blink() const { return blink_; }

    // ---- Output to the current window (inner coordinates, clipped to the inner area) ---------------
    // Text at (row, col) in the standard colour or the given attribute; the cursor ends after the text.
    void say(int row, int col, std::string_view text);
    void say(int row, int col, std::string_view text, Attr a);
    // Text at the cursor; the cursor moves past it.
    void out(std::string_view text);
    void out(std::string_view text, Attr a);
    // A box with the 8-character frame string (top-left, top, top-right, right, bottom-right, bottom,
    // bottom-left, left); a 9th character, when given, fills the inside. Cursor to (top+1, left+1).
    void box(int top, int left, int bottom, int right, std::string_view frame, Attr a);
    // Fills a rectangle with one character in an attribute.
    void fill(int top, int left, int bottom, int right, unsigned char ch, Attr a);
    // Gives a rectangle a new attribute and keeps its characters.
    void colour_rect(int top, int left, int bottom, int right, Attr a);
    // The cells of a rectangle as a screen string (two bytes a cell: character, attribute), row by row,
    // and the way back. Parts outside the inner area are left out when saving and skipped when restoring,
    // so a rectangle saved and restored with the same coordinates comes back as it was.
    std::string save_rect(int top, int left, int bottom, int right) const;
    void restore_rect(int top, int left, int bottom, int right, std::string_view saved);
    // Clears the inner area in the standard colour; the cursor goes to (0, 0).
    void clear();
    // Scrolls a rectangle up by `rows` (down when negative) and left by `cols` (right when negative);
    // the cells that come free are cleared in the standard colour; rows and cols both 0 clear it.
    void scroll(int top, int left, int bottom, int right, int rows, int cols = 0);

    // Screen strings of the current window (see SCREENSTR and STRSCREEN below).
    std::string screen_str(std::optional<int> row, std::optional<int> col, std::optional<int> count) const;
    void str_screen(std::string_view s, std::optional<int> row, std::optional<int> col);

    // ---- Console output --------------------------------------------------------------------------------
    // The program's console output: qout starts a new line and writes the text, qqout writes the text at
    // the cursor; text goes to the current window (scrolling its inner area up at its last row) while the
    // console is on, and is copied byte for byte to the alternate file while that is on ("\r\n" for the
    // new line of qout). "\r" and "\n" inside the text move the cursor; text past the right edge is cut.
    void qout(std::string_view text);
    void qqout(std::string_view text);
    bool set_console(bool on);  // returns the previous setting; at start on
    bool console_on() const { return console_on_; }
    // Opens the alternate file (the host path; appended to with `append`, else created anew) or, with an
    // empty path, closes it. False when it cannot be opened.
    bool set_alternate_file(const std::string& host_path, bool append);
    // Whether console output is copied to the alternate file; returns the previous setting.
    bool set_alternate(bool on);
    // A copy of the console output kept in memory while on, in the form the alternate file gets, for a
    // caller that shows it once the screen is gone; take_transcript returns it and empties it.
    void set_transcript(bool on) { transcript_on_ = on; }
    std::string take_transcript() { return std::exchange(transcript_, std::string()); }

    // ---- Showing the screen -----------------------------------------------------------------------------
    // Holds back showing the screen until the matching disp_end (pairs nest).
    void disp_begin();
    void disp_end();
    int disp_count() const { return disp_count_; }
    // Shows the screen now unless held back.
    void refresh();

    // ---- Reading the visible screen (what the backend shows) -------------------------------------------
    Cell cell(int row, int col) const;                  // absolute screen coordinates
    std::string line(int row) const;                    // characters of a row, code page 866
    std::string line_utf8(int row) const;               // the same as UTF-8 (control bytes as glyphs)
    std::vector<Attr> line_attrs(int row) const;
    std::vector<Cell> snapshot() const;                 // rows * cols, reading order
    std::string text_utf8() const;                      // every row in UTF-8, each ended by "\n"

    // ---- Keyboard, tones and time ------------------------------------------------------------------------
    // A key from the buffer or the keyboard without waiting; 0 when none.
    int inkey();
    // Waits up to `seconds` for a key (0 waits for ever); 0 when the time ran out. Sets lastkey.
    int inkey(double seconds);
    int lastkey() const { return lastkey_; }
    void set_lastkey(int key) { lastkey_ = key; }
    // The next key without taking it (0 when none waits); looks at the keyboard without waiting.
    int nextkey();
    // Appends a key to the key buffer (read before the keyboard); clear_keys empties it.
    void put_key(int key);
    void clear_keys();
    std::size_t keys_waiting() const { return keys_.size(); }
    void tone(int hz, double ticks);
    void sleep(double seconds);
    std::int64_t now_ms();

private:
    struct Window;
    Window* win(int n);
    const Window* win(int n) const;
    Window& cur();
    const Window& cur() const;
    Rect inner_of(const Window& w) const;
    void place(Rect& r) const;
    void put(int row, int col, unsigned char ch, Attr a);  // inner coordinates of the current window
    Cell get(int row, int col) const;
    void write_text(int row, int col, std::string_view text, Attr a);
    void console_text(std::string_view text);
    void console_newline();
    void changed();
    void compose() const;
    void show();

    std::unique_ptr<Backend> backend_;
    int rows_ = 0, cols_ = 0;
    std::vector<std::unique_ptr<Window>> windows_;  // index = number; [0] is the full screen
    std::vector<int> order_;                        // open windows, bottom first
    int current_ = 0;
    Rect board_;
    bool leave_[4] = {false, false, false, false};
    int shadow_attr_ = -1;
    int shadow_width_ = 0;
    int cursor_shape_ = 1;
    bool blink_ = true;
    int disp_count_ = 0;
    bool dirty_ = true;
    std::int64_t last_show_ = 0;
    mutable bool composed_ok_ = false;
    mutable std::vector<Cell> composed_;
    std::deque<int> keys_;
    int lastkey_ = 0;
    bool console_on_ = true;
    bool alternate_on_ = false;
    std::unique_ptr<sys::TextFile> alternate_;  // the alternate file (a log of the console lines)
    bool transcript_on_ = false;
    std::string transcript_;
};

// Installs the console over a backend, replacing (and destroying) any earlier one.
Console& install(std::unique_ptr<Backend> backend);
// The installed console; aborts when none is installed.
Console& con();
bool installed();
// Destroys the installed console and its backend (a terminal is restored).
void uninstall();

// SCREENSTR([nRow], [nCol], [nCount]) -> the screen string of nCount cells from (nRow, nCol) of the
// current window (defaults: the cursor position, every cell to the end of the window's area), two bytes a
// cell (character, attribute) in reading order, never beyond the end of the area; "" when the position is
// outside the area or nCount is 0.
std::string SCREENSTR(std::optional<int> row = {}, std::optional<int> col = {}, std::optional<int> count = {});
// STRSCREEN(cScreen[, nRow][, nCol]): writes a screen string back from (nRow, nCol) (defaults: the cursor
// position), cell after cell in reading order up to the end of the area; an odd last byte is ignored;
// nothing happens when the position is outside the area.
void STRSCREEN(std::string_view screen, std::optional<int> row = {}, std::optional<int> col = {});

}  // namespace tarvel::term
