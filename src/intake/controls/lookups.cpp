/*
 * Answers whether a code stands in a reference book, in most cases on a given date. The dated
 * lookups build a fixed-width key, pass it to `dated_row` with a function that rebuilds the same
 * key from a row, and name the book's period fields where they differ from the defaults. Both
 * forms of the key must agree to the last blank, or a valid row is refused. A missing book counts
 * as not found.
 */
#include "intake/controls/lookups.hpp"

#include <vector>

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

// With rows of one key beginning 20230101 and 20230601, the date 20230510 lands on the June row
// and steps back to the January one, which is valid if its end is empty or not before 20230510.
std::uint32_t dated_row(dbf::Area* book, int order, const std::string& key, Date date, const RowKey& row_key,
                        Period p, int digits) {
    if (!book || date.empty() || book->order_count() < order) return 0;
    dbf::KeepPlace keep(book);
    if (!dbf::seek_in(book, order, Value(key + date.dtos().substr(0, static_cast<std::size_t>(digits))), true))
        book->skip(-1);
    // Stepping back may reach a row of the preceding key or the start of the book, so the key has
    // to be compared again.
    if (book->eof() || book->bof() || row_key(book) != key) return 0;
    const Date b = fld::date(book, p.begin), e = fld::date(book, p.end);
    // Both ends count as valid days. An empty end means the row is still open, but an empty
    // beginning refuses it.
    if (b.empty() || b > date || (!e.empty() && e < date)) return 0;
    return book->recno();
}

namespace {

std::string num_key(dbf::Area* a, std::string_view field, int width) { return str(fld::num(a, field), width); }

// A code right-aligned in 2 found in the book's first order.
bool code2(dbf::Area* book, const std::string& code) {
    // Trimmed before the length test, so surrounding blanks do not make a code too long.
    std::string c = text::alltrim(code);
    if (!book || c.size() > 2 || book->order_count() < 1) return false;
    dbf::KeepPlace keep(book);
    return dbf::seek_in(book, 1, Value(text::padl(c, 2)));
}

}  // namespace

bool FSEEKF003(const std::string& mcod, Date date, std::string_view alias) {
    const std::string key = text::alltrim(mcod);
    return dated(book_area(alias), 1, key, date, [&](dbf::Area* a) { return text::alltrim(fld::text(a, "MCOD")); },
                 {"D_BEGIN", "D_END"});
}

bool FSEEKV002(long code, Date date) {
    return dated(book_area("V002"), 1, str(Num(code), 3), date,
                 [](dbf::Area* a) { return num_key(a, "IDPR", 3); }, {"DATEBEG", "DATEEND"});
}

bool FSEEKV021(long code, Date date) {
    return dated(book_area("V021"), 1, str(Num(code), 3), date,
                 [](dbf::Area* a) { return num_key(a, "IDSPEC", 3); }, {"DATEBEG", "DATEEND"});
}

bool FSEEKV001(const std::string& code) {
    dbf::Area* b = book_area("V001");
    // The length is tested on the untrimmed code, since the key has just 16 places for it. No date
    // is involved: finding the key is enough.
    if (!b || code.size() > 16 || b->order_count() < 1) return false;
    dbf::KeepPlace keep(b);
    return dbf::seek_in(b, 1, Value("1" + text::padr(code, 16)));
}

bool FSEEKN018(const std::string& code) { return code2(book_area("N018"), code); }

bool FSEEKN001(std::string_view alias, const std::string& code, std::string_view field, Date date) {
    dbf::Area* b = book_area(alias);
    if (!b) return false;
    const std::string c = text::alltrim(code);
    // The book's key is its code in the field's width.
    int p = b->field_pos(field);
    if (!p) return false;
    const auto& fi = b->structure()[static_cast<std::size_t>(p - 1)];
    const std::string key = text::padl(c, fi.len);
    // The row's number is written with the field's decimals, so the code must be given in that
    // same form to match.
    return dated(b, 1, key, date, [&](dbf::Area* a) { return str(fld::num(a, field), fi.len, fi.dec); },
                 {"DATEBEG", "DATEEND"});
}

bool FSEEKN008(std::string_view alias, long code1, long code2, std::string_view f1, std::string_view f2,
               Date date) {
    // Fixed widths keep pairs apart: 1 and 12 give " 1 12", while 11 and 2 give "11  2".
    return dated(book_area(alias), 1, str(Num(code1), 2) + str(Num(code2), 3), date,
                 [&](dbf::Area* a) { return num_key(a, f1, 2) + num_key(a, f2, 3); }, {"DATEBEG", "DATEEND"});
}

bool FSEEKN020(std::string_view alias, const std::string& code, std::string_view field, Date date) {
    dbf::Area* b = book_area(alias);
    int p = b ? b->field_pos(field) : 0;
    if (!p) return false;
    const std::size_t w = b->structure()[static_cast<std::size_t>(p - 1)].len;
    return dated(b, 1, text::padr(code, w), date, [&](dbf::Area* a) { return fld::text(a, field); },
                 {"DATEBEG", "DATEEND"});
}

namespace {

// `keys` says how many of the three diagnosis keys are tried, so it must not exceed 3. A missing
// book, order or value field gives false even when `none_allows` is set.
bool diagnosis_values(std::string_view alias, const std::string& value, std::string_view value_field,
                      std::string_view mkb_field, Date date, int keys, bool none_allows) {
    dbf::Area* b = book_area(alias);
    if (!b || b->order_count() < 2) return false;
    int vp = b->field_pos(value_field);
    if (!vp) return false;
    const auto& vf = b->structure()[static_cast<std::size_t>(vp - 1)];
    const std::string value_key =
        vf.type == 'N' ? text::padl(text::alltrim(value), vf.len) : text::padr(value, vf.len);
    const std::string mkb = fld::text(src(), "COD_MKB");
    // A `COD_MKB` of "I21.0" gives "I21.0", then "I21" padded to 5, then blanks.
    const std::vector<std::string> tried{text::padr(mkb.substr(0, std::min<std::size_t>(5, mkb.size())), 5),
                                         text::padr(mkb.substr(0, std::min<std::size_t>(3, mkb.size())), 5),
                                         std::string(5, ' ')};
    auto mkb_of = [&](dbf::Area* a) { return text::padr(fld::text(a, mkb_field), 5); };
    auto value_of = [&](dbf::Area* a) {
        return vf.type == 'N' ? str(fld::num(a, value_field), vf.len, vf.dec) : fld::text(a, value_field);
    };
    for (int i = 0; i < keys; ++i) {
        const std::string& k = tried[static_cast<std::size_t>(i)];
        // Order 2 asks only whether this diagnosis has a row valid at the date; the value is not
        // looked at yet.
        if (!dated(b, 2, k, date, mkb_of, {"DATEBEG", "DATEEND"})) continue;
        // The answer is final at this level. If "I21.0" has valid rows but none for the value, the
        // result is false even where the wider "I21" would allow it.
        return dated(b, 1, k + value_key, date, [&](dbf::Area* a) { return mkb_of(a) + value_of(a); },
                     {"DATEBEG", "DATEEND"});
    }
    return none_allows;
}

}  // namespace

bool FSEEKN002(std::string_view alias, const std::string& value, std::string_view value_field,
               std::string_view mkb_field, Date date) {
    return diagnosis_values(alias, value, value_field, mkb_field, date, 3, false);
}

bool FSEEKN009(std::string_view alias, const std::string& value, std::string_view value_field,
               std::string_view mkb_field, Date date) {
    return diagnosis_values(alias, value, value_field, mkb_field, date, 2, true);
}

std::string FSEEKDOC(long spec) { return specialty(spec).second; }

}  // namespace tarvel::intake::controls
