/*
 * Runs the program's start-up on a freshly laid out installation and checks what it leaves behind:
 * open tables, public variables, folders, the settings copies and the message boxes. A test
 * installs, changes the settings or folders, sets the run hooks if it needs a login, and only then
 * calls run(). The global workspace stays open after run() returns, so a test can look at the
 * tables, but must close them before it changes a settings file again. Tests with several cases
 * call TearDown and SetUp themselves to give each case a new folder. The last test calls the
 * folder functions directly, with no run.
 */
#include "shell/startup.hpp"

#include <sys/stat.h>

#include "other_process.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/clock.hpp"
#include "shell/dictionary.hpp"
#include "shell/folders.hpp"
#include "shell_fixture.hpp"

namespace tarvel::shell {
namespace {

using testing::ShellTest;
namespace fs = std::filesystem;

dbf::Workspace& ws() { return dbf::Workspace::global(); }

// Reads through a workspace of its own, so the program's areas are left alone. A file that does
// not open gives "?", which equals no version and so fails the caller's comparison.
std::string setup_ver(const std::string& file) {
    dbf::Workspace other;
    dbf::Area* a = other.use(file, "S", dbf::kReadOnly);
    if (!a) return "?";
    return text::to_utf8(a->field("VER").text());
}

// The file is opened for exclusive use, so no other workspace may have it open at the time. A
// failed ASSERT here leaves only this helper; the calling test goes on.
void set_setup(const std::string& file, const char* field, const std::string& value) {
    dbf::Workspace other;
    dbf::Area* a = other.use(file, "S", dbf::kExclusive);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->put(field, Value(text::to_cp866(value))));
    EXPECT_TRUE(a->flush());
}

class Startup : public ShellTest {};

TEST_F(Startup, OpensEveryTableUnderTheTitleLine) {
    install();
    ASSERT_TRUE(run());
    EXPECT_FALSE(shown("Сообщение"));
    EXPECT_FALSE(shown("Ошибка"));

    // Title: "Тарвел" centred over 80 columns, "v." and the version from column 2.
    std::string title = text::to_utf8(term::con().line(0));
    EXPECT_EQ(title.substr(0, 9), "  v.25.02");
    // The console line has one byte per column until it is converted, so the columns are cut out
    // first: six letters centred over 80 start at (80 - 6) / 2 = 37.
    EXPECT_EQ(text::to_utf8(term::con().line(0).substr(37, 6)), "Тарвел");

    // Folders: created from the settings, the documents and temporary folders with its TABL3.
    for (auto f : {"CPATHDAT", "CPATHPRJ", "CPATHECO", "CPATHMED", "CPATHEXP", "CPATHIMP", "CPATHDOC", "CPATHTMP"}) {
        std::string p = var_text(f);
        EXPECT_FALSE(p.empty()) << f;
        EXPECT_EQ(p.back(), '/') << f;
        EXPECT_TRUE(fs::is_directory(p)) << f << " " << p;
    }
    EXPECT_EQ(var_text("CPATHDAT"), home_ + "DAT/");
    EXPECT_EQ(var_text("CPATHIMP"), home_ + "IMPORT/");
    EXPECT_EQ(var_text("CPATHTMP"), (root_ / "tmp").string() + "/KTR2003D-" + std::to_string(::getuid()) + "/");
    EXPECT_TRUE(fs::is_directory(var_text("CPATHTMP") + "TABL3"));

    // Every table that the dictionary lists for start-up is open with its orders; the ones without demo
    // rows were created on the way.
    struct Open {
        const char* alias;
        int orders;
    };
    for (auto [alias, orders] : {Open{"OPR", 1}, Open{"EDT", 1}, Open{"LPU", 2}, Open{"PLAC", 1}, Open{"PURP", 1},
                                 Open{"DOC", 2}, Open{"SMO", 2}, Open{"SMOHIST", 1}, Open{"FNS", 2}, Open{"TAR", 3},
                                 Open{"PTAR", 2}, Open{"RSRCH", 1}, Open{"MKB", 1}}) {
        dbf::Area* a = ws().area(alias);
        ASSERT_NE(a, nullptr) << alias;
        EXPECT_EQ(a->order_count(), orders) << alias;
    }
    EXPECT_FALSE(ws().area("SETUP"));
    EXPECT_FALSE(ws().area("LST"));
    EXPECT_EQ(ws().area("TAR")->order(), 2);
    EXPECT_EQ(ws().area("LPU")->order(), 1);
    // The key is the number right-aligned to three places, so operator 0 is two spaces and a zero.
    ASSERT_TRUE(ws().area("OPR")->seek(Value("  0")));
    EXPECT_EQ(text::to_utf8(text::rtrim(ws().area("OPR")->field("NAME").text())), "Автомат");

    // Program-wide values.
    auto& v = Vars::global();
    EXPECT_EQ(text::to_utf8(v.get("AVIDSMP").at(3).text()), "всех СМО+незастрах.");
    // Elements count from 1, so at(14) is the last one of the 14.
    EXPECT_EQ(v.get("ALONG_R").len(), 14u);
    EXPECT_TRUE(v.get("ALONG_R").at(14).is_nil());
    int m = Date::today().month();
    // The working month starts as the one before today's: March gives 2, and January wraps round
    // to 12.
    EXPECT_EQ(v.get("NSETMONTH").num().to_int(), m == 1 ? 12 : m - 1);
    EXPECT_FALSE(v.get("LAUTO").logical());
    EXPECT_EQ(var_text("CBEGATTACH"), "201301");
}

TEST_F(Startup, SettingsThatCannotBeRead) {
    struct Case {
        const char* name;
        std::function<void(ShellTest&)> spoil;
        std::string message;
    };
    // Another workstation holding a file for exclusive use.
    static dbf::Workspace* holder = nullptr;
    auto hold = [](const std::string& file) {
        holder = new dbf::Workspace;
        ASSERT_NE(holder->use(file, "H", dbf::kExclusive), nullptr);
    };
    const Case cases[] = {
        {"program copy missing", [](ShellTest& t) { fs::remove(t.home_ + "DAT/SETUP.DBF"); },
         "Нет файла"},
        {"program copy held", [&](ShellTest& t) { hold(t.home_ + "DAT/SETUP.DBF"); },
         "Невозможен коллективный доступ к файлу"},
        {"dictionary held", [&](ShellTest& t) { hold(t.home_ + "PRJ/list.dbf"); },
         "Невозможен коллективный доступ к файлу"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        install();
        c.spoil(*this);
        EXPECT_FALSE(run());  // the program ends
        EXPECT_TRUE(shown(c.message));
        if (std::string(c.name) == "program copy missing") {
            EXPECT_TRUE(shown("DAT/SETUP.DBF"));
            EXPECT_TRUE(shown("Работа с программой невозможна!"));
        }
        delete holder;
        holder = nullptr;
    }
}

// Another run started from the same program folder holds the program copy for exclusive use while it raises
// the version, and a run raising the data copy's version holds that one under its lock: a start meanwhile
// waits for the moment to pass instead of ending with the box.
TEST_F(Startup, ASettingsCopyHeldForAMomentIsWaitedFor) {
    // The real clock, the hold ended at the third pause of the start.
    struct ReleasingClock : sys::Clock {
        // The hold is a workspace in this same process; dropping it lets the file go.
        std::unique_ptr<dbf::Workspace> holder;
        int pauses = 0;
        std::int64_t now_ms() override { return sys::real_clock().now_ms(); }
        void sleep_ms(std::int64_t ms) override {
            // The file is let go before the third pause is slept, so the try after that pause
            // finds it free. Time itself stays real, so the start's own limit on waiting still
            // counts.
            if (++pauses == 3) holder.reset();
            sys::real_clock().sleep_ms(ms);
        }
    };
    for (bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "the data copy, data elsewhere" : "the program copy");
        TearDown();
        SetUp();
        install();
        std::string held = home_ + "DAT/SETUP.DBF";
        if (elsewhere) {
            fs::path data = root_ / "data";
            fs::create_directories(data);
            fs::copy(home_ + "DAT", data, fs::copy_options::recursive);
            // The program copy must name the data folder before the hold begins, since the start
            // finds the data copy through this field. The hold then moves to that copy and the
            // program copy stays free.
            set_setup(held, "DAT", data.string());
            held = (data / "SETUP.DBF").string();
        }
        ReleasingClock clock;
        clock.holder = std::make_unique<dbf::Workspace>();
        ASSERT_NE(clock.holder->use(held, "H", dbf::kExclusive), nullptr);
        sys::UseClock use(clock);
        EXPECT_TRUE(run());
        EXPECT_FALSE(shown("Невозможен коллективный доступ к файлу"));
        // A start that never met the hold would pass the checks above too; the count of pauses
        // shows that it did wait.
        EXPECT_GE(clock.pauses, 3);
        EXPECT_EQ(clock.holder, nullptr);
    }
}

TEST_F(Startup, RaisesTheDataVersion) {
    struct Case {
        const char* stored;
        const char* after;
    };
    // An older version is raised to 25.02 however far back it is, an equal one stays, and a newer
    // one, 25.03, is not lowered. The title shows the version that is stored after the start.
    for (auto c : {Case{"25.01", "25.02"}, Case{"19.10", "25.02"}, Case{"25.02", "25.02"}, Case{"25.03", "25.03"}}) {
        SCOPED_TRACE(c.stored);
        TearDown();
        SetUp();
        install();
        set_setup(home_ + "DAT/SETUP.DBF", "VER", c.stored);
        ASSERT_TRUE(run());
        EXPECT_EQ(setup_ver(home_ + "DAT/SETUP.DBF"), c.after);
        EXPECT_EQ(text::to_utf8(term::con().line(0).substr(2, 7)), std::string("v.") + c.after);
    }
}

TEST_F(Startup, DataElsewhereRaiseBothCopies) {
    install();
    fs::path data = root_ / "data";
    fs::create_directories(data);
    fs::copy(home_ + "DAT", data, fs::copy_options::recursive);
    set_setup(home_ + "DAT/SETUP.DBF", "DAT", data.string());
    // The two copies get different old versions, 24.12 and 25.01, so each has to be raised for the
    // checks below to pass.
    set_setup(home_ + "DAT/SETUP.DBF", "VER", "24.12");
    set_setup((data / "SETUP.DBF").string(), "VER", "25.01");
    ASSERT_TRUE(run());
    EXPECT_EQ(var_text("CPATHDAT"), data.string() + "/");
    EXPECT_EQ(setup_ver((data / "SETUP.DBF").string()), "25.02");
    EXPECT_EQ(setup_ver(home_ + "DAT/SETUP.DBF"), "25.02");
    EXPECT_NE(ws().area("LPU"), nullptr);
    // rfind from position 0 giving 0 means that the path begins with the data folder: the table
    // was opened there and not in the program's own DAT.
    EXPECT_EQ(text::to_utf8(ws().area("LPU")->file()).rfind(data.string(), 0), 0u);
}

TEST_F(Startup, WorkstationCopyOnANetworkDrive) {
    install();
    // Every path now counts as not local, the program folder included. TearDown takes this answer
    // back.
    sys::set_local_drive_test([](std::string_view) { return false; });
    set_setup(home_ + "DAT/SETUP.DBF", "IMPORT", "INCOMING");
    ASSERT_TRUE(run());
    // The first start copies the program copy into the user's own folder, and reads the import folder there.
    fs::path copy = root_ / "home" / "KTR2003" / "SETUP.DBF";
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(var_text("CPATHIMP"), home_ + "INCOMING/");
    // Later starts read the workstation's own copy.
    dbf::Workspace::global().close_all();
    // The tables are closed first because set_setup needs the file to itself. The program copy
    // still says INCOMING, so MINE below can only come from the user's copy.
    set_setup(copy.string(), "IMPORT", "MINE");
    ASSERT_TRUE(run());
    EXPECT_EQ(var_text("CPATHIMP"), home_ + "MINE/");
}

TEST_F(Startup, TheLoginRemembersTheOperator) {
    install();
    // No operator has this number, so the check of `asked` fails if the login hook is never
    // called.
    int asked = -1;
    RunHooks h;
    h.login = [&](int last, bool elsewhere) {
        asked = last;
        EXPECT_FALSE(elsewhere);
        return true;
    };
    h.current_operator = [] { return 7; };
    bool looped = false;
    h.year_loop = [&] { looped = true; };
    set_run_hooks(h);
    ASSERT_TRUE(run());
    EXPECT_EQ(asked, 1);  // the demo's last operator
    EXPECT_TRUE(looped);
    // Every operator has a temporary folder of his own.
    EXPECT_EQ(var_text("CPATHTMP"), (root_ / "tmp").string() + "/KTR2003D-" + std::to_string(::getuid()) + "/07/");
    EXPECT_TRUE(fs::is_directory(var_text("CPATHTMP") + "TABL3"));
    // The workstation's copy remembers operator 7 under a row lock held to the end.
    dbf::Workspace other;
    dbf::Area* s = other.use(home_ + "DAT/SETUP.DBF", "S", dbf::kShared);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->field("USER").num().to_int(), 7);
    // The run has returned, but the global workspace is still open and keeps the row's lock, so a
    // second workspace is refused it.
    EXPECT_FALSE(s->lock());
}

TEST_F(Startup, ATemporaryFolderThatCannotBeWrittenIsToldAtTheLogin) {
    struct Case {
        const char* name;
        bool as_user;  // a folder's rights bind no one but a user other than root
        std::function<void(const fs::path& ktr)> spoil;
        const char* folder;  // the folder told, under the workstation's temporary folder
        const char* reason;
    };
    const Case cases[] = {
        {"a file in place of the workstation's temporary folder", false,
         [](const fs::path& ktr) { write_file(ktr, "x"); }, "", "Код ошибки DOS = 3 'Маршрут не найден'"},
        {"a file in place of the operator's folder", false, [](const fs::path& ktr) { write_file(ktr / "07", "x"); },
         "07/", "Код ошибки DOS = 3 'Маршрут не найден'"},
        {"a file in place of its TABL3", false, [](const fs::path& ktr) { write_file(ktr / "07" / "TABL3", "x"); },
         "07/TABL3/", "Код ошибки DOS = 3 'Маршрут не найден'"},
        {"the operator's folder read-only", true,
         [](const fs::path& ktr) {
             // The folder is made first and then loses its write right: mode 0500 still lets its
             // owner list and enter it.
             fs::create_directories(ktr / "07");
             ::chmod((ktr / "07").c_str(), 0500);
         },
         "07/", "Код ошибки DOS = 5 'Доступ невозможен'"},
        {"no folder can be made in the workstation's", true,
         [](const fs::path& ktr) {
             fs::create_directories(ktr);
             ::chmod(ktr.c_str(), 0500);
         },
         "", "Код ошибки DOS = 5 'Доступ невозможен'"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Root writes to a folder whatever its mode, so these cases would find nothing refused.
        if (c.as_user && ::geteuid() == 0) continue;
        TearDown();
        SetUp();
        install();
        const fs::path ktr = root_ / "tmp" / ("KTR2003D-" + std::to_string(::getuid()));
        c.spoil(ktr);
        // SetUp does not empty boxes_, so a box from an earlier case would otherwise satisfy this
        // one's checks.
        boxes_.clear();
        // The exit status outlives a run, so it is cleared before each case, and again after the
        // loop for the tests that follow.
        ui::set_exit_status(0);
        bool looped = false;
        RunHooks h;
        h.login = [](int, bool) { return true; };
        h.current_operator = [] { return 7; };
        h.year_loop = [&] { looped = true; };
        set_run_hooks(h);
        EXPECT_TRUE(run());
        // Told at once, and the run goes to its end without the year.
        EXPECT_TRUE(shown("Невозможна запись в каталог")) << (boxes_.empty() ? "" : boxes_[0]);
        // The folder is the box's widest line.
        EXPECT_TRUE(shown("║" + ktr.string() + "/" + c.folder + "║")) << (boxes_.empty() ? "" : boxes_[0]);
        EXPECT_TRUE(shown(c.reason));
        EXPECT_TRUE(shown("Работа с программой невозможна!"));
        EXPECT_FALSE(looped);
        EXPECT_EQ(ui::exit_status(), 1);
        ::chmod(ktr.c_str(), 0700);
        ::chmod((ktr / "07").c_str(), 0700);
    }
    ui::set_exit_status(0);
}

TEST_F(Startup, ARunBesideALivingOneRemovesItsOwnFolderAtItsEnd) {
    install();
    const std::string folder = (root_ / "tmp").string() + "/KTR2003D-" + std::to_string(::getuid()) + "/07/";
    // Operator 7 works in two other runs: the first holds the folder, the second works in a folder of its own.
    test::OtherProcess first([&](dbf::Workspace&) {
        if (take_temp_folder(folder) != folder) return false;
        write_file(fs::path(folder) / "SVOD.TXT", "first");
        return true;
    });
    // The first run must have the folder before the second asks for it, or the second could take
    // it itself.
    ASSERT_TRUE(first.ready());
    test::OtherProcess second([&](dbf::Workspace&) {
        const std::string own = take_temp_folder(folder);
        if (own == folder) return false;
        write_file(fs::path(own) / "TABL3" / "T1.DBF", "second");
        return true;
    });
    ASSERT_TRUE(second.ready());

    std::string own;
    RunHooks h;
    h.login = [](int, bool) { return true; };
    h.current_operator = [] { return 7; };
    h.year_loop = [&] {
        // The path is noted, and a file put in it, while the run is still going: at its end the
        // folder has to go even though it is not empty.
        own = var_text("CPATHTMP");
        write_file(fs::path(own) / "TABL3" / "T1.DBF", "third");
    };
    set_run_hooks(h);
    ASSERT_TRUE(run());
    EXPECT_EQ(own.rfind(folder + "RUN-", 0), 0u) << own;
    // This run's folder went with it; the living runs' files stay.
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "SVOD.TXT"));
    int others = 0;
    // SVOD.TXT is passed over as a plain file. The one folder left is the second run's, known by
    // its T1.DBF; this run's RUN- folder would make the count 2.
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!e.is_directory()) continue;
        ++others;
        EXPECT_TRUE(fs::exists(e.path() / "TABL3" / "T1.DBF")) << e.path();
    }
    EXPECT_EQ(others, 1);
    // The other two runs are let go only after the checks, which are about folders whose runs are
    // still alive.
    EXPECT_TRUE(second.release());
    EXPECT_TRUE(first.release());
}

TEST(Ffullpath, Folders) {
    fs::path root = ShellTest::base() / ("tarvel_ffull_" + std::to_string(::getpid()));
    fs::remove_all(root);
    std::string prg = (root / "PRG").string() + "/";
    test::InstallationVars vars;
    vars.folder("PCEXEPATH", prg);
    struct Case {
        std::string setting, folder;
    };
    const Case cases[] = {
        {"", prg},
        {"   ", prg},
        {"\\DATA\\", prg + "DATA/"},
        {"DATA", prg + "DATA/"},
        {"  sub\\dir\\ ", prg + "sub/dir/"},
        {(root / "abs").string(), (root / "abs").string() + "/"},
        {(root / "abs2").string() + "/", (root / "abs2").string() + "/"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(FFULLPATH(c.setting), c.folder);
        // Each folder that a setting names must exist after the call. A blank setting is let off,
        // as it gives back the program folder, which need not exist yet.
        EXPECT_TRUE(fs::is_directory(c.folder) || c.setting.find_first_not_of(' ') == std::string::npos);
    }
    // A drive letter names an absolute folder: the drive is dropped.
    EXPECT_EQ(sys::absolute_from_setting("E:\\DATA"), "/DATA");
    // A drive letter alone makes a setting absolute, in lower case and with no backslash after the
    // colon too.
    EXPECT_TRUE(sys::absolute_setting("e:DATA"));
    EXPECT_FALSE(sys::absolute_setting("\\DATA"));
    fs::remove_all(root);
}

}  // namespace
}  // namespace tarvel::shell
