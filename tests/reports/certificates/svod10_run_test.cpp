// Mode 10 through the dispatcher on the report fixture: the polyclinic document of one МО against its golden,
// the closing identity of its rows and its totals against a plain sum of the МО's statement lines, Esc during
// the walk, and the no-data message.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "reports/certificates/install.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/report_fixture.hpp"

namespace tarvel::reports::certificates {
namespace {

// The cells of a table line of a laid-out document ("│a│b│..."), trimmed; none for other lines.
std::vector<std::string> cells(const std::string& line) {
    return line.rfind("│", 0) == 0 ? testing::table_cells(line) : std::vector<std::string>{};
}

Num num(const std::string& s) { return s.empty() ? Num() : *Num::parse(s); }

// A column of a laid-out document by its heading: its own caption (the heading's lines under the lowest rule
// above it, joined by "|") and the labels of the groups over it (joined likewise).
struct Heading {
    std::string caption, groups;
};

// The headings of the first table of a document, one per column, in order.
std::vector<Heading> headings(const std::string& utf8) {
    std::istringstream in(utf8);
    std::vector<std::string> head;  // code page 866: one byte a character, so positions line up
    std::string numbers;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        const std::string l = text::to_cp866(line);
        if (!inside) {
            inside = l.rfind(text::to_cp866("┌"), 0) == 0;
        } else if (l.rfind(text::to_cp866("├"), 0) == 0) {
            std::getline(in, line);
            numbers = text::to_cp866(line);
            break;
        } else {
            head.push_back(l);
        }
    }
    const char bar = text::to_cp866("│")[0];
    const std::string rule = text::to_cp866("─┬┴┼");
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i] == bar) bounds.push_back(i);
    std::vector<Heading> out;
    for (std::size_t c = 0; c + 1 < bounds.size(); ++c) {
        const std::size_t mid = (bounds[c] + bounds[c + 1]) / 2;
        std::vector<std::string> above, own;
        for (const std::string& l : head) {
            if (mid >= l.size()) continue;
            const std::size_t from = l.rfind(bar, mid), to = l.find(bar, mid);
            std::string seg = l.substr(from + 1, (to == std::string::npos ? l.size() : to) - from - 1);
            seg.erase(0, seg.find_first_not_of(' '));
            seg.erase(seg.find_last_not_of(' ') + 1);
            if (!seg.empty() && seg.find_first_not_of(rule) == std::string::npos) {
                above.insert(above.end(), own.begin(), own.end());
                own.clear();
            } else if (!seg.empty()) {
                own.push_back(text::to_utf8(seg));
            }
        }
        auto join = [](const std::vector<std::string>& v) {
            std::string s;
            for (const std::string& x : v) s += (s.empty() ? "" : "|") + x;
            return s;
        };
        out.push_back({join(own), join(above)});
    }
    return out;
}

// A caption as words, whatever its wrapping: line breaks, blanks and the hyphens of broken words dropped.
std::string words(std::string s) {
    for (std::size_t at; (at = s.find("-|")) != std::string::npos;) s.erase(at, 2);
    std::erase_if(s, [](char c) { return c == '|' || c == ' '; });
    return s;
}

// The index of the column whose caption is `caption` and whose groups hold `group` (none: a column outside any
// group); -1 when none is shown.
int column(const std::vector<Heading>& h, const std::string& caption, const std::string& group = {}) {
    for (std::size_t i = 0; i < h.size(); ++i)
        if (words(h[i].caption) == words(caption) &&
            (group.empty() ? h[i].groups.empty() : words(h[i].groups).find(words(group)) != std::string::npos))
            return static_cast<int>(i);
    return -1;
}

// The cells of the last table row labelled `label`.
std::vector<std::string> row_of(const std::string& text, const std::string& label) {
    std::istringstream in(text);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
        auto c = cells(line);
        if (!c.empty() && c[0] == label) found = std::move(c);
    }
    return found;
}

// The cells of a row under the given captions (no group), "-" for a column not shown.
std::vector<std::string> under(const std::string& text, const std::string& label,
                               std::initializer_list<const char*> captions) {
    const auto h = headings(text);
    const auto r = row_of(text, label);
    std::vector<std::string> out;
    for (const char* c : captions) {
        const int i = column(h, c);
        out.push_back(i < 0 ? "-" : i < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(i)] : "?");
    }
    return out;
}

class Svod10Run : public testing::ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        saved_ = report_mode(10)->build;
        certificates::install();
    }
    void TearDown() override {
        report_mode(10)->build = saved_;
        ReportTest::TearDown();
    }
    void make(long npp, const ReportValues& v) {
        dbf::Area* l = dbf::ws().area("LPU");
        ASSERT_TRUE(l && dbf::seek_in(l, 1, Value(str(Num(npp), 4))));
        std::vector<std::string> text;
        MAKEDOC(10, v, text);
    }
    static ReportValues polyclinic(int beg, int end, int typ) {
        ReportValues v;
        v.beg = beg, v.end = end, v.typ = typ, v.vid = 1, v.vidoth = 1, v.vidatt = 1, v.vidtar = 1, v.vidmz = 2;
        v.vidmo = 0, v.vidstac = 0, v.vidrazr = 0;
        return v;
    }
    Builder saved_;
};

TEST_F(Svod10Run, PolyclinicOfOneMo2013) {
    in_year("2013", [&] { make(2, polyclinic(3, 3, 0)); });
    ASSERT_EQ(viewed_.size(), 1u);
    EXPECT_EQ(viewed_[0].title, "Сводная справка об оплате мед.услуг по пол-ке");
    EXPECT_EQ(viewed_[0].doc, 1201);
    expect_golden(viewed_[0].text, "svod10_polyclinic_mo_2013.txt");
    // Every printed row closes: the final "Итого" (column 38) is the statements' "Итого" (28) less the
    // deductions' "Итого" (36), the supplements being empty and their columns dropped; the totals line is the
    // МО's row, whose "Итого" is the plain sum of the МО's statement lines at places 1, 2, 6 and 7 without a
    // treatment date (МО 2, March: 500.50 + 300.25 + 200.00 + 100.00 + 200.00).
    std::istringstream in(viewed_[0].text);
    std::string line;
    std::vector<std::vector<std::string>> printed;
    std::vector<std::string> subtotal;
    while (std::getline(in, line)) {
        const auto c = cells(line);
        if (c.size() != 12 || c[0] == "1" || c[6].empty() || !Num::parse(c[6])) continue;
        EXPECT_EQ(num(c[11]), num(c[6]) - num(c[10])) << line;
        if (c[0] == "Итого по договорам") subtotal = c;
        else printed.push_back(c);
    }
    ASSERT_EQ(printed.size(), 4u);
    // The contracts' subtotal stands before the unidentified row and sums the rows above it.
    ASSERT_EQ(subtotal.size(), 12u);
    EXPECT_EQ(num(subtotal[6]), num(printed[1][6]) + num(printed[2][6]));
    EXPECT_EQ(num(printed[0][6]), *Num::parse("1300.75"));
    Num insurers;
    for (std::size_t i = 1; i < printed.size(); ++i) insurers += num(printed[i][6]);
    EXPECT_EQ(insurers, num(printed[0][6]));
    const std::size_t at = viewed_[0].text.find("ИТОГО :");
    ASSERT_NE(at, std::string::npos);
    std::istringstream totals(viewed_[0].text.substr(at + std::string("ИТОГО :").size()));
    std::vector<std::string> t;
    for (std::string w; totals >> w;) t.push_back(w);
    ASSERT_GE(t.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(num(t[i]), num(printed[0][i + 1])) << "column " << i + 2;
    EXPECT_EQ(told_, std::vector<std::string>{});
}

TEST_F(Svod10Run, EscDuringTheWalkShowsNothing) {
    answers_["Соообщение|Прервать формирование отчета ?"] = 2;
    in_year("2013", [&] {
        term::con().put_key(term::K_ESC);
        make(2, polyclinic(3, 3, 0));
    });
    EXPECT_TRUE(viewed_.empty());
}

TEST_F(Svod10Run, NothingToShow) {
    in_year("2013", [&] { make(930, polyclinic(3, 3, 1)); });
    EXPECT_TRUE(viewed_.empty());
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("|Нет данных по выбранным критериям!"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

TEST_F(Svod10Run, AttachmentViewsOutsideTheirWindow) {
    in_year("2011", [&] {
        ReportValues v = polyclinic(1, 1, 0);
        v.vidatt = 2;
        make(2, v);
    });
    EXPECT_TRUE(viewed_.empty());
    EXPECT_EQ(told_, std::vector<std::string>{"Сообщение| Извините, отчет по мед.услугам, оказанным|всеми МО области "
                                              "гражданам,прикрепл.к МО-ФД(пилотам)|можно посмотреть только с "
                                              "декабря 2009г. по декабрь 2010г."});
}

// The territory of the fund-holder МО 4 with the attachment view 2: its МО 5 is shown, with the final settlement
// after debts; the territory's own block closes the МО/insurer document.
TEST_F(Svod10Run, TerritoryWithAttachmentView2013) {
    answers_["Запрос|Посмотрим Сводную справку по ВСЕМ СМО?"] = 1;
    in_year("2013", [&] {
        term::con().put_key(term::K_ENTER);  // the first of the four documents
        term::con().put_key(term::K_ESC);
        ReportValues v = polyclinic(3, 3, 1);
        v.vidatt = 2;
        make(4, v);
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    expect_golden(viewed_[0].text, "svod10_polyclinic_territory_attach2_2013.txt");
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// One insurer of a territory, whose МО 5 holds two of its contracts: the contracts menu offers all of them or
// one; all of them give the insurer/МО table.
TEST_F(Svod10Run, OneInsurerWithTwoContracts) {
    answers_["Запрос|Посмотрим Сводную справку по ВСЕМ СМО?"] = 2;
    in_year("2013", [&] {
        term::con().put_key(term::K_ENTER);  // the insurer picker: the first insurer by name
        term::con().put_key(term::K_ENTER);  // the contracts menu: all of them
        make(5, polyclinic(3, 3, 1));
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    EXPECT_EQ(viewed_[0].title, "Сводная справка об оплате мед.услуг по пол-ке(догов.СМО/МО)");
    expect_golden(viewed_[0].text, "svod10_polyclinic_one_insurer_2013.txt");
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// The hospital of one МО and the polyclinic + hospital + ambulance form over all territories, where every
// territory is a block of the table, the region's block closes it, and the totals line counts each territory
// once.
TEST_F(Svod10Run, HospitalAndAllTerritories2013) {
    answers_["Запрос|Посмотрим Сводную справку по ВСЕМ СМО?"] = 1;
    in_year("2013", [&] {
        ReportValues hospital = polyclinic(3, 3, 0);
        hospital.vid = 2;
        hospital.vidstac = 1;
        make(1, hospital);
        ReportValues several = polyclinic(3, 3, 2);
        several.vid = 10;
        term::con().put_key(term::K_ENTER);  // the first of the four documents
        term::con().put_key(term::K_ESC);
        make(1, several);
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 2u);
    EXPECT_EQ(viewed_[0].doc, 1202);
    EXPECT_EQ(viewed_[1].doc, 1203);
    expect_golden(viewed_[0].text, "svod10_hospital_mo_2013.txt");
    expect_golden(viewed_[1].text, "svod10_several_kinds_territories_2013.txt");
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// The totals line of a laid-out document ("ИТОГО :" and what follows on its line).
std::string totals_line(const std::string& text) {
    const std::size_t at = text.find("ИТОГО :");
    if (at == std::string::npos) return {};
    return text.substr(at, text.find('\n', at) - at);
}

// A territory of several МО without an insurer chosen: the menu offers four documents, each opened in turn on
// its own file; all of them print one totals line, the territory's.
TEST_F(Svod10Run, TerritoryOfThreeGivesFourDocuments) {
    answers_["Запрос|Посмотрим Сводную справку по ВСЕМ СМО?"] = 1;
    in_year("2013", [&] {
        for (int k : {term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_DOWN,
                      term::K_ENTER, term::K_ESC})
            term::con().put_key(k);
        make(2, polyclinic(3, 3, 1));
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 4u);
    const char* items[] = {"(МО/догов.СМО)", "(догов.СМО/МО)", "(догов.СМО)    ", "(МО)          "};
    const char* goldens[] = {"svod10_territory_mo_smo_2013.txt", "svod10_territory_smo_mo_2013.txt",
                             "svod10_territory_smo_2013.txt", "svod10_territory_mo_2013.txt"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(viewed_[i].title, std::string("Сводная справка об оплате мед.услуг по пол-ке") + items[i]);
        EXPECT_NE(viewed_[i].file.find("SVOD" + std::to_string(i + 1) + ".TXT"), std::string::npos);
        expect_golden(viewed_[i].text, goldens[i]);
        EXPECT_EQ(totals_line(viewed_[i].text), totals_line(viewed_[0].text)) << goldens[i];
    }
    // The territory's row in the МО table is the sum of its МО (1, 2 and 3 in March).
    EXPECT_NE(viewed_[3].text.find("│г. Светлоград"), std::string::npos);
}

// All territories with one insurer: the insurer by territory and by territory and МО, files 2 and 3.
TEST_F(Svod10Run, AllTerritoriesWithOneInsurer) {
    answers_["Запрос|Посмотрим Сводную справку по ВСЕМ СМО?"] = 2;
    in_year("2013", [&] {
        for (int k : {term::K_ENTER,  // the insurer picker: the first insurer by name
                      term::K_ENTER,  // the contracts menu: all of them
                      term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_ESC})
            term::con().put_key(k);
        make(1, polyclinic(3, 3, 2));
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 2u);
    EXPECT_EQ(viewed_[0].title, "Сводная справка об оплате мед.услуг по пол-ке(догов.СМО/тер)");
    EXPECT_EQ(viewed_[1].title, "Сводная справка об оплате мед.услуг по пол-ке(догов.СМО/тер/МО)");
    EXPECT_NE(viewed_[0].file.find("SVOD2.TXT"), std::string::npos);
    EXPECT_NE(viewed_[1].file.find("SVOD3.TXT"), std::string::npos);
    expect_golden(viewed_[0].text, "svod10_territories_one_insurer_2013.txt");
    expect_golden(viewed_[1].text, "svod10_territories_mo_one_insurer_2013.txt");
    EXPECT_EQ(totals_line(viewed_[1].text), totals_line(viewed_[0].text));
    EXPECT_EQ(viewed_[0].text.find("Бета"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// The fund-holder МО 4 in 2015 with the attachment view 2, its executors shown: МО 5 treats its people above
// the per-capita amount in June (a monthly debt, partly covered by the repayment entered) and below it in
// July (the earlier debt repaid). June alone, and June with July carried into one period.
TEST_F(Svod10Run, FundHolderDebtsCoveredAndCarried2015) {
    answers_["Запрос|Данные по МО-Исполнителям расскрывать?"] = 1;
    in_year("2015", [&] {
        ReportValues v = polyclinic(6, 6, 0);
        v.vidatt = 2;
        make(4, v);
        v.end = 7;
        make(4, v);
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 2u);
    expect_golden(viewed_[0].text, "svod10_fund_holder_debts_june_2015.txt");
    expect_golden(viewed_[1].text, "svod10_fund_holder_debts_june_july_2015.txt");
    // The merged row's last five columns: "Итого" and the debt columns after it.
    auto debts = [](const std::string& text) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const auto c = cells(line);
            if (!c.empty() && c[0] == "Итого по Мед.орг.") return std::vector<std::string>(c.end() - 5, c.end());
        }
        return std::vector<std::string>{};
    };
    // June: 50000 per capita less 60000 of the executors is a debt of 10000, folded back into "Итого"; with
    // the 4000 before it 14000 is carried, and the settlement is the total, nothing being repaid.
    EXPECT_EQ(debts(viewed_[0].text),
              (std::vector<std::string>{"-12000.00", "4000.00", "-12000.00", "14000.00", "10000.00"}));
    // June and July: the debt before the period stays June's, July's 30000 to spare repays the 14000, nothing
    // is carried out of July (its column drops), and the settlements of the two months add up.
    EXPECT_EQ(debts(viewed_[1].text),
              (std::vector<std::string>{"18000.00", "4000.00", "4000.00", "10000.00", "14000.00"}));
    // The fund-holder's own settlement is recomputed at the last month: its total less the earlier debt.
    EXPECT_NE(viewed_[1].text.find("│ 88000.00│4000.00│ 84000.00│"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// Layouts of later years on the fixture's lines, one МО each: the hospital of October to December 2016 with the
// extra funds taken in and the repeated volumes left out (both notes in the title), all care of August 2016 for "Вид МП"
// 4 (the hospital read for care parts 1, 7 and 9 into one row per key), the polyclinic of March 2019 and of
// March 2022 (the paraclinic question of 2020 on), the ambulance of March 2024 (a call without a tariff date
// is not paid), and the paraclinic of March 2021, alone and in all care with the paraclinic question.
TEST_F(Svod10Run, LaterYears) {
    answers_["Запрос|Включать данные о доп.финансировании из средств МБТ субъекта ?"] = 1;
    answers_["Запрос|Исключить повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?"] = 2;
    answers_["Запрос|Данные по КТ, МРТ включать в Справку?"] = 1;
    answers_["Запрос|Данные по параклинике включать в Справку?"] = 1;
    struct Case {
        const char* year;
        long npp;
        int beg, end, vid, vidstac, form;
        const char* golden;
        int repeated = 2;  // the answer to the repeated volumes' question
    };
    const Case cases[] = {
        {"2016", 1, 10, 12, 2, 0, 1202, "svod10_hospital_extra_funds_2016.txt", 1},
        {"2016", 1, 8, 8, 14, 4, 1205, "svod10_all_care_vidmp4_2016.txt"},
        {"2019", 2, 3, 3, 1, 0, 1201, "svod10_polyclinic_mo_2019.txt"},
        {"2022", 1, 3, 3, 1, 0, 1201, "svod10_polyclinic_mo_2022.txt"},
        {"2024", 5, 3, 3, 4, 0, 0, "svod10_ambulance_mo_2024.txt"},
        {"2021", 5, 3, 3, 3, 0, 0, "svod10_paraclinic_mo_2021.txt"},
        {"2021", 5, 3, 3, 14, 0, 0, "svod10_all_care_paraclinic_2021.txt"},
    };
    in_year("2016", [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.golden);
            viewed_.clear();
            shell::open_year(c.year);
            answers_["Запрос|Исключить повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?"] =
                c.repeated;
            ReportValues v = polyclinic(c.beg, c.end, 0);
            v.vid = c.vid, v.vidstac = c.vidstac;
            make(c.npp, v);
            EXPECT_EQ(told_, std::vector<std::string>{});
            ASSERT_EQ(viewed_.size(), 1u);
            if (c.form) {
                EXPECT_EQ(viewed_[0].doc, c.form);
            }
            expect_golden(viewed_[0].text, c.golden);
            if (c.repeated == 1) {
                EXPECT_NE(viewed_[0].text.find("(исключены повторно"), std::string::npos);
            }
        }
    });
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// The hospital of 2018 (a financed МО that holds no fund, attachment view 1, one month, plain lines): "Итого|по
// р/в" of the МО is the plain sum of SUM_K + SUM1_K + SUM_CARE_K of its stays, and each insurer's row its part.
TEST_F(Svod10Run, HospitalCrossCheck2018) {
    answers_["Запрос|Включать данные о доп.финансировании из средств МБТ субъекта ?"] = 2;
    answers_["Запрос|Исключить повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?"] = 2;
    in_year("2018", [&] {
        ReportValues v = polyclinic(3, 3, 0);
        v.vid = 2;
        make(3, v);
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    expect_golden(viewed_[0].text, "svod10_hospital_mo_2018.txt");
    // Column 5 "Итого|по р/в": 7100.00 + 5050.00 + 550.00 + 3000.30 for the МО, the insurers' rows adding up to it.
    std::istringstream in(viewed_[0].text);
    Num mo, insurers;
    for (std::string line; std::getline(in, line);) {
        const auto c = cells(line);
        if (c.size() < 6 || c[4].empty() || !Num::parse(c[4])) continue;
        if (c[0].rfind("ГБУЗ", 0) == 0) mo = num(c[4]);
        else if (c[0].rfind("-", 0) == 0) insurers += num(c[4]);
    }
    EXPECT_EQ(mo, *Num::parse("15700.30"));
    EXPECT_EQ(insurers, mo);
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// All territories in June 2015 with the attachment view 2, where МО 4 is a fund-holder with both sets: the four
// documents, then the insurer 53 alone by territory and by territory and МО (the executors under its set).
TEST_F(Svod10Run, AllTerritoriesWithAFundHolder2015) {
    in_year("2015", [&] {
        ReportValues v = polyclinic(6, 6, 2);
        v.vidatt = 2;
        answers_["Запрос|Посмотрим Сводную справку по ВСЕМ СМО?"] = 1;
        for (int k : {term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_DOWN,
                      term::K_ENTER, term::K_ESC})
            term::con().put_key(k);
        make(4, v);
        answers_["Запрос|Посмотрим Сводную справку по ВСЕМ СМО?"] = 2;
        for (int k : {term::K_ENTER, term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_ESC})
            term::con().put_key(k);
        make(4, v);
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 6u);
    const char* goldens[] = {"svod10_fund_holder_region_ter_smo_2015.txt", "svod10_fund_holder_region_smo_ter_2015.txt",
                             "svod10_fund_holder_region_smo_2015.txt",     "svod10_fund_holder_region_ter_2015.txt",
                             "svod10_fund_holder_region_one_insurer_2015.txt",
                             "svod10_fund_holder_region_mo_one_insurer_2015.txt"};
    for (std::size_t i = 0; i < 6; ++i) {
        expect_golden(viewed_[i].text, goldens[i]);
        EXPECT_EQ(totals_line(viewed_[i].text), totals_line(viewed_[i < 4 ? 0 : 4].text)) << goldens[i];
    }
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// The fund-holder МО 4 in March 2023 with a per-capita tariff of type 8 beside its basic one: column 13 names
// what it includes.
TEST_F(Svod10Run, FundHolderWithTariffType8In2023) {
    answers_["Запрос|Данные по МО-Исполнителям расскрывать?"] = 2;
    answers_["Запрос|Данные по параклинике включать в Справку?"] = 2;
    answers_["Запрос|Включать данные о доп.финансировании из средств МБТ субъекта ?"] = 2;
    answers_["Запрос|Исключить повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?"] = 2;
    in_year("2023", [&] {
        ReportValues v = polyclinic(3, 3, 0);
        v.vidatt = 2;
        make(4, v);
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    expect_golden(viewed_[0].text, "svod10_fund_holder_tariff8_2023.txt");
    // 1000 attached at 40.00 and 5.00: the basic 40000 and, in "Всего по МО-ФД (вкл. рез-ть)", 45000.
    EXPECT_NE(viewed_[0].text.find("(вкл. рез-ть)"), std::string::npos);
    EXPECT_NE(viewed_[0].text.find("│40000.00│     45000.00│"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// paidBy 4 in 2012: programmes 1 and 3 are read, the single-channel amounts landing in their own columns.
TEST_F(Svod10Run, PaidBy4In2012) {
    in_year("2012", [&] {
        ReportValues v = polyclinic(3, 3, 0);
        v.vidtar = 4;
        make(2, v);
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    expect_golden(viewed_[0].text, "svod10_polyclinic_paid_by4_2012.txt");
    // "Итого к|оплате" is the territorial programme's 400.00 and the single channel's 120.00.
    EXPECT_NE(viewed_[0].text.find("│400.00│120.00│  120.00│ 0.00│520.00│"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// The paraclinic debt of the fund-holder МО 4 as an ordering МО in all care of 2017: in March it owes 300 from
// before and its referral to МО 1 costs 100, nothing of its own to pay them from; in April its per-capita 1000
// covers the 400 owed. March alone, and March with April carried into one period.
TEST_F(Svod10Run, ParaclinicDebtCarried2017) {
    answers_["Запрос|Данные по МО-Исполнителям расскрывать?"] = 2;
    answers_["Запрос|Данные по КТ, МРТ включать в Справку?"] = 1;
    answers_["Запрос|Исключить повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?"] = 2;
    in_year("2017", [&] {
        ReportValues v = polyclinic(3, 3, 0);
        v.vid = 14, v.vidatt = 2;
        make(4, v);
        v.end = 4;
        make(4, v);
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 2u);
    expect_golden(viewed_[0].text, "svod10_paraclinic_debt_march_2017.txt");
    expect_golden(viewed_[1].text, "svod10_paraclinic_debt_march_april_2017.txt");
    using V = std::vector<std::string>;
    auto debts = [](const std::string& text, const std::string& label) {
        return under(text, label, {"Долг|пред.|пер.|МО-Зак.", "Итого|к оплате", "Долг|переход|МО-Зак"});
    };
    // March: the referral's -100 leaves nothing to pay the 300 from: 400 is carried and the referral is taken
    // off the total; the fund-holder's own set, with nothing to pay from, carries its 300.
    EXPECT_EQ(debts(viewed_[0].text, "Итого по Мед.орг."), (V{"300.00", "0.00", "400.00"}));
    EXPECT_EQ(debts(viewed_[0].text, "МО-ФД (МО-Заказчик)"), (V{"300.00", "", "300.00"}));
    // March and April: April's 1000 pays the 400 owed, so 600 is paid; the debt before the period stays March's
    // 300 and nothing is carried out of April (its column drops); the fund-holder pays its 1000 less the 300.
    EXPECT_EQ(debts(viewed_[1].text, "Итого по Мед.орг."), (V{"300.00", "600.00", "-"}));
    EXPECT_EQ(debts(viewed_[1].text, "МО-ФД (МО-Заказчик)"), (V{"300.00", "700.00", "-"}));
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// The debts of the fund-holder МО 4 of June and July 2015 in the two all-care forms: their debt columns are those
// of the polyclinic document of the same МО and periods (FundHolderDebtsCoveredAndCarried2015).
TEST_F(Svod10Run, FundHolderDebtsInAllCare2015) {
    answers_["Запрос|Данные по МО-Исполнителям расскрывать?"] = 2;
    answers_["Запрос|Данные по КТ, МРТ включать в Справку?"] = 2;
    struct Case {
        int kind;
        const char *earlier, *carried, *june, *june_july;
    };
    const Case cases[] = {
        {10, "Долг|пред.|пер.", "Долг|переход", "svod10_fund_holder_debts_kind10_june_2015.txt",
         "svod10_fund_holder_debts_kind10_june_july_2015.txt"},
        {14, "Долг|пред.|пер.|МО-ФД", "Долг|переход|МО-ФД", "svod10_fund_holder_debts_all_care_june_2015.txt",
         "svod10_fund_holder_debts_all_care_june_july_2015.txt"},
    };
    using V = std::vector<std::string>;
    in_year("2015", [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            viewed_.clear();
            ReportValues v = polyclinic(6, 6, 0);
            v.vid = c.kind, v.vidatt = 2;
            make(4, v);
            v.end = 7;
            make(4, v);
            EXPECT_EQ(told_, std::vector<std::string>{});
            ASSERT_EQ(viewed_.size(), 2u);
            expect_golden(viewed_[0].text, c.june);
            expect_golden(viewed_[1].text, c.june_july);
            // The merged row of the insurer (the last of its rows): June carries 14000 out of the 4000 before it
            // and its debt of 10000; over June and July the debt before the period stays June's, nothing is carried
            // out of July, and the settlements add up.
            const auto debts = [&](const std::string& text) {
                return under(text, "-АО \"Альфа-Мед\"", {c.earlier, "Итого|к оплате", c.carried});
            };
            EXPECT_EQ(debts(viewed_[0].text), (V{"4000.00", "-12000.00", "14000.00"}));
            EXPECT_EQ(debts(viewed_[1].text), (V{"4000.00", "4000.00", "-"}));
        }
    });
    // All care recomputes the fund-holder's own settlement at the last month: its total less the earlier debt.
    EXPECT_EQ(under(viewed_[1].text, "МО-ФД (МО-Заказчик)", {"Долг|пред.|пер.|МО-ФД", "Итого|к оплате"}),
              (V{"4000.00", "84000.00"}));
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// Every row of every polyclinic golden of the runs above closes: the final "Итого" is the statements'
// "Итого" with the supplements (preventive examinations, partial fund-holding) less the deductions' "Итого".
// The columns are found by their headings, an empty or hidden one counting as zero.
TEST(Svod10Goldens, PolyclinicRowsClose) {
    namespace fs = std::filesystem;
    int documents = 0;
    for (const auto& e : fs::directory_iterator(fs::path(TARVEL_TEST_DIR) / "reports/golden")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("svod10_", 0) != 0) continue;
        std::ifstream f(e.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::string first = text.substr(0, text.find('\n'));
        const std::string kind = "по поликлинике";
        const std::size_t at = first.find(kind);
        if (at == std::string::npos || first.compare(at + kind.size(), 1, ",") == 0) continue;
        SCOPED_TRACE(name);
        ++documents;
        const auto h = headings(text);
        const int statements = column(h, "Итого", "Суммы по р/вед"), deductions = column(h, "Итого", "Снятие"),
                  final_total = column(h, "Итого"), examinations = column(h, "Допл.|за|проф-|осмот|ры"),
                  fund_holding = column(h, "Част.|фондо|держа|ние");
        ASSERT_GE(statements, 0);
        ASSERT_GE(final_total, 0);
        std::istringstream in(text);
        int closed = 0;
        for (std::string line; std::getline(in, line);) {
            const auto c = cells(line);
            if (c.size() != h.size() || c[0] == "1") continue;  // the column numbers' row
            auto value = [&](int i) -> std::optional<Num> {
                if (i < 0 || c[static_cast<std::size_t>(i)].empty()) return Num();
                return Num::parse(c[static_cast<std::size_t>(i)]);
            };
            const auto s = value(statements), d = value(deductions), t = value(final_total), e1 = value(examinations),
                       e2 = value(fund_holding);
            if (!s || !d || !t || !e1 || !e2) continue;
            EXPECT_EQ(t->to_text(2), (*s + *e1 + *e2 - *d).to_text(2)) << line;
            if (!t->is_zero()) ++closed;
        }
        EXPECT_GT(closed, 0);
    }
    EXPECT_GE(documents, 15);
}

}  // namespace
}  // namespace tarvel::reports::certificates
