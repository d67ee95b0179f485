// The year loop of the operator's work and the navigator over the register `LPU`: the territories of the
// region, their districts and their МО as nested read-only browses, with code search (F7) and incremental
// search by name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/browse.hpp"

namespace tarvel::shell {

// The three levels of the navigator.
enum class NavLevel { Territories, Districts, Mo };

// The status line of a level in a year ("YYYY").
std::string nav_status(NavLevel level, const std::string& year);

// The level text of the current row of the work area `alias`: "  I", " II", "III", " IV", or " ?? ".
std::string SAYCAT(const std::string& alias = "LPU");
// Whether the current register row (a territory) has districts: the first child of its first child exists.
bool ISRECURS();

// The key handlers of the territory and district lists and of the МО list (they see every key).
void SELLPU(int key, ui::PTTABLE& t);
void VEDLPU(int key, ui::PTTABLE& t);
// The event handler of the МО list: the rest of the current МО's name in the footer.
void MYEVSELLPU(int event, ui::PTTABLE& t);

// The navigator of the open year: the territory list and the lists below it, until it is left.
void NAVIGATE();

// What Enter opens on an МО whose level is set (its statement browses); the register stands on the МО.
void set_mo_opener(std::function<void()> open);
// What F4 opens on an МО before 2010 once it is financed by the fund: its financing contracts, read-only,
// under the title given; the register stands on the МО.
void set_mo_contracts(std::function<void(const std::string& title)> open);

// What the report keys open: the report dialog of a mode (F8 6, F9 4, the F6 menu 8 to 11), with the register
// on the row of the key; the list comes back to that row.
// F5 of the territory and district lists shows the text the dialog of modes 1 and 2 returns.
void set_report_opener(std::function<std::vector<std::string>(int mode)> open);
// A key of the lists' incremental search as it enters the search text (upper-cased, a key of the Latin
// layout read as the Russian letter on it), or 0 when the key is not one (codes 59 to 239, the apostrophe,
// comma and full stop).
char search_key_char(int key);
// The modes of the МО list's certificate menu (F6) in the year: {mode, enabled}, and the item it starts on.
struct CertificateItem {
    int mode;
    bool enabled;
};
std::vector<CertificateItem> certificate_menu(const std::string& year, int* start = nullptr);

// The year loop: the year menu, the year's tables, the navigator and the exit question, until the operator
// ends the program.
void YEAR_LOOP();

}  // namespace tarvel::shell
