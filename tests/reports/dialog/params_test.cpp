// The report dialog's values without a screen: what it opens with, the month checks, the payment-by-tariff
// options, the financing condition, the context of the dispatcher and the selection of a statement row.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/dialog/params.hpp"
#include "reports/dialog/pickers.hpp"

namespace tarvel::reports {
namespace {

// The list of purposes puts 20 first on purpose: an opening without stored values must take the
// first entry, not the smallest, while a stored 7 is on the list and can survive. June is only a
// default month; the mode 8 case passes its own.
OpenEnv env(const char* year, int today_month = 6) {
    OpenEnv e;
    e.year = year;
    e.parpurposes = {20, 5, 7};
    e.today_month = today_month;
    return e;
}

// Each case edits the defaults into the expected values and the whole struct is compared, so a
// field that changes without being named in the case fails too. The stored values are mostly away
// from the defaults, so that a field kept and a field reset can be told apart.
TEST(ReportDialogValues, FirstUseAndStoredValuesUnderTheYearRules) {
    ReportValues stored;
    stored.beg = 3, stored.end = 5, stored.kvart = 0, stored.typ = 1, stored.vid = 2, stored.vidfin = 2;
    stored.vidpop = 1, stored.vidmz = 0, stored.vidmo = 1, stored.vidpf = 4, stored.vidstac = 3, stored.vidtar = 7;
    stored.tarmes = 1, stored.viewspec = true, stored.vidfmba = 2, stored.vidlong_r = 5, stored.vidext = 1;
    stored.vidrazr = 2, stored.vidreg = 1, stored.vidpar = 7, stored.vidoth = 2, stored.feld = 1, stored.vidkoef = 2;
    struct Case {
        const char* name;
        int mode;
        std::optional<ReportValues> stored;
        OpenEnv env;
        std::function<void(ReportValues&)> expect;  // changes the start values into the expected ones
    } cases[] = {
        {"first use before 2014", 6, std::nullopt, env("2012"),
         [](ReportValues& v) { v.vidoth = 1, v.feld = 2, v.vidpar = 20; }},
        {"first use from 2014: the report kind 3, network 2, no population field from 2021", 4, std::nullopt, env("2025"),
         [](ReportValues& v) { v.vidoth = 3, v.feld = 2, v.vidpar = 20; }},
        {"stored in 2025: the old-year fields fall back, the kind of report is 3 again", 4, stored, env("2025"),
         [&](ReportValues& v) {
             // Taking over the stored values first turns the assignments below into the list of
             // what opening in 2025 changes. Fields not named must come through as stored, for
             // example the months 3 to 5 and the purpose 7.
             v = stored;
             v.vidtar = 1, v.tarmes = 3, v.viewspec = false, v.vidfmba = 0, v.vidlong_r = 0;
             v.vidext = 0, v.vidrazr = 1, v.vidreg = 0;  // not while the out-of-region fields are off
             v.vidoth = 3, v.feld = 2, v.vidkoef = 0, v.vidpop = 3;
             v.vidpf = 0;  // stationary care has one option, "прямому"
         }},
        {"stored in 2011: volumes 2, no МО choice, no payment option, no kind of care", 6, stored, env("2011"),
         [&](ReportValues& v) {
             v = stored;
             // The tariff values 7 and 1 and the speciality view are the stored ones, repeated to
             // show that 2011 keeps what 2025 resets. VIDOTH is not named, so the stored 2 stays
             // here, whereas the 2015 and 2025 cases of modes 6 and 4 expect 3.
             v.vidmz = 2, v.vidmo = 0, v.vidpf = 0, v.vidstac = 0, v.vidtar = 7, v.tarmes = 1, v.viewspec = true;
             v.vidext = 0, v.vidrazr = 1, v.vidreg = 0, v.feld = 2, v.vidkoef = 0;
         }},
        {"stored in 2015 with the out-of-region fields on", 6, stored, [] {
             // The flag is set on a copy of the usual environment. With it on, the stored
             // out-of-region values 1, 2 and 1 must survive, which is why the expectation below
             // does not reset them as the other stored cases do.
             OpenEnv e = env("2015");
             e.lextmain = true;
             return e;
         }(),
         [&](ReportValues& v) {
             v = stored;
             v.tarmes = 3, v.viewspec = false, v.vidfmba = 0, v.vidlong_r = 0, v.vidoth = 3, v.feld = 2, v.vidkoef = 0;
             v.vidpf = 0;
         }},
        {"mode 8 opens on the month before the current one", 8, stored, env("2025", 1),
         [&](ReportValues& v) {
             v = stored;
             // The current month is 1, so the month before wraps round to 12 instead of becoming
             // 0. It replaces the stored start month 3. Mode 8 also leaves VIDOTH, FELD, VIDKOEF
             // and VIDPOP as stored, although mode 4 resets them in the same year.
             v.beg = 12;
             v.vidtar = 1, v.tarmes = 3, v.viewspec = false, v.vidfmba = 0, v.vidlong_r = 0;
             v.vidext = 0, v.vidrazr = 1, v.vidreg = 0, v.vidpf = 0;
         }},
        {"mode 10 starts with VIDRAZR 0", 10, std::nullopt, env("2025"),
         [](ReportValues& v) { v.vidoth = 3, v.vidrazr = 0, v.vidpar = 20; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting point comes from the program's own defaults, so the cases check what
        // opening adds to them and not each default by itself.
        ReportValues want = default_values(c.mode, c.env.year);
        want.vidpar = c.env.parpurposes.front();
        c.expect(want);
        // A purpose the environment does not offer is expected to give way to the first one
        // offered. Both 20 and 7 are on the list, so the expectations above stand as written.
        if (std::find(c.env.parpurposes.begin(), c.env.parpurposes.end(), want.vidpar) == c.env.parpurposes.end())
            want.vidpar = c.env.parpurposes.front();
        EXPECT_EQ(opening_values(c.mode, c.stored, c.env), want);
    }
}

TEST(ReportDialogValues, StoredValuesTheFormWouldRefuseAreNotTaken) {
    // The first five columns are what was stored, the `want_` columns what the form opens with.
    // Each field falls back by itself: in the second row the financing 0 becomes 1, the quarter 7
    // becomes 0 and the population 9 becomes 3. The months are linked: the start 13 becomes 0, and
    // this drops the end 5 as well, though 5 is a valid month.
    struct Case {
        int vidfin, beg, end, kvart, vidpop;
        int want_vidfin, want_beg, want_end, want_kvart, want_vidpop;
    } cases[] = {
        {3, 1, 12, 4, 2, 3, 1, 12, 4, 2},
        {0, 13, 5, 7, 9, 1, 0, 0, 0, 3},   // the financing condition only over 1-3; no end without a start
        {9, 6, 2, 0, 0, 1, 6, 0, 0, 3},    // an end month before the start month
        {-1, 0, 0, 0, 1, 1, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        // Fields not set here keep the struct's own initial values; only the five under test are
        // compared, so the year rules for the others do not matter.
        ReportValues s;
        s.vidfin = c.vidfin, s.beg = c.beg, s.end = c.end, s.kvart = c.kvart, s.vidpop = c.vidpop;
        ReportValues v = opening_values(6, s, env("2015"));
        EXPECT_EQ(v.vidfin, c.want_vidfin) << c.vidfin;
        EXPECT_EQ(v.beg, c.want_beg) << c.beg;
        EXPECT_EQ(v.end, c.want_end) << c.end;
        EXPECT_EQ(v.kvart, c.want_kvart) << c.kvart;
        EXPECT_EQ(v.vidpop, c.want_vidpop) << c.vidpop;
    }
}

TEST(ReportDialogValues, MonthFields) {
    struct Case {
        int beg, end;
        bool start_ok, end_ok;
    } cases[] = {
        {0, 0, false, false}, {1, 1, true, true},   {1, 12, true, true},  {12, 12, true, true},
        {13, 13, false, false}, {-1, 5, false, false}, {5, 4, true, false},  // a start month after the end month
        {5, 0, true, false},  {5, 13, true, false},  {3, 3, true, true},
    };
    for (const auto& c : cases) {
        // The start month is judged alone, the end month against the start. So 5 to 4 passes the
        // first check and fails the second, and -1 to 5 fails both: an end month is not accepted
        // after an invalid start.
        EXPECT_EQ(start_month_ok(c.beg), c.start_ok) << c.beg;
        EXPECT_EQ(end_month_ok(c.beg, c.end), c.end_ok) << c.beg << "-" << c.end;
    }
    ReportValues v;
    EXPECT_FALSE(period_given(v));  // no quarter and no end month
    EXPECT_FALSE(can_create(v));
    v.kvart = 2;
    EXPECT_TRUE(period_given(v));
    EXPECT_TRUE(can_create(v));
    v.kvart = 0, v.beg = 1, v.end = 3;
    EXPECT_TRUE(can_create(v));
    v.beg = 7, v.end = 5;  // a start after the end: the button is there, but it builds nothing
    EXPECT_TRUE(period_given(v));
    EXPECT_FALSE(can_create(v));
}

TEST(ReportDialogValues, AQuarterSetsItsMonths) {
    struct Case {
        int kvart, beg, end;
    } cases[] = {{1, 1, 3}, {2, 4, 6}, {3, 7, 9}, {4, 10, 12}, {0, 2, 5}};  // 0 keeps the months of the form
    for (const auto& c : cases) {
        ReportValues v;
        // The months 2 to 5 match no quarter, so a quarter that failed to write either end would
        // show. Quarter q runs from month 3q-2 to 3q: for 3 that is 7 to 9.
        v.beg = 2, v.end = 5;
        set_quarter(v, c.kvart);
        EXPECT_EQ(v.kvart, c.kvart);
        EXPECT_EQ(v.beg, c.beg) << c.kvart;
        EXPECT_EQ(v.end, c.end) << c.kvart;
    }
}

TEST(ReportDialogValues, PaymentByTariffOptions) {
    // The order of the codes is kept and compared, because the last option is the one an unknown
    // code falls back to.
    auto codes = [](const std::vector<Option>& o) {
        std::vector<int> c;
        for (const auto& x : o) c.push_back(x.code);
        return c;
    };
    // The options depend on the year and the kind of care together. Kind 1 gets its five options
    // from 2013 on the years tried here, kind 12 has them in 2014 but only the option 0 in 2015.
    EXPECT_EQ(codes(vidpf_options("2012", 1)), (std::vector<int>{0}));
    EXPECT_EQ(codes(vidpf_options("2013", 1)), (std::vector<int>{0, 3, 4, 1, 2}));
    EXPECT_EQ(codes(vidpf_options("2014", 12)), (std::vector<int>{0, 3, 4, 1, 2}));
    EXPECT_EQ(codes(vidpf_options("2015", 12)), (std::vector<int>{0}));
    EXPECT_EQ(codes(vidpf_options("2021", 11)), (std::vector<int>{0, 3, 4, 1, 2}));
    EXPECT_EQ(codes(vidpf_options("2016", 3)), (std::vector<int>{4}));
    EXPECT_EQ(codes(vidpf_options("2020", 3)), (std::vector<int>{0}));
    EXPECT_EQ(codes(vidpf_options("2015", 13)), (std::vector<int>{2}));
    EXPECT_EQ(codes(vidpf_options("2015", 4)), (std::vector<int>{3}));
    const auto amb = vidpf_options("2016", 4);
    EXPECT_EQ(codes(amb), (std::vector<int>{3, 0, 8, 9, 2}));
    // The option 0 is listed in 2016 but disabled, and enabled in 2017. Its place in the list is
    // the same, so code that offers the options has to look at the flag and not only at the codes.
    EXPECT_FALSE(amb[1].enabled);
    EXPECT_TRUE(vidpf_options("2017", 4)[1].enabled);
    EXPECT_EQ(text::to_utf8(amb[1].label), "за вызов с ТЛТ и мед.эвак.");
    // A code not among the options becomes the last one's.
    EXPECT_EQ(fit_vidpf(amb, 8), 8);
    EXPECT_EQ(fit_vidpf(amb, 4), 2);
    // The menu's code 0 is Esc: the option 0 travels as 99.
    EXPECT_EQ(vidpf_menu_code(0), 99);
    // The second argument is the code in force before the menu: 99 turns back into 0, Esc keeps
    // the 3, and another choice such as 4 replaces it.
    EXPECT_EQ(vidpf_from_menu(99, 3), 0);
    EXPECT_EQ(vidpf_from_menu(0, 3), 3);
    EXPECT_EQ(vidpf_from_menu(4, 3), 4);
}

TEST(ReportDialogValues, FinancingCondition) {
    // Outside 1 to 3 there is no condition and the result is empty. Callers must check that before
    // dereferencing; the loop below may skip the check because its cases use only 1, 2 and 3.
    EXPECT_FALSE(financing_of(0));
    EXPECT_FALSE(financing_of(4));
    EXPECT_FALSE(financing_of(-1));
    // What marks a row as uninsured is a key that begins with "-1": "-1 2" counts for condition 2,
    // "1-1" does not. An empty key counts as insured, and condition 3 takes both sorts.
    struct Case {
        int vidfin;
        const char* key;
        bool counts;
    } cases[] = {
        {1, "-1", false}, {1, "3", true},  {1, "12 1", true}, {1, "", true},
        {2, "-1", true},  {2, "-1 2", true}, {2, "3", false}, {2, "1-1", false},
        {3, "-1", true},  {3, "3", true},
    };
    for (const auto& c : cases) EXPECT_EQ(financing_counts(*financing_of(c.vidfin), c.key), c.counts) << c.vidfin << c.key;
}

TEST(ReportDialogContext, PeriodTerritoryAndPopulationGroups) {
    struct Case {
        const char* name;
        const char* year;
        int kvart, beg, end, vidpop, typ;
        bool territory;
        int nbeg, nend, npop1, npop2;
        bool lter;
        std::vector<int> months_working, months_nonworking;  // the months whose group is read
    } cases[] = {
        {"quarter 2", "2015", 2, 9, 9, 3, 1, true, 4, 6, 1, 2, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"months kept, one group", "2015", 0, 2, 5, 1, 1, false, 2, 5, 1, 1, false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},
        {"wholly before the split: no data for one group", "2005", 0, 1, 8, 1, 0, true, 1, 8, 2, 2, false,
         {9, 10, 11, 12}, {}},
        {"wholly before the split, all: the unsuffixed columns", "2005", 0, 1, 8, 3, 0, true, 1, 8, 2, 2, false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"straddling 202010, all", "2020", 0, 9, 12, 3, 0, true, 9, 12, 1, 2, false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"straddling 202010, working", "2020", 0, 9, 12, 1, 0, true, 9, 12, 1, 1, false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
        {"from 202010 on", "2021", 0, 1, 3, 2, 0, true, 1, 3, 2, 2, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportValues v;
        v.kvart = c.kvart, v.beg = c.beg, v.end = c.end, v.vidpop = c.vidpop, v.typ = c.typ;
        // The quarter wins over the months of the form: in the first case 9 to 9 becomes 4 to 6.
        // LTER needs both TYP 1 and a territory, so it is true in that case only; the second case
        // lacks the territory, the later ones have TYP 0.
        ReportContext x = make_context(6, v, c.year, c.territory);
        EXPECT_EQ(x.nbeg, c.nbeg);
        EXPECT_EQ(x.nend, c.nend);
        EXPECT_EQ(x.npop1, c.npop1);
        EXPECT_EQ(x.npop2, c.npop2);
        EXPECT_EQ(x.lter, c.lter);
        std::vector<int> w, n;
        // The flags are read for the whole year and not just for the period. In the 2005 case with
        // one group the months 9 to 12 are flagged while the period is 1 to 8, so no month of the
        // period is read.
        for (int m = 1; m <= 12; ++m) {
            // Months count from 1 and the array from 0, hence the m - 1. Index 0 is the working
            // group, index 1 the non-working one.
            if (x.apop[static_cast<std::size_t>(m - 1)][0]) w.push_back(m);
            if (x.apop[static_cast<std::size_t>(m - 1)][1]) n.push_back(m);
        }
        EXPECT_EQ(w, c.months_working);
        EXPECT_EQ(n, c.months_nonworking);
    }
    ReportValues v;
    v.kvart = 1;
    // LIDENT depends on the year and on the mode: mode 4 has it in 2010 but not in 2012, and mode
    // 12 does not have it in 2010 either.
    EXPECT_TRUE(make_context(4, v, "2010", false).lident);
    EXPECT_FALSE(make_context(4, v, "2012", false).lident);
    EXPECT_FALSE(make_context(12, v, "2010", false).lident);
}

TEST(ReportDialogContext, SelectionOfAStatementRow) {
    // Rows of a period 9-12 of 2020, all population, with their financing keys for both groups.
    struct Row {
        int month;
        const char* smofin1;
        const char* smofin;
    };
    // The keys differ between the two groups so that a mix-up of the fields changes the result.
    // Month 8 has keys that would count as insured, so only the period can exclude it.
    const Row rows[] = {{9, "3", "-1"}, {9, "-1", "5"}, {10, "", "-1"}, {11, "", "4"}, {8, "3", "3"}};
    auto groups = [&](int vidfin, int vidpop) {
        ReportValues v;
        v.beg = 9, v.end = 12, v.vidfin = vidfin, v.vidpop = vidpop;
        ReportContext c = make_context(6, v, "2020", false);
        std::vector<std::string> out;
        for (const auto& r : rows) {
            std::string s;
            // The row is reached only through a reader that gets a field name, so plain strings
            // can stand for a table here. For the row of month 11 the keys "" and "4" both count
            // as insured and give two groups; under the uninsured condition neither counts and the
            // result is empty.
            for (const auto& g : row_groups(c, r.month, [&](std::string_view f) {
                     return std::string(f == "SMOFIN1" ? r.smofin1 : r.smofin);
                 }))
                s += paired_column("SUM#_K", g.suffix) + " ";
            out.push_back(s);
        }
        return out;
    };
    // Insured, all: a row counts once per group whose key is not "-1"; month 8 is outside the period.
    EXPECT_EQ(groups(1, 3), (std::vector<std::string>{"SUM1_K ", "SUM_K ", "SUM1_K ", "SUM1_K SUM_K ", ""}));
    // Uninsured only.
    EXPECT_EQ(groups(2, 3), (std::vector<std::string>{"SUM_K ", "SUM1_K ", "SUM_K ", "", ""}));
    // Working people of all financing: month 9 only, their own columns.
    EXPECT_EQ(groups(3, 1), (std::vector<std::string>{"SUM1_K ", "SUM1_K ", "", "", ""}));
    // Without a # in the name the suffix goes to the end; with one, as in SUM#_K above, it takes
    // the place of the #, and an empty suffix simply removes it.
    EXPECT_EQ(paired_column("VISIT", "1"), "VISIT1");
    EXPECT_EQ(paired_column("VISIT", ""), "VISIT");
}

// The volumes offer no paraclinic care: a stored paraclinic kind opens as the polyclinic.
TEST(OpeningValues, VolumesOpenAStoredParaclinicKindAsThePolyclinic) {
    ReportValues s = default_values(12, "2025");
    // Only the stored kind 3 is changed, to 1. The kinds 2 and 1 are tried as well to show that
    // the replacement does not touch kinds the volumes do offer.
    for (auto [stored, opened] : {std::pair{3, 1}, std::pair{2, 2}, std::pair{1, 1}}) {
        s.vid = stored;
        EXPECT_EQ(opening_values(12, s, env("2025")).vid, opened) << stored;
    }
}

}  // namespace
}  // namespace tarvel::reports
