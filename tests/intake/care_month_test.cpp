// The care month of a record is the month of its discharge date, whatever month the record before was in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/reception/statement.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

class CareMonth : public testing::IntakeEnv {};

TEST_F(CareMonth, IsTheMonthOfEachRecordsDischargeDate) {
    // Neighbouring months, their first and last days, the year's turn, no date, the calendar's last month.
    const std::vector<std::string> dates = {"31.01.2024", "01.02.2024", "29.02.2024", "01.03.2024", "",
                                            "31.12.2024", "01.01.2025", "15.01.2024", "31.01.2024", "30.12.9999",
                                            "31.12.9999", "01.12.9999", "29.02.2024"};
    std::vector<std::string> lines = {"DATE_VIPIS"};
    lines.insert(lines.end(), dates.begin(), dates.end());
    dbf::Area* s = table("SRC", {{"DATE_VIPIS", 'D', 8, 0}}, "", lines);
    ASSERT_NE(s, nullptr);
    std::size_t i = 0;
    for (bool more = s->top(); more; more = s->skip(), ++i) {
        const Date d = s->field("DATE_VIPIS").date();
        const std::string want = d.empty() ? std::string() : d.dtos().substr(0, 6);
        EXPECT_EQ(care_month(r), want) << dates[i];
    }
    EXPECT_EQ(i, dates.size());
    ASSERT_TRUE(s->go(2));
    EXPECT_EQ(care_month(r), "202402");
}

}  // namespace
}  // namespace tarvel::intake
