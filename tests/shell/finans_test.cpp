// Financing keys and the code-to-name lookups over small reference books.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/finans.hpp"

namespace tarvel::shell {
namespace {

using Row = std::vector<Value>;

Value D(int y, int m, int d) { return Value(Date::ymd(y, m, d)); }
// In an end-date column this stands for "no end": the insurers, kinds, methods and groups below
// that carry it are expected to be valid at any later date.
const Value kNoDate{Date()};

// A scratch folder whose tables are opened in the program's workspace and closed again at the end.
class Books : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends
        // in them; a string literal would not do.
        std::string t = (std::filesystem::temp_directory_path() / "tarvel-finans-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        // The variables are global and outlive a test, so each test starts again from 2024
        // whatever year the one before left behind. The year is held as text.
        Vars::global().make_public("CSETYEAR", "2024");
        Vars::global().make_public("AVIDSMP", Value());
    }
    // The tables are closed first, so the folder is not removed while the workspace still has
    // files open in it.
    void TearDown() override {
        dbf::Workspace::global().close_all();
        std::filesystem::remove_all(dir);
    }

    // Creates the table, appends the rows and attaches its index files in the order of `keys`.
    dbf::Area* table(const std::string& alias, const std::vector<dbf::FieldInfo>& fields,
                     const std::vector<std::string>& keys, const std::vector<Row>& rows) {
        auto& ws = dbf::Workspace::global();
        const std::string file = dir + "/" + text::lower(alias);
        EXPECT_TRUE(dbf::create_table(file, fields));
        // Selecting area 0 before opening picks a free work area, as in xBase, so tables opened
        // earlier stay open beside the new one.
        ws.select(0);
        dbf::Area* a = ws.use(file, alias, dbf::kExclusive);
        EXPECT_NE(a, nullptr);
        for (const Row& r : rows) {
            EXPECT_TRUE(a->append());
            // Fields are numbered from 1 while the row counts from 0. Values must follow the order
            // of the field list, since nothing matches them by name.
            for (std::size_t i = 0; i < r.size(); ++i) EXPECT_TRUE(a->put(static_cast<int>(i + 1), r[i])) << alias;
        }
        EXPECT_TRUE(a->commit());
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_TRUE(a->order_create(file + std::to_string(i + 1), keys[i]));
        // Clearing the list and adding the files again fixes the numbering: order n is the n-th
        // key. For FNS, order 1 is the key with SMO and order 2 the one with SMOFIN.
        a->order_clear();
        for (std::size_t i = 0; i < keys.size(); ++i) a->order_add(file + std::to_string(i + 1));
        // Without keys there is no order to set, and the table stays in record order, as the
        // SUMSMO tables do.
        if (!keys.empty()) a->set_order(1);
        a->top();
        return a;
    }

    void insurers() {
        // Insurer 15 ended in 2022 and passes to 12 through SMO_ASSIGN; 30 ended with no
        // successor. The other rows, apart from the ring of 20 and 21, have no end.
        table("SMO",
              {{"NPP", 'N', 2, 0}, {"NAME", 'C', 60, 0}, {"DATE_END", 'D', 8, 0}, {"PRIZN_OLD", 'L', 1, 0},
               {"PRIZN_POP", 'N', 2, 0}, {"SMO_ASSIGN", 'N', 2, 0}, {"END_ASSIGN", 'D', 8, 0}},
              {"STR(NPP,2)"},
              {
                  {5, "СМК Полис"_cp, kNoDate, false, 2, 0, kNoDate},
                  {12, "Уральский щит"_cp, kNoDate, false, 2, 0, kNoDate},
                  {15, "МСК Озерье"_cp, D(2022, 12, 31), true, 2, 12, kNoDate},
                  {44, "Регион-44"_cp, kNoDate, false, 2, 0, kNoDate},
                  {7, "Стационар-7"_cp, kNoDate, false, 2, 0, kNoDate},
                  // 20 and 21 name each other as successors.
                  {20, "Кольцо-20"_cp, D(2020, 6, 30), false, 2, 21, kNoDate},
                  {21, "Кольцо-21"_cp, D(2020, 6, 30), true, 2, 20, kNoDate},
                  {30, "Бывшая-30"_cp, D(2020, 6, 30), true, 0, 0, kNoDate},
              });
        // Insurer 30 has status 0 in SMO but status 1 here, for 2024 only. The same insurer
        // therefore gives different keys in 2023 and in 2024.
        table("SMOHIST",
              {{"NPP", 'N', 2, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}, {"PRIZN_POP", 'N', 2, 0}},
              {"STR(NPP,2)+DTOS(DATE_BEG)"}, {{30, D(2024, 1, 1), D(2024, 12, 31), 1}});
        // A key in the tests is SMOFIN, POP and SMO of one row joined by underscores, the numbers
        // two wide: payer 5, population 0, insurer 5 reads " 5_0_ 5". POP is 0 for the working, 1
        // for the others and 2 for both; STAC is 0 for polyclinic, 1 for hospital and 2 for both.
        // A zero end year leaves the contract open, and an end month is itself still covered.
        table("FNS",
              {{"NPPLPU", 'N', 4, 0}, {"SMOFIN", 'N', 2, 0}, {"SMO", 'N', 2, 0}, {"STAC", 'N', 1, 0},
               {"POP", 'N', 1, 0}, {"YEARBEG", 'N', 4, 0}, {"MONTHBEG", 'N', 2, 0}, {"YEAREND", 'N', 4, 0},
               {"MONTHEND", 'N', 2, 0}},
              {"STR(NPPLPU,4)+STR(SMO,2)+STR(STAC,1)+STR(POP,1)", "STR(NPPLPU,4)+STR(SMOFIN,2)"},
              {
                  {0, 5, 5, 2, 0, 2010, 1, 0, 0},
                  {0, 12, 12, 2, 2, 2010, 1, 0, 0},
                  {0, 5, 98, 2, 1, 2010, 1, 2024, 3},
                  {0, 12, 98, 2, 1, 2010, 1, 0, 0},
                  {0, 12, 97, 2, 0, 2010, 1, 0, 0},
                  {0, 3, 44, 2, 2, 2011, 1, 2011, 3},
                  {0, 5, 44, 2, 2, 2011, 4, 0, 0},
                  {0, 7, 7, 1, 2, 2010, 1, 0, 0},
                  // Contracts of МО 4 before the fund level took over.
                  {4, 0, 5, 2, 2, 2008, 1, 2008, 12},
                  {4, 5, 5, 2, 2, 2009, 1, 2009, 6},
                  {4, 3, 3, 0, 1, 2009, 1, 0, 0},
                  {4, 3, 3, 1, 1, 2009, 1, 0, 0},
              });
    }

    std::string dir;
};

// Each case is one call with its own year and month, compared with a pair of keys: first for the
// working, then for the non-working. "-1" means that no key applies. The rows are shared, so
// changing a contract in insurers() can alter the answer of several cases.
TEST_F(Books, FinancingKeys) {
    insurers();
    struct Case {
        const char* what;
        const char* year;
        int month;
        int smo;
        int stac;
        Value pens;
        std::optional<int> tariff;
        // In the cases before April 2024 both kind 98 rows, of payers 5 and 12, cover the month.
        // The uninsured get " 5_1_98" there, while insured people whose non-working key is of kind
        // 98 get "12_1_98". From April only the row of payer 12 is left.
        std::string working, nonworking;
    } cases[] = {
        {"active insurer: its own contract for the working, kind 98 for the others", "2024", 4, 5, 1, {}, {},
         " 5_0_ 5", "12_1_98"},
        {"ended insurer: the contracts of its successor", "2024", 4, 15, 1, {}, {}, "12_2_12", "12_1_98"},
        {"the same insurer before its end has no contract of its own", "2022", 6, 15, 1, {}, {}, "-1",
         "12_1_98"},
        {"a contract ending in March 2011 covers March", "2011", 3, 44, 1, {}, {}, " 3_2_44", "12_1_98"},
        {"... but not April; the next one has no end", "2011", 4, 44, 1, {}, {}, " 5_2_44", "12_1_98"},
        {"open contract covers every later month", "2024", 12, 44, 1, {}, {}, " 5_2_44", "12_1_98"},
        {"uninsured: the first covering kind 97 and kind 98", "2024", 4, 0, 1, {}, {}, "12_0_97", "12_1_98"},
        {"uninsured in March: the kind 98 contract that ends then comes first", "2024", 3, 0, 1, {}, {},
         "12_0_97", " 5_1_98"},
        {"pensioner flag D with insurer 44 in May 2011", "2011", 5, 44, 1, "D", {}, " 5_2_44", " 5_2_44"},
        {"no flag", "2011", 5, 44, 1, "N", {}, " 5_2_44", "12_1_98"},
        {"flag D before April 2011 changes nothing", "2011", 3, 44, 1, "D", {}, " 3_2_44", "12_1_98"},
        {"hospital tariff 1202 in February 2011", "2011", 2, 44, 2, {}, 1202, " 3_2_44", " 3_2_44"},
        {"another hospital tariff in February 2011", "2011", 2, 44, 2, {}, 1001, " 3_2_44", "12_1_98"},
        {"a contract for hospital care only", "2024", 4, 7, 2, {}, {}, " 7_2_ 7", "12_1_98"},
        {"... does not pay polyclinic care", "2024", 4, 7, 1, {}, {}, "-1", "12_1_98"},
        {"a succession cycle ends the walk at a former insurer", "2024", 4, 20, 1, {}, {}, "12_0_97",
         "12_1_98"},
        {"former insurer of status 0: only the non-working key", "2023", 6, 30, 1, {}, {}, "-1", "12_1_98"},
        {"its history gives status 1 in 2024: only the working key", "2024", 4, 30, 1, {}, {}, "12_0_97", "-1"},
        {"before 2010 the МО's own contracts", "2009", 5, 5, 1, {}, {}, " 5_2_ 5", " 5_2_ 5"},
    };
    for (const auto& c : cases) {
        // GETFINANS takes a month but no year, so the year has to be in CSETYEAR before the call.
        Vars::global().make_public("CSETYEAR", c.year);
        // The pensioner flag and the tariff change only the second key. With D in May 2011 insurer
        // 44 gives " 5_2_44" twice, the working key replacing "12_1_98"; tariff 1202 does the same
        // in February 2011, and 1001 does not.
        FinKeys got = GETFINANS(true, 4, c.month, c.smo, c.stac, c.pens, c.tariff);
        EXPECT_EQ(got, (FinKeys{c.working, c.nonworking})) << c.what << ": " << got.working << " / " << got.nonworking;
    }
    // The year is still 2009 from the last case, when insurer 5 has a contract with МО 4 that
    // covers April. Only the false first argument can therefore account for the two "-1".
    EXPECT_EQ(GETFINANS(false, 4, 4, 5, 1), (FinKeys{"-1", "-1"}));
}

TEST_F(Books, FinancingOfTheMoBefore2010) {
    insurers();
    Vars::global().make_public("CSETYEAR", "2009");
    // Only contracts with a paying insurer count; the one of 2008 has none and lies before anyway.
    EXPECT_TRUE(FINLPU(4, 6));
    // МО 5 has no rows in FNS, so it has no financing in 2009. In 2015 the same call is true,
    // because from 2010 on the МО no longer needs contracts of its own.
    EXPECT_FALSE(FINLPU(5, 6));
    Vars::global().make_public("CSETYEAR", "2008");
    // The 2008 row covers June, but its SMOFIN is 0, so it does not count.
    EXPECT_FALSE(FINLPU(4, 6));
    Vars::global().make_public("CSETYEAR", "2015");
    EXPECT_TRUE(FINLPU(5, 6));

    dbf::Area* fns = dbf::Workspace::global().area("FNS");
    // Record order and row 3 are a position the search would not leave by chance; the checks at
    // the end expect FINLPU3 to restore both.
    fns->set_order(0);
    fns->go(3);
    Vars::global().make_public("CSETYEAR", "2009");
    EXPECT_TRUE(FINLPU3(4, 2));  // polyclinic, non-working
    // The FNS rows under 0 begin in 2010 at the earliest, so February 2009 finds none.
    EXPECT_FALSE(FINLPU3(0, 2));
    EXPECT_EQ(fns->order(), 0);
    EXPECT_EQ(fns->recno(), 3u);
}

TEST_F(Books, CacheIsKeptPerMonthAndTheRowAdjustmentStaysOutOfIt) {
    insurers();
    PrivateScope scope;
    // GETFINANS is not handed the cache but finds it under the name AFINANS, so the variable must
    // exist before the first call. The reference lets the test watch the same array grow.
    Value& cache = scope.make("AFINANS", Value::array());

    // The uninsured of two months differ; a cache keyed by the insurer alone would repeat March.
    EXPECT_EQ(GETFINANS(true, 4, 3, 0, 1).nonworking, " 5_1_98");
    EXPECT_EQ(GETFINANS(true, 4, 4, 0, 1).nonworking, "12_1_98");
    // Two months of one insurer make two entries, so the month is part of what an entry is found
    // by.
    EXPECT_EQ(cache.len(), 2u);

    Vars::global().make_public("CSETYEAR", "2011");
    // The call with D comes first on purpose: if the adjusted pair were stored, the following call
    // with N would get " 5_2_44" as its second key as well.
    EXPECT_EQ(GETFINANS(true, 4, 5, 44, 1, "D"), (FinKeys{" 5_2_44", " 5_2_44"}));
    EXPECT_EQ(GETFINANS(true, 4, 5, 44, 1, "N"), (FinKeys{" 5_2_44", "12_1_98"}));
    // The calls with D and N share one entry, so the count rises from 2 to 3 and not to 4.
    EXPECT_EQ(cache.len(), 3u);
    // Positions count from 1: the third entry, its pair of keys, and in that the non-working key
    // as it was before the adjustment.
    EXPECT_EQ(cache.at(3).at(2).at(2).text(), "12_1_98");

    // A kept pair is answered without the contracts.
    dbf::Workspace::global().close("FNS");
    // With FNS closed, May 2011 can be answered only from the cache. June was never asked for, so
    // it finds neither an entry nor a contract and gives "-1" twice.
    EXPECT_EQ(GETFINANS(true, 4, 5, 44, 1), (FinKeys{" 5_2_44", "12_1_98"}));
    EXPECT_EQ(GETFINANS(true, 4, 6, 44, 1), (FinKeys{"-1", "-1"}));
}

TEST_F(Books, LookupNamesAndTheirPlacesKept) {
    insurers();
    // NPPPREV points to the parent: 1 leads to 901 and on to 900, whose parent 0 ends the climb.
    // 50 and 51 point at each other, and 60 names a parent that is not in the table.
    table("LPU", {{"NPP", 'N', 4, 0}, {"NPPPREV", 'N', 4, 0}, {"NAME", 'C', 100, 0}},
          {"STR(NPP,4)", "STR(NPPPREV,4)+NAME"},
          {{900, 0, "г. Светлоград"_cp}, {901, 900, "Северный район"_cp}, {1, 901, "ГКБ № 1"_cp},
           {50, 51, "Петля-50"_cp}, {51, 50, "Петля-51"_cp}, {60, 777, "Сирота"_cp}});
    // The first settlement carries both an МО, 1, and a group, 901, so the result shows which of
    // the two was used. The second has group 0.
    table("SPIMNS", {{"KOD_KL", 'C', 11, 0}, {"NAME", 'C', 60, 0}, {"NPPLPU", 'N', 4, 0}, {"GRP_ID", 'N', 4, 0}},
          {"KOD_KL"}, {{"74000000002", "Светлоград"_cp, 1, 901}, {"74000001000", "Хутор"_cp, 1, 0}});
    table("MES", {{"NPP", 'N', 2, 0}, {"NAME", 'C', 100, 0}}, {"STR(NPP,2)"}, {{1, "Стандарт А"_cp}});
    table("MES_MOD", {{"NPP", 'N', 2, 0}, {"MODEL", 'N', 2, 0}, {"MODEL_NAME", 'C', 100, 0}},
          {"STR(NPP,2)+STR(MODEL,2)"}, {{1, 2, "Модель Б"_cp}});
    // "A01" is the beginning of "A010", so a search that compares only the given characters could
    // take the wrong row. The cases ask for "A01" both bare and padded to the field's ten
    // characters.
    table("RSRCH", {{"RSRCH_ID", 'C', 10, 0}, {"NAME", 'C', 100, 0}}, {"RSRCH_ID"},
          {{"A01", "Анализ крови"_cp}, {"A010", "Другой анализ"_cp}});
    table("CNDPTAR", {{"RSRCH_ID", 'C', 10, 0}, {"COND_ID", 'N', 3, 0}, {"SHORTNAME", 'C', 30, 0}},
          {"RSRCH_ID+STR(COND_ID,3)"}, {{"A01", 5, "срочно"_cp}});
    // The key ends in the year and month of the start, so the row wanted is the last one starting
    // no later than the month asked for: 202306 gives the row of 202201, 202012 that of 201901,
    // and 201801 none.
    table("V018",
          {{"IDHVID", 'C', 12, 0}, {"HVIDNAME", 'C', 200, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          {"IDHVID+LEFT(DTOS(DATEBEG),6)"},
          {{"01.00.1", "Вид старый"_cp, D(2019, 1, 1), D(2021, 12, 31)},
           {"01.00.1", "Вид новый"_cp, D(2022, 1, 1), kNoDate}});
    // The key holds no date, so both rows of method 12 for kind 01.00.1 have the same key and only
    // their dates tell them apart. March 2020 falls in the first, March 2021 in the second.
    table("V019",
          {{"IDHM", 'N', 4, 0}, {"HVID", 'C', 12, 0}, {"HMNAME", 'C', 200, 0}, {"DATEBEG", 'D', 8, 0},
           {"DATEEND", 'D', 8, 0}},
          {"STR(IDHM,4)+HVID"},
          {{12, "01.00.1", "Метод закрытый"_cp, D(2019, 1, 1), D(2020, 12, 31)},
           {12, "01.00.1", "Метод действующий"_cp, D(2021, 1, 1), kNoDate},
           {12, "02.00.1", "Метод другого вида"_cp, D(2019, 1, 1), kNoDate}});
    // V022 and HMP_MOD both know model 77 under different names, so the name returned tells which
    // table was read: HMP_MOD for 201912, V022 for 202001.
    table("V022", {{"IDMPAC", 'N', 5, 0}, {"MPACNAME", 'C', 200, 0}}, {"STR(IDMPAC,5)"}, {{77, "Модель V022"_cp}});
    table("HMP_MOD", {{"MODEL_HMP", 'N', 5, 0}, {"NAME", 'C', 200, 0}}, {"STR(MODEL_HMP,5)"},
          {{77, "Модель до 2020"_cp}});
    table("HMP_P17",
          {{"ID", 'N', 2, 0}, {"NAME", 'C', 200, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          {"STR(ID,2)+DTOS(DATE_BEG)"},
          {{8, "Группа 8"_cp, D(2020, 1, 1), D(2022, 12, 31)}, {9, "Группа 9"_cp, D(2020, 1, 1), kNoDate}});

    // Every table stands in record order on its second row (or its end), to see that each lookup puts it back.
    auto& ws = dbf::Workspace::global();
    std::map<std::string, std::pair<int, std::uint32_t>> before;
    // The areas are numbered from 1 without gaps here, and the first number with no table ends the
    // loop. It must run after the last table() call, or a later table would go unchecked.
    for (int n = 1; dbf::Area* a = ws.area(n); ++n) {
        a->set_order(0);
        a->go(2);
        // The position is read back after the move, so for a one-row table it records wherever
        // go(2) really ended.
        before[a->alias()] = {a->order(), a->recno()};
    }
    // Gives the alias of the first table that has moved, or an empty string if none has, so a
    // failed check names the table.
    auto places_kept = [&] {
        for (const auto& [alias, place] : before) {
            dbf::Area* a = ws.area(alias);
            if (!a) continue;
            if (a->order() != place.first || a->recno() != place.second) return alias;
        }
        return std::string();
    };

    struct Case {
        const char* what;
        // The calls are stored and run one at a time in the loop below, so the places can be
        // checked after each and a moved table is blamed on the right lookup.
        std::function<Value()> call;
        // An unknown number mostly comes back as text in its field's width, such as " 0", "  99"
        // or "   78", so the blanks in these values matter. Method 12 without a matching kind
        // gives plain "12", and the unknown research code loses its trailing blanks.
        Value want;
    } cases[] = {
        {"insurer", [] { return Value(SEEKSMO(5)); }, "СМК Полис"_cp},
        {"unknown insurer", [] { return Value(SEEKSMO(77)); }, "77"},
        {"the uninsured", [] { return Value(SEEKSMO(0, true)); }, "Незастрахованные"_cp},
        {"insurer 0 unasked", [] { return Value(SEEKSMO(0)); }, " 0"},
        {"no key", [] { return Value(SEEKSMOFIN("-1")); }, "Неидентифицированные "_cp},
        {"all population", [] { return Value(SEEKSMOFIN("12_2_12")); }, "Уральский щит"_cp},
        {"working", [] { return Value(SEEKSMOFIN(" 5_0_ 5")); }, "СМК Полис (раб)"_cp},
        {"non-working, kind 98", [] { return Value(SEEKSMOFIN("12_1_98")); },
         "Уральский щит (нераб,СМП всех СМО+незастрах.)"_cp},
        {"all population, kind 96", [] { return Value(SEEKSMOFIN("12_2_96")); },
         "Уральский щит (,СМП действ.СМО)"_cp},
        {"МО", [] { return Value(SEEKLPU(1)); }, "ГКБ № 1"_cp},
        {"unknown МО", [] { return Value(SEEKLPU(99)); }, "  99"},
        {"territory", [] { return SEEKTER(1); }, "г. Светлоград"_cp},
        {"territory of a territory", [] { return SEEKTER(900); }, "г. Светлоград"_cp},
        {"territory of an unknown МО", [] { return SEEKTER(99); }, ""},
        {"a loop in the register ends the climb", [] { return SEEKTER(50); }, "Петля-51"_cp},
        {"a parent missing from the register", [] { return SEEKTER(60); }, "Сирота"_cp},
        {"territory and МО", [] { return Value(SEEKTERLPU(1)); }, "г. Светлоград, ГКБ № 1"_cp},
        {"territory and unknown МО", [] { return Value(SEEKTERLPU(99)); }, ""},
        {"standard", [] { return Value(SEEKMES(1)); }, "Стандарт А"_cp},
        {"standard with model", [] { return Value(SEEKMES(1, 2)); }, "Стандарт А (модель Модель Б)"_cp},
        {"unknown standard and model", [] { return Value(SEEKMES(3, 4)); }, " 3 (модель  4)"_cp},
        {"research with condition", [] { return Value(SEEKRSRCH("A01", 5)); }, "Анализ крови(срочно)"_cp},
        {"research, unknown condition", [] { return Value(SEEKRSRCH("A01", 6)); }, "Анализ крови"_cp},
        {"research in its field's width", [] { return Value(SEEKRSRCH("A01       ", 0)); }, "Анализ крови"_cp},
        {"unknown research", [] { return Value(SEEKRSRCH("B02  ", 5)); }, "B02"},
        {"high-tech kind, later row", [] { return Value(SEEKVID_HMP("01.00.1", "202306")); }, "Вид новый"_cp},
        {"high-tech kind, earlier row", [] { return Value(SEEKVID_HMP("01.00.1", "202012")); }, "Вид старый"_cp},
        {"high-tech kind before every row", [] { return Value(SEEKVID_HMP("01.00.1", "201801")); }, "01.00.1"},
        {"unknown high-tech kind", [] { return Value(SEEKVID_HMP("09.00.1", "202306")); }, "09.00.1"},
        {"model before 2020", [] { return Value(SEEKMOD_HMP(77, "201912")); }, "Модель до 2020"_cp},
        {"model from 2020", [] { return Value(SEEKMOD_HMP(77, "202001")); }, "Модель V022"_cp},
        {"unknown model", [] { return Value(SEEKMOD_HMP(78, "202001")); }, "   78"},
        {"method valid in the month", [] { return Value(SEEKMET_HMP(12, "01.00.1", "202103")); },
         "12 Метод действующий"_cp},
        {"method of the closed row", [] { return Value(SEEKMET_HMP(12, "01.00.1", "202003")); },
         "12 Метод закрытый"_cp},
        {"method of another kind", [] { return Value(SEEKMET_HMP(12, "03.00.1", "202103")); }, "12"},
        {"treatment kinds", [] {
             std::string s;
             for (int n : {1, 2, 3, 4, 5, 7}) s += SEEKLECH_HMP(n) + "|";
             return Value(s);
         },
         "тер.|хир.|комб.|хир. и(или) луч.|хир. или тер.|7|"_cp},
        {"group valid at the date", [] { return Value(SEEKHMP_P17(8, Date::ymd(2021, 5, 5))); }, " 8 Группа 8"_cp},
        {"group ended before the date", [] { return Value(SEEKHMP_P17(8, Date::ymd(2023, 5, 5))); }, " 8"},
        {"open group", [] { return Value(SEEKHMP_P17(9, Date::ymd(2023, 5, 5))); }, " 9 Группа 9"_cp},
    };
    for (const auto& c : cases) {
        Value got = c.call();
        EXPECT_TRUE(got.exact_equals(c.want)) << c.what << ": " << text::to_utf8(got.display());
        EXPECT_EQ(places_kept(), "") << c.what << " moved a table";
    }

    // Joins the two parts of the result, name and number, into one text, so that one comparison
    // checks both.
    auto city = [](std::string_view code) {
        Value v = SEEKCITY1(code);
        return text::to_utf8(v.at(1).text()) + "|" + v.at(2).num().to_text(0);
    };
    EXPECT_EQ(city("74000000002"), "Северный район|901");  // a small register: the settlement's group
    // This settlement has group 0, so it counts as having no address although its МО is 1.
    EXPECT_EQ(city("74000001000"), " Безадресные|0");
    // An unknown code within 74 comes back as both name and number, while the code starting with
    // 75 falls under the other regions with -1.
    EXPECT_EQ(city("74999999999"), "74999999999|74999999999");
    EXPECT_EQ(city("75000000000"), " Др.регионы|-1");
    EXPECT_EQ(places_kept(), "");
    // A register of more than 500 rows: the settlement's МО.
    dbf::Area* lpu = ws.area("LPU");
    // The table already has 6 rows, so 495 more make 501, the first size above 500. The new
    // numbers, 2000 to 2494, do not clash with those in use.
    for (int i = 0; i < 495; ++i) {
        EXPECT_TRUE(lpu->append());
        EXPECT_TRUE(lpu->put("NPP", Value(2000 + i)));
    }
    // Appending moved the table to its last row; it goes back to row 2, the place recorded in
    // before, or the check below would blame the lookup.
    lpu->go(2);
    EXPECT_EQ(city("74000000002"), "ГКБ № 1|1");
    EXPECT_EQ(places_kept(), "");
}

// Both functions take no arguments and judge the current row, so the test picks a case by moving
// the table to it.
TEST_F(Books, AmountsOfInsurerSums) {
    std::vector<dbf::FieldInfo> key = {{"YEAR", 'N', 4, 0},     {"MONTH", 'N', 2, 0}, {"NPPLPU", 'N', 4, 0},
                                       {"STAC", 'N', 1, 0},     {"TYP_STAC", 'N', 1, 0}, {"POP", 'N', 1, 0},
                                       {"SMOFIN", 'N', 2, 0},   {"SMO", 'N', 2, 0}};
    // The operator number is 7 in every row below and so not zero; it must not be taken for an
    // amount.
    std::vector<dbf::FieldInfo> stamp = {{"NPPOPER", 'N', 3, 0}, {"DATEZAP", 'D', 8, 0}, {"TIMEZAP", 'C', 8, 0}};
    auto sums = key;
    sums.push_back({"FIN_FLOW", 'N', 1, 0});
    for (const char* f : {"AVANS", "DOLGPREV", "DOLGPREVFD", "MEE", "S_FACT"}) sums.push_back({f, 'N', 12, 2});
    sums.insert(sums.end(), stamp.begin(), stamp.end());
    Value now = Value(Date::ymd(2024, 5, 1));
    table("SUMSMO", sums, {},
          {
              {2024, 4, 1, 9, 2, 2, 3, 3, 8, 100, 50, 20, 0, 0, 7, now, "10:00:00"},  // flow, advance, debts
              {2024, 4, 1, 9, 2, 2, 3, 3, 8, 0, 0, 0, 12, 0, 7, now, "10:00:00"},     // withheld
          });
    dbf::Area* a = dbf::Workspace::global().area("SUMSMO");
    a->go(1);
    EXPECT_FALSE(FSUMSMO());
    a->go(2);
    EXPECT_TRUE(FSUMSMO());

    auto mdr = key;
    // There is no FIN_FLOW here, so the amounts follow the key at once, as fields 9 and 10. The
    // two rows differ only in the second of them, MEE14, which is 0 and then 5.
    for (const char* f : {"NOPURP14", "MEE14"}) mdr.push_back({f, 'N', 12, 2});
    mdr.insert(mdr.end(), stamp.begin(), stamp.end());
    table("SUMSMOM", mdr, {},
          {{2011, 4, 1, 0, 0, 2, 3, 3, 0, 0, 7, now, "10:00:00"}, {2011, 4, 1, 0, 0, 2, 3, 3, 0, 5, 7, now, "10:00:00"}});
    a = dbf::Workspace::global().area("SUMSMOM");
    a->go(1);
    EXPECT_FALSE(FSUMSMOM()) << "the contract insurer and the stamp are no amounts";
    a->go(2);
    EXPECT_TRUE(FSUMSMOM());
}

}  // namespace
}  // namespace tarvel::shell
