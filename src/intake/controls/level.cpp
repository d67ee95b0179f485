/*
 * Sets `LVL` by a linear search of `ACATEGORY`: the first block of the month is taken and its rows
 * are tried for the asked department, then for department 0. A month without a block, or a block
 * without a fitting row, writes nothing.
 */
#include "intake/controls/level.hpp"

#include <optional>

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

void PDEFLVL(Reception& r, const std::string& month, long high_tech, long department) {
    const long usl = n("USL_OK");
    for (std::size_t i = 1; i <= r.ACATEGORY.len(); ++i) {
        const Value set = r.ACATEGORY.at(i);
        if (set.at(1).text() != month) continue;
        const Value rows = set.at(2);
        auto level_of = [&](long podr) -> std::optional<Value> {
            for (std::size_t k = 1; k <= rows.len(); ++k) {
                const Value row = rows.at(k);
                const Value dep = row.at(5);
                // The department cell may hold a number or padded text; both become a number, so "
                // 12 " and 12 match the same `podr`.
                const long row_podr = dep.is_number() ? dep.num().to_int() : Num::val(text::alltrim(dep.text())).to_int();
                if (row.at(3).num().to_int() == usl && row.at(4).num().to_int() == high_tech && row_podr == podr)
                    return row.at(2);
            }
            return std::nullopt;
        };
        std::optional<Value> level = level_of(department);
        if (!level && department != 0) level = level_of(0);
        if (level) put("LVL", *level);
        return;
    }
}

void PDEFLVL(Reception& r, RecordState& s) { PDEFLVL(r, s.rule_month, 0, 0); }

}  // namespace tarvel::intake::controls
