// The certificate accumulator on the report fixture: an МО's month read into rows per financing key, with
// its passes, line filters, merged МО codes, the identified section and the merging by insurer.
#include <algorithm>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/value/vars.hpp"
#include "reports/report_fixture.hpp"
#include "reports/certificates/accumulator.hpp"
#include "reports/certificates/spravka_args.hpp"
#include "shell/util.hpp"

namespace tarvel::reports::certificates {
namespace {

using testing::ReportTest;

using test::args;
using test::N;

// The keys of a set's data rows, in order.
std::vector<std::string> keys(const RowSet& s, int first) {
    std::vector<std::string> out;
    for (int r = first; r <= rows(s); ++r) out.push_back(row(s, r).key);
    return out;
}

// The test's own sum of SUM_K + SUM1_K over an МО's statement lines of a month without a treatment date at
// the polyclinic places, read from the year table in a workspace of its own.
Num plain_sum(const std::string& home, const std::string& year, int mo, int month) {
    dbf::Workspace w;
    dbf::Area* a = w.use(home + "DAT/ved" + year, "V", dbf::kReadOnly);
    Num sum;
    if (!a) return sum;
    for (a->top(); !a->eof(); a->skip()) {
        const int place = static_cast<int>(a->field("PLACE").num().to_int());
        if (a->field("NPPLPU").num() != Num(mo) || a->field("MONTH").num() != Num(month)) continue;
        if (!a->field("DATE_LECH").date().empty()) continue;
        if (place == 1 || place == 2 || place == 6 || place == 7) sum += a->field("SUM_K").num() + a->field("SUM1_K").num();
    }
    return sum;
}

TEST_F(ReportTest, AccumulatorReadsBothHalvesIntoRowsPerKey) {
    in_year("2013", [&] {
        Accum acc, ident;
        FSPRAVKA(acc, args(1, 2, 3, 24), ident, {3, 3, false});
        ASSERT_TRUE(acc.sets[0].empty());
        const RowSet& s = acc.sets[1];
        EXPECT_EQ(keys(s, 2), (std::vector<std::string>{"53_2_53", "57_2_57", "-1"}));
        EXPECT_EQ(row(s, 2).c(2), N("600.50"));
        EXPECT_EQ(row(s, 3).c(2), N("500.25"));
        EXPECT_EQ(row(s, 4).c(2), N("200.00"));
        EXPECT_EQ(row(s, 1).c(2), N("1300.75"));
        EXPECT_EQ(row(s, 1).c(2), plain_sum(home_, "2013", 2, 3));
        // Visits by place: the polyclinic (c33) and the day hospital (c34).
        EXPECT_EQ(row(s, 1).c(33), N("11"));
        EXPECT_EQ(row(s, 1).c(34), N("1"));
        EXPECT_EQ(text::to_utf8(row(s, 4).key_text), "Неидентифицированные ");
        EXPECT_TRUE(ident.empty());
    });
}

TEST_F(ReportTest, AccumulatorRoundsWholeRoublesWithTheDifferenceOnTheUnidentified) {
    in_year("2011", [&] {
        Accum acc, ident;
        FSPRAVKA(acc, args(1, 2, 3, 24), ident, {3, 3, false});
        const RowSet& s = acc.sets[1];
        EXPECT_EQ(keys(s, 2), (std::vector<std::string>{"53_2_53", "57_2_57", "-1"}));
        EXPECT_EQ(row(s, 2).c(2), N("10"));
        EXPECT_EQ(row(s, 3).c(2), N("10"));
        EXPECT_EQ(row(s, 4).c(2), N("11"));
        EXPECT_EQ(row(s, 1).c(2), N("31"));
        EXPECT_EQ(row(s, 1).c(2), shell::_FROUND(plain_sum(home_, "2011", 2, 3), 0));
    });
}

TEST_F(ReportTest, AccumulatorTakesARepeatedVolumeBack) {
    // "Объемы МП" over the municipal order, repeated volumes not counted, a period of March and April.
    in_year("2013", [&] {
        for (int month : {3, 4}) {
            SpravkaArgs a = args(1, 1, month, 24);
            a.volume_part = 1;
            a.repeated_volumes = false;
            Accum acc, ident;
            FSPRAVKA(acc, a, ident, {3, 4, false});
            if (month == 3) {
                EXPECT_TRUE(acc.empty());
                continue;
            }
            const RowSet& s = acc.sets[1];
            ASSERT_EQ(keys(s, 2), std::vector<std::string>{"53_2_53"});
            EXPECT_EQ(row(s, 2).c(2), N("-500"));
            EXPECT_EQ(row(s, 2).c(33), N("-1"));
        }
    });
}

TEST_F(ReportTest, AccumulatorPlacesDialysisApart) {
    in_year("2013", [&] {
        Accum acc, ident;
        FSPRAVKA(acc, args(1, 3, 3, 24), ident, {3, 3, false});
        const RowSet& s = acc.sets[1];
        ASSERT_EQ(keys(s, 2), std::vector<std::string>{"53_2_53"});
        const SprRow& r = row(s, 2);
        EXPECT_EQ(r.c(2), Num());
        EXPECT_EQ(r.c(30), Num());
        EXPECT_EQ(r.c(7), N("1000"));
        EXPECT_EQ(r.c(38), N("4"));
        EXPECT_EQ(row(s, 1).c(38), N("4"));
    });
}

TEST_F(ReportTest, AccumulatorReadsTheMergedMoUpToOctober2010) {
    in_year("2010", [&] {
        for (auto [month, want] : {std::pair{10, "200"}, std::pair{11, "100"}}) {
            Accum acc, ident;
            FSPRAVKA(acc, args(1, 116, month, 24), ident, {month, month, false});
            const RowSet& s = acc.sets[1];
            ASSERT_EQ(keys(s, 2), std::vector<std::string>{"53_2_53"}) << month;
            EXPECT_EQ(row(s, 1).c(2), N(want)) << month;
        }
    });
}

TEST_F(ReportTest, AccumulatorHospitalSetHasItsHeadRows) {
    in_year("2013", [&] {
        Accum acc, ident;
        FSPRAVKA(acc, args(2, 1, 3, 34), ident, {3, 3, false});
        const RowSet& s = acc.sets[1];
        ASSERT_EQ(rows(s), 4);
        EXPECT_EQ(text::to_utf8(row(s, 2).label), "  Объемы по расч/вед.");
        EXPECT_EQ(text::to_utf8(row(s, 3).label), "  Муниципальный заказ");
        EXPECT_EQ(row(s, 4).key, "57_2_57");
        EXPECT_EQ(row(s, 2).c(2), N("2"));
        EXPECT_EQ(row(s, 4).c(10), N("30000"));
        EXPECT_EQ(row(s, 4).c(14), N("30000"));
        EXPECT_EQ(row(s, 1).c(14), N("30000"));
        EXPECT_EQ(row(s, 1).c(10), N("30000"));
        EXPECT_EQ(row(s, 1).c(2), N("2"));
        EXPECT_EQ(row(s, 1).c(29), N("30000"));
    });
}

TEST_F(ReportTest, AccumulatorMergesKeysByInsurer) {
    in_year("2013", [&] {
        SpravkaArgs a = args(1, 5, 3, 24);
        a.by_insurer = true;
        Accum acc, ident;
        const Accum merged = FSPRAVKA(acc, a, ident, {3, 3, false});
        const RowSet& s = merged.sets[1];
        EXPECT_EQ(keys(s, 2), (std::vector<std::string>{"53", "-1"}));
        EXPECT_EQ(row(s, 2).c(2), N("150"));
        EXPECT_EQ(text::to_utf8(row(s, 2).key_text), "АО \"Альфа-Мед\"");
        EXPECT_EQ(row(s, 3).c(2), N("25"));
        EXPECT_EQ(row(s, 1).c(2), N("175"));
    });
}

TEST_F(ReportTest, AccumulatorKeepsTheIdentifiedWindowApart) {
    in_year("2011", [&] {
        SpravkaArgs a = args(1, 2, 3, 24);
        a.report_kind = 3;
        a.line_kind = 2;
        Accum acc, ident;
        FSPRAVKA(acc, a, ident, {1, 3, true});
        // Both dated lines are the month's care of earlier periods ...
        EXPECT_EQ(row(acc.sets[1], 1).c(2), N("100"));
        // ... and the one treated on the first day of February lies in the identified window.
        const RowSet& is = ident.sets[1];
        ASSERT_EQ(rows(is), 2);
        EXPECT_EQ(row(is, 2).key, "-1");
        EXPECT_EQ(row(is, 2).c(2), N("70"));
        EXPECT_EQ(row(is, 2).c(30), N("70"));
    });
}

}  // namespace
}  // namespace tarvel::reports::certificates
