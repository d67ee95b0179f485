// The progress bar drawn inside the current window.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace tarvel::ui {

// `PRLINE`: a bar of `width` cells at (row, col) of the window it was made in.
struct PRLINE {
    int palette = 0;
    int row = 0;
    int col = 0;
    int width = 0;
    long long total = 0;
    std::string empty;                     // the cells of the empty bar, all "░"
    std::array<int, 3> digits{-1, -1, -1};  // the percent digits shown (hundreds, tens, units); -1 not shown
    int filled = 0;                        // cells filled
    int last_percent = -1;                 // the last percent shown
    int percent_pos = 0;                   // 1-based cell of the percent text: INT(width / 2 - 2) + 1
};

// Makes a bar in the current window and draws it empty. `palette` 0: the current window's palette.
PRLINE PRUNLINE(int row, int col, int width, long long total = 0, int palette = 0);
// Draws the bar empty again (with a new total when given) and forgets the progress shown.
void PZERORUNLINE(PRLINE& bar, std::optional<long long> total = {});
// Advances the bar to `current` of its total (a new total first when given; a current above the total
// counts as the total); without a current, to 100%. The bar never goes back.
void PSETRUNLINE(PRLINE& bar, std::optional<long long> current = {}, std::optional<long long> new_total = {});
// Does nothing.
void PBACKRUNLINE(PRLINE& bar);

}  // namespace tarvel::ui
