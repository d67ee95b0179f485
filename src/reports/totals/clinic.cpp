/*
 * Builds two kinds of totals tables: paraclinic examinations by group, and volumes of care by
 * section. Paraclinic lines are first accumulated into groups and rows, whose cells are indexed by
 * the printed column number; averages are worked out only when a table is made, from the finished
 * sums. Each table is described as titles, columns and rows before the generator lays it out.
 * Column positions are therefore shared between accumulation, column lists and headings, and must
 * be changed together.
 */
#include "reports/totals/clinic.hpp"

#include <algorithm>

#include "platform/text/cp866.hpp"

namespace tarvel::reports::totals {

namespace {

std::string cp(const char* utf8) { return text::to_cp866(utf8); }

// `number` switches on both the display of zeros and the column total, so text and average columns
// pass false.
shell::MGCOLUMN col(std::string caption, int width, int dec, bool number, bool hide = false) {
    shell::MGCOLUMN c;
    c.caption = std::move(caption);
    c.width = width;
    c.decimals = dec;
    c.show_zero = c.total = number;
    c.hide_empty = hide;
    return c;
}
// `a` and `b` are the numbers, counted from 1, of the columns to divide; they must name the same
// pair as the row values computed in `group_table`.
shell::MGCOLUMN ratio_col(std::string caption, int width, int a, int b) {
    shell::MGCOLUMN c = col(std::move(caption), width, 2, false);
    c.ratio = true;
    c.of = {a, b, true};
    return c;
}
std::vector<int> span(int a, int b) {
    std::vector<int> out;
    for (int i = a; i <= b; ++i) out.push_back(i);
    return out;
}
// A zero divisor gives 0, so a row without examinations gets an average of 0; 100 over 3 gives
// 33.33.
Num ratio(Num a, Num b) { return b == Num() ? Num() : (a / b).round(2); }

TotalsTable group_table(const ParGroup& g) {
    TotalsTable t;
    t.title = "|" + g.name;
    const std::string code = text::alltrim(g.code);
    const bool dialysis = code == "19";
    const bool ratios = code == "7" || code == "17" || code == "20" || code == "19";
    // The first row decides for the whole group: if it has no age, the second column is marked
    // `hide_empty`.
    const bool numeric_age = !g.rows.empty() && !g.rows.front().age;
    t.cols.push_back(col(cp("Вид обследования"), 40, 0, false));
    t.cols.push_back(col(cp("Тип"), 3, 0, false, numeric_age));
    // Five blocks of four columns take 3 to 22: block `k` starts at 3 + 4 * k, so the last one,
    // the overall total, holds 19 to 22.
    for (int k = 0; k < 5; ++k) {
        t.cols.push_back(col(cp(dialysis ? "Кол-во|сеансов|(обмен.)" : "Кол-во|обслед."), 8, 0, true));
        t.cols.push_back(col(cp(dialysis ? "Кол-во|к/дней,|(п/дней)" : "Кол-во|УЕ"), 8, dialysis ? 0 : 2, true));
        t.cols.push_back(col(cp("б/инд"), 5, 2, true));
        t.cols.push_back(col(cp("с/инд"), 5, 2, true));
    }
    t.cols.push_back(ratio_col(cp("б/инд"), 5, 21, 19));
    t.cols.push_back(ratio_col(cp("с/инд"), 5, 22, 19));
    if (ratios) {
        t.cols.push_back(ratio_col(cp("б/инд"), 5, 21, 20));
        t.cols.push_back(ratio_col(cp("с/инд"), 5, 22, 20));
    } else {
        // For the other groups columns 25 and 26 stay in place as ordinary columns, so that 27 and
        // 28 keep their numbers.
        for (const char* c : {"б/инд", "с/инд"}) {
            shell::MGCOLUMN k = col(cp(c), 5, 2, false, true);
            k.show_zero = true;
            t.cols.push_back(k);
        }
    }
    t.cols.push_back(col(cp("Кол-во|обслед."), 8, 0, true));
    t.cols.push_back(col(cp("Сумма"), 8, 2, true));
    t.upper = {{cp("АПП"), span(3, 6)},
               {cp("Дневной стационар при АПП"), span(7, 10)},
               {cp("Круглосуточный стационар"), span(11, 14)},
               {cp("Дневной стационар при КС"), span(15, 18)},
               {cp("Итого"), span(19, 26)},
               {cp("В т.ч.|из средств|МБТ субъекта|сверх БП ОМС"), {27, 28}}};
    for (int a : {5, 9, 13, 17, 21}) t.lower.push_back({cp("Сумма"), {a, a + 1}});
    t.lower.push_back({cp(dialysis ? "Cр.ст-ть|сеанса|(обмена)" : "Cр.ст-ть|обслед."), {23, 24}});
    t.lower.push_back({cp(dialysis ? "Cр.ст-ть|к/дня,|(п/дня)" : "Cр.ст-ть|УЕ"), {25, 26}});

    std::vector<std::pair<std::string, const ParRow*>> keyed;
    for (const auto& r : g.rows) keyed.emplace_back(text::padr(text::upper(r.label), 50) + r.age.value_or(""), &r);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [k, r] : keyed) {
        // The averages go into a copy, leaving the group unchanged. Count 4 with a sum of 100 in
        // column 21 gives 25 in column 23.
        std::vector<Num> c = r->cells;
        c[23] = ratio(c[21], c[19]);
        c[24] = ratio(c[22], c[19]);
        c[25] = ratio(c[21], c[20]);
        c[26] = ratio(c[22], c[20]);
        std::vector<Value> row;
        row.reserve(28);
        row.emplace_back(r->label);
        // A missing age is entered as the number 0, not as an empty text.
        row.push_back(r->age ? Value(*r->age) : Value(0));
        for (int n = 3; n <= 28; ++n) row.emplace_back(c[static_cast<std::size_t>(n)], t.cols[static_cast<std::size_t>(n - 1)].decimals);
        t.rows.push_back(std::move(row));
    }
    return t;
}

shell::MGREPORT lay_out(TotalsTable& t) {
    return shell::MYGENER1(t.title, t.upper, t.lower, t.cols, t.rows, {}, t.numbers);
}

}  // namespace

// A line is placed by its code and then by label together with age, so the same examination with
// another age gets its own row. The group's name is taken from the first line with its code.
void add_par_line(std::vector<ParGroup>& groups, const ParLine& l) {
    auto g = std::find_if(groups.begin(), groups.end(), [&](const ParGroup& x) { return x.code == l.code; });
    if (g == groups.end()) {
        groups.push_back({l.name, l.code, {}, Num()});
        // `push_back` may move the elements, so the iterator is taken anew from the end.
        g = groups.end() - 1;
    }
    auto r = std::find_if(g->rows.begin(), g->rows.end(), [&](const ParRow& x) { return x.label == l.label && x.age == l.age; });
    if (r == g->rows.end()) {
        g->rows.push_back({l.label, l.age});
        r = g->rows.end() - 1;
    }
    const bool dialysis = l.purpose == "19";
    auto enter = [&](std::size_t k) {
        r->cells[3 + 4 * k] += l.visits;
        r->cells[4 + 4 * k] += dialysis ? l.days : l.uet;
        r->cells[5 + 4 * k] += l.sum_b;
        r->cells[6 + 4 * k] += l.sum_k;
        g->tally += l.visits;
    };
    // Every line enters the overall block, and one with a known `stacionar` also enters its own.
    // For `stacionar` 3 and 2 visits, cells 19 and 7 each grow by 2 and `tally` by 4, so `tally`
    // serves as a test for zero and not as a count. An unknown value reaches only the overall
    // block.
    enter(4);
    switch (l.stacionar) {
    case 0: enter(0); break;
    case 3: enter(1); break;
    case 1: enter(2); break;
    case 2: enter(3); break;
    default: break;
    }
    // This is an "of which" part: the same visits and sum are already in the blocks above.
    if (l.over_base != 0) {
        r->cells[27] += l.visits;
        r->cells[28] += l.sum_k;
    }
}

// The groups are taken by value, so the sort leaves the caller's order alone. Only a group with a
// nonzero `tally` becomes a table, which depends on visits and not on sums.
std::vector<TotalsTable> pclinic_tables(std::vector<ParGroup> groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const ParGroup& a, const ParGroup& b) {
        return text::padr(text::upper(a.name), 30) < text::padr(text::upper(b.name), 30);
    });
    std::vector<TotalsTable> out;
    for (const auto& g : groups)
        if (g.tally != Num()) out.push_back(group_table(g));
    return out;
}

std::vector<shell::MGREPORT> PCLINIC(const std::vector<ParGroup>& groups) {
    std::vector<shell::MGREPORT> out;
    for (auto& t : pclinic_tables(groups)) out.push_back(lay_out(t));
    return out;
}

std::vector<std::string> par_footer(Num nsum1, Num nsum2) {
    return {"  ", cp("----ВСЕГО по параклинике-----"), cp("Сумма б/инд - ") + str(nsum1, 15, 2),
            cp("Сумма с/инд - ") + str(nsum2, 15, 2)};
}

std::optional<TotalsTable> volumes_table(const std::vector<SectionRow>& rows, const std::string& year) {
    TotalsTable t;
    t.title = "|";
    t.numbers = false;
    bool any = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<Num> c(18);
        // Cells 2 to 16 are copied under their column numbers and summed into 17, the row's total.
        for (int n = 2; n <= 16; ++n) c[static_cast<std::size_t>(n)] = rows[i].cell(n), c[17] += rows[i].cell(n);
        if (c[17] != Num()) any = true;
        std::vector<Value> row;
        row.reserve(17);
        row.emplace_back(rows[i].key.label);
        // The paraclinic row sums the paraclinic rows above it: as text it stays out of the totals line.
        const bool para = i == 12;
        // Row index 12 must be the paraclinic row. Its columns 2 to 4 stay numbers and are still
        // totalled; from 5 on, including the row total, they are text.
        for (int n = 2; n <= 17; ++n) {
            const Num x = c[static_cast<std::size_t>(n)];
            if (para && n >= 5) row.emplace_back(text::alltrim(str(x, 14)));
            else row.emplace_back(x, 0);
        }
        t.rows.push_back(std::move(row));
    }
    // When every row adds up to zero there is no table at all.
    if (!any) return std::nullopt;
    t.cols.push_back(col(cp("Вид МП"), 40, 0, false));
    t.cols.push_back(col(cp("АПП|(посещ.)"), 8, 0, true));
    t.cols.push_back(col(cp("КС|(пролеч.|больные)"), 8, 0, true));
    t.cols.push_back(col(cp("СЗМП|(пролеч.|больные)"), 8, 0, true));
    // Both branches must add eleven columns, 5 to 15, because the heading below spans them and the
    // rows have 17 cells whatever the year.
    if (year >= "2020") {
        for (const char* c : {"КТ", "МРТ", "УЗИ", "Эндо", "МГИ", "Гист", "ПренД", "РНД", "Иные", "Covid-19", "ТестИнф"})
            t.cols.push_back(col(cp(c), 8, 0, true));
    } else {
        for (const char* c : {"РХМ|(обслед)", "Диализ|(сеансы|обмены)", "ИБД|(обслед)", "КДС|(обслед)",
                              "КТ и МРТ|(обслед)", "УЗИ|скрининг|(обслед)"})
            t.cols.push_back(col(cp(c), 8, 0, true));
        t.cols.push_back(col(cp("РНД|(обслед)"), 8, 0, true, true));
        // Four spare columns bring the earlier layout up to the same eleven.
        for (int i = 0; i < 4; ++i) t.cols.push_back(col(cp("Иные"), 8, 0, true, true));
    }
    t.cols.push_back(col(cp("СМП|(вызовы)"), 8, 0, true));
    t.cols.push_back(col(cp("Итого"), 8, 0, true));
    t.upper = {{cp(year >= "2020" ? "Параклиника (обслед.)" : "Параклиника "), span(5, 15)}};
    return t;
}

std::optional<shell::MGREPORT> VOLUMES(const std::vector<SectionRow>& rows, const std::string& year) {
    auto t = volumes_table(rows, year);
    if (!t) return std::nullopt;
    return lay_out(*t);
}

}  // namespace tarvel::reports::totals
