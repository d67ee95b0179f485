#include "intake/wiring.hpp"

#include "intake/acceptance/accept.hpp"
#include "intake/controls/disp_pass.hpp"
#include "intake/loop/loop.hpp"
#include "intake/loop/mek.hpp"
#include "intake/pricing/statement_lines.hpp"
#include "intake/pricing/tariff.hpp"
#include "intake/reception/periods.hpp"
#include "intake/reception/carekind.hpp"

namespace tarvel::intake {

Stages production_stages() {
    Stages s;
    s.skor_mp = [](int lpu, const std::string& ym) { return DEFSKOR_MP(lpu, ym); };
    s.stay_type = [](int place, const std::string& purpose) { return FSTAC_ID(place, purpose); };
    s.recover = [] { recover_acceptances(); };
    s.create_ldat = PCRLDAT;
    s.periods = prepare_periods;
    s.create_mek = PCREATEMEK;
    s.attributes = prepare_attributes;
    s.record_loop = record_loop;
    s.passes = controls::FCHECKDISP;
    s.resubmission_kind = [](Reception& r, const std::string& ym) { return FPR_NOV(r, ym); };
    s.price_record = PCALSUMSRC;
    s.case_sums = case_sums;
    s.save_record = PWRLDAT;
    s.period_lines = period_lines;
    s.coefficient_lines = [](Reception& r, std::vector<std::string>& lines) { PPRINTKOEF(r, lines); };
    s.accept = accept_reception;
    return s;
}

}  // namespace tarvel::intake
