/*
 * Supplies colour strings looked up by palette, entry and display class, each counted from 1. The
 * constant tables are the built-in set, which builtin_palettes turns into a fresh Value array.
 * Lookups read the global `PACOLOR` and not the tables, so that variable must hold an array of
 * this shape before a colour is asked for; palettes_valid checks whether another array may serve.
 * Both lookups share one display class, which picks the string within an entry.
 */
#include "ui/palette.hpp"

#include "platform/value/vars.hpp"

namespace tarvel::ui {

namespace {

// Last index of both lookups; set_display_class keeps it between 1 and 4, the four strings of an
// Entry.
int g_class = 1;

struct Entry {
    const char* c[4];
};

// Palette 1: desktop, F-key digits, status-line text, highlighted status-line text.
const Entry kSystem[] = {
    {{"W/N", "W/N", "W/N", "W/N"}},
    {{"+W/N", "+W/N", "+W/N", "W/N"}},
    {{"*N/W", "N/W", "N/W", "N/W"}},
    {{"*R/W", "R/W", "+W/BG", "N/W"}},
};

#define X4(s) {{s, s, s, s}}

// A row's position is its entry number. The menus draw with entries 2 (item), 10 (disabled), 17
// and 18 (current, enabled or disabled) and 19 (hot letter), so a row put in between would shift
// their colours.
const Entry kMenu[] = {
    {{"*N/W", "N/W", "N/W", "N/W"}},
    {{"*N/W", "N/W", "N/W", "N/W"}},
    {{"+W/N", "+W/N", "+W/N", "W/N"}},
    {{"+W/N", "+W/N", "+W/N", "W/N"}},
    {{"*+W/N", "+W/N", "+W/N", "W/N"}},
    {{"+W/N", "+W/N", "+W/N", "W/N"}},
    X4("N/N"),
    X4("N/N"),
    {{"*N/W", "N/W", "N/W", "N/W"}},
    {{"*W/W", "+N/W", "BG/W", "N/W"}},
    X4("W/N"),
    X4("W/N"),
    {{"*W/N", "W/N", "W/N", "W/N"}},
    X4("W/N"),
    X4("N/N"),
    X4("N/N"),
    {{"+W/N", "+W/N", "+W/N", "W/N"}},
    {{"+N/N", "+N/N", "+N/N", "N/N"}},
    {{"*R/W", "R/W", "+W/BG", "W/N"}},
};

// Message text is drawn with entries 2 and 10 and buttons with 20 to 24, of which 21 is the escape
// button and 24 the current one.
const Entry kMsg[] = {
    {{"+W/B", "+W/B", "+W/GR", "N/W"}},
    {{"+W/B", "+W/B", "+W/GR", "N/W"}},
    {{"*B/W", "B/W", "N/W", "W/N"}},
    {{"*B/W", "B/W", "N/W", "W/N"}},
    {{"+W/N", "+W/N", "+W/N", "W/N"}},
    {{"*+W/B", "+G/N", "+W/N", "W/N"}},
    X4("N/N"),
    X4("N/N"),
    {{"W/B", "W/B", "W/GR", "N/W"}},
    {{"W/B", "W/B", "W/GR", "N/W"}},
    {{"B/W", "B/W", "+B/W", "W/N"}},
    {{"B/W", "B/W", "+B/W", "W/N"}},
    X4("W/N"),
    {{"*W/B", "G/N", "W/N", "W/N"}},
    X4("N/N"),
    X4("N/N"),
    {{"+W/N", "+W/N", "+W/N", "W/N"}},
    X4("W/N"),
    {{"*+BG/B", "+BG/B", "+W/B", "N/W"}},
    {{"N/W", "N/BG", "+G/G", "N/W"}},
    {{"B/W", "B/BG", "BG/G", "N/W"}},
    {{"R/W", "R/BG", "+W/G", "N/W"}},
    {{"N/B", "N/B", "N/GR", "N/W"}},
    {{"*N/W", "N/W", "N/W", "W/N"}},
};

const Entry kWindow[] = {
    {{"*+W/B", "+W/B", "+W/BG", "N/W"}},
    {{"*+W/B", "+W/B", "+W/BG", "N/W"}},
    {{"*B/W", "B/W", "N/W", "W/N"}},
    {{"*B/W", "B/W", "N/W", "W/N"}},
    {{"+W/B", "+W/N", "+W/N", "W/N"}},
    {{"+W/N", "+BG/N", "+W/N", "W/N"}},
    X4("N/N"),
    X4("N/N"),
    {{"*W/B", "W/B", "W/BG", "N/W"}},
    {{"*+BG/B", "+BG/B", "W/BG", "N/W"}},
    {{"B/W", "B/W", "+B/W", "W/N"}},
    {{"B/W", "B/W", "+B/W", "W/N"}},
    {{"W/B", "W/N", "W/N", "W/N"}},
    {{"W/N", "BG/N", "W/N", "W/N"}},
    X4("N/N"),
    X4("N/N"),
    {{"+W/B", "+W/N", "+W/RB", "W/N"}},
    {{"+BG/B", "+BG/N", "BG/RB", "W/N"}},
    {{"*+BG/B", "+BG/B", "+W/GR", "N/W"}},
    {{"N/W", "N/BG", "+BG/G", "N/W"}},
    {{"B/W", "B/BG", "BG/G", "N/W"}},
    {{"R/W", "R/BG", "+W/G", "N/W"}},
    {{"*N/B", "N/B", "N/BG", "N/W"}},
    {{"*N/W", "N/W", "N/W", "W/N"}},
    {{"*N/BG", "N/BG", "BG/W", "N/W"}},
    {{"*+G/B", "+R/B", "N/BG", "N/W"}},
    {{"+G/B", "+R/N", "+W/RB", "W/N"}},
    {{"*+R/B", "+R/B", "+W/GR", "N/W"}},
    {{"*B/W", "B/W", "RB/W", "N/W"}},
    {{"+W/B", "+W/B", "+W/RB", "W/N"}},
    {{"*+B/B", "B/B", "RB/RB", "N/N"}},
};

// As long as the message palette, so the button entries 20 to 24 exist here as well.
const Entry kHelp[] = {
    {{"+W/G", "+W/B", "+W/GR", "N/W"}},
    {{"+W/G", "+W/B", "+W/GR", "N/W"}},
    {{"*B/W", "B/W", "N/W", "W/N"}},
    {{"*B/W", "B/W", "N/W", "W/N"}},
    {{"+W/N", "+W/N", "+W/N", "W/N"}},
    {{"*+W/B", "+G/N", "+W/N", "W/N"}},
    X4("N/N"),
    X4("N/N"),
    {{"W/G", "W/B", "W/GR", "N/W"}},
    {{"W/G", "W/B", "W/GR", "N/W"}},
    {{"B/W", "B/W", "+B/W", "W/N"}},
    {{"B/W", "B/W", "+B/W", "W/N"}},
    X4("W/N"),
    {{"*W/B", "G/N", "W/N", "W/N"}},
    X4("N/N"),
    X4("N/N"),
    {{"+W/N", "+W/N", "+W/N", "W/N"}},
    X4("W/N"),
    {{"+GR/G", "+BG/B", "+W/B", "N/W"}},
    {{"N/W", "N/BG", "+G/G", "N/W"}},
    {{"B/W", "B/BG", "BG/G", "N/W"}},
    {{"R/W", "R/BG", "+W/G", "N/W"}},
    {{"N/B", "N/B", "N/GR", "N/W"}},
    {{"*N/W", "N/W", "N/W", "W/N"}},
};

#undef X4

template <std::size_t N>
Value palette(const Entry (&entries)[N]) {
    Array p;
    for (const auto& e : entries) p.push_back(Value::array({Value(e.c[0]), Value(e.c[1]), Value(e.c[2]), Value(e.c[3])}));
    return Value::array(std::move(p));
}

// Stops the build when a table and its count differ. palettes_valid relies on the counts too, so a
// row added to a table needs the count in the header raised.
static_assert(std::size(kSystem) == kPaletteEntries[0] && std::size(kMenu) == kPaletteEntries[1] &&
              std::size(kMsg) == kPaletteEntries[2] && std::size(kWindow) == kPaletteEntries[3] &&
              std::size(kHelp) == kPaletteEntries[4]);

}  // namespace

Value builtin_palettes() {
    return Value::array({palette(kSystem), palette(kMenu), palette(kMsg), palette(kWindow), palette(kHelp)});
}

bool palettes_valid(const Value& pal) {
    // Each length is tested before the elements are read. Extra palettes and entries are accepted
    // without a look, and a colour string need only be text; its content is not examined.
    if (!pal.is_array() || pal.len() < 5) return false;
    for (int p = 1; p <= 5; ++p) {
        Value entries = pal.at(static_cast<std::size_t>(p));
        if (!entries.is_array() || entries.len() < static_cast<std::size_t>(kPaletteEntries[p - 1])) return false;
        for (int e = 1; e <= kPaletteEntries[p - 1]; ++e) {
            Value entry = entries.at(static_cast<std::size_t>(e));
            if (!entry.is_array() || entry.len() < 4) return false;
            for (std::size_t c = 1; c <= 4; ++c)
                if (!entry.at(c).is_text()) return false;
        }
    }
    return true;
}

int display_class() { return g_class; }
// A class outside the range, such as 0 or 5, becomes 1.
void set_display_class(int cls) { g_class = cls >= 1 && cls <= 4 ? cls : 1; }

std::string PGETONECOLOR(int palette, int entry) {
    // Read anew at each call, so a changed `PACOLOR` shows in the next thing drawn. In the
    // built-in menu palette entry 19 gives "*R/W" for class 1 and "+W/BG" for class 3.
    Value pal = Vars::global().get("PACOLOR");
    return pal.at(static_cast<std::size_t>(palette)).at(static_cast<std::size_t>(entry)).at(static_cast<std::size_t>(g_class)).text();
}

std::string PGETCOLOR(int palette, const std::vector<int>& entries) {
    Value pal = Vars::global().get("PACOLOR");
    if (palette < 1 || static_cast<std::size_t>(palette) > pal.len()) return {};
    Value p = pal.at(static_cast<std::size_t>(palette));
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ',';
        int e = entries[i];
        // A bad entry still yields a string, so the result has one for each entry asked for: from
        // built-in palette 1 in class 1, entries 1, 0, 2 give "W/N,W/N,+W/N".
        if (e < 1 || static_cast<std::size_t>(e) > p.len())
            out += "W/N";
        else
            out += p.at(static_cast<std::size_t>(e)).at(static_cast<std::size_t>(g_class)).text();
    }
    return out;
}

}  // namespace tarvel::ui
