// The library readers of the forms: push button, drop-down list, text box, user display/edit pair, check box
// and radio group. Each is called to show its field (edit false) and to edit it (edit true); while editing it
// reads keys itself and gives every key it does not use to the key map (`PGAPPLYKEY`), returning when the
// key map took one.
//
//   push button    Enter presses it (its action's numeric result goes to the key map); Left acts as Up and
//                  Right as Down
//   drop-down list Space steps to the next enabled value (after the last: the first); another character
//                  opens the list of prompts below the field (the character goes to the list); Esc after a
//                  change puts the value on entry back
//   text box       the text box of editor.hpp, in the form
//   user pair      Enter or a character the key map does not take calls the edit callback; Esc after a
//                  change puts the value on entry back
//   check box      Space toggles; Esc after a change puts the value on entry back; Enter and Right act as
//                  Down, Left as Up
//   radio group    Space, or Enter on another option, chooses; Right, Down, Tab next enabled option
//                  (wrapping); Left, Up, Shift+Tab previous one, from the first to the previous field; Enter
//                  on the chosen option acts as Down; Esc after a change puts the value on entry back
#pragma once

#include "ui/get.hpp"

namespace tarvel::ui {

// The library reader of a kind (1 to 6); empty for another number.
ReaderFn library_reader(int kind);

// The pressed look of a push button (drawn one column right without its shadow, a pause of 100 ms).
void button_press_look(const PGFORMFIELD& field);

}  // namespace tarvel::ui
