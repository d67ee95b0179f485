#include "wiring.hpp"

#include "intake/acceptance/accept.hpp"
#include "intake/reception/reception.hpp"
#include "intake/wiring.hpp"
#include "reports/certificates/install.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/summary/forms.hpp"
#include "reports/summary/svod6.hpp"
#include "reports/summary/svod7.hpp"
#include "reports/totals/svod4.hpp"
#include "reports/totals/svodlpu.hpp"
#include "shell/auto.hpp"
#include "shell/dictionary.hpp"
#include "shell/kft_report.hpp"
#include "shell/sumsmo.hpp"
#include "shell/koeff.hpp"
#include "shell/mo_browse.hpp"
#include "shell/mo_params.hpp"
#include "shell/navigator.hpp"
#include "shell/operators.hpp"
#include "shell/plans.hpp"
#include "shell/prnfile.hpp"
#include "shell/startup.hpp"
#include "shell/viewer.hpp"
#include "ui/calc.hpp"
#include "ui/frame.hpp"
#include "ui/help.hpp"

namespace tarvel::app {

void wire() {
    // The framework's help (F1, the "*" switch checked against the stored password hash) and calculator.
    ui::install_help();
    ui::install_calculator();
    ui::hooks().check_help_password = [](std::string_view stored, std::string_view typed) {
        return shell::verify_password(stored, typed);
    };
    // The application's main function and the dictionary's creation for the error box.
    shell::register_main();
    shell::install_create_hooks();
    // The interactive run begins with the operator's login.
    shell::install_login();
    // Acceptances a killed process left half done are put right once every table is open.
    shell::set_recovery([] { intake::recover_acceptances(); });
    // The reception of a statement file for the automatic mode.
    static const intake::Stages stages = [] {
        intake::Stages s = intake::production_stages();
        // After an interactive reception each protocol that received text is offered in the viewer.
        s.show_document = [](const std::string& title, const std::string& file, const std::string& help) {
            ui::HelpTopic topic(help.c_str());
            shell::VIEWDOC(title, file, {}, shell::BSETPRN, 1);
        };
        return s;
    }();
    shell::set_auto_reception([](const std::string& file, const std::string& variant) {
        return intake::receive_statement(stages, file, variant);
    });
    // Enter on an МО opens its statement browses, whose F7 receives a file interactively.
    shell::set_mo_opener(shell::MO_BROWSES);
    shell::MoBrowseHooks browse;
    browse.reception = [](const std::string& file, int kind, int smo) {
        (void)intake::LOADDATA(stages, file, std::nullopt, kind, smo);
    };
    // F8 of the browses: the one-МО monthly report.
    browse.mo_report = reports::totals::SVODLPU;
    shell::set_mo_browse_hooks(browse);
    // The navigator's report keys open the report dialog.
    shell::set_report_opener([](int mode) { return reports::GETTIME(mode); });
    // F9 of the grid of factors on the tariff: the report of a month.
    shell::set_kft_report(shell::kft_report);
    // The items of the МО's parameter menu open their editors.
    shell::set_mo_param_editor(shell::MO_PARAM_EDITOR);
    // F4 of an МО before 2010: its financing contracts.
    shell::set_mo_contracts(shell::MO_CONTRACTS);
    // The builders of the report modes: the summary report, the payment certificates.
    reports::summary::install_summary();
    reports::summary::install_forms();
    reports::summary::install_registers();
    reports::certificates::install();
    reports::totals::install();
}

}  // namespace tarvel::app
