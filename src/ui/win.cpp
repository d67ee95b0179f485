/*
 * Keeps a stack of window handles over the console layer and draws windows from a record held for
 * each handle. Object, margin and display calls act on the top of the stack, so a window must be
 * opened or selected first. Opening, selecting and closing save or restore the cursor, colour and
 * status line as the current window changes. Objects raise the margins in the record; drawing
 * lifts the margins, paints in whole-window coordinates and applies them again. One shared manager
 * holds the records, the stack and the global modes.
 */
#include "ui/win.hpp"

#include <algorithm>
#include <map>

#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "ui/frame.hpp"
#include "ui/palette.hpp"

namespace tarvel::ui {

namespace {

// A drawing callback with its five arguments. `first` and `state` live here so that they last from
// one display to the next.
struct DrawObject {
    bool enabled = true;
    Value draw;
    Value args[5];
    bool first = true;
    Value state;
};

// The live record of an open window.
struct WinRec {
    PWDESC desc;
    int height = 0, width = 0;
    int crow = 0, ccol = 0;  // cursor when the window was left
    std::string colour;      // colour when the window was left
    std::string status;      // status line when the window was left
    // Margins measured from the window's edges. Changing them here has no effect on the console
    // until `apply_margins` runs.
    int mt = 0, ml = 0, mb = 0, mr = 0;
    bool inactive = false;
    bool needs_draw = true;
    // Standard objects.
    bool has_frame = false;
    bool has_title = false;
    int title_offset = 0;
    std::string title;  // padded to the title width
    // The text as given, kept so that the title can be padded again when a frame is added later.
    std::string title_text;
    char title_align = 'C';
    bool has_footer = false;
    std::string footer;  // padded to the window width
    char footer_align = 'C';
    bool has_vbar = false, has_hbar = false;
    PSCRBAR vbar, hbar;
    int vpos = 1, hpos = 1;
    std::vector<DrawObject> drawers;  // objects 6 and on
};

struct Manager {
    std::map<int, WinRec> open;
    // Entry 0, the full screen, stays at the bottom, so `back()` is always valid. A handle can
    // occur more than once, and closed handles can linger below the top.
    std::vector<int> stack{0};
    int default_mode = 1;
    int screen_row = 0, screen_col = 0;
    std::string screen_colour = "W/N";
    bool all_inactive = false;
    // Set while XPWOPEN adds the first objects, to hold back a redraw after each one.
    bool opening = false;
};

Manager& mgr() {
    static Manager m;
    return m;
}

// Null for the full screen and for closed handles; callers use this to tell a window from the
// screen.
WinRec* rec(int h) {
    auto it = mgr().open.find(h);
    return it == mgr().open.end() ? nullptr : &it->second;
}

WinRec* current_rec() { return rec(mgr().stack.back()); }

int num(const Value& v, int dflt) { return v.is_number() ? static_cast<int>(v.num().to_int()) : dflt; }

// Only the first letter counts, in either case; anything but L, R or C gives the default.
char align_of(const Value& v, char dflt) {
    if (!v.is_text() || v.text().empty()) return dflt;
    char c = static_cast<char>(text::upper(static_cast<unsigned char>(v.text()[0])));
    return c == 'L' || c == 'R' || c == 'C' ? c : dflt;
}

// "C" centred, "L" blanks on the left (text flush right), "R" blanks on the right.
std::string pad_aligned(std::string_view s, int width, char align) {
    // Also keeps a negative width from turning into a huge length in the cast below.
    if (width <= 0) return {};
    std::string t(s.substr(0, static_cast<std::size_t>(width)));
    std::size_t room = static_cast<std::size_t>(width) - t.size();
    if (align == 'L') return std::string(room, ' ') + t;
    if (align == 'R') return t + std::string(room, ' ');
    // An odd blank goes to the right: "abc" in 8 columns gets 2 blanks before and 3 after.
    return std::string(room / 2, ' ') + t + std::string(room - room / 2, ' ');
}

void set_title(WinRec& r, std::string_view text, char align) {
    r.title_text = std::string(text);
    // With a frame and a display class other than 1 the title leaves both corners visible: a width
    // of 20 gives 18 columns from column 1.
    r.title_offset = r.has_frame && display_class() != 1 ? 1 : 0;
    r.title_align = align;
    r.title = pad_aligned(text, r.width - 2 * r.title_offset, align);
}

void set_footer(WinRec& r, std::string_view text, char align) {
    r.footer_align = align;
    r.footer = pad_aligned(text, r.width, align);
}

std::string colour_entry(int palette, int e) { return PGETONECOLOR(palette, e); }

// The inactive entries lie 8 above the active ones (6 and 14, 5 and 13), the same distance as for
// frame, title and footer in `draw_window`.
void bar_colours(PSCRBAR& b, int palette) {
    b.colours[0] = colour_entry(palette, 6);
    b.colours[1] = colour_entry(palette, 5);
    b.colours[2] = colour_entry(palette, 14);
    b.colours[3] = colour_entry(palette, 13);
}

void apply_margins(const WinRec& r) {
    auto& c = term::con();
    // The reset comes first so that margins that are all zero really leave the whole window open.
    c.reset_margins();
    if (r.mt || r.ml || r.mb || r.mr) c.change_margins(r.mt, r.ml, r.mb, r.mr);
}

// Keeps the cursor, colour and status line of the window (or the full screen) being left.
void keep_state(int h) {
    auto& c = term::con();
    if (WinRec* r = rec(h)) {
        r->crow = c.row();
        r->ccol = c.col();
        r->colour = c.colour();
        r->status = PSTAT();
    } else {
        // The full screen has no record, so its state goes into the manager; no status line is
        // kept for it.
        mgr().screen_row = c.row();
        mgr().screen_col = c.col();
        mgr().screen_colour = c.colour();
    }
}

// The caller must already have selected `h` on the console and applied its margins, as the cursor
// is set in the coordinates then in force. An empty saved status leaves the present line alone.
void give_back_state(int h) {
    auto& c = term::con();
    if (WinRec* r = rec(h)) {
        c.set_colour(r->colour);
        c.set_pos(r->crow, r->ccol);
        if (!r->status.empty()) PRESTSTAT(r->status);
    } else {
        c.set_colour(mgr().screen_colour);
        c.set_pos(mgr().screen_row, mgr().screen_col);
    }
}

void draw_bar(const PSCRBAR& b, int position, bool inactive) {
    auto& c = term::con();
    term::Attr arrows = term::colour_attr(b.colours[inactive ? 2 : 0]);
    term::Attr track = term::colour_attr(b.colours[inactive ? 3 : 1]);
    auto ch = [](const char* name) {
        std::string s = frame_text(name);
        return static_cast<unsigned char>(s.empty() ? ' ' : s[0]);
    };
    int total = b.total;
    // Gives the thumb's offset in a track of `n` cells. With 8 cells, position 5 of 10 gives 4;
    // position 0 is lifted to 1 so that the thumb stays off the arrow. PSETSCROLL keeps the
    // position within the total, so the offset does not pass `n`. The wide product avoids
    // overflow.
    auto thumb = [&](int n) {
        int off = total > 0 ? static_cast<int>(static_cast<long long>(n) * position / total) : 0;
        return std::max(1, off);
    };
    if (b.vertical) {
        c.fill(b.top, b.left, b.top, b.left, ch("PCARRT"), arrows);
        c.fill(b.bottom, b.left, b.bottom, b.left, ch("PCARRB"), arrows);
        if (b.bottom - b.top > 1) c.fill(b.top + 1, b.left, b.bottom - 1, b.left, ch("PCVSCROLL"), track);
        int n = b.bottom - b.top - 1;
        if (n > 0) c.fill(b.top + thumb(n), b.left, b.top + thumb(n), b.left, ch("PCVSCROLLBUTT"), track);
    } else if (display_class() == 1) {
        c.fill(b.top, b.left, b.top, b.left, ch("PCARRL"), arrows);
        c.fill(b.top, b.right - 1, b.top, b.right - 1, ch("PCARRR"), arrows);
        // Display class 1 leaves a cell free beside each arrow. For columns 0 to 19 the arrows
        // stand at 0 and 18 and the track fills 2 to 16, which are the 15 cells that `n` counts.
        if (b.right - 3 >= b.left + 2) c.fill(b.top, b.left + 2, b.top, b.right - 3, ch("PCHSCROLL"), track);
        int n = b.right - b.left - 4;
        if (n > 0) {
            int col = b.left + 1 + thumb(n);
            c.fill(b.top, col, b.top, col, ch("PCHSCROLLBUTT"), track);
        }
    } else {
        c.fill(b.top, b.left, b.top, b.left, ch("PCARRL"), arrows);
        c.fill(b.top, b.right, b.top, b.right, ch("PCARRR"), arrows);
        if (b.right - b.left > 1) c.fill(b.top, b.left + 1, b.top, b.right - 1, ch("PCHSCROLL"), track);
        int n = b.right - b.left - 1;
        if (n > 0) c.fill(b.top, b.left + thumb(n), b.top, b.left + thumb(n), ch("PCHSCROLLBUTT"), track);
    }
}

void draw_window(WinRec& r, bool inactive) {
    auto& c = term::con();
    const int p = r.desc.palette;
    c.disp_begin();
    // Read before the margins are lifted, so that the cursor is kept in inner coordinates and fits
    // again once they are back.
    std::string colour = c.colour();
    int crow = c.row(), ccol = c.col();
    c.reset_margins();
    auto attr = [&](int active_entry, int inactive_entry) {
        return term::colour_attr(colour_entry(p, inactive ? inactive_entry : active_entry));
    };
    if (r.has_frame)
        c.box(0, 0, r.height - 1, r.width - 1, frame_text(inactive ? "PCBOXKILLED" : "PCBOX"), attr(1, 9));
    // Title and footer come after the frame because they overwrite its top and bottom rows.
    if (r.has_title) c.say(0, r.title_offset, r.title, attr(3, 11));
    if (r.has_footer) c.say(r.height - 1, 0, r.footer, attr(4, 12));
    if (r.has_vbar) PSETSCROLL(r.vbar, r.vpos, std::nullopt, inactive);
    if (r.has_hbar) PSETSCROLL(r.hbar, r.hpos, std::nullopt, inactive);
    for (auto& d : r.drawers) {
        if (!d.enabled || !d.draw.is_block()) continue;
        DrawObject* obj = &d;
        // Reads and writes the state inside the object itself, so what a callback stores now is
        // there at the next display.
        Value getset = Value::block([obj](std::span<Value> a) {
            if (!a.empty()) obj->state = a[0];
            return obj->state;
        });
        std::vector<Value> args = {Value(inactive), d.args[0], d.args[1], d.args[2], d.args[3], d.args[4],
                                   Value(d.first), getset};
        d.draw.call(args);
        d.first = false;
    }
    // This is where margins raised by new objects take effect. It must precede `set_pos`, which
    // works relative to them.
    apply_margins(r);
    c.set_colour(colour);
    c.set_pos(crow, ccol);
    c.disp_end();
}

// Takes the larger value instead of adding: a frame and a title share row 0, so together they need
// a top margin of 1, not 2.
void raise_margins(WinRec& r, int t, int l, int b, int rt) {
    r.mt = std::max(r.mt, t);
    r.ml = std::max(r.ml, l);
    r.mb = std::max(r.mb, b);
    r.mr = std::max(r.mr, rt);
}

void redraw_after_change(WinRec& r) {
    // Returning before `needs_draw` is set leaves the descriptor's `draw` choice in force during
    // opening.
    if (mgr().opening) return;
    r.needs_draw = true;
    PWDISPLAY();
}

}  // namespace

// Only the records, the stack and the opening flag are reset; the default placement mode and the
// all-inactive setting stay as they were.
void XPWINIT() {
    auto& m = mgr();
    m.open.clear();
    m.stack.assign(1, 0);
    m.opening = false;
}

int XPWOPEN(const PWDESC& desc) {
    auto& m = mgr();
    auto& c = term::con();
    WinRec r;
    r.desc = desc;
    r.desc.palette = desc.palette >= 1 ? desc.palette : 4;
    int mode = desc.mode.value_or(m.default_mode);
    r.height = desc.height;
    r.width = desc.width;

    // Set at each opening, either way, so the previous window's choice does not carry over.
    c.set_shadow(desc.shadow ? 8 : -1);

    // Placement against the current window (the whole screen for the full screen).
    term::Rect o = c.outer();
    int top = 0, left = 0;
    // Modes 1 to 4 are the corners from top left clockwise, one cell inside the current window;
    // others centre on the screen. With outer rows 2 to 20 and height 5, mode 1 starts at row 3,
    // and mode 3 at row 15, ending at 19.
    switch (mode) {
        case 1: case 2: top = o.top + 1; break;
        case 3: case 4: top = o.bottom - r.height; break;
        default: top = std::max(0, (c.rows() - r.height) / 2); break;
    }
    switch (mode) {
        case 2: case 3: left = o.right - r.width; break;
        case 1: case 4: left = o.left + 1; break;
        default: left = std::max(0, (c.cols() - r.width) / 2); break;
    }
    // Either coordinate can be given alone; the other still follows the mode.
    if (desc.top) top = *desc.top;
    if (desc.left) left = *desc.left;

    // Leave the current window.
    int below = m.stack.back();
    // Dimming must happen while the old window is still on top of the stack, since PWDISPLAY draws
    // the current window. Its state is saved next, before the colour is changed for the new one.
    if (rec(below) && desc.dim_below && !m.all_inactive) PWDISPLAY(true);
    keep_state(below);

    r.colour = PGETONECOLOR(r.desc.palette, 2);
    c.set_colour(r.colour);
    r.status = PSTAT();

    int h = c.open(top, left, top + r.height - 1, left + r.width - 1, true);
    if (h < 0) return -1;
    // The layer may have cut the window to the board.
    term::Rect placed = c.outer();
    // The objects below are laid out from the size actually placed, not the size asked for.
    r.height = placed.height();
    r.width = placed.width();
    r.needs_draw = desc.draw;
    c.set_colour(r.colour);

    m.stack.push_back(h);
    m.open[h] = std::move(r);
    m.opening = true;
    bool any = false;
    // The frame goes first so that the title is padded once, with the right offset.
    if (desc.frame) any |= PWOBJECT(OBJ_FRAME) != 0;
    if (desc.title && !desc.title->empty()) {
        PWOBJECT(OBJ_TITLE, Value(*desc.title), Value(std::string(1, desc.title_align)));
        any = true;
    }
    if (desc.footer && !desc.footer->empty()) {
        PWOBJECT(OBJ_FOOTER, Value(*desc.footer), Value(std::string(1, desc.footer_align)));
        any = true;
    }
    m.opening = false;
    // One display for all objects; it does nothing if the descriptor asked for no drawing and the
    // look is unchanged.
    if (any) PWDISPLAY();
    return h;
}

int XPWCLOSE() {
    auto& m = mgr();
    auto& c = term::con();
    int top = m.stack.back();
    if (top == 0 || !rec(top)) return 0;
    c.disp_begin();
    c.select(top);
    m.open.erase(top);
    // Handles closed earlier may now be on top, and the loop below drops them. With stack 0, 3, 5,
    // 3, closing 3 leaves 0, 3, 5; closing 5 then exposes the dead 3, and 0 becomes current.
    m.stack.pop_back();
    c.close();
    while (m.stack.size() > 1 && (m.stack.back() == 0 || !rec(m.stack.back()))) m.stack.pop_back();
    int now = m.stack.back();
    c.select(now);
    // Redraws only if the window was dimmed or still needs drawing. The saved state follows, after
    // the margins are settled.
    if (rec(now)) PWDISPLAY(false);
    give_back_state(now);
    c.disp_end();
    return now;
}

int PWSELECT() { return PWCURWIN(); }

int PWSELECT(int handle, bool no_dim) {
    auto& m = mgr();
    auto& c = term::con();
    int prev = m.stack.back();
    // An unknown or closed handle changes nothing, and the caller still gets the current one.
    if (handle != 0 && !rec(handle)) return prev;
    c.disp_begin();
    WinRec* target = rec(handle);
    if (rec(prev) && handle != 0 && !no_dim && target->desc.dim_below && !m.all_inactive) PWDISPLAY(true);
    keep_state(prev);
    c.select(handle);
    // The handle is pushed even when it is already in the stack, so the order of use is kept and
    // closing goes back through it.
    m.stack.push_back(handle);
    if (target) PWDISPLAY(false);
    give_back_state(handle);
    c.disp_end();
    return prev;
}

int PWCURWIN() { return mgr().stack.back(); }

bool PWISOPEN(int handle) { return rec(handle) != nullptr; }

int PWOBJECT(int kind, Value a1, Value a2, Value a3, Value a4, Value /*a5*/) {
    WinRec* r = current_rec();
    if (!r) return 0;
    const bool cls1 = display_class() == 1;
    switch (kind) {
        case OBJ_FRAME:
            r->has_frame = true;
            raise_margins(*r, 1, 1, 1, 1);
            // The copy is needed: `set_title` overwrites `title_text` and then reads its argument
            // again, so a view of that same string would dangle.
            if (r->has_title) set_title(*r, std::string(r->title_text), r->title_align);
            break;
        case OBJ_TITLE:
            r->has_title = true;
            set_title(*r, a1.is_text() ? a1.text() : std::string(), align_of(a2, 'C'));
            raise_margins(*r, 1, 0, 0, 0);
            break;
        case OBJ_FOOTER:
            r->has_footer = true;
            set_footer(*r, a1.is_text() ? a1.text() : std::string(), align_of(a2, 'C'));
            raise_margins(*r, 0, 0, 1, 0);
            break;
        case OBJ_VSCROLL: {
            int col = cls1 ? r->width - 2 : r->width - 1;
            // The offsets keep rows free at both ends: in a window of height 20, offsets 1 and 1
            // give rows 1 to 18.
            r->vbar = PSCRBAR{num(a1, 0), col, r->height - num(a2, 0) - 1, col, {}, num(a4, 1), true};
            bar_colours(r->vbar, r->desc.palette);
            r->vpos = num(a3, 1);
            r->has_vbar = true;
            raise_margins(*r, 0, 0, 0, cls1 ? 2 : 1);
            break;
        }
        case OBJ_HSCROLL: {
            int row = r->height - 1;
            r->hbar = PSCRBAR{row, num(a1, 0), row, r->width - num(a2, 0) - 1, {}, num(a4, 1), false};
            bar_colours(r->hbar, r->desc.palette);
            r->hpos = num(a3, 1);
            r->has_hbar = true;
            raise_margins(*r, 0, 0, 1, 0);
            break;
        }
        default: return 0;
    }
    redraw_after_change(*r);
    return kind;
}

int PWOBJECT(const Value& draw, Value a1, Value a2, Value a3, Value a4, Value a5) {
    WinRec* r = current_rec();
    if (!r) return 0;
    DrawObject d;
    d.draw = draw;
    d.args[0] = std::move(a1);
    d.args[1] = std::move(a2);
    d.args[2] = std::move(a3);
    d.args[3] = std::move(a4);
    d.args[4] = std::move(a5);
    r->drawers.push_back(std::move(d));
    redraw_after_change(*r);
    // Numbers 1 to 5 belong to the standard objects, so the first callback is 6; PWSETOBJECT
    // subtracts 6 to find it again. Callbacks raise no margins.
    return 5 + static_cast<int>(r->drawers.size());
}

void PWSETOBJECT(int object, Value x1, Value x2, Value x3, Value x4, Value x5) {
    WinRec* r = current_rec();
    if (!r) return;
    switch (object) {
        case OBJ_TITLE:
            r->has_title = true;
            set_title(*r, x1.is_text() ? x1.text() : std::string(), align_of(x2, r->title_align));
            break;
        case OBJ_FOOTER:
            r->has_footer = true;
            set_footer(*r, x1.is_text() ? x1.text() : std::string(), align_of(x2, r->footer_align));
            break;
        case OBJ_VSCROLL:
            // A missing position or total leaves the stored one as it is.
            r->vpos = num(x1, r->vpos);
            if (x2.is_number()) r->vbar.total = num(x2, 1);
            break;
        case OBJ_HSCROLL:
            r->hpos = num(x1, r->hpos);
            if (x2.is_number()) r->hbar.total = num(x2, 1);
            break;
        default: {
            std::size_t i = static_cast<std::size_t>(object - 6);
            // The test on `object` guards the subtraction above, which wraps to a huge index for
            // numbers below 6.
            if (object < 6 || i >= r->drawers.size()) return;
            auto& d = r->drawers[i];
            d.args[0] = std::move(x1);
            d.args[1] = std::move(x2);
            d.args[2] = std::move(x3);
            d.args[3] = std::move(x4);
            d.args[4] = std::move(x5);
            // After new arguments the callback is told that this is not its first display, even if
            // it was never drawn.
            d.first = false;
        }
    }
    r->needs_draw = true;
    PWDISPLAY();
}

void PWDISPLAY(std::optional<bool> inactive) {
    WinRec* r = current_rec();
    if (!r) return;
    // `never_inactive` beats the all-inactive mode, which beats the argument.
    bool want = inactive.value_or(r->inactive);
    if (r->desc.never_inactive)
        want = false;
    else if (mgr().all_inactive)
        want = true;
    if (want == r->inactive && !r->needs_draw) return;
    draw_window(*r, want);
    r->inactive = want;
    r->needs_draw = false;
}

void PWFORMAT(int top, int left, int bottom, int right) {
    WinRec* r = current_rec();
    if (!r) return;
    r->mt = top, r->ml = left, r->mb = bottom, r->mr = right;
    apply_margins(*r);
    r->crow = r->ccol = 0;
    term::con().set_pos(0, 0);
}

void PWSOFTFORMAT(int top, int left, int bottom, int right) {
    WinRec* r = current_rec();
    if (!r) return;
    raise_margins(*r, top, left, bottom, right);
    apply_margins(*r);
    r->crow = r->ccol = 0;
    term::con().set_pos(0, 0);
}

// Unlike PWSOFTFORMAT this leaves the console alone; the margins wait for the next draw or for
// PWPROTECT(true).
void PWOBJFORMAT(int top, int left, int bottom, int right) {
    WinRec* r = current_rec();
    if (!r) return;
    raise_margins(*r, top, left, bottom, right);
    r->crow = r->ccol = 0;
}

void PWPROTECT(bool on) {
    WinRec* r = current_rec();
    if (!r) return;
    auto& c = term::con();
    if (on) {
        apply_margins(*r);
        // The saved place is the one from when the window was last left, or (0, 0) after a format
        // call, not where the cursor stood when protection was lifted.
        c.set_pos(r->crow, r->ccol);
    } else {
        c.reset_margins();
        c.set_pos(0, 0);
    }
}

// Draws nothing itself; windows take on the setting at their next PWDISPLAY.
bool PWALLKILLE(bool on) {
    bool old = mgr().all_inactive;
    mgr().all_inactive = on;
    return old;
}

int PWGETPALETTE() {
    WinRec* r = current_rec();
    return r ? r->desc.palette : 4;
}

std::string PWGETONECOLOR(int entry) { return PGETONECOLOR(PWGETPALETTE(), entry); }

std::string PWGETCOLOR(const std::vector<int>& entries) { return PGETCOLOR(PWGETPALETTE(), entries); }

int PWDSKTOP(std::optional<int> mode) {
    int old = mgr().default_mode;
    if (mode && *mode >= 1 && *mode <= 5) mgr().default_mode = *mode;
    return old;
}

PSCRBAR PSCROLL(int row, int col, int length, bool vertical, int position, int total, bool draw,
                std::optional<int> palette) {
    PSCRBAR b;
    b.top = row;
    b.left = col;
    // Both ends are inclusive: row 2 with length 10 ends at row 11. The bar is not attached to the
    // window, so the caller keeps it and redraws it with PSETSCROLL.
    b.bottom = vertical ? row + length - 1 : row;
    b.right = vertical ? col : col + length - 1;
    b.total = total;
    b.vertical = vertical;
    bar_colours(b, palette.value_or(PWGETPALETTE()));
    if (draw) PSETSCROLL(b, position);
    return b;
}

void PSETSCROLL(PSCRBAR& bar, int position, std::optional<int> total, bool inactive) {
    if (total) bar.total = *total;
    // The raised total stays in the bar for later calls.
    if (position > bar.total) bar.total = position;
    draw_bar(bar, position, inactive);
}

std::optional<WinState> PWSTATE(int handle) {
    WinRec* r = rec(handle);
    if (!r) return std::nullopt;
    WinState s;
    s.height = r->height;
    s.width = r->width;
    s.palette = r->desc.palette;
    s.margin_top = r->mt, s.margin_left = r->ml, s.margin_bottom = r->mb, s.margin_right = r->mr;
    s.inactive = r->inactive;
    s.title = r->has_title ? r->title : std::string();
    s.footer = r->has_footer ? r->footer : std::string();
    return s;
}

std::vector<int> PWSTACK() { return mgr().stack; }

}  // namespace tarvel::ui
