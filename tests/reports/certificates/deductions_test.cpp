// The deductions and supplements on the report fixture: the insurers' sums and the per-capita rows in the
// accumulator's cells.
#include "reports/report_fixture.hpp"
#include "reports/certificates/accumulator.hpp"
#include "reports/certificates/spravka_args.hpp"
#include "reports/certificates/deductions.hpp"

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

TEST_F(ReportTest, DentistryDeductionOfMarch2011IsTakenOff) {
    in_year("2011", [&] {
        Accum acc, ident;
        FSPRAVKA(acc, args(1, 3, 3, 24), ident, {3, 3, false});
        const RowSet& s = acc.sets[1];
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(row(s, 1).c(14), N("4000"));
        EXPECT_EQ(row(s, 1).c(19), N("46000"));  // the amount owed is less the deduction
        EXPECT_NE(keyed(s, "53_2_53"), nullptr);
    });
}

}  // namespace
}  // namespace tarvel::reports::certificates
