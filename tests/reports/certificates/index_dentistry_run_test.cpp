// Modes 8 (the index method) and 11 (the dentistry certificate) through the dispatcher on the report
// fixture: their documents against goldens, the dentistry row's quarterly deduction, and the no-data message.
#include <sstream>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "reports/report_fixture.hpp"
#include "reports/certificates/dentistry.hpp"
#include "reports/certificates/install.hpp"
#include "reports/dialog/dispatch.hpp"

namespace tarvel::reports::certificates {
namespace {

Num N(const char* s) { return *Num::parse(s); }

// The cells of a table line of a laid-out document ("│a│b│..."), trimmed; none for other lines.
std::vector<std::string> cells(const std::string& line) {
    return line.rfind("│", 0) == 0 ? testing::table_cells(line) : std::vector<std::string>{};
}

// Every printed dentistry row pays its amount less its deduction, and the totals line adds up the rows.
void expect_dentistry_identities(const std::string& text) {
    std::istringstream in(text);
    Num sum5, sum6, sum7;
    std::string line;
    while (std::getline(in, line)) {
        const auto c = cells(line);
        // Data rows only: not the captions, the column numbers or a label's continuation.
        if (c.size() != 7 || c[0] == "1" || c[4].empty() || !Num::parse(c[4])) continue;
        const Num c5 = *Num::parse(c[4]), c6 = *Num::parse(c[5]), c7 = *Num::parse(c[6]);
        EXPECT_EQ(c7, c5 - c6) << line;
        sum5 += c5, sum6 += c6, sum7 += c7;
    }
    const std::size_t at = text.find("ИТОГО :");
    ASSERT_NE(at, std::string::npos);
    std::istringstream totals(text.substr(at + std::string("ИТОГО :").size()));
    std::vector<Num> t;
    for (std::string w; totals >> w;) t.push_back(*Num::parse(w));
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[3], sum5);
    EXPECT_EQ(t[4], sum6);
    EXPECT_EQ(t[5], sum7);
}

class CertificateRun : public testing::ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        saved8_ = report_mode(8)->build;
        saved11_ = report_mode(11)->build;
        saved10_ = report_mode(10)->build;
        certificates::install();
    }
    void TearDown() override {
        report_mode(8)->build = saved8_;
        report_mode(11)->build = saved11_;
        report_mode(10)->build = saved10_;
        ReportTest::TearDown();
    }
    // Runs the mode on the register row of `npp` with the values.
    void make(int mode, long npp, const ReportValues& v) {
        dbf::Area* l = dbf::ws().area("LPU");
        ASSERT_TRUE(l && dbf::seek_in(l, 1, Value(str(Num(npp), 4))));
        std::vector<std::string> text;
        MAKEDOC(mode, v, text);
    }
    static ReportValues period(int beg, int end, int typ, int vid = 1) {
        ReportValues v;
        v.beg = beg, v.end = end, v.typ = typ, v.vid = vid, v.vidoth = 1;
        return v;
    }
    Builder saved8_, saved11_, saved10_;
};

TEST_F(CertificateRun, IndexMethodDocuments) {
    in_year("2010", [&] {
        make(8, 2, period(1, 1, 0));        // one МО, two care groups
        make(8, 900, period(1, 1, 1));      // the МО of a territory, with the summary by group
        make(8, 1, period(1, 1, 0, 2));     // the hospital
        make(8, 930, period(1, 1, 1));      // nothing there
    });
    ASSERT_EQ(viewed_.size(), 3u);
    for (const auto& d : viewed_) EXPECT_EQ(d.title, "Расчет суммы финансирования по методике");
    EXPECT_EQ(viewed_[0].doc, 1001);
    EXPECT_EQ(viewed_[2].doc, 1002);
    expect_golden(viewed_[0].text, "svod8_polyclinic_mo.txt");
    expect_golden(viewed_[1].text, "svod8_polyclinic_territory.txt");
    expect_golden(viewed_[2].text, "svod8_hospital.txt");
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("|Нет данных по выбранным критериям!"), std::string::npos);
    EXPECT_EQ(told_[0].rfind("Сообщение|", 0), 0u);
}

TEST_F(CertificateRun, DentistryRowTakesTheQuarterlyDeduction) {
    in_year("2011", [&] {
        const auto r = FSPRAVSTOM(1, 3, "МО 3", 3);
        ASSERT_TRUE(r.has_value());
        const std::pair<int, const char*> want[] = {{2, "400"}, {3, "1100"}, {4, "100"},
                                                    {5, "50000"}, {6, "4000"}, {7, "46000"}};
        for (auto [c, v] : want) EXPECT_EQ(r->c(c), N(v)) << "c" << c;
        const DentalQuarter q = dental_quarter(3, 3);
        EXPECT_EQ(q.plan, N("1000"));
        EXPECT_EQ(q.uet, N("1250"));
        EXPECT_EQ(q.insured, N("1100"));
        EXPECT_EQ(q.sum, N("50000"));
        // Line kind 2 has no plan and no lines here.
        EXPECT_FALSE(FSPRAVSTOM(2, 3, "МО 3", 3).has_value());
    });
}

TEST_F(CertificateRun, DentistryRowHasNoDeductionInDecember2010) {
    in_year("2010", [&] {
        const auto r = FSPRAVSTOM(1, 3, "МО 3", 12);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->c(3), N("1500"));
        EXPECT_EQ(r->c(6), Num());
        EXPECT_EQ(r->c(7), N("30000"));
    });
}

TEST_F(CertificateRun, DentistryDocuments) {
    in_year("2011", [&] {
        make(11, 3, period(1, 3, 0));    // one МО
        make(11, 3, period(1, 3, 1));    // the МО of its territory
        make(11, 3, period(1, 3, 2));    // by territory
    });
    ASSERT_EQ(viewed_.size(), 3u);
    EXPECT_EQ(viewed_[0].title, "Справка об оплате стоматологии");
    EXPECT_EQ(viewed_[1].title, "Справка об оплате стоматологии (по МО)");
    EXPECT_EQ(viewed_[2].title, "Справка об оплате стоматологии (по терр.)");
    for (const auto& d : viewed_) EXPECT_EQ(d.doc, 1301);
    expect_golden(viewed_[0].text, "svod11_mo.txt");
    expect_golden(viewed_[1].text, "svod11_several_mo.txt");
    expect_golden(viewed_[2].text, "svod11_territories.txt");
    for (const auto& d : viewed_) expect_dentistry_identities(d.text);
    EXPECT_EQ(told_, std::vector<std::string>{});
}

}  // namespace
}  // namespace tarvel::reports::certificates
