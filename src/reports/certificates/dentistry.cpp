/*
 * Builds the dentistry payment certificate: it sums treatment units and money per МО and month and
 * takes off a quarterly deduction for units above plan. `SVOD11` walks the territories and their
 * МО, calls `FSPRAVSTOM` for the months and line kinds of the run, and adds the returned rows up
 * per МО or per territory. `FSPRAVSTOM` reads the lines through `dental_lines` and, at a quarter's
 * end, gets the deduction from `dental_quarter` and `dental_deduction`. The helpers share the open
 * work areas, so they look tables up by name instead of receiving them.
 */
#include "reports/certificates/dentistry.hpp"

#include <algorithm>

#include "intake/reception/periods.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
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

constexpr int kDentalPlace = 7;
constexpr char kDental = '\x93';  // "У"

std::string two(int m) { return str(Num(m), 2); }

// The table the dentistry lines of the МО and month are read from, and its order: `VED` on order 3, or for
// June 2006 the June table when it is open and holds the МО's month.
std::pair<dbf::Area*, int> dental_table(int mo, int month, const std::string& year) {
    dbf::Area* june = ws().area("VED0606");
    if (year == "2006" && month == 6 && june && june->order_count() >= 1) {
        dbf::KeepPlace keep(june);
        // The probe only settles whether the June table serves this МО; `dental_lines` does its
        // own seek afterwards with the order returned here.
        if (dbf::seek_in(june, 1, Value(str(Num(mo), 4) + two(month)))) return {june, 1};
    }
    return {ws().area("VED"), 3};
}

// Runs `each` on every dentistry line of the МО and month (with or without a treatment date by `dated`).
template <class F>
void dental_lines(int mo, int month, const std::string& year, bool dated, F each) {
    auto [table, order] = dental_table(mo, month, year);
    // Without an open table there are no lines at all, so the callers' sums stay as they were.
    if (!table) return;
    dbf::KeepPlace keep(table);
    VedReader rd(table);
    VedLine l;
    for (bool ok = rd.seek(order, mo, month, kDentalPlace, kDental);
         ok && rd.matches(false, mo, month, kDentalPlace, kDental); ok = table->skip()) {
        rd.read(l);
        // With `dated` true the lines lacking a treatment date are skipped, with false those that
        // have one, so the two settings split the lines without overlap.
        if (l.date_lech.empty() == dated) continue;
        each(l);
    }
}

// The key is the year, the МО in 4 places and the month in 2. A missing table, index or record
// counts as a plan of zero, so every unit of that month is then above plan.
Num plan_uet(int mo, int month, const std::string& year) {
    dbf::Area* pm = ws().area("PLANM");
    if (!pm || pm->order_count() < 1) return Num();
    dbf::KeepPlace keep(pm);
    return dbf::seek_in(pm, 1, Value(year + str(Num(mo), 4) + two(month))) ? fld::num(pm, "UET_ALL") : Num();
}

// Four-digit years compare correctly as text. Before 2009 the short circuit accepts every МО
// without asking `FINLPU`.
bool financed(int mo, int month, const std::string& year) { return year < "2009" || shell::FINLPU(mo, month); }

}  // namespace

// Takes `month` as the last of three: for 6 it reads months 4, 5 and 6, and months below 1 are
// dropped rather than taken from the previous year. Only lines without a treatment date count.
DentalQuarter dental_quarter(int mo, int month) {
    DentalQuarter q;
    const std::string year = year_text();
    for (int m = month - 2; m <= month; ++m) {
        if (m < 1) continue;
        // The plan is added before the financing test, so a month that is not financed still
        // raises the quarter's plan while adding no units or money.
        q.plan += plan_uet(mo, m, year);
        if (!financed(mo, m, year)) continue;
        dental_lines(mo, m, year, false, [&](const VedLine& l) {
            q.sum += l.sum_k[0] + l.sum_k[1];
            q.uet += l.uet[0] + l.uet[1];
            // `sum` and `uet` take both halves of a line, but from 2009 `insured` leaves out a
            // half marked "-1". The average price thus rests on all units, the excess only on the
            // insured ones.
            for (std::size_t h = 0; h < 2; ++h)
                if (year < "2009" || l.smofin[h] != "-1") q.insured += l.uet[h];
        });
    }
    return q;
}

// True in months 3, 6, 9 and 12 up to March 2012, except December 2010. The period is year and
// month as six digits, so text order is date order.
bool dental_deduction_month(const std::string& period, int month) {
    return month % 3 == 0 && period != "201012" && period <= "201203";
}

// The average price is rounded to 2 places before it is multiplied, which changes the result: sum
// 10000, 300 units, 290 insured and plan 200 give 33.33 * 90 = 2999.70, not 3000. The early return
// also keeps an empty quarter with a zero plan away from the division by `uet`.
Num dental_deduction(const DentalQuarter& q, int d) {
    if (q.insured <= q.plan) return Num();
    return _FROUND(_FROUND(q.sum / q.uet, 2) * (q.insured - q.plan), d);
}

// Line kind 1 covers lines without a treatment date and carries plan and deduction; kind 2 covers
// dated lines only. Kind 1 yields a row even when all is zero, because adding the plan creates it,
// while kind 2 gives nullopt if no line counted.
std::optional<SprRow> FSPRAVSTOM(int line_kind, int mo, const std::string& mo_name, int month) {
    const std::string year = year_text();
    const std::string p = period_of(year, month);
    std::optional<SprRow> out;
    auto made = [&]() -> SprRow& {
        if (!out) {
            out = SprRow(7, 0);
            out->label = mo_name;
        }
        return *out;
    };
    std::vector<int> codes{mo};
    // A predecessor's plan and lines go into the same row as the МО's own; a result of 0 means
    // there is none.
    if (const int second = predecessor(mo, p, MergeUse::IndexMethod)) codes.push_back(second);
    for (const int code : codes) {
        if (line_kind == 1) made().c(2) += plan_uet(code, month, year);
        if (!shell::FINLPU(code, month)) continue;
        dental_lines(code, month, year, line_kind == 2, [&](const VedLine& l) {
            for (std::size_t h = 0; h < 2; ++h) {
                if (year >= "2009" && l.smofin[h] == "-1") continue;
                // The test is on `summa`, though `sum_k` is what gets added: a half with a zero
                // `summa` contributes neither money nor units.
                if (l.summa[h].is_zero()) continue;
                made().c(5) += l.sum_k[h];
                made().c(3) += l.uet[h];
            }
        });
    }
    if (!out) return out;
    SprRow& r = *out;
    // Rounding to whole units comes before the subtraction below, and the deduction is also taken
    // with 0 decimals, so the paid sum equals the difference of the two printed figures.
    r.c(5) = _FROUND(r.c(5), 0);
    if (!intake::DEFMASTER(mo, p, 0) && line_kind == 1 && dental_deduction_month(p, month)) {
        const DentalQuarter q = dental_quarter(mo, month);
        if (q.insured > q.plan) {
            r.c(4) = q.insured - q.plan;
            r.c(6) = dental_deduction(q, 0);
        }
    }
    r.c(7) = r.c(5) - r.c(6);
    return out;
}

namespace {

// The order must follow cells 2 to 7 of the row, since the cells are matched to columns by
// position only.
std::vector<shell::MGCOLUMN> dental_columns(const std::string& first) {
    auto col = [](std::string_view caption, int width, int dec) {
        shell::MGCOLUMN c;
        c.caption = std::string(caption);
        c.width = width;
        c.decimals = dec;
        c.show_zero = true;
        c.total = true;
        return c;
    };
    shell::MGCOLUMN name;
    name.caption = first;
    name.width = 25;
    return {name,
            col("План|УЕТ"_cp, 5, 2),
            col("Факт|УЕТ"_cp, 5, 2),
            col("Отклонение|УЕТ"_cp, 10, 2),
            col("Сумма|по р/в"_cp, 6, 0),
            col("Сумма|снятия"_cp, 6, 0),
            col("Сумма|оплач."_cp, 6, 0)};
}

void add_cells(SprRow& to, const SprRow& from) {
    for (int c = 2; c <= 7; ++c) to.c(c) += from.c(c);
}

std::vector<Value> gener_row(const SprRow& r, const std::vector<shell::MGCOLUMN>& cols) {
    std::vector<Value> out{Value(r.label)};
    // The name column sits at index 0, so cell `c` takes its decimals from `cols[c - 1]`; cell 2,
    // the plan, uses index 1.
    for (int c = 2; c <= 7; ++c) out.push_back(Value(r.c(c), cols[static_cast<std::size_t>(c - 1)].decimals));
    return out;
}

std::string rtrim_name(const std::string& s) { return text::rtrim(s); }

}  // namespace

void SVOD11(const ReportRun& run) {
    const int node = run.v.typ;
    const int report_kind = run.v.vidoth;
    const std::string year = run.ctx.year;
    dbf::Area* lpu = ws().area("LPU");
    dbf::Area* ved = ws().area("VED");
    if (!lpu || !ved) return;
    TitleCond cond;
    cond.vidoth = report_kind;
    std::string title = "Справка об оплате стоматологии "_cp +
                        (node == 2 ? FTITLE2(run.v.kvart, 1, 10, run.ctx.nbeg, run.ctx.nend, year, cond)
                                   : FTITLE2(run.v.kvart, node, 9, run.ctx.nbeg, run.ctx.nend, year, cond));
    if (year >= "2009") title += " (финанс. ч/з СМО)"_cp;
    ved->set_order(3);

    // The territories and their МО are gathered in full first, so the calculation below runs over
    // these vectors and not over `LPU`.
    std::vector<std::pair<CertTerritory, std::vector<Leaf>>> walk;
    for (const CertTerritory& ter : certificate_territories(lpu, node, run.lpu_row))
        walk.emplace_back(ter, territory_leaves(lpu, node, run.lpu_row, ter, LeafData{}));
    std::vector<SprRow> out_rows;
    int mo_count = 0;
    for (const auto& [ter, leaves] : walk) {
        std::optional<SprRow> ter_row;
        for (const Leaf& leaf : leaves) {
            const int mo = static_cast<int>(leaf.npp);
            const std::string name = rtrim_name(leaf.name);
            progress_line(name);
            std::optional<SprRow> mo_row;
            for (int m = run.ctx.nbeg; m <= run.ctx.nend; ++m) {
                if (passed_by(mo, period_of(year, m), MergeUse::Certificate)) continue;
                for (int kind = 1; kind <= 2; ++kind) {
                    // Report kind 1 or 2 keeps just that line kind; any other value lets both
                    // through, and their rows are added into one.
                    if ((report_kind == 1 && kind != 1) || (report_kind == 2 && kind != 2)) continue;
                    std::optional<SprRow> r = FSPRAVSTOM(kind, mo, name, m);
                    if (!r) continue;
                    if (!mo_row) {
                        mo_row = SprRow(7, 0);
                        mo_row->label = name;
                    }
                    add_cells(*mo_row, *r);
                }
            }
            // An МО with no row in any month is left out of the report and of `mo_count`, which
            // later picks the viewer title.
            if (!mo_row) continue;
            ++mo_count;
            if (node == 2) {
                if (!ter_row) {
                    ter_row = SprRow(7, 0);
                    ter_row->label = ter.name;
                }
                // For node 2 the МО rows go only into the territory's total; otherwise each МО
                // gets its own line and `ter_row` stays empty.
                add_cells(*ter_row, *mo_row);
            } else {
                out_rows.push_back(*mo_row);
            }
        }
        if (ter_row) out_rows.push_back(*ter_row);
    }
    if (out_rows.empty()) {
        ui::PMSG("Сообщение|"_cp + title + "|Нет данных по выбранным критериям!"_cp);
        return;
    }
    const auto cols = dental_columns(std::string(node == 2 ? "Наименование территории"_cp : "Наименование МО"_cp));
    std::vector<std::vector<Value>> body;
    for (const SprRow& r : out_rows) body.push_back(gener_row(r, cols));
    shell::MGREPORT report = shell::MYGENER1(title, {}, {}, cols, body);
    const std::string_view viewer = node == 2      ? "Справка об оплате стоматологии (по терр.)"_cp
                                    : mo_count > 1 ? "Справка об оплате стоматологии (по МО)"_cp
                                                   : "Справка об оплате стоматологии"_cp;
    const std::string file = shell::folders().tmp + "SVOD.TXT";
    if (documents_built()) shell::VIEWDOC(viewer, file, {}, shell::BSETPRN, 1301, report);
    // The text file is removed whether or not the viewer was opened.
    shell::PDELFILEOUT(file);
}

}  // namespace tarvel::reports::certificates
