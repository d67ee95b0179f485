// The ncursesw backend. Output goes through ncurses; the keyboard is read byte by byte from standard
// input and decoded by KeyDecoder, so the decoding does not depend on the terminal's keypad mode.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/term/terminal.hpp"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "platform/sys/clock.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"

// ncurses defines these as macros; they clash with ordinary names below.
#undef lines
#undef columns
#undef clear
#undef erase
#undef move
#undef refresh

namespace tarvel::term {

namespace {

// ---- restoring the terminal on every way out ------------------------------------------------------

std::atomic<bool> g_active{false};
struct termios g_saved_termios;
char g_restore_seq[256];
std::size_t g_restore_len = 0;
std::terminate_handler g_prev_terminate = nullptr;
bool g_handlers_installed = false;
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGTERM, SIGHUP, SIGBUS, SIGFPE, SIGINT, SIGQUIT};
struct sigaction g_previous[64];

// Normal restore: ncurses puts the terminal back.
void restore_terminal() {
    if (!g_active.exchange(false)) return;
    ::endwin();
    std::fflush(stdout);
}

// Restore from a signal handler (only async-signal-safe calls), then hand the signal to the handler that
// was there before (the default one ends the program) by raising it again.
extern "C" void on_fatal_signal(int sig) {
    if (g_active.exchange(false)) {
        if (g_restore_len) {
            ssize_t r = ::write(STDOUT_FILENO, g_restore_seq, g_restore_len);
            (void)r;
        }
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    }
    ::sigaction(sig, &g_previous[sig], nullptr);
    ::raise(sig);
}

// The terminal changed its size: the backend looks at it at its next output or key read.
volatile std::sig_atomic_t g_resized = 0;
extern "C" void on_winch(int) { g_resized = 1; }

void on_terminate() {
    restore_terminal();
    if (g_prev_terminate) g_prev_terminate();
    std::abort();
}

void install_handlers() {
    if (g_handlers_installed) return;
    g_handlers_installed = true;
    std::atexit(restore_terminal);
    g_prev_terminate = std::set_terminate(on_terminate);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) {
        ::sigaction(sig, nullptr, &g_previous[sig]);
        if (g_previous[sig].sa_handler == SIG_IGN) continue;  // an ignored hang-up stays ignored
        ::sigaction(sig, &sa, nullptr);
    }
    struct sigaction winch;
    std::memset(&winch, 0, sizeof winch);
    winch.sa_handler = on_winch;
    sigemptyset(&winch.sa_mask);
    ::sigaction(SIGWINCH, &winch, nullptr);
}

void add_restore(const char* cap) {
    const char* s = ::tigetstr(const_cast<char*>(cap));
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
    std::size_t n = std::strlen(s);
    if (g_restore_len + n >= sizeof g_restore_seq) return;
    std::memcpy(g_restore_seq + g_restore_len, s, n);
    g_restore_len += n;
}

const char* cap_string(const char* name) {
    const char* s = ::tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return nullptr;
    return s;
}

// Console colour order (black, blue, green, cyan, red, magenta, brown, white) to curses order.
constexpr short kCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::int64_t steady_ms() { return sys::real_clock().now_ms(); }

constexpr int kEscWaitMs = 50;

// The smallest screen the program is laid out for.
constexpr int kMinRows = 25, kMinCols = 80;

class Terminal : public Backend {
public:
    bool init(std::string* why);
    ~Terminal() override {
        restore_terminal();
        if (screen_) ::delscreen(screen_);
    }
    int rows() const override { return rows_; }
    int cols() const override { return cols_; }
    void present(const Frame& f) override;
    int read_key(int timeout_ms) override;
    void tone(int hz, double ticks) override;
    std::int64_t now_ms() override { return steady_ms(); }
    void sleep_ms(std::int64_t ms) override { sys::real_clock().sleep_ms(ms); }

private:
    void set_cell(int r, int c, Cell x, bool blink);
    bool read_bytes(int wait_ms);
    // Takes a new size of the terminal; true when it changed (everything is drawn again).
    bool take_resize();
    void draw(const Frame& f);
    void draw_too_small();

    SCREEN* screen_ = nullptr;
    int rows_ = 0, cols_ = 0;            // the program's screen: the terminal's size at start, at least 80 x 25
    int term_rows_ = 0, term_cols_ = 0;  // the terminal's size now
    Frame last_;                         // the last picture, drawn again after a resize
    int colours_ = 0;  // 0 none, 8, 16
    std::vector<bool> pair_ready_;
    std::vector<Cell> shown_;
    bool shown_blink_ = true;
    int shown_cursor_ = -1;
    KeyDecoder decoder_;
    std::int64_t last_bell_ = -1000;
};

bool Terminal::init(std::string* why) {
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return fail("standard input or output is not a terminal");
    std::setlocale(LC_ALL, "");
    if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    if (::tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) return fail("cannot read the terminal settings");
    install_handlers();  // before ncurses, which leaves signals that have a handler alone
    screen_ = ::newterm(nullptr, stdout, stdin);
    if (!screen_) return fail("the terminal type is unknown");
    ::set_term(screen_);
    g_active = true;

    ::raw();
    ::noecho();
    ::nonl();
    ::intrflush(stdscr, FALSE);
    ::keypad(stdscr, FALSE);
    ::meta(stdscr, TRUE);
    ::leaveok(stdscr, FALSE);
    // Raw keyboard without flow control, signal keys or line editing; Enter stays 13.
    struct termios t;
    if (::tcgetattr(STDIN_FILENO, &t) == 0) {
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
        t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
        ::def_prog_mode();
    }

    g_restore_len = 0;
    add_restore("sgr0");
    add_restore("cnorm");
    add_restore("rmcup");

    getmaxyx(stdscr, term_rows_, term_cols_);
    if (term_rows_ < 1 || term_cols_ < 1) return fail("the terminal has no size");
    rows_ = std::max(term_rows_, kMinRows);
    cols_ = std::max(term_cols_, kMinCols);

    if (::has_colors() && ::start_color() == OK) {
        if (COLORS >= 16 && COLOR_PAIRS > 256) colours_ = 16;
        else if (COLORS >= 8 && COLOR_PAIRS > 64) colours_ = 8;
        pair_ready_.assign(257, false);
    }

    const char* kbs = cap_string("kbs");
    decoder_ = KeyDecoder(!(kbs && std::strcmp(kbs, "\b") == 0));
    static constexpr std::pair<const char*, int> kCaps[] = {
        {"kcuu1", K_UP},      {"kcud1", K_DOWN},    {"kcub1", K_LEFT},     {"kcuf1", K_RIGHT},
        {"khome", K_HOME},    {"kend", K_END},      {"kpp", K_PGUP},       {"knp", K_PGDN},
        {"kich1", K_INS},     {"kdch1", K_DEL},     {"kcbt", K_SH_TAB},    {"kf1", K_F1},
        {"kf2", K_F2},        {"kf3", K_F3},        {"kf4", K_F4},         {"kf5", K_F5},
        {"kf6", K_F6},        {"kf7", K_F7},        {"kf8", K_F8},         {"kf9", K_F9},
        {"kf10", K_F10},      {"kf11", K_F11},      {"kf12", K_F12},       {"kUP5", K_CTRL_UP},
        {"kDN5", K_CTRL_DOWN}, {"kLFT5", K_CTRL_LEFT}, {"kRIT5", K_CTRL_RIGHT}, {"kHOM5", K_CTRL_HOME},
        {"kEND5", K_CTRL_END}, {"kPRV5", K_CTRL_PGUP}, {"kNXT5", K_CTRL_PGDN}, {"kUP3", K_ALT_UP},
        {"kDN3", K_ALT_DOWN}, {"kLFT3", K_ALT_LEFT}, {"kRIT3", K_ALT_RIGHT},
    };
    for (auto [cap, key] : kCaps)
        if (const char* s = cap_string(cap); s && s[0] == '\x1b' && s[1] != 0) decoder_.add_sequence(s, key);

    ::wclear(stdscr);
    return true;
}

void Terminal::set_cell(int r, int c, Cell x, bool blink) {
    int fg = x.attr & 0x0F, bg = (x.attr >> 4) & 0x07;
    bool bright_bg = x.attr & 0x80;
    attr_t a = A_NORMAL;
    if (bright_bg) {
        if (blink) a |= A_BLINK;
        else bg |= 8;
    }
    short pair = 0;
    if (colours_ == 16) {
        short cf = static_cast<short>(kCurses[fg & 7] + (fg & 8)), cb = static_cast<short>(kCurses[bg & 7] + (bg & 8));
        pair = static_cast<short>(1 + cf + cb * 16);
        if (!pair_ready_[pair]) {
            ::init_pair(pair, cf, cb);
            pair_ready_[pair] = true;
        }
    } else if (colours_ == 8) {
        short cf = kCurses[fg & 7], cb = kCurses[bg & 7];
        if (fg & 8) a |= A_BOLD;
        pair = static_cast<short>(1 + cf + cb * 8);
        if (!pair_ready_[pair]) {
            ::init_pair(pair, cf, cb);
            pair_ready_[pair] = true;
        }
    } else {
        if ((bg & 7) > (fg & 7)) a |= A_REVERSE;
        if (fg & 8) a |= A_BOLD;
    }
    wchar_t wc[2] = {static_cast<wchar_t>(text::glyph(x.ch)), 0};
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    mvwadd_wch(stdscr, r, c, &cc);
}

bool Terminal::take_resize() {
    if (!g_resized) return false;
    g_resized = 0;
    struct winsize w;
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0 || w.ws_row < 1 || w.ws_col < 1) return false;
    term_rows_ = w.ws_row;
    term_cols_ = w.ws_col;
    ::resizeterm(term_rows_, term_cols_);
    ::wclear(stdscr);
    shown_.clear();
    shown_cursor_ = -1;
    return true;
}

// A terminal smaller than the program's screen shows what it needs instead of a cut picture.
void Terminal::draw_too_small() {
    ::werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    const std::string lines[] = {
        "Окно терминала " + std::to_string(term_cols_) + "x" + std::to_string(term_rows_),
        "меньше нужного " + std::to_string(cols_) + "x" + std::to_string(rows_) + ".",
        "Увеличьте окно.",
    };
    for (int i = 0; i < 3; ++i) mvwaddstr(stdscr, i, 0, lines[i].c_str());
    ::curs_set(0);
    shown_.clear();
    shown_cursor_ = 0;
    ::wrefresh(stdscr);
}

void Terminal::present(const Frame& f) {
    if (!g_active) return;
    last_ = f;
    take_resize();
    draw(f);
}

void Terminal::draw(const Frame& f) {
    if (term_rows_ < rows_ || term_cols_ < cols_) return draw_too_small();
    bool all = shown_.size() != f.cells.size() || shown_blink_ != f.blink;
    int rows = std::min(f.rows, term_rows_), cols = std::min(f.cols, term_cols_);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::size_t i = static_cast<std::size_t>(r) * f.cols + c;
            if (all || shown_[i] != f.cells[i]) set_cell(r, c, f.cells[i], f.blink);
        }
    shown_ = f.cells;
    shown_blink_ = f.blink;
    int shape = f.cursor_shape == 0 ? 0 : f.cursor_shape == 1 ? 1 : 2;
    if (shape != shown_cursor_) {
        ::curs_set(shape);
        shown_cursor_ = shape;
    }
    if (shape) ::wmove(stdscr, std::clamp(f.cursor_row, 0, term_rows_ - 1), std::clamp(f.cursor_col, 0, term_cols_ - 1));
    ::wrefresh(stdscr);
}

// Reads what standard input has within wait_ms (< 0 for ever) into the decoder; false on a timeout.
bool Terminal::read_bytes(int wait_ms) {
    struct pollfd p{STDIN_FILENO, POLLIN, 0};
    int n = ::poll(&p, 1, wait_ms);
    if (n < 0) return false;  // interrupted: the caller looks at the clock again
    if (n == 0) return false;
    unsigned char buf[64];
    ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
    if (got <= 0) {
        if (got < 0 && errno == EINTR) return false;
        // The terminal is gone: end as a hang-up does.
        std::raise(SIGHUP);
        return false;
    }
    for (ssize_t i = 0; i < got; ++i) decoder_.feed(buf[i]);
    return true;
}

int Terminal::read_key(int timeout_ms) {
    std::int64_t deadline = timeout_ms < 0 ? -1 : steady_ms() + timeout_ms;
    while (true) {
        while (decoder_.has_key())
            if (int k = decoder_.pop(); k != 0) return k;
        std::int64_t now = steady_ms();
        int wait = deadline < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, deadline - now));
        if (decoder_.waiting()) wait = kEscWaitMs;
        bool got = read_bytes(wait);
        if (take_resize() && !last_.cells.empty()) draw(last_);
        if (!got && decoder_.waiting()) decoder_.expire();
        if (decoder_.has_key()) continue;
        if (!got && !decoder_.waiting() && deadline >= 0 && steady_ms() >= deadline) return 0;
    }
}

void Terminal::tone(int, double) {
    std::int64_t now = steady_ms();
    if (now - last_bell_ < 150) return;
    last_bell_ = now;
    ::beep();
}

}  // namespace

std::unique_ptr<Backend> open_terminal(std::string* why) {
    auto t = std::make_unique<Terminal>();
    if (!t->init(why)) return nullptr;
    return t;
}

}  // namespace tarvel::term
