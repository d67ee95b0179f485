/*
 * Builds two text reports of average cost per visit, case, day or service from the statement rows
 * in the work area VED. The readers, FILLDOC1 to FILLDOC7, go through read_rows and add one МО at
 * a time into a CostSums, so a node of the LPU tree gathers the МО below it. A row builder turns
 * the sums into cells, a table function describes the columns, and lay_out appends the result to
 * the text and hands the width on to the next table. FORM1 takes all specialities together; FORM2
 * takes one, from the DOC row on which SETDOCT leaves the area.
 */
#include "reports/summary/forms.hpp"

#include <algorithm>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "intake/settlement/kit.hpp"
#include "reports/dialog/pickers.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "reports/summary/purposes.hpp"
#include "shell/finans.hpp"
#include "shell/gener.hpp"
#include "shell/navigator.hpp"
#include "shell/rowkit.hpp"
#include "shell/util.hpp"
#include "ui/browse.hpp"
#include "ui/frame.hpp"

namespace tarvel::reports::summary {

namespace {

using dbf::ws;
using shell::_FROUND;

// The fields the readers read; a paired field's working-population column follows its other one.
enum Field {
    // pair() adds 0 or 1 to a field, so the working group's column must stay directly behind its
    // partner: SUM_K + 1 has to be SUM1_K. A field inserted between them would make the readers
    // add up the wrong column. kFields stays last, as the count that sizes kNames and the line.
    NPPLPU, MONTH, PLACE, NPPDOCTOR, PURPOSE, DATE_LECH, PR, KVAL, MES_ID, DETAIL, SUM_CARE_K,
    SMOFIN, SMOFIN1, VISIT, VISIT1, SUM_K, SUM1_K, BED_DAY, BED_DAY1, BED_STAT, BED_STAT1, BED_CARE, BED_CARE1,
    UET_ALL, UET_ALL1, kFields
};
// Runs parallel to Field, position by position, so both lists change together. A missing name
// still compiles and leaves an empty one at the end.
constexpr std::array<std::string_view, kFields> kNames = {
    "NPPLPU", "MONTH", "PLACE", "NPPDOCTOR", "PURPOSE", "DATE_LECH", "PR", "KVAL", "MES_ID", "DETAIL", "SUM_CARE_K",
    "SMOFIN", "SMOFIN1", "VISIT", "VISIT1", "SUM_K", "SUM1_K", "BED_DAY", "BED_DAY1", "BED_STAT", "BED_STAT1",
    "BED_CARE", "BED_CARE1", "UET_ALL", "UET_ALL1"};

using Line = shell::LineRow<kFields>;

// A paired field of the population group: `half` 1 the working group's column, 0 the other.
Num pair(const Line& l, Field f, int half) { return l.n(static_cast<std::size_t>(f + half)); }
// An empty PURPOSE gives a blank, so the readers can compare one character without checking the
// length first.
char purpose_of(const Line& l) {
    const std::string_view p = l.t(PURPOSE);
    return p.empty() ? ' ' : p[0];
}

// Runs `each(line, half)` on every statement row of care of the month of the МО in the places, once per
// population group the row counts for (the selection rule of the reports).
template <class Each>
void read_rows(const CostScope& c, int vidfin, std::initializer_list<int> places, Each each) {
    // Without the statement area or a context `each` is not called, and the caller's sums stay as
    // they were.
    dbf::Area* ved = ws().area("VED");
    if (!ved || !c.ctx) return;
    dbf::KeepPlace keep(ved);
    const shell::FieldPlaces<kFields> in(ved, kNames);
    Line line;
    // Index 2 carries the speciality behind МО, month and place, which lets mode 2 seek straight
    // to one speciality; index 1 leads through the rows of all of them. The key widths have to
    // match the indexes: 4 + 2 + 2 = 8 characters, and 4 more for the speciality.
    const int order = c.mode == 2 ? 2 : 1;
    for (int m = c.ctx->nbeg; m <= c.ctx->nend; ++m) {
        // With vidfin 1 a month counts only if FINLPU accepts it for this МО.
        if (vidfin == 1 && !shell::FINLPU(static_cast<int>(c.mo), m)) continue;
        for (int place : places) {
            std::string key = str(Num(c.mo), 4) + str(Num(m), 2) + str(Num(place), 2);
            if (c.mode == 2) key += str(Num(c.spec), 4);
            for (bool ok = dbf::seek_in(ved, order, Value(key)); ok && !ved->eof(); ok = ved->skip()) {
                in.read(line);
                // Rows of one key lie together in the index, so the first row with another МО,
                // month, place or speciality ends this place. A filled DATE_LECH passes over its
                // own row only, as matching rows may still follow.
                if (line.i(NPPLPU) != c.mo || line.i(MONTH) != m || line.i(PLACE) != place) break;
                if (c.mode == 2 && line.i(NPPDOCTOR) != c.spec) break;
                if (!line.d(DATE_LECH).empty()) continue;
                // row_groups asks for the financing field by name and is answered from the line
                // already read. When it returns no group, the row is not counted.
                const auto groups = row_groups(*c.ctx, m, [&](std::string_view f) {
                    return std::string(f == "SMOFIN1" ? line.t(SMOFIN1) : line.t(SMOFIN));
                });
                // Group 1 reads the working-population columns, any other group the partner
                // columns. The group number goes along because the half alone does not tell which
                // other group it is, and FILLDOC5 has to know.
                for (const RowGroup& g : groups) each(line, g.group == 1 ? 1 : 0, g.group);
            }
        }
    }
}

// The visits of the polyclinic places into `NV1` ... `NV4` and the sum into `NS`.
void add_visits(CostSums& s, const Line& l, Num v, Num sum) {
    // A row without a sum adds no visits either, so it does not pull the average down. Two visits
    // for 300.00 and one visit for 0 give 300 / 2 = 150.00, not 100.00.
    if (sum.is_zero()) return;
    const int place = static_cast<int>(l.i(PLACE));
    const char p = purpose_of(l);
    // Place 3 goes to nv1 whatever its purpose. Places 1 and 2 are split by purpose into nv1, nv2
    // and nv3, nv4, which the tables head as the clinic pair and the home pair.
    if (place == 3) s.nv1 += v;
    else if (place == 1 && p == kL) s.nv1 += v;
    else if (place == 1 && p == kP) s.nv2 += v;
    else if (place == 2 && p == kL) s.nv3 += v;
    else if (place == 2 && p == kP) s.nv4 += v;
    s.ns += sum;
}

}  // namespace

// Applies no filter beyond that of read_rows; FILLDOC2 reads the same places with two further
// rules.
void FILLDOC1(CostSums& s, const CostScope& c, int vidfin) {
    read_rows(c, vidfin, {1, 2, 3}, [&](const Line& l, int h, int) { add_visits(s, l, pair(l, VISIT, h), pair(l, SUM_K, h)); });
}

void FILLDOC2(CostSums& s, const CostScope& c, int feld, int vidfin) {
    read_rows(c, vidfin, {1, 2, 3}, [&](const Line& l, int h, int) {
        // With feld 1 a row stays only if PR is 80 or KVAL begins with kF. The test for an empty
        // KVAL comes first because its first character is read next.
        if (feld == 1 && !(l.i(PR) == 80 || (!l.t(KVAL).empty() && l.t(KVAL)[0] == kF))) return;
        // Rows with DETAIL 3 keep their count in BED_DAY instead of VISIT, so for them the
        // counters hold services rather than visits.
        add_visits(s, l, pair(l, l.i(DETAIL) == 3 ? BED_DAY : VISIT, h), pair(l, SUM_K, h));
    });
}

// Fills two parallel triples of cases, sum and days: nv1, nv2, nv5 for purpose kD and nv3, nv4,
// nv6 for kN. The days stand apart from the other two, and dssd_row puts the three back into
// column order.
void FILLDOC6(CostSums& s, const CostScope& c, int vidfin) {
    read_rows(c, vidfin, {6}, [&](const Line& l, int h, int) {
        const char p = purpose_of(l);
        if (p == kD) {
            s.nv1 += pair(l, VISIT, h), s.nv2 += pair(l, SUM_K, h), s.nv5 += pair(l, BED_DAY, h);
        } else if (p == kN) {
            s.nv3 += pair(l, VISIT, h), s.nv4 += pair(l, SUM_K, h), s.nv6 += pair(l, BED_DAY, h);
        }
    });
}

// nv1 takes the visits, nv2 the УЕТ and nv3 the sum, which uet_row then divides by each of the
// other two.
void FILLDOC7(CostSums& s, const CostScope& c, int vidfin) {
    read_rows(c, vidfin, {7}, [&](const Line& l, int h, int) {
        if (purpose_of(l) != kU) return;
        s.nv1 += pair(l, VISIT, h), s.nv2 += pair(l, UET_ALL, h), s.nv3 += pair(l, SUM_K, h);
    });
}

// Here BED_DAY counts patients and VISIT counts days, against what the names suggest. A row with
// DETAIL 0, BED_DAY 2, VISIT 15 and a sum of 3000 gives nv1 = 2, nv2 = 15, nv3 = 3000, hence
// 1500.00 per patient and 200.00 per day. A row of services adds to nv2 and nv3 but brings no
// patient.
void FILLDOC4(CostSums& s, const CostScope& c, char purpose, int vidfin) {
    auto each = [&](const Line& l, int h, int) {
        if (l.i(MES_ID) != 0 || purpose_of(l) != purpose) return;
        if (l.i(DETAIL) == 0) {
            s.nv1 += pair(l, BED_DAY, h);  // the patients
            s.nv2 += pair(l, VISIT, h);    // the days
        } else {
            s.nv2 += pair(l, BED_DAY, h);  // the services
        }
        s.nv3 += pair(l, SUM_K, h);
    };
    // The purpose selects the places as well as the rows. Place 4 is in both lists, and the
    // purpose test in `each` keeps the two tables apart there.
    if (purpose == kK) read_rows(c, vidfin, {4, 14}, each);
    else read_rows(c, vidfin, {4, 5, 15}, each);
}

void FILLDOC5(CostSums& s, const CostScope& c, int vidfin) {
    read_rows(c, vidfin, {5, 9, 15}, [&](const Line& l, int h, int group) {
        if (purpose_of(l) != kK) return;
        // Only rows with MES_ID 0 add patients, days and sum. Another row is read just for its
        // care, and is passed over when both care-day columns are zero.
        const bool own = l.i(MES_ID) == 0;
        if (!own && l.n(BED_CARE).is_zero() && l.n(BED_CARE1).is_zero()) return;
        if (own) {
            // The days come from BED_STAT for DETAIL 0 and from BED_DAY otherwise. Place 9 fills
            // nv11 to nv13, the block FTABSTACK heads as patients with intensive care; places 5
            // and 15 fill nv1 to nv3.
            const Num v = pair(l, VISIT, h), d = pair(l, l.i(DETAIL) == 0 ? BED_STAT : BED_DAY, h), sum = pair(l, SUM_K, h);
            if (l.i(PLACE) == 9) s.nv11 += v, s.nv12 += d, s.nv13 += sum;
            else s.nv1 += v, s.nv2 += d, s.nv3 += sum;
        }
        s.nv4 += pair(l, BED_CARE, h);
        // SUM_CARE_K has no working-population partner, so it cannot be split by half. Adding it
        // for group 2 alone keeps a row that counts for groups 1 and 2 from giving its sum twice.
        if (group == 2) s.nv5 += l.n(SUM_CARE_K);
    });
}

// ---------------------------------------------------------------- tables

namespace {

// Looked for in a speciality's tags; when present, the tables count and price services instead of
// days.
const std::string kDetail3 = "{DETAIL=3}";

// A column: caption (UTF-8), width, decimals and the flags Z (zeros printed), T (totalled), H (dropped when
// empty).
shell::MGCOLUMN col(const char* caption, int width, int dec = 0, std::string_view flags = {}) {
    return intake::settlement::col(text::to_cp866(caption), width, dec, flags);
}
// A column of the ratio column a / column b.
shell::MGCOLUMN ratio(const char* caption, int width, int dec, int a, int b, std::string_view flags = {}) {
    // Both operands are column numbers counted from 1 with the name column included: a = 4 and b =
    // 2 divide the fourth column by the second. Inserting a column means renumbering the ratios
    // behind it.
    shell::MGCOLUMN c = col(caption, width, dec, flags);
    c.ratio = true;
    c.of = {a, b, true};
    return c;
}
// Both ends are included, in the same numbering from 1: 2 to 6 covers five columns.
shell::MGGROUP group(const char* caption, int from, int to) {
    shell::MGGROUP g;
    g.caption = text::to_cp866(caption);
    for (int i = from; i <= to; ++i) g.columns.push_back(i);
    return g;
}
std::string name_caption(const std::string& word) { return "Наименование "_cp + word; }
// Form 1 passes no speciality and keeps the bare title; form 2 gets its label as a further part
// behind the bar.
std::string titled(const char* title, const std::string& spec) {
    std::string t = text::to_cp866(title);
    return spec.empty() ? t : t + "|" + spec;
}

// Lays out the table, appends it to the text and gives the new width.
int lay_out(const std::string& title, const std::vector<shell::MGGROUP>& g1, const std::vector<shell::MGGROUP>& g2,
            const std::vector<shell::MGCOLUMN>& cols, CostRows& rows, int width, std::vector<std::string>& text) {
    // With no rows the text stays untouched and the width comes back unchanged, so the calls can
    // be chained. The width can only grow: starting at 0, a table 92 wide gives 92, and a
    // following one of 70 leaves it at 92.
    if (rows.empty()) return width;
    const shell::MGREPORT r = shell::MYGENER1(title, g1, g2, cols, rows);
    shell::FAADDTEXT(text, r);
    return std::max(width, r.head.empty() ? 0 : static_cast<int>(shell::printed_width(r.head.front())));
}

// A quotient rounded to 2, 0 for a zero divisor.
Num q2(Num a, Num b) { return b.is_zero() ? Num(0) : _FROUND(a / b, 2); }

}  // namespace

int FTABDSSD(CostRows& rows, const std::string& word, int width, std::vector<std::string>& text,
             const std::string& spec, const std::string& tags) {
    if (rows.empty()) return width;
    const bool service = tags.find(kDetail3) != std::string::npos;
    std::vector<shell::MGCOLUMN> cols{col("", 25)};
    cols[0].caption = name_caption(word);
    std::vector<shell::MGGROUP> g1, g2;
    // Two blocks of five columns start at columns 2 and 7. For base 7 the sum is column 9, so the
    // averages are 9 / 7 and 9 / 8. The order has to match the cells of dssd_row.
    for (int base : {2, 7}) {
        if (service) {
            cols.push_back(col("Случ.", 5, 0, "ZTH"));
            cols.push_back(col("Кол-во|услуг", 6, 0, "ZTH"));
            cols.push_back(col("Сумма", 5, 2, "ZTH"));
            cols.push_back(ratio("Случая", 6, 2, base + 2, base));
            cols.push_back(ratio("Ср.ст-ть|услуги", 6, 2, base + 2, base + 1));
        } else {
            cols.push_back(col("Случ.", 5, 0, "ZTH"));
            cols.push_back(col("Дни|лечен", 5, 0, "ZTH"));
            cols.push_back(col("Сумма", 5, 2, "ZTH"));
            cols.push_back(ratio("Случая", 6, 2, base + 2, base));
            cols.push_back(ratio("Дня|лечен.", 6, 2, base + 2, base + 1));
        }
    }
    // Only the variant with days gets headings over its columns; the numbers follow the two blocks
    // laid out above.
    if (!service) {
        g1 = {group("В дневном стационаре", 2, 6), group("В стационаре на дому", 7, 11)};
        g2 = {group("Ср.ст-ть", 5, 6), group("Ср.ст-ть", 10, 11)};
    }
    return lay_out(titled(" |Средняя стоимость в ДС и СД", spec), g1, g2, cols, rows, width, text);
}

int FTABUET(CostRows& rows, const std::string& word, int width, std::vector<std::string>& text, const std::string& spec) {
    if (rows.empty()) return width;
    // The cells come from uet_row in this order; columns 5 and 6 divide the sum in column 4 by the
    // visits and by the УЕТ.
    std::vector<shell::MGCOLUMN> cols{col("", 25), col("Посещ.", 6, 0, "ZT"), col("УЕТ", 3, 2, "ZT"),
                                      col("Сумма", 5, 2, "ZT"), ratio("Посещ.", 6, 2, 4, 2), ratio("УЕТ", 6, 2, 4, 3)};
    cols[0].caption = name_caption(word);
    // A table without column groups draws its subgroup as a group.
    return lay_out(titled(" |Средняя стоимость в стоматологии", spec), {group("Ср.ст-ть", 5, 6)}, {}, cols, rows,
                   width, text);
}

int FTABSTACRD(CostRows& rows, int kind, const std::string& word, int width, std::vector<std::string>& text,
               const std::string& spec, const std::string& tags) {
    if (rows.empty()) return width;
    const bool service = tags.find(kDetail3) != std::string::npos;
    std::vector<shell::MGCOLUMN> cols{col("", 25), col("Пролеч", 6, 0, "ZTH")};
    cols[0].caption = name_caption(word);
    std::vector<shell::MGGROUP> g1;
    // Both variants have six columns with the same operands, 4 / 2 and 4 / 3, so one row shape
    // serves either; captions and the heading differ.
    if (service) {
        cols.push_back(col("Кол-во|услуг", 6, 0, "ZTH"));
        cols.push_back(col("Сумма", 5, 2, "ZTH"));
        cols.push_back(ratio("Пролеч", 6, 2, 4, 2));
        cols.push_back(ratio("Ср.ст-ть|услуги", 6, 2, 4, 3));
    } else {
        cols.push_back(col("К/дни", 6, 0, "ZTH"));
        cols.push_back(col("Сумма", 5, 2, "ZTH"));
        cols.push_back(ratio("Пролеч", 6, 2, 4, 2));
        cols.push_back(ratio("К/дня", 6, 2, 4, 3));
        g1 = {group("Ср.ст-ть", 5, 6)};
    }
    // The callers pass kind 1 for purpose kK and 2 for kD.
    const char* title = kind == 1 ? " |Средняя стоимость в реанимации" : " |Средняя стоимость в стационаре дневн.пребывания";
    return lay_out(titled(title, spec), g1, {}, cols, rows, width, text);
}

int FTABSTACK(CostRows& rows, const std::string& word, int width, std::vector<std::string>& text,
              const std::string& spec, const std::string& tags) {
    if (rows.empty()) return width;
    // The code below addresses columns up to 19, so shorter rows are first filled with zeros. This
    // and the totals change the caller's own rows.
    for (auto& r : rows) r.resize(19, Value(Num(0)));
    auto n = [](const std::vector<Value>& r, int i) { return r[static_cast<std::size_t>(i - 1)].num(); };
    // One row with patients in columns 2 and 7, or days in 3 and 8, is enough to have the totals
    // filled in for all rows. Otherwise columns 12 to 16 stay zero and their flag H drops them.
    const bool both = std::any_of(rows.begin(), rows.end(), [&](const std::vector<Value>& r) {
        return (!n(r, 2).is_zero() && !n(r, 7).is_zero()) || (!n(r, 3).is_zero() && !n(r, 8).is_zero());
    });
    if (both)
        for (auto& r : rows) {
            // The averages are worked out from the added figures, not from the two blocks'
            // averages. Taking 10 patients, 80 days and 40000 with 2 patients, 6 days and 20000
            // gives 12, 86 and 60000, so 5000.00 per patient and 697.67 per day.
            const Num a = n(r, 2) + n(r, 7), b = n(r, 3) + n(r, 8), s = n(r, 4) + n(r, 9);
            r[11] = Value(a), r[12] = Value(b), r[13] = Value(s), r[14] = Value(q2(s, a)), r[15] = Value(q2(s, b));
        }
    const bool service = tags.find(kDetail3) != std::string::npos;
    std::vector<shell::MGCOLUMN> cols{col("", 25)};
    cols[0].caption = name_caption(word);
    for (int base : {2, 7, 12}) {
        cols.push_back(col("Пролеч", 6, 0, "ZTH"));
        cols.push_back(service ? col("Кол-во|услуг", 6, 0, "ZTH") : col("К/дни|(стат)", 6, 0, "ZTH"));
        cols.push_back(col("Сумма", 5, 2, "ZTH"));
        cols.push_back(ratio("Пролеч", 6, 2, base + 2, base));
        cols.push_back(service ? ratio("Ср.ст-ть|услуги", 6, 2, base + 2, base + 1)
                               : ratio("К/дня|(стат)", 6, 2, base + 2, base + 1));
    }
    cols.push_back(col("К/дни", 6, 0, "ZTH"));
    cols.push_back(col("Сумма", 5, 2, "ZTH"));
    // Care has a single average, the sum in column 18 over the days in 17.
    cols.push_back(ratio("Ср.ст.|к/дня", 6, 2, 18, 17));
    std::vector<shell::MGGROUP> g1, g2;
    if (!service) {
        g1 = {group("Пролеченные", 2, 6), group("Пролеченные c реан.", 7, 11), group("Всего по пролеченным", 12, 16),
              group("По уходу", 17, 19)};
        g2 = {group("Ср.ст-ть", 5, 6), group("Ср.ст-ть", 10, 11), group("Ср.ст-ть", 15, 16)};
    }
    return lay_out(titled(" |Средняя стоимость в круглосуточном стационаре", spec), g1, g2, cols, rows, width, text);
}

// ---------------------------------------------------------------- the forms

std::vector<Value> polyclinic_row(const std::string& name, const CostSums& s) {
    // The visits must not total zero, since the percentages divide by t directly; FORM1 leaves
    // such nodes out. The fourth percentage is what the first three leave of 100, so the printed
    // shares add up exactly. Visits of 1, 1, 1 and 3 give 16.7 three times and then 49.9 instead
    // of 50.0.
    const Num t = s.nv1 + s.nv2 + s.nv3 + s.nv4;
    const Num p1 = _FROUND(s.nv1 * Num(100) / t, 1), p2 = _FROUND(s.nv2 * Num(100) / t, 1),
              p3 = _FROUND(s.nv3 * Num(100) / t, 1), p4 = _FROUND(Num(100) - (p1 + p2 + p3), 1);
    return {Value(name), Value(s.nv1), Value(p1), Value(s.nv2), Value(p2), Value(s.nv3), Value(p3),
            Value(s.nv4), Value(p4), Value(t), Value(s.ns), Value(q2(s.ns, t))};
}

namespace {

// The days, nv5 and nv6, are placed between count and sum, so the cells fall under the columns of
// FTABDSSD.
std::vector<Value> dssd_row(const std::string& name, const CostSums& s) {
    return {Value(name), Value(s.nv1), Value(s.nv5), Value(s.nv2), Value(q2(s.nv2, s.nv1)), Value(q2(s.nv2, s.nv5)),
            Value(s.nv3), Value(s.nv6), Value(s.nv4), Value(q2(s.nv4, s.nv3)), Value(q2(s.nv4, s.nv6))};
}
std::vector<Value> uet_row(const std::string& name, const CostSums& s) {
    return {Value(name), Value(s.nv1), Value(s.nv2), Value(s.nv3), Value(q2(s.nv3, s.nv1)), Value(q2(s.nv3, s.nv2))};
}
std::vector<Value> stack_row(const std::string& name, const CostSums& s) {
    std::vector<Value> r{Value(name),  Value(s.nv1), Value(s.nv2), Value(s.nv3), Value(q2(s.nv3, s.nv1)),
                         Value(q2(s.nv3, s.nv2)), Value(s.nv11), Value(s.nv12), Value(s.nv13),
                         Value(q2(s.nv13, s.nv11)), Value(q2(s.nv13, s.nv12))};
    // Holds columns 12 to 16 open for the totals of FTABSTACK, which keeps the care figures at 17
    // to 19.
    for (int i = 0; i < 5; ++i) r.push_back(Value(Num(0)));
    r.push_back(Value(s.nv4)), r.push_back(Value(s.nv5)), r.push_back(Value(q2(s.nv5, s.nv4)));
    return r;
}
// Care days or a care sum alone do not earn a node a row; there must be patients or days in one of
// the two blocks.
bool stack_counts(const CostSums& s) {
    return !s.nv1.is_zero() || !s.nv2.is_zero() || !s.nv11.is_zero() || !s.nv12.is_zero();
}

// A node of a form: its names (trimmed, and the first 20 characters as the register holds them) and sums.
struct Node {
    // name20 is cut or padded to exactly 20 characters and keeps its trailing blanks, unlike name.
    std::string name, name20;
    CostSums s;
};
using Reader = std::function<void(CostSums&, const CostScope&)>;

// Form 1 and form 2 with `TYP` 1: one node per row of the navigator's list walk, the МО below it summed.
std::vector<Node> by_nodes(const ReportRun& run, int typ, int spec, int mode, const Reader& read) {
    std::vector<Node> out;
    dbf::Area* l = ws().area("LPU");
    if (!l) return out;
    walk_list(typ, run.lpu_row, [&] {
        Node n;
        const std::string raw = fld::text(l, "NAME");
        n.name = text::alltrim(raw);
        n.name20 = text::padr(raw, 20).substr(0, 20);
        // NPP is read afresh inside the callback, because GODOWN1 moves LPU down to an МО and a
        // number read outside would be the node's own. For the same reason the name is taken
        // before the descent. The МО all add into the one n.s.
        GODOWN1(fld::n(l, "NPP"), [&] { read(n.s, CostScope{&run.ctx, fld::n(l, "NPP"), mode, spec}); });
        out.push_back(std::move(n));
    });
    return out;
}

// Form 2 with `TYP` 0: one row per МО with statement rows below the key's node.
std::vector<Node> by_mo(const ReportRun& run, int spec, const Reader& read) {
    std::vector<Node> out;
    dbf::Area* l = ws().area("LPU");
    if (!l) return out;
    std::vector<Leaf> leaves;
    {
        // The leaves are collected in a scope of their own, so the place in LPU is given back
        // before the long reading starts.
        dbf::KeepPlace keep(l);
        l->go(run.lpu_row);
        GODOWN3(fld::n(l, "NPP"), leaves);
    }
    for (const Leaf& f : leaves) {
        // Shows the МО being read as progress; without a console the report is built silently.
        if (term::installed()) term::con().qout(text::padr(f.name, 75).substr(0, 75));
        Node n;
        n.name = text::alltrim(f.name);
        n.name20 = text::padr(f.name, 20).substr(0, 20);
        // Mode 2 confines the reading to the speciality. An МО without matching rows still becomes
        // a node with nothing added, and the tests in FORM2 leave it out.
        read(n.s, CostScope{&run.ctx, f.npp, 2, spec});
        out.push_back(std::move(n));
    }
    return out;
}

// The width raised to at least 80 and the first line padded to it.
void finish(std::vector<std::string>& text, int width) {
    // A report without a table arrives with width 0 and gets 80; a first line that prints 30 wide
    // then gains 50 blanks. The other lines keep their length.
    width = std::max(width, 80);
    if (!text.empty() && static_cast<int>(shell::printed_width(text.front())) < width)
        text.front() += std::string(static_cast<std::size_t>(width) - shell::printed_width(text.front()), ' ');
}

// The conditions of the forms' titles: the financing and the population.
TitleCond title_cond(const ReportValues& v) {
    TitleCond c;
    c.vidfin = v.vidfin;
    c.vidpop = v.vidpop;
    return c;
}

// The speciality of form 2: the code, the label, the tags and the kind of care.
struct Speciality {
    // Code 0 with group 0 stands for no speciality; no case in FORM2 matches it, so the report
    // says there is no data.
    int code = 0;
    std::string label, tags;
    int group = 0;
};

// One value for the whole run of the program, starting at 1. SETDOCT overwrites it when DOC ends
// up on a row of the wanted group, and returns it when there is no DOC or the area stands past its
// end.
int& kept_code() {
    static int code = 1;
    return code;
}

Speciality current_speciality() {
    Speciality s;
    dbf::Area* doc = ws().area("DOC");
    if (!doc) return s;
    if (doc->eof()) {
        dbf::KeepPlace keep(doc);
        if (!dbf::seek_in(doc, 1, Value(str(Num(kept_code()), 4)))) return s;
    }
    s.code = static_cast<int>(fld::n(doc, "NPP"));
    // TYPED 0 labels the speciality as one for adults, any other value as one for children.
    s.label = text::rtrim(fld::text(doc, "NAME")) + (fld::n(doc, "TYPED") == 0 ? " взр"_cp : " дет"_cp);
    s.tags = text::rtrim(fld::text(doc, "PARAM_EX"));
    s.group = static_cast<int>(fld::n(doc, "FUNICUM"));
    return s;
}

}  // namespace

void FORM1(const ReportRun& run) {
    if (!run.text) return;
    std::vector<std::string>& text = *run.text;
    // The text belongs to the caller and is emptied first, so a second run does not append to the
    // earlier report.
    text.clear();
    const ReportValues& v = run.v;
    const int vidfin = v.vidfin;
    PTITLE(text, v.kvart, v.typ, run.ctx.nbeg, run.ctx.nend, run.ctx.year, title_cond(v));
    const std::string word("территории"_cp);
    // Any type other than 0 walks the list as 1, while the title has received the value as it
    // came.
    const int typ = v.typ == 0 ? 0 : 1;
    // Every call walks the tree again with its own reader, because the counters change their
    // meaning: nv1 is visits for one reader and patients for another. Mode 1 does not look at the
    // speciality, hence the 0.
    auto nodes = [&](const Reader& r) { return by_nodes(run, typ, 0, 1, r); };
    int width = 0;
    bool made = false;
    if (v.vid == 1) {
        CostRows rows;
        // A node without visits gets no row, which polyclinic_row relies on when it divides by
        // their total.
        for (const Node& n : nodes([&](CostSums& s, const CostScope& c) { FILLDOC1(s, c, vidfin); }))
            if (!(n.s.nv1 + n.s.nv2 + n.s.nv3 + n.s.nv4).is_zero()) rows.push_back(polyclinic_row(n.name, n.s));
        if (!rows.empty()) {
            std::vector<shell::MGCOLUMN> cols{col("Наименование территории", 25),
                                              col("Л.-д.", 5, 0, "ZT"), col("%", 4, 1, "ZT"),
                                              col("Проф.", 5, 0, "ZT"), col("%", 4, 1, "ZT"),
                                              col("Л.-д.", 5, 0, "ZT"), col("%", 4, 1, "ZT"),
                                              col("Проф.", 5, 0, "ZT"), col("%", 4, 1, "ZT"),
                                              col("Всего|посещ.", 6, 0, "ZT"), col("Сумма", 5, 2, "ZT"),
                                              ratio("Ср.|ст-ть", 5, 2, 11, 10, "Z")};
            width = lay_out(std::string(" |Средняя стоимость в поликлинике"_cp), {group("Поликлиника", 2, 5), group("На дому", 6, 9)},
                            {}, cols, rows, width, text);
            made = true;
        }
        // The vector is reused, and rows left over from the table before would have another number
        // of columns.
        rows.clear();
        for (const Node& n : nodes([&](CostSums& s, const CostScope& c) { FILLDOC6(s, c, vidfin); }))
            if (!n.s.nv1.is_zero() || !n.s.nv3.is_zero()) rows.push_back(dssd_row(n.name, n.s));
        // Remembers that some table was printed, since rows is emptied before the next one; the
        // closing message depends on it.
        made = made || !rows.empty();
        width = FTABDSSD(rows, word, width, text);
        rows.clear();
        for (const Node& n : nodes([&](CostSums& s, const CostScope& c) { FILLDOC7(s, c, vidfin); }))
            if (!n.s.nv1.is_zero()) rows.push_back(uet_row(n.name, n.s));
        made = made || !rows.empty();
        width = FTABUET(rows, word, width, text);
        if (!made)
            for (const char* l : {" ", "Поликлиника : нет данных за выбранный период", " "}) text.push_back(text::to_cp866(l));
    } else {
        CostRows rows;
        for (const Node& n : nodes([&](CostSums& s, const CostScope& c) { FILLDOC5(s, c, vidfin); }))
            if (stack_counts(n.s)) rows.push_back(stack_row(n.name, n.s));
        made = !rows.empty();
        width = FTABSTACK(rows, word, width, text);
        for (char purpose : {kK, kD}) {
            rows.clear();
            // The test is on the sum, not on the patients: a node with services only has nv1 = 0
            // but still belongs in the table.
            for (const Node& n : nodes([&](CostSums& s, const CostScope& c) { FILLDOC4(s, c, purpose, vidfin); }))
                if (!n.s.nv3.is_zero())
                    rows.push_back({Value(n.name), Value(n.s.nv1), Value(n.s.nv2), Value(n.s.nv3),
                                    Value(q2(n.s.nv3, n.s.nv1)), Value(q2(n.s.nv3, n.s.nv2))});
            made = made || !rows.empty();
            width = FTABSTACRD(rows, purpose == kK ? 1 : 2, word, width, text);
        }
        if (!made)
            for (const char* l : {"  ", "Стационар : нет данных за выбранный период"}) text.push_back(text::to_cp866(l));
    }
    finish(text, width);
}

void FORM2(const ReportRun& run) {
    if (!run.text) return;
    std::vector<std::string>& text = *run.text;
    text.clear();
    const ReportValues& v = run.v;
    const int vidfin = v.vidfin, feld = v.feld;
    dbf::Area* doc = ws().area("DOC");
    dbf::KeepPlace keep_doc(doc);
    // Taken once at the start from the row the picker left current, before the areas are walked.
    const Speciality sp = current_speciality();
    dbf::Area* ved = ws().area("VED");
    dbf::KeepPlace keep_ved(ved);
    // The reading by speciality needs the second index, so VED is switched only where that index
    // exists.
    if (ved && ved->order_count() >= 2) ved->set_order(2);
    PTITLE(text, v.kvart, v.typ, run.ctx.nbeg, run.ctx.nend, run.ctx.year, title_cond(v));
    const bool per_mo = v.typ == 0;
    const std::string word(per_mo ? std::string("МО"_cp) : std::string("территории"_cp));
    const bool detail3 = sp.tags.find(kDetail3) != std::string::npos;
    // Both ways read in mode 2 with the speciality's code; they differ in giving one row per МО or
    // one summed row per territory.
    auto nodes = [&](const Reader& r) { return per_mo ? by_mo(run, sp.code, r) : by_nodes(run, 1, sp.code, 2, r); };
    // The row names: the first 20 characters of the register's name where the table is narrow.
    auto name_of = [&](const Node& n, bool narrow) { return narrow ? n.name20 : n.name; };
    int width = 0;
    bool made = false;
    // The addition appears only where feld has an effect, in group 1, and is used in the title as
    // well as in the message about missing data.
    const std::string feld_word = sp.group == 1 && feld == 1 ? std::string("(фельдшер)"_cp) : std::string();
    // The speciality's group picks the reader, the test for an empty node and the table together,
    // so a new group needs all three.
    switch (sp.group) {
        case 1: {
            CostRows rows;
            for (const Node& n : nodes([&](CostSums& s, const CostScope& c) { FILLDOC2(s, c, feld, vidfin); })) {
                const Num t = n.s.nv1 + n.s.nv2 + n.s.nv3 + n.s.nv4;
                if (t.is_zero()) continue;
                const std::string name = name_of(n, !per_mo || detail3);
                // The service variant puts its count into column 6, where the other one has the
                // total of visits, and leaves columns 2 to 5 at zero.
                if (detail3)
                    rows.push_back({Value(name), Value(Num(0)), Value(Num(0)), Value(Num(0)), Value(Num(0)), Value(n.s.nv1),
                                    Value(n.s.ns), Value(q2(n.s.ns, n.s.nv1))});
                else
                    rows.push_back({Value(name), Value(n.s.nv1), Value(n.s.nv2), Value(n.s.nv3), Value(n.s.nv4), Value(t),
                                    Value(n.s.ns), Value(q2(n.s.ns, t))});
            }
            // Leaving here keeps `made` false, so the message about missing data is printed below.
            if (rows.empty()) break;
            std::vector<shell::MGCOLUMN> cols{col("", 25)};
            cols[0].caption = name_caption(word);
            std::vector<shell::MGGROUP> g1;
            if (detail3) {
                // These four columns are there to keep count and sum at 6 and 7, so the ratio 7 /
                // 6 holds in both variants. Their cells are all zero and flag H drops them.
                cols.push_back(col("Кол-во|услуг", 6, 0, "ZTH"));
                for (const char* c : {"Проф.", "Л.-д.", "Проф."}) cols.push_back(col(c, 5, 0, "ZTH"));
                cols.push_back(col("Кол-во|услуг", 6, 0, "ZT"));
                cols.push_back(col("Сумма", 5, 2, "ZT"));
                cols.push_back(ratio("Ст-ть|услуги", 6, 2, 7, 6));
            } else {
                for (const char* c : {"Л.-д.", "Проф.", "Л.-д.", "Проф."}) cols.push_back(col(c, 5, 0, "ZT"));
                cols.push_back(col("Всего|посещ", 5, 0, "ZT"));
                cols.push_back(col("Сумма", 5, 2, "ZT"));
                cols.push_back(ratio("Ст-ть|посещ", 5, 2, 7, 6));
                g1 = {group("Поликлиника", 2, 3), group("На дому", 4, 5)};
            }
            width = lay_out("Стоимость посещения к врачу|"_cp + sp.label + feld_word, g1, {}, cols, rows, width, text);
            made = true;
            break;
        }
        case 2: {
            CostRows rows;
            for (const Node& n : nodes([&](CostSums& s, const CostScope& c) { FILLDOC6(s, c, vidfin); }))
                if (!n.s.nv1.is_zero() || !n.s.nv2.is_zero() || !n.s.nv3.is_zero()) rows.push_back(dssd_row(n.name, n.s));
            made = !rows.empty();
            width = FTABDSSD(rows, word, width, text, sp.label, sp.tags);
            break;
        }
        case 3: {
            CostRows rows;
            // Here the УЕТ decide whether a node gets a row, while form 1 goes by the visits.
            for (const Node& n : nodes([&](CostSums& s, const CostScope& c) { FILLDOC7(s, c, vidfin); }))
                if (!n.s.nv2.is_zero()) rows.push_back(uet_row(name_of(n, !per_mo), n.s));
            made = !rows.empty();
            width = FTABUET(rows, word, width, text, sp.label);
            break;
        }
        case 4: {
            CostRows rows;
            for (const Node& n : nodes([&](CostSums& s, const CostScope& c) { FILLDOC5(s, c, vidfin); }))
                if (stack_counts(n.s)) rows.push_back(stack_row(n.name, n.s));
            made = !rows.empty();
            width = FTABSTACK(rows, word, width, text, sp.label, sp.tags);
            for (char purpose : {kK, kD}) {
                rows.clear();
                // Patients or a sum are enough for a row, as services bring a sum without
                // patients.
                for (const Node& n : nodes([&](CostSums& s, const CostScope& c) { FILLDOC4(s, c, purpose, vidfin); }))
                    if (!n.s.nv1.is_zero() || !n.s.nv3.is_zero())
                        rows.push_back({Value(name_of(n, !per_mo)), Value(n.s.nv1), Value(n.s.nv2), Value(n.s.nv3),
                                        Value(q2(n.s.nv3, n.s.nv1)), Value(q2(n.s.nv3, n.s.nv2))});
                made = made || !rows.empty();
                width = FTABSTACRD(rows, purpose == kK ? 1 : 2, word, width, text, sp.label, sp.tags);
            }
            break;
        }
        default: break;
    }
    // Reached when the tables had no rows and also for a group outside 1 to 4.
    if (!made) {
        text.push_back(" ");
        text.push_back(sp.label + feld_word + ": нет данных за выбранный период"_cp);
    }
    finish(text, width);
}

// ---------------------------------------------------------------- the speciality picker

namespace {

// The key has room for one digit, so a group must lie between 0 and 9.
std::string group_key(int group) { return str(Num(group), 1); }

// Seeks the group's speciality whose name begins with `search` (group digit, two blanks, the text; exact).
bool seek_name(dbf::Area* doc, int group, const std::string& search) {
    // Index 2 of DOC has to be built in the same layout: group 1 with the typed text Х seeks the
    // digit 1, two blanks and Х.
    return dbf::seek_in(doc, 2, Value(group_key(group) + "  " + search));
}

}  // namespace

// Serves the search by typing in the picker. True means the key is used up, false hands it back to
// the caller to act on. The typed text lives with the caller and lasts from key to key.
bool EDITDOC(int key, ui::PTTABLE& t, int group, std::string& search) {
    dbf::Area* doc = ws().area("DOC");
    if (!doc) return false;
    // In an empty table there is nothing to search or choose, so only Esc and F10 go further.
    if (t.empty && key != term::K_ESC && key != term::K_F10) return true;
    auto show = [&] {
        t.recno = doc->recno();
        t.cur_row = 0;
    };
    // Takes back the last character and seeks the shorter text. If nothing is left, or nothing
    // matches, DOC returns to the row the table shows.
    if (key == term::K_BS && !search.empty()) {
        search.pop_back();
        if (!search.empty() && seek_name(doc, group, search)) show();
        else doc->go(t.recno);
        ui::PTFOOT(search, 1);
        return true;
    }
    const char c = shell::search_key_char(key);
    // A key that is no search character ends the search: the text and the footer are cleared, and
    // the key then does its usual work.
    if (!c) {
        if (!search.empty()) {
            search.clear();
            ui::PTFOOT("", 1);
        }
        return false;
    }
    // The text is limited to 5 characters; a sixth is answered with two tones and swallowed.
    if (search.size() > 4) {
        if (term::installed()) {
            term::con().tone(200, 1);
            term::con().tone(200, 1);
        }
        return true;
    }
    // The longer text is tried before it is kept, so `search` holds only text that was found. On a
    // miss a tone sounds and DOC goes back from the failed seek to the shown row.
    if (seek_name(doc, group, search + c)) {
        search += c;
        show();
    } else {
        if (term::installed()) term::con().tone(400, 1);
        doc->go(t.recno);
    }
    ui::PTFOOT(search, 1);
    return true;
}

// Puts DOC on a speciality of the group and returns its code. The silent call keeps the current
// row if it already fits, or else seeks the group's first; otherwise the user chooses from a
// table. DOC stays on the result, which is where FORM2 picks it up.
int SETDOCT(int group, bool silent) {
    dbf::Area* doc = ws().area("DOC");
    if (!doc) return kept_code();
    const int was_order = doc->order();
    const std::uint32_t was_row = doc->recno();
    const bool have_order = doc->order_count() >= 2;
    if (have_order) doc->set_order(2);
    // The result of the seek is not looked at here, because the checks at the end test the row
    // once more.
    if (doc->eof() || fld::n(doc, "FUNICUM") != group) {
        if (have_order) dbf::seek_in(doc, 2, Value(group_key(group)));
    }
    if (!silent && have_order) {
        // The row to come back to when the table is left without a choice.
        const std::uint32_t start = doc->recno();
        std::vector<ui::PTCOLUMN> cols;
        auto column = [&](const char* header, int width, std::function<Value()> get) {
            cols.push_back(ui::shown_column(text::to_cp866(header), width, std::move(get)));
        };
        column("Специальность", 60, [doc] { return Value(text::padr(fld::text(doc, "NAME"), 60).substr(0, 60)); });
        column("Тип", 3, [doc] { return Value(fld::n(doc, "TYPED") == 0 ? "взр"_cp : "дет"_cp); });
        column("Код", 4, [doc] { return Value(str(fld::num(doc, "NPP"), 4)); });
        bool chosen = false;
        std::string search;
        ui::PtKeys keys = [&](int key, ui::PTTABLE& t) {
            if (key == ui::PK_TABSTART) return;
            if (EDITDOC(key, t, group, search)) return;
            // Enter fixes the row first and then sends Esc to the table, which closes it; `chosen`
            // tells this Esc from one typed by the user.
            if (key == term::K_ENTER && !t.empty) {
                doc->go(t.recno);
                chosen = true;
                ui::PTAPPLYKEY(term::K_ESC);
                return;
            }
            ui::PTAPPLYKEY(key);
        };
        ui::PWDESC d;
        d.height = 20;
        d.title = text::to_cp866("Специальности");
        d.shadow = true;
        d.mode = 5;
        const int selected = ws().selected();
        ws().select("DOC");
        const std::string top = group_key(group);
        // The table starts at the group's key and goes on while FUNICUM equals the group, so other
        // specialities stay out of the list.
        auto t = ui::XPTNEW(cols, keys, {}, {}, {}, [doc, group] { return !doc->eof() && fld::n(doc, "FUNICUM") == group; },
                            [top] { return Value(top); }, d, std::string("0Выбор"_cp), std::nullopt, true, {}, "DOC");
        t->recno = start;
        // On an exception the table is removed and the selected area, the order and the row found
        // at entry are put back before it is passed on. A normal end restores the order but leaves
        // the new row.
        try {
            ui::XPTRUN(*t, false, true);
        } catch (...) {
            ui::XPTKILL(*t);
            ws().select(selected);
            doc->set_order(was_order);
            doc->go(was_row);
            throw;
        }
        ui::XPTKILL(*t);
        ws().select(selected);
        if (!chosen) doc->go(start);
    }
    // The code is remembered only from a row of the wanted group, so a failed seek does not spoil
    // the last good choice.
    if (!doc->eof() && fld::n(doc, "FUNICUM") == group) kept_code() = static_cast<int>(fld::n(doc, "NPP"));
    // The row number is noted before the order changes, and going back to it leaves DOC on the
    // same record under the old order.
    const std::uint32_t here = doc->recno();
    doc->set_order(was_order);
    doc->go(here);
    return doc->eof() ? kept_code() : static_cast<int>(fld::n(doc, "NPP"));
}

// Connects the two forms and the picker to the dialog; a report mode that does not exist is passed
// over.
void install_forms() {
    if (ReportMode* m = report_mode(1)) m->build = FORM1;
    if (ReportMode* m = report_mode(2)) m->build = FORM2;
    set_doc_picker([](int group, bool silent) { return SETDOCT(group, silent); });
}

}  // namespace tarvel::reports::summary
