// One statement, one acceptance, told truly at every workstation. Two workstations' program folders name one
// data, import and export folder; the real tarvel receives the demo's polyclinic statement there while a run
// is killed in its moves, its moves are slowed, refused or find a full export folder, its "OK" cannot be
// made, or the МО's corrected file comes under the name. After each: the log rows of the МО's month and the
// year's rows (read by python3-dbf), the import and export folders, the journals, "OK" and the exit status.
#include <fcntl.h>
#include <sys/stat.h>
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
#include <thread>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "perl_check.hpp"
#include "other_process.hpp"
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
        // The files as the МО sent them, put back before each case.
        ASSERT_NO_FATAL_FAILURE(keep_sample_as_sent(false));
        name = sent_name;
        year = sent_year;
        month = sent_month;
        // Another МО's files (МО 2), for the cases that receive them beside this one.
        fs::create_directories(root / "other-mo");
        for (auto& f : fs::directory_iterator(prg / "IMPORT")) {
            const std::string n = f.path().filename().string();
            if (n.rfind("N002", 0) == 0 || n.rfind("XN002", 0) == 0) fs::copy_file(f.path(), root / "other-mo" / n);
        }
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
        // The copy is left under the program's own name, for the next run to move.
        EXPECT_TRUE(fs::exists(prg / "IMPORT" / (name + ".wip"))) << c.what;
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

// A run started on a file gone from the import folder, the МО putting the file and its companion there as the
// run looks at what an earlier run of it left (the look's hold slowed): the run receives the file as any file
// found there, after its operator and year, and says so; never a run that ends with status 1 and nothing said.
TEST_F(OneStatement, AFilePutAsARunLooksForItIsReceivedAsAny) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot attach here";
    reset();
    for (const std::string& f : {name + ".DBF", "X" + name + ".DBF"}) fs::remove(prg / "IMPORT" / f);
    const std::vector<std::string> slow = test::under_strace(
        {"-qq", "-o", "/dev/null", "-P", hold_file().string(), "-e", "inject=open,openat:delay_exit=3000000"});
    const std::size_t from = log(1).size();
    const pid_t run = start(1, {"A", name, "1", "0"}, {}, slow);
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(hold_file()); }));
    for (const std::string& f : {"X" + name + ".DBF", name + ".DBF"})
        fs::copy_file(root / "sent" / f, prg / "IMPORT" / f);
    const int status = test::finish_tarvel(run, out(1));
    EXPECT_EQ(status, 0) << log(1).substr(from) << slurp(err(1));
    EXPECT_TRUE(ok(1));
    EXPECT_NE(log(1).substr(from).find("  Файл принят"), std::string::npos) << log(1).substr(from);
    accepted_once("put as the run looked");
}

// ---- The file read is the file that moves
//
// The МО puts a corrected file under the name while a run works on the first one, at each step of it; a
// journal is damaged, or met from another path to the shared folder. After each: every statement accepted
// once, the log one row per acceptance, every order of the year and of the log naming every row, each file in
// the import or the export folder once, and what each run told (the daily log, "OK", the exit status) true.
class SameName : public OneStatement {
protected:
    void TearDown() override {
        if (bound) ::umount2((root / "other").c_str(), MNT_DETACH);
        OneStatement::TearDown();
    }
    // Waits up to two minutes for `what`; false when it never came.
    static bool wait_for(const std::function<bool()>& what) {
        for (int i = 0; i < 2400; ++i) {
            if (what()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The МО's corrected file of `records` records (the companion as sent), made beside the name.
    fs::path corrected(int records) {
        const fs::path made = root / ("corrected-" + std::to_string(records) + ".DBF");
        if (!fs::exists(made)) {
            const std::string cmd = "python3 " TARVEL_SOURCE_DIR "/tools/gen-statement.py '" +
                                    (root / "sent" / (name + ".DBF")).string() + "' '" + made.string() + "' " +
                                    std::to_string(records);
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        }
        return made;
    }
    // Puts the corrected file under the name: renamed over it (as a tool that writes beside and renames
    // does), or written over it in place (as a plain copy does).
    void put_corrected(int records, bool in_place) {
        const fs::path made = corrected(records), dst = prg / "IMPORT" / (name + ".DBF");
        if (in_place) {
            const std::string bytes = slurp(made);
            const int fd = ::open(dst.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
        } else {
            fs::copy_file(made, dst.string() + ".new", fs::copy_options::overwrite_existing);
            fs::rename(dst.string() + ".new", dst);
        }
    }
    // The records of the statement file now in a folder; -1 when it is not there.
    long records_in(const char* folder) const { return records(prg / folder / (name + ".DBF")); }
    // The log row count before a case, and the checks after it: `made` acceptances since, every order whole,
    // nothing left aside by a move, the file `where` (or nowhere when empty) and the companion where a
    // whole acceptance leaves it.
    void after(std::size_t made, const std::string& what) {
        const auto rows = log_rows();
        EXPECT_EQ(rows.size(), accepted.size() + made) << what;
        accepted = rows;
        testing::check_year_and_log(prg / "DAT", "ved" + year, what);
        for (const char* folder : {"IMPORT", "EXPORT"})
            for (auto& e : fs::directory_iterator(prg / folder))
                EXPECT_NE(e.path().extension(), ".mv") << what << " " << e.path();
    }
    // Station n's run refused for a replaced file: status 1, the line, no "OK", the reason on standard error,
    // and no fatal error's dump.
    void told_replaced(int n, int status, std::size_t from, const std::string& what) {
        const std::string said = log(n).substr(from);
        EXPECT_EQ(status, 1) << what << said;
        EXPECT_FALSE(ok(n)) << what;
        EXPECT_NE(said.find("заменен во время приема. Файл не принят"), std::string::npos) << what << said;
        EXPECT_EQ(said.find("Файл принят"), std::string::npos) << what << said;
        EXPECT_NE(slurp(err(n)).find("заменен во время приема"), std::string::npos) << what << slurp(err(n));
        EXPECT_EQ(slurp(err(n)).find("файл удален"), std::string::npos) << what << slurp(err(n));
    }
    // The corrected file of `records` records waits under the name; the next run receives and accepts it:
    // one more log row of that many records, both files in the export folder.
    void corrected_accepted_next(long records, const std::string& what) {
        EXPECT_EQ(records_in("IMPORT"), records) << what;
        EXPECT_EQ(journals(), 0) << what;
        const std::size_t from = log(1).size();
        const int status = at(1, "1");
        EXPECT_EQ(status, 0) << what << log(1).substr(from);
        EXPECT_TRUE(ok(1)) << what;
        EXPECT_NE(log(1).substr(from).find("  Файл принят"), std::string::npos) << what << log(1).substr(from);
        const auto before = accepted;
        after(1, what + ", the corrected file received");
        EXPECT_EQ(std::count(accepted.begin(), accepted.end(), std::to_string(records)),
                  std::count(before.begin(), before.end(), std::to_string(records)) + 1)
            << what;
        EXPECT_EQ(files("IMPORT"), std::set<std::string>{}) << what;
        EXPECT_EQ(files("EXPORT"), (std::set<std::string>{name + ".DBF", "X" + name + ".DBF"})) << what;
        EXPECT_EQ(records_in("EXPORT"), records) << what;
    }
    // The journal's text, "" when there is none.
    std::string journal_text() const {
        for (auto& e : fs::directory_iterator(prg / "DAT"))
            if (e.path().extension() == ".jrn") return slurp(e.path());
        return {};
    }
    fs::path journal_path() const {
        for (auto& e : fs::directory_iterator(prg / "DAT"))
            if (e.path().extension() == ".jrn") return e.path();
        return {};
    }
    // Lays station n's settings out anew over the folders of `folder`.
    void lay_out_again(int n, const fs::path& folder) {
        fs::remove(station(n) / "DAT" / "SETUP.DBF");
        ASSERT_NO_FATAL_FAILURE(test::lay_out_station(folder, station(n)));
    }
    long sent_records() { return records(root / "sent" / (name + ".DBF")); }
    bool bound = false;
};

// The corrected file put in while the acceptance waits for the МО's row, which another workstation holds:
// renamed over the file, or written over it in place with the same size. The run refuses the acceptance and
// says so; the corrected file waits under the name and the next run accepts it.
TEST_F(SameName, ACorrectedFilePutInWhileTheAcceptanceWaitsIsReceivedNext) {
    struct Case {
        const char* what;
        bool same_size;
        bool in_place;
    } cases[] = {{"12 records, renamed over", false, false}, {"same size, written in place", true, true}};
    for (const auto& c : cases) {
        reset();
        const auto month_before = year_rows();
        const int records = c.same_size ? static_cast<int>(sent_records()) : 12;
        (void)corrected(records);
        const fs::path dat = prg / "DAT";
        test::OtherProcess holder([&](dbf::Workspace& ws) {
            dbf::Area* lpu = ws.use((dat / "LPU").string(), "L", dbf::kShared);
            if (!lpu || !lpu->order_add((dat / "LPU1").string())) return false;
            lpu->set_order(1);
            return lpu->seek(Value(std::string("   1"))) && lpu->lock();
        });
        ASSERT_TRUE(holder.ready()) << c.what;
        const std::size_t from = log(1).size();
        const pid_t run = start(1, {"A", name, "1", "0"});
        EXPECT_TRUE(wait_for([&] { return log(1).find("держит другой пользователь, жду", from) != std::string::npos; }))
            << c.what << log(1).substr(from);
        put_corrected(records, c.in_place);
        EXPECT_TRUE(holder.release()) << c.what;
        told_replaced(1, test::finish_tarvel(run, out(1)), from, c.what);
        after(0, c.what);
        EXPECT_EQ(year_rows(), month_before) << c.what;
        EXPECT_EQ(files("EXPORT"), std::set<std::string>{}) << c.what;
        corrected_accepted_next(records, c.what);
    }
}

// The corrected file put in while the working copy is made (the copy's reading of the file slowed) or once it
// is whole under the program's own name (the control's beginning slowed): renamed over the name or written
// over it in place. Nothing hides or replaces it: the run refuses, the file as sent takes no kept name, the
// copy goes, and the next run receives the corrected file.
TEST_F(SameName, ACorrectedFilePutInWhileTheCopyIsMadeIsNeverHiddenOrReplaced) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot attach here";
    struct Case {
        const char* what;
        bool whole;     // put in once the copy is whole, else while it is made
        bool in_place;  // written over the file in place, else renamed over it
    } cases[] = {{"while the copy is made, renamed over", false, false},
                 {"while the copy is made, written in place", false, true},
                 {"once the copy is whole, renamed over", true, false}};
    const fs::path wip = prg / "IMPORT" / (name + ".wip");
    for (const auto& c : cases) {
        reset();
        (void)corrected(12);
        // The copy's creation (under a temporary name beside its own) slowed, or the protocol's opening.
        const std::vector<std::string> slow =
            c.whole ? test::under_strace({"-qq", "-o", "/dev/null", "-P", (station(1) / "REPORT" / "n0011.txt").string(),
                                          "-e", "inject=open,openat,creat:delay_enter=3000000"})
                    : test::under_strace({"-qq", "-o", "/dev/null", "-P", wip.string(), "-e",
                                          "inject=rename,renameat,renameat2:delay_exit=3000000"});
        const std::size_t from = log(1).size();
        const pid_t run = start(1, {"A", name, "1", "0"}, {}, slow);
        EXPECT_TRUE(wait_for([&] {
            const std::string head = slurp(wip).substr(0, 20);
            return head.size() == 20 && head.substr(16, 3) == "TVW" && (!c.whole || head.substr(16, 4) == "TVW1");
        })) << c.what;
        put_corrected(12, c.in_place);
        told_replaced(1, test::finish_tarvel(run, out(1)), from, c.what);
        after(0, c.what);
        std::string alt = name;
        alt[0] = 'a';
        for (auto& ch : alt) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_FALSE(fs::exists(prg / "IMPORT" / (alt + ".dbf"))) << c.what;
        corrected_accepted_next(12, c.what);
        EXPECT_FALSE(fs::exists(wip)) << c.what;
    }
}

// The corrected file put in after the acceptance is made, as its move sets the file aside (the rename
// slowed): the acceptance stands and is told with what moved, the corrected file is put back under the name
// and the next run accepts it.
TEST_F(SameName, ACorrectedFilePutInAtTheMoveIsPutBack) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot attach here";
    reset();
    (void)corrected(12);
    const std::vector<std::string> slow = test::under_strace({"-qq", "-o", "/dev/null",
                                           "-P", (prg / "IMPORT" / (name + ".DBF")).string(),
                                           "-e", "inject=rename,renameat:delay_enter=3000000"});
    const std::size_t from = log(1).size();
    const pid_t run = start(1, {"A", name, "1", "0"}, {}, slow);
    EXPECT_TRUE(wait_for([&] { return journal_text().find("ACCEPTED 1") != std::string::npos; }));
    put_corrected(12, false);
    const int status = test::finish_tarvel(run, out(1));
    const std::string said = log(1).substr(from);
    EXPECT_EQ(status, 0) << said;
    EXPECT_TRUE(ok(1));
    EXPECT_NE(said.find("  Файл принят"), std::string::npos) << said;
    EXPECT_NE(said.find(name + ".DBF заменен после приема"), std::string::npos) << said;
    EXPECT_NE(said.find("Перенесены в"), std::string::npos) << said;
    after(1, "the acceptance");
    EXPECT_EQ(year_rows(), clean);
    // The copy of the file accepted is in the export folder; the corrected file waits under the name.
    EXPECT_EQ(files("EXPORT"), (std::set<std::string>{name + ".DBF", "X" + name + ".DBF"}));
    EXPECT_EQ(records_in("EXPORT"), sent_records());
    // The companion moved with the acceptance; the corrected file comes with the one sent again.
    fs::copy_file(root / "sent" / ("X" + name + ".DBF"), prg / "IMPORT" / ("X" + name + ".DBF"));
    corrected_accepted_next(12, "at the move");
}

// A journal cut short, zeroed or garbled (a disk fault), of an acceptance cut off before it was made or
// after: no start removes it and no run of the file receives it meanwhile (refused with the reason); once the
// operator settles it as the README says, the file is accepted once.
TEST_F(SameName, ADamagedJournalIsKeptAndRefusesTheFileUntilSettled) {
    struct Case {
        const char* what;
        const char* kill;  // where the acceptance is cut off
        bool made;         // the acceptance was made (its log row stands)
        char damage;       // 'c' cut short, 'z' zeroed, 'g' a digit garbled
    } cases[] = {{"cut short, made", "move:1", true, 'c'},
                 {"zeroed, not made", "delete:1", false, 'z'},
                 {"garbled, made", "move:1", true, 'g'},
                 {"garbled, not made", "append:1", false, 'g'}};
    for (const auto& c : cases) {
        reset();
        EXPECT_EQ(at(1, "1", {std::string("TARVEL_FAULT_ACCEPT=") + c.kill}), -1) << c.what;
        const fs::path jrn = journal_path();
        ASSERT_FALSE(jrn.empty()) << c.what;
        std::string bytes = slurp(jrn);
        if (c.damage == 'c') bytes.resize(bytes.size() / 2);
        if (c.damage == 'z') bytes.assign(bytes.size(), '\0');
        if (c.damage == 'g') {
            const auto at = bytes.find("HDRCOUNT ");
            ASSERT_NE(at, std::string::npos);
            char& d = bytes[at + 9];
            d = d == '9' ? '1' : static_cast<char>(d + 1);
        }
        { std::ofstream(jrn, std::ios::binary | std::ios::trunc) << bytes; }
        // A start elsewhere keeps it and says so.
        const std::size_t from2 = log(2).size();
        EXPECT_EQ(starts(2), 1) << c.what;
        EXPECT_NE(log(2).substr(from2).find("поврежден"), std::string::npos) << c.what << log(2).substr(from2);
        EXPECT_TRUE(fs::exists(jrn)) << c.what;
        // The file's run is refused with the reason, twice alike, and changes nothing.
        for (int again = 0; again < 2; ++again) {
            const std::size_t from = log(1).size();
            const int status = at(1, "1");
            const std::string said = log(1).substr(from);
            EXPECT_EQ(status, 1) << c.what << said;
            EXPECT_FALSE(ok(1)) << c.what;
            EXPECT_NE(said.find("поврежден"), std::string::npos) << c.what << said;
            EXPECT_NE(slurp(err(1)).find("поврежден"), std::string::npos) << c.what << slurp(err(1));
            EXPECT_TRUE(fs::exists(jrn)) << c.what;
            EXPECT_EQ(log_rows().size(), accepted.size() + (c.made ? 1 : 0)) << c.what;
        }
        // Settled as the README says: a made acceptance (its log row stands) has its files moved by hand;
        // otherwise the journal goes and the file is received again.
        if (c.made) {
            const fs::path import = prg / "IMPORT";
            std::string kept = "a" + name.substr(1) + ".dbf";
            for (auto& ch : kept) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            for (const auto& [from, to] : {std::pair{import / (name + ".wip"), prg / "EXPORT" / (name + ".DBF")},
                                           std::pair{import / ("X" + name + ".DBF"), prg / "EXPORT" / ("X" + name + ".DBF")},
                                           std::pair{import / (name + ".DBF"), import / kept}})
                if (fs::exists(from)) fs::rename(from, to);
        }
        fs::remove(jrn);
        const std::size_t from = log(1).size();
        if (c.made) {
            told_accepted(1, at(1, "1"), from, c.what);
            after(1, c.what);
        } else {
            EXPECT_EQ(at(1, "1"), 0) << c.what << log(1).substr(from);
            after(1, c.what);
            EXPECT_EQ(year_rows(), clean) << c.what;
        }
        EXPECT_EQ(files("IMPORT"), std::set<std::string>{}) << c.what;
        EXPECT_EQ(files("EXPORT"), (std::set<std::string>{name + ".DBF", "X" + name + ".DBF"})) << c.what;
    }
}

// The import folder refuses every change of the file during the moves (renames and removals): the file
// stays under its name, the run ends with status 1 and says why in the daily log and on standard error; the
// next run makes the moves.
TEST_F(SameName, AnImportFolderThatCannotBeChangedIsTold) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot attach here";
    reset();
    const std::vector<std::string> refused = test::under_strace({"-qq", "-o", "/dev/null",
                                              "-P", (prg / "IMPORT" / (name + ".DBF")).string(),
                                              "-e", "inject=rename,renameat,unlink,unlinkat:error=EPERM"});
    const std::size_t from = log(1).size();
    EXPECT_EQ(at(1, "1", {}, refused), 1) << log(1).substr(from);
    const std::string said = log(1).substr(from);
    EXPECT_NE(said.find("не скопирован!"), std::string::npos) << said;
    EXPECT_NE(slurp(err(1)).find("не скопирован!"), std::string::npos) << slurp(err(1));
    EXPECT_FALSE(ok(1));
    // The file stays under its name; its working copy, under the program's own name until then, may have
    // reached the export folder.
    EXPECT_EQ(files("IMPORT").count(name + ".DBF"), 1u);
    EXPECT_EQ(journals(), 1);
    const std::size_t again = log(1).size();
    told_accepted(1, at(1, "1"), again, "the next run");
    accepted_once("the next run");
    testing::check_year_and_log(prg / "DAT", "ved" + year, "the next run");
}

// The МО replaces the file once the working copy has its name, before the control (the opening of the
// protocols slowed): the copy, which no longer has a name, is not received further; the run is refused
// and says so (never the fatal error's dump), and the corrected file is received next.
TEST_F(SameName, AFileReplacedDuringTheControlIsRefusedNotFatal) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot attach here";
    reset();
    (void)corrected(12);
    const fs::path protocol = station(1) / "REPORT" / "n0011.txt";
    const std::vector<std::string> slow = test::under_strace({"-qq", "-o", "/dev/null", "-P", protocol.string(),
                                           "-e", "inject=open,openat,creat:delay_enter=3000000"});
    const std::size_t from = log(1).size();
    const pid_t run = start(1, {"A", name, "1", "0"}, {}, slow);
    // The copy is whole under the program's own name.
    EXPECT_TRUE(wait_for([&] {
        const std::string head = slurp(prg / "IMPORT" / (name + ".wip")).substr(0, 20);
        return head.size() == 20 && head.substr(16, 4) == "TVW1";
    }));
    put_corrected(12, false);
    told_replaced(1, test::finish_tarvel(run, out(1)), from, "during the control");
    after(0, "during the control");
    corrected_accepted_next(12, "during the control");
}

// A run killed with its file aside in the moves; the МО puts a corrected file and its companion under the
// names; another workstation's run of another МО's file finishes the moves (the companion under the name is
// not the one accepted: left). The corrected file's run is a new statement: accepted as such, never told
// accepted for the first file, and the export folder's copy of the first file stays the accepted one until
// the corrected file is accepted.
TEST_F(SameName, ARerunOfACorrectedFileIsNeverToldTheFirstOnesAcceptance) {
    std::string other_mo;
    for (auto& e : fs::directory_iterator(root / "other-mo"))
        if (e.path().filename().string()[0] == 'N') other_mo = e.path().stem().string();
    ASSERT_FALSE(other_mo.empty());
    reset();
    for (auto& e : fs::directory_iterator(root / "other-mo"))
        fs::copy_file(e.path(), prg / "IMPORT" / e.path().filename(), fs::copy_options::overwrite_existing);
    EXPECT_EQ(at(1, "1", {"TARVEL_FAULT_ACCEPT=aside:1"}), -1);
    EXPECT_EQ(journals(), 1);
    put_corrected(40, false);
    fs::copy_file(root / "sent" / ("X" + name + ".DBF"), prg / "IMPORT" / ("X" + name + ".DBF"),
                  fs::copy_options::overwrite_existing);
    (void)test::finish_tarvel(start(2, {"A", other_mo, "1", "1"}), out(2));
    EXPECT_EQ(journals(), 0) << log(2);
    EXPECT_EQ(year_rows(), clean);
    EXPECT_EQ(records_in("EXPORT"), sent_records());
    after(1, "the first file's acceptance");
    const std::size_t from = log(1).size();
    const int status = at(1, "1");
    const std::string said = log(1).substr(from);
    if (status == 0) {
        // Accepted as a new statement: its own log row, its lines, its copy in the export folder.
        EXPECT_NE(said.find("  Файл принят"), std::string::npos) << said;
        after(1, "the corrected file");
        EXPECT_EQ(std::count(accepted.begin(), accepted.end(), "40"), 1) << said;
        EXPECT_NE(year_rows(), clean) << said;
        EXPECT_EQ(records_in("EXPORT"), 40) << said;
    } else {
        EXPECT_EQ(said.find("принят\r"), std::string::npos) << said;
        EXPECT_FALSE(ok(1));
        after(0, "the corrected file refused");
        EXPECT_EQ(year_rows(), clean) << said;
        EXPECT_EQ(records_in("EXPORT"), sent_records()) << said;
    }
}

// A run killed at each move leaves its journal; the folder is then seen by the other workstation under
// another path only (a mount namespace of its own: the shared folder bound at another path, the first path
// hidden), or moved and named anew in the workstation's settings. The journal is finished as its writer
// would have finished it: another МО's file is accepted beside it, and the file is told accepted once.
TEST_F(SameName, AJournalIsFinishedWhateverPathTheFolderIsSeenUnder) {
    const fs::path other = root / "other";
    fs::create_directories(other);
    const bool can_mount = ::mount(prg.c_str(), other.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                           std::system("unshare --mount --propagation private /bin/true >/dev/null 2>&1") == 0;
    bound = can_mount;
    struct Case {
        const char* what;
        const char* kill;
        bool moved;  // the folder moved, else seen under another path by station 2
    } cases[] = {{"another path, first move", "move:1", false},
                 {"another path, second move", "move:2", false},
                 {"folder moved, first move", "move:1", true}};
    std::string other_mo;
    for (auto& e : fs::directory_iterator(root / "other-mo"))
        if (e.path().filename().string()[0] == 'N') other_mo = e.path().stem().string();
    ASSERT_FALSE(other_mo.empty());
    for (const auto& c : cases) {
        if (!c.moved && !can_mount) continue;  // skipped below
        reset();
        for (auto& e : fs::directory_iterator(root / "other-mo"))
            fs::copy_file(e.path(), prg / "IMPORT" / e.path().filename(), fs::copy_options::overwrite_existing);
        EXPECT_EQ(at(1, "1", {std::string("TARVEL_FAULT_ACCEPT=") + c.kill}), -1) << c.what;
        EXPECT_EQ(journals(), 1) << c.what;
        if (c.moved) {
            const fs::path moved = root / "prg-moved";
            fs::rename(prg, moved);
            lay_out_again(1, moved);
            const std::size_t from = log(1).size();
            const int status = at(1, "1");
            fs::rename(moved, prg);
            lay_out_again(1, prg);
            told_accepted(1, status, from, c.what);
        } else {
            // Station 2 sees the shared folder only under `other`.
            lay_out_again(2, other);
            const std::vector<std::string> ns = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh",
                                                 "-c", "mount -t tmpfs none '" + prg.string() + "' && exec \"$0\" \"$@\""};
            // Another МО's file: the start there finishes the journal (the demo's file of МО 2 does not pass
            // its check, whatever the journal).
            const std::size_t from2 = log(2).size();
            (void)test::finish_tarvel(start(2, {"A", other_mo, "1", "1"}, {}, ns), out(2));
            const std::string said2 = log(2).substr(from2);
            EXPECT_EQ(said2.find("Не завершена"), std::string::npos) << c.what << said2;
            EXPECT_NE(said2.find("  Файл " + name + ".DBF принят"), std::string::npos) << c.what << said2;
            const std::size_t from = log(2).size();
            told_accepted(2, test::finish_tarvel(start(2, {"A", name, "1", "1"}, {}, ns), out(2)), from, c.what);
            lay_out_again(2, prg);
            const std::size_t again = log(1).size();
            told_accepted(1, at(1, "1"), again, c.what + std::string(", the killed run's rerun"));
        }
        accepted_once(c.what);
        testing::check_year_and_log(prg / "DAT", "ved" + year, c.what);
    }
    if (!can_mount) GTEST_SKIP() << "another path to the folder: the test cannot bind a folder or make a mount namespace here";
}

// ---- Versions written in place
//
// The МО's robots resend by writing over the file in place as often as by renaming over it: the file under
// the name is the МО's and never the program's, so whatever the МО writes there lands in the МО's file. A
// run is slowed as its control begins (the protocol's opening held 3 s), once its copy is whole under the
// program's own name; the МО then writes, renames, deletes or links under the name, or a run is killed.
// After each: the newest version waits under the name as the МО wrote it, and the next run accepts it.
class InPlace : public SameName {
protected:
    fs::path file() const { return prg / "IMPORT" / (name + ".DBF"); }
    fs::path own() const { return prg / "IMPORT" / (name + ".wip"); }
    fs::path kept() const {
        std::string k = "a" + name.substr(1) + ".dbf";
        for (auto& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return prg / "IMPORT" / k;
    }
    std::vector<std::string> slowed_control() const {
        return test::under_strace({"-qq", "-o", "/dev/null", "-P", (station(1) / "REPORT" / "n0011.txt").string(), "-e",
                                   "inject=open,openat,creat:delay_enter=3000000"});
    }
    // The copy is whole under the program's own name (its mark).
    bool copy_whole() const {
        const std::string head = slurp(own()).substr(0, 20);
        return head.size() == 20 && head.substr(16, 4) == "TVW1";
    }
    // Writes `bytes` over the file in place: truncated first, or not.
    static void write_over(const fs::path& f, const std::string& bytes, bool truncate) {
        const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0) | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << f;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    std::string version(int records) { return slurp(corrected(records)); }
};

// While a run controls the file read: another version renamed over the name and a newer one written over it
// in place (1); a version written in place over the file read (4); the file deleted (5), deleted and made
// again, or a version linked under the name once it is free. The run is refused and says so truly; the
// newest version lies under the name byte for byte as the МО wrote it, and the next run accepts it.
TEST_F(InPlace, WhatTheMoPutsWhileARunWorksWaitsUnderTheNameAsWritten) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot attach here";
    enum Step { Rename12, InPlace14, InPlace12, Delete, Make12, Link12 };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int newest;  // records of the version left under the name (0: none)
    } cases[] = {{"renamed over, then written in place", {Rename12, InPlace14}, 14},
                 {"written in place over the file read", {InPlace12}, 12},
                 {"deleted", {Delete}, 0},
                 {"deleted and made again", {Delete, Make12}, 12},
                 {"deleted and linked anew", {Delete, Link12}, 12}};
    for (const auto& c : cases) {
        reset();
        for (int n : {12, 14}) (void)corrected(n);
        const auto month_before = year_rows();
        const std::size_t from = log(1).size();
        const pid_t run = start(1, {"A", name, "1", "0"}, {}, slowed_control());
        ASSERT_TRUE(wait_for([&] { return copy_whole(); })) << c.what;
        for (Step st : c.steps) switch (st) {
            case Rename12: put_corrected(12, false); break;
            case InPlace14: write_over(file(), version(14), true); break;
            case InPlace12: write_over(file(), version(12), true); break;
            case Delete: fs::remove(file()); break;
            case Make12: write_over(file(), version(12), false); break;
            case Link12: fs::create_hard_link(corrected(12), file()); break;
            }
        const int status = test::finish_tarvel(run, out(1));
        const std::string said = log(1).substr(from);
        if (c.newest) {
            told_replaced(1, status, from, c.what);
            EXPECT_TRUE(slurp(file()) == version(c.newest)) << c.what << ": the version under the name as written";
        } else {
            EXPECT_EQ(status, 1) << c.what << said;
            EXPECT_NE(said.find(name + ".DBF удален во время приема. Файл не принят"), std::string::npos) << c.what << said;
            EXPECT_FALSE(fs::exists(file())) << c.what;
        }
        // Nothing told of the program's own files, nowhere said to lie what does not.
        for (const char* never : {".wip", ".wix", "NTX", "лежит под именем", "Файл принят"})
            EXPECT_EQ(said.find(never), std::string::npos) << c.what << ": " << never << "\n" << said;
        EXPECT_FALSE(fs::exists(kept())) << c.what;
        after(0, c.what);
        EXPECT_EQ(year_rows(), month_before) << c.what;
        if (c.newest) corrected_accepted_next(c.newest, c.what);
    }
}

// A run killed while it controls the file, a version renamed over the name before the kill and a newer one
// written over it in place after (2): the МО's file lies under its name as written, the killed run's copy
// under the program's own name with its mark; the next run removes the copy and accepts the newest version.
TEST_F(InPlace, AfterAKillTheNewestVersionWrittenInPlaceIsReceived) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot attach here";
    reset();
    for (int n : {12, 14}) (void)corrected(n);
    const pid_t run = start(1, {"A", name, "1", "0"}, {}, slowed_control());
    ASSERT_TRUE(wait_for([&] { return copy_whole(); }));
    put_corrected(12, false);
    // The run under strace is its tracer's child.
    const std::string kids = slurp("/proc/" + std::to_string(run) + "/task/" + std::to_string(run) + "/children");
    ASSERT_FALSE(kids.empty());
    ::kill(std::stoi(kids), SIGKILL);
    (void)test::finish_tarvel(run, out(1));
    write_over(file(), version(14), false);
    EXPECT_TRUE(copy_whole());
    EXPECT_TRUE(slurp(file()) == version(14));
    corrected_accepted_next(14, "after the kill");
    EXPECT_FALSE(fs::exists(own()));
    EXPECT_TRUE(slurp(kept()) == version(14)) << "the file accepted, kept as sent";
}

// A file rewritten in place without truncating, paused after its header and a third of its bytes (3): a
// shorter version over a longer one is longer than its header says whether the rest comes during the run or
// after it, and is never accepted (the run waits for it, says so, and is refused with the reason); a longer
// version over a shorter one is waited for and received whole once written.
TEST_F(InPlace, AFileBeingWrittenIsNeverTakenForWhole) {
    struct Case {
        const char* what;
        int first, second;  // records of the version under the name and of the one written over it
        int pause_ms;       // after the header and a third of the bytes
        const char* wait;   // how long a file being written is waited for, in seconds
        bool accepted;
    } cases[] = {{"shorter, the rest during the run", 9, 6, 2000, "6", false},
                 {"shorter, the rest after the run", 9, 6, 6000, "2", false},
                 {"longer, the rest during the run", 6, 12, 1500, "20", true}};
    for (const auto& c : cases) {
        reset();
        const std::string first = version(c.first), second = version(c.second);
        fs::copy_file(corrected(c.first), file(), fs::copy_options::overwrite_existing);
        const auto month_before = year_rows();
        const std::size_t from = log(1).size();
        std::thread writer([&] {
            const int fd = ::open(file().c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const std::size_t head = static_cast<unsigned char>(second[8]) | static_cast<unsigned char>(second[9]) << 8;
            const std::size_t part = head + (second.size() - head) / 3;
            EXPECT_EQ(::pwrite(fd, second.data(), part, 0), static_cast<ssize_t>(part));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
            EXPECT_EQ(::pwrite(fd, second.data() + part, second.size() - part, static_cast<off_t>(part)),
                      static_cast<ssize_t>(second.size() - part));
            ::close(fd);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int status = at(1, "1", {std::string("TARVEL_FAULT_WRITE_WAIT=") + c.wait});
        writer.join();
        const std::string said = log(1).substr(from);
        if (c.accepted) {
            // (Taken whole only after the wait; a refused one may be met on a slow machine already quiet for as
            // long as a torn file is waited for, and its refusal is what counts.)
            EXPECT_NE(said.find(name + ".DBF записывается, жду окончания записи"), std::string::npos) << c.what << said;
            EXPECT_EQ(status, 0) << c.what << said;
            after(1, c.what);
            EXPECT_EQ(records_in("EXPORT"), c.second) << c.what;
            EXPECT_TRUE(slurp(kept()) == second) << c.what;
        } else {
            EXPECT_EQ(status, 1) << c.what << said;
            EXPECT_NE(said.find("длиннее, чем указано в его заголовке"), std::string::npos) << c.what << said;
            EXPECT_EQ(said.find("Файл принят"), std::string::npos) << c.what << said;
            after(0, c.what);
            EXPECT_EQ(year_rows(), month_before) << c.what;
            EXPECT_FALSE(fs::exists(kept())) << c.what;
        }
    }
}

// A version written through a file the МО opened before the run, after the run accepted the file read
// (3c): it lands in the file as sent, under its kept name by then. The next run gives it the name back,
// says so, and accepts it; it is never replaced or left unsaid.
TEST_F(InPlace, AVersionWrittenIntoTheKeptFileIsReceivedNext) {
    reset();
    const int fd = ::open(file().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::size_t from = log(1).size();
    ASSERT_EQ(at(1, "1"), 0) << log(1).substr(from);
    after(1, "the file read");
    EXPECT_TRUE(fs::exists(kept()));
    const std::string v = version(12);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::pwrite(fd, v.data(), v.size(), 0), static_cast<ssize_t>(v.size()));
    ::close(fd);
    fs::copy_file(root / "sent" / ("X" + name + ".DBF"), prg / "IMPORT" / ("X" + name + ".DBF"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::size_t again = log(1).size();
    EXPECT_EQ(at(1, "1"), 0) << log(1).substr(again);
    const std::string said = log(1).substr(again);
    EXPECT_NE(said.find(kept().filename().string() + " изменен после приема; он лежит под именем"), std::string::npos)
        << said;
    EXPECT_NE(said.find("  Файл принят"), std::string::npos) << said;
    after(1, "the version written into the kept file");
    EXPECT_EQ(records_in("EXPORT"), 12);
    EXPECT_TRUE(slurp(kept()) == v);
}

// Odd objects under the names the program uses beside the file (6): a directory and a link under the
// copy's own name, and under the names of the program's earlier versions. The statement is received all
// the same, each object under the copy's names told by its name and left as it lies.
TEST_F(InPlace, OddObjectsUnderTheProgramsNamesNeverBlockTheStatement) {
    reset();
    const fs::path import = prg / "IMPORT";
    fs::create_directory(import / (name + ".wip"));
    fs::create_symlink(root / "nowhere", import / (name + ".1.wip"));
    fs::create_directory(import / (name + ".wix"));
    fs::create_symlink(root / "nowhere", import / (name + ".wiy"));
    const std::size_t from = log(1).size();
    const int status = at(1, "1");
    const std::string said = log(1).substr(from);
    EXPECT_EQ(status, 0) << said;
    EXPECT_TRUE(ok(1));
    EXPECT_NE(said.find("  Файл принят"), std::string::npos) << said;
    for (const char* odd : {".wip", ".1.wip"})
        EXPECT_NE(said.find("Под именем " + (import / (name + odd)).string() + " лежит не рабочая копия программы"),
                  std::string::npos)
            << odd << said;
    after(1, "odd objects");
    for (const char* odd : {".wip", ".1.wip", ".wix", ".wiy"})
        EXPECT_TRUE(fs::is_symlink(import / (name + odd)) || fs::is_directory(import / (name + odd))) << odd;
    EXPECT_FALSE(fs::exists(import / (name + ".2.wip")));
}

// Two spellings of one name in the import folder (7): the run is refused naming both, and nothing is
// accepted; once one is left, it is received.
TEST_F(InPlace, TwoSpellingsOfOneNameAreRefusedNamingBoth) {
    reset();
    std::string lower = name + ".dbf";
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    fs::copy_file(corrected(12), prg / "IMPORT" / lower);
    const auto month_before = year_rows();
    const std::size_t from = log(1).size();
    const int status = at(1, "1");
    const std::string said = log(1).substr(from);
    EXPECT_EQ(status, 1) << said;
    EXPECT_FALSE(ok(1));
    EXPECT_NE(said.find("файлы " + name + ".DBF и " + lower + " под одним именем"), std::string::npos) << said;
    EXPECT_EQ(said.find("Файл принят"), std::string::npos) << said;
    after(0, "two spellings");
    EXPECT_EQ(year_rows(), month_before);
    fs::remove(file());
    fs::rename(prg / "IMPORT" / lower, file());
    corrected_accepted_next(12, "one spelling left");
}

}  // namespace
}  // namespace tarvel::intake
