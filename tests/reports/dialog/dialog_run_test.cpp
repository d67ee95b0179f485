// The report dialog in a started program: F9 in the navigator opens it, Esc keeps its values in `REPORT`,
// the next opening shows them and the button hands them to the dispatcher; the memory of other operators,
// modes and years; the out-of-region table in the place of the year's statements.
#include "other_process.hpp"
#include "platform/dbf/place.hpp"
#include "platform/value/vars.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/dialog/openers.hpp"
#include "reports/dialog/tree.hpp"
#include "shell/folders.hpp"
#include "shell/navigator.hpp"
#include "shell/shell_fixture.hpp"
#include "shell/year.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports {
namespace {

using shell::testing::ShellTest;
namespace fs = std::filesystem;

class DialogRunTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install();
        shell::RunHooks h;
        h.login = [](int, bool) { return true; };
        h.current_operator = [] { return 1; };
        hooks_ = h;
        shell::set_run_hooks(h);
        // The exit question is answered "Да"; every other box is written down.
        ui::set_message_route([this](std::string_view text, std::string_view, int, int) -> std::optional<int> {
            const std::string t = text::to_utf8(text);
            if (t.find("Подтвердите выход") != std::string::npos) return 2;
            told_ += t + "\n";
            return 1;
        });
    }
    void TearDown() override {
        ui::set_message_route({});
        shell::set_report_opener({});
        report_mode(4)->build = {};
        ShellTest::TearDown();
    }
    struct Row {
        int oper, mode, year, beg, end, feld, vidoth;
    };
    std::vector<Row> report_rows() {
        dbf::Workspace w;
        dbf::Area* a = w.use(home_ + "DAT/REPORT", "R", dbf::kReadOnly);
        std::vector<Row> rows;
        if (!a) return rows;
        for (a->top(); !a->eof(); a->skip()) {
            auto n = [a](const char* f) { return static_cast<int>(a->field(f).num().to_int()); };
            rows.push_back({n("OPER_ID"), n("MODE"), n("YEAR"), n("BEG"), n("END"), n("FELD"), n("VIDOTH")});
        }
        return rows;
    }
    shell::RunHooks hooks_;
    std::string told_;
};

TEST_F(DialogRunTest, F9OpensTheDialogWhichKeepsItsValuesAndHandsThemToTheDispatcher) {
    shell::set_report_opener([](int mode) { return GETTIME(mode); });
    std::vector<ReportRun> runs;
    std::string shown_territory;
    std::vector<std::string> all_rows, key_row;
    report_mode(4)->build = [&](const ReportRun& r) {
        runs.push_back(r);
        dbf::Area* l = dbf::ws().area("LPU");
        auto name = [l] { return text::to_utf8(text::rtrim(l->field("NAME").text())); };
        shown_territory = name();
        // The list walk: every row of the navigator's list, or the row of the key.
        walk_list(1, r.lpu_row, [&] { all_rows.push_back(name()); });
        walk_list(0, r.lpu_row, [&] { key_row.push_back(name()); });
        EXPECT_EQ(l->recno(), r.lpu_row);
    };
    using namespace term;
    hl_->feed({K_ENTER,                                         // the year menu: the current year
               K_F9, K_PGDN, K_ENTER,                           // no period yet: the button is not reached
               K_F9, K_ENTER, '2', K_ENTER, '5', K_ENTER, K_ESC,  // months 2 to 5, then Esc
               K_F9, K_PGDN, K_ENTER,                           // the stored values, the button
               K_ESC});
    ASSERT_TRUE(run());
    EXPECT_EQ(told_, "");
    const int year = Date::today().year();
    auto rows = report_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mode, 4);
    EXPECT_EQ(rows[0].year, year);
    EXPECT_EQ(rows[0].beg, 2);
    EXPECT_EQ(rows[0].end, 5);
    EXPECT_EQ(rows[0].feld, 2);
    EXPECT_EQ(rows[0].vidoth, 3);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].mode, 4);
    EXPECT_EQ(runs[0].ctx.nbeg, 2);
    EXPECT_EQ(runs[0].ctx.nend, 5);
    EXPECT_EQ(runs[0].ctx.lfin, Financing::Insured);
    EXPECT_FALSE(runs[0].ctx.lter);
    EXPECT_EQ(runs[0].ctx.year, std::to_string(year));
    // The builder stands on the navigator's row: the first territory in the register's order.
    EXPECT_EQ(shown_territory, "Лесной городской округ");
    EXPECT_EQ(all_rows, (std::vector<std::string>{"Лесной городской округ", "Озерский муниципальный район", "г. Светлоград"}));
    EXPECT_EQ(key_row, (std::vector<std::string>{"Лесной городской округ"}));
}

// The period moves forward from 5..5 to 6..6: the start month 6 is taken while the end month is still 5, the
// button then refuses with a message and builds nothing until the end month follows.
TEST_F(DialogRunTest, AStartMonthAfterTheEndMonthIsTakenAndTheButtonRefusesIt) {
    shell::set_report_opener([](int mode) { return GETTIME(mode); });
    std::vector<ReportRun> runs;
    report_mode(4)->build = [&](const ReportRun& r) { runs.push_back(r); };
    using namespace term;
    hl_->feed({K_ENTER,                                            // the year menu: the current year
               K_F9, K_ENTER, '5', K_ENTER, '5', K_ENTER, K_ESC,   // months 5 to 5, kept by Esc
               K_F9, K_ENTER, '6', K_ENTER,                        // the start month 6: the cursor goes on
               K_PGDN, K_ENTER,                                    // the button: refused, the form stays
               K_PGUP, K_ENTER, K_ENTER, '6', K_ENTER,             // the end month 6
               K_PGDN, K_ENTER,                                    // the button builds the report
               K_ESC,                                              // the navigator is left
               K_ESC, K_ESC, K_ESC});                              // (a form still open would close)
    ASSERT_TRUE(run());
    EXPECT_EQ(told_, "Сообщение|Начальный месяц периода больше конечного !\n");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].ctx.nbeg, 6);
    EXPECT_EQ(runs[0].ctx.nend, 6);
    auto rows = report_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].beg, 6);
    EXPECT_EQ(rows[0].end, 6);
}

TEST_F(DialogRunTest, AModeWithoutItsBuilderSaysSo) {
    shell::set_report_opener([](int mode) { return GETTIME(mode); });
    using namespace term;
    hl_->feed({K_ENTER, K_F8, K_SPACE, K_PGDN, K_ENTER, K_ESC});  // quarter 1, the button
    ASSERT_TRUE(run());
    EXPECT_EQ(told_, "Сообщение|Отчет \"Сводный отчет\"|в этой версии программы еще не строится\n");
}

TEST_F(DialogRunTest, ReportKeysOpenTheirModesByLevel) {
    std::vector<int> modes;
    shell::set_report_opener([&](int mode) {
        modes.push_back(mode);
        return std::vector<std::string>();
    });
    using namespace term;
    // Territories of the current year: F3 (contracts), Ctrl+F8, F8, F9; then the МО of code 1, where F3 is
    // a key of the years before 2010 only.
    hl_->feed({K_ENTER, K_F3, K_CTRL_F8, K_F8, K_F9, K_F7, '1', K_ENTER, K_ENTER, K_F3, K_CTRL_F8, K_ESC, K_ESC, K_ESC});
    ASSERT_TRUE(run());
    EXPECT_EQ(modes, (std::vector<int>{7, 12, 6, 4, 12}));
}

TEST_F(DialogRunTest, ValuesPerOperatorModeAndYear) {
    hooks_.year_loop = [this] {
        dbf::Area* r = dbf::ws().area("REPORT");
        ASSERT_NE(r, nullptr);
        ReportValues a, b, c;
        a.beg = 1, a.end = 3;
        b.beg = 4, b.end = 6;
        c.kvart = 3;
        ASSERT_TRUE(store_values(r, 1, 6, "2015", a, true));
        ASSERT_TRUE(store_values(r, 2, 6, "2015", b, true));
        ASSERT_TRUE(store_values(r, 1, 4, "2015", c, true));
        ASSERT_TRUE(store_values(r, 1, 6, "2016", c, true));
        EXPECT_EQ(load_values(r, 1, 6, "2015"), a);
        EXPECT_EQ(load_values(r, 2, 6, "2015"), b);
        EXPECT_EQ(load_values(r, 1, 4, "2015"), c);
        EXPECT_EQ(load_values(r, 1, 6, "2016"), c);
        EXPECT_EQ(load_values(r, 3, 6, "2015"), std::nullopt);
        EXPECT_EQ(load_values(r, 1, 6, "2014"), std::nullopt);
        // A rewrite changes the row in place; the out-of-region fields only while they are offered.
        a.vidext = 1, a.vidrazr = 3, a.vidreg = 1, a.end = 12;
        ASSERT_TRUE(store_values(r, 1, 6, "2015", a, false));
        ReportValues back = *load_values(r, 1, 6, "2015");
        EXPECT_EQ(back.end, 12);
        EXPECT_EQ(back.vidext, 0);
        EXPECT_EQ(back.vidrazr, 1);
        ASSERT_TRUE(store_values(r, 1, 6, "2015", a, true));
        EXPECT_EQ(load_values(r, 1, 6, "2015"), a);
        EXPECT_EQ(r->reccount(), 4u);
        // A row held by another workstation is not written.
        const std::string file = r->file();
        test::OtherProcess other([&](dbf::Workspace& w) {
            dbf::Area* o = w.use(file, "R", dbf::kShared);
            return o && o->order_add(shell::folders().dat + "REPORT1") && o->seek(Value(std::string("  1 62015"))) &&
                   o->lock();
        });
        ASSERT_TRUE(other.ready());
        ReportValues d;
        EXPECT_FALSE(store_values(r, 1, 6, "2015", d, true));
        other.release();
        EXPECT_EQ(load_values(r, 1, 6, "2015"), a);
    };
    shell::set_run_hooks(hooks_);
    ASSERT_TRUE(run());
}

// Choosing a kind of care in the form applies its rules at once: the period totals of the experts' volumes
// drop the МО choice, the stay in intensive care, the programme and the kind of attachment.
TEST_F(DialogRunTest, LeavingTheKindOfCareAppliesItsRules) {
    hooks_.year_loop = [&] {
        Vars::global().set("CSETYEAR", Value("2025"));
        dbf::Area* r = dbf::ws().area("REPORT");
        const int oper = static_cast<int>(dbf::ws().area("OPR")->field("NPP").num().to_int());
        ReportValues v;
        v.vidmo = 1, v.vidatt = 3, v.vidstac = 1, v.profil = 2, v.vidpf = 4;
        ASSERT_TRUE(store_values(r, oper, 4, "2025", v, false));
        using namespace term;
        // The period, the start month left as it was, the selection, then the kind of care: eight steps on
        // from "поликлиника" is "объемы МП(эксп.)".
        hl_->feed({K_DOWN, K_DOWN, K_DOWN});
        for (int i = 0; i < 8; ++i) hl_->feed(K_SPACE);
        hl_->feed({K_DOWN, K_ESC});
        GETTIME(4);
        const ReportValues got = *load_values(r, oper, 4, "2025");
        EXPECT_EQ(got.vid, 13);
        EXPECT_EQ(got.vidmo, 0);
        EXPECT_EQ(got.vidatt, 1);
        EXPECT_EQ(got.vidstac, 1);  // kept for this kind
        EXPECT_EQ(got.profil, 2);
        EXPECT_EQ(got.vidpf, 2);    // the only payment option of this kind
    };
    shell::set_run_hooks(hooks_);
    ASSERT_TRUE(run());
}

// The contracts register's insurer: picked with its button and shown beside it, "Все СМО" at every opening.
TEST_F(DialogRunTest, TheInsurerOfTheContractsRegisterIsAllAtEveryOpening) {
    hooks_.year_loop = [&] {
        Vars::global().set("CSETYEAR", Value("2015"));
        boxes_.clear();
        using namespace term;
        hl_->feed({K_DOWN, K_DOWN, K_ENTER, K_ENTER});  // the button "Финанс.СМО", the first insurer
        GETTIME(7);
        GETTIME(7);
    };
    shell::set_run_hooks(hooks_);
    ASSERT_TRUE(run());
    ASSERT_EQ(boxes_.size(), 2u);
    auto beside_button = [](const std::string& shot, const std::string& name) {
        const auto at = shot.find("Финанс.СМО");
        return at != std::string::npos && shot.find(name, at) < shot.find('\n', at);
    };
    EXPECT_TRUE(beside_button(boxes_[0], "АО \"СК Надежда-Мед\"")) << boxes_[0];
    EXPECT_FALSE(beside_button(boxes_[0], "Все СМО")) << boxes_[0];
    EXPECT_TRUE(beside_button(boxes_[1], "Все СМО")) << boxes_[1];
}

// The tallest form (the period totals of 2013 with the out-of-region fields) still shows its button.
TEST_F(DialogRunTest, TheTallestFormKeepsItsButtonOnTheScreen) {
    hooks_.year_loop = [&] {
        Vars::global().set("CSETYEAR", Value("2013"));
        Vars::global().set("LEXTMAIN", Value(true));
        boxes_.clear();
        GETTIME(4);  // the screen is taken when it waits for a key, then Esc closes it
    };
    shell::set_run_hooks(hooks_);
    ASSERT_TRUE(run());
    ASSERT_FALSE(boxes_.empty());
    const std::string& shot = boxes_.front();
    for (const char* label : {"За период", "Выборка", "В разрезе", "Создание"})
        EXPECT_NE(shot.find(label), std::string::npos) << label << "\n" << shot;
    EXPECT_LT(shot.find("В разрезе"), shot.find("Создание"));
    EXPECT_LT(shot.find("Создание"), shot.find("╚"));
}

// The certificates of 2006 read the June statements kept in the folder the settings name, while the dialog
// is open; held exclusively elsewhere they are left out after a message.
TEST_F(DialogRunTest, JuneStatementsOf2006WhileTheCertificateDialogIsOpen) {
    const std::string old = (root_ / "old").string() + "/";
    fs::create_directories(old);
    {
        dbf::Workspace w;
        ASSERT_TRUE(dbf::create_table(old + "VED2006", {{"NPPLPU", 'N', 4, 0}}));
        dbf::Area* a = w.use(old + "VED2006", "V", dbf::kExclusive);
        ASSERT_TRUE(a && a->order_create(old + "VED20063", "STR(NPPLPU,4)"));
        dbf::Area* s = w.use(home_ + "DAT/SETUP", "S", dbf::kExclusive);
        ASSERT_TRUE(s && s->lock() && s->put("VED200606", Value(old)));
        s->unlock();
    }
    std::vector<bool> open_in_builder;
    report_mode(9)->build = [&](const ReportRun&) {
        dbf::Area* j = dbf::ws().area("VED0606");
        open_in_builder.push_back(j && j->order_count() == 1);
    };
    hooks_.year_loop = [&] {
        Vars::global().set("CSETYEAR", Value("2006"));
        hl_->feed({term::K_SPACE, term::K_PGDN, term::K_ENTER});  // quarter 1, the button
        GETTIME(9);
        EXPECT_EQ(dbf::ws().area("VED0606"), nullptr);
        test::OtherProcess other([&](dbf::Workspace& w) { return w.use(old + "VED2006", "E", dbf::kExclusive) != nullptr; });
        ASSERT_TRUE(other.ready());
        hl_->feed({term::K_PGDN, term::K_ENTER});  // the quarter kept
        GETTIME(9);
    };
    shell::set_run_hooks(hooks_);
    ASSERT_TRUE(run());
    report_mode(9)->build = {};
    EXPECT_EQ(open_in_builder, (std::vector<bool>{true, false}));
    EXPECT_EQ(told_, "Сообщение|Невозможен коллективный доступ к файлу|" + old + "VED2006\n");
}

TEST_F(DialogRunTest, OutOfRegionStatementsInThePlaceOfTheYears) {
    hooks_.year_loop = [this] {
        Vars::global().set("CFILEYEAR", Value("2019"));
        shell::open_year("2019");
        const std::string dat = shell::folders().dat;
        auto ved_file = [] {
            dbf::Area* v = dbf::ws().area("VED");
            return v ? text::lower(fs::path(v->file()).filename().string()) : std::string("-");
        };
        ASSERT_EQ(ved_file(), "ved2019.dbf");
        {
            test::OtherProcess other([&](dbf::Workspace& w) { return w.use(dat + "ext2019", "E", dbf::kExclusive) != nullptr; });
            ASSERT_TRUE(other.ready());
            ExtAsVed ext;
            EXPECT_FALSE(ext);
            EXPECT_EQ(ved_file(), "ved2019.dbf");
            EXPECT_EQ(told_, "Сообщение|Невозможен коллективный доступ к файлу|" + dat + "ext2019\n");
        }
        told_.clear();
        {
            ExtAsVed ext;
            EXPECT_TRUE(ext);
            EXPECT_EQ(ved_file(), "ext2019.dbf");
            dbf::Area* v = dbf::ws().area("VED");
            EXPECT_EQ(v->order(), 1);
            EXPECT_EQ(v->order_count(), 4);
            // Read only: a report never changes the out-of-region statements.
            EXPECT_FALSE(v->append());
        }
        EXPECT_EQ(ved_file(), "ved2019.dbf");
        EXPECT_EQ(dbf::ws().area("VED")->order(), 1);
        // Under another alias the year's statements stay where they are.
        EXPECT_TRUE(POPENEXT("EXT2"));
        EXPECT_EQ(ved_file(), "ved2019.dbf");
        EXPECT_NE(dbf::ws().area("EXT2"), nullptr);
        dbf::ws().close("EXT2");
    };
    shell::set_run_hooks(hooks_);
    ASSERT_TRUE(run());
}

}  // namespace
}  // namespace tarvel::reports
