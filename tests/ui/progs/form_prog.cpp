// A form in the real terminal: the desktop, a framed window and a form of a text, a number with decimals and
// sign, a date, a check box, a drop-down list and two push buttons ("~Записать" saves, "~Отмена" cancels and
// answers Esc). When the form ends the terminal is put back and the values are printed, one a line.
#include <cstdio>
#include <string>

#include "platform/term/console.hpp"
#include "platform/term/terminal.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "ui/frame.hpp"
#include "ui/get.hpp"
#include "ui/win.hpp"

using namespace tarvel;

int main() {
    std::string why;
    auto backend = term::open_terminal(&why);
    if (!backend) {
        std::fprintf(stderr, "form_prog: %s\n", why.c_str());
        return 1;
    }
    term::install(std::move(backend));
    ui::create_program_variables(ui::exe_folder());
    ui::prepare_desktop("03AP69");

    auto& v = Vars::global();
    v.make_public("NAME", std::string("Иванов"_cp) + std::string(14, ' '));
    v.make_public("SUM", Value::field_number(Num(0), 10, 2));
    v.make_public("DAY", Value(Date::ymd(2024, 1, 31)));
    v.make_public("PAID", false);
    v.make_public("KIND", 1);

    auto field = [](int row, int col, std::string_view label, Value var) {
        ui::PGFIELD f;
        f.label_row = row;
        f.label_col = col;
        f.label = std::string(label);
        f.var = std::move(var);
        return f;
    };
    std::vector<ui::PGFIELD> fields = {
        field(1, 2, "~Фамилия"_cp, "NAME"),
        field(2, 2, "~Сумма"_cp, "SUM"),
        field(3, 2, "~Дата"_cp, "DAY"),
        field(4, 2, "~Оплачено"_cp, "PAID"),
        field(5, 2, "~Вид"_cp, "KIND"),
        field(7, 6, "~Записать"_cp, Value()),
        field(7, 20, "~Отмена"_cp, Value()),
    };
    fields[1].picture = "9999999.99";
    fields[3].reader = ui::RD_CHECK;
    fields[4].reader = ui::RD_LIST;
    fields[4].cargo = Value::array({Value(12), Value::array({Value(1), Value(2)}),
                                    Value::array({Value("~Амбулатория"_cp), Value("~Стационар"_cp)})});
    fields[5].reader = ui::RD_BUTTON;
    fields[5].cargo = Value::block([](std::span<Value>) { return Value(ui::PK_SAVE); });
    fields[6].reader = ui::RD_BUTTON;
    fields[6].cargo = Value::array({Value::block([](std::span<Value>) { return Value(ui::PK_CANCEL); }), Value(27)});

    ui::PWDESC d;
    d.height = 12;
    d.width = 40;
    d.title = std::string(" Платеж "_cp);
    d.frame = true;
    d.shadow = true;
    d.mode = 5;
    ui::XPWOPEN(d);
    ui::PGFORM form = ui::XPNEWGET(fields);
    ui::FormResult r = ui::XPRUNGET(form);
    ui::XPWCLOSE();
    term::uninstall();

    std::printf("SAVED=%d CANCELLED=%d LASTKEY=%d\n", r.saved, r.cancelled, r.last_key);
    std::printf("NAME=%s|\n", text::to_utf8(v.get("NAME").text()).c_str());
    std::printf("SUM=%s\n", str(v.get("SUM").num(), 10, 2).c_str());
    std::printf("DAY=%s\n", v.get("DAY").date().dtoc().c_str());
    std::printf("PAID=%d KIND=%d\n", v.get("PAID").logical(), static_cast<int>(v.get("KIND").num().to_int()));
    return 0;
}
