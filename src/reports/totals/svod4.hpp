// "Итоги за период" (report mode 4): the questions of the kind, the title, the МО of the selection, the
// month-by-month walk over their statement lines with the line filter and figures, the section
// accumulators, and the documents the section printers make of them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "reports/dialog/dispatch.hpp"
#include "reports/totals/clinic.hpp"
#include "reports/totals/disp.hpp"
#include "reports/totals/hospital_rows.hpp"
#include "reports/totals/printers.hpp"
#include "reports/totals/sections.hpp"

namespace tarvel::reports::totals {

// The answers of a run (the questions of `SVOD4`) and what the dialog gave after they were applied.
struct Svod4Answers {
    bool show_b = false;      // sums without indexation shown
    bool dialysis = false;    // dialysis included in the bed payment
    bool extra = false;       // extra financing included
    bool repeated = true;     // the repeated-volumes flag
    bool models = true;       // МЭС models opened
    bool specialists = false; // specialists' examinations shown
    bool research = false;    // research shown
    int insurer = 0;          // 0 all
    std::string note;         // the repeated-volumes note, or ""
};

// The section accumulators of every kind (cell n of a row is column n of its table).
struct Svod4Rows {
    Section app{47}, pol_stac{29}, stom{23}, dial_app{8}, dial_ds{8}, modern{7, 3};  // kind 1
    Section ds_all{30}, ds_dial{14};                                                 // kind 15
    Section volsum{60, 3};                                                           // kinds 17, 18
    std::vector<SectionRow> vol13;                                                   // kind 13
    StacRows stac;                                                                   // kind 2
    std::vector<ParGroup> par;                                                                 // kind 3
    DispRows disp;                                                                   // kinds 11, 12
    Num nsum1, nsum2;  // the totals without and with indexation
};

// What a kind's printer gets: the run, its answers and rows, the document to fill.
struct Svod4Print {
    const ReportRun& run;
    const Svod4Answers& answers;
    Svod4Rows& rows;
    PrintOptions options;
    TotalsDoc& doc;
};
// The printers of the kinds, by kind. A kind without one, or whose printer answers false (a variant it does
// not print yet), says in a message box that its printer comes next.
using KindPrinter = std::function<bool(Svod4Print&)>;
std::map<int, KindPrinter>& kind_printers();

// The documents of a run that has more than one (the 24-hour hospital): the menu item and the document.
struct NamedDoc {
    std::string item;  // code page 866
    TotalsDoc doc;
};
// Extra documents a kind's printer may add; with any, mode 4 offers them in a menu instead of one document.
std::vector<NamedDoc>& extra_documents();

// Mode 4's builder.
void SVOD4(const ReportRun& run);

// The scan alone (questions answered by `a`): the rows of every section of the run's kind.
Svod4Rows svod4_rows(const ReportRun& run, const Svod4Answers& a, int vidfmba, int vidcateg, int vidatt);

// `SVOD4PAR`: the МО's paraclinic lines of one month (`PAR` standing on the first of them) into the kind-13
// volume rows, or for kind 3 into the research groups `groups` (when given); returns the sums without and
// with indexation increased by the lines'.
struct ParRun {
    int vid = 13, vidoth = 3, vidfin = 3, vidstac = 0, vidmz = 2, profil = 0, feld = 2, vidfmba = 0, vidcateg = 0;
    bool repeated = true;
    int insurer = 0;
};
std::pair<Num, Num> SVOD4PAR(const ReportRun& run, long lpu, int month, std::vector<SectionRow>& rows,
                             const ParRun& p, Num nsum1, Num nsum2, std::vector<ParGroup>* groups = nullptr);

// Fills mode 4's row of the dispatcher's table and the printers of kinds 1, 3, 11-13, 15, 17 and 18.
void install();

}  // namespace tarvel::reports::totals
