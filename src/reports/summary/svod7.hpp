// The register of financing contracts (mode 7): before 2010 `SVOD7` lists the contracts of the МО of the
// selection (`FNS`) that cover a month of the period, by МО and by insurer; from 2010 `SVOD7_2010` lists the
// fund-level contracts.
#pragma once

#include <string>
#include <vector>

#include "reports/dialog/dispatch.hpp"

namespace tarvel::reports::summary {

// A contract of `FNS` with the names its documents show (code page 866).
struct Contract {
    long mo = 0;
    int smofin = 0, smo = 0, stac = 0, pop = 0, yearbeg = 0, monthbeg = 0, yearend = 0, monthend = 0;
    std::string territory, mo_name;
    // What makes two contracts equal in the register: МО, payer, contract insurer or kind, care, population
    // and start.
    bool same(const Contract& o) const {
        return mo == o.mo && smofin == o.smofin && smo == o.smo && stac == o.stac && pop == o.pop &&
               yearbeg == o.yearbeg && monthbeg == o.monthbeg;
    }
};

// Whether the contract covers month `month` of `year` ("2008"): the start is not after it, and the end
// (none when both end fields are empty) not before it.
bool covers_month(const Contract& c, const std::string& year, int month);

// The contract column: the insurer's name for a code below `NLASTVIDSMP`, else the label of the contract
// kind.
std::string contract_label(int smo);
// The seven texts after the name: contract, care ("Договор|по"), population, start year and month, end year
// and month (blanks when empty).
std::vector<std::string> contract_texts(const Contract& c);

// The contracts `SVOD7` lists: those of the МО of the run's selection (with the run's insurer, when chosen,
// as payer) that have a payer and cover a month of the period, each once, by МО (in name order unless the
// run is over all territories) and the order of `FNS` by МО and payer. `FNS` is left on order 1.
std::vector<Contract> register_contracts(const ReportRun& run);

void SVOD7(const ReportRun& run);
void SVOD7_2010(const ReportRun& run);

// Fills the rows of modes 7 (the contracts register) and 12 (the volumes) in the dispatcher's table.
void install_registers();

}  // namespace tarvel::reports::summary
