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
    if (!bar_) return;
    const long long total = bar_->total, cur = current > total ? total : current;
    long long p = total == 0 ? 0 : static_cast<long long>(static_cast<__int128>(cur) * 100 / total);
    const int percent = static_cast<int>(p < 0 ? 0 : p > 100 ? 100 : p);
    if (percent == drawn_percent_ || ui::PWCURWIN() != handle_) return;
    ui::PSETRUNLINE(*bar_, current);
    drawn_percent_ = percent;
}

}  // namespace tarvel::intake
