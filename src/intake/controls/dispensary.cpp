/*
 * Settles which dispensary programme a record belongs to and judges the fields that hang on it.
 * The programme is written as brace tags in a speciality's parameters, either the record's own or
 * those of the summary record its GUID2 points to. `PDEFDISP` turns the tags into `DISP_TYP`,
 * `DISP_SPEC`, `DETAIL` and the age ranges on the current record. The checks read these values
 * back from the record, so `PDEFDISP` has to run before them, and `disp_programme` supplies the
 * speciality and tags of the kind it starts from. Findings are reported through `err` with a code,
 * and the checks return nothing.
 */
#include "intake/controls/dispensary.hpp"

#include <algorithm>
#include <iterator>

#include "intake/controls/ages.hpp"
#include "intake/controls/disp_case.hpp"
#include "intake/controls/disp_region.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/ksg.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"

namespace tarvel::intake::controls {

// The specialty whose dispensary programme applies to the record, with its tags: the record's own at
// place 1 with purpose "П", or that of the record its GUID2 refers to (place 1 with "П", or place 7);
// {0, ""} when none holds "{DISP_TYP=".
std::pair<long, std::string> disp_programme(const Reception& r) {
    // Purpose "П" counts at place 1 alone; at place 7 a filled GUID2 is enough to follow the link.
    // The record's own tags are tried first and win over the linked record's.
    const bool prophylactic = place() == 1 && trim_blanks(text_of("PURPOSE")) == "П"_cp;
    if (prophylactic && has(r.record.CPARAM_EX, "{DISP_TYP=")) return {n("COD_SPEC"), r.record.CPARAM_EX};
    if ((prophylactic || place() == 7) && !blank_field("GUID2")) {
        Linked l = linked_record(f("GUID2").text());
        if (l.recno) {
            auto tags = specialty(l.spec).second;
            if (has(tags, "{DISP_TYP=")) return {l.spec, tags};
        }
    }
    return {0, std::string()};
}

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

// `tag` may be passed with or without its "=", since one "=" after it is skipped: "{DISP_LEVEL" on
// "{DISP_LEVEL=2}" gives 2. A tag present without digits gives 0, so -1 is kept for a missing tag.
long tag_number(const std::string& tags, std::string_view tag) {
    const std::size_t p = tags.find(tag);
    if (p == std::string::npos) return -1;
    std::size_t b = p + tag.size();
    if (b < tags.size() && tags[b] == '=') ++b;
    long v = 0;
    while (b < tags.size() && tags[b] >= '0' && tags[b] <= '9') v = v * 10 + (tags[b++] - '0');
    return v;
}

namespace {

// Type, stage and ages from a summary speciality's tags.
void from_summary(Reception& r, long spec, const std::string& tags) {
    put("DISP_SPEC", Value(Num(spec)));
    const long typ = tag_number(tags, "{DISP_TYP=");
    put("DISP_TYP", Value(Num(typ)));
    // The level is written when its tag exists, even as 0; without the tag the field keeps what it
    // held.
    if (const long lvl = tag_number(tags, "{DISP_LEVEL"); lvl >= 0) put("DISP_LEVEL", Value(Num(lvl)));
    const std::string ages = tag_value(tags, "{AGE=");
    auto ranges = FFILLMAS(ages, "N");
    Array a;
    // Ranges are stored as two-element arrays of low and high, the shape `PCHAGEDISP` unpacks.
    for (const auto& [lo, hi] : ranges) a.push_back(Value::array({lo, hi}));
    r.record.AAGEDISP = Value::array(std::move(a));
    // Type 4 is tied to one age, so its tag must give a single range with equal ends, which
    // becomes `AGE_DISP`. Several ranges or a true span give 1633 and leave `AGE_DISP` unwritten.
    if (typ == 4 && !ages.empty()) {
        if (ranges.size() == 1 && ranges[0].first.num() == ranges[0].second.num())
            put("AGE_DISP", Value(ranges[0].first.num()));
        else
            err(r, 1633, "(PARAM_EX=" + tags + ")");
    }
}

}  // namespace

void PDEFDISP(Reception& r, RecordState& s) {
    const std::string& own = s.CPARAM_EX;
    long spec = s.programme_spec;
    std::string tags = s.programme_tags;
    // A programme found on the record's own speciality is no summary for it, so it is dropped
    // here. The own tags are handled by the two branches below.
    if (spec == n("COD_SPEC")) {
        spec = 0;
        tags.clear();
    }
    // With a type and no `DETAIL` the record is itself the summary, and nothing has to be looked
    // up.
    if (has(own, "{DISP_TYP=") && !has(own, "{DETAIL=")) {
        from_summary(r, n("COD_SPEC"), own);
        return;
    }
    if (has(own, "{DISP_TYP=") && has(own, "{DETAIL=")) {
        long detail = tag_number(own, "{DETAIL=");
        // Detail 1 under type 4 is stored as 4: "{DISP_TYP=4}{DETAIL=1}" ends as `DETAIL` 4.
        if (detail == 1 && tag_number(own, "{DISP_TYP=") == 4) detail = 4;
        put("DETAIL", Value(Num(detail)));
        // A summary found through GUID2 replaces the programme taken from the record state; if the
        // link finds no record, the earlier one stays.
        if (!blank_field("GUID2")) {
            const Linked l = linked_record(f("GUID2").text());
            if (l.recno) {
                spec = l.spec;
                tags = specialty(l.spec).second;
            }
        }
    }
    if (spec == 0) return;
    // The other record must be a summary, with a type and no `DETAIL` tag. Otherwise 1632 is given
    // and type and ages stay unset.
    if (!has(tags, "{DISP_TYP=") || has(tags, "{DETAIL")) {
        err(r, 1632, "(Guid2=" + t("GUID2") + ")");
        return;
    }
    from_summary(r, spec, tags);
    const long typ = n("DISP_TYP");
    // A record with no detail of its own under a summary of type 2, 7 or 4 gets detail 4. The type
    // is read back from the record, so this must follow `from_summary`.
    if (n("DETAIL") == 0 && (typ == 2 || typ == 7 || typ == 4)) put("DETAIL", Value(Num(4)));
}

void PCHDISPSPC(Reception& r, RecordState& s) {
    if (s.DDATE_END.empty()) return;
    dbf::Area* book = book_area("DISPSPC");
    // The key is the type in 2 places and the speciality in 4, right-aligned: type 4 with 2346
    // makes " 42346". The lambda must build the same widths from the book row, or no row would
    // match.
    const std::string key = str(Num(n("DISP_TYP")), 2) + str(Num(n("DISP_SPEC")), 4);
    const bool found = book && month_keyed(book, 1, key, s.DDATE_END, [](dbf::Area* b) {
        return str(fld::num(b, "TYP"), 2) + str(fld::num(b, "SPECIAL_ID"), 4);
    });
    if (!found) err(r, 656);
}

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

namespace {

bool outpatient_disp() { return n("USL_OK") == 3 && n("DISP_TYP") != 0; }
bool adult_exam_type(long typ) { return typ == 1 || typ == 8 || typ == 3 || typ == 9; }

}  // namespace

// Zero passes. A wrong kind of record or a value other than 1 and 2 ends the check, while the last
// two tests are independent and can both report.
void PCHP_OTK(Reception& r, RecordState& s) {
    const long p = n("P_OTK");
    if (p == 0) return;
    auto c = [&] { return "(P_Otk=" + shown("P_OTK") + ")"; };
    if (!outpatient_disp()) {
        err(r, 967, c());
        return;
    }
    if (p != 1 && p != 2) {
        err(r, 1458, c());
        return;
    }
    const long spec = n("COD_SPEC");
    if (p == 2 && !region::among(region::kImpossibleStudySpecs, spec))
        err(r, rule_month_of(s) >= "202403"_ym ? 2056 : 1459, c());
    const long typ = n("DISP_TYP");
    if (n("DETAIL") != 0 && (typ == 1 || typ == 8 || typ == 3 || typ == 9) && n("DISP_OUT") == 1)
        err(r, typ == 3 ? 1431 : typ == 9 ? 1789 : 1112, c());
}

void PCHDISP_OUT(Reception& r, RecordState&) {
    const long v = n("DISP_OUT"), typ = n("DISP_TYP"), spec = n("COD_SPEC");
    auto c = [&] { return "(Disp_Out=" + shown("DISP_OUT") + ")"; };
    // A filled `DISP_OUT` is tested for the kind of record, then the value, then the exclusions,
    // and the first failure is reported. With type 9 the value 1 passes for `kInDepthOutSpec`
    // alone.
    if (v != 0) {
        if (!(outpatient_disp() && n("DETAIL") != 0 && adult_exam_type(typ))) err(r, 1788, c());
        else if (v != 1) err(r, 1432, c());
        else if (spec == region::kQuestionnaireSpec || has(specialty(spec).second, "{TERAP=1}") || n("DISP_LEVEL") == 2 ||
                 (typ == 9 && spec != region::kInDepthOutSpec))
            err(r, 1433, c());
        return;
    }
    // Here the field is zero, yet the examination may predate the case: a date before `DATE_POST`
    // gives 1435. Type 9 is not held to this, and an empty date is skipped.
    if (outpatient_disp() && n("DETAIL") != 0 && (typ == 1 || typ == 8 || typ == 3)) {
        const Date date = from(r, "202308"_ym) ? d("DATE_END") : d("VISIT_DATE");
        if (!date.empty() && date < d("DATE_POST")) err(r, 1435, c());
    }
}

void PCHTEL(Reception& r, RecordState&) {
    if (!blank_field("TEL") && !outpatient_disp()) err(r, 1005, "(Tel=" + t("TEL") + ")");
}

void PCHVBR(Reception& r, RecordState&) {
    const long v = n("VBR");
    if (v == 0) return;
    auto c = [&] { return "(Vbr=" + shown("VBR") + ")"; };
    if (!outpatient_disp()) err(r, 1006, c());
    else if (v != 1) err(r, 1007, c());
}

void PCHDISP_ORG(Reception& r, RecordState&) {
    const long v = n("DISP_ORG");
    auto c = [&] { return "(Disp_Org=" + shown("DISP_ORG") + ")"; };
    // On this summary `DISP_ORG` is required, with 0 giving 1218 and values above 4 giving 1217;
    // on other records it must be 0.
    const bool minors_summary = n("USL_OK") == 3 && n("DISP_TYP") == 4 && n("DETAIL") == 0;
    if (minors_summary) {
        if (v == 0) err(r, 1218, c());
        else if (v > 4) err(r, 1217, c());
    } else if (v != 0) {
        err(r, 1216, c());
    }
}

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

void PCHAGEDISP(Reception& r, RecordState& s) {
    // Without age ranges none of the age rules below is applied.
    if (!s.AAGEDISP.is_array() || s.AAGEDISP.arr()->empty()) return;
    const long typ = n("DISP_TYP");
    const Date birth = d("DATE");
    if (birth.empty() || s.DDATE_END0.empty()) return;
    const long years = s.DDATE_END0.year() - birth.year();
    // Types 1, 3 and from 8 up use the difference of calendar years, whatever the birthday: born
    // in December 2000 and ended in January 2024 gives 24. Type 4 takes the programme age, and the
    // others the age reached.
    const long age = typ == 1 || typ == 3 || typ >= 8 ? years
                     : typ == 4                      ? static_cast<long>(fld::num(src(), "AGE_DISP").to_int())
                                                     : FCALAGE(birth, s.DDATE_END0);
    const std::string c = typ == 4 ? std::string() : "(возраст "_cp + FAGE2STR(age) + ")";
    bool in_range = false;
    for (const Value& range : *s.AAGEDISP.arr()) {
        if (!range.is_array()) continue;
        const auto& pair = *range.arr();
        if (pair.size() == 2 && Num(age) >= pair[0].num() && Num(age) <= pair[1].num()) in_range = true;
    }
    if (!in_range && typ != 4) err(r, dispensarisation(typ) ? 413 : 571, c);
    // Under 40 a type 1 examination falls every third year counted from 21: 24 gives 3 % 3 = 0 and
    // passes, 25 gives 1 and is reported.
    if (typ == 1 && age < 40 && (age - 21) % 3 != 0) err(r, 1425, c);
    // The calendar age can be 18 before the birthday. Born in December 2006 and begun in March
    // 2024, the patient is still 17 on `DATE_POST`, which gives 1426.
    if ((typ == 1 || typ == 3 || typ >= 8) && age == 18 && FCALAGE(birth, d("DATE_POST")) != 18) err(r, 1426);
    if (typ == 4 && !s.DDATE_END.empty()) {
        const Num age_disp = fld::num(src(), "AGE_DISP");
        dbf::Area* b = book_area("DISPSPC");
        bool fits = false;
        if (b && b->order_count() >= 1) {
            // The book's place and order are restored at the end of this block, since the search
            // below changes both.
            dbf::KeepPlace keep(b);
            b->set_order(1);
            const std::string key = str(Num(4), 2) + str(Num(n("COD_SPEC")), 4);
            for (bool ok = b->seek(Value(key)); ok && str(fld::num(b, "TYP"), 2) + str(fld::num(b, "SPECIAL_ID"), 4) == key;
                 ok = b->skip()) {
                const Date beg = fld::date(b, "DATE_BEG"), end = fld::date(b, "DATE_END");
                // A row counts if its period contains `AGE_DISP` and it is in force on the rule
                // date; an empty end date leaves it open.
                if (!(Num(fld::n(b, "AGE_BEGIN")) <= age_disp && age_disp <= Num(fld::n(b, "AGE_END")))) continue;
                if (beg > s.DDATE_END || (!end.empty() && end < s.DDATE_END)) continue;
                const Num a = FCALAGEYM(birth, s.DDATE_END0, age_disp);
                // The first row that counts decides, whether the real age lies within its bounds
                // or gives 479, and later rows are not read.
                fits = fld::num(b, "AGE_1") <= a && a <= fld::num(b, "AGE_2");
                if (!fits)
                    err(r, 479, ": ребенку в возрасте "_cp + str(a, 5, 2) +
                                    " был проведен проф.мед.осмотр, предусмотренный в возрастном периоде "_cp +
                                    str(age_disp, 5, 2));
                break;
            }
        }
    }
    // Full age 17 with a calendar difference of 18, as for a birth in August 2004 and an end in
    // March 2022.
    if ((typ == 2 || typ == 7) && rule_month_of(s) < "202205"_ym && FCALAGE(birth, s.DDATE_END0) == 17 && years > 17)
        err(r, 1597, c);
}

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

void PCHPR_D_N(Reception& r, RecordState& s) {
    const long v = n("PR_D_N"), typ = n("DISP_TYP"), obr = n("OBR_VIS");
    auto tail = [&] { return "(Pr_D_N=" + shown("PR_D_N") + ")"; };
    const bool disp = typ != 0;
    const bool refusal_or_study = n("P_OTK") == 1 || n("DETAIL") == 2;
    // This test stands apart from the chain below, so a record can get 1653 together with another
    // finding.
    if (before(r, "202401"_ym) && s.tele && obr == 0 && v != 1)
        err(r, 1653, "(Obr_Vis=" + shown("OBR_VIS") + "), " + tail());
    // The purpose the tariffs use: a day purpose at places 1 and 2 is a treatment purpose.
    std::string purpose = fld::text(src(), "PURPOSE");
    if ((place() == 1 || place() == 2) && purpose == "Д "_cp) purpose = "Л "_cp;
    const bool neotlog = has(s.CPARAM_EX, "{NEOTLOG=1}");
    // Dispensary records qualify outright. Others must not be tagged NEOTLOG and need the
    // treatment purpose at places 1 and 2, or a diagnosis outside Z at place 7.
    const bool eligible =
        poly(r) && (disp || (!neotlog && (((place() == 1 || place() == 2) && purpose == "Л "_cp) ||
                                          (place() == 7 && text::upper(t("COD_MKB")).rfind('Z', 0) != 0))));
    // One finding at most comes from this chain, so its order decides which code is shown. Value 3
    // fits dispensary records alone, and 4 and 6 the others alone.
    if (v != 0 && eligible) {
        const bool v1246 = v == 1 || v == 2 || v == 4 || v == 6, v123 = v == 1 || v == 2 || v == 3;
        if (s.LKDC) err(r, 959, tail());
        else if (has(s.CPARAM_EX, "{PRIEMP=1}")) err(r, 960, tail());
        else if (s.LDIAL) err(r, 961, tail());
        else if (s.LEKO_STEP5) err(r, 1377, tail());
        else if (disp && refusal_or_study) err(r, 1445, tail());
        else if (!disp && !v1246)
            err(r, 962, "с отчета за апрель 2018 года поле может принимать значения 0,1,2,4,6 "_cp + tail());
        else if (disp && !v123) err(r, 962, "с отчета за май 2018 года поле может принимать значения 0,1,2,3 "_cp + tail());
        else if (!disp && n("RES_DOSM") != 0 && (v == 4 || v == 6))
            err(r, 1304, "(RES_DOSM=" + shown("RES_DOSM") + "), " + tail());
        else if (obr != 0 && rule_month_of(s) < "202208"_ym && v != 1) err(r, 1521, tail());
        else if (obr != 0 && rule_month_of(s) >= "202208"_ym && v != 1 && v != 2) err(r, 1910, tail());
    } else if (v != 0) {
        if (!poly(r)) err(r, 962, "поле может заполняться в файлах перс.учета по поликлинике "_cp + tail());
        else err(r, 958, tail());
    } else if (disp && !refusal_or_study) {
        // From here the flag is 0, and the question is whether it had to be filled.
        err(r, 1782, tail());
    } else if (!disp && n("USL_OK") == 3 && !s.LDIAL && (trim_blanks(text_of("P_CEL")) == "1.3" || s.LDN2)) {
        err(r, s.LDN2 ? 2223 : 1781, tail());
    }
}

}  // namespace tarvel::intake::controls
