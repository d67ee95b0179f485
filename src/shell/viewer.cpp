/*
 * Shows a text file in a scrolling window by reading just the rows on screen, found through a list
 * of line offsets. VIEWDOC either hands the document to a capture hook or builds a Viewer and
 * calls run. run makes sure there is a document or a report, has the format callback write it,
 * then opens the window and loops over keys. F2 and F3 close the descriptor before the callbacks
 * run, and open_file afterwards builds the offsets anew. The global PRHILINE is cleared at the
 * start and makes print ask while it is set.
 */
#include "shell/viewer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/folders.hpp"
#include "shell/prnfile.hpp"
#include "shell/util.hpp"
#include "ui/frame.hpp"
#include "ui/get.hpp"
#include "ui/pmsg.hpp"
#include "ui/print.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

namespace {

constexpr std::size_t kMaxLines = 4000;
constexpr std::size_t kLineBytes = 440;
// Limits scrolling to the right: on an 80-column screen the first column shown may go up to 450 -
// 80 - 3 = 367, and in steps of 8 from 1 the last one reached is 361.
constexpr int kMaxColumn = 450;

bool automatic() { return Vars::global().get("LAUTO").logical(); }
bool prhiline() { return Vars::global().get("PRHILINE").logical(); }
void set_prhiline(bool on) {
    Vars& v = Vars::global();
    if (v.get("PRHILINE").is_nil()) v.make_public("PRHILINE", Value(on));
    else v.set("PRHILINE", Value(on));
}

void two_beeps() {
    ui::SOUND(200, 1);
    ui::SOUND(200, 1);
}

std::int64_t file_size(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// A one-field form in a small centred window; true when it was saved.
bool ask_field(std::string_view title, int width, Value& value, const std::string& picture,
               const std::string& suffix = {}) {
    ui::PWDESC d = ui::centred_box(4, width, std::string(title), 3);
    ui::XPWOPEN(d);
    if (!suffix.empty()) term::con().say(0, 1 + static_cast<int>(picture.size()), suffix);
    ui::PGFIELD f;
    f.label_row = 0;
    f.label_col = 1;
    f.input_col = 1;
    // One block both stores and reads: called with an argument it sets the caller's value, and it
    // returns the current one. The value may therefore have changed even when the form is left
    // without saving, so callers use it only after true.
    f.var = Value::block([&value](std::span<Value> args) {
        if (!args.empty()) value = args[0];
        return value;
    });
    f.picture = picture;
    // Enter confirms the one field.
    ui::PGFORM form = ui::XPNEWGET({f}, 1, [](int key, ui::Get&) {
        return key == term::K_ENTER ? Value::block([](std::span<Value>) { return Value(ui::PK_SAVE); }) : Value();
    });
    ui::FormResult r = ui::XPRUNGET(form);
    ui::XPWCLOSE();
    return r.saved || (!r.cancelled && r.last_key == term::K_ENTER);
}

class Viewer {
public:
    Viewer(std::string_view title, std::string_view file, CreateDoc create, FormatDoc format, int doc, MGREPORT report)
        : title_(title), file_(file), create_(std::move(create)), format_(std::move(format)), doc_(doc),
          report_(std::move(report)) {}
    ~Viewer() { close_file(); }

    void run();

private:
    bool plain() const { return report_.none(); }
    // Gives false without a format callback. longest_ stays 0 for a report, as open_file measures
    // only plain texts.
    bool do_format(bool dialog) { return format_ ? format_(doc_, file_, report_, dialog, longest_) : false; }
    void open_file();
    void close_file() {
        if (fd_ >= 0) ::close(fd_);
        // Marks it closed, so that the destructor or a second call does not close a descriptor
        // number that is in use again.
        fd_ = -1;
    }
    std::string line(std::size_t i);
    void draw();
    void move_to(long top);
    void print();
    void save_as();
    void go_to_line();
    // The file that goes to the printer or to a saved copy.
    std::string printed_file() const { return plain() && format_ ? bak_name(file_) : file_; }

    std::string title_, file_;
    CreateDoc create_;
    FormatDoc format_;
    int doc_ = 0;
    MGREPORT report_;
    int fd_ = -1;
    // Byte offset of each line's start; after open_file it has at least one entry, even for an
    // empty or unreadable file.
    std::vector<std::int64_t> index_;
    std::int64_t size_ = 0;
    int longest_ = 0;
    long top_ = 0;  // first line shown, from 0
    int col_ = 1;   // first column shown
    int rows_ = 0, cols_ = 0;
    term::Attr colour_{};
};

void Viewer::open_file() {
    close_file();
    fd_ = ::open(sys::find_on_disk(file_).c_str(), O_RDONLY | O_CLOEXEC);
    int longest = 0;
    index_ = fd_ >= 0 ? line_index(fd_, kMaxLines, &longest) : std::vector<std::int64_t>{0};
    size_ = fd_ >= 0 ? file_size(fd_) : 0;
    if (plain()) longest_ = longest;
}

// Takes up to 440 bytes from the line's offset and cuts them at the first CR LF, so a longer line
// is shown cut short. A row past the end, a failed read or a closed file gives an empty string,
// which draw turns into a blank row.
std::string Viewer::line(std::size_t i) {
    if (fd_ < 0 || i >= index_.size()) return {};
    char buf[kLineBytes];
    ssize_t n = ::pread(fd_, buf, kLineBytes, index_[i]);
    if (n <= 0) return {};
    std::string s(buf, static_cast<std::size_t>(n));
    if (std::size_t crlf = s.find("\r\n"); crlf != std::string::npos) s.resize(crlf);
    return s;
}

void Viewer::draw() {
    auto& con = term::con();
    for (int r = 0; r < rows_; ++r) {
        std::string s = line(static_cast<std::size_t>(top_ + r));
        s = col_ - 1 < static_cast<int>(s.size()) ? s.substr(static_cast<std::size_t>(col_ - 1)) : std::string();
        // Full width, so that a shorter line wipes what the row showed before.
        s = text::padr(s, static_cast<std::size_t>(cols_));
        // A control byte of the document (a printer's string, a form feed) is a cell that the console shows
        // as its picture, never as itself; a NUL shows as a blank.
        std::replace(s.begin(), s.end(), '\0', ' ');
        con.say(r, 0, s, colour_);
    }
    ui::PWSETOBJECT(ui::OBJ_VSCROLL, static_cast<int>(top_) + 1, static_cast<int>(index_.size()));
}

void Viewer::move_to(long top) {
    const long last = static_cast<long>(index_.size()) - 1;
    top_ = std::clamp(top, 0L, std::max(last, 0L));
    draw();
}

void Viewer::print() {
    // The plain text's copy gets the control strings of now.
    if (plain() && format_ && !prhiline()) do_format(false);
    // The loop ends when the operator agrees to print past the edge, or when the format dialog
    // leaves PRHILINE off. Refusing without a format callback prints nothing.
    while (prhiline()) {
        if (ui::PMSG("Предупреждение|Выход за границы области печати. Продолжить ?"_cp, "Да|Нет"_cp, 1, 2) == 1) {
            set_prhiline(false);
            break;
        }
        if (!format_) return;
        close_file();
        const bool rewrote = do_format(true);
        open_file();
        // A rewritten report is shown from its start; a plain text keeps its place, since its
        // printed form is the copy named by bak_name.
        if (rewrote && !plain()) move_to(0);
    }
    // Without a print format the file itself goes out.
    (void)ui::PPRINT(printed_file(), title_);
}

void Viewer::save_as() {
    Value name(std::string("report  "));
    if (!ask_field("Cохранить как"_cp, 17, name, "XXXXXXXX", ".lex")) return;
    const std::string bare = text::alltrim(name.is_text() ? name.text() : std::string());
    if (!bare_file_name(bare)) {
        ui::PMSG("Сообщение|Недопустимое имя файла !|"_cp + bare);
        return;
    }
    const std::string target = folders().doc + bare + ".lex";
    if (sys::exists_path(target) &&
        ui::PMSG("Сообщение|Файл "_cp + target + " уже существует.|Заменить ?"_cp, "Да|Нет"_cp, 2, 2) != 1)
        return;
    const CopyStatus r = copy_file(printed_file(), target);
    if (r == CopyStatus::Done && sys::exists_file(target))
        ui::PMSG("Сообщение|Файл успешно сохранен!|"_cp + target);
    else
        ui::PMSG("Сообщение|Файл не был сохранен!|Возможно нет свободного места."_cp);
}

void Viewer::go_to_line() {
    const long count = static_cast<long>(index_.size());
    // A file of 100 lines takes numbers 1 to 80, one of 15 lines only 1.
    const long high = std::max(1L, count - 20);
    // A short document still takes line 1.
    for (Value n(0);;) {
        // n outlives a refused round, so the form comes up again with the number just typed.
        if (!ask_field("Перейти к строке"_cp, 18, n, "9999999999")) return;
        const long v = static_cast<long>(n.num().to_int());
        // Typed lines count from 1 and top_ from 0: 5 becomes 4.
        if (v >= 1 && v <= high) return move_to(v - 1);
        two_beeps();
    }
}

void Viewer::run() {
    set_prhiline(false);
    if (!sys::exists_file(file_)) {
        if (!create_) {
            // With a report in hand a missing file is no obstacle, as the format callback writes
            // it.
            if (report_.none()) {
                two_beeps();
                ui::PMSG("Сообщение|Нет документа для просмотра !"_cp);
                return;
            }
        } else {
            two_beeps();
            if (ui::PMSG("Сообщение|Нет документа для просмотра !"_cp, "~Создать|~Выход"_cp, 1, 2) != 1) return;
            std::optional<MGREPORT> made = create_();
            if (!made) return;
            report_ = std::move(*made);
        }
    }
    if (automatic()) {
        do_format(false);
        return;
    }
    if (plain()) {
        // The plain text's longest line decides its density.
        open_file();
        // Opened just to measure; the callback below runs with the file closed.
        close_file();
    }
    do_format(false);

    ui::PWDESC d;
    d.palette = 4;
    d.height = ui::screen_rows() - 3;
    d.width = ui::screen_cols();
    d.title = title_;
    d.frame = true;
    d.top = std::max(0, (ui::screen_rows() - d.height) / 2);
    d.left = 0;
    const int handle = ui::XPWOPEN(d);
    std::string status = std::string("1Помощь"_cp) + (create_ ? std::string(",2Создать"_cp) : "") +
                         (format_ ? std::string(",3Настрой"_cp) : "") +
                         ",5Запись,7Строка,9Печать,0Выход"_cp;
    const std::string saved = ui::PSTAT(status);
    colour_ = term::colour_attr(ui::PWGETONECOLOR(2));
    rows_ = term::con().maxrow() + 1;
    cols_ = term::con().maxcol() + 1;
    open_file();
    ui::PWOBJECT(ui::OBJ_VSCROLL, 0, 0, 1, static_cast<int>(index_.size()));
    move_to(0);

    // Three less than the window's height: with 25 screen rows the window has 22 and a page moves
    // 19 lines.
    const long page = std::max(1, d.height - 3);
    for (;;) {
        const int key = ui::INKEYTRAP(0);
        // Taken anew for each key, because F2 and F3 rebuild the index.
        const long last = static_cast<long>(index_.size()) - 1;
        if (key == term::K_ESC || key == term::K_F10) break;
        switch (key) {
            case term::K_F1: ui::HELP(); break;
            case term::K_F2:
                if (!create_) break;
                close_file();
                // A cancelled creation leaves the old report, which is formatted and shown again
                // from the top.
                if (std::optional<MGREPORT> made = create_()) report_ = std::move(*made);
                do_format(false);
                open_file();
                col_ = 1;
                move_to(0);
                break;
            case term::K_F3: {
                if (!format_) break;
                close_file();
                const bool rewrote = do_format(true);
                open_file();
                if (rewrote && !plain()) move_to(0);
                else draw();
                break;
            }
            case term::K_F5: save_as(); break;
            case term::K_F7: go_to_line(); break;
            case term::K_F9: print(); break;
            case term::K_RIGHT:
                if (col_ + 8 <= kMaxColumn - ui::screen_cols() - 3) col_ += 8, draw();
                break;
            case term::K_LEFT:
                if (col_ > 1) col_ = std::max(1, col_ - 8), draw();
                break;
            case term::K_DOWN:
                if (top_ >= last) two_beeps();
                else move_to(top_ + 1);
                break;
            case term::K_UP:
                if (top_ <= 0) two_beeps();
                else move_to(top_ - 1);
                break;
            case term::K_PGDN:
                if (top_ >= last) two_beeps();
                else move_to(std::min(top_ + page, last));
                break;
            case term::K_PGUP:
                if (top_ <= 0) two_beeps();
                else move_to(std::max(top_ - page, 0L));
                break;
            case term::K_CTRL_PGUP: move_to(0); break;
            case term::K_CTRL_PGDN: move_to(last); break;
            default: break;
        }
    }
    close_file();
    if (ui::PWISOPEN(handle)) {
        ui::PWSELECT(handle);
        ui::XPWCLOSE();
    }
    ui::PRESTSTAT(saved);
}

}  // namespace

// Reads the file in blocks and notes the offset after each CR LF; cr carries over from block to
// block, so a pair split between two is still found. The bytes AB CR LF CDE CR LF give 0, 4, 9 and
// a longest of 3: a text ending in CR LF has a last, empty line. An empty file gives the single
// offset 0.
std::vector<std::int64_t> line_index(int fd, std::size_t max_lines, int* longest) {
    std::vector<std::int64_t> index{0};
    if (longest) *longest = 0;
    char buf[2048];
    std::int64_t at = 0;
    bool cr = false;  // the last byte read was a CR
    auto note = [&](std::int64_t next) {
        if (longest && index.size() <= 99) *longest = std::max(*longest, static_cast<int>(next - 2 - index.back()));
        index.push_back(next);
    };
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && index.size() < max_lines; ++i) {
            if (cr && buf[i] == '\n') note(at + i + 1);
            cr = buf[i] == '\r';
        }
        at += n;
        if (index.size() >= max_lines) return index;
    }
    if (longest && index.size() <= 99) *longest = std::max(*longest, static_cast<int>(at - index.back()));
    return index;
}

bool bare_file_name(std::string_view name) {
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
    // Cyrillic letters of code page 866 lie above 127 and would be negative in a signed char, so
    // the cast keeps them from being taken for control codes.
    return name.find_first_of("/\\:") == std::string_view::npos &&
           std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

namespace {
ViewCapture& capture_hook() {
    static ViewCapture hook;
    return hook;
}
}  // namespace

ViewCapture set_view_capture(ViewCapture capture) {
    ViewCapture old = std::move(capture_hook());
    capture_hook() = std::move(capture);
    return old;
}

void VIEWDOC(std::string_view title, std::string_view file, CreateDoc create, FormatDoc format, int doc,
             MGREPORT report) {
    if (capture_hook()) {
        capture_hook()(ViewedDoc{std::string(title), std::string(file), doc, std::move(report)});
        return;
    }
    Viewer(title, file, std::move(create), std::move(format), doc, std::move(report)).run();
}

}  // namespace tarvel::shell
