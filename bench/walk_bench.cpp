// Walks over a year's statement lines as the reports make them, in shared mode (as the year tables are open
// beside an acceptance):
//   Walk_Scan       top, then skip to the end in record order, reading four fields of every line;
//   Walk_SeekSkip   for every МО, month and place: a seek on the first order, then skip while the line's
//                   МО, month and place are the ones sought, reading the same fields (every line once);
//   Walk_Stretch    one stretch of a walk read from an index whose pages are not cached yet (a fresh open, as
//                   after a change by another writer): the time the walk holds the index's shared lock.
// The table has TARVEL_WALK_ROWS lines (1,000,000 unless told) of 636 bytes (the width of a year's line), in
// statements of one МО and month whose lines come in no order of place, and the year's first order. It is made
// once under /tmp/tarvel-walk-bench-<rows> and kept for later runs (remove the folder to make it again). To
// count the system calls of a walk: strace -c -f build/bench/tarvel_bench --benchmark_filter=Walk_SeekSkip
// (and Walk_Scan), less those of a run with --benchmark_filter=Walk_Open.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"

using namespace tarvel;
using namespace tarvel::dbf;

namespace {

constexpr int kLpus = 200, kMonths = 12, kPlaces = 6;

std::uint32_t walk_rows() {
    static std::uint32_t n = [] {
        const char* e = std::getenv("TARVEL_WALK_ROWS");
        return e ? static_cast<std::uint32_t>(std::strtoul(e, nullptr, 10)) : 1000000u;
    }();
    return n;
}

std::string walk_folder() { return "/tmp/tarvel-walk-bench-" + std::to_string(walk_rows()); }
std::string ved() { return walk_folder() + "/ved2024"; }
std::string ved_ntx() { return walk_folder() + "/ved2024_1.ntx"; }

// Makes the table once: statements of (МО, month) month by month, each line of a place, a doctor, an insurer
// and a purpose chosen by its number.
void make_table() {
    if (std::filesystem::exists(ved_ntx())) return;
    std::filesystem::create_directories(walk_folder());
    const std::vector<FieldInfo> fields = {{"NPPLPU", 'N', 4, 0},  {"MONTH", 'N', 2, 0},   {"PLACE", 'N', 2, 0},
                                           {"NPPSMO", 'N', 2, 0},  {"NPPDOCTOR", 'N', 4, 0}, {"PURPOSE", 'C', 2, 0},
                                           {"VISIT", 'N', 6, 0},   {"SUMMA", 'N', 12, 2},  {"REST", 'C', 601, 0}};
    create_table(ved(), fields);
    Workspace ws;
    Area* a = ws.use(ved(), "", kExclusive);
    const std::uint32_t per = (walk_rows() + kLpus * kMonths - 1) / (kLpus * kMonths);
    std::uint32_t made = 0;
    for (int m = 1; m <= kMonths && made < walk_rows(); ++m)
        for (int lpu = 1; lpu <= kLpus && made < walk_rows(); ++lpu)
            for (std::uint32_t k = 0; k < per && made < walk_rows(); ++k, ++made) {
                const std::uint32_t h = made * 2654435761u;
                if (!a->append() || !a->put(1, Value(lpu)) || !a->put(2, Value(m)) ||
                    !a->put(3, Value(static_cast<int>(1 + (h >> 7) % kPlaces))) ||
                    !a->put(4, Value(static_cast<int>(1 + (h >> 11) % 9))) ||
                    !a->put(5, Value(static_cast<int>(1 + (h >> 13) % 300))) ||
                    !a->put(6, Value(std::string((h >> 5) % 2 ? "1" : "2"))) ||
                    !a->put(7, Value(static_cast<int>(1 + k % 5))) || !a->put(8, Value(static_cast<int>(100 + k % 900))))
                    std::abort();
            }
    a->order_create(ved_ntx(), "STR(NPPLPU,4)+STR(MONTH,2)+STR(PLACE,2)+STR(NPPSMO,2)+STR(NPPDOCTOR,4)+PURPOSE");
    ws.close_all();
}

// The fields a report reads of a line.
struct Sums {
    long long visits = 0, lines = 0;
    Num money;
};
void read_line(Area* a, Sums& s) {
    s.visits += a->field_num(7).to_int() + a->field_num(5).to_int() % 2;
    s.money = s.money + a->field_num(8);
    s.lines += a->field_text(6).size() == 2;
}

void Walk_Open(benchmark::State& state) {
    make_table();
    for (auto _ : state) {
        Workspace ws;
        Area* a = ws.use(ved(), "", kShared);
        a->order_add(ved_ntx());
        benchmark::DoNotOptimize(a->reccount());
    }
}

void Walk_Scan(benchmark::State& state) {
    make_table();
    Sums s;
    for (auto _ : state) {
        Workspace ws;
        Area* a = ws.use(ved(), "", kShared);
        s = Sums();
        for (bool ok = a->top(); ok; ok = a->skip()) read_line(a, s);
    }
    if (s.lines != walk_rows()) state.SkipWithError("the scan missed lines");
    state.counters["lines"] = static_cast<double>(s.lines);
}

void Walk_SeekSkip(benchmark::State& state) {
    make_table();
    Sums s;
    for (auto _ : state) {
        Workspace ws;
        Area* a = ws.use(ved(), "", kShared);
        a->order_add(ved_ntx());
        s = Sums();
        for (int lpu = 1; lpu <= kLpus; ++lpu)
            for (int m = 1; m <= kMonths; ++m)
                for (int place = 1; place <= kPlaces; ++place) {
                    if (!seek_in(a, 1, Value(str(Num(lpu), 4) + str(Num(m), 2) + str(Num(place), 2)))) continue;
                    for (; !a->eof() && a->field_num(1).to_int() == lpu && a->field_num(2).to_int() == m &&
                           a->field_num(3).to_int() == place;
                         a->skip())
                        read_line(a, s);
                }
    }
    if (s.lines != walk_rows()) state.SkipWithError("the walk missed lines");
    state.counters["lines"] = static_cast<double>(s.lines);
}

void Walk_Stretch(benchmark::State& state) {
    make_table();
    double longest = 0, total = 0;
    long reads = 0;
    Ntx::Run run;
    for (auto _ : state) {
        // Stretches of the longest kind all along the order, each from a fresh open (no page cached).
        Ntx::Pos from;
        for (int k = 0; k < 200; ++k) {
            state.PauseTiming();
            auto x = Ntx::open(ved_ntx(), true);
            if (k == 0) from = x->first();
            state.ResumeTiming();
            const auto t0 = std::chrono::steady_clock::now();
            x->run_after(from, 512, run);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            longest = std::max(longest, us);
            total += us;
            ++reads;
            if (run.size() == 0) break;
            from.key.assign(run.key(run.size() - 1));
            from.recno = run.recnos.back();
            // On to another part of the order.
            for (int skip = 0; skip < 20 && run.size() > 0; ++skip) {
                x->run_after(from, 512, run);
                if (run.size() == 0) break;
                from.key.assign(run.key(run.size() - 1));
                from.recno = run.recnos.back();
            }
        }
    }
    state.counters["longest_us"] = longest;
    state.counters["mean_us"] = reads ? total / static_cast<double>(reads) : 0;
}

}  // namespace

BENCHMARK(Walk_Open)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Walk_Scan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Walk_SeekSkip)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Walk_Stretch)->Iterations(1)->Unit(benchmark::kMillisecond);
