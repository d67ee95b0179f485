/*
 * Shows the help text in a memo window and, in edit mode, lets the text and its index be changed
 * and written back. `_HELP` reads and parses the file, then loops over MEMOEDIT, whose callback
 * MEMOFUNC notes an action in the shared state before it ends the memo. GETINDEX picks a topic
 * through ACHOICE and hands it over by pushing its mark, which `start_line` turns into a line. In
 * edit mode `put_marks` must run before that loop and `take_marks` before the file is formatted,
 * because the stored text has blanks where the marks stand.
 */
#include "ui/help.hpp"

#include <algorithm>

#include "platform/sys/fileio.hpp"
#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "ui/frame.hpp"
#include "ui/get.hpp"
#include "ui/memo.hpp"
#include "ui/palette.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::ui {

namespace {

constexpr char kMarkChar = static_cast<char>(0xF0);  // "Ё" in code page 866
constexpr std::string_view kHeader = "LumboHelp";

// Why the memo ended: MEMOFUNC sets it just before it answers ME_SAVE, and the loop in `_HELP`
// branches on it.
enum class Action { None, Export, Import, Prev, Close, Topic };

// One instance, held by `st`, serves all functions here, since the key callbacks get nothing but
// numbers and must find the text and index somewhere.
struct HelpState {
    // A stack: the last element is the help context in force.
    std::vector<Value> marks;
    bool edit = false;
    HelpData data;
    // The history of first lines; the last element is the line the memo opens at.
    std::vector<int> rows;
    std::vector<std::string> titles;  // the index list as shown
    int current = 1;                  // the current index entry
    Action action = Action::None;
    // Set by a changed text, index entry or import; without it `_HELP` does not write the file.
    bool changed = false;
};

HelpState& st() {
    static HelpState s;
    return s;
}

// No separator is put in between, so the path text has to end with one.
std::string help_path(std::string_view name) { return frame_text("PCEXEPATH") + std::string(name); }

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The line (from 1) of a position of the text.
int line_of(std::string_view text, std::size_t pos) {
    int line = 1;
    for (std::size_t i = 0; i < pos && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

// Reads leading digits and stops at the first other character: "12x" gives 12, an empty string 0.
long number_of(std::string_view s) {
    long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        // Stopping above 100000000 bounds the result at 1000000009, which still fits the 32-bit
        // int that callers cast it to.
        if (n > 100000000) break;
    }
    return n;
}

// ACHOICE draws from this copy of the titles, so it has to be rebuilt after a change of the index.
void refresh_titles() {
    auto& s = st();
    s.titles.clear();
    for (const auto& e : s.data.index) s.titles.push_back(e.title);
}

std::string footer_text() {
    auto& s = st();
    std::string mark;
    if (s.current >= 1 && s.current <= static_cast<int>(s.data.index.size()))
        mark = s.data.index[static_cast<std::size_t>(s.current - 1)].mark;
    return std::string("  Индекс : `"_cp) + mark + "'";
}

// The line to show first: the place of the mark on top, else the line shown last.
int start_line() {
    auto& s = st();
    const std::string mark = HLPGETMARK();
    if (!mark.empty()) {
        // In edit mode the marks stand in the text and lines may have moved since the index was
        // read, so the text is searched, with case respected. When viewing, the marks are blanks
        // and the stored line of the entry is used, with case ignored.
        if (s.edit) {
            std::size_t p = find_mark(s.data.text, mark);
            if (p != std::string::npos) return line_of(s.data.text, p);
        } else {
            const std::string want = text::upper(mark);
            for (const auto& e : s.data.index)
                if (text::upper(text::alltrim(e.mark)) == want) return e.line;
        }
    }
    return s.rows.empty() ? 1 : s.rows.back();
}

bool write_export(std::string_view file) { return sys::write_atomic(file, format_help(st().data, true)); }

// The editor of one index entry; true when it changed.
bool edit_entry(HelpEntry& e) {
    PWDESC d = centred_box(8, 70, std::string("Pедактоp"_cp));
    XPWOPEN(d);
    // The fields are edited at a fixed width, so the values are padded here and trimmed again
    // after the form. The blocks below hold references to these two locals, which must outlive the
    // form.
    Value title(text::padr(e.title, 61)), mark(text::padr(e.mark, 30));
    std::vector<PGFIELD> f(3);
    f[0].label_row = 1;
    f[0].label_col = 0;
    f[0].label = std::string("~Пункт"_cp);
    f[0].var = Value::block([&title](std::span<Value> a) {
        if (!a.empty()) title = a[0];
        return title;
    });
    f[1].label_row = 3;
    f[1].label_col = 0;
    f[1].label = std::string("~Метка"_cp);
    f[1].var = Value::block([&mark](std::span<Value> a) {
        if (!a.empty()) mark = a[0];
        return mark;
    });
    // A mark is one word: its index line is read back at its blanks.
    f[1].valid = GetCheck([](Get& g) {
        const std::string m = text::alltrim(g.buffer_value().text());
        if (m.find(' ') == std::string::npos) return true;
        error_beep();
        return false;
    });
    f[2].label_row = 5;
    f[2].label_col = 27;
    f[2].label = std::string("     ~Ok     ");
    f[2].reader = RD_BUTTON;
    f[2].cargo = Value::array({Value::block([](std::span<Value>) { return Value(PK_SAVE); }), Value(term::K_ESC)});
    PGFORM form = XPNEWGET(f);
    XPRUNGET(form);
    XPWCLOSE();
    std::string t = text::rtrim(title.text());
    std::string m = text::alltrim(mark.text());
    // Applies the one-word rule to whatever the form left in the value: "ab cd" becomes "ab".
    if (m.find(' ') != std::string::npos) m = m.substr(0, m.find(' '));
    // Compares the trimmed values, so padding alone does not count as a change.
    if (t == e.title && m == e.mark) return false;
    e.title = t;
    e.mark = m;
    return true;
}

}  // namespace

// ---- the file --------------------------------------------------------------------------------------------

std::string complement(std::string_view bytes) {
    // The operation is its own inverse, so one function both decodes and encodes: 0x41 becomes
    // 0xBE, and 0xBE becomes 0x41 again.
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
    return out;
}

// The returned index has at least one entry on every path; `_HELP` and GETINDEX rely on that when
// they clamp the current entry to 1..size.
HelpData parse_help(std::string_view content) {
    HelpData d;
    std::size_t eol = content.find("\r\n");
    std::string_view head = content.substr(0, eol);
    // An empty content, which is what `_HELP` passes when the file can't be read, also lands here
    // and gives one entry with an empty text.
    if (head.substr(0, kHeader.size()) != kHeader || eol == std::string_view::npos) {
        d.index.push_back({std::string("Невыбpанный"_cp), "", 1, 0});
        d.text = std::string(content);
        return d;
    }
    long n = number_of(text::alltrim(head.substr(kHeader.size())));
    std::size_t pos = eol + 2;
    // The count in the header is an upper limit: a content that ends early ends the loop too.
    for (long i = 0; i < n && pos < content.size(); ++i) {
        std::size_t e = content.find("\r\n", pos);
        if (e == std::string_view::npos) e = content.size();
        std::string_view l = content.substr(pos, e - pos);
        pos = std::min(content.size(), e + 2);
        HelpEntry h;
        // Cuts the next blank-delimited field off the front of `l`. From "abc 12 340 Two words"
        // three calls take "abc", "12" and "340", and "Two words" is left whole as the title.
        auto field = [&l]() {
            std::size_t b = l.find(' ');
            std::string_view f = l.substr(0, b);
            l = b == std::string_view::npos ? std::string_view() : l.substr(b + 1);
            return f;
        };
        std::string_view mark = field();
        h.mark = mark == std::string_view(&kMarkChar, 1) ? std::string() : std::string(mark);
        // A missing or zero line number becomes 1, as lines count from 1.
        h.line = std::max(1, static_cast<int>(number_of(field())));
        h.pos = static_cast<int>(number_of(field()));
        h.title = std::string(l);
        d.index.push_back(std::move(h));
    }
    if (d.index.empty()) d.index.push_back({std::string("Невыбpанный"_cp), "", 1, 0});
    d.text = std::string(content.substr(pos));
    return d;
}

std::string format_help(const HelpData& data, bool plain) {
    std::string out(kHeader);
    out += ' ' + text::padl(std::to_string(data.index.size()), 10) + "\r\n";
    for (const auto& e : data.index) {
        // The mark character alone stands for "no mark"; `parse_help` turns it back into an empty
        // string.
        out += e.mark.empty() ? std::string(1, kMarkChar) : e.mark;
        out += ' ' + std::to_string(e.line) + ' ' + std::to_string(plain ? 0 : e.pos) + ' ' + e.title + "\r\n";
    }
    out += data.text;
    return out;
}

std::size_t find_mark(std::string_view text, std::string_view mark) {
    const std::string token = std::string(1, kMarkChar) + std::string(mark);
    // A hit inside a longer mark is passed over: looking for "ab" in "Ёabc Ёab", the hit at 0 is
    // followed by "c", so the result is 5. Callers leave out empty marks, for which the token
    // would be the bare mark character.
    for (std::size_t p = text.find(token); p != std::string_view::npos; p = text.find(token, p + 1)) {
        std::size_t end = p + token.size();
        if (end == text.size() || text[end] == ' ' || is_line_end(text[end])) return p;
    }
    return std::string_view::npos;
}

void put_marks(HelpData& data) {
    for (auto& e : data.index) {
        // Position 0 means the mark has no place in the text, as for entries without a mark and
        // those `take_marks` did not find.
        if (e.mark.empty() || e.pos <= 0) continue;
        const std::string token = std::string(1, kMarkChar) + e.mark;
        std::size_t at = static_cast<std::size_t>(e.pos - 1);
        if (at + token.size() > data.text.size()) continue;
        // Overwrites as many bytes as the token has, so the text keeps its length and the
        // positions of the other entries stay right. Mark "abc" at position 5 fills bytes 4 to 7.
        data.text.replace(at, token.size(), token);
    }
}

void take_marks(HelpData& data) {
    for (auto& e : data.index) {
        std::size_t p = e.mark.empty() ? std::string::npos : find_mark(data.text, e.mark);
        if (p == std::string::npos) {
            e.line = 1;
            e.pos = 0;
            continue;
        }
        std::size_t end = p + 1;
        while (end < data.text.size() && data.text[end] != ' ' && !is_line_end(data.text[end])) ++end;
        // Blanks replace the token byte for byte and no line end is touched, so lines and
        // positions found earlier in the loop remain valid.
        std::fill(data.text.begin() + static_cast<long>(p), data.text.begin() + static_cast<long>(end), ' ');
        e.line = line_of(data.text, p);
        e.pos = static_cast<int>(p) + 1;
    }
}

// ---- the marks and the row history ---------------------------------------------------------------------

void HLPPUSH(const Value& mark) { st().marks.push_back(mark); }
void HLPPOP() {
    if (!st().marks.empty()) st().marks.pop_back();
}
Value HLPGET() { return st().marks.empty() ? Value() : st().marks.back(); }
// Numeric marks become their decimal digits and text is trimmed; an empty stack or a value of
// another type gives an empty string, which `start_line` takes as "no mark".
std::string HLPGETMARK() {
    Value m = HLPGET();
    if (m.is_number()) return std::to_string(m.num().to_int());
    if (m.is_text()) return text::alltrim(m.text());
    return {};
}
bool HLPISEDIT() { return st().edit; }
bool HLPISEDIT(bool on) { return st().edit = on; }

void ROWPUSH(int line) { st().rows.push_back(line); }
int ROWGET() {
    if (st().rows.empty()) {
        error_beep();
        return 1;
    }
    return st().rows.back();
}
void ROWPOP() {
    if (!st().rows.empty()) st().rows.pop_back();
}

void install_help() {
    hooks().set_help_edit = [](bool on) { HLPISEDIT(on); };
    hooks().help_push = [](const Value& m) { HLPPUSH(m); };
    hooks().help_pop = [] { HLPPOP(); };
}

Value help_action() {
    return Value::block([](std::span<Value>) {
        _HELP();
        return Value();
    });
}

std::string help_password_hash() {
    std::string bytes;
    if (!sys::read_file(exe_folder() + std::string(kHelpPasswordFile), bytes)) return {};
    // Without a line end `find_first_of` gives npos, and the whole content counts as the first
    // line.
    return text::alltrim(bytes.substr(0, bytes.find_first_of("\r\n")));
}

// ---- the windows ---------------------------------------------------------------------------------------

int MEMOFUNC(int mode) {
    auto& s = st();
    if (mode != ME_UNKEY) return ME_DEFAULT;
    const int k = term::con().lastkey();
    switch (k) {
    case term::K_F2:
        if (GETINDEX()) return s.action = Action::Topic, ME_SAVE;
        return ME_IGNORE;
    case term::K_INS:
        if (s.edit) return ME_DEFAULT;
        if (GETINDEX()) return s.action = Action::Topic, ME_SAVE;
        return ME_IGNORE;
    case term::K_F3:
        if (s.edit) return s.action = Action::Export, ME_SAVE;
        return ME_IGNORE;
    case term::K_F4:
        if (s.edit) return s.action = Action::Import, ME_SAVE;
        return ME_IGNORE;
    // Answering with the mark character makes the memo type it at the cursor, ready for the mark's
    // name.
    case term::K_F5: return s.edit ? static_cast<unsigned char>(kMarkChar) : ME_IGNORE;
    case term::K_F9: return s.action = Action::Prev, ME_SAVE;
    // Esc answers ME_SAVE as well, because ME_ABORT would hand back the original text and lose the
    // edits.
    case term::K_ESC: case term::K_F10: return s.action = Action::Close, ME_SAVE;
    case term::K_RIGHT: case term::K_END: return s.edit ? ME_DEFAULT : term::K_CTRL_HOME;
    default: return ME_DEFAULT;
    }
}

// The current entry goes back through `s.current`; the lambda in GETINDEX copies it into ACHOICE's
// own variable. Moves arrive here too, with a mode other than AC_EXCEPT, and merely refresh the
// display.
int HELPCHOICE(int mode, int current, int row) {
    (void)row;
    auto& s = st();
    s.current = current;
    auto& idx = s.data.index;
    int answer = AC_CONT;
    if (mode == AC_EXCEPT) {
        const int k = term::con().lastkey();
        if (k == term::K_ESC || k == term::K_F10) return AC_ABORT;
        if (k == term::K_ENTER) return AC_SELECT;
        if (s.edit) {
            const auto at = idx.begin() + (s.current - 1);
            if (k == term::K_F2) {
                idx.push_back({std::string("добавлен"_cp), "", 1, 0});
                s.current = static_cast<int>(idx.size());
                s.changed = true;
            } else if (k == term::K_INS) {
                // Inserted before the current entry, so the unchanged number now points at the new
                // one.
                idx.insert(at, {std::string("вставлен"_cp), "", 1, 0});
                s.changed = true;
            } else if (k == term::K_F3) {
                // The last remaining entry is reset rather than erased, which keeps the index from
                // becoming empty.
                if (idx.size() == 1) {
                    idx[0] = {std::string("Неопpеделен"_cp), "", 1, 0};
                    s.changed = true;
                    error_beep();
                } else if (PMSG("Внимание !|Удалить запись ?"_cp, "~Да;~Нет"_cp, 1, 2) == 1) {
                    idx.erase(at);
                    // After the 5th of 5 entries is erased, the current entry becomes 4.
                    s.current = std::min(s.current, static_cast<int>(idx.size()));
                    s.changed = true;
                }
            } else if (k == term::K_F4 || k == term::K_SPACE) {
                if (edit_entry(*at)) s.changed = true;
            }
        }
    }
    // ACHOICE holds a reference to this list and reads its size afresh in each round, so added and
    // erased entries show up at once.
    refresh_titles();
    PWSETOBJECT(4, Value(s.current), Value(static_cast<int>(idx.size())));
    if (s.edit) PWSETOBJECT(3, Value(footer_text()), Value("R"));
    return answer;
}

bool GETINDEX() {
    auto& s = st();
    refresh_titles();
    s.current = std::clamp(s.current, 1, static_cast<int>(s.data.index.size()));
    const std::string saved_status = PSTAT();
    PWDESC d = centred_box(20, 66, std::string("Индекс"_cp));
    d.dim_below = true;
    if (s.edit) {
        d.footer = footer_text();
        d.footer_align = 'R';  // flush left: the scroll bar's last cell stands on the footer's row
    }
    XPWOPEN(d);
    PSTAT(std::string("1 0Выход"_cp) + (s.edit ? std::string(" 2Добавить 3Удалить 4Pедакт"_cp) : std::string()));
    PWOBJECT(OBJ_VSCROLL, Value(1), Value(0), Value(s.current), Value(static_cast<int>(s.titles.size())));
    int chosen = ACHOICE(0, 0, 17, 60, s.titles, [](int mode, int& current, int& row) {
        int answer = HELPCHOICE(mode, current, row);
        current = st().current;
        return answer;
    }, s.current, 0);
    XPWCLOSE();
    PRESTSTAT(saved_status);
    // 0 means the list was left without a choice; nothing is pushed then.
    if (chosen <= 0) return false;
    s.current = chosen;
    // `start_line` reads this mark next. An entry without a mark pushes an empty one, and the memo
    // then reopens at the line shown last.
    HLPPUSH(Value(s.data.index[static_cast<std::size_t>(chosen - 1)].mark));
    return true;
}

bool SAVE2TXT(std::string_view file) {
    PSOOB(std::string("Минуточку|Спасается в текстовый файл "_cp) + std::string(file));
    bool ok = write_export(file);
    XPWCLOSE();
    return ok;
}

// Replaces the help in memory and marks it changed; the help file itself is written later, at the
// end of `_HELP`.
void LOADTXT() {
    auto& s = st();
    PWDESC d = centred_box(5, 28, std::string("Имя файла ?"_cp));
    XPWOPEN(d);
    Value name(std::string(40, ' '));
    std::vector<PGFIELD> f(1);
    f[0].label_row = 1;
    f[0].label_col = 1;
    f[0].input_col = 1;
    f[0].var = Value::block([&name](std::span<Value> a) {
        if (!a.empty()) name = a[0];
        return name;
    });
    f[0].picture = "@S22";
    f[0].valid = GetCheck([](Get& g) {
        if (sys::exists_file(text::alltrim(g.buffer_value().text()))) return true;
        error_beep();
        return false;
    });
    // Enter, Up and Down accept the name.
    PGFORM form = XPNEWGET(f, 1, [](int k, Get&) {
        if (k == term::K_ENTER || k == term::K_UP || k == term::K_DOWN)
            return Value::block([](std::span<Value>) { return Value(PK_SAVE); });
        return Value();
    });
    FormResult r = XPRUNGET(form);
    XPWCLOSE();
    const std::string file = text::alltrim(name.text());
    // Checked again after the form, which can also end without saving.
    if (!r.saved || file.empty() || !sys::exists_file(file)) return;
    if (PMSG(std::string("Сообщение|Записать данные `Помощь' из|текстового файла "_cp) + file, "~Да|~Нет"_cp) != 1)
        return;
    // The backup is formatted from `s.data`, so it must be written before the import replaces
    // that.
    PSOOB(std::string("Минуточку|Пеpезаписывается `Помощь'...|~создан "_cp) + help_path(kHelpBackup));
    (void)write_export(help_path(kHelpBackup));
    std::string raw;
    // If the chosen file can't be read, the present help and its history stay as they are.
    if (sys::read_file(file, raw)) {
        s.data = parse_help(raw);
        s.current = 1;
        s.rows = {1};
        s.changed = true;
    }
    XPWCLOSE();
}

void _HELP() {
    auto& s = st();
    auto& c = term::con();
    const std::string path = help_path(kHelpFile);
    std::string raw;
    if (!sys::read_file(path, raw)) raw.clear();
    // `raw` keeps the bytes as read, for the comparison before writing.
    s.data = parse_help(complement(raw));
    if (s.edit) put_marks(s.data);
    s.rows = {1};
    s.changed = false;
    s.current = std::clamp(s.current, 1, static_cast<int>(s.data.index.size()));

    const std::string saved_status = PSTAT();
    PWDESC d = centred_box(22, 72, std::string("Помощь"_cp), PAL_HELP);
    d.dim_below = true;
    XPWOPEN(d);
    std::string status("1 2Индекс 9Пpедыд."_cp);
    if (s.edit) {
        // A blank separates the status items: the blanks of a label are written as character 0.
        status += std::string(" 3В"_cp) + '\0' + std::string("файл 4Из"_cp) + '\0' + std::string("файла 5Метка"_cp);
    }
    PSTAT(status);

    Action last = Action::None;
    for (;;) {
        // After Prev the history already ends with the line to show; pushing again would undo the
        // step back.
        if (last != Action::Prev) ROWPUSH(start_line());
        if (s.edit) {
            // The protection is lifted just for this one write of the current mark at the corner
            // and put back before the memo runs.
            PWPROTECT(false);
            c.say(0, 0, text::padr(std::string(1, kMarkChar) + HLPGETMARK(), 30),
                  term::colour_attr(PWGETONECOLOR(19)));
            PWPROTECT(true);
        }
        // The default for a memo that ends without MEMOFUNC choosing an action, as on Ctrl+W.
        s.action = Action::Close;
        MemoResult r = MEMOEDIT(s.data.text, 0, 0, 19, 69, s.edit, MEMOFUNC, 70, ROWGET());
        if (r.text != s.data.text) s.changed = true;
        s.data.text = r.text;
        last = s.action;
        if (last == Action::Export) {
            // Runs before `take_marks`, while the marks still stand in the text, as the export
            // needs them there.
            SAVE2TXT(help_path(kHelpExport));
            // The queued F1 is meant for after this window: leaving the loop first writes the
            // changes and closes it.
            c.put_key(term::K_F1);
            break;
        }
        if (last == Action::Import) {
            LOADTXT();
            c.put_key(term::K_F1);
            break;
        }
        if (last == Action::Prev) {
            ROWPOP();
            continue;
        }
        if (last == Action::Close) break;
    }

    // Only an editor's change is written, whole, by a temporary file renamed over the old one.
    if (s.edit) {
        // Must precede `format_help`: it sets the lines and positions that go into the index and
        // blanks the marks out of the text.
        take_marks(s.data);
        const std::string out = complement(format_help(s.data));
        if (s.changed && out != raw && !sys::write_atomic(path, out))
            PMSG(std::string("Сообщение|Ошибка записи в файл "_cp) + path);
    }
    XPWCLOSE();
    PRESTSTAT(saved_status);
}

}  // namespace tarvel::ui
