#include "ui/calc.hpp"

#include <algorithm>

#include "platform/dbf/place.hpp"
#include "platform/dbf/table.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/value/date.hpp"
#include "ui/browse.hpp"
#include "platform/term/keys.hpp"
#include "ui/get.hpp"
#include "ui/win.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;

class Calc : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        calc_state() = CalcState{};
    }
    void TearDown() override {
        UNLOADCALC();
        calc_state() = CalcState{};
        UiTest::TearDown();
    }
    std::string state_file() { return (dir_ / "lumbo.set").string(); }
    // Opens the calculator, types the keys and closes it with Esc.
    void run(const std::vector<int>& keys) {
        for (int k : keys) hl_->feed(k);
        hl_->feed(term::K_ESC);
        CALC();
    }
    static std::vector<int> typed(std::string_view s) {
        std::vector<int> k;
        for (char c : s) k.push_back(static_cast<unsigned char>(c));
        return k;
    }
    std::vector<std::string> tape() {
        std::vector<std::string> out;
        const auto& s = calc_state();
        for (int i = 0; i < s.tape_count; ++i) out.push_back(text::alltrim(s.tape[static_cast<std::size_t>(i)].first.value_or("")));
        return out;
    }
    int beeps() {
        return static_cast<int>(std::count_if(hl_->tones().begin(), hl_->tones().end(),
                                              [](const auto& t) { return t.hz == 200; }));
    }
};

TEST_F(Calc, KeysGiveTheDisplayCutToTheMode) {
    struct Case {
        std::vector<int> keys;
        const char* display;
    };
    auto keys = [](std::string_view s, std::vector<int> before = {}) {
        for (char c : s) before.push_back(static_cast<unsigned char>(c));
        return before;
    };
    const Case cases[] = {
        {keys("5+3="), "8.00"},
        {keys("5+3=2+4="), "6.00"},
        {keys("5+3\r2+4\r"), "6.00"},           // Enter as "="
        {keys("1/3="), "0.33"},                  // cut, not rounded: 2/3 would show 0.66 too
        {keys("2/3="), "0.66"},
        {keys("1/3=", {term::K_F5}), "0"},       // roubles
        {keys("1/3=", {term::K_F7}), "0.333333333333"},  // scientific: every decimal the numbers keep
        {keys("1234.5+0="), "1'234.50"},
        {keys("10/0="), "0.00"},                 // a division by zero gives 0
        {keys("7-9="), "-2.00"},
        {keys("2*3+4="), "10.00"},               // the pending operator runs when the next one comes
        {keys("12.5"), "12.5"},                  // typing is shown as typed
        {keys("5c"), "0"},                       // C clears
        {keys("123\b"), "12"},                   // Backspace
    };
    for (const auto& c : cases) {
        calc_state() = CalcState{};
        run(c.keys);
        EXPECT_EQ(calc_state().display, c.display) << c.display;
    }
}

TEST_F(Calc, TapeAndDisplayLimit) {
    run(typed("5+3="));
    const std::vector<std::string> expected = {"5+", "3=", "8.00", std::string(33, ' ')};
    auto t = tape();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], "5+");
    EXPECT_EQ(t[1], "3=");
    EXPECT_EQ(t[2], "8.00");
    EXPECT_EQ(calc_state().tape[3].first.value_or(""), std::string(33 * 1, '\xC4'));  // 33 "─"

    // More than ten lines keep the newest ten.
    run(typed("1+2=3+4="));
    EXPECT_EQ(calc_state().tape_count, 10);
    EXPECT_EQ(text::alltrim(calc_state().tape[9].first.value_or("")), std::string(33, '\xC4'));
    EXPECT_EQ(text::alltrim(calc_state().tape[8].first.value_or("")), "7.00");

    // Thirty digits: the display fills at 29 characters (22 digits and their separators), then error beeps.
    calc_state() = CalcState{};
    hl_->clear_tones();
    run(typed(std::string(30, '7')));
    EXPECT_EQ(calc_state().display.size(), 29u);
    EXPECT_EQ(calc_state().entry, std::string(22, '7'));
    EXPECT_EQ(beeps(), 8 * 2);
}

TEST_F(Calc, CaptureStartsFromTheFieldAndExportsIntoIt) {
    INITCALC();
    Value v(Num::val("12.5"));
    PGFIELD f;
    f.label_row = 1;
    f.label_col = 1;
    f.label = "~Sum";
    f.var = Value::block([&v](std::span<Value> a) {
        if (!a.empty()) v = a[0];
        return v;
    });
    f.picture = "99999.99";
    PGFORM form = XPNEWGET({f});
    for (int k : {term::K_F12, int('*'), int('2'), int('='), term::K_F10, term::K_F10}) hl_->feed(k);
    hl_->clear_tones();
    XPRUNGET(form);
    EXPECT_EQ(v.num(), Num(25));
    bool tone2000 = false;
    for (const auto& t : hl_->tones()) tone2000 = tone2000 || t.hz == 2000;
    EXPECT_TRUE(tone2000);
    EXPECT_FALSE(calc_state().open);
    EXPECT_EQ(PWSTACK().size(), 1u);
}

// An exported value passes the field's own checks, as a typed one does: one the picture cannot show, one of
// another kind or one VALID refuses is refused with the 400 Hz tone and the field keeps its value.
TEST_F(Calc, AnExportedValueMeetsThePictureTheKindAndTheValidOfTheField) {
    INITCALC();
    struct Case {
        const char* what;
        Value old;
        std::string picture;
        std::vector<int> keys;
        Value want;
        int tone;
    } cases[] = {
        {"a month", Value(5), "99", typed("7"), Value(7), 2000},
        {"wider than the picture", Value(5), "99", typed("123"), Value(5), 400},
        {"a month VALID refuses", Value(5), "99", typed("13"), Value(5), 400},
        {"below zero", Value(5), "99", {'3', term::K_PGDN}, Value(5), 400},
        {"a text", Value("ab  "), "", typed("12"), Value("  12"), 2000},
        {"a text longer than the field", Value("ab  "), "", typed("12345"), Value("ab  "), 400},
        {"a text the template refuses", Value("ab"), "AA", typed("12"), Value("ab"), 400},
        {"a date", Value(Date::from_text("01.02.2015")), "", typed("7"), Value(Date::from_text("01.02.2015")), 400},
    };
    for (const auto& c : cases) {
        Value v = c.old;
        PGFIELD f;
        f.label_row = 1;
        f.label_col = 1;
        f.label = "~Month";
        f.var = Value::block([&v](std::span<Value> a) {
            if (!a.empty()) v = a[0];
            return v;
        });
        f.picture = c.picture;
        f.valid = GetCheck([&v](Get& g) { return !g.changed() || !v.is_number() || (v.num() > Num(0) && v.num() < Num(13)); });
        PGFORM form = XPNEWGET({f});
        hl_->feed({term::K_F12, 'C'});
        for (int k : c.keys) hl_->feed(k);
        hl_->feed({term::K_F10, term::K_F10});  // the export, then the form is written
        hl_->clear_tones();
        XPRUNGET(form);
        const bool same = v.type() == c.want.type() && (v.is_number() ? v.num() == c.want.num() : v.exact_equals(c.want));
        EXPECT_TRUE(same) << c.what << ": " << v.display();
        std::vector<int> tones;
        for (const auto& t : hl_->tones())
            if (t.hz == 400 || t.hz == 2000) tones.push_back(t.hz);
        EXPECT_EQ(tones, std::vector<int>{c.tone}) << c.what;
        EXPECT_FALSE(calc_state().open);
    }
}

// A number cell without a width of its own is edited within its column: a value wider than the column,
// typed or exported, never reaches the table.
TEST_F(Calc, ANumberCellIsEditedWithinItsColumn) {
    const std::string file = (dir_ / "cells").string();
    ASSERT_TRUE(dbf::create_table(file, {{"VISPOL", 'N', 9, 0}}));
    dbf::Area* a = dbf::ws().use(file, "T");
    ASSERT_TRUE(a && a->append() && a->put("VISPOL", Value(5)) && a->commit());
    std::vector<PTCOLUMN> cols(1);
    cols[0].data = [](const std::optional<Value>& v) {
        dbf::Area* t = dbf::ws().area("T");
        if (v) EXPECT_TRUE(t->put("VISPOL", Value(v->num())));
        return Value(t->field("VISPOL").num());  // no width: the column's
    };
    cols[0].width = 9;
    cols[0].header = "Visits";
    PWDESC d;
    d.height = 6;
    auto t = XPTNEW(cols, {}, {}, {}, {}, {}, {}, d, "", std::nullopt, true, {}, "T");
    INITCALC();
    hl_->feed(term::K_F12);  // exported: ten digits are refused
    for (int k : typed("C1234567890")) hl_->feed(k);
    hl_->feed({term::K_F10, term::K_ENTER, term::K_ESC});
    hl_->clear_tones();
    XPTRUN(*t);
    XPTKILL(*t);
    EXPECT_EQ(dbf::ws().area("T")->field("VISPOL").num(), Num(5));
    bool tone400 = false;
    for (const auto& tn : hl_->tones()) tone400 = tone400 || tn.hz == 400;
    EXPECT_TRUE(tone400);
    t = XPTNEW(cols, {}, {}, {}, {}, {}, {}, d, "", std::nullopt, true, {}, "T");
    for (int k : typed("1234567890")) hl_->feed(k);  // typed: the tenth digit finds no place
    hl_->feed({term::K_ENTER, term::K_ESC});
    XPTRUN(*t);
    XPTKILL(*t);
    EXPECT_EQ(dbf::ws().area("T")->field("VISPOL").num(), Num(123456789));
    dbf::ws().close_all();
}

TEST_F(Calc, ACaptureKeyInATableStartsTheCalculatorInsideTheCellEdit) {
    const std::string file = (dir_ / "cells").string();
    ASSERT_TRUE(dbf::create_table(file, {{"VAL", 'C', 6, 0}}));
    dbf::Area* a = dbf::ws().use(file, "T");
    ASSERT_TRUE(a && a->append() && a->put("VAL", Value("5")) && a->commit());
    std::vector<PTCOLUMN> cols(1);
    cols[0].data = [](const std::optional<Value>& v) {
        dbf::Area* t = dbf::ws().area("T");
        if (v) EXPECT_TRUE(t->put("VAL", *v));
        return t->field("VAL");
    };
    cols[0].width = 6;
    cols[0].header = "Value";
    PWDESC d;
    d.height = 6;
    auto t = XPTNEW(cols, {}, {}, {}, {}, {}, {}, d, "", std::nullopt, true, {}, "T");
    INITCALC();
    // F12 reaches the table, whose edit hands it to the calculator as 511: it starts from the cell's 5.
    hl_->feed(term::K_F12);
    for (int k : typed("*3=")) hl_->feed(k);
    hl_->feed({term::K_F10, term::K_ENTER, term::K_ESC});
    XPTRUN(*t);
    XPTKILL(*t);
    EXPECT_EQ(dbf::ws().area("T")->field("VAL").text(), "    15");
    dbf::ws().close_all();
}

TEST_F(Calc, StateFileKeepsTheCalculatorBetweenRuns) {
    // A file of 599 bytes is not exactly valid: the start values.
    ASSERT_TRUE(sys::write_atomic(state_file(), std::string(599, ' ')));
    calc_state().memory = Num(7);
    INITCALC();
    EXPECT_EQ(calc_state().memory, Num());
    EXPECT_EQ(calc_state().decimals, 2);
    run(typed("5+3="));
    UNLOADCALC();
    std::string bytes;
    ASSERT_TRUE(sys::read_file(state_file(), bytes));
    ASSERT_EQ(bytes.size(), 600u);
    EXPECT_EQ(bytes[0], 8);  // the total, a number field
    const auto before = tape();
    calc_state() = CalcState{};
    INITCALC();
    EXPECT_EQ(calc_state().display, "8.00");
    EXPECT_EQ(tape(), before);
    EXPECT_TRUE(calc_from_bytes(bytes).has_value());
    // A total that does not end the fields is refused.
    std::string bad = bytes;
    bad[1] = static_cast<char>(bad[1] + 1);
    EXPECT_FALSE(calc_from_bytes(bad).has_value());

    // A run that never opens the calculator does not write the file.
    ASSERT_TRUE(sys::remove_file(state_file()));
    UNLOADCALC();
    INITCALC();
    UNLOADCALC();
    EXPECT_FALSE(sys::exists_file(state_file()));
}

TEST_F(Calc, HotKeysOpenOneCalculatorOnly) {
    INITCALC();
    std::vector<int> stack_sizes;
    on_wait([&] {
        stack_sizes.push_back(static_cast<int>(PWSTACK().size()));
        if (stack_sizes.size() == 1) hl_->feed({term::K_F11, term::K_ALT_F2});  // inside: no second one
        else if (stack_sizes.size() == 2) hl_->feed(term::K_ESC);
        else hl_->feed('x');
    });
    hl_->feed(term::K_F11);
    EXPECT_EQ(INKEYTRAP(0), 'x');
    ASSERT_EQ(stack_sizes.size(), 3u);
    EXPECT_EQ(stack_sizes[0], stack_sizes[1]);
    EXPECT_EQ(stack_sizes[2] + 1, stack_sizes[0]);
    EXPECT_TRUE(ISKEYCALCA(term::K_F12));
    EXPECT_TRUE(ISKEYCALCA(term::K_ALT_F3));
    EXPECT_FALSE(ISKEYCALCA(term::K_F11));
}

}  // namespace
}  // namespace tarvel::ui
