/*
 * Runs menus and the menu bar as key loops that return the chosen item's number, or 0 when left
 * without one. PMENULINE calls PMENU for an item's submenu, PMENU calls itself for deeper ones,
 * and a result other than 0 closes each level on the way up. Callbacks and named functions go
 * through run_action, which shows them the screen saved before the bar opened and then brings the
 * menus back. The levels share one MenuState, where PMENU leaves its last key for the bar;
 * PMENULINE restores the earlier state at its end.
 */
#include "ui/menu.hpp"

#include <algorithm>

#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "ui/frame.hpp"
#include "ui/palette.hpp"
#include "ui/pmsg.hpp"
#include "ui/registry.hpp"
#include "ui/win.hpp"

namespace tarvel::ui {

namespace {

constexpr char kSubmenuMark = 16;  // ►

// The screen under the menus and the bar's redraw callback, kept by the module.
struct MenuState {
    std::string bar_screen;  // the full screen saved when a menu bar opened
    bool shown = false;      // the screen under the menus is shown (an action runs)
    Value bar_redraw;
    int last_key = 0;        // the key that ended the last menu
};

MenuState& ms() {
    static MenuState s;
    return s;
}

term::Attr colour(int palette, int entry) { return term::colour_attr(PGETONECOLOR(palette, entry)); }

std::string full_screen_save() {
    auto& c = term::con();
    int cur = c.current();
    c.select(0, false);
    std::string s = c.save_rect(0, 0, c.rows() - 1, c.cols() - 1);
    c.select(cur, false);
    return s;
}

void full_screen_restore(const std::string& s) {
    // An empty string means that no bar has saved a screen, as for a menu opened on its own; the
    // screen then stays as it is.
    if (s.empty()) return;
    auto& c = term::con();
    int cur = c.current();
    c.select(0, false);
    c.restore_rect(0, 0, c.rows() - 1, c.cols() - 1, s);
    c.select(cur, false);
}

// Runs a callback or a named function while the menu stays open.
void run_action(const Value& action) {
    auto& m = ms();
    int menu_window = PWCURWIN();
    PWSELECT(0);
    // An action may open a PMENU whose items run actions too. Only the outermost one swaps the
    // screens; an inner one finds `shown` set.
    bool outer = m.shown;
    std::string saved;
    if (!outer) {
        saved = full_screen_save();
        full_screen_restore(m.bar_screen);
        m.shown = true;
    }
    // The destructor undoes the swap when the action returns or throws. The menus' screen comes
    // back first, the bar's redraw runs over it, and the menu's window is selected last, if it is
    // still open.
    struct Back {
        MenuState& m;
        bool outer;
        std::string& saved;
        int window;
        ~Back() {
            if (!outer) {
                full_screen_restore(saved);
                m.shown = false;
            }
            if (m.bar_redraw.is_block()) m.bar_redraw.call();
            if (PWISOPEN(window)) PWSELECT(window);
        }
    } back{m, outer, saved, menu_window};
    if (action.is_block())
        action.call();
    else if (action.is_text())
        call_function(action.text());
}

bool has_action(const PMITEM& it) {
    return it.submenu || it.action.is_number() || it.action.is_block() || (it.action.is_text() && !text::alltrim(it.action.text()).empty());
}

// The prompt is measured with its tilde, which leaves a spare cell. The 2 is for the leading blank
// and the last column: "~Open" and "~Quit it" (8) give 10, or 11 when some item has a submenu.
int width_of(const std::vector<PMITEM>& items) {
    int w = 0;
    bool sub = false;
    for (const auto& it : items) {
        if (it.separator) continue;
        w = std::max(w, static_cast<int>(it.prompt.size()));
        sub = sub || it.submenu != nullptr;
    }
    return w + 2 + (sub ? 1 : 0);
}

// The item whose hot letter the key gives: its letter typed chooses the item, Alt with it only moves to it.
// Leaves `cur` and `choose` alone when no item answers.
void hot_item(const std::vector<PMITEM>& items, int key, int& cur, bool& choose) {
    // The first match from the top wins. Disabled items match too; the callers refuse them after
    // the move.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].separator) continue;
        HotKey hk = hot_key(items[i].prompt);
        if (hot_typed(hk, key)) {
            cur = static_cast<int>(i) + 1;
            choose = true;
            return;
        }
        if (hot_alt(hk, key)) {
            cur = static_cast<int>(i) + 1;
            return;
        }
    }
}

// Draws one menu's items in the current window and steps among them; item numbers count from 1,
// rows from 0. The list is held by reference and its size taken once, so it must outlive the run
// and keep its length.
class MenuRun {
public:
    MenuRun(const std::vector<PMITEM>& items, int palette, int width)
        : items_(items), palette_(palette), w_(width), n_(static_cast<int>(items.size())) {}

    void draw_all() {
        for (int i = 1; i <= n_; ++i) draw(i, false);
    }

    void draw(int i, bool highlighted) {
        auto& c = term::con();
        const PMITEM& it = items_[static_cast<std::size_t>(i - 1)];
        int row = i - 1;
        if (it.separator) {
            c.say(row, 0, std::string(static_cast<std::size_t>(w_), static_cast<char>(0xC4)), colour(palette_, 2));
            if (highlighted) c.colour_rect(row, 0, row, w_ - 1, colour(palette_, 17));
            return;
        }
        std::string line = " " + text::padr(strip_tilde(it.prompt), static_cast<std::size_t>(std::max(0, w_ - 2)));
        line += it.submenu ? kSubmenuMark : ' ';
        c.say(row, 0, line, colour(palette_, it.enabled ? 2 : 10));
        // The leading blank makes up for the removed tilde: "E~xit" has the tilde at 1 and is
        // shown as " Exit", with the x in column 2.
        auto tilde = it.prompt.find('~');
        if (tilde != std::string::npos && tilde + 1 < it.prompt.size())
            c.say(row, static_cast<int>(tilde) + 1, it.prompt.substr(tilde + 1, 1), colour(palette_, 19));
        if (highlighted) c.colour_rect(row, 0, row, w_ - 1, colour(palette_, it.enabled ? 17 : 18));
    }

    // Brings a step past either end back into the list: with 5 items 0 becomes 5 and 6 becomes 1.
    int wrap(int i) const { return (i - 1 + n_) % n_ + 1; }

    // The first item from i in direction dir that is not a separator; i itself when every item is one.
    int skip(int i, int dir) const {
        int j = i;
        for (int t = 0; t < n_; ++t) {
            if (!items_[static_cast<std::size_t>(j - 1)].separator) return j;
            j = wrap(j + dir);
        }
        return i;
    }

    const PMITEM& at(int i) const { return items_[static_cast<std::size_t>(i - 1)]; }
    int size() const { return n_; }

private:
    const std::vector<PMITEM>& items_;
    int palette_;
    int w_;
    int n_;
};

}  // namespace

int PMENU(std::optional<int> row, std::optional<int> col, const std::vector<PMITEM>& items, int start, int palette,
          std::optional<int> mode, bool pull_down) {
    if (items.empty()) return 0;
    const int w = width_of(items);
    const bool positioned = row && col;
    PWDESC d;
    d.palette = 2;
    d.height = static_cast<int>(items.size()) + 2;
    d.width = w + 2;
    d.never_inactive = true;
    d.dim_below = false;
    d.top = row;
    d.left = col;
    d.frame = true;
    d.shadow = true;
    d.mode = mode;
    int handle = XPWOPEN(d);
    if (handle < 0) return 0;

    MenuRun run(items, palette, w);
    run.draw_all();
    const int n = run.size();
    int cur = start >= 1 && start <= n ? start : 1;
    cur = run.skip(cur, +1);
    // XPWCLOSE takes no handle, so the menu's window is made current first. An action may have
    // closed it already, and then only the result is passed on.
    auto close = [&](int result) {
        if (PWISOPEN(handle)) {
            if (PWCURWIN() != handle) PWSELECT(handle, true);
            XPWCLOSE();
        }
        return result;
    };

    for (;;) {
        run.draw(cur, true);
        const PMITEM& hi = run.at(cur);
        // The help mark is pushed only while a key is awaited, so submenus and actions do not run
        // under this item's mark.
        bool pushed = !hi.separator && !hi.help.is_nil() && hooks().help_push;
        if (pushed) hooks().help_push(hi.help);
        int k = INKEYTRAP(0);
        if (pushed && hooks().help_pop) hooks().help_pop();
        // PMENULINE reads this after a pull-down returns 0, to tell Left and Right from Esc.
        ms().last_key = k;
        // The highlight comes off before `cur` changes, so no case below has to repaint the item
        // it leaves.
        run.draw(cur, false);

        bool choose = false;
        switch (k) {
            case term::K_ESC:
            case term::K_F10: return close(0);
            case term::K_DOWN:
            case term::K_RIGHT:
                if (pull_down && k == term::K_RIGHT) return close(0);
                cur = run.skip(run.wrap(cur + 1), +1);
                continue;
            case term::K_UP:
            case term::K_LEFT:
                if (pull_down && k == term::K_LEFT) return close(0);
                cur = run.skip(run.wrap(cur - 1), -1);
                continue;
            case term::K_PGUP:
            case term::K_HOME: cur = run.skip(1, +1); continue;
            case term::K_PGDN:
            case term::K_END: cur = run.skip(n, -1); continue;
            case term::K_ENTER: choose = true; break;
            default: hot_item(items, k, cur, choose);
        }
        if (!choose) continue;

        const PMITEM& it = run.at(cur);
        // Refusing leaves the menu open. A separator can be current only when the list holds
        // nothing else.
        if (it.separator || !it.enabled || !has_action(it)) continue;
        if (it.submenu) {
            if (positioned) {
                term::Rect o = term::con().outer();
                int m = PWDSKTOP();
                // The submenu gets a row but no column, which is left to the placement mode. On 80
                // columns the limit is 48: a left edge at 49 or beyond turns mode 1 into 2 and 3
                // into 4, any other the reverse.
                if (o.left > 0.6 * term::con().cols()) {
                    if (m == 1) PWDSKTOP(2);
                    if (m == 3) PWDSKTOP(4);
                } else {
                    if (m == 2) PWDSKTOP(1);
                    if (m == 4) PWDSKTOP(3);
                }
            }
            // The item is on screen row top + cur, below the frame, and the submenu opens one row
            // lower: with top 1, item 3 is on row 4 and the submenu starts at 5.
            int sub_row = term::con().outer().top + cur + 1;
            int r = PMENU(sub_row, std::nullopt, *it.submenu, 1, palette, PWDSKTOP(), false);
            // A 0 means the submenu was left without a choice, so this menu goes on; a numeric
            // action of 0 in a submenu has the same effect.
            if (r != 0) return close(r);
            if (PWCURWIN() != handle && PWISOPEN(handle)) PWSELECT(handle, true);
            continue;
        }
        if (it.action.is_number()) return close(static_cast<int>(it.action.num().to_int()));
        run_action(it.action);
    }
}

int PMENULINE(int row, int col, int width, const std::vector<PMITEM>& items, int start, std::optional<int> esc,
              int palette, Value redraw) {
    auto& m = ms();
    const int n = static_cast<int>(items.size());
    if (n == 0) return 0;
    // Kept whole and put back on both later ways out, since this bar may be running inside an
    // action of another one.
    MenuState kept = m;
    m.shown = false;
    m.bar_redraw = redraw;
    PWSELECT(0);
    m.bar_screen = full_screen_save();

    PWDESC d;
    d.palette = 2;
    d.height = 1;
    d.width = width;
    d.never_inactive = true;
    d.dim_below = true;
    d.top = row;
    d.left = col;
    int handle = XPWOPEN(d);
    if (handle < 0) {
        m = kept;
        return 0;
    }

    // Column of each item, needed again to place its pull-down. "~File" and "~Edit" take 4 + 2
    // cells each, so a third item starts at 12.
    std::vector<int> at(static_cast<std::size_t>(n));
    auto draw = [&](int i, bool current) {
        auto& c = term::con();
        const PMITEM& it = items[static_cast<std::size_t>(i - 1)];
        std::string label = " " + strip_tilde(it.prompt) + " ";
        int x = at[static_cast<std::size_t>(i - 1)];
        c.say(0, x, label, colour(palette, it.enabled ? 2 : 10));
        auto tilde = it.prompt.find('~');
        if (tilde != std::string::npos && tilde + 1 < it.prompt.size())
            c.say(0, x + static_cast<int>(tilde) + 1, it.prompt.substr(tilde + 1, 1), colour(palette, 19));
        if (current)
            c.colour_rect(0, x, 0, x + static_cast<int>(label.size()) - 1, colour(palette, it.enabled ? 17 : 18));
    };
    int x = 0;
    for (int i = 1; i <= n; ++i) {
        at[static_cast<std::size_t>(i - 1)] = x;
        x += static_cast<int>(strip_tilde(items[static_cast<std::size_t>(i - 1)].prompt).size()) + 2;
        draw(i, false);
    }
    const int esc_item = esc && *esc >= 1 && *esc <= n ? *esc : n;
    int cur = start >= 1 && start <= n ? start : 1;
    if (m.bar_redraw.is_block()) m.bar_redraw.call();

    int result = 0;
    bool open_pull = false;
    for (;;) {
        draw(cur, true);
        int k = 0;
        // Set when a pull-down was left sideways: the neighbour's submenu opens with no key read.
        // The flag is cleared at once, so a disabled neighbour makes the bar wait for a key.
        bool choose = open_pull;
        open_pull = false;
        if (!choose) {
            k = INKEYTRAP(0);
            draw(cur, false);
            switch (k) {
                case term::K_RIGHT: cur = cur % n + 1; continue;
                case term::K_LEFT:
                case term::K_UP: cur = cur == 1 ? n : cur - 1; continue;
                case term::K_PGUP:
                case term::K_HOME: cur = 1; continue;
                case term::K_PGDN:
                case term::K_END: cur = n; continue;
                case term::K_ESC:
                    // The first Esc only moves to the escape item, and Esc on that item chooses
                    // it; F10 does both in one key.
                    if (cur != esc_item) {
                        cur = esc_item;
                        continue;
                    }
                    choose = true;
                    break;
                case term::K_F10: cur = esc_item; choose = true; break;
                case term::K_ENTER:
                case term::K_DOWN: choose = true; break;
                default: hot_item(items, k, cur, choose);
            }
        }
        if (!choose) continue;
        const PMITEM& it = items[static_cast<std::size_t>(cur - 1)];
        if (!it.enabled || !has_action(it)) continue;
        if (it.submenu) {
            term::Rect o = term::con().outer();
            int r = PMENU(o.top + 1, o.left + at[static_cast<std::size_t>(cur - 1)], *it.submenu, 1, palette,
                          std::nullopt, true);
            if (PWCURWIN() != handle && PWISOPEN(handle)) PWSELECT(handle, true);
            if (r != 0) {
                result = r;
                break;
            }
            // PMENU returns 0 for Left, Right, Esc and F10 alike; only the first two move on along
            // the bar.
            if (m.last_key == term::K_LEFT || m.last_key == term::K_RIGHT) {
                draw(cur, false);
                cur = m.last_key == term::K_RIGHT ? cur % n + 1 : (cur == 1 ? n : cur - 1);
                open_pull = items[static_cast<std::size_t>(cur - 1)].submenu != nullptr;
            }
            continue;
        }
        if (it.action.is_number()) {
            result = static_cast<int>(it.action.num().to_int());
            break;
        }
        run_action(it.action);
    }
    if (PWISOPEN(handle)) {
        if (PWCURWIN() != handle) PWSELECT(handle, true);
        XPWCLOSE();
    }
    m = kept;
    return result;
}

}  // namespace tarvel::ui
