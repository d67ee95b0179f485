#include "intake/controls/patient.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "intake/controls/ages.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/record_checks.hpp"
#include "platform/dbf/place.hpp"
#include "platform/value/vars.hpp"
#include "shell/finans.hpp"

namespace tarvel::intake::controls {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
const std::string& russian_capitals() {
    static const std::string s = cp("ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ");
    return s;
}
bool russian(char c) { return russian_capitals().find(c) != std::string::npos; }
bool latin(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
std::string sex_text(long sex) { return std::string(sex == 0 ? "жен"_cp : "муж"_cp); }

// The signs of a sign field (`OS_SLUCH`, `DOST`): its items; valid when each is one character of `allowed`
// and they rise.
bool signs_valid(const std::vector<std::string>& signs, std::string_view allowed) {
    char last = 0;
    for (const auto& g : signs) {
        if (g.size() != 1 || allowed.find(g[0]) == std::string_view::npos || g[0] <= last) return false;
        last = g[0];
    }
    return true;
}
bool has_sign(const std::vector<std::string>& signs, char c) {
    return std::any_of(signs.begin(), signs.end(), [&](const std::string& g) { return g.size() == 1 && g[0] == c; });
}

}  // namespace

void okato_oms(Reception& r, RecordState&) {
    if (!blank_field("OKATO_OMS")) err(r, 380, "(OKATO_OMS='" + shown("OKATO_OMS") + "')");
}

std::string FCHECKSEX(Reception& r, const Value& sex, bool patient) {
    // A sex that is no number is no sex, whatever digit it begins with.
    if (const std::string bad = bad_number(patient ? "SEX" : "SEX_P"); !bad.empty()) {
        const std::string c = "(SEX='" + clean_text(bad) + "')";
        err(r, patient ? 2 : 241, c);
        return cp("пол ") + c;
    }
    if (sex.is_number() && sex.num() == Num(0)) return std::string("жен"_cp);
    if (sex.is_number() && sex.num() == Num(1)) return std::string("муж"_cp);
    std::string v = sex.is_number() ? str(sex.num(), 1) : clean_text(sex.text());
    std::string c = "(SEX='" + v + "')";
    err(r, patient ? 2 : 241, c);
    return cp("пол ") + c;
}

long sex_of(std::string_view field) {
    // Kept with the bytes it was read from: it depends on nothing else while the layout holds (a table's
    // structure never changes while it is open), whatever row `SRC` stands on, was written or read again.
    struct Kept {
        std::uint64_t layout = ~std::uint64_t{0};
        int pos = -1;
        std::string raw;
        long sex = 0;
    };
    static std::array<Kept, 2> kept;  // the patient's and the representative's
    dbf::Area* a;
    const int p = src_pos(a, field);
    const std::string_view raw = p ? a->bytes(p) : std::string_view();
    Kept& k = kept[field == "SEX" ? 0 : 1];
    if (k.layout == ws().layout() && k.pos == p && k.raw == raw) return k.sex;
    k.layout = ws().layout();
    k.pos = p;
    k.raw.assign(raw);
    k.sex = bad_number(field).empty() ? n(field) : -1;
    return k.sex;
}

Person person(const RecordState& s) {
    Person p;
    p.representative = s.LPREDST;
    if (s.LPREDST) {
        p.fam = t("FAM_P"), p.im = t("IM_P"), p.ot = t("OT_P"), p.birth = d("DATE_P"), p.sex = sex_of("SEX_P");
    } else {
        p.fam = t("FAMILY"), p.im = t("NAME"), p.ot = t("FATHER"), p.birth = d("DATE"), p.sex = sex_of("SEX");
    }
    return p;
}

namespace {
// The birth date and sex of person(s), without the names.
struct BirthSex {
    Date birth;
    long sex = 0;
};
BirthSex birth_sex(const RecordState& s) {
    return s.LPREDST ? BirthSex{d("DATE_P"), sex_of("SEX_P")} : BirthSex{d("DATE"), sex_of("SEX")};
}
// The birth date of person(s).
Date birth_of(const RecordState& s) { return s.LPREDST ? d("DATE_P") : d("DATE"); }
}  // namespace

// ---- names

namespace {
// The whole name of the person is a row of `FIO_EXC`.
bool whole_name_exempt(const Person& p) {
    dbf::Area* a = book_area("FIO_EXC");
    if (!a || a->order_count() < 1 || p.fam.empty()) return false;
    dbf::KeepPlace keep(a);
    a->set_order(1);
    const std::string fam = text::upper(p.fam);
    for (bool ok = a->seek(Value(fam)); ok; ok = a->skip()) {
        if (text::upper(text::alltrim(get(a, "FAMILY").text())) != fam) break;
        if (text::upper(text::alltrim(get(a, "NAME").text())) == text::upper(p.im) &&
            text::upper(text::alltrim(get(a, "FATHER").text())) == text::upper(p.ot))
            return true;
    }
    return false;
}
}  // namespace

bool _CHECKFIO(const RecordState& s, std::string_view part) {
    const std::string v = text::upper(trim_blanks(part));
    static const NameChars allowed = [] {
        NameChars a;
        a.russian = true;
        a.separators = " -";
        return a;
    }();
    // The text is upper case and trimmed already, as CHECKNAME makes it; Latin letters are not among the
    // allowed ones.
    const bool valid = v.size() > 1 && check_upper_name(v, allowed).empty() &&
                       std::none_of(v.begin(), v.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    return valid || whole_name_exempt(person(s));
}

bool SEEKFIO_EXC(std::string_view surname) {
    dbf::Area* a = book_area("FIO_EXC");
    const std::string fam = text::upper(text::alltrim(surname));
    if (!a || a->order_count() < 1 || fam.empty()) return false;
    dbf::KeepPlace keep(a);
    a->set_order(1);
    return a->seek(Value(fam)) && text::upper(text::alltrim(get(a, "FAMILY").text())) == fam;
}

void PCHECKFIO2(Reception& r, RecordState& s, const std::string& fam0, const std::string& im0,
                const std::string& ot0, long sex) {
    const bool rep = s.LPREDST;
    const std::string_view fam = trim_blanks(fam0), im = trim_blanks(im0), ot = trim_blanks(ot0);
    const std::string FAM = text::upper(fam), OT = text::upper(ot);
    // The comments are made only for an error raised.
    auto sx = [sex] { return str(Num(sex), 1); };
    if (!fam.empty() && !_CHECKFIO(s, fam)) {
        err(r, rep ? 205 : 35, "(Fam_P='" + std::string(fam) + "')");
    } else if (sex == 1 && ends_with(FAM, "КАЯ"_cp) && !ends_with(OT, "ИЧ"_cp) && !SEEKFIO_EXC(fam)) {
        err(r, rep ? 1466 : 1465, "(Fam_P='" + std::string(fam) + "', Sex_P=" + sx() + ")");
    }
    if (im.empty() && fam.empty()) err(r, rep ? 206 : 36);
    else if (!im.empty() && !_CHECKFIO(s, im)) err(r, rep ? 207 : 37, "(Im_P='" + std::string(im) + "')");
    if (!ot.empty() && (!_CHECKFIO(s, ot) || OT == "НЕТ"_cp)) {
        err(r, rep ? 208 : 38, "(Ot_P='" + std::string(ot) + "')");
    } else if (((sex == 1 && ends_with(OT, "НА"_cp)) || (sex == 0 && ends_with(OT, "ИЧ"_cp))) &&
               !SEEKFIO_EXC(fam)) {
        err(r, rep ? 260 : 39, "(Ot_P='" + std::string(ot) + "', Sex_P=" + sx() + ")");
    }
}

void PCHECKNOVOR(Reception& r, RecordState&) {
    const std::string v = t("NOVOR");
    if (v.empty()) return err(r, 243);
    const std::string c = "(Novor='" + v + "')";
    if (v.size() != 8) return err(r, 249, cp(": д.б. 8 символов ") + c);
    if (v[0] != (n("SEX") == 1 ? '1' : '2')) err(r, 250, c);
    const Date birth = d("DATE");
    const std::string ddmmyy = birth.empty() ? std::string() : birth.dtos().substr(6, 2) + birth.dtos().substr(4, 2) +
                                                                    birth.dtos().substr(2, 2);
    if (v.substr(1, 6) != ddmmyy) err(r, 251, c);
    if (v[7] < '1' || v[7] > '9') err(r, 252, c);
}

void PCHOS_SLUCH(Reception& r, RecordState& s) {
    const std::string v = t("OS_SLUCH");
    // The comments are made only for an error raised.
    auto c = [&] { return " (Os_Sluch='" + v + "')"; };
    const auto signs = FSTR2MAS2(v, true);
    if (!signs_valid(signs, "12")) return err(r, 255, c());
    const std::string novor = fld::text(src(), "NOVOR");
    auto novor_c = [&] { return c() + ", (Novor=" + novor + ")"; };
    const bool newborn_zero = text::alltrim(novor) == "0";
    if (!has_sign(signs, '1') && novor.size() >= 8 && novor[7] > '1') err(r, 253, novor_c());
    else if (has_sign(signs, '1') && newborn_zero) err(r, 367, novor_c());
    const std::string ot = s.LPREDST ? t("OT_P") : t("FATHER");
    if (!has_sign(signs, '2') && ot.empty()) err(r, 254, c());
    else if (has_sign(signs, '2') && !ot.empty()) err(r, 256, s.LPREDST ? "(Ot_P='" + ot + "')" : std::string());
}

void PCHDOST(Reception& r, RecordState&, std::string_view field, const std::string& fam, const std::string& im,
             const std::string& ot, Date birth) {
    const bool rep = field == "DOST_P";
    const std::string v = t(field);
    // The comment is made only for an error raised.
    auto c = [&] {
        std::string out = "(" + std::string(field) + "='" + v + "'";
        if (rep)
            out += cp(", данные представителя: ") + t("FAM_P") + " " + t("IM_P") + " " + t("OT_P") + ", " +
                   shown("DATE_P") + ", " + sex_text(n("SEX_P"));
        return out + ")";
    };
    const auto signs = FSTR2MAS2(v, true);
    if (!signs_valid(signs, "123456")) {
        err(r, rep ? 1467 : 508, c());
    } else {
        auto has = [&](char g) { return has_sign(signs, g); };
        const bool no_fam = trim_blanks(fam).empty(), no_im = trim_blanks(im).empty(), no_ot = trim_blanks(ot).empty();
        if ((has('1') && !no_ot) || (has('2') && !no_fam) || (has('3') && !no_im) || (no_fam && !has('2')) ||
            (no_im && !has('3')))
            err(r, rep ? 1468 : 509, c());
        const bool first = !birth.empty() && birth.day() == 1;
        if ((has('4') && !first) || (has('5') && !(first && birth.month() == 1)) ||
            (has('6') && !has('4') && !has('5')))
            err(r, rep ? 1469 : 510, c());
    }
    if (rep && !blank_field("DOST")) err(r, 554, "(Dost=" + shown("DOST") + ")");
    if (!rep && !blank_field("DOST_P")) err(r, 553, "(Dost_P=" + shown("DOST_P") + ")");
}

// ---- identity document

namespace {

bool doc_rules_apply(const RecordState& s) { return s.CYM2 >= "202305" && n("VPOLIC") != 3; }

// The record's document type in the forms the checks read it, kept with the bytes of the field it was made
// from: what a field shows depends on nothing but its bytes while the layout holds (a table's structure never
// changes while it is open), so the kept forms hold whatever row `SRC` stands on, was written or read again.
struct DocType {
    std::string shown;   // as the record holds it: a number in its width, a text as stored
    std::string key;     // the book's key: the trimmed type right-aligned in two
    bool blank = true;   // the key holds nothing but blanks
    long number = 0;     // the type as a number
    std::string bad;     // bad_number() of the field
};
const DocType& doc_type_of() {
    struct Kept {
        std::uint64_t layout = ~std::uint64_t{0};
        int pos = 0;
        std::string raw;
        DocType type;
    };
    static Kept k;
    dbf::Area* a;
    const int p = src_pos(a, "DOCTYPE");
    const std::string_view raw = p ? a->bytes(p) : std::string_view();
    const std::uint64_t layout = ws().layout();
    if (k.layout == layout && k.pos == p && k.raw == raw) return k.type;
    k.layout = layout;
    k.pos = p;
    k.raw.assign(raw);
    DocType& type = k.type;
    type.shown = shown("DOCTYPE");
    const std::string trimmed = text::alltrim(type.shown);
    type.key = text::padl(trimmed, 2);
    type.blank = text::alltrim(type.key).empty();
    type.number = std::atol(trimmed.c_str());
    type.bad = bad_number("DOCTYPE");
    return type;
}

// The document type as the record holds it: a number in its width, a text as stored.
const std::string& doc_type() { return doc_type_of().shown; }

// The `DOCTYPE` row of the record's type; the book is left where it was.
struct DocTemplates {
    bool found = false;
    std::string series, number;
};
// The row the type check of the record found, which the series and number checks of the same record read
// again: kept with the book, the record and the key it belongs to; the type check always seeks anew.
struct KeptTemplates {
    const dbf::Area* book = nullptr;
    std::uint32_t recno = 0;
    std::string key;
    DocTemplates row;
};
KeptTemplates& kept_templates() {
    static KeptTemplates k;
    return k;
}
// What it gives holds until the next call.
const DocTemplates& doc_templates(bool fresh = false) {
    static const DocTemplates none;
    dbf::Area* a = book_area("DOCTYPE");
    const DocType& type = doc_type_of();
    if (!a || a->order_count() < 1 || type.blank) return none;
    const std::string& key = type.key;
    KeptTemplates& k = kept_templates();
    if (!fresh && k.book == a && k.recno == src()->recno() && k.key == key) return k.row;
    // The rows of the book by type are kept (see BookMemo).
    static BookMemo<std::string, DocTemplates> rows;
    const DocTemplates& row = rows.get(key, [&] {
        DocTemplates found;
        dbf::KeepPlace keep(a);
        a->set_order(1);
        if (a->seek(Value(key))) {
            found.found = true;
            found.series = text::alltrim(get(a, "SDOCTMPL").text());
            found.number = text::alltrim(get(a, "NDOCTMPL").text());
        }
        return found;
    });
    k.book = a;
    k.recno = src()->recno();
    k.key = key;
    k.row = row;
    return k.row;
}

long type_number() { return doc_type_of().number; }

}  // namespace

bool _CHECKCDOC(Reception& r, RecordState& s) {
    s.doc_ok = false;
    const std::string type = doc_type();
    if (doc_type_of().bad.empty() && (text::alltrim(type).empty() || type_number() == 0)) {
        if (doc_rules_apply(s)) {
            err(r, 1969);
        } else if (!blank_field("DOCSER")) {
            err(r, 262, "(DocSer='" + t("DOCSER") + "')");
        } else if (!blank_field("DOCNUM")) {
            err(r, 263, "(DocNum='" + t("DOCNUM") + "')");
        } else if (!text::alltrim(shown("DOCDATE")).empty() && shown("DOCDATE") != Date().dtoc()) {
            err(r, 1461, "(DocDate='" + shown("DOCDATE") + "')");
        } else if (!blank_field("DOCORG")) {
            err(r, 1462, "(DocOrg='" + t("DOCORG") + "')");
        }
        return false;
    }
    if (type[0] == ' ' && !f("DOCTYPE").is_number()) {
        err(r, 264, cp(": значение в символьном поле д.б. прижато слева") + " (DocType='" + type + "')");
        return false;
    }
    if (!doc_templates(true).found) {
        err(r, 264, cp(" : код не найден в справочнике") + " (DocType='" + type + "')");
        return false;
    }
    static constexpr std::array<long, 11> kAdultDocs{14, 1, 4, 5, 6, 7, 8, 16, 17, 26, 29};
    if (s.CYM2 >= "202305" && std::find(kAdultDocs.begin(), kAdultDocs.end(), type_number()) != kAdultDocs.end()) {
        const Date birth = birth_of(s);
        const Date post = d("DATE_POST");
        if (!post.empty() && !birth.empty() && post < add_months(birth, 168))
            err(r, 1970, (s.LPREDST ? cp("представителя (Date_P=") + shown("DATE_P") + ")," : cp("пациента")) +
                             " (DocType='" + type + "')");
    }
    s.doc_ok = true;
    return true;
}

void _CHECKSDOC(Reception& r, RecordState&) {
    const std::string tmpl = doc_templates().series;
    const std::string ser = t("DOCSER");
    // The comment is made only for an error raised.
    auto c = [&] { return " (DocType='" + doc_type() + "', DocSer='" + ser + cp("', шаблон серии='") + tmpl + "')"; };
    if (tmpl.find('R') == std::string::npos && (tmpl.empty() || tmpl[0] != 'S')) {
        if (tmpl.size() < ser.size()) return err(r, 265, c());
    }
    if (!tmpl.empty() && tmpl[0] == 'S') {
        std::string v = ser;
        const bool only_russian = tmpl == "S";
        if (!only_russian) {
            // Roman numerals among the blank- or dash-separated tokens count as their numbers.
            std::string out, token;
            auto flush = [&] {
                const int rn = ROMTONUM(token);
                out += rn ? std::to_string(rn) : token;
                token.clear();
            };
            for (char ch : v) {
                if (ch == ' ' || ch == '-') flush(), out += ch;
                else token += ch;
            }
            flush();
            v = out;
        }
        const bool has_russian = std::any_of(v.begin(), v.end(), russian);
        const bool ok = std::all_of(v.begin(), v.end(), [&](char ch) {
            return digit(ch) || ch == ' ' || ch == '-' || ((only_russian || has_russian) ? russian(ch) : latin(ch));
        });
        if (!ok)
            err(r, 267, ": " + cp("cерия может состоять из цифр, пробелов, тире") +
                            (only_russian ? cp(", букв русского алфавита")
                                          : cp(", букв русского (или) латинского алфавитов (одновременно русские и "
                                               "латинские запрещены)")) + c());
        return;
    }
    if (tmpl == "ЦЦ"_cp) {
        const bool ok = !ser.empty() && ((russian(ser.front()) && russian(ser.back())) ||
                                         (digit(ser.front()) && digit(ser.back())));
        if (!ok) err(r, 267, ": " + cp("серия должна состоять из двух цифр или двух русских заглавных букв") + c());
        return;
    }
    const std::string B = cp("Б");
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        const char ch = tmpl[i];
        bool ok = true;
        if (ch == 'R') {
            const std::string head = ser.substr(0, ser.find('-'));
            ok = !head.empty() && head.find_first_not_of("IVXLC") == std::string::npos;
        } else if (ch == '-' || ch == B[0] || ch == ' ') {
            const std::size_t from_end = tmpl.size() - 1 - i;
            ok = ser.size() > from_end;
            if (ok) {
                const char sc = ser[ser.size() - 1 - from_end];
                ok = ch == '-' ? sc == '-' : ch == ' ' ? sc == ' ' : russian(sc);
            }
        } else if (ch == '9') {
            ok = i < ser.size() && digit(ser[i]);
        }
        if (!ok) return err(r, 267, c());
    }
}

void _CHECKNDOC(Reception& r, RecordState&) {
    const std::string tmpl = doc_templates().number;
    const std::string num = t("DOCNUM");
    // The comments are made only for an error raised.
    auto c268 = [&] { return "(DocType='" + doc_type() + "', DocNum='" + num + cp("', шаблон номера='") + tmpl + "')"; };
    auto c269 = [&] { return "(DocType='" + doc_type() + "', DocNum='" + num + "')"; };
    if (num.size() > tmpl.size()) return err(r, 268, c268());
    if (num.find(' ') != std::string::npos) return err(r, 269, c269());
    static constexpr std::array<long, 5> kLatin{9, 21, 22, 23, 24};
    if (from(r, "202303"_ym) && std::find(kLatin.begin(), kLatin.end(), type_number()) != kLatin.end()) {
        if (!std::all_of(num.begin(), num.end(), [](char ch) { return digit(ch) || latin(ch); }))
            err(r, 270, ": " + cp("номер может состоять из цифр и прописных букв латинского алфавита") + " " + c269());
        return;
    }
    const bool ok = std::all_of(num.begin(), num.end(), digit) && !(num.size() < tmpl.size() && tmpl[num.size()] == '9');
    if (!ok) err(r, 270, ": " + cp("не соответствует шаблону номера для данного типа документа УДЛ") + c268());
}

void _CHDOCDATE(Reception& r, RecordState& s) {
    if (!doc_rules_apply(s)) return;
    if (const std::string bad = bad_date("DOCDATE"); !bad.empty()) err(r, 1971, "(DocDate='" + bad + "')");
    else if (d("DOCDATE").empty()) err(r, 1971);
}

void _CHDOCORG(Reception& r, RecordState& s) {
    if (doc_rules_apply(s) && blank_field("DOCORG")) err(r, 1972);
}

// ---- СНИЛС

bool _FPERS_NUM(std::string_view v) { return v.size() == 11 && all_digits(v); }

bool _CHECKPF(std::string_view v) {
    if (!_FPERS_NUM(v)) return false;
    // Eleven digits: the number of the first nine, then the check number of the last two.
    long number = 0;
    for (std::size_t i = 0; i < 9; ++i) number = number * 10 + (v[i] - '0');
    if (number <= 1001998) return true;
    int sum = 0;
    for (int i = 1; i <= 9; ++i) sum += (v[static_cast<std::size_t>(i - 1)] - '0') * (10 - i);
    sum %= 101;
    if (sum == 100) sum = 0;
    return sum == (v[9] - '0') * 10 + (v[10] - '0');
}

// ---- insurer and policy

void FCHCOD_SMO(Reception& r, RecordState& s) {
    const std::string v = t("COD_SMO");
    const bool code = v == "0" || (!v.empty() && v.size() <= 2 && all_digits(v) && v[0] != '0');
    s.smo_code = v;
    if (!code) return err(r, 261, "(Cod_Smo='" + v + "')");
    const long nsmo = static_cast<long>(digits_value(v));
    if (nsmo != 0) {
        // Whether the book has the insurer is kept by its code (see BookMemo).
        static BookMemo<long, bool> insurers;
        const bool found = insurers.get(nsmo, [nsmo] {
            dbf::Area* a = book_area("SMO");
            if (!a || a->order_count() < 1) return false;
            dbf::KeepPlace keep(a);
            a->set_order(1);
            return a->seek(Value(str(Num(nsmo), 2)));
        });
        if (!found) return err(r, 32, "(Cod_Smo=" + str(Num(nsmo), 2) + ")");
    }
    if (before(r, "202212"_ym) && nsmo == 33) err(r, 201);
    PCHECKNUMBER(r, s, nsmo);
}

namespace {

// The `SNP` range of an old policy: insurer (3) + the series' first 3 characters + number (9).
bool in_snp(long smo, const std::string& series, long long number) {
    dbf::Area* a = book_area("SNP");
    if (!a || a->order_count() < 1) return false;
    if (smo == 31 || smo == 38) smo = 39;
    else if (smo == 53) smo = 57;
    const std::string ser3 = text::padr(series.substr(0, 3), 3);
    dbf::KeepPlace keep(a);
    a->set_order(1);
    const std::string key = str(Num(smo), 3) + ser3 + str(Num(number), 9);
    if (!a->seek(Value(key), true)) a->skip(-1);
    if (a->eof()) return false;
    return text::padr(text::alltrim(get(a, "S").text()), 3) == ser3 && fld::n(a, "SMO_ID") == smo &&
           Num(number) >= fld::num(a, "NB") && Num(number) <= fld::num(a, "NE");
}

}  // namespace

void PCHECKNUMBER(Reception& r, RecordState& s, long nsmo) {
    const std::string num = t("NUMBER");
    long kind = n("VPOLIC");
    if (!(all_digits(num) || (num == "-1" && kind == 0))) {
        err(r, 150);
        kind = 4;
    }
    if (kind < 0 || kind > 4 || !bad_number("VPOLIC").empty()) {
        err(r, 149, "(VPolic='" + shown("VPOLIC") + "')");
        if (!bad_number("VPOLIC").empty()) kind = 4;
    }
    const long long value = num == "-1" ? -1 : all_digits(num) && num.size() <= 18 ? digits_value(num) : 0;
    bool to_end = false;
    if (kind == 0 && nsmo != 0) {
        err(r, 140, "(Cod_Smo='" + std::to_string(nsmo) + "')");
        to_end = true;
    }
    if (!to_end) {
        if (!blank_field("SPOLIC") && kind != 2) err(r, 141);
        auto unified = [&](const std::string& number, int decode_kind, const std::string& c) {
            if (number.size() != 16) return err(r, 147, c);
            if (FUIPCALCKR(number) != number.substr(15, 1)) return err(r, 148, c);
            PUIPDECODE(r, s, number, decode_kind);
        };
        if (kind == 0) {
            if (value != -1) err(r, 143);
        } else if (kind == 1) {
            if (num.size() == 16) err(r, 210);
            else if (value > 19015000) err(r, 144);
            else if (from(r, "202407"_ym) && src()->field_pos("UIP") && !blank_field("UIP")) {
                const std::string uip = t("UIP");
                unified(uip, 1, "(UIP=" + uip + ")");
            }
        } else if (kind >= 2 && kind <= 4 && nsmo == 0) {
            err(r, 145);
        } else if (kind == 2) {
            if (before(r, "202212"_ym)) {
                if (blank_field("SPOLIC")) err(r, 234);
                else if (!r.variant("5") && !in_snp(nsmo, t("SPOLIC"), value))
                    err(r, 146, "'" + str(Num(nsmo), 2) + "'");
            }
        } else if (kind == 3 || kind == 4) {
            unified(num, 3, std::string());
        }
    }
    if (kind == 0 || kind == 1) {
        if (nsmo == 0 && value != -1) err(r, 152);
        else if (nsmo != 0 && value <= 0) err(r, 153);
    }
}

std::string FUIPCALCKR(std::string_view number) {
    if (number.size() < 15 || !all_digits(number.substr(0, 15))) return std::string();
    // Right to left: the digits at even places count as they are; those at odd places, read as one number,
    // count by the digits of that number doubled. The check digit tops the sum up to a multiple of ten.
    long long odd = 0;
    int sum = 0;
    for (int pos = 15; pos >= 1; --pos) {
        const int digit = number[static_cast<std::size_t>(pos - 1)] - '0';
        if (pos % 2) odd = odd * 10 + digit;
        else sum += digit;
    }
    for (long long twice = odd * 2; twice > 0; twice /= 10) sum += static_cast<int>(twice % 10);
    return std::string(1, static_cast<char>('0' + (sum % 10 == 0 ? 0 : 10 - sum % 10)));
}

std::string FDOP9(std::string_view digits) {
    std::string out(digits);
    for (char& c : out)
        if (digit(c)) c = static_cast<char>('0' + ('9' - c));
    return out;
}

bool FCHUIP_EXC(const RecordState& s, std::string_view number) {
    dbf::Area* a = book_area("UIP_EXC");
    if (!a || a->order_count() < 1) return false;
    const BirthSex p = birth_sex(s);
    const std::string key = text::padr(number, 16);
    dbf::KeepPlace keep(a);
    a->set_order(1);
    for (bool ok = a->seek(Value(key)); ok; ok = a->skip()) {
        if (text::padr(get(a, "UIP").text(), 16) != key) break;
        if (fld::date(a, "BDAY") == p.birth && fld::n(a, "SEX") == p.sex) return true;
    }
    return false;
}

void PUIPDECODE(Reception& r, RecordState& s, const std::string& number, int kind) {
    const BirthSex p = birth_sex(s);
    if (p.birth.empty() || number.size() < 10) return;
    const int y = p.birth.year();
    const int month = p.birth.month() + (y <= 1950 ? 20 : y <= 2000 ? 40 : 0);
    // Whether the number holds at `at` exactly the FDOP9 of `digits`, each digit as 9 minus it (the number
    // has at least ten characters, so the digits always stand there).
    auto holds = [&](std::size_t at, std::initializer_list<int> digits) {
        std::size_t i = at;
        for (const int digit : digits)
            if (number[i++] != static_cast<char>('0' + (9 - digit))) return false;
        return true;
    };
    // The last two digits of a number; the year's four digits from the last (a year of more or fewer
    // digits is never held).
    auto two = [&](std::size_t at, int v) { return holds(at, {v / 10 % 10, v % 10}); };
    const bool month_bad = !two(2, month);
    const bool year_bad = !(y >= 1000 && y <= 9999 && holds(4, {y % 10, y / 10 % 10, y / 100 % 10, y / 1000}));
    const bool day_bad = !two(8, p.birth.day() + (p.sex == 1 ? 50 : 0));
    if (!(month_bad || year_bad || day_bad) || FCHUIP_EXC(s, number)) return;
    std::string c;
    if (s.LPREDST) {
        const Person rep = person(s);
        c = cp("(представитель ") + rep.fam + " " + rep.im + " " + rep.ot + cp(", д/р ") + shown("DATE_P") + ", " +
            sex_text(rep.sex) + ")";
    }
    if (kind == 1) c += "(UIP=" + number + ")";
    if (month_bad) err(r, 154, c);
    if (year_bad) err(r, 155, c);
    if (day_bad) err(r, 156, c);
}

void CHFINANSPF(Reception& r, RecordState& s) {
    if (!r.automatic() || r.variant("5") || !r.record.AERR.empty()) return;
    if (!(n("MUT_FD") == 1 || r.NVID == 4)) return;
    if (n("ATTACH") == 0) return;
    const std::string v = s.smo_code;
    if (v.empty() || !all_digits(v)) return;
    const int nsmo = v.size() <= 9 ? static_cast<int>(digits_value(v)) : std::stoi(v);
    const std::string mm = r.CYEARMONTH.substr(4, 2);
    const int month = mm.size() == 2 && all_digits(mm) ? static_cast<int>(digits_value(mm)) : std::stoi(mm);
    // The financing keys are kept by all that decides them (see BookMemo): the МО, the month, the insurer,
    // the population and the working year. The first asking of each goes to GETFINANS, which keeps its own
    // list of the pairs it found for the reception.
    static BookMemo<std::tuple<long, int, int, bool, std::string>, shell::FinKeys> financing;
    const shell::FinKeys& keys =
        financing.get({static_cast<long>(r.lpu), month, nsmo, s.LPREDST, var_text("CSETYEAR")}, [&] {
            const Value pop(s.LPREDST ? std::string("D") : std::string(" "));
            return shell::GETFINANS(shell::FINLPU(r.lpu, month), r.lpu, month, nsmo, 1, pop);
        });
    // The insurer's name, for the comment of a finding.
    auto named = [nsmo] {
        std::string name;
        if (dbf::Area* a = book_area("SMO"); a && a->order_count() >= 1) {
            dbf::KeepPlace keep(a);
            a->set_order(1);
            if (a->seek(Value(str(Num(nsmo), 2)))) name = ", " + text::alltrim(get(a, "NAME").text());
        }
        return name.empty() ? std::string("'") : name;
    };
    if (r.nKind == 1) {
        const std::string& key = fld::text(src(), "COD_SMO") == "1 " ? keys.working : keys.nonworking;
        if (key == shell::kNoFinKey) err(r, 326, "(Cod_Smo='" + str(Num(nsmo), 2) + named() + ")");
    } else if (r.nKind == 2) {
        const std::string mine = str(Num(r.nSmo), 2);
        if (keys.working.rfind(mine, 0) != 0 && keys.nonworking.rfind(mine, 0) != 0)
            err(r, 411, "(Cod_Smo='" + std::to_string(nsmo) + named() + cp(", код СМО финансирования ") +
                            keys.working.substr(0, 2) + ")");
    }
}

}  // namespace tarvel::intake::controls
