/*
 * Checks the oncology texts of a record, fragments in an XML-like notation, and reports each
 * breach as a numbered error with the offending fragment in its comment. For one record the order
 * of calls matters. `UNONK_USL` joins the services into `CONK_USL`. `PCHONK_SL` then checks the
 * case, reads the joined services to learn whether radiotherapy or drugs were given, and leaves
 * `CDS1_T`, `AB_DIAG` and `ATESTREGNUM` behind. `PCHONK_USL` walks the services, lets the drugs
 * mark `ATESTREGNUM`, and at its end reports the test systems left unfulfilled. `PCHNAPR` and
 * `PCHCONS` check referrals and consultations and share only `LDS_ONKO` with that chain.
 */
#include "intake/controls/oncology.hpp"

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "intake/controls/ages.hpp"
#include "intake/controls/criteria.hpp"
#include "intake/controls/classifiers.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"
#include "intake/controls/region.hpp"

namespace tarvel::intake::controls {

namespace {

// ---- the test systems whose drugs need a diagnostic item of a given result

struct TestRow {
    std::string_view system, diagnoses;  // a main diagnosis is covered when it begins with one of them
    // Compared as text with `DIAG_CODE`, `DIAG_TIP` and `DIAG_RSLT`, so "02" would not match "2".
    std::string_view code, type, result;
    std::string_view drugs;  // the drug identifiers joined by ","
};

// From the rule month 202406.
constexpr TestRow kTests2406[] = {
    {"002F.00.0560", "C50", "1", "2", "2", "002474"},
    {"002F.00.0561", "C34", "6", "2", "13", "000074"},
    {"002F.00.0562", "C43", "2", "2", "4", "000527"},
    {"002F.00.0563", "C34", "5", "2", "11", "000609"},
    {"002F.00.0564", "C34,C43", "2", "2", "4", "000700"},
    {"002F.00.0565", "C43", "2", "2", "4", "001161"},
    {"002F.00.0566", "C34", "6", "2", "13", "001203"},
    {"002F.00.0567", "C50,C18,C19,C20", "1", "2", "1", "001235"},
    {"002F.00.0568", "C25,C50,C48.0,C48.1,C48.2,C56,C57,C61", "12", "2", "25", "001614"},
    {"002F.00.0569", "C34", "5", "2", "11", "001637"},
    {"002F.00.0570", "C50", "1", "2", "2", "001646"},
    {"002F.00.0571", "C18,C19", "4", "2", "10", "001653"},
    {"002F.00.0572", "C18,C19,C50", "1", "2", "1", "001705"},
    {"002F.00.0573", "C50", "1", "2", "2", "001881"},
    {"002F.00.0574", "C50", "12", "2", "25", "002963"},
    {"002F.00.0575", "C50", "1", "2", "2", "002963"},
    {"002F.00.0576", "C34,C43", "2", "2", "4", "002117"},
    {"002F.00.0577", "C07,C08,C15,C16,C18,C19,C50,C54", "1", "2", "1", "002120"},
    {"002F.00.0578", "C50", "1", "2", "1", "002121"},
    {"002F.00.0579", "C34", "6", "2", "13", "002297"},
};

// From the rule month 202402 to 202405: several drugs a row.
constexpr TestRow kTests2402[] = {
    {"002F.00.0560", "C07,C08,C15,C16,C54", "1", "2", "1", "002120"},
    {"002F.00.0561", "C18,C19", "1", "2", "1", "001235,001705,002120"},
    {"002F.00.0562", "C18,C19", "4", "2", "10", "001653"},
    {"002F.00.0563", "C25,C48.0,C48.1,C48.2,C56,C57,C61", "12", "2", "25", "001614"},
    {"002F.00.0564", "C34", "2", "2", "4", "000700,002117"},
    {"002F.00.0565", "C34", "5", "2", "11", "000609,001637"},
    {"002F.00.0566", "C34", "6", "2", "13", "000074,001203,002297"},
    {"002F.00.0567", "C43", "2", "2", "4", "000527,000700,001161,002117"},
    {"002F.00.0568", "C20", "1", "2", "1", "001235"},
    {"002F.00.0569", "C50", "1", "2", "1", "001235,001705,002120,002121"},
    {"002F.00.0570", "C50", "1", "2", "2", "001646,001881,002474,002963"},
    {"002F.00.0571", "C50", "12", "2", "25", "001614,002963"},
};

// The pieces between commas: "C34,C43" gives two, and an empty text gives one empty piece. An
// empty piece in a diagnosis list would match any diagnosis in `covers`, so the rows must carry no
// stray commas.
std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> out;
    for (std::size_t b = 0;;) {
        const std::size_t e = s.find(',', b);
        // With no further comma `e` is `npos`, which `substr` takes as "to the end", so the last
        // piece needs no case of its own.
        out.emplace_back(s.substr(b, e == std::string_view::npos ? e : e - b));
        if (e == std::string_view::npos) return out;
        b = e + 1;
    }
}

// The month's table: from 202406 one drug a row, from 202402 to 202405 several, none before.
std::span<const TestRow> tests_of(YearMonth rule) {
    // The newest month is tested first, since 202406 and later also satisfy the second test. The
    // spans point at static tables and stay valid. Months before 202402 give an empty span, which
    // sizes `ATESTREGNUM` to nothing and makes the loops over the test rows do nothing.
    if (rule >= "202406"_ym) return kTests2406;
    if (rule >= "202402"_ym) return kTests2402;
    return {};
}

// A match by beginning: "C50" covers "C50.9", while "C48.0" does not cover "C48.8".
bool covers(const TestRow& t, const std::string& mkb) {
    for (const std::string& d : split(t.diagnoses))
        if (mkb.rfind(d, 0) == 0) return true;
    return false;
}

// Identifiers are compared whole, leading zeros included: "2474" is not "002474".
bool has_drug(const TestRow& t, const std::string& drug) {
    const auto ds = split(t.drugs);
    return std::find(ds.begin(), ds.end(), drug) != ds.end();
}

// ---- fragments

std::string tagv(std::string_view text, std::string_view name) {
    return FVALTAG(text, "<" + std::string(name) + ">", "</" + std::string(name) + ">");
}

// Gives name="text" for the error comments. The text is put in as it stands, with its own quotes
// unescaped.
std::string q(std::string_view name, const std::string& text) { return std::string(name) + "=\"" + text + "\""; }

// A date of a fragment ("2024-05-02"); empty when it is none.
Date frag_date(const std::string& v) {
    // Hyphens are dropped wherever they stand, so "20240502" reads the same as "2024-05-02". The
    // date must then print back as exactly the digits gathered; without that round trip a text
    // with extra characters could pass as a date.
    std::string digits;
    for (char c : v)
        if (c != '-') digits += c;
    const Date d = Date::from_dtos(digits);
    return !d.empty() && d.dtos() == digits ? d : Date();
}

bool one_of(const std::string& v, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// The date a fragment's date may not pass: `VISIT_DATE` for places 1 and 2 from the rule month `from_rule`
// (none: always) and before the reporting month 202308, else `DATE_END`.
Date visit_limit(const Reception& r, const RecordState& s, std::string_view from_rule) {
    // The starting rule month differs by caller. At place 1 with the reporting month 202307 and
    // the rule month 202204, `PCHCONS` (from "202204") is held to `VISIT_DATE` while `PCHB_PROT`
    // (from "202205") is held to `DATE_END`. `PCHB_DIAG` passes an empty text, which must not
    // reach `parse`, hence the test before it.
    const bool visit = (place() == 1 || place() == 2) && before(r, "202308"_ym) &&
                       (from_rule.empty() || rule_month_of(s) >= YearMonth::parse(from_rule));
    return visit ? d("VISIT_DATE") : d("DATE_END");
}

// The case's span for a fragment's date: at places 1 and 2 from the rule month 202205 the one visit date
// (`DATE_END` from the reporting month 202308, `VISIT_DATE` before), else `DATE_BEG` to `DATE_END`.
bool within_case(const Reception& r, const RecordState& s, Date x) {
    // Here the date must equal the visit date, so the day before fails as well as the day after.
    // In the range below both ends are allowed.
    if ((place() == 1 || place() == 2) && rule_month_of(s) >= "202205"_ym)
        return x == (from(r, "202308"_ym) ? d("DATE_END") : d("VISIT_DATE"));
    return x >= d("DATE_BEG") && x <= d("DATE_END");
}

bool ambulance(const Reception& r) { return r.NVID == 4; }
bool dispensary() { return n("DISP_TYP") != 0; }
// Suspicion with a high-tech care id is left out on purpose: such a record may carry a case, and
// `PCHCONS` even requires a consultation of it.
bool suspected_without_hightech() { return n("DS_ONK") == 1 && n("HMP_ID") == 0; }
bool outpatient_or_inpatient(const Reception& r) { return r.NVID == 1 || r.NVID == 2; }

// A rehabilitation record: by the specialty's tag up to 202405 (and 202406 in a file that corrects none), by
// `REAB` from 202407 (and 202406 in a correcting file).
int rehabilitation_code(const Reception& r, const RecordState& s) {
    // The result doubles as the error code that `PCHONK_SL` reports when such a record carries a
    // case; 0 means no rehabilitation record. In 202406 `LFILE_KORR` opens exactly one of the two
    // tests, so the old and the new sign are not both consulted for one file.
    const bool june = r.CYEARMONTH == "202406";
    if ((before(r, "202406"_ym) || (june && !r.LFILE_KORR)) && has(s.CPARAM_EX, "{REABIL=")) return 1314;
    if ((from(r, "202407"_ym) || (june && r.LFILE_KORR)) && n("REAB") == 1) return 2146;
    return 0;
}

std::string mkb() { return t("COD_MKB"); }
// Used only to add `COD_MKB1` to an error comment; it does not change which error is told.
bool d70() { return mkb().rfind("D70", 0) == 0; }

// Whether the companion `a` may have a row whose key in its first order is `guid`: false when `guid` is none
// of the keys it holds, read once into `c` (its rows' `GUID1`), and the record is then spared its seek. The
// keys are read again when the companion gives another read mark (only this open writes it, and each of its
// writes gives a new one).
bool companion_may_hold(Caches::CompanionKeys& c, dbf::Area* a, std::string_view guid) {
    dbf::Table& t = a->table();
    // The mark is taken before the keys are read, so a write that comes later shows up as a
    // different mark on the next call.
    const std::uint64_t mark = t.read_mark(1);
    // A mark of 0 can't vouch for the keys, so it enters this block on each call and leaves it
    // with true. Another table under the same cache is told by its address.
    if (&t != c.table || mark != c.mark || mark == 0) {
        c.table = &t;
        c.mark = mark;
        // The new mark is already stored and `known` is false, so an early return below settles
        // the answer: later calls with that mark skip the reading, answer true and let the record
        // seek, until the mark changes.
        c.known = false;
        c.keys.clear();
        // Only an order on the field itself, whose key is the field's bytes whole.
        const int f = t.field_index("GUID1");
        if (mark == 0 || f < 0 || text::upper(text::alltrim(a->order_key(1))) != "GUID1") return true;
        c.len = static_cast<std::size_t>(t.fields()[static_cast<std::size_t>(f)].len);
        const std::size_t reclen = t.record_len();
        const std::uint32_t total = a->reccount(), per_block = 256;
        std::vector<char> block;
        for (std::uint32_t first = 1; first <= total;) {
            // The last block is cut to what is left. For 600 rows the blocks start at 1, 257 and
            // 513, and the last holds 600 - 513 + 1 = 88.
            const std::uint32_t n = std::min(per_block, total - first + 1);
            block.resize(static_cast<std::size_t>(n) * reclen);
            // Fewer rows than asked may come back; `first` moves on by the rows got, so the next
            // read continues right after them.
            const std::uint32_t got = t.read_many(first, n, block.data());
            if (got == 0) return true;  // the read has told its error; every record seeks then
            for (std::uint32_t k = 0; k < got; ++k) c.keys.emplace(t.raw(block.data() + k * reclen, f));
            first += got;
        }
        // Set only once the last row is in. A partly read set would answer false for a key that
        // exists, and that record's services would be dropped.
        c.known = true;
    }
    // Any doubt answers true, which costs a seek at most. False needs a complete set and a `guid`
    // of the field's full length that is not in it; another length can't be compared with whole
    // field bytes and is left to the seek.
    return !c.known || guid.size() != c.len || c.keys.contains(guid);
}

}  // namespace

// Fills `CONK_USL` by joining the fields one long text is spread over. From 202501 they are looked
// up by `GUID1` in the companion book, before that they stand in the source record. A missing
// book, order or row leaves the text empty, which `PCHONK_USL` treats as a record without
// services. It must run before `PCHONK_SL`, which searches this text for service types.
void UNONK_USL(Reception& r, RecordState& s) {
    s.CONK_USL.clear();
    dbf::Area* a = src();
    if (from(r, "202501"_ym)) {
        a = book_area("XSRC");
        if (!a || a->order_count() < 1) return;
        if (!companion_may_hold(r.caches.companion_keys, a, text_of("GUID1"))) return;
        dbf::KeepPlace keep(a);
        if (!dbf::seek_in(a, 1, Value(std::string(text_of("GUID1"))))) return;
        for (const char* f : {"ONK_USL", "ONK_USL1", "ONK_USL2", "ONK_USL3", "ONK_USL4", "ONK_USL5", "ONK_USL6"}) {
            const std::string part = text::rtrim(fld::text(a, f));
            // The first blank field ends the text; anything in a later field is ignored.
            if (part.empty()) break;
            s.CONK_USL += part;
        }
        return;
    }
    for (const char* f : {"ONK_USL", "ONK_USL1", "ONK_USL2"}) {
        const std::string part = text::rtrim(fld::text(a, f));
        if (part.empty()) break;
        s.CONK_USL += part;
    }
}

// Checks one tag against a book that also depends on the diagnosis. A wrong value is reported but
// still returned, so an empty result tells the caller that the value is missing and nothing else.
// With `missing` 0 absence is silent, for callers that decide themselves whether the value was
// needed.
std::string FCHTAG(Reception& r, const RecordState& s, std::string_view name, const std::string& text,
                   std::string_view tag, std::size_t max, std::string_view book, std::string_view id_field,
                   std::string_view ds_field, int code, int missing) {
    const std::string v = tagv(text, tag);
    if (v.empty()) {
        if (missing) err(r, missing, "(" + q(name, text) + ")");
        return v;
    }
    // The length is tested first, so a text that is too long is refused without a lookup.
    if (v.size() > max || !FSEEKN002(book, v, id_field, ds_field, s.DDATE_END))
        err(r, code, "(" + q(tag, v) + ", " + q(name, text) + ")");
    return v;
}

// Checks one tag against a plain book. Unlike `FCHTAG`, it returns an empty text for a wrong value
// too, so callers can stop on empty without asking why; the error has been told here.
// `report_missing` false silences only the report of an absent value.
std::string FCHTAG1(Reception& r, const RecordState& s, std::string_view name, const std::string& text,
                    std::string_view tag, std::size_t max, std::string_view book, std::size_t padded,
                    std::string_view id_field, int code, int missing, bool report_missing) {
    // No value may be longer than the key it is sought by. `DIAG_CODE` comes with `max` 3 and
    // `padded` 2, so "123" is refused by its length alone.
    max = std::min(max, padded);
    const std::string v = tagv(text, tag);
    if (v.empty()) {
        if (missing && report_missing) err(r, missing, "(" + q(name, text) + ")");
        return v;
    }
    if (v.size() > max || !FSEEKN001(book, v, id_field, s.DDATE_END)) {
        err(r, code, "(" + q(tag, v) + ", " + q(name, text) + ")");
        return {};
    }
    return v;
}


namespace {

// `PCHB_DIAG`: the diagnostic items of the case; the valid ones make `AB_DIAG` (from 202406) or mark the test
// systems they satisfy (202402 to 202405).
void PCHB_DIAG(Reception& r, RecordState& s, const std::string& text) {
    // Cleared ahead of the early returns, so a text without diagnostic items leaves an empty list.
    s.AB_DIAG.clear();
    const std::size_t opened = occurrences(text, "<B_DIAG>"), closed = occurrences(text, "</B_DIAG>");
    if (opened == 0 && closed == 0) return;
    // With unequal tags the items can't be told apart, so the whole list gets one error and none
    // of it is checked. No tags at all is accepted above: the items are optional.
    if (opened != closed) {
        err(r, 1273, "(" + q("Onk_Sl", text) + ")");
        return;
    }
    const YearMonth rule = rule_month_of(s);
    const auto tests = tests_of(rule);
    for (const std::string& item : fragment_items(text, "B_DIAG").items) {
        if (item.empty()) {
            err(r, 1273, "(" + q("Onk_Sl", text) + ")");
            continue;
        }
        const std::string B = "(" + q("B_Diag", item) + ")";
        // 1. The date the material was taken.
        const std::string date = tagv(item, "DIAG_DATE");
        if (date.empty()) {
            err(r, 1387, B);
        } else {
            const Date x = frag_date(date);
            // The explanation is added only when the date could be read and lies outside the
            // bounds. A wrong date does not end the item, so its result can still count for a test
            // system.
            if (x.empty() || x > visit_limit(r, s, {}) || x.year() < 2000)
                err(r, 1317, (x.empty() ? std::string() : cp("дата взятия материала для проведения диагностики д.б. не позднее "
                                                             "даты окончания лечения случая (даты посещения) ")) + B);
        }
        // 2. Its type.
        const std::string tip = tagv(item, "DIAG_TIP");
        if (tip.empty()) err(r, 1262, B);
        else if (tip != "1" && tip != "2") err(r, 1261, B);
        // The type picks the books and error codes of the steps below, so an item without a usable
        // one ends here, after its error has been told.
        if (tip != "1" && tip != "2") continue;
        const bool morph = tip == "1";
        // 3. The code of its kind.
        const std::string code = FCHTAG1(r, s, "B_DIAG", item, "DIAG_CODE", 3, morph ? "N007" : "N010", 2,
                                         morph ? "ID_MRF" : "ID_IGH", morph ? 1263 : 1264, 1265);
        if (code.empty()) continue;
        // 4. Its result.
        const std::string result = tagv(item, "DIAG_RSLT");
        const std::string rec = tagv(item, "REC_RSLT");
        if (!result.empty()) {
            const Num c = Num::val(code), v = Num::val(result);
            // Length and digits come first in the chain, so the book is not asked about a result
            // such as "1a" or "1234", whose converted number would say little about the text.
            const bool valid = result.size() <= 3 && result.find_first_not_of("0123456789") == std::string::npos &&
                               (morph ? FSEEKN008("N008", c.to_int(), v.to_int(), "ID_MRF", "ID_R_M", s.DDATE_END)
                                      : FSEEKN008("N011", c.to_int(), v.to_int(), "ID_IGH", "ID_R_I", s.DDATE_END));
            if (!valid) {
                err(r, morph ? 1266 : 1267, B);
            } else if (rule >= "202406"_ym) {
                // From 202406 only the valid results are kept here. Which test rows they concern
                // is decided later by the drugs, in `PCHLEK_PR`.
                s.AB_DIAG.push_back({code, tip, result});
            } else if (rule >= "202402"_ym) {
                // From 202402 to 202405 the item marks the row first and the drugs fulfil it
                // later. With the diagnosis C50.1, an item of code 1, type 2 and result 2 marks
                // row 002F.00.0570. The second bound keeps the index inside `ATESTREGNUM`, which
                // `PCHONK_SL` sized.
                for (std::size_t i = 0; i < tests.size() && i < s.ATESTREGNUM.size(); ++i) {
                    const TestRow& t = tests[i];
                    OncoTest& f = s.ATESTREGNUM[i];
                    // A row already marked is passed over, so its label stays that of the first
                    // item that marked it.
                    if (!f.applies && covers(t, mkb()) && t.code == code && t.type == tip && t.result == result) {
                        f.applies = true;
                        f.label = B;
                    }
                }
            }
            // `REC_RSLT` must be "1" wherever a result stands, even a result just refused, and
            // must be absent where there is none.
            if (rec != "1") err(r, 1339, B);
        } else if (!rec.empty()) {
            err(r, 1388, B);
        }
        // 5. The code allowed for the diagnosis.
        if (!(morph ? FSEEKN009("N009", code, "ID_MRF", "DS_MRF", s.DDATE_END)
                    : FSEEKN009("N012", code, "ID_IGH", "DS_IGH", s.DDATE_END)))
            err(r, morph ? 1276 : 1277, B);
    }
}

// `PCHB_PROT`: the contraindications and refusals of the case.
void PCHB_PROT(Reception& r, RecordState& s, const std::string& text) {
    const std::size_t opened = occurrences(text, "<B_PROT>"), closed = occurrences(text, "</B_PROT>");
    // Contraindications are optional: without either tag there is nothing to check.
    if (opened == 0 && closed == 0) return;
    const Items items = fragment_items(text, "B_PROT");
    if (!items.well_formed) {
        err(r, 1274, "(" + q("Onk_Sl", text) + ")");
        return;
    }
    for (const std::string& item : items.items) {
        const std::string label = "(" + q("B_Prot", item) + ")";
        // The returned value is not needed. A wrong or missing `PROT` is reported inside the call,
        // and the date is checked all the same.
        FCHTAG1(r, s, "B_Prot", item, "PROT", 1, "N001", 1, "ID_PROT", 1269, 1270);
        const std::string date = tagv(item, "D_PROT");
        if (date.empty()) {
            err(r, 1272, label);
            continue;
        }
        const Date x = frag_date(date);
        if (x.empty() || x > visit_limit(r, s, "202205") || x.year() < 2000)
            err(r, 1271, (x.empty() ? std::string() : cp("дата регистрации противопоказания или отказа д.б. не позднее даты "
                                                         "окончания лечения случая (даты посещения)")) + label);
    }
}

}  // namespace

// Checks the case from the outside in: whether it is there, single and allowed for the record,
// then its fields, then its nested items. Breaches of the first kind return with one error, while
// the checks of the fields go on after an error. It relies on `CONK_USL` being filled and must
// precede `PCHONK_USL`, which reads `CDS1_T` and `ATESTREGNUM`.
void PCHONK_SL(Reception& r, RecordState& s) {
    const std::string S = text::rtrim(text_of("ONK_SL"));
    if (S.empty()) {
        // The kinds of record excused here are those refused a case further down, so no record is
        // asked for a text it may not carry.
        if (s.LDS_ONKO && !ambulance(r) && !dispensary() && !suspected_without_hightech() &&
            !rehabilitation_code(r, s))
            err(r, 1569, d70() ? "(Cod_Mkb1=" + t("COD_MKB1") + ")" : std::string());
        return;
    }
    const YearMonth rule = rule_month_of(s);
    // Sized and reset before any check can return, so `PCHONK_USL` finds no marks of an earlier
    // record even when this case is refused. When the text is empty the marks are not reached, as
    // `PCHONK_USL` returns ahead of them.
    s.ATESTREGNUM.assign(tests_of(rule).size(), OncoTest{});
    const std::string F = q("Onk_Sl", S);
    const int rehab = rehabilitation_code(r, s);
    // 1. One case a record.
    if (occurrences(S, "<ONK_SL>") != 1 || occurrences(S, "</ONK_SL>") != 1) {
        err(r, 1759, "(" + F + ")");
        return;
    }
    // 2. Records that have no oncology case.
    if (ambulance(r)) return err(r, 1380, "(" + F + ")");
    // These tests end at the first that holds, so a record that fits several gets only the
    // earliest error: a dispensary record with a suspicion is told 1245, not 1379.
    if (dispensary()) return err(r, 1245, "(" + F + ")");
    if (suspected_without_hightech()) return err(r, 1379, "(Ds_Onk=" + shown("DS_ONK") + ", " + F + ")");
    if (rehab) return err(r, rehab, "(" + F + ")");
    if (!s.LDS_ONKO) return err(r, 1568, (d70() ? "(Cod_Mkb1=" + t("COD_MKB1") + "," : std::string("(")) + F + ")");

    // 3. The reason of the case.
    const std::string ds1_t = tagv(S, "DS1_T");
    // Kept for `PCHONK_USL`, which uses it to decide whether missing services matter.
    s.CDS1_T = ds1_t;
    const std::string D = "(" + q("Ds1_T", ds1_t) + ", " + F + ")";
    if (ds1_t.empty()) err(r, 1316, "(" + F + ")");
    else if (!FSEEKN018(ds1_t)) err(r, 1315, D);
    // 4. The stage.
    const bool hightech = n("HMP_ID") != 0;
    // `FCHTAG` is silent about a missing stage because the need depends on the reason and on
    // high-tech care. With `DS1_T` 3 and no `STAD`, an ordinary record gets 1381 and a high-tech
    // one gets nothing. An absent `DS1_T` counts among the reasons that need a stage. A stage that
    // is wrong but present is not also told as missing.
    if (FCHTAG(r, s, "Onk_Sl", S, "STAD", 3, "N002", "ID_ST", "DS_ST", 1250).empty()) {
        if (hightech) {
            if (one_of(ds1_t, {"", "0", "1", "2"})) err(r, 1513, D);
        } else if (one_of(ds1_t, {"", "0", "1", "2", "3", "4"})) {
            err(r, 1381, D);
        }
    }
    // 5. T, N and M of a first case of an adult.
    const bool adult_first = ds1_t == "0" && FCALAGE(d("DATE"), d("DATE_POST")) >= 18;
    // A given value is checked against its book for every patient. The `missing` code applies only
    // when the reason is "0" and the patient is 18 or older.
    struct Tnm {
        std::string_view tag, book, id, ds;
        int code, missing;
    };
    static constexpr Tnm kTnm[] = {{"ONK_T", "N003", "ID_T", "DS_T", 1252, 1382},
                                   {"ONK_N", "N004", "ID_N", "DS_N", 1254, 1383},
                                   {"ONK_M", "N005", "ID_M", "DS_M", 1256, 1384}};
    for (const Tnm& k : kTnm)
        if (FCHTAG(r, s, "Onk_Sl", S, k.tag, 4, k.book, k.id, k.ds, k.code).empty() && adult_first)
            err(r, k.missing, D);
    // 6. Distant metastases.
    if (const std::string m = tagv(S, "MTSTZ"); !m.empty()) {
        const std::string M = "(" + q("Mtstz", m) + ", " + q("Ds1_T", ds1_t) + ", " + F + ")";
        // The two tests are independent: `MTSTZ` "2" with `DS1_T` "0" gives both 1258 and 1655.
        if (ds1_t != "1" && ds1_t != "2") err(r, 1258, M);
        if (m != "1") err(r, 1655, M);
    }
    // 7, 8. The total dose and the fractions belong to radiotherapy.
    const std::string& U = s.CONK_USL;
    // Type 4 counts as radiotherapy and as drug therapy. The search runs over the joined text of
    // the services, so a single service of the type is enough, and it is literal: the tag must
    // stand exactly so, with no spaces inside.
    const bool radio = has(U, "<USL_TIP>3</USL_TIP>") || has(U, "<USL_TIP>4</USL_TIP>");
    const bool drugs = has(U, "<USL_TIP>2</USL_TIP>") || has(U, "<USL_TIP>4</USL_TIP>");
    // Works both ways: a dose without radiotherapy is refused, and radiotherapy without a dose is
    // told as missing. The fractions below follow the same pattern.
    if (const std::string v = tagv(S, "SOD"); !v.empty() && !radio) err(r, 1259, "(" + q("SOD", v) + ", " + F + ")");
    else if (v.empty() && radio) err(r, 1260, "(" + F + ")");
    if (const std::string v = tagv(S, "K_FR"); !v.empty() && !radio) err(r, 1386, "(" + q("K_Fr", v) + ", " + F + ")");
    else if (v.empty() && radio) err(r, 1385, "(" + F + ")");
    // 9. Weight, height and body surface of drug therapy.
    struct Body {
        // `missing` applies under drug therapy. `missing_bsa` applies without it, when the case
        // carries a `BSA` tag; 0 switches that off for `BSA` itself.
        std::string_view tag, label;
        int limit, too_big, missing, missing_bsa;
    };
    static constexpr Body kBody[] = {{"WEI", "Wei", 500, 1514, 1454, 2124},
                                     {"HEI", "Hei", 260, 1515, 1455, 2125},
                                     {"BSA", "BSA", 6, 1516, 1456, 0}};
    for (const Body& b : kBody) {
        const std::string v = tagv(S, b.tag);
        if (!v.empty()) {
            // The limit itself is already too much: a `WEI` of 500 gets 1514, while 499.9 passes.
            if (Num::val(v) >= Num(b.limit)) err(r, b.too_big, "(" + q(b.label, v) + ", " + F + ")");
        } else if (drugs) {
            err(r, b.missing, "(" + F + ")");
        } else if (b.missing_bsa && rule >= "202405"_ym && has(S, "<BSA>")) {
            // The tag alone calls for weight and height, even when it holds no value.
            err(r, b.missing_bsa, "(" + F + ")");
        }
    }
    // 10. The diagnostic items and the contraindications.
    PCHB_DIAG(r, s, S);
    PCHB_PROT(r, s, S);
}

// Checks the referrals of a record. They are optional, so an empty field is no error. The items
// are judged one by one, and the referral date of an item is used again to ask whether the МО was
// valid on that day.
void PCHNAPR(Reception& r, RecordState& s) {
    const std::string text = text::rtrim(text_of("NAPR"));
    if (text.empty()) return;
    const std::string N = q("Napr", text);
    if ((n("DS_ONK") != 1 && !s.LDS_ONKO) || dispensary())
        return err(r, 1581, "(Ds_Onk=" + shown("DS_ONK") + ", " + N + ")");
    const Items items = fragment_items(text, "NAPR");
    if (!items.well_formed)
        return err(r, 1286, "(" + N + ")");
    // Chosen by the reporting month, not by the rule month. The same name serves the search by
    // code and the check of validity, so both look at one book.
    const std::string book = from(r, "202211"_ym) ? "F032" : "F003";
    for (const std::string& item : items.items) {
        const std::string L = "(" + q("Napr", item) + ")";
        // 1. The referral's date.
        const std::string date = tagv(item, "NAPR_DATE");
        // An absent date also parses to the empty date, so the tests below ask for absence first
        // to keep 1279 apart from 1278.
        const Date x = frag_date(date);
        if (date.empty())
            err(r, 1279, L);
        else if (x.empty() || !within_case(r, s, x))
            err(r, 1278, (x.empty() ? std::string() : cp("дата направления  д.б. не больше даты окончания лечения случая "
                                                         "(даты посещения) и не меньше даты начала лечения случая "
                                                         "(даты посещения) ")) + L);
        // 2. The МО referred to.
        if (const std::string mo = tagv(item, "NAPR_MO"); !mo.empty()) {
            dbf::Area* b = book_area(book);
            bool known = false;
            // A code that is not six characters long is not sought at all. It ends as not found,
            // and so does any code when the book or its order is absent.
            if (b && b->order_count() >= 1 && mo.size() == 6) {
                dbf::KeepPlace keep(b);
                known = dbf::seek_in(b, 1, Value(mo));
            }
            // Without a readable referral date only the presence of the code is checked. A date
            // that reads but lies outside the case still serves for the check of validity.
            if (!known)
                err(r, 1312, cp("значение поля не найдено в справочнике ") + book + ".DBF " + L);
            else if (!x.empty() && !FSEEKF003(mo, x, book))
                err(r, 1312, cp("в поле указан код недействующей на дату направления МО в соответствии со справочником ") +
                                 book + " " + L);
        }
        // 3. The kind of referral, the method and the service.
        const std::string kind = tagv(item, "NAPR_V");
        if (kind.empty()) {
            err(r, 1281, L);
        } else if (!FSEEKV028(kind)) {
            err(r, 1313, L);
            // An unknown kind ends the item, but an absent one does not: an item with no `NAPR_V`
            // and a filled `MET_ISSL` gets 1281 and then 1282.
            continue;
        }
        const std::string method = tagv(item, "MET_ISSL");
        // The three fields form a chain: a method goes with kind "3" and only with it, and a
        // service goes with a method and only with it. Kind "3" with no method but with a service
        // therefore gets 1283 and 1284.
        if (!method.empty()) {
            if (kind != "3") err(r, 1282, cp("поле заполняется, если NAPR_V=3 ") + L);
            else if (!FSEEKV029(method)) err(r, 1282, cp("значение поля не соответствует классификатору V029 ") + L);
        } else if (kind == "3") {
            err(r, 1283, L);
        }
        const std::string service = tagv(item, "NAPR_USL");
        if (!service.empty()) {
            if (method.empty()) err(r, 1284, cp("при отсутствии MET_ISSL поле NAPR_USL не заполняется ") + L);
            else if (!FSEEKV001(service)) err(r, 1284, cp("значение поля не соответствует классификатору V001 ") + L);
        } else if (!method.empty()) {
            err(r, 1285, L);
        }
    }
}

// Checks the consultations. They are required of an oncology record and of a suspicion under
// high-tech care, allowed for a plain suspicion, and refused for a dispensary record or one with
// neither diagnosis nor suspicion.
void PCHCONS(Reception& r, RecordState& s) {
    const std::string text = text::rtrim(text_of("CONS"));
    if (text.empty()) {
        if ((s.LDS_ONKO || (n("DS_ONK") == 1 && n("HMP_ID") != 0)) && !dispensary())
            err(r, 1567, "(Ds_Onk=" + shown("DS_ONK") + ")");
        return;
    }
    const std::string C = q("Cons", text);
    if (dispensary()) return err(r, 1341, "(" + C + ")");
    if (n("DS_ONK") != 1 && !s.LDS_ONKO) return err(r, 1566, "(Ds_Onk=" + shown("DS_ONK") + ", " + C + ")");
    const Items items = fragment_items(text, "CONS");
    if (!items.well_formed)
        return err(r, 1332, "(" + C + ")");
    for (const std::string& item : items.items) {
        const std::string K = "(" + q("Cons", item) + ")";
        // Empty for a missing purpose and for a wrong one. The tests below ask for a purpose that
        // is not empty, so a purpose already reported causes no second error about the date.
        const std::string purpose = FCHTAG1(r, s, "Cons", item, "PR_CONS", 1, "N019", 2, "ID_CONS", 1333, 1334);
        const bool held = one_of(purpose, {"1", "2", "3"});
        // From 202404 a valid purpose other than 1, 2 or 3 is refused for this specialty.
        if (rule_month_of(s) >= "202404"_ym && n("COD_SPEC") == region::kSpecOncologist && !purpose.empty() &&
            !held)
            err(r, 2107, K);
        const std::string date = tagv(item, "DT_CONS");
        if (!date.empty()) {
            // Purposes 1 to 3 need a date and the others may not have one. The date itself is
            // checked in either case, so a date in 2016 under another purpose gets 1378 and 1335.
            if (!purpose.empty() && !held) err(r, 1378, K);
            const Date x = frag_date(date);
            if (x.empty() || x > visit_limit(r, s, "202204") || x.year() < 2017)
                err(r, 1335, (x.empty() ? std::string() : cp("дата проведении консилиума д.б. не позднее даты окончания "
                                                             "лечения случая (даты посещения) и не ранее 2017 года")) +
                                 " " + K);
        } else if (held) {
            err(r, 1423, K);
        }
    }
}


namespace {

const char* const kDateText =
    "дата введения лек.препарата  д.б. не больше даты окончания лечения случая (даты посещения) и не меньше даты "
    "начала лечения случая (даты посещения) ";

std::string dup_dates(const std::string& item) {
    // Only the literal goes through `cp`; the item is the record's own text and is joined
    // unchanged.
    return cp("- дубль дат введения лекарственного препарата (Lek_Pr=\"") + item + "\")";
}

// `PCHDATE_INJ`: the dates a drug was given.
void PCHDATE_INJ(Reception& r, const RecordState& s, const std::string& item) {
    const Items dates = fragment_items(item, "DATE_INJ");
    if (!dates.well_formed)
        return err(r, 1323, "(" + q("Lek_Pr", item) + ")");
    // Only dates inside the case enter the set. A date outside it that comes twice is told twice
    // as 1324 and not as a double, and however many doubles there are, 1323 is told once for the
    // drug.
    std::set<Date> seen;
    bool doubled = false;
    for (const std::string& v : dates.items) {
        const Date x = frag_date(v);
        if (x.empty() || !within_case(r, s, x))
            err(r, 1324, (x.empty() ? std::string() : cp(kDateText)) + "(" + q("Date_Inj", v) + ")");
        else if (!seen.insert(x).second)
            doubled = true;
    }
    if (doubled) err(r, 1323, dup_dates(item));
}

// `PCHINJ`: the injections of a drug, their dates and amounts.
void PCHINJ(Reception& r, const std::string& item, const std::string& scheme) {
    // Unlike `PCHDATE_INJ`, it holds dates to `DATE_BEG` and `DATE_END` at any place of care.
    // Amounts are compared within one injection, while doubled dates are sought across the
    // injections of the drug.
    const std::string G = "(" + q("Lek_Pr", item) + ")";
    const Items injections = fragment_items(item, "INJ");
    if (!injections.well_formed)
        return err(r, 2190, G);
    // Decides how missing amounts are treated: under these schemes each gets its own error,
    // elsewhere they may be left out together. The beginning is compared as written, so "SH" does
    // not count.
    const bool required = scheme.rfind("sh", 0) == 0 && scheme != "sh9003";
    const std::string P = required ? cp("Обязателен к заполнению для схем противоопухолевой лекарственной терапии "
                                        "(sh, кроме sh9003) ")
                                   : std::string();
    std::set<Date> seen;
    bool doubled = false;
    for (const std::string& v : injections.items) {
        const std::string J = "(" + q("Inj", v) + ")";
        // 1. The date.
        if (const std::string date = tagv(v, "DATE_INJ"); date.empty()) {
            err(r, 2191, J);
        } else {
            const Date x = frag_date(date);
            if (x.empty() || x < d("DATE_BEG") || x > d("DATE_END"))
                err(r, 2199, (x.empty() ? std::string() : cp(kDateText)) + "(" + q("Date_Inj", date) + ") " + J);
            else if (!seen.insert(x).second)
                doubled = true;
        }
        // 2. The amounts.
        const std::string kiz = tagv(v, "KIZ_INJ"), kv = tagv(v, "KV_INJ"), red = tagv(v, "RED_INJ"),
                          sv1 = tagv(v, "S_INJ"), siz = tagv(v, "SIZ_INJ"), sv = tagv(v, "SV_INJ");
        // Each test adds 0 or 1, so this is the number of filled amounts, from 0 to 6.
        const int given = !kiz.empty() + !kv.empty() + !red.empty() + !sv1.empty() + !siz.empty() + !sv.empty();
        // Without the duty it is all or none. Four filled amounts give 2190 and end the injection,
        // none ends it silently, and six go on to the checks below. Under the duty the checks run
        // whatever is filled.
        if (!required && given != 0 && given != 6) err(r, 2190, J + " " + G);
        if (!required && given != 6) continue;
        if (kiz.empty()) err(r, 2192, P + J);
        if (kv.empty()) err(r, 2193, P + J);
        // `KIZ_INJ` may equal `KV_INJ` but not fall below it.
        if (!kiz.empty() && !kv.empty() && Num::val(kiz) < Num::val(kv)) err(r, 2208, J);
        if (red.empty()) err(r, 2194, J);
        else if (red != "0" && red != "1") err(r, 2195, "(" + q("Red_Inj", red) + ") " + J);
        if (sv1.empty()) err(r, 2196, P + J);
        // Only the product is rounded. With `KIZ_INJ` 1.5 and `S_INJ` 10.333 the product 15.4995
        // becomes 15.50, so a `SIZ_INJ` of 15.50 passes and one of 15.4995 gets 2200. If a factor
        // is missing there is nothing to compare, and its own error has been told.
        if (siz.empty()) err(r, 2197, P + J);
        else if (!kiz.empty() && !sv1.empty() && Num::val(siz) != (Num::val(kiz) * Num::val(sv1)).round(2))
            err(r, 2200, J);
        if (sv.empty()) err(r, 2198, P + J);
        else if (!kv.empty() && !sv1.empty() && Num::val(sv) != (Num::val(kv) * Num::val(sv1)).round(2))
            err(r, 2201, J);
    }
    if (doubled) err(r, 1323, dup_dates(item));
}

// N021 lookups at the rule date: a scheme with a drug, with an extended drug id; a drug or an extended id of
// any scheme; a scheme of any drug.
std::size_t n021_width(std::string_view field, std::size_t fallback) {
    // `field_pos` counts from 1 and gives 0 for no such field, hence the step back by one. Without
    // the book or the field the fallback width is used.
    dbf::Area* b = book_area("N021");
    const int p = b ? b->field_pos(field) : 0;
    return p ? b->structure()[static_cast<std::size_t>(p - 1)].len : fallback;
}
// Looks up a row valid at the date by a key of one or two fields. Each value is padded to its
// field's width so that the joined key lines up with the index. The fields must be listed in the
// sequence of the order asked for: here 1 is the drug, 2 scheme and drug, 4 the extended id, 5
// scheme and extended id.
bool n021(int order, std::initializer_list<std::pair<std::string_view, std::string>> key, Date at) {
    dbf::Area* b = book_area("N021");
    std::string k;
    for (auto& [field, v] : key) k += text::padr(v, n021_width(field, 25));
    // Rebuilds a row's key in the same way for comparison. Copying the list copies no strings: it
    // refers to the caller's braces, which live until the call of `n021` ends, so the lambda must
    // not be kept longer.
    return dated(b, order, k, at, [key](dbf::Area* a) {
        std::string rk;
        for (auto& [field, v] : key) rk += text::padr(fld::text(a, field), n021_width(field, 25));
        return rk;
    }, {"DATEBEG", "DATEEND"});
}
// A scheme that has any row valid at the date (the rows of the scheme scanned in the order scheme + drug).
bool n021_scheme(const std::string& scheme, Date at) {
    dbf::Area* b = book_area("N021");
    if (!b || b->order_count() < 2) return false;
    dbf::KeepPlace keep(b);
    // Padding to the full width keeps the code "sh1" from matching the rows of "sh10".
    const std::string k = text::padr(scheme, n021_width("CODE_SH", 10));
    for (bool more = dbf::seek_in(b, 2, Value(k), true); more && !b->eof(); more = b->skip()) {
        // Rows of one scheme stand together in this order, so the first row of another ends the
        // scan.
        if (text::padr(fld::text(b, "CODE_SH"), k.size()) != k) break;
        const Date from = fld::date(b, "DATEBEG"), to = fld::date(b, "DATEEND");
        // An empty end date means still valid; an empty start date never counts.
        if (!from.empty() && from <= at && (to.empty() || to >= at)) return true;
    }
    return false;
}

// The age that decides between a child's and an adult's scheme: full years on `DATE_POST`; at МО 55 in the
// reporting month 202312 (202311 in a correcting file) a patient of 18 to 20 treated by a specialty of the
// children's profile (`PRMP2` 18) counts as 17.
int scheme_age(const Reception& r) {
    const int age = FCALAGE(d("DATE"), d("DATE_POST"));
    const bool month = r.CYEARMONTH == "202312" || (r.CYEARMONTH == "202311" && r.LFILE_KORR);
    // Only this narrow case goes on to the book of specialties. The 17 it may yield sends
    // `PCHLEK_PR` down its branch for children, where "НЕТ" is the expected scheme. If the book or
    // the specialty is not found, the real age stands.
    if (r.lpu != region::kMo55 || !month || age < 18 || age > 20) return age;
    dbf::Area* doc = book_area("DOC");
    if (!doc || doc->order_count() < 1) return age;
    dbf::KeepPlace keep(doc);
    return dbf::seek_in(doc, 1, Value(str(Num(n("COD_SPEC")), 4))) && fld::n(doc, "PRMP2") == 18 ? 17 : age;
}

bool children_oncology_mo(const Reception& r) { return region::among(region::kChildOncologyMo, r.lpu); }

// A scheme and the known drugs given under it within one service, gathered so that the two can be
// compared after the last item.
struct Scheme {
    std::string code;
    std::vector<std::string> drugs;
};

// `PCHLEK_PR`: the drugs of a service of drug therapy (type "2" or "4").
void PCHLEK_PR(Reception& r, RecordState& s, const std::string& service, const std::string& usl_tip) {
    // Checks each drug item, then what only the whole service can show: a scheme without any of
    // its drugs, a drug given twice, and the test systems the drugs call for. If the items are not
    // well formed it returns at once, so such a service marks no test system.
    const Items items = fragment_items(service, "LEK_PR");
    if (!items.well_formed)
        return err(r, 1322, "(" + q("Onk_Usl", service) + ")");
    const YearMonth rule = rule_month_of(s);
    const Date at = s.DDATE_END;
    const long usl = n("USL_OK");
    const std::string main = mkb(), head = main.substr(0, 3);
    // A comparison of texts, made on three characters so that the ends include their subdivisions:
    // C80.9 is cut to C80 and falls inside. The second range takes C97 to D09; C81 to C96 and D45
    // stay outside.
    const bool solid = (head >= "C00" && head <= "C80") || (head >= "C97" && head <= "D09");
    const bool age_onco = has(s.CPARAM_EXMKB, "{AGE_ONCO=18-20}");
    // Drugs found in N020, repeats included, since the check for doubles below compares this list
    // with a set made of it.
    std::vector<std::string> valid;
    std::vector<Scheme> schemes;
    for (const std::string& item : items.items) {
        const std::string D = "(" + q("Lek_Pr", item) + ")";
        // 1. The drug.
        const std::string drug = tagv(item, "REGNUM");
        // Stays false for a missing or unknown drug. The scheme is still checked against KSG_CRI,
        // but the N021 step, which needs the drug, is skipped.
        bool drug_ok = false;
        if (drug.empty()) err(r, 1326, D);
        else if (drug.size() > 6 || !FSEEKN020("N020", text::padr(drug, 6), "ID_LEKP", at)) err(r, 1390, D);
        else drug_ok = true;
        if (drug_ok) valid.push_back(drug);
        const std::string extended = tagv(item, "REGNUM_DOP");
        // 2. The scheme.
        const std::string scheme = tagv(item, "CODE_SH");
        // A scheme is checked only for `USL_OK` 1 to 3. Under other conditions it is still handed
        // to `PCHINJ`, where it decides whether the amounts are required.
        if (usl >= 1 && usl <= 3) {
            if (scheme.empty()) {
                err(r, 1393, D);
            } else {
                const int age = scheme_age(r);
                const bool young_adult = children_oncology_mo(r) && age < 21 && age_onco;
                std::string M;
                bool checked = false;
                if (text::upper(scheme) == "НЕТ"_cp) {
                    // A patient of 19 at one of these МО, with a diagnosis that carries the
                    // marker, may send "НЕТ" from 202402. Until 202405 an ordinary scheme is
                    // accepted as well; from 202406 the branch further down refuses it and only
                    // "НЕТ" is left.
                    if (age >= 18 && !(rule >= "202402"_ym && young_adult))
                        M = cp("в поле можно указывать \"НЕТ\" только тогда, когда возраст пациента на дату начала лечения "
                               "менее 18 лет ");
                    else if (!extended.empty())
                        err(r, 2205, D);
                } else if (age < 18) {
                    M = cp("если возраст пациента на дату начала лечения менее 18 лет, то в поле следует указывать "
                           "\"НЕТ\"");
                } else if (rule >= "202406"_ym && young_adult) {
                    M = cp("У пациентов в возрасте до 21 года при отдельных онкологических заболеваниях (в MKB.DBF в "
                           "поле PARAM_EX есть элемент {AGE_ONCO=18-20}) в файлах перс.учета оказанной МП "
                           "застрахованным в Ларимской области в медицинских организациях, оказывающих МП детям по "
                           "профилю <детская онкология> ГАУЗ ЛОРЕМ, ГАУЗ \"НИВЕР г. Верхнеозёрск\" (COD_LPU=55, 164), "
                           "следует указывать значение \"НЕТ\"");
                } else {
                    checked = true;
                    // Type 4 with a diagnosis outside the ranges passes over KSG_CRI altogether
                    // and goes straight to the N021 checks.
                    if (solid || usl_tip == "2") {
                        std::optional<Criterion> found;
                        const std::vector<long> conditions = usl == 3 ? std::vector<long>{1, 2} : std::vector<long>{usl};
                        // For `USL_OK` 3 condition 1 is tried before 2, and the first hit decides
                        // the type compared below.
                        for (long u : conditions)
                            if ((found = FSEEKKSG_CRI(u, scheme, at))) break;
                        if (!found) {
                            M = cp("код не найден в справочнике KSG_CRI.DBF или является недействующим на дату "
                                   "оказания МП ");
                        } else if (usl_tip == "2" && solid && found->type != 2) {
                            // The type asked for depends on the service as well: for C50 a
                            // criterion of type 5 is refused under `USL_TIP` 2 but accepted under
                            // 4.
                            M = cp("при USL_TIP=2 (лек.терапия) и осн.диагнозе из диапазонов {C00-C80, C97, D00-D09} в "
                                   "поле следует указать код из справочника KSG_CRI.DBF (поле CODE) для TYP=2(sh) и "
                                   "указанных условий оказания МП (USL_OK) ");
                        } else if (usl_tip == "2" && !solid && found->type != 13 && found->type != 15) {
                            M = cp("при USL_TIP=2 (лек.терапия) и осн.диагнозе из диапазонов {C81-C96, D45-D47} в поле "
                                   "следует указать код из справочника KSG_CRI.DBF (поле CODE) для TYP=13(gemop) или "
                                   "TYP=15(gem) и указанных условий оказания МП (USL_OK) ");
                        } else if (usl_tip == "4" && solid && found->type != 2 && found->type != 5) {
                            M = cp("при USL_TIP=4 (лек.терапия) и осн.диагнозе из диапазонов {C00-C80, C97, D00-D09} в "
                                   "поле следует указать код из справочника KSG_CRI.DBF (поле CODE) для TYP=2(sh) или "
                                   "TYP=5(mt) и указанных условий оказания МП (USL_OK) ");
                        }
                    }
                }
                // The scheme and the drug in N021.
                if (checked && M.empty() && drug_ok) {
                    const bool sh = scheme.rfind("sh", 0) == 0 && scheme != "sh9003";
                    // True when the scheme sent is "gem" although N021 has the same drug under
                    // "gemop" at that date. It takes the place of the ordinary check of scheme and
                    // drug, so one cause is not told twice.
                    const bool gem_over_gemop =
                        scheme == "gem" && n021(2, {{"CODE_SH", "gemop"}, {"ID_LEKP", drug}}, at);
                    if (rule < "202502"_ym) {
                        // One entry a scheme, however many items name it, so that below one
                        // matching drug can speak for the whole scheme.
                        auto it = std::find_if(schemes.begin(), schemes.end(), [&](auto& x) { return x.code == scheme; });
                        if (it == schemes.end()) schemes.push_back({scheme, {drug}});
                        else it->drugs.push_back(drug);
                    }
                    // The scheme with the drug, then the extended drug id ("gem" of a drug that has a
                    // "gemop" scheme is told and its extended id still checked).
                    if (rule == "202501"_ym) {
                        // In 202501 a drug that N021 does not hold under any scheme skips this
                        // whole step. From 202502 that condition is gone, and such a drug gets
                        // 2216 with any scheme but sh9003 and the "gem" case.
                        if (n021(1, {{"ID_LEKP", drug}}, at)) {
                            if (gem_over_gemop)
                                err(r, 2202, D);
                            else if (scheme != "sh9003" && !n021(2, {{"CODE_SH", scheme}, {"ID_LEKP", drug}}, at))
                                err(r, 2203, D);
                            if (sh) {
                                // From the broad to the narrow: absent, then unknown in N021 at
                                // all, then known but not under this scheme. Outside the `sh`
                                // schemes, sh9003 included, an extended id may not be given.
                                if (extended.empty()) err(r, 2204, D);
                                else if (extended.size() > 25 || !n021(4, {{"IDLEKP_EXT", extended}}, at))
                                    err(r, 2206, D);
                                else if (!n021(5, {{"CODE_SH", scheme}, {"IDLEKP_EXT", extended}}, at))
                                    err(r, 2207, D);
                            } else if (!extended.empty()) {
                                err(r, 2205, D);
                            }
                        }
                    } else if (rule < "202501"_ym) {
                        // Before 202501 the schemes are checked after the drugs of the service.
                    } else {
                        if (gem_over_gemop)
                            err(r, 2202, D);
                        else if (scheme != "sh9003" && !n021(2, {{"CODE_SH", scheme}, {"ID_LEKP", drug}}, at))
                            err(r, 2216, D);
                        if (sh) {
                            if (extended.empty()) err(r, 2204, D);
                            else if (!n021(5, {{"CODE_SH", scheme}, {"IDLEKP_EXT", extended}}, at)) err(r, 2224, D);
                        } else if (!extended.empty()) {
                            err(r, 2205, D);
                        }
                    }
                }
                if (!M.empty()) err(r, 1391, M + "(CODE_SH=" + scheme + ") " + D);
            }
            // Any scheme that does not begin with "sh" is refused here, "НЕТ" and an empty one
            // included, so a missing scheme can get this error besides 1393.
            if (outpatient_or_inpatient(r) && n("OVER_BASE") == 12 && scheme.rfind("sh", 0) != 0)
                err(r, 2160, (scheme.empty() ? std::string() : "(CODE_SH=" + scheme + ") ") + D);
        }
        // 3. The dates (high-tech care and before 202501) or the injections.
        if (n("HMP_ID") != 0 || rule < "202501"_ym) {
            if (has(item, "<DATE_INJ>")) PCHDATE_INJ(r, s, item);
            else err(r, 1329, D);
        } else if (has(item, "<INJ>")) {
            PCHINJ(r, item, scheme);
        } else {
            err(r, 2189, D);
        }
    }
    // A scheme needs one of its drugs.
    if (rule < "202502"_ym)
        for (const Scheme& x : schemes) {
            // A scheme with no valid row in N021 has no drugs to be measured by and is passed
            // over. For the others one matching drug is enough.
            if (!n021_scheme(x.code, at)) continue;
            if (std::none_of(x.drugs.begin(), x.drugs.end(), [&](auto& dr) {
                    return n021(2, {{"CODE_SH", x.code}, {"ID_LEKP", dr}}, at);
                })) {
                std::string list;
                for (const auto& dr : x.drugs) list += (list.empty() ? "" : ", ") + dr;
                err(r, 1704, "(Code_Sh=" + x.code + ", RegNum={" + list + "}, " + q("Onk_Usl", service) + ")");
            }
        }
    // A drug once a service.
    if (std::set<std::string>(valid.begin(), valid.end()).size() != valid.size())
        err(r, 1322, cp("- дубль рег.номеров лекарственных препаратов (Onk_Usl=\"") + service + "\")");
    // Without a known drug no test system can be called for.
    if (valid.empty()) return;
    // The test systems the drugs call for.
    const auto tests = tests_of(rule);
    if (rule >= "202406"_ym) {
        for (std::size_t i = 0; i < tests.size() && i < s.ATESTREGNUM.size(); ++i) {
            const TestRow& t = tests[i];
            OncoTest& f = s.ATESTREGNUM[i];
            // A row marked by an earlier service is settled and not judged again.
            if (f.applies || !covers(t, main)) continue;
            if (std::none_of(valid.begin(), valid.end(), [&](auto& dr) { return has_drug(t, dr); })) continue;
            // The row applies only when an item of its code and type exists. For C34.1 and drug
            // 000074 the row asks for code 6, type 2, result 13: an item with result 12 marks it
            // unfulfilled, which leads to 2140, while no such item leaves it unmarked.
            for (const OncoDiag& b : s.AB_DIAG)
                if (b.code == t.code && b.type == t.type) {
                    f.applies = true;
                    if (b.result == t.result) f.fulfilled = true;
                }
        }
    } else if (rule >= "202402"_ym) {
        for (std::size_t i = 0; i < tests.size() && i < s.ATESTREGNUM.size(); ++i) {
            OncoTest& f = s.ATESTREGNUM[i];
            if (!f.applies || f.fulfilled) continue;
            if (std::any_of(valid.begin(), valid.end(), [&](auto& dr) { return has_drug(tests[i], dr); })) {
                f.fulfilled = true;
                // One service fulfils at most one row, the first that is marked, still open and
                // names one of its drugs.
                break;
            }
        }
    }
}

}  // namespace

// Compares the joined services with the case, checks each service by its type, and reports the
// test systems last, since any service may mark or fulfil them. It needs `UNONK_USL` and
// `PCHONK_SL` to have run for the same record.
void PCHONK_USL(Reception& r, RecordState& s) {
    // A copy, because the loop below writes one service at a time into `s.CONK_USL`.
    const std::string whole = s.CONK_USL;
    // 1, 2. Services and the case go together.
    if (whole.empty() && outpatient_or_inpatient(r) && n("OVER_BASE") == 12)
        return err(r, 2160, cp("(не указан элемент Onk_Usl)"));
    if (whole.empty()) {
        const long usl = n("USL_OK");
        // Missing services matter under high-tech care, or for `USL_OK` 1 or 2 when the reason is
        // absent or 0 to 2. Any other record without services ends here silently.
        if (n("HMP_ID") == 0 && !((usl == 1 || usl == 2) && one_of(s.CDS1_T, {"", "0", "1", "2"}))) return;
    }
    const std::string onk_sl = text::rtrim(text_of("ONK_SL"));
    auto both = [&] { return "(" + q("Onk_Sl", onk_sl) + ", " + q("Onk_Usl", whole) + ")"; };
    if (whole.empty()) {
        if (!onk_sl.empty()) err(r, 1389, both());
        return;
    }
    if (onk_sl.empty()) return err(r, 1359, both());
    // 3. Each service; while it is checked `CONK_USL` holds it.
    const Items items = fragment_items(whole, "ONK_USL");
    if (!items.well_formed) {
        // Services that can't be separated are not checked one by one, but the test systems below
        // are still judged by the marks already set.
        err(r, 1300, "(" + q("Onk_Usl", whole) + ")");
    } else {
        for (const std::string& I : items.items) {
            s.CONK_USL = I;
            const std::string in_item = ", " + q("Onk_Usl", I) + ")";
            const std::string type = FCHTAG1(r, s, "Onk_Usl", I, "USL_TIP", 1, "N013", 1, "ID_TLECH", 1288, 1289);
            // Nothing below makes sense without the type, whose absence or wrong value has been
            // told by the call above.
            if (type.empty()) continue;
            // The pattern of the tags below as well: a tag that belongs to the type is checked and
            // required, one that belongs to another type is refused when filled.
            if (type == "1") FCHTAG1(r, s, "Onk_Usl", I, "HIR_TIP", 1, "N014", 1, "ID_THIR", 1290, 1291);
            else if (const std::string v = tagv(I, "HIR_TIP"); !v.empty()) err(r, 1292, "(" + q("Hir_Tip", v) + in_item);
            if (type == "2") {
                FCHTAG1(r, s, "Onk_Usl", I, "LEK_TIP_L", 1, "N015", 1, "ID_TLEK_L", 1296, 1297);
                FCHTAG1(r, s, "Onk_Usl", I, "LEK_TIP_V", 1, "N016", 1, "ID_TLEK_V", 1298, 1299);
            } else {
                if (const std::string v = tagv(I, "LEK_TIP_L"); !v.empty())
                    err(r, 1301, "(" + q("Lek_Tip_L", v) + ", " + q("Onk_Usl", s.CONK_USL) + ")");
                if (const std::string v = tagv(I, "LEK_TIP_V"); !v.empty()) err(r, 1302, "(" + q("Lek_Tip_V", v) + in_item);
            }
            const bool radio = type == "3" || type == "4", drugs = type == "2" || type == "4";
            if (radio) FCHTAG1(r, s, "Onk_Usl", I, "LUCH_TIP", 1, "N017", 1, "ID_TLUCH", 1294, 1295);
            else if (const std::string v = tagv(I, "LUCH_TIP"); !v.empty()) err(r, 1293, "(" + q("Luch_Tip", v) + in_item);
            if (drugs) {
                // Asks for the tag and not for a value, so an empty drug item reaches `PCHLEK_PR`
                // and gets its precise errors there.
                if (has(I, "<LEK_PR>")) PCHLEK_PR(r, s, I, type);
                else err(r, 1328, "(" + q("Onk_Usl", I) + ")");
            } else if (const std::string v = tagv(I, "LEK_PR"); !v.empty()) {
                err(r, 1327, "(" + q("Lek_Pr", v) + in_item);
            }
            // Independent of the type: under this `OVER_BASE` even a service of type 1 needs a
            // drug item, although a filled one is refused above with 1327.
            if (outpatient_or_inpatient(r) && n("OVER_BASE") == 12 && !has(I, "<LEK_PR>"))
                err(r, 2160, cp("(не заполнен элемент LEK_PR, Onk_Usl=\"") + I + "\")");
            // With drug therapy `PPTR` may be absent or "1"; without it, any value is refused.
            if (const std::string v = tagv(I, "PPTR"); drugs ? v != "1" && !v.empty() : !v.empty())
                err(r, drugs ? 1395 : 1394, "(" + q("Pptr", v) + in_item);
        }
    }
    // The loop leaves an item only by `continue`, so the full text is put back for whatever reads
    // it next. A return added inside the loop would leave the record with a single service.
    s.CONK_USL = whole;
    // 4. The test systems the drugs called for.
    const YearMonth rule = rule_month_of(s);
    const auto tests = tests_of(rule);
    const std::string U = q("Onk_Usl", whole);
    for (std::size_t i = 0; i < tests.size() && i < s.ATESTREGNUM.size(); ++i) {
        const TestRow& t = tests[i];
        const OncoTest& f = s.ATESTREGNUM[i];
        // What is left is a row that applied without being fulfilled. From 202406 that means a
        // drug was given but the matching item shows another result; before, that an item called
        // for the row but no service gave one of its drugs.
        if (!f.applies || f.fulfilled) continue;
        if (rule >= "202406"_ym)
            err(r, 2140, cp("(проверка ") + std::string(t.system) + cp(": для DS1=") + mkb() + cp(" при указании REGNUM=") +
                             std::string(t.drugs) + cp(" и эл-та B_Diag с DIAG_CODE=") + std::string(t.code) +
                             ", DIAG_TIP=" + std::string(t.type) + cp(" DIAG_RSLT д.б. равен ") + std::string(t.result) +
                             " (" + q("Onk_Sl", onk_sl) + ", " + U + "))");
        else
            err(r, 2042, "{" + std::string(t.drugs) + "} " + f.label + "(" + U + ")");
    }
}

}  // namespace tarvel::intake::controls
