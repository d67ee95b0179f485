// A seeded storm of writers killed at random beside readers that stay open, judged by independent readers.
//
// The table "s" holds 16 accounts K01..K16 of 1,000 each under two orders, "s1" on ACC and "s2" on
// STR(AMT,12)+ACC, so that every change of an amount moves a key. Writers in child processes add rows unless
// found (one-row commits, each key their own) and move an amount between two accounts in a group save (both
// rows' keys move); they are killed at random and others started. Readers open read-only and stay open
// across the deaths. Between rounds every writer is killed at a random moment; then each reader walks the
// table as it kept it open, and a fresh open, the Perl reader and python3-dbf read it: every row added that
// was told made is there once, no key twice, the accounts' total is 16,000 (a group whole or absent), every
// order names every live row once under its key, and the readers saw just that. The seed is printed; set
// TARVEL_STORM_SEED to replay a storm.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/rowgroup.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::TempDir;

namespace {

constexpr int kAccounts = 16;
constexpr long kEach = 1000;

std::string account(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "K%02d", i);
    return b;
}

Area* open_s(Workspace& ws, const std::string& dir, OpenMode mode) {
    Area* a = ws.use(dir + "/s", "S", mode);
    if (!a || !a->order_add(dir + "/s1") || !a->order_add(dir + "/s2")) return nullptr;
    return a;
}

// Appends `line` to the file `path` in one write (what a writer was told survives its kill).
void tell(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

// A writer: forever adds its own rows unless found and moves amounts between accounts in group saves.
[[noreturn]] void writer(const std::string& dir, int id, std::uint64_t seed) {
    sys::set_handler([](const sys::RtError&) { return sys::Action::Default; });
    std::mt19937_64 rng(seed);
    Workspace ws;
    Area* a = open_s(ws, dir, kShared);
    if (!a) ::_exit(2);
    for (int seq = 0;; ++seq) {
        if (rng() % 3 == 0) {
            const std::string key = "N" + std::to_string(id) + "_" + std::to_string(seq);
            if (!a->hold_appends()) continue;
            a->set_order(1);
            const bool made = !a->seek(Value(key)) && a->append() && a->put("ACC", Value(key)) &&
                              a->put("AMT", Value(0)) && a->commit();
            a->release_appends();
            if (made) tell(dir + "/told", "add " + key + "\n");
        } else {
            const int from = 1 + static_cast<int>(rng() % kAccounts);
            int to = 1 + static_cast<int>(rng() % (kAccounts - 1));
            if (to >= from) ++to;
            const long x = 1 + static_cast<long>(rng() % 50);
            RowGroup g(*a);
            bool ok = a->go(static_cast<std::uint32_t>(from)) && a->lock();
            ok = ok && a->field("AMT").num().to_int() >= x &&
                 a->put("AMT", Value(Num(a->field("AMT").num().to_int() - x))) && a->commit();
            a->unlock();
            ok = ok && a->go(static_cast<std::uint32_t>(to)) && a->lock() &&
                 a->put("AMT", Value(Num(a->field("AMT").num().to_int() + x))) && a->commit();
            a->unlock();
            if (ok) (void)g.end();  // dropped otherwise: it goes back
        }
    }
}

// What one sight of the table holds: the live rows (ACC -> AMT, ACC counted), and the faults met.
struct View {
    std::multimap<std::string, long> rows;
    std::vector<std::string> faults;
    long total() const {
        long t = 0;
        for (const auto& [acc, amt] : rows)
            if (acc[0] == 'K') t += amt;
        return t;
    }
    std::string digest() const {
        std::string d;
        for (const auto& [acc, amt] : rows) d += acc + "=" + std::to_string(amt) + ";";
        return d;
    }
};

// Walks the table through `a` in its own order and in each order: each walk shows the same live rows once
// each, the orders' walks in their keys' order; every row `told` as added is found by a seek.
View walk(Area* a, const std::vector<std::string>& told) {
    View v;
    std::vector<std::map<std::uint32_t, std::string>> walks;
    for (int o : {0, 1, 2}) {
        a->set_order(o);
        auto& w = walks.emplace_back();
        std::string last;
        for (bool more = a->top(); more; more = a->skip()) {
            const std::string acc = text::rtrim(a->field("ACC").text());
            const long amt = static_cast<long>(a->field("AMT").num().to_int());
            if (w.count(a->recno()))
                v.faults.push_back("order " + std::to_string(o) + " shows row " + std::to_string(a->recno()) + " twice");
            w[a->recno()] = acc + "=" + std::to_string(amt);
            const std::string key = o == 1 ? a->field("ACC").text() : str(Num(amt), 12) + a->field("ACC").text();
            if (o > 0 && key < last) v.faults.push_back("order " + std::to_string(o) + " out of order at " + acc);
            if (o > 0) last = key;
            if (o == 0) v.rows.emplace(acc, amt);
        }
    }
    for (int o : {1, 2})
        if (walks[o] != walks[0]) v.faults.push_back("order " + std::to_string(o) + " shows other rows than the table");
    a->set_order(1);
    for (const std::string& key : told)
        if (!a->seek(Value(key))) v.faults.push_back("told row " + key + " not found");
    return v;
}

std::vector<std::string> told_adds(const std::string& dir) {
    std::vector<std::string> keys;
    const std::string text = dbf::test::slurp(dir + "/told");
    for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        if (text.compare(from, 4, "add ") == 0) keys.push_back(text.substr(from + 4, nl - from - 4));
    return keys;
}

// A reader kept open: at each line on its input it goes to the accounts by number, then walks the table,
// and answers with the faults it met, else "ok " and the rows it saw.
[[noreturn]] void reader(const std::string& dir, int in, int out) {
    static std::string why;
    sys::set_handler([](const sys::RtError& e) {
        why = text::to_utf8(e.description) + " (gen " + std::to_string(e.gen) + ", os " + std::to_string(e.os) +
              ", " + e.filename + ")";
        return sys::Action::Default;
    });
    Workspace ws;
    Area* a = open_s(ws, dir, kReadOnly);
    const auto opened = std::chrono::steady_clock::now();
    char c;
    while (::read(in, &c, 1) == 1) {
        std::string answer;
        if (!a) {
            answer = "bad the open was refused: " + why;
        } else {
            // First the accounts by number, as a browse repaints its page: their total is whole. A go looks for
            // gone writers at most once per half second, and the open looked: a reader opened late in the round
            // lets that half second pass first (the pause stands for time itself).
            std::this_thread::sleep_until(opened + std::chrono::milliseconds(520));
            long by_number = 0;
            for (int i = 1; i <= kAccounts; ++i)
                if (a->go(static_cast<std::uint32_t>(i))) by_number += static_cast<long>(a->field("AMT").num().to_int());
            const View v = walk(a, told_adds(dir));
            if (by_number != kAccounts * kEach)
                answer = "bad the accounts by number total " + std::to_string(by_number);
            else
                answer = v.faults.empty() ? "ok " + v.digest() : "bad " + v.faults.front();
        }
        answer += "\n";
        (void)!::write(out, answer.data(), answer.size());
    }
    ::_exit(0);
}

struct Reader {
    pid_t pid = -1;
    int to = -1, from = -1;
    std::string ask() {
        if (::write(to, "w", 1) != 1) return "bad the reader is gone";
        std::string line;
        char c;
        while (::read(from, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    void end() {
        if (pid <= 0) return;
        ::close(to);
        ::close(from);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

Reader start_reader(const std::string& dir) {
    int in[2], out[2];
    Reader r;
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return r;
    r.pid = ::fork();
    if (r.pid == 0) reader(dir, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    r.to = in[1];
    r.from = out[0];
    return r;
}

// What the Perl reader and python3-dbf see: the live rows, and (Perl) each order's entries that name a live
// row under another key than its own or that name one twice, or a live row that an order misses.
View perl_view(const std::string& dir) {
    View v;
    const std::string cmd =
        "perl " TARVEL_TEST_DIR "/platform/dbf/files_dump.pl s.dbf ACC,AMT s1.ntx,s2.ntx '" + dir + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string text;
    char buf[4096];
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (!p || ::pclose(p) != 0) v.faults.push_back("the Perl reader failed");
    std::map<std::string, std::pair<std::string, long>> live;  // recno -> ACC, AMT
    std::map<std::string, std::map<std::string, int>> named;  // index -> recno -> entries
    for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
        std::vector<std::string> c;
        const std::string line = text.substr(from, nl - from);
        for (std::size_t f = 0, t;; f = t + 1) {
            t = line.find('\t', f);
            c.push_back(line.substr(f, t == std::string::npos ? t : t - f));
            if (t == std::string::npos) break;
        }
        if (c[0] == "R" && c.size() >= 5 && c[2] == "-") live[c[1]] = {c[3], std::atol(c[4].c_str())};
        if (c[0] == "I" && c.size() >= 4) {
            auto row = live.find(c[3]);
            if (row == live.end()) continue;
            std::string acc = row->second.first;
            acc.resize(10, ' ');
            const std::string want = c[1] == "s1.ntx" ? acc : str(Num(row->second.second), 12) + acc;
            std::string key = c[2];
            key.resize(want.size(), ' ');
            if (key != want) v.faults.push_back(c[1] + " names row " + c[3] + " under " + c[2]);
            ++named[c[1]][c[3]];
        }
    }
    for (const auto& [recno, row] : live) {
        v.rows.emplace(text::rtrim(row.first), row.second);
        for (const char* index : {"s1.ntx", "s2.ntx"})
            if (named[index][recno] != 1)
                v.faults.push_back(std::string(index) + " names row " + recno + " " +
                                   std::to_string(named[index][recno]) + " times");
    }
    return v;
}

View python_view(const std::string& dir) {
    View v;
    const std::string cmd = "cd '" + dir + "' && /usr/bin/python3 -c \"import dbf\n"
                            "t = dbf.Table('s.dbf'); t.open()\n"
                            "for r in t:\n"
                            "    if not dbf.is_deleted(r): print(r.acc.strip() + '\\t' + str(int(r.amt)))\n\" 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string text;
    char buf[4096];
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (!p || ::pclose(p) != 0) v.faults.push_back("python3-dbf failed: " + text);
    for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
        const std::string line = text.substr(from, nl - from);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) v.rows.emplace(line.substr(0, tab), std::atol(line.c_str() + tab + 1));
    }
    return v;
}

bool python_reads() { return std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") == 0; }
bool perl_reads() { return std::system("perl -MXBase -MXBase::Index -e 1 2>/dev/null") == 0; }

}  // namespace

TEST(Storm, KilledWritersBesideReadersKeptOpenLeaveEveryChangeWholeOrAbsent) {
    const char* given = ::getenv("TARVEL_STORM_SEED");
    const std::uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}() * 2654435761ull + 1;
    std::fprintf(stderr, "storm seed %llu (TARVEL_STORM_SEED=%llu replays it)\n", static_cast<unsigned long long>(seed),
                 static_cast<unsigned long long>(seed));
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 rng(seed);
    const bool perl = perl_reads(), python = python_reads();
    if (!perl || !python) std::fprintf(stderr, "independent readers missing: Perl %d, python3-dbf %d\n", perl, python);
    TempDir dir;
    ASSERT_TRUE(create_table(dir / "s", {{"ACC", 'C', 10, 0}, {"AMT", 'N', 12, 0}}));
    {
        dbf::test::Errors errors;
        Workspace ws;
        Area* a = ws.use(dir / "s", "", kExclusive);
        for (int i = 1; i <= kAccounts; ++i)
            ASSERT_TRUE(a->append() && a->put("ACC", Value(account(i))) && a->put("AMT", Value(Num(kEach))));
        ASSERT_TRUE(a->orders_create({{dir / "s1", "ACC"}, {dir / "s2", "STR(AMT,12)+ACC"}}));
    }
    constexpr int kRounds = 8, kWriters = 6, kReaders = 2;
    std::vector<Reader> readers;
    for (int r = 0; r < kReaders; ++r) readers.push_back(start_reader(dir.path));
    int next_id = 0, killed = 0;
    std::size_t told = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string where = "round " + std::to_string(round) + " of seed " + std::to_string(seed);
        std::vector<pid_t> writers;
        auto start = [&] {
            const int id = next_id++;
            const std::uint64_t s = rng();
            const pid_t pid = ::fork();
            if (pid == 0) writer(dir.path, id, s);
            writers.push_back(pid);
        };
        for (int w = 0; w < kWriters; ++w) start();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(5000 + rng() % 150000));
            const std::size_t victim = rng() % writers.size();
            ::kill(writers[victim], SIGKILL);
            ::waitpid(writers[victim], nullptr, 0);
            ++killed;
            writers.erase(writers.begin() + static_cast<long>(victim));
            start();
            // Now and then a reader is killed too, and another opens.
            if (rng() % 20 == 0) {
                const std::size_t r = rng() % readers.size();
                readers[r].end();
                readers[r] = start_reader(dir.path);
            }
        }
        // Every writer killed at a moment of its own.
        for (pid_t pid : writers) {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ++killed;
        }
        // The readers kept open walk first: they complete what the dead left, or show it whole or absent.
        std::vector<std::string> seen;
        for (Reader& r : readers) seen.push_back(r.ask());
        const std::vector<std::string> adds = told_adds(dir.path);
        told = adds.size();
        View fresh;
        {
            dbf::test::Errors errors;
            Workspace ws;
            Area* a = open_s(ws, dir.path, kReadOnly);
            ASSERT_NE(a, nullptr) << where;
            fresh = walk(a, adds);
            EXPECT_TRUE(errors.seen.empty()) << where;
        }
        for (const std::string& f : fresh.faults) ADD_FAILURE() << f << " " << where;
        EXPECT_EQ(fresh.total(), kAccounts * kEach) << "a group half made, " << where;
        std::set<std::string> keys;
        for (const auto& [acc, amt] : fresh.rows) EXPECT_TRUE(keys.insert(acc).second) << acc << " twice, " << where;
        for (std::size_t r = 0; r < seen.size(); ++r)
            EXPECT_EQ(seen[r], "ok " + fresh.digest()) << "reader kept open " << r << ", " << where;
        if (perl) {
            const View v = perl_view(dir.path);
            for (const std::string& f : v.faults) ADD_FAILURE() << "Perl: " << f << " " << where;
            EXPECT_EQ(v.rows, fresh.rows) << "Perl, " << where;
        }
        if (python) {
            const View v = python_view(dir.path);
            for (const std::string& f : v.faults) ADD_FAILURE() << f << " " << where;
            EXPECT_EQ(v.rows, fresh.rows) << "python3-dbf, " << where;
        }
        if (HasFailure()) break;
    }
    for (Reader& r : readers) r.end();
    std::fprintf(stderr, "storm: %d writers killed, %zu rows told added, seed %llu\n", killed, told,
                 static_cast<unsigned long long>(seed));
    EXPECT_GT(told, 0u);
}
