// Periods of a reception and attributes of an МО: the admissible periods by kind of care, period and МО,
// resubmission kinds, register attributes through their history, per-capita tariffs by date, category rows
// and the coefficient set of a period with the statement lines of the coefficients used.
#include <gtest/gtest.h>

#include "intake/reception/book_memo.hpp"
#include "intake/reception/periods.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using testing::IntakeEnv;
using Periods = IntakeEnv;
using P = AdmissiblePeriod;

// Builds the expected correction rows, kind 1 and not yet filed, from January up to but not
// including month upto. corrections("2024", 5) gives 202401 to 202404, and an upto of 1 gives an
// empty list. The zero is put in only below 10, so each month keeps the six-character form.
std::vector<P> corrections(const std::string& year, int upto) {
    std::vector<P> out;
    for (int m = 1; m < upto; ++m) out.push_back({year + (m < 10 ? "0" : "") + std::to_string(m), false, 1, 0, 0, 9});
    return out;
}
// Takes the left list by value, so appending leaves the caller's list alone. The order of the
// operands matters, because the test compares rows by index and expects the corrections ahead of
// the period itself.
std::vector<P> operator+(std::vector<P> a, const std::vector<P>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Periods, AdmissiblePeriodsOfAFile) {
    // The inputs are copied into the reception before the call. nov0, nov2 and nov3 are the months
    // that go into its APR_NOV0, APR_NOV2 and APR_NOV3, and want holds the rows in the exact order
    // expected.
    struct Case {
        const char* what;
        std::string period;
        int nvid, lpu;
        bool file_mo, korr;
        std::vector<std::string> nov0, nov2, nov3;
        std::vector<P> want;
    };
    // In each case the reporting period comes last, as kind 0 with over_base 9. The resubmission
    // case shows the order before it: 202403 from nov2 as kind 2, then 202402 from nov3 as kind 3,
    // so rows are not sorted by month. 202406 from nov2 gives no row, as it lies after 202405. In
    // the last case one late month, 202312, brings in every month from there to 202402.
    const Case cases[] = {
        {"January: the period alone", "202401", 1, 1, false, false, {}, {"202312"}, {}, {{"202401", true, 0, 0, 0, 9}}},
        {"corrections of the earlier months", "202405", 1, 1, false, false, {}, {}, {},
         corrections("2024", 5) + std::vector<P>{{"202405", true, 0, 0, 0, 9}}},
        {"exchange file that is not correcting", "202405", 1, 1, true, false, {}, {}, {},
         {{"202405", true, 0, 0, 0, 9}}},
        {"correcting exchange file", "202405", 1, 1, true, true, {}, {}, {},
         corrections("2024", 5) + std::vector<P>{{"202405", true, 0, 0, 0, 9}}},
        {"resubmissions before the period", "202405", 1, 1, true, false, {}, {"202403", "202406"}, {"202402"},
         {{"202403", true, 2, 0, 0, 9}, {"202402", true, 3, 0, 0, 9}, {"202405", true, 0, 0, 0, 9}}},
        {"stationary 202406: late care of the year, over-base only", "202406", 2, 1, true, false, {}, {}, {},
         {{"202401", false, 0, 1, 32, 1}, {"202402", false, 0, 1, 32, 1}, {"202403", false, 0, 1, 32, 1},
          {"202404", false, 0, 1, 32, 1}, {"202405", false, 0, 1, 32, 1}, {"202406", true, 0, 0, 0, 9}}},
        {"stationary 202404 of МО 440", "202404", 2, 440, true, false, {}, {}, {},
         {{"202403", false, 0, 1, 32, 0}, {"202404", true, 0, 0, 0, 9}}},
        {"stationary 202309 of МО 85", "202309", 2, 85, true, false, {}, {}, {},
         {{"202307", false, 0, 1, 32, 1}, {"202309", true, 0, 0, 0, 9}}},
        {"ambulance of МО 164", "202403", 4, 164, true, false, {}, {}, {},
         {{"202402", false, 0, 4, 2, 0}, {"202403", true, 0, 0, 0, 9}}},
        {"ambulance of another МО", "202403", 4, 7, true, false, {}, {}, {}, {{"202403", true, 0, 0, 0, 9}}},
        {"late month without a rule gets no row", "202405", 1, 1, true, false, {"202404"}, {}, {},
         {{"202405", true, 0, 0, 0, 9}}},
        {"polyclinic 202403: a late month of the file", "202403", 1, 1, true, false, {"202312"}, {}, {},
         {{"202312", false, 0, 2, 31, 1}, {"202401", false, 0, 2, 31, 1}, {"202402", false, 0, 2, 31, 1},
          {"202403", true, 0, 0, 0, 9}}},
    };
    // One reception serves all cases, so each pass sets every input the table varies, including
    // the empty lists. Leaving one out would let months from an earlier case reach the next
    // result.
    for (const auto& c : cases) {
        period(c.period, c.nvid);
        r.lpu = c.lpu;
        r.LFILE_MO = c.file_mo;
        r.LFILE_KORR = c.korr;
        r.APR_NOV0 = c.nov0;
        r.APR_NOV2 = c.nov2;
        r.APR_NOV3 = c.nov3;
        auto got = FPERIOD2(r);
        // A wrong count has to stop the test here, since the loop below indexes want by the
        // positions of got.
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == c.want[i]) << c.what << " row " << i << ": " << got[i].month << " kind "
                                             << got[i].kind << " " << got[i].usl_ok << "/" << got[i].vidpom << "/"
                                             << got[i].over_base;
    }
}

// The kind depends on DEL_PREV only when PR_NOV is 1: 0 gives 2, 5 gives 1, 9 gives 3, and 4 gives
// 0. No period is set here, so the cases rest on the fixture's own one: 202403 must lie before it,
// while 202405 and 202406 must not. An empty month gives 0.
TEST_F(Periods, ResubmissionKind) {
    struct Case {
        int pr_nov, del_prev;
        std::string month;
        int want;
    } cases[] = {
        {1, 0, "202403", 2}, {1, 5, "202403", 1}, {1, 9, "202403", 3}, {1, 4, "202403", 0},
        {0, 0, "202403", 0}, {1, 0, "202405", 0}, {1, 0, "202406", 0}, {1, 0, "", 0},
    };
    for (const auto& c : cases) {
        src({"PR_NOV;DEL_PREV", std::to_string(c.pr_nov) + ";" + std::to_string(c.del_prev)});
        EXPECT_EQ(FPR_NOV(r, c.month), c.want) << c.pr_nov << "/" << c.del_prev << " " << c.month;
    }
}

// Adds to the common environment a register of three МО and a history that overrides some of its
// fields. The coefficient test uses it too, and takes category 3 of МО 5 from here, so a change to
// these rows affects both tests.
class Attributes : public IntakeEnv {
protected:
    void SetUp() override {
        // The base set-up goes first, because the tables and variables below are put into the
        // environment it prepares.
        IntakeEnv::SetUp();
        // STR pads the number to four characters, so the text key sorts as the numbers do. There
        // is no age field here, which the last attribute case relies on.
        table("LPU",
              {{"NPP", 'N', 4, 0}, {"NAME", 'C', 100, 0}, {"CATEGORY", 'N', 1, 0}, {"FOMC", 'L', 1, 0},
               {"NOR_PAY", 'N', 1, 0}, {"DATE_END", 'D', 8, 0}},
              "STR(NPP,4)",
              {"NPP;NAME;CATEGORY;FOMC;NOR_PAY;DATE_END", "5;МО 5;3;T;1;", "6;МО 6;2;F;2;", "8;МО 8;2;T;2;15.04.2024"});
        // The key ends with DTOS, which writes the date as year, month, day, so the rows of one МО
        // and field sort by starting date. DATE_END is the first day the row no longer holds:
        // NOR_PAY ending 01.06.2024 still counts in May but not in June.
        table("LPUHIST",
              {{"NPP", 'N', 4, 0}, {"NAME_FLD", 'C', 10, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0},
               {"TYPE_FLD", 'C', 1, 0}, {"VAL_N", 'N', 12, 2}, {"VAL_C", 'C', 100, 0}},
              "STR(NPP,4)+NAME_FLD+DTOS(DATE_BEG)",
              {"NPP;NAME_FLD;DATE_BEG;DATE_END;TYPE_FLD;VAL_N", "5;NOR_PAY;01.03.2024;01.06.2024;N;2",
               "5;SKOR_MP;01.01.2024;;N;2", "5;AGE;01.01.2024;01.07.2024;N;1", "8;SKOR_MP;01.01.2024;;N;2"});
        // These two months bound the per-capita period. 202404 falls after its end, which the case
        // with a third argument of 2 needs in order to give 0.
        Vars::global().make_public("CBEGATTACH", Value("201301"));
        Vars::global().make_public("CENDATTACH", Value("202312"));
    }
};

TEST_F(Attributes, MoAttributesInAMonth) {
    struct Case {
        const char* what;
        std::function<int()> got;
        int want;
    };
    // МО 5 has NOR_PAY 1 in the register and 2 in the history from March to May 2024, so DEFMASTER
    // gives 0 for 202402, 1 for 202403 and 202405, and 0 again for 202406. МО 6 also has NOR_PAY 2
    // but FOMC is false, so it gives 0. The lambdas let one table hold calls to three different
    // functions.
    const Case cases[] = {
        {"fund-holder before the history", [] { return int(DEFMASTER(5, "202402", 1)); }, 0},
        {"fund-holder from the history's start", [] { return int(DEFMASTER(5, "202403", 1)); }, 1},
        {"fund-holder in the history's last month", [] { return int(DEFMASTER(5, "202405", 1)); }, 1},
        {"register value once the history ends", [] { return int(DEFMASTER(5, "202406", 1)); }, 0},
        {"not polyclinic and after the per-capita period", [] { return int(DEFMASTER(5, "202404", 2)); }, 0},
        {"not financed", [] { return int(DEFMASTER(6, "202404", 1)); }, 0},
        {"closed in the month", [] { return int(DEFMASTER(8, "202404", 1)); }, 1},
        {"closed before the month", [] { return int(DEFMASTER(8, "202405", 1)); }, 0},
        {"not in the register", [] { return int(DEFMASTER(9, "202404", 1)); }, 0},
        {"ambulance attribute from the history", [] { return DEFSKOR_MP(5, "202404"); }, 2},
        {"ambulance attribute of a closed МО", [] { return DEFSKOR_MP(8, "202405"); }, 0},
        {"age profile while the history holds", [] { return DEFLPU_AGE(5, "202406"); }, 1},
        {"age profile without history nor register field", [] { return DEFLPU_AGE(5, "202407"); }, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got(), c.want) << c.what;
    // The register stays where it was.
    dbf::Area* lpu = ws().area("LPU");
    // Order 0 is the natural record order, and record 2 is МО 6. Looking up МО 5 needs another
    // order and another record, so both checks fail if the lookup does not put the area back.
    lpu->set_order(0);
    lpu->go(2);
    DEFMASTER(5, "202404", 1);
    EXPECT_EQ(lpu->recno(), 2u);
    EXPECT_EQ(lpu->order(), 0);
}

// While the reception holds its books, the dates of an МО at a date are read once: each gives what the
// register and its history give, and a change written to the register is seen at once.
TEST_F(Periods, MoDatesHeldGiveWhatTheBooksGive) {
    table("LPU", {{"NPP", 'N', 4, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}}, "STR(NPP,4)",
          {"NPP;DATE_BEG;DATE_END", "5;01.01.2020;", "6;;", "8;01.02.2024;15.04.2024"});
    // The register has no dates for МО 6, so its dates can come only from these rows, and only
    // while they hold. TYPE_FLD D goes with the value in VAL_D, as N goes with VAL_N in the other
    // history table.
    table("LPUHIST",
          {{"NPP", 'N', 4, 0}, {"NAME_FLD", 'C', 10, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0},
           {"TYPE_FLD", 'C', 1, 0}, {"VAL_D", 'D', 8, 0}},
          "STR(NPP,4)+NAME_FLD+DTOS(DATE_BEG)",
          {"NPP;NAME_FLD;DATE_BEG;DATE_END;TYPE_FLD;VAL_D", "6;DATE_BEG;01.01.2023;01.03.2024;D;01.06.2019",
           "6;DATE_END;01.01.2023;01.03.2024;D;31.12.2030", "8;DATE_BEG;01.01.2023;;D;01.01.2010"});
    // The books as a reception opens them: shared, with their orders.
    for (const std::string alias : {"LPU", "LPUHIST"}) {
        ws().close(alias);
        // Selecting 0 picks a free work area, so opening the second table does not replace the
        // first.
        ws().select(0);
        dbf::Area* a = ws().use((dir / (alias + ".DBF")).string(), alias, dbf::kShared);
        ASSERT_NE(a, nullptr);
        // The index must be attached again after reopening, as lookups by key depend on it.
        ASSERT_TRUE(a->order_add((dir / (alias + "1.NTX")).string()));
    }
    // The dates sit on either side of each boundary: the opening day of МО 5 and the day before,
    // the last day of the history of МО 6 and the day it ends, the closing day of МО 8 and the day
    // after. An unknown МО and an empty date are there so that results with nothing found are
    // compared too.
    struct Case {
        int lpu;
        const char* date;
    } cases[] = {{5, "01.01.2020"}, {5, "31.12.2019"}, {6, "29.02.2024"}, {6, "01.03.2024"}, {6, "31.12.2022"},
                 {8, "15.04.2024"}, {8, "16.04.2024"}, {8, "31.01.2024"}, {9, "01.03.2024"}, {5, ""}};
    auto dates = [](const Case& c) {
        auto [b, e] = DEFLPU_BE(c.lpu, Date::from_text(c.date));
        return b.dtoc() + "-" + e.dtoc();
    };
    // These answers are taken before reads are held and serve as the reference for the held ones.
    std::vector<std::string> plain;
    for (const auto& c : cases) plain.push_back(dates(c));
    // Pins one reference value, so that the comparison below is not merely between two equally
    // wrong answers. On 29.02.2024 both dates of МО 6 come from the history.
    EXPECT_EQ(plain[2], "01.06.2019-31.12.2030");
    ws().hold_reads(true);
    // A new round starts the memo afresh, so the first pass below has to read the books and the
    // second can be answered from what was held.
    new_memo_round();
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(dates(cases[i]), plain[i]) << cases[i].lpu << " " << cases[i].date;
    // A closing date written by this process is the one found next.
    dbf::Area* lpu = ws().area("LPU");
    // Record 1 is МО 5, whose dates both passes have already asked for. The table is open shared,
    // so the record is locked before the write and released after the commit.
    ASSERT_TRUE(lpu->go(1));
    ASSERT_TRUE(lpu->lock());
    ASSERT_TRUE(lpu->put("DATE_END", Value(Date::ymd(2020, 6, 30))));
    ASSERT_TRUE(lpu->commit());
    lpu->unlock();
    // No new round is started between the write and this call, so the write itself has to make the
    // held dates of МО 5 stale.
    EXPECT_EQ(dates(cases[0]), "01.01.2020-30.06.2020");
    // Holding is turned off and the memo renewed so that later tests read their own tables.
    ws().hold_reads(false);
    new_memo_round();
}

TEST_F(Periods, PerCapitaTariffAtADate) {
    table("TARPF",
          {{"TYP", 'N', 2, 0}, {"COD_LPU", 'N', 4, 0}, {"DATE_TAR", 'D', 8, 0}, {"DATE_END", 'D', 8, 0},
           {"TARIF", 'N', 12, 2}},
          "STR(TYP,2)+STR(COD_LPU,4)+DTOS(DATE_TAR)",
          {"TYP;COD_LPU;DATE_TAR;DATE_END;TARIF", "2;5;01.01.2024;31.03.2024;100.50", "2;5;01.05.2024;;120",
           "1;5;01.01.2023;;7"});
    // Here both ends of a tariff are inclusive, unlike the history's end date: 31.03.2024 still
    // gives 100.50. 01.04.2024 falls in the gap before the next row and gives 0, and 01.05.2024
    // gives 120 from a row with no end.
    struct Case {
        int typ, lpu;
        const char* date;
        const char* want;
    } cases[] = {
        {2, 5, "15.03.2024", "100.50"}, {2, 5, "31.03.2024", "100.50"}, {2, 5, "01.04.2024", "0"},
        {2, 5, "01.05.2024", "120"},     {2, 5, "31.12.2023", "0"},      {2, 6, "15.03.2024", "0"},
        {1, 5, "15.03.2024", "7"},       {3, 5, "15.03.2024", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FSEEKTARPF(c.typ, c.lpu, Date::from_text(c.date)), Num::val(c.want)) << c.typ << " " << c.date;
}

TEST_F(Periods, CoefficientText) {
    // Trailing zeros go, and the point goes too when nothing is left after it: 1.050 becomes 1.05
    // and 1.000 becomes 1. The zero in front of 0.95 stays.
    for (auto [v, want] : std::vector<std::pair<const char*, const char*>>{
             {"1.050", "1.05"}, {"1.000", "1"}, {"0.95", "0.95"}, {"12", "12"}, {"1.26", "1.26"}})
        EXPECT_EQ(FSAYKOEFF(Num::val(v)), want) << v;
}

TEST_F(Attributes, CategoryRowsAndCoefficientSet) {
    // The rows set up three choices: 3.9 ended in 2023 and must be passed over, 3.0 of МО 5 must
    // win over 3.2 of code 0, and the HMP row must come as an extra one.
    table("LVL",
          {{"USL_OK", 'N', 1, 0}, {"CATEGORY", 'N', 1, 0}, {"HMP", 'N', 1, 0}, {"COD_LPU", 'N', 4, 0},
           {"LVL", 'C', 3, 0}, {"PODR", 'C', 8, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          "STR(USL_OK,1)+STR(CATEGORY,1)+STR(HMP,1)+STR(COD_LPU,4)",
          {"USL_OK;CATEGORY;HMP;COD_LPU;LVL;PODR;DATEBEG;DATEEND", "1;3;0;0;3.1;;01.01.2022;",
           "1;3;0;0;3.9;;01.01.2022;31.12.2023", "2;3;0;5;3.0;;01.01.2022;", "2;3;0;0;3.2;;01.01.2022;",
           "1;3;1;5;3.3;ОНК;01.01.2024;"});
    auto cats = DEFCATEGORY(5, "202405");
    // USL_OK 3 and 4 have no row in the table, yet each still gets an entry with a level of three
    // spaces. The department is compared in code page 866, the form in which the result carries
    // it.
    const std::vector<CategoryRow> want = {{3, "3.1", 1, 0, ""}, {3, "3.3", 1, 1, text::to_cp866("ОНК")},
                                           {3, "3.0", 2, 0, ""}, {3, "   ", 3, 0, ""}, {3, "   ", 4, 0, ""}};
    EXPECT_TRUE(cats == want);

    // Row 3 has expired. Row 2 has level "3  ", though the category row for USL_OK 2 says 3.0, and
    // is still expected. For TYP 3 the row of МО 5 displaces the one of code 0, while for TYP 2
    // both are kept.
    table("KOEF",
          {{"ID", 'N', 4, 0}, {"TYP", 'N', 2, 0}, {"TYP2", 'N', 2, 0}, {"USL_OK", 'N', 1, 0}, {"COD_LPU", 'N', 4, 0},
           {"LVL", 'C', 3, 0}, {"KOEF", 'N', 9, 5}, {"KOEF1", 'N', 9, 5}, {"KOEF2", 'N', 9, 5},
           {"COMMENT", 'C', 100, 0}, {"PARAM_EX", 'C', 200, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          "STR(TYP,2)+STR(TYP2,2)+STR(USL_OK,1)+STR(COD_LPU,4)+LVL",
          {"ID;TYP;TYP2;USL_OK;COD_LPU;LVL;KOEF;KOEF1;KOEF2;COMMENT;PARAM_EX;DATEBEG;DATEEND",
           "1;1;0;1;0;3.1;0;1.2;1.05;КУ;;01.01.2024;", "2;1;0;2;5;3  ;0;1.1;1;КУ;;01.01.2024;",
           "3;1;0;1;0;3.1;0;2;2;Старый КУ;;01.01.2022;31.12.2023", "4;3;0;1;5;   ;0.9;0;0;KOEFD МО;;01.01.2024;",
           "5;3;0;1;0;   ;0.8;0;0;KOEFD фонда;;01.01.2024;", "6;2;1;1;5;   ;1.1;0;0;КСЛП МО; {X=1} ;01.01.2024;",
           "7;2;1;1;0;   ;1.2;0;0;КСЛП фонда;;01.01.2024;", "8;1;0;1;5;3.3;0;1.3;1;КУ ВМП;;01.01.2024;"});
    Value set = DEFKOEF16(5, 2, "202405", cats);
    ASSERT_EQ(set.at(1).text(), "202405");
    Value rows = set.at(2);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < rows.len(); ++i) {
        // Positions in a Value array count from 1, hence the shift from the loop index.
        Value row = rows.at(i + 1);
        // Puts each row into one line of id, value, formula, comment and parameters. Row 1 has
        // KOEF 0, so its value is 1.2 * 1.05 = 1.26 and the formula is shown. Row 8 has 1.3 and 1,
        // so its formula stays empty.
        got.push_back(std::to_string(row.at(kKoefId).num().to_int()) + " " + FSAYKOEFF(row.at(kKoefValue).num()) +
                      " " + row.at(kKoefFormula).text() + " " + text::to_utf8(row.at(kKoefComment).text()) + " [" +
                      row.at(kKoefParamEx).text() + "]");
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "8 1.3  КУ ВМП (МО 3 уровня, 3.3 ур./подур. оказания МП в отделении ОНК, оказывающем ВМП) []",
                       "1 1.26 1.2*1.05 КУ (МО 3 уровня, 3.1 ур./подур. оказания МП) []",
                       "2 1.1  КУ (МО 3 уровня, 3   ур./подур. оказания МП) []",
                       "6 1.1  КСЛП МО [{X=1}]",
                       "7 1.2  КСЛП фонда []",
                       "4 0.9  KOEFD МО []",
                   }));
    // With 3 in place of 2 no coefficient fits, but the second element is still an array, so
    // callers can take its length.
    EXPECT_EQ(DEFKOEF16(5, 3, "202405", cats).at(2).len(), 0u);

    // The statement lists the coefficients the pricing used.
    period("202405", 2);
    r.AKOEFF = Value::array({set});
    std::vector<std::string> lines;
    PPRINTKOEF(r, lines);
    // Until a coefficient is marked as used, not even the heading is printed.
    EXPECT_TRUE(lines.empty());
    // Positions 2 and 4 are the rows with ids 1 and 6. The marks reach the reception because rows,
    // set and r.AKOEFF share the same arrays; if they were copies, the statement would stay empty.
    rows.at(2).set(kKoefUsed, Value(true));
    rows.at(4).set(kKoefUsed, Value(true));
    PPRINTKOEF(r, lines);
    std::string all;
    for (auto& l : lines) all += text::to_utf8(l) + "\n";
    EXPECT_EQ(all, "\nДанные были приняты со следующими коэффициентами индексации:\nМай, 2024\n"
                   "- КУ (МО 3 уровня, 3.1 ур./подур. оказания МП) 1.26 (1.2*1.05)\n- КСЛП МО 1.1\n");
}

}  // namespace
}  // namespace tarvel::intake

namespace tarvel::intake {
namespace {

TEST_F(Periods, StatementLinesOfTheAdmissiblePeriods) {
    r.nKind = 1;
    std::vector<std::string> lines;
    // A list holding only the reporting period itself prints nothing.
    r.periods = {{"202405", true, 0, 0, 0, 9}};
    period_lines(r, lines);
    EXPECT_TRUE(lines.empty());
    // Each kind feeds its own part of the text. The kind 0 month 202312 is allowed but not filed,
    // so its second line stays blank. Of the kind 1 months both are allowed and only 202402 is
    // filed. Kind 2 adds the closing sentence without naming its month.
    r.periods = {{"202403", true, 2, 0, 0, 9}, {"202312", false, 0, 1, 32, 0}, {"202401", false, 1, 0, 0, 9},
                 {"202402", true, 1, 0, 0, 9}, {"202405", true, 0, 0, 0, 9}};
    period_lines(r, lines);
    std::string all;
    for (auto& l : lines) all += text::to_utf8(l) + "\n";
    // December is printed with its year, while January and February of 2024 stand without one. The
    // blank after the colon remains even when nothing was filed, and the comparison is exact.
    EXPECT_EQ(all, "\nВ отчетном периоде МО может подавать досылку оплаты МП,\nоказанной ранее отч.периода:\n"
                   "- допустимо подавать: Декабрь,2023\n- фактически подано:  \n"
                   "\nВ отчетном периоде МО может подавать корректировку оплаты МП,\nоказанной ранее отч.периода:\n"
                   "- допустимо подавать: Январь; Февраль\n- фактически подано:  Февраль\n"
                   "\nВ отчетном периоде МО повторно подала записи, снятые ранее с оплаты по причине превышения МЗ\n");
}

}  // namespace
}  // namespace tarvel::intake
