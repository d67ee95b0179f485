// Starting the real tarvel from a test: no terminal, standard input from /dev/null, standard output and
// error into a file, a clean environment for one installation, the current folder given.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "install/install.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "test_files.hpp"
#include "waits.hpp"

namespace tarvel::test {

struct TarvelEnv {
    std::string program_folder;  // TARVEL_HOME, with a trailing "/"
    std::string home;            // HOME
    std::string tmp;             // TMPDIR
    std::string cwd;             // current folder of the program
    std::vector<std::string> extra;  // more "NAME=value" entries
    std::vector<std::string> prefix;  // a program that runs tarvel (its full path first), strace say
    std::string program;              // another program started in tarvel's place (its full path)
};

// A workstation's folder `st` beside the installation `prg`: its own home, temporary folder and settings (a copy
// of the installation's DAT/SETUP.DBF), whose data, import and export folders are the installation's.
inline void lay_out_station(const std::filesystem::path& prg, const std::filesystem::path& st) {
    namespace fs = std::filesystem;
    for (const char* d : {"DAT", "home", "tmp"}) fs::create_directories(st / d);
    fs::copy_file(prg / "DAT" / "SETUP.DBF", st / "DAT" / "SETUP.DBF");
    dbf::Workspace w;
    dbf::Area* s = w.use((st / "DAT" / "SETUP.DBF").string(), "S", dbf::kExclusive);
    ASSERT_NE(s, nullptr);
    s->top();
    for (const char* f : {"DAT", "PRJ", "ECO", "MED", "EXPORT", "IMPORT"})
        ASSERT_TRUE(s->put(f, Value((prg / f).string())));
    ASSERT_TRUE(s->commit());
}

// Starts tarvel with the words; its output goes to `out`, its standard error too unless `err` names a file
// of its own. The process id, -1 when it could not start.
inline pid_t start_tarvel(const TarvelEnv& e, const std::vector<std::string>& words, const std::string& out,
                          const std::string& err = {}) {
    // A sanitizer's finding ends the program with a status of its own, never taken for a refusal's 1.
    std::vector<std::string> env = {"TARVEL_HOME=" + e.program_folder, "HOME=" + e.home, "TMPDIR=" + e.tmp,
                                    "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "ASAN_OPTIONS=exitcode=99",
                                    "UBSAN_OPTIONS=exitcode=99"};
    // A library the test run preloads (one that skips the syncs, say) goes on to the program.
    if (const char* preload = std::getenv("LD_PRELOAD")) env.push_back(std::string("LD_PRELOAD=") + preload);
    env.insert(env.end(), e.extra.begin(), e.extra.end());
    std::vector<std::string> args = e.prefix;
    args.push_back(e.program.empty() ? std::string(TARVEL_BINARY_DIR "/app/tarvel") : e.program);
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err.empty())
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, e.cwd.c_str());
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return -1;
    }
    return pid;
}

// Waits for a started tarvel within the tests' budget for a loaded machine (waits.hpp; then it is killed and the
// test fails with its output).
// Its exit status; -1 when it ended by a signal, -2 when it did not start or had to be killed.
inline int finish_tarvel(pid_t pid, const std::string& out) {
    if (pid < 0) return -2;
    int status = 0;
    if (wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, kWaitBudget, std::chrono::milliseconds(20)))
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    std::ifstream f(out, std::ios::binary);
    ADD_FAILURE() << "tarvel did not end: "
                  << std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return -2;
}

inline int run_tarvel(const TarvelEnv& e, const std::vector<std::string>& words, const std::string& out) {
    return finish_tarvel(start_tarvel(e, words, out), out);
}

// A fresh demo installation in a scratch folder for the tests that run the real program: `prg` is its
// program folder, `root` the scratch folder (home, temporary folder and current folder of the runs).
class InstalledRun : public ::testing::Test {
protected:
    // Lays the installation out; with `empty_import` its import folder is emptied for the test's own files.
    void install(bool empty_import) {
        std::string t = (std::filesystem::temp_directory_path() / "tarvel-run-XXXXXX").string();
        root = ::mkdtemp(t.data());
        prg = root / "prg";
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(root / "tmp");
        install::InstallOptions o;
        o.data_dir = TARVEL_SOURCE_DIR "/data";
        o.target = prg.string();
        o.today = Date::today();
        install::build_installation(o);
        tariffs_from(Date::ymd(2024, 1, 1));
        if (empty_import)
            for (auto& e : std::filesystem::directory_iterator(prg / "IMPORT")) std::filesystem::remove(e.path());
    }
    // The installation's polyclinic sample of МО 1 ("N001YYMM" in IMPORT): sets `sent_name`, `sent_year` ("20YY")
    // and `sent_month`, and keeps the file and its companion as the МО sent them in root/"sent" (moved out of
    // IMPORT with `take`, else copied), for the tests that put them back under the name themselves.
    void keep_sample_as_sent(bool take) {
        namespace fs = std::filesystem;
        for (auto& f : fs::directory_iterator(prg / "IMPORT"))
            if (f.path().stem().string().rfind("N001", 0) == 0 && f.path().extension() == ".DBF")
                sent_name = f.path().stem().string();
        ASSERT_FALSE(sent_name.empty());
        sent_year = "20" + sent_name.substr(4, 2);
        sent_month = std::stoi(sent_name.substr(6, 2));
        fs::create_directories(root / "sent");
        for (const std::string& f : {sent_name + ".DBF", "X" + sent_name + ".DBF"}) {
            if (take) fs::rename(prg / "IMPORT" / f, root / "sent" / f);
            else fs::copy_file(prg / "IMPORT" / f, root / "sent" / f);
        }
    }
    std::string sent_name, sent_year;
    int sent_month = 0;

    // The rows of the run's МЭК table (REPORT/MEK.DBF), each the fields named joined by blanks: numbers as
    // whole numbers, the comment without trailing blanks in UTF-8. `last` goes before the last field instead
    // of a blank.
    std::vector<std::string> mek_table(std::initializer_list<const char*> fields, const char* last = " ") {
        std::vector<std::string> out;
        dbf::Workspace ws;
        dbf::Area* m = ws.use((prg / "REPORT" / "MEK.DBF").string(), "M", dbf::kReadOnly);
        if (!m) return out;
        for (bool more = m->top(); more; more = m->skip()) {
            std::string row;
            std::size_t i = 0;
            for (const char* f : fields) {
                if (i++) row += i == fields.size() ? last : " ";
                const Value v = m->field(f);
                row += v.is_number() ? std::to_string(v.num().to_int()) : text::to_utf8(text::rtrim(v.text()));
            }
            out.push_back(row);
        }
        ws.close_all();
        return out;
    }

    // A table of the installation's data folder opened exclusively in `ws` with its first `orders` index
    // files ("TAR1", "TAR2" ...) attached; null when it or an index cannot be opened.
    dbf::Area* book(dbf::Workspace& ws, const std::string& name, int orders) {
        dbf::Area* a = ws.use((prg / "DAT" / name).string(), name.substr(0, 1), dbf::kExclusive);
        for (int n = 1; a && n <= orders; ++n)
            if (!a->order_add((prg / "DAT" / (name + std::to_string(n))).string())) a = nullptr;
        return a;
    }

    // The fixtures' laboratory, МО 12 of district 901, financed by the fund, with its start in the register's
    // history and its licence for laboratory tests (5001).
    void add_laboratory() {
        {
            dbf::Workspace ws;
            dbf::Area* lpu = book(ws, "LPU", 2);
            ASSERT_NE(lpu, nullptr);
            ASSERT_TRUE(lpu->append());
            EXPECT_TRUE(lpu->put("NPP", Value(12)));
            EXPECT_TRUE(lpu->put("NPPPREV", Value(901)));
            EXPECT_TRUE(lpu->put("NAME", Value(text::to_cp866("ООО \"Лаборатория Анализ\""))));
            EXPECT_TRUE(lpu->put("FOMC", Value(true)));
            EXPECT_TRUE(lpu->commit());
        }
        mo_start(12, Date::ymd(2000, 1, 1));
        dbf::Workspace ws;
        dbf::Area* lic = book(ws, "LICENZ", 1);
        ASSERT_NE(lic, nullptr);
        ASSERT_TRUE(lic->append());
        EXPECT_TRUE(lic->put("NPPLPU", Value(12)));
        EXPECT_TRUE(lic->put("NPPDOCTOR", Value(5001)));
        EXPECT_TRUE(lic->put("DTBEGIN", Value(Date::ymd(2022, 1, 1))));
        EXPECT_TRUE(lic->commit());
    }

    // The start of an МО a fixture adds to the register, kept in the register's history like the demo's own.
    void mo_start(int npp, Date start) {
        dbf::Workspace ws;
        dbf::Area* h = book(ws, "LPUHIST", 1);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(h->append());
        EXPECT_TRUE(h->put("NPP", Value(npp)));
        EXPECT_TRUE(h->put("NAME_FLD", Value("DATE_BEG")));
        EXPECT_TRUE(h->put("DATE_BEG", Value(start)));
        EXPECT_TRUE(h->put("TYPE_FLD", Value("D")));
        EXPECT_TRUE(h->put("VAL_D", Value(start)));
        EXPECT_TRUE(h->commit());
        ws.close_all();
    }

    // The fixtures' statement files are dated from 2024 on: the demo's current tariffs are made valid from
    // `from` on, and its earlier ones are moved to the year before.
    void tariffs_from(Date from) {
        dbf::Workspace ws;
        dbf::Area* tar = book(ws, "TAR", 3);
        ASSERT_NE(tar, nullptr);
        std::vector<std::uint32_t> rows;
        for (bool more = tar->top(); more; more = tar->skip()) rows.push_back(tar->recno());
        for (std::uint32_t recno : rows) {
            ASSERT_TRUE(tar->go(recno));
            if (tar->field("DATE_END").date().empty()) {
                ASSERT_TRUE(tar->put("DATE_TAR", Value(from)));
            } else {
                ASSERT_TRUE(tar->put("DATE_TAR", Value(Date::ymd(from.year() - 1, 1, 1))));
                ASSERT_TRUE(tar->put("DATE_END", Value(Date::ymd(from.year() - 1, 12, 31))));
            }
            ASSERT_TRUE(tar->commit());
        }
        ws.close_all();
    }

    void TearDown() override {
        if (!root.empty()) std::filesystem::remove_all(root);
    }
    TarvelEnv env(std::vector<std::string> extra = {}) const {
        return {prg.string() + "/", (root / "home").string(), (root / "tmp").string(), root.string(),
                std::move(extra)};
    }
    // Runs tarvel with the words and extra environment; its exit status as finish_tarvel gives it.
    int run(const std::vector<std::string>& words, const std::vector<std::string>& extra_env = {}) {
        return run_tarvel(env(extra_env), words, (root / "out.txt").string());
    }

    std::filesystem::path root, prg;
};

}  // namespace tarvel::test
