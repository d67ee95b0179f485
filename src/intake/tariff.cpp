/*
 * Checks the tariff of the current `SRC` record against the tariff book and derives the money
 * fields from it. PTARIF looks up the `TAR` row for the record's key and date, then reports an
 * error, corrects the record or confirms it. PCALSUMSRC prices that record from the `TARIF` and
 * `PR` left there, and calls PSUMUSLDIAL to bring dialysis services into their case. case_sums
 * comes last, because it totals the `SUMV` values that PCALSUMSRC writes. All of them share the
 * `SRC` area and its current position, so scans and lookups put the place back.
 */
#include "intake/tariff.hpp"

#include <algorithm>
#include <map>

#include "intake/report.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/value.hpp"
#include "shell/util.hpp"

namespace tarvel::intake {

namespace {

dbf::Workspace& ws() { return dbf::Workspace::global(); }

// A field's value as STR() shows it (a field number keeps its width and decimals).
std::string fstr(dbf::Area* a, std::string_view name) {
    Value v = fld::get(a, name);
    // A value that is not a number becomes a zero of width 1, so callers can join the result into
    // keys and messages without a check.
    return v.is_number() ? str(v.number()) : str(Num(0), 1);
}
std::string trimmed(const std::string& s) { return text::alltrim(s); }
std::string money(Num v) { return trimmed(str(v, 14, 2)); }

// The work area's place, kept and put back.
struct KeepPlace {
    dbf::Area* a;
    int order;
    std::uint32_t recno;
    explicit KeepPlace(dbf::Area* x) : a(x), order(x ? x->order() : 0), recno(x ? x->recno() : 0) {}
    ~KeepPlace() {
        if (!a) return;
        // The order goes back before the record, so the final position is set by record number
        // under the caller's own order.
        a->set_order(order);
        a->go(recno);
    }
};

void error(Reception& r, int code, std::string comment) { r.AERR.push_back({code, std::move(comment), ""}); }

// An empty date is outside the period: such a stay keeps its plain tariff in dialysis_tariff and
// still has its level filled in by PSUMZAK.
bool in_second_half_2022(Date d) { return !d.empty() && d.year() == 2022 && d.month() >= 7; }

// The tariff of a dialysis service record, scaled for stays discharged in July to December 2022.
Num dialysis_tariff(dbf::Area* s) {
    Num t = fld::num(s, "TARIF");
    long usl = fld::n(s, "USL_OK");
    if ((usl == 1 || usl == 2) && in_second_half_2022(fld::date(s, "DATE_VIPIS"))) {
        Num dzp = fld::num(s, "DZP");
        // Only the `DZP` share of the tariff is multiplied by `KOEFD`. With a tariff of 1000, `KZ`
        // 1, `DZP` 0.4 and `KOEFD` 1.5 the result is 1000 * (0.6 + 0.4 * 1.5) = 1200.
        t = round2(t * fld::num(s, "KZ") * (Num(1) - dzp + dzp * fld::num(s, "KOEFD")));
    }
    return t;
}

}  // namespace

Num round2(Num v) { return shell::_FROUND(v, 2); }

// The tag is matched as a plain substring of `PARAM_EX`, so an opening part such as "{DIAL" also
// finds longer tags that begin with it. A missing area, index or row gives false, the same answer
// as a missing tag.
bool spec_has_tag(int cod_spec, std::string_view tag) {
    dbf::Area* doc = ws().area("DOC");
    if (!doc || doc->order_count() < 1) return false;
    KeepPlace keep(doc);
    doc->set_order(1);
    if (!doc->seek(Value(str(Num(cod_spec), 4)))) return false;
    return fld::text(doc, "PARAM_EX").find(tag) != std::string::npos;
}

// Finds the row in force on `date` in an index made of the key followed by year and month. A soft
// seek stops at the next later entry when there is no exact one, and one step back then reaches
// the latest earlier month. For May 2023, with rows for 202301 and 202307, the seek stops on
// 202307 and the step back gives 202301.
std::optional<TariffRow> month_keyed(dbf::Area* book, int order, const std::string& key, Date date,
                                     const std::function<std::string(dbf::Area*)>& row_key) {
    if (!book || date.empty() || book->order_count() < order) return std::nullopt;
    KeepPlace keep(book);
    book->set_order(order);
    if (!book->seek(Value(key + date.dtos().substr(0, 6)), true)) book->skip(-1);
    // The step back may land on a row of another key, so the key is rebuilt from the row's own
    // fields and compared in full.
    if (book->eof() || row_key(book) != key) return std::nullopt;
    Date begin = fld::date(book, "DATE_TAR"), end = fld::date(book, "DATE_END");
    // Both dates are inclusive. A row without a start date is refused, while an empty end date
    // leaves the row open-ended.
    if (begin.empty() || begin > date || (!end.empty() && end < date)) return std::nullopt;
    return TariffRow{begin, fld::num(book, "TARIF"), book->recno()};
}

// The four zeros stand where the row key has `MUT_FD`, `LONG_R`, `TYPE_R` and `CATEGORY`, and the
// closing two-wide zero is `CNT_VIS`. Code 12, place 1, purpose "1" and flag 0 give "  120000 11 0
// 0". Widths must stay fixed, or the seek and the comparison in month_keyed both miss.
std::string tar_key(int cod_spec, int place, const std::string& purpose, int flag) {
    return str(Num(cod_spec), 4) + "0000" + str(Num(place), 2) + text::padr(purpose, 2) + str(Num(flag), 1) +
           str(Num(0), 2);
}
// The final four-wide zero is compared with `LPU_TO`, so only rows with a zero there can match.
std::string tar_evac_key(int cod_spec, int place, const std::string& purpose, int cod_lpu, int lpu_from) {
    return str(Num(cod_spec), 4) + str(Num(place), 2) + text::padr(purpose, 2) + str(Num(cod_lpu), 4) +
           str(Num(lpu_from), 4) + str(Num(0), 4);
}

void PTARIF(Reception& r, const std::string& purpose, Date date) {
    dbf::Area* s = ws().area("SRC");
    if (!s) return;
    const Num tarif = fld::num(s, "TARIF");
    // Taken before any correction, so that messages can still quote the old tariff after the field
    // has been overwritten.
    const std::string t_text = trimmed(fstr(s, "TARIF"));
    // These cases must have a zero tariff of their own, so the book is not consulted; their money
    // comes from the dialysis service records through PSUMUSLDIAL.
    if (r.LDIALSLUCH && (r.NVID == 1 || r.NVID == 2)) {
        if (!tarif.is_zero()) error(r, fld::n(s, "USL_OK") == 3 ? 1642 : 1643, "(TARIF=" + t_text + ")");
        return;
    }
    const long obr_vis = fld::n(s, "OBR_VIS");
    // `OBR_VIS` 1 and 2 both look for book rows marked 1; the two are told apart further down.
    const int flag = obr_vis == 0 ? 0 : 1;
    std::optional<TariffRow> row;
    if (r.LEVAC) {
        row = month_keyed(ws().area("TAR"), 3,
                          tar_evac_key(static_cast<int>(fld::n(s, "COD_SPEC")), static_cast<int>(fld::n(s, "PLACE")),
                                       purpose, static_cast<int>(fld::n(s, "COD_LPU")),
                                       static_cast<int>(fld::n(s, "LPU_FROM"))),
                          date, [](dbf::Area* b) {
                              // Must repeat the fields, order and widths of tar_evac_key, as
                              // month_keyed compares the two texts for equality.
                              return str(fld::num(b, "COD_SPEC"), 4) + str(fld::num(b, "PLACE"), 2) +
                                     text::padr(fld::text(b, "PURPOSE"), 2) + str(fld::num(b, "COD_LPU"), 4) +
                                     str(fld::num(b, "LPU_FROM"), 4) + str(fld::num(b, "LPU_TO"), 4);
                          });
    } else {
        row = month_keyed(ws().area("TAR"), 2,
                          tar_key(static_cast<int>(fld::n(s, "COD_SPEC")), static_cast<int>(fld::n(s, "PLACE")),
                                  purpose, flag),
                          date, [](dbf::Area* b) {
                              // Must repeat the fields, order and widths of tar_key; one differing
                              // width would make every lookup through this index fail.
                              return str(fld::num(b, "COD_SPEC"), 4) + str(fld::num(b, "MUT_FD"), 1) +
                                     str(fld::num(b, "LONG_R"), 1) + str(fld::num(b, "TYPE_R"), 1) +
                                     str(fld::num(b, "CATEGORY"), 1) + str(fld::num(b, "PLACE"), 2) +
                                     text::padr(fld::text(b, "PURPOSE"), 2) + str(fld::num(b, "OBR_VIS"), 1) +
                                     str(fld::num(b, "CNT_VIS"), 2);
                          });
    }
    // Quotes the values used for the lookup, so that an error shows which book row was wanted.
    // `suffix` carries the expected tariff when a row was found.
    auto comment = [&](const std::string& suffix) {
        std::string c = "(TARIF=" + t_text + suffix + ", COD_SPEC=" + fstr(s, "COD_SPEC") + ", PLACE=" +
                        fstr(s, "PLACE") + ", PURPOSE=" + purpose;
        if (r.LEVAC) return c + ", LPU_FROM=" + fstr(s, "LPU_FROM") + ")";
        return c + ", CATEGORY=0, MUT_FD=" + str(Num(0), 1) + ", OBR_VIS=" + str(Num(flag), 1) +
               ", CNT_VIS=" + str(Num(0), 2) + ")";
    };
    // This comes before the zero-tariff exemptions, so a missing row is an error even for a record
    // that may go without a tariff.
    if (!row) {
        error(r, 247, comment(""));
        return;
    }
    // With none of the three flags set, kind 4 has to come with a zero tariff: zero is accepted
    // below and anything else is error 1641.
    const bool ambulance_free = r.NVID == 4 && !r.LMTR && !r.LTLT && !r.LEVAC;
    const bool attached = fld::n(s, "MUT_FD") == 1 && fld::n(s, "COD_LPU") == fld::n(s, "ATTACH");
    const std::string should = ", д.б. "_cp + money(row->tarif);
    if (tarif.is_zero()) {
        if (row->tarif.is_zero()) return;
        if (r.NVID == 1 && (attached || obr_vis == 2)) return;
        if (ambulance_free) return;
        // A patient who is not attached gets the book tariff filled in, with the full share of
        // 100, and the change is noted in `CERREDIT` instead of raising an error.
        if (r.NVID == 1 && fld::n(s, "MUT_FD") != 0) {
            fld::put(s, "DATE_TAR", Value(row->begin));
            for (const char* f : {"TARIF", "SUM_K", "SUMV", "SUMMA"}) fld::put(s, f, Value(row->tarif, 2));
            fld::put(s, "PR", Value(Num(100)));
            // `TARIF` is read again here, after the write, so the note shows the new value.
            r.CERREDIT += r.CREDSTR +
                          "Не заполнено поле TARIF, при оказании мед.помощи неприкрепленному пациенту "_cp +
                          "(стало Tarif="_cp + trimmed(fstr(s, "TARIF")) + ")";
            return;
        }
        error(r, 1640, comment(should));
        return;
    }
    // The cases that must not carry a tariff are settled first; only the remaining records have
    // their amount compared with the book.
    if (ambulance_free) {
        error(r, 1641, "(TARIF=" + t_text + ")");
    } else if (obr_vis == 2) {
        error(r, 1644, "(TARIF=" + t_text + ")");
    } else if (r.NVID == 1 && attached) {
        // The sums are cleared along with the tariff, so no amount based on it remains in the
        // record.
        for (const char* f : {"TARIF", "SUM_K", "SUMV", "SUMMA"}) fld::put(s, f, Value(Num(0)));
        r.CERREDIT += r.CREDSTR + "Очищено поле TARIF при оказании мед.помощи прикрепленному пациенту "_cp +
                      "(было Tarif="_cp + t_text + ")";
    } else if (tarif != row->tarif) {
        error(r, 128, comment(should));
    } else {
        fld::put(s, "DATE_TAR", Value(row->begin));
        long usl = fld::n(s, "USL_OK");
        // For `USL_OK` 1 or 2 with a `DETAIL` other than 3 the share already in `PR` is kept,
        // because PCALSUMSRC multiplies by it; the others get the full 100.
        if (!((usl == 1 || usl == 2) && fld::n(s, "DETAIL") != 3)) fld::put(s, "PR", Value(Num(100)));
    }
}

// Adds up the dialysis service records (`DETAIL` 3) that share the current record's
// hospitalisation and case, and stores the totals on the current record. The basic tariff goes to
// `SUMD1`, the additional one to `SUMD2`.
void PSUMUSLDIAL(Reception&) {
    dbf::Area* s = ws().area("SRC");
    if (!s || s->eof()) return;
    const Num gosp = fld::num(s, "ID_GOSPIT"), sluch = fld::num(s, "ID_SLUCH");
    const std::string guid2 = fld::text(s, "GUID2");
    const bool by_gosp = !gosp.is_zero();
    // With neither a hospitalisation number nor a `GUID2` nothing ties the services to this
    // record, and the zero and empty values would match unrelated ones.
    if (!by_gosp && trimmed(guid2).empty()) return;
    Num s1, s2;
    {
        // The inner block ends before the writes below, which puts the area back on the case
        // record; otherwise the totals would go to wherever the scan stopped.
        KeepPlace keep(s);
        s->set_order(0);
        for (bool more = s->top(); more; more = s->skip()) {
            if (fld::num(s, "ID_GOSPIT") != gosp || fld::num(s, "ID_SLUCH") != sluch) continue;
            if (!by_gosp && fld::text(s, "GUID2") != guid2) continue;
            if (fld::n(s, "DETAIL") != 3) continue;
            Num days = fld::num(s, "BED_DAY");
            // Each service counts per day: a tariff of 1200 over 3 days adds 3600.
            s1 += dialysis_tariff(s) * days;
            Num dop = fld::num(s, "TARIF_DOP");
            if (!dop.is_zero()) s2 += dop * days;
        }
    }
    const bool unpaid = fld::n(s, "DELETED") == 3;
    // A zero total is not written, so the zeros set by PCALSUMSRC stay, the type field included.
    if (!s1.is_zero()) {
        fld::put(s, "SUMD1_T", Value(Num(1)));
        fld::put(s, "SUMD1_V", Value(s1, 2));
        if (!unpaid) fld::put(s, "SUMD1_P", Value(s1, 2));
    }
    if (!s2.is_zero()) {
        fld::put(s, "SUMD2_T", Value(Num(2)));
        fld::put(s, "SUMD2_V", Value(s2, 2));
        if (!unpaid) fld::put(s, "SUMD2_P", Value(s2, 2));
    }
}

void PCALSUMSRC(Reception& r) {
    dbf::Area* s = ws().area("SRC");
    if (!s || s->eof()) return;
    // Cleared first because the branches below write only the parts that apply; a repeated run
    // would otherwise keep parts from an earlier calculation.
    for (const char* f : {"SUMMA", "SUM_K", "SUMV", "SUMD1_T", "SUMD1_V", "SUMD1_P", "SUMD2_T", "SUMD2_V", "SUMD2_P",
                          "TAR1_S", "TAR2_S"})
        fld::put(s, f, Value(Num(0)));
    const Num T = fld::num(s, "TARIF");
    const int cod_spec = static_cast<int>(fld::n(s, "COD_SPEC"));
    const bool dial_spec = spec_has_tag(cod_spec, "{DIAL");
    // A zero tariff still goes on for a dialysis specialty, whose sums can come entirely from the
    // service records.
    if (T.is_zero() && !dial_spec) return;

    const long detail = fld::n(s, "DETAIL"), place = fld::n(s, "PLACE"), model = fld::n(s, "MODEL_ID");
    const bool dial_service = detail == 3;
    const bool ksg_record = (r.NVID == 1 || r.NVID == 2) && !T.is_zero() && fld::n(s, "KSG") != 0 && !dial_service;
    Num m(1), Z, I;
    if (ksg_record) {
        m = fld::num(s, "KOEFF") * fld::num(s, "KOEFD");
        if (model >= 10) I = fld::num(s, "IT_SL");
        // The supportive part of rules 25 and 27 is read by the КСЛП module; without it the whole
        // coefficient stays inside the differentiation factor.
    }
    // Replaces the product above by `KOEFF` alone, and only when it raises the price.
    if (r.NVID == 1 && fld::n(s, "DISP_TYP") != 0 && fld::num(s, "KOEFF") > Num(1)) m = fld::num(s, "KOEFF");

    auto put_sums = [&](Num summa, Num sum_k) {
        fld::put(s, "SUMMA", Value(summa, 2));
        fld::put(s, "SUM_K", Value(sum_k, 2));
    };
    // The КСГ formula with share `PR`; only models 10 and above are priced by it.
    auto ksg_formula = [&]() {
        if (model < 10) return;
        const Num share = fld::num(s, "PR") / Num(100), kz = fld::num(s, "KZ"), dzp = fld::num(s, "DZP"),
                  koefd = fld::num(s, "KOEFD"), up = fld::num(s, "KOEF_UP"), u = fld::num(s, "KOEF_U");
        Num summa = round2(T * kz * share);
        // Without `DZP`, `KOEFD` applies to the whole amount; with it, only to that share and to
        // the `IT_SL` part. Take T 10000, `KZ` 1.2, `KOEFD` 1.5, `IT_SL` 0.2, full share and other
        // factors 1. `DZP` 0 gives 15000 * 1.4 = 21000, while `DZP` 0.4 gives 12000 * 1.2 + 3000 =
        // 17400. Rounding comes once, at the end, so kopecks do not drift between terms.
        Num sum_k = dzp.is_zero()
                        ? round2((T * koefd * (kz * up * u + I) + T * Z) * share)
                        : round2((T * kz * (Num(1) - dzp + dzp * up * u * koefd) + T * koefd * I + T * Z) * share);
        put_sums(summa, sum_k);
    };

    if (dial_service) {
        Num t = dialysis_tariff(s);
        Num sum = t * fld::num(s, "BED_DAY");
        put_sums(sum, sum);
        fld::put(s, "SUMD1_T", Value(Num(1)));
        fld::put(s, "SUMD1_V", Value(sum, 2));
        const bool unpaid = fld::n(s, "DELETED") == 3;
        if (!unpaid) fld::put(s, "SUMD1_P", Value(sum, 2));
        if (!fld::date(s, "DATE_TAR_D").empty()) {
            Num d2 = fld::num(s, "TARIF_DOP") * fld::num(s, "BED_DAY");
            fld::put(s, "SUMD2_T", Value(Num(2)));
            fld::put(s, "SUMD2_V", Value(d2, 2));
            if (!unpaid) fld::put(s, "SUMD2_P", Value(d2, 2));
        }
        // `SUMV` stays at the zero written above. The case record takes these amounts in through
        // PSUMUSLDIAL, so a value here would count them twice in the totals of PSUMZAK.
        return;
    }

    const bool tar1 = !fld::date(s, "TAR1_D").empty(), tar2 = !fld::date(s, "TAR2_D").empty();
    if (r.NVID == 1) {
        if (place != 6) {
            if (!T.is_zero()) {
                if (place == 7) {
                    // The tariff is per unit here: 150 with `UET` 2.5 gives 375.
                    Num v = round2(T * fld::num(s, "UET"));
                    put_sums(v, v);
                } else {
                    // `SUMMA` keeps the plain tariff and only `SUM_K` is raised: 1000 with a
                    // factor of 1.25 gives 1000 and 1250. A factor of 1 or less changes nothing.
                    put_sums(T, m > Num(1) ? round2(T * m) : T);
                }
            }
            if (dial_spec) PSUMUSLDIAL(r);
        } else {
            if (!T.is_zero()) {
                long ob = fld::n(s, "OVER_BASE");
                // These `OVER_BASE` values are paid at the flat tariff, without coefficients or
                // share.
                if (ob == 9 || ob == 10 || ob == 12) put_sums(T, T);
                else ksg_formula();
            }
            if (dial_spec || fld::n(s, "SPEC1_V") != 0) PSUMUSLDIAL(r);
        }
        if (tar1)
            fld::put(s, "TAR1_S",
                     Value(place == 7 ? round2(fld::num(s, "TAR1_V") * fld::num(s, "UET")) : fld::num(s, "TAR1_V"), 2));
    } else if (r.NVID == 2) {
        if (!T.is_zero()) {
            if (fld::n(s, "KSG") == 0) {
                // `PR` is a percentage: a tariff of 2000 at 80 gives 1600.
                Num v = round2(T * fld::num(s, "PR") / Num(100));
                put_sums(v, v);
            } else {
                ksg_formula();
            }
            if (tar1) fld::put(s, "TAR1_S", Value(fld::num(s, "TAR1_V"), 2));
            if (tar2) fld::put(s, "TAR2_S", Value(fld::num(s, "TAR2_V"), 2));
            if (fld::n(s, "SPEC1_V") != 0) PSUMUSLDIAL(r);
        } else if (dial_spec) {
            PSUMUSLDIAL(r);
        }
    } else if (r.NVID == 3 || !T.is_zero()) {
        put_sums(T, T);
    }

    Num sumv = fld::num(s, "SUM_K");
    // `SUMD2_V` is added only together with a non-zero `SUMD1_V`.
    if (!fld::num(s, "SUMD1_V").is_zero()) sumv += fld::num(s, "SUMD1_V") + fld::num(s, "SUMD2_V");
    if (tar1) sumv += fld::num(s, "TAR1_S");
    if (tar2) sumv += fld::num(s, "TAR2_S");
    fld::put(s, "SUMV", Value(sumv, 2));
    if (fld::n(s, "DELETED") != 3) fld::put(s, "SUMP", Value(sumv, 2));
}

// Splits a non-negative total into n parts that differ by at most one kopeck and add up to it
// exactly; the first parts take the spare kopecks. For 100.00 and n = 3, q is 3333 and one kopeck
// is left, giving 33.34, 33.33 and 33.33. With n = 0 the result is empty.
std::vector<Num> split_kopecks(Num total, std::size_t n) {
    std::vector<Num> out;
    if (n == 0) return out;
    const Num cents = total * Num(100), count(static_cast<long>(n));
    const Num q = (cents / count).trunc();
    const long rest = static_cast<long>((cents - q * count).round(0).to_int());
    for (std::size_t i = 0; i < n; ++i)
        out.push_back((static_cast<long>(i) < rest ? q + Num(1) : q) / Num(100));
    return out;
}

namespace {

// A record of the sums phase, read once.
struct CaseRec {
    std::uint32_t recno = 0;
    std::string key;  // the key of order 1 of the sums phase
    Num gosp, sluch;
    std::string guid2, own;  // own: GUID3 for a high-tech dialysis service record, else GUID1
    Num sumv, tar1_s;
    long tar1_t = 0, obr_vis = 0, detail = 0, deleted = 0;
    bool tarif = false;
    // Held as a Value because the field may be numeric or text; PSUMZAK picks the matching blank.
    Value lvl;
    Date vipis;
};

// The records of the working copy that pass `keep`, in the key order of the sums phase.
std::vector<CaseRec> case_records(dbf::Area* s, const std::function<bool()>& keep) {
    std::vector<CaseRec> out;
    KeepPlace place(s);
    s->set_order(0);
    for (bool more = s->top(); more; more = s->skip()) {
        // The predicate takes no argument: it reads the area directly, which stands on the record
        // being tested.
        if (!keep()) continue;
        CaseRec c;
        c.recno = s->recno();
        c.gosp = fld::num(s, "ID_GOSPIT");
        c.sluch = fld::num(s, "ID_SLUCH");
        c.guid2 = fld::text(s, "GUID2");
        c.detail = fld::n(s, "DETAIL");
        c.own = fld::n(s, "HMP_ID") != 0 && c.detail == 3 ? fld::text(s, "GUID3") : fld::text(s, "GUID1");
        c.key = fstr(s, "ID_GOSPIT") + fstr(s, "ID_SLUCH") + c.guid2 + c.own + fld::text(s, "GUID1");
        c.sumv = fld::num(s, "SUMV");
        c.tar1_s = fld::num(s, "TAR1_S");
        c.tar1_t = fld::n(s, "TAR1_T");
        c.obr_vis = fld::n(s, "OBR_VIS");
        c.deleted = fld::n(s, "DELETED");
        c.tarif = !fld::num(s, "TARIF").is_zero();
        c.lvl = fld::get(s, "LVL");
        c.vipis = fld::date(s, "DATE_VIPIS");
        out.push_back(std::move(c));
    }
    // Equal keys keep their record order, which makes the last level in PSUMZAK and the placing of
    // spare kopecks in PSUMZAK2 repeatable.
    std::stable_sort(out.begin(), out.end(), [](const CaseRec& a, const CaseRec& b) { return a.key < b.key; });
    return out;
}

}  // namespace

// Works in two passes, since a group's total is known only after its last record: the first
// collects totals and levels, the second writes them to the records that were counted.
void PSUMZAK(Reception& r) {
    dbf::Area* s = ws().area("SRC");
    if (!s) return;
    const bool outpatient = r.NVID == 1, v1 = r.variant("1");
    auto recs = case_records(s, [&] {
        if (outpatient && fld::n(s, "PLACE") != 6) return false;
        return !(v1 && fld::n(s, "DELETED") == 5);
    });
    std::map<std::string, Num> zak;
    std::map<Num, Num> gosp;
    auto group_of = [](const CaseRec& c) {
        // Records without a case number are grouped by their own identifier. The leading letter
        // keeps such keys apart from those built from a case number.
        return c.sluch.is_zero() ? "x" + str(c.gosp, 20) + c.own : "s" + str(c.gosp, 20) + str(c.sluch, 20);
    };
    std::map<std::string, Value> lvl;  // the level of the last tariffed case record of a group
    for (const auto& c : recs) {
        zak[group_of(c)] += c.sumv;
        gosp[c.gosp] += c.sumv;
        // Later records overwrite earlier ones, so the last in key order decides.
        if (c.tarif && c.detail == 0) lvl[group_of(c)] = c.lvl;
    }
    KeepPlace place(s);
    for (const auto& c : recs) {
        s->go(c.recno);
        fld::put(s, "SUMZAK", Value(zak[group_of(c)], 2));
        fld::put(s, "SUMGOSP", Value(gosp[c.gosp], 2));
        if (!in_second_half_2022(c.vipis) && (!c.tarif || c.detail != 0)) {
            auto it = lvl.find(group_of(c));
            Value v = it != lvl.end() ? it->second : Value();
            // When the group has no level to copy, the record gets a blank of the type its field
            // already holds.
            if (v.is_nil()) v = fld::get(s, "LVL").is_number() ? Value(Num(0)) : Value("");
            fld::put(s, "LVL", v);
        }
    }
    s->commit();
}

// Totals the visits that share a `GUID2` and spreads each total over the group's records with
// `OBR_VIS` 2, so that `SUMV2` over them equals `SUMZAK`.
void PSUMZAK2(Reception& r) {
    dbf::Area* s = ws().area("SRC");
    if (!s) return;
    const bool v1 = r.variant("1");
    auto recs = case_records(s, [&] {
        if (fld::n(s, "PLACE") == 6 || fld::n(s, "DISP_TYP") != 0) return false;
        if (v1 && fld::n(s, "DELETED") == 5) return false;
        // From hospitalisation 0, case 0 and GUID2 "0" on: records with an empty GUID2 are passed over.
        if (fld::num(s, "ID_GOSPIT").is_zero() && fld::num(s, "ID_SLUCH").is_zero() && fld::text(s, "GUID2") < "0")
            return false;
        return true;
    });
    // `TAR1_T2` stands for `TAR1_S2` too: both are written only if the working copy has the
    // former.
    const bool has_t2 = s->field_pos("TAR1_T2") != 0;
    KeepPlace place(s);
    for (std::size_t b = 0; b < recs.size();) {
        // The group is the half-open range from b to e. It relies on the sort of case_records, as
        // only neighbouring records are compared.
        std::size_t e = b;
        while (e < recs.size() && recs[e].guid2 == recs[b].guid2) ++e;
        Num sum, tar1;
        long last_t = 0;
        std::vector<std::size_t> visits;
        for (std::size_t i = b; i < e; ++i) {
            sum += recs[i].sumv;
            if (recs[i].tar1_t != 0) {
                tar1 += recs[i].tar1_s;
                last_t = recs[i].tar1_t;
            }
            if (recs[i].obr_vis == 2) visits.push_back(i);
        }
        // A group whose total is not positive is passed over and its fields are left as they were.
        if (sum > Num(0)) {
            for (std::size_t i = b; i < e; ++i) {
                s->go(recs[i].recno);
                fld::put(s, "SUMZAK", Value(sum, 2));
            }
            auto parts = split_kopecks(sum, visits.size());
            auto parts_t = split_kopecks(tar1, visits.size());
            for (std::size_t k = 0; k < visits.size(); ++k) {
                const CaseRec& c = recs[visits[k]];
                s->go(c.recno);
                fld::put(s, "SUMV2", Value(parts[k], 2));
                // `DELETED` 3 leaves the payable share unwritten, as in PCALSUMSRC.
                if (c.deleted != 3) fld::put(s, "SUMP2", Value(parts[k], 2));
                if (has_t2) fld::put(s, "TAR1_S2", Value(parts_t[k], 2));
            }
            if (has_t2)
                for (std::size_t i = b; i < e; ++i) {
                    s->go(recs[i].recno);
                    fld::put(s, "TAR1_T2", Value(Num(last_t)));
                }
        }
        b = e;
    }
    s->commit();
}

void case_sums(Reception& r) {
    // For kind 1 the two functions divide the records by `PLACE`: 6 goes to PSUMZAK and the rest
    // to PSUMZAK2, so neither overwrites the other's `SUMZAK`.
    if (r.NVID == 1) PSUMZAK2(r);
    if (r.NVID == 1 || r.NVID == 2) PSUMZAK(r);
}

}  // namespace tarvel::intake
