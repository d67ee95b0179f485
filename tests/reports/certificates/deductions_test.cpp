// The deductions and supplements on the report fixture: the insurers' sums and the per-capita rows in the
// accumulator's cells.
#include "platform/dbf/dbf.hpp"
#include "platform/term/keys.hpp"
#include "reports/dialog/dispatch.hpp"
#include "platform/value/vars.hpp"
#include "reports/report_fixture.hpp"
#include "reports/certificates/accumulator.hpp"
#include "reports/certificates/spravka_args.hpp"
#include "reports/certificates/deductions.hpp"
#include "reports/certificates/expertise_tables.hpp"

#include <filesystem>
#include <map>

namespace tarvel::reports::certificates {
namespace {

using testing::ReportTest;

using test::args;
using test::N;

const SprRow* keyed(const RowSet& s, const std::string& key) {
    const int r = find_key(s, key, 2);
    return r ? &row(s, r) : nullptr;
}

TEST_F(ReportTest, InsurerSumsOf2013GoToTheirKeysRow) {
    in_year("2013", [&] {
        Accum acc, ident;
        FSPRAVKA(acc, args(1, 2, 3, 24), ident, {3, 3, false});
        const SprRow* r = keyed(acc.sets[1], "53_2_53");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->c(15), N("10"));    // misused funds
        EXPECT_EQ(r->c(16), N("5"));     // social insurance
        EXPECT_EQ(r->c(18), N("100"));   // expertise
        EXPECT_EQ(r->c(20), N("1000"));  // advance
        // The other insurer's row has none.
        const SprRow* other = keyed(acc.sets[1], "57_2_57");
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->c(18), Num());
    });
}

// An older table holding two rows of one key: the certificate adds their amounts on the key's row, where one
// row's amounts would be assigned, so neither hides the other.
TEST_F(ReportTest, TwoSumsRowsOfOneKeyAreAdded) {
    in_year("2013", [&] {
        dbf::Area* s = dbf::ws().area("SUMSMO");
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->append());
        for (auto [f, v] : std::initializer_list<std::pair<const char*, int>>{
                 {"YEAR", 2013}, {"MONTH", 3}, {"NPPLPU", 2}, {"STAC", 0}, {"TYP_STAC", 0}, {"POP", 2},
                 {"SMOFIN", 53}, {"SMO", 53}, {"MEE", 50}, {"NOPURP", 1}, {"AVANS", 7}})
            ASSERT_TRUE(s->put(f, Value(v)));
        ASSERT_TRUE(s->commit());
        s->unlock();
        Accum acc, ident;
        FSPRAVKA(acc, args(1, 2, 3, 24), ident, {3, 3, false});
        const SprRow* r = keyed(acc.sets[1], "53_2_53");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->c(15), N("11"));    // misused funds
        EXPECT_EQ(r->c(16), N("5"));     // social insurance (the second row has none)
        EXPECT_EQ(r->c(18), N("150"));   // expertise
        EXPECT_EQ(r->c(20), N("1007"));  // advance
    });
}

TEST_F(ReportTest, AllCareSumsFrom2015EnterForTheDialogKind14Only) {
    in_year("2016", [&] {
        for (const int dialog_kind : {14, 1}) {
            Accum acc, ident;
            SpravkaArgs a = args(1, 2, 3, 24);
            a.dialog_kind = dialog_kind;
            FSPRAVKA(acc, a, ident, {3, 3, false});
            const SprRow* r = keyed(acc.sets[1], "57_2_57");
            if (dialog_kind == 14) {
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->c(18), N("50"));
            } else {
                EXPECT_TRUE(r == nullptr || r->c(18).is_zero());
            }
        }
    });
}

TEST_F(ReportTest, PerCapitaRowsOfAFundHolder) {
    in_year("2013", [&] {
        for (const int nend : {3, 4}) {
            Accum acc;
            const SpravkaArgs a = args(1, 4, 3, 24);
            const SpravkaContext ctx{3, nend, false};
            const SprRow tmpl(24, 48);
            PFILLPD(acc, DeductionCall{a, ctx, tmpl, "201303", 4, 0, 1, true, false, 2});
            const RowSet& s = acc.sets[1];
            const SprRow* r53 = keyed(s, "53_2_53");
            const SprRow* r57 = keyed(s, "57_2_57");
            ASSERT_NE(r53, nullptr);
            ASSERT_NE(r57, nullptr);
            EXPECT_EQ(r53->c(41), N("10000"));
            EXPECT_EQ(r57->c(41), N("5000"));
            // The population is shown for one month only.
            EXPECT_EQ(r53->c(40), nend == 3 ? N("1000") : Num()) << nend;
        }
    });
}

// The accumulator compares its period as year and two-digit month: a fund-holder's per-capita rows of March.
TEST_F(ReportTest, AccumulatorAddsTheFundHoldersPerCapitaRows) {
    in_year("2013", [&] {
        Accum acc, ident;
        FSPRAVKA(acc, args(1, 4, 3, 24), ident, {3, 3, false});
        const SprRow* r = keyed(acc.sets[1], "53_2_53");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->c(41), N("10000"));
    });
}

TEST_F(ReportTest, DentistryDeductionOfMarch2011IsTakenOff) {
    in_year("2011", [&] {
        Accum acc, ident;
        FSPRAVKA(acc, args(1, 3, 3, 24), ident, {3, 3, false});
        const RowSet& s = acc.sets[1];
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(row(s, 1).c(14), N("4000"));
        EXPECT_EQ(row(s, 1).c(19), N("46000"));  // the amount owed is less the deduction
        const SprRow* fund = keyed(s, "53_2_53");
        ASSERT_NE(fund, nullptr);

        EXPECT_EQ(fund->c(14), N("4000"));  // on the fund's row
    });
}

// Pass 2 of the attachment view 2 reads every line attached to the МО and takes those it referred, though a
// line referred by another МО comes first in the attachment's order.
TEST_F(ReportTest, ParaclinicPass2TakesEveryLineTheMoReferred) {
    in_year("2013", [&] {
        Accum acc;
        SpravkaArgs a = args(1, 4, 5, 24);
        a.attach_view = 2;
        const SpravkaContext ctx{5, 5, false};
        const SprRow tmpl(24, 48);
        PSPRAVPAR(acc, DeductionCall{a, ctx, tmpl, "201305", 4, 0, 2, true, false, 2});
        const SprRow* r = keyed(acc.sets[1], "53_2_53");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->c(6), N("70"));  // "18", referred by МО 4
        EXPECT_EQ(r->c(8), Num());    // "17", referred by МО 5
        ASSERT_EQ(r->subs.size(), 1u);
        EXPECT_EQ(r->subs[0].executor, 2);
    });
}

// From 2021 a group "30" line is a PCR test of its own column only for a speciality tagged so.
TEST_F(ReportTest, ParaclinicPcrLinesOf2021) {
    in_year("2021", [&] {
        Accum acc;
        const SpravkaArgs a = args(3, 5, 3, 24);
        const SpravkaContext ctx{3, 3, false};
        const SprRow tmpl(24, 0);
        PSPRAVPAR(acc, DeductionCall{a, ctx, tmpl, "202103", 5, 0, 1, false, false, 2});
        const SprRow* r = keyed(acc.sets[1], "57_2_57");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->c(8), N("400"));   // the tagged line's group
        EXPECT_EQ(r->c(9), N("400"));   // the groups' total
        EXPECT_EQ(r->c(10), N("100"));  // the line of no group
        EXPECT_EQ(r->c(11), N("500"));
        EXPECT_EQ(r->c(20), N("500"));
    });
}

// Each executor's own index method is made once for the month, however many insurer rows carry it.
TEST_F(ReportTest, ExecutorsSupplementCountsEachExecutorOnce) {
    in_year("2010", [&] {
        RowSet s;
        SprRow tmpl(24, 48);
        s.push_back(tmpl);
        for (const char* key : {"53_2_53", "57_2_57"}) {
            SprRow r = tmpl;
            r.key = key;
            for (const int executor : {1, 5}) {
                SprRow sub = tmpl;
                sub.executor = executor;
                sub.label = "МО " + std::to_string(executor);
                sub.c(30) = N("1010");
                r.subs.push_back(sub);
            }
            s.push_back(r);
        }
        std::map<std::pair<int, int>, Num> cache{{{1, 3}, N("100")}};
        PDOPLISP2(s, "201003", 3, cache);
        EXPECT_EQ(cache.size(), 2u);  // МО 5 computed once, for both rows
        for (int r = 2; r <= 3; ++r) {
            EXPECT_EQ(row(s, r).subs[0].c(12), N("51")) << r;  // 5% of 1010, whole roubles
            const Num own = cache[std::make_pair(5, 3)];
            EXPECT_EQ(row(s, r).subs[1].c(12), own > Num() ? N("51") : Num()) << r;
            EXPECT_EQ(row(s, r).c(12), row(s, r).subs[0].c(12) + row(s, r).subs[1].c(12));
        }
        EXPECT_EQ(row(s, 1).c(12), row(s, 2).c(12) + row(s, 3).c(12));
    });
}

// The certificates of 2010 read the expertise tables of the folder the settings name while the dialog is
// open, and only when all their files are there.
TEST_F(ReportTest, ExpertiseTablesOpenWithTheCertificateDialog) {
    const std::string dir = home_ + "EXPERTIZ/";
    ASSERT_TRUE(test::expertise_tables(dir));
    {
        dbf::Workspace w;
        dbf::Area* s = w.use(home_ + "DAT/SETUP", "S", dbf::kExclusive);
        ASSERT_TRUE(s && s->lock() && s->put("EXPERTIZ", Value(dir)));
        s->unlock();
    }
    std::vector<bool> open_in_builder;
    const Builder saved = report_mode(9)->build;
    report_mode(9)->build = [&](const ReportRun&) {
        dbf::Area* h = dbf::ws().area("EXZ_HDR");
        open_in_builder.push_back(h && h->order_count() == 2 && dbf::ws().area("EXZ_KRT") &&
                                  dbf::ws().area("EXZ_HST"));
    };
    in_year("2010", [&] {
        hl_->feed({term::K_SPACE, term::K_PGDN, term::K_ENTER});  // quarter 1, the button
        GETTIME(9);
        EXPECT_EQ(dbf::ws().area("EXZ_HDR"), nullptr);
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (text::upper(e.path().filename().string()) == "HISTORY1.NTX") std::filesystem::remove(e.path());
        hl_->feed({term::K_PGDN, term::K_ENTER});  // the quarter kept
        GETTIME(9);
    });
    report_mode(9)->build = saved;
    EXPECT_EQ(open_in_builder, (std::vector<bool>{true, false}));
}

// The expertise deductions of October 2010 come from the registers of September: the insured's cards with an
// amount, each history line at its tariff, count and factor, the card at its share, the register in whole
// roubles on its insurer's row (from August 2010 the fund's own insurer keeps its population digit 2). Other
// kinds of register, the hospital's and other МО's count nowhere.
TEST_F(ReportTest, ExpertiseDeductionsOfTheMonthBefore) {
    in_year("2010", [&] {
        ASSERT_TRUE(test::expertise_tables(home_ + "EXPERTIZ/"));
        ASSERT_TRUE(test::open_expertise_tables(home_ + "EXPERTIZ/"));
        Vars::global().set("CBEGATTACH", Value("200912"));
        Vars::global().set("CENDATTACH", Value("201012"));
        Accum acc, ident;
        FSPRAVKA(acc, args(1, 116, 10, 24), ident, {10, 10, false});
        const RowSet& s = acc.sets[1];
        const SprRow* r53 = keyed(s, "53_2_53");
        const SprRow* r3 = keyed(s, " 3_2_ 3");
        ASSERT_NE(r53, nullptr);
        ASSERT_NE(r3, nullptr);
        // (150.25 x 2 x 0.8 + 99.99 x 1 x 0.1) x 0.5 = 125.20
        EXPECT_EQ(r53->c(17), N("125"));
        EXPECT_EQ(r3->c(17), N("30"));
        EXPECT_EQ(row(s, 1).c(17), N("155"));
        EXPECT_EQ(r53->c(19), r53->c(11) + r53->c(12) + r53->c(13) - N("125"));
        // Outside the attachment window nothing is taken.
        Vars::global().set("CENDATTACH", Value("201009"));
        Accum later, ident2;
        FSPRAVKA(later, args(1, 116, 10, 24), ident2, {10, 10, false});
        const SprRow* x = keyed(later.sets[1], "53_2_53");
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->c(17), Num());
    });
}

// The identified section's polyclinic closing: whole roubles, the difference of the place columns on the
// first that has an amount.
TEST(IdentifiedSection, PolyclinicClosingRoundsToTheAmount) {
    Accum ident;
    RowSet& s = ident.sets[1];
    const SprRow tmpl(24, 48);
    s.push_back(tmpl);
    SprRow D = tmpl;
    D.key = "-1";
    D.c(2) = *Num::parse("100.6");
    D.c(30) = *Num::parse("50.4");
    D.c(31) = *Num::parse("50.2");
    D.c(7) = *Num::parse("10.5");
    D.c(15) = Num(3);
    SprRow sub = tmpl;
    sub.executor = 2;
    sub.c(2) = Num(40), sub.c(18) = Num(1);
    D.subs.push_back(sub);
    s.push_back(D);
    const SpravkaArgs a = test::args(1, 2, 3, 24);
    const SpravkaContext ctx;
    PFILLIDENT(ident, DeductionCall{a, ctx, tmpl, "201103", 2, 2, 1, false, false, 0});
    const SprRow& T = row(s, 1);
    const SprRow& d = row(s, 2);
    EXPECT_EQ(d.c(2), Num(101));
    EXPECT_EQ(T.c(2), Num(101));
    EXPECT_EQ(d.c(30), Num(51));  // 50 + the difference of 1
    EXPECT_EQ(d.c(31), Num(50));
    EXPECT_EQ(T.c(30) + T.c(31) + T.c(32), Num(101));
    EXPECT_EQ(T.c(11), Num(101 + 11));
    EXPECT_EQ(d.c(19), Num(112 - 3));
    EXPECT_EQ(d.subs[0].c(19), Num(39));
}

// The modernisation programme's sums of an insurer go to its row of the polyclinic certificate and are taken
// off its amounts; a row without amounts and a hospital row give nothing.
TEST_F(ReportTest, ModernisationSumsOfThePolyclinic) {
    in_year("2011", [&] {
        SpravkaArgs a = args(1, 2, 3, 24);
        a.programme = 2;
        Accum acc, ident;
        FSPRAVKA(acc, a, ident, {3, 3, false});
        const RowSet& s = acc.sets[1];
        ASSERT_FALSE(s.empty());
        const SprRow* r = keyed(s, "53_2_53");
        ASSERT_NE(r, nullptr);
        const std::pair<int, const char*> want[] = {{9, "10"}, {11, "3"}, {12, "4"}, {13, "5"}, {10, "0"}, {14, "0"}};
        for (auto [c, v] : want) EXPECT_EQ(r->c(c), N(v)) << "c" << c;
        EXPECT_EQ(keyed(s, "39_2_39"), nullptr);
        for (int x = 1; x <= rows(s); ++x) {
            const SprRow& y = row(s, x);
            EXPECT_EQ(y.c(15), y.c(5) - y.c(9) - y.c(13)) << y.key;
            EXPECT_EQ(y.c(18), y.c(7) - y.c(11)) << y.key;
            EXPECT_EQ(y.c(19), y.c(8) - y.c(12)) << y.key;
            EXPECT_EQ(y.c(20), y.c(18) + y.c(19)) << y.key;
        }
        EXPECT_EQ(row(s, 1).c(9), N("10"));
        EXPECT_EQ(row(s, 1).c(13), N("5"));
    });
}

// The modernisation programme's hospital closing with whole roubles: the two shares add up to the
// rounded amount, and the amount due is what is left after the deductions.
TEST_F(ReportTest, ModernisationHospitalClosingInWholeRoubles) {
    in_year("2011", [&] {
    Accum acc;
    RowSet& s = acc.sets[1];
    const SprRow tmpl(26, 0);
    FADDVED(2, s, "53_2_53", tmpl, "МО");
    FADDVED(2, s, "57_2_57", tmpl, "МО");
    for (int r : {4, 5}) {
        row(s, r).c(7) = *Num::parse("100.6");
        row(s, r).c(8) = *Num::parse("20.3");
        row(s, r).c(9) = *Num::parse("120.9");
        row(s, r).c(10) = Num(5);
    }
    SpravkaArgs a = test::args(2, 2, 3, 26);
    a.programme = 2;
    a.line_kind = 2;  // no insurer sums
    const SpravkaContext ctx;
    PSPRMDR(acc, DeductionCall{a, ctx, tmpl, "201103", 2, 0, 1, false, false, 0});
    for (int r : {4, 5}) {
        const SprRow& x = row(s, r);
        EXPECT_EQ(x.c(7) + x.c(8), x.c(9)) << r;
        EXPECT_EQ(x.c(9).round(0), x.c(9)) << r;
        EXPECT_EQ(x.c(22), x.c(9) - Num(5)) << r;
    }
    EXPECT_EQ(row(s, 1).c(9), Num(242));
    EXPECT_EQ(row(s, 1).c(7) + row(s, 1).c(8), Num(242));
    EXPECT_EQ(row(s, 1).c(18), Num(10));
    });
}

}  // namespace
}  // namespace tarvel::reports::certificates
