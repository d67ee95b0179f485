// An editor's save whose file calls fail: the real program's save (the month plans, the factors on the tariff,
// the allowed tariffs) run in a process of its own, with every kind of file call it makes (write, open, rename,
// removal, truncation, sync) failing at the n-th call alone, from the n-th on, or for three calls from the n-th
// (the disk recovers), under each answer of the error box: "Повтоpить", "Завершить" and the default of a quiet
// run. After each, the program opens the table again and finds the save whole or absent, as the operator was
// told: a save told written is whole, one told "Данные не записаны !" is absent, and a program ended by the
// error left no part of it (python3-dbf reads the same rows from the file).
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "failing_calls.hpp"
#include "platform/sys/error.hpp"
#include "python_dbf.hpp"
#include "shell/koeff.hpp"
#include "shell/plans.hpp"
#include "shell/viewlicenz.hpp"
#include "shell_fixture.hpp"
#include "ui/errsys.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell::testing {
namespace {

using Rows = std::vector<std::string>;

long n(dbf::Area* a, const char* field) { return static_cast<long>(a->field(field).num().to_int()); }

// The live rows of an area that `keep` takes, each as `line` makes it, sorted.
Rows live_rows(const char* alias, const std::function<bool(dbf::Area*)>& keep,
               const std::function<std::string(dbf::Area*)>& line) {
    Rows out;
    dbf::Area* a = dbf::ws().area(alias);
    a->set_order(0);
    for (a->top(); !a->eof(); a->skip())
        if (!a->deleted() && keep(a)) out.push_back(line(a));
    std::sort(out.begin(), out.end());
    return out;
}

struct Save {
    const char* what;
    const char* alias;
    std::function<void()> lay_out;  // in a run: the rows before the save
    std::function<void()> save;     // in the run of the child
    std::function<Rows()> read;     // in a run
    const char* python_filter;
    const char* python_line;
    Rows before, after;
    // The rows that stand after a save told `told` (the messages that named data not written): the rows of
    // what they name as before, the rest as after.
    std::function<Rows(const std::string& told)> told_rows;
};

bool names(const std::string& told, const char* month) { return told.find(month) != std::string::npos; }

enum class Answer { Default, Quit, Retry };

class SaveFaults : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install();
    }

    // The save in the child, the error answered by `answer`. What the operator was told is sent on `told` (a
    // socket: a file written would be a call counted) once the program has ended: the texts of the messages
    // that named data not written, each on a line. The exit code is 8, plus 1 when the program ended through
    // the error, 2 when a message named data not written, 4 when an error was met.
    failing::Work child(const Save& s, Answer answer, int told) {
        return [this, &s, answer, told](const failing::Begin& begin) {
            if (::chdir(root_.c_str()) != 0) return 2;  // the fatal log goes there
            int errors = 0;
            std::string not_written;
            // The other boxes are answered as Esc answers them: a question to try again ("блокирован другим
            // пользователем") is answered "~Нет" (the disk may never recover).
            ui::set_message_route([&](std::string_view text, std::string_view, int start, int esc) -> std::optional<int> {
                const std::string t = text::to_utf8(text);
                if (t.find("Ошибка Морвель") != std::string::npos) {
                    ++errors;
                    return answer == Answer::Quit ? 1 : start;  // "~Завершить" is the first, "~Повтоpить" the last
                }
                if (t.find("Данные не записаны") != std::string::npos || t.find("захвачены") != std::string::npos)
                    not_written += t + "\n";
                return esc;
            });
            // As the program runs: the error box is the handler, and its "~Завершить" ends the program
            // through the fatal log and the closing of the tables.
            bool returned = false;
            (void)ui::run_guarded([&] {
                returned = in_run([&] {
                // The error box, as the program's frame installs it; a quiet run takes every default to its
                // end.
                ui::install_error_handler();
                if (answer == Answer::Default)
                    sys::set_handler([&](const sys::RtError& e) {
                        ++errors;
                        return e.can_default ? sys::Action::Default : sys::Action::Quit;
                    });
                begin();
                s.save();
                });
                return 0;
            });
            if (told >= 0) (void)::send(told, not_written.data(), not_written.size(), 0);
            return 8 + (returned ? 0 : 1) + (not_written.empty() ? 0 : 2) + (errors ? 4 : 0);
        };
    }

    void fail_each_call(const Save& s) {
        if (!test::strace_works()) GTEST_SKIP() << "strace cannot trace here";
        const bool python = ::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") == 0;
        ASSERT_TRUE(in_run(s.lay_out)) << s.what;
        const auto counts = failing::count_calls(failing::kFileCalls, (root_ / "trace.txt").string(), child(s, Answer::Retry, -1));
        ASSERT_GT(counts.count("pwrite64"), 0u) << s.what;
        Rows got;
        std::string file;
        Rows python_got;
        ASSERT_TRUE(in_run([&] {
            got = s.read();
            s.lay_out();
        }));
        ASSERT_EQ(got, s.after) << s.what << ": a run without a failure";
        int runs = 0, not_made = 0;
        for (const auto& [call, total] : counts)
            for (Answer answer : {Answer::Default, Answer::Quit, Answer::Retry})
                for (const char* mode : {"alone", "on"}) {
                    const bool retry = answer == Answer::Retry;
                    if (retry && std::string(mode) == "on") continue;
                    const char* name = answer == Answer::Default ? "default" : answer == Answer::Quit ? "quit" : "retry";
                    // Every n while the calls are few; a stride through many, each n met by one answer or
                    // another, and the first past the last (a run that meets no failure).
                    const long stride = std::max<long>(1, total / kPerKind);
                    const long first = 1 + (static_cast<long>(answer) + (mode[0] == 'o')) % stride;
                    // Past the last call counted, one at a time until a run meets no failure (a run may make
                    // a call or two more than the run that counted, after what an earlier one left).
                    for (long nth = first;;) {
                        const std::string when = retry                      ? std::to_string(nth) + ".." + std::to_string(nth + 2)
                                                 : std::string(mode) == "on" ? std::to_string(nth) + "+"
                                                                             : std::to_string(nth);
                        const std::string where =
                            std::string(s.what) + ": " + call + " failing at " + when + " of " + std::to_string(total) +
                            ", answered " + name;
                        const std::string error = call == "pwrite64" || call == "write" ? "ENOSPC" : "EIO";
                        int told_fd[2];
                        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, told_fd), 0);
                        const int status = failing::run_failing({call, error, when}, child(s, answer, told_fd[1]));
                        ::close(told_fd[1]);
                        std::string told_text;
                        char buf[4096];
                        for (ssize_t got_n; (got_n = ::recv(told_fd[0], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
                            told_text.append(buf, static_cast<std::size_t>(got_n));
                        ::close(told_fd[0]);
                        ++runs;
                        ASSERT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) & 8)) << where << ": status " << status;
                        const int told = WEXITSTATUS(status);
                        // The table opened again and read; then the rows laid out anew for the next run.
                        ASSERT_TRUE(in_run([&] {
                            got = s.read();
                            file = dbf::ws().area(s.alias)->table().path();
                            if (python && runs % kPythonEvery == 1)
                                python_got = tarvel::test::python_rows(file, s.python_filter, s.python_line);
                            s.lay_out();
                        })) << where;
                        const bool ended = told & 1, not_written = told & 2, met = told & 4;
                        if (ended) {
                            EXPECT_TRUE(got == s.before || got == s.after)
                                << where << ": the program ended, the rows are " << ::testing::PrintToString(got);
                        } else if (not_written) {
                            EXPECT_EQ(got, s.told_rows(told_text)) << where << ": told " << told_text;
                        } else {
                            EXPECT_EQ(got, s.after) << where << ": told written";
                        }
                        not_made += ended || not_written;
                        const bool clean = !ended && !not_written && !met;
                        if (nth > total + 4) {
                            EXPECT_TRUE(clean) << where << ": no failure met";
                        }
                        if (python && runs % kPythonEvery == 1) {
                            EXPECT_EQ(python_got, got) << where << ": python3-dbf";
                        }
                        if (HasFailure()) return;
                        if (nth > total && clean) break;
                        nth = nth >= total ? nth + 1 : std::min(nth + stride, total + 1);
                    }
                }
        EXPECT_GT(not_made, 3) << s.what;
        std::fprintf(stderr, "%s: %d runs\n", s.what, runs);
    }

    // At most this many n per kind of call, answer and mode (a stride through more), and python3-dbf reads
    // the rows after every kPythonEvery-th run.
    static constexpr long kPerKind = 3;
    static constexpr int kPythonEvery = 4;
};

bool plan_of_mo1(dbf::Area* a) { return n(a, "YEAR") == 2026 && n(a, "NPPLPU") == 1; }

TEST_F(SaveFaults, MonthPlans) {
    // The polyclinic plan of МО 1 in 2026: January changed, February emptied (its row goes), April new.
    Save plans{"the month plans",
               "PLANM",
               [] {
                   delete_live_rows("PLANM", plan_of_mo1);
                   dbf::Area* a = dbf::ws().area("PLANM");
                   for (int m = 1; m <= 3; ++m) {
                       if (!a->append()) return;
                       (void)(a->put("YEAR", Value(2026)) && a->put("NPPLPU", Value(1)) && a->put("MONTH", Value(m)) &&
                              a->put("VISPOL", Value(10)));
                       (void)a->commit();
                       a->unlock();
                   }
               },
               [] {
                   MonthGrid g = load_month_grid("PLANM", 1, 2026);
                   const auto vispol = static_cast<std::size_t>(
                       std::find(g.fields.begin(), g.fields.end(), "VISPOL") - g.fields.begin());
                   g.value[0][vispol] = Num(11);
                   g.value[1][vispol] = Num(0);
                   g.value[3][vispol] = Num(5);
                   save_month_grid(g);
               },
               [] {
                   return live_rows("PLANM", plan_of_mo1, [](dbf::Area* a) {
                       return std::to_string(n(a, "MONTH")) + ":" + std::to_string(n(a, "VISPOL"));
                   });
               },
               "r.year == 2026 and r.npplpu == 1",
               "'%d:%d' % (r.month, r.vispol)",
               {"1:10", "2:10", "3:10"},
               {"1:11", "3:10", "4:5"},
               [](const std::string& t) {
                   Rows r{names(t, "Январь") ? "1:10" : "1:11", "3:10"};
                   if (names(t, "Февраль")) r.push_back("2:10");
                   if (!names(t, "Апрель")) r.push_back("4:5");
                   std::sort(r.begin(), r.end());
                   return r;
               }};
    fail_each_call(plans);
}

TEST_F(SaveFaults, FactorsOnTheTariff) {
    // МО 1's factor of the grid's first column in 2026: January from the row for all МО to 1.200 (a row of
    // the МО added), March's own row from 1.100 to 1.300.
    auto mo1 = [](dbf::Area* a) { return n(a, "YEAR") == 2026 && n(a, "NPPLPU") == 1; };
    Save kft{"the factors on the tariff",
             "KFT",
             [=] {
                 delete_live_rows("KFT", mo1);
                 KftGrid g = load_kft(1, 2026);
                 g.value[2][0] = Num::val("1.1");
                 (void)PSAVEKFT(g);
             },
             [] {
                 KftGrid g = load_kft(1, 2026);
                 g.value[0][0] = Num::val("1.2");
                 g.value[2][0] = Num::val("1.3");
                 (void)PSAVEKFT(g);
             },
             [=] {
                 return live_rows("KFT", mo1, [](dbf::Area* a) {
                     return std::to_string(n(a, "MONTH")) + ":" + a->field("KOEFF").num().to_text(3);
                 });
             },
             "r.year == 2026 and r.npplpu == 1",
             "'%d:%.3f' % (r.month, r.koeff)",
             {"3:1.100"},
             {"1:1.200", "3:1.300"},
             [](const std::string& t) {
                 Rows r{names(t, "Март") ? "3:1.100" : "3:1.300"};
                 if (!names(t, "Январь")) r.insert(r.begin(), "1:1.200");
                 return r;
             }};
    fail_each_call(kft);
}

TEST_F(SaveFaults, AllowedTariffs) {
    // Tariff 5002 of МО 1, allowed all through 2026, is disallowed for November: its interval is split.
    auto tariff = [](dbf::Area* a) { return n(a, "NPPLPU") == 1 && n(a, "NPPDOCTOR") == 5002; };
    Save lic{"the allowed tariffs",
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
                 (void)lic_save(1, rows, 2026, 11);
             },
             [=] {
                 return live_rows("LIC", tariff, [](dbf::Area* a) {
                     return a->field("DTBEGIN").date().dtos() + "-" + a->field("DTEND").date().dtos();
                 });
             },
             "r.npplpu == 1 and r.nppdoctor == 5002",
             "d(r.dtbegin) + '-' + d(r.dtend)",
             {"20260101-20261231"},
             {"20260101-20261031", "20261201-20261231"},
             // One flag: its save is made or not.
             [](const std::string&) { return Rows{"20260101-20261231"}; }};
    fail_each_call(lic);
}

}  // namespace
}  // namespace tarvel::shell::testing
