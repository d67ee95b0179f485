/*
 * Places the figures of one statement line in the numbered columns of a table row, and afterwards
 * derives the quotient columns. The `add_*` functions share one path: find or create the row by
 * its key, pick columns from the line's place, purpose and markers, and add. One line normally
 * lands in several columns, its own and those of the totals. The ratio functions overwrite their
 * cells from the finished sums, so they belong after the last addition and after any `merged`
 * call. The fixed volume rows and the closing lines of the polyclinic document are made here too.
 */
#include "reports/totals/sections.hpp"

#include "platform/text/cp866.hpp"

namespace tarvel::reports::totals {
namespace {

bool purpose_is(const SectionLine& l, std::string_view cp) { return l.purpose == cp; }

// The dispensarisation offset of the АПП and stomatology tables: the first kinds go to the
// dispensarisation columns, kinds 3-6 to the medical examinations.
bool examination_kind(int disp_typ) { return disp_typ >= 3 && disp_typ <= 6; }

}  // namespace

// Tests the range before indexing, so a ratio may name a column that a narrower table lacks and
// simply reads zero, the same value an untouched column gives.
Num SectionRow::cell(int n) const {
    return n >= 0 && static_cast<std::size_t>(n) < cells.size() ? cells[n] : Num();
}

// Mixes the same four fields that `RowKey` compares. A new key field has to go into both, or rows
// that differ only in it pile up in one bucket. An absent age skips its step; equality still tells
// it from an empty one.
std::size_t Section::KeyHash::operator()(const RowKey& k) const {
    std::size_t h = std::hash<std::string>()(k.label);
    if (k.age) h = h * 31 + std::hash<std::string>()(*k.age) + 1;
    return (h * 31 + static_cast<std::size_t>(k.pct)) * 31 + static_cast<std::size_t>(k.part);
}

// The index keeps positions, not pointers, because `rows_` may move when it grows. For the same
// reason a returned reference is good only until the next call that creates a row. Rows stay in
// the order of first appearance, and `last_ + 1` cells let a column number serve directly as the
// index.
SectionRow& Section::row(const RowKey& key) {
    auto [it, fresh] = index_.try_emplace(key, rows_.size());
    if (fresh) rows_.push_back(SectionRow{key, std::vector<Num>(last_ + 1), false});
    return rows_[it->second];
}

// The row must come from a section of the same width: only the column is tested against this
// section's limits, not against the size of the row's cells.
void Section::add(SectionRow& r, int column, Num x) {
    if (column < first_ || column > last_) return;
    r.cells[column] += x;
}

// A plain substring search, so a tag given without its end matches each longer value.
// `DS1_ITOG=U07` relies on that.
bool tagged(const SectionLine& l, std::string_view tag) { return l.param_ex.find(tag) != std::string::npos; }

bool covid_line(const SectionLine& l) { return tagged(l, "DS1_ITOG=U07"); }

// `f` is taken by value because the count is cleared on the way for lines that are cases; the
// caller's figures stay whole.
void add_app(Section& s, const RowKey& key, const SectionLine& l, PolyFigures f) {
    // The feldsher mark replaces whatever part the key came with; the key is copied only when the
    // two differ.
    const int part = l.feldsher ? 1 : 0;
    auto row_of = [&]() -> SectionRow& {
        if (key.part == part) return s.row(key);
        RowKey k = key;
        k.part = part;
        return s.row(k);
    };
    SectionRow& r = row_of();
    auto put = [&](int col, Num x) { s.add(r, col, x); };
    const bool appeal = l.obr_vis == 1;
    const bool treatment = purpose_is(l, "Л"_cp), prevention = purpose_is(l, "П"_cp);
    // The tags are tested independently, so a line that carries two of them counts in both pairs
    // of columns.
    auto tagged_sums = [&] {
        if (covid_line(l)) put(30, f.count), put(31, f.sum_k);
        if (tagged(l, "DN=2")) put(34, f.count), put(35, f.sum_k);
        if (tagged(l, "SCHOOL_DIAB=1")) put(37, f.count), put(38, f.sum_k);
    };
    if (l.place == 1 && treatment) {
        if (appeal) {
            put(21, f.count), put(22, f.sum_k);
            // The covid appeal gives its count alone. The covid sum in column 31 comes from the
            // visits, and ratios 32 and 33 divide it by the appeals (29) and by the visits (30).
            if (covid_line(l)) put(29, f.count);
            if (l.over_base == 11) put(45, f.count);
        } else {
            // A visit tagged `REABIL=2` is shown among the appeals as well, yet still goes on to
            // columns 4 and 5 and to the totals below.
            if (tagged(l, "REABIL=2")) put(21, f.count), put(22, f.sum_k);
            put(4, f.count), put(5, f.sum_k);
            tagged_sums();
            if (l.over_base == 11) put(46, f.sum_k);
        }
    } else if (l.place == 1 && prevention) {
        if (l.disp_typ == 0) {
            put(6, f.count);
        } else {
            // The shift moves the column triple 8-10 to 11-13. Type 4 with detail 0 puts its count
            // in 11 and its sum in 13; type 9 with detail 1 puts its count in 6, 9 and 25 and its
            // sum in 10 and 26.
            const int k = examination_kind(l.disp_typ) ? 3 : 0;
            if (l.detail == 0) {
                put(8 + k, f.count), put(10 + k, f.sum_k);
                if (l.disp_typ == 9) put(24, f.count), put(26, f.sum_k);
                if (l.disp_typ == 10) put(40, f.count), put(42, f.sum_k);
                f.count = Num();  // a case is not a visit
            } else {
                put(6, f.count), put(9 + k, f.count), put(10 + k, f.sum_k);
                if (l.disp_typ == 9) put(25, f.count), put(26, f.sum_k);
                if (l.disp_typ == 10) put(41, f.count), put(42, f.sum_k);
            }
        }
        // Stands outside the branches: the sum of a case belongs to prevention although its count
        // does not reach column 6.
        put(7, f.sum_k);
    } else if (l.place == 2 && treatment) {
        if (appeal) {
            put(21, f.count), put(22, f.sum_k);
            if (covid_line(l)) put(29, f.count);
        } else {
            put(14, f.count), put(15, f.sum_k);
            tagged_sums();
        }
    } else if (l.place == 2 && prevention) {
        put(16, f.count), put(17, f.sum_k);
    }
    // The total columns take what the branches left in `f`: a case cleared above adds zero to
    // column 18 but its full sum to 19. Appeals stay out of both.
    if ((l.place == 1 || l.place == 2) && !appeal) {
        put(18, f.count), put(19, f.sum_k);
        put(23, f.extra1);
    }
}

void add_pol_stac(Section& s, const RowKey& key, const SectionLine& l, const PolyFigures& f, Num bed_day,
                  int vidstac) {
    Num days = bed_day, dial = Num();
    // A dialysis service carries its number in the bed-day field. Unless `vidstac` is 3, that
    // number moves to the dialysis column so that it does not swell the days.
    if (l.detail == 3 && vidstac != 3) days = Num(), dial = bed_day;
    SectionRow& r = s.row(key);
    // Six neighbouring columns in a fixed order: cases, days, the two sums, dialysis services and
    // their sum. Blocks start at 4, 10 and 16; the last is the total and takes lines of other
    // purposes too.
    auto six = [&](int at) {
        s.add(r, at, f.count), s.add(r, at + 1, days), s.add(r, at + 2, f.sum_b), s.add(r, at + 3, f.sum_k);
        s.add(r, at + 4, dial), s.add(r, at + 5, f.dialysis_sum);
    };
    if (purpose_is(l, "Д"_cp)) {
        six(4);
        if (l.over_base == 9 || l.over_base == 10 || l.over_base == 12)
            s.add(r, 27, f.count), s.add(r, 28, days), s.add(r, 29, f.sum_k);
    } else if (purpose_is(l, "Н"_cp)) {
        six(10);
    }
    six(16);
}

void add_stom(Section& s, const RowKey& key, const SectionLine& l, const PolyFigures& f, Num uet) {
    SectionRow& r = s.row(key);
    auto put = [&](int col, Num x) { s.add(r, col, x); };
    // Appeals have columns of their own and leave here, so they never enter the visit columns
    // 4-14. With `over_base` 8 their sum in column 20 is later divided by the visits in 18 and by
    // the appeals in 19.
    if (l.obr_vis == 1) {
        put(15, f.count), put(16, uet), put(17, f.sum_k);
        if (l.over_base == 8) put(19, f.count), put(20, f.sum_k);
        return;
    }
    put(4, f.count), put(7, uet), put(10, f.sum_k);
    if (l.disp_typ != 0) {
        // The general columns 4, 7 and 10 are already filled; this adds the share of the kind.
        // Type 1 goes to 5, 8 and 11, type 4 to 6, 9 and 12.
        const int k = examination_kind(l.disp_typ) ? 1 : 0;
        put(5 + k, f.count), put(8 + k, uet), put(11 + k, f.sum_k);
    }
    if (l.over_base == 8) put(18, f.count);
    put(23, f.extra1);
}

// With `wide` the same three figures are repeated in columns 10-12, the total beside the
// polyclinic's own 4-6. Rows of part 3 repeat lines already shown under another label, and are
// marked as text.
void add_dialysis(Section& s, const RowKey& key, const PolyFigures& f, Num dop, bool wide) {
    SectionRow& r = s.row(key);
    for (int at : {4, 10}) {
        if (at == 10 && !wide) break;
        s.add(r, at, f.count), s.add(r, at + 1, f.dialysis_count), s.add(r, at + 2, f.dialysis_sum + dop);
    }
    if (key.part == 3) r.as_text = true;
}

void add_volsum(Section& s, const RowKey& key, const SectionLine& l, PolyFigures f, Num uet) {
    RowKey k = key;
    // The percent is dropped from the key, so lines that differ only in it share one row.
    k.pct = 0;
    SectionRow& r = s.row(k);
    auto put = [&](int col, Num x) { s.add(r, col, x); };
    // A case first leaves its count in column 37 or 53 and is then cleared, so the visit columns
    // further down receive its sum without a visit.
    if (l.disp_typ != 0 && l.detail == 0) {
        if (l.disp_typ == 9) put(37, f.count), put(39, f.sum_k);
        if (l.disp_typ == 10) put(53, f.count), put(55, f.sum_k);
        f.count = Num();
    } else if (l.detail == 1 && l.disp_typ == 9) {
        put(38, f.count), put(39, f.sum_k);
    } else if (l.detail == 1 && l.disp_typ == 10) {
        put(54, f.count), put(55, f.sum_k);
    }
    // An appeal adds counts only and returns; the sums set against it in the ratios come from the
    // visit lines below.
    if (l.obr_vis == 1) {
        put(21, f.count), put(27, f.count);
        if (l.over_base == 8) put(33, f.count);
        if (covid_line(l)) put(42, f.count);
        if (l.over_base == 11) put(58, f.count);
        return;
    }
    auto block = [&](int c, int u, int m) { put(c, f.count), put(u, uet), put(m, f.sum_k); };
    // The order of the tests decides: `NEOTLOG` wins over everything, then a visit tagged
    // `REABIL=2`, then the plain visits, then the remaining values of `obr_vis`. A plain visit of
    // purpose "Л" fills 6-8, the subtotal 9-11 and the total 25, 26 and 28.
    if (tagged(l, "NEOTLOG")) {
        block(14, 15, 16);
    } else if (l.obr_vis == 0 && tagged(l, "REABIL=2")) {
        put(21, f.count), put(27, f.count);
        block(19, 20, 22);
    } else if (l.obr_vis == 0) {
        if (purpose_is(l, "Л"_cp) || l.purp7 == std::string_view("Л"_cp)) {
            block(6, 7, 8);
        } else {
            block(3, 4, 5);
        }
        block(9, 10, 11);
    } else {
        block(19, 20, 22);
    }
    block(25, 26, 28);
    put(31, f.extra1);
    if (l.over_base == 8) put(32, f.count), put(34, f.sum_k);
    if (covid_line(l)) put(43, f.count), put(44, f.sum_k);
    if (tagged(l, "DN=2")) put(47, f.count), put(48, f.sum_k);
    if (tagged(l, "SCHOOL_DIAB=1")) put(50, f.count), put(51, f.sum_k);
    if (l.over_base == 11) put(59, f.sum_k);
}

// Fills blocks 4-7 and 8-11 by purpose and the total 16-19. Columns 12-15 are left for the
// hospital's lines, which the scan in `svod4.cpp` adds to the same rows.
void add_ds_all_poly(Section& s, const RowKey& key, const SectionLine& l, const PolyFigures& f, Num days) {
    SectionRow& r = s.row(key);
    auto four = [&](int at) {
        s.add(r, at, f.count), s.add(r, at + 1, days), s.add(r, at + 2, f.sum_b), s.add(r, at + 3, f.sum_k);
    };
    const bool day_stay = purpose_is(l, "Д"_cp);
    if (day_stay) four(4);
    if (purpose_is(l, "Н"_cp)) four(8);
    four(16);
    s.add(r, 21, f.dialysis_count), s.add(r, 22, f.dialysis_sum);
    if (day_stay && (l.over_base == 9 || l.over_base == 10 || l.over_base == 12))
        s.add(r, 28, f.count), s.add(r, 29, days), s.add(r, 30, f.sum_k);
}

// Cells are assigned, not added, so a second run over unchanged sums gives the same result. A sum
// of 1000 over 3 visits gives 333.33.
void compute_ratios(Section& s, const std::vector<Ratio>& ratios) {
    for (SectionRow& r : s.rows()) {
        for (const Ratio& q : ratios) {
            const Num den = r.cell(q.den);
            if (q.cell <= s.last_column()) r.cells[q.cell] = den == Num() ? Num() : (r.cell(q.num) / den).round(2);
        }
    }
}

const std::vector<Ratio>& app_ratios() {
    static const std::vector<Ratio> r{{20, 19, 18}, {27, 26, 24}, {28, 26, 25}, {32, 31, 29}, {33, 31, 30},
                                      {36, 35, 34}, {39, 38, 37}, {43, 42, 40}, {44, 42, 41}, {47, 46, 45}};
    return r;
}

// A null `keep` takes every row. Ratio cells would be summed like the others, so ratios have to be
// computed on the result. The text mark is not carried over.
Section merged(const Section& s, bool (*keep)(const SectionRow&)) {
    Section out(s.last_column(), s.first_column());
    for (const SectionRow& r : s.rows()) {
        if (keep && !keep(r)) continue;
        RowKey k = r.key;
        k.part = 0;
        SectionRow& m = out.row(k);
        for (int c = s.first_column(); c <= s.last_column(); ++c) m.cells[c] += r.cells[c];
    }
    return out;
}

}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {

// The order is part of the data: `par13_cell` and the scan address these rows by position from 1,
// so the vector must be empty beforehand and a new name may not be put in between.
void PFILLVED13(std::vector<SectionRow>& rows) {
    static const char* names[] = {"АПП, заболевание, поликлиника", "АПП, заболевание, на дому",
                                  "АПП, профосмотр, поликлиника ",  "АПП, профосмотр, на дому",
                                  "АПП, стоматология",              "АПП, параклиника",
                                  "АПП, ДС",                        "АПП, СД",
                                  "АПП, СЗМП, параклиника",         "КС",
                                  "КС, ДС",                         "СМП",
                                  "Параклиника"};
    for (const char* n : names) rows.push_back(SectionRow{{text::to_cp866(n), std::nullopt, 0, 0}, std::vector<Num>(18), false});
}

std::string research_code(const std::string& purpose, const std::string& doc_param_ex) {
    const std::string p = text::alltrim(purpose);
    if (p == "30" && doc_param_ex.find("{CV19PCR=1}") != std::string::npos) return "90";
    return p;
}

// The years compare as text, which works for four digits. For 2021, research "90" and `stacionar`
// 1 the result is row 10, column 14.
std::optional<VolumeCell> par13_cell(const std::string& year, const std::string& research, int stacionar) {
    static const std::map<std::string, int> from2020{{"26", 5},  {"27", 6},  {"22", 7},  {"23", 8},
                                                     {"24", 9},  {"25", 10}, {"28", 11}, {"29", 12},
                                                     {"30", 13}, {"90", 14}, {"31", 15}};
    static const std::map<std::string, int> before{{"7", 5}, {"19", 6}, {"20", 7}, {"21", 8},
                                                   {"18", 9}, {"17", 10}, {"6", 11}};
    const auto& map = year >= "2020" ? from2020 : before;
    const auto col = map.find(text::alltrim(research));
    static const int rows[] = {6, 10, 11, 9};  // by `STACIONAR` 0-3
    if (col == map.end() || stacionar < 0 || stacionar > 3) return std::nullopt;
    return VolumeCell{rows[stacionar], col->second};
}

}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {
namespace {

Num ratio(const SectionRow& r, int num, int den) {
    const Num d = r.cell(den);
    return d == Num() ? Num() : (r.cell(num) / d).round(2);
}

// `first` is the leftmost of five ratio columns. A zero denominator leaves its cells as they were.
// For a row without cases the dialysis step comes after the per-day step and replaces its two
// cells.
void day_ratios(Section& s, int b, int k, int cases, int days, int dial_count, int dial_sum, int first) {
    for (SectionRow& r : s.rows()) {
        auto set = [&](int cell, Num x) {
            if (cell <= s.last_column()) r.cells[cell] = x;
        };
        if (r.cell(cases) != Num()) set(first, ratio(r, b, cases)), set(first + 1, ratio(r, k, cases));
        if (r.cell(days) != Num()) set(first + 2, ratio(r, b, days)), set(first + 3, ratio(r, k, days));
        if (r.cell(dial_count) != Num()) {
            set(first + 4, ratio(r, dial_sum, dial_count));
            if (r.cell(cases) == Num())
                set(first + 2, ratio(r, b, dial_count)), set(first + 3, ratio(r, k, dial_count));
        }
    }
}

}  // namespace

const std::vector<Ratio>& stom_ratios() {
    static const std::vector<Ratio> r{{13, 10, 4}, {14, 10, 7}, {21, 20, 18}, {22, 20, 19}};
    return r;
}

const std::vector<Ratio>& dial_ratios() {
    static const std::vector<Ratio> r{{7, 6, 4}, {8, 6, 5}};
    return r;
}

const std::vector<Ratio>& volsum_ratios() {
    static const std::vector<Ratio> r{{12, 11, 9},  {13, 11, 10}, {17, 16, 14}, {18, 16, 15}, {23, 22, 19},
                                      {24, 22, 20}, {29, 28, 25}, {30, 28, 26}, {35, 34, 32}, {36, 34, 33},
                                      {40, 39, 37}, {41, 39, 38}, {45, 44, 42}, {46, 44, 43}, {49, 48, 47},
                                      {52, 51, 50}, {56, 55, 53}, {57, 55, 54}, {60, 59, 58}};
    return r;
}

// Traced by columns: 22 = 18/16, 23 = 19/16, 24 = 18/17, 25 = 19/17 and 26 = 21/20; without cases
// 24 = 18/20 and 25 = 19/20.
void pol_stac_ratios(Section& s) { day_ratios(s, 18, 19, 16, 17, 20, 21, 22); }

void ds_all_ratios(Section& s) { day_ratios(s, 18, 19, 16, 17, 21, 22, 23); }

std::vector<std::string> poly_footer(Num nsum1, Num nsum2) {
    // Right-aligns the amount to 15 characters. The size test keeps the unsigned subtraction from
    // wrapping; a longer amount is printed whole.
    auto amount = [](Num n) {
        std::string t = n.to_text(2);
        return std::string(t.size() < 15 ? 15 - t.size() : 0, ' ') + t;
    };
    return {"  ", std::string("-------------ВСЕГО по поликлинике------------"_cp),
            "Сумма б/инд       -"_cp + amount(nsum1), "Сумма с/инд       -"_cp + amount(nsum2)};
}

}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {

void add_modernisation(Section& s, int doctor, const std::string& name, const std::string& age, bool viewspec,
                       Num count, Num ff, Num tf) {
    const bool teens = doctor >= 1400 && doctor <= 1403, crisis = doctor >= 1414 && doctor <= 1415;
    auto add = [&](SectionRow& r) {
        s.add(r, 3, count), s.add(r, 4, ff), s.add(r, 5, tf), s.add(r, 6, ff + tf);
    };
    const int group = teens ? 1 : crisis ? 3 : 0;
    // The two programmes show their doctors line by line whatever `viewspec` says; the other
    // doctors are gathered in one row unless it is set.
    if (viewspec || teens || crisis) {
        add(s.row({name, age, doctor, group}));
    } else {
        add(s.row({std::string("Врачи-специалисты"_cp), std::string("   "), 0, group}));
    }
    // The totals of the two programmes stand as text, so the totals line counts each line once.
    if (teens || crisis) {
        // Doctor 1401 adds to its own row in group 1 and to this one in group 2. The first row's
        // reference is no longer used by now, since this call may move the rows.
        SectionRow& total = teens ? s.row({std::string("ИТОГО по диспансеризации 14-х подростков"_cp), std::nullopt, 2, 2})
                                  : s.row({std::string("ИТОГО по Центру кризисной беременности"_cp), std::nullopt, 4, 4});
        total.as_text = true;
        add(total);
    }
}

}  // namespace tarvel::reports::totals
