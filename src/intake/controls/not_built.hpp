// The controls of the record loop that are not built yet: the rows of the loop table, and the calls of its
// built-in steps, that carry the `not_built` marker. This list only shrinks: a control leaves it when it
// lands, and a test holds the table to it.
#pragma once

#include <string_view>

namespace tarvel::intake::controls {

inline constexpr std::string_view kNotBuilt[] = {
    // rows
    "PCHCRIT_EX", "dispensary_fund_holder", "PCHDISPSPC", "PCHNAT_ADD", "PDEFUSLDIAL",
    "patient", "PCHOS_SLUCH",
    "FCHCOD_SMO", "_CHECKCDOC", "_CHECKSDOC", "_CHECKNDOC", "_CHDOCDATE", "_CHDOCORG", "snils_history_hmp",
    "PCHBED_DAY", "specialty_sex_age",
    "PCHAGEDISP", "doctor_id", "record_dates", "PCHECKSP", "dental_units", "outcome_interruption", "care_days", "referral_tags", "single_visit_dates", "over_base_covid", "PCHTAREX(1)", "PCHTAREX(2)", "PCHPR_D_N", "PCHP_OTK", "PCHNAZ", "PCHTEL", "PCHVBR", "PCHINV", "PCHTAL_D", "PCHTAL_P", "PCHTAL_NUM", "PCHDISP_ORG", "PCHMSE",
    "PCHDISP_OUT", "PCHONK_SL", "PCHNAPR", "PCHONK_USL", "PCHCONS", "PDRUG_MODE", "PCHMR_USL_N", "PCHSTIMUL74", "PCHWEI",
    "PCHHLEK_PR", "PCHMED_DEV", "PCHSOC", "PCALKOEF2", "CHFINANSPF",
    // calls of the built-in steps
    "UNONK_USL", "HMP_TAGS", "FVIPISKA", "PDEFLVL", "FVIDPOM32", "PDEFDISP", "MUT_FD",
    "PCHECKSTAC", "clear_ksg_fields",
};

}  // namespace tarvel::intake::controls
