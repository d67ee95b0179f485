// The menu of the fund's parameters of an МО (F5 in the navigator's МО list): plans, sums per insurer,
// other financing, allowed tariff codes and withdrawals, each enabled in the years it applies to.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/menu.hpp"

namespace tarvel::shell {

// The items of the menu in a year ("YYYY"): the codes 1, 2, 3, 5, 6, 8, 10, 12, 13, 14, 16 and 17 with
// separators between their groups.
std::vector<ui::PMITEM> mo_param_items(const std::string& year);

// What an item opens: the parameter editor of the code for the МО on which the register stands (for the
// allowed tariff codes 12 to 14 with the month chosen first, else month 0). None set: nothing opens.
void set_mo_param_editor(std::function<void(int code, int month)> editor);

// The menu: it stays open after an editor returns, on the item chosen last, until Esc.
void MO_PARAMS_MENU();

}  // namespace tarvel::shell
