/*
 * Checks the coupon fields of a bed record and the reference-book rows behind its high-tech care,
 * passing each finding to `err` with the values that caused it. The coupon checks first ask
 * `high_tech_bed`: on any other record a filled field is the error, on a high-tech bed a blank or
 * inconsistent one is. The two book checks build a fixed-width key and share `valid_row`, which
 * judges a row at `DDATE_END`. `HMP_TAGS` raises no error and only stores a text in the record
 * state.
 */
#include "intake/controls/hightech.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

namespace {

constexpr std::string_view kCouponForm = "??.????.?????.???";
constexpr std::string_view kEmptyCoupon = "00.0000.00000.000";

std::string without_dots(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    return s;
}

// The row of a dated book at `key` and the rule date: a soft seek on the key and the rule month, one step
// back when no row begins there. Empty when the row carries the key and is valid at the date; else the
// validity text of that row when it carries the key, else "" with `found` false.
struct Validity {
    // False both when no row has the key and when the row found is out of its dates; an empty
    // `text` marks the first case.
    bool valid = false;
    std::string text;
};
Validity valid_row(dbf::Area* book, const std::string& key, const RecordState& s,
                   const std::function<std::string(dbf::Area*)>& row_key) {
    Validity out;
    if (!book || book->order_count() < 1) return out;
    dbf::KeepPlace keep(book);
    book->set_order(1);
    // For 31.05.2024 the sought key ends in 202405. If no row starts in that month the soft seek
    // stops on the next greater key, so the row that began earlier is one step back. That step can
    // land on another key or before the first row, hence the key comparison that follows.
    if (!book->seek(Value(key + s.DDATE_END.dtos().substr(0, 6)), true)) book->skip(-1);
    if (book->eof() || book->bof() || row_key(book) != key) return out;
    const Date beg = get(book, "DATE_BEG").date(), end = get(book, "DATE_END").date();
    // Both bounds are inclusive. A blank end leaves the row open-ended, while a blank start makes
    // it invalid.
    out.valid = !beg.empty() && beg <= s.DDATE_END && (end.empty() || end >= s.DDATE_END);
    out.text = cp("(д/нач.действия ") + beg.dtoc() + (end.empty() ? std::string() : cp(", д/оконч.действия ") + end.dtoc()) + ")";
    return out;
}

}  // namespace

void HMP_TAGS(Reception&, RecordState& s) {
    const long id = n("HMP_ID");
    dbf::Area* hmp = book_area("HMP");
    if (id == 0 || !hmp || hmp->order_count() < 1) return;
    dbf::KeepPlace keep(hmp);
    hmp->set_order(1);
    if (hmp->seek(Value(str(Num(id), 4)))) s.CPARAM_EXHMP = text::alltrim(get(hmp, "PARAM_EX").text());
}

void SEEKHMP_MKB(Reception& r, RecordState& s, long model) {
    // The widths must match those of the lambda below, since the two strings are compared whole.
    const std::string key = str(Num(model), 5) + fld::text(src(), "COD_MKB");
    const Validity v = valid_row(book_area("HMP_MKB"), key, s, [](dbf::Area* a) {
        return str(get(a, "MODEL_HMP").num(), 5) + get(a, "COD_MKB").text();
    });
    if (!v.valid) err(r, 548, v.text);
}

void SEEKHMP_SPC(Reception& r, RecordState& s, int stay_type) {
    if (place() == 14) return;
    const std::string key = str(Num(n("HMP_ID")), 4) + str(Num(n("COD_SPEC")), 4) + str(Num(stay_type), 2);
    const Validity v = valid_row(book_area("HMP_SPC"), key, s, [](dbf::Area* a) {
        return str(get(a, "HMP_ID").num(), 4) + str(get(a, "COD_SPEC").num(), 4) + str(get(a, "STAC_ID").num(), 2);
    });
    if (!v.valid) err(r, before(r, "202401") ? 549 : 2033, v.text);
}

bool high_tech_bed(const Reception& r, const RecordState& s) { return stac(r) && s.LHMP; }

bool coupon_form(std::string_view number) {
    // Only the length of 17 and the dots at offsets 2, 7 and 13 are tested, so letters pass here;
    // `PCHTAL_NUM` refuses them.
    if (number.size() != kCouponForm.size()) return false;
    for (std::size_t i = 0; i < number.size(); ++i)
        if (kCouponForm[i] == '.' && number[i] != '.') return false;
    return true;
}

void PCHTAL_D(Reception& r, RecordState& s) {
    const Date tal = d("TAL_D");
    if (!high_tech_bed(r, s)) {
        if (!tal.empty()) err(r, 1018, "(Tal_D=" + tal.dtoc() + ")");
        return;
    }
    auto comment = [&] { return "(Tal_D=" + tal.dtoc() + ", Date_Beg=" + d("DATE_BEG").dtoc() + ")"; };
    if (tal.empty()) {
        err(r, 1017, comment());
        return;
    }
    // These three tests are independent, so one coupon date can raise several errors.
    if (n("FOR_POM") == 3 && tal > d("DATE_BEG")) err(r, 1588, comment());
    if (!d("DATE_END").empty() && tal > d("DATE_END")) err(r, 1600, comment());
    if (!d("DATE").empty() && tal < d("DATE")) err(r, 1570, comment());
}

void PCHTAL_P(Reception& r, RecordState& s) {
    const Date tal_p = d("TAL_P"), tal_d = d("TAL_D");
    auto comment = [&] { return "(Tal_P=" + tal_p.dtoc() + ", Tal_D=" + tal_d.dtoc() + ")"; };
    if (!high_tech_bed(r, s)) {
        if (!tal_p.empty()) err(r, 1021, comment());
    } else if (tal_p.empty()) {
        err(r, 1020, comment());
    } else if (!tal_d.empty() && tal_p < tal_d) {
        err(r, 1022, comment());
    }
}

void PCHTAL_NUM(Reception& r, RecordState& s) {
    const std::string number = clean_text(text::rtrim(text_of("TAL_NUM")));
    if (!high_tech_bed(r, s)) {
        if (!text::alltrim(number).empty()) err(r, 1215, "(Tal_Num=" + number + ")");
        return;
    }
    if (text::alltrim(number).empty()) {
        err(r, 1214, "(Tal_Num=" + number + ")");
        return;
    }
    const bool form = coupon_form(number);
    const std::string digits = without_dots(number);
    const bool ok = form && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                    !(rule_month_of(s) >= YearMonth::parse("202405") && number == kEmptyCoupon);
    // A number of the right form is shown without its dots, 12.3456.78901.234 as 12345678901234;
    // any other is shown with them.
    if (!ok) err(r, 1571, "(Tal_Num=" + (form ? digits : number) + ")");
}

}  // namespace tarvel::intake::controls
