// The contracts register (mode 7) over the 2008 contracts of the fixture and the fund-level contracts of 2013,
// and the volumes (mode 12) over March 2012.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/keys.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/report_fixture.hpp"
#include "reports/summary/svod12.hpp"
#include "reports/summary/svod7.hpp"

namespace tarvel::reports::summary {
namespace {

// The cells (UTF-8, trimmed) of every table line of a document whose first cell is `name`.
std::vector<std::vector<std::string>> lines_named(const std::string& text, const std::string& name) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells = testing::table_cells(line);
        if (!cells.empty() && cells[0] == name) out.push_back(std::move(cells));
    }
    return out;
}
// The figures of the totals line.
std::vector<std::string> totals(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find("ИТОГО :"); at != std::string::npos) {
            std::istringstream figures(line.substr(at + std::string("ИТОГО :").size()));
            for (std::string f; figures >> f;) out.push_back(f);
        }
    return out;
}

TEST(ContractMonths, StartAndEndBoundTheMonths) {
    struct Case {
        int yb, mb, ye, me;
        std::vector<int> covered;  // the months of 2008
    };
    const std::vector<Case> cases = {
        {2008, 3, 0, 0, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},  // open-ended
        {2008, 1, 2008, 5, {1, 2, 3, 4, 5}},
        {2007, 11, 2008, 2, {1, 2}},
        {2007, 1, 2007, 12, {}},
        {2009, 1, 0, 0, {}},
        {2008, 10, 2009, 3, {10, 11, 12}},
    };
    for (const auto& c : cases) {
        Contract k;
        k.yearbeg = c.yb, k.monthbeg = c.mb, k.yearend = c.ye, k.monthend = c.me;
        std::vector<int> got;
        for (int m = 1; m <= 12; ++m)
            if (covers_month(k, "2008", m)) got.push_back(m);
        EXPECT_EQ(got, c.covered) << c.yb << "/" << c.mb << "-" << c.ye << "/" << c.me;
    }
}

TEST(VolumeShares, ShareOfTheMoRoundedToOneDecimal) {
    struct Case {
        std::vector<long> header, a, b;                  // values of two groups
        std::vector<std::string> header_shares, a_text, b_text;  // share cells; key rows: value, share, value, share
    };
    const std::vector<Case> cases = {
        {{100, 0}, {60, 0}, {40, 0}, {"100.0", ""}, {"60", "60.0", "", ""}, {"40", "40.0", "", ""}},
        {{3, 7}, {1, 7}, {2, 0}, {"100.0", "100.0"}, {"1", "33.3", "7", "100.0"}, {"2", "66.7", "", ""}},
    };
    for (const auto& c : cases) {
        auto row = [](const std::string& name, const std::vector<long>& v) {
            return std::vector<Value>{Value(name), Value(Num(v[0])), Value(Num()), Value(Num(v[1])), Value(Num())};
        };
        std::vector<Value> header = row("mo", c.header);
        std::vector<std::vector<Value>> keys{row("a", c.a), row("b", c.b)};
        volume_shares(header, keys, 2);
        auto share = [](const Value& v) { return v.is_number() && !v.num().is_zero() ? str(v.num(), 5, 1) : std::string(); };
        EXPECT_EQ((std::vector<std::string>{text::alltrim(share(header[2])), text::alltrim(share(header[4]))}),
                  c.header_shares);
        EXPECT_TRUE(header[1].is_number()) << "the МО's values stay numbers and are totalled";
        for (int k = 0; k < 2; ++k) {
            std::vector<std::string> got;
            for (int i = 1; i <= 4; ++i) {
                ASSERT_TRUE(keys[k][i].is_text());
                got.push_back(keys[k][i].text());
            }
            EXPECT_EQ(got, k == 0 ? c.a_text : c.b_text);
        }
    }
}

class RegistersTest : public testing::ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        install_registers();
    }
    // Puts the register on the row of `npp`.
    static void on(long npp) { ASSERT_TRUE(dbf::seek_in(dbf::ws().area("LPU"), 1, Value(str(Num(npp), 4)))); }
    static ReportValues period(int beg, int end, int typ = 0, int vid = 1) {
        ReportValues v;
        v.kvart = 0, v.beg = beg, v.end = end, v.typ = typ, v.vid = vid;
        return v;
    }
    void run_on(int mode, long npp, const ReportValues& v, int ncodsmo = 0) {
        on(npp);
        std::vector<std::string> text;
        MAKEDOC(mode, v, text, ncodsmo);
    }
    // Shows both documents of a run's menu, then leaves it.
    void both_documents() { hl_->feed({term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_ESC}); }
    testing::KeepModes keep_{7, 12};
};

// The district's two МО over 2008: a document by МО and one by payer; the open-ended contract, the ended one
// and the one without a payer as the months give them, the two contracts equal but for their end once.
TEST_F(RegistersTest, ContractsOfADistrictByMoAndByPayer) {
    in_year("2008", [&] {
        both_documents();
        run_on(7, 901, period(1, 12));
    });
    ASSERT_EQ(viewed_.size(), 2u);
    EXPECT_EQ(viewed_[0].title, "Реестр договоров по финансированию в разрезе МО, СМО");
    EXPECT_EQ(viewed_[1].title, "Реестр договоров по финансированию в разрезе СМО, МО");
    EXPECT_NE(viewed_[0].file.find("SVOD1.TXT"), std::string::npos);
    EXPECT_NE(viewed_[1].file.find("SVOD2.TXT"), std::string::npos);
    EXPECT_EQ(viewed_[0].doc, 7);
    const auto payer57 = lines_named(viewed_[1].text, "ГБУЗ \"Городская поликлиника № 2\"");
    ASSERT_EQ(payer57.size(), 2u) << viewed_[1].text;  // 53/99 and one of the two equal 57 contracts
    expect_golden(viewed_[0].text, "svod7_by_mo.txt");
    expect_golden(viewed_[1].text, "svod7_by_payer.txt");
}

// The register lists the distinct contracts with a payer that cover a month of the period, as a plain scan
// of the contracts finds them.
TEST_F(RegistersTest, RegisterListsTheDistinctContractsCoveringTheMonths) {
    struct Case {
        int beg, end;
        std::size_t count;
    };
    const std::vector<Case> cases = {{3, 3, 3}, {6, 6, 2}, {1, 1, 1}, {5, 6, 3}, {1, 12, 4}, {2, 2, 2}};
    using Key = std::tuple<long, int, int, int, int, int, int>;
    in_year("2008", [&] {
        for (const auto& c : cases) {
            on(901);
            ReportRun run;
            run.mode = 7, run.v = period(c.beg, c.end), run.ctx = make_context(7, run.v, "2008", false);
            run.lpu_row = dbf::ws().area("LPU")->recno();
            std::set<Key> listed;
            const std::vector<Contract> got = register_contracts(run);
            for (const Contract& k : got) listed.insert({k.mo, k.smofin, k.smo, k.stac, k.pop, k.yearbeg, k.monthbeg});
            EXPECT_EQ(listed.size(), got.size()) << "a contract listed twice, months " << c.beg << "-" << c.end;
            // The plain scan.
            std::set<Key> plain;
            dbf::Area* fns = dbf::ws().area("FNS");
            dbf::KeepPlace keep(fns);
            for (bool ok = fns->top(); ok && !fns->eof(); ok = fns->skip()) {
                const long mo = fld::n(fns, "NPPLPU");
                if ((mo != 1 && mo != 2) || fld::n(fns, "SMOFIN") == 0) continue;
                const long beg = fld::n(fns, "YEARBEG") * 100 + fld::n(fns, "MONTHBEG");
                const long end = fld::n(fns, "YEAREND") * 100 + fld::n(fns, "MONTHEND");
                bool covers = false;
                for (int m = c.beg; m <= c.end; ++m) covers = covers || (beg <= 200800 + m && (end == 0 || 200800 + m <= end));
                if (covers)
                    plain.insert({mo, static_cast<int>(fld::n(fns, "SMOFIN")), static_cast<int>(fld::n(fns, "SMO")),
                                  static_cast<int>(fld::n(fns, "STAC")), static_cast<int>(fld::n(fns, "POP")),
                                  static_cast<int>(fld::n(fns, "YEARBEG")), static_cast<int>(fld::n(fns, "MONTHBEG"))});
            }
            EXPECT_EQ(listed, plain) << "months " << c.beg << "-" << c.end;
            EXPECT_EQ(got.size(), c.count) << "months " << c.beg << "-" << c.end;
        }
    });
}

// A payer chosen with contracts of several МО: only the document by payer, shown at once. Over all territories
// the document by МО divides the territories; a territory without contracts says so.
TEST_F(RegistersTest, ChosenPayerAndTerritoriesAndNoContracts) {
    in_year("2008", [&] {
        run_on(7, 901, period(1, 12), 57);
        hl_->feed(term::K_ENTER);  // the document by МО, then the menu's Esc
        run_on(7, 900, period(6, 6, 1));
        run_on(7, 910, period(1, 12, 1));
    });
    ASSERT_EQ(viewed_.size(), 2u);
    EXPECT_EQ(viewed_[0].title, "Реестр договоров по финансированию в разрезе СМО, МО");
    EXPECT_NE(viewed_[0].text.find("СМО ООО \"Бета-Полис\""), std::string::npos) << viewed_[0].text;
    EXPECT_EQ(viewed_[1].title, "Реестр договоров по финансированию в разрезе территории, МО, СМО");
    EXPECT_NE(viewed_[1].text.find("====г. Светлоград===="), std::string::npos) << viewed_[1].text;
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0].rfind("Сообщение| Нет данных по выбранным критериям|", 0), 0u) << told_[0];
}

// From 2010 the fund-level contracts, with a contract kind's label.
TEST_F(RegistersTest, FundLevelContracts) {
    in_year("2013", [&] { run_on(7, 901, period(3, 3)); });
    ASSERT_EQ(viewed_.size(), 1u);
    EXPECT_EQ(viewed_[0].title, "Реестр договоров по финансированию");
    const auto beta = lines_named(viewed_[0].text, "ООО \"Бета-Полис\"");
    ASSERT_EQ(beta.size(), 2u) << viewed_[0].text;
    EXPECT_EQ(beta[1][1], "всех СМО+незастрах.");
    expect_golden(viewed_[0].text, "svod7_2010.txt");
}

// One МО with the visits of two keys: the МО's row holds the whole and 100 per cent, the key rows their
// visits and shares as text, so the totals line counts each visit once.
TEST_F(RegistersTest, VolumesOfTwoKeys) {
    in_year("2012", [&] {
        both_documents();
        run_on(12, 5, period(3, 3));
    });
    ASSERT_EQ(viewed_.size(), 2u);
    const std::string& doc = viewed_[0].text;
    EXPECT_EQ(viewed_[0].title, "Объемы в разрезе МО, догов.СМО");
    EXPECT_EQ(viewed_[0].doc, 6);
    EXPECT_EQ(lines_named(doc, "ООО \"Медицинский центр Здоровье\""),
              (std::vector<std::vector<std::string>>{{"ООО \"Медицинский центр Здоровье\"", "100", "100.0"}}))
        << doc;
    EXPECT_EQ(lines_named(doc, "- АО \"Альфа-Мед\""), (std::vector<std::vector<std::string>>{{"- АО \"Альфа-Мед\"", "60", "60.0"}}));
    EXPECT_EQ(lines_named(doc, "- ООО \"Бета-Полис\""),
              (std::vector<std::vector<std::string>>{{"- ООО \"Бета-Полис\"", "40", "40.0"}}));
    const auto total = totals(doc);
    EXPECT_EQ(total, std::vector<std::string>{"100"}) << doc;
    EXPECT_EQ(lines_named(viewed_[1].text, "ООО \"Медицинский центр Здоровье\"").size(), 2u) << viewed_[1].text;
}

// The territory's МО in March: both population halves, the unidentified key first, the home hospital, the
// day stay and the dentistry apart; then the stationary.
TEST_F(RegistersTest, VolumesOfATerritory) {
    in_year("2012", [&] {
        both_documents();
        run_on(12, 910, period(3, 3));
        hl_->feed(term::K_ENTER);
        run_on(12, 4, period(3, 3, 0, 2));
    });
    ASSERT_EQ(viewed_.size(), 3u);
    expect_golden(viewed_[0].text, "svod12_by_mo.txt");
    expect_golden(viewed_[1].text, "svod12_by_key.txt");
    const std::string& hosp = viewed_[2].text;
    EXPECT_EQ(lines_named(hosp, "- ООО \"Бета-Полис\""), (std::vector<std::vector<std::string>>{{"- ООО \"Бета-Полис\"", "3", "100.0"}}))
        << hosp;
    EXPECT_EQ(totals(hosp), std::vector<std::string>{"3"}) << hosp;
}

// Over all territories each territory's МО follow a row with its name, and by key each key's territories.
TEST_F(RegistersTest, VolumesOverAllTerritories) {
    in_year("2012", [&] {
        both_documents();
        run_on(12, 910, period(3, 3, 1));
    });
    ASSERT_EQ(viewed_.size(), 2u);
    EXPECT_EQ(lines_named(viewed_[0].text, "Озерский муниципальный район").size(), 1u) << viewed_[0].text;
    EXPECT_EQ(lines_named(viewed_[1].text, "Озерский муниципальный район").size(), 4u) << viewed_[1].text;
    EXPECT_EQ(totals(viewed_[0].text), (std::vector<std::string>{"110", "4", "1", "6"}));
}

// Before 2010 a month in which no contract finances the МО counts no volumes, though it has statement lines.
TEST_F(RegistersTest, VolumesOnlyOfFinancedMonths) {
    in_year("2008", [&] {
        both_documents();
        run_on(12, 2, period(4, 5));
    });
    ASSERT_EQ(viewed_.size(), 2u);
    EXPECT_EQ(totals(viewed_[0].text), std::vector<std::string>{"5"}) << viewed_[0].text;
}

// No volumes: the message names the kind of care.
TEST_F(RegistersTest, VolumesNoData) {
    in_year("2012", [&] {
        run_on(12, 5, period(5, 5));
        run_on(12, 5, period(3, 3, 0, 3));
    });
    EXPECT_TRUE(viewed_.empty());
    ASSERT_EQ(told_.size(), 2u);
    EXPECT_EQ(told_[0].rfind("Сообщение|Поликлиника : нет данных по выбранным критериям|", 0), 0u) << told_[0];
    EXPECT_EQ(told_[1].rfind("Сообщение|Параклиника : нет данных по выбранным критериям|", 0), 0u) << told_[1];
}

}  // namespace
}  // namespace tarvel::reports::summary
