// The settlement statement's tables from statement lines laid down by hand: the rules that a small file
// through the whole program does not reach (over-base groups, newborn reanimation, executor visits, the
// statement parts, paraclinic lines without money, evacuation calls).
#include <unistd.h>

#include <gtest/gtest.h>

#include "installation_vars.hpp"
#include "printed_table.hpp"

#include <filesystem>
#include <functional>
#include <random>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "intake/pricing/statement_lines.hpp"
#include "intake/reception/carekind.hpp"
#include "intake/reception/filenames.hpp"
#include "intake/settlement/settlement.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/text/cp866.hpp"
#include "shell/install.hpp"
#include "shell/prnfile.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;

// A statement line: field name → value (texts in UTF-8).
using Fields = std::map<std::string, Value>;

// Each test gets a fresh installation of its own in a temporary directory. statement() fills LDAT
// from hand-made lines and renders the tables. table_sum() then reads the same LDAT file
// independently, so it describes only the latest statement() call.
class Settlement : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place and creates the directory, so it needs a writable
        // buffer, which is why the path is first copied into a string.
        std::string t = (fs::temp_directory_path() / "tarvel-settlement-XXXXXX").string();
        root = ::mkdtemp(t.data());
        // The trailing slash matters because paths are built by plain concatenation, as in home +
        // "DAT/DOC".
        home = root.string() + "/prg/";
        shell::InstallOptions o;
        o.data_dir = TARVEL_SOURCE_DIR "/data";
        o.target = home;
        o.today = Date::today();
        shell::build_installation(o);
        fs::create_directories(root / "tmp");
        // Specialities with the tags the tables read.
        {
            // A workspace of its own, limited to this block: DOC is opened exclusively for the
            // additions here, and the same table is opened shared in the global workspace further
            // down.
            dbf::Workspace ws;
            dbf::Area* doc = ws.use(home + "DAT/DOC", "D", dbf::kExclusive);
            ASSERT_NE(doc, nullptr);
            ASSERT_TRUE(doc->order_add(home + "DAT/DOC1"));
            // The tags steer specialities into columns. In the dispensary case the two visits of
            // 1101 are counted as 2 cases, while the five of 1102, which also carries DETAIL, are
            // counted as 5 exams. 6101 serves the thrombolysis calls and 5101 the paraclinic line
            // with money.
            for (auto [npp, tags] : std::vector<std::pair<int, const char*>>{{6101, "{TLT=1}"}, {5101, "{CAOP=1}"}, {1101, "{DISP_TYP=1}"}, {1102, "{DISP_TYP=1}{DETAIL=1}"}}) {
                // Fatal on failure, since the puts below write to the record that append has just
                // made.
                ASSERT_TRUE(doc->append());
                EXPECT_TRUE(doc->put("NPP", Value(npp)));
                EXPECT_TRUE(doc->put("PARAM_EX", Value(tags)));
                EXPECT_TRUE(doc->commit());
            }
        }
        // Built only now, because it takes the path of an installation that must already exist.
        // The folders set next point the program at this test's directories.
        vars.emplace(home);
        vars->folder("CPATHDAT", home + "DAT/");
        vars->folder("CPATHPRJ", home + "PRJ/");
        vars->folder("CPATHTMP", root.string() + "/tmp/");
        Vars::global().make_public("LAUTO", true);
        // The tables are opened in the global workspace, the one in which statement() also looks
        // up LDAT. Each table has its own name as alias and its index under the same name with a 1
        // appended.
        auto& ws = dbf::Workspace::global();
        for (const char* name : {"SMO", "DOC", "PURP", "TARPF"}) {
            ws.select(0);
            dbf::Area* a = ws.use(home + "DAT/" + name, name, dbf::kShared);
            ASSERT_NE(a, nullptr) << name;
            ASSERT_TRUE(a->order_add(home + "DAT/" + name + "1")) << name;
        }
    }
    // The order is the reverse of the set-up: tables are closed and the variables dropped before
    // the directory holding their files is removed. close_all also closes the LDAT that
    // NoLinesGiveFalse leaves open.
    void TearDown() override {
        dbf::Workspace::global().close_all();
        vars.reset();
        fs::remove_all(root);
    }

    // The statement text of a part over the given lines, in UTF-8 with box characters.
    std::string statement(int nvid, const std::vector<Fields>& lines, int part = 2, int lpu = 1, bool master = false) {
        Reception r;
        r.NVID = nvid;
        // The number picks the kind of care: in these tests 1 is the polyclinic, 2 the hospital, 3
        // paraclinic services and 4 the ambulance.
        r.kind = &care_kind(nvid);
        r.lpu = lpu;
        r.LMASTER = master;
        // The period is fixed at May 2024, so a line whose DATE_LECH lies in March or April counts
        // as care of an earlier month.
        r.CYEARMONTH = "202405";
        r.first_day = Date::ymd(2024, 5, 1);
        r.last_day = Date::ymd(2024, 5, 31);
        // PCRLDAT must come before the lookup of LDAT, which it opens in the global workspace. The
        // callers count on an empty table each time, since many cases check that a name is absent.
        // The check is not fatal because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(PCRLDAT(r));
        dbf::Area* L = dbf::Workspace::global().area("LDAT");
        for (const auto& f : lines) {
            EXPECT_TRUE(L->append());
            // Defaults that spare the cases three fields. A line's own fields are laid over them,
            // so a line giving SMOFIN " 5_2_ 5" replaces "12_1_98" while still getting month 5.
            Fields all = {{"NPPLPU", Value(lpu)}, {"MONTH", Value(5)}, {"SMOFIN", Value("12_1_98")}};
            for (const auto& [k, v] : f) all[k] = v;
            // Texts are converted to code page 866 for the table, other values are stored as they
            // are. A failed put names its field.
            for (const auto& [k, v] : all)
                EXPECT_TRUE(fld::put(L, k, v.is_text() ? Value(text::to_cp866(v.text())) : v)) << k;
            // The record is committed before the tables are built from LDAT.
            EXPECT_TRUE(L->commit());
        }
        // The tables are added after whatever the document already holds; this one line stands in
        // for the statement's head.
        std::vector<std::string> doc = {"head"};
        statement_tables(r, part, doc);
        // Closed so that the next call can start LDAT anew and table_sum can open the file by
        // itself. The file stays on disk until then.
        dbf::Workspace::global().close("LDAT");
        std::string out;
        last866.clear();
        for (const auto& l : doc) {
            // The same boxed line is kept twice: in code page 866 for find_table, and in UTF-8 for
            // comparing with the literals of the cases.
            const std::string boxed = shell::_ATREPL_(l, false);
            last866 += boxed + "\n";
            out += text::to_utf8(boxed) + "\n";
        }
        return out;
    }

    // Σ of fields over the lines of the last statement's table for which `take` holds, by a scan of its own.
    Num table_sum(const std::vector<const char*>& fields, const std::function<bool(dbf::Area*)>& take) {
        Num sum;
        // A separate workspace keeps this scan from moving the record position or the selected
        // area of the global one.
        dbf::Workspace ws;
        dbf::Area* a = ws.use(filenames::ldat_table(), "S", dbf::kReadOnly);
        EXPECT_NE(a, nullptr);
        // A null area or an empty table skips the loop and gives zero. For a null area the
        // expectation above has already failed the test.
        for (bool more = a && a->top(); more; more = a->skip())
            if (take(a))
                for (const char* f : fields) sum += a->field(f).num();
        return sum;
    }

    fs::path root;
    std::string home;
    // Optional so that it can be built in SetUp, once home is known, and destroyed in TearDown
    // before the directory goes.
    std::optional<test::InstallationVars> vars;
    std::string last866;  // the last statement in code page 866, with box characters
};

// Money is written as text and parsed to a decimal, so "865.20" never passes through a binary
// fraction.
Value n(const char* v) { return Value(Num::val(v), 2); }
Fields smo(int code, const char* name) { return {{"NPPSMO", Value(code)}, {"SMO_NAME", Value(name)}}; }
// On a duplicate key b wins. Since a is a copy, shared templates stay unchanged: laying PLACE 14
// over bed replaces its 5 for that line alone.
Fields with(Fields a, const Fields& b) {
    for (const auto& [k, v] : b) a[k] = v;
    return a;
}

// Table of rules: the lines, the part, what the text must show and must not.
TEST_F(Settlement, TablesFollowTheirRules) {
    const Fields nadezhda = smo(3, "АО \"СК Надежда-Мед\""), polis = smo(5, "ООО \"СМК Светлоград-Полис\"");
    // One hospital case that the 24-hour lines start from: one visit with BED_STAT 4. These
    // reappear as the 1 and 4 after the money columns in the row expected of the earlier-month
    // case, which overrides PR with 85.
    const Fields bed = {{"PLACE", Value(5)}, {"PURPOSE", Value("К ")}, {"NPPDOCTOR", Value(2001)}, {"VISIT", Value(1)},
                        {"BED_STAT", Value(4)}, {"VISIT_STAT", Value(1)}, {"PR", Value(100)}};
    // The texts are searched for as plain substrings of the whole statement, so spaces and box
    // characters in them count: a row matches only with its exact column widths. once stands last
    // with a default so that most cases can leave it out.
    struct Case {
        const char* what;
        int nvid;
        std::vector<Fields> lines;
        int part;
        std::vector<std::string> shows, hides;
        std::vector<std::string> once = {};  // shown exactly once
    } cases[] = {
        {"the only over-base group names itself in its register column",
         2,
         {with(with(bed, nadezhda), {{"OVER_BASE", Value(2)}, {"SUMMA", n("100.00")}, {"SUM_K", n("100.00")}})},
         2,
         {"по профилю 'Медицинская реабилитация'", "│ МП сверх │", "│  БП ОМС  │", "'Мед.ре-"},
         {"круглосуточному", "│  Всего  │"}},
        {"several over-base groups share one group header and their total",
         2,
         {with(with(bed, nadezhda), {{"OVER_BASE", Value(2)}, {"SUM_K", n("100.00")}}),
          with(with(bed, polis), {{"OVER_BASE", Value(1)}, {"SUM_K", n("50.00")}})},
         2,
         {"│       МП сверх БП ОМС        │", "'Инфекц.", "'Мед.ре-", "│  Всего  │"},
         {"│ МП сверх │"}},
        {"newborn reanimation: money in the register only",
         2,
         {with(with(bed, nadezhda), {{"SUM_K", n("300.00")}, {"SUMMA", n("300.00")}}),
          with(with(bed, polis), {{"PLACE", Value(14)}, {"NPPDOCTOR", Value(1503)}, {"SUM_K", n("77.00")}})},
         2,
         {"ООО \"СМК Светлоград-Полис\"    │   0.00│  77.00│", "│Реани- │"},
         {"Реанимация"},
         {"Светлоград-Полис"}},
        {"polyclinic without executor visits hides its empty visit columns",
         1,
         {with(nadezhda, {{"PLACE", Value(1)}, {"PURPOSE", Value("П ")}, {"NPPDOCTOR", Value(1001)}, {"VISIT", Value(2)},
                          {"ATTACH", Value(1)}, {"SUM_K", n("865.20")}, {"SUMMA", n("865.20")}})},
         2,
         {"Пос.", "проф.", "865.20"},
         {"л.-д."}},
        {"polyclinic with executor visits shows them even empty",
         1,
         {with(nadezhda, {{"PLACE", Value(1)}, {"PURPOSE", Value("П ")}, {"NPPDOCTOR", Value(1001)}, {"VISIT", Value(2)},
                          {"ATTACH", Value(0)}, {"SUM_K", n("865.20")}, {"SUMMA", n("865.20")}})},
         2,
         {"л.-д.", "На дому"},
         {}},
        {"dispensary cases and exams, refusals and unpaid cases in their columns",
         1,
         {with(nadezhda, {{"PLACE", Value(1)}, {"PURPOSE", Value("П ")}, {"NPPDOCTOR", Value(1101)}, {"VISIT", Value(2)},
                          {"DISP_TYP", Value(1)}, {"DISP_OPLAT", Value(1)}, {"SUM_K", n("2000.00")}}),
          with(nadezhda, {{"PLACE", Value(1)}, {"PURPOSE", Value("П ")}, {"NPPDOCTOR", Value(1102)}, {"VISIT", Value(5)},
                          {"DISP_TYP", Value(1)}, {"DISP_OPLAT", Value(1)}}),
          with(nadezhda, {{"PLACE", Value(1)}, {"PURPOSE", Value("П ")}, {"NPPDOCTOR", Value(1102)}, {"VISIT", Value(1)},
                          {"DISP_TYP", Value(1)}, {"P_OTK", Value(1)}}),
          with(nadezhda, {{"PLACE", Value(1)}, {"PURPOSE", Value("П ")}, {"NPPDOCTOR", Value(1101)}, {"VISIT", Value(3)},
                          {"DISP_TYP", Value(1)}, {"OVER_MZ", Value(5)}})},
         2,
         {"Диспансеризация", "за зак.случ.", "│ неза- │", "отказы от",
          "АО \"СК Надежда-Мед\"           │    0│    0│      2│      5│    0│    0│   0.00│2000.00│   0.00│2000.00│      3│          1│"},
         {"Мед.осмотры"}},
        {"dental visits, units and money; the register's dental column",
         1,
         {with(polis, {{"PLACE", Value(7)}, {"PURPOSE", Value("Л ")}, {"NPPDOCTOR", Value(4001)}, {"VISIT", Value(2)},
                       {"UET_ALL", n("3.50")}, {"SUMMA", n("700.00")}, {"SUM_K", n("700.00")}})},
         2,
         {"Расчетная ведомость по стоматологии", "УЕТ", "ООО \"СМК Светлоград-Полис\"    │    2│ 3.50│ 700.00│ 700.00│",
          "ООО \"СМК Светлоград-Полис\"    │   0.00│    0.00│ 700.00│ 700.00│"},
         {"Расчетная ведомость по поликлинике"}},
        {"24-hour care of an earlier month by its resubmission kind",
         2,
         {with(with(bed, polis), {{"SUMMA", n("500.00")}, {"SUM_K", n("550.00")}, {"PR", Value(85)},
                                  {"DATE_LECH", Value(Date::ymd(2024, 3, 1))}, {"PR_NOV", Value(1)}})},
         2,
         {"коррект. МП,", "ООО \"СМК Светлоград-Полис\"    │        0│        1│        0│        0│        0│ 500.00│ 550.00│ 500.00│ 550.00│     1│    4│     1│ 500.00│ 550.00│"},
         {"досылке"}},
        {"ambulance part 1: only the tariff lines",
         4,
         {with(nadezhda, {{"NPPDOCTOR", Value(6001)}, {"VISIT", Value(3)}, {"OVER_MZ", Value(1)}}),
          with(polis, {{"NPPDOCTOR", Value(6001)}, {"VISIT", Value(2)}, {"OVER_MZ", Value(1)},
                       {"DATE_TAR", Value(Date::ymd(2024, 1, 1))}, {"SUM_K", n("6900.00")}, {"SP_SPEC", Value(7)}})},
         1,
         {"Раздел II", "По тарифам за вызов выездной бригады при проведении", "│Количество вызовов выезд- │",
          "6900.00", "ООО \"СМК Светлоград-Полис\" │       2│       2│       0│"},
         {"Надежда", "Количество вызовов бригад скорой помощи"}},
        {"ambulance part 2: per-capita calls, then the tariff lines of thrombolysis",
         4,
         {with(nadezhda, {{"NPPDOCTOR", Value(6001)}, {"VISIT", Value(3)}, {"SP_SPEC", Value(2)}}),
          with(polis, {{"NPPDOCTOR", Value(6101)}, {"VISIT", Value(2)}, {"DATE_TAR", Value(Date::ymd(2024, 1, 1))},
                       {"SUM_K", n("900.00")}, {"DATE_LECH", Value(Date::ymd(2024, 4, 1))}})},
         2,
         {"АО \"СК Надежда-Мед\"        │       3│       0│       0│       3│       3│",
          "По тарифам за вызов бригады скорой медицинской помощи", "│В том числе ранее отч. │", "900.00"},
         {"эвакуации"}},
        {"a paraclinic line without money is not shown; the register sums by purpose",
         3,
         {with(nadezhda, {{"PURPOSE", Value("22")}, {"NPPDOCTOR", Value(5101)}, {"VISIT", Value(4)},
                          {"SUMMA", n("400.00")}, {"SUM_K", n("400.00")}}),
          with(polis, {{"PURPOSE", Value("22")}, {"NPPDOCTOR", Value(5001)}, {"VISIT", Value(1)}})},
         2,
         {"Расчетная ведомость по паракл.услугам ''", "│ В т.ч. за МП, │", "│Кол-во │ Сумма │",
          "АО \"СК Надежда-Мед\"           │     4│ 400.00│ 400.00│      4│ 400.00│", "В т.ч.сумма"},
         {},
         {"Светлоград-Полис"}},
    };
    // Cases are independent, each with a statement of its own. The checks are not fatal, so one
    // run reports every broken rule together with the text that broke it.
    for (const auto& c : cases) {
        const std::string text = statement(c.nvid, c.lines, c.part);
        for (const auto& s : c.shows) EXPECT_NE(text.find(s), std::string::npos) << c.what << ": " << s << "\n" << text;
        for (const auto& s : c.hides) EXPECT_EQ(text.find(s), std::string::npos) << c.what << ": " << s << "\n" << text;
        for (const auto& s : c.once) {
            const std::size_t at = text.find(s);
            // The first half must be tested first: if nothing is found, at + 1 wraps round to 0
            // and the second search would cover the whole text. Starting one past the first hit
            // finds a second occurrence.
            EXPECT_TRUE(at != std::string::npos && text.find(s, at + 1) == std::string::npos)
                << c.what << ": " << s << "\n" << text;
        }
    }
}

// Per-capita financing: the population of the period (the fund's table) priced by the МО's per-capita tariff
// in section I; for thrombolysis receptions section III sums it with the tariff calls of each insurer, and
// the calls of both groups follow it; a fund-holder polyclinic adds the care given to those attached
// elsewhere (section II) to its insurers' money in section III.
TEST_F(Settlement, PerCapitaSections) {
    {
        // The population table has to exist before statement() is called, and the block ends its
        // exclusive use by then.
        const std::string file = home + "DAT/PCNT.DBF";
        ASSERT_TRUE(dbf::Table::create(file, {{"TYP", 'N', 2, 0}, {"DAT", 'C', 6, 0}, {"COD_LPU", 'N', 4, 0},
                                              {"COD_SMO", 'N', 2, 0}, {"CNT", 'N', 10, 0}, {"CNT_PF", 'N', 12, 1}}));
        dbf::Workspace ws;
        dbf::Area* p = ws.use(file, "P", dbf::kExclusive);
        ASSERT_NE(p, nullptr);
        // Type, МО, insurer and head count. The first two rows serve the ambulance statement of МО
        // 7, the third, of type 2, the polyclinic of МО 2.
        for (auto [typ, mo, smo, cnt] : std::vector<std::tuple<int, int, int, int>>{{1, 7, 3, 100}, {1, 7, 5, 10},
                                                                                   {2, 2, 3, 50}}) {
            ASSERT_TRUE(p->append());
            EXPECT_TRUE(p->put("TYP", Value(typ)));
            // The same month as CYEARMONTH in statement().
            EXPECT_TRUE(p->put("DAT", Value("202405")));
            EXPECT_TRUE(p->put("COD_LPU", Value(mo)));
            EXPECT_TRUE(p->put("COD_SMO", Value(smo)));
            EXPECT_TRUE(p->put("CNT_PF", Value(Num(cnt), 1)));
            EXPECT_TRUE(p->commit());
        }
    }
    const Fields nadezhda = smo(3, "АО \"СК Надежда-Мед\""), polis = smo(5, "ООО \"СМК Светлоград-Полис\"");
    // Ambulance МО 7, 96.10 a head: 9610.00 and 961.00; the thrombolysis call of insurer 5 adds 900.00.
    const std::string amb = statement(
        4, {with(nadezhda, {{"NPPDOCTOR", Value(6001)}, {"VISIT", Value(3)}, {"SP_SPEC", Value(1)}}),
            with(polis, {{"NPPDOCTOR", Value(6101)}, {"VISIT", Value(2)}, {"DATE_TAR", Value(Date::ymd(2024, 1, 1))},
                         {"SUM_K", n("900.00")}, {"DATE_LECH", Value(Date::ymd(2024, 4, 1))}, {"SMOFIN", Value(" 5_2_ 5")}})},
        2, 7);
    // Section III for insurer 5 is 961.00 + 900.00 = 1861.00, with the 900.00 repeated in the
    // tariff column. The total is 9610.00 + 1861.00 = 11471.00.
    for (const char* s : {"Раздел I", "│АО \"СК Надежда-Мед\"           │         100.0│         96.10│       9610.00│",
                          "Раздел III (I+II)", "│АО \"СК Надежда-Мед\"           │       9610.00│          0.00│",
                          "│ООО \"СМК Светлоград-Полис\"    │       1861.00│        900.00│",
                          "ИТОГО :      11471.00         900.00"})
        EXPECT_NE(amb.find(s), std::string::npos) << s << "\n" << amb;
    // The calls are looked for only from section III on, so a similar total in an earlier table
    // cannot satisfy the check. Five is the 3 per-capita calls plus the 2 of thrombolysis.
    const std::size_t s3 = amb.find("Раздел III");
    ASSERT_NE(s3, std::string::npos);
    EXPECT_NE(amb.find("ИТОГО :       5        3", s3), std::string::npos) << "the calls of both groups\n" << amb;

    // Fund-holder polyclinic МО 2, 182.45 a head: 9122.50; the care of a patient attached to МО 9 adds 300.00.
    const std::string poly = statement(
        1, {with(nadezhda, {{"PLACE", Value(1)}, {"PURPOSE", Value("Л ")}, {"NPPDOCTOR", Value(1001)}, {"VISIT", Value(1)},
                            {"MUT_FD", Value(1)}, {"ATTACH", Value(9)}, {"SUM_K", n("300.00")}})},
        2, 2, true);
    // 50 heads at 182.45 make 9122.50 in section I, and with the 300.00 of section II the
    // insurer's row in section III becomes 9422.50.
    for (const char* s : {"Раздел I. МО-Фондодержатель", "       9122.50", "Раздел II. МО-Исполнитель",
                          "Раздел III (I+II)", "│АО \"СК Надежда-Мед\"           │       9422.50│"})
        EXPECT_NE(poly.find(s), std::string::npos) << s << "\n" << poly;
    // Part 1 has no section I, hence no section III.
    const std::string part1 = statement(
        1, {with(nadezhda, {{"PLACE", Value(1)}, {"PURPOSE", Value("Л ")}, {"NPPDOCTOR", Value(1001)}, {"VISIT", Value(1)},
                            {"MUT_FD", Value(1)}, {"ATTACH", Value(9)}, {"SUM_K", n("300.00")}, {"OVER_MZ", Value(1)}})},
        1, 2, true);
    // The dot is part of the search: without it the text would also match "Раздел II", which this
    // statement does show.
    EXPECT_EQ(part1.find("Раздел I."), std::string::npos) << part1;
    EXPECT_EQ(part1.find("Раздел III"), std::string::npos) << part1;
    // Shows that the line did reach part 1, so the two absences above are not merely those of an
    // empty statement.
    EXPECT_NE(part1.find("Раздел II. МО-Исполнитель"), std::string::npos) << part1;
}

// A statement over a few thousand generated lines of several financing keys, insurers, groups and parts:
// each register total is the plain sum of its lines in the table, every line counted once.
TEST_F(Settlement, GeneratedLinesTotalAsTheirSums) {
    // Insurer 12 appears under two financing keys, and the key "-1" has neither insurer code nor
    // name. The totals must take in the lines of all five.
    struct Payer {
        const char* key;
        int smo;
        const char* name;
    };
    const Payer payers[] = {{" 3_2_ 3", 3, "АО \"СК Надежда-Мед\""},
                            {" 5_2_ 5", 5, "ООО \"СМК Светлоград-Полис\""},
                            {"12_2_12", 12, "АО \"Страховая компания Уральский щит\""},
                            {"12_1_98", 12, "АО \"Страховая компания Уральский щит\""},
                            {"-1", 0, ""}};
    // The seed is fixed and mt19937's sequence is set by the standard, so every run draws the same
    // lines. Adding, removing or reordering a draw changes all lines after it.
    std::mt19937 rng(2405);
    // A number from 0 to n - 1. The plain remainder is used because the results of the library's
    // distributions differ between implementations.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Whole kopecks divided by 100: money(900) gives 0.00 to 899.99, so a zero sum is possible.
    auto money = [&](int roubles) { return Value(Num(static_cast<long long>(rng() % (roubles * 100))) / Num(100), 2); };
    auto generated = [&](int nvid, int count) {
        std::vector<Fields> lines;
        for (int i = 0; i < count; ++i) {
            const Payer& p = payers[pick(5)];
            Fields l = {{"SMOFIN", Value(p.key)}, {"NPPSMO", Value(p.smo)}, {"SMO_NAME", Value(p.name)},
                        {"VISIT", Value(1 + pick(3))}, {"SUMMA", money(900)}, {"SUM_K", money(1000)},
                        {"DETAIL", Value(pick(8) == 0 ? 3 : 0)}};
            // The supplements are set on only some lines. Where the field is left out, the record
            // holds no value and it adds nothing to the sums.
            if (pick(6) == 0) l["SUMD1_V"] = money(100);
            if (pick(6) == 0) l["SUMD2_V"] = money(50);
            if (pick(5) == 0) l["TAR1_S"] = money(70);
            // About one line in ten is care of March, an earlier month, with a resubmission kind
            // from 0 to 3. The register totals must include these as well.
            if (pick(10) == 0) {
                l["DATE_LECH"] = Value(Date::ymd(2024, 3, 1));
                l["PR_NOV"] = Value(pick(4));
            }
            if (nvid == 1) {
                // PLACE 1 is listed twice and so comes up in two lines of five; 6 and 7 are the
                // places that the "Пол-ка" check leaves out.
                l["PLACE"] = Value(std::array{1, 1, 2, 6, 7}[static_cast<std::size_t>(pick(5))]);
                l["PURPOSE"] = Value(std::array{"Л ", "П ", "Д "}[static_cast<std::size_t>(pick(3))]);
                l["NPPDOCTOR"] = Value(std::array{1001, 1101, 1102, 4001}[static_cast<std::size_t>(pick(4))]);
                l["MUT_FD"] = Value(pick(5) == 0 ? 1 : 0);
                l["ATTACH"] = Value(pick(4) == 0 ? 9 : 1);
                l["OVER_MZ"] = Value(pick(4) == 0 ? 1 : 0);
            } else {
                l["PLACE"] = Value(pick(6) == 0 ? 14 : 5);
                l["PURPOSE"] = Value(pick(3) == 0 ? "Д " : "К ");
                l["NPPDOCTOR"] = Value(pick(10) == 0 ? 1503 : 2001);
                l["BED_STAT"] = Value(pick(4));
                l["BED_DAY"] = Value(1 + pick(9));
                // Three zeros in five leave most lines outside the over-base groups, which the
                // reanimation check requires.
                l["OVER_BASE"] = Value(std::array{0, 0, 0, 2, 3}[static_cast<std::size_t>(pick(5))]);
                l["HMP_ID"] = Value(pick(7) == 0 ? 5 : 0);
            }
            lines.push_back(std::move(l));
        }
        return lines;
    };
    // Within this test n reads a number from a field and hides the money helper of the same name.
    auto n = [](dbf::Area* a, const char* f) { return a->field(f).num(); };
    // One register column and the rule for recomputing it: the sum of fields over the lines that
    // take accepts. The columns differ in both: "Всего" includes SUMD2_V, while "Пол-ка",
    // "Стомат." and "Реани- мация" do not.
    struct Check {
        int nvid;
        int part;
        const char* table;
        const char* column;  // the caption of the last column that has exactly this one
        std::vector<const char*> fields;
        std::function<bool(dbf::Area*)> take;
    } checks[] = {
        {1, 2, "Реестр счетов по оплате мед.услуг в поликлинике", "Всего", {"SUM_K", "SUMD1_V", "SUMD2_V"},
         [&](dbf::Area* a) { return n(a, "MUT_FD") != Num(1); }},
        {1, 2, "Реестр счетов по оплате мед.услуг в поликлинике", "Пол-ка", {"SUM_K", "SUMD1_V"},
         [&](dbf::Area* a) { return n(a, "MUT_FD") != Num(1) && n(a, "PLACE") != Num(6) && n(a, "PLACE") != Num(7); }},
        {1, 1, "Реестр счетов по оплате мед.услуг в поликлинике", "Стомат.", {"SUM_K", "SUMD1_V"},
         [&](dbf::Area* a) { return n(a, "MUT_FD") != Num(1) && n(a, "PLACE") == Num(7) && n(a, "OVER_MZ") == Num(1); }},
        {2, 2, "Реестр счетов по оплате мед.услуг в стационаре", "Всего", {"SUM_K", "SUMD1_V", "SUMD2_V"},
         [&](dbf::Area* a) { return !(n(a, "SUM_K") + n(a, "SUMD1_V")).is_zero(); }},
        {2, 2, "Реестр счетов по оплате мед.услуг в стационаре", "Реани- мация", {"SUM_K", "SUMD1_V"},
         [&](dbf::Area* a) {
             // The column takes only PLACE 14 lines that are neither over-base, nor marked by
             // HMP_ID, nor of purpose "Д ". By the odds above that is 1/6 · 3/5 · 6/7 · 2/3, some
             // 114 of 2000 lines. The purpose is compared in code page 866, as it is stored.
             return n(a, "PLACE") == Num(14) && n(a, "OVER_BASE").is_zero() && n(a, "HMP_ID").is_zero() &&
                    a->field("PURPOSE").text() != "Д "_cp;
         }},
    };
    // Braced lists are evaluated from left to right, so the polyclinic lines are always drawn
    // before the hospital ones.
    std::map<int, std::vector<Fields>> lines = {{1, generated(1, 2000)}, {2, generated(2, 2000)}};
    for (const auto& c : checks) {
        // Called for its effects: it leaves the text in last866 and the lines in the LDAT file,
        // which the two steps below read. Another statement in between would make them disagree.
        statement(c.nvid, lines[c.nvid], c.part);
        const auto t = find_table(last866, c.table);
        ASSERT_TRUE(t) << c.table << "\n" << text::to_utf8(last866);
        // The size serves as "not found". The loop does not stop at a match, so the last column
        // with the caption wins.
        std::size_t at = t->captions.size();
        for (std::size_t i = 0; i < t->captions.size(); ++i)
            if (t->captions[i] == c.column) at = i;
        // Fatal, because at is used as an index into the totals below.
        ASSERT_LT(at, t->captions.size()) << c.column << "\n" << text::to_utf8(last866);
        const Num want = table_sum(c.fields, c.take);
        // Guards against an empty check: if no generated line fitted the rule, zero would equal
        // zero and prove nothing.
        EXPECT_FALSE(want.is_zero()) << c.table << " / " << c.column;
        // Exact equality without a tolerance, as both sides are decimal numbers.
        EXPECT_EQ(t->totals[at], want) << c.table << " / " << c.column;
    }
}

// No lines at all: false, and nothing follows the head; the head's first line keeps its width.
TEST_F(Settlement, NoLinesGiveFalse) {
    Reception r;
    r.NVID = 1;
    r.kind = &care_kind(1);
    r.CYEARMONTH = "202405";
    // Creates LDAT and leaves it without a record, which is the case under test.
    ASSERT_TRUE(PCRLDAT(r));
    std::vector<std::string> doc = {"head"};
    EXPECT_FALSE(statement_tables(r, 2, doc));
    EXPECT_EQ(doc, std::vector<std::string>{"head"});
}

// The row builders shared with the reports.
TEST(SettlementRows, EmptyRows) {
    // The builders append to the rows they are given, so three calls leave three rows in call
    // order.
    std::vector<std::vector<Value>> rows;
    STREMPTYC(rows, 3);
    STREMPTYN(rows, 4);
    // The third argument is the column, counted from 1, where the zeros start: with 3 the first
    // two of four cells are empty texts. The call without it leaves only the first cell a text.
    STREMPTYN(rows, 4, 3);
    // Turns a row into a short string: "_" for an empty text, "0" for a zero number and "?" for
    // anything else, so an unexpected value shows up in the comparison.
    auto shape = [](const std::vector<Value>& row) {
        std::string s;
        for (const auto& v : row) s += v.is_text() && v.text().empty() ? "_" : v.is_number() && v.num().is_zero() ? "0" : "?";
        return s;
    };
    // Fatal, because the rows are indexed right after.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(shape(rows[0]), "___");
    EXPECT_EQ(shape(rows[1]), "_000");
    EXPECT_EQ(shape(rows[2]), "__00");
}

}  // namespace
}  // namespace tarvel::intake
