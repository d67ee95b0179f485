/*
 * Checks the diagnoses of one record and raises numbered errors on it through `err`. CHECKMKB
 * sends the four fields in turn through check_mkb, which splits or tidies the text, looks each
 * code up in the ICD-10 book at the record's end date and applies the rules of its mode; a main
 * diagnosis is then matched to the specialty through spec_bound_code and CHSPECMKB. Field values
 * are read by name from the current record, while RecordState brings flags, tags and months and
 * receives `CPARAM_EXMKB` and `LDS_ONKO`. The other checks read the fields for themselves and do
 * not depend on check_mkb having run.
 */
#include "intake/controls/diagnoses.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "intake/controls/ages.hpp"
#include "intake/controls/bed_index.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"
#include "intake/controls/region_specialties.hpp"

namespace tarvel::intake::controls {

namespace {

// Codes compare as text, the right-hand one as a prefix: "A19.5" lies within "A15" to "A19", and a test for
// "Z81" takes every code that begins with it.
int cmp(const std::string& code, std::string_view bound) {
    return code.compare(0, bound.size(), bound);
}
// A code shorter than the lower bound sorts below it: "A1" lies outside "A15" to "A19", and a bare
// "Z72" lies outside "Z72.0" to "Z72.2".
bool within(const std::string& code, std::string_view lo, std::string_view hi) {
    return cmp(code, lo) >= 0 && cmp(code, hi) <= 0;
}
bool begins(const std::string& code, std::string_view p) { return code.compare(0, p.size(), p) == 0; }

// Matches the whole code, unlike `begins`: a list that has "N18.0" does not take "N18" or
// "N18.01".
template <std::size_t N>
bool listed(const std::string& code, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), code) != list.end();
}

// Codes not paid by the territorial programme that were still accepted before July 2022.
constexpr std::array<std::string_view, 17> kTerrKept{"A90",   "A91",   "B59",   "C88.1", "D46.3", "D75.2",
                                                     "D76.0", "G56.4", "G90.3", "H54.7", "K51.1", "K58.0",
                                                     "K58.9", "M31.2", "N18.0", "N18.8", "Z22.5"};
// Codes of death and the full results that go with them.
constexpr std::array<std::string_view, 15> kDeath{"I46.1", "M31.2", "O95",  "O96.0", "O96.1",
                                                  "O96.9", "O97.0", "O97.1", "O97.9", "R96",
                                                  "R96.0", "R96.1", "R98",  "R99",  "Y35.5"};
// Each value is `USL_OK` times 100 plus `RSLT`: 105 is `USL_OK` 1 with `RSLT` 5. check_mkb builds
// the same number before it searches here.
constexpr std::array<long, 8> kDeathResults{105, 106, 205, 206, 313, 405, 406, 411};

struct MkbRow {
    std::string terr_use, over_base, param_ex;
    long items = 0;
};
// The diagnosis valid at the date in the ICD-10 book.
std::optional<MkbRow> find_mkb_row(const std::string& code, Date date) {
    dbf::Area* m = book_area("MKB");
    // A code longer than the 7-character key cannot equal it, so it is given up before the search.
    // A book that is not open gives the same empty answer, which check_mkb reports as 286.
    if (!m || code.size() > 7) return std::nullopt;
    const std::uint32_t at = dated_row(m, 1, text::padr(code, 7), date,
                                       [](dbf::Area* a) { return text::padr(fld::text(a, "KMKB"), 7); }, {"DB", "DE"});
    if (!at) return std::nullopt;
    dbf::KeepPlace keep(m);
    m->go(at);
    return MkbRow{text::alltrim(fld::text(m, "TERR_USE")), text::alltrim(fld::text(m, "OVER_BASE")),
                  text::alltrim(fld::text(m, "PARAM_EX")), fld::n(m, "ITEMS")};
}

// The row kept for the code and date (null when none): good until the next call.
const MkbRow* mkb_row(const std::string& code, Date date) {
    static BookMemo<std::pair<std::string, Date>, std::optional<MkbRow>> known;
    // The date belongs to the key because one code may have different rows at different dates. A
    // failed search is kept as well, as an empty optional.
    const std::optional<MkbRow>& row = known.get({code, date}, [&] { return find_mkb_row(code, date); });
    return row ? &*row : nullptr;
}

// Without a tilde `find` gives npos and the whole item is the code; "I10~F=1~D=2" gives "I10".
std::string code_of(const std::string& item) { return item.substr(0, item.find('~')); }

// "???.?~F=1~D=?" and its kin: `?` any one character.
bool fits(const std::string& item, std::string_view form) {
    if (item.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] != '?' && form[i] != item[i]) return false;
    return true;
}

// A result of 0 covers a book that is not open, a specialty not found and a row whose `TYPED` is
// 0; the caller treats all three alike.
long spec_typed(long spec) {
    dbf::Area* doc = book_area("DOC");
    if (!doc) return 0;
    dbf::KeepPlace keep(doc);
    doc->set_order(1);
    return doc->seek(Value(str(Num(spec), 4))) ? fld::n(doc, "TYPED") : 0;
}

// The main diagnosis bound to the specialty's list: the code of the error, 0 when the record is not bound.
int spec_bound_code(const Reception& r, const RecordState& s) {
    const long spec = n("COD_SPEC"), over = n("OVER_BASE");
    const std::string_view purpose = trim_blanks(text_of("PURPOSE"));
    const std::string& tags = s.CPARAM_EX;
    const YearMonth rm = rule_month_of(s);
    auto one_of = [spec](const auto& list) { return std::find(std::begin(list), std::end(list), spec) != std::end(list); };
    const bool bound_spec = one_of(region::kBoundParaclinic);
    if (r.NVID == 4 && s.LTLT) return 775;
    if (stac(r) && over == 3) return 1615;
    if (r.NVID == 3) {
        const bool over7 = over == 7 && ((purpose == "26" && one_of(region::kStudies26)) || bound_spec || purpose == "27");
        const bool pcr = rm >= "202304" && (has(tags, "{CV19PCR=1}") || purpose == "31");
        if (!(over7 || spec == region::kBoundParaclinicOwnCode || pcr)) return 0;
        if (spec == region::kBoundParaclinicOwnCode) return 1954;
        if (rm >= "202304" && has(tags, "{CV19PCR=1}")) return 1966;
        if (rm >= "202304" && purpose == "31") return 1967;
        // Only records bound by `OVER_BASE` 7 get this far, the other routes having returned
        // above. A bound specialty takes precedence over the purpose; without one, purpose "26"
        // gives 1610 and "27" gives 1611.
        if (bound_spec) return rm >= "202409" ? 2170 : 2061;
        if (purpose == "26") return 1610;
        return 1611;
    }
    if (poly(r)) {
        const bool psycho = rm >= "202404" && has(tags, "{PSYCHOLOG=1}");
        if (over == 8) return 1637;
        if (has(tags, "{DN=2") && spec_typed(spec) == 0) return 1951;
        if (has(tags, "{OPHTHAL=1")) return 1964;
        if (has(tags, "{SCHOOL_DIAB=1")) return 1965;
        if (psycho) return 2103;
    }
    return 0;
}

}  // namespace

int CHSPECMKB(long spec, const std::string& mkb, Date date) {
    const std::string code = text::alltrim(mkb);
    if (code.empty() || date.empty()) return 0;
    dbf::Area* b = book_area("SPECMKB");
    // The key is the specialty in 4 places followed by the code padded to 7. The lambda builds the
    // same text from a book row, so both sides must keep the same widths or no row will match.
    const std::string key = str(Num(spec), 4) + text::padr(code, 7);
    const bool found = dated(b, 1, key, date, [](dbf::Area* a) {
        return str(fld::num(a, "COD_SPEC"), 4) + text::padr(fld::text(a, "COD_MKB"), 7);
    });
    return found ? 0 : 2;
}

void check_mkb(Reception& r, RecordState& s, int mode, const std::string& field) {
    std::string value = text::rtrim(text_of(field));
    // An empty field passes, except that the main diagnosis may be missing only where `P_OTK` is
    // not 0.
    if (value.empty()) {
        if (mode == 1 && n("P_OTK") == 0) err(r, 71);
        return;
    }
    const long disp = n("DISP_TYP"), detail = n("DETAIL"), p_otk = n("P_OTK");
    const YearMonth rm = rule_month_of(s);
    // The mere presence of the diagnosis is the error here, so its codes are not examined further.
    if (mode == 1 && p_otk != 0 && disp != 0) {
        err(r, detail == 0 ? 987 : 988);
        return;
    }
    if (mode == 2 && disp != 0 && (detail != 0 || p_otk != 0)) {
        err(r, 992, "(" + clean_text(value) + ")");
        return;
    }
    // Modes 0 and 1 hold one diagnosis, kept whole; modes 2 and 3 hold lists and are split.
    std::vector<std::string> items = mode <= 1 ? std::vector<std::string>{value} : FSTR2MAS(r, field);
    // For periods before 202205 the field is repaired, not just checked. A dot with nothing after
    // it goes, so "I10." becomes "I10" and "I10.~D=1" becomes "I10~D=1"; repeated items are then
    // dropped, the first one staying. Removing the dot first lets "I10._I10" shrink to a single
    // "I10".
    if (period(r) < "202205") {
        std::vector<std::string> tidy;
        for (std::string item : items) {
            const auto tilde = item.find('~');
            std::string code = item.substr(0, tilde);
            if (code.size() == 4 && code.back() == '.') item.erase(3, 1);
            if (std::find(tidy.begin(), tidy.end(), item) == tidy.end()) tidy.push_back(item);
        }
        std::string joined;
        for (const auto& i : tidy) joined += (joined.empty() ? "" : "_") + i;
        const std::string was = text::rtrim(text_of(field));
        // The field is written, and the edit noted, only when the text really changes.
        if (joined != was) {
            add_edit(r, "Корректировка поля "_cp + field + " ('" + was + "' -> '" + joined + "')");
            put(field, Value(joined));
        }
        items = tidy;
    }
    // Read again because the repair above may have rewritten the field; the comments and the
    // specialty check must show the new text.
    value = text::rtrim(text_of(field));
    // The comments are made only for an error raised.
    auto S = [&] { return " (" + field + "='" + clean_text(value) + "')"; };
    const bool case_record = disp != 0 && detail == 0;
    const bool tilde = std::any_of(items.begin(), items.end(), [](auto& i) { return i.find('~') != std::string::npos; });
    if (tilde) {
        if (mode == 2 && case_record) {
            // The end of the code in a later item depends on the end date. From May 2022, or with
            // no date, it is the first tilde, so "I10~F=1~D=2" is compared as "I10"; before that
            // it is the last one, and the same item is compared as "I10~F=1".
            const bool first_tilde = s.DDATE_END.empty() || s.DDATE_END >= Date::ymd(2022, 5, 1);
            for (std::size_t i = 0; i < items.size(); ++i) {
                const std::string& item = items[i];
                if (item.find('~') == std::string::npos) {
                    err(r, 1212, clean_text(item) + S());
                    continue;
                }
                const std::string code = code_of(item);
                // Only later items are compared and the search stops at the first match, so an
                // item raises at most one error for a repeat.
                for (std::size_t j = i + 1; j < items.size(); ++j) {
                    const std::string& later = items[j];
                    const auto at = first_tilde ? later.find('~') : later.rfind('~');
                    if (later.substr(0, at) == code) {
                        err(r, 1213, "дубль сопутствующего заболевания "_cp + clean_text(code) + S());
                        break;
                    }
                }
                static constexpr std::array<std::string_view, 6> kForms{"???.?~F=1~D=?", "???.??~F=1~D=?",
                                                                        "???~F=1~D=?",   "???.?~D=?",
                                                                        "???.??~D=?",    "???~D=?"};
                const bool formed = std::any_of(kForms.begin(), kForms.end(), [&](auto form) { return fits(item, form); });
                if (!formed)
                    err(r, 1213, "указание соп.заболевания <"_cp + clean_text(item) + "> не соответствует шаблону"_cp + S());
                else if (const char last = item.back(); last < '1' || last > '3')
                    err(r, 1213,
                        "в идентификаторе D (поле PR_DS2_N в файле формата XML) неверно указаны сведения о "
                        "диспансерном наблюдении '"_cp +
                            clean_text(std::string(1, last)) + "'; " + clean_text(item) + S());
            }
        } else {
            err(r, 1211, S());
        }
    } else if (mode == 2 && case_record) {
        err(r, 1212, S());
    }
    // The book rows are chosen by the end date, so without one no code can be looked up and the
    // remaining tests are left out.
    if (s.DDATE_END.empty()) return;
    const long usl = n("USL_OK"), pl = place(), sex = n("SEX");
    const bool male = sex == 1, female = sex == 0;
    for (const std::string& item : items) {
        const std::string code = code_of(item);
        // With several items the comment names the one at fault before the whole field; with a
        // single item the field alone says it.
        auto L = [&] { return items.size() == 1 ? S() : " (" + clean_text(item) + S() + ")"; };
        const MkbRow* const row = mkb_row(code, s.DDATE_END);
        // The tests below read the row, so an unknown code gets 286 and nothing else in this loop.
        if (!row) {
            err(r, 286, L());
            continue;
        }
        if (mode == 1) {
            // Leaves the tags of the main diagnosis in the record state; the other three modes do
            // not touch it.
            s.CPARAM_EXMKB = row->param_ex;
            const bool psycho = has(s.CPARAM_EX, "{PSYCHOLOG=1}");
            if (row->terr_use == "0") {
                const long pr_nov = n("PR_NOV"), del_prev = n("DEL_PREV");
                // The exception needs a rule month before 202207, a code of kTerrKept and a
                // fitting period. With rule month 202206 and period 202208, "N18.8" passes if
                // `PR_NOV` is 1 and `DEL_PREV` is 0; with `DEL_PREV` 1 it gets 209.
                const bool kept = rm < "202207" &&
                                  (period(r) < "202207" || (period(r) == "202207" && pr_nov == 1) ||
                                   (pr_nov == 1 && del_prev == 0)) &&
                                  listed(code, kTerrKept);
                if (!kept) err(r, 209, S());
            } else if (begins(code, "F") || within(code, "A15", "A19")) {
                // These codes are accepted only together with one of the two groups in
                // `CKSG_NUM2`; an empty group fails too.
                const std::string k = text::alltrim(s.CKSG_NUM2);
                if (k != "st36.005" && k != "ds36.003") err(r, 1452, S());
            } else if (within(code, "Z72.0", "Z72.2")) {
                const bool allowed = disp == 1 || disp == 8 || disp == 3 || disp == 9 || disp == 10 ||
                                     (rm >= "202404" && psycho);
                if (!allowed) err(r, rm >= "202404" ? 2119 : 1449, S());
            } else if (within(code, "Z55", "Z56") || within(code, "Z59", "Z65") ||
                       (within(code, "Z70", "Z76") && !begins(code, "Z76.2")) || begins(code, "Z81") ||
                       begins(code, "Z86.4") || begins(code, "Z86.5")) {
                if (!(psycho && rm >= "202404")) err(r, 2120, S());
            }
            // The full result is read only for a code of death, the only case that shows it.
            const bool death_code = usl != 0 && listed(code, kDeath);
            const long full = death_code ? 100 * usl + n("RSLT") : 0;
            // A code of death is at fault when its result is not one of kDeathResults: "I46.1"
            // with `USL_OK` 1 and `RSLT` 1 gives 101 and is reported, with `RSLT` 5 it gives 105
            // and passes.
            const bool death =
                death_code && std::find(kDeathResults.begin(), kDeathResults.end(), full) == kDeathResults.end();
            const std::string& purpose = s.tariff_purpose;
            // One chain from here to the end of the mode 1 tests: the first branch whose condition
            // holds ends it, even when that branch finds nothing wrong.
            if (stac(r) && n("OVER_BASE") == 1 && Num::val(row->over_base) != Num(1)) {
                err(r, 558);
            } else if (detail == 3 || s.LDIALSLUCH) {
                if (usl == 1) {
                    const Value beds = s.AHISTORY.at(17);
                    const std::string guid3 = text::alltrim(text_of("GUID3"));
                    // The service record points to its bed by `GUID3`; an index of 0 means that no
                    // bed was matched, and then nothing is compared. For the groups "st18.001" and
                    // "st18.002" the code must equal the bed's own, for any other group it must be
                    // "N18.5".
                    if (const std::size_t i = ksg_bed_index(beds).of_guid1(guid3)) {
                        const Value bed = beds.at(i);
                        const std::string ksg = text::alltrim(bed.at(22).text());
                        const std::string bed_mkb = text::alltrim(bed.at(14).text());
                        if (ksg == "st18.001" || ksg == "st18.002") {
                            if (code != bed_mkb)
                                err(r, 1366,
                                    "(на записи по услуге диализа - '"_cp + clean_text(code) +
                                        "', на койке, на которой применена услуга диализа - '"_cp + clean_text(bed_mkb) +
                                        "')");
                        } else if (code != "N18.5") {
                            err(r, 1367);
                        }
                    }
                } else if (code != "N18.5") {
                    err(r, 811);
                }
            } else if (pl == 7 && has(s.CPARAM_EX, "{NEOTLOG=1}") && begins(code, "Z")) {
                err(r, 929);
            } else if (rm >= "202204" && death) {
                err(r, 1181, "(RSLT=" + str(Num(full), 3) + ")");
            } else if (rm >= "202202" && (pl == 1 || pl == 2) && disp == 0 && !s.LDIAL && !s.LEKO_STEP5 &&
                       !s.LSCHOOL_DIAB && purpose == "Л "_cp && begins(code, "Z")) {
                err(r, 1165);
            } else if (rm >= "202202" && (pl == 1 || pl == 2) && disp == 0 && !s.LDIAL && !s.LEKO_STEP5 &&
                       !s.LSCHOOL_DIAB && purpose == "П "_cp && !begins(code, "Z")) {
                err(r, 1166);
            } else if (rm < "202204" && death) {
                err(r, 1181, "(RSLT=" + str(Num(full), 3) + ")");
            }
        }
        if (mode >= 1) {
            if (begins(code, "P")) {
                const Date birth = d("DATE"), post = d("DATE_POST");
                // Needs both dates; a patient who has reached the age of one at `DATE_POST` may
                // not have a code beginning with "P".
                if (!birth.empty() && !post.empty() && FCALAGE(birth, post) >= 1)
                    err(r, mode == 1 ? 1763 : mode == 2 ? 1765 : 1767, L() + " (Date_Post=" + post.dtoc() + ")");
            }
            if (rm < "202306" && begins(code, "O") && male) err(r, mode == 1 ? 1764 : mode == 2 ? 1766 : 1768, L());
            // Fixed ranges decide on sex up to 202305; from 202306 the tags in the book row take
            // over below, so the two never judge the same record.
            if (rm >= "202202" && rm < "202306") {
                if (male && within(code.substr(0, 3), "C51", "C58")) err(r, mode == 1 ? 1847 : mode == 2 ? 1848 : 1849, L());
                if (female && within(code.substr(0, 3), "C60", "C63")) err(r, mode == 1 ? 1850 : mode == 2 ? 1851 : 1852, L());
            }
        }
        // Unlike the ranges above, this covers mode 0 too. "{W=1}" refuses `SEX` 0 and "{W=2}"
        // refuses `SEX` 1; a row without either tag suits both.
        if (rm >= "202306" && ((has(row->param_ex, "{W=1}") && female) || (has(row->param_ex, "{W=2}") && male)))
            err(r, mode == 0 ? 1973 : mode == 1 ? 1974 : mode == 2 ? 1975 : 1976, L());
        if (mode == 1 && poly(r) && n("OBR_VIS") == 1 && s.LCOVID19 && !begins(code, "U07.1") && !begins(code, "U07.2"))
            err(r, 1853, L());
        // A row with `ITEMS` other than 0 is refused, except for `NVID` 4, for `USL_OK` 0 and, in
        // outpatient files with `USL_OK` 3, for rule months before 202411.
        if (row->items != 0 && r.NVID != 4 && usl != 0 && !(poly(r) && usl == 3 && rm < "202411")) err(r, 285, L());
    }
    if (mode == 1) {
        const int code = spec_bound_code(r, s);
        // An empty code or date would make CHSPECMKB return 0, but both have been ruled out above,
        // so 2 here means that the pair has no valid row.
        if (code != 0 && CHSPECMKB(n("COD_SPEC"), value, s.DDATE_END) == 2) err(r, code);
    }
}

void CHECKMKB(Reception& r, RecordState& s) {
    // Kept as texts that stay where they are, so the record's fields are found by where the names stand.
    static const std::array<std::string, 4> kFields{"COD_MKB0", "COD_MKB", "COD_MKB1", "COD_MKB2"};
    // The place of the name in the array is the mode, so reordering the names would apply the
    // wrong rules to the fields. An error in one field does not stop the next.
    for (int mode = 0; mode < 4; ++mode) check_mkb(r, s, mode, kFields[static_cast<std::size_t>(mode)]);
}

void CHCROSSMKB(Reception& r, RecordState&) {
    const std::string m = t("COD_MKB");
    if (m.empty()) return;
    const std::string mkb1 = text::rtrim(text_of("COD_MKB1")), mkb2 = text::rtrim(text_of("COD_MKB2"));
    // A search within the text, so a main diagnosis "I11" is also found in a list that holds
    // "I11.9".
    if (mkb1.find(m) != std::string::npos) err(r, 739, "(" + clean_text(mkb1) + ")");
    if (mkb2.find(m) != std::string::npos) err(r, 740, "(" + clean_text(mkb2) + ")");
    const auto codes = FSTR2MAS2(mkb1);
    // One error for each shared code. The code is quoted only when the first list has several,
    // since otherwise the list shown already names it. Empty items are skipped because an empty
    // text would be found anywhere.
    for (const std::string& c : codes)
        if (!c.empty() && mkb2.find(c) != std::string::npos)
            err(r, 1586,
                ": " + (codes.size() > 1 ? " '" + clean_text(c) + "'" : std::string()) + " (Cod_Mkb1='" +
                    clean_text(mkb1) + "'), (Cod_Mkb2='" + clean_text(mkb2) + "')");
}

namespace {
// FDS_ONKO of a code's text, read without copying it.
bool ds_onko(std::string_view mkb) {
    const std::string_view m = trim_blanks(mkb);
    // The third character is cut off with the rest, so "D47.3" is compared as "D47" and is taken,
    // while "D48" is not.
    return m.substr(0, 1) == "C" || m.substr(0, 2) == "D0" ||
           (m.size() >= 3 && m.substr(0, 3) >= "D45" && m.substr(0, 3) <= "D47");
}
}  // namespace

bool FDS_ONKO(const std::string& mkb) { return ds_onko(mkb); }

void FDS_ONKO(Reception&, RecordState& s) { s.LDS_ONKO = ds_onko(text_of("COD_MKB")); }

void PCHC_ZAB(Reception& r, RecordState&) {
    const long usl = n("USL_OK"), c_zab = n("C_ZAB");
    const std::string m = t("COD_MKB");
    const bool visit = usl == 3 && n("DISP_TYP") == 0, bed = usl == 1 || usl == 2;
    // Codes beginning with "Z" or "U11" need no character, nor do records that are neither a visit
    // outside `DISP_TYP` nor a bed.
    const bool expected = (visit || bed) && !begins(m, "Z") && !begins(m, "U11");
    // The comment is made only for an error raised.
    auto comment = [&] { return "(C_Zab=" + shown("C_ZAB") + ")"; };
    if (c_zab == 0) {
        // A visit must have the character for any expected code, a bed only for an oncological
        // one: with `USL_OK` 1 an empty `C_ZAB` passes for "I10" and gives 1786 for "C50.1".
        if (expected && (visit || FDS_ONKO(m))) err(r, 1786, comment());
        return;
    }
    if (!expected) {
        err(r, r.NVID == 4 ? 1374 : 1787, comment());
        return;
    }
    // Whether the book has the character is kept by its code (see BookMemo).
    static BookMemo<long, bool> characters;
    // Only the number is searched for, not a date. If the book is not open the answer is false and
    // the record gets 1345.
    const bool known = characters.get(c_zab, [c_zab] {
        dbf::Area* v027 = book_area("V027");
        if (!v027) return false;
        dbf::KeepPlace keep(v027);
        return dbf::seek_in(v027, 1, Value(str(Num(c_zab), 1)));
    });
    if (!known) err(r, 1345, comment());
}

void PCHDS1_PR(Reception& r, RecordState&) {
    if (n("DS1_PR") == 0) return;
    const std::string comment = "(Ds1_Pr=" + shown("DS1_PR") + ")";
    // A missing main diagnosis is reported before a wrong value, and only one of the two errors is
    // raised.
    if (blank_field("COD_MKB")) err(r, 1071, comment);
    else if (n("DS1_PR") != 1) err(r, 989, comment);
}

void PCHDS_ONK(Reception& r, RecordState&) {
    const long v = n("DS_ONK");
    if (v == 0) return;
    const std::string comment = "(Ds_Onk=" + shown("DS_ONK") + ")";
    // The place of the flag is judged before its value, so a value of 2 on a record with `DETAIL`
    // 3 gives 1507 alone. The value 1 passes where the flag may stand.
    if (n("DETAIL") == 3) err(r, 1507, comment);
    else if (n("P_OTK") != 0 && n("DISP_TYP") != 0) err(r, 1508, comment);
    else if (v > 1) err(r, 1237, comment);
}

}  // namespace tarvel::intake::controls
