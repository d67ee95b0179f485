/*
 * Checks the drug, implant and staff data that a record carries as tagged text, along with the
 * weight and social status fields. A fragment field is cut into items by `fragment_items`, and
 * `element` takes the values out of an item to be compared with the books, the case dates and the
 * patient's age. `PCHHLEK_PR` passes doses to `PCHLEK_DOSE` and an empty field to `missing_drugs`,
 * while `PCHMR_USL_N` passes workers to `staff_item` and from there to `speciality_age`. A missing
 * element and a wrong value have separate codes in most places. Badly formed text ends its check
 * with one finding, because its items could not be told apart.
 */
#include "intake/controls/drug_device_staff.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "intake/controls/ages.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"
#include "intake/controls/patient.hpp"

namespace tarvel::intake::controls {

// The fragment text runs on from `LEK_PR` into numbered fields, and an item may be split between
// two of them, so they are joined before parsing. Two continuation fields are read before 202203
// and seven from then on.
std::string UNLEK_PR(const Reception& r) {
    std::string out = text::rtrim(text_of("LEK_PR"));
    const int more = before(r, "202203") ? 2 : 7;
    static constexpr const char* kMore[] = {"LEK_PR1", "LEK_PR2", "LEK_PR3", "LEK_PR4", "LEK_PR5", "LEK_PR6", "LEK_PR7"};
    for (int i = 1; i <= more; ++i) {
        dbf::Area* a;
        // A continuation field that cannot be located in the source is passed over, so shorter
        // record layouts work too.
        if (src_pos(a, kMore[i - 1])) out += text::rtrim(text_of(kMore[i - 1]));
    }
    return out;
}

namespace {

// An element of a fragment item: absent, or its text.
std::optional<std::string> element(const std::string& item, const std::string& name) {
    // The opening tag decides presence. An element that is there but empty therefore counts as
    // given and is judged by its value, not reported as missing.
    if (!has(item, "<" + name + ">")) return std::nullopt;
    return FVALTAG(item, "<" + name + ">", "</" + name + ">");
}

// A date of a fragment ("2024-05-31"), read without its "-"; empty when it is no date.
Date fragment_date(const std::string& v) {
    std::string digits = v;
    digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
    return Date::from_dtos(digits);
}


// The value of `field` in the row of `key` on the first order of the book `alias`; nothing when the book has
// no such row. The book stays on its row and order.
std::optional<Value> book_row(std::string_view alias, const std::string& key, std::string_view field) {
    // A missing book, a book without orders and a missing row all give nothing, so callers treat
    // the code as unknown in each case. The key must already be padded to the width of the order.
    dbf::Area* b = book_area(alias);
    if (!b || b->order_count() < 1) return std::nullopt;
    dbf::KeepPlace keep(b);
    if (!dbf::seek_in(b, 1, Value(key))) return std::nullopt;
    return fld::get(b, field);
}

bool h_file() { return t("XFILE").rfind('H', 0) == 0; }
bool covid() {
    const std::string mkb = t("COD_MKB");
    return mkb.rfind("U07.1", 0) == 0 || mkb.rfind("U07.2", 0) == 0;
}
// Neither a pregnancy nor a supervision of one among the secondary diagnoses.
bool not_pregnant() {
    const std::string mkb1 = t("COD_MKB1");
    return !has(mkb1, "O") && !has(mkb1, "Z34") && !has(mkb1, "Z35");
}
// A round-the-clock bed whose criteria name a severity of COVID-19 other than the fifth.
bool covid_bed() {
    // A list naming both a lower severity and "stt5" is excluded as well, because one "stt5"
    // anywhere is enough.
    const std::string crit = t("CRIT_EX");
    return n("USL_OK") == 1 && has(crit, "stt") && !has(crit, "stt5");
}
// An empty birth or reference date gives false, so rules for adults are not applied to a record
// whose age cannot be told.
bool adult_on(const char* date_field) {
    const Date birth = d("DATE"), on = d(date_field);
    return !birth.empty() && !on.empty() && FCALAGE(birth, on) >= 18;
}
// Rehabilitation is told by `REAB` from the reporting month 202407, and in 202406 for correcting files.
bool new_rehabilitation_rule(const Reception& r) {
    return from(r, "202407") || (r.CYEARMONTH == "202406" && r.LFILE_KORR);
}
bool appeal() { return n("OBR_VIS") != 0; }

// The drug group of a scheme requires the international name of the drug.
bool name_required(const std::optional<std::string>& scheme) {
    // The drug group is the last character of the scheme, padded on the left to two: a scheme
    // ending in 7 looks up " 7". A group without a row requires no name.
    if (!scheme || scheme->empty()) return false;
    const auto v = book_row("V031", text::padl(scheme->substr(scheme->size() - 1), 2), "MANINDMNN");
    return v && v->num() == Num(1);
}

void PCHLEK_DOSE(Reception& r, const RecordState& s, const std::string& item) {
    const Items doses = fragment_items(item, "LEK_DOSE");
    if (!doses.well_formed) return err(r, 1815, "(Lek_Pr=\"" + item + "\")");
    // From rule month 202402 a method must have a parent and the number of injections must not be
    // zero.
    const bool parent_rule = rule_month_of(s) >= "202402";
    for (const std::string& dose : doses.items) {
        const std::string E = "(Lek_Dose=\"" + dose + "\")";
        if (auto v = element(dose, "ED_IZM")) {
            // Length is tested before the lookup, so that a longer value cannot pass by its first
            // three characters.
            if (v->size() > 3 || !book_row("UNITS", text::padr(*v, 3), "CODE")) err(r, 1816, "(Ed_Izm=" + *v + "); " + E);
        } else {
            err(r, 1817, E);
        }
        if (!element(dose, "DOSE_INJ")) err(r, 1818, E);
        if (auto v = element(dose, "METHOD_INJ")) {
            // An unknown method and one longer than 3 characters both leave `parent` empty. A
            // known method whose `PARENT` is 0 passes up to 202401 and gives 2040 from 202402.
            const auto parent = v->size() > 3 ? std::nullopt : book_row("PVLP", text::padr(*v, 3), "PARENT");
            const bool with_parent = parent && !parent->num().is_zero();
            if (!parent || (parent_rule && !with_parent))
                err(r, parent_rule ? 2040 : 1820, "(Method_Inj=" + *v + "); " + E);
        } else {
            err(r, 1819, E);
        }
        if (auto v = element(dose, "COL_INJ")) {
            if (parent_rule && Num::val(*v).is_zero()) err(r, 2041, E);
        } else {
            err(r, 1821, E);
        }
    }
}

// A COVID-19 case without drug therapy items that should have them.
void missing_drugs(Reception& r, const RecordState& s) {
    // This flag chooses both the source of rehabilitation, `REAB` or the speciality tag, and the
    // code reported at the end.
    const bool new_rule = new_rehabilitation_rule(r);
    const bool rehabilitation = new_rule ? n("REAB") == 1 : has(s.CPARAM_EX, "{REABIL=");
    const bool appeal_rule = from(r, "202308") && appeal();
    const long usl = n("USL_OK");
    const std::string p_cel = t("P_CEL");
    // The outpatient alternative to a bed: from 202203, outside place 10, paid by method 29, and
    // urgent or with purpose 1.0 or 3.0.
    const bool visit = rule_month_of(s) >= "202203" && usl == 3 && place() != 10 && n("IDSP") == 29 &&
                       (n("FOR_POM") == 3 || p_cel == "1.0" || p_cel == "3.0");
    // All of these must hold for the absence of drugs to be an error. For an обращение from 202308
    // the patient's age is taken on `DATE_POST`, otherwise on `DATE_BEG`.
    if (!h_file() || !covid() || rehabilitation || !adult_on(appeal_rule ? "DATE_POST" : "DATE_BEG") ||
        !not_pregnant() || !(covid_bed() || visit))
        return;
    // The newest rule that applies names the code. An обращение gives 2148 under the new
    // rehabilitation rule and 2005 before it; other records give 2147, then 1858 from 202203 and
    // 1814 earlier.
    int code;
    if (appeal_rule) code = new_rule ? 2148 : 2005;
    else if (new_rule) code = 2147;
    else code = rule_month_of(s) >= "202203" ? 1858 : 1814;
    err(r, code);
}

// The services of the record: `MEDUS_ID` and `VID_VME` joined, and the comment that quotes them.
std::vector<Item> record_services() {
    std::string list = t("MEDUS_ID");
    const std::string vme = t("VID_VME");
    // The separator is added when both fields are filled, so the list does not begin with an empty
    // code.
    if (!vme.empty()) list += (list.empty() ? "" : "_") + vme;
    return FSTR2MAS4(list);
}
std::string services_shown() {
    const std::string medus = t("MEDUS_ID"), vme = t("VID_VME");
    return (medus.empty() ? "" : "(Medus_Id=" + medus + ")") + (vme.empty() ? "" : " (Vid_Vme=" + vme + ")");
}

// The first service of an "H" file record that implants a device (`V036` with `PARAMETER` 1 or 3).
std::string implant_service() {
    if (!h_file()) return {};
    for (const Item& i : record_services()) {
        // A code wider than the 16 places of the key cannot be in `V036` and is skipped, and the
        // search goes on with the next service.
        if (i.code.size() > 16) continue;
        const auto v = book_row("V036", text::padr(i.code, 16), "PARAMETER");
        if (v && (v->num() == Num(1) || v->num() == Num(3))) return i.code;
    }
    return {};
}

// The speciality and age rules of a doctor: the specialities, the names the comment gives them, what the
// patient's age must not be, and the codes for an обращение, a dispensary record, a dialysis service record
// and any other record.
enum class AgeRule { adult, child, under15, under60, male };
// One row of the table. `codes` is indexed by the kind computed in `speciality_age`, so its order
// must stay обращение, dispensary, dialysis service, other.
struct SpecialityAge {
    long spec;
    const char* name;
    AgeRule rule;
    std::array<int, 4> codes;
};
// Shared by the seven children's specialities and the four adult ones. The rule names the patient
// who is not allowed: `adult` is broken by a patient of 18 or more.
constexpr std::array<int, 4> kAdultCodes{1995, 1996, 2021, 1794}, kChildCodes{1997, 1998, 2022, 1795};
constexpr SpecialityAge kSpecialityAges[] = {
    {18, "Детская кардиология", AgeRule::adult, kAdultCodes},
    {19, "Детская онкология", AgeRule::adult, kAdultCodes},
    {20, "Детская урология-андрология", AgeRule::adult, kAdultCodes},
    {21, "Детская хирургия", AgeRule::adult, kAdultCodes},
    {22, "Детская эндокринология", AgeRule::adult, kAdultCodes},
    {49, "Педиатрия", AgeRule::adult, kAdultCodes},
    {68, "Стоматология детская", AgeRule::adult, kAdultCodes},
    {25, "Кардиология", AgeRule::child, kChildCodes},
    {41, "Онкология", AgeRule::child, kChildCodes},
    {84, "Урология", AgeRule::child, kChildCodes},
    {92, "Эндокринология", AgeRule::child, kChildCodes},
    {76, "Терапия", AgeRule::under15, {1999, 2000, 2023, 1796}},
    {11, "Гериатрия", AgeRule::under60, {2001, 2002, 2024, 1797}},
    {2, "Акушерство и гинекология", AgeRule::male, {2003, 2004, 2025, 1798}},
};

// The record's specialty is an adult one (`TYPED` 0, also when `DOC` has no row of it).
bool adult_specialty() {
    // A missing book counts as adult too. The row is read after a successful seek, so `TYPED` is
    // not taken from a wrong place.
    dbf::Area* doc = book_area("DOC");
    if (!doc || doc->order_count() < 1) return true;
    dbf::KeepPlace keep(doc);
    doc->set_order(1);
    return !doc->seek(Value(str(Num(n("COD_SPEC")), 4))) || fld::n(doc, "TYPED") == 0;
}

void speciality_age(Reception& r, const std::string& prvs, const std::string& W) {
    // The code is compared as written, right-aligned: "049" is none of the specialities below.
    const std::string code = text::padl(prvs, 3);
    const auto* rule = std::find_if(std::begin(kSpecialityAges), std::end(kSpecialityAges),
                                    [&](const SpecialityAge& a) { return str(Num(a.spec), 3) == code; });
    if (rule == std::end(kSpecialityAges)) return;
    const long disp = n("DISP_TYP");
    // The kinds are tried in order of precedence: an обращение that is also a dispensary record is
    // kind 0 and takes the first code.
    const int kind = appeal() ? 0 : disp != 0 ? 1 : n("DETAIL") == 3 ? 2 : 3;
    // The age is taken at the start of the case for kind 3 and on `DATE_POST` for the rest, and
    // the comment of the finding names the same field.
    const char* on = kind == 3 ? "DATE_BEG" : "DATE_POST";
    const Date birth = d("DATE"), day = d(on);
    if (birth.empty() || day.empty()) return;
    const int age = FCALAGE(birth, day);
    bool breaks = false;
    switch (rule->rule) {
        case AgeRule::adult: breaks = age >= 18; break;
        // An adult doctor may see a minor in types 2 and 7 when the record's own specialty is an
        // adult one.
        case AgeRule::child: breaks = age < 18 && !((disp == 2 || disp == 7) && adult_specialty()); break;
        case AgeRule::under15: breaks = age < 15; break;
        case AgeRule::under60: breaks = age < 60; break;
        // Boys in their first year are let through; from age 1 a male patient breaks the rule.
        case AgeRule::male: breaks = n("SEX") == 1 && age >= 1; break;
    }
    if (!breaks) return;
    err(r, rule->codes[static_cast<std::size_t>(kind)],
        "(PrVs=" + code + " \"" + cp(rule->name) + "\", " + (kind == 3 ? "Date_Beg=" : "Date_Post=") +
            day.dtoc() + "; " + W + ")");
}

void staff_item(Reception& r, const RecordState& s, const std::string& item, std::size_t number,
                const std::string& W) {
    if (auto v = element(item, "MR_N")) {
        // Workers are numbered by position from 1, so the third item must hold 3. A gap, a repeat
        // or a changed order shows up here.
        if (!all_digits(*v) || Num::val(*v) != Num(static_cast<long>(number))) err(r, 1716, "(Mr_N=" + *v + "; " + W + ")");
    } else {
        err(r, 1717, "(" + W + ")");
    }
    if (auto v = element(item, "PRVS")) {
        // The digits are tested before the conversion to a number. The age rules run for a
        // speciality that `FSEEKV021` accepts, and from 202308.
        if (v->size() > 3 || !all_digits(*v) || !FSEEKV021(Num::val(*v).to_int(), s.DDATE_END))
            err(r, 1718, "(PrVs=" + *v + "; " + W + ")");
        else if (from(r, "202308"))
            speciality_age(r, *v, W);
    } else {
        err(r, 1719, "(" + W + ")");
    }
    if (auto v = element(item, "CODE_MD")) {
        std::string number_md;
        if (before(r, "202205")) {
            // Before 202205 the number had to begin with "s", which is cut off before the lookup.
            // Without it the item is left at once, as there is no number to look up.
            if (v->rfind('s', 0) != 0) return err(r, 1720, "(Code_Md=" + *v + "'; " + W + ")");
            number_md = v->substr(1);
        } else {
            number_md = *v;
            // From 202205 dashes and blanks are dropped, so "123-456 78" is looked up as
            // "12345678".
            std::erase_if(number_md, [](char c) { return c == '-' || c == ' '; });
        }
        // `_CHECKPF` is asked after `_FPERS_NUM` has accepted the number, so one item gets 1721 or
        // 1722 but not both.
        if (!_FPERS_NUM(number_md)) err(r, 1721, "(Code_Md=" + *v + "; " + W + ")");
        else if (!_CHECKPF(number_md)) err(r, 1722, "(Code_Md=" + *v + "; " + W + ")");
    } else {
        err(r, 1723, "(" + W + ")");
    }
}

}  // namespace

void PCHHLEK_PR(Reception& r, RecordState& s) {
    // An empty field is an error for some COVID-19 cases alone, and `missing_drugs` decides which.
    if (blank_field("LEK_PR")) return missing_drugs(r, s);
    const std::string whole = UNLEK_PR(r);
    const Items lek = fragment_items(whole, "LEK_PR");
    if (!lek.well_formed) return err(r, 1813, "(Lek_Pr=\"" + whole + "\")");
    const long usl = n("USL_OK");
    for (const std::string& item : lek.items) {
        const std::string D = "(Lek_Pr=\"" + item + "\")";
        if (auto v = element(item, "DATA_INJ")) {
            const Date on = fragment_date(*v);
            // The bounds depend on `USL_OK`: with 1 the injection must lie within the case, both
            // end days included; with 3 it must not precede `DATE_POST`; other values have no
            // bounds.
            if (on.empty())
                err(r, 1806, "(Data_Inj=" + *v + "); " + D);
            else if (usl == 1 && (on < d("DATE_BEG") || on > d("DATE_END")))
                err(r, 1806, cp(": дата д.б. не больше даты окончания лечения случая и не меньше даты начала лечения "
                                "случая") + "(Data_Inj=" + *v + "); " + D);
            else if (usl == 3 && on < d("DATE_POST"))
                err(r, 1806, cp(": дата д.б. не меньше даты начала лечения зак. случая") + "(Data_Inj=" + *v + "); " + D);
        } else {
            err(r, 1807, D);
        }
        const auto scheme = element(item, "CODE_SH");
        if (scheme) {
            if (scheme->size() > 5 || !book_row("V032", text::padr(*scheme, 5), "SCODE"))
                err(r, 1809, "(Code_Sh=" + *scheme + "); " + D);
        } else {
            err(r, 1808, D);
        }
        // The scheme decides whether `REGNUM` and `LEK_DOSE` are compulsory. When they are not,
        // their absence is accepted, but what is given is still checked.
        const bool name_needed = name_required(scheme);
        if (auto v = element(item, "REGNUM")) {
            if (v->size() > 6 || !FSEEKN020("N020", text::padr(*v, 6), "ID_LEKP", s.DDATE_END)) err(r, 1810, D);
        } else if (name_needed) {
            err(r, 1811, D);
        }
        if (element(item, "LEK_DOSE")) PCHLEK_DOSE(r, s, item);
        else if (name_needed) err(r, 1812, D);
    }
}

void PCHWEI(Reception& r, RecordState&) {
    // A filled weight ends the check, as does a record older than the new rehabilitation rule.
    if (!new_rehabilitation_rule(r) || !f("WEI").num().is_zero()) return;
    // `covid_bed` limits this to round-the-clock beds, so outpatient visits are not asked for a
    // weight.
    if (h_file() && covid() && n("REAB") != 1 && covid_bed() && adult_on("DATE_BEG") && not_pregnant())
        err(r, 2149);
}

void PCHMED_DEV(Reception& r, RecordState& s) {
    // Device and service are tied both ways: an implanting service without device data gives 1826,
    // and device data without such a service gives 1822.
    const std::string implant = implant_service();
    const std::string text = text::rtrim(text_of("MED_DEV"));
    auto S = [&] { return services_shown(); };
    if (text::alltrim(text).empty()) {
        if (!implant.empty())
            err(r, 1826, "(" + implant + cp(" - услуга, входящая в справочник V036 и для которой Parameter=1 или "
                                            "Parameter=3)") + S());
        return;
    }
    const std::string whole = "Med_Dev=\"" + text + "\"";
    if (implant.empty()) return err(r, 1822, "(" + whole + ")" + S());
    const Items devices = fragment_items(text, "MED_DEV");
    if (!devices.well_formed) return err(r, 1805, "(" + whole + ")");
    const YearMonth month = rule_month_of(s);
    // From 202205 a visit at place 1 or 2 has one permitted day, so `first` and `last` coincide
    // and the device date must equal it. Elsewhere any day from `DATE_BEG` to `DATE_END` will do.
    const bool visit_date = month >= "202205" && (place() == 1 || place() == 2);
    const Date first = visit_date ? d(from(r, "202308") ? "DATE_END" : "VISIT_DATE") : d("DATE_BEG");
    const Date last = visit_date ? first : d("DATE_END");
    for (std::size_t i = 0; i < devices.items.size(); ++i) {
        const std::string& item = devices.items[i];
        // With several items the comment says which one failed; a single item is quoted by the
        // whole field.
        const std::string L =
            (devices.items.size() > 1 ? std::to_string(i + 1) + cp(" элемент в MED_DEV \"") + item + "\"; " : "") + whole;
        if (auto v = element(item, "DATE_MED")) {
            const Date on = fragment_date(*v);
            if (on.empty())
                err(r, 1800, "(Date_Med=" + *v + "; " + L + ")");
            else if (on < first || on > last)
                err(r, 1800, cp(": дата д.б. не больше даты окончания лечения случая (даты посещения) и не меньше даты "
                                "начала лечения случая (даты посещения) ") + "(Date_Med=" + *v + "; " + L + ")");
        } else {
            err(r, 1801, "(" + L + ")");
        }
        if (auto v = element(item, "CODE_MEDDEV")) {
            // The code is right-aligned to 6 for the lookup. An unknown code fails at any date,
            // while a row with `ACTUAL` 0 fails from rule month 202210.
            const auto actual = v->size() > 6 || !all_digits(*v) ? std::nullopt
                                                                  : book_row("GMDN", text::padl(*v, 6), "ACTUAL");
            if (!actual || (month >= "202210" && actual->num().is_zero()))
                err(r, 1802, "(Code_MedDev=" + *v + "; " + L + ")");
        } else {
            err(r, 1803, "(" + L + ")");
        }
        if (!element(item, "NUMBER_SER")) err(r, 1804, "(" + L + ")");
    }
}

void PCHMR_USL_N(Reception& r, RecordState& s) {
    const std::string text = text::rtrim(text_of("MR_USL_N"));
    const bool refused = n("P_OTK") == 1;
    if (text::alltrim(text).empty()) {
        const long detail = n("DETAIL");
        // Two separate reasons why workers had to be listed: a dispensary examination that was
        // neither refused nor of detail 2, and services in an "H" file. Both codes can come from
        // one record.
        if (n("DISP_TYP") != 0 && detail != 0 && detail != 2 && !refused) err(r, 1727);
        if (h_file() && !record_services().empty()) err(r, 1825, services_shown());
        return;
    }
    const std::string R = "Mr_Usl_N=\"" + text + "\"";
    // After a refusal nobody performed anything, so a filled field is itself the error and its
    // items are not examined.
    if (refused) {
        if (n("DETAIL") == 0) err(r, 1725, "(Medus_Id=\"\", Vid_Vme=\"\", " + R + ")");
        else err(r, 1726, "(" + R + ")");
        return;
    }
    // Workers in an "H" file belong to services, and with both service fields blank there is
    // nothing they could have done.
    if (h_file() && blank_field("MEDUS_ID") && blank_field("VID_VME")) return err(r, 1792, "(" + R + ")");
    const Items staff = fragment_items(text, "MR_USL_N");
    if (!staff.well_formed) return err(r, 1724, "(" + R + ")");
    for (std::size_t i = 0; i < staff.items.size(); ++i) {
        const std::string& item = staff.items[i];
        const std::string W = (staff.items.size() > 1 ? cp("данные о мед.работнике № ") + std::to_string(i + 1) +
                                                            ": '" + item + "'; "
                                                      : std::string()) +
                              R;
        // `i + 1` is the number this worker's `MR_N` is expected to hold.
        staff_item(r, s, item, i + 1, W);
    }
}

void PCHSOC(Reception& r, RecordState&) {
    const std::string soc = t("SOC");
    if (soc.empty()) return;
    const std::string c = "(SOC=" + fld::text(src(), "SOC") + ")";
    // An empty status was accepted above. Of the three permitted codes, 035 also requires a
    // patient of at least 18 on `DATE_POST`, which is tested when both dates are filled.
    if (soc != "000" && soc != "035" && soc != "065") err(r, 2209, c);
    else if (soc == "035" && !d("DATE").empty() && !d("DATE_POST").empty() && FCALAGE(d("DATE"), d("DATE_POST")) < 18)
        err(r, 2215, c);
}

}  // namespace tarvel::intake::controls
