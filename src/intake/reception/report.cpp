#include "intake/reception/report.hpp"

#include "platform/sys/error.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/value.hpp"
#include "shell/auto.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::intake {

void console_line(std::string_view text) {
    if (!term::installed()) return;
    // A text written for a message box breaks its lines at "|": on one console line each break is a blank.
    std::string line;
    for (char c : text) {
        if (c != '|') line += c;
        else if (!line.empty() && line.back() != ' ') line += ' ';
    }
    term::con().qout(line);
}

bool result_lines(Reception& r, const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
        if (r.result_handle < 0) return false;
        if (!shell::FWRERRFILE(r.result_file, r.result_handle, l)) return false;
    }
    return true;
}

void refuse(Reception& r, const std::vector<std::string>& lines, std::string_view box) {
    if (!lines.empty()) r.refusal = lines.front();
    if (r.automatic()) {
        // A result file that cannot take the refusal (a full disk, the daily log as full): standard error
        // has it when the program ends.
        if (!result_lines(r, lines)) tell_on_leaving(lines);
    } else {
        ui::PMSG(box);
    }
}

void tell_on_leaving(const std::vector<std::string>& lines) {
    for (const auto& l : lines) ui::add_farewell(l);
}

void refuse_and_tell(Reception& r, const std::vector<std::string>& lines, std::string_view box) {
    if (r.automatic())
        for (const auto& l : lines) console_line("  " + l);
    refuse(r, lines, box);
}

void refuse_replaced(Reception& r, const std::string& file) {
    // (A file gone from under its name, and nothing there instead, is told so.)
    const std::string t =
        "Файл "_cp + file + (sys::exists_path(file) ? " заменен во время приема"_cp : " удален во время приема"_cp);
    std::vector<std::string> lines{t + ". Файл не принят"_cp};
    if (sys::exists_file(file))
        lines.push_back("Файл, положенный под имя "_cp + text::upper(sys::base_of(file) + sys::ext_of(file)) +
                        " во время приема, оставлен для нового приема"_cp);
    std::string box = "Сообщение|"_cp + t;
    for (std::size_t i = 1; i < lines.size(); ++i) box += "|" + lines[i];
    box += "|Файл не принят"_cp;
    refuse_and_tell(r, lines, box);
    r.refusal = lines.front();
}

void alarm_tones() {
    ui::SOUND(400, 1);
    ui::SOUND(800, 1);
    ui::SOUND(400, 1);
}

std::string no_reception(const Reception& r, std::string_view tail) {
    return "Прием данных "_cp + (r.kind ? r.kind->text : std::string()) + " невозможен"_cp +
           std::string(tail);
}

std::string os_code_text(int err, int width) {
    return str(Num(sys::os_code(err)), width);
}

bool ask_end_control() {
    ui::SOUND(200, 1);
    ui::SOUND(200, 1);
    return ui::PMSG("Соообщение|Завершить контроль ведомости ?"_cp, "~Нет|~Да "_cp, 2, 1) == 2;
}

}  // namespace tarvel::intake
