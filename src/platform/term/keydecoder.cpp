/*
 * Turns a terminal's byte stream into key codes. Bytes gather in buf_, and step() takes them off
 * the front: plain bytes at once, while try_utf8 and try_escape either take a whole unit or wait
 * for more. Escape sequences are matched first against the entries of add_sequence, then go
 * through parse(), which finds the base key and modifiers, and with_mods(), which picks the code.
 * A lone Esc looks like the start of a sequence, so expire() has to be called once input pauses to
 * settle it. Finished keys queue until pop() takes them.
 */
#include <algorithm>
#include <charconv>

#include "platform/term/keys.hpp"
#include "platform/term/terminal.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::term {

namespace {

constexpr unsigned char kEsc = 0x1B;
// Bounds a sequence that never gets its final byte, so that a broken stream cannot keep the
// decoder collecting for ever.
constexpr std::size_t kMaxSequence = 32;

// Modifier bits of the xterm parameter (value - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

// Keys named by escape sequences, before modifiers.
enum Base : int {
    B_NONE,
    B_UP, B_DOWN, B_RIGHT, B_LEFT, B_HOME, B_END, B_PGUP, B_PGDN, B_INS, B_DEL,
    B_F1, B_F2, B_F3, B_F4, B_F5, B_F6, B_F7, B_F8, B_F9, B_F10, B_F11, B_F12,
    B_BACKTAB,
    B_CHAR,  // a keypad key that types a character
};

struct NavCodes {
    int plain, ctrl, alt;
};
// Indexed by Base, so the rows must keep the order B_UP to B_DEL; the zero row fills the place of
// B_NONE.
constexpr NavCodes kNav[] = {
    {0, 0, 0},
    {K_UP, K_CTRL_UP, K_ALT_UP},       {K_DOWN, K_CTRL_DOWN, K_ALT_DOWN}, {K_RIGHT, K_CTRL_RIGHT, K_ALT_RIGHT},
    {K_LEFT, K_CTRL_LEFT, K_ALT_LEFT}, {K_HOME, K_CTRL_HOME, K_ALT_HOME}, {K_END, K_CTRL_END, K_ALT_END},
    {K_PGUP, K_CTRL_PGUP, K_ALT_PGUP}, {K_PGDN, K_CTRL_PGDN, K_ALT_PGDN}, {K_INS, K_CTRL_INS, K_ALT_INS},
    {K_DEL, K_CTRL_DEL, K_ALT_DEL},
};

int with_mods(int base, int mods, int ch) {
    if (base == B_CHAR) return ch;
    if (base == B_BACKTAB) return K_SH_TAB;
    if (base >= B_UP && base <= B_DEL) {
        const NavCodes& n = kNav[base];
        // Ctrl wins over Alt, and Shift has no code here: Shift with an arrow gives the plain
        // arrow.
        return (mods & kCtrl) ? n.ctrl : (mods & kAlt) ? n.alt : n.plain;
    }
    if (base >= B_F1 && base <= B_F12) {
        // Function keys also know Shift, but it ranks last: Ctrl+Shift+F1 becomes fkey(1, 2).
        int m = (mods & kCtrl) ? 2 : (mods & kAlt) ? 3 : (mods & kShift) ? 1 : 0;
        return fkey(base - B_F1 + 1, m);
    }
    return 0;
}

// A parsed escape sequence.
struct Seq {
    enum Status { NEED_MORE, BAD, KEY } status = BAD;
    std::size_t len = 0;  // bytes taken
    int base = B_NONE;
    int mods = 0;
    int ch = 0;  // for B_CHAR
};

// Splits at ';' and keeps the place of a missing number as -1: "1;5" gives {1, 5}, ";5" gives {-1,
// 5} and an empty string gives {-1}, so the result is never empty.
std::vector<int> numbers(std::string_view params) {
    std::vector<int> v;
    std::size_t i = 0;
    while (i <= params.size()) {
        std::size_t j = params.find(';', i);
        if (j == std::string_view::npos) j = params.size();
        int n = -1;
        std::from_chars(params.data() + i, params.data() + j, n);
        v.push_back(n);
        i = j + 1;
    }
    return v;
}

// Terminals differ, so Home is accepted as 1 or 7 and End as 4 or 8. The function key numbers have
// gaps at 16 and 22, which rules out plain arithmetic.
int tilde_base(int n) {
    switch (n) {
        case 1: case 7: return B_HOME;
        case 2: return B_INS;
        case 3: return B_DEL;
        case 4: case 8: return B_END;
        case 5: return B_PGUP;
        case 6: return B_PGDN;
        case 11: return B_F1;
        case 12: return B_F2;
        case 13: return B_F3;
        case 14: return B_F4;
        case 15: return B_F5;
        case 17: return B_F6;
        case 18: return B_F7;
        case 19: return B_F8;
        case 20: return B_F9;
        case 21: return B_F10;
        case 23: return B_F11;
        case 24: return B_F12;
        default: return B_NONE;
    }
}

int letter_base(char f) {
    switch (f) {
        case 'A': return B_UP;
        case 'B': return B_DOWN;
        case 'C': return B_RIGHT;
        case 'D': return B_LEFT;
        case 'H': return B_HOME;
        case 'F': return B_END;
        case 'P': return B_F1;
        case 'Q': return B_F2;
        case 'R': return B_F3;
        case 'S': return B_F4;
        case 'Z': return B_BACKTAB;
        default: return B_NONE;
    }
}

// Parses the sequence at the start of s (s[0] is Esc).
Seq parse(std::string_view s) {
    Seq q;
    if (s.size() < 2) {
        q.status = Seq::NEED_MORE;
        return q;
    }
    char intro = s[1];
    if (intro != '[' && intro != 'O') return q;
    std::size_t i = 2;
    if (intro == '[' && s.size() > 2 && s[2] == '[') {  // Linux console F1-F5: Esc [ [ A
        if (s.size() < 4) {
            q.status = Seq::NEED_MORE;
            return q;
        }
        q.len = 4;
        q.status = Seq::KEY;
        // Another fourth byte is still consumed but leaves B_NONE, for which with_mods gives 0.
        if (s[3] >= 'A' && s[3] <= 'E') q.base = B_F1 + (s[3] - 'A');
        return q;
    }
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    // The parameters end here; intermediate bytes after them are skipped. '$' is kept out of that
    // skip because it serves below as a final byte meaning Shift.
    std::size_t pend = i;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F && s[i] != '$') ++i;
    if (i >= s.size()) {
        q.status = i >= kMaxSequence ? Seq::BAD : Seq::NEED_MORE;
        q.len = i;
        return q;
    }
    char f = s[i];
    // In Esc [ 1 Esc [ A the second Esc is no final byte, so the first three bytes go and the rest
    // decodes as Up.
    if (!(f == '$' || (f >= 0x40 && f <= 0x7E))) {
        q.len = i;  // broken: drop what came before the stray byte
        return q;
    }
    q.len = i + 1;
    q.status = Seq::KEY;
    std::vector<int> p = numbers(s.substr(2, pend - 2));
    // The parameter is the modifier bits plus one: in Esc [ 1 ; 5 A the 5 gives 4, which is kCtrl,
    // hence K_CTRL_UP.
    auto mod_value = [](int v) { return v >= 1 ? v - 1 : 0; };
    if (intro == 'O') {
        q.mods = p.size() == 1 && p[0] > 0 ? mod_value(p[0]) : 0;  // old form: Esc O 5 P
        if (f >= 'a' && f <= 'd') {  // rxvt: Ctrl with the arrows
            static constexpr int b[4] = {B_UP, B_DOWN, B_RIGHT, B_LEFT};
            q.base = b[f - 'a'];
            q.mods = kCtrl;
        } else if (f == 'M') {
            q.base = B_CHAR, q.ch = K_ENTER;
        } else if (f >= 'p' && f <= 'y') {
            q.base = B_CHAR, q.ch = '0' + (f - 'p');
        } else if (f >= 'j' && f <= 'o') {
            q.base = B_CHAR, q.ch = "*+,-./"[f - 'j'];
        } else if (f == 'X') {
            q.base = B_CHAR, q.ch = '=';
        } else {
            q.base = letter_base(f);
        }
        return q;
    }
    int mod = p.size() >= 2 ? mod_value(p[1]) : 0;
    if (f == '~' || f == '^' || f == '$' || f == '@') {
        q.base = tilde_base(p.empty() ? -1 : p[0]);
        // The final byte can carry a modifier by itself, combined with any from the parameter: Esc
        // [ 3 ^ becomes K_CTRL_DEL.
        q.mods = mod | (f == '^' ? kCtrl : f == '$' ? kShift : f == '@' ? kCtrl | kShift : 0);
    } else if (f >= 'a' && f <= 'd') {  // rxvt: Shift with the arrows
        static constexpr int b[4] = {B_UP, B_DOWN, B_RIGHT, B_LEFT};
        q.base = b[f - 'a'];
        q.mods = kShift;
    } else {
        q.base = letter_base(f);
        q.mods = mod;
    }
    return q;
}

// 0 marks a byte that cannot start a character, such as a continuation byte.
int utf8_length(unsigned char b) {
    if (b >= 0xC0 && b < 0xE0) return 2;
    if (b >= 0xE0 && b < 0xF0) return 3;
    if (b >= 0xF0 && b < 0xF8) return 4;
    return 0;
}

// The code page 866 byte of the UTF-8 character at the start of s (complete), 0 when it has none.
int utf8_char(std::string_view s) {
    std::size_t i = 0;
    char32_t c = text::detail::decode_utf8(s.data(), s.size(), i);
    int b = text::detail::from_unicode(c);
    return b >= 0x80 ? b : 0;
}

}  // namespace

KeyDecoder::KeyDecoder(bool bs_is_del) : bs_is_del_(bs_is_del) {}

void KeyDecoder::add_sequence(std::string_view bytes, int key) {
    // An empty entry would match every escape and erase nothing, so step() would loop for ever.
    if (bytes.empty()) return;
    for (auto& e : extra_)
        if (e.first == bytes) {
            e.second = key;
            return;
        }
    extra_.emplace_back(std::string(bytes), key);
}

void KeyDecoder::feed(unsigned char byte) {
    buf_ += static_cast<char>(byte);
    step(false);
}

// Treats the buffered bytes as all there is: a lone Esc becomes K_ESC, and an unfinished UTF-8
// character is dropped.
void KeyDecoder::expire() { step(true); }

int KeyDecoder::pop() {
    if (out_.empty()) return 0;
    int k = out_.front();
    out_.pop_front();
    return k;
}

std::vector<int> KeyDecoder::decode_all(std::string_view bytes) {
    feed(bytes);
    expire();
    std::vector<int> v;
    while (has_key()) v.push_back(pop());
    return v;
}

// A helper that returns true has removed at least one byte, which keeps this loop finite; false
// leaves the buffer as it is until the next byte or expiry.
void KeyDecoder::step(bool expired) {
    while (!buf_.empty()) {
        auto b = static_cast<unsigned char>(buf_[0]);
        if (b == kEsc) {
            if (!try_escape(expired)) return;
        } else if (b >= 0x80) {
            if (!try_utf8(expired)) return;
        } else {
            buf_.erase(0, 1);
            if (b == 0x7F) emit(K_BS);
            else if (b == 0x08) emit(bs_is_del_ ? K_CTRL_BS : K_BS);
            else emit(b);
        }
    }
}

bool KeyDecoder::try_utf8(bool expired) {
    int len = utf8_length(static_cast<unsigned char>(buf_[0]));
    if (len == 0) {
        buf_.erase(0, 1);
        return true;
    }
    if (static_cast<int>(buf_.size()) < len) {
        // With E2 41 the second byte is no continuation byte, so E2 goes now and 41 is then read
        // as the key 'A'.
        for (std::size_t i = 1; i < buf_.size(); ++i)
            if ((static_cast<unsigned char>(buf_[i]) & 0xC0) != 0x80) {  // broken: drop the lead byte
                buf_.erase(0, 1);
                return true;
            }
        if (!expired) return false;
        buf_.clear();
        return true;
    }
    emit(utf8_char(std::string_view(buf_).substr(0, len)));
    buf_.erase(0, len);
    return true;
}

bool KeyDecoder::try_escape(bool expired) {
    std::string_view s(buf_);
    // Sequences of the terminal's own description first.
    const std::pair<std::string, int>* best = nullptr;
    // Set when the buffer is a proper prefix of some entry, so further bytes could still complete
    // it.
    bool longer = false;
    for (const auto& e : extra_) {
        if (s.substr(0, e.first.size()) == e.first) {
            if (!best || e.first.size() > best->first.size()) best = &e;
        } else if (e.first.size() > s.size() && std::string_view(e.first).substr(0, s.size()) == s) {
            longer = true;
        }
    }
    // A possible longer entry holds back even a complete shorter one; at expiry the longest
    // complete match wins.
    if (longer && !expired) return false;
    if (best) {
        emit(best->second);
        buf_.erase(0, best->first.size());
        return true;
    }
    if (s.size() < 2) {
        if (!expired) return false;
        emit(K_ESC);
        buf_.erase(0, 1);
        return true;
    }
    auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == '[' || b1 == 'O') {
        Seq q = parse(s);
        if (q.status == Seq::NEED_MORE) {
            if (!expired) return false;
            if (s.size() == 2) {
                emit(alt_code(b1));  // Alt+[ or Alt+O typed alone
                buf_.erase(0, 2);
            } else {
                // A sequence cut short after its introducer gives no key, so its parameters are
                // not mistaken for typed characters.
                buf_.clear();
            }
            return true;
        }
        if (q.status == Seq::KEY) emit(with_mods(q.base, q.mods, q.ch));
        buf_.erase(0, std::max<std::size_t>(q.len, 2));
        return true;
    }
    if (b1 == kEsc) {  // Esc Esc: Alt with the key of the sequence that follows
        if (s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
            Seq q = parse(s.substr(1));
            if (q.status == Seq::NEED_MORE && !expired) return false;
            if (q.status == Seq::KEY) {
                int k = with_mods(q.base, q.mods | kAlt, q.ch);
                // These keys have no Alt form, so the first Esc is reported as a key of its own
                // before them. Esc Esc [ A does have one and gives K_ALT_UP.
                if (q.base == B_CHAR || q.base == B_BACKTAB || k == 0) emit(K_ESC);
                emit(k);
                // len counts from the second Esc, hence one more for the first.
                buf_.erase(0, q.len + 1);
                return true;
            }
        } else if (s.size() == 2 && !expired) {
            return false;
        }
        // Only the first Esc is taken; the second stays and may start a sequence itself, so Esc
        // Esc x becomes K_ESC followed by whatever Esc x gives.
        emit(K_ESC);
        buf_.erase(0, 1);
        return true;
    }
    if (b1 >= 0x20 && b1 < 0x7F) {
        int k = alt_code(b1);
        if (k) {
            emit(k);
            buf_.erase(0, 2);
        } else {
            // Without an Alt code the character stays in the buffer, and step() reads it as a
            // separate key.
            emit(K_ESC);
            buf_.erase(0, 1);
        }
        return true;
    }
    if (int len = utf8_length(b1); len > 0) {
        if (static_cast<int>(s.size()) < 1 + len && !expired) return false;
        // 0 when expiry cut the character short or code page 866 lacks it; both end in the
        // fallback below.
        int ch = static_cast<int>(s.size()) >= 1 + len ? utf8_char(s.substr(1, len)) : 0;
        int k = ch ? alt_code(static_cast<unsigned char>(ch)) : 0;
        if (k) {
            emit(k);
            buf_.erase(0, 1 + len);
            return true;
        }
    }
    // Also reached for control bytes: Esc followed by 0x7F gives K_ESC here and then K_BS from
    // step().
    emit(K_ESC);
    buf_.erase(0, 1);
    return true;
}

}  // namespace tarvel::term
