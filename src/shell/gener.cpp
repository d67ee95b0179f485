/*
 * Builds a ruled table report from columns, column groups and rows, and later turns it into lines
 * of text. MYGENER1 settles the columns first (widths, totals, dropping empty ones), then lays out
 * the header, writes the body to a scratch table under TABL3 and keeps the other parts as lines in
 * the MGREPORT. FAADDTEXT reads that table back, so it has to run before PDELTABL3 or PDELFILEOUT
 * removes the row tables. Borders travel as three-byte marks made by art(), so the byte length of
 * a bordered line is not its printed width. ReportWindow shows a running clock while the report is
 * being built.
 */
#include "shell/gener.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "platform/dbf/table.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "shell/folders.hpp"
#include "shell/util.hpp"
#include "ui/frame.hpp"
#include "ui/win.hpp"
#include "ui/wrap.hpp"

namespace tarvel::shell {

namespace {

namespace fs = std::filesystem;

// The numbers go into the text as two digits after the mark byte, so reordering the list changes
// the marks that art() writes.
enum Art { V = 1, H, TL, TT, TR, LT, X, RT, BL, BT, BR };

std::string repeat(int n, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += art(n);
    return s;
}
// A negative count gives an empty string; cast unchecked to size_t it would ask for an enormous
// one.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

// A row of "─" runs of the given widths joined by `join`, between `first` and `last`.
std::string rule(const std::vector<int>& widths, int first, int join, int last) {
    // Widths {2, 3} with TL, TT, TR give a corner, two dashes, a joint, three dashes and a corner:
    // 8 printed cells held in 24 bytes.
    std::string s = art(first);
    for (std::size_t i = 0; i < widths.size(); ++i) s += repeat(H, widths[i]) + art(i + 1 < widths.size() ? join : last);
    return s;
}

// Texts of the cells carry no control bytes: a CR, LF or the placeholder mark would break the layout.
void clean_text(Value& v) {
    if (!v.is_text()) return;
    const std::string& t = v.text();
    // Text without control bytes is left alone and not copied. The cast matters: CP866 letters lie
    // above 127 and would be negative in a signed char, so they would be taken for control bytes.
    if (std::none_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 32; })) return;
    std::string s = t;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    v = Value(std::move(s));
}

int trimmed_len(const std::string& s) { return static_cast<int>(text::alltrim(s).size()); }
int num_len(Num n, int dec) { return static_cast<int>(text::alltrim(str(n, 20, dec)).size()); }
// The factor for a quotient: 30 / 120 is shown as 0.25 when a fraction is asked for and as 25
// otherwise.
Num percent(bool fraction) { return fraction ? Num(1) : Num(100); }

// Working state of one column. `def` is a copy, so the column pass can clear its ratio flag and
// renumber its operands without touching the caller's columns. `total` is summed just for columns
// with def.total and stays zero for the others, which also decides whether a ratio of totals can
// be shown.
struct Col {
    MGCOLUMN def;
    int width = 0;
    Num total;
    bool nonzero = false;
    bool lost_first = false;  // a ratio column whose operand was dropped
    std::vector<ui::WrapLine> caption;
};

// The caption lines of a column or group, centred in its width (a hyphen appended where the wrap put one).
std::string caption_line(const std::vector<ui::WrapLine>& lines, int i, int width) {
    // Past its last line a caption gives blanks, so a short caption fills the rest of a taller
    // header and the borders stay in line.
    if (i < 0 || i >= static_cast<int>(lines.size())) return blanks(width);
    const auto& l = lines[static_cast<std::size_t>(i)];
    return text::padc(l.line + (l.hyphen ? "-" : ""), static_cast<std::size_t>(width));
}

int height(const std::vector<ui::WrapLine>& lines) { return static_cast<int>(lines.size()); }

std::string tabl3_folder() { return folders().tmp + "TABL3/"; }

// "T<n>.DBF" names of the row tables, n from 1.
bool row_table_name(const std::string& name) {
    std::string u = text::upper(name);
    if (u.size() < 6 || u[0] != 'T' || u.substr(u.size() - 4) != ".DBF") return false;
    // What stands between the "T" and the four characters of ".DBF": "T12.DBF" has 7 characters,
    // so 2 digits are taken from position 1. The size check above guarantees at least one
    // character here.
    std::string digits = u.substr(1, u.size() - 5);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string first_free_table() {
    std::string folder = tabl3_folder();
    sys::make_folder(folder);
    // Takes the lowest free number, so numbers released by PDELTABL3 are used again. This only
    // picks the name; the file appears when create_table runs near the end of MYGENER1.
    for (int n = 1;; ++n) {
        std::string name = folder + "T" + std::to_string(n) + ".DBF";
        if (!sys::exists_path(name)) return name;
    }
}

// Deletes the files of a folder whose names pass `own`.
void delete_where(const std::string& folder, const std::function<bool(const std::string&)>& own) {
    std::error_code ec;
    fs::directory_iterator it(sys::find_on_disk(folder), ec), end;
    // A folder that cannot be opened ends the loop before it starts. An entry whose type cannot be
    // read is skipped, and the next increment resets the error code, so the scan goes on.
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string name = sys::program_path(it->path().filename().string());
        if (own(name)) sys::remove_file(folder + name);
    }
}

// The folder as the system knows it, for comparing two folders.
std::string canonical_folder(const std::string& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(sys::find_on_disk(folder), ec);
    return ec ? std::string() : p.string();
}

}  // namespace

ReportWindow::ReportWindow() {
    // Without a terminal no window is opened; tick() and the destructor act on a positive handle
    // alone, so the same code runs unattended.
    if (!term::installed()) return;
    ui::PWDESC d = ui::centred_box(4, 25, std::string("Формирование отчета"_cp), 3);
    handle_ = ui::XPWOPEN(d);
    tick();
}

ReportWindow::~ReportWindow() {
    if (handle_ > 0 && ui::PWISOPEN(handle_)) {
        // XPWCLOSE takes no handle, so this window is made the current one first. The check before
        // it covers a window that has already been closed.
        ui::PWSELECT(handle_);
        ui::XPWCLOSE();
    }
}

void ReportWindow::tick() {
    if (handle_ <= 0) return;
    const std::time_t now = std::time(nullptr);
    // Callers tick once per column and once per row; the screen is touched only when the second
    // has changed since the last drawing.
    if (static_cast<long>(now) == shown_) return;
    shown_ = static_cast<long>(now);
    std::tm t{};
    ::localtime_r(&now, &t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    // The window selected before is remembered and selected again after the clock is drawn, so a
    // tick in the middle of other output does not redirect it.
    const int was = ui::PWSELECT();
    ui::PWSELECT(handle_, true);
    term::con().say(0, 6, buf);
    if (was > 0 && was != handle_) ui::PWSELECT(was, true);
}

// One printed cell takes three bytes: the mark byte and the number as two digits, so X (7) becomes
// the mark, "0", "7". The number has to lie between 0 and 99.
std::string art(int n) {
    std::string s(1, '\x01');
    s += static_cast<char>('0' + n / 10);
    s += static_cast<char>('0' + n % 10);
    return s;
}

// Counts a mark with its two digits as one cell and any other byte as one, so a border mark
// followed by "ab" measures 3. A mark byte without two digits after it counts as an ordinary
// character.
std::size_t printed_width(std::string_view line) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < line.size(); ++i, ++w)
        if (line[i] == '\x01' && i + 2 < line.size() && text::is_digit(line[i + 1]) && text::is_digit(line[i + 2]))
            i += 2;
    return w;
}

// `rows` belongs to the caller and is changed: short rows are extended, control bytes become
// spaces and the cells of dropped columns are erased. Groups and ratios name columns by numbers
// from 1, in the order given, and are renumbered in local copies as columns drop out. The columns
// of a group are expected to stand side by side, since the header is drawn run by run.
MGREPORT MYGENER1(std::string_view title, const std::vector<MGGROUP>& groups1, const std::vector<MGGROUP>& groups2,
                  const std::vector<MGCOLUMN>& columns, std::vector<std::vector<Value>>& rows, std::string_view note,
                  bool numbers, bool center, int left, int right) {
    ReportWindow window;
    MGREPORT rep;
    rep.kind = MGREPORT::Kind::Table;
    rep.left = left;
    rep.right = right;
    rep.rows = first_free_table();

    std::vector<Col> cols;
    for (const auto& c : columns) {
        Col col;
        col.def = c;
        cols.push_back(std::move(col));
    }
    std::vector<MGGROUP> up = groups1, low = groups2;
    for (auto& row : rows) {
        // Gives each row a cell for each column, so the passes below can index by column without
        // checking. Cells added here are neither counted nor printed.
        if (row.size() < cols.size()) row.resize(cols.size());
        for (auto& v : row) clean_text(v);
    }
    auto cell = [&](std::size_t r, std::size_t c) -> const Value& { return rows[r][c]; };

    // Column pass.
    bool totals_due = false;
    // Runs from left to right, because a ratio needs the finished totals of its operands and must
    // know whether they were dropped. `i` advances only past a kept column; after a drop the next
    // column has moved into the same place.
    for (std::size_t i = 0; i < cols.size();) {
        Col& c = cols[i];
        const int dec = c.def.decimals;
        int w = 0;
        bool ratio = c.def.ratio && c.def.of.a >= 1 && c.def.of.b >= 1 && static_cast<std::size_t>(c.def.of.a) <= i &&
                     static_cast<std::size_t>(c.def.of.b) <= i;
        // An operand must stand left of its ratio: the third column (i = 2) may use columns 1 and
        // 2. Otherwise the flag is cleared and the column is treated as an ordinary one from here
        // on.
        if (!ratio) c.def.ratio = false;
        if (ratio && !c.lost_first) {
            // The quotients worked out here only size the column and mark it as non-empty; the
            // body prints what the row's own cell holds. Testing both operands for zero also keeps
            // the division defined.
            const std::size_t a = static_cast<std::size_t>(c.def.of.a - 1), b = static_cast<std::size_t>(c.def.of.b - 1);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const Value &va = cell(r, a), &vb = cell(r, b);
                if (va.is_number() && vb.is_number() && !va.num().is_zero() && !vb.num().is_zero()) {
                    c.nonzero = true;
                    w = std::max(w, num_len(_FROUND(va.num() / vb.num() * percent(c.def.of.fraction), dec), dec));
                } else if (cell(r, i).is_text()) {
                    w = std::max(w, trimmed_len(cell(r, i).text()));
                }
            }
            // The totals line prints this quotient, which may be wider than any in the rows. An
            // operand without def.total has a zero total and adds nothing here.
            const Num ta = cols[a].total, tb = cols[b].total;
            if (!ta.is_zero() && !tb.is_zero()) w = std::max(w, num_len(_FROUND(ta / tb * percent(c.def.of.fraction), dec), dec));
        } else if (!ratio) {
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const Value& v = cell(r, i);
                if (v.is_number()) {
                    // A number that rounds to zero at the column's decimals counts as empty: with
                    // 2 decimals 0.004 neither keeps the column, nor widens it, nor enters the
                    // total.
                    if (_FROUND(v.num(), dec).is_zero()) continue;
                    c.nonzero = true;
                    w = std::max(w, num_len(v.num(), dec));
                    if (c.def.total) {
                        c.total += v.num();
                        // The running total is measured too, since it can outgrow the cells: 999
                        // and 1 need 3 cells at most, their total 1000 needs 4.
                        w = std::max(w, num_len(c.total, dec));
                        totals_due = true;
                    }
                } else if (v.is_text() && c.def.total) {
                    // Text in a total column widens it and, when it reads as a non-zero number,
                    // keeps it from being hidden, but is not added to the total. In a column
                    // without def.total text does neither, so hide_empty drops a column that holds
                    // text alone.
                    w = std::max(w, trimmed_len(v.text()));
                    if (!Num::val(v.text()).is_zero()) c.nonzero = true;
                }
            }
        }
        // A ratio whose operand went is dropped even when its operands now stand right of it.
        const bool drop = (c.def.hide_empty && !c.nonzero) || c.lost_first;
        window.tick();
        if (!drop) {
            // At least one cell wide, even when the column is empty and no width was asked for.
            // The caption has no say in the width; it is wrapped to fit later.
            c.width = std::max({w, c.def.width, 1});
            ++i;
            continue;
        }
        // Drop column i + 1: out of its groups, the rows and the ratios that use it.
        const int num = static_cast<int>(i) + 1;
        // With column 3 dropped, a group of 2, 3, 4 becomes 2, 3. A group left without columns
        // goes as well, so it takes no room in the header.
        for (auto* gs : {&up, &low}) {
            for (auto& g : *gs) {
                std::erase(g.columns, num);
                for (int& m : g.columns)
                    if (m > num) --m;
            }
            std::erase_if(*gs, [](const MGGROUP& g) { return g.columns.empty(); });
        }
        // Rows, columns, groups and ratio operands must shrink together, as they all refer to
        // columns by position.
        for (auto& row : rows) row.erase(row.begin() + static_cast<std::ptrdiff_t>(i));
        cols.erase(cols.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& o : cols) {
            if (!o.def.ratio) continue;
            // The flag is set before the numbers shift, while they still name the dropped column.
            // The other ratios just follow their operands: when column 1 goes, a ratio of 3 to 4
            // becomes one of 2 to 3.
            if (o.def.of.a == num || o.def.of.b == num) o.lost_first = true;
            if (o.def.of.a > num) --o.def.of.a;
            if (o.def.of.b > num) --o.def.of.b;
        }
    }

    const int n = static_cast<int>(cols.size());
    int width = 1;
    // Each column brings its right border and the leading 1 is the left edge: widths 5 and 8 give
    // 1 + 6 + 9 = 16.
    for (auto& c : cols) width += c.width + 1;
    const std::string lm = blanks(left), rm = blanks(right);

    // Groups: which upper and lower group holds each column (lower groups outside every upper group are not
    // drawn).
    std::vector<int> up_of(static_cast<std::size_t>(n), -1), low_of(static_cast<std::size_t>(n), -1);
    // A column listed in two groups belongs to the later one. The upper groups come first because
    // the lower pass looks them up.
    for (std::size_t g = 0; g < up.size(); ++g)
        for (int m : up[g].columns)
            if (m >= 1 && m <= n) up_of[static_cast<std::size_t>(m - 1)] = static_cast<int>(g);
    for (std::size_t g = 0; g < low.size(); ++g)
        for (int m : low[g].columns)
            if (m >= 1 && m <= n && up_of[static_cast<std::size_t>(m - 1)] >= 0)
                low_of[static_cast<std::size_t>(m - 1)] = static_cast<int>(g);

    // Header layout.
    for (auto& c : cols) c.caption = ui::PWRAP(c.def.caption, c.width);
    std::vector<std::vector<ui::WrapLine>> low_cap(low.size()), up_cap(up.size());
    int h_low_members = 0, h_low = 0, h_up_direct = 0, h_up = 0, h_outside = 0;
    bool any_low = false;
    for (std::size_t g = 0; g < low.size(); ++g) {
        // Starts at -1 because a group has one inner border fewer than columns: widths 4 and 6
        // give -1 + 5 + 7 = 11.
        int w = -1;
        bool drawn = false;
        for (int k = 0; k < n; ++k)
            if (low_of[static_cast<std::size_t>(k)] == static_cast<int>(g)) {
                w += cols[static_cast<std::size_t>(k)].width + 1;
                h_low_members = std::max(h_low_members, height(cols[static_cast<std::size_t>(k)].caption));
                drawn = true;
            }
        low[g].width = std::max(w, 0);
        if (!drawn) continue;
        any_low = true;
        low_cap[g] = ui::PWRAP(low[g].caption, low[g].width);
        h_low = std::max(h_low, height(low_cap[g]));
    }
    for (std::size_t g = 0; g < up.size(); ++g) {
        int w = -1;
        for (int k = 0; k < n; ++k) {
            if (up_of[static_cast<std::size_t>(k)] != static_cast<int>(g)) continue;
            const int lg = low_of[static_cast<std::size_t>(k)];
            if (lg < 0) {
                w += cols[static_cast<std::size_t>(k)].width + 1;
                h_up_direct = std::max(h_up_direct, height(cols[static_cast<std::size_t>(k)].caption));
            } else if (k == 0 || low_of[static_cast<std::size_t>(k - 1)] != lg) {
                // A lower group counts once, at its first column, with its whole width; the inner
                // borders between its columns are already in that width.
                w += low[static_cast<std::size_t>(lg)].width + 1;
            }
        }
        up[g].width = std::max(w, 0);
        up_cap[g] = ui::PWRAP(up[g].caption, up[g].width);
        h_up = std::max(h_up, height(up_cap[g]));
    }
    for (int k = 0; k < n; ++k)
        if (up_of[static_cast<std::size_t>(k)] < 0)
            h_outside = std::max(h_outside, height(cols[static_cast<std::size_t>(k)].caption));
    // The height is built from the bottom up: member captions, a rule and the lower captions, then
    // a rule and the upper captions. With 2 member lines and one line for each group level that is
    // 2 + 2 + 2 = 6. Columns standing directly in an upper group or outside the groups span their
    // whole part, so the taller one wins.
    int head_h = h_low_members;
    if (any_low) head_h += h_low + 1;
    head_h = std::max(head_h, h_up_direct);
    if (!up.empty()) head_h += h_up + 1;
    head_h = std::max(head_h, h_outside);

    std::vector<int> widths;
    for (auto& c : cols) widths.push_back(c.width);
    rep.top = lm + rule(widths, TL, TT, TR) + rm;
    rep.bottom = lm + rule(widths, BL, BT, BR) + rm;
    {
        std::string e = art(V);
        for (int w : widths) e += blanks(w) + art(V);
        rep.empty = lm + e + rm;
    }
    const std::string separator = lm + rule(widths, LT, X, RT) + rm;

    // Part 1: title, top border, header lines, separator.
    if (!title.empty())
        for (const auto& l : ui::PWRAP(title, width)) {
            std::string t = l.line + (l.hyphen ? "-" : "");
            rep.head.push_back(lm + (center ? text::padc(t, static_cast<std::size_t>(width))
                                            : text::padr(t, static_cast<std::size_t>(width))) +
                               rm);
        }
    if (up.empty()) {
        rep.head.push_back(rep.top);
    } else {
        // Over an upper group the top border runs without joints, since the columns below it part
        // only under the group's caption. rep.top keeps the plain border with a joint at each
        // column.
        std::string s = art(TL);
        for (int k = 0; k < n;) {
            const int g = up_of[static_cast<std::size_t>(k)];
            int end = k + 1, w = cols[static_cast<std::size_t>(k)].width;
            if (g >= 0) {
                while (end < n && up_of[static_cast<std::size_t>(end)] == g) ++end;
                w = up[static_cast<std::size_t>(g)].width;
            }
            s += repeat(H, w) + art(end >= n ? TR : TT);
            k = end;
        }
        rep.head.push_back(lm + s + rm);
    }
    for (int line = 0; line < head_h; ++line) {
        std::string s = art(V);
        for (int k = 0; k < n;) {
            const Col& c = cols[static_cast<std::size_t>(k)];
            const int g = up_of[static_cast<std::size_t>(k)];
            if (g < 0) {
                s += caption_line(c.caption, line, c.width) + art(V);
                ++k;
                continue;
            }
            // An upper group: its caption, a rule under it, then its members.
            int end = k;
            while (end < n && up_of[static_cast<std::size_t>(end)] == g) ++end;
            if (line < h_up) {
                s += caption_line(up_cap[static_cast<std::size_t>(g)], line, up[static_cast<std::size_t>(g)].width) + art(V);
            } else if (line == h_up) {
                // The rule under the upper caption has a joint where the next level parts: a lower
                // group is one run, a direct column a run of its own. The last run ends in a plain
                // vertical, the right edge of the group.
                std::vector<int> runs;
                for (int m = k; m < end;) {
                    const int lg = low_of[static_cast<std::size_t>(m)];
                    if (lg < 0) {
                        runs.push_back(cols[static_cast<std::size_t>(m)].width);
                        ++m;
                    } else {
                        runs.push_back(low[static_cast<std::size_t>(lg)].width);
                        while (m < end && low_of[static_cast<std::size_t>(m)] == lg) ++m;
                    }
                }
                std::string r;
                for (std::size_t i = 0; i < runs.size(); ++i) r += repeat(H, runs[i]) + art(i + 1 < runs.size() ? TT : V);
                s += r;
            } else {
                const int sub = line - h_up - 1;  // line inside the members' part
                for (int m = k; m < end;) {
                    const int lg = low_of[static_cast<std::size_t>(m)];
                    if (lg < 0) {
                        const Col& mc = cols[static_cast<std::size_t>(m)];
                        s += caption_line(mc.caption, sub, mc.width) + art(V);
                        ++m;
                        continue;
                    }
                    int lend = m;
                    while (lend < end && low_of[static_cast<std::size_t>(lend)] == lg) ++lend;
                    if (sub < h_low) {
                        s += caption_line(low_cap[static_cast<std::size_t>(lg)], sub, low[static_cast<std::size_t>(lg)].width) +
                             art(V);
                    } else if (sub == h_low) {
                        for (int q = m; q < lend; ++q)
                            s += repeat(H, cols[static_cast<std::size_t>(q)].width) + art(q + 1 < lend ? TT : V);
                    } else {
                        for (int q = m; q < lend; ++q) {
                            const Col& qc = cols[static_cast<std::size_t>(q)];
                            s += caption_line(qc.caption, sub - h_low - 1, qc.width) + art(V);
                        }
                    }
                    m = lend;
                }
            }
            k = end;
        }
        rep.head.push_back(lm + s + rm);
    }
    rep.head.push_back(separator);

    // Part 2: column numbers.
    if (numbers) {
        // Numbers the columns that are left, so a dropped column leaves no gap. The part stays
        // empty when numbers are not asked for.
        std::string s = art(V);
        for (int k = 0; k < n; ++k) s += text::padc(std::to_string(k + 1), static_cast<std::size_t>(widths[static_cast<std::size_t>(k)])) + art(V);
        rep.numbers = {lm + s + rm, separator};
    }

    // Body: one table row per printed line.
    std::vector<dbf::FieldInfo> fields;
    for (int k = 0; k < n; ++k) fields.push_back({"COL" + std::to_string(k + 1), 'C', widths[static_cast<std::size_t>(k)], 0});
    // When the table cannot be made or opened the header and footer are still returned, and
    // FAADDTEXT then gives them without rows.
    if (dbf::create_table(rep.rows, fields)) {
        std::unique_ptr<dbf::Table> t = dbf::Table::open(rep.rows, dbf::kExclusive);
        if (t) {
            std::vector<char> rec(t->record_len());
            std::vector<std::vector<std::string>> lines;  // per printed line, per column (kept from row to row)
            std::size_t used = 0;                         // lines of the current row
            auto fresh = [&] {
                // The line buffers are reused from row to row and grow only when a row needs more
                // lines than any before it. Cells are cleared here, so a column with fewer lines
                // than its neighbours prints blank below its text.
                if (used == lines.size()) lines.emplace_back(static_cast<std::size_t>(n));
                for (auto& cell : lines[used]) cell.clear();
                ++used;
            };
            for (auto& row : rows) {
                used = 0;
                fresh();
                for (int k = 0; k < n; ++k) {
                    const Col& c = cols[static_cast<std::size_t>(k)];
                    const Value& v = row[static_cast<std::size_t>(k)];
                    const std::size_t w = static_cast<std::size_t>(c.width);
                    std::string out;
                    if (v.is_number()) {
                        // A value that rounds to zero is left blank unless the column asks for
                        // zeros.
                        if (!_FROUND(v.num(), c.def.decimals).is_zero() || c.def.show_zero) out = str(v.num(), c.width, c.def.decimals);
                    } else if (v.is_text() && v.text().size() <= w) {
                        // An empty text is drawn as a full cell of the filler, when one is set:
                        // width 5 and "-" give "-----". Other short texts are aligned right where
                        // the column holds figures and left elsewhere.
                        if (v.text().empty() && c.def.filler != ' ')
                            out = std::string(w, c.def.filler);
                        else if (c.def.total || c.def.ratio || c.nonzero)
                            out = text::padl(v.text(), w);
                        else
                            out = v.text();
                    } else if (v.is_text()) {
                        const std::string& t = v.text();
                        // Leading spaces and dashes become a hanging indent: "- alpha beta" in 8
                        // cells has an indent of 2, is wrapped to 6, and its further lines start
                        // with two blanks. Text containing "|" goes to the wrap whole.
                        std::size_t indent = 0;
                        if (t.find('|') == std::string::npos) {
                            while (indent < t.size() && indent < w && (t[indent] == ' ' || t[indent] == '-')) ++indent;
                            // An indent as wide as the column would leave no cell for text, so the
                            // text is wrapped without one.
                            if (indent >= w) indent = 0;
                        }
                        auto wrapped = ui::PWRAP(std::string_view(t).substr(indent), c.width - static_cast<int>(indent));
                        for (std::size_t l = 0; l < wrapped.size(); ++l) {
                            std::string piece = (l == 0 ? t.substr(0, indent) : blanks(static_cast<int>(indent))) +
                                                wrapped[l].line + (wrapped[l].hyphen ? "-" : "");
                            while (l >= used) fresh();
                            lines[l][static_cast<std::size_t>(k)] = piece;
                        }
                        // The pieces are already in `lines`; falling through would overwrite the
                        // first one with the empty `out`.
                        continue;
                    }
                    lines[0][static_cast<std::size_t>(k)] = out;
                }
                window.tick();
                // The cells go into the row's text fields as they are (none is wider than its column).
                for (std::size_t l = 0; l < used; ++l) {
                    t->blank(rec.data());
                    for (int k = 0; k < n; ++k) {
                        const std::string& cell = lines[l][static_cast<std::size_t>(k)];
                        std::memcpy(rec.data() + t->field_offset(k), cell.data(),
                                    std::min(cell.size(), static_cast<std::size_t>(t->fields()[static_cast<std::size_t>(k)].len)));
                    }
                    // Each printed line is a record of its own, and the table does not mark where
                    // a row of several lines begins.
                    t->append(rec.data());
                }
            }
            // A scratch table of the temporary folder that the viewer reads next: its rows go to the file, and
            // waiting for them to reach the disk would only keep the operator waiting.
            t->write_pending();
        }
    }

    // Part 4: bottom border, totals, note.
    rep.foot.push_back(rep.bottom);
    // Set when some total column had a number that does not round to zero; otherwise the line is
    // left out, even for columns that show zeros.
    if (totals_due) {
        std::string s = " ";
        bool labelled = false;
        for (int k = 0; k < n; ++k) {
            const Col& c = cols[static_cast<std::size_t>(k)];
            const std::size_t w = static_cast<std::size_t>(c.width);
            std::string out = blanks(c.width);
            if (c.def.total || c.def.ratio) {
                // The label takes the 7 cells just before a total or ratio column, if they exist
                // and all is blank so far. After a first column 10 wide the line has 12 cells, and
                // the label fills the last 7. When the first column is itself a total there is no
                // room yet, and a later column gets the label only if nothing has been printed by
                // then.
                if (!labelled && s.size() >= 7 && s.find_first_not_of(' ') == std::string::npos) {
                    s.replace(s.size() - 7, 7, "ИТОГО :"_cp);
                    labelled = true;
                }
                if (c.def.total) {
                    if (!c.total.is_zero() || c.def.show_zero) out = str(c.total, c.width, c.def.decimals);
                } else {
                    // The totals line divides the totals instead of adding up the rows' quotients.
                    // A zero divisor leaves the cell blank; a zero dividend prints only where
                    // zeros are shown.
                    const Num ta = cols[static_cast<std::size_t>(c.def.of.a - 1)].total;
                    const Num tb = cols[static_cast<std::size_t>(c.def.of.b - 1)].total;
                    if (!tb.is_zero() && (!ta.is_zero() || c.def.show_zero))
                        out = str(_FROUND(ta / tb * percent(c.def.of.fraction), c.def.decimals), c.width, c.def.decimals);
                }
            }
            s += text::padr(out, w) + " ";
        }
        rep.foot.push_back(lm + s + rm);
    }
    if (!note.empty())
        for (const auto& l : ui::PWRAP(note, width))
            rep.foot.push_back(lm + text::padr(l.line + (l.hyphen ? "-" : ""), static_cast<std::size_t>(width)) + rm);

    // The first line carries the report's full width.
    std::string& first = rep.head.front();
    const std::size_t full = static_cast<std::size_t>(width + left + right);
    // Measured in printed cells, because a top border in marks has three times as many bytes and
    // would seem wide enough.
    if (printed_width(first) < full) first += blanks(static_cast<int>(full - printed_width(first)));
    return rep;
}

// Appends to `out` and keeps what is there. A Text report has all its lines in `head`; a kind
// other than Text or Table adds nothing.
void FAADDTEXT(std::vector<std::string>& out, const MGREPORT& report) {
    if (report.kind == MGREPORT::Kind::Text) {
        out.insert(out.end(), report.head.begin(), report.head.end());
        return;
    }
    if (report.kind != MGREPORT::Kind::Table) return;
    out.insert(out.end(), report.head.begin(), report.head.end());
    out.insert(out.end(), report.numbers.begin(), report.numbers.end());
    if (std::unique_ptr<dbf::Table> t = dbf::Table::open(report.rows, dbf::kReadOnly)) {
        std::vector<char> rec(t->record_len());
        const std::uint32_t count = t->count();
        for (std::uint32_t r = 1; r <= count; ++r) {
            // Records are numbered from 1. A failed read ends the body, and the footer still
            // follows.
            if (!t->read(r, rec.data(), dbf::Table::Access::Step)) break;
            std::string s = blanks(report.left);
            for (int k = 0; k < t->field_count(); ++k) s += art(V) + t->get(rec.data(), k).text();
            out.push_back(s + art(V) + blanks(report.right));
        }
    }
    out.insert(out.end(), report.foot.begin(), report.foot.end());
}

// Takes the row tables of all reports in the folder, so one built earlier can no longer give its
// rows; other files there are kept.
void PDELTABL3() { delete_where(tabl3_folder(), row_table_name); }

void PDELFILEOUT(std::string_view file) {
    const std::string tmp = folders().tmp;
    const std::string folder = sys::folder_of(file);
    const std::string name = std::string(file.substr(folder.size()));
    // Files are deleted by pattern just in the temporary folder; output written elsewhere stays.
    // Comparing canonical paths lets different spellings of the same folder match. The last 4
    // characters of the name are taken as its extension, so a name must be longer than that.
    if (!tmp.empty() && name.size() > 4 && canonical_folder(folder.empty() ? "./" : folder) == canonical_folder(tmp)) {
        const std::string stem = text::upper(name.substr(0, name.size() - 4));
        delete_where(folder, [&](const std::string& candidate) {
            std::string u = text::upper(candidate);
            if (u.compare(0, stem.size(), stem) != 0) return false;
            // What follows the stem up to the dot must be digits or nothing, and the extension is
            // free: for "REP.TXT" the files "REP.TXT", "REP12.TXT" and "REP3.DBF" go, while
            // "REPORT.TXT" stays because of "ORT".
            std::string rest = u.substr(stem.size());
            std::size_t dot = rest.find('.');
            std::string digits = rest.substr(0, dot);
            return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        });
    }
    // The row tables go whatever the file name was, even when no output file was deleted.
    PDELTABL3();
}

}  // namespace tarvel::shell
