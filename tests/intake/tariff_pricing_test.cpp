// Pricing: the tariff found by month, the money of one record by kind of care and share, the case sums split
// in whole kopecks, and the volume-part rule of the reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "intake/pricing/statement_lines.hpp"
#include "intake/pricing/tariff.hpp"
#include "intake/reception/book_memo.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/error.hpp"
#include "platform/text/cp866.hpp"
#include "shell/quiet.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;

// A working copy with the fields pricing reads, open as `SRC` in the program's workspace, and the tariff
// book `TAR` with its ordinary order.
class Pricing : public ::testing::Test {
protected:
    // The working copy is created and opened before any book, and a failed ASSERT here keeps the
    // test body from running without it. The structure carries every field the tests write through
    // record() or read back, and its widths matter: SUMMA at 11 with two decimals is the limit
    // that the test of a sum too wide runs into.
    void SetUp() override {
        // mkdtemp() changes the template string in place and returns a pointer to it, so dir must
        // copy the text while t is still alive.
        std::string t = (fs::temp_directory_path() / "tarvel-tariff-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        std::vector<dbf::FieldInfo> f = {
            {"COD_LPU", 'N', 4, 0},  {"ATTACH", 'N', 4, 0},   {"MUT_FD", 'N', 1, 0},    {"PLACE", 'N', 2, 0},
            {"PURPOSE", 'C', 2, 0},  {"USL_OK", 'N', 1, 0},   {"COD_SPEC", 'N', 4, 0},  {"OBR_VIS", 'N', 1, 0},
            {"GUID1", 'C', 32, 0},   {"GUID2", 'C', 32, 0},   {"GUID3", 'C', 32, 0},    {"ID_GOSPIT", 'N', 9, 0},
            {"ID_SLUCH", 'N', 9, 0}, {"HMP_ID", 'N', 4, 0},   {"DETAIL", 'N', 1, 0},    {"DISP_TYP", 'N', 2, 0},
            {"DELETED", 'N', 1, 0},  {"KSG", 'N', 3, 0},      {"MODEL_ID", 'N', 2, 0},  {"OVER_BASE", 'N', 2, 0},
            {"TARIF", 'N', 10, 2},   {"PR", 'N', 3, 0},       {"KZ", 'N', 6, 3},        {"KOEF_UP", 'N', 6, 3},
            {"KOEF_U", 'N', 6, 3},   {"KOEFD", 'N', 6, 3},    {"KOEFF", 'N', 6, 3},     {"IT_SL", 'N', 6, 3},
            {"DZP", 'N', 6, 3},      {"UET", 'N', 6, 2},      {"TAR1_T", 'N', 1, 0},    {"TAR1_D", 'D', 8, 0},
            {"TAR1_V", 'N', 10, 2},  {"TAR1_S", 'N', 10, 2},  {"TAR2_D", 'D', 8, 0},    {"TAR2_V", 'N', 10, 2},
            {"TAR2_S", 'N', 10, 2},  {"DATE_TAR", 'D', 8, 0}, {"DATE_VIPIS", 'D', 8, 0}, {"SUMMA", 'N', 11, 2},
            {"SUM_K", 'N', 11, 2},   {"SUMV", 'N', 11, 2},    {"SUMP", 'N', 11, 2},     {"SUMZAK", 'N', 12, 2},
            {"SUMGOSP", 'N', 12, 2}, {"SUMV2", 'N', 11, 2},   {"SUMP2", 'N', 11, 2},    {"LVL", 'C', 3, 0},
            {"SUMD1_V", 'N', 11, 2}, {"SUMD2_V", 'N', 11, 2}, {"RSLT", 'N', 3, 0},    {"COD_PRER", 'N', 2, 0},
            {"KSG_OPLAT", 'N', 1, 0}, {"CRIT_EX", 'C', 100, 0}, {"DRUG_MODE", 'C', 100, 0}, {"MEDUS_ID", 'C', 100, 0},
            {"SIZETAR_ID", 'N', 2, 0}, {"TARIF_DOP", 'N', 10, 2}, {"DIAL", 'N', 1, 0},  {"DATE_TAR_D", 'D', 8, 0},
            {"SL_KOEF", 'C', 100, 0}, {"BED_DAY", 'N', 4, 0},   {"SPEC1_V", 'N', 4, 0},   {"SUMD1_T", 'N', 1, 0},
            {"SUMD1_P", 'N', 11, 2},  {"SUMD2_T", 'N', 1, 0},   {"SUMD2_P", 'N', 11, 2},  {"NAT_ADD", 'C', 254, 0},
        };
        ASSERT_TRUE(dbf::Table::create(dir + "/src.dbf", f));
        // Selecting 0 takes a free work area, so opening the file does not replace a table that is
        // already open in the current one.
        ws().select(0);
        ASSERT_NE(ws().use(dir + "/src.dbf", "SRC", dbf::kExclusive), nullptr);
        // Messages about corrected fields begin with this line break and eight blanks. The test of
        // the filled tariff expects exactly this prefix in CERREDIT.
        r.CREDSTR = "\r\n" + std::string(8, ' ');
    }
    // The workspace belongs to the process, not to the fixture, so an alias left open would be met
    // by the next test. The tables are closed before the directory is removed because their files
    // lie in it. A test that opens a book under a new alias has to add the alias here.
    void TearDown() override {
        ws().close("SRC");
        ws().close("TAR");
        ws().close("SIZECMB");
        ws().close("SZTAR");
        for (const char* a : {"HMP_TAR", "KSG_BS", "DTAR", "KOEF", "KSG_SPC", "DOC", "KSG", "KSG_MAP", "USLUGI", "KSG_CRI"})
            ws().close(a);
        fs::remove_all(dir);
    }
    static dbf::Workspace& ws() { return dbf::Workspace::global(); }
    // The area is looked up by alias on each call, so it does not matter which work area is
    // selected at that moment.
    dbf::Area* src() { return ws().area("SRC"); }

    // Appends a record: "FIELD=value" pairs (numbers, dates as dd.mm.yyyy, texts).
    void record(const std::vector<std::pair<std::string, std::string>>& cells) {
        // The new record stays the current one after the commit. The tests rely on this when they
        // call a pricing function right after record().
        dbf::Area* s = src();
        ASSERT_TRUE(s->append());
        for (const auto& [name, v] : cells) {
            // field_pos() counts from 1 and the structure vector from 0, hence the subtraction.
            const auto& fi = s->structure()[s->field_pos(name) - 1];
            // The field's type decides how the text is read. Texts are converted to CP866 because
            // the working copy keeps that code page and the tariff keys are compared in it.
            Value val = fi.type == 'N' ? Value(Num::val(v)) : fi.type == 'D' ? Value(Date::from_text(v)) : Value(text::to_cp866(v));
            ASSERT_TRUE(s->put(name, val)) << name;
        }
        ASSERT_TRUE(s->commit());
    }
    // Reading moves SRC to the given record and leaves it there. Several tests use this and read
    // further fields of the same record directly afterwards.
    std::string money(std::uint32_t recno, const char* field) {
        src()->go(recno);
        return text::alltrim(str(src()->field(field).num(), 12, 2));
    }

    void tariff_book(const std::vector<std::vector<std::string>>& rows, dbf::OpenMode mode = dbf::kExclusive) {
        std::vector<dbf::FieldInfo> f = {
            {"COD_SPEC", 'N', 4, 0}, {"MUT_FD", 'N', 1, 0},  {"LONG_R", 'N', 1, 0},   {"TYPE_R", 'N', 1, 0},
            {"CATEGORY", 'N', 1, 0}, {"PLACE", 'N', 2, 0},   {"PURPOSE", 'C', 2, 0},  {"OBR_VIS", 'N', 1, 0},
            {"CNT_VIS", 'N', 2, 0},  {"COD_LPU", 'N', 4, 0}, {"LPU_FROM", 'N', 4, 0}, {"LPU_TO", 'N', 4, 0},
            {"DATE_TAR", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}, {"TARIF", 'N', 10, 2}};
        ASSERT_TRUE(dbf::Table::create(dir + "/tar.dbf", f));
        // The selected area is remembered and restored at the end, so a test can open books before
        // or after its records without changing the current area for the code under test.
        const int was = ws().selected();
        ws().select(0);
        dbf::Area* t = ws().use(dir + "/tar.dbf", "TAR", mode);
        ASSERT_NE(t, nullptr);
        for (const auto& row : rows) {  // spec, place, purpose, begin, end, tariff
            // Only six columns are filled. The numeric ones left blank read as 0, so the first
            // row's key in the second order is "1001", "0000", " 1", "Л ", "0", " 0" and then the
            // date 20250101, and a lookup finds the row only with zeros in those places.
            ASSERT_TRUE(t->append());
            EXPECT_TRUE(t->put("COD_SPEC", Value(Num::val(row[0]))));
            EXPECT_TRUE(t->put("PLACE", Value(Num::val(row[1]))));
            EXPECT_TRUE(t->put("PURPOSE", Value(text::to_cp866(row[2]))));
            EXPECT_TRUE(t->put("DATE_TAR", Value(Date::from_text(row[3]))));
            EXPECT_TRUE(t->put("DATE_END", Value(Date::from_text(row[4]))));
            EXPECT_TRUE(t->put("TARIF", Value(Num::val(row[5]))));
            EXPECT_TRUE(t->commit());
        }
        // This order holds speciality and date only. The second one holds the full lookup key with
        // the date last, so the rows of one key stand in order of their beginning and the latest
        // suitable one can be reached from the end.
        ASSERT_TRUE(t->order_create(dir + "/tar1", "STR(COD_SPEC,4)+DTOS(DATE_TAR)"));
        ASSERT_TRUE(t->order_create(dir + "/tar2",
                                    "STR(COD_SPEC,4)+STR(MUT_FD,1)+STR(LONG_R,1)+STR(TYPE_R,1)+STR(CATEGORY,1)+"
                                    "STR(PLACE,2)+PURPOSE+STR(OBR_VIS,1)+STR(CNT_VIS,2)+DTOS(DATE_TAR)"));
        // The orders are detached and attached again one by one, so that their numbers are fixed:
        // tar1 is the first and tar2 the second.
        t->order_clear();
        ASSERT_TRUE(t->order_add(dir + "/tar1"));
        ASSERT_TRUE(t->order_add(dir + "/tar2"));
        ws().select(was);
    }

    // A reference book with one order, filled from rows of cells in field order.
    void book(const char* alias, const std::vector<dbf::FieldInfo>& f, const std::string& key,
              const std::vector<std::vector<std::string>>& rows) {
        // The alias in lower case names the table, and its order file adds "1". second_order()
        // builds its names by the same rule, so the two must be changed together.
        const std::string file = dir + "/" + text::lower(alias);
        ASSERT_TRUE(dbf::Table::create(file + ".dbf", f));
        const int was = ws().selected();
        ws().select(0);
        dbf::Area* t = ws().use(file, alias, dbf::kExclusive);
        ASSERT_NE(t, nullptr);
        for (const auto& row : rows) {
            ASSERT_TRUE(t->append());
            // Cells are matched to fields by position, so a row has to follow the order of the
            // field list. It may be shorter, and the remaining fields then stay blank.
            for (std::size_t i = 0; i < row.size(); ++i) {
                // Texts are stored as given, without the code page conversion that record() makes.
                // The text parts of the keys in these books are plain ASCII codes, so they are the
                // same bytes in both.
                Value v = f[i].type == 'N' ? Value(Num::val(row[i])) : f[i].type == 'D' ? Value(Date::from_text(row[i]))
                                                                                           : Value(row[i]);
                ASSERT_TRUE(t->put(static_cast<int>(i + 1), v));
            }
            EXPECT_TRUE(t->commit());
        }
        ASSERT_TRUE(t->order_create(file + "1", key));
        ws().select(was);
    }

    // Gives a book made by book() a second order, both attached in their order.
    void second_order(const char* alias, const std::string& key) {
        const std::string file = dir + "/" + text::lower(alias);
        dbf::Area* t = ws().area(alias);
        // The new order is created over the rows already present, so this has to follow book().
        // Clearing and adding both then gives the first key number 1 and the second number 2.
        ASSERT_TRUE(t->order_create(file + "2", key));
        t->order_clear();
        ASSERT_TRUE(t->order_add(file + "1"));
        ASSERT_TRUE(t->order_add(file + "2"));
    }

    std::string dir;
    // Each test gets a new fixture object and so a new Reception. Within one test its record state
    // is carried on, which is why the loops clear the error list themselves.
    Reception r;
};

// The tariff valid at the rule date: by month, with its end, and hidden by a tariff that begins later in
// the same month; a stated tariff that differs, a missing tariff filled for an unattached patient, a stated
// tariff cleared for an attached one.
TEST_F(Pricing, TariffByMonth) {
    // The rows of speciality 1001 set up the hiding rule. On 10.03.2026 the row from 01.01.2026
    // covers the date, but the row from 15.03.2026 begins in the same month and is met first; as
    // it has not begun yet, the result is error 247 and no tariff at all, not the January price.
    tariff_book({{"1001", "1", "Л ", "01.01.2025", "31.12.2025", "520.40"},
                 {"1001", "1", "Л ", "01.01.2026", "", "548.90"},
                 {"1001", "1", "Л ", "15.03.2026", "", "560.00"},
                 {"1002", "1", "Л ", "01.01.2026", "", "591.20"}});
    struct Case {
        const char* what;
        const char* date;
        const char* tarif;
        const char* mut_fd;
        const char* attach;
        int error;             // 0: none
        const char* tarif_after;
        const char* date_tar;  // "" none
        const char* pr;
    } cases[] = {
        {"last year's row", "10.06.2025", "520.40", "0", "0", 0, "520.40", "01.01.2025", "100"},
        {"this year's row", "20.01.2026", "548.90", "0", "0", 0, "548.90", "01.01.2026", "100"},
        {"later row of the same month hides", "10.03.2026", "548.90", "0", "0", 247, "548.90", "", "0"},
        {"row of the month", "20.03.2026", "560.00", "0", "0", 0, "560.00", "15.03.2026", "100"},
        {"before every row", "01.06.2024", "548.90", "0", "0", 247, "548.90", "", "0"},
        {"other tariff stated", "20.01.2026", "500.00", "0", "0", 128, "500.00", "", "0"},
        {"missing for an unattached patient", "20.01.2026", "0", "1", "2", 0, "548.90", "01.01.2026", "100"},
        {"missing, not fund-held", "20.01.2026", "0", "0", "0", 1640, "0.00", "", "0"},
        {"stated for an attached patient", "20.01.2026", "548.90", "1", "1", 0, "0.00", "", "0"},
    };
    // Kind 1 is outpatient care, and the records below carry the matching place and purpose, so
    // the lookup key meets the rows of the book.
    r.NVID = 1;
    std::uint32_t n = 0;
    for (const auto& c : cases) {
        record({{"COD_LPU", "1"}, {"ATTACH", c.attach}, {"MUT_FD", c.mut_fd}, {"PLACE", "1"}, {"PURPOSE", "Л "},
                {"USL_OK", "3"}, {"COD_SPEC", "1001"}, {"TARIF", c.tarif}});
        ++n;
        // Errors and correction texts are appended by the checks, so both have to be emptied, or a
        // row would be judged by the messages of the row before it.
        r.record.AERR.clear();
        r.record.CERREDIT.clear();
        PTARIF(r, std::string("Л "_cp), Date::from_text(c.date));
        // The size is asserted first because the next check reads element 0, which exists only
        // when an error was reported.
        ASSERT_EQ(r.record.AERR.size(), c.error ? 1u : 0u) << c.what;
        if (c.error) {
            EXPECT_EQ(r.record.AERR[0].code, c.error) << c.what;
        }
        // The field itself may change without an error. With ATTACH 2 against COD_LPU 1 an absent
        // tariff becomes 548.90, and with ATTACH 1 the stated 548.90 is set to 0.00.
        EXPECT_EQ(money(n, "TARIF"), c.tarif_after) << c.what;
        // The record is already current, as money() has just gone to it. An empty expected text
        // gives an empty date, so rows without a tariff check that DATE_TAR was left blank.
        EXPECT_EQ(src()->field("DATE_TAR").date().dtoc(), Date::from_text(c.date_tar).dtoc()) << c.what;
        EXPECT_EQ(src()->field("PR").num(), Num::val(c.pr)) << c.what;
    }
    // Record 6 is the row with the stated tariff of 500.00. It was not changed by the loop, so the
    // call can be repeated to look at the wording of its message.
    src()->go(6);
    r.record.AERR.clear();
    PTARIF(r, std::string("Л "_cp), Date::from_text("20.01.2026"));
    EXPECT_EQ(text::to_utf8(r.record.AERR.at(0).comment),
              "(TARIF=500.00, д.б. 548.90, COD_SPEC=1001, PLACE= 1, PURPOSE=Л , CATEGORY=0, MUT_FD=0, OBR_VIS=0, "
              "CNT_VIS= 0)");
    src()->go(7);
    r.record.CERREDIT.clear();
    r.record.AERR.clear();
    // The loop has already filled this record with 548.90. The tariff is set back to 0 so that the
    // filling, and with it the correction text, happens again.
    EXPECT_TRUE(src()->put("TARIF", Value(Num(0))));
    PTARIF(r, std::string("Л "_cp), Date::from_text("20.01.2026"));
    EXPECT_EQ(text::to_utf8(r.record.CERREDIT),
              "\r\n        Не заполнено поле TARIF, при оказании мед.помощи неприкрепленному пациенту (стало "
              "Tarif=548.90)");
    // The test calls no sum function of its own, so the sum shows that filling the tariff through
    // PTARIF() also brings the money fields up to date.
    EXPECT_EQ(money(7, "SUMV"), "548.90");
}

// While the reception holds its books, the tariff of a key and month is read once: every date of the month
// gets what a lookup in the book gives, and a change written to the book is seen at once.
TEST_F(Pricing, TariffHeldGivesWhatTheBookGives) {
    // The book is opened shared here, unlike in the other tests, since the point is how reads
    // behave while the reception holds them. The third row has an end inside April, so one month
    // contains days with and without a tariff.
    tariff_book({{"1001", "1", "Л ", "01.01.2025", "31.12.2025", "520.40"},
                 {"1001", "1", "Л ", "01.01.2026", "", "548.90"},
                 {"1001", "1", "Л ", "15.03.2026", "20.04.2026", "560.00"},
                 {"1002", "1", "Л ", "01.02.2026", "", "591.20"}},
                dbf::kShared);
    // Most dates lie next to a boundary of a row: 14.03 and 15.03 around a beginning, 20.04 and
    // 21.04 around an end. March 2026 is asked six times with differing outcomes, so an answer
    // kept for the month must still be judged for each date. An empty date and a speciality
    // without rows are included too.
    struct Case {
        const char* spec;
        const char* date;
    } cases[] = {
        {"1001", "10.03.2026"}, {"1001", "20.03.2026"}, {"1001", "14.03.2026"}, {"1001", "15.03.2026"},
        {"1001", "31.03.2026"}, {"1001", "01.03.2026"}, {"1001", "20.04.2026"}, {"1001", "21.04.2026"},
        {"1001", "31.12.2025"}, {"1001", "01.01.2026"}, {"1001", "01.01.2025"}, {"1001", "31.12.2024"},
        {"1001", ""},           {"1002", "31.01.2026"}, {"1002", "01.02.2026"}, {"1003", "20.01.2026"},
    };
    r.NVID = 1;
    record({{"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "Л "}, {"USL_OK", "3"}});
    // The errors and the fields PTARIF leaves for a stated tariff.
    auto outcome = [&](const Case& c, const char* tarif) {
        // One record serves all calls. Every field that a former call may have written is set
        // again first, so the outcome depends only on the speciality, the date and the stated
        // tariff.
        EXPECT_TRUE(src()->put("COD_SPEC", Value(Num::val(c.spec))));
        EXPECT_TRUE(src()->put("TARIF", Value(Num::val(tarif))));
        EXPECT_TRUE(src()->put("DATE_TAR", Value(Date())));
        EXPECT_TRUE(src()->put("PR", Value(Num(0))));
        r.record.AERR.clear();
        PTARIF(r, std::string("Л "_cp), Date::from_text(c.date));
        // The outcome is put together as one text from the date, PR and every error with its
        // comment, so a difference in any of them shows in a single comparison.
        std::string out = src()->field("DATE_TAR").date().dtoc() + " " + money(1, "PR");
        for (const auto& e : r.record.AERR) out += " " + std::to_string(e.code) + text::to_utf8(e.comment);
        return out;
    };
    dbf::Area* book = ws().area("TAR");
    // The three stated tariffs send each date down different paths: one equals the March row, one
    // the January row, and 0 leads to the handling of an absent tariff.
    for (const char* tarif : {"560.00", "548.90", "0"}) {
        std::vector<std::string> plain;
        // The expected values come from the book itself, read without holding, so this test
        // compares two ways of reading and does not repeat the prices.
        for (const auto& c : cases) plain.push_back(outcome(c, tarif));
        ws().hold_reads(true);
        // The memo is started anew with every switch of holding, so that an answer kept under one
        // way of reading cannot be taken for the other.
        new_memo_round();
        ASSERT_TRUE(book->table().reads_held());
        // In the first pass a key and month may be asked for the first time; in the second every
        // one of them has been asked before, so kept answers are checked in full.
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < std::size(cases); ++i)
                EXPECT_EQ(outcome(cases[i], tarif), plain[i]) << cases[i].spec << " " << cases[i].date << " " << tarif;
        ws().hold_reads(false);
        new_memo_round();
    }
    // A tariff changed by this process while the books are held is the one found next.
    ws().hold_reads(true);
    new_memo_round();
    // The date is 20.03.2026, for which the book still has 560.00, so the stated 600.00 is refused
    // with 128. This call also makes sure the answer has been asked for before the book changes.
    EXPECT_EQ(outcome(cases[1], "600.00"), "  .  .     0.00 128(TARIF=600.00, д.б. 560.00, COD_SPEC=1001, PLACE= 1, "
                                           "PURPOSE=Л , CATEGORY=0, MUT_FD=0, OBR_VIS=0, CNT_VIS= 0)");
    ASSERT_TRUE(book->go(3));
    // The book is open shared, so the record has to be locked before it may be written.
    ASSERT_TRUE(book->lock());
    ASSERT_TRUE(book->put("TARIF", Value(Num::val("600.00"))));
    ASSERT_TRUE(book->commit());
    book->unlock();
    // No new memo round is started between the write and this call. The same record now passes, so
    // the change itself must have made the old answer void.
    EXPECT_EQ(outcome(cases[1], "600.00"), "15.03.2026 100.00");
    // Holding is a state of the global workspace and would otherwise last into the following
    // tests.
    ws().hold_reads(false);
    new_memo_round();
}

// A record without a tariff has its money fields cleared, whatever they held: blanks, sums, zeros.
TEST_F(Pricing, MoneyFieldsClearedWithoutATariff) {
    r.NVID = 1;
    const char* fields[] = {"SUMMA", "SUM_K", "SUMV", "SUMD1_T", "SUMD1_V", "SUMD1_P", "SUMD2_T", "SUMD2_V",
                            "SUMD2_P", "TAR1_S", "TAR2_S"};
    // An empty text means that the fields are not written at all and stay blank; "9" gives them an
    // old sum and "0" a zero that is already there.
    for (const char* held : {"", "9", "0"}) {
        std::vector<std::pair<std::string, std::string>> cells = {{"PLACE", "1"}, {"COD_SPEC", "1001"}};
        if (*held)
            for (const char* f : fields) cells.push_back({f, held});
        // TARIF is not among the cells, so the record has no tariff to compute with.
        record(cells);
        PCALSUMSRC(r);
        for (const char* f : fields) {
            const auto& info = src()->structure()[static_cast<std::size_t>(src()->field_pos(f) - 1)];
            // The raw bytes are compared because a blank number field also reads as 0. Only the
            // bytes tell whether a zero was really written, for a field of 11 with two decimals
            // seven blanks followed by "0.00".
            EXPECT_EQ(std::string(src()->bytes(src()->field_pos(f))), str(Num(0), info.len, info.dec))
                << f << " held " << held;
        }
    }
}

// A sum too wide for its field is refused and leaves the field cleared, as the clearing comes first; the
// sums made from it and the sums the record does not get are cleared too.
TEST_F(Pricing, ASumTooWideForItsFieldLeavesItCleared) {
    r.NVID = 1;
    // Place 7 is priced by units, so the sum is 9999999 × 999.99 = 9999899000.01. That takes 13
    // characters and SUMMA has 11. The tariff itself just fits its field of 10 with two decimals,
    // so nothing is refused before the multiplication.
    record({{"PLACE", "7"}, {"COD_SPEC", "1001"}, {"TARIF", "9999999"}, {"UET", "999.99"}, {"SUMMA", "9"},
            {"SUM_K", "9"}, {"SUMV", "9"}, {"SUMP", "9"}, {"TAR2_S", "9"}, {"SUMD1_V", "9"}});
    // The guard takes the error raised by the refused write and keeps it for inspection, so the
    // test can go on and look at the fields.
    shell::QuietErrors quiet;
    PCALSUMSRC(r);
    ASSERT_TRUE(quiet.caught());
    // The error has to be the one about data width, since another failure could also leave the
    // fields as they are expected below.
    EXPECT_EQ(quiet.error()->gen, sys::EG_DATAWIDTH);
    ASSERT_TRUE(src()->commit());
    // Every field in this list held 9 before, so a zero proves it was cleared. SUMMA is the one
    // whose new value was refused, and the others must not keep the old sum beside it.
    for (const char* f : {"SUMMA", "SUM_K", "SUMV", "SUMP", "TAR2_S", "SUMD1_V"}) {
        const auto& info = src()->structure()[static_cast<std::size_t>(src()->field_pos(f) - 1)];
        EXPECT_EQ(std::string(src()->bytes(src()->field_pos(f))), str(Num(0), info.len, info.dec)) << f;
    }
}

// The money of one record by kind of care, place, share and coefficients.
TEST_F(Pricing, MoneyOfOneRecord) {
    // The four sums follow one another. SUMMA is the tariff with its share or units, SUM_K adds
    // the coefficients, SUMV the extra tariffs, and SUMP is what is accepted. With a tariff of 500
    // and a first extra tariff of 75.25, SUMMA and SUM_K are 500.00 while SUMV and SUMP are
    // 575.25.
    struct Case {
        const char* what;
        int nvid;
        std::vector<std::pair<std::string, std::string>> cells;
        // For a КСГ bed the weight is already part of SUMMA: 20000 × 1.5 gives 30000.00. The share
        // comes in here as well, so 20000 at 30% gives 6000.00 in all four sums.
        const char* summa;
        // Traced for model 10 without DZP: 30000 × 1.1 = 33000, plus 20000 × 0.2 = 4000, gives
        // 37000. With DZP 0.5 only half is multiplied: 30000 × (0.5 + 0.5 × 1.1 × 1.2) = 34800.
        // For rule 25 the supportive part stays unscaled, 20000 × 1.2 + 20000 × 0.25 = 29000; for
        // the other rules it is scaled too, 20000 × 1.2 + 20000 × 0.25 × 1.2 = 30000.
        const char* sum_k;
        const char* sumv;
        // The row with DELETED 3 keeps 500.00 in SUMV and has 0.00 here, so a record over the plan
        // still shows its price but nothing accepted.
        const char* sump;
    } cases[] = {
        {"visit", 1, {{"PLACE", "1"}, {"TARIF", "548.90"}}, "548.90", "548.90", "548.90", "548.90"},
        {"dentistry by units", 1, {{"PLACE", "7"}, {"TARIF", "120.50"}, {"UET", "2.5"}}, "301.25", "301.25", "301.25",
         "301.25"},
        {"dispensary weekend coefficient", 1, {{"PLACE", "1"}, {"TARIF", "1000"}, {"DISP_TYP", "3"}, {"KOEFF", "1.2"}},
         "1000.00", "1200.00", "1200.00", "1200.00"},
        {"first extra tariff", 1, {{"PLACE", "1"}, {"TARIF", "500"}, {"TAR1_D", "01.01.2026"}, {"TAR1_V", "75.25"}},
         "500.00", "500.00", "575.25", "575.25"},
        {"over the volume plan: not accepted", 1, {{"PLACE", "1"}, {"TARIF", "500"}, {"DELETED", "3"}}, "500.00",
         "500.00", "500.00", "0.00"},
        {"bed at a 50% share", 2, {{"PLACE", "5"}, {"TARIF", "30010.00"}, {"PR", "50"}}, "15005.00", "15005.00",
         "15005.00", "15005.00"},
        {"КСГ bed, model 10", 2,
         {{"PLACE", "5"}, {"TARIF", "20000"}, {"KSG", "5"}, {"MODEL_ID", "10"}, {"KZ", "1.5"}, {"KOEF_UP", "1"},
          {"KOEF_U", "1.1"}, {"KOEFD", "1"}, {"IT_SL", "0.2"}, {"PR", "100"}},
         "30000.00", "37000.00", "37000.00", "37000.00"},
        {"КСГ bed with a wage share", 2,
         {{"PLACE", "5"}, {"TARIF", "20000"}, {"KSG", "5"}, {"MODEL_ID", "10"}, {"KZ", "1.5"}, {"KOEF_UP", "1"},
          {"KOEF_U", "1.1"}, {"KOEFD", "1.2"}, {"DZP", "0.5"}, {"PR", "100"}},
         "30000.00", "34800.00", "34800.00", "34800.00"},
        {"КСГ bed at a 30% share", 2,
         {{"PLACE", "5"}, {"TARIF", "20000"}, {"KSG", "5"}, {"MODEL_ID", "11"}, {"KZ", "1"}, {"KOEF_UP", "1"},
          {"KOEF_U", "1"}, {"KOEFD", "1"}, {"PR", "30"}},
         "6000.00", "6000.00", "6000.00", "6000.00"},
        // KOEFD 1.2 with a КСЛП of 0.25: rule 25 keeps it outside the differentiation factor (Z), rule 27
        // only from 202411, another rule inside (I).
        {"КСГ bed, supportive part of rule 25", 2,
         {{"PLACE", "5"}, {"TARIF", "20000"}, {"KSG", "5"}, {"MODEL_ID", "11"}, {"KZ", "1"}, {"KOEF_UP", "1"},
          {"KOEF_U", "1"}, {"KOEFD", "1.2"}, {"IT_SL", "0.25"}, {"SL_KOEF", "7~0.25"}, {"PR", "100"}},
         "20000.00", "29000.00", "29000.00", "29000.00"},
        {"КСГ bed, rule 27 before 202411", 2,
         {{"PLACE", "5"}, {"TARIF", "20000"}, {"KSG", "5"}, {"MODEL_ID", "12"}, {"KZ", "1"}, {"KOEF_UP", "1"},
          {"KOEF_U", "1"}, {"KOEFD", "1.2"}, {"IT_SL", "0.25"}, {"SL_KOEF", "9~0.25"}, {"PR", "100"}},
         "20000.00", "30000.00", "30000.00", "30000.00"},
        {"КСГ bed, another rule", 2,
         {{"PLACE", "5"}, {"TARIF", "20000"}, {"KSG", "5"}, {"MODEL_ID", "11"}, {"KZ", "1"}, {"KOEF_UP", "1"},
          {"KOEF_U", "1"}, {"KOEFD", "1.2"}, {"IT_SL", "0.25"}, {"SL_KOEF", "8~0.25"}, {"PR", "100"}},
         "20000.00", "30000.00", "30000.00", "30000.00"},
        {"КСГ bed of an old model", 2, {{"PLACE", "5"}, {"TARIF", "20000"}, {"KSG", "5"}, {"MODEL_ID", "9"}, {"PR", "100"}},
         "0.00", "0.00", "0.00", "0.00"},
        {"day stay over the base programme", 1, {{"PLACE", "6"}, {"TARIF", "15080"}, {"OVER_BASE", "9"}}, "15080.00",
         "15080.00", "15080.00", "15080.00"},
        {"study", 3, {{"PLACE", "10"}, {"TARIF", "195.80"}}, "195.80", "195.80", "195.80", "195.80"},
        {"ambulance call without tariff", 4, {{"PLACE", "20"}}, "0.00", "0.00", "0.00", "0.00"},
    };
    // КСЛП 7 of rule 25, 8 of rule 24, 9 of rule 27.
    book("KOEF", {{"ID", 'N', 4, 0}, {"TYP", 'N', 2, 0}, {"TYP2", 'N', 2, 0}}, "STR(TYP,2)+STR(TYP2,2)",
         {{"7", "2", "25"}, {"8", "2", "24"}, {"9", "2", "27"}});
    // SL_KOEF names a coefficient by its ID, as in "7~0.25", and the rule number is found in TYP2
    // of that row. The order by ID is added as the second one for this lookup; the first stays the
    // order by type and rule.
    dbf::Area* koef = ws().area("KOEF");
    ASSERT_TRUE(koef->order_create(dir + "/koef2", "STR(ID,4)"));
    koef->order_clear();
    ASSERT_TRUE(koef->order_add(dir + "/koef1"));
    ASSERT_TRUE(koef->order_add(dir + "/koef2"));
    // The period lies before 202411, so the row of rule 27 is computed like the row of any other
    // rule and gives 30000.00 instead of 29000.00.
    r.CYEARMONTH = "202405";
    std::uint32_t n = 0;
    for (const auto& c : cases) {
        record(c.cells);
        ++n;
        // The kind of care is set for each row because the same function prices all of them and
        // chooses its way by it.
        r.NVID = c.nvid;
        PCALSUMSRC(r);
        EXPECT_EQ(money(n, "SUMMA"), c.summa) << c.what;
        EXPECT_EQ(money(n, "SUM_K"), c.sum_k) << c.what;
        EXPECT_EQ(money(n, "SUMV"), c.sumv) << c.what;
        EXPECT_EQ(money(n, "SUMP"), c.sump) << c.what;
    }
}

// The tariff share of a bed: the group's own combinations before those of every group, the result and
// interruption, the bed-day range of the share code, the paid-bed condition, and the errors of a missing or
// ambiguous share.
TEST_F(Pricing, TariffShare) {
    // A bound of 0 in DAY2 leaves the range open above. A stay of 10 days therefore fits code 1,
    // which starts at 4 days, and a stay of 2 days fits code 2, which ends at 3. Code 3 has no
    // bounds and fits any length.
    book("SZTAR", {{"ID", 'N', 2, 0}, {"DAY1", 'N', 4, 0}, {"DAY2", 'N', 4, 0}, {"PR", 'N', 3, 0}, {"DATE_BEG", 'D', 8, 0},
                   {"DATE_END", 'D', 8, 0}},
         "STR(ID,2)+DTOS(DATE_BEG)",
         {{"1", "4", "0", "100", "01.01.2024", ""}, {"2", "0", "3", "50", "01.01.2024", ""},
          {"3", "0", "0", "30", "01.01.2024", ""}, {"4", "0", "0", "70", "01.01.2020", "31.12.2023"}});
    // KSG_ID 0 stands for every group and RSLT 0 for rows chosen by their condition. Result 101
    // has two codes that the length of stay separates, while the two codes of result 104 both fit
    // 10 days and stay ambiguous. The second row of result 102 ended in 2023 and must not make
    // that result ambiguous as well.
    book("SIZECMB", {{"OVER_BASE", 'N', 2, 0}, {"STAC_ID", 'N', 2, 0}, {"KSG_ID", 'N', 3, 0}, {"RSLT", 'N', 3, 0},
                     {"COD_PRER", 'N', 2, 0}, {"SIZETAR_ID", 'N', 2, 0}, {"PARAM_EX", 'C', 200, 0},
                     {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
         "STR(OVER_BASE,2)+STR(STAC_ID,2)+STR(KSG_ID,3)",
         {{"0", "1", "0", "101", "0", "1", "", "01.01.2024", ""},
          {"0", "1", "0", "101", "0", "2", "", "01.01.2024", ""},
          {"0", "1", "0", "102", "1", "3", "", "01.01.2024", ""},
          {"0", "1", "0", "102", "1", "4", "", "01.01.2020", "31.12.2023"},
          {"0", "1", "0", "0", "0", "1", "{KSG_OPLAT=1}", "01.01.2024", ""},
          {"0", "1", "0", "0", "0", "3", "{KSG_OPLAT=2}", "01.01.2024", ""},
          {"0", "1", "0", "104", "0", "1", "", "01.01.2024", ""},
          {"0", "1", "0", "104", "0", "3", "", "01.01.2024", ""},
          {"0", "1", "7", "101", "0", "3", "", "01.01.2024", ""}});
    struct Case {
        const char* what;
        int ksg, rslt, prer, stay, model, ksg_oplat;
        long days;
        // Group 7 with result 101 and 10 days gets 30 from its own row, although the common rows
        // would give 100. Group 8 has no rows of its own and falls back to the common ones, so it
        // gets the 100.
        int share;
        // A share of 0 with no text is a result of its own: an old payment model or a stay type of
        // 0 asks for no share, and no error is reported.
        const char* error;  // "" none
    } cases[] = {
        {"long stay", 0, 101, 0, 1, 0, 0, 10, 100, ""},
        {"short stay", 0, 101, 0, 1, 0, 0, 2, 50, ""},
        {"interrupted", 0, 102, 1, 1, 0, 0, 5, 30, ""},
        {"group's own combination", 7, 101, 0, 1, 10, 0, 10, 30, ""},
        {"group without its own rows", 8, 101, 0, 1, 10, 0, 10, 100, ""},
        {"paid bed", 8, 0, 0, 1, 10, 1, 10, 100, ""},
        {"unpaid bed", 8, 0, 0, 1, 10, 2, 10, 30, ""},
        {"no combination of the result", 0, 105, 0, 1, 0, 0, 10, 0,
         "не удалось определить код размера тарифа (Rslt=105, Cod_Prer= 0, Over_Base=0)"},
        {"no combination of a two-digit result", 0, 7, 0, 1, 0, 0, 10, 0,
         "не удалось определить код размера тарифа (Rslt= 7, Cod_Prer= 0, Over_Base=0)"},
        {"ambiguous", 0, 104, 0, 1, 0, 0, 10, 0,
         "неоднозначный выбор кода размера тарифа (SizeTar_Id м.б. 1 или 3, Rslt=104, Cod_Prer= 0, Over_Base=0)"},
        {"no row of the stay type", 0, 101, 0, 2, 0, 0, 10, 0,
         "не удалось определить код размера тарифа (Rslt=101, Cod_Prer= 0, Stac_Id=2, Ksg=  0, Over_Base=0, "
         "Date_End=15.05.2024)"},
        {"old payment model", 7, 101, 0, 1, 5, 0, 10, 0, ""},
        {"no stay", 0, 101, 0, 0, 0, 0, 10, 0, ""},
    };
    r.NVID = 2;
    // Rows of both books are judged against this date, so those with an end in 2023 are out of
    // use.
    r.record.DDATE_END = Date::ymd(2024, 5, 15);
    std::uint32_t n = 0;
    for (const auto& c : cases) {
        record({{"PLACE", "5"}, {"USL_OK", "1"}, {"TARIF", "30010"}, {"KSG", std::to_string(c.ksg)},
                {"MODEL_ID", std::to_string(c.model)}, {"KSG_OPLAT", std::to_string(c.ksg_oplat)}});
        ++n;
        r.record.AERR.clear();
        // The last member is the number of the record that was just appended, so the share is
        // worked out for that bed and written into it.
        int got = DEFSIZETAR(r, {1, c.ksg, c.prer, c.rslt, c.stay, c.days, 0, n});
        EXPECT_EQ(got, c.share) << c.what;
        src()->go(n);
        // The share is returned and stored in the record as well, including the 0 of a failed
        // search. The two must agree because the sums are computed from the stored one.
        EXPECT_EQ(src()->field("PR").num(), Num(c.share)) << c.what;
        if (*c.error) {
            ASSERT_EQ(r.record.AERR.size(), 1u) << c.what;
            EXPECT_EQ(r.record.AERR[0].code, 616) << c.what;
            EXPECT_EQ(text::to_utf8(r.record.AERR[0].comment), c.error) << c.what;
        } else {
            EXPECT_TRUE(r.record.AERR.empty()) << c.what << ": " << text::to_utf8(r.record.AERR.empty() ? "" : r.record.AERR[0].comment);
        }
    }
}

// The share of a bed of a group whose tags ask for a drug mode, from April 2024: the mode comes from the
// services and criteria of the bed under which the group's map has rows (1 before 3 before 2), fractions
// and "supt" criteria left out; a later bed of the stay gives its modes in its own regional block, which is
// read only when its items are well formed; before April 2024 the record's own field decides.
TEST_F(Pricing, TariffShareByTheDrugModeOfTheGroup) {
    // The four codes have no day bounds and different shares, so the share in the result tells
    // directly which combination was chosen: 100 for code 1, 80 for 2, 60 for 3 and 70 for 4.
    book("SZTAR", {{"ID", 'N', 2, 0}, {"DAY1", 'N', 4, 0}, {"DAY2", 'N', 4, 0}, {"PR", 'N', 3, 0}, {"DATE_BEG", 'D', 8, 0},
                   {"DATE_END", 'D', 8, 0}},
         "STR(ID,2)+DTOS(DATE_BEG)",
         {{"1", "0", "0", "100", "01.01.2024", ""}, {"2", "0", "0", "80", "01.01.2024", ""},
          {"3", "0", "0", "60", "01.01.2024", ""}, {"4", "0", "0", "70", "01.01.2024", ""}});
    // Group 45 has a row for each mode and none without a condition, so mode 0 finds nothing and
    // gives an error. Group 46 has a row without a condition, so mode 0 still leads to its 70.
    book("SIZECMB", {{"OVER_BASE", 'N', 2, 0}, {"STAC_ID", 'N', 2, 0}, {"KSG_ID", 'N', 3, 0}, {"RSLT", 'N', 3, 0},
                     {"COD_PRER", 'N', 2, 0}, {"SIZETAR_ID", 'N', 2, 0}, {"PARAM_EX", 'C', 200, 0},
                     {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
         "STR(OVER_BASE,2)+STR(STAC_ID,2)+STR(KSG_ID,3)",
         {{"0", "1", "45", "101", "0", "1", "{DRUG_MODE=1}", "01.01.2024", ""},
          {"0", "1", "45", "101", "0", "2", "{DRUG_MODE=2}", "01.01.2024", ""},
          {"0", "1", "45", "101", "0", "3", "{DRUG_MODE=3}", "01.01.2024", ""},
          {"0", "1", "46", "101", "0", "1", "{DRUG_MODE=1}", "01.01.2024", ""},
          {"0", "1", "46", "101", "0", "4", "", "01.01.2024", ""}});
    // Both groups carry the tag that asks for a drug mode. Without it the modes of services and
    // criteria would not be looked for.
    book("KSG", {{"USL_OK", 'N', 1, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0}, {"KSG_NUM", 'C', 6, 0},
                 {"KSG_NUM2", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"MODEL", 'N', 2, 0}, {"KZ", 'N', 8, 5},
                 {"KOEF_UP", 'N', 6, 3}, {"KOEF_UP2", 'N', 6, 3}, {"DZP", 'N', 6, 4}, {"PARAM_EX", 'C', 40, 0},
                 {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
         "STR(USL_OK,1)+STR(KPG_ID,3)+STR(KSG_ID,3)+DTOS(DATE_BEG)",
         {{"1", "19", "45", "45", "st19.090", "Лекарственная терапия", "12", "1", "1", "1", "0", "{DRUG_MODE}",
           "01.01.2024", ""},
          {"1", "19", "46", "46", "st19.091", "Лекарственная терапия 2", "12", "1", "1", "1", "0", "{DRUG_MODE}",
           "01.01.2024", ""}});
    second_order("KSG", "STR(USL_OK,1)+STR(KSG_ID,3)+DTOS(DATE_BEG)");
    // The map decides which codes count. It has rows for group 45 only, so a service with mode 1
    // gives group 46 no mode. The row of A25.30.035 ended on 31.03.2024 and is passed over in May.
    // The fraction and the supportive criterion do have rows, so leaving them out is due to their
    // codes and not to the map.
    book("KSG_MAP", {{"USL_OK", 'N', 1, 0}, {"MEDUS_ID", 'C', 16, 0}, {"CRIT_EX", 'C', 20, 0}, {"KSG_ID", 'N', 3, 0},
                     {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
         "STR(USL_OK,1)+MEDUS_ID+CRIT_EX+DTOS(DATE_BEG)",
         {{"1", "A25.30.033", "", "45", "01.01.2024", ""}, {"1", "A25.30.034", "", "45", "01.01.2024", ""},
          {"1", "", "sh0001", "45", "01.01.2024", ""}, {"1", "", "fr05", "45", "01.01.2024", ""},
          {"1", "", "supt1", "45", "01.01.2024", ""}, {"1", "A25.30.035", "", "45", "01.01.2024", "31.03.2024"}});
    second_order("KSG_MAP", "STR(USL_OK,1)+STR(KSG_ID,3)+MEDUS_ID+CRIT_EX+DTOS(DATE_BEG)");
    book("USLUGI", {{"MEDUS_ID", 'C', 16, 0}, {"MEDUS_NAME", 'C', 60, 0}, {"PARAM_EX", 'C', 60, 0},
                    {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
         "MEDUS_ID+DTOS(DATE_BEG)",
         {{"A25.30.033", "Введение препарата", "{DRUG_MODE}", "01.01.2024", ""},
          {"A25.30.034", "Введение препарата 2", "{DRUG_MODE}", "01.01.2024", ""}});
    book("KSG_CRI", {{"USL_OK", 'N', 1, 0}, {"CODE", 'C', 20, 0}, {"TYP", 'N', 2, 0}, {"PARAM_EX", 'C', 60, 0},
                     {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
         "STR(USL_OK,1)+CODE+DTOS(DATE_BEG)", {{"1", "sh0001", "2", "{DRUG_MODE}", "01.01.2024", ""}});

    // Builds the list in the form the record state keeps it: one inner array for each code,
    // holding the code, its mode and a 1.
    auto modes = [](std::vector<std::pair<const char*, int>> items) {
        Array out;
        for (auto [code, mode] : items)
            out.push_back(Value::array({Value(std::string(code)), Value(Num(mode)), Value(Num(1))}));
        return Value::array(std::move(out));
    };
    // This well-formed item gives the service mode 1. It is reused below in a good block, next to
    // a criterion, and in a block spoiled by an extra opening tag.
    const std::string item = "<ITEM><VID_VME>A25.30.033</VID_VME><MODE>1</MODE></ITEM>";
    struct Case {
        const char* what;
        int ksg;
        // The mode stored in the record is filled in only for the row of March 2024. There the
        // service says 1 and the field says 2, and the expected 80 shows that the field won.
        std::string medus, crit, field_mode;
        Value services, criteria;  // the current record's modes
        std::string later_block;   // non-empty: priced as a later bed with this regional block
        Date end;
        // The order of preference can be read from the shares: modes 1 and 3 together give 100,
        // modes 2 and 3 give 60, modes 2 and 1 give 100.
        int share;
        const char* error = "";
    } cases[] = {
        {"services of modes 2 and 1", 45, "A25.30.033_A25.30.034", "", "",
         modes({{"A25.30.033", 2}, {"A25.30.034", 1}}), modes({}), "", Date::ymd(2024, 5, 15), 100},
        {"a service of mode 2 and a criterion of mode 3", 45, "A25.30.033", "sh0001", "", modes({{"A25.30.033", 2}}),
         modes({{"sh0001", 3}}), "", Date::ymd(2024, 5, 15), 60},
        {"a fraction and a supportive criterion left out", 45, "A25.30.033", "fr05_supt1", "",
         modes({{"A25.30.033", 2}}), modes({{"fr05", 1}, {"supt1", 1}}), "", Date::ymd(2024, 5, 15), 80},
        {"a service the map has no row of, or none valid", 45, "A25.30.033_A16.01.001_A25.30.035", "", "",
         modes({{"A25.30.033", 2}, {"A16.01.001", 1}, {"A25.30.035", 1}}), modes({}), "", Date::ymd(2024, 5, 15), 80},
        {"no row of the group's map: mode 0", 46, "A25.30.033", "", "", modes({{"A25.30.033", 1}}), modes({}), "",
         Date::ymd(2024, 5, 15), 70},
        {"no mode of any row", 45, "A25.30.033", "", "", modes({}), modes({}), "", Date::ymd(2024, 5, 15), 0,
         "не удалось определить код размера тарифа (Rslt=101, Cod_Prer= 0, Ksg= 45, Bed=    10, Drug_Mode=0, "
         "Ksg_Oplat=0, Crit_Ex=, Medus_Id=A25.30.033)"},
        {"March 2024: the record's own field", 45, "A25.30.033", "", "2", modes({{"A25.30.033", 1}}), modes({}), "",
         Date::ymd(2024, 3, 15), 80},
        {"a later bed: its service's mode", 45, "A25.30.033", "", "", modes({}), modes({}),
         "<DRUG_MODE2>" + item + "</DRUG_MODE2>", Date::ymd(2024, 5, 15), 100},
        {"a later bed: its criterion's mode", 45, "A25.30.033", "sh0001", "", modes({}), modes({}),
         "<DRUG_MODE2><ITEM><CRIT>sh0001</CRIT><MODE>3</MODE></ITEM>" + item + "</DRUG_MODE2>",
         Date::ymd(2024, 5, 15), 100},
        {"a later bed: a criterion of mode 3 and a service of mode 2", 45, "A25.30.033", "sh0001", "", modes({}),
         modes({}),
         "<DRUG_MODE2><ITEM><CRIT>sh0001</CRIT><MODE>3</MODE></ITEM>"
         "<ITEM><VID_VME>A25.30.033</VID_VME><MODE>2</MODE></ITEM></DRUG_MODE2>",
         Date::ymd(2024, 5, 15), 60},
        {"a later bed: unbalanced items read as none", 45, "A25.30.033", "", "", modes({}), modes({}),
         "<DRUG_MODE2>" + item + "<ITEM></DRUG_MODE2>", Date::ymd(2024, 5, 15), 0,
         "не удалось определить код размера тарифа (запись койки #2 , Rslt=101, Cod_Prer= 0, Ksg= 45, "
         "Bed=    10, Drug_Mode=0, Ksg_Oplat=0, Crit_Ex=, Medus_Id=A25.30.033)"},
    };
    r.NVID = 2;
    for (const auto& c : cases) {
        // The current record of a stay and, for a later bed, the bed after it.
        const bool later = !c.later_block.empty();
        // Records of earlier rows stay in the table, so the numbers are counted from its present
        // size. A later bed is the record directly after the current one.
        const std::uint32_t current = src()->reccount() + 1, bed = later ? current + 1 : current;
        // Only the later bed gets the block. The current record's field stays empty, so a mode
        // that is found must have been read from the bed being priced.
        for (std::uint32_t i = current; i <= bed; ++i)
            record({{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"TARIF", "30010"}, {"KSG", std::to_string(c.ksg)},
                    {"MODEL_ID", "12"}, {"MEDUS_ID", c.medus}, {"CRIT_EX", c.crit}, {"DRUG_MODE", c.field_mode},
                    {"NAT_ADD", i != current ? c.later_block : ""}});
        // The state is replaced as a whole, so neither errors nor anything else kept for the
        // record before can reach the next row. All that the function needs of it is set again
        // below.
        r.record = RecordState{};
        r.record.recno = current;
        r.record.DDATE_END = c.end;
        r.record.AMEDUS_MODE = c.services;
        r.record.ACRIT_MODE = c.criteria;
        // The bed being priced is made the current record, while the state above still names the
        // first record of the stay. This difference is what makes it a later bed.
        src()->go(bed);
        // The first member is 3 for a later bed and 1 for the current record, and the last one
        // names the bed. The stay is always 10 days with result 101.
        const int got = DEFSIZETAR(r, {later ? 3 : 1, c.ksg, 0, 101, 1, 10, 0, bed});
        EXPECT_EQ(got, c.share) << c.what;
        if (*c.error) {
            std::string want = c.error;
            // The record number depends on how many records the rows before have added, so the
            // "#2" in the expected text is replaced by the actual number.
            if (const auto at = want.find("#2"); at != std::string::npos) want.replace(at, 2, "#" + std::to_string(bed));
            ASSERT_EQ(r.record.AERR.size(), 1u) << c.what;
            // The same failed search has its own code for a later bed, and its comment names the
            // record, since the error is reported at another record than the one it concerns.
            EXPECT_EQ(r.record.AERR[0].code, later ? 2173 : 616) << c.what;
            EXPECT_EQ(text::to_utf8(r.record.AERR[0].comment), want) << c.what;
        } else {
            EXPECT_TRUE(r.record.AERR.empty())
                << c.what << ": " << text::to_utf8(r.record.AERR.empty() ? "" : r.record.AERR[0].comment);
        }
    }
}

// The high-tech tariff, the КСГ base rate (the speciality's own row first for the grouper) and the extra
// dialysis tariff, each against its book at the rule date; the speciality that a КСГ may pay.
TEST_F(Pricing, HighTechBaseRateAndDialysisTariffs) {
    book("HMP_TAR", {{"HMP_ID", 'N', 4, 0}, {"COD_LPU", 'N', 4, 0}, {"STAC_ID", 'N', 2, 0}, {"DATE_TAR", 'D', 8, 0},
                     {"DATE_END", 'D', 8, 0}, {"TARIF", 'N', 12, 2}},
         "STR(HMP_ID,4)+STR(COD_LPU,4)+STR(STAC_ID,2)+DTOS(DATE_TAR)", {{"12", "0", "1", "01.01.2024", "", "150000"}});
    // Speciality 0 marks the general rate. The three rows differ in one respect each, the
    // speciality or the validity, so each value in the checks at the end can come from one row
    // only.
    book("KSG_BS", {{"STAC_ID", 'N', 2, 0}, {"COD_SPEC", 'N', 4, 0}, {"BS", 'N', 12, 2}, {"NFZ", 'N', 6, 3},
                    {"KOEF_PRI", 'N', 6, 3}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
         "STR(STAC_ID,2)+STR(COD_SPEC,4)+DTOS(DATE_BEG)",
         {{"1", "0", "25000", "0", "0", "01.01.2024", ""}, {"1", "2001", "26000", "0", "0", "01.01.2024", ""},
          {"1", "0", "20000", "0", "0", "01.01.2023", "31.12.2023"}});
    book("DTAR", {{"COD_LPU", 'N', 4, 0}, {"COD_SPEC", 'N', 4, 0}, {"DATE_TAR", 'D', 8, 0}, {"DATE_END", 'D', 8, 0},
                  {"TARIF", 'N', 10, 2}},
         "STR(COD_LPU,4)+STR(COD_SPEC,4)+DTOS(DATE_TAR)", {{"1", "3001", "01.01.2024", "", "1200"}});
    // Speciality 2004 has a row valid since January and another from 20.05.2024. At the rule date
    // of 15.05.2024 the later one has not begun but hides the earlier one, the same month rule as
    // for the ordinary tariff, so the speciality is refused with 611.
    book("KSG_SPC", {{"COD_SPEC", 'N', 4, 0}, {"STAC_ID", 'N', 2, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0},
                     {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
         "STR(COD_SPEC,4)+STR(STAC_ID,2)+DTOS(DATE_BEG)",
         {{"2001", "1", "0", "0", "01.01.2024", ""}, {"2002", "2", "0", "0", "01.01.2024", ""},
          {"2003", "1", "0", "0", "01.01.2024", "30.04.2024"}, {"2004", "1", "0", "0", "01.01.2024", ""},
          {"2004", "1", "0", "0", "20.05.2024", ""}});
    r.CYEARMONTH = "202405";
    // All checks take this as their rule date. It lies before 20.05.2024 and after 30.04.2024,
    // which makes the rows for 2004 and 2003 fail.
    r.record.DDATE_END = Date::ymd(2024, 5, 15);
    enum Check { Hmp, Ksg, Dop, Spc };
    struct Case {
        const char* what;
        Check check;
        int nvid;
        std::vector<std::pair<std::string, std::string>> cells;
        // For each tariff a differing value and an absent one have separate codes: 542 and 1640
        // for the high-tech tariff, 1823 and 1793 for the base rate, 652 and 1648 for dialysis. A
        // value where none belongs is an error too, as with 1647 and 1424.
        int error;
        const char* comment;
    } cases[] = {
        {"high-tech tariff", Hmp, 2, {{"HMP_ID", "12"}, {"TARIF", "150000"}}, 0, ""},
        {"other high-tech tariff", Hmp, 2, {{"HMP_ID", "12"}, {"TARIF", "140000"}}, 542,
         "(TARIF=140000.00, д.б. 150000.00)"},
        {"high-tech tariff missing", Hmp, 2, {{"HMP_ID", "12"}}, 1640, "(TARIF=0.00, д.б. 150000.00)"},
        {"no high-tech row", Hmp, 2, {{"HMP_ID", "13"}, {"TARIF", "150000"}}, 2034, "(TARIF=150000.00)"},
        {"base rate of a paid bed", Ksg, 2, {{"KSG_OPLAT", "1"}, {"TARIF", "25000"}}, 0, ""},
        {"other base rate", Ksg, 2, {{"KSG_OPLAT", "1"}, {"TARIF", "24000"}}, 1823, "(Tarif=24000.00, д.б. 25000.00)"},
        {"paid bed without rate", Ksg, 2, {{"KSG_OPLAT", "1"}}, 1793, "(Tarif=0.00)"},
        {"unpaid bed with a rate", Ksg, 2, {{"TARIF", "25000"}}, 1647, "(Tarif=25000.00)"},
        {"unpaid bed without rate", Ksg, 2, {}, 0, ""},
        {"dialysis tariff", Dop, 1, {{"DETAIL", "3"}, {"DIAL", "1"}, {"USL_OK", "2"}, {"COD_LPU", "1"},
                                     {"COD_SPEC", "3001"}, {"TARIF_DOP", "1200"}}, 0, ""},
        {"other dialysis tariff", Dop, 1, {{"DETAIL", "3"}, {"DIAL", "1"}, {"USL_OK", "2"}, {"COD_LPU", "1"},
                                           {"COD_SPEC", "3001"}, {"TARIF_DOP", "1100"}}, 652,
         "(TARIF_DOP=1100.00, д.б. 1200.00)"},
        {"dialysis tariff missing", Dop, 1, {{"DETAIL", "3"}, {"DIAL", "1"}, {"USL_OK", "2"}, {"COD_LPU", "1"},
                                             {"COD_SPEC", "3001"}}, 1648, ""},
        {"extra tariff elsewhere", Dop, 1, {{"PLACE", "5"}, {"TARIF_DOP", "50"}}, 1424, "(TARIF_DOP=50.00)"},
        // The speciality of a 24-hour КСГ bed.
        {"speciality paid by a КСГ", Spc, 2, {{"COD_SPEC", "2001"}}, 0, ""},
        {"speciality of another stay type", Spc, 2, {{"COD_SPEC", "2002"}}, 611, ""},
        {"speciality's row ended", Spc, 2, {{"COD_SPEC", "2003"}}, 611, ""},
        {"row beginning later in the month", Spc, 2, {{"COD_SPEC", "2004"}}, 611, ""},
    };
    std::uint32_t n = 0;
    for (const auto& c : cases) {
        record(c.cells);
        ++n;
        r.NVID = c.nvid;
        r.record.AERR.clear();
        // The functions work on the current SRC record, which is the one just appended, and report
        // only through the error list.
        if (c.check == Hmp) PHMPTARIF(r, 1);
        else if (c.check == Ksg) PKSGTARIF(r, 1);
        else if (c.check == Dop) PDOPTARIF(r);
        else ksg_speciality(r, 1);
        if (c.error == 0) {
            EXPECT_TRUE(r.record.AERR.empty()) << c.what << ": " << (r.record.AERR.empty() ? "" : text::to_utf8(r.record.AERR[0].comment));
            // A row without an error has no element 0 to look at, so the checks of code and
            // comment are skipped.
            continue;
        }
        ASSERT_EQ(r.record.AERR.size(), 1u) << c.what;
        EXPECT_EQ(r.record.AERR[0].code, c.error) << c.what;
        EXPECT_EQ(text::to_utf8(r.record.AERR[0].comment), c.comment) << c.what;
    }
    // The records are numbered as the rows of the table, so a row inserted there shifts these
    // numbers. Record 1 is the matching high-tech tariff, 5 the matching base rate and 10 the
    // matching dialysis tariff. Besides giving no error, a match has to fill PR or the tariff's
    // date.
    src()->go(1);
    EXPECT_EQ(src()->field("PR").num(), Num(100));
    src()->go(5);
    EXPECT_EQ(src()->field("DATE_TAR").date(), Date::ymd(2024, 1, 1));
    src()->go(10);
    EXPECT_EQ(src()->field("DATE_TAR_D").date(), Date::ymd(2024, 1, 1));
    // The grouper's base rate: the speciality's own row before the general one.
    EXPECT_TRUE(src()->put("COD_SPEC", Value(Num(2001))));
    EXPECT_EQ(FTARIFKSG2(1, r.record.DDATE_END)[0], Num(26000));
    EXPECT_TRUE(src()->put("COD_SPEC", Value(Num(2002))));
    // Speciality 2002 has no row of its own in the rate book, so the general rate applies.
    EXPECT_EQ(FTARIFKSG2(1, r.record.DDATE_END)[0], Num(25000));
    EXPECT_EQ(FTARIFKSG2(1, Date::ymd(2023, 6, 1))[0], Num(20000));
    // The book has no row for stay type 2. The first element is then 0, and no error is raised.
    EXPECT_EQ(FTARIFKSG2(2, r.record.DDATE_END)[0], Num(0));
}

// A bed whose case has dialysis services carries their sums: the services of its own case only, a service of
// a stay discharged in the second half of 2022 at the tariff scaled by the cost coefficient, the extra
// dialysis tariff apart. The same with the case order of the sums phase attached.
TEST_F(Pricing, DialysisSumsOfACase) {
    // The speciality in SPEC1_V leads to this row, and its tag is what marks the case as one with
    // dialysis.
    book("DOC", {{"NPP", 'N', 4, 0}, {"PARAM_EX", 'C', 100, 0}}, "STR(NPP,4)", {{"4001", "{DIAL=1}"}});
    // The four records share one GUID2, so the case cannot be told by it alone. The last record
    // differs only in ID_SLUCH and has to be kept out by that.
    const std::string g = "a1f0c2d4e5b60718293a4b5c6d7e8f90";
    record({{"PLACE", "5"}, {"USL_OK", "1"}, {"ID_GOSPIT", "1"}, {"ID_SLUCH", "1"}, {"GUID2", g}, {"TARIF", "20000"},
            {"PR", "100"}, {"SPEC1_V", "4001"}});
    // This service was discharged in October 2022, so its coefficient counts: 5000 × 1.1 × 3 days
    // = 16500. The next one is from January 2023 and has no coefficient: 5000 × 2 days = 10000.
    record({{"PLACE", "5"}, {"USL_OK", "1"}, {"ID_GOSPIT", "1"}, {"ID_SLUCH", "1"}, {"GUID2", g}, {"DETAIL", "3"},
            {"TARIF", "5000"}, {"BED_DAY", "3"}, {"KZ", "1.1"}, {"DATE_VIPIS", "15.10.2022"}});
    record({{"PLACE", "5"}, {"USL_OK", "1"}, {"ID_GOSPIT", "1"}, {"ID_SLUCH", "1"}, {"GUID2", g}, {"DETAIL", "3"},
            {"TARIF", "5000"}, {"BED_DAY", "2"}, {"TARIF_DOP", "300"}, {"DATE_TAR_D", "01.01.2023"},
            {"DATE_VIPIS", "15.01.2023"}});
    // A service of the second case of the same hospitalisation. If it were counted, the bed's
    // SUMD1_V would be 27500.00.
    record({{"PLACE", "5"}, {"USL_OK", "1"}, {"ID_GOSPIT", "1"}, {"ID_SLUCH", "2"}, {"GUID2", g}, {"DETAIL", "3"},
            {"TARIF", "1000"}, {"BED_DAY", "1"}, {"DATE_VIPIS", "15.01.2023"}});
    r.NVID = 2;
    // The first round runs without an order and the second with the case order, so both ways of
    // finding the services of a case must give the same sums.
    for (bool indexed : {false, true}) {
        if (indexed) {
            ASSERT_TRUE(src()->order_create(dir + "/src4",
                                            "STR(ID_GOSPIT)+STR(ID_SLUCH)+GUID2+IF(HMP_ID<>0.AND.DETAIL=3,GUID3,GUID1)+GUID1"));
        }
        // The bed is priced first, when in the first round its services have no sums yet. Its
        // result can therefore not depend on their SUM_K having been computed before.
        for (std::uint32_t n = 1; n <= 4; ++n) {
            src()->go(n);
            PCALSUMSRC(r);
        }
        EXPECT_EQ(money(2, "SUM_K"), "16500.00") << "scaled: 5000 × 1.1 × 3 days";
        EXPECT_EQ(money(3, "SUM_K"), "10000.00");
        EXPECT_EQ(money(1, "SUM_K"), "20000.00") << indexed;
        // The bed takes 16500 + 10000 from its two services. Their extra tariff is kept apart in
        // SUMD2_V as 300 × 2 days = 600.
        EXPECT_EQ(money(1, "SUMD1_V"), "26500.00") << indexed;
        EXPECT_EQ(money(1, "SUMD2_V"), "600.00") << indexed;
        // The whole is the bed's own 20000 with 26500 and 600 added. SUM_K of the bed stays at
        // 20000 and does not include the services.
        EXPECT_EQ(money(1, "SUMV"), "47100.00") << indexed;
    }
}

// The total is divided in whole kopecks and the remainder is given out one by one from the front:
// 10000 over 3 is 3333 each with 1 left, so the first part gets 33.34. When there are fewer
// kopecks than parts, the last ones get 0.00. No parts give an empty list.
TEST(KopeckSplit, FirstPartsTakeTheExtraKopeck) {
    struct Case {
        const char* total;
        std::size_t n;
        std::vector<const char*> parts;
    } cases[] = {
        {"100.00", 3, {"33.34", "33.33", "33.33"}},
        {"0.02", 3, {"0.01", "0.01", "0.00"}},
        {"10.00", 4, {"2.50", "2.50", "2.50", "2.50"}},
        {"100.01", 2, {"50.01", "50.00"}},
        {"5.00", 0, {}},
    };
    for (const auto& c : cases) {
        auto got = split_kopecks(Num::val(c.total), c.n);
        ASSERT_EQ(got.size(), c.parts.size()) << c.total;
        Num sum;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], Num::val(c.parts[i])) << c.total << " part " << i;
            sum += got[i];
        }
        // With no parts there is nothing the total could equal, so the sum is compared only when
        // there are some. In the other rows the parts must add up to the total without a kopeck
        // lost.
        if (c.n) {
            EXPECT_EQ(sum, Num::val(c.total));
        }
    }
}

// The sums of cases over the working copy: an outpatient обращение of 100.00 split over its three visits in
// key order, and the stays of one hospitalisation with two cases.
TEST_F(Pricing, CaseSums) {
    r.NVID = 1;
    // In this variant a record with DELETED 5 is left out of the sums, while one with DELETED 3
    // still counts.
    r.cMode = "1";
    // The обращение: a summary record and three visits (one of them not accepted), stored out of key order.
    record({{"PLACE", "1"}, {"GUID1", "g3"}, {"GUID2", "g0"}, {"OBR_VIS", "2"}, {"SUMV", "30.00"}, {"DELETED", "3"}});
    // OBR_VIS 1 marks the summary record. Its 40.00 goes into the case sum, 30 + 40 + 20 + 10 =
    // 100, but it takes no part of the split, so its SUMV2 stays 0.00.
    record({{"PLACE", "1"}, {"GUID1", "g0"}, {"GUID2", "g0"}, {"OBR_VIS", "1"}, {"SUMV", "40.00"}});
    record({{"PLACE", "1"}, {"GUID1", "g1"}, {"GUID2", "g0"}, {"OBR_VIS", "2"}, {"SUMV", "20.00"}});
    record({{"PLACE", "1"}, {"GUID1", "g2"}, {"GUID2", "g0"}, {"OBR_VIS", "2"}, {"SUMV", "10.00"}});
    // A record removed by МЭК (not counted in variant "1") and one without GUID2.
    record({{"PLACE", "1"}, {"GUID1", "g4"}, {"GUID2", "g0"}, {"OBR_VIS", "2"}, {"SUMV", "99.00"}, {"DELETED", "5"}});
    // Without GUID2 the visit belongs to no case, so it adds nothing and none of the three sums is
    // written for it but zeros.
    record({{"PLACE", "1"}, {"GUID1", "h1"}, {"OBR_VIS", "2"}, {"SUMV", "7.00"}});
    // Day stays: hospitalisation 1 with cases 1 (two beds) and 2.
    record({{"PLACE", "6"}, {"GUID1", "s1"}, {"ID_GOSPIT", "1"}, {"ID_SLUCH", "1"}, {"SUMV", "100.00"},
            {"TARIF", "100"}, {"LVL", "2"}});
    // This bed has neither a tariff nor a level. It belongs to case 1 with the bed before it, so
    // both carry the case sum 100 + 50 = 150.
    record({{"PLACE", "6"}, {"GUID1", "s2"}, {"ID_GOSPIT", "1"}, {"ID_SLUCH", "1"}, {"SUMV", "50.00"}});
    record({{"PLACE", "6"}, {"GUID1", "s3"}, {"ID_GOSPIT", "1"}, {"ID_SLUCH", "2"}, {"SUMV", "30.00"}, {"TARIF", "30"}});
    case_sums(r);
    // The records are checked by their number in the file, while the split goes by GUID1: g1 is
    // record 3 and takes the extra kopeck with 33.34, g2 is record 4, and g3 is record 1.
    struct Want {
        std::uint32_t recno;
        const char* sumzak;
        const char* sumv2;
        const char* sump2;
    } want[] = {
        {1, "100.00", "33.33", "0.00"},  // third visit in key order; not accepted: no SUMP2
        {2, "100.00", "0.00", "0.00"},   {3, "100.00", "33.34", "33.34"}, {4, "100.00", "33.33", "33.33"},
        {5, "0.00", "0.00", "0.00"},     {6, "0.00", "0.00", "0.00"},
        {7, "150.00", "0.00", "0.00"},   {8, "150.00", "0.00", "0.00"},  {9, "30.00", "0.00", "0.00"},
    };
    for (const auto& w : want) {
        EXPECT_EQ(money(w.recno, "SUMZAK"), w.sumzak) << w.recno;
        EXPECT_EQ(money(w.recno, "SUMV2"), w.sumv2) << w.recno;
        EXPECT_EQ(money(w.recno, "SUMP2"), w.sump2) << w.recno;
    }
    // The sum of the hospitalisation covers both of its cases, 150 + 30, and is the same in each
    // of its records.
    for (std::uint32_t n : {7u, 8u, 9u}) EXPECT_EQ(money(n, "SUMGOSP"), "180.00") << n;
    src()->go(8);  // the untariffed bed takes the level of its case's tariffed bed
    EXPECT_EQ(text::rtrim(src()->field("LVL").text()), "2");
}

// The key of the tariff book is the fields as STR() shows them: every width, sign, overflow and short purpose.
TEST(TariffKey, FieldsAsStrShowsThem) {
    // The values go to the edges of their widths and beyond. 9999 just fills four characters and
    // 10000 does not fit, which STR() shows as asterisks; the minus sign takes a place too, so
    // -999 fits and -1000 does not.
    struct Case {
        int spec, place;
        std::string purpose;
        int flag;
    } cases[] = {
        {0, 0, "", 0},         {7, 1, "1", 1},        {27, 12, "ab", 0},     {9999, 99, "abc", 1},
        {10000, 100, "  ", 10}, {-1, -5, "x", -1},    {-999, -10, std::string("Л "_cp), 0}, {-1000, 5, "##", 2},
        {123456, 7, "K", 1},    {2147483647, -2147483647 - 1, "zz", 9},
    };
    for (const auto& c : cases) {
        // The parts stand in the order of the book's second index. The "0000" covers MUT_FD,
        // LONG_R, TYPE_R and CATEGORY, the flag takes the place of OBR_VIS, and the last two
        // characters are CNT_VIS. The date that ends the index key is not part of this text.
        // padr() brings the purpose to two characters, so "abc" becomes "ab" and an empty one two
        // blanks.
        const std::string want = str(Num(c.spec), 4) + "0000" + str(Num(c.place), 2) + text::padr(c.purpose, 2) +
                                 str(Num(c.flag), 1) + str(Num(0), 2);
        EXPECT_EQ(tar_key(c.spec, c.place, c.purpose, c.flag), want) << c.spec << " " << c.place << " " << c.flag;
    }
}

TEST(CountVol, VolumeParts) {
    // The purposes are compared in CP866, so the Cyrillic letters are converted once here and not
    // written as UTF-8 in the rows.
    const std::string K("К "_cp), L("Л "_cp);
    struct Case {
        const char* what;
        int vid, measure, part, over_mz, place;
        std::string purpose;
        // An empty optional is a case of its own and not the same as 0. With 2 and no flag, the
        // part 1 row changes from counted nowhere to counted in both results.
        std::optional<int> pr_nov;
        bool flag;
        // The two results are independent. A 24-hour bed within the plan gives true for both with
        // measure 1, while measure 6 leaves the first true and makes the second false.
        CountVol want;
    } cases[] = {
        {"reanimation row over plan 2, part 0", 2, 1, 0, 2, 14, K, std::nullopt, false, {true, false}},
        {"the same in part 1", 2, 1, 1, 2, 14, K, std::nullopt, false, {false, false}},
        {"part 1, resubmitted after removal", 2, 1, 1, 2, 14, K, 2, false, {true, true}},
        {"part 1, resubmitted, caller's flag", 2, 1, 1, 2, 14, K, 2, true, {false, false}},
        {"24-hour bed within the plan", 2, 1, 0, 0, 5, K, std::nullopt, false, {true, true}},
        {"24-hour bed, measure without stays", 2, 6, 0, 0, 5, K, std::nullopt, false, {true, false}},
        {"24-hour bed over the plan, part 0", 2, 1, 0, 1, 5, K, std::nullopt, false, {false, false}},
        {"paraclinic over the plan, part 0", 3, 1, 0, 1, 10, L, std::nullopt, false, {true, false}},
        {"polyclinic over the plan, part 0", 1, 1, 0, 1, 1, L, std::nullopt, false, {false, false}},
        {"polyclinic, all parts", 1, 1, 2, 1, 1, L, std::nullopt, false, {true, false}},
        {"third part", 1, 1, 3, 3, 1, L, std::nullopt, false, {true, false}},
        {"third-part row elsewhere", 3, 1, 2, 3, 10, L, 2, false, {false, false}},
    };
    // Rows next to each other differ in as little as possible, so a failure points to the
    // condition concerned. Over the plan in part 0, place 10 of kind 3 still counts while place 1
    // of kind 1 does not, and the same polyclinic row counts again when part 2 asks for all parts.
    for (const auto& c : cases)
        EXPECT_EQ(FCOUNT_VOL(c.vid, c.measure, c.part, c.over_mz, c.place, c.purpose, c.pr_nov, c.flag), c.want)
            << c.what;
}

}  // namespace
}  // namespace tarvel::intake
