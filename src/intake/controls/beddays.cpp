/*
 * Checks the day counts of dialysis and IVF records and gathers the service records of a dialysis
 * case. PDEFUSLDIAL compares the case's dates, then walks the records whose GUID2 is the case's
 * GUID1, reports those that disagree with the case and stores them as rows in s.AUSLDIAL.
 * PCHBED_DAY reads those rows to compare their total with the case's own BED_DAY, so for a case at
 * place 1 the gathering has to come first. Both read the record the source area stands on and
 * report through err() by code.
 */
#include "intake/controls/beddays.hpp"

#include <string>
#include <vector>

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

namespace {

// A value as text for a comparison comment: texts without trailing blanks, numbers without leading blanks,
// dates "dd.mm.yyyy", logicals ".T."/".F.".
std::string as_text(const Value& v) {
    if (v.is_number()) return text::alltrim(v.display());
    if (v.is_date()) return v.date().dtoc();
    if (v.is_logical()) return v.logical() ? ".T." : ".F.";
    return clean_text(text::rtrim(v.text()));
}

std::string digits_of(long v) { return text::alltrim(str(Num(v), 10)); }

// Whether the exceptions book waives the round-the-clock limit for the record with `days`.
bool waived(const Reception& r, const RecordState& s, long days) {
    dbf::Area* a = book_area("DIALEXC");
    // Without the book nothing is waived and the limit stands.
    if (!a) return false;
    dbf::KeepPlace keep(a);
    a->set_order(1);
    // The numbers are padded to four places so that the key lines up with the index: month 202411,
    // МО 12 and specialty 345 give "202411  12 345", followed by the policy number in capitals.
    const std::string key = s.rule_month + str(Num(static_cast<long>(r.lpu)), 4) + str(Num(n("COD_SPEC")), 4) +
                            text::upper(text::alltrim(text_of("NUMBER")));
    for (bool more = a->seek(Value(key)); more && !a->eof(); more = a->skip()) {
        // The key is rebuilt from the row and compared whole, so a row whose policy number merely
        // begins with the wanted one ends the walk.
        const std::string row = text::alltrim(get(a, "YM").text()) + str(get(a, "COD_LPU").num(), 4) +
                                str(get(a, "COD_SPEC").num(), 4) + text::upper(text::alltrim(get(a, "NUMBER").text()));
        if (row != key) break;
        // Underscores on both sides make the match whole: "_15_16_" contains "_15_" but not "_5_".
        const std::string allowed = "_" + text::alltrim(get(a, "BED_DAYS").text()) + "_";
        if (allowed.find("_" + digits_of(days) + "_") != std::string::npos) return true;
    }
    return false;
}

int days_in_month(Date x) {
    // An empty date counts as a 30-day month, which gives the lower monthly limit in PCHBED_DAY.
    if (x.empty()) return 30;
    const Date first = Date::ymd(x.year(), x.month(), 1);
    const Date next = x.month() == 12 ? Date::ymd(x.year() + 1, 1, 1) : Date::ymd(x.year(), x.month() + 1, 1);
    // The distance between two firsts of the month covers leap years: 1 March 2024 less 1 February
    // 2024 is 29.
    return static_cast<int>(next - first);
}

}  // namespace

void PDEFUSLDIAL(Reception& r, RecordState& s) {
    if (d("DATE_POST") != d("DATE_BEG"))
        err(r, 1169, "(DATE_POST=" + d("DATE_POST").dtoc() + ", DATE_BEG=" + d("DATE_BEG").dtoc() + ")");
    if (d("DATE_VIPIS") != d("DATE_END"))
        err(r, 1171, "DATE_VIPIS=" + d("DATE_VIPIS").dtoc() + ", DATE_END=" + d("DATE_END").dtoc() + ")");

    dbf::Area* a = src();
    // The walk below needs the third index order; without it s.AUSLDIAL keeps what it held.
    if (!a || a->order_count() < 3) return;
    // The case record's values.
    std::vector<std::string> fields = r.AFLDPACIENT;
    for (const char* f : {"NHISTORY", "DELETED", "PR_NOV", "PURPOSE"}) fields.emplace_back(f);
    fields.push_back(r.CFLD_S_TIP);
    for (const char* f : {"DATE_POST", "DATE_VIPIS", "NPR_MO", "NPR_DATE", "DATE_ACT", "NUM_ACT", "C_ZAB", "DEL_PREV"})
        fields.emplace_back(f);
    // The case's values are taken now, because the walk moves the same area and get() would then
    // read a service record. Fields the area does not have are left out.
    std::vector<std::pair<std::string, Value>> expected;
    for (const auto& f : fields)
        if (a->field_pos(f)) expected.emplace_back(f, get(a, f));
    const std::uint32_t case_rec = a->recno();
    const std::string guid = fld::text(a, "GUID1");
    const Date beg = d("DATE_BEG"), end = d("DATE_END");
    // The case specialty's TYPED, or 0 when the book or the specialty is not found.
    const long typed = [&] {
        dbf::Area* doc = book_area("DOC");
        if (!doc) return 0L;
        dbf::KeepPlace keep(doc);
        doc->set_order(1);
        return doc->seek(Value(str(Num(n("COD_SPEC")), 4))) ? fld::n(doc, "TYPED") : 0L;
    }();

    Array services;
    dbf::KeepPlace keep(a);
    a->set_order(3);
    for (bool more = a->seek(Value(guid), true); more && !a->eof(); more = a->skip()) {
        if (fld::text(a, "GUID2") != guid) break;
        // The case record itself and deleted records are not services of the case.
        if (a->recno() == case_rec || a->deleted()) continue;
        const long spec = n("COD_SPEC");
        auto [spec_name, tags] = specialty(spec);
        if (!has(tags, "{DETAIL=3}")) continue;
        const std::string at = str(Num(static_cast<long>(a->recno())), 6) + " " + t("GUID1");
        // The element order is a contract: PCHBED_DAY reads GUID2 at 4, BED_DAY at 5 and IDDOCT at
        // 17, and ServiceIndex reads GUID1 at 3 and ID_SLUCH at 13.
        services.push_back(Value::array({Value(Num(static_cast<long>(services.size() + 1))),
                                         Value(Num(static_cast<long>(a->recno()))), f("GUID1"), f("GUID2"),
                                         f("BED_DAY"), Value(Num(0)), Value(Num(has(tags, "{DIAL=1}") ? 1 : 2)),
                                         Value(t("MEDUS_ID")), f("DATE_BEG"), f("DATE_END"), Value(spec_name),
                                         Value(Num(spec)), f("ID_SLUCH"), f("TARIF"), f("BED_DAY"), f("TARIF_DOP"),
                                         f("IDDOCT")}));
        if (before(r, "202308")) {
            dbf::Area* doc = book_area("DOC");
            // Starting from the case's value means that a missing DOC book raises no 883.
            long own = typed;
            if (doc) {
                dbf::KeepPlace kd(doc);
                doc->set_order(1);
                own = doc->seek(Value(str(Num(spec), 4))) ? fld::n(doc, "TYPED") : 0L;
            }
            if (own != typed)
                err(r, 883, cp("на записи по услуге диализа  (# ") + at + ") - '" + cp(own == 0 ? "взр" : "дет") + "'");
        }
        if (d("DATE_BEG") < beg)
            err(r, 884, cp("Дата нач./леч. на записи по услуге диализа  (# ") + at + ") " + d("DATE_BEG").dtoc());
        if (d("DATE_END") > end)
            err(r, 885, cp("Дата оконч./леч. на записи по услуге диализа  (# ") + at + ") " + d("DATE_END").dtoc());
        for (const auto& [name, want] : expected) {
            const Value got = get(a, name);
            // Comparing as text ignores padding, so values that differ only in trailing blanks are
            // equal.
            if (as_text(got) == as_text(want)) continue;
            err(r, 877,
                cp("(поле ") + name + ", " + cp("на записи по услуге диализа #") + at + " - '" + as_text(got) + "', " +
                    cp("на записи по случаю") + " - '" + as_text(want) + "')",
                name);
        }
    }
    // The list is replaced as a whole, even by an empty one, which PCHBED_DAY then reports as 880.
    s.AUSLDIAL = Value::array(std::move(services));
}

void PCHBED_DAY(Reception& r, RecordState& s) {
    const long model = n("MODEL_ID"), usl = n("USL_OK"), days = n("BED_DAY"), pl = place(), detail = n("DETAIL");
    if ((model >= 1 && model <= 9) || usl == 0) return;
    auto bed_day = [&] { return "(Bed_Day=" + shown("BED_DAY") + ")"; };
    if (s.LDIAL) {
        // 1. The days, and the length of the period.
        long p = n("BED_STAT");
        const Date beg = d("DATE_BEG"), end = d("DATE_END");
        if (!beg.empty() && !end.empty() && (text::alltrim(t("PURPOSE")) == cp("К") || pl == 1)) {
            // Both end days count: 1 to 10 March gives 10. At place 1 this also overwrites
            // BED_STAT in the record.
            p = static_cast<long>(end - beg) + 1;
            if (pl == 1) put("BED_STAT", Value(Num(p)));
        }
        // Zero days are reported once as 29, and the limits below are then skipped.
        if (days == 0) {
            err(r, 29);
        } else if (has(s.CPARAM_EX, "{DIAL=1}")) {
            // 2. Haemodialysis: limits of the days.
            const bool own_services = rule_month_of(s) >= YearMonth::parse("202411") &&
                                      (has(s.CPARAM_EX, "A18.05.011.001") || has(s.CPARAM_EX, "A18.05.011.002"));
            if (!own_services) {
                // Every second day plus one, in whole numbers: periods of 30 and 31 days both give
                // 16, and 7 days give 4.
                const long half = p / 2 + 1;
                if (usl != 1) {
                    const long month_limit = days_in_month(s.DDATE_END) == 31 ? 14 : 13;
                    // Before 202502 the limit is the whole period, at least 1; from then on it is
                    // the half. A count over the monthly limit gets only 604, not 1083 as well.
                    const long limit = rule_month_of(s) >= YearMonth::parse("202502") ? half : (p == 0 ? 1 : p);
                    if (days > month_limit) err(r, 604, bed_day());
                    else if (days > limit) err(r, 1083, str(Num(limit), 3) + " " + bed_day());
                } else if (days > half && !waived(r, s, days)) {
                    err(r, 624, str(Num(half), 3) + " " + bed_day());
                }
            }
        } else if (has(s.CPARAM_EX, "{DIAL=2}")) {
            // 3. Other dialysis: a service counts the days of its period.
            if (detail == 3 && p != 0 && days != p) err(r, 603, bed_day());
        }
        // The checks against service records are for the case; a record with DETAIL 3 is itself a
        // service.
        if (detail != 3) {
            // 4. The case and its service records (gathered for the cases at place 1).
            if (pl == 1) {
                const Value& list = s.AUSLDIAL;
                if (list.len() == 0) {
                    err(r, 880);
                } else {
                    long sum = 0;
                    bool doctor = false;
                    const std::string guid = fld::text(src(), "GUID1"), iddoct = fld::text(src(), "IDDOCT");
                    for (std::size_t i = 1; i <= list.len(); ++i) {
                        const Value e = list.at(i);
                        // Only rows linked to this case by GUID2 enter the sum and the doctor
                        // check.
                        if (e.at(4).text() != guid) continue;
                        sum += e.at(5).num().to_int();
                        doctor = doctor || e.at(17).text() == iddoct;
                    }
                    // Services of 5 and 8 days fit a case of 13; any other total is reported. For
                    // the doctor, one service with the case's IDDOCT is enough.
                    if (sum != days)
                        err(r, 881,
                            cp("(на записи по случаю Bed_Day=") + digits_of(days) +
                                cp(", сумма значений полей Bed_Day на записях по услугам диализа - ") + digits_of(sum) + ")");
                    if (!doctor) err(r, 1376);
                }
            }
            // 5. A case within one month.
            if (!beg.empty() && !end.empty() && ym_of(beg) != ym_of(end)) err(r, 622);
        }
    } else if (pl == 6 && has(s.CPARAM_EX, "{EKO=1")) {
        const long stat = n("BED_STAT");
        // A one-day stay must have exactly 1 day and a longer one may have 1 or 2, so a BED_STAT
        // of 3 with 3 days gives 648.
        if (days == 0) err(r, 29);
        else if ((stat == 1 && days != 1) || (stat > 1 && days > 2))
            err(r, 648, "(Bed_Stat =" + digits_of(stat) + ", Bed_Day=" + digits_of(days) + ")");
    } else if (days != 0) {
        err(r, 809, ": Bed_Day=" + shown("BED_DAY"));
    }
}

}  // namespace tarvel::intake::controls
