/*
 * Offers the statement years found in the data folder, plus one more year, as a menu. `MENUYEAR`
 * reads the folder, `year_of` picks the year out of each name, and `year_choice` turns the names
 * into the sorted list and the start item without touching the disk or the screen.
 */
#include "shell/menuyear.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/sys/callstack.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/value.hpp"
#include "shell/folders.hpp"
#include "ui/frame.hpp"
#include "ui/menu.hpp"

namespace tarvel::shell {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The year of a statement table's file name, or "" for any other name.
std::string year_of(const std::string& name) {
    // 11 is 3 for the prefix, 4 for the digits and 4 for the extension; the test also keeps the
    // fixed offsets below within the name.
    if (name.size() != 11) return {};
    const std::string low = text::lower(name);
    if (low.compare(0, 3, "ved") != 0 || low.compare(7, 4, ".dbf") != 0) return {};
    std::string y = name.substr(3, 4);
    return std::all_of(y.begin(), y.end(), digit) ? y : std::string();
}

}  // namespace

YearChoice year_choice(const std::vector<std::string>& file_names, int current) {
    YearChoice c;
    for (const auto& n : file_names)
        if (auto y = year_of(n); !y.empty()) c.years.push_back(y);
    std::sort(c.years.begin(), c.years.end());
    c.years.erase(std::unique(c.years.begin(), c.years.end()), c.years.end());
    const std::string now = std::to_string(current);
    // Runs before the extra year is appended, so that year never becomes the start item.
    for (std::size_t i = 0; i < c.years.size(); ++i)
        if (c.years[i] == now) c.start = static_cast<int>(i) + 1;
    // Four-digit years sort as text as they do as numbers, so the back is the latest: 2022 and
    // 2024 give 2025.
    c.years.push_back(c.years.empty() ? now : std::to_string(std::stoi(c.years.back()) + 1));
    return c;
}

std::string MENUYEAR() {
    TV_FRAME();
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sys::host_path(folders().dat), ec))
        if (e.is_regular_file(ec)) names.push_back(sys::program_path(e.path().filename().string()));
    YearChoice c = year_choice(names, Date::today().year());
    std::vector<ui::PMITEM> items;
    for (std::size_t i = 0; i < c.years.size(); ++i)
        items.push_back(ui::PMITEM::item(c.years[i] + " год"_cp, Value(static_cast<int>(i) + 1), true,
                                         Value("Step1")));
    std::string saved = ui::PSTAT("Выберите год кл. ~ENTER~"_cp, 0);
    int chosen = ui::PMENU(std::nullopt, std::nullopt, items, c.start, 2, 5);
    ui::PRESTSTAT(saved);
    // Item values count from 1, hence the minus one.
    return chosen >= 1 ? c.years[static_cast<std::size_t>(chosen) - 1] : std::string();
}

}  // namespace tarvel::shell
