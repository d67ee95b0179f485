// The index method's calculations over rows already read.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/certificates/metodika.hpp"

namespace tarvel::reports::certificates {
namespace {

Num N(const char* s) { return *Num::parse(s); }

TEST(IndexMethod, PolyclinicGroupRow) {
    struct Case {
        const char* name;
        const char* period;
        const char *c2, *c3, *c4, *c8, *c9, *c14;
        // c5, c6, c7, c10, c11, c12, c13, c15, c16, c17
        std::vector<const char*> want;
    } cases[] = {
        {"above plan, before May 2007", "200703", "100", "120", "130", "0", "0", "26000",
         {"20", "10", "200", "1800", "1000", "0", "2800", "28800", "0", "2800"}},
        // Below the plan: no bonus for the plan, and the total with the bonus times 0.99.
        {"below plan, before May 2007", "200703", "100", "120", "110", "0", "0", "22000",
         {"10", "-10", "200", "900", "0", "0", "900", "22671", "-229", "671"}},
        // From May 2007 only the preventive share, at 0.05 (30 of 100 visits: 30% against the plan's 20%).
        {"preventive share, 2008", "200801", "0", "90", "100", "20", "30", "10000",
         {"0", "10", "100", "0", "0", "500", "500", "10500", "0", "500"}},
        {"no bonus from February 2011", "201102", "100", "120", "130", "20", "30", "26000",
         {"20", "10", "200", "0", "0", "0", "0", "26000", "0", "0"}},
    };
    for (const auto& c : cases) {
        RowSet rows{SprRow(18, 0), SprRow(18, 0)};
        SprRow& g = rows[1];
        g.c(18) = Num(1);
        g.c(2) = N(c.c2), g.c(3) = N(c.c3), g.c(4) = N(c.c4), g.c(8) = N(c.c8), g.c(9) = N(c.c9), g.c(14) = N(c.c14);
        index_polyclinic(rows, c.period, 9);
        const int cells[] = {5, 6, 7, 10, 11, 12, 13, 15, 16, 17};
        for (std::size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(g.c(cells[i]), N(c.want[i])) << c.name << " c" << cells[i];
        // The certificate takes the МО's bonus from row 1.
        EXPECT_EQ(rows[0].c(13), g.c(13)) << c.name;
        EXPECT_EQ(g.label, std::string("-поликлиника"_cp)) << c.name;
    }
    // The report sums row 1 only over several groups.
    RowSet one{SprRow(18, 0), SprRow(18, 0)};
    one[1].c(18) = Num(1), one[1].c(3) = N("120"), one[1].c(4) = N("130"), one[1].c(2) = N("100"),
    one[1].c(14) = N("26000");
    index_polyclinic(one, "200703", 8);
    EXPECT_EQ(one[0].c(13), Num());
}

TEST(IndexMethod, Hospital) {
    SprRow r(18, 0);
    r.c(2) = N("100"), r.c(3) = N("80"), r.c(4) = N("120"), r.c(18) = N("1200000");
    index_hospital(r);
    const std::pair<int, const char*> want[] = {{5, "100"},     {6, "80"},       {7, "20"},      {8, "10000"},
                                                {9, "5000"},    {10, "900000"},  {11, "800000"}, {12, "100000"},
                                                {13, "891000"}, {14, "1000000"}, {15, "109000"}, {16, "9000"},
                                                {17, "100000"}};
    for (auto [c, v] : want) EXPECT_EQ(r.c(c), N(v)) << "c" << c;
    // Within the federal norm nothing is reduced.
    SprRow within(18, 0);
    within.c(2) = N("100"), within.c(3) = N("100"), within.c(4) = N("90"), within.c(18) = N("900000");
    index_hospital(within);
    EXPECT_EQ(within.c(7), Num());
    EXPECT_EQ(within.c(15), Num());
}

}  // namespace
}  // namespace tarvel::reports::certificates
