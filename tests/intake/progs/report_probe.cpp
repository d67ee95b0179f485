// A workstation that runs reports, for the tests of reports beside acceptances: the program's own start-up
// (with its settling of what a killed acceptance left) and report functions on a headless console, every
// question answered as the report tests answer it, every document captured instead of shown.
//   report-probe FOLDER YEAR MONTH REPORTS [GO]
// FOLDER is the workstation's program folder (its DAT/SETUP.DBF names the shared folders); REPORTS a
// comma-separated list of: cert (the payment certificate of МО 1 for MONTH), totals (the period totals of the
// territory of Светлоград for the year), mo (the one-МО report of МО 1 for MONTH); "cert@5", "mo@5" for МО 5;
// mohosp (МО 1's one-МО report of its hospital), certatt (МО 1's certificate of the lines by attachment),
// totalsamb (the period totals of the ambulance, whose printing is refused). With GO, the program
// starts, opens the year, makes the file GO.ready and waits until GO exists before it runs the reports: a
// program open since before. Prints for each report "== name", then each document ("DOC title" and its
// lines) and each message told ("TOLD text"), in UTF-8.
// PROBE_HOLD="<text>@<file>" leaves the first box whose text holds <text> waiting (as an operator away from
// the desk): the probe makes "<file>.ready" and answers once <file> exists. PROBE_ESC=1 puts an Esc in the
// key buffer before the reports (an operator who ends a wait). PROBE_SLOW=<file> holds the year, as a report
// does while it reads, once the year is open: the probe makes "<file>.ready", gives the year back once <file>
// exists, then runs the reports.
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
#include "reports/dialog/openers.hpp"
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

void run_report(const std::string& full, const std::string& year, int month) {
    g_out += "== " + full + "\n";
    const auto at = full.find('@');
    const std::string name = full.substr(0, at);
    const long mo = at == std::string::npos ? 1 : std::atol(full.c_str() + at + 1);
    std::vector<std::string> text;
    if (name == "cert") {
        if (to_lpu(mo)) reports::MAKEDOC(9, period(month, month), text);
    } else if (name == "certatt") {
        reports::ReportValues v = period(month, month);
        v.vidatt = 2;
        if (to_lpu(mo)) reports::MAKEDOC(9, v, text);
    } else if (name == "totals" || name == "totalsamb") {
        reports::ReportValues v = period(1, 12);
        if (name == "totalsamb") v.vid = 4;
        if (to_lpu(900)) reports::MAKEDOC(4, v, text);
    } else if (name == "mo" || name == "mohosp") {
        if (!to_lpu(mo)) return;
        Vars::global().set("NSETMONTH", Value(month));
        Vars::global().set("CFILEYEAR", Value(year));
        Vars::global().set("MYPLACE", Value(name == "mo" ? 1 : 5));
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
    std::string hold_text, hold_file;
    if (const char* h = std::getenv("PROBE_HOLD")) {
        const std::string s = h;
        hold_text = s.substr(0, s.rfind('@'));
        hold_file = s.substr(s.rfind('@') + 1);
    }
    ui::set_message_route([&](std::string_view text, std::string_view buttons, int, int) -> std::optional<int> {
        const std::string t = text::to_utf8(text);
        if (!hold_file.empty() && t.find(hold_text) != std::string::npos) {
            std::ofstream(hold_file + ".ready") << "ready\n";
            while (!std::filesystem::exists(hold_file)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            hold_file.clear();
        }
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
        if (const char* slow = std::getenv("PROBE_SLOW")) {
            const reports::ReportReads reads;
            if (reads) {
                std::ofstream(std::string(slow) + ".ready") << "ready\n";
                while (!std::filesystem::exists(slow)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (const char* esc = std::getenv("PROBE_ESC"); esc && std::string(esc) == "1") term::con().put_key(term::K_ESC);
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
