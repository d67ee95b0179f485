/*
 * Counts statement lines into fixed rows, addressed by position, and detail rows, found by key,
 * then turns both into cells for the generator. The fixed rows have to be appended first, because
 * `ITOGIDISP` adds to them by number and creates none. Detail rows are opened as new keys turn up,
 * in the order of the lines, so `disp_table` sends them through `FSORTDISP` before printing.
 * `as_text`, set when a row is made, decides in the table whether its figures become strings or
 * numbers.
 */
#include "reports/totals/disp.hpp"

#include <algorithm>
#include <optional>

#include "platform/text/cp866.hpp"

namespace tarvel::reports::totals {

namespace {

std::string cp(const char* utf8) { return text::to_cp866(utf8); }

// `stage` becomes the row's `as_text` and `level` its `stage`; a `typ` of 0 marks a row that
// gathers several types.
struct Fixed {
    const char* name;
    bool stage;
    int typ, level, student, minors;
};
// The stage names' "I" and "II" are Latin capitals.
const Fixed kFixed11[] = {
    {"Диспансеризация взрослого населения", false, 1, 0, 0, 0},
    {" - I этап", true, 1, 1, 0, 0},
    {" - II этап", true, 1, 2, 0, 0},
    {"в т.ч. студентов, обучающихся по очной форме", true, 1, 0, 1, 0},
    {" - I этап", true, 1, 1, 1, 0},
    {" - II этап", true, 1, 2, 1, 0},
    {"Диспансеризация детей-сирот и детей, находящихся в трудной жизненной ситуации", false, 2, 0, 0, 1},
    {" - I этап", true, 2, 1, 0, 1},
    {" - I и II этапы", true, 2, 2, 0, 1},
    {"Диспансеризация детей-сирот и детей без попечения родителей", false, 7, 0, 0, 1},
    {" - I этап", true, 7, 1, 0, 1},
    {" - I и II этапы", true, 7, 2, 0, 1},
    {"Диспансеризация участников ВОВ", false, 8, 0, 0, 0},
    {" - I этап", true, 8, 1, 0, 0},
    {" - II этап", true, 8, 2, 0, 0},
    {"Угл. диспансеризация взрослого населения", false, 9, 0, 0, 0},
    {" - I этап", true, 9, 1, 0, 0},
    {" - II этап", true, 9, 2, 0, 0},
    {"Дисп. по оценке репродукт. здоровья", false, 10, 0, 0, 0},
    {" - I этап", true, 10, 1, 0, 0},
    {" - II этап", true, 10, 2, 0, 0},
};
// The order is the addressing: `ITOGIDISP` expects rows 1-2 for type 3, row 3 for types 4-6
// together, row 4 with 5-7 below it for stage 1, and row 8 with 9-10 below it for stage 2. A row
// inserted here shifts these numbers.
const Fixed kFixed12[] = {
    {"Профилактические мед.осмотры взрослого населения", false, 3, 1, 0, 0},
    {"в т.ч. студентов, обучающихся по очной форме", true, 3, 1, 1, 0},
    {"Мед.осмотры несовершеннолетних", false, 0, 0, 0, 1},
    {" - I этап", true, 0, 1, 0, 1},
    {" профилактические", true, 4, 1, 0, 1},
    {" предварительные", true, 5, 1, 0, 1},
    {" периодические", true, 6, 1, 0, 1},
    {" - I и II этапы", true, 0, 2, 0, 1},
    {" профилактические", true, 4, 2, 0, 1},
    {" предварительные", true, 5, 2, 0, 1},
};

// Appends without clearing, so the rows get the numbers 1 to N only when the vector comes in
// empty.
template <std::size_t N>
void fill(std::vector<DispRow>& rows, const Fixed (&table)[N]) {
    for (const Fixed& f : table) {
        DispRow r;
        r.name = cp(f.name);
        r.as_text = f.stage;
        r.disp_typ = f.typ, r.stage = f.level, r.student = f.student != 0, r.minors = f.minors != 0;
        r.fixed = true;
        rows.push_back(std::move(r));
    }
}

// Adds to the fixed row `n` (from 1) when the table has it.
bool add_fixed(std::vector<DispRow>& rows, int n, int column, Num visits, Num sum) {
    if (n < 1 || static_cast<std::size_t>(n) > rows.size()) return false;
    DispRow& r = rows[static_cast<std::size_t>(n - 1)];
    (column == 4 ? r.cases : r.visits) += visits;
    r.sum += sum;
    return true;
}

// Returns the first row with the same key, or appends the key as a new row. `column` is not
// compared, so a visit line joins the row a case line opened, and the row keeps the column of
// whichever came first. The reference is lost at the next append.
DispRow& detail_row(std::vector<DispRow>& rows, const DispRow& key, bool match_flags) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const DispRow& r) {
        return r.name == key.name && r.age == key.age && r.pct == key.pct && r.disp_typ == key.disp_typ &&
               r.stage == key.stage && r.student == key.student &&
               (!match_flags || (r.minors == key.minors && r.research == key.research));
    });
    if (it != rows.end()) return *it;
    rows.push_back(key);
    return rows.back();
}

std::string upper50(const std::string& s) { return text::padr(text::upper(s), 50); }

}  // namespace

void PFILLVED11(std::vector<DispRow>& rows) { fill(rows, kFixed11); }
void PFILLVED12(std::vector<DispRow>& rows) { fill(rows, kFixed12); }

// Settles the sum first, then the fixed rows, then the detail rows. A type without a kind row
// returns before the detail rows; a stage without a row still reaches them and just turns the
// result false.
bool ITOGIDISP(const DispOptions& o, const DispLine& l, std::vector<DispRow>& fixed, std::vector<DispRow>& detail) {
    const bool research_line = l.detail == 2 || l.detail == 4;
    if (!o.research && research_line) return true;  // not counted here
    const bool case_line = l.detail == 0, visit_line = l.detail == 1;
    if (!case_line && !visit_line && !research_line) return false;  // a detail kind with no column
    const int column = case_line ? 4 : 5;
    const bool in_depth_first = l.disp_typ == 9 && l.disp_level == 1;
    Num sum = l.sum_k;
    if (!o.research) {
        // A zero `sumv2` leaves `sum_k` standing.
        if (l.disp_oplat == 0 && visit_line && l.sumv2 != Num()) sum = l.sumv2;
        // The case is counted without money here, though its detail row can still take `sumv2`
        // through `chosen`.
        if (in_depth_first && l.disp_oplat == 0 && case_line) sum = Num();
    }
    if (o.vid == 12 && o.vidtar == 4) sum += l.sum_sngl;

    bool placed = false;
    if (o.vid == 11) {
        // The number of the kind row in `kFixed11`; its two stage rows follow directly, so type 7
        // at stage 2 goes to row 10 and to row 10 + 2 = 12.
        int kind = 0;
        switch (l.disp_typ) {
        case 1: kind = 1; break;
        case 2: kind = 7; break;
        case 7: kind = 10; break;
        case 8: kind = 13; break;
        case 9: kind = 16; break;
        case 10: kind = 19; break;
        default: break;
        }
        if (kind == 0) return false;
        placed = add_fixed(fixed, kind, column, l.visit, sum);
        const bool stage_ok = l.disp_level == 1 || l.disp_level == 2;
        if (stage_ok) add_fixed(fixed, kind + l.disp_level, column, l.visit, sum);
        // Students are counted again in rows 4-6: at stage 1 the line adds to rows 1, 2, 4 and 5.
        if (l.disp_typ == 1 && l.student) {
            add_fixed(fixed, 4, column, l.visit, sum);
            if (stage_ok) add_fixed(fixed, 4 + l.disp_level, column, l.visit, sum);
        }
        placed = placed && stage_ok;
    } else {
        if (l.disp_typ == 3) {
            placed = add_fixed(fixed, 1, column, l.visit, sum);
            if (l.student) add_fixed(fixed, 2, column, l.visit, sum);
        } else if (l.disp_typ >= 4 && l.disp_typ <= 6) {
            // A stage other than 1 goes to the stage-2 block. Type 5 gives row 4 + 5 - 3 = 6 at
            // stage 1 and row 10 at stage 2.
            const int stage_row = l.disp_level == 1 ? 4 : 8;
            add_fixed(fixed, 3, column, l.visit, sum);
            add_fixed(fixed, stage_row, column, l.visit, sum);
            // The stage-2 rows stop at the preliminary examinations: row 8 + 3 is not there.
            const int kind_row = stage_row + l.disp_typ - 3;
            placed = (stage_row == 4 || kind_row <= 10) && add_fixed(fixed, kind_row, column, l.visit, sum);
        } else {
            return false;
        }
    }
    if (!o.exams) return placed;

    // Detail rows by speciality.
    const bool minors = !(l.disp_typ == 1 || l.disp_typ == 3 || l.disp_typ >= 8);
    Num alt = l.sumv2;
    if (o.research && visit_line && l.disp_typ == 9 && l.disp_oplat == 0) alt = Num();
    // A nonzero `sumv2` replaces the sum when the sum is zero, for visits with research hidden,
    // and for type 9 cases. With research hidden, a type 9 stage 1 case with `disp_oplat` 0,
    // `sum_k` 1000 and `sumv2` 800 adds 0 to the fixed rows and 800 to its detail row.
    auto chosen = [&](bool with_in_depth) {
        const bool take_alt =
            alt != Num() && (sum == Num() || (visit_line && !o.research) || (with_in_depth && case_line && l.disp_typ == 9));
        return take_alt ? alt : sum;
    };
    DispRow key;
    key.name = "  " + l.label;
    key.age = l.age;
    key.pct = l.pct;
    key.as_text = true;
    key.disp_typ = l.disp_typ, key.stage = l.disp_level;
    key.minors = minors;
    key.research = in_depth_first && l.disp_oplat == 0;
    key.column = column;
    // `d` must be finished with before the next `detail_row` call, which may move the rows.
    DispRow& d = detail_row(detail, key, true);
    (column == 4 ? d.cases : d.visits) += l.visit;
    d.sum += chosen(true);
    if ((l.disp_typ == 1 || l.disp_typ == 3) && l.student) {
        DispRow s = key;
        s.student = true;
        DispRow& ds = detail_row(detail, s, false);
        (column == 4 ? ds.cases : ds.visits) += l.visit;
        ds.sum += chosen(false);
    }
    if (o.research && in_depth_first && l.disp_oplat == 0 && case_line) {
        DispRow r = key;
        // `cut` is a position in the label, and `key.name` has two spaces in front of it, hence
        // the + 2. A label without the marker is tested apart, because npos + 2 would wrap round
        // to 1.
        const auto cut = l.label.find(cp(" (с доп."));
        r.name = " " + key.name.substr(0, cut == std::string::npos ? std::string::npos : cut + 2);
        r.column = 5;
        r.research = true;
        DispRow& dr = detail_row(detail, r, true);
        dr.cases += l.visit;
        dr.sum += sum;
    }
    return placed;
}

// Builds one string per row from fixed-width fields, so that comparing text compares the fields in
// turn. Fixed rows have column 0 and come before the 4 or 5 of their detail rows: for type 1 at
// stage 1 the keys open with " 10100" and " 10104".
void FSORTDISP(int vid, std::vector<DispRow>& rows) {
    auto key = [vid](const DispRow& r) {
        const std::string tail = upper50(r.name) + r.age + (r.fixed ? std::string() : str(Num(r.pct), 2));
        if (vid == 11)
            return str(Num(r.disp_typ), 2) + str(Num(r.student ? 1 : 0), 1) + str(Num(r.stage), 1) +
                   str(Num(r.research ? 1 : 0), 1) + str(Num(r.column), 1) + tail;
        // Kind 12 puts the stage ahead of the type, so a stage row, type 0, precedes the rows of
        // types 4-6 under it.
        return str(Num(r.minors ? 1 : 0), 1) + str(Num(r.student ? 1 : 0), 1) + str(Num(r.stage), 1) +
               str(Num(r.disp_typ), 2) + str(Num(r.column), 1) + tail;
    };
    std::vector<std::pair<std::string, DispRow>> keyed;
    keyed.reserve(rows.size());
    // The key is complete before the row is emptied: `std::move` is a cast, and the row is moved
    // inside `emplace_back`, after both arguments are evaluated.
    for (auto& r : rows) keyed.emplace_back(key(r), std::move(r));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rows.clear();
    for (auto& [k, r] : keyed) rows.push_back(std::move(r));
}

DispTable disp_table(const std::vector<DispRow>& fixed, const std::vector<DispRow>& detail, int vid, bool exams) {
    std::vector<DispRow> rows;
    // A fixed row is kept for its cases alone; one with visits but no cases is not shown.
    for (const auto& r : fixed)
        if (r.cases != Num()) rows.push_back(r);
    if (exams) {
        rows.insert(rows.end(), detail.begin(), detail.end());
        FSORTDISP(vid, rows);
    }
    DispTable t;
    auto col = [](std::string caption, int width, int dec, bool number) {
        shell::MGCOLUMN c;
        c.caption = std::move(caption);
        c.width = width;
        c.decimals = dec;
        c.show_zero = c.total = number;
        return c;
    };
    t.cols.push_back(col(cp(vid == 11 ? "Вид диспансеризации" : "Вид мед.осмотров"), 40, 0, false));
    for (const char* c : {"Тип", " %"}) {
        shell::MGCOLUMN k = col(cp(c), 3, 0, false);
        k.hide_empty = !exams;
        t.cols.push_back(k);
    }
    t.cols.push_back(col(cp("Кол-во|случ."), 6, 0, true));
    t.cols.push_back(col(cp("Кол-во|посещ."), 6, 0, true));
    t.cols.push_back(col(cp("Сумма,|руб."), 6, 2, true));
    for (auto [caption, den] : {std::pair{"1 случай", 4}, {"1 посещ.", 5}}) {
        shell::MGCOLUMN r = col(cp(caption), 8, 2, false);
        r.ratio = true;
        r.of = {6, den, true};
        t.cols.push_back(r);
    }
    t.groups.push_back({cp("Ср.тариф, руб."), {7, 8}});
    auto ratio = [](Num a, Num b) { return b == Num() ? Num() : (a / b).round(2); };
    auto as_text = [](Num x, int dec) { return Value(text::alltrim(str(x, 14, dec))); };
    const DispRow* prev = nullptr;
    for (const auto& r : rows) {
        // An empty line parts the blocks; a change of stage alone does not.
        if (prev && (prev->disp_typ != r.disp_typ || prev->student != r.student || prev->research != r.research ||
                     prev->column != r.column))
            t.rows.emplace_back(t.cols.size(), Value(std::string()));
        prev = &r;
        std::vector<Value> v;
        v.reserve(8);
        v.emplace_back(r.name);
        const bool blank = r.fixed && exams;
        v.emplace_back(blank ? std::string() : r.age);
        v.push_back(r.fixed ? Value(std::string()) : Value(r.pct));
        const Num r7 = ratio(r.sum, r.cases), r8 = ratio(r.sum, r.visits);
        // Stage rows repeat figures of their kind row, so as numbers they would enter the column
        // totals twice.
        if (r.as_text) {
            v.push_back(as_text(r.cases, 0));
            v.push_back(as_text(r.visits, 0));
            v.push_back(as_text(r.sum, 2));
            v.push_back(as_text(r7, 2));
            v.push_back(as_text(r8, 2));
        } else {
            v.push_back(Value(r.cases, 0));
            v.push_back(Value(r.visits, 0));
            v.push_back(Value(r.sum, 2));
            v.push_back(Value(r7, 2));
            v.push_back(Value(r8, 2));
        }
        t.rows.push_back(std::move(v));
    }
    return t;
}

shell::MGREPORT PRINTDISP(const std::vector<DispRow>& fixed, const std::vector<DispRow>& detail, int vid, bool exams) {
    DispTable t = disp_table(fixed, detail, vid, exams);
    return shell::MYGENER1("|", t.groups, {}, t.cols, t.rows, {}, false);
}

}  // namespace tarvel::reports::totals
