// The print window of `PPRINT`.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"
#include "ui/print.hpp"
#include "ui/progress.hpp"
#include "ui/win.hpp"

namespace tarvel::ui {

namespace {

// The box of a failure: "Печать", the message, a rule as long as the message, the information lines.
void failure_box(const std::string& message, std::string_view info) {
    // The rule gets one line character per byte of the message, which matches its width because
    // code page 866 text uses one byte per column.
    std::string rule;
    for (std::size_t i = 0; i < message.size(); ++i) rule += "─"_cp;
    PMSG("Печать|"_cp + message + "|" + rule + "|" + std::string(info));
}

// Pads on the side that `align` names, so 'L' pushes the text to the right edge. When centring, an
// odd blank goes to the right: a 7-character text in 36 columns gets 14 blanks before it and 15
// after.
std::string aligned(std::string_view line, char align, std::size_t width) {
    std::string s = text::alltrim(line);
    if (s.size() >= width) return s.substr(0, width);
    if (align == 'L') return text::padl(s, width);
    if (align == 'C') {
        std::size_t left = (width - s.size()) / 2;
        return std::string(left, ' ') + s + std::string(width - s.size() - left, ' ');
    }
    return text::padr(s, width);
}

}  // namespace

bool PPRINT(std::string_view file, std::string_view info, std::string_view align, int port) {
    const std::string name(file);
    const std::string host = sys::find_on_disk(name);
    struct stat st;
    // The stat result also supplies the size that the bar's total is taken from.
    if (::stat(host.c_str(), &st) != 0) {
        SOUND(2000, 2);
        failure_box("Не могу откpыть файл '"_cp + text::upper(name) + "'", info);
        return false;
    }
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SOUND(2000, 2);
        failure_box("Ошибка откpытия файла '"_cp + name + "'", info);
        return false;
    }

    // With 2 information lines the window is 7 high, the lines stand in rows 1 and 2, row 3 stays
    // blank and the bar goes in row 4.
    std::vector<std::string> lines = split_items(info, 19);
    PWDESC d;
    d.height = 5 + static_cast<int>(lines.size());
    d.width = 40;
    d.title = std::string("Печать"_cp);
    d.frame = true;
    d.shadow = true;
    d.dim_below = true;
    d.mode = 5;  // centred
    // Taken before the window's own help text replaces it, so that PRESTSTAT can put it back.
    const std::string status = PSTAT();
    // A window that cannot be opened does not stop the printing; the steps that need one are
    // skipped.
    const bool window = XPWOPEN(d) >= 0;
    if (window) {
        PSTAT("~Esc~ - остановить печать, ~F10~ - закончить печать"_cp, 0);
        const char a = align.empty() ? 'R' : static_cast<char>(text::upper(static_cast<unsigned char>(align[0])));
        for (std::size_t i = 0; i < lines.size(); ++i)
            term::con().say(static_cast<int>(i) + 1, 1, aligned(lines[i], a, 36));
    }

    // The whole file is read, the bar advancing over its size.
    std::string data;
    // The size is just a hint for the buffer: the loop reads until end of file, so a file that has
    // grown meanwhile is still taken whole.
    data.reserve(static_cast<std::size_t>(st.st_size));
    std::optional<PRLINE> bar;
    if (window) bar = PRUNLINE(static_cast<int>(lines.size()) + 2, 1, 36, static_cast<long long>(st.st_size));
    bool read_ok = true;
    char buf[8192];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            read_ok = false;
            break;
        }
        if (r == 0) break;
        data.append(buf, static_cast<std::size_t>(r));
        if (bar) PSETRUNLINE(*bar, static_cast<long long>(data.size()));
    }
    ::close(fd);
    // The window goes before the outcome is looked at, so a failure box never opens on top of it.
    // Sending starts after this, which means the bar covers the reading alone.
    if (window) {
        XPWCLOSE();
        PRESTSTAT(status);
    }
    if (!read_ok) {
        SOUND(2000, 2);
        failure_box("Ошибка откpытия файла '"_cp + name + "'", info);
        return false;
    }
    if (!PNPRNTEXT(data, port)) {
        // Port 0 is reported as LPT1, while a number outside the range, such as 7, is shown as it
        // was passed.
        failure_box("Ошибка печати файла '"_cp + name + "' в LPT"_cp +
                        std::to_string(port_number(port) ? port_number(port) : port),
                    info);
        return false;
    }
    return true;
}

}  // namespace tarvel::ui
