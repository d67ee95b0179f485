#include "shell/dictionary.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "index_check.hpp"
#include "platform/expr/expr.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "shell/licenz.hpp"
#include "shell/quiet.hpp"
#include "shell_fixture.hpp"

namespace tarvel::shell {
namespace {

using testing::ShellTest;
using testing::dictionary;
using testing::expected_entries;
using testing::perl_dump;
namespace fs = std::filesystem;

dbf::Workspace& ws() { return dbf::Workspace::global(); }

// Appends rows to a table file behind its indexes' back.
void append_raw(const std::string& file, int rows) {
    auto t = dbf::Table::open(file, dbf::kExclusive);
    ASSERT_TRUE(t);
    std::vector<char> rec(t->record_len());
    std::vector<char> last(t->record_len());
    ASSERT_TRUE(t->read(t->count(), last.data()));
    for (int i = 0; i < rows; ++i) {
        rec = last;
        rec[0] = i % 3 == 2 ? '*' : ' ';  // a deleted row keeps its index entries too
        ASSERT_GT(t->append(rec.data()), 0u);
    }
    t->flush();
}

class Rebuild : public ShellTest {};

TEST_F(Rebuild, RRebuildsEveryIndexAsPerlReadsIt) {
    install();
    append_raw(home_ + "DAT/LPU.dbf", 4);
    append_raw(home_ + "DAT/TAR.dbf", 5);
    fs::remove(home_ + "DAT/FNS2.ntx");
    ASSERT_TRUE(run({"r"}));
    dbf::Workspace::global().close_all();

    vars_.folder("CPATHDAT", home_ + "DAT/");
    vars_.folder("CPATHECO", home_ + "ECO/");
    int checked = 0;
    for (auto& e : dictionary(home_ + "PRJ/")) {
        if (e.path.empty()) continue;
        std::string table = expr::evaluate(e.path).text() + e.file;
        for (auto& [n, key] : e.keys) {
            SCOPED_TRACE(table + " index " + std::to_string(n) + " " + key);
            std::string ntx = sys::find_on_disk(table + std::to_string(n) + ".ntx");
            ASSERT_TRUE(fs::exists(ntx));
            EXPECT_EQ(perl_dump(ntx), expected_entries(table + ".dbf", key));
            ++checked;
        }
    }
    EXPECT_GE(checked, 18);
}

// ---- conversion -------------------------------------------------------------------------------------------

// A copy of the project's data with a test entry CONV whose table start-up opens.
std::string data_with_conv(const fs::path& root) {
    fs::path data = root / "data";
    fs::copy(TARVEL_SOURCE_DIR "/data", data, fs::copy_options::recursive);
    std::ofstream(data / "dictionary.txt", std::ios::app) << R"(
table CONV
npp 9001
path CPATHDAT
open CONV
text Проверка преобразования
index 1 CODE
index 2 LONGER+CODE
field CODE    C 4 0
field C2N     N 6 1
field C2D     D 8 0
field N2C     C 10 0
field N2L     L 1 0
field D2C     C 10 0
field L2N     N 1 0
field N2D     D 8 0
field L2C     C 5 0
field LONGER  C 20 0
field SHORTER C 3 0
field NARROW  N 3 0
field FRESH   C 5 0
)";
    return data.string();
}

// The old structure of CONV: the fields of the new one in other types, and one that goes.
const std::vector<dbf::FieldInfo> kOld = {
    {"GONE", 'C', 5, 0},  {"CODE", 'C', 4, 0},    {"C2N", 'C', 10, 0},    {"C2D", 'C', 10, 0},
    {"N2C", 'N', 8, 2},   {"N2L", 'N', 3, 0},     {"D2C", 'D', 8, 0},     {"L2N", 'L', 1, 0},
    {"N2D", 'N', 8, 0},   {"L2C", 'L', 1, 0},     {"LONGER", 'C', 5, 0},  {"SHORTER", 'C', 8, 0},
    {"NARROW", 'N', 8, 0},
};

void write_table(const std::string& file, const std::vector<dbf::FieldInfo>& fields,
                 const std::vector<std::map<std::string, Value>>& rows, const std::vector<bool>& deleted = {}) {
    ASSERT_TRUE(dbf::Table::create(file, fields));
    dbf::Workspace w;
    dbf::Area* a = w.use(file, "W", dbf::kExclusive);
    ASSERT_NE(a, nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(a->append());
        for (auto& [k, v] : rows[i]) ASSERT_TRUE(a->put(k, v)) << k;
        if (i < deleted.size() && deleted[i]) {
            EXPECT_TRUE(a->del());
        }
    }
    EXPECT_TRUE(a->flush());
}

// Rows of a table as "FIELD=value" texts (values as shown, trimmed), live rows only.
std::vector<std::map<std::string, std::string>> read_rows(const std::string& file) {
    dbf::Workspace w;
    dbf::Area* a = w.use(file, "R", dbf::kReadOnly);
    std::vector<std::map<std::string, std::string>> out;
    if (!a) return out;
    for (a->top(); !a->eof(); a->skip()) {
        std::map<std::string, std::string> r;
        for (int i = 1; i <= a->fcount(); ++i) r[a->field_name(i)] = text::to_utf8(text::alltrim(a->field(i).display()));
        out.push_back(r);
    }
    return out;
}

class Convert : public ShellTest {
protected:
    // An installation whose dictionary lists CONV; the test writes the table's files itself.
    void install_conv() {
        install(data_with_conv(root_));
        for (const char* f : {"CONV.dbf", "CONV1.ntx", "CONV2.ntx"}) fs::remove(home_ + "DAT/" + f);
    }
};

TEST_F(Convert, ChangedStructureKeepsItsRows) {
    install_conv();
    // Each row carries one value per field of the old structure; the third row is deleted.
    std::vector<std::map<std::string, Value>> rows = {
        {{"GONE", Value("x")}, {"CODE", Value("A1")}, {"C2N", Value("12,5")}, {"C2D", Value("15.03.2024")},
         {"N2C", Value(Num::val("12.5"))}, {"N2L", Value(3)}, {"D2C", Value(Date::ymd(2024, 3, 15))},
         {"L2N", Value(true)}, {"N2D", Value(20240315)}, {"L2C", Value(true)}, {"LONGER", Value("abcde")},
         {"SHORTER", Value("abcdefgh")}, {"NARROW", Value(42)}},
        {{"CODE", Value("B2")}, {"C2N", Value("abc")}, {"C2D", Value("xx")}, {"N2C", Value(Num::val("-7"))},
         {"N2L", Value(0)}, {"L2N", Value(false)}, {"NARROW", Value(12345)}},
        {{"CODE", Value("C3")}},
    };
    write_table(home_ + "DAT/CONV.dbf", kOld, rows, {false, false, true});
    ASSERT_TRUE(run());
    EXPECT_FALSE(shown("Невозможно модифицировать"));

    struct Case {
        const char* field;
        std::string first, second;  // values of the two live rows after the conversion
    };
    const Case cases[] = {
        {"CODE", "A1", "B2"},
        {"C2N", "12.0", "0.0"},                 // C -> N: the leading number
        {"C2D", "15.03.2024", "  .  ."},        // C -> D: a date dd.mm.yyyy, or empty
        {"N2C", "12.50", "-7.00"},              // N -> C: in the old width and decimals, trimmed
        {"N2L", ".T.", ".F."},                  // N -> L: not zero
        {"D2C", "15.03.2024", ""},              // D -> C: dd.mm.yyyy
        {"L2N", "1", "0"},                      // L -> N
        {"N2D", "  .  .", "  .  ."},            // N -> D: always empty
        {"L2C", "", ""},                        // other pairs: empty
        {"LONGER", "abcde", ""},                // same type: padded
        {"SHORTER", "abc", ""},                 // same type: cut
        {"NARROW", "42", "0"},                  // a number the new width cannot hold stays empty
        {"FRESH", "", ""},                      // new fields are empty
    };
    auto got = read_rows(home_ + "DAT/CONV.dbf");
    ASSERT_EQ(got.size(), 2u);  // the deleted row is not carried over
    for (auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(text::alltrim(got[0][c.field]), text::alltrim(c.first));
        EXPECT_EQ(text::alltrim(got[1][c.field]), text::alltrim(c.second));
    }
    EXPECT_EQ(got[0].count("GONE"), 0u);
    EXPECT_FALSE(fs::exists(home_ + "DAT/CONV.bak"));
    EXPECT_FALSE(fs::exists(home_ + "DAT/CONV.new"));
    // Converted, indexed and open.
    dbf::Area* a = ws().area("CONV");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->order_count(), 2);
    EXPECT_EQ(perl_dump(home_ + "DAT/CONV2.ntx"), expected_entries(home_ + "DAT/CONV.dbf", "LONGER+CODE"));
}

// The files a conversion leaves when it is killed at each of its steps, and what the next start finds.
TEST_F(Convert, AnInterruptedConversionIsRecoveredAtTheNextStart) {
    const int n = 40;
    auto old_rows = [&] {
        std::vector<std::map<std::string, Value>> r;
        for (int i = 1; i <= n; ++i)
            r.push_back({{"CODE", Value(std::to_string(i))}, {"LONGER", Value("r" + std::to_string(i))}});
        return r;
    };
    std::vector<dbf::FieldInfo> fresh_fields;
    struct State {
        const char* name;
        bool table_old, table_partial, table_new, bak, fresh_partial, fresh_full;
    };
    const State states[] = {
        {"while copying", true, false, false, false, true, false},
        {"copied, before the swap", true, false, false, false, false, true},
        {"between the renames", false, false, false, true, false, true},
        {"after the swap", false, false, true, true, false, false},
        {"an incomplete table beside its .bak", false, true, false, true, false, false},
        {"only the .bak", false, false, false, true, false, false},
    };
    for (auto& s : states) {
        SCOPED_TRACE(s.name);
        TearDown();
        SetUp();
        install_conv();
        // The new structure as the dictionary describes it.
        if (fresh_fields.empty()) {
            dbf::Workspace w;
            ASSERT_TRUE(w.use(home_ + "PRJ/Struct.dbf", "S", dbf::kReadOnly));
            dbf::Area* a = w.area("S");
            for (a->top(); !a->eof(); a->skip())
                if (a->field("NPPLIST").num() == Num(9001))
                    fresh_fields.push_back({text::alltrim(a->field("NAME").text()),
                                            a->field("TYPE").text()[0],
                                            static_cast<int>(a->field("LENGTH").num().to_int()),
                                            static_cast<int>(a->field("DEC").num().to_int())});
        }
        std::string dat = home_ + "DAT/";
        auto all = old_rows();
        auto half = std::vector<std::map<std::string, Value>>(all.begin(), all.begin() + n / 2);
        if (s.table_old) write_table(dat + "CONV.dbf", kOld, all);
        if (s.table_partial) write_table(dat + "CONV.dbf", fresh_fields, half);
        if (s.table_new) write_table(dat + "CONV.dbf", fresh_fields, all);
        if (s.bak) write_table(dat + "CONV.bak", kOld, all);
        if (s.fresh_partial) write_table(dat + "CONV.new", fresh_fields, half);
        if (s.fresh_full) write_table(dat + "CONV.new", fresh_fields, all);

        ASSERT_TRUE(run());
        EXPECT_FALSE(shown("Невозможно модифицировать"));
        EXPECT_FALSE(shown("уже используется"));
        auto got = read_rows(dat + "CONV.dbf");
        ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(got[static_cast<std::size_t>(i)]["CODE"], std::to_string(i + 1));
            EXPECT_EQ(got[static_cast<std::size_t>(i)]["LONGER"], "r" + std::to_string(i + 1));
        }
        EXPECT_EQ(got[0].count("FRESH"), 1u);  // the described structure
        EXPECT_FALSE(fs::exists(dat + "CONV.bak"));
        EXPECT_FALSE(fs::exists(dat + "CONV.new"));
        ASSERT_NE(ws().area("CONV"), nullptr);
        EXPECT_EQ(perl_dump(dat + "CONV1.ntx"), expected_entries(dat + "CONV.dbf", "CODE"));
    }
}

// A real kill at any moment of a conversion: no row is lost.
TEST_F(Convert, KilledAtAnyMomentLosesNoRow) {
    install_conv();
    std::string dat = home_ + "DAT/";
    const int n = 9000;
    std::vector<std::map<std::string, Value>> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({{"CODE", Value(std::to_string(i))}, {"C2N", Value(std::to_string(i))}});
    std::vector<FieldList> fields;
    vars_.folder("CPATHPRJ", home_ + "PRJ/");
    ASSERT_TRUE(OPENFOP());
    ASSERT_TRUE(FINDAIP("CONV"));
    fields = GETSFP();
    CLOSEFOP();
    ASSERT_FALSE(fields.empty());

    // How long an undisturbed conversion takes.
    write_table(dat + "CONV.dbf", kOld, rows);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(CONVERT(dat + "CONV.dbf", fields));
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        for (auto ext : {".dbf", ".bak", ".new", "1.ntx"}) fs::remove(dat + "CONV" + ext);
        write_table(dat + "CONV.dbf", kOld, rows);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::_exit(CONVERT(dat + "CONV.dbf", fields) ? 0 : 1);
        }
        // The kill's moment, spread over rounds across (and past) an undisturbed conversion's length: a pause
        // that means time itself.
        std::this_thread::sleep_for(std::chrono::microseconds(span * round / 4));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        // The next start: put right what was left, then bring the table to its structure.
        recover_conversion(dat + "CONV");
        MAKEDBP(dat, "CONV", fields, false);
        auto got = read_rows(dat + "CONV.dbf");
        ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(got.front()["CODE"], "1");
        EXPECT_EQ(got.back()["CODE"], std::to_string(n));
        EXPECT_EQ(got.back()["C2N"], std::to_string(n) + ".0");
        EXPECT_FALSE(fs::exists(dat + "CONV.bak"));
        EXPECT_FALSE(fs::exists(dat + "CONV.new"));
    }
}

TEST(ConvertValue, PairsOfTypes) {
    struct Case {
        dbf::FieldInfo from, to;
        Value old;
        const char* shown;  // nil shows as NIL: the field stays empty
    };
    const Case cases[] = {
        {{"F", 'C', 10, 0}, {"F", 'N', 5, 0}, Value("12,5"), "12"},
        {{"F", 'C', 10, 0}, {"F", 'N', 5, 0}, Value("  -3.5x"), "-3.5"},
        {{"F", 'C', 10, 0}, {"F", 'N', 5, 0}, Value("abc"), "0"},
        {{"F", 'C', 10, 0}, {"F", 'D', 8, 0}, Value("01.02.2023"), "01.02.2023"},
        {{"F", 'N', 6, 1}, {"F", 'C', 8, 0}, Value::field_number(Num(5), 6, 1), "5.0"},
        {{"F", 'N', 3, 0}, {"F", 'L', 1, 0}, Value::field_number(Num(-1), 3, 0), ".T."},
        {{"F", 'D', 8, 0}, {"F", 'C', 10, 0}, Value(Date::ymd(2001, 12, 31)), "31.12.2001"},
        {{"F", 'L', 1, 0}, {"F", 'N', 1, 0}, Value(true), "1"},
        {{"F", 'N', 8, 0}, {"F", 'D', 8, 0}, Value::field_number(Num(1), 8, 0), "  .  ."},
        {{"F", 'L', 1, 0}, {"F", 'C', 3, 0}, Value(true), "NIL"},
        {{"F", 'D', 8, 0}, {"F", 'N', 8, 0}, Value(Date::ymd(2001, 1, 1)), "NIL"},
        {{"F", 'C', 8, 0}, {"F", 'C', 3, 0}, Value("ab      "), "ab"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.from.type) + "->" + c.to.type + " " + c.old.display());
        EXPECT_EQ(text::alltrim(convert_value(c.old, c.from, c.to).display()), text::alltrim(c.shown));
    }
}

// ---- the dictionary itself ---------------------------------------------------------------------------------

class Dictionary : public ShellTest {};

TEST_F(Dictionary, KeyThatDoesNotParse) {
    struct Case {
        const char* key;
        const char* why;
    };
    for (auto c : {Case{"STR(NPP,4)+", "parse"}, Case{"FOPEN(NAME)", "FOPEN"}, Case{"STR(NPP,4", "parse"}}) {
        SCOPED_TRACE(c.key);
        fs::path data = root_ / ("bad" + std::to_string(reinterpret_cast<std::uintptr_t>(c.key) % 1000));
        fs::copy(TARVEL_SOURCE_DIR "/data", data, fs::copy_options::recursive);
        std::ofstream(data / "dictionary.txt", std::ios::app)
            << "table BADKEY\nnpp 9002\npath CPATHDAT\nopen BADKEY\nindex 1 NPP\nindex 2 " << c.key
            << "\nfield NPP N 4 0\n";
        try {
            install(data.string());
            ADD_FAILURE() << "installed";
        } catch (const install::InstallError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find("BADKEY"), std::string::npos) << m;
            EXPECT_NE(m.find(c.key), std::string::npos) << m;
        }
        fs::remove_all(home_);
    }
}

TEST_F(Dictionary, KeyThatDoesNotParseAtStartUp) {
    install();
    // A dictionary row spoiled after the installation: index 2 of LPU.
    {
        dbf::Workspace w;
        dbf::Area* n = w.use(home_ + "PRJ/Ntx.dbf", "N", dbf::kExclusive);
        ASSERT_NE(n, nullptr);
        bool done = false;
        for (n->top(); !n->eof(); n->skip())
            if (n->field("NPPLIST").num() == Num(20) && n->field("NPP").num() == Num(2)) {
                ASSERT_TRUE(n->put("INDEXKEY", Value("STR(NPPPREV,4)+NAME+)")));
                done = true;
            }
        ASSERT_TRUE(done);
        EXPECT_TRUE(n->flush());
    }
    fs::remove(home_ + "DAT/LPU1.ntx");
    fs::remove(home_ + "DAT/LPU2.ntx");
    QuietErrors quiet;  // the missing second index file at the open takes its default
    ASSERT_TRUE(run());
    EXPECT_TRUE(shown("Некорректное выpажение"));
    EXPECT_TRUE(shown("'STR(NPPPREV,4)+NAME+)'"));
    EXPECT_TRUE(shown("LPU2.ntx"));
    EXPECT_TRUE(fs::exists(home_ + "DAT/LPU1.ntx"));  // the other index is still built
    EXPECT_FALSE(fs::exists(home_ + "DAT/LPU2.ntx"));
    ASSERT_NE(ws().area("LPU"), nullptr);
    EXPECT_GE(ws().area("LPU")->order_count(), 1);
}

TEST_F(Dictionary, DamagedTableReachesTheErrorChannel) {
    struct Case {
        sys::Action answer;
        bool quits;
    };
    for (auto c : {Case{sys::Action::Quit, true}, Case{sys::Action::Default, false}}) {
        TearDown();
        SetUp();
        install();
        write_file(home_ + "DAT/PLAC.dbf", std::string("\x03\x7c\x01\x01garbage", 11));
        std::vector<sys::RtError> seen;
        sys::Handler prev = sys::set_handler([&](const sys::RtError& e) {
            seen.push_back(e);
            return c.answer;
        });
        if (c.quits) {
            EXPECT_THROW(run(), sys::Quit);
        } else {
            EXPECT_FALSE(run());  // the open failed: the program ends with its message
            EXPECT_TRUE(shown("Невозможен коллективный доступ к файлу"));
        }
        sys::set_handler(prev);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().gen, sys::EG_CORRUPTION);
        EXPECT_NE(seen.front().filename.find("PLAC"), std::string::npos);
    }
}

// The year loop creates a year's tables from their entries; the error box's "~Создать" builds one missing
// index in the area that failed and leaves it open there.
TEST_F(Dictionary, YearTablesAndAMissingIndex) {
    install();
    vars_.folder("CPATHPRJ", home_ + "PRJ/");
    std::string dat = home_ + "DAT/";
    ASSERT_TRUE(MAKEOFBP(std::nullopt, "VED", dat + "ved2024", {}));
    for (auto f : {"ved2024.dbf", "ved20241.ntx", "ved20242.ntx", "ved20243.ntx", "ved20244.ntx"})
        EXPECT_TRUE(fs::exists(dat + f)) << f;
    EXPECT_FALSE(ISCREATINPROCESS());
    EXPECT_EQ(ws().area("LST"), nullptr);

    ASSERT_TRUE(MAKEOFBP(std::nullopt, "PAR", dat + "par2024", {}));
    fs::remove(dat + "par20243.ntx");
    ws().select(0);
    dbf::Area* a = ws().use(dat + "par2024", "PAR", dbf::kShared);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->append());
    ASSERT_TRUE(a->put("NPPLPU", Value(5)));
    a->unlock();
    ASSERT_TRUE(MAKEOFBP(std::nullopt, "PAR", dat + "par2024", {3}, true));
    ASSERT_EQ(ws().current(), a);  // the same area, still selected
    EXPECT_EQ(a->order_count(), 4);
    EXPECT_EQ(perl_dump(dat + "par20243.ntx"),
              expected_entries(dat + "par2024.dbf", "STR(NPPLPU,4)+STR(MONTH,2)+STR(NPPDOCTOR,4)+PURPOSE"));

    // An entry the dictionary does not hold creates nothing.
    EXPECT_FALSE(MAKEOFBP(std::nullopt, "VE", dat + "ve2024", {}));
    EXPECT_TRUE(shown("ненайден в проекте !"));
    EXPECT_FALSE(fs::exists(dat + "ve2024.dbf"));
}

TEST_F(Dictionary, EntriesMatchTheirWholeName) {
    install();
    vars_.folder("CPATHPRJ", home_ + "PRJ/");
    ASSERT_TRUE(OPENFOP());
    EXPECT_FALSE(FINDAIP("NATIV1"));
    EXPECT_TRUE(shown("ненайден в проекте !"));
    EXPECT_TRUE(FINDAIP("nativ15"));
    auto f = GETSFP();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.front().name, "NUMBER");
    EXPECT_TRUE(FINDAIP("NATIV14"));
    EXPECT_FALSE(GETSFP().empty());
    CLOSEFOP();
    EXPECT_FALSE(FINDAIP("NATIV15"));
    EXPECT_TRUE(shown("не открыт проект"));

    // A template is read while another workstation reads the dictionary too; a creation run elsewhere
    // holds it for itself.
    dbf::Workspace other;
    ASSERT_NE(other.use(home_ + "PRJ/list.dbf", "L", dbf::kShared), nullptr);
    std::vector<FieldList> t;
    EXPECT_TRUE(read_template("NATIV15", t));
    EXPECT_EQ(t.size(), f.size());
    EXPECT_FALSE(OPENFOP());
    EXPECT_TRUE(shown("Ошибка при открытии проекта !"));
}


// An index file other than the first one missing at start: that index is built from the table's rows, and
// the table keeps them.
TEST_F(Dictionary, AMissingSecondIndexIsBuiltAtStart) {
    install();
    const std::string dat = home_ + "DAT/";
    const auto rows = read_rows(dat + "LPU.dbf");
    ASSERT_FALSE(rows.empty());
    fs::remove(dat + "LPU2.ntx");
    ASSERT_TRUE(run());
    EXPECT_FALSE(shown("LPU2"));
    EXPECT_EQ(read_rows(dat + "LPU.dbf"), rows);
    ASSERT_TRUE(fs::exists(dat + "LPU2.ntx"));
    EXPECT_EQ(perl_dump(dat + "LPU2.ntx"), expected_entries(dat + "LPU.dbf", "STR(NPPPREV,4)+NAME"));
    ASSERT_NE(ws().area("LPU"), nullptr);
    EXPECT_EQ(ws().area("LPU")->order_count(), 2);
}

// ---- a table under a file name of its own: the allowed tariff codes in "LICENZ.DBF" ---------------------

class LicenceFile : public ShellTest {
protected:
    std::string dat() const { return home_ + "DAT/"; }
    // Appends an open interval of МО `lpu` and tariff `tariff` from 01.01.2024 to the table `file`, keeping
    // its index file when it has one.
    static void add_interval(const std::string& file, int lpu, int tariff) {
        dbf::Workspace w;
        dbf::Area* a = w.use(file, "L", dbf::kExclusive);
        ASSERT_NE(a, nullptr);
        const std::string ix = strip_ext(file) + "1.ntx";
        if (sys::exists_file(ix)) {
            ASSERT_TRUE(a->order_add(ix));
        }
        ASSERT_TRUE(a->append());
        ASSERT_TRUE(a->put("NPPLPU", Value(lpu)) && a->put("NPPDOCTOR", Value(tariff)) &&
                    a->put("PURPOSE", Value(std::string("  "))) && a->put("DTBEGIN", Value(Date::ymd(2024, 1, 1))));
        ASSERT_TRUE(a->flush());
    }
    // Whether the started program finds the interval of МО `lpu` and tariff `tariff` in May 2024.
    static bool found(int lpu, int tariff) { return lic_interval(lpu, tariff, "  ", 2024, 5).has_value(); }
    // The table and its index as an earlier installation named them, with an interval of МО 77.
    void earlier_installation() {
        fs::rename(dat() + "LICENZ.DBF", dat() + "LIC.dbf");
        fs::rename(dat() + "LICENZ1.ntx", dat() + "LIC1.ntx");
        add_interval(dat() + "LIC.dbf", 77, 1234);
    }
    // The carried-over table in its place, its index in step with it, nothing left under the old names.
    void expect_carried_over() {
        EXPECT_FALSE(sys::exists_file(dat() + "LIC.dbf"));
        EXPECT_FALSE(sys::exists_file(dat() + "LIC1.ntx"));
        ASSERT_TRUE(fs::exists(dat() + "LICENZ.DBF"));
        ASSERT_TRUE(fs::exists(dat() + "LICENZ1.ntx"));
        EXPECT_EQ(perl_dump(dat() + "LICENZ1.ntx"),
                  expected_entries(dat() + "LICENZ.DBF", "STR(NPPLPU,4)+STR(NPPDOCTOR,4)+PURPOSE+DTOS(DTBEGIN)"));
    }
    static std::string bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// A fund's own "LICENZ.DBF" (whatever the case of its name) is the table the program opens as LIC.
TEST_F(LicenceFile, TheFundsOwnTableIsFoundAndUsed) {
    install();
    EXPECT_TRUE(fs::exists(dat() + "LICENZ.DBF"));
    EXPECT_TRUE(fs::exists(dat() + "LICENZ1.ntx"));
    EXPECT_FALSE(sys::exists_file(dat() + "LIC.dbf"));
    fs::rename(dat() + "LICENZ.DBF", dat() + "licenz.dbf");
    fs::remove(dat() + "LICENZ1.ntx");
    add_interval(dat() + "licenz.dbf", 77, 1234);
    ASSERT_TRUE(run());
    ASSERT_NE(ws().area("LIC"), nullptr);
    EXPECT_TRUE(found(77, 1234));
    EXPECT_TRUE(found(1, 1001));  // the demo's rows came with it
    EXPECT_FALSE(fs::exists(dat() + "LICENZ.DBF"));  // no table beside it under the name as written
    EXPECT_TRUE(sys::exists_file(dat() + "LICENZ1.ntx"));
    EXPECT_FALSE(sys::exists_file(dat() + "LIC.dbf"));
}

// The "LIC.dbf" of an earlier installation takes the new name once, at a start or a rebuild ("R"), which
// makes no empty table of the new name before; beside a table of the new name it is left as it is.
TEST_F(LicenceFile, AnEarlierTableIsCarriedOverOnce) {
    install();
    earlier_installation();
    ASSERT_TRUE(run({"r"}));
    expect_carried_over();
    EXPECT_TRUE(found(77, 1234));
    ws().close_all();

    TearDown();
    SetUp();
    install();
    earlier_installation();
    ASSERT_TRUE(run());
    expect_carried_over();
    EXPECT_TRUE(found(77, 1234));
    ws().close_all();

    fs::copy_file(dat() + "LICENZ.DBF", dat() + "LIC.dbf");
    add_interval(dat() + "LIC.dbf", 78, 1234);
    const std::string now = bytes(dat() + "LICENZ.DBF"), old = bytes(dat() + "LIC.dbf");
    ASSERT_TRUE(run());
    EXPECT_EQ(bytes(dat() + "LICENZ.DBF"), now);
    EXPECT_EQ(bytes(dat() + "LIC.dbf"), old);
    EXPECT_TRUE(found(77, 1234));
    EXPECT_FALSE(found(78, 1234));
}

// A dictionary of an earlier installation, whose list has no FILE: every table is named after its entry,
// the allowed tariff codes too.
TEST_F(LicenceFile, AnEarlierDictionaryNamesTheTablesAfterTheirEntries) {
    const fs::path data = root_ / "data";
    fs::copy(TARVEL_SOURCE_DIR "/data", data, fs::copy_options::recursive);
    std::string source = bytes((data / "dictionary.txt").string());
    for (const std::string line : {"field FILE ", "file LICENZ.DBF"}) {
        const auto at = source.find("\n" + line);
        ASSERT_NE(at, std::string::npos) << line;
        source.erase(at + 1, source.find('\n', at + 1) - at);
    }
    std::ofstream(data / "dictionary.txt", std::ios::binary) << source;
    install(data.string());
    {
        dbf::Workspace w;
        dbf::Area* l = w.use(home_ + "PRJ/list.dbf", "L", dbf::kReadOnly);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->field_pos("FILE"), 0);
    }
    EXPECT_FALSE(sys::exists_file(dat() + "LICENZ.DBF"));
    add_interval(dat() + "LIC.dbf", 77, 1234);
    ASSERT_TRUE(run());
    ASSERT_NE(ws().area("LIC"), nullptr);
    EXPECT_TRUE(found(77, 1234));
    EXPECT_FALSE(sys::exists_file(dat() + "LICENZ.DBF"));
}

// A start killed before any of the carry-over's renames leaves the table whole under one of its names, and
// the next start completes the carry-over.
TEST_F(LicenceFile, AKilledCarryOverIsCompletedByTheNextStart) {
    install();
    earlier_installation();
    const std::string table = bytes(dat() + "LIC.dbf"), index = bytes(dat() + "LIC1.ntx");
    bool finished = false;
    for (long n = 1; !finished && n < 40; ++n) {
        SCOPED_TRACE("killed before rename " + std::to_string(n));
        ws().close_all();
        for (const char* f : {"LIC.dbf", "LIC1.ntx", "LICENZ.DBF", "LICENZ1.ntx"}) fs::remove(dat() + f);
        std::ofstream(dat() + "LIC.dbf", std::ios::binary) << table;
        std::ofstream(dat() + "LIC1.ntx", std::ios::binary) << index;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sys::FaultyFiles faulty(sys::files(), sys::FaultyFiles::Rename, n, sys::FaultyFiles::Then::Stop);
            sys::UseFiles use(faulty);
            ::_exit(run() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) || WTERMSIG(status) == SIGKILL);
        finished = WIFEXITED(status);
        const bool old_there = sys::exists_file(dat() + "LIC.dbf");
        EXPECT_NE(old_there, sys::exists_file(dat() + "LICENZ.DBF"));
        EXPECT_EQ(bytes(sys::find_on_disk(dat() + (old_there ? "LIC.dbf" : "LICENZ.DBF"))), table);
        ASSERT_TRUE(run());
        expect_carried_over();
        EXPECT_TRUE(found(77, 1234));
    }
    EXPECT_TRUE(finished);
}
}  // namespace
}  // namespace tarvel::shell
