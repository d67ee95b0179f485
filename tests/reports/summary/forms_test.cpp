// The average-cost forms on the report installation (March 2016 of the fixture): form 1 of a polyclinic and of
// a hospital, form 2 of one speciality with and without the feldsher filter, the polyclinic shares, and the
// speciality picker's search.
#include <gtest/gtest.h>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/keys.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/report_fixture.hpp"
#include "reports/summary/forms.hpp"

namespace tarvel::reports::summary {
namespace {

// The text of a form in UTF-8, line art drawn.
std::string utf8(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += text::to_utf8(shell::_ATREPL_(l, false)) + "\n";
    return out;
}

// The cells of the first body line holding `name`, trimmed, the name cell left out.
std::vector<std::string> cells_of(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(name) == std::string::npos) continue;
        const std::vector<std::string> out = testing::table_cells(line);
        if (out.size() > 1) return std::vector<std::string>(out.begin() + 1, out.end());
    }
    return {};
}

class FormsTest : public testing::ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        install_forms();
    }
    // Runs the form of `mode` with the navigator on the register row of `npp`; its text in UTF-8.
    std::string run_on(int mode, long npp, const ReportValues& v) {
        dbf::Area* l = dbf::ws().area("LPU");
        EXPECT_TRUE(dbf::seek_in(l, 1, Value(str(Num(npp), 4))));
        std::vector<std::string> text;
        MAKEDOC(mode, v, text);
        return utf8(text);
    }
    // Puts `DOC` on the speciality `code`.
    static void speciality(int code) { ASSERT_TRUE(dbf::seek_in(dbf::ws().area("DOC"), 1, Value(str(Num(code), 4)))); }
    static ReportValues values(int mode, int vid, int month) {
        ReportValues v;
        v.beg = v.end = month, v.kvart = 0, v.typ = 0, v.vid = vid, v.vidfin = 3, v.vidpop = 3, v.feld = 0;
        (void)mode;
        return v;
    }
    testing::KeepModes keep_{1, 2};
};

TEST(PolyclinicRow, SharesRoundAndTheLastOneMakesAHundred) {
    struct Case {
        int v1, v2, v3, v4;
        const char* sum;
        std::vector<const char*> want;  // the three shares, the last share, the average
    };
    const std::vector<Case> cases = {
        {30, 10, 6, 4, "600.00", {"60.0", "20.0", "12.0", "8.0", "12.00"}},
        {1, 1, 1, 0, "10.00", {"33.3", "33.3", "33.3", "0.1", "3.33"}},  // the last share as the rule makes it
        {1, 2, 0, 0, "1.00", {"33.3", "66.7", "0.0", "0.0", "0.33"}},
    };
    for (const auto& c : cases) {
        CostSums s;
        s.nv1 = Num(c.v1), s.nv2 = Num(c.v2), s.nv3 = Num(c.v3), s.nv4 = Num(c.v4), s.ns = *Num::parse(c.sum);
        const auto r = polyclinic_row("x", s);
        ASSERT_EQ(r.size(), 12u);
        const std::vector<Num> got{r[2].num(), r[4].num(), r[6].num(), r[8].num(), r[11].num()};
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], *Num::parse(c.want[i])) << c.v1 << "/" << c.v2 << "/" << c.v3 << "/" << c.v4 << " cell " << i;
        EXPECT_EQ(r[9].num(), Num(c.v1 + c.v2 + c.v3 + c.v4));
    }
}

// Form 1 of the polyclinic МО: the visits by place and purpose, their shares, the sum of the lines of the
// month (the treatment-date line and the line without a sum left out) and the average; the sum equals a
// plain sum of the table's places 1-3 with an empty treatment date.
TEST_F(FormsTest, Form1PolyclinicCountsTheMonthsCare) {
    std::string t;
    Num plain;
    in_year("2016", [&] {
        t = run_on(1, 2, values(1, 1, 3));
        dbf::Area* ved = dbf::ws().area("VED");
        for (bool ok = ved->top(); ok && !ved->eof(); ok = ved->skip())
            if (fld::n(ved, "NPPLPU") == 2 && fld::n(ved, "MONTH") == 3 && fld::n(ved, "PLACE") <= 3 &&
                fld::date(ved, "DATE_LECH").empty())
                plain += fld::num(ved, "SUM_K");
    });
    EXPECT_EQ(plain, Num(600));
    const std::vector<std::string> want{"30", "60.0", "10", "20.0", "6", "12.0", "4", "8.0", "50", "600.00", "12.00"};
    auto row = cells_of(t, "ГБУЗ");
    ASSERT_GE(row.size(), want.size()) << t;
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 11), want) << t;
    EXPECT_NE(t.find("Средняя стоимость в ДС и СД"), std::string::npos) << t;
    EXPECT_NE(t.find("Средняя стоимость в стоматологии"), std::string::npos) << t;
    expect_golden(t, "forms_1_polyclinic.txt");
}

// Form 1 of the hospital МО: treated and treated with reanimation make the "all treated" block; the
// reanimation stay has its own table; an empty month says so.
TEST_F(FormsTest, Form1HospitalAndNoData) {
    std::string t, none;
    in_year("2016", [&] {
        t = run_on(1, 1, values(1, 2, 3));
        none = run_on(1, 1, values(1, 2, 5));
    });
    auto row = cells_of(t, "ГАУЗ");
    // treated, with reanimation, all treated, care
    const std::vector<std::string> want{"2",  "10",   "5000.00", "2500.00", "500.00", "1",      "4",
                                        "3000.00", "3000.00", "750.00", "3",  "14",   "8000.00", "2666.67",
                                        "571.43",  "3",       "600.00",  "200.00"};
    ASSERT_GE(row.size(), want.size()) << t;
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 18), want) << t;
    EXPECT_NE(t.find("Средняя стоимость в реанимации"), std::string::npos) << t;
    EXPECT_EQ(t.find("стационаре дневн.пребывания"), std::string::npos) << t;
    expect_golden(t, "forms_1_hospital.txt");
    EXPECT_NE(none.find("Стационар : нет данных за выбранный период"), std::string::npos) << none;
}

// Form 2 of "Терапия" per МО of the district: all doctors, then only the feldsher's line, then a speciality
// without lines.
TEST_F(FormsTest, Form2SpecialityFeldsherAndNoData) {
    std::string all, feld, none;
    in_year("2016", [&] {
        speciality(1001);
        all = run_on(2, 901, values(2, 6, 3));
        auto v = values(2, 6, 3);
        v.feld = 1;
        feld = run_on(2, 901, v);
        speciality(1002);
        none = run_on(2, 901, values(2, 6, 3));
    });
    EXPECT_EQ(cells_of(all, "ГБУЗ"), (std::vector<std::string>{"30", "10", "6", "4", "50", "600.00", "12.00"})) << all;
    EXPECT_EQ(all.find("ГАУЗ"), std::string::npos) << all;  // МО 1 has no line of the speciality
    expect_golden(all, "forms_2_speciality.txt");
    EXPECT_NE(feld.find("Терапия взр(фельдшер)"), std::string::npos) << feld;
    expect_golden(feld, "forms_2_feldsher.txt");
    EXPECT_EQ(cells_of(feld, "ГБУЗ"), (std::vector<std::string>{"10", "0", "0", "0", "10", "100.00", "10.00"})) << feld;
    EXPECT_NE(none.find("Педиатрия дет: нет данных за выбранный период"), std::string::npos) << none;
}

// A speciality paid per service ("{DETAIL=3}") takes the service columns of the 24-hour stationary.
TEST_F(FormsTest, Form2ServiceSpeciality) {
    std::string t;
    in_year("2016", [&] {
        speciality(2020);
        t = run_on(2, 3, values(2, 9, 3));
    });
    EXPECT_NE(t.find("Кол-во"), std::string::npos) << t;
    EXPECT_EQ(cells_of(t, "ГБУЗ"), (std::vector<std::string>{"1", "12", "1200.00", "1200.00", "100.00"})) << t;
    expect_golden(t, "forms_2_detail3.txt");
}

// The picker's search: Latin keys typed as the Russian letters on them find the name's beginning; a sixth
// character gives two short tones, a text that matches nothing the 400 Hz tone; Enter chooses.
TEST_F(FormsTest, PickerSearchesByTheBeginningOfTheName) {
    int chosen = 0, after_miss = 0;
    std::vector<term::Tone> tones, miss_tones;
    in_year("2016", [&] {
        speciality(2001);  // another kind of care: the picker starts on the group's first speciality
        for (int k : {int('n'), int('t'), int('h'), int('f'), int('g'), int('b'), term::K_ENTER}) hl_->feed(k);
        chosen = SETDOCT(1);
        tones = hl_->tones();
        hl_->clear_tones();
        for (int k : {int('q'), term::K_ENTER}) hl_->feed(k);
        after_miss = SETDOCT(1);
        miss_tones = hl_->tones();
    });
    EXPECT_EQ(chosen, 1001);
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].hz, 200);
    EXPECT_EQ(after_miss, 1001);  // the row stays where it was
    ASSERT_EQ(miss_tones.size(), 1u);
    EXPECT_EQ(miss_tones[0].hz, 400);
}

}  // namespace
}  // namespace tarvel::reports::summary
