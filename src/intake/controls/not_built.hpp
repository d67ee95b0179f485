// The controls of the record loop that are not built yet: the rows of the loop table, and the calls of its
// built-in steps, that carry the `not_built` marker. This list only shrinks: a control leaves it when it
// lands, and a test holds the table to it.
#pragma once

#include <string_view>

namespace tarvel::intake::controls {

inline constexpr std::string_view kNotBuilt[] = {
    // rows
    "PCHCRIT_EX", "PCHDISPSPC", "PCHNAT_ADD", "PDEFUSLDIAL",
    "PCHBED_DAY", "PCHAGEDISP", "PCHECKSP", "PCHTAREX(1)", "PCHTAREX(2)", "PCHPR_D_N", "PCHP_OTK", "PCHNAZ", "PCHTEL", "PCHVBR", "PCHINV", "PCHTAL_D", "PCHTAL_P", "PCHTAL_NUM", "PCHDISP_ORG", "PCHMSE",
    "PCHDISP_OUT", "PCHONK_SL", "PCHNAPR", "PCHONK_USL", "PCHCONS", "PDRUG_MODE", "PCHMR_USL_N", "PCHSTIMUL74", "PCHWEI",
    "PCHHLEK_PR", "PCHMED_DEV", "PCHSOC",
    // calls of the built-in steps
    "UNONK_USL", "HMP_TAGS", "FVIPISKA", "PDEFLVL", "FVIDPOM32", "PDEFDISP", "PCHECKSTAC", };

}  // namespace tarvel::intake::controls
