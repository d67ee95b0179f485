/*
 * Runs one report: makes the context from the dialog's values, picks the mode's builder from a
 * shared table and runs it again when the year it read has changed meanwhile. The table starts
 * with titles and no builders, so a builder has to be put into its row before MAKEDOC is called,
 * or a message box appears instead. The builder writes through a pointer to the caller's text,
 * which MAKEDOC empties when a pass is not to be kept. Afterwards the tables are put back on the
 * orders and the row that the navigator works with.
 */
#include "reports/dialog/dispatch.hpp"

#include <algorithm>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "reports/dialog/openers.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports {

namespace {

using dbf::ws;

// A variable that is not text gives an empty year. Years are compared as strings, so an empty one
// counts as earlier than "2013".
std::string year_text() {
    Value v = Vars::global().get("CSETYEAR");
    return v.is_text() ? v.text() : std::string();
}

}  // namespace

// One vector serves the whole program. report_mode returns pointers into it, so its rows may be
// filled at run time, but adding rows could leave such pointers dangling.
std::vector<ReportMode>& report_modes() {
    static std::vector<ReportMode> modes = {
        {1, "Средняя стоимость по территории", {}, {}, {}},
        {2, "Средняя стоимость по врач.специальности/профилю коек", {}, {}, {}},
        {4, "Итоги", {}, {}, {}},
        {6, "Сводный отчет", {}, {}, {}},
        {7, "Реестр договоров финасирования", {}, {}, {}},
        {8, "Расчет по методике", {}, {}, {}},
        {9, "Справка об оплате мед.услуг", {}, {}, {}},
        {10, "Сводная справка об оплате мед.услуг", {}, {}, {}},
        {11, "Справка об оплате стоматологии", {}, {}, {}},
        {12, "Объемы", {}, {}, {}},
    };
    return modes;
}

ReportMode* report_mode(int mode) {
    auto& m = report_modes();
    auto it = std::find_if(m.begin(), m.end(), [mode](const ReportMode& r) { return r.mode == mode; });
    return it == m.end() ? nullptr : &*it;
}

void MAKEDOC(int mode, const ReportValues& v, std::vector<std::string>& text, int ncodsmo) {
    const std::string year = year_text();
    dbf::Area* l = ws().area("LPU");
    ReportRun run;
    run.mode = mode;
    run.v = v;
    run.text = &text;
    run.ctx = make_context(mode, v, year, l && !l->eof() && fld::n(l, "NPPPREV") == 0,
                           [] {
                               Value s = Vars::global().get("CBEGSTATUS");
                               return s.is_text() && !s.text().empty() ? s.text() : std::string("200509");
                           }());
    run.ctx.ncodsmo = ncodsmo;
    run.vidmo = v.vidmo;
    // With kind 2 in 2015 mode 4 passes -1; with kind 1 it passes the operator's choice.
    if ((mode == 4 || mode == 6) && (year < "2013" || v.vid == 2 || v.vid == 3)) run.vidmo = -1;
    if (mode == 10 && (year < "2013" || (v.vid != 1 && v.vid != 4))) run.vidmo = -1;
    // Taken before the builder runs, because a builder may move the register.
    run.lpu_row = l ? l->recno() : 0;

    ReportMode* m = report_mode(mode);
    const Builder* b = nullptr;
    if (m) b = mode == 6 && v.vidext == 1 ? &m->build_ext : &m->build;
    if (b && *b) {
        // The builders that print the names of the МО they visit do it in their own colour.
        const bool coloured = (mode == 2 || mode == 4 || mode == 6) && term::installed();
        const std::string was = coloured ? term::con().set_colour("*W/B+") : std::string();
        // A report whose year changed while it waited for the operator is built again from the start.
        for (;;) {
            // A new watch is made for each pass, so a second pass is judged by its own reads.
            // Without a scope function the default scope is used.
            const ReportReads reads(m->scope ? m->scope(run) : intake::ReadScope{});
            if (!reads) break;
            (*b)(run);
            if (!reads.rebuild()) {
                if (reads.lost()) text.clear();
                break;
            }
            text.clear();
        }
        if (coloured) term::con().set_colour(was);
    } else {
        ui::PMSG("Сообщение|Отчет \""_cp + (m ? text::to_cp866(m->title) : std::string()) +
                 "\"|в этой версии программы еще не строится"_cp);
    }
    // A builder may leave these tables on another order, as VedReader::seek does. Tables without
    // an index are passed over.
    for (const char* alias : {"PAR", "VED"})
        if (dbf::Area* t = ws().area(alias); t && t->order_count() >= 1) t->set_order(1);
    if (l) {
        ws().select("LPU");
        l->go(run.lpu_row);
        l->set_order(2);
    }
}

}  // namespace tarvel::reports
