// The controls of the record loop that are not built yet: the rows of the loop table, and the calls of its
// built-in steps, that carry the `not_built` marker. This list only shrinks: a control leaves it when it
// lands, and a test holds the table to it.
#pragma once

#include <string_view>

namespace tarvel::intake::controls {

inline constexpr std::string_view kNotBuilt[] = {
    // rows
    "PCHSG", "FSEEKKSG", "UNMEDUS_ID", "PMEDUS_ID7", "PMEDUS_ID1", "PMEDUS_ID4", "PMEDUS_ID5", "PMEDUS_ID6",
    "PCHVID_VME", "PCHCRIT_EX", "dispensary_fund_holder", "PCHKVAL", "PCHNAT_ADD", "PDEFUSLDIAL",
    "PDEFSPEC1", "PDEFVISOBR", "CHECKMKB", "CHCROSSMKB", "PCHVNOV_D", "PCHVNOV_M", "patient", "PCHOS_SLUCH",
    "FCHCOD_SMO", "_CHECKCDOC", "_CHECKSDOC", "_CHECKNDOC", "_CHDOCDATE", "_CHDOCORG", "snils_history_hmp",
    "PCHNPR_MO", "PCHNPR_DATE", "PCHLPU_TO", "PCHLPU_REF", "PCHPODR", "PCHBED_DAY", "specialty_sex_age",
    "doctor_id", "CHVISIT_DATE", "record_dates", "PCHECKSP", "dental_units", "PCHRSLT",
    "outcome_interruption", "CHBED_REAN", "CHTYP_VIPIS", "care_days", "PCHATTACH", "referral_tags", "CHLICENZ",
    "PCHVIDPOM", "single_visit_dates", "over_base_covid", "PCHFOR_POM", "CHDELETED", "PCHSANK", "PCHS_TIP",
    "PCHPR_NOV", "PCHDEL_PREV", "PCHTAREX(1)", "PCHTAREX(2)", "PCHGUID1", "PCHGUID2", "PCHGUID3", "PCHOBR_VIS",
    "PCHVISIT_NXT", "PCHDS1_PR", "PCHINV", "PCHP_PER",
    "PCHNPL", "PCHTAL_D", "PCHTAL_P", "PCHTAL_NUM", "PCHP_CEL", "PCHVB_P", "PCHMSE",
    "PCHDS_ONK", "PCHONK_SL", "PCHNAPR", "PCHONK_USL", "CHRES_DOSM", "PCHCONS", "PCHC_ZAB",
    "CHDATE_ACT", "CHNUM_ACT", "PCHUSL_OK", "PCHIDSP", "PDRUG_MODE", "PCHMR_USL_N", "PCHSTIMUL74", "PCHWEI",
    "PCHHLEK_PR", "PCHMED_DEV", "PCHREAB", "PCHSOC", "PCALKOEF2", "CHFINANSPF",
    // calls of the built-in steps
    "UNONK_USL", "FDS_ONKO", "HMP_TAGS", "FVIPISKA", "FVISIT_NXT", "PDEFLVL", "FVIDPOM32", "MUT_FD",
    "PCHECKSTAC", "FERRHMP", "FSEEKKSG2", "FCHECKPLAC", "PCHKPG_KSG", "PCHMODEL_ID", "clear_ksg_fields",
};

}  // namespace tarvel::intake::controls
