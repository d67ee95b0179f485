#include "reports/certificates/svod10_tables.hpp"

#include <algorithm>

#include "reports/certificates/accumulator.hpp"
#include "reports/certificates/closing.hpp"

namespace tarvel::reports::certificates {


void merge_triple(Triple& t, const std::string& year) {
    const RowSet &a = t[0], &b = t[1];
    if (!a.empty() && !b.empty()) {
        RowSet m = a;
        add_cells(row(m, 1), row(b, 1));
        bool appended = false;
        for (int r = 2; r <= rows(b); ++r) {
            const SprRow& f = row(b, r);
            int k = find_key(m, f.key, 2);
            if (!k) {
                SprRow z = f.zeroed();
                z.head.clear();
                m.push_back(std::move(z));
                k = rows(m);
                appended = true;
            }
            add_cells(row(m, k), f);
        }
        if (appended) FSORTSMOFIN(m, 2, year);
        t[2] = std::move(m);
    } else {
        t[2] = a.empty() ? b : a;
    }
}

void PWORK10_21(Triple& t, KeyList& keys, const std::string& year) {
    for (std::size_t s = 0; s < 3; ++s) {
        RowSet& set = t[s];
        if (rows(set) > 2) FSORTSMOFIN(set, 2, year);
        for (int r = 2; r <= rows(set); ++r) {
            const SprRow& w = row(set, r);
            auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyEntry& e) { return e.key == w.key; });
            if (it == keys.end()) {
                KeyEntry e;
                e.subs = w.subs;
                e.key_text = w.key_text;
                e.key = w.key;
                keys.push_back(std::move(e));
                it = keys.end() - 1;
            }
            it->sets[s].push_back(w);
        }
    }
}

std::vector<ContractItem> PDOGOVOR(KeyList& keys, int first) {
    std::stable_sort(keys.begin(), keys.end(), [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; });
    std::vector<ContractItem> menu;
    const std::string* last = nullptr;
    for (const KeyEntry& e : keys) {
        if (last && *last == e.key) continue;
        menu.push_back({e.key_text, first + static_cast<int>(menu.size()), true});
        last = &e.key;
    }
    return menu;
}

}  // namespace tarvel::reports::certificates
