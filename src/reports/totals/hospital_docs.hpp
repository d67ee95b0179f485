// Period totals, kind 2 (the hospital): the five documents of the bed payment (24-hour care in general, of the
// patients who did not finish their course, of short stays; reanimation; the day hospital at the hospital),
// the high-tech care tables and the standards-of-care tables, and the printers of mode 4 that make them.
#pragma once

#include <string>
#include <vector>

#include "platform/value/number.hpp"
#include "reports/totals/hospital_rows.hpp"
#include "reports/totals/printers.hpp"
#include "reports/totals/svod4.hpp"

namespace tarvel::reports::totals {

// The five hospital documents, in the order of their menu.
struct HospitalDocs {
    TotalsDoc ks, ks_unfinished, ks_short, rean, ds;
};
// Their menu items (code page 866), in the same order.
const std::vector<std::string>& hospital_doc_items();

// The closing lines of the hospital documents (`AFOOT`): before 2011 also the treated count and the days.
std::vector<std::string> stac_footer(const std::string& year, Num treated, Num days, Num nsum1, Num nsum2);
// Appends lines to a document.
void PFOOTTAB(TotalsDoc& d, const std::vector<std::string>& lines);

// `PSTACALL`: with any 24-hour, reanimation, day-hospital or dialysis rows, the five documents, each starting
// with the lines of `head`; answers false (and leaves `out` alone) without them.
bool PSTACALL(HospitalDocs& out, const TotalsDoc& head, const StacRows& r, const PrintOptions& o, int vidrazr,
              const std::vector<std::string>& foot);
// The three 24-hour documents (the last two only for grouping 0).
void STACKS(HospitalDocs& out, const HospSection& ks, const PrintOptions& o, int vidrazr, bool place5, bool place9,
            bool care, const std::vector<std::string>& foot);
void STACREAN(TotalsDoc& d, const HospSection& rean, const PrintOptions& o, int vidrazr);
// The day hospital at the hospital, then its dialysis rows.
void STACDS(TotalsDoc& d, const HospSection& ds, const PrintOptions& o, int vidrazr, const HospSection& dial);
// A high-tech care table: `kind` 1 the 24-hour, 2 the reanimation, 3 the day-hospital rows.
void STACHMP(TotalsDoc& d, const HmpRows& rows, int vidrazr, int kind);
// The standards-of-care tables of the 24-hour and the reanimation rows.
void STACMDR(TotalsDoc& d, const HospSection& ks, const HospSection& rean, bool viewspec, int vidrazr);

// Mode 4's printers of kind 2 and of the high-tech variant of kind 15.
bool print_hospital(Svod4Print& x);
bool print_day_hospitals_hmp(Svod4Print& x);

}  // namespace tarvel::reports::totals
