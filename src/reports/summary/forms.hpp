// The average-cost forms: form 1 (mode 1) gives the average cost of a visit, a case or a day per territory
// (or per node of the navigator's list), form 2 (mode 2) for one doctor's speciality or bed profile. Each form
// is a run of small tables, one per kind of care, joined into the one-part text the dialog returns; the
// navigator shows it. The speciality picker of form 2 lives here too.
#pragma once

#include <string>
#include <vector>

#include "platform/value/number.hpp"
#include "platform/value/value.hpp"
#include "reports/dialog/dispatch.hpp"

namespace tarvel::ui {
struct PTTABLE;
}

namespace tarvel::reports::summary {

// The accumulators of a node or an МО (`NV1` ... `NV6`, `NV11` ... `NV13`, `NS`).
struct CostSums {
    Num nv1, nv2, nv3, nv4, nv5, nv6, nv11, nv12, nv13, ns;
};

// What the readers read: the report's context, the МО, mode 1 (every row of a place) or 2 (the rows of the
// speciality `spec` only, the statement table on its order by speciality).
struct CostScope {
    const ReportContext* ctx = nullptr;
    long mo = 0;
    int mode = 1;
    int spec = 0;
};

// The readers: they add the МО's statement rows of care of the month (empty `DATE_LECH`) over the period's
// months (with `vidfin` 1 only the months in which the МО is financed) to `s`.
void FILLDOC1(CostSums& s, const CostScope& c, int vidfin);
void FILLDOC2(CostSums& s, const CostScope& c, int feld, int vidfin);
void FILLDOC6(CostSums& s, const CostScope& c, int vidfin);
void FILLDOC7(CostSums& s, const CostScope& c, int vidfin);
// `purpose`: 'К' (reanimation) or 'Д' (day stay), code page 866.
void FILLDOC4(CostSums& s, const CostScope& c, char purpose, int vidfin);
void FILLDOC5(CostSums& s, const CostScope& c, int vidfin);

using CostRows = std::vector<std::vector<Value>>;
// The table builders: with rows they lay out the table, append it to `text` and return the larger of `width`
// and the table's first line; without rows they add nothing. `spec` goes into the title after "|"; a `tags`
// holding "{DETAIL=3}" gives the columns of services. `word` names the rows ("территории", "МО").
int FTABDSSD(CostRows& rows, const std::string& word, int width, std::vector<std::string>& text,
             const std::string& spec = {}, const std::string& tags = {});
int FTABUET(CostRows& rows, const std::string& word, int width, std::vector<std::string>& text,
            const std::string& spec = {});
// `kind` 1 reanimation, 2 day stay.
int FTABSTACRD(CostRows& rows, int kind, const std::string& word, int width, std::vector<std::string>& text,
               const std::string& spec = {}, const std::string& tags = {});
int FTABSTACK(CostRows& rows, const std::string& word, int width, std::vector<std::string>& text,
              const std::string& spec = {}, const std::string& tags = {});

// The polyclinic row of form 1: {name, NV1, %, NV2, %, NV3, %, NV4, %, total, NS, NS / total}; the last share
// is 100 less the other three as rounded.
std::vector<Value> polyclinic_row(const std::string& name, const CostSums& s);

// The forms (the builders of modes 1 and 2): they fill `*run.text`.
void FORM1(const ReportRun& run);
void FORM2(const ReportRun& run);

// `SETDOCT`: the speciality picker over the specialities of the kind of care `group` (1 visits, 2 the
// polyclinic's stationary, 3 stomatology, 4 the 24-hour stationary); `DOC` is left on the chosen speciality,
// whose code it returns. `silent`: only makes the group's first speciality current when `DOC` stands on
// another group or at its end.
int SETDOCT(int group, bool silent = false);
// `EDITDOC`: one key of the picker's search by the beginning of the name; `search` is the typed text. True
// when the key was taken.
bool EDITDOC(int key, ui::PTTABLE& t, int group, std::string& search);

// Fills the rows of modes 1 and 2 in the dispatcher's table and gives the dialog the speciality picker.
void install_forms();

}  // namespace tarvel::reports::summary
