// The text box.
//
// Keys while editing:
//   Left, Ctrl+Left       one character left; at a line start to the end of the previous line
//   Right, Ctrl+Right     one character right; at a line end to the start of the next shown line
//   Up, Down (not in a form), Ctrl+Up, Ctrl+Down   previous or next shown line, the column kept within it
//   Home (not in a form)  start of the first line;  End  end of the last shown line
//   Ctrl+Home, Ctrl+End   start, end of the current line
//   Ins                   toggles insert mode with the click sound
//   a character (32 and up)  inserted or overwritten at the cursor; in insert mode the text keeps its
//                         length by losing its end
//   Del, Backspace        delete at, before the cursor;  Ctrl+Backspace  deletes back to the start of the word
//   Esc after a change    puts the text back as it was on entry, cursor at the start
//   not in a form: F10, Enter, Esc end the box;  in a form: other keys go to the form's key map
#include "ui/editor.hpp"

#include <algorithm>
#include <vector>

#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "ui/frame.hpp"
#include "ui/win.hpp"
#include "ui/wrap.hpp"

namespace tarvel::ui {

namespace {

bool g_insert = true;  // insert mode of the text box

constexpr int kEditEntry = 24;
constexpr int kShowEntry = 17;

class TextBox {
public:
    TextBox(int top, int left, int width, int height, std::string text, bool edit)
        : top_(top), left_(left), width_(width), height_(height), text_(std::move(text)), entry_(text_),
          edit_(edit) {
        rewrap();
    }

    const std::string& text() const { return text_; }
    bool changed() const { return text_ != entry_; }

    void draw() const {
        auto& c = term::con();
        term::Attr a = term::colour_attr(PWGETONECOLOR(edit_ ? kEditEntry : kShowEntry));
        c.disp_begin();
        c.fill(top_, left_, top_ + height_ - 1, left_ + width_ - 1, edit_ ? 176 : ' ', a);
        for (int i = 0; i < shown(); ++i) {
            const WrapLine& l = lines_[static_cast<std::size_t>(i)];
            c.say(top_ + i, left_, l.hyphen ? l.line + "-" : l.line, a);
        }
        c.set_pos(top_ + line_, left_ + col_);
        c.disp_end();
    }

    // Handles one key; false when the key is not the box's own.
    bool key(int k, bool in_form) {
        using namespace term;
        const std::size_t p = pos();
        switch (k) {
            case K_LEFT:
            case K_CTRL_LEFT:
                if (col_ > 0)
                    --col_;
                else if (line_ > 0)
                    col_ = end_of(--line_);
                return true;
            case K_RIGHT:
            case K_CTRL_RIGHT:
                if (col_ < end_of(line_))
                    ++col_;
                else if (line_ + 1 < shown()) {
                    ++line_;
                    col_ = 0;
                }
                return true;
            case K_UP:
            case K_CTRL_UP:
                if (k == K_UP && in_form) return false;
                if (line_ > 0) col_ = std::min(col_, end_of(--line_));
                return true;
            case K_DOWN:
            case K_CTRL_DOWN:
                if (k == K_DOWN && in_form) return false;
                if (line_ + 1 < shown()) col_ = std::min(col_, end_of(++line_));
                return true;
            case K_HOME:
                if (in_form) return false;
                line_ = col_ = 0;
                return true;
            case K_END:
                line_ = shown() - 1;
                col_ = end_of(line_);
                return true;
            case K_CTRL_HOME: col_ = 0; return true;
            case K_CTRL_END: col_ = end_of(line_); return true;
            case K_INS:
                g_insert = !g_insert;
                SOUND(50, 2);
                SOUND(400, 1);
                SOUND(200, 1);
                return true;
            case K_DEL:
                if (p < text_.size()) {
                    text_.erase(p, 1);
                    text_ += ' ';
                }
                after_change(p);
                return true;
            case K_BS:
                if (p > 0) {
                    text_.erase(p - 1, 1);
                    text_ += ' ';
                    after_change(p - 1);
                }
                return true;
            case K_CTRL_BS: {
                static constexpr std::string_view kEnds = " ;.,!?:";
                std::size_t q = std::min(p, text_.size());
                while (q > 0 && kEnds.find(text_[q - 1]) != std::string_view::npos) --q;
                while (q > 0 && kEnds.find(text_[q - 1]) == std::string_view::npos) --q;
                text_.erase(q, p - q);
                text_.append(p - q, ' ');
                after_change(q);
                return true;
            }
            case K_ESC:
                if (!changed()) return false;
                text_ = entry_;
                rewrap();
                line_ = col_ = 0;
                return true;
            default:
                break;
        }
        if (k >= 32 && k <= 255 && p < text_.size()) {
            if (g_insert) {
                text_.insert(p, 1, static_cast<char>(k));
                text_.resize(text_.size() - 1);
            } else {
                text_[p] = static_cast<char>(k);
            }
            after_change(p + 1);
            return true;
        }
        return false;
    }

    // The value the form put back: the box shows it, and it counts as no change of the box.
    void reset_to(std::string text) {
        text.resize(entry_.size(), ' ');
        text_ = entry_ = std::move(text);
        rewrap();
        place(pos());
    }

private:
    int shown() const { return std::max(1, std::min(height_, static_cast<int>(lines_.size()))); }
    int end_of(int i) const {
        if (i < 0 || i >= static_cast<int>(lines_.size())) return 0;
        int n = static_cast<int>(lines_[static_cast<std::size_t>(i)].line.size());
        return n > 0 ? n - 1 : 0;
    }
    std::size_t pos() const {
        if (line_ >= static_cast<int>(lines_.size())) return text_.size();
        return lines_[static_cast<std::size_t>(line_)].start + static_cast<std::size_t>(col_);
    }
    void rewrap() { lines_ = PWRAP(text_, width_ - 1); }
    // Puts the cursor on text position p; at the end of the last shown line when p lies beyond.
    void place(std::size_t p) {
        for (int i = 0; i < shown() && i < static_cast<int>(lines_.size()); ++i) {
            const WrapLine& l = lines_[static_cast<std::size_t>(i)];
            if (p < l.start) {  // a "|" between two lines
                line_ = i;
                col_ = 0;
                return;
            }
            if (p < l.start + l.line.size()) {
                line_ = i;
                col_ = static_cast<int>(p - l.start);
                return;
            }
        }
        line_ = shown() - 1;
        col_ = end_of(line_);
    }
    void after_change(std::size_t p) {
        rewrap();
        place(p);
    }

    int top_, left_, width_, height_;
    std::string text_, entry_;
    bool edit_;
    std::vector<WrapLine> lines_;
    int line_ = 0, col_ = 0;
};

}  // namespace

int editor_height(int width, int max_len) { return width > 1 ? max_len / (width - 1) + 1 : max_len + 1; }

std::string PEDITOR(int top, int left, int width, std::optional<int> height, std::string& text,
                    std::optional<int> max_len, bool edit, const EditorForm* form) {
    int len = max_len ? std::max(0, *max_len) : static_cast<int>(text.size());
    std::string padded = text.substr(0, static_cast<std::size_t>(len));
    padded.resize(static_cast<std::size_t>(len), ' ');
    int h = height ? *height : editor_height(width, len);
    TextBox box(top, left, width, std::max(1, h), padded, edit);
    box.draw();
    if (!edit) {
        text = box.text();
        return text;
    }
    auto& c = term::con();
    int shape = c.set_cursor(1);
    for (;;) {
        int k = form ? form->read_key() : INKEYTRAP(0.0);
        if (box.key(k, form != nullptr)) {
            box.draw();
            continue;
        }
        if (!form) {
            if (k == term::K_F10 || k == term::K_ENTER || k == term::K_ESC) break;
            continue;
        }
        std::string before = form->variable();
        if (form->apply_key(k)) {
            std::string after = form->variable();
            if (after != before) box.reset_to(after);  // the key map put a value back (undo)
            break;
        }
    }
    c.set_cursor(shape);
    if (form && box.changed() && form->set_changed) form->set_changed();
    text = box.text();
    return text;
}

std::string PWEDITOR(int top, int left, int width, std::optional<int> height, std::string_view text,
                     std::optional<int> max_len, std::optional<int> mode) {
    std::string t(text);
    int len = max_len ? *max_len : static_cast<int>(t.size());
    PWDESC d;
    d.width = width;
    d.height = height ? *height : (width > 1 ? len / (width - 1) : len) + 3;
    d.frame = true;
    d.shadow = true;
    if (mode)
        d.mode = mode;
    else {
        d.top = top;
        d.left = left;
    }
    if (XPWOPEN(d) < 0) return t;
    auto& c = term::con();
    term::Rect in = c.inner();
    PEDITOR(0, 0, in.width(), in.height(), t, len);
    XPWCLOSE();
    return t;
}

}  // namespace tarvel::ui
