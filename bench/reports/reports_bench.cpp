// The reports over a large year of statement lines, beside the engine's walk of the same lines.
//
// Lays the demo installation out in a temporary folder with a register of 20 МО in two territories (10 each)
// and five insurers laid over the demo's, then for each size (default 100,000 and 1,000,000 lines) makes the
// year table ved2024.dbf as receptions leave it (each МО's statement of a month appended in turn, the entry's
// four orders) filled with generated lines: the polyclinic's places 1, 2, 6 and 7 with their purposes, the
// hospital's places 5 and 4, the demo's specialities, five insurers' financing keys and the uninsured key,
// dispensarisation, appeal, over-plan, treatment-date and additional-tariff markers. Making it is not timed.
// Then times, each in a process of its own with its peak memory (maximum resident size), from the dialog's
// button to the documents' laid-out text, the program started on a headless console with every question
// answered as the report tests answer it:
//   - the period totals (mode 4), kind 1, the whole year, all territories (from the navigator's list of
//     territories, as F9 there runs it);
//   - the consolidated certificate (mode 10), the polyclinic, all territories, the first quarter;
//   - the summary report (mode 6), the polyclinic, one territory, the first quarter;
//   - the one-МО report of the polyclinic (F8 of an МО's statements), one МО, March;
//   - the consolidated certificate of one МО, March;
// and beside them the engine's walk (the floor): the whole table in record order, and for each report the
// lines of its МО and months sought in the first order, each line's МО, month, place, insurer and sum read
// by place. The count printed with each report is the lines of its МО and months. The one-МО runs are timed
// a second time in the same process (an operator's next report of a session).
//   tarvel-reports-bench [LINES ...]
// Prints one line per run; exit status 1 on a failure. TARVEL_BENCH_KEEP=1 keeps the folder; TARVEL_BENCH_ONLY
// (a comma-separated list of the run names: scan, totals, svod10, svod6, mo, svod10mo) runs only those;
// TARVEL_BENCH_FOLDER=FOLDER runs again on the installation and table of a kept folder, making nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "install/install.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "reports/certificates/install.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/summary/forms.hpp"
#include "reports/summary/svod6.hpp"
#include "reports/summary/svod7.hpp"
#include "reports/totals/svod4.hpp"
#include "reports/totals/svodlpu.hpp"
#include "reports/totals/svodlpu_rows.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"
#include "shell/startup.hpp"
#include "shell/viewer.hpp"
#include "shell/year.hpp"
#include "ui/browse.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

using namespace tarvel;
namespace fs = std::filesystem;

namespace {

const char* const kYear = "2024";
constexpr int kMo = 20;        // МО 1-10 in territory 900, 11-20 in territory 910
constexpr int kOneMo = 3;      // the МО of the one-МО runs
constexpr int kOneMonth = 3;   // and their month

fs::path root;
std::string home;
term::Headless* headless = nullptr;

// ---- the installation ------------------------------------------------------------------------------------

void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The rows laid over the demo's: the register, the insurers, their financing keys, empty year tables.
void write_rows(const fs::path& dir) {
    fs::create_directories(dir);
    std::string lpu = "NPP;NPPPREV;NAME;MCOD;CATEGORY;FOMC;VEDOMST;MASTER;NOR_PAY;ZATO;TYPE1;TYPE2;DATE_END;FIN_END\n"
                      "900;0;г. Светлоград;;0;T;0;0;0;0;F;F;;\n"
                      "910;0;Озерский муниципальный район;;0;T;0;0;0;0;F;F;;\n";
    const char* kinds[] = {"Городская поликлиника", "Городская больница", "Районная больница", "Медицинский центр"};
    for (int mo = 1; mo <= kMo; ++mo) {
        const bool city = mo <= kMo / 2;
        lpu += std::to_string(mo) + ";" + (city ? "900" : "910") + ";ГБУЗ \"" + kinds[mo % 4] + " № " +
               std::to_string(mo) + (city ? " г. Светлограда" : " Озерского района") + "\";" +
               std::to_string(740000 + mo) + ";" + std::to_string(1 + mo % 3) + ";T;1;0;0;0;T;" +
               (mo % 4 == 1 ? "T" : "F") + ";;\n";
    }
    write(dir / "LPU.csv", lpu);
    write(dir / "SMO.csv",
          "NPP;NAME;DATE_END;PRIZN_OLD;PRIZN_POP;SMO_ASSIGN;END_ASSIGN\n"
          "3;АО \"СК Надежда-Мед\";;F;2;0;\n"
          "5;ООО \"СМК Светлоград-Полис\";;F;2;0;\n"
          "12;АО \"Страховая компания Уральский щит\";;F;2;0;\n"
          "15;ООО \"МСК Озерье\";;F;2;0;\n"
          "21;АО \"Медицинская страховая компания Заречье\";;F;2;0;\n");
    write(dir / "FNS.csv",
          "NPPLPU;SMOFIN;SMO;STAC;POP;YEARBEG;MONTHBEG;YEAREND;MONTHEND\n"
          "0;3;3;2;2;2010;1;0;0\n0;5;5;2;2;2010;1;0;0\n0;12;12;2;2;2010;1;0;0\n0;15;15;2;2;2010;1;0;0\n"
          "0;21;21;2;2;2010;1;0;0\n");
    write(dir / (std::string("VED") + kYear + ".csv"), "NPPLPU;MONTH;PLACE\n");
    write(dir / (std::string("PAR") + kYear + ".csv"), "NPPLPU;MONTH;PURPOSE\n");
}

std::string ved_file() { return home + "DAT/ved" + kYear + ".dbf"; }

// The entry's orders of the year table, as the dictionary names them.
std::vector<std::pair<std::string, std::string>> ved_orders() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : install::read_dictionary_source(TARVEL_SOURCE_DIR "/data/dictionary.txt"))
        if (e.name == "VED")
            for (const auto& ix : e.indexes)
                out.emplace_back(home + "DAT/ved" + kYear + std::to_string(ix.n) + ".ntx", ix.key);
    return out;
}

// Fills the year table with `lines` generated lines and builds its orders.
bool make_table(long lines) {
    {
        std::unique_ptr<dbf::Table> t = dbf::Table::open(ved_file(), dbf::kExclusive);
        if (!t) return false;
        auto at = [&](const char* name) { return t->field_index(name); };
        const int NPPLPU = at("NPPLPU"), MONTH = at("MONTH"), PLACE = at("PLACE"), PURPOSE = at("PURPOSE"),
                  NPPDOCTOR = at("NPPDOCTOR"), NPPSMO = at("NPPSMO"), SMOFIN = at("SMOFIN"), ATTACH = at("ATTACH"),
                  CATEGORY = at("CATEGORY"), PR = at("PR"), DATE_LECH = at("DATE_LECH"), OVER_MZ = at("OVER_MZ"),
                  DISP_TYP = at("DISP_TYP"), DETAIL = at("DETAIL"), OBR_VIS = at("OBR_VIS"), TAR1_T = at("TAR1_T"),
                  OVER_BASE = at("OVER_BASE"), VISIT = at("VISIT"), BED_DAY = at("BED_DAY"), UET_ALL = at("UET_ALL"),
                  SUMMA = at("SUMMA"), SUM_K = at("SUM_K"), SUMV2 = at("SUMV2"), TAR1_S = at("TAR1_S"),
                  KSG = at("KSG"), DATE_TAR = at("DATE_TAR");
        struct Payer {
            const char* key;
            int smo;
        };
        const Payer payers[] = {{" 3_2_ 3", 3}, {" 5_2_ 5", 5}, {"12_2_12", 12}, {"15_2_15", 15}, {"21_2_21", 21}, {"-1", 0}};
        struct Place {
            int place;
            const char* purposes[2];
            std::vector<int> doctors;
        };
        const Place places[] = {
            {1, {"Л ", "П "}, {1001, 1002, 1003, 1004, 2401, 2404, 2405, 9001, 9003}},
            {2, {"Л ", "П "}, {1001, 1002, 2405}},
            {6, {"Д ", "Д "}, {3001}},
            {7, {"Л ", "П "}, {4001}},
            {5, {"К ", "К "}, {2001, 2002, 2003, 2020}},
            {4, {"К ", "К "}, {2010}},
        };
        // Shares of the places in tenths of a percent: polyclinic 55%, home 10%, day stay 8%, stomatology 12%,
        // round-the-clock 10%, reanimation 5%.
        const int share[] = {550, 100, 80, 120, 100, 50};
        std::vector<std::string> purposes[6];
        for (int p = 0; p < 6; ++p)
            for (const char* s : places[p].purposes) purposes[p].push_back(text::to_cp866(s));
        std::mt19937 rng(20240301);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto money = [&](int max_roubles) {
            return Value(Num(static_cast<long long>(100 + rng() % (max_roubles * 100))) / Num(100), 2);
        };
        // Each МО's statement of a month is appended in turn, the МО of a month in an order of their own; an
        // МО's month holds between half and one and a half of the average.
        std::vector<char> rec(t->record_len());
        const long per = lines / (12 * kMo);
        long left = lines;
        for (int month = 1; month <= 12 && left > 0; ++month) {
            std::vector<int> mos;
            for (int mo = 1; mo <= kMo; ++mo) mos.push_back(mo);
            std::shuffle(mos.begin(), mos.end(), rng);
            for (std::size_t i = 0; i < mos.size() && left > 0; ++i) {
                const bool last = month == 12 && i + 1 == mos.size();
                long n = last ? left : std::min(left, per / 2 + static_cast<long>(rng() % static_cast<unsigned long>(per + 1)));
                left -= n;
                const int mo = mos[i];
                for (; n > 0; --n) {
                    t->blank(rec.data());
                    int roll = pick(1000), p = 0;
                    while (roll >= share[p]) roll -= share[p++];
                    const Place& pl = places[p];
                    const int payer = pick(20) == 0 ? 5 : pick(5);
                    const bool hospital = pl.place == 4 || pl.place == 5;
                    const bool disp = pl.place == 1 && pick(12) == 0;
                    const int attach = pick(6) == 0 ? 1 + pick(kMo) : mo;
                    bool ok = t->put(rec.data(), NPPLPU, Value(mo)) && t->put(rec.data(), MONTH, Value(month)) &&
                              t->put(rec.data(), PLACE, Value(pl.place)) &&
                              t->put(rec.data(), PURPOSE, Value(purposes[p][static_cast<std::size_t>(pick(2))])) &&
                              t->put(rec.data(), NPPDOCTOR, Value(pl.doctors[static_cast<std::size_t>(pick(static_cast<int>(pl.doctors.size())))])) &&
                              t->put(rec.data(), NPPSMO, Value(payers[payer].smo)) &&
                              t->put(rec.data(), SMOFIN, Value(payers[payer].key)) &&
                              t->put(rec.data(), ATTACH, Value(attach)) &&
                              t->put(rec.data(), CATEGORY, Value(1 + mo % 3)) && t->put(rec.data(), PR, Value(100)) &&
                              t->put(rec.data(), OVER_MZ, Value(pick(25) == 0 ? 1 : 0)) &&
                              t->put(rec.data(), OBR_VIS, Value(!hospital && !disp && pick(8) == 0 ? 1 : 0)) &&
                              t->put(rec.data(), DATE_TAR, Value(Date::ymd(2024, 1, 1))) &&
                              t->put(rec.data(), SUMMA, hospital ? money(40000) : money(2000));
                    ok = ok && t->put(rec.data(), SUM_K, hospital ? money(40000) : money(2000));
                    if (hospital) ok = ok && t->put(rec.data(), BED_DAY, Value(1 + pick(14))) &&
                                      t->put(rec.data(), KSG, Value(10 + pick(20))) &&
                                      t->put(rec.data(), VISIT, Value(1));
                    else if (pl.place == 6) ok = ok && t->put(rec.data(), BED_DAY, Value(1 + pick(10))) &&
                                                t->put(rec.data(), VISIT, Value(1));
                    else ok = ok && t->put(rec.data(), VISIT, Value(1 + pick(4)));
                    if (pl.place == 7) ok = ok && t->put(rec.data(), UET_ALL, money(10));
                    if (disp) ok = ok && t->put(rec.data(), DISP_TYP, Value(1 + pick(4))) &&
                                  t->put(rec.data(), DETAIL, Value(pick(3) == 0 ? 0 : 1)) &&
                                  t->put(rec.data(), SUMV2, money(1500));
                    if (pick(30) == 0) ok = ok && t->put(rec.data(), DATE_LECH, Value(Date::ymd(2024, month, 1)));
                    if (pick(50) == 0) ok = ok && t->put(rec.data(), TAR1_T, Value(1)) && t->put(rec.data(), TAR1_S, money(300));
                    if (pick(40) == 0) ok = ok && t->put(rec.data(), OVER_BASE, Value(std::array{8, 9, 10, 11}[static_cast<std::size_t>(pick(4))]));
                    if (!ok || !t->append(rec.data())) return false;
                }
            }
        }
        t->flush();
    }
    dbf::Workspace ws;
    dbf::Area* a = ws.use(ved_file(), "VED", dbf::kExclusive);
    return a && a->orders_create(ved_orders());
}

// ---- a run of the program --------------------------------------------------------------------------------

// What a report run showed: its documents' laid-out lines, and the questions it asked.
struct Shown {
    long documents = 0, lines = 0;
    std::vector<std::string> asked, told;
};

// Starts the program on the installation (a headless console, operator 1, the year open) and runs `body` in
// place of the year's menu. Questions are answered from `answers` (text in UTF-8 -> button; 1 otherwise),
// keys waited for are taken from `keys`, then Esc.
void in_program(const std::map<std::string, int>& answers, std::deque<int> keys, Shown& shown,
                const std::function<void()>& body) {
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    term::Headless& hl = term::install_headless(25, 80);
    headless = &hl;
    Vars::global().clear();
    ui::create_program_variables(home);
    ui::prepare_desktop("03AP69");
    int idles = 0;
    hl.on_idle([&] {
        hl.feed(keys.empty() ? term::K_ESC : keys.front());
        if (!keys.empty()) keys.pop_front();
        return ++idles < 200;
    });
    reports::summary::install_summary();
    reports::summary::install_forms();
    reports::summary::install_registers();
    reports::certificates::install();
    reports::totals::install();
    ui::set_message_route([&](std::string_view text, std::string_view buttons, int, int) -> std::optional<int> {
        const std::string t = text::to_utf8(text);
        if (t.find("Подтвердите выход") != std::string::npos) return 2;
        if (buttons.empty()) {
            shown.told.push_back(t);
            return 1;
        }
        shown.asked.push_back(t);
        auto it = answers.find(t);
        return it == answers.end() ? 1 : it->second;
    });
    shell::set_view_capture([&](const shell::ViewedDoc& d) {
        ++shown.documents;
        if (d.report.none()) return;
        std::vector<std::string> lines;
        shell::FAADDTEXT(lines, d.report);
        for (auto& l : lines) shown.lines += !shell::_ATREPL_(l, false).empty();
    });
    shell::RunHooks h;
    h.login = [](int, bool) { return true; };
    h.current_operator = [] { return 1; };
    h.year_loop = [&] {
        shell::open_year(kYear);
        body();
    };
    shell::set_run_hooks(h);
    try {
        shell::MAIN_(Value(), Value(), Value(), Value());
    } catch (const ui::ProgramEnd&) {
    }
    shell::set_run_hooks({});
    dbf::Workspace::global().close_all();
}

bool to_lpu(long npp) {
    dbf::Area* l = dbf::ws().area("LPU");
    return l && dbf::seek_in(l, 1, Value(str(Num(npp), 4)));
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The questions of the reports, answered as their tests answer them.
std::map<std::string, int> answers() {
    return {{"Запрос|Посмотрим финансирование ч/з ВСЕ СМО?", 1},
            {"Запрос|Посмотрим Сводную справку по ВСЕМ СМО?", 1},
            {"Запрос|Показывать суммы без коэффициентов индексации в стационарах всех типов?", 2},
            {"Запрос|Исключить повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?", 2},
            {"Запрос|Включать данные о доп.финансировании из средств МБТ субъекта ?", 2},
            {"Запрос|Включать данные о доп.финансировании из средств МБТ субъекта/ФФОМС ?", 2}};
}

reports::ReportValues period(int beg, int end) {
    reports::ReportValues v;
    v.beg = beg, v.end = end, v.kvart = 0, v.typ = 0, v.vid = 1, v.vidoth = 3, v.vidfin = 3, v.vidpop = 3;
    v.feld = 2, v.vidmz = 2, v.vidmo = 0, v.vidpf = 2, v.vidstac = 0, v.vidtar = 1, v.vidatt = 1, v.profil = 0;
    return v;
}

// Runs mode `mode` from the navigator's list of territories (as its report keys do), `typ` 1: every row.
void from_territories(int mode, const reports::ReportValues& v) {
    dbf::Area* a = dbf::ws().area("LPU");
    a->set_order(2);
    a->seek(Value(str(Num(0), 4)));
    std::vector<ui::PTCOLUMN> cols{ui::shown_column(text::to_cp866("Наименование"), 35,
                                                    [a] { return Value(text::padr(fld::text(a, "NAME"), 35).substr(0, 35)); })};
    ui::PWDESC d;
    d.height = 10;
    d.title = text::to_cp866("Территории");
    d.mode = 5;
    auto keys = [&](int key, ui::PTTABLE& t) {
        if (key == term::K_F9) {
            a->go(t.recno);
            std::vector<std::string> text;
            reports::MAKEDOC(mode, v, text);
            t.exit = true;
            return;
        }
        ui::PTAPPLYKEY(key);
    };
    auto t = ui::XPTNEW(cols, keys, {}, {}, {}, [a] { return fld::n(a, "NPPPREV") == 0; },
                        [] { return Value(str(Num(0), 4)); }, d, {}, std::nullopt, true, {}, "LPU");
    // The list waits for its keys with a timeout: F9 is there before it starts.
    headless->feed(term::K_F9);
    ui::XPTRUN(*t, false, true);
    ui::XPTKILL(*t);
}

struct Report {
    const char* name;
    const char* title;
    std::deque<int> keys;                   // keys the run's menus get
    std::vector<int> mos, months;           // the lines it needs
    std::function<void()> run;
    // Run again in the same process, as an operator's second report of a session: a fresh process pays for
    // its first pages of memory (in a virtual machine a page fault may cost tens of µs).
    bool twice = false;
};

std::vector<int> range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
}

std::vector<Report> reports_run() {
    std::vector<Report> out;
    {
        reports::ReportValues v = period(1, 12);
        v.typ = 1;
        out.push_back({"totals", "period totals (mode 4), kind 1, the year, all territories", {},
                       range(1, kMo), range(1, 12), [v] { from_territories(4, v); }});
    }
    {
        reports::ReportValues v = period(1, 3);
        v.kvart = 1, v.typ = 2, v.vidoth = 1, v.vidrazr = 0;
        // The menu of its documents: the first.
        out.push_back({"svod10", "consolidated certificate (mode 10), all territories, a quarter", {term::K_ENTER},
                       range(1, kMo), range(1, 3), [v] {
                           std::vector<std::string> text;
                           if (to_lpu(1)) reports::MAKEDOC(10, v, text);
                       }});
    }
    {
        reports::ReportValues v = period(1, 3);
        v.kvart = 1, v.vidmz = 0;
        out.push_back({"svod6", "summary report (mode 6), one territory, a quarter", {term::K_ENTER}, range(1, kMo / 2), range(1, 3),
                       [v] {
                           std::vector<std::string> text;
                           if (to_lpu(900)) reports::MAKEDOC(6, v, text);
                       }});
    }
    out.push_back({"mo", "one-МО report (F8), polyclinic, a month", {}, {kOneMo}, {kOneMonth}, [] {
                       if (!to_lpu(kOneMo)) return;
                       Vars::global().set("NSETMONTH", Value(kOneMonth));
                       Vars::global().set("CFILEYEAR", Value(std::string(kYear)));
                       Vars::global().set("MYPLACE", Value(1));
                       reports::ReportValues v = reports::totals::mo_defaults(kYear);
                       v.vidmz = 2, v.vidfin = 3, v.vidsmp = 2;
                       reports::totals::build_mo_report(reports::totals::mo_run(v));
                   }, true});
    {
        reports::ReportValues v = period(kOneMonth, kOneMonth);
        v.vidoth = 1, v.vidrazr = 0;
        out.push_back({"svod10mo", "consolidated certificate, one МО, a month", {}, {kOneMo}, {kOneMonth}, [v] {
                           std::vector<std::string> text;
                           if (to_lpu(kOneMo)) reports::MAKEDOC(10, v, text);
                       }, true});
    }
    return out;
}

// Runs `work` in a process of its own; its result (seconds, or < 0 for a failure) and peak memory in MB, and
// what the work put in `g_again` (the seconds of a second run, < 0 for none).
struct Outcome {
    double seconds = -1;
    double peak_mb = 0;
    long count = 0;
    double again = -1;
};
double g_again = -1;
template <class Work>
Outcome in_child(Work work) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        long count = 0;
        const double s = work(count);
        (void)!::write(fds[1], &s, sizeof s);
        (void)!::write(fds[1], &count, sizeof count);
        (void)!::write(fds[1], &g_again, sizeof g_again);
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(fds[1]);
    Outcome o;
    double s = -1;
    if (::read(fds[0], &s, sizeof s) == static_cast<ssize_t>(sizeof s)) o.seconds = s;
    if (::read(fds[0], &o.count, sizeof o.count) != static_cast<ssize_t>(sizeof o.count)) o.count = 0;
    if (::read(fds[0], &o.again, sizeof o.again) != static_cast<ssize_t>(sizeof o.again)) o.again = -1;
    ::close(fds[0]);
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) o.seconds = -1;
    o.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    return o;
}

// The engine's walk of the lines of `mos` in `months` (all: the whole table in record order), reading each
// line's МО, month, place, insurer and sum by place, the blocks of rows kept as a report keeps them; the
// lines it read in `count`.
double floor_walk(const std::vector<int>* mos, const std::vector<int>* months, long& count) {
    dbf::Workspace ws;
    dbf::Area* a = ws.use(ved_file(), "VED", dbf::kShared);
    if (!a) return -1;
    if (mos)
        for (const auto& [file, key] : ved_orders())
            if (!a->order_add(file)) return -1;
    // The rows of each МО's month are read from the file once, as a report reads them.
    a->table().reuse_blocks(true);
    const int npplpu = a->field_pos("NPPLPU"), month = a->field_pos("MONTH"), place = a->field_pos("PLACE"),
              smofin = a->field_pos("SMOFIN"), sum = a->field_pos("SUM_K");
    const auto t0 = std::chrono::steady_clock::now();
    Num total;
    long places = 0;
    std::size_t keys = 0;
    auto read = [&] {
        ++count;
        places += static_cast<long>(a->field_num(place).to_int());
        keys += a->field_text(smofin).size();
        total += a->field_num(sum);
    };
    if (!mos) {
        for (a->top(); !a->eof(); a->skip()) read();
    } else {
        for (int mo : *mos)
            for (int m : *months)
                for (bool ok = a->seek(Value(str(Num(mo), 4) + str(Num(m), 2)));
                     ok && !a->eof() && a->field_num(npplpu) == Num(mo) && a->field_num(month) == Num(m); ok = a->skip())
                    read();
    }
    const double s = seconds_since(t0);
    return places > 0 && keys > 0 && total > Num() ? s : -1.0;
}

bool wanted(const char* name) {
    const char* only = std::getenv("TARVEL_BENCH_ONLY");
    if (!only || !*only) return true;
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + name + ",") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    // A folder a run kept: its installation and table again, nothing made.
    const char* again = std::getenv("TARVEL_BENCH_FOLDER");
    const char* tmpdir = std::getenv("TMPDIR");
    std::string t = (fs::path(tmpdir && *tmpdir ? tmpdir : "/tmp") / "tarvel-reports-bench-XXXXXX").string();
    if (again && *again) t = again;
    else if (!::mkdtemp(t.data())) return 1;
    root = t;
    home = (root / "prg").string() + "/";
    const fs::path empty = root / "empty";
    if (again && *again) {
        std::unique_ptr<dbf::Table> ved = dbf::Table::open(ved_file(), dbf::kReadOnly);
        if (!ved) return 1;
        sizes = {static_cast<long>(ved->count())};
    } else {
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "home");
        // The installation is laid out by a process of its own, as the table is made: every run is forked
        // from this process, which so stays as small as it began (a larger one would hand each run pages
        // that it copies at its first write).
        const Outcome laid = in_child([&](long&) {
            write_rows(root / "rows");
            install::InstallOptions o;
            o.data_dir = TARVEL_SOURCE_DIR "/data";
            o.target = home;
            o.today = Date::today();
            o.rows_dir = (root / "rows").string();
            install::build_installation(o);
            dbf::Workspace::global().close_all();
            return 0.0;
        });
        if (laid.seconds < 0) return 1;
        fs::create_directories(empty);
        for (const auto& e : fs::directory_iterator(home + "DAT"))
            if (text::lower(e.path().filename().string()).rfind(std::string("ved") + kYear, 0) == 0)
                fs::copy_file(e.path(), empty / e.path().filename());
    }

    bool ok = true;
    for (long lines : sizes) {
        if (!again || !*again)
            for (const auto& e : fs::directory_iterator(empty))
                fs::copy_file(e.path(), fs::path(home + "DAT") / e.path().filename(), fs::copy_options::overwrite_existing);
        const Outcome made = again && *again ? Outcome{0, 0, 0} : in_child([&](long&) {
            Vars::global().clear();
            ui::create_program_variables(home);
            const auto t0 = std::chrono::steady_clock::now();
            return make_table(lines) ? seconds_since(t0) : -1.0;
        });
        if (made.seconds < 0) {
            std::fprintf(stderr, "%ld lines: the table could not be made\n", lines);
            ok = false;
            continue;
        }
        std::printf("%ld lines (table made in %.1f s)\n", lines, made.seconds);
        // The year on disk before any clock starts, as a fund's year lies: its writing out would otherwise
        // share the machine with the first runs.
        ::sync();
        if (wanted("scan")) {
            const Outcome scan = in_child([&](long& n) { return floor_walk(nullptr, nullptr, n); });
            if (scan.seconds < 0 || scan.count != lines) ok = false;
            std::printf("  %-62s %8.3f s  peak %7.1f MB  lines %ld\n", "engine walk of the whole table (record order)",
                        scan.seconds, scan.peak_mb, scan.count);
        }
        for (Report& r : reports_run()) {
            if (!wanted(r.name)) continue;
            const Outcome floor = in_child([&](long& n) { return floor_walk(&r.mos, &r.months, n); });
            Shown shown;
            const Outcome rep = in_child([&](long& documents) {
                double s = -1;
                long first = 0;  // the document lines of the first run
                in_program(answers(), r.keys, shown, [&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    r.run();
                    s = seconds_since(t0);
                    first = shown.lines;
                    if (r.twice) {
                        const auto t1 = std::chrono::steady_clock::now();
                        r.run();
                        g_again = seconds_since(t1);
                    }
                });
                documents = first;
                for (const auto& q : shown.asked) std::fprintf(stderr, "    asked: %s\n", q.c_str());
                for (const auto& m : shown.told) std::fprintf(stderr, "    told: %s\n", m.c_str());
                return shown.documents > 0 && shown.lines > 0 ? s : -1.0;
            });
            if (floor.seconds < 0 || rep.seconds < 0) ok = false;
            std::printf("  %-62s %8.3f s  peak %7.1f MB  (%ld document lines); its %ld lines walked in %.3f s, "
                        "%.1f times\n",
                        r.title, rep.seconds, rep.peak_mb, rep.count, floor.count, floor.seconds,
                        floor.seconds > 0 ? rep.seconds / floor.seconds : 0.0);
            if (r.twice) std::printf("  %-62s %8.3f s\n", "  the same again in the same process", rep.again);
            std::fflush(stdout);
        }
    }
    if (again && *again) return ok ? 0 : 1;
    if (!std::getenv("TARVEL_BENCH_KEEP")) fs::remove_all(root);
    else std::printf("kept: %s\n", root.c_str());
    return ok ? 0 : 1;
}
