/*
 * Checks the МО codes, bed department and licensed tariffs named by the current record against
 * reference tables, and reports mismatches through err with numeric codes. The controls read
 * fields of the current row through n, d and text_of. FCHECKLPU turns an МО number into a small
 * status, which the referral, transfer and specialist controls map to their own error codes.
 * Results are also left in RecordState (LDS_ONKO2, LMASTER_FROM), and some controls write fields
 * back with put. PCRTLIC must have built the TLIC copy before CHLICENZ can test a tariff, because
 * CHLICENZ returns at once when TLIC is not open.
 */
#include "intake/controls/references.hpp"

#include <algorithm>

#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lookups.hpp"
#include "intake/loop/mek.hpp"
#include "intake/reception/periods.hpp"
#include "platform/term/console.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::intake::controls {

namespace {

std::string dt(Date x) { return x.dtoc(); }
// The register keys are four characters wide, so every key built from an МО number, here or from a
// table row, must use this same width.
std::string lpu_key(long lpu) { return str(Num(lpu), 4); }
bool bed_file(const Reception& r) { return poly(r) || stac(r); }
bool para(const Reception& r) { return r.NVID == 3; }
bool amb(const Reception& r) { return r.NVID == 4; }
// A register without the column gives an empty value instead of a failed read, so lpu_flag takes a
// missing flag as off.
Value lpu_field(dbf::Area* l, std::string_view name) { return l->field_pos(name) ? get(l, name) : Value(); }
// The flag may be stored as a logical or as a number; any nonzero number counts as set, and a
// value of another type counts as off.
bool lpu_flag(dbf::Area* l, std::string_view name) {
    const Value v = lpu_field(l, name);
    return v.is_logical() ? v.logical() : v.is_number() && !v.num().is_zero();
}

// An oncological diagnosis: a malignant neoplasm (C) or one in situ (D00-D09).
bool onco_mkb(std::string_view mkb) {
    // "C50.1" and "D05.1" pass, "D10" does not. A bare "D0" is refused because three characters
    // are required, while any code that begins with C is enough.
    const std::string_view m = trim_blanks(mkb);
    return !m.empty() && (m[0] == 'C' || (m.size() >= 3 && m[0] == 'D' && m[1] == '0'));
}

// `FDEFRSLT`: the result with its name from V009 when the row exists.
std::string result_text() {
    std::string name;
    if (dbf::Area* v = book_area("V009"); v && v->order_count() >= 1) {
        dbf::KeepPlace keep(v);
        v->set_order(1);
        // The key is USL_OK in two characters followed by RSLT as shown. When the row is missing
        // the text carries the number alone, so the error is still reported.
        if (v->seek(Value(str(Num(n("USL_OK")), 2) + shown("RSLT")))) name = text::rtrim(get(v, "RMPNAME").text());
    }
    return "(Rslt=" + shown("RSLT") + (name.empty() ? std::string() : " - \"" + name + "\"") + ")";
}

}  // namespace

// For a DATE_END of 15.03.2024 and no FIN_END the result is 01.03.2024 minus one day, 29.02.2024.
// An empty DATE_END wins over a filled FIN_END, and callers read the empty result as financing
// without an end.
Date financing_end(Date date_end, Date fin_end) {
    if (date_end.empty()) return {};
    if (!fin_end.empty()) return fin_end;
    return Date::ymd(date_end.year(), date_end.month(), 1) - 1;
}

// The tests run in a fixed order and the first failure decides the status: territory, presence in
// the register, then the tests of the mode. Modes 2 and 7 test financing, the others test the
// activity period from DEFLPU_BE. Modes 0, 1, 3 and 5 have no test beyond that period. A register
// that is not open gives 2, like a number not found.
int FCHECKLPU(Reception& r, RecordState& s, long lpu, int mode, Date date) {
    dbf::Area* l = book_area("LPU");
    if (!l) return 2;
    dbf::KeepPlace keep(l);
    // A territory: the parent of some row of the register.
    if (l->order_count() >= 2) {
        // The second order is tried before the first, so a number that is both a territory and an
        // МО of its own is reported as a territory.
        l->set_order(2);
        if (l->seek(Value(lpu_key(lpu)))) return 1;
    }
    l->set_order(1);
    if (!l->seek(Value(lpu_key(lpu)))) return 2;
    const Date birth = d("DATE");
    // The age is the difference of calendar years alone: a birth in December 2005 and a date in
    // January 2024 give 19, which is over 18. An empty date never counts as an adult.
    auto adult_at_child_mo = [&](Date on) {
        return !on.empty() && DEFLPU_AGE(static_cast<int>(lpu), ym_of(on)) == 1 && on.year() - birth.year() > 18;
    };
    if (mode == 2 || mode == 7) {
        const Date end = financing_end(get(l, "DATE_END").date(), get(l, "FIN_END").date());
        if (!lpu_flag(l, "FOMC") || (!end.empty() && end < date)) return 3;
        if (mode == 2) {
            const bool master = lpu_flag(l, "MASTER");
            // Stored before the exemption is tested, so an exempt МО passes here with the flag
            // still false. Statuses 1, 2 and 3 return earlier and leave the previous value in
            // place.
            s.LMASTER_FROM = master;
            const bool exempt = std::find(std::begin(region::kMasterExempt), std::end(region::kMasterExempt), lpu) !=
                                std::end(region::kMasterExempt);
            if (!master && !exempt) return 4;
            if (adult_at_child_mo(d("NPR_DATE"))) return 6;
        } else if (!lpu_flag(l, "TYPE2")) {
            return 7;
        }
        return 0;
    }
    const auto [beg, end] = DEFLPU_BE(static_cast<int>(lpu), date);
    // An empty beginning means the МО has no activity period for the date; an empty end means the
    // period is open. Both boundary days count as active.
    if (beg.empty() || beg > date || (!end.empty() && end < date)) return 5;
    if (mode == 4) {
        // This return ends mode 4 at once: when the tag lets the PCR laboratory take an adult, the
        // TYPE1 and TYPE2 tests below are not made.
        if (adult_at_child_mo(date))
            return lpu == region::kPcrLab && has(s.CPARAM_EX, "{CV19PCR=1}") ? 0 : 6;
        if (n("USL_OK") == 3 && !lpu_flag(l, "TYPE1")) return 8;
        if (n("USL_OK") == 1 && !lpu_flag(l, "TYPE2")) return 9;
    }
    (void)r;
    return 0;
}

// The key is 1 + 5 + 4 characters: kind, code padded or cut to five, МО number. An empty code
// becomes five blanks. The lambda rebuilds the key from a row with the same widths, so the two
// must be changed together.
bool CHLPUFROM2(int kind, const std::string& code, long lpu, Date date) {
    dbf::Area* b = book_area("LPUFROM");
    const std::string key = str(Num(kind), 1) + text::padr(code, 5).substr(0, 5) + lpu_key(lpu);
    return dated(b, 2, key, date, [](dbf::Area* a) {
        return str(fld::num(a, "TYP"), 1) + text::padr(fld::text(a, "RSRCH_ID"), 5).substr(0, 5) +
               str(fld::num(a, "COD_LPU"), 4);
    });
}

namespace {
// Pads or cuts a department to the width of IDOTD in the given table, since tables may differ in
// that width. Without the table or the field the length of the text itself is used. Field
// positions count from 1 and the structure from 0, hence the minus one.
std::string dept_key(dbf::Area* a, const std::string& dept) {
    int p = a ? a->field_pos("IDOTD") : 0;
    std::size_t w = p ? static_cast<std::size_t>(a->structure()[static_cast<std::size_t>(p - 1)].len) : dept.size();
    return text::padr(text::alltrim(dept), w).substr(0, w);
}
}  // namespace

// Both the wanted key and the key of each row take the department width from OTD, so a short code
// and its blank-padded field compare equal.
bool FSEEKOTD(long lpu, const std::string& dept, Date date) {
    dbf::Area* b = book_area("OTD");
    const std::string key = lpu_key(lpu) + dept_key(b, dept);
    return dated(b, 1, key, date, [b](dbf::Area* a) { return str(fld::num(a, "LPU"), 4) + dept_key(b, fld::text(a, "IDOTD")); },
                 {"DATEBEG", "DATEEND"});
}

// The key is the department in the width of PROTD, the profile in three characters and TYPED in
// one. PCHPODR takes the last two from the specialty's row in DOC.
bool FSEEKPROTD(const std::string& dept, long profile, long typed, Date date) {
    dbf::Area* b = book_area("PROTD");
    const std::string key = dept_key(b, dept) + str(Num(profile), 3) + str(Num(typed), 1);
    return dated(b, 1, key, date, [b](dbf::Area* a) {
        return dept_key(b, fld::text(a, "IDOTD")) + str(fld::num(a, "IDK_PR"), 3) + str(fld::num(a, "TYPED"), 1);
    }, {"DATEBEG", "DATEEND"});
}

// ---- the referring МО and the referral date

void PCHNPR_MO(Reception& r, RecordState& s) {
    const bool disp = n("DISP_TYP") != 0;
    const std::string g2 = text::rtrim(text_of("GUID2"));
    // Reset for each record, so that a value from the previous record cannot let a referral
    // through below.
    s.LDS_ONKO2 = false;
    if (!disp && bed_file(r)) {
        s.LDS_ONKO2 = n("DS_ONK") == 1 || s.LDS_ONKO || onco_mkb(text_of("COD_MKB"));
        dbf::Area* a = src();
        if (!s.LDS_ONKO2 && !g2.empty() && a && a->order_count() >= 3) {
            // The scan moves the source table itself, and n and text_of then read the row it
            // stands on. The place must be restored before the fields of the checked record are
            // read below. The loop stops at the first row of the same GUID2 with a suspicion or an
            // oncological diagnosis.
            dbf::KeepPlace keep(a);
            a->set_order(3);
            if (a->seek(Value(g2)))
                for (; !a->eof() && text::rtrim(text_of("GUID2")) == g2 && !s.LDS_ONKO2; a->skip())
                    s.LDS_ONKO2 = n("DS_ONK") == 1 || onco_mkb(text_of("COD_MKB"));
        }
    }
    const std::string npr = text::rtrim(text_of("NPR_MO"));
    const Date npr_date = d("NPR_DATE");
    auto C = [&](const std::string& x) { return "(Npr_MO='" + shown("NPR_MO") + "') " + x; };
    auto X_date = [&] { return "(Npr_Date=" + dt(npr_date) + ")"; };
    const long usl = n("USL_OK"), own = n("COD_LPU");
    // Beds of USL_OK 1 need a referral only when FOR_POM is 3; with USL_OK 2 it is needed whatever
    // FOR_POM holds.
    const bool planned = bed_file(r) && ((usl == 1 && n("FOR_POM") == 3) || usl == 2);
    const bool evac = amb(r) && s.LEVAC;
    // At most one error is raised for a missing referring МО, in this order of precedence; a
    // record that fits none of the branches may leave the field empty.
    if (npr.empty()) {
        if (evac) err(r, 1124, C(""));
        else if (para(r)) err(r, 1125, C(""));
        else if (s.LKDC) err(r, 1472, C(""));
        else if (planned) err(r, 1473, C(" (For_Pom=" + shown("FOR_POM") + ")"));
        return;
    }
    const bool p202211 = from(r, "202211");
    const std::string_view book = p202211 ? "F032" : "F003";
    bool known = false;
    if (dbf::Area* b = book_area(book); b && b->order_count() >= 1) {
        dbf::KeepPlace keep(b);
        b->set_order(1);
        // The found row's code is compared in full, so a seek that matched only the beginning of a
        // key does not count as a known МО.
        known = b->seek(Value(npr)) && text::alltrim(fld::text(b, "MCOD")) == npr;
    }
    if (!known) return err(r, p202211 ? 1915 : 1146, C(""));
    const bool home = npr.rfind(region::kCode, 0) == 0;
    if (!home) {
        // Without a date the validity of an МО from outside the region cannot be tested.
        // PCHNPR_DATE reports the missing date with 1141, so nothing is raised here.
        if (npr_date.empty()) return;
        if (!FSEEKF003(npr, npr_date, book)) return err(r, p202211 ? 1916 : 1152, C(X_date()));
    }
    // The region's code is cut off and the rest read as a number: "740076" gives 76. An МО of
    // another region gives -1, which the branches below use to tell it apart. The number is
    // written to LPU_FROM even if a later test refuses the referral.
    const long from_lpu = home ? std::atol(npr.substr(region::kCode.size()).c_str()) : -1;
    put("LPU_FROM", Value(Num(from_lpu)));
    if (para(r)) {
        if (npr_date.empty()) return;
        switch (FCHECKLPU(r, s, from_lpu, 4, npr_date)) {
            case 1: return err(r, 1147, C(""));
            case 2: return err(r, 1148, C(""));
            case 5: return err(r, 1540, C(""));
            case 6: return err(r, 672, C(""));
            case 8: return err(r, 1562, C(""));
            case 9: return err(r, 1595, C(""));
            default: return;
        }
    }
    if (amb(r)) {
        // An ambulance record may name a referring МО only for an evacuation, and only one of the
        // region.
        if (!(evac && home)) err(r, 1150, C(""));
        return;
    }
    // Here the referral must come from the region. The record's own МО skips the register test,
    // and another МО is tested in mode 2, which also sets LMASTER_FROM.
    if (s.LKDC) {
        if (from_lpu == -1) return err(r, 1153, C(""));
        if (from_lpu != own && !npr_date.empty()) {
            switch (FCHECKLPU(r, s, from_lpu, 2, npr_date)) {
                case 0: return;
                case 1: return err(r, 1147, C(X_date()));
                case 2: return err(r, 1148, C(X_date()));
                case 3: return err(r, 1470, C(X_date()));
                case 4: return err(r, 1151, C(X_date()));
                default: return err(r, 1127, C(X_date()));
            }
        }
        // For a self-referral mode 2 was not run, so from 202305 the flag is taken from LMASTER2
        // instead.
        if (from_lpu == own && rule_month_of(s) >= "202305") s.LMASTER_FROM = s.LMASTER2;
        return;
    }
    // These are the records that may carry a referral at all. МО outside the region, the record's
    // own МО and undated referrals pass without the register test; what does not enter this branch
    // falls to the error at the end.
    if (planned || s.LDS_ONKO2 || (from(r, "202311") && poly(r) && usl == 3)) {
        if (home && from_lpu != own && !npr_date.empty()) {
            switch (FCHECKLPU(r, s, from_lpu, 5, npr_date)) {
                case 0: return;
                case 1: return err(r, 1147, C(X_date()));
                case 2: return err(r, 1148, C(X_date()));
                default: return err(r, 1126, C(X_date()));
            }
        }
        return;
    }
    err(r, poly(r) ? 1583 : 1582,
        C("(For_Pom=" + shown("FOR_POM") +
          (g2.empty() ? std::string(", Ds_Onk=0)")
                      : cp(", в зак.случае нет ни одной записи с установленным признаком подозрения на ЗНО "
                           "(Ds_Onk=1)) или диагнозом ЗНО"))));
}

void PCHNPR_DATE(Reception& r, RecordState&) {
    const Date v = d("NPR_DATE");
    const bool npr = !blank_field("NPR_MO");
    auto C = [&](const std::string& y) { return "(Npr_Date=" + dt(v) + ") " + y; };
    // The date and the referring МО must be filled together: either one alone is an error and ends
    // the control.
    if (v.empty()) {
        if (npr) err(r, 1141, C("(Npr_MO=" + shown("NPR_MO") + ")"));
        return;
    }
    if (!npr) return err(r, 1135, C("(Npr_MO=" + shown("NPR_MO") + ")"));
    // These tests are independent, so one date can raise several errors. An ambulance date must
    // equal DATE_BEG exactly, while for NVID 3 it may be earlier but not later.
    if (v < d("DATE")) err(r, 1564, C(""));
    if (para(r) && !d("DATE_BEG").empty() && v > d("DATE_BEG")) err(r, 1136, C(""));
    if (amb(r) && v != d("DATE_BEG")) err(r, 1157, C(""));
    if (!d("DATE_POST").empty() && v > d("DATE_POST")) err(r, 1585, C(" (Date_Post=" + dt(d("DATE_POST")) + ")"));
}

// ---- the transfer МО and the specialist's МО

void PCHLPU_TO(Reception& r, RecordState& s) {
    const long to = n("LPU_TO"), rslt = n("RSLT"), usl = n("USL_OK");
    auto E = [&](int code, const std::string& z) {
        err(r, code, z + (z.empty() ? "" : " ") + "(Lpu_To=" + shown("LPU_TO") + ")");
    };
    // RSLT 2 in these beds makes LPU_TO obligatory; with any other result a filled LPU_TO in a bed
    // record falls through to error 744.
    const bool bed2 = bed_file(r) && (usl == 1 || usl == 2) && rslt == 2;
    if (to == 0) {
        if (bed2) E(745, "");
        else if (amb(r) && (rslt == 2 || rslt == 3)) E(341, result_text());
        else if (amb(r) && s.LEVAC && has(s.CPARAM_EX, "{EVAC2=2}")) E(1695, "");
        return;
    }
    if (para(r)) return E(870, "");
    if (amb(r)) {
        if (s.LEVAC) {
            // The tag "{EVAC2=1}" forbids a transfer МО and "{EVAC2=2}" requires one. An
            // evacuation is tested in mode 7, so the receiving МО must be financed and have TYPE2
            // set; codes -1 and -2 get no exemption here.
            if (has(s.CPARAM_EX, "{EVAC2=1}")) return E(1694, "");
            switch (FCHECKLPU(r, s, to, 7, s.DDATE_END)) {
                case 0: return;
                case 1: return E(334, "");
                case 2: return E(335, "");
                case 3: return E(1309, "");
                default: return E(1310, "");
            }
        }
        // The codes -1 and -2 are accepted without a look in the register, and before RSLT is
        // tested.
        if (to == -1 || to == -2) return;
        if (rslt != 2 && rslt != 3) return E(342, result_text());
        switch (FCHECKLPU(r, s, to, 0, s.DDATE_END)) {
            case 0: return;
            case 1: return E(334, "");
            case 2: return E(335, "");
            default: return E(1155, "");
        }
    }
    if (bed2) {
        if (to == -1 || to == -2) return;
        std::string z;
        // A transfer to the МО that wrote the record is refused before the register is asked. An
        // empty z after this block means that the code was accepted.
        if (to == n("COD_LPU")) {
            z = cp("указан код МО, оказавшей МП");
        } else {
            switch (FCHECKLPU(r, s, to, 3, s.DDATE_END)) {
                case 0: break;
                case 1: z = cp("указан код территории"); break;
                case 2: z = cp("код МО не найден в справочнике LPU.DBF"); break;
                default:
                    z = cp("указан код МО, которая на дату окончания оказания МП исключена (или не включена) из "
                           "регионального реестра МО (LPU.DBF)");
            }
        }
        if (!z.empty()) E(746, z);
        return;
    }
    E(744, result_text());
}

void PCHLPU_REF(Reception& r, RecordState& s) {
    const long ref = n("LPU_REF"), detail = n("DETAIL");
    auto C = [&] { return "(Lpu_Ref=" + shown("LPU_REF") + ")"; };
    if (ref == 0) {
        const std::string_view cons = text_of("CONS");
        const auto b = cons.find("<PR_CONS>");
        if (b != std::string_view::npos) {
            const auto e = cons.find("</PR_CONS>", b);
            // The value starts nine characters on, the length of the opening tag. In
            // "<PR_CONS>2</PR_CONS>" the closing tag is at 10, so one character is taken. Without
            // a closing tag the rest of the text is read.
            const std::string v = text::alltrim(cons.substr(b + 9, e == std::string_view::npos ? std::string_view::npos : e - b - 9));
            if (v == "1" || v == "2" || v == "3") err(r, 1554, C() + ", (Pr_Cons=" + v + ")");
        }
        return;
    }
    if (detail == 1 || detail == 2 || detail == 4) {
        if (ref == -2) return;
        if (ref == n("COD_LPU")) {
            // The record's own МО is corrected, not refused. The edit is noted before put, because
            // shown must still give the old number.
            add_edit(r, cp("Очищено поле LPU_REF (было Lpu_Ref=") + shown("LPU_REF") + "), " +
                            cp("т.к. в записях, отражающих осмотры специалистов по диспансеризации и мед.осмотрам, ") +
                            cp("поле заполняется только в случае привлечения специалиста из другой МО."));
            put("LPU_REF", Value(Num(0)));
            return;
        }
        // The date on which the specialist's МО must be active changes from VISIT_DATE to DATE_END
        // with 202308.
        const Date on = from(r, "202308") ? d("DATE_END") : d("VISIT_DATE");
        switch (FCHECKLPU(r, s, ref, 1, on)) {
            case 0: return;
            case 1: return err(r, 1115, C());
            case 2: return err(r, 1116, C());
            default: return err(r, 1156, C());
        }
    }
    if (n("DISP_TYP") == 0 && (n("DS_ONK") == 1 || s.LDS_ONKO || onco_mkb(text_of("COD_MKB")) || s.LHMP)) {
        // For these records the МО must stand in the LPUFROM list of kind 3 with an empty code.
        // With no end date the list is not asked and the field is accepted.
        if (!s.DDATE_END.empty() && !CHLPUFROM2(3, "", ref, s.DDATE_END)) err(r, 1555, C());
        return;
    }
    err(r, poly(r) ? 1556 : stac(r) ? 1557 : 1558, C());
}

// ---- the department

void PCHPODR(Reception& r, RecordState& s) {
    const std::string podr = text::alltrim(text_of("PODR"));
    const bool round_clock = stac(r) && n("USL_OK") == 1;
    auto C = [&] { return "(Podr=" + podr + ")"; };
    if (podr.empty()) {
        if (round_clock && n("DETAIL") == 0) err(r, 1453, C());
        return;
    }
    if (!round_clock) return err(r, 1159, C());
    // Rows with a nonzero DETAIL are neither required to name a department nor checked against OTD
    // and PROTD.
    if (n("DETAIL") != 0) return;
    const long lpu = n("COD_LPU");
    const Date end = d("DATE_END");
    dbf::Area* otd = book_area("OTD");
    Date first_beg, first_end;
    bool any = false;
    if (otd && otd->order_count() >= 1) {
        dbf::KeepPlace keep(otd);
        otd->set_order(1);
        const std::string key = lpu_key(lpu) + dept_key(otd, podr);
        // The first row of the department, whatever its dates, tells an unknown department (1160)
        // from one that is not valid at the end date (1450). Its period is kept only for the text
        // of 1450.
        if (otd->seek(Value(key)) && str(fld::num(otd, "LPU"), 4) + dept_key(otd, fld::text(otd, "IDOTD")) == key) {
            any = true;
            first_beg = fld::date(otd, "DATEBEG");
            first_end = fld::date(otd, "DATEEND");
        }
    }
    if (!any) return err(r, 1160, C());
    if (!FSEEKOTD(lpu, podr, end))
        return err(r, 1450, C() + cp(" (период действия отделения с ") + dt(first_beg) + cp(" по ") + dt(first_end) + ")");
    // A specialty not found in DOC leaves both at zero, and the department is then tested for
    // profile 0, with those zeros shown in the message.
    long profile = 0, typed = 0;
    if (dbf::Area* doc = book_area("DOC"); doc && doc->order_count() >= 1) {
        dbf::KeepPlace keep(doc);
        doc->set_order(1);
        if (doc->seek(Value(str(Num(n("COD_SPEC")), 4)))) {
            profile = fld::n(doc, doc->field_pos("IDK_PR") ? "IDK_PR" : "COD_PROFIL");
            typed = fld::n(doc, "TYPED");
        }
    }
    (void)s;
    if (!FSEEKPROTD(podr, profile, typed, end))
        err(r, 1451, C() + ", (IdK_Pr=" + std::to_string(profile) + ", TypeD=" + std::to_string(typed) + ")");
}

// ---- the flag SG

// ---- the attachment МО

void PCHATTACH(Reception& r, RecordState& s) {
    const long attach = n("ATTACH");
    // The control applies to automatic receptions other than variant 5, and an empty ATTACH is not
    // an error.
    if (!r.automatic() || r.variant("5") || attach == 0) return;
    const std::string t = std::to_string(attach);
    auto C = [&] { return "(Attach=" + t + ")"; };
    if (s.smo_code.empty() && trim_blanks(text_of("NUMBER")) == "-1") return err(r, 113, C());
    dbf::Area* l = book_area("LPU");
    if (!l) return err(r, 116, C());
    // What the register holds of the attached МО, kept per МО (see BookMemo).
    struct Attached {
        bool second = false, found = false;  // found in the register's second order / first order
        std::string name;
        Date end;
        bool fomc = false, master = false;
    };
    // The memo outlives the call, so it holds only what depends on the МО number. The comparison
    // with the record's month is made afterwards, for each record anew.
    static BookMemo<long, Attached> registered;
    const Attached& mo = registered.get(attach, [&] {
        Attached out;
        dbf::KeepPlace keep(l);
        if (l->order_count() >= 2) {
            l->set_order(2);
            if ((out.second = l->seek(Value(lpu_key(attach))))) return out;
        }
        l->set_order(1);
        if (!(out.found = l->seek(Value(lpu_key(attach))))) return out;
        out.name = text::rtrim(get(l, "NAME").text());
        out.end = financing_end(get(l, "DATE_END").date(), get(l, "FIN_END").date());
        out.fomc = lpu_flag(l, "FOMC");
        out.master = lpu_flag(l, "MASTER");
        return out;
    });
    if (mo.second) return err(r, 240, C());
    if (!mo.found) return err(r, 116, C());
    // The comment names the МО's territory: it is looked up only for an error raised.
    const std::string name = mo.name;
    auto named = [&] { return "(Attach=" + t + ", " + name + ", " + shell::SEEKTER(static_cast<int>(attach)).text() + ")"; };
    const YearMonth m = rule_month_of(s);
    const YearMonth next = m.plus(1);
    // The first day of the next month minus one: for 202402 that is 01.03.2024 minus one day,
    // 29.02.2024. An МО whose financing ends before this day is refused, even if it was financed
    // for part of the month.
    const Date last = m.empty() ? r.last_day : Date::ymd(next.year(), next.month(), 1) - 1;
    const Date end = mo.end;
    const bool master = mo.master;
    if (!mo.fomc || (!end.empty() && end < last)) return err(r, 114, named());
    if (!amb(r)) {
        if (!master) err(r, 115, named());
    } else if (DEFSKOR_MP(static_cast<int>(attach), r.CYEARMONTH) != 2) {
        err(r, 368, named());
    }
}

// ---- the licences

bool PCRTLIC(Reception& r) {
    dbf::Area* lic = book_area("LIC");
    // Without LIC there is nothing to copy, and this is not a failure.
    if (!lic) return true;
    const bool boxed = term::installed();
    if (boxed) ui::PSOOB("Ждите... | Идет создание временного файла TLIC.DBF"_cp);
    const std::string folder = shell::folders().tmp;
    const std::string file = folder + "TLIC.DBF";
    const std::vector<dbf::FieldInfo> fields = lic->structure();
    bool ok = false;
    // TLIC from an earlier reception is open exclusively, so it is closed before its file is
    // created again. The selected area is remembered and restored after the copy, because use
    // changes the selection.
    ws().close("TLIC");
    const int cur = ws().selected();
    if (dbf::Table::create(file, fields)) {
        ws().select(0);
        dbf::Area* t = ws().use(file, "TLIC", dbf::kExclusive);
        if (t) {
            ok = true;
            dbf::KeepPlace keep(lic);
            lic->set_order(0);
            for (bool more = lic->top(); more && ok; more = lic->skip()) {
                // Deleted rows and those of other МО are left out, so the licence search needs no
                // МО number in its key.
                if (lic->deleted() || fld::n(lic, "NPPLPU") != r.lpu) continue;
                ok = t->append();
                // Fields are copied by position, which works because the copy was created from the
                // same structure; positions count from 1.
                for (std::size_t i = 0; ok && i < fields.size(); ++i)
                    ok = t->put(static_cast<int>(i + 1), lic->field(static_cast<int>(i + 1)));
                ok = ok && t->commit();
            }
            // CHLICENZ builds its search key in this order: tariff number, two-character purpose,
            // beginning date. A change of this expression must be repeated there.
            ok = ok && t->order_create(folder + "TLIC1.NTX", "STR(NppDoctor)+Purpose+DTOS(DtBegin)");
            if (ok) {
                t->order_clear();
                ok = t->order_add(folder + "TLIC1.NTX");
                t->set_order(1);
            }
        }
    }
    ws().select(cur);
    if (boxed) ui::XPWCLOSE();
    // A copy that is incomplete or has no index is closed, so that CHLICENZ does not judge tariffs
    // by it.
    if (!ok) ws().close("TLIC");
    return ok;
}

void CHLICENZ(Reception& r, RecordState& s) {
    dbf::Area* tlic = book_area("TLIC");
    if (!tlic || r.NVID > 3 || s.DDATE_END.empty()) return;
    // Skips dispensary records whose specialty is DISP_SPEC, and those whose specialist comes from
    // another МО, whose licences are not in the copy.
    if (poly(r) && n("DISP_TYP") != 0 && (n("COD_SPEC") == n("DISP_SPEC") || n("LPU_REF") != 0)) return;
    const long spec = n("COD_SPEC");
    // The specialty's row and the place's kind of care, kept per code (see BookMemo).
    struct Doctor {
        bool found = false;
        std::string name;
        long typed = 0, funicum = -1, npp = 0;
    };
    static BookMemo<long, Doctor> doctors;
    const Doctor& doctor = doctors.get(spec, [spec] {
        Doctor out;
        if (dbf::Area* doc = book_area("DOC"); doc && doc->order_count() >= 1) {
            dbf::KeepPlace keep(doc);
            doc->set_order(1);
            if (!doc->seek(Value(str(Num(spec), 4)))) return out;
            out = {true, text::rtrim(get(doc, "NAME").text()), fld::n(doc, "TYPED"), fld::n(doc, "FUNICUM"),
                   fld::n(doc, "NPP")};
        }
        return out;
    });
    if (!doctor.found) return;
    const std::string& name = doctor.name;  // the memo is not asked again in this control
    const long typed = doctor.typed, funicum = doctor.funicum, npp = doctor.npp;
    static BookMemo<long, long> places;
    const long pl = place();
    const long place_funicum = places.get(pl, [pl] {
        // A place not found keeps -2, apart from the -1 that stands for a specialty without a row.
        long out = -2;
        if (dbf::Area* plac = book_area("PLAC"); plac && plac->order_count() >= 1) {
            dbf::KeepPlace keep(plac);
            plac->set_order(1);
            if (plac->seek(Value(str(Num(pl), 2)))) out = fld::n(plac, "FUNICUM");
        }
        return out;
    });
    // The licence is tested only where the place and the specialty agree on FUNICUM; a
    // disagreement raises no error here.
    if (place_funicum != funicum) return;

    const std::string M = s.rule_month;
    const Date on = s.DDATE_END;
    // The copy's index writes the tariff number in the width of its field.
    const int np = tlic->field_pos("NPPDOCTOR");
    const int w = np ? tlic->structure()[static_cast<std::size_t>(np - 1)].len : 10;
    const std::string tariff = str(Num(spec), w);
    const bool spec_tar = has(s.CPARAM_EX, "SPEC_TAR");
    RowKey row_key = [w](dbf::Area* a) { return str(fld::num(a, "NPPDOCTOR"), w) + text::padr(fld::text(a, "PURPOSE"), 2); };
    // The row found for a slot (its tariff and slot, whatever its dates) and whether it is valid.
    struct Found {
        bool row = false, valid = false;
        Date beg, end;
    };
    // The licence copy is made before the control and not written after: its rows are kept per key and month.
    static BookMemo<std::string, Found> rows;
    auto find = [&](const std::string& slot) {
        const std::string key = tariff + slot;
        // The memo's key is made in one text kept from call to call (only its bytes matter).
        static std::string memo_key;
        memo_key.assign(key).append(1, '|').append(M);
        Found out = rows.get(memo_key, [&] {
            Found row;
            dbf::KeepPlace keep(tlic);
            tlic->set_order(1);
            // The month is six characters of an eight-character date, so the seek matches a row
            // beginning in that month. Otherwise it stops at the next larger key, and one step
            // back gives the latest earlier row. With beginnings 20230101 and 20240515, month
            // 202405 finds the second and 202403 the first.
            if (!dbf::seek_in(tlic, 1, Value(key + M), true)) tlic->skip(-1);
            // The step back may leave the table or land on another tariff or slot, so the key
            // without its date is compared again.
            if (tlic->eof() || tlic->bof() || row_key(tlic) != key) return row;
            row.row = true;
            row.beg = fld::date(tlic, "DTBEGIN");
            row.end = fld::date(tlic, "DTEND");
            return row;
        });
        // Validity depends on the record's end date while the memo is kept by month, so it is
        // worked out on the copy at each call and not stored.
        out.valid = out.row && !out.beg.empty() && out.beg <= on && (out.end.empty() || out.end >= on);
        return out;
    };
    // The texts of a refused tariff are made only when one is refused.
    auto who = [&] { return name + "(" + cp(typed == 0 ? "взр" : "дет") + cp(") (код ") + str(Num(npp), 4); };
    auto when = [&] { return ", " + month_text(M, M.substr(0, 4)) + ", " + std::to_string(on.year()); };
    auto refuse = [&](const std::string& key, long kind, const std::string& purpose, const std::string& text) {
        // The error is raised for each record, but a tariff enters the reception's list once per
        // key.
        const bool known = std::any_of(r.refused_tariffs.begin(), r.refused_tariffs.end(),
                                       [&](const RefusedTariff& t) { return t.key == key; });
        if (!known) r.refused_tariffs.push_back({static_cast<int>(kind), purpose, text, key});
    };
    const std::string kval = text::alltrim(text_of("KVAL"));
    if (poly(r) && funicum == 1 && kval.empty()) {
        // With KVAL empty, a licence in either the blank slot or the "Ф " slot is enough. The
        // refusal below is keyed by the tariff alone, so it is listed once whatever the month.
        if (find("  ").valid || find(cp("Ф ")).valid) return;
        err(r, spec_tar ? 1779 : 1778);
        refuse(text::alltrim(tariff), funicum, "", who() + ")" + when());
        return;
    }
    // Two blanks are the slot of a tariff without a purpose. PURPOSE is used for beds and for
    // polyclinic records with FUNICUM 2, and the text is padded to two characters to fit the
    // index.
    std::string slot = "  ";
    if (poly(r) && funicum == 2) slot = text::padr(f("PURPOSE").text(), 2);
    else if (poly(r)) slot = funicum == 1 && kval == cp("Ф") ? cp("Ф ") : "  ";
    else if (stac(r)) slot = text::padr(f("PURPOSE").text(), 2);
    const Found found = find(slot);
    if (found.valid) return;
    err(r, s.LKSG ? 1777 : spec_tar ? 1779 : 1778);
    std::string kind_text;
    if (slot != "  ") {
        if (stac(r)) kind_text = text::alltrim(slot) + (funicum == 4 ? cp("С") : "");
        else if (funicum == 2) kind_text = cp(text::alltrim(slot) == cp("Д") ? "ДС" : "СД");
        else kind_text = cp("Фельдш.помощь");
        kind_text = ", " + kind_text;
    }
    std::string H;
    if (found.row) {
        const YearMonth m = YearMonth::parse(M), nx = m.plus(1);
        const Date first = Date::ymd(m.year(), m.month(), 1), last = Date::ymd(nx.year(), nx.month(), 1) - 1;
        // The allowed days are added only when the licence covers part of the month. For 202405, a
        // beginning on 10.05.2024 and no end, the text gives 10.05.2024 to 31.05.2024. A licence
        // that ended before the month adds nothing.
        const bool late_start = found.beg > first && found.beg <= last;
        const bool early_end = !found.end.empty() && found.end >= first && found.end < last;
        if (late_start || early_end)
            H = cp(" (разрешено с ") + dt(std::max(found.beg, first)) + cp(" по ") +
                dt(found.end.empty() ? last : std::min(found.end, last)) + ")";
    }
    // The key includes the slot and the month, so the same tariff refused in two months is listed
    // twice.
    refuse(tariff + slot + M, funicum, slot,
           who() + (spec_tar ? cp(", спец.тар.") : "") + ")" + kind_text + when() + H);
}

}  // namespace tarvel::intake::controls
