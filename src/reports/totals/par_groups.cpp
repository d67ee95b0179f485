/*
 * Adds paraclinic lines to groups of rows, one group per research code, and words the labels of
 * such a line. add_par finds or creates the line's group, takes the row of the caller's key and
 * adds the figures to its cells; par_label and par_age keep no state and read a separate
 * description of the line.
 */
#include "reports/totals/par_groups.hpp"

#include "platform/text/cp866.hpp"

namespace tarvel::reports::totals {
namespace {

std::string age_word(int typed) { return std::string(typed == 0 ? "взр"_cp : "дет"_cp); }
std::string starred(const std::string& name, std::optional<int> typed) {
    return "*"_cp + name + (typed ? "(" + age_word(*typed) + ")" : std::string());
}

}  // namespace

// Codes are matched by a linear search, and the name callback runs only for a new code. The
// reference points into the vector, so a later call that adds a group can leave it dangling.
ParGroup& ParGroups::group(const std::string& code, const PurposeName& name) {
    for (ParGroup& g : groups)
        if (g.code == code) return g;
    ParGroup g;
    g.code = code;
    if (name) g.name = name(code);
    groups.push_back(std::move(g));
    return groups.back();
}

void add_par(ParGroups& g, const ParLine& l, const RowKey& key, const PurposeName& name) {
    ParGroup& grp = g.group(l.research, name);
    SectionRow& r = grp.rows.row(key);
    const Num volume = l.purpose == "19" ? l.days : l.uet;
    // Block k fills cells 3 + 4k to 6 + 4k: place 3 goes to block 1, cells 7 to 10, and the total
    // to cells 19 to 22. Two visits at place 3 therefore add 4 to the tally.
    auto block = [&](int k) {
        grp.rows.add(r, 3 + 4 * k, l.visits), grp.rows.add(r, 4 + 4 * k, volume);
        grp.rows.add(r, 5 + 4 * k, l.sum_b), grp.rows.add(r, 6 + 4 * k, l.sum_k);
        grp.tally += l.visits;
    };
    switch (l.stacionar) {
        case 0: block(0); break;
        case 3: block(1); break;
        case 1: block(2); break;
        case 2: block(3); break;
        default: break;
    }
    block(4);
    if (l.over_base != 0) grp.rows.add(r, 27, l.visits), grp.rows.add(r, 28, l.sum_k);
}

std::string par_label(const ParLabelLine& l, int profil) {
    if (l.from2020) {
        if (profil == 1 && l.prof_name) return *l.prof_name;
        if (profil == 2 && l.v002_name) return *l.v002_name;
        return profil == 1 || profil == 2 ? starred(l.doc_name, l.doc_typed) : l.doc_name;
    }
    if (profil == 1 && l.prof_name) return *l.prof_name;
    if (profil == 2 && l.v002_name) return *l.v002_name;
    if (profil != 1 && profil != 2) return l.research;
    // Without purpose "18" the name gets the star but no age in brackets.
    return starred(l.research, l.purpose == "18" ? std::optional(l.par_typed) : std::nullopt);
}

std::optional<std::string> par_age(const ParLabelLine& l, int profil) {
    if (l.from2020) {
        if (profil == 0 || profil == 3) return age_word(l.doc_typed);
        if (profil == 1) return age_word(l.prof_typed.value_or(l.doc_typed));
        return std::nullopt;
    }
    if (l.purpose != "18") return std::nullopt;
    if (profil == 0 || profil == 3) return age_word(l.par_typed);
    if (profil == 1) return age_word(l.prof_typed.value_or(l.par_typed));
    return std::nullopt;
}

}  // namespace tarvel::reports::totals
