#include "intake/reception/progress_window.hpp"

#include "platform/term/console.hpp"
#include "ui/win.hpp"

namespace tarvel::intake {

ProgressWindow::ProgressWindow(std::string_view title, long long total) {
    if (!term::installed()) return;
    ui::PWDESC d = ui::centred_box(5, 40, std::string(title));
    handle_ = ui::XPWOPEN(d);
    if (handle_ >= 0) bar_ = ui::PRUNLINE(1, 1, 36, total);
}

ProgressWindow::~ProgressWindow() {
    if (handle_ > 0 && ui::PWISOPEN(handle_)) {
        ui::PWSELECT(handle_);
        ui::XPWCLOSE();
    }
}

void ProgressWindow::set(long long current) {
    if (bar_ && ui::PWCURWIN() == handle_) ui::PSETRUNLINE(*bar_, current);
}

}  // namespace tarvel::intake
