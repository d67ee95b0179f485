/*
 * Turns the accumulated sections of the period totals into printed tables, appended one after
 * another to a TotalsDoc. A printer works on its own copy of the section, or on a merged one, so
 * the caller's figures stay as they were: it fills the ratio cells, describes the columns and
 * their group headings in a Layout, sorts the rows and hands all of it to lay_out. Columns are
 * numbered from 1 in the order they are appended, and the same numbers serve as cell numbers in
 * the ratio lists, the cleared cells and the headings. Adding or removing a column therefore means
 * renumbering everything after it.
 */
#include "reports/totals/printers.hpp"

#include <algorithm>

#include "platform/text/cp866.hpp"
#include "reports/totals/labels.hpp"
#include "reports/totals/layout.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports::totals {
namespace {

// Years are compared as text, which agrees with their order as numbers as long as they have four
// digits.
bool from2022(const std::string& y) { return y >= "2022"; }
bool from2024(const std::string& y) { return y >= "2024"; }

// Columns 1 to 3 are the label, the type and the percent, so the figures start at cell 4. The last
// two numbers of an 'R' column are the dividend and the divisor: column 20, the average cost of a
// visit, is 19 over 18, so a sum of 900 for 3 visits gives 300. Both variants of column 23 take
// one place, so the year changes its caption and width but not the numbering.
Layout app_layout(const std::string& year) {
    Layout l;
    l.numbers = true;
    l.keys = KeyRule::TypeForTwo;
    l.cols = {{"Врачебная специальность", 'T', 40}, {"Тип", 'T', 3}, {" %", 'T', 3},
              {"Л.-Д.|посещ", 'N', 5}, {"Cумма", 'N', 5, 2}, {"Проф.|посещ", 'N', 5}, {"Cумма", 'N', 5, 2},
              {"Случ.", 'N', 5}, {"Посещ", 'N', 5}, {"Cумма", 'N', 5, 2},
              {"Случ.", 'N', 5}, {"Посещ", 'N', 5}, {"Cумма", 'N', 5, 2},
              {"Л.-Д.|посещ", 'N', 5}, {"Cумма", 'N', 5, 2}, {"Проф.|посещ", 'N', 5}, {"Cумма", 'N', 5, 2},
              {"Посещ.", 'N', 6}, {"Cумма", 'N', 6, 2}, {"Cр.|ст-ть|посещ.", 'R', 8, 2, 19, 18},
              {"Кол-во", 'N', 6}, {"Cумма", 'N', 5, 2},
              from2024(year) ? ColSpec{"В т.ч. сумма|по доп.тар.|из средств|МБТ ФФОМС|на индик.", 'N', 10, 2}
                             : ColSpec{"В т.ч. сумма|по доп.тар.|из ср-в|МБТ субъекта", 'N', 12, 2},
              {"Случ.", 'N', 5}, {"Посещ", 'N', 5}, {"Cумма", 'N', 5, 2},
              {"Cт-ть|1 случ.", 'R', 8, 2, 26, 24}, {"Cт-ть|1 пос.", 'R', 8, 2, 26, 25},
              {"Обращ", 'N', 5}, {"Посещ", 'N', 5}, {"Cумма", 'N', 5, 2},
              {"Cт-ть|1 обращ.", 'R', 8, 2, 31, 29}, {"Cт-ть|1 пос.", 'R', 8, 2, 31, 30},
              {"Компл.|посещ.", 'N', 6}, {"Cумма", 'N', 5, 2}, {"Cт-ть|1|компл.|пос.", 'R', 8, 2, 35, 34},
              {"Компл.|посещ.", 'N', 6}, {"Cумма", 'N', 5, 2}, {"Cт-ть|1|компл.|пос.", 'R', 8, 2, 38, 37},
              {"Случ.", 'N', 5}, {"Посещ", 'N', 5}, {"Cумма", 'N', 5, 2},
              {"Cт-ть|1 случ.", 'R', 8, 2, 42, 40}, {"Cт-ть|1 пос.", 'R', 8, 2, 42, 41},
              {"Обращ", 'N', 5}, {"Cумма", 'N', 5, 2}, {"Cт-ть|1 обращ.", 'R', 8, 2, 46, 45}};
    // The headings name columns by number, ratio columns included: the group of 24 to 28 covers
    // three figures and the two averages made from them. Columns 20 and 23 belong to no group and
    // stand under their own captions.
    l.up = {{"Поликлиника", {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
            {"На дому", {14, 15, 16, 17}},
            {"Итого", {18, 19}},
            {from2022(year) ? "Обращения/|компл.пос." : "Обращения", {21, 22}},
            {"в т.ч. по углубл. дисп.|взр. нас. (БП ОМС)", {24, 25, 26, 27, 28}},
            {"в т.ч. АПП обр. с МКБ-10:|U07.1,U07.2, РП РФ №109-р (БП ОМС)", {29, 30, 31, 32, 33}},
            {"в т.ч. диспансерное|наблюдение", {34, 35, 36}},
            {"в т.ч. школы для пациентов с сахарным диабетом", {37, 38, 39}},
            {"в т.ч. по дисп. по оценке рекродукт. здоровья", {40, 41, 42, 43, 44}},
            {kExtraGroup, {45, 46, 47}}};
    // The lower headings split the columns of an upper group further: 8 to 10 and 11 to 13 both
    // lie within the polyclinic group of 4 to 13.
    l.low = {{"в т.ч. по|диспансеризации", {8, 9, 10}}, {"в т.ч. по|мед.осмотрам", {11, 12, 13}}};
    return l;
}

// The six columns of a day block of the polyclinic day hospital.
void pol_stac_block(std::vector<ColSpec>& cs, bool show_b) {
    append(cs, {{"Случ.", 'N', 5}, {"Дни|лечен", 'N', 5}, {show_b ? "б/инд" : "Сумма", 'N', 5, 2},
                {show_b ? "c/инд" : "Сумма", 'N', 5, 2}, {"Кол-во", 'N', 6}, {"Сумма ", 'N', 9, 2}});
}

// The per-case, per-day and per-service columns of the day hospitals: at `at`, over the sums b and k, the
// cases, the days and the dialysis columns.
void day_ratio_cols(std::vector<ColSpec>& cs, const Section& s, bool show_b, int b, int k, int cases, int days,
                    int dial_sum, int dial_count, const char* per_day) {
    // With no cases in total there is nothing to divide by, so plain columns take the place of the
    // ratios. Both branches append two columns, and the dialysis choice below appends one either
    // way; the function thus adds five columns in every case and the numbers after them hold.
    if (column_total(s, cases) != Num()) {
        append(cs, {{show_b ? "б/инд" : "Случ.", 'R', 9, 2, b, cases}, {show_b ? "с/инд" : "Случ.", 'R', 9, 2, k, cases}});
    } else {
        append(cs, {{"Случ.", 'N', 5}, {"Случ.", 'N', 5}});
    }
    append(cs, {{show_b ? "б/инд" : per_day, 'R', 9, 2, b, days}, {show_b ? "с/инд" : per_day, 'R', 9, 2, k, days}});
    if (column_total(s, dial_count) != Num()) {
        cs.push_back({"Услуги|диализа", 'R', 9, 2, dial_sum, dial_count});
    } else {
        cs.push_back({"В т.ч.|за усл.|диализа", 'N', 9, 2});
    }
}

// The labels of the profile-group groupings rewritten for print.
std::vector<SectionRow> labelled(const Section& s, const PrintOptions& o, int name_width) {
    std::vector<SectionRow> rows = sorted_rows(s, o.profil);
    if (o.profil != 4 && o.profil != 5) return rows;
    std::vector<LabelRow> labels;
    for (const auto& r : rows) labels.push_back({r.key.label, r.as_text});
    PNAMEKPG(labels, o.profil, name_width);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].key.label = labels[i].label, rows[i].as_text = labels[i].as_text;
    return rows;
}

// The average per case is column 7, the sum in 6 over the cases in 4. When no row has cases, an
// empty column keeps its place, so that the average per service stays column 8 and the heading
// over 7 and 8 still fits.
Layout dial_layout(int where, bool any_cases) {
    Layout l;
    l.title = std::string(" |Диализ в "_cp) + (where == 1 ? "АПП"_cp : "ДС"_cp);
    l.keys = KeyRule::TypeForTwo;
    l.cols = {{"", 'T', 40}, {"Тип", 'T', 3}, {" %", 'T', 3}, {"Кол-во|случ.", 'N', 6},
              {where == 1 ? "Кол-во|услуг/|дней|обмена" : "Кол-во|услуг", 'N', 6}, {"Сумма", 'N', 5, 2},
              any_cases ? ColSpec{"случая", 'R', 9, 2, 6, 4} : ColSpec{"случая", 'E', 9, 2},
              {where == 1 ? "услуги/|дня|обмена" : "услуги", 'R', 9, 2, 6, 5}};
    l.up = {{"Cр. ст-ть", {7, 8}}};
    return l;
}

}  // namespace

void add_table(TotalsDoc& d, const shell::MGREPORT& rep) {
    // The position is taken before the report is appended, so that it points at the report's first
    // line afterwards. If the width is still 0 once the report's top has been measured, that first
    // line sets it; the check on the size covers a report that added no lines.
    const std::size_t at = d.lines.size();
    shell::FAADDTEXT(d.lines, rep);
    d.width = std::max(d.width, shell::printed_width(rep.top));
    if (at < d.lines.size() && d.width == 0) d.width = shell::printed_width(d.lines[at]);
}

std::string hospital_name_caption(int profil) {
    if (profil == 4) return std::string("KПГ"_cp);
    if (profil == 5) return std::string("KПГ/КСГ"_cp);
    return std::string("Профиль коек"_cp);
}

// Sorts by a text key of the label in upper case, the age label (left out in grouping 2) and the
// percent. Padding the label to 50 characters keeps the age and the percent of a short label from
// being compared with the letters of a longer one. A percent of 100 becomes "**", which sorts
// before "80" because the asterisk precedes the digits. Rows with equal keys keep their order in
// the section.
std::vector<SectionRow> sorted_rows(const Section& s, int profil) {
    std::vector<std::pair<std::string, const SectionRow*>> keyed;
    for (const auto& r : s.rows()) {
        std::string k = text::padr(text::upper(r.key.label), 50);
        if (profil != 2) k += r.key.age.value_or(std::string());
        // STR(pct, 2): a percent of three digits overflows to "**".
        k += r.key.pct >= 100 ? std::string("**") : str_num(r.key.pct, 2);
        keyed.emplace_back(std::move(k), &r);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SectionRow> out;
    for (const auto& [k, r] : keyed) out.push_back(*r);
    return out;
}

void POLAPMP(TotalsDoc& d, const Section& rows, const PrintOptions& o) {
    // Each table merges its own rows from the section, and one that ends up empty is not printed.
    // The layout has to be built before ratios_of, which takes it as an argument. The filter is a
    // plain function pointer, so a lambda passed here cannot capture anything.
    auto table = [&](const char* title, bool (*keep)(const SectionRow&)) {
        Section m = merged(rows, keep);
        if (m.empty()) return;
        Layout l = app_layout(o.year);
        l.title = text::to_cp866(title);
        ratios_of(m, l);
        lay_out(d, l, sorted_rows(m, o.profil), o.profil);
    };
    table(" |Общий", nullptr);
    // Rows of part 1 get a table of their own after the general one, which is given no filter.
    table(" |Фельдшера", [](const SectionRow& r) { return r.key.part == 1; });
}

void POLSTAC(TotalsDoc& d, const Section& rows, const PrintOptions& o) {
    Section s = rows;
    // Clearing comes before the ratios, so that they are worked out from the cells that remain
    // shown.
    if (!o.show_b) clear_cells(s, {6, 12, 18});
    pol_stac_ratios(s);
    Layout l;
    l.title = " |Стационар в поликлинике"_cp;
    // The caption is held in a local string until lay_out has run, so the pointer taken from it
    // below stays valid all that time.
    const std::string caption = text::to_utf8(o.name_caption);
    l.cols = {{caption.c_str(), 'T', 50}, {"Тип", 'T', 3}, {" %", 'T', 3}};
    for (int i = 0; i < 3; ++i) pol_stac_block(l.cols, o.show_b);
    // The arguments are cell numbers of the total block: sums 18 and 19, cases 16, days 17, then
    // the dialysis sum 21 and count 20. The five columns appended become 22 to 26, where the
    // heading for average costs expects them.
    day_ratio_cols(l.cols, s, o.show_b, 18, 19, 16, 17, 21, 20, "Дня|лечен.");
    // This is the same test by which day_ratio_cols replaces the two averages per case with plain
    // columns; clearing them leaves no ratio value to print there.
    if (column_total(s, 16) == Num()) clear_cells(s, {22, 23});
    append(l.cols, {{"Случ.", 'N', 7}, {"Дни|лечен.", 'N', 7}, {"Сумма", 'N', 5, 2}});
    l.up = {{"Дневной", {4, 5, 6, 7, 8, 9}}, {"Hа дому", {10, 11, 12, 13, 14, 15}},
            {"Итого", {16, 17, 18, 19, 20, 21}}, {"Cр. ст-ть", {22, 23, 24, 25, 26}}, {kExtraGroup, {27, 28, 29}}};
    l.low = {{"В т.ч. за услуги|диализа", {8, 9}}, {"В т.ч. за услуги|диализа", {14, 15}},
             {"В т.ч. за услуги|диализа", {20, 21}}};
    // Each sum without the index gets a shared heading with the indexed sum beside it, which is
    // needed only when both are shown.
    if (o.show_b)
        l.low.insert(l.low.end(), {{"Cумма", {6, 7}}, {"Cумма", {12, 13}}, {"Cумма", {18, 19}}, {"Случ.", {22, 23}},
                                   {"Дня|лечен.", {24, 25}}});
    lay_out(d, l, labelled(s, o, 50), o.profil);
}

void POLSTOM(TotalsDoc& d, const Section& rows, const PrintOptions& o) {
    Section s = rows;
    Layout l;
    l.title = " |Стоматология по УЕТ"_cp;
    l.keys = KeyRule::TypeForTwo;
    l.cols = {{"Врачебная специальность", 'T', 40}, {"Тип", 'T', 3}, {" %", 'T', 3},
              {"Посещ.", 'N', 6}, {"в т.ч.|посещ.|по|дисп.", 'N', 6}, {"в т.ч.|посещ.|по|мед.осм", 'N', 7},
              {"УЕТ", 'N', 5, 2}, {"в т.ч.|УЕТ|по|дисп.", 'N', 6, 2}, {"в т.ч.|УЕТ|по|мед.осм", 'N', 7, 2},
              {"Cумма", 'N', 6, 2}, {"в т.ч.|сумма|по|дисп.", 'N', 6, 2}, {"в т.ч.|сумма|по|мед.осм", 'N', 7, 2},
              {"Посещ.", 'R', 6, 2, 10, 4}, {"УЕТ", 'R', 6, 2, 10, 7},
              {"Кол-во", 'N', 6}, {"УЕТ", 'N', 5, 2}, {"Cумма", 'N', 5, 2},
              {"Посещ.", 'N', 6}, {"Обращ.", 'N', 6}, {"Cумма", 'N', 5, 2},
              {"Cт-ть|1 пос.", 'R', 8, 2, 20, 18}, {"Cт-ть|1 обр.", 'R', 8, 2, 20, 19},
              {"В т.ч. сумма|по доп.тар.|из средств|МБТ ФФОМС|на индик.", 'N', 10, 2}};
    l.up = {{"Стоимость 1", {13, 14}}, {"Обращения", {15, 16, 17}}, {kExtraGroup, {18, 19, 20, 21, 22}}};
    // The sum in cell 10 is set against both the visits in 4 and the units in 7: 1200 for 4 visits
    // and 10 units gives 300 in column 13 and 120 in column 14.
    compute_ratios(s, stom_ratios());
    lay_out(d, l, sorted_rows(s, o.profil), o.profil);
}

void POLDIAL(TotalsDoc& d, const Section& rows, const PrintOptions& o, int where) {
    Section s = rows;
    compute_ratios(s, dial_ratios());
    bool any_cases = false;
    // Rows are checked one by one and not by their total, so cases of 2 and -2 in two rows still
    // count as present although they add up to 0.
    for (const auto& r : s.rows()) any_cases = any_cases || r.cell(4) != Num();
    lay_out(d, dial_layout(where, any_cases), sorted_rows(s, o.profil), o.profil);
}

void POLPM(TotalsDoc& d, const Section& rows) {
    Section s = rows;
    // Each triple names the target, the dividend and the divisor: cell 7 is the total sum in 6
    // over the visits in 3. Figures start at cell 3 here because the table has no percent column.
    compute_ratios(s, {{7, 6, 3}});
    // By print group, then label and age label.
    std::vector<std::pair<std::string, const SectionRow*>> keyed;
    // The print group leads the key, so its rows stay together whatever their labels. It is
    // compared as text, which follows the order of the numbers for groups of one digit. The
    // percent is not part of the key, so rows that differ only in it keep the section's order.
    for (const auto& r : s.rows())
        keyed.emplace_back(std::to_string(r.key.part) + text::padr(text::upper(r.key.label), 50) + r.key.age.value_or(""), &r);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SectionRow> sorted;
    for (const auto& [k, r] : keyed) sorted.push_back(*r);
    Layout l;
    l.title = " |АПМП"_cp;
    l.percent = false;
    l.keys = KeyRule::TypeForTwo;
    l.cols = {{"Наименование тарифа", 'T', 40}, {"Тип", 'T', 3}, {"Кол-во|посещ.", 'N', 6}, {"ФФОМС", 'N', 6, 2},
              {"ТЕРФОН", 'N', 6, 2}, {"Всего", 'N', 6, 2}, {"Cр.|ст-ть|посещ.", 'R', 6, 2, 6, 3}};
    l.up = {{"Сумма по доп.тарифу", {4, 5, 6}}};
    lay_out(d, l, sorted, 0);
}

void DS_ALL(TotalsDoc& d, const Section& rows, const PrintOptions& o, const Section& dial_rows) {
    Section s = rows;
    // The four blocks of four columns start at 4, 8, 12 and 16, and the sum without the index is
    // the third column of each. It is cleared before the ratios are worked out.
    if (!o.show_b) clear_cells(s, {6, 10, 14, 18});
    ds_all_ratios(s);
    Layout l;
    l.title = "|";
    l.numbers = true;
    const std::string caption = text::to_utf8(o.name_caption);
    l.cols = {{caption.c_str(), 'T', 50}, {"Тип", 'T', 3}, {" %", 'T', 3}};
    for (int block = 0; block < 4; ++block)
        append(l.cols, {{"Случ.", 'N', 5}, {block == 2 ? "Дни|лечения|(стат.)" : "Дни|лечения", 'N', 7},
                        {o.show_b ? "б/инд" : "Сумма", 'N', 5, 2}, {o.show_b ? "c/инд" : "Сумма", 'N', 5, 2}});
    append(l.cols, {{"Кол-во|случ.", 'N', 6}, {"Кол-во|услуг", 'N', 6}, {"Сумма ", 'N', 9, 2}});
    // Here the dialysis sum is cell 22 and the count 21, after the dialysis cases in 20, so the
    // averages become columns 23 to 27.
    day_ratio_cols(l.cols, s, o.show_b, 18, 19, 16, 17, 22, 21, "Дня|лечения");
    if (column_total(s, 16) == Num()) clear_cells(s, {23, 24});
    append(l.cols, {{"Случ.", 'N', 5}, {"Дни|лечения", 'N', 7}, {"Сумма", 'N', 5, 2}});
    l.up = {{"ДС при АПП", {4, 5, 6, 7}}, {"СД при АПП", {8, 9, 10, 11}}, {"ДС при КС", {12, 13, 14, 15}},
            {"Итого", {16, 17, 18, 19, 20, 21, 22}}, {"Cр. ст-ть", {23, 24, 25, 26, 27}}, {kExtraGroup, {28, 29, 30}}};
    l.low = {{"В т.ч. за услуги|диализа", {20, 21, 22}}};
    if (o.show_b)
        l.low.insert(l.low.end(), {{"Cумма", {6, 7}}, {"Cумма", {10, 11}}, {"Cумма", {14, 15}}, {"Cумма", {18, 19}},
                                   {"Случ.", {23, 24}}, {"Дня|лечен.", {25, 26}}});
    lay_out(d, l, labelled(s, o, 50), o.profil);
    // The dialysis table follows the main one in the same document, with the same options, and is
    // left out when there are no dialysis rows.
    if (!dial_rows.empty()) DS_ALLDIAL(d, dial_rows, o);
}

void DS_ALLDIAL(TotalsDoc& d, const Section& rows, const PrintOptions& o) {
    Section s = rows;
    // Both averages come from the total block in 10 to 12: a sum of 9000 for 3 cases and 6
    // services gives 3000 in cell 13 and 1500 in cell 14.
    compute_ratios(s, {{13, 12, 10}, {14, 12, 11}});
    bool any_cases = false;
    for (const auto& r : s.rows()) any_cases = any_cases || r.cell(10) != Num();
    Layout l;
    l.title = " |Диализ в ДС"_cp;
    l.keys = KeyRule::TypeForTwo;
    l.cols = {{"", 'T', 40}, {"Тип", 'T', 3}, {" %", 'T', 3}};
    for (int block = 0; block < 3; ++block)
        append(l.cols, {{"Кол-во|случ.", 'N', 6}, {"Кол-во|услуг", 'N', 6}, {"Сумма", 'N', 5, 2}});
    l.cols.push_back(any_cases ? ColSpec{"случая", 'R', 6, 2, 12, 10} : ColSpec{"случая", 'E', 9, 2});
    l.cols.push_back({"услуги", 'R', 6, 2, 12, 11});
    l.up = {{"ДС при АПП", {4, 5, 6}}, {"ДС при КС", {7, 8, 9}}, {"Итого", {10, 11, 12}}, {"Cр. ст-ть", {13, 14}}};
    lay_out(d, l, sorted_rows(s, o.profil), o.profil);
}

void VOLSUM(TotalsDoc& d, int vid, const Section& rows, const PrintOptions& o) {
    Section s = rows;
    compute_ratios(s, volsum_ratios());
    const bool stom = vid == 18;
    // The per-УЕТ ratio is a real ratio only for stomatology; for the АПП an empty placeholder.
    auto per_uet = [&](int a, int b) { return stom ? ColSpec{"Cр.|ст-ть|1 УЕТ", 'R', 8, 2, a, b} : ColSpec{"Cр.|ст-ть|1 УЕТ", 'E', 8, 2}; };
    // These four cells are the columns that per_uet appends. They are cleared after
    // compute_ratios, since clearing them earlier would let it fill them again. The unit volumes
    // themselves stay in the table.
    if (!stom) clear_cells(s, {13, 18, 24, 30});
    Layout l;
    l.title = std::string(" |Объемы и суммы по "_cp) + (stom ? "стоматологии "_cp : "АПП "_cp);
    l.percent = false;
    l.keys = KeyRule::TypeForTwo;
    l.cols = {{"Врачебная специальность", 'T', 40}, {"Тип", 'T', 3}};
    // With no percent column the three blocks take cells 3 to 11, the last of them being the total
    // of the group that the two averages after it, 12 and 13, are made from.
    for (int block = 0; block < 3; ++block) append(l.cols, {{"Посещ.", 'N', 6}, {"УЕТ", 'N', 6, 2}, {"Сумма", 'N', 6, 2}});
    l.cols.push_back({"Cр.|ст-ть|1 пос.", 'R', 8, 2, 11, 9});
    l.cols.push_back(per_uet(11, 10));
    append(l.cols, {{"Посещ.", 'N', 6}, {"УЕТ", 'N', 6, 2}, {"Сумма", 'N', 6, 2}, {"Cр.|ст-ть|1 пос.", 'R', 8, 2, 16, 14}});
    l.cols.push_back(per_uet(16, 15));
    append(l.cols, {{"Посещ.", 'N', 6}, {"УЕТ", 'N', 6, 2}, {"Обращ.", 'N', 6}, {"Сумма", 'N', 6, 2},
                    {"Cр.|ст-ть|1 пос.", 'R', 8, 2, 22, 19}});
    l.cols.push_back(per_uet(22, 20));
    append(l.cols, {{"Посещ.", 'N', 6}, {"УЕТ", 'N', 6, 2}, {"Обращ.", 'N', 6}, {"Сумма", 'N', 6, 2},
                    {"Cр.|ст-ть|1 пос.", 'R', 8, 2, 28, 25}});
    l.cols.push_back(per_uet(28, 26));
    l.cols.push_back(from2024(o.year) ? ColSpec{"В т.ч. сумма|по доп.тар.|из средств|МБТ ФФОМС|на индик.", 'N', 10, 2}
                                      : ColSpec{"В т.ч. сумма|по доп.тар.|из ср-в|МБТ субъекта", 'N', 12, 2});
    append(l.cols, {{"Посещ.", 'N', 6}, {"Обращ.", 'N', 6}, {"Cумма", 'N', 5, 2}, {"Cт-ть|1 пос.", 'R', 8, 2, 34, 32},
                    {"Cт-ть|1 обр.", 'R', 8, 2, 34, 33},
                    {"Случ.", 'N', 5}, {"Посещ", 'N', 5}, {"Cумма", 'N', 5, 2}, {"Cт-ть|1 случ.", 'R', 8, 2, 39, 37},
                    {"Cт-ть|1 пос.", 'R', 8, 2, 39, 38},
                    {"Обращ", 'N', 5}, {"Посещ", 'N', 5}, {"Cумма", 'N', 5, 2}, {"Cт-ть|1 обращ.", 'R', 8, 2, 44, 42},
                    {"Cт-ть|1 пос.", 'R', 8, 2, 44, 43},
                    {"Компл.|посещ.", 'N', 6}, {"Cумма", 'N', 5, 2}, {"Cт-ть|1|компл.|пос.", 'R', 8, 2, 48, 47},
                    {"Компл.|посещ.", 'N', 6}, {"Cумма", 'N', 5, 2}, {"Cт-ть|1|компл.|пос.", 'R', 8, 2, 51, 50},
                    {"Случ.", 'N', 5}, {"Посещ", 'N', 5}, {"Cумма", 'N', 5, 2}, {"Cт-ть|1 случ.", 'R', 8, 2, 55, 53},
                    {"Cт-ть|1 пос.", 'R', 8, 2, 55, 54},
                    {"Обращ", 'N', 5}, {"Cумма", 'N', 5, 2}, {"Cт-ть|1 обращ.", 'R', 8, 2, 59, 58}});
    l.up = {{"МП с проф.целью", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
            {"Неотложная помощь", {14, 15, 16, 17, 18}},
            {"МП в связи с заболеванием|(л/д цель)", {19, 20, 21, 22, 23, 24}},
            {"Итого", {25, 26, 27, 28, 29, 30}}};
    // The columns are the same for both kinds and only the headings differ: the extra group stands
    // over 32 to 36 for stomatology and over 58 to 60 otherwise, where the columns from 37 on also
    // get headings of their own.
    if (stom) {
        l.up.push_back({kExtraGroup, {32, 33, 34, 35, 36}});
    } else {
        l.up.insert(l.up.end(), {{"В т.ч. по углубл. дисп. (БП ОМС)", {37, 38, 39, 40, 41}},
                                 {"в т.ч. АПП обр. с МКБ-10:|U07.1,U07.2, РП РФ №109-р (БП ОМС)", {42, 43, 44, 45, 46}},
                                 {"в т.ч. диспансерное|наблюдение", {47, 48, 49}},
                                 {"в т.ч. школы для пациентов с сахарным диабетом", {50, 51, 52}},
                                 {"В т.ч. по дисп. по оценке репродукт. здоровья", {53, 54, 55, 56, 57}},
                                 {kExtraGroup, {58, 59, 60}}});
    }
    l.low = {{"Пос. с проф.целью", {3, 4, 5}},
             {o.year >= "2023" ? "Однократ. пос.с л/д целью/|компл.пос." : "Однократ. пос.с л/д целью", {6, 7, 8}},
             {"Всего", {9, 10, 11}}};
    lay_out(d, l, sorted_rows(s, o.profil), o.profil);
}

}  // namespace tarvel::reports::totals
