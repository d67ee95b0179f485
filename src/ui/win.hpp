// The window manager: framed windows with titles, footers, scroll bars and drawing objects, stacked over
// the desktop.
//
// A window is opened from a descriptor (`PWDESC`) and becomes current; all output of the screens goes into
// the current window, relative to its inner area, which the margins of its objects protect (frame 1 on every
// side, title 1 at the top, footer 1 at the bottom, vertical scroll bar 2 on the right with display class 1,
// else 1, horizontal scroll bar 1 at the bottom). A stack remembers the windows in the order in which they
// became current, so that closing a window brings back the previous one with its cursor, colour and status
// line. Handle 0 is the full screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::ui {

// Window descriptor `PWDESC`: what the caller gives to `XPWOPEN`.
struct PWDESC {
    int palette = 4;                    // 1 to 5
    int height = 0;                     // rows, frame included
    int width = 0;                      // columns, frame included
    bool never_inactive = false;        // never drawn in the inactive look
    bool dim_below = false;             // draw the window below inactive while this one is on top
    std::optional<std::string> title;   // no title when empty
    char title_align = 'C';             // "C" centred, "L" blanks on the left, "R" blanks on the right
    std::optional<std::string> footer;  // no footer when empty
    char footer_align = 'C';
    std::optional<int> top;             // screen position; by the placement mode when empty
    std::optional<int> left;
    bool frame = false;
    bool shadow = false;
    std::optional<int> mode;            // placement mode 1 to 5; the default mode (`PWDSKTOP`) when empty
    bool draw = true;                   // draw the window on opening
};

// A framed window with a shadow and a title, centred on the screen (placement mode 5).
inline PWDESC centred_box(int height, int width, std::string title, int palette = 4) {
    PWDESC d;
    d.palette = palette;
    d.height = height;
    d.width = width;
    d.title = std::move(title);
    d.frame = true;
    d.shadow = true;
    d.mode = 5;
    return d;
}

// Scroll bar `PSCRBAR`: position in the coordinates in which it is drawn, colours
// {arrows active, track active, arrows inactive, track inactive} and the total.
struct PSCRBAR {
    int top = 0, left = 0, bottom = 0, right = 0;
    std::string colours[4];
    int total = 1;
    bool vertical = true;
};

// Window object kinds.
enum WinObject : int { OBJ_FRAME = 1, OBJ_TITLE = 2, OBJ_FOOTER = 3, OBJ_VSCROLL = 4, OBJ_HSCROLL = 5 };

// Resets the stack to the single full-screen entry and forgets every window (the frame calls it once).
void XPWINIT();
// Opens a window and makes it current; the console layer's handle, or -1 when the layer refused it.
int XPWOPEN(const PWDESC& desc);
// Closes the current window; the most recent still open window (or the full screen) becomes current again
// with its cursor, colour and status line. Returns the handle now current; 0 and nothing done when the full
// screen is current.
int XPWCLOSE();
// Returns the handle current before the call; with an open handle (or 0) makes it current. A window that
// asks for it dims the one being left unless `no_dim` is given or the target is the full screen.
int PWSELECT();
int PWSELECT(int handle, bool no_dim = false);
int PWCURWIN();
// True when the handle is an open window of the manager.
bool PWISOPEN(int handle);

// Adds an object to the current window and redraws it; returns the kind (2 to 5; 1 for the frame) or for a
// drawing callback its place in the object list; 0 when the full screen is current or the kind is unknown.
//  kind 2/3: a1 text, a2 alignment; kind 4: a1 top offset, a2 bottom offset, a3 position, a4 total;
//  kind 5: a1 left offset, a2 right offset, a3 position, a4 total.
int PWOBJECT(int kind, Value a1 = {}, Value a2 = {}, Value a3 = {}, Value a4 = {}, Value a5 = {});
// A drawing callback, called at every display with (lInactive, a1 .. a5, lFirst, bState) in whole-window
// coordinates; bState called without an argument gives the kept value, with one argument keeps it.
int PWOBJECT(const Value& draw, Value a1 = {}, Value a2 = {}, Value a3 = {}, Value a4 = {}, Value a5 = {});
// Changes an object of the current window and redraws it: 2 title x1 (alignment x2), 3 footer x1
// (alignment x2), 4 and 5 scroll position x1 (total x2), 6 and on a drawing object's arguments.
void PWSETOBJECT(int object, Value x1 = {}, Value x2 = {}, Value x3 = {}, Value x4 = {}, Value x5 = {});
// Redraws the current window's frame and objects, inactive (true) or active (false); without an argument
// in the look it has. Draws only when the look changes or the window needs drawing.
void PWDISPLAY(std::optional<bool> inactive = std::nullopt);
// Margins of the current window: set exactly and applied / raised and applied / raised only.
void PWFORMAT(int top, int left, int bottom, int right);
void PWSOFTFORMAT(int top, int left, int bottom, int right);
void PWOBJFORMAT(int top, int left, int bottom, int right);
// true: applies the margins and puts the cursor at its saved place; false: lifts them, cursor to (0, 0).
void PWPROTECT(bool on);
// All-inactive mode; returns the old setting.
bool PWALLKILLE(bool on);
// The current window's palette (4 for the full screen) and colours of its entries.
int PWGETPALETTE();
std::string PWGETONECOLOR(int entry);
std::string PWGETCOLOR(const std::vector<int>& entries);
// The default placement mode; set when `mode` is 1 to 5. Returns the mode before the call.
int PWDSKTOP(std::optional<int> mode = std::nullopt);

// A scroll bar of `length` cells from (row, col) in the current window's coordinates; drawn at once when
// `draw`. The palette defaults to the current window's.
PSCRBAR PSCROLL(int row, int col, int length, bool vertical, int position, int total = 1, bool draw = true,
                std::optional<int> palette = std::nullopt);
// Draws a scroll bar at a position; a given total replaces the stored one, a position above the total
// raises the total to it.
void PSETSCROLL(PSCRBAR& bar, int position, std::optional<int> total = std::nullopt, bool inactive = false);

// Inspection for the other modules and the tests.
struct WinState {
    int height = 0, width = 0;
    int palette = 4;
    int margin_top = 0, margin_left = 0, margin_bottom = 0, margin_right = 0;
    bool inactive = false;
    std::string title;  // as padded for drawing ("" without a title)
    std::string footer;
};
std::optional<WinState> PWSTATE(int handle);
// The stack of handles, bottom first.
std::vector<int> PWSTACK();

}  // namespace tarvel::ui
