/*
 * Builds the descriptive lines under a totals report's title by turning the selection in `Title1`
 * into parenthesised texts in code page 866. One pass tests each setting in turn and appends to
 * the caller's list, so the order of the tests is the order of the printed lines. Lines already in
 * the list stay, and the dialysis line is added whatever the settings.
 */
#include "reports/totals/title.hpp"

#include "platform/text/cp866.hpp"

namespace tarvel::reports::totals {

void PTITLE1(std::vector<std::string>& lines, const Title1& t) {
    const std::string year = t.period_end.substr(0, 4);
    // A period shorter than "YYYYMM" gives month 0, which matches no month test below.
    const int nend = t.period_end.size() >= 6 ? std::stoi(t.period_end.substr(4, 2)) : 0;
    if (t.vid == 13 && (t.smo == 53 || t.smo == 57) && year == "2014")
        lines.push_back("(включены объемы СМО АльфаСтрахование-"_cp + (t.smo == 53 ? "ОМС"_cp : "МС"_cp) + ")");
    if (t.feld == 0) lines.emplace_back("(Взрослая сеть)"_cp);
    if (t.feld == 1) lines.emplace_back("(Детская сеть)"_cp);
    if (t.vidfmba != 0 || t.vidcateg != 0) {
        std::string s;
        if (t.vidfmba != 0) s = "По тарифам для "_cp + (t.vidfmba == 1 ? "всех МО(кроме ФМБА)"_cp : "ФМБА"_cp);
        if (t.vidcateg >= 1 && t.vidcateg <= 4) {
            static const char* roman[] = {"", " I", " II", " III", " IV"};
            // The level extends the tariff text when there is one: `vidfmba` 1 with `vidcateg` 2
            // gives "(По тарифам для всех МО(кроме ФМБА) II уровня оказания мед.помощи)".
            if (s.empty()) s = "По тарифам для МО"_cp;
            s += roman[t.vidcateg] + " уровня оказания мед.помощи"_cp;
        }
        lines.push_back("(" + s + ")");
    }
    // An index past the end of the label list yields an empty text instead of reading outside it.
    auto long_r = [&](int i) { return i < static_cast<int>(t.long_r.size()) ? t.long_r[i] : std::string(); };
    if ((t.vid == 2 || t.vid == 13) && t.vidlong_r >= 1 && t.vidlong_r <= 9)
        lines.push_back("(со сроком пребывания в реанимации "_cp + long_r(t.vidlong_r) + ")");
    // Labels 10 to 13 are printed alone, without the words about the stay.
    if ((t.vid == 2 || t.vid == 13) && t.vidlong_r >= 10 && t.vidlong_r <= 13)
        lines.push_back("(" + long_r(t.vidlong_r) + ")");
    const bool grouped = t.vid == 1 || t.vid == 15 || t.vid == 17 || t.vid == 18 ||
                         (t.vid == 2 && t.vidstac != 2 && t.vidstac != 7 && t.vidstac != 8);
    if (grouped && t.profil >= 1 && t.profil <= 5) {
        static const char* names[] = {"", "профилям МЗ", "профилям МП (V002)",
                                      "тарифам ТЕРФОН без указания % оплаты", "КПГ", "КПГ/КСГ"};
        std::string s = "(по "_cp + text::to_cp866(names[t.profil]);
        if (t.vid == 1 && t.profil >= 4)
            s += " в стац.при пол-ке и по тарифам ТЕРФОН без указания % оплаты в пол-ке"_cp;
        lines.push_back(s + ")");
    }
    // Comparing as text follows the calendar because "YYYYMM" has fixed width: for `vid` 11,
    // "201905" still gets the short wording and "201906" the longer one.
    const bool after_201905 = (t.vid == 11 && t.period_end > "201905") || (t.vid == 12 && year >= "2020");
    if ((t.vid == 11 && t.period_end >= "201505") || (t.vid == 12 && year >= "2018")) {
        std::string s("(Исследования"_cp);
        if (after_201905) s += " и осмотры, не учитываемые в отчетах по АПМП,"_cp;
        lines.push_back(s + (t.research ? " включены)"_cp : " исключены)"_cp));
    }
    if (t.extra) {
        if (year == "2015") {
            lines.emplace_back("(включая доп.лек.обеспечению за счет средств НСЗ ФФОМС)"_cp);
        } else {
            // Only a 2024 period ending in December also names ФФОМС.
            lines.push_back("(включая доп.фин. из средств МБТ субъекта"_cp +
                            (year == "2024" && nend == 12 ? std::string("/ФФОМС"_cp) : std::string()) + ")");
        }
    }
    lines.emplace_back(t.dialysis ? "(в оплату койки включены услуги диализа)"_cp
                                  : "(в оплату койки не включены услуги диализа (кроме случаев диализа в ДС))"_cp);
    if (!t.note.empty()) lines.push_back(t.note);
}

}  // namespace tarvel::reports::totals
