// The real tarvel in automatic mode on a fixture installation, started as a scheduler starts it: without a
// terminal. What it tells is read from its daily log, its result file, its standard output and its exit
// status.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "python_dbf.hpp"
#include "run_tarvel.hpp"
#include "waits.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "install/install.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "shell/auto.hpp"

extern char** environ;

namespace tarvel::shell {
namespace {

namespace fs = std::filesystem;

using test::slurp;

// Times of day in a text as "T", dates as "D".
std::string plain(std::string s) {
    s = std::regex_replace(s, std::regex("\\d\\d:\\d\\d:\\d\\d"), "T");
    return std::regex_replace(s, std::regex("\\d\\d\\.\\d\\d\\.\\d\\d\\d\\d"), "D");
}

class AutoRun : public test::InstalledRun {
protected:
    void SetUp() override {
        install(false);
        // A stationary file of МО 1 for April 2024 (the checks do not read it).
        fs::copy_file(*fs::directory_iterator(prg / "IMPORT"), prg / "IMPORT" / "S0012404.DBF");
        // A first run lets the program create the tables it makes itself (the reference books without
        // rows, the year 2024); what it logged meanwhile is dropped, so each test sees only its own runs.
        EXPECT_EQ(run({"A", "S0012404", "0", "0"}), 1) << slurp(outputs.back());
        EXPECT_NE(log_text().find(" VED "), std::string::npos) << "the year's tables were created";
        for (auto& e : fs::directory_iterator(report()))
            if (e.is_regular_file() && e.path().filename() != "AUTO.LCK") fs::remove(e.path());
    }

    // Starts tarvel with the words; its output goes to a file of its own.
    pid_t start(const std::vector<std::string>& words) {
        static int serial = 0;
        outputs.push_back((root / ("out" + std::to_string(++serial) + ".txt")).string());
        pid_t pid = test::start_tarvel(env(), words, outputs.back());
        pids.push_back(pid);
        return pid;
    }
    // Waits for the program (at most a minute); its exit status, -1 when it ended by a signal.
    int finish(pid_t pid) {
        std::string out = outputs.back();
        for (std::size_t k = 0; k < pids.size(); ++k)
            if (pids[k] == pid) out = outputs[k];
        return test::finish_tarvel(pid, out);
    }
    int run(const std::vector<std::string>& words) { return finish(start(words)); }
    // True once the running program waits for REPORT's lock (which another holds); false when it ends
    // first or the wait's budget passes.
    bool waits_on_lock(pid_t pid) const { return test::wait_in_lock_wait(pid, report() / "AUTO.LCK"); }

    fs::path report() const { return prg / "REPORT"; }
    std::string log_text() const { return text::to_utf8(slurp(report() / (Date::today().dtos() + ".LOG"))); }
    // Lines of the daily log from `from` bytes on (each line is written as CR LF and its text).
    static std::vector<std::string> lines(const std::string& log, std::size_t from = 0) {
        std::vector<std::string> out;
        std::string rest = log.substr(std::min(from, log.size()));
        std::size_t at = 0;
        while ((at = rest.find("\r\n", at)) != std::string::npos) {
            at += 2;
            std::size_t next = rest.find("\r\n", at);
            out.push_back(plain(rest.substr(at, next == std::string::npos ? std::string::npos : next - at)));
        }
        return out;
    }
    std::optional<std::string> result(const std::string& name) const {
        if (!fs::exists(report() / name)) return std::nullopt;
        return plain(text::to_utf8(slurp(report() / name)));
    }

    std::vector<std::string> outputs;
    std::vector<pid_t> pids;
};

const std::string kBad = "  Некорректное имя файла перс.учета оказанной МП:";
const std::string kBadText = "Некорректное имя файла перс.учета оказанной МП:";

TEST_F(AutoRun, NameRuleAndWords) {
    const std::string next_year = std::to_string((Date::today().year() + 1) % 100);
    const std::string imp = prg.string() + "/IMPORT/";
    struct Case {
        std::vector<std::string> words;
        std::string first;               // the first line after its time
        std::vector<std::string> said;   // the lines after it
        std::string result_name;         // the result file ("" for none)
        std::optional<std::string> result;  // its content; nullopt: it must not exist
    } cases[] = {
        // A file that passes the checks goes to the reception, which writes the result file itself.
        {{"A", "s0012404.dbf", "0", "0"}, "S0012404.DBF", {}, "", std::nullopt},
        {{"a", "S0012404", "1"}, "S0012404.DBF, прием", {}, "", std::nullopt},
        {{"A", "S00124041", "0", "0"}, "S00124041.DBF",
         {kBad + "имя файла должно состоять из 8 символов"}, "S001.TXT",
         "D T S00124041.DBF\r\n" + kBadText + "имя файла должно состоять из 8 символов\r\n"},
        {{"A", "S00124041.DBF"}, "S00124041.DBF", {kBad + "имя файла должно состоять из 8 символов"}, "S001.TXT",
         "D T S00124041.DBF\r\n" + kBadText + "имя файла должно состоять из 8 символов\r\n"},
        {{"A", "X0012404"}, "X0012404.DBF", {kBad + "не определен тип файла (по 1-ому символу)"}, "X001.TXT",
         "D T X0012404.DBF\r\n" + kBadText + "не определен тип файла (по 1-ому символу)\r\n"},
        {{"A", "S00A2404"}, "S00A2404.DBF", {kBad + "в имени файла со 2-го символа д.б. только цифры"}, "S00A.TXT",
         "D T S00A2404.DBF\r\n" + kBadText + "в имени файла со 2-го символа д.б. только цифры\r\n"},
        {{"A", "S0992404"}, "S0992404.DBF",
         {kBad + "в справочнике LPU.DBF нет МО с кодом, указанным в имени файла, (2-4 символы) \"  99\""}, "S099.TXT",
         "D T S0992404.DBF\r\n" + kBadText +
             "в справочнике LPU.DBF нет МО с кодом, указанным в имени файла, (2-4 символы) \"  99\"\r\n"},
        {{"A", "S0011109"}, "S0011109.DBF",
         {kBad + "автоматический прием файлов перс.учета осуществляется с октября 2011 г."}, "S001.TXT",
         "D T S0011109.DBF\r\n" + kBadText +
             "автоматический прием файлов перс.учета осуществляется с октября 2011 г.\r\n"},
        {{"A", "S0011110"}, "S0011110.DBF", {"  Нет файла " + imp + "S0011110.DBF"}, "S001.TXT", ""},
        {{"A", "S001" + next_year + "01"}, "S001" + next_year + "01.DBF", {kBad + "неверный год (5-6 символы)"},
         "S001.TXT", "D T S001" + next_year + "01.DBF\r\n" + kBadText + "неверный год (5-6 символы)\r\n"},
        {{"A", "S0012413"}, "S0012413.DBF", {kBad + "неверный месяц (7-8 символы)"}, "S001.TXT",
         "D T S0012413.DBF\r\n" + kBadText + "неверный месяц (7-8 символы)\r\n"},
        {{"A", "S0012400"}, "S0012400.DBF", {kBad + "неверный месяц (7-8 символы)"}, "S001.TXT",
         "D T S0012400.DBF\r\n" + kBadText + "неверный месяц (7-8 символы)\r\n"},
        {{"A", "S0012404", "2", "0"}, "S0012404.DBF", {"  Неверно задан параметр: cAutoPriem='2'"}, "S001.TXT",
         std::nullopt},
        // Operator words that are not digits are refused as given ("-5" is not the interactive operator 5).
        {{"A", "S0012404", "1", "-5"}, "S0012404.DBF, прием", {"  Неверно задан параметр: nNppOpr='-5'"}, "S001.TXT",
         ""},
        {{"A", "S0012404", "0", "abc"}, "S0012404.DBF", {"  Неверно задан параметр: nNppOpr='abc'"}, "S001.TXT", ""},
        {{"A", "S0012404", "0", "3"}, "S0012404.DBF", {"  В справочнике OPER.DBF нет оператора с кодом -3"},
         "S001.TXT", ""},
        // Names whose first characters are not letters and digits name no result file at all.
        {{"A", "../E0124"}, "../E0124.DBF", {kBad + "не определен тип файла (по 1-ому символу)"}, "", std::nullopt},
        {{"A"}, ".DBF", {kBad + "имя файла должно состоять из 8 символов"}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string what;
        for (auto& w : c.words) what += w + " ";
        // An earlier run's outcome that must not survive this one.
        std::ofstream(report() / "OK");
        const std::size_t before = log_text().size();
        EXPECT_EQ(run(c.words), 1) << what << slurp(outputs.back());
        std::vector<std::string> want = {"T " + c.first};
        want.insert(want.end(), c.said.begin(), c.said.end());
        EXPECT_EQ(lines(log_text(), before), want) << what;
        if (!c.result_name.empty()) {
            EXPECT_EQ(result(c.result_name), c.result) << what;
        }
        EXPECT_FALSE(fs::exists(report() / "OK")) << what;
    }
    // The year of a checked file was made sure of; no result file was made outside REPORT.
    EXPECT_TRUE(fs::exists(prg / "DAT" / "ved2024.dbf"));
    EXPECT_TRUE(fs::exists(prg / "DAT" / "par2024.dbf"));
    EXPECT_FALSE(fs::exists(prg / "DAT" / "ext2024.dbf"));
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.path().extension() == ".TXT") {
            EXPECT_EQ(e.path().parent_path(), report()) << e.path();
        }
}

// Started by a script with its output to a file, the run leaves there the lines its daily log got, in UTF-8;
// its exit status tells the outcome as it always did.
TEST_F(AutoRun, TheRunsLinesReachItsStandardOutput) {
    // The demo's statement of МО 1 for the month before this one.
    const Date today = Date::today();
    const Date last = Date::ymd(today.year(), today.month(), 1) - 1;
    char demo[16];
    std::snprintf(demo, sizeof demo, "N001%02d%02d", last.year() % 100, last.month());
    ASSERT_TRUE(fs::exists(prg / "IMPORT" / (std::string(demo) + ".DBF")));
    struct Case {
        std::vector<std::string> words;
        int status;
        std::size_t lines;  // at least
    } cases[] = {
        {{"A", demo, "0", "0"}, 0, 2},  // checked and passed
        {{"A", demo, "1", "0"}, 0, 2},  // accepted
        {{"A", "X0012404", "0", "0"}, 1, 2},
        {{"A", "S0012404", "2", "0"}, 1, 2},
    };
    for (const auto& c : cases) {
        std::string what;
        for (auto& w : c.words) what += w + " ";
        const std::string log = log_text();
        const std::string out = (root / "stdout.txt").string(), err = (root / "stderr.txt").string();
        EXPECT_EQ(test::finish_tarvel(test::start_tarvel(env(), c.words, out, err), out), c.status)
            << what << slurp(out) << slurp(err);
        // The log's new lines, each written as CR LF and its text, are the output's lines.
        const std::string added = log_text().substr(log.size());
        std::string want;
        std::size_t count = 0;
        for (std::size_t at = 0; (at = added.find("\r\n", at)) != std::string::npos; ++count) {
            at += 2;
            const std::size_t next = added.find("\r\n", at);
            want += added.substr(at, next == std::string::npos ? std::string::npos : next - at) + "\n";
        }
        EXPECT_GE(count, c.lines) << what << added;
        EXPECT_EQ(slurp(out), want) << what;
        // A run that fails says why on standard error as well: the file and the daily log's reason.
        if (c.status == 0) {
            EXPECT_EQ(slurp(err), "") << what;
        } else {
            const std::string last = want.substr(want.rfind('\n', want.size() - 2) + 1);
            EXPECT_NE(slurp(err).find(".DBF: " + last.substr(last.find_first_not_of(' '))), std::string::npos)
                << what << slurp(err);
        }
    }
}

TEST_F(AutoRun, DailyLogHoldsTheRunsOfTheDayInOrder) {
    EXPECT_EQ(run({"A", "X0012404", "0", "0"}), 1);
    EXPECT_EQ(run({"A", "S0012413", "0", "0"}), 1);
    EXPECT_EQ(lines(log_text()), (std::vector<std::string>{
                                     "T X0012404.DBF",
                                     kBad + "не определен тип файла (по 1-ому символу)",
                                     "T S0012413.DBF",
                                     kBad + "неверный месяц (7-8 символы)",
                                 }));
}

TEST_F(AutoRun, OperatorInUseElsewhere) {
    dbf::Workspace other;
    dbf::Area* o = other.use((prg / "DAT" / "oper").string(), "O", dbf::kShared);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->order_add((prg / "DAT" / "oper1").string()));
    ASSERT_TRUE(o->seek(Value("  0")));
    ASSERT_TRUE(o->lock());
    EXPECT_EQ(run({"A", "S0012404", "0", "0"}), 1);
    EXPECT_EQ(lines(log_text()), (std::vector<std::string>{"T S0012404.DBF",
                                                           "  Оператор с кодом  0 уже работает с программой"}));
    EXPECT_EQ(result("S001.TXT"), "");
}

// The year of the file with orders that do not name the last rows of its table (rows another program added):
// the run refuses with a line that names the table and the index file. Another workstation's append not yet
// committed is not taken for such a row.
TEST_F(AutoRun, YearWhoseOrdersLackRowsIsRefused) {
    const std::string ved = (prg / "DAT" / "ved2024").string();
    {
        dbf::Workspace other;
        dbf::Area* v = other.use(ved, "V", dbf::kShared);
        ASSERT_NE(v, nullptr);
        for (int n = 1; n <= 4; ++n) ASSERT_TRUE(v->order_add(ved + std::to_string(n)));
        for (int mo : {3, 2}) {
            ASSERT_TRUE(v->append());
            ASSERT_TRUE(v->put("NPPLPU", Value(mo)));
            ASSERT_TRUE(v->put("MONTH", Value(4)));
            if (mo == 3) {
                ASSERT_TRUE(v->commit());
            }
        }
        EXPECT_EQ(run({"A", "S0012404", "0", "0"}), 1) << slurp(outputs.back());
        EXPECT_EQ(lines(log_text()), (std::vector<std::string>{"T S0012404.DBF"}));
        v->unlock();
    }
    if (!test::have_python_dbf()) GTEST_SKIP() << "python3-dbf is not installed";
    ASSERT_TRUE(test::python_append(ved + ".dbf", {"{'npplpu': 1, 'month': 4}"}));
    const std::size_t before = log_text().size();
    std::ofstream(report() / "OK");
    EXPECT_EQ(run({"A", "S0012404", "1", "0"}), 1) << slurp(outputs.back());
    const std::vector<std::string> said = lines(log_text(), before);
    ASSERT_EQ(said.size(), 2u) << log_text();
    EXPECT_EQ(said[0], "T S0012404.DBF, прием");
    EXPECT_TRUE(std::regex_match(said[1], std::regex("  Нет записи 3 таблицы .*/DAT/ved2024\\.dbf в индексе "
                                                     ".*/DAT/ved20241\\.ntx\\. Отмена приема")))
        << said[1];
    EXPECT_EQ(result("S001.TXT"), "");
    EXPECT_FALSE(fs::exists(report() / "OK"));
}

// A run that cannot write in its REPORT folder (here a file stands in its place) cannot keep a log either:
// it ends with status 1 and says why on standard error.
TEST_F(AutoRun, UnwritableReportFolderIsToldOnStandardError) {
    fs::remove_all(report());
    std::ofstream(report()) << "not a folder";
    EXPECT_EQ(run({"A", "S0012404", "0", "0"}), 1);
    const std::string said = slurp(outputs.back());
    EXPECT_TRUE(std::regex_search(said, std::regex("S0012404\\.DBF: Код ошибки *\\d+ при создании файла " +
                                                   report().string() + "/AUTO\\.LCK\\. Отмена приема\n")))
        << said;
}

// An "OK" or result file of an earlier run that cannot be removed (a folder stands under its name) would be
// read as this run's outcome: the run says so on standard error and in its log, ends with status 1 and
// leaves the statement file as it lies.
TEST_F(AutoRun, EarlierOutcomeThatCannotGoStopsTheRun) {
    const Date today = Date::today();
    const Date last = Date::ymd(today.year(), today.month(), 1) - 1;
    char demo[16];
    std::snprintf(demo, sizeof demo, "N001%02d%02d", last.year() % 100, last.month());
    const fs::path sent = prg / "IMPORT" / (std::string(demo) + ".DBF");
    ASSERT_TRUE(fs::exists(sent));
    const std::string bytes = slurp(sent);
    for (const char* stuck : {"OK", "N001.TXT"}) {
        fs::create_directories(report() / stuck / "inside");
        const std::size_t before = log_text().size();
        const std::string out = (root / "stdout.txt").string(), err = (root / "stderr.txt").string();
        EXPECT_EQ(test::finish_tarvel(test::start_tarvel(env(), {"A", demo, "1", "0"}, out, err), out), 1)
            << stuck << slurp(out) << slurp(err);
        const std::string why = "Код ошибки *\\d+ при удалении файла " + report().string() + "/" +
                                std::regex_replace(std::string(stuck), std::regex("\\."), "\\.") +
                                "\\. Отмена приема";
        EXPECT_TRUE(std::regex_search(slurp(err), std::regex(std::string(demo) + "\\.DBF: " + why + "\n")))
            << stuck << slurp(err);
        const std::vector<std::string> said = lines(log_text(), before);
        ASSERT_EQ(said.size(), 2u) << stuck << log_text();
        EXPECT_TRUE(std::regex_match(said[1], std::regex("  " + why))) << said[1];
        EXPECT_EQ(slurp(sent), bytes) << stuck;
        EXPECT_FALSE(fs::exists(report() / "MEK.DBF")) << stuck << ": the reception began";
        fs::remove_all(report() / stuck);
    }
}

// The demo's statement, which has a companion: a run killed after its acceptance, between the moves of the
// working copy and of the companion to "EXPORT". The next run of the file moves the companion, tells the file
// accepted and makes "OK"; the log holds one row of it.
TEST_F(AutoRun, KillBetweenTheMovesIsFinishedByTheNextRun) {
    const Date today = Date::today();
    const Date last = Date::ymd(today.year(), today.month(), 1) - 1;
    char demo[16];
    std::snprintf(demo, sizeof demo, "N001%02d%02d", last.year() % 100, last.month());
    const std::string sent = std::string(demo) + ".DBF", companion = "X" + sent;
    ASSERT_TRUE(fs::exists(prg / "IMPORT" / companion));
    auto log_rows = [&] {
        dbf::Workspace ws;
        dbf::Area* h = ws.use((prg / "DAT" / "HDR").string(), "H", dbf::kReadOnly);
        return h ? static_cast<int>(h->reccount()) : 0;
    };
    const int logged = log_rows();
    const test::TarvelEnv e = env({"TARVEL_FAULT_ACCEPT=move:2"});
    const std::string out = (root / "killed.txt").string();
    EXPECT_EQ(test::finish_tarvel(test::start_tarvel(e, {"A", demo, "1", "0"}, out), out), -1) << slurp(out);
    EXPECT_FALSE(fs::exists(prg / "IMPORT" / sent));
    EXPECT_TRUE(fs::exists(prg / "IMPORT" / companion));

    const std::size_t before = log_text().size();
    EXPECT_EQ(run({"A", demo, "1", "0"}), 0) << log_text().substr(before);
    const std::vector<std::string> said = lines(log_text(), before);
    EXPECT_EQ(said, (std::vector<std::string>{"T " + sent + ", прием", "  Файл " + sent + " принят"}))
        << log_text().substr(before);
    EXPECT_TRUE(fs::exists(report() / "OK"));
    EXPECT_FALSE(fs::exists(prg / "IMPORT" / companion));
    EXPECT_FALSE(fs::exists(prg / "IMPORT" / (std::string(demo) + ".LCK")));
    EXPECT_TRUE(fs::exists(prg / "EXPORT" / sent));
    EXPECT_TRUE(fs::exists(prg / "EXPORT" / companion));
    EXPECT_EQ(log_rows(), logged + 1);
    for (auto& f : fs::directory_iterator(prg / "DAT")) EXPECT_NE(f.path().extension(), ".jrn") << f.path();
}

TEST_F(AutoRun, RunsStartedTogetherTakeTurns) {
    // A run holds REPORT; two more start meanwhile and write nothing until it is done.
    FolderHold hold;
    fs::create_directories(report());
    ASSERT_TRUE(hold.acquire(report().string() + "/", 1));
    pid_t a = start({"A", "X0012404", "0", "0"});
    pid_t b = start({"A", "N0012413", "0", "0"});
    // A loaded machine may take long to start them: each must be seen waiting for the folder's lock, and
    // then wait more than a second, before the folder is given up.
    ASSERT_TRUE(waits_on_lock(a));
    ASSERT_TRUE(waits_on_lock(b));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(log_text(), "");
    EXPECT_FALSE(fs::exists(report() / "X001.TXT"));
    EXPECT_FALSE(fs::exists(report() / "N001.TXT"));
    hold.release();
    EXPECT_EQ(finish(a), 1);
    EXPECT_EQ(finish(b), 1);

    // Each run's lines stand together: its first line, how long it waited, its reason.
    std::vector<std::string> log = lines(log_text());
    ASSERT_EQ(log.size(), 6u) << log_text();
    const std::regex waited("  Ожидание окончания другого автоматического приема: \\d+ сек\\.");
    for (std::size_t i = 0; i < 6; i += 3) {
        const bool x = log[i] == "T X0012404.DBF";
        EXPECT_EQ(log[i], x ? "T X0012404.DBF" : "T N0012413.DBF");
        EXPECT_TRUE(std::regex_match(log[i + 1], waited)) << log[i + 1];
        EXPECT_EQ(log[i + 2], kBad + (x ? "не определен тип файла (по 1-ому символу)" : "неверный месяц (7-8 символы)"));
    }
    EXPECT_NE(log[0], log[3]);
    EXPECT_EQ(result("X001.TXT"), "D T X0012404.DBF\r\n" + kBadText + "не определен тип файла (по 1-ому символу)\r\n");
    EXPECT_EQ(result("N001.TXT"), "D T N0012413.DBF\r\n" + kBadText + "неверный месяц (7-8 символы)\r\n");
}

}  // namespace
}  // namespace tarvel::shell
