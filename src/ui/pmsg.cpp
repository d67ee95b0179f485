/*
 * Shows message boxes with a row of buttons and returns the number of the pressed one. PMSG offers
 * the message to the installed route first, and only without an answer from it lays out and opens
 * a box, runs the buttons and closes it; PSOOB opens a box without buttons and leaves it up. A
 * ButtonRow carries the state from PNEWMENUBU, which draws the row, to PRUNMENUBU, which reads
 * keys until a button is pressed. The label and hot-letter helpers also serve the menus.
 */
#include "ui/pmsg.hpp"

#include <algorithm>

#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "ui/frame.hpp"
#include "ui/win.hpp"

namespace tarvel::ui {

namespace {

MessageRoute& message_route() {
    static MessageRoute route;
    return route;
}

constexpr unsigned char kMarkLeft = 16;   // ► in a current button's first cell
constexpr unsigned char kMarkRight = 17;  // ◄ in its last cell

term::Attr entry(int e) { return term::colour_attr(PWGETONECOLOR(e)); }

int count_without_tilde(std::string_view s) {
    return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return c != '~'; }));
}

// A line of a message: its pieces between runs of "~" alternate normal (entry 2) and highlight (entry 10).
void say_marked(int row, int col, std::string_view line) {
    auto& c = term::con();
    bool hi = false;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '~') {
            while (i < line.size() && line[i] == '~') ++i;
            // A run of tildes switches once whatever its length and takes no column, since `col`
            // advances by shown characters only.
            hi = !hi;
            continue;
        }
        std::size_t start = i;
        while (i < line.size() && line[i] != '~') ++i;
        c.say(row, col, line.substr(start, i - start), entry(hi ? 10 : 2));
        col += static_cast<int>(i - start);
    }
}

std::string label_of(const PMBUTTON& b) { return " " + strip_tilde(b.text) + " "; }

// The current button is drawn without a shadow, so the shadow must be there from an earlier plain
// drawing, which PNEWMENUBU makes for each button.
void draw_button(const ButtonRow& r, int i, bool current) {
    auto& c = term::con();
    const PMBUTTON& b = r.buttons[static_cast<std::size_t>(i - 1)];
    std::string label = label_of(b);
    int len = static_cast<int>(label.size());
    if (current) {
        label.front() = static_cast<char>(kMarkLeft);
        label.back() = static_cast<char>(kMarkRight);
        c.say(b.row, b.col, label, entry(24));
        return;
    }
    c.say(b.row, b.col, label, entry(i == r.esc ? 21 : 20));
    auto tilde = b.text.find('~');
    if (tilde != std::string::npos && tilde + 1 < b.text.size())
        c.say(b.row, b.col + static_cast<int>(tilde) + 1, b.text.substr(tilde + 1, 1), entry(22));
    // A label of 5 cells at column 10 gets upper half blocks in columns 11 to 15 of the row
    // beneath and a lower half block in column 15 beside it.
    c.say(b.row + 1, b.col + 1, std::string(static_cast<std::size_t>(len), static_cast<char>(0xDF)), entry(23));
    c.say(b.row, b.col + len, std::string(1, static_cast<char>(0xDC)), entry(23));
}

// Shows the button pushed in: label and shadow are wiped over two rows, and the label returns one
// cell to the right, where the shadow was. The refresh before the sleep keeps that state in view
// for a tenth of a second.
int press(ButtonRow& r, int i) {
    auto& c = term::con();
    const PMBUTTON& b = r.buttons[static_cast<std::size_t>(i - 1)];
    std::string label = label_of(b);
    int len = static_cast<int>(label.size());
    c.say(b.row, b.col, std::string(static_cast<std::size_t>(len + 1), ' '), entry(2));
    c.say(b.row + 1, b.col, std::string(static_cast<std::size_t>(len + 1), ' '), entry(2));
    c.say(b.row, b.col + 1, label, entry(24));
    c.refresh();
    c.sleep(0.1);
    r.current = i;
    return i;
}

struct BoxLayout {
    std::vector<std::string> items;
    int width = 0;
    int height = 0;
};

// Items and size of a message box; `extra` is the height beyond the lines (4 with buttons, 2 without).
BoxLayout layout(std::string_view text, int buttons_width, bool with_buttons) {
    BoxLayout l;
    term::Rect board = term::con().board();
    // Lines wider than the board less the frame are wrapped; the others stay as they are.
    const int inner = board.width() - 2;
    // The first item is the title and is not wrapped. Longer lines are cut to inner - 2, which
    // leaves a blank cell at either side.
    for (auto& it : split_items(text, 24)) {
        if (l.items.empty() || count_without_tilde(it) <= inner) {
            l.items.push_back(std::move(it));
            continue;
        }
        for (auto& piece : wrap_box_line(it, inner - 2)) l.items.push_back(std::move(piece));
    }
    l.width = std::max(40, buttons_width + 2);
    for (const auto& it : l.items) l.width = std::max(l.width, static_cast<int>(it.size()) + 2);
    auto height_of = [&](std::size_t n) {
        // A title and two lines make 4 + 1 + 3 = 8: two frame rows, a blank, the lines, a blank,
        // the buttons and their shadow. Without buttons the same text takes 2 + 1 + 2 = 5.
        if (with_buttons) return 4 + (n > 0 ? 1 : 0) + (n > 1 ? static_cast<int>(n) : 0);
        return 2 + (n > 0 ? 1 : 0) + (n > 1 ? static_cast<int>(n) - 1 : 0);
    };
    // The box fits the window board, dropping the lines that do not fit rather than its buttons.
    while (l.items.size() > 1 && height_of(l.items.size()) > board.height()) l.items.pop_back();
    l.height = height_of(l.items.size());
    l.width = std::min(l.width, board.width());
    return l;
}

int open_box(const BoxLayout& l, int palette) {
    PWDESC d;
    d.palette = palette;
    d.height = l.height;
    d.width = l.width;
    d.dim_below = true;
    if (!l.items.empty()) d.title = strip_tilde(l.items.front());
    d.frame = true;
    d.shadow = true;
    d.mode = 5;
    int h = XPWOPEN(d);
    if (h < 0) return h;
    // The first item already stands in the frame as the title; item 2 goes on row 1, below a blank
    // row.
    for (std::size_t i = 2; i <= l.items.size(); ++i) {
        const std::string& line = l.items[i - 1];
        say_marked(static_cast<int>(i) - 1, (l.width - 2 - count_without_tilde(line)) / 2, line);
    }
    return h;
}

}  // namespace

// Breaks the shown characters at the last blank that fits, else after a slash, else at the full
// width. "one two three" in width 7 gives "one two" and "three".
std::vector<std::string> wrap_box_line(std::string_view line, int width) {
    if (count_without_tilde(line) <= std::max(1, width)) return {std::string(line)};
    width = std::max(1, width);
    // The characters shown, each with the highlight it is shown in.
    struct Shown {
        char ch;
        bool hi;
    };
    std::vector<Shown> v;
    bool hi = false;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '~') {
            while (i < line.size() && line[i] == '~') ++i;
            hi = !hi;
            continue;
        }
        v.push_back({line[i++], hi});
    }
    // A piece with its highlight marked again from the normal colour.
    auto piece = [&](std::size_t from, std::size_t to) {
        // Each piece starts in the normal colour, as say_marked does, so a highlight cut in two is
        // marked again: "~abc def~" in width 3 gives "~abc" and "~def".
        std::string out;
        bool on = false;
        for (std::size_t i = from; i < to; ++i) {
            if (v[i].hi != on) {
                out += '~';
                on = v[i].hi;
            }
            out += v[i].ch;
        }
        return out;
    };
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t n = v.size();
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (n - pos > w) {
        const std::size_t end = pos + w;  // the first character that does not fit
        std::size_t cut = end, next = end;
        std::size_t blank = end + 1;
        // `end` is included because a blank just behind the last fitting character lets the piece
        // use the full width. The test of v[i - 1] finds the start of a run of blanks, so the
        // whole run is dropped.
        for (std::size_t i = end; i > pos; --i)
            if (v[i].ch == ' ' && v[i - 1].ch != ' ') {
                blank = i;
                break;
            }
        if (blank <= end) {
            cut = blank;
            next = blank;
        } else {
            for (std::size_t i = end; i-- > pos;)
                if (v[i].ch == '/') {
                    // A slash counts only when its piece fills at least half the width; an earlier
                    // one would fill less, so the search stops at the first met. "C:/data/reports"
                    // in width 10 gives "C:/data/", 8 cells, and "reports".
                    if (i + 1 - pos >= (w + 1) / 2) cut = next = i + 1;
                    break;
                }
        }
        out.push_back(piece(pos, cut));
        // Each cut lies beyond the old `pos`, which makes the loop end.
        pos = next;
        while (pos < n && v[pos].ch == ' ') ++pos;
    }
    if (pos < n) out.push_back(piece(pos, n));
    return out;
}

// Separators in a row give no empty item: "Title;;Line|" gives "Title" and "Line". Text after the
// first `max` items is left out.
std::vector<std::string> split_items(std::string_view text, std::size_t max) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < max) {
        while (i < text.size() && (text[i] == '|' || text[i] == ';')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != '|' && text[i] != ';') ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

std::string strip_tilde(std::string_view label) {
    std::string out;
    for (char c : label)
        if (c != '~') out += c;
    return out;
}

HotKey hot_key(std::string_view label) {
    HotKey hk;
    auto pos = label.find('~');
    if (pos == std::string_view::npos || pos + 1 >= label.size()) return hk;
    char letter = static_cast<char>(text::upper(static_cast<unsigned char>(label[pos + 1])));
    // The same position in the three tables belongs to one key, so a letter found in either layout
    // gives its partner and its scan code. A letter in neither layout, or beyond the scan table,
    // leaves the label without a hot key.
    std::string lat = frame_text("PCKEYLAT"), rus = frame_text("PCKEYRUS"), alt = frame_text("PCKEYALTLOW");
    std::size_t p = lat.find(letter);
    bool latin = p != std::string::npos;
    if (!latin) p = rus.find(letter);
    if (p == std::string::npos || p >= alt.size()) return hk;
    hk.letter = letter;
    hk.other = latin ? (p < rus.size() ? rus[p] : 0) : (p < lat.size() ? lat[p] : 0);
    hk.scan = static_cast<unsigned char>(alt[p]);
    return hk;
}

bool hot_typed(const HotKey& hk, int key) {
    // The range is checked before the cast, which would fold a larger key code onto a letter.
    if (hk.letter == 0 || key < 1 || key > 255) return false;
    char u = static_cast<char>(text::upper(static_cast<unsigned char>(key)));
    return u == hk.letter || u == hk.other;
}

bool hot_alt(const HotKey& hk, int key) {
    return hk.scan != 0 && key >= term::kAltBase && key < term::kAltBase + 256 && key - term::kAltBase == hk.scan;
}

ButtonRow PNEWMENUBU(const std::vector<PMBUTTON>& buttons, int start, std::optional<int> esc) {
    ButtonRow r;
    r.buttons = buttons;
    int n = static_cast<int>(buttons.size());
    r.current = start >= 1 && start <= n ? start : 1;
    r.esc = esc && *esc >= 1 && *esc <= n ? *esc : n;
    for (const auto& b : buttons) {
        HotKey hk = hot_key(b.text);
        // One character is added per button even when it has no hot letter, so position i - 1
        // means button i in the three strings.
        r.letters += hk.letter;
        r.other += hk.other;
        r.scans += static_cast<char>(hk.scan);
    }
    for (int i = 1; i <= n; ++i) draw_button(r, i, false);
    return r;
}

int PRUNMENUBU(ButtonRow& r) {
    const int n = static_cast<int>(r.buttons.size());
    if (n == 0) return 0;
    auto hot = [&](int i) {
        return HotKey{r.letters[static_cast<std::size_t>(i - 1)], r.other[static_cast<std::size_t>(i - 1)],
                      static_cast<unsigned char>(r.scans[static_cast<std::size_t>(i - 1)])};
    };
    auto move_to = [&](int i) {
        if (i == r.current) return;
        draw_button(r, r.current, false);
        r.current = i;
        draw_button(r, r.current, true);
    };
    draw_button(r, r.current, true);
    for (;;) {
        int k = INKEYTRAP(0);
        // A single button is pressed by whatever key comes first, Esc included.
        if (n == 1) return press(r, 1);
        switch (k) {
            case term::K_ESC: move_to(r.esc); return press(r, r.esc);
            case term::K_DOWN:
            case term::K_RIGHT:
            case term::K_SPACE: move_to(r.current % n + 1); continue;
            case term::K_UP:
            case term::K_LEFT: move_to(r.current == 1 ? n : r.current - 1); continue;
            case term::K_PGUP:
            case term::K_HOME: move_to(1); continue;
            case term::K_PGDN:
            case term::K_END: move_to(n); continue;
            case term::K_ENTER:
            case term::K_F10: return press(r, r.current);
            default: break;
        }
        for (int i = 1; i <= n; ++i) {
            if (hot_typed(hot(i), k)) {
                move_to(i);
                return press(r, i);
            }
            // Alt only moves the mark; the search ends and the next key is awaited.
            if (hot_alt(hot(i), k)) {
                move_to(i);
                break;
            }
        }
    }
}

int PMENUBUT(const std::vector<PMBUTTON>& buttons, int start, std::optional<int> esc) {
    ButtonRow r = PNEWMENUBU(buttons, start, esc);
    return PRUNMENUBU(r);
}

MessageRoute set_message_route(MessageRoute route) {
    MessageRoute old = std::move(message_route());
    // The earlier route goes back to the caller, who can install it again later.
    message_route() = std::move(route);
    return old;
}

int PMSG(std::string_view text, std::string_view buttons, int start, std::optional<int> esc, int palette) {
    std::vector<std::string> labels = split_items(buttons);
    bool given = !labels.empty();
    if (!given) labels = {" ~Ok "};
    const OperatorWait operator_wait;
    if (message_route()) {
        const int n = static_cast<int>(labels.size());
        // Both numbers are brought into 1 to n as in PNEWMENUBU, so the route gets usable ones
        // even when `buttons` is empty and the single label is Ok.
        const int first = start >= 1 && start <= n ? start : 1;
        const int cancel = esc && *esc >= 1 && *esc <= n ? *esc : n;
        if (auto answer = message_route()(text, buttons, first, cancel)) return *answer;
    }
    int total = 0;
    // "~Yes" is shown as 5 cells and a shadow, 6 of its 8, which leaves 2 between buttons. With
    // "~No" the total is 15, and in a box of 40 the two start at columns 12 and 20.
    for (const auto& l : labels) total += static_cast<int>(l.size()) + 4;
    BoxLayout l = layout(text, given ? total : 0, true);
    // Here 0 tells that the box could not be opened; button numbers start at 1.
    if (open_box(l, palette) < 0) return 0;

    // Last but one row inside the frame, above the shadow: a height of 8 has inside rows 0 to 5
    // and puts the buttons on 4.
    const int row = l.height - 4;
    std::vector<PMBUTTON> row_buttons;
    if (given) {
        int col = (l.width - total) / 2;
        for (const auto& label : labels) {
            row_buttons.push_back({row, col, label});
            col += static_cast<int>(label.size()) + 4;
        }
    } else {
        row_buttons.push_back({row, l.width / 2 - 4, labels.front()});
    }
    int pressed = PMENUBUT(row_buttons, start, esc);
    XPWCLOSE();
    return pressed;
}

void PSOOB(std::string_view text, int palette) {
    BoxLayout l = layout(text, 0, false);
    open_box(l, palette);
    // No key is read here, so the refresh brings the box to the screen; closing its window is left
    // to the caller.
    term::con().refresh();
}

}  // namespace tarvel::ui
