/*
 * Checks the services a record lists in `MEDUS_ID` and `VID_VME` against the service books and the
 * tags of its specialty or group. Each control splits the field into codes with counts, looks the
 * codes up, tests the counts with `FCHCNT_USL`, and then compares the list with what the tags in
 * `s.CPARAM_EX` ask for. Breaches go out as numbered errors, with a label that names the service.
 * `RecordState` must already hold the tags, the end date and, for `PCHVID_VME`, the mode; the
 * messages about `MEDUS_ID` show the text kept in `s.CMEDUS_IDSRC`, so that has to be saved first.
 */
#include "intake/controls/service_lists.hpp"

#include <algorithm>
#include <map>

#include "intake/controls/ages.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/ksg.hpp"
#include "intake/controls/lookups.hpp"

namespace tarvel::intake::controls {

namespace {

// A code with fewer than two dots names a section of the nomenclature, not a service.
bool section(const std::string& code) { return std::count(code.begin(), code.end(), '.') < 2; }

std::vector<std::string> comma_list(const std::string& text) {
    std::vector<std::string> out;
    // The bound is inclusive so that the piece after the last comma is visited too. Empty pieces
    // are dropped: "a, ,b," gives a and b, and an empty text gives an empty list.
    for (std::size_t a = 0, b; a <= text.size(); a = b + 1) {
        b = text.find(',', a);
        if (b == std::string::npos) b = text.size();
        std::string item = text::alltrim(text.substr(a, b - a));
        if (!item.empty()) out.push_back(item);
    }
    return out;
}
bool in(const std::vector<std::string>& list, const std::string& code) {
    return std::find(list.begin(), list.end(), code) != list.end();
}

// Shows the saved source text and not the field as it stands now.
std::string M(const RecordState& s) { return "MedUs_Id='" + clean_text(s.CMEDUS_IDSRC) + "'"; }

// The label of a service in a list of several: "'code~count', " (the count when not 1).
std::string item_label(const std::vector<Item>& items, const Item& i) {
    // A single service needs no label, because the common part of the message already shows the
    // whole field.
    if (items.size() <= 1) return {};
    return "'" + clean_text(i.code) + (i.count == "1" ? std::string() : "~" + clean_text(i.count)) + "', ";
}

// Two decimals are kept, so sums compared through this text agree when they are equal to the
// hundredth.
std::string unit_text(Num n) { return str(n, 5, 2); }

// The specialty's service list tag: its kind (1 "{MEDUS=", 2 "{MEDUS2=", 3 "{MEDUS3="; 0 none) and text.
struct SpecList {
    int kind = 0;
    std::string text;
    std::vector<std::string> codes;
};
SpecList spec_list(const std::string& tags) {
    SpecList l;
    // The first tag found wins, in the order 3, 2, 1; a specialty with both "{MEDUS3=" and
    // "{MEDUS=" is handled as kind 3 only.
    if (auto v = valued_tag(tags, "{MEDUS3=")) l = {3, *v, {}};
    else if (auto v2 = valued_tag(tags, "{MEDUS2=")) l = {2, *v2, {}};
    else if (auto v1 = valued_tag(tags, "{MEDUS=")) l = {1, *v1, {}};
    // The text is kept whole for the messages, while the split codes serve the comparison.
    l.codes = comma_list(l.text);
    return l;
}

}  // namespace

// Keeps the field's text for the messages built by `M`, so it has to run before the controls that
// use them.
void UNMEDUS_ID(Reception&, RecordState& s) { s.CMEDUS_IDSRC = text::rtrim(text_of("MEDUS_ID")); }

std::optional<Service> FSEEKUSLUGI(const std::string& code, Date date) {
    dbf::Area* b = book_area("USLUGI");
    // The index key is 16 characters wide, so a longer code cannot match. Without a date no row
    // can be judged valid, and the service counts as not found.
    if (!b || code.size() > 16 || date.empty()) return std::nullopt;
    // The function passed in builds the current row's key, padded to the same width as the key
    // sought; a result of zero means no row.
    const std::uint32_t at = dated_row(b, 1, text::padr(code, 16), date,
                                       [](dbf::Area* a) { return text::padr(fld::text(a, "MEDUS_ID"), 16); });
    if (!at) return std::nullopt;
    dbf::KeepPlace keep(b);
    b->go(at);
    return Service{text::rtrim(fld::text(b, "PARAM_EX")), text::rtrim(fld::text(b, "MEDUS_NAME"))};
}

// Returns true only for a count that passes every test; otherwise exactly one error has been
// raised. `code` is the error number for the form and the general limit, while the limit from the
// book is reported as 230.
bool FCHCNT_USL(Reception& r, const std::string& count, const std::optional<std::string>& param_ex,
                const std::string& label, int code) {
    // The first digit may not be zero, so "0", "01" and an empty count are all refused here.
    const bool digits = !count.empty() && count[0] >= '1' && count[0] <= '9' &&
                        std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        err(r, code, "некорректно указана кратность услуги "_cp + label);
        return false;
    }
    // A count longer than three digits is not converted, which keeps `std::stol` from overflowing;
    // 1000 stands in for it and fails the next test anyway.
    const long n = count.size() > 3 ? 1000 : std::stol(count);
    if (n >= 100) {
        err(r, code, "кратность услуги не должна превышать '99' "_cp + label);
        return false;
    }
    // With no row tags given, only the general limit applies. With "{MAX_CNT=3}" a count of 3
    // passes and 4 is refused.
    if (param_ex) {
        if (const auto max = valued_tag(*param_ex, "{MAX_CNT=")) {
            const long limit = Num::val(*max).to_int();
            if (n > limit) {
                err(r, 230, "кратность услуги не должна превышать '"_cp + std::to_string(limit) +
                                "' (значение параметра MAX_CNT в поле PARAM_EX справочника USLUGI.DBF) "_cp + label);
                return false;
            }
        }
    }
    return true;
}

// True when the lists differ as sets of codes. Order, repeats and counts play no part: A~2 and A~1
// are the same, and so are two empty lists.
bool FDIFFMEDUS(const std::vector<Item>& a, const std::vector<Item>& b) {
    if (a.empty() != b.empty()) return true;
    auto has_code = [](const std::vector<Item>& l, const std::string& c) {
        return std::any_of(l.begin(), l.end(), [&](const Item& i) { return text::padr(i.code, 16) == text::padr(c, 16); });
    };
    for (const Item& i : a)
        if (!has_code(b, i.code)) return true;
    for (const Item& i : b)
        if (!has_code(a, i.code)) return true;
    return false;
}

// ---- beds and dialysis services

void PMEDUS_ID1(Reception& r, RecordState& s) {
    const long model = n("MODEL_ID");
    // Models 1 to 9 are left out of this control; zero and numbers from 10 up go on.
    if (model >= 1 && model <= 9) return;
    const std::vector<Item> items = FSTR2MAS3(r, t("MEDUS_ID"));
    const std::string& tags = s.CPARAM_EX;
    const Date on = s.DDATE_END;
    std::vector<std::optional<Service>> rows;
    // `rows` runs parallel to `items`, so a section code or an unknown service must still add an
    // empty entry, or the indexes below would point at the wrong service.
    for (const Item& i : items) rows.push_back(section(i.code) ? std::nullopt : FSEEKUSLUGI(i.code, on));
    // Tags of the only service, and only if its count is 1 and the book holds it. In all other
    // cases this is empty, so the tests below that need a tag in it fail.
    const std::string P = items.size() == 1 && items[0].count == "1" && rows[0] ? rows[0]->param_ex : std::string();
    auto some = [&](std::string_view tag) {
        return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row && has(row->param_ex, tag); });
    };
    const std::string m = M(s);
    const YearMonth rm = rule_month_of(s);
    // What the bed or the specialty demands of the list. The first branch that fits decides alone:
    // a bed with "{VOICE=1}" whose service lacks it gets 680 and is not tested for dialysis.
    if (has(tags, "{VOICE=1}") && !has(P, "{VOICE=1}")) {
        err(r, 680, m);
    } else if (n("DETAIL") == 3) {
        // A missing tag gives an empty list, which no service can be in, so 801 follows.
        const auto list = comma_list(valued_tag(tags, "{MEDUS=").value_or(""));
        if (!has(P, "{DIAL") || items.size() != 1 || !in(list, items[0].code)) err(r, 801, m);
        // Paid within the КСГ: the group's own list of dialysis services, when it has one, holds the service.
        if (s.LDIALKSG && n("KSG") != 0 && items.size() == 1) {
            const std::string purpose = f("PURPOSE").text(), code = items[0].code;
            const auto group = ksg_group(purpose, n("KPG"), n("KSG"), on);
            // Three outcomes: no list of its own means nothing is done, a list without the service
            // is an error, and a list with it confirms the group.
            const auto own = group ? valued_tag(group->param_ex, "{MEDUS=") : std::nullopt;
            if (own && !in(comma_list(*own), code)) {
                // Looks for a group whose list does hold the service, only to name it in the
                // message; when none is found, the name is left out.
                const long other = FSEEKKSG4(ksg_code(on, purpose), 99, "{MEDUS=", "}", code, "C", on);
                err(r, 1909, "(" + m + cp(", д.б. КСГ") + (other ? FSEEKKSG(purpose, 99, other, on, 1) : std::string()) + ")");
            } else if (own) {
                // The group stated in the record is confirmed, so it is written as the determined
                // one as well.
                put("MYKSG", f("KSG"));
                put("MYKPG", f("KPG"));
            }
        }
    } else if (has(tags, "{REABIL=1}")) {
        // One suitable service in the list is enough; the others are judged one by one further
        // down.
        if (!some("{REABIL=1}")) err(r, 802, m);
    } else if (n("OVER_BASE") == 3) {
        if (!some("{KAG=1}")) err(r, 1616, m);
    } else if (model >= 9 && has(tags, "{EKO=1}") && has(tags, "{IVF=")) {
        const std::string v = valued_tag(tags, "{MEDUS2=").value_or("");
        if (!v.empty()) {
            const auto codes = comma_list(v);
            // Each listed service must be known, carry an "{IVF" tag, belong to the tag's list and
            // have a count of 1. From April 2023 the reverse is needed too: with codes A and B in
            // the tag, a record with A alone passes in March and fails in April.
            bool ok = !items.empty();
            for (std::size_t k = 0; k < items.size(); ++k)
                ok = ok && rows[k] && has(rows[k]->param_ex, "{IVF") && in(codes, items[k].code) && items[k].count == "1";
            if (rm >= "202304")
                for (const auto& c : codes)
                    ok = ok && std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.code == c; });
            if (!ok) err(r, 1659, "(" + m + cp(", эл-т {MEDUS2=") + clean_text(v) + "})");
        } else if (rm >= "202304" && !items.empty() && trim_blanks(text_of("MEDUS_ID")) != "A11.20.017") {
            // The whole field is compared, so a second service or a count after the code also
            // breaks the match.
            err(r, 1957, "(" + m + ")");
        }
    } else if (n("OVER_BASE") == 9 && trim_blanks(text_of("MEDUS_ID")) != "A11.20.030.001") {
        err(r, 1877, "(" + m + ")");
    }
    // The demands above have already been tested against an empty list, and what follows works on
    // single services.
    if (items.empty()) return;
    if (has(tags, "{A16=0}") && t("MEDUS_ID").find("A16") != std::string::npos) err(r, 623, m);
    const std::string nat_add = f("NAT_ADD").text();
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Item& i = items[k];
        const std::string T = "(" + item_label(items, i) + m + ")";
        // A section code or an unknown service gets one error and is left, as there is no row
        // whose tags could be read.
        if (section(i.code)) {
            err(r, 230, cp("указан код раздела ") + T);
            continue;
        }
        if (!rows[k]) {
            err(r, 230, cp("код мед.услуги не найден в справочнике USLUGI.DBF или является недействующим на дату "
                           "оказания МП ") + T);
            continue;
        }
        const std::string& p = rows[k]->param_ex;
        // The reverse direction: what the service itself demands of the bed. Each service gets one
        // error at most, from the first tag that does not fit.
        if (has(p, "{EKO=1}") && !has(tags, "{EKO=1}")) err(r, 609, T);
        else if (has(p, "{IVF=") && !has(tags, "{IVF=")) err(r, 1661, T);
        else if (has(p, "{VOICE=1}") && !has(tags, "{VOICE=1}")) err(r, 681, T);
        else if (has(p, "{DIAL") && n("DETAIL") == 0) err(r, 803, T);
        else if (has(p, "{REABIL=1}") && !has(tags, "{REABIL=1}")) err(r, 804, T);
        else if (has(p, "{PORT=1}") && (items.size() > 1 || i.count != "1")) err(r, 1403, T);
        else if (has(p, "{REAN2=1}") && place() != 14) err(r, 1550, T);
        else if (rm >= "202404" && has(p, "{DRUG_MODE}") &&
                 nat_add.find("<VID_VME>" + i.code + "</VID_VME>") == std::string::npos)
            err(r, 2098, T);
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
        // Counts are tested in a pass of their own, after the errors on codes. Services already
        // reported as 230 have no row to take a limit from and are skipped.
        if (section(items[k].code) || !rows[k]) continue;
        FCHCNT_USL(r, items[k].count, rows[k]->param_ex, "(" + item_label(items, items[k]) + m + ")");
    }
}

// ---- high-tech beds, thrombolysis calls

void PMEDUS_ID7(Reception& r, RecordState& s) {
    const std::string v = t("MEDUS_ID");
    if (v.empty()) {
        // An empty field is an error only when `LDS_ONKO` is set and the services hold type 1, 3
        // or 4.
        if (s.LDS_ONKO && (has(s.CONK_USL, "<USL_TIP>1</USL_TIP>") || has(s.CONK_USL, "<USL_TIP>3</USL_TIP>") ||
                           has(s.CONK_USL, "<USL_TIP>4</USL_TIP>")))
            err(r, 1689);
        return;
    }
    // Stays false if the value is too long, the book is not there or the end date is empty, so
    // each of these ends in 1681 like an unknown number.
    bool ok = false;
    dbf::Area* v019 = book_area("V019");
    if (v.size() <= 4 && v019 && !s.DDATE_END.empty()) {
        dbf::KeepPlace keep(v019);
        v019->set_order(1);
        const std::string key = text::padl(v, 4);
        // The book may hold several rows of one number with different periods; one that covers the
        // end of care is enough, and an empty bound is open.
        for (bool more = v019->seek(Value(key)); more && !v019->eof(); more = v019->skip()) {
            if (str(fld::num(v019, "IDHM"), 4) != key) break;
            const Date beg = fld::date(v019, "DATEBEG"), end = fld::date(v019, "DATEEND");
            if ((beg.empty() || beg <= s.DDATE_END) && (end.empty() || end >= s.DDATE_END)) {
                ok = true;
                break;
            }
        }
    }
    if (!ok) err(r, 1681, "(Medus_Id='" + clean_text(v) + "')");
}

void PMEDUS_ID4(Reception& r, RecordState&) {
    const std::string v = text::rtrim(text_of("MEDUS_ID"));
    // The field must be exactly this code: a count or a second service makes the comparison fail.
    if (v != "A11.12.003.002") err(r, 774, " (MedUs_Id='" + clean_text(v) + "')");
}

namespace {

// How an item of a list is named in a comment: its code (with its count when not 1) when the list holds more
// than one item, then the common part `m`.
std::string item_label(const std::vector<Item>& items, const Item& i, const std::string& m) {
    return (items.size() > 1 ? " '" + clean_text(i.code) + (i.count == "1" ? "" : "~" + clean_text(i.count)) + "', "
                             : std::string()) + m;
}

// The book's row of a listed service valid at the end of care; a section code or a service the book does not
// hold then gives 230 with the item's label `D`, and nothing comes back.
std::optional<Service> book_service(Reception& r, const RecordState& s, const Item& i, const std::string& D) {
    if (section(i.code)) {
        err(r, 230, cp("указан код раздела") + D);
        return std::nullopt;
    }
    auto row = FSEEKUSLUGI(i.code, s.DDATE_END);
    if (!row)
        err(r, 230, cp("код мед.услуги не найден в справочнике USLUGI.DBF или является недействующим на дату оказания МП") + D);
    return row;
}

}  // namespace

// ---- dental visits

void PMEDUS_ID5(Reception& r, RecordState& s) {
    const std::vector<Item> items = FSTR2MAS3(r, t("MEDUS_ID"));
    const std::string m = M(s);
    if (items.empty()) {
        err(r, 846, m);
        return;
    }
    const long over = n("OVER_BASE");
    // The age is taken at the end of care from August 2023 and at the visit date before that. The
    // book's rows are still sought by `s.DDATE_END`.
    const Date visit = period(r) >= "202308" ? d("DATE_END") : d("VISIT_DATE");
    const Date birth = d("DATE");
    // With either date missing the patient is treated as a child in the tests below.
    const bool adult = !birth.empty() && !visit.empty() && FCALAGE(birth, visit) >= 18;
    // Added to the tag names, so that payment over the base programme reads its own set: "{UET="
    // becomes "{UET_OVER8=".
    const std::string X = over == 0 ? "" : "_OVER8";
    Num sum;
    for (const Item& i : items) {
        const std::string D = item_label(items, i, m);
        const auto row = book_service(r, s, i, D);
        if (!row) continue;
        const std::string& p = row->param_ex;
        // The open form finds every variant of the tag; the next two tests then ask for one that
        // suits the source of payment.
        if (!has(p, "{UET")) {
            err(r, 230, cp("мед.услуга не является стоматологической") + D);
            continue;
        }
        if (over == 0 && !has(p, "{UET=") && !has(p, "{UET0=") && !has(p, "{UET1=")) {
            err(r, 230, cp("мед.услуга не подлежит оплате в рамках БП ОМС ") + D);
            continue;
        }
        if (over == 8 && !has(p, "_OVER8=")) {
            err(r, 230, cp("мед.услуга не подлежит оплате сверх БП ОМС ") + D);
            continue;
        }
        // Tag value 0 shuts out children and 1 shuts out adults; a service without the tag suits
        // both.
        if ((!adult && has(p, "{TYPED" + X + "=0}")) || (adult && has(p, "{TYPED" + X + "=1}"))) {
            err(r, 230, cp("мед.услуга не соответствует возрасту пациента (") + clean_text(i.code) + ", Param_Ex='" +
                            clean_text(p) + "')");
            continue;
        }
        // A unit value common to all ages goes first, and the one by age is read only without it.
        // For an adult over the base programme that is "{UET0_OVER8=".
        std::optional<std::string> unit = valued_tag(p, "{UET" + X + "=");
        if (!unit) unit = valued_tag(p, std::string(adult ? "{UET0" : "{UET1") + X + "=");
        const Num value = unit ? Num::val(*unit) : Num();
        // The count is tested first, so its error comes out even when the unit value is zero. Two
        // services of 1.50 and one of 0.75 make 3.75.
        if (FCHCNT_USL(r, i.count, p, D) && !value.is_zero()) sum += value * Num::val(i.count);
    }
    // Services refused above add nothing to the sum, so their errors may be followed by this one.
    if (unit_text(f("UET").num()) != unit_text(sum))
        err(r, 858, "UET='" + unit_text(f("UET").num()) + cp("', сумма значений УЕТ стомат.услуг='") + unit_text(sum) +
                        "', " + m);
}

// ---- evacuation calls and dispensary records

void PMEDUS_ID6(Reception& r, RecordState& s) {
    // Fills the text for the messages when it has not been saved earlier; a saved one is not
    // overwritten.
    if (s.CMEDUS_IDSRC.empty()) s.CMEDUS_IDSRC = text::rtrim(text_of("MEDUS_ID"));
    const std::vector<Item> items = FSTR2MAS3(r, t("MEDUS_ID"));
    const bool disp = n("DISP_TYP") != 0;
    const std::string m = M(s);
    // 2 means that all the codes of "{MEDUS2=" are needed, 1 that a single code out of "{MEDUS="
    // is, and 0 that the specialty has no list.
    int mode = 0;
    std::vector<std::string> L;
    if (disp) {
        if (auto v = valued_tag(s.CPARAM_EX, "{MEDUS2=")) mode = 2, L = comma_list(*v);
        else if (auto v1 = valued_tag(s.CPARAM_EX, "{MEDUS=")) mode = 1, L = comma_list(*v1);
    }
    bool failed = false;
    std::vector<std::string> present;
    for (const Item& i : items) {
        const std::string D = item_label(items, i, m);
        const auto row = book_service(r, s, i, D);
        // An unknown service does not set `failed` by itself, but under mode 2 its code stays out
        // of `present`.
        if (!row) continue;
        FCHCNT_USL(r, i.count, row->param_ex, D);
        if (!disp) continue;
        // In mode 0 any known service of a dispensary record fails. The count must be exactly 1
        // here, though `FCHCNT_USL` has allowed larger ones.
        if (mode == 0 || !in(L, i.code) || i.count != "1") failed = true;
        else present.push_back(i.code);
    }
    if (!disp) return;
    if (items.empty() && mode != 0) failed = true;
    if (mode == 2)
        for (const auto& c : L)
            if (!in(present, c)) failed = true;
    if (mode == 1 && items.size() > 1) failed = true;
    // Mismatches with the tag are gathered above and reported once, and only for type 10 or from
    // April 2024.
    if (failed && (n("DISP_TYP") == 10 || rule_month_of(s) >= "202404")) {
        const std::string tags = clean_text(s.CPARAM_EX);
        // An empty list gets here only with mode 1 or 2, so the second line needs no case for 0.
        if (!items.empty()) err(r, mode == 0 ? 2051 : mode == 1 ? 2052 : 2053, "(" + m + ", Param_Ex=" + tags + "})");
        else err(r, mode == 1 ? 2072 : 2073, "(Param_Ex=" + tags + "})");
    }
}

// ---- the federal service list

void PCHVID_VME(Reception& r, RecordState& s) {
    // The mode says where the services belong: 2, 3 and 4 refuse those that should stand in
    // `MEDUS_ID`, 5 wants the field empty, and from 6 up each service carries a date.
    const int mode = s.vme_mode;
    const YearMonth rm = rule_month_of(s);
    const SpecList L = spec_list(s.CPARAM_EX);
    // Holds back the errors on the lists of kinds 1 and 2, and on an empty field in mode 1. Error
    // 1944 for kind 3 does not depend on it.
    const bool quiet = has(s.CPARAM_EX, "{PSYCHOLOG=1}") && rm < "202405";
    const std::string V = text::rtrim(text_of("VID_VME"));
    auto W = [&] { return "(Vid_Vme='" + clean_text(V) + "')"; };
    const std::string list_text = clean_text(L.text);
    if (V.empty()) {
        if (mode == 6) err(r, 1885);
        else if (mode == 8) err(r, 1961);
        else if (mode == 1 && L.kind != 0 && !quiet)
            err(r, L.kind == 3 ? 1952 : L.kind == 2 ? 2127 : 2062,
                std::string(L.kind == 3 ? "({MEDUS3=" : L.kind == 2 ? "({MEDUS2=" : "({MEDUS=") + list_text + "})");
        else if (r.NVID == 3) err(r, 1542);
        else if (s.LDS_ONKO) {
            static constexpr const char* kTypes[] = {"<USL_TIP>1</USL_TIP>", "<USL_TIP>3</USL_TIP>",
                                                     "<USL_TIP>4</USL_TIP>", "<USL_TIP>6</USL_TIP>"};
            // Both tables run parallel to `kTypes`: type 3 is at index 1 and gives 1574 in mode 1
            // or 1578 in mode 2.
            static constexpr int kOwn[] = {1573, 1574, 1575, 1688}, kNoServices[] = {1577, 1578, 1579, 1687};
            for (int k = 0; k < 4; ++k)
                if (has(s.CONK_USL, kTypes[k])) {
                    if (mode == 1) err(r, kOwn[k]);
                    else if (mode == 2 && blank_field("MEDUS_ID")) err(r, kNoServices[k]);
                    // The first type found settles the matter even if no error came of it, so a
                    // record with several types gets one error at most.
                    break;
                }
        }
        return;
    }
    if (mode == 5) {
        err(r, 1398, cp(n("DISP_TYP") != 0 ? "в случаях диспансеризации/ мед.осмотров поле не заполняется"
                                           : "при оказании ВМП поле не заполняется") +
                         " (Vid_Vme=" + clean_text(V) + ")");
        return;
    }
    struct Entry {
        std::string code, count, date;
        // True as soon as a "#" is there, even with nothing after it; the date itself is tested
        // later.
        bool dated = false;
    };
    std::vector<Entry> items;
    const bool dated_items = mode >= 6;
    if (dated_items) {
        for (const std::string& it : FSTR2MAS(r, "VID_VME", true)) {
            Entry e;
            // The item "B04.012.001~2#20240315" is cut at "#" and then at "~" into code, count 2
            // and date. Without "~" the count is 1.
            const auto hash = it.find('#');
            const std::string head = it.substr(0, hash);
            if (hash != std::string::npos) e.date = it.substr(hash + 1), e.dated = true;
            const auto tilde = head.find('~');
            e.code = head.substr(0, tilde);
            e.count = tilde == std::string::npos ? "1" : head.substr(tilde + 1);
            items.push_back(e);
        }
    } else {
        for (const Item& i : FSTR2MAS3(r, V, -1, ServiceList::vid_vme)) items.push_back({i.code, i.count, {}, false});
    }
    // The field is read again after the split, whereas `V` still holds the text from before it.
    const std::string Wnow = "(Vid_Vme='" + clean_text(text::rtrim(text_of("VID_VME"))) + "')";
    // The field is not blank, yet nothing in it could be read as a service.
    if (items.empty()) {
        err(r, 1398, W());
        return;
    }
    std::vector<std::string> medus;
    if (mode == 3)
        for (const Item& i : FSTR2MAS4(t("MEDUS_ID"))) medus.push_back(i.code);
    bool failed = false;
    // One flag for each code of the tag's list, by the same index.
    std::vector<bool> present(L.codes.size(), false);
    // Services filed by group and day (rehabilitation and diabetes school).
    std::map<long, std::map<std::string, long>> filed;
    for (const Entry& e : items) {
        const std::string T = (items.size() == 1 ? std::string(" ")
                                                 : " '" + clean_text(e.code) + (e.count == "1" ? "" : "~" + clean_text(e.count)) +
                                                       (mode == 6 && e.dated ? "#" + clean_text(e.date) : std::string()) + "', ") +
                              Wnow;
        // Becomes true only at the end of the chain, for a code that is in the right field, is
        // held by `V001` and has a good count.
        bool valid = false;
        if (section(e.code)) err(r, 1398, cp("указан код раздела") + T);
        else if (mode == 2 && FSEEKUSLUGI(e.code, s.DDATE_END))
            err(r, 1398, cp("на дату оказания МП код мед.услуги найден в справочнике USLUGI.DBF, поэтому должен "
                            "указываться в поле MEDUS_ID") + T);
        else if (mode == 3 && in(medus, e.code)) err(r, 1398, cp("код мед.услуги указан в поле MEDUS_ID") + T);
        else if (mode == 4 && [&] {
                     // A service that is known but not dental fails this test, and the chain goes
                     // on to look it up in `V001`.
                     const auto u = FSEEKUSLUGI(e.code, s.DDATE_END);
                     return u && has(u->param_ex, "{UET");
                 }())
            err(r, 1398, cp("стоматологическая мед.услуга должна указываться в поле MEDUS_ID") + T);
        else if (!FSEEKV001(e.code))
            err(r, 1398, cp("код мед.услуги не найден в справочнике V001.DBF или является недействующим (REL=0)") + T);
        else valid = FCHCNT_USL(r, e.count, std::nullopt, T, 1398);
        if (mode != 8 && L.kind != 0 && valid) {
            const auto at = std::find(L.codes.begin(), L.codes.end(), e.code);
            if (at != L.codes.end()) {
                // Kind 3 takes any good count, while kinds 1 and 2 want exactly 1. A code outside
                // the list spoils kinds 1 and 2, and kind 3 lets it pass.
                if (L.kind == 3 || e.count == "1") present[static_cast<std::size_t>(at - L.codes.begin())] = true;
                else failed = true;
            } else if (L.kind == 1 || L.kind == 2) {
                failed = true;
            }
        }
        if (!dated_items) continue;
        // Used only after the tests below have shown eight digits and a real day.
        const Date day = Date::from_dtos(e.date);
        const bool digits = e.date.size() == 8 && std::all_of(e.date.begin(), e.date.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!e.dated || e.date.empty()) {
            err(r, 1398, cp("не указана дата оказания услуги") + T);
            continue;
        }
        if (!digits || day.empty()) {
            err(r, 1398, cp("некорректно указана дата оказания услуги (дата ") + clean_text(e.date) + cp(", услуга") + T + ")");
            continue;
        }
        // Both ends of the visit are allowed, and an empty bound is not tested.
        if ((!d("DATE_BEG").empty() && day < d("DATE_BEG")) || (!d("DATE_END").empty() && day > d("DATE_END"))) {
            err(r, 1398, cp("дата оказания услуги д.б. не больше даты окончания комплексного посещения и не меньше даты "
                            "начала комплексного посещения (дата ") + clean_text(e.date) + cp(", услуга") + T + ")");
            continue;
        }
        // A service with a bad code or count still has its date tested above, but must not count
        // towards the days of treatment.
        if (!valid) continue;
        const long times = Num::val(e.count).to_int();
        if (mode == 6) {
            dbf::Area* reab = book_area("REABUSL");
            if (!reab) continue;
            // The book gives the group a service belongs to for this specialty. A service without
            // a row is left out of the totals and raises no error here.
            const std::uint32_t at = dated_row(reab, 1, str(Num(n("COD_SPEC")), 4) + text::padr(e.code, 16), s.DDATE_END,
                                               [](dbf::Area* a) {
                                                   return str(fld::num(a, "COD_SPEC"), 4) + text::padr(fld::text(a, "VID_VME"), 16);
                                               });
            if (!at) continue;
            dbf::KeepPlace keep(reab);
            reab->go(at);
            // Entries of the same day add up: counts 2 and 1 on one date make 3, in one day.
            filed[fld::n(reab, "NPP_LIST")][e.date] += times;
        } else if (mode == 8 && !L.codes.empty() && e.code == L.codes.front()) {
            // Only the first code of the tag's list counts as a lesson; all are filed under group
            // 0.
            filed[0][e.date] += times;
        }
    }
    if (mode == 6) {
        dbf::Area* spc = book_area("REABSPC");
        if (!spc) return;
        dbf::KeepPlace keep(spc);
        spc->set_order(1);
        const std::string key = str(Num(n("COD_SPEC")), 4);
        for (bool more = spc->seek(Value(key)); more && !spc->eof(); more = spc->skip()) {
            if (str(fld::num(spc, "COD_SPEC"), 4) != key) break;
            const Date beg = fld::date(spc, "DATE_BEG"), end = fld::date(spc, "DATE_END");
            // Norms not in force at the end of care are passed over; empty bounds are open.
            if ((!beg.empty() && beg > s.DDATE_END) || (!end.empty() && end < s.DDATE_END)) continue;
            const long npp = fld::n(spc, "NPP_LIST"), min_day = fld::n(spc, "MIN_DAY"), min_usl = fld::n(spc, "MIN_USL");
            const std::string names = clean_text(text::rtrim(fld::text(spc, "NAME_SPEC"))) + ", " +
                                      clean_text(text::rtrim(fld::text(spc, "NAME_USL")));
            const auto days = filed.find(npp);
            if (days == filed.end()) {
                // A group with nothing filed is an error only where the book makes it compulsory.
                if (fld::n(spc, "MUST") == 1) err(r, 1887, "(" + str(Num(npp), 2) + ". \"" + names + "\")" + Wnow);
                continue;
            }
            // Days are distinct dates, however many services each has. The norm per day is tested
            // only once there are enough days, and only above 1, since each filed day has at least
            // one service.
            if (static_cast<long>(days->second.size()) < min_day) {
                err(r, 1888, "(" + str(Num(npp), 2) + ". \"" + names + "\", MIN_DAY=" + str(Num(min_day), 2) +
                                 cp(", факт.дней:") + std::to_string(days->second.size()) + ")" + Wnow);
            } else if (min_usl > 1) {
                long full = 0;
                std::string list;
                for (const auto& [day, count] : days->second) {
                    // With `MIN_DAY` 5 and `MIN_USL` 2, six days with counts 2, 2, 2, 2, 1, 1 give
                    // four full days, which raises 1895.
                    if (count >= min_usl) ++full;
                    list += (list.empty() ? " " : "; ") + Date::from_dtos(day).dtoc() + " - " + std::to_string(count) + cp(" усл.");
                }
                if (full < min_day)
                    err(r, 1895, "(" + str(Num(npp), 2) + ". \"" + names + "\", MIN_DAY=" + str(Num(min_day), 2) +
                                     "\", MIN_USL=" + str(Num(min_usl), 2) + cp(", факт. оказано:") + list + ")" + Wnow);
            }
        }
        return;
    }
    if (mode == 8) {
        long typed = 0;
        if (dbf::Area* doc = book_area("DOC")) {
            dbf::KeepPlace keep(doc);
            doc->set_order(1);
            if (doc->seek(Value(str(Num(n("COD_SPEC")), 4)))) typed = fld::n(doc, "TYPED");
        }
        const auto& days = filed[0];
        // Ten days are needed when the specialty's `TYPED` is 1, otherwise five, also when the
        // book or its row is not found.
        const long need = typed == 1 ? 10 : 5;
        if (days.empty() || static_cast<long>(days.size()) < need) {
            err(r, 1962, "({MEDUS3=" + list_text + cp("}, проведено ") + str(Num(static_cast<long>(days.size())), 2) +
                             cp(" дней занятий, VID_VME=") + clean_text(V) + ")");
        } else {
            // Reached only with enough days; every day with more than one lesson gets an error of
            // its own.
            for (const auto& [day, count] : days)
                if (count > 1)
                    err(r, 1963, "(" + Date::from_dtos(day).dtoc() + cp(" выполнено ") + str(Num(count), 2) +
                                     cp(" услуги B04.012.001, VID_VME=") + clean_text(V) + ")");
        }
        return;
    }
    // Mode 7 ends with the tests of codes, counts and dates and makes no demand on the list as a
    // whole.
    if (mode == 7 || L.kind == 0) return;
    // Kinds 2 and 3 need every code of the list. Kind 2 skips the test once it has failed, because
    // its result would be the same single error.
    if (L.kind == 3 || (L.kind == 2 && !failed)) {
        const bool all = std::all_of(present.begin(), present.end(), [](bool b) { return b; });
        if (!all) {
            if (L.kind == 3) err(r, 1944, "({MEDUS3=" + list_text + "}, VID_VME=" + clean_text(V) + ")");
            else failed = true;
        }
    }
    // Kind 1 wants one service: with "{MEDUS=A,B}" either A or B passes, but both together fail
    // although each is in the list.
    if (L.kind == 1 && items.size() > 1) failed = true;
    if (failed && (L.kind == 1 || L.kind == 2) && !quiet)
        err(r, L.kind == 1 ? 2063 : 2126,
            std::string(L.kind == 1 ? "({, MEDUS=" : "({, MEDUS2=") + list_text + "}, VID_VME=" + clean_text(V) + ")");
}

}  // namespace tarvel::intake::controls
