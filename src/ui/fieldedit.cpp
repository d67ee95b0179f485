/*
 * Edits one form field as a character buffer laid over a template of the same width. load() reads
 * the variable, takes its type and derives the template from the picture or from the value; the
 * cursor and typing methods then work on the buffer alone. The variable changes only when assign()
 * turns the buffer back into a value, so edits not assigned before kill_focus() are lost. Two
 * flags link the key methods: `clear_` lets the first typed character replace the whole field, and
 * `type_out_` refuses further characters once the last position is filled. set_focus() prepares
 * this state and has to come before the keys.
 */
#include "ui/fieldedit.hpp"

#include <algorithm>

#include "platform/term/colour.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "ui/win.hpp"

namespace tarvel::ui {

namespace {

// Positions holding one of these characters can be edited; any other template character is fixed
// text that the cursor skips. Date fields are narrower still and edit only at '9'.
constexpr std::string_view kTemplateChars = "9#XAN!LY";

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// A letter is whatever differs between its upper and lower case, so no letter ranges are listed
// here.
bool is_letter(unsigned char c) { return text::upper(c) != text::lower(c); }

// Logical letters: yes in both layouts ("T", "Y", "Д"), no ("F", "N", "Н").
bool logical_yes(unsigned char c) {
    unsigned char u = text::upper(c);
    return u == 'T' || u == 'Y' || u == static_cast<unsigned char>("Д"_cp[0]);
}
bool logical_no(unsigned char c) {
    unsigned char u = text::upper(c);
    return u == 'F' || u == 'N' || u == static_cast<unsigned char>("Н"_cp[0]);
}

}  // namespace

// One callable serves both ways: with a value it stores and returns it, without one it reads the
// variable. The name is moved into the closure, so the block does not depend on the caller's
// string.
GetBlock var_block(std::string name) {
    return [name = std::move(name)](const std::optional<Value>& v) {
        if (v) {
            Vars::global().set(name, *v);
            return *v;
        }
        return Vars::global().get(name);
    };
}

Get::Get(int r, int c, GetBlock b, std::string n, std::string p)
    : row(r), col(c), name(std::move(n)), block(std::move(b)), picture(std::move(p)) {
    // The block and the picture are already initialised here, and load() needs both: the variable
    // is read during construction.
    load();
}

// Asks the variable afresh, while `type_` keeps the answer of the last load(). Whatever is not a
// number, date or logical is handled as text.
char Get::type() const {
    Value v = var_get();
    switch (v.type()) {
        case Type::Number: return 'N';
        case Type::Date: return 'D';
        case Type::Logical: return 'L';
        default: return 'C';
    }
}

void Get::load() {
    Value v = var_get();
    type_ = type();
    func_.clear();
    tmpl_.clear();
    std::string_view p = picture;
    // "@K! XXXX" splits at the first blank into the functions "K!" and the template "XXXX". "@!"
    // has no blank, so it leaves the template empty and one is derived from the value below.
    if (!p.empty() && p[0] == '@') {
        std::size_t sp = p.find(' ');
        func_ = text::upper(p.substr(1, sp == std::string_view::npos ? std::string_view::npos : sp - 1));
        p = sp == std::string_view::npos ? std::string_view() : p.substr(sp + 1);
    }
    tmpl_ = std::string(p);
    if (tmpl_.empty()) {
        switch (type_) {
            case 'N': {
                const Number& n = v.number();
                // Without a width of its own a number gets ten whole digits: with 2 decimals the
                // width is 13 and the template "9999999999.99". Width 8 with 2 decimals gives
                // "99999.99".
                int width = n.width > 0 ? n.width : 10 + (n.dec > 0 ? n.dec + 1 : 0);
                int dec = n.dec;
                tmpl_.assign(static_cast<std::size_t>(dec > 0 ? width - dec - 1 : width), '9');
                if (dec > 0) tmpl_ += '.' + std::string(static_cast<std::size_t>(dec), '9');
                break;
            }
            case 'D': tmpl_ = "99.99.9999"; break;
            case 'L': tmpl_ = "L"; break;
            // At least one position, so that an empty text still has a place to type in.
            default: tmpl_.assign(std::max<std::size_t>(1, v.text().size()), 'X'); break;
        }
    }
    const std::size_t point = tmpl_.find('.');
    // Only a number has a decimal point; the points in a date template must not be taken for one.
    dec_pos_ = type_ == 'N' && point != std::string::npos ? static_cast<int>(point) : -1;
    buf_ = format(v);
}

// The result is brought to the template's width, which lets the buffer and the template be walked
// with one index.
std::string Get::format(const Value& v) const {
    const std::size_t w = tmpl_.size();
    std::string s;
    switch (type_) {
        case 'N': {
            // For "99999.99" the width is 8 and the point stands at 5, which gives 2 decimals.
            int dec = dec_pos_ >= 0 ? static_cast<int>(w) - dec_pos_ - 1 : 0;
            s = str(v.num(), static_cast<int>(w), dec);
            break;
        }
        case 'D': s = v.date().dtoc(); break;
        case 'L': {
            bool y = tmpl_[0] == 'Y';
            s = v.logical() ? (y ? "Y" : "T") : (y ? "N" : "F");
            break;
        }
        default: {
            s = text::padr(v.text(), w);
            if (func_.find('!') != std::string::npos) s = text::upper(s);
            for (std::size_t i = 0; i < w; ++i)
                if (tmpl_[i] == '!') s[i] = static_cast<char>(text::upper(static_cast<unsigned char>(s[i])));
            break;
        }
    }
    s = text::padr(s, w);
    // Characters of the template that are not template characters stand as they are.
    if (type_ == 'C')
        for (std::size_t i = 0; i < w; ++i)
            if (kTemplateChars.find(tmpl_[i]) == std::string_view::npos) s[i] = tmpl_[i];
    return s;
}

// Formats the variable and not the buffer, so typing that is not yet assigned does not show.
std::string Get::shown() const { return format(var_get()); }

// Any index may be passed: one outside the field is simply not editable, and the searches and
// delete_at() rely on that.
bool Get::editable(int i) const {
    if (i < 0 || i >= width()) return false;
    char t = tmpl_[static_cast<std::size_t>(i)];
    if (type_ == 'N' && i == dec_pos_) return false;
    if (type_ == 'D') return t == '9';
    return kTemplateChars.find(t) != std::string_view::npos;
}

// Does not check `i`; callers test editable() first. Blank and minus pass at '9' in a number,
// blank alone in a date, and neither in a text.
bool Get::accepts(int i, unsigned char ch) const {
    char t = tmpl_[static_cast<std::size_t>(i)];
    switch (t) {
        case '9': return is_digit(ch) || (type_ == 'N' && (ch == '-' || ch == ' ')) || (type_ == 'D' && ch == ' ');
        case '#': return is_digit(ch) || ch == ' ' || ch == '-' || ch == '+';
        case 'A': return is_letter(ch);
        case 'N': return is_letter(ch) || is_digit(ch);
        case 'L': return logical_yes(ch) || logical_no(ch);
        case 'Y': return logical_yes(ch) || logical_no(ch);
        default: return type_ != 'N' || is_digit(ch) || ch == '-' || ch == ' ';
    }
}

// Falls back to 0 when the template has no editable position, so the result may itself be fixed;
// type_char() therefore tests the position again.
int Get::first_editable() const {
    for (int i = 0; i < width(); ++i)
        if (editable(i)) return i;
    return 0;
}
int Get::last_editable() const {
    for (int i = width() - 1; i >= 0; --i)
        if (editable(i)) return i;
    return 0;
}
int Get::next_editable(int i) const {
    for (int j = i + 1; j < width(); ++j)
        if (editable(j)) return j;
    return -1;
}
int Get::prev_editable(int i) const {
    for (int j = i - 1; j >= 0; --j)
        if (editable(j)) return j;
    return -1;
}
// The last position of the unbroken editable run from `i`: in "99.99.9999" position 0 gives 1 and
// 3 gives 4. Insertions and deletions shift only within this run, which keeps the fixed characters
// in place.
int Get::segment_end(int i) const {
    int e = i;
    while (e + 1 < width() && editable(e + 1)) ++e;
    return e;
}

Value Get::buffer_value() const {
    switch (type_) {
        case 'N': {
            // A minus counts wherever it stands, and blanks are dropped: "  -12.50" is parsed as
            // "12.50" and then negated.
            bool neg = buf_.find('-') != std::string::npos;
            std::string clean;
            for (int i = 0; i < width(); ++i) {
                char c = buf_[static_cast<std::size_t>(i)];
                if (is_digit(static_cast<unsigned char>(c)) || (i == dec_pos_ && c == '.')) clean += c;
            }
            Num n = Num::val(clean);
            if (neg) n = -n;
            // `old` refers into `cur`, so `cur` must stay a named value until the result is built.
            const Value cur = var_get();
            const Number& old = cur.number();
            int dec = dec_pos_ >= 0 ? width() - dec_pos_ - 1 : 0;
            // A number with a declared width keeps its width and decimals; otherwise the decimals
            // come from the template.
            return Value(Number{n, old.width, old.width > 0 ? old.dec : dec});
        }
        case 'D': return Value(Date::from_text(buf_));
        case 'L': return Value(logical_yes(static_cast<unsigned char>(buf_.empty() ? 'F' : buf_[0])));
        // The text is the whole buffer, with its fixed characters and trailing blanks.
        default: return Value(buf_);
    }
}

// A date with nothing but blanks and points is a valid empty one; any other text that parses to an
// empty date is bad.
bool Get::bad_date() const {
    if (type_ != 'D') return false;
    bool blank = std::all_of(buf_.begin(), buf_.end(), [](char c) { return c == ' ' || c == '.'; });
    return !blank && Date::from_text(buf_).empty();
}

void Get::set_focus() {
    load();
    original_ = buf_;
    entry_ = var_get();
    focus_ = true;
    changed_ = false;
    type_out_ = false;
    // Numbers, and fields with the "K" function, start with the replacing first key.
    clear_ = type_ == 'N' || func_.find('K') != std::string::npos;
    pos_ = first_editable();
}

// Stores nothing: the buffer is rebuilt from the variable, so assign() has to come earlier if the
// typing is to be kept.
void Get::kill_focus() {
    focus_ = false;
    changed_ = false;
    clear_ = false;
    buf_ = format(var_get());
}

// Takes the variable's present value as the new starting point for undo(). Unlike set_focus() it
// leaves the cursor where it is if that position is still editable, and does not touch `entry_`.
void Get::reset() {
    load();
    original_ = buf_;
    changed_ = false;
    type_out_ = false;
    if (!editable(pos_)) pos_ = first_editable();
}

// Refreshes the characters only; the template, the undo text and the changed flag stay as they
// were.
void Get::update_buffer() {
    int p = pos_;
    buf_ = format(var_get());
    pos_ = editable(p) ? p : first_editable();
}

// Returns to the buffer of the last set_focus() or reset(). The variable is not written, so a
// value assigned in between stays there.
void Get::undo() {
    buf_ = original_;
    changed_ = false;
    type_out_ = false;
    pos_ = first_editable();
}

void Get::assign() {
    var_put(buffer_value());
}

// Enters a whole value in the focused field. All checks on the value run before anything changes,
// and a refusal by `post` afterwards is rolled back; false means that the field is as it was.
bool Get::put_value(const Value& v) {
    if (!focus_ || reader) return false;
    std::string shown;
    if (type_ == 'N') {
        if (!v.is_number()) return false;
        shown = format(v);
        if (shown.find('*') != std::string::npos) return false;  // wider than the field
    } else if (type_ == 'C') {
        if (!v.is_text()) return false;
        // Trailing blanks do not count against the width, and a blank inside the text is accepted
        // at any position.
        const std::string t = text::rtrim(v.text());
        if (static_cast<int>(t.size()) > width()) return false;
        shown = format(v);
        for (int i = 0; i < static_cast<int>(t.size()); ++i) {
            const unsigned char ch = static_cast<unsigned char>(t[static_cast<std::size_t>(i)]);
            if (ch == ' ') continue;
            // A character of the value on a fixed character of the template would be lost.
            if (!editable(i) ? ch != static_cast<unsigned char>(tmpl_[static_cast<std::size_t>(i)]) : !accepts(i, ch))
                return false;
        }
    } else {
        return false;
    }
    // Everything changed below is saved here for the rollback.
    const Value old = var_get();
    const std::string buf = buf_;
    const int pos = pos_;
    const bool changed = changed_, clear = clear_, out = type_out_;
    buf_ = shown;
    edited();
    type_out_ = false;
    // Assigned before `post` is called, so that the check finds the new value in the variable.
    assign();
    if (post && !post(*this)) {
        var_put(old);
        buf_ = buf;
        pos_ = pos;
        changed_ = changed;
        clear_ = clear;
        type_out_ = out;
        return false;
    }
    if (!editable(pos_)) pos_ = first_editable();
    return true;
}

void Get::display() {
    if (shower) {  // a reader of its own draws the field
        shower(*this);
        return;
    }
    auto& c = term::con();
    std::string show = colour_show.empty() ? PWGETONECOLOR(17) : colour_show;
    std::string edit = colour_edit.empty() ? PWGETONECOLOR(24) : colour_edit;
    if (focus_) {
        c.say(row, col, buf_, term::colour_attr(edit));
        // The cursor is set after the text is drawn, so that it ends on the edit position.
        c.set_pos(row, col + pos_);
    } else {
        c.say(row, col, shown(), term::colour_attr(show));
    }
}

void Get::home() {
    pos_ = first_editable();
    // Moving the cursor gives up the replacing first key: the next character changes one position
    // instead of emptying the field.
    clear_ = false;
    type_out_ = false;
}

void Get::end() {
    clear_ = false;
    type_out_ = false;
    if (type_ == 'C') {  // behind the last character that is not blank
        int last = -1;
        for (int i = 0; i < width(); ++i)
            if (editable(i) && buf_[static_cast<std::size_t>(i)] != ' ') last = i;
        // "AB" in a field of five puts the cursor at 2. An all-blank text gives the first editable
        // position, a full one the last.
        int n = last < 0 ? first_editable() : next_editable(last);
        pos_ = n < 0 ? last_editable() : n;
        return;
    }
    pos_ = last_editable();
}

void Get::left() {
    clear_ = false;
    type_out_ = false;
    int p = prev_editable(pos_);
    if (p >= 0) pos_ = p;
}

void Get::right() {
    clear_ = false;
    int n = next_editable(pos_);
    if (n >= 0) pos_ = n;
}

// Skips the rest of the word and then the blanks: in "AB CD" position 0 leads to 3. With no
// further word it acts as end().
void Get::word_right() {
    clear_ = false;
    int i = pos_;
    while (i < width() && buf_[static_cast<std::size_t>(i)] != ' ') ++i;
    while (i < width() && buf_[static_cast<std::size_t>(i)] == ' ') ++i;
    if (i >= width()) {
        end();
        return;
    }
    // If a fixed character stands there, the next editable position is taken; max() keeps the
    // cursor in place when the search returns -1.
    pos_ = editable(i) ? i : std::max(pos_, next_editable(i));
}

// Goes back over blanks and then over the word before them: in "AB CD" position 4 leads to 3, and
// 3 leads to 0.
void Get::word_left() {
    clear_ = false;
    type_out_ = false;
    int i = pos_;
    while (i > 0 && buf_[static_cast<std::size_t>(i - 1)] == ' ') --i;
    while (i > 0 && buf_[static_cast<std::size_t>(i - 1)] != ' ') --i;
    if (!editable(i)) {
        int n = next_editable(i);
        // The editable position after a fixed character may lie beyond the starting point; a move
        // to the left must not end there.
        i = n < 0 || n > pos_ ? first_editable() : n;
    }
    pos_ = i;
}

// With "99999.99", typing 12 and then the point turns "12   .  " into "   12.  " and puts the
// cursor at 6, the first decimal.
void Get::to_dec_pos() {
    if (type_ != 'N' || dec_pos_ < 0) return;
    if (clear_)  // the first key typed: the field starts empty
        for (int i = 0; i < width(); ++i)
            if (editable(i)) buf_[static_cast<std::size_t>(i)] = ' ';
    // Right-align what stands before the point; a lone minus keeps its sign as "-0".
    std::string whole;
    for (int i = 0; i < dec_pos_; ++i) {
        char c = buf_[static_cast<std::size_t>(i)];
        if (c != ' ') whole += c;
    }
    if (whole == "-") whole = "-0";
    if (whole.empty()) whole = "0";
    // Only the zero added above can make the text too long. For ".99" there is no room before the
    // point, so "0" is cut to nothing; otherwise the unsigned subtraction below would wrap round.
    if (static_cast<int>(whole.size()) > dec_pos_) whole = whole.substr(whole.size() - static_cast<std::size_t>(dec_pos_));
    std::string lead(static_cast<std::size_t>(dec_pos_) - whole.size(), ' ');
    buf_.replace(0, static_cast<std::size_t>(dec_pos_), lead + whole);
    edited();
    int n = next_editable(dec_pos_);
    if (n >= 0) pos_ = n;
}

// Closes the gap within the run and blanks its last position: deleting at 0 in "12.34" gives "2
// .34". Fixed positions and indexes outside the field are ignored.
void Get::delete_at(int i) {
    if (!editable(i)) return;
    int e = segment_end(i);
    for (int j = i; j < e; ++j) buf_[static_cast<std::size_t>(j)] = buf_[static_cast<std::size_t>(j + 1)];
    buf_[static_cast<std::size_t>(e)] = ' ';
    edited();
}

// The step back skips fixed characters; at the first editable position nothing happens.
void Get::back_space() {
    type_out_ = false;
    int p = prev_editable(pos_);
    if (p < 0) return;
    pos_ = p;
    delete_at(p);
}

void Get::del() {
    type_out_ = false;
    delete_at(pos_);
}

void Get::del_word_right() {
    type_out_ = false;
    int i = pos_;
    while (i < width() && buf_[static_cast<std::size_t>(i)] != ' ') ++i;
    while (i < width() && buf_[static_cast<std::size_t>(i)] == ' ') ++i;
    // Limited to the cursor's run. In "AB CD" from 0 three characters go, each deletion pulling
    // the next one under the cursor, and "CD" remains.
    int n = std::min(i, segment_end(pos_) + 1) - pos_;
    for (int k = 0; k < n; ++k) delete_at(pos_);
}

// Blanks the editable positions from the cursor on; fixed characters and the cursor itself stay.
void Get::del_end() {
    type_out_ = false;
    for (int i = pos_; i < width(); ++i)
        if (editable(i)) buf_[static_cast<std::size_t>(i)] = ' ';
    edited();
}

void Get::del_word_left() {
    int start = pos_;
    // word_left() moves the cursor to the start of the word, and the distance covered is the
    // number of deletions made there.
    word_left();
    int n = start - pos_;
    for (int k = 0; k < n; ++k) delete_at(pos_);
}

// False means that the character was not entered: the field has no width, is filled to its end, or
// does not accept it at this position.
bool Get::type_char(unsigned char ch, bool insert) {
    if (width() == 0) return false;
    if (type_out_) return false;
    if (clear_ && pos_ == first_editable()) {  // the first key typed replaces the whole field
        for (int i = 0; i < width(); ++i)
            if (editable(i)) buf_[static_cast<std::size_t>(i)] = ' ';
        // The decimal point is set again, because buffer_value() takes a point only at this
        // position.
        if (type_ == 'N' && dec_pos_ >= 0) buf_[static_cast<std::size_t>(dec_pos_)] = '.';
    }
    clear_ = false;
    if (!editable(pos_) || !accepts(pos_, ch)) return false;
    if (func_.find('!') != std::string::npos || tmpl_[static_cast<std::size_t>(pos_)] == '!') ch = text::upper(ch);
    // The stored letter follows the template, not the key: "Д" becomes 'T' under "L" and 'Y' under
    // "Y".
    if (type_ == 'L') ch = logical_yes(ch) ? (tmpl_[0] == 'Y' ? 'Y' : 'T') : (tmpl_[0] == 'Y' ? 'N' : 'F');
    // Inserting shifts the run to the right and its last character drops out: X typed at 1 in
    // "ABC" gives "AXB". Dates and logicals are overwritten in either mode.
    if (insert && type_ != 'L' && type_ != 'D') {
        int e = segment_end(pos_);
        for (int j = e; j > pos_; --j) buf_[static_cast<std::size_t>(j)] = buf_[static_cast<std::size_t>(j - 1)];
    }
    buf_[static_cast<std::size_t>(pos_)] = static_cast<char>(ch);
    edited();
    int n = next_editable(pos_);
    // With no editable position left the cursor stays on the last one and `type_out_` blocks the
    // next character, which would otherwise overwrite this one.
    if (n < 0)
        type_out_ = true;
    else
        pos_ = n;
    return true;
}

}  // namespace tarvel::ui
