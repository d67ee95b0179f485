// The statement browses of one МО: its accepted lines of the working year for a place of care (`VED`) or
// for the paraclinic purposes of place 10 (`PAR`), for the working month and the chosen insurer. Their keys
// change the place (F4), the month (F5) and the insurer (F6), receive a statement file chosen with the file
// chooser (F7) and open the one-МО monthly report (F8). The navigator's Enter on an МО opens them.
#pragma once

#include <functional>
#include <string>

#include "ui/browse.hpp"

namespace tarvel::shell {

// What the browses call in the layers above: the reception of a statement file (`LOADDATA`(file, absent,
// kind, insurer)) and the one-МО monthly report; a missing one does nothing.
struct MoBrowseHooks {
    std::function<void(const std::string& file, int kind, int smo)> reception;
    std::function<void()> mo_report;
};
void set_mo_browse_hooks(MoBrowseHooks hooks);

// The entry: the top line with insurer, month and year, the place menu, then the browse of the place; the
// register stands on the МО. Afterwards the windows are closed and the status line is as it was.
void MO_BROWSES();

// `CHOICEPLACE`: the place menu and, for place 10, the purpose menu; true when the place or the purpose
// changed.
bool CHOICEPLACE();

// The key handlers and the footer painters of the two browses.
void EDITVED(int key, ui::PTTABLE& t);
void EDITPAR(int key, ui::PTTABLE& t);
void MYEVVED(int event, ui::PTTABLE& t);
void MYEVPAR(int event, ui::PTTABLE& t);

// The research name of the current `PAR` row (lines before 2020): an overload of the reference lookup
// `SEEKRSRCH(id, cond)`, which it uses for every purpose but the early ones of purpose "18".
std::string SEEKRSRCH();

// The month menu: twelve month names with hot letters (help topic "Month"), centred, starting on `start`;
// the month chosen, or 0 on Esc.
int month_menu(int start);

// The scope keys of the two browses (order 1 of each table).
std::string ved_scope_key(int mo, int month, int place, int smo);
std::string par_scope_key(int mo, int month, const std::string& purpose, int smo);

// Whether F7 asks for the kind of reception (the МО's own file or one of its performers'): from 2013, for
// months before September 2023 and places 1, 2, 6 and 7.
bool asks_reception_kind(const std::string& year, int month, int place);
// The insurers of the performers' reception, in the order of their menu.
inline constexpr int kPerformerInsurers[6] = {57, 3, 39, 36, 30, 52};

}  // namespace tarvel::shell
