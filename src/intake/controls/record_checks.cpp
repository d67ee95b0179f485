/*
 * Checks a record's fields group by group: the person, specialty and age, dates, outcome, care
 * days, referral and per-capita signs. The functions read the current source row through short
 * accessors and the flags and rule dates already placed in RecordState, so the period steps must
 * have run before them. Findings go out as numbered errors, as warnings added to CERRVARNING, or
 * as notes of corrected fields added to CERREDIT. Which rule applies often depends on two
 * different months, the reception's period and the record's own rule month, and these must not be
 * exchanged. Lookups in reference books put the book's position back afterwards.
 */
#include "intake/controls/record_checks.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "intake/controls/ages.hpp"
#include "intake/controls/bed_index.hpp"
#include "intake/controls/hightech.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/patient.hpp"
#include "intake/controls/references.hpp"
#include "intake/controls/region.hpp"
#include "intake/reception/periods.hpp"
#include "platform/dbf/place.hpp"

namespace tarvel::intake::controls {

using region::among;

// Tests a value against a comma-separated list of numbers and closed ranges. With "5,18-20" and
// 19, the part "5" gives 5 to 5 and fails, then "18-20" gives 18 to 20 and matches. An empty list
// matches nothing.
bool in_ranges(const std::string& list, long v) {
    std::size_t from = 0;
    while (from <= list.size()) {
        const auto comma = list.find(',', from);
        const std::string part = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // The first dash separates the bounds, so negative numbers cannot be written: "-5" reads
        // as 0 to 5, since an empty lower bound converts to 0.
        const auto dash = part.find('-');
        const long lo = std::atol(part.substr(0, dash).c_str());
        const long hi = dash == std::string::npos ? lo : std::atol(part.substr(dash + 1).c_str());
        // A blank part converts to 0 to 0 and would match the value 0, hence the test for text.
        if (!text::alltrim(part).empty() && v >= lo && v <= hi) return true;
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return false;
}

namespace {

// The МО's start in the register valid at a date.
Date mo_start(int lpu, Date date) {
    // The key holds the date as well as the МО, because the start found is the one valid at that
    // date.
    static BookMemo<std::pair<int, Date>, Date> known;
    return known.get({lpu, date}, [&] { return DEFLPU_BE(lpu, date).first; });
}

// The reception's МО in the register `LPU`: a field of its row (nil when the book or the row is missing).
Value mo_field(const Reception& r, std::string_view name) {
    dbf::Area* a = book_area("LPU");
    if (!a || a->order_count() < 1) return Value();
    dbf::KeepPlace keep(a);
    a->set_order(1);
    return a->seek(Value(str(Num(r.lpu), 4))) ? fld::get(a, name) : Value();
}
bool mo_fund_holder(const Reception& r) { return mo_field(r, "MASTER").num().to_int() != 0; }

// A date is "empty" for the checks when it is blank or the day 30.12.1899.
bool no_date(Date x) { return x.empty() || x == Date::ymd(1899, 12, 30); }

std::string dates_comment() {
    return "(Date_Beg=" + shown("DATE_BEG") + ", Date_End=" + shown("DATE_END") + ")";
}

// The specialty row of the record (`DOC` by `COD_SPEC`).
struct Spec {
    // Tells a missing book or row from a row whose numbers are really zero.
    bool found = false;
    // A sex of 2 means no restriction: specialty_sex_age skips the comparison for it.
    long sex = 2, typed = 0, prmp2 = 0, prvs4 = 0, npp = 0;
    std::string purpose, tags;
};
Spec spec_row() {
    static BookMemo<long, Spec> known;
    const long spec = n("COD_SPEC");
    return known.get(spec, [spec] {
        Spec out;
        dbf::Area* a = book_area("DOC");
        if (!a || a->order_count() < 1) return out;
        dbf::KeepPlace keep(a);
        a->set_order(1);
        if (!a->seek(Value(str(Num(spec), 4)))) return out;
        out.found = true;
        out.npp = fld::n(a, "NPP");
        // A book without the SEX column restricts nobody, so the value falls back to 2 and not to
        // 0, which would stand for women.
        out.sex = a->field_pos("SEX") ? fld::n(a, "SEX") : 2;
        out.typed = fld::n(a, "TYPED");
        out.prmp2 = fld::n(a, "PRMP2");
        out.prvs4 = fld::n(a, "PRVS4");
        out.purpose = fld::trim(a, "PURPOSE");
        out.tags = fld::trim(a, "PARAM_EX");
        return out;
    });
}

bool appeal() { return n("OBR_VIS") != 0; }
bool dialysis_service() { return n("DETAIL") == 3; }

}  // namespace

// ---- fund-holding of dispensary records

void dispensary_fund_holder(Reception& r, RecordState&) {
    // A fund-holding МО passes for every dispensary type; the exemptions below concern the others.
    // Types without a branch, such as 5, raise nothing.
    if (mo_fund_holder(r)) return;
    const long typ = n("DISP_TYP"), mo = r.lpu;
    using namespace region;
    if (typ == 1 || typ == 9) {
        // The exemption needs both the МО and the period: kMo63 gets 449 in 202404 and passes from
        // 202405.
        if (!(mo == kMo63 && from(r, "202405"_ym))) err(r, 449);
    } else if (typ == 8) {
        if (mo != kMo63) err(r, 1690);
    } else if (typ == 10) {
        err(r, 2055);
    } else if (typ == 2 || typ == 7) {
        if (!(mo == kMo55 && from(r, "202303"_ym))) err(r, 1668);
    } else if (typ == 3 || typ == 4) {
        // Each of the two types has its own exempt МО and starting period, so an exemption for
        // type 3 does not help type 4.
        const bool exempt = (typ == 4 && mo == kMo55 && from(r, "202303"_ym)) ||
                            (typ == 3 && mo == kMo63 && from(r, "202409"_ym));
        if (!exempt) err(r, 1691);
    }
}

// ---- the per-capita sign

void MUT_FD(Reception& r, RecordState& s) {
    // The sign is a matter of polyclinic records at places 1 and 2 with LMASTER2 set. This
    // function writes 1 or leaves the field as it came; it does not write 0.
    if (!poly(r) || (place() != 1 && place() != 2) || !s.LMASTER2) return;
    const long typ = n("DISP_TYP");
    bool within = false;
    if (before(r, "202211"_ym)) {
        const bool flags = s.LNEOTLOG || s.health_centre || s.LKDC || s.LDIAL || s.LEKO_STEP5 || s.caop ||
                           s.LCOVID19 || s.LREABIL2;
        // An extra visit rules the sign out, except from 202201 for a record whose type is outside
        // 1 to 8.
        const bool vb_ok = !s.extra_visit || (from(r, "202201"_ym) && !(typ >= 1 && typ <= 8));
        within = !flags && typ != 9 && vb_ok;
    } else {
        const bool flags = s.LNEOTLOG || s.health_centre || s.extra_visit || s.LKDC || s.LDIAL || s.LEKO_STEP5 ||
                           s.caop || s.LCOVID19 || s.LREABIL2 || s.LDN2 || s.LPULMO || s.LOPHTHAL ||
                           (s.LSCHOOL_DIAB && rule_month_of(s) >= "202309"_ym);
        // From 202211 the flags matter for type 0 alone, and types 1 to 8 stop with 202301: a type
        // 3 record gets the sign in 202212 and no longer in 202301.
        within = typ < 9 && ((typ == 0 && !flags) || (typ >= 1 && typ <= 8 && before(r, "202301"_ym)));
    }
    if (within) put("MUT_FD", Value(Num(1)));
}

// ---- КСГ fields of records that are no beds

void clear_ksg_fields(Reception& r, RecordState& s) {
    const auto tail = ". Поле запоняется только при оплате МП, оказанной в стационаров всех типов, по КСГ"_cp;
    // Either field being filled clears both under one note. The note has to be built before the
    // zeros are written, because shown() reads the field as it stands.
    if (n("KPG") != 0 || n("KSG") != 0) {
        s.CERREDIT += r.CREDSTR + cp("Очищены поля KPG и(или) KSG (было KPG=") + shown("KPG") + ", KSG=" +
                      shown("KSG") + cp("). Поля запоняются только при оплате МП, оказанной в стационаров всех типов, по КСГ");
        put("KPG", Value(Num(0)));
        put("KSG", Value(Num(0)));
    }
    if (n("MODEL_ID") != 0) {
        s.CERREDIT += r.CREDSTR + cp("Очищено поле MODEL_ID (было MODEL_ID=") + shown("MODEL_ID") + ")" + tail;
        put("MODEL_ID", Value(Num(0)));
    }
    // Tested as a Num because a coefficient may be a fraction, which a whole number would round
    // away.
    if (!f("KZ").num().is_zero()) {
        s.CERREDIT += r.CREDSTR + cp("Очищено поле KZ (было KZ=") + text::alltrim(shown("KZ")) + ")" + tail;
        put("KZ", Value(Num(0)));
    }
    if (!f("KOEF_UP").num().is_zero()) {
        s.CERREDIT += r.CREDSTR + cp("Очищено поле Koef_Up (было Koef_Up=") + text::alltrim(shown("KOEF_UP")) + ")" + tail;
        put("KOEF_UP", Value(Num(0)));
    }
}

// ---- patient and representative, birth date

void patient(Reception& r, RecordState& s) {
    // One filled representative field is enough, even a DATE_P that cannot be read as a date.
    // SEX_P counts when it is not 0, since 0 is also the code for a woman and so cannot show that
    // the field was filled.
    s.LPREDST = !blank_field("FAM_P") || !blank_field("IM_P") || !blank_field("OT_P") || !d("DATE_P").empty() ||
                !bad_date("DATE_P").empty() || n("SEX_P") != 0;
    const Date birth = d("DATE");
    if (s.LPREDST) {
        const std::string fam = t("FAM_P"), im = t("IM_P"), ot = t("OT_P");
        // With representative data the patient's own name fields must be blank; one filled name
        // raises 507.
        if (!blank_field("FAMILY") || !blank_field("NAME") || !blank_field("FATHER"))
            err(r, 507, cp("(данные представителя: ") + fam + " " + im + " " + ot + ", " + shown("DATE_P") + ", " +
                            (n("SEX_P") == 0 ? cp("жен") : cp("муж")) + ")");
        // The age limit for using representative data is six months before 202203 and two months
        // from then on, reached on the day itself: a child born 10.01.2022 with DDATE_END0 of
        // 10.03.2022 gets 1859.
        if (!no_date(birth) && !s.DDATE_END0.empty()) {
            if (s.CYM2 < "202203" && s.DDATE_END0 >= add_months(birth, 6)) err(r, 3);
            if (s.CYM2 >= "202203" && s.DDATE_END0 >= add_months(birth, 2)) err(r, 1859);
        }
        PCHECKFIO2(r, s, fam, im, ot, sex_of("SEX_P"));
        FCHECKSEX(r, f("SEX_P"), false);
        const Date dp = d("DATE_P");
        // Unreadable text is asked for first, so that the error can show what was written; an
        // empty date or 30.12.1899 gives the same code without a comment.
        if (const std::string bad = bad_date("DATE_P"); !bad.empty()) {
            err(r, 4, "(Date_P='" + bad + "')");
        } else if (no_date(dp)) {
            err(r, 4);
        } else if (!no_date(birth) && birth.year() - dp.year() < 14) {
            // Calendar years are compared, not full ages: for a child born in 2024 a
            // representative born in 2010 passes, and one born in 2011 gives 13 and the error.
            err(r, 5, cp("Разница в возрасте у представителя и пациента не должна быть меньше 14 лет. (Date_P=") +
                          shown("DATE_P") + ")");
        }
        PCHDOST(r, s, "DOST_P", fam, im, ot, dp);
        PCHECKNOVOR(r, s);
    } else {
        const std::string fam = t("FAMILY"), im = t("NAME"), ot = t("FATHER");
        PCHECKFIO2(r, s, fam, im, ot, sex_of("SEX"));
        PCHDOST(r, s, "DOST", fam, im, ot, birth);
        // Without a representative the newborn sign must be exactly "0"; a blank field is refused
        // too, since the text is compared and not a number.
        if (trim_blanks(text_of("NOVOR")) != "0") err(r, 248, "(Novor=" + shown("NOVOR") + ")");
    }
    const Date post = d("DATE_POST");
    if (const std::string bad = birth.empty() ? bad_date("DATE") : std::string(); !bad.empty()) {
        err(r, 62, "(Date='" + bad + "')");
    } else if (no_date(birth)) {
        err(r, 62);
    } else if (const int birth_year = birth.year(), post_year = post.year();
               !post.empty() && birth_year < post_year - 130) {
        // Years are compared without months. With DATE_POST in 2024, a birth year of 1893 is
        // refused, 1894 to 1923 bring the warning below, and 1924 passes.
        err(r, 63);
    } else if (!post.empty()) {
        if (birth > post) err(r, 64);
        else if (post_year - birth_year > 100)
            s.CERRVARNING += r.CREDSTR + cp("Подозрительная дата рождения '") + shown("DATE") + "'";
    }
}

// ---- СНИЛС, case history, high-tech fields

namespace {
// `CHSTRNUM`: after removing every "0" and every character of "-/\." something remains, made of digits,
// Russian and Latin letters only.
bool case_number_ok(const std::string& v) {
    // The search goes byte by byte, so it relies on cp() giving one byte for each Russian letter.
    static const std::string russian = cp("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    // The characters that remain are tested where they stand, without gathering them.
    bool any = false;
    for (char c : v) {
        // Zeros and separators are skipped without setting the result, so "00-0" fails for having
        // nothing left, while "12/0" passes on its 1 and 2.
        if (std::string_view("0-/\\.").find(c) != std::string_view::npos) continue;
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              russian.find(c) != std::string::npos))
            return false;
        any = true;
    }
    return any;
}
}  // namespace

void snils_history_hmp(Reception& r, RecordState& s) {
    // A blank СНИЛС is accepted here. The check number is tested after the form, so a wrong length
    // gives 60 and not 61.
    if (const std::string snils = t("SNILS"); !snils.empty()) {
        if (!_FPERS_NUM(snils)) err(r, 60, "(Snils='" + snils + "')");
        else if (!_CHECKPF(snils)) err(r, 61, "(Snils='" + snils + "')");
    }
    const std::string nh = t("NHISTORY");
    if (nh.empty()) err(r, 272);
    else if (!case_number_ok(nh)) err(r, 402, "(NHistory=" + nh + ")");

    const long detail = n("DETAIL");
    const bool id = n("HMP_ID") != 0, vid = !blank_field("VID_HMP"), metod = n("METOD_HMP") != 0;
    // The comment is made only for an error raised.
    auto hc = [] {
        return " (Vid_HMP='" + t("VID_HMP") + ", Metod_HMP=" + text::alltrim(shown("METOD_HMP")) +
               ", HMP_Id=" + text::alltrim(shown("HMP_ID")) + ")";
    };
    const bool month2024 = rule_month_of(s) >= "202401"_ym;
    // High-tech fields belong to stationary records with PURPOSE "К" or, from rule month 202401,
    // with whatever purpose. With DETAIL 3 neither branch runs and the fields go unexamined.
    if (stac(r) && (trim_blanks(text_of("PURPOSE")) == "К"_cp || month2024) && detail != 3) {
        // The three fields stand together: none filled ends the check quietly, and one or two
        // filled raise 537.
        if (!id && !vid && !metod) return;
        if (!(id && vid && metod)) return err(r, 537);
        // A missing book leaves found false and so ends in 545, like an unknown identifier.
        dbf::Area* a = book_area("HMP");
        bool found = false;
        std::string row_vid;
        long row_metod = 0, row_model = 0;
        if (a && a->order_count() >= 1) {
            dbf::KeepPlace keep(a);
            a->set_order(1);
            if ((found = a->seek(Value(str(Num(n("HMP_ID")), 4))))) {
                row_vid = fld::text(a, "VID_HMP");
                row_metod = fld::n(a, "METOD_HMP");
                row_model = fld::n(a, "MODEL_HMP");
            }
        }
        if (!found) return err(r, 545, "(HMP_Id=" + shown("HMP_ID") + ")");
        // The row found by HMP_ID must repeat the record's kind and method. The first difference
        // ends the function, so the diagnosis and specialty checks below see a matching row.
        if (text::rtrim(row_vid) != text::rtrim(text_of("VID_HMP"))) return err(r, 546);
        if (row_metod != n("METOD_HMP")) return err(r, 547);
        // SEEKHMP_MKB and SEEKHMP_SPC are called when a rule month is known, the second also
        // needing a stay type other than 0.
        if (!s.rule_month.empty()) {
            SEEKHMP_MKB(r, s, row_model);
            if (s.stay_type != 0) SEEKHMP_SPC(r, s, s.stay_type);
        }
    } else if ((id || vid || metod) && detail != 3) {
        err(r, month2024 ? 1968 : 544, hc());
    }
}

// ---- specialty, sex and age

namespace {

// The bed on which a dialysis service was given: the bed of the hospitalisation (slot 19) whose `GUID1`
// (element 8) is the service's `GUID3`, with its speciality's `TYPED` (element 13, -1 when the speciality is
// not known), `DATE_BEG` (14) and `DATE_END` (15); none when the stay has no such bed.
struct ServiceBed {
    long typed = -1;
    Date beg, end;
};
std::optional<ServiceBed> service_bed(const RecordState& s) {
    const std::string guid3 = text::alltrim(text_of("GUID3"));
    // Without this test a blank GUID3 would be searched for among the beds like a real one.
    if (guid3.empty()) return std::nullopt;
    const Value beds = s.AHISTORY.at(19);
    const std::size_t i = bed_index(beds).of_guid1(guid3);
    if (i == 0) return std::nullopt;
    const Value b = beds.at(i);
    return ServiceBed{static_cast<long>(b.at(13).num().to_int()), b.at(14).date(), b.at(15).date()};
}
Date service_bed_start(const RecordState& s) {
    const auto bed = service_bed(s);
    // An empty date stands for no bed as well as for a bed without a start; the age check then
    // falls back to DATE_BEG.
    return bed ? bed->beg : Date{};
}

// A dialysis service record of a bed of a stay (round-the-clock or day).
bool bed_dialysis_service() {
    const long usl = n("USL_OK");
    return dialysis_service() && (usl == 1 || usl == 2);
}

const std::string& adult_or_child(long typed) { return cp(typed == 1 ? "дет" : "взр"); }

}  // namespace

// Compares the patient's sex and age with the specialty and with the age tags of the record. The
// age is taken at a date that depends on the kind of record, and the error code is chosen by the
// same kinds, so a change in one choice usually concerns the other.
void specialty_sex_age(Reception& r, RecordState& s) {
    const Spec sp = spec_row();
    if (!sp.found) {
        // Without the specialty row there is nothing to compare with, so the function marks the
        // place invalid and stops.
        s.place_valid = false;
        return err(r, 40, "(Cod_Spec=" + shown("COD_SPEC") + ")");
    }
    if (sp.sex != 2 && sp.sex != n("SEX")) err(r, 41);
    const Date birth = d("DATE");
    const bool cym_2408 = s.CYM2 >= "202408", cym_2308 = s.CYM2 >= "202308";
    const long usl = n("USL_OK");
    // The code of an age rule by the record's kind: {from 202408, before period 202308, обращение,
    // dialysis service with USL_OK 3, other dialysis service, else}.
    auto code = [&](std::array<int, 6> c) {
        // The record's own month is tested before the reception's period. With CYM2 202312, a
        // reception period of 202401 and OBR_VIS 1, the first two tests fail and the third entry
        // is taken, for example 2026 for {AGE=.
        if (cym_2408) return c[0];
        if (before(r, "202308"_ym)) return c[1];
        if (appeal()) return c[2];
        if (dialysis_service()) return usl == 3 ? c[3] : c[4];
        return c[5];
    };
    if (n("DISP_TYP") == 0 && !no_date(birth)) {
        // The date the age is counted at: DATE_POST from rule month 202408, and from period 202308
        // also for OBR_VIS records and dialysis with USL_OK 3. Other dialysis services from that
        // period use the start of their bed. What remains uses DATE_BEG.
        Date on;
        if (cym_2408) on = d("DATE_POST");
        else if (from(r, "202308"_ym) && (appeal() || (dialysis_service() && usl == 3))) on = d("DATE_POST");
        else if (const Date bed = service_bed_start(s); from(r, "202308"_ym) && dialysis_service() && !bed.empty())
            on = bed;
        else on = d("DATE_BEG");
        if (!on.empty()) {
            const int actual = FCALAGE(birth, on);
            int age = actual;
            const long days = on - birth;
            using namespace region;
            // Two exemptions let patients of 18 to 20 be treated as children: the oncology one
            // asks for the МО, the diagnosis tag and a listed specialty, the other for kMo55 and
            // particular periods at the end of 2023.
            const bool onco = (r.lpu == kMo55 || r.lpu == kMo164) && s.CYM2 >= "202402" &&
                              has(s.CPARAM_EXMKB, "{AGE_ONCO=18-20}") &&
                              (among(kOncoPrmp2, sp.prmp2) || among(kOncoPrvs4, sp.prvs4));
            const bool mo55 = r.lpu == kMo55 && sp.prmp2 == 18 &&
                              ((r.CYEARMONTH == "202311" && r.LFILE_KORR) || r.CYEARMONTH == "202312");
            // Lowering the age to 17 keeps a 19-year-old from the child-specialty error, while
            // actual stays 19 for the DET test. There counted is 17, so from rule month 202408
            // DET=0 gives 2167.
            if (r.nKind == 1 && age >= 18 && age <= 20 && (onco || mo55)) age = 17;
            long counted = age;
            const std::string& tags = s.CPARAM_EX;
            const std::array<int, 6> day_codes{2162, 1548, 2029, 2030, 2031, 1980};
            bool ended = false;
            // The branches exclude one another: an {AGE= or {DAY= tag replaces the specialty's own
            // adult or child rule, so that rule is reached only without them.
            if (has(tags, "{AGE=")) {
                if (!in_ranges(tag_value(tags, "{AGE="), age)) err(r, code({2161, 1547, 2026, 2027, 2028, 1979}));
            } else if (has(tags, "{AGE")) {
                // Another tag starting with {AGE switches off the remaining age tests, including
                // {-DAY= and DET.
                ended = true;
            } else if (has(tags, "{DAY=")) {
                // The count is now in days, which for a patient of 18 to 20 years lies far above
                // 18; the DET test below therefore treats such a patient as an adult.
                counted = days;
                const YearMonth p = period(r);
                // The exemption covers first-kind records (resubmission kind 0) of a rule month
                // earlier than the period, and the list of periods skips 202409.
                const bool exempt = r.NVID == 4 && r.lpu == kMo164 && n("COD_SPEC") == kAmbulanceSpec164 &&
                                    s.resub_kind == 0 && rule_month_of(s) < p &&
                                    ((p >= "202403"_ym && p <= "202408"_ym) || p == "202410"_ym);
                if (!in_ranges(tag_value(tags, "{DAY="), days) && !exempt) err(r, code(day_codes));
            } else if (sp.typed == 1 && age >= 18) {
                err(r, code({2163, 1545, 2014, 2015, 2016, 1978}));
            } else if (cym_2308 && sp.typed == 0 && age < 18) {
                const long npp = sp.npp;
                // Urgent care widens the list of adult specialties open to children, but two of
                // its entries begin later: 1022 with rule month 202403 and 1149 with period
                // 202405.
                const bool urgent = usl == 1 && n("FOR_POM") == 1 && among(kUrgentAdultForChildren, npp) &&
                                    (npp != 1022 || rule_month_of(s) >= "202403"_ym) &&
                                    (npp != 1149 || from(r, "202405"_ym));
                const bool exempt = among(kAdultForChildren, npp) || urgent ||
                                    (from(r, "202401"_ym) && npp == 1041) ||
                                    (rule_month_of(s) >= "202408"_ym && npp == 1456) || sp.purpose == "28";
                if (!exempt) {
                    // The cases come in the same order as in code(), without an entry for periods
                    // before 202308, as this branch needs a rule month from 202308 on.
                    const int c = cym_2408 ? 2164 : appeal() ? 2018 : dialysis_service() ? (usl == 3 ? 2019 : 2020) : 2017;
                    err(r, c, usl == 1 ? "(For_Pom=" + shown("FOR_POM") + ")" : std::string());
                }
            }
            if (!ended) {
                // The opposite of {DAY=: an age in days inside the list is the error. It is tested
                // in addition to the branch taken above.
                if (has(tags, "{-DAY=")) {
                    counted = days;
                    if (in_ranges(tag_value(tags, "{-DAY="), days)) err(r, code(day_codes));
                }
                // DET must agree with the true age below 18 and from 21 on. Between them it
                // follows the counted age, so an exemption that made the patient 17 asks for DET=1
                // and an ordinary 19-year-old for DET=0.
                if (cym_2408) {
                    const long det = n("DET");
                    if (actual >= 21 && det == 1) err(r, 2165, "(Det=1)");
                    else if (actual < 18 && det == 0) err(r, 2166, "(Det=0)");
                    else if (actual >= 18 && actual <= 20) {
                        if (counted < 18 && det == 0) err(r, 2167, "(Det=0)");
                        else if (counted >= 18 && det == 1) err(r, 2168, "(Det=1)");
                    }
                }
            }
        }
    }
    // A profile of 2 accepts both kinds of specialty; 0 accepts adult ones and 1 children's.
    if (s.LKDC && r.age_profile != 2 && r.age_profile != sp.typed)
        err(r, r.age_profile == 0 ? 488 : 489,
            cp(": следовательно для оплаты мед.услуги можно применять только ") +
                (r.age_profile == 0 ? cp("взрослый") : cp("детский")) + cp(" тариф"));
    // A dialysis service is paid by the adult or the children's tariff of the bed it was given on.
    if (before(r, "202308"_ym) && bed_dialysis_service())
        if (const auto bed = service_bed(s); bed && bed->typed >= 0 && bed->typed != sp.typed)
            err(r, 1185, cp("(на записи по услуге диализа - '") + adult_or_child(sp.typed) +
                             cp("', на койке, на которой она выполнялась - '") + adult_or_child(bed->typed) + "')");
}

// ---- the doctor's identifier

void doctor_id(Reception& r, RecordState& s) {
    const std::string id = t("IDDOCT");
    const long otk = n("P_OTK");
    if (id.empty()) {
        // The identifier may be blank with DETAIL 2, for role 2, and for role 1 when P_OTK is 1.
        if (n("DETAIL") != 2 && !(s.record_role == 1 && otk == 1) && s.record_role != 2) err(r, 281);
        return;
    }
    // With P_OTK equal to 1 these two roles must carry no identifier, so a filled one is refused
    // before its form is looked at.
    if (s.record_role == 2 && otk == 1) return err(r, 985);
    if (s.record_role == 1 && otk == 1) return err(r, 1572);
    // The form is a small Latin "s" followed by a СНИЛС; blanks between them are trimmed, and then
    // the 11 digits and the check number are tested in turn.
    if (id[0] != 's') return err(r, 373);
    const std::string rest = text::alltrim(id.substr(1));
    if (!_FPERS_NUM(rest)) return err(r, 282);
    if (!_CHECKPF(rest)) err(r, 283);
}

// ---- the record's dates

void record_dates(Reception& r, RecordState& s) {
    // A date that reads as a date has no bad bytes: bad_date() is asked only of one that reads empty.
    const Date beg = d("DATE_BEG"), end = d("DATE_END");
    if (const std::string bad = beg.empty() ? bad_date("DATE_BEG") : std::string(); !bad.empty()) {
        err(r, 289, "(Date_Beg='" + bad + "')");
    } else if (beg.empty()) {
        err(r, 289);
    } else if (book_area("LPU")) {
        // The МО's inclusion in the register: its start in the register or, where the register holds none
        // for the date, in the register's history, as valid at the rule date (the record's start without it).
        const Date mo_beg = mo_start(static_cast<int>(r.lpu), s.DDATE_END.empty() ? beg : s.DDATE_END);
        if (mo_beg.empty() || mo_beg > beg)
            err(r, 1043, cp("(даты включения МО в справочник ") + mo_beg.dtoc() + ")");
    }
    // A start date that cannot be read lets the function go on, but an end date that cannot be
    // read stops it, because the rules below compare with the end.
    if (const std::string bad = end.empty() ? bad_date("DATE_END") : std::string(); !bad.empty())
        return err(r, 293, "(Date_End='" + bad + "')");
    if (end.empty()) return err(r, 293);
    // An end on the last day of financing still passes. The register is read here merely for the
    // text of the error.
    if (!r.DFIN_END.empty() && end > r.DFIN_END)
        return err(r, 1032, cp("(дата оконч.финансирования МО по ОМС ") + r.DFIN_END.dtoc() +
                                cp(", дата искл.МО из спр.LPU.DBF ") + mo_field(r, "DATE_END").date().dtoc() + ")");
    // The missing start has already raised 289, and comparing an empty date would add misleading
    // errors.
    if (beg.empty()) return;
    const long typ = n("DISP_TYP"), obr = n("OBR_VIS");
    const Date post = d("DATE_POST"), vipis = d("DATE_VIPIS");
    const std::string& tags = s.CPARAM_EX;
    // The rules run in a lambda called at once, so a return ends this group alone and the test
    // after it is still reached.
    [&] {
        if (r.NVID != 4 && beg > end) return err(r, 294);
        if (s.LREABIL2 && beg == end) return err(r, 1890);
        if (s.LSCHOOL_DIAB && beg == end) return err(r, 1959);
        if (before(r, "202308"_ym) && s.record_role == 2 && end != d("VISIT_DATE"))
            return err(r, s.exam_kind == 1 ? 420 : 573);
        // For these polyclinic records from period 202308 the branch settles the matter and
        // returns; the older rules and the length-of-stay warnings further down do not apply.
        if (from(r, "202308"_ym) && poly(r) && place() != 6 && !s.LDIAL) {
            if (typ == 0) {
                if (obr == 0 && beg != end && !s.LREABIL2 && !s.LDN2 && !s.LSCHOOL_DIAB)
                    return err(r, 1981, dates_comment());
                // With OBR_VIS 2 the record is a single day lying within DATE_POST and DATE_VIPIS,
                // both ends included.
                if (obr == 2) {
                    if (beg != end) return err(r, 1982, dates_comment());
                    if (!(post <= end && end <= vipis)) return err(r, 1983);
                }
                return;
            }
            if (n("DETAIL") != 0) {
                if (beg != end) return err(r, 1984, dates_comment());
                // For types 1, 3, 8 and 9 a service may precede DATE_POST and must merely not
                // follow DATE_VIPIS; for other types it must lie between the two.
                const bool late = (typ == 1 || typ == 8 || typ == 3 || typ == 9) ? end > vipis
                                                                                  : !(post <= end && end <= vipis);
                if (late) return err(r, 419);
                if (s.periodicity == 1) {
                    // The usual limit is counted from the first day of the closing month: with
                    // DATE_VIPIS 20.05.2024 a service of 01.05.2023 passes and one of 30.04.2023
                    // gives 1429.
                    const Date first = Date::ymd(vipis.year(), vipis.month(), 1);
                    const long spec = n("COD_SPEC");
                    const Date birth = d("DATE");
                    // For type 8 and this specialty a patient under 40 by calendar years may bring
                    // a service up to 36 months old; from 40 on the ordinary limits below apply.
                    if (typ == 8 && spec == region::kSpecThreeYears && vipis.year() - birth.year() < 40) {
                        if (end < add_months(vipis, -36)) return err(r, 1427);
                    } else if (spec == region::kSpecPreviousYear) {
                        // A whole calendar year back is allowed: with DATE_VIPIS in 2024 the
                        // service may date from 01.01.2023.
                        if (end.year() < vipis.year() - 1) return err(r, 1428);
                    } else if (end < add_months(first, -12)) {
                        return err(r, 1429);
                    }
                } else {
                    const long age = typ == 4 ? n("AGE_DISP") : FCALAGE(d("DATE"), vipis);
                    // Levels other than 1 get two more months. Under two years of age the limit is
                    // thus 1 or 3 months, and from two years 3 or 5: at level 1 and age 5, a
                    // service of 10.01 passes for a DATE_VIPIS of 10.04 and gives 458 for 11.04.
                    const int extra = n("DISP_LEVEL") == 1 ? 0 : 2;
                    if (age < 2 && add_months(end, 1 + extra) < vipis) return err(r, 457);
                    if (age >= 2 && add_months(end, 3 + extra) < vipis) return err(r, 458);
                }
            }
            return;
        }
        if (from(r, "202308"_ym) && r.NVID == 3 && beg != end) return err(r, 1985, dates_comment());
        if (bed_dialysis_service())
            if (const auto bed = service_bed(s)) {
                // The service must lie within its bed's dates. A side whose bed date is empty is
                // not tested, and both errors can be raised for one record.
                if (!bed->beg.empty() && bed->beg > beg)
                    err(r, 835, cp("(дата нач.леч. на койке, на которой проводился диализ, ") + bed->beg.dtoc() + ")");
                if (!bed->end.empty() && bed->end < end)
                    err(r, 836, cp("(дата оконч.леч. на койке, на которой проводился диализ, ") + bed->end.dtoc() + ")");
                return;
            }
        if (poly(r) && place() == 6) {
            if (n("BED_STAT") > 60)
                s.CERRVARNING += r.CREDSTR + cp("Большой период лечения в стационаре при поликлинике - ") +
                                 str(Num(n("BED_STAT")), 6) + cp(" к/дн.");
            return;
        }
        if (stac(r)) {
            const long days = n("BED_STAT");
            const std::string dd = str(Num(days), 6);
            const std::string purpose = t("PURPOSE");
            // A stay beyond 365 days is tested first and hides the shorter limits. It is an error
            // with the tags BEREM or PATHOLOGY=2 and a warning otherwise; the shorter limits of
            // 31, 14 and 21 days give warnings alone.
            if (days > 365) {
                if (has(tags, "BEREM") || has(tags, "PATHOLOGY=2")) err(r, 731, dd + cp(" к/дн.стат."));
                else s.CERRVARNING += r.CREDSTR + cp("Период лечения в стационаре > года -") + dd + cp(" к/дн.");
            } else if (place() != 14 && purpose == cp("К") && days > 31) {
                s.CERRVARNING += r.CREDSTR + cp("Большой период лечения в круглосуточном стационаре -") + dd +
                                 cp(" к/дн.стат.");
            } else if (place() == 14 && purpose == cp("К") && days > 14) {
                s.CERRVARNING += r.CREDSTR + cp("Большой период лечения в реанимации  -") + dd + cp(" к/дн.стат.");
            } else if (purpose == cp("Д") && days > 21) {
                s.CERRVARNING += r.CREDSTR + cp("Большой период лечения в ДС при КС -") + dd + cp(" к/дн.стат.");
            }
        }
    }();
    // Such a service at place 5 must span more than one day.
    if (place() == 5 && has(tags, "{VOICE=1}") && beg == end) err(r, 674);
}

// ---- dental units

void dental_units(Reception& r, RecordState&) {
    // Units are required at place 7 with DISP_TYP 0 and must be zero elsewhere. A negative value
    // therefore gives 77 on a dental record but 1703 on another one.
    const Num uet = f("UET").num();
    const bool dental = place() == 7 && n("DISP_TYP") == 0;
    if (uet.is_zero()) {
        if (dental) err(r, 76);
        return;
    }
    const std::string c = "(UET=" + str(uet, 5, 2) + ")";
    if (!dental) err(r, 1703, c);
    else if (uet < Num(0)) err(r, 77, c);
}

// ---- outcome and interruption

namespace {
struct OutcomeRow {
    bool found = false;
    std::string name;
};
OutcomeRow v012(long usl, long ishod) {
    static BookMemo<std::pair<long, long>, OutcomeRow> known;
    return known.get({usl, ishod}, [&] {
        OutcomeRow out;
        dbf::Area* a = book_area("V012");
        if (!a || a->order_count() < 1) return out;
        dbf::KeepPlace keep(a);
        a->set_order(1);
        // Both numbers are written at fixed widths, 2 and 3, so two different pairs cannot form
        // the same key.
        if (a->seek(Value(str(Num(usl), 2) + str(Num(ishod), 3)))) out = {true, fld::trim(a, "IZNAME")};
        return out;
    });
}
bool prer_row(long code) {
    static BookMemo<long, bool> known;
    return known.get(code, [code] {
        dbf::Area* a = book_area("PRER");
        if (!a || a->order_count() < 1) return false;
        dbf::KeepPlace keep(a);
        a->set_order(1);
        return a->seek(Value(str(Num(code), 2)));
    });
}
}  // namespace

void outcome_interruption(Reception& r, RecordState& s) {
    const long ishod = n("ISHOD"), rslt = n("RSLT"), usl = n("USL_OK"), detail = n("DETAIL"), obr = n("OBR_VIS");
    const long otk = n("P_OTK");
    // Outcome and result codes carry the care conditions in their hundreds; the rules read the rest.
    const long io = ishod % 100, ro = rslt % 100;
    if (ishod == 0) {
        // Stationary records may lack an outcome here, because the comparison with RSLT further
        // down handles them. Role 2 is excused when P_OTK is 1 or there is no result either.
        const bool exempt = stac(r) || s.record_role == 1 || detail == 3 || obr == 2 ||
                            (s.record_role == 2 && (otk == 1 || rslt == 0));
        if (!exempt) err(r, 301);
    } else if (usl != 0) {
        // The outcome must exist for the record's care conditions before it is compared with the
        // result; an unknown pair gives 302 and the rules after it are skipped.
        const OutcomeRow row = v012(usl, ishod);
        if (!row.found) {
            err(r, 302, " " + shown("USL_OK") + " (Ishod=" + shown("ISHOD") + ")");
        } else {
            // The comments are made only for an error raised.
            auto vc = [&] { return "(Ishod=" + shown("ISHOD") + " \"" + row.name + "\")"; };
            // Puts the hundreds back for the message: with base 100 and io 4 the text shows 104.
            auto pair = [&](int base) {
                return "(Ishod=" + str(Num(base + io), 3) + ", Rslt=" + str(Num(base + ro), 3) + ")";
            };
            const bool ps = poly(r) || stac(r);
            const bool p2205 = from(r, "202205"_ym);
            // The first matching rule alone is reported, so the order counts: a stationary record
            // with USL_OK 1, ISHOD 101 and RSLT 105 fits both this rule and the next, and gets
            // 1612.
            if (stac(r) && usl == 1 && ro >= 2 && ro <= 10 && io == 1) err(r, 1612, pair(100));
            else if (stac(r) && usl == 1 && (ro == 5 || ro == 6) && io != 4) err(r, 1634, pair(100));
            else if (ps && usl == 2 && ro >= 2 && ro <= 8 && io == 1) err(r, 1613, pair(200));
            else if (ps && usl == 2 && (ro == 5 || ro == 6) && io != 4 && p2205) err(r, 1882, pair(200));
            else if (r.NVID == 3 && usl == 3 && io != 4) err(r, 1538, vc());
            else if (r.NVID == 3 && usl == 1 && io != 3) err(r, 1591, vc());
            else if (r.NVID == 4 && (ro == 5 || ro == 6) && io != 3) err(r, 1631, pair(400));
            else if (r.NVID == 4 && ro >= 7 && ro <= 14 && io != 2 && p2205) err(r, 1881, pair(400));
            else if (poly(r) && usl == 3 && ro == 13 && io != 5 && p2205) err(r, 1883, pair(300));
            else if (s.record_role == 1) err(r, 422, vc());
            else if (s.record_role == 2 && (otk == 1 || rslt == 0 || io != 6))
                err(r, otk == 1 ? 976 : rslt == 0 ? 977 : s.exam_kind == 1 ? 424 : 578, vc());
            else if (detail == 3) err(r, 814, vc());
            else if (obr == 2) err(r, 894, vc());
        }
    }
    // A stationary record has both codes or neither; neither is how an intermediate bed record
    // looks.
    if (stac(r) && (ishod == 0) != (rslt == 0))
        err(r, 106, "(Ishod=" + shown("ISHOD") + ", Rslt=" + shown("RSLT") + ")");
    const long prer = n("COD_PRER");
    auto pc = [&] { return "(Cod_Pre=" + shown("COD_PRER") + ")"; };
    if (s.bed) {
        // Code 0 is looked up as well, so the book needs a row for it, or a bed without an
        // interruption gets 107.
        if (!prer_row(prer)) err(r, 107, pc());
        else if (prer != 0) {
            if (detail == 3) err(r, 815, pc());
            else if (s.LHMP) err(r, 551, pc());
            else if (s.LDIALSLUCH) err(r, 1364, pc());
            else if (stac(r) && s.LKSG && usl == 1 && ro == 9 && rule_month_of(s) >= "202211"_ym)
                err(r, 1918, "(Rslt=109, " + pc().substr(1));
        }
    } else if (prer != 0) {
        // Outside a bed an interruption code has no place, so a nonzero one is refused without a
        // lookup.
        err(r, 304, pc());
    }
}

// ---- care days

namespace {

// The days and reanimation days of a record's bed: `BED_STAT` (`BED_DAY` in a copy without it) and `BED_REAN`.
std::pair<long, long> bed_days(dbf::Area* a) {
    return {a->field_pos("BED_STAT") ? fld::n(a, "BED_STAT") : fld::n(a, "BED_DAY"), fld::n(a, "BED_REAN")};
}

// The days of the current bed, or, when its hospitalisation has several КСГ beds, those summed over the КСГ
// beds of its case (the entries of slot 17 with its case number, element 8).
std::pair<long, long> stay_days(const RecordState& s, bool own) {
    dbf::Area* a = src();
    const Value beds = s.AHISTORY.at(17);
    if (own || beds.len() <= 1) return bed_days(a);
    const KsgBedIndex& index = ksg_bed_index(beds);
    // The index gives 0 for a record it does not hold; the bed then has no case number and its own
    // days are used.
    const std::size_t mine = index.of_record(s.recno);
    const Value id_sluch = mine ? beds.at(mine).at(8) : Value();
    if (!id_sluch.is_number()) return bed_days(a);
    std::pair<long, long> sum{0, 0};
    // The loop moves the source area to other rows. The place has to be restored, since the field
    // accessors used afterwards read the current row.
    dbf::KeepPlace keep(a);
    for (const std::size_t i : index.of_case(id_sluch.num())) {
        // An entry whose row cannot be reached is left out of the sum.
        if (!a->go(static_cast<std::uint32_t>(beds.at(i).at(2).num().to_int()))) continue;
        const auto [days, rean] = bed_days(a);
        sum.first += days;
        sum.second += rean;
    }
    return sum;
}

}  // namespace

void care_days(Reception& r, RecordState& s) {
    const long care = n("BED_CARE");
    const bool y2404 = rule_month_of(s) >= "202404"_ym;
    const int care_code = y2404 ? 2101 : 130;
    // Until 202403 a record without a TARIF falls outside the rule, so care days filled on it are
    // refused; from 202404 the tariff does not matter.
    const bool ruled = stac(r) && n("USL_OK") == 1 && n("DETAIL") != 3 && (y2404 || !f("TARIF").num().is_zero());
    if (!ruled) {
        if (care != 0) err(r, care_code, "(Bed_Care=" + shown("BED_CARE") + ")");
        return;
    }
    if (s.DDATE_END.empty() || !(s.LKSG || care != 0) || care == 0) return;
    auto c = [&] { return "(Bed_Care=" + shown("BED_CARE") + ")"; };
    // Place 14 admits no care days, whatever the length of the stay.
    if (place() == 14) return err(r, care_code, c());
    // From April 2024, and for a bed outside the КСГ, the record's own days; before, those of its case.
    const auto [days, rean] = stay_days(s, y2404 || !s.LKSG);
    // Care days may not exceed the days left after reanimation, with one day allowed when nothing
    // is left: 10 days with 4 of reanimation allow 6, and 10 with 10 allow 1. Fewer days than
    // reanimation days are not compared.
    if (days >= rean && care > (days == rean ? 1 : days - rean)) err(r, y2404 ? 2102 : 644, c());
}

// ---- referral and tag rules

namespace {

// A consultative-diagnostic centre must be on the list of centres; a referral to it from a fund-holder (or
// from the МО that need no per-capita financing) must come from the patient's attachment МО, and a centre
// on the list may not refer its own attached patients to itself.
void consultative_referral(Reception& r, RecordState& s) {
    constexpr int kCentres = 2;
    if (!CHLPUFROM2(kCentres, "", r.lpu, s.DDATE_END)) err(r, 486);
    const long from_lpu = n("LPU_FROM"), attach = n("ATTACH_VIS"), cod = n("COD_LPU");
    // The attachment rules concern kind 1 receptions and referrals from a fund-holder or an exempt
    // МО; the list test above applies without these limits.
    if (r.nKind != 1 || !(s.LMASTER_FROM || among(region::kMasterExempt, from_lpu))) return;
    if (!r.automatic() || r.variant("5") || s.DDATE_END.empty()) return;
    if (!CHLPUFROM2(kCentres, "", from_lpu, s.DDATE_END)) {
        // A referrer that is no centre itself must be the patient's attachment МО, unless SG is
        // filled.
        if (n("SG") == 0 && attach != from_lpu)
            err(r, 1636, "(Lpu_From=" + shown("LPU_FROM") + "," + " Attach_Vis=" + shown("ATTACH_VIS") + ")");
    } else if (from_lpu == cod && attach == cod) {
        err(r, 491);
    }
}

}  // namespace

void referral_tags(Reception& r, RecordState& s) {
    if (s.LKDC) consultative_referral(r, s);
    // The register is read only for the records these rules concern.
    auto holder_of = [&r] { return mo_fund_holder(r); };
    const std::string& tags = s.CPARAM_EX;
    const long cod = n("COD_LPU");
    // LDN2 is tested before the tags, so a record that has it is not examined for {TELE=1} or
    // {PSYCHOLOG=1}.
    if (s.LDN2) {
        const bool exempt = holder_of() || (s.CYM2 >= "202402" && among(region::kDn2Mo, cod)) ||
                            (s.CYM2 >= "202410" && cod == region::kMo55);
        if (!exempt) err(r, 1933);
    } else if (has(tags, "{TELE=1}") && !has(tags, "{REABIL=2")) {
        if (!from(r, "202203"_ym)) return;
        // From rule month 202502 exactly one of the two must hold, LMASTER or the {KDP=1} tag:
        // both together give 2221 and neither gives 2222. Earlier months ask the register for a
        // fund-holder instead.
        if (s.CYM2 >= "202502") {
            const bool kdp = has(tags, "{KDP=1}");
            if (r.LMASTER && kdp) err(r, 2221);
            else if (!r.LMASTER && !kdp) err(r, 2222);
        } else if (!holder_of()) {
            err(r, 2043);
        }
    } else if (has(tags, "{PSYCHOLOG=1}") && !holder_of()) {
        err(r, 2068);
    }
}

// ---- visit dates of single visits

namespace {
// Whether two fields of the record show differently. Fields of one type, width and decimals with the same
// bytes show the same, for what a field shows depends on nothing else; only other bytes need the texts.
bool shown_differ(std::string_view a_name, std::string_view b_name) {
    dbf::Area* a;
    const int pa = src_pos(a, a_name), pb = src_pos(a, b_name);
    // The bytes can be compared when both fields exist in the source; positions count from 1,
    // hence the subtraction for the structure.
    if (pa && pb) {
        const auto& fa = a->structure()[static_cast<std::size_t>(pa - 1)];
        const auto& fb = a->structure()[static_cast<std::size_t>(pb - 1)];
        if (fa.type == fb.type && fa.len == fb.len && fa.dec == fb.dec && a->bytes(pa) == a->bytes(pb)) return false;
    }
    return shown(a_name) != shown(b_name);
}
}  // namespace

void single_visit_dates(Reception& r, RecordState& s) {
    // Beds, OBR_VIS records, dispensary records and dialysis at place 1 are left to other rules.
    if (s.bed || n("OBR_VIS") != 0 || n("DISP_TYP") != 0 || (place() == 1 && s.LDIAL)) return;
    // The comments are made only for an error raised.
    auto c_beg = [&] { return "(DATE_POST=" + shown("DATE_POST") + ", DATE_BEG=" + shown("DATE_BEG") + ")"; };
    auto c_end = [&] { return "(DATE_VIPIS=" + shown("DATE_VIPIS") + ", DATE_END=" + shown("DATE_END") + ")"; };
    if (poly(r) && n("USL_OK") == 3) {
        const bool p2308 = from(r, "202308"_ym);
        // From period 202308 DATE_POST must equal DATE_BEG. Before it DATE_POST is compared with
        // VISIT_DATE, except for the three flagged kinds, which follow DATE_BEG in earlier periods
        // too and have their own codes.
        if (shown_differ("DATE_POST", "DATE_BEG") && (s.LREABIL2 || s.LDN2 || s.LSCHOOL_DIAB || p2308))
            err(r, s.LREABIL2 ? 1891 : s.LDN2 ? 1932 : s.LSCHOOL_DIAB ? 1960 : 1986, c_beg());
        else if (!p2308 && !s.LREABIL2 && !s.LDN2 && !s.LSCHOOL_DIAB && shown_differ("DATE_POST", "VISIT_DATE"))
            err(r, 1527, "(DATE_POST=" + shown("DATE_POST") + ", VISIT_DATE=" + shown("VISIT_DATE") + ")");
        // The closing date changes its partner at the same period, but without an exception for
        // the flagged kinds.
        if (p2308 && shown_differ("DATE_VIPIS", "DATE_END")) err(r, 1987, c_end());
        else if (!p2308 && shown_differ("DATE_VIPIS", "VISIT_DATE"))
            err(r, 1528, "(DATE_VIPIS=" + shown("DATE_VIPIS") + ", VISIT_DATE=" + shown("VISIT_DATE") + ")");
        return;
    }
    // Records outside polyclinic care with USL_OK 3 are held to DATE_BEG and DATE_END in every
    // period, and both errors may be raised together.
    if (shown_differ("DATE_POST", "DATE_BEG")) err(r, 1207, c_beg());
    if (shown_differ("DATE_VIPIS", "DATE_END")) err(r, 1208, c_end());
}

// ---- over-base 10 and the COVID-19 month

void over_base_covid(Reception& r, RecordState& s) {
    // The value 10 is accepted for resubmission kind 2 alone, and its error ends the function
    // before the COVID-19 rule.
    if ((poly(r) || stac(r)) && n("OVER_BASE") == 10 && s.resub_kind != 2)
        return err(r, 2036, "(PR_NOV=" + shown("PR_NOV") + ", DEL_PREV=" + shown("DEL_PREV") + ")");
    // The rule is bound to the single period 202212 and to variants "0" and "5" of a kind 1
    // reception.
    if (r.CYEARMONTH == "202212" && r.nKind == 1 && s.LCOVID19 && (r.variant("0") || r.variant("5")))
        err(r, 1920);
}

}  // namespace tarvel::intake::controls
