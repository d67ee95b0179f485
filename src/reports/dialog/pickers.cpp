#include "reports/dialog/pickers.hpp"

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "ui/browse.hpp"
#include "ui/menu.hpp"
#include "ui/win.hpp"

namespace tarvel::reports {

namespace {
using dbf::ws;
}

int vidpf_menu_code(int code) { return code == 0 ? 99 : code; }
int vidpf_from_menu(int chosen, int previous) {
    if (chosen == 0) return previous;
    return chosen == 99 ? 0 : chosen;
}

void SAYVIDPF(int row, int col, const std::vector<Option>& options, int code) {
    std::string label;
    for (const auto& o : options)
        if (o.code == code) label = o.label;
    auto& c = term::con();
    c.set_pos(row, col);
    c.out(text::padr(label, 30).substr(0, 30));
}

int SETVIDPF(const std::vector<Option>& options, int code) {
    if (options.empty()) return code;
    std::vector<ui::PMITEM> items;
    int start = static_cast<int>(options.size());
    for (std::size_t i = 0; i < options.size(); ++i) {
        items.push_back(ui::PMITEM::item(options[i].label, Value(vidpf_menu_code(options[i].code)), options[i].enabled));
        if (options[i].code == code) start = static_cast<int>(i) + 1;
    }
    return vidpf_from_menu(ui::PMENU(std::nullopt, std::nullopt, items, start, 2, 5), code);
}

void SAYDOCT(int row, int col) {
    dbf::Area* doc = ws().area("DOC");
    std::string t;
    if (doc && !doc->eof())
        t = fld::text(doc, "NAME").substr(0, 53) + text::to_cp866(fld::n(doc, "TYPED") == 0 ? "взр" : "дет");
    term::con().say(row, col, t);
}

int GETSMO(int code, bool allow_all) {
    dbf::Area* smo = ws().area("SMO");
    if (!smo) return 0;
    dbf::KeepPlace keep(smo);
    const int was = ws().selected();
    std::uint32_t start = 0;
    if (code != 0 && dbf::seek_in(smo, 1, Value(str(Num(code), 2)))) start = smo->recno();
    smo->set_order(smo->order_count() >= 2 ? 2 : 1);
    if (start) smo->go(start);
    else smo->top();
    std::vector<ui::PTCOLUMN> cols;
    auto column = [&](const char* header, int width, std::function<Value()> get) {
        ui::PTCOLUMN c;
        c.header = text::to_cp866(header);
        c.width = width;
        c.editable = false;
        c.data = [get](const std::optional<Value>&) { return get(); };
        cols.push_back(std::move(c));
    };
    column("Наименование", 25, [smo] { return Value(text::padr(fld::text(smo, "NAME"), 25).substr(0, 25)); });
    column("Код", 4, [smo] { return Value(str(fld::num(smo, "NPP"), 4)); });
    int result = 0;
    ui::PtKeys keys = [&result, smo, allow_all](int key, ui::PTTABLE& t) {
        if (key == term::K_ENTER && !t.empty) {
            smo->go(t.recno);
            const int npp = static_cast<int>(fld::n(smo, "NPP"));
            result = npp == 0 && allow_all ? -1 : npp;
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
    ui::XPTRUN(*t, false, true);
    ui::XPTKILL(*t);
    ws().select(was);
    return result;
}

void SAY_SMO(int code, int row) {
    std::string name = text::to_cp866("Все СМО");
    if (dbf::Area* smo = ws().area("SMO"); smo && code != 0) {
        dbf::KeepPlace keep(smo);
        if (dbf::seek_in(smo, 1, Value(str(Num(code), 2)))) name = fld::trim(smo, "NAME");
    }
    term::con().say(row, 15, text::padr(name, 40).substr(0, 40), term::colour_attr("GR+/*B"));
}

}  // namespace tarvel::reports
