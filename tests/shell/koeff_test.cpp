// The factors on the tariff: the keys of the grid's columns by year, the grid loaded from the МО's rows and
// the rows for all МО, a save that writes only the cells changed (a value another process stored meanwhile
// stays, a row it holds is left), the copy of a month that changes nothing while another process holds a
// row and never leaves two rows with one key, and the grid in a terminal whose edited column carries its
// hidden one.
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>

#include "other_process.hpp"
#include "platform/dbf/place.hpp"
#include "shell/gener.hpp"
#include "shell/kft_report.hpp"
#include "shell/koeff.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"
#include "shell_fixture.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell::testing {
namespace {

using test::OtherProcess;

const std::string K = text::to_cp866("К"), D = text::to_cp866("Д");

TEST(Kft, ColumnKeysByMonthAndColumnsByYear) {
    struct Case {
        int column;
        const char* month;
        KftKey key;
    } cases[] = {
        {5, "201206", {5, " ", " ", 0}},         {5, "201207", {5, K, " ", 0}},      {15, "201207", {15, K, " ", 0}},
        {11, "201001", {5, D, " ", 0}},          {12, "201501", {15, D, " ", 0}},    {13, "201404", {10, "19", " ", 0}},
        {16, "201501", {6, " ", "{DIAL=1}", 0}}, {18, "201501", {6, " ", "{EKO=1}", 0}}, {19, "201501", {5, K, " ", 1}},
        {20, "201508", {5, K, "{BEREM=1}", 0}},  {23, "201501", {5, D, "{DIAL=2}", 0}}, {14, "201501", {14, " ", " ", 0}},
        {1, "201001", {1, " ", " ", 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(FPLACPURP(c.column, c.month), c.key) << c.column << " " << c.month;
    EXPECT_EQ(kft_columns(2011), (std::vector<int>{1, 2, 6, 7, 4, 5, 15, 9, 10}));
    EXPECT_EQ(kft_columns(2013), (std::vector<int>{1, 2, 6, 7, 5, 15, 9, 14, 11, 12, 10}));
    EXPECT_EQ(kft_columns(2014), (std::vector<int>{1, 2, 6, 7, 5, 11, 10, 13}));
    EXPECT_EQ(kft_columns(2016), (std::vector<int>{6, 16, 17, 18, 5, 14, 19, 20, 11, 22, 23}));
    EXPECT_EQ(kft_seek_key(2015, 1, 12, {6, " ", "{DIAL=1}", 0}), "2015 1  12 6  {DIAL=1}       0");
}

class KftTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install();
        file_ = home_ + "DAT/KFT";
    }
    // Runs `body` in a started program after the login, every table open.
    static dbf::Area* kft() { return dbf::ws().area("KFT"); }
    static void add(int year, int month, int lpu, const KftKey& k, const char* value) {
        dbf::Area* a = kft();
        ASSERT_TRUE(a->append());
        ASSERT_TRUE(a->put("YEAR", Value(year)) && a->put("MONTH", Value(month)) && a->put("NPPLPU", Value(lpu)) &&
                    a->put("PLACE", Value(k.place)) && a->put("PURPOSE", Value(k.purpose)) &&
                    a->put("PARAM_EX", Value(k.param_ex)) && a->put("TYP_CARE", Value(k.typ_care)) &&
                    a->put("KOEFF", Value(Num::val(value))));
        a->unlock();
    }
    // The rows of a month as "lpu/place/purpose/tag/kind=value" (a key met twice shows twice), read by an
    // open of its own.
    std::multimap<std::string, std::string> month_rows(int year, int month) const {
        std::multimap<std::string, std::string> out;
        dbf::Workspace w;
        dbf::Area* a = w.use(file_, "R");
        for (a->top(); !a->eof(); a->skip()) {
            if (a->field("YEAR").num() != Num(year) || a->field("MONTH").num() != Num(month)) continue;
            const std::string key = std::to_string(a->field("NPPLPU").num().to_int()) + "/" +
                                    std::to_string(a->field("PLACE").num().to_int()) + "/" +
                                    text::to_utf8(text::alltrim(a->field("PURPOSE").text())) + "/" +
                                    text::alltrim(a->field("PARAM_EX").text()) + "/" +
                                    std::to_string(a->field("TYP_CARE").num().to_int());
            out.emplace(key, str(a->field("KOEFF").num(), 5, 3));
        }
        return out;
    }
    std::string file_;
};

const KftKey C1{1, " ", " ", 0}, C2{2, " ", " ", 0}, C6{6, " ", " ", 0}, C7{7, " ", " ", 0}, C10{10, " ", " ", 0};

// Grid values come from the МО's row, else the row for all МО, else 1.000; a save writes only the cells
// changed since then, leaves a row another process holds, and appends nothing where the МО's value equals
// the value for all МО.
TEST_F(KftTest, SaveWritesOnlyChangedCells) {
    std::vector<std::string> told;
    ui::set_message_route([&](std::string_view text, std::string_view, int start, int) -> std::optional<int> {
        told.push_back(text::to_utf8(text));
        return start;
    });
    started("2014", [&] {
        add(2014, 1, 0, C1, "1.1");
        add(2014, 1, 1, C2, "1.2");
        add(2014, 1, 0, C6, "1.3");
        add(2014, 1, 1, C10, "1.6");
        add(2014, 3, 0, C1, "1.4");
        add(2014, 4, 0, C7, "1.8");
        KftGrid g = load_kft(1, 2014);
        auto cell = [&](int month, int column) -> Num& {
            return g.value[static_cast<std::size_t>(month - 1)][static_cast<std::size_t>(g.index(column))];
        };
        EXPECT_EQ(cell(1, 1), Num::val("1.1"));
        EXPECT_EQ(cell(1, 2), Num::val("1.2"));
        EXPECT_EQ(cell(1, 7), Num::val("1.0"));
        EXPECT_EQ(cell(3, 1), Num::val("1.4"));
        // Another workstation stores a value in a cell this grid leaves alone and holds the row of another.
        const std::string f = file_;
        OtherProcess other([f](dbf::Workspace& w) {
            dbf::Area* a = w.use(f, "K");
            if (!a || !a->order_add(f + "1")) return false;
            if (!a->seek(Value(kft_seek_key(2014, 1, 1, C2))) || !a->lock() || !a->put("KOEFF", Value(Num::val("1.25"))))
                return false;
            a->unlock();
            return a->seek(Value(kft_seek_key(2014, 1, 1, C10))) && a->lock();
        });
        ASSERT_TRUE(other.ready());
        cell(1, 7) = Num::val("1.5");   // no row: an МО row
        cell(3, 1) = Num::val("1.0");   // differs from all МО: an МО row
        cell(4, 7) = Num::val("1.8");   // unchanged
        cell(2, 1) = Num(0);            // 0 is 1.000: unchanged
        cell(1, 10) = Num::val("1.7");  // held elsewhere
        const KftSaved s = PSAVEKFT(g);
        EXPECT_EQ(s.appended, 2);
        EXPECT_EQ(s.written, 0);
        EXPECT_EQ(s.held, std::vector<int>{1});
        EXPECT_EQ(told, std::vector<std::string>{"Сообщение|Данные захвачены другим пользователем !|Январь"});
        EXPECT_TRUE(other.release());
        EXPECT_EQ(month_rows(2014, 1), (std::multimap<std::string, std::string>{
                                           {"0/1///0", "1.100"}, {"1/2///0", "1.250"}, {"0/6///0", "1.300"},
                                           {"1/10///0", "1.600"}, {"1/7///0", "1.500"}}));
        EXPECT_EQ(month_rows(2014, 3), (std::multimap<std::string, std::string>{{"0/1///0", "1.400"}, {"1/1///0", "1.000"}}));
        // Once the row is free the same save writes it, stamped; an МО value equal to all МО adds nothing.
        KftGrid again = load_kft(1, 2014);
        again.value[0][static_cast<std::size_t>(again.index(10))] = Num::val("1.7");
        again.value[0][static_cast<std::size_t>(again.index(6))] = Num::val("1.3");
        const KftSaved s2 = PSAVEKFT(again);
        EXPECT_EQ(s2.written, 1);
        EXPECT_EQ(s2.appended, 0);
        ASSERT_TRUE(kft()->seek(Value(kft_seek_key(2014, 1, 1, C10))));
        EXPECT_EQ(kft()->field("KOEFF").num(), Num::val("1.7"));
        EXPECT_EQ(kft()->field("NPPOPER").num(), Num(1));
        EXPECT_EQ(kft()->field("DATEZAP").date(), Date::today());
    });
    ui::set_message_route({});
    EXPECT_EQ(told.size(), 1u) << "a save without a held row tells nothing";
}

// The copy of a month: refused backwards, nothing changed while another process holds a row of the target
// month, then the target holds exactly the source's rows.
TEST_F(KftTest, CopyOfAMonthTakesEveryRowOrChangesNothing) {
    started("2014", [&] {
        add(2014, 4, 0, C1, "1.1");
        add(2014, 4, 1, C2, "1.2");
        add(2014, 4, 0, {5, K, " ", 0}, "1.3");
        add(2014, 5, 0, C1, "9.9");
        add(2014, 5, 3, C7, "2.0");
        const auto before = month_rows(2014, 5);
        EXPECT_EQ(copy_kft(2014, 5, 2014, 4), KftCopy::Invalid);
        EXPECT_EQ(copy_kft(2014, 5, 2014, 5), KftCopy::Invalid);
        const std::string f = file_;
        {
            OtherProcess other([f](dbf::Workspace& w) {
                dbf::Area* a = w.use(f, "K");
                return a && a->order_add(f + "1") && a->seek(Value(kft_seek_key(2014, 5, 3, C7))) && a->lock();
            });
            ASSERT_TRUE(other.ready());
            EXPECT_EQ(copy_kft(2014, 4, 2014, 5), KftCopy::Held);
            EXPECT_TRUE(other.release());
        }
        EXPECT_EQ(month_rows(2014, 5), before);
        EXPECT_EQ(copy_kft(2014, 4, 2014, 5), KftCopy::Done);
        const std::multimap<std::string, std::string> want = {
            {"0/1///0", "1.100"}, {"1/2///0", "1.200"}, {"0/5/К//0", "1.300"}};
        EXPECT_EQ(month_rows(2014, 5), want);
        EXPECT_EQ(month_rows(2014, 4), want);
        // Across the year's end.
        EXPECT_EQ(copy_kft(2014, 12, 2015, 1), KftCopy::Done);
    });
}

// The copy of a month just after another workstation built the table's order anew and added a row of the
// target month through the new file: under its file lock the copy reads the new file, finds the row and
// changes it, so the target month never holds a key twice.
TEST_F(KftTest, CopyOfAMonthFindsARowAddedThroughAnOrderBuiltJustBefore) {
    started("2014", [&] {
        add(2014, 4, 0, C1, "1.1");
        dbf::Area* a = kft();
        a->set_order(1);
        ASSERT_TRUE(a->seek(Value(kft_seek_key(2014, 4, 0, C1))));  // the order looked at now
        const std::string f = file_;
        OtherProcess other([f](dbf::Workspace& w) {
            dbf::Area* b = w.use(f, "K");
            if (!b || !b->orders_create({{f + "1", "STR(YEAR,4)+STR(MONTH,2)+STR(NPPLPU,4)+STR(PLACE,2)+PADR(PURPOSE,2)+"
                                                   "PADR(PARAM_EX,15)+STR(TYP_CARE,1)"}}))
                return false;
            return b->append() && b->put("YEAR", Value(2014)) && b->put("MONTH", Value(5)) &&
                   b->put("NPPLPU", Value(0)) && b->put("PLACE", Value(1)) && b->put("PURPOSE", Value(" ")) &&
                   b->put("PARAM_EX", Value(" ")) && b->put("TYP_CARE", Value(0)) &&
                   b->put("KOEFF", Value(Num::val("7.7"))) && b->commit();
        });
        ASSERT_TRUE(other.ready());
        ASSERT_TRUE(other.release());
        EXPECT_EQ(copy_kft(2014, 4, 2014, 5), KftCopy::Done);
        EXPECT_EQ(month_rows(2014, 5), (std::multimap<std::string, std::string>{{"0/1///0", "1.100"}}));
    });
}

// In a terminal: an edit of "КС без к/кур." in 2015 sets the hidden column of place 14 as well; F9 saves the
// grid before its report, and closing it writes nothing twice.
TEST_F(KftTest, GridEditCarriesTheHiddenColumnAndIsSavedOnClose) {
    hl_->feed({term::K_RIGHT});
    for (char c : std::string("1.25")) hl_->feed(c);
    // F9: the report's form on the row's month; the grid is saved before the report is made.
    hl_->feed({term::K_ENTER, term::K_F9, term::K_TAB, term::K_ENTER, term::K_ESC});
    std::vector<std::string> reported;
    set_kft_report([&](int month) {
        reported.push_back(std::to_string(month) + ": " + std::to_string(month_rows(2015, 1).size()));
    });
    started("2015", [&] { VIEWKOEFTAR(1, "МО 1"); });
    set_kft_report({});
    EXPECT_EQ(reported, std::vector<std::string>{"1: 2"});
    EXPECT_EQ(month_rows(2015, 1), (std::multimap<std::string, std::string>{{"1/5/К//0", "1.250"}, {"1/14///0", "1.250"}}));
    EXPECT_TRUE(month_rows(2015, 2).empty());
}

// In a terminal: February typed 1.6 while another workstation holds its row; F9 saves first and names
// February; the hold ends; the grid keeps February's 1.6 as not written (bold), and its close writes it.
TEST_F(KftTest, AMonthASaveCouldNotWriteIsWrittenByTheNextSave) {
    std::unique_ptr<OtherProcess> other;
    std::vector<std::string> told;
    bool bold = false;
    ui::set_message_route([&](std::string_view text, std::string_view, int start, int) -> std::optional<int> {
        told.push_back(text::to_utf8(text));
        if (other) {
            EXPECT_TRUE(other->release());
        }
        return start;
    });
    // February's first value column: 1.6; F9, the report's form and its button; then Esc closes the grid.
    hl_->feed({term::K_DOWN, term::K_RIGHT});
    hl_->feed_text("1.6");
    // After the report, on March: February's typed value is shown unlike January's value beside it.
    hl_->feed({term::K_ENTER, term::K_F9, term::K_TAB, term::K_ENTER, term::K_DOWN, term::K_F12, term::K_ESC});
    ui::SETKEY(term::K_F12, Value::block([&](std::span<Value>) {
        const term::Frame& fr = hl_->last_frame();
        for (int r = 1; r < fr.rows; ++r) {
            const std::string line = term::con().line(r);
            const std::size_t at = line.find("1.600");
            if (text::to_utf8(line).find("Февраль") == std::string::npos || at == std::string::npos) continue;
            const auto cell = [&](int row) { return fr.cells[static_cast<std::size_t>(row * fr.cols) + at].attr; };
            bold = cell(r) != cell(r - 1);
        }
        return Value();
    }));
    started("2014", [&] {
        add(2014, 2, 1, C1, "1.5");
        const std::string f = file_;
        other = std::make_unique<OtherProcess>([f](dbf::Workspace& w) {
            dbf::Area* a = w.use(f, "K");
            return a && a->order_add(f + "1") && a->seek(Value(kft_seek_key(2014, 2, 1, C1))) && a->lock();
        });
        ASSERT_TRUE(other->ready());
        VIEWKOEFTAR(1, "МО 1");
    });
    ui::SETKEY(term::K_F12, Value());
    ui::set_message_route({});
    EXPECT_EQ(told, std::vector<std::string>{"Сообщение|Данные захвачены другим пользователем !|Февраль"});
    EXPECT_TRUE(bold);
    EXPECT_EQ(month_rows(2014, 2), (std::multimap<std::string, std::string>{{"1/1///0", "1.600"}}));
}

// F5 in the grid: the form starts on the row's month and the next one, the copy is confirmed, and the grid
// row of the target month shows the copied values, which the close does not write again.
TEST_F(KftTest, GridCopiesTheRowsMonthOntoTheNext) {
    std::vector<std::string> told;
    ui::set_message_route([&](std::string_view text, std::string_view, int start, int) -> std::optional<int> {
        told.push_back(text::to_utf8(text));
        return start;
    });
    hl_->feed({term::K_F5, term::K_TAB, term::K_TAB, term::K_TAB, term::K_TAB, term::K_ENTER, term::K_ESC});
    started("2014", [&] {
        add(2014, 1, 0, C1, "1.1");
        add(2014, 1, 1, C2, "1.2");
        VIEWKOEFTAR(1, "МО 1");
    });
    ui::set_message_route({});
    EXPECT_EQ(told, (std::vector<std::string>{"Запрос|Вы действительно хотите копировать коэффициенты на тариф|для всех "
                                              "ЛПУ|с Январь,2014 на Февраль,2014 ?"}));
    EXPECT_EQ(month_rows(2014, 2), (std::multimap<std::string, std::string>{{"0/1///0", "1.100"}, {"1/2///0", "1.200"}}));
}

// The grid of all МО (the only one from 2017 on) has the copy and the report for an operator with the right on
// `KFT`, and neither without it.
TEST_F(KftTest, GridOfAllMoHasItsKeysWithTheRight) {
    std::vector<std::string> reported, told;
    int group = 1;
    set_kft_report([&](int month) { reported.push_back(std::to_string(group) + ": " + std::to_string(month)); });
    ui::set_message_route([&](std::string_view text, std::string_view, int, int) -> std::optional<int> {
        told.push_back(std::to_string(group) + ": " + text::to_utf8(text));
        return 2;  // "~Нет": the copy is not made
    });
    // With the right: F9, the report's form on the row's month; F5, the copy's form, confirmed and declined;
    // Esc leaves. Without it both keys pass unanswered.
    hl_->feed({term::K_F9, term::K_TAB, term::K_ENTER, term::K_F5, term::K_TAB, term::K_TAB, term::K_TAB,
               term::K_TAB, term::K_ENTER, term::K_ESC});
    hl_->feed({term::K_F9, term::K_F5, term::K_ESC});
    started("2017", [&] {
        dbf::Area* o = dbf::ws().area("OPR");
        for (int g : {1, 0}) {
            group = g;
            ASSERT_TRUE(o->lock() && o->put("PREDIT", Value(g)));
            o->unlock();
            VIEWKOEFTAR(0, "Все ЛПУ");
        }
    });
    set_kft_report({});
    ui::set_message_route({});
    EXPECT_EQ(reported, std::vector<std::string>{"1: 1"});
    EXPECT_EQ(told, std::vector<std::string>{"1: Запрос|Вы действительно хотите копировать коэффициенты на тариф|для "
                                             "всех ЛПУ|с Январь,2017 на Февраль,2017 ?"});
}

class KoeffTest : public KftTest {
protected:
    static void add_koeff(int code, int year, int month, const char* f, const char* fs, const char* fr, bool lows) {
        dbf::Area* a = dbf::ws().area("KOEFF");
        ASSERT_TRUE(a->append());
        ASSERT_TRUE(a->put("COD_TER", Value(code)) && a->put("YEAR", Value(year)) && a->put("MONTH", Value(month)) &&
                    a->put("KOEFF", Value(Num::val(f))) && a->put("KOEFFS", Value(Num::val(fs))) &&
                    a->put("KOEFFR", Value(Num::val(fr))) && a->put("KOEFLOWS", Value(lows)));
        a->unlock();
    }
    // The code's rows as "month: KOEFF KOEFFS KOEFFR flag", read by an open of its own.
    std::vector<std::string> rows(int code) const {
        std::vector<std::string> out;
        dbf::Workspace w;
        dbf::Area* a = w.use(home_ + "DAT/KOEFF", "R");
        for (a->top(); !a->eof(); a->skip())
            if (a->field("COD_TER").num() == Num(code))
                out.push_back(std::to_string(a->field("MONTH").num().to_int()) + ": " + str(a->field("KOEFF").num(), 5, 3) +
                              " " + str(a->field("KOEFFS").num(), 5, 3) + " " + str(a->field("KOEFFR").num(), 5, 3) +
                              (a->field("KOEFLOWS").logical() ? " T" : " F"));
        return out;
    }
};

// Only the fields changed are written: another process's hospital factor of the same month stays; a month
// back to all 1.000 loses its row; a row held elsewhere is left.
TEST_F(KoeffTest, SaveWritesOnlyChangedFields) {
    std::vector<std::string> told;
    ui::set_message_route([&](std::string_view text, std::string_view, int start, int) -> std::optional<int> {
        told.push_back(text::to_utf8(text));
        return start;
    });
    started("2008", [&] {
        add_koeff(901, 2008, 1, "1.1", "1.2", "1", false);
        add_koeff(901, 2008, 2, "1.3", "1", "1", false);
        add_koeff(901, 2008, 3, "1.4", "1", "1", false);
        KoeffGrid g = load_koeff(901, 2008);
        EXPECT_EQ(g.value[0], (KoeffMonth{Num::val("1.1"), Num::val("1.2"), Num::val("1"), false}));
        EXPECT_EQ(g.value[5], (KoeffMonth{Num::val("1"), Num::val("1"), Num::val("1"), false}));
        const std::string f = home_ + "DAT/KOEFF";
        OtherProcess other([f](dbf::Workspace& w) {
            dbf::Area* a = w.use(f, "K");
            if (!a || !a->order_add(f + "1")) return false;
            if (!a->seek(Value(std::string(" 9012008 1"))) || !a->lock() || !a->put("KOEFFS", Value(Num::val("1.25"))))
                return false;
            a->unlock();
            return a->seek(Value(std::string(" 9012008 3"))) && a->lock();
        });
        ASSERT_TRUE(other.ready());
        g.value[0].polyclinic = Num::val("1.15");  // the other's KOEFFS stays
        g.value[1].polyclinic = Num(0);            // back to 1.000: the row goes
        g.value[2].polyclinic = Num::val("1.5");   // held elsewhere
        g.value[5].lows = true;                    // a new row for the flag
        const KftSaved s = save_koeff(g);
        EXPECT_EQ(s.written, 2);
        EXPECT_EQ(s.appended, 1);
        EXPECT_EQ(s.held, std::vector<int>{3});
        EXPECT_TRUE(other.release());
    });
    ui::set_message_route({});
    EXPECT_EQ(told, std::vector<std::string>{"Сообщение|Данные захвачены другим пользователем !|Март"});
    EXPECT_EQ(rows(901), (std::vector<std::string>{"1: 1.150 1.250 1.000 F", "3: 1.400 1.000 1.000 F",
                                                   "6: 1.000 1.000 1.000 T"}));
}

// A month whose row another operator deleted after this grid was loaded (polyclinic 1.2 back to 1.000) counts
// as a month without a row: this save gives it only the factor changed here (hospital 1.3), never the stale
// polyclinic 1.2.
TEST_F(KoeffTest, AMonthEmptiedElsewhereGetsOnlyTheFieldsChangedHere) {
    started("2008", [&] {
        add_koeff(901, 2008, 3, "1.2", "1", "1", false);
        KoeffGrid g = load_koeff(901, 2008);
        const std::string f = home_ + "DAT/KOEFF";
        OtherProcess other([f](dbf::Workspace& w) { return delete_row_of(w, f, " 9012008 3"); });
        ASSERT_TRUE(other.ready());
        ASSERT_TRUE(other.release());
        g.value[2].hospital = Num::val("1.3");
        const KftSaved s = save_koeff(g);
        EXPECT_EQ(s.appended, 1);
        EXPECT_TRUE(s.held.empty());
    });
    EXPECT_EQ(rows(901), (std::vector<std::string>{"3: 1.000 1.300 1.000 F"}));
}

// In a terminal: the МО's grid edited and saved on close; read-only without mode 1.
TEST_F(KoeffTest, GridEditedAndSavedOnClose) {
    hl_->feed({term::K_RIGHT});
    for (char c : std::string("1.15")) hl_->feed(c);
    hl_->feed({term::K_ENTER, term::K_RIGHT, term::K_RIGHT, term::K_RIGHT, term::K_ENTER, term::K_ESC});
    hl_->feed({term::K_RIGHT});
    for (char c : std::string("1.9")) hl_->feed(c);
    hl_->feed({term::K_ENTER, term::K_ESC});
    started("2008", [&] {
        VIEWKOEF(1, 2008, "МО 1", 1);
        VIEWKOEF(1, 2008, "МО 1", 0);
    });
    EXPECT_EQ(rows(1), (std::vector<std::string>{"1: 1.150 1.000 1.000 T"}));
}

}  // namespace
}  // namespace tarvel::shell::testing

namespace tarvel::shell::testing {
namespace {

// The report of a month (F9): one row per МО code of the month, the values for all МО first, the others by
// territory and name; only the kinds of factor some row holds are columns; a month without rows reports
// nothing. The viewer gets "SVOD16.TXT" as document 16.
TEST_F(KftTest, ReportOfAMonthMatchesItsGoldenFile) {
    std::vector<std::string> lines;
    std::vector<ViewedDoc> viewed;
    std::vector<std::string> told;
    ViewCapture old = set_view_capture([&](const ViewedDoc& d) { viewed.push_back(d); });
    ui::set_message_route([&](std::string_view text, std::string_view, int start, int) -> std::optional<int> {
        told.push_back(text::to_utf8(text));
        return start;
    });
    started("2015", [&] {
        dbf::Area* lpu = dbf::ws().area("LPU");
        for (auto [npp, prev, name] : {std::tuple{7000, 0, "Ясный район"}, {7001, 7000, "ЦРБ Ясная"},
                                       {7100, 0, "Бобровский район"}, {7101, 7100, "ЦРБ Бобровая"}}) {
            ASSERT_TRUE(lpu->append());
            ASSERT_TRUE(lpu->put("NPP", Value(npp)) && lpu->put("NPPPREV", Value(prev)) &&
                        lpu->put("NAME", Value(text::to_cp866(name))));
            lpu->unlock();
        }
        const KftKey ks{5, K, " ", 0}, care{5, K, " ", 1}, dial{6, " ", "{DIAL=1}", 0}, para{10, "19", " ", 0};
        add(2015, 5, 7001, ks, "1.2");
        add(2015, 5, 0, ks, "1.1");
        add(2015, 5, 0, C6, "0.95");
        add(2015, 5, 7101, care, "1.05");
        add(2015, 5, 7101, dial, "1.3");
        add(2015, 5, 0, para, "1.15");
        add(2015, 6, 0, C1, "1.4");  // another month
        int rows = 0;
        MGREPORT r = kft_report_table(2015, 5, &rows);
        EXPECT_EQ(rows, 3);
        std::vector<std::string> text;
        FAADDTEXT(text, r);
        for (auto& l : text) lines.push_back(text::to_utf8(_ATREPL_(l, false)));
        kft_report(5);
        kft_report(7);
        PDELTABL3();
    });
    set_view_capture(old);
    ui::set_message_route({});
    std::string got;
    for (auto& l : lines) got += l + "\n";
    const fs::path golden = fs::path(TARVEL_TEST_DIR) / "shell/golden/svod16.txt";
    if (std::getenv("TARVEL_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
    std::ifstream in(golden, std::ios::binary);
    EXPECT_EQ(got, std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0].doc, 16);
    EXPECT_EQ(fs::path(viewed[0].file).filename(), "SVOD16.TXT");
    EXPECT_EQ(told, std::vector<std::string>{"Сообщение|Нет данных"});
}

}  // namespace
}  // namespace tarvel::shell::testing
