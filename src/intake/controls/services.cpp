/*
 * Sorts the current record into one of six service branches and picks the mode in which its
 * federal services are checked, leaving both in the record state. The first condition that matches
 * wins, so a record with both `bed` and `LTLT` set, and no dialysis case, takes branch 1.
 */
#include "intake/controls/services.hpp"

#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

// Which branch of the services step applies: 1 beds, 2 thrombolysis, 3 dental, 4 evacuation,
// 5 dispensary, 6 others.
void service_kind(Reception& r, RecordState& s) {
    const long pl = place(), detail = n("DETAIL");
    if ((s.bed && !s.LDIALSLUCH) || (pl == 1 && detail == 3)) {
        s.service_kind = 1;
        if (detail != 3) {
            // A `{KPG=0}` record without `HMP_ID` gets neither flag here, and its mode is then 2
            // or 3 by `LDIAL`.
            if (!has(s.CPARAM_EX, "{KPG=0}") && n("HMP_ID") == 0) s.LKSG = true;
            else if (n("HMP_ID") != 0) s.LHMP = true;
        } else if (rule_month_of(s) >= "202207" && rule_month_of(s) <= "202212" && (n("USL_OK") == 1 || n("USL_OK") == 2)) {
            s.LDIALKSG = true;
        }
        s.vme_mode = s.LHMP ? 5 : s.LDIAL ? 3 : 2;
    } else if (s.LTLT) {
        s.service_kind = 2;
        s.vme_mode = 3;
    } else if (pl == 7 && n("OBR_VIS") != 1 && n("DISP_TYP") == 0) {
        s.service_kind = 3;
        s.vme_mode = 4;
    } else if (s.LEVAC) {
        s.service_kind = 4;
        s.vme_mode = 2;
    } else if (rule_month_of(s) >= "202403" && n("DISP_TYP") > 0) {
        s.service_kind = 5;
        s.vme_mode = 5;
    } else {
        s.service_kind = 6;
        // The three flags are tried before `DISP_TYP`, so a `LREABIL2` record gets 6 whatever its
        // type.
        s.vme_mode = s.LREABIL2 ? 6 : s.LDN2 ? 7 : s.LSCHOOL_DIAB ? 8 : n("DISP_TYP") == 0 ? 1 : 5;
        if (!blank_field("MEDUS_ID")) {
            err(r, poly(r) ? (rule_month_of(s) >= "202403" ? 2054 : 1627) : stac(r) ? 1369 : r.NVID == 3 ? 1370 : 1371,
                "(MedUs_Id=" + clean_text(t("MEDUS_ID")) + ")");
        }
    }
}

}  // namespace tarvel::intake::controls
