// Mode 9, the payment certificate of the years before 2012, through the dispatcher on the report fixture:
// its documents against goldens with the identities every printed table keeps, the insurer question, the
// attachment gate and the no-data message.

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/keys.hpp"
#include "platform/value/vars.hpp"
#include "reports/report_fixture.hpp"
#include "reports/certificates/expertise_tables.hpp"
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

// The closing identity of a kind's rows: "Всего" (`owed`) = "Итого" (`amount`) + the supplements - the
// deductions; `sums` are the columns a block's total row adds up from its insurer rows.
struct Identity {
    int amount, owed;
    std::vector<int> plus, minus, sums;
};
// Polyclinic: c19 = c11 + c12 + c13 - (c14..c18).
const Identity kPolyclinic{11, 19, {12, 13}, {14, 15, 16, 17, 18}, {2, 11, 19}};
// Hospital (from mid-2007, before 2018): c29 = c21 + c28 - (c23..c27), c21 the amount with the paraclinic.
const Identity kHospital{21, 29, {28}, {23, 24, 25, 26, 27}, {14, 21, 29}};

// The identities every printed table keeps: the closing identity on every row; "Итого по договорам" is
// the sum of the insurer rows above it; and the insurer rows of a block add up, in whole roubles, to the
// block's total row. In an МО/insurer table a block is a unit's row (a label of its own) followed by its
// insurer rows ("-" + the insurer); in an insurer/МО table (`by_key`) a block is an insurer's row
// followed by its units' rows. Rows labelled from a blank (head rows, executors, subtotals) are no part of
// a block.
void expect_identities(const GenRows& rows, const Identity& id, bool by_key = false) {
    int checked = 0;
    std::vector<const std::vector<Value>*> parts;
    const std::vector<Value>* head = nullptr;
    auto close_block = [&] {
        if (head && !parts.empty()) {
            for (int c : id.sums) {
                Num sum;
                for (const auto* r : parts) sum += cell(*r, c);
                EXPECT_EQ(sum, cell(*head, c)) << "c" << c << " of the block of " << label(*head);
            }
        }
        parts.clear();
        head = nullptr;
    };
    for (const auto& r : rows) {
        if (r.size() < static_cast<std::size_t>(id.owed)) continue;
        Num owed = cell(r, id.amount);
        for (int c : id.plus) owed += cell(r, c);
        for (int c : id.minus) owed -= cell(r, c);
        EXPECT_EQ(cell(r, id.owed), owed) << label(r);
        ++checked;
        const std::string raw = text::to_utf8(r.at(0).text());
        const std::string l = label(r);
        const bool dashes = l.find("---") != std::string::npos;
        const bool insurer = raw.rfind("-", 0) == 0 && !dashes;
        const bool unit = !l.empty() && !dashes && raw.rfind(" ", 0) != 0 && !insurer;
        if (l == "Итого по договорам") {
            Num contracts;
            for (const auto* x : parts) contracts += cell(*x, id.owed);
            EXPECT_EQ(cell(r, id.owed), contracts);
        } else if (by_key ? unit : insurer) {
            parts.push_back(&r);
        } else if ((by_key ? insurer : unit) && !cell(r, id.sums.front()).is_zero()) {
            close_block();
            head = &r;
        }
    }
    close_block();
    EXPECT_GT(checked, 0);
}

// The insurer table's totals line (the generator totals the cells left numbers) counts each statement line
// once: it equals the whole's row of the МО table.
void expect_insurer_totals(const GenRows& insurers, const GenRows& units, const Identity& id) {
    for (int c : id.sums) {
        Num sum;
        for (const auto& r : insurers)
            if (!r.at(static_cast<std::size_t>(c - 1)).is_text()) sum += cell(r, c);
        EXPECT_EQ(sum, cell(units.at(0), c)) << "c" << c << " of the totals line";
    }
}

// The МО table's totals line (the generator totals the cells left numbers) is its whole's row, the
// territory's or the region's: the МО rows and the parts of the whole below it are text.
void expect_totals_line_is_the_whole(const std::string& text, const std::string& whole) {
    std::istringstream in(text);
    std::vector<Num> totals, row;
    bool have_totals = false;
    const std::string mark = "ИТОГО :";
    for (std::string line; std::getline(in, line);) {
        if (const auto at = line.find(mark); at != std::string::npos) {
            have_totals = true;
            std::istringstream words(line.substr(at + mark.size()));
            for (std::string w; words >> w;) totals.push_back(Num::parse(w).value_or(Num(-999999)));
        } else if (const auto cells = testing::table_cells(line); row.empty() && !cells.empty() && cells[0] == whole) {
            for (std::size_t i = 1; i < cells.size(); ++i)
                row.push_back(cells[i].empty() ? Num() : Num::parse(cells[i]).value_or(Num(-999999)));
        }
    }
    ASSERT_TRUE(have_totals) << "no totals line";
    ASSERT_FALSE(row.empty()) << "no row of " << whole;
    EXPECT_EQ(totals, row);
}

void expect_polyclinic_identities(const GenRows& rows, bool by_key = false) {
    expect_identities(rows, kPolyclinic, by_key);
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

// The city's three МО of January 2010, one with the insurers' withheld sums, advance and part-funding.
TEST_F(Mode9, PolyclinicOfATerritoryGivesFourTables) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 1;
    in_year("2010", [&] { make(2, values(1, 1, 1)); });
    ASSERT_EQ(docs_.size(), 4u);
    int mo_rows = 0;
    for (const auto& r : docs_[3].rows)
        for (const char* mo : {"ГБУЗ \"Городская поликлиника № 2\"", "ГБУЗ \"Детская городская больница\"",
                               "ГБУЗ \"Городская больница № 116\""})
            mo_rows += label(r) == mo;
    EXPECT_EQ(mo_rows, 3);
    const char* names[] = {"svod9_territory_mo_smo.txt", "svod9_territory_smo_mo.txt", "svod9_territory_smo.txt",
                           "svod9_territory_mo.txt"};
    for (std::size_t i = 0; i < 4; ++i) expect_golden(docs_[i].text, names[i]);
    expect_polyclinic_identities(docs_[0].rows);
    expect_polyclinic_identities(docs_[1].rows, true);
    expect_polyclinic_identities(docs_[2].rows);
    expect_polyclinic_identities(docs_[3].rows);
    expect_insurer_totals(docs_[2].rows, docs_[3].rows, kPolyclinic);
    expect_totals_line_is_the_whole(docs_[3].text, "г. Светлоград");
}

// All territories of the first quarter of 2010: the city (January) and the fund-holder's district (March),
// each a unit of the four tables under the region.
TEST_F(Mode9, PolyclinicOfTheRegionGivesFourTablesByTerritory) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 1;
    in_year("2010", [&] { make(2, values(1, 3, 2)); });
    ASSERT_EQ(docs_.size(), 4u);
    EXPECT_NE(docs_[0].title.find("(в разрезе тер/СМО)"), std::string::npos);
    EXPECT_NE(docs_[1].title.find("(в разрезе СМО/тер)"), std::string::npos);
    const char* names[] = {"svod9_region_ter_smo.txt", "svod9_region_smo_ter.txt", "svod9_region_smo.txt",
                           "svod9_region_ter.txt"};
    for (std::size_t i = 0; i < 4; ++i) {
        expect_golden(docs_[i].text, names[i]);
        expect_polyclinic_identities(docs_[i].rows, i == 1);
    }
    EXPECT_NE(docs_[3].text.find("Ларимская область"), std::string::npos);
    expect_insurer_totals(docs_[2].rows, docs_[3].rows, kPolyclinic);
    expect_totals_line_is_the_whole(docs_[3].text, "Ларимская область");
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
    for (std::size_t i = 0; i < 4; ++i) {
        expect_golden(docs_[i].text, names[i]);
        expect_identities(docs_[i].rows, kHospital, i == 1);
    }
    expect_insurer_totals(docs_[2].rows, docs_[3].rows, kHospital);
    expect_totals_line_is_the_whole(docs_[3].text, "г. Светлоград");
}

TEST_F(Mode9, HospitalOfOneMo) {
    in_year("2010", [&] { make(1, values(1, 1, 0, 2)); });
    ASSERT_EQ(docs_.size(), 1u);
    EXPECT_NE(docs_[0].title.find("Справка об оплате мед.услуг по стационару|"), std::string::npos);
    expect_golden(docs_[0].text, "svod9_hospital_mo.txt");
    expect_identities(docs_[0].rows, kHospital);
}

// The care of the people attached to the fund-holder, inside the attachment window of its time: each
// insurer row of the executor set is followed by the МО that gave the care.
TEST_F(Mode9, AttachedToAFundHolderShowsTheExecutors) {
    in_year("2010", [&] {
        Vars::global().set("CBEGATTACH", Value("200912"));
        Vars::global().set("CENDATTACH", Value("201012"));
        ReportValues v = values(3, 3, 0);
        v.vidatt = 2;
        make(4, v);
    });
    ASSERT_EQ(docs_.size(), 1u);
    expect_golden(docs_[0].text, "svod9_attached_executors.txt");
    expect_polyclinic_identities(docs_[0].rows);
}

// The expertise deductions of September's registers in the certificate of October 2010, inside the
// attachment window of its time, on the rows of their insurers.
TEST_F(Mode9, ExpertiseDeductionsInTheirColumn) {
    in_year("2010", [&] {
        Vars::global().set("CBEGATTACH", Value("200912"));
        Vars::global().set("CENDATTACH", Value("201012"));
        ASSERT_TRUE(test::expertise_tables(home_ + "EXPERTIZ/"));
        ASSERT_TRUE(test::open_expertise_tables(home_ + "EXPERTIZ/"));
        make(116, values(10, 10, 0));
    });
    ASSERT_EQ(docs_.size(), 1u);
    expect_golden(docs_[0].text, "svod9_expertise.txt");
    expect_polyclinic_identities(docs_[0].rows);
    EXPECT_EQ(cell(docs_[0].rows.at(0), 17), Num(155));
}

// "Договора по СМО объединять": the contracts of an insurer are one row named by the insurer, and the
// certificate's totals stay those of the contracts apart.
TEST_F(Mode9, ContractsJoinedByInsurer) {
    in_year("2010", [&] {
        make(2, values(1, 1, 0));
        ReportValues v = values(1, 1, 0);
        v.alldogsmo = true;
        make(2, v);
    });
    ASSERT_EQ(docs_.size(), 2u);
    EXPECT_EQ(docs_[0].title.find("(объединены договора по СМО)"), std::string::npos);
    EXPECT_NE(docs_[1].title.find("|(объединены договора по СМО)"), std::string::npos);
    for (int c : {2, 11, 12, 19}) EXPECT_EQ(cell(docs_[1].rows.at(0), c), cell(docs_[0].rows.at(0), c)) << "c" << c;
    std::vector<std::string> insurers;
    for (const auto& r : docs_[1].rows)
        if (label(r).rfind("-", 0) == 0) insurers.push_back(label(r));
    EXPECT_EQ(insurers, (std::vector<std::string>{"-АО \"Альфа-Мед\"", "-ООО \"Бета-Полис\""}));
    expect_polyclinic_identities(docs_[1].rows);
}

// A hospital is a fund-holder only inside the attachment window, here the one of its time.
TEST_F(Mode9, HospitalOfAFundHolderMoHasItsBlocks) {
    in_year("2010", [&] {
        Vars::global().set("CBEGATTACH", Value("200912"));
        Vars::global().set("CENDATTACH", Value("201012"));
        make(4, values(3, 3, 0, 2));
    });
    ASSERT_EQ(docs_.size(), 1u);
    expect_golden(docs_[0].text, "svod9_hospital_fund_holder.txt");
    EXPECT_NE(docs_[0].text.find("МО-Фондодержатель"), std::string::npos);
    EXPECT_NE(docs_[0].text.find("Итого по Мед.орг."), std::string::npos);
    expect_identities(docs_[0].rows, kHospital);
}

// "Нет" to all insurers and the second of the picker's list (by name): the insurer 57 alone, by МО.
TEST_F(Mode9, OneInsurerOfATerritory) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 2;
    in_year("2010", [&] {
        for (int k : {term::K_DOWN, term::K_ENTER}) hl_->feed(k);
        make(2, values(1, 1, 1));
    });
    ASSERT_EQ(docs_.size(), 1u);
    EXPECT_NE(docs_[0].title.find("(в разрезе СМО/МО)|(СМО ООО \"Бета-Полис\")"), std::string::npos);
    EXPECT_EQ(docs_[0].text.find("Альфа"), std::string::npos);
    expect_golden(docs_[0].text, "svod9_one_insurer.txt");
    expect_polyclinic_identities(docs_[0].rows, true);
}

// The insurer 57 alone in the fund-holder's territory in March: the fund-holder's own set keeps its row of
// the insurer, its executor set, which has none, is left out, and the other МО's executor set stays.
TEST_F(Mode9, OneInsurerKeepsTheFundHoldersSetThatHasIt) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 2;
    in_year("2010", [&] {
        for (int k : {term::K_DOWN, term::K_ENTER}) hl_->feed(k);
        make(4, values(3, 3, 1));
    });
    ASSERT_EQ(docs_.size(), 1u);
    std::vector<std::string> labels;
    for (const auto& r : docs_[0].rows) {
        if (label(r).empty()) continue;
        const Num owed = cell(r, 19);
        labels.push_back(label(r) + (owed.is_zero() ? "" : " " + text::alltrim(str(owed, 10, 0))));
    }
    const std::string fh = "ГБУЗ \"Озерская районная больница\" 1001", other = "ООО \"Медицинский центр Здоровье\" 400";
    EXPECT_EQ(labels, (std::vector<std::string>{"-ООО \"Бета-Полис\"", "МО-Фондодержатель 1001", fh,
                                                "МО-Исполнитель 400", other, "Итого по Мед.орг.", fh, other}));
    expect_polyclinic_identities(docs_[0].rows, true);
}

// The hospital care of the city's МО for the insurer 53 alone (first in the picker's list, by name): its rows
// by МО, money only.
TEST_F(Mode9, HospitalOfOneInsurer) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 2;
    in_year("2010", [&] {
        hl_->feed(term::K_ENTER);
        make(1, values(1, 1, 1, 2));
    });
    ASSERT_EQ(docs_.size(), 1u);
    EXPECT_NE(docs_[0].title.find("(в разрезе СМО/МО)|(СМО АО \"Альфа-Мед\")"), std::string::npos) << docs_[0].title;
    EXPECT_EQ(docs_[0].text.find("Бета"), std::string::npos);
    expect_golden(docs_[0].text, "svod9_hospital_one_insurer.txt");
    expect_identities(docs_[0].rows, kHospital, true);
}

// Over the whole region with the insurer 57 alone: its rows by territory.
TEST_F(Mode9, OneInsurerOfTheRegion) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 2;
    in_year("2010", [&] {
        for (int k : {term::K_DOWN, term::K_ENTER}) hl_->feed(k);
        make(2, values(1, 1, 2));
    });
    ASSERT_EQ(docs_.size(), 1u);
    EXPECT_NE(docs_[0].title.find("(в разрезе СМО/тер)|(СМО ООО \"Бета-Полис\")"), std::string::npos);
    EXPECT_EQ(docs_[0].text.find("Альфа"), std::string::npos);
    expect_golden(docs_[0].text, "svod9_one_insurer_region.txt");
    expect_polyclinic_identities(docs_[0].rows, true);
}

// "по р/вед + идентиф.": both kinds of lines of each month, less the care of the period's earlier months
// presented with a treatment date, taken off once.
TEST_F(Mode9, StatementAndIdentifiedLines) {
    std::map<int, Num> amount;
    in_year("2011", [&] {
        for (int report_kind : {1, 2, 3}) {
            ReportValues v = values(2, 3, 0);
            v.vidoth = report_kind;
            docs_.clear();
            make(2, v);
            ASSERT_EQ(docs_.size(), 1u) << report_kind;
            amount[report_kind] = cell(docs_[0].rows.at(0), 2);
        }
    });
    EXPECT_EQ(amount[3], amount[1] + amount[2] - Num(70)) << str(amount[1], 10, 0) << " " << str(amount[2], 10, 0);
    EXPECT_NE(docs_[0].title.find("расчетная ведомость и идентифицированные"), std::string::npos) << docs_[0].title;
    expect_golden(docs_[0].text, "svod9_statement_and_identified.txt");
    expect_polyclinic_identities(docs_[0].rows);
}

// The report itself: one МО's document in the viewer as the general certificate; several МО give the menu of
// the four documents, each opened in the viewer from its own file with the kind's form.
TEST_F(Mode9, ViewerAndMenuOfTheDocuments) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 1;
    in_year("2010", [&] {
        report_mode(9)->build = SVOD9;
        std::vector<std::string> text;
        auto run_on = [&](long npp, const ReportValues& v) {
            dbf::Area* l = dbf::ws().area("LPU");
            ASSERT_TRUE(l && dbf::seek_in(l, 1, Value(str(Num(npp), 4))));
            MAKEDOC(9, v, text);
        };
        run_on(2, values(1, 1, 0));
        hl_->feed({term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_DOWN,
                   term::K_ENTER, term::K_ESC});
        run_on(2, values(1, 1, 1));
        hl_->feed({term::K_DOWN, term::K_DOWN, term::K_DOWN, term::K_ENTER, term::K_ESC});
        run_on(1, values(1, 1, 1, 2));
    });
    ASSERT_EQ(viewed_.size(), 6u);
    const char* titles[] = {"Справка об оплате мед.услуг общ.",
                            "Справка об оплате мед.услуг по пол-ке(МО/догов.СМО)",
                            "Справка об оплате мед.услуг по пол-ке(догов.СМО/МО)",
                            "Справка об оплате мед.услуг по пол-ке(догов.СМО)    ",
                            "Справка об оплате мед.услуг по пол-ке(МО)          ",
                            "Справка об оплате мед.услуг по стац.(МО)          "};
    const char* files[] = {"SVOD.TXT", "SVOD1.TXT", "SVOD2.TXT", "SVOD3.TXT", "SVOD4.TXT", "SVOD4.TXT"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(viewed_[i].title, titles[i]) << i;
        EXPECT_EQ(std::filesystem::path(viewed_[i].file).filename(), files[i]) << i;
        EXPECT_EQ(viewed_[i].doc, i < 5 ? 1101 : 1102) << i;
    }
    // The documents are those the tables make.
    EXPECT_NE(viewed_[4].text.find("Наименование МО"), std::string::npos);
    EXPECT_NE(viewed_[5].text.find("по стационару"), std::string::npos);
}

// The runs that end without a document: outside the attachment window, with nothing to show, and (silently)
// when no insurer is picked after "Нет".
// The same for the hospital: the care of February presented in March is taken off once, volumes and money.
TEST_F(Mode9, HospitalStatementAndIdentifiedLines) {
    std::map<int, Num> amount, patients;
    in_year("2011", [&] {
        for (int report_kind : {1, 2, 3}) {
            ReportValues v = values(2, 3, 0, 2);
            v.vidoth = report_kind;
            docs_.clear();
            make(1, v);
            ASSERT_EQ(docs_.size(), 1u) << report_kind;
            amount[report_kind] = cell(docs_[0].rows.at(0), 29);
            patients[report_kind] = cell(docs_[0].rows.at(0), 2);
        }
    });
    EXPECT_EQ(amount[3], amount[1] + amount[2] - Num(20000)) << str(amount[1], 10, 0) << " " << str(amount[2], 10, 0);
    EXPECT_EQ(patients[3], patients[1] + patients[2] - Num(2));
    expect_golden(docs_[0].text, "svod9_hospital_statement_and_identified.txt");
    expect_identities(docs_[0].rows, kHospital);
}

TEST_F(Mode9, GateAndNoData) {
    answers_["Запрос|Посмотрим Справку по ВСЕМ СМО?"] = 2;
    in_year("2010", [&] {
        ReportValues gated = values(1, 1, 0);
        gated.vidatt = 2;
        make(2, gated);
        make(930, values(1, 1, 1));
        hl_->feed(term::K_ESC);
        make(2, values(1, 1, 1));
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
