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
        SETKEY(P, Value::block([this](std::span<Value>) {
            trace += GETACTIVE() ? GETACTIVE()->name : "?";
            return Value();
        }));
    }
    void TearDown() override {
        SETKEY(P, Value());
        UiTest::TearDown();
    }
    void reset_values() {
        auto& v = Vars::global();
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
        rr.exit = r.saved ? GE_WRITE : r.cancelled ? GE_ESCAPE : GE_NOEXIT;
        rr.last_key = r.last_key;
        rr.updated = r.updated;
        return rr;
    }
    ReadResult run_plain(const std::vector<int>& keys) {
        GetList gets{std::make_shared<Get>(1, 10, var_block("A"), "A"),
                     std::make_shared<Get>(2, 10, var_block("B"), "B", "9999.99"),
                     std::make_shared<Get>(3, 10, var_block("C"), "C")};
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
        std::string form_trace, plain_trace;
        char form_end, plain_end;
        std::string a;  // A afterwards
        std::string b;  // B afterwards
        bool beep = false;
    };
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
            reset_values();
            ReadResult r = form ? run_form(c.keys) : run_plain(c.keys);
            EXPECT_EQ(trace, form ? c.form_trace : c.plain_trace);
            char end = r.saved() ? 'S' : r.cancelled() ? 'C' : 'E';
            EXPECT_EQ(end, form ? c.form_end : c.plain_end);
            if (end == 'C') EXPECT_EQ(r.last_key, K_ESC);
            EXPECT_EQ(Vars::global().get("A").text(), c.a);
            std::string b = str(Vars::global().get("B").num(), 7, 2);
            EXPECT_EQ(b.substr(b.find_first_not_of(' ')), c.b);
            if (end != 'E') EXPECT_EQ(hl_->pending(), 0u);
            while (hl_->pending() > 0) con().inkey();
            const std::vector<Tone> beep = {{200, 1}, {200, 1}};
            EXPECT_EQ(hl_->tones(), c.beep ? beep : std::vector<Tone>());
        }
    }
}

}  // namespace
}  // namespace tarvel::ui
