// The automatic run inside the process: what it hands to the reception, the "OK" of an earlier run, the
// error-file writer, and start-up messages that become log lines.
#include "shell/auto.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "platform/dbf/dbf.hpp"
#include "platform/sys/clock.hpp"
#include "platform/sys/hostpath.hpp"
#include "shell_fixture.hpp"
#include "test_files.hpp"
#include "ui/frame.hpp"

namespace tarvel::shell {
namespace {

using testing::ShellTest;
namespace fs = std::filesystem;

using test::slurp;

class Automatic : public ShellTest {
protected:
    void TearDown() override {
        set_auto_reception({});
        ShellTest::TearDown();
    }
    fs::path report() const { return fs::path(home_) / "REPORT"; }
    // The daily log as UTF-8 lines, the time of day of each first line written as "T".
    std::vector<std::string> log() const {
        std::string all = text::to_utf8(slurp(report() / (Date::today().dtos() + ".LOG")));
        std::vector<std::string> out;
        std::size_t at = 0;
        while ((at = all.find("\r\n", at)) != std::string::npos) {
            at += 2;
            std::size_t next = all.find("\r\n", at);
            out.push_back(std::regex_replace(all.substr(at, next == std::string::npos ? std::string::npos : next - at),
                                             std::regex("^\\d\\d:\\d\\d:\\d\\d "), "T "));
        }
        return out;
    }
    // The statement file of the demo installation: polyclinic, МО 1, the previous month.
    static std::string demo_name() {
        Date t = Date::today();
        int y = t.month() == 1 ? t.year() - 1 : t.year(), m = t.month() == 1 ? 12 : t.month() - 1;
        return "N001" + std::to_string(100 + y % 100).substr(1) + std::to_string(100 + m).substr(1);
    }
};

TEST_F(Automatic, HandsTheCheckedFileToTheReceptionWithTheYearOpen) {
    install();
    std::string got_file, got_variant;
    bool operator_held_elsewhere = false;
    std::vector<int> year_orders;
    int lpu_order = 0;
    Num lpu_npp;
    set_auto_reception([&](const std::string& file, const std::string& variant) {
        got_file = file;
        got_variant = variant;
        // The automatic operator's row is locked for the whole run.
        dbf::Workspace other;
        dbf::Area* o = other.use(var_text("CPATHDAT") + "oper", "O", dbf::kShared);
        operator_held_elsewhere = o && o->order_add(var_text("CPATHDAT") + "oper1") && o->seek(Value("  0")) && !o->lock();
        // The year's tables are open; the МО stays current in the register's order 2.
        for (const char* alias : {"VED", "PAR"}) {
            dbf::Area* a = dbf::Workspace::global().area(alias);
            year_orders.push_back(a ? a->order_count() : -1);
        }
        dbf::Area* lpu = dbf::Workspace::global().area("LPU");
        lpu_order = lpu ? lpu->order() : -1;
        lpu_npp = lpu ? lpu->field("NPP").num() : Num(-1);
        return ReceptionOutcome{ReceptionOutcome::Accepted, {}};
    });
    const std::string name = demo_name();
    // The year's tables that the installation laid out are gone: the run makes them.
    for (auto& e : fs::directory_iterator(fs::path(home_) / "DAT"))
        if (e.path().filename().string().find("20" + name.substr(4, 2)) != std::string::npos) fs::remove(e.path());
    run({"a", text::lower(name) + ".dbf", "1"});
    EXPECT_TRUE(boxes_.empty()) << "no box waited for a key";
    EXPECT_EQ(ui::exit_status(), 0);
    EXPECT_TRUE(fs::exists(report() / "OK")) << "the file was accepted";
    EXPECT_EQ(dbf::Workspace::global().area(1), nullptr) << "every table closed at the run's end";

    EXPECT_EQ(got_file, home_ + "IMPORT/" + name + ".DBF");
    EXPECT_EQ(got_variant, "1");
    EXPECT_TRUE(operator_held_elsewhere);
    auto& v = Vars::global();
    const std::string year = "20" + name.substr(4, 2);
    EXPECT_EQ(var_text("CSETYEAR"), year);
    EXPECT_EQ(var_text("CFILEYEAR"), year);
    EXPECT_EQ(v.get("NSETMONTH").num(), Num::val(name.substr(6, 2)));
    EXPECT_EQ(v.get("MYPLACE").num(), Num(1));
    EXPECT_FALSE(v.get("LEXTMAIN").logical());
    EXPECT_TRUE(v.get("LAUTO").logical());
    EXPECT_EQ(year_orders, (std::vector<int>{4, 4}));
    EXPECT_TRUE(fs::exists(fs::path(home_) / "DAT" / ("ved" + year + ".dbf")));
    EXPECT_EQ(lpu_order, 2);
    EXPECT_EQ(lpu_npp, Num(1));
    EXPECT_EQ(v.get("APLACE1").len(), 4u);
    // The result file was created empty. The log begins with the run's first line and has the lines of the
    // tables created on the way, the year's among them, and no refusal.
    EXPECT_EQ(slurp(report() / (name.substr(0, 4) + ".TXT")), "");
    std::vector<std::string> lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "T " + name + ".DBF, прием");
    EXPECT_NE(std::find(lines.begin(), lines.end(), " VED Ведомости (поликлиника, стационар, скорая) за год"),
              lines.end());
    for (const auto& l : lines) EXPECT_FALSE(l.starts_with("  ") && !l.starts_with("   ")) << l;
}

TEST_F(Automatic, AFailingRunLeavesNoOkOfAnEarlierOne) {
    install();
    set_auto_reception([&](const std::string&, const std::string&) {
        return ReceptionOutcome{ReceptionOutcome::Passed, {}};
    });
    const std::string name = demo_name();
    run({"A", name, "0", "0"});
    ASSERT_EQ(ui::exit_status(), 0);
    ASSERT_TRUE(fs::exists(report() / "OK"));

    dbf::Workspace::global().close_all();
    // The same МО's file with a wrong variant: refused before its result file is made, and the "OK" and the
    // result file of the passing run are gone.
    std::ofstream(report() / (name.substr(0, 4) + ".TXT")) << "old";
    run({"A", name, "2", "0"});
    EXPECT_EQ(ui::exit_status(), 1);
    EXPECT_FALSE(fs::exists(report() / "OK"));
    EXPECT_FALSE(fs::exists(report() / (name.substr(0, 4) + ".TXT")));
    EXPECT_FALSE(Vars::global().get("LAUTO").logical());
    EXPECT_EQ(dbf::Workspace::global().area(1), nullptr) << "every table closed";
    EXPECT_EQ(log().back(), "  Неверно задан параметр: cAutoPriem='2'");
}

TEST_F(Automatic, StartUpMessagesAreLogLinesAndEndTheRunUnpassed) {
    install();
    std::ofstream(fs::path(home_) / "REPORT" / "OK");  // an earlier run's
    fs::remove(fs::path(home_) / "DAT" / "SETUP.DBF");
    EXPECT_FALSE(run({"A", demo_name(), "0", "0"}));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(ui::exit_status(), 1);
    EXPECT_FALSE(fs::exists(report() / "OK"));
    std::vector<std::string> want = {"T " + demo_name() + ".DBF", "  Нет файла", "  " + home_ + "DAT/SETUP.DBF",
                                     "  Работа с программой невозможна!"};
    EXPECT_EQ(log(), want);
}

TEST_F(Automatic, ErrorFileWriter) {
    EXPECT_TRUE(DIGNAME("0123456789"));
    for (const char* t : {"", " 1", "12a", "-5", "1.0"}) EXPECT_FALSE(DIGNAME(t)) << t;

    const fs::path file = root_ / "out.txt";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(FWRERRFILE("OUT.TXT", fd, "строка"_cp));
    EXPECT_TRUE(FWRERRFILE("OUT.TXT", fd, ""));
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(slurp(file), std::string("строка"_cp) + "\r\n\r\n");

    struct Case {
        const char* what;
        const char* device;
        int flags;
        bool automatic;
        std::string shown;
    } cases[] = {
        {"no room, automatic", "/dev/full", O_WRONLY, true, "  Нет места для записи в файл R.TXT|  Отмена приема"},
        {"a system error, automatic", "/dev/null", O_RDONLY, true,
         "  Код ошибки 6 при записи в файл R.TXT|  Отмена приема"},
        {"no room, with an operator", "/dev/full", O_WRONLY, false, "Нет места для записи в файл R.TXT"},
    };
    for (const auto& c : cases) {
        Vars::global().make_public("LAUTO", c.automatic);
        hl_->clear_tones();
        boxes_.clear();
        std::string before = slurp(file);
        term::con().set_alternate_file(file.string(), true);
        term::con().set_alternate(true);
        int h = ::open(c.device, c.flags);
        ASSERT_GE(h, 0);
        EXPECT_FALSE(FWRERRFILE("R.TXT", h, "x")) << c.what;
        EXPECT_EQ(h, -1) << c.what;
        term::con().set_alternate_file("", false);
        EXPECT_EQ(hl_->tones(), (std::vector<term::Tone>{{400, 1}, {800, 1}, {400, 1}})) << c.what;
        if (c.automatic) {
            std::string lines = text::to_utf8(slurp(file).substr(before.size()));
            EXPECT_EQ(std::regex_replace(lines, std::regex("\r\n"), "|").substr(1), c.shown) << c.what;
            EXPECT_TRUE(boxes_.empty()) << c.what;
        } else {
            EXPECT_TRUE(shown(c.shown)) << c.what;
            EXPECT_TRUE(shown("Отмена приема")) << c.what;
        }
    }
}

// A folder held by another run is waited for on the clock in use: over the headless console's virtual clock
// the whole bounded wait passes at once, and a free folder is taken without waiting.
TEST_F(ShellTest, FolderHoldWaitsOnTheClockInUse) {
    const std::string folder = root_.string() + "/";
    FolderHold first;
    ASSERT_TRUE(first.acquire(folder, 0));
    sys::UseClock virtual_clock(*hl_);
    const std::int64_t real_start = sys::real_clock().now_ms();
    FolderHold second;
    double waited = 0;
    EXPECT_FALSE(second.acquire(folder, 600, &waited));
    EXPECT_GE(waited, 600.0);
    EXPECT_LT(waited, 601.0);
    EXPECT_LT(sys::real_clock().now_ms() - real_start, 5000);
    first.release();
    EXPECT_TRUE(second.acquire(folder, 600, &waited));
    EXPECT_EQ(waited, 0.0);
}

}  // namespace
}  // namespace tarvel::shell
