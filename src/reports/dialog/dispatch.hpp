// The report dialog `GETTIME` and its dispatcher `MAKEDOC`. The navigator's report keys open the dialog with
// a mode; the dialog opens with the values the operator last used for the mode in the working year (table
// `REPORT`), and its button "~Создание" hands them to the dispatcher, which makes the report context and
// calls the mode's builder from the table of modes. Whatever closes the dialog, its values are stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "intake/acceptance/month_lock.hpp"
#include "reports/dialog/params.hpp"

namespace tarvel::reports {

// What a builder receives: the dialog's values, the context made of them, and the report's text (filled by
// the builders whose document the caller shows, modes 1 and 2 and the period totals).
struct ReportRun {
    int mode = 0;
    ReportValues v;
    ReportContext ctx;
    int vidmo = 0;                // `VIDMO`, or -1 where the "~Мед.организации" choice does not apply
    std::uint32_t lpu_row = 0;    // the register row on which the navigator's key was pressed
    std::vector<std::string>* text = nullptr;
};
using Builder = std::function<void(const ReportRun&)>;

// One mode of the dialog: its number, the dialog's title (UTF-8) and the builders (the second one is mode
// 6's out-of-region report, chosen by "~Иногородние"). A builder not yet made is empty: the dispatcher says
// so in a message box.
struct ReportMode {
    int mode;
    const char* title;
    Builder build;
    Builder build_ext;
    // The МО and months of the year the mode reads, when they are fewer than all (intake::ReadScope).
    std::function<intake::ReadScope(const ReportRun&)> scope;
};
// The table of modes; a builder plugs in by filling its row.
std::vector<ReportMode>& report_modes();
ReportMode* report_mode(int mode);

// `MAKEDOC`: the context of the values, the builder of the mode, then the statement tables on order 1 and
// the register back on the row of the key, on order 2.
void MAKEDOC(int mode, const ReportValues& v, std::vector<std::string>& text, int ncodsmo = 0);

// `GETTIME`: the dialog of the mode over the current register row; the text a builder put into it.
std::vector<std::string> GETTIME(int mode);

// The dialog's environment of the opened year (the program-wide values it depends on).
OpenEnv open_env(int mode);

}  // namespace tarvel::reports
