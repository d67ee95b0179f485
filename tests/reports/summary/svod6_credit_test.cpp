// The summary report's crediting: which columns a line's quantities reach, per kind of care, and the
// per-capita rates and amounts.
#include <gtest/gtest.h>

#include <map>

#include "reports/summary/svod6_credit.hpp"

namespace tarvel::reports::summary {
namespace {

// The columns a credit touched, with their values.
std::map<int, Num> credited(const CreditRun& r, const CreditLine& l, const Quantities& q, int n = 60) {
    Cells cells(static_cast<std::size_t>(n) + 1, Num());
    credit_line(r, l, q, cells);
    std::map<int, Num> out;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i] != Num()) out[static_cast<int>(i)] = cells[i];
    return out;
}
std::vector<int> cols(const std::map<int, Num>& m) {
    std::vector<int> out;
    for (auto& [c, x] : m) out.push_back(c);
    return out;
}

TEST(SummaryCredit, PolyclinicVisitsAndAppeals) {
    const CreditRun r{1, 1, 0, 0, 2019, false};
    CreditLine visit;
    visit.place = 1, visit.purpose = '\x8b';  // "Л"
    Quantities q;
    q.v = Num(3), q.s0 = Num(30), q.s1 = Num(30);
    auto m = credited(r, visit, q);
    EXPECT_EQ(cols(m), (std::vector<int>{11, 17, 19, 42, 43}));
    EXPECT_EQ(m[17], Num(3));
    EXPECT_EQ(m[19], Num(30));

    CreditLine appeal = visit;
    appeal.obr_vis = 1;
    Quantities qa;
    qa.v = Num(1);
    EXPECT_EQ(cols(credited(r, appeal, qa)), (std::vector<int>{18}));

    // Home visits of another purpose; kind 16 adds its totals of visits; a rehabilitation row is an appeal too.
    CreditLine home = visit;
    home.place = 2, home.purpose = '\x8f', home.param_ex = "{REABIL=2}";
    const CreditRun r16{16, 1, 0, 0, 2019, false};
    EXPECT_EQ(cols(credited(r16, home, q)), (std::vector<int>{15, 17, 18, 19, 40, 41, 42, 43}));

    // A dialysis detail line: its services and sum in the dialysis columns only, its money in the totals.
    CreditLine dial = visit;
    dial.detail = 3;
    Quantities qd;
    qd.w = Num(2), qd.ns = Num(1000), qd.s0 = Num(1000), qd.s1 = Num(1000);
    EXPECT_EQ(cols(credited(r, dial, qd)), (std::vector<int>{21, 22, 42, 43}));
}

// Thrombolysis: the drug column by the map, the code-free columns for a speciality outside it.
TEST(SummaryCredit, ThrombolysisColumns) {
    const CreditRun r{4, 1, 0, 8, 2019, false};
    Quantities q;
    q.v = Num(1), q.s1 = Num(5000);
    const std::pair<int, std::vector<int>> cases[] = {
        {2053, {3, 6, 7, 9}}, {2902, {5, 6, 7, 11}}, {2052, {2, 6, 7, 8}}, {2060, {6, 7}}};
    for (const auto& [spec, want] : cases) {
        CreditLine l;
        l.speciality = spec, l.param_ex = "{TLT=1}", l.date_tar = true;
        EXPECT_EQ(cols(credited(r, l, q, 11)), want) << spec;
    }
}

// The ambulance's calls by brigade: a row without a tariff date counts calls but no money.
TEST(SummaryCredit, AmbulanceBrigades) {
    const CreditRun r{4, 1, 0, 2, 2019, false};
    Quantities q;
    q.v = Num(1), q.s1 = Num(900);
    CreditLine cardio;
    cardio.sp_spec = 2;
    EXPECT_EQ(cols(credited(r, cardio, q, 21)), (std::vector<int>{12, 15, 16}));
    CreditLine feldsher;
    feldsher.kval = '\x94', feldsher.sp_spec = 1, feldsher.date_tar = true, feldsher.param_ex = "{TLT=1}";
    EXPECT_EQ(cols(credited(r, feldsher, q, 21)), (std::vector<int>{7, 8, 11, 12, 14}));
}

// Dispensarisation and examinations: the pair of the type and stage, students, totals; a type without a pair
// counts nowhere.
TEST(SummaryCredit, DispensarisationPairs) {
    Quantities q;
    q.v = Num(1), q.s1 = Num(100);
    const CreditRun r11{11, 1, 0, 0, 2019, false};
    struct Case {
        int typ, level;
        char pens;
        std::vector<int> want;
    };
    const Case d[] = {{1, 1, ' ', {2, 3, 22, 23}},
                      {1, 2, 'S', {4, 5, 8, 9, 22, 23}},
                      {2, 1, ' ', {10, 11, 22, 23}},
                      {8, 2, ' ', {20, 21, 22, 23}},
                      {9, 1, ' ', {24, 25, 28, 29}},
                      {10, 2, ' ', {32, 33, 34, 35}},
                      {3, 1, ' ', {}}};
    for (const auto& c : d) {
        CreditLine l;
        l.disp_typ = c.typ, l.disp_level = c.level, l.pens = c.pens;
        EXPECT_EQ(cols(credited(r11, l, q, 35)), c.want) << c.typ << "/" << c.level;
    }
    const CreditRun r12{12, 1, 0, 0, 2019, false};
    const Case e[] = {{3, 1, 'S', {2, 3, 4, 5, 18, 19}},
                      {4, 2, ' ', {8, 9, 16, 17, 18, 19}},
                      {5, 1, ' ', {10, 11, 16, 17, 18, 19}},
                      {6, 2, ' ', {14, 15, 16, 17, 18, 19}}};
    for (const auto& c : e) {
        CreditLine l;
        l.disp_typ = c.typ, l.disp_level = c.level, l.pens = c.pens;
        EXPECT_EQ(cols(credited(r12, l, q, 19)), c.want) << c.typ << "/" << c.level;
    }
}

// Kind 2: a treated stay, a reanimation stay (patients and days swapped), a dialysis day stay.
TEST(SummaryCredit, HospitalStays) {
    const CreditRun r{2, 1, 0, 0, 2019, false};
    Quantities q;
    q.v = Num(1), q.d = Num(10), q.c = Num(1), q.cd = Num(9), q.s0 = Num(100), q.s1 = Num(110), q.k = Num(2),
    q.ks = Num(5), q.ks1 = Num(6);
    CreditLine treated;
    treated.place = 5, treated.purpose = '\x8a';
    auto m = credited(r, treated, q);
    EXPECT_EQ(cols(m), (std::vector<int>{2, 3, 4, 5, 7, 9, 10, 30, 31}));
    EXPECT_EQ(m[30], Num(105));
    EXPECT_EQ(m[31], Num(116));
    CreditLine rean = treated;
    rean.place = 4;
    m = credited(r, rean, q);
    EXPECT_EQ(m[11], Num(10));
    EXPECT_EQ(m[12], Num(1));
    CreditLine dial;
    dial.place = 5, dial.purpose = '\x84', dial.detail = 3;
    Quantities qd;
    qd.w = Num(3), qd.ns = Num(300), qd.s1 = Num(300), qd.s0 = Num(300);
    EXPECT_EQ(cols(credited(r, dial, qd)), (std::vector<int>{26, 27, 30, 31}));
}

// The modernisation programme (`VIDTAR` 2): visits and federal sums by speciality group, the territorial sum
// of the other specialities; the hospital's stays by `TARMES` while its totals take every line.
TEST(SummaryCredit, ModernisationBySource) {
    Quantities q;
    q.v = Num(2), q.d = Num(7), q.ff = Num(300), q.tf = Num(100);
    const CreditRun poly{1, 2, 0, 0, 2012, false};
    const std::pair<int, std::map<int, Num>> specialities[] = {
        {1401, {{2, Num(2)}, {5, Num(300)}}},
        {1415, {{3, Num(2)}, {6, Num(300)}}},
        {1001, {{4, Num(2)}, {7, Num(300)}, {8, Num(100)}, {9, Num(400)}}},
    };
    for (const auto& [spec, want] : specialities) {
        CreditLine l;
        l.place = 2, l.purpose = '\x8f', l.speciality = spec;
        EXPECT_EQ(credited(poly, l, q, 11), want) << spec;
    }
    CreditLine stay;
    stay.place = 5, stay.purpose = '\x8a';
    CreditLine rean = stay;
    rean.place = 4;
    Quantities no_ff = q;
    no_ff.ff = Num();
    struct Case {
        int tarmes;
        const CreditLine& l;
        const Quantities& q;
        std::vector<int> want;
    };
    const Case cases[] = {
        {3, stay, q, {2, 3, 6, 7, 14, 15, 16}},
        {1, rean, q, {8, 9, 12, 13, 14, 15, 16}},
        {1, stay, no_ff, {15, 16}},
        {2, stay, no_ff, {2, 3, 7, 15, 16}},
        {2, stay, q, {14, 15, 16}},
    };
    for (const auto& c : cases) {
        CreditRun r{2, 2, 0, 0, 2012, false};
        r.tarmes = c.tarmes;
        EXPECT_EQ(cols(credited(r, c.l, c.q, 16)), c.want) << c.tarmes;
    }
}

// Kinds 17-19: purposes split the visits; appeals (and rehabilitation rows) only count appeals; units only
// for stomatology.
TEST(SummaryCredit, VolumesAndSums) {
    Quantities q;
    q.v = Num(2), q.u = Num(3), q.s1 = Num(40);
    CreditLine prof;
    prof.place = 1, prof.purpose = '\x8f';
    EXPECT_EQ(cols(credited({17, 1, 0, 0, 2019, false}, prof, q, 25)),
              (std::vector<int>{2, 6, 13, 17, 19, 22}));
    EXPECT_EQ(cols(credited({18, 1, 0, 0, 2019, false}, prof, q, 25)),
              (std::vector<int>{2, 3, 6, 7, 13, 14, 17, 19, 22}));
    CreditLine appeal = prof;
    appeal.obr_vis = 1;
    EXPECT_EQ(cols(credited({17, 1, 0, 0, 2019, false}, appeal, q, 25)), (std::vector<int>{12}));
}

// Per-capita rates and amounts: the basic rate by the population, additional rates by year, the fixed
// tariffs by `CNT` unrounded.
TEST(SummaryCredit, PerCapitaRatesAndAmounts) {
    auto tariffs = [](std::map<int, Num> by_type) {
        return [by_type](int t) {
            auto it = by_type.find(t);
            return it == by_type.end() ? Num() : it->second;
        };
    };
    struct Case {
        int vid, vidtar, period;
        bool extra;
        std::map<int, Num> tar;
        Num q, cnt, want_a, want_r;
    };
    const Case cases[] = {
        {1, 1, 201503, false, {{2, Num(50)}, {4, Num(7)}}, Num(1000), Num(1000), Num(50000), Num(50)},
        {1, 3, 201503, false, {{2, Num(50)}, {4, Num(7)}}, Num(1000), Num(1000), Num(50000), Num(50)},
        {1, 1, 202003, false, {{2, Num(10)}, {7, Num(2)}}, Num(100), Num(100), Num(1200), Num(12)},
        {1, 1, 202212, false, {{2, Num(10)}, {7, Num(2)}, {8, Num(1)}}, Num(100), Num(100), Num(1300), Num(13)},
        {1, 1, 202311, true, {{2, Num(10)}, {7, Num(2)}, {8, Num(1)}, {9, Num(3)}}, Num(100), Num(100), Num(1600),
         Num(16)},
        {4, 1, 202411, true, {{1, Num(10)}, {10, Num(3)}}, Num(100), Num(100), Num(1300), Num(13)},
        {1, 4, 201303, false, {{2, Num(10)}, {3, Num(1)}}, Num(100), Num(100), Num(1100), Num(11)},
        {1, 6, 201303, false, {{2, Num(10)}, {3, Num(1)}}, Num(100), Num(100), Num(100), Num(1)},
    };
    for (const auto& c : cases) {
        PerCapitaRates t = per_capita_rates(c.vid, c.vidtar, c.period, c.extra, tariffs(c.tar));
        const PerCapita p = per_capita(t, c.vid, c.vidtar, c.period, c.extra, c.q, c.cnt);
        EXPECT_EQ(p.a, c.want_a) << c.vid << " " << c.vidtar << " " << c.period;
        EXPECT_EQ(t.r, c.want_r) << c.vid << " " << c.vidtar << " " << c.period;
    }
    // The population only over one month; the amount in the totals of kind 1 either way.
    const CreditRun r{1, 1, 0, 3, 2015, false};
    PerCapita p;
    p.q = Num(1000), p.a = Num(50000), p.period = 201503;
    Cells one(52, Num()), three(52, Num());
    credit_per_capita(r, p, one);
    p.one_month = false;
    credit_per_capita(r, p, three);
    EXPECT_EQ(one[2], Num(1000));
    EXPECT_EQ(three[2], Num());
    EXPECT_EQ(three[4], Num(50000));
    EXPECT_EQ(three[43], Num(50000));
}

// The paraclinic spread: the totals and the direction's columns; CT by its research codes.
TEST(SummaryCredit, ParaclinicSpread) {
    Cells c(18, Num());
    GETMASPAR(c, 5, 1, 1, "", Num(2), Num(1), Num(100), Num(110), Num());
    EXPECT_EQ(c[2], Num(2));
    EXPECT_EQ(c[5], Num(110));
    EXPECT_EQ(c[12], Num(2));   // round-the-clock hospital: 3 * 3 + 3
    EXPECT_EQ(c[14], Num(110));
    Cells ct(33, Num());
    GETMASPAR(ct, 18, 1, 0, "01.62.013", Num(1), Num(), Num(50), Num(60), Num());
    EXPECT_EQ(ct[9], Num(1));
    EXPECT_EQ(ct[2], Num(1));
    EXPECT_EQ(ct[6], Num(1));
    EXPECT_EQ(ct[14], Num(60));
}

}  // namespace
}  // namespace tarvel::reports::summary
