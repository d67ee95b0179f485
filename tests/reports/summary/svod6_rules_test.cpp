// The summary report's line selection: each rule over a table of lines.
#include <gtest/gtest.h>

#include "reports/summary/svod6_rules.hpp"

namespace tarvel::reports::summary {
namespace {

// The purposes are CP866 bytes written as escapes, so their values do not depend on how this
// source is saved. Each is padded with a space to two characters, and that space also ends the hex
// escape.
const std::string D = "\x84 ";  // purpose "Д"
const std::string K = "\x8a ";  // purpose "К"
const std::string L = "\x8b ";  // purpose "Л"

// Sets just the place and the purpose. The other fields keep their LineFacts defaults, so a test
// names the one or two facts its rule turns on.
LineFacts line(int place, std::string purpose = L) {
    LineFacts l;
    l.place = place;
    l.purpose = std::move(purpose);
    return l;
}

TEST(SummaryLineRules, SkippedLinesAndPaymentByTariff) {
    auto dial = line(1);
    dial.param_ex = "{DIAL=1}";
    auto det2 = line(1);
    det2.detail = 2;
    auto det4 = line(1);
    det4.detail = 4;
    struct Case { int vid; LineFacts l; bool skip; };
    // Kind 15 keeps places 5 and 6 here and skips place 1. The same {DIAL=1} line is skipped by
    // kinds 16 and 19 but kept by kind 1, and details 2 and 4 are skipped by kinds 1 and 2 but
    // kept by kinds 11 and 12.
    const Case skips[] = {
        {15, line(6, L), false}, {15, line(5, D), false}, {15, line(1, L), true},
        {16, dial, true},        {19, dial, true},        {1, dial, false},
        {1, det2, true},         {2, det4, true},         {11, det2, false}, {12, det4, false},
    };
    for (const auto& c : skips) EXPECT_EQ(skips_line(c.vid, c.l), c.skip) << c.vid << " " << c.l.place;

    auto amb = line(20);
    // The later variants are copied from this one, so they carry the tariff date too. What
    // separates the 4/8 and 4/9 cases is therefore the parameter text alone.
    auto amb_tar = amb;
    amb_tar.date_tar = true;
    auto tlt = amb_tar;
    tlt.param_ex = "TLT";
    auto evac = amb_tar;
    evac.param_ex = "EVAC";
    auto fd = [](int mut_fd, int attach, int lpu) {
        LineFacts l;
        l.mut_fd = mut_fd, l.attach = attach, l.npplpu = lpu;
        return l;
    };
    struct Pay { int vid, nvidpf; LineFacts l; bool pass; };
    // For kind 4, selections 0 and 3 are opposites: the dated call passes 0 and fails 3, the
    // undated one the other way round. For kind 1, selection 3 passes when attach equals npplpu (2
    // and 2) and selection 4 when they differ (1 and 2).
    const Pay pays[] = {
        {4, 2, amb, true},       {4, 3, amb, true},      {4, 3, amb_tar, false}, {4, 0, amb_tar, true},
        {4, 0, amb, false},      {4, 8, tlt, true},      {4, 8, evac, false},    {4, 9, evac, true},
        {1, 0, fd(0, 1, 1), true}, {1, 0, fd(3, 1, 1), true}, {1, 0, fd(1, 1, 1), false},
        {1, 1, fd(1, 1, 2), true}, {1, 1, fd(0, 1, 2), false},
        {1, 3, fd(1, 2, 2), true}, {1, 3, fd(1, 1, 2), false},
        {1, 4, fd(1, 1, 2), true}, {1, 4, fd(1, 2, 2), false},
    };
    for (const auto& c : pays)
        EXPECT_EQ(passes_payment(c.vid, c.nvidpf, c.l), c.pass) << c.vid << "/" << c.nvidpf << " mut " << c.l.mut_fd;
}

TEST(SummaryLineRules, PeriodTariffLongStayAndHospitalSelection) {
    // A line with date_lech set fails mode 1 and passes modes 2 and 3, while the same line without
    // it passes 1 and fails 2.
    auto dated = line(1);
    dated.date_lech = true;
    EXPECT_TRUE(passes_vidoth(1, line(1)));
    EXPECT_FALSE(passes_vidoth(1, dated));
    EXPECT_FALSE(passes_vidoth(2, line(1)));
    EXPECT_TRUE(passes_vidoth(2, dated));
    EXPECT_TRUE(passes_vidoth(3, dated));

    // With 1 as the first argument the place 5 line passes. With 2, the second argument decides
    // what is looked at: under 1 place 2 passes and place 3 does not, under 2 the purpose K passes
    // and D does not at the same place 5.
    EXPECT_TRUE(passes_vidtar(1, 1, line(5)));
    EXPECT_TRUE(passes_vidtar(2, 1, line(2)));
    EXPECT_FALSE(passes_vidtar(2, 1, line(3)));
    EXPECT_TRUE(passes_vidtar(2, 2, line(5, K)));
    EXPECT_FALSE(passes_vidtar(2, 2, line(5, D)));

    // Selection 0 does not filter, 3 matches the line's own value, and 10 stands for a value being
    // set: it takes the line with 3 and refuses one left at the default.
    auto lr = line(5);
    lr.long_r = 3;
    EXPECT_TRUE(passes_long_r(0, lr));
    EXPECT_TRUE(passes_long_r(3, lr));
    EXPECT_FALSE(passes_long_r(4, lr));
    EXPECT_TRUE(passes_long_r(10, lr));
    EXPECT_FALSE(passes_long_r(10, line(5)));

    auto mk = [](int hmp, int over_base, int fin_src, int detail, bool date_tar_d = false) {
        LineFacts l;
        l.hmp_id = hmp, l.over_base = over_base, l.fin_src = fin_src, l.detail = detail, l.date_tar_d = date_tar_d;
        return l;
    };
    // The lines differ from one another by one or two facts, so a changed answer in the table
    // points at the fact behind it. Detail 3, for example, moves the hmp line into selection 1 and
    // out of selection 2.
    const LineFacts plain = mk(0, 0, 0, 0), hmp = mk(7, 0, 0, 0), hmp_det = mk(7, 0, 0, 3), over = mk(0, 2, 0, 0),
                    over_det = mk(0, 2, 0, 3), src1 = mk(0, 0, 1, 0), hmp_src2 = mk(7, 0, 2, 0),
                    dop = mk(0, 0, 0, 0, true);
    //                 vidstac: 0  1  2  3  4  5  6  7  8  9
    struct Case { const char* name; LineFacts l; int pass[10]; };
    // Selection 0 takes every line of the table, and 4 refuses just the line over the base without
    // a detail. A row with fewer than ten numbers would still compile, its tail being zero and so
    // read as "does not pass".
    const Case cases[] = {
        {"plain", plain, {1, 1, 0, 0, 1, 1, 0, 0, 0, 0}},
        {"hmp", hmp, {1, 0, 1, 0, 1, 0, 0, 1, 0, 0}},
        {"hmp detail 3", hmp_det, {1, 1, 0, 0, 1, 0, 0, 1, 0, 0}},
        {"over base", over, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"over base detail 3", over_det, {1, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
        {"fin_src 1", src1, {1, 0, 0, 0, 1, 1, 1, 0, 0, 0}},
        {"hmp fin_src 2", hmp_src2, {1, 0, 1, 0, 1, 0, 0, 0, 1, 1}},
        {"date_tar_d", dop, {1, 1, 0, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        for (int st = 0; st < 10; ++st) EXPECT_EQ(passes_vidstac(st, c.l), c.pass[st] != 0) << c.name << " vidstac " << st;

    // Extra-funds lines need the extra funds; a detail line over the base is not one.
    EXPECT_FALSE(passes_extra_funds(false, mk(0, 0, 3, 0)));
    EXPECT_FALSE(passes_extra_funds(false, over));
    EXPECT_TRUE(passes_extra_funds(false, over_det));
    // An over_base of 1 passes without the extra funds, whereas 2 above needs them unless the line
    // is a detail.
    EXPECT_TRUE(passes_extra_funds(false, mk(0, 1, 0, 0)));
    EXPECT_TRUE(passes_extra_funds(true, over));
}

// The volume filter's truth table, and the sign that takes a resubmitted volume off a later month.
TEST(SummaryLineRules, VolumesAndSignOfResubmittedLines) {
    auto l = [](int pr_nov, int over_mz) {
        LineFacts f;
        f.pr_nov = pr_nov, f.over_mz = over_mz;
        return f;
    };
    // The run is filled by position, so the order of VolumeRun's fields matters. Its last three
    // numbers are the line's month and the first and last month of the run.
    struct Case { bool flag; LineFacts l; VolumeRun r; bool pass; int sign; };
    const Case cases[] = {
        {false, l(0, 0), {0, true, 1, 1, 1}, false, 1},
        {true, l(0, 0), {1, false, 2, 1, 3}, true, 1},
        {true, l(2, 0), {0, true, 1, 1, 3}, true, 1},
        {true, l(2, 0), {2, true, 1, 1, 3}, true, 1},
        {true, l(2, 0), {2, false, 1, 1, 3}, false, 1},
        {true, l(2, 0), {1, false, 2, 1, 3}, true, -1},   // month 2 of 1-3: taken off
        {true, l(2, 0), {1, false, 1, 1, 3}, false, 1},   // the first month keeps nothing of it
        {true, l(2, 0), {1, true, 2, 1, 3}, false, 1},
        {true, l(2, 1), {1, true, 4, 4, 4}, true, 1},     // over the plan: one month, resubmitted taken
        {true, l(2, 1), {1, true, 4, 4, 5}, false, 1},
        {true, l(2, 1), {1, false, 4, 4, 4}, false, 1},
        {true, l(2, 3), {0, true, 4, 4, 4}, false, 1},
    };
    // The filter and the sign are checked separately for each case, also where the line does not
    // pass; there the sign stays 1. Case 5, counted from zero, is the one that expects -1.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(passes_volumes(c.flag, c.l, c.r), c.pass) << "case " << i;
        EXPECT_EQ(line_sign(c.l, c.r), c.sign) << "case " << i;
    }
}

TEST(SummaryLineRules, VisitsZeroedAndThrombolysisColumns) {
    // For kind 1 a second argument of 3 stops the visits from counting, and a third argument of 1
    // brings them back. Kinds 11 and 12 go the other way: their rows with a third argument of 1 do
    // not count, those with 0 do.
    EXPECT_TRUE(counts_visits(1, 0, 0, ""));
    EXPECT_FALSE(counts_visits(1, 3, 0, ""));
    EXPECT_TRUE(counts_visits(1, 3, 1, ""));
    EXPECT_FALSE(counts_visits(11, 1, 1, "{DETAIL=1}"));
    EXPECT_TRUE(counts_visits(11, 1, 0, ""));
    EXPECT_TRUE(counts_visits(12, 3, 0, "{DETAIL=1}"));
    EXPECT_FALSE(counts_visits(12, 3, 1, ""));

    // Zero means the speciality has no column of its own. The crediting tests show the result used
    // as a column number: 2053 reaches column 3, while 2060 reaches just the shared columns 6 and
    // 7.
    const std::pair<int, int> map[] = {{2052, 2}, {2053, 3}, {2054, 4}, {2902, 5}, {2060, 0}, {2051, 0}, {2050, 0}};
    for (auto [spec, col] : map) EXPECT_EQ(thrombolysis_column(spec), col) << spec;
}

TEST(SummaryLineRules, ExtraFundsConditionByYear) {
    int calls = 0;
    // One test answers yes to every query and the other no. A case wanting false with data is thus
    // refused by the run's own settings, and a case wanting true with none is granted without any
    // data being found.
    NodeTest data = [&](int, int, int, std::initializer_list<int>) { ++calls; return true; };
    NodeTest none = [](int, int, int, std::initializer_list<int>) { return false; };
    auto run = [](int year, int vid, int nbeg, int nend, int vidstac = 0) {
        ExtraFundsRun r;
        r.year = year, r.vid = vid, r.nbeg = nbeg, r.nend = nend, r.vidstac = vidstac;
        return r;
    };
    struct Case { ExtraFundsRun r; const NodeTest* test; bool want; };
    // This is the 2015 run that is granted even without data; changing vidtar to 8 alone makes it
    // refused.
    auto tar8 = run(2015, 2, 1, 11);
    tar8.vidtar = 8;
    auto terr = run(2019, 2, 1, 12);
    terr.on_territory = true, terr.typ = 1;
    auto amb = run(2024, 4, 11, 11);
    amb.nvidpf = 3;
    // Cases are paired around the limits of a year's rule. In 2015 a run ending in month 11 is
    // granted and one ending in 10 is not; in 2024 kind 17 is granted for month 4 and refused for
    // months 1-3, though both have data.
    const Case cases[] = {
        {run(2014, 2, 1, 12), &data, false},
        {run(2015, 2, 1, 11), &none, true},  {run(2015, 2, 1, 10), &data, false},
        {run(2015, 2, 1, 11, 3), &data, false}, {tar8, &data, false},
        {run(2016, 2, 10, 10, 1), &none, true}, {run(2016, 2, 10, 10, 2), &none, false},
        {run(2016, 2, 10, 12, 9), &none, false}, {run(2016, 1, 10, 12), &none, false},
        {run(2017, 2, 1, 5, 1), &data, true},  {run(2017, 2, 1, 5, 2), &data, false},
        {run(2017, 16, 1, 10), &data, true},   {run(2017, 2, 1, 12), &none, false},
        {run(2018, 17, 2, 3), &data, true},    {run(2018, 17, 5, 6), &data, false},
        {run(2019, 2, 1, 5, 2), &data, false}, {terr, &none, true},
        {run(2020, 18, 11, 11, 3), &data, true}, {run(2020, 18, 11, 11, 1), &data, false},
        {run(2021, 15, 1, 2), &data, true},    {run(2021, 15, 1, 2, 1), &none, false},
        {run(2022, 15, 1, 2, 1), &none, false}, {run(2023, 17, 1, 10), &data, false},
        {run(2023, 17, 1, 11, 1), &data, true}, {run(2024, 17, 4, 4), &data, true},
        {run(2024, 17, 1, 3), &data, false},   {amb, &data, true},
        {run(2025, 1, 1, 1), &none, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(extra_funds_condition(cases[i].r, *cases[i].test), cases[i].want) << "case " << i;
}

}  // namespace
}  // namespace tarvel::reports::summary
