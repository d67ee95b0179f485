// The money rules of the deductions and supplements as tables of cases.
#include <gtest/gtest.h>

#include <map>

#include "reports/certificates/deduction_rules.hpp"
#include "reports/certificates/dentistry.hpp"

namespace tarvel::reports::certificates {
namespace {

// The text must be a valid number, because the result is dereferenced unchecked.
Num N(const char* s) { return *Num::parse(s); }

TEST(DeductionRules, MYPRVIEWByFeldcher) {
    // Codes 0, 2 and 8 and the negative code all give the full 1.
    const std::map<int, const char*> want = {{0, "1"},   {1, "0.8"}, {2, "1"},   {3, "0.7"}, {4, "0.4"}, {5, "0.5"},
                                             {6, "0.2"}, {7, "0.3"}, {8, "1"},   {9, "0.1"}, {-1, "1"}};
    for (const auto& [f, v] : want) EXPECT_EQ(MYPRVIEW(f), N(v)) << "FELDCHER " << f;
}

// A one-digit insurer is padded with a blank to keep the key's width. The middle digit depends on
// both insurer and period: 53 changes from 0 to 2 between 201007 and 201008, while 3 has 2 and 39
// has 0 on both sides of that change.
TEST(DeductionRules, ExpertiseKeysUseTwoCharactersAndThePopulationDigitOfTheirTime) {
    struct Case {
        int smo;
        const char* period;
        const char* key;
    } cases[] = {
        {39, "201009", "39_0_39"}, {3, "201007", " 3_2_ 3"}, {39, "201007", "39_0_39"},
        {3, "201008", " 3_2_ 3"},  {53, "201008", "53_2_53"}, {53, "201007", "53_0_53"},
    };
    for (const auto& c : cases) EXPECT_EQ(expertise_key(c.smo, c.period), c.key) << c.smo << " " << c.period;
}

// Being a quarter's last month is not enough: 201012 and 201206 are not due, although 201009,
// 201103 and 201203 are.
TEST(DeductionRules, DentistryDeductionOnQuarterEnds) {
    struct Gate {
        const char* period;
        int month;
        bool due;
    } gates[] = {{"201103", 3, true},  {"201012", 12, false}, {"201203", 3, true},
                 {"201206", 6, false}, {"201102", 2, false},  {"201009", 9, true}};
    for (const auto& g : gates) EXPECT_EQ(dental_deduction_month(g.period, g.month), g.due) << g.period;

    // The deduction is (insured - plan) times the rate sum / uet, rounded to `d` decimals. In the
    // last two cases 333.33 * 0.5 = 166.665, which gives 166.67 with two decimals and 167 with
    // none.
    struct Amount {
        const char *plan, *sum, *uet, *insured;
        int d;
        const char* want;
    } cases[] = {
        {"1000", "50000", "1250", "1100", 0, "4000"},  // rate 40.00 on 100 УЕТ above the plan
        {"1000", "50000", "1250", "1000", 0, "0"},     // at the plan: nothing
        {"1000", "50000", "0", "1100", 0, "0"},        // no УЕТ: a zero rate
        {"10", "1000", "3", "10.5", 2, "166.67"},      // rate 333.33 on half an УЕТ
        {"10", "1000", "3", "10.5", 0, "167"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dental_deduction({N(c.plan), N(c.sum), N(c.uet), N(c.insured)}, c.d), N(c.want))
            << c.sum << "/" << c.uet << " " << c.insured << "-" << c.plan;
}

TEST(DeductionRules, PerCapitaTariffsPickOneKindOfExtra) {
    // The fake lookup returns the type times 100, so each expected amount tells which type was
    // asked for: 700 in tx means type 7.
    const auto tariff = [](int type) { return Num(type * 100); };
    // tx is one slot shared by types 4 to 7, chosen by paid_by, period and the extra flag. The
    // paired rows for 202311 and 202411 differ only in that flag, which is what brings in t9 and
    // t10.
    struct Case {
        int kind, paid_by;
        const char* period;
        bool extra;
        int t3, tx, t8, t9, t10;
    } cases[] = {
        {1, 1, "201501", false, 0, 0, 0, 0, 0},     {1, 4, "202001", false, 300, 0, 0, 0, 0},
        {1, 7, "201501", false, 0, 400, 0, 0, 0},   {4, 8, "201501", false, 0, 500, 0, 0, 0},
        {1, 1, "202001", false, 0, 700, 0, 0, 0},   {1, 1, "202212", false, 0, 700, 800, 0, 0},
        {1, 1, "202311", true, 0, 700, 800, 900, 0}, {1, 1, "202311", false, 0, 700, 800, 0, 0},
        {1, 1, "201705", true, 0, 600, 0, 0, 0},    {4, 1, "202411", true, 0, 0, 0, 0, 1000},
        {4, 1, "202411", false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto t = per_capita_tariffs(c.kind, c.paid_by, c.period, c.extra, tariff);
        // The base tariff is type 1 for kind 4 and type 2 for kind 1.
        EXPECT_EQ(t.t1, Num(c.kind == 4 ? 100 : 200)) << c.period;
        EXPECT_EQ(t.t3, Num(c.t3)) << c.period << " paidBy " << c.paid_by;
        EXPECT_EQ(t.tx, Num(c.tx)) << c.period << " paidBy " << c.paid_by;
        EXPECT_EQ(t.t8, Num(c.t8)) << c.period;
        EXPECT_EQ(t.t9, Num(c.t9)) << c.period;
        EXPECT_EQ(t.t10, Num(c.t10)) << c.period;
    }
}

// Every amount is a tariff times the 1000 people passed in. With type 8, 10000 + 2000 + 333 =
// 12333 lands in both c43 and c44. For the ambulance, 1005 + 500 = 1505 goes to c3. With paid_by 8
// the base tariff is left out and only the extra is paid.
TEST(DeductionRules, PerCapitaCells) {
    struct Case {
        const char* name;
        int kind, paid_by;
        const char* period;
        // The initialisers fill t1, t3, tx and t8 in that order, so the empty second one leaves t3
        // at zero.
        PerCapitaTariffs t;
        // The head count is written only for a single month; the amounts do not depend on this
        // flag.
        bool one_month;
        std::map<int, const char*> want;  // cells not named stay 0
        bool pf8;
    } cases[] = {
        {"paidBy 1 polyclinic", 1, 1, "201501", {N("10")}, true,
         {{40, "1000"}, {41, "10000"}, {43, "10000"}, {44, "10000"}}, false},
        {"2020 with type 7", 1, 1, "202001", {N("10"), {}, N("2")}, true,
         {{40, "1000"}, {41, "10000"}, {42, "2000"}, {43, "12000"}, {44, "12000"}, {58, "2000"}}, false},
        {"202212 with type 8", 1, 1, "202212", {N("10"), {}, N("2"), N("0.333")}, true,
         {{40, "1000"}, {41, "10000"}, {42, "2000"}, {43, "12333"}, {44, "12333"}, {58, "2000"}, {70, "333"}}, true},
        {"two months: no count", 1, 1, "202001", {N("10"), {}, N("2")}, false,
         {{41, "10000"}, {42, "2000"}, {43, "12000"}, {44, "12000"}, {58, "2000"}}, false},
        {"paidBy 8: only the extra", 1, 8, "201501", {N("10"), {}, N("2")}, true,
         {{40, "1000"}, {42, "2000"}, {43, "2000"}, {44, "2000"}}, false},
        {"ambulance paidBy 7", 4, 7, "201601", {N("1.005"), {}, N("0.5")}, true,
         {{2, "1000"}, {3, "1505"}, {11, "500"}}, false},
        {"ambulance paidBy 8", 4, 8, "201601", {N("1.005"), {}, N("0.5")}, false, {{3, "500"}}, false},
    };
    for (const auto& c : cases) {
        // The polyclinic cells from c40 on lie among the extra cells, so kind 1 needs the wider
        // row.
        SprRow r(24, c.kind == 1 ? 48 : 0);
        PerCapitaColumns shown;
        per_capita_cells(r, c.kind, c.paid_by, c.period, false, c.t, Num(1000), c.one_month, shown);
        // Walking the whole row also catches amounts written to cells the case does not name. The
        // gap between the base and extra cells must be skipped, as c() throws there.
        for (int cell = 2; cell <= r.width(); ++cell) {
            if (!r.has(cell)) continue;
            const auto it = c.want.find(cell);
            EXPECT_EQ(r.c(cell), it == c.want.end() ? Num() : N(it->second)) << c.name << ": c" << cell;
        }
        EXPECT_EQ(shown.pf8, c.pf8) << c.name;
    }
}

TEST(DeductionRules, PDOPLISP4GivesEachExecutorItsShare) {
    RowSet s;
    // The empty key stands for the total row. Indexes here count from 0, so s[1] is the insurer's
    // row.
    for (const char* key : {"", "53_2_53", "-1"}) {
        SprRow r(24, 48);
        r.key = key;
        s.push_back(r);
    }
    // Two executors on the insurer's row (1,010 and 30 roubles), one on the unidentified row.
    for (const char* c30 : {"1010", "30"}) {
        SprRow sub(24, 48);
        sub.c(30) = N(c30);
        s[1].subs.push_back(sub);
    }
    SprRow u(24, 48);
    // At 5% this would yield 50, so the zeros expected below show that the "-1" row is skipped.
    u.c(30) = N("1000");
    s[2].subs.push_back(u);
    PDOPLISP4(s, 2);
    EXPECT_EQ(s[1].subs[0].c(12), N("51"));  // 50.50 rounds up
    EXPECT_EQ(s[1].subs[1].c(12), N("2"));   // 1.50 rounds up
    EXPECT_EQ(s[1].c(12), N("53"));
    EXPECT_EQ(s[0].c(12), N("53"));
    EXPECT_EQ(s[2].subs[0].c(12), Num());  // the unidentified row takes none
    EXPECT_EQ(s[2].c(12), Num());
}

}  // namespace
}  // namespace tarvel::reports::certificates
