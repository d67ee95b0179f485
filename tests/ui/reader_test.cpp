/*
 * Feeds key sequences to the field reader and checks where the cursor went, how the read ended,
 * which values were stored and which tones sounded. The same cases run through a form (XPNEWGET
 * and XPRUNGET) and through a plain READMODAL over the same public variables, which shows where
 * the two differ. A probe key writes the name of the active field into a shared trace. Keys are
 * queued before a read begins, and variables, trace and tones must be reset between cases because
 * they outlast a read.
 */
#include "ui/reader.hpp"

#include "platform/term/keys.hpp"
#include "platform/value/vars.hpp"
#include "ui/frame.hpp"
#include "ui/get.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;
using namespace term;

// A probe key: its handler writes down the field being edited.
constexpr int P = K_F2;

class Reader : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The probe adds one name per press, so Down, probe, Down, probe gives "BC" when the read
        // starts on A. A question mark means that no field was active.
        SETKEY(P, Value::block([this](std::span<Value>) {
            trace += GETACTIVE() ? GETACTIVE()->name : "?";
            return Value();
        }));
    }
    void TearDown() override {
        // The handler holds a pointer to this fixture, so it must be taken off the key before the
        // object is destroyed.
        SETKEY(P, Value());
        UiTest::TearDown();
    }
    void reset_values() {
        auto& v = Vars::global();
        // The trailing blanks matter: the text is five characters wide, and typed letters use up
        // the blanks at its end.
        v.make_public("A", "abc  ");
        v.make_public("B", Value::field_number(0, 7, 2));
        v.make_public("C", "def  ");
        trace.clear();
        hl_->clear_tones();
    }
    // VALID of B: at most 100.
    static bool b_valid(Get& g) { return g.var_get().num() <= Num(100); }

    ReadResult run_form(const std::vector<int>& keys) {
        std::vector<PGFIELD> f(3);
        f[0].label_row = 1, f[0].label_col = 1, f[0].label = "~Адрес"_cp, f[0].var = "A";
        f[1].label_row = 2, f[1].label_col = 1, f[1].label = "~Сумма"_cp, f[1].var = "B", f[1].picture = "9999.99";
        f[1].valid = GetCheck(b_valid);
        f[2].label_row = 3, f[2].label_col = 1, f[2].label = "~Город"_cp, f[2].var = "C";
        PGFORM form = XPNEWGET(f);
        for (int k : keys) hl_->feed(k);
        FormResult r = XPRUNGET(form);
        ReadResult rr;
        // Turns the form's result into the type READMODAL returns, so one set of checks serves
        // both. A form that neither saved nor cancelled becomes GE_NOEXIT, which the cases show as
        // E.
        rr.exit = r.saved ? GE_WRITE : r.cancelled ? GE_ESCAPE : GE_NOEXIT;
        rr.last_key = r.last_key;
        rr.updated = r.updated;
        return rr;
    }
    ReadResult run_plain(const std::vector<int>& keys) {
        // These fields edit the same variables as the form but have no labels, so there is no hot
        // letter for Alt to jump to.
        GetList gets{std::make_shared<Get>(1, 10, var_block("A"), "A"),
                     std::make_shared<Get>(2, 10, var_block("B"), "B", "9999.99"),
                     std::make_shared<Get>(3, 10, var_block("C"), "C")};
        // Set after construction, this is the same check the form gets through valid, so both
        // readers refuse the same values.
        gets[1]->post = b_valid;
        for (int k : keys) hl_->feed(k);
        return READMODAL(gets);
    }

    std::string trace;
};

TEST_F(Reader, FormAndPlainReadMoveSaveAndCancel) {
    const int kAltG = K_ALT_U;  // Г is on the key of U
    // How a read ends: S saved, C cancelled (last key 27), E left past an edge.
    struct Case {
        const char* name;
        std::vector<int> keys;
        // The fields the probe must have seen, in order of the presses. It is empty where the case
        // has no probe or the read ended before reaching it.
        std::string form_trace, plain_trace;
        char form_end, plain_end;
        std::string a;  // A afterwards
        std::string b;  // B afterwards
        bool beep = false;
    };
    // The form is a ring and the plain read is not. Down on the third field leads to A in the form
    // but stays on C in the plain read, and Up on the first leads to C or stays on A. Enter on the
    // third field goes round to A in the form, while the plain read ends there with E and leaves
    // the probe and F10 unread. In the VALID case 500 is above 100, so the cursor stays on B until
    // Home and Ctrl+Y clear the field and 7 is accepted.
    const Case cases[] = {
        {"Down, Down, Up", {K_DOWN, P, K_DOWN, P, K_UP, P, K_F10}, "BCB", "BCB", 'S', 'S', "abc  ", "0.00"},
        {"Down on the third field", {K_DOWN, K_DOWN, K_DOWN, P, K_F10}, "A", "C", 'S', 'S', "abc  ", "0.00"},
        {"Up on the first field", {K_UP, P, K_F10}, "C", "A", 'S', 'S', "abc  ", "0.00"},
        {"Enter on the third field", {K_ENTER, K_ENTER, K_ENTER, P, K_F10}, "A", "", 'S', 'E', "abc  ", "0.00"},
        {"Tab and Shift+Tab", {K_TAB, P, K_SH_TAB, P, K_F10}, "BA", "BA", 'S', 'S', "abc  ", "0.00"},
        {"PgDn, PgUp", {K_PGDN, P, K_PGUP, P, K_F10}, "CA", "CA", 'S', 'S', "abc  ", "0.00"},
        {"Esc puts a changed field back, a second Esc ends", {'x', P, K_ESC, P, K_ESC}, "AA", "AA", 'C', 'C', "abc  ",
         "0.00"},
        {"a typed field is stored on leaving, kept after Esc", {'x', K_DOWN, K_ESC}, "", "", 'C', 'C', "xabc ",
         "0.00"},
        {"VALID refuses with the beep and keeps the field",
         {K_DOWN, '5', '0', '0', K_DOWN, P, K_HOME, K_CTRL_Y, '7', K_DOWN, P, K_F10}, "BC", "BC", 'S', 'S', "abc  ",
         "7.00", true},
        {"Esc after a refused value puts the value on entry back", {K_DOWN, '5', '0', '0', K_DOWN, K_ESC, K_ESC}, "",
         "", 'C', 'C', "abc  ", "0.00", true},
        {"Alt with a hot letter jumps in a form", {kAltG, P, K_F10}, "C", "A", 'S', 'S', "abc  ", "0.00"},
        {"minus, point, 5 give -0.5", {K_DOWN, '-', '.', '5', K_F10}, "", "", 'S', 'S', "abc  ", "-0.50"},
        {"a digit replaces the number, the point keeps the sign", {K_DOWN, '1', '2', '.', '2', '5', K_CTRL_DOWN}, "",
         "", 'S', 'S', "abc  ", "12.25"},
        {"Ctrl+Down saves", {'z', K_CTRL_DOWN}, "", "", 'S', 'S', "zabc ", "0.00"},
    };
    for (bool form : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(form ? "form: " : "plain: ") + c.name);
            // Reads store into the public variables, so without this a case would start from the
            // values the one before it left.
            reset_values();
            ReadResult r = form ? run_form(c.keys) : run_plain(c.keys);
            EXPECT_EQ(trace, form ? c.form_trace : c.plain_trace);
            char end = r.saved() ? 'S' : r.cancelled() ? 'C' : 'E';
            EXPECT_EQ(end, form ? c.form_end : c.plain_end);
            if (end == 'C') {
                EXPECT_EQ(r.last_key, K_ESC);
            }
            EXPECT_EQ(Vars::global().get("A").text(), c.a);
            std::string b = str(Vars::global().get("B").num(), 7, 2);
            // str pads the number on the left to 7 characters, so the blanks are cut off before
            // comparing: "   0.00" becomes "0.00".
            EXPECT_EQ(b.substr(b.find_first_not_of(' ')), c.b);
            // A read that ended past an edge leaves keys behind by design. They are drained below
            // so that they do not reach the next case.
            if (end != 'E') {
                EXPECT_EQ(hl_->pending(), 0u);
            }
            while (hl_->pending() > 0) con().inkey();
            // One refusal sounds two equal tones, and a case without a refusal must sound none at
            // all.
            const std::vector<Tone> beep = {{200, 1}, {200, 1}};
            EXPECT_EQ(hl_->tones(), c.beep ? beep : std::vector<Tone>());
        }
    }
}

TEST_F(Reader, PlainReadWithoutAFieldToEnterEnds) {
    reset_values();
    GetList gets{std::make_shared<Get>(1, 10, var_block("A"), "A"), std::make_shared<Get>(2, 10, var_block("C"), "C")};
    // A pre check that gives false keeps the cursor out of a field. With both fields closed the
    // read has to return by itself, as no key is queued to end it.
    for (auto& g : gets) g->pre = [](Get&) { return false; };
    ReadResult r = READMODAL(gets);
    EXPECT_FALSE(r.saved());
    EXPECT_EQ(hl_->pending(), 0u);
    EXPECT_FALSE(READMODAL(gets, "lumbo.lib").saved());  // a ring of disabled fields ends as well
}

TEST_F(Reader, RangeCheckLetsAnUnchangedValuePass) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        int month;
        bool beep;
    };
    // The field starts at 0, which is outside 1 to 12, yet Enter alone must get past it. Typing 13
    // is refused with the beep; Home and Ctrl+Y then clear the field, and the 1 typed after them
    // is accepted.
    const Case cases[] = {
        {"an unchanged value outside the range passes", {K_ENTER}, 0, false},
        {"a value typed outside the range is refused", {'1', '3', K_ENTER, K_HOME, K_CTRL_Y, '1', K_ENTER}, 1, true},
        {"a value inside passes", {'5', K_ENTER}, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vars::global().make_public("M", Value::field_number(0, 2, 0));
        hl_->clear_tones();
        GetList gets{std::make_shared<Get>(1, 10, var_block("M"), "M", "99")};
        gets[0]->post = [](Get& g) { return RANGECHECK(g, g.var_get(), 1, 12); };
        for (int k : c.keys) hl_->feed(k);
        READMODAL(gets);
        // The month is read from the variable and not from the field, so this also shows that the
        // accepted value was stored.
        EXPECT_EQ(Vars::global().get("M").num().to_int(), c.month);
        EXPECT_EQ(hl_->tones().size(), c.beep ? 2u : 0u);
        EXPECT_EQ(hl_->pending(), 0u);
    }
}

TEST_F(Reader, FieldEditorPicturesAndEditingKeys) {
    auto n = [](int v, int w, int d = 0) { return Value::field_number(Num(v), w, d); };
    auto dec = [](const char* s) { return Value(Num::val(s), 2); };
    struct Case {
        const char* name;
        std::string picture;
        Value start;
        std::vector<int> keys;  // a one-field plain read; F10 is added
        Value result;
        // ins marks a case that presses Ins, whose clicks are then compared. no_confirm marks one
        // where a full field ends the read without a closing key.
        bool ins = false, no_confirm = false;
    };
    // Edited text keeps its width: an x put before "abc  " pushes out one blank and gives "xabc ",
    // and deleted words are made up with blanks at the end. For 12.5 the picture shows three
    // leading blanks, so Home and three times Right reach the 1, and Del leaves 2.50. 31.02.2024
    // does not exist, so the first F10 is refused; 28 then replaces the day, and the F10 added by
    // the loop ends the read.
    const Case cases[] = {
        {"999: the first digit replaces the number", "999", n(5, 3), {'4', '2'}, n(42, 3)},
        {"9999: typing stops at the end", "9999", n(0, 4), {'1', '2', '3', '4', '5'}, n(1234, 4)},
        {"9999999999 with a minus", "9999999999", n(7, 10), {'-', '3', '1'}, n(-31, 10)},
        {"999 without confirm: a full field is left", "999", n(0, 3), {'1', '2', '3'}, n(123, 3), false, true},
        {"decimals: Home keeps the number, Right, Del", "99999.99", dec("12.5"),
         {K_HOME, K_RIGHT, K_RIGHT, K_RIGHT, K_DEL}, dec("2.5")},
        {"decimals: a letter is refused", "99999.99", dec("1.25"), {'a'}, dec("1.25")},
        {"text: insert at the start", "", "abc  ", {'x'}, "xabc "},
        {"text: Ins switches to overwrite", "", "abc  ", {K_INS, 'x'}, "xbc  ", true},
        {"text: End goes behind the last word", "", "one two   ", {K_END, 'X'}, "one twoX  "},
        {"text @!: upper case", "@!", "abc  ", {'q'}, "QABC "},
        {"text 9999: digits only", "9999", "    ", {'1', 'z', '2'}, "12  "},
        {"Ctrl+Right twice reaches the third word", "", "one two three  ", {K_CTRL_RIGHT, K_CTRL_RIGHT, 'X'},
         "one two Xthree "},
        {"Ctrl+Left from the end", "", "one two three  ", {K_END, K_CTRL_LEFT, 'X'}, "one two Xthree "},
        {"Ctrl+T deletes the word right", "", "one two three  ", {K_CTRL_T}, "two three      "},
        {"Ctrl+Y deletes to the end", "", "one two three  ", {K_CTRL_RIGHT, K_CTRL_Y}, "one            "},
        {"Ctrl+Backspace deletes the word left", "", "one two three  ", {K_END, K_CTRL_BS}, "one two        "},
        {"Backspace and Del", "", "one two three  ", {K_END, K_BS, K_HOME, K_DEL}, "ne two thre    "},
        {"a date is typed over its points", "", Value(Date()), {'0', '1', '0', '2', '2', '0', '2', '4'},
         Value(Date::ymd(2024, 2, 1))},
        {"a bad date keeps the field until mended", "", Value(Date()),
         {'3', '1', '0', '2', '2', '0', '2', '4', K_F10, '2', '8'}, Value(Date::ymd(2024, 2, 28))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vars::global().make_public("V", c.start);
        // Without confirm the third digit fills "999" and leaves the field, which ends this read
        // of one field.
        READCONFIRM(!c.no_confirm);
        hl_->clear_tones();
        GetList gets{std::make_shared<Get>(1, 10, var_block("V"), "V", c.picture)};
        for (int k : c.keys) hl_->feed(k);
        // After a read that has ended by itself this key would stay in the queue and fail the
        // pending check below.
        if (!c.no_confirm) hl_->feed(K_F10);
        READMODAL(gets);
        READINSERT(true);  // Ins may have turned it off
        // Confirm and insert are settings shared by all reads, so they are put back here before
        // the next case starts.
        READCONFIRM(true);
        Value v = Vars::global().get("V");
        EXPECT_TRUE(v.exact_equals(c.result)) << v.display() << " expected " << c.result.display();
        EXPECT_EQ(hl_->pending(), 0u);
        // Ins clicks: 50 Hz for 2 ticks, 400 and 200 Hz for 1.
        if (c.ins) {
            EXPECT_EQ(hl_->tones(), (std::vector<Tone>{{50, 2}, {400, 1}, {200, 1}}));
        }
    }
}

}  // namespace
}  // namespace tarvel::ui
