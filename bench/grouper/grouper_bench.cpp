// The cost of the КСГ grouper per bed: `FKSG2020` on beds of random diagnoses, services and criteria over
// a grouping map of the demo's size (a few rows) and of a realistic size (30,000 rows by default,
// TARVEL_BENCH_MAP rows otherwise; 900 groups). The books are written to a scratch folder under /tmp and
// opened exclusively as the reception opens its books. The counter "per_bed" is the time of one bed.
#include <cstdio>
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "intake/controls/grouper.hpp"
#include "intake/reception/context.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using namespace tarvel::intake;

namespace {

// Xorshift generator with a fixed seed, so the same order of calls draws the same numbers in each
// run. The state must stay non-zero, since zero would only ever yield zero. `next(n)` returns 0 to
// n-1 and needs n above zero.
struct Rng {
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::uint32_t next(std::uint32_t n) {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        return static_cast<std::uint32_t>(s % n);
    }
};

// Spreads i over letter, two digits and last digit, so codes stay distinct for i below 23,400. For
// i = 2345: 2345 % 26 = 5 gives F, 2345 / 26 % 90 = 0 gives 10, 2345 / 2340 = 1, hence "F10.1".
std::string mkb(std::uint32_t i) {
    return std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(10 + i / 26 % 90) + "." +
           std::to_string(i / 2340 % 10);
}
// For i = 185: 185 % 90 = 5 gives 15 and 185 / 90 = 2 gives 102, hence "A16.15.102". Ten
// characters for each i below kServices, within the 16 of MEDUS_ID.
std::string service(std::uint32_t i) { return "A16." + std::to_string(10 + i % 90) + "." + std::to_string(100 + i / 90); }
std::string criterion(std::uint32_t i) { return "it" + std::to_string(i); }

// The first call makes the folder; later calls return the same path, so the books of every run
// share it.
const std::string& folder() {
    static std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "tarvel-gbench-XXXXXX").string();
        std::string d = ::mkdtemp(t.data());
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return d;
    }();
    return dir;
}

// Makes an empty table and its indexes before `row` adds anything. Files are numbered from 1 and
// added back in the order of `keys`, so order n is keys[n-1] and the first one controls. With no
// keys, as for SRC, both loops do nothing.
dbf::Area* book(const std::string& alias, const std::vector<dbf::FieldInfo>& fields,
                const std::vector<std::string>& keys) {
    // The grouper is handed no areas, so the books are opened in the global workspace under their
    // aliases. Closing the alias first lets a repeated layout replace the table of an earlier one.
    auto& ws = dbf::Workspace::global();
    ws.close(alias);
    const std::string file = folder() + "/" + alias;
    dbf::Table::create(file + ".DBF", fields);
    ws.select(0);
    dbf::Area* a = ws.use(file + ".DBF", alias, dbf::kExclusive);
    for (std::size_t i = 0; i < keys.size(); ++i) a->order_create(file + std::to_string(i + 1) + ".NTX", keys[i]);
    a->order_clear();
    for (std::size_t i = 0; i < keys.size(); ++i) a->order_add(file + std::to_string(i + 1) + ".NTX");
    a->set_order(1);
    return a;
}

// Values go by position into fields 1, 2 and so on, so their order must follow the table's field
// list. A failed write ends the process, because timings over incomplete books would mean nothing.
void row(dbf::Area* a, const std::vector<Value>& values) {
    bool ok = a->append();
    // `put` stands before `&& ok`, so it is called for each value even after a failure, and one
    // failure keeps ok false.
    for (std::size_t i = 0; i < values.size(); ++i) ok = a->put(static_cast<int>(i + 1), values[i]) && ok;
    if (!ok || !a->commit()) {
        std::fprintf(stderr, "grouper bench: cannot write its books\n");
        std::exit(1);
    }
}

// kGroups must stay below 1000: KSG_ID has three digits. kCodes is under the 23,400 distinct codes
// of `mkb`.
constexpr std::uint32_t kGroups = 900, kCodes = 12000, kServices = 3000, kBeds = 500;

// The books of a map of `rows` rows, and `kBeds` beds in the working copy.
void lay_out(std::uint32_t rows) {
    // Earlier than the beds' dates in May 2023; the rows that carry it leave DATE_END empty.
    const Date from = Date::ymd(2020, 1, 1);
    dbf::Area* k = book("KSG",
                        {{"USL_OK", 'N', 1, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0}, {"KSG_NUM", 'C', 6, 0},
                         {"KSG_NUM2", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"MODEL", 'N', 2, 0}, {"KZ", 'N', 8, 5},
                         {"KOEF_UP", 'N', 6, 3}, {"KOEF_UP2", 'N', 6, 3}, {"DZP", 'N', 6, 4}, {"PARAM_EX", 'C', 40, 0},
                         {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
                        {"STR(USL_OK,1)+STR(KPG_ID,3)+STR(KSG_ID,3)+DTOS(DATE_BEG)",
                         "STR(USL_OK,1)+STR(KSG_ID,3)+DTOS(DATE_BEG)"});
    // For g = 123: kpg = 1 + 123 % 40 = 4, num2 = "st04.123" and KZ = (50 + 123) / 100 = 1.73.
    // KSG_ID runs from 1 to 900 without gaps, so each group drawn for the map below has its row
    // here.
    for (std::uint32_t g = 1; g <= kGroups; ++g) {
        const long kpg = 1 + g % 40;
        char num2[16];
        std::snprintf(num2, sizeof num2, "st%02ld.%03u", kpg, g % 1000);
        row(k, {Value(Num(1)), Value(Num(kpg)), Value(Num(static_cast<long>(g))), Value(std::to_string(g)), Value(std::string(num2)),
                Value(std::string("Group")), Value(Num(12)), Value(Num(static_cast<long>(50 + g % 300)) / Num(100)),
                Value(Num(1)), Value(Num(1)), Value(Num()), Value(std::string()), Value(from), Value(Date())});
    }
    dbf::Area* m = book("KSG_MAP",
                        {{"USL_OK", 'N', 1, 0}, {"MEDUS_ID", 'C', 16, 0}, {"COD_MKB", 'C', 7, 0},
                         {"COD_MKB1", 'C', 7, 0}, {"COD_MKB2", 'C', 7, 0}, {"AGE", 'C', 1, 0}, {"SEX", 'C', 1, 0},
                         {"LOS", 'C', 1, 0}, {"CRIT_EX", 'C', 20, 0}, {"FRAC_CODE", 'C', 7, 0},
                         {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}, {"KSG_ID", 'N', 3, 0},
                         {"KSG_NUM2", 'C', 10, 0}, {"ID", 'N', 7, 0}},
                        {"STR(USL_OK,1)+MEDUS_ID+COD_MKB+COD_MKB1+COD_MKB2+AGE+SEX+LOS+CRIT_EX+FRAC_CODE+"
                         "DTOS(DATE_BEG)"});
    // One stream serves the map and then the beds. The same `rows` gives the same data on each
    // call, but another map size also changes the beds, and an added draw shifts everything after
    // it.
    Rng rng;
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint32_t kind = rng.next(10);
        // 6 in 10 rows by diagnosis (some with an age or a criterion), 4 in 10 by service (some with a
        // diagnosis).
        const std::string svc = kind >= 6 ? service(rng.next(kServices)) : std::string();
        // Kind 9 is the one that carries both a service and a diagnosis; kinds 6 to 8 leave the
        // diagnosis empty.
        const std::string main = kind < 6 || kind == 9 ? mkb(rng.next(kCodes)) : std::string();
        const std::string age = kind == 1 ? std::string(1, static_cast<char>('1' + rng.next(6))) : std::string();
        const std::string crit = kind == 2 || kind == 8 ? criterion(rng.next(200)) : std::string();
        row(m, {Value(Num(1)), Value(svc), Value(main), Value(std::string()), Value(std::string()), Value(age),
                Value(std::string()), Value(std::string()), Value(crit), Value(std::string()), Value(from),
                Value(Date()), Value(Num(static_cast<long>(1 + rng.next(kGroups)))), Value(std::string()), Value(Num(static_cast<long>(i + 1)))});
    }
    dbf::Area* spc = book("KSG_SPC",
                          {{"COD_SPEC", 'N', 4, 0}, {"STAC_ID", 'N', 2, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0},
                           {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
                          {"STR(COD_SPEC,4)+STR(STAC_ID,2)+DTOS(DATE_BEG)", "STR(KPG_ID,3)+STR(KSG_ID,3)"});
    // COD_SPEC 2001 is the value all the beds carry.
    row(spc, {Value(Num(2001)), Value(Num(1)), Value(Num()), Value(Num()), Value(from), Value(Date())});
    // Stays without rows, so a seek in it finds nothing.
    book("KSG_SEL",
         {{"USL_OK", 'N', 1, 0}, {"KSG_ID1", 'N', 3, 0}, {"KSG_ID2", 'N', 3, 0}, {"DATE_BEG", 'D', 8, 0},
          {"DATE_END", 'D', 8, 0}},
         {"STR(USL_OK,1)+STR(KSG_ID1,3)+STR(KSG_ID2,3)+DTOS(DATE_BEG)"});
    dbf::Area* bs = book("KSG_BS",
                         {{"STAC_ID", 'N', 2, 0}, {"COD_SPEC", 'N', 4, 0}, {"BS", 'N', 12, 2}, {"NFZ", 'N', 6, 3},
                          {"KOEF_PRI", 'N', 6, 3}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
                         {"STR(STAC_ID,2)+STR(COD_SPEC,4)+DTOS(DATE_BEG)"});
    // COD_SPEC is zero here, not the beds' 2001.
    row(bs, {Value(Num(1)), Value(Num()), Value(Num(26500)), Value(Num()), Value(Num()), Value(from), Value(Date())});
    dbf::Area* src = book("SRC",
                          {{"USL_OK", 'N', 2, 0}, {"PURPOSE", 'C', 2, 0}, {"MODEL_ID", 'N', 2, 0}, {"SEX", 'N', 1, 0},
                           {"DATE", 'D', 8, 0}, {"DATE_POST", 'D', 8, 0}, {"BED_STAT", 'N', 4, 0},
                           {"RSLT", 'N', 3, 0}, {"COD_SPEC", 'N', 4, 0}, {"COD_MKB", 'C', 10, 0},
                           {"COD_MKB1", 'C', 40, 0}, {"COD_MKB2", 'C', 40, 0}, {"CRIT_EX", 'C', 40, 0},
                           {"MEDUS_ID", 'C', 80, 0}, {"MYKSG", 'N', 3, 0}, {"MYKPG", 'N', 3, 0}, {"LVL", 'C', 3, 0}},
                          {});
    for (std::uint32_t b = 0; b < kBeds; ++b) {
        std::string services;
        // n is drawn once, before the loop: 0 to 3 services, joined by "_", at most 32 of the
        // field's 80 characters.
        for (std::uint32_t j = 0, n = rng.next(4); j < n; ++j)
            services += (services.empty() ? "" : "_") + service(rng.next(kServices));
        // Braced values are evaluated left to right, which fixes the order of the draws. The
        // Cyrillic letter is converted to CP866, where it takes one byte, so the text fills the
        // two-byte PURPOSE exactly.
        row(src, {Value(Num(1)), Value(text::to_cp866("К ")), Value(Num(12)), Value(Num(static_cast<long>(1 + rng.next(2)))),
                  Value(Date::ymd(1950 + static_cast<int>(rng.next(70)), 3, 1)), Value(Date::ymd(2023, 5, 2)),
                  Value(Num(static_cast<long>(1 + rng.next(30)))), Value(Num(101)), Value(Num(2001)), Value(mkb(rng.next(kCodes))),
                  Value(rng.next(3) == 0 ? mkb(rng.next(kCodes)) : std::string()), Value(std::string()),
                  Value(rng.next(4) == 0 ? criterion(rng.next(200)) : std::string()), Value(services), Value(Num()),
                  Value(Num()), Value(std::string("1  "))});
    }
}

// The library may call this several times with growing iteration counts. Each call lays the books
// out anew, outside the timed loop.
void BM_GrouperPerBed(benchmark::State& state) {
    lay_out(static_cast<std::uint32_t>(state.range(0)));
    Reception r;
    r.CREDSTR = "\r\n        ";
    r.CYEARMONTH = "202305";
    r.NVID = 2;
    // Fetched after `lay_out`, which closes and reopens SRC.
    dbf::Area* src = dbf::Workspace::global().area("SRC");
    long found = 0;
    for (auto _ : state) {
        // One iteration is a pass over all kBeds beds.
        for (bool more = src->top(); more; more = src->skip()) {
            // A fresh state for each bed, so no result of the previous one carries over.
            r.record = RecordState{};
            r.record.recno = src->recno();
            r.record.DDATE_END = Date::ymd(2023, 5, 10);
            r.record.stay_type = 1;
            if (controls::FKSG2020(r, 1) > 0) ++found;
        }
    }
    // The inverted rate is time divided by beds: 4 iterations are 2000 beds, and in one second
    // that gives 0.0005 s per bed.
    state.counters["per_bed"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBeds, benchmark::Counter::kIsRate |
                                                                                 benchmark::Counter::kInvert);
    // The share of beds given a group, from 0 to 1, averaged over the iterations.
    state.counters["grouped"] = static_cast<double>(found) / static_cast<double>(state.iterations() * kBeds);
    dbf::Workspace::global().close_all();
}

// Text that is not a number gives 0, hence an empty map.
long map_rows() {
    const char* e = std::getenv("TARVEL_BENCH_MAP");
    return e ? std::strtol(e, nullptr, 10) : 30000;
}

}  // namespace

// The demo's map has six rows.
BENCHMARK(BM_GrouperPerBed)->Arg(6)->Unit(benchmark::kMillisecond);
// Registration runs before main, so TARVEL_BENCH_MAP must be set before the program starts.
BENCHMARK(BM_GrouperPerBed)->Arg(map_rows())->Unit(benchmark::kMillisecond);
