// Period totals, kind 3 (the paraclinic): the label and age label of a paraclinic line's row.
#pragma once

#include <optional>
#include <string>
#include <vector>


namespace tarvel::reports::totals {

// What the label of a paraclinic line is made of: from 2020 its doctor, before its research.
struct ParLabelLine {
    bool from2020 = true;
    std::string purpose;   // trimmed
    std::string doc_name;  // trimmed
    int doc_typed = 0, par_typed = 0;
    std::string research;  // the research's name with its condition's short name in brackets
    std::optional<std::string> prof_name, v002_name;  // the profile found (the doctor's, before 2020 the research's)
    std::optional<int> prof_typed;
};
// `FDOCNAME` for a paraclinic line (groupings other than 1 and 2 as grouping 0).
std::string par_label(const ParLabelLine& l, int profil);
// `FTYPED` for a paraclinic line: "взр", "дет", or nothing (grouping 3 as grouping 0).
std::optional<std::string> par_age(const ParLabelLine& l, int profil);

}  // namespace tarvel::reports::totals
