// The creation window of the dictionary's routines: the window "Создание файлов по проекту" with its lines,
// notes, progress bar and elapsed time, and the flag that says a creation runs (ISCREATINPROCESS).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/term/colour.hpp"

namespace tarvel::shell {

// Three tones: something was skipped or failed.
void tones();
// Lines of the creation window: each starts on a new line, notes go on the current line. They are console
// output, so a run that copies its console into a log (the automatic mode) has them there too.
void wline(std::string_view s, std::optional<term::Attr> a = std::nullopt);
void wnote(std::string_view s, std::optional<term::Attr> a = std::nullopt);
// The attribute of a colour entry of the palette.
term::Attr wcolour(int entry);

class CreationWindow {
public:
    CreationWindow();
    ~CreationWindow();
    CreationWindow(const CreationWindow&) = delete;
    CreationWindow& operator=(const CreationWindow&) = delete;
    void progress(int pos, int total);
    // "Потребовалось времени" and the elapsed time; a second's wait that a key ends.
    void finish();

private:
    int handle_ = -1;
    bool bar_ = false;
    std::int64_t start_ = 0;
};

// Whether a creation runs, and a scope that marks one.
bool& creating();
class CreatingFlag {
public:
    CreatingFlag() : old_(creating()) { creating() = true; }
    ~CreatingFlag() { creating() = old_; }

private:
    bool old_;
};

}  // namespace tarvel::shell
