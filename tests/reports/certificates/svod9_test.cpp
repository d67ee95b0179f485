// Mode 9, the payment certificate of the years before 2012, through the dispatcher on the report fixture:
// its documents against goldens with the identities every printed table keeps, the insurer question, the
// attachment gate and the no-data message.

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/keys.hpp"
#include "reports/report_fixture.hpp"
#include "reports/certificates/install.hpp"
#include "reports/certificates/svod9.hpp"
#include "reports/dialog/dispatch.hpp"

namespace tarvel::reports::certificates {
namespace {

// A cell of a table row as a number (an empty text is zero).
Num cell(const std::vector<Value>& r, int c) {
    const Value& v = r.at(static_cast<std::size_t>(c - 1));
    if (v.is_text()) {
        const auto n = Num::parse(text::alltrim(v.text()));
        return n ? *n : Num();
    }
    return v.num();
}

std::string label(const std::vector<Value>& r) { return text::to_utf8(text::alltrim(r.at(0).text())); }

// The identities of a polyclinic table: "Всего" (c19) = "Итого" (c11) + the supplements (c12, c13) - the
// deductions (c14..c18) on every row; "Итого по договорам" is the sum of the insurer rows above it; and the
// insurer rows of a block add up, in whole roubles, to the block's total row.
void expect_polyclinic_identities(const GenRows& rows) {
    int checked = 0;
    std::vector<const std::vector<Value>*> insurers;
    const std::vector<Value>* head = nullptr;
    auto close_block = [&] {
        if (head && !insurers.empty()) {
            for (int c : {2, 11, 19}) {
                Num sum;
                for (const auto* r : insurers) sum += cell(*r, c);
                EXPECT_EQ(sum, cell(*head, c)) << "c" << c << " of the block of " << label(*head);
            }
        }
        insurers.clear();
        head = nullptr;
    };
    for (const auto& r : rows) {
        if (r.size() < 19) continue;
        Num owed = cell(r, 11) + cell(r, 12) + cell(r, 13);
        for (int c = 14; c <= 18; ++c) owed -= cell(r, c);
        EXPECT_EQ(cell(r, 19), owed) << label(r);
        ++checked;
        const std::string l = label(r);
        if (l == "Итого по договорам") {
            Num contracts;
            for (const auto* x : insurers) contracts += cell(*x, 19);
            EXPECT_EQ(cell(r, 19), contracts);
        } else if (l.rfind("-", 0) == 0 && l.find("---") == std::string::npos) {
            insurers.push_back(&r);
        } else if (!l.empty() && l.find("---") == std::string::npos && !cell(r, 2).is_zero()) {
            close_block();
            head = &r;
        }
    }
    close_block();
    EXPECT_GT(checked, 0);
}

class Mode9 : public testing::ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        saved_ = report_mode(9)->build;
        certificates::install();
    }
    void TearDown() override {
        report_mode(9)->build = saved_;
        ReportTest::TearDown();
    }
    // Runs mode 9 on the register row of `npp`; the documents it makes are kept laid out in `docs_`.
    void make(long npp, const ReportValues& v) {
        report_mode(9)->build = [this](const ReportRun& run) {
            const Svod9Result r = svod9_documents(run);
            for (const Svod9Doc& d : r.docs) docs_.push_back({text::to_utf8(d.title), testing::report_text(svod9_report(r, d)), d.rows});
        };
        dbf::Area* l = dbf::ws().area("LPU");
        ASSERT_TRUE(l && dbf::seek_in(l, 1, Value(str(Num(npp), 4))));
        std::vector<std::string> text;
        MAKEDOC(9, v, text);
    }
    static ReportValues values(int beg, int end, int typ, int vid = 1) {
        ReportValues v;
        v.beg = beg, v.end = end, v.typ = typ, v.vid = vid, v.vidoth = 1, v.vidatt = 1;
        return v;
    }
    struct Doc {
        std::string title, text;
        GenRows rows;
    };
    std::vector<Doc> docs_;
    Builder saved_;
};

TEST_F(Mode9, PolyclinicOfOneMo) {
    in_year("2011", [&] { make(3, values(3, 3, 0)); });
    ASSERT_EQ(docs_.size(), 1u);
    EXPECT_NE(docs_[0].title.find("Справка об оплате мед.услуг по поликлинике|"), std::string::npos);
    expect_golden(docs_[0].text, "svod9_polyclinic_mo.txt");
    expect_polyclinic_identities(docs_[0].rows);
    EXPECT_EQ(told_, std::vector<std::string>{});
}

TEST_F(Mode9, PolyclinicOfATerritoryGivesFourTables) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 1;
    in_year("2010", [&] { make(2, values(1, 1, 1)); });
    ASSERT_EQ(docs_.size(), 4u);
    const char* names[] = {"svod9_territory_mo_smo.txt", "svod9_territory_smo_mo.txt", "svod9_territory_smo.txt",
                           "svod9_territory_mo.txt"};
    for (std::size_t i = 0; i < 4; ++i) expect_golden(docs_[i].text, names[i]);
    expect_polyclinic_identities(docs_[0].rows);
    expect_polyclinic_identities(docs_[2].rows);
}

TEST_F(Mode9, FundHolderMoHasItsBlocks) {
    in_year("2010", [&] { make(4, values(3, 3, 0)); });
    ASSERT_EQ(docs_.size(), 1u);
    expect_golden(docs_[0].text, "svod9_fund_holder.txt");
    EXPECT_NE(docs_[0].text.find("МО-Фондодержатель"), std::string::npos);
    EXPECT_NE(docs_[0].text.find("Итого по Мед.орг."), std::string::npos);
    expect_polyclinic_identities(docs_[0].rows);
}

TEST_F(Mode9, HospitalOfATerritoryGivesFourTables) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 1;
    in_year("2010", [&] { make(1, values(1, 1, 1, 2)); });
    ASSERT_EQ(docs_.size(), 4u);
    const char* names[] = {"svod9_hospital_territory_mo_smo.txt", "svod9_hospital_territory_smo_mo.txt",
                           "svod9_hospital_territory_smo.txt", "svod9_hospital_territory_mo.txt"};
    for (std::size_t i = 0; i < 4; ++i) expect_golden(docs_[i].text, names[i]);
}

TEST_F(Mode9, HospitalOfOneMo) {
    in_year("2010", [&] { make(1, values(1, 1, 0, 2)); });
    ASSERT_EQ(docs_.size(), 1u);
    EXPECT_NE(docs_[0].title.find("Справка об оплате мед.услуг по стационару|"), std::string::npos);
    expect_golden(docs_[0].text, "svod9_hospital_mo.txt");
}

// "Нет" to all insurers and the third of the picker's list: the insurer 57 alone, by МО.
TEST_F(Mode9, OneInsurerOfATerritory) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 2;
    in_year("2010", [&] {
        for (int k : {term::K_DOWN, term::K_DOWN, term::K_ENTER}) hl_->feed(k);
        make(2, values(1, 1, 1));
    });
    ASSERT_EQ(docs_.size(), 1u);
    EXPECT_NE(docs_[0].title.find("(в разрезе СМО/МО)|(СМО ООО \"Бета-Полис\")"), std::string::npos);
    EXPECT_EQ(docs_[0].text.find("Альфа"), std::string::npos);
    expect_golden(docs_[0].text, "svod9_one_insurer.txt");
    expect_polyclinic_identities(docs_[0].rows);
}

TEST_F(Mode9, GateAndNoData) {
    in_year("2010", [&] {
        ReportValues gated = values(1, 1, 0);
        gated.vidatt = 2;
        make(2, gated);
        make(930, values(1, 1, 1));
    });
    EXPECT_TRUE(docs_.empty());
    ASSERT_EQ(told_.size(), 2u);
    EXPECT_EQ(told_[0],
              "Сообщение| Извините, отчет по мед.услугам, оказанным|всеми МО области гражданам,прикрепл.к "
              "МО-ФД(пилотам)|можно посмотреть только с декабря 2009г. по декабрь 2010г.");
    EXPECT_EQ(told_[1].rfind("Сообщение|Справка об оплате мед.услуг по поликлинике|", 0), 0u);
    EXPECT_NE(told_[1].find("|Нет данных по выбранным критериям!"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::reports::certificates
