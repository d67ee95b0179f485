/*
 * Builds the headings of reports in code page 866 from three parts: the place, taken from the
 * current row of `LPU`, the period, and a bracketed list of conditions. PTITLE gives them as
 * separate lines, while FTITLE1 and FTITLE2 join them into one string with "|" as the line break.
 * FMASTITLE folds such a string again to a fixed width. The place depends on where `LPU` stands
 * when a title is asked for, so position it first; lookups inside keep that place.
 */
#include "reports/dialog/titles.hpp"

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/value.hpp"
#include "platform/value/vars.hpp"
#include "shell/finans.hpp"
#include "ui/wrap.hpp"

namespace tarvel::reports {

namespace {

using dbf::ws;

std::string cp(const char* utf8) { return text::to_cp866(utf8); }
dbf::Area* lpu() { return ws().area("LPU"); }
// Four columns wide to match the key of the register's order 1, which name_of searches.
std::string key4(long code) { return str(Num(code), 4); }

const char* const kMonths[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                               "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
// A month outside 1-12 gives an empty name, which also keeps the index within the table.
std::string month_name(int m) { return m >= 1 && m <= 12 ? cp(kMonths[m - 1]) : std::string(); }

// The trimmed name of the register row with the code, or "" when there is none.
std::string name_of(long code) {
    dbf::Area* a = lpu();
    if (!a) return {};
    // KeepPlace is taken before the seek, because callers go on reading the row they were on.
    dbf::KeepPlace keep(a);
    return dbf::seek_in(a, 1, Value(key4(code))) ? fld::trim(a, "NAME") : std::string();
}
// The lookup may give something other than text; the title then gets an empty name.
std::string territory_of(long code) {
    Value v = shell::SEEKTER(static_cast<int>(code));
    return v.is_text() ? text::rtrim(v.text()) : std::string();
}

// `ALONG_R` is a global array counted from 1. A missing array, a position outside it or an element
// that is not text gives an empty string.
std::string along_r(int n) {
    Value a = Vars::global().get("ALONG_R");
    if (!a.is_array() || n < 1 || static_cast<std::size_t>(n) > a.len()) return {};
    Value v = a.at(static_cast<std::size_t>(n));
    return v.is_text() ? v.text() : std::string();
}

}  // namespace

// Type 0 names the row itself, with its territory in brackets when it has a parent. Other types
// name the parent, or all territories when the row is at the top.
std::string FTITLELPU(int typ) {
    dbf::Area* a = lpu();
    if (!a || a->eof()) return {};
    dbf::KeepPlace keep(a);
    const long parent = fld::n(a, "NPPPREV");
    if (typ == 0) {
        std::string t = fld::trim(a, "NAME");
        if (parent != 0) t += "(" + territory_of(fld::n(a, "NPP")) + ")";
        return t;
    }
    return parent == 0 ? cp("Все территории") : name_of(parent);
}

std::string month_title(int month) { return month_name(month); }

// Quarter 2 of "2014" gives "2-й квартал 2014 г."; with no quarter, months 1 and 3 give
// "Январь-Март 2014 г.", and 3 and 3 give "Март 2014 г.".
std::string FTITLEPERIOD(int kvart, int nbeg, int nend, const std::string& year) {
    std::string t;
    if (kvart == 0) t = nbeg != nend ? month_name(nbeg) + "-" + month_name(nend) + " " : month_name(nbeg) + " ";
    else t = std::to_string(kvart) + cp("-й квартал ");
    return t + year + cp(" г.");
}

// Names only conditions that narrow the report. An unset condition takes the value that prints
// nothing, so an empty TitleCond gives an empty string. A new condition needs such a silent
// default too, or titles that leave it unset would start to show it.
std::string FTITLECOND(const TitleCond& c, const std::string& y) {
    const int vidoth = c.vidoth.value_or(y >= "2014" ? 3 : 1), vidfin = c.vidfin.value_or(3), smo = c.smo.value_or(0),
              vidpop = c.vidpop.value_or(3), vidmz = c.vidmz.value_or(2), vidatt = c.vidatt.value_or(1),
              vidlong_r = c.vidlong_r.value_or(0), vidmo = c.vidmo.value_or(-1), vidpf = c.vidpf.value_or(2),
              vidstac = c.vidstac.value_or(0), vid = c.vid.value_or(1);
    std::string out;
    // The first phrase opens the bracket and later ones follow a comma; the bracket is closed at
    // the end if something was written. Two phrases a and b give "(a, b)".
    auto phrase = [&](const std::string& p) { out += (out.empty() ? "(" : ", ") + p; };
    if (vidstac > 0) {
        // In 2015 and 2016 the labels of values 1 and 4 mention one more source of money; the
        // others do not depend on the year.
        const bool y1516 = y == "2015" || y == "2016";
        const char* label = "";
        switch (vidstac) {
        case 1: label = y1516 ? "МП за искл.ВМП,МП сверх БП ОМС,МП из МБТ(НСЗ) ФФОМС" : "МП за искл.ВМП,МП сверх БП ОМС"; break;
        case 2: label = "ВМП"; break;
        case 3: label = "МП сверх БП ОМС"; break;
        case 4: label = y1516 ? "МП, вкл.ВМП,МП из МБТ(НСЗ) ФФОМС(за искл.МП сверх БП ОМС)" : "МП, вкл.ВМП(за искл.МП сверх БП ОМС)"; break;
        case 5: label = "МП, вкл.МП из МБТ(НСЗ) ФФОМС(за искл.ВМП,МП сверх БП ОМС)"; break;
        case 6: label = "МП из НСЗ ФФОМС"; break;
        case 7: label = "ВМП за искл. ВМП из МБТ ФФОМС"; break;
        case 8: label = "ВМП из МБТ ФФОМС"; break;
        case 9: label = "МП из МБТ ФФОМС"; break;
        default: break;
        }
        phrase(cp(label));
    }
    if (vidatt > 1) {
        const char* label = "";
        // The same codes carry different wording before 2013, so the year decides the label and
        // not the value alone.
        if (y >= "2013") {
            if (vidatt == 2) label = "МО c учетом мед.услуг,оказанных всеми МО области гражданам,прикрепленным к МО-ФД";
            if (vidatt == 3) label = "МО в качестве МО-И гражданам, не прикрепленным к МО-ФД";
            if (vidatt == 4) label = "МО в качестве МО-И гражданам, прикрепленным к МО-ФД";
        } else {
            if (vidatt == 2) label = "всеми МО области гражданам,прикрепл.к МО-ФД(пилотам)";
            if (vidatt == 3) label = "МО в качестве МО-И гражданам,прикрепл.к МО-И(не пилотам)";
            if (vidatt == 4) label = "МО в качестве МО-И гражданам,прикрепл.к МО-ФД(пилотам)";
        }
        phrase(cp("мед.услуги, оказанные ") + cp(label));
    }
    // The silent value differs by year: 1 before 2014 and 3 from then on, matching the default
    // chosen at the top.
    if (y < "2014" && vidoth > 1) {
        phrase(cp(vidoth == 2 ? "идентифицированные" : vidoth == 3 ? "расчетная ведомость и идентифицированные" : ""));
    } else if (y >= "2014" && vidoth < 3) {
        phrase(cp(vidoth == 1 ? "по МП, оказанной в отч.периоде" : vidoth == 2 ? "по МП, оказанной ранее отч.периода" : ""));
    }
    if (vidfin < 3) {
        std::string p = cp("финансирование ") + cp(vidfin == 1 ? "ч/з СМО" : vidfin == 2 ? "ч/з филиал" : "");
        // The insurer is named only within the financing phrase, so with `vidfin` 3 it does not
        // appear even when one is given.
        if (smo != 0) p += " " + shell::SEEKSMO(smo);
        phrase(p);
    }
    if (vidmo > 0)
        phrase(cp("МО, ") + cp(vidmo == 1 ? "участвующие в подушевом финансировании"
                                          : vidmo == 2 ? "не участвующие в подушевом финансировании" : ""));
    // An unset `vidmo` becomes -1 and suppresses the tariff phrase whatever `vidpf` holds. `vid` 4
    // has its own wording because the codes are shared: 0 is a payment per call there and the
    // direct tariff elsewhere.
    if (vidmo != -1 && vidpf != 2) {
        const char* label = "";
        if (vid == 4) {
            if (vidpf == 3) label = "подушевому";
            if (vidpf == 0) label = "за вызов с ТЛТ и мед.эвак.";
            if (vidpf == 8) label = "за вызов с ТЛТ";
            if (vidpf == 9) label = "за вызов с мед.эвак.";
        } else {
            if (vidpf == 0) label = "прямому тарифу";
            if (vidpf == 1) label = "подушев.тарифу и тарифу для взаиморасчетов";
            if (vidpf == 3) label = "подушевому тарифу";
            if (vidpf == 4) label = "тарифу для взаиморасчетов";
        }
        phrase(cp("оплата МП по ") + cp(label));
    }
    if (vidpop < 3) phrase(cp("население ") + cp(vidpop == 1 ? "работающие" : vidpop == 2 ? "неработающие" : ""));
    if (vidmz != 2)
        phrase(cp("объемы мед.услуг ") +
               cp(vidmz == 0 ? "в рамках МЗ" : vidmz == 1 ? "сверх МЗ" : vidmz == 3 ? "по дог.ГПХ" : ""));
    if (vidlong_r > 0) {
        out += out.empty() ? ",|(" : ", ";
        // Values 4 to 9 need the words about intensive care in front; the others use the text of
        // `ALONG_R` alone.
        if (vidlong_r >= 4 && vidlong_r <= 9) out += cp("срок преб.в реан. ");
        out += along_r(vidlong_r);
    }
    if (!out.empty()) out += ")";
    return out;
}

// Appends to `lines` without clearing it, three lines in either form. With `pens` a fixed phrase
// with the insurer's name takes the place of the conditions.
void PTITLE(std::vector<std::string>& lines, int kvart, int typ, int nbeg, int nend, const std::string& year,
            const TitleCond& c, bool pens) {
    lines.push_back(FTITLELPU(typ));
    lines.push_back(FTITLEPERIOD(kvart, nbeg, nend, year));
    if (pens) {
        lines.push_back(cp("(По застрах.нераб.пенсионерам,фин-ние ч/з СМО ") + shell::SEEKSMO(c.smo.value_or(0)) + ")");
        return;
    }
    // Works on a copy so that the caller's conditions stay whole. Without `vidlong_r` its phrase
    // is left out, and without `vid` the tariff takes the general wording, as the default `vid` is
    // 1.
    TitleCond t = c;
    t.vidlong_r.reset();
    t.vid.reset();
    lines.push_back(FTITLECOND(t, year));
}

std::string FTITLE1(int kvart, int typ, int nbeg, int nend, const std::string& year, const TitleCond& c) {
    return FTITLELPU(typ) + ", " + FTITLEPERIOD(kvart, nbeg, nend, year) + ",|" + FTITLECOND(c, year);
}

// The place is left out for mode 7 from 2010 and when `LPU` is closed or at its end; the title
// then begins with the period. Mode 7 ends with the insurer, if one is chosen, and shows no
// conditions.
std::string FTITLE2(int kvart, int typ, int mode, int nbeg, int nend, const std::string& year, const TitleCond& c,
                    int ncodsmo) {
    std::string t;
    dbf::Area* a = lpu();
    if (!(mode == 7 && year >= "2010") && a && !a->eof()) {
        dbf::KeepPlace keep(a);
        // Both codes are read here, before the name lookups below search the same table.
        const long npp = fld::n(a, "NPP"), parent = fld::n(a, "NPPPREV");
        if (typ == 0) {
            t = fld::trim(a, "NAME") + "(" + territory_of(npp) + ")";
        } else if (parent == 0 || mode == 10) {
            t = cp("Все территории");
        } else if (mode == 8 || mode == 9) {
            // Modes 8 and 9 look the parent up as a territory, while the remaining modes take its
            // name from the register.
            t = territory_of(parent);
        } else {
            t = name_of(parent);
        }
        t += ", ";
    }
    t += FTITLEPERIOD(kvart, nbeg, nend, year);
    if (mode == 7) {
        if (ncodsmo != 0) t += cp(",| СМО ") + shell::SEEKSMO(ncodsmo);
        return t;
    }
    // Copies just the conditions this title shows. Financing, population, `vidlong_r` and `vid`
    // stay unset, so FTITLECOND passes over the first three and words the tariff generally.
    TitleCond only;
    only.vidoth = c.vidoth;
    only.vidmz = c.vidmz;
    only.vidatt = c.vidatt;
    only.vidmo = c.vidmo;
    only.vidpf = c.vidpf;
    only.vidstac = c.vidstac;
    return t + ",|" + FTITLECOND(only, year);
}

// `tarmes` matters for value 2 alone, where 1 and 2 add the kind of tariff and other values add
// nothing. Value 1, the dialog's default, falls to the empty string.
std::string PTITLETAR(int vidtar, int tarmes) {
    switch (vidtar) {
    case 2:
        return cp("по Программе модернизации") +
               cp(tarmes == 1 ? "(по полному тарифу)" : tarmes == 2 ? "(по тарифу ТЕРФОН)" : "");
    case 3: return cp("(включая Программу модернизации за счет средств ТЕРФОН)");
    case 4: return cp("(включая одноканальное финансирование)");
    case 5: return cp("(общ., включая Программу модернизации за счет средств ТЕРФОН, одноканальное финансирование)");
    case 6: return cp(" по поэтапному переходу на|преимущественно одноканальное финансирование");
    case 7: return cp("(включая доп.финансовое обеспечение ТП ОМС)");
    case 8: return cp(" по доп.финансовому обеспечению ТП ОМС");
    default: return {};
    }
}

// Existing breaks become blanks first, so the text is folded afresh at 70 columns instead of
// keeping short lines. Every resulting line gets a "|" in front, the first one included, so the
// result can be appended straight to a preceding heading.
std::string FMASTITLE(const std::string& title) {
    std::string flat = title;
    for (char& ch : flat)
        if (ch == '|') ch = ' ';
    std::string out;
    // A line that ends inside a divided word is marked by `hyphen`, and the dash is added here
    // because the wrapped text does not carry it.
    for (const auto& l : ui::PWRAP(flat, 70)) out += "|" + l.line + (l.hyphen ? "-" : "");
    return out;
}

}  // namespace tarvel::reports
