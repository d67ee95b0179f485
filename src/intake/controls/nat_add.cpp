#include "intake/controls/nat_add.hpp"

#include <algorithm>

#include "intake/controls/ages.hpp"
#include "intake/controls/criteria.hpp"
#include "intake/controls/service_lists.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"

namespace tarvel::intake::controls {

namespace {

constexpr int kByCase = 3;  // the working copy's order by case

// Visits the records of the current record's case (just the record itself when it has no case); `SRC`
// stays on its record and order.
template <class F>
void each_of_case(F&& visit) {
    dbf::Area* a = src();
    if (!a) return;
    const std::string guid2 = fld::text(a, "GUID2");
    if (text::alltrim(guid2).empty() || a->order_count() < kByCase) {
        visit();
        return;
    }
    dbf::KeepPlace keep(a);
    a->set_order(kByCase);
    for (bool ok = a->seek(Value(guid2)); ok && !a->eof() && fld::text(a, "GUID2") == guid2; ok = a->skip()) visit();
}

// A tag of the block: absent, or its text between the opening and closing tags.
std::optional<std::string> tag(const std::string& block, const std::string& name) {
    if (block.empty()) return std::nullopt;  // an empty block has no tag
    const std::string open = "<" + name + ">";
    if (!has(block, open)) return std::nullopt;
    return FVALTAG(block, open, "</" + name + ">");
}

// The COVID group belongs to the case record of a dispensary observation after COVID (type 9), 1 to 4.
void covid_group(Reception& r, const std::string& block) {
    const bool case9 = n("DETAIL") == 0 && n("DISP_TYP") == 9;
    const auto v = tag(block, "GROUP_COVID");
    if (!v) {
        if (case9) err(r, 1712);
        return;
    }
    const std::string c = "(Group_Covid=" + *v + ")";
    if (!case9) err(r, 1713, c);
    if (!(*v == "1" || *v == "2" || *v == "3" || *v == "4")) err(r, 1714, c);
}

// The psychologist's category belongs to a psychologist's visit of an "H" file: 1.1 from 18 years, 1.2, or
// 1.3 for a woman from 10 years.
void psychologist_category(Reception& r, const std::string& block, const RecordState& s) {
    const std::string file = t("XFILE");
    const bool psychologist = file.rfind('H', 0) == 0 && has(s.CPARAM_EX, "{PSYCHOLOG=1}") && n("OBR_VIS") == 0;
    const auto v = tag(block, "PSCAT");
    if (!v) {
        if (psychologist) err(r, 2050, "(имя файла "_cp + file + ")");
        return;
    }
    if (!psychologist) {
        err(r, 2045, "(имя файла "_cp + file + ", PsCat=" + *v + ")");
        return;
    }
    const std::string c = "(PsCat=" + *v + ")";
    const int age = FCALAGE(d("DATE"), d("DATE_BEG"));
    const bool female = n("SEX") == 0;
    if (!(*v == "1.1" || *v == "1.2" || *v == "1.3")) err(r, 2046, c);
    else if (*v == "1.1" && age < 18) err(r, 2047, c);
    else if (*v == "1.3" && !female) err(r, 2049, c);
    else if (*v == "1.3" && age < 10) err(r, 2048, c);
}

// The consent to dispensary care belongs to the case record of dispensary types 1 to 8; wherever it stands
// it must be 1 or 2, and 2 on types 2, 4 and 7.
void consent(Reception& r, const std::string& block) {
    const auto v = tag(block, "DISP_SOGL");
    if (!v) return;
    const long typ = n("DISP_TYP");
    const std::string c = "(Disp_Sogl=" + *v + ")";
    if (!(n("DETAIL") == 0 && typ >= 1 && typ <= 8)) err(r, 2157, c);
    if (!(*v == "1" || *v == "2")) err(r, 2158, c);
    else if (*v == "1" && (typ == 2 || typ == 4 || typ == 7)) err(r, 2159, c);
}

// The rehabilitation scale belongs to the visits of the specialties of the second rehabilitation stage
// (`LREABIL2`, set at places 1 and 2 of an outpatient file); wherever it stands it must be a value of the
// scales book under kind 22.
void rehabilitation_scale(Reception& r, const std::string& block, const RecordState& s) {
    const bool stage2 = s.LREABIL2;
    const auto v = tag(block, "SHRM_ID");
    if (!v) {
        if (stage2) err(r, 1892);
        return;
    }
    const std::string c = "(SHRM_Id=" + *v + ")";
    if (!stage2) err(r, 1893, c);
    const bool digits = !v->empty() && v->size() <= 5 &&
                        std::all_of(v->begin(), v->end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    dbf::Area* book = book_area("IROKSO");
    bool found = false;
    if (digits && book) {
        dbf::KeepPlace keep(book);
        found = dbf::seek_in(book, 1, Value(text::padl("22", 5) + text::padl(*v, 5)));
    }
    if (!found) err(r, 1894, c);
}

// The count of the records of a hospitalisation with high-tech care, from November 2024: on its beds (a
// high-tech bed, or any bed of a case with a record of kind 32) with a record of other care it must be the
// number of the case's records; where the case is high-tech throughout, or has no high-tech care, there is none.
void case_count(Reception& r, const RecordState& s, const std::string& block) {
    const auto v = tag(block, "CNT_SL");
    const long usl = n("USL_OK");
    const bool beds = (poly(r) || stac(r)) && usl >= 1 && usl <= 2;
    if (beds && (s.LHMP || FVIDPOM32() == 32)) {
        long count = 0;
        bool other = false;
        each_of_case([&] {
            ++count;
            other = other || n("VIDPOM") != 32;
        });
        const std::string want = std::to_string(count);
        if (!other) {
            if (v)
                err(r, 2175,
                    "(Cnt_Sl=" + *v + ", в госпитализации отсутствуют случаи оказания МП, неотносящихся к ВМП)"_cp);
        } else if (!v) {
            err(r, 2176, "(д.б. Cnt_Sl="_cp + want + ")");
        } else if (*v != want) {
            err(r, 2177, "(Cnt_Sl=" + *v + ", д.б. Cnt_Sl="_cp + want + ")");
        }
        return;
    }
    if (!v) return;
    const std::string why = beds ? std::string(", в госпитализации отсутствуют случаи оказания ВМП)"_cp) : ")";
    err(r, 2175, "(Cnt_Sl=" + *v + why);
}

// The crime flag: "1" on a case record outside dispensary care (no case identifier, or the record's own),
// nowhere else.
void crime(Reception& r, const std::string& block) {
    const auto v = tag(block, "CRIME");
    if (!v) return;
    const std::string guid2 = t("GUID2");
    const bool own_case = n("DISP_TYP") == 0 && (guid2.empty() || guid2 == t("GUID1"));
    const std::string c = "(Crime=" + *v + ")";
    if (!own_case) err(r, 2037, c);
    else if (*v != "1") err(r, 2038, c);
}

// The special category of the case record (one without a case identifier, or the record's own): 1, 2 or 3,
// and 1 or 2 only from 18 years on admission.
void special_category(Reception& r, const std::string& block) {
    const auto v = tag(block, "SVOCAT");
    if (!v) return;
    const std::string c = "(SVOCAT=" + *v + ")";
    const std::string guid2 = t("GUID2");
    if (!guid2.empty() && guid2 != t("GUID1")) err(r, 2184, c + "(GUID1=" + t("GUID1") + ",GUID2=" + guid2 + ")");
    else if (!(*v == "1" || *v == "2" || *v == "3")) err(r, 2182, c);
    else if (*v != "3" && FCALAGE(d("DATE"), d("DATE_POST")) < 18) err(r, 2183, c);
}

void add_mode(Value& list, const std::string& code, long mode, long item) {
    list.arr()->push_back(Value::array({Value(code), Value(Num(mode)), Value(Num(item))}));
}

// The drug administration modes of the КСГ bed: items of a service or a criterion that asks for one, each
// with its mode; the accepted ones go to the lists the pricing reads.
void drug_modes(Reception& r, RecordState& s, const std::string& block) {
    const auto v = tag(block, "DRUG_MODE2");
    if (!v) return;
    const std::string G = "Drug_Mode2=\"" + *v + "\"", PG = "(" + G + ")";
    if (rule_month_of(s) < YearMonth::parse("202404")) return err(r, 2108, PG);
    if (n("KSG") == 0) return err(r, 2081, PG);
    const std::size_t opens = occurrences(*v, "<ITEM>");
    if (opens == 0 || opens != occurrences(*v, "</ITEM>")) return err(r, 2082, PG);
    std::vector<std::string> items;
    for (std::size_t from = 0, k = 0; k < opens; ++k) {
        const auto a = v->find("<ITEM>", from), b = v->find("</ITEM>", a);
        if (a == std::string::npos || b == std::string::npos) return err(r, 2082, PG);
        const std::string item = v->substr(a + 6, b - a - 6);
        if (text::alltrim(item).empty()) return err(r, 2082, PG);
        items.push_back(item);
        from = b + 7;
    }
    std::vector<std::string> services, criteria;
    for (const Item& i : FSTR2MAS4(s.CMEDUS_IDSRC, true)) services.push_back(i.code);
    const std::vector<std::string> crit_ex = FSTR2MAS2(t("CRIT_EX"));
    std::vector<std::string> seen_services, seen_criteria;
    auto among = [](const std::vector<std::string>& list, const std::string& x) {
        return std::find(list.begin(), list.end(), x) != list.end();
    };
    for (std::size_t k = 0; k < items.size(); ++k) {
        const long no = static_cast<long>(k + 1);
        const std::string& item = items[k];
        const std::string Q = "Запись о соблюдении режима введения лекарственных препаратов № "_cp +
                              std::to_string(no) + ": '" + item;
        const auto service = tag(item, "VID_VME"), crit = tag(item, "CRIT");
        bool noted = false;
        if (service) {
            const std::string c = "(Vid_Vme=" + *service + "; " + Q + ")";
            const auto found = FSEEKUSLUGI(*service, s.DDATE_END);
            if (!found) err(r, 2083, c);
            else if (!has(found->param_ex, "{DRUG_MODE}")) err(r, 2084, c);
            else if (!among(services, *service))
                err(r, 2085, "(Vid_Vme=" + *service + "; " + Q + "; Medus_Id=" + s.CMEDUS_IDSRC + ")");
            else if (among(seen_services, *service)) err(r, 2086, "(Vid_Vme=" + *service + "; " + Q + "'; " + G + ")");
            else {
                seen_services.push_back(*service);
                noted = true;
            }
        }
        if (crit) {
            const std::string c = "(Crit=" + *crit + "; " + Q + ")";
            const auto found = FSEEKKSG_CRI(n("USL_OK"), *crit, s.DDATE_END);
            if (!found) err(r, 2087, c);
            else if (!has(found->tags, "{DRUG_MODE}")) err(r, 2088, c);
            else if (!among(crit_ex, *crit))
                err(r, 2089, "(Crit=" + *crit + "; " + Q + "; Crit_Ex=" + t("CRIT_EX") + ")");
            else if (among(seen_criteria, *crit)) err(r, 2090, "(Crit=" + *crit + "; " + Q + "'; " + G + ")");
            else {
                seen_criteria.push_back(*crit);
                noted = true;
            }
        }
        if (service.has_value() == crit.has_value()) {
            err(r, 2091, "(" + Q + ")");
            continue;
        }
        if (!noted) continue;
        const auto mode = tag(item, "MODE");
        if (!mode) {
            err(r, 2092, "(" + Q + ")");
            continue;
        }
        const std::string M = "(Mode=" + *mode + "; " + Q + ")";
        if (!(*mode == "1" || *mode == "2" || *mode == "3")) {
            err(r, 2093, M);
            continue;
        }
        const long m = (*mode)[0] - '0';
        if (service) {
            if (m == 3) err(r, 2094, M);
            else add_mode(s.AMEDUS_MODE, *service, m, no);
        } else if (*crit == "sh9003" && m != 1) {
            err(r, 2095, M);
        } else if (crit->rfind("sh", 0) != 0 && m == 3) {
            err(r, 2097, M);
        } else {
            add_mode(s.ACRIT_MODE, *crit, m, no);
        }
    }
}

}  // namespace

DrugModes bed_drug_modes(const std::string& nat_add, const std::vector<std::string>& services,
                         const std::vector<std::string>& criteria, long usl_ok, Date date) {
    DrugModes out;
    const auto v = tag(nat_add, "DRUG_MODE2");
    if (!v || occurrences(*v, "<ITEM>") != occurrences(*v, "</ITEM>")) return out;
    auto among = [](const std::vector<std::string>& list, const std::string& x) {
        return std::find(list.begin(), list.end(), x) != list.end();
    };
    long no = 0;
    for (const std::string& item : fragment_items(*v, "ITEM").items) {
        ++no;
        const auto service = tag(item, "VID_VME"), crit = tag(item, "CRIT"), mode = tag(item, "MODE");
        if (service.has_value() == crit.has_value() || !mode || mode->size() != 1) continue;
        const long m = (*mode)[0] - '0';
        if (service) {
            const auto found = FSEEKUSLUGI(*service, date);
            if ((m == 1 || m == 2) && found && has(found->param_ex, "{DRUG_MODE}") && among(services, *service))
                add_mode(out.services, *service, m, no);
        } else {
            const bool sh = crit->rfind("sh", 0) == 0;
            const bool allowed = *crit == "sh9003" ? m == 1 : (m == 1 || m == 2 || (sh && m == 3));
            if (!allowed || !among(criteria, *crit)) continue;
            const auto found = FSEEKKSG_CRI(usl_ok, *crit, date);
            if (found && has(found->tags, "{DRUG_MODE}")) add_mode(out.criteria, *crit, m, no);
        }
    }
    return out;
}

long FVIDPOM32() {
    bool found = false;
    each_of_case([&] { found = found || n("VIDPOM") == 32; });
    return found ? 32 : -1;
}

void FVIDPOM32_note(Reception&, RecordState& s) { s.note = std::to_string(FVIDPOM32()); }

void PCHNAT_ADD(Reception& r, RecordState& s) {
    const std::string block = t("NAT_ADD");
    covid_group(r, block);
    rehabilitation_scale(r, block, s);
    crime(r, block);
    psychologist_category(r, block, s);
    drug_modes(r, s, block);
    consent(r, block);
    if (from(r, "202411")) case_count(r, s, block);
    special_category(r, block);
}

}  // namespace tarvel::intake::controls
