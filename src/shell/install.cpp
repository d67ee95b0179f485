/*
 * Parses two line-based source texts: one describes tables with their folders, aliases, indexes
 * and fields, the other holds a header and rows of cells parted by semicolons. The dictionary
 * reader adds lines to the entry opened by the last "table" line, and checks the rules that span
 * entries only after the last line is read. Both readers throw InstallError at the first breach of
 * a rule, so a caller gets a whole result or none. `expand_tokens` stands apart from them and puts
 * the years and the previous month of a given date into a text.
 */
#include "shell/install.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/expr/expr.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::shell {

namespace {

// Carriage returns are stripped along with blanks and tabs, so a source with CRLF line ends reads
// like one with LF.
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// Splits off the first blank-separated word of `s`.
std::string word(std::string& s) {
    // `s` is changed in place: "table  abc" gives "table" and leaves "abc". With no blank left the
    // whole text is the word and `s` becomes empty, which callers test to refuse trailing words.
    s = trim(s);
    auto sp = s.find_first_of(" \t");
    std::string w = s.substr(0, sp);
    s = sp == std::string::npos ? std::string() : trim(s.substr(sp));
    return w;
}

bool to_int(const std::string& s, int& out) {
    // Six digits at most keep std::stoi inside the range of int, so it cannot throw. A sign or an
    // empty text is refused, and on refusal `out` keeps its old value.
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = std::stoi(s);
    return true;
}

bool valid_name(const std::string& n) {
    // Ten characters is the limit of a field name in a DBF table. The first must be a letter: "1A"
    // and "_A" both fail.
    if (n.empty() || n.size() > 10 || !std::isalpha(static_cast<unsigned char>(n[0]))) return false;
    for (char c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

std::string upper_ascii(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<SourceEntry> read_dictionary_source(const std::string& host_file) {
    std::ifstream in(host_file);
    if (!in) throw InstallError("cannot read " + host_file);
    std::vector<SourceEntry> out;
    // Positions in `out`, not pointers: a later push_back may move the entries.
    std::map<std::string, std::size_t> by_name;
    std::string line;
    int lineno = 0;
    // Throws, so the code after a failed check does not run and needs no return. `lineno` is
    // captured by reference and names the line being read.
    auto fail = [&](const std::string& why) {
        throw InstallError(host_file + ":" + std::to_string(lineno) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++lineno;
        std::string rest = trim(line);
        if (rest.empty() || rest[0] == '#') continue;
        std::string kw = word(rest);
        if (kw == "table") {
            SourceEntry e;
            e.name = upper_ascii(word(rest));
            // The name must be the only word after "table"; anything left in `rest` is an error.
            if (!valid_name(e.name) || !rest.empty()) fail("bad entry name");
            if (by_name.count(e.name)) fail("entry " + e.name + " given twice");
            by_name[e.name] = out.size();
            out.push_back(std::move(e));
            continue;
        }
        if (out.empty()) fail("\"" + kw + "\" before the first \"table\"");
        // Valid for this pass of the loop only. Entries are added solely in the "table" branch,
        // which has already gone on to the next line.
        SourceEntry& e = out.back();
        if (kw == "npp") {
            // Zero is refused here because 0 is what the check after the loop takes for "no number
            // given".
            if (!to_int(rest, e.npp) || e.npp <= 0 || e.npp > 9999) fail("bad entry number");
        } else if (kw == "path") {
            e.path = text::to_cp866(rest);
        } else if (kw == "open") {
            e.myalias = upper_ascii(rest);
            if (!valid_name(e.myalias)) fail("bad alias");
        } else if (kw == "text") {
            e.text = text::to_cp866(rest);
        } else if (kw == "index") {
            SourceIndex ix;
            if (!to_int(word(rest), ix.n) || ix.n < 1 || ix.n > 99) fail("bad index number");
            for (auto& o : e.indexes)
                if (o.n == ix.n) fail("index " + std::to_string(ix.n) + " given twice");
            if (rest.empty()) fail("index without a key");
            ix.key = text::to_cp866(rest);
            try {
                // Compiled only as a check, the result is dropped: a key that does not parse is
                // reported with its line while the source is read.
                expr::Expr::compile(ix.key);
            } catch (const expr::ExprError& err) {
                fail("entry " + e.name + ", index " + std::to_string(ix.n) + ": the key expression '" + rest +
                     "' does not parse: " + text::to_utf8(err.what()));
            }
            e.indexes.push_back(std::move(ix));
        } else if (kw == "field") {
            SourceField f;
            f.name = upper_ascii(word(rest));
            std::string t = word(rest);
            std::string l = word(rest);
            std::string d = word(rest);
            // The words are taken strictly in the order name, type, length, decimals; what
            // remains, blanks included, is the description.
            f.text = text::to_cp866(rest);
            if (!valid_name(f.name)) fail("bad field name " + f.name);
            if (t.size() != 1 || std::string("CNDL").find(t[0]) == std::string::npos) fail("bad type of " + f.name);
            f.type = t[0];
            if (!to_int(l, f.len) || !to_int(d, f.dec)) fail("bad size of " + f.name);
            // A number with decimals needs room for the point and one digit before it: N 5 3
            // passes (3 <= 5 - 2), N 4 3 does not (3 > 2).
            bool ok = (f.type == 'C' && f.len >= 1 && f.len <= 254 && f.dec == 0) ||
                      (f.type == 'N' && f.len >= 1 && f.len <= 20 && (f.dec == 0 || f.dec <= f.len - 2)) ||
                      (f.type == 'D' && f.len == 8 && f.dec == 0) || (f.type == 'L' && f.len == 1 && f.dec == 0);
            if (!ok) fail("bad size of " + f.name);
            for (auto& o : e.fields)
                if (o.name == f.name) fail("field " + f.name + " given twice");
            e.fields.push_back(std::move(f));
        } else if (kw == "fields-of") {
            std::string from = upper_ascii(word(rest));
            auto it = by_name.find(from);
            // The current entry is already in `by_name`, so it has to be ruled out by its
            // position, which is the last one in `out`.
            if (it == by_name.end() || it->second == out.size() - 1) fail("no earlier entry " + from);
            const auto& src = out[it->second].fields;
            // The fields are copied as they stand at this line and put after those already given;
            // "drop" and "field" lines below can then adjust the copy.
            e.fields.insert(e.fields.end(), src.begin(), src.end());
        } else if (kw == "drop") {
            std::string n = upper_ascii(word(rest));
            auto it = std::find_if(e.fields.begin(), e.fields.end(), [&](auto& f) { return f.name == n; });
            if (it == e.fields.end()) fail("no field " + n + " to drop");
            e.fields.erase(it);
        } else {
            fail("unknown word \"" + kw + "\"");
        }
    }
    // These checks wait for the end of the file because the lines of an entry may come in
    // different orders. `numbers` keeps the name per number so that the message can name both
    // entries.
    std::map<int, std::string> numbers;
    for (auto& e : out) {
        if (e.npp == 0) throw InstallError(host_file + ": entry " + e.name + " has no number");
        if (numbers.count(e.npp))
            throw InstallError(host_file + ": entries " + numbers[e.npp] + " and " + e.name + " share a number");
        numbers[e.npp] = e.name;
        if (e.fields.empty()) throw InstallError(host_file + ": entry " + e.name + " has no fields");
        if (!e.myalias.empty() && e.path.empty())
            throw InstallError(host_file + ": entry " + e.name + " is opened at start-up but has no folder");
        std::sort(e.indexes.begin(), e.indexes.end(), [](auto& a, auto& b) { return a.n < b.n; });
    }
    return out;
}

SourceRows read_rows_source(const std::string& host_file) {
    std::ifstream in(host_file);
    if (!in) throw InstallError("cannot read " + host_file);
    SourceRows r;
    std::string line;
    int lineno = 0;
    // There is no quoting, and empty cells count: "a;;b" gives three cells and "a;" gives two, the
    // last one empty.
    auto split = [](const std::string& s) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            auto semi = s.find(';', start);
            cells.push_back(s.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
        return cells;
    };
    while (std::getline(in, line)) {
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // A line starting with "#" is a comment, except "# template NAME", which sets `tmpl`; a
        // later one replaces an earlier one.
        if (line[0] == '#') {
            std::string rest = line.substr(1);
            if (word(rest) == "template") r.tmpl = upper_ascii(word(rest));
            continue;
        }
        auto cells = split(line);
        // The first line that is neither empty nor a comment is the header. Its names are trimmed
        // and put in upper case, while the cells of the rows below are kept exactly as read.
        if (r.header.empty()) {
            for (auto& c : cells) r.header.push_back(upper_ascii(trim(c)));
            continue;
        }
        if (cells.size() != r.header.size())
            throw InstallError(host_file + ":" + std::to_string(lineno) + ": " + std::to_string(cells.size()) +
                               " cells where the header names " + std::to_string(r.header.size()));
        r.rows.push_back(std::move(cells));
    }
    if (r.header.empty()) throw InstallError(host_file + ": no header line");
    return r;
}

std::string expand_tokens(const std::string& s, Date today) {
    int y = today.year(), m = today.month();
    // January goes back to December of the year before: for January 2015 {PY} is 2014, {PYY} is 14
    // and {PM} is 12; for March 2015 they are 2015, 15 and 02.
    int py = m == 1 ? y - 1 : y, pm = m == 1 ? 12 : m - 1;
    auto two = [](int v) {
        std::string t = std::to_string(v % 100);
        return t.size() < 2 ? "0" + t : t;
    };
    const std::pair<const char*, std::string> tokens[] = {{"{Y-1}", std::to_string(y - 1)},
                                                          {"{Y}", std::to_string(y)},
                                                          {"{PYY}", two(py)},
                                                          {"{PY}", std::to_string(py)},
                                                          {"{PM}", two(pm)}};
    std::string out = s;
    for (auto& [tok, val] : tokens) {
        std::size_t pos = 0;
        std::string t(tok);
        while ((pos = out.find(t, pos)) != std::string::npos) {
            out.replace(pos, t.size(), val);
            // Goes on behind the inserted value, so a token that occurs several times is replaced
            // at each place and the new text is not searched again.
            pos += val.size();
        }
    }
    return out;
}

}  // namespace tarvel::shell
