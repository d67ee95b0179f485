/*
 * Shows and runs the pickers of the report dialog and builds the period fields of its forms. The
 * tariff menu maps option codes to menu codes on the way in and back on the way out, so that
 * leaving the menu stays distinct from option 0. The speciality picker is a single shared slot
 * that has to be filled before pick_doc can do anything. The period fields work directly on the
 * caller's ReportValues through references.
 */
#include "reports/dialog/pickers.hpp"

#include <span>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "shell/smopick.hpp"
#include "ui/menu.hpp"
#include "ui/win.hpp"

namespace tarvel::reports {

namespace {
using dbf::ws;
}

int vidpf_menu_code(int code) { return code == 0 ? 99 : code; }
// Undoes vidpf_menu_code: 99 gives 0, 8 stays 8, and 0 from Esc gives the previous code. No option
// may therefore use 99 as its own code.
int vidpf_from_menu(int chosen, int previous) {
    if (chosen == 0) return previous;
    return chosen == 99 ? 0 : chosen;
}

// A code that is not among the options leaves the label empty, so 30 blanks are written over
// whatever stood there.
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
    // Menu positions count from 1, so the size is the last option. That agrees with fit_vidpf,
    // which also falls back to the last one.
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

namespace {
// The function-local static is created on first use, so a picker can be set during start-up
// whatever the order in which other static objects are initialized.
std::function<int(int, bool)>& doc_picker() {
    static std::function<int(int, bool)> f;
    return f;
}
}  // namespace

// Replaces the previous picker; an empty function makes pick_doc return 0 again.
void set_doc_picker(std::function<int(int group, bool silent)> pick) { doc_picker() = std::move(pick); }
int pick_doc(int group, bool silent) { return doc_picker() ? doc_picker()(group, silent) : 0; }

int GETSMO(int code, bool allow_all) {
    const std::optional<int> chosen = shell::pick_insurer(code);
    if (!chosen) return 0;
    // The -1 lets a caller tell "all insurers" from Esc, which would otherwise both be 0.
    return *chosen == 0 && allow_all ? -1 : *chosen;
}

void SAY_SMO(int code, int row) { shell::say_insurer(code, row, 15, text::to_cp866("Все СМО")); }

// The blocks and conditions keep references to `v`, so it must outlive the fields put into `into`.
void add_period_fields(std::vector<ui::PGFIELD>& into, int row, ReportValues& v, bool end_after_start, bool end_live) {
    // `&member` binds to the month inside `v`, not to the parameter, so the block stays usable
    // after this lambda returns. Called without arguments it reads the month, with one it stores
    // it first.
    auto month = [](int& member) {
        return Value::block([&member](std::span<Value> args) {
            if (!args.empty()) member = static_cast<int>(args[0].num().to_int());
            return Value(member);
        });
    };
    ui::PGFIELD k;
    k.label_row = row;
    k.label_col = 1;
    k.label = text::to_cp866("~За период  ");
    k.input_col = 0;
    k.col_is_offset = true;
    // Storing goes through set_quarter, so the two months change together with the quarter.
    k.var = Value::block([&v](std::span<Value> args) {
        if (!args.empty()) set_quarter(v, static_cast<int>(args[0].num().to_int()));
        return Value(v.kvart);
    });
    k.reader = static_cast<int>(ui::RD_LIST);
    // The arbitrary choice takes code 0; each quarter then takes the list's size before it is
    // added, which gives 1 to 4.
    std::vector<Option> quarters{{0, text::to_cp866("Произвольно")}};
    for (const char* q : {"~1-й Квартал", "~2-й Квартал", "~3-й Квартал", "~4-й Квартал"})
        quarters.push_back({static_cast<int>(quarters.size()), text::to_cp866(q)});
    k.cargo = list_cargo(11, quarters);
    k.live = true;
    into.push_back(std::move(k));
    for (int which = 0; which < 2; ++which) {
        ui::PGFIELD m;
        m.label_row = row;
        m.label_col = which == 0 ? 24 : 31;
        m.label = text::to_cp866(which == 0 ? " ~С " : "~По ");
        m.input_col = 0;
        m.col_is_offset = true;
        m.var = month(which == 0 ? v.beg : v.end);
        m.picture = "99";
        if (which == 0) {
            m.when = [&v](ui::Get&) { return v.kvart == 0; };
            // A start month after the end month is taken, so that the period can be moved forward; the
            // report is not built until the end month follows it.
            m.valid = [&v](ui::Get& g) { return !g.changed() || start_month_ok(v.beg); };
            m.live = true;
        } else {
            m.when = [&v, end_after_start](ui::Get&) { return v.kvart == 0 && (!end_after_start || v.beg > 0); };
            // An untouched end month passes even when the start has moved beyond it, so the
            // operator is not trapped in the field. can_create still refuses such a period.
            m.valid = [&v](ui::Get& g) { return !g.changed() || end_month_ok(v.beg, v.end); };
            m.live = end_live;
        }
        into.push_back(std::move(m));
    }
}

}  // namespace tarvel::reports
