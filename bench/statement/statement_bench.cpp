// The settlement statement over a large table of statement lines, beside the floor of that work.
//
// Lays the demo installation out in a temporary folder, then for each size (default 100,000 and 1,000,000
// lines) makes a polyclinic statement-line table `LDAT` as a reception makes it (the fields of the year's
// statement table and its three grouping orders) filled with generated lines, and times in one run:
//   - the floor: one walk of the table through the engine in record order, reading the statement's fields
//     by place into a compact row and summing its numbers;
//   - the statement of all lines (`statement_tables`, part 2), from the open table to its laid-out text;
// each in a process of its own, with its peak memory (maximum resident size), and the statement's ratio to
// the floor. Making the table is not timed.
//   tarvel-statement-bench [LINES ...]
// Prints one line per run; exit status 1 on a failure. TARVEL_BENCH_KEEP=1 keeps the folder.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "install/install.hpp"
#include "intake/pricing/statement_lines.hpp"
#include "intake/reception/carekind.hpp"
#include "intake/reception/filenames.hpp"
#include "intake/settlement/kit.hpp"
#include "intake/settlement/settlement.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "ui/frame.hpp"

using namespace tarvel;
namespace fs = std::filesystem;

namespace {

// Both are set once in main before the first fork, so every child process inherits them; both end
// in "/" because the paths below are made by plain concatenation.
std::string home, tmp;

// Needs home and tmp already filled in. It runs once in the parent, and the children work on the
// copies of these variables that fork gives them.
void set_vars() {
    Vars::global().clear();
    ui::create_program_variables(home);
    Vars::global().make_public("CPATHDAT", Value(home + "DAT/"));
    Vars::global().make_public("CPATHPRJ", Value(home + "PRJ/"));
    Vars::global().make_public("CPATHTMP", Value(tmp));
    Vars::global().make_public("LAUTO", true);
}

// One fixed reception, built anew by make_table and by the timed statement so that both describe
// the same one. The generated lines carry NPPLPU 1 and MONTH 5 to agree with lpu 1 and the month
// 202405 here, so change them together.
intake::Reception reception() {
    intake::Reception r;
    r.NVID = 1;
    r.kind = &intake::care_kind(1);
    r.lpu = 1;
    r.nKind = 1;
    r.CYEARMONTH = "202405";
    r.first_day = Date::ymd(2024, 5, 1);
    r.last_day = Date::ymd(2024, 5, 31);
    return r;
}

// Makes LDAT with `lines` generated lines and its orders, and closes it.
bool make_table(long lines) {
    intake::Reception r = reception();
    if (!intake::PCRLDAT(r)) return false;
    dbf::Workspace::global().close("LDAT");
    const std::string file = intake::filenames::ldat_table();
    {
        // The inner block ends this table's life before the order-building step opens the same
        // file exclusively again.
        std::unique_ptr<dbf::Table> t = dbf::Table::open(file, dbf::kExclusive);
        if (!t) return false;
        // Field places are looked up by name once here, so the loop over up to millions of lines
        // puts values by number alone.
        auto at = [&](const char* name) { return t->field_index(name); };
        const int NPPLPU = at("NPPLPU"), MONTH = at("MONTH"), PLACE = at("PLACE"), PURPOSE = at("PURPOSE"),
                  NPPDOCTOR = at("NPPDOCTOR"), NPPSMO = at("NPPSMO"), SMOFIN = at("SMOFIN"), SMO_NAME = at("SMO_NAME"),
                  ATTACH = at("ATTACH"), MUT_FD = at("MUT_FD"), DATE_TAR = at("DATE_TAR"), DATE_LECH = at("DATE_LECH"),
                  OVER_MZ = at("OVER_MZ"), PR_NOV = at("PR_NOV"), OVER_BASE = at("OVER_BASE"), DISP_TYP = at("DISP_TYP"),
                  DISP_OPLAT = at("DISP_OPLAT"), DETAIL = at("DETAIL"), OBR_VIS = at("OBR_VIS"), SPEC1_T = at("SPEC1_T"),
                  VISIT = at("VISIT"), VISIT_STAT = at("VISIT_STAT"), UET_ALL = at("UET_ALL"), SUMMA = at("SUMMA"),
                  SUM_K = at("SUM_K"), SUMD1_V = at("SUMD1_V"), SUMD2_V = at("SUMD2_V"), TAR1_S = at("TAR1_S"),
                  PR = at("PR"), P_OTK = at("P_OTK");
        // The key goes to SMOFIN, smo to NPPSMO and name to SMO_NAME. Three of the payers share
        // smo 12 under different keys, so one insurer number is spread over several SMOFIN values;
        // the last payer has key -1, number 0 and an empty name.
        struct Payer {
            const char* key;
            int smo;
            const char* name;
        };
        const Payer payers[] = {{" 3_2_ 3", 3, "АО \"СК Надежда-Мед\""},
                                {" 5_2_ 5", 5, "ООО \"СМК Светлоград-Полис\""},
                                {"12_2_12", 12, "АО \"Страховая компания Уральский щит\""},
                                {"12_1_98", 12, "АО \"Страховая компания Уральский щит\""},
                                {"12_0_97", 12, "АО \"Страховая компания Уральский щит\""},
                                {"-1", 0, ""}};
        // The draws below use literal counts: pick(14) for doctors, pick(4) for purposes and
        // pick(6) for payers. A change in the length of one of these arrays needs the same change
        // in its draw, or the index runs past the end or misses entries.
        const int doctors[] = {1001, 1002, 1003, 1004, 2001, 3001, 4001, 5001, 2346, 2361, 2401, 2404, 9001, 9003};
        const char* purposes[] = {"Л ", "П ", "Д ", "К "};
        // The fixed seed gives the same lines on every run of a given size, which keeps runs
        // comparable. Each value depends on how many draws came before it, so adding, removing or
        // moving a pick or money call changes the data after it.
        std::mt19937 rng(20240501);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        // Draws whole hundredths and divides by 100: money(2000) draws 0 to 199999, so a draw of
        // 123456 becomes 1234.56 and the largest value is 1999.99.
        auto money = [&](int max_roubles) { return Value(Num(static_cast<long long>(rng() % (max_roubles * 100))) / Num(100), 2); };
        std::vector<char> rec(t->record_len());
        std::vector<std::string> names;
        for (const auto& p : payers) names.push_back(text::to_cp866(p.name));
        for (long i = 0; i < lines; ++i) {
            // The buffer is reused for every line and many fields below are filled only in some
            // lines; without blanking, a value from an earlier line would stay in the next one.
            t->blank(rec.data());
            const int payer = pick(6);
            // The repeats are weights: of ten equally likely draws six give place 1, two give
            // place 7, and places 2 and 6 get one each.
            const int place = std::array{1, 1, 1, 1, 1, 1, 2, 6, 7, 7}[static_cast<std::size_t>(pick(10))];
            const bool mut = pick(10) == 0;
            // The chain stops at the first put that fails, and ok then stays false through the
            // optional fields down to the return before append. ATTACH is 1 in four lines of five,
            // otherwise 2 to 9.
            bool ok = t->put(rec.data(), NPPLPU, Value(1)) && t->put(rec.data(), MONTH, Value(5)) &&
                      t->put(rec.data(), PLACE, Value(place)) &&
                      t->put(rec.data(), PURPOSE, Value(text::to_cp866(purposes[pick(4)]))) &&
                      t->put(rec.data(), NPPDOCTOR, Value(doctors[pick(14)])) &&
                      t->put(rec.data(), NPPSMO, Value(payers[payer].smo)) &&
                      t->put(rec.data(), SMOFIN, Value(payers[payer].key)) &&
                      t->put(rec.data(), SMO_NAME, Value(names[static_cast<std::size_t>(payer)])) &&
                      t->put(rec.data(), ATTACH, Value(pick(5) == 0 ? 2 + pick(8) : 1)) &&
                      t->put(rec.data(), MUT_FD, Value(mut ? 1 : 0)) &&
                      t->put(rec.data(), OVER_MZ, Value(pick(8) == 0 ? 1 : 0)) &&
                      t->put(rec.data(), OBR_VIS, Value(pick(4) == 0 ? 1 : 0)) &&
                      t->put(rec.data(), DETAIL, Value(pick(20) == 0 ? 3 : 0)) &&
                      t->put(rec.data(), PR, Value(100)) && t->put(rec.data(), P_OTK, Value(pick(30) == 0 ? 1 : 0)) &&
                      t->put(rec.data(), VISIT, Value(1 + pick(4))) && t->put(rec.data(), VISIT_STAT, Value(pick(2))) &&
                      t->put(rec.data(), SUMMA, money(2000)) && t->put(rec.data(), SUM_K, money(2000));
            // From here on fields are filled only in a share of the lines, about two thirds for
            // DATE_TAR and one in twenty for DATE_LECH with PR_NOV; the other lines keep the blank
            // value.
            if (pick(3) != 0) ok = ok && t->put(rec.data(), DATE_TAR, Value(Date::ymd(2024, 1, 1)));
            if (pick(20) == 0)
                ok = ok && t->put(rec.data(), DATE_LECH, Value(Date::ymd(2024, 3, 1))) &&
                     t->put(rec.data(), PR_NOV, Value(pick(4)));
            if (pick(10) == 0) ok = ok && t->put(rec.data(), DISP_TYP, Value(1 + pick(10))) &&
                                   t->put(rec.data(), DISP_OPLAT, Value(pick(2)));
            if (pick(25) == 0) ok = ok && t->put(rec.data(), OVER_BASE, Value(std::array{8, 9, 10, 11}[static_cast<std::size_t>(pick(4))]));
            if (pick(15) == 0) ok = ok && t->put(rec.data(), SPEC1_T, Value(1)) && t->put(rec.data(), SUMD1_V, money(300));
            if (pick(15) == 0) ok = ok && t->put(rec.data(), SUMD2_V, money(100));
            if (pick(15) == 0) ok = ok && t->put(rec.data(), TAR1_S, money(100));
            if (place == 7) ok = ok && t->put(rec.data(), UET_ALL, money(10));
            if (!ok || !t->append(rec.data())) return false;
        }
        t->flush();
    }
    // The reception's orders, built in one read of the table.
    dbf::Workspace ws;
    dbf::Area* a = ws.use(file, "LDAT", dbf::kExclusive);
    if (!a) return false;
    // Pairs of index file and key expression, in the sequence of ldat_keys(1). open_tables adds
    // the files in that same sequence, so its set_order(1) selects the first key.
    std::vector<std::pair<std::string, std::string>> orders;
    for (const auto& k : intake::ldat_keys(1))
        orders.emplace_back(intake::filenames::ldat_index(k.file), intake::ldat_key_expression(k));
    return a->orders_create(orders);
}

// Opens the books the statement reads and LDAT with its orders, as a reception leaves them.
bool open_tables() {
    // The tables are opened in the global workspace, which the scan also asks for LDAT. Each timed
    // child calls this for itself before starting its clock, so opening is outside both times.
    auto& ws = dbf::Workspace::global();
    for (const char* name : {"SMO", "DOC", "PURP", "TARPF"}) {
        ws.select(0);
        // Each book's order file is the table's name with 1 added, such as SMO1 for SMO.
        dbf::Area* a = ws.use(home + "DAT/" + name, name, dbf::kShared);
        if (!a || !a->order_add(home + "DAT/" + name + "1")) return false;
    }
    ws.select(0);
    dbf::Area* l = ws.use(intake::filenames::ldat_table(), "LDAT", dbf::kExclusive);
    if (!l) return false;
    for (const auto& k : intake::ldat_keys(1))
        if (!l->order_add(intake::filenames::ldat_index(k.file))) return false;
    return l->set_order(1);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs `work` in a process of its own; its result (seconds, or < 0 for a failure) and peak memory in MB.
struct Outcome {
    // Starts as a failure and changes only when a whole result has been read from the child.
    double seconds = -1;
    double peak_mb = 0;
};
// The work runs in a forked copy of this process and only one double comes back through the pipe.
// Changes it makes in memory are lost to the parent, while files it writes remain, which is how
// the table made in one child reaches the next two.
template <class Work>
Outcome in_child(Work work) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // Output still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    // If fork fails, pid is -1 and the parent's path runs: with the write end closed the read
    // finds end of file, and seconds stays -1.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const double s = work();
        (void)!::write(fds[1], &s, sizeof s);
        ::_exit(0);
    }
    ::close(fds[1]);
    Outcome o;
    double s = -1;
    // The parent's write end has to be closed before this read, otherwise a child that dies
    // without writing would leave it waiting forever. The read also waits for the work to finish,
    // as the child writes only then.
    if (::read(fds[0], &s, sizeof s) == static_cast<ssize_t>(sizeof s)) o.seconds = s;
    ::close(fds[0]);
    int status = 0;
    // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would give the largest peak
    // of all children waited for so far.
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    // A child that sent its time but then ended abnormally still counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) o.seconds = -1;
    // Linux gives ru_maxrss in kilobytes, so 204800 becomes 200.0 MB.
    o.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    const char* tmpdir = std::getenv("TMPDIR");
    // mkdtemp replaces the X characters in place, so the path must be a writable string, and t
    // holds the real folder name afterwards. An empty TMPDIR is treated like an unset one.
    std::string t = (fs::path(tmpdir && *tmpdir ? tmpdir : "/tmp") / "tarvel-statement-bench-XXXXXX").string();
    if (!::mkdtemp(t.data())) return 1;
    const fs::path root = t;
    home = (root / "prg").string() + "/";
    tmp = (root / "tmp").string() + "/";
    fs::create_directories(root / "tmp");
    install::InstallOptions o;
    // The demo data is read from the source tree whose path was compiled in, so that tree must
    // still be there at run time.
    o.data_dir = TARVEL_SOURCE_DIR "/data";
    o.target = home;
    o.today = Date::today();
    install::build_installation(o);
    set_vars();

    bool ok = true;
    for (long lines : sizes) {
        // Making the table in a child keeps its memory out of the parent, whose pages the later
        // children would inherit and count in their peaks.
        const Outcome made = in_child([&] {
            const auto t0 = std::chrono::steady_clock::now();
            return make_table(lines) ? seconds_since(t0) : -1.0;
        });
        if (made.seconds < 0) {
            std::fprintf(stderr, "%ld lines: the table could not be made\n", lines);
            ok = false;
            continue;
        }
        const Outcome scan = in_child([&] {
            if (!open_tables()) return -1.0;
            dbf::Area* a = dbf::Workspace::global().area("LDAT");
            const auto t0 = std::chrono::steady_clock::now();
            // Summing every numeric field makes the floor read and convert them all; the time
            // counts only if the walk met exactly the number of lines generated.
            Num sum;
            long n = 0;
            intake::settlement::each_line([&](const intake::settlement::Line& l) {
                ++n;
                for (std::size_t f = 0; f < intake::settlement::f::kCount; ++f) sum += l.n(f);
                return true;
            });
            const double s = seconds_since(t0);
            (void)a;
            return n == lines ? s : -1.0;
        });
        std::string first_total;
        const Outcome statement = in_child([&] {
            if (!open_tables()) return -1.0;
            intake::Reception r = reception();
            // The text starts with one line, so a size above 1 shows that the statement really
            // added something; success with nothing added counts as a failure.
            std::vector<std::string> doc = {"head"};
            const auto t0 = std::chrono::steady_clock::now();
            const bool done = intake::statement_tables(r, 2, doc);
            const double s = seconds_since(t0);
            return done && doc.size() > 1 ? s : -1.0;
        });
        // A failed run still prints its line, with -1 as its seconds, and makes the exit status 1.
        if (scan.seconds < 0 || statement.seconds < 0) ok = false;
        // The ratio is statement time over floor time: 6.0 s against 1.5 s prints 4.0. It prints
        // 0.0 when the floor has no positive time, which also avoids dividing by zero.
        std::printf("%8ld lines (table made in %.1f s): floor %.3f s, peak %.1f MB; statement %.3f s, peak %.1f MB; "
                    "%.1f times the floor\n",
                    lines, made.seconds, scan.seconds, scan.peak_mb, statement.seconds, statement.peak_mb,
                    scan.seconds > 0 ? statement.seconds / scan.seconds : 0.0);
        std::fflush(stdout);
        // A measured size's table is removed here even when the folder is to be kept, so large
        // tables do not pile up from one size to the next.
        fs::remove(intake::filenames::ldat_table());
    }
    if (!std::getenv("TARVEL_BENCH_KEEP")) fs::remove_all(root);
    return ok ? 0 : 1;
}
