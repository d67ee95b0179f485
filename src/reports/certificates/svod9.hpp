// The payment certificate of the years before 2012, report mode 9 "Справка об оплате мед.услуг" (`SVOD9`,
// forms 1101 polyclinic and 1102 hospital): the accumulator's rows of each МО of the walked territories,
// merged per МО, per territory and for the region, laid out as up to four tables (МО/insurer, insurer/МО,
// insurer, МО).
#pragma once

#include <string>
#include <vector>

#include "platform/value/value.hpp"
#include "reports/certificates/sprrow.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports {
struct ReportRun;
}

namespace tarvel::reports::certificates {

// The columns and groups of the certificate of a kind (1 polyclinic, 2 hospital) for the period's first
// month p0 ("YYYYMM").
struct Svod9Columns {
    std::vector<shell::MGCOLUMN> columns;
    std::vector<shell::MGGROUP> groups;
};
Svod9Columns svod9_columns(int kind, const std::string& p0);

// The rows of a table, ready for the generator.
using GenRows = std::vector<std::vector<Value>>;

// The documents of a run: one, or the four tables of several МО or territories.
struct Svod9Doc {
    std::string title;    // the document's title
    std::string caption;  // the caption of its first column
    GenRows rows;
};

// `PWORK9_4`: appends one МО's (or territory's) block of its pair to the МО/insurer table; `columns` gives
// the decimals. Every row is text, but with `as_text` false the insurer rows of the sets stay numbers: the
// rows that summarise them (set totals, executors, the fund-holder's merged block) stay text, so that the
// generator's totals count each statement line once.
void PWORK9_4(int kind, const Accum& pair, GenRows& table, const std::vector<shell::MGCOLUMN>& columns,
              bool as_text, int attach_view, const std::string& name);

// What a run makes: its documents (none when it stopped with a message or a refused choice), the insurer
// chosen (0 all), whether it covered the region, the kind, and the layout.
struct Svod9Result {
    std::vector<Svod9Doc> docs;
    int smo = 0;
    bool region = false;
    int kind = 1;
    std::vector<shell::MGCOLUMN> columns;
    std::vector<shell::MGGROUP> groups;
};
// The documents of a run of mode 9, with its questions and messages.
Svod9Result svod9_documents(const ReportRun& run);
// A document laid out by the table generator.
shell::MGREPORT svod9_report(const Svod9Result& r, const Svod9Doc& d);

// `SVOD9`: the report of mode 9.
void SVOD9(const ReportRun& run);

}  // namespace tarvel::reports::certificates
