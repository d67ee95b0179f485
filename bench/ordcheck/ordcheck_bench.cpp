// The year's opening over a large statement table, and the part of it that looks whether the orders name the
// last rows of their tables.
//
// Lays the demo installation out in a temporary folder, fills the statement table `VED` of the year of the
// previous month with generated rows (accepted month by month and МО by МО, as receptions leave them) and
// builds its four orders, opens the reference books as the start-up does, then times in one process:
//   - the year's opening (`open_year`) again and again, each after the year's tables were closed, as the
//     year loop does between two years;
//   - the look at the orders alone (`Area::orders_name_last_rows` of `VED` and `PAR`), on tables opened
//     afresh each time (so that no page of an index is cached by the open);
// and prints the median and mean of each and the look's share of the opening. Making the table is not
// timed; the files are in the system's cache, as they are for every opening but the first after a start of
// the machine.
//   tarvel-ordcheck-bench [ROWS [TIMES]]      (default 1,000,000 rows, 200 times)
// Exit status 1 on a failure. TARVEL_BENCH_KEEP=1 keeps the folder.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "install/install.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/dictionary.hpp"
#include "shell/year.hpp"
#include "ui/frame.hpp"

using namespace tarvel;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

// Fills `file` (a year's VED, empty) with `rows` rows and builds its four orders anew from their files' keys.
bool fill(const std::string& file, long rows) {
    {
        std::unique_ptr<dbf::Table> t = dbf::Table::open(file, dbf::kExclusive);
        if (!t) return false;
        auto at = [&](const char* name) { return t->field_index(name); };
        const int NPPLPU = at("NPPLPU"), MONTH = at("MONTH"), PLACE = at("PLACE"), PURPOSE = at("PURPOSE"),
                  NPPDOCTOR = at("NPPDOCTOR"), NPPSMO = at("NPPSMO"), ATTACH = at("ATTACH"), SUMMA = at("SUMMA");
        const int places[] = {1, 1, 1, 2, 5, 6, 7, 9, 10, 20};
        const char* purposes[] = {"Л ", "П ", "Д ", "К ", "Н "};
        std::mt19937 rng(20261215);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        std::vector<char> rec(t->record_len());
        // Rows of 12 months, each month's rows МО by МО (200 МО).
        const long per_mo = std::max(1L, rows / (12 * 200));
        for (long i = 0; i < rows; ++i) {
            const long chunk = i / per_mo;
            const int month = static_cast<int>(std::min(11L, chunk / 200)) + 1;
            const int mo = static_cast<int>(chunk % 200) + 1;
            t->blank(rec.data());
            const bool ok = t->put(rec.data(), NPPLPU, Value(mo)) && t->put(rec.data(), MONTH, Value(month)) &&
                            t->put(rec.data(), PLACE, Value(places[pick(10)])) &&
                            t->put(rec.data(), PURPOSE, Value(text::to_cp866(purposes[pick(5)]))) &&
                            t->put(rec.data(), NPPDOCTOR, Value(1000 + pick(400))) &&
                            t->put(rec.data(), NPPSMO, Value(1 + pick(12))) &&
                            t->put(rec.data(), ATTACH, Value(1 + pick(200))) &&
                            t->put(rec.data(), SUMMA, Value(Num(1 + pick(500000)) / Num(100), 2));
            if (!ok || !t->append(rec.data())) return false;
        }
        if (!t->flush()) return false;
    }
    dbf::Workspace ws;
    dbf::Area* a = ws.use(file, "FILL", dbf::kExclusive);
    if (!a) return false;
    std::vector<std::pair<std::string, std::string>> orders;
    const std::string base = file.substr(0, file.size() - 4);
    for (int n = 1; n <= 4; ++n) {
        const std::string ntx = base + std::to_string(n) + ".ntx";
        orders.emplace_back(ntx, dbf::Ntx::open(ntx, true, false)->header().key_expr);
    }
    return a->orders_create(orders);
}

struct Figures {
    double median = 0, mean = 0;
};
Figures figures(std::vector<double> v) {
    Figures f;
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    f.median = v[v.size() / 2];
    for (double x : v) f.mean += x;
    f.mean /= static_cast<double>(v.size());
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int times = argc > 2 ? std::atoi(argv[2]) : 200;
    const char* tmpdir = std::getenv("TMPDIR");
    std::string t = (fs::path(tmpdir && *tmpdir ? tmpdir : "/tmp") / "tarvel-ordcheck-bench-XXXXXX").string();
    if (!::mkdtemp(t.data())) return 1;
    const fs::path root = t;
    const std::string home = (root / "prg").string() + "/";
    fs::create_directories(root / "tmp");
    install::InstallOptions o;
    o.data_dir = TARVEL_SOURCE_DIR "/data";
    o.target = home;
    o.today = Date::today();
    install::build_installation(o);
    // The builder leaves the folder variables set as the start-up sets them.
    Vars::global().make_public("CPATHTMP", Value((root / "tmp").string() + "/"));

    Date prev = Date::ymd(o.today.year(), o.today.month(), 1) - 1;
    const std::string year = std::to_string(prev.year());
    const std::string ved = home + "DAT/ved" + year + ".dbf";
    const auto t0 = Clock::now();
    if (!fill(ved, rows)) {
        std::fprintf(stderr, "the table could not be made\n");
        return 1;
    }
    std::printf("VED%s: %ld rows, made in %.1f s\n", year.c_str(), rows, micros(t0) / 1e6);
    std::fflush(stdout);

    auto& ws = dbf::Workspace::global();
    shell::OPENFILES();
    auto close_year = [&] {
        for (const char* alias : {"VED", "PAR"})
            if (ws.area(alias)) ws.close(alias);
    };
    std::vector<double> open, look;
    bool ok = true;
    for (int i = 0; i < times && ok; ++i) {
        close_year();
        const auto a = Clock::now();
        ok = shell::open_year(year);
        open.push_back(micros(a));
        close_year();
        // The look alone, on tables opened afresh as the opening opens them.
        double spent = 0;
        for (const char* name : {"VED", "PAR"}) {
            const std::string file = home + "DAT/" + text::lower(name) + year;
            ws.select(0);
            dbf::Area* area = ws.use(file, name, dbf::kShared);
            if (!area) {
                ok = false;
                break;
            }
            for (int n = 1; n <= 4; ++n) area->order_add(file + std::to_string(n));
            const auto b = Clock::now();
            ok = ok && area->orders_name_last_rows();
            spent += micros(b);
        }
        look.push_back(spent);
    }
    close_year();
    if (!ok) std::fprintf(stderr, "the year's opening failed or found its orders lacking\n");
    const Figures fo = figures(open), fl = figures(look);
    std::printf("year's opening: median %.0f us, mean %.0f us (%d times)\n", fo.median, fo.mean, times);
    std::printf("look at the orders (VED and PAR): median %.0f us, mean %.0f us: %.1f %% of the opening's median\n",
                fl.median, fl.mean, fo.median > 0 ? 100.0 * fl.median / fo.median : 0.0);
    if (!std::getenv("TARVEL_BENCH_KEEP")) fs::remove_all(root);
    return ok ? 0 : 1;
}
