/*
 * Builds and shows a table of the tariff factors of one month, with a row per МО code and a column
 * per kind of factor. The rows of KFT for the month are gathered into cells by code, `column_of`
 * choosing the cell from the key of the row. The lines are then sorted by territory and name, and
 * MYGENER1 lays them out under captions that depend on the year. `kft_report` takes the year from
 * CSETYEAR, shows the result in the viewer and then deletes the files it used.
 */
#include "shell/kft_report.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/koeff.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell {

namespace {

const char* const kMonths[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                 "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

// The report's factor columns in their order: which row keys they take, and their captions in a year.
enum Col {
    // The order is the order of printing, and `kCols` must stay last because it is the number of
    // cells per line. A new column also needs its case in `column_of` and in `caption`.
    VISIT, HOME, DENT, DAY, DAY_DIAL1, DAY_DIAL2, DAY_EKO, KS, KS15, KS9, REAN, KS_CARE, KS_BEREM, BEDDAYS,
    DS, DS15, DS_DIAL1, DS_DIAL2, PARA, PARA_DIAL, kCols
};

// The column of a row's key, or -1 when the report has none for it.
int column_of(const KftKey& k) {
    const std::string K = text::to_cp866("К"), D = text::to_cp866("Д");
    // Trimmed, so blank-padded fields and the single blanks of FPLACPURP compare as empty.
    const std::string tag = text::alltrim(k.param_ex), purpose = text::alltrim(k.purpose);
    // Purpose "19" decides alone, whatever the place or the tag; it has to be tested before the
    // branch that refuses other non-empty purposes.
    if (purpose == "19") return PARA_DIAL;
    if (purpose == D) {
        if (tag == "{DIAL=1}") return DS_DIAL1;
        if (tag == "{DIAL=2}") return DS_DIAL2;
        if (!tag.empty()) return -1;
        return k.place == 5 ? DS : k.place == 15 ? DS15 : -1;
    }
    if (purpose == K) {
        if (k.place != 5 && k.place != 15) return -1;
        if (tag == "{BEREM=1}") return KS_BEREM;
        if (!tag.empty()) return -1;
        // The care type counts only under this purpose: place 5 with care type 1 goes to KS_CARE,
        // with 0 to KS, and with another value nowhere.
        if (k.typ_care == 1) return KS_CARE;
        return k.typ_care == 0 ? (k.place == 5 ? KS : KS15) : -1;
    }
    if (!purpose.empty()) return -1;
    if (k.place == 6) {
        if (tag.empty()) return DAY;
        if (tag == "{DIAL=1}") return DAY_DIAL1;
        if (tag == "{DIAL=2}") return DAY_DIAL2;
        if (tag == "{EKO=1}") return DAY_EKO;
        return -1;
    }
    if (!tag.empty()) return -1;
    // Reached with purpose and tag both empty. Places 5 and 15 thus share KS and KS15 with the
    // rows of purpose "К", which FPLACPURP uses from 201207 on.
    switch (k.place) {
        case 1: return VISIT;
        case 2: return HOME;
        case 7: return DENT;
        case 5: return KS;
        case 15: return KS15;
        case 9: return KS9;
        case 14: return REAN;
        case 4: return BEDDAYS;
        case 10: return PARA;
        default: return -1;
    }
}

// "|" breaks the caption into lines. The text changes with the year where the meaning of a column
// narrowed: DAY reads "Стац.|в|пол-ке" in 2014 and names its exceptions from 2015.
std::string caption(int c, int year) {
    const std::string ks = "КС по|законч|случ.";
    switch (c) {
        case VISIT: return "Посещ|в|пол-ке";
        case HOME: return "Посещ|на|дому";
        case DENT: return "Стом.|по|УЕТ";
        case DAY: return year >= 2015 ? "Стац.|в пол.|(кроме|диал.,|ЭКО)" : "Стац.|в|пол-ке";
        case DAY_DIAL1: return "Стац.|в пол.|гемо-|диал.";
        case DAY_DIAL2: return "Стац.|в пол.|перит.|диал.";
        case DAY_EKO: return "Стац.|в пол.|ЭКО";
        case KS:
            if (year >= 2015) return "КС|без|к/кур.";
            return year >= 2010 && year <= 2013 ? ks + "|МО б/р" : ks;
        case KS15: return ks + "|МО с/р";
        case KS9: return ks + "|с|реан.";
        case REAN: return year >= 2015 ? "Реан." : "Реан.|по|закон|случ.";
        case KS_CARE: return "КС|с  |к/кур.|(уход)";
        case KS_BEREM: return "КС|с  |к/кур.|(родо-|разр.)";
        case BEDDAYS: return "Стац.|по|к/дням";
        case DS:
            if (year >= 2015) return "ДС|при КС|(кроме|диал.)";
            return year < 2014 ? "ДС по|законч|случ.|МО б/р" : "ДС по|законч|случ.";
        case DS15: return "ДС по|законч|случ.|МО с/р";
        case DS_DIAL1: return "ДС|при КС|гемо-|диал.";
        case DS_DIAL2: return "ДС|при КС|перит.|диал.";
        case PARA: return year >= 2014 ? "Пара-|клини-|ка|(кроме|диал.)" : "Пара-|клини-|ка";
        case PARA_DIAL: return "Пара-|клини-|ка,|диализ";
        default: return {};
    }
}

}  // namespace

MGREPORT kft_report_table(int year, int month, int* count) {
    // The month's values per МО code.
    std::map<int, std::vector<Num>> per_lpu;
    dbf::Area* a = dbf::ws().area("KFT");
    if (a) {
        dbf::KeepPlace keep(a);
        a->set_order(1);
        const std::string from = str(Num(year), 4) + str(Num(month), 2);
        // The search key is only the year and month at the start of the index key, such as
        // "201510", so it lands on the first row of the month. Order 1 keeps the month's rows
        // together, and the loop stops at the first row outside it.
        a->seek(Value(from), true);
        for (; !a->eof(); a->skip()) {
            if (fld::n(a, "YEAR") != year || fld::n(a, "MONTH") != month) break;
            auto& cells = per_lpu[static_cast<int>(fld::n(a, "NPPLPU"))];
            // A code gets its line at its first row, even if that row's key has no column; its
            // cells then stay zero.
            if (cells.empty()) cells.assign(kCols, Num());
            const int c = column_of(key_of_row(a));
            if (c >= 0) cells[c] = fld::num(a, "KOEFF");
        }
    }
    struct Line {
        std::string order;
        std::vector<Value> cells;
    };
    std::vector<Line> lines;
    for (const auto& [lpu, cells] : per_lpu) {
        Line l;
        std::string ter, name;
        if (lpu == 0) {
            ter = " ";
            name = text::to_cp866("Все МО, кроме:");
        } else {
            ter = SEEKTER(lpu).text();
            name = SEEKLPU(lpu);
        }
        // The row for all МО sorts by an empty text and so comes first. Lines with equal territory
        // and name keep the ascending code order of the map, since the sort is stable.
        l.order = lpu == 0 ? std::string() : text::upper(ter + name);
        l.cells = {Value(ter), Value(name)};
        for (const Num& v : cells) l.cells.push_back(Value(v, 3));
        lines.push_back(std::move(l));
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) { return x.order < y.order; });
    if (count) *count = static_cast<int>(lines.size());

    auto column = [](const std::string& cap, int width) {
        MGCOLUMN col;
        col.caption = text::to_cp866(cap);
        col.width = width;
        return col;
    };
    std::vector<MGCOLUMN> cols{column("Территория", 20), column("Наименование МО", 50)};
    for (int c = 0; c < kCols; ++c) {
        MGCOLUMN col = column(caption(c, year), c == REAN ? 5 : 6);
        col.decimals = 3;
        // Kinds of factor that no line holds are dropped by the generator, so the full set of
        // columns can be offered for any year.
        col.hide_empty = true;
        cols.push_back(col);
    }
    std::vector<std::vector<Value>> rows;
    for (auto& l : lines) rows.push_back(std::move(l.cells));
    const std::string title = text::to_cp866("Коэффициенты на тариф") + ", " +
                              (month >= 1 && month <= 12 ? text::to_cp866(kMonths[month - 1]) : std::string()) +
                              " " + std::to_string(year) + text::to_cp866(" г.");
    return MYGENER1(title, {}, {}, cols, rows);
}

void kft_report(int month) {
    const Value y = Vars::global().get("CSETYEAR");
    // A CSETYEAR that is not text counts as year 0.
    const int year = static_cast<int>(Num::val(y.is_text() ? y.text() : std::string("0")).to_int());
    int count = 0;
    MGREPORT report = kft_report_table(year, month, &count);
    // The table has been laid out before the count is known, so its row table must be deleted on
    // this path too.
    if (count == 0) {
        PDELTABL3();
        ui::PMSG(text::to_cp866("Сообщение|Нет данных"));
        return;
    }
    const std::string file = folders().tmp + "SVOD16.TXT";
    VIEWDOC(text::to_cp866("Коэффициенты на тариф"), file, {}, BSETPRN, 16, report);
    // Only after the viewer has returned: the document and the row table are its input.
    PDELFILEOUT(file);
}

}  // namespace tarvel::shell
