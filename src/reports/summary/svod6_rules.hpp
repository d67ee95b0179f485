// The summary report's selection of a statement line: which lines a run takes, with which sign, and the
// extra-funds condition of a year. Each rule is a small predicate over the line's typed facts, so each one is
// tested alone with its table of cases.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarvel::reports::summary {

// The facts of one statement line (`VED` or `PAR`) that the selection reads; read once per line by field place.
struct LineFacts {
    int place = 0;
    std::string purpose;          // as stored, blank-padded
    int detail = 0;               // `DETAIL`
    int hmp_id = 0;               // `HMP_ID`
    int over_base = 0;            // `OVER_BASE`
    int fin_src = 0;              // `FIN_SRC`
    int pr_nov = 0;               // `PR_NOV`
    int over_mz = 0;              // `OVER_MZ`
    int long_r = 0;               // `LONG_R`
    int mut_fd = 0;               // `MUT_FD`
    int attach = 0;               // `ATTACH`
    int npplpu = 0;               // `NPPLPU`
    bool date_lech = false;       // `DATE_LECH` set (care of an earlier month)
    bool date_tar = false;        // `DATE_TAR` set
    bool date_tar_d = false;      // `DATE_TAR_D` set
    std::string param_ex;         // `PARAM_EX` of the line's speciality (`DOC`)
};

// Lines a kind of care never reads: kind 15 keeps place 6 and purpose "Д" only, kinds 16-19 drop dialysis
// specialities, and every kind but 11 and 12 drops `DETAIL` 2 and 4.
bool skips_line(int vid, const LineFacts& l);

// The payment-by-tariff filter (`NVIDPF`).
bool passes_payment(int vid, int nvidpf, const LineFacts& l);

// Care of the month, of earlier months, or both (`VIDOTH` 1, 2, 3).
bool passes_vidoth(int vidoth, const LineFacts& l);
// `VIDTAR` 2 keeps the polyclinic places (other kinds) or the round-the-clock purpose "К" (kind 2).
bool passes_vidtar(int vidtar, int vid, const LineFacts& l);
// `VIDLONG_R`: 0 all, 10 any long stay, else that length.
bool passes_long_r(int vidlong_r, const LineFacts& l);
// `VIDSTAC`: the hospital selection (high-tech care, over the basic programme, sources of financing).
bool passes_vidstac(int vidstac, const LineFacts& l);
// Lines paid from extra funds (`FIN_SRC` 3, or `OVER_BASE` 2 and up outside a detail line) need them.
bool passes_extra_funds(bool extra_funds, const LineFacts& l);

// The period of a run as the volume rules see it.
struct VolumeRun {
    int vidmz = 0;
    bool resubmitted = true;  // resubmitted volumes are taken
    int month = 0;            // the month being read
    int nbeg = 0, nend = 0;
};
// The volume filter: the volume flag, then a resubmitted line (`PR_NOV` 2) only where the run takes it:
// within the plan (`OVER_MZ` 0) by the plan choice, over the plan (`OVER_MZ` 1) on a one-month run that takes
// resubmitted volumes.
bool passes_volumes(bool volume_flag, const LineFacts& l, const VolumeRun& r);
// -1 for a resubmitted line of a later month that the run does not take (its volume was counted in the
// earlier month of the period), else 1.
int line_sign(const LineFacts& l, const VolumeRun& r);

// Whether a line that entered its summary row counts volume: a dispensarisation line without detail
// (`DISP_TYP` set, `DETAIL` 0) counts no visits; in kind 11 a speciality tagged "DETAIL" counts none, in
// kind 12 a line with `DETAIL` set counts none. Applied after the entry test: the line's money stays.
bool counts_visits(int vid, int disp_typ, int detail, std::string_view param_ex);

// Kind 4 thrombolysis: the drug column of a speciality (2052 -> 2, 2053 -> 3, 2054 -> 4, 2902 -> 5), 0 for
// a speciality outside the map (it fills only the columns that do not depend on the drug).
int thrombolysis_column(int speciality);

// The extra-funds condition of a run (asked about only when it holds). `node_has_data(kind, from, to,
// places)` is the node test: the navigator on a territory with `TYP` 1, or data for the arguments.
struct ExtraFundsRun {
    int year = 0;
    int vid = 0, vidstac = 0, vidtar = 0, nvidpf = 0, typ = 0;
    int nbeg = 0, nend = 0;
    bool on_territory = false;  // the navigator stands on a territory
};
using NodeTest = std::function<bool(int kind, int from, int to, std::initializer_list<int> places)>;
bool extra_funds_condition(const ExtraFundsRun& r, const NodeTest& has_data);

}  // namespace tarvel::reports::summary
