/*
 * Builds a ready-to-run folder of tables from a text dictionary and ";"-separated row files. The
 * dictionary is parsed and checked as a whole before the target folder is touched, and the
 * resulting entries then drive each table: their fields give the layout, their index keys the
 * orders, their folder expressions the place. Rows pass from text through date-token expansion and
 * type conversion into a single work area that one table at a time occupies. The folder variables
 * live in the global variable store and must be set before a folder expression is evaluated. A
 * fault at any of these stages leaves as an InstallError.
 */
#include "install/install.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/expr/expr.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/startup.hpp"

namespace tarvel::install {

namespace {

// Dropping '\r' as well as blanks lets files with CRLF line ends read like those with LF;
// std::getline has already taken the '\n'. Text made up of blanks alone comes back empty.
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// Splits off the first blank-separated word of `s`.
std::string word(std::string& s) {
    // Trimming first keeps leading blanks from yielding an empty word. `s` is left holding the
    // trimmed remainder, so repeated calls walk along a line: "NAME C 10 0 Full name" gives "NAME"
    // and leaves "C 10 0 Full name". Once the line is used up, both the result and `s` are empty,
    // which callers take as a missing column.
    s = trim(s);
    auto sp = s.find_first_of(" \t");
    std::string w = s.substr(0, sp);
    s = sp == std::string::npos ? std::string() : trim(s.substr(sp));
    return w;
}

// A file name of at most eight characters and an extension of at most three, as the data folders hold.
bool valid_file_name(const std::string& n) {
    // The split is at the first dot, so a second dot falls into the extension and is refused by
    // the character check below. A name with no dot passes, while "ABC." fails for its empty
    // extension.
    const auto dot = n.find('.');
    const std::string stem = n.substr(0, dot), ext = dot == std::string::npos ? std::string() : n.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || ext.size() > 3 || (dot != std::string::npos && ext.empty())) return false;
    for (const std::string& part : {stem, ext})
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Accepts plain digits, so a sign, a blank or a missing column is refused. The limit of six digits
// keeps std::stoi from overflowing and throwing an exception of its own. `out` is left as it was
// on failure.
bool to_int(const std::string& s, int& out) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = std::stoi(s);
    return true;
}

// Ten characters is what a DBF field descriptor can hold besides its closing zero byte. The same
// rule serves entry names and work-area aliases.
bool valid_name(const std::string& n) {
    if (n.empty() || n.size() > 10 || !std::isalpha(static_cast<unsigned char>(n[0]))) return false;
    for (char c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

std::string upper_ascii(std::string s) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which bytes above 127 have where char is signed.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<SourceEntry> read_dictionary_source(const std::string& host_file) {
    std::ifstream in(host_file);
    if (!in) throw InstallError("cannot read " + host_file);
    std::vector<SourceEntry> out;
    // Holds positions in `out` and not pointers, since a later push_back may move the entries.
    std::map<std::string, std::size_t> by_name;
    std::string line;
    int lineno = 0;
    // Leaves by throwing in every case, and the checks below rely on that: the code after a failed
    // check does not run. `lineno` is captured by reference, so the message carries the line being
    // read.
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
            if (!valid_name(e.name) || !rest.empty()) fail("bad entry name");
            if (by_name.count(e.name)) fail("entry " + e.name + " given twice");
            by_name[e.name] = out.size();
            out.push_back(std::move(e));
            continue;
        }
        // Every other keyword adds to the latest entry, so one must exist before out.back() is
        // taken. The reference stays good for this pass, because the "table" branch, which can
        // move the entries, has already gone on to the next line.
        if (out.empty()) fail("\"" + kw + "\" before the first \"table\"");
        SourceEntry& e = out.back();
        if (kw == "npp") {
            // Zero is refused here because it marks an entry whose number was not given, which the
            // check after the loop looks for.
            if (!to_int(rest, e.npp) || e.npp <= 0 || e.npp > 9999) fail("bad entry number");
        } else if (kw == "path") {
            e.path = text::to_cp866(rest);
        } else if (kw == "file") {
            e.file = rest;
            if (!valid_file_name(e.file)) fail("bad file name");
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
            // Once the number is split off, the whole remainder is the key, so an expression may
            // contain blanks.
            if (rest.empty()) fail("index without a key");
            ix.key = text::to_cp866(rest);
            try {
                // The compiled result is dropped; the call is made for its error, so that a bad
                // key is reported with its source line and not later, while an index is being
                // built.
                expr::Expr::compile(ix.key);
            } catch (const expr::ExprError& err) {
                fail("entry " + e.name + ", index " + std::to_string(ix.n) + ": the key expression '" + rest +
                     "' does not parse: " + text::to_utf8(err.what()));
            }
            e.indexes.push_back(std::move(ix));
        } else if (kw == "field") {
            // The columns are name, type, length, decimals and then free text. A missing column
            // arrives as an empty word and fails the type or size check. The name is raised to
            // upper case but the type is not, so "c" is refused where "C" passes.
            SourceField f;
            f.name = upper_ascii(word(rest));
            std::string t = word(rest);
            std::string l = word(rest);
            std::string d = word(rest);
            f.text = text::to_cp866(rest);
            if (!valid_name(f.name)) fail("bad field name " + f.name);
            if (t.size() != 1 || std::string("CNDL").find(t[0]) == std::string::npos) fail("bad type of " + f.name);
            f.type = t[0];
            if (!to_int(l, f.len) || !to_int(d, f.dec)) fail("bad size of " + f.name);
            // A number with decimals needs room for the point and at least one digit before it,
            // hence the limit of `len - 2`: length 5 with 3 decimals holds "9.999", while length 5
            // with 4 decimals is refused. Dates have the fixed eight characters of the DBF form
            // yyyymmdd.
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
            // The second test refuses the entry being read as its own source; inserting a vector's
            // own range into itself is not allowed. The fields are copied as they stand, so a
            // later "drop" or "field" here leaves the earlier entry unchanged.
            if (it == by_name.end() || it->second == out.size() - 1) fail("no earlier entry " + from);
            const auto& src = out[it->second].fields;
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
    // These checks wait for the end of the file because the lines of an entry may come in any
    // order, and a shared number shows up only across entries. The map keeps the first holder's
    // name for the message.
    std::map<int, std::string> numbers;
    for (auto& e : out) {
        if (e.npp == 0) throw InstallError(host_file + ": entry " + e.name + " has no number");
        if (numbers.count(e.npp))
            throw InstallError(host_file + ": entries " + numbers[e.npp] + " and " + e.name + " share a number");
        numbers[e.npp] = e.name;
        if (e.fields.empty()) throw InstallError(host_file + ": entry " + e.name + " has no fields");
        if (!e.myalias.empty() && e.path.empty())
            throw InstallError(host_file + ": entry " + e.name + " is opened at start-up but has no folder");
        if (!e.file.empty() && e.path.empty())
            throw InstallError(host_file + ": entry " + e.name + " names a file but has no folder");
        // Ascending numbers fix the order in which make_table builds the indexes and in which
        // their rows enter the index table, whatever order the source lines had.
        std::sort(e.indexes.begin(), e.indexes.end(), [](auto& a, auto& b) { return a.n < b.n; });
    }
    return out;
}

std::string table_file_name(const SourceEntry& e) {
    const std::string f = e.file.empty() ? e.name : e.file;
    // An entry "RATES" without a file name gives "RATES.dbf", while a file given as "RATES.DAT" is
    // kept whole. The result therefore has an extension, which make_table cuts off to name the
    // index files.
    return f.find('.') == std::string::npos ? f + ".dbf" : f;
}

SourceRows read_rows_source(const std::string& host_file) {
    std::ifstream in(host_file);
    if (!in) throw InstallError("cannot read " + host_file);
    SourceRows r;
    std::string line;
    int lineno = 0;
    // A line with n semicolons gives n + 1 cells, empty ones included: "A;;" gives "A", "" and "".
    // There is no quoting, so a cell cannot contain a semicolon.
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
        // Just the '\r' is removed here, since blanks at the end of the last cell belong to its
        // text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '#') {
            // word() consumes its argument, so it works on a copy without the "#". Blanks after
            // the "#" do no harm, and of several template notes the last one counts.
            std::string rest = line.substr(1);
            if (word(rest) == "template") r.tmpl = upper_ascii(word(rest));
            continue;
        }
        auto cells = split(line);
        if (r.header.empty()) {
            // Names are trimmed and raised to upper case to match the field names that the
            // dictionary reader stores.
            for (auto& c : cells) r.header.push_back(upper_ascii(trim(c)));
            continue;
        }
        // A short or long row would shift values into wrong fields; equal counts also let
        // fill_rows use one position for both the column and its cell.
        if (cells.size() != r.header.size())
            throw InstallError(host_file + ":" + std::to_string(lineno) + ": " + std::to_string(cells.size()) +
                               " cells where the header names " + std::to_string(r.header.size()));
        r.rows.push_back(std::move(cells));
    }
    // A file with a header and no rows is accepted and leads to an empty table.
    if (r.header.empty()) throw InstallError(host_file + ": no header line");
    return r;
}

std::string expand_tokens(const std::string& s, Date today) {
    int y = today.year(), m = today.month();
    // January's previous month is December of the year before. For a day in January 2014, {PM}
    // gives "12", {PY} "2013", {PYY} "13" and {PY-1} "2012", while {Y} stays "2014".
    int py = m == 1 ? y - 1 : y, pm = m == 1 ? 12 : m - 1;
    auto two = [](int v) {
        std::string t = std::to_string(v % 100);
        return t.size() < 2 ? "0" + t : t;
    };
    const std::pair<const char*, std::string> tokens[] = {{"{PY-1}", std::to_string(py - 1)},
                                                          {"{Y-1}", std::to_string(y - 1)},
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
            // The search resumes behind the inserted digits, so replaced text is not scanned again
            // for the same token.
            pos += val.size();
        }
    }
    return out;
}

namespace {

using dbf::ws;

// Engine errors end the build with a message that names the file.
class Strict {
public:
    Strict() {
        // The handler throws instead of returning an action, so a failed engine call unwinds
        // straight out of the build. The former handler is kept for the destructor.
        prev_ = sys::set_handler([](const sys::RtError& e) -> sys::Action {
            throw InstallError(text::to_utf8(e.description + (e.filename.empty() ? "" : " (" + e.filename + ")") +
                                             (e.operation.empty() ? "" : " [" + e.operation + "]")));
        });
    }
    // Runs on a thrown error too, so the caller's handler comes back whether or not the build
    // succeeds.
    ~Strict() { sys::set_handler(std::move(prev_)); }

private:
    sys::Handler prev_;
};

std::vector<dbf::FieldInfo> info_of(const SourceEntry& e) {
    std::vector<dbf::FieldInfo> out;
    for (auto& f : e.fields) out.push_back({f.name, f.type, f.len, f.dec});
    return out;
}

// A cell of a demo row as the value of its field.
Value cell_value(const SourceField& f, const std::string& cell, const std::string& where) {
    // The trimmed copy serves numbers, dates and logicals, where a blank cell means zero, the
    // empty date or false. Character fields use the cell untrimmed, so their blanks are kept.
    std::string c = trim(cell);
    switch (f.type) {
        case 'N': {
            if (c.empty()) return Value(Num(0));
            auto n = Num::parse(c);
            if (!n) throw InstallError(where + ": " + f.name + " is not a number: " + c);
            return Value(*n);
        }
        case 'D': {
            if (c.empty()) return Value(Date());
            Date d = Date::from_text(c);
            // Blank cells have already returned, so an empty date at this point means text that
            // could not be read as one.
            if (d.empty()) throw InstallError(where + ": " + f.name + " is not a date dd.mm.yyyy: " + c);
            return Value(d);
        }
        case 'L':
            if (c.empty() || c == "F" || c == "f" || c == "N" || c == "n") return Value(false);
            if (c == "T" || c == "t" || c == "Y" || c == "y") return Value(true);
            throw InstallError(where + ": " + f.name + " is not T or F: " + c);
        default:
            // The length is measured after conversion because code page 866 uses one byte per
            // character: ten Cyrillic letters take 20 bytes in UTF-8 but fit a field of length 10.
            if (static_cast<int>(text::to_cp866(cell).size()) > f.len)
                throw InstallError(where + ": " + f.name + " is longer than " + std::to_string(f.len));
            return Value(text::to_cp866(cell));
    }
}

// Creates a table from an entry's fields, fills it with rows (field name -> value) and builds its indexes.
void make_table(const std::string& file, const SourceEntry& e,
                const std::function<bool(dbf::Area*)>& fill) {
    // `fill` is called until it returns false and is expected to append one row for each true. The
    // rows are written before the indexes are created, so each index is built over the complete
    // table. The fixed alias "_MK_" means one table at a time: it must be closed before the next
    // call.
    if (!dbf::Table::create(file, info_of(e))) throw InstallError("cannot create " + text::to_utf8(file));
    ws().select(0);
    dbf::Area* a = ws().use(file, "_MK_", dbf::kExclusive);
    if (!a) throw InstallError("cannot open " + text::to_utf8(file));
    while (fill(a)) {
    }
    if (!a->flush()) throw InstallError("cannot write " + text::to_utf8(file));
    // The index number follows the table's base name directly: index 1 of "list.dbf" becomes
    // "list1.ntx" in the same folder.
    std::string base = file.substr(0, file.find_last_of('.'));
    for (auto& ix : e.indexes)
        if (!a->order_create(base + std::to_string(ix.n) + ".ntx", ix.key))
            throw InstallError("cannot build index " + std::to_string(ix.n) + " of " + text::to_utf8(file));
    ws().close("_MK_");
}

// Appends a row and stores its values; one the table refuses stops the installation.
void add_row(dbf::Area* a, const std::vector<std::pair<std::string, Value>>& cells, const std::string& where) {
    // Values are stored by field name, so the order of `cells` does not matter. `where` serves the
    // error messages alone.
    if (!a->append()) throw InstallError("cannot append to " + text::to_utf8(a->file()));
    for (const auto& [name, v] : cells)
        if (!a->put(name, v)) throw InstallError(where + ": " + name + " cannot be stored in " + text::to_utf8(a->file()));
    if (!a->commit()) throw InstallError(where + ": cannot write " + text::to_utf8(a->file()));
}

// Fills a table from the rows of a source file.
void fill_rows(const std::string& file, const SourceEntry& e, const SourceRows& rows, const std::string& src,
               Date today) {
    // Columns are matched to fields once, before make_table runs, so an unknown header name stops
    // the work before the table file is created. The pointers lead into e.fields, which must stay
    // unchanged until the rows are in.
    std::vector<const SourceField*> cols;
    for (auto& h : rows.header) {
        auto it = std::find_if(e.fields.begin(), e.fields.end(), [&](auto& f) { return f.name == h; });
        if (it == e.fields.end()) throw InstallError(src + ": " + e.name + " has no field " + h);
        cols.push_back(&*it);
    }
    std::size_t i = 0;
    make_table(file, e, [&](dbf::Area* a) {
        if (i >= rows.rows.size()) return false;
        // The counter goes up before the message text is made, so rows are numbered from 1,
        // counting data rows and not lines of the file.
        const auto& row = rows.rows[i++];
        const std::string where = src + " row " + std::to_string(i);
        std::vector<std::pair<std::string, Value>> cells;
        // Tokens are expanded before conversion, which lets them stand in typed cells: in January
        // 2014 the cell "15.{PM}.{PY}" becomes "15.12.2013" and is then read as a date.
        for (std::size_t c = 0; c < cols.size(); ++c)
            cells.emplace_back(cols[c]->name, cell_value(*cols[c], expand_tokens(row[c], today), where));
        add_row(a, cells, where);
        return true;
    });
}

bool is_dir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_file(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder that cannot be opened gives an empty list. An empty `ext` matches every name, "." and
// ".." among them. Sorting makes the result independent of the order readdir happens to deliver.
std::vector<std::string> list_dir(const std::string& dir, const std::string& ext) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (auto* en = ::readdir(d)) {
        std::string n = en->d_name;
        if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0) out.push_back(n);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

void build_installation(const InstallOptions& opt) {
    // Must come before the first engine call and live to the end of the function, so that errors
    // from all the tables below are turned into InstallError.
    Strict strict;
    auto entries = read_dictionary_source(opt.data_dir + "/dictionary.txt");
    // Compares exactly, so callers pass upper-case names. The reference stays valid because
    // `entries` is not changed after it has been read.
    auto find = [&](const std::string& name) -> const SourceEntry& {
        for (auto& e : entries)
            if (e.name == name) return e;
        throw InstallError("the dictionary has no entry " + name);
    };
    std::string target = opt.target;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (is_dir(target) && !list_dir(target, "").empty()) {
        for (auto& n : list_dir(target, ""))
            if (n != "." && n != "..") throw InstallError(target + " is not empty");
    }
    if (!sys::make_folder(sys::program_path(target))) throw InstallError("cannot create " + target);
    // realpath needs an existing folder, hence its place after make_folder. It returns memory from
    // malloc, freed below, or null on failure, in which case the target is used as given.
    char* real = ::realpath(target.c_str(), nullptr);
    std::string home = sys::program_path(real ? real : target.c_str());
    std::free(real);
    // File and folder names are appended to `home` without a separator, so it has to end in one.
    if (home.back() != '/') home += '/';

    // The folders as the program will find them: the settings row resolved against the new program folder.
    auto& v = Vars::global();
    v.make_public("PCEXEPATH", home);
    std::string demo = opt.data_dir + "/demo/";
    // The rows of a source file name: the overlay's when it has one, else the demo's (empty: none).
    auto rows_file = [&](const std::string& name) {
        if (!opt.rows_dir.empty() && is_file(opt.rows_dir + "/" + name)) return opt.rows_dir + "/" + name;
        return is_file(demo + name) ? demo + name : std::string();
    };
    const std::string setup_file = rows_file("SETUP.csv");
    // When neither folder has the file, the demo path is passed on so that read_rows_source throws
    // with a path in its message.
    SourceRows setup = read_rows_source(setup_file.empty() ? demo + "SETUP.csv" : setup_file);
    if (setup.rows.size() != 1) throw InstallError(setup_file + ": one row expected");
    // A column missing from the header gives an empty text, not an error.
    auto setting = [&](const char* name) {
        auto it = std::find(setup.header.begin(), setup.header.end(), name);
        return it == setup.header.end() ? std::string()
                                        : text::to_cp866(setup.rows[0][static_cast<std::size_t>(it - setup.header.begin())]);
    };
    // Pairs each public variable with the settings column it is taken from. The folder expressions
    // evaluated further down may use these variables, so all six are set first.
    const std::pair<const char*, const char*> folders[] = {{"CPATHDAT", "DAT"},    {"CPATHPRJ", "PRJ"},
                                                           {"CPATHECO", "ECO"},    {"CPATHMED", "MED"},
                                                           {"CPATHEXP", "EXPORT"}, {"CPATHIMP", "IMPORT"}};
    for (auto& [var, field] : folders) v.make_public(var, shell::FFULLPATH(setting(field)));
    // The settings table is written to this folder under the program folder even when the DAT
    // setting names another place.
    sys::make_folder(home + "DAT");

    // The dictionary tables.
    std::string prj = v.get("CPATHPRJ").text();
    {
        std::size_t i = 0;
        // The dictionary describes its own tables: their layout comes from the entries LIST, NTX
        // and STRUCT, as for any other table.
        make_table(prj + "list.dbf", find("LIST"), [&](dbf::Area* a) {
            if (i >= entries.size()) return false;
            const auto& e = entries[i++];
            std::vector<std::pair<std::string, Value>> cells = {{"NPP", Value(e.npp)},     {"ALIAS", Value(e.name)},
                                                                {"PATH", Value(e.path)},   {"MYALIAS", Value(e.myalias)},
                                                                {"TEXT", Value(e.text)}};
            // A dictionary whose list has no FILE names no file of its own.
            if (!e.file.empty()) cells.emplace_back("FILE", Value(e.file));
            add_row(a, cells, "entry " + e.name);
            return true;
        });
        // Flattening the indexes into one list lets the callback deliver one row per call with a
        // plain counter. NPPLIST repeats the number of the owning entry and ties the row to it.
        std::vector<std::pair<const SourceEntry*, const SourceIndex*>> ixs;
        for (auto& e : entries)
            for (auto& x : e.indexes) ixs.push_back({&e, &x});
        i = 0;
        make_table(prj + "Ntx.dbf", find("NTX"), [&](dbf::Area* a) {
            if (i >= ixs.size()) return false;
            auto [e, x] = ixs[i++];
            add_row(a, {{"NPPLIST", Value(e->npp)}, {"NPP", Value(x->n)}, {"INDEXKEY", Value(x->key)}},
                    "index of " + e->name);
            return true;
        });
        std::vector<std::pair<const SourceEntry*, const SourceField*>> fs;
        for (auto& e : entries)
            for (auto& f : e.fields) fs.push_back({&e, &f});
        // The counter is shared by the three callbacks through capture by reference, so it must go
        // back to zero before each table.
        i = 0;
        make_table(prj + "Struct.dbf", find("STRUCT"), [&](dbf::Area* a) {
            if (i >= fs.size()) return false;
            auto [e, f] = fs[i++];
            add_row(a, {{"NPPLIST", Value(e->npp)}, {"NAME", Value(f->name)}, {"TYPE", Value(std::string(1, f->type))},
                        {"LENGTH", Value(f->len)}, {"DEC", Value(f->dec)}, {"TEXT", Value(f->text)}},
                    "field of " + e->name);
            return true;
        });
    }

    // The settings, the program copy.
    fill_rows(home + "DAT/SETUP.DBF", find("SETUP"), setup, setup_file, opt.today);

    // Every table with a folder, in the folder its expression names: the reference books with their demo
    // rows, the others empty.
    for (auto& e : entries) {
        // SETUP is already written, and making it again here could replace its row. Entries
        // without a folder are left to the year tables below.
        if (e.path.empty() || e.name == "SETUP") continue;
        Value dir = expr::evaluate(e.path);
        if (!dir.is_text()) throw InstallError("entry " + e.name + ": its folder expression gives no text");
        // The two parts are joined as they are, so the folder expression has to yield a text
        // ending in a separator.
        std::string file = dir.text() + table_file_name(e);
        if (const std::string src = rows_file(e.name + ".csv"); !src.empty())
            fill_rows(file, e, read_rows_source(src), src, opt.today);
        else
            make_table(file, e, [](dbf::Area*) { return false; });
    }

    // The year tables with rows: "<ENTRY><YEAR>.csv" of an entry without a folder, the overlay's first.
    const std::string dat = v.get("CPATHDAT").text();
    std::map<std::string, std::string> year_tables;  // table file -> rows file
    for (const std::string& dir : {opt.rows_dir, demo}) {
        if (dir.empty()) continue;
        for (auto& n : list_dir(dir, ".csv")) {
            // "VED2013.csv" loses its extension and splits into "VED" and "2013". Five characters
            // are the least that leave a name before the four digits.
            const std::string stem = n.substr(0, n.size() - 4);
            if (stem.size() < 5) continue;
            const std::string name = stem.substr(0, stem.size() - 4), year = stem.substr(stem.size() - 4);
            if (!std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            auto e = std::find_if(entries.begin(), entries.end(), [&](auto& x) { return x.name == upper_ascii(name); });
            // Names that match no entry are passed over silently, since the same folders also hold
            // files that are not year tables.
            if (e == entries.end() || !e->path.empty()) continue;
            // emplace keeps an existing key, and the overlay folder is scanned first, so its file
            // wins over a demo file for the same table.
            year_tables.emplace(dat + text::lower(e->name) + year + ".dbf", (dir.back() == '/' ? dir : dir + "/") + n);
        }
    }
    for (auto& [file, src] : year_tables) {
        // This name still has its extension, so the eight characters cut below are four year
        // digits plus ".csv": "VED2013.csv" has 11 characters and leaves "VED".
        const std::string stem = src.substr(src.find_last_of('/') + 1);
        fill_rows(file, find(upper_ascii(stem.substr(0, stem.size() - 8))), read_rows_source(src), src, opt.today);
    }

    // The statement tables of the year the sample statements belong to (the year of the previous month).
    const std::string year = expand_tokens("{PY}", opt.today);
    for (const char* name : {"VED", "PAR"}) {
        const std::string file = dat + text::lower(name) + year + ".dbf";
        // The key is composed just as in the scan above, so a hit means the table already has its
        // rows and must not be replaced by an empty one.
        if (!year_tables.count(file)) make_table(file, find(name), [](dbf::Area*) { return false; });
    }

    // Sample statement files in the import folder.
    std::string imp = v.get("CPATHIMP").text();
    for (auto& n : list_dir(demo + "import", ".csv")) {
        SourceRows rows = read_rows_source(demo + "import/" + n);
        // The file name says nothing about the layout here, so the template note has to name the
        // entry whose fields the table gets.
        if (rows.tmpl.empty()) throw InstallError(demo + "import/" + n + ": no \"#template\" line");
        // File names may carry tokens too: in January 2014 "S{PM}{PYY}.csv" becomes "S1213" and
        // the table "S1213.DBF".
        std::string base = expand_tokens(n.substr(0, n.size() - 4), opt.today);
        fill_rows(imp + text::to_cp866(base) + ".DBF", find(rows.tmpl), rows, demo + "import/" + n, opt.today);
    }
}

}  // namespace tarvel::install
