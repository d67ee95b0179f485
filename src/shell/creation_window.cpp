/*
 * Shows the progress of table creation on the console and holds the process-wide flag that one is
 * running. The text lines go straight to the shared console and need no window object; without an
 * installed console, lines and window alike do nothing.
 */
#include "shell/creation_window.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/sys/clock.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "shell/dictionary.hpp"
#include "ui/frame.hpp"
#include "ui/palette.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

void tones() {
    ui::SOUND(400, 1);
    ui::SOUND(800, 1);
    ui::SOUND(400, 1);
}

void wline(std::string_view s, std::optional<term::Attr> a) {
    if (!term::installed()) return;
    auto& c = term::con();
    // The previous colour is kept only when one is given, so it can be put back after the text.
    std::string was = a ? c.set_colour(term::attr_colour(*a)) : std::string();
    c.qout(s);
    if (a) c.set_colour(was);
}
void wnote(std::string_view s, std::optional<term::Attr> a) {
    if (!term::installed()) return;
    auto& c = term::con();
    std::string was = a ? c.set_colour(term::attr_colour(*a)) : std::string();
    c.qqout(s);
    if (a) c.set_colour(was);
}
term::Attr wcolour(int entry) { return term::colour_attr(ui::PWGETONECOLOR(entry)); }

CreationWindow::CreationWindow() {
    // Leaves the handle at -1, which turns the other methods into no-ops.
    if (!term::installed()) return;
    ui::PWDESC d = ui::centred_box(18, 72, std::string("Создание файлов по проекту"_cp));
    handle_ = ui::XPWOPEN(d);
    start_ = sys::clock().now_ms();
}
CreationWindow::~CreationWindow() {
    if (handle_ > 0 && ui::PWISOPEN(handle_)) {
        // The close takes no handle, so this window must be selected first.
        ui::PWSELECT(handle_);
        ui::XPWCLOSE();
    }
}
void CreationWindow::progress(int pos, int total) {
    if (handle_ <= 0) return;
    if (!bar_) {
        // The first call creates the bar, later ones move it; an empty dictionary's total of 0
        // becomes 1.
        ui::PWOBJECT(ui::OBJ_VSCROLL, 0, 0, pos, std::max(total, 1));
        bar_ = true;
    } else {
        ui::PWSETOBJECT(ui::OBJ_VSCROLL, pos, std::max(total, 1));
    }
}

void CreationWindow::finish() {
    if (handle_ <= 0) return;
    long s = static_cast<long>((sys::clock().now_ms() - start_) / 1000);
    char t[32];
    // 3725 seconds give "01:02:05".
    std::snprintf(t, sizeof t, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    wline("Потребовалось времени"_cp + " " + t);
    term::con().inkey(1.0);
}

bool& creating() {
    // Returned by reference so that CreatingFlag can restore the earlier value when scopes nest.
    static bool flag = false;
    return flag;
}

bool ISCREATINPROCESS() { return creating(); }

}  // namespace tarvel::shell
