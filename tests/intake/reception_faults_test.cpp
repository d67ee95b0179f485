// A reception that meets a fault, through the real tarvel in automatic mode. Killed at any moment (before
// each durable write in turn, counted by the tests' kill switch from its start through the acceptance),
// then run again: the file is received whole and accepted once, the file as sent is kept byte for byte,
// and no temporary file of the killed run is left. A count that outgrows its work field refuses the file,
// naming the field, and changes no table; so does an acceptance that meets a full disk, told on standard
// error when the result file and the daily log cannot take it.
#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "statement_fixture.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// The demo's sample of a kind ("N001" ...) for the month before this one: its name without ".DBF".
std::string sample(const std::string& head) {
    const Date last = Date::ymd(Date::today().year(), Date::today().month(), 1) - 1;
    char ym[8];
    std::snprintf(ym, sizeof ym, "%02d%02d", last.year() % 100, last.month());
    return head + ym;
}

// The demo installation with its sample of `head` repeated to `count` records in the import folder.
class FaultRun : public test::InstalledRun {
protected:
    void lay_out(const std::string& head, int count) {
        install(false);
        name = sample(head);
        file = prg / "IMPORT" / (name + ".DBF");
        const std::string cmd = "python3 " TARVEL_SOURCE_DIR "/tools/gen-statement.py '" + file.string() + "' '" +
                                (root / "big.dbf").string() + "' " + std::to_string(count);
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        fs::rename(root / "big.dbf", file);
    }
    std::string log() const { return text::to_utf8(slurp(prg / "REPORT" / (Date::today().dtos() + ".LOG"))); }
    std::map<std::string, std::string> files_of(const char* dir) const {
        std::map<std::string, std::string> out;
        for (auto& e : fs::directory_iterator(prg / dir)) out[e.path().filename().string()] = slurp(e.path());
        return out;
    }
    void put_back(const char* dir, const std::map<std::string, std::string>& saved) {
        for (auto& e : fs::directory_iterator(prg / dir))
            if (!saved.count(e.path().filename().string())) fs::remove(e.path());
        for (const auto& [n, bytes] : saved) std::ofstream(prg / dir / n, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string name;
    fs::path file;
};

constexpr int kRecords = 200;
constexpr int kShares = 4;
// Past the making of the working copy, every kStride-th write is killed (the moments in between are alike:
// the whole copy stands under the program's own name, the file as sent under its name).
constexpr int kStride = 10;

class ReceptionKill : public FaultRun, public ::testing::WithParamInterface<int> {
protected:
    // The live rows of the МО's month in the year table: insurer, place, purpose, volume and sum, sorted.
    std::vector<std::string> month_rows() {
        const Date last = Date::ymd(Date::today().year(), Date::today().month(), 1) - 1;
        std::vector<std::string> out;
        dbf::Workspace ws;
        dbf::Area* a = ws.use((prg / "DAT" / ("ved" + std::to_string(last.year()))).string(), "Y", dbf::kReadOnly);
        for (bool more = a && a->top(); more; more = a->skip())
            if (a->field("NPPLPU").num() == Num(1) && a->field("MONTH").num() == Num(last.month()))
                out.push_back(text::alltrim(str(a->field("NPPSMO").num(), 3)) + " " +
                              text::alltrim(str(a->field("PLACE").num(), 3)) + " " + a->field("PURPOSE").text() + " " +
                              text::alltrim(str(a->field("VISIT").num(), 9)) + " " +
                              text::alltrim(str(a->field("SUM_K").num(), 14, 2)));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Files a run leaves only when it is killed: temporary copies and replacements, journals.
    std::vector<std::string> leftovers() {
        std::vector<std::string> out;
        for (const char* dir : {"IMPORT", "DAT", "EXPORT"})
            for (auto& e : fs::directory_iterator(prg / dir)) {
                const std::string ext = e.path().extension().string();
                // (A row log ".wip" beside a year table is the table's own, see the acceptance's tests.)
                if (ext == ".tmp" || ext == ".jrn" || (ext == ".wip" && std::string(dir) != "DAT"))
                    out.push_back(e.path().string());
            }
        return out;
    }
};

// A kill before every durable write of the making of the working copy, and before every 10th after it, in
// turn (shared out among the instances of the test), each followed by a plain run.
TEST_P(ReceptionKill, KillBeforeAWriteThenAPlainRunReceivesTheWholeFile) {
    lay_out("N001", kRecords);
    const std::string sent = slurp(file);
    const std::string kept = "a" + name.substr(1, 7) + ".dbf";
    const auto data = files_of("DAT"), imported = files_of("IMPORT");
    // The month as an acceptance that nothing stops leaves it.
    ASSERT_EQ(run({"A", name, "1", "0"}), 0) << log();
    const auto whole = month_rows();
    ASSERT_FALSE(whole.empty());

    bool finished = false, placed = false;
    int killed = 0;
    for (int n = 1 + GetParam(); !finished && n < 20000; n += kShares * (placed ? kStride : 1)) {
        const std::string when = " (killed before write " + std::to_string(n) + ")";
        put_back("DAT", data);
        put_back("IMPORT", imported);
        put_back("EXPORT", {});
        const int status = run({"A", name, "1", "0"}, {"TARVEL_FAULT_KILL_RECEPTION=" + std::to_string(n)});
        if (status == -1) {
            ++killed;
            // The copy is whole once it carries its mark under the program's own name.
            const std::string head = slurp(prg / "IMPORT" / (name + ".wip")).substr(0, 20);
            placed = placed || (head.size() == 20 && head.substr(16, 4) == "TVW1");
            // The МО's file lies unchanged under its name or its kept name; a copy left under the program's
            // own name carries the program's mark from its first moment.
            EXPECT_TRUE(slurp(file) == sent || slurp(prg / "IMPORT" / kept) == sent) << when << ": the file as sent";
            if (fs::exists(prg / "IMPORT" / (name + ".wip")))
                EXPECT_EQ(head.substr(16, 3), "TVW") << when << ": the copy left by the killed run";
            const int again = run({"A", name, "1", "0"});
            // Refused only when the killed run had accepted the file and moved it away.
            if (again != 0) {
                EXPECT_EQ(again, 1) << when;
                EXPECT_TRUE(fs::exists(prg / "EXPORT" / (name + ".DBF"))) << when << log();
                EXPECT_NE(log().rfind("  Нет файла"), std::string::npos) << when;
            }
        } else {
            ASSERT_EQ(status, 0) << when << log();
            finished = true;
        }
        EXPECT_EQ(month_rows(), whole) << when << log();
        EXPECT_TRUE(leftovers().empty()) << when << ": " << leftovers().front();
        EXPECT_TRUE(slurp(prg / "IMPORT" / kept) == sent) << when << ": the file as sent, kept";
        if (HasFailure()) break;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(killed, 5);
}

INSTANTIATE_TEST_SUITE_P(Shares, ReceptionKill, ::testing::Range(0, kShares));

using ReceptionFault = FaultRun;

// The stationary sample's records repeated as they are to 600: its patient's stay gathers more cases than
// the case number's field holds. The file is refused with the field named, in the result file and the
// daily log, through a run that ends by itself, and no table changes.
TEST_F(ReceptionFault, CaseNumberTooWideForItsFieldRefusesTheFile) {
    install(false);
    name = sample("S001");
    file = prg / "IMPORT" / (name + ".DBF");
    run({"A", name, "0", "0"});  // the tables of a first start are made
    const auto before = files_of("DAT");
    {
        std::string b = slurp(file);
        auto u = [&](std::size_t at, int bytes) {
            std::size_t v = 0;
            for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
            return v;
        };
        const std::size_t count = u(4, 4), head = u(8, 2), len = u(10, 2);
        std::string out = b.substr(0, head);
        for (std::size_t i = 0; i < 600; ++i) out += b.substr(head + (i % count) * len, len);
        out[4] = static_cast<char>(600 & 0xFF);
        out[5] = static_cast<char>(600 >> 8);
        out[6] = out[7] = 0;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << out << '\x1a';
    }
    const std::size_t from = log().size();
    EXPECT_EQ(run({"A", name, "1", "0"}), 1) << log();
    const std::string line = file.string() + ": Число не помещается в поле: ID_SLUCH";
    EXPECT_NE(log().find("\r\n  " + line + "\r\n", from), std::string::npos) << log().substr(from);
    EXPECT_EQ(text::to_utf8(slurp(prg / "REPORT" / (name.substr(0, 4) + ".TXT"))),
              line + "\r\nПрием данных по стационару невозможен...\r\n");
    EXPECT_FALSE(fs::exists(prg / "REPORT" / "OK"));
    EXPECT_FALSE(fs::exists(root / "hb_err.txt"));
    EXPECT_TRUE(files_of("DAT") == before) << "a table changed";
}

// The disk fills as the acceptance begins: nothing more can be written, the journal, the daily log and the
// result file included. The acceptance is refused before any table changes, and the refusal reaches
// standard error.
TEST_F(ReceptionFault, FullDiskAtTheAcceptanceIsToldOnStandardError) {
    lay_out("N001", 20);
    ASSERT_EQ(run({"A", name, "0", "0"}), 0) << log();
    const auto before = files_of("DAT");
    const std::size_t from = log().size();
    EXPECT_EQ(run({"A", name, "1", "0"}, {"TARVEL_FAULT_DISK_FULL=accept"}), 1);
    const std::string said = slurp(root / "out.txt");  // UTF-8
    EXPECT_NE(said.find("Ошибка при записи журнала загрузки "), std::string::npos) << said;
    EXPECT_NE(said.find(". Файл не принят\n"), std::string::npos) << said;
    EXPECT_NE(log().find("  Файл прошел проверку", from), std::string::npos) << log().substr(from);
    EXPECT_EQ(log().find("Файл принят", from), std::string::npos) << log().substr(from);
    EXPECT_FALSE(fs::exists(prg / "REPORT" / "OK"));
    EXPECT_TRUE(files_of("DAT") == before) << "a table changed";
}

}  // namespace
}  // namespace tarvel::intake
