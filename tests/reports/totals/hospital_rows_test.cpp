// The rows of the hospital kind: where a line's figures go by place and purpose, the extra-funds cells, the
// subtraction of earlier care, the settlement sub-rows, the dialysis lines, the high-tech and the
// standards-of-care rows.
#include <gtest/gtest.h>

#include <set>

#include "platform/text/cp866.hpp"
#include "reports/totals/hospital_rows.hpp"

namespace tarvel::reports::totals {
namespace {

Num N(const char* s) { return Num::val(s); }

// Figures whose every value is told apart by its digits.
HospFigures figures() {
    // Count 1 against stat_count 2, and days 10 against stat_days 9, show which of two similar
    // figures a cell took. Sums with the care part stand out too: 100 + 30 gives 130, and 110 + 33
    // gives 143.
    HospFigures f;
    f.count = 1, f.days = 10, f.stat_count = 2, f.stat_days = 9, f.care_days = 3, f.care_sum = 30, f.care_sum_k = 33;
    f.sum_b = 100, f.sum_k = 110, f.dialysis_count = 4, f.dialysis_sum = 40, f.counts = true;
    return f;
}

// The extras are chosen to be seen in sums: extra1 and extra2 together give the 11 of the
// extra-funds cells, and sum_dop turns the dialysis sum 40 into 47.
BedLine line(int place, const char* purpose) {
    BedLine l;
    l.place = place, l.purpose = text::to_cp866(purpose), l.extra1 = 5, l.extra2 = 6, l.sum_dop = 7;
    return l;
}

// Rows are found by the key's value, so a test can build the same key again to look up the
// sub-rows of a row it filled earlier.
RowKey key(const char* label) { return RowKey{label, std::string("взр"), 80, 0}; }

// The non-zero cells of a row as "column=value" text, in column order.
std::string cells(const std::vector<Num>& c) {
    // Zero cells are left out, so comparing the whole text also checks that no other column
    // received a value. A cell whose additions cancel out looks the same as one never touched.
    std::string out;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i] != Num()) out += (out.empty() ? "" : " ") + std::to_string(i) + "=" + c[i].to_text(0);
    return out;
}
std::string cells(const HospSection& s, std::size_t row = 0) {
    // A section without the row gives "no row", while a row holding only zeros gives an empty
    // string, so the two outcomes stay distinct.
    return row < s.rows.rows().size() ? cells(s.rows.rows()[row].cells) : "no row";
}

TEST(TotalsHospitalRows, LineGoesToItsSectionAndCells) {
    // The rules are, in order, the kind of care (3 is over-base), extra financing, and whether the
    // line is taken back. The four section texts are followed by the counters and sums kept for
    // the whole run, which do not depend on a row's cells.
    struct Case {
        const char* what;
        int place;
        const char* purpose;
        std::function<void(BedLine&)> set;
        StacRules rules;
        const char *ks, *rean, *ds, *dial;
        const char *treated, *days, *nsum1, *nsum2;
    };
    auto none = [](BedLine&) {};
    // For purpose "К", places 5 and 9 fill separate blocks (from columns 4 and 15) and share
    // columns 23 to 26. Taking back drops the dialysis cells 8 and 9 in reanimation and the day
    // hospital, but changes no sign: positive figures still give positive cells, so the minus must
    // already be in the figures passed in. Under over-base care the day hospital leaves column 8
    // empty and its dialysis count joins the days counter, 1 + 4 = 5.
    const Case cases[] = {
        {"24-hour bed, place 5", 5, "К", none, {0, false, false},
         "4=1 5=9 6=100 7=110 8=4 9=40 23=1 24=9 25=100 26=110 31=3 32=30 33=33 36=130 37=143", "no row", "no row",
         "no row", "1", "0", "130", "143"},
        {"24-hour bed, place 9: its own block, no dialysis cells", 9, "К", none, {0, false, false},
         "15=1 16=9 17=100 18=110 23=1 24=9 25=100 26=110 31=3 32=30 33=33 36=130 37=143", "no row", "no row",
         "no row", "1", "0", "130", "143"},
        {"extra-funds 24-hour bed with extra financing", 15, "К", [](BedLine& l) { l.fin_src = 3; }, {0, true, false},
         "4=1 5=9 6=100 7=110 8=4 9=40 23=1 24=9 25=100 26=110 31=3 32=30 33=33 36=130 37=143 38=11 39=1 40=9 41=110",
         "no row", "no row", "no row", "1", "0", "130", "143"},
        {"earlier care of place 9 taken back: its block, the totals, care and sums only", 9, "К", none, {0, true, true},
         "15=1 16=9 17=100 18=110 23=1 24=9 25=100 26=110 31=3 32=30 33=33 36=130 37=143", "no row", "no row",
         "no row", "1", "0", "130", "143"},
        {"reanimation: days under the count, visits under the days", 4, "К", none, {0, false, false}, "no row",
         "4=10 5=1 6=100 7=110 8=4 9=40 15=2 16=9", "no row", "no row", "0", "1", "100", "110"},
        {"extra-funds reanimation", 14, "К", [](BedLine& l) { l.over_base = 2; }, {0, true, false}, "no row",
         "4=10 5=1 6=100 7=110 8=4 9=40 15=2 16=9 17=11 18=10 19=1 20=110 21=2 22=9", "no row", "no row", "0", "1",
         "100", "110"},
        {"reanimation taken back", 4, "К", none, {0, true, true}, "no row", "4=10 5=1 6=100 7=110 15=2 16=9",
         "no row", "no row", "0", "1", "100", "110"},
        {"day hospital at the hospital", 5, "Д", [](BedLine& l) { l.ksg_sluch = 12; }, {0, false, false}, "no row",
         "no row", "4=10 5=9 6=100 7=110 8=4 9=40", "no row", "0", "1", "100", "110"},
        {"day hospital, over-base 10 with extra financing", 5, "Д", [](BedLine& l) { l.over_base = 10; },
         {0, true, false}, "no row", "no row", "4=10 5=9 6=100 7=110 8=4 9=40 15=10 16=9 17=110", "no row", "0", "1",
         "100", "110"},
        {"day hospital over base: dialysis counted in the days counter", 5, "Д", none, {3, false, false}, "no row",
         "no row", "4=10 5=9 6=100 7=110 9=40", "no row", "0", "5", "100", "110"},
        {"day hospital taken back", 5, "Д", none, {0, false, true}, "no row", "no row", "4=10 5=9 6=100 7=110",
         "no row", "0", "1", "100", "110"},
        {"dialysis at the hospital, with its supplement", 5, "Д", [](BedLine& l) { l.dial_doctor = true; },
         {0, false, false}, "no row", "no row", "no row", "4=10 5=4 6=47", "0", "0", "47", "47"},
        {"a dialysis doctor of a group case is a day-hospital line", 5, "Д",
         [](BedLine& l) { l.dial_doctor = true, l.ksg_sluch = 3; }, {0, false, false}, "no row", "no row",
         "4=10 5=9 6=100 7=110 8=4 9=40", "no row", "0", "1", "100", "110"},
        {"another purpose counts nowhere", 5, "Н", none, {0, false, false}, "no row", "no row", "no row", "no row",
         "0", "0", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh rows for each case keep the counters and sums, which add up over calls, from
        // carrying over.
        StacRows r;
        BedLine l = line(c.place, c.purpose);
        c.set(l);
        // The target names the main row alone; the profile-group row, the plain dialysis row and
        // the settlement are left out.
        add_stac(r, l, figures(), StacTargets{key("Терапия")}, c.rules);
        // All four sections are compared, so a line that reached a second section as well as its
        // own would fail the case.
        EXPECT_EQ(cells(r.ks), c.ks);
        EXPECT_EQ(cells(r.rean), c.rean);
        EXPECT_EQ(cells(r.ds), c.ds);
        EXPECT_EQ(cells(r.dial), c.dial);
        // A 24-hour line raises treated, while reanimation and day-hospital lines raise days. A
        // dialysis line raises neither and adds to the sums alone.
        EXPECT_EQ(r.treated, N(c.treated));
        EXPECT_EQ(r.days, N(c.days));
        EXPECT_EQ(r.nsum1, N(c.nsum1));
        EXPECT_EQ(r.nsum2, N(c.nsum2));
    }
}

// The 24-hour rows are told apart by the short-stay mark; the flags say which place kinds and care sums met.
TEST(TotalsHospitalRows, ShortStayRowsAndFlags) {
    StacRows r;
    BedLine a = line(5, "К"), b = line(5, "К");
    b.prizn_zs = 1;
    HospFigures nocare = figures();
    // The care days and care sum stay at 3 and 30 and just the sum with indexation is cleared,
    // which shows that the care flag follows care_sum_k.
    nocare.care_sum_k = Num();
    add_stac(r, a, nocare, StacTargets{key("Терапия")}, {});
    add_stac(r, b, nocare, StacTargets{key("Терапия")}, {});
    // Repeats the first line after a short stay came between. It must find its old row again,
    // whose count becomes 2, instead of opening a third.
    add_stac(r, a, nocare, StacTargets{key("Терапия")}, {});
    ASSERT_EQ(r.ks.rows.rows().size(), 2u);
    // Both lines were given the same key with part 0; add_stac itself sets part to 1 for the short
    // stay.
    EXPECT_EQ(r.ks.rows.rows()[0].key.part, 0);
    EXPECT_EQ(r.ks.rows.rows()[0].cell(4), N("2"));
    EXPECT_EQ(r.ks.rows.rows()[1].key.part, 1);
    EXPECT_TRUE(r.place5);
    EXPECT_FALSE(r.place9);
    EXPECT_FALSE(r.care);
    // One line raises both remaining flags, as it is of place 9 and its figures still have the
    // care sum 33.
    add_stac(r, line(9, "К"), figures(), StacTargets{key("Терапия")}, {});
    EXPECT_TRUE(r.place9);
    EXPECT_TRUE(r.care);
}

// Rows by settlement: one sub-row per code under each row the line goes to, the profile-group row included;
// the day hospital's sub-rows take its main cells only.
TEST(TotalsHospitalRows, SettlementSubRows) {
    // The label is a dash and the first 20 characters of the name. The name is converted to cp866
    // first, where a character is one byte, so the cut cannot split a letter.
    const Settlement town = settlement_of(text::to_cp866("Городской округ с очень длинным названием"), 7401);
    EXPECT_EQ(town.label, text::to_cp866("-Городской округ с оч"));
    EXPECT_EQ(town.code, "7401");
    // The code is text padded to four places, so -1 becomes "  -1" with two leading blanks.
    const Settlement other = settlement_of(" Др.регионы", -1);
    StacRows r;
    StacTargets t{key("Терапия"), key("001.     1"), std::nullopt, town};
    add_stac(r, line(5, "К"), figures(), t, {});
    add_stac(r, line(5, "К"), figures(), t, {});
    // The same targets with another settlement: the line goes into the same two rows but opens a
    // second sub-row under each.
    t.settlement = other;
    add_stac(r, line(5, "К"), figures(), t, {});
    // The profile row and the profile-group row must hold equal sub-rows: two lines for the town,
    // then one for the other regions with its full sum of 110 + 33 = 143.
    for (const RowKey& k : {key("Терапия"), key("001.     1")}) {
        const auto& subs = r.ks.sub_rows(k);
        ASSERT_EQ(subs.size(), 2u);
        EXPECT_EQ(subs[0].code, "7401");
        EXPECT_EQ(subs[0].cells[4], N("2"));
        EXPECT_EQ(subs[1].code, "  -1");
        EXPECT_EQ(subs[1].cells[37], N("143"));
    }
    EXPECT_EQ(r.treated, N("3"));  // the profile-group row is not counted again

    StacRows d;
    BedLine l = line(5, "Д");
    // Over-base 12 together with extra financing fills columns 15 to 17 of the main row, which
    // makes visible that the sub-row stops at column 9.
    l.over_base = 12;
    add_stac(d, l, figures(), StacTargets{key("Терапия"), std::nullopt, std::nullopt, town}, {0, true, false});
    EXPECT_EQ(cells(d.ds), "4=10 5=9 6=100 7=110 8=4 9=40 15=10 16=9 17=110");
    ASSERT_EQ(d.ds.sub_rows(key("Терапия")).size(), 1u);
    EXPECT_EQ(cells(d.ds.sub_rows(key("Терапия"))[0].cells), "4=10 5=9 6=100 7=110 8=4 9=40");
}

// A dialysis line labelled with the flag goes in twice, the second time plainly and printed as text; the sums
// take it once.
TEST(TotalsHospitalRows, FlaggedDialysisTwiceCountedOnce) {
    StacRows r;
    BedLine l = line(5, "Д");
    l.dial_doctor = true;
    RowKey plain = key("Гемодиализ");
    // The plain row differs from the flagged one in its label and in its part.
    plain.part = 3;
    add_stac(r, l, figures(), StacTargets{key("Гемодиализ (с диализом)"), std::nullopt, plain, std::nullopt}, {});
    ASSERT_EQ(r.dial.rows.rows().size(), 2u);
    EXPECT_FALSE(r.dial.rows.rows()[0].as_text);
    // The second row repeats figures already held by the first, so it is marked as text to keep it
    // out of the printed totals line.
    EXPECT_TRUE(r.dial.rows.rows()[1].as_text);
    EXPECT_EQ(cells(r.dial, 1), "4=10 5=4 6=47");
    // The sum is 40 + 7 = 47 and not 94, although two rows show it.
    EXPECT_EQ(r.nsum1, N("47"));
    EXPECT_EQ(r.nsum2, N("47"));
}

TEST(TotalsHospitalRows, HighTechRowsById) {
    StacRows r;
    // A set records which ids were described, not how often the describer ran.
    std::set<int> described;
    const HmpDescriber describe = [&](HmpRow& row) {
        described.insert(row.hmp_id);
        row.kind_name = "Абдоминальная хирургия";
    };
    BedLine ks = line(5, "К"), rean = line(4, "К"), ds = line(5, "Д");
    // The 24-hour and reanimation lines share id 11 on purpose: they must still land in separate
    // sections, each with its own row.
    ks.hmp_id = rean.hmp_id = 11, ds.hmp_id = 12;
    ks.fin_src = 3;
    add_hmp(r, ks, figures(), std::nullopt, true, describe);
    // The second call alone has a settlement, so the row adds up two lines while its sub-row holds
    // one: 220 against 110 in column 8.
    add_hmp(r, ks, figures(), settlement_of("Город", 7401), true, describe);
    add_hmp(r, rean, figures(), std::nullopt, false, describe);
    add_hmp(r, ds, figures(), std::nullopt, false, describe);
    // A purpose that is neither "К" nor "Д" must open no row, ask for no description and add
    // nothing to the sums.
    add_hmp(r, line(5, "Н"), figures(), std::nullopt, false, describe);
    ASSERT_EQ(r.hmp_ks.rows.size(), 1u);
    EXPECT_EQ(r.hmp_ks.rows[0].kind_name, "Абдоминальная хирургия");
    // Columns 12 to 15 are filled because the line has fin_src 3 and extra financing is passed as
    // true; column 12 takes extra1 alone, 5 for each of two lines.
    EXPECT_EQ(cells(r.hmp_ks.rows[0].cells), "6=2 7=18 8=220 11=6 12=10 13=2 14=18 15=220");
    ASSERT_EQ(r.hmp_ks.rows[0].subs.size(), 1u);
    EXPECT_EQ(cells(r.hmp_ks.rows[0].subs[0].cells), "6=1 7=9 8=110 11=3 12=5 13=1 14=9 15=110");
    EXPECT_EQ(cells(r.hmp_rean.rows[0].cells), "6=2 7=9 8=110 11=3");  // the stat count, not the count
    EXPECT_EQ(r.hmp_ds.rows[0].hmp_id, 12);
    EXPECT_EQ(described, (std::set<int>{11, 12}));
    // Four lines counted at 100 and 110 each. Unlike add_stac, the care sums 30 and 33 are not
    // added in.
    EXPECT_EQ(r.nsum1, N("400"));
    EXPECT_EQ(r.nsum2, N("440"));
}

TEST(TotalsHospitalRows, StandardsOfCareByProgrammeTariff) {
    struct Case {
        int place, tarmes;
        const char *ff, *ks, *rean;
    };
    // The text ff is the first of the two sums passed to add_mes and lands in column 6; the fixed
    // 70 goes to column 7 and column 8 is their total, 50 + 70 = 120. Tariff 1 takes a line when
    // ff is not zero, tariff 2 when it is zero, and tariff 3 in both cases. Place 14 goes to
    // reanimation, and place 6 gets no row even under tariff 3.
    const Case cases[] = {
        {5, 3, "0", "4=1 5=9 7=70 8=70", "no row"},
        {5, 1, "50", "4=1 5=9 6=50 7=70 8=120", "no row"},
        {5, 1, "0", "no row", "no row"},
        {5, 2, "50", "no row", "no row"},
        {9, 2, "0", "4=1 5=9 7=70 8=70", "no row"},
        {14, 3, "50", "no row", "4=10 5=1 6=50 7=70 8=120 11=2 12=9"},
        {6, 3, "50", "no row", "no row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.place) + "/" + std::to_string(c.tarmes) + "/" + c.ff);
        StacRows r;
        // The key has an empty label and no age; the name is passed separately and kept in the
        // section's names under this key.
        const RowKey k{"", std::nullopt, 21, 2};
        add_mes(r, line(c.place, "К"), figures(), k, "МЭС 21", N(c.ff), N("70"), c.tarmes, std::nullopt);
        EXPECT_EQ(cells(r.mes_ks), c.ks);
        EXPECT_EQ(cells(r.mes_rean), c.rean);
        // Cases that open no 24-hour row have no name to look up, and at() would throw for a key
        // that is absent.
        if (!r.mes_ks.empty()) {
            EXPECT_EQ(r.mes_ks.names.at(k), "МЭС 21");
        }
    }
}

}  // namespace
}  // namespace tarvel::reports::totals
