// The small rules of the consolidated certificate's dialog and walk, as data where they turn by year: when
// financing from extra funds can occur (and which search of the МО's statements decides it), the care parts
// and programmes read per kind, the block labels of the fund-holder's tables.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvel::reports::certificates {

// What the extra-funds test reads of the dialog.
struct ExtraFundsAsk {
    int year = 2015;
    int first_month = 1, last_month = 12;
    int node_kind = 0;  // 0 the current node, 1 its territory, 2 all territories
    int kind = 1;       // the dialog's kind of care (1, 2, 3, 4, 10, 14)
    int part = 0;       // "Вид МП"
    int paid_by = 1;
    bool with_paraclinic = false;
};

// A search of the selection's statements: the kind searched (1 polyclinic, 2 hospital, 3 paraclinic, 4
// ambulance), the form passed on, the months and the places.
struct ExtraFundsSearch {
    int kind = 0;
    int form = 10;
    int month_from = 0, month_to = 0;
    std::vector<int> places;
    bool operator==(const ExtraFundsSearch&) const = default;
};

// One alternative of a year's rule; the rule holds when one alternative's conditions hold and its search (if
// any) finds data.
struct ExtraFundsRule {
    int from = 0, to = 9999;   // the years
    std::vector<int> kinds;    // the dialog's kinds
    int last_min = 1, last_max = 12, first_max = 12;
    std::vector<int> parts;    // "Вид МП" that may be asked; empty: any
    std::vector<int> not_parts;
    int paid_not = 0;          // paidBy that excludes the rule (0: none)
    bool paraclinic = false;   // only with paraclinic data included
    bool node2 = false;        // only at node kind 2
    int search = 0;            // the kind searched; 0 no search
    int search_from_min = 0;   // the search's months: max(this, first)..min(search_to_max, last)
    int search_to_max = 12;
    int form = 10;
    std::vector<int> places;
};

// The rules by year, in the order they are tried.
const std::vector<ExtraFundsRule>& extra_funds_rules();

// Whether the extra-funds question is asked: `search` answers whether an МО of the selection holds data (at
// node kind 2 no search is made and a rule that needs one does not hold).
bool extra_funds_possible(const ExtraFundsAsk& a, const std::function<bool(const ExtraFundsSearch&)>& search);

// The question itself ("Запрос|..." in code page 866).
std::string extra_funds_question(int year, int last_month);

// The care parts read for a kind of care (`kind` 1-4) under the dialog's kind and "Вид МП".
std::vector<int> care_parts(int year, int dialog_kind, int dialog_part, int kind);
// The programmes read (before 2013 by paidBy; from 2013 the territorial one only).
std::vector<int> programmes(int year, int paid_by);
// The kinds read for the dialog's kind.
std::vector<int> kinds_read(int year, int dialog_kind, int dialog_part);

// The block labels of the fund-holder's tables (`CMO_FD`, `CMO_ISP`) in code page 866.
struct BlockLabels {
    std::string fd, isp;
};
BlockLabels block_labels(int dialog_kind, int attach_view, const std::string& period);

}  // namespace tarvel::reports::certificates
