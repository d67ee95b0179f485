// SQLite on the reports' work, for comparison with tarvel-reports-bench: loads a year table of statement
// lines (every field a column: numbers as INTEGER or REAL, texts as TEXT, dates as their DTOS text) into a
// fresh SQLite database with an index on the fields of the table's first order (МО, month, place, insurer,
// doctor, purpose), then times, each run once in this process after the load, an aggregate like each
// report's: the same selection (МО, months, places, the appeal left out), SUM of the visits, days and sums
// and COUNT(*) GROUP BY МО, month and the report's key (insurer key, place, purpose, doctor), every row of
// the answer stepped through; then each again in a process of its own that opens the database first, as the
// reports are timed. Loading is not timed.
//   tarvel-reports-sqlite VED.DBF [FOLDER]      (FOLDER: where the database goes; /tmp by default)
// Run it on the table that `TARVEL_BENCH_KEEP=1 tarvel-reports-bench 1000000` leaves in its folder
// (prg/DAT/ved2024.dbf). SQLite runs with journal_mode=OFF, synchronous=OFF and a 64 MB page cache.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"

using namespace tarvel;

namespace {

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const char* const kPragmas = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;";

// A query's answer: its rows stepped through, the sum of its money column.
struct Answer {
    long rows = 0;
    double total = 0;
    double seconds = 0;  // a run in a process of its own
};

Answer answer(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db);
    Answer a;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++a.rows;
        a.total += sqlite3_column_double(st, sqlite3_column_count(st) - 3);
    }
    check(rc, db);
    sqlite3_finalize(st);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarvel-reports-sqlite VED.DBF [FOLDER]\n");
        return 2;
    }
    const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    const std::string dbfile = folder + "/tarvel-reports-peer.sqlite";
    std::filesystem::remove(dbfile);
    std::unique_ptr<dbf::Table> t = dbf::Table::open(argv[1], dbf::kReadOnly);
    if (!t) return 1;
    sqlite3* db = nullptr;
    check(sqlite3_open(dbfile.c_str(), &db), db);
    check(sqlite3_exec(db, kPragmas, nullptr, nullptr, nullptr), db);
    const auto& fields = t->fields();
    std::string create = "CREATE TABLE ved(", insert = "INSERT INTO ved VALUES(";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        create += (i ? "," : "") + f.name + (f.type == 'N' ? (f.dec ? " REAL" : " INTEGER") : " TEXT");
        insert += i ? ",?" : "?";
    }
    check(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db);
    const auto t0 = std::chrono::steady_clock::now();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &ins, nullptr), db);
    const std::uint32_t n = t->count();
    std::vector<char> rec(t->record_len());
    for (std::uint32_t r = 1; r <= n; ++r) {
        if (!t->read_into(r, rec)) return 1;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Value v = t->get(rec.data(), static_cast<int>(i));
            const int at = static_cast<int>(i) + 1;
            if (fields[i].type == 'N') {
                if (fields[i].dec) sqlite3_bind_double(ins, at, v.num().to_double());
                else sqlite3_bind_int64(ins, at, v.num().to_int());
            } else if (fields[i].type == 'D') {
                const std::string s = v.date().dtos();
                sqlite3_bind_text(ins, at, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            } else if (fields[i].type == 'L') {
                sqlite3_bind_int(ins, at, v.logical() ? 1 : 0);
            } else {
                const std::string s = v.text();
                sqlite3_bind_text(ins, at, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(ins) != SQLITE_DONE) check(SQLITE_ERROR, db);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db, "CREATE INDEX ved1 ON ved(NPPLPU, MONTH, PLACE, NPPSMO, NPPDOCTOR, PURPOSE)", nullptr,
                       nullptr, nullptr),
          db);
    check(sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr), db);
    std::printf("%u lines loaded with the index in %.1f s\n", n, since(t0));

    const std::string sums = "SUM(VISIT), SUM(BED_DAY), SUM(UET_ALL), SUM(SUMMA), SUM(SUM_K), SUM(SUMV2), COUNT(*)";
    struct Query {
        const char* name;
        std::string sql;
    };
    const std::string poly = " AND PLACE IN (1, 2, 6, 7) AND OBR_VIS <> 1";
    const std::vector<Query> queries = {
        {"period totals (mode 4), kind 1, the year, all territories",
         "SELECT NPPLPU, MONTH, SMOFIN, PLACE, PURPOSE, NPPDOCTOR, " + sums +
             " FROM ved WHERE MONTH BETWEEN 1 AND 12" + poly + " GROUP BY NPPLPU, MONTH, SMOFIN, PLACE, PURPOSE, NPPDOCTOR"},
        {"consolidated certificate (mode 10), all territories, a quarter",
         "SELECT NPPLPU, MONTH, SMOFIN, PLACE, PURPOSE, " + sums + " FROM ved WHERE NPPLPU BETWEEN 1 AND 20 AND MONTH BETWEEN 1 AND 3" +
             poly + " GROUP BY NPPLPU, MONTH, SMOFIN, PLACE, PURPOSE"},
        {"summary report (mode 6), one territory, a quarter",
         "SELECT NPPLPU, MONTH, SMOFIN, PLACE, PURPOSE, NPPDOCTOR, " + sums +
             " FROM ved WHERE NPPLPU BETWEEN 1 AND 10 AND MONTH BETWEEN 1 AND 3" + poly +
             " GROUP BY NPPLPU, MONTH, SMOFIN, PLACE, PURPOSE, NPPDOCTOR"},
        {"one-МО report (F8), polyclinic, a month",
         "SELECT PLACE, PURPOSE, NPPDOCTOR, SMOFIN, " + sums + " FROM ved WHERE NPPLPU = 3 AND MONTH = 3" + poly +
             " GROUP BY PLACE, PURPOSE, NPPDOCTOR, SMOFIN"},
        {"consolidated certificate, one МО, a month",
         "SELECT SMOFIN, PLACE, PURPOSE, " + sums + " FROM ved WHERE NPPLPU = 3 AND MONTH = 3" + poly +
             " GROUP BY SMOFIN, PLACE, PURPOSE"},
    };
    for (const Query& q : queries) {
        const auto q0 = std::chrono::steady_clock::now();
        const Answer a = answer(db, q.sql);
        std::printf("  %-62s %8.3f s  (%ld groups, sum %.2f)\n", q.name, since(q0), a.rows, a.total);
    }
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    std::printf("peak memory %.1f MB\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
    sqlite3_close(db);
    // The same, each in a process of its own that opens the database first, as the reports are timed.
    std::printf("each in a process of its own, the database opened first:\n");
    for (const Query& q : queries) {
        int fds[2];
        if (::pipe(fds) != 0) return 1;
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const auto q0 = std::chrono::steady_clock::now();
            sqlite3* own = nullptr;
            check(sqlite3_open(dbfile.c_str(), &own), own);
            check(sqlite3_exec(own, kPragmas, nullptr, nullptr, nullptr), own);
            Answer a = answer(own, q.sql);
            a.seconds = since(q0);
            sqlite3_close(own);
            const bool sent = ::write(fds[1], &a, sizeof a) == static_cast<ssize_t>(sizeof a);
            ::_exit(sent ? 0 : 1);
        }
        ::close(fds[1]);
        Answer a;
        const bool got = pid > 0 && ::read(fds[0], &a, sizeof a) == static_cast<ssize_t>(sizeof a);
        ::close(fds[0]);
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
        if (!got) return 1;
        std::printf("  %-62s %8.3f s  (%ld groups, sum %.2f)\n", q.name, a.seconds, a.rows, a.total);
    }
    std::filesystem::remove(dbfile);
    return 0;
}
