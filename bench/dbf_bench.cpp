// The table engine against SQLite on the same work, in one binary. Rows of about 100 bytes in a table with
// two orders (a 20-character text key and a number key):
//   append in one transaction: DBF exclusive (rows held back and written in blocks, their keys put into the
//     orders in batches, each one copy-on-write change of an index; no lock), SQLite one transaction for the
//     whole load;
//   append with a commit per row: DBF shared, append + fields + commit + unlock for every row as the year
//     tables are written (append lock, row log, every index change under its lock), then one flush to disk;
//     SQLite one transaction per row;
//   rebuild of the text order; random seeks on the text key reading a field: DBF exclusive (no locks) and
//     shared (a shared lock of the index per seek), SQLite in one read transaction (no lock per seek) and
//     one statement per seek (a shared lock of the database file per statement); a full scan summing a field.
// Durability: neither side waits for the disk per row. SQLite runs with journal_mode=DELETE (its default)
// and synchronous=OFF: a transaction survives a killed process, not a power cut. The DBF side survives a
// killed process by its copy-on-write index changes and row log; its shared load ends with one fdatasync.
// N is 1,000,000 unless TARVEL_BENCH_ROWS says otherwise. Files go to a scratch folder under /tmp.
// Each benchmark runs once (it is one whole job); compare the times of the pairs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/dbf/dbf.hpp"

using namespace tarvel;
using namespace tarvel::dbf;

namespace {

std::uint32_t rows() {
    static std::uint32_t n = [] {
        const char* e = std::getenv("TARVEL_BENCH_ROWS");
        return e ? static_cast<std::uint32_t>(std::strtoul(e, nullptr, 10)) : 1000000u;
    }();
    return n;
}

const std::string& folder() {
    static std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "tarvel-bench-XXXXXX").string();
        std::string d = ::mkdtemp(t.data());
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return d;
    }();
    return dir;
}

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The text key of row i: 20 characters, unique, in no particular order.
std::string code(std::uint32_t i) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    std::uint64_t h = mix(i);
    std::string s(20, '0');
    for (int k = 0; k < 13; ++k) s[static_cast<std::size_t>(k)] = digits[(h >> (5 * k)) & 31];
    std::snprintf(&s[13], 8, "%07u", i % 10000000u);
    return s;
}

const std::string kName(40, 'N');

std::string dbf_file() { return folder() + "/bench"; }
std::string sqlite_file() { return folder() + "/bench.sqlite"; }

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// ---- the table engine -----------------------------------------------------------------------------------

// The bench table: rows of about 100 bytes.
const std::vector<FieldInfo> kFields = {{"ID", 'N', 8, 0},  {"CODE", 'C', 20, 0}, {"NAME", 'C', 40, 0},
                                        {"SUM", 'N', 12, 2}, {"D", 'D', 8, 0},     {"F", 'L', 1, 0},
                                        {"X", 'C', 10, 0}};

// The values of row i.
bool fill_row(Area* a, std::uint32_t i, Date d) {
    return a->put(1, Value(static_cast<long long>(i))) && a->put(2, Value(code(i))) && a->put(3, Value(kName)) &&
           a->put(4, Value(Num::raw(static_cast<__int128>(i % 100000) * 10000000000LL))) &&  // i % 100000 / 100
           a->put(5, Value(d + static_cast<long>(i % 365))) && a->put(6, Value(i % 2 == 0));
}

void DBF_Append(benchmark::State& state) {
    for (auto _ : state) {
        create_table(dbf_file(), kFields);
        Workspace ws;
        Area* a = ws.use(dbf_file(), "", kExclusive);
        a->order_create(folder() + "/code", "CODE");
        a->order_create(folder() + "/id", "ID");
        a->order_clear();
        a->order_add(folder() + "/code");
        a->order_add(folder() + "/id");
        Date d = Date::ymd(2024, 1, 1);
        for (std::uint32_t i = 1; i <= rows(); ++i) {
            if (!a->append() || !fill_row(a, i, d)) {
                state.SkipWithError("an append failed");
                break;
            }
        }
        ws.close_all();
    }
    state.counters["rows"] = rows();
}

std::string dbf_rows_file() { return folder() + "/rows"; }

void DBF_AppendCommitPerRow(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        create_table(dbf_rows_file(), kFields);
        {
            Workspace ws;
            Area* a = ws.use(dbf_rows_file(), "", kExclusive);
            a->order_create(folder() + "/rcode", "CODE");
            a->order_create(folder() + "/rid", "ID");
        }
        state.ResumeTiming();
        Workspace ws;
        Area* a = ws.use(dbf_rows_file(), "", kShared);
        a->order_add(folder() + "/rcode");
        a->order_add(folder() + "/rid");
        Date d = Date::ymd(2024, 1, 1);
        for (std::uint32_t i = 1; i <= rows(); ++i) {
            if (!a->append() || !fill_row(a, i, d) || !a->commit()) {
                state.SkipWithError("an append failed");
                break;
            }
            a->unlock();
        }
        (void)a->flush();
        ws.close_all();
    }
    state.counters["rows"] = rows();
}

void DBF_Reindex(benchmark::State& state) {
    Workspace ws;
    Area* a = ws.use(dbf_file(), "", kExclusive);
    for (auto _ : state) a->order_create(folder() + "/code", "CODE");
}

template <bool Shared>
void DBF_Seek(benchmark::State& state) {
    Workspace ws;
    Area* a = ws.use(dbf_file(), "", Shared ? kShared : kExclusive);
    a->order_add(folder() + "/code");
    std::uint64_t found = 0;
    Num total;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < rows(); ++i) {
            std::uint32_t r = static_cast<std::uint32_t>(mix(i + 77) % rows()) + 1;
            if (a->seek(Value(code(r)))) {
                ++found;
                total += a->field(4).num();
            }
        }
    }
    if (found != rows()) state.SkipWithError("a seek failed");
    benchmark::DoNotOptimize(total);
}

template <bool Shared>
void DBF_Scan(benchmark::State& state) {
    Workspace ws;
    Area* a = ws.use(dbf_file(), "", Shared ? kShared : kExclusive);
    std::uint64_t n = 0;
    Num total;
    for (auto _ : state) {
        for (bool ok = a->top(); ok; ok = a->skip()) {
            total += a->field(4).num();
            ++n;
        }
    }
    if (n != rows()) state.SkipWithError("the scan missed rows");
    benchmark::DoNotOptimize(total);
}

// ---- SQLite: a table with two indexes, rollback journal, no waiting for the disk -------------------------

sqlite3* open_sqlite(const std::string& file = sqlite_file()) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db);
    check(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;", nullptr,
                       nullptr, nullptr),
          db);
    return db;
}

// Appends the rows; `one_transaction` false: each row is its own transaction.
void sqlite_append(const std::string& file, bool one_transaction) {
    std::filesystem::remove(file);
    sqlite3* db = open_sqlite(file);
    check(sqlite3_exec(db,
                       "CREATE TABLE t(id INTEGER, code TEXT, name TEXT, sum NUMERIC, d TEXT, f INTEGER, x TEXT);"
                       "CREATE INDEX t_code ON t(code); CREATE INDEX t_id ON t(id);",
                       nullptr, nullptr, nullptr),
          db);
    if (one_transaction) check(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), db);
    {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,'')", -1, &st, nullptr), db);
        for (std::uint32_t i = 1; i <= rows(); ++i) {
            std::string c = code(i);
            char d[9];
            std::snprintf(d, sizeof d, "2024%04u", 101 + i % 365);
            sqlite3_bind_int64(st, 1, i);
            sqlite3_bind_text(st, 2, c.data(), static_cast<int>(c.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, kName.data(), static_cast<int>(kName.size()), SQLITE_STATIC);
            sqlite3_bind_double(st, 4, (i % 100000) / 100.0);
            sqlite3_bind_text(st, 5, d, 8, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 6, i % 2 == 0);
            check(sqlite3_step(st), db);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    if (one_transaction) check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

void SQLite_Append(benchmark::State& state) {
    for (auto _ : state) sqlite_append(sqlite_file(), true);
    state.counters["rows"] = rows();
}

void SQLite_AppendCommitPerRow(benchmark::State& state) {
    for (auto _ : state) sqlite_append(folder() + "/rows.sqlite", false);
    state.counters["rows"] = rows();
}

void SQLite_Reindex(benchmark::State& state) {
    sqlite3* db = open_sqlite();
    for (auto _ : state)
        check(sqlite3_exec(db, "DROP INDEX t_code; CREATE INDEX t_code ON t(code);", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// `one_transaction`: every seek in one read transaction; else each statement takes and drops its lock.
template <bool OneTransaction>
void SQLite_Seek(benchmark::State& state) {
    sqlite3* db = open_sqlite();
    if (OneTransaction) check(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT sum FROM t WHERE code = ?", -1, &st, nullptr), db);
    std::uint64_t found = 0;
    double total = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < rows(); ++i) {
            std::uint32_t r = static_cast<std::uint32_t>(mix(i + 77) % rows()) + 1;
            std::string c = code(r);
            sqlite3_bind_text(st, 1, c.data(), static_cast<int>(c.size()), SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) {
                ++found;
                total += sqlite3_column_double(st, 0);
            }
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    if (OneTransaction) check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    if (found != rows()) state.SkipWithError("a seek failed");
    benchmark::DoNotOptimize(total);
}

void SQLite_Scan(benchmark::State& state) {
    sqlite3* db = open_sqlite();
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT sum FROM t", -1, &st, nullptr), db);
    std::uint64_t n = 0;
    double total = 0;
    for (auto _ : state) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            total += sqlite3_column_double(st, 0);
            ++n;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (n != rows()) state.SkipWithError("the scan missed rows");
    benchmark::DoNotOptimize(total);
}

}  // namespace

BENCHMARK(DBF_Append)->Name("DBF_Append_Exclusive")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_Append)->Name("SQLite_Append_OneTransaction")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DBF_AppendCommitPerRow)->Name("DBF_Append_Shared_CommitPerRow")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_AppendCommitPerRow)->Name("SQLite_Append_TransactionPerRow")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DBF_Reindex)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_Reindex)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(DBF_Seek, false)->Name("DBF_Seek_Exclusive")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(SQLite_Seek, true)->Name("SQLite_Seek_OneTransaction")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(DBF_Seek, true)->Name("DBF_Seek_Shared")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(SQLite_Seek, false)->Name("SQLite_Seek_StatementPerSeek")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(DBF_Scan, false)->Name("DBF_Scan_Exclusive")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(DBF_Scan, true)->Name("DBF_Scan_Shared")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_Scan)->Iterations(1)->Unit(benchmark::kMillisecond);
