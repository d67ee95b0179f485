// A save of a parameter editor that writes several rows is made whole or not at all: the real program's save
// run in a process of its own, killed before each durable write of the save in turn, leaves the table, once
// the program opens it again, with the rows as they were or as they were to be; python3-dbf reads the same
// rows from the file. A run that had the table open all along and saves on the rows of a killed save finds
// the save put back first.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/dbf/place.hpp"
#include "platform/sys/faults.hpp"
#include "shell/koeff.hpp"
#include "shell/licenz.hpp"
#include "shell/operators.hpp"
#include "shell/plans.hpp"
#include "shell/sumsmo.hpp"
#include "shell/viewlicenz.hpp"
#include "python_dbf.hpp"
#include "shell_fixture.hpp"

namespace tarvel::shell::testing {
namespace {

using Rows = std::vector<std::string>;

// One save: the rows it starts from, the save itself, and the rows that matter as the program reads them
// and as python3-dbf reads them (the same lines: live rows, some fields, sorted).
struct Save {
    const char* what;
    const char* alias;
    std::function<void()> lay_out;   // in a run: the rows before the save
    std::function<void()> save;      // in the run of the process that is killed
    std::function<Rows()> read;      // in a run
    const char* python_filter;       // over a row r of python3-dbf
    const char* python_line;         // the line of a row r
    Rows before, after;
};

class SaveKill : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install();
    }

    // The save in a child process killed before its n-th durable write: 1 when it finished, 0 when killed.
    int save_killed_at(const Save& s, int n) {
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            ::setenv("TARVEL_FAULT_KILL_WRITE", std::to_string(n).c_str(), 1);
            sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
            in_run([&] {
                sys::arm_write_kills();
                s.save();
            });
            ::_exit(0);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : -1;
    }

    // The rows as python3-dbf reads them from the table's file.
    Rows python_rows(const std::string& file, const Save& s) {
        return tarvel::test::python_rows(file, s.python_filter, s.python_line);
    }

    // Another run in a process of its own, past its login with the tables open, waiting; finish() lets it run
    // `then` and end.
    struct Alongside {
        pid_t pid = -1;
        int ready[2] = {-1, -1}, go[2] = {-1, -1};
        bool start(SaveKill& t, const std::function<void()>& then) {
            if (::pipe(ready) != 0 || ::pipe(go) != 0) return false;
            pid = ::fork();
            if (pid < 0) return false;
            if (pid == 0) {
                sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
                const bool ran = t.in_run([&] {
                    char c = 'r';
                    (void)!::write(ready[1], &c, 1);
                    (void)!::read(go[0], &c, 1);
                    then();
                });
                ::_exit(ran ? 0 : 1);
            }
            ::close(ready[1]);
            ::close(go[0]);
            ready[1] = go[0] = -1;
            char c = 0;
            return ::read(ready[0], &c, 1) == 1;
        }
        bool finish() {
            if (pid <= 0) return false;
            char c = 'g';
            (void)!::write(go[1], &c, 1);
            int status = 0;
            const bool waited = ::waitpid(pid, &status, 0) == pid;
            pid = -1;
            return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        ~Alongside() {
            if (pid > 0) (void)finish();
            for (int fd : {ready[0], ready[1], go[0], go[1]})
                if (fd >= 0) ::close(fd);
        }
    };

    // `beside`: another run has the tables open from before the save and, once the save finished or was
    // killed, runs `beside`; s.before and s.after then hold its changes too.
    void kill_at_every_write(const Save& s, const std::function<void()>& beside = {}) {
        if (::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0) GTEST_SKIP() << "python3-dbf is not installed";
        bool finished = false;
        int killed = 0;
        for (int n = 1; !finished && n <= 300; ++n) {
            ASSERT_TRUE(in_run(s.lay_out)) << s.what;
            Alongside other;
            if (beside) {
                ASSERT_TRUE(other.start(*this, beside)) << s.what;
            }
            const int outcome = save_killed_at(s, n);
            if (beside) {
                ASSERT_TRUE(other.finish()) << s.what << ": the run alongside, at write " << n;
            }
            ASSERT_GE(outcome, 0) << s.what << ": the save at write " << n << " neither finished nor was killed";
            finished = outcome == 1;
            killed += outcome == 0;
            // The program opens the table again (which puts right what the killed save left) and reads it.
            Rows got;
            std::string file;
            ASSERT_TRUE(in_run([&] {
                got = s.read();
                file = dbf::ws().area(s.alias)->table().path();
            }));
            if (finished) EXPECT_EQ(got, s.after) << s.what << ": the save that finished";
            else EXPECT_TRUE(got == s.before || got == s.after)
                     << s.what << ": killed before write " << n << ", the rows are " << ::testing::PrintToString(got);
            EXPECT_EQ(python_rows(file, s), got) << s.what << ": python3-dbf at write " << n;
            if (HasFailure()) return;
        }
        EXPECT_TRUE(finished) << s.what;
        EXPECT_GT(killed, 2) << s.what << ": the save was killed at too few writes to tell";
    }
};

// The live rows of an area that `keep` takes, each as `line` makes it, sorted; walked in the order `order`
// from the key `from` while `keep` holds (order 0: every row).
Rows rows_of(const char* alias, int order, const std::string& from, const std::function<bool(dbf::Area*)>& keep,
             const std::function<std::string(dbf::Area*)>& line) {
    Rows out;
    dbf::Area* a = dbf::ws().area(alias);
    a->set_order(order);
    if (order == 0) a->top();
    else a->seek(Value(from), true);
    for (; !a->eof(); a->skip()) {
        if (!keep(a)) {
            if (order != 0) break;
            continue;
        }
        if (!a->deleted()) out.push_back(line(a));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string dtos(dbf::Area* a, const char* field) { return a->field(field).date().dtos(); }
long n(dbf::Area* a, const char* field) { return static_cast<long>(a->field(field).num().to_int()); }

// The polyclinic plan of МО 1 in 2026 as January to March with `vispol` of each month, and no other row.
void plan_rows(const std::function<int(int)>& vispol) {
    delete_live_rows("PLANM", [](dbf::Area* a) { return n(a, "YEAR") == 2026 && n(a, "NPPLPU") == 1; });
    dbf::Area* a = dbf::ws().area("PLANM");
    for (int m = 1; m <= 3; ++m) {
        if (!a->append()) return;
        (void)(a->put("YEAR", Value(2026)) && a->put("NPPLPU", Value(1)) && a->put("MONTH", Value(m)) &&
               a->put("VISPOL", Value(vispol(m))));
        (void)a->commit();
        a->unlock();
    }
}

TEST_F(SaveKill, AllowedTariffsSplitForAMonth) {
    // Tariff 5002 of МО 1, allowed all through 2026, is disallowed for November: its interval is split.
    auto tariff = [](dbf::Area* a) { return n(a, "NPPLPU") == 1 && n(a, "NPPDOCTOR") == 5002; };
    Save lic{"the allowed tariffs of November",
             "LIC",
             [=] {
                 delete_live_rows("LIC", tariff);
                 dbf::Area* a = dbf::ws().area("LIC");
                 if (!a->append()) return;
                 (void)(a->put("NPPLPU", Value(1)) && a->put("NPPDOCTOR", Value(5002)) && a->put("PURPOSE", Value("  ")) &&
                        a->put("DTBEGIN", Value(Date::ymd(2026, 1, 1))) && a->put("DTEND", Value(Date::ymd(2026, 12, 31))));
                 (void)a->commit();
                 a->unlock();
             },
             [] {
                 std::vector<LicTariff> rows = lic_load(1, 2, 2026, 11);
                 for (LicTariff& t : rows)
                     if (t.npp == 5002) t.flag[0] = false;
                 lic_save(1, rows, 2026, 11);
             },
             // Through the order: every interval is found under its key.
             [=] {
                 return rows_of("LIC", 1, "   1" + std::string("5002"), tariff,
                                [](dbf::Area* a) { return dtos(a, "DTBEGIN") + "-" + dtos(a, "DTEND"); });
             },
             "r.npplpu == 1 and r.nppdoctor == 5002",
             "d(r.dtbegin) + '-' + d(r.dtend)",
             {"20260101-20261231"},
             {"20260101-20261031", "20261201-20261231"}};
    kill_at_every_write(lic);
}

TEST_F(SaveKill, MonthPlansWrittenBack) {
    // The polyclinic plan of МО 1 in 2026: January changed, February emptied (its row goes), April new.
    auto plan = [](dbf::Area* a) { return n(a, "YEAR") == 2026 && n(a, "NPPLPU") == 1; };
    Save plans{"the month plans",
               "PLANM",
               [] { plan_rows([](int) { return 10; }); },
               [] {
                   MonthGrid g = load_month_grid("PLANM", 1, 2026);
                   const auto vispol = static_cast<std::size_t>(
                       std::find(g.fields.begin(), g.fields.end(), "VISPOL") - g.fields.begin());
                   g.value[0][vispol] = Num(11);
                   g.value[1][vispol] = Num(0);
                   g.value[3][vispol] = Num(5);
                   save_month_grid(g);
               },
               [=] {
                   return rows_of("PLANM", 1, "2026   1", plan, [](dbf::Area* a) {
                       return std::to_string(n(a, "MONTH")) + ":" + std::to_string(n(a, "VISPOL"));
                   });
               },
               "r.year == 2026 and r.npplpu == 1",
               "'%d:%d' % (r.month, r.vispol)",
               {"1:10", "2:10", "3:10"},
               {"1:11", "3:10", "4:5"}};
    kill_at_every_write(plans);
}

// The rows of МО 1's plan in 2026, and the place of a field's values in the month grid.
bool plan_of_mo1(dbf::Area* a) { return n(a, "YEAR") == 2026 && n(a, "NPPLPU") == 1; }
std::size_t grid_field(const MonthGrid& g, const char* field) {
    return static_cast<std::size_t>(std::find(g.fields.begin(), g.fields.end(), field) - g.fields.begin());
}
Num& cell(MonthGrid& g, int month, const char* field) {
    return g.value[static_cast<std::size_t>(month - 1)][grid_field(g, field)];
}
// The save of the first run: January to April's polyclinic visits to 1001-1004.
void plans_to_thousands() {
    MonthGrid g = load_month_grid("PLANM", 1, 2026);
    for (int m = 1; m <= 4; ++m) cell(g, m, "VISPOL") = Num(1000 + m);
    save_month_grid(g);
}
Rows plan_visits() {
    return rows_of("PLANM", 1, "2026   1", plan_of_mo1, [](dbf::Area* a) {
        return std::to_string(n(a, "MONTH")) + ":" + std::to_string(n(a, "VISPOL")) + ":" + std::to_string(n(a, "VISUET"));
    });
}

TEST_F(SaveKill, MonthPlansPutBackBeforeARunOpenAllAlongSavesOnThem) {
    // Two runs have the polyclinic plan of МО 1 in 2026 open. The first changes January to April (April new)
    // and is killed; the second then sets the dental visits of one month and saves: the killed save is put
    // back before the second builds on it, so nobody's half save stands, the month keeps the second's value,
    // and a month that the killed save added is added once, by the second.
    struct Case {
        const char* what;
        int month;
        Rows before, after;
    } cases[] = {
        {"a month that was there", 1, {"1:10:7", "2:20:0", "3:30:0"}, {"1:1001:7", "2:1002:0", "3:1003:0", "4:1004:0"}},
        {"a month the killed save added", 4, {"1:10:0", "2:20:0", "3:30:0", "4:0:7"},
         {"1:1001:0", "2:1002:0", "3:1003:0", "4:1004:7"}},
    };
    for (const Case& c : cases) {
        Save plans{c.what,
                   "PLANM",
                   [] { plan_rows([](int m) { return 10 * m; }); },
                   plans_to_thousands,
                   plan_visits,
                   "r.year == 2026 and r.npplpu == 1",
                   "'%d:%d:%d' % (r.month, r.vispol or 0, r.visuet or 0)",
                   c.before,
                   c.after};
        const int month = c.month;
        kill_at_every_write(plans, [month] {
            MonthGrid g = load_month_grid("PLANM", 1, 2026);
            cell(g, month, "VISUET") = Num(7);
            save_month_grid(g);
        });
        if (HasFailure()) return;
    }
}

TEST_F(SaveKill, MonthPlansLoadedBesideAKilledSaveShowItAllOrNone) {
    // A run logged in before the save loads the grid once the save is killed: it shows the months as they were
    // or as they were to be, never a part of the save (it puts the save back before it loads).
    Save plans{"the month plans loaded beside a killed save",
               "PLANM",
               [] { plan_rows([](int m) { return 10 * m; }); },
               plans_to_thousands,
               plan_visits,
               "r.year == 2026 and r.npplpu == 1",
               "'%d:%d:%d' % (r.month, r.vispol or 0, r.visuet or 0)",
               {"1:10:0", "2:20:0", "3:30:0"},
               {"1:1001:0", "2:1002:0", "3:1003:0", "4:1004:0"}};
    kill_at_every_write(plans, [] {
        const MonthGrid g = load_month_grid("PLANM", 1, 2026);
        std::vector<long> shown;
        for (const auto& month : g.loaded) shown.push_back(static_cast<long>(month[grid_field(g, "VISPOL")].to_int()));
        const std::vector<long> before{10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const std::vector<long> after{1001, 1002, 1003, 1004, 0, 0, 0, 0, 0, 0, 0, 0};
        if (shown != before && shown != after) ::_exit(3);  // a part of the save shown
    });
}

TEST_F(SaveKill, InsurerInputClosedForEveryMo) {
    // The input of insurer 3's May 2026 polyclinic sums closed for every МО.
    auto sums = [](dbf::Area* a) { return n(a, "YEAR") == 2026 && n(a, "MONTH") == 5 && n(a, "SMOFIN") == 3; };
    Save close{"the closing of the insurer's input",
               "SUMSMO",
               [=] {
                   delete_live_rows("SUMSMO", sums);
                   dbf::Area* a = dbf::ws().area("SUMSMO");
                   for (int lpu = 1; lpu <= 3; ++lpu) {
                       if (!a->append()) return;
                       (void)(a->put("YEAR", Value(2026)) && a->put("MONTH", Value(5)) && a->put("NPPLPU", Value(lpu)) &&
                              a->put("STAC", Value(0)) && a->put("TYP_STAC", Value(0)) && a->put("POP", Value(2)) &&
                              a->put("SMOFIN", Value(3)) && a->put("SMO", Value(3)) && a->put("MEE", Value(100)));
                       (void)a->commit();
                       a->unlock();
                   }
               },
               [] { sums_close_input(2026, 3, 5, 0, 0, 2); },
               [=] {
                   return rows_of("SUMSMO", 0, "", sums, [](dbf::Area* a) {
                       return std::to_string(n(a, "NPPLPU")) + ":" + std::to_string(n(a, "PR_FINISH"));
                   });
               },
               "r.year == 2026 and r.month == 5 and r.smofin == 3",
               "'%d:%d' % (r.npplpu, r.pr_finish or 0)",
               {"1:0", "2:0", "3:0"},
               {"1:1", "2:1", "3:1"}};
    kill_at_every_write(close);
}

TEST_F(SaveKill, TerritorialFactorsWrittenBack) {
    // The territorial factors of МО 1 in 2026: January changed, February back to 1.000 (its row goes), April
    // new.
    auto factors = [](dbf::Area* a) { return n(a, "COD_TER") == 1 && n(a, "YEAR") == 2026; };
    Save koeff{"the territorial factors",
               "KOEFF",
               [=] {
                   delete_live_rows("KOEFF", factors);
                   dbf::Area* a = dbf::ws().area("KOEFF");
                   for (int m = 1; m <= 3; ++m) {
                       if (!a->append()) return;
                       (void)(a->put("COD_TER", Value(1)) && a->put("YEAR", Value(2026)) && a->put("MONTH", Value(m)) &&
                              a->put("KOEFF", Value(Num::val("1.1"))) && a->put("KOEFFS", Value(1)) &&
                              a->put("KOEFFR", Value(1)));
                       (void)a->commit();
                       a->unlock();
                   }
               },
               [] {
                   KoeffGrid g = load_koeff(1, 2026);
                   g.value[0].polyclinic = Num::val("1.2");
                   g.value[1].polyclinic = Num(1);
                   g.value[3].polyclinic = Num::val("1.3");
                   save_koeff(g);
               },
               [=] {
                   return rows_of("KOEFF", 1, "   12026", factors, [](dbf::Area* a) {
                       return std::to_string(n(a, "MONTH")) + ":" + a->field("KOEFF").num().to_text(3);
                   });
               },
               "r.cod_ter == 1 and r.year == 2026",
               "'%d:%.3f' % (r.month, r.koeff)",
               {"1:1.100", "2:1.100", "3:1.100"},
               {"1:1.200", "3:1.100", "4:1.300"}};
    kill_at_every_write(koeff);
}

}  // namespace
}  // namespace tarvel::shell::testing
