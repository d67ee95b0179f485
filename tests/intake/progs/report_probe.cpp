// A workstation that runs reports, for the tests of reports beside acceptances: the program's own start-up
// (with its settling of what a killed acceptance left) and report functions on a headless console, every
// question answered as the report tests answer it, every document captured instead of shown.
//   report-probe FOLDER YEAR MONTH REPORTS [GO]
// FOLDER is the workstation's program folder (its DAT/SETUP.DBF names the shared folders); REPORTS a
// comma-separated list of: cert (the payment certificate of МО 1 for MONTH), totals (the period totals of the
// territory of Светлоград for the year), mo (the one-МО report of МО 1 for MONTH). With GO, the program
// starts, opens the year, makes the file GO.ready and waits until GO exists before it runs the reports: a
// program open since before. Prints for each report "== name", then each document ("DOC title" and its
// lines) and each message told ("TOLD text"), in UTF-8.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "intake/acceptance/accept.hpp"
#include "platform/dbf/dbf.hpp"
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
#include "shell/startup.hpp"
#include "shell/viewer.hpp"
#include "shell/year.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

using namespace tarvel;

namespace {

std::string g_out;

bool to_lpu(long npp) {
    dbf::Area* l = dbf::ws().area("LPU");
    return l && dbf::seek_in(l, 1, Value(str(Num(npp), 4)));
}

reports::ReportValues period(int beg, int end) {
    reports::ReportValues v;
    v.beg = beg, v.end = end, v.kvart = 0, v.typ = 0, v.vid = 1, v.vidoth = 3, v.vidfin = 3, v.vidpop = 3;
    v.feld = 2, v.vidmz = 2, v.vidmo = 0, v.vidpf = 2, v.vidstac = 0, v.vidtar = 1, v.vidatt = 1, v.profil = 0;
    return v;
}

void run_report(const std::string& name, const std::string& year, int month) {
    g_out += "== " + name + "\n";
    std::vector<std::string> text;
    if (name == "cert") {
        if (to_lpu(1)) reports::MAKEDOC(9, period(month, month), text);
    } else if (name == "totals") {
        if (to_lpu(900)) reports::MAKEDOC(4, period(1, 12), text);
    } else if (name == "mo") {
        if (!to_lpu(1)) return;
        Vars::global().set("NSETMONTH", Value(month));
        Vars::global().set("CFILEYEAR", Value(year));
        Vars::global().set("MYPLACE", Value(1));
        reports::ReportValues v = reports::totals::mo_defaults(year);
        v.vidmz = 2, v.vidfin = 3, v.vidsmp = 2;
        reports::totals::build_mo_report(reports::totals::mo_run(v));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: report-probe FOLDER YEAR MONTH REPORTS [GO]\n");
        return 2;
    }
    std::string home = argv[1];
    if (home.back() != '/') home += '/';
    const std::string year = argv[2];
    const int month = std::atoi(argv[3]);
    std::vector<std::string> names;
    {
        std::stringstream list(argv[4]);
        for (std::string n; std::getline(list, n, ',');) names.push_back(n);
    }
    const std::string go = argc > 5 ? argv[5] : "";

    term::Headless& hl = term::install_headless(25, 80);
    ui::create_program_variables(home);
    ui::prepare_desktop("03AP69");
    int idles = 0;
    hl.on_idle([&] {
        hl.feed(term::K_ESC);
        return ++idles < 200;
    });
    reports::summary::install_summary();
    reports::summary::install_forms();
    reports::summary::install_registers();
    reports::certificates::install();
    reports::totals::install();
    const std::map<std::string, int> answers = {
        {"Запрос|Посмотрим финансирование ч/з ВСЕ СМО?", 1},
        {"Запрос|Посмотрим Справку по ВСЕМ СМО?", 1},
        {"Запрос|Посмотрим Сводную справку по ВСЕМ СМО?", 1},
        {"Запрос|Показывать суммы без коэффициентов индексации в стационарах всех типов?", 2},
        {"Запрос|Исключить повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?", 2},
        {"Запрос|Включать данные о доп.финансировании из средств МБТ субъекта ?", 2},
        {"Запрос|Включать данные о доп.финансировании из средств МБТ субъекта/ФФОМС ?", 2}};
    ui::set_message_route([&](std::string_view text, std::string_view buttons, int, int) -> std::optional<int> {
        const std::string t = text::to_utf8(text);
        if (t.find("Подтвердите выход") != std::string::npos) return 2;
        // The operator's question whether to set a journal aside: "Нет", unless TARVEL_PROBE_SET_ASIDE is set.
        if (t.find("|Отложить журнал?") != std::string::npos) {
            g_out += "ASKED " + t + "\n";
            return std::getenv("TARVEL_PROBE_SET_ASIDE") ? 1 : 2;
        }
        if (buttons.empty()) {
            g_out += "TOLD " + t + "\n";
            return 1;
        }
        auto it = answers.find(t);
        return it == answers.end() ? 1 : it->second;
    });
    shell::set_view_capture([&](const shell::ViewedDoc& d) {
        g_out += "DOC " + text::to_utf8(d.title) + "\n";
        if (d.report.none()) return;
        std::vector<std::string> lines;
        shell::FAADDTEXT(lines, d.report);
        for (auto& l : lines) g_out += text::to_utf8(l) + "\n";
    });
    // The start-up puts right what a killed acceptance left, as the program's does.
    shell::set_recovery([] { intake::recover_acceptances(); });
    shell::RunHooks h;
    h.login = [](int, bool) { return true; };
    h.current_operator = [] { return 1; };
    h.year_loop = [&] {
        shell::open_year(year);
        if (!go.empty()) {
            std::ofstream(go + ".ready") << "ready\n";
            while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (const auto& n : names) run_report(n, year, month);
    };
    shell::set_run_hooks(h);
    try {
        shell::MAIN_(Value(), Value(), Value(), Value());
    } catch (const ui::ProgramEnd&) {
    }
    std::fwrite(g_out.data(), 1, g_out.size(), stdout);
    std::fflush(stdout);
    return 0;
}
