/*
 * Checks the coded fields of a record against values worked out from its other fields, the flags
 * and tags of `RecordState` and the books. A typical check settles the expected value together
 * with the error code that reports a different one, and calls `err` on a mismatch. Some functions
 * also write: `PCHKVAL` and `health_group` put fields, `FCHECKPLAC` clears `place_valid` and
 * `FERRHMP` fills the note. The lookups of places, specialties, results and result rules are kept
 * in memos. The flags and tags must be set for the record before these checks run.
 */
#include "intake/controls/codes.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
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

// Blanks around the stored purpose do not count, so a field holding "К " answers to "К".
bool purpose_is(std::string_view code) { return trim_blanks(text_of("PURPOSE")) == code; }
bool one_of(long v, std::initializer_list<long> vs) { return std::find(vs.begin(), vs.end(), v) != vs.end(); }
std::string num_t(long v) { return std::to_string(v); }

// The date is on or after that day.
bool date_from(Date d, int y, int m, int day = 1) { return !d.empty() && d >= Date::ymd(y, m, day); }

// The row of the place book for a place (0 when none), with its kind of care and comment; kept by place
// (see BookMemo). What it gives holds until the next call.
struct PlaceRow {
    std::uint32_t row = 0;
    long funicum = 0;
    std::string comment;
};
const PlaceRow& place_row(long pl) {
    static BookMemo<long, PlaceRow> known;
    // A missing book and a missing place both give the default row with `row` 0, and that answer
    // is kept like any other.
    return known.get(pl, [pl] {
        PlaceRow out;
        dbf::Area* plac = book_area("PLAC");
        if (!plac) return out;
        dbf::KeepPlace keep(plac);
        plac->set_order(1);
        // Places are sought right-aligned in two positions: place 5 as " 5".
        if (!plac->seek(Value(str(Num(pl), 2)))) return out;
        out.row = plac->recno();
        out.funicum = fld::n(plac, "FUNICUM");
        out.comment = text::rtrim(get(plac, "COMMENT").text());
        return out;
    });
}

// The specialty's `TYPED` and `FUNICUM` (the row of `DOC` stays where it was); nullopt when it is missing.
struct DocRow {
    long typed = 0, funicum = 0;
};
std::optional<DocRow> doc_row(long spec) {
    static BookMemo<long, std::optional<DocRow>> known;
    return known.get(spec, [spec]() -> std::optional<DocRow> {
        dbf::Area* doc = book_area("DOC");
        if (!doc) return std::nullopt;
        dbf::KeepPlace keep(doc);
        doc->set_order(1);
        if (!doc->seek(Value(str(Num(spec), 4)))) return std::nullopt;
        return DocRow{fld::n(doc, "TYPED"), fld::n(doc, "FUNICUM")};
    });
}

// The V009 name of the record's result (conditions in 2 positions + result in its field's width).
std::optional<std::string> result_name() {
    static BookMemo<std::string, std::optional<std::string>> known;
    // Kept by the conditions and the bytes of the result: the text sought depends on nothing else while the
    // areas, and so the memo, stay as they are.
    const long usl = n("USL_OK");
    dbf::Area* a;
    const int pos = src_pos(a, "RSLT");
    // With conditions 3 the memo key is "3:" followed by the raw bytes of the field. The colon
    // keeps the number apart from those bytes, and without the field the key is just "3:".
    std::string kept = std::to_string(usl) + ':';
    if (pos) kept.append(a->bytes(pos));
    return known.get(kept, [usl]() -> std::optional<std::string> {
        const std::string key = str(Num(usl), 2) + shown("RSLT");
        dbf::Area* v = book_area("V009");
        if (!v) return std::nullopt;
        dbf::KeepPlace keep(v);
        v->set_order(1);
        if (!v->seek(Value(key))) return std::nullopt;
        return text::rtrim(get(v, "RMPNAME").text());
    });
}

}  // namespace

// ---- conditions, payment method, kind and form of care

void PCHUSL_OK(Reception& r, RecordState& s) {
    // `want` and `code` are set in pairs: the conditions expected and the error that reports
    // others. The code therefore follows the expected value, not the one found in the record.
    long want = 0;
    int code = 1498;
    switch (r.NVID) {
        case 1: place() == 6 ? (want = 2, code = 1497) : (want = 3, code = 1498); break;
        case 2: purpose_is("К"_cp) ? (want = 1, code = 1372) : (want = 2, code = 1497); break;
        case 3: {
            const std::string v = tag_value(s.CPARAM_EX, "{USL_OK=");
            // A tag value of "1" makes 1 the expected conditions; without the tag 3 is expected.
            want = v.empty() ? 3 : Num::val(v).to_int();
            code = 1589;
            break;
        }
        case 4: want = 4, code = 1493; break;
        default: return;
    }
    if (n("USL_OK") != want) err(r, code, "(Usl_Ok=" + shown("USL_OK") + ")");
}

void PCHIDSP(Reception& r, RecordState& s) {
    const long usl = n("USL_OK"), detail = n("DETAIL");
    const YearMonth vip = YearMonth::of(d("DATE_VIPIS"));
    const bool over = n("OVER_BASE") != 0;
    // -1 means that no rule applies and nothing is compared. 0 can't serve for that, because it is
    // a real expectation: a bed under conditions 1 that is neither КСГ, high-tech nor over base
    // must carry 0.
    long want = -1;
    if (r.NVID == 3) want = 28;
    else if (r.NVID == 4) want = s.LEVAC ? 24 : 36;
    else if (usl == 3) {
        // Without the `LPU` book `master` stays 0, so payment method 25 is not expected and the
        // choice falls to the visit and dialysis rules below.
        long master = 0;
        if (dbf::Area* lpu = book_area("LPU")) master = fld::n(lpu, "MASTER");
        if (s.LMASTER2 && master != 0) want = 25;
        else if (n("DISP_TYP") != 0 || n("OBR_VIS") != 0) want = 30;
        else if (s.LDIAL) want = 28;
        else want = 29;
    } else if (usl == 1) {
        if (detail == 3) want = s.LDIALKSG ? 33 : 28;
        else if (s.LKSG) want = 33;
        else if (s.LHMP || over) want = 32;
        else want = 0;
    } else if (usl == 2) {
        // The first matching branch decides, so a КСГ bed expects 33 whatever the month. For a bed
        // with neither КСГ nor over base the month matters: 202209 expects 32, 202303 expects 28
        // even when `LHMP` is set, and 202401 expects 32 with `LHMP` but 28 without it.
        if (detail == 3) want = s.LDIALKSG ? 33 : 28;
        else if (s.LKSG) want = 33;
        else if (over) want = 32;
        else if (s.LHMP && vip >= "202401") want = 32;
        else if (vip >= "202207" && vip < "202301") want = 32;
        else want = 28;
    }
    if (want < 0 || n("IDSP") == want) return;
    err(r, 1411,
        "IdSp=\"" + shown("IDSP") + cp("\", д.б. \"") + str(Num(want), 2) +
            (r.NVID == 3 || r.NVID == 4 ? std::string() : "\" (USL_OK=" + shown("USL_OK") + ")"));
}

void PCHVIDPOM(Reception& r, RecordState& s) {
    const long usl = n("USL_OK"), detail = n("DETAIL"), typ = n("DISP_TYP"), vidpom = n("VIDPOM");
    const std::string& tags = s.CPARAM_EX;
    const bool dispensary = typ != 0;
    const YearMonth rm = rule_month_of(s);
    // As the branches run from the particular to the general, `LHMP` settles the kind of care
    // before the file kind is looked at. A branch that returns leaves the field unchecked.
    long want = 0;
    int code = 567;
    if (s.LHMP) want = 32, code = 327;
    else if (stac(r)) want = 31, code = 1477;
    else if (r.NVID == 3) {
        if (usl == 3) want = 13, code = 1543;
        else if (usl == 1) want = 31, code = 1592;
        else return;
    } else if (r.NVID == 4) {
        has(tags, "{TERAP=1}") ? (want = 2, code = 1476) : (want = 21, code = 1475);
    } else if (poly(r)) {
        // Here 0 is the expected value: such a line must carry no kind of care, so a filled field
        // is reported with 1480.
        if (detail == 2 || ((detail == 1 || detail == 4) && blank_field("IDDOCT"))) want = 0, code = 1480;
        else if (place() == 6 && has(tags, "{EKO=1}")) want = 31, code = 1487;
        else if (s.tele) want = 14, code = 1654;
        else {
            const bool case_record = dispensary && detail == 0;
            // The tags outrank the record's own `KVAL`, and so does being a case record. A case
            // record without a tag counts as "В" even if its field says otherwise.
            std::string kval = has(tags, "{KVAL=Ф}"_cp) ? std::string("Ф"_cp)
                               : has(tags, "{KVAL=В}"_cp) || case_record ? std::string("В"_cp)
                                                                           : t("KVAL");
            // For example, a case record of `DISP_TYP` 1 without tags gives "В" and counts as a
            // therapist's, so 12 is expected; a mismatch raises 1481 up to February 2024 and 2070
            // from March 2024. With `DISP_TYP` 10 and no `{TERAP=1}` it goes on to the later
            // branches.
            const bool therapist = has(tags, "{TERAP=1}") || (case_record && typ != 10);
            // For `{NEOTLOG=1}` both 12 and 13 are acceptable. This is done by expecting the
            // recorded value itself when it is one of them, and 12 otherwise.
            if (kval == "Ф"_cp) want = 11, code = dispensary ? 1482 : 1485;
            else if (therapist) want = 12, code = dispensary ? (rm >= "202403" ? 2070 : 1481) : 1484;
            else if (has(tags, "{NEOTLOG=1}")) want = vidpom == 12 || vidpom == 13 ? vidpom : 12, code = 1488;
            else want = 13, code = dispensary ? (rm >= "202403" ? 2071 : 1483) : 1486;
        }
    } else {
        return;
    }
    if (vidpom == want) return;
    // An empty field gets the general code 567 in place of the code of the rule that expected a
    // value.
    if (vidpom == 0) err(r, 567);
    else err(r, code, " (VidPom=" + num_t(vidpom) + ")");
}

void PCHFOR_POM(Reception& r, RecordState& s) {
    const long form = n("FOR_POM"), usl = n("USL_OK"), over = n("OVER_BASE");
    // The comment is made only for an error raised.
    auto comment = [&] { return "(For_Pom='" + shown("FOR_POM") + "')"; };
    // The rules below count on a form of 1, 2 or 3, so any other value is reported and the check
    // ends here.
    if (form < 1 || form > 3) {
        err(r, 515, comment());
        return;
    }
    const bool from_2022 = date_from(s.DDATE_END, 2022, 2);
    // The round-the-clock rule: the codes of a wrong form and of one before February 2022.
    auto beds = [&](int code_new, int code_old) -> std::pair<long, int> {
        // A bed with `OVER_BASE` 1 or 2 must have form 3. This is tested first, since the next
        // line would accept form 1 as well.
        if (over == 1 || over == 2) return {3, 560};
        // An acceptable form is returned as its own expectation, so the comparison at the end
        // passes. Form 2 is accepted from 1 February 2022; with an earlier or empty end date 1 is
        // expected instead.
        if (form == 1 || form == 3 || (form == 2 && from_2022)) return {form, 0};
        return {1, from_2022 ? code_new : code_old};
    };
    // The recorded form is the starting expectation, so a record that meets no branch below
    // passes.
    std::pair<long, int> want{form, 0};
    if (poly(r)) want = has(s.CPARAM_EX, "{NEOTLOG=1}") ? std::pair<long, int>{2, 1492}
                                                          : std::pair<long, int>{3, usl == 2 ? 1499 : 1491};
    else if (stac(r)) want = usl == 1 ? beds(1911, 1490) : std::pair<long, int>{3, 1499};
    else if (r.NVID == 3) {
        if (usl == 3) want = {3, 1563};
        else if (usl == 1) want = beds(1912, 1635);
        else return;
    } else if (r.NVID == 4) want = form == 3 ? std::pair<long, int>{1, 1500} : std::pair<long, int>{form, 0};
    if (form != want.first) err(r, want.second, comment());
}

// ---- purpose of a visit

std::string FDEFP_CEL(long pl, const std::string& purpose, const std::string& mkb, long obr_vis, long pr_d_n,
                      const std::string& tags, Date rule_date, const std::string& p_cel, long typed) {
    const std::string p = text::alltrim(purpose);
    // The order of the tests is the rule: a record with several matching tags gets the purpose of
    // the first. A dated rule is passed over while the rule date is empty or before its start.
    if (obr_vis == 0) {
        if (has(tags, "{NEOTLOG=1}")) return "1.1";
        if (date_from(rule_date, 2024, 1) && has(tags, "{SCHOOL_DIAB=1}")) return "1.4";
        if (date_from(rule_date, 2024, 1) && has(tags, "{REABIL=2}")) return "3.2";
        if (date_from(rule_date, 2024, 3) && has(tags, "{PSYCHOLOG=1}")) return "1.5";
        // Outside `typed` 1 three purposes are allowed. A recorded value among them is returned,
        // so the caller finds it equal. Otherwise the whole list comes back, which matches no
        // single purpose and which the caller recognises by its length.
        if (date_from(rule_date, 2024, 7) && has(tags, "{DN=2}")) {
            if (typed == 1) return "1.8";
            const std::string v = text::alltrim(p_cel);
            return v == "1.3" || v == "4.1" || v == "4.2" ? v : "1.3, 4.1, 4.2";
        }
        // Place 2 with purpose "П" gives "2.3" when `{CZ=1}` is present and "2.5" otherwise. Place
        // 7 with a diagnosis starting with "Z" gives "2.3" or "2.6".
        if (((pl == 1 || pl == 2) && p == "П"_cp) || (pl == 7 && !mkb.empty() && mkb[0] == 'Z'))
            return has(tags, "{CZ=1}") ? "2.3" : pl == 2 ? "2.5" : "2.6";
        // 0 and 3 are the two values of `PR_D_N` that do not lead to "1.3".
        if (pr_d_n != 0 && pr_d_n != 3) return "1.3";
        return pl == 2 ? "1.2" : "1.0";
    }
    // When `OBR_VIS` is not 0, `PR_D_N` counts for rule dates before 2020 alone. An empty date
    // skips this line, as it would otherwise have to be taken for an old one.
    if (!rule_date.empty() && rule_date < Date::ymd(2020, 1, 1) && pr_d_n != 0 && pr_d_n != 3) return "1.3";
    if (pl == 2) return "1.2";
    return obr_vis == 2 ? "1.0" : "3.0";
}

void PCHP_CEL(Reception& r, RecordState& s) {
    const YearMonth rm = rule_month_of(s);
    // From August 2024 the field is also due for `NVID` 3 and for dialysis records; before that
    // both have to leave it blank.
    const bool applies = n("USL_OK") == 3 && n("DISP_TYP") == 0 && (poly(r) || (r.NVID == 3 && rm >= "202408")) &&
                         (!s.LDIAL || rm >= "202408");
    // The comment is made only for an error raised.
    auto shown_pcel = [&] { return "(P_Cel='" + shown("P_CEL") + "'"; };
    if (!applies) {
        if (!blank_field("P_CEL")) err(r, rm >= "202408" ? 2169 : 1308, shown_pcel() + ")");
        return;
    }
    const auto doc = doc_row(n("COD_SPEC"));
    // The rules are dated by the first day of the rule month, not by the record's own dates. Month
    // 202407 becomes 1 July 2024 and reaches the `{DN=2}` rule, while 202406 does not.
    const Date first = rm.empty() ? Date() : Date::ymd(rm.year(), rm.month(), 1);
    const Value pcel = f("P_CEL");
    const std::string want = FDEFP_CEL(place(), f("PURPOSE").text(), t("COD_MKB"), n("OBR_VIS"), n("PR_D_N"),
                                       s.CPARAM_EX, first, pcel.text(), doc ? doc->typed : 0);
    if (pcel.text() == want) return;
    // A single purpose such as "1.3" has three characters, so a longer text is the list of allowed
    // values and the message is worded as a choice.
    const bool list = want.size() > 3;
    err(r, 1183, shown_pcel() + cp(", д.б. ") + (list ? cp("указано одно из значений '") : "'") + want + "')");
}

// ---- place of care

void FCHECKPLAC(Reception& r, RecordState& s) {
    const long pl = place();
    const PlaceRow& book = place_row(pl);
    // Used as `return fail(...)`, it ends the check at the first broken rule, so a record gets at
    // most one place error. Clearing `place_valid` tells other code, through the shared state,
    // that the place did not pass.
    auto fail = [&](int code, const std::string& comment) {
        err(r, code, comment);
        s.place_valid = false;
    };
    if (!book.row) return fail(53, "(Place=" + shown("PLACE") + ")");
    const long funicum = book.funicum;
    const std::string& comment = book.comment;
    // The comments are made only for an error raised.
    auto label = [&] { return "Place=" + shown("PLACE") + " '" + comment + "'"; };
    auto with_purpose = [&] { return "(" + label() + ", Purpose=" + shown("PURPOSE") + ")"; };
    // The two are tied in both directions for a hospital record: a `{REANIM=` tag requires purpose
    // "К" at place 14, and with `DETAIL` 0 such a place requires the tag.
    const bool reanim = has(s.CPARAM_EX, "{REANIM="), k14 = purpose_is("К"_cp) && pl == 14;
    if (poly(r) && (funicum > 3 || pl == 3)) return fail(54, "(" + label() + ")");
    if (stac(r) && pl != 5 && pl != 14) return fail(55, "(" + label() + ")");
    if (stac(r) && reanim && !k14) return fail(57, with_purpose());
    if (stac(r) && !reanim && n("DETAIL") == 0 && k14) return fail(58, with_purpose());
    if (r.NVID == 3 && pl != 10) return fail(273, "(" + label() + ")");
    if (r.NVID == 4 && pl != 20) return fail(274, "(" + label() + ")");
    // This comes last because it compares two books, not the record with a rule: the place and the
    // specialty must agree on `FUNICUM`. A specialty missing from the book is passed over here.
    if (const auto doc = doc_row(n("COD_SPEC")); doc && doc->funicum != funicum)
        fail(1702, "(" + label() + cp(", в Place.dbf поле Funicum=") + num_t(funicum) +
                       cp(", в Special.dbf поле Funicum=") + num_t(doc->funicum) + ")");
}

// ---- qualification and payment model

void PCHKVAL(Reception& r, RecordState& s) {
    // The put comes before the reads below, so the brigade rule judges the qualification just
    // written. An empty or single-blank qualification leaves the field as it is.
    if (s.qualification != " " && !s.qualification.empty()) put("KVAL", Value(s.qualification));
    if (r.NVID != 4) return;
    const std::string brig = t("SP_BRIG"), kval = t("KVAL");
    // The parity rule needs a number, so an empty brigade or one with any character other than a
    // digit is not judged.
    if (brig.empty() || !std::all_of(brig.begin(), brig.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    // The last digit is enough for parity. Brigade 12 is even: "В" raises 1626 and "Ф" passes; for
    // brigade 13 it is the other way round.
    const bool even = (brig.back() - '0') % 2 == 0;
    if ((kval == "В"_cp && even) || (kval == "Ф"_cp && !even))
        err(r, 1626, "(Sp_Spec=" + shown("SP_SPEC") + ", Sp_Brig=" + shown("SP_BRIG") + ")");
}

void PCHMODEL_ID(Reception& r, RecordState& s) {
    if (!(s.LKSG || (n("DETAIL") == 3 && s.LDIALKSG))) return;
    struct From {
        int y, m;
        long model;
    };
    // The rows must stay in ascending order of date, because the loop below keeps the last one
    // that has begun. A new model is added at the end, with the array size raised.
    static constexpr std::array<From, 10> kModels{{{2016, 10, 4}, {2017, 1, 5}, {2018, 1, 6}, {2019, 1, 7},
                                                   {2020, 1, 8}, {2021, 1, 9}, {2022, 1, 10}, {2023, 1, 11},
                                                   {2024, 1, 12}, {2025, 1, 13}}};
    // 3 holds for discharges before October 2016 and for an empty end date. A discharge on 15
    // March 2023 passes the rows up to 2023 and ends with 11.
    long want = 3;
    for (const auto& m : kModels)
        if (date_from(s.DDATE_END, m.y, m.m)) want = m.model;
    const long model = n("MODEL_ID");
    if (model == want) return;
    const std::string comment = "(MODEL_ID=" + shown("MODEL_ID") + ")";
    err(r, 1168, comment);
    // A wrong model from 1 to 9 raises a second error besides 1168, both with the same comment.
    if (model >= 1 && model <= 9) err(r, 1921, comment);
}

// ---- result and health group

std::string FDEFRSLT() {
    const auto name = result_name();
    return "(Rslt=" + shown("RSLT") + (name ? " - \"" + *name + "\"" : std::string()) + ")";
}

namespace {

// The rule table of outpatient results (`RSLTVLD`): the allowed results of the first matching row.
// `label` makes the comment of an error raised.
void outpatient_result_rules(Reception& r, RecordState& s, const auto& label) {
    const long pl = place(), obr = n("OBR_VIS");
    const bool single = obr == 0;
    // Kind 0 remains for places other than 1, 2 and 7, and is sought in the table like the others.
    int typ = 0;
    std::string param;
    std::string cnt = "0";
    // The count is reduced to the three values the rules know: "0" for a single visit, "1" for one
    // visit of a case and "2" for any other number.
    if (!single) cnt = n("CNT_VISIT") == 1 ? "1" : "2";
    if (pl == 1 || pl == 2) {
        if (single && purpose_is("П"_cp)) typ = 1;
        else if (single && has(s.CPARAM_EX, "{NEOTLOG=1}")) typ = 2;
        else if (single) {
            // One tag at most becomes the criterion. For a single visit the `LKDC` flag wins, then
            // the first tag present in the order of the list, so a record with both `{PRIEMP=1}`
            // and `{EKO=1}` is judged as `{PRIEMP=1}`.
            typ = 3;
            if (s.LKDC) param = "{KDC=1}";
            else
                for (const char* tag : {"{TRAUMP=1}", "{PRIEMP=1}", "{EKO=1}"})
                    if (has(s.CPARAM_EX, tag)) {
                        param = tag;
                        break;
                    }
        } else {
            typ = 4;
            if (has(s.CPARAM_EX, "{KDC=1}")) param = "{KDC=1}";
            else if (has(s.CPARAM_EX, "{EKO=1}")) param = "{EKO=1}";
        }
    } else if (pl == 7) {
        const std::string z = t("COD_MKB");
        if (single && !z.empty() && z[0] == 'Z') typ = 1;
        else if (single && has(s.CPARAM_EX, "{NEOTLOG=1}")) typ = 2;
        else typ = single ? 3 : 4;
    }
    const std::string_view funicum = pl == 1 || pl == 2 ? "1" : pl == 7 ? "3" : "*";
    // The rows read for the same kind, criteria and date give the same answer: it is kept (see BookMemo).
    struct Scan {
        std::vector<std::string> unknown;  // criteria names the rows use that are not known, in turn
        std::optional<std::string> allowed;
        std::vector<std::string> results;  // the items of `allowed`, trimmed
    };
    static BookMemo<std::string, Scan> scans;
    // The key is made in one text kept from record to record: the kind, the date, then each criterion after
    // its length, the fields by their bytes (what a field shows depends on nothing else while the areas,
    // and so the memo, stay as they are).
    auto bytes_of = [](std::string_view name) {
        dbf::Area* a;
        const int p = src_pos(a, name);
        return p ? a->bytes(p) : std::string_view();
    };
    static std::string scan_key;
    // The lengths keep neighbouring values from running together: "1" and "23" give "1:12:23",
    // while "12" and "3" give "2:121:3". Whatever the scan below reads of the record must be part
    // of this key, or one record would get the answer of another.
    scan_key.assign(1, static_cast<char>('0' + typ)).append(s.DDATE_END.dtos());
    for (const std::string_view v : {bytes_of("COD_LPU"), funicum, std::string_view(cnt), std::string_view(param),
                                     bytes_of("PR_D_N")})
        scan_key.append(std::to_string(v.size())).append(1, ':').append(v);
    const Scan& scan = scans.get(scan_key, [&] {
        struct Criterion {
            std::string_view name;
            std::string value;
        };
        const Criterion criteria[5] = {
            {"COD_LPU", text::alltrim(shown("COD_LPU"))},
            {"FUNICUM", std::string(funicum)},
            {"CNT_VIS", cnt},
            {"PARAM_EX", param},
            {"PR_D_N", shown("PR_D_N")},
        };
        Scan out;
        dbf::Area* book = book_area("RSLTVLD");
        if (!book) return out;
        dbf::KeepPlace keep(book);
        book->set_order(1);
        const std::string key = str(Num(typ), 2);
        // Rows of one kind stand together in the index, so the walk stops at the first row of
        // another kind. The order of the rows matters, as the first match decides.
        for (bool more = book->seek(Value(key)); more && !book->eof() && str(Num(fld::n(book, "TYP")), 2) == key;
             more = book->skip()) {
            // A blank bound leaves that side open and both bounds are inclusive. A record without
            // an end date matches no row.
            const Date beg = fld::date(book, "DATE_BEG"), end = fld::date(book, "DATE_END");
            if (s.DDATE_END.empty() || (!beg.empty() && beg > s.DDATE_END) || (!end.empty() && end < s.DDATE_END))
                continue;
            bool match = true;
            // The conditions are filled from the first one on: a blank one ends the list, and a
            // row whose first condition is blank matches every record within its dates.
            for (int i = 1; i <= 5 && match; ++i) {
                const std::string cond = text::rtrim(fld::text(book, "COND" + std::to_string(i)));
                if (cond.empty()) break;
                // "PR_D_N=1,2" splits into the name and the list "1,2". A condition without "=",
                // or with nothing after it, accepts any value of a known criterion.
                const auto eq = cond.find('=');
                const std::string name = cond.substr(0, eq), list = eq == std::string::npos ? "" : cond.substr(eq + 1);
                const std::string* value = nullptr;
                for (const auto& c : criteria)
                    if (c.name == name) value = &c.value;
                // An unknown name rules the row out. It is only noted here, since errors raised
                // inside the memo's function would appear for the first record and be lost for
                // later ones with the same key.
                if (!value) {
                    out.unknown.push_back(name);
                    match = false;
                    break;
                }
                if (list.empty() || list == *value) continue;
                bool in = false;
                // Splits the list at the commas. At the last item `b` is set to the length, so `a`
                // passes it and the loop ends. Items are compared with their blanks, unlike the
                // results below, which are trimmed.
                for (std::size_t a = 0, b; a <= list.size(); a = b + 1) {
                    b = list.find(',', a);
                    if (b == std::string::npos) b = list.size();
                    if (list.substr(a, b - a) == *value) in = true;
                }
                match = in;
            }
            if (match) {
                out.allowed = text::alltrim(fld::text(book, "RSLT"));
                const std::string& allowed = *out.allowed;
                for (std::size_t a = 0, b; a <= allowed.size(); a = b + 1) {
                    b = allowed.find(',', a);
                    if (b == std::string::npos) b = allowed.size();
                    out.results.push_back(text::alltrim(allowed.substr(a, b - a)));
                }
                // The first matching row is final, even if the record's result turns out not to be
                // among those it allows.
                break;
            }
        }
        return out;
    });
    // Raised from the kept scan, so each record that uses it gets these errors, not just the one
    // that caused the table to be read.
    for (const std::string& name : scan.unknown)
        err(r, 1040, cp("неучтенное \"Имя_критерия\" <") + clean_text(name) + "> " +
                         (single ? "(" : "(CNT_VISIT=" + shown("CNT_VISIT") + ", ") + "PR_D_N=" + shown("PR_D_N") + ")");
    const std::optional<std::string>& allowed = scan.allowed;
    // Without a matching row, or without the table, there is nothing to compare the result with,
    // so the missing rule is reported and the result itself is not judged.
    if (!allowed) {
        err(r, 1040, (single ? std::string() : "CNT_VISIT=" + shown("CNT_VISIT") + ", ") + "PR_D_N=" + shown("PR_D_N"));
        return;
    }
    const std::string res = text::alltrim(shown("RSLT"));
    const bool in = std::find(scan.results.begin(), scan.results.end(), res) != scan.results.end();
    if (!in)
        err(r, 921, label() + (single ? std::string() : ", (CNT_VISIT=" + shown("CNT_VISIT") + ")") +
                        (n("RSLT") == 14 ? ", (PR_D_N=" + shown("PR_D_N") + ")" : std::string()));
}

struct Group {
    long rslt;
    const char* gz;
};

// The health group of the result in a table, or nullptr.
const char* group_of(long rslt, std::initializer_list<Group> table) {
    for (const auto& g : table)
        if (g.rslt == rslt) return g.gz;
    return nullptr;
}

void health_group(Reception& r, const auto& label) {
    const long typ = n("DISP_TYP"), rslt = n("RSLT"), level = n("DISP_LEVEL");
    const YearMonth ym = period(r);
    // Groups such as "3б" contain a Cyrillic letter, hence the conversion to the code page of the
    // tables.
    auto set = [](const char* gz) { put("GZ", Value(text::to_cp866(gz))); };
    // The group is written only when the result is in the table. Otherwise the error is raised and
    // `GZ` keeps what it held.
    auto check = [&](std::initializer_list<Group> table, int code) {
        if (const char* gz = group_of(rslt, table)) set(gz);
        else err(r, code, label());
    };
    // Type 10 shares this table until April 2024. From May 2024 it goes by `DISP_LEVEL` in the
    // branches below, and a level other than 1 or 2 is neither checked nor given a group.
    if (typ == 1 || typ == 8 || typ == 9 || (typ == 10 && ym < "202405")) {
        if (const char* gz = group_of(rslt, {{17, "1"}, {18, "2"}, {55, "3а"}, {56, "3б"}})) set(gz);
        else if (const char* gz2 = group_of(rslt, {{53, "2"}, {57, "3а"}, {58, "3б"}})) {
            set(gz2);
            // Results 53, 57 and 58 belong to level 1. At another level the group is still
            // written, and the error is raised as well.
            if (level != 1) err(r, 586, label());
        } else {
            err(r, 1179, label());
        }
    } else if (typ == 2) {
        check({{21, "1"}, {22, "2"}, {23, "3"}, {24, "4"}, {25, "5"}}, 452);
    } else if (typ == 3) {
        check({{43, "1"}, {44, "2"}, {73, "3а"}, {74, "3б"}}, 574);
    } else if (typ == 4) {
        check({{32, "1"}, {33, "2"}, {34, "3"}, {35, "4"}, {36, "5"}}, 575);
    } else if (typ == 7) {
        check({{47, "1"}, {48, "2"}, {49, "3"}, {50, "4"}, {51, "5"}}, 477);
    } else if (typ == 10 && level == 1) {
        // From June 2024 level 1 also takes results 76 and 77. Result 76 at level 1 raises 2121 in
        // 202405 and gives group "2" in 202406.
        if (ym >= "202406") check({{75, "1"}, {78, "2"}, {79, "3"}, {76, "2"}, {77, "3"}}, 2132);
        else check({{75, "1"}, {78, "2"}, {79, "3"}}, 2121);
    } else if (typ == 10 && level == 2) {
        check({{75, "1"}, {76, "2"}, {77, "3"}}, 2122);
    }
}

}  // namespace

void PCHRSLT(Reception& r, RecordState& s) {
    const long rslt = n("RSLT"), usl = n("USL_OK"), detail = n("DETAIL"), obr = n("OBR_VIS");
    const int role = s.record_role;
    // A missing result is an error except on hospital records, roles 1 and 2, `DETAIL` 3 and
    // `OBR_VIS` 2. Nothing below applies to an empty result.
    if (rslt == 0) {
        if (!(stac(r) || role == 1 || role == 2 || detail == 3 || obr == 2)) err(r, 296);
        return;
    }
    // The result is looked up together with the conditions, so without them no name could be found
    // and a false 297 would follow.
    if (usl == 0) return;
    const auto name = result_name();
    if (!name) {
        err(r, 297, " \"" + shown("USL_OK") + "\" (Rslt=" + shown("RSLT") + ")");
        return;
    }
    // The comment is made only for an error raised.
    auto L = [&] { return " (Rslt=" + shown("RSLT") + " \"" + clean_text(*name) + "\")"; };
    const YearMonth rm = rule_month_of(s);
    // One branch at most is taken, and the first two are for records that must have no result at
    // all: any value that reached this point is wrong there.
    if (detail == 3) err(r, 813, L());
    else if (obr == 2) err(r, 893, L());
    else if ((stac(r) && s.LHMP) || ((stac(r) || poly(r)) && usl == 2 && s.LDIALSLUCH)) {
        // Results 1, 2, 3 and 5 pass here; 4 and everything from 6 up do not.
        if (rslt == 4 || rslt >= 6) err(r, s.LHMP ? 670 : 1362, L());
    } else if (stac(r) && s.LKSG && usl == 1 && rslt == 9 && rm >= "202211") {
        // The comparison is by text, which orders these codes properly because they share the
        // prefix and the number of digits: "st19.095" is inside the range. Result 9 needs both a
        // code in the range and exactly 30 bed days.
        const std::string k = text::alltrim(s.CKSG_NUM2);
        if (!(k >= "st19.090" && k <= "st19.102" && n("BED_STAT") == 30)) err(r, 1917);
    } else if (r.NVID == 3) {
        if (usl == 3 && rslt != 4) err(r, 1539, L());
        else if (usl == 1 && rslt != 9) err(r, 1590, L());
    } else if (r.NVID == 4) {
        if (rslt == 16) err(r, 772, L());
        else if (s.LTLT && !one_of(rslt, {3, 4, 5, 6, 17})) err(r, 773, L());
        else if (s.LEVAC && !one_of(rslt, {1, 3, 5, 6, 11, 12})) err(r, 863, L());
    } else if (poly(r) && usl == 3 && n("DISP_TYP") == 0 && !s.LDIAL) {
        outpatient_result_rules(r, s, L);
    }
    // This second chain is separate from the first, so a record can get an error from each.
    if (role == 1) {
        err(r, 421, L());
    } else if (role == 2) {
        // The two refusals come before `health_group`, so a record they stop gets no group written
        // to `GZ`.
        if (n("P_OTK") == 1) err(r, 976, L());
        else if (from(r, "202405") && n("DS_ONK") == 1 && one_of(rslt, {17, 21, 32, 43, 47, 75})) err(r, 2123, L());
        else health_group(r, L);
    } else if (poly(r) && usl == 3 && n("DISP_TYP") == 0) {
        if (rslt >= 16) err(r, 474, L());
        const long ishod = n("ISHOD");
        // The list is written with 300 added to the result, as in the message: with `ISHOD` 6 the
        // results 1, 5, 8, 14 and 15 pass, and result 2 is reported as 302.
        if (ishod == 6 && !one_of(300 + rslt, {301, 305, 308, 314, 315}))
            err(r, 1762, "(Ishod=" + str(Num(300 + ishod), 3) + ", Rslt=" + str(Num(300 + rslt), 3) + ")");
    }
}

// ---- high-tech lines of the protocol head

void FERRHMP(Reception& r, RecordState& s) {
    // The text grows piece by piece, each new line opened by `CREDSTR`. A missing book or row
    // drops its line or name without an error, so the note can be shorter than usual.
    const std::string& C = r.CREDSTR;
    std::string h = C + cp("Код тарифа по оплате ВМП ") + shown("HMP_ID");
    const std::string kind = text::rtrim(text_of("VID_HMP"));
    if (dbf::Area* v018 = book_area("V018"); v018 && !kind.empty()) {
        dbf::KeepPlace keep(v018);
        v018->set_order(1);
        // The row found is compared with the kind once more, so the name of a different kind is
        // not shown.
        if (v018->seek(Value(text::padr(kind, 12))) && text::rtrim(fld::text(v018, "IDHVID")) == kind)
            h += C + cp("Вид    ВМП ") + text::padl(kind, 5) + " " + text::rtrim(fld::text(v018, "HVIDNAME"));
    }
    dbf::Area* hmp = book_area("HMP");
    dbf::Area* v022 = book_area("V022");
    if (hmp && v022) {
        dbf::KeepPlace keep(hmp);
        hmp->set_order(1);
        // The model is not taken from the record: the tariff row of `HMP` gives `MODEL_HMP`, and
        // that number is sought in `V022` for its name.
        if (hmp->seek(Value(str(Num(n("HMP_ID")), 4)))) {
            const long model = fld::n(hmp, "MODEL_HMP");
            dbf::KeepPlace keep2(v022);
            v022->set_order(1);
            if (v022->seek(Value(str(Num(model), 5))))
                h += C + cp("Модель ВМП ") + str(Num(model), 5) + " " + text::rtrim(fld::text(v022, "MPACNAME"));
        }
    }
    h += C + cp("Метод  ВМП ") + str(Num(n("METOD_HMP")), 5);
    if (dbf::Area* v019 = book_area("V019"); v019 && !s.DDATE_END.empty()) {
        dbf::KeepPlace keep(v019);
        v019->set_order(1);
        // The key is the method in 4 positions followed by the kind padded to 12, although the
        // method is shown in 5 positions above. Both widths have to match the index.
        if (v019->seek(Value(str(Num(n("METOD_HMP")), 4) + text::padr(kind, 12)))) {
            // The name is added only if the row was in force on the end date, with a blank bound
            // leaving that side open. The method's number stays in the note either way.
            const Date beg = fld::date(v019, "DATEBEG"), end = fld::date(v019, "DATEEND");
            if ((beg.empty() || beg <= s.DDATE_END) && (end.empty() || end >= s.DDATE_END))
                h += " " + text::rtrim(fld::text(v019, "HMNAME"));
        }
    }
    s.note = h;
}

// ---- single fields of beds

namespace {

// Beds grouped for the КСГ (slot 17 of the hospitalisation), each an array whose element 24 is its `P_PER`.
Value ksg_beds(const RecordState& s) { return s.AHISTORY.at(17); }
// The number of beds of the hospitalisation (slot 6), dialysis services not counted.
long stay_beds(const RecordState& s) { return static_cast<long>(s.AHISTORY.at(6).num().to_int()); }

}  // namespace

void PCHVB_P(Reception& r, RecordState& s) {
    const long vb = n("VB_P"), usl = n("USL_OK");
    const YearMonth rm = rule_month_of(s);
    const Value beds = ksg_beds(s);
    bool transfer = false;
    if (beds.is_array() && beds.len() > 0) {
        // Before May 2023 more than one bed, or `P_PER` 4 on this one, counts as a transfer; later
        // the КСГ beds themselves are asked. With no КСГ beds `transfer` stays false, so a filled
        // mark on the last bed is an error.
        if (rm < "202305") transfer = stay_beds(s) > 1 || n("P_PER") == 4;
        else transfer = ksg_bed_index(beds).any_transfer();
    }
    // The comment is made only for an error raised.
    auto comment = [&] { return "(Vb_P=" + shown("VB_P") + ")"; };
    const bool bed = (poly(r) || stac(r)) && (usl == 1 || usl == 2);
    if (vb != 0) {
        if (bed) {
            // A filled mark is judged on the bed with `LBED_VIPIS` alone. On the other beds of the
            // stay it passes.
            if (!s.LBED_VIPIS) return;
            if (vb != 1) err(r, 1220, comment());
            else if (!transfer) err(r, 1503, comment());
        } else {
            err(r, 1219, comment());
        }
    } else if (bed && s.LBED_VIPIS && transfer && rm >= "202204") {
        // The reverse rule, that a transfer must be marked, holds from April 2022.
        err(r, 1502, comment());
    }
}

void PCHP_PER(Reception& r, RecordState& s) {
    const long usl = n("USL_OK"), pper = n("P_PER"), detail = n("DETAIL");
    const YearMonth rm = rule_month_of(s);
    // The comment is made only for an error raised.
    auto comment = [&] { return "(P_Per=" + shown("P_PER") + ")"; };
    const bool bed_file = (poly(r) || stac(r)) && (usl == 1 || usl == 2) && !s.LHMP;
    const bool bed = bed_file && detail == 0;
    // Lines of `DETAIL` 3 join in June 2024: from then on the field is required there too, while
    // before that it has to be 0.
    if (bed || (bed_file && detail == 3 && rm >= "202406")) {
        if (pper == 0) {
            err(r, rm >= "202406" ? 2128 : 1012, comment());
            return;
        }
        // For `DETAIL` 3 it is enough that the field is filled; the range and the order of the
        // beds are judged on the beds proper.
        if (!bed) return;
        // The first bed is the one whose record number is `NRECBEDFIRST`, or any bed while that is
        // 0. It may have 1 to 4, except 2 under conditions 2. Each later bed must have 4, so 1 on
        // a second bed raises 1506.
        if (pper < 1 || pper > 4) err(r, 1014, comment());
        else if (s.NRECBEDFIRST == 0 || s.NRECBEDFIRST == static_cast<long>(s.recno)) {
            if (usl == 2 && pper == 2) err(r, 1505, comment());
        } else if (pper != 4) {
            err(r, 1506, comment());
        }
    } else if (pper != 0) {
        err(r, rm >= "202406" ? 2129 : 1013, comment());
    }
}

void PCHNPL(Reception& r, RecordState& s) {
    const long npl = n("NPL");
    if (npl == 0) return;
    const long usl = n("USL_OK"), rslt = n("RSLT"), prer = n("COD_PRER");
    const std::string npl_text = "Npl=" + shown("NPL") + ")";
    // On these records the field has to stay 0, so any other value is reported before its range is
    // looked at.
    const bool excluded = r.NVID == 3 || s.LHMP || n("DISP_TYP") != 0 || n("DETAIL") == 3 || s.LDIALSLUCH;
    if (excluded) {
        err(r, 1363, "(" + npl_text);
        return;
    }
    if (npl < 0 || npl > 4) {
        err(r, 1016, cp("поле может принимать значения 0, 1, 2, 3, 4 ") + npl_text);
        return;
    }
    // The rules below weigh the field against the result and the interruption, so they wait for a
    // bed that has a result.
    if (!((usl == 1 || usl == 2) && rslt != 0)) return;
    // The inequality is true when just one side holds: `NPL` 2 with `COD_PRER` 1 fails, and so
    // does `NPL` 1 with `COD_PRER` 0. With `NPL` 2, `COD_PRER` 0 and result 5 this test passes and
    // the next one fails, because 3 is expected.
    if ((npl == 1) != (prer == 1))
        err(r, 1016, cp("на выписной койке поле может принимать значение \"1\" тогда и только тогда, когда указан "
                        "код прерывания \"отказ больного\" (COD_PRER=1) (Cod_Prer=") +
                         shown("COD_PRER") + ", " + npl_text);
    else if ((one_of(rslt, {5, 2, 3}) || !one_of(prer, {0, 1, 2})) && npl != 3)
        err(r, 1016, cp("если результат госпитализации  \"Умер\"(Rslt=5), \"Перевод в другое ЛПУ\"(Rslt=2), "
                        "\"Перевод из КС в ДС, или из ДС в КС\"(Rslt=3), или указан код прерывания, кроме 1 или 2 "
                        "(COD_PRER<>{0,1,2}),то в поле NPL должно быть указано значение \"3\" (Rslt=") +
                         shown("RSLT") + ", Cod_Prer=" + shown("COD_PRER") + ", " + npl_text);
}

void CHBED_REAN(Reception& r, RecordState& s) {
    const long rean = n("BED_REAN"), stat = n("BED_STAT");
    // The comment is made only for an error raised.
    auto comment = [&] { return "(Bed_Rean=" + shown("BED_REAN") + ")"; };
    auto longer = [&] {
        return cp("(общее количество койко-дней ") + str(Num(stat), 3) + ", Bed_Rean=" + shown("BED_REAN") + ")";
    };
    if (!(stac(r) && n("USL_OK") == 1)) {
        if (rean != 0) err(r, 598, cp("(поле может заполняться только в КС ") + comment() + ")");
        return;
    }
    // A single error at most comes out of this chain, the most particular first. With `BED_STAT` 4
    // and `BED_REAN` 6 a bed at place 14 gets 607, where the two must be equal, and an ordinary
    // bed gets 599. A `BED_STAT` of 0 switches the last comparison off.
    if (rean < 0) err(r, 598, comment());
    else if (place() == 14 && n("DETAIL") == 0 && !s.DDATE_END.empty() && rean != stat) err(r, 607, longer());
    else if (has(s.CPARAM_EX, "{REABIL=1}") && rean != 0) err(r, 646, comment());
    else if (has(s.CPARAM_EX, "{VOICE=1}") && rean != 0) err(r, 678, comment());
    else if (n("DETAIL") == 3 && rean != 0) err(r, 840, comment());
    else if (stat != 0 && rean > stat) err(r, 599, longer());
}

void CHTYP_VIPIS(Reception& r, RecordState& s) {
    const long typ = n("TYP_VIPIS");
    // The comment is made only for an error raised.
    auto comment = [&] { return "(Typ_Vipis=" + shown("TYP_VIPIS") + ")"; };
    if (!(stac(r) && n("USL_OK") == 1 && n("DETAIL") == 0)) {
        if (typ != 0) err(r, 597, comment());
        return;
    }
    // 1 needs both `LBED_VIPIS` and a non-zero `BED_REAN`, and the comment names `BED_REAN` only
    // when that is the one missing. At place 14 the bed with `LBED_VIPIS` may not leave the field
    // at 0.
    if (typ > 1) err(r, 597, comment());
    else if (typ == 1 && (!s.LBED_VIPIS || n("BED_REAN") == 0))
        err(r, 596, "(Rslt=" + shown("RSLT") + (s.LBED_VIPIS ? ", Bed_Rean=0" : "") + ")");
    else if (typ == 0 && s.LBED_VIPIS && place() == 14)
        err(r, 702, comment());
}

void CHRES_DOSM(Reception& r, RecordState& s) {
    const long res = n("RES_DOSM");
    if (res == 0) return;
    const long pl = place();
    const std::string mkb = t("COD_MKB");
    // The comment is made only for an error raised.
    auto comment = [&] { return "(Res_Dosm=" + shown("RES_DOSM") + ")"; };
    // `tariff_purpose` is compared with its trailing blank, as a text of two characters; "Л" alone
    // would not match. At place 7 an empty diagnosis counts as treatment, as does any that does
    // not start with "Z".
    const bool treatment = poly(r) && n("DISP_TYP") == 0 &&
                           (((pl == 1 || pl == 2) && s.tariff_purpose == "Л "_cp) ||
                            (pl == 7 && (mkb.empty() || mkb[0] != 'Z'))) &&
                           !has(s.CPARAM_EX, "{NEOTLOG=1}");
    if (treatment) {
        if (s.LDIAL) err(r, 1305, comment());
        else if (s.LEKO_STEP5) err(r, 1406, comment());
        else if (res > 2) err(r, 1306, cp("поле может принимать значения 0, 1, 2 ") + comment());
    } else if (poly(r)) {
        err(r, 1307, comment());
    } else {
        err(r, 1306, cp("поле может заполняться в файлах перс.учета по поликлинике ") + comment());
    }
}

// ---- newborn weights

void PCHVNOV_D(Reception& r, RecordState& s) {
    const long w = n("VNOV_D");
    // The comment is made only for an error raised.
    auto comment = [&] { return "(VNOV_D=" + shown("VNOV_D") + ")"; };
    // Both dates are tested for being empty first, so the age is worked out from two real dates. A
    // newborn is one whose age between them comes to 0.
    const bool newborn = stac(r) && n("USL_OK") == 1 && !d("DATE").empty() && !d("DATE_POST").empty() &&
                         FCALAGE(d("DATE"), d("DATE_POST")) == 0;
    if (!newborn) {
        if (w != 0) err(r, 518, comment());
        return;
    }
    // A `{WEIGHT` tag makes the weight compulsory: 0 is an error with the tag and passes without
    // it.
    const auto at = s.CPARAM_EXHMP.find("{WEIGHT");
    if (w == 0) {
        if (at != std::string::npos) err(r, 520);
        return;
    }
    // The limits themselves fail: 200 raises 1623 and 201 goes on, 2499 passes and 2500 raises
    // 1624 at the end.
    if (w <= 200) return err(r, 1623, comment());
    if (at != std::string::npos) {
        const auto eq = s.CPARAM_EXHMP.find('=', at), end = s.CPARAM_EXHMP.find('}', at);
        // The "=" must lie inside the tag. Without this test the value of a later tag could be
        // taken for the weights.
        if (eq != std::string::npos && eq < end) {
            const auto ranges = FFILLMAS(s.CPARAM_EXHMP.substr(eq + 1, end - eq - 1), "N");
            // Only the upper bound of the first range is used. If it were 1000, a weight of 1200
            // would raise 1682, while one below the range is not reported here.
            if (!ranges.empty() && Num(w) > ranges.front().second.num()) return err(r, 1682, comment());
        }
    }
    if (w >= 2500) err(r, 1624, comment());
}

void PCHVNOV_M(Reception& r, RecordState& s) {
    const std::string value = t("VNOV_M");
    // The purpose is compared with its trailing blank here, not trimmed as `purpose_is` does.
    const bool k_bed = stac(r) && text_of("PURPOSE") == "К "_cp;
    if (k_bed && (has(s.CPARAM_EX, "{BEREM=1}") || n("COD_SPEC") == region::kMotherBeds)) {
        if (value.empty()) return;
        const auto items = FSTR2MAS(r, "VNOV_M", true);
        const std::string whole = text::rtrim(text_of("VNOV_M"));
        for (const auto& item : items) {
            // The single item is named apart only when the field holds several, so that the
            // message shows which of them is wrong.
            const std::string S = (items.size() > 1 ? " '" + item + "'" : std::string()) + " VNOV_M='" + whole + "'";
            const bool digits = !item.empty() && std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; });
            // Fewer than nine digits fit a `long`, so the conversion can't overflow. Anything else
            // counts as 0 and still ends in an error below. "1800" passes, while "200" and "2500"
            // are both reported.
            const long w = digits && item.size() < 9 ? std::stol(item) : 0;
            if (!digits) err(r, 531, S);
            else if (w <= 200) err(r, 531, cp(": значение должен быть более 200 грамм ") + S);
            else if (w >= 2500) err(r, 531, cp(": значение должен быть менее 2500 грамм ") + S);
        }
        return;
    }
    if (value.empty()) return;
    const std::string comment = "(VNOV_M=" + value + ")";
    // Slot 16 is read only when the history has entries, so a record without a stay history raises
    // nothing here.
    if (!k_bed) err(r, 528, comment);
    else if (s.AHISTORY.len() > 0 && s.AHISTORY.at(16).len() == 0) err(r, 1619, comment);
}

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

void PCHREAB(Reception& r, RecordState& s) {
    const long reab = n("REAB"), form = n("FOR_POM");
    const bool rehabilitation = has(s.CPARAM_EX, "{REABIL="), not_newborn = text::rtrim(text_of("NOVOR")) == "0";
    // The comment is made only for an error raised.
    auto comment = [&] {
        return "(Reab=" + shown("REAB") + ", For_Pom=" + shown("FOR_POM") + ", Novor=" +
               clean_text(text::rtrim(text_of("NOVOR"))) + ")";
    };
    // The four tests are independent, so one record can raise several of these errors and the user
    // sees every broken condition at once.
    if (reab != 0) {
        if (reab != 1) err(r, 2143, comment());
        if (!rehabilitation) err(r, 2144, comment());
        if (form != 3) err(r, 2141, comment());
        if (!not_newborn) err(r, 2142, comment());
    } else if (rehabilitation && form == 3 && not_newborn) {
        // The reverse of the rules above: once the tag, form 3 and `NOVOR` "0" come together, the
        // field may not stay 0. If any of the three is missing, 0 is right.
        err(r, 2145, comment());
    }
}

}  // namespace tarvel::intake::controls
