// The year menu: one item per year that has a statement table ("ved" + four digits + ".dbf") in the data
// folder, and the year after the last one (the current year when there is none).
#pragma once

#include <string>
#include <vector>

namespace tarvel::shell {

// The years of the menu built from the names of the files of the data folder (any order, any case): the
// years of "vedYYYY.dbf" sorted, then the year after the last, or `current` when none. `start` is the
// 1-based item of the current year, 1 when it has no file.
struct YearChoice {
    std::vector<std::string> years;
    int start = 1;
};
YearChoice year_choice(const std::vector<std::string>& file_names, int current);

// `MENUYEAR`: the year menu, centred, with its status line; the chosen year as "YYYY", or "" on Esc.
std::string MENUYEAR();

}  // namespace tarvel::shell
