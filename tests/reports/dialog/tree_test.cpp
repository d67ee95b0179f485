// The walks down the register (a territory with districts with МО, a territory with МО, a territory without
// anything) and the titles of the reports.
#include "platform/dbf/place.hpp"
#include "platform/value/vars.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "shell/shell_fixture.hpp"

namespace tarvel::reports {
namespace {

using shell::testing::ShellTest;
namespace fs = std::filesystem;

// Builds a small register on disk, with statement rows and one tariff row, and checks the
// functions that walk it and put it into titles. SetUp writes three tables, indexes them and
// reopens them in the shared workspace, where the tested functions find them by alias. A test
// first calls stand_on to choose a register row, then runs a walk or asks for a title. The
// register's cursor is shared state, so the tests also check that calls leave its row, and in
// places its order, as they were.
class TreeTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        fs::create_directories(root_ / "d");
        const std::string f = (root_ / "d" / "LPU").string();
        ASSERT_TRUE(dbf::create_table(f, {{"NPP", 'N', 4, 0}, {"NPPPREV", 'N', 4, 0}, {"NAME", 'C', 100, 0},
                                          {"TYPE1", 'L', 1, 0}, {"TYPE2", 'L', 1, 0}}));
        struct Row {
            int npp, prev;
            const char* name;
            bool t1, t2;
        } rows[] = {
            // Added out of the order of the walk: the walk takes children by name.
            {100, 0, "г. Светлоград", false, false},
            {102, 100, "Южный район", false, false},
            {101, 100, "Северный район", false, false},
            {3, 102, "Детская больница", true, false},
            {2, 101, "Поликлиника № 2", true, false},
            {1, 101, "Больница № 1", true, true},
            {200, 0, "Озерский район", false, false},
            {4, 200, "Озерская РБ", true, false},
            {300, 0, "Пустой район", false, false},
            // Two nodes naming each other as parent, with an МО below one of them.
            {400, 401, "Круг А", false, false},
            {401, 400, "Круг Б", false, false},
            {5, 401, "МО в круге", true, false},
        };
        {
            // The inner scope ends this private workspace, and with it the exclusive use of the
            // file, before the same table is opened in the shared workspace below.
            dbf::Workspace w;
            dbf::Area* a = w.use(f, "L", dbf::kExclusive);
            for (const auto& r : rows) {
                ASSERT_TRUE(a->append());
                ASSERT_TRUE(a->put("NPP", Value(r.npp)) && a->put("NPPPREV", Value(r.prev)) &&
                            a->put("NAME", Value(text::to_cp866(r.name))) && a->put("TYPE1", Value(r.t1)) &&
                            a->put("TYPE2", Value(r.t2)));
            }
            // Order 1 finds a node by its code. Order 2 keeps the children of one parent together
            // and sorted by name, so under 100 the district 101 (Северный) comes before 102
            // (Южный) although 102 was appended first.
            ASSERT_TRUE(a->order_create(f + "1", "STR(NPP,4)"));
            ASSERT_TRUE(a->order_create(f + "2", "STR(NPPPREV,4)+NAME"));
        }
        dbf::Area* l = dbf::ws().use(f, "LPU");
        // The sequence of these calls gives the orders their numbers: stand_on seeks through order
        // 1 and then switches to order 2.
        ASSERT_TRUE(l && l->order_add(f + "1") && l->order_add(f + "2"));
        // Statement rows of МО 1 (level 3), 2 (level 2, an additional tariff), 3 (level 5: level 1 as the МО
        // records it; care above the basic programme) and 300.
        const std::string v = (root_ / "d" / "ved").string();
        ASSERT_TRUE(dbf::create_table(v, {{"NPPLPU", 'N', 4, 0}, {"MONTH", 'N', 2, 0}, {"PLACE", 'N', 2, 0},
                                          {"CATEGORY", 'N', 1, 0}, {"TAR1_T", 'N', 1, 0}, {"TAR2_T", 'N', 1, 0},
                                          {"OVER_BASE", 'N', 2, 0}}));
        {
            dbf::Workspace w;
            dbf::Area* a = w.use(v, "V", dbf::kExclusive);
            struct R {
                int npp, cat, tar1, over;
            } rows[] = {{1, 3, 0, 0}, {2, 2, 1, 0}, {3, 5, 0, 4}, {300, 1, 0, 0}};
            // Each row gets month 2 and place 1, so a query for months 3 to 5 or for place 2 finds
            // nothing here. МО 4 has no row at all, which makes territory 200 empty for walks that
            // look at the statements.
            for (const auto& r : rows) {
                ASSERT_TRUE(a->append());
                ASSERT_TRUE(a->put("NPPLPU", Value(r.npp)) && a->put("MONTH", Value(2)) && a->put("PLACE", Value(1)) &&
                            a->put("CATEGORY", Value(r.cat)) && a->put("TAR1_T", Value(r.tar1)) &&
                            a->put("OVER_BASE", Value(r.over)));
            }
            ASSERT_TRUE(a->order_create(v + "1", "STR(NPPLPU,4)+STR(MONTH,2)+STR(PLACE,2)"));
        }
        dbf::Area* ved = dbf::ws().use(v, "VED");
        ASSERT_TRUE(ved && ved->order_add(v + "1"));
        // A per-capita tariff of МО 1 dated in the year.
        const std::string t = (root_ / "d" / "tarpf").string();
        ASSERT_TRUE(dbf::create_table(t, {{"TYP", 'N', 2, 0}, {"COD_LPU", 'N', 4, 0}, {"DATE_TAR", 'D', 8, 0}}));
        {
            dbf::Workspace w;
            dbf::Area* a = w.use(t, "T", dbf::kExclusive);
            // This is the only tariff row. Its date lies in 2015, the year put into CSETYEAR
            // below, and only the branches that contain МО 1 can find it.
            ASSERT_TRUE(a->append() && a->put("TYP", Value(6)) && a->put("COD_LPU", Value(1)) &&
                        a->put("DATE_TAR", Value(Date::ymd(2015, 3, 1))));
            ASSERT_TRUE(a->order_create(t + "1", "STR(TYP,2)+STR(COD_LPU,4)+DTOS(DATE_TAR)"));
        }
        dbf::Area* tarpf = dbf::ws().use(t, "TARPF");
        ASSERT_TRUE(tarpf && tarpf->order_add(t + "1"));
        Vars::global().make_public("CSETYEAR", Value("2015"));
        dbf::ws().select("LPU");
    }
    static dbf::Area* lpu() { return dbf::ws().area("LPU"); }
    // The code is padded to four characters to match the index key, so 3 is sought as three spaces
    // and "3". A failed ASSERT leaves only this helper: the order is then not switched, and the
    // calling test still runs on.
    static void stand_on(long npp) {
        ASSERT_TRUE(dbf::seek_in(lpu(), 1, Value(str(Num(npp), 4))));
        lpu()->set_order(2);
    }
    // Keeps the sequence of the leaves, so a comparison checks the order of the walk as well as
    // its members.
    static std::vector<long> codes(const std::vector<Leaf>& leaves) {
        std::vector<long> c;
        for (const auto& l : leaves) c.push_back(l.npp);
        return c;
    }
};

TEST_F(TreeTest, WalkersGoDownByNameAndPutTheRegisterBack) {
    stand_on(100);
    const std::uint32_t row = lpu()->recno();
    std::vector<long> seen;
    // The callback reads the code from the register itself, so the walker has to stand on the
    // leaf's row while it calls back.
    GODOWN1(100, [&] { seen.push_back(lpu()->field("NPP").num().to_int()); });
    // Северный (Больница № 1, Поликлиника № 2), then Южный (Детская больница).
    EXPECT_EQ(seen, (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(lpu()->recno(), row);
    EXPECT_EQ(lpu()->order(), 2);
    // A territory without districts or МО is a leaf itself.
    seen.clear();
    GODOWN1(300, [&] { seen.push_back(lpu()->field("NPP").num().to_int()); });
    EXPECT_EQ(seen, (std::vector<long>{300}));
    // A register whose parents run in a circle is walked once round.
    seen.clear();
    // Node 401 is the child of 400 and has two children, 400 again and МО 5. The walk must not
    // enter 400 a second time, which leaves 5 as the only leaf.
    GODOWN1(400, [&] { seen.push_back(lpu()->field("NPP").num().to_int()); });
    EXPECT_EQ(seen, (std::vector<long>{5}));
    // The callback prints nothing, so the name found on the console line comes from the walker.
    GODOWN1(300, [] {});
    // The progress lines name the leaves.
    EXPECT_NE(text::to_utf8(term::con().line(term::con().row())).find("Пустой район"), std::string::npos);

    struct Case {
        long from;
        LeafData data;
        std::vector<long> want;
    } cases[] = {
        {100, {}, {1, 2, 3}},  // the МО with statement rows
        {100, {"VED", false, false, false, 0, false, true}, {2, 3}},  // ambulatory only: 1 has a hospital
        {0 + 300, {}, {300}},
        {200, {}, {}},
        {101, {}, {1, 2}},
    };
    // The register stays on the row of 100 throughout, even for walks from 300 or 200: the start
    // is taken from the argument, not from the current row.
    for (const auto& c : cases) {
        std::vector<Leaf> out;
        GODOWN3(c.from, out, c.data);
        EXPECT_EQ(codes(out), c.want) << c.from;
        EXPECT_EQ(lpu()->recno(), row);
    }
    std::vector<Leaf> out;
    GODOWN3(100, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(text::to_utf8(text::rtrim(out[2].name)), "Детская больница");

    // By the level as the statement row records it: 1 or 1 + 4.
    for (auto [level, want] : {std::pair{0, std::vector<long>{1, 2, 3}}, {1, {3}}, {2, {2}}, {3, {1}}, {4, {}}}) {
        // Level 0 sets no filter. Level 1 finds МО 3 through its category 5 (1 + 4); row 300 also
        // has level 1 but lies outside territory 100. Level 4 finds nothing, as no row holds 4 or
        // 8.
        std::vector<Leaf> by_level;
        GODOWN4(100, by_level, "VED", level);
        EXPECT_EQ(codes(by_level), want) << level;
    }
}

TEST_F(TreeTest, AdditionalFinancingKindsStopAtTheFirstHit) {
    struct Case {
        const char* name;
        ExtraKindQuery q;
        long below;
        bool want;
    } cases[] = {
        {"kind 1 without a period: the tariff table only", {6, 0, 1, 0, 0, {1}, 0, 0}, 100, true},
        {"kind 1 without a period elsewhere", {6, 0, 1, 1, 12, {1}, 0, 0}, 102, false},
        {"kind 1 of the period totals: no tariff, an additional tariff in month 2", {4, 0, 1, 1, 3, {1}, 0, 1}, 101, true},
        {"kind 1 outside the month", {4, 0, 1, 3, 5, {1}, 0, 1}, 101, false},
        {"kind 1 at another place", {4, 0, 1, 1, 3, {2}, 0, 1}, 101, false},
        {"kind 2: above the basic programme", {6, 0, 2, 2, 2, {1}, 0, 1}, 102, true},
        {"kind 2: not for that kind of care", {6, 0, 2, 2, 2, {1}, 1, 1}, 102, false},
        {"kind 4: no fixed tariff", {6, 0, 4, 1, 12, {1}, 0, 1}, 100, false},
    };
    // МО 3 is just a place to stand: the branch searched is given by the second argument of
    // GODOWN5.
    stand_on(3);
    const std::uint32_t row = lpu()->recno();
    // The row is compared after hits as well as misses, so a search that stops early has to
    // restore it too. Below 101 the hit for kind 1 is МО 2, with TAR1_T 1 in month 2; below 102
    // the hit for kind 2 is МО 3, with OVER_BASE 4.
    for (const auto& c : cases) {
        EXPECT_EQ(GODOWN5(c.q, c.below), c.want) << c.name;
        EXPECT_EQ(lpu()->recno(), row) << c.name;
    }
    // The consolidated certificate: below the node, or below every child of its territory.
    ExtraKindQuery q{10, 0, 2, 2, 2, {1}, 0, 1};
    // With typ 0 only МО 1 itself counts, and its OVER_BASE is 0. With typ 1 the search covers its
    // whole territory 100 and reaches МО 3 in the other district.
    stand_on(1);
    EXPECT_FALSE(FVIEWDLO17(q, lpu()->recno()));
    q.typ = 1;
    EXPECT_TRUE(FVIEWDLO17(q, lpu()->recno()));
    // Other reports with `TYP` 0: below the row of the key.
    q.form = 6, q.typ = 0;
    stand_on(102);
    EXPECT_TRUE(FVIEWDLO17(q, lpu()->recno()));
    stand_on(200);
    EXPECT_FALSE(FVIEWDLO17(q, lpu()->recno()));
    // Row 102 gave true with typ 0 a few lines above; with typ 2 the same row and the same data
    // give false.
    q.typ = 2;
    stand_on(102);
    EXPECT_FALSE(FVIEWDLO17(q, lpu()->recno()));
}

TEST_F(TreeTest, Titles) {
    auto u = [](const std::string& s) { return text::to_utf8(s); };
    stand_on(100);
    EXPECT_EQ(u(FTITLELPU(0)), "г. Светлоград");
    // A node at the top has no parent to name, so the title falls back to all territories. For МО
    // 2 below, the same argument names its direct parent, the district, while argument 0 adds the
    // topmost territory in brackets.
    EXPECT_EQ(u(FTITLELPU(1)), "Все территории");
    EXPECT_EQ(u(FTITLE2(0, 0, 9, 1, 3, "2015", {})), "г. Светлоград(г. Светлоград), Январь-Март 2015 г.,|");
    stand_on(2);
    const std::uint32_t row = lpu()->recno();
    EXPECT_EQ(u(FTITLELPU(0)), "Поликлиника № 2(г. Светлоград)");
    EXPECT_EQ(u(FTITLELPU(1)), "Северный район");
    EXPECT_EQ(lpu()->recno(), row);
    EXPECT_EQ(lpu()->order(), 2);
    // The row, the quarter and the second argument stay the same in these three calls. The third
    // argument alone decides the place: 8 gives the top territory, 10 gives all territories and 7
    // gives no place and no trailing separator.
    EXPECT_EQ(u(FTITLE2(2, 1, 8, 0, 0, "2015", {})), "г. Светлоград, 2-й квартал 2015 г.,|");
    EXPECT_EQ(u(FTITLE2(2, 1, 10, 0, 0, "2015", {})), "Все территории, 2-й квартал 2015 г.,|");
    EXPECT_EQ(u(FTITLE2(2, 1, 7, 0, 0, "2015", {})), "2-й квартал 2015 г.");

    // A quarter of 0 means the months are used, and two equal months are written once. With a
    // quarter given, the months may be 0.
    EXPECT_EQ(u(FTITLEPERIOD(0, 1, 3, "2015")), "Январь-Март 2015 г.");
    EXPECT_EQ(u(FTITLEPERIOD(0, 5, 5, "2015")), "Май 2015 г.");
    EXPECT_EQ(u(FTITLEPERIOD(3, 0, 0, "2015")), "3-й квартал 2015 г.");

    // The stay is chosen by its position counted from 1, so vidlong_r 5 takes the fifth element,
    // "1 сутки"; the first four are fillers.
    Vars::global().make_public("ALONG_R", Value::array({Value("a"), Value("b"), Value("c"), Value("d"),
                                                        Value(text::to_cp866("1 сутки"))}));
    // The year changes the wording as well as the conditions: vidstac 1 lists the МБТ part in 2016
    // but not in 2020. The stay in intensive care gets brackets and a line of its own after ",|",
    // while other conditions share one pair of brackets.
    struct Case {
        TitleCond c;
        const char* year;
        const char* want;
    } cases[] = {
        {{}, "2015", ""},
        {{}, "2013", ""},
        {{.vidfin = 1, .vidpop = 2}, "2015", "(финансирование ч/з СМО, население неработающие)"},
        {{.vidlong_r = 5}, "2012", ",|(срок преб.в реан. 1 сутки)"},
        {{.vidoth = 2, .vidmz = 1}, "2012", "(идентифицированные, объемы мед.услуг сверх МЗ)"},
        {{.vidoth = 1, .vidmo = 0, .vidpf = 3, .vid = 4}, "2015", "(по МП, оказанной в отч.периоде, оплата МП по подушевому)"},
        {{.vidmo = 1, .vidpf = 0}, "2015", "(МО, участвующие в подушевом финансировании, оплата МП по прямому тарифу)"},
        {{.vidatt = 3, .vidstac = 1}, "2016",
         "(МП за искл.ВМП,МП сверх БП ОМС,МП из МБТ(НСЗ) ФФОМС, мед.услуги, оказанные МО в качестве МО-И гражданам, "
         "не прикрепленным к МО-ФД)"},
        {{.vidstac = 1}, "2020", "(МП за искл.ВМП,МП сверх БП ОМС)"},
    };
    for (const auto& c : cases) EXPECT_EQ(u(FTITLECOND(c.c, c.year)), c.want) << c.want;

    stand_on(2);
    EXPECT_EQ(u(FTITLE1(0, 0, 5, 5, "2015", {.vidfin = 2})),
              "Поликлиника № 2(г. Светлоград), Май 2015 г.,|(финансирование ч/з филиал)");
    std::vector<std::string> lines;
    // PTITLE appends to the vector, three lines a call, so the second call's conditions are at
    // index 5.
    PTITLE(lines, 1, 1, 0, 0, "2015", {.vidpop = 1, .vidlong_r = 5});
    PTITLE(lines, 1, 1, 0, 0, "2015", {.smo = 0}, true);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(u(lines[0]), "Северный район");
    EXPECT_EQ(u(lines[1]), "1-й квартал 2015 г.");
    EXPECT_EQ(u(lines[2]), "(население работающие)");  // the stay in intensive care is not a condition here
    // Only the beginning is compared; whatever follows "СМО" is left open.
    EXPECT_EQ(u(lines[5]).rfind("(По застрах.нераб.пенсионерам,фин-ние ч/з СМО ", 0), 0u);
    EXPECT_EQ(u(PTITLETAR(2, 1)), "по Программе модернизации(по полному тарифу)");
    EXPECT_EQ(u(PTITLETAR(9)), "");
    // The bar inside the text becomes a space, and one bar is put in front of the whole.
    EXPECT_EQ(u(FMASTITLE(text::to_cp866("Свод|за май"))), "|Свод за май");
}

}  // namespace
}  // namespace tarvel::reports
