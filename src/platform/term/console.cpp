/*
 * Keeps a stack of text windows in memory, composes them into one picture and hands it to a
 * Backend. Output goes into the cells of the current window, at positions counted from its inner
 * area; changed() then marks the picture stale and shows it when enough time has passed and no
 * disp_begin() is pending. Reading the screen back uses the same composed picture. Before the
 * console asks the backend for a key or sleeps, it shows what is still waiting. The functions at
 * the end hold one installed console, and install() must come before con().
 */
#include "platform/term/console.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/sys/fileio.hpp"
#include "platform/term/headless.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::term {

// Clockwise from the top left corner: corner, top, corner, right side, corner, bottom, corner,
// left side. box() takes a ninth character as the filling; without one here the inside keeps what
// it had.
const std::string_view kBoxSingle = "┌─┐│┘─└│"_cp;
const std::string_view kBoxDouble = "╔═╗║╝═╚║"_cp;

namespace {
constexpr std::int64_t kShowEveryMs = 40;
}

// The cells cover the outer rectangle, margins included, while the cursor counts from the inner
// area and may lie outside it. A shadow of -1 means none, otherwise it is the attribute laid over
// what lies beneath.
struct Console::Window {
    Rect outer;
    std::vector<Cell> cells;  // outer height * width
    Margins m;
    int crow = 0, ccol = 0;
    Attr colours[kColourSlots] = {0x07, 0x70, 0x00, 0x00, 0x70};
    int shadow = -1;
    int width() const { return outer.width(); }
};

Console::Console(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {
    rows_ = std::max(1, backend_->rows());
    cols_ = std::max(1, backend_->cols());
    board_ = {0, 0, rows_ - 1, cols_ - 1};
    // Window 0 is the whole screen. It is not entered in order_, and close() leaves it alone, so
    // there is a current window at all times.
    windows_.resize(1);
    windows_[0] = std::make_unique<Window>();
    windows_[0]->outer = board_;
    windows_[0]->cells.assign(static_cast<std::size_t>(rows_) * cols_, Cell{});
    // Set back by one interval so that the first change may be shown at once.
    last_show_ = backend_->now_ms() - kShowEveryMs;
}

Console::~Console() = default;

// ---- windows ---------------------------------------------------------------------------------------

Console::Window* Console::win(int n) {
    // A closed window leaves a null slot, so null stands for a number out of range as well as for
    // a closed window.
    if (n < 0 || n >= static_cast<int>(windows_.size())) return nullptr;
    return windows_[n].get();
}
const Console::Window* Console::win(int n) const {
    if (n < 0 || n >= static_cast<int>(windows_.size())) return nullptr;
    return windows_[n].get();
}
Console::Window& Console::cur() { return *windows_[current_]; }
const Console::Window& Console::cur() const { return *windows_[current_]; }

// Window 0 does not count as open: move() refuses it, and select() treats it apart.
bool Console::is_open(int n) const { return n > 0 && win(n) != nullptr; }

std::vector<int> Console::stacking() const { return order_; }

Rect Console::inner_of(const Window& w) const {
    return {w.outer.top + w.m.top, w.outer.left + w.m.left, w.outer.bottom - w.m.bottom,
            w.outer.right - w.m.right};
}

void Console::place(Rect& r) const {
    const Rect& b = board_;
    // A rectangle too large for the board loses rows at the bottom and columns at the right first.
    // After that it fits, so the shifts below cannot push it out at the opposite edge.
    if (r.height() > b.height()) r.bottom = r.top + b.height() - 1;
    if (r.width() > b.width()) r.right = r.left + b.width() - 1;
    auto shift_rows = [&](int d) { r.top += d, r.bottom += d; };
    auto shift_cols = [&](int d) { r.left += d, r.right += d; };
    // On a board of rows 0 to 24 a window asked for at rows 20 to 29 is shifted by -5 to rows 15
    // to 24. A set leave_ flag (top, left, bottom, right) lets the window hang over that edge
    // instead.
    if (!leave_[2] && r.bottom > b.bottom) shift_rows(b.bottom - r.bottom);
    if (!leave_[0] && r.top < b.top) shift_rows(b.top - r.top);
    if (!leave_[3] && r.right > b.right) shift_cols(b.right - r.right);
    if (!leave_[1] && r.left < b.left) shift_cols(b.left - r.left);
}

int Console::open(int top, int left, int bottom, int right, bool clear) {
    if (top > bottom || left > right) return -1;
    // The lowest free number is taken, so the number of a closed window comes back into use.
    int n = 1;
    while (n < static_cast<int>(windows_.size()) && windows_[n]) ++n;
    if (n > kMaxWindows) return -1;
    // Chosen once, by the shape of the screen: 25 rows by 80 columns gives 50 < 80 and a shadow
    // two columns wide, 50 rows by 80 columns gives one column.
    if (shadow_width_ == 0) shadow_width_ = 2 * rows_ < cols_ ? 2 : 1;

    auto w = std::make_unique<Window>();
    w->outer = {top, left, bottom, right};
    place(w->outer);
    // Must run before current_ changes: the new window inherits the colours of the window that was
    // current when it was opened.
    std::copy(std::begin(cur().colours), std::end(cur().colours), w->colours);
    w->shadow = shadow_attr_;
    std::size_t size = static_cast<std::size_t>(w->outer.height()) * w->outer.width();
    if (clear || w->shadow >= 0) {
        w->cells.assign(size, Cell{' ', w->colours[CLR_STANDARD]});
    } else {
        // Without clearing, the window starts as a copy of what shows beneath it, so opening it
        // alters nothing visible. composed_ has to be brought up to date before it is read.
        compose();
        w->cells.resize(size);
        for (int r = 0; r < w->outer.height(); ++r)
            for (int c = 0; c < w->outer.width(); ++c) {
                int sr = w->outer.top + r, sc = w->outer.left + c;
                Cell under{' ', w->colours[CLR_STANDARD]};
                // Cells that hang over the edge of the screen have nothing beneath them and stay
                // blank.
                if (sr >= 0 && sr < rows_ && sc >= 0 && sc < cols_) under = composed_[sr * cols_ + sc];
                w->cells[static_cast<std::size_t>(r) * w->width() + c] = under;
            }
    }
    if (n == static_cast<int>(windows_.size())) windows_.push_back(nullptr);
    windows_[n] = std::move(w);
    order_.push_back(n);
    current_ = n;
    changed();
    return n;
}

int Console::close() {
    if (current_ == 0) return 0;
    order_.erase(std::find(order_.begin(), order_.end(), current_));
    // The slot is emptied, not removed, so that the other windows keep their numbers; only empty
    // slots at the end are dropped. With 1, 2 and 3 open, closing 1 leaves 2 and 3 as they are.
    windows_[current_].reset();
    while (windows_.size() > 1 && !windows_.back()) windows_.pop_back();
    current_ = order_.empty() ? 0 : order_.back();
    changed();
    return current_;
}

int Console::select(int n, bool to_top) {
    if (n == 0) {
        current_ = 0;
        return 0;
    }
    // An unknown number changes nothing; the caller sees it from the number returned.
    if (!is_open(n)) return current_;
    current_ = n;
    // Without to_top the window becomes current where it lies, and output to it may stay hidden
    // under others. An open window is in order_, so back() has an element here.
    if (to_top && order_.back() != n) {
        order_.erase(std::find(order_.begin(), order_.end(), n));
        order_.push_back(n);
        changed();
    }
    return current_;
}

bool Console::move(int n, int row, int col) {
    if (!is_open(n)) return false;
    Window& w = *windows_[n];
    Rect r{row, col, row + w.outer.height() - 1, col + w.outer.width() - 1};
    place(r);
    w.outer = r;
    changed();
    return true;
}

Rect Console::outer() const { return cur().outer; }
Rect Console::inner() const { return inner_of(cur()); }
Margins Console::margins() const { return cur().m; }

bool Console::change_margins(int top, int left, int bottom, int right) {
    if (current_ == 0) return false;
    Window& w = cur();
    // The arguments are changes to the present margins, and each margin stops at 0: a top margin
    // of 1 changed by -3 becomes 0.
    Margins m{std::max(0, w.m.top + top), std::max(0, w.m.left + left), std::max(0, w.m.bottom + bottom),
              std::max(0, w.m.right + right)};
    // At least one inner row and column must remain: in a window 10 rows high, top and bottom
    // margins that add up to 10 are refused and the old ones stay.
    if (m.top + m.bottom >= w.outer.height() || m.left + m.right >= w.outer.width()) return false;
    w.m = m;
    // Positions count from the inner area, which has just moved, so the cursor starts again at its
    // corner.
    w.crow = w.ccol = 0;
    return true;
}

void Console::reset_margins() {
    Window& w = cur();
    w.m = {};
    w.crow = w.ccol = 0;
}

void Console::set_board(int top, int left, int bottom, int right) {
    top = std::max(0, top), left = std::max(0, left);
    bottom = std::min(rows_ - 1, bottom), right = std::min(cols_ - 1, right);
    // A board with nothing left on the screen is ignored and the old one stays. Windows already
    // open are not placed anew by this call.
    if (top > bottom || left > right) return;
    board_ = {top, left, bottom, right};
}

void Console::set_move_mode(bool top, bool left, bool bottom, bool right) {
    leave_[0] = top, leave_[1] = left, leave_[2] = bottom, leave_[3] = right;
}

int Console::set_shadow(int attr) {
    int old = shadow_attr_;
    // Applies to windows opened from now on; open() copies the value into the window.
    shadow_attr_ = attr < 0 ? -1 : (attr & 0xFF);
    return old;
}

int Console::maxrow() const { return inner().height() - 1; }
int Console::maxcol() const { return inner().width() - 1; }

// ---- cursor and colour -------------------------------------------------------------------------------

void Console::set_pos(int row, int col) {
    // The position is not clipped: one outside the window is kept, and show() hides the cursor
    // when it falls off the screen.
    cur().crow = row;
    cur().ccol = col;
    if (current_ == 0 || cursor_shape_ != 0) dirty_ = true;
}
int Console::row() const { return cur().crow; }
int Console::col() const { return cur().ccol; }

int Console::set_cursor(int shape) {
    int old = cursor_shape_;
    cursor_shape_ = std::clamp(shape, 0, 4);
    dirty_ = true;
    return old;
}

std::string Console::set_colour(std::string_view colour) {
    std::string old = this->colour();
    Window& w = cur();
    // A pair that is missing or unreadable leaves its slot as it was: "W+/B" alone changes the
    // standard colour only. The old string returned can be passed back to restore all five.
    for (int i = 0; i < kColourSlots; ++i) w.colours[i] = colour_attr(colour, i, w.colours[i]);
    return old;
}

std::string Console::colour() const {
    std::string s;
    for (int i = 0; i < kColourSlots; ++i) {
        if (i) s += ',';
        s += attr_colour(cur().colours[i]);
    }
    return s;
}

Attr Console::attr(int slot) const {
    return cur().colours[std::clamp(slot, 0, kColourSlots - 1)];
}

bool Console::set_blink(bool on) {
    bool old = blink_;
    blink_ = on;
    dirty_ = true;
    return old;
}

// ---- output ------------------------------------------------------------------------------------------

void Console::put(int row, int col, unsigned char ch, Attr a) {
    Window& w = cur();
    Rect in = inner_of(w);
    // The clipping the other output methods rely on: margins and cells outside the window cannot
    // be written from here.
    if (row < 0 || col < 0 || row >= in.height() || col >= in.width()) return;
    w.cells[static_cast<std::size_t>(row + w.m.top) * w.width() + col + w.m.left] = {ch, a};
}

Cell Console::get(int row, int col) const {
    const Window& w = cur();
    // No check of the range: callers clip to the inner area first. In a window 20 wide with top
    // and left margins of 1, row 2, column 3 is cell (2 + 1) * 20 + 3 + 1 = 64.
    return w.cells[static_cast<std::size_t>(row + w.m.top) * w.width() + col + w.m.left];
}

void Console::write_text(int row, int col, std::string_view text, Attr a) {
    int w = maxcol() + 1;
    if (row >= 0 && row <= maxrow()) {
        // Only the visible part of the text is walked, in 64 bits so that an extreme column does
        // not overflow. With width 80, ten characters at column -3 give 3 to 10, at column 75 they
        // give 0 to 5.
        long long from = std::max<long long>(0, -static_cast<long long>(col));
        long long to = std::min<long long>(static_cast<long long>(text.size()), static_cast<long long>(w) - col);
        for (long long i = from; i < to; ++i)
            put(row, static_cast<int>(col + i), static_cast<unsigned char>(text[i]), a);
    }
    // The cursor goes behind the whole text even when part of it was cut: ten characters at column
    // 75 leave it at 85, where the next out() continues.
    cur().crow = row;
    cur().ccol = static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(col) + text.size()));
    changed();
}

void Console::say(int row, int col, std::string_view text) { write_text(row, col, text, attr()); }
void Console::say(int row, int col, std::string_view text, Attr a) { write_text(row, col, text, a); }
void Console::out(std::string_view text) { write_text(row(), col(), text, attr()); }
void Console::out(std::string_view text, Attr a) { write_text(row(), col(), text, a); }

void Console::box(int top, int left, int bottom, int right, std::string_view frame, Attr a) {
    if (top > bottom || left > right) return;
    auto f = [&](std::size_t i) { return i < frame.size() ? static_cast<unsigned char>(frame[i]) : ' '; };
    // The sides are clipped before the loops, so that far coordinates cost no time; the corners
    // leave the clipping to put().
    int c0 = std::max(left + 1, 0), c1 = std::min(right - 1, maxcol());
    int r0 = std::max(top + 1, 0), r1 = std::min(bottom - 1, maxrow());
    put(top, left, f(0), a);
    for (int c = c0; c <= c1; ++c) put(top, c, f(1), a);
    if (right > left) put(top, right, f(2), a);
    // A box of one row has only its top line and one of one column only its left side, so no edge
    // is drawn over by its opposite.
    if (bottom > top) {
        put(bottom, left, f(6), a);
        for (int c = c0; c <= c1; ++c) put(bottom, c, f(5), a);
        if (right > left) put(bottom, right, f(4), a);
    }
    for (int r = r0; r <= r1; ++r) {
        put(r, left, f(7), a);
        if (right > left) put(r, right, f(3), a);
    }
    if (frame.size() >= 9) fill(top + 1, left + 1, bottom - 1, right - 1, f(8), a);
    cur().crow = top + 1;
    cur().ccol = left + 1;
    changed();
}

void Console::fill(int top, int left, int bottom, int right, unsigned char ch, Attr a) {
    top = std::max(top, 0), left = std::max(left, 0);
    bottom = std::min(bottom, maxrow()), right = std::min(right, maxcol());
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) put(r, c, ch, a);
    changed();
}

void Console::colour_rect(int top, int left, int bottom, int right, Attr a) {
    top = std::max(top, 0), left = std::max(left, 0);
    bottom = std::min(bottom, maxrow()), right = std::min(right, maxcol());
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) put(r, c, get(r, c).ch, a);
    changed();
}

// Two bytes a cell, character then attribute, row by row. The size is not stored, so restore_rect
// needs the same rectangle in a window of the same inner size; 3 rows of 10 columns make 60 bytes.
std::string Console::save_rect(int top, int left, int bottom, int right) const {
    top = std::max(top, 0), left = std::max(left, 0);
    bottom = std::min(bottom, maxrow()), right = std::min(right, maxcol());
    std::string s;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            Cell x = get(r, c);
            s += static_cast<char>(x.ch);
            s += static_cast<char>(x.attr);
        }
    return s;
}

void Console::restore_rect(int top, int left, int bottom, int right, std::string_view saved) {
    top = std::max(top, 0), left = std::max(left, 0);
    bottom = std::min(bottom, maxrow()), right = std::min(right, maxcol());
    std::size_t i = 0;
    // A string shorter than the rectangle ends the writing early, and the remaining cells keep
    // their contents.
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right && i + 1 < saved.size(); ++c, i += 2)
            put(r, c, static_cast<unsigned char>(saved[i]), static_cast<Attr>(saved[i + 1]));
    changed();
}

void Console::clear() {
    fill(0, 0, maxrow(), maxcol(), ' ', attr());
    cur().crow = cur().ccol = 0;
}

void Console::scroll(int top, int left, int bottom, int right, int rows, int cols) {
    top = std::max(top, 0), left = std::max(left, 0);
    bottom = std::min(bottom, maxrow()), right = std::min(right, maxcol());
    if (top > bottom || left > right) return;
    Cell blank{' ', attr()};
    if (rows == 0 && cols == 0) {
        fill(top, left, bottom, right, ' ', blank.attr);
        return;
    }
    int h = bottom - top + 1, w = right - left + 1;
    // Taken before anything is written, since source and target overlap and a cell could otherwise
    // be overwritten before it was read.
    std::vector<Cell> copy(static_cast<std::size_t>(h) * w);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) copy[static_cast<std::size_t>(r) * w + c] = get(top + r, left + c);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // Positive counts move the contents up and left. With rows = 1 in a block 5 high, row
            // 0 takes row 1, and row 4, whose source is outside, becomes blank.
            long long sr = static_cast<long long>(r) + rows, sc = static_cast<long long>(c) + cols;
            Cell x = (sr >= 0 && sr < h && sc >= 0 && sc < w) ? copy[sr * w + sc] : blank;
            put(top + r, left + c, x.ch, x.attr);
        }
    changed();
}

// ---- screen strings ------------------------------------------------------------------------------------

std::string Console::screen_str(std::optional<int> row, std::optional<int> col, std::optional<int> count) const {
    int h = maxrow() + 1, w = maxcol() + 1;
    int r = row.value_or(this->row()), c = col.value_or(this->col());
    if (r < 0 || r >= h || c < 0 || c >= w) return {};
    long long n = count.value_or(INT_MAX);
    if (n <= 0) return {};
    long long start = static_cast<long long>(r) * w + c;
    // The cells run on from row to row and stop at the window's end. In 25 rows of 80, five cells
    // from row 24, column 78 start at 1998 and end at 2000: two cells, four bytes.
    long long end = std::min(static_cast<long long>(h) * w, start + n);
    std::string s;
    s.reserve(static_cast<std::size_t>(end - start) * 2);
    for (long long i = start; i < end; ++i) {
        Cell x = get(static_cast<int>(i / w), static_cast<int>(i % w));
        s += static_cast<char>(x.ch);
        s += static_cast<char>(x.attr);
    }
    return s;
}

void Console::str_screen(std::string_view s, std::optional<int> row, std::optional<int> col) {
    int h = maxrow() + 1, w = maxcol() + 1;
    int r = row.value_or(this->row()), c = col.value_or(this->col());
    if (r < 0 || r >= h || c < 0 || c >= w) return;
    long long i = static_cast<long long>(r) * w + c, end = static_cast<long long>(h) * w;
    // An odd byte at the end is ignored and cells past the window's end are dropped. Rows wrap at
    // the present inner width, so a string taken at another width lands shifted.
    for (std::size_t k = 0; k + 1 < s.size() && i < end; k += 2, ++i)
        put(static_cast<int>(i / w), static_cast<int>(i % w), static_cast<unsigned char>(s[k]),
            static_cast<Attr>(s[k + 1]));
    changed();
}

// ---- console output ------------------------------------------------------------------------------------

void Console::console_newline() {
    Window& w = cur();
    w.ccol = 0;
    // On the last row, or below it, the cursor stays on the last row and the contents move up by
    // one instead.
    if (w.crow >= maxrow()) {
        w.crow = maxrow();
        scroll(0, 0, maxrow(), maxcol(), 1);
    } else {
        ++w.crow;
    }
}

void Console::console_text(std::string_view text) {
    for (char ch : text) {
        if (ch == '\r') cur().ccol = 0;
        else if (ch == '\n') console_newline();
        else {
            put(cur().crow, cur().ccol, static_cast<unsigned char>(ch), attr());
            // Text does not wrap at the right edge: the column goes on counting and put() drops
            // what is outside, until "\r" or "\n" sets it back to 0.
            if (cur().ccol < INT_MAX) ++cur().ccol;
        }
    }
    changed();
}

void Console::qout(std::string_view text) {
    // The line break goes before the text, so the line stays open and qqout() can add to it.
    if (transcript_on_) (transcript_ += "\r\n") += text;
    if (alternate_on_ && alternate_) (void)alternate_->write("\r\n" + std::string(text));
    if (console_on_) {
        console_newline();
        // Needed for an empty text too: a plain step to the next row does not call changed()
        // itself, console_text() does.
        console_text(text);
    }
}

void Console::qqout(std::string_view text) {
    if (transcript_on_) transcript_ += text;
    if (alternate_on_ && alternate_) (void)alternate_->write(text);
    if (console_on_) console_text(text);
}

bool Console::set_console(bool on) {
    bool old = console_on_;
    console_on_ = on;
    return old;
}

bool Console::set_alternate_file(const std::string& host_path, bool append) {
    // The old file is let go first, so after a failure there is none at all. Opening a file does
    // not turn output to it on; set_alternate() does that separately.
    alternate_.reset();
    if (host_path.empty()) return true;
    auto f = std::make_unique<sys::TextFile>();
    if (!(append ? f->append_host(host_path, 0666) : f->create_host(host_path, 0666))) return false;
    alternate_ = std::move(f);
    return true;
}

bool Console::set_alternate(bool on) {
    bool old = alternate_on_;
    alternate_on_ = on;
    return old;
}

// ---- showing -------------------------------------------------------------------------------------------

void Console::changed() {
    dirty_ = true;
    composed_ok_ = false;
    // A burst of writes within 40 ms gives at most one picture here. What is left stays marked in
    // dirty_ until a later change, refresh() or the last disp_end() shows it.
    if (disp_count_ == 0 && backend_->now_ms() - last_show_ >= kShowEveryMs) show();
}

void Console::compose() const {
    if (composed_ok_) return;
    // Window 0 has a cell for each position of the screen, which gives the picture its size; the
    // others are laid over it from the lowest to the topmost.
    composed_ = windows_[0]->cells;
    for (int n : order_) {
        const Window& w = *windows_[n];
        const Rect& o = w.outer;
        // Only the attribute changes, so the characters beneath show through the shadow.
        if (w.shadow >= 0) {
            auto shade = [&](int r, int c) {
                if (r >= 0 && r < rows_ && c >= 0 && c < cols_)
                    composed_[static_cast<std::size_t>(r) * cols_ + c].attr = static_cast<Attr>(w.shadow);
            };
            // With a shadow two wide, a window at rows 5 to 10 and columns 10 to 30 darkens row 11
            // from column 12 to 32, and columns 31 and 32 in rows 6 to 10.
            for (int c = o.left + shadow_width_; c <= o.right + shadow_width_; ++c) shade(o.bottom + 1, c);
            for (int r = o.top + 1; r <= o.bottom; ++r)
                for (int c = o.right + 1; c <= o.right + shadow_width_; ++c) shade(r, c);
        }
        // A window may hang over the screen's edge; only the part on the screen is copied.
        int r0 = std::max(o.top, 0), r1 = std::min(o.bottom, rows_ - 1);
        int c0 = std::max(o.left, 0), c1 = std::min(o.right, cols_ - 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                composed_[static_cast<std::size_t>(r) * cols_ + c] =
                    w.cells[static_cast<std::size_t>(r - o.top) * o.width() + (c - o.left)];
    }
    composed_ok_ = true;
}

void Console::show() {
    if (disp_count_ > 0) return;
    compose();
    Frame f;
    f.rows = rows_;
    f.cols = cols_;
    f.cells = composed_;
    Rect in = inner();
    // The window's cursor becomes a place on the screen. If that is off the screen, the backend is
    // told to hide it, while cursor_shape_ keeps the shape for later.
    f.cursor_row = in.top + cur().crow;
    f.cursor_col = in.left + cur().ccol;
    bool on_screen = f.cursor_row >= 0 && f.cursor_row < rows_ && f.cursor_col >= 0 && f.cursor_col < cols_;
    f.cursor_shape = on_screen ? cursor_shape_ : 0;
    f.blink = blink_;
    backend_->present(f);
    dirty_ = false;
    last_show_ = backend_->now_ms();
}

void Console::disp_begin() { ++disp_count_; }

// Calls nest, and only the one that brings the count to 0 shows the picture. One without a
// matching disp_begin() does not take the count below 0.
void Console::disp_end() {
    if (disp_count_ > 0) --disp_count_;
    if (disp_count_ == 0 && dirty_) show();
}

void Console::refresh() {
    if (dirty_) show();
}

// ---- reading the screen ----------------------------------------------------------------------------------

Cell Console::cell(int row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return Cell{};
    // Costs little in a loop over a row: after the first call the composed picture is reused until
    // something changes.
    compose();
    return composed_[static_cast<std::size_t>(row) * cols_ + col];
}

std::string Console::line(int row) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) s += static_cast<char>(cell(row, c).ch);
    return s;
}

std::string Console::line_utf8(int row) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) text::append_utf8(s, text::glyph(cell(row, c).ch));
    return s;
}

std::vector<Attr> Console::line_attrs(int row) const {
    std::vector<Attr> v;
    for (int c = 0; c < cols_; ++c) v.push_back(cell(row, c).attr);
    return v;
}

std::vector<Cell> Console::snapshot() const {
    compose();
    return composed_;
}

std::string Console::text_utf8() const {
    std::string s;
    for (int r = 0; r < rows_; ++r) s += line_utf8(r) + "\n";
    return s;
}

// ---- keyboard ------------------------------------------------------------------------------------------

int Console::inkey() {
    int k;
    // Keys put in by put_key() or nextkey() come first, in their order, and do not touch the
    // backend.
    if (!keys_.empty()) {
        k = keys_.front();
        keys_.pop_front();
    } else {
        refresh();
        k = backend_->read_key(0);
    }
    // A 0 means no key and leaves the last real one in place.
    if (k != 0) lastkey_ = k;
    return k;
}

int Console::inkey(double seconds) {
    // A queued key is returned without waiting, and a negative time means not to wait at all.
    if (!keys_.empty() || seconds < 0) return inkey();
    refresh();
    // Zero seconds waits for ever, which the backend knows as -1; 0.25 becomes 250 ms.
    int ms = -1;
    if (seconds > 0) ms = static_cast<int>(std::min(std::llround(seconds * 1000.0), static_cast<long long>(INT_MAX)));
    int k = backend_->read_key(ms);
    if (k != 0) lastkey_ = k;
    return k;
}

int Console::nextkey() {
    if (keys_.empty()) {
        refresh();
        // The key goes into the queue, so that looking at it does not use it up: the next inkey()
        // returns it, and lastkey_ changes only then.
        if (int k = backend_->read_key(0); k != 0) keys_.push_back(k);
    }
    return keys_.empty() ? 0 : keys_.front();
}

void Console::put_key(int key) { keys_.push_back(key); }
void Console::clear_keys() { keys_.clear(); }

void Console::tone(int hz, double ticks) { backend_->tone(hz, ticks); }

void Console::sleep(double seconds) {
    // Shown before the pause, or the last output would stay unseen until it ended.
    refresh();
    if (seconds > 0) backend_->sleep_ms(std::llround(seconds * 1000.0));
}

std::int64_t Console::now_ms() { return backend_->now_ms(); }

// ---- the installed console -------------------------------------------------------------------------------

namespace {
std::unique_ptr<Console>& slot() {
    static std::unique_ptr<Console> c;
    return c;
}
}  // namespace

Console& install(std::unique_ptr<Backend> backend) {
    // The old console and its backend are destroyed before the new console is built; references
    // obtained from con() earlier are no longer valid.
    slot().reset();
    slot() = std::make_unique<Console>(std::move(backend));
    return *slot();
}

Console& con() {
    // Without an installed console the program ends here; installed() tells beforehand.
    if (!slot()) std::abort();
    return *slot();
}

bool installed() { return slot() != nullptr; }
void uninstall() { slot().reset(); }

std::string SCREENSTR(std::optional<int> row, std::optional<int> col, std::optional<int> count) {
    return con().screen_str(row, col, count);
}

void STRSCREEN(std::string_view screen, std::optional<int> row, std::optional<int> col) {
    con().str_screen(screen, row, col);
}

}  // namespace tarvel::term
