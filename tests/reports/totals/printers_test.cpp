// The printers' rules that the goldens of the period totals do not reach: the modernisation table's total
// rows stand as text, so the totals line adds the doctors' rows alone.
#include <gtest/gtest.h>

#include "reports/report_fixture.hpp"
#include "reports/totals/printers.hpp"

namespace tarvel::reports::totals {
namespace {

using TotalsPrinters = testing::ReportTest;

TEST_F(TotalsPrinters, ModernisationTotalsAddTheDoctorRowsOnce) {
    TotalsDoc d;
    in_year("2011", [&] {
        Section s(7, 3);
        add_modernisation(s, 1400, std::string("Педиатр (подростки)"_cp), std::string("дет"_cp), false, Num(1), Num(10), Num(1));
        add_modernisation(s, 1414, std::string("Акушер-гинеколог"_cp), std::string("взр"_cp), false, Num(2), Num(20), Num(2));
        add_modernisation(s, 1001, std::string("Терапия"_cp), std::string("взр"_cp), false, Num(4), Num(40), Num(4));
        POLPM(d, s);
    });
    std::string text;
    for (const auto& l : d.lines) text += text::to_utf8(shell::_ATREPL_(l, false)) + "\n";
    EXPECT_NE(text.find("ИТОГО по диспансеризации 14-х подростков"), std::string::npos) << text;
    EXPECT_NE(text.find("ИТОГО по Центру кризисной беременности"), std::string::npos) << text;
    EXPECT_NE(text.find("Врачи-специалисты"), std::string::npos) << text;
    const auto totals = text.substr(text.find("ИТОГО :"));
    const std::string line = totals.substr(0, totals.find('\n'));
    EXPECT_NE(line.find(" 7 "), std::string::npos) << line;
    EXPECT_NE(line.find("70.00"), std::string::npos) << line;
    EXPECT_NE(line.find("77.00"), std::string::npos) << line;
    EXPECT_NE(line.find("11.00"), std::string::npos) << line;  // 77 / 7 a visit
    EXPECT_GT(d.width, 0u);
}

}  // namespace
}  // namespace tarvel::reports::totals
