/*
 * Turns the text of column maps into rules and uses those rules to add one report row into
 * another. parse_maps reads the text line by line and throws on the first line it cannot read;
 * svod10_maps keeps the parsed built-in text for the life of the program. The PFILLMAS functions
 * only choose a map name and hand over to apply_map, which goes through the rules in text order
 * and adds those that rule_holds accepts. Target rows are added to and not cleared here, so the
 * caller decides what they hold beforehand.
 */
#include "reports/certificates/svod10_maps.hpp"

#include <algorithm>
#include <charconv>
#include <cctype>

#include "shell/util.hpp"

namespace tarvel::reports::certificates {

namespace {

[[noreturn]] void fail(int line, const std::string& what) {
    throw MapError("column maps, line " + std::to_string(line) + ": " + what);
}

int number(std::string_view s, int line) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops quietly at the first character that is no digit, so the end pointer must be
    // checked too: "12a" is refused, as are an empty field and a value too large for int.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) fail(line, "not a number: " + std::string(s));
    return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t b = 0;
    // Runs one step past the end so that the last piece is pushed too. Empty pieces are kept, so
    // "1,,2" gives three and the empty one then fails in number().
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) out.push_back(s.substr(b, i - b)), b = i + 1;
    return out;
}

// A cell: "c12" or "n7" (n+7); an extra target "X6" (n+6); a column "12".
int cell(std::string_view s, int line, bool target) {
    if (target) {
        if (!s.empty() && s[0] == 'X') return -number(s.substr(1), line);
        return number(s, line);
    }
    if (s.size() < 2 || (s[0] != 'c' && s[0] != 'n')) fail(line, "not a cell: " + std::string(s));
    const int v = number(s.substr(1), line);
    return s[0] == 'c' ? v : -v;
}

// Reads "2015" as that year alone, "2015-" as from 2015 on, "-2015" as up to 2015 and "-" as no
// limit. A side left out keeps the default bound of MapRule.
void years(std::string_view s, MapRule& r, int line) {
    if (s == "-") return;
    const auto dash = s.find('-');
    if (dash == std::string_view::npos) {
        r.from = r.to = number(s, line);
    } else {
        if (dash > 0) r.from = number(s.substr(0, dash), line);
        if (dash + 1 < s.size()) r.to = number(s.substr(dash + 1), line);
    }
}

}  // namespace

std::vector<MapRule> parse_maps(std::string_view text) {
    std::vector<MapRule> rules;
    rules.reserve(600);
    std::vector<std::string_view> t;
    int line = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view l = text.substr(at, end - at);
        at = end + 1;
        // Counted before blank and "#" lines are skipped, so the number in an error matches the
        // text.
        ++line;
        // The line's words, between blanks.
        t.clear();
        for (std::size_t i = 0; i < l.size();) {
            while (i < l.size() && std::isspace(static_cast<unsigned char>(l[i]))) ++i;
            std::size_t j = i;
            while (j < l.size() && !std::isspace(static_cast<unsigned char>(l[j]))) ++j;
            if (j > i) t.push_back(l.substr(i, j - i));
            i = j;
        }
        if (t.empty() || t[0][0] == '#') continue;
        // The fields in order: map name, years, care parts ("*" for any), conditions ("-" for
        // none), target, source.
        if (t.size() != 6) fail(line, "six fields wanted");
        MapRule r;
        r.map = t[0];
        r.line = line;
        years(t[1], r, line);
        if (t[2] != "*")
            for (auto p : split(t[2], ',')) r.parts.push_back(number(p, line));
        if (t[3] != "-")
            for (auto c : split(t[3], ',')) {
                if (c == "av1") r.av1 = true;
                else if (c == "av!1") r.av_not1 = true;
                else if (c == "set1") r.set1 = true;
                else if (c == "over") r.over = true;
                else if (c == "jul17") r.jul17 = true;
                else fail(line, "unknown condition " + std::string(c));
            }
        const std::string_view target = t[4], source = t[5];
        if (const auto dots = target.find(".."); dots != std::string_view::npos) {
            // A column range, each column from the next source cell.
            const int a = cell(target.substr(0, dots), line, true), b = cell(target.substr(dots + 2), line, true);
            if (source.size() < 3 || source.substr(source.size() - 2) != "..") fail(line, "a range wants c..");
            const int c0 = cell(source.substr(0, source.size() - 2), line, false);
            // Extra cells are held as negative numbers, so a range over them counts down: X1..X3
            // runs -1, -2, -3.
            const int step = a > 0 ? 1 : -1;
            if ((b - a) * step < 0) fail(line, "an empty range");
            for (int k = 0; k <= (b - a) * step; ++k) {
                // Each column gets its own rule with the same years, parts and conditions. For
                // example, 5..7 from c12.. gives 5 from 12, 6 from 13 and 7 from 14.
                MapRule one = r;
                one.targets = {a + k * step};
                one.terms = {{1, c0 + (c0 > 0 ? k : -k)}};
                rules.push_back(std::move(one));
            }
            continue;
        }
        for (auto c : split(target, ',')) r.targets.push_back(cell(c, line, true));
        std::size_t i = 0;
        int sign = 1;
        // A leading minus belongs to the first term: "-c3+c4" becomes {-1, 3} and {1, 4}.
        if (!source.empty() && source[0] == '-') sign = -1, i = 1;
        while (i < source.size()) {
            std::size_t j = i;
            while (j < source.size() && source[j] != '+' && source[j] != '-') ++j;
            r.terms.push_back({sign, cell(source.substr(i, j - i), line, false)});
            if (j < source.size()) sign = source[j] == '+' ? 1 : -1;
            i = j + 1;
            if (j == source.size()) break;
        }
        if (r.terms.empty()) fail(line, "no source cell");
        rules.push_back(std::move(r));
    }
    return rules;
}

const std::vector<MapRule>& svod10_maps() {
    // Parsed once, on the first call. If the text fails to parse, the MapError reaches the caller
    // and the next call parses again.
    static const std::vector<MapRule> rules = parse_maps(svod10_map_text());
    return rules;
}

std::vector<std::string> map_names() {
    std::vector<std::string> names;
    for (const MapRule& r : svod10_maps())
        if (std::find(names.begin(), names.end(), r.map) == names.end()) names.push_back(r.map);
    return names;
}

// All the conditions set on a rule must hold together; one that is not set does not restrict it.
bool rule_holds(const MapRule& r, const SprRow& from, int care_part, const MapVars& v) {
    if (v.year < r.from || v.year > r.to) return false;
    if (!r.parts.empty() && std::find(r.parts.begin(), r.parts.end(), care_part) == r.parts.end()) return false;
    if (r.av1 && v.attach_view != 1) return false;
    if (r.av_not1 && v.attach_view == 1) return false;
    if (r.set1 && v.set != 1) return false;
    // The cell is rounded to two places before the comparison, so a remainder such as 0.004 does
    // not count as above zero.
    if (r.over && !(shell::_FROUND(from.get(55), 2) > Num())) return false;
    // Holds from month 7 of 2017 on: a period ending in month 6 of 2017 fails, while any month of
    // 2018 passes.
    if (r.jul17 && !(v.year > 2017 || (v.year == 2017 && v.last_month >= 7))) return false;
    return true;
}

// Several rules may hold for one map, and their sums pile up in the target. A map name that
// matches no rule leaves the row unchanged without an error.
void apply_map(std::string_view map, const SprRow& from, SprRow& to, int care_part, const MapVars& v) {
    for (const MapRule& r : svod10_maps()) {
        if (r.map != map || !rule_holds(r, from, care_part, v)) continue;
        Num sum;
        for (auto [sign, c] : r.terms) {
            // Extra cells are resolved against the row they belong to, here the source and below
            // the target, because the two rows may differ in n.
            const Num x = from.get(map_cell(from, c));
            sum += sign > 0 ? x : -x;
        }
        for (int t : r.targets) to.add(map_cell(to, t), sum);
    }
}

// paid_by matters only when the programme is neither 1 nor 3. Care part 0 is passed on, so a rule
// that lists care parts applies only if 0 is among them.
void PFILLMASPOL(SprRow& out, const SprRow& acc, int programme, int paid_by, const MapVars& v) {
    const char* map = programme == 1 ? "pol.1" : programme == 3 ? "pol.3" : paid_by == 2 ? "pol.2own" : "pol.2";
    apply_map(map, acc, out, 0, v);
}

void PFILLMASSTAC(SprRow& out, const SprRow& acc, int programme, int paid_by, const MapVars& v) {
    const char* map = programme == 1   ? "stac.1"
                      : programme == 3 ? "stac.3"
                      : paid_by == 2   ? "stac.2own"
                                       : "stac.2";
    apply_map(map, acc, out, 0, v);
}

// For dialog kind 10 the suffix depends on paid_by, for 14 on the dialog's care part, and kind 4
// never takes one. Kind 1 with paid_by 2 gives "all10.pol2" under 10, but plain "all14.pol" under
// 14 unless the dialog's care part is 3.
std::string all_care_map(int kind, int paid_by, int dialog_kind, int dialog_care_part) {
    const char* k = kind == 1 ? "pol" : kind == 2 ? "stac" : kind == 4 ? "amb" : nullptr;
    if (!k) return {};
    if (dialog_kind == 10) return std::string("all10.") + k + (paid_by == 2 && kind != 4 ? "2" : "");
    if (dialog_kind == 14) return std::string("all14.") + k + (dialog_care_part == 3 && kind != 4 ? "3" : "");
    return {};
}

void PFILLMASALL(SprRow& out, const SprRow& in, int kind, int paid_by, int care_part, int dialog_kind,
                 int dialog_care_part, const MapVars& v) {
    const std::string map = all_care_map(kind, paid_by, dialog_kind, dialog_care_part);
    // With no map for the combination, the output row stays as it was.
    if (!map.empty()) apply_map(map, in, out, care_part, v);
}

}  // namespace tarvel::reports::certificates
