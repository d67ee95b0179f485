// A seeded storm of receptions of one statement file at three workstations over one data, import and export
// folder, while the МО puts its corrected versions under the name in every way a robot resends (renamed over
// it, written in place at once, in slow chunks or without truncating, through a file opened before, deleted
// and made again, linked) and runs are killed at random; then the file is run until quiet. Judged by
// python3-dbf and the files left: each version accepted at most once, the year's month one version's lines,
// the last version accepted, the export folder's copy the version accepted last and the file kept as sent
// that version byte for byte (none accepted torn), no journal or file of a run left, and what every run told
// true. The seed is printed; TARVEL_STORM_SEED=<seed> replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "perl_check.hpp"
#include "reception_storm.hpp"
#include "run_tarvel.hpp"
#include "shell/python_dbf.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

class ReceptionStormTest : public test::InstalledRun {
protected:
    static constexpr int kStations = 3;
    void SetUp() override {
        if (!test::have_python_dbf()) GTEST_SKIP() << "python3-dbf is not installed";
        install(false);
        ASSERT_NO_FATAL_FAILURE(keep_sample_as_sent(true));
        name = sent_name;
        year = sent_year;
        month = sent_month;
        // An automatic operator for each workstation beside the first ("0").
        {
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
        }
        for (int n = 1; n <= kStations; ++n) ASSERT_NO_FATAL_FAILURE(test::lay_out_station(prg, station(n)));
    }
    fs::path station(int n) const { return root / ("ws" + std::to_string(n)); }
    fs::path daily_log(int n) const { return station(n) / "REPORT" / (Date::today().dtos() + ".LOG"); }

    // The live log rows of the МО's month: "<date> <time> <records>", in the order they were made.
    std::vector<std::pair<std::string, long>> log_rows() {
        auto rows = test::python_rows((prg / "DAT" / "HDR.dbf").string(),
                                      "r.npplpu == 1 and r.stac == 0 and r.year == " + year +
                                          " and r.month == " + std::to_string(month),
                                      "d(r.datezap) + ' ' + r.timezap.strip() + ' ' + str(r.okrec)");
        std::vector<std::pair<std::string, long>> out;
        for (const auto& r : rows) {
            const auto sp = r.rfind(' ');
            out.emplace_back(r.substr(0, sp), std::stol(r.substr(sp + 1)));
        }
        return out;
    }
    // The visits of the month's lines in the year's table: the records of the version whose lines they are.
    long year_visits() {
        long n = 0;
        for (const auto& v : test::python_rows((prg / "DAT" / ("ved" + year + ".dbf")).string(),
                                               "r.npplpu == 1 and r.month == " + std::to_string(month), "r.visit"))
            n += std::stol(v);
        return n;
    }
    static long records(const fs::path& file) {
        dbf::Workspace ws;
        dbf::Area* a = ws.use(file.string(), "T", dbf::kReadOnly);
        return a ? static_cast<long>(a->reccount()) : -1;
    }

    std::string name, year;
    int month = 0;
};

TEST_F(ReceptionStormTest, EveryVersionIsAcceptedAtMostOnceAndTheLastOneWins) {
    const unsigned seed = test::storm_seed();
    std::cout << "storm seed " << seed << " (TARVEL_STORM_SEED=" << seed << " replays it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::vector<test::TarvelEnv> envs;
    std::vector<fs::path> logs;
    std::vector<std::string> operators;
    for (int n = 1; n <= kStations; ++n) {
        envs.push_back({station(n).string() + "/", (station(n) / "home").string(), (station(n) / "tmp").string(),
                        root.string(), {}, {}});
        logs.push_back(daily_log(n));
        operators.push_back(std::to_string(n - 1));
    }
    test::ReceptionStorm storm(prg, root, name, envs, logs, operators);
    // The versions: the file as sent made longer, each by one record more than the one before.
    std::vector<long> counts;
    for (long n = 4; n < 4 + 14; ++n) counts.push_back(n);
    ASSERT_NO_FATAL_FAILURE(storm.versions(root / "sent" / (name + ".DBF"), counts));
    storm.put_first();
    storm.run(seed, std::chrono::seconds(40));
    const bool quiet = storm.settle();
    const std::string replay = " (seed " + std::to_string(seed) + ")";
    std::string import;
    for (auto& e : fs::directory_iterator(prg / "IMPORT"))
        import += " " + e.path().filename().string() + "(" + std::to_string(records(e.path())) + ")";
    EXPECT_TRUE(quiet) << replay << storm.runs().back().said << "\nimport:" << import << "\n"
                       << slurp(station(1) / "REPORT" / (name.substr(0, 4) + ".TXT")).substr(0, 3000);

    // Each version accepted at most once, every row of a version put.
    const auto rows = log_rows();
    std::map<long, int> times;
    for (const auto& [when, n] : rows) {
        ++times[n];
        EXPECT_TRUE(storm.was_put(n)) << n << replay;
    }
    for (const auto& [n, k] : times) EXPECT_LE(k, 1) << "version of " << n << " records" << replay;
    // The last version put is the one accepted last: the month its lines, the export folder's copy it.
    ASSERT_FALSE(rows.empty()) << replay;
    const long last = storm.puts().back().records;
    EXPECT_EQ(rows.back().second, last) << replay << "\nabout the last put:\n"
                                        << storm.story(storm.puts().back().at, std::chrono::seconds(10),
                                                       std::chrono::seconds(120));
    EXPECT_EQ(year_visits(), last) << replay;
    EXPECT_EQ(records(prg / "EXPORT" / (name + ".DBF")), last) << replay;
    // The file kept as sent is the version accepted last, byte for byte: never a file torn by a write.
    {
        std::string kept = "a" + name.substr(1) + ".dbf";
        for (auto& ch : kept) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(slurp(prg / "IMPORT" / kept) == storm.bytes_of(last)) << "the file kept as sent" << replay;
    }
    testing::check_year_and_log(prg / "DAT", "ved" + year, "after the storm" + replay);
    // Nothing of a run is left: no journal, nothing set aside by a move, no copy being made or named.
    for (auto& e : fs::directory_iterator(prg / "DAT")) EXPECT_NE(e.path().extension(), ".jrn") << e.path() << replay;
    for (auto& e : fs::directory_iterator(prg / "IMPORT")) {
        const std::string ext = e.path().extension().string();
        EXPECT_TRUE(ext != ".mv" && ext != ".wip") << e.path() << replay;
        // A version set aside beside the name is one the МО put, told where it lies.
        if (e.path().filename().string().rfind(name + ".DBF.", 0) == 0) {
            EXPECT_TRUE(storm.was_put(records(e.path()))) << e.path() << replay;
        }
    }
    // What each run told is true: status 0 exactly with "OK" told accepted; a run told "Файл принят" accepted a
    // version that lay under the name while it ran; every status 1 says why.
    int told = 0;
    for (const auto& r : storm.runs()) {
        if (r.killed) continue;
        const bool fresh = r.said.find("  Файл принят") != std::string::npos;
        const bool finished = r.said.find("  Файл " + name + ".DBF принят") != std::string::npos;
        if (r.status == 0) {
            EXPECT_TRUE(fresh || finished) << "station " << r.station << replay << "\n" << r.said;
        } else {
            EXPECT_EQ(r.status, 1) << "station " << r.station << replay << "\n" << r.said;
            EXPECT_FALSE(fresh) << "station " << r.station << replay << "\n" << r.said;
            // More than the run's header line, or (a gate's refusal, told in the result file) the reason on
            // standard error.
            EXPECT_TRUE(std::count(r.said.begin(), r.said.end(), '\n') >= 2 || r.output.find(name + ".DBF: ") != std::string::npos)
                << "station " << r.station << replay << "\n" << r.said << r.output;
        }
        EXPECT_EQ(r.said.find(".wip"), std::string::npos) << replay << "\n" << r.said;
        EXPECT_EQ(r.said.find(".wix"), std::string::npos) << replay << "\n" << r.said;
        if (fresh && r.status == 0) {
            ++told;
            const auto could = storm.under_the_name(r.start, r.end);
            bool found = false;
            for (const auto& [when, n] : rows) found = found || std::count(could.begin(), could.end(), n) > 0;
            std::string seen;
            for (long n : could) seen += " " + std::to_string(n);
            std::string made;
            for (const auto& [when, n] : rows) made += " " + when + ":" + std::to_string(n);
            EXPECT_TRUE(found) << "station " << r.station << replay << "\n" << r.said << "under the name:" << seen
                               << "\naccepted:" << made << "\nabout its start:\n"
                               << storm.story(r.start, std::chrono::seconds(15),
                                              std::chrono::duration_cast<std::chrono::milliseconds>(r.end - r.start));
        }
    }
    EXPECT_LE(told, static_cast<int>(rows.size())) << replay;
    std::cout << "storm: " << storm.runs().size() << " runs, " << storm.puts().size() << " versions put, "
              << rows.size() << " accepted" << std::endl;
}

}  // namespace
}  // namespace tarvel::intake
