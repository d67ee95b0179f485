#include "intake/controls/naz.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "intake/controls/classifiers.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake::controls {

namespace {

bool digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A template with "*" for any run of characters and "?" for one character.
bool like(std::string_view pat, std::string_view s) {
    if (pat.empty()) return s.empty();
    if (pat[0] == '*') {
        for (std::size_t i = 0; i <= s.size(); ++i)
            if (like(pat.substr(1), s.substr(i))) return true;
        return false;
    }
    return !s.empty() && (pat[0] == '?' || pat[0] == s[0]) && like(pat.substr(1), s.substr(1));
}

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

std::string after_eq(const std::string& part) {
    std::size_t p = part.find('=');
    return p == std::string::npos ? std::string() : part.substr(p + 1);
}

}  // namespace

Date DEFDATEXML(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return Date();
    const std::string y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
    if (!digits(y) || !digits(m) || !digits(d)) return Date();
    return Date::from_dtos(y + m + d);
}

NazResult check_naz_items(const std::vector<std::string>& items, const NazRecord& rec, const NazBooks& books) {
    NazResult out;
    auto add = [&](int code, std::string c) { out.errors.push_back({code, std::move(c)}); };
    const std::string base = "(Naz='" + rec.naz + "')";
    const std::string onk = std::to_string(rec.ds_onk);
    const bool from2204 = rec.reporting >= "202204"_ym;
    const char sep = rec.reporting < "202203"_ym ? '_' : '~';
    const std::string book = rec.reporting >= "202211"_ym ? "F032" : "F003";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        const std::string pos = std::to_string(i + 1);
        const std::string l = "назначение № "_cp + pos + " '" + item + "' " + base;
        if (!like("N=*~R=*", item)) {
            add(1210, "не соответствует шаблону "_cp + "\"N=*~R=*\" (" + l + ")");
            continue;
        }
        const std::vector<std::string> tilde = split(item, '~');
        const std::string nv = after_eq(tilde[0]), rv = tilde.size() > 1 ? after_eq(tilde[1]) : std::string();
        if (!digits(nv) || std::stol(nv) != static_cast<long>(i + 1))
            add(1210, "в поле NAZ_N в файле формата XML неверно указан номер по порядку '"_cp + nv + "'; " + l);
        int kind = 0;
        if (rv.size() == 1 && rv[0] >= '1' && rv[0] <= '6') kind = rv[0] - '0';
        else
            add(1210, "в поле NAZ_R в файле формата XML неверно указан вид назначения '"_cp + rv +
                          "' (д.б. значение от 1 до 6); "_cp + l);
        out.n_r.emplace_back(nv, rv);

        // The further parts by key.
        auto key_value = [](const std::string& part) {
            const std::size_t eq = part.find('=');
            return std::pair<std::string, std::string>(part.substr(0, eq),
                                                       eq == std::string::npos ? "" : part.substr(eq + 1));
        };
        std::map<std::string, std::string> present;
        for (std::size_t k = 2; k < tilde.size(); ++k) present.insert(key_value(tilde[k]));
        // Before 202203 the parts were counted by "_", which an item never holds: none is checked then.
        const std::vector<std::string> parts = split(item, sep);
        std::vector<std::pair<std::string, std::string>> further;
        for (std::size_t k = 2; k < parts.size(); ++k) further.push_back(key_value(parts[k]));
        auto has_part = [&](const char* key) { return present.count(key) != 0; };

        // Required parts.
        const bool k23onk = (kind == 2 || kind == 3) && rec.ds_onk == 1;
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

        Date naprd;
        if (has_part("NAPRD")) naprd = DEFDATEXML(present["NAPRD"]);
        for (const auto& [key, v] : further) {
            if (key == "IDDOKT") {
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
                std::string own = std::to_string(rec.cod_lpu);
                own = kRegionMoPrefix + std::string(own.size() < 4 ? 4 - own.size() : 0, '0') + own;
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
                add(1210, l);
            }
        }
    }
    return out;
}

}  // namespace tarvel::intake::controls
