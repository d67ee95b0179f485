/*
 * Lays the collected hospital rows out as printed documents. `print_hospital` chooses the route:
 * tables by name for `vidtar` 2, the ВМП tables for some `vidstac` values, otherwise five separate
 * documents built by `PSTACALL` and handed over through `extra_documents`. Along each route cells
 * are first blanked or merged, then the ratio cells are computed from the result, and last the
 * rows are ordered and given to the layout. A cell's index is its column number, counted from 1,
 * so the column lists, the groups over them and the cell numbers in the code have to change
 * together.
 */
#include "reports/totals/hospital_docs.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "reports/totals/labels.hpp"
#include "reports/totals/layout.hpp"

namespace tarvel::reports::totals {
namespace {

using Cells = std::vector<Num>;

const char* const kNoData = "Нет данных за выбранный период";

// These `vidstac` values print the ВМП tables in place of the five hospital documents.
bool hmp_kind(int vidstac) { return vidstac == 2 || vidstac == 7 || vidstac == 8; }

// A cell outside the row reads as zero, so rows shorter than a layout can be passed in.
Num at(const Cells& c, int n) { return n >= 0 && static_cast<std::size_t>(n) < c.size() ? c[static_cast<std::size_t>(n)] : Num(); }

void zero(Cells& c, std::initializer_list<int> cells) {
    for (int n : cells)
        if (n >= 0 && static_cast<std::size_t>(n) < c.size()) c[static_cast<std::size_t>(n)] = Num();
}

// Divides two cells of the same row and overwrites `cell`, with zero for a zero divisor: 1000 over
// 3 gives 333.33.
void put_ratio(Cells& c, int cell, int num, int den) {
    if (cell < 0 || static_cast<std::size_t>(cell) >= c.size()) return;
    const Num d = at(c, den);
    c[static_cast<std::size_t>(cell)] = d == Num() ? Num() : (at(c, num) / d).round(2);
}

// The cells of every row and sub-row of a section.
void each_cells(HospSection& s, const std::function<void(Cells&)>& f) {
    for (SectionRow& r : s.rows.rows()) f(r.cells);
    // Sub-rows are kept apart from the rows, by row key, and need the same treatment, or their
    // figures would not agree with the row above them.
    for (auto& [key, subs] : s.subs)
        for (SubRow& sub : subs) f(sub.cells);
}

// Each row's and sub-row's ratio cells over the layout's ratio columns.
void layout_ratios(HospSection& s, const Layout& l) {
    each_cells(s, [&](Cells& c) {
        // Column n of the layout is cell n of the row; a ratio column names its numerator in `a`
        // and its denominator in `b`, both as column numbers.
        for (int n = 1; n <= static_cast<int>(l.cols.size()); ++n) {
            const ColSpec& cs = l.cols[static_cast<std::size_t>(n - 1)];
            if (cs.kind == 'R') put_ratio(c, n, cs.a, cs.b);
        }
    });
}

void progress(const std::string& label) {
    if (term::installed()) term::con().qout(label.substr(0, 48));
}

// The rows that `keep` admits, those of one label, age label and (grouping 0) percent added together, their
// settlement sub-rows of one code alike.
HospSection merged_rows(const HospSection& s, int profil, const std::function<bool(const SectionRow&)>& keep) {
    HospSection out(s.rows.last_column(), s.rows.first_column());
    for (const SectionRow& r : s.rows.rows()) {
        if (keep && !keep(r)) continue;
        // The last key field is set to 0, so rows that differ in `part` fall together, and outside
        // grouping 0 so do rows that differ in percent. `keep` has to look at the source row,
        // before these are lost.
        const RowKey k{r.key.label, r.key.age, profil == 0 ? r.key.pct : 0, 0};
        // A grown row count shows that the key is new, so progress is reported once for each
        // merged row.
        const std::size_t before = out.rows.rows().size();
        SectionRow& m = out.rows.row(k);
        if (out.rows.rows().size() != before) progress(k.label);
        m.as_text = m.as_text || r.as_text;
        // Sums can be added but ratios cannot, so the ratio cells are worked out after the merge.
        for (int c = s.rows.first_column(); c <= s.rows.last_column(); ++c) out.rows.add(m, c, r.cell(c));
        for (const SubRow& sub : s.sub_rows(r.key))
            for (int c = s.rows.first_column(); c <= s.rows.last_column(); ++c)
                out.add_to_sub(k, Settlement{sub.label, sub.code}, c, at(sub.cells, c));
    }
    return out;
}

// The rows in print order: the profile-group labels rewritten, and with rows by settlement each row followed
// by its sub-rows, by label, printed as text.
std::vector<SectionRow> print_rows(const HospSection& s, int profil, int vidrazr, int name_width) {
    std::vector<SectionRow> rows = sorted_rows(s.rows, profil);
    // The original keys are copied before `PNAMEKPG` rewrites the labels, because the sub-rows are
    // looked up by the original key further down.
    std::vector<RowKey> keys;
    for (const auto& r : rows) keys.push_back(r.key);
    if (profil == 4 || profil == 5) {
        std::vector<LabelRow> labels;
        for (const auto& r : rows) labels.push_back({r.key.label, r.as_text});
        PNAMEKPG(labels, profil, name_width);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].key.label = labels[i].label, rows[i].as_text = labels[i].as_text;
    }
    if (vidrazr != 2) return rows;
    std::vector<SectionRow> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out.push_back(rows[i]);
        std::vector<SubRow> subs = s.sub_rows(keys[i]);
        // Sorted on a copy; sub-rows with equal labels keep the order in which they were
        // collected.
        std::stable_sort(subs.begin(), subs.end(), [](const SubRow& a, const SubRow& b) { return a.label < b.label; });
        for (SubRow& sub : subs) {
            SectionRow t;
            t.key.label = sub.label;
            t.cells = std::move(sub.cells);
            t.as_text = true;
            out.push_back(std::move(t));
        }
    }
    return out;
}

// The extra-tariff sum column of the 24-hour and reanimation tables by year.
ColSpec extra_tariff_col(const std::string& year) {
    // Four-digit years compare correctly as text. The caption changes for 2016 and again for 2024,
    // and the column narrows from 12 to 10 after 2015.
    if (year <= "2015") return {"В т.ч. сумма|по доп.тар.|за счет НСЗ|на лек.обес.", 'N', 12, 2};
    if (year < "2024") return {"В т.ч. сумма|по доп.тар.|в КС из|средств|МБТ|субъекта", 'N', 10, 2};
    return {"В т.ч. сумма|по доп.тар.|в КС из|средств|МБТ ФФОМС|на индик.", 'N', 10, 2};
}

Layout ks_layout(const std::string& caption, int name_width, bool b, const std::string& year) {
    Layout l;
    l.numbers = true;
    // The place in the list is the column number. The last two figures of an 'R' entry are
    // numerator and denominator, so the tenth entry, with 6 and 4, divides the sum in column 6 by
    // the count in column 4. With `b` off the paired captions are alike, and the caller has zeroed
    // the first sum of each pair.
    l.cols = {{caption.c_str(), 'T', name_width}, {"Тип", 'T', 3}, {" %", 'T', 3},
              {"Кол-во", 'N', 6}, {"К/дни|(стат)", 'N', 6}, {b ? "б/инд" : "Сумма", 'N', 5, 2},
              {b ? "с/инд" : "Сумма", 'N', 5, 2}, {b ? "кол-во" : "Кол-во", 'N', 6}, {"сумма", 'N', 5, 2},
              {b ? "б/инд" : "Ст-ть 1|пролеч.", 'R', 7, 2, 6, 4}, {b ? "с/инд" : "Ст-ть 1|пролеч.", 'R', 7, 2, 7, 4},
              {b ? "б/инд" : "Ст-ть 1|к/дня|(стат)", 'R', 7, 2, 6, 5},
              {b ? "с/инд" : "Ст-ть 1|к/дня|(стат)", 'R', 7, 2, 7, 5}, {"Ст-ть 1|услуги|диализа", 'R', 8, 2, 9, 8}};
    // Two blocks of eight columns with the same build, 15-22 and 23-30. For k = 8 the first ratio
    // is column 27, which divides column 25 by column 23.
    for (int k : {0, 8})
        append(l.cols, {{"Кол-во", 'N', 6}, {"К/дни|(стат)", 'N', 6}, {b ? "б/инд" : "Сумма", 'N', 5, 2},
                        {b ? "с/инд" : "Сумма", 'N', 5, 2}, {b ? "б/инд" : "Ст-ть 1|пролеч.", 'R', 7, 2, 17 + k, 15 + k},
                        {b ? "с/инд" : "Ст-ть 1|пролеч.", 'R', 7, 2, 18 + k, 15 + k},
                        {b ? "б/инд" : "Ст-ть 1|к/дня|(стат)", 'R', 7, 2, 17 + k, 16 + k},
                        {b ? "с/инд" : "Ст-ть 1|к/дня|(стат)", 'R', 7, 2, 18 + k, 16 + k}});
    append(l.cols, {{"К/дни", 'N', 5}, {b ? "б/инд" : "Сумма", 'N', 5, 2}, {b ? "с/инд" : "Сумма", 'N', 5, 2},
                    {b ? "б/инд" : "Ст-ть 1|к/дня", 'R', 7, 2, 32, 31}, {b ? "с/инд" : "Ст-ть 1|к/дня", 'R', 7, 2, 33, 31},
                    {b ? "б/инд" : "Сумма", 'N', 6, 2}, {b ? "с/инд" : "Сумма", 'N', 6, 2}});
    l.cols.push_back(extra_tariff_col(year));
    append(l.cols, {{"Кол-во", 'N', 6}, {"К/дни|(стат)", 'N', 6}, {"Cумма", 'N', 8, 2}});
    l.up = {{"Пролеченные", {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
            {"Пролеченные с/реан.", {15, 16, 17, 18, 19, 20, 21, 22}},
            {"Всего по пролеченным", {23, 24, 25, 26, 27, 28, 29, 30}},
            {"По уходу", {31, 32, 33, 34, 35}},
            {"Итого", {36, 37}},
            {kExtraGroup, {39, 40, 41}}};
    // The second heading row tells apart what the short captions under it leave open, so with `b`
    // on each pair of sums and ratios needs its own group.
    if (b) {
        l.low = {{"Сумма", {6, 7}}, {"В т.ч. за услуги|диализа", {8, 9}}, {"Ст-ть 1|пролеч.", {10, 11}},
                 {"Ст-ть 1|к/дня|(стат)", {12, 13}}};
        for (int k : {0, 8})
            l.low.insert(l.low.end(), {{"Сумма", {17 + k, 18 + k}}, {"Ст-ть 1|пролеч.", {19 + k, 20 + k}},
                                       {"Ст-ть 1|к/дня|(стат)", {21 + k, 22 + k}}});
        l.low.insert(l.low.end(), {{"Сумма", {32, 33}}, {"Ст-ть 1|к/дня", {34, 35}}});
    } else {
        l.low = {{"В т.ч. за услуги|диализа", {8, 9}}};
    }
    return l;
}

Layout rean_layout(const std::string& caption, bool b, const std::string& year) {
    Layout l;
    l.title = " |Реанимация"_cp;
    l.numbers = true;
    l.cols = {{caption.c_str(), 'T', 40}, {"Тип", 'T', 3}, {" %", 'T', 3}, {"Кол-во", 'N', 7}, {"К/дни", 'N', 6}};
    // Both branches append eight columns, 6 to 13, so the numbers that follow, from the ratio in
    // 14 to the group over 18-22, hold either way.
    if (b) {
        append(l.cols, {{"б/инд", 'N', 5, 2}, {"с/инд", 'N', 5, 2}, {"кол-во", 'N', 6}, {"сумма", 'N', 5, 2},
                        {"б/инд", 'R', 7, 2, 6, 4}, {"с/инд", 'R', 7, 2, 7, 4}, {"б/инд", 'R', 7, 2, 6, 5},
                        {"с/инд", 'R', 7, 2, 7, 5}});
    } else {
        append(l.cols, {{"Сумма", 'N', 6, 2}, {"Сумма", 'N', 6, 2}, {"кол-во", 'N', 6}, {"сумма", 'N', 5, 2},
                        {"Ст-ть 1|пролеч.", 'R', 7, 2, 6, 4}, {"Ст-ть 1|пролеч.", 'R', 7, 2, 7, 4},
                        {"Ст-ть 1|к/дня", 'R', 7, 2, 6, 5}, {"Ст-ть 1|к/дня", 'R', 7, 2, 7, 5}});
    }
    append(l.cols, {{"Ст-ть 1|услуги|диализа", 'R', 7, 2, 9, 8}, {"Кол-во|(стат)", 'N', 7}, {"К/дни|(стат)", 'N', 6}});
    l.cols.push_back(extra_tariff_col(year));
    append(l.cols, {{"Кол-во", 'N', 7}, {"К/дни", 'N', 6}, {"Cумма", 'N', 8, 2}, {"Кол-во|(стат)", 'N', 7},
                    {"К/дни|(стат)", 'N', 6}});
    l.up = {{kExtraGroup, {18, 19, 20, 21, 22}}};
    if (b)
        l.up.insert(l.up.end(), {{"Сумма", {6, 7}}, {"В т.ч.|за услуги|диализа", {8, 9}}, {"Ст-ть 1|пролеч.", {10, 11}},
                                 {"Ст-ть 1|к/дня", {12, 13}}});
    else
        l.up.push_back({"В т.ч.|за услуги|диализа", {8, 9}});
    return l;
}

Layout ds_layout(const std::string& caption, bool b, bool cases, bool services) {
    Layout l;
    l.title = " |Стационар дневного пребывания"_cp;
    l.numbers = true;
    l.cols = {{caption.c_str(), 'T', 40}, {"Тип", 'T', 3}, {" %", 'T', 3}, {"Кол-во", 'N', 7}, {"К/дни|(стат)", 'N', 6},
              {b ? "б/инд" : "Сумма", 'N', 5, 2}, {b ? "с/инд" : "Сумма", 'N', 5, 2}, {"Кол-во", 'N', 7},
              {"Сумма", 'N', 5, 2}};
    // Without cases, columns 10 and 11 become narrow plain columns instead of being left out,
    // since the ratios after them and the groups refer to fixed column numbers.
    if (cases)
        append(l.cols, {{b ? "б/инд" : "Ст-ть 1|пролеч.", 'R', 9, 2, 6, 4}, {b ? "с/инд" : "Ст-ть 1|пролеч.", 'R', 9, 2, 7, 4}});
    else
        append(l.cols, {{"Случ.", 'N', 5}, {"Случ.", 'N', 5}});
    append(l.cols, {{b ? "б/инд" : "Ст-ть 1|к/дня", 'R', 9, 2, 6, 5}, {b ? "с/инд" : "Ст-ть 1|к/дня", 'R', 9, 2, 7, 5}});
    l.cols.push_back(services ? ColSpec{"Ст-ть 1|услуги|диализа", 'R', 8, 2, 9, 8} : ColSpec{"Сумма за усл.диал", 'N', 5, 2});
    append(l.cols, {{"Кол-во", 'N', 6}, {"К/дни|(стат)", 'N', 6}, {"Cумма", 'N', 8, 2}});
    if (b) l.up = {{"Cумма", {6, 7}}, {"Ст-ть 1 пролеч.", {10, 11}}, {"Ст-ть 1 к/дня", {12, 13}}};
    l.up.insert(l.up.end(), {{"В т.ч. за услуги|диализа", {8, 9}}, {kExtraGroup, {15, 16, 17}}});
    return l;
}

void no_data(TotalsDoc& d, const char* first, const std::string& name, bool blank_after) {
    d.lines.push_back(first);
    d.lines.push_back(name);
    d.lines.push_back(std::string(text::to_cp866(kNoData)) + (blank_after ? " " : ""));
}

}  // namespace

// The order is that of the documents in `print_hospital`, which pairs names and documents by
// index.
const std::vector<std::string>& hospital_doc_items() {
    static const std::vector<std::string> items{
        std::string("Круглосуточный стационар (Общий)"_cp), std::string("КС по незакончившим курс лечения"_cp),
        std::string("КС по краткосрочной госпитализации"_cp), std::string("Реанимация"_cp),
        std::string("Дневной стационар при КС"_cp)};
    return items;
}

std::vector<std::string> stac_footer(const std::string& year, Num treated, Num days, Num nsum1, Num nsum2) {
    std::vector<std::string> out{"  ", std::string("-------------ВСЕГО по стационару------------"_cp)};
    // The counts of patients and days are printed for years before 2011; later footers have the
    // two sums alone.
    if (year < "2011")
        out.push_back("Кол-во пролеченных(койко-дней) - "_cp + text::alltrim(str(treated, 12)) + " ( " +
                      text::alltrim(str(days, 12)) + " )");
    out.push_back("Сумма б/инд                 - "_cp + str(nsum1, 15, 2));
    out.push_back("Сумма с/инд                 - "_cp + str(nsum2, 15, 2));
    return out;
}

void PFOOTTAB(TotalsDoc& d, const std::vector<std::string>& lines) { d.lines.insert(d.lines.end(), lines.begin(), lines.end()); }

void STACKS(HospitalDocs& out, const HospSection& ks, const PrintOptions& o, int vidrazr, bool place5, bool place9,
            bool care, const std::vector<std::string>& foot) {
    // Works on a copy, because the blanking below must not reach the caller's rows.
    HospSection s = ks;
    each_cells(s, [&](Cells& c) {
        if (!care) zero(c, {36, 37});
        // When just one of `place5` and `place9` is set, the block over all treated patients,
        // 23-30, is emptied.
        if (place5 != place9) zero(c, {23, 24, 25, 26, 27, 28, 29, 30});
        if (!o.show_b) zero(c, {6, 17, 25, 32, 36});
    });
    // The same width goes to the layout and to the label rewriting in `print_rows`, so the labels
    // are made for the column they are printed in.
    const int name_width = place5 && place9 ? 20 : 40;
    // Layout captions are UTF-8 literals, while `name_caption` arrives in code page 866; titles,
    // by contrast, are converted to code page 866.
    const std::string caption = text::to_utf8(o.name_caption);
    struct Doc {
        TotalsDoc* d;
        const char* title;
        std::function<bool(const SectionRow&)> keep;
    };
    // The first document takes all rows, and the other two repeat those paid at other than 100
    // percent, divided by `part`. A row at 40 percent with `part` 1 appears in the first and the
    // third.
    const Doc docs[] = {
        {&out.ks, " |Круглосуточный стационар", nullptr},
        {&out.ks_unfinished, " |КС по незакончившим курс лечения",
         [](const SectionRow& r) { return r.key.pct != 100 && r.key.part == 0; }},
        {&out.ks_short, " |КС по краткосрочной госпитализации (оплата законченного случая в размере 10% и 40% от тарифа)",
         [](const SectionRow& r) { return r.key.pct != 100 && r.key.part == 1; }},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const Doc& doc = docs[i];
        const std::string title = text::to_cp866(doc.title);
        HospSection m(s.rows.last_column());
        // The second and third documents are filled for grouping 0 alone. For other groupings `m`
        // stays empty and they get the no-data lines.
        if (i == 0 || o.profil == 0) m = merged_rows(s, o.profil, doc.keep);
        if (m.empty()) {
            // `substr(2)` drops the space and bar that open the title.
            no_data(*doc.d, " ", title.substr(2), false);
            continue;
        }
        Layout l = ks_layout(caption, name_width, o.show_b, o.year);
        l.title = title;
        // Ratios come after the merge: rows of 100 for 2 and 300 for 3 merge to 400 for 5, which
        // is 80, while adding their ratios 50 and 100 would give 150.
        layout_ratios(m, l);
        lay_out(*doc.d, l, print_rows(m, o.profil, vidrazr, name_width), o.profil);
        PFOOTTAB(*doc.d, foot);
    }
}

void STACREAN(TotalsDoc& d, const HospSection& rean, const PrintOptions& o, int vidrazr) {
    HospSection s = rean;
    if (!o.show_b) each_cells(s, [](Cells& c) { zero(c, {6}); });
    const std::string caption = text::to_utf8(o.name_caption);
    const Layout l = rean_layout(caption, o.show_b, o.year);
    layout_ratios(s, l);
    lay_out(d, l, print_rows(s, o.profil, vidrazr, 40), o.profil);
}

// `ds` may be empty here, since `PSTACALL` also calls this when there are just dialysis rows.
void STACDS(TotalsDoc& d, const HospSection& ds, const PrintOptions& o, int vidrazr, const HospSection& dial) {
    HospSection s = ds;
    if (!o.show_b) each_cells(s, [](Cells& c) { zero(c, {6}); });
    each_cells(s, [](Cells& c) {
        // Set by hand instead of through `layout_ratios`, because the divisor of columns 12 and 13
        // depends on the row. With column 4 at zero, a sum of 900 over 3 services in column 8
        // gives 300.
        put_ratio(c, 10, 6, 4), put_ratio(c, 11, 7, 4), put_ratio(c, 14, 9, 8);
        // A row without cases takes its per-day cost over the dialysis services.
        const int den = at(c, 4) == Num() ? 8 : 5;
        put_ratio(c, 12, 6, den), put_ratio(c, 13, 7, den);
    });
    const bool cases = column_total(s.rows, 4) != Num();
    // The total can be zero although single rows are not, when counts of 1 and -1 cancel. The
    // ratios of such rows are cleared, as columns 10 and 11 are plain numbers in that layout.
    if (!cases) each_cells(s, [](Cells& c) { zero(c, {10, 11}); });
    const std::string caption = text::to_utf8(o.name_caption);
    lay_out(d, ds_layout(caption, o.show_b, cases, column_total(s.rows, 8) != Num()),
            print_rows(s, o.profil, vidrazr, 40), o.profil);
    if (dial.empty()) return;
    // The dialysis table has no column of its own for the second-pass mark: the mark is the row's text form.
    Section rows(8);
    for (const SectionRow& r : dial.rows.rows()) {
        SectionRow& m = rows.row(r.key);
        // Columns 4-8 are copied into a section that ends at 8, the width the dialysis table is
        // built on here.
        for (int c = 4; c <= 8; ++c) rows.add(m, c, r.cell(c));
        m.as_text = r.as_text;
    }
    POLDIAL(d, rows, o, 3);
}

void STACHMP(TotalsDoc& d, const HmpRows& rows, int vidrazr, int kind) {
    if (rows.empty()) return;
    // By the group text, the kind's code and the method's code.
    std::vector<std::pair<std::string, const HmpRow*>> keyed;
    // Padding the first two parts gives each its own place in the key, so a short group text or
    // code does not run into the next part. The pointers refer to `rows`, which stays unchanged
    // meanwhile.
    for (const HmpRow& r : rows.rows)
        keyed.emplace_back(text::padr(r.group, 50) + text::padr(r.kind_code, 12) + r.method_code, &r);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const HmpRow*> sorted;
    for (const auto& [k, r] : keyed) sorted.push_back(r);
    // Decimals by column number; columns 0-5 are placeholders, as the numeric cells begin at 6.
    static const int kDec[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 2, 0, 0, 2};
    auto ratios = [](Cells& c) { put_ratio(c, 9, 8, 6), put_ratio(c, 10, 8, 7); };
    // Takes the cells by value, so the ratios are written into the copy and not into the collected
    // rows.
    auto as_text = [&](std::vector<Value>& v, Cells c) {
        ratios(c);
        for (int n = 6; n <= 15; ++n) v.push_back(text_cell(at(c, n), kDec[n]));
    };
    auto blank = [] { return std::vector<Value>(15, Value(std::string())); };
    std::vector<std::vector<Value>> table;
    // An index and not a pointer to the heading row, since `table` goes on growing before the
    // totals are written there.
    std::size_t total_at = 0;
    Cells total(16);
    std::string open;
    // Writes the finished group's totals into its heading row, with ratios computed from the
    // totals and not added up. The heading has numeric cells while the rows below it are text.
    // Column n stands at index n - 1 of the row.
    auto close = [&] {
        if (table.empty()) return;
        ratios(total);
        for (int n = 6; n <= 15; ++n) table[total_at][static_cast<std::size_t>(n - 1)] = Value(at(total, n), kDec[n]);
    };
    for (const HmpRow* r : sorted) {
        // A group is told by the first two characters of its text, so texts that share them fall
        // under one heading, which shows the text of the first. The sort above has brought them
        // together.
        const std::string group = r->group.substr(0, std::min<std::size_t>(r->group.size(), 2));
        // `table.empty()` opens the first heading even when the group text is empty and so equal
        // to the initial `open`.
        if (table.empty() || group != open) {
            // Must come before `total` is reset and `total_at` moves on, or the previous group
            // would lose its figures.
            close();
            open = group;
            total = Cells(16);
            table.push_back(blank());
            std::vector<Value> head = blank();
            head[1] = Value(text::padc(text::alltrim(r->group), 35, '-'));
            table.push_back(std::move(head));
            total_at = table.size() - 1;
            table.push_back(blank());
        }
        // Columns 9 and 10 are left out because they are ratios. Sub-rows are not added either:
        // the row's own cells go into the total.
        for (int n : {6, 7, 8, 11, 12, 13, 14, 15}) total[static_cast<std::size_t>(n)] += at(r->cells, n);
        std::vector<Value> v{Value(r->kind_code), Value(r->kind_name), Value(r->model), Value(r->treatment), Value(r->method)};
        as_text(v, r->cells);
        table.push_back(std::move(v));
        if (vidrazr != 2) continue;
        std::vector<SubRow> subs = r->subs;
        std::stable_sort(subs.begin(), subs.end(), [](const SubRow& a, const SubRow& b) { return a.label < b.label; });
        for (const SubRow& sub : subs) {
            std::vector<Value> t{Value(std::string()), Value(sub.label), Value(std::string()), Value(std::string()),
                                 Value(std::string())};
            as_text(t, sub.cells);
            table.push_back(std::move(t));
        }
    }
    // No further heading follows the last group, so its totals are written here.
    close();
    const char* count = kind == 2 ? "Кол-во|пролеч.|(стат)" : "Кол-во|пролеч.";
    Layout l;
    l.title = text::to_cp866(kind == 1   ? " |Высокотехнологичная медицинская помощь в КС"
                             : kind == 2 ? " |Реанимация (ВМП)"
                                         : " |Высокотехнологичная медицинская помощь в ДС");
    l.numbers = true;
    l.percent = false;
    l.cols = {{"Код вида ВМП", 'T', 12}, {"Наименование вида ВМП", 'T', 35}, {"Модель пациента", 'T', 35},
              {"Вид лечения", 'T', 6}, {"Метод", 'T', 35}, {count, 'N', 7}, {"К/дни|(стат)", 'N', 6},
              {"Сумма", 'N', 5, 2}, {"Ст-ть 1|пролеч.", 'R', 7, 2, 8, 6}, {"Ст-ть 1|к/дня|(стат)", 'R', 7, 2, 8, 7},
              {"К/дни|по|уходу", 'N', 5}, {"В т.ч. сумма|по доп.тар.|за счет НСЗ|на лек.обес.", 'N', 12, 2},
              {count, 'N', 7}, {"К/дни|(стат)", 'N', 6}, {"Cумма", 'N', 8, 2}};
    l.up = {{kExtraGroup, {13, 14, 15}}};
    lay_out_table(d, l, std::move(table));
}

void STACMDR(TotalsDoc& d, const HospSection& ks, const HospSection& rean, bool viewspec, int vidrazr) {
    auto table = [&](const HospSection& sec, bool stay24) {
        if (sec.empty()) return;
        // The number of cells follows the section, while the columns below are fixed at 10 for the
        // first table and 12 for the second. The sections therefore have to end at those columns.
        const int last = sec.rows.last_column();
        auto name_of = [&](const RowKey& k) {
            auto it = sec.names.find(k);
            return it == sec.names.end() ? std::string() : it->second;
        };
        std::vector<std::pair<std::string, const SectionRow*>> keyed;
        for (const SectionRow& r : sec.rows.rows()) {
            // With `viewspec` the rows go by profile, age label and name, otherwise by name alone.
            // Padding to 50 lines the age labels up within the key.
            std::string k = viewspec ? text::upper(text::padr(r.key.label, 50)) + r.key.age.value_or("") : std::string();
            keyed.emplace_back(k + name_of(r.key), &r);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Receives and returns a copy, so the collected rows keep their cells.
        auto ratios = [](Cells c) {
            put_ratio(c, 9, 8, 4), put_ratio(c, 10, 8, 5);
            return c;
        };
        auto dec = [](int n) { return n >= 6 && n <= 10 ? 2 : 0; };
        std::vector<std::vector<Value>> rows;
        for (const auto& [k, r] : keyed) {
            const Cells c = ratios(r->cells);
            // Without `viewspec` the first two cells are blank but present, matching the two 'H'
            // columns, so the sums and ratios keep their column numbers.
            std::vector<Value> v{Value(viewspec ? r->key.label : std::string()),
                                 Value(viewspec ? r->key.age.value_or("") : std::string()), Value(name_of(r->key))};
            for (int n = 4; n <= last; ++n) v.emplace_back(at(c, n), dec(n));
            rows.push_back(std::move(v));
            if (vidrazr != 2) continue;
            std::vector<SubRow> subs = sec.sub_rows(r->key);
            std::stable_sort(subs.begin(), subs.end(), [](const SubRow& a, const SubRow& b) { return a.label < b.label; });
            for (const SubRow& sub : subs) {
                const Cells sc = ratios(sub.cells);
                // The settlement's label stands in the third column, under the names.
                std::vector<Value> t{Value(std::string()), Value(std::string()), Value(sub.label)};
                for (int n = 4; n <= last; ++n) t.push_back(text_cell(at(sc, n), dec(n)));
                rows.push_back(std::move(t));
            }
        }
        Layout l;
        l.title = stay24 ? " |Круглосуточный стационар"_cp : " |Реанимация"_cp;
        l.numbers = true;
        l.percent = false;
        l.cols = {viewspec ? ColSpec{"Профиль коек", 'T', 20} : ColSpec{"Профиль коек", 'H', 1},
                  viewspec ? ColSpec{"Тип", 'T', 3} : ColSpec{"Тип", 'H', 1}, {"Наименование МЭС", 'T', 20},
                  {"Кол-во", 'N', stay24 ? 6 : 7}, {stay24 ? "К/дни|(стат)" : "К/дни", 'N', 6}, {"ФФОМС", 'N', 5, 2},
                  {"ТЕРФОН", 'N', 5, 2}, {"Всего", 'N', 5, 2}, {"Ст-ть 1|пролеч.", 'R', 7, 2, 8, 4},
                  {stay24 ? "Ст-ть 1|к/дня|(стат)" : "Ст-ть 1|к/дня", 'R', 7, 2, 8, 5}};
        if (!stay24) append(l.cols, {{"Кол-во|(стат)", 'N', 7}, {"К/дни|(стат)", 'N', 6}});
        l.up = {{"Сумма", {6, 7, 8}}};
        lay_out_table(d, l, std::move(rows));
    };
    // Both tables go to the same document, and an empty section adds nothing.
    table(ks, true);
    table(rean, false);
}

// Gives false with `out` untouched when the four sections are empty. Otherwise each of the five
// documents is filled, with a table and the closing lines or with the no-data lines and no closing
// lines.
bool PSTACALL(HospitalDocs& out, const TotalsDoc& head, const StacRows& r, const PrintOptions& o, int vidrazr,
              const std::vector<std::string>& foot) {
    if (r.ks.empty() && r.rean.empty() && r.ds.empty() && r.dial.empty()) return false;
    // Each document begins as its own copy of the heading, and the lines and tables are appended
    // to that.
    out.ks = out.ks_unfinished = out.ks_short = head;
    if (!r.ks.empty()) {
        // `STACKS` appends the closing lines itself, to those of its three documents that have
        // rows, so they are not added again here.
        STACKS(out, r.ks, o, vidrazr, r.place5, r.place9, r.care, foot);
    } else {
        no_data(out.ks, " ", std::string("Круглосуточный стационар"_cp), false);
        no_data(out.ks_unfinished, " ", std::string("КС по незакончившим курс лечения"_cp), false);
        no_data(out.ks_short, " ",
                std::string("КС по краткосрочной госпитализации (оплата законченного случая в размере 10% и 40% от тарифа)"_cp),
                false);
    }
    out.rean = head;
    if (!r.rean.empty()) {
        STACREAN(out.rean, r.rean, o, vidrazr);
        PFOOTTAB(out.rean, foot);
    } else {
        no_data(out.rean, "  ", std::string("Реанимация"_cp), true);
    }
    out.ds = head;
    // Dialysis rows alone are enough for this document to be built.
    if (!r.ds.empty() || !r.dial.empty()) {
        STACDS(out.ds, r.ds, o, vidrazr, r.dial);
        PFOOTTAB(out.ds, foot);
    } else {
        no_data(out.ds, "  ", std::string("Дневной стационар при КС"_cp), true);
    }
    return true;
}

bool print_hospital(Svod4Print& x) {
    const ReportValues& v = x.run.v;
    StacRows& r = x.rows.stac;
    // This route ends before the footer is made, so its document gets no closing sums.
    if (v.vidtar == 2) {
        STACMDR(x.doc, r.mes_ks, r.mes_rean, v.viewspec, v.vidrazr);
        return true;
    }
    const std::vector<std::string> foot = stac_footer(x.run.ctx.year, r.treated, r.days, x.rows.nsum1, x.rows.nsum2);
    if (hmp_kind(v.vidstac)) {
        if (!r.hmp_ks.empty()) STACHMP(x.doc, r.hmp_ks, v.vidrazr, 1);
        if (!r.hmp_rean.empty()) STACHMP(x.doc, r.hmp_rean, v.vidrazr, 2);
        if (!r.hmp_ds.empty()) STACHMP(x.doc, r.hmp_ds, v.vidrazr, 3);
        // The closing lines are added when the document has a width; with no table and a width of
        // 0 it stays as it came.
        if (x.doc.width != 0) PFOOTTAB(x.doc, foot);
        return true;
    }
    HospitalDocs docs;
    // Nothing was collected, so neither closing lines nor extra documents are added.
    if (!PSTACALL(docs, x.doc, r, x.options, v.vidrazr, foot)) return true;
    TotalsDoc* all[] = {&docs.ks, &docs.ks_unfinished, &docs.ks_short, &docs.rean, &docs.ds};
    std::size_t width = x.doc.width;
    // The widest document sets one width for the main document and the five others. It is found
    // before the loop below, which moves the documents away.
    for (const TotalsDoc* d : all) width = std::max(width, d->width);
    x.doc.width = width;
    if (width != 0) PFOOTTAB(x.doc, foot);
    std::vector<NamedDoc>& named = extra_documents();
    for (std::size_t i = 0; i < 5; ++i) {
        all[i]->width = width;
        // The names are matched by index, and the list is added to without being cleared here.
        // `docs` must not be read after this loop.
        named.push_back({hospital_doc_items()[i], std::move(*all[i])});
    }
    return true;
}

// Prints the third ВМП table alone, without closing lines, and reports true even when there are no
// rows.
bool print_day_hospitals_hmp(Svod4Print& x) {
    if (!x.rows.stac.hmp_ds.empty()) STACHMP(x.doc, x.rows.stac.hmp_ds, x.run.v.vidrazr, 3);
    return true;
}

}  // namespace tarvel::reports::totals
