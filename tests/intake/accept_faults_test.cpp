// An acceptance through the real tarvel whose writes fail: a full disk (ENOSPC) or a failing one (EIO),
// at one file (an index of the year, the reception log or its index) or from some write of the run on. The
// run is refused and says so, the next start leaves the year and the reception log as before (every order
// naming every live row once, read by Perl's XBase), and the next run of the file accepts it once; a run
// that says "Файл принят" has made all of it. The program's end after a fatal error closes its tables once,
// in order (a sanitized build runs the same program). Then the loop: the n-th write of the acceptance
// failing, for every n until a run meets no failure.
#include <gtest/gtest.h>

#include "run_tarvel.hpp"
#include "traced.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "perl_check.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

const Date kLast = Date::ymd(Date::today().year(), Date::today().month(), 1) - 1;  // the samples' month

// The demo's sample of a kind ("N001" ...) for the samples' month: its name without ".DBF".
std::string sample(const std::string& head) {
    char ym[8];
    std::snprintf(ym, sizeof ym, "%02d%02d", kLast.year() % 100, kLast.month());
    return head + ym;
}

// tarvel under strace with the options (the sanitizer options of a traced program given).
std::vector<std::string> strace(const std::vector<std::string>& args) { return test::under_strace(args); }
using test::strace_works;

// What the year and the reception log hold of the acceptances: the live rows of МО 1's month (insurer,
// place, purpose, volume, sum) and every live row of the log, each sorted.
struct State {
    std::vector<std::string> month, log;
    bool operator==(const State&) const = default;
};
std::ostream& operator<<(std::ostream& o, const State& s) {
    o << "month:";
    for (const auto& r : s.month) o << " [" << text::to_utf8(r) << "]";
    o << " log:";
    for (const auto& r : s.log) o << " [" << r << "]";
    return o;
}

// The demo installation with a year of several МО, МО 1's polyclinic month accepted from its sample grown
// to a few hundred records, and the same file in the import folder again to be accepted anew.
class AcceptFaults : public test::InstalledRun {
protected:
    static constexpr int kRecords = 300;

    void SetUp() override {
        install(false);
        for (const char* head : {"S001", "C001", "F007", "N005"})
            ASSERT_EQ(run({"A", sample(head), "1", "0"}), 0) << head << log();
        name = sample("N001");
        const fs::path file = prg / "IMPORT" / (name + ".DBF");
        const std::string cmd = "python3 " TARVEL_SOURCE_DIR "/tools/gen-statement.py '" + file.string() + "' '" +
                                (root / "big.dbf").string() + "' " + std::to_string(kRecords);
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        fs::rename(root / "big.dbf", file);
        const auto imported = files_of("IMPORT");
        before = state();
        ASSERT_EQ(run({"A", name, "1", "0"}), 0) << log();
        accepted = state();
        ASSERT_EQ(accepted.log.size(), before.log.size() + 1);
        // The file as the МО sends it again: its month is replaced.
        put_back("IMPORT", imported);
        saved = {{"DAT", files_of("DAT")}, {"IMPORT", files_of("IMPORT")}, {"EXPORT", files_of("EXPORT")}};
        before = accepted;
        auto again = before.log;
        again.push_back(newest_log_row());
        std::sort(again.begin(), again.end());
        accepted.log = again;
    }

    std::string log() const { return text::to_utf8(slurp(prg / "REPORT" / (Date::today().dtos() + ".LOG"))); }
    std::map<std::string, std::string> files_of(const char* dir) const {
        std::map<std::string, std::string> out;
        for (auto& e : fs::directory_iterator(prg / dir)) out[e.path().filename().string()] = slurp(e.path());
        return out;
    }
    void put_back(const char* dir, const std::map<std::string, std::string>& files) {
        for (auto& e : fs::directory_iterator(prg / dir))
            if (!files.count(e.path().filename().string())) fs::remove_all(e.path());
        for (const auto& [n, bytes] : files) std::ofstream(prg / dir / n, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The installation as it was before the run under test.
    void restore() {
        for (const auto& [dir, files] : saved) put_back(dir.c_str(), files);
        fs::remove(prg / "REPORT" / "OK");
        fs::remove(root / "hb_err.txt");
    }

    std::string ved() const { return "ved" + std::to_string(kLast.year()); }
    State state() {
        State s;
        dbf::Workspace ws;
        dbf::Area* a = ws.use((prg / "DAT" / ved()).string(), "Y", dbf::kReadOnly);
        for (bool more = a && a->top(); more; more = a->skip())
            if (a->field("NPPLPU").num() == Num(1) && a->field("MONTH").num() == Num(kLast.month()))
                s.month.push_back(text::alltrim(str(a->field("NPPSMO").num(), 3)) + " " +
                                  text::alltrim(str(a->field("PLACE").num(), 3)) + " " + a->field("PURPOSE").text() +
                                  " " + text::alltrim(str(a->field("VISIT").num(), 9)) + " " +
                                  text::alltrim(str(a->field("SUM_K").num(), 14, 2)));
        dbf::Area* h = ws.use((prg / "DAT" / "HDR").string(), "H", dbf::kReadOnly);
        for (bool more = h && h->top(); more; more = h->skip()) s.log.push_back(log_row(h));
        std::sort(s.month.begin(), s.month.end());
        std::sort(s.log.begin(), s.log.end());
        return s;
    }
    static std::string log_row(dbf::Area* h) {
        auto n = [&](const char* f) { return text::alltrim(str(h->field(f).num(), 15, 2)); };
        return n("NPPLPU") + " " + n("YEAR") + " " + n("MONTH") + " " + n("STAC") + " " + n("OKREC") + " " + n("SUM_K");
    }
    std::string newest_log_row() {
        dbf::Workspace ws;
        dbf::Area* h = ws.use((prg / "DAT" / "HDR").string(), "H", dbf::kReadOnly);
        return h && h->bottom() ? log_row(h) : std::string();
    }
    bool journal_left() {
        for (auto& e : fs::directory_iterator(prg / "DAT"))
            if (e.path().extension() == ".jrn") return true;
        return false;
    }
    bool moves_failed = false;  // the last run said a move to the export folder failed
    void check_orders(const std::string& when) { testing::check_year_and_log(prg / "DAT", ved(), when); }

    // Runs the acceptance of the file with `extra` in the environment under `prefix` (strace), and checks
    // that what it told on its standard output agrees with its exit status: 0 only when "Файл принят" was
    // said, and exactly when "OK" was made. (A run whose end fails after the acceptance, at the closing of
    // its tables, says "Файл принят" and ends with 1 without "OK".) `told` is set to whether it said so.
    int accept_run(const std::vector<std::string>& extra, const std::vector<std::string>& prefix, const std::string& when,
                   bool* told = nullptr) {
        test::TarvelEnv e = env(extra);
        e.prefix = prefix;
        const int status = test::run_tarvel(e, {"A", name, "1", "0"}, (root / "out.txt").string());
        const std::string said = slurp(root / "out.txt");  // UTF-8
        // (A run of a file whose acceptance an earlier run made is told so by the file's name.)
        const bool accepted_said = said.find("  Файл принят") != std::string::npos ||
                                   said.find("  Файл " + name + ".DBF принят") != std::string::npos;
        if (told) *told = accepted_said;
        moves_failed = said.find("не скопирован!") != std::string::npos;
        EXPECT_TRUE(status == 0 || status == 1) << when << ": status " << status << "\n" << said;
        if (status == 0) EXPECT_TRUE(accepted_said) << when << "\n" << said;
        EXPECT_EQ(fs::exists(prg / "REPORT" / "OK"), status == 0) << when << "\n" << said;
        return status;
    }

    // After a run: one told accepted has made the acceptance whole, and the next run of the file adds
    // nothing; after a refused one the next start leaves the year and the log as before and whole, and the
    // next run of the file accepts it once.
    void after_run(bool told, const std::string& when) {
        if (!told && moves_failed) {
            // Accepted, its moves to the export folder failed (status 1): the acceptance stands, and the next
            // run of the file makes the moves and is told the file accepted, adding nothing.
            EXPECT_EQ(state(), accepted) << when;
            EXPECT_EQ(accept_run({}, {}, when + ", then the next run of the file"), 0) << when << log();
            EXPECT_FALSE(journal_left()) << when;
            EXPECT_EQ(state(), accepted) << when << ", then the next run of the file";
            check_orders(when);
        } else if (told) {
            EXPECT_FALSE(journal_left()) << when;
            EXPECT_EQ(state(), accepted) << when;
            check_orders(when);
            (void)accept_run({}, {}, when + ", then the next run of the file");
            EXPECT_EQ(state(), accepted) << when << ", then the next run of the file";
        } else {
            refused_then_accepted(when);
        }
    }

    // After a refused run: the next start leaves the year and the log as before and whole, and the next
    // run of the file accepts it once.
    void refused_then_accepted(const std::string& when) {
        EXPECT_EQ(run({"A", "Q0010101", "0", "0"}), 1) << when;  // a start that receives nothing
        EXPECT_FALSE(journal_left()) << when;
        EXPECT_EQ(state(), before) << when << log();
        check_orders(when + ", after the next start");
        accepted_once(when + ", then the next run of the file");
    }
    void accepted_once(const std::string& when) {
        EXPECT_EQ(accept_run({}, {}, when), 0) << when << log();
        EXPECT_FALSE(journal_left()) << when;
        EXPECT_EQ(state(), accepted) << when;
        check_orders(when);
    }

    // The positional writes of a faultless run, as strace's injection counts them (from 1): the file each
    // went to and its byte count.
    struct Write {
        std::string path;
        long bytes;
    };
    std::vector<Write> writes() {
        const std::string trace = (root / "trace.txt").string();
        EXPECT_EQ(accept_run({}, strace({"-y", "--seccomp-bpf", "-e", "trace=pwrite64", "-e", "signal=none", "-o", trace}),
                             "traced"),
                  0)
            << log();
        std::vector<Write> out;
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("pwrite64(");
            if (at == std::string::npos || line.find("resumed>") != std::string::npos) continue;
            const auto open = line.find('<', at), close = line.find(">,", at);
            // the byte count: the field before the offset, the last but one
            const auto offset = line.rfind(", ");
            const auto count = offset == std::string::npos ? offset : line.rfind(", ", offset - 1);
            out.push_back({open == std::string::npos || close == std::string::npos ? std::string()
                                                                                   : line.substr(open + 1, close - open - 1),
                           count == std::string::npos ? 0 : std::atol(line.c_str() + count + 2)});
        }
        restore();
        return out;
    }
    // The index of the first or the last write whose file's path holds one of `parts` (and of at least
    // `least` bytes); 0 when none.
    static long index_of(const std::vector<Write>& all, const std::vector<std::string>& parts, bool last, long least = 0) {
        long found = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const bool ours = std::any_of(parts.begin(), parts.end(),
                                          [&](const std::string& p) { return all[i].path.find(p) != std::string::npos; });
            if (ours && all[i].bytes >= least && (last || !found)) found = static_cast<long>(i + 1);
        }
        return found;
    }
    // strace failing the positional writes from the n-th on ("n+") or the n-th alone ("n").
    static std::vector<std::string> failing(const std::string& error, const std::string& when) {
        return strace({"--seccomp-bpf", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                       "inject=pwrite64:error=" + error + ":when=" + when});
    }

    std::string name;
    State before, accepted;
    std::map<std::string, std::map<std::string, std::string>> saved;
};

struct FileFault {
    const char* file;   // in DAT, "{Y}" for the year
    const char* error;  // ENOSPC or EIO
    const char* when;   // strace's count of the writes to that file
};

class AcceptFileFault : public AcceptFaults, public ::testing::WithParamInterface<FileFault> {};

// The writes of one file fail: an index of the year table or the log's index from their first write, the
// reception log from its 4th (its row written, its header and the undo failing). The acceptance is refused
// (a commit whose index write failed is a failure), and the year and the log end as before.
TEST_P(AcceptFileFault, WritesOfOneFileFailing) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
    const FileFault f = GetParam();
    std::string file = f.file;
    if (auto y = file.find("{Y}"); y != std::string::npos) file.replace(y, 3, std::to_string(kLast.year()));
    const std::string when = std::string(f.file) + " " + f.error + " from " + f.when;
    bool told = true;
    EXPECT_EQ(accept_run({}, strace({"-o", "/dev/null", "-P", (prg / "DAT" / file).string(), "-e",
                                      "inject=pwrite64:error=" + std::string(f.error) + ":when=" + f.when}),
                         when, &told),
              1)
        << when << log();
    EXPECT_FALSE(told) << when;
    after_run(told, when);
}

INSTANTIATE_TEST_SUITE_P(Files, AcceptFileFault,
                         ::testing::Values(FileFault{"ved{Y}1.ntx", "ENOSPC", "1+"}, FileFault{"ved{Y}1.ntx", "EIO", "1+"},
                                           FileFault{"HDR1.ntx", "ENOSPC", "1+"}, FileFault{"HDR.dbf", "ENOSPC", "4+"},
                                           FileFault{"HDR.dbf", "EIO", "4+"}),
                         [](const ::testing::TestParamInfo<FileFault>& i) {
                             std::string n = std::string(i.param.file) + "_" + i.param.error + "_" + i.param.when;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// Every write failing from a moment of the run on: from the working copy's last stretch (the reception
// ends in a fatal error, whose end closes the tables once, in order, with no second error) and from the
// first write of the log's index (the acceptance is refused and undone).
TEST_F(AcceptFaults, EveryWriteFailingFromAMomentOn) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
    const auto all = writes();
    const long stretch = index_of(all, {"/IMPORT/" + name + ".wip", "/IMPORT/" + name + ".DBF"}, true, 65536);
    const long hdr_index = index_of(all, {"/DAT/HDR1.ntx"}, false);
    ASSERT_GT(stretch, 0);
    ASSERT_GT(hdr_index, stretch);
    for (const long from : {stretch, hdr_index})
        for (const char* error : {"ENOSPC", "EIO"}) {
            const std::string when = std::string(error) + " from write " + std::to_string(from);
            restore();
            bool told = true;
            EXPECT_EQ(accept_run({}, failing(error, std::to_string(from) + "+"), when, &told), 1) << when;
            EXPECT_FALSE(told) << when;
            const std::string out = slurp(root / "out.txt");  // UTF-8
            if (from == stretch) {
                // One fatal end, told once.
                EXPECT_TRUE(fs::exists(root / "hb_err.txt")) << when;
                std::size_t told = 0;
                for (auto at = out.find("Ошибка Морвель"); at != std::string::npos; at = out.find("Ошибка Морвель", at + 1))
                    ++told;
                EXPECT_EQ(told, 1u) << when << "\n" << out;
            }
            after_run(told, when);
            if (HasFailure()) return;
        }
}

// The loop: the acceptance run again with its n-th positional write failing, for every n from the
// acceptance's first write until a run meets no failure: a full disk from that write on (ENOSPC), or that
// write alone failing (EIO). Every kStride-th write is taken (the writes of one appended row repeat those of
// the one before, every 11 writes, so a stride of 3 meets each kind of write in turn), and the runs are
// shared out among the instances of the test.
constexpr int kShares = 4;
constexpr int kStride = 3;

class AcceptWriteLoop : public AcceptFaults, public ::testing::WithParamInterface<int> {};

TEST_P(AcceptWriteLoop, EachWriteFailing) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
    const auto all = writes();
    const long first = index_of(all, {"/DAT/ved", "/DAT/HDR"}, false);
    ASSERT_GT(first, 0);
    const long end = static_cast<long>(all.size()) + 1;  // past the last write: a run that meets no failure
    int refused = 0;
    for (const char* error : {"ENOSPC", "EIO"})
        for (long n = first + GetParam() * kStride; n < end + kShares * kStride; n += kShares * kStride) {
            const long at = std::min(n, end);
            const std::string when = std::string(error) + " at write " + std::to_string(at) + " of " + all[static_cast<std::size_t>(std::min(at, end - 1) - 1)].path;
            restore();
            bool told = false;
            const int status =
                accept_run({}, failing(error, std::to_string(at) + (std::string(error) == "ENOSPC" ? "+" : "")), when, &told);
            refused += !told;
            after_run(told, when);
            if (at == end) EXPECT_EQ(status, 0) << when;
            if (HasFailure()) return;
        }
    EXPECT_GT(refused, 5);
}

INSTANTIATE_TEST_SUITE_P(Shares, AcceptWriteLoop, ::testing::Range(0, kShares));

// The other kinds of file call of the acceptance failing (EIO): an open, a rename, a removal, a truncation or a
// sync, at the n-th call of the kind, n counted from the first call of the kind after the acceptance's first
// write (its journal's); that call alone and from it on by turns, at most kCallRuns values of n per kind (a stride through
// more), then past the last until a run meets no failure.
constexpr long kCallRuns = 4;

class AcceptCallLoop : public AcceptFaults, public ::testing::WithParamInterface<const char*> {
protected:
    // Of a faultless run: the calls of `kind` made before the acceptance's first write (of its journal, the
    // year or the reception log), and in all.
    std::pair<long, long> calls_of(const std::string& kind) {
        const std::string trace = (root / "trace.txt").string();
        EXPECT_EQ(accept_run({}, strace({"-y", "--seccomp-bpf", "-e", "trace=pwrite64," + kind, "-e", "signal=none", "-o", trace}),
                             "traced"),
                  0)
            << log();
        long before = 0, total = 0;
        bool begun = false;
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            if (line.find("resumed>") != std::string::npos) continue;
            std::istringstream words(line);
            std::string pid, call;
            words >> pid >> call;
            call = call.substr(0, call.find('('));
            if (call == "pwrite64" && (line.find("/DAT/ved") != std::string::npos || line.find("/DAT/HDR") != std::string::npos ||
                                       line.find(".jrn") != std::string::npos))
                begun = true;
            if (call == kind) {
                ++total;
                before += !begun;
            }
        }
        restore();
        return {before, total};
    }
};

TEST_P(AcceptCallLoop, EachCallFailing) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
    const std::string kind = GetParam();
    // The test command runs under eatmydata, which keeps the syncs from the system: the program's syncs are
    // the calls looked at here, so its runs go without it.
    if (kind == "fsync" || kind == "fdatasync") ::unsetenv("LD_PRELOAD");
    const auto [before, total] = calls_of(kind);
    const long ours = total - before;
    const long stride = std::max<long>(1, ours / kCallRuns);
    int refused = 0;
    bool on = false;
    for (long at = before + 1;; on = !on) {
        const std::string when =
            kind + " failing at " + std::to_string(at) + (on ? " on" : " alone") + " of " + std::to_string(total);
        restore();
        bool told = false;
        const int status = accept_run({}, strace({"--seccomp-bpf", "-o", "/dev/null", "-e", "trace=" + kind, "-e",
                                                  "inject=" + kind + ":error=EIO:when=" + std::to_string(at) + (on ? "+" : "")}),
                                      when, &told);
        refused += !told;
        after_run(told, when);
        // Past the last call counted, one at a time until a run meets no failure (at most a few more).
        if (at > total + 3) {
            EXPECT_EQ(status, 0) << when;
        }
        if (HasFailure() || (at > total && status == 0)) break;
        at = at >= total ? at + 1 : std::min(at + stride, total + 1);
    }
    std::fprintf(stderr, "%s: %ld calls of the acceptance, %d refused\n", kind.c_str(), ours, refused);
}

INSTANTIATE_TEST_SUITE_P(Calls, AcceptCallLoop,
                         ::testing::Values("openat", "unlink", "ftruncate", "fdatasync", "rename", "fsync"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
}  // namespace tarvel::intake
