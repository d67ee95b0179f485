// A window of 5 rows and 40 columns with a title and a progress bar, closed when the object ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/progress.hpp"

namespace tarvel::intake {

// The whole percent (0 to 100) that a bar of `total` shows at `current`: past the total it is full, below
// zero empty.
int bar_percent(long long current, long long total);
// The values of `current` at which a bar of `total` shows `percent` (one of bar_percent's), first and last.
std::pair<long long, long long> bar_span(int percent, long long total);

class ProgressWindow {
public:
    ProgressWindow(std::string_view title, long long total);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;
    void set(long long current);

private:
    int handle_ = -1;
    std::optional<ui::PRLINE> bar_;
    int drawn_percent_ = -1;  // the bar shows whole percents: a step within the same one draws nothing
    // The values that show the drawn percent (none before the first drawing).
    long long same_from_ = 1, same_to_ = 0;
};

}  // namespace tarvel::intake
