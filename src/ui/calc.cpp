/*
 * Runs a pop-up calculator with a ten-line tape and a memory, whose state is kept in a file
 * between runs. CALC opens the window and hands one key after another to calc_key until Esc or
 * F10. Keys change the entry, show derives the display and the value from it, and calculate joins
 * it to the accumulator by the pending operator. These steps share the one CalcState of
 * calc_state() and the Runtime of rt(). INITCALC must come first, since it loads the state and
 * sets the hot keys; UNLOADCALC removes the keys and writes the file if the calculator was used.
 */
#include "ui/calc.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sys/fileio.hpp"
#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "ui/fieldedit.hpp"
#include "ui/frame.hpp"
#include "ui/memo.hpp"
#include "ui/reader.hpp"
#include "ui/registry.hpp"
#include "ui/win.hpp"

// The state file "lumbo.set": exactly 600 bytes, a sequence of fields, each one length byte L and L bytes,
// or the single byte 255 for nothing:
//   1. the total: L = 8, the number of bytes of all fields (this one included);
//   2. the ten tape lines, each a text field (the line) and a number field (its value);
//   3. the entry and the display (text fields);
//   4. the display value, the tape count, the accumulator, the memory, the pending operator and the decimals
//      mode (number fields);
//   5. the flags result shown, tape shown and display full, each L = 1 and "1" or "0";
//   6. the window's row and column (number fields);
//   7. blanks up to 600 bytes.
// A number field is L = 8 and an IEEE 754 double, least significant byte first. A file of another size, or
// whose fields do not end exactly at the total, gives the start values.

namespace tarvel::ui {

namespace {

constexpr int kDisplayWidth = 31;
// Typing stops two places short of the display's width. With 21 digits the text is 27 long; the
// 22nd brings another separator and makes it 29, which is full, and a minus sign set afterwards
// still fits.
constexpr int kDisplayFull = 29;
constexpr int kTapeWidth = 33;
// The sizes include the frame: 33 + 2 columns, 12 + 2 rows, and ten rows more when the tape is
// shown.
constexpr int kWidth = 35, kSmall = 14, kLarge = 24;
const std::string kSeparator(kTapeWidth, '\xC4');  // "─"

// State of this run that does not go into the file. `field` is borrowed from the reader and set
// just while CALC runs.
struct Runtime {
    bool installed = false;  // the hot keys are installed
    bool used = false;       // the calculator was opened in this run
    int window = 0;
    Get* field = nullptr;    // the field being edited (capture mode)
    bool numlock_hook = false;
};
Runtime& rt() {
    static Runtime r;
    return r;
}

term::Attr entry_attr(int entry) { return term::colour_attr(PWGETONECOLOR(entry)); }

// An empty entry counts as zero.
Num value_of(std::string_view entry) { return Num::val(entry.empty() ? std::string_view("0") : entry); }

// ---- the file ------------------------------------------------------------------------------------------

void put_double(std::string& out, double d) {
    // A number takes nine bytes in the file: the length byte 8 and the eight bytes of the double.
    unsigned char b[8];
    std::memcpy(b, &d, 8);
    out += static_cast<char>(8);
    for (int i = 0; i < 8; ++i) out += static_cast<char>(b[i]);  // the host is little-endian
}
void put_num(std::string& out, const std::optional<Num>& n) {
    if (!n) out += static_cast<char>(255);
    else put_double(out, n->to_double());
}
void put_text(std::string& out, const std::optional<std::string>& s) {
    if (!s) {
        out += static_cast<char>(255);
        return;
    }
    // Cut at 254 because a length byte of 255 would be read back as nothing.
    std::string t = s->substr(0, 254);
    out += static_cast<char>(t.size());
    out += t;
}
void put_flag(std::string& out, bool f) {
    out += static_cast<char>(1);
    out += f ? '1' : '0';
}

// Takes the fields off the bytes in order. `ok` goes false at the first error and does not
// recover, so calc_from_bytes can read everything and test it once at the end. Byte 255 also gives
// nothing, but is no error in itself.
struct Reader {
    std::string_view b;
    std::size_t pos = 0;
    bool ok = true;
    // A field's bytes; nothing for the byte 255.
    std::optional<std::string_view> field() {
        if (pos >= b.size()) return ok = false, std::nullopt;
        unsigned char l = static_cast<unsigned char>(b[pos++]);
        if (l == 255) return std::nullopt;
        // The length byte may claim more than is left; the test comes before the bytes are taken.
        if (pos + l > b.size()) return ok = false, std::nullopt;
        std::string_view f = b.substr(pos, l);
        pos += l;
        return f;
    }
    std::optional<double> number() {
        auto f = field();
        if (!f) return std::nullopt;
        if (f->size() != 8) return ok = false, std::nullopt;
        double d;
        std::memcpy(&d, f->data(), 8);
        // An infinity or a NaN would spoil later arithmetic, so it makes the whole file invalid.
        if (!std::isfinite(d)) ok = false;
        return d;
    }
    std::optional<std::string> text() {
        auto f = field();
        return f ? std::optional<std::string>(std::string(*f)) : std::nullopt;
    }
    bool flag() {
        auto f = field();
        // Unlike a number or a text, a flag may not be nothing.
        if (!f || f->size() != 1 || ((*f)[0] != '1' && (*f)[0] != '0')) return ok = false;
        return (*f)[0] == '1';
    }
};

// ---- the display ---------------------------------------------------------------------------------------

// Groups of three digits of the integer part separated by "'".
std::string grouped(std::string_view digits) {
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        // A mark goes before a digit when the digits from there on are a multiple of three: in
        // "1234567" six remain at the second digit and three at the fifth, which gives 1'234'567.
        // The test of `i` prevents a mark at the very start.
        if (i > 0 && (n - i) % 3 == 0) out += '\'';
        out += digits[static_cast<std::size_t>(i)];
    }
    return out;
}

// The entry cut for a shown result by the decimals mode (the entry keeps its sign).
std::string cut_result(std::string e, int decimals) {
    auto dot = e.find('.');
    if (dot == std::string::npos) return e;
    // Digits are cut off, not rounded: "12.987" becomes "12" in mode 0 and "12.98" in mode 2,
    // where "12.9" is filled up to "12.90".
    if (decimals == 0) return e.substr(0, dot);
    if (decimals == 2) {
        e = e.substr(0, dot + 3);
        while (e.size() < dot + 3) e += '0';
        return e;
    }
    // Keeps the point and up to 15 decimals, then drops trailing zeros and a point left bare:
    // "2.500" becomes "2.5" and "3.000" becomes "3".
    e = e.substr(0, dot + 16);
    while (!e.empty() && e.back() == '0') e.pop_back();
    if (!e.empty() && e.back() == '.') e.pop_back();
    return e;
}

// The display text of an entry.
std::string display_of(const std::string& entry, bool result, int decimals) {
    std::string e = entry;
    // The sign is taken off so that grouping counts digits alone, and is put back last. The result
    // "-1234.5" in mode 2 is cut to "1234.50" and shown as -1'234.50.
    const bool neg = !e.empty() && e[0] == '-';
    if (neg) e.erase(0, 1);
    if (e.empty()) e = "0";
    if (result) {
        e = cut_result(e, decimals);
        // cut_result leaves a number without a point alone, so a whole result gets its two
        // decimals here.
        if (decimals == 2 && e.find('.') == std::string::npos) e += ".00";
    }
    auto dot = e.find('.');
    std::string whole = e.substr(0, dot);
    // An entry that starts with the point, such as ".5", is shown as 0.5.
    if (whole.empty()) whole = "0";
    std::string out = grouped(whole) + (dot == std::string::npos ? std::string() : e.substr(dot));
    return neg ? "-" + out : out;
}

// A number as the entry: with as many decimals as fit in the display's width, trailing zeros dropped;
// false when it does not fit.
bool number_text(Num n, std::string& out) {
    // Stops at one decimal, not none: the point is what ends the stripping of zeros below, so
    // "100.0" becomes "100" and not "1".
    for (int d = 12; d >= 1; --d) {
        std::string s = n.to_text(d);
        if (static_cast<int>(s.size()) > kDisplayWidth) continue;
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        // A tiny negative number whose kept decimals are all zero would otherwise show as minus
        // zero.
        if (s == "-0") s = "0";
        out = s;
        return true;
    }
    return false;
}

const char* mode_label(int decimals) {
    switch (decimals) {
    case 0: return "  Pубли  ";
    case 15: return " Научный ";
    default: return " Копейки ";
    }
}

// The keys of the window: (row below the tape, column, label, rows it spans).
struct Button {
    int row, col;
    std::string label;
    int span = 1;
};

// The position in this list is the button's number in button_of and draw_keys, so a new button in
// the middle shifts the numbers used there. The labels are built anew each time because the mode
// button shows the current decimals mode.
std::vector<Button> buttons(const CalcState& s) {
    auto one = [](int ch) { return std::string(" ") + static_cast<char>(ch) + "  "; };
    return {
        {3, 1, " MR "}, {3, 6, " M- "}, {3, 11, " M+ "}, {3, 17, "   "}, {3, 21, " / "}, {3, 25, " * "},
        {3, 29, " - "}, {5, 1, " MC "}, {5, 6, " C  "}, {5, 11, std::string(" ё  "_cp)}, {5, 17, " 7 "},
        {5, 21, " 8 "}, {5, 25, " 9 "}, {5, 29, " + ", 3}, {7, 1, one(17)},
        {7, 6, text::to_cp866(mode_label(s.decimals))}, {7, 17, " 4 "}, {7, 21, " 5 "}, {7, 25, " 6 "},
        {9, 6, one(24)}, {9, 17, " 1 "}, {9, 21, " 2 "}, {9, 25, " 3 "}, {9, 29, " = ", 3}, {11, 1, one(27)},
        {11, 6, one(25)}, {11, 11, one(26)}, {11, 17, " 0     "}, {11, 25, " . "},
    };
}

// The button of a key (-1 for none).
int button_of(int k) {
    // The numbers are positions in the list of buttons(). Keys without a button there, such as F4,
    // F9, F10 and Esc, give -1 and flash nothing. Blank and F5 to F7 share the mode button.
    switch (k) {
    case term::K_INS: return 0;
    case term::K_HOME: return 1;
    case term::K_PGUP: return 2;
    case '/': return 4;
    case '*': return 5;
    case '-': return 6;
    case term::K_DEL: return 7;
    case term::K_END: case 'C': case 'c': case 0x91: case 0xE1: return 8;
    case term::K_PGDN: return 9;
    case '7': return 10;
    case '8': return 11;
    case '9': return 12;
    case '+': return 13;
    case term::K_BS: return 14;
    case ' ': case term::K_F5: case term::K_F6: case term::K_F7: return 15;
    case '4': return 16;
    case '5': return 17;
    case '6': return 18;
    case term::K_UP: return 19;
    case '1': return 20;
    case '2': return 21;
    case '3': return 22;
    case '=': case term::K_ENTER: return 23;
    case term::K_LEFT: return 24;
    case term::K_DOWN: return 25;
    case term::K_RIGHT: return 26;
    case '0': return 27;
    case '.': return 28;
    default: return -1;
    }
}

// False also when another window is current, because drawing goes to the current window.
bool window_open() { return rt().window > 0 && PWCURWIN() == rt().window; }
// With the tape shown its lines take rows 0 to 9 and row 10 holds the separator, from which the
// display and the buttons are counted.
int base_row() { return calc_state().tape_shown ? 10 : 0; }

void draw_button(const Button& b, term::Attr a) {
    auto& c = term::con();
    const int r = base_row() + b.row;
    if (b.span == 1) {
        c.say(r, b.col, b.label, a);
        return;
    }
    const std::string blank(b.label.size(), ' ');
    // A tall button carries its label on the middle row: with a span of 3 that is the second row,
    // between two blank ones.
    for (int i = 0; i < b.span; ++i) c.say(r + i, b.col, i == b.span / 2 ? b.label : blank, a);
}

void draw_keys() {
    if (!window_open()) return;
    const CalcState& s = calc_state();
    auto list = buttons(s);
    for (std::size_t i = 0; i < list.size(); ++i) {
        term::Attr a = entry_attr(17);
        // Entry 27 marks what is in force: MR while the memory is not zero, and the button of the
        // pending operator.
        if (i == 0 && !s.memory.is_zero()) a = entry_attr(27);
        if ((i == 4 && s.op == '/') || (i == 5 && s.op == '*') || (i == 6 && s.op == '-') || (i == 13 && s.op == '+'))
            a = entry_attr(27);
        if (i == 3) a = entry_attr(27);  // the NumLock indicator: the console does not tell its state
        draw_button(list[i], a);
    }
}

void draw_display() {
    if (!window_open()) return;
    term::con().say(base_row() + 1, 1, text::padl(calc_state().display, kDisplayWidth), entry_attr(24));
}

void draw_tape() {
    if (!window_open() || !calc_state().tape_shown) return;
    auto& c = term::con();
    const CalcState& s = calc_state();
    for (int i = 0; i < 10; ++i) {
        const auto& line = s.tape[static_cast<std::size_t>(i)].first;
        c.say(i, 0, text::padr(line.value_or(""), kTapeWidth), entry_attr(10));
    }
    c.say(10, 0, kSeparator, entry_attr(10));
}

// Must follow each change of the entry, since the display and the value are derived from it here.
// A shown result is cut in the entry itself, so the digits dropped by the decimals mode do not
// come back when the mode is widened later.
void show() {
    CalcState& s = calc_state();
    if (s.result) s.entry = cut_result(s.entry, s.decimals);
    s.display = display_of(s.entry, s.result, s.decimals);
    s.value = value_of(s.entry);
    draw_display();
}

bool put_number(Num n) {
    std::string t;
    // The number has to fit twice: as plain text and as shown with group marks and the mode's
    // decimals. On failure there is a beep and the entry stays as it was.
    if (!number_text(n, t) || static_cast<int>(display_of(t, true, calc_state().decimals).size()) > kDisplayWidth) {
        error_beep();
        return false;
    }
    calc_state().entry = t;
    return true;
}

void add_tape(const std::string& line, Num value) {
    CalcState& s = calc_state();
    if (s.tape_count >= 10) {
        // A full tape turns its oldest line to the last place, where the new line then overwrites
        // it.
        std::rotate(s.tape.begin(), s.tape.begin() + 1, s.tape.end());
        s.tape_count = 9;
    }
    s.tape[static_cast<std::size_t>(s.tape_count++)] = {text::padl(line, kTapeWidth), value};
    draw_tape();
}

// Works strictly from left to right: 2 + 3 * 4 = gives 20, because the second operator first
// finishes the sum 5. The first operator merely moves the entry into the accumulator.
void calculate(int op) {
    CalcState& s = calc_state();
    const Num v = value_of(s.entry);
    if (s.op == 0) {
        s.acc = v;
    } else {
        // `fresh` means that a number was typed since the last result, so pressing + and then *
        // just changes the operator. The equals sign calculates in either case, so 5 + = adds the
        // shown 5 to itself and gives 10.
        bool fresh = !s.result;
        const int use = s.op;
        if (op == '=') s.op = 0, fresh = true;
        if (fresh) {
            const Num a = s.acc.value_or(Num());
            // Division by zero gives zero instead of an error.
            Num r = use == '+' ? a + v : use == '-' ? a - v : use == '*' ? a * v : v.is_zero() ? Num() : a / v;
            const std::string was = s.entry;
            if (put_number(r)) s.acc = r;
            else s.entry = was;
        }
    }
    // Makes the next digit start a new entry instead of adding to this number.
    s.result = true;
    s.op = op == '=' ? 0 : op;
    show();
    draw_keys();
}

// Flashes the key's button for a tenth of a second. The refresh must come before the sleep for the
// flash to be seen; draw_keys then restores the normal colours.
void press(int k) {
    int b = button_of(k);
    if (b < 0 || !window_open()) return;
    auto list = buttons(calc_state());
    draw_button(list[static_cast<std::size_t>(b)], entry_attr(24));
    term::con().refresh();
    term::con().sleep(0.1);
    draw_keys();
}

void status() {
    const bool field = rt().field != nullptr;
    std::string s = calc_state().tape_shown ? std::string("4Min 5Pубли 6Копейки 7Научный 9Лента "_cp)
                                            : std::string("4Max 5Pубли 6Копейки 7Научный "_cp);
    if (field) s += std::string("0Экспоpт"_cp);
    PSTAT(s);
}

void open_window() {
    CalcState& s = calc_state();
    auto& c = term::con();
    const int height = s.tape_shown ? kLarge : kSmall;
    PWDESC d;
    d.palette = 4;
    d.height = height;
    d.width = kWidth;
    d.title = std::string("Калькулятоp"_cp);
    d.frame = true;
    d.shadow = true;
    d.dim_below = true;
    const int board_rows = screen_rows() - 1;
    // A saved position may come from another screen size or from the smaller window, so it is
    // forced into range. With 24 usable rows and a height of 14, the default top is 5 and the
    // lowest allowed is 10.
    d.top = std::clamp(s.row.value_or((board_rows - height) / 2), 0, std::max(0, board_rows - height));
    d.left = std::clamp(s.col.value_or((c.cols() - kWidth) / 2), 0, std::max(0, c.cols() - kWidth));
    // The handle must be set before anything is drawn, because window_open compares it with the
    // current window.
    rt().window = XPWOPEN(d);
    s.row = d.top;
    s.col = d.left;
    status();
    draw_tape();
    draw_keys();
    show();
}

// XPWCLOSE closes the current window, so the calculator's own is selected first if another one is
// on top. Handle 0 then turns the drawing functions off.
void close_window() {
    if (rt().window > 0 && PWISOPEN(rt().window)) {
        if (PWCURWIN() != rt().window) PWSELECT(rt().window, true);
        XPWCLOSE();
    }
    rt().window = 0;
}

void move_window(int drow, int dcol) {
    CalcState& s = calc_state();
    auto& c = term::con();
    const auto before = c.outer();
    c.move(rt().window, before.top + drow, before.left + dcol);
    const auto after = c.outer();
    // An unchanged position means the console could not move the window any further. Otherwise the
    // place really reached is kept, not the one asked for.
    if (after.top == before.top && after.left == before.left) {
        error_beep();
        return;
    }
    s.row = after.top;
    s.col = after.left;
}

void choose_tape() {
    CalcState& s = calc_state();
    std::vector<std::string> items;
    for (int i = 0; i < s.tape_count; ++i) items.push_back(s.tape[static_cast<std::size_t>(i)].first.value_or(""));
    if (items.empty()) {
        error_beep();
        return;
    }
    // The menu opens on the newest line. Its answer counts from 1, so a line's index is one less,
    // and 0 or below means nothing was chosen.
    int chosen = ACHOICE(0, 0, std::min(9, s.tape_count - 1), kTapeWidth - 1, items, {}, s.tape_count, s.tape_count - 1);
    draw_tape();
    if (chosen > 0 && put_number(s.tape[static_cast<std::size_t>(chosen - 1)].second)) {
        // The chosen number counts as typed, so further digits are added to it.
        s.result = false;
        s.full = false;
        show();
    }
}

// Puts the entry into the field being edited, as if it had been typed there: true when the field took it.
// A text field gets the entry right-aligned to its width. What the field refuses (a value wider than the
// field, of another kind, or one its VALID refuses) leaves the field as it was, with a 400 Hz tone.
bool export_value() {
    Get* g = rt().field;
    if (!g) return false;
    const CalcState& s = calc_state();
    Value v;
    if (g->type() == 'C') {
        std::string t = text::alltrim(s.entry);
        if (static_cast<int>(t.size()) < g->width()) t = text::padl(t, static_cast<std::size_t>(g->width()));
        v = Value(t);
    } else {
        v = Value(value_of(s.entry));
    }
    if (!g->put_value(v)) {
        SOUND(400, 2);
        return false;
    }
    PGSETUPDATED(true);
    SOUND(2000, 2);
    return true;
}

// Does nothing while the calculator is open, so its hot keys cannot start a second one. CALC tests
// just whether a text was passed, not what it says.
Value hot_handler(bool capture) {
    return Value::block([capture](std::span<Value>) {
        if (calc_state().open) return Value();
        return capture ? CALC(std::string("Захват пеpеменной"_cp)) : CALC();
    });
}

}  // namespace

CalcState& calc_state() {
    static CalcState s;
    return s;
}

// The fields must be written in the order in which calc_from_bytes reads them. With ten tape lines
// of 33 characters, everything but the entry and the display takes 517 of the 600 bytes, which
// leaves 83 for those two and their length bytes.
std::string calc_file_bytes(const CalcState& s) {
    std::string body;
    for (const auto& [line, value] : s.tape) {
        put_text(body, line);
        put_num(body, value);
    }
    put_text(body, s.entry);
    put_text(body, s.display);
    put_num(body, s.value);
    put_num(body, Num(s.tape_count));
    put_num(body, s.acc);
    put_num(body, s.memory);
    put_num(body, Num(s.op));
    put_num(body, Num(s.decimals));
    put_flag(body, s.result);
    put_flag(body, s.tape_shown);
    put_flag(body, s.full);
    put_num(body, s.row ? std::optional<Num>(Num(*s.row)) : std::nullopt);
    put_num(body, s.col ? std::optional<Num>(Num(*s.col)) : std::nullopt);
    std::string out;
    // The 9 is the size of this field itself, so a body of 300 bytes gives a total of 309. The
    // blanks added below are not counted.
    put_double(out, static_cast<double>(9 + body.size()));
    out += body;
    if (out.size() < static_cast<std::size_t>(kCalcFileSize)) out.resize(kCalcFileSize, ' ');
    return out;
}

std::optional<CalcState> calc_from_bytes(std::string_view bytes) {
    if (bytes.size() != static_cast<std::size_t>(kCalcFileSize)) return std::nullopt;
    Reader r{bytes};
    CalcState s;
    auto total = r.number();
    if (!total) return std::nullopt;
    for (auto& [line, value] : s.tape) {
        line = r.text();
        value = Num::from_double(r.number().value_or(0));
    }
    s.entry = r.text().value_or("");
    s.display = r.text().value_or("");
    s.value = Num::from_double(r.number().value_or(0));
    // A missing count, operator or mode becomes -1, which the range checks below refuse, while a
    // missing value or memory simply becomes zero.
    s.tape_count = static_cast<int>(r.number().value_or(-1));
    // Nothing stays nothing here: an unset accumulator differs from one that holds zero.
    if (auto a = r.number()) s.acc = Num::from_double(*a);
    s.memory = Num::from_double(r.number().value_or(0));
    s.op = static_cast<int>(r.number().value_or(-1));
    s.decimals = static_cast<int>(r.number().value_or(-1));
    s.result = r.flag();
    s.tape_shown = r.flag();
    s.full = r.flag();
    if (auto v = r.number()) s.row = static_cast<int>(*v);
    if (auto v = r.number()) s.col = static_cast<int>(*v);
    // The end position must match the stored total, which catches fields that have shifted
    // although each of them could be read.
    if (!r.ok || static_cast<double>(r.pos) != *total) return std::nullopt;
    if (s.tape_count < 0 || s.tape_count > 10) return std::nullopt;
    if (s.op != 0 && s.op != '+' && s.op != '-' && s.op != '*' && s.op != '/') return std::nullopt;
    if (s.decimals != 0 && s.decimals != 2 && s.decimals != 15) return std::nullopt;
    return s;
}

// Handles one key and returns true when the calculator is to close. `exported` is set by F10
// alone.
bool calc_key(int k, bool& exported) {
    CalcState& s = calc_state();
    press(k);
    if ((k >= '0' && k <= '9') || k == '.') {
        if (s.result) {
            // The accumulator takes the number as shown, not with the digits cut from it. In the
            // two-decimal mode 10 / 3 + 1 = shows 3.33 after the plus, and the sum is 4.33.
            s.acc = value_of(s.entry);
            s.entry.clear();
            s.result = false;
            s.full = false;
        }
        if (s.full || (k == '.' && s.entry.find('.') != std::string::npos)) {
            error_beep();
            return false;
        }
        s.entry += static_cast<char>(k);
        show();
        // Tested after show, because the group marks count towards the length as well.
        if (static_cast<int>(s.display.size()) >= kDisplayFull) s.full = true;
        return false;
    }
    switch (k) {
    case '+': case '-': case '*': case '/':
        // The tape line must be written first, since calculate replaces the display and the value
        // it is made from.
        add_tape(s.display + static_cast<char>(k), s.value);
        calculate(k);
        return false;
    case '=': case term::K_ENTER:
        add_tape(s.display + "=", s.value);
        calculate('=');
        // One sum leaves several lines: 2 + 3 = gives "2+", "3=", the result and a separator, each
        // with its value for a later choice from the tape.
        add_tape(s.display, s.value);
        add_tape(kSeparator, Num());
        return false;
    case term::K_END: case 'C': case 'c': case 0x91: case 0xE1:  // "С" and "с" too
        // Clears the running sum but leaves the memory and the tape.
        s.entry.clear();
        s.acc.reset();
        s.op = 0;
        s.result = false;
        s.full = false;
        show();
        draw_keys();
        return false;
    case term::K_BS:
        if (s.entry.empty()) {
            error_beep();
            return false;
        }
        s.entry.pop_back();
        s.full = false;
        show();
        return false;
    case term::K_INS:
        if (put_number(s.memory)) s.result = false, s.full = false, show();
        return false;
    case term::K_HOME: s.memory -= s.value, draw_keys(); return false;
    case term::K_PGUP: s.memory += s.value, draw_keys(); return false;
    case term::K_DEL: s.memory = Num(), draw_keys(); return false;
    case term::K_PGDN:
        // The sign is a leading "-" in the entry, so it can be set before the first digit and
        // taken off again.
        if (!s.entry.empty() && s.entry[0] == '-') s.entry.erase(0, 1);
        else s.entry.insert(0, "-");
        show();
        return false;
    case term::K_UP: move_window(-4, 0); return false;
    case term::K_DOWN: move_window(4, 0); return false;
    case term::K_LEFT: move_window(0, -8); return false;
    case term::K_RIGHT: move_window(0, 8); return false;
    case term::K_F4:
        s.tape_shown = !s.tape_shown;
        // The height depends on the tape, so the window is closed and opened again at its kept
        // position.
        if (window_open()) close_window(), open_window();
        return false;
    // The blank key goes round the modes: 0, 2, 15 and back to 0. The mode keys leave the switch
    // by break, so that the display and the mode button are redrawn below.
    case ' ': s.decimals = s.decimals == 0 ? 2 : s.decimals == 2 ? 15 : 0; break;
    case term::K_F5: s.decimals = 0; break;
    case term::K_F6: s.decimals = 2; break;
    case term::K_F7: s.decimals = 15; break;
    case term::K_F9:
        if (s.tape_shown) choose_tape();
        else error_beep();
        return false;
    case term::K_F10:
        exported = export_value();
        // The calculator closes even when the field refuses the value; `exported` then stays false
        // and CALC returns nothing.
        return true;
    case term::K_ESC: return true;
    default: error_beep(); return false;
    }
    show();
    draw_keys();
    return false;
}

Value CALC(std::optional<std::string> capture) {
    CalcState& s = calc_state();
    if (s.open) return Value();
    s.open = true;
    rt().used = true;
    Get* active = GETACTIVE();
    // Set whether or not a capture was asked for, so F10 can export to the active field in both
    // cases.
    rt().field = active;
    const std::string saved_status = PSTAT();
    const std::string shift = TRAPSHIFT("PROCNUMLOCK", 8192);
    (void)shift;
    if (capture && active) {
        // A field with the focus gives what has been typed so far, another one its stored value.
        // Text is read as a number, and any other kind counts as zero.
        Value v = active->has_focus() ? active->buffer_value() : active->var_get();
        Num n = v.is_number() ? v.num() : v.is_text() ? Num::val(text::alltrim(v.text())) : Num();
        if (put_number(n)) s.result = false, s.full = false;
    }
    open_window();
    bool exported = false;
    for (;;) {
        int k = INKEYTRAP(0);
        if (calc_key(k, exported)) break;
    }
    close_window();
    PRESTSTAT(saved_status);
    TRAPSHIFT("");
    rt().field = nullptr;
    s.open = false;
    return exported ? Value(PK_REFRESH) : Value();
}

bool ISKEYCALCA(int key) { return key == term::K_ALT_F3 || key == term::K_F12; }

Value GETCALCAMB() { return hot_handler(true); }

// Does nothing before INITCALC or after UNLOADCALC. XPTRUN turns the keys off while a table waits
// for input and on again afterwards.
void SETCALCAMB(bool on) {
    if (!rt().installed) return;
    for (int k : {term::K_ALT_F3, term::K_F12}) SETKEY(k, on ? GETCALCAMB() : Value());
}

void INITCALC() {
    std::string bytes;
    auto& s = calc_state();
    // Kept so that a file with bad contents resets the sum and the tape but not the window's
    // place. When the file cannot be read at all, the state stays untouched.
    const auto row = s.row, col = s.col;
    if (sys::read_file(frame_text("PCEXEPATH") + std::string(kCalcFile), bytes)) {
        if (auto loaded = calc_from_bytes(bytes)) s = *loaded;
        else s = CalcState{}, s.row = row, s.col = col;
    }
    s.open = false;
    rt().installed = true;
    rt().used = false;
    for (int k : {term::K_ALT_F2, term::K_F11}) SETKEY(k, hot_handler(false));
    SETCALCAMB(true);
}

void UNLOADCALC() {
    if (!rt().installed) return;
    // Must run while `installed` is still true, otherwise SETCALCAMB would return without removing
    // the keys.
    SETCALCAMB(false);
    for (int k : {term::K_ALT_F2, term::K_F11}) SETKEY(k, Value());
    rt().installed = false;
    if (!rt().used) return;
    const std::string path = frame_text("PCEXEPATH") + std::string(kCalcFile);
    const std::string bytes = calc_file_bytes(calc_state());
    std::string old;
    // Nothing is written when the file already holds these bytes; a failed write is told by a tone
    // alone.
    if (sys::read_file(path, old) && old == bytes) return;
    if (!sys::write_atomic(path, bytes)) SOUND(2000, 2);
}

// Sets no hot keys itself: these come when the frame calls the load hook. PROCNUMLOCK has to be
// registered before CALC runs, since CALC passes that name to TRAPSHIFT.
void install_calculator() {
    // The shift-state procedure of the NumLock indicator: the console does not tell the key's state.
    register_function("PROCNUMLOCK", [](std::span<Value>) { return Value(); });
    hooks().load_calc = [] { INITCALC(); };
    hooks().unload_calc = [] { UNLOADCALC(); };
}

}  // namespace tarvel::ui
