// A window of 5 rows and 40 columns with a title and a progress bar, closed when the object ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/progress.hpp"

namespace tarvel::intake {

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
};

}  // namespace tarvel::intake
