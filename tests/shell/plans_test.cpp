// The monthly plans as a 12-month grid: a save writes only the changed months and values, deletes a month
// left all zero, appends a new month, keeps the stamps of the months left alone, and names once the months
// another workstation holds.
#include <optional>

#include "other_process.hpp"
#include "platform/dbf/place.hpp"
#include "shell/plans.hpp"
#include "shell_fixture.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell::testing {
namespace {

using test::OtherProcess;

class PlansTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install();
        file_ = home_ + "DAT/PLANM";
    }
    // A row of МО 5 in 2024, stamped by operator 7.
    static void add(int month, int vispol, int visuet) {
        dbf::Area* a = dbf::ws().area("PLANM");
        ASSERT_TRUE(a->append());
        ASSERT_TRUE(a->put("YEAR", Value(2024)) && a->put("NPPLPU", Value(5)) && a->put("MONTH", Value(month)) &&
                    a->put("VISPOL", Value(vispol)) && a->put("VISUET", Value(visuet)) && a->put("NPPOPER", Value(7)));
        ASSERT_TRUE(a->commit());
        a->unlock();
    }
    // The rows as "month: VISPOL/VISUET by operator" (deleted rows marked), read by an open of its own.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        dbf::Workspace w;
        w.hide_deleted(false);
        dbf::Area* a = w.use(file_, "R");
        for (a->top(); !a->eof(); a->skip())
            out.push_back(std::string(a->deleted() ? "*" : "") + a->field("MONTH").num().to_text(0) + ": " +
                          a->field("VISPOL").num().to_text(0) + "/" + a->field("VISUET").num().to_text(0) + " by " +
                          a->field("NPPOPER").num().to_text(0));
        return out;
    }
    std::string file_;
};

TEST_F(PlansTest, SaveWritesOnlyChangedMonthsAndValues) {
    std::vector<std::string> told;
    ui::set_message_route([&](std::string_view text, std::string_view, int start, int) -> std::optional<int> {
        told.push_back(text::to_utf8(text));
        return start;
    });
    started("2024", [&] {
        add(1, 10, 1);
        add(3, 30, 3);
        add(4, 40, 4);
        add(6, 60, 6);
        MonthGrid g = load_month_grid("PLANM", 5, 2024);
        ASSERT_EQ(g.fields.size(), 13u);
        ASSERT_EQ(g.fields.front(), "VISPOL");
        auto cell = [&](int month, const char* field) -> Num& {
            std::size_t f = 0;
            while (g.fields[f] != field) ++f;
            return g.value[static_cast<std::size_t>(month - 1)][f];
        };
        EXPECT_EQ(cell(3, "VISPOL"), Num(30));
        // Another workstation changes the dental visits of January meanwhile and holds June.
        const std::string f = file_;
        OtherProcess other([f](dbf::Workspace& w) {
            dbf::Area* a = w.use(f, "P");
            if (!a || !a->order_add(f + "1")) return false;
            if (!a->seek(Value("2024   5 1")) || !a->lock() || !a->put("VISUET", Value(11)) || !a->commit()) return false;
            a->unlock();
            return a->seek(Value("2024   5 6")) && a->lock();
        });
        ASSERT_TRUE(other.ready());
        cell(1, "VISPOL") = Num(12);  // only this value is written
        cell(3, "VISPOL") = Num(0);   // March all zero: deleted
        cell(3, "VISUET") = Num(0);
        cell(5, "VISPOL") = Num(50);  // new month
        cell(6, "VISPOL") = Num(61);  // held
        cell(2, "UVP") = Num(0);      // no change: nothing appended
        const MonthSaved s = save_month_grid(g);
        EXPECT_EQ(s.written, 1);
        EXPECT_EQ(s.deleted, 1);
        EXPECT_EQ(s.appended, 1);
        EXPECT_EQ(s.held, std::vector<int>{6});
    });
    ui::set_message_route({});
    EXPECT_EQ(rows(), (std::vector<std::string>{"1: 12/11 by 1", "*3: 0/0 by 1", "4: 40/4 by 7", "6: 60/6 by 7",
                                                "5: 50/0 by 1"}));
    EXPECT_EQ(told, std::vector<std::string>{"Сообщение|Данные захвачены другим пользователем !|Июнь"});
}


// Two grids of one МО open at once, each changing other months and values: the second save keeps the first's.
TEST_F(PlansTest, TwoGridsSavingOtherMonthsKeepEachOthersValues) {
    started("2024", [&] {
        add(1, 10, 1);
        MonthGrid a = load_month_grid("PLANM", 5, 2024), b = load_month_grid("PLANM", 5, 2024);
        a.value[0][0] = Num(11);  // January, VISPOL
        a.value[1][0] = Num(20);  // February appended
        b.value[0][3] = Num(2);   // January, VISUET
        b.value[2][0] = Num(30);  // March appended
        EXPECT_EQ(save_month_grid(a).appended, 1);
        EXPECT_EQ(save_month_grid(b).appended, 1);
    });
    EXPECT_EQ(rows(), (std::vector<std::string>{"1: 11/2 by 1", "2: 20/0 by 1", "3: 30/0 by 1"}));
}

// The yearly plan: appended when new, rewritten and stamped when changed, deleted when left all zero, and
// nothing written when nothing changed.
TEST_F(PlansTest, YearPlanAppendsRewritesAndDeletes) {
    std::vector<std::string> done;
    started("2024", [&] {
        const std::vector<Num> none(4, Num());
        EXPECT_EQ(save_year_plan(5, 2009, none, none), "");
        EXPECT_EQ(save_year_plan(5, 2009, none, {Num(10), Num(), Num(), Num(2)}), "appended");
        std::vector<Num> plan = load_year_plan(5, 2009);
        EXPECT_EQ(plan, (std::vector<Num>{Num(10), Num(), Num(), Num(2)}));
        EXPECT_EQ(save_year_plan(5, 2009, plan, plan), "");
        EXPECT_EQ(save_year_plan(5, 2009, plan, {Num(11), Num(), Num(), Num(2)}), "written");
        EXPECT_EQ(load_year_plan(5, 2009)[0], Num(11));
        EXPECT_EQ(save_year_plan(5, 2009, load_year_plan(5, 2009), none), "deleted");
        EXPECT_EQ(load_year_plan(5, 2009), none);
        EXPECT_EQ(save_year_plan(6, 2009, none, {Num(1), Num(), Num(), Num()}), "appended");
    });
    dbf::Workspace w;
    w.hide_deleted(false);
    dbf::Area* a = w.use(home_ + "DAT/PLANY", "R");
    ASSERT_NE(a, nullptr);
    for (a->top(); !a->eof(); a->skip())
        done.push_back(std::string(a->deleted() ? "*" : "") + a->field("NPPLPU").num().to_text(0) + ": " +
                       a->field("VISPOL").num().to_text(0) + " by " + a->field("NPPOPER").num().to_text(0));
    EXPECT_EQ(done, (std::vector<std::string>{"*5: 0 by 1", "6: 1 by 1"}));
}

// A month emptied by another operator after this grid was loaded counts as empty: the save gives it only the
// values changed here (March 300/0 emptied elsewhere, its dental visits 0 -> 7 here: 0/7, never 300/7). The
// yearly plan's card does the same (2008: 500/0 emptied elsewhere, 0 -> 9 here: 0/9).
TEST_F(PlansTest, AMonthEmptiedElsewhereGetsOnlyTheValuesChangedHere) {
    std::vector<Num> plan;
    started("2024", [&] {
        add(3, 300, 0);
        const std::vector<Num> none(4, Num());
        ASSERT_EQ(save_year_plan(5, 2008, none, {Num(500), Num(), Num(), Num()}), "appended");
        MonthGrid g = load_month_grid("PLANM", 5, 2024);
        const std::vector<Num> card = load_year_plan(5, 2008);
        const std::string f = file_, y = home_ + "DAT/PLANY";
        OtherProcess other([f, y](dbf::Workspace& w) {
            return delete_row_of(w, f, "2024   5 3") && delete_row_of(w, y, "2008   5");
        });
        ASSERT_TRUE(other.ready());
        ASSERT_TRUE(other.release());
        g.value[2][3] = Num(7);  // March, VISUET
        const MonthSaved s = save_month_grid(g);
        EXPECT_EQ(s.appended, 1);
        EXPECT_TRUE(s.held.empty());
        EXPECT_EQ(save_year_plan(5, 2008, card, {Num(500), Num(), Num(), Num(9)}), "appended");
        plan = load_year_plan(5, 2008);
    });
    EXPECT_EQ(rows(), (std::vector<std::string>{"*3: 300/0 by 7", "3: 0/7 by 1"}));
    EXPECT_EQ(plan, (std::vector<Num>{Num(), Num(), Num(), Num(9)}));
}

}  // namespace
}  // namespace tarvel::shell::testing
