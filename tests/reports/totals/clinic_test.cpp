// Period totals of the paraclinic and of the volumes: where a line's figures go, which tables print and how
// their rows read.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/totals/clinic.hpp"

namespace tarvel::reports::totals {
namespace {

std::string c(const char* utf8) { return text::to_cp866(utf8); }

ParLine par(const char* code, const char* name, int stacionar, int visits, const char* sum_k) {
    ParLine l;
    l.code = code, l.purpose = code, l.name = c(name), l.label = c("Кардиолог"), l.age = c("взр");
    l.stacionar = stacionar;
    l.visits = Num(visits), l.uet = Num::val("1.5"), l.days = Num(3);
    l.sum_b = Num::val(sum_k), l.sum_k = Num::val(sum_k);
    return l;
}

TEST(TotalsClinic, ParaclinicLineBlocks) {
    std::vector<ParGroup> groups;
    add_par_line(groups, par("19", "Диализ", 0, 2, "100"));  // АПП and the total; dialysis counts days
    add_par_line(groups, par("19", "Диализ", 2, 1, "50"));   // day hospital at the hospital
    ParLine odd = par("19", "Диализ", 7, 1, "10");           // an unknown STACIONAR: the total only
    odd.over_base = 1;
    add_par_line(groups, odd);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].rows.size(), 1u);
    const auto& cells = groups[0].rows[0].cells;
    EXPECT_EQ(cells[3], Num(2));
    EXPECT_EQ(cells[4], Num(3));
    EXPECT_EQ(cells[15], Num(1));
    EXPECT_EQ(cells[19], Num(4));
    EXPECT_EQ(cells[20], Num(9));
    EXPECT_EQ(cells[22], Num(160));
    EXPECT_EQ(cells[27], Num(1));
    EXPECT_EQ(cells[28], Num(10));
    // Other purposes count УЕ.
    add_par_line(groups, par("7", "Рентген", 0, 1, "20"));
    EXPECT_EQ(groups[1].rows[0].cells[4], Num::val("1.5"));
}

TEST(TotalsClinic, ParaclinicTables) {
    std::vector<ParGroup> groups;
    add_par_line(groups, par("19", "Диализ", 0, 2, "100"));
    add_par_line(groups, par("7", "Ангиография", 0, 4, "80"));
    // A purpose whose lines cancel out prints no table.
    add_par_line(groups, par("2", "УЗИ", 0, 1, "10"));
    add_par_line(groups, par("2", "УЗИ", 0, -1, "-10"));
    const auto tables = pclinic_tables(groups);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].title, c("|Ангиография"));
    EXPECT_EQ(tables[1].title, c("|Диализ"));
    for (const auto& t : tables) {
        ASSERT_EQ(t.cols.size(), 28u);
        EXPECT_EQ(t.rows[0].size(), 28u);
        EXPECT_TRUE(t.cols[24].ratio);  // column 25: a ratio for these purposes
    }
    EXPECT_EQ(tables[0].rows[0][22].num(), Num(20)) << "the cost of one examination";
    EXPECT_EQ(tables[1].cols[3].caption, c("Кол-во|к/дней,|(п/дней)"));
    std::vector<ParGroup> plain;
    add_par_line(plain, par("2", "УЗИ", 0, 1, "10"));
    EXPECT_FALSE(pclinic_tables(plain)[0].cols[24].ratio) << "other purposes show the row values";
}

TEST(TotalsClinic, VolumesTable) {
    std::vector<SectionRow> rows;
    PFILLVED13(rows);
    EXPECT_FALSE(volumes_table(rows, "2020")) << "nothing to show";
    rows[11].cells[16] = Num(7);  // ambulance calls only
    rows[12].cells[5] = Num(3);   // the paraclinic row repeats the paraclinic rows
    const auto t = volumes_table(rows, "2020");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->cols.size(), 17u);
    EXPECT_EQ(t->rows[11][16].num(), Num(7)) << "the row total";
    EXPECT_EQ(t->rows[12][4].text(), "3") << "as text, out of the totals line";
    EXPECT_EQ(t->rows[12][16].text(), "3");
    EXPECT_TRUE(t->rows[12][1].is_number());
    const auto old = volumes_table(rows, "2019");
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->cols[9].hide_empty) << "the ultrasound screening is always shown";
    EXPECT_TRUE(old->cols[10].hide_empty) << "the radionuclide column only with figures";
}

}  // namespace
}  // namespace tarvel::reports::totals
