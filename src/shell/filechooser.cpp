/*
 * Lets the operator pick a file by walking through folders in a window, and returns its full path,
 * or an empty text when the window is left without a choice. `PFILEMAN` holds the current folder,
 * its list and a cursor; each key moves the cursor or replaces folder and list together.
 * `chooser_list` reads the folder and always gives at least one entry, which the drawing loop
 * relies on when it takes the selected one. Folder texts go through `normal_folder` first, because
 * the path helpers expect "/" separators and no trailing one.
 */
#include "shell/filechooser.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/sys/callstack.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

namespace {

namespace fs = std::filesystem;

// Case is ignored at first and decides only between names that are otherwise equal. Such names,
// possible on a case-sensitive disk, thus get a fixed order, which `std::sort` alone would not
// promise.
bool before(const std::string& a, const std::string& b) {
    const int c = text::compare_exact(text::upper(a), text::upper(b));
    return c != 0 ? c < 0 : text::compare_exact(a, b) < 0;
}

// The folder as the chooser keeps it: "/" separators, no trailing "/" except for the root.
std::string normal_folder(std::string folder) {
    std::replace(folder.begin(), folder.end(), '\\', '/');
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder.empty() ? std::string("/") : folder;
}

std::string parent_of(const std::string& folder) {
    // "/data/prj" gives "/data"; "/data", whose only slash is at position 0, gives "/", and so
    // does a text without a slash.
    const std::size_t at = folder.find_last_of('/');
    return at == std::string::npos || at == 0 ? std::string("/") : folder.substr(0, at);
}

std::string child_of(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string digits_grouped(std::uintmax_t n) {
    std::string s = std::to_string(n), out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A blank goes in wherever the digits still to come are a multiple of three: 1234567
        // becomes "1 234 567", then padded on the left to 11 characters.
        if (i && (s.size() - i) % 3 == 0) out += ' ';
        out += s[i];
    }
    return text::padl(out, 11);
}

}  // namespace

bool mask_match(const std::string& name, const std::string& mask) {
    const std::string n = text::upper(name), m = text::upper(mask);
    // "*.*" takes every name, with or without an extension.
    if (m == "*.*" || m == "*") return true;
    // `star` is the place of the last "*" in the mask and `mark` the place in the name where its
    // share ends. On a mismatch that star takes one character more and the match resumes after it.
    // With "*A.DBF" and "DATA.DBF" the first A fails against the T, so the star grows to "DAT" and
    // the second A fits.
    std::size_t i = 0, j = 0, star = std::string::npos, mark = 0;
    while (i < n.size()) {
        if (j < m.size() && (m[j] == '?' || m[j] == n[i])) {
            ++i, ++j;
        } else if (j < m.size() && m[j] == '*') {
            star = j++;
            mark = i;
        } else if (star != std::string::npos) {
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < m.size() && m[j] == '*') ++j;
    // The name is used up; what remains of the mask may only be stars, so "A?" does not take "A".
    return j == m.size();
}

std::vector<ChooserEntry> chooser_list(const std::string& folder_text, const std::string& mask) {
    const std::string folder = normal_folder(folder_text);
    std::vector<ChooserEntry> folders, files;
    std::error_code ec;
    // An error ends the listing without a message: a folder that can't be read shows only the
    // entries got so far.
    for (fs::directory_iterator it(sys::host_path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = sys::program_path(it->path().filename().string());
        if (name == "." || name == "..") continue;
        std::error_code e2;
        ChooserEntry entry;
        entry.name = name;
        const auto when = it->last_write_time(e2);
        if (!e2) {
            // The file clock may count from another epoch than the system clock, so the file's age
            // is applied to the present system time. The two readings of "now" differ slightly,
            // which hardly matters as only the date is kept.
            const auto sys_when = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                when - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
            entry.date = Date::of(std::chrono::system_clock::to_time_t(sys_when));
        }
        if (it->is_directory(e2)) {
            entry.folder = true;
            folders.push_back(entry);
        } else if (mask_match(name, mask)) {
            // The mask applies to files alone, so folders stay reachable under any mask. File
            // names are put in lower case, and the path returned by `PFILEMAN` carries them so;
            // folder names keep their spelling.
            entry.name = text::lower(name);
            entry.size = it->file_size(e2);
            if (e2) entry.size = 0;
            files.push_back(entry);
        }
    }
    auto by_name = [](const ChooserEntry& a, const ChooserEntry& b) { return before(a.name, b.name); };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    std::vector<ChooserEntry> out;
    if (folder != "/") out.push_back({"..", true, 0, {}});
    out.insert(out.end(), folders.begin(), folders.end());
    out.insert(out.end(), files.begin(), files.end());
    // Only the root can come out empty, as other folders have "..". The placeholder is marked as a
    // folder so that Enter can't return it as a chosen file.
    if (out.empty()) out.push_back({std::string("пусто"_cp), true, 0, {}});
    return out;
}

void ChooserCursor::move(int delta, int count) {
    if (count <= 0) {
        sel = first = 0;
        return;
    }
    const int was = sel;
    sel = std::clamp(sel + delta, 0, count - 1);
    const int moved = sel - was;
    // When the selection leaves the window, the window shifts by the same distance: a single step
    // scrolls by one entry, a page key by a page. The first clamp then keeps the selection
    // visible, the second avoids blank space after the last entry when the list fills a page.
    if (sel < first || sel >= first + kPage) first += moved;
    first = std::clamp(first, std::max(0, sel - kPage + 1), sel);
    first = std::clamp(first, 0, std::max(0, count - kPage));
}

std::string PFILEMAN(const std::string& mask, const std::string& folder_text) {
    TV_FRAME();
    std::error_code ec;
    std::string folder = normal_folder(folder_text.empty() ? sys::program_path(fs::current_path(ec).string())
                                                           : folder_text);
    auto& c = term::con();
    ui::PWDESC d = ui::centred_box(21, 75, folder, 4);
    ui::XPWOPEN(d);
    const std::string arrows = std::string(1, '\x18') + "~,~" + std::string(1, '\x19');
    const std::string saved = ui::PSTAT("Выбери файл (используй ~"_cp + arrows + "~,~ENTER~, ~F2~- устройства)"_cp, 0);
    ui::PWOBJECT(ui::OBJ_VSCROLL, Value(1), Value(1), Value(1), Value(1));
    auto list = chooser_list(folder, mask);
    ChooserCursor cur;
    const term::Attr plain = term::colour_attr(ui::PWGETONECOLOR(2));
    const term::Attr lit = term::colour_attr(ui::PWGETONECOLOR(17));
    auto open_folder = [&](const std::string& to, const std::string& highlight) {
        folder = to;
        list = chooser_list(folder, mask);
        // The cursor goes back to the first entry, so a move by `i` lands exactly on entry `i`.
        cur = {};
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!highlight.empty() && list[i].folder && list[i].name == highlight) cur.move(static_cast<int>(i), static_cast<int>(list.size()));
        ui::PWSETOBJECT(ui::OBJ_TITLE, Value(folder));
    };
    std::string chosen;
    for (;;) {
        const int count = static_cast<int>(list.size());
        c.disp_begin();
        for (int p = 0; p < ChooserCursor::kPage; ++p) {
            // Entries run down each column and then go on in the next; a column is 23 characters
            // of name and one for the separator.
            const int row = p % ChooserCursor::kRows, col = (p / ChooserCursor::kRows) * 24;
            const int i = cur.first + p;
            std::string name;
            if (i < count) {
                name = list[static_cast<std::size_t>(i)].name;
                // A longer name shows its first 22 characters and "}" as the sign of the cut; the
                // list keeps the full name.
                if (name.size() > 23) name = name.substr(0, 22) + "}";
            }
            c.say(row, col, text::padr(name, 23), i == cur.sel ? lit : plain);
            if (p < ChooserCursor::kRows * 2) c.say(row, col + 23, "│"_cp, plain);
        }
        c.disp_end();
        // Refers into `list`, which `open_folder` replaces, so `e` must not be read after that
        // call in the same round.
        const ChooserEntry& e = list[static_cast<std::size_t>(cur.sel)];
        ui::PWSETOBJECT(ui::OBJ_FOOTER,
                        Value(text::padl(e.name.substr(0, 13), 13) +
                              (e.folder ? std::string("    КАТАЛОГ"_cp) : digits_grouped(e.size)) + " " +
                              (e.date.empty() ? std::string(10, ' ') : e.date.dtoc())));
        ui::PWSETOBJECT(ui::OBJ_VSCROLL, Value(cur.sel + 1), Value(count));
        const int key = ui::INKEYTRAP(0);
        switch (key) {
        case term::K_UP: cur.move(-1, count); break;
        case term::K_DOWN: cur.move(1, count); break;
        case term::K_LEFT: cur.move(-ChooserCursor::kRows, count); break;
        case term::K_RIGHT: cur.move(ChooserCursor::kRows, count); break;
        case term::K_PGUP: cur.move(-ChooserCursor::kPage, count); break;
        case term::K_PGDN: cur.move(ChooserCursor::kPage, count); break;
        // Moving by the whole count relies on the clamp in `move` to stop at the first or last
        // entry.
        case term::K_HOME: cur.move(-count, count); break;
        case term::K_END: cur.move(count, count); break;
        case term::K_F1: ui::HELP(); break;
        case term::K_F2:
            // The one drive of the host: choosing it, the current one, changes nothing.
            ui::PMSG("Выбери букву устройства"_cp, " ~/ ");
            break;
        case term::K_ENTER:
            if (!e.folder) {
                chosen = child_of(folder, e.name);
            } else if (e.name == "..") {
                // The last part of the path is kept, so that going up from "/data/prj" opens
                // "/data" with the cursor on "prj".
                const std::string left = folder.substr(folder.find_last_of('/') + 1);
                open_folder(parent_of(folder), left);
            } else if (!(count == 1 && e.name == std::string("пусто"_cp))) {
                open_folder(child_of(folder, e.name), {});
            }
            break;
        default: break;
        }
        // Esc and F10 leave `chosen` empty, which tells the caller that nothing was picked.
        if (!chosen.empty() || key == term::K_ESC || key == term::K_F10) break;
    }
    ui::PRESTSTAT(saved);
    ui::XPWCLOSE();
    return chosen;
}

}  // namespace tarvel::shell
