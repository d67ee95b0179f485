// The laid-out tables of the paraclinic, the volumes and dispensarisation, as the period totals print them.
#include "reports/report_fixture.hpp"
#include "reports/totals/clinic.hpp"
#include "reports/totals/disp.hpp"

namespace tarvel::reports::totals {
namespace {

using testing::ReportTest;
using testing::report_text;

// Report cells hold CP866 while the literals here are UTF-8; the golden text is searched with a
// UTF-8 literal, so only the input needs converting.
std::string c(const char* utf8) { return text::to_cp866(utf8); }

TEST_F(ReportTest, TotalsTablesOfParaclinicVolumesAndDispensarisation) {
    std::string got;
    in_year("2013", [&] {
        std::vector<ParGroup> groups;
        ParLine l;
        l.code = "19", l.purpose = "19", l.name = c("Диализ"), l.label = c("Гемодиализ"), l.age = c("взр");
        l.stacionar = 1, l.visits = Num(12), l.days = Num(12), l.sum_b = Num::val("60000"), l.sum_k = Num::val("61000.50");
        add_par_line(groups, l);
        // The code, name, label and age carry over from the line above, so both lines fall under
        // one purpose.
        l.stacionar = 0, l.visits = Num(3), l.days = Num(0), l.sum_b = Num::val("15000"), l.sum_k = Num::val("15000");
        add_par_line(groups, l);
        for (const auto& r : PCLINIC(groups)) got += report_text(r);

        std::vector<SectionRow> rows;
        PFILLVED13(rows);
        // PFILLVED13 must have laid out the rows before they are indexed. Row 12 repeats the 7 of
        // row 5, so a totals line adding both would show 14.
        rows[0].cells[2] = Num(40), rows[9].cells[3] = Num(5), rows[5].cells[5] = Num(7), rows[12].cells[5] = Num(7);
        rows[11].cells[16] = Num(9);
        if (auto r = VOLUMES(rows, "2013")) got += report_text(*r);

        std::vector<DispRow> fixed, detail;
        PFILLVED11(fixed);
        DispLine d;
        d.disp_typ = 1, d.disp_level = 1, d.visit = Num(1), d.sum_k = Num::val("1200.00");
        d.label = c("Терапия"), d.age = c("взр"), d.pct = 100;
        ITOGIDISP({11, 1, true, false}, d, fixed, detail);
        // Only the student flag differs between the two calls, which accumulate into the same
        // fixed and detail rows.
        d.student = true;
        ITOGIDISP({11, 1, true, false}, d, fixed, detail);
        got += report_text(PRINTDISP(fixed, detail, 11, true));
    });
    // The tables are compared as one string, so the order of the three blocks is part of the
    // expected text.
    expect_golden(got, "totals_paraclinic_volumes_disp.txt");
    // The paraclinic row of the volumes prints its 7 but the totals line counts the examination once.
    EXPECT_NE(got.find("ИТОГО :      40        5        0        7"), std::string::npos) << got;
}

}  // namespace
}  // namespace tarvel::reports::totals
