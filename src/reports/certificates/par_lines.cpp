// `PSPRAVPAR`: the paraclinic statement lines (`PAR`) of the МО and month in the certificate's cells, after
// each pass over the statement lines.
#include "intake/reception/periods.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "reports/certificates/deductions.hpp"
#include "reports/certificates/ved_line.hpp"

namespace tarvel::reports::certificates {

using dbf::ws;

namespace {

// The cell of table A (the paraclinic groups of the basic programme), 0 when the line has none.
int group_cell(const std::string& purpose, int doctor, bool cv19pcr, const std::string& year) {
    // Years are four-character text, so plain string comparison orders them as numbers would; the
    // other year tests here rely on the same thing.
    const bool y2021 = year >= "2021";
    if (purpose == "26") return 2;
    if (purpose == "27") return 3;
    // From 2021 doctors 2778 to 2781 get 0, and `PSPRAVPAR` then books the line in cell 10, where
    // purpose "22" otherwise goes to cells 4 and 9.
    if (purpose == "22") return y2021 && doctor >= 2778 && doctor <= 2781 ? 0 : 4;
    if (purpose == "23") return y2021 && (doctor == 2777 || (doctor >= 2766 && doctor <= 2768)) ? 0 : 5;
    if (purpose == "24") return 6;
    if (purpose == "25") return 7;
    if (purpose == "30") return y2021 && cv19pcr ? 8 : 0;
    return 0;
}

// The cell of table B (over the basic programme), 0 when the line has none.
int over_base_cell(const std::string& purpose, int doctor, int stacionar) {
    // Tested before the purpose, so a non-zero `stacionar` wins: purpose "25" with `stacionar` 1
    // gives 18, not 12.
    if (stacionar != 0) return 18;
    if (purpose == "25") return 12;
    if (purpose == "26") return doctor == 2822 || doctor == 2823 ? 13 : 14;
    if (purpose == "27") return 15;
    if (purpose == "23") return 16;
    if (purpose == "30") return 17;
    return 0;
}

// The cell of table C (care part 3), 0 when the line has none.
int care3_cell(const std::string& purpose, int doctor, int stacionar) {
    if (stacionar != 0) return 11;
    if (purpose == "25") return 2;
    if (purpose == "26") return doctor == 2822 || doctor == 2823 ? 3 : 4;
    if (purpose == "27") return 5;
    if (purpose == "23") return 6;
    // A doctor outside these lists drops out of the block to the final 0; the amount still counts
    // in cell 12 of the table.
    if (purpose == "30") {
        if (doctor == 3299 || doctor == 3364) return 7;
        if (doctor == 3300) return 8;
        if (doctor == 3301 || doctor == 3366) return 9;
        if (doctor == 3302 || doctor == 3367) return 10;
    }
    return 0;
}

// The cell of a polyclinic or hospital purpose group (2011 on): polyclinic "18" c6, "7 " c7, "17" c8,
// "19" c9, "6 " c10; hospital ten further.
int purpose_cell(int kind, const std::string& purpose) {
    int c = 0;
    // The codes are two characters wide, trailing blank included, so a trimmed "7" or "6" would
    // match nothing.
    if (purpose == "18") c = 6;
    else if (purpose == "7 ") c = 7;
    else if (purpose == "17") c = 8;
    else if (purpose == "19") c = 9;
    else if (purpose == "6 ") c = 10;
    // The test on `c` keeps an unknown purpose at 0 for the hospital too, where it would otherwise
    // become cell 10. "18" gives 6 for kind 1 and 16 for kind 2.
    return c && kind == 2 ? c + 10 : c;
}

// Whether the paraclinic lines are read into a certificate of these arguments.
bool reads_par(const DeductionCall& c, const std::string& year) {
    const SpravkaArgs& a = c.args;
    bool kind = false;
    if (year >= "2020")
        kind = a.kind == 3 || (a.kind == 1 && (a.dialog_kind == 14 || a.dialog_kind == 1)) ||
               (a.kind == 2 && (a.dialog_kind == 14 || a.dialog_kind == 2));
    else if (year >= "2016")
        kind = a.kind == 3 || (a.kind == 1 && a.dialog_kind == 14 && a.attach_view == 2);
    else if (year == "2015")
        kind = a.kind >= 1 && a.kind <= 3;
    else
        kind = a.kind == 1 || a.kind == 2;
    if (!kind || !a.with_paraclinic) return false;
    if (c.pass == 2 && a.attach_view == 2 && year >= "2020") return false;
    // Care parts 4 and 5 pass this test; `PSPRAVPAR` turns them away itself.
    if (a.care_part == 2 || a.care_part >= 6) return false;
    if (c.ctx.lident && a.line_kind != 1) return false;
    // МО 410 before 2013 is read whatever the programme, which is how programme 2 can reach the
    // cells filled further down.
    return (a.programme == 1 && a.paid_by != 8) || (year < "2013" && a.mo == 410) ||
           (year >= "2013" && a.programme == 3);
}

// The kind of care a paraclinic line belongs to.
int line_kind_of(const std::string& year, const SpravkaArgs& a, int mut_fd, int stacionar, const std::string& purpose) {
    // A 0 drops the line, because `reads_par` lets through kinds 1 to 3 and none of them equals
    // it. From 2020 kind 3 takes lines of any `stacionar`, while kinds 1 and 2 split them by it.
    if (year >= "2020") return a.kind == 3 ? 3 : stacionar == 0 ? 1 : stacionar == 1 ? 2 : 0;
    if (mut_fd == 1) return a.dialog_kind == 14 && a.attach_view == 2 ? 1 : 3;
    const bool dispensary = purpose == "20" || purpose == "21";
    if (year >= "2011") {
        if (dispensary || stacionar == 0 || stacionar == 3) return 1;
        return stacionar == 1 || stacionar == 2 ? 2 : 0;
    }
    return purpose == "19" ? 2 : 1;
}

}  // namespace

// Seeks the first line of the МО and month, walks on while the key holds, and drops lines that
// fail the kind, attachment, care part or volume tests. A line that stays gets a sign, a set and
// perhaps an executor, then adds its amounts to the row of each of its two payers. The cells
// chosen depend on the year, the kind and the care part.
void PSPRAVPAR(Accum& rows, const DeductionCall& c) {
    const SpravkaArgs& a = c.args;
    const std::string& p = c.period;
    const std::string year = p.substr(0, 4);
    if (!reads_par(c, year)) return;
    // Care parts 4 and 5 take no paraclinic lines.
    if (a.care_part != 0 && a.care_part != 1 && a.care_part != 3) return;
    // The seek below asks for order 1 or 2, so a table with fewer orders cannot be read.
    dbf::Area* par = ws().area("PAR");
    if (!par || par->order_count() < 2) return;
    dbf::KeepPlace keep(par);
    // Pass 2 of the attachment view 2 reads the lines attached to the МО and takes those it referred; the
    // attachment view 2 before 2013 reads by the attachment too.
    const bool pass2 = c.pass == 2 && a.attach_view == 2;
    // Picks both the order and the field compared in the loop: `attach` with order 2, `npplpu`
    // with order 1. The two must change together, or the walk would stop at its first line.
    const bool by_attach = pass2 || (a.attach_view == 2 && year < "2013");
    const int mo = c.code;
    const int from_pos = par->field_pos("LPU_FROM"), stac_pos = par->field_pos("STACIONAR"),
              mut_pos = par->field_pos("MUT_FD");
    const VedReader reader(par);
    VedLine l;
    const int vp = a.volume_part, dcp = a.dialog_care_part;
    // The key is the МО's number in four places and the month in two: МО 410 in March is sought as
    // " 410 3".
    for (bool ok = dbf::seek_in(par, by_attach ? 2 : 1, Value(str(Num(mo), 4) + str(Num(a.month), 2)));
         ok && !par->eof(); ok = par->skip()) {
        reader.read(l);
        // Lines of one МО and month lie together in the chosen order, so the first mismatch ends
        // the walk. The tests after this one use `continue`, since later lines may still fit.
        if (l.month != a.month || (by_attach ? l.attach : l.npplpu) != mo) break;
        if (pass2 && static_cast<int>(par->field_num(from_pos).to_int()) != mo) continue;
        const int stacionar = static_cast<int>(par->field_num(stac_pos).to_int());
        const int mut_fd = static_cast<int>(par->field_num(mut_pos).to_int());
        if (line_kind_of(year, a, mut_fd, stacionar, l.purpose) != a.kind) continue;
        // The line kind and the attachment, as for the statement lines.
        if ((a.line_kind == 1) != l.date_lech.empty()) continue;
        // Views 3 and 4 split on the same `DEFMASTER` answer: 3 drops the lines it accepts, 4
        // keeps just those, less the ones attached to the МО itself.
        if (a.attach_view == 3 && intake::DEFMASTER(l.attach, p, a.kind)) continue;
        if (a.attach_view == 4 && !(intake::DEFMASTER(l.attach, p, a.kind) && l.attach != a.mo)) continue;
        // The care part.
        if (a.care_part == 1 && l.over_base != 0) continue;
        if (a.care_part == 3 && l.over_base == 0) continue;
        // For kinds 1 and 2 a line over the basic programme needs the extra funds switched on and
        // a dialog care part of 0 or 3.
        if (l.over_base != 0 && (a.kind == 1 || a.kind == 2) && !((dcp == 0 || dcp == 3) && a.with_extra_funds))
            continue;
        // The volume part and its admission.
        const bool vflag = (vp == 2 && l.over_mz != 3) || vp == l.over_mz || (vp == 1 && l.pr_nov == 2 && !a.repeated_volumes);
        // A repeated line (`pr_nov` 2) outside the first month of the period. In a report for
        // months 1 to 3 this can hold in months 2 and 3, never in 1.
        const bool later = l.pr_nov == 2 && a.month != c.ctx.nbeg;
        const bool volumes = vflag || (c.other_volume && l.over_mz != 3);
        // Lines without the repeat mark pass freely. With `vp` 1 and repeated volumes off, a
        // repeated line with `over_mz` 0 passes in a later month but not in the first; one with
        // `over_mz` 1 needs a one-month period and repeated volumes on.
        const bool repeat_ok =
            l.pr_nov != 2 ||
            (l.over_mz == 0 &&
             (vp == 0 || (vp == 2 && a.repeated_volumes) || (vp == 1 && !a.repeated_volumes && later))) ||
            (l.over_mz == 1 && c.ctx.nbeg == c.ctx.nend && a.repeated_volumes);
        if (!(volumes && repeat_ok)) continue;
        // A later repeated line is taken off volume part 1 instead of added: an amount of 500
        // enters the cells as -500, and visits and `uet` follow the same sign.
        const Num S(a.programme == 1 && vp == 1 && later && !a.repeated_volumes ? -1 : 1);
        // The set and the executor.
        int set = 2;
        // Set 2 is the default. Before 2013 only a fund-holder can get set 1, through the
        // attachment in view 1 or the executor in view 2; from 2013 it is the first pass of view
        // 2.
        if (year < "2013") {
            if (c.fund_holder && ((a.attach_view == 1 && l.attach == a.mo) || (a.attach_view == 2 && l.npplpu == a.mo)))
                set = 1;
        } else if (a.attach_view == 2 && c.pass == 1) {
            set = 1;
        }
        // -1 means that no sub-row is kept. Set 1 lines stay at -1, as do set 2 lines under views
        // 1 and 3.
        int executor = -1;
        if (set == 2) executor = a.attach_view == 2 ? l.npplpu : a.attach_view == 4 ? l.attach : -1;
        RowSet& s = rows.sets[static_cast<std::size_t>(set - 1)];
        const bool dispensary = l.purpose == "20" || l.purpose == "21";
        // The basic-programme volume test of the purpose groups.
        const bool own_volume = vp == 2 || vp == l.over_mz;

        for (std::size_t h = 0; h < 2; ++h) {
            if (l.smofin[h].empty() || l.summa[h].is_zero()) continue;
            // The row references are taken after this call, because a row appended to the set
            // could move its elements and leave earlier references dangling.
            const int Rn = FADDVED(a.kind, s, l.smofin[h], c.tmpl, a.mo_name);
            SprRow* sub = executor != -1 && a.show_executors ? &executor_row(row(s, Rn), executor, c.tmpl) : nullptr;
            SprRow& R = row(s, Rn);
            SprRow& T = row(s, 1);
            Num amount = l.sum_k[h];
            if (year >= "2013" && year < "2020" && a.paid_by == 4) amount += l.sum_sngl[h];
            // The second pass enters the amount with a minus. `S` is applied afterwards, so for a
            // later repeated line the two signs cancel; visits and `uet` take `S` alone.
            if (year >= "2015" && set == 2 && pass2) amount = -amount;
            amount *= S;
            const Num visits = l.visit[h] * S, uet = l.uet[h] * S;

            if (a.kind == 3) {
                if (year < "2020") {
                    R.add(2, amount);
                    continue;
                }
                if (vflag) {
                    if (a.care_part != 3) {
                        if (l.over_base == 0) {
                            // A basic-programme line of purpose "26" adds its amount to cells 2,
                            // 9, 11 and 20; one without a group replaces the first two by cell 10.
                            if (const int g = group_cell(l.purpose, l.doctor, l.tag("{CV19PCR=1}"), year)) {
                                R.add(g, amount);
                                R.add(9, amount);
                            } else {
                                R.add(10, amount);
                            }
                            R.add(11, amount);
                        } else {
                            if (const int b = over_base_cell(l.purpose, l.doctor, stacionar)) R.add(b, amount);
                            R.add(19, amount);
                        }
                        R.add(20, amount);
                        // The other-volume cell moves against the main ones: when `S` made the
                        // amount -500, cell 20 gets -500 and cell 23 gets 500. Cells 39, 41 and 21
                        // are treated alike for the other kinds from 2020.
                        if (c.other_volume && later) R.add(23, -amount);
                    } else {
                        if (const int t = care3_cell(l.purpose, l.doctor, stacionar)) R.add(t, amount);
                        R.add(12, amount);
                    }
                } else if (c.other_volume && a.care_part != 3) {
                    R.add(23, amount);
                }
                continue;
            }

            if (year < "2011") {
                if (a.kind == 1) {
                    // Purpose "18" is counted in visits, "7 " and "17" in `uet`; the volume cell
                    // is the money cell plus 30.
                    if (l.purpose == "18") R.add(6, amount), R.add(36, visits);
                    else if (l.purpose == "7 ") R.add(7, amount), R.add(37, uet);
                    else if (l.purpose == "17") R.add(8, amount), R.add(38, uet);
                } else if (l.purpose == "19") {
                    R.add(19, amount);
                }
                if (sub) {
                    if (a.kind == 1) {
                        if (l.purpose == "18") sub->add(6, amount), sub->add(36, visits);
                        else if (l.purpose == "7 ") sub->add(7, amount), sub->add(37, uet);
                        else if (l.purpose == "17") sub->add(8, amount), sub->add(38, uet);
                        // The executor's cell 11 takes the amount whatever the purpose, so it can
                        // exceed the sum of cells 6 to 8.
                        sub->add(11, amount);
                    } else if (l.purpose == "19") {
                        sub->add(19, amount);
                    }
                }
                continue;
            }

            if (year < "2020") {
                if (a.kind == 1 && dispensary) {
                    if (a.programme == 1) {
                        if (own_volume) R.add(5, amount);
                        else if (c.other_volume) R.add(39, amount);
                    } else if (a.programme == 2) {
                        const Num ff = l.summa_ff[h] * S, tf = l.summa_tf[h] * S;
                        if (vflag) {
                            R.add(7, ff), R.add(8, tf);
                        } else {
                            R.add(21, ff), R.add(22, tf);
                            // The sum is written when both parts are non-zero; with one part alone
                            // cell 23 stays as it was.
                            if (!ff.is_zero() && !tf.is_zero()) R.add(23, ff + tf);
                        }
                    } else {
                        const Num single = l.sum_sngl[h] * S;
                        if (vflag) R.add(3, single), R.add(6, single);
                        else R.add(7, single);
                    }
                } else if (vflag) {
                    if (const int g = purpose_cell(a.kind, l.purpose)) R.add(g, amount);
                }
            } else if (a.kind == 1) {
                if (vflag) {
                    R.add(5, amount);
                    R.add(36, visits);
                    // With care part 0 in the dialog, the amount over the basic programme is shown
                    // apart in cells 6 and 55 and taken off cell 2, while cell 5 keeps it.
                    if (l.over_base != 0 && dcp == 0) {
                        R.add(6, amount);
                        R.add(2, -amount);
                        R.add(56, visits);
                        R.add(55, amount);
                    }
                    if (c.other_volume && later) R.add(39, -amount);
                } else if (c.other_volume) {
                    R.add(39, amount);
                }
            } else {
                const bool cp3 = a.care_part == 3;
                // The hospital cells are added to the total row here as well as to the payer's
                // row; leaving out `T` would leave the total short.
                auto both = [&](int cell, Num v) {
                    T.add(cell, v);
                    R.add(cell, v);
                };
                if (vflag) {
                    if (!cp3) both(19, amount), both(44, visits), both(43, amount);
                    else both(17, visits), both(18, amount);
                    if (c.other_volume && later) both(cp3 ? 21 : 41, -amount);
                } else if (c.other_volume) {
                    both(cp3 ? 21 : 41, amount);
                }
            }
            // By the kind of the patients.
            const int stac_cell = a.kind == 1 ? (stacionar == 0 ? 51 : stacionar == 1 ? 52 : 53)
                                              : (stacionar == 1 ? 46 : 47);
            // Filled for the other volume as well as the requested one, since it stands outside
            // the `vflag` branches.
            if (year >= "2015" && a.care_part != 3) R.add(stac_cell, amount);
            // The executor's sub-row.
            if (sub && year >= "2015") {
                if (a.kind == 1 && dispensary) {
                    if (a.programme == 1) {
                        if (own_volume) sub->add(5, amount);
                        else if (c.other_volume) sub->add(39, amount);
                    }
                } else if (const int g = purpose_cell(a.kind, l.purpose); g && own_volume) {
                    // Sub-rows test `own_volume`, not `vflag`: a line with `over_mz` 0 admitted to
                    // volume part 1 as a repeat fails here and goes to cell 39 or 41 if the other
                    // volume is shown.
                    sub->add(g, amount);
                } else if (c.other_volume) {
                    sub->add(a.kind == 1 ? 39 : 41, amount);
                }
                sub->add(stac_cell, amount);
            }
        }
    }
}

}  // namespace tarvel::reports::certificates
