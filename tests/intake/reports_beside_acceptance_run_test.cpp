// Reports beside acceptances, with real processes: a workstation's reports (the payment certificate of МО 1
// for the statement's month, the period totals of its territory for the year, the one-МО report) print each
// month as it was before an acceptance or as accepted, never half replaced. The year holds МО 1's month as
// 3,000 polyclinic lines that the real `tarvel A <file> 1 0` replaces by the 3 lines of the demo's statement;
// the reports are run by a small program over the report functions (progs/report_probe.cpp) beside an
// acceptance held by a slowed call (strace) in its deletion, its appends and at its journal's steps, in a
// program open since before an acceptance killed at each of those moments, and during an acceptance killed
// meanwhile; then in a seeded storm of acceptances killed at random beside reports run at random. Each
// document is judged against the documents of the year before and after a whole acceptance, and the month's
// rows against the year table read by python3-dbf.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "intake/acceptance/month_lock.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "journal_text.hpp"
#include "other_process.hpp"
#include "run_tarvel.hpp"
#include "shell/python_dbf.hpp"
#include "traced.hpp"
#include "waits.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// A program's output cut into its reports, each from its line "== name".
std::vector<std::string> reports_of(const std::string& doc) {
    std::vector<std::string> parts;
    std::istringstream in(doc);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0 || parts.empty()) parts.emplace_back();
        parts.back() += line + "\n";
    }
    return parts;
}

class ReportsBesideAcceptance : public test::InstalledRun {
protected:
    void SetUp() override {
        if (!test::have_python_dbf()) GTEST_SKIP() << "python3-dbf is not installed";
        install(false);
        ASSERT_NO_FATAL_FAILURE(keep_sample_as_sent(false));
        name = sent_name;
        year = sent_year;
        month = sent_month;
        for (int n = 1; n <= 2; ++n) ASSERT_NO_FATAL_FAILURE(test::lay_out_station(prg, station(n)));
        // The statement's lines as accepted, then the month as it stood before: 1,000 lines of each of them.
        ASSERT_EQ(accept(), 0) << log();
        after_rows = month_rows();
        ASSERT_FALSE(after_rows.empty());
        ASSERT_NO_FATAL_FAILURE(old_month(1000));
        before_rows = month_rows();
        ASSERT_EQ(before_rows.size(), after_rows.size() * 1001);
        fs::create_directories(root / "before");
        for (auto& e : fs::directory_iterator(prg / "DAT"))
            if (ours(e.path())) fs::copy_file(e.path(), root / "before" / e.path().filename());
        // The documents of the year before and after a whole acceptance.
        reset();
        before_doc = reports();
        ASSERT_EQ(accept(), 0) << log();
        after_doc = reports();
        reset();
        ASSERT_EQ(reports(), before_doc);
        ASSERT_NE(before_doc, after_doc);
        for (const std::string* d : {&before_doc, &after_doc}) {
            EXPECT_EQ(d->find("TOLD"), std::string::npos) << *d;
            EXPECT_NE(d->find("ИТОГО"), std::string::npos) << *d;
        }
    }

    fs::path station(int n) const { return root / ("ws" + std::to_string(n)); }
    test::TarvelEnv env(int n, std::vector<std::string> extra = {}, std::vector<std::string> under = {}) const {
        return {station(n).string() + "/", (station(n) / "home").string(), (station(n) / "tmp").string(),
                root.string(), std::move(extra), std::move(under)};
    }
    std::string out(const std::string& tag) const { return (root / (tag + ".out")).string(); }
    std::string log() const { return text::to_utf8(slurp(station(1) / "REPORT" / (Date::today().dtos() + ".LOG"))); }
    fs::path ved() const { return prg / "DAT" / ("ved" + year + ".dbf"); }

    // Station 1's acceptance of the statement file: started, or run to its end (its exit status).
    pid_t start_accept(std::vector<std::string> extra = {}, std::vector<std::string> under = {}) {
        return test::start_tarvel(env(1, std::move(extra), std::move(under)), {"A", name, "1", "0"}, out("accept"));
    }
    int accept(std::vector<std::string> extra = {}) { return test::finish_tarvel(start_accept(std::move(extra)), out("accept")); }

    // Station 2's reports, in a program of their own; with `go` the program starts and opens the year, then
    // waits for the file `go` (it makes "<go>.ready" once it waits).
    pid_t start_reports(const std::string& tag, const std::string& go = {}, std::vector<std::string> extra = {},
                        const std::string& list = "cert,totals,mo") {
        test::TarvelEnv e = env(2, std::move(extra));
        e.program = TARVEL_BINARY_DIR "/tests/intake/progs/report-probe";
        std::vector<std::string> words = {e.program_folder, year, std::to_string(month), list};
        if (!go.empty()) words.push_back(go);
        return test::start_tarvel(e, words, out(tag), out(tag) + ".err");
    }
    // The reports' output once their program has ended ("" when it failed).
    std::string finish_reports(pid_t pid, const std::string& tag) {
        const int status = test::finish_tarvel(pid, out(tag));
        EXPECT_EQ(status, 0) << slurp(out(tag) + ".err");
        return slurp(out(tag));
    }
    std::string reports() { return finish_reports(start_reports("reports"), "reports"); }
    // Station 2's reports of `list` ("cert@3,mo@3"), with the probe's switches `extra`.
    pid_t start_list(const std::string& tag, const std::string& list, std::vector<std::string> extra = {}) {
        return start_reports(tag, {}, std::move(extra), list);
    }
    std::string run_list(const std::string& list, std::vector<std::string> extra = {}) {
        return finish_reports(start_list("list", list, std::move(extra)), "list");
    }
    // A program that holds the year as a report reading it does, until `release`.
    struct Reading {
        pid_t pid = -1;
        std::string go;
    };
    Reading start_reading(const std::string& tag) {
        Reading r{-1, (root / (tag + ".go")).string()};
        fs::remove(r.go);
        fs::remove(r.go + ".ready");
        r.pid = start_list(tag, "cert", {"PROBE_SLOW=" + r.go});
        EXPECT_TRUE(test::wait_until([&] { return fs::exists(r.go + ".ready") || !test::running(r.pid); }));
        EXPECT_TRUE(test::running(r.pid));
        return r;
    }
    void release(const Reading& r, const std::string& tag) {
        std::ofstream(r.go) << "go\n";
        finish_reports(r.pid, tag);
    }
    // Whether an acceptance holds its turn at МО 1's month of the year table (it waits for the month, or has it).
    bool turn_taken() const {
        const int fd = ::open(ved().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = turn_byte(month, 1);
        fl.l_len = 1;
        const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_WRLCK;
        ::close(fd);
        return held;
    }
    // The reports of `list` in the documents `doc` of "cert,totals,mo".
    static std::string part(const std::string& doc, int i) { return reports_of(doc)[static_cast<std::size_t>(i)]; }

    // The live lines of МO 1's month, as python3-dbf reads the year table.
    std::vector<std::string> month_rows() {
        return test::python_rows(ved().string(), "r.npplpu == 1 and r.month == " + std::to_string(month),
                                 "r.place, r.purpose, r.nppsmo, r.nppdoctor, r.visit, r.sum_k, r.summa");
    }
    // The month judged: its lines as before or as accepted; `doc` the reports' output of the same kind.
    void judged(const std::string& doc, bool before, const std::string& what) {
        EXPECT_TRUE(doc == (before ? before_doc : after_doc))
            << what << ": the documents are not those " << (before ? "before" : "after") << " the acceptance\n"
            << doc.substr(0, 1500);
        const auto rows = month_rows();
        EXPECT_TRUE(rows == (before ? before_rows : after_rows))
            << what << ": the month's lines as python3-dbf reads them are not those "
            << (before ? "before" : "after") << " the acceptance (" << rows.size() << " lines)";
    }

    // The month as it stood before: `copies` lines of each accepted line, their visits and sums varied.
    void old_month(int copies) {
        dbf::Workspace ws;
        dbf::Area* t = book(ws, "ved" + year, 4);
        ASSERT_NE(t, nullptr);
        std::vector<std::vector<Value>> lines;
        for (bool more = t->top(); more; more = t->skip()) {
            if (t->deleted() || t->field("NPPLPU").num() != Num(1) || t->field("MONTH").num() != Num(month)) continue;
            std::vector<Value> l;
            for (int p = 1; p <= t->fcount(); ++p) l.push_back(t->field(p));
            lines.push_back(std::move(l));
        }
        ASSERT_FALSE(lines.empty());
        const int visit = t->field_pos("VISIT"), sum_k = t->field_pos("SUM_K"), summa = t->field_pos("SUMMA");
        for (int c = 1; c <= copies; ++c)
            for (const auto& l : lines) {
                ASSERT_TRUE(t->append());
                for (int p = 1; p <= t->fcount(); ++p) {
                    Value v = l[static_cast<std::size_t>(p - 1)];
                    if (p == visit) v = Value(Num(1 + c % 4));
                    if (p == sum_k || p == summa) v = Value(Num(100 + c % 97) + Num(c % 100) / Num(100), 2);
                    ASSERT_TRUE(t->put(p, v));
                }
                ASSERT_TRUE(t->commit());
            }
        ws.close_all();
    }

    // The files of the data folder a case changes: the year's tables, the log, the journals, row logs.
    bool ours(const fs::path& p) const {
        const std::string f = text::lower(p.filename().string());
        return f.rfind("ved" + year, 0) == 0 || f.rfind("par" + year, 0) == 0 || f.rfind("hdr", 0) == 0;
    }
    // The year as it stood before the acceptance; the import folder holds the file as sent, the export folder
    // nothing of it.
    void reset() {
        for (auto& e : fs::directory_iterator(prg / "DAT"))
            if (ours(e.path()) || e.path().extension() == ".jrn") fs::remove(e.path());
        for (auto& e : fs::directory_iterator(root / "before")) fs::copy_file(e.path(), prg / "DAT" / e.path().filename());
        for (const char* folder : {"IMPORT", "EXPORT"})
            for (auto& e : fs::directory_iterator(prg / folder)) fs::remove_all(e.path());
        for (auto& e : fs::directory_iterator(root / "sent")) fs::copy_file(e.path(), prg / "IMPORT" / e.path().filename());
    }
    int journals() const {
        int n = 0;
        for (auto& e : fs::directory_iterator(prg / "DAT")) n += e.path().extension() == ".jrn";
        return n;
    }
    fs::path journal() const {
        return prg / "DAT" / ("ved" + year + "_1_" + std::to_string(month) + "_11_0.jrn");
    }

    std::string name, year;
    int month = 0;
    std::vector<std::string> before_rows, after_rows;
    std::string before_doc, after_doc;
};

// Where `doc` first departs from `ref`: the line's number and both lines ("" when they are the same).
std::string departs(const std::string& doc, const std::string& ref, const std::string& name) {
    std::istringstream a(doc), b(ref);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
        if (!ga && !gb) return {};
        if (ga != gb || la != lb) {
            std::string told = "from the document " + name + " at line " + std::to_string(n) + ":\n  got  " +
                               (ga ? la : "(end)") + "\n  want " + (gb ? lb : "(end)") + "\n";
            for (int more = 0; more < 6 && std::getline(a, la); ++more) told += "  then " + la.substr(0, 160) + "\n";
            return told;
        }
    }
}


// The process strace runs (its first child).
pid_t traced_child(pid_t strace) {
    std::ifstream f("/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children");
    pid_t child = -1;
    f >> child;
    return child;
}

// Whether the process stands in the call `nr` (a call strace delays), seen so three times 100 ms apart.
bool held_in(pid_t pid, long nr) {
    for (int i = 0; i < 3; ++i) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
        long now = -1;
        if (!(f >> now) || now != nr) return false;
        if (i < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A report started while the acceptance is held at a moment of its work (one call slowed 4 seconds) waits
// for it and prints the month as accepted.
TEST_F(ReportsBesideAcceptance, AReportBesideAHeldAcceptancePrintsTheMonthAsAccepted) {
    if (!test::strace_works()) GTEST_SKIP() << "strace cannot attach here";
    struct Case {
        const char* what;
        std::string path;  // the file whose calls are counted (a journal is renamed from its ".tmp")
        const char* calls;
        int when;  // the call of them slowed
        long nr;   // its number, as the process stands in it
    } cases[] = {
        {"in the middle of its deletion", ved().string(), "pwrite64", 1500, SYS_pwrite64},
        {"in its appends", ved().string(), "pwrite64", 3005, SYS_pwrite64},
        {"as its journal is written", journal().string() + ".tmp", "rename", 1, SYS_rename},
        {"as its journal is marked made", journal().string() + ".tmp", "rename", 2, SYS_rename},
        {"as its journal goes", journal().string(), "unlink", 1, SYS_unlink},
    };
    for (const auto& c : cases) {
        reset();
        const pid_t acc = start_accept({}, test::under_strace({"-qq", "-o", "/dev/null", "-P", c.path, "-e",
                                                               std::string("inject=") + c.calls + ":delay_enter=4000000:when=" +
                                                                   std::to_string(c.when)}));
        ASSERT_TRUE(test::wait_until([&] { return held_in(traced_child(acc), c.nr) || !test::running(acc); }))
            << c.what;
        ASSERT_TRUE(test::running(acc)) << c.what << log();
        const pid_t rep = start_reports("held");
        const std::string doc = finish_reports(rep, "held");
        EXPECT_EQ(test::finish_tarvel(acc, out("accept")), 0) << c.what << log();
        judged(doc, false, c.what);
    }
}

// A program open since before an acceptance killed at a moment of its work: its reports settle what the
// dead acceptance left, as the start-up does, and print the month as it was (or as accepted, once the
// acceptance was made).
TEST_F(ReportsBesideAcceptance, AProgramOpenSinceBeforeAKilledAcceptancePrintsTheMonthWhole) {
    struct Case {
        const char* fault;
        bool made;  // the acceptance was made before the kill
    } cases[] = {
        {"TARVEL_FAULT_KILL_WRITE=1", false},          {"TARVEL_FAULT_KILL_WRITE=3", false},
        {"TARVEL_FAULT_ACCEPT=delete:1", false},       {"TARVEL_FAULT_ACCEPT=delete:1500", false},
        {"TARVEL_FAULT_ACCEPT=delete:3003", false},    {"TARVEL_FAULT_ACCEPT=append:2", false},
        {"TARVEL_FAULT_ACCEPT=flush:1", false},        {"TARVEL_FAULT_ACCEPT=hdr:1", false},
        {"TARVEL_FAULT_ACCEPT=move:1", true},
    };
    for (const auto& c : cases) {
        reset();
        const std::string go = (root / "go").string();
        fs::remove(go);
        fs::remove(go + ".ready");
        const pid_t rep = start_reports("open", go);
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(go + ".ready") || !test::running(rep); })) << c.fault;
        EXPECT_EQ(accept({c.fault}), -1) << c.fault << log();
        std::ofstream(go) << "go\n";
        const std::string doc = finish_reports(rep, "open");
        judged(doc, !c.made, c.fault);
        if (!c.made) EXPECT_EQ(journals(), 0) << c.fault;
    }
}

// A report that waits for an acceptance killed meanwhile (held in its deletion, its appends, or as its
// journal is marked made) settles what it left and prints the month as it was.
TEST_F(ReportsBesideAcceptance, AReportWaitingForAnAcceptanceKilledMeanwhilePrintsTheMonthAsItWas) {
    if (!test::strace_works()) GTEST_SKIP() << "strace cannot attach here";
    struct Case {
        const char* what;
        std::string path;
        const char* calls;
        int when;
        long nr;
    } cases[] = {
        {"in its deletion", ved().string(), "pwrite64", 1500, SYS_pwrite64},
        {"in its appends", ved().string(), "pwrite64", 3005, SYS_pwrite64},
        {"as its journal is marked made", journal().string() + ".tmp", "rename", 2, SYS_rename},
    };
    for (const auto& c : cases) {
        reset();
        const pid_t acc = start_accept({}, test::under_strace({"-qq", "-o", "/dev/null", "-P", c.path, "-e",
                                                               std::string("inject=") + c.calls + ":delay_enter=60000000:when=" +
                                                                   std::to_string(c.when)}));
        pid_t child = -1;
        ASSERT_TRUE(test::wait_until([&] {
            child = traced_child(acc);
            return held_in(child, c.nr) || !test::running(acc);
        })) << c.what;
        ASSERT_TRUE(test::running(acc)) << c.what << log();
        const pid_t rep = start_reports("killed");
        EXPECT_TRUE(test::wait_in_lock_wait(rep, ved())) << c.what;
        // (strace, which would sleep out its delay, goes with it.)
        ::kill(child, SIGKILL);
        ::kill(acc, SIGKILL);
        EXPECT_EQ(test::finish_tarvel(acc, out("accept")), -1) << c.what;
        judged(finish_reports(rep, "killed"), true, c.what);
        EXPECT_EQ(journals(), 0) << c.what;
    }
}

// Where a report cannot know the month whole within its wait (here 2 seconds), every report makes no document
// and says why, naming the МО and the month: an acceptance under way (held in its deletion), a dead
// acceptance that cannot be settled now (its МО's row held by another workstation), a journal that cannot be
// read. Once the МО's row is free the next report settles the dead acceptance and prints the month as it was.
TEST_F(ReportsBesideAcceptance, AReportThatCannotKnowTheMonthWholeSaysWhyAndMakesNoDocument) {
    const std::string month_text = std::string(" за ") + std::vector<const char*>{"", "Январь", "Февраль", "Март", "Апрель",
        "Май", "Июнь", "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"}[static_cast<std::size_t>(month)] +
        " " + year + " г. в VED" + year + ".DBF";
    const std::string mo = "МО 1 (ГАУЗ \"Городская клиническая больница № 1 г. Светлограда\")";
    // The reports of the output that read the journal's МО and month (all three unless told) told `why` and
    // made nothing; the others made their documents.
    auto refused = [&](const std::string& doc, const std::string& why, const std::string& what, int of_three = 3) {
        int told = 0, made = 0;
        for (std::size_t at = 0; (at = doc.find("TOLD Сообщение|" + why, at)) != std::string::npos; ++at) ++told;
        for (std::size_t at = 0; (at = doc.find("DOC ", at)) != std::string::npos; ++at) ++made;
        EXPECT_EQ(told, of_three) << what << "\n" << doc.substr(0, 1500);
        EXPECT_EQ(made > 0, of_three < 3) << what;
        EXPECT_NE(doc.find("|Отчет не сформирован"), std::string::npos) << what;
    };
    const std::vector<std::string> short_wait = {"TARVEL_FAULT_REPORT_WAIT=2"};
    if (test::strace_works()) {
        reset();
        const pid_t acc = start_accept({}, test::under_strace({"-qq", "-o", "/dev/null", "-P", ved().string(), "-e",
                                                               "inject=pwrite64:delay_enter=60000000:when=1500"}));
        pid_t child = -1;
        ASSERT_TRUE(test::wait_until([&] {
            child = traced_child(acc);
            return held_in(child, SYS_pwrite64) || !test::running(acc);
        }));
        refused(finish_reports(start_reports("busy", {}, short_wait), "busy"), "Идет загрузка данных " + mo + month_text,
                "an acceptance under way");
        ::kill(child, SIGKILL);
        ::kill(acc, SIGKILL);
        test::finish_tarvel(acc, out("accept"));
    }
    {
        reset();
        EXPECT_EQ(accept({"TARVEL_FAULT_ACCEPT=delete:1500"}), -1) << log();
        test::OtherProcess editor([&](dbf::Workspace& ws) {
            dbf::Area* lpu = ws.use((prg / "DAT" / "LPU").string(), "L", dbf::kShared);
            return lpu && lpu->order_add((prg / "DAT" / "LPU1").string()) && lpu->seek(Value(str(Num(1), 4))) && lpu->lock();
        });
        ASSERT_TRUE(editor.ready());
        refused(finish_reports(start_reports("dead", {}, short_wait), "dead"),
                "Не завершена загрузка данных " + mo + month_text, "a dead acceptance, its МО held");
        EXPECT_EQ(journals(), 1);
        editor.kill();
        judged(reports(), true, "the МО free again");
        EXPECT_EQ(journals(), 0);
    }
    {
        reset();
        EXPECT_EQ(accept({"TARVEL_FAULT_ACCEPT=delete:1500"}), -1) << log();
        ASSERT_EQ(journals(), 1);
        fs::resize_file(journal(), fs::file_size(journal()) / 2);
        refused(finish_reports(start_reports("damaged", {}, short_wait), "damaged"),
                "Журнал загрузки " + journal().string() + " поврежден", "a damaged journal");
        // An operator with the right sets it aside from the report, and is told what was done.
        const std::string doc = finish_reports(start_reports("aside", {}, {"TARVEL_PROBE_SET_ASIDE=1"}), "aside");
        EXPECT_NE(doc.find("ASKED Сообщение|Журнал загрузки " + journal().string() + " поврежден"), std::string::npos)
            << doc.substr(0, 1500);
        EXPECT_NE(doc.find("TOLD Сообщение|Журнал " + journal().string() + " отложен под именем " + journal().string() +
                           ".old"),
                  std::string::npos)
            << doc.substr(0, 1500);
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_TRUE(fs::exists(journal().string() + ".old"));
    }
    {
        // A journal the settle refuses (its МО not in the register) is named with its reason, not waited for,
        // by the reports that read every МО (the certificates and the totals); МО 1's own report is made.
        reset();
        EXPECT_EQ(accept({"TARVEL_FAULT_ACCEPT=delete:1500"}), -1) << log();
        ASSERT_EQ(journals(), 1);
        std::string text = slurp(journal());
        fs::remove(journal());
        text.replace(text.find("\nLPU 1\n"), 7, "\nLPU 999\n");
        const fs::path stray = prg / "DAT" / ("ved" + year + "_999_" + std::to_string(month) + "_11_0.jrn");
        std::ofstream(stray) << test::resum(test::without_moves(text));
        refused(finish_reports(start_reports("stray"), "stray"),
                "Не завершена загрузка данных МО 999" + month_text + ": журнал " + stray.string() +
                    " (МО 999 нет в справочнике)",
                "a journal of an МО not in the register", 2);
    }
}

// A report left at a box that waits for a key (a question, "no data", a refusal) holds nothing of the year:
// an automatic acceptance of the month it reads is made at once beside it, and the report, answered after,
// is built again from the start and prints the month as accepted. A report that reads holds the month, and
// the acceptance refused beside it says so beside its words.
TEST_F(ReportsBesideAcceptance, AReportLeftAtABoxHoldsNoAcceptance) {
    struct Case {
        const char* what;
        std::string list;
        const char* box;
        int after;  // the report of "cert,totals,mo" it prints once built again (-1: it makes no document)
    } cases[] = {
        {"a question", "totals", "Запрос|", 1},
        {"no data", "certatt", "Нет данных по выбранным критериям", -1},
        {"no data of the one-МО report", "mohosp", "Нет данных", -1},
        {"a refusal", "totalsamb", "Печать итогов этого вида помощи будет сделана позже", -1},
    };
    for (const auto& c : cases) {
        reset();
        const std::string hold = (root / "hold").string();
        fs::remove(hold);
        fs::remove(hold + ".ready");
        const pid_t rep = start_list("box", c.list, {"PROBE_HOLD=" + std::string(c.box) + "@" + hold});
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(hold + ".ready") || !test::running(rep); })) << c.what;
        ASSERT_TRUE(test::running(rep)) << c.what << slurp(out("box"));
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(accept({"TARVEL_FAULT_LOCK_WAIT=30"}), 0) << c.what << log();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << c.what;
        std::ofstream(hold) << "go\n";
        const std::string doc = finish_reports(rep, "box");
        if (c.after >= 0) {
            EXPECT_EQ(doc, part(after_doc, c.after)) << c.what;
        } else {
            EXPECT_EQ(doc.find("DOC "), std::string::npos) << c.what << doc;
            EXPECT_NE(doc.find(c.box), std::string::npos) << c.what << doc;
        }
    }
    // A report reading the month: the acceptance waits (here 2 seconds), and is refused naming why.
    reset();
    const Reading reading = start_reading("reading");
    EXPECT_NE(accept({"TARVEL_FAULT_LOCK_WAIT=2"}), 0) << log();
    const std::string said = log();
    EXPECT_NE(said.find("Не могу удалить старые данные в VED" + year + ".DBF, держит другой пользователь. Файл не принят"),
              std::string::npos) << said;
    EXPECT_NE(said.find("читает отчет другого пользователя"), std::string::npos) << said;
    release(reading, "reading");
    judged(reports(), true, "the acceptance refused");
}

// A report waits only for the acceptances of the МО and months it reads: МО 3's certificate and one-МО
// report (МО 3 is no fund-holder) beside МО 1's acceptance held in its deletion are made at once, as without
// it; МО 1's certificate waits, and an Esc ends its wait: no document, told why.
TEST_F(ReportsBesideAcceptance, AReportWaitsOnlyForWhatItReadsAndEscEndsTheWait) {
    if (!test::strace_works()) GTEST_SKIP() << "strace cannot attach here";
    reset();
    const std::string others = run_list("cert@3,mo@3");
    ASSERT_NE(others.find("== mo@3"), std::string::npos) << others;
    const pid_t acc = start_accept({}, test::under_strace({"-qq", "-o", "/dev/null", "-P", ved().string(), "-e",
                                                           "inject=pwrite64:delay_enter=60000000:when=1500"}));
    pid_t child = -1;
    ASSERT_TRUE(test::wait_until([&] {
        child = traced_child(acc);
        return held_in(child, SYS_pwrite64) || !test::running(acc);
    }));
    const std::vector<std::string> long_wait = {"TARVEL_FAULT_REPORT_WAIT=40"};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run_list("cert@3,mo@3", long_wait), others);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    t0 = std::chrono::steady_clock::now();
    std::vector<std::string> esc = long_wait;
    esc.push_back("PROBE_ESC=1");
    const std::string ended = run_list("cert", esc);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_NE(ended.find("TOLD Сообщение|Идет загрузка данных МО 1"), std::string::npos) << ended;
    EXPECT_NE(ended.find("|Отчет не сформирован"), std::string::npos) << ended;
    EXPECT_EQ(ended.find("DOC "), std::string::npos) << ended;
    ::kill(child, SIGKILL);
    ::kill(acc, SIGKILL);
    test::finish_tarvel(acc, out("accept"));
}

// Reports read beside one another, and take their turn behind a waiting acceptance: beside a report that
// holds the year, another one reads at once; once an acceptance waits for its month, reports started one
// after another wait behind it instead of passing over it, and print the month as accepted.
TEST_F(ReportsBesideAcceptance, ReportsStartedOneAfterAnotherWaitBehindAWaitingAcceptance) {
    reset();
    const Reading reading = start_reading("reading");
    judged(run_list("cert,totals,mo", {"TARVEL_FAULT_REPORT_WAIT=5"}), true, "beside another report");
    const pid_t acc = start_accept({"TARVEL_FAULT_LOCK_WAIT=60"});
    ASSERT_TRUE(test::wait_until([&] { return turn_taken() || !test::running(acc); })) << log();
    ASSERT_TRUE(test::running(acc)) << log();
    std::vector<pid_t> stream;
    for (int i = 0; i < 3; ++i) {
        stream.push_back(start_list("stream" + std::to_string(i), "cert,totals,mo"));
        EXPECT_TRUE(test::wait_in_lock_wait(stream.back(), ved())) << i;
    }
    EXPECT_TRUE(test::running(acc));
    release(reading, "reading");
    EXPECT_EQ(test::finish_tarvel(acc, out("accept")), 0) << log();
    for (int i = 0; i < 3; ++i) judged(finish_reports(stream[static_cast<std::size_t>(i)], "stream" + std::to_string(i)), false, "in the stream " + std::to_string(i));
}

// The storm: in each round an acceptance runs, killed at a random moment or let end, and reports run at
// random beside it, some in programs open since before it, some left at their first question for a while;
// every report's document is the year's before or after the acceptance, and so is the month once the round
// is settled. The seed is printed;
// TARVEL_STORM_SEED replays one.
TEST_F(ReportsBesideAcceptance, StormOfReportsBesideAcceptancesKilledAtRandom) {
    std::uint32_t seed = static_cast<std::uint32_t>(std::random_device{}());
    if (const char* s = std::getenv("TARVEL_STORM_SEED")) seed = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    std::cout << "storm seed " << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // How long a whole acceptance takes here: the kills fall within it.
    reset();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(accept(), 0) << log();
    const int span = std::max(200, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - t0).count()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    int rounds = 0, befores = 0, afters = 0, split = 0;
    while (std::chrono::steady_clock::now() < end || rounds < 4) {
        ++rounds;
        reset();
        const std::string what = "seed " + std::to_string(seed) + ", round " + std::to_string(rounds);
        struct Run {
            pid_t pid = -1;
            std::string tag, go;
            int at_ms = 0;  // when it starts (or, open since before, when it is let go)
            bool started = false;
            std::string hold;  // left at its first question until this file is made
            int answer_ms = 0;
        };
        std::vector<Run> runs(static_cast<std::size_t>(1 + pick(3)));
        for (std::size_t i = 0; i < runs.size(); ++i) {
            Run& r = runs[i];
            r.tag = "storm" + std::to_string(i);
            r.at_ms = pick(span * 3 / 2);
            if (pick(3) == 0) {
                r.hold = (root / (r.tag + ".answer")).string();
                fs::remove(r.hold);
                fs::remove(r.hold + ".ready");
                r.answer_ms = r.at_ms + pick(span * 3 / 2);
            }
            const std::vector<std::string> held =
                r.hold.empty() ? std::vector<std::string>{} : std::vector<std::string>{"PROBE_HOLD=Запрос|@" + r.hold};
            if (pick(2) == 0) {
                r.go = (root / (r.tag + ".go")).string();
                fs::remove(r.go);
                fs::remove(r.go + ".ready");
                r.pid = start_reports(r.tag, r.go, held);
                r.started = true;
            }
        }
        for (auto& r : runs)
            if (!r.go.empty()) ASSERT_TRUE(test::wait_until([&] { return fs::exists(r.go + ".ready") || !test::running(r.pid); }));
        const bool kill = pick(4) != 0;
        const int kill_at = pick(span);
        const auto start = std::chrono::steady_clock::now();
        const pid_t acc = start_accept();
        bool killed = false;
        for (;;) {
            const int now = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start).count());
            if (kill && !killed && now >= kill_at) {
                ::kill(acc, SIGKILL);
                killed = true;
            }
            bool waiting = false;
            for (auto& r : runs) {
                if (now >= r.at_ms && r.go.empty() && !r.started) {
                    r.pid = start_reports(r.tag, {}, r.hold.empty() ? std::vector<std::string>{}
                                                                    : std::vector<std::string>{"PROBE_HOLD=Запрос|@" + r.hold});
                    r.started = true;
                }
                if (now >= r.at_ms && !r.go.empty() && !fs::exists(r.go)) std::ofstream(r.go) << "go\n";
                if (!r.hold.empty() && now >= r.answer_ms && !fs::exists(r.hold)) std::ofstream(r.hold) << "go\n";
                waiting = waiting || now < r.at_ms || (!r.hold.empty() && now < r.answer_ms);
            }
            if (!waiting && (!kill || killed)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const int status = test::finish_tarvel(acc, out("accept"));
        // Each report holds the year for itself: an acceptance may come between two of a program's reports,
        // never within one.
        const auto was = reports_of(before_doc), now = reports_of(after_doc);
        for (auto& r : runs) {
            const auto doc = reports_of(finish_reports(r.pid, r.tag));
            ASSERT_EQ(doc.size(), was.size()) << what << ", " << r.tag;
            int its_befores = 0, its_afters = 0;
            for (std::size_t i = 0; i < doc.size(); ++i) {
                const bool before = doc[i] == was[i], after = doc[i] == now[i];
                its_befores += before && !after;
                its_afters += after && !before;
                EXPECT_TRUE(before || after) << what << ", " << r.tag << (status == 0 ? " (accepted)" : " (killed)")
                                             << "\n" << departs(doc[i], was[i], "before")
                                             << departs(doc[i], now[i], "after") << doc[i].substr(0, 600);
            }
            befores += its_befores;
            afters += its_afters;
            split += its_befores > 0 && its_afters > 0;
        }
        // Settled (a program's start-up), the month is whole, and the reports say which.
        const std::string settled = reports();
        if (settled == before_doc) EXPECT_TRUE(month_rows() == before_rows) << what;
        else if (settled == after_doc) EXPECT_TRUE(month_rows() == after_rows) << what;
        else
            ADD_FAILURE() << what << ": settled, the documents are neither\n" << departs(settled, before_doc, "before")
                          << departs(settled, after_doc, "after") << settled.substr(0, 600);
        if (status == 0) EXPECT_EQ(settled, after_doc) << what;
        if (HasFailure()) break;
    }
    std::cout << "storm: " << rounds << " rounds, reports before " << befores << ", after " << afters
              << ", programs with reports of both " << split << std::endl;
}

}  // namespace
}  // namespace tarvel::intake
