/*
 * Reads the VED lines of one МО and its predecessor for one month and adds them up into
 * certificate rows keyed by financing key, one row set for each of two sides. FSPRAVKA drives it:
 * it seeks each place and purpose, and Reading::line filters a line, picks its set and executor
 * and passes each half to the adder for its kind of care. The adders create rows through FADDVED
 * and write by column number, so those numbers must agree with the closing steps that run after
 * reading. The PWORK9 functions work on finished accumulators, adding one into another or turning
 * its signs.
 */
#include "reports/certificates/accumulator.hpp"

#include <algorithm>
#include <optional>

#include "intake/pricing/statement_lines.hpp"
#include "intake/reception/periods.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "reports/certificates/closing.hpp"
#include "reports/certificates/deductions.hpp"
#include "reports/certificates/merges.hpp"
#include "reports/certificates/metodika.hpp"
#include "reports/certificates/report_common.hpp"
#include "reports/dialog/openers.hpp"
#include "shell/finans.hpp"
#include "shell/util.hpp"
#include "shell/year.hpp"

namespace tarvel::reports::certificates {

using dbf::ws;
using shell::_FROUND;

namespace {

// Purposes are compared as single CP866 bytes, as they come from the tables, so the letters are
// written as hex escapes; a Cyrillic letter typed in a UTF-8 source would take two bytes and not
// fit a char.
constexpr char kRound = '\x8A';  // "К"
constexpr char kDay = '\x84';    // "Д"

std::string two(int m) { return str(Num(m), 2); }

// A variable that is absent or holds something other than text gives an empty string. FSPRAVKA
// relies on this: with CENDATTACH unset, the test `p <= ""` fails and the step behind it is
// skipped.
std::string var_text(const char* name) {
    const Value v = Vars::global().get(name);
    return v.is_text() ? v.text() : std::string();
}

bool filled(const Date& d) { return !d.empty(); }

// The places of a kind of care with their one-letter purposes.
std::vector<std::pair<int, char>> one_letter_purposes(int kind) {
    // Only the first character of each purpose code is kept, and equal pairs are not merged. Two
    // codes of one place with the same first letter would give the pair twice, and the reading
    // loop would count those lines twice.
    std::vector<std::pair<int, char>> out;
    for (const auto& gp : shell::group_places(kind))
        for (const auto& code : gp.purposes) out.emplace_back(gp.place, code[0]);
    return out;
}

// The first day of a month of the working year.
Date first_day(int year, int month) { return Date::ymd(year, month, 1); }

// The state shared by the reading of all lines. It is filled by aggregate initialisation in
// FSPRAVKA, so the order of the fields is part of the contract. The references must outlive it;
// `pass` and `fund_holder` are changed between lines by the loops there, while the year, period
// and doctor lists stay fixed for the whole run.
struct Reading {
    const SpravkaArgs& a;
    const SpravkaContext& ctx;
    Accum& rows;
    Accum& ident;
    const SprRow& tmpl;
    std::string year, p, novorogd, onkolog;
    int yearn = 0;
    bool other_volume = false;
    int pass = 1;
    bool fund_holder = false;
    int code = 0;

    // Sets are numbered 1 and 2 in this code but stored from 0, so `set` must be 1 or 2.
    RowSet& set_of(int set) { return rows.sets[static_cast<std::size_t>(set - 1)]; }
    // The list is one text of doctor codes, each written four characters wide, and the search is
    // for that same form. An empty list matches no doctor.
    bool in_list(const std::string& list, int doctor) const {
        return list.find(str(Num(doctor), 4)) != std::string::npos;
    }

    // Whether the line lies in the identified window of the period.
    bool identified(const VedLine& l) const {
        // Month 1 is ruled out because the window ends in the month before the reported one. With
        // nbeg 1 and month 4 it runs from 1 January to 1 March, both included; the upper bound is
        // the first day of March, so 2 March already lies outside.
        if (!(ctx.lident && a.report_kind == 3 && a.line_kind == 2 && a.month != 1)) return false;
        return l.date_lech >= first_day(yearn, ctx.nbeg) && l.date_lech <= first_day(yearn, a.month - 1);
    }

    // Counts the line whose head `reader` has read; the rest is read once the line is taken.
    void line(VedLine& l, const VedReader& reader);
    void polyclinic(const VedLine& l, std::size_t h, bool main, int set, int executor, int sign);
    void hospital(const VedLine& l, std::size_t h, bool main, bool care, int set, int executor, int sign);
    void ambulance(const VedLine& l, std::size_t h, bool main, int set, int sign);
};

// Applies the filters from the cheapest data on: everything tested before `read_rest` must come
// from the line's head, since the other fields are not yet loaded for this record. A line that
// fails any test leaves no trace in the rows.
void Reading::line(VedLine& l, const VedReader& reader) {
    // 1. Pass 2 of 2017-2020 leaves the lines over the municipal order.
    if (pass == 2 && year >= "2017" && year <= "2020" && l.over_mz == 1) return;
    // 2. The volume part.
    const int part = year >= "2015" ? a.paid_by : a.programme == 3 ? 6 : a.programme;
    // From 2015 the volume is judged by who pays, earlier by the programme, with programme 3
    // passed as 6. The answer has two independent flags: `main` admits the line to the main
    // columns and `care` admits its care days, so a line may have one without the other.
    const intake::CountVol vol = intake::FCOUNT_VOL(a.kind, part, a.volume_part, l.over_mz, l.place, l.purpose,
                                                    l.pr_nov, a.repeated_volumes);
    const bool main = vol.include, care = vol.stay24;
    // 3. The line kind.
    if ((a.line_kind == 1) != l.date_lech.empty()) return;
    // 4. The attachment.
    if (a.attach_view == 3 && intake::DEFMASTER(l.attach, p, a.kind)) return;
    // View 4 keeps lines whose attachment is a master other than the reported МО, while view 3
    // drops every line attached to a master. No line can therefore pass both views.
    if (a.attach_view == 4 && !(intake::DEFMASTER(l.attach, p, a.kind) && l.attach != a.mo)) return;
    // 5. The care part.
    if (a.kind == 1 || a.kind == 2) {
        // The two flags leave out detail lines, but parts 5, 7 and 8 test the raw fields. A line
        // with over_base 2 and detail 3 is not `over`, so part 4 keeps it, while part 5 drops it
        // because over_base is not zero.
        const bool hmp = l.hmp_id != 0 && l.detail == 0;
        const bool over = l.over_base != 0 && l.detail != 3;
        bool ok = true;
        switch (a.care_part) {
        case 1: ok = !hmp && !over && l.fin_src == 0; break;
        case 2: ok = hmp; break;
        case 7: ok = l.hmp_id != 0 && l.fin_src != 2; break;
        case 8: ok = l.hmp_id != 0 && l.fin_src == 2; break;
        case 3: ok = over || filled(l.date_tar_d); break;
        case 4: ok = !over; break;
        case 5: ok = l.hmp_id == 0 && l.over_base == 0; break;
        case 6: ok = l.fin_src == 1; break;
        case 9: ok = l.fin_src == 2; break;
        default: break;
        }
        if (!ok) return;
    }
    // 6. Extra funds.
    if ((l.fin_src == 3 || (l.over_base >= 2 && l.detail != 3)) &&
        !(a.with_extra_funds && a.dialog_care_part != 1 && a.dialog_care_part != 4))
        return;
    // 7. Volume admission.
    const bool repeated_later = l.pr_nov == 2 && a.month != ctx.nbeg;
    // A line outside both volume flags still goes on when the other-volume columns are being
    // filled, unless over_mz is 3. The adders then put it in those columns only, because they test
    // `main` again.
    const bool volumes = main || care || (other_volume && l.over_mz != 3);
    // Lines with pr_nov 2 need a reason to be let in. For volume part 1 without repeated volumes,
    // a line with over_mz 0 passes only after the first month of the period: with nbeg 1 it is
    // refused in month 1 and accepted in month 3, where the sign below becomes -1 for programme 1.
    const bool repeat_ok =
        l.pr_nov != 2 || (pass == 2 && year < "2021") ||
        (l.over_mz == 0 && (a.volume_part == 0 || (a.volume_part == 2 && a.repeated_volumes) ||
                            (a.volume_part == 1 && !a.repeated_volumes && a.month != ctx.nbeg))) ||
        (l.over_mz == 1 && ctx.nbeg == ctx.nend && a.repeated_volumes);
    if (!(volumes && repeat_ok)) return;
    // The remaining fields are loaded only for lines that will be counted, and while the table
    // still stands on the same record; the caller skips to the next one after this method returns.
    reader.read_rest(l);
    // 8. The sign: a repeated volume counted in an earlier month of the period is taken back.
    const int sign = a.programme == 1 && a.volume_part == 1 && repeated_later && !a.repeated_volumes ? -1 : 1;

    // The set and the executor.
    int set = 2;
    // Before 2013 set 1 takes a fund-holder's lines where the attachment (view 1) or the executing
    // МО (view 2) is the reported one. From 2013 the pass decides: in view 2 the first pass fills
    // set 1 and the second fills set 2. All other lines go to set 2.
    if (year < "2013") {
        if (fund_holder && ((a.attach_view == 1 && l.attach == a.mo) || (a.attach_view == 2 && l.npplpu == a.mo)))
            set = 1;
    } else if (a.attach_view == 2 && pass == 1) {
        set = 1;
    }
    // -1 means no executor row. Only set 2 can have one: by executing МО in view 2 and by
    // attachment in view 4.
    int executor = -1;
    if (set == 2) executor = a.attach_view == 2 ? l.npplpu : a.attach_view == 4 ? l.attach : -1;

    // The working half first, then the rest; a half without a financing key is nobody's.
    for (std::size_t h = 0; h < 2; ++h) {
        // Each half has its own financing key, so the two halves of one line may land in different
        // rows. Index 0 is the working half throughout the adders.
        if (l.smofin[h].empty()) continue;
        if (a.kind == 1) polyclinic(l, h, main, set, executor, sign);
        else if (a.kind == 2) hospital(l, h, main, care, set, executor, sign);
        else if (a.kind == 4) ambulance(l, h, main, set, sign);
    }
}

// Each programme has its own column layout and its own early return. The row is asked for only
// after the amounts prove worth counting, because FADDVED creates it at once and a half with
// nothing in it would otherwise leave an empty row in the certificate.
void Reading::polyclinic(const VedLine& l, std::size_t h, bool main, int set, int executor, int sign) {
    const std::string& key = l.smofin[h];
    RowSet& s = set_of(set);
    const Num S(sign);
    if (a.programme == 2) {
        const Num visits = l.detail != 3 ? l.visit[h] : Num();
        const Num ff = l.summa_ff[h], tf = l.summa_tf[h];
        if (ff.is_zero() && tf.is_zero() && visits.is_zero()) return;
        SprRow& R = row(s, FADDVED(1, s, key, tmpl, a.mo_name));
        if (main) {
            if (l.doctor >= 1400 && l.doctor <= 1403) R.c(2) += visits, R.c(5) += ff;
            else if (l.doctor == 1414 || l.doctor == 1415) R.c(3) += visits, R.c(6) += ff;
            else R.c(4) += visits, R.c(7) += ff, R.c(8) += tf;
        } else if (other_volume) {
            R.c(21) += ff;
            R.c(22) += tf;
            // The joint column is filled only when both sources paid. With ff 100 and tf 40 it
            // gets 140; with tf zero it gets nothing, although column 21 still takes the 100.
            if (!ff.is_zero() && !tf.is_zero()) R.c(23) += ff + tf;
        }
        return;
    }
    if (a.programme == 3) {
        const Num amount = l.sum_sngl[h];
        if (amount.is_zero()) return;
        SprRow& R = row(s, FADDVED(1, s, key, tmpl, a.mo_name));
        if (main) {
            if (l.place <= 2) R.c(2) += amount;
            else if (l.place == 6) R.c(4) += amount;
            else if (l.place == 7) R.c(5) += amount;
            // Column 6 is the total of the main volume and takes the amount whatever the place,
            // including places that have no column of their own.
            R.c(6) += amount;
        } else if (other_volume) {
            R.c(7) += amount;
        }
        return;
    }
    // The territorial programme: amounts and admission.
    const bool detail3 = l.detail == 3;
    // A detail line counts days instead of visits: its visits are forced to zero and its bed_day
    // is read as days, so exactly one of the two can be filled.
    Num visits = detail3 ? Num() : l.visit[h];
    const Num days = detail3 ? l.bed_day[h] : Num();
    Num amount, extra, detail;
    const bool pass2_set2 = a.attach_view == 2 && pass == 2 && set == 2;
    // The source of the amount depends on care part before payer. Part 3 takes sum_k for over_base
    // 8 to 12 and sum_dop otherwise, even when paid_by is 8; outside part 3, payer 8 takes sum_b
    // alone, and all others start from sum_k and add supplements by payer from 2013.
    if (a.care_part != 3 && a.paid_by != 8) {
        amount = l.sum_k[h];
        if (year >= "2013") {
            if (a.paid_by == 4) amount += l.sum_sngl[h];
            else if (a.paid_by == 7) amount += l.sum_b[h];
            else if (a.with_extra_funds && (l.obr_vis == 0 || filled(l.date_tar))) {
                extra = l.tar1_s[h];
                amount += extra;
            }
        }
        if (a.dialog_care_part == 0 && filled(l.date_tar_d)) amount += l.sum_dop[h];
        if (detail3) detail = l.summa[h];
        // In the second pass the line was read by attachment, and its amount enters set 2 with a
        // minus. The visits are not turned, so they still add up.
        if (pass2_set2) amount = -amount;
    } else if (a.care_part == 3) {
        amount = l.over_base >= 8 && l.over_base <= 12 ? l.sum_k[h] : l.sum_dop[h];
    } else {
        amount = l.sum_b[h];
    }
    const bool dial = l.tag("DIAL");
    // Some lines carry no money but must still be counted for their visits. A main line at place 1
    // tagged DIAL with 3 visits and a zero amount passes here and adds 3 to column 38; without
    // this test it would be dropped as empty.
    const bool by_visits =
        !visits.is_zero() &&
        ((l.disp_typ != 0 && year >= "2015" && l.attach != l.npplpu) ||
         (year < "2015" && (l.disp_typ == 1 || l.disp_typ == 2 || l.disp_typ >= 7)) || (l.place == 1 && dial) ||
         (l.purpose[0] == kDay && dial && l.ksg_sluch == 0 && l.hmp_id == 0) ||
         (l.place <= 2 && l.obr_vis == 2 && l.attach != l.npplpu));
    if (amount.is_zero() && !by_visits) return;
    SprRow& R = row(s, FADDVED(1, s, key, tmpl, a.mo_name));
    // `R` and `sub` point into vectors. They stay valid here because no further row of this set
    // and no further executor of this row is created before the method ends; a FADDVED call added
    // below would break that.
    SprRow* sub = executor != -1 && a.show_executors ? &executor_row(R, executor, tmpl) : nullptr;
    // The sign is applied once, here, to the values used below. Fields read directly from the line
    // after this point, such as sum_b for column 58, need the factor written out.
    visits *= S;
    amount *= S;
    extra *= S;
    detail *= S;
    const Num sdays = days * S, dop = l.sum_dop[h] * S, uet = l.uet[h] * S;
    const int dcp = a.dialog_care_part;
    // Set 2 of view 2 has its own pair of columns from 2013: amounts go to 46 instead of 30 and
    // visits to 45 instead of 33. The executor row follows the same switch.
    const bool set2_view2 = year >= "2013" && set == 2 && a.attach_view == 2;
    bool eko = false;
    if (main) {
        R.c(2) += amount;
        if (a.paid_by == 7) R.add(58, l.sum_b[h] * S);
        else if (a.with_extra_funds) R.add(year < "2024" ? 58 : 71, extra);
        if (l.place <= 2) {
            if (detail3 || dial) {
                if (detail3) R.c(7) += detail;
                else R.add(38, visits);
                if (filled(l.date_tar_d)) {
                    if (dcp == 0 || dcp == 3) R.c(7) += dop;
                    if (dcp == 0) {
                        R.c(8) += dop;
                        R.c(2) -= dop;
                        R.add(63, sdays);
                        R.add(55, dop);
                    }
                }
                // Takes back the amount that was added to column 2 on entry, since detail and DIAL
                // lines are shown in their own columns. An amount of 130 goes in above and comes
                // out here.
                R.c(2) -= amount;
            } else {
                if (l.disp_typ == 9) {
                    if (l.detail == 0) R.add(64, visits);
                    R.add(65, amount);
                } else if (l.disp_typ == 10) {
                    if (l.detail == 0) R.add(74, visits);
                    R.add(75, amount);
                }
                if (l.tag("DS1_ITOG=U07")) {
                    if (l.obr_vis == 1) R.add(66, visits);
                    R.add(67, amount);
                }
                if (l.over_base == 11) {
                    if (l.obr_vis == 1) R.add(76, visits);
                    R.add(77, amount);
                    if (dcp == 0) R.add(55, amount);
                }
                // From here on the visits are zero for these lines, in the insurer row, the
                // executor row and the identified rows alike. The special columns above need the
                // real number, so they have to be filled before this step.
                if ((l.disp_typ != 0 && l.detail != 1) || l.obr_vis == 1) visits = Num();
                R.add(set2_view2 ? 46 : 30, amount);
                R.add(set2_view2 ? 45 : 33, visits);
                if (year >= "2013") R.add(44, amount);
            }
        } else if (l.place == 6) {
            // Remembered outside the branch because the executor row below repeats the choice. It
            // can be true only at place 6.
            eko = l.tag("{EKO=1}");
            if (l.ksg_sluch == 0 && (detail3 || dial)) {
                if (detail3) R.c(9) += detail;
                else R.add(37, visits);
                if (filled(l.date_tar_d)) {
                    if (dcp == 0 || dcp == 3) R.c(9) += dop;
                    if (dcp == 0) {
                        R.c(10) += dop;
                        R.c(2) -= dop;
                        R.add(63, sdays);
                        R.add(55, dop);
                    }
                }
                R.c(2) -= amount;
            } else {
                if (eko) {
                    // The insurer row shows these lines apart only before 2015: the amount in 47
                    // and the visits in 50 for 2014, in 34 for earlier years. From 2015 they share
                    // 31 and 34 with the other lines of the place.
                    if (year < "2015") {
                        R.add(47, amount);
                        R.add(year == "2014" ? 50 : 34, visits);
                    } else {
                        R.add(31, amount);
                        R.add(34, visits);
                        if (l.over_base == 9) R.add(68, visits), R.add(69, amount);
                    }
                } else {
                    R.add(31, amount);
                    R.add(34, visits);
                    R.add(62, detail);
                    if (l.over_base == 10 || l.over_base == 12) R.add(72, visits), R.add(73, amount);
                }
                if (dcp == 0 && filled(l.date_tar_d) && a.paid_by != 8) {
                    R.add(54, visits);
                    R.add(63, sdays);
                    R.add(55, dop);
                }
                if (dcp == 0 && (l.over_base == 9 || l.over_base == 10 || l.over_base == 12)) R.add(55, amount);
            }
        } else if (l.place == 7) {
            R.add(32, amount);
            R.add(35, uet);
            if (dcp == 0 && l.over_base == 8) {
                // Moves the amount from column 2 to column 3 instead of counting it in both: an
                // amount of 50 added to column 2 on entry leaves it again here and stands in
                // column 3 and in 55.
                R.c(3) += amount;
                R.c(2) -= amount;
                R.add(54, visits);
                R.add(55, amount);
            }
        }
        if (sub) {
            sub->c(2) += amount;
            if (l.place <= 2) {
                sub->add(set2_view2 ? 46 : 30, amount);
                sub->add(set2_view2 ? 45 : 33, visits);
                if (year >= "2013") sub->add(44, amount);
            } else if (l.place == 6) {
                if (eko) {
                    sub->add(47, amount);
                    if (year >= "2014") sub->add(50, visits);
                } else {
                    sub->add(31, amount);
                    sub->add(34, visits);
                    sub->add(62, detail);
                }
            } else if (l.place == 7) {
                sub->add(32, amount);
                sub->add(35, uet);
            }
        }
        if (identified(l)) {
            RowSet& is = ident.sets[static_cast<std::size_t>(set - 1)];
            // Must come before any row of `is` is taken, because the first call creates them. It
            // gives null when there is no executor, which the loop below skips.
            SprRow* isub = FADDIDENT(1, is, executor, tmpl, a.mo_name);
            for (SprRow* x : {&row(is, 2), isub}) {
                if (!x) continue;
                x->c(2) += amount;
                if (l.place <= 2) x->add(30, amount), x->add(33, visits);
                else if (l.place == 6) x->add(31, amount), x->add(34, visits);
                else if (l.place == 7) x->add(32, amount), x->add(35, uet);
            }
        }
        // A repeated line that is now main is taken out of the other volume. In month 3 of a
        // period starting in month 1, an amount of 80 adds 80 to column 2 above and takes 80 from
        // column 39, so the sum of the two does not change.
        if (other_volume && l.pr_nov == 2 && a.month != ctx.nbeg) {
            R.add(39, -amount);
            if (sub) sub->add(39, -amount);
        }
    } else if (other_volume) {
        R.add(39, amount);
        if (sub) sub->add(39, amount);
    }
}

// Works in three steps: choose the quantities and decide whether the half counts at all, add it to
// the main columns by type of stay and care part, then handle the other volume. Rows 1 and 2 of
// the set are heads fed together with the key's own row, so a column changed in one usually has to
// change in the other.
void Reading::hospital(const VedLine& l, std::size_t h, bool main, bool care, int set, int executor, int sign) {
    const std::string& key = l.smofin[h];
    RowSet& s = set_of(set);
    const Num S(sign);
    const bool working = h == 0;
    const bool ds_dial = year >= "2019" && l.ksg_sluch == 0 && l.hmp_id == 0 && l.purpose[0] == kDay && l.tag("DIAL");
    const bool detail3 = l.detail == 3;
    Num patients, days, rean, care_days, detail_days, amount;
    if (a.programme == 1 && a.paid_by != 8) {
        if (year < "2014") {
            // Before 2014 a line with a mes_id is let in only for its care days: patients, days
            // and bed_stat stay zero for it.
            if (l.mes_id == 0 || !(l.bed_care[0].is_zero() && l.bed_care[1].is_zero())) {
                if (l.mes_id == 0 && (main || other_volume)) {
                    patients = l.visit[h];
                    days = l.bed_day[h];
                    rean = l.bed_stat[h];
                }
                if (care || other_volume) care_days = l.bed_care[h];
            }
        } else if (!l.summa[h].is_zero() || ds_dial) {
            if (main || other_volume) {
                patients = l.visit[h];
                (detail3 ? detail_days : days) = l.bed_day[h];
            }
        }
    } else if (a.programme == 1) {
        if (a.care_part != 3 && main) {
            patients = l.visit[h];
            days = l.bed_day[h];
            amount = l.sum_b[h];
        }
    } else if (a.programme == 2) {
        if (l.mes_id != 0) {
            patients = l.visit[h];
            rean = l.bed_stat[h];
            days = l.bed_day[h];
        }
    } else {
        amount = l.sum_sngl[h];
    }
    // Volumes decide for most lines, the amount for programme 3 and payer 8. Detail and `ds_dial`
    // lines are taken even when every quantity is zero, since their sums are read only further
    // down.
    const bool taken = (a.programme != 3 && a.paid_by != 8 &&
                        (!patients.is_zero() || !rean.is_zero() || !care_days.is_zero() || detail3 || ds_dial)) ||
                       ((a.programme == 3 || a.paid_by == 8) && !amount.is_zero());
    if (!taken) return;
    // Creates the row, and for an empty set its three head rows too. The references to rows 1, 2
    // and Rn are therefore taken only after this call; earlier ones could be left dangling when
    // the vector grows.
    const int Rn = FADDVED(2, s, key, tmpl, a.mo_name);
    SprRow* sub = executor != -1 ? &executor_row(row(s, Rn), executor, tmpl) : nullptr;
    SprRow& R = row(s, Rn);
    SprRow& T = row(s, 1);
    SprRow& H = row(s, 2);
    auto both = [&](int c, Num v) {
        T.add(c, v);
        R.add(c, v);
    };
    // Three types of stay follow from this: purpose К at places 5, 9 and 15 counts patients, К at
    // any other place counts days, and every other purpose takes the last branch.
    const bool round_the_clock = l.purpose[0] == kRound && (l.place == 5 || l.place == 15 || l.place == 9);
    const bool roundish = l.purpose[0] == kRound;
    const Num ff = l.summa_ff[h], tf = l.summa_tf[h];
    if (a.programme == 2) {
        if (main) {
            if (round_the_clock) {
                R.c(in_list(novorogd, l.doctor) ? 3 : in_list(onkolog, l.doctor) ? 4 : 2) += patients;
                R.c(5) += patients;
                R.c(7) += ff, R.c(8) += tf, R.c(9) += ff + tf;
            } else if (roundish) {
                R.c(6) += p < "201201" ? rean : days;
                R.c(7) += ff, R.c(8) += tf, R.c(9) += ff + tf, R.c(23) += tf;
            }
        } else if (other_volume) {
            R.c(24) += ff, R.c(25) += tf, R.c(26) += ff + tf;
        }
        return;
    }
    if (a.programme == 3) {
        if (main) {
            R.c(roundish ? 2 : 3) += amount;
            R.c(4) += amount;
        } else if (other_volume) {
            R.c(6) += amount;
        }
        return;
    }
    const int part = a.care_part;
    // These parts share the full column layout. Parts 2, 7 and 8, part 3 and part 9 each reuse the
    // same low column numbers for other contents, so a column number means nothing without its
    // part.
    const bool main_parts = part == 0 || part == 1 || part == 4 || part == 5 || part == 6;
    const bool over_line = l.over_base != 0 && l.detail != 3;
    const bool extra_base = (l.over_base == 4 && l.detail != 3) || l.fin_src == 3;
    Num first_extra, second_extra, care_amount, detail_amount;
    Num& base = rows.base[static_cast<std::size_t>(set - 1)];
    if (main || care) {
        if (round_the_clock) {
            // The values chosen above served only to decide whether the half counts. They are read
            // afresh here, with the sign, so that a line with a mes_id adds care days but no
            // patients or amount.
            patients = days = rean = care_days = Num();
            if (l.mes_id == 0 && main) {
                patients = l.visit[h] * S;
                if (!detail3) days = l.bed_day[h] * S;
                else detail_amount = l.sum_k[h] * S;
                rean = l.bed_stat[h] * S;
                amount = FSUM(l, h, a.paid_by, year) * S;
                if (a.with_extra_funds) first_extra = l.tar1_s[h] * S, second_extra = l.tar2_s[h] * S;
            }
            if (care) {
                // sum_care_k is one figure for the whole line, not one per half, so only the
                // second half brings it in. With 500 on the line, the working half gives 0 and the
                // other half 500; taking it in both would count 1000.
                care_amount = working ? Num() : l.sum_care_k;
                care_days = l.bed_care[h] * S;
            }
            if (main_parts) {
                const bool newborn = in_list(novorogd, l.doctor), onco = !newborn && in_list(onkolog, l.doctor);
                const int vc = newborn ? 3 : onco ? 4 : 2;
                H.c(vc) += patients;
                R.c(vc) += patients;
                // The key's own row takes every amount in column 10, but row 1 takes only those of
                // the two listed doctor groups. The rest is gathered in `rows.base` for the set,
                // so column 10 of row 1 is not the sum of the rows below it at this stage.
                if (newborn || onco) T.c(10) += amount;
                else {
                    base += amount;
                    if (p >= "200706" && year < "2010") R.c(15) += amount;
                }
                R.c(10) += amount;
                H.c(6) += care_days;
                R.c(6) += care_days;
                if (a.with_extra_funds) {
                    // The extra sums change places in 2018: until 2017 column 11 holds the first
                    // one, and from 2018 it holds the second while the first moves to column 12.
                    // The same rule is repeated for the other К places below.
                    if (year < "2018") both(11, first_extra);
                    else both(11, second_extra), both(12, first_extra);
                    if (extra_base) both(54, amount);
                } else {
                    both(11, care_amount);
                }
                if (part == 0 && over_line) {
                    both(42, patients);
                    both(43, amount);
                    if (l.over_base == 2) both(51, amount);
                    else if (l.over_base == 3) both(52, amount);
                    else if (l.over_base == 5 || l.over_base == 6) both(53, amount);
                }
                both(49, detail_amount);
                if (sub) {
                    sub->c(vc) += patients;
                    if (vc == 2 && p >= "200706" && year < "2010") sub->c(15) += amount;
                    sub->c(10) += amount;
                    sub->c(6) += care_days;
                    sub->c(11) += care_amount;
                }
            } else if (part == 2 || part == 7 || part == 8) {
                // Column 6 is the total of this layout. With an amount of 200 and a first extra of
                // 30, column 3 gets 200, column 5 gets 30 and column 6 gets 230 in two steps.
                both(2, patients), both(3, amount), both(6, amount);
                if ((part == 2 || part == 7) && a.with_extra_funds) {
                    both(5, first_extra), both(6, first_extra);
                    if (extra_base) both(12, patients), both(13, amount);
                }
                if ((part == 2 || part == 7) && l.fin_src == 2) both(10, patients), both(11, amount);
            } else if (part == 3) {
                if (l.over_base == 1 && l.fin_src == 0) both(2, patients), both(3, amount);
                else if (l.over_base == 2) both(4, patients), both(5, amount);
                else if (l.over_base == 3) both(6, patients), both(7, amount);
                else if (l.over_base == 5 || l.over_base == 6) both(8, patients), both(9, amount);
                else if (extra_base) both(10, patients), both(11, amount);
            } else if (part == 9) {
                both(l.hmp_id == 0 ? 2 : 3, patients);
                both(l.hmp_id == 0 ? 5 : 6, amount);
                both(8, amount);
            }
        } else {
            // Unlike the branch above, this one keeps the quantities chosen at the start and only
            // applies the sign to them.
            amount = FSUM(l, h, a.paid_by, year) * S;
            if (detail3) detail_amount = l.sum_k[h] * S;
            if (a.with_extra_funds) first_extra = l.tar1_s[h] * S, second_extra = l.tar2_s[h] * S;
            patients *= S, days *= S, rean *= S, care_days *= S, detail_days *= S;
            const Num dop = l.sum_dop[h] * S;
            if (roundish) {
                if (main_parts) {
                    // Periods are texts of the form YYYYMM, so comparing them as strings follows
                    // the calendar. For "201112" the bed_stat figure is counted, from "201201" the
                    // bed days; the executor row below uses the same limit.
                    const Num v = p < "201201" ? rean : days;
                    H.c(7) += v;
                    R.c(7) += v;
                    both(year < "2018" ? 12 : 13, amount);
                    if (a.with_extra_funds) {
                        if (year < "2018") both(11, first_extra);
                        else both(11, second_extra), both(12, first_extra);
                        if (extra_base) both(54, amount);
                    }
                    if (part == 0 && over_line) {
                        both(42, days);
                        both(43, amount);
                        if (l.over_base == 3) both(52, amount);
                        else if (l.over_base == 5 || l.over_base == 6) both(53, amount);
                    }
                    both(49, detail_amount);
                } else if (part == 2 || part == 7 || part == 8) {
                    both(2, days), both(3, amount), both(6, amount);
                    if ((part == 2 || part == 7) && a.with_extra_funds) {
                        both(5, first_extra), both(6, first_extra);
                        if (extra_base) both(12, days), both(13, amount);
                    }
                    if ((part == 2 || part == 7) && l.fin_src == 2) both(10, days), both(11, amount);
                } else if (part == 3) {
                    if (l.over_base == 3) both(6, days), both(7, amount);
                    else if (l.over_base == 5 || l.over_base == 6) both(8, days), both(9, amount);
                    else if (extra_base) both(10, days), both(11, amount);
                } else if (part == 9) {
                    both(l.hmp_id == 0 ? 2 : 3, days);
                    both(l.hmp_id == 0 ? 5 : 6, amount);
                    both(8, amount);
                }
                if (sub) {
                    sub->c(7) += p < "201201" ? rean : days;
                    sub->c(12) += amount;
                }
            } else {
                if (main_parts) {
                    if (part == 0 && filled(l.date_tar_d) && a.paid_by != 8) amount += dop;
                    if (ds_dial) {
                        if (detail3) both(15, detail_amount);
                        else H.c(8) += days, R.c(8) += days;
                        if (part == 0 && filled(l.date_tar_d)) {
                            both(15, dop), both(16, dop), both(43, dop);
                            both(50, detail_days);
                        }
                    } else {
                        // Day care changes its unit in the middle of 2011: "201106" counts
                        // patients in column 8, "201107" counts days in column 9.
                        if (p < "201107") H.c(8) += patients, R.c(8) += patients;
                        else H.c(9) += days, R.c(9) += days;
                        both(year < "2018" ? 13 : 14, amount);
                        if (a.dialog_care_part == 0 && filled(l.date_tar_d) && a.paid_by != 8) {
                            both(42, days), both(43, dop), both(50, detail_days);
                        }
                        both(49, detail_amount);
                        if (a.with_extra_funds && l.over_base == 4 && l.detail != 3) both(55, amount);
                        if (part == 0 && over_line) {
                            both(42, days), both(43, amount);
                            if (l.over_base == 10 || l.over_base == 12) both(51, amount);
                        }
                    }
                } else if (part == 2 || part == 7 || part == 8) {
                    both(4, days), both(5, amount), both(6, amount);
                    if ((part == 2 || part == 7) && a.with_extra_funds && l.over_base == 4 && l.detail != 3)
                        both(14, days), both(15, amount);
                } else if (part == 3) {
                    if (l.over_base == 4 && l.detail != 3) both(12, days), both(13, amount);
                    else if (l.over_base == 10 || l.over_base == 12) both(4, days), both(5, amount);
                    else {
                        both(14, days), both(15, detail_days), both(16, dop);
                        if (ds_dial) both(22, dop);
                    }
                } else if (part == 9) {
                    both(4, days), both(7, amount), both(8, amount);
                }
                if (sub) {
                    sub->c(8) += p < "201107" ? patients : days;
                    sub->c(13) += amount;
                }
            }
        }
        if (main_parts) {
            // The row total sits in column 14 from "200706" to the end of 2017 and in column 17
            // before and after: "201703" gives 14, "201801" gives 17. The extras are zero unless
            // extra funds were asked for, so they can be added without a test.
            R.c(p >= "200706" && year < "2018" ? 14 : 17) += amount + care_amount + first_extra + second_extra;
            if (a.paid_by == 7) R.add(48, l.sum_b[h] * S);
        }
        // The identified section.
        if (identified(l)) {
            RowSet& is = ident.sets[static_cast<std::size_t>(set - 1)];
            // As in the polyclinic, the call comes first because it creates rows 1 to 4 of an
            // empty set. Row 4 is the single data row of the identified set, and an executor's row
            // hangs below it.
            SprRow* isub = FADDIDENT(2, is, executor, tmpl, a.mo_name);
            SprRow& IT = row(is, 1);
            SprRow& IH = row(is, 2);
            SprRow& D = row(is, 4);
            if (round_the_clock) {
                const bool newborn = in_list(novorogd, l.doctor), onco = !newborn && in_list(onkolog, l.doctor);
                const int vc = newborn ? 3 : onco ? 4 : 2;
                IH.c(vc) += patients;
                D.c(vc) += patients;
                if (newborn || onco) IT.c(10) += amount;
                else if (year < "2010") IT.c(15) += amount, D.c(15) += amount;
                IH.c(6) += care_days;
                IT.c(11) += care_amount;
                D.c(10) += amount;
                D.c(6) += care_days;
                D.c(11) += care_amount;
                if (isub) {
                    isub->c(vc) += patients;
                    if (vc == 2 && p >= "200706" && year < "2010") isub->c(15) += amount;
                    isub->c(10) += amount;
                    isub->c(6) += care_days;
                    isub->c(11) += care_amount;
                }
            } else if (roundish) {
                IH.c(7) += rean, D.c(7) += rean;
                IT.c(12) += amount, D.c(12) += amount;
                if (isub) isub->c(7) += rean, isub->c(12) += amount;
            } else {
                if (p < "201107") IH.c(8) += patients, D.c(8) += patients;
                else IH.c(9) += days, D.c(9) += days;
                IT.c(13) += amount, D.c(13) += amount;
                if (isub) isub->c(8) += patients, isub->c(13) += amount;
            }
            D.c(14) += amount + care_amount;
        }
    }
    // The other-volume step.
    if (other_volume) {
        // Other volume is computed only for volume part 0, while the sign can be -1 only for part
        // 1, so no sign factor is needed in this step. A repeated line of a later month is turned
        // by hand below.
        const bool later = l.pr_nov == 2 && a.month != ctx.nbeg;
        Num am, e1, e2, ca;
        if (l.mes_id == 0 && (!main || later)) {
            am = l.sum_k[h];
            if (year == "2013") am += l.sum_sngl[h];
            else if (a.paid_by == 7) am += l.sum_b[h];
        }
        if (part == 0) am += l.sum_dop[h];
        if (part == 3 && filled(l.date_tar_d)) am = l.sum_dop[h];
        if (a.paid_by == 8 && part != 3) am = l.sum_b[h];
        if (a.with_extra_funds) e1 = l.tar1_s[h], e2 = l.tar2_s[h];
        if (!care) ca = working ? Num() : l.sum_care_k;
        if (!(am.is_zero() && e1.is_zero() && e2.is_zero() && ca.is_zero())) {
            // Takes the repeated line back from the other volume. For a working half in part 0
            // with am 100 and a first extra of 20, column 41 gets -120.
            if (later) am = -am, e1 = -e1, e2 = -e2;
            if (part == 2 || part >= 7) both(9, am + e1);
            else if (part == 3) both(21, am);
            else both(41, am + ca + e1 + e2);
        }
    }
}

// Counts only lines with a tariff date and a non-zero amount, and makes no executor rows. A
// repeated main line of a later month enters column 4 or 5 and is taken out of column 12 by the
// last step.
void Reading::ambulance(const VedLine& l, std::size_t h, bool main, int set, int sign) {
    if (!filled(l.date_tar)) return;
    const Num amount = l.sum_k[h] * Num(sign);
    if (amount.is_zero()) return;
    RowSet& s = set_of(set);
    SprRow& R = row(s, FADDVED(4, s, l.smofin[h], tmpl, a.mo_name));
    if (main) R.c(l.tag("TLT") ? 4 : 5) += amount;
    else if (other_volume) R.c(12) += amount;
    if (other_volume && l.pr_nov == 2 && a.month != ctx.nbeg) R.c(12) -= amount;
}

}  // namespace

// Sizes the cells that follow the plain columns, for the row template in FSPRAVKA. For hospital
// care only the parts with the full layout have them; the condition has to match `main_parts` in
// the adder and `heads` in PWORK9_M.
int extra_cells(int kind, int programme, int care_part) {
    if (programme != 1) return 0;
    if (kind == 1) return 48;
    if (kind == 2 && (care_part == 0 || care_part == 1 || care_part == 4 || care_part == 5 || care_part == 6))
        return 16;
    return 0;
}

// Finds the row of a key or adds it, and returns its number counted from 1. An empty set first
// gets its head rows: in hospital care a first key therefore makes four rows and returns 4, in
// other kinds two rows and 2. Adding may move the whole vector, so references to rows of this set
// do not survive a call.
int FADDVED(int kind, RowSet& set, const std::string& key, const SprRow& tmpl, const std::string& mo_name) {
    const int first = first_data_row(kind);
    if (set.empty()) {
        set.push_back(tmpl);
        set.back().label = mo_name;
        if (kind == 2) {
            for (const char* head : {"  Объемы по расч/вед.", "  Муниципальный заказ"}) {
                set.push_back(tmpl);
                set.back().label = text::to_cp866(head);
                set.back().head.clear();
            }
        }
    }
    // Zero means not found, which is unambiguous because rows are counted from 1. The search
    // starts at the first data row and so cannot hit a head.
    if (const int r = find_key(set, key, first)) return r;
    SprRow r = tmpl;
    r.head.clear();
    r.label = mo_name;
    r.key_text = shell::SEEKSMOFIN(key);
    r.key = key;
    set.push_back(std::move(r));
    return rows(set);
}

// Gives the one sub-row of an executor below `r`, creating it from the template at first use. The
// reference holds until another executor is added to the same row.
SprRow& executor_row(SprRow& r, int executor, const SprRow& tmpl) {
    auto it = std::find_if(r.subs.begin(), r.subs.end(), [&](const SprRow& s) { return s.executor == executor; });
    if (it == r.subs.end()) {
        r.subs.push_back(tmpl);
        r.subs.back().head.clear();
        // The old iterator is invalid after push_back, so it is taken again from the end.
        it = r.subs.end() - 1;
    }
    it->label = shell::SEEKTERLPU(executor);
    it->executor = executor;
    return *it;
}

// The identified set has one data row with the key "-1", made together with the heads on the first
// call. Null is the normal answer for a line without an executor, and callers must test for it.
SprRow* FADDIDENT(int kind, RowSet& set, int executor, const SprRow& tmpl, const std::string& mo_name) {
    if (set.empty()) FADDVED(kind, set, "-1", tmpl, mo_name);
    SprRow& D = row(set, first_data_row(kind));
    if (executor == -1) return nullptr;
    return &executor_row(D, executor, tmpl);
}

// Payer 8 replaces the base sum, the others add to it. With sum_k 100, sum_b 20 and sum_sngl 5,
// payer 8 gives 20, payer 7 gives 120, payer 4 gives 105 in 2013 and 100 in any other year.
Num FSUM(const VedLine& l, std::size_t h, int paid_by, const std::string& year) {
    if (paid_by == 8) return l.sum_b[h];
    Num s = l.sum_k[h];
    if (year == "2013" && paid_by == 4) s += l.sum_sngl[h];
    if (paid_by == 7) s += l.sum_b[h];
    return s;
}

// Adds the plain columns 2 to n and the extra cells from n + 6 on; column 1 and the five after n
// are left alone. With n 10 and width 20 it adds 2 to 10 and 16 to 20; a width of n + 5 or less
// leaves the extra cells out.
void add_cells(SprRow& to, const SprRow& from, int width) {
    const int n = from.n();
    for (int c = 2; c <= n; ++c) to.add(c, from.get(c));
    for (int c = n + 6; c <= width; ++c) to.add(c, from.get(c));
}

// Adds each data row to the row of the same key. A missing one is appended as a zeroed copy, so
// the addition that follows serves both cases without counting anything twice. `to` must already
// have its head rows. The result tells the caller that rows were appended at the end and the order
// may need restoring.
bool merge_keyed_rows(const RowSet& from, RowSet& to, int first, int width, bool subs) {
    bool appended = false;
    for (int r = first; r <= rows(from); ++r) {
        const SprRow& f = row(from, r);
        int t = find_key(to, f.key, first);
        if (!t) {
            SprRow z = f.zeroed();
            z.head.clear();
            to.push_back(std::move(z));
            t = rows(to);
            appended = true;
        }
        const int w = width > 0 ? width : f.width();
        add_cells(row(to, t), f, w);
        if (subs) FILLISP(f.subs, row(to, t).subs, w);
    }
    return appended;
}

namespace {

// Covers the same cells as add_cells, so a negated row added to another subtracts exactly what was
// once added.
void negate_cells(SprRow& r, int width) {
    const int n = r.n();
    for (int c = 2; c <= n; ++c) r.c(c) = -r.c(c);
    for (int c = n + 6; c <= width && c <= r.width(); ++c) r.c(c) = -r.c(c);
}

}  // namespace

// Does for executor rows what merge_keyed_rows does for keyed ones, matching by executor number;
// sub-rows known only to the target stay as they are.
void FILLISP(const std::vector<SprRow>& from, std::vector<SprRow>& to, int width) {
    for (const SprRow& f : from) {
        auto it = std::find_if(to.begin(), to.end(), [&](const SprRow& t) { return t.executor == f.executor; });
        if (it == to.end()) {
            SprRow z = f.zeroed();
            to.push_back(std::move(z));
            it = to.end() - 1;
        }
        add_cells(*it, f, width);
    }
}

// Adds `result` to `target` set by set. An empty target gets zeroed heads first, so heads and data
// are both filled by addition alone and repeated calls build up a running total.
void PWORK9_M(int kind, const Accum& result, Accum& target, int width, int attach_view, int care_part,
              const std::string& year) {
    const int first = first_data_row(kind);
    const bool heads = kind == 2 && (care_part == 0 || care_part == 1 || care_part == 4 || care_part == 5 ||
                                     care_part == 6);
    for (std::size_t si = 0; si < 2; ++si) {
        const RowSet& from = result.sets[si];
        RowSet& to = target.sets[si];
        if (from.empty()) continue;
        if (to.empty()) {
            // zeroed() clears the cells but keeps the key and its text, which a head row must not
            // carry, so both are emptied.
            to.push_back(row(from, 1).zeroed());
            to.back().key.clear(), to.back().key_text.clear();
            if (kind == 2)
                for (int r = 2; r <= 3 && r <= rows(from); ++r) to.push_back(row(from, r).zeroed());
        }
        add_cells(row(to, 1), row(from, 1), width);
        if (heads)
            for (int r = 2; r <= 3 && r <= rows(from) && r <= rows(to); ++r)
                for (int c = 2; c <= 9; ++c) row(to, r).add(c, row(from, r).get(c));
        // Only set 2 of views 2 and 4 has executor rows, the same condition under which
        // Reading::line gives an executor; index 1 is set 2.
        const bool subs = (attach_view == 2 || attach_view == 4) && si == 1;
        if (merge_keyed_rows(from, to, first, width, subs)) FSORTSMOFIN(to, first, year);
    }
}

// Turns the signs in place, so that adding this accumulator elsewhere subtracts it. Calling it
// twice restores the old values. Only the first data row is turned, as the identified set has just
// the one.
void PWORK9_IDENT(int kind, Accum& ident, int width, int attach_view) {
    const int first = first_data_row(kind);
    for (std::size_t si = 0; si < 2; ++si) {
        RowSet& s = ident.sets[si];
        if (s.empty()) continue;
        if (kind == 2)
            for (int c = 2; c <= 9; ++c) row(s, 2).c(c) = -row(s, 2).c(c);
        negate_cells(row(s, 1), width);
        if (rows(s) < first) continue;
        SprRow& D = row(s, first);
        negate_cells(D, width);
        if ((attach_view == 2 || attach_view == 4) && si == 1)
            for (SprRow& sub : D.subs) negate_cells(sub, width);
    }
}

// Fills `rows` and `ident` in place and also returns the result: a copy of `rows`, or with
// `by_insurer` a new accumulator with rows merged by key. In the order of work, all reading comes
// first, for every code and pass, then the programme's closing, and the merging by key comes last.
Accum FSPRAVKA(Accum& rows, const SpravkaArgs& a, Accum& ident, const SpravkaContext& ctx) {
    const std::string year = year_text();
    const int yearn = static_cast<int>(Num::val(year).to_int());
    const std::string p = period_of(year, a.month);
    const int d = year >= "2012" ? 2 : 0;
    SprRow tmpl(a.n, extra_cells(a.kind, a.programme, a.care_part));
    tmpl.head = a.head_text;
    // Volume part 0 is required, which is what allows the adders to ignore the sign in the
    // other-volume columns. Ambulance joins in 2016, and payer 1 in 2014.
    const bool other_volume = (a.kind != 4 || year >= "2016") && a.volume_part == 0 &&
                              ((a.paid_by == 1 && year >= "2014") || a.paid_by == 2 || a.paid_by == 4 ||
                               a.paid_by == 7);
    Reading rd{a, ctx, rows, ident, tmpl, year, p, var_text("CNOVOROGD"), var_text("CONKOLOG"), yearn, other_volume};
    dbf::Area* ved = ws().area("VED");
    dbf::Area* par = ws().area("PAR");

    // A predecessor's lines are read under its own code but land in the same rows, so both make
    // one certificate.
    std::vector<int> codes{a.mo};
    if (const int second = predecessor(a.mo, p, MergeUse::Accumulator)) codes.push_back(second);
    for (const int code : codes) {
        rd.code = code;
        rd.fund_holder = intake::DEFMASTER(code, p, a.kind);
        bool par_flag = false;
        if (a.with_paraclinic && p >= "201505" && year < "2020" && a.dialog_kind == 14 && a.attach_view == 2 && par &&
            par->order_count() >= 2) {
            dbf::KeepPlace keep(par);
            par_flag = dbf::seek_in(par, 2, Value(str(Num(code), 4) + two(a.month)));
        }
        if (!(a.mo_filter <= 0 || (a.mo_filter == 1 && rd.fund_holder) || (a.mo_filter == 2 && !rd.fund_holder)))
            continue;
        DeductionCall call{a, ctx, tmpl, p, code, 0, 1, rd.fund_holder, other_volume, d};
        if (year >= "2013" && a.line_kind == 1 && a.volume_part != 1 && a.volume_part != 3 &&
            (a.kind == 4 || (rd.fund_holder && a.attach_view <= 2 && a.care_part != 3)))
            PFILLPD(rows, call);
        // Skips the reading only: the deductions entered just above for this code remain in the
        // rows.
        if (a.kind != 4 && !shell::FINLPU(code, a.month)) continue;
        if (a.kind == 4 && year < "2016") continue;
        // From 2013 view 2 is read twice: first by executing МО into set 1, then by attachment
        // into set 2. The second pass is meant for fund-holders or codes found in PAR; the test
        // below lets the first one run for others as well, unless the filter asks for non-holders.
        const bool two_passes = a.attach_view == 2 && year >= "2013";
        for (int pass = 1; pass <= (two_passes ? 2 : 1); ++pass) {
            rd.pass = pass;
            if (a.attach_view == 2 &&
                !(rd.fund_holder || par_flag || (year >= "2013" && a.mo_filter != 2 && pass == 1)))
                continue;
            // Order 3 reads by the МО (`NPPLPU`), order 4 by the attachment (`ATTACH`).
            const int order = two_passes ? (pass == 1 ? 3 : 4) : a.attach_view == 2 ? 4 : 3;
            // PSPRAVPAR is called at the end of each pass, so the order of PAR is set here to
            // match the pass.
            if (two_passes && par && par->order_count() >= 2) par->set_order(pass == 1 ? 1 : 2);
            const bool by_attach = (a.attach_view == 2 && year < "2013") || pass == 2;
            if (ved && a.kind != 3) {
                // The tags of the lines' specialities are looked up once per doctor, not by the relations.
                const Unrelated unrelated("VED");
                VedReader reader(ved, true);
                VedLine l;
                for (const auto& [place, purpose] : one_letter_purposes(a.kind)) {
                    if (a.programme == 2 && a.kind == 1 && place > 2) continue;
                    if (a.programme == 2 && a.kind == 2 && purpose != kRound) continue;
                    // The seek finds the first line of the key and the index keeps equal keys
                    // together, so the loop stops at the first line that no longer matches or at
                    // the end of the table.
                    for (bool ok = reader.seek(order, code, a.month, place, purpose);
                         ok && reader.matches(by_attach, code, a.month, place, purpose); ok = ved->skip()) {
                        reader.read_head(l);
                        rd.line(l, reader);
                    }
                }
            }
            call.pass = pass;
            PSPRAVPAR(rows, call);
        }
    }
    // After reading: the МО's own flags.
    bool fund_holder = intake::DEFMASTER(a.mo, p, a.kind);
    if (year >= "2013" && a.attach_view == 1) fund_holder = false;
    DeductionCall call{a, ctx, tmpl, p, a.mo, 0, 1, fund_holder, other_volume, d};
    if (a.programme == 1) {
        if (a.line_kind == 1 && a.attach_view != 4 && a.volume_part != 1 && a.volume_part != 3 && a.paid_by != 8)
            FILLSUMSMO(rows, call);
        if (a.line_kind == 1 && a.attach_view != 3 && var_text("CBEGATTACH") <= p && p <= var_text("CENDATTACH")) {
            call.set = 2;
            FILLEXPERTIZ(rows, call);
        }
        for (int set = 1; set <= 2; ++set) {
            if (year < "2013" && a.kind == 1 && !fund_holder && (a.attach_view == 1 || a.attach_view == 3) &&
                a.line_kind == 1 && a.volume_part != 1 && a.volume_part != 3) {
                call.set = set;
                SNQTOUET(rows, call);
            }
        }
        Closing k;
        k.year = year, k.period = p, k.d = d, k.mo = a.mo, k.line_kind = a.line_kind, k.volume_part = a.volume_part;
        k.attach_view = a.attach_view, k.care_part = a.care_part, k.fund_holder = fund_holder;
        k.with_supplement = a.with_supplement;
        // The key starts with the year here, while KOEFF below wants the code first; both parts
        // must keep their fixed widths. When a seek finds nothing, the matching field of `k` stays
        // as it was constructed.
        const std::string ykey = year + str(Num(a.mo), 4) + two(a.month);
        if (dbf::Area* o = ws().area("OTHER"); o && o->order_count() >= 1) {
            dbf::KeepPlace keep(o);
            if (dbf::seek_in(o, 1, Value(ykey)))
                k.other = OtherFinancing{fld::num(o, "SUM_MUN"), fld::num(o, "SUM_ZDRAV"), fld::num(o, "SUM_PAR")};
        }
        if (dbf::Area* pm = ws().area("PLANM"); pm && pm->order_count() >= 1) {
            dbf::KeepPlace keep(pm);
            if (dbf::seek_in(pm, 1, Value(ykey)))
                k.plan = HospitalPlan{fld::num(pm, "VISSTACK"), fld::num(pm, "VISNOVORK"), fld::num(pm, "VISONKOLK"),
                                      fld::num(pm, "BED_CARE"), fld::num(pm, "BED_REAN"), fld::num(pm, "BED_DNSTAC")};
        }
        if (dbf::Area* kf = ws().area("KOEFF"); kf && kf->order_count() >= 1) {
            dbf::KeepPlace keep(kf);
            if (dbf::seek_in(kf, 1, Value(str(Num(a.mo), 4) + year + two(a.month))))
                k.lowering = fld::get(kf, "KOEFLOWS").logical();
        }
        // The index method of an МО that is not a fund-holder, for the supplement: read (the МО's month
        // again) only when the closing asks for its payments.
        std::optional<RowSet> index_rows;
        // Reads the index rows at most once, on the first request, and both sets share the result.
        // When the conditions do not hold, the answer is an empty set of rows. The place in VED is
        // kept because the reading moves it.
        auto index_method = [&]() -> const RowSet& {
            if (!index_rows) {
                index_rows.emplace();
                if (a.kind == 1 && (p < "200702" || (a.line_kind == 1 && p > "200704")) && !fund_holder && ved) {
                    dbf::KeepPlace keep(ved);
                    *index_rows = FMETODIKA(1, a.mo, a.mo_name, 9, a.month);
                }
            }
            return *index_rows;
        };
        for (int set = 1; set <= 2; ++set) {
            if (rows.sets[static_cast<std::size_t>(set - 1)].empty()) continue;
            call.set = set;
            // Captures locals by reference, apart from `set`, so it may be called only while
            // FSPRAVKA runs. It is replaced for each set, and it works on a copy of the arguments
            // so that `a` stays unchanged.
            k.index_payments = [&, set](int U) {
                SpravkaArgs with_index = a;
                with_index.index_rows = &index_method();
                const DeductionCall icall{with_index, ctx, tmpl, p, a.mo, set, 1, fund_holder, other_volume, d};
                PMETOD2013(rows, icall, U);
            };
            switch (a.kind) {
            case 3: PSPRPAR(rows, set, a.care_part, year); break;
            case 4: PSPRSKPOM(rows, set); break;
            case 1: close_polyclinic(rows, set, k); break;
            default: close_hospital(rows, set, k); break;
            }
            if (!ident.sets[static_cast<std::size_t>(set - 1)].empty()) PFILLIDENT(ident, call);
        }
        if (a.by_insurer)
            for (RowSet& s : rows.sets)
                for (int r = first_data_row(a.kind); r <= certificates::rows(s); ++r) {
                    SprRow& x = row(s, r);
                    if (x.key == "-1") continue;
                    // After shortening, several rows may share a key: two keys beginning with 01
                    // both become "01". They are joined only by the merge at the end, which finds
                    // rows by the shortened key. This must wait until the closings are done, as
                    // they work on the full keys' rows.
                    x.key = x.key.substr(0, 2);
                    x.key_text = shell::SEEKSMO(static_cast<int>(Num::val(x.key).to_int()));
                }
    } else if (a.programme == 2) {
        PSPRMDR(rows, call);
    } else {
        PSPROKF(rows, a.kind);
    }
    if (!a.by_insurer) return rows;
    Accum merged;
    // In mode 9 the width ends just before the extra cells, so the merge adds the plain columns
    // only.
    const int width = a.mode == 9 ? a.n + 5 : tmpl.width();
    PWORK9_M(a.kind, rows, merged, width, a.attach_view, a.care_part, year);
    return merged;
}

}  // namespace tarvel::reports::certificates
