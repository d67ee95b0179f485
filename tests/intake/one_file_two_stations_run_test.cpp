// One statement file received at two workstations at once: both workstations' settings name one import
// folder, and each starts the real tarvel on the file. The first keeps it; the second, started while the
// first builds its working copy, is told at once and touches nothing of the first one's.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dbf/dbf.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "run_tarvel.hpp"
#include "waits.hpp"
#include "shell/index_check.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

class OneFileTwoStations : public test::InstalledRun {
protected:
    void SetUp() override {
        install(false);
        for (auto& f : fs::directory_iterator(prg / "IMPORT"))
            if (f.path().stem().string().rfind("N001", 0) == 0 && f.path().extension() == ".DBF")
                statement = f.path().stem().string();
        ASSERT_FALSE(statement.empty());
        year = "20" + statement.substr(4, 2);
        // A second automatic operator: a run holds its operator's row.
        dbf::Workspace ws;
        dbf::Area* opr = book(ws, "OPER", 1);
        ASSERT_NE(opr, nullptr);
        ASSERT_TRUE(opr->append());
        EXPECT_TRUE(opr->put("NPP", Value(-1)));
        EXPECT_TRUE(opr->put("NAME", Value(std::string("Автомат 1"_cp))));
        EXPECT_TRUE(opr->put("PREDIT", Value(1)));
        ASSERT_TRUE(opr->commit());
        ws.close_all();
        for (int n = 1; n <= 2; ++n) ASSERT_NO_FATAL_FAILURE(test::lay_out_station(prg, station(n)));
    }
    fs::path station(int n) const { return root / ("ws" + std::to_string(n)); }
    test::TarvelEnv station_env(int n) const {
        return {station(n).string() + "/", (station(n) / "home").string(), (station(n) / "tmp").string(),
                root.string(), {}};
    }
    std::string log(int n) const {
        return text::to_utf8(slurp(station(n) / "REPORT" / (Date::today().dtos() + ".LOG")));
    }
    // Whether the import folder holds a working copy under construction.
    bool copy_under_way() const {
        std::error_code ec;
        for (fs::directory_iterator it(prg / "IMPORT", ec), end; !ec && it != end; it.increment(ec))
            if (text::upper(it->path().extension().string()) == ".WIP") return true;
        return false;
    }

    int log_rows() const {
        dbf::Workspace ws;
        dbf::Area* h = ws.use((prg / "DAT" / "HDR").string(), "H", dbf::kReadOnly);
        return h ? static_cast<int>(h->reccount()) : 0;
    }

    std::string statement, year;
};

TEST_F(OneFileTwoStations, TheSecondIsToldAndTheFirstAccepts) {
    if (std::system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    // The installation made whole by a first run, which creates the tables a first start creates.
    EXPECT_EQ(test::run_tarvel(station_env(1), {"A", "X0012404", "0", "0"}, (root / "first.txt").string()), 1);
    // A statement of 20,000 records made from the demo's.
    const fs::path sent = prg / "IMPORT" / (statement + ".DBF");
    fs::copy_file(sent, root / "sample.dbf");
    ASSERT_EQ(std::system(("python3 " TARVEL_SOURCE_DIR "/tools/gen-statement.py '" + (root / "sample.dbf").string() +
                           "' '" + sent.string() + "' 20000")
                              .c_str()),
              0);

    const int logged = log_rows();
    const std::string out1 = (station(1) / "out.txt").string(), out2 = (station(2) / "out.txt").string(),
                      err2 = (station(2) / "err.txt").string();
    const pid_t first = test::start_tarvel(station_env(1), {"A", statement, "1", "0"}, out1);
    ASSERT_GT(first, 0);
    // The first run is stopped once it holds the file (its lock file locked, before its working copy is
    // made); the second starts then.
    const bool held = test::wait_for_lock(first, prg / "IMPORT" / (statement + ".LCK"));
    ::kill(first, SIGSTOP);
    ASSERT_TRUE(held) << slurp(out1);
    const pid_t second = test::start_tarvel(station_env(2), {"A", statement, "1", "1"}, out2, err2);
    const int second_status = test::finish_tarvel(second, out2);
    ::kill(first, SIGCONT);
    EXPECT_EQ(second_status, 1) << slurp(out2) << slurp(err2);
    const std::string told = "Файл " + statement + ".DBF принимается на другом рабочем месте. Отмена приема";
    EXPECT_NE(log(2).find("\r\n  " + told), std::string::npos) << log(2);
    EXPECT_NE(slurp(err2).find(told), std::string::npos) << slurp(err2);
    EXPECT_FALSE(fs::exists(station(2) / "REPORT" / "OK"));

    EXPECT_EQ(test::finish_tarvel(first, out1), 0) << slurp(out1) << log(1);
    EXPECT_NE(log(1).find("  Файл принят"), std::string::npos) << log(1);
    EXPECT_TRUE(fs::exists(station(1) / "REPORT" / "OK"));
    EXPECT_FALSE(fs::exists(root / "hb_err.txt"));
    EXPECT_FALSE(copy_under_way());
    EXPECT_FALSE(fs::exists(prg / "IMPORT" / (statement + ".LCK")));

    // One log row of the reception, and every order of the year names every row once.
    EXPECT_EQ(log_rows(), logged + 1);
    if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) return;
    for (auto& e : shell::testing::dictionary((prg / "PRJ").string() + "/")) {
        if (e.name != "VED") continue;
        const std::string ved = (prg / "DAT" / ("ved" + year)).string();
        for (auto& [n, key] : e.keys)
            EXPECT_EQ(shell::testing::perl_dump(sys::find_on_disk(ved + std::to_string(n) + ".ntx")),
                      shell::testing::expected_entries(ved + ".dbf", key))
                << n;
    }
}

}  // namespace
}  // namespace tarvel::intake
