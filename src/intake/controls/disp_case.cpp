/*
 * Judges one case of dispensarisation or preventive examination as a whole. judge_case sorts the
 * examinations, matches them to the programme, compares the summary with the concluding
 * examination and settles whether the case is payable, unpaid or rejected; errors and the records
 * whose tariff needs checking are gathered in the verdict. On the way it writes stages, counts,
 * volumes, `DETAIL` and the weekend coefficient into the DispCase. PCALSUMV2 reads `DETAIL`, the
 * tariffs and the coefficient from those same records to work out the sums, so it belongs after
 * judge_case.
 */
#include "intake/controls/disp_case.hpp"

#include <algorithm>

#include "intake/controls/disp_region.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/value.hpp"

namespace tarvel::intake::controls {

namespace {

using text::operator""_cp;

std::string num(long v) { return std::to_string(v); }
std::string tarif_text(Num t) { return str(t, 10, 2); }
bool type_1_8_up(long t) { return t == 1 || t >= 8; }
bool minors(long t) { return t == 2 || t == 4 || t == 7; }
Num round2(Num x) { return x.round(2); }

// Works on the caller's case by reference, so what it sets on the records outlives it.
// `missing_required` and `done_vol` are filled by against_programme and read by other_payment,
// which must therefore run later.
struct Judge {
    DispCase& c;
    CaseVerdict v;
    bool missing_required = false;
    long done_vol = 0;  // programme entries with a count and volume 1

    void error(std::uint32_t recno, int code, std::string comment = {}, std::string field = {}) {
        v.errors.push_back({recno, code, std::move(comment), std::move(field)});
    }
    std::uint32_t summary_no() const { return c.summary ? c.summary->recno : 0; }
    void reject() { v.payment = Payment::rejected; }
    // Does not lift a rejection: once a case is rejected, a later call leaves it so, while
    // `reject` overrides an unpaid case.
    void unpaid() {
        if (v.payment == Payment::payable) v.payment = Payment::unpaid;
    }
    bool weekend_exam(const DispRecord& e) const {
        // The calendar is a callable that may be unset; then no examination counts as held on a
        // weekend. Examinations with `P_OTK` or `DISP_OUT` other than 0 never do.
        return e.p_otk == 0 && e.disp_out == 0 && c.weekend && c.weekend(e.date);
    }
    const DispRecord* concluding_exam() const {
        // Takes the first one in the sorted order. The pointer leads into `c.exams` and holds only
        // while that vector is not changed.
        for (const auto& e : c.exams)
            if (e.concluding) return &e;
        return nullptr;
    }
    bool concluding_refused() const {
        const DispRecord* e = concluding_exam();
        return e && e->p_otk == 1;
    }

    // Every examination its stage, its programme entry and count.
    void against_programme() {
        bool seen_concluding = false;
        for (auto& e : c.exams) {
            e.stage = c.stage;
            // A stage 2 case of minors also holds its stage 1 examinations. Those up to and
            // including the first concluding one are stage 1, the later ones stage 2: for
            // examinations A, B (concluding), C the stages are 1, 1, 2. This relies on the order
            // set in `judge`.
            if (minors(c.type) && c.stage == 2) {
                e.stage = seen_concluding ? 2 : 1;
                if (e.concluding) seen_concluding = true;
            }
        }
        // Without a single programme row of the case's stage the books are at fault: no examination is told
        // to be outside a programme the installation does not have.
        const bool no_programme = std::none_of(c.programme.begin(), c.programme.end(),
                                               [&](const ProgrammeEntry& p) { return p.stage == c.stage; });
        if (no_programme) v.books_fault = true;
        DispRecord* last_found = nullptr;
        for (auto& e : c.exams) {
            ProgrammeEntry* p = nullptr;
            // The first entry of the examination's own stage that lists its specialty wins, so the
            // order of the programme matters if entries share a specialty.
            for (auto& entry : c.programme)
                if (entry.stage == e.stage && std::find(entry.specs.begin(), entry.specs.end(), e.spec) != entry.specs.end()) {
                    p = &entry;
                    break;
                }
            if (!p) {
                if (no_programme) continue;
                // At stage 1 an examination outside the programme is an error by itself; at stage
                // 2 only minors are told so, and only for the three tags below, the first one
                // found giving the code.
                if (e.stage == 1) error(e.recno, 442, "(" + num(e.stage) + " этап)"_cp);
                else if (minors(c.type)) {
                    if (e.tags.find("{NEOTLOG=1}") != std::string::npos) error(e.recno, 954);
                    else if (e.tags.find("{PSYCH=1}") != std::string::npos) error(e.recno, 955);
                    else if (e.tags.find("{DISP_TYP") != std::string::npos) error(e.recno, 1088);
                }
                continue;
            }
            e.in_programme = true;
            // A refused examination of these types at stage 2 is not counted, so it cannot make an
            // entry look done or repeated.
            if (!(e.stage == 2 && type_1_8_up(c.type) && e.p_otk == 1)) ++p->count;
            if (e.stage == 1) {
                // Only the first examination of an entry receives count, volume and the required
                // mark. A repeat gets 443 and adds no volume, which is why the later sums look for
                // a count of 1.
                if (p->count > 1) error(e.recno, 443, "(" + str(Num(p->count), 2) + " осмотра)"_cp);
                else {
                    e.count = p->count;
                    e.volume = p->vol;
                    e.required = p->required;
                    if ((c.type == 1 || c.type == 8 || c.type == 3) && e.volume == 0 && e.disp_out == 1)
                        error(e.recno, 1442, "(Disp_Out=" + num(e.disp_out) + ")");
                }
            } else if (p->count > 1) {
                if (type_1_8_up(c.type)) error(e.recno, 1676, "(" + str(Num(p->count), 2) + " осм.)"_cp);
                else if (c.type == 4 && e.spec == region::kMinorsRepeatSpec) error(e.recno, 1093, "(" + str(Num(p->count), 2) + " осм.)"_cp);
            }
            last_found = &e;
            if (e.concluding && e.lpu_ref != 0 && c.type != 10)
                error(e.recno, (c.type == 1 || c.type == 3 || c.type >= 8) ? 448 : 720,
                      "(Lpu_Ref=" + str(Num(e.lpu_ref), 4) + ")");
        }
        // Marks the last examination of a minors' case only if it was found in the programme; if
        // the last one is outside it, no earlier one is marked instead. PCALSUMV2 gives its share
        // of the sum to examinations with `DETAIL` 1.
        if (minors(c.type) && last_found && !c.exams.empty() && last_found == &c.exams.back()) last_found->detail = 1;
        for (const auto& p : c.programme) {
            // For minors at stage 2 the entries of both stages are examined, because the case
            // includes its stage 1 examinations.
            if (p.stage != c.stage && !(minors(c.type) && c.stage == 2)) continue;
            if (p.required && p.count == 0 && !(p.stage == 2 && type_1_8_up(c.type))) {
                error(summary_no(), 444, "(" + num(p.stage) + " этап, "_cp + p.name + ")");
                missing_required = true;
            }
            // Counts entries, not examinations: three examinations under one entry add 1. Stage 2
            // of types 1 and from 8 up needs at least 2.
            if (p.count > 0 && p.vol == 1) ++done_vol;
        }
    }

    // The start, the end and the doctor of the case on its summary (before 202308 the dates on every record).
    void against_conclusion() {
        DispRecord& s = *c.summary;
        const bool from2308 = c.reporting >= "202308"_ym;
        const bool new10 = c.type == 10 && c.rule >= "202404"_ym;
        // The summary stands last in the list and is recognised below by its address.
        std::vector<DispRecord*> all;
        for (auto& e : c.exams) all.push_back(&e);
        all.push_back(&s);
        const bool adult = c.type == 1 || c.type == 3 || c.type >= 8;
        if (!c.start.empty()) {
            const std::string cm = c.start.dtoc();
            // The first and last dates must fall in one year, except for type 9; a missing date is
            // not judged here.
            auto year_split = [&](const DispRecord& r) {
                return c.type != 9 && !r.date_post.empty() && !r.date_vipis.empty() &&
                       r.date_post.year() != r.date_vipis.year();
            };
            if (adult) {
                const int code = c.stage == 2 ? (from2308 ? 2008 : 1439)
                                 : from2308   ? (new10 ? 2113 : c.type == 10 ? 2058 : c.type == 9 ? 2009 : 2007)
                                              : (c.type == 9 ? 1705 : 1438);
                for (DispRecord* r : all) {
                    // From 202308 the start is compared on the summary alone, and an examination
                    // is tested only for the year. Before that the start was compared on each
                    // record, and 1440 was raised only where the start was right.
                    if (from2308 && r != &s) {
                        if (year_split(*r)) error(r->recno, 1440, cm);
                        continue;
                    }
                    if (r->date_beg != c.start) error(r->recno, code, cm);
                    else if (year_split(*r)) error(r->recno, 1440, cm);
                }
            } else if (from2308) {
                if (s.date_beg != c.start) error(s.recno, 2010, cm);
            } else {
                for (DispRecord* r : all)
                    if (r->date_beg != c.start) error(r->recno, 439, cm);
            }
        }
        if (!c.concluding.empty()) {
            const std::string cm = " " + c.concluding.dtoc();
            if (from2308) {
                if (s.date_end != c.concluding)
                    error(s.recno, c.type == 10 ? (new10 ? (c.stage == 1 ? 2114 : 2115) : 2059) : 2011, cm);
            } else {
                for (DispRecord* r : all)
                    if (r->date_end != c.concluding) error(r->recno, 440, cm);
            }
        }
        // A case of type 10 at stage 1 may have no concluding examination; then the doctor and the
        // specialty are not compared and `KVAL` stays as it was.
        if (const DispRecord* k = concluding_exam()) {
            if (s.iddoct != k->iddoct) {
                const std::string who = c.type == 10 ? std::string("(акушера-гинеколоаг/ врача-уролога)"_cp)
                                        : dispensarisation(c.type) ? std::string(" (терапевта)"_cp)
                                                                   : std::string(" (педиатра (врача общей практики))"_cp);
                error(s.recno, new10 && c.stage == 1 ? 2109 : dispensarisation(c.type) ? 438 : 582,
                      who + " " + k->iddoct);
            }
            if (s.mr_usl_n != k->mr_usl_n) {
                const bool first = new10 && c.stage == 1;
                error(s.recno, first ? 2110 : new10 ? 2111 : c.type == 10 ? 2064 : 1728,
                      "(на итоговой записи - "_cp + s.mr_usl_n +
                          (first ? std::string(", на записи первичн.осмотра - "_cp) : std::string(", на записи закл.осмотра - "_cp)) +
                          k->mr_usl_n + ")");
            }
            if (!from2308 && s.visit_date != k->date)
                error(s.recno, dispensarisation(c.type) ? 437 : 581,
                      "(дата закл.осмотра "_cp +
                          (c.type == 1 || c.type == 3 || c.type == 8 ? std::string(" терапевтом"_cp)
                                                                     : std::string(" педиатром (врачом общей практики)"_cp)) +
                          " " + k->date.dtoc() + ")");
            // Copied from the concluding examination without a test, unlike the fields above.
            s.kval = k->kval;
        }
    }

    // Only notes the record number in the verdict; no tariff is compared here.
    void check_tariff(const DispRecord& r) { v.tariff_checked.push_back(r.recno); }

    // The volume rule of adult cases at stage 1 and of preventive examinations.
    void by_volume() {
        long total = 0, presented = 0, performed = 0;
        for (const auto& p : c.programme)
            if (p.stage == c.stage) total += p.vol;
        std::string refused;
        for (const auto& e : c.exams) {
            // Presented volume includes refused examinations, performed volume does not, and
            // performed also requires the year in which the case was concluded. An examination of
            // the previous December thus helps a case to be accepted but not to be paid.
            if (e.count == 1) presented += e.volume;
            if (e.count == 1 && e.p_otk != 1 && !c.concluding.empty() && e.date.year() == c.concluding.year())
                performed += e.volume;
            if (e.required && e.p_otk == 1) {
                std::string name;
                for (const auto& p : c.programme)
                    if (std::find(p.specs.begin(), p.specs.end(), e.spec) != p.specs.end()) name = p.name;
                refused += (refused.empty() ? "" : ", ") + name + " (код "_cp + num(e.spec) + ")";
            }
        }
        // Starts at 100 so that a case without programme volume passes the test of 85 below; a
        // refused required examination can still make it unpaid.
        Num perf_pct(100);
        if (total == 0) {
            // No programme volume: the books lack the rows of this age, sex or speciality. The case is not
            // judged by volume.
            v.books_fault = true;
        } else {
            // With a programme volume of 20, presented 18 gives 90.00 and passes, 16 gives 80.00
            // and the case is rejected. Exactly 17 gives 85.00, which is enough.
            const Num pres_pct = round2(Num(presented) * Num(100) / Num(total));
            perf_pct = round2(Num(performed) * Num(100) / Num(total));
            if (pres_pct < Num(85)) {
                error(summary_no(), c.type == 3 ? 1441 : 979,
                      " (подано "_cp + str(pres_pct, 6, 2) + "% от объема диспансеризации)"_cp);
                reject();
                return;
            }
        }
        // Too little performed or a refused required examination leaves the case acceptable but
        // unpaid. Both reasons go into the notes, which records_by_payment adds to its errors.
        if (perf_pct < Num(85) || !refused.empty()) {
            unpaid();
            if (perf_pct < Num(85))
                v.notes += ", (в рамках календарного года, в котором завершен случай, выполнено "_cp +
                           str(perf_pct, 6, 2) + "% от объема диспансеризации)"_cp;
            if (!refused.empty()) v.notes += ", (не выполнен обязательный осмотр/иследование:"_cp + refused + ")";
            return;
        }
        DispRecord& s = *c.summary;
        // The tariff moves from the summary to the examinations here: from rule month 202502 the
        // summary must have none and each examination is checked, before that the other way round.
        // The weekend list follows the record that carries the tariff.
        if (c.rule >= "202502"_ym) {
            if (s.tarif != Num()) error(s.recno, c.type == 3 ? 2219 : 2218, "(Tarif=" + tarif_text(s.tarif) + ")");
            for (auto& e : c.exams) {
                check_tariff(e);
                if (e.tarif != Num() && weekend_exam(e)) v.weekend.push_back(e.recno);
            }
        } else {
            v.tariff_suffix = " (в рамках календарного года, в котором завершен случай, выполнено "_cp +
                              str(perf_pct, 6, 2) + "% от объема диспансеризации)"_cp;
            check_tariff(s);
            if (s.tarif != Num() && (c.type != 3 || c.reporting >= "202301"_ym)) {
                bool k = false;
                // Before 202301 a `VBR` of 1 on the summary is enough by itself; in other cases at
                // least one examination must have been held on a weekend.
                if (c.reporting < "202301"_ym && s.vbr == 1) k = true;
                else k = std::any_of(c.exams.begin(), c.exams.end(), [&](const DispRecord& e) { return weekend_exam(e); });
                if (k) v.weekend.push_back(s.recno);
            }
            for (const auto& e : c.exams)
                if (e.tarif != Num()) error(e.recno, c.type == 3 ? 584 : 425);
        }
    }

    void other_payment() {
        DispRecord& s = *c.summary;
        const bool from2301 = c.reporting >= "202301"_ym;
        auto weekend_summary = [&] {
            // Before reporting month 202301 the summary gets no weekend coefficient by this path.
            if (from2301 && std::any_of(c.exams.begin(), c.exams.end(), [&](const DispRecord& e) { return weekend_exam(e); }))
                v.weekend.push_back(s.recno);
        };
        if (type_1_8_up(c.type) && c.stage == 2) {
            // Two different programme entries of volume 1 must have been done; with fewer the case
            // is rejected before the concluding examination is considered.
            if (done_vol < 2) {
                error(s.recno, 445);
                reject();
            } else if (concluding_refused()) {
                error(s.recno, c.type == 10 ? 2065 : 978);
                reject();
            } else {
                if (s.tarif != Num()) error(s.recno, 663, "(Tarif=" + tarif_text(s.tarif) + ")");
                for (const auto& e : c.exams) check_tariff(e);
            }
        } else if (c.type == 4) {
            bool missing_vol = false;
            // Looks only at entries of the case's own stage, so at stage 2 a gap in stage 1 does
            // not reject the case here.
            for (const auto& p : c.programme)
                if ((p.stage == c.stage) && p.vol == 1 && p.count == 0) missing_vol = true;
            if (concluding_refused()) {
                error(s.recno, c.stage == 1 ? 1101 : 1102);
                reject();
            } else if (missing_vol) {
                error(s.recno, c.stage == 1 ? 1095 : 1096);
                reject();
            } else if (std::none_of(c.exams.begin(), c.exams.end(), [](const DispRecord& e) { return e.p_otk == 1; })) {
                // Without refusals the case is paid as a whole through the summary. One refusal
                // switches it to payment by examination: then the summary must have no tariff, and
                // only stage 1 and concluding examinations may have one.
                check_tariff(s);
                weekend_summary();
                for (const auto& e : c.exams)
                    if (e.tarif != Num()) error(e.recno, 1098);
            } else {
                if (s.tarif != Num()) error(s.recno, 1099, "(Tarif=" + tarif_text(s.tarif) + ")");
                for (const auto& e : c.exams) {
                    if (e.stage == 1 || e.concluding) check_tariff(e);
                    else if (e.tarif != Num()) error(e.recno, 1103, "(TARIF=" + tarif_text(e.tarif) + ")");
                }
            }
        } else if (c.type == 2 || c.type == 7) {
            if (missing_required) {
                error(s.recno, 981);
                reject();
                return;
            }
            const bool refused = std::any_of(c.exams.begin(), c.exams.end(), [](const DispRecord& e) {
                // A stage 1 refusal counts only for the first examination of a programme entry; at
                // stage 2 any refusal makes the case unpaid.
                return e.p_otk == 1 && ((e.stage == 1 && e.count == 1) || e.stage == 2);
            });
            if (refused) {
                unpaid();
                return;
            }
            check_tariff(s);
            weekend_summary();
            for (const auto& e : c.exams)
                if (e.tarif != Num()) error(e.recno, 425);
        } else if ((c.type == 9 || c.type == 10) && c.stage == 1) {
            const bool new10 = c.type == 10 && c.rule >= "202404"_ym;
            bool fail = missing_required;
            // Type 10 from rule month 202404 must perform the full volume, with no 85 percent
            // allowance: 9 of 10 rejects the case. The older rule rejects only for a required
            // examination that is missing or refused. If the programme has no volume the books are
            // marked at fault and the volume is not compared.
            if (new10) {
                long total = 0, performed = 0;
                for (const auto& p : c.programme)
                    if (p.stage == c.stage) total += p.vol;
                for (const auto& e : c.exams)
                    if (e.p_otk != 1 && e.count == 1) performed += e.volume;
                if (total == 0) v.books_fault = true;
                else fail = fail || performed != total;
            } else {
                fail = fail || std::any_of(c.exams.begin(), c.exams.end(),
                                           [](const DispRecord& e) { return e.required && e.p_otk == 1; });
            }
            if (fail) {
                error(s.recno, new10 ? 2112 : c.type == 10 ? 2066 : 1706);
                reject();
                return;
            }
            check_tariff(s);
            for (const auto& e : c.exams) {
                // Type 9 can have such an additional examination paid beside the summary;
                // PCALSUMV2 adds the two together for this type at stage 1.
                if (c.type == 9 && e.tags.find("{DISP_ADD=1}") != std::string::npos) check_tariff(e);
                else if (e.tarif != Num()) error(e.recno, c.type == 10 ? 2067 : 1707);
            }
        }
    }

    // Whether an unpaid record without a tariff is of the kind that would be paid.
    bool would_be_paid(const DispRecord& r) const {
        // `DETAIL` other than 0 is taken for an examination, 0 for the summary. The answer follows
        // who carries the tariff in by_volume and other_payment: for type 1 at stage 1 it is the
        // summary before rule month 202502 and the examinations from then on.
        const bool detail = r.detail != 0;
        const bool st1 = r.stage == 1, st2 = r.stage == 2;
        const bool from2502 = c.rule >= "202502"_ym;
        if (detail && st2 && type_1_8_up(c.type)) return true;
        if (from2502 && detail && ((st1 && (c.type == 1 || c.type == 8)) || c.type == 3)) return true;
        if (!from2502 && !detail &&
            ((st1 && type_1_8_up(c.type)) || c.type == 3 || c.type == 2 || c.type == 7))
            return true;
        if (from2502 && !detail && ((st1 && c.type >= 9) || c.type == 2 || c.type == 7)) return true;
        // For type 4 the only records left out are stage 2 examinations that are not the
        // concluding one.
        if (c.type == 4 && !(detail && st2 && !r.concluding)) return true;
        if (c.type == 9 && st1 && r.tags.find("{DISP_ADD=1}") != std::string::npos) return true;
        return false;
    }

    // The fields every record of an acceptable case must agree with its payment.
    void records_by_payment() {
        std::vector<DispRecord*> all;
        for (auto& e : c.exams) all.push_back(&e);
        all.push_back(&*c.summary);
        for (DispRecord* r : all) {
            // An unpaid case must have no tariff and `DELETED` 7 on each of its records; a payable
            // one may not have 7 on any. A missing tariff is noted in `tariff_sought` only for
            // records that would otherwise be paid.
            if (v.payment == Payment::unpaid) {
                if (r->tarif != Num()) error(r->recno, 983, "(TARIF=" + tarif_text(r->tarif) + ")" + v.notes);
                else if (would_be_paid(*r)) v.tariff_sought.push_back(r->recno);
                if (r->deleted != 7)
                    error(r->recno, 1023, "(DELETED=" + num(r->deleted) + ")" + v.notes, "DELETED");
            } else {
                if (r->detail == 0 && r == &*c.summary && r->rslt == 0) error(r->recno, 984);
                if (r->deleted == 7)
                    error(r->recno, 957,
                          std::string("значение \"7\" можно указывать только на записях неоплачиваемых случаев диспансеризации/ "
                          "мед.осмотров. Данный случай подлежит оплате"_cp),
                          "DELETED");
            }
        }
    }

    // The dates of the summary, or without one of the record last visited.
    void dates() {
        // The last examination is the one last visited only because `judge` has sorted them by
        // date.
        const DispRecord* r = c.summary ? &*c.summary : c.exams.empty() ? nullptr : &c.exams.back();
        if (!r) return;
        const bool from2308 = c.reporting >= "202308"_ym;
        if (r->date_post != r->date_beg)
            error(r->recno, from2308 ? 2012 : 1173,
                  "(Date_Post=" + r->date_post.dtoc() + ", д.б. "_cp + r->date_beg.dtoc() + ")");
        if (r->date_vipis != r->date_end)
            error(r->recno, from2308 ? 2013 : 1174,
                  "(Date_Vipis='" + r->date_vipis.dtoc() + ", д.б. "_cp + r->date_end.dtoc() + ")");
        if (c.type == 9 && !r->date_post.empty() && r->date_post < Date::ymd(2021, 7, 1))
            error(r->recno, 1776, "(Date_Post=" + r->date_post.dtoc() + ")");
    }

    // Gastroscopy by the tags of the summary speciality, in adult cases at stage 1.
    void gastroscopy() {
        if (!((c.type == 1 || c.type == 8) && c.stage == 1)) return;
        const std::string& tags = c.summary->tags;
        // A refused examination does not count as done: with "{EGD}" on the summary and only a
        // refusal present, the case gets 1447.
        bool done = false;
        for (const auto& e : c.exams)
            if (e.spec == region::kGastroscopySpec && e.p_otk != 1) {
                done = true;
                if (tags.find("{-EGD}") != std::string::npos) error(e.recno, 1446);
            }
        if (!done && tags.find("{EGD}") != std::string::npos) error(c.summary->recno, 1447);
    }

    void run() {
        // Comes first because it sorts the examinations, on which `dates` relies when there is no
        // summary. The dates are checked even if the case has been rejected.
        judge();
        dates();
    }

    void judge() {
        // By date; on one day the concluding examination comes last, so that the others of that
        // day stay in stage 1 for minors, and refused ones come before performed ones. `GUID1`
        // settles the rest, which keeps repeated runs alike.
        std::stable_sort(c.exams.begin(), c.exams.end(), [](const DispRecord& a, const DispRecord& b) {
            if (a.date != b.date) return a.date < b.date;
            if (a.concluding != b.concluding) return !a.concluding;
            if ((a.p_otk == 1) != (b.p_otk == 1)) return a.p_otk == 1;
            return a.guid1 < b.guid1;
        });
        // Set before the early returns, so that the records of a rejected case have their stage
        // too; against_programme may refine it for minors.
        for (auto& e : c.exams) e.stage = c.stage;
        if (c.summary) c.summary->stage = c.stage;
        if (!c.summary) {
            for (const auto& e : c.exams) error(e.recno, dispensarisation(c.type) ? 433 : 579);
            reject();
            return;
        }
        DispRecord& s = *c.summary;
        if (c.exams.empty()) {
            // A summary alone is accepted only as a refusal of the whole case. It is then unpaid,
            // and a tariff, a start that differs from the end or a `DELETED` other than 7 turns it
            // into a rejected one; these three tests can all report.
            if (s.p_otk == 0) {
                error(s.recno, 434, "(P_Otk=" + num(s.p_otk) + ")");
                reject();
                return;
            }
            unpaid();
            if (s.tarif != Num()) {
                error(s.recno, 972, "(Tarif=" + tarif_text(s.tarif) + ")");
                reject();
            }
            if (s.date_beg != s.date_end) {
                const bool from2308 = c.reporting >= "202308"_ym;
                std::string cm = "(Date_Beg=" + s.date_beg.dtoc() + ", Date_End=" + s.date_end.dtoc();
                if (!from2308) cm += ", Visit_Date=" + s.visit_date.dtoc();
                error(s.recno, from2308 ? 2006 : 975, cm + ")");
                reject();
            }
            if (s.deleted != 7) {
                error(s.recno, 1023, "(Deleted=" + num(s.deleted) + ")", "DELETED");
                reject();
            }
            return;
        }
        const bool new10 = c.type == 10 && c.vipis_from_202404;
        // False only for type 10 at stage 1 when `vipis_from_202404` is set; such a case may lack
        // the concluding examination.
        const bool needs_concluding = c.type != 10 || c.stage == 2 || !new10;
        if (s.p_otk == 1) {
            error(s.recno, 973, "(P_Otk=" + num(s.p_otk) + ")");
            reject();
            return;
        }
        // Types 2 and 7, and type 4 at stage 2, are not stopped here; their refusals are weighed
        // in other_payment.
        if ((c.type == 1 || c.type == 3 || c.type >= 8 || (c.type == 4 && c.stage == 1)) &&
            std::all_of(c.exams.begin(), c.exams.end(), [](const DispRecord& e) { return e.p_otk == 1; })) {
            error(s.recno, c.type == 4 ? 1087 : c.type == 3 ? 1437 : 974);
            reject();
            return;
        }
        if (needs_concluding && !concluding_exam()) {
            error(s.recno, c.type == 10 && c.rule >= "202404"_ym ? 2117 : c.type == 10 ? 2057 : 436);
            reject();
            return;
        }
        if (c.type == 10 && c.stage == 1 && c.rule >= "202404"_ym && c.start.empty()) {
            error(s.recno, 2116);
            reject();
            return;
        }
        gastroscopy();
        // Must come before the payment rules, which use the counts, volumes, required marks and
        // per-examination stages it sets. Its errors do not reject the case by themselves.
        against_programme();
        against_conclusion();
        if (((c.type == 1 || c.type == 8) && c.stage == 1) || c.type == 3) by_volume();
        else other_payment();
        // A rejected case has already been refused as a whole, so its records are not compared
        // with a payment.
        if (v.payment != Payment::rejected) records_by_payment();
    }
};

}  // namespace

// Besides returning the verdict it changes the caller's case: the examinations come back in sorted
// order, so positions taken before the call no longer fit.
CaseVerdict judge_case(DispCase& c) {
    Judge j{c, {}};
    j.run();
    // The weekend coefficient goes on the records at once: the sums read it.
    for (std::uint32_t no : j.v.weekend) {
        if (c.summary && c.summary->recno == no) c.summary->koeff = Num::val("1.05");
        for (auto& e : c.exams)
            if (e.recno == no) e.koeff = Num::val("1.05");
    }
    return j.v;
}

void PCALSUMV2(DispCase& c) {
    if (!c.summary) return;
    DispRecord& s = *c.summary;
    // Refused examinations get no sums. One with `DISP_OUT` other than 0 takes part only if it has
    // a tariff.
    auto paying = [](const DispRecord& e) { return e.p_otk == 0 && (e.disp_out == 0 || e.tarif != Num()); };
    // The coefficient is applied and rounded record by record, so the total is a sum of rounded
    // amounts: a tariff of 1000.00 with 1.05 counts as 1050.00.
    auto weighted = [](const DispRecord& e) { return e.koeff > Num(1) ? round2(e.tarif * e.koeff) : e.tarif; };
    const bool nine = c.type == 9 && c.stage == 1;
    const bool exam_tarif =
        std::any_of(c.exams.begin(), c.exams.end(), [](const DispRecord& e) { return e.tarif != Num(); });
    // Mode 1 takes the sum from the summary, mode 0 adds up the examinations. Type 9 at stage 1
    // uses mode 0 as soon as one examination has a tariff, since there both kinds of record are
    // paid.
    const long mode = s.tarif != Num() && !(nine && exam_tarif) ? 1 : 0;
    Num total, rest;
    if (mode == 0) {
        for (const auto& e : c.exams)
            if (paying(e)) {
                total += weighted(e);
                // Amounts of examinations with `DETAIL` 1 stay on their own records, so only the
                // others go into the rest to be shared out.
                if (e.detail != 1) rest += weighted(e);
            }
        if (nine) {
            total += s.tarif;
            rest += s.tarif;
        }
    } else {
        // The whole amount is to be shared out, as none of it was taken from the examinations.
        total = rest = weighted(s);
    }
    s.sumzak = total;
    s.disp_oplat = mode;
    std::vector<DispRecord*> shares;
    for (auto& e : c.exams)
        if (paying(e)) {
            // Each paying examination shows the total of the case, not its own part; its own part
            // goes into `SUMV2` below.
            e.sumzak = total;
            e.disp_oplat = mode;
            if (e.detail == 1) shares.push_back(&e);
        }
    if (shares.empty()) {
        // Nothing to split the rest over: it stays on the summary.
        s.sumv2 = rest;
        // With `DELETED` 3 the amount stays in `SUMV2` but `SUMP2` is zero; the shares below
        // follow the same rule.
        s.sump2 = s.deleted == 3 ? Num() : rest;
        return;
    }
    const long long n = static_cast<long long>(shares.size());
    // Splitting in whole kopecks keeps the parts equal to the rest: 100.00 over 3 records is 10000
    // kopecks, q is 3333 and r is 1, so the parts are 33.34, 33.33 and 33.33.
    const long long kop = (rest * Num(100)).round(0).to_int();
    const long long q = kop / n, r = kop - q * n;
    for (long long k = 0; k < n; ++k) {
        DispRecord& e = *shares[static_cast<std::size_t>(k)];
        // A record's own amount plus its part of the rest; the first r records in order take the
        // odd kopecks. The summary's `SUMV2` and `SUMP2` are not written on this path.
        e.sumv2 = weighted(e) + Num(q + (k < r ? 1 : 0)) / Num(100);
        e.sump2 = e.deleted == 3 ? Num() : e.sumv2;
    }
}

}  // namespace tarvel::intake::controls
