// The hospital documents of "Итоги за период": the five documents of a month by bed profile and settlement,
// by profile group and group, by profile; the high-tech care and standards-of-care tables; the documents
// without data; the day hospital's cost per day over dialysis services; the high-tech group subtotals.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <sstream>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/totals/hospital_docs.hpp"
#include "reports/totals/totals_fixture.hpp"

namespace tarvel::reports::totals {
namespace {


std::string utf8(const TotalsDoc& d) {
    std::string out;
    for (const auto& s : d.lines) out += text::to_utf8(shell::_ATREPL_(s, false)) + "\n";
    return out;
}

// The line of a document that holds `what`, or "".
std::string line_with(const std::string& doc, const std::string& what) {
    const auto at = doc.find(what);
    if (at == std::string::npos) return {};
    const auto from = doc.rfind('\n', at);
    const auto begin = from == std::string::npos ? 0 : from + 1;
    return doc.substr(begin, doc.find('\n', at) - begin);
}

// The words of a line.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The cell of a table's column by its caption's first line, on the line that holds `row`.
std::string cell_under(const std::string& doc, const std::string& caption, const std::string& row) {
    const std::vector<std::string> head = testing::table_cells(line_with(doc, "│" + caption));
    const std::vector<std::string> cells = testing::table_cells(line_with(doc, row));
    for (std::size_t i = 0; i < head.size() && i < cells.size(); ++i)
        if (head[i] == caption) return cells[i];
    return "-";
}

class HospitalDocsTest : public testing::TotalsTest {
protected:
    void SetUp() override {
        TotalsTest::SetUp();
        answers_["Запрос|Включать в оплату койки услуги диализа?"] = 2;
        answers_["Запрос|Модели по МЭС раскрывать ?"] = 1;
    }
    // One month of the document kind `vid`, broken down by settlement.
    static ReportValues values(int vid, int month) {
        ReportValues v = TotalsTest::values(vid, month, month);
        v.vidrazr = 1;
        return v;
    }
    // Runs mode 4 on МО 3, opening each of the hospital documents from their menu in turn; the main document.
    std::string run(const ReportValues& v) {
        auto q = std::make_shared<std::deque<int>>(
            std::deque<int>{term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_DOWN,
                            term::K_ENTER, term::K_DOWN, term::K_ENTER});
        int idles = 0;
        hl_->on_idle([this, q, idles]() mutable {
            hl_->feed(q->empty() ? term::K_ESC : q->front());
            if (!q->empty()) q->pop_front();
            return ++idles < 50;
        });
        dbf::Area* l = dbf::ws().area("LPU");
        EXPECT_NE(l, nullptr);
        if (!l || !dbf::seek_in(l, 1, Value(str(Num(3), 4)))) return {};
        std::vector<std::string> text;
        MAKEDOC(4, v, text);
        std::string out;
        for (const auto& s : text) out += text::to_utf8(shell::_ATREPL_(s, false)) + "\n";
        return out;
    }
    // The documents viewed, as one text with their titles and files.
    std::string viewed_text() const {
        std::string out;
        for (const auto& d : viewed_)
            out += "=== " + d.title + " (" + std::filesystem::path(d.file).filename().string() + ")\n" + d.text;
        return out;
    }
};

// June 2024 by bed profile and settlement: the menu's five documents in order, each with its own rows (the
// unfinished course at 50 % and the short stay at 40 % in their own), the settlement sub-rows as text, the
// reanimation stay's bed-days under "Кол-во" and its visits under "К/дни", the day hospital without data,
// and the closing sums equal to the table's.
TEST_F(HospitalDocsTest, FiveDocumentsBySettlement) {
    auto v = values(2, 6);
    v.vidrazr = 2;
    in_year("2024", [&] { run(v); });
    ASSERT_EQ(viewed_.size(), 5u);
    const char* titles[] = {"Круглосуточный стационар (Общий)", "КС по незакончившим курс лечения",
                            "КС по краткосрочной госпитализации", "Реанимация", "Дневной стационар при КС"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(viewed_[i].title, titles[i]);
        EXPECT_EQ(std::filesystem::path(viewed_[i].file).filename(), "SVOD" + std::to_string(i + 1) + ".TXT");
        EXPECT_EQ(viewed_[i].doc, 4);
    }
    expect_golden(viewed_text(), "totals_hospital_2024.txt");
    const std::string& unfinished = viewed_[1].text;
    EXPECT_NE(unfinished.find(" 50│"), std::string::npos) << unfinished;
    EXPECT_EQ(unfinished.find(" 40│"), std::string::npos);
    EXPECT_NE(viewed_[2].text.find(" 40│"), std::string::npos);
    EXPECT_NE(viewed_[0].text.find("- Др.регионы"), std::string::npos);
    const std::string& rean = viewed_[3].text;
    EXPECT_EQ(cell_under(rean, "Кол-во", "Анестезиология"), "3") << rean;
    EXPECT_EQ(cell_under(rean, "К/дни", "Анестезиология"), "12") << rean;
    EXPECT_NE(viewed_[4].text.find("Дневной стационар при КС\nНет данных за выбранный период \n"), std::string::npos);
    for (const auto& d : viewed_) {
        if (d.text.find("ВСЕГО по стационару") == std::string::npos) continue;
        EXPECT_NE(line_with(d.text, "Сумма б/инд").find("415000.00"), std::string::npos) << d.title;
        EXPECT_NE(line_with(d.text, "Сумма с/инд").find("421500.00"), std::string::npos) << d.title;
    }
}

// By profile group and group: the group rows follow their profile group's row as text, the profile-group
// rows and the row without a group are centred with "-", and the totals line adds those alone (6 stays,
// 409000 without and 414900 with indexation: the whole month but the reanimation); the sums without
// indexation shown.
TEST_F(HospitalDocsTest, ProfileGroupsAndGroups) {
    answers_["Запрос|Показывать суммы без коэффициентов индексации в стационарах всех типов?"] = 1;
    auto v = values(2, 6);
    v.profil = 5;
    in_year("2024", [&] { run(v); });
    ASSERT_EQ(viewed_.size(), 5u);
    const std::string& ks = viewed_[0].text;
    expect_golden(ks, "totals_hospital_groups_2024.txt");
    const std::string kpg = line_with(ks, "-23.");
    ASSERT_FALSE(kpg.empty()) << ks;
    const auto kpg_at = ks.find(kpg), ksg_at = ks.find("│185.");
    EXPECT_LT(kpg_at, ksg_at);
    EXPECT_EQ(cell_under(ks, "Кол-во", "│185."), "2");
    const std::vector<std::string> totals = words(line_with(ks, "ИТОГО :"));
    ASSERT_GE(totals.size(), 6u) << ks;
    EXPECT_EQ(totals[2], "6");
    EXPECT_EQ(totals[4], "409000.00");
    EXPECT_EQ(totals[5], "414900.00");
}

// By bed profile (grouping 1) the documents of the unfinished courses and short stays hold the title, their
// name and no data; a month without any hospital line, and the high-tech day hospitals of a month without
// them, give the one document without data.
TEST_F(HospitalDocsTest, DocumentsWithoutData) {
    auto v = values(2, 6);
    v.profil = 1;
    auto hmp_day = values(15, 6);
    hmp_day.vidstac = 2;
    std::string empty_month, no_hmp_day;
    in_year("2024", [&] {
        run(v);
        viewed_.resize(std::min<std::size_t>(viewed_.size(), 5));
        empty_month = run(values(2, 5));
        no_hmp_day = run(hmp_day);
    });
    ASSERT_EQ(viewed_.size(), 7u);
    const std::string head = viewed_[0].text.substr(0, viewed_[0].text.find("С Т А Ц И О Н А Р"));
    ASSERT_FALSE(head.empty());
    for (std::size_t i : {1u, 2u}) {
        const std::string& d = viewed_[i].text;
        EXPECT_EQ(d.substr(0, head.size()), head);
        const std::string name = i == 1 ? "КС по незакончившим курс лечения"
                                        : "КС по краткосрочной госпитализации (оплата законченного случая в размере 10% и 40% от тарифа)";
        EXPECT_NE(d.find("\n \n" + name + "\nНет данных за выбранный период\n"), std::string::npos) << d;
    }
    EXPECT_EQ(viewed_[5].title, "Итоги за период");
    EXPECT_NE(empty_month.find("Нет данных за выбранный период"), std::string::npos);
    EXPECT_NE(no_hmp_day.find("Дневные стационары всех типов\n  \nНет данных за выбранный период"), std::string::npos)
        << no_hmp_day;
}

// The high-tech stays of June 2024 by settlement: one table of the 24-hour rows, its totals and the footer.
TEST_F(HospitalDocsTest, HighTechCare) {
    auto v = values(2, 6);
    v.vidstac = 2, v.vidrazr = 2;
    std::string doc;
    in_year("2024", [&] { doc = run(v); });
    ASSERT_EQ(viewed_.size(), 1u);
    EXPECT_EQ(viewed_[0].title, "Итоги за период");
    expect_golden(doc, "totals_hospital_hmp_2024.txt");
    EXPECT_EQ(words(line_with(doc, "ИТОГО :")), (std::vector<std::string>{"ИТОГО", ":", "2", "16", "350000.00", "175000.00", "21875.00"}));
    EXPECT_NE(line_with(doc, "Сумма с/инд").find("350000.00"), std::string::npos);
}

// All day hospitals of July 2024 under the high-tech kind: the polyclinic's day stay (by its bed-days) and
// the one at the 24-hour hospital (by its stay days of the statistics) both reach the high-tech table.
TEST_F(HospitalDocsTest, HighTechDayHospitalsOfBothPlaces) {
    auto v = values(15, 7);
    v.vidstac = 2;
    std::string doc;
    in_year("2024", [&] { doc = run(v); });
    ASSERT_EQ(viewed_.size(), 1u);
    expect_golden(doc, "totals_day_hmp_2024.txt");
    EXPECT_NE(doc.find("Высокотехнологичная медицинская помощь в ДС"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("Нет данных"), std::string::npos) << doc;
    EXPECT_EQ(cell_under(doc, "К/дни", "80000.00"), "5") << doc;
    EXPECT_EQ(cell_under(doc, "К/дни", "120000.00"), "6") << doc;
    EXPECT_EQ(words(line_with(doc, "ИТОГО :")),
              (std::vector<std::string>{"ИТОГО", ":", "2", "11", "200000.00", "100000.00", "18181.82"}))
        << doc;
}

// The standards of care of March 2012 by settlement: the 24-hour stays of one standard and model in one row
// (the fund-only one too, with every payer taken), then the reanimation table.
TEST_F(HospitalDocsTest, StandardsOfCare) {
    auto v = values(2, 3);
    v.vidtar = 2, v.tarmes = 3, v.vidrazr = 2;
    std::string doc;
    in_year("2012", [&] { doc = run(v); });
    expect_golden(doc, "totals_hospital_mes_2012.txt");
    EXPECT_NE(doc.find("Реанимация"), std::string::npos);
    const std::vector<std::string> totals = words(line_with(doc, "ИТОГО :"));
    EXPECT_NE(std::find(totals.begin(), totals.end(), "4500.00"), totals.end()) << doc;
}

// Printer rules the month's documents do not reach.
using HospitalPrinters = testing::ReportTest;

// The day hospital: a row without cases takes its cost per day over its dialysis services; the dialysis
// rows follow in their own table, the second-pass row as text.
TEST_F(HospitalPrinters, DayHospitalCostPerDayOverServicesAndDialysis) {
    std::string text;
    in_year("2024", [&] {
        HospSection ds(17), dial(9);
        const RowKey with{std::string("Терапия"_cp), std::string("взр"_cp), 100, 0};
        const RowKey without{std::string("Нефрология"_cp), std::string("взр"_cp), 100, 0};
        for (auto [c, x] : {std::pair{4, 2}, {5, 10}, {7, 1000}}) ds.add(with, nullptr, c, Num(x));
        for (auto [c, x] : {std::pair{5, 3}, {7, 900}, {8, 3}, {9, 600}}) ds.add(without, nullptr, c, Num(x));
        const RowKey flagged{std::string("Гемодиализ (с диализом)"_cp), std::string("взр"_cp), 100, 0};
        RowKey plain{std::string("Гемодиализ"_cp), std::string("взр"_cp), 100, 3};
        for (const RowKey& k : {flagged, plain})
            for (auto [c, x] : {std::pair{4, 1}, {5, 4}, {6, 400}}) dial.add(k, nullptr, c, Num(x));
        dial.rows.row(plain).as_text = true;
        PrintOptions o{"2024", 0, false, std::string("Профиль коек"_cp)};
        TotalsDoc d;
        STACDS(d, ds, o, 1, dial);
        text = utf8(d);
    });
    const std::vector<std::string> row = testing::table_cells(line_with(text, "Нефрология"));
    EXPECT_NE(std::find(row.begin(), row.end(), "300.00"), row.end()) << text;  // 900 / 3 services
    const std::vector<std::string> first = testing::table_cells(line_with(text, "Терапия"));
    EXPECT_NE(std::find(first.begin(), first.end(), "100.00"), first.end()) << text;  // 1000 / 10 days
    EXPECT_NE(text.find("Диализ в ДС"), std::string::npos);
    const std::string dial_totals = line_with(text.substr(text.find("Диализ в ДС")), "ИТОГО :");
    EXPECT_NE(dial_totals.find("400.00"), std::string::npos) << text;
}

// The high-tech table: groups by the first two characters of the group text, each opened by its subtotal
// with the text centred in "-"; the members and their settlement sub-rows are text, so the totals line adds
// the subtotals alone.
TEST_F(HospitalPrinters, HighTechGroupSubtotals) {
    std::string text;
    in_year("2024", [&] {
        HmpRows rows;
        auto add = [&](int id, const char* group, int count, int sum, const char* city) {
            HmpRow& r = rows.row(id, [&](HmpRow& x) {
                x.kind_code = "0" + std::to_string(id), x.group = text::to_cp866(group), x.kind_name = "kind " + std::to_string(id);
            });
            r.cells[6] += Num(count), r.cells[7] += Num(count * 5), r.cells[8] += Num(sum);
            r.subs.push_back(SubRow{text::to_cp866(city), "0001", r.cells});
        };
        add(1, "01. Онкология", 2, 200, "-Город");
        add(2, "01. Онкология (другая)", 1, 50, "-Село");
        add(3, "14. Сердечно-сосудистая хирургия", 1, 300, "-Город");
        TotalsDoc d;
        STACHMP(d, rows, 2, 3);
        text = utf8(d);
    });
    EXPECT_NE(text.find("Высокотехнологичная медицинская помощь в ДС"), std::string::npos);
    const std::string onco = line_with(text, "-01. Онкология-");
    ASSERT_FALSE(onco.empty()) << text;
    EXPECT_NE(onco.find("250.00"), std::string::npos) << onco;
    EXPECT_EQ(text.find("01. Онкология (другая)"), std::string::npos);  // one group, named by its first member
    EXPECT_NE(line_with(text, "-14. Сердечно-сосудистая хирургия").find("300.00"), std::string::npos);
    EXPECT_NE(line_with(text, "ИТОГО :").find("550.00"), std::string::npos) << text;
    EXPECT_NE(line_with(text, "-Село").find("50"), std::string::npos);
}

// A 24-hour stay of place 5 and one of place 9 (through the line rules).
StacRows stays(bool place5, bool place9) {
    StacRows r;
    HospFigures f;
    f.count = 1, f.stat_days = 5, f.sum_b = 500, f.sum_k = 550, f.counts = true;
    StacTargets t;
    t.key = RowKey{std::string("Терапия"_cp), std::string("взр"_cp), 100, 0};
    for (int place : {5, 9}) {
        if ((place == 5 && !place5) || (place == 9 && !place9)) continue;
        BedLine l;
        l.place = place, l.purpose = "К"_cp;
        add_stac(r, l, f, t, StacRules{});
    }
    return r;
}

// The "Всего по пролеченным" block and the narrow name column only when both place kinds were met; without
// reanimation and day-hospital rows their documents say there is no data (with the trailing blank); without
// any row there are no documents.
TEST_F(HospitalPrinters, PlaceKindsAndEmptyDocuments) {
    std::string both, nine, rean, ds;
    bool none = true;
    in_year("2024", [&] {
        const PrintOptions o{"2024", 0, false, std::string("Профиль коек"_cp)};
        TotalsDoc head;
        head.lines = {"Title"};
        HospitalDocs docs;
        ASSERT_TRUE(PSTACALL(docs, head, stays(true, true), o, 1, {}));
        both = utf8(docs.ks);
        HospitalDocs only9;
        ASSERT_TRUE(PSTACALL(only9, head, stays(false, true), o, 1, {}));
        nine = utf8(only9.ks), rean = utf8(only9.rean), ds = utf8(only9.ds);
        HospitalDocs empty;
        none = PSTACALL(empty, head, StacRows{}, o, 1, {});
    });
    EXPECT_NE(both.find("Всего по пролеченным"), std::string::npos) << both;
    EXPECT_NE(both.find("│Терапия" + std::string(13, ' ') + "│"), std::string::npos) << both;
    EXPECT_NE(nine.find("│Терапия" + std::string(33, ' ') + "│"), std::string::npos) << nine;
    EXPECT_EQ(nine.find("Всего по пролеченным"), std::string::npos) << nine;
    EXPECT_NE(nine.find("Пролеченные с/реан."), std::string::npos);
    EXPECT_EQ(rean, "Title\n  \nРеанимация\nНет данных за выбранный период \n");
    EXPECT_EQ(ds, "Title\n  \nДневной стационар при КС\nНет данных за выбранный период \n");
    EXPECT_FALSE(none);
}

}  // namespace
}  // namespace tarvel::reports::totals
