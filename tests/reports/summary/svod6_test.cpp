// The summary report on the report installation: the attachment gate, a run over one МО whose totals equal a
// plain sum of the year table, and the no-data message.
#include <gtest/gtest.h>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/report_fixture.hpp"
#include "reports/summary/svod6.hpp"

#include <map>

namespace tarvel::reports::summary {
namespace {

class Svod6Test : public testing::ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        previous_ = report_mode(6)->build;
        install_summary();
    }
    void TearDown() override {
        report_mode(6)->build = previous_;
        ReportTest::TearDown();
    }
    // Runs mode 6 with the navigator on the register row of `npp`.
    void run_on(long npp, const ReportValues& v) {
        dbf::Area* l = dbf::ws().area("LPU");
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(dbf::seek_in(l, 1, Value(str(Num(npp), 4))));
        std::vector<std::string> text;
        MAKEDOC(6, v, text);
    }
    static ReportValues values(int beg, int end) {
        ReportValues v;
        v.beg = beg, v.end = end, v.kvart = 0, v.typ = 0, v.vid = 1, v.vidoth = 3, v.vidfin = 3, v.vidpop = 3;
        v.vidmz = 0, v.vidmo = 0, v.vidpf = 2, v.vidstac = 0, v.vidtar = 1, v.vidatt = 1;
        return v;
    }
    // Collects the rows of a run without the document.
    Collected collect_on(long npp, const ReportValues& v) {
        Collected got;
        Builder keep = report_mode(6)->build;
        report_mode(6)->build = [&](const ReportRun& r) { collect6(r, got); };
        run_on(npp, v);
        report_mode(6)->build = keep;
        return got;
    }
    // A column summed over the rows.
    static Num total(const Collected& c, int col) {
        Num t;
        for (const auto& r : c.rows) t += r.cells.at(static_cast<std::size_t>(col));
        return t;
    }
    Builder previous_;
};

TEST_F(Svod6Test, AttachmentGateRefusesBeforeAnyQuestion) {
    in_year("2011", [&] {
        auto v = values(1, 1);
        v.vidatt = 3;
        run_on(2, v);
    });
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("Извините, отчет по мед.услугам, оказанным|МО в кач.МО-И гражд.,прикрепл.к МО-И(не "
                            "пилотам)|можно посмотреть только с декабря 2009г. по декабрь 2010г."),
              std::string::npos)
        << told_[0];
    EXPECT_TRUE(viewed_.empty());
}

// Every line of МО 2 in March 2013 counts (both population halves, the unidentified key, the treatment-date
// line): the document's sums add up to the plain sum of the table.
TEST_F(Svod6Test, OneMoTotalsEqualThePlainSumAndEmptyPeriodSaysSo) {
    in_year("2013", [&] {
        hl_->feed(term::K_ENTER);  // the first document of the menu
        run_on(2, values(3, 3));
        run_on(2, values(5, 5));
    });
    ASSERT_EQ(viewed_.size(), 1u);
    const std::string& t = viewed_[0].text;
    EXPECT_NE(t.find("ИТОГО"), std::string::npos) << t;
    EXPECT_NE(t.find("2299.75"), std::string::npos) << t;
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("Нет данных по выбранным критериям :"), std::string::npos) << told_[0];
}

// "~Нет" to all insurers opens the picker; Esc there ends the report with nothing built and nothing said.
TEST_F(Svod6Test, EscInTheInsurerPickerBuildsNothing) {
    answers_["Запрос|Посмотрим финансирование ч/з ВСЕ СМО?"] = 2;
    in_year("2013", [&] {
        auto v = values(3, 3);
        v.vidfin = 1;
        hl_->feed(term::K_ESC);
        run_on(2, v);
    });
    EXPECT_TRUE(viewed_.empty());
    EXPECT_TRUE(told_.empty());
}

// The per-capita row of a fund-holder: population, rate and amount over one month; over three months only
// the amounts add up.
TEST_F(Svod6Test, PerCapitaRowOverOneAndThreeMonths) {
    Collected one, three;
    in_year("2015", [&] {
        auto v = values(3, 3);
        v.vidpf = 3;
        one = collect_on(4, v);
        v.end = 5;
        three = collect_on(4, v);
    });
    auto per_capita_row = [](const Collected& c) -> const SummaryRow* {
        for (const auto& r : c.rows)
            if (r.key == "53_2_53" && r.kind == "1" && r.cells[4] != Num()) return &r;
        return nullptr;
    };
    const SummaryRow* r1 = per_capita_row(one);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1->cells[2], Num(1000));
    EXPECT_EQ(r1->cells[3], Num(50));
    EXPECT_EQ(r1->cells[4], Num(50000));
    EXPECT_EQ(r1->cells[43], Num(50000));  // the own visit of March is not paid per capita (`MUT_FD` 0)
    EXPECT_EQ(r1->tail[8].num(), Num(50));
    const SummaryRow* r3 = per_capita_row(three);
    ASSERT_NE(r3, nullptr);
    EXPECT_EQ(r3->cells[4], Num(150000));
    EXPECT_EQ(r3->cells[2], Num());
    EXPECT_EQ(r3->cells[3], Num());
    EXPECT_EQ(r3->tail[8].num(), Num());
}

// Kind 1 in 2019: a visit reaches the visit, sum and total columns; an appeal only the appeals of "Всего".
TEST_F(Svod6Test, VisitAndAppealColumns) {
    Collected got;
    in_year("2019", [&] { got = collect_on(2, values(3, 3)); });
    ASSERT_EQ(got.rows.size(), 1u);
    const Cells& c = got.rows[0].cells;
    std::vector<int> filled;
    for (std::size_t i = 2; i < c.size(); ++i)
        if (c[i] != Num()) filled.push_back(static_cast<int>(i));
    EXPECT_EQ(filled, (std::vector<int>{11, 17, 18, 19, 42, 43}));
    EXPECT_EQ(c[17], Num(3));
    EXPECT_EQ(c[18], Num(1));
    EXPECT_EQ(c[19], Num(30));
}

// Partitions over one territory's МО (2015, kinds 1 and 2): insured + uninsured = all, the month's care +
// earlier months' = all, fund-holders + executors = all (kind 1), each МО alone summed = their territory,
// the months = the period; and the cross-check of the plain lines against the table.
TEST_F(Svod6Test, PartitionsAndCrossCheck) {
    std::map<std::string, Num> t;
    in_year("2015", [&] {
        for (int vid : {1, 2}) {
            const int visits = vid == 1 ? 17 : 2, money = vid == 1 ? 43 : 31;
            auto v = values(3, 4);
            v.vid = vid, v.vidpf = 2, v.vidmz = 2;
            auto sum = [&](const std::string& name, long npp, const ReportValues& rv) {
                const Collected c = collect_on(npp, rv);
                t[name + std::to_string(vid)] = total(c, money);
                t[name + "v" + std::to_string(vid)] = total(c, visits);
            };
            for (long npp : {4, 5}) {
                const std::string mo = "mo" + std::to_string(npp);
                sum(mo + "all", npp, v);
                auto f = v;
                answers_["Запрос|Посмотрим финансирование ч/з ВСЕ СМО?"] = 1;
                f.vidfin = 1, sum(mo + "fin1", npp, f);
                f.vidfin = 2, sum(mo + "fin2", npp, f);
                auto o = v;
                o.vidoth = 1, sum(mo + "oth1", npp, o);
                o.vidoth = 2, sum(mo + "oth2", npp, o);
                auto mo1 = v;
                mo1.vidmo = 1, sum(mo + "mo1", npp, mo1);
                mo1.vidmo = 2, sum(mo + "mo2", npp, mo1);
                auto m3 = v, m4 = v;
                m3.end = 3, sum(mo + "m3", npp, m3);
                m4.beg = 4, sum(mo + "m4", npp, m4);
                auto plain = v;
                plain.vidpf = 0, sum(mo + "plain", npp, plain);
            }
            sum("node", 910, v);
        }
    });
    for (const std::string vid : {"1", "2"}) {
        for (const std::string q : {"", "v"}) {
            const std::string k = q + vid;
            for (const std::string mo : {"mo4", "mo5"}) {
                SCOPED_TRACE(mo + " " + k);
                EXPECT_EQ(t[mo + "fin1" + k] + t[mo + "fin2" + k], t[mo + "all" + k]);
                EXPECT_EQ(t[mo + "oth1" + k] + t[mo + "oth2" + k], t[mo + "all" + k]);
                EXPECT_EQ(t[mo + "m3" + k] + t[mo + "m4" + k], t[mo + "all" + k]);
                // The kind of МО applies to the polyclinic.
                if (vid == "1") EXPECT_EQ(t[mo + "mo1" + k] + t[mo + "mo2" + k], t[mo + "all" + k]);
            }
            EXPECT_EQ(t["mo4all" + k] + t["mo5all" + k], t["node" + k]) << k;
        }
    }
    // The plain sum of the table: polyclinic places 1-2 (visits and sums of both halves), the hospital stays
    // with their care sums.
    EXPECT_EQ(t["mo4plainv1"] + t["mo5plainv1"], Num(2 + 1 + 1 + 1 + 1 + 2 + 3 + 1 + 2));
    EXPECT_EQ(t["mo4plain1"] + t["mo5plain1"],
              Num::val("210.00") + Num::val("105.00") + Num::val("50.00") + Num::val("70.00") + Num::val("84.00") +
                  Num::val("168.40") + Num::val("300.00") + Num::val("41.50") + Num::val("22.00"));
    EXPECT_EQ(t["mo4plain2"] + t["mo5plain2"],
              Num::val("7100.00") + Num::val("5050.00") + Num::val("550.00") + Num::val("3000.30"));
}

// Identified persons (2011): care of February identified since comes off the uninsured of its former
// insurer, a later date of care stays out; earlier months' care by date of care goes to the dated rows.
TEST_F(Svod6Test, IdentifiedPersonsAdjustments) {
    Collected uninsured, dated;
    in_year("2011", [&] {
        auto v = values(2, 3);
        v.vidfin = 2;
        uninsured = collect_on(2, v);
        v = values(3, 3);
        v.vidoth = 2;
        dated = collect_on(2, v);
    });
    std::map<int, Num> by_partner;
    for (const auto& r : uninsured.rows) {
        EXPECT_EQ(r.key, "-1");
        by_partner[r.partner] += r.cells[43];
    }
    EXPECT_EQ(by_partner[53], Num::val("10.40"));
    EXPECT_EQ(by_partner[0], Num(-70));
    ASSERT_EQ(dated.dated.size(), 2u);
    EXPECT_EQ(dated.dated[0].tail[2].date(), Date::ymd(2011, 2, 1));
    EXPECT_EQ(dated.dated[0].cells[43], Num(70));
    EXPECT_EQ(dated.dated[1].cells[43], Num(30));
    EXPECT_EQ(total(dated, 43), Num(100));
}

// 2016, the hospital over October to December: without extra funds the lines paid from them stay out, with
// them their extra tariffs are in the sums and in their columns.
TEST_F(Svod6Test, ExtraFundsInOrOut) {
    const std::string q = "Запрос|Включать данные о доп.финансировании из средств МБТ субъекта ?";
    Collected without, with;
    in_year("2016", [&] {
        auto v = values(10, 12);
        v.vid = 2;
        answers_[q] = 2;
        without = collect_on(1, v);
        answers_[q] = 1;
        with = collect_on(1, v);
    });
    EXPECT_EQ(total(without, 31), Num(600));
    EXPECT_EQ(total(without, 2), Num(1));
    EXPECT_EQ(total(with, 31), Num(1000 + 150 + 800 + 600 + 30));
    EXPECT_EQ(total(with, 34), Num(120));
    EXPECT_EQ(total(with, 35), Num(60));
    EXPECT_NE(text::to_utf8(with.title).find("(включая доп.фин. из средств МБТ субъекта)"), std::string::npos);
}

// 2016, plan choice 1 over January to March, resubmitted volumes not taken: February's resubmitted visit
// is taken off (it was counted in the earlier month), and the title says so.
TEST_F(Svod6Test, ResubmittedVolumeTakenOff) {
    answers_["Запрос|Учитывать повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?"] = 1;
    Collected got;
    in_year("2016", [&] {
        auto v = values(1, 3);
        v.vidmz = 1;
        got = collect_on(2, v);
    });
    EXPECT_EQ(total(got, 17), Num(-1));
    EXPECT_EQ(total(got, 43), Num(-100));
    EXPECT_NE(text::to_utf8(got.plain_title)
                  .find("(учтены повторно поданные объемы МП, снятые ранее с оплаты по причине превышения МЗ)"),
              std::string::npos)
        << text::to_utf8(got.plain_title);
}

}  // namespace
}  // namespace tarvel::reports::summary
