/*
 * Reads the fund's tables for one МО and month and posts their amounts to the insurer rows of the
 * certificate's sets. The table readers share one path: check whether the call's kind, view and
 * period want the table, seek the first row by a fixed-width key, walk on while the key fields
 * match, and write into a cell chosen by kind and period. PSPRMDR and PFILLIDENT also close their
 * sets, deriving totals and amounts due, so they need the amounts in place first. Results stay in
 * the rows passed in, apart from three global view flags.
 */
#include "reports/certificates/deductions.hpp"

#include <algorithm>
#include <map>

#include "intake/reception/old_koeff.hpp"
#include "intake/reception/periods.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/value/vars.hpp"
#include "reports/certificates/deduction_rules.hpp"
#include "reports/certificates/closing.hpp"
#include "reports/certificates/dentistry.hpp"
#include "reports/certificates/metodika.hpp"
#include "platform/term/console.hpp"
#include "shell/finans.hpp"
#include "shell/util.hpp"

namespace tarvel::reports::certificates {

using dbf::ws;
using shell::_FROUND;

namespace {

// The month as the index keys hold it, in two characters: May is a blank and a 5, not 05. The
// period strings (YYYYMM) do have the zero, so the two forms cannot be exchanged.
std::string two(int m) { return str(Num(m), 2); }

// A global that does not hold text reads as an empty string, so the callers can compare periods
// without testing its type.
std::string var_text(const char* name) {
    const Value v = Vars::global().get(name);
    return v.is_text() ? v.text() : std::string();
}

// Assigns a cell the row has (a cell of a wider layout counts nowhere); `add` adds to it instead.
void put(SprRow& r, int cell, Num v, bool add = false) {
    if (r.has(cell)) r.c(cell) = add ? r.c(cell) + v : v;
}

// Sets are numbered from 1 in the calls and from 0 in the array; a set of 0 must be ruled out by
// the caller.
RowSet& set_of(Accum& rows, int set) { return rows.sets[static_cast<std::size_t>(set - 1)]; }

// The row of an insurer sums row's key (`SMOFINKEY` of its `SMOFIN`, `POP` and `SMO`).
SprRow& sums_row(Accum& rows, int set, dbf::Area* s, const DeductionCall& c) {
    // The widths 2, 1 and 2 match those of insurer_key, so amounts from the sums table and from
    // parameter rows meet under one key.
    const std::string key = str(fld::num(s, "SMOFIN"), 2) + "_" + str(fld::num(s, "POP"), 1) + "_" +
                            str(fld::num(s, "SMO"), 2);
    RowSet& rs = set_of(rows, set);
    const int r = FADDVED(c.args.kind, rs, key, c.tmpl, c.args.mo_name);
    return row(rs, r);
}

// Calls `f(row, twin)` on each `SUMSMO` row of the МО, month and `STAC` of the working year; the table's order
// and row are put back. `twin` is true for a row whose whole key (part of care, population, insurers, flow) a
// row read before had: an older table may hold two rows of a key, and their amounts are added where a single
// row's would be assigned, so that neither hides the other.
template <class F>
void each_sums(const char* alias, const std::string& year, int mo, int month, int stac, F f) {
    dbf::Area* s = ws().area(alias);
    // Without the table or its first order there is nothing to seek by, and `f` is not called at
    // all.
    if (!s || s->order_count() < 1) return;
    dbf::KeepPlace keep(s);
    const long y = static_cast<long>(Num::val(year).to_int());
    std::vector<std::string> seen;
    for (bool ok = dbf::seek_in(s, 1, Value(year + str(Num(mo), 4) + two(month) + str(Num(stac), 1)));
         ok && !s->eof(); ok = s->skip()) {
        // Rows of one year, МО, month and STAC stand together in this order, so the first row that
        // differs ends the walk.
        if (fld::n(s, "YEAR") != y || fld::n(s, "NPPLPU") != mo || fld::n(s, "MONTH") != month ||
            fld::n(s, "STAC") != stac)
            break;
        std::string key;
        // Each part is written four wide so that joined values cannot run together: 1 and 12 stay
        // distinct from 11 and 2.
        for (const char* k : {"TYP_STAC", "POP", "SMOFIN", "SMO", "FIN_FLOW"}) key += str(fld::num(s, k), 4);
        const bool twin = std::find(seen.begin(), seen.end(), key) != seen.end();
        if (!twin) seen.push_back(std::move(key));
        f(s, twin);
    }
}

// Whether the care part chosen in the dialog takes a row of `TYP_STAC`.
bool suits_dialog_part(int dialog_care_part, long typ_stac) {
    // Part 3 takes type 2, parts 1 and 4 take type 0, and any other choice, 0 and 2 among them,
    // takes every type.
    if (dialog_care_part == 3) return typ_stac == 2;
    if (dialog_care_part == 1 || dialog_care_part == 4) return typ_stac == 0;
    return true;
}

}  // namespace

// Adds the per-capita rows of the attached population for kinds 1 and 4. The tariffs are looked up
// first, and with none in force PCNT is not read. Each PCNT row of the month then becomes a new
// data row: its cells are computed on a copy of the template, which is appended when complete. The
// key is not looked up in the set beforehand.
void PFILLPD(Accum& rows, const DeductionCall& c) {
    const SpravkaArgs& a = c.args;
    if (a.kind != 1 && a.kind != 4) return;
    const std::string& p = c.period;
    const std::string year = p.substr(0, 4);
    const Date date = Date::ymd(static_cast<int>(Num::val(year).to_int()), a.month, 1);
    const PerCapitaTariffs t = per_capita_tariffs(a.kind, a.paid_by, p, a.with_extra_funds,
                                                  [&](int type) { return intake::FSEEKTARPF(type, c.code, date); });
    if (!t.any()) return;
    dbf::Area* pc = ws().area("PCNT");
    if (!pc || pc->order_count() < 1) return;
    dbf::KeepPlace keep(pc);
    const int type = a.kind == 4 ? 1 : 2;
    // Attachment view 2 shows these amounts in the fund-holder set, the other views in the
    // executor set.
    RowSet& s = set_of(rows, a.attach_view == 2 ? 1 : 2);
    PerCapitaColumns shown;
    for (bool ok = dbf::seek_in(pc, 1, Value(str(Num(type), 2) + p + str(Num(c.code), 4))); ok && !pc->eof();
         ok = pc->skip()) {
        if (fld::n(pc, "TYP") != type || fld::trim(pc, "DAT") != p || fld::n(pc, "COD_LPU") != c.code) break;
        // Row 1 is the total row, so an empty set must get one before its first data row.
        if (s.empty()) {
            s.push_back(c.tmpl);
            s.back().label = a.mo_name;
        }
        SprRow r = c.tmpl;
        r.head.clear();
        r.label = a.mo_name;
        r.key = insurer_key(static_cast<int>(fld::n(pc, "COD_SMO")), '2');
        r.key_text = shell::SEEKSMOFIN(r.key);
        // The head count is read from CNT up to 2022 and from CNT_PF from 2023 on.
        const Num count = fld::num(pc, year < "2023" ? "CNT" : "CNT_PF");
        // The count itself is stored when the report covers a single month; amounts can be added
        // over months, while a number of people cannot.
        per_capita_cells(r, a.kind, a.paid_by, p, a.with_extra_funds, t, count, c.ctx.nbeg == c.ctx.nend, shown);
        s.push_back(std::move(r));
    }
    // The flags are raised here and not lowered, so one month with such a tariff is enough to show
    // the column for the whole report.
    if (shown.pf8) Vars::global().set("LVIEWPF8", Value(true));
    if (shown.pf9) Vars::global().set("LVIEWPF9", Value(true));
    if (shown.pf10) Vars::global().set("LVIEWPF10", Value(true));
}

// Posts the deductions, advances and earlier debts of SUMSMO. The kind and year choose the STAC
// group to read and the cells to fill. A callback tests the amounts before it calls sums_row,
// because sums_row may add a row, and an insurer with nothing to show should not get one. Cells
// that several care types share are added to; the others are assigned, and added to for a twin
// row.
void FILLSUMSMO(Accum& rows, const DeductionCall& c) {
    const SpravkaArgs& a = c.args;
    if (a.line_kind != 1 || a.attach_view == 4 || a.volume_part == 1 || a.volume_part == 3 || a.paid_by == 8)
        return;
    const std::string& p = c.period;
    const std::string year = p.substr(0, 4);
    const int mo = a.mo, month = a.month, av = a.attach_view, dcp = a.dialog_care_part;
    // Whether VED has lines for this МО and month. It decides below whether the STAC 9 rows are
    // used.
    bool ved_has = false;
    if (dbf::Area* ved = ws().area("VED"); ved && ved->order_count() >= 1) {
        dbf::KeepPlace keep(ved);
        ved_has = dbf::seek_in(ved, 1, Value(str(Num(mo), 4) + two(month)));
    }
    // From 2020 kind 3 is handled here in full and returns. Its amounts go to set 2 alone: type 0
    // rows of STAC 9 when VED has no lines, and the STAC 2 rows for care parts 0 and 3. Part 3
    // uses c13, otherwise the amount joins c21.
    if (a.kind == 3 && year >= "2020") {
        if (dcp <= 1 && !ved_has)
            each_sums("SUMSMO", year, mo, month, 9, [&](dbf::Area* s, bool twin) {
                if (fld::n(s, "TYP_STAC") != 0 || fld::num(s, "MEE").is_zero()) return;
                sums_row(rows, 2, s, c).add(21, fld::num(s, "MEE"));
            });
        if (dcp == 0 || dcp == 3)
            each_sums("SUMSMO", year, mo, month, 2, [&](dbf::Area* s, bool twin) {
                if (fld::num(s, "MEE").is_zero()) return;
                sums_row(rows, 2, s, c).add(dcp == 3 ? 13 : 21, fld::num(s, "MEE"));
            });
        return;
    }
    // The range of sets by view: view 1 covers sets 1 and 2, view 3 set 2 alone, and view 2 set 1
    // before 2013 but both sets from 2013.
    const int from = av <= 2 ? 1 : 2;
    const int to = (av == 1 || av == 3 || (av == 2 && year >= "2013")) ? 2 : 1;
    const int step = to >= from ? 1 : -1;
    for (int set = from;; set += step) {
        // The set of the МО's own care: set 1 for a fund-holder, set 2 otherwise.
        const bool own = (set == 1) == c.fund_holder;
        // The set in which the view shows the deductions: the executor set for view 1, the
        // fund-holder set for view 2. In view 3 it is false, so from 2015 no MEE is posted there
        // by the branches that depend on it.
        const bool view_set = (set == 2 && av == 1) || (set == 1 && av == 2);
        const bool fh1 = set == 1 && c.fund_holder;
        if (year >= "2015") {
            // Kind 3 gets here for 2015 to 2019 only, the later years having returned above. Kind
            // 1 from 2020 needs either the paraclinic part or VED lines.
            if ((a.kind == 1 && (year < "2020" || a.with_paraclinic || ved_has)) || a.kind == 3) {
                each_sums("SUMSMO", year, mo, month, a.kind == 1 ? 9 : 2, [&](dbf::Area* s, bool twin) {
                    const long ts = fld::n(s, "TYP_STAC");
                    if (!suits_dialog_part(dcp, ts)) return;
                    const Num mee = fld::num(s, "MEE");
                    const Num dolgfd = fld::num(s, "DOLGPREVFD"), deldolg = fld::num(s, "DELDOLGFD");
                    if (!((a.dialog_kind != 1 && view_set && !mee.is_zero()) ||
                          (fh1 && (!dolgfd.is_zero() || !deldolg.is_zero()))))
                        return;
                    SprRow& r = sums_row(rows, set, s, c);
                    if (a.kind == 3) {
                        r.add(3, mee);
                        return;
                    }
                    if (a.dialog_kind != 1) {
                        // MEE is added, not assigned, because rows of several care types can lead
                        // to the same insurer row. With all parts chosen, c56 also gets the type 2
                        // share, so c56 is part of c18 and not a further amount.
                        r.add(18, mee);
                        if (dcp == 0 && ts == 2) r.add(56, mee);
                    }
                    if (fh1) {
                        // An earlier debt is written when positive; a zero or negative one leaves
                        // c22 as it was. DELDOLGFD is written whatever its sign.
                        if (dolgfd > Num()) put(r, 22, dolgfd, twin);
                        put(r, 17, deldolg, twin);
                    }
                });
            }
            // For dialog kind 14 the polyclinic rows also take the STAC 2 deductions. From 2020
            // this follows the view's set and needs the extra funds.
            if (year >= "2020" && a.with_paraclinic && a.with_extra_funds && a.dialog_kind == 14 && a.kind == 1 &&
                (dcp == 0 || dcp == 3) && view_set)
                each_sums("SUMSMO", year, mo, month, 2, [&](dbf::Area* s, bool twin) {
                    const Num mee = fld::num(s, "MEE");
                    if (mee.is_zero()) return;
                    SprRow& r = sums_row(rows, set, s, c);
                    r.add(18, mee);
                    if (dcp == 0) r.add(56, mee);
                });
            // The counterpart for 2015 to 2019: set 1 of view 2 alone, with the earlier paraclinic
            // debt going to c59 when it is positive.
            if (year < "2020" && a.with_paraclinic && a.dialog_kind == 14 && a.kind == 1 && av == 2 && set == 1 &&
                (dcp == 0 || dcp == 4))
                each_sums("SUMSMO", year, mo, month, 2, [&](dbf::Area* s, bool twin) {
                    const Num mee = fld::num(s, "MEE"), par = fld::num(s, "DOLGPREPAR");
                    if (!(par > Num() || !mee.is_zero())) return;
                    SprRow& r = sums_row(rows, set, s, c);
                    r.add(18, mee);
                    if (par > Num()) put(r, 59, par, twin);
                });
        } else if (a.kind == 1) {
            each_sums("SUMSMO", year, mo, month, 0, [&](dbf::Area* s, bool twin) {
                const bool deductions = own && shell::FSUMSMO();
                const Num dolgfd = fld::num(s, "DOLGPREVFD"), avans = fld::num(s, "AVANS"),
                          dolg = fld::num(s, "DOLGPREV");
                // Four separate reasons to touch a row: the view's set from 2013, the МО's own
                // deductions before 2013, a fund-holder's earlier debt, or an advance or debt on
                // set 2. A row that meets none of them must not reach sums_row.
                if (!((year >= "2013" && view_set) || (year < "2013" && deductions) || (fh1 && !dolgfd.is_zero()) ||
                      (set == 2 && (!avans.is_zero() || !dolg.is_zero()))))
                    return;
                SprRow& r = sums_row(rows, set, s, c);
                if (year >= "2013" || deductions) {
                    // June 2007 moves NOPURP from c16 to c15, since c16 then takes FSS. Writing
                    // both layouts for one period would make one amount overwrite the other.
                    put(r, p < "200706" ? 16 : 15, fld::num(s, "NOPURP"), twin);
                    put(r, 18, fld::num(s, "MEE"), twin);
                    if (p >= "200706") {
                        put(r, 13, fld::num(s, "FONDODER"), twin);
                        put(r, 16, fld::num(s, "FSS"), twin);
                        put(r, 17, fld::num(s, "NOLICEN"), twin);
                        // Until the end of 2011 FONDODER stands in c21 as well as in c13.
                        if (p < "201201") put(r, 21, fld::num(s, "FONDODER"), twin);
                    }
                }
                // Before 2013 the fund-holder's debt is written even when zero or negative; from
                // 2013 it must be positive. Set 2 takes the debt from DOLGPREV instead and its
                // advance from AVANS.
                if (fh1 && (year < "2013" || dolgfd > Num())) {
                    put(r, 22, dolgfd, twin);
                } else if (set == 2) {
                    put(r, 22, dolg, twin);
                    put(r, 20, avans, twin);
                }
            });
        } else if (a.kind == 2) {
            const int cp = a.care_part;
            each_sums("SUMSMO", year, mo, month, 1, [&](dbf::Area* s, bool twin) {
                const long ts = fld::n(s, "TYP_STAC");
                // Care part 0 takes every type, part 4 all but type 2, and parts 1 to 3 the type
                // one lower: part 3 reads TYP_STAC 2.
                if (!(cp == 0 || (cp == 4 && ts != 2) || (cp >= 1 && cp <= 3 && ts == cp - 1))) return;
                const bool deductions = own && shell::FSUMSMO();
                const Num dolgfd = fld::num(s, "DOLGPREVFD"), avans = fld::num(s, "AVANS"),
                          dolg = fld::num(s, "DOLGPREV"), mee = fld::num(s, "MEE");
                if (!(deductions || (fh1 && !dolgfd.is_zero()) || (set == 2 && (!avans.is_zero() || !dolg.is_zero()))))
                    return;
                SprRow& r = sums_row(rows, set, s, c);
                // Parts 2 and 3 have layouts of their own with a single cell for MEE, so the debt
                // and advance cells below are not written for them.
                if (cp == 2) {
                    put(r, 7, mee, twin);
                } else if (cp == 3) {
                    put(r, 15, mee, twin);
                } else {
                    if (deductions) {
                        put(r, 24, fld::num(s, "NOPURP"), twin);
                        // With part 0 or 4 several types can meet in one insurer row, hence the
                        // addition. c44 below repeats the type 2 amount, which c26 already
                        // includes.
                        r.add(26, mee);
                        if (p >= "200706") {
                            put(r, 25, fld::num(s, "FSS"), twin);
                            put(r, 27, fld::num(s, "NOLICEN"), twin);
                            put(r, 28, fld::num(s, "DOPFIN"), twin);
                            put(r, 31, fld::num(s, "DOPFIN"), twin);
                        }
                        if (cp == 0 && ts == 2) put(r, 44, mee, twin);
                    }
                    if (fh1) {
                        put(r, 32, dolgfd, twin);
                    } else if (set == 2) {
                        // Before June 2007 c25 and c27 hold the advance and the debt. From then on
                        // those cells belong to FSS and NOLICEN, and the two amounts move to c30
                        // and c32.
                        if (p < "200706") {
                            put(r, 25, avans, twin);
                            put(r, 27, dolg, twin);
                        } else {
                            put(r, 30, avans, twin);
                            put(r, 32, dolg, twin);
                        }
                    }
                }
            });
        } else if (a.kind == 4 && set == 2) {
            each_sums("SUMSMO", year, mo, month, 3, [&](dbf::Area* s, bool twin) {
                const Num nopurp = fld::num(s, "NOPURP"), fss = fld::num(s, "FSS"), mee = fld::num(s, "MEE");
                if (nopurp.is_zero() && fss.is_zero() && mee.is_zero()) return;
                SprRow& r = sums_row(rows, set, s, c);
                put(r, 6, nopurp, twin);
                put(r, 7, fss, twin);
                put(r, 8, mee, twin);
            });
        }
        if (set == to) break;
    }
}

// Computes the expertise deductions from the headers (EXZ_HDR), their cards (EXZ_KRT) and the
// history lines of each card (EXZ_HST). Lines are priced and summed to a card, cards to a header,
// and each header's amount is added to the insurer's row. All three tables have to be open with
// their orders, or nothing is posted. It applies to kinds 1 and 2 within the attachment period.
void FILLEXPERTIZ(Accum& rows, const DeductionCall& c) {
    const SpravkaArgs& a = c.args;
    dbf::Area* hdr = ws().area("EXZ_HDR");
    dbf::Area* krt = ws().area("EXZ_KRT");
    dbf::Area* hst = ws().area("EXZ_HST");
    if (!hdr || !krt || !hst || hdr->order_count() < 2 || krt->order_count() < 1 || hst->order_count() < 1) return;
    if (a.line_kind != 1 || a.attach_view == 3 || (a.kind != 1 && a.kind != 2)) return;
    const std::string& p = c.period;
    if (!(var_text("CBEGATTACH") <= p && p <= var_text("CENDATTACH"))) return;
    int year = static_cast<int>(Num::val(p.substr(0, 4)).to_int()), month = a.month;
    // Except in the closing period, the headers of the month before are used: 201301 reads
    // December 2012. The closing period reads its own month.
    if (p != var_text("CENDATTACH")) {
        if (--month == 0) month = 12, --year;
    }
    const int cell = a.kind == 1 ? 17 : 24;
    // In view 2 the headers are found by the МО the patients are attached to, through order 2;
    // otherwise by the МО that gave the care, through order 1.
    const bool by_attach = a.attach_view == 2;
    RowSet& s = set_of(rows, c.set > 0 ? c.set : 2);
    dbf::KeepPlace keep_h(hdr), keep_k(krt), keep_s(hst);
    for (bool ok = dbf::seek_in(hdr, by_attach ? 2 : 1, Value(str(Num(year), 4) + two(month) + str(Num(a.mo), 4)));
         ok && !hdr->eof(); ok = hdr->skip()) {
        if (fld::n(hdr, "YEAR") != year || fld::n(hdr, "MONTH") != month ||
            fld::n(hdr, by_attach ? "ATTACH" : "COD_LPU") != a.mo)
            break;
        // STACIONAR counts from 0 where the kind counts from 1. Headers with a zero SUMMA are
        // skipped before their cards are read.
        if (fld::n(hdr, "VID") != 9 || fld::n(hdr, "STACIONAR") != a.kind - 1 || fld::num(hdr, "SUMMA").is_zero())
            continue;
        const int smo = static_cast<int>(fld::n(hdr, "COD_SMO"));
        const long lpu = fld::n(hdr, "COD_LPU"), attach = fld::n(hdr, "ATTACH");
        const Num reestr = fld::num(hdr, "N_REESTR");
        // The place coefficients of the header's МО, once per month of the history lines.
        std::map<std::string, Value> koeff;
        Num total;
        for (bool k = dbf::seek_in(krt, 1, Value(str(reestr, 10))); k && !krt->eof(); k = krt->skip()) {
            if (fld::num(krt, "N_REESTR") != reestr) break;
            if (!(fld::num(krt, "SUMMA") > Num())) continue;
            const Num npp = fld::num(krt, "NPP");
            Num card;
            for (bool h = dbf::seek_in(hst, 1, Value(str(reestr, 10) + str(npp, 10))); h && !hst->eof(); h = hst->skip()) {
                if (fld::num(hst, "N_REESTR") != reestr || fld::num(hst, "NPP") != npp) break;
                const Date end = fld::date(hst, "DATE_END");
                // A line without an end date takes the coefficients of the report's period.
                const std::string ym = end.empty() ? p : end.dtos().substr(0, 6);
                auto it = koeff.find(ym);
                if (it == koeff.end()) it = koeff.emplace(ym, intake::DEFKOEFF(lpu, a.kind, ym)).first;
                // The factor stays 1 when no coefficients come back or PLACE is outside their
                // list. PLACE counts from 1, so 0 also means no coefficient.
                Num k = Num(1);
                const long place = fld::n(hst, "PLACE");
                if (it->second.is_array() && it->second.len() >= 2) {
                    const Value entries = it->second.at(2);
                    if (place >= 1 && static_cast<std::size_t>(place) <= entries.len())
                        k = entries.at(static_cast<std::size_t>(place)).at(1).num();
                }
                // Amounts are rounded at every level: line and card to two decimals, the header to
                // whole units. A tariff of 100, 3 positions and FELDCHER 3 give 100 * 3 * 0.7 =
                // 210.00 with k = 1; a PD_ALL of 0.5 makes the card 105.00.
                card += _FROUND(fld::num(hst, "TARIF") * fld::num(hst, "COLPOS") *
                                    MYPRVIEW(static_cast<int>(fld::n(hst, "FELDCHER"))) * k,
                                2);
            }
            total += _FROUND(card * fld::num(krt, "PD_ALL"), 2);
        }
        const Num amount = _FROUND(total, 0);
        // The key uses the report's period, not the shifted month, so the amount lands under the
        // key form of the certificate being built.
        SprRow& r = row(s, FADDVED(a.kind, s, expertise_key(smo, p), c.tmpl, a.mo_name));
        r.add(cell, amount);
        if (a.attach_view != 1) {
            // The sub-row names the other side: the МО that gave the care when searching by
            // attachment, else the МО of attachment. It gets the same amount as the row, so the
            // two agree.
            const int executor = static_cast<int>(by_attach ? lpu : attach);
            SprRow& sub = executor_row(r, executor, c.tmpl);
            sub.label = shell::SEEKTERLPU(executor);
            sub.add(cell, amount);
        }
    }
}

// Puts the dental deduction on row 1 and, from 2010, makes sure there is an insurer row for it.
// The deduction is assigned, so running this again does not double it. An empty set gets no
// deduction, though it can still get the row when OTHER has an entry.
void SNQTOUET(Accum& rows, const DeductionCall& c) {
    const SpravkaArgs& a = c.args;
    const std::string& p = c.period;
    const std::string year = p.substr(0, 4);
    RowSet& s = set_of(rows, c.set);
    // The cell moves from c15 to c14 with June 2007, when c15 is taken by NOPURP.
    const int cell = p < "200706" ? 15 : 14;
    if (!s.empty() && dental_deduction_month(p, a.month)) {
        const Num ded = dental_deduction(dental_quarter(a.mo, a.month), c.d);
        if (ded > Num()) put(row(s, 1), cell, ded);
    }
    if (year < "2010") return;
    bool other = false;
    if (dbf::Area* o = ws().area("OTHER"); o && o->order_count() >= 1 && c.set == 2) {
        dbf::KeepPlace keep(o);
        other = dbf::seek_in(o, 1, Value(year + str(Num(a.mo), 4) + two(a.month)));
    }
    // The call is made for its effect on the set, and the returned position is not needed. The row
    // key is that of insurer 3 until November 2010 and of insurer 53 from December 2010.
    if (other || (!s.empty() && row(s, 1).get(cell) > Num()))
        FADDVED(a.kind, s, p >= "201012" ? "53_2_53" : " 3_2_ 3", c.tmpl, a.mo_name);
}

// Places the supplement of the index method in c12, in one of three ways: the МО's calculated
// amount on row 1, 5% of the executors' amounts on row 1, or 5% spread over the executor sub-rows.
// The period and the view decide which. `U` is the position of the "-1" row, 0 when there is none.
void PMETOD2013(Accum& rows, const DeductionCall& c, int U) {
    const SpravkaArgs& a = c.args;
    if (a.kind != 1 || c.set < 1) return;
    RowSet& s = set_of(rows, c.set);
    if (s.empty()) return;
    const RowSet* index = a.index_rows;
    if (!index || index->empty()) {
        // Without the МО's own calculation its executors' own ones count.
        if (a.line_kind == 1 && a.attach_view == 2 && c.set == 2) {
            // The caller's cache is used when there is one, so that results last beyond this call;
            // otherwise a local map serves this call alone.
            std::map<std::pair<int, int>, Num> local;
            PDOPLISP2(s, c.period, a.month, a.index_cache ? *a.index_cache : local);
        }
        return;
    }
    const Num bonus = row(*index, 1).get(13);
    const std::string& p = c.period;
    SprRow& t = row(s, 1);
    // Outside the attachment period the calculated amount is written to whichever set was asked
    // for, even when it is zero. Inside it, just set 2 with a positive amount goes on.
    if (!(var_text("CBEGATTACH") <= p && p <= var_text("CENDATTACH"))) {
        put(t, 12, bonus);
        return;
    }
    if (c.set != 2 || !(bonus > Num())) return;
    if (a.attach_view == 1) {
        put(t, 12, bonus);
    } else if (a.attach_view == 3) {
        Num sum;
        // The qualified name is needed because the parameter `rows` hides the function of that
        // name.
        for (int r = 2; r <= certificates::rows(s); ++r) sum += row(s, r).get(30);
        // The "-1" row earns no supplement: with 10000 in c30 over all rows and 2000 of it on that
        // row, c12 becomes 5% of 8000, which is 400.
        if (U > 0) sum -= row(s, U).get(30);
        put(t, 12, _FROUND(*Num::parse("0.05") * sum, 0));
    } else if (a.attach_view == 4) {
        PDOPLISP4(s, 2);
    }
}

// Gives each executor sub-row 5% of its c30, provided that executor's own calculation for the
// month is positive. The calculation decides whether there is a supplement, not how large it is.
// The sub-row is assigned, while its row and row 1 are added to, so a second run would count the
// sums twice.
void PDOPLISP2(RowSet& s, const std::string& period, int month, std::map<std::pair<int, int>, Num>& cache) {
    if (s.empty()) return;
    dbf::Area* ved = ws().area("VED");
    dbf::KeepPlace keep(ved);
    if (ved && ved->order_count() >= 3) ved->set_order(3);
    const Num share = *Num::parse("0.05");
    for (int r = 2; r <= rows(s); ++r) {
        SprRow& x = row(s, r);
        if (x.key == "-1") continue;
        Num sum;
        for (SprRow& sub : x.subs) {
            if (!sub.has(12) || intake::DEFMASTER(sub.executor, period, 0)) continue;
            // FMETODIKA runs once per executor and month, however many insurer rows the executor
            // appears in. A zero result is stored too, so it is not computed again.
            auto it = cache.find({sub.executor, month});
            if (it == cache.end()) {
                if (term::installed()) term::con().qout("-" + sub.label.substr(0, 48));
                const RowSet own = FMETODIKA(1, sub.executor, sub.label, 9, month);
                it = cache.emplace(std::make_pair(sub.executor, month), own.empty() ? Num() : row(own, 1).get(13)).first;
            }
            if (!(it->second > Num())) continue;
            sub.c(12) = _FROUND(sub.get(30) * share, 0);
            sum += sub.c(12);
        }
        x.add(12, sum);
        row(s, 1).add(12, sum);
    }
}

namespace {

Num sum_of(const SprRow& x, int from, int to) {
    Num s;
    for (int c = from; c <= to; ++c) s += x.get(c);
    return s;
}

// The closing of a modernisation-programme set.
void close_modernisation(RowSet& s, int kind, int set, int d, const std::string& year) {
    // Sorting has to come first, because U and M are positions in the set and a later sort would
    // leave them pointing at other rows.
    const int first = first_data_row(kind);
    FSORTSMOFIN(s, first, year);
    const int U = find_key(s, "-1", first);
    // The reference row: the last with the largest volume (c4 + c5 + c6, or c9).
    int M = 0;
    Num best;
    for (int r = first; r <= rows(s); ++r) {
        const SprRow& x = row(s, r);
        const Num v = kind == 1 ? x.get(4) + x.get(5) + x.get(6) : x.get(9);
        // A later row wins a tie, and a row with a negative volume is not chosen. Without a
        // suitable row M stays 0.
        if (v >= best) best = v, M = r;
    }
    SprRow& t = row(s, 1);
    if (kind == 1) {
        for (int r = first; r <= rows(s); ++r) {
            const SprRow& x = row(s, r);
            // c5, c7 and c8 are left out on purpose: PROUNDCOL below adds them to row 1 itself,
            // and listing them here would count them twice.
            for (int c : {2, 3, 4, 6, 9, 10, 11, 12, 13, 14, 21, 22, 23}) t.add(c, x.get(c));
        }
        for (int c : {5, 7, 8}) PROUNDCOL(s, first, c, U, M, d, 5);
        // What is due is the amount less its deductions: c5 = 100, c9 = 10 and c13 = 5 give c15 =
        // 85. Row 1 goes through the same formulas, so its totals must be complete before this
        // runs.
        auto close = [&](SprRow& x) {
            put(x, 15, x.get(5) - x.get(9) - x.get(13));
            put(x, 16, x.get(6) - x.get(10) - x.get(14));
            if (year >= "2012") put(x, 17, x.get(15) + x.get(16));
            put(x, 18, x.get(7) - x.get(11));
            put(x, 19, x.get(8) - x.get(12));
            if (year < "2012") put(x, 20, x.get(18) + x.get(19));
        };
        for (int r = 1; r <= rows(s); ++r) {
            close(row(s, r));
            if (set == 2 && r >= first)
                for (SprRow& sub : row(s, r).subs) close(sub);
        }
        return;
    }
    for (int r = first; r <= rows(s); ++r) {
        const SprRow& x = row(s, r);
        for (int c = 2; c <= 6; ++c) t.add(c, x.get(c));
        for (int c = 10; c <= 17; ++c) t.add(c, x.get(c));
    }
    // c9 is settled in whole roubles first, because c8 is derived from it in the loop below.
    PROUNDCOL(s, first, 9, U, M, d, 9);
    for (int r = first; r <= rows(s); ++r) {
        SprRow& x = row(s, r);
        if (d == 0) {
            put(x, 7, _FROUND(x.get(7), 0));
            // c8 is the remainder and not rounded by itself, so that c7 + c8 = c9 holds on the
            // row: c9 = 101 and c7 = 60.3 give 60 and 41.
            put(x, 8, x.get(9) - x.get(7));
            t.add(7, x.get(7));
            t.add(8, x.get(8));
        } else {
            for (int c : {7, 8, 23, 24, 25, 26}) t.add(c, x.get(c));
        }
        // The deductions are gathered in two columns, even cells into c18 and odd cells into c19.
        // They come off c7 and c8 respectively, and row 1 sums the results from the data rows.
        put(x, 18, x.get(10) + x.get(12) + x.get(14) + x.get(16));
        put(x, 19, x.get(11) + x.get(13) + x.get(15) + x.get(17));
        put(x, 20, x.get(7) - x.get(18));
        put(x, 21, x.get(8) - x.get(19));
        put(x, 22, x.get(20) + x.get(21));
        for (int c = 18; c <= 22; ++c) t.add(c, x.get(c));
    }
}

}  // namespace

// Posts the SUMSMOM deductions to the МО's own set and then closes both sets. Filling must be
// finished before closing, since the amounts due are computed from the deduction cells. The
// closing runs even when line kind, view or volume part rule out the deductions.
void PSPRMDR(Accum& rows, const DeductionCall& c) {
    const SpravkaArgs& a = c.args;
    if (a.kind != 1 && a.kind != 2) return;
    const std::string& p = c.period;
    const std::string year = p.substr(0, 4);
    const int av = a.attach_view;
    if (a.line_kind == 1 && av != 4 && a.volume_part != 1 && a.volume_part != 3) {
        const int from = av <= 2 ? 1 : 2;
        // Unlike FILLSUMSMO, view 2 stays with set 1 in every year.
        const int to = av == 1 || av == 3 ? 2 : 1;
        const int step = to >= from ? 1 : -1;
        for (int set = from;; set += step) {
            if ((set == 1) == c.fund_holder)
                each_sums("SUMSMOM", year, a.mo, a.month, a.kind - 1, [&](dbf::Area* s, bool twin) {
                    if (!shell::FSUMSMOM()) return;
                    SprRow& r = sums_row(rows, set, s, c);
                    if (a.kind == 1) {
                        put(r, 9, fld::num(s, "NOPURP14"), twin);
                        put(r, 10, fld::num(s, "NOPURPCKB"), twin);
                        put(r, 11, fld::num(s, "NOPURPFF"), twin);
                        put(r, 12, fld::num(s, "NOPURPTF"), twin);
                        put(r, 13, fld::num(s, "MEE14"), twin);
                        put(r, 14, fld::num(s, "MEECKB"), twin);
                    } else {
                        put(r, 10, fld::num(s, "NOPURPFF"), twin);
                        put(r, 11, fld::num(s, "NOPURPTF"), twin);
                        put(r, 12, fld::num(s, "MEEFF"), twin);
                        put(r, 13, fld::num(s, "MEETF"), twin);
                        put(r, 14, fld::num(s, "NOLICENFF"), twin);
                        put(r, 15, fld::num(s, "NOLICENTF"), twin);
                        put(r, 16, fld::num(s, "FSSFF"), twin);
                        put(r, 17, fld::num(s, "FSSTF"), twin);
                    }
                });
            if (set == to) break;
        }
    }
    for (int set = 1; set <= 2; ++set) {
        RowSet& s = set_of(rows, set);
        if (s.empty()) continue;
        close_modernisation(s, a.kind, set, c.d, year);
        // The key is cut to the insurer's two characters after closing, because the sort and the
        // search for "-1" work on full keys: 52_2_52 becomes 52. The "-1" row keeps its key and
        // text.
        if (a.by_insurer)
            for (int r = first_data_row(a.kind); r <= certificates::rows(s); ++r) {
                SprRow& x = row(s, r);
                if (x.key == "-1") continue;
                x.key = x.key.substr(0, 2);
                x.key_text = shell::SEEKSMO(static_cast<int>(Num::val(x.key).to_int()));
            }
    }
}

// Closes a set by filling the total row T from the first data row D. Amounts are rounded to whole
// roubles first, and shares are then adjusted so that they add up to the rounded amount. Without a
// data row it does nothing. Kind 2 also has a row H before D, from which T takes cells 2 to 9.
void PFILLIDENT(Accum& ident, const DeductionCall& c) {
    const SpravkaArgs& a = c.args;
    if (c.set < 1) return;
    RowSet& s = set_of(ident, c.set);
    const int first = first_data_row(a.kind);
    if (rows(s) < first) return;
    const std::string year = c.period.substr(0, 4);
    SprRow& T = row(s, 1);
    SprRow& D = row(s, first);
    auto rouble = [](SprRow& x, int cell) { put(x, cell, _FROUND(x.get(cell), 0)); };
    if (a.kind == 1) {
        for (int cell : {2, 6, 7, 8, 9, 10}) {
            rouble(D, cell);
            put(T, cell, D.get(cell));
        }
        put(T, 11, sum_of(T, 2, 10));
        put(T, 19, T.get(11) + T.get(12) + T.get(13) - sum_of(T, 14, 18));
        put(D, 11, sum_of(D, 2, 10));
        // D leaves out c14, which T does subtract.
        put(D, 19, D.get(11) + D.get(12) + D.get(13) - sum_of(D, 15, 18));
        if (c.set == 2)
            for (SprRow& sub : D.subs) {
                put(sub, 11, sub.get(2) + sum_of(sub, 6, 10));
                put(sub, 19, sub.get(11) + sub.get(12) - sub.get(18));
            }
        if (year < "2010") {
            put(D, 23, D.get(19));
            T.add(23, D.get(23));
        }
        for (int cell = 33; cell <= 38; ++cell) T.add(cell, D.get(cell));
        for (int cell = 30; cell <= 32; ++cell) rouble(D, cell);
        const Num diff = D.get(2) - sum_of(D, 30, 32);
        // The rounding difference goes to the first non-empty of c30 and c32, else to c31. A c2 of
        // 100 split as 33.3, 33.3 and 33.4 rounds to 99 in all, so c30 becomes 34.
        if (!diff.is_zero()) D.add(!D.get(30).is_zero() ? 30 : !D.get(32).is_zero() ? 32 : 31, diff);
        // T is added to after the adjustment, so that it receives the corrected shares.
        for (int cell = 30; cell <= 32; ++cell) T.add(cell, D.get(cell));
        return;
    }
    if (a.kind != 2) return;
    SprRow& H = row(s, 2);
    rouble(D, 14);
    put(T, 14, D.get(14));
    T.add(10, T.get(15));
    rouble(T, 15);
    rouble(D, 15);
    for (int cell : {2, 3, 4, 8, 9, 6, 7}) put(T, cell, H.get(cell));
    for (int r = 1; r <= 3; ++r) put(row(s, r), 5, row(s, r).get(2) + row(s, r).get(3) + row(s, r).get(4));
    put(T, 21, T.get(14));
    T.add(29, T.get(21) - sum_of(T, 23, 27) + T.get(28));
    put(T, 40, T.get(29) - T.get(30) - T.get(31));
    if (c.set == 2)
        for (SprRow& sub : D.subs) {
            put(sub, 5, sub.get(2) + sub.get(3) + sub.get(4));
            put(sub, 14, sum_of(sub, 10, 13));
            put(sub, 21, sub.get(14));
            put(sub, 29, sub.get(21) - sub.get(26));
        }
    put(D, 21, D.get(14));
    D.add(29, D.get(21) - sum_of(D, 23, 27) + D.get(28));
    put(D, 40, D.get(29) - D.get(30) - D.get(31));
    if (year < "2010" && D.has(40) && D.has(34)) hospital_debts(D, T);
    for (int cell = 2; cell <= 9; ++cell) put(T, cell, H.get(cell));
    // T starts again from zero here, because the last loop adds D's adjusted c10 to c13; what T
    // held before would otherwise be counted too.
    for (int cell = 10; cell <= 13; ++cell) put(T, cell, Num());
    D.add(5, D.get(2) + D.get(3) + D.get(4));
    for (int cell = 10; cell <= 13; ++cell) rouble(D, cell);
    const Num diff = D.get(14) - sum_of(D, 10, 13);
    // The difference to c14 goes to c10 when that is not empty, else to c13: 33 + 33 + 33 + 0
    // against 100 makes c10 34. It must follow the rounding and come before T is summed.
    if (!diff.is_zero()) D.add(!D.get(10).is_zero() ? 10 : 13, diff);
    for (int cell = 10; cell <= 13; ++cell) T.add(cell, D.get(cell));
}

}  // namespace tarvel::reports::certificates
