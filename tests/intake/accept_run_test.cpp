// Acceptance through the real tarvel in automatic mode, variant "1", on a fixture installation: the year
// table's rows of each kind of care with their figures, the log row, the working copy in the export folder;
// the kinds of one МО and month kept apart; a kill at any moment of the replacement followed by the next
// run leaves a whole month; a row held elsewhere refuses the acceptance before anything changes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "shell/install.hpp"
#include "perl_check.hpp"
#include "statement_fixture.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using testing::write_statement;

using test::slurp;

const std::string kHead =
    "COD_LPU;PLACE;PURPOSE;USL_OK;GUID1;GUID2;NUMBER;VPOLIC;NOVOR;FAMILY;NAME;FATHER;SEX;DATE;COD_SMO;COD_SPEC;"
    "DATE_BEG;DATE_END;DATE_VIPIS;COD_MKB;ISHOD;RSLT;TARIF;DELETED;PR_NOV;SP_SPEC;" + testing::kClassFields + ";" +
    testing::kGroupFields + ";" + testing::kReferralFields + ";DATE_POST;" + testing::kIdentHead + ";" + testing::kCallFields;

// A record of МО `mo` in May 2024: the insurer, the speciality, the stated tariff and the ambulance crew (with
// the call's times, reference fields and the crew's timestamps). A bed states the group that the demo's grouping map gives its diagnosis.
std::string rec(int mo, int place, const std::string& purpose, int usl_ok, int n, int smo, int spec,
                const std::string& tarif, int crew) {
    std::string g = "A1F0C2D4E5B60718293A4B5C6D7E8F" + std::to_string(10 + n);
    // A bed lasts from day n to day n + 1; a visit, a call or a test is one day, n + 1.
    const bool bed = usl_ok == 1 || usl_ok == 2;
    const std::string beg = "0" + std::to_string(bed ? n : n + 1) + ".05.2024", end = "0" + std::to_string(n + 1) + ".05.2024";
    return std::to_string(mo) + ";" + std::to_string(place) + ";" + purpose + ";" + std::to_string(usl_ok) + ";" +
           g + ";" + (bed ? g : "") + ";" + testing::petrov_policy(n) + ";3;0;Петров;Сергей;Иванович;1;12.03.1968;" +
           std::to_string(smo) + ";" + std::to_string(spec) + ";" + beg + ";" + end + ";" + end + ";" +
           testing::bed_diagnosis(usl_ok) + ";" + testing::outcome(place, usl_ok) + ";" + tarif + ";0;0;" +
           std::to_string(crew) + ";" + testing::classified(place, usl_ok) + ";" + testing::stated_group(usl_ok) + ";" +
           testing::referral(place, usl_ok) + ";" + beg + ";" + testing::kIdent + ";" +
           testing::call_fields(crew != 0, beg);
}

// One statement file of each kind for the fixture's МО.
struct Kind {
    std::string name;  // file name without ".DBF"
    int mo, place;
    std::string purpose;
    int usl_ok, spec;
    std::string tarif;
    int stac;           // `STAC` of the log row
    const char* table;  // "ved" or "par"
    int crew = 0;       // ambulance crew profile
};
const Kind kPoly{"N0012405", 1, 1, "Л ", 3, 1001, "548.90", 0, "ved"};
const Kind kStac{"S0012405", 1, 5, "К ", 1, 2001, "30010.00", 1, "ved"};
const Kind kPara{"C0122405", 12, 10, "01", 3, 5001, "195.80", 2, "par"};
const Kind kAmb{"F0072405", 7, 20, "С ", 4, 6001, "", 3, "ved", 1};  // a call states no tariff

// A row of the year's table as the test reads it.
struct Row {
    std::uint32_t recno;
    bool deleted;
    int lpu, month, place, smo, doctor;
    long visit, visit_stat;
    std::string sum_k, summa;
};

class AcceptRun : public test::InstalledRun {
protected:
    void SetUp() override {
        install(true);
        add_laboratory();
    }

    std::string imp(const std::string& name) const { return (prg / "IMPORT" / name).string(); }
    fs::path report() const { return prg / "REPORT"; }
    std::string log() const { return text::to_utf8(slurp(report() / (Date::today().dtos() + ".LOG"))); }

    // Writes the statement file of a kind: records {insurer, ...}.
    void statement(const Kind& k, const std::vector<int>& insurers) {
        std::vector<std::string> lines = {kHead};
        for (std::size_t i = 0; i < insurers.size(); ++i)
            lines.push_back(rec(k.mo, k.place, k.purpose, k.usl_ok, static_cast<int>(i + 1), insurers[i], k.spec, k.tarif,
                                k.crew));
        write_statement(imp(k.name + ".DBF"), "NATIV14", lines);
    }

    // Accepts a file and expects it accepted.
    void accept(const Kind& k) {
        const std::size_t before = log().size();
        std::string rejected;  // the protocol of rejected records, to show why
        const int status = run({"A", k.name, "1", "0"});
        for (auto& e : fs::directory_iterator(report()))
            if (e.path().filename().string().size() == 9 && e.path().filename().string()[4] == '1')
                rejected += text::to_utf8(slurp(e.path()));
        ASSERT_EQ(status, 0) << log().substr(before) << rejected;
        ASSERT_NE(log().find("  Файл принят", before), std::string::npos) << log().substr(before);
    }

    // Runs the acceptance of a file and expects it refused: exit status 1, no "OK", no "Файл принят", and
    // the reason in the daily log and in the result file.
    void refused(const Kind& k, const std::vector<std::string>& env, const std::string& reason) {
        const std::size_t from = log().size();
        EXPECT_EQ(run({"A", k.name, "1", "0"}, env), 1) << reason;
        const std::string said = log().substr(from);
        EXPECT_FALSE(fs::exists(report() / "OK")) << reason;
        EXPECT_EQ(said.find("  Файл принят"), std::string::npos) << said;
        EXPECT_NE(said.find("  " + reason), std::string::npos) << said;
        EXPECT_NE(text::to_utf8(slurp(report() / (k.name.substr(0, 4) + ".TXT"))).find(reason + "\r\n"),
                  std::string::npos)
            << reason;
    }

    // Runs tarvel with a limit on the size of every file it writes, as a full disk stops a write: a write
    // beyond it fails (the signal it would raise is ignored, as the started program inherits).
    int run_with_file_limit(const std::vector<std::string>& words, rlim_t bytes) {
        struct rlimit was {};
        ::getrlimit(RLIMIT_FSIZE, &was);
        struct rlimit limit = was;
        limit.rlim_cur = bytes;
        auto old_signal = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string out = (root / "out.txt").string();
        const pid_t pid = test::start_tarvel(env(), words, out);
        ::setrlimit(RLIMIT_FSIZE, &was);
        ::signal(SIGXFSZ, old_signal);
        return test::finish_tarvel(pid, out);
    }

    // Every row of a year table, deleted ones too.
    std::vector<Row> rows(const char* table) {
        std::vector<Row> out;
        dbf::Workspace ws;
        ws.hide_deleted(false);
        dbf::Area* a = ws.use((prg / "DAT" / (std::string(table) + "2024")).string(), "Y", dbf::kReadOnly);
        if (!a) return out;
        for (bool more = a->top(); more; more = a->skip()) {
            auto n = [&](const char* f) { return static_cast<int>(a->field(f).num().to_int()); };
            auto m = [&](const char* f) { return text::alltrim(str(a->field(f).num(), 14, 2)); };
            out.push_back({a->recno(), a->deleted(), n("NPPLPU"), n("MONTH"), a->field_pos("PLACE") ? n("PLACE") : 0,
                           n("NPPSMO"), n("NPPDOCTOR"), n("VISIT"), a->field_pos("VISIT_STAT") ? n("VISIT_STAT") : 0,
                           m("SUM_K"), m("SUMMA")});
        }
        return out;
    }
    // The live rows of an МО at a place, by insurer.
    std::map<int, Row> live(const char* table, int mo, int place) {
        std::map<int, Row> out;
        for (const auto& r : rows(table))
            if (!r.deleted && r.lpu == mo && (place == 0 || r.place == place)) out[r.smo] = r;
        return out;
    }
    // Σ SUM_K of the working copy's records by insurer (the copy moved to the export folder).
    std::map<int, std::string> copy_sums(const Kind& k) {
        std::map<int, Num> sums;
        dbf::Workspace ws;
        dbf::Area* a = ws.use((prg / "EXPORT" / (k.name + ".DBF")).string(), "W", dbf::kReadOnly);
        EXPECT_NE(a, nullptr) << k.name;
        if (a)
            for (bool more = a->top(); more; more = a->skip())
                sums[std::atoi(a->field("COD_SMO").text().c_str())] += a->field("SUM_K").num();
        std::map<int, std::string> out;
        for (auto& [smo, v] : sums) out[smo] = text::alltrim(str(v, 14, 2));
        return out;
    }
    int log_rows() {
        dbf::Workspace ws;
        dbf::Area* h = ws.use((prg / "DAT" / "HDR").string(), "H", dbf::kReadOnly);
        return h ? static_cast<int>(h->reccount()) : 0;  // made by the first run
    }
    // The live rows of the log (an undone acceptance leaves its row flagged deleted).
    int live_log_rows() {
        int n = 0;
        dbf::Workspace ws;
        dbf::Area* h = ws.use((prg / "DAT" / "HDR").string(), "H", dbf::kReadOnly);
        for (bool more = h && h->top(); more; more = h->skip()) ++n;
        return n;
    }
    bool journals_left() {
        for (auto& e : fs::directory_iterator(prg / "DAT"))
            if (e.path().extension() == ".jrn") return true;
        return false;
    }

};

// Each kind accepted: its rows with the figures of its records, the log row, the working copy moved to the
// export folder, "OK".
TEST_F(AcceptRun, EachKindIsAcceptedWithItsLogRow) {
    struct Case {
        const Kind& k;
        // insurer → {visits, SUM_K}; the working copy's records sum to the same
        std::map<int, std::pair<long, std::string>> want;
        std::string log_sum;
    } cases[] = {
        {kPoly, {{3, {1, "548.90"}}, {5, {2, "1097.80"}}}, "1646.70"},
        {kStac, {{3, {1, "30010.00"}}, {5, {2, "60020.00"}}}, "90030.00"},  // discharged: the whole tariff
        {kPara, {{3, {1, "195.80"}}, {5, {2, "391.60"}}}, "587.40"},
        {kAmb, {{3, {1, "0.00"}}, {5, {2, "0.00"}}}, "0.00"},
    };
    int logged = log_rows();
    for (const auto& c : cases) {
        statement(c.k, {5, 3, 5});
        accept(c.k);
        EXPECT_TRUE(fs::exists(report() / "OK")) << c.k.name;
        EXPECT_TRUE(fs::exists(prg / "EXPORT" / (c.k.name + ".DBF"))) << c.k.name;
        EXPECT_FALSE(fs::exists(imp(c.k.name + ".DBF"))) << c.k.name;
        auto sums = copy_sums(c.k);
        auto got = live(c.k.table, c.k.mo, 0);
        ASSERT_EQ(got.size(), c.want.size()) << c.k.name;
        Num total;
        for (const auto& [smo, w] : c.want) {
            const Row& row = got[smo];
            EXPECT_EQ(row.month, 5) << c.k.name;
            EXPECT_EQ(row.doctor, c.k.spec) << c.k.name;
            EXPECT_EQ(row.visit, w.first) << c.k.name << " insurer " << smo;
            EXPECT_EQ(row.sum_k, w.second) << c.k.name << " insurer " << smo;
            EXPECT_EQ(sums[smo], w.second) << c.k.name << " insurer " << smo;
            EXPECT_EQ(row.summa, row.sum_k) << c.k.name;
            if (c.k.stac == 1) {
                EXPECT_EQ(row.visit_stat, w.first) << "discharged patients";
            }
            total += Num::val(row.sum_k);
        }
        // The log row.
        ASSERT_EQ(log_rows(), ++logged) << c.k.name;
        dbf::Workspace ws;
        dbf::Area* h = ws.use((prg / "DAT" / "HDR").string(), "H", dbf::kReadOnly);
        ASSERT_NE(h, nullptr);
        h->go(h->reccount());
        EXPECT_EQ(h->field("STAC").num(), Num(c.k.stac)) << c.k.name;
        EXPECT_EQ(h->field("NPPLPU").num(), Num(c.k.mo));
        EXPECT_EQ(h->field("YEAR").num(), Num(2024));
        EXPECT_EQ(h->field("MONTH").num(), Num(5));
        EXPECT_EQ(h->field("OKREC").num(), Num(3));
        EXPECT_EQ(h->field("SUM_K").num(), Num::val(c.log_sum)) << c.k.name;
        EXPECT_EQ(total, Num::val(c.log_sum)) << c.k.name;
        EXPECT_EQ(h->field("SUMV").num(), h->field("SUM_K").num());
        EXPECT_EQ(h->field("SUM_SNGL").num(), Num(0));
        EXPECT_EQ(h->field("SIZENAT").num(), Num(static_cast<long>(fs::file_size(prg / "EXPORT" / (c.k.name + ".DBF")))));
        EXPECT_EQ(h->field("DATEZAP").date(), Date::today());
        EXPECT_EQ(text::rtrim(h->field("TIMEZAP").text()).size(), 8u);
        EXPECT_FALSE(journals_left());
    }
}

// A stationary and then a polyclinic file of one МО and month are both kept; the stationary file accepted
// again replaces only its own rows. The year table's four orders read back by another reader in key order
// over every row.
TEST_F(AcceptRun, KindsOfOneMonthAreKeptApart) {
    statement(kStac, {5, 3});
    accept(kStac);
    statement(kPoly, {5, 5, 3});
    accept(kPoly);
    auto stac = live("ved", 1, 5), poly = live("ved", 1, 1);
    ASSERT_EQ(stac.size(), 2u);
    ASSERT_EQ(poly.size(), 2u);
    EXPECT_EQ(poly[5].visit, 2);

    statement(kStac, {12});
    accept(kStac);
    auto stac2 = live("ved", 1, 5), poly2 = live("ved", 1, 1);
    ASSERT_EQ(stac2.size(), 1u);
    EXPECT_EQ(stac2.begin()->first, 12);
    EXPECT_EQ(stac2.begin()->second.visit, 1);
    ASSERT_EQ(poly2.size(), 2u);
    for (auto& [smo, row] : poly) EXPECT_EQ(poly2[smo].recno, row.recno) << "polyclinic row untouched";
    int deleted = 0;
    for (const auto& r : rows("ved")) deleted += r.deleted;
    EXPECT_EQ(deleted, 2) << "the old stationary rows stay in the file, flagged";

    // The orders, read by DBD::XBase: every row once, keys ascending, each key that of its row.
    const auto all = rows("ved");
    std::map<std::uint32_t, Row> by_recno;
    for (const auto& r : all) by_recno[r.recno] = r;
    for (int n = 1; n <= 4; ++n) {
        std::string file = (prg / "DAT" / ("ved2024" + std::to_string(n) + ".ntx")).string();
        FILE* p = ::popen(("perl " TARVEL_TEST_DIR "/platform/dbf/ntx_dump.pl '" + file + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[4096];
        while (std::size_t got = std::fread(buf, 1, sizeof buf, p)) out.append(buf, got);
        ASSERT_EQ(::pclose(p), 0) << file;
        std::istringstream lines(out);
        std::string line, last;
        std::set<std::uint32_t> seen;
        while (std::getline(lines, line)) {
            auto tab = line.rfind('\t');
            std::string key = line.substr(0, tab);
            std::uint32_t recno = static_cast<std::uint32_t>(std::stoul(line.substr(tab + 1)));
            EXPECT_LE(last, key) << file;
            last = key;
            EXPECT_TRUE(seen.insert(recno).second) << file << " record " << recno;
            ASSERT_TRUE(by_recno.count(recno)) << file;
            const Row& r = by_recno[recno];
            const int lead = n == 4 ? 0 : r.lpu;  // order 4 leads with ATTACH, 0 for these rows
            char want[16];
            std::snprintf(want, sizeof want, "%4d%2d%2d", lead, r.month, r.place);
            EXPECT_EQ(key.substr(0, 8), want) << file << " record " << recno;
        }
        EXPECT_EQ(seen.size(), all.size()) << file;
    }
}

// A kill at each moment of replacing the stationary month, then the next run: the month is whole, the old
// one until the journal is marked made (a log row written before it goes with the undone month) and the new
// one after it; the polyclinic rows are never touched. The next run puts it right as soon as the tables are
// open, whether it receives a file or stops at once.
TEST_F(AcceptRun, KillDuringAcceptanceLeavesAWholeMonth) {
    statement(kStac, {5, 3});
    accept(kStac);
    statement(kPoly, {5});
    accept(kPoly);
    const auto old_stac = live("ved", 1, 5), poly = live("ved", 1, 1);
    struct Case {
        const char* fault;
        bool accepted;
        bool reception;  // the next run receives a file; else its file name is refused
    } cases[] = {{"delete:1", false, true}, {"delete:2", false, false}, {"append:1", false, true},
                 {"flush:1", false, true},  {"hdr:1", false, true},    {"hdr:1", false, false},
                 {"move:1", true, true},    {"move:1", true, false}};
    for (const auto& c : cases) {
        const int logged = live_log_rows();
        const auto before = live("ved", 1, 5);
        statement(kStac, {12, 15, 12});  // another month's content: insurers 12 and 15
        EXPECT_EQ(run({"A", kStac.name, "1", "0"}, {std::string("TARVEL_FAULT_ACCEPT=") + c.fault}), -1) << c.fault;
        if (c.reception) {
            statement(kPoly, {5});
            EXPECT_EQ(run({"A", kPoly.name, "0", "0"}), 0) << c.fault << log();
        } else {
            EXPECT_EQ(run({"A", "Q0012405", "0", "0"}), 1) << c.fault << log();
        }
        EXPECT_FALSE(journals_left()) << c.fault;
        auto after = live("ved", 1, 5);
        if (c.accepted) {
            ASSERT_EQ(after.size(), 2u) << c.fault;
            EXPECT_EQ(after[12].visit, 2) << c.fault;
            EXPECT_EQ(after[15].visit, 1) << c.fault;
            EXPECT_EQ(live_log_rows(), logged + 1) << c.fault;
        } else {
            ASSERT_EQ(after.size(), before.size()) << c.fault;
            for (auto& [smo, row] : before) {
                EXPECT_EQ(after[smo].recno, row.recno) << c.fault;
                EXPECT_EQ(after[smo].visit, row.visit) << c.fault;
            }
            EXPECT_EQ(live_log_rows(), logged) << c.fault;
        }
        auto poly_now = live("ved", 1, 1);
        ASSERT_EQ(poly_now.size(), poly.size()) << c.fault;
        for (auto& [smo, row] : poly) EXPECT_EQ(poly_now[smo].recno, row.recno) << c.fault;
    }
    EXPECT_EQ(old_stac.size(), 2u);
}

// A run killed once its acceptance is whole but before the working copy has moved to the export folder: the
// next run of that file, or the next start of another, makes the moves left and tells the file accepted; the
// month is accepted once.
TEST_F(AcceptRun, KillBeforeTheMovesIsFinishedByTheNextRun) {
    auto names = [](const fs::path& folder) {
        std::set<std::string> out;
        for (auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file()) out.insert(e.path().filename().string());
        return out;
    };
    // What an acceptance left undisturbed leaves in both folders.
    statement(kStac, {5, 3});
    accept(kStac);
    const auto imported = names(prg / "IMPORT"), exported = names(prg / "EXPORT");
    struct Case {
        const char* fault;
        bool same_file;  // the next run receives the same file; else another file's run starts
    } cases[] = {{"move:1", true}, {"move:1", false}};
    for (const auto& c : cases) {
        for (auto& e : fs::directory_iterator(prg / "EXPORT")) fs::remove(e.path());
        const int logged = log_rows();
        statement(kStac, {12, 15, 12});
        EXPECT_EQ(run({"A", kStac.name, "1", "0"}, {std::string("TARVEL_FAULT_ACCEPT=") + c.fault}), -1) << c.fault;
        EXPECT_EQ(log_rows(), logged + 1) << c.fault;
        const std::size_t from = log().size();
        fs::remove(report() / "OK");
        if (c.same_file) {
            EXPECT_EQ(run({"A", kStac.name, "1", "0"}), 0) << c.fault << log().substr(from);
            EXPECT_TRUE(fs::exists(report() / "OK")) << c.fault;
        } else {
            EXPECT_EQ(run({"A", "Q0012405", "0", "0"}), 1) << c.fault << log().substr(from);
        }
        EXPECT_NE(log().find("  Файл " + kStac.name + ".DBF принят", from), std::string::npos)
            << c.fault << log().substr(from);
        EXPECT_EQ(log().find("Нет файла", from), std::string::npos) << c.fault << log().substr(from);
        EXPECT_FALSE(journals_left()) << c.fault;
        EXPECT_EQ(names(prg / "IMPORT"), imported) << c.fault;
        EXPECT_EQ(names(prg / "EXPORT"), exported) << c.fault;
        EXPECT_EQ(log_rows(), logged + 1) << c.fault;
        auto after = live("ved", 1, 5);
        ASSERT_EQ(after.size(), 2u) << c.fault;
        EXPECT_EQ(after[12].visit, 2) << c.fault;
        EXPECT_EQ(after[15].visit, 1) << c.fault;
    }
}

// A bed with days in reanimation makes a line at its place and a reanimation line at place 14; accepting the
// file again replaces both.
TEST_F(AcceptRun, ReanimationLineIsReplacedWithItsBed) {
    std::string line = rec(1, 5, "К ", 1, 1, 5, 2001, "30010.00", 0);
    const std::string dates = ";01.05.2024;02.05.2024;02.05.2024;";
    ASSERT_NE(line.find(dates), std::string::npos);
    line.replace(line.find(dates), dates.size(), ";01.05.2024;11.05.2024;11.05.2024;");
    for (int round = 1; round <= 2; ++round) {
        write_statement(imp(kStac.name + ".DBF"), "NATIV14", {kHead + ";BED_REAN", line + ";3"});
        accept(kStac);
        std::map<int, int> places;  // place → live rows
        for (const auto& r : rows("ved"))
            if (!r.deleted) ++places[r.place];
        EXPECT_EQ(places, (std::map<int, int>{{5, 1}, {14, 1}})) << "acceptance " << round;
    }
}

// The log row cannot be put on disk: the acceptance is undone, the row is flagged deleted with it, and the
// run is refused; the month stays as it was.
TEST_F(AcceptRun, FailedLogRowUndoesTheAcceptance) {
    statement(kStac, {5, 3});
    accept(kStac);
    const auto before = live("ved", 1, 5);
    statement(kStac, {12});
    refused(kStac, {"TARVEL_FAULT_FAIL=hdr"}, "Ошибка при записи в HDR.DBF. Файл не принят");
    auto after = live("ved", 1, 5);
    ASSERT_EQ(after.size(), before.size());
    for (auto& [smo, row] : before) EXPECT_EQ(after[smo].recno, row.recno);
    dbf::Workspace ws;
    dbf::Area* h = ws.use((prg / "DAT" / "HDR").string(), "H", dbf::kReadOnly);
    ASSERT_NE(h, nullptr);
    long live_rows = 0;
    for (bool more = h->top(); more; more = h->skip()) ++live_rows;
    EXPECT_EQ(live_rows, 1);  // the first acceptance's
    EXPECT_FALSE(journals_left());
}

// The journal of the acceptance cannot be written (a folder stands in the way of its temporary file): the
// acceptance is refused before anything changes.
TEST_F(AcceptRun, UnwritableJournalRefusesBeforeAnyChange) {
    statement(kStac, {5, 3});
    accept(kStac);
    const auto before = live("ved", 1, 5);
    const int logged = log_rows();
    const std::string journal = (prg / "DAT").string() + "/ved2024_1_5_21_0.jrn";
    fs::create_directories(journal + ".tmp");
    statement(kStac, {12});
    refused(kStac, {}, "Ошибка при записи журнала загрузки " + journal + ". Файл не принят");
    auto after = live("ved", 1, 5);
    ASSERT_EQ(after.size(), before.size());
    for (auto& [smo, row] : before) EXPECT_EQ(after[smo].recno, row.recno);
    EXPECT_EQ(log_rows(), logged);
    EXPECT_FALSE(journals_left());
}

// The disk fills while the new rows are appended (the year table may not grow, every smaller file can):
// the engine's error ends the acceptance as a refusal that names it, the month is put back as it was, and
// the next acceptance with room to write succeeds.
TEST_F(AcceptRun, FullDiskDuringAcceptanceIsARefusal) {
    statement(kStac, {5, 3});
    accept(kStac);
    {
        // Rows of another МО make the year table the largest file that a run writes.
        dbf::Workspace ws;
        dbf::Area* v = book(ws, "ved2024", 4);
        ASSERT_NE(v, nullptr);
        while (fs::file_size(prg / "DAT" / "ved2024.dbf") < 300000) {
            ASSERT_TRUE(v->append());
            EXPECT_TRUE(v->put("NPPLPU", Value(99)));
            EXPECT_TRUE(v->put("MONTH", Value(1)));
            EXPECT_TRUE(v->put("PLACE", Value(5)));
            ASSERT_TRUE(v->commit());
        }
        ws.close_all();
    }
    const auto before = live("ved", 1, 5);
    const int logged = log_rows();
    statement(kStac, {12});
    const std::size_t from = log().size();
    EXPECT_EQ(run_with_file_limit({"A", kStac.name, "1", "0"}, fs::file_size(prg / "DAT" / "ved2024.dbf")), 1)
        << log().substr(from);
    const std::string said = log().substr(from);
    EXPECT_FALSE(fs::exists(report() / "OK"));
    EXPECT_EQ(said.find("  Файл принят"), std::string::npos) << said;
    // The engine's error, then the refusal.
    const std::size_t cause = said.find("\r\n  Ошибка записи " + (prg / "DAT").string() + "/ved2024.dbf (код ошибки ");
    EXPECT_NE(cause, std::string::npos) << said;
    EXPECT_NE(said.find("\r\n  Ошибка при добавлении записи в VED2024.DBF. Файл не принят", cause), std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(root / "hb_err.txt")) << "no fatal end";
    auto after = live("ved", 1, 5);
    ASSERT_EQ(after.size(), before.size());
    for (auto& [smo, row] : before) EXPECT_EQ(after[smo].recno, row.recno);
    EXPECT_EQ(log_rows(), logged);
    EXPECT_FALSE(journals_left());

    statement(kStac, {12});
    accept(kStac);
    EXPECT_EQ(live("ved", 1, 5).begin()->first, 12);
}

// A year table whose fields differ from the statement lines' (here one field renamed in its header) would get
// values in the wrong fields: the acceptance refuses before anything changes.
TEST_F(AcceptRun, YearTableOfAnotherStructureIsRefused) {
    statement(kPoly, {5});
    accept(kPoly);
    const fs::path table = prg / "DAT" / "ved2024.dbf";
    std::string bytes = slurp(table);
    const std::size_t at = bytes.find(std::string("VISIT\0", 6));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 4] = 'X';
    std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;
    statement(kPoly, {3});
    refused(kPoly, {}, "Структура VED2024.DBF не соответствует словарю данных. Файл не принят");
    EXPECT_EQ(slurp(table), bytes);
    EXPECT_FALSE(journals_left());
}

// A day stay of a polyclinic paid by a КСГ: a stated rate other than the base rate is refused; the base rate
// is priced by the КСГ formula with the coefficients the demo books give a day bed of no stated level and
// no КСЛП: SUMMA = 15200 × 0.8 = 12160.00, SUM_K = 15200 × 1 × (0.8 × 1 × 1 + 0) = 12160.00 a record.
TEST_F(AcceptRun, PolyclinicDayStayPaidByKsg) {
    const Kind kDay{"N0012405", 1, 6, "Д ", 2, 3001, "15200.00", 0, "ved"};
    auto file = [&](const std::string& tarif) {
        std::vector<std::string> lines = {kHead};
        for (int n = 1; n <= 2; ++n)
            lines.push_back(rec(1, 6, "Д ", 2, n, 5, 3001, tarif, 0));
        write_statement(imp(kDay.name + ".DBF"), "NATIV14", lines);
    };
    file("15000.00");
    EXPECT_EQ(run({"A", kDay.name, "0", "0"}), 1);
    const std::string rejected = text::to_utf8(slurp(report() / "n0011.txt"));
    EXPECT_NE(rejected.find("Тариф не соответствует базовой ставке КСГ (Tarif=15000.00, д.б. 15200.00)"), std::string::npos) << rejected;

    file("15200.00");
    accept(kDay);
    auto got = live("ved", 1, 6);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[5].summa, "24320.00");
    EXPECT_EQ(got[5].sum_k, "24320.00");
    EXPECT_EQ(copy_sums(kDay)[5], "24320.00");
}

// A row of the month held by another workstation: the automatic acceptance waits its bounded time and
// refuses with nothing deleted.
TEST_F(AcceptRun, RowHeldElsewhereRefusesBeforeAnyChange) {
    statement(kStac, {5, 3});
    accept(kStac);
    const auto before = live("ved", 1, 5);
    dbf::Workspace other;
    dbf::Area* v = other.use((prg / "DAT" / "ved2024").string(), "V", dbf::kShared);
    ASSERT_NE(v, nullptr);
    v->go(before.begin()->second.recno);
    ASSERT_TRUE(v->lock());
    statement(kStac, {12});
    refused(kStac, {"TARVEL_FAULT_LOCK_WAIT=1"},
            "Не могу удалить старые данные в VED2024.DBF, держит другой пользователь. Файл не принят");
    v->unlock();
    other.close_all();
    auto after = live("ved", 1, 5);
    ASSERT_EQ(after.size(), before.size());
    for (auto& [smo, row] : before) EXPECT_EQ(after[smo].recno, row.recno);
    EXPECT_FALSE(journals_left());
}

// A damaged order of the year table or of the log: the acceptance reads every order it will change through
// before it changes anything, and refuses naming the file, instead of failing halfway.
TEST_F(AcceptRun, DamagedOrderRefusesBeforeAnyChange) {
    statement(kStac, {5, 3});
    accept(kStac);
    for (const char* index : {"ved20242.ntx", "HDR1.ntx"}) {
        const fs::path dat = prg / "DAT";
        const std::string sound = slurp(dat / index);
        std::string bytes = sound;
        ASSERT_GE(bytes.size(), 2048u);
        const std::size_t root = static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
                                 static_cast<unsigned char>(bytes[6]) << 16;
        bytes[root] = bytes[root + 1] = '\xff';  // an item count no page can hold
        std::ofstream(dat / index, std::ios::binary | std::ios::trunc) << bytes;
        const std::string table = slurp(dat / "ved2024.dbf"), log_table = slurp(dat / "HDR.dbf");
        statement(kStac, {12});
        const std::size_t from = log().size();
        run({"A", kStac.name, "1", "0"});
        const std::string said = log().substr(from);
        EXPECT_EQ(said.find("  Файл принят"), std::string::npos) << said;
        EXPECT_NE(said.find("Индексный файл поврежден: неверное число элементов на странице"), std::string::npos) << said;
        EXPECT_NE(said.find(std::string(index).substr(1) + "). Файл не принят"), std::string::npos) << said;
        EXPECT_TRUE(slurp(dat / "ved2024.dbf") == table) << index << ": the year table changed";
        EXPECT_TRUE(slurp(dat / "HDR.dbf") == log_table) << index << ": the log changed";
        EXPECT_FALSE(journals_left()) << index;
        std::ofstream(dat / index, std::ios::binary | std::ios::trunc) << sound;
    }
}

class AcceptKill : public AcceptRun, public ::testing::WithParamInterface<int> {};

// A kill before each write of an acceptance in turn (the kills are shared out among the instances of this
// test), then the next start of the program: the month is the old one or the new one, whole; the log holds
// a row exactly when the new month stands; and the year table and the log, read by another reader, hold no
// live blank row and every order of theirs each live row once under its key.
TEST_P(AcceptKill, KillBeforeEveryWriteLeavesWholeTablesAndOrders) {
    constexpr int kShares = 4;
    statement(kStac, {5, 3});
    accept(kStac);
    statement(kPoly, {5});
    accept(kPoly);
    const fs::path dat = prg / "DAT";
    std::map<std::string, std::string> saved;
    for (auto& e : fs::directory_iterator(dat)) saved[e.path().filename().string()] = slurp(e.path());
    const auto old_stac = live("ved", 1, 5);
    auto live_log_rows = [&] {
        int n = 0;
        dbf::Workspace ws;
        dbf::Area* h = ws.use((dat / "HDR").string(), "H", dbf::kReadOnly);
        for (bool more = h && h->top(); more; more = h->skip()) ++n;
        return n;
    };
    const int logged = live_log_rows();
    bool finished = false;
    int killed = 0;
    for (int n = 1 + GetParam(); !finished && n < 2000; n += kShares) {
        const std::string when = " (killed before write " + std::to_string(n) + ")";
        for (auto& e : fs::directory_iterator(dat))
            if (!saved.count(e.path().filename().string())) fs::remove(e.path());
        for (const auto& [name, bytes] : saved) std::ofstream(dat / name, std::ios::binary | std::ios::trunc) << bytes;
        statement(kStac, {12, 15, 12});
        const int status = run({"A", kStac.name, "1", "0"}, {"TARVEL_FAULT_KILL_WRITE=" + std::to_string(n)});
        if (status == -1) {
            ++killed;
            EXPECT_EQ(run({"A", "Q0012405", "0", "0"}), 1) << when;  // the next start
        } else {
            ASSERT_EQ(status, 0) << log() << when;
            finished = true;
        }
        EXPECT_FALSE(journals_left()) << when;
        const auto now = live("ved", 1, 5);
        const int log_now = live_log_rows();
        if (log_now == logged + 1) {
            ASSERT_EQ(now.size(), 2u) << when;
            EXPECT_EQ(now.at(12).visit, 2) << when;
            EXPECT_EQ(now.at(15).visit, 1) << when;
        } else {
            ASSERT_EQ(log_now, logged) << when;
            ASSERT_EQ(now.size(), old_stac.size()) << when;
            for (const auto& [smo, row] : old_stac) EXPECT_EQ(now.at(smo).recno, row.recno) << when;
        }
        testing::check_year_and_log(dat, "ved2024", when);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(killed, 5);
}

INSTANTIATE_TEST_SUITE_P(Shares, AcceptKill, ::testing::Range(0, 4));

}  // namespace
}  // namespace tarvel::intake
