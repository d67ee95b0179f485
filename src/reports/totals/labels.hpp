// Row labels of the period totals: the label and age label of a statement line for each grouping, and the
// rewriting of profile-group / group labels before print.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/number.hpp"

namespace tarvel::reports::totals {

// What a label of a year-table line is made of: the line's markers and what the lookups gave for its
// doctor (`DOC`), the doctor's profile (`PROF`) and the V002 profile.
struct LabelLine {
    int place = 0;
    std::string purpose;
    int detail = 0, kpg = 0, ksg = 0, kpg_sluch = 0, ksg_sluch = 0, hmp_id = 0, over_base = 0;
    int spec1_t = 0, type_r = 0, long_r = 0, pr = 0, prizn_zs = 0;
    int disp_typ = 0, disp_level = 0, disp_oplat = 0;
    std::string doc_name;                  // trimmed
    std::string doc_param_ex;
    int doc_funicum = 0, doc_typed = 0;
    std::optional<std::string> prof_name;  // the doctor's profile, when found
    std::optional<int> prof_typed;
    std::optional<std::string> v002_name;  // the V002 profile, when found
    std::string long_r_label;              // the reanimation stay label of `LONG_R`
    // The doctor of the dialysis service (`SPEC1_V`), which names a `DETAIL` 3 line.
    std::string spec1_name;
};

struct LabelOptions {
    int profil = 0;
    bool short_stay = false, stay = false, dialysis = false;
};

// The profile-group label lookup (`FSEEKKSG` in form 1) for a line's purpose, profile group and group.
using KsgLookup = std::function<std::string(const std::string& purpose, long kpg, long ksg)>;

// `FDOCNAME` for a statement line.
std::string FDOCNAME(const LabelLine& l, const LabelOptions& o, const KsgLookup& ksg_label);
// `FTYPED`: "взр", "дет", or nothing (grouping 2 and the profile groupings).
std::optional<std::string> FTYPED(const LabelLine& l, int profil, bool dialysis);

// A row of a section table as the label rules see it.
struct LabelRow {
    std::string label;
    bool as_text = false;  // printed as text from the first number column on
};
// `PNAMEKPG`: rewrites the profile-group labels ("kkk.gggggg rest") in place. `name_width` is the width of
// the name column, in which grouping 5 centres the profile-group rows with "-".
void PNAMEKPG(std::vector<LabelRow>& rows, int profil, int name_width);

// STR(n, width): the number right-aligned in the width.
std::string str_num(long n, int width);

}  // namespace tarvel::reports::totals
