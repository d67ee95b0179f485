// The allowed tariff codes: allowing and disallowing May 2024 against the intervals around it, which
// interval a month shows, and when its flag may be toggled.
#include <algorithm>
#include <optional>

#include "other_process.hpp"
#include "platform/dbf/place.hpp"
#include "platform/dbf/rowgroup.hpp"
#include "platform/dbf/table.hpp"
#include "shell/licenz.hpp"
#include "shell/viewlicenz.hpp"
#include "shell/gener.hpp"
#include "shell/viewer.hpp"
#include "shell_fixture.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell::testing {
namespace {

class LicTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install();
    }
    // An interval "YYYYMMDD-YYYYMMDD" (the end may be empty) of an МО, tariff 12 and a slot.
    static void add(int lpu, const std::string& slot, const std::string& interval) {
        dbf::Area* a = dbf::ws().area("LIC");
        ASSERT_TRUE(a->append());
        ASSERT_TRUE(a->put("NPPLPU", Value(lpu)) && a->put("NPPDOCTOR", Value(12)) && a->put("PURPOSE", Value(slot)) &&
                    a->put("DTBEGIN", Value(Date::from_dtos(interval.substr(0, 8)))) &&
                    a->put("DTEND", Value(Date::from_dtos(interval.substr(9)))));
        ASSERT_TRUE(a->commit());
        a->unlock();
    }
    // The live intervals of an МО, tariff 12 and a slot in key order.
    static std::vector<std::string> intervals(int lpu, const std::string& slot) {
        std::vector<std::string> out;
        dbf::Area* a = dbf::ws().area("LIC");
        dbf::KeepPlace keep(a);
        for (a->top(); !a->eof(); a->skip()) {
            if (a->deleted() || a->field("NPPLPU").num() != Num(lpu) || a->field("PURPOSE").text() != slot) continue;
            const Date e = a->field("DTEND").date();
            out.push_back(a->field("DTBEGIN").date().dtos() + "-" + (e.empty() ? std::string() : e.dtos()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

using List = std::vector<std::string>;

TEST_F(LicTest, AllowingAndDisallowingMayRewritesTheIntervals) {
    const std::string slot = "  ", other = text::to_cp866("Ф ");
    struct Case {
        const char* what;
        List before;
        bool allow;
        List after;
    } cases[] = {
        {"allow from none", {}, true, {"20240501-"}},
        {"disallow the one just made", {"20240501-"}, false, {}},
        {"disallow an open one from January", {"20240101-"}, false, {"20240101-20240430"}},
        {"disallow inside a year: split", {"20240101-20241231"}, false, {"20240101-20240430", "20240601-20241231"}},
        {"disallow the first month of one", {"20240501-20240930"}, false, {"20240601-20240930"}},
        {"disallow the last month of one", {"20240101-20240531"}, false, {"20240101-20240430"}},
        {"allow after one closed in April: reopened", {"20240101-20240430"}, true, {"20240101-"}},
        {"allow after one closed in March", {"20240101-20240331"}, true, {"20240101-20240331", "20240501-"}},
        {"allow before one from June: moved", {"20240601-20241231"}, true, {"20240501-20241231"}},
        {"allow between: extended",
         {"20240101-20240430", "20240801-"},
         true,
         {"20240101-20240531", "20240801-"}},
        {"allow between with gaps",
         {"20240101-20240331", "20240801-"},
         true,
         {"20240101-20240331", "20240501-20240531", "20240801-"}},
        {"allow between April and June: the later one moves",
         {"20240401-20240430", "20240601-20240630"},
         true,
         {"20240401-20240430", "20240501-20240630"}},
        {"allow inside one: unchanged", {"20240101-"}, true, {"20240101-"}},
        {"disallow outside any: unchanged", {"20240101-20240331"}, false, {"20240101-20240331"}},
    };
    started("2024", [&] {
        int lpu = 100;
        for (const auto& c : cases) {
            ++lpu;
            for (const auto& i : c.before) add(lpu, slot, i);
            add(lpu, other, "20240101-");  // another slot of the same tariff stays as it is
            EXPECT_TRUE(lic_set(lpu, 12, slot, Date::ymd(2024, 5, 1), c.allow)) << c.what;
            EXPECT_EQ(intervals(lpu, slot), c.after) << c.what;
            EXPECT_EQ(intervals(lpu, other), List{"20240101-"}) << c.what;
            // The month shows the flag of the result.
            const auto shown = lic_interval(lpu, 12, slot, 2024, 5);
            EXPECT_EQ(shown && lic_covers(*shown, 2024, 5), c.allow) << c.what;
        }
        // The interval a month shows: the one beginning in it, else the last one before it.
        add(200, slot, "20240101-20240430");
        add(200, slot, "20240515-");
        EXPECT_EQ(lic_interval(200, 12, slot, 2024, 5)->begin, Date::ymd(2024, 5, 15));
        EXPECT_EQ(lic_interval(200, 12, slot, 2024, 4)->begin, Date::ymd(2024, 1, 1));
        EXPECT_FALSE(lic_interval(200, 12, slot, 2023, 12));
        // The interval of the table's first row (МО 0 comes before every other) is found as well.
        add(0, slot, "20240101-20240430");
        EXPECT_TRUE(lic_set(0, 12, slot, Date::ymd(2024, 5, 1), true));
        EXPECT_EQ(intervals(0, slot), List{"20240101-"});
    });
}

TEST(Lic, TogglesBlockedByIntervalsRightsAndGroups) {
    const auto iv = [](const char* b, const char* e) {
        return std::optional<LicInterval>(LicInterval{Date::from_dtos(b), Date::from_dtos(e)});
    };
    struct Case {
        const char* what;
        bool right;
        int group;
        bool special;
        std::optional<LicInterval> shown;
        int month;
        bool may;
    } cases[] = {
        {"no right", false, 0, false, std::nullopt, 5, false},
        {"no interval", true, 0, false, std::nullopt, 5, true},
        {"from 15.05 in May", true, 0, false, iv("20240515", ""), 5, false},
        {"from 15.05 in June", true, 0, false, iv("20240515", ""), 6, true},
        {"from 01.05 in May", true, 0, false, iv("20240501", ""), 5, true},
        {"to 20.05 in May", true, 0, false, iv("20240101", "20240520"), 5, false},
        {"to 20.05 in June", true, 0, false, iv("20240101", "20240520"), 6, false},
        {"to 20.05 in July", true, 0, false, iv("20240101", "20240520"), 7, true},
        {"to 31.05 in June", true, 0, false, iv("20240101", "20240531"), 6, true},
        {"group 3, special", true, 3, true, std::nullopt, 5, true},
        {"group 3, not special", true, 3, false, std::nullopt, 5, false},
        {"group 4, special", true, 4, true, std::nullopt, 5, false},
        {"group 4, not special", true, 4, false, std::nullopt, 5, true},
        {"group 0, special", true, 0, true, std::nullopt, 5, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lic_may_toggle(c.right, c.group, c.special, c.shown, 2024, c.month), c.may) << c.what;
}

// A flag toggled in place: its label follows; a row another workstation holds stays, with the message.
TEST_F(LicTest, FlagToggledInPlaceUnlessHeldElsewhere) {
    const std::string file = (root_ / "tmp" / "FLAGS").string();
    ASSERT_TRUE(dbf::create_table(file, {{"ON", 'L', 1, 0}}));
    dbf::Workspace w;
    dbf::Area* a = w.use(file, "F");
    ASSERT_TRUE(a && a->append() && a->append() && a->commit());
    a->unlock();
    std::vector<std::string> told;
    ui::set_message_route([&](std::string_view text, std::string_view, int start, int) -> std::optional<int> {
        told.push_back(text::to_utf8(text));
        return start;
    });
    a->go(1);
    EXPECT_EQ(text::to_utf8(SAYST(a, "ON")), "Нет");
    EXPECT_TRUE(EDITST(a, "ON"));
    EXPECT_EQ(text::to_utf8(SAYST(a, "ON")), "Да");
    test::OtherProcess other([file](dbf::Workspace& ow) {
        dbf::Area* o = ow.use(file, "F");
        return o && o->go(2) && o->lock();
    });
    ASSERT_TRUE(other.ready());
    a->go(2);
    EXPECT_FALSE(EDITST(a, "ON"));
    EXPECT_EQ(text::to_utf8(SAYST(a, "ON")), "Нет");
    ui::set_message_route({});
    EXPECT_EQ(told, std::vector<std::string>{"Сообщение|Данные захвачены другим пользователем !"});
}

// The paraclinic grid of May 2024: flags loaded from the intervals, a save that meets an interval held
// elsewhere (told once, that flag still pending) while the other change is made, and the month's report
// listing the allowed tariffs only.
TEST_F(LicTest, GridLoadsSavesAroundAHeldIntervalAndReportsTheMonth) {
    std::vector<std::string> told;
    ui::set_message_route([&](std::string_view text, std::string_view, int start, int) -> std::optional<int> {
        told.push_back(text::to_utf8(text));
        return start;
    });
    std::string report;
    started("2024", [&] {
        dbf::Area* a = dbf::ws().area("LIC");
        ASSERT_TRUE(a->append());
        ASSERT_TRUE(a->put("NPPLPU", Value(5)) && a->put("NPPDOCTOR", Value(5001)) && a->put("PURPOSE", Value("  ")) &&
                    a->put("DTBEGIN", Value(Date::ymd(2024, 1, 1))));
        ASSERT_TRUE(a->commit());
        a->unlock();
        std::vector<LicTariff> rows = lic_load(5, 2, 2024, 5);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].npp, 5001);
        EXPECT_TRUE(rows[0].flag[0]);
        EXPECT_FALSE(rows[1].flag[0]);
        EXPECT_TRUE(rows[1].slot[1].empty());
        rows[0].flag[0] = false;
        rows[1].flag[0] = true;
        const std::string file = home_ + "DAT/LICENZ.DBF";
        {
            test::OtherProcess other([file](dbf::Workspace& ow) {
                dbf::Area* o = ow.use(file, "L");
                if (!o) return false;
                for (o->top(); !o->eof(); o->skip())
                    if (o->field("NPPLPU").num() == Num(5) && o->field("NPPDOCTOR").num() == Num(5001)) return o->lock();
                return false;
            });
            ASSERT_TRUE(other.ready());
            EXPECT_FALSE(lic_save(5, rows, 2024, 5));
        }
        EXPECT_TRUE(rows[0].loaded[0]);   // still to be saved
        EXPECT_TRUE(rows[1].loaded[0]);
        EXPECT_EQ(lic_load(5, 2, 2024, 5)[1].flag[0], true);
        std::vector<std::string> lines;
        FAADDTEXT(lines, lic_report_month(2, std::string("МО 5"_cp), 2024, 5, rows));
        for (const auto& l : lines) report += text::to_utf8(l) + "\n";
        PDELTABL3();
    });
    ui::set_message_route({});
    EXPECT_EQ(told, std::vector<std::string>{"Сообщение|Данные захвачены другим пользователем !"});
    EXPECT_NE(report.find("Ультразвуковая диагностика"), std::string::npos) << report;
    EXPECT_EQ(report.find("Лабораторная диагностика"), std::string::npos) << report;
    EXPECT_NE(report.find("Май, 2024 год)"), std::string::npos) << report;
}

// Another workstation's save of the allowed tariffs, not made yet, holds the interval it added: a save here
// that would find the month covered by that interval is told the row is held and keeps its flag to save; once
// that workstation is killed (its save put back), the flag is saved.
TEST_F(LicTest, AnIntervalOfASaveNotMadeYetElsewhereIsHeld) {
    std::vector<std::string> told;
    ui::set_message_route([&](std::string_view text, std::string_view, int start, int) -> std::optional<int> {
        told.push_back(text::to_utf8(text));
        return start;
    });
    List after;
    started("2024", [&] {
        std::vector<LicTariff> rows = lic_load(5, 2, 2024, 11);
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_EQ(rows[0].npp, 5001);
        ASSERT_FALSE(rows[0].flag[0]);
        rows[0].flag[0] = true;
        const std::string file = home_ + "DAT/LICENZ.DBF";
        test::OtherProcess other([file](dbf::Workspace& ow) {
            dbf::Area* o = ow.use(file, "L");
            if (!o) return false;
            new dbf::RowGroup(*o);  // lives until the process is killed
            if (!o->append() || !o->put("NPPLPU", Value(5)) || !o->put("NPPDOCTOR", Value(5001)) ||
                !o->put("PURPOSE", Value("  ")) || !o->put("DTBEGIN", Value(Date::ymd(2024, 11, 1))) || !o->commit())
                return false;
            o->unlock();
            return true;
        });
        ASSERT_TRUE(other.ready());
        EXPECT_FALSE(lic_save(5, rows, 2024, 11));
        EXPECT_FALSE(rows[0].loaded[0]);
        ASSERT_TRUE(other.kill());
        EXPECT_TRUE(lic_save(5, rows, 2024, 11));
        dbf::Area* a = dbf::ws().area("LIC");
        dbf::KeepPlace keep(a);
        for (a->top(); !a->eof(); a->skip())
            if (!a->deleted() && a->field("NPPLPU").num() == Num(5) && a->field("NPPDOCTOR").num() == Num(5001))
                after.push_back(a->field("DTBEGIN").date().dtos() + "-" + text::rtrim(a->field("DTEND").date().dtos()));
    });
    ui::set_message_route({});
    EXPECT_EQ(told, std::vector<std::string>{"Сообщение|Данные захвачены другим пользователем !"});
    EXPECT_EQ(after, List{"20241101-"});
}

// The paraclinic grid of МО 1 in May 2024 driven by its keys: a name typed finds its row and Enter turns
// its flag on; F5 and a code typed digit by digit find the other row, whose flag Enter turns off; F9's month
// report lists the allowed tariff only; the grid's close saves both changes as intervals.
TEST_F(LicTest, GridKeysSearchToggleReportAndSaveOnClose) {
    std::vector<std::string> reports;
    const ViewCapture was = set_view_capture([&](const ViewedDoc& d) {
        std::vector<std::string> lines;
        FAADDTEXT(lines, d.report);
        std::string all = std::to_string(d.doc) + ":";
        for (const auto& l : lines) all += text::to_utf8(l) + "\n";
        reports.push_back(all);
    });
    hl_->feed_text("E");  // "У" on the Russian layout: "Ультразвуковая диагностика", 5002
    hl_->feed({term::K_RIGHT, term::K_RIGHT, term::K_RIGHT, term::K_ENTER, term::K_F5});
    hl_->feed_text("5001");
    hl_->feed({term::K_ENTER, term::K_F9, term::K_ENTER});
    hl_->feed({term::K_ESC});
    started("2024", [&] {
        // 5001 allowed from 2022 and 5002 from 2022 in the demo: 5002's interval ends in March.
        dbf::Area* a = dbf::ws().area("LIC");
        for (a->top(); !a->eof(); a->skip())
            if (a->field("NPPLPU").num() == Num(1) && a->field("NPPDOCTOR").num() == Num(5002)) {
                ASSERT_TRUE(a->lock() && a->put("DTEND", Value(Date::ymd(2024, 3, 31))) && a->commit());
                a->unlock();
            }
        VIEWLICENZ(2, 5, 1, std::string("МО 1"_cp));
    });
    set_view_capture(was);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("14:", 0), 0u);
    EXPECT_NE(reports[0].find("Ультразвуковая диагностика"), std::string::npos) << reports[0];
    EXPECT_EQ(reports[0].find("Лабораторная диагностика"), std::string::npos) << reports[0];
    dbf::Workspace w;
    dbf::Area* a = w.use(home_ + "DAT/LICENZ.DBF", "L");
    ASSERT_NE(a, nullptr);
    std::vector<std::string> got;
    for (a->top(); !a->eof(); a->skip()) {
        const int t = static_cast<int>(a->field("NPPDOCTOR").num().to_int());
        if (a->deleted() || a->field("NPPLPU").num() != Num(1) || (t != 5001 && t != 5002)) continue;
        const Date e = a->field("DTEND").date();
        got.push_back(std::to_string(t) + " " + a->field("DTBEGIN").date().dtos() + "-" + (e.empty() ? "" : e.dtos()) +
                      " by " + a->field("NPPOPER").num().to_text(0));
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (List{"5001 20220101-20240430 by 1", "5002 20220101-20240331 by 0", "5002 20240501- by 1"}));
}

}  // namespace
}  // namespace tarvel::shell::testing
