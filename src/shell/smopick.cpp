/*
 * Lets the operator choose an insurer from a browse window over the table SMO, and prints an
 * insurer's name for a code. pick_insurer sets the order and the start row, then runs the list;
 * its key handler offers keys to EDITSMO first, and what that refuses either chooses the row or
 * goes on to the browse. The functions share one area, so lookups hold a KeepPlace, while show
 * moves it on purpose.
 */
#include "shell/smopick.hpp"

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "ui/browse.hpp"
#include "ui/frame.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

namespace {

using dbf::ws;

dbf::Area* smo() { return ws().area("SMO"); }

// The first insurer (in the list's order) whose name begins with `prefix`, whatever the case.
std::uint32_t find_name(const std::string& prefix) {
    // Scans in the current order; record 0 means no match. The guard puts the row back, so the
    // caller moves the list itself with show.
    dbf::Area* a = smo();
    dbf::KeepPlace keep(a);
    const std::string want = text::upper(prefix);
    for (a->top(); !a->eof(); a->skip())
        if (text::upper(fld::text(a, "NAME")).compare(0, want.size(), want) == 0) return a->recno();
    return 0;
}

char search_char(int key) {
    if (key < 32 || key > 254) return 0;
    char c = text::upper(std::string(1, static_cast<char>(key)))[0];
    // The two strings run in parallel: a key's position in the Latin one gives the Russian letter
    // in the other. Codes from 128 up stay as they are.
    if (auto p = term::kKeyLat.find(c); p != std::string_view::npos && static_cast<unsigned char>(c) < 128)
        c = term::kKeyRus[p];
    return c;
}

void show(ui::PTTABLE& t, std::uint32_t rec) {
    smo()->go(rec);
    t.recno = rec;
    t.cur_row = 0;
}

}  // namespace

void say_insurer(int code, int row, int col, const std::string& when_none) {
    std::string name = when_none;
    if (dbf::Area* a = smo(); a && code != 0) {
        dbf::KeepPlace keep(a);
        // Order 1 is sought with the code as two right-aligned characters: 7 becomes " 7".
        if (dbf::seek_in(a, 1, Value(str(Num(code), 2)))) name = fld::trim(a, "NAME");
    }
    if (term::installed()) term::con().say(row, col, text::padr(name, 40).substr(0, 40), term::colour_attr("GR+/*B"));
}

bool EDITSMO(int key, ui::PTTABLE& t, std::string& search) {
    if (key == term::K_BS && !search.empty()) {
        search.pop_back();
        if (!search.empty())
            if (std::uint32_t r = find_name(search)) show(t, r);
        ui::PTFOOT(search, 1);
        return true;
    }
    const char c = search_char(key);
    if (!c) {
        if (!search.empty()) {
            search.clear();
            ui::PTFOOT("", 1);
        }
        return false;
    }
    if (search.size() >= 31) {
        if (term::installed()) ui::error_beep();
        return true;
    }
    // The character is kept only when some name still matches, so typing cannot extend the text
    // into one that finds nothing.
    if (std::uint32_t r = find_name(search + c)) {
        search += c;
        show(t, r);
    } else if (term::installed()) {
        term::con().tone(400, 1);
    }
    ui::PTFOOT(search, 1);
    return true;
}

std::optional<int> pick_insurer(int start_code) {
    dbf::Area* a = smo();
    if (!a) return std::nullopt;
    dbf::KeepPlace keep(a);
    const int was = ws().selected();
    std::uint32_t start = 0;
    // Sought before the order changes, because the code is the key of order 1; the record number
    // stays valid in the other order.
    if (start_code != 0 && dbf::seek_in(a, 1, Value(str(Num(start_code), 2)))) start = a->recno();
    a->set_order(a->order_count() >= 2 ? 2 : 1);
    if (start) a->go(start);
    else a->top();
    std::vector<ui::PTCOLUMN> cols;
    auto column = [&](const char* header, int width, std::function<Value()> get) {
        cols.push_back(ui::shown_column(text::to_cp866(header), width, std::move(get)));
    };
    column("Наименование", 25, [a] { return Value(text::padr(fld::text(a, "NAME"), 25).substr(0, 25)); });
    column("Код", 4, [a] { return Value(str(fld::num(a, "NPP"), 4)); });
    std::optional<int> chosen;
    std::string search;
    ui::PtKeys keys = [&](int key, ui::PTTABLE& t) {
        if (key == ui::PK_TABSTART) return;
        if (EDITSMO(key, t, search)) return;
        if (key == term::K_ENTER && !t.empty) {
            a->go(t.recno);
            chosen = static_cast<int>(fld::n(a, "NPP"));
            // Closes the list by handing it Esc; chosen is already set, which tells this from a
            // plain Esc.
            ui::PTAPPLYKEY(term::K_ESC);
            return;
        }
        ui::PTAPPLYKEY(key);
    };
    ui::PWDESC d;
    d.height = 17;
    d.title = text::to_cp866("Реестр CMO");
    d.shadow = true;
    d.mode = 5;
    ws().select("SMO");
    auto t = ui::XPTNEW(cols, keys, {}, {}, {}, {}, {}, d, {}, std::nullopt, true, {}, "SMO");
    if (start) t->recno = start;
    try {
        ui::XPTRUN(*t, false, true);
    } catch (...) {
        // An exception skips the lines below, so the window and the selected area are put back
        // here too.
        ui::XPTKILL(*t);
        ws().select(was);
        throw;
    }
    ui::XPTKILL(*t);
    ws().select(was);
    return chosen;
}

}  // namespace tarvel::shell
