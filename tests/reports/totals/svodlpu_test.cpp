// The one-МО monthly report over the fixture's May 2014: the polyclinic document, the insurer menu, the
// fund-holder's blocks, the hospital and paraclinic documents, the messages, and the dialog's memory under
// mode 13; and its polyclinic total of March 2013 against the consolidated certificate's.
#include <deque>
#include <filesystem>
#include <memory>
#include <sstream>

#include "other_process.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/value/vars.hpp"
#include "reports/certificates/install.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/report_fixture.hpp"
#include "reports/totals/svodlpu.hpp"
#include "reports/totals/svodlpu_rows.hpp"

namespace tarvel::reports::totals {
namespace {

using testing::ReportTest;

class MoReportTest : public ReportTest {
protected:
    // The browse of the МО's month and place.
    static void at(int mo, int place = 1) {
        Vars::global().set("NSETMONTH", Value(5));
        Vars::global().set("CFILEYEAR", Value("2014"));
        Vars::global().set("MYPLACE", Value(place));
        ASSERT_TRUE(dbf::seek_in(dbf::ws().area("LPU"), 1, Value(str(Num(mo), 4))));
    }
    static ReportValues values(int vidfin, int vidsmp) {
        ReportValues v = mo_defaults("2014");
        v.vidmz = 2, v.vidfin = vidfin, v.vidsmp = vidsmp;
        return v;
    }
    // Keys given one at a time, each when the program waits for one (a menu that drops typed-ahead keys
    // still gets its own), then Esc.
    void script(std::vector<int> keys) {
        auto q = std::make_shared<std::deque<int>>(keys.begin(), keys.end());
        hl_->on_idle([this, q] {
            hl_->feed(q->empty() ? term::K_ESC : q->front());
            if (!q->empty()) q->pop_front();
            return ++idles_ < 50;
        });
    }
    int idles_ = 0;
    static int oper() { return static_cast<int>(fld::n(dbf::ws().area("OPR"), "NPP")); }
};

TEST_F(MoReportTest, PolyclinicDocument) {
    in_year("2014", [&] {
        at(2);
        build_mo_report(mo_run(values(3, 2)));
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    EXPECT_EQ(viewed_[0].title, "Отчет");
    EXPECT_EQ(std::filesystem::path(viewed_[0].file).filename(), "SVOD.TXT");
    EXPECT_EQ(viewed_[0].doc, 5);
    // Place 1: visits 5+3, 2+1, 1, the dispensarisation line and the treated-before line; the appeal and the
    // dispensarisation detail line 0 count nowhere. The sums: 800.75 + 300 + 100 + 450 + 150 = 1800.75 by
    // the polyclinic and 350 by stomatology.
    const std::string& t = viewed_[0].text;
    EXPECT_NE(t.find("1800.75"), std::string::npos) << t;
    EXPECT_EQ(t.find("900.00"), std::string::npos) << "the appeal line is not counted";
    expect_golden(t, "svodlpu_polyclinic.txt");
}

TEST_F(MoReportTest, InsurerColumnsOpenAMenuOfPlaces) {
    script({term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_ESC});
    in_year("2014", [&] {
        at(2);
        build_mo_report(mo_run(values(1, 1)));
    });
    ASSERT_EQ(viewed_.size(), 2u);
    EXPECT_EQ(std::filesystem::path(viewed_[0].file).filename(), "SVOD1.TXT");
    EXPECT_EQ(std::filesystem::path(viewed_[1].file).filename(), "SVOD5.TXT");
    // Insured only: the unidentified line is left out; the groups are the insurers.
    EXPECT_EQ(viewed_[0].text.find("Незастрахованные"), std::string::npos);
    EXPECT_NE(viewed_[0].text.find("АО \"Альфа-Мед\""), std::string::npos);
    expect_golden(viewed_[0].text, "svodlpu_polyclinic_insurers.txt");
}

TEST_F(MoReportTest, FundHolderBlocks) {
    in_year("2014", [&] {
        at(4);
        build_mo_report(mo_run(values(3, 2)));
    });
    ASSERT_EQ(viewed_.size(), 1u);
    const std::string& t = viewed_[0].text;
    const auto b1 = t.find("МО-Фондодержатель"), b2 = t.find("МО-Исполнитель"), b3 = t.find("Незастрахованные");
    ASSERT_NE(b1, std::string::npos);
    ASSERT_NE(b2, std::string::npos);
    ASSERT_NE(b3, std::string::npos);
    EXPECT_TRUE(b1 < b2 && b2 < b3);
    expect_golden(t, "svodlpu_polyclinic_fundholder.txt");
}

TEST_F(MoReportTest, HospitalDocument) {
    in_year("2014", [&] {
        at(1, 5);
        build_mo_report(mo_run(values(3, 2)));
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    const std::string& t = viewed_[0].text;
    // Round-the-clock: 30000 + 10000 + 9000 and the stay with reanimation 45000, shown after its note; the
    // line by МЭС without care days counts nowhere; the reanimation stay in its own table.
    EXPECT_NE(t.find("94000.00"), std::string::npos) << t;
    EXPECT_EQ(t.find("7777"), std::string::npos);
    const auto note = t.find("Пролеченные с реанимацией"), reanimation = t.find("Реанимация");
    ASSERT_NE(note, std::string::npos);
    ASSERT_NE(reanimation, std::string::npos);
    EXPECT_LT(note, reanimation);
    EXPECT_NE(t.find("(по стационару, всех)"), std::string::npos);
    expect_golden(t, "svodlpu_hospital.txt");
}

TEST_F(MoReportTest, ParaclinicVariants) {
    script({term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_ESC});
    in_year("2014", [&] {
        at(3, 10);
        Vars::global().set("MYPURPOSE", Value("01"));
        ReportValues v = values(3, 2);
        v.beg = v.end = 5;
        build_mo_report(mo_run(v));
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 2u);
    EXPECT_EQ(std::filesystem::path(viewed_[0].file).filename(), "SVOD1.TXT");
    EXPECT_EQ(std::filesystem::path(viewed_[1].file).filename(), "SVOD2.TXT");
    // 4 + 2 + 1 examinations of one research and 3 of the other; the line without examinations is left out.
    const std::string& t = viewed_[0].text;
    EXPECT_NE(t.find("Исследование уровня"), std::string::npos) << t;
    EXPECT_NE(t.find("1600.00"), std::string::npos) << t;
    EXPECT_EQ(t.find("1650.00"), std::string::npos);
    EXPECT_NE(t.find("Май 2014 г."), std::string::npos);
    expect_golden(viewed_[1].text, "svodlpu_paraclinic_referring.txt");
}

// An МО whose round-the-clock section has only stays with reanimation: the note rows come first, then its rows
// in order of profile.
TEST_F(MoReportTest, HospitalWithReanimationStaysAlone) {
    in_year("2014", [&] {
        at(3, 5);
        build_mo_report(mo_run(values(3, 2)));
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    const std::string& t = viewed_[0].text;
    const auto note = t.find("Пролеченные с реанимацией"), first = t.find("Терапия"), second = t.find("Хирургия");
    ASSERT_NE(note, std::string::npos) << t;
    EXPECT_TRUE(note < first && first < second) << t;
    EXPECT_NE(t.find("110000.00"), std::string::npos) << t;
    expect_golden(t, "svodlpu_hospital_reanimation_alone.txt");
}

// Dialysis (purpose "19") by research: a block per hospital kind with its sessions and days; the session
// outside the three hospitals counts in none of them.
TEST_F(MoReportTest, ParaclinicDialysis) {
    script({term::K_ENTER, term::K_ESC});
    in_year("2014", [&] {
        at(3, 10);
        Vars::global().set("MYPURPOSE", Value("19"));
        ReportValues v = values(3, 2);
        v.beg = v.end = 5;
        build_mo_report(mo_run(v));
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    const std::string& t = viewed_[0].text;
    EXPECT_NE(t.find("Диализ"), std::string::npos) << t;
    EXPECT_NE(t.find("26000.00"), std::string::npos) << t;
    EXPECT_EQ(t.find("15000"), std::string::npos) << "the session outside the hospitals";
    expect_golden(t, "svodlpu_paraclinic_dialysis.txt");
}

TEST_F(MoReportTest, ModernisationProgramme) {
    in_year("2014", [&] {
        at(5);
        ReportValues v = values(3, 2);
        v.vidtar = 2;
        build_mo_report(mo_run(v));
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    const std::string& t = viewed_[0].text;
    // The subtotal of the doctors of their own repeats their figures as text: the totals count each line once.
    EXPECT_NE(t.find("Итого по диспансериза-"), std::string::npos) << t;
    EXPECT_NE(t.find("ИТОГО :    3     3     120.00     350.00     470.00"), std::string::npos) << t;
    expect_golden(t, "svodlpu_modernisation.txt");
}

TEST_F(MoReportTest, HospitalModernisationByStandard) {
    in_year("2014", [&] {
        at(1, 5);
        ReportValues v = values(3, 2);
        v.vidtar = 2;
        build_mo_report(mo_run(v));
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
    ASSERT_EQ(viewed_.size(), 1u);
    const std::string& t = viewed_[0].text;
    // Only the line by МЭС: its programme sums 5000 + 1000, the other hospital lines stay out.
    EXPECT_NE(t.find("Оплата по модернизации, круглосуточный стационар"), std::string::npos) << t;
    EXPECT_NE(t.find("6000.00"), std::string::npos) << t;
    EXPECT_EQ(t.find("94000"), std::string::npos);
    expect_golden(t, "svodlpu_hospital_modernisation.txt");
}

TEST_F(MoReportTest, WithoutTheGroupSplitOnlyTheTotalColumns) {
    in_year("2014", [&] {
        at(2);
        build_mo_report(mo_run(values(3, 2)));
        Vars::global().set("CBEGSTATUS", Value("201406"));
        build_mo_report(mo_run(values(3, 2)));
    });
    ASSERT_EQ(viewed_.size(), 2u);
    EXPECT_NE(viewed_[0].text.find("Работ"), std::string::npos);
    EXPECT_EQ(viewed_[1].text.find("Работ"), std::string::npos);
    EXPECT_EQ(viewed_[1].text.find("Нераб"), std::string::npos);
    // Only the non-working half is read: 1800.75 less the working half's 400.25.
    EXPECT_NE(viewed_[1].text.find("1400.50"), std::string::npos) << viewed_[1].text;
}

TEST_F(MoReportTest, MessagesAndTheTableUnderVed) {
    in_year("2014", [&] {
        at(3);  // no statement lines of the polyclinic
        ReportValues v = values(1, 2);
        v.vidmz = 0;
        build_mo_report(mo_run(v));
        at(2);
        v.vidved = 2;  // no pensioner lines
        build_mo_report(mo_run(v));
        // The out-of-region table stands under VED only while the report is built.
        Vars::global().set("MYPLACE", Value(5));
        v.vidved = 1, v.vidext = 1;
        build_mo_report(mo_run(v));
        EXPECT_EQ(std::filesystem::path(dbf::ws().area("VED")->file()).filename().string(), "ved2014.dbf");
        EXPECT_EQ(Vars::global().get("MYPLACE").num(), Num(5));
    });
    EXPECT_TRUE(viewed_.empty());
    ASSERT_GE(told_.size(), 2u);
    EXPECT_EQ(told_[0],
              "Сообщение|Нет данных за Май 2014г.| по МО: ГБУЗ \"Детская городская больница\"|(по поликлинике, "
              "застрахованных, по р/вед. и идент., в рамках МЗ)");
    EXPECT_EQ(told_[1],
              "Сообщение|Нет данных за Май 2014г.| по МО: ГБУЗ \"Городская поликлиника № 2\"|(по пол-ке по "
              "застрах.нераб.пенсионерам, фин-ние ч/з Dedov-Iruzuz)");
}

std::u32string wide(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) out.push_back(text::detail::decode_utf8(utf8.data(), utf8.size(), i));
    return out;
}

// The sums a one-МО polyclinic document prints in the "Всего" column of its tables' "Итого|сумма с/инд", or,
// in a table of one purpose (whose total is hidden), of that purpose's "Сумма с/инд", taken from each table's
// totals line under the caption.
Num printed_totals(const std::string& doc) {
    std::istringstream in(doc);
    std::vector<std::u32string> head;
    bool in_head = false;
    Num sum;
    for (std::string l; std::getline(in, l);) {
        const std::u32string w = wide(l);
        if (w.find(U'┌') != std::u32string::npos) head.clear(), in_head = true;
        if (w.find(U'├') != std::u32string::npos) in_head = false;
        if (in_head) head.push_back(w);
        const auto at = w.find(U"ИТОГО :");
        if (at == std::u32string::npos) continue;
        std::size_t left = std::u32string::npos;
        for (const char32_t* caption : {U"Итого", U"Сумма с/инд"}) {
            for (const auto& h : head)
                if (const auto c = h.rfind(caption); c != std::u32string::npos) left = h.rfind(U'│', c);
            if (left != std::u32string::npos) break;
        }
        EXPECT_NE(left, std::u32string::npos) << l;
        if (left == std::u32string::npos) continue;
        std::size_t i = left + 1;
        while (i < w.size() && w[i] == U' ') ++i;
        std::string word;
        for (; i < w.size() && w[i] != U' '; ++i) word += static_cast<char>(w[i]);
        sum += Num::val(word);
    }
    return sum;
}

// Under the consolidated certificate's (mode 10) restrictions (МО 2 in March 2013: care of the month, all
// volumes, every financing, no dispensarisation lines) the one-МО report's polyclinic total for the month is
// the certificate's polyclinic sum for the МО.
TEST_F(MoReportTest, PolyclinicTotalEqualsTheConsolidatedCertificate) {
    const Builder saved = report_mode(10)->build;
    certificates::install();
    in_year("2013", [&] {
        ASSERT_TRUE(dbf::seek_in(dbf::ws().area("LPU"), 1, Value(str(Num(2), 4))));
        ReportValues c;
        c.beg = c.end = 3, c.typ = 0, c.vid = 1, c.vidoth = 1, c.vidatt = 1, c.vidtar = 1, c.vidmz = 2;
        c.vidmo = 0, c.vidstac = 0, c.vidrazr = 0;
        std::vector<std::string> text;
        MAKEDOC(10, c, text);
        Vars::global().set("NSETMONTH", Value(3));
        Vars::global().set("CFILEYEAR", Value("2013"));
        Vars::global().set("MYPLACE", Value(1));
        ReportValues v = mo_defaults("2013");
        v.vidfin = 3, v.vidmz = 2;
        build_mo_report(mo_run(v));
    });
    report_mode(10)->build = saved;
    ASSERT_EQ(viewed_.size(), 2u);
    // The certificate's row of the МО: its "Итого" of the statements.
    Num certificate = Num::val("-1");
    std::istringstream in(viewed_[0].text);
    for (std::string l; std::getline(in, l);) {
        const auto c = l.rfind("│", 0) == 0 ? testing::table_cells(l) : std::vector<std::string>{};
        if (c.size() != 12 || c[0] == "1" || c[6].empty() || !Num::parse(c[6])) continue;
        certificate = *Num::parse(c[6]);
        break;
    }
    EXPECT_EQ(certificate, Num::val("1300.75"));
    EXPECT_EQ(printed_totals(viewed_[1].text), certificate) << viewed_[1].text;
}

// Esc keeps the values under mode 13, with the report kind of the year; a row held elsewhere keeps its own.
TEST_F(MoReportTest, TheDialogKeepsItsValues) {
    in_year("2014", [&] {
        at(2);
        dbf::Area* report = dbf::ws().area("REPORT");
        ReportValues old = mo_defaults("2014");
        old.vidoth = 1;
        ASSERT_TRUE(store_values(report, oper(), 13, "2014", old, false));
        // The report kind, the volumes, then the financing stepped twice: "общее".
        hl_->feed({term::K_DOWN, term::K_DOWN, term::K_SPACE, term::K_SPACE, term::K_DOWN, term::K_ESC});
        SVODLPU();
        ReportValues got = *load_values(report, oper(), 13, "2014");
        EXPECT_EQ(got.vidfin, 3);
        EXPECT_EQ(got.vidoth, 3);
        EXPECT_TRUE(viewed_.empty() && told_.empty());

        const std::uint32_t row = report->recno();
        const std::string file = report->file();
        test::OtherProcess other([&](dbf::Workspace& w) {
            dbf::Area* a = w.use(file, "R", dbf::kShared);
            return a && a->go(row) && a->lock();
        });
        ASSERT_TRUE(other.ready());
        hl_->feed({term::K_DOWN, term::K_DOWN, term::K_SPACE, term::K_DOWN, term::K_ESC});
        SVODLPU();
        EXPECT_EQ(*load_values(report, oper(), 13, "2014"), got);
    });
}

// The paraclinic period moves forward from 4..4 to 5..5: the start month 5 is taken while the end month is
// still 4; the button then says why and builds nothing until the end month follows.
TEST_F(MoReportTest, AStartMonthAfterTheEndMonthIsTakenAndTheButtonRefusesIt) {
    using namespace term;
    script({K_ENTER, '5', K_ENTER,                 // the start month 5: the cursor goes on
            K_PGDN, K_ENTER,                       // the button: refused, the form stays
            K_PGUP, K_ENTER, K_ENTER, '5', K_ENTER,  // the end month 5
            K_PGDN, K_ENTER,                       // the button builds the report
            K_ENTER, K_DOWN, K_ENTER});
    in_year("2014", [&] {
        at(3, 10);
        Vars::global().set("MYPURPOSE", Value("01"));
        dbf::Area* report = dbf::ws().area("REPORT");
        ReportValues old = values(3, 2);
        old.kvart = 0, old.beg = old.end = 4;
        ASSERT_TRUE(store_values(report, oper(), 13, "2014", old, false));
        SVODLPU();
        const ReportValues got = *load_values(report, oper(), 13, "2014");
        EXPECT_EQ(got.beg, 5);
        EXPECT_EQ(got.end, 5);
    });
    EXPECT_EQ(told_, std::vector<std::string>{"Сообщение|Начальный месяц периода больше конечного !"});
    ASSERT_FALSE(viewed_.empty());
    EXPECT_NE(viewed_[0].text.find("Май 2014 г."), std::string::npos) << viewed_[0].text;
}

TEST_F(MoReportTest, TheButtonBuildsTheReport) {
    in_year("2014", [&] {
        at(2);
        hl_->feed({term::K_PGDN, term::K_ENTER});
        SVODLPU();
    });
    ASSERT_EQ(viewed_.size(), 1u);
    EXPECT_NE(viewed_[0].text.find("Отчет по МО : ГБУЗ \"Городская поликлиника № 2\""), std::string::npos);
}

}  // namespace
}  // namespace tarvel::reports::totals
