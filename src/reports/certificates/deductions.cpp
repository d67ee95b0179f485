#include "reports/certificates/deductions.hpp"

#include <map>

#include "intake/reception/old_koeff.hpp"
#include "intake/reception/periods.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/value/vars.hpp"
#include "reports/certificates/deduction_rules.hpp"
#include "reports/certificates/dentistry.hpp"
#include "shell/finans.hpp"
#include "shell/util.hpp"

namespace tarvel::reports::certificates {

using dbf::ws;
using shell::_FROUND;

namespace {

std::string two(int m) { return str(Num(m), 2); }

std::string var_text(const char* name) {
    const Value v = Vars::global().get(name);
    return v.is_text() ? v.text() : std::string();
}

// Assigns a cell the row has (a cell of a wider layout counts nowhere).
void put(SprRow& r, int cell, Num v) {
    if (r.has(cell)) r.c(cell) = v;
}

RowSet& set_of(Accum& rows, int set) { return rows.sets[static_cast<std::size_t>(set - 1)]; }

// The row of an insurer sums row's key (`SMOFINKEY` of its `SMOFIN`, `POP` and `SMO`).
SprRow& sums_row(Accum& rows, int set, dbf::Area* s, const DeductionCall& c) {
    const std::string key = str(fld::num(s, "SMOFIN"), 2) + "_" + str(fld::num(s, "POP"), 1) + "_" +
                            str(fld::num(s, "SMO"), 2);
    RowSet& rs = set_of(rows, set);
    const int r = FADDVED(c.args.kind, rs, key, c.tmpl, c.args.mo_name);
    return row(rs, r);
}

// Calls `f` on each `SUMSMO` row of the МО, month and `STAC` of the working year; the table's order and row
// are put back.
template <class F>
void each_sums(const char* alias, const std::string& year, int mo, int month, int stac, F f) {
    dbf::Area* s = ws().area(alias);
    if (!s || s->order_count() < 1) return;
    dbf::KeepPlace keep(s);
    const long y = static_cast<long>(Num::val(year).to_int());
    for (bool ok = dbf::seek_in(s, 1, Value(year + str(Num(mo), 4) + two(month) + str(Num(stac), 1)));
         ok && !s->eof(); ok = s->skip()) {
        if (fld::n(s, "YEAR") != y || fld::n(s, "NPPLPU") != mo || fld::n(s, "MONTH") != month ||
            fld::n(s, "STAC") != stac)
            break;
        f(s);
    }
}

// Whether the care part chosen in the dialog takes a row of `TYP_STAC`.
bool suits_dialog_part(int dialog_care_part, long typ_stac) {
    if (dialog_care_part == 3) return typ_stac == 2;
    if (dialog_care_part == 1 || dialog_care_part == 4) return typ_stac == 0;
    return true;
}

}  // namespace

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
    RowSet& s = set_of(rows, a.attach_view == 2 ? 1 : 2);
    PerCapitaColumns shown;
    for (bool ok = dbf::seek_in(pc, 1, Value(str(Num(type), 2) + p + str(Num(c.code), 4))); ok && !pc->eof();
         ok = pc->skip()) {
        if (fld::n(pc, "TYP") != type || fld::trim(pc, "DAT") != p || fld::n(pc, "COD_LPU") != c.code) break;
        if (s.empty()) {
            s.push_back(c.tmpl);
            s.back().label = a.mo_name;
        }
        SprRow r = c.tmpl;
        r.head.clear();
        r.label = a.mo_name;
        r.key = insurer_key(static_cast<int>(fld::n(pc, "COD_SMO")), '2');
        r.key_text = shell::SEEKSMOFIN(r.key);
        const Num count = fld::num(pc, year < "2023" ? "CNT" : "CNT_PF");
        per_capita_cells(r, a.kind, a.paid_by, p, a.with_extra_funds, t, count, c.ctx.nbeg == c.ctx.nend, shown);
        s.push_back(std::move(r));
    }
    if (shown.pf8) Vars::global().set("LVIEWPF8", Value(true));
    if (shown.pf9) Vars::global().set("LVIEWPF9", Value(true));
    if (shown.pf10) Vars::global().set("LVIEWPF10", Value(true));
}

void PSPRAVPAR(Accum&, const DeductionCall&) {}

void FILLSUMSMO(Accum& rows, const DeductionCall& c) {
    const SpravkaArgs& a = c.args;
    if (a.line_kind != 1 || a.attach_view == 4 || a.volume_part == 1 || a.volume_part == 3 || a.paid_by == 8)
        return;
    const std::string& p = c.period;
    const std::string year = p.substr(0, 4);
    const int mo = a.mo, month = a.month, av = a.attach_view, dcp = a.dialog_care_part;
    bool ved_has = false;
    if (dbf::Area* ved = ws().area("VED"); ved && ved->order_count() >= 1) {
        dbf::KeepPlace keep(ved);
        ved_has = dbf::seek_in(ved, 1, Value(str(Num(mo), 4) + two(month)));
    }
    if (a.kind == 3 && year >= "2020") {
        if (dcp <= 1 && !ved_has)
            each_sums("SUMSMO", year, mo, month, 9, [&](dbf::Area* s) {
                if (fld::n(s, "TYP_STAC") != 0 || fld::num(s, "MEE").is_zero()) return;
                sums_row(rows, 2, s, c).add(21, fld::num(s, "MEE"));
            });
        if (dcp == 0 || dcp == 3)
            each_sums("SUMSMO", year, mo, month, 2, [&](dbf::Area* s) {
                if (fld::num(s, "MEE").is_zero()) return;
                sums_row(rows, 2, s, c).add(dcp == 3 ? 13 : 21, fld::num(s, "MEE"));
            });
        return;
    }
    const int from = av <= 2 ? 1 : 2;
    const int to = (av == 1 || av == 3 || (av == 2 && year >= "2013")) ? 2 : 1;
    const int step = to >= from ? 1 : -1;
    for (int set = from;; set += step) {
        // The set of the МО's own care: set 1 for a fund-holder, set 2 otherwise.
        const bool own = (set == 1) == c.fund_holder;
        const bool view_set = (set == 2 && av == 1) || (set == 1 && av == 2);
        const bool fh1 = set == 1 && c.fund_holder;
        if (year >= "2015") {
            if ((a.kind == 1 && (year < "2020" || a.with_paraclinic || ved_has)) || a.kind == 3) {
                each_sums("SUMSMO", year, mo, month, a.kind == 1 ? 9 : 2, [&](dbf::Area* s) {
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
                        r.add(18, mee);
                        if (dcp == 0 && ts == 2) r.add(56, mee);
                    }
                    if (fh1) {
                        if (dolgfd > Num()) put(r, 22, dolgfd);
                        put(r, 17, deldolg);
                    }
                });
            }
            if (year >= "2020" && a.with_paraclinic && a.with_extra_funds && a.dialog_kind == 14 && a.kind == 1 &&
                (dcp == 0 || dcp == 3) && view_set)
                each_sums("SUMSMO", year, mo, month, 2, [&](dbf::Area* s) {
                    const Num mee = fld::num(s, "MEE");
                    if (mee.is_zero()) return;
                    SprRow& r = sums_row(rows, set, s, c);
                    r.add(18, mee);
                    if (dcp == 0) r.add(56, mee);
                });
            if (year < "2020" && a.with_paraclinic && a.dialog_kind == 14 && a.kind == 1 && av == 2 && set == 1 &&
                (dcp == 0 || dcp == 4))
                each_sums("SUMSMO", year, mo, month, 2, [&](dbf::Area* s) {
                    const Num mee = fld::num(s, "MEE"), par = fld::num(s, "DOLGPREPAR");
                    if (!(par > Num() || !mee.is_zero())) return;
                    SprRow& r = sums_row(rows, set, s, c);
                    r.add(18, mee);
                    if (par > Num()) put(r, 59, par);
                });
        } else if (a.kind == 1) {
            each_sums("SUMSMO", year, mo, month, 0, [&](dbf::Area* s) {
                const bool deductions = own && shell::FSUMSMO();
                const Num dolgfd = fld::num(s, "DOLGPREVFD"), avans = fld::num(s, "AVANS"),
                          dolg = fld::num(s, "DOLGPREV");
                if (!((year >= "2013" && view_set) || (year < "2013" && deductions) || (fh1 && !dolgfd.is_zero()) ||
                      (set == 2 && (!avans.is_zero() || !dolg.is_zero()))))
                    return;
                SprRow& r = sums_row(rows, set, s, c);
                if (year >= "2013" || deductions) {
                    put(r, p < "200706" ? 16 : 15, fld::num(s, "NOPURP"));
                    put(r, 18, fld::num(s, "MEE"));
                    if (p >= "200706") {
                        put(r, 13, fld::num(s, "FONDODER"));
                        put(r, 16, fld::num(s, "FSS"));
                        put(r, 17, fld::num(s, "NOLICEN"));
                        if (p < "201201") put(r, 21, fld::num(s, "FONDODER"));
                    }
                }
                if (fh1 && (year < "2013" || dolgfd > Num())) {
                    put(r, 22, dolgfd);
                } else if (set == 2) {
                    put(r, 22, dolg);
                    put(r, 20, avans);
                }
            });
        } else if (a.kind == 2) {
            const int cp = a.care_part;
            each_sums("SUMSMO", year, mo, month, 1, [&](dbf::Area* s) {
                const long ts = fld::n(s, "TYP_STAC");
                if (!(cp == 0 || (cp == 4 && ts != 2) || (cp >= 1 && cp <= 3 && ts == cp - 1))) return;
                const bool deductions = own && shell::FSUMSMO();
                const Num dolgfd = fld::num(s, "DOLGPREVFD"), avans = fld::num(s, "AVANS"),
                          dolg = fld::num(s, "DOLGPREV"), mee = fld::num(s, "MEE");
                if (!(deductions || (fh1 && !dolgfd.is_zero()) || (set == 2 && (!avans.is_zero() || !dolg.is_zero()))))
                    return;
                SprRow& r = sums_row(rows, set, s, c);
                if (cp == 2) {
                    put(r, 7, mee);
                } else if (cp == 3) {
                    put(r, 15, mee);
                } else {
                    if (deductions) {
                        put(r, 24, fld::num(s, "NOPURP"));
                        r.add(26, mee);
                        if (p >= "200706") {
                            put(r, 25, fld::num(s, "FSS"));
                            put(r, 27, fld::num(s, "NOLICEN"));
                            put(r, 28, fld::num(s, "DOPFIN"));
                            put(r, 31, fld::num(s, "DOPFIN"));
                        }
                        if (cp == 0 && ts == 2) put(r, 44, mee);
                    }
                    if (fh1) {
                        put(r, 32, dolgfd);
                    } else if (set == 2) {
                        if (p < "200706") {
                            put(r, 25, avans);
                            put(r, 27, dolg);
                        } else {
                            put(r, 30, avans);
                            put(r, 32, dolg);
                        }
                    }
                }
            });
        } else if (a.kind == 4 && set == 2) {
            each_sums("SUMSMO", year, mo, month, 3, [&](dbf::Area* s) {
                const Num nopurp = fld::num(s, "NOPURP"), fss = fld::num(s, "FSS"), mee = fld::num(s, "MEE");
                if (nopurp.is_zero() && fss.is_zero() && mee.is_zero()) return;
                SprRow& r = sums_row(rows, set, s, c);
                put(r, 6, nopurp);
                put(r, 7, fss);
                put(r, 8, mee);
            });
        }
        if (set == to) break;
    }
}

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
    if (p != var_text("CENDATTACH")) {
        if (--month == 0) month = 12, --year;
    }
    const int cell = a.kind == 1 ? 17 : 24;
    const bool by_attach = a.attach_view == 2;
    RowSet& s = set_of(rows, c.set > 0 ? c.set : 2);
    dbf::KeepPlace keep_h(hdr), keep_k(krt), keep_s(hst);
    for (bool ok = dbf::seek_in(hdr, by_attach ? 2 : 1, Value(str(Num(year), 4) + two(month) + str(Num(a.mo), 4)));
         ok && !hdr->eof(); ok = hdr->skip()) {
        if (fld::n(hdr, "YEAR") != year || fld::n(hdr, "MONTH") != month ||
            fld::n(hdr, by_attach ? "ATTACH" : "COD_LPU") != a.mo)
            break;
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
                const std::string ym = end.empty() ? p : end.dtos().substr(0, 6);
                auto it = koeff.find(ym);
                if (it == koeff.end()) it = koeff.emplace(ym, intake::DEFKOEFF(lpu, a.kind, ym)).first;
                Num k = Num(1);
                const long place = fld::n(hst, "PLACE");
                if (it->second.is_array() && it->second.len() >= 2) {
                    const Value entries = it->second.at(2);
                    if (place >= 1 && static_cast<std::size_t>(place) <= entries.len())
                        k = entries.at(static_cast<std::size_t>(place)).at(1).num();
                }
                card += _FROUND(fld::num(hst, "TARIF") * fld::num(hst, "COLPOS") *
                                    MYPRVIEW(static_cast<int>(fld::n(hst, "FELDCHER"))) * k,
                                2);
            }
            total += _FROUND(card * fld::num(krt, "PD_ALL"), 2);
        }
        const Num amount = _FROUND(total, 0);
        SprRow& r = row(s, FADDVED(a.kind, s, expertise_key(smo, p), c.tmpl, a.mo_name));
        r.add(cell, amount);
        if (a.attach_view != 1) {
            const int executor = static_cast<int>(by_attach ? lpu : attach);
            SprRow& sub = executor_row(r, executor, c.tmpl);
            sub.label = shell::SEEKTERLPU(executor);
            sub.add(cell, amount);
        }
    }
}

void SNQTOUET(Accum& rows, const DeductionCall& c) {
    const SpravkaArgs& a = c.args;
    const std::string& p = c.period;
    const std::string year = p.substr(0, 4);
    RowSet& s = set_of(rows, c.set);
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
    if (other || (!s.empty() && row(s, 1).get(cell) > Num()))
        FADDVED(a.kind, s, p >= "201012" ? "53_2_53" : " 3_2_ 3", c.tmpl, a.mo_name);
}

void PMETOD2013(Accum& rows, const DeductionCall& c, int U) {
    const SpravkaArgs& a = c.args;
    if (a.kind != 1 || c.set < 1) return;
    RowSet& s = set_of(rows, c.set);
    if (s.empty()) return;
    const RowSet* index = a.index_rows;
    if (!index || index->empty()) return;  // the executors' own calculations are not made here
    const Num bonus = row(*index, 1).get(13);
    const std::string& p = c.period;
    SprRow& t = row(s, 1);
    if (!(var_text("CBEGATTACH") <= p && p <= var_text("CENDATTACH"))) {
        put(t, 12, bonus);
        return;
    }
    if (c.set != 2 || !(bonus > Num())) return;
    if (a.attach_view == 1) {
        put(t, 12, bonus);
    } else if (a.attach_view == 3) {
        Num sum;
        for (int r = 2; r <= certificates::rows(s); ++r) sum += row(s, r).get(30);
        if (U > 0) sum -= row(s, U).get(30);
        put(t, 12, _FROUND(*Num::parse("0.05") * sum, 0));
    } else if (a.attach_view == 4) {
        PDOPLISP4(s, 2);
    }
}
void PSPRMDR(Accum&, const DeductionCall&) {}
void PFILLIDENT(Accum&, const DeductionCall&) {}

}  // namespace tarvel::reports::certificates
