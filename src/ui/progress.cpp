/*
 * Draws a bar that fills from the left with a percent figure in its middle, touching just the
 * cells that change. PRUNLINE makes the bar and paints it empty; PSETRUNLINE turns a count into a
 * percent, writes the changed digits and then fills the cells newly reached. PRLINE remembers what
 * is on the screen, so PZERORUNLINE has to reset those fields together with the picture.
 */
#include "ui/progress.hpp"

#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "ui/palette.hpp"
#include "ui/win.hpp"

namespace tarvel::ui {

namespace {

constexpr int kEmptyEntry = 30;
constexpr int kFilledEntry = 29;
constexpr int kDigitEntry = 5;  // a percent digit on a cell not yet filled

term::Attr entry_attr(int palette, int entry) {
    return term::colour_attr(PGETONECOLOR(palette, entry));
}

// Whether 1-based cell k holds shown percent text.
bool percent_cell(const PRLINE& b, int k) {
    if (display_class() != 1 || b.percent_pos <= 0 || b.last_percent < 0) return false;
    int first = b.percent_pos - 1;
    if (k == first + 3) return true;  // "%"
    if (k < first || k > first + 2) return false;
    return b.digits[k - first] >= 0;
}

// Saves and restores the console position, so drawing does not disturb the caller's output.
void draw_empty(PRLINE& b) {
    auto& c = term::con();
    int r = c.row(), col = c.col();
    c.say(b.row, b.col, b.empty, entry_attr(b.palette, kEmptyEntry));
    c.set_pos(r, col);
}

}  // namespace

PRLINE PRUNLINE(int row, int col, int width, long long total, int palette) {
    PRLINE b;
    b.palette = palette > 0 ? palette : PWGETPALETTE();
    b.row = row;
    b.col = col;
    b.width = width < 0 ? 0 : width;
    b.total = total;
    b.empty.assign(static_cast<std::size_t>(b.width), static_cast<char>(176));
    // Width 36 gives 17, which puts the digits in cells 16 to 18 and "%" in 19. Dividing as a real
    // number matters for small bars: width 3 gives -0.5, cut to 0, hence 1, where integer division
    // would give 0.
    b.percent_pos = static_cast<int>(b.width / 2.0 - 2) + 1;  // INT cuts toward zero
    draw_empty(b);
    return b;
}

void PZERORUNLINE(PRLINE& b, std::optional<long long> total) {
    if (total) b.total = *total;
    b.digits = {-1, -1, -1};
    b.filled = 0;
    b.last_percent = -1;
    draw_empty(b);
}

void PSETRUNLINE(PRLINE& b, std::optional<long long> current, std::optional<long long> new_total) {
    if (new_total) b.total = *new_total;
    long long p = 100;
    if (current) {
        long long cur = *current > b.total ? b.total : *current;
        // The wide type keeps the product from overflowing for huge totals; a total of 0 gives 0%.
        p = b.total == 0 ? 0 : static_cast<long long>(static_cast<__int128>(cur) * 100 / b.total);
    }
    if (p < 0) p = 0;
    if (p > 100) p = 100;
    const int pct = static_cast<int>(p);
    // Rounds down: 45% of 36 cells is 16.
    const int f = b.width * pct / 100;
    auto& c = term::con();
    const int keep_row = c.row(), keep_col = c.col();
    bool drew = false;
    const term::Attr filled_attr = entry_attr(b.palette, kFilledEntry);

    auto put = [&](int k, unsigned char ch, term::Attr a) {  // 1-based cell of the bar
        // On a narrow bar, parts of the percent text may fall outside and are dropped.
        if (k < 1 || k > b.width) return;
        c.say(b.row, b.col + k - 1, std::string(1, static_cast<char>(ch)), a);
        drew = true;
    };

    // The text comes before the fill so that percent_cell sees the new digits; the fill below then
    // recolours those cells without erasing them.
    if (display_class() == 1 && b.percent_pos > 0 && pct > b.last_percent) {
        const int first = b.percent_pos - 1;
        const int d[3] = {pct / 100, pct / 10 % 10, pct % 10};
        const term::Attr digit_attr = entry_attr(b.palette, kDigitEntry);
        for (int i = 0; i < 3; ++i) {
            bool shown = i == 2 || (i == 0 ? pct >= 100 : pct >= 10);
            int want = shown ? d[i] : -1;
            if (want == b.digits[i]) continue;
            b.digits[i] = want;
            if (shown) put(first + i, static_cast<unsigned char>('0' + want), first + i <= b.filled ? filled_attr : digit_attr);
        }
        if (b.last_percent < 0) put(first + 3, '%', first + 3 <= b.filled ? filled_attr : digit_attr);
        b.last_percent = pct;
    }
    if (f > b.filled) {
        for (int k = b.filled + 1; k <= f; ++k) {
            if (percent_cell(b, k)) {
                if (k >= 1 && k <= b.width) {
                    c.colour_rect(b.row, b.col + k - 1, b.row, b.col + k - 1, filled_attr);
                    drew = true;
                }
            } else {
                put(k, ' ', filled_attr);
            }
        }
        b.filled = f;
    }
    if (drew) c.set_pos(keep_row, keep_col);
}

void PBACKRUNLINE(PRLINE&) {}

}  // namespace tarvel::ui
