// The pure part of the error handler: operating-system texts, the box text, the fatal log and the mapping
// of a file to its dictionary entry.
#include "ui/errsys.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/sys/fileio.hpp"
#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::ui {

namespace {

// Set by PINITERR before a byte is written and not cleared anywhere here, so it is true even when
// the log file could not be created. Callers test it so that one fatal end is not logged twice.
bool g_logged = false;
std::string g_held;  // standard error output held back while the terminal shows the program's screen

// A real terminal shows the program's screen: what goes to standard error now would vanish with it.
bool terminal_active() {
    // A headless backend counts as no terminal, so with it standard error is written at once. The
    // installed() test comes first, so con() is not asked for without a console.
    return term::installed() && dynamic_cast<term::Headless*>(&term::con().backend()) == nullptr;
}

// The log file keeps code page 866 with CR LF, while standard error gets the same text as UTF-8
// with LF alone. A CR without an LF behind it is kept.
void to_stderr(std::string_view cp866) {
    std::string u = text::to_utf8(cp866);
    std::string out;
    out.reserve(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] == '\r' && i + 1 < u.size() && u[i + 1] == '\n') continue;  // the terminal's line end is LF
        out += u[i];
    }
    if (terminal_active()) {
        g_held += out;
        return;
    }
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

void append_log(std::string_view cp866, bool truncate) {
    // Standard error has the lines as well: a log that cannot be written is passed over.
    sys::TextFile f;
    if (truncate ? f.create(kFatalLog, 0666) : f.append(kFatalLog, 0666)) (void)f.write(cp866);
}

// Cuts at the last separator of either kind, so "a/b\c.prg" gives "c.prg"; a name without a
// separator comes back whole.
std::string last_part(std::string_view path) {
    std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Padded with blanks to `width`; a longer name stays whole.
std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) s.resize(width, ' ');
    return s;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// The leading "|" makes the text an item of its own in the box text. A code that is not listed
// leaves `t` empty, and the result is the "|" alone.
std::string DOSERRORST(int code) {
    std::string_view t;
    switch (code) {
        case 2: t = "'Файл не найден'"_cp; break;
        case 3: t = "'Маршрут не найден'"_cp; break;
        case 4: t = "'Открыто слишком много файлов'"_cp; break;
        case 5: t = "'Доступ невозможен'"_cp; break;
        case 6: t = "'Ошибочное управление'"_cp; break;
        case 8: t = "'Недостаточно памяти'"_cp; break;
        case 15: t = "'Ошибочно задан дисковод'"_cp; break;
        case 19: t = "'Попытка осуществить запись на диск, защищенный от записи'"_cp; break;
        case 21: t = "'Дисковод не готов'"_cp; break;
        case 23: t = "'Ошибка CRC в данных'"_cp; break;
        case 29: t = "'Ошибка записи'"_cp; break;
        case 30: t = "'Ошибка чтения'"_cp; break;
        case 32: t = "'Нарушение совместного использования'"_cp; break;
        case 33: t = "'Нарушение защиты'"_cp; break;
        default: break;
    }
    return "|" + std::string(t);
}

void PINITERR() {
    // The flag is raised first, so a failure further on cannot lead to a second log.
    g_logged = true;
    // The clock is read once, so the date and the time belong to the same moment even around
    // midnight.
    const std::time_t now = std::time(nullptr);
    sys::remove_file(kFatalLog);
    append_log(Date::of(now).dtoc() + " " + time_of_day(now), true);
}

void POUTERR(std::string_view text) {
    to_stderr(text);
    append_log(text, false);
}

// The header from PINITERR has no line end, so each later piece brings its own "\r\n" in front.
// That header goes to the file only; the pieces sent through POUTERR reach both the file and
// standard error.
void write_fatal_log(std::string_view box_text, const std::vector<sys::CallLevel>& stack) {
    constexpr std::size_t kMax = 19;
    PINITERR();
    std::vector<std::string> items = split_items(box_text, kMax);  // the lines as the box shows them
    // Item 0 is the box's heading (its kind) and is left out.
    for (std::size_t i = 1; i < items.size(); ++i) POUTERR("\r\n" + items[i]);
    std::string rule = "\r\n";
    for (int i = 0; i < 79; ++i) rule += "─"_cp;
    POUTERR(rule);
    for (std::size_t i = 0; i < stack.size() && i < kMax; ++i) {
        const sys::CallLevel& l = stack[i];
        std::string line = "\r\n" + "Вызов из "_cp + padded(last_part(l.module ? l.module : ""), 12) +
                           " -> " + (l.function ? l.function : "") + "(" + std::to_string(l.line) + ")  ";
        POUTERR(line);
    }
    if (stack.size() > kMax) POUTERR("\r\n" + "И т.д. ..."_cp);
    // Ends the last line on standard error only; the log file stops without a line end.
    to_stderr("\n");
}

bool fatal_log_written() { return g_logged; }

// Has to run after the console is uninstalled, as run_guarded does. The held text is cleared, so a
// second call writes nothing.
void flush_fatal_output() {
    if (g_held.empty()) return;
    std::fwrite(g_held.data(), 1, g_held.size(), stderr);
    std::fflush(stderr);
    g_held.clear();
}

// "|" separates the items and the first one is the heading that write_fatal_log skips. A file name
// takes precedence over the operation. With os = 2 the text ends in "|Код ошибки DOS = 2|'Файл не
// найден'"; with os = 0 that tail is absent.
std::string error_box_text(const sys::RtError& e) {
    std::string s(e.severity > 1 ? "Ошибка|"_cp : "Предупреждение|"_cp);
    s += "Ошибка Морвель:|"_cp;
    s += "'" + e.description;
    if (!e.filename.empty())
        s += " " + e.filename;
    else if (!e.operation.empty())
        s += " " + e.operation;
    s += "'";
    s += " ( Код "_cp;
    s += e.subsystem.empty() ? "???" : e.subsystem;
    s += "/" + std::to_string(e.subcode) + " )";
    if (e.os > 0) s += "|Код ошибки DOS = "_cp + std::to_string(e.os) + DOSERRORST(e.os);
    return s;
}

// Traced for "data/par20241.ntx": the folder is "data/", the base "par20241" and the extension
// "NTX". The last digit gives index 1 and is dropped, so the target is "data/par2024" and the
// entry "PAR".
CreatePlan plan_create(std::string_view file) {
    CreatePlan p;
    std::string f(file);
    std::size_t slash = f.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string() : f.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? f : f.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : text::upper(name.substr(dot + 1));
    // Only a last digit from 1 to 9 marks an index. An ".ntx" name ending in 0 or in a letter is
    // planned like a table, with `indexes` left empty.
    if (ext == "NTX" && !base.empty() && base.back() >= '1' && base.back() <= '9') {
        p.is_index = true;
        p.indexes = {base.back() - '0'};
        base.pop_back();
    }
    p.target = folder + base;
    // Only the entry is put in upper case; the target keeps the letters of the given name.
    std::string ub = text::upper(base);
    // The year tables: "VED", "PAR" or "EXT" and a four-digit year.
    if (ub.size() == 7 && all_digits(std::string_view(ub).substr(3)) &&
        (ub.starts_with("VED") || ub.starts_with("PAR") || ub.starts_with("EXT")))
        p.entry = ub.substr(0, 3);
    else
        p.entry = ub;
    return p;
}

}  // namespace tarvel::ui
