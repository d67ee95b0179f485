/*
 * Places one statement line at a time into a set of rows: by position into the fixed rows, by key
 * into the detail rows. `add_disp` first drops lines of the other kind and hidden research, then
 * settles one sum that the fixed rows share, and last picks the detail rows' own sum. The
 * `DispRows` passed in holds the state between calls, so a run has to keep one `vid` for it from
 * the first line to the last.
 */
#include "reports/totals/disp_rows.hpp"

#include "platform/text/cp866.hpp"

namespace tarvel::reports::totals {
namespace {

struct Fixed {
    const char* name;
    bool kind;
    int typ, stage, student, minors;
};

// A `vid` other than 12 gets the rows of kind 11. The position in each list is the row number that
// `add_disp` computes, so the order must not change without it.
const std::vector<Fixed>& fixed_of(int vid) {
    static const std::vector<Fixed> k11{
        {"Диспансеризация взрослого населения", true, 1, 0, 0, 0},
        {" - I этап", false, 1, 1, 0, 0},
        {" - II этап", false, 1, 2, 0, 0},
        {"в т.ч. студентов, обучающихся по очной форме", false, 1, 0, 1, 0},
        {" - I этап", false, 1, 1, 1, 0},
        {" - II этап", false, 1, 2, 1, 0},
        {"Диспансеризация детей-сирот и детей, находящихся в трудной жизненной ситуации", true, 2, 0, 0, 1},
        {" - I этап", false, 2, 1, 0, 1},
        {" - I и II этапы", false, 2, 2, 0, 1},
        {"Диспансеризация детей-сирот и детей без попечения родителей", true, 7, 0, 0, 1},
        {" - I этап", false, 7, 1, 0, 1},
        {" - I и II этапы", false, 7, 2, 0, 1},
        {"Диспансеризация участников ВОВ", true, 8, 0, 0, 0},
        {" - I этап", false, 8, 1, 0, 0},
        {" - II этап", false, 8, 2, 0, 0},
        {"Угл. диспансеризация взрослого населения", true, 9, 0, 0, 0},
        {" - I этап", false, 9, 1, 0, 0},
        {" - II этап", false, 9, 2, 0, 0},
        {"Дисп. по оценке репродукт. здоровья", true, 10, 0, 0, 0},
        {" - I этап", false, 10, 1, 0, 0},
        {" - II этап", false, 10, 2, 0, 0},
    };
    static const std::vector<Fixed> k12{
        {"Профилактические мед.осмотры взрослого населения", true, 3, 1, 0, 0},
        {"в т.ч. студентов, обучающихся по очной форме", false, 3, 1, 1, 0},
        {"Мед.осмотры несовершеннолетних", true, 0, 0, 0, 1},
        {" - I этап", false, 0, 1, 0, 1},
        {" профилактические", false, 4, 1, 0, 1},
        {" предварительные", false, 5, 1, 0, 1},
        {" периодические", false, 6, 1, 0, 1},
        {" - I и II этапы", false, 0, 2, 0, 1},
        {" профилактические", false, 4, 2, 0, 1},
        {" предварительные", false, 5, 2, 0, 1},
    };
    return vid == 12 ? k12 : k11;
}

// Kind 11 lets types above 10 through although `kind_row` has no row for them; they go on to the
// detail rows.
bool kind_of(int vid, int typ) { return vid == 12 ? typ >= 3 && typ <= 6 : typ == 1 || typ == 2 || typ >= 7; }

// The kind row (1-based) of a kind-11 type; 0 when the type has none.
int kind_row(int typ) {
    switch (typ) {
        case 1: return 1;
        case 2: return 7;
        case 7: return 10;
        case 8: return 13;
        case 9: return 16;
        case 10: return 19;
        default: return 0;
    }
}

// The column is not part of the match, so cases and visits of one key share a row. The reference
// holds until the next append to `rows`.
DispRow& detail_row(std::vector<DispRow>& rows, const DispRow& key, bool with_flags) {
    for (DispRow& r : rows)
        if (r.name == key.name && r.age == key.age && r.pct == key.pct && r.disp_typ == key.disp_typ &&
            r.stage == key.stage && r.student == key.student &&
            (!with_flags || (r.minors == key.minors && r.extra_research == key.extra_research)))
            return r;
    rows.push_back(key);
    return rows.back();
}

}  // namespace

std::vector<DispRow> disp_fixed_rows(int vid) {
    std::vector<DispRow> out;
    for (const Fixed& f : fixed_of(vid)) {
        DispRow r;
        r.name = text::to_cp866(f.name);
        r.as_text = !f.kind;
        r.disp_typ = f.typ, r.stage = f.stage, r.student = f.student, r.minors = f.minors;
        out.push_back(std::move(r));
    }
    return out;
}

void add_disp(DispRows& rows, const DispLine& l, const DispOptions& o, const DispLabel& label) {
    if (!kind_of(o.vid, l.disp_typ)) return;
    const bool research_line = l.detail == 2 || l.detail == 4;
    if (!o.research && research_line) return;
    const bool case_line = l.detail == 0, visit_line = l.detail == 1;
    // Covers case lines alone, so this zeroing and the `sumv2` replacement for visits below cannot
    // both apply to one line.
    const bool first_in_depth = l.disp_typ == 9 && l.disp_level == 1 && l.disp_oplat == 0 && l.detail == 0;
    Num sum = l.sum_k;
    if (!o.research && l.disp_oplat == 0 && visit_line && l.sumv2 != Num()) sum = l.sumv2;
    if (!o.research && first_in_depth) sum = Num();
    if (o.vid == 12 && o.vidtar == 4) sum += l.sum_sngl;
    const int column = case_line ? 4 : 5;

    // Filled at the first line that counts; if none does, `fixed` stays empty.
    if (rows.fixed.empty()) rows.fixed = disp_fixed_rows(o.vid);
    auto put = [&](int row) {
        if (row < 1 || static_cast<std::size_t>(row) > rows.fixed.size()) return;
        DispRow& r = rows.fixed[static_cast<std::size_t>(row - 1)];
        (column == 4 ? r.cases : r.visits) += l.visits;
        r.sum += sum;
    };
    if (o.vid == 11) {
        if (const int k = kind_row(l.disp_typ)) {
            put(k);
            // A line without a stage is counted once, in its kind's row.
            if (l.disp_level >= 1 && l.disp_level <= 2) put(k + l.disp_level);
            // Rows 4-6 repeat the student part of rows 1-3: a stage 2 student adds to rows 1, 3, 4
            // and 6.
            if (l.disp_typ == 1 && l.student) {
                put(4);
                if (l.disp_level >= 1 && l.disp_level <= 2) put(4 + l.disp_level);
            }
        }
    } else if (l.disp_typ == 3) {
        put(1);
        if (l.student) put(2);
    } else {
        put(3);
        const int stage_row = l.disp_level == 1 ? 4 : 8;
        put(stage_row);
        // Type 4 at stage 1 gives 4 + 4 - 3 = 5 and at stage 2 gives 9. Type 6 at stage 2 gives
        // 11, which has no row, so it stays in rows 3 and 8.
        const int kind = stage_row + l.disp_typ - 3;
        if (kind < 8 || (stage_row == 8 && kind <= 10)) put(kind);
    }

    if (!o.exams) return;
    // The detail rows may carry a different sum from the fixed ones. With research shown, a type 9
    // stage 1 case with `disp_oplat` 0, `sum_k` 1000 and `sumv2` 300 puts 1000 in the fixed rows,
    // 300 in its detail row and 1000 in the extra row below.
    auto detail_sum = [&](bool depth_case) {
        Num alt = l.sumv2;
        if (o.research && visit_line && l.disp_typ == 9 && l.disp_oplat == 0) alt = Num();
        const bool take_alt = alt != Num() && (sum == Num() || (visit_line && !o.research) || (depth_case && case_line && l.disp_typ == 9));
        return take_alt ? alt : sum;
    };
    DispRow key;
    key.name = "  " + label.label, key.age = label.age, key.pct = label.pct, key.as_text = true;
    key.disp_typ = l.disp_typ, key.stage = l.disp_level, key.column = column;
    key.minors = l.disp_typ == 1 || l.disp_typ == 3 || l.disp_typ >= 8 ? 0 : 1;
    // Gives 1 for `disp_oplat` 0 and 0 for 1, which keeps the two in separate detail rows.
    key.extra_research = l.disp_typ == 9 && l.disp_level == 1 ? 1 - l.disp_oplat : 0;
    DispRow& d = detail_row(rows.detail, key, true);
    (column == 4 ? d.cases : d.visits) += l.visits;
    d.sum += detail_sum(true);
    if ((l.disp_typ == 1 || l.disp_typ == 3) && l.student) {
        DispRow s = key;
        s.student = 1, s.extra_research = 0;
        DispRow& r = detail_row(rows.detail, s, false);
        (column == 4 ? r.cases : r.visits) += l.visits;
        r.sum += detail_sum(false);
    }
    if (o.research && first_in_depth) {
        DispRow e = key;
        // Without the marker `cut` is npos, and `substr` then takes the whole label.
        const std::size_t cut = label.label.find(" (с доп."_cp);
        e.name = " " + label.label.substr(0, cut);
        e.column = 5, e.extra_research = 1;
        // The search ignores `extra_research` and `column`, and with no break the last match wins.
        DispRow* found = nullptr;
        for (DispRow& r : rows.detail)
            if (r.name == e.name && r.age == e.age && r.pct == e.pct && r.disp_typ == e.disp_typ &&
                r.stage == e.stage && r.student == 0 && r.minors == e.minors)
                found = &r;
        // The pointer is taken after the append, since growing the vector may move its rows.
        if (!found) rows.detail.push_back(e), found = &rows.detail.back();
        found->cases += l.visits;
        found->sum += sum;
    }
}

}  // namespace tarvel::reports::totals
