// The polyclinic and stationary statements: the per-capita sections of a fund-holder МО, one table per group
// of lines, and the register of money per financing key and insurer.
#include <algorithm>
#include <map>
#include <optional>

#include "intake/reception/periods.hpp"
#include "intake/settlement/kit.hpp"
#include "intake/settlement/settlement.hpp"
#include "platform/text/cp866.hpp"
#include "shell/finans.hpp"
#include "shell/util.hpp"

namespace tarvel::intake {

using namespace settlement;
using shell::MGCOLUMN;
using shell::MGGROUP;

namespace {

// Texts compared with the lines' bytes.
const std::string kDay = cp("Д"), kCovid = cp("К"), kTreat = cp("Л");

// The values of a line that the tables use.
struct V {
    // A reference to the caller's row, which each_line reuses for the next line, so a V is built
    // inside the visit and must not outlive it. Members are initialised in declaration order: tags
    // must stay above eko, purpose above day and obr above tar1, because the later initialisers
    // read the earlier members.
    const Line& l;
    std::string_view tags;
    // kind is clamped to 0..3 because the fillers turn it into a column offset among the four
    // column sets captioned by kEarlier. A PR_NOV of 7 counts as 3 and a negative one as 0;
    // unclamped, the offset could reach columns of another meaning or run past the row's cells.
    long place, over_base, disp, kind;
    bool obr;
    std::string_view purpose;
    // earlier depends on nothing but a filled DATE_LECH; kind matters to the fillers once earlier
    // is true, since a PR_NOV of 0 is itself a valid kind.
    bool day, earlier, eko;
    // mi and mb both include SUMD1_V and differ in their base. With SUM_K 90, SUMMA 100 and
    // SUMD1_V 20, mi is 110 and mb is 120. travel is in neither, so a filler adds it where a
    // column needs it. tar1 is forced to 0 for an obr line without DATE_TAR, whatever TAR1_S
    // holds.
    Num visit, mi, mb, travel, tar1, tar2, sumd1;
    V(Reception& r, const Line& line)
        : l(line),
          tags(tags_of(r, line.i(f::NPPDOCTOR))),
          place(line.i(f::PLACE)),
          over_base(line.i(f::OVER_BASE)),
          disp(line.i(f::DISP_TYP)),
          kind(std::clamp(line.i(f::PR_NOV), 0L, 3L)),
          obr(line.i(f::OBR_VIS) == 1),
          purpose(rtrim_view(line.t(f::PURPOSE))),
          day(purpose == kDay),
          earlier(!line.d(f::DATE_LECH).empty()),
          eko(has(tags, "{EKO=1}")),
          visit(line.n(f::VISIT)),
          mi(line.n(f::SUM_K) + line.n(f::SUMD1_V)),
          mb(line.n(f::SUMMA) + line.n(f::SUMD1_V)),
          travel(line.n(f::SUMD2_V)),
          tar1(obr && line.d(f::DATE_TAR).empty() ? Num(0) : line.n(f::TAR1_S)),
          tar2(line.n(f::TAR2_S)),
          sumd1(line.n(f::SUMD1_V)) {}
    // Needs both tags, and the value after DIAL= does not matter. Such lines are kept out of the
    // group tables and of section II, but they still reach the register.
    bool dialysis_service() const { return has(tags, "{DIAL=") && has(tags, "{KPG=0}"); }
    // Dispensary summary specialties, and the split of the dispensary types.
    bool disp_summary() const { return has(tags, "DISP_TYP") && !has(tags, "DETAIL"); }
    // The complement of disp_summary among lines with a DISP_TYP: a line with a nonzero disp is
    // either a summary or an exam, so its visits go either to the case column or to the exam
    // column beside it.
    bool disp_exam() const { return disp != 0 && !disp_summary(); }
    // Together with med_exam this splits the types: 1, 2 and 7 upwards here, 3 to 6 there. Type 0
    // falls in neither, and the fillers rely on that to get column 0, meaning no column.
    bool dispensarisation() const { return disp == 1 || disp == 2 || disp >= 7; }
    bool med_exam() const { return disp >= 3 && disp <= 6; }
    // The purpose must match first; then 939 and 940 count under any model, while the other codes
    // count within the range of their model. KSG_SLUCH 73 counts under MODEL_ID 11 (73 to 77) but
    // not under 12, whose range starts at 77.
    bool covid() const {
        const long m = l.i(f::MODEL_ID), k = l.i(f::KSG_SLUCH);
        if (purpose != kCovid) return false;
        return (m >= 12 && k >= 77 && k <= 81) || k == 939 || k == 940 || (m == 11 && k >= 73 && k <= 77) ||
               (m == 10 && k >= 72 && k <= 76);
    }
};

// A table being filled: its columns, groups and rows.
struct Table {
    // Must stay declared before rows: the constructor moves its argument into cols and then sizes
    // rows from cols.size(), which works because members are initialised in this order.
    std::vector<MGCOLUMN> cols;
    // Column ranges are 1-based and inclusive, counted over cols with the name as column 1. The
    // ranges in low lie inside ranges of up, so inserting a column means shifting both lists and
    // the numbers in the matching fill function.
    std::vector<MGGROUP> up, low;
    Rows rows;
    explicit Table(std::vector<MGCOLUMN> c) : cols(std::move(c)), rows(cols.size()) {}
    // column is 1-based as in the groups, and 2 is the first number. The row of the line's key and
    // insurer is made even when v is zero, so an insurer whose sums are all zero still gets a row.
    void add(const Line& l, int column, Num v) { rows.add(l, column, v); }
    // A table that received no line leaves the document untouched, title included, so callers
    // print without checking first.
    void print(std::vector<std::string>& doc, const std::string& title) {
        if (rows.empty()) return;
        table(doc, title, up, low, cols, rows.grouped(cols));
    }
};

// Indexed by V::kind. These stay UTF-8 and are converted with cp where a caption is built, unlike
// the constants below, which are converted once at start-up.
const char* const kEarlier[4] = {
    "В т.ч. по|досылке МП,|оказанной ранее|отч.периода", "В т.ч. по|коррект. МП,|оказанной ранее|отч.периода",
    "В т.ч. по повторно|поданным записям,|снятым ранее с оплаты",
    "В т.ч. по повторно|поданным записям,|оплаченным ранее и|снятым с оплаты|на повторном МЭК"};
const std::string kName = cp("Наименование СМО / СМП");
const std::string kTravel = cp("по доп.|тарифу|на оплату|проезда|диализ.|больных");
const std::string kTar1 = cp("по доп.|тарифу|из средств|МБТ ФФОМС|(индикат.)");

// ---------------------------------------------------------------- polyclinic

Table polyclinic_table(bool executors, bool eko_and_other, int year) {
    // Without executor visits the columns built with hs may hide when empty; with them they are
    // shown even if empty. The flag comes from the whole statement, so the tables of one statement
    // agree on it.
    const char* hs = executors ? "ZT" : "ZTH";
    // The order here is the numbering that fill_polyclinic writes to: 2 to 5 clinic visits, 6 to
    // 11 dispensary and medical exams, 12 to 14 home, 15 to 17 sums, 18 to 22 day stay, 23 to 26
    // in-vitro, 27 to 31 totals, 32 and 33 dialysis.
    std::vector<MGCOLUMN> c = {col(kName, 33, 0, ""),
                               col(cp("Пос.|л.-д."), 5, 0, hs),
                               col(cp("Обр."), 5, 0, "ZTH"),
                               col(cp("Случ.|леч.|с|диал."), 5, 0, "ZTH"),
                               col(cp("Пос.|проф."), 5, 0, hs),
                               col(cp("Случ."), 7, 0, "ZTH"),
                               col(cp("Пос./|исслед."), 7, 0, "ZTH"),
                               col(cp("Случ."), 7, 0, "ZTH"),
                               col(cp("Пос./|исслед."), 7, 0, "ZTH"),
                               col(cp("Случ."), 5, 0, "ZTH"),
                               col(cp("Пос./|исслед."), 5, 0, "ZTH"),
                               col(cp("Пос.|л.-д."), 5, 0, hs),
                               col(cp("Обр."), 5, 0, "ZTH"),
                               col(cp("Пос.|проф."), 5, 0, hs),
                               col(cp("б/инд"), 7, 2, hs),
                               col(cp("с/инд"), 7, 2, hs),
                               col(kTravel, 9, 2, "ZTH"),
                               col(cp("Дневной"), 5, 0, "ZTH"),
                               col(cp("На дому"), 5, 0, "ZTH"),
                               col(cp("б/инд"), 7, 2, "ZTH"),
                               col(cp("с/инд"), 7, 2, "ZTH"),
                               col(kTravel, 9, 2, "ZTH"),
                               col(cp("Случ."), 5, 0, "ZTH"),
                               col(cp("б/инд"), 7, 2, "ZTH"),
                               col(cp("с/инд"), 7, 2, "ZTH"),
                               col(cp("в части|доп.|затрат"), 7, 2, "ZTH"),
                               col(cp("б/инд"), 7, 2, "ZT"),
                               col(cp("с/инд"), 7, 2, "ZT"),
                               col(kTravel, 9, 2, "ZTH"),
                               col(kTar1, 10, 2, "ZTH"),
                               col(cp("всего|с/инд"), 7, 2, "ZTH"),
                               col(cp("В т.ч.|сумма за|услуги|диализа|в ДС"), 8, 2, "ZTH"),
                               col(cp("В т.ч.|сумма за|услуги|диализа|в пол."), 8, 2, "ZTH")};
    // Columns 34 to 45, three for each kind: visits, then the sum on the mb base, then the sum on
    // the mi base. Kind 2 therefore owns 40, 41 and 42.
    for (int k = 0; k < 4; ++k) {
        c.push_back(col(cp("Посещ/|случ."), 6, 0, "ZTH"));
        c.push_back(col(cp("б/инд"), 7, 2, "ZTH"));
        c.push_back(col(cp("с/инд"), 7, 2, "ZTH"));
    }
    // Columns 46 and 47, filled from the lines whose OVER_MZ is 5; the three columns after them,
    // 48 to 50, take exams that are not counted in columns 7, 9 and 11.
    for (const char* s : {"Диспанс.", "Мед.осм."}) c.push_back(col(cp(s), 7, 0, "ZTH"));
    for (const char* s : {"Кроме того|отказы от|осм./иссл.|в оплач.сл.|диспанс.",
                          "Кроме того|отказы от|осм./иссл.|в оплач.сл.|мед.осм.",
                          "Кроме того|кол-во|осм./иссл.,|выполненных|ранее и/или|вне дисп."})
        c.push_back(col(cp(s), 11, 0, "ZTH"));
    c.push_back(col(cp("В т.ч.|сумма за|неотлож.|МП"), 8, 2, "ZTH"));
    c.push_back(col(cp("Посещ"), 5, 0, "ZTH"));
    c.push_back(col(cp("Обращ"), 5, 0, "ZTH"));
    c.push_back(col(cp("Сумма"), 8, 2, "ZTH"));
    // Six pairs of count and sum, columns 55 to 66, each written by one call of the pair helper in
    // fill_polyclinic; the order of the captions has to follow the calls.
    for (const char* s : {"Случ.", "Посещ", "Посещ", "Посещ", "Случ.", "Обр."}) {
        c.push_back(col(cp(s), 5, 0, "ZTH"));
        c.push_back(col(cp("Сумма"), 8, 2, "ZTH"));
    }
    Table t(std::move(c));
    t.up = {grp(cp("Поликлиника"), 2, 11),
            grp(cp("На дому"), 12, 14),
            grp(cp("Сумма"), 15, 17),
            grp(cp("Стационар в поликлинике") + (eko_and_other ? cp("(кроме ЭКО)") : std::string()), 18, 22),
            grp(cp("ЭКО"), 23, 26),
            grp(cp("Итого"), 27, 31)};
    // Must match the loop that made the columns: k = 0 covers 34 to 36 and k = 3 covers 43 to 45.
    for (int k = 0; k < 4; ++k) t.up.push_back(grp(cp(kEarlier[k]), 34 + 3 * k, 36 + 3 * k));
    t.up.push_back(grp(cp("Кроме того|незаконч.случаев"), 46, 47));
    t.up.push_back(grp(cp("В т.ч. по МП,оказан.|пациентам с заболев.|и(или) подозрен. на|заболеван. COVID-19|(БП ОМС)"), 52, 54));
    t.up.push_back(grp(cp("В т.ч.|ЭКО|криоперенос|в ДС|(сверх БП ОМС)"), 55, 56));
    t.up.push_back(grp(cp("В т.ч. по|мед.реабилитации|по тарифу|за компл.|посещение"), 57, 58));
    t.up.push_back(grp(cp("В т.ч. по|дисп.наблюдению|по тарифу|за компл.|посещение"), 59, 60));
    t.up.push_back(grp(cp("В т.ч. школа|сахарного|диабета|по тарифу|за компл.|посещение"), 61, 62));
    // The year changes the caption alone; the columns and the lines that feed them, those with
    // OVER_BASE 10 or 12, are the same in both cases.
    t.up.push_back(grp(year < 2024 ? cp("В т.ч.|по профилям|'Онкология',|'Радиология'|в ДС|(сверх БП ОМС)")
                                   : cp("В т.ч.|по профилю|'Онкология'|лек.тер.ЗНО|(кроме лимф.и|кров.тканей)|в ДС|(сверх БП ОМС)"),
                       63, 64));
    t.up.push_back(grp(cp("В т.ч.|ЭКО|криоперенос|в АПП|(сверх БП ОМС)"), 65, 66));
    t.low = {grp(cp("Диспансеризация|по тарифу|за зак.случ."), 6, 7), grp(cp("Диспансеризация|по тарифу|за осм./иссл."), 8, 9),
             grp(cp("Мед.осмотры"), 10, 11)};
    // Sub-headings over the money columns. The day stay has three of them, 20 to 22, because of
    // its travel column; each earlier-period set has two, for example 35 and 36.
    for (int from : {20, 35, 38, 41, 44}) t.low.push_back(grp(cp("Сумма"), from, from + (from == 20 ? 2 : 1)));
    return t;
}

// Adds one line to many columns at once: exclusive choices by place and purpose, totals that take
// every line, and "of which" columns that repeat amounts already counted. Summing a whole row
// would therefore count money more than once. extras must be the flag of the whole statement, not
// of the line.
void fill_polyclinic(Table& t, const V& v, bool extras) {
    const Line& l = v.l;
    const bool leech = v.purpose == kTreat, spec1 = l.i(f::SPEC1_T) == 1;
    if (v.place != 6) {
        // Place 1 uses the clinic columns and any other place reaching this branch the home ones,
        // so an obr treatment line lands in column 3 for place 1 and in 13 for place 2.
        const int base = v.place == 1 ? 0 : 10;  // home visits: columns 12 to 14
        if (leech && v.obr) t.add(l, 3 + base, v.visit);
        else if (leech && !spec1) t.add(l, v.place == 1 ? 2 : 12, v.visit);
        // Lines with a dispensary type are left out here because the block for columns 6 to 11
        // counts them; without the test they would be counted twice.
        if (!leech && v.disp == 0) t.add(l, v.place == 1 ? 5 : 14, v.visit);
    }
    // Treatment lines with SPEC1_T 1 that are not obr were skipped for columns 2 and 12 above, and
    // their visits are counted here instead. Their SUMD1_V goes to column 33; the day-stay branch
    // uses 32 for the same amount.
    if (leech && spec1 && v.place != 6) {
        t.add(l, 4, v.visit);
        t.add(l, 33, v.sumd1);
    }
    // OVER_MZ 5 is held back for columns 46 and 47. c is the case column: 10 for medical exams, 6
    // or 8 by DISP_OPLAT, 0 for none. A summary line adds at c, an exam at c + 1: type 2 with
    // DISP_OPLAT 1 gives 6 for the summary and 7 for an exam. Exams with P_OTK or DISP_PRE set
    // stay out.
    if (v.disp != 0 && l.i(f::OVER_MZ) != 5) {
        const int c = v.med_exam() ? 10 : v.dispensarisation() ? (l.i(f::DISP_OPLAT) == 1 ? 6 : 8) : 0;
        if (c && v.disp_summary()) t.add(l, c, v.visit);
        if (c && v.disp_exam() && l.i(f::P_OTK) == 0 && l.i(f::DISP_PRE) == 0) t.add(l, c + 1, v.visit);
    }
    if (v.place != 6 && v.place != 7) {
        t.add(l, 15, v.mb);
        t.add(l, 16, v.mi);
        t.add(l, 17, v.travel);
    }
    // Day-stay money has its own columns, split by eko, so the sums of the clinic, the day stay
    // and in-vitro care do not overlap and column 28 is the sum of 16, 21 and 25.
    if (v.place == 6 && !v.eko) {
        t.add(l, v.day ? 18 : 19, v.visit);
        t.add(l, 20, v.mb);
        t.add(l, 21, v.mi);
        t.add(l, 22, v.travel);
        t.add(l, 32, v.sumd1);
    }
    if (v.place == 6 && v.eko) {
        t.add(l, 23, v.visit);
        t.add(l, 24, l.n(f::SUMMA));
        t.add(l, 25, v.mi);
    }
    // Taken by every line, whatever its place. Travel is not included; it enters with column 31.
    t.add(l, 27, v.mb);
    t.add(l, 28, v.mi);
    // Without extras, columns 29 to 31 get nothing and their H flag hides them. Filling them
    // regardless would print column 31 as a copy of column 28.
    if (extras) {
        t.add(l, 29, v.travel);
        t.add(l, 30, v.tar1);
        t.add(l, 31, v.mi + v.travel + v.tar1);
    }
    // kind shifts the set by three columns: kind 0 writes 34 to 36, kind 3 writes 43 to 45. Travel
    // is added to both sums here, although columns 27 and 28 leave it out.
    if (v.earlier) {
        t.add(l, 34 + 3 * static_cast<int>(v.kind), v.visit);
        t.add(l, 35 + 3 * static_cast<int>(v.kind), v.mb + v.travel);
        t.add(l, 36 + 3 * static_cast<int>(v.kind), v.mi + v.travel);
    }
    // The counterpart of the OVER_MZ test above: these summary lines were kept out of columns 6, 8
    // and 10 and are counted here alone.
    if (l.i(f::OVER_MZ) == 5 && v.disp_summary()) {
        if (v.dispensarisation()) t.add(l, 46, v.visit);
        if (v.med_exam()) t.add(l, 47, v.visit);
    }
    // Exams with P_OTK set, which the c + 1 columns refused. This test and the next are
    // independent, so an exam with P_OTK set and DISP_PRE 1 is counted in both places.
    if (v.disp_exam() && l.i(f::P_OTK) != 0) t.add(l, v.med_exam() ? 49 : 48, v.visit);
    if (v.disp_exam() && l.i(f::DISP_PRE) == 1) t.add(l, 50, v.visit);
    if (has(v.tags, "{NEOTLOG=1}")) t.add(l, 51, v.mi);
    if (has(v.tags, "{DS1_ITOG=U07")) {
        if (v.obr) {
            t.add(l, 53, v.visit);
            t.add(l, 54, v.mi);
        } else {
            t.add(l, 52, v.visit);
        }
    }
    // Writes the visits at c and the mi sum at c + 1, the layout shared by the pairs 55 to 66. The
    // conditions below do not exclude one another, so one line may feed several pairs.
    auto pair = [&](int c) {
        t.add(l, c, v.visit);
        t.add(l, c + 1, v.mi);
    };
    if (v.eko && v.over_base == 9) pair(55);
    if (has(v.tags, "{REABIL=2")) pair(57);
    if (has(v.tags, "{DN=2")) pair(59);
    if (has(v.tags, "{SCHOOL_DIAB=1")) pair(61);
    if (v.place == 6 && (v.over_base == 10 || v.over_base == 12)) pair(63);
    if (v.obr && v.over_base == 11) pair(65);
}

Table dental_table() {
    // Twelve fixed columns, then four earlier-period sets at 13 to 24, then 25 to 28 for OVER_BASE
    // 8. fill_dental writes by these numbers.
    std::vector<MGCOLUMN> c = {col(kName, 33, 0, ""),
                               col(cp("Посещ"), 5, 0, "ZT"),
                               col(cp("в т.ч.|по|диспан."), 7, 0, "ZTH"),
                               col(cp("в т.ч.|по|мед.осм"), 7, 0, "ZTH"),
                               col(cp("УЕТ"), 5, 2, "ZT"),
                               col(cp("в т.ч.|по|диспан."), 7, 2, "ZTH"),
                               col(cp("в т.ч.|по|мед.осм"), 7, 2, "ZTH"),
                               col(cp("Обр."), 5, 0, "ZTH"),
                               col(cp("б/инд"), 7, 2, "ZT"),
                               col(cp("с/инд"), 7, 2, "ZT"),
                               col(kTar1, 10, 2, "ZTH"),
                               col(cp("всего|с/инд"), 7, 2, "ZTH")};
    // Unlike the polyclinic sets, the first column of each set holds UET_ALL units, not visits,
    // hence its two decimals.
    for (int k = 0; k < 4; ++k) {
        c.push_back(col(cp("УЕТ"), 5, 2, "ZTH"));
        c.push_back(col(cp("б/инд"), 7, 2, "ZTH"));
        c.push_back(col(cp("с/инд"), 7, 2, "ZTH"));
    }
    c.push_back(col(cp("Посещ"), 5, 0, "ZTH"));
    c.push_back(col(cp("УЕТ"), 5, 2, "ZTH"));
    c.push_back(col(cp("Обращ"), 5, 0, "ZTH"));
    c.push_back(col(cp("Сумма"), 8, 2, "ZTH"));
    Table t(std::move(c));
    // The first earlier-period group has a caption of its own, so the loop below starts at k = 1
    // and takes the shared captions for columns 16 to 24.
    t.up = {grp(cp("Сумма"), 9, 12), grp(cp("В т.ч. за МП,|оказанную ранее|отч.периода"), 13, 15)};
    for (int k = 1; k < 4; ++k) t.up.push_back(grp(cp(kEarlier[k]), 13 + 3 * k, 15 + 3 * k));
    t.up.push_back(grp(cp("В т.ч. по|стомат.помощи|сверх БП ОМС|(по|решению|ВК)"), 25, 28));
    for (int from : {14, 17, 20, 23}) t.low.push_back(grp(cp("Сумма"), from, from + 1));
    return t;
}

// Visits and units belong to lines that are not obr, while obr lines are counted in column 8
// alone. Columns 3 and 4 are parts of 2, and 6 and 7 parts of 5. The first sum is plain SUMMA, not
// mb, so SUMD1_V shows up only in the mi columns.
void fill_dental(Table& t, const V& v, bool tar1) {
    const Line& l = v.l;
    const Num uet = l.n(f::UET_ALL);
    if (!v.obr) {
        t.add(l, 2, v.visit);
        t.add(l, 5, uet);
        if (v.dispensarisation()) t.add(l, 3, v.visit), t.add(l, 6, uet);
        if (v.med_exam()) t.add(l, 4, v.visit), t.add(l, 7, uet);
    } else {
        t.add(l, 8, v.visit);
    }
    t.add(l, 9, l.n(f::SUMMA));
    t.add(l, 10, v.mi);
    // Columns 11 and 12 stay empty, and so hidden, when no line of the statement has the tariff;
    // otherwise 12 would merely repeat 10.
    if (tar1) {
        t.add(l, 11, v.tar1);
        t.add(l, 12, v.mi + v.tar1);
    }
    if (v.earlier) {
        // First column of the set of this kind: kind 0 gives 13, kind 3 gives 22. An obr line adds
        // its sums but no units, just as in the main columns.
        const int b = 13 + 3 * static_cast<int>(v.kind);
        if (!v.obr) t.add(l, b, uet);
        t.add(l, b + 1, l.n(f::SUMMA));
        t.add(l, b + 2, v.mi);
    }
    // A further breakdown of amounts already added above: obr lines count in 27, others in 25 and
    // 26, and both put their money in 28.
    if (v.over_base == 8) {
        if (v.obr) {
            t.add(l, 27, v.visit);
        } else {
            t.add(l, 25, v.visit);
            t.add(l, 26, uet);
        }
        t.add(l, 28, v.mi);
    }
}

Table polyclinic_register(bool eko_lines, int year) {
    // Money only, 28 columns: 2 to 11 by kind of care, 12 to 14 totals, 15 and 16 dialysis, 17 to
    // 20 one column for each V::kind, 21 to 28 breakdowns. The numbers are used by
    // fill_polyclinic_register.
    std::vector<MGCOLUMN> c = {
        col(cp("Наименование догов.СМО,СМП"), 33, 0, ""),
        col(cp("Пол-ка"), 7, 2, "ZT"),
        col(cp("в т.ч.|по диспан.|по тарифу|за зак.сл."), 10, 2, "ZTH"),
        col(cp("в т.ч.|по диспан.|по тарифу|за осм./|исслед."), 10, 2, "ZTH"),
        col(cp("в т.ч.|по мед.|осмотрам"), 8, 2, "ZTH"),
        col(cp("Пол-ка|по доп.|тарифу|на оплату|проезда|диализ.|больных"), 9, 2, "ZTH"),
        col(cp("Стац. в|пол-ке") + (eko_lines ? cp("|(кроме|ЭКО)") : std::string()), 8, 2, "ZT"),
        col(cp("Стац. в|пол-ке|по доп.|тарифу|на оплату|проезда|диализ.|больных"), 9, 2, "ZTH"),
        col(cp("ЭКО"), 7, 2, "ZTH"),
        col(cp("Стомат."), 7, 2, "ZT"),
        col(cp("в т.ч.|по мед.|осмотрам"), 8, 2, "ZTH"),
        col(cp("Всего"), 7, 2, "ZT"),
        col(kTar1, 10, 2, "ZTH"),
        col(cp("Итого"), 7, 2, "ZTH"),
        col(cp("В т.ч.|сумма за|услуги|диализа|в ДС"), 8, 2, "ZTH"),
        col(cp("В т.ч.|сумма за|услуги|диализа|в пол-ке"), 8, 2, "ZTH"),
        col(cp("В т.ч.сумма|по досылке|МП,оказанн.|ранее отч.пер."), 14, 2, "ZTH"),
        col(cp("В т.ч.сумма|по коррект.|МП,оказанн.|ранее отч.пер."), 14, 2, "ZTH"),
        col(cp("В т.ч. сумма|по повторно|поданным|записям,|снятым ранее|с оплаты"), 14, 2, "ZTH"),
        col(cp("В т.ч. сумма|по повторно|поданным|записям,|оплаченным|ранее и|снятым с|оплаты на|повт.МЭК"), 14, 2, "ZTH"),
        col(cp("В т.ч. по|стомат.помощи|(по|решению|ВК)|сверх БП ОМС"), 14, 2, "ZTH"),
        col(cp("В т.ч. по МП,оказан.|пациентам с заболев.|и(или) подозрен. на|заболеван. COVID-19|(БП ОМС)"), 20, 2, "ZTH"),
        col(cp("В т.ч.|ЭКО|криоперенос|в ДС|(сверх|БП ОМС)"), 11, 2, "ZTH"),
        col(cp("В т.ч. по|мед.реабилитации|по тарифу|за компл.посещение"), 18, 2, "ZTH"),
        col(cp("В т.ч. по|дисп.наблюдению|по тарифу|за компл.посещение"), 17, 2, "ZTH"),
        col(cp("В т.ч. школа|сахарного|диабета|по тарифу|за компл.|посещение"), 12, 2, "ZTH"),
        col(year < 2024 ? cp("В т.ч.|по профилям|'Онкология',|'Радиология'|в ДС|(сверх|БП ОМС)")
                        : cp("В т.ч.|по профилю|'Онкология'|лек.тер.ЗНО|(кроме лимф.и|кров.тканей)|в ДС|(сверх|БП ОМС)"),
            12, 2, "ZTH"),
        col(cp("В т.ч.|ЭКО|криоперенос|в АПП|(сверх|БП ОМС)"), 11, 2, "ZTH")};
    Table t(std::move(c));
    // The group covers 2 to 10, which leaves the dental breakdown in column 11 outside it.
    t.up = {grp(cp("Сумма"), 2, 10)};
    return t;
}

// Places 6 and 7 and all the others form three exclusive branches, so the mi of a line enters
// exactly one of columns 2, 7, 9 and 10. Column 12 then takes every line once, travel included.
// The later columns repeat money already counted there.
void fill_polyclinic_register(Table& t, const V& v, bool tar1) {
    const Line& l = v.l;
    if (v.place != 6 && v.place != 7) {
        t.add(l, 2, v.mi);
        // Here the sum of a summary and of an exam goes to the same column, chosen by type and
        // DISP_OPLAT: type 1 gives 3 when DISP_OPLAT is 1 and 4 otherwise, type 4 gives 5. It is a
        // part of column 2, not an addition to it.
        if (v.disp != 0 && (v.disp_summary() || v.disp_exam())) {
            const int c = v.med_exam() ? 5 : v.dispensarisation() ? (l.i(f::DISP_OPLAT) == 1 ? 3 : 4) : 0;
            if (c) t.add(l, c, v.mi);
        }
        t.add(l, 6, v.travel);
    }
    if (v.place == 6) {
        // The whole mi of a day-stay line goes to one of the two columns, which is why the caption
        // of column 7 excludes in-vitro care when the statement has such lines.
        t.add(l, v.eko ? 9 : 7, v.mi);
        if (!v.eko) t.add(l, 8, v.travel);
        t.add(l, 15, v.sumd1);
    }
    if (v.place == 7) {
        t.add(l, 10, v.mi);
        if (v.med_exam()) t.add(l, 11, v.mi);
        if (v.over_base == 8) t.add(l, 21, v.mi);
    }
    t.add(l, 12, v.mi + v.travel);
    // tar1 is the statement's flag. When it is false the two columns stay empty and hide, and
    // column 12 remains the last total.
    if (tar1) {
        t.add(l, 13, v.tar1);
        t.add(l, 14, v.mi + v.travel + v.tar1);
    }
    if (l.i(f::SPEC1_T) == 1 && v.place != 6) t.add(l, 16, v.sumd1);
    // One column for each kind here, not a set of three: kind 0 goes to 17 and kind 3 to 20. The
    // sum includes travel, as column 12 does.
    if (v.earlier) t.add(l, 17 + static_cast<int>(v.kind), v.mi + v.travel);
    if (has(v.tags, "{DS1_ITOG=U07")) t.add(l, 22, v.mi);
    if (v.eko && v.over_base == 9) t.add(l, 23, v.mi);
    if (has(v.tags, "{REABIL=2")) t.add(l, 24, v.mi);
    if (has(v.tags, "{DN=2")) t.add(l, 25, v.mi);
    if (has(v.tags, "{SCHOOL_DIAB=1")) t.add(l, 26, v.mi);
    if (v.place == 6 && (v.over_base == 10 || v.over_base == 12)) t.add(l, 27, v.mi);
    if (v.obr && v.over_base == 11) t.add(l, 28, v.mi);
}

// ---------------------------------------------------------------- stationary

// The group code of a stationary line.
std::string stationary_group(const V& v, int year) {
    // OVER_BASE decides before HMP_ID. The code is OVER_BASE plus one in two characters: 1 gives "
    // 2", 10 gives "11", 12 gives "13". From 2019 on, 6 gives " 6", the code that 5 also gives;
    // before that it gives " 7". The leading blank matters, since codes are compared as text.
    if (v.over_base != 0) return v.over_base == 6 && year >= 2019 ? " 6" : str(Num(v.over_base + 1), 2);
    if (v.l.i(f::HMP_ID) != 0) return " 1";
    return " 0";
}

std::string group_text(const std::string& g, bool day, int year) {
    // The adjective as it follows the preposition in the longer titles; code " 0" needs another
    // case ending and spells out its own forms.
    const std::string bed = day ? "дневном" : "круглосуточном";
    const char* mbt = "за счет средств МБТ субъекта ";
    // Text is built in UTF-8 throughout and converted once at the return, so no branch may add a
    // piece that has already gone through cp. A code with no branch leaves the text empty.
    std::string s;
    if (g == " 0") s = std::string(day ? "дневному" : "круглосуточному") + " стационару";
    else if (g == " 1") s = "оплате ВМП в " + bed + " стационаре";
    else if (g == " 2") s = "оплате стационарной МП сверх БП ОМС|по профилю коек 'Инфекционные (ВИЧ)'";
    else if (g == " 3") s = "оплате стационарной МП сверх БП ОМС|по профилю 'Медицинская реабилитация'";
    else if (g == " 4")
        s = std::string("оплате стационарной МП сверх БП ОМС|") +
            "по профилям 'Cердечно-сосудистая хирургия' (плановая коронарография), " +
            "'Кардиологические' (плановая коронарография) " + mbt;
    else if (g == " 5")
        s = "оплате ВМП в " + bed + " стационаре сверх БП ОМС|" + "по профилю 'сердечно-сосудистая хирургия' " + mbt;
    else if (g == " 6")
        s = year >= 2019 ? std::string("оплате стационарной МП сверх БП ОМС|по профилю 'Онкология'")
                         : std::string("оплате стационарной МП сверх БП ОМС|") +
                               "по профилю 'Кардиохирургические (при ИБС с проведением коронарошунтографии)' " + mbt;
    else if (g == "11") s = "оплате МП в дневном стационаре сверх БП ОМС|по профилям 'Онкология', 'Радиология'";
    else if (g == "13")
        s = "оплате МП в дневном стационаре сверх БП ОМС|по профилю 'Онкология' (лек.тер.ЗНО (кроме лимф. и кров.тканей))";
    return text::to_cp866(s);
}

Table stay24_table(int year) {
    std::vector<MGCOLUMN> c = {col(kName, 33, 0, "")};
    // Columns 2 to 7, in the order in which fill_stay24 maps PR to a column. The 70% column alone
    // may hide when empty; the other five are shown regardless.
    for (const char* s : {"(100%)", "(85%)", "(80%)", "(70%)", "(50%)", "(40%)"})
        c.push_back(col(cp("Случай|лечения|") + s, 9, 0, std::string_view(s) == "(70%)" ? "ZTH" : "ZT"));
    c.push_back(col(cp("К/дни"), 5, 0, "ZTH"));
    c.push_back(col(cp("б/инд"), 7, 2, "ZTH"));
    c.push_back(col(cp("с/инд"), 7, 2, "ZTH"));
    c.push_back(col(cp("б/инд"), 7, 2, "ZT"));
    c.push_back(col(cp("с/инд"), 7, 2, "ZT"));
    c.push_back(col(cp("в части|доп.|затрат"), 7, 2, "ZTH"));
    c.push_back(col(cp("Случ."), 6, 0, "ZTH"));
    c.push_back(col(cp("б/инд"), 7, 2, "ZTH"));
    c.push_back(col(cp("с/инд"), 7, 2, "ZTH"));
    c.push_back(col(cp("в части|доп.|затрат"), 7, 2, "ZTH"));
    c.push_back(col(cp("б/инд"), 7, 2, "ZTH"));
    c.push_back(col(cp("с/инд"), 7, 2, "ZTH"));
    c.push_back(col(cp("по доп.|тарифу|за счет|"), 7, 2, "ZTH"));
    // The caption depends on the year, not the amount: fill_stay24 writes tar1 plus tar2 to column
    // 21 in every year.
    c.push_back(col(year == 2024 ? kTar1 : cp("по доп.|тарифу|в КС|из средств|МБТ|субъекта"), 10, 2, "ZTH"));
    c.push_back(col(cp("всего|с/инд"), 7, 2, "ZTH"));
    c.push_back(col(cp("Пролеч"), 6, 0, "ZT"));
    c.push_back(col(cp("К/дни"), 5, 0, "ZT"));
    c.push_back(col(cp("В т.ч.|сумма за|услуги|диализа"), 8, 2, "ZTH"));
    // Columns 26 to 37, three for each kind, followed by the single column 38 that covid() feeds.
    for (int k = 0; k < 4; ++k) {
        c.push_back(col(cp("Случ."), 6, 0, "ZTH"));
        c.push_back(col(cp("б/инд"), 7, 2, "ZTH"));
        c.push_back(col(cp("с/инд"), 7, 2, "ZTH"));
    }
    c.push_back(col(cp("В т.ч.|сумма за|МП,оказ.|пациентам|c COVID-19"), 10, 2, "ZTH"));
    Table t(std::move(c));
    t.up = {grp(cp("Количество случаев"), 2, 7), grp(cp("По уходу"), 8, 10), grp(cp("Сумма"), 11, 13),
            grp(cp("Реанимация"), 14, 17),         grp(cp("Итого"), 18, 22),  grp(cp("Статистика"), 23, 24)};
    for (int k = 0; k < 4; ++k) t.up.push_back(grp(cp(kEarlier[k]), 26 + 3 * k, 28 + 3 * k));
    t.low = {grp(cp("Сумма"), 9, 10), grp(cp("Сумма"), 15, 17)};
    for (int from : {27, 30, 33, 36}) t.low.push_back(grp(cp("Сумма"), from, from + 1));
    return t;
}

// Lines split by bed days and place: with BED_STAT and a place other than 14 they fill 2 to 7, 11
// and 12; place 14 fills 14 to 16. A line with BED_CARE alone adds to 8 and to the totals 18 and
// 19. Columns 18 and 19 therefore take every line, whichever branch it used.
void fill_stay24(Table& t, const V& v, bool tariffs) {
    const Line& l = v.l;
    const bool beds = l.i(f::BED_STAT) != 0;
    const bool rean = v.place == 14;
    if (beds && !rean) {
        const long pr = l.i(f::PR);
        // Column for the paid percentage; 0 counts as 100. A percentage outside the list, say 60,
        // gives c = 0: the case is not counted in any percentage column, but its money still
        // enters 11 and 12.
        const int c = pr == 100 || pr == 0 ? 2 : pr == 85 ? 3 : pr == 80 ? 4 : pr == 70 ? 5 : pr == 50 ? 6 : pr == 40 ? 7 : 0;
        if (c) t.add(l, c, v.visit);
        t.add(l, 11, v.mb);
        t.add(l, 12, v.mi);
    }
    t.add(l, 8, l.n(f::BED_CARE));
    if (rean) {
        t.add(l, 14, l.n(f::BED_DAY));
        t.add(l, 15, l.n(f::SUMMA));
        t.add(l, 16, v.mi);
    }
    t.add(l, 18, v.mb);
    t.add(l, 19, v.mi);
    // Set when some line of the statement has either tariff. Unset, both tariffs are zero on every
    // line, so 21 and 22 can stay empty and hide.
    if (tariffs) {
        t.add(l, 21, v.tar1 + v.tar2);
        t.add(l, 22, v.mi + v.tar1 + v.tar2);
    }
    // Statistics cover intensive-care lines as well, provided they have bed days; a care-only line
    // is left out.
    if (beds) {
        t.add(l, 23, l.n(f::VISIT_STAT));
        t.add(l, 24, l.n(f::BED_STAT));
    }
    t.add(l, 25, v.sumd1);
    if (v.earlier) {
        // The count uses the same measure as the main columns, BED_DAY for place 14 and visits
        // otherwise. Kind 1 starts at column 29. Adding tar1 to the sums needs no test of the
        // tariffs flag, because tar1 is zero on every line when the flag is unset.
        const int b = 26 + 3 * static_cast<int>(v.kind);
        t.add(l, b, rean ? l.n(f::BED_DAY) : v.visit);
        t.add(l, b + 1, v.mb + v.tar1);
        t.add(l, b + 2, v.mi + v.tar1);
    }
    if (v.covid()) t.add(l, 38, v.mi);
}

Table day_table() {
    // Ten fixed columns, then the sets of three from 11 to 22; fill_day uses these numbers.
    std::vector<MGCOLUMN> c = {col(kName, 33, 0, ""),          col(cp("Случ."), 5, 0, "ZT"),
                               col(cp("б/инд"), 7, 2, "ZT"),     col(cp("с/инд"), 7, 2, "ZT"),
                               col(kTravel, 9, 2, "ZTH"),        col(kTar1, 10, 2, "ZTH"),
                               col(cp("всего|с/инд"), 7, 2, "ZTH"), col(cp("Пролеч"), 6, 0, "ZT"),
                               col(cp("К/дни"), 5, 0, "ZT"),      col(cp("В т.ч.|сумма за|услуги|диализа"), 8, 2, "ZTH")};
    for (int k = 0; k < 4; ++k) {
        c.push_back(col(cp("Случ"), 6, 0, "ZTH"));
        c.push_back(col(cp("б/инд"), 7, 2, "ZTH"));
        c.push_back(col(cp("с/инд"), 7, 2, "ZTH"));
    }
    Table t(std::move(c));
    t.up = {grp(cp("Сумма"), 3, 7), grp(cp("Статистика"), 8, 9)};
    // Kind 1 has a differently worded caption here; the other three come from kEarlier. k = 1
    // covers 14 to 16.
    for (int k = 0; k < 4; ++k)
        t.up.push_back(grp(k == 1 ? cp("В т.ч. по|корректировке МП,|оказанной ранее|отч.периода") : cp(kEarlier[k]),
                           11 + 3 * k, 13 + 3 * k));
    for (int from : {12, 15, 18, 21}) t.low.push_back(grp(cp("Сумма"), from, from + 1));
    return t;
}

// Cases are taken from BED_DAY, not from the visits, both in column 2 and in the earlier-period
// set. extras switches on 5 to 7 for the whole statement; without it they stay empty and hide.
void fill_day(Table& t, const V& v, bool extras) {
    const Line& l = v.l;
    t.add(l, 2, l.n(f::BED_DAY));
    t.add(l, 3, v.mb);
    t.add(l, 4, v.mi);
    if (extras) {
        t.add(l, 5, v.travel);
        t.add(l, 6, v.tar1);
        t.add(l, 7, v.mi + v.travel + v.tar1);
    }
    t.add(l, 8, l.n(f::VISIT_STAT));
    t.add(l, 9, l.n(f::BED_STAT));
    t.add(l, 10, v.sumd1);
    if (v.earlier) {
        // Kind 0 starts at 11 and kind 3 at 20. The sums include travel, unlike columns 3 and 4.
        const int b = 11 + 3 * static_cast<int>(v.kind);
        t.add(l, b, l.n(f::BED_DAY));
        t.add(l, b + 1, v.mb + v.travel);
        t.add(l, b + 2, v.mi + v.travel);
    }
}

Table hmp_table() {
    // Shared by every group other than " 0", that is by code " 1" and the groups that come from
    // OVER_BASE. The earlier-period sets have two columns each, count and sum, so they start at 9,
    // 11, 13 and 15.
    std::vector<MGCOLUMN> c = {col(kName, 33, 0, ""),
                               col(cp("Случ."), 6, 0, "ZT"),
                               col(cp("К/дни|по|уходу"), 5, 0, "ZTH"),
                               col(cp("Сумма"), 7, 2, "ZT"),
                               col(cp("Кроме того|сумма за|услуги|диализа"), 10, 2, "ZTH"),
                               col(cp("Всего"), 7, 2, "ZTH"),
                               col(cp("Пролеч"), 6, 0, "ZT"),
                               col(cp("К/дни"), 5, 0, "ZT")};
    for (int k = 0; k < 4; ++k) {
        c.push_back(col(cp("Случ."), 6, 0, "ZTH"));
        c.push_back(col(cp("Сумма"), 7, 2, "ZTH"));
    }
    Table t(std::move(c));
    t.up = {grp(cp("Статистика"), 7, 8), grp(cp(kEarlier[0]), 9, 10), grp(cp(kEarlier[1]), 11, 12),
            grp(cp("В т.ч. по|повторно|поданным|записям,|снятым ранее|с оплаты"), 13, 14), grp(cp(kEarlier[3]), 15, 16)};
    return t;
}

void fill_hmp(Table& t, const V& v, bool high_tech) {
    const Line& l = v.l;
    // Place 14 and day lines count cases by BED_DAY, others by visits. The value is kept because
    // the earlier-period column has to use the same measure as column 2.
    const Num cases = v.place == 14 || v.day ? l.n(f::BED_DAY) : v.visit;
    t.add(l, 2, cases);
    t.add(l, 3, l.n(f::BED_CARE));
    // Splits dialysis off for code " 1" when there is any: SUM_K 100 and SUMD1_V 20 give 100 in
    // column 4, 20 in 5 and 120 in 6. Otherwise column 4 holds the whole mi and equals 6, and
    // column 5 stays empty.
    const bool dial = high_tech && !v.sumd1.is_zero();
    t.add(l, 4, dial ? l.n(f::SUM_K) : v.mi);
    if (dial) t.add(l, 5, v.sumd1);
    t.add(l, 6, v.mi);
    t.add(l, 7, l.n(f::VISIT_STAT));
    t.add(l, 8, l.n(f::BED_STAT));
    if (v.earlier) {
        // Step of two, not three: kind 2 writes 13 and 14. The sum is plain SUMMA, while column 6
        // holds mi.
        const int b = 9 + 2 * static_cast<int>(v.kind);
        t.add(l, b, cases);
        t.add(l, b + 1, l.n(f::SUMMA));
    }
}

Table stationary_register(int over_groups, int year) {
    // With one such group at most, each caption carries the prefix itself; with several, the
    // shared heading over columns 10 to 16 carries it and the captions drop it.
    const std::string pre = over_groups > 1 ? std::string() : cp("МП сверх|БП ОМС|");
    std::vector<MGCOLUMN> c = {
        col(cp("Наименование догов.СМО,СМП"), 33, 0, ""),
        col(cp("Кругл.|стац."), 7, 2, "ZT"),
        col(cp("Реани-|мация"), 7, 2, "ZTH"),
        col(cp("Днев.|стац."), 7, 2, "ZT"),
        col(cp("Днев.|стац.|по доп.|тарифу|на оплату|проезда|диализ.|больных"), 9, 2, "ZTH"),
        col(cp("ВМП в КС"), 7, 2, "ZTH"),
        col(cp("ВМП в КС|сумма за|услуги|диализа"), 10, 2, "ZTH"),
        col(cp("ВМП в ДС"), 7, 2, "ZTH"),
        col(cp("ВМП в ДС|сумма за|услуги|диализа"), 10, 2, "ZTH"),
        col(pre + cp("по проф.|коек|'Инфекц.|(ВИЧ)'"), 9, 2, "ZTH"),
        col(pre + cp("по проф.|'Мед.реаб.'"), 10, 2, "ZTH"),
        col(pre + cp("по проф.|'ссх','кардиол.'|(план.коронарография)|за счет|средств МБТ|субъекта"), 11, 2, "ZTH"),
        col(pre + cp("ВМП|по проф.|'серд.-сосуд.|хирургия'|за счет|средств МБТ|субъекта"), 13, 2, "ZTH"),
        col(pre + (year >= 2019 ? cp("по проф.|'Онкологич.'|в КС за счет|средств МБТ|субъекта")
                                : cp("по проф.|'Кардиохир.'|за счет|средств МБТ|субъекта")),
            12, 2, "ZTH"),
        col(pre + (year < 2024 ? cp("по проф.|'Онкологич.',|'Радиологич.'|в ДС за счет|средств МБТ|субъекта")
                               : cp("по проф.|'Онкологич.'|лек.тер.ЗНО|(кроме лимф.и|кров.тканей)|в ДС за счет|средств МБТ|субъекта")),
            13, 2, "ZTH"),
        col(cp("Всего"), 9, 2, "ZTH"),
        col(cp("Всего"), 7, 2, "ZT"),
        col(cp("по доп.|тарифу|в ДС|из средств|МБТ ФФОМС|(индикат.)"), 10, 2, "ZTH"),
        col(year == 2024 ? cp("по доп.|тарифу|в КС|из средств|МБТ ФФОМС|(индикат.)")
                         : cp("по доп.|тарифу|в КС|из средств|МБТ|субъекта"),
            10, 2, "ZTH"),
        col(cp("Итого"), 7, 2, "ZTH"),
        col(cp("В т.ч.|сумма за|услуги|диализа"), 8, 2, "ZTH"),
        col(cp("В т.ч.сумма|по досылке|МП,оказанн.|ранее отч.пер."), 14, 2, "ZTH"),
        col(cp("В т.ч.сумма|по коррект.|МП,оказанн.|ранее отч.пер."), 14, 2, "ZTH"),
        col(cp("В т.ч. сумма|по повторно|поданным|записям,|снятым ранее|с оплаты"), 14, 2, "ZTH"),
        col(cp("В т.ч. сумма|по повторно|поданным|записям,|оплаченным|ранее и|снятым с|оплаты на|повт.МЭК"), 14, 2, "ZTH"),
        col(cp("В т.ч.|сумма за|МП,оказ.|пациентам|c COVID-19"), 10, 2, "ZTH")};
    Table t(std::move(c));
    // Uses the same condition as pre above and as several_over in the fill function, which feeds
    // the subtotal in column 16. The three have to change together.
    if (over_groups > 1) t.up = {grp(cp("МП сверх БП ОМС"), 10, 16)};
    return t;
}

// Each group code owns its own columns, so 2 to 4, 6 to 9 and 10 to 15 hold a line's mi once.
// Column 17 totals every line with travel, and from 18 on come tariffs and breakdowns. The caller
// passes lines with a nonzero mi.
void fill_stationary_register(Table& t, const V& v, const std::string& g, bool several_over, bool tariffs) {
    const Line& l = v.l;
    if (g == " 0") {
        t.add(l, v.day ? 4 : v.place == 14 ? 3 : 2, v.mi);
        if (v.day) t.add(l, 5, v.travel);
    } else if (g == " 1") {
        // Takes SUMD1_V back out of mi, which leaves SUM_K, and puts it into the next column, so
        // the two together give the full amount.
        t.add(l, v.day ? 8 : 6, v.mi - v.sumd1);
        t.add(l, v.day ? 9 : 7, v.sumd1);
    } else {
        // Codes "11" and "13" share column 15. A code outside the map has no column of its own,
        // but its money still counts in 16, when there are several groups, and in 17.
        static const std::map<std::string, int> over = {{" 2", 10}, {" 3", 11}, {" 4", 12}, {" 5", 13},
                                                        {" 6", 14}, {"11", 15}, {"13", 15}};
        auto it = over.find(g);
        if (it != over.end()) t.add(l, it->second, v.mi);
        if (several_over) t.add(l, 16, v.mi);
    }
    t.add(l, 17, v.mi + v.travel);
    if (tariffs) {
        // A day line takes tar1 alone and goes to column 18; other lines add tar2 as well and go
        // to 19. The same amount is then part of column 20.
        const Num add = v.day ? v.tar1 : v.tar1 + v.tar2;
        t.add(l, v.day ? 18 : 19, add);
        t.add(l, 20, v.mi + v.travel + add);
    }
    if (g == " 0" || g == " 1") t.add(l, 21, v.sumd1);
    if (v.earlier) t.add(l, 22 + static_cast<int>(v.kind), v.mi + v.travel + v.tar1 + v.tar2);
    if (v.covid()) t.add(l, 26, v.mi);
}

// ---------------------------------------------------------------- per-capita sections

// The per-capita sections of a fund-holder МО: section I from the population (laid out at once, it comes
// first), section II summed from the lines, section III from both.
class PerCapita {
public:
    PerCapita(Reception& r, std::vector<std::string>& doc, int part) : part_(part) {
        // Compared as text, which works for four-digit years; it decides whether the population is
        // shown with one decimal.
        const bool from2023 = r.CYEARMONTH.substr(0, 4) >= "2023";
        if (r.nKind == 1 && (part == 2 || part == 0)) {
            const Date d = r.first_day;
            // The four tariffs are looked up once for the first day of the period and applied to
            // every insurer's population.
            const Num tar = FSEEKTARPF(2, r.lpu, d), t7 = FSEEKTARPF(7, r.lpu, d), t8 = FSEEKTARPF(8, r.lpu, d),
                      t9 = FSEEKTARPF(9, r.lpu, d);
            std::vector<std::pair<std::string, std::vector<Value>>> rows;
            for (const auto& p : population(r, 2)) {
                // Each product is rounded to two decimals before the four are added, so the total
                // agrees with the printed amounts. Two products of 10.004 give 10.00 + 10.00 =
                // 20.00, whereas rounding their sum would give 20.01.
                auto money = [&](Num t) { return shell::_FROUND(p.count * t, 2); };
                const Num total = money(tar) + money(t7) + money(t8) + money(t9);
                const std::string name = shell::SEEKSMO(p.smo, true);
                rows.push_back({name,
                                {Value(name), Value(p.count), Value(tar), Value(money(tar)), Value(t7), Value(money(t7)),
                                 Value(t8), Value(money(t8)), Value(t9), Value(money(t9)), Value(total)}});
                s3_[p.smo].first += total;
            }
            // Ordered by name, with rows of equal name left in the order of the population.
            std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
            std::vector<std::vector<Value>> cellrows;
            for (auto& [k, row] : rows) cellrows.push_back(std::move(row));
            // Has to be read before cellrows is moved into table below. It later decides whether
            // add collects for section III and whether print shows it.
            section1_ = !cellrows.empty();
            const std::vector<MGCOLUMN> cols = {
                col(cp("Наименование СМО"), 30, 0, ""),
                col(cp("Численность|прикрепленного|населения"), 14, from2023 ? 1 : 0),
                col(cp("Тариф на основе|подушевого|норматива|финансирования"), 15, 2, "Z"),
                col(cp("Объем|финансовых|средств"), 14, 2),
                col(cp("Доп.тариф|на фин.обесп.|ФП/ФАП"), 14, 2, "ZTH"),
                col(cp("Сумма|на финанс.|обеспеч.|ФП/ФАП"), 14, 2, "ZTH"),
                col(cp("Доп.тариф|на фин.обесп.|стимул.выплат|по результ.МО"), 14, 2, "ZTH"),
                col(cp("Сумма|на финанс.|обеспес.|стимул.выплат|по результ.МО"), 14, 2, "ZTH"),
                col(cp("Доп.тариф|за счет|МБТ ФФОМС|(индикативы)"), 14, 2, "ZTH"),
                col(cp("Сумма|за счет|МБТ ФФОМС|(индикативы)"), 14, 2, "ZTH"),
                col(cp("Итого"), 14, 2, "ZTH")};
            table(doc, cp("|Раздел I. МО-Фондодержатель (по подушевому финансированию)"), {}, {}, cols,
                  std::move(cellrows));
        }
        // Section II: the care that the МО gave to the population attached elsewhere within per-capita financing.
        t_.emplace(std::vector<MGCOLUMN>{col(kName, 33, 0, ""), col(cp("Пос.|л.-д."), 5), col(cp("Обр."), 5, 0, "ZTH"),
                                         col(cp("Пос.|проф."), 5), col(cp("Пос.|л.-д."), 5), col(cp("Обр."), 5, 0, "ZTH"),
                                         col(cp("Пос.|проф."), 5), col(cp("Сумма"), 7, 2), col(cp("Посещ"), 5, 0, "ZTH"),
                                         col(cp("Обр."), 5, 0, "ZTH"), col(cp("Сумма"), 7, 2, "ZTH")});
        // Columns 2 to 4 and 5 to 7 repeat the same three counts for the clinic and for home; add
        // picks the first column of one trio and offsets from it.
        t_->up = {grp(cp("Поликлиника"), 2, 4), grp(cp("На дому"), 5, 7),
                  grp(cp("В т.ч. за МП,|оказанную|ранее отч.пер."), 9, 11)};
    }

    void add(const V& v) {
        const Line& l = v.l;
        // Takes exactly the lines with MUT_FD 1 whose patient is attached elsewhere. The group
        // tables require MUT_FD 0, so no line enters both.
        if (!in_part(l, part_) || l.i(f::MUT_FD) != 1 || l.i(f::ATTACH) == l.i(f::NPPLPU)) return;
        if (v.dialysis_service()) return;
        // Lines without money are dropped, except an obr line with visits and no DATE_TAR: it
        // still has to be counted, and adds zero to the sums.
        if (l.n(f::SUM_K).is_zero() && !(v.obr && l.d(f::DATE_TAR).empty() && !v.visit.is_zero())) return;
        Table& t = *t_;
        // Column 2 starts the clinic trio and 5 the home one. A treatment line of place 2 that is
        // obr goes to 5 + 1 = 6, and a line of another purpose at place 1 goes to 2 + 2 = 4.
        const int b = v.place == 1 ? 2 : 5;
        if (v.purpose == kTreat) t.add(l, v.obr ? b + 1 : b, v.visit);
        else t.add(l, b + 2, v.visit);
        t.add(l, 8, l.n(f::SUM_K));
        if (v.earlier) {
            t.add(l, v.obr ? 10 : 9, v.visit);
            t.add(l, 11, l.n(f::SUM_K));
        }
        if (section1_) {
            auto& row = s3_[l.i(f::NPPSMO)];
            row.first += l.n(f::SUM_K);
            if (v.earlier) row.second += l.n(f::SUM_K);
        }
    }

    void print(std::vector<std::string>& doc) {
        t_->print(doc, cp("|Раздел II. МО-Исполнитель"));
        if (!section1_) return;
        std::vector<std::pair<std::string, std::vector<Value>>> rows;
        for (auto& [smo, m] : s3_) {
            const std::string name = shell::SEEKSMO(smo, true);
            // The prefix exists for sorting and is not printed: insurer 0 gets "0" and comes
            // first, all others get "1" and follow by name.
            rows.push_back({(smo == 0 ? "0" : "1") + name, {Value(name), Value(m.first), Value(m.second)}});
        }
        std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::vector<std::vector<Value>> cellrows;
        for (auto& [k, row] : rows) cellrows.push_back(std::move(row));
        table(doc, cp("|Раздел III (I+II)"), {}, {},
              {col(cp("Наименование СМО"), 30, 0, ""), col(cp("Объем|финансовых|средств"), 14, 2),
               col(cp("В т.ч.сумма|за МП,оказанн.|ранее отч.пер."), 14, 2, "ZTH")},
              std::move(cellrows));
    }

private:
    int part_;
    bool section1_ = false;
    // Ordered by insurer number, which print replaces by the order of names.
    std::map<int, std::pair<Num, Num>> s3_;  // insurer: money, earlier part
    // Optional because a Table cannot be made without its columns. The constructor fills it on
    // every path, so add and print use it without a check.
    std::optional<Table> t_;
};

// A group table of the statement: the lines of one statement key's leading part (the group and the parts
// of the key that come before it), summed per financing key and insurer.
struct Group {
    std::string code;  // the group code ("P", "D"; stationary " 0", " 1" ...)
    // Stays false for the polyclinic. In the stationary statement it is part of the key, so all
    // lines of one group agree on it.
    bool day = false;
    Table t;
};

}  // namespace

// Walks the lines twice: first for the flags that decide columns and captions, then to fill the
// tables. Printing follows the second walk: the per-capita sections, the group tables in key
// order, the register last. Returns false, with doc untouched, when there are no lines; true does
// not promise that a table was printed.
bool IMPPOLSTAC(Reception& r, std::vector<std::string>& doc, int part) {
    const bool poly = r.NVID == 1;
    const int year = std::atoi(r.CYEARMONTH.substr(0, 4).c_str());

    // Flags of the whole statement, from a first walk of the lines.
    // executors: executor visits; extras: travel extras or a first additional tariff; tar1: an additional
    // tariff (polyclinic: the first); eko: in-vitro day-stay lines, other_day: other day-stay lines.
    bool executors = false, extras = false, tar1 = false, eko = false, other_day = false;
    // Used as a set: its size alone matters, as the number of different groups beyond " 0" and "
    // 1". It is limited to the requested part, whereas the flags above look at every line.
    std::map<std::string, bool> over_groups;
    // Returns the number of lines walked, which also serves as the test for an empty statement.
    const std::size_t count = each_line([&](const Line& l) {
        V v(r, l);
        if (poly && l.i(f::MUT_FD) != 1 && v.place != 7 && (v.place == 1 || v.place == 2) &&
            l.i(f::ATTACH) != l.i(f::NPPLPU))
            executors = true;
        if (!v.travel.is_zero() || !v.tar1.is_zero() || (!poly && !v.tar2.is_zero())) extras = true;
        if (!v.tar1.is_zero() || (!poly && !v.tar2.is_zero())) tar1 = true;
        // The conditional picks one of the two variables and sets it. Both true means that the
        // statement mixes in-vitro and other day-stay lines, which is when the polyclinic caption
        // has to tell them apart.
        if (v.place == 6) (v.eko ? eko : other_day) = true;
        if (!poly && in_part(l, part)) {
            const std::string g = stationary_group(v, year);
            if (g != " 0" && g != " 1") over_groups[g] = true;
        }
        return true;
    });
    // Must come before PerCapita is made, since its constructor may already write to doc.
    if (count == 0) return false;

    std::optional<PerCapita> capita;
    if (poly && r.LMASTER) capita.emplace(r, doc, part);

    // The group tables: a group per leading part of the statement key of the lines (the key up to the group
    // it decides), in the key's order; the rest of the key orders lines within one table, which its sums do
    // not depend on.
    shell::KeyedGroups<Group> groups;
    // One key object reused for all lines; clear starts it afresh each time, so nothing of the
    // previous line remains.
    shell::RowKey key;
    // Built after the first walk because captions and the shared heading depend on eko and the
    // number of groups.
    Table reg = poly ? polyclinic_register(eko, year) : stationary_register(static_cast<int>(over_groups.size()), year);
    each_line([&](const Line& l) {
        V v(r, l);
        // Gets every line, before the filters below, because it applies its own and wants the
        // MUT_FD 1 lines that the group tables refuse.
        if (capita) capita->add(v);
        if (in_part(l, part) && l.i(f::MUT_FD) == 0 && !v.dialysis_service()) {
            // The first byte puts the groups of DETAIL 3 after all others.
            key.clear().byte(l.i(f::DETAIL) == 3 ? '3' : '0');
            if (poly) {
                // Lines without visits are left out of the tables, though their money still enters
                // the register below.
                if (!v.visit.is_zero()) {
                    // Then: per-capita financing, attached elsewhere, dental.
                    key.byte('1').flag(l.i(f::ATTACH) != l.i(f::NPPLPU)).flag(v.place == 7);
                    // The dental choice repeats the last flag of the key, so every line under one
                    // key wants the same code and table. Anything else that shapes the table has
                    // to be in the key too or be fixed for the whole statement, as executors and
                    // year are.
                    Group& g = groups.at(key, [&] {
                        const bool dental = v.place == 7;
                        return Group{dental ? "D" : "P", false,
                                     dental ? dental_table() : polyclinic_table(executors, eko && other_day, year)};
                    });
                    if (g.code == "D") fill_dental(g.t, v, tar1);
                    else fill_polyclinic(g.t, v, extras);
                }
            } else {
                const long spec = l.i(f::NPPDOCTOR);
                // A line needs bed days or care days, and two specialities are left out by number.
                // These tests concern the tables; the register does not apply them.
                if (!(l.n(f::BED_STAT).is_zero() && l.n(f::BED_CARE).is_zero()) && spec != 1242 && spec != 1503) {
                    // Holds everything stationary_group derives the code from, plus the day flag,
                    // so one key never mixes codes. Two keys may still share a code, for example
                    // OVER_BASE 3 with and without HMP_ID, both " 4"; the print loop merges such
                    // neighbours.
                    key.str(l.n(f::OVER_BASE), 10).flag(l.i(f::HMP_ID) != 0).flag(v.day);
                    Group& g = groups.at(key, [&] {
                        const std::string code = stationary_group(v, year);
                        return Group{code, v.day,
                                     code == " 0" ? (v.day ? day_table() : stay24_table(year)) : hmp_table()};
                    });
                    if (g.code == " 0") {
                        if (v.day) fill_day(g.t, v, extras);
                        else fill_stay24(g.t, v, tar1);
                    } else {
                        // The flag tells fill_hmp to split dialysis off, which applies to code "
                        // 1" and not to the OVER_BASE groups that use the same table.
                        fill_hmp(g.t, v, g.code == " 1");
                    }
                }
            }
        }
        // The register.
        if (in_part(l, part) && !(poly && l.i(f::MUT_FD) == 1)) {
            // The register also takes lines the tables skip, such as dialysis services and lines
            // without visits or bed days, so its totals can exceed those of the tables. The test
            // on the number of groups must match the one the register was built with.
            if (poly) fill_polyclinic_register(reg, v, tar1);
            else if (!v.mi.is_zero())
                fill_stationary_register(reg, v, stationary_group(v, year), over_groups.size() > 1, tar1);
        }
        return true;
    });

    if (capita) capita->print(doc);
    // A table per run of groups of one code (and day class) in key order.
    const auto ordered = groups.sorted();
    // Merges neighbours of equal code and day class and nothing further apart. With polyclinic,
    // dental and polyclinic groups in key order, three tables come out; without the dental one
    // between them, the two polyclinic groups become one table.
    for (std::size_t i = 0; i < ordered.size();) {
        // A reference into groups: merging adds the rows of the following groups to this one's
        // table in place. That is sound because equal code and day class mean the same builder
        // with the same flags, and so the same columns.
        Group& g = ordered[i]->second;
        std::size_t end = i + 1;
        for (; end < ordered.size() && ordered[end]->second.code == g.code && ordered[end]->second.day == g.day; ++end)
            g.t.rows.merge(ordered[end]->second.t.rows);
        const std::string title = poly ? (g.code == "D" ? cp("стоматологии") : cp("поликлинике")) : group_text(g.code, g.day, year);
        g.t.print(doc, cp("|Расчетная ведомость по ") + title);
        // Jumps past the groups merged above, so none of them is printed again on its own.
        i = end;
    }
    reg.print(doc, cp("|Реестр счетов по оплате мед.услуг в ") + (poly ? cp("поликлинике") : cp("стационаре")));
    return true;
}

}  // namespace tarvel::intake
