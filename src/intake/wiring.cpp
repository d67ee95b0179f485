/*
 * Builds a table of callables through which a reception's steps are reached. Filling it runs none
 * of them, so the order of the assignments carries no meaning. Most entries only forward their
 * arguments, but the record loop also prepares and clears state on the Reception, and the case
 * sums tie two later calls to one object.
 */
#include "intake/wiring.hpp"

#include <memory>

#include "intake/acceptance/accept.hpp"
#include "intake/acceptance/journal.hpp"
#include "intake/controls/classifiers.hpp"
#include "intake/controls/references.hpp"
#include "intake/loop/loop.hpp"
#include "intake/loop/mek.hpp"
#include "intake/passes/duplicates.hpp"
#include "intake/pricing/statement_lines.hpp"
#include "intake/pricing/tariff.hpp"
#include "intake/reception/periods.hpp"
#include "intake/reception/carekind.hpp"
#include "intake/settlement/settlement.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"

namespace tarvel::intake {

Stages production_stages() {
    Stages s;
    s.skor_mp = [](int lpu, const std::string& ym) { return DEFSKOR_MP(lpu, ym); };
    s.stay_type = [](int place, const std::string& purpose) { return FSTAC_ID(place, purpose); };
    // Any result of the recovery is dropped here, so this step returns nothing.
    s.recover = [] { recover_acceptances(); };
    s.settle = settle_statement;
    s.journal_of = journal_of;
    s.create_ldat = PCRLDAT;
    s.periods = prepare_periods;
    s.create_mek = PCREATEMEK;
    s.attributes = prepare_attributes;
    s.open_books = [](Reception& r) { return controls::POPEN_N(r); };
    s.licences = controls::PCRTLIC;
    s.record_loop = [](Reception& r) {
        // The stay pass takes its records as the loop leaves them.
        gather_pass_rows(r);
        const bool ended = record_loop(r);
        // Cleared whether or not the loop ended, so the pointer does not outlast the loop it
        // served.
        r.record_left = nullptr;
        // Rows gathered by a loop that returned false are incomplete input for the passes, so they
        // are discarded.
        if (!ended) r.pass_rows.reset();
        return ended;
    };
    s.passes = run_passes;
    s.resubmission_kind = [](Reception& r, const std::string& ym) { return FPR_NOV(r, ym); };
    s.price_record = PCALSUMSRC;
    s.case_sums = [](Reception& r) {
        auto sums = std::make_shared<CaseSums>(r);
        // Both closures own the same CaseSums, so write works on the object that take used, and it
        // lives until the last closure is gone.
        return Stages::CaseSumsSteps{[sums] { return sums->take(); }, [sums] { sums->write(); }};
    };
    s.save_record = PWRLDAT;
    s.save_end = flush_statement_lines;
    s.period_lines = period_lines;
    s.coefficient_lines = [](Reception& r, std::vector<std::string>& lines) { PPRINTKOEF(r, lines); };
    s.statement_tables = statement_tables;
    s.show_statement = [](const std::string& title, const std::string& file, const std::vector<std::string>& lines) {
        shell::VIEWDOC(title, file, {}, shell::BSETPRN, 2, shell::MGREPORT::text(lines));
    };
    s.accept = accept_reception;
    return s;
}

}  // namespace tarvel::intake
