// The pickers of the report dialog: the payment-by-tariff option, the insurer, and the displays beside them.
#pragma once

#include <functional>
#include <vector>

#include "reports/dialog/params.hpp"
#include "ui/get.hpp"

namespace tarvel::reports {

// `SAYVIDPF`: the label of the option whose code is `code`, padded to 30, at (row, col) of the window.
void SAYVIDPF(int row, int col, const std::vector<Option>& options, int code);
// `SETVIDPF`: a pop-up menu of the options starting on the current one (the last when `code` is not among
// them); the chosen code, or `code` when the menu is left with Esc.
int SETVIDPF(const std::vector<Option>& options, int code);
// The period of a report form on `row`: "~За период" (arbitrary or a quarter; a quarter chosen shows its months at
// once and keeps them), then the months " ~С " and "~По ", typed only while no quarter is chosen and checked when
// typed (a field left as it was lets the operator move on to a quarter). `end_after_start`: "~По " waits for a
// start month; `end_live`: "~По " redraws the form as it changes.
void add_period_fields(std::vector<ui::PGFIELD>& into, int row, ReportValues& v, bool end_after_start, bool end_live);
// The menu codes of `SETVIDPF`: the menu gives 0 for Esc, so an option of code 0 carries 99 while it is open.
int vidpf_menu_code(int code);
int vidpf_from_menu(int chosen, int previous);

// `SAYDOCT`: the current speciality's name (53 characters) and "взр" or "дет" at (row, col).
void SAYDOCT(int row, int col);

// `GETSMO`: the insurer list "Реестр CMO" over `SMO`, starting on the insurer `code` (the first for 0);
// Enter gives the insurer's code (with `allow_all`, an insurer code 0 gives -1), Esc 0. The insurer table's
// order and row are put back.
// The speciality picker of mode 2 (set by the average-cost forms): (kind of care, silent) -> the code of the
// speciality on which `DOC` is left. `pick_doc` runs it (nothing when none is set: 0).
void set_doc_picker(std::function<int(int group, bool silent)> pick);
int pick_doc(int group, bool silent);

int GETSMO(int code, bool allow_all = false);
// `SAY_SMO`: the insurer's name padded to 40, or "Все СМО" for 0 or an unknown code, from column 15 of the
// window's row `row`.
void SAY_SMO(int code, int row);

}  // namespace tarvel::reports
