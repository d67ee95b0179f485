// What settling an acceptance's journal may change, with the real tarvel: a journal is input, and a start-up
// settles it only within its own acceptance. The journals are those of real acceptances of МО 1's polyclinic
// month, killed after their first deletion (not made) or before their moves (made), then changed as a copy
// tool, a restore from a backup, a bad disk or another hand would change them: a stale copy put back after the
// month was accepted again, rows of another МО named, numbers past their fields, lines after the checksum, a
// FIFO, a link to /dev/zero or a huge file under a journal's name, names in capitals or of no form, moves of
// files not its own, and journals cut short before their acceptance changed anything. The year table and the
// reception log are read by python3-dbf before and after each start-up. Then a seeded storm of journals cut,
// bit-flipped and edited with their checksum made again (TARVEL_STORM_SEED replays one).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "journal_text.hpp"
#include "run_tarvel.hpp"
#include "shell/python_dbf.hpp"
#include "waits.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

using test::resum;
// `from` replaced by `to` once (the test fails when it is not there).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in\n" << text;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The year table and the reception log as python3-dbf reads them: every live row with its number.
struct Tables {
    std::vector<std::string> ved, hdr;
    bool operator==(const Tables&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Tables& t) {
    o << t.ved.size() << " live rows of the year, " << t.hdr.size() << " of the log";
    return o;
}

class JournalSettle : public test::InstalledRun {
protected:
    void SetUp() override {
        if (!test::have_python_dbf()) GTEST_SKIP() << "python3-dbf is not installed";
        install(false);
        ASSERT_NO_FATAL_FAILURE(keep_sample_as_sent(false));
        year = sent_year;
        month = sent_month;
        mo5 = "N005" + sent_name.substr(4);
        for (const std::string& f : {mo5 + ".DBF", "X" + mo5 + ".DBF"})
            if (fs::exists(prg / "IMPORT" / f)) fs::copy_file(prg / "IMPORT" / f, root / "sent" / f);
        // МО 5 accepted twice (its first rows deleted by the second), МО 1 once: the month before.
        ASSERT_EQ(run({"A", mo5, "1", "0"}), 0) << log();
        send(mo5);
        ASSERT_EQ(run({"A", mo5, "1", "0"}), 0) << log();
        ASSERT_EQ(run({"A", sent_name, "1", "0"}), 0) << log();
        ASSERT_NO_FATAL_FAILURE(snapshot("before"));
        before = tables();
        // МО 1's file again, its acceptance killed after its first deletion: a journal not made.
        send(sent_name);
        EXPECT_EQ(run({"A", sent_name, "1", "0"}, {"TARVEL_FAULT_ACCEPT=delete:1"}), -1) << log();
        ASSERT_TRUE(fs::exists(journal())) << log();
        ASSERT_NO_FATAL_FAILURE(snapshot("killed"));
        killed = tables();
        ASSERT_NE(killed, before);
        // And killed before its moves: a journal made.
        restore("before");
        send(sent_name);
        EXPECT_EQ(run({"A", sent_name, "1", "0"}, {"TARVEL_FAULT_ACCEPT=move:1"}), -1) << log();
        ASSERT_TRUE(fs::exists(journal())) << log();
        ASSERT_NO_FATAL_FAILURE(snapshot("made"));
        made = tables();
        ASSERT_NE(made, before);
    }

    std::string log() const { return text::to_utf8(slurp(prg / "REPORT" / (Date::today().dtos() + ".LOG"))); }
    // The statement file `name` put in the import folder as sent.
    void send(const std::string& name) {
        for (const std::string& f : {name + ".DBF", "X" + name + ".DBF"})
            if (fs::exists(root / "sent" / f))
                fs::copy_file(root / "sent" / f, prg / "IMPORT" / f, fs::copy_options::overwrite_existing);
    }
    fs::path journal() const {
        return prg / "DAT" / ("ved" + year + "_1_" + std::to_string(month) + "_11_0.jrn");
    }
    // The data, import and export folders kept under `tag`, and put back.
    void snapshot(const std::string& tag) {
        for (const char* d : {"DAT", "IMPORT", "EXPORT"}) {
            const fs::path to = root / tag / d;
            fs::create_directories(to);
            for (auto& e : fs::directory_iterator(prg / d))
                if (e.is_regular_file()) fs::copy_file(e.path(), to / e.path().filename());
        }
    }
    void restore(const std::string& tag) {
        for (const char* d : {"DAT", "IMPORT", "EXPORT"}) {
            for (auto& e : fs::directory_iterator(prg / d)) {
                const std::string n = e.path().filename().string();
                if (n == "SETUP.DBF" && std::string(d) == "DAT") continue;
                fs::remove_all(e.path());
            }
            for (auto& e : fs::directory_iterator(root / tag / d))
                fs::copy_file(e.path(), prg / d / e.path().filename(), fs::copy_options::overwrite_existing);
        }
    }
    Tables tables() {
        const std::string ved = (prg / "DAT" / ("ved" + year + ".dbf")).string();
        std::string hdr;
        for (auto& e : fs::directory_iterator(prg / "DAT"))
            if (text::upper(e.path().filename().string()) == "HDR.DBF") hdr = e.path().string();
        return {test::python_rows(ved, "True", "dbf.recno(r), r.npplpu, r.month, r.place, r.nppsmo, r.visit, r.sum_k"),
                test::python_rows(hdr, "True", "dbf.recno(r), r.npplpu, r.month, r.stac, d(r.datezap), r.timezap")};
    }
    // A start-up that receives nothing (it settles the journals): its exit status, -2 when it did not end
    // within `seconds` (then killed).
    int startup(double seconds = 120) {
        const std::string out = (root / "startup.out").string();
        const pid_t pid = test::start_tarvel(env(), {"A", "Q0010101", "0", "0"}, out);
        int status = 0;
        const bool ended = test::wait_until(
            [&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
            std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -2;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void put(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    // Whether the journal `file` was set aside ("<name>.old" beside it).
    static bool set_aside(const fs::path& file) { return fs::exists(file.string() + ".old"); }

    std::string year, mo5;
    int month = 0;
    Tables before, killed, made;
};

// 1. A stale journal: a copy of a journal kept while the start-up settled it (undone, or finished), put back
// after the month was accepted again. It is set aside and told, never applied: the later acceptance stands.
TEST_F(JournalSettle, StaleJournalIsSetAsideNotApplied) {
    struct Case {
        const char* what;
        const char* base;
        bool unmark;  // "ACCEPTED 1" turned to 0, the checksum made again
    } cases[] = {{"a copy of a journal not made", "killed", false}, {"a made journal marked not made", "made", true}};
    for (const auto& c : cases) {
        restore(c.base);
        std::string copy = slurp(journal());
        if (c.unmark) copy = resum(replaced(copy, "ACCEPTED 1", "ACCEPTED 0"));
        ASSERT_EQ(startup(), 1) << c.what << log();
        ASSERT_FALSE(fs::exists(journal())) << c.what;
        send(sent_name);
        ASSERT_EQ(run({"A", sent_name, "1", "0"}), 0) << c.what << log();
        const Tables later = tables();
        put(journal(), copy);
        EXPECT_EQ(startup(), 1) << c.what;
        EXPECT_EQ(tables(), later) << c.what << ": the later acceptance was changed";
        EXPECT_FALSE(fs::exists(journal())) << c.what;
        EXPECT_TRUE(set_aside(journal())) << c.what;
        EXPECT_NE(log().find(journal().string() + " отложен"), std::string::npos) << c.what << log();
        fs::remove(journal().string() + ".old");
    }
}

// 2-4. Journals that claim more than their acceptance (rows of another МО, scope lines that are not their
// name's, numbers past their fields, lines after the checksum): refused as damaged, kept, told, and the
// tables are not touched.
TEST_F(JournalSettle, JournalsClaimingMoreThanTheirAcceptanceAreRefused) {
    // МО 5's rows its second acceptance deleted, among the rows the killed journal's table had.
    std::vector<std::uint32_t> mo5_deleted;
    {
        dbf::Workspace ws;
        dbf::Area* t = ws.use((prg / "DAT" / ("ved" + year)).string(), "T", dbf::kReadOnly);
        ASSERT_NE(t, nullptr);
        for (std::uint32_t n = 1; n <= t->reccount(); ++n)
            if (t->go(n) && t->deleted() && t->field("NPPLPU").num() == Num(5)) mo5_deleted.push_back(n);
    }
    ASSERT_FALSE(mo5_deleted.empty());
    const std::string text = slurp(journal());
    std::string other_dels, own_dels;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        if (text.compare(at, 4, "DEL ") == 0) own_dels += text.substr(at, nl + 1 - at);
    for (auto n : mo5_deleted) other_dels += "DEL " + std::to_string(n) + "\n";
    const std::string m = std::to_string(month), other_m = std::to_string(month % 12 + 1);
    const std::string first_del = own_dels.substr(0, own_dels.find('\n') + 1);
    const auto sum_at = text.find("SUM ");
    struct Case {
        const char* what;
        std::string journal;
    } cases[] = {
        {"rows of МО 5", resum(replaced(text, own_dels, other_dels))},
        {"NVID", resum(replaced(text, "NVID 1\n", "NVID 2\n"))},
        {"KIND", resum(replaced(text, "KIND 1\n", "KIND 2\n"))},
        {"LPU", resum(replaced(text, "LPU 1\n", "LPU 5\n"))},
        {"MONTH", resum(replaced(text, "MONTH " + m + "\n", "MONTH " + other_m + "\n"))},
        {"COUNT 4294967295", resum(replaced(text, "\nCOUNT ", "\nCOUNT 4294967295\nX"))},
        {"COUNT 4294967296", resum(replaced(text, "\nCOUNT ", "\nCOUNT 4294967296\nX"))},
        {"NVID 4294967297", resum(replaced(text, "NVID 1\n", "NVID 4294967297\n"))},
        {"DEL 4294967301", resum(replaced(text, first_del, "DEL 4294967301\n"))},
        {"COUNT 0 after SUM", text.substr(0, text.find('\n', sum_at) + 1) + "COUNT 0\nEND\n"},
        {"LPU 5 after SUM", text.substr(0, text.find('\n', sum_at) + 1) + "LPU 5\nEND\n"},
    };
    for (auto& c : cases) {
        // (The COUNT cases replace the line's number: the old number goes with the "X" line.)
        if (c.journal.find("\nX") != std::string::npos) {
            const auto x = c.journal.find("\nX");
            c.journal = resum(c.journal.erase(x + 1, c.journal.find('\n', x + 1) - x));
        }
        restore("killed");
        put(journal(), c.journal);
        EXPECT_EQ(startup(), 1) << c.what;
        EXPECT_EQ(tables(), killed) << c.what << ": the tables were changed";
        EXPECT_TRUE(fs::exists(journal())) << c.what;
        EXPECT_NE(log().find("Журнал загрузки " + journal().string() + " поврежден"), std::string::npos)
            << c.what << log();
        EXPECT_EQ(slurp(journal()), c.journal) << c.what;
    }
}

// 5-6. A FIFO, a link to /dev/zero, a folder and a huge file under journals' names: each start-up ends, names
// each in its daily log, and accepts МО 1's file.
TEST_F(JournalSettle, OddFilesUnderJournalsNamesNeverHangAStartUp) {
    restore("before");
    const std::string y = year, prev = std::to_string(std::stoi(year) - 1);
    const fs::path dat = prg / "DAT";
    const fs::path fifo = dat / ("ved" + prev + "_3_2_11_0.jrn"), zero = dat / ("ved" + y + "_2_1_11_0.jrn"),
                   folder = dat / ("ved" + y + "_2_2_11_0.jrn"), huge = dat / ("ved" + y + "_2_3_11_0.jrn");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", zero);
    fs::create_directory(folder);
    { std::ofstream(huge) << ""; }
    fs::resize_file(huge, 3ull << 30);  // sparse
    EXPECT_EQ(startup(60), 1) << log();
    send(sent_name);
    const std::string out = (root / "accept.out").string();
    const pid_t pid = test::start_tarvel(env(), {"A", sent_name, "1", "0"}, out);
    int status = 0;
    const bool ended = test::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                        std::chrono::milliseconds(60000));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the acceptance hung";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(out) << log();
    const std::string said = log();
    for (const fs::path& p : {fifo, zero, folder, huge})
        EXPECT_NE(said.find("Журнал загрузки " + p.string() + " поврежден"), std::string::npos) << p << said;
}

// 7. Journals no start-up settled were never named: one under a name in capitals is the journal of its
// scope for every reader (settled as its twin in small letters), and one of a name of no form, of an МО not
// in the register, of a year without its table, or with a line of 10 MB is named in the daily log.
TEST_F(JournalSettle, EveryJournalIsFoundByOneRuleAndNamed) {
    restore("killed");
    const fs::path capitals = prg / "DAT" / ("VED" + year + "_1_" + std::to_string(month) + "_11_0.JRN");
    fs::rename(journal(), capitals);
    EXPECT_EQ(startup(), 1) << log();
    EXPECT_EQ(tables(), before) << "the journal in capitals was not settled";
    EXPECT_FALSE(fs::exists(capitals));

    restore("killed");
    const std::string text = slurp(journal());
    fs::remove(journal());
    const std::string m = std::to_string(month);
    const fs::path odd = prg / "DAT" / ("ved" + year + "_1_" + m + "_11_0\xff.jrn"),
                   mo999 = prg / "DAT" / ("ved" + year + "_999_" + m + "_11_0.jrn"),
                   y2019 = prg / "DAT" / ("ved2019_1_" + m + "_11_0.jrn"),
                   wide = prg / "DAT" / ("ved" + year + "_1_" + std::to_string(month % 12 + 1) + "_11_0.jrn");
    put(odd, text);
    // (Without their moves, which would be another МО's or year's files.)
    put(mo999, resum(test::without_moves(replaced(text, "LPU 1\n", "LPU 999\n"))));
    put(y2019, resum(test::without_moves(replaced(text, "YEAR " + year + "\n", "YEAR 2019\n"))));
    put(wide, resum(replaced(replaced(text, "MONTH " + m + "\n", "MONTH " + std::to_string(month % 12 + 1) + "\n"),
                             "FILE ", "FILE " + std::string(10u << 20, 'A'))));
    EXPECT_EQ(startup(), 1);
    EXPECT_EQ(tables(), killed);
    const std::string said = slurp(prg / "REPORT" / (Date::today().dtos() + ".LOG"));  // (the odd name's bytes)
    const struct {
        fs::path journal;
        const char* why;
    } named[] = {{mo999, "(МО 999 нет в справочнике)"},
                 {y2019, "(нет доступа к файлу VED2019.DBF)"},
                 {wide, "(неверная строка "}};
    for (const auto& n : named) {
        EXPECT_NE(said.find(text::to_cp866("Журнал загрузки " + n.journal.string() + " поврежден " + n.why)),
                  std::string::npos)
            << n.journal << log();
        EXPECT_TRUE(fs::exists(n.journal)) << n.journal;
    }
    EXPECT_NE(said.find(text::to_cp866("имя журнала не по форме")), std::string::npos) << log();
}

// 8. A journal moves only its own statement's files between the import and the export folders: a move of the
// year's paraclinic table or of another МО's waiting statement refuses it, and nothing moves.
TEST_F(JournalSettle, AJournalMovesOnlyItsOwnFiles) {
    const std::string other = "N002" + sent_name.substr(4) + ".DBF";
    const std::string par = (prg / "DAT" / ("par" + year + ".dbf")).string();
    struct Case {
        const char* what;
        std::string move;
    } cases[] = {{"the paraclinic table", "MOVE " + par + "\n"},
                 {"another МО's statement", "MOVE IMPORT " + other + "\n"},
                 {"a path out of the import folder", "MOVE IMPORT ../DAT/HDR.DBF\n"},
                 {"its own copy over another МО's statement", "MOVE IMPORT " + sent_name + ".wip\nTO IMPORT " + other + "\n"},
                 {"its own statement into the data folder", "MOVE IMPORT " + sent_name + ".DBF\nTO PROGRAM DAT/x.dbf\n"}};
    for (const auto& c : cases) {
        restore("made");
        put(prg / "IMPORT" / other, "statement of МО 2");
        ASSERT_TRUE(fs::exists(par));
        // (After the journal's own moves: a move without an identity line.)
        std::string text = resum(replaced(slurp(journal()), "\nACCEPTED 1\n", "\n" + c.move + "ACCEPTED 1\n"));
        put(journal(), text);
        EXPECT_EQ(startup(), 1) << c.what;
        EXPECT_TRUE(fs::exists(par)) << c.what;
        EXPECT_TRUE(fs::exists(prg / "IMPORT" / other)) << c.what;
        EXPECT_TRUE(fs::exists(journal())) << c.what;
        EXPECT_EQ(tables(), made) << c.what;
        EXPECT_NE(log().find("перенос чужого файла"), std::string::npos) << c.what << log();
    }
}

// A journal cut short before its acceptance changed the tables (they stand as before it) is settled as never
// begun: set aside and told, nothing changed. One cut too short to tell (no whole header, or not even its
// first row to delete), or whose acceptance did change the tables, cannot be judged: it is kept and told.
TEST_F(JournalSettle, JournalCutBeforeAnyChangeIsSettledAsNeverBegun) {
    restore("killed");
    const std::string text = slurp(journal());
    const auto first_del = text.find("\nDEL ") + 1;
    const auto after_del = text.find('\n', first_del) + 1;
    struct Case {
        const char* what;
        std::size_t cut;
        const char* tables;  // "before": no change made yet; "killed": its first row deleted
        bool never_begun;
    } cases[] = {
        {"empty", 0, "before", false},
        {"in its header", first_del - 5, "before", false},
        {"before its first row", first_del, "before", false},
        {"in its first row", after_del - 2, "before", false},
        {"after its first row", after_del, "before", true},
        {"before its end", text.size() - 3, "before", true},
        {"after its first row, the row deleted", after_del, "killed", false},
    };
    for (const auto& c : cases) {
        restore(c.tables);
        put(journal(), text.substr(0, c.cut));
        const Tables was = tables();
        EXPECT_EQ(startup(), 1) << c.what;
        EXPECT_EQ(tables(), was) << c.what;
        EXPECT_EQ(set_aside(journal()), c.never_begun) << c.what << log();
        EXPECT_EQ(fs::exists(journal()), !c.never_begun) << c.what;
        EXPECT_NE(log().find("Журнал загрузки " + journal().string() +
                             (c.never_begun ? std::string(" отложен") : std::string(" поврежден"))),
                  std::string::npos)
            << c.what << log();
        fs::remove(journal().string() + ".old");
    }
}

// The storm: journals of both kinds cut, bit-flipped, and edited with their checksum made again (the scope
// lines, the counts, row numbers at and past the table's edges, lines after the checksum, the moves' paths),
// each settled by a start-up. The start-up ends (no hang, no crash), nothing outside the journal's month
// changes, and the month is as it was left, before the acceptance or after it.
TEST_F(JournalSettle, StormOfChangedJournals) {
    std::uint64_t seed = std::random_device{}();
    if (const char* s = std::getenv("TARVEL_STORM_SEED")) seed = std::strtoull(s, nullptr, 10);
    std::fprintf(stderr, "journal storm seed %llu (TARVEL_STORM_SEED=%llu replays it)\n",
                 static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    std::mt19937_64 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::uint32_t reccount = 0;
    {
        dbf::Workspace ws;
        dbf::Area* t = ws.use((root / "made" / "DAT" / ("ved" + year)).string(), "T", dbf::kReadOnly);
        ASSERT_NE(t, nullptr);
        reccount = t->reccount();
    }
    const std::vector<std::string> edges = {"0", "1", std::to_string(reccount - 1), std::to_string(reccount),
                                            std::to_string(reccount + 1), "4294967294", "4294967295", "4294967296",
                                            "18446744073709551615", "18446744073709551616", "-1", "99999999999999999999"};
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(45) && rounds < 200) {
        ++rounds;
        const std::string base = rng() % 2 ? "killed" : "made";
        restore(base);
        const Tables was = base == "made" ? made : killed;
        std::string text = slurp(journal()), what;
        switch (pick(4)) {
        case 0: {
            const std::size_t at = pick(text.size() + 1);
            text.resize(at);
            what = "cut at " + std::to_string(at);
            break;
        }
        case 1: {
            const std::size_t at = pick(text.size()), bit = pick(8);
            text[at] = static_cast<char>(text[at] ^ (1 << bit));
            what = "bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped";
            break;
        }
        case 2: {
            // One number of a line before the checksum replaced by an edge value.
            std::vector<std::size_t> numbers;
            for (std::size_t i = 1; i < text.size(); ++i)
                if (std::isdigit(static_cast<unsigned char>(text[i])) && text[i - 1] == ' ' && i < text.find("SUM "))
                    numbers.push_back(i);
            const std::size_t at = numbers[pick(numbers.size())];
            const std::size_t end = text.find_first_of(" \n", at);
            const std::string v = edges[pick(edges.size())];
            what = "number at " + std::to_string(at) + " (" + text.substr(at, end - at) + ") made " + v;
            text = resum(text.replace(at, end - at, v));
            break;
        }
        default: {
            const std::vector<std::string> lines = {
                "COUNT 0", "LPU 5", "DEL 1", "ACCEPTED 0", "ACCEPTED 1", "MOVE IMPORT N002" + sent_name.substr(4) + ".DBF",
                "MOVE " + (prg / "DAT" / ("par" + year + ".dbf")).string(), "MOVE PROGRAM ../DAT/HDR.DBF",
                "DEL " + std::to_string(reccount), "DEL " + std::to_string(reccount + 1)};
            const std::string line = lines[pick(lines.size())];
            if (rng() % 2) {
                what = "line after the checksum: " + line;
                text = replaced(text, "\nEND\n", "\n" + line + "\nEND\n");
            } else {
                what = "line before the checksum: " + line;
                text = resum(replaced(text, "\nSUM ", "\n" + line + "\nSUM "));
            }
        }
        }
        put(journal(), text);
        const std::string when = "seed " + std::to_string(seed) + ", round " + std::to_string(rounds) + ", " + base +
                                 " journal, " + what;
        ASSERT_EQ(startup(60), 1) << when << log();
        const Tables now = tables();
        EXPECT_TRUE(now == was || now == before || now == made) << when << ": " << now;
        if (HasFailure()) break;
    }
    std::fprintf(stderr, "%d journals settled\n", rounds);
}

}  // namespace
}  // namespace tarvel::intake
