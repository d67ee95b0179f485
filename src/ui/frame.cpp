/*
 * Runs the frame around a text-mode application, from the command line to the exit code. XPMAIN
 * creates the public variables, settles the six-character switch block, draws the desktop and
 * calls the application's main function by name. Every normal end goes through PQUIT and PABORT,
 * which leave by throwing ProgramEnd, and XPMAIN turns that into its return value. State shared
 * between calls sits in one FrameState behind st(), while other parts plug in through hooks() and
 * are skipped where a hook is empty. Status line, key handlers and help work on top of this: they
 * draw through window 0, the whole screen, and then select the caller's window again.
 */
#include "ui/frame.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <utility>

#include "platform/sys/callstack.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "ui/arrayfile.hpp"
#include "ui/browse.hpp"
#include "ui/palette.hpp"
#include "ui/pmsg.hpp"
#include "ui/registry.hpp"
#include "ui/switches.hpp"
#include "ui/win.hpp"

// The switch block as the program is built: the marker and six characters. "X" cannot rewrite a running
// program file here, so stored switches go to the file "lumbo.sw" in the program folder, which holds the
// same marker and six characters and is read the same way after the program file.
extern "C" {
// The six characters are read by position: display at start, display at exit, palette, font,
// printer initialisation, printer status. The attribute makes the compiler emit the array, because
// the program file is also searched for these bytes at run time.
[[gnu::used]] const char tarvel_switch_block[] = "@cpSwitch@03AP69";
}

namespace tarvel::ui {

namespace {

// One instance lives for the whole process. An empty saved_screen means that prepare_desktop has
// not run, and PQUIT then leaves the screen alone.
struct FrameState {
    std::string block{kDefaultSwitchBlock};
    std::string saved_screen;  // the whole screen before the desktop, put back by PQUIT
    std::string farewell;
    // Holds no nil values: SETKEY erases the entry when it is given nil.
    std::map<int, Value> key_handlers;
    std::string trap_input;
    bool trap_pass_caller = false;
    std::string trap_shift;
    int trap_mask = 0;
    bool help_running = false;
};

FrameState& st() {
    static FrameState s;
    return s;
}

term::Attr colour_of(std::string_view colour) { return term::colour_attr(colour); }

// The pieces of a text split at runs of any of `seps`, without empty pieces.
std::vector<std::string> split_runs(std::string_view s, std::string_view seps) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && seps.find(s[i]) != std::string_view::npos) ++i;
        std::size_t start = i;
        while (i < s.size() && seps.find(s[i]) == std::string_view::npos) ++i;
        // Separators at the end of the text leave start at its end, so the last pass adds nothing.
        // "~a~~b~" split at "~" gives "a" and "b".
        if (i > start) out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

// Gives exactly six characters or an empty string; a missing file, a missing marker and a short
// read all look the same to the caller. The seek over the marker's length relies on PFSEEKMARK
// leaving the file offset at the marker's first byte.
std::string read_block_behind_marker(const std::string& host_path) {
    int fd = ::open(host_path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    std::string out;
    std::string marker = switch_marker();
    if (PFSEEKMARK(fd, marker) && ::lseek(fd, static_cast<off_t>(marker.size()), SEEK_CUR) >= 0) {
        char buf[6];
        if (::read(fd, buf, 6) == 6) out.assign(buf, 6);
    }
    ::close(fd);
    return out;
}

std::string program_file() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure gives an empty path.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Three sources in rising priority: the array in memory, the same block in the program file, the
// file beside the program. A source that does not yield six characters leaves the earlier value
// standing. exe_path is joined to the file name as it is, so it must bring its own trailing
// separator.
std::string read_switch_block(const std::string& exe_path) {
    std::string block = std::string(tarvel_switch_block + switch_marker().size());
    std::string from_program = read_block_behind_marker(program_file());
    if (from_program.size() == 6) block = from_program;
    std::string stored = read_block_behind_marker(sys::find_on_disk(exe_path + std::string(kSwitchFile)));
    if (stored.size() == 6) block = stored;
    return block;
}

// Keeps the switch block in the file beside the program; "" or the message of the failure.
std::string store_switch_block(const std::string& exe_path, const std::string& block) {
    std::string name = exe_path + std::string(kSwitchFile);
    std::string host = sys::find_on_disk(name);
    // FWRITEBYMA finds its place by the marker, so a missing file is first created with marker and
    // block. For a new file the call below then writes the same block again.
    if (!sys::exists_host(host)) {
        sys::TextFile f;
        if (!f.create(name, 0666)) return "Ошибка откpытия файла "_cp + name;
        if (!f.write(switch_marker() + block) || !f.close()) return "Ошибка записи в файл "_cp + name;
    }
    return FWRITEBYMA(name, switch_marker(), block);
}

// The three arguments handed to key handlers and to the input trap: the upper-cased function name
// and the line from the front of the call stack, then an empty text. With an empty stack they are
// "", 0 and "".
Value caller_args() {
    auto stack = sys::call_stack();
    std::string fn = stack.empty() ? std::string() : text::upper(stack.front().function);
    int line = stack.empty() ? 0 : stack.front().line;
    return Value::array({Value(fn), Value(line), Value("")});
}

void run_trap_input() {
    auto& s = st();
    if (s.trap_input.empty()) return;
    std::vector<Value> args;
    if (s.trap_pass_caller) {
        Value a = caller_args();
        args = *a.arr();
    }
    call_function(s.trap_input, args);
}

// Replaces PACOLOR when the file holds valid palettes. A missing file passes silently and a bad
// one gives a message; in both cases the palettes set by create_program_variables stay in force,
// so that function has to run first.
void load_palette_file() {
    std::string name = frame_text("PCEXEPATH") + std::string(kPaletteFile);
    if (!sys::exists_path(name)) return;
    Value pal = PLOADARRAY(name);
    if (palettes_valid(pal)) {
        Vars::global().make_public("PACOLOR", pal);
        return;
    }
    PMSG("PMAIN;Загрузка  палитры из файла абортирована..."_cp, "Ok");
}

}  // namespace

FrameHooks& hooks() {
    static FrameHooks h;
    return h;
}

std::string switch_marker() {
    // Built backwards so that the program file holds the marker only in front of its switch block.
    std::string m = "@hctiwSpc@";
    std::reverse(m.begin(), m.end());
    return m;
}

std::string exe_folder() { return sys::program_folder(program_file()); }

const std::string& switch_block() { return st().block; }
const std::string& farewell_text() { return st().farewell; }
// XPMAIN clears the text at its start, so a line added before that call is lost.
void add_farewell(std::string_view line) { st().farewell += text::to_utf8(line) + "\n"; }

// A public variable holding text wins, even when that text is empty; a missing variable or one of
// another type falls back to the built-in value. An unknown name gives an empty string, so callers
// that index the result must check for that, as prepare_desktop does with the fill character.
std::string frame_text(std::string_view name) {
    const Value* v = Vars::global().find(name);
    if (v && v->is_text()) return v->text();
    static const std::map<std::string, std::string, std::less<>> builtin = {
        {"PCBOX", std::string("╔═╗║╝═╚║"_cp)},
        {"PCBOXKILLED", std::string("┌─┐│┘─└│"_cp)},
        {"PCFILLSIMB", std::string("▒"_cp)},
        {"PCARRL", std::string(1, char(17))},
        {"PCARRR", std::string(1, char(16))},
        {"PCARRT", std::string(1, char(30))},
        {"PCARRB", std::string(1, char(31))},
        {"PCVSCROLL", std::string("░"_cp)},
        {"PCHSCROLL", std::string("░"_cp)},
        {"PCVSCROLLBUTT", std::string("█"_cp)},
        {"PCHSCROLLBUTT", std::string("█"_cp)},
        {"PCKEYLAT", std::string(term::kKeyLat)},
        {"PCKEYRUS", std::string(term::kKeyRus)},
        {"PCKEYALTLOW", std::string(term::kKeyAltLow)},
    };
    auto it = builtin.find(name);
    return it == builtin.end() ? std::string() : it->second;
}

// PNROWS overrides the console's own size when it holds a number. The console is asked only
// without it, so one must be installed in that case.
int screen_rows() {
    const Value* v = Vars::global().find("PNROWS");
    return v && v->is_number() ? static_cast<int>(v->num().to_int()) : term::con().rows();
}

int screen_cols() {
    const Value* v = Vars::global().find("PNCOLS");
    return v && v->is_number() ? static_cast<int>(v->num().to_int()) : term::con().cols();
}

void create_program_variables(std::string_view exe_path) {
    auto& v = Vars::global();
    // Without a console the two sizes stay undefined here, and the other variables are still
    // created.
    if (term::installed()) {
        v.make_public("PNROWS", term::con().rows());
        v.make_public("PNCOLS", term::con().cols());
    }
    v.make_public("PACOLOR", builtin_palettes());
    v.make_public("PFEGAVGA", false);
    v.make_public("PCEXEPATH", std::string(exe_path));
    for (const char* name : {"PCBOX", "PCBOXKILLED", "PCFILLSIMB", "PCARRL", "PCARRR", "PCARRT", "PCARRB", "PCVSCROLL",
                             "PCHSCROLL", "PCVSCROLLBUTT", "PCHSCROLLBUTT", "PCKEYLAT", "PCKEYRUS", "PCKEYALTLOW"}) {
        v.make_public(name);  // nil first, so that frame_text gives the built-in value
        v.make_public(name, frame_text(name));
    }
    v.make_public("PCMAINSCR", "");
    v.make_public("PFPRNINIT", false);
    v.make_public("PFPRNSTAT", false);
    v.make_public("PTEVENT", Value::block([](std::span<Value>) { return Value(); }));
    v.make_public("PBHELP", Value());
    v.make_public("AGETLIST", Value());
    v.make_public("AGETELEM", Value());
    v.make_public("ATABELEM", Value());
    v.make_public("PAPACKALIAS", Value::array());
}

// Turns the bare screen into the desktop. The order matters: the old screen is saved before
// anything is painted, the palette is settled before colours are looked up, and the error handler
// is installed once the desktop stands.
void prepare_desktop(std::string_view block) {
    auto& c = term::con();
    auto& v = Vars::global();
    // XPMAIN passes a view of this very string. padr builds its result before the assignment, but
    // afterwards the view may point at changed or freed characters, so the code below reads b
    // instead of block.
    st().block = text::padr(block.substr(0, 6), 6);
    const std::string& b = st().block;

    // Console settings.
    c.set_cursor(0);
    if (hooks().reader_settings) hooks().reader_settings();

    // The whole screen as it was, for PQUIT.
    c.select(0, false);
    st().saved_screen = c.save_rect(0, 0, c.rows() - 1, c.cols() - 1);

    // The digits are looked for anywhere in the block, since each belongs to one position only.
    // With "03AP69" the '6' is found and PFPRNINIT becomes true; there is no '8', so PFPRNSTAT
    // becomes false.
    v.make_public("PFPRNINIT", b.find('6') != std::string::npos);
    v.make_public("PFPRNSTAT", b.find('8') != std::string::npos);

    set_display_class(display_class_of(b));
    v.make_public("PFEGAVGA", display_class() == 1);
    if (display_class() == 1) c.set_blink(false);

    load_palette_file();

    c.disp_begin();
    c.select(0, false);
    std::string fill = frame_text("PCFILLSIMB");
    // The cast keeps CP866 codes above 127 positive where char is signed; "▒" is 0xB1. An empty
    // PCFILLSIMB fills with blanks.
    c.fill(0, 0, c.rows() - 1, c.cols() - 1, static_cast<unsigned char>(fill.empty() ? ' ' : fill[0]),
           colour_of(PGETONECOLOR(PAL_SYSTEM, 1)));
    PSTAT("");
    // Taken after the fill and the status line, so it holds the empty desktop, unlike
    // saved_screen, which holds what was there before.
    v.make_public("PCMAINSCR", c.save_rect(0, 0, c.rows() - 1, c.cols() - 1));
    // The last row is kept out of the board for the status line: with 25 rows windows get rows 0
    // to 23 and PSTAT writes on row 24.
    c.set_board(0, 0, screen_rows() - 2, c.cols() - 1);
    c.set_move_mode(false, false, false, false);
    c.set_shadow(8);
    XPWINIT();
    XPTINIT();
    if (hooks().reset_browser) hooks().reset_browser();
    if (hooks().load_calc) hooks().load_calc();
    SETKEY(term::K_F1, Value::block([](std::span<Value>) {
        HELP();
        return Value();
    }));
    c.disp_end();

    if (hooks().install_error_handler) hooks().install_error_handler();
}

// Returns the exit code: that of ProgramEnd, 1 after sys::Quit, or 0 when just the switch help was
// asked for. The help password and the storing of switches come before the desktop, while output
// still goes to the plain console.
int XPMAIN(std::string_view main_function, const Value& help, std::string_view help_password,
           const std::vector<std::string>& args) {
    auto& s = st();
    s.farewell.clear();
    try {
        std::string exe = exe_folder();
        create_program_variables(exe);
        Vars::global().make_public("PBHELP", help);

        // The arguments are joined with single blanks into one CP866 line, so the boundaries of an
        // argument that itself holds blanks are not visible to parse_command_line.
        std::string line;
        for (const auto& a : args) {
            if (!line.empty()) line += ' ';
            line += text::to_cp866(a);
        }
        CommandLine cl = parse_command_line(line, read_switch_block(exe));
        auto& c = term::con();
        if (cl.help_edit) {
            // With an empty help_password the mode is turned on without a question. With a
            // password set and no check hook installed it stays off.
            bool on = true;
            if (!help_password.empty()) {
                error_beep();
                c.qqout("Введите паpоль pедактиpования `Помощи': "_cp);
                std::string typed;
                // Reads up to Enter and echoes an X for each character taken. Codes outside 32 to
                // 255 are ignored, Backspace among them, so a typing error cannot be taken back.
                for (int k = c.inkey(0); k != term::K_ENTER; k = c.inkey(0)) {
                    if (k >= 32 && k <= 255) {
                        typed += static_cast<char>(k);
                        c.qqout("X");
                    }
                }
                // Compared by its stored hash only, never as plain text.
                std::string upper = text::upper(typed);
                on = hooks().check_help_password && hooks().check_help_password(help_password, upper);
                std::fill(typed.begin(), typed.end(), '\0');
                std::fill(upper.begin(), upper.end(), '\0');
                if (on) {
                    c.qqout(" Ok");
                    c.qout("");
                    SOUND(2000, 2);
                }
            }
            if (on && hooks().set_help_edit) hooks().set_help_edit(true);
        }
        // Set before the storing and the desktop because both take the block from here, and PABORT
        // later reads its second character.
        s.block = cl.block;
        if (cl.store) {
            c.qout("Запоминаются пpаpаметpы ..."_cp);
            std::string msg = store_switch_block(exe, s.block);
            // A failed store does not end the run: the message waits for a key and the switches
            // still hold for this run.
            if (!msg.empty()) {
                SOUND(2000, 2);
                c.qout(msg);
                c.qout("Нажмите любую клавишу ..."_cp);
                c.inkey(0);
            }
        }
        // Leaves before prepare_desktop, so there are no windows to close and no screen to put
        // back. The screen drawn by CREDITS is turned into the farewell text.
        if (cl.show_help) {
            CREDITS(s.block);
            c.refresh();
            std::string text = c.text_utf8();
            // Keep the lines without their trailing blanks, and no trailing empty lines.
            std::string out;
            std::size_t pos = 0;
            while (pos < text.size()) {
                auto nl = text.find('\n', pos);
                // On a last row without a line break nl is npos, and the huge count makes substr
                // take the rest. On an all-blank row find_last_not_of gives npos, which plus 1 is
                // 0, so the whole row is erased.
                std::string row = text.substr(pos, nl - pos);
                row.erase(row.find_last_not_of(' ') + 1);
                out += row + "\n";
                pos = nl == std::string::npos ? text.size() : nl + 1;
            }
            while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
            s.farewell = out;
            return 0;
        }

        prepare_desktop(s.block);

        // The main function gets ten arguments whatever was typed: missing words are nil and words
        // after the tenth are dropped.
        std::vector<Value> words(10);
        for (std::size_t i = 0; i < cl.words.size() && i < 10; ++i) words[i] = Value(cl.words[i]);
        c.refresh();
        if (!function_exists(main_function)) {
            sys::RtError e;
            e.gen = sys::EG_NOFUNC;
            e.subsystem = "BASE";
            e.description = std::string("Функция не найдена"_cp);
            e.operation = std::string(main_function);
            // If raise comes back, the run still ends here, with exit status 1, and does not reach
            // the call below.
            sys::raise(e);
            set_exit_status(1);
            PQUIT();
        }
        call_function(main_function, words);
        // Reached when the main function simply returns. PQUIT throws, so control does not run off
        // the end of the try block.
        PQUIT();
    } catch (const ProgramEnd& e) {
        return e.code;
    } catch (const sys::Quit& q) {
        // This way out does not pass through PQUIT or PABORT, so neither restores the screen or
        // closes windows. Without a fatal hook the error replaces any farewell lines gathered so
        // far, as "description: operation" or the description alone.
        if (hooks().fatal)
            hooks().fatal(q.error.description);
        else
            s.farewell = text::to_utf8(q.error.description + (q.error.operation.empty() ? "" : ": " + q.error.operation)) + "\n";
        return 1;
    }
}

// Does not return: PABORT throws ProgramEnd with the status last given to set_exit_status, 0 by
// default. A caller must not count on code after it, apart from destructors.
void PQUIT() {
    auto& c = term::con();
    c.select(0, false);
    if (!st().saved_screen.empty()) c.restore_rect(0, 0, c.rows() - 1, c.cols() - 1, st().saved_screen);
    c.set_cursor(1);
    PABORT(exit_status());
}

namespace {
int g_exit_status = 0;
}  // namespace

void set_exit_status(int code) { g_exit_status = code; }
int exit_status() { return g_exit_status; }

// Closes the open windows unless the second switch character is '3', as in the built-in block,
// then unloads the calculator and throws. XPMAIN catches the exception, so the stack between is
// unwound normally.
void PABORT(int code) {
    if (st().block.size() < 2 || st().block[1] != '3') {
        while (PWCURWIN() != 0 || PWSTACK().size() > 1) {
            if (PWCURWIN() == 0) {
                // the full screen on top of open windows: go back to the topmost window first
                auto stack = PWSTACK();
                int top = 0;
                // Walks from the top of the stack to the first open window: with 0, 2, 5 stacked
                // and 5 open, 5 is selected and closed. If nothing but window 0 is found, the loop
                // must stop, or it would spin with no window to close.
                for (auto it = stack.rbegin(); it != stack.rend() && top == 0; ++it)
                    if (*it != 0 && PWISOPEN(*it)) top = *it;
                if (top == 0) break;
                PWSELECT(top, true);
            }
            XPWCLOSE();
        }
    }
    if (hooks().unload_calc) hooks().unload_calc();
    throw ProgramEnd{code};
}

void error_beep() {
    SOUND(200, 1);
    SOUND(200, 1);
}

// A call while help is already running, such as F1 pressed inside it, just beeps. When PBHELP
// holds no block, nothing happens.
void HELP() {
    auto& s = st();
    if (s.help_running) {
        error_beep();
        return;
    }
    // The flag is cleared by the destructor, so it also falls when the help block leaves by an
    // exception, as PQUIT does. Otherwise help would stay locked.
    struct Mark {
        bool& m;
        explicit Mark(bool& f) : m(f) { m = true; }
        ~Mark() { m = false; }
    } mark(s.help_running);
    Value h = Vars::global().get("PBHELP");
    if (h.is_block()) h.call();
}

// ---- status line --------------------------------------------------------------------------------------

std::string PSTAT() {
    // Reads the last row through window 0 and selects the caller's window again. The string is in
    // the form that PRESTSTAT puts back.
    auto& c = term::con();
    int cur = c.current();
    c.select(0, false);
    std::string saved = c.screen_str(screen_rows() - 1, 0, screen_cols());
    c.select(cur, false);
    return saved;
}

// Draws a new status line and returns the old one for PRESTSTAT. Without align the text is a list
// of key labels; with it the text is one message, placed left for a negative value, centred for 0
// and right for a positive one.
std::string PSTAT(std::string_view text, std::optional<int> align) {
    auto& c = term::con();
    std::string saved = PSTAT();
    int cur = c.current();
    c.select(0, false);
    // Window 0 has a cursor position of its own; it is put back before the caller's window is
    // selected, so drawing here does not move it.
    int crow = c.row(), ccol = c.col();
    const int row = screen_rows() - 1;
    const term::Attr normal = colour_of(PGETONECOLOR(PAL_SYSTEM, 3));
    const term::Attr bright = colour_of(PGETONECOLOR(PAL_SYSTEM, 4));
    c.say(row, 0, std::string(static_cast<std::size_t>(screen_cols()), ' '), normal);
    if (!align) {
        const term::Attr digits = colour_of(PGETONECOLOR(PAL_SYSTEM, 2));
        // Ten slots of eight columns: a digit and seven characters of label. The last slot, at
        // column 72, shows 0.
        for (int i = 0; i < 10; ++i) c.say(row, i * 8, std::string(1, static_cast<char>('0' + (i + 1) % 10)), digits);
        // The defaults come first, so an item of the caller with the same digit is drawn over
        // them; "1Справка" replaces "1Помощь". An empty text leaves just the two defaults.
        std::string all = "1Помощь 0Выход "_cp + std::string(text);
        for (const auto& item : split_runs(all, "~;,| ")) {
            char d = item[0];
            if (d < '0' || d > '9') continue;
            // '3' goes to slot 2 and its label to column 17, '0' to slot 9 and column 73. Padding
            // to seven wipes a longer label drawn before, and a lone digit blanks its slot.
            int slot = d == '0' ? 9 : d - '1';
            c.say(row, slot * 8 + 1, text::padr(std::string_view(item).substr(1, 7), 7), normal);
        }
    } else {
        // The mark "~" switches between normal and bright and takes no column. "~Esc~ exit" counts
        // 8 characters, so centred it starts at column 36, with "Esc" bright and " exit" normal. A
        // leading mark yields no piece of its own, hence the separate start value of hi.
        int len = 0;
        for (char ch : text)
            if (ch != '~') ++len;
        len = std::min(len, 80);
        int col = *align < 0 ? 0 : *align == 0 ? (80 - len) / 2 : 80 - len;
        bool hi = !text.empty() && text[0] == '~';
        for (const auto& piece : split_runs(text, "~'")) {
            c.say(row, col, piece, hi ? bright : normal);
            col += static_cast<int>(piece.size());
            hi = !hi;
        }
    }
    c.set_pos(crow, ccol);
    c.select(cur, false);
    return saved;
}

void PRESTSTAT(std::string_view saved) {
    auto& c = term::con();
    int cur = c.current();
    c.select(0, false);
    int crow = c.row(), ccol = c.col();
    c.str_screen(saved, screen_rows() - 1, 0);
    c.set_pos(crow, ccol);
    c.select(cur, false);
}

// Coordinates are those of the whole screen, not of the current window; window and cursor are as
// before afterwards.
void PSCREENSAY(int row, int col, std::string_view text, std::string_view colour) {
    auto& c = term::con();
    int cur = c.current();
    c.select(0, false);
    int crow = c.row(), ccol = c.col();
    c.say(row, col, text, colour_of(colour));
    c.set_pos(crow, ccol);
    c.select(cur, false);
}

// ---- keys ----------------------------------------------------------------------------------------------

Value SETKEY(int key, const Value& handler) {
    // Returns the handler that was set, nil for none. Passing that result back later restores the
    // earlier state exactly, because nil removes the entry.
    auto& t = st().key_handlers;
    Value old;
    if (auto it = t.find(key); it != t.end()) old = it->second;
    if (handler.is_nil())
        t.erase(key);
    else
        t[key] = handler;
    return old;
}

Value SETKEY(int key) {
    auto& t = st().key_handlers;
    auto it = t.find(key);
    return it == t.end() ? Value() : it->second;
}

namespace {
OperatorWaitHooks& wait_hooks() {
    static OperatorWaitHooks h;
    return h;
}
int& wait_depth() {
    static int d = 0;
    return d;
}
}  // namespace

// Returns the hooks that were in force, so that a caller can put them back.
OperatorWaitHooks set_operator_wait_hooks(OperatorWaitHooks hooks) { return std::exchange(wait_hooks(), std::move(hooks)); }

// Waits can nest, and only the outermost one runs the hooks. The count of exceptions in flight is
// kept so that the destructor can tell whether a new one is unwinding it.
OperatorWait::OperatorWait() : outer_(wait_depth() == 0), exceptions_(std::uncaught_exceptions()) {
    ++wait_depth();
    if (outer_ && wait_hooks().before) wait_hooks().before();
}

// The after hook may throw, which a destructor forbids unless declared so. It is skipped when an
// exception raised during the wait is passing through; comparing counts keeps it working for a
// wait begun inside other unwinding. Down lowers the depth last, so a wait started by the after
// hook still counts as nested.
OperatorWait::~OperatorWait() noexcept(false) {
    struct Down {
        ~Down() { --wait_depth(); }
    } down;
    if (outer_ && std::uncaught_exceptions() == exceptions_ && wait_hooks().after) wait_hooks().after();
}

int INKEYTRAP(std::optional<double> wait) {
    auto& c = term::con();
    std::optional<OperatorWait> operator_wait;
    // The hooks run for a wait that may last: 0, or one second and more, with no key queued.
    // Shorter polls such as 0.1 and reads of a waiting key do without them.
    if (wait && (*wait == 0 || *wait >= 1) && c.keys_waiting() == 0) operator_wait.emplace();
    for (;;) {
        int k = wait ? c.inkey(*wait) : c.inkey();
        // Runs after every read, also when the time ran out and k is 0.
        run_trap_input();
        if (k != 0) {
            // A key with a block as handler is consumed and reading starts over with the full
            // time: after F1 in the fourth second of a five-second wait, another five follow. h is
            // a value of its own, so the handler may replace or remove its own entry. Keys whose
            // handler is not a block go to the caller.
            Value h = SETKEY(k);
            if (h.is_block()) {
                Value a = caller_args();
                h.call(*a.arr());
                continue;
            }
        }
        return k;
    }
}

// Returns the name just set, not the former one as SETKEY does. An empty name switches the trap
// off.
std::string TRAPINPUT(std::string_view procedure, bool pass_caller) {
    st().trap_input = std::string(procedure);
    st().trap_pass_caller = pass_caller;
    return st().trap_input;
}

std::string TRAPSHIFT(std::string_view procedure, int mask) {
    st().trap_shift = std::string(procedure);
    st().trap_mask = mask;
    return st().trap_shift;
}

// Each key is two bytes, low byte first: 13, 0 queues key 13, and 255, 255 queues -1 through the
// signed 16-bit cast. An odd last byte is ignored. The result is false in all cases.
bool KEYSEND(std::string_view keys) {
    for (std::size_t i = 0; i + 1 < keys.size(); i += 2) {
        auto lo = static_cast<unsigned char>(keys[i]);
        auto hi = static_cast<unsigned char>(keys[i + 1]);
        term::con().put_key(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8))));
    }
    return false;
}

void SOUND(int hz, double ticks) { term::con().tone(hz, ticks); }

void TODEBUG(std::string_view file, std::string_view text) {
    sys::TextFile f;
    // The file is opened for each call; when that fails, the error code goes to the console and
    // the text is dropped.
    if (!f.append(file, 0666)) {
        int code = sys::os_code(f.error());
        term::con().qout("Ошибка открытия файла:"_cp + " " + std::to_string(code));
        return;
    }
    (void)f.write(text);  // a debug trace: what did not go out is lost
}

// ---- switch help screen --------------------------------------------------------------------------------

void CREDITS(std::string_view block) {
    auto& c = term::con();
    // Padded to six, so the positions 0 to 5 used in the table can be indexed even for a short
    // block.
    std::string b = text::padr(block.substr(0, 6), 6);
    c.select(0, false);
    c.set_colour("+W/N");
    c.clear();
    c.set_pos(0, 0);

    // A column cell: a heading (no mark), an option (mark by its letter and block position) or box text.
    struct Cell {
        enum Kind { None, Heading, Option, Box } kind;
        std::string_view text;
        int pos;  // block position of an option (0-based)
    };
    auto render = [&](const Cell& cell) -> std::string {
        switch (cell.kind) {
            case Cell::None: return {};
            case Cell::Heading: return "  " + std::string(cell.text);
            case Cell::Box: return " " + std::string(cell.text);
            case Cell::Option: {
                // An option is ticked when its first character stands at its position in the
                // block. "03AP69" ticks 0, 3, A, P, 6 and 9, one in each group.
                bool on = b[static_cast<std::size_t>(cell.pos)] == cell.text[0];
                return (on ? std::string("√ "_cp) : std::string("  ")) + std::string(cell.text);
            }
        }
        return {};
    };
    const std::pair<Cell, Cell> rows[] = {
        {{Cell::Heading, "Выбоp палитpы:"_cp, 0}, {Cell::Heading, "Pежим дисплея пpи стаpте:"_cp, 0}},
        {{Cell::Option, "A    - автонастpойка"_cp, 2}, {Cell::Option, "0    - не пеpеключать"_cp, 0}},
        {{Cell::Option, "E    - 16*16 цветов"_cp, 2}, {Cell::Option, "1    - пеpеключить на цветной"_cp, 0}},
        {{Cell::Option, "C    - 16*8  цветов"_cp, 2}, {Cell::Option, "2    - пеpеключить на монохpомный"_cp, 0}},
        {{Cell::Option, "B    - 16*8  гpадаций чеpного"_cp, 2}, {Cell::Heading, "Pежим дисплея пpи выходе:"_cp, 0}},
        {{Cell::Option, "M    - 4  цвета"_cp, 2}, {Cell::Option, "3    - не пеpеключать"_cp, 1}},
        {{Cell::Heading, "Загpузка шpифта:"_cp, 0}, {Cell::Option, "4    - пеpеключить на цветной"_cp, 1}},
        {{Cell::Option, "P    - пpогpаммно"_cp, 3}, {Cell::Option, "5    - пеpеключить на монохpомный"_cp, 1}},
        {{Cell::Option, "F    - из файла (ega.fnt|vga.fnt)"_cp, 3}, {Cell::Heading, "Pежим печати:"_cp, 0}},
        {{Cell::Box, "┌────────────Команды─────────────┐"_cp, 0}, {Cell::Option, "6    - инициализиpовать пpинтеp"_cp, 4}},
        {{Cell::Box, "│  ?|H  - вызвать эту подсказку  │"_cp, 0}, {Cell::Option, "7    - не инициализиpовать пpинтеp"_cp, 4}},
        {{Cell::Box, "│  X    - запомнить паpаметpы    │"_cp, 0}, {Cell::Option, "8    - выводить статус на экpан"_cp, 5}},
        {{Cell::Box, "│  *    - pедактиpовать `Помощь' │"_cp, 0}, {Cell::Option, "9    - не выводить статус на экpан"_cp, 5}},
        {{Cell::Box, "└────────────────────────────────┘"_cp, 0}, {Cell::None, "", 0}},
    };

    c.qout("Тарвел: экранная библиотека окон, меню и форм"_cp);
    c.qout("Паpаметpы командной стpоки библиотеки"_cp);
    c.qout(std::string(79, static_cast<char>(0xC4)));
    c.qout(std::string(28, ' ') + "Пеpеключатели"_cp);
    for (const auto& [left, right] : rows) {
        // The left cell is padded to 37 columns so that the right cells line up; a row without a
        // right cell loses that padding again.
        std::string line = text::padr(render(left), 37);
        std::string r = render(right);
        c.qout(r.empty() ? text::rtrim(line) : line + r);
    }
    c.qout("");
    c.qout("Паpаметpы, пpедназначенные для библиотеки необходимо заключить в {}"_cp);
    c.qout("Тарвел, консольный интерфейс фонда ОМС"_cp);
}

// Keeps the first `keep` bytes as they are and then every second byte. Evenness is counted from
// the start of the whole string, not from the cut: "AaBbCc" gives "AaBC" for keep 2 and for keep 3
// alike. A negative keep counts as 0, one beyond the end keeps everything.
std::string NSCRSYMBONLY(std::string_view screen, int keep) {
    std::size_t k = keep < 0 ? 0 : std::min(screen.size(), static_cast<std::size_t>(keep));
    std::string out(screen.substr(0, k));
    for (std::size_t i = k; i < screen.size(); ++i)
        if (i % 2 == 0) out += screen[i];  // odd positions counting from 1
    return out;
}

}  // namespace tarvel::ui
