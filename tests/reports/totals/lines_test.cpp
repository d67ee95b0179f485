// Period totals: the line filter and the polyclinic figures of a line.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/totals/lines.hpp"

namespace tarvel::reports::totals {
namespace {

// The loops below that name their case c hide this helper, so text has to be converted in the
// tables, before the loop starts.
std::string c(const char* utf8) { return text::to_cp866(utf8); }

TEST(TotalsLines, RepeatedVolumesSign) {
    struct Case {
        const char* what;
        int pr_nov, over_mz, vidmz;
        bool flag;
        int month, nbeg, nend;
        std::optional<int> sign;
    };
    // The sign says how a line enters the sums: 1 adds it, -1 subtracts it, no value leaves it
    // out. pr_nov 2 marks a resubmission. With vidmz 1, months 3 to 5 and the flag cleared, a
    // within-plan one is left out in month 3, the first, and subtracted in month 4. With vidmz 2
    // the flag decides, and with vidmz 0 the line counts.
    const Case cases[] = {
        {"plain line always counts", 0, 1, 1, false, 4, 3, 5, 1},
        {"one month, over-plan resubmission, flag set", 2, 1, 1, true, 3, 3, 3, 1},
        {"over-plan resubmission over several months", 2, 1, 1, true, 4, 3, 5, std::nullopt},
        {"within-plan resubmission, first month, flag cleared", 2, 0, 1, false, 3, 3, 5, std::nullopt},
        {"within-plan resubmission, later month, flag cleared", 2, 0, 1, false, 4, 3, 5, -1},
        {"within-plan resubmission, later month, flag set", 2, 0, 1, true, 5, 3, 5, std::nullopt},
        {"all volumes, flag set", 2, 0, 2, true, 5, 3, 5, 1},
        {"all volumes, flag cleared", 2, 0, 2, false, 5, 3, 5, std::nullopt},
        {"within the plan", 2, 0, 0, false, 5, 3, 5, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(repeated_sign(c.pr_nov, c.over_mz, c.vidmz, c.flag, c.month, c.nbeg, c.nend), c.sign) << c.what;
}

// Year, place, vidmz and the period together decide whether to ask. Months 3 to 3 ask with vidmz 2
// but not with vidmz 1, and vidmz 0 does not ask even over several months.
TEST(TotalsLines, RepeatedVolumesQuestionAndNote) {
    EXPECT_FALSE(asks_repeated("2016", 1, 1, 3, 3));  // one month with vidmz 1
    EXPECT_TRUE(asks_repeated("2016", 1, 1, 3, 5));
    EXPECT_TRUE(asks_repeated("2016", 1, 2, 3, 3));
    EXPECT_FALSE(asks_repeated("2016", 1, 2, 1, 1));  // January only
    EXPECT_FALSE(asks_repeated("2015", 1, 2, 3, 5));
    EXPECT_FALSE(asks_repeated("2019", 3, 2, 3, 5));  // paraclinic from 2020 only
    EXPECT_TRUE(asks_repeated("2020", 3, 2, 3, 5));
    EXPECT_FALSE(asks_repeated("2020", 1, 0, 3, 5));
    EXPECT_EQ(repeated_note(1, false),
              "(учтены повторно поданные объемы МП, снятые ранее с оплаты по причине превышения МЗ)"_cp);
    // substr counts bytes, which equal characters because the note is in CP866: the bracket and
    // nine letters make 10. In UTF-8 the cut would fall inside the word.
    EXPECT_EQ(repeated_note(2, false).substr(0, 10), std::string("(исключены"_cp));
    EXPECT_EQ(repeated_note(2, true).substr(0, 9), std::string("(включены"_cp));
    EXPECT_EQ(repeated_note(1, true).substr(0, 10), std::string("(не учтены"_cp));
}

// The amounts differ, so a total shows which fields went into it: 805 is summa plus tar1_s, 819 is
// summa plus sum_b, 823 is summa plus sum_dop. Changing a value here shifts the expected sums in
// the table below.
PolyLine line2015() {
    PolyLine l;
    l.year = 2015;
    l.visit = 1;
    l.summa = Num::val("800");
    l.sum_k = Num::val("900");
    l.sumv2 = Num::val("70");
    l.tar1_s = Num::val("5");
    l.summa_tf = Num::val("11");
    l.summa_ff = Num::val("13");
    l.sum_sngl = Num::val("17");
    l.sum_b = Num::val("19");
    l.sum_dop = Num::val("23");
    return l;
}

TEST(TotalsLines, PolyclinicSums) {
    struct Case {
        const char* what;
        void (*set)(PolyLine&);
        FigureRules rules;
        const char *sum_b, *sum_k;
        bool sumv2;
    };
    // Additions go on top of both 800 and 900: single channel and programme add 17 and 11, giving
    // 828 and 928. Choice 2 instead replaces sum_b with 11 + 13 = 24 and leaves sum_k at 0. Where
    // sumv2 is true, both sums come from the field sumv2, 70, less tar1_s, 5, for an appeal, hence
    // 65. Under over-base choice 3 a line that is not over base brings just sum_dop, 23.
    const Case cases[] = {
        {"plain line", [](PolyLine&) {}, {}, "800", "900", false},
        {"dispensarisation case line", [](PolyLine& l) { l.disp_typ = 1; }, {}, "800", "900", false},
        {"per-visit dispensarisation", [](PolyLine& l) { l.disp_typ = 2, l.detail = 1; }, {}, "70", "70", true},
        {"appeal without tariff date", [](PolyLine& l) { l.obr_vis = 1; }, {}, "65", "65", true},
        {"appeal with tariff date", [](PolyLine& l) { l.obr_vis = 1, l.has_date_tar = true; }, {}, "800", "900", false},
        {"first stage of in-depth, per case",
         [](PolyLine& l) { l.disp_typ = 9, l.disp_level = 1; }, {}, "0", "900", false},
        {"both programmes and single channel", [](PolyLine&) {}, {5, 0, false}, "828", "928", false},
        {"additional financing", [](PolyLine&) {}, {7, 0, false}, "819", "919", false},
        {"modernisation programme", [](PolyLine&) {}, {2, 0, false}, "24", "0", false},
        {"extra financing", [](PolyLine&) {}, {1, 0, true}, "805", "905", false},
        {"supplement date, all care", [](PolyLine& l) { l.has_date_tar_d = true; }, {1, 0, false}, "823", "923", false},
        {"supplement date, without over-base", [](PolyLine& l) { l.has_date_tar_d = true; }, {1, 1, false}, "800",
         "900", false},
        {"over-base 8 keeps the plain sum", [](PolyLine& l) { l.over_base = 8; }, {1, 3, false}, "800", "900", false},
        {"over-base 10", [](PolyLine& l) { l.over_base = 10; }, {1, 3, false}, "800", "900", false},
        {"over-base care, other line", [](PolyLine&) {}, {1, 3, false}, "23", "23", false},
    };
    for (const auto& c : cases) {
        PolyLine l = line2015();
        c.set(l);
        const PolyFigures f = poly_figures(l, c.rules);
        EXPECT_EQ(f.sum_b, Num::val(c.sum_b)) << c.what;
        EXPECT_EQ(f.sum_k, Num::val(c.sum_k)) << c.what;
        EXPECT_EQ(f.sumv2, c.sumv2) << c.what;
    }
}

TEST(TotalsLines, PolyclinicCountsAndDialysis) {
    PolyLine dial = line2015();
    dial.detail = 3;
    // On a dialysis line the bed days become the dialysis count and the ordinary count stays
    // empty; the dialysis sum is sum_k, 900, not summa, 800.
    dial.bed_day = 12;
    PolyFigures f = poly_figures(dial, {});
    EXPECT_EQ(f.count, Num());
    EXPECT_EQ(f.dialysis_count, Num(12));
    EXPECT_EQ(f.dialysis_sum, Num::val("900"));
    EXPECT_TRUE(f.counts);
    // The sign is applied after the figures are worked out and turns counts and sums alike, 12 to
    // -12 and 900 to -900.
    f = signed_figures(f, -1);
    EXPECT_EQ(f.dialysis_count, Num(-12));
    EXPECT_EQ(f.sum_k, Num::val("-900"));

    PolyLine appeal = line2015();
    appeal.obr_vis = 1;
    EXPECT_FALSE(poly_figures(appeal, {}).counts);  // appeals count from 2018
    appeal.year = 2018;
    EXPECT_TRUE(poly_figures(appeal, {}).counts);

    // A 2011 line with no summa is left out by default but counted under rule 3; in 2012 the same
    // rule no longer brings it in.
    PolyLine old = line2015();
    old.year = 2011;
    old.summa = Num();
    EXPECT_FALSE(poly_figures(old, {}).counts);
    EXPECT_TRUE(poly_figures(old, {3, 0, false}).counts);  // counted by volume under both programmes
    old.year = 2012;
    EXPECT_FALSE(poly_figures(old, {3, 0, false}).counts);
}

TEST(TotalsLines, SelectionPredicates) {
    // vidstac over: a high-tech line, an over-base line, a supplement-dated line, a federal-funds line.
    const StacLine hmp{5, 0, 0, 0, false}, over{0, 0, 9, 0, false}, over_dial{0, 3, 9, 0, false},
        dated{0, 0, 0, 0, true}, fed{7, 0, 0, 2, false}, plain{};
    struct Case {
        int vidstac;
        StacLine line;
        bool in;
    };
    // Choice 1 refuses high-tech and over-base lines, yet lets an over-base line with dialysis
    // through. Choice 3 takes the over-base line without dialysis and the supplement-dated one,
    // choice 4 the over-base line with dialysis. fed fills the same first field as hmp, so choice
    // 2 admits both, while 7 refuses fed and 8 and 9 take it.
    const Case cases[] = {{0, hmp, true},      {1, hmp, false},   {1, over, false},     {1, plain, true},
                          {1, over_dial, true}, {2, hmp, true},    {2, fed, true},       {7, fed, false},
                          {8, fed, true},       {3, over, true},   {3, dated, true},     {3, plain, false},
                          {3, over_dial, false}, {4, over, false}, {4, over_dial, true}, {5, over_dial, false},
                          {9, fed, true},       {6, fed, false}};
    for (const auto& c : cases) EXPECT_EQ(vidstac_admits(c.vidstac, c.line), c.in) << c.vidstac;
    EXPECT_TRUE(extra_funds_line(over));
    EXPECT_FALSE(extra_funds_line(over_dial));
    EXPECT_TRUE(extra_funds_line({0, 0, 0, 3, false}));

    EXPECT_TRUE(payment_admits(0, 3, 0, 2));
    EXPECT_FALSE(payment_admits(0, 1, 2, 2));
    EXPECT_TRUE(payment_admits(3, 1, 2, 2));
    EXPECT_FALSE(payment_admits(4, 1, 2, 2));
    EXPECT_TRUE(payment_admits(4, 1, 7, 2));
    EXPECT_TRUE(payment_admits(2, 5, 7, 2));
    EXPECT_TRUE(vidoth_admits(1, false));
    EXPECT_FALSE(vidoth_admits(1, true));
    EXPECT_TRUE(vidoth_admits(2, true));
    EXPECT_TRUE(vidoth_admits(3, false));

    EXPECT_TRUE(tariff_admits(1, 0, 4));
    EXPECT_FALSE(tariff_admits(1, 0, 5));
    EXPECT_TRUE(tariff_admits(2, 0, 6));
    EXPECT_TRUE(tariff_admits(0, 2, 6));
    EXPECT_FALSE(tariff_admits(0, 2, 3));
    // With choice 1 a 74 code with a non-zero remainder passes, while 74000000 is refused even
    // with blanks after it, and so is a 66 code.
    EXPECT_TRUE(region_admits(1, "74401000"));
    EXPECT_FALSE(region_admits(1, "74000000  "));
    EXPECT_FALSE(region_admits(1, "66000001"));
    EXPECT_TRUE(region_admits(0, ""));
}

// The first argument decides whether 53 and 57 are interchangeable: with 13 either matches the
// other, with 1 code 57 matches its own entry but not 53. Code 55 stays separate under 13 too.
TEST(TotalsLines, InsurerChoice) {
    EXPECT_TRUE(insurer_admits(1, 0, 3, "53_2_53"));
    EXPECT_TRUE(insurer_admits(13, 57, 1, "53_2_53"));  // the two codes of one insurer in the volume table
    EXPECT_TRUE(insurer_admits(13, 53, 1, "57_2_57"));
    EXPECT_FALSE(insurer_admits(1, 57, 1, "53_2_53"));
    EXPECT_FALSE(insurer_admits(13, 57, 1, "55_2_55"));
    EXPECT_TRUE(insurer_admits(1, 57, 1, "57_2_57"));
}

TEST(TotalsLines, PercentOfAPolyclinicRow) {
    struct Case {
        PercentLine l;
        int pct;
    };
    // A plain line at place 1 gives 80, and "В" in the third field or a KVAL entry raises it to
    // 100. At place 7 the year decides: the same line gives 80 in 2017 and 100 in 2018. At place 6
    // a dialysis line gives 100, but 0 once the seventh field is 5.
    const Case cases[] = {
        {{1, c("Л "), c("В"), c(""), 0, 0, 0, 2015}, 100},
        {{1, c("Л "), c(""), c(""), 0, 0, 0, 2015}, 80},
        {{2, c("Л "), c(""), c("{KVAL=Ф}"), 0, 0, 0, 2015}, 100},
        {{7, c("Л "), c(""), c(""), 0, 3, 0, 2017}, 80},
        {{7, c("Л "), c(""), c(""), 0, 3, 0, 2018}, 100},
        {{1, c("П "), c(""), c(""), 0, 8, 0, 2018}, 100},
        {{6, c("Д "), c(""), c("{DIAL=1}"), 0, 0, 0, 2018}, 100},
        {{6, c("Д "), c(""), c("{DIAL=1}"), 0, 0, 5, 2018}, 0},
        {{6, c("Н "), c(""), c(""), 0, 0, 0, 2018}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(poly_percent(c.l), c.pct) << c.l.place << " " << c.l.disp_typ;
}

}  // namespace
}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {
namespace {

TEST(TotalsLines, DialysisInTheBedAndTheDialysisKind) {
    EXPECT_FALSE(asks_dialysis_in_bed("201609", 2, 1));
    EXPECT_TRUE(asks_dialysis_in_bed("201610", 2, 1));
    EXPECT_FALSE(asks_dialysis_in_bed("201610", 2, 2));
    EXPECT_FALSE(asks_dialysis_in_bed("201610", 3, 1));
    EXPECT_TRUE(dialysis_in_bed("201610", 15, 2, false));
    EXPECT_FALSE(dialysis_in_bed("201610", 1, 0, true));
    EXPECT_TRUE(dialysis_in_bed("201612", 1, 4, true));
    EXPECT_FALSE(dialysis_in_bed("201609", 1, 2, true));

    const std::string day = text::to_cp866("Д");
    // The kind is the number in the DIAL entry. The cases without a result keep that entry and
    // change the circumstances, such as a group, a high-tech stay or place 2, so the entry alone
    // does not make a line dialysis.
    EXPECT_EQ(dialysis_kind({1, "", 0, 0, false, "{DIAL=1}"}, false, 0), 1);
    EXPECT_EQ(dialysis_kind({6, day, 0, 0, false, "{DIAL=2}"}, false, 0), 2);
    EXPECT_EQ(dialysis_kind({6, day, 7, 0, false, "{DIAL=1}"}, false, 0), std::nullopt);  // a group stay
    EXPECT_EQ(dialysis_kind({5, day, 0, 3, true, "{DIAL=1}"}, false, 0), std::nullopt);   // high-tech stay
    EXPECT_EQ(dialysis_kind({1, "", 0, 0, false, "{DIAL=1}"}, true, 0), std::nullopt);
    EXPECT_EQ(dialysis_kind({1, "", 0, 0, false, "{DIAL=1}"}, false, 3), std::nullopt);
    EXPECT_EQ(dialysis_kind({2, "", 0, 0, false, "{DIAL=1}"}, false, 0), std::nullopt);
}

}  // namespace
}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {
namespace {

TEST(TotalsLines, PlacesAndKindsOfLines) {
    const std::vector<std::string> hospital{c("К"), c("Д")}, clinic{c("Л"), c("П")};
    // Kind 15 takes place 6 for the clinic and place 5 for the hospital, but not place 1. Kinds 17
    // and 18 differ within the clinic: 17 takes place 2 and refuses 7, which 18 takes.
    EXPECT_TRUE(place_taken(15, 6, clinic));
    EXPECT_TRUE(place_taken(15, 5, hospital));
    EXPECT_FALSE(place_taken(15, 1, clinic));
    EXPECT_TRUE(place_taken(17, 2, clinic));
    EXPECT_FALSE(place_taken(17, 7, clinic));
    EXPECT_TRUE(place_taken(18, 7, clinic));
    EXPECT_FALSE(place_taken(18, 1, clinic));
    EXPECT_TRUE(place_taken(1, 6, clinic));

    // Kind 15 accepts the letter Д and refuses К at the same place, and kind 17 refuses a line
    // with a DIAL entry. A last argument of 2 or 4 shuts the line out of kind 1, though 3 does
    // not; a 4 is admitted under kind 11.
    EXPECT_TRUE(kind_admits(15, 5, c("Д "), "", 0));
    EXPECT_FALSE(kind_admits(15, 5, c("К "), "", 0));
    EXPECT_FALSE(kind_admits(17, 1, c("Л "), "{DIAL=1}", 0));
    EXPECT_FALSE(kind_admits(1, 1, c("Л "), "", 2));
    EXPECT_FALSE(kind_admits(1, 1, c("Л "), "", 4));
    EXPECT_TRUE(kind_admits(11, 1, c("П "), "", 4));
    EXPECT_TRUE(kind_admits(1, 1, c("Л "), "", 3));
}

}  // namespace
}  // namespace tarvel::reports::totals
