// The one-МО monthly report behind F8 "Отчет" of an МО's statement browses: the dialog, kept per operator
// and year in `REPORT` under mode 13, the section tables of the browse's kind of care for the month, and
// the document or the menu of section documents in the viewer.
#pragma once

#include <optional>
#include <string>

#include "reports/dialog/params.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports::totals {

// What a build reads besides the tables: the dialog's values and the МО and month of the browse.
struct MoRun {
    ReportValues v;
    int mo = 0;               // `LPU->NPP`
    std::string name;         // the МО's trimmed name
    bool self_stom = false;   // a self-standing stomatology
    bool holder = false;      // a fund-holder in the month
    int month = 0;            // `NSETMONTH`
    std::string year;         // `CSETYEAR`
    std::string fileyear;     // `CFILEYEAR`
    std::string ym;           // `CYEARMONTH`
    bool lstatus = false;     // the working and non-working columns are filled
    int npop1 = 2, npop2 = 2; // the population groups read
    int kind = 1;             // 1 polyclinic, 2 hospital, 3 paraclinic, 4 ambulance
    std::string purpose;      // `MYPURPOSE`: the paraclinic browse's purpose
};

// The run of the current `LPU` row and the program-wide month, year and place.
MoRun mo_run(const ReportValues& v);

// `SVODMONTH`: the polyclinic table of `place` for the МО's month, or nothing when no line counted.
std::optional<shell::MGREPORT> SVODMONTH(const MoRun& r, int place);

// `SVODMDR`: the polyclinic's modernisation-programme table (places 1 and 2), or nothing.
std::optional<shell::MGREPORT> SVODMDR(const MoRun& r);

// `SVODMONTHS`: the hospital table of the section (place 5 "К" round-the-clock with places 15 and 9, place 4
// "К" reanimation with 14, place 4 "Д" the day stay with 5 and 15), or nothing when no line counted.
std::optional<shell::MGREPORT> SVODMONTHS(const MoRun& r, int place, const std::string& purpose);

// `SVODMONTHP`: the paraclinic table of the browse's purpose over the months `v.beg`-`v.end`, variant 1 by
// research and variant 2 also by the referring МО, or nothing when no line counted.
std::optional<shell::MGREPORT> SVODMONTHP(const MoRun& r, int variant);

// `SVODMDRS`: the hospital's modernisation-programme table by standard of care (МЭС) of the section (place 5
// round-the-clock or 4 reanimation, purpose "К"), or nothing.
std::optional<shell::MGREPORT> SVODMDRS(const MoRun& r, int place);

// Builds and shows the report of the values (what follows the dialog's button).
void build_mo_report(const MoRun& r);

// `SVODLPU`: the dialog "Отчет" over the current МО, then the report; the values are stored whatever the
// way out. `MYPLACE` and the table under `VED` are as they were on return.
void SVODLPU();

}  // namespace tarvel::reports::totals
