/*
 * Builds the summary certificate of payments from the dialog's choices to the finished text
 * documents. `SVOD10` asks its questions, picks the layout, then walks territories, МО and months.
 * For each month `read_kind` fills accumulators by programme and line kind and maps them into
 * layout rows, which are summed into the МО's period, the territory and the region. Each level is
 * a `Triple`: sets 0 and 1 come from the accumulator, set 2 from merging them. The document tables
 * are filled along the way and finished after the walk.
 */
#include "reports/certificates/svod10.hpp"

#include <algorithm>
#include <optional>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "reports/certificates/accumulator.hpp"
#include "reports/certificates/closing.hpp"
#include "reports/certificates/layouts.hpp"
#include "reports/certificates/merges.hpp"
#include "reports/certificates/report_common.hpp"
#include "reports/certificates/svod10_maps.hpp"
#include "reports/certificates/svod10_rules.hpp"
#include "reports/certificates/svod10_tables.hpp"
#include "reports/dialog/dispatch.hpp"
#include "reports/dialog/pickers.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "reports/summary/doc_menu.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"
#include "ui/frame.hpp"
#include "ui/menu.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports::certificates {

using dbf::ws;

namespace {

std::string two(int m) { return strzero(Num(m), 2); }

// Answer 1 is "Да"; whatever else the box returns counts as a no.
bool ask(std::string_view q) { return ui::PMSG(q, "~Да|~Нет "_cp, 2, 2) == 1; }

// What the walk needs of the dialog and the questions.
struct Svod {
    // A negative `mo_filter` means no filter; the title then leaves its МО field unset.
    int node = 0, kind = 1, report_kind = 1, attach = 1, paid_by = 1, volume = 2, mo_filter = -1, part = 0;
    bool per_mo = false, supplement = true, by_insurer = false;
    bool show_executors = false, paraclinic = true, extra_funds = false, repeated = true;
    int year = 2013, nbeg = 1, nend = 1;
    std::string years;
    bool lident = false;
    BlockLabels labels;
};

// A kind's layout for a care part: its form and width, and the extra cells of its rows.
struct KindLayout {
    int form = 0, n = 0, extra = 0;
};

// Asks the layout book with the run's own settings but the given kind and part, since a kind 10 or
// 14 report reads several kinds, each with its own form. The width is the number of columns, so a
// cell and its column share one number, the label being cell 1.
KindLayout kind_layout(const Svod& s, int kind, int part) {
    LayoutVars v{YearMonth(s.year, s.nend)};
    v.kind = kind, v.part = part, v.paid_by = s.paid_by, v.per_mo = s.per_mo, v.paraclinic = s.paraclinic;
    v.supplement = s.supplement, v.attach = s.attach;
    const LayoutBook& book = certificate_layouts();
    KindLayout k;
    k.form = book.choose(v);
    k.n = static_cast<int>(book.columns(k.form, v).columns.size());
    // From 2015 these forms carry numbers that have no column. They sit after the tail: with n
    // columns the first is cell n + 6.
    if (s.year >= 2015) {
        if (k.form == 1201) k.extra = 6;
        if (k.form == 1202) k.extra = 2;
        if (k.form == 1205) k.extra = 3;
    }
    return k;
}

// The total row of a layout set, made with the МО's name and the territory's name when the set is empty.
SprRow& total_row(RowSet& set, const KindLayout& k, const std::string& mo_name, const std::string& ter_name) {
    // Row 1 must exist before any data row. The reference returned goes stale once the set grows,
    // so callers finish with the total before they ask `layout_row` for more rows.
    if (set.empty()) {
        set.push_back(SprRow(k.n, k.extra));
        set.back().label = mo_name;
        set.back().head = ter_name;
    }
    return set.front();
}

// The row of the source row's key in a layout set, appended when missing.
SprRow& layout_row(RowSet& set, const SprRow& src, const KindLayout& k, const std::string& mo_name,
                   const std::string& ter_name) {
    total_row(set, k, mo_name, ter_name);
    // The search starts at 2 so that the total row can never be taken for a payer's.
    int r = find_key(set, src.key, 2);
    if (!r) {
        SprRow z(k.n, k.extra);
        z.label = src.label, z.head = ter_name, z.key_text = src.key_text, z.key = src.key;
        set.push_back(std::move(z));
        r = rows(set);
    }
    return row(set, r);
}

// The executors' sub-rows of a source row mapped into the layout row's, matched by the executor's code.
template <class Map>
void map_executors(SprRow& out, const SprRow& in, const KindLayout& k, Map&& map) {
    for (const SprRow& sub : in.subs) {
        auto it = std::find_if(out.subs.begin(), out.subs.end(), [&](const SprRow& x) { return x.executor == sub.executor; });
        if (it == out.subs.end()) {
            SprRow z(k.n, k.extra);
            z.label = sub.label, z.executor = sub.executor;
            out.subs.push_back(std::move(z));
            // Taken anew because `push_back` may have moved the sub-rows.
            it = out.subs.end() - 1;
        }
        // Runs for found and new sub-rows alike, so several source rows of one executor add up in
        // one place.
        map(*it, sub);
    }
}

// Adds one accumulator row into a layout row of the kind.
void map_kind_row(SprRow& out, const SprRow& in, int kind, int part, int programme, const Svod& s) {
    const MapVars mv{s.year, s.nend, s.attach, 3};
    // Hospital care parts outside this list, and the kinds other than 1 and 2, skip the two maps
    // and go through `add_cells`, which is not told the programme or the payer.
    const bool base_hospital = part == 0 || part == 1 || part == 4 || part == 5 || part == 6;
    if (kind == 1) PFILLMASPOL(out, in, programme, s.paid_by, mv);
    else if (kind == 2 && base_hospital) PFILLMASSTAC(out, in, programme, s.paid_by, mv);
    else add_cells(out, in);
}

// The МО's month of one kind and care part, read over the programmes and line kinds into the kind's layout.
Triple read_kind(const Svod& s, int mo, const std::string& name, const std::string& ter, int month, int kind,
                 int part, const RowSet& index_rows) {
    const KindLayout k = kind_layout(s, kind, part);
    Triple t;
    for (int programme : programmes(s.year, s.paid_by)) {
        const int an = accumulator_width(programme, kind, part, s.year);
        // Both are fresh for each programme, because the accumulator's width and the meaning of
        // its cells change with it. `pair` sums the line kinds; `ident` is handed to both
        // `FSPRAVKA` calls and folded in after them.
        Accum pair, ident;
        for (int line_kind = 1; line_kind <= 2; ++line_kind) {
            // Report kinds 1 and 2 read the line kind of the same number; another value reads
            // both.
            if ((s.report_kind == 1 && line_kind != 1) || (s.report_kind == 2 && line_kind != 2)) continue;
            // Programmes other than 1 have line kind 1 alone, so with report kind 2 they add
            // nothing.
            if (programme != 1 && line_kind != 1) continue;
            SpravkaArgs a;
            // `kind` is the kind being read now and `dialog_kind`, set below, the one the user
            // chose. They differ in an all-care report: kind 1 read for dialog kind 14 is a case
            // the paraclinic rules test for.
            a.kind = kind, a.report_kind = s.report_kind, a.line_kind = line_kind, a.mo = mo, a.mo_name = name;
            a.head_text = ter, a.n = an, a.month = month, a.attach_view = s.attach, a.with_supplement = s.supplement;
            a.index_rows = &index_rows, a.by_insurer = s.by_insurer, a.mode = 10, a.programme = programme;
            a.paid_by = s.paid_by, a.volume_part = s.volume, a.mo_filter = s.mo_filter;
            a.show_executors = s.show_executors, a.care_part = part, a.dialog_kind = s.kind;
            a.dialog_care_part = s.part, a.with_paraclinic = s.paraclinic, a.with_extra_funds = s.extra_funds;
            a.repeated_volumes = s.repeated;
            Accum acc;
            Accum got = FSPRAVKA(acc, a, ident, SpravkaContext{s.nbeg, s.nend, s.lident});
            // The number of the row's last cell, the same sum as `SprRow::width()`: n, five tail
            // cells and the extras.
            const int width = an + 5 + extra_cells(kind, programme, part);
            PWORK9_M(kind, got, pair, width, s.attach, part, s.years);
        }
        const int width = an + 5 + extra_cells(kind, programme, part);
        // Has to come before the mapping below, which reads `pair` alone.
        if (!ident.empty()) {
            PWORK9_IDENT(kind, ident, width, s.attach);
            PWORK9_M(kind, ident, pair, width, s.attach, part, s.years);
        }
        // Into the kind's layout: the total row and every data row by key.
        for (std::size_t si = 0; si < 2; ++si) {
            const RowSet& from = pair.sets[si];
            if (from.empty()) continue;
            RowSet& to = t[si];
            SprRow& total = total_row(to, k, name, ter);
            map_kind_row(total, row(from, 1), kind, part, programme, s);
            // Hospital accumulators start their data at row 4, so rows 2 and 3 are passed over;
            // layout sets start at row 2 for any kind.
            for (int r = first_data_row(kind); r <= rows(from); ++r) {
                SprRow& out = layout_row(to, row(from, r), k, name, ter);
                map_kind_row(out, row(from, r), kind, part, programme, s);
                // Executors are kept in set 2 (index 1) under views 2 and 4, the same cases in
                // which `PSPRAVPAR` names one.
                if (si == 1 && (s.attach == 2 || s.attach == 4))
                    map_executors(out, row(from, r), k, [&](SprRow& o, const SprRow& i) {
                        map_kind_row(o, i, kind, part, programme, s);
                    });
            }
        }
    }
    for (std::size_t si = 0; si < 2; ++si)
        if (rows(t[si]) > 2) FSORTSMOFIN(t[si], 2, s.years);
    // The mapping above fills sets 0 and 1 only. The debt steps work on set 2, so they must follow
    // this merge.
    merge_triple(t, s.years);
    // The fund-holders' debts of the polyclinic.
    if (kind == 1 && s.year >= 2013 && s.attach == 2) {
        if (s.report_kind != 2 && part == 0 && s.paid_by != 8 && s.volume != 1) cover_debts(t[2]);
        PDOLG_FD(t, s.year, month);
    }
    return t;
}

// Keeps, in every set, only the rows of the insurer `code` (keys beginning with its two-digit code); a set
// without such a row becomes empty.
void keep_insurer(Triple& t, int code) {
    // The code takes two places, so insurer 7 is sought as " 7" and does not catch keys that begin
    // with "17".
    const std::string prefix = str(Num(code), 2);
    for (RowSet& set : t) {
        if (set.empty()) continue;
        // The total is rebuilt from nothing: the old one includes the insurers being dropped.
        // Label, head and key are kept.
        SprRow total = row(set, 1).zeroed();
        RowSet kept{total};
        for (int r = 2; r <= rows(set); ++r)
            if (row(set, r).key.rfind(prefix, 0) == 0) {
                kept.push_back(row(set, r));
                add_cells(kept.front(), row(set, r));
            }
        // A lone total row means the insurer has nothing here; the set is emptied so that the
        // `empty()` tests of the caller skip it.
        if (rows(kept) < 2) kept.clear();
        set = std::move(kept);
    }
}

}  // namespace

// Gives n, the last cell before the tail, without the extras. The programme decides before the
// kind: programme 3 gives the polyclinic 7, programme 1 gives it 24. For paraclinic care from 2020
// the 23 covers the highest cell `PSPRAVPAR` writes, and 14 covers its cell 12 for care part 3;
// before 2020 it writes cell 2 and 4 is enough.
int accumulator_width(int programme, int kind, int care_part, int year) {
    if (programme == 2) return kind == 1 ? 23 : 26;
    if (programme == 3) return kind == 1 ? 7 : 9;
    switch (kind) {
        case 1: return 24;
        case 2:
            if (care_part == 2 || care_part == 7 || care_part == 8) return 15;
            if (care_part == 3) return 22;
            if (care_part == 9) return 8;
            return 34;
        case 3: return year < 2020 ? 4 : care_part == 3 ? 14 : 23;
        default: return 13;
    }
}

// Shows documents only at its very end. Leaving earlier, by a missing table, the attachment
// window, no insurer chosen or Esc, shows none, and the `KeepPlace` objects put the tables back on
// each way out.
void SVOD10(const ReportRun& run) {
    dbf::Area* lpu = ws().area("LPU");
    dbf::Area* ved = ws().area("VED");
    if (!lpu || !ved) return;
    Svod s;
    s.node = run.v.typ, s.kind = run.v.vid, s.report_kind = run.v.vidoth, s.per_mo = run.v.vidrazr == 1;
    s.attach = run.v.vidatt, s.supplement = run.v.doplnoiden, s.by_insurer = run.v.alldogsmo;
    s.paid_by = run.v.vidtar, s.volume = run.v.vidmz, s.mo_filter = run.vidmo, s.part = run.v.vidstac;
    s.years = run.ctx.year, s.year = static_cast<int>(Num::val(s.years).to_int());
    s.nbeg = run.ctx.nbeg, s.nend = run.ctx.nend, s.lident = run.ctx.lident;
    // Year and last month as six characters, so rules that start within a year can compare it as
    // text: 2020 with last month 4 gives "202004".
    const std::string period = s.years + two(s.nend);
    // The context the accumulator and its deductions see.
    PrivateScope scope;
    // Created false before the walk, since these flags are read after it to word the captions of
    // some columns.
    scope.make("LVIEWPF8", Value(false));
    scope.make("LVIEWPF9", Value(false));
    scope.make("LVIEWPF10", Value(false));
    scope.make("LMASTERTER", Value(false));

    // The questions.
    if (s.year >= 2013) {
        // Executors can be opened up just for the navigator's own node under view 2; elsewhere
        // from 2013 the answer stays no without a question.
        const bool fd_kinds = ((s.kind == 1 || s.kind == 14) && (s.attach == 2 || s.year >= 2020)) ||
                              (s.kind == 2 && period >= "202004");
        if (fd_kinds && s.node == 0 && s.attach == 2)
            s.show_executors = ask("Запрос|Данные по МО-Исполнителям расскрывать?"_cp);
        if (s.kind == 14 || (s.kind == 1 && s.year >= 2020) ||
            (s.kind == 2 && period >= "202004" && (s.part == 0 || s.part == 3)))
            s.paraclinic = ask("Запрос|Данные по "_cp +
                               (s.year >= 2020 ? "параклинике"_cp : "КТ, МРТ"_cp) + " включать в Справку?"_cp);
    } else {
        // Before 2013 there is no question and the executors are shown.
        s.show_executors = true;
    }
    // Overrides the default of true for the choices that were not asked about paraclinic care from
    // 2020.
    if (s.year >= 2020 && ((s.kind == 2 && s.part != 0 && s.part != 3) || s.kind == 4 || s.kind == 10))
        s.paraclinic = false;
    {
        // The question appears only if the search finds such funds. The rule decides which forms,
        // kinds and months to look in; the callback adds the node and the first month and runs the
        // search from the navigator's row.
        ExtraFundsAsk a{s.year, s.nbeg, s.nend, s.node, s.kind, s.part, s.paid_by, s.paraclinic};
        const bool possible = extra_funds_possible(a, [&](const ExtraFundsSearch& q) {
            ExtraKindQuery k;
            k.form = q.form, k.typ = s.node, k.kind = q.kind, k.month_from = q.month_from, k.month_to = q.month_to;
            k.places = q.places, k.vidstac = s.part, k.nbeg = s.nbeg;
            return FVIEWDLO17(k, run.lpu_row);
        });
        if (possible) s.extra_funds = ask(extra_funds_question(s.year, s.nend));
    }
    std::string repeated_note;
    if (s.year >= 2016 && (s.kind != 3 || s.year >= 2020) && s.nend != 1 &&
        (s.volume == 2 || (s.volume == 1 && s.nend > s.nbeg))) {
        // A yes gives `repeated` false for both volumes although the two questions read as
        // opposites. For volume 2 the user agrees to leave the repeats out; for volume 1 to count
        // them, and there the accumulator takes later repeats precisely when the flag is off.
        s.repeated = !ask("Запрос|"_cp + (s.volume == 2 ? "Исключить"_cp : "Учитывать"_cp) +
                          " повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?"_cp);
        // The wording follows the same reversal: `repeated` true reads "включены" for volume 2 but
        // "не учтены" for volume 1.
        repeated_note = "("_cp +
                        (s.repeated ? (s.volume == 2 ? "включены"_cp : "не учтены"_cp)
                                    : (s.volume == 2 ? "исключены"_cp : "учтены"_cp)) +
                        " повторно поданные объемы МП, снятые ранее с оплаты по причине превышения МЗ)"_cp;
    }
    s.labels = block_labels(s.kind, s.attach, period);
    scope.make("CMO_FD", Value(s.labels.fd));
    scope.make("CMO_ISP", Value(s.labels.isp));

    // The attachment views can be seen only within the attachment window.
    if (s.attach > 1) {
        // The first month is tested against the start of the window in any year, against its end
        // only before 2013.
        const std::string p0 = s.years + two(s.nbeg);
        const Value beg = Vars::global().get("CBEGATTACH"), end = Vars::global().get("CENDATTACH");
        const std::string b = beg.is_text() ? beg.text() : std::string(), e = end.is_text() ? end.text() : std::string();
        if (p0 < b || (s.year < 2013 && p0 > e)) {
            static constexpr std::string_view before2013[] = {
                "МО всем гражданам (по перс.учету)"_cp, "всеми МО области гражданам,прикрепл.к МО-ФД(пилотам)"_cp,
                "МО в качестве МО-И гражданам,прикрепл.к МО-И(не пилотам)"_cp,
                "МО в качестве МО-И гражданам,прикрепл.к МО-ФД(пилотам)"_cp};
            static constexpr std::string_view from2013[] = {
                "МО всем гражданам (по перс.учету) "_cp, "МО с учетом МП, оказанной МО-Исполнителями"_cp,
                "МО в качестве МО-И гражданам,не прикрепл.к МО-ФД"_cp, "МО в качестве МО-И гражданам,прикрепл.к МО-ФД"_cp};
            // Brings the view into 0 to 3, the bounds of both tables of wording.
            const int i = std::clamp(s.attach, 1, 4) - 1;
            ui::PMSG("Сообщение| Извините, отчет по мед.услугам, оказанным|"_cp +
                     std::string(s.year < 2013 ? before2013[i] : from2013[i]) +
                     "|можно посмотреть только с декабря 2009г. по декабрь 2010г."_cp);
            return;
        }
    }

    // The title.
    TitleCond cond;
    cond.vidoth = s.report_kind, cond.vidatt = s.attach, cond.vidmz = s.volume, cond.vidstac = s.part;
    if (s.mo_filter >= 0) cond.vidmo = s.mo_filter;
    std::string title = s.node == 2 ? FTITLE2(run.v.kvart, 1, 10, s.nbeg, s.nend, s.years, cond)
                                    : FTITLE2(run.v.kvart, s.node, 9, s.nbeg, s.nend, s.years, cond);
    if (s.by_insurer) title += "|(объединены договора по СМО)"_cp;
    // "|" separates lines of the title. The payer's line goes in front of the finished title, and
    // the notes on funds and repeats are appended after this.
    title = " " + PTITLETAR(s.paid_by) + "|" + title;
    if (s.extra_funds) {
        if (s.year == 2015) {
            title += " (включая доп.лек.обеспечению за счет средств НСЗ ФФОМС)"_cp;
        } else {
            title += " (включая доп.фин. из средств МБТ субъекта"_cp;
            if ((s.year == 2023 || s.year == 2024) && s.nend >= 11) title += "/ФФОМС"_cp;
            title += ")";
        }
    }
    title += repeated_note;

    // The layout of the document.
    std::vector<shell::MGGROUP> groups1, groups2;
    std::vector<shell::MGCOLUMN> cols;
    LayoutChoice choice;
    {
        // The same settings as in `kind_layout` for the dialog's own kind and part, so the columns
        // printed and the width of the rows come from one form.
        LayoutVars v{YearMonth(s.year, s.nend)};
        v.kind = s.kind, v.part = s.part, v.paid_by = s.paid_by, v.per_mo = s.per_mo, v.paraclinic = s.paraclinic;
        v.supplement = s.supplement, v.attach = s.attach;
        const LayoutBook& book = certificate_layouts();
        const int form = book.choose(v);
        LayoutColumns c = book.columns(form, v);
        groups1 = std::move(c.groups1), groups2 = std::move(c.groups2), cols = std::move(c.columns);
        choice = {book.title(form, v, title), form, book.suffix(form)};
    }
    // The layout of the final documents. Kinds 10 and 14 are mapped into it, and its width goes to
    // the summing steps for the other kinds too.
    const KindLayout all = kind_layout(s, s.kind, s.part);

    // The territories of the walk.
    struct Territory {
        long code;
        std::string name;
    };
    std::vector<Territory> territories;
    {
        dbf::KeepPlace keep(lpu);
        if (s.node == 2) {
            // Order 0 is the table's natural order, so the territories come in the order of the
            // register's records.
            lpu->set_order(0);
            for (lpu->top(); !lpu->eof(); lpu->skip())
                if (fld::n(lpu, "NPPPREV") == 0) territories.push_back({fld::n(lpu, "NPP"), fld::trim(lpu, "NAME")});
        } else {
            lpu->go(run.lpu_row);
            // The code stays 0 for a single territory: node 1 looks up its real code in the walk,
            // and node 0 starts from the navigator's row.
            territories.push_back({0, territory_name(lpu, run.lpu_row)});
        }
    }
    // The statement tables' orders for the walk, put back at the end.
    dbf::KeepPlace keep_ved(ved);
    dbf::Area* par = ws().area("PAR");
    // `PAR` may not be open. The optional lets its place be kept until the function ends, which a
    // plain object inside the `if` would not.
    std::optional<dbf::KeepPlace> keep_par;
    if (par) keep_par.emplace(par);
    // View 2 before 2013 goes by the attachment, so the tables need another order than for the
    // other reports.
    const bool attach_orders = s.attach == 2 && s.year < 2013;
    ved->set_order(attach_orders ? 4 : 3);
    if (par) par->set_order(attach_orders ? 4 : 1);
    LeafData data;
    data.other = data.par = data.tarpf = data.sumsmo = true;
    data.vid = s.kind;
    data.type1_only = s.per_mo;
    // Stays empty; the accumulator's arguments hold a pointer to it, so it has to outlive the
    // walk.
    const RowSet index_rows;
    TableSetup ts;
    ts.cols = cols, ts.attach_view = s.attach, ts.fd_label = s.labels.fd, ts.isp_label = s.labels.isp;
    ts.year = s.years;
    const std::string region_name(std::string_view("Ларимская область"_cp));
    FourTables tables;     // the МО/insurer table first, the rest at the end
    UnitTable units;       // the МО (territory) table
    Triple territory, region;
    KeyList keys;          // the units' rows by key: МО of a territory, or territories of the region
    KeyList mo_keys;       // the region's МО rows by key, with one insurer
    int insurer = 0;       // one insurer chosen
    bool asked = false, several = false;
    for (const Territory& ter : territories) {
        std::vector<Leaf> leaves;
        {
            dbf::KeepPlace keep(lpu);
            // From the navigator's own node the МО keep the order in which `GODOWN3` finds them;
            // the other nodes sort them by name.
            if (s.node == 0) {
                lpu->go(run.lpu_row);
                GODOWN3(fld::n(lpu, "NPP"), leaves, data);
            } else {
                std::vector<long> children;
                long top = ter.code;
                if (s.node == 1) {
                    lpu->go(run.lpu_row);
                    // The navigator may stand below the top level, so the walk first finds the top
                    // territory and starts from its children.
                    const Value t = shell::SEEKTER(static_cast<int>(fld::n(lpu, "NPP")), true);
                    if (t.is_array() && t.len() >= 2) top = static_cast<long>(t.at(2).num().to_int());
                }
                lpu->set_order(2);
                for (bool ok = lpu->seek(Value(str(Num(top), 4))); ok && !lpu->eof() && fld::n(lpu, "NPPPREV") == top;
                     ok = lpu->skip())
                    children.push_back(fld::n(lpu, "NPP"));
                for (long child : children) GODOWN3(child, leaves, data);
                // Names are compared in upper case; МО with equal names keep the order they were
                // found in.
                std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
                    return text::compare_exact(text::upper(a.name), text::upper(b.name)) < 0;
                });
            }
        }
        // All insurers, or one: asked at all territories, or at the first territory with several МО.
        if (!asked && (s.node == 2 || leaves.size() > 1)) {
            asked = true;
            // "Нет" is answer 2 and leads to the choice of one insurer; choosing none ends the
            // report.
            if (ui::PMSG("Запрос|Посмотрим Сводную справку по ВСЕМ СМО?"_cp, "~Да|~Нет "_cp, 1, 1) == 2) {
                insurer = GETSMO(0);
                if (insurer == 0) return;
            }
        }
        // Nodes 0 and 1 have one territory, so its list of МО settles whether the question was
        // due.
        if (s.node != 2) asked = true;
        // Set for node 1 with more than one МО, which then gets the four documents; node 0 stays
        // with a single table.
        if (s.node == 1 && leaves.size() > 1) several = true;
        // Started afresh so that one territory's sums do not run into the next.
        territory = Triple{};
        for (const Leaf& leaf : leaves) {
            const int mo = static_cast<int>(leaf.npp);
            const std::string name = text::rtrim(leaf.name);
            progress_line(name);
            Triple mo_period;
            for (int m = s.nbeg; m <= s.nend; ++m) {
                if (passed_by(mo, s.years + two(m), MergeUse::Certificate)) continue;
                Triple month, all_care;
                for (int kind : kinds_read(s.year, s.kind, s.part)) {
                    for (int part : care_parts(s.year, s.kind, s.part, kind)) {
                        Triple t = read_kind(s, mo, name, ter.name, m, kind, part, index_rows);
                        if (s.kind != 10 && s.kind != 14) {
                            // For a plain kind the triple becomes the month as it is, by
                            // assignment; the summing below is for kinds 10 and 14.
                            month = std::move(t);
                            continue;
                        }
                        // Into the all-care layout: kind 10 its merged set, kind 14 all three.
                        for (std::size_t si = s.kind == 10 ? 2 : 0; si < 3; ++si) {
                            const RowSet& from = t[si];
                            if (from.empty()) continue;
                            RowSet& to = all_care[si];
                            // The map is told the set by its number from 1, so index 2, the merged
                            // set, goes as 3.
                            const MapVars mv{s.year, s.nend, s.attach, static_cast<int>(si) + 1};
                            SprRow& total = total_row(to, all, name, ter.name);
                            PFILLMASALL(total, row(from, 1), kind, s.paid_by, part, s.kind, s.part, mv);
                            // Starts at 2 even for the hospital: `read_kind` has already dropped
                            // the extra head rows.
                            for (int r = 2; r <= rows(from); ++r) {
                                SprRow& out = layout_row(to, row(from, r), all, name, ter.name);
                                PFILLMASALL(out, row(from, r), kind, s.paid_by, part, s.kind, s.part, mv);
                                if (si == 1 && s.attach == 2)
                                    map_executors(out, row(from, r), all, [&](SprRow& o, const SprRow& i) {
                                        PFILLMASALL(o, i, kind, s.paid_by, part, s.kind, s.part, mv);
                                    });
                            }
                        }
                    }
                }
                if (s.kind == 10 || s.kind == 14) {
                    for (RowSet& set : all_care)
                        if (rows(set) > 2) FSORTSMOFIN(set, 2, s.years);
                    // Sorted before the move, while the paraclinic debt is worked out after it, on
                    // the merged set of the whole month.
                    month = std::move(all_care);
                    if (s.kind == 14 && s.paraclinic && s.year >= 2015 && s.year <= 2019 && s.attach == 2)
                        PDOLG_PAR(month[2], s.year);
                }
                // Noted before the month is added, because afterwards the set would look filled
                // even for the first month. The carry between months needs an earlier month to
                // carry from.
                const bool had = !mo_period[2].empty();
                PWORK10_M(month, mo_period, all.n, s.attach, s.years);
                if (had && s.year >= 2013 && (s.kind == 1 || s.kind == 10 || s.kind == 14) && s.attach == 2 &&
                    s.volume != 1)
                    month_carry(mo_period[2], month[2], carry_cells(s.kind, s.year));
                const bool par_debts =
                    s.kind == 14 && s.paraclinic && s.year >= 2015 && s.year <= 2019 && s.attach == 2;
                if (had && par_debts) month_carry(mo_period[2], month[2], paraclinic_cells());
                if (m == s.nend) {
                    // Done once, over the sums of the whole period, when the last month has been
                    // added.
                    final_recompute(mo_period, s.kind, s.year, m);
                    if (par_debts && !mo_period[2].empty() && !mo_period[0].empty() &&
                        !row(mo_period[2], 1).get(29).is_zero()) {
                        // The fund-holder set takes the ordering МО's paraclinic debt by key.
                        RowSet& f = mo_period[0];
                        // The total is cleared and rebuilt from the rows: debts of 100 and 40 give
                        // 140. A key missing from the merged set gets zero, and a key that only
                        // the merged set has does not enter the sum.
                        row(f, 1).c(29) = Num();
                        for (int r = 2; r <= rows(f); ++r) {
                            const int k = find_key(mo_period[2], row(f, r).key, 2);
                            row(f, r).c(29) = k ? row(mo_period[2], k).get(29) : Num();
                            row(f, 1).c(29) += row(f, r).c(29);
                        }
                        // Has to follow the new values of cell 29, which it works from.
                        PDOLG_PAR(f, s.year);
                    }
                }
                for (RowSet& set : mo_period)
                    if (rows(set) > 2) FSORTSMOFIN(set, 2, s.years);
            }
            // The tables.
            if (insurer) keep_insurer(mo_period, insurer);
            // By now the sets have been cut down to the chosen insurer, if there is one, so the
            // tables and territory sums below hold that insurer alone.
            if (!mo_period[2].empty()) {
                if (!insurer) {
                    // An МО is added to the territory when something above it will be shown. It
                    // becomes a unit of its own only for node 1; for the region the units are the
                    // territories, entered after their last МО.
                    if (several || s.node == 2) PWORK10_1(mo_period, territory, ter.name, all.n, s.attach, s.years);
                    if (several) PWORK10_2(ter.name, mo_period, keys, units, ts);
                    if (s.node != 2) PWORK10_4(mo_period, name, tables.mo_insurer, ts, true);
                } else if (s.node == 2) {
                    PWORK10_1(mo_period, territory, ter.name, all.n, s.attach, s.years);
                    // The rows get the territory's name before they enter the region's list, where
                    // МО of different territories stand together.
                    for (RowSet& set : mo_period)
                        for (SprRow& r : set) r.head = ter.name;
                    PWORK10_21(mo_period, mo_keys, s.years);
                } else {
                    PWORK10_21(mo_period, keys, s.years);
                }
            }
            // Esc between МО asks whether to stop; "Да" shows nothing. Other keys wait for the menus.
            if (term::con().nextkey() == term::K_ESC) {
                // Takes the Esc that was only peeked at, so that the message box does not read it
                // as its own answer.
                term::con().inkey();
                ui::error_beep();
                // "Нет" comes first here, so the answer that stops is 2, the reverse of `ask`.
                if (ui::PMSG("Соообщение|Прервать формирование отчета ?"_cp, "~Нет|~Да "_cp, 2, 1) == 2) return;
            }
        }
        // The territory is complete only here, after its last МО, and is then added to the region
        // and entered as a unit.
        if (s.node == 2 && !territory[2].empty()) {
            if (!insurer) {
                PWORK10_1(territory, region, region_name, all.n, s.attach, s.years);
                PWORK10_2(region_name, territory, keys, units, ts);
                PWORK10_4(territory, ter.name, tables.mo_insurer, ts, true);
            } else {
                PWORK10_21(territory, keys, s.years);
            }
        }
    }
    const bool four = !insurer && (several || s.node == 2);
    if (four) {
        // The comparison of units covers the level the user stood on: the region for node 2, the
        // single territory for node 1.
        Triple& whole = s.node == 2 ? region : territory;
        if (!whole[2].empty())
            PWORK10_3(whole, s.node == 2 ? region_name : territories.front().name, tables, keys, units, ts);
    }
    Vars::global().set("LMASTERTER", Value(units.fund_holders));
    // The fund-holder's per-capita columns name what they hold.
    auto flag = [](const char* name) {
        // A variable that is not logical reads as false.
        const Value v = Vars::global().get(name);
        return v.is_logical() && v.logical();
    };
    // Column 13 is touched only if the layout has that many. This waits for the end of the walk
    // because the flags may change during it.
    if (s.kind == 1 && s.paid_by != 2 && (flag("LVIEWPF8") || flag("LVIEWPF9")) && cols.size() >= 13) {
        const bool pf8 = flag("LVIEWPF8"), pf9 = flag("LVIEWPF9");
        cols[12].caption = "Всего|по|МО-ФД"_cp + (pf8 && pf9 ? "|(вкл.|МБТ ФФОМС|(индикативы);|рез-ть)"_cp
                                                 : pf8      ? "|(вкл. рез-ть)"_cp
                                                            : "|(вкл.|МБТ ФФОМС|(индикативы))"_cp);
        cols[12].width = 13;
    }
    if (s.kind == 4 && flag("LVIEWPF10") && cols.size() >= 3) {
        cols[2].caption += "|(вкл.|МБТ ФФОМС|(индикативы))"_cp;
        cols[2].width = 13;
    }
    const std::string viewer = "Сводная справка об оплате мед.услуг "_cp + choice.suffix;
    const std::string tmp = shell::folders().tmp;
    // A document of the run: its title, the caption of its first column, its rows, the menu's text and the
    // digit of its file.
    struct Doc {
        std::string title, caption;
        // Points into tables owned by this function, so they must live until the reports are
        // generated.
        GenRows* rows;
        std::string item;
        int file = 0;
    };
    std::vector<Doc> docs;
    // Declared outside the branch that fills them, because `docs` keeps their addresses after it.
    GenRows by_insurer, by_territory;
    if (insurer && !keys.empty()) {
        // One insurer: its contracts, all or the one chosen, by МО (and for the region by territory).
        int pick = 1;
        const std::string smo_name = shell::SEEKSMO(insurer);
        std::vector<ContractItem> contracts = PDOGOVOR(keys);
        std::string by = "СМО "_cp + smo_name;
        // A single contract, or contracts already joined by insurer, leaves nothing to choose and
        // `pick` stays 1.
        if (!s.by_insurer && contracts.size() > 1) {
            std::vector<ui::PMITEM> items;
            ui::PMITEM all_item;
            all_item.prompt = "Все договора СМО "_cp + smo_name;
            all_item.action = Value(Num(1));
            items.push_back(all_item);
            for (const ContractItem& c : contracts) {
                ui::PMITEM it;
                it.prompt = c.text;
                it.action = Value(Num(c.position));
                it.enabled = c.active;
                items.push_back(it);
            }
            // Leaving the menu without a choice gives less than 1 at most and is raised to 1, the
            // item for all contracts.
            pick = std::max(1, ui::PMENU(std::nullopt, std::nullopt, items));
            for (const ContractItem& c : contracts)
                if (c.position == pick) by = "договору "_cp + c.text;
        }
        PWORK10_31(keys, by_insurer, ts, pick, contracts);
        // The region gets two documents, by territory from `keys` and by МО from `mo_keys`; the
        // other nodes have the МО in `keys` itself.
        if (s.node == 2) {
            PWORK10_32(mo_keys, by_territory, ts, pick, contracts);
            docs.push_back({choice.title + "(в разрезе СМО/тер)|(по "_cp + by + ")", std::string("Наименование СМО,терр."_cp),
                            &by_insurer, viewer + "(догов.СМО/тер)"_cp, 2});
            docs.push_back({choice.title + "(в разрезе СМО/тер/МО)|(по "_cp + by + ")",
                            std::string("Наименование СМО,терр.,МО"_cp), &by_territory, viewer + "(догов.СМО/тер/МО)"_cp, 3});
        } else {
            docs.push_back({choice.title + "(в разрезе СМО/МО)|(по "_cp + by + ")", std::string("Наименование СМО,МО"_cp),
                            &by_insurer, viewer + "(догов.СМО/МО)"_cp, 0});
        }
    } else if (four && !tables.units.empty()) {
        // For the region the units are territories, otherwise МО, and the titles, captions and
        // menu texts follow; the four tables are the same.
        const bool r = s.node == 2;
        docs.push_back({choice.title + std::string(r ? "(в разрезе тер/СМО)"_cp : "(в разрезе МО/СМО)"_cp),
                        std::string("Наименование терр.,СМО"_cp), &tables.mo_insurer,
                        viewer + std::string(r ? "(тер/догов.СМО)"_cp : "(МО/догов.СМО)"_cp), 1});
        docs.push_back({choice.title + std::string(r ? "(в разрезе СМО/тер)"_cp : "(в разрезе СМО/МО)"_cp),
                        std::string(r ? "Наименование СМО,терр."_cp : "Наименование СМО,МО"_cp), &tables.insurer_mo,
                        viewer + std::string(r ? "(догов.СМО/тер)"_cp : "(догов.СМО/МО)"_cp), 2});
        docs.push_back({choice.title, std::string("Наименование СМО"_cp), &tables.insurer, viewer + "(догов.СМО)    "_cp, 3});
        docs.push_back({choice.title, std::string(r ? "Наименование территории"_cp : "Наименование МО"_cp), &tables.units,
                        viewer + std::string(r ? "(тер)          "_cp : "(МО)          "_cp), 4});
    } else if (!insurer && !tables.mo_insurer.empty()) {
        docs.push_back({choice.title, cols.empty() ? std::string() : cols[0].caption, &tables.mo_insurer, viewer, 0});
    }
    // No table was filled, so the user is told with the title of what was asked for.
    if (docs.empty()) {
        ui::PMSG("Сообщение|"_cp + title + "|Нет данных по выбранным критериям!"_cp);
        return;
    }
    auto report_of = [&](const Doc& d) {
        // A copy for each document, since each puts its own caption on the first column and the
        // shared columns must stay as they are.
        std::vector<shell::MGCOLUMN> c = cols;
        if (!c.empty()) c[0].caption = d.caption;
        return shell::MYGENER1(d.title, groups1, groups2, c, *d.rows);
    };
    std::vector<summary::RunDocument> shown;
    // File number 0 adds no digit, so a single document goes to SVOD.TXT and one numbered 2 to
    // SVOD2.TXT. The texts are all generated before the menu opens.
    for (const Doc& d : docs)
        shown.push_back({d.item, tmp + "SVOD" + (d.file ? std::to_string(d.file) : "") + ".TXT", report_of(d)});
    summary::show_documents(shown, choice.form, 5);
}

}  // namespace tarvel::reports::certificates
