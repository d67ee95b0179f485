/*
 * Builds the printed labels of statement lines and later shortens those made by the profile-group
 * rules. FDOCNAME and FTYPED both ask effective_grouping which rule a line follows, so that its
 * name and age label are chosen from the same markers. Under groupings 4 and 5 group_label writes
 * fixed positions: profile group in 0-2, dot at 3, group in 4-9, text from 11. PNAMEKPG cuts the
 * finished labels at those positions, so the two have to change together. No state is kept between
 * calls.
 */
#include "reports/totals/labels.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/text/cp866.hpp"

namespace tarvel::reports::totals {
namespace {

bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

bool day_hospital_without_ksg(const LabelLine& l) {
    return text::alltrim(l.purpose) == std::string_view("Д"_cp) && l.ksg_sluch == 0 && l.hmp_id == 0;
}

std::string age_word(int typed) { return std::string(typed == 0 ? "взр"_cp : "дет"_cp); }

// Groupings 3-5 label some lines as grouping 0 does.
int effective_grouping(const LabelLine& l, int profil, bool dialysis, bool for_typed) {
    // Grouping 3 differs from 0 only for the age label; the name is the doctor's in both.
    if (profil == 3) return for_typed ? 3 : 0;
    if (profil == 4 || profil == 5) {
        // Tested before doc_funicum and the plain day-hospital case: a dialysis service of profile
        // group 99 keeps its group label even where those tests would send it back to the doctor's
        // name.
        if (l.detail == 3 && l.kpg == 99 && !dialysis) return profil;
        const bool plain_day = day_hospital_without_ksg(l) && l.over_base == 0;
        if (l.doc_funicum == 1 || l.doc_funicum == 3 || plain_day) return 0;
    }
    return profil;
}

// Stands in when the profile lookup found nothing; the star marks such a row, as in "*name(дет)".
std::string starred(const std::string& name, int typed) { return "*"_cp + name + "(" + age_word(typed) + ")"; }

std::string doctor_label(const LabelLine& l, const LabelOptions& o, const std::string& name) {
    std::string s = name;
    std::vector<std::string> parts;
    if (l.type_r > 0) parts.emplace_back(l.type_r == 1 ? "дет.реан"_cp : "взр+дет.реан"_cp);
    if (o.stay && l.long_r > 0) parts.push_back(l.long_r_label);
    if (!parts.empty()) {
        s += " (";
        for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
        s += ")";
    }
    if (o.short_stay && l.pr != 100 && l.prizn_zs == 1) s += "  (ЗС)"_cp;
    if (l.disp_typ == 9 && l.disp_level == 1 && l.disp_oplat == 0 && (l.detail == 0 || l.detail == 1))
        s += " (с доп.исслед.)"_cp;
    return s;
}

// The order of the returns decides which text wins: the {KPG=0} tag comes before high-tech care,
// and that before extra volumes. Only a line that passes them all reaches the lookup, and an unset
// lookup counts as an empty answer.
std::string group_label(const LabelLine& l, const LabelOptions& o, const KsgLookup& ksg_label) {
    long kpg = l.kpg_sluch, ksg = l.ksg_sluch;
    if (l.detail == 3 && !o.dialysis) {
        kpg = l.kpg == 99 ? l.kpg : 0;
        ksg = l.kpg == 99 ? l.ksg : 0;
    }
    if (o.profil == 4) ksg = 0;
    std::string s = str_num(kpg, 3) + "." + (ksg == 0 ? std::string(6, ' ') : str_num(ksg, 6));
    const bool over = l.over_base != 0 && l.detail != 3;
    if (has(l.doc_param_ex, "{KPG=0}")) return s + " " + l.doc_name;
    if (l.hmp_id != 0 && l.detail == 0) return s + " ВМП"_cp;
    if (l.hmp_id != 0 && (l.kpg != 99 || o.dialysis)) return s + " Диализ при оказании ВМП"_cp;
    if (over) return s + " МП сверх БП ОМС"_cp;
    if (l.detail == 3 && l.kpg != 99 && !o.dialysis) return s + " Диализ при оказании МП по КСГ"_cp;
    std::string found = ksg_label ? ksg_label(l.purpose, kpg, ksg) : std::string();
    // The looked-up label loses its number prefix here. Under grouping 4 group 99 gives "99." plus
    // the text, with the dot at index 2, so PNAMEKPG does not take it for a numbered label. The
    // size checks matter because substr throws past the end.
    if (l.detail == 3 && day_hospital_without_ksg(l)) {
        if (o.profil == 4) return text::alltrim(str_num(kpg, 3)) + "." + (found.size() > 11 ? found.substr(11) : "");
        return text::alltrim(found.size() > 4 ? std::string_view(found).substr(4) : std::string_view());
    }
    if (l.detail == 3 && !o.dialysis)
        found += l.hmp_id != 0 ? " (при оказании ВМП)"_cp : " (при оказании МП по КСГ)"_cp;
    return found;
}

}  // namespace

// The width is a minimum: str_num(7, 3) gives two spaces and "7", but str_num(1234, 3) gives all
// four digits and would move the dot that PNAMEKPG looks for.
std::string str_num(long n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*ld", width, n);
    return buf;
}

std::string FDOCNAME(const LabelLine& l, const LabelOptions& o, const KsgLookup& ksg_label) {
    std::string suffix;
    std::string name = l.doc_name;
    if (l.spec1_t == 1 && o.dialysis && l.place != 1 && !day_hospital_without_ksg(l)) {
        suffix = l.hmp_id != 0 && o.profil < 4 ? " (с диализом при оказании ВМП)"_cp : " (с диализом)"_cp;
        if (l.detail == 3) name = l.spec1_name;
    }
    // group_label reads the name from the line itself, so it gets a copy carrying the name chosen
    // above; the caller's line stays unchanged.
    LabelLine named = l;
    named.doc_name = name;
    std::string s;
    switch (effective_grouping(l, o.profil, o.dialysis, false)) {
        case 1: s = l.prof_name ? *l.prof_name : starred(name, l.doc_typed); break;
        case 2: s = l.v002_name ? *l.v002_name : starred(name, l.doc_typed); break;
        case 4:
        case 5: s = group_label(named, o, ksg_label); break;
        default: s = doctor_label(l, o, name); break;
    }
    return s + suffix;
}

std::optional<std::string> FTYPED(const LabelLine& l, int profil, bool dialysis) {
    int typed = 0;
    switch (effective_grouping(l, profil, dialysis, true)) {
        case 0:
        case 3: typed = l.doc_typed; break;
        case 1: typed = l.prof_typed ? *l.prof_typed : l.doc_typed; break;
        case 2: return std::nullopt;
        default: break;
    }
    return age_word(typed);
}

void PNAMEKPG(std::vector<LabelRow>& rows, int profil, int name_width) {
    // A label made by the profile-group rules starts "kkk.gggggg".
    auto numbered = [](const std::string& s) {
        if (s.size() < 4 || s[3] != '.') return false;
        const std::string k = text::alltrim(std::string_view(s).substr(0, 3));
        // The unsigned char parameter is needed: Cyrillic bytes of code page 866 are above 127,
        // and isdigit is undefined for negative values.
        return !k.empty() && std::all_of(k.begin(), k.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    // The widest profile-group number among the rows. It has to be known before the first label is
    // rewritten, hence two passes.
    std::size_t digits = 1;
    for (const auto& r : rows)
        if (numbered(r.label)) digits = std::max(digits, text::alltrim(std::string_view(r.label).substr(0, 3)).size());
    for (auto& r : rows) {
        if (!numbered(r.label)) continue;
        // A view into the label about to be replaced; the parts are copied to strings before the
        // assignment, after which the view must not be used.
        const std::string_view s = r.label;
        const std::string ksg = s.size() > 4 ? text::alltrim(s.substr(4, 6)) : std::string();
        const std::string rest = s.size() > 11 ? std::string(s.substr(11)) : std::string();
        std::string head;
        // The group number replaces the profile group when there is one: " 12.   345 Name" becomes
        // "345.Name". Without it grouping 4 keeps the numbers aligned to the widest, so 7 beside
        // 12 becomes " 7".
        if (!ksg.empty()) {
            head = ksg;
        } else if (profil == 4) {
            head = std::string(s.substr(3 - digits, digits));
        } else {
            head = text::alltrim(s.substr(0, 3));
        }
        r.label = head + "." + rest;
        if (profil != 5) continue;
        if (!ksg.empty()) {
            r.as_text = true;
        } else if (static_cast<int>(r.label.size()) < name_width) {
            // An odd remainder goes to the right: "12.Name" in a width of 12 has 5 to fill and
            // becomes "--12.Name---".
            const std::size_t pad = name_width - r.label.size();
            r.label = std::string(pad / 2, '-') + r.label + std::string(pad - pad / 2, '-');
        }
    }
}

}  // namespace tarvel::reports::totals
