// The file chooser's list and its moves, the kind question of the reception, and the statement browses of
// an МО in a started program: the lines of each scope as place, month, insurer and purpose change, and F7
// handing the chosen file with its kind and insurer to the reception.
#include <optional>

#include "platform/dbf/place.hpp"
#include "shell/filechooser.hpp"
#include "shell/mo_browse.hpp"
#include "shell/mo_params.hpp"
#include "shell/year.hpp"
#include "shell_fixture.hpp"

namespace tarvel::shell::testing {
namespace {

TEST(FileChooser, ListsFoldersFirstThenMatchingFilesLowerCased) {
    const fs::path dir = fs::temp_directory_path() / ("tarvel.chooser_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Sub");
    fs::create_directories(dir / "abc");
    fs::create_directories(dir / "empty");
    for (const char* f : {"B.DBF", "a.dbf", "c.txt", "z.Dbf", "noext"}) std::ofstream(dir / f) << "12345";
    auto names = [](const std::vector<ChooserEntry>& list) {
        std::string out;
        for (const auto& e : list) out += (out.empty() ? "" : " ") + text::to_utf8(e.name) + (e.folder ? "/" : "");
        return out;
    };
    const std::string folder = sys::program_path(dir.string());
    EXPECT_EQ(names(chooser_list(folder, "*.dbf")), "../ abc/ empty/ Sub/ a.dbf b.dbf z.dbf");
    EXPECT_EQ(names(chooser_list(folder + "/", "*.*")), "../ abc/ empty/ Sub/ a.dbf b.dbf c.txt noext z.dbf");
    EXPECT_EQ(names(chooser_list(folder + "/empty", "*.dbf")), "../");
    auto list = chooser_list(folder, "*.dbf");
    EXPECT_EQ(list.back().size, 5u);
    EXPECT_EQ(list.back().date, Date::today());
    // The root has no way up.
    EXPECT_EQ(chooser_list("/", "*.dbf").front().name == "..", false);
    fs::remove_all(dir);

    struct Case {
        const char *name, *mask;
        bool match;
    } cases[] = {{"n0012411.DBF", "*.dbf", true}, {"n0012411.dbf", "n*.DBF", true}, {"n0012411.dbf", "s*.dbf", false},
                 {"a.dbf.bak", "*.dbf", false},   {"ab.dbf", "a?.dbf", true},        {"abc.dbf", "a?.dbf", false},
                 {"noext", "*.*", true}};
    for (const auto& c : cases) EXPECT_EQ(mask_match(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(FileChooser, SelectionStaysInTheListAndThePageFollows) {
    struct Case {
        int count, sel, first, delta, want_sel, want_first;
    } cases[] = {
        {120, 40, 0, 19, 59, 19},     // Right on the third column moves by 19 and scrolls the page by 19
        {120, 5, 0, 19, 24, 0},       // within the page nothing scrolls
        {120, 59, 19, -19, 40, 19},   // Left back inside the page
        {120, 19, 19, -1, 18, 18},    // Up off the page's top
        {120, 0, 0, 57, 57, 57},      // PgDn
        {120, 100, 57, 57, 119, 63},  // PgDn near the end stops on the last entry
        {120, 70, 57, -120, 0, 0},    // Home
        {120, 0, 0, 120, 119, 63},    // End
        {10, 0, 0, -1, 0, 0},         // Up on the first entry
        {10, 9, 0, 19, 9, 0},         // Right past the last entry
    };
    for (const auto& c : cases) {
        ChooserCursor cur{c.sel, c.first};
        cur.move(c.delta, c.count);
        EXPECT_EQ(cur.sel, c.want_sel) << c.sel << " " << c.delta;
        EXPECT_EQ(cur.first, c.want_first) << c.sel << " " << c.delta;
    }
}

TEST(MoBrowse, ReceptionKindAskedFrom2013BeforeSeptember2023ForFourPlaces) {
    struct Case {
        const char* year;
        int month, place;
        bool asks;
    } cases[] = {{"2023", 3, 1, true},   {"2023", 8, 7, true},   {"2023", 9, 1, false}, {"2024", 5, 1, false},
                 {"2013", 1, 2, true},   {"2012", 12, 1, false}, {"2020", 5, 6, true},  {"2020", 5, 5, false},
                 {"2020", 5, 10, false}, {"2020", 5, 3, false}};
    for (const auto& c : cases)
        EXPECT_EQ(asks_reception_kind(c.year, c.month, c.place), c.asks) << c.year << " " << c.month << " " << c.place;
    EXPECT_EQ(ved_scope_key(1, 5, 10, 3), "   1 510 3");
    EXPECT_EQ(par_scope_key(12, 11, "01", 39), "  121101" "39");
}

// The items of the МО's parameter menu and the years in which each is enabled.
TEST(MoParams, ItemsEnabledByYear) {
    struct Case {
        const char* year;
        std::vector<int> enabled;
    } cases[] = {
        {"2009", {1, 2, 3, 5, 6, 10, 12, 13, 14}}, {"2011", {2, 3, 5, 6, 10, 12, 13, 14}},
        {"2012", {2, 3, 6, 10, 12, 13, 14}},       {"2013", {3, 6, 8, 12, 13, 14}},
        {"2014", {3, 6, 8, 12, 13, 14}},           {"2015", {12, 13, 14, 16, 17}},
        {"2019", {12, 13, 14, 16, 17}},            {"2020", {12, 13, 14, 16}},
    };
    for (const auto& c : cases) {
        std::vector<int> codes, enabled;
        int separators = 0;
        for (const auto& i : mo_param_items(c.year)) {
            if (i.separator) {
                ++separators;
                continue;
            }
            codes.push_back(static_cast<int>(i.action.num().to_int()));
            if (i.enabled) enabled.push_back(codes.back());
        }
        EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 5, 6, 8, 10, 12, 13, 14, 16, 17})) << c.year;
        EXPECT_EQ(separators, 5) << c.year;
        EXPECT_EQ(enabled, c.enabled) << c.year;
    }
    auto prompt = [](const char* year, int at) { return text::to_utf8(mo_param_items(year)[static_cast<std::size_t>(at)].prompt); };
    EXPECT_EQ(prompt("2018", 15), "МП(кроме паракл.) с 2015г. Снятие по пр.№230 по СМО и долг пред.периода ФД");
    EXPECT_EQ(prompt("2019", 15), "МП(кроме паракл.) с 2015г. Снятие по пр.№36 по СМО и долг пред.периода ФД");
    EXPECT_EQ(prompt("2020", 15), "МП(c паракл.) с 2020г. Снятие по пр.№36 по СМО и долг пред.периода ФД");
    EXPECT_EQ(prompt("2016", 16), "Параклиника с 2015г.       Снятие по пр.№230 по СМО");
    EXPECT_EQ(prompt("2024", 11), "Пол-ка. Разрешенные коды тарифов для оплаты МП в соотв. с ТС и лицензией");
}

class MoBrowseTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install();
        const Date prev = Date::ymd(Date::today().year(), Date::today().month(), 1) - 1;
        year_ = std::to_string(prev.year());
        month_ = prev.month();
        other_ = month_ == 1 ? 12 : 1;
    }
    void TearDown() override {
        set_mo_browse_hooks({});
        ShellTest::TearDown();
    }
    // Runs `body` in a started program after the login, the year's tables open and the register on МО 1.
    void in_year(const std::function<void()>& body) {
        RunHooks h;
        h.login = [](int, bool) { return true; };
        h.current_operator = [] { return 1; };
        h.year_loop = [&] {
            open_year(year_);
            ASSERT_TRUE(dbf::seek_in(dbf::ws().area("LPU"), 1, Value(str(Num(1), 4))));
            body();
        };
        set_run_hooks(h);
        ASSERT_TRUE(run());
    }
    static void add(const char* alias, int month, int place, const std::string& purpose, int smo, int visit,
                    std::vector<std::pair<const char*, Value>> more = {}) {
        dbf::Area* a = dbf::ws().area(alias);
        dbf::KeepPlace keep(a);
        ASSERT_TRUE(a->append());
        ASSERT_TRUE(a->put("NPPLPU", Value(1)) && a->put("MONTH", Value(month)) && a->put("PURPOSE", Value(purpose)) &&
                    a->put("NPPSMO", Value(smo)) && a->put("NPPDOCTOR", Value(1001)) && a->put("VISIT", Value(visit)) &&
                    a->put("SUMMA", Value(Num::val("12.50"))) && a->put("CATEGORY", Value(3)));
        if (place) { ASSERT_TRUE(a->put("PLACE", Value(place))); }
        for (const auto& [field, value] : more) ASSERT_TRUE(a->put(field, value));
        ASSERT_TRUE(a->commit());
        a->unlock();
    }
    std::string screen() const {
        std::string s;
        for (int r = 0; r < term::con().rows(); ++r) s += text::to_utf8(term::con().line(r)) + "\n";
        return s;
    }

    std::string year_;
    int month_ = 1, other_ = 1;
};

// Every scope shows its own lines: the month, the insurer, the place and, in the paraclinic browse, the
// purpose; F4 to place 10 runs the paraclinic browse, whose Esc ends both.
TEST_F(MoBrowseTest, ScopesFollowPlaceMonthInsurerAndPurpose) {
    std::vector<std::string> shots;
    MoBrowseHooks hooks;
    hooks.mo_report = [&] { shots.push_back(screen()); };
    set_mo_browse_hooks(hooks);
    const int month_key = other_ == 1 ? term::K_HOME : term::K_END;
    hl_->feed({term::K_ENTER, term::K_F8,                                  // place 1, insurer 3, the month
               term::K_F6, term::K_DOWN, term::K_ENTER, term::K_F8,         // insurer 5
               term::K_F5, month_key, term::K_ENTER, term::K_F8,            // the other month
               term::K_F4, term::K_DOWN, term::K_ENTER, term::K_F8,         // place 2
               term::K_F4, term::K_DOWN, term::K_DOWN, term::K_DOWN, term::K_DOWN, term::K_DOWN, term::K_ENTER,
               term::K_ENTER, term::K_F8,                                   // place 10, purpose "01"
               term::K_ESC});
    bool left = false;
    in_year([&] {
        // A stay label code outside the list of labels shows as its code.
        add("VED", month_, 1, "1 ", 3, 7,
            {{"TYPE_R", Value(1)}, {"LONG_R", Value(20)}, {"DATE_LECH", Value(Date::ymd(2026, 10, 1))}});
        add("VED", month_, 1, "1 ", 5, 8);
        add("VED", other_, 1, "1 ", 5, 9);
        add("VED", other_, 2, "1 ", 5, 11);
        add("PAR", other_, 0, "01", 5, 13);
        add("PAR", other_, 0, "02", 5, 17);
        add("PAR", other_, 0, "01", 3, 19);
        MO_BROWSES();
        left = true;
        EXPECT_EQ(Vars::global().get("MYPLACE").num(), Num(10));
        EXPECT_EQ(Vars::global().get("MYPURPOSE").text(), "01");
        EXPECT_EQ(Vars::global().get("NSETMONTH").num(), Num(other_));
        EXPECT_EQ(dbf::ws().area("SMO")->field("NPP").num(), Num(5));
        EXPECT_EQ(dbf::ws().area("LPU")->field("NPP").num(), Num(1));
    });
    EXPECT_TRUE(left);
    ASSERT_EQ(shots.size(), 5u);
    const char* shown[5] = {"│    7│", "│    8│", "│    9│", "│   11│", "│    13│"};
    const char* hidden[] = {"│    7│", "│    8│", "│    9│", "│   11│", "│    13│", "│    17│", "│    19│"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(shots[i].find(shown[i]), std::string::npos) << i << "\n" << shots[i];
        for (const char* h : hidden)
            if (std::string(h) != shown[i]) {
                EXPECT_EQ(shots[i].find(h), std::string::npos) << i << " " << h << "\n" << shots[i];
            }
    }
    EXPECT_NE(shots[0].find("Терапия"), std::string::npos);
    EXPECT_NE(shots[0].find("\n,д/реан,20,Леч:Окт.2026 "), std::string::npos) << shots[0];
    EXPECT_NE(shots[0].find("АО \"СК Надежда-Мед\""), std::string::npos);
    EXPECT_NE(shots[0].find("г./III/"), std::string::npos) << shots[0];
    EXPECT_NE(shots[1].find("ООО \"СМК Светлоград-Полис\""), std::string::npos);
    EXPECT_NE(shots[3].find("На дому\n"), std::string::npos);
    EXPECT_NE(shots[4].find("Лабораторные исследования\n"), std::string::npos);
    EXPECT_NE(shots[4].find("Вид обследования"), std::string::npos);
}

// F7 hands the chosen file to the reception: the МО's own file in a month from September 2023, and after the
// kind menu a performer's file with the insurer chosen before; the import folder follows the choice.
TEST_F(MoBrowseTest, ReceptionGetsTheChosenFileWithItsKindAndInsurer) {
    struct Got {
        std::string file;
        int kind, smo;
    };
    std::vector<Got> got;
    MoBrowseHooks hooks;
    hooks.reception = [&](const std::string& file, int kind, int smo) { got.push_back({file, kind, smo}); };
    set_mo_browse_hooks(hooks);
    fs::create_directories(home_ + "IMPORT/in");
    std::ofstream(home_ + "IMPORT/in/N0010323.DBF") << "x";
    hl_->feed({term::K_ENTER, term::K_F7, term::K_DOWN, term::K_ENTER, term::K_DOWN, term::K_ENTER, term::K_ESC});
    hl_->feed({term::K_ENTER, term::K_F7, term::K_DOWN, term::K_ENTER, term::K_DOWN, term::K_DOWN, term::K_ENTER,
               term::K_DOWN, term::K_ENTER, term::K_ESC});
    in_year([&] {
        Vars::global().set("CPATHIMP", Value(home_ + "IMPORT/"));
        MO_BROWSES();
        EXPECT_EQ(Vars::global().get("CPATHIMP").text(), home_ + "IMPORT/in/");
        Vars::global().set("CSETYEAR", Value("2023"));
        Vars::global().set("NSETMONTH", Value(3));
        MO_BROWSES();
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].file, home_ + "IMPORT/in/n0010323.dbf");
    EXPECT_EQ(got[0].kind, 1);
    EXPECT_EQ(got[0].smo, 0);
    EXPECT_EQ(got[1].file, home_ + "IMPORT/in/n0010323.dbf");
    EXPECT_EQ(got[1].kind, 2);
    EXPECT_EQ(got[1].smo, 39);
}

}  // namespace
}  // namespace tarvel::shell::testing

namespace tarvel::shell::testing {
namespace {

// F8's report may move the place: it comes back when the report returns and when an error unwinds it.
TEST_F(MoBrowseTest, TheReportKeyPutsThePlaceBackAlsoAfterAnError) {
    bool fail = false;
    MoBrowseHooks hooks;
    hooks.mo_report = [&] {
        Vars::global().set("MYPLACE", Value(10));
        Vars::global().set("MYPURPOSE", Value("02"));
        if (fail) throw std::runtime_error("report failed");
    };
    set_mo_browse_hooks(hooks);
    in_year([&] {
        hl_->feed({term::K_ENTER, term::K_F8, term::K_ESC});
        MO_BROWSES();
        EXPECT_EQ(Vars::global().get("MYPLACE").num(), Num(1));
        fail = true;
        hl_->feed({term::K_ENTER, term::K_F8});
        EXPECT_THROW(MO_BROWSES(), std::runtime_error);
        EXPECT_EQ(Vars::global().get("MYPLACE").num(), Num(1));
    });
    set_mo_browse_hooks({});
}

}  // namespace
}  // namespace tarvel::shell::testing
