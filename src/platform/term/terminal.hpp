// The real terminal (ncursesw) and the decoder of the bytes its keyboard sends.
//
// The terminal shows code page 866 as the right Unicode characters (letters, box drawing, shade blocks,
// the glyphs of control bytes), with 16 foreground and, where the terminal has 16 colours, 16 background
// colours. It reads the keyboard in raw mode without flow control and signal keys (Ctrl+S, Ctrl+Q,
// Ctrl+C, Ctrl+Z reach the program as keys). The terminal is put back as it was when the backend is
// destroyed, at exit, on std::terminate and on the signals SIGSEGV, SIGABRT, SIGTERM, SIGHUP, SIGBUS,
// SIGFPE, SIGINT and SIGQUIT (which then go on to the handler that was there before, by default the end).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/backend.hpp"

namespace tarvel::term {

// Turns the bytes a terminal keyboard sends into key codes (keys.hpp):
//  - escape sequences of the cursor, editing and function keys (xterm, VT, rxvt and Linux console forms,
//    with the xterm modifier parameter for Shift, Ctrl and Alt), plus the sequences added from the
//    terminal's own description;
//  - Esc followed by a character: Alt with the key that types the character, in the Latin or the Russian
//    layout; Esc followed by a key's sequence: Alt with that key where it has an Alt code;
//  - UTF-8 characters as their code page 866 byte (characters without one are dropped);
//  - the terminal's Backspace (127) as Backspace 8; with `bs_is_del` (the terminal's Backspace sends 127)
//    the byte 8, which such terminals send for Ctrl+Backspace, as Ctrl+Backspace 127;
//  - other bytes below 32 as themselves (Ctrl+letter 1-26, Tab 9, Enter 13); byte 0 is dropped.
// A lone Esc, or the start of a sequence that stops, waits for more bytes; expire() (called when no
// byte followed within a short time) decodes what waits as it stands.
class KeyDecoder {
public:
    explicit KeyDecoder(bool bs_is_del = true);

    // Adds (or replaces) an escape sequence for a key.
    void add_sequence(std::string_view bytes, int key);

    void feed(unsigned char byte);
    void feed(std::string_view bytes) {
        for (char c : bytes) feed(static_cast<unsigned char>(c));
    }
    // No more bytes came: decode what waits.
    void expire();
    // True when bytes wait for more.
    bool waiting() const { return !buf_.empty(); }
    bool has_key() const { return !out_.empty(); }
    int pop();

    // Feeds all bytes, expires, and returns every key decoded.
    std::vector<int> decode_all(std::string_view bytes);

private:
    void step(bool expired);
    bool try_escape(bool expired);
    bool try_utf8(bool expired);
    void emit(int key) {
        if (key != 0) out_.push_back(key);
    }

    bool bs_is_del_;
    std::string buf_;
    std::deque<int> out_;
    std::vector<std::pair<std::string, int>> extra_;
};

// The terminal backend, or nullptr when standard input or output is not a terminal or the terminal
// cannot be set up (then `why` says why).
std::unique_ptr<Backend> open_terminal(std::string* why = nullptr);

}  // namespace tarvel::term
