// The summary report on the report installation: the attachment gate, a run over one МО whose totals equal a
// plain sum of the year table, and the no-data message.
#include <gtest/gtest.h>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/report_fixture.hpp"
#include "reports/summary/svod6.hpp"
#include "platform/value/vars.hpp"
#include "shell/year.hpp"

#include <map>

namespace tarvel::reports::summary {
namespace {

class Svod6Test : public testing::ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        install_summary();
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
    testing::KeepModes keep_{6};
};

// The attachment reports cover the pilot's window (December 2009 to December 2010 here): a period before it,
// or after it in a year before 2013, is refused before any question; inside it, or from 2013, the report runs.
TEST_F(Svod6Test, AttachmentGateRefusesBeforeAnyQuestion) {
    struct Case {
        const char* year;
        int month, vidatt;
        const char* label;  // the refusal's label, or null when the report runs
    };
    const Case cases[] = {
        {"2009", 1, 3, "МО в кач.МО-И гражд.,прикрепл.к МО-И(не пилотам)"},
        {"2011", 1, 2, "всеми МО обл.гражд.,прикрепл.к МО-ФД(пилотам)"},
        {"2009", 12, 3, nullptr},
        {"2013", 1, 4, nullptr},
    };
    std::vector<std::vector<std::string>> said;
    in_year("2009", [&] {
        Vars::global().set("CBEGATTACH", Value(std::string("200912")));
        Vars::global().set("CENDATTACH", Value(std::string("201012")));
        for (const auto& c : cases) {
            told_.clear();
            shell::open_year(c.year);
            auto v = values(c.month, c.month);
            v.vidatt = c.vidatt;
            run_on(2, v);
            said.push_back(told_);
        }
    });
    ASSERT_EQ(said.size(), std::size(cases));
    for (std::size_t i = 0; i < said.size(); ++i) {
        const Case& c = cases[i];
        told_ = said[i];
        ASSERT_EQ(told_.size(), 1u) << c.year << " " << c.month;
        const bool refused = told_[0].find("Извините, отчет по мед.услугам, оказанным|") != std::string::npos;
        EXPECT_EQ(refused, c.label != nullptr) << c.year << " " << c.month << ": " << told_[0];
        if (c.label) {
            EXPECT_NE(told_[0].find(std::string(c.label) + "|можно посмотреть только с декабря 2009г. по декабрь 2010г."),
                      std::string::npos)
                << told_[0];
        }
    }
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

// "~Нет" to all insurers and the fund's own insurer 3 picked: only its keys " 3…" remain, the per-capita row
// built from the population's insurer among them.
TEST_F(Svod6Test, PickedInsurerKeepsOnlyItsKeys) {
    answers_["Запрос|Посмотрим финансирование ч/з ВСЕ СМО?"] = 2;
    Collected got;
    in_year("2015", [&] {
        auto v = values(5, 5);
        v.vidfin = 1;
        hl_->feed({term::K_DOWN, term::K_DOWN, term::K_ENTER});  // the third of the list by name
        got = collect_on(4, v);
    });
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].key, " 3_2_ 3");
    EXPECT_EQ(got.rows[0].partner, 3);
    EXPECT_EQ(got.rows[0].cells[4], Num(10000));  // 200 people at 50.00
    EXPECT_EQ(got.rows[0].cells[17], Num(1));
    EXPECT_EQ(got.rows[0].cells[43], Num(10025));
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
                if (vid == "1") {
                    EXPECT_EQ(t[mo + "mo1" + k] + t[mo + "mo2" + k], t[mo + "all" + k]);
                }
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

// The paraclinic group of the year with a second place: each line of an МО and month still counts once.
TEST_F(Svod6Test, ParaclinicLinesCountOnceWhateverThePlaces) {
    auto v = values(3, 3);
    v.vid = 3, v.vidpar = 17, v.vidlpu = 2;
    Collected one, two;
    in_year("2015", [&] {
        one = collect_on(4, v);
        const Value all = Vars::global().get("APLACE1");
        Array groups;
        for (std::size_t i = 1; i <= all.len(); ++i) groups.push_back(all.at(i));
        Array places;
        for (std::size_t i = 1; i <= groups[2].len(); ++i) places.push_back(groups[2].at(i));
        ASSERT_EQ(places.size(), 1u);
        places.push_back(Value::array({Value(11), places[0].at(2)}));
        groups[2] = Value::array(places);
        Vars::global().set("APLACE1", Value::array(groups));
        ASSERT_EQ(shell::group_places(3).size(), 2u);
        two = collect_on(4, v);
        Vars::global().set("APLACE1", all);
    });
    for (const Collected* c : {&one, &two}) {
        EXPECT_EQ(total(*c, 2), Num(3));
        EXPECT_EQ(total(*c, 5), Num(210));
    }
    EXPECT_EQ(two.rows.size(), one.rows.size());
}

// On a territory the paraclinic report adds the services any МО rendered to the patients of the territory's
// settlements, one row per МО with its territory; the direction chosen applies to them as to the МО's rows.
TEST_F(Svod6Test, ParaclinicServicesByThePatientsSettlements) {
    auto v = values(3, 3);
    v.vid = 3, v.vidpar = 17, v.vidlpu = 2;
    Collected all, polyclinic, hospital, indexed;
    in_year("2015", [&] {
        all = collect_on(910, v);
        v.vidlpu = 0;
        polyclinic = collect_on(910, v);
        v.vidlpu = 1;
        hospital = collect_on(910, v);
        v.vidlpu = 2, v.vidkoef = 2;
        indexed = collect_on(910, v);
    });
    ASSERT_EQ(all.settlements.size(), 2u);
    const SummaryRow& mo1 = all.settlements[0];
    const SummaryRow& mo4 = all.settlements[1];
    EXPECT_EQ(mo1.tail[5].num(), Num(1));
    EXPECT_EQ(text::to_utf8(mo1.tail[0].text()), "г. Светлоград");
    EXPECT_EQ(mo1.tail[9].num(), Num(900));
    EXPECT_EQ(mo1.cells[2], Num(1));
    EXPECT_EQ(mo1.cells[5], Num(100));
    EXPECT_EQ(mo4.tail[5].num(), Num(4));
    EXPECT_EQ(mo4.tail[9].num(), Num(910));
    EXPECT_EQ(mo4.cells[2], Num(3));   // the lines of both insurers, not the other group's
    EXPECT_EQ(mo4.cells[5], Num(210));
    EXPECT_EQ(mo4.cells[9], Num(1));   // the polyclinic's day hospital
    EXPECT_EQ(row_cells(mo4).size(), static_cast<std::size_t>(all.n + 10));
    EXPECT_FALSE(all.rows.empty());
    // The polyclinic's referrals include its day hospital's (as the МО's own rows do); none came from a hospital.
    ASSERT_EQ(polyclinic.settlements.size(), 2u);
    EXPECT_EQ(polyclinic.settlements[1].cells[2], Num(3));
    EXPECT_TRUE(hospital.settlements.empty());
    // Indexed by the coefficient on the tariff of the МО that rendered the service (1.100 and 1.200).
    ASSERT_EQ(indexed.settlements.size(), 2u);
    EXPECT_EQ(indexed.settlements[0].cells[5], Num(110));
    EXPECT_EQ(indexed.settlements[1].cells[5], Num(252));
    EXPECT_EQ(indexed.settlements[1].cells[4], Num(210));
}

// The modernisation programme (2011-2012 tariff choice 2) over the May 2014 lines of МО 5: the named columns
// of the set, visits and sums by speciality group.
TEST_F(Svod6Test, ModernisationColumns) {
    auto v = values(5, 5);
    v.vidtar = 2;
    Collected got;
    in_year("2014", [&] { got = collect_on(5, v); });
    ASSERT_EQ(got.set.columns.size(), 11u);
    EXPECT_EQ(text::to_utf8(got.set.columns[1].caption), "Диспан.|14-|летних|подрост.");
    EXPECT_EQ(got.n, 9);
    ASSERT_EQ(got.rows.size(), 1u);
    const Cells& c = got.rows[0].cells;
    EXPECT_EQ(c, (Cells{Num(), Num(), Num(2), Num(), Num(1), Num(300), Num(), Num(50), Num(20), Num(70)}));
}

}  // namespace
}  // namespace tarvel::reports::summary
