/*
 * Sends a reception's statement part to the table builder for its kind of care, then deletes the
 * generator's tables and fits the opening line of `doc` to the result.
 */
#include "intake/settlement/settlement.hpp"

#include <algorithm>

#include "shell/gener.hpp"

namespace tarvel::intake {

void STREMPTYC(std::vector<std::vector<Value>>& rows, int n) {
    rows.emplace_back(static_cast<std::size_t>(std::max(n, 0)), Value(std::string()));
}

void STREMPTYN(std::vector<std::vector<Value>>& rows, int n, int k) {
    std::vector<Value> row;
    // For n = 4 and k = 2 this gives "", 0, 0, 0.
    for (int i = 1; i <= n; ++i) row.push_back(i < k ? Value(std::string()) : Value(Num(0)));
    rows.push_back(std::move(row));
}

bool statement_tables(Reception& r, int part, std::vector<std::string>& doc) {
    bool result = false;
    const std::size_t head = doc.size();
    switch (r.NVID) {
        case 4: result = IMPSP(r, doc, part); break;
        case 3: result = IMPPCLINIC(r, doc, part); break;
        default: result = IMPPOLSTAC(r, doc, part); break;
    }
    shell::PDELTABL3();
    if (!doc.empty()) {
        std::size_t width = 0;
        // Only lines added by this call are measured, so earlier head lines do not set the width.
        for (std::size_t i = head; i < doc.size(); ++i) width = std::max(width, shell::printed_width(doc[i]));
        const std::size_t first = shell::printed_width(doc.front());
        if (first < width) doc.front() += std::string(width - first, ' ');
    }
    return result;
}

}  // namespace tarvel::intake
