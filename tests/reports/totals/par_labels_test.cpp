// The research groups of the paraclinic kind: the blocks a line enters by its place of care, the volume it
// brings (days for dialysis, units otherwise), the over-base cells; and the labels of a paraclinic line.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/totals/clinic.hpp"
#include "reports/totals/par_labels.hpp"

namespace tarvel::reports::totals {
namespace {

// Writes the non-zero cells as index=value in index order, such as "3=2 4=7", so one comparison
// also catches a cell that was filled by mistake.
std::string cells(const ParRow& r) {
    std::string out;
    for (std::size_t i = 0; i < r.cells.size(); ++i)
        if (r.cells[i] != Num()) out += (out.empty() ? "" : " ") + std::to_string(i) + "=" + r.cells[i].to_text(0);
    return out;
}

TEST(TotalsParGroups, BlocksByPlaceOfCare) {
    struct Case {
        const char* what;
        const char* purpose;
        int stacionar, over_base;
        const char* cells;
        int tally;
    };
    // A block is four cells: visits, volume, sum_b, sum_k. stacionar 0, 3, 1 and 2 start it at
    // cells 3, 7, 11 and 15, and the total block starts at 19. The tally adds the visits once per
    // block entered, so 2 visits give 4, or 2 when a place has no block of its own. Over-base care
    // also fills 27 and 28 with visits and sum_k but leaves the tally at 4.
    const Case cases[] = {
        {"polyclinic", "01", 0, 0, "3=2 4=7 5=100 6=110 19=2 20=7 21=100 22=110", 4},
        {"day hospital at the polyclinic", "01", 3, 0, "7=2 8=7 9=100 10=110 19=2 20=7 21=100 22=110", 4},
        {"24-hour hospital", "01", 1, 0, "11=2 12=7 13=100 14=110 19=2 20=7 21=100 22=110", 4},
        {"day hospital at the hospital", "01", 2, 0, "15=2 16=7 17=100 18=110 19=2 20=7 21=100 22=110", 4},
        {"another place: the total only", "01", 5, 0, "19=2 20=7 21=100 22=110", 2},
        {"dialysis brings its days", "19", 0, 0, "3=2 4=9 5=100 6=110 19=2 20=9 21=100 22=110", 4},
        {"over base", "01", 0, 4, "3=2 4=7 5=100 6=110 19=2 20=7 21=100 22=110 27=2 28=110", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ParGroup> g;
        ParLine l;
        // The code stays "01" while the purpose varies, so the dialysis case shows that the
        // purpose, not the code, switches the volume from 7 units to 9 days.
        l.code = "01", l.purpose = c.purpose, l.name = "name 01", l.label = "Lab";
        l.stacionar = c.stacionar, l.over_base = c.over_base;
        l.visits = Num(2), l.uet = Num(7), l.days = Num(9), l.sum_b = Num(100), l.sum_k = Num(110);
        add_par_line(g, l);
        // This must stop the test on failure, because the checks after it index the first group.
        ASSERT_EQ(g.size(), 1u);
        EXPECT_EQ(g[0].name, "name 01");
        EXPECT_EQ(cells(g[0].rows[0]), c.cells);
        EXPECT_EQ(g[0].tally, Num(c.tally));
    }
}

// Lines of one code share a group, rows by label and age label; lines that cancel out leave the tally at 0.
TEST(TotalsParGroups, GroupsRowsAndCancelledTally) {
    std::vector<ParGroup> g;
    auto line = [](const char* code, const char* label, int visits) {
        ParLine l;
        l.code = code, l.purpose = "30", l.label = label, l.age = std::string("a"), l.visits = Num(visits);
        return l;
    };
    add_par_line(g, line("30", "A", 2));
    add_par_line(g, line("30", "B", 3));
    add_par_line(g, line("90", "A", 1));
    add_par_line(g, line("90", "A", -1));
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].rows.size(), 2u);
    // The 2 and 3 visits each enter a place block and the total block, so the tally is 2 * (2 + 3)
    // = 10. The cancelled group stays in the list with a zero tally.
    EXPECT_EQ(g[0].tally, Num(10));
    EXPECT_EQ(g[1].tally, Num());
}

TEST(TotalsParGroups, Labels) {
    struct Case {
        bool from2020;
        const char* purpose;
        int profil;
        bool prof;
        const char *label, *age;
    };
    // from2020 bases the label on the doctor's name, otherwise on the research name. An asterisk
    // marks a profile that was not found, and the age in brackets comes from the same source as
    // the name: "дет" for the doctor, "взр" for the research. Before 2020 purpose "20" has no age,
    // even with a profile.
    const Case cases[] = {
        {true, "30", 0, false, "Врач", "дет"},
        {true, "30", 1, true, "Профиль", "взр"},
        {true, "30", 1, false, "*Врач(дет)", "дет"},
        {true, "30", 2, false, "*Врач(дет)", "-"},
        {false, "20", 0, false, "Исследование(усл)", "-"},
        {false, "18", 0, false, "Исследование(усл)", "взр"},
        {false, "18", 1, false, "*Исследование(усл)(взр)", "взр"},
        {false, "20", 2, false, "*Исследование(усл)", "-"},
        {false, "20", 1, true, "Профиль", "-"},
    };
    for (const Case& c : cases) {
        ParLabelLine l;
        l.from2020 = c.from2020, l.purpose = c.purpose, l.doc_name = text::to_cp866("Врач"), l.doc_typed = 1;
        l.par_typed = 0, l.research = text::to_cp866("Исследование(усл)");
        // The comma keeps both assignments under the if; with a semicolon prof_typed would be set
        // for lines that have no profile.
        if (c.prof) l.prof_name = text::to_cp866("Профиль"), l.prof_typed = 0;
        SCOPED_TRACE(std::string(c.purpose) + "/" + std::to_string(c.profil));
        EXPECT_EQ(text::to_utf8(par_label(l, c.profil)), c.label);
        const auto age = par_age(l, c.profil);
        EXPECT_EQ(age ? text::to_utf8(*age) : "-", c.age);
    }
}

}  // namespace
}  // namespace tarvel::reports::totals
