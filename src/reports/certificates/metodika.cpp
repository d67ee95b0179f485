/*
 * Works out, for one МО and month, what the index method adds to or takes off the billed sums, and
 * prints the result for a whole list of МО. FMETODIKA gathers ledger lines into a row set, adds
 * the plan figures and hands the rows to index_polyclinic or index_hospital, which fill the
 * remaining cells in place. SVOD8 calls it for the МО it has collected, turns the rows into
 * generator rows and, for the polyclinic, builds a summary by care group. The numbered cells of a
 * row are the shared state: cells 2 to 17 match the printed columns of the same number, so
 * calculations, column lists and header groups must change together.
 */
#include "reports/certificates/metodika.hpp"

#include <algorithm>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "reports/certificates/merges.hpp"
#include "reports/certificates/report_common.hpp"
#include "reports/certificates/ved_line.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/dialog/openers.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"
#include "shell/util.hpp"
#include "shell/viewer.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports::certificates {

using dbf::ws;
using shell::_FROUND;

namespace {

// Cells 2 to 17 are printed. Cell 18 is working storage with two meanings: the care group's index
// in polyclinic group rows, the billed sum in the hospital row.
constexpr int kWidth = 18;

// The care groups of the polyclinic: places and purposes read, the yearly and monthly plan fields.
struct Group {
    // Stored in cell 18 of the group's row, where it serves to find the row again, to match groups
    // between МО and to sort the summary. Index 1 also selects the group that takes the planned
    // preventive share.
    int index;
    const char* name;
    // Each place is combined with each purpose, so the first group reads four key ranges of the
    // ledger.
    std::vector<int> places;
    std::vector<char> purposes;  // code page 866 letters
    // The same field name is read from both PLANY and PLANM.
    const char* plan_field;
};
const std::vector<Group>& polyclinic_groups() {
    // The second and third groups share place 6 and differ only by purpose, so dropping the
    // purpose from the search would count their visits twice.
    static const std::vector<Group> g = {
        {1, "поликлиника", {1, 2}, {'\x8B', '\x8F'}, "VISPOL"},       // "Л", "П"
        {2, "дневной стационар", {6}, {'\x84'}, "VISSTPOLD"},          // "Д"
        {3, "стационар на дому", {6}, {'\x8D'}, "VISSTPOLN"},          // "Н"
    };
    return g;
}
constexpr char kRoundTheClock = '\x8A';  // "К"
constexpr char kPreventive = '\x8F';     // "П"

std::string two(int m) { return str(Num(m), 2); }

// The group row of `index` (0 when none).
int group_row(const RowSet& rows, int index) {
    // Starts at 2 because row 1 belongs to the МО as a whole and carries no group index.
    for (int r = 2; r <= certificates::rows(rows); ++r)
        if (row(rows, r).c(18) == Num(index)) return r;
    return 0;
}

// Adds a row only to an empty set, which keeps the МО's row at number 1 whichever group turns up
// first.
void ensure_mo_row(RowSet& rows, const std::string& mo_name) {
    if (!rows.empty()) return;
    rows.push_back(SprRow(kWidth, 0));
    rows.back().label = mo_name;
}
// Returns the number of the group's row, appending it when it is absent. Rows therefore stand in
// the order the groups were first needed, not necessarily by index: a group known only from its
// plan comes after those that had ledger lines.
int ensure_group(RowSet& rows, int index, const std::string& mo_name) {
    ensure_mo_row(rows, mo_name);
    if (const int r = group_row(rows, index)) return r;
    rows.push_back(SprRow(kWidth, 0));
    rows.back().label = mo_name;
    rows.back().c(18) = Num(index);
    return certificates::rows(rows);
}

// A row of PLANM or PLANY by its key, or null.
dbf::Area* plan_row(const char* alias, const std::string& key) {
    // On success the table is left standing on the found record, and the caller reads its fields
    // from there. A table that is not open, has no order or lacks the key gives null, which the
    // caller treats as having no plan.
    dbf::Area* a = ws().area(alias);
    if (!a || a->order_count() < 1) return nullptr;
    return dbf::seek_in(a, 1, Value(key)) ? a : nullptr;
}

}  // namespace

// On entry cells 2, 3 and 8 hold the average, the plan and the planned preventive share, cells 4
// and 14 the visits and the billed sum, and cell 9 the count of preventive visits. Cell 9 is
// overwritten with a percentage, so the function must run once over a given row set.
void index_polyclinic(RowSet& rows, const std::string& p, int caller) {
    if (rows.empty()) return;
    const Num n045 = *Num::parse("0.45"), n05 = *Num::parse("0.5"), n02 = *Num::parse("0.2"),
              n005 = *Num::parse("0.05"), n099 = *Num::parse("0.99");
    int groups = 0;
    for (int r = 2; r <= certificates::rows(rows); ++r, ++groups) {
        SprRow& x = row(rows, r);
        for (const Group& g : polyclinic_groups())
            if (x.c(18) == Num(g.index)) x.label = "-" + text::to_cp866(g.name);
        x.c(6) = x.c(4) - x.c(3);
        // Cell 5 is the part of the growth over the average that lies within the plan; cell 6
        // takes what lies beyond the plan. With average 100 and plan 120, 130 visits give 20 and
        // 10, while 110 visits give 10 and -10. Without an average, or with a plan not above it,
        // cell 5 is left as it was.
        if (!x.c(2).is_zero()) {
            if (x.c(4) > x.c(2) && x.c(4) > x.c(3) && x.c(2) < x.c(3)) x.c(5) = x.c(3) - x.c(2);
            else if (x.c(2) < x.c(4) && x.c(4) <= x.c(3)) x.c(5) = x.c(4) - x.c(2);
        }
        // Guards both divisions: a group that has a plan but no visits keeps its average cost and
        // share as they were. 30 preventive visits out of 120 become 25.0.
        if (!x.c(4).is_zero()) {
            x.c(7) = _FROUND(x.c(14) / x.c(4), 2);
            x.c(9) = _FROUND(x.c(9) * Num(100) / x.c(4), 1);
        }
        // The comparison uses the share already rounded to one decimal, and reaching the planned
        // share exactly counts as met. A zero planned share earns nothing.
        const bool share = !x.c(8).is_zero() && x.c(8) <= x.c(9);
        // Periods are compared as text, which works because year and two-digit month have a fixed
        // width. Before 200705 three separate bonuses apply.
        if (p < "200705") {
            if (x.c(5) > Num(0)) x.c(10) = _FROUND(x.c(7) * x.c(5) * n045, 0);
            if (x.c(6) > Num(0)) x.c(11) = _FROUND(x.c(7) * x.c(6) * n05, 0);
            if (share) x.c(12) = _FROUND(x.c(14) * n02, 0);
        } else if (p <= "201101") {
            // From 200705 to 201101 the one bonus left is 5% for the preventive share, and it also
            // requires the monthly plan to be met. After 201101 no bonus is computed and cell 15
            // equals the billed sum.
            if (share && x.c(6) >= Num(0)) x.c(12) = _FROUND(x.c(14) * n005, 0);
        }
        x.c(13) = x.c(10) + x.c(11) + x.c(12);
        // Missing the plan before 200705 costs 1% of the sum including bonuses. For a billed 1000
        // with a bonus of 200, cell 15 is 1188 and cell 17, the net change, is 188.
        x.c(15) = p < "200705" && x.c(6) < Num(0) ? _FROUND((x.c(13) + x.c(14)) * n099, 0) : x.c(13) + x.c(14);
        x.c(17) = x.c(15) - x.c(14);
        // Taking the bonuses out of the net change leaves just the reduction: 188 - 200 = -12 in
        // the same example. Where the 0.99 factor was not applied the difference is zero.
        const Num less = x.c(17) - x.c(13);
        x.c(16) = less < Num(0) ? less : Num(0);
        // Rounding to whole roubles comes last, because the bonuses and differences above are
        // taken from the unrounded billed sum.
        for (int c = 14; c <= 17; ++c) x.c(c) = _FROUND(x.c(c), 0);
    }
    // With a single group the report (caller 8) leaves the money cells of the МО's row unfilled,
    // since the group row alone carries the figures. Caller 9 gets the totals in row 1 in either
    // case.
    if (groups > 1 || caller == 9) {
        SprRow& t = row(rows, 1);
        for (int c = 10; c <= 17; ++c) {
            t.c(c) = Num(0);
            for (int r = 2; r <= certificates::rows(rows); ++r) t.c(c) += row(rows, r).c(c);
        }
    }
}

// Expects the plan in cell 2, the federal norm in cell 3, treated patients in cell 4 and the
// billed sum in cell 18. Take 100, 80, 110 and 220000: 100 patients fall within the plan, 80
// within the norm, and 20 are left for half tariff.
void index_hospital(SprRow& x) {
    x.c(5) = std::min(x.c(4), x.c(2));
    x.c(6) = std::min(x.c(4), x.c(3));
    x.c(7) = std::max(x.c(5) - x.c(6), Num(0));
    // Nothing above the norm means no recalculation, and the money cells stay unfilled. Going past
    // this point also implies more patients than the norm, so with a norm of zero or more the
    // divisor in cell 4 is positive.
    if (x.c(7) <= Num(0)) return;
    // In the example the averages are 2000 and 1000, so cells 11 and 12 are 160000 and 20000 and
    // cell 10 is 180000. The 0.99 factor makes that 178200 in cell 13.
    x.c(8) = _FROUND(x.c(18) / x.c(4), 2);
    x.c(9) = _FROUND(x.c(18) / (x.c(4) * Num(2)), 2);
    x.c(11) = _FROUND(x.c(8) * x.c(6), 0);
    x.c(12) = _FROUND(x.c(9) * x.c(7), 0);
    x.c(10) = x.c(11) + x.c(12);
    x.c(13) = _FROUND(x.c(10) * *Num::parse("0.99"), 0);
    x.c(14) = _FROUND(x.c(8) * x.c(5), 0);
    x.c(15) = x.c(14) - x.c(13);
    // What the patients within the plan would cost at full tariff, 200000 in the example. The
    // reduction of 21800 in cell 15 is then split into 20000 for the half tariff (cell 17) and
    // 1800 for the 0.99 factor (cell 16).
    x.c(17) = x.c(12);
    x.c(16) = x.c(15) - x.c(17);
}

RowSet FMETODIKA(int kind, int mo, const std::string& mo_name, int caller, int month) {
    RowSet rows;
    const std::string year = year_text();
    const std::string p = period_of(year, month);
    // From 200904 a polyclinic calculation goes ahead only for an МО that FINLPU accepts for the
    // month; the hospital calculation is not subject to this test.
    if (kind != 2 && p >= "200904" && !shell::FINLPU(mo, month)) return rows;
    dbf::Area* ved = ws().area("VED");
    dbf::Area* june = ws().area("VED0606");
    // The June 2006 lines are kept apart in their own table (its one order is МО, month, place, purpose).
    const bool use_june = kind == 1 && p == "200606" && june && june->order_count() >= 1 &&
                          dbf::seek_in(june, 1, Value(str(Num(mo), 4) + two(month)));
    dbf::Area* table = use_june ? june : ved;
    if (!table) return rows;
    dbf::KeepPlace keep(table);
    // The order number has to suit the chosen table, because the same seek and match calls below
    // run over either one.
    const int order = use_june ? 1 : 3;
    VedReader rd(table);
    VedLine l;
    // A run of doctor codes written four characters wide, searched below as plain text. If the
    // variable is not text the list is empty and no line is excluded.
    const std::string newborn = Vars::global().get("CNOVOROGD").is_text() ? Vars::global().get("CNOVOROGD").text() : "";
    std::vector<int> codes{mo};
    // The predecessor's lines are added to the same rows under the successor's name: for example,
    // МО 146 in 201001 also takes in the lines of 293. The plans further down are read for the
    // requested МО alone.
    if (const int second = predecessor(mo, p, MergeUse::IndexMethod)) codes.push_back(second);
    for (const int code : codes) {
        if (kind == 1) {
            for (const Group& g : polyclinic_groups())
                for (const int place : g.places)
                    for (const char purpose : g.purposes)
                        for (bool ok = rd.seek(order, code, month, place, purpose);
                             ok && rd.matches(false, code, month, place, purpose); ok = table->skip()) {
                            rd.read(l);
                            // Lines with a treatment date are left out. The continue still moves
                            // to the next record, because the skip sits in the loop header.
                            if (!l.date_lech.empty()) continue;
                            Num visits, amount, stated;
                            // A line carries two parts with their own visits and sums. From 200904
                            // a part marked "-1" is left out while the other one still counts.
                            for (std::size_t h = 0; h < 2; ++h) {
                                if (p >= "200904" && l.smofin[h] == "-1") continue;
                                visits += l.visit[h];
                                amount += l.summa[h];
                                stated += l.sum_k[h];
                            }
                            // The test is on one sum, while cell 14 accumulates another (sum_k). A
                            // line whose counted parts come to a zero amount adds neither money
                            // nor visits, and does not create a group row.
                            if (amount.is_zero()) continue;
                            SprRow& x = row(rows, ensure_group(rows, g.index, mo_name));
                            x.c(4) += visits;
                            x.c(14) += stated;
                            if (place <= 2 && purpose == kPreventive) x.c(9) += visits;
                        }
        } else {
            for (bool ok = rd.seek(order, code, month, 5, kRoundTheClock);
                 ok && rd.matches(false, code, month, 5, kRoundTheClock); ok = table->skip()) {
                rd.read(l);
                // Besides dated lines, the hospital leaves out those with a nonzero mes_id, and
                // next those whose doctor code is in the newborn list.
                if (!l.date_lech.empty() || l.mes_id != 0) continue;
                if (newborn.find(str(Num(l.doctor), 4)) != std::string::npos) continue;
                const Num patients = l.visit[0] + l.visit[1];
                if (patients.is_zero()) continue;
                ensure_mo_row(rows, mo_name);
                row(rows, 1).c(4) += patients;
                // In the hospital row cell 18 collects the billed sum; index_hospital divides it
                // by the patients to get the average cost.
                row(rows, 1).c(18) += l.sum_k[0] + l.sum_k[1];
            }
        }
    }
    // The plans.
    const std::string ykey = str(Num::val(year), 4) + str(Num(mo), 4);
    dbf::Area* pm = plan_row("PLANM", ykey + two(month));
    if (kind == 1) {
        // Both plan tables stay on their found records during the loop, so the fields of either
        // can be read for one group after another.
        dbf::Area* py = plan_row("PLANY", ykey);
        for (const Group& g : polyclinic_groups()) {
            const Num yearly = py ? fld::num(py, g.plan_field) : Num();
            const Num monthly = pm ? fld::num(pm, g.plan_field) : Num();
            const Num uvp = pm && g.index == 1 ? fld::num(pm, "UVP") : Num();
            int r = group_row(rows, g.index);
            // A group with a plan but no ledger lines still gets a row, so unfulfilled plans show
            // in the report. With neither plan nor lines the group is passed over.
            if (!r && (!yearly.is_zero() || !(monthly + uvp).is_zero())) r = ensure_group(rows, g.index, mo_name);
            if (!r) continue;
            row(rows, r).c(2) = yearly;
            row(rows, r).c(3) = monthly;
            if (g.index == 1) row(rows, r).c(8) = uvp;
        }
        // Must follow the plan loop: the calculation compares visits with cells 2, 3 and 8, which
        // have just been filled.
        index_polyclinic(rows, p, caller);
    } else {
        // A hospital plan alone is enough to create the МО's row, even when no patients were
        // counted.
        if (pm && (!fld::num(pm, "VISSTACK").is_zero() || !fld::num(pm, "VISNOVORK").is_zero() ||
                   !fld::num(pm, "FEDNORMSTK").is_zero()))
            ensure_mo_row(rows, mo_name);
        if (rows.empty()) return rows;
        if (pm) {
            row(rows, 1).c(2) = fld::num(pm, "VISSTACK") - fld::num(pm, "VISNOVORK");
            row(rows, 1).c(3) = fld::num(pm, "FEDNORMSTK");
        }
        index_hospital(row(rows, 1));
    }
    return rows;
}

namespace {

// A column of the index method's tables: caption (UTF-8 here), width, decimals, totalled or not.
shell::MGCOLUMN method_column(const char* caption, int width, int dec, bool total) {
    shell::MGCOLUMN c;
    c.caption = text::to_cp866(caption);
    c.width = width;
    c.decimals = dec;
    c.total = total;
    return c;
}

// The order of the columns is fixed by the cells: the name comes first, then sixteen columns for
// cells 2 to 17. Only the money columns, 10 to 17, are totalled; averages and percentages cannot
// be added up.
std::vector<shell::MGCOLUMN> polyclinic_columns(const std::string& name_word, bool before_may2007) {
    auto col = [](const char* caption, int width, int dec = 0, bool total = false) {
        return method_column(caption, width, dec, total);
    };
    std::vector<shell::MGCOLUMN> c;
    shell::MGCOLUMN first;
    first.caption = "Наименование "_cp + name_word;
    first.width = 25;
    c.push_back(first);
    c.push_back(col("Ср/мес.|кол-во|посещ.|(пролеч.|больных)", 8));
    c.push_back(col("план-|задание", 7));
    c.push_back(col("факт.|выполн.", 7));
    c.push_back(col("к|ср/мес.|кол-ву", 7));
    c.push_back(col("к|план-|заданию", 7));
    c.push_back(col("Сред.|ст-ть|посещ.|(пролеч|больн.)", 7, 2));
    c.push_back(col("план", 5, 1));
    c.push_back(col("факт", 5, 1));
    c.push_back(col("с|коэф.|0,45", 5, 0, true));
    c.push_back(col("с|коэф.|0,5", 5, 0, true));
    // The captions follow the same 200705 boundary as the rates in index_polyclinic, so a change
    // to one needs the other.
    c.push_back(col(before_may2007 ? "с|коэф.|0,2" : "с|коэф.|0,05", 5, 0, true));
    c.push_back(col("всего", 5, 0, true));
    c.push_back(col("Сумма|счета,|предъявл.|к оплате", 9, 0, true));
    c.push_back(col(before_may2007 ? "Сумма|счета,|предъявл.|к оплате|с увелич.и|с примен.|коэфф.|0,99"
                                   : "Сумма|счета,|предъявл.|к оплате|с увелич.",
                    10, 0, true));
    c.push_back(col("Сумма|умен.", 5, 0, true));
    c.push_back(col("Итого|сумма|(руб.)", 6, 0, true));
    return c;
}

std::vector<shell::MGCOLUMN> hospital_columns(const std::string& name_word) {
    // Here columns are totalled by default, the reverse of the polyclinic list, and the two
    // average costs opt out.
    auto col = [](const char* caption, int width, int dec = 0, bool total = true) {
        return method_column(caption, width, dec, total);
    };
    std::vector<shell::MGCOLUMN> c;
    shell::MGCOLUMN first;
    first.caption = "Наименование "_cp + name_word;
    first.width = 25;
    c.push_back(first);
    c.push_back(col("кол-во|пролеч.|больных|всего ", 7));
    c.push_back(col("в т.ч.|по фед.|нормат.", 7));
    c.push_back(col("Факт.|пролеч.|больных", 7));
    c.push_back(col("всего|не более|плана-|задания", 8));
    c.push_back(col("по|федер.|нормат.", 7));
    c.push_back(col("сверх|федер.|нормат.", 7));
    c.push_back(col("Средняя|ст-ть|пролеч.|больн.|(полный|тариф)", 7, 2, false));
    c.push_back(col("Средняя|ст-ть|пролеч.|больн.|(тариф|50%)", 7, 2, false));
    c.push_back(col("Сумма,|принятая|к оплате|всего", 8));
    c.push_back(col("по|федер.|нормат.", 7));
    c.push_back(col("сверх|федер.|нормат.", 7));
    c.push_back(col("Сумма|счета,|принятая|к оплате|с примен|коэфф.|0,99", 8));
    c.push_back(col("Сумма,|принятая|к оплате|без|учета|федер.|нормат.", 8));
    c.push_back(col("Умен.|суммы|счета,|принят.|к оплате", 8));
    c.push_back(col("0.99%", 5));
    c.push_back(col("50% от |федер.|нормат.", 7));
    return c;
}

shell::MGGROUP group(const char* caption, std::vector<int> cols) {
    shell::MGGROUP g;
    g.caption = text::to_cp866(caption);
    g.columns = std::move(cols);
    return g;
}

// A generator row of an index-method row: label and cells 2..17; `text_cells` turns the non-zero cells
// 10..17 into text (a summary row whose figures the group rows already count).
std::vector<Value> gener_row(const SprRow& x, const std::vector<shell::MGCOLUMN>& cols, bool text_cells) {
    std::vector<Value> out{Value(x.label)};
    for (int c = 2; c <= 17; ++c) {
        // Column 1 is the label, so cell c takes its decimals from element c - 1 of the column
        // list.
        const int dec = cols[static_cast<std::size_t>(c - 1)].decimals;
        if (text_cells && c >= 10 && !x.c(c).is_zero()) out.push_back(Value(text::alltrim(str(x.c(c), 20, dec))));
        else out.push_back(Value(x.c(c), dec));
    }
    return out;
}

}  // namespace

void SVOD8(const ReportRun& run) {
    const int kind = run.v.vid == 2 ? 2 : 1;
    const std::string year = run.ctx.year;
    // Only the first month of the chosen period is calculated, even when the period spans several.
    const int month = run.ctx.nbeg;
    const std::string p = period_of(year, month);
    dbf::Area* lpu = ws().area("LPU");
    dbf::Area* ved = ws().area("VED");
    if (!lpu || !ved) return;
    std::string title = FTITLE2(run.v.kvart, run.v.typ, 8, run.ctx.nbeg, run.ctx.nend, year, TitleCond{});
    // The МО: below the row of the key, or below every row of the navigator's list; sorted by name.
    std::vector<Leaf> mos;
    {
        dbf::KeepPlace keep(lpu);
        walk_list(run.v.typ == 0 ? 0 : 1, run.lpu_row, [&] {
            GODOWN1(fld::n(lpu, "NPP"), [&] { mos.push_back({fld::n(lpu, "NPP"), fld::trim(lpu, "NAME")}); });
        });
    }
    // Names are compared in upper case, and the stable sort keeps МО with equal names in the order
    // of the walk.
    std::stable_sort(mos.begin(), mos.end(), [](const Leaf& a, const Leaf& b) {
        return text::compare_exact(text::upper(a.name), text::upper(b.name)) < 0;
    });
    const std::string name_word(run.ctx.lter ? "филиала"_cp : "МО"_cp);
    const auto cols = kind == 1 ? polyclinic_columns(name_word, p < "200705") : hospital_columns(name_word);
    std::vector<std::vector<Value>> body;
    RowSet summary;  // a territory row and one row per group index
    int mo_count = 0;
    for (const Leaf& mo : mos) {
        // A merged МО is skipped while FMETODIKA reads its lines under the successor; otherwise
        // they would be counted twice. In 200703, for instance, 115 is skipped and its lines
        // appear under 89.
        if (passed_by(static_cast<int>(mo.npp), p, MergeUse::IndexReport)) continue;
        progress_line(mo.name);
        RowSet rows = FMETODIKA(kind, static_cast<int>(mo.npp), mo.name, 8, month);
        if (rows.empty()) continue;
        ++mo_count;
        if (kind == 1) {
            if (!body.empty()) body.push_back(empty_row(cols.size()));
            // True with two or more group rows, the same condition under which index_polyclinic
            // fills row 1 for this caller. The МО's money is then passed as text so that it does
            // not add to the column totals.
            const bool summed = certificates::rows(rows) > 2;
            for (int r = 1; r <= certificates::rows(rows); ++r) body.push_back(gener_row(row(rows, r), cols, r == 1 && summed));
            if (summary.empty()) {
                summary.push_back(SprRow(kWidth, 0));
                summary.back().label = territory_name(lpu, run.lpu_row);
            }
            // Starts at the group rows: they already make up the МО's row, and adding that as well
            // would double the territory's figures.
            for (int r = 2; r <= certificates::rows(rows); ++r) {
                const SprRow& x = row(rows, r);
                int g = 0;
                for (int s = 2; s <= certificates::rows(summary); ++s)
                    if (row(summary, s).c(18) == x.c(18)) g = s;
                if (!g) {
                    summary.push_back(SprRow(kWidth, 0));
                    summary.back().label = x.label;
                    summary.back().c(18) = x.c(18);
                    g = certificates::rows(summary);
                }
                // Plan and actual visits are summed by group only; averages, shares and unit costs
                // are left out because their sums would mean nothing.
                for (int c : {3, 4}) row(summary, g).c(c) += x.c(c);
                for (int c = 10; c <= 17; ++c) {
                    row(summary, g).c(c) += x.c(c);
                    row(summary, 1).c(c) += x.c(c);
                }
            }
        } else {
            for (int r = 1; r <= certificates::rows(rows); ++r) body.push_back(gener_row(row(rows, r), cols, false));
        }
    }
    // With a single МО the summary would merely repeat its rows, so it is printed from two МО with
    // data upwards.
    if (kind == 1 && mo_count > 1) {
        body.push_back(empty_row(cols.size()));
        // The territory row stays first, and the groups are put in index order, since they were
        // appended as the МО happened to supply them.
        std::stable_sort(summary.begin() + 1, summary.end(),
                         [](const SprRow& a, const SprRow& b) { return a.c(18) < b.c(18); });
        for (const SprRow& x : summary) {
            std::vector<Value> out{Value(x.label)};
            for (int c = 2; c <= 17; ++c) {
                const int dec = cols[static_cast<std::size_t>(c - 1)].decimals;
                // Summary figures go out as text, with zeros left blank, so that the generator's
                // totals count the МО's group rows alone.
                out.push_back(x.c(c).is_zero() ? Value(std::string()) : Value(text::alltrim(str(x.c(c), 20, dec))));
            }
            body.push_back(std::move(out));
        }
    }
    if (body.empty()) {
        ui::PMSG("Сообщение|"_cp + title + "|Нет данных по выбранным критериям!"_cp);
        return;
    }
    std::string doc_title;
    std::vector<shell::MGGROUP> groups;
    int form = 0;
    if (kind == 1) {
        // The title's addition starts at 200904, the same period from which FMETODIKA applies the
        // FINLPU test and leaves out the "-1" parts.
        doc_title = "РАСЧЕТ|суммы финансирования АПУ по методике применения системы индексов|"_cp + title +
                    (p >= "200904" ? std::string(" (финанс. ч/з СМО)"_cp) : std::string());
        // Groups name their columns by number counted from 1 with the label column included, so
        // these numbers equal the cell numbers: 3 and 4 are planned and actual visits.
        groups = {group("Кол-во посещен.|(пролеч.больн.|в ДС и СД)", {3, 4}),
                  group("Перевыполнение(+)|невыполнение(-)|факт.показателя", {5, 6}),
                  group("Удел.вес проф.осмотров", {8, 9}),
                  group("Увеличение суммы по р/вед.|на перевыполнение", {10, 11, 12, 13})};
        form = 1001;
    } else {
        doc_title = "РАСЧЕТ|суммы финансирования стационарных подразделений больниц|по методике применения системы индексов|"_cp +
                    title;
        groups = {group("План-задание", {2, 3}), group("Объемы мед.помощи,|принятые к оплате", {5, 6, 7}),
                  group("В т.ч. за объемы|мед.помощи", {11, 12}), group("В т.ч. ", {16, 17})};
        form = 1002;
    }
    shell::MGREPORT report = shell::MYGENER1(doc_title, groups, {}, cols, body);
    const std::string file = shell::folders().tmp + "SVOD.TXT";
    if (documents_built())
        shell::VIEWDOC("Расчет суммы финансирования по методике"_cp, file, {}, shell::BSETPRN, form, report);
    shell::PDELFILEOUT(file);
}

}  // namespace tarvel::reports::certificates
