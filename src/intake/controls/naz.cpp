/*
 * Decides whether a record may or must carry appointments in NAZ, and checks the wording and codes
 * of those given. PCHNAZ is the control: a filled field is first judged by the kind of record,
 * then cut into items for check_naz_items, which returns errors and number-and-kind pairs instead
 * of reporting them itself. That check reaches the classifiers only through the look-ups
 * record_books prepares. For an empty field FSEEKNAZ may search the rest of the case. The rule
 * month picks which records may hold appointments, while the reporting period picks how an item is
 * read.
 */
#include "intake/controls/naz.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "intake/controls/classifiers.hpp"
#include "intake/controls/disp_region.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake::controls {

namespace {

// An empty string is not a number here, so callers can pass a value that passes on to stol. The
// unsigned char parameter matters because bytes above 127 would be outside the range isdigit
// accepts.
bool digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A template with "*" for any run of characters and "?" for one character.
bool like(std::string_view pat, std::string_view s) {
    // Both strings must run out together. With "N=*~R=*", the item "N=1~R=3~V=2" matches because
    // each "*" is tried at every length, from nothing up to the whole remainder.
    if (pat.empty()) return s.empty();
    if (pat[0] == '*') {
        for (std::size_t i = 0; i <= s.size(); ++i)
            if (like(pat.substr(1), s.substr(i))) return true;
        return false;
    }
    // One character is used up on each side, so "?" needs a character to be there and does not
    // match the end of the string.
    return !s.empty() && (pat[0] == '?' || pat[0] == s[0]) && like(pat.substr(1), s.substr(1));
}

// Empty pieces are kept and the result has at least one element, even for an empty string, so
// taking element 0 needs no check. "N=1~~V=2" gives "N=1", "" and "V=2", which keeps later parts
// at their positions.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t b = 0;
    for (;;) {
        std::size_t e = s.find(sep, b);
        out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) return out;
        b = e + 1;
    }
}

// Cuts at the first "=" only, so a value may hold further ones. A part without "=" reads as an
// empty value, which the number and kind checks then refuse.
std::string after_eq(const std::string& part) {
    std::size_t p = part.find('=');
    return p == std::string::npos ? std::string() : part.substr(p + 1);
}

}  // namespace

Date DEFDATEXML(const std::string& s) {
    // The length and both hyphens are tested first, so the cuts below stay inside the string.
    // "2024-03-05" goes on as "20240305"; any other shape gives an empty date, which the caller
    // takes as a wrong format.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return Date();
    const std::string y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
    if (!digits(y) || !digits(m) || !digits(d)) return Date();
    return Date::from_dtos(y + m + d);
}

// Works through the items in order and gathers errors without stopping at the first, so one item
// can yield several. Only an item that misses the basic template is dropped at once, which also
// keeps it out of n_r; n_r may therefore be shorter than items.
NazResult check_naz_items(const std::vector<std::string>& items, const NazRecord& rec, const NazBooks& books) {
    NazResult out;
    auto add = [&](int code, std::string c) { out.errors.push_back({code, std::move(c)}); };
    const std::string base = "(Naz='" + rec.naz + "')";
    const std::string onk = std::to_string(rec.ds_onk);
    const bool from2204 = rec.reporting >= "202204"_ym;
    const char sep = rec.reporting < "202203"_ym ? '_' : '~';
    // The book's name serves only the message texts here; the look-ups get theirs from mo_book.
    // Both change at 202211 and have to move together, or a message would name a book that was not
    // searched.
    const std::string book = rec.reporting >= "202211"_ym ? "F032" : "F003";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        const std::string pos = std::to_string(i + 1);
        const std::string l = "назначение № "_cp + pos + " '" + item + "' " + base;
        if (!like("N=*~R=*", item)) {
            add(1210, "не соответствует шаблону "_cp + "\"N=*~R=*\" (" + l + ")");
            continue;
        }
        // The template guarantees a "~R=" somewhere, not in second place: "N=1~X~R=2" gets this
        // far, but its second part is "X", so the kind reads as empty and is reported below.
        const std::vector<std::string> tilde = split(item, '~');
        const std::string nv = after_eq(tilde[0]), rv = tilde.size() > 1 ? after_eq(tilde[1]) : std::string();
        // Numbers must run 1, 2, 3 in step with the item's place, so a gap or a repeat is an
        // error. The digits test comes first because stol throws on text that is no number.
        if (!digits(nv) || std::stol(nv) != static_cast<long>(i + 1))
            add(1210, "в поле NAZ_N в файле формата XML неверно указан номер по порядку '"_cp + nv + "'; " + l);
        // Kind stays 0 when R is not a single digit from 1 to 6. Checking goes on regardless, and
        // the parts tied to certain kinds are then reported as out of place too.
        int kind = 0;
        if (rv.size() == 1 && rv[0] >= '1' && rv[0] <= '6') kind = rv[0] - '0';
        else
            add(1210, "в поле NAZ_R в файле формата XML неверно указан вид назначения '"_cp + rv +
                          "' (д.б. значение от 1 до 6); "_cp + l);
        // The texts are stored as written, even when the number or the kind has just been refused.
        out.n_r.emplace_back(nv, rv);

        // The further parts by key.
        auto key_value = [](const std::string& part) {
            // A part without "=" becomes a key made of its whole text with an empty value, so it
            // falls through to the unknown keys.
            const std::size_t eq = part.find('=');
            return std::pair<std::string, std::string>(part.substr(0, eq),
                                                       eq == std::string::npos ? "" : part.substr(eq + 1));
        };
        // The presence of parts is judged on the "~" pieces in all periods, skipping N and R. For
        // a repeated key the map keeps the first value, whereas the list below keeps both and
        // checks each.
        std::map<std::string, std::string> present;
        for (std::size_t k = 2; k < tilde.size(); ++k) present.insert(key_value(tilde[k]));
        // Before 202203 the parts were counted by "_", which an item never holds: none is checked then.
        const std::vector<std::string> parts = split(item, sep);
        std::vector<std::pair<std::string, std::string>> further;
        for (std::size_t k = 2; k < parts.size(); ++k) further.push_back(key_value(parts[k]));
        auto has_part = [&](const char* key) { return present.count(key) != 0; };

        // Required parts.
        const bool k23onk = (kind == 2 || kind == 3) && rec.ds_onk == 1;
        // The first three tests exclude one another: from 202204 a missing IDDOKT hides any other
        // missing part of the item. The last branch holds independent tests, so a kind 3 item with
        // DS_ONK=1 that lacks everything but IDDOKT gets four messages, for V, USL, NAPRD and
        // NAPRMO.
        if (from2204 && !has_part("IDDOKT")) {
            add(1210, "в поле NAZ_IDDOKT необходимо указать код специальности мед.работника, выдавшего направление, "
                      "в соответствии с V021; "_cp + l);
        } else if ((kind == 4 || kind == 5) && !has_part("PMP")) {
            add(1210, "при указании в поле NAZ_R в файле формата XML кодов вида назначения 4 или 5 в поле NAZ_PMP "
                      "необходимо указать код профиля МП в соответствии с V002; "_cp + l);
        } else if (kind == 6 && !has_part("PK")) {
            add(1210, "при указании в поле NAZ_R в файле формата XML кода вида назначения 6 в поле NAZ_PK "
                      "необходимо указать код профиля койки в соответствии с V020; "_cp + l);
        } else {
            if ((kind == 1 || kind == 2) && !has_part("IDDOKT"))
                add(1210, "при указании в поле NAZ_R в файле формата XML кодов вида назначения 1 или 2 в поле "
                          "NAZ_IDDKT необходимо указать код специальности мед.работника, выдавшего направление, в "
                          "соответствии с V021; "_cp + l);
            if (kind == 3 && !has_part("V"))
                add(1210, "при указании в поле NAZ_R в файле формата XML кода вида назначения 3 в поле NAZ_V "
                          "необходимо указать код метода диагностического исследования; "_cp + l);
            if (kind == 3 && rec.ds_onk == 1 && !has_part("USL"))
                add(1210, "при указании в поле NAZ_R в файле формата XML кода вида назначения 3 и при подозрении на "
                          "ЗНО (DS_ONK=1) в поле NAZ_USL необходимо указать код медицинской услуги; "_cp + l);
            if (k23onk && !has_part("NAPRD"))
                add(1210, "при указании в поле NAZ_R в файле формата XML кодов вида назначения 2 или 3 и в случае "
                          "подозрения на ЗНО (DS_ONK=1) в поле NAPR_DATE необходимо указать дату направления; "_cp + l);
            if (k23onk && !has_part("NAPRMO"))
                add(1210, "при указании в поле NAZ_R в файле формата XML кодов вида назначения 2 или 3 и в случае "
                          "подозрения на ЗНО (DS_ONK=1) в поле NAPR_MO необходимо указать код МО, куда оформлено "
                          "направление; "_cp + l);
        }

        // Read before the loop because the checks of both NAPRD and NAPRMO need it, whichever
        // comes first in the item. It stays empty when the part is absent or not in the expected
        // format.
        Date naprd;
        if (has_part("NAPRD")) naprd = DEFDATEXML(present["NAPRD"]);
        // Each part gets at most one message: first whether it suits the kind, then whether DS_ONK
        // allows it, and the value last.
        for (const auto& [key, v] : further) {
            if (key == "IDDOKT") {
                // Until 202204 IDDOKT belongs to kinds 1 and 2 alone; from then on it is accepted
                // with every kind. The limit of three digits keeps stol in range, and a look-up
                // that is not set counts as a code not found.
                if (!from2204 && kind != 1 && kind != 2)
                    add(1210, "поле NAZ_IDDOKT (Специальность мед.работника, выдавш.напр.) в файле формата XML "
                              "заполнятся, если в поле NAZ_R проставлены коды 1 или 2; "_cp + l);
                else if (!(digits(v) && v.size() <= 3 && books.v021 && books.v021(std::stol(v), rec.rule_date)))
                    add(1210, "код специальности врача '"_cp + v + "', указанный в поле NAZ_IDDOKT в файле формата "
                              "XML, не найден или является недействующим на дату оказания МП в справочнике V021; "_cp + l);
            } else if (key == "V") {
                if (kind != 3)
                    add(1210, "поле NAZ_V (Метод диагностического исследования) в файле формата XML заполнятся, если "
                              "в поле NAZ_R проставлен код 3; "_cp + l);
                else if (!(books.v029 && books.v029(v)))
                    add(1210, "код метода диагностического исследования '"_cp + v + "', указанный в поле NAZ_V в "
                              "файле формата XML, не соответствует классификатору V029; "_cp + l);
            } else if (key == "PMP") {
                if (kind != 4 && kind != 5)
                    add(1210, "поле NAZ_PMP (профиль МП) в файле формата XML заполнятся, если в поле NAZ_R "
                              "проставлены коды 4 или 5; "_cp + l);
                else if (!(digits(v) && v.size() <= 3 && books.v002 && books.v002(std::stol(v), rec.rule_date)))
                    add(1210, "код профиля МП '"_cp + v + "', указанный в поле NAZ_PMP в файле формата XML, не "
                              "найден или является недействующим на дату оказания МП в справочнике V002; "_cp + l);
            } else if (key == "PK") {
                // One search serves both tests below: no row means an unknown code, and a row
                // whose first value lies outside 30 to 33 gives 1510 with the profile's name.
                std::optional<std::pair<long, std::string>> row;
                if (kind == 6 && v.size() <= 3 && books.v020) row = books.v020(v);
                if (kind != 6)
                    add(1210, "поле NAZ_PK (профиль койки) в файле формата XML заполнятся, если в поле NAZ_R "
                              "проставлен код 6; "_cp + l);
                else if (!row)
                    add(1210, "код профиля койки '"_cp + v + "', указанный в поле NAZ_PK в файле формата XML, не "
                              "найден в справочнике V020; "_cp + l);
                else if (row->first < 30 || row->first > 33)
                    add(1510, "(NAZ_PK=" + v + " '" + text::alltrim(row->second) + "'); " + l);
            } else if (key == "USL") {
                const std::string p = std::string("поле NAZ_USL (Медицинская услуга (код), указанная в направлении) в файле "
                                      "формата XML "_cp);
                if (kind != 3)
                    add(1210, p + "заполнятся, если в поле NAZ_R проставлен код 3; "_cp + l);
                else if (rec.ds_onk != 1)
                    add(1210, p + "заполнятся только при направлении на обследование в случае подозрения на ЗНО "
                                  "(DS_ONK=1); Ds_Onk="_cp + onk + "; " + l);
                else if (!(books.v001 && books.v001(v)))
                    add(1210, "код медицинской услуги '"_cp + v + "', указанный в поле NAZ_USL в файле формата XML, "
                              "не найден в справочнике V001; "_cp + l);
            } else if (key == "NAPRD") {
                const std::string p = std::string("поле NAPR_DATE (Дата направлении) в файле формата XML "_cp);
                if (kind != 2 && kind != 3)
                    add(1210, p + "заполнятся, если в поле NAZ_R проставлены коды 2 или 3; "_cp + l);
                else if (rec.ds_onk != 1)
                    add(1210, p + "заполнятся только при направлении на обследование в случае подозрения на ЗНО "
                                  "(DS_ONK=1); Ds_Onk="_cp + onk + "; " + l);
                else if (!has_part("NAPRMO"))
                    add(1210, p + "заполнятся при указании кода МО, куда оформлено направление, (поле NARR_MO); "_cp +
                                  l);
                else if (naprd.empty())
                    add(1210, p + "д.б. заполнено в формате ГГГГ-ММ-ДД"_cp + l);
                else if (!rec.rule_date.empty() && naprd > rec.rule_date)
                    add(1511, "(NAPR_DATE=" + naprd.dtoc() + "), " + l);
            } else if (key == "NAPRMO") {
                const std::string q =
                    std::string("поле NAPR_MO (Код МО, куда оформлено направление) в файле формата XML "_cp);
                // Builds the organisation's own code as the prefix plus the number padded to four
                // digits, so 57 ends in "0057". The size test prevents the unsigned subtraction
                // from wrapping for numbers longer than four digits, which are left uncut.
                std::string own = std::to_string(rec.cod_lpu);
                own = region::kMoPrefix + std::string(own.size() < 4 ? 4 - own.size() : 0, '0') + own;
                if (kind != 2 && kind != 3)
                    add(1210, q + "заполнятся, если в поле NAZ_R проставлены коды 2 или 3; "_cp + l);
                else if (rec.ds_onk != 1)
                    add(1210, q + "заполнятся только при направлении на обследование в случае подозрения на ЗНО "
                                  "(DS_ONK=1); Ds_Onk="_cp + onk + "; " + l);
                else if (kind == 2 && v == own)
                    add(1512, "(NAZ_R=" + rv + ", NAPR_MO=" + v + "), " + l);
                else if (v.size() != 6 || !(books.mo && books.mo(v)))
                    add(1210, "код МО, куда оформлено направление, указанный в поле NAPR_MO в файле формата XML не "
                              "найдено в справочнике "_cp + book + ".DBF; " + l);
                else if (!naprd.empty() && books.mo_at && !books.mo_at(v, naprd))
                    add(1210, "в "_cp + q + "указан код недействующей на дату направления МО в соответствии со "
                                            "справочником "_cp + book + "; " + l);
            } else if (from2204) {
                // Unknown keys are errors from 202204 and pass silently before.
                add(1210, l);
            }
        }
    }
    return out;
}

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

namespace {

// The МО book of the appointments: F032 from 202211, F003 before.
std::string mo_book(const Reception& r) { return from(r, "202211"_ym) ? "F032" : "F003"; }

// The look-ups hold the book's name by value, since they are used after this function has
// returned. Those that seek directly also restore the book's place and answer "not found" when the
// book or its first order is missing.
NazBooks record_books(const Reception& r) {
    NazBooks b;
    b.v021 = [](long c, Date d) { return FSEEKV021(c, d); };
    b.v002 = [](long c, Date d) { return FSEEKV002(c, d); };
    b.v029 = [](const std::string& c) { return FSEEKV029(c); };
    b.v001 = [](const std::string& c) { return FSEEKV001(c); };
    b.v020 = [](const std::string& c) -> std::optional<std::pair<long, std::string>> {
        dbf::Area* v = book_area("V020");
        if (!v || v->order_count() < 1) return std::nullopt;
        dbf::KeepPlace keep(v);
        if (!dbf::seek_in(v, 1, Value(text::padl(c, 3)))) return std::nullopt;
        return std::pair<long, std::string>{fld::n(v, "IDK_PR"), text::alltrim(fld::text(v, "K_PRNAME"))};
    };
    const std::string book = mo_book(r);
    b.mo = [book](const std::string& c) {
        dbf::Area* a = book_area(book);
        if (!a || a->order_count() < 1) return false;
        dbf::KeepPlace keep(a);
        return dbf::seek_in(a, 1, Value(c));
    };
    b.mo_at = [book](const std::string& c, Date d) { return FSEEKF003(c, d, book); };
    return b;
}

// The result's name in V009 (key: the conditions of care in 2, the result in its field's width).
std::string result_text() {
    dbf::Area* v = book_area("V009");
    if (!v || v->order_count() < 1) return std::string();
    dbf::KeepPlace keep(v);
    if (!dbf::seek_in(v, 1, Value(str(Num(n("USL_OK")), 2) + shown("RSLT")))) return std::string();
    return text::alltrim(fld::text(v, "RMPNAME"));
}

// Compares only the first character, as text: "3" and any longer value starting with 3 count, "2"
// and an empty group do not.
bool health_group_above_2() {
    const std::string gz = t("GZ");
    return !gz.empty() && gz.substr(0, 1) > "2";
}
bool second_stage_result() { return n("RSLT") == 57 || n("RSLT") == 58; }

}  // namespace

// Answers 2 as soon as a fitting record of the case has appointments, 1 when there are fitting
// records but none has them, and 0 when there is no case identifier, no order by case or no
// fitting record. Records with DETAIL 0, a non-zero P_OTK or a specialty tagged {DETAIL=2} are
// passed over.
long FSEEKNAZ() {
    dbf::Area* a = src();
    const std::string guid2 = fld::text(a, "GUID2");
    if (!a || a->order_count() < 3 || text::alltrim(guid2).empty()) return 0;
    // The walk moves the working copy itself, and PCHNAZ reads fields of the current record
    // afterwards, so the place must be restored on the early return as well.
    dbf::KeepPlace keep(a);
    a->set_order(3);
    long found = 0;
    for (bool ok = a->seek(Value(guid2)); ok && fld::text(a, "GUID2") == guid2; ok = a->skip()) {
        const long detail = n("DETAIL");
        if (detail == 0 || n("P_OTK") != 0) continue;
        if (has(specialty(n("COD_SPEC")).second, "{DETAIL=2}")) continue;
        if (!blank_field("NAZ")) return 2;
        found = 1;
    }
    return found;
}

void PCHNAZ(Reception& r, RecordState& s) {
    const YearMonth R = rule_month_of(s);
    const bool disp_poly = n("USL_OK") == 3 && n("DISP_TYP") != 0;
    const bool exam = n("DETAIL") == 1 || n("DETAIL") == 4;
    const bool summary = n("COD_SPEC") == n("DISP_SPEC");
    const std::string naz = t("NAZ");
    if (!naz.empty()) {
        // From 202207 appointments belong to examination records (DETAIL 1 or 4) with P_OTK 0,
        // whatever the health group; before that the group and the result decide.
        const bool allowed = disp_poly && (R >= "202207"_ym ? exam && n("P_OTK") == 0
                                                             : health_group_above_2() && !second_stage_result());
        if (!allowed) {
            std::string c = "(Naz='" + naz + "')";
            if (summary) {
                const std::string gz = t("GZ");
                if (gz == "1" || gz == "2") c += " (гр.зд. "_cp + gz + ")";
                else if (second_stage_result()) c += " (направлен на II этап)"_cp;
            }
            err(r, R >= "202207"_ym ? 1896 : 1209, c);
            return;
        }
        const std::vector<std::string> items = FSTR2MAS(r, "NAZ");
        const NazRecord rec{t("NAZ"), period(r), n("DS_ONK"), n("COD_LPU"), s.DDATE_END};
        const NazResult got = check_naz_items(items, rec, record_books(r));
        // check_naz_items uses just these four codes, so each passes unchanged. A new code added
        // there would be reported as 1210 until it is listed here.
        for (const auto& e : got.errors) err(r, e.code == 1510 ? 1510 : e.code == 1511 ? 1511 : e.code == 1512 ? 1512 : 1210, e.comment);
        Array pairs;
        for (const auto& [nv, rv] : got.n_r) pairs.push_back(Value::array({Value(nv), Value(rv)}));
        s.ANAZ_N_R = Value::array(std::move(pairs));
        return;
    }
    if (!disp_poly) return;
    if (R >= "202207"_ym) {
        if (exam && n("DS_ONK") == 1) {
            err(r, 1897, "(DS_ONK=1)");
            return;
        }
        // FSEEKNAZ stands last so that the case is walked only when the other conditions hold.
        // Only its answer 1 is an error: 2 means another record has the appointments, 0 that no
        // record could hold them. Result 79 is exempt from 202406.
        if (health_group_above_2() && !second_stage_result() && !(R >= "202406"_ym && n("RSLT") == 79) &&
            FSEEKNAZ() == 1)
            err(r, R >= "202406"_ym ? 2131 : 1898, "(" + result_text() + " (V009))");
    } else if (health_group_above_2() && !second_stage_result()) {
        err(r, 1708, summary ? " (" + result_text() + " (V009))" : std::string());
    }
}

}  // namespace tarvel::intake::controls
