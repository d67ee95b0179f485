// The year menu over the files of the data folder, the status lines of the navigator, and the navigator's
// walk over a small register: opening levels, incremental search whatever the case, the code search with
// its refusals, and an МО without its level.
#include <optional>

#include "platform/dbf/place.hpp"
#include "shell/menuyear.hpp"
#include "shell/mo_params.hpp"
#include "shell/navigator.hpp"
#include "shell/viewer.hpp"
#include "shell_fixture.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell::testing {
namespace {

TEST(MenuYear, YearsFromTheFilesOfTheDataFolder) {
    struct Case {
        std::vector<std::string> files;
        int current;
        std::vector<std::string> years;
        int start;
    } cases[] = {
        {{}, 2025, {"2025"}, 1},
        {{"ved2024.dbf", "ved2023.dbf", "ved20231.ntx", "par2024.dbf"}, 2025, {"2023", "2024", "2025"}, 1},
        {{"ved2023.dbf", "VED2025.DBF", "ved2024.dbf"}, 2024, {"2023", "2024", "2025", "2026"}, 2},
        // Only names with four digits count as years.
        {{"vedtest.dbf", "ved20x4.dbf", "ved202.dbf", "ved20245.dbf", "ved2019.dbf.bak", "ved2019.dbf"}, 2025,
         {"2019", "2020"}, 1},
    };
    for (const auto& c : cases) {
        YearChoice got = year_choice(c.files, c.current);
        EXPECT_EQ(got.years, c.years) << c.files.size();
        EXPECT_EQ(got.start, c.start) << c.files.size();
    }
}

TEST(Navigator, StatusLinesByLevelAndYear) {
    struct Case {
        NavLevel level;
        const char* year;
        const char* status;
    } cases[] = {
        {NavLevel::Territories, "2025", "3Договор 4Финанс 5СрСт-ть 7ПоискМО 8Свод 9Итоги"},
        {NavLevel::Territories, "2016", "2КоэфТар 3Договор 4Финанс 5СрСт-ть 7ПоискМО 8Свод 9Итоги"},
        {NavLevel::Territories, "2012", "2КоэфТар 3Договор 4Финанс 5СрСт-ть 7КоэфТер 8Свод 9Итоги"},
        {NavLevel::Territories, "2009", "2КоэфТар 3Договор 4ЛПУ 5СрСт-ть 7КоэфТер 8Свод 9Итоги"},
        {NavLevel::Districts, "2013", "5СрСт-ть 7ПоискМО 8Свод 9Итоги"},
        {NavLevel::Districts, "2010", "5СрСт-ть 8Свод 9Итоги"},
        {NavLevel::Districts, "2009", "3Договор 5СрСт-ть 8Свод 9Итоги"},
        {NavLevel::Mo, "2017", "5План 6Справки 7ПоискМО 8Свод 9Итоги"},
        {NavLevel::Mo, "2013", "2КоэфТар 5План 6Справки 7ПоискМО 8Свод 9Итоги"},
        {NavLevel::Mo, "2011", "2КоэфТар 4ПланПМ 5План 6Справки 7КоэфТер 8Свод 9Итоги"},
        {NavLevel::Mo, "2010", "2КоэфТар 5План 6Справки 7КоэфТер 8Свод 9Итоги"},
        {NavLevel::Mo, "2009", "2КоэфТар 3Договор 4Финанс 5План 6Справки 7КоэфТер 8Свод 9Итоги"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::to_utf8(nav_status(c.level, c.year)), c.status) << c.year << " " << static_cast<int>(c.level);
}

class NavigatorTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        fs::create_directories(root_ / "d");
        const std::string f = (root_ / "d" / "LPU").string();
        ASSERT_TRUE(dbf::create_table(f, {{"NPP", 'N', 4, 0}, {"NPPPREV", 'N', 4, 0}, {"NAME", 'C', 100, 0},
                                          {"CATEGORY", 'N', 1, 0}, {"FOMC", 'L', 1, 0}, {"VEDOMST", 'N', 2, 0}}));
        struct Row {
            int npp, prev;
            const char* name;
            int cat;
        } rows[] = {
            {100, 0, "г. Светлоград", 0},
            {101, 100, "Северный район", 0},
            {102, 100, "Южный район", 0},
            {200, 0, "Озерский район", 0},
            {1, 101, "ГБУЗ Больница № 1", 3},
            {2, 101, "Поликлиника № 2", 2},
            {3, 102, "Детская больница", 2},
            {4, 200, "гбуз Озерская РБ", 1},
            {5, 200, "ООО Здоровье, медицинский центр общей практики и №Хвост имени", 0},
        };
        {
            dbf::Workspace w;
            dbf::Area* a = w.use(f, "L", dbf::kExclusive);
            for (const auto& r : rows) {
                ASSERT_TRUE(a->append());
                ASSERT_TRUE(a->put("NPP", Value(r.npp)) && a->put("NPPPREV", Value(r.prev)) &&
                            a->put("NAME", Value(text::to_cp866(r.name))) && a->put("CATEGORY", Value(r.cat)) &&
                            a->put("FOMC", Value(true)));
            }
            ASSERT_TRUE(a->order_create(f + "1", "STR(NPP,4)"));
            ASSERT_TRUE(a->order_create(f + "2", "STR(NPPPREV,4)+NAME"));
        }
        dbf::Area* l = dbf::ws().use(f, "LPU");
        ASSERT_TRUE(l && l->order_add(f + "1") && l->order_add(f + "2"));
        Vars::global().make_public("CSETYEAR", Value("2025"));
        ui::set_message_route([this](std::string_view text, std::string_view, int, int) -> std::optional<int> {
            told_ += text::to_utf8(text) + "\n";
            screen_.clear();
            for (int r = 0; r < term::con().rows(); ++r) screen_ += text::to_utf8(term::con().line(r)) + "\n";
            return 1;
        });
        set_mo_opener([this] { opened_.push_back(static_cast<int>(dbf::ws().area("LPU")->field("NPP").num().to_int())); });
    }
    void TearDown() override {
        ui::set_message_route({});
        set_mo_opener({});
        ShellTest::TearDown();
    }
    // Runs the navigator on the keys, then leaves every list with Esc.
    void walk(const std::vector<int>& keys) {
        told_.clear();
        opened_.clear();
        for (int k : keys) hl_->feed(k);
        for (int i = 0; i < 4; ++i) hl_->feed(term::K_ESC);
        NAVIGATE();
        while (hl_->read_key(0) != 0) {
        }
    }
    static std::vector<int> typed(const char* utf8) {
        std::vector<int> k;
        for (char c : text::to_cp866(utf8)) k.push_back(static_cast<unsigned char>(c));
        return k;
    }
    static std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
        std::vector<int> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    std::string told_, screen_;
    std::vector<int> opened_;
};

constexpr int ENTER = term::K_ENTER, DOWN = term::K_DOWN, UP = term::K_UP, F7 = term::K_F7, BS = term::K_BS;

TEST_F(NavigatorTest, WalksAndSearches) {
    // Territories in order: "Озерский район" (no districts), "г. Светлоград" (districts).
    struct Case {
        const char* what;
        std::vector<int> keys;
        std::vector<int> opened;
        const char* told;
    } cases[] = {
        {"district, then МО", {DOWN, ENTER, ENTER, ENTER}, {1}, ""},
        {"МО list straight under a territory, level not set", {ENTER, ENTER}, {}, "Установите категорию ЛПУ !"},
        {"search ignores case", cat({{ENTER}, typed("ГБ"), {ENTER}}), {4}, ""},
        {"Latin keys give the Russian letters", cat({{ENTER}, typed("u,"), {ENTER}}), {4}, ""},
        {"a letter that finds nothing changes nothing", cat({{DOWN, ENTER, ENTER}, typed("ПЯ"), {ENTER}}), {2}, ""},
        {"backspace seeks again", cat({{DOWN, ENTER, ENTER}, typed("ПО"), {BS, BS, ENTER}}), {2}, ""},
        {"code search from the territories opens the district's МО",
         cat({{F7}, typed("3"), {ENTER, ENTER, ENTER}}), {3}, ""},
        {"code search in an МО list of the same parent", cat({{DOWN, ENTER, ENTER, F7}, typed("2"), {ENTER, ENTER, ENTER}}),
         {2}, ""},
        {"a parent code", cat({{F7}, typed("100"), {ENTER, ENTER}}), {}, "'100' является кодом территории 'г. Светлоград'"},
        {"an unknown code", cat({{F7}, typed("77"), {ENTER, ENTER}}), {}, "Код '77' не найден в справочнике Lpu.dbf"},
        {"an МО of a territory from a district list", cat({{DOWN, ENTER, F7}, typed("4"), {ENTER, ENTER}}), {},
         "МО с кодом '4'  принадлежит территории 'Озерский район'"},
        {"an МО of another parent from an МО list", cat({{ENTER, F7}, typed("1"), {ENTER, ENTER}}), {},
         "МО с кодом '1' принадлежит территории 'Северный район'"},
    };
    for (const auto& c : cases) {
        walk(c.keys);
        EXPECT_EQ(opened_, c.opened) << c.what;
        if (*c.told) EXPECT_NE(told_.find(c.told), std::string::npos) << c.what << ": " << told_;
        else EXPECT_EQ(told_, "") << c.what;
    }
}

// F5 on an МО: the parameter menu stays open after each editor, the allowed tariff codes after their month.
TEST_F(NavigatorTest, ParameterMenuOfAnMo) {
    std::vector<std::string> opened;
    set_mo_param_editor([&](int code, int month) {
        opened.push_back(std::to_string(code) + "/" + std::to_string(month) + "/" +
                         std::to_string(dbf::ws().area("LPU")->field("NPP").num().to_int()));
    });
    const int now = Date::today().month(), before = now == 1 ? 12 : now - 1;
    // In 2025 the allowed tariff codes are the fourth to second items from the end.
    walk({ENTER, DOWN, term::K_F5, term::K_END, UP, UP, UP, UP, ENTER, ENTER, DOWN, ENTER, term::K_HOME, ENTER, term::K_ESC});
    set_mo_param_editor({});
    EXPECT_EQ(opened, (std::vector<std::string>{"12/" + std::to_string(before) + "/4", "13/1/4"}));
}

// F4 on an МО before 2010: an МО not financed by the fund is asked about; "Да" sets the flag, and the
// contracts of a financed МО open.
TEST_F(NavigatorTest, FundFinancingOfAnMoBefore2010) {
    Vars::global().make_public("CSETYEAR", Value("2009"));
    dbf::Area* l = dbf::ws().area("LPU");
    ASSERT_TRUE(dbf::seek_in(l, 1, Value(str(Num(4), 4))) && l->lock() && l->put("FOMC", Value(false)));
    l->unlock();
    std::vector<std::string> contracts;
    set_mo_contracts([&](const std::string& title) { contracts.push_back(text::to_utf8(title)); });
    walk({ENTER, DOWN, term::K_F4, UP, term::K_F4});
    set_mo_contracts({});
    EXPECT_EQ(told_, "|Запрос|ЛПУ финансируется ФОМС ?\n");
    EXPECT_EQ(contracts, (std::vector<std::string>{"Финансирование гбуз Озерская РБ",
                                                   "Финансирование ООО Здоровье, медицинский центр общей практики и №Хвост имени"}));
    ASSERT_TRUE(dbf::seek_in(l, 1, Value(str(Num(4), 4))));
    EXPECT_TRUE(l->field("FOMC").logical());
}

// F5 in the territory and district lists: the menu of the average costs; the item chosen opens the viewer
// on "SVOD.TXT" with the form's document number, and the МО list keeps F5 for its parameters.
TEST_F(NavigatorTest, AverageCostsMenuOpensTheViewerOnTheForm) {
    std::vector<ViewedDoc> viewed;
    ViewCapture was = set_view_capture([&](const ViewedDoc& d) { viewed.push_back(d); });
    walk({term::K_F5, DOWN, ENTER, DOWN, ENTER, term::K_F5, ENTER});
    set_view_capture(std::move(was));
    ASSERT_EQ(viewed.size(), 2u);
    EXPECT_EQ(text::to_utf8(viewed[0].title), "2.Средняя стоимость 1-го посещения по выбранной врач.специальности");
    EXPECT_EQ(viewed[0].doc, 2);
    EXPECT_TRUE(viewed[0].file.ends_with("SVOD.TXT")) << viewed[0].file;
    EXPECT_EQ(text::to_utf8(viewed[1].title), "1.Средняя стоимость 1-го посещения по территориям");
    EXPECT_EQ(viewed[1].doc, 1);
}

TEST_F(NavigatorTest, FooterShowsTheRestOfALongName) {
    walk({ENTER, ENTER});  // the message of the МО without level shows over its list
    EXPECT_NE(screen_.find("Хвост имени"), std::string::npos) << screen_;
}

}  // namespace
}  // namespace tarvel::shell::testing

namespace tarvel::shell::testing {
namespace {

class YearLoopTest : public ShellTest {
protected:
    void TearDown() override {
        ui::set_message_route({});
        ShellTest::TearDown();
    }
};

// After the login: the year menu; "Нет" to the exit question brings it back, "Да" ends the run. A year
// without statement tables gets them at its opening.
TEST_F(YearLoopTest, NoBringsTheYearMenuBackAndANewYearGetsItsTables) {
    install();
    const int now = Date::today().year();
    const std::string next = std::to_string(now + 1);
    for (const char* base : {"ved", "par"})
        ASSERT_FALSE(fs::exists(home_ + "DAT/" + base + next + ".dbf")) << base;
    RunHooks h;
    h.login = [](int, bool) { return true; };
    h.current_operator = [] { return 1; };
    set_run_hooks(h);
    std::vector<int> answers = {1, 2};  // "~Нет", then "~Да "
    std::string told;
    ui::set_message_route([&](std::string_view text, std::string_view, int, int) -> std::optional<int> {
        told += text::to_utf8(text) + "\n";
        int a = answers.empty() ? 2 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return a;
    });
    // The menu (the current year), the navigator left; then the menu again, the year after the last one
    // (the windows of the tables being created take a key each).
    hl_->feed({term::K_ENTER, term::K_ESC, term::K_CTRL_PGDN, term::K_END, term::K_ENTER, term::K_ESC, term::K_ESC,
               term::K_ESC, term::K_ESC});
    ASSERT_TRUE(run());
    EXPECT_EQ(told, "Запрос|Подтвердите выход из программы ?\nЗапрос|Подтвердите выход из программы ?\n");
    EXPECT_EQ(var_text("CSETYEAR"), next);
    for (const char* base : {"ved", "par"}) {
        EXPECT_TRUE(fs::exists(home_ + "DAT/" + base + next + ".dbf")) << base;
        for (int n = 1; n <= 4; ++n) EXPECT_TRUE(fs::exists(home_ + "DAT/" + base + next + std::to_string(n) + ".ntx")) << base << n;
    }
}

}  // namespace
}  // namespace tarvel::shell::testing
