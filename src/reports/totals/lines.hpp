// Period totals: which statement lines a run takes and the figures of a line. Each rule is a small typed
// function over the fields it reads, so that the scan stays a sequence of named steps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/number.hpp"

namespace tarvel::reports::totals {

// The fields of one population half of a statement line that the polyclinic figures read (the half's
// paired columns already chosen).
struct PolyLine {
    int year = 0;            // the working year as a number
    int detail = 0, disp_typ = 0, disp_oplat = 0, disp_level = 0, obr_vis = 0, over_base = 0;
    bool has_date_tar = false, has_date_tar_d = false;
    Num visit, bed_day;      // `Visit`s, `Bed_Day`s
    Num summa, sumv2, tar1_s, sum_k, summa_tf, summa_ff, sum_sngl, sum_b, sum_dop;
};

// The answers and dialog values the figures depend on.
struct FigureRules {
    int vidtar = 1, vidstac = 0;
    bool extra = false;  // extra financing included
};

struct PolyFigures {
    Num count, dialysis_count, sum_b, sum_k, dialysis_sum, extra1;
    bool sumv2 = false;  // a per-visit dispensarisation line or an appeal without a tariff date
    bool counts = false;  // the line has something to count in its year
};

// The polyclinic figures of a line (before the sign is applied).
PolyFigures poly_figures(const PolyLine& l, const FigureRules& r);
// The same multiplied by the line's sign.
PolyFigures signed_figures(PolyFigures f, int sign);

// The repeated-volumes rule: the sign a line counts with, or nothing when it does not count. `pr_nov` 2
// marks volumes submitted again after a refusal for exceeding the plan; `flag` is the repeated-volumes flag.
std::optional<int> repeated_sign(int pr_nov, int over_mz, int vidmz, bool flag, int month, int nbeg, int nend);

// Whether the repeated-volumes question is asked, and the title note the answer gives.
bool asks_repeated(const std::string& year, int vid, int vidmz, int nbeg, int nend);
std::string repeated_note(int vidmz, bool flag);

// Payment method `NVIDPF`: 0 direct, 1 per capita and settlements, 2 all, 3 per capita, 4 settlements.
bool payment_admits(int nvidpf, int mut_fd, int attach, int npplpu);
// Report kind: 1 care of the month (no treatment date), 2 care of earlier months, 3 all.
bool vidoth_admits(int vidoth, bool has_date_lech);

// The kind of care within the kind (`vidstac`) over the line's markers.
struct StacLine {
    int hmp_id = 0, detail = 0, over_base = 0, fin_src = 0;
    bool has_date_tar_d = false;
};
bool vidstac_admits(int vidstac, const StacLine& l);
// A line paid from extra funds: taken only when extra financing is included.
bool extra_funds_line(const StacLine& l);

// The network (`feld` 0 adult, 1 children, 2 both), the tariff group and the level of care over the
// line's doctor category.
bool network_admits(int feld, int typed);
bool tariff_admits(int vidfmba, int vidcateg, int category);
// `vidreg` 1: only lines of the region with an address.
bool region_admits(int vidreg, std::string_view codcity);

// Insurer choice: the key's insurer (its first two characters), with the 53/57 merge of kind 13 in 2014.
// `chosen` 0 for all insurers.
bool insurer_admits(int vid, int chosen, int vidfin, std::string_view smofin);

// The percent of a polyclinic row key for grouping 0 when the line's `PR` is 0.
struct PercentLine {
    int place = 0;
    std::string purpose, kval, doc_param_ex;
    int disp_oplat = 0, disp_typ = 0, ksg_sluch = 0, year = 0;
};
int poly_percent(const PercentLine& l);

// Whether dialysis is paid within the bed: asked from October 2016 for kinds 1, 2 and 15 under groupings 1
// and 3-5 (`answer`), always with grouping 2, never with grouping 0 or before.
bool asks_dialysis_in_bed(const std::string& period_end, int vid, int profil);
bool dialysis_in_bed(const std::string& period_end, int vid, int profil, bool answer);

// The dialysis kind of a line labelled with the dialysis flag: 1 for "DIAL=1", 2 for another "DIAL" tag;
// nothing when the line is labelled plainly (dialysis in the bed, over-base care, or not a dialysis line:
// place 1, or a day-hospital line without a group and, in the hospital, without high-tech care).
struct DialysisLine {
    int place = 0;
    std::string_view purpose;  // trimmed
    int ksg_sluch = 0, hmp_id = 0;
    bool hospital = false;
    std::string_view doc_param_ex;
};
std::optional<int> dialysis_kind(const DialysisLine& l, bool in_bed, int vidstac);

// The places a kind reads: kind 15 the day hospitals (place 6 or a place with the purpose "Д"), kind 17 the
// polyclinic places 1-2, kind 18 stomatology (place 7); `purposes` the place's purpose codes, trimmed.
bool place_taken(int vid, int place, const std::vector<std::string>& purposes);
// The first step of the line filter: the kind's own lines (kind 15 a day stay, kind 17 no dialysis doctor)
// and no detail lines 2 and 4 outside dispensarisation.
bool kind_admits(int vid, int place, std::string_view purpose, std::string_view doc_param_ex, int detail);

}  // namespace tarvel::reports::totals
