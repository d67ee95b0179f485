/*
 * Builds the rows, the dialog choices and the wording of the one-МО report from the arguments
 * alone, keeping no state between calls. A subtotal row is opened with zeros by STREMPTYN, gathers
 * detail rows through add_into, and is turned into text by CHANGEN_C, after which its sums take no
 * more additions. FILLPRN2 runs this cycle for groups and subgroups, ADDPRN for a whole block of a
 * fund-holder. For the dialog, mo_opening repairs stored values with the same predicates and
 * option lists that govern the form, and the text builders word the resulting choices as titles
 * and messages.
 */
#include "reports/totals/svodlpu_rows.hpp"

#include <algorithm>

#include "platform/text/cp866.hpp"
#include "reports/dialog/titles.hpp"

namespace tarvel::reports::totals {

namespace {

// Literals here are UTF-8 and results are CP866. Names and cell texts are joined without
// conversion, so they must arrive in CP866 already.
std::string cp(const char* utf8) { return text::to_cp866(utf8); }
bool in(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

// `first` is a 1-based column. A cell counts only when its column is a total and both sides are
// still numbers, so blank cells and sums already turned into text are passed over.
void add_into(std::vector<Value>& to, const std::vector<Value>& from, const Cols& cols, std::size_t first) {
    for (std::size_t c = first; c <= cols.size() && c <= from.size() && c <= to.size(); ++c)
        if (cols[c - 1].total && from[c - 1].is_number() && to[c - 1].is_number())
            to[c - 1] = Value(to[c - 1].num() + from[c - 1].num(), cols[c - 1].decimals);
}

// Needs at least one row in `rows`; a last row without cells is left alone.
void label_last(Rows& rows, const std::string& label) {
    if (!rows.back().empty()) rows.back()[0] = Value(label);
}

}  // namespace

// The zeros are what lets add_into sum into the row, since it skips text cells. A non-total column
// is blank only among the first three; from the fourth on it holds 0.
void STREMPTYN(Rows& rows, const Cols& cols) {
    std::vector<Value> row;
    row.reserve(cols.size());
    for (std::size_t i = 0; i < cols.size(); ++i)
        row.push_back(i < 3 && !cols[i].total ? Value(std::string()) : Value(Num(0)));
    rows.push_back(std::move(row));
}

// Call it after the last addition to the row, because the sums become text. A whole 12 prints as
// "12" and 12.5 as "12.50". `nRow` is 1-based, and a number outside the table does nothing.
void CHANGEN_C(Rows& rows, const Cols& cols, std::size_t nRow) {
    if (nRow < 1 || nRow > rows.size()) return;
    auto& row = rows[nRow - 1];
    for (std::size_t c = 2; c <= cols.size() && c <= row.size(); ++c) {
        if (!cols[c - 1].total || !row[c - 1].is_number()) continue;
        const Num x = row[c - 1].num();
        const bool whole = x == Num(x.to_int());
        row[c - 1] = Value(text::alltrim(whole ? str(x, 7) : str(x, 14, 2)));
    }
}

void empty_row(Rows& rows, const Cols& cols) { rows.emplace_back(cols.size(), Value(std::string())); }

// Rows must come ordered by group, then subgroup: a value that returns later opens a new subtotal.
// Cell numbers are 1-based, and 0 for `sub_cell` or `place_cell` switches that level off. No input
// rows give an empty result.
Rows FILLPRN2(const Rows& rows, const Cols& cols, int group_cell, int place_cell, int sub_cell) {
    Rows out;
    // Positions are kept rather than references, because `out` grows and may move its rows while a
    // subtotal is open.
    std::size_t group_row = 0, sub_row = 0;  // 1-based rows of the open subtotals, 0 none
    // Unset differs from an empty value, so the first row opens a group even when its group cell
    // is blank.
    std::optional<Value> group, sub;
    std::optional<long> place;
    auto cell = [](const std::vector<Value>& r, int n) {
        return n >= 1 && static_cast<std::size_t>(n) <= r.size() ? r[static_cast<std::size_t>(n - 1)] : Value(std::string());
    };
    auto close_sub = [&] {
        if (sub_row == 0) return;
        CHANGEN_C(out, cols, sub_row);
        empty_row(out, cols);
        sub_row = 0;
    };
    auto close_group = [&] {
        // The subgroup closes first, so that its sums are formatted before the group ends and a
        // new group starts with none open.
        close_sub();
        if (group_row == 0) return;
        CHANGEN_C(out, cols, group_row);
        empty_row(out, cols);
        group_row = 0;
    };
    for (const auto& r : rows) {
        const Value g = cell(r, group_cell);
        if (!group || !g.exact_equals(*group)) {
            close_group();
            STREMPTYN(out, cols);
            label_last(out, g.is_text() ? g.text() : g.display());
            group_row = out.size();
            empty_row(out, cols);
            group = g;
            // Forgetting the subgroup and place makes the next group open its own subtotal and
            // repeat the place 9 heading, even when it starts with the values the last one ended
            // on.
            sub.reset();
            place.reset();
        }
        if (sub_cell > 0) {
            const Value s = cell(r, sub_cell);
            if (!sub || !s.exact_equals(*sub)) {
                close_sub();
                STREMPTYN(out, cols);
                label_last(out, " -" + (s.is_text() ? s.text() : s.display()));
                sub_row = out.size();
                sub = s;
            }
        }
        if (place_cell > 0) {
            const Value p = cell(r, place_cell);
            const long pl = p.is_number() ? static_cast<long>(p.num().to_int()) : 0;
            // The heading appears on entering place 9: places 5, 9, 9 give it once, before the
            // second row. An unset place also counts as different from 9.
            if (pl == 9 && place != 9) {
                empty_row(out, cols);
                empty_row(out, cols);
                label_last(out, cp(" --Пролеч.с реанимацией--"));
                empty_row(out, cols);
            }
            place = pl;
        }
        std::vector<Value> copy = r;
        if (!copy.empty()) copy[0] = Value("  " + (r[0].is_text() ? r[0].text() : r[0].display()));
        // Group and subgroup are both fed from the detail row, so the group total does not depend
        // on when a subgroup closes.
        if (group_row) add_into(out[group_row - 1], r, cols, 2);
        if (sub_row) add_into(out[sub_row - 1], r, cols, 2);
        out.push_back(std::move(copy));
    }
    close_group();
    return out;
}

// Appends one block to `out`, ruled off from what is already there. Sums start at `first_number`,
// but never before column 2, which keeps the label intact. Subtotals that FILLPRN2 has formatted
// are text by now, so the block total does not count them a second time.
void ADDPRN(int block, Rows& out, const Rows& rows, const Cols& cols, bool holder, bool block3_header,
            int first_number) {
    if (!out.empty()) {
        empty_row(out, cols);
        empty_row(out, cols);
        // The rule is as wide as the first column; no columns or a negative width give an empty
        // one.
        label_last(out, std::string(static_cast<std::size_t>(std::max(cols.empty() ? 0 : cols[0].width, 0)), '-'));
        empty_row(out, cols);
    }
    std::size_t head = 0;
    if (holder && (block != 3 || block3_header)) {
        static const char* const names[] = {"МО-Фондодержатель", "МО-Исполнитель", "Незастрахованные"};
        STREMPTYN(out, cols);
        label_last(out, cp(names[std::clamp(block, 1, 3) - 1]));
        head = out.size();
        empty_row(out, cols);
    }
    for (const auto& r : rows) {
        if (head) add_into(out[head - 1], r, cols, static_cast<std::size_t>(std::max(first_number, 2)));
        out.push_back(r);
    }
    if (head) CHANGEN_C(out, cols, head);
}

// Places 4, 14, 5, 15 and 9 are hospital; a place not listed here falls to polyclinic.
int mo_kind(int place) {
    if (place == 10) return 3;
    if (place == 20) return 4;
    if (in(place, {4, 14, 5, 15, 9})) return 2;
    return 1;
}

// Both attachment bounds are inclusive. They compare as text, which follows the calendar only
// while they share the year-and-month form of `ym`.
bool fund_holder(long master, long nor_pay, const std::string& ym, const std::string& cbegattach,
                 const std::string& cendattach) {
    return master != 0 && nor_pay == 2 && cbegattach <= ym && ym <= cendattach;
}

// The numbers match the headings in ADDPRN. Attachment is tested first, so a holder's own attached
// patient stays in block 1 even with `nppsmo` 0; one attached elsewhere goes to 3 with 0 and to 2
// otherwise.
int mo_block(bool holder, long attach, long mo, long nppsmo) {
    if (!holder || attach == mo) return 1;
    return nppsmo == 0 ? 3 : 2;
}

// The upper bound is exclusive: "202009" still splits, "202010" does not.
bool status_split(const std::string& cbegstatus, const std::string& ym) { return cbegstatus <= ym && ym < "202010"; }

// A quarter overrides the given months: 2 gives 4 to 6. Outside 1-4 the months return unchanged.
std::pair<int, int> para_months(int kvart, int beg, int end) {
    if (kvart >= 1 && kvart <= 4) return {3 * kvart - 2, 3 * kvart};
    return {beg, end};
}

ReportValues mo_defaults(const std::string& year) {
    ReportValues v;
    v.beg = v.end = v.kvart = v.typ = 0;
    v.vidoth = year >= "2014" ? 3 : 1;
    v.vidfin = 1, v.vidved = 1, v.vidsmp = 2, v.viddog = 2, v.vidext = 0, v.vidreg = 0, v.vidtar = 1;
    v.vidmz = 0, v.vidcateg = 0;
    return v;
}

bool shows_vidtar(const MoEnv& e) { return e.year >= "2011" && e.year <= "2013"; }
bool shows_vidmz(const MoEnv& e) { return e.ym >= "201204"; }
bool shows_vidved(const MoEnv& e) { return e.kind == 1 && e.cbegpens <= e.ym && e.ym <= e.cendpens; }
bool shows_ident(const MoEnv& e) {
    return e.year < "2014" && in(e.kind, {1, 2}) && e.cbegident <= e.ym && e.ym <= e.cendident;
}
// This and vidext_editable lock each other: `vidoth` is fixed while `vidext` is set, and `vidext`
// opens only while `vidoth` has its default for the year.
bool vidoth_editable(const MoEnv&, const ReportValues& v) { return v.vidext == 0; }
bool vidtar_editable(const MoEnv& e) { return e.kind != 3 || e.purpose == "20" || e.year >= "2013"; }
bool viddog_editable(const ReportValues& v) { return v.vidfin == 1 && v.vidsmp == 2; }
bool vidext_editable(const MoEnv& e, const ReportValues& v) { return v.vidoth == (e.year >= "2014" ? 3 : 1); }
bool vidreg_editable(const ReportValues& v) { return v.vidext == 1; }
bool vidcateg_editable(const ReportValues& v) { return v.typ != 0; }

// Outside paraclinic 2011 gives codes 1, 2, 3, 2012 gives 1 to 5 and 2013 gives 1 and 4.
// Paraclinic gets 1 alone in 2011, and 1 and 4 in 2012.
std::vector<Option> vidtar_options(const MoEnv& e) {
    const bool para = e.kind == 3;
    std::vector<Option> out{{1, cp("Тер.программе"), true}};
    if (e.year <= "2012" && !para) {
        out.push_back({2, cp("Программе модернизации"), true});
        out.push_back({3, cp("Тер.пр-ме + ПМ"), true});
    }
    if (e.year >= "2012") out.push_back({4, cp("Тер.пр-ме + однокан.фин."), true});
    if (e.year == "2012" && !para) out.push_back({5, cp("ТП + ПМ + ОКФ"), true});
    return out;
}

// The same codes mean different things before and from 2014, so texts must test the year before
// wording `vidoth`.
std::vector<Option> vidoth_options(const MoEnv& e) {
    if (e.year >= "2014")
        return {{1, cp("по МП,оказанной в отч.периоде"), true},
                {2, cp("по МП,оказанной ранее отч.пер."), true},
                {3, cp("по р/вед"), true}};
    return {{1, cp("по расч.вед."), true}, {2, cp("по идентифицированным"), true}, {3, cp("по р/вед + идент."), true}};
}

// Order matters: a field is settled before those that depend on it, as `kvart` before the months,
// `typ` before `vidcateg`, `vidfin` and `vidsmp` before `viddog`, and `vidext` before `vidreg`.
ReportValues mo_opening(const std::optional<ReportValues>& stored, const MoEnv& e) {
    const ReportValues def = mo_defaults(e.year);
    ReportValues v = stored ? *stored : def;
    // A stored row is outside input: a value the form could not give is not taken.
    auto fit = [](int& x, int lo, int hi, int d) {
        if (x < lo || x > hi) x = d;
    };
    fit(v.kvart, 0, 4, def.kvart);
    // Months are checked only without a quarter. The pair 0 and 0 means none chosen and is kept.
    if (v.kvart == 0 && !(v.beg == 0 && v.end == 0) && !end_month_ok(v.beg, v.end)) v.beg = v.end = 0;
    fit(v.typ, 0, 2, def.typ);
    fit(v.vidcateg, 0, 4, def.vidcateg);
    if (v.typ == 0) v.vidcateg = 0;
    fit(v.vidfin, 1, 3, def.vidfin);
    fit(v.vidsmp, 1, 2, def.vidsmp);
    fit(v.viddog, 1, 2, def.viddog);
    fit(v.vidved, 1, 2, def.vidved);
    fit(v.vidmz, 0, 3, def.vidmz);
    fit(v.vidext, 0, 1, def.vidext);
    fit(v.vidreg, 0, 1, def.vidreg);
    // A stored code may belong to another year: 2 opened in 2013, where the list holds 1 and 4,
    // goes back to 1.
    const auto tars = vidtar_options(e);
    if (!shows_vidtar(e) || std::none_of(tars.begin(), tars.end(), [&](const Option& o) { return o.code == v.vidtar; }))
        v.vidtar = def.vidtar;
    // What a field that is not shown would choose does not apply.
    if (!shows_vidved(e)) v.vidved = 1;
    if (!viddog_editable(v)) v.viddog = def.viddog;
    // Every opening.
    v.vidoth = e.year >= "2014" ? 3 : 1;
    if (e.kind != 2 || !e.lextmain) v.vidext = 0;
    if (v.vidext == 0) v.vidreg = 0;
    return v;
}

std::string mo_month(int month) { return month_title(month); }

namespace {

const char* kind_name(int kind) {
    switch (kind) {
    case 2: return "по стационару";
    case 3: return "по параклинике";
    case 4: return "по скорой помощи";
    default: return "по поликлинике";
    }
}
std::string avidfin(int vidfin) {
    static const char* const n[] = {"застрахованных", "незастрахованных", "всех"};
    return cp(n[std::clamp(vidfin, 1, 3) - 1]);
}
// The text brings its own leading comma, so callers append it unconditionally. Value 2 and values
// outside 0-3 add nothing.
std::string volumes_part(int vidmz) {
    static const char* const n[] = {"в рамках МЗ", "сверх МЗ", "все(кроме дог.ГПХ)", "по дог.ГПХ"};
    return vidmz == 2 || vidmz < 0 || vidmz > 3 ? std::string() : ", " + cp(n[vidmz]);
}
// Codes 4 and 5 are the choices that include single-channel financing.
std::string single_part(int vidtar) { return vidtar >= 4 ? cp(", включая однокан.фин-ние") : std::string(); }
std::string ext_part(const MoTexts& t) {
    if (t.vidext != 1) return {};
    return cp("(иногородние") + (t.vidreg == 1 ? cp(",б/з др.регионов и безадресных") : std::string()) + ")";
}

}  // namespace

std::string avidfin_text(int vidfin) { return avidfin(vidfin); }
std::string volumes_text(int vidmz) { return volumes_part(vidmz); }
std::string single_text(int vidtar) { return single_part(vidtar); }

std::string empty_message(const MoTexts& t) {
    static const char* const kinds[] = {"по расч.ведомости", "по идентифицированным", "по р/вед. и идент."};
    std::string s = cp("Сообщение|Нет данных за ") + mo_month(t.month) + " " + t.year + cp("г.") + "|" +
                    cp(" по МО: ") + t.name + "|(";
    if (t.vidext == 1)
        s += cp("по иногородним") + (t.vidreg == 1 ? cp("(б/з др.регионов и безадресных)") : std::string()) + ",";
    s += cp(kind_name(t.kind)) + ", " + avidfin(t.vidfin) + ", " + cp(kinds[std::clamp(t.vidoth, 1, 3) - 1]) +
         volumes_part(t.vidmz) + single_part(t.vidtar) + ")";
    return s;
}

// Gives title, period and selection. From 2014 `vidoth` 3 adds nothing to the title; before that 2
// replaces its opening words and 3 adds a suffix.
std::vector<std::string> header_lines(const MoTexts& t) {
    std::string first;
    if (t.year >= "2014") {
        first = cp("Отчет по МО");
        if (t.vidoth != 3)
            first += cp(" (по МП,оказанной ") + cp(t.vidoth == 1 ? "в отч.периоде)" : "ранее отч.пер.)");
        first += ext_part(t);
    } else {
        first = cp(t.vidoth == 2 ? "Идентифицированные" : "Отчет по МО") + ext_part(t);
        if (t.vidoth == 3) first += cp("(с идент.)");
    }
    first += " : " + t.name;
    return {first, cp("Период времени: ") + mo_month(t.month) + " " + t.fileyear + cp(" г."),
            "(" + cp(kind_name(t.kind)) + ", " + avidfin(t.vidfin) + volumes_part(t.vidmz) + single_part(t.vidtar) +
                ")"};
}

std::string insurer_line(const MoTexts& t, const char* kind_short) {
    return "(" + cp(kind_short) + ", " + avidfin(t.vidfin) + cp(", в разрезе СМП") + volumes_part(t.vidmz) +
           single_part(t.vidtar) + ")";
}

std::string pens_refusal(const std::string& name) {
    return cp("Сообщение|Субсидии на доп.оплату мед.услуг, оказанных застрах.нераб.пенсионерам,|для самостоятельных "
              "стоматологий не предоставляются !|МО: ") +
           name;
}

std::vector<std::string> pens_header_lines(const MoTexts& t) {
    return {cp("Отчет по МО : ") + t.name, cp("Период времени: ") + mo_month(t.month) + " " + t.fileyear + cp(" г."),
            cp("(по пол-ке по застрах.нераб.пенсионерам, фин-ние ч/з Dedov-Iruzuz)")};
}

std::string pens_empty_message(const MoTexts& t) {
    return cp("Сообщение|Нет данных за ") + mo_month(t.month) + " " + t.year + cp("г.") + "|" + cp(" по МО: ") +
           t.name + "|" + cp("(по пол-ке по застрах.нераб.пенсионерам, фин-ние ч/з Dedov-Iruzuz)");
}

// Overwrites the first lines of `doc`, so the caller must leave as many free at the top as `head`
// has. Widths are taken beforehand over both, centring the heading on the widest line; a shorter
// `doc` is extended.
void set_head(std::vector<std::string>& doc, const std::vector<std::string>& head) {
    std::size_t width = 0;
    for (const auto& l : doc) width = std::max(width, shell::printed_width(l));
    for (const auto& h : head) width = std::max(width, shell::printed_width(h));
    if (doc.size() < head.size()) doc.resize(head.size());
    for (std::size_t i = 0; i < head.size(); ++i) doc[i] = text::padc(head[i], width);
}

}  // namespace tarvel::reports::totals
