// "Итоги за период" on the report installation: the documents of kinds 1, 3, 11-13, 15, 17 and 18 against
// their goldens, the polyclinic totals against the test's own sum of the year table, the financing and quarter
// partitions, the repeated volumes over months, and the runs that end without a document.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/totals/totals_fixture.hpp"

namespace tarvel::reports::totals {
namespace {

Num N(const char* s) { return Num::val(s); }

class Svod4Test : public testing::TotalsTest {
protected:
    void SetUp() override {
        TotalsTest::SetUp();
        // Questions a run may ask; each test checks what it needs of the answers.
        answers_["Запрос|Посмотрим финансирование ч/з ВСЕ СМО?"] = 1;
    }
    // Runs mode 4 with the navigator on the register row of `npp`; the document's lines in UTF-8.
    std::string run_on(long npp, const ReportValues& v) {
        dbf::Area* l = dbf::ws().area("LPU");
        EXPECT_NE(l, nullptr);
        if (!l || !dbf::seek_in(l, 1, Value(str(Num(npp), 4)))) return {};
        std::vector<std::string> text;
        MAKEDOC(4, v, text);
        std::string out;
        for (const auto& s : text) out += text::to_utf8(shell::_ATREPL_(s, false)) + "\n";
        return out;
    }
    // The closing sum of the polyclinic document after `label` ("Сумма б/инд" or "Сумма с/инд").
    static Num footer(const std::string& doc, const std::string& label) {
        const auto at = doc.rfind(label);
        if (at == std::string::npos) return Num::val("-999999");
        const auto dash = doc.find('-', at);
        return Num::val(text::alltrim(doc.substr(dash + 1, doc.find('\n', dash) - dash - 1)));
    }
};

// The test's own sums over an МО's statement lines of a month (appeals left out), read from the year table in
// a workspace of its own: both population halves, or (from October 2020, when statements no longer keep the
// working population apart) the unsuffixed one alone.
std::pair<Num, Num> plain_sums(const std::string& home, const std::string& year, int mo, int month, bool both) {
    dbf::Workspace w;
    dbf::Area* a = w.use(home + "DAT/ved" + year, "V", dbf::kReadOnly);
    Num b, k;
    if (!a) return {b, k};
    for (a->top(); !a->eof(); a->skip()) {
        if (a->field("NPPLPU").num() != Num(mo) || a->field("MONTH").num() != Num(month)) continue;
        if (a->field("OBR_VIS").num() == Num(1)) continue;
        b += a->field("SUMMA").num() + (both ? a->field("SUMMA1").num() : Num());
        k += a->field("SUM_K").num() + (both ? a->field("SUM1_K").num() : Num());
    }
    return {b, k};
}

// Kind 1 with doctors' and a feldsher's visits, a dispensarisation case, an appeal, the day hospital,
// stomatology and outpatient dialysis (its service line shown flagged and again as text); both footers equal
// the plain sums of the table (the appeal left out, the dialysis service line counted once).
TEST_F(Svod4Test, PolyclinicWithFeldsherStomatologyAndDialysis) {
    std::string doc;
    std::pair<Num, Num> plain;
    in_year("2022", [&] {
        doc = run_on(1, values(1, 3, 3));
        plain = plain_sums(home_, "2022", 1, 3, false);
    });
    ASSERT_EQ(viewed_.size(), 1u);
    EXPECT_EQ(viewed_[0].title, "Итоги за период");
    EXPECT_EQ(viewed_[0].doc, 4);
    expect_golden(doc, "totals_kind1_2022.txt");
    EXPECT_NE(doc.find("\nОбщий"), std::string::npos);
    EXPECT_NE(doc.find("Фельдшера"), std::string::npos);
    EXPECT_EQ(footer(doc, "Сумма б/инд"), plain.first);
    EXPECT_EQ(footer(doc, "Сумма с/инд"), plain.second);
    EXPECT_EQ(plain.second, N("12620"));
    EXPECT_NE(doc.find("(включены повторно поданные объемы МП"), std::string::npos);
}

// Kind 1 of an МО without feldsher lines (both population halves, the unidentified key, a line with a
// treatment date): the footers equal the plain sums; a month without lines says there is no data.
TEST_F(Svod4Test, PolyclinicWithoutFeldsherAndEmptyPeriod) {
    std::string doc, empty;
    std::pair<Num, Num> plain;
    in_year("2013", [&] {
        doc = run_on(2, values(1, 3, 3));
        plain = plain_sums(home_, "2013", 2, 3, true);
        empty = run_on(2, values(1, 5, 5));
    });
    expect_golden(doc, "totals_kind1_2013.txt");
    EXPECT_EQ(doc.find("Фельдшера"), std::string::npos);
    EXPECT_EQ(footer(doc, "Сумма б/инд"), plain.first);
    EXPECT_EQ(footer(doc, "Сумма с/инд"), plain.second);
    EXPECT_EQ(plain.second, N("2299.75"));
    expect_golden(empty, "totals_no_data.txt");
    EXPECT_NE(empty.find("Нет данных за выбранный период"), std::string::npos);
}

TEST_F(Svod4Test, DayHospitalsAndVolumeAndSumDocuments) {
    std::string ds, app, stom;
    in_year("2022", [&] {
        ds = run_on(1, values(15, 3, 3));
        app = run_on(1, values(17, 3, 3));
        stom = run_on(1, values(18, 3, 3));
    });
    expect_golden(ds, "totals_kind15_2022.txt");
    expect_golden(app, "totals_kind17_2022.txt");
    expect_golden(stom, "totals_kind18_2022.txt");
    EXPECT_NE(ds.find("Дневные стационары всех типов"), std::string::npos);
    EXPECT_NE(app.find("Объемы и суммы по АПП"), std::string::npos);
    EXPECT_NE(stom.find("Объемы и суммы по стоматологии"), std::string::npos);
}

// Insured + uninsured = all financing, and the quarter = its three months, for both sums.
TEST_F(Svod4Test, FinancingAndQuarterPartitions) {
    std::map<std::string, std::string> docs;
    in_year("2022", [&] {
        for (int fin : {1, 2, 3}) {
            auto v = values(1, 1, 3);
            v.kvart = 1, v.vidfin = fin;
            docs["fin" + std::to_string(fin)] = run_on(1, v);
        }
        for (int m : {1, 2, 3}) docs["m" + std::to_string(m)] = run_on(1, values(1, m, m));
    });
    for (const char* label : {"Сумма б/инд", "Сумма с/инд"}) {
        const Num all = footer(docs["fin3"], label);
        EXPECT_EQ(footer(docs["fin1"], label) + footer(docs["fin2"], label), all) << label;
        EXPECT_EQ(footer(docs["m1"], label) + footer(docs["m2"], label) + footer(docs["m3"], label), all) << label;
    }
    EXPECT_EQ(footer(docs["fin2"], "Сумма с/инд"), N("11"));
}

// Over March-May with the plan's excess counted and the flag cleared, the volume submitted again is not
// counted in March and subtracted in April and May; the title says so.
TEST_F(Svod4Test, RepeatedVolumesOverMonths) {
    answers_["Запрос|Учитывать повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?"] = 1;
    std::string doc;
    in_year("2022", [&] {
        auto v = values(1, 3, 5);
        v.vidmz = 1;
        doc = run_on(2, v);
    });
    EXPECT_NE(doc.find("(учтены повторно поданные объемы МП, снятые ранее с оплаты по причине превышения МЗ)"),
              std::string::npos);
    EXPECT_EQ(footer(doc, "Сумма с/инд"), N("-1000"));
}

// "~Нет" to all insurers and Esc in the picker: no document, and the year's statements are back under `VED`.
TEST_F(Svod4Test, CancelledInsurerPickerEndsWithTheYearTableBack) {
    answers_["Запрос|Посмотрим финансирование ч/з ВСЕ СМО?"] = 2;
    std::string ved;
    in_year("2013", [&] {
        auto v = values(1, 3, 3);
        v.vidfin = 1, v.vidext = 1;
        hl_->feed(term::K_ESC);
        run_on(2, v);
        dbf::Area* a = dbf::ws().area("VED");
        ved = a ? text::lower(std::filesystem::path(a->file()).filename().string()) : "-";
    });
    EXPECT_TRUE(viewed_.empty());
    EXPECT_EQ(ved, "ved2013.dbf");
}

// The kind-13 volume rows of МО 1 in March, read with the given answers.
std::vector<SectionRow> volume_rows(const ReportValues& v, const std::string& year, const Svod4Answers& a) {
    dbf::Area* l = dbf::ws().area("LPU");
    if (!l || !dbf::seek_in(l, 1, Value(str(Num(1), 4)))) return {};
    ReportRun run;
    run.mode = 4, run.v = v, run.ctx = make_context(4, v, year, false), run.lpu_row = l->recno();
    return svod4_rows(run, a, 0, 0, 1).vol13;
}

Num cell(const std::vector<SectionRow>& rows, int row, int column) {
    return rows.size() >= static_cast<std::size_t>(row) ? rows[static_cast<std::size_t>(row - 1)].cell(column) : Num(-1);
}

// From 2020 a PCR test whose doctor is tagged "{CV19PCR=1}" counts in column 14, a plain one in 13, each in
// the row of its place of care and in row 13; a purpose without a column or a place outside 0-3 nowhere.
TEST_F(Svod4Test, ParaclinicVolumesFrom2020) {
    std::vector<SectionRow> rows;
    in_year("2020", [&] { rows = volume_rows(values(13, 3, 3), "2020", {}); });
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(cell(rows, 6, 14), Num(2));
    EXPECT_EQ(cell(rows, 13, 14), Num(2));
    EXPECT_EQ(cell(rows, 10, 13), Num(3));
    EXPECT_EQ(cell(rows, 13, 13), Num(3));
    Num all;
    for (const auto& r : rows) all += r.cell(5) + r.cell(13) + r.cell(14);
    EXPECT_EQ(all, Num(10));
}

// In 2014 insurer 57 takes the lines of insurer 53 too (and the other way round); the fund's own key not.
TEST_F(Svod4Test, ParaclinicVolumesOfMergedInsurers2014) {
    std::vector<SectionRow> with57, with3;
    in_year("2014", [&] {
        auto v = values(13, 3, 3);
        v.vidfin = 1;
        Svod4Answers a;
        a.insurer = 57;
        with57 = volume_rows(v, "2014", a);
        a.insurer = 3;
        with3 = volume_rows(v, "2014", a);
    });
    EXPECT_EQ(cell(with57, 6, 5), Num(5));
    EXPECT_EQ(cell(with57, 13, 5), Num(5));
    EXPECT_EQ(cell(with3, 6, 5), Num(2));
}

// Identified persons (2011): care of February presented in March with a treatment date on the first of
// February was counted by February's statement and is taken back out; one of a later day stays.
TEST_F(Svod4Test, IdentifiedCareOfAnEarlierMonthTakenBackOut) {
    std::string doc;
    in_year("2011", [&] { doc = run_on(2, values(1, 2, 3)); });
    EXPECT_EQ(footer(doc, "Сумма с/инд"), N("61.20")) << doc;
    EXPECT_EQ(footer(doc, "Сумма б/инд"), N("61.20"));
}

// The hospital rows of МО 3 in June 2022 by bed profile and settlement: the 24-hour stays of two settlements
// in one row with a sub-row each, the reanimation stay's days under its count, and the totals equal to the
// plain sums of the table.
TEST_F(Svod4Test, HospitalRowsBySettlement) {
    Svod4Rows rows;
    std::pair<Num, Num> plain;
    in_year("2022", [&] {
        dbf::Area* l = dbf::ws().area("LPU");
        ASSERT_TRUE(l && dbf::seek_in(l, 1, Value(str(Num(3), 4))));
        auto v = values(2, 6, 6);
        v.vidrazr = 2;
        ReportRun run;
        run.mode = 4, run.v = v, run.ctx = make_context(4, v, "2022", false), run.lpu_row = l->recno();
        rows = svod4_rows(run, {}, 0, 0, 1);
        plain = plain_sums(home_, "2022", 3, 6, false);
    });
    const StacRows& r = rows.stac;
    ASSERT_EQ(r.ks.rows.rows().size(), 1u);
    const SectionRow& ks = r.ks.rows.rows()[0];
    EXPECT_EQ(text::to_utf8(ks.key.label), "Терапия (круглосуточные койки)");
    EXPECT_EQ(ks.cell(4), Num(2));
    EXPECT_EQ(ks.cell(5), Num(10));
    EXPECT_EQ(ks.cell(7), N("31900"));
    const auto& subs = r.ks.sub_rows(ks.key);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].code, " 902");
    EXPECT_EQ(subs[0].cells[5], Num(7));
    EXPECT_EQ(subs[1].code, "  -1");
    EXPECT_EQ(text::to_utf8(subs[1].label), "- Др.регионы");
    EXPECT_EQ(subs[1].cells[7], N("9900"));
    ASSERT_EQ(r.rean.rows.rows().size(), 1u);
    EXPECT_EQ(r.rean.rows.rows()[0].cell(4), Num(4));  // days
    EXPECT_EQ(r.rean.rows.rows()[0].cell(5), Num(2));  // count
    EXPECT_TRUE(r.place5);
    EXPECT_FALSE(r.place9);
    EXPECT_EQ(r.treated, Num(2));
    EXPECT_EQ(rows.nsum1, plain.first);
    EXPECT_EQ(rows.nsum2, plain.second);
    EXPECT_EQ(plain.second, N("35200"));
}

// The paraclinic of МО 1 in March 2020: a group per research code (the tagged PCR test apart), rows by
// doctor, each line in its place's block and the total; a place outside the blocks in the total only.
TEST_F(Svod4Test, ParaclinicResearchGroups2020) {
    Svod4Rows rows;
    in_year("2020", [&] {
        dbf::Area* l = dbf::ws().area("LPU");
        ASSERT_TRUE(l && dbf::seek_in(l, 1, Value(str(Num(1), 4))));
        auto v = values(3, 3, 3);
        ReportRun run;
        run.mode = 4, run.v = v, run.ctx = make_context(4, v, "2020", false), run.lpu_row = l->recno();
        rows = svod4_rows(run, {}, 0, 0, 1);
    });
    std::map<std::string, const ParGroup*> by_code;
    for (const ParGroup& g : rows.par) by_code[text::alltrim(g.code)] = &g;
    ASSERT_EQ(by_code.size(), 4u);
    ASSERT_TRUE(by_code.count("90"));
    const ParGroup& pcr = *by_code["90"];
    EXPECT_EQ(text::to_utf8(pcr.name), "Определение РНК COVID-19");
    ASSERT_EQ(pcr.rows.size(), 1u);
    EXPECT_EQ(text::to_utf8(pcr.rows[0].label), "ПЦР-исследование на COVID-19");
    EXPECT_EQ(pcr.rows[0].cells[3], Num(2));
    EXPECT_EQ(pcr.rows[0].cells[22], N("200"));
    const ParGroup& lab = *by_code["30"];
    EXPECT_EQ(lab.rows[0].cells[11], Num(3));  // the 24-hour hospital's block
    EXPECT_EQ(lab.rows[0].cells[19], Num(3));
    const ParRow& elsewhere = by_code["26"]->rows[0];
    EXPECT_EQ(elsewhere.cells[3] + elsewhere.cells[7] + elsewhere.cells[11] + elsewhere.cells[15], Num());
    EXPECT_EQ(elsewhere.cells[19], Num(1));
    EXPECT_EQ(rows.nsum1, N("700"));
}

// Dispensarisation of МО 1 in March 2022: the adults' case counts in its kind's row with its sum, and the
// specialists' examinations add its detail row by doctor.
TEST_F(Svod4Test, DispensarisationRows) {
    Svod4Rows rows;
    in_year("2022", [&] {
        dbf::Area* l = dbf::ws().area("LPU");
        ASSERT_TRUE(l && dbf::seek_in(l, 1, Value(str(Num(1), 4))));
        auto v = values(11, 3, 3);
        ReportRun run;
        run.mode = 4, run.v = v, run.ctx = make_context(4, v, "2022", false), run.lpu_row = l->recno();
        Svod4Answers a;
        a.specialists = true;
        rows = svod4_rows(run, a, 0, 0, 1);
    });
    ASSERT_EQ(rows.disp.fixed.size(), 21u);
    EXPECT_EQ(rows.disp.fixed[0].cases, Num(1));
    EXPECT_EQ(rows.disp.fixed[0].sum, N("900"));
    Num others;
    for (std::size_t i = 1; i < rows.disp.fixed.size(); ++i) others += rows.disp.fixed[i].cases + rows.disp.fixed[i].sum;
    EXPECT_EQ(others, Num());
    ASSERT_EQ(rows.disp.detail.size(), 1u);
    EXPECT_EQ(rows.disp.detail[0].cases, Num(1));
    EXPECT_EQ(rows.disp.detail[0].name.substr(0, 2), "  ");
}

// The paraclinic of МО 3 in May 2014, a table per research purpose: the laboratory by research, dialysis with
// its sessions and days (a session outside the hospitals in the АПП block); the closing sums are the plain
// sums of the МО's paraclinic lines that have examinations.
TEST_F(Svod4Test, ParaclinicDocument) {
    std::string doc;
    Num plain_b, plain_k;
    in_year("2014", [&] {
        doc = run_on(3, values(3, 5, 5));
        dbf::Workspace w;
        dbf::Area* a = w.use(home_ + "DAT/par2014", "P", dbf::kReadOnly);
        ASSERT_NE(a, nullptr);
        for (a->top(); !a->eof(); a->skip()) {
            if (a->field("NPPLPU").num() != Num(3) || a->field("MONTH").num() != Num(5)) continue;
            if (a->field("VISIT").num() != Num()) plain_b += a->field("SUMMA").num(), plain_k += a->field("SUM_K").num();
            if (a->field("VISIT1").num() != Num()) plain_b += a->field("SUMMA1").num(), plain_k += a->field("SUM1_K").num();
        }
    });
    ASSERT_EQ(viewed_.size(), 1u);
    expect_golden(doc, "totals_kind3_2014.txt");
    EXPECT_NE(doc.find("П А Р А К Л И Н И К А"), std::string::npos);
    EXPECT_NE(doc.find("сеансов"), std::string::npos) << "the dialysis table counts sessions";
    EXPECT_NE(doc.find("----ВСЕГО по параклинике-----"), std::string::npos);
    EXPECT_EQ(footer(doc, "Сумма б/инд"), plain_b);
    EXPECT_EQ(footer(doc, "Сумма с/инд"), plain_k);
    EXPECT_EQ(plain_k, N("42600"));
}

// The totals line of the last table of a document, as numbers (the words after "ИТОГО :").
std::vector<Num> totals_line(const std::string& doc) {
    std::vector<Num> out;
    const auto at = doc.rfind("ИТОГО :");
    if (at == std::string::npos) return out;
    std::istringstream in(doc.substr(at + std::string("ИТОГО :").size(), doc.find('\n', at) - at));
    for (std::string w; in >> w;) out.push_back(Num::val(w));
    return out;
}

// Dispensarisation and examinations of МО 5 in March 2021 with the specialists' examinations: a student's
// first stage in rows 1, 2, 4 and 5, the in-depth first stage paid per case without its sum, the type
// without a fixed row counted in none (the document still made); a minor's periodic second stage in rows 3
// and 8 only. Rows without cases are dropped; stage and detail rows stay out of the totals line. A month
// without lines has no table, only the words that there is no data.
TEST_F(Svod4Test, DispensarisationAndExaminationDocuments) {
    answers_["Запрос|Осмотры специалистами, учитываемые в отчетах по АПМП, показывать ?"] = 1;
    answers_["Запрос|Исследования и осмотры, не учитываемые в отчетах по АПМП, показывать?"] = 2;
    std::string disp, exams, none;
    in_year("2021", [&] {
        disp = run_on(5, values(11, 3, 3));
        exams = run_on(5, values(12, 3, 3));
        none = run_on(5, values(11, 4, 4));
    });
    ASSERT_EQ(viewed_.size(), 3u);
    EXPECT_NE(none.find("Нет данных за выбранный период"), std::string::npos) << none;
    EXPECT_EQ(none.find("┌"), std::string::npos) << "no empty frame";
    expect_golden(disp, "totals_kind11_2021.txt");
    expect_golden(exams, "totals_kind12_2021.txt");
    EXPECT_NE(disp.find("Исследования и осмотры, не учитываемые в отчетах по АПМП, исключены"), std::string::npos);
    // Adults' cases (the student's first stage and a second stage) with a paid visit, and the in-depth first
    // stage without its sum; the type-11 case adds nothing.
    EXPECT_EQ(totals_line(disp), (std::vector<Num>{Num(3), Num(1), N("2600"), N("866.67"), N("2600")}));
    // Examinations: the adult student's and the minors' kind row (two cases).
    EXPECT_EQ(totals_line(exams), (std::vector<Num>{Num(3), Num(0), N("2000"), N("666.67")}));
    // The periodic examination's second stage has no row of its own, and the first stage's is dropped empty.
    EXPECT_EQ(exams.find(" периодические"), std::string::npos) << exams;
}

// The volumes of МО 5 in March 2021: the polyclinic's visits, the stays, the ambulance calls and the PCR
// tests (the tagged one in its own column); the paraclinic row repeats the paraclinic as text, so the totals
// line counts each examination once.
TEST_F(Svod4Test, VolumesDocument) {
    std::string doc;
    in_year("2021", [&] { doc = run_on(5, values(13, 3, 3)); });
    ASSERT_EQ(viewed_.size(), 1u);
    expect_golden(doc, "totals_kind13_2021.txt");
    const std::vector<Num> t = totals_line(doc);
    ASSERT_FALSE(t.empty()) << doc;
    EXPECT_EQ(t.back(), Num(12));
}

}  // namespace
}  // namespace tarvel::reports::totals
