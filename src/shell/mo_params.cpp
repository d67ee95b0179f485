/*
 * Shows the menu of an МО's parameters and hands the chosen code to one editor callback installed
 * from outside. The item table is built from the year in `CSETYEAR`; items outside their years are
 * disabled rather than dropped, so the layout stays the same from year to year. The loop comes
 * back to the menu after each choice, and the tariff codes pass through the month menu before the
 * editor is called.
 */
#include "shell/mo_params.hpp"

#include "platform/sys/callstack.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "platform/value/vars.hpp"
#include "shell/mo_browse.hpp"

namespace tarvel::shell {

namespace {

std::function<void(int, int)>& editor() {
    static std::function<void(int, int)> e;
    return e;
}

}  // namespace

// A code equals the item's one-based position with separators counted: the first separator stands
// fourth, so the next item is 5. In 2014 the codes 3, 6, 8 and 12 to 14 are enabled, in 2019 the
// codes 12 to 14, 16 and 17.
std::vector<ui::PMITEM> mo_param_items(const std::string& year) {
    const int y = static_cast<int>(Num::val(year).to_int());
    const std::string order = y < 2019 ? "230" : "36";
    auto item = [](int code, std::string_view prompt, bool enabled) {
        return ui::PMITEM::item(prompt, Value(code), enabled);
    };
    const std::string allowed = std::string(" Разрешенные коды тарифов для оплаты МП в соотв. с ТС и лицензией"_cp);
    return {
        item(1, "Пол-ка. Плановые ср/месячные показатели"_cp, y <= 2009),
        item(2, "Пол-ка. Мес.план-задания,норматив по УЕТ и удел.вес проф.осмотров"_cp, y <= 2012),
        item(3, "Пол-ка. Мес.суммы по СМО и филиалу(аванс,долг,ВККМП,нецел.исп.ср-в,ФСС...)"_cp, y < 2015),
        ui::PMITEM::sep(),
        item(5, "Стац-р. Мес.план-задания и федер.норматив по пролеч.больным"_cp, y <= 2011),
        item(6, "Стац-р. Мес.суммы по СМО и филиалу(аванс,долг,ВККМП,нецел.исп.ср-в,ФСС...)"_cp, y < 2015),
        ui::PMITEM::sep(),
        item(8, "СкорПом. Мес.суммы по СМО и филиалу(ВККМП,нецел.исп.ср-в,ФСС...)"_cp, y == 2013 || y == 2014),
        ui::PMITEM::sep(),
        item(10, "Др.финансирование(снятие):ДШО,мун.здравпункты,параклиника,реэкспертиза"_cp, y <= 2012),
        ui::PMITEM::sep(),
        item(12, std::string("Пол-ка."_cp) + allowed, true),
        item(13, std::string("Стац-р."_cp) + allowed, true),
        item(14, std::string("Пар-ка."_cp) + allowed, true),
        ui::PMITEM::sep(),
        item(16,
             y < 2020 ? "МП(кроме паракл.) с 2015г. Снятие по пр.№"_cp + order + " по СМО и долг пред.периода ФД"_cp
                      : std::string("МП(c паракл.) с 2020г. Снятие по пр.№36 по СМО и долг пред.периода ФД"_cp),
             y >= 2015),
        item(17, "Параклиника с 2015г.       Снятие по пр.№"_cp + order + " по СМО"_cp, y >= 2015 && y <= 2019),
    };
}

void set_mo_param_editor(std::function<void(int, int)> e) { editor() = std::move(e); }

void MO_PARAMS_MENU() {
    TV_FRAME();
    Value year = Vars::global().get("CSETYEAR");
    const auto items = mo_param_items(year.is_text() ? year.text() : std::string());
    int start = 1;
    for (;;) {
        const int code = ui::PMENU(std::nullopt, std::nullopt, items, start, 2, 5);
        if (code <= 0) return;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!items[i].separator && items[i].action.num() == Num(code)) start = static_cast<int>(i) + 1;
        int month = 0;
        if (code >= 12 && code <= 14) {
            const int now = Date::today().month();
            // The month menu starts on the month before today's, so in January it starts on 12.
            month = month_menu(now == 1 ? 12 : now - 1);
            // Esc in the month menu leads back to the parameter menu, where `start` already points
            // at this item.
            if (month == 0) continue;
        }
        if (editor()) editor()(code, month);
    }
}

}  // namespace tarvel::shell
