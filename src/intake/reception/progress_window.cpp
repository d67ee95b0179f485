/*
 * Draws a progress bar by whole percents: set() turns a count into a percent, redraws when it
 * differs from the drawn one, then keeps the span of counts that give it, so repeats end at two
 * comparisons.
 */
#include "intake/reception/progress_window.hpp"

#include <limits>
#include <tuple>

#include "platform/term/console.hpp"
#include "ui/win.hpp"

namespace tarvel::intake {

ProgressWindow::ProgressWindow(std::string_view title, long long total) {
    // Without a terminal bar_ stays empty, which turns every set() into a no-op.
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

int bar_percent(long long current, long long total) {
    const long long cur = current > total ? total : current;
    // The 128-bit product keeps a large count times 100 from overflowing.
    long long p = total == 0 ? 0 : static_cast<long long>(static_cast<__int128>(cur) * 100 / total);
    return static_cast<int>(p < 0 ? 0 : p > 100 ? 100 : p);
}

std::pair<long long, long long> bar_span(int percent, long long total) {
    constexpr long long lowest = std::numeric_limits<long long>::min(), highest = std::numeric_limits<long long>::max();
    // A zero total shows 0 at any count; a negative one gets an empty span, so set() computes each
    // time.
    if (total <= 0) return total == 0 && percent == 0 ? std::pair(lowest, highest) : std::pair(1LL, 0LL);
    // cur * 100 / total (truncated) is `percent` for cur from ceil(percent * total / 100) to one below the
    // next percent's first value; 100 takes everything from the total on. Values below zero are left to
    // bar_percent.
    auto first_of = [&](int pc) {
        // Adding 99 rounds up: of 3, 33 percent starts at 1 and 34 at 2, giving the span 1 to 1.
        return static_cast<long long>((static_cast<__int128>(pc) * total + 99) / 100);
    };
    const long long from = percent <= 0 ? 0 : first_of(percent);
    const long long to = percent >= 100 ? highest : first_of(percent + 1) - 1;
    return {from, to};
}

void ProgressWindow::set(long long current) {
    if (!bar_) return;
    if (current >= same_from_ && current <= same_to_) return;  // the drawn percent again
    const int percent = bar_percent(current, bar_->total);
    // With another window current nothing is recorded, so a later call can still draw this
    // percent.
    if (percent == drawn_percent_ || ui::PWCURWIN() != handle_) return;
    ui::PSETRUNLINE(*bar_, current);
    drawn_percent_ = percent;
    std::tie(same_from_, same_to_) = bar_span(percent, bar_->total);
}

}  // namespace tarvel::intake
