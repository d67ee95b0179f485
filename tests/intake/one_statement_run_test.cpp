// One statement, one acceptance, told truly at every workstation. Two workstations' program folders name one
// data, import and export folder; the real tarvel receives the demo's polyclinic statement there while a run
// is killed in its moves, its moves are slowed, refused or find a full export folder, its "OK" cannot be
// made, or the МО's corrected file comes under the name. After each: the log rows of the МО's month and the
// year's rows (read by python3-dbf), the import and export folders, the journals, "OK" and the exit status.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "run_tarvel.hpp"
#include "traced.hpp"
#include "waits.hpp"
#include "shell/python_dbf.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// strace, by which a run's renames are slowed or refused and its "OK" kept from being made.
using test::strace_works;

class OneStatement : public test::InstalledRun {
protected:
    void SetUp() override {
        if (!test::have_python_dbf()) GTEST_SKIP() << "python3-dbf is not installed";
        install(false);
        for (auto& f : fs::directory_iterator(prg / "IMPORT"))
            if (f.path().stem().string().rfind("N001", 0) == 0 && f.path().extension() == ".DBF")
                name = f.path().stem().string();
        ASSERT_FALSE(name.empty());
        year = "20" + name.substr(4, 2);
        month = std::stoi(name.substr(6, 2));
        // The files as the МО sent them, put back before each case.
        fs::create_directories(root / "sent");
        for (const std::string& f : {name + ".DBF", "X" + name + ".DBF"})
            fs::copy_file(prg / "IMPORT" / f, root / "sent" / f);
        // A second automatic operator: a run holds its operator's row.
        {
            dbf::Workspace ws;
            dbf::Area* opr = book(ws, "OPER", 1);
            ASSERT_NE(opr, nullptr);
            ASSERT_TRUE(opr->append());
            EXPECT_TRUE(opr->put("NPP", Value(-1)));
            EXPECT_TRUE(opr->put("NAME", Value(std::string("Автомат 1"_cp))));
            EXPECT_TRUE(opr->put("PREDIT", Value(1)));
            ASSERT_TRUE(opr->commit());
        }
        for (int n = 1; n <= 2; ++n) ASSERT_NO_FATAL_FAILURE(test::lay_out_station(prg, station(n)));
        // A clean acceptance of the file: the month's rows every acceptance of it must leave.
        ASSERT_EQ(at(1, "1"), 0) << log(1);
        clean = year_rows();
        ASSERT_FALSE(clean.empty());
        accepted = log_rows();
        ASSERT_EQ(accepted.size(), 1u);
        reset();
    }
    void TearDown() override {
        if (mounted) ::umount2((prg / "EXPORT").c_str(), MNT_DETACH);
        InstalledRun::TearDown();
    }

    fs::path station(int n) const { return root / ("ws" + std::to_string(n)); }
    test::TarvelEnv station_env(int n, std::vector<std::string> extra = {}, std::vector<std::string> under = {}) const {
        return {station(n).string() + "/", (station(n) / "home").string(), (station(n) / "tmp").string(),
                root.string(), std::move(extra), std::move(under)};
    }
    std::string out(int n) const { return (station(n) / "out.txt").string(); }
    std::string err(int n) const { return (station(n) / "err.txt").string(); }
    pid_t start(int n, const std::vector<std::string>& words, std::vector<std::string> extra = {},
                std::vector<std::string> under = {}) {
        return test::start_tarvel(station_env(n, std::move(extra), std::move(under)), words, out(n), err(n));
    }
    // Station n's automatic run of the file with `variant`; its exit status.
    int at(int n, const std::string& variant, std::vector<std::string> extra = {}, std::vector<std::string> under = {}) {
        return test::finish_tarvel(start(n, {"A", name, variant, n == 1 ? "0" : "1"}, std::move(extra), std::move(under)),
                                   out(n));
    }
    // Station n merely starts: a run whose file name is refused after the common start-up.
    int starts(int n) { return test::finish_tarvel(start(n, {"A", "Q0012405", "0", n == 1 ? "0" : "1"}), out(n)); }

    std::string log(int n) const {
        return text::to_utf8(slurp(station(n) / "REPORT" / (Date::today().dtos() + ".LOG")));
    }
    bool ok(int n) const { return fs::exists(station(n) / "REPORT" / "OK"); }

    // The log rows of the МО's month of polyclinic care: their accepted records, in order of the rows.
    std::vector<std::string> log_rows() {
        return test::python_rows((prg / "DAT" / "HDR.dbf").string(),
                                 "r.npplpu == 1 and r.stac == 0 and r.year == " + year + " and r.month == " +
                                     std::to_string(month),
                                 "r.okrec");
    }
    // The live rows of the МО's month in the year's table.
    std::vector<std::string> year_rows() {
        return test::python_rows((prg / "DAT" / ("ved" + year + ".dbf")).string(),
                                 "r.npplpu == 1 and r.month == " + std::to_string(month),
                                 "r.place, r.nppsmo, r.nppdoctor, r.visit, r.sum_k, r.summa");
    }
    // The statement's files in a folder: the file, its companion.
    std::set<std::string> files(const char* folder) const {
        std::set<std::string> out;
        for (auto& e : fs::directory_iterator(prg / folder)) {
            const std::string f = e.path().filename().string();
            if (f == name + ".DBF" || f == "X" + name + ".DBF") out.insert(f);
        }
        return out;
    }
    int journals() const {
        int n = 0;
        for (auto& e : fs::directory_iterator(prg / "DAT")) n += e.path().extension() == ".jrn";
        return n;
    }
    // The statement file's hold (a lock on its lock file).
    fs::path hold_file() const { return prg / "IMPORT" / (name + ".LCK"); }
    // The import folder holds the file as the МО sent it; the export folder nothing of it; no "OK".
    void reset() {
        for (const char* folder : {"IMPORT", "EXPORT"})
            for (auto& e : fs::directory_iterator(prg / folder)) fs::remove_all(e.path());
        for (auto& e : fs::directory_iterator(root / "sent"))
            fs::copy_file(e.path(), prg / "IMPORT" / e.path().filename());
        for (int n = 1; n <= 2; ++n) fs::remove(station(n) / "REPORT" / "OK");
    }
    // Reads a table's record count.
    static long records(const fs::path& file) {
        dbf::Workspace ws;
        dbf::Area* a = ws.use(file.string(), "T", dbf::kReadOnly);
        return a ? static_cast<long>(a->reccount()) : -1;
    }
    // The file accepted once, whole and moved: one more log row, the clean month, both files in the export
    // folder, none in the import folder, no journal.
    void accepted_once(const std::string& what) {
        const auto rows = log_rows();
        EXPECT_EQ(rows.size(), accepted.size() + 1) << what;
        accepted = rows;
        EXPECT_EQ(year_rows(), clean) << what;
        EXPECT_EQ(files("IMPORT"), std::set<std::string>{}) << what;
        EXPECT_EQ(files("EXPORT"), (std::set<std::string>{name + ".DBF", "X" + name + ".DBF"})) << what;
        EXPECT_EQ(journals(), 0) << what;
    }
    // Station n's run of the file told accepted: "OK", status 0, the line, never "Нет файла".
    void told_accepted(int n, int status, std::size_t from, const std::string& what) {
        const std::string said = log(n).substr(from);
        EXPECT_EQ(status, 0) << what << said << slurp(err(n));
        EXPECT_TRUE(ok(n)) << what;
        EXPECT_NE(said.find("  Файл " + name + ".DBF принят"), std::string::npos) << what << said;
        EXPECT_EQ(said.find("Нет файла"), std::string::npos) << what << said;
    }

    std::string name, year;
    int month = 0;
    std::vector<std::string> clean, accepted;
    bool mounted = false;
};

// A run killed in its moves (the log row and the journal left): another workstation that merely starts
// finishes the journal, and the killed run's rerun is told the file accepted, not "Нет файла"; a rerun with
// nobody between finishes it itself.
TEST_F(OneStatement, ARunKilledInItsMovesIsToldAcceptedWhoeverFinishesIt) {
    struct Case {
        const char* fault;
        bool other_starts;
    } cases[] = {{"move:1", true}, {"move:2", true}, {"move:1", false}, {"move:2", false}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.fault) + (c.other_starts ? ", another start between" : "");
        reset();
        EXPECT_EQ(at(1, "1", {std::string("TARVEL_FAULT_ACCEPT=") + c.fault}), -1) << what;
        EXPECT_EQ(journals(), 1) << what;
        if (c.other_starts) {
            EXPECT_EQ(starts(2), 1) << what << log(2);
        }
        const std::size_t from = log(1).size();
        told_accepted(1, at(1, "1"), from, what);
        accepted_once(what);
    }
}

// A rerun while the other workstation finishes the journal with slow renames (2 s each, as on a slow file
// server) waits for it and is told the file accepted; the file is never received a second time.
TEST_F(OneStatement, ARerunWaitsForTheWorkstationThatFinishesTheJournal) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot attach here";
    EXPECT_EQ(at(1, "1", {"TARVEL_FAULT_ACCEPT=move:1"}), -1);
    // (strace matches a rename by the file it moves.)
    const std::vector<std::string> slow =
        test::under_strace({"-qq", "-o", "/dev/null", "-P", (prg / "IMPORT" / (name + ".DBF")).string(), "-P",
                            (prg / "IMPORT" / ("X" + name + ".DBF")).string(), "-e",
                            "inject=rename,renameat,renameat2:delay_enter=2000000"});
    const pid_t finisher = start(2, {"A", "Q0012405", "0", "1"}, {}, slow);
    EXPECT_TRUE(test::wait_for_lock(finisher, hold_file())) << "the finisher never held the file";
    const std::size_t from = log(1).size();
    const int status = at(1, "1");
    EXPECT_EQ(test::finish_tarvel(finisher, out(2)), 1) << log(2);
    told_accepted(1, status, from, "slowed finisher");
    accepted_once("slowed finisher");
}

// Moves into the export folder that fail (a full export folder, a disk that refuses the renames): told "не
// скопирован!", the acceptance recorded once, no "OK", status 1, the journal and the files left; the next run
// makes the moves and is told the file accepted, without a second acceptance.
TEST_F(OneStatement, MovesThatFailAreLeftForTheNextRun) {
    struct Case {
        const char* what;
        bool full;  // a full export folder (a tmpfs of one page), else the disk refuses the moves' writes
    } cases[] = {{"refused", false}, {"full", true}};
    for (const auto& c : cases) {
        reset();
        std::vector<std::string> env;
        if (c.full) {
            if (::mount("tarvel-test", (prg / "EXPORT").c_str(), "tmpfs", 0, "size=4k") != 0) continue;  // not here
            mounted = true;
        } else {
            env = {"TARVEL_FAULT_FAIL=export"};
        }
        const std::size_t from = log(1).size();
        EXPECT_EQ(at(1, "1", env), 1) << c.what << log(1).substr(from);
        const std::string said = log(1).substr(from);
        EXPECT_NE(said.find("не скопирован!"), std::string::npos) << c.what << said;
        EXPECT_EQ(said.find("  Файл принят"), std::string::npos) << c.what << said;
        EXPECT_FALSE(ok(1)) << c.what;
        EXPECT_EQ(journals(), 1) << c.what;
        EXPECT_EQ(log_rows().size(), accepted.size() + 1) << c.what;
        EXPECT_TRUE(files("IMPORT").count(name + ".DBF")) << c.what;
        if (mounted) {
            // Room is made: what did move stays in the export folder.
            fs::create_directories(root / "moved");
            for (auto& e : fs::directory_iterator(prg / "EXPORT")) fs::copy(e.path(), root / "moved" / e.path().filename());
            ASSERT_EQ(::umount2((prg / "EXPORT").c_str(), MNT_DETACH), 0);
            mounted = false;
            for (auto& e : fs::directory_iterator(root / "moved")) fs::rename(e.path(), prg / "EXPORT" / e.path().filename());
        }
        const std::size_t again = log(1).size();
        told_accepted(1, at(1, "1"), again, c.what);
        accepted_once(c.what);
    }
}

// An "OK" that cannot be made: status 1, and the cause on standard error and in the daily log; the retry is
// told the file accepted, with its "OK".
TEST_F(OneStatement, AnOkThatCannotBeMadeFailsTheRun) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot attach here";
    for (const char* error : {"EACCES", "ENOSPC"}) {
        reset();
        const std::vector<std::string> under =
            test::under_strace({"-qq", "-o", "/dev/null", "-P", (station(1) / "REPORT" / "OK").string(), "-e",
                                std::string("inject=open,openat,creat:error=") + error});
        const std::size_t from = log(1).size();
        EXPECT_EQ(at(1, "1", {}, under), 1) << error;
        const std::string said = log(1).substr(from);
        EXPECT_FALSE(ok(1)) << error;
        EXPECT_NE(said.find("при создании файла " + (station(1) / "REPORT" / "OK").string()), std::string::npos)
            << error << said;
        EXPECT_NE(slurp(err(1)).find(name + ".DBF: Код ошибки"), std::string::npos) << error << slurp(err(1));
        const std::size_t again = log(1).size();
        told_accepted(1, at(1, "1"), again, error);
        accepted_once(error);
    }
}

// The МО's corrected file put under the name of a file whose run was killed before its moves: the old
// journal's moves are dropped with a line in the daily log, and the new file is received as any new statement
// is (by the rerun, or after another workstation's start).
TEST_F(OneStatement, ACorrectedFileUnderTheNameIsReceivedAnew) {
    for (bool other_starts : {false, true}) {
        const std::string what = other_starts ? "another start between" : "rerun";
        reset();
        EXPECT_EQ(at(1, "1", {"TARVEL_FAULT_ACCEPT=move:1"}), -1) << what;
        // The corrected file: 12 records made from the one sent, with the companion as sent.
        ASSERT_EQ(std::system(("python3 " TARVEL_SOURCE_DIR "/tools/gen-statement.py '" +
                               (root / "sent" / (name + ".DBF")).string() + "' '" +
                               (prg / "IMPORT" / (name + ".DBF")).string() + ".new' 12")
                                  .c_str()),
                  0);
        fs::rename(prg / "IMPORT" / (name + ".DBF.new"), prg / "IMPORT" / (name + ".DBF"));
        fs::copy_file(root / "sent" / ("X" + name + ".DBF"), prg / "IMPORT" / ("X" + name + ".DBF"),
                      fs::copy_options::overwrite_existing);
        std::string dropped_log;
        if (other_starts) {
            EXPECT_EQ(starts(2), 1) << what;
            dropped_log = log(2);
        }
        const std::size_t from = log(1).size();
        EXPECT_EQ(at(1, "1"), 0) << what << log(1).substr(from);
        if (!other_starts) dropped_log = log(1).substr(from);
        EXPECT_NE(dropped_log.find("Файл " + (prg / "IMPORT").string() + "/" + name + ".DBF заменен после приема"),
                  std::string::npos)
            << what << dropped_log;
        const auto rows = log_rows();
        ASSERT_EQ(rows.size(), accepted.size() + 2) << what;
        EXPECT_EQ(std::count(rows.begin(), rows.end(), "12"), std::count(accepted.begin(), accepted.end(), "12") + 1)
            << what;
        accepted = rows;
        EXPECT_NE(year_rows(), clean) << what;
        EXPECT_EQ(records(prg / "EXPORT" / (name + ".DBF")), 12) << what;
        EXPECT_EQ(files("IMPORT"), std::set<std::string>{}) << what;
        EXPECT_EQ(journals(), 0) << what;
        EXPECT_TRUE(ok(1)) << what;
    }
}

}  // namespace
}  // namespace tarvel::intake
