// Workstations that start the real tarvel at the same moment on one fresh installation: each has its own
// program folder whose settings point at the shared data, dictionary and reference folders, as a fund's
// workstations reach the shared folder of its server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "index_check.hpp"
#include "platform/expr/expr.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/value/vars.hpp"
#include "run_tarvel.hpp"

namespace tarvel::shell {
namespace {

namespace fs = std::filesystem;
using test::slurp;

class StartTogether : public test::InstalledRun {
protected:
    void SetUp() override {
        install(false);
        for (auto& f : fs::directory_iterator(prg / "IMPORT"))
            if (f.path().stem().string().rfind("N001", 0) == 0) statement = f.path().stem().string();
        ASSERT_FALSE(statement.empty());
        // An automatic operator of its own for each workstation (a run holds its operator's row): the
        // word "n" names the row -n; the demo has the row 0.
        dbf::Workspace ws;
        dbf::Area* opr = book(ws, "OPER", 1);
        ASSERT_NE(opr, nullptr);
        for (int n = 1; n < kStations; ++n) {
            ASSERT_TRUE(opr->append());
            EXPECT_TRUE(opr->put("NPP", Value(-n)));
            EXPECT_TRUE(opr->put("NAME", Value(std::string("Автомат "_cp) + std::to_string(n))));
            EXPECT_TRUE(opr->put("PREDIT", Value(1)));
            ASSERT_TRUE(opr->commit());
        }
        ws.close_all();
        // Fresh: the tables without rows are not there yet, as before a fund's first start.
        for (auto& [file, e] : tables()) {
            const std::string dbf_file = sys::find_on_disk(file + ".dbf");
            if (!fs::exists(dbf_file) || dbf::Table::open(dbf_file, dbf::kReadOnly)->count() != 0) continue;
            fs::remove(dbf_file);
            for (std::size_t n = 1; n <= 9; ++n) fs::remove(sys::find_on_disk(file + std::to_string(n) + ".ntx"));
        }
        for (int n = 1; n <= kStations; ++n) {
            const fs::path st = station(n);
            fs::create_directories(st / "DAT");
            fs::create_directories(st / "home");
            fs::create_directories(st / "tmp");
            fs::copy(prg / "IMPORT", st / "IMPORT");
            fs::copy_file(prg / "DAT" / "SETUP.DBF", st / "DAT" / "SETUP.DBF");
            dbf::Workspace w;
            dbf::Area* s = w.use((st / "DAT" / "SETUP.DBF").string(), "S", dbf::kExclusive);
            ASSERT_NE(s, nullptr);
            s->top();
            for (const char* f : {"DAT", "PRJ", "ECO", "MED", "EXPORT"})
                ASSERT_TRUE(s->put(f, Value((prg / f).string())));
            ASSERT_TRUE(s->put("IMPORT", Value((st / "IMPORT").string())));
            ASSERT_TRUE(s->commit());
        }
    }

    static constexpr int kStations = 8;
    fs::path station(int n) const { return root / ("ws" + std::to_string(n)); }

    // The tables of the dictionary in the shared folders: {table file without extension, index key per number}.
    std::vector<std::pair<std::string, testing::Entry>> tables() const {
        Vars::global().make_public("CPATHDAT", (prg / "DAT").string() + "/");
        Vars::global().make_public("CPATHECO", (prg / "ECO").string() + "/");
        const std::string year = "20" + statement.substr(4, 2);
        std::vector<std::pair<std::string, testing::Entry>> out;
        for (auto& e : testing::dictionary((prg / "PRJ").string() + "/")) {
            if (!e.path.empty()) out.push_back({expr::evaluate(e.path).text() + e.file, e});
            if (e.name == "VED" || e.name == "PAR") out.push_back({(prg / "DAT" / (text::lower(e.name) + year)).string(), e});
        }
        return out;
    }

    std::string statement;  // the demo statement's name, such as "N0012611"
};

// Eight starts at once on a fresh installation: one creates each missing table and index while the others
// wait for it; all of them start and receive their file, and every table opens afterwards with each of its
// indexes holding exactly its rows as the Perl reader sees them.
TEST_F(StartTogether, EveryWorkstationStartsAndTheTablesAreWhole) {
    int missing = 0;
    for (auto& [file, e] : tables())
        if (!e.keys.empty() && !fs::exists(sys::find_on_disk(file + "1.ntx"))) ++missing;
    ASSERT_GE(missing, 3) << "the installation is not fresh";

    std::vector<pid_t> pids;
    for (int n = 1; n <= kStations; ++n) {
        test::TarvelEnv e{station(n).string() + "/", (station(n) / "home").string(), (station(n) / "tmp").string(),
                          root.string(), {}};
        pids.push_back(test::start_tarvel(e, {"A", statement, "0", std::to_string(n - 1)},
                                          (station(n) / "out.txt").string()));
    }
    for (int n = 1; n <= kStations; ++n) {
        const fs::path st = station(n);
        EXPECT_EQ(test::finish_tarvel(pids[n - 1], (st / "out.txt").string()), 0)
            << "workstation " << n << ": " << slurp(st / "out.txt")
            << text::to_utf8(slurp(st / "REPORT" / (Date::today().dtos() + ".LOG")));
        EXPECT_TRUE(fs::exists(st / "REPORT" / "OK")) << "workstation " << n;
    }
    EXPECT_FALSE(fs::exists(root / "hb_err.txt"));

    int checked = 0;
    for (auto& [file, e] : tables()) {
        ASSERT_TRUE(fs::exists(sys::find_on_disk(file + ".dbf"))) << file;
        for (auto& [n, key] : e.keys) {
            SCOPED_TRACE(file + " index " + std::to_string(n) + " " + key);
            const std::string ntx = sys::find_on_disk(file + std::to_string(n) + ".ntx");
            ASSERT_TRUE(fs::exists(ntx));
            EXPECT_EQ(testing::perl_dump(ntx), testing::expected_entries(file + ".dbf", key));
            ++checked;
        }
    }
    EXPECT_GE(checked, 30);
}

}  // namespace
}  // namespace tarvel::shell
