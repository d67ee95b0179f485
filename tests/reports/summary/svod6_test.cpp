// The summary report on the report installation: the attachment gate, a run over one МО whose totals equal a
// plain sum of the year table, and the no-data message.
#include <gtest/gtest.h>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/report_fixture.hpp"
#include "reports/summary/svod6.hpp"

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

}  // namespace
}  // namespace tarvel::reports::summary
