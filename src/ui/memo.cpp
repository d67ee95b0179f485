/*
 * A text memo and a list chooser, both built as a loop that draws, waits for a key and consults a
 * callback. MEMOEDIT splits the text into lines, lets a Memo hold cursor and scroll state, and
 * joins the lines again when it ends with a save; it asks the callback before acting on a key.
 * ACHOICE carries out moves itself and tells the callback afterwards, leaving the remaining keys
 * to it. Memo's key methods may leave the cursor out of range, so `settle` has to run before the
 * next draw or key.
 */
#include "ui/memo.hpp"

#include <algorithm>

#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "ui/frame.hpp"
#include "ui/reader.hpp"
#include "ui/win.hpp"

namespace tarvel::ui {

// Gives at least one line: an empty text yields one empty line, and "a\r\n" yields "a" and "". A
// lone CR or LF stays inside its line.
std::vector<std::string> memo_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (;;) {
        std::size_t e = text.find("\r\n", pos);
        if (e == std::string::npos) {
            lines.push_back(text.substr(pos));
            return lines;
        }
        lines.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
}

std::string memo_join(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Line ends go between lines and not after the last, so joining what `memo_lines` split
        // restores the text exactly.
        if (i) out += "\r\n";
        out += lines[i];
    }
    return out;
}

namespace {

// `lines` must keep at least one element, because `line` indexes it unchecked. MEMOEDIT fills the
// leading members by position, so their order matters.
struct Memo {
    std::vector<std::string> lines;
    int top, left, bottom, right;
    bool edit;
    int line_len;
    int first = 0;     // first line shown (from 0)
    int row = 0;       // cursor line (from 0)
    int col = 0;       // cursor column in the line
    int shift = 0;     // first column shown
    bool changed = false;

    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
    int count() const { return static_cast<int>(lines.size()); }
    std::string& line() { return lines[static_cast<std::size_t>(row)]; }

    // Brings the cursor into range and scrolls just far enough to show it: with 20 rows, `first` 0
    // and `row` 25, `first` becomes 6 and the cursor is on the bottom row. The column is bounded
    // by the line length allowed, not by the text of the line, so it may stand past the line's
    // end.
    void settle() {
        row = std::clamp(row, 0, count() - 1);
        col = std::clamp(col, 0, std::max(0, line_len - 1));
        if (row < first) first = row;
        if (row >= first + height()) first = row - height() + 1;
        first = std::clamp(first, 0, std::max(0, count() - 1));
        if (col < shift) shift = col;
        if (col >= shift + width()) shift = col - width() + 1;
    }

    void draw() {
        auto& c = term::con();
        term::Attr a = term::colour_attr(c.colour());
        c.disp_begin();
        for (int r = 0; r < height(); ++r) {
            int n = first + r;
            std::string s = n < count() ? lines[static_cast<std::size_t>(n)] : std::string();
            s = static_cast<int>(s.size()) > shift ? s.substr(static_cast<std::size_t>(shift)) : std::string();
            // Padding to the full width overwrites what an earlier, longer line left on the
            // screen.
            s.resize(static_cast<std::size_t>(width()), ' ');
            c.say(top + r, left, s, a);
        }
        c.set_pos(top + row - first, left + col - shift);
        c.disp_end();
    }

    // Fills the gap when the cursor stands past the end of the line; without it `insert`, `substr`
    // and `erase` at `col` would throw.
    void pad_to_cursor() {
        if (static_cast<int>(line().size()) < col) line().resize(static_cast<std::size_t>(col), ' ');
    }

    void type(char ch) {
        pad_to_cursor();
        std::string& l = line();
        if (READINSERT() || col >= static_cast<int>(l.size())) {
            // Only growing is refused at the limit; overwriting a character in a full line still
            // works.
            if (static_cast<int>(l.size()) >= line_len) {
                error_beep();
                return;
            }
            l.insert(static_cast<std::size_t>(col), 1, ch);
        } else {
            l[static_cast<std::size_t>(col)] = ch;
        }
        if (col < line_len - 1) ++col;
        changed = true;
    }

    void split() {
        // In overwrite mode Enter just goes to the start of the next line, adding one if the
        // cursor was on the last.
        if (!READINSERT()) {
            ++row, col = 0;
            if (row >= count()) lines.emplace_back(), changed = true;
            return;
        }
        pad_to_cursor();
        // With the cursor at 2, "abcdef" becomes "ab" and "cdef".
        std::string rest = line().substr(static_cast<std::size_t>(col));
        line().erase(static_cast<std::size_t>(col));
        lines.insert(lines.begin() + row + 1, rest);
        ++row, col = 0;
        changed = true;
    }

    void join_next() {
        if (row + 1 >= count()) return;
        // Makes the next line join at the cursor when that stands past the end: "ab" with the
        // cursor at 4 gains two blanks first.
        pad_to_cursor();
        line() += lines[static_cast<std::size_t>(row + 1)];
        lines.erase(lines.begin() + row + 1);
        changed = true;
    }

    void back_space() {
        if (col > 0) {
            --col;
            // Past the end of the line there is nothing to erase, and the cursor just moves left.
            if (col < static_cast<int>(line().size())) line().erase(static_cast<std::size_t>(col), 1), changed = true;
        } else if (row > 0) {
            --row;
            // Taken before the join, so the cursor ends up at the seam: between "ab" and "cd" it
            // stands at 2.
            col = static_cast<int>(line().size());
            join_next();
        }
    }

    void del() {
        if (col < static_cast<int>(line().size())) line().erase(static_cast<std::size_t>(col), 1), changed = true;
        else join_next();
    }

    // The keys of the memo; false for a key it does not know.
    bool act(int k) {
        // When viewing, the cursor line follows the top line, so Up and Down scroll at once. When
        // editing they move the cursor line and leave the scrolling to `settle`.
        const int page = height();
        const bool view = !edit;
        switch (k) {
        case term::K_UP:
            if (view) first = std::max(0, first - 1), row = first;
            else --row;
            return true;
        case term::K_DOWN:
            if (view) first = std::min(std::max(0, count() - page), first + 1), row = first;
            else ++row;
            return true;
        case term::K_PGUP: first = std::max(0, first - page), row = view ? first : row - page; return true;
        case term::K_PGDN:
            // The top line stops where the last page is full: with 50 lines and 20 rows, `first`
            // goes no further than 30. In edit mode the cursor line moves by a page as well.
            first = std::min(std::max(0, count() - page), first + page);
            row = view ? first : row + page;
            return true;
        case term::K_CTRL_PGUP: first = row = col = 0; return true;
        case term::K_CTRL_PGDN: row = count() - 1, first = std::max(0, count() - page), col = 0; return true;
        case term::K_CTRL_HOME: row = first, col = 0, shift = 0; return true;
        case term::K_LEFT: col = std::max(0, col - 1); return true;
        case term::K_RIGHT: ++col; return true;
        case term::K_HOME: col = 0; return true;
        case term::K_END: col = static_cast<int>(line().size()); return true;
        case term::K_INS: READINSERT(!READINSERT()); return true;
        default: break;
        }
        // The keys below change the text, so a viewer stops here.
        if (view) return false;
        switch (k) {
        case term::K_ENTER: split(); return true;
        case term::K_BS: back_space(); return true;
        case term::K_DEL: del(); return true;
        case term::K_CTRL_Y:
            // Removing the last line leaves `row` one too high until `settle` corrects it; a sole
            // line is emptied instead, so that one remains.
            if (count() > 1) lines.erase(lines.begin() + row);
            else line().clear();
            col = 0, changed = true;
            return true;
        default: break;
        }
        if (k >= 32 && k <= 255) {
            type(static_cast<char>(k));
            return true;
        }
        return false;
    }
};

}  // namespace

MemoResult MEMOEDIT(const std::string& text, int top, int left, int bottom, int right, bool edit,
                    const std::function<int(int mode)>& keys, int line_len, int start_line) {
    auto& c = term::con();
    Memo m{memo_lines(text), top, left, bottom, right, edit, std::max(1, line_len)};
    // `start_line` counts from 1 and `row` from 0: 31 gives row 30, which then becomes the top
    // line. Values outside the text are clamped.
    m.row = std::clamp(start_line - 1, 0, m.count() - 1);
    m.first = m.row;
    m.settle();
    const int cursor = c.set_cursor(edit ? (READINSERT() ? 2 : 1) : 0);
    MemoResult res;
    if (keys) keys(ME_INIT);
    for (;;) {
        m.settle();
        m.draw();
        int k = INKEYTRAP(0);
        // The callback sees the key before the memo does; without a callback Esc aborts.
        int answer = keys ? keys(ME_UNKEY) : (k == term::K_ESC ? ME_ABORT : ME_DEFAULT);
        res.last_key = k;
        if (answer == ME_IGNORE) continue;
        if (answer == ME_SAVE || answer == ME_ABORT) {
            res.saved = answer == ME_SAVE;
            res.text = res.saved ? memo_join(m.lines) : text;
            break;
        }
        if (answer == ME_DATA) {
            // Puts the key in as text without passing it through the memo's key table.
            if (edit && k >= 32 && k <= 255) m.type(static_cast<char>(k));
            continue;
        }
        // Any other answer replaces the key, which lets a callback remap one, for example to
        // Ctrl+Home.
        if (answer != ME_DEFAULT) k = answer;
        if (k == term::K_ESC) {
            res.text = text;
            break;
        }
        if (k == term::K_CTRL_W) {
            res.saved = true;
            res.text = memo_join(m.lines);
            break;
        }
        if (!m.act(k)) continue;
        // The key may have toggled insert mode, which the cursor shape shows.
        if (edit) c.set_cursor(READINSERT() ? 2 : 1);
    }
    res.top_line = m.first + 1;
    c.set_cursor(cursor);
    return res;
}

// Returns the number of the chosen item from 1, or 0 when the list is left without a choice.
// `items` is a reference, and the callback may change the list behind it between rounds.
int ACHOICE(int top, int left, int bottom, int right, const std::vector<std::string>& items,
            const std::function<int(int mode, int& current, int& row)>& keys, int current, int row) {
    auto& c = term::con();
    const int height = bottom - top + 1, width = right - left + 1;
    const term::Attr normal = term::colour_attr(PWGETONECOLOR(2));
    const term::Attr bar = term::colour_attr(PWGETONECOLOR(17));
    const int cursor = c.set_cursor(0);
    int result = 0;
    for (;;) {
        const int n = static_cast<int>(items.size());
        if (n == 0) {
            int cur = 0, r = 0;
            // An empty list has no item to draw, so the callback decides; after AC_CONT the size
            // is looked at again.
            if (!keys || keys(AC_NOITEM, cur, r) != AC_CONT) break;
            continue;
        }
        current = std::clamp(current, 1, n);
        row = std::clamp(row, 0, std::min(height, n) - 1);
        row = std::min(row, current - 1);
        // Fills the window at the end of the list: with 18 rows, 30 items and `current` 30, `row`
        // becomes 17 and items 13 to 30 show. The limit `current - 1` makes a shorter list start
        // in the top row.
        if (n - current < height - 1 - row) row = std::min(current - 1, height - 1 - (n - current));
        const int first = current - row;  // item shown in the top row
        c.disp_begin();
        for (int r = 0; r < height; ++r) {
            int i = first + r;
            std::string s = i <= n ? items[static_cast<std::size_t>(i - 1)] : std::string();
            s.resize(static_cast<std::size_t>(width), ' ');
            c.say(top + r, left, s, i == current ? bar : normal);
        }
        c.disp_end();
        int mode = AC_IDLE;
        int k = INKEYTRAP(0);
        switch (k) {
        case term::K_UP:
            // `row` may go to -1 here, or to `height` on Down; the clamp in the next round brings
            // it back, and the list scrolls by one.
            if (current > 1) --current, --row;
            else mode = AC_HITTOP;
            break;
        case term::K_DOWN:
            if (current < n) ++current, ++row;
            else mode = AC_HITBOTTOM;
            break;
        case term::K_PGUP: current -= height; break;
        case term::K_PGDN: current += height; break;
        case term::K_HOME: case term::K_CTRL_PGUP: current = 1, row = 0; break;
        case term::K_END: case term::K_CTRL_PGDN: current = n, row = height - 1; break;
        default: mode = AC_EXCEPT; break;
        }
        // Page moves can overshoot, so the number is put in range before the callback uses it as
        // an index.
        current = std::clamp(current, 1, n);
        int answer = AC_CONT;
        if (mode != AC_EXCEPT) {
            // A move: the callback follows the current item.
            if (keys) keys(mode, current, row);
            continue;
        }
        if (keys) answer = keys(mode, current, row);
        else answer = k == term::K_ENTER ? AC_SELECT : k == term::K_ESC ? AC_ABORT : AC_CONT;
        if (answer == AC_ABORT) break;
        if (answer == AC_SELECT) {
            // The callback may have changed the list or `current`, so the result is fitted to the
            // present size.
            result = std::clamp(current, 1, static_cast<int>(items.size()));
            break;
        }
    }
    c.set_cursor(cursor);
    return result;
}

}  // namespace tarvel::ui
