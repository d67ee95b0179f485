// How the reception tells what happened: console lines (automatic mode, copied into the daily log), lines
// of the result file and message boxes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "intake/reception/context.hpp"

namespace tarvel::intake {

// A console line (automatic mode); the line breaks "|" of a message-box text become blanks.
void console_line(std::string_view text);
// Writes lines into the result file, each only when the one before it was written. False when a write
// failed (the writer has reported it and closed the file).
[[nodiscard]] bool result_lines(Reception& r, const std::vector<std::string>& lines);
// A refusal: in automatic mode `lines` go into the result file, interactively `box` is shown.
void refuse(Reception& r, const std::vector<std::string>& lines, std::string_view box);
// The same for a file the reception cannot read as it came (a damaged table, a value its own field cannot
// hold): in automatic mode the lines also go to the console, so that the daily log names the fault.
void refuse_and_tell(Reception& r, const std::vector<std::string>& lines, std::string_view box);
// The refusal of a file the МО replaced under its name (`file`, a program path) while the reception worked on
// it: "Файл ... заменен во время приема. Файл не принят", and, when a file lies under the name, that it
// waits there for a new reception.
void refuse_replaced(Reception& r, const std::string& file);
// Lines that the result file could not take, left for standard error when the program ends.
void tell_on_leaving(const std::vector<std::string>& lines);
// The question of Esc during the record loop: two tones and "Завершить контроль ведомости ?"; true when
// the operator ends the control.
bool ask_end_control();
// Three tones: 400, 800, 400 Hz.
void alarm_tones();
// "Прием данных " + kind text + " невозможен" + `tail`.
std::string no_reception(const Reception& r, std::string_view tail = "...");
// The operating-system error code of errno in `width` positions, right-aligned.
std::string os_code_text(int err, int width);

}  // namespace tarvel::intake
