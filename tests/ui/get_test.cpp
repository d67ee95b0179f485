/*
 * Checks entry forms from the list of fields to the saved variables. XPNEWGET turns PGFIELD
 * descriptions into a PGFORM and works out columns and hot keys; XPRUNGET draws it, reads the
 * queued keys and returns how the form ended. Fields name public variables, so a test sets these
 * before building the form and reads them afterwards. Most key lists include a probe key whose
 * handler writes down the active field, which makes the path through the form visible as a string
 * of digits. Where the screen must be checked in the middle of a run, a hook does it when the key
 * queue is empty and then feeds the rest.
 */
#include "ui/get.hpp"

#include "platform/term/colour.hpp"
#include "platform/term/keys.hpp"
#include "platform/value/vars.hpp"
#include "ui/frame.hpp"
#include "ui/readers.hpp"
#include "ui/win.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;
using namespace term;

constexpr int P = K_F2;  // probe: writes down the number of the field being edited

class Form : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        PWDESC d;  // a window without frame over the top left corner: its rows and columns are the screen's
        d.top = 0;
        d.left = 0;
        d.height = 20;
        d.width = 60;
        XPWOPEN(d);
        // The active field's cargo holds its number in the list, counted from 1. "?" marks a probe
        // pressed while no field is active.
        SETKEY(P, Value::block([this](std::span<Value>) {
            Get* g = GETACTIVE();
            trace += g ? std::to_string(g->cargo.num().to_int()) : "?";
            return Value();
        }));
    }
    void TearDown() override {
        // The handler holds a pointer to this fixture, so it must be gone before the fixture is.
        SETKEY(P, Value());
        UiTest::TearDown();
    }
    // The last argument is the name of a public variable, or an empty Value for labels and
    // buttons, which have none.
    static PGFIELD field(int row, int col, std::string_view label, Value var) {
        PGFIELD f;
        f.label_row = row;
        f.label_col = col;
        f.label = std::string(label);
        f.var = std::move(var);
        return f;
    }
    // Runs one form from start to end with the keys queued beforehand. Trace and tones are cleared
    // first, so the cases of a table don't see each other's. The key list has to end the form
    // itself, by F10, Esc or a button, or the read would still be waiting.
    FormResult run(const std::vector<PGFIELD>& fields, const std::vector<int>& keys) {
        trace.clear();
        hl_->clear_tones();
        PGFORM form = XPNEWGET(fields);
        for (int k : keys) hl_->feed(k);
        FormResult r = XPRUNGET(form);
        // A key left over means that the form ended earlier than the case expects.
        EXPECT_EQ(hl_->pending(), 0u);
        EXPECT_EQ(running_form(), nullptr);
        return r;
    }
    static Attr entry(int e) { return colour_attr(PWGETONECOLOR(e)); }
    static Value get(const char* name) { return Vars::global().get(name); }
    static void set(const char* name, Value v) { Vars::global().make_public(name, std::move(v)); }
    static Value action(std::function<Value()> fn) {
        return Value::block([fn](std::span<Value>) { return fn(); });
    }

    std::string trace;
};

TEST_F(Form, LayoutLabelsAndFieldOrder) {
    for (const char* v : {"K", "N", "S", "M"}) set(v, "ab");
    set("L", true);
    std::vector<PGFIELD> f = {
        field(1, 1, "~Код района"_cp, "K"),       // 10 characters
        field(2, 1, "~Номер договора"_cp, "N"),   // 14
        field(3, 1, "С~умма:"_cp, "S"),           // 6, never enabled
        field(4, 1, "~Месяц"_cp, "M"),            // 5, input 2 columns after the label
        field(5, 1, "Итоги"_cp, Value()),         // a label only
        field(6, 1, "~Льгота"_cp, "L"),           // a check box
    };
    f[2].when = false;
    f[3].input_col = 2;
    f[3].col_is_offset = true;
    f[5].reader = RD_CHECK;
    PGFORM form = XPNEWGET(f);
    // The common column is the label column 1 + the longest label 14 + 1 blank = 16. The "~" is
    // not counted in a label's length.
    EXPECT_EQ(form.fields[0].input_col, 16);
    EXPECT_EQ(form.fields[1].input_col, 16);
    EXPECT_EQ(form.fields[2].input_col, 16);
    // An offset counts from the end of the field's own label: 1 + 5 + 2 = 8.
    EXPECT_EQ(form.fields[3].input_col, 8);
    // A check box puts "[√] " where the label was, so the label moves four columns right, from 1
    // to 5.
    EXPECT_EQ(form.fields[5].input_col, 1);
    EXPECT_EQ(form.fields[5].label_col, 5);
    // Counted from 1 in the text without "~": the second letter of "Сумма:" is the hot one.
    EXPECT_EQ(form.fields[2].hot_pos, 2);
    // The Alt hot keys: Russian letters by their key (К is R, Н is Y), the field without one 0.
    EXPECT_EQ(form.alt_keys[0], static_cast<char>(K_ALT_R - kAltBase));
    EXPECT_EQ(form.alt_keys[1], static_cast<char>(K_ALT_Y - kAltBase));
    EXPECT_EQ(form.alt_keys[4], '\0');

    bool seen = false;
    // Runs once the Down queued below has been used up, so the second field is active and the
    // colours are those of a form in use. The flag keeps later waits from feeding the keys again.
    on_wait([&] {
        if (!seen) {
            seen = true;
            EXPECT_EQ(attr(1, 1), entry(19));  // the hot letter
            EXPECT_EQ(attr(1, 2), entry(2));
            EXPECT_EQ(attr(3, 2), entry(19));
            EXPECT_EQ(attr(2, 16), entry(24));  // the field being edited
            EXPECT_EQ(attr(1, 16), entry(17));
            EXPECT_EQ(attr(3, 16), entry(10));  // disabled
            // P between the steps notes 2, then 4 and 6, then 1 after the last Down.
            hl_->feed({P, K_DOWN, P, K_DOWN, P, K_DOWN, P, K_F10});
        }
    });
    trace.clear();
    hl_->feed({K_DOWN});
    FormResult r = XPRUNGET(form);
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(cells(1, 1, 17), "Код района     ab");
    EXPECT_EQ(cells(4, 1, 9), "Месяц  ab");
    EXPECT_EQ(cells(5, 1, 5), "Итоги");
    EXPECT_EQ(cells(6, 1, 10), "[√] Льгота");
    // The disabled field and the label only are passed over; the ring goes round.
    EXPECT_EQ(trace, "2461");
}

TEST_F(Form, WhenDecidesWhichFieldsAreEntered) {
    struct Case {
        const char* name;
        std::vector<bool> when;
        std::vector<int> keys;
        std::string trace;
        bool cancelled;
    };
    // With a single field open, Down and Up both come back to it, hence "222". PgDn aims at the
    // last field and, finding it closed, searches upwards. With none open no key is read, and the
    // result counts as cancelled.
    const Case cases[] = {
        {"only the second: start and Down land on it", {false, true, false}, {P, K_DOWN, P, K_UP, P, K_F10}, "222",
         false},
        {"PgDn to a disabled last field goes up to the one before", {true, true, false}, {K_PGDN, P, K_F10}, "2", false},
        {"no field can be entered: the form ends at once", {false, false, false}, {}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PGFIELD> f;
        for (int i = 0; i < 3; ++i) {
            std::string name(1, static_cast<char>('A' + i));
            set(name.c_str(), "x");
            f.push_back(field(i + 1, 1, "Поле"_cp, Value(name)));
            f.back().when = static_cast<bool>(c.when[static_cast<std::size_t>(i)]);
        }
        FormResult r = run(f, c.keys);
        EXPECT_EQ(trace, c.trace);
        EXPECT_EQ(r.cancelled, c.cancelled);
    }
}

TEST_F(Form, PushButtons) {
    int presses = 0;
    std::vector<PGFIELD> f = {field(1, 1, "~Адрес"_cp, "A"), field(3, 2, "~Записать"_cp, Value()),
                              field(3, 14, "~Отмена"_cp, Value()), field(3, 24, "~Ничего"_cp, Value())};
    f[1].reader = RD_BUTTON;
    // A button acts on what its action returns: PK_SAVE ends the form as saved, PK_CANCEL as
    // cancelled.
    f[1].cargo = action([] { return Value(PK_SAVE); });
    f[2].reader = RD_BUTTON;
    // The cargo can also be a pair of action and key. 27 is Esc, so Esc in an unchanged field runs
    // this action, as the count of presses shows.
    f[2].cargo = Value::array({action([&] {
                                   ++presses;
                                   return Value(PK_CANCEL);
                               }),
                               Value(27)});
    f[3].reader = RD_BUTTON;  // no action: three tones
    struct Case {
        const char* name;
        std::vector<int> keys;
        bool saved, cancelled;
        std::string a;
        int presses;
        std::string trace = "";
    };
    // A typed 'x' goes in at the start and the field keeps its length of 5, so "abc  " becomes
    // "xabc ". In the "43" case Up wraps from field 1 to the last button, Enter there just beeps,
    // and Left then acts as Up to field 3. Alt with J, the key of "О", moves to "Отмена" without
    // pressing it, so the count stays 0.
    const Case cases[] = {
        {"Enter on a button that returns 401 saves", {'x', K_DOWN, K_ENTER}, true, false, "xabc ", 0},
        {"a button that returns 400 puts the fields back and cancels", {'x', K_DOWN, K_DOWN, K_ENTER}, false, true,
         "abc  ", 1},
        {"Esc on an unchanged field presses the Esc button", {K_ESC}, false, true, "abc  ", 1},
        {"Esc on a changed field puts it back first", {'x', K_ESC, P, K_ESC}, false, true, "abc  ", 1, "1"},
        {"a button without action beeps and keeps the cursor", {K_UP, K_ENTER, P, K_LEFT, P, K_F10}, true, false,
         "abc  ", 0, "43"},
        {"Right on a button acts as Down", {K_DOWN, K_RIGHT, P, K_F10}, true, false, "abc  ", 0, "3"},
        {"Alt with a button's hot letter goes to it", {K_ALT_J, P, K_F10}, true, false, "abc  ", 0, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("A", "abc  ");
        presses = 0;
        FormResult r = run(f, c.keys);
        EXPECT_EQ(r.saved, c.saved);
        EXPECT_EQ(r.cancelled, c.cancelled);
        // Cancelling reports Esc as the last key even where Enter on the button caused it.
        if (c.cancelled) {
            EXPECT_EQ(r.last_key, K_ESC);
        }
        EXPECT_EQ(get("A").text(), c.a);
        EXPECT_EQ(presses, c.presses);
        EXPECT_EQ(trace, c.trace);
        // The trace "43" belongs to the one case that presses the button without an action, so the
        // tones are compared there.
        if (c.trace == "43") {
            EXPECT_EQ(hl_->tones(), (std::vector<Tone>{{400, 1}, {800, 1}, {400, 1}}));
        }
    }
    // The look: " text " in entry 20 (the Esc button 21), its hot letter in 22, the shadow in 23.
    set("A", "abc  ");
    bool seen = false;
    on_wait([&] {
        if (!seen) {
            seen = true;
            // The eight letters with a blank on both sides take columns 2 to 11, and the shadow
            // stands in column 12. The row below has it one column further right, under 3 to 12.
            EXPECT_EQ(cells(3, 2, 11), " Записать ▄");
            EXPECT_EQ(cells(4, 3, 10), "▀▀▀▀▀▀▀▀▀▀");
            EXPECT_EQ(attr(3, 2), entry(20));
            EXPECT_EQ(attr(3, 3), entry(22));
            // The second button looks different because Esc is its key.
            EXPECT_EQ(attr(3, 14), entry(21));
            EXPECT_EQ(attr(4, 3), entry(23));
            // Without this key the form would go on waiting, since nothing else is queued.
            hl_->feed(K_F10);
        }
    });
    PGFORM form = XPNEWGET(f);
    EXPECT_TRUE(XPRUNGET(form).saved);
}

TEST_F(Form, DropDownList) {
    std::vector<PGFIELD> f = {field(1, 1, "~Вид"_cp, "D")};
    f[0].reader = RD_LIST;
    // The list's cargo is its width, the values, their prompts and which of them are enabled; the
    // three arrays match by position. Value 2 is disabled here.
    f[0].cargo = Value::array({Value(8), Value::array({Value(1), Value(2), Value(3)}),
                               Value::array({Value("~Один"_cp), Value("~Два"_cp), Value("~Три"_cp)}),
                               Value::array({Value(true), Value(false), Value(true)})});
    struct Case {
        const char* name;
        int start;
        std::vector<int> keys;
        int result;
    };
    // From 1 Space skips the disabled 2 and gives 3; from 3 it wraps to 1. A letter opens the list
    // and is then tried as a hot letter, so "т" picks "Три" in one stroke, and 'n' does so because
    // it shares that key. 'z' matches nothing, which leaves the list open for Esc to close.
    const Case cases[] = {
        {"Space steps over a disabled value", 1, {K_SPACE, K_F10}, 3},
        {"Space on the last wraps to the first", 3, {K_SPACE, K_F10}, 1},
        {"Esc after a change goes back", 3, {K_SPACE, K_ESC, K_F10}, 3},
        {"a letter opens the list, where it is a hot letter", 1, {static_cast<unsigned char>("т"_cp[0]), K_F10}, 3},
        {"the same key in the Latin layout", 1, {'n', K_F10}, 3},
        {"Esc in the list keeps the value", 3, {'z', K_ESC, K_F10}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("D", c.start);
        FormResult r = run(f, c.keys);
        EXPECT_TRUE(r.saved);
        EXPECT_EQ(get("D").num().to_int(), c.result);
        // A change that Esc has taken back does not count as an update: start and result are both
        // 3 in that case.
        EXPECT_EQ(r.updated, c.start != c.result);
    }
    // A value not among the values shows the first prompt, the marker after the field.
    set("D", 9);
    PGFORM form = XPNEWGET(f);
    // With true the form is drawn and the call returns without reading keys.
    XPRUNGET(form, true);
    // The field begins at 1 + 3 + 1 = 5 and is 8 wide, so the marker lands in column 13.
    EXPECT_EQ(cells(1, 5, 9), "Один    ►");
    EXPECT_EQ(attr(1, 5), entry(17));
    EXPECT_EQ(attr(1, 13), entry(19));
}

// The cursor stands in the active field whatever field it comes from: from the button into the list by Down
// round the ring and by PgUp, and back.
TEST_F(Form, CursorFollowsTheActiveField) {
    set("D", 1);
    set("A", "abc  ");
    std::vector<PGFIELD> f = {field(1, 1, "~Вид"_cp, "D"), field(2, 1, "~Адрес"_cp, "A"),
                              field(4, 10, "~Создание"_cp, Value())};
    f[0].reader = RD_LIST;
    f[0].cargo = Value::array({Value(8), Value::array({Value(1), Value(2)}),
                               Value::array({Value("~Один"_cp), Value("~Два"_cp)})});
    f[2].reader = RD_BUTTON;
    f[2].cargo = action([] { return Value(PK_SAVE); });
    std::vector<std::string> at;
    // The handler runs inside the key read, so the last frame is what the user would see at that
    // moment. A cursor without a shape adds " hidden" and so fails the comparison.
    SETKEY(K_F3, Value::block([&](std::span<Value>) {
        const term::Frame& fr = hl_->last_frame();
        at.push_back(std::to_string(fr.cursor_row) + "," + std::to_string(fr.cursor_col) +
                     (fr.cursor_shape ? "" : " hidden"));
        return Value();
    }));
    // The five F3 stops are the list, the button after PgDn, the list after Down wraps, the list
    // again after PgDn and PgUp, and the text field after Down.
    run(f, {K_F3, K_PGDN, K_F3, K_DOWN, K_F3, K_PGDN, K_PGUP, K_F3, K_DOWN, K_F3, K_F10});
    // The handler refers to the local list of positions and must not outlive it.
    SETKEY(K_F3, Value());
    // The list and the text at the common input column 7, the button's label from (4, 11).
    EXPECT_EQ(at, (std::vector<std::string>{"1,7", "4,11", "1,7", "1,7", "2,7"}));
}

TEST_F(Form, CheckBoxRadioGroupUserPairAndTextBox) {
    int helps = 0;
    Vars::global().make_public("PBHELP", action([&] {
                                   ++helps;
                                   return Value();
                               }));
    std::vector<PGFIELD> f = {field(1, 1, "~Льгота"_cp, "L"), field(2, 1, "~Выбор"_cp, "R"),
                              field(6, 1, "~Код"_cp, "U"), field(7, 1, "~Текст"_cp, "T")};
    f[0].reader = RD_CHECK;
    f[1].reader = RD_RADIO;
    // An option is its row, the column of its mark, its text and whether it can be chosen.
    auto option = [](int r, std::string_view text, bool on) {
        return Value::array({Value(r), Value(10), Value(text), Value(on)});
    };
    f[1].cargo = Value::array({option(2, "Первый"_cp, true), option(3, "Второй"_cp, false), option(4, "Третий"_cp, true)});
    f[2].reader = RD_USER;
    // The pair's first callback draws the value, which it gets as its third argument; the second
    // edits, getting the value first and returning the new one. Adding 1 makes the number of edit
    // calls countable.
    f[2].cargo = Value::array({Value::block([](std::span<Value> a) {
                                   term::con().out("<" + std::to_string(a[2].num().to_int()) + ">");
                                   return Value();
                               }),
                               Value::block([](std::span<Value> a) { return Value(a[0].num() + Num(1)); })});
    f[3].reader = RD_TEXTBOX;
    f[3].cargo = Value::array({Value(12), Value(1), Value(6)});
    struct Case {
        const char* name;
        std::vector<int> keys;
        bool l;
        int r, u;
        std::string t;
        int tones = 0;
        std::string trace = "";
    };
    const int D = K_DOWN;
    // Going up from field 1 wraps to the text box and then to the user pair. Passing the text box
    // is enough to pad its text to six characters, hence "abc   " in those cases. Enter and 'x'
    // are two edits, 5 + 2 = 7. In the group Down goes from option 1 to 3, past the disabled 2,
    // and two Rights lead to 3 and back to 1. The three tones are the click of a choice; taking it
    // back with Esc adds none.
    const Case cases[] = {
        {"Space ticks the box with a click", {K_SPACE, K_F10}, true, 1, 5, "abc", 3},
        {"Esc after a change unticks it, Enter moves on", {K_SPACE, K_ESC, K_ENTER, P, K_F10}, false, 1, 5, "abc",
         3, "2"},
        {"Down in the group passes the disabled option, Space chooses", {D, D, K_SPACE, K_F10}, false, 3, 5, "abc",
         3},
        {"Right wraps, Enter on the chosen option moves on", {D, K_RIGHT, K_RIGHT, K_ENTER, P, K_F10}, false, 1, 5,
         "abc", 0, "3"},
        {"Enter on another option chooses it", {D, D, K_ENTER, K_F10}, false, 3, 5, "abc", 3},
        {"Up from the first option goes to the previous field", {D, K_UP, P, K_F10}, false, 1, 5, "abc", 0, "1"},
        {"Esc after a choice puts it back", {D, D, K_SPACE, K_ESC, K_F10}, false, 1, 5, "abc", 3},
        {"Enter and a character call the edit callback", {K_UP, K_UP, K_ENTER, 'x', K_F10}, false, 1, 7, "abc   "},
        {"F1 in the user pair opens help once", {K_UP, K_UP, K_F1, K_F10}, false, 1, 5, "abc   "},
        {"Esc after an edit puts the value back", {K_UP, K_UP, K_ENTER, K_ESC, K_F10}, false, 1, 5, "abc   "},
        {"the text box types into the text", {K_UP, 'x', 'y', K_F10}, false, 1, 5, "xyabc "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("L", false);
        set("R", 1);
        set("U", 5);
        set("T", "abc");
        helps = 0;
        run(f, c.keys);
        EXPECT_EQ(get("L").logical(), c.l);
        EXPECT_EQ(get("R").num().to_int(), c.r);
        EXPECT_EQ(get("U").num().to_int(), c.u);
        EXPECT_EQ(get("T").text(), c.t);
        EXPECT_EQ(static_cast<int>(hl_->tones().size()), c.tones);
        // The test goes by the name: the one case that begins with "F1" expects help, so renaming
        // it changes what is checked. Its U stays 5, so F1 is not handed on to the edit callback.
        EXPECT_EQ(helps, std::string(c.name).rfind("F1", 0) == 0 ? 1 : 0);
        EXPECT_EQ(trace, c.trace);
    }
    // A chosen option that is disabled shows the first enabled one as chosen.
    set("R", 2);
    set("L", true);
    PGFORM form = XPNEWGET(f);
    XPRUNGET(form, true);
    EXPECT_EQ(cells(2, 10, 10), "(*) Первый");
    EXPECT_EQ(cells(3, 10, 10), "( ) Второй");
    EXPECT_EQ(attr(3, 14), entry(9));
    EXPECT_EQ(cells(1, 1, 3), "[√]");
    // Column 7 is 1 + 5 + 1, from the five-letter labels; the six letters of the check box label
    // don't count. The 5 is what the last case of the table left in U.
    EXPECT_EQ(cells(6, 7, 4), "<5>►");
}

TEST_F(Form, KeyCallbackCommandsAndLiveFields) {
    // The form's key callback gives F3 a handler that answers "take the undo values" and F4 one that answers
    // "undo all"; the live list enables the second field as soon as it shows "Два".
    auto answer = [](int code) { return Value::block([code](std::span<Value>) { return Value(code); }); };
    // The callback is asked for a key and returns the block to run for it; an empty Value means it
    // has none.
    FormKeys keys = [&](int key, Get&) {
        return key == K_F3 ? answer(PK_SETUNDO) : key == K_F4 ? answer(PK_UNDOALL) : Value();
    };
    std::vector<PGFIELD> f = {field(1, 1, "~Адрес"_cp, "A"), field(2, 1, "~Вид"_cp, "D"), field(3, 1, "~Код"_cp, "C")};
    f[1].reader = RD_LIST;
    // A live list writes its variable at each change instead of on leaving, and the conditions of
    // the other fields are then looked at again.
    f[1].live = true;
    f[1].cargo = Value::array({Value(6), Value::array({Value(1), Value(2)}),
                               Value::array({Value("Один"_cp), Value("Два"_cp)})});
    // The condition reads the public variable, not the list on the screen, so it depends on the
    // value having been written already.
    f[2].when = GetCheck([](Get&) { return get("D").num() == Num(2); });
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::string a;
        int d;
    };
    // In the second case F3 makes "xabc " the new undo value while D is active. The 'y' typed into
    // A afterwards is what F4 takes back, so the 'x' survives.
    const Case cases[] = {
        {"undo all puts back the values of the start", {'x', K_DOWN, K_F4, K_F10}, "abc  ", 1},
        {"undo all after new undo values", {'x', K_DOWN, K_F3, K_UP, 'y', K_DOWN, K_F4, K_F10}, "xabc ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("A", "abc  ");
        set("D", 1);
        set("C", "c");
        trace.clear();
        // The form is built here rather than in run(), which has no way to pass the key callback.
        PGFORM form = XPNEWGET(f, 1, keys);
        for (int k : c.keys) hl_->feed(k);
        EXPECT_TRUE(XPRUNGET(form).saved);
        EXPECT_EQ(get("A").text(), c.a);
        EXPECT_EQ(get("D").num().to_int(), c.d);
        EXPECT_EQ(hl_->pending(), 0u);
    }
    // A live list: the third field is disabled until the list shows "Два", then recoloured and entered.
    set("D", 1);
    trace.clear();
    PGFORM form = XPNEWGET(f, 1, keys);
    XPRUNGET(form, true);
    EXPECT_EQ(attr(3, 7), entry(10));
    // The third field is still closed, so the second Down wraps from the list to field 1, noted by
    // the probe. The next Down returns to the list and Space sets it to 2, after which the queue
    // is empty and the hook runs.
    hl_->feed({K_DOWN, K_DOWN, P, K_DOWN, K_SPACE});
    bool checked = false;
    on_wait([&] {
        if (checked) return;
        checked = true;
        EXPECT_EQ(attr(3, 7), entry(17));  // while the list is still being edited
        // Field 3 is open by now, so Down reaches it instead of wrapping, which gives the "3" in
        // the trace.
        hl_->feed({K_DOWN, P, K_F10});
    });
    EXPECT_TRUE(XPRUNGET(form).saved);
    // Had the form never waited, the checks in the hook would have been passed over without a
    // failure.
    EXPECT_TRUE(checked);
    EXPECT_EQ(trace, "13");
    EXPECT_EQ(get("D").num().to_int(), 2);
}

TEST_F(Form, NestedFormKeepsTheOuterState) {
    FormResult inner_result;
    bool outer_updated_inside = false;
    PGFORM* outer_seen = nullptr;
    std::vector<PGFIELD> inner = {field(10, 1, "~Икс"_cp, "X")};
    std::vector<PGFIELD> outer = {field(1, 1, "~Адрес"_cp, "A"), field(3, 2, "~Вложенная"_cp, Value()),
                                  field(4, 1, "~Город"_cp, "C")};
    outer[1].reader = RD_BUTTON;
    // The action runs a whole second form inside the outer one's key read. Both take keys from the
    // same queue, so a case lists the inner form's keys between the Enter that opens it and the
    // probe.
    outer[1].cargo = action([&] {
        // Taken before the inner form starts, so this is the outer form.
        outer_seen = running_form();
        PGFORM f = XPNEWGET(inner);
        inner_result = XPRUNGET(f);
        // Asked after the inner form has ended: the answer must be that of the outer form, changed
        // by the 'x' typed into its first field.
        outer_updated_inside = UPDATED();
        return Value();
    });
    struct Case {
        const char* name;
        std::vector<int> keys;
        bool inner_saved;
        std::string x;
    };
    // X is three characters long, so 'q' pushes the 'z' out and gives "qxy". The Esc of the second
    // case ends the inner form alone; the outer one goes on and is saved by F10.
    const Case cases[] = {
        {"the inner form saved", {'x', K_DOWN, K_ENTER, 'q', K_F10, P, K_F10}, true, "qxy"},
        {"the inner form cancelled", {'x', K_DOWN, K_ENTER, K_ESC, P, K_F10}, false, "xyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("A", "abc  ");
        set("C", "c");
        set("X", "xyz");
        // Reset so that a result from the case before can't pass for one of this case.
        inner_result = {};
        FormResult r = run(outer, c.keys);
        EXPECT_EQ(inner_result.saved, c.inner_saved);
        EXPECT_EQ(inner_result.cancelled, !c.inner_saved);
        if (!c.inner_saved) {
            EXPECT_EQ(inner_result.last_key, K_ESC);
        }
        EXPECT_EQ(get("X").text(), c.x);
        // Back in the outer form: on the button, its changed flag kept, then saved.
        EXPECT_EQ(trace, "2");
        EXPECT_NE(outer_seen, nullptr);
        EXPECT_TRUE(outer_updated_inside);
        EXPECT_TRUE(r.saved);
        EXPECT_TRUE(r.updated);
        EXPECT_EQ(get("A").text(), "xabc ");
    }
}

}  // namespace
}  // namespace tarvel::ui
