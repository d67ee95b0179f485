/*
 * Words the label and the age label of a paraclinic line's row by grouping and period, from the
 * line's description alone and with no shared state.
 */
#include "reports/totals/par_labels.hpp"

#include "platform/text/cp866.hpp"

namespace tarvel::reports::totals {
namespace {

std::string age_word(int typed) { return std::string(typed == 0 ? "взр"_cp : "дет"_cp); }
std::string starred(const std::string& name, std::optional<int> typed) {
    return "*"_cp + name + (typed ? "(" + age_word(*typed) + ")" : std::string());
}

}  // namespace

// A profile name that was found is used as it stands. Without one, groupings 1 and 2 fall back to
// a starred name: from 2020 a doctor X of type 1 becomes "*X(дет)", while before 2020 the age in
// brackets is added for purpose "18" only.
std::string par_label(const ParLabelLine& l, int profil) {
    if (l.from2020) {
        if (profil == 1 && l.prof_name) return *l.prof_name;
        if (profil == 2 && l.v002_name) return *l.v002_name;
        return profil == 1 || profil == 2 ? starred(l.doc_name, l.doc_typed) : l.doc_name;
    }
    if (profil == 1 && l.prof_name) return *l.prof_name;
    if (profil == 2 && l.v002_name) return *l.v002_name;
    if (profil != 1 && profil != 2) return l.research;
    return starred(l.research, l.purpose == "18" ? std::optional(l.par_typed) : std::nullopt);
}

// In grouping 1 the profile's own type wins over that of the doctor or the research; a profile
// type of 0 still counts as found and gives "взр".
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
