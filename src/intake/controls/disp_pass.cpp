/*
 * Takes the dispensary records of the working copy, sorts them into cases, has each case judged,
 * and puts the results back into the records and the protocol. The sort makes a case one unbroken
 * run of records with its summary last, from which a DispCase with its programme entries is built.
 * After judge_case, the comparison with the summary and the tariff checks add their own findings
 * to the verdict, and sums are computed only if the list of findings is still empty. Most helpers
 * read and write the current record of the working copy, so the caller must position it before
 * each call.
 */
#include "intake/controls/disp_pass.hpp"

#include <algorithm>
#include <map>

#include "intake/controls/ages.hpp"
#include "intake/controls/dispensary.hpp"
#include "intake/controls/disp_region.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/pricing/tariff.hpp"
#include "intake/reception/progress_window.hpp"

namespace tarvel::intake::controls {

namespace {


std::string money_text(Num v) { return text::alltrim(str(v, 14, 2)); }

// The examination date of the current record.
Date exam_date(const Reception& r) { return from(r, "202308"_ym) ? d("DATE_END") : d("VISIT_DATE"); }

// The tariff book row of the current dispensary record.
std::optional<TariffRow> disp_tariff_row(Date date, long type, YearMonth rule, char& mut) {
    // Set before the lookup, so that the caller can name the digit in its error text even when no
    // row is found. A rule month of 202212 gives '2' and 202301 gives '0'; type 9 gives '0' in
    // either case.
    mut = rule >= "202301"_ym || type == 9 ? '0' : '2';
    // The key is 15 characters: speciality 4, MUT_FD 1, three zeros for LONG_R, TYPE_R and
    // CATEGORY, place 2, purpose 2, OBR_VIS 1, CNT_VIS 2. Speciality 12, digit '0' and place 1
    // begin it as "  120000 1". The lambda below must build the same widths in the same order from
    // a book row, or no row will match.
    const std::string key = str(Num(n("COD_SPEC")), 4) + mut + "000" + str(Num(place()), 2) +
                            text::padr(fld::text(src(), "PURPOSE"), 2) + "0" + " 0";
    return month_keyed(book_area("TAR"), 2, key, date, [](dbf::Area* b) {
        return str(fld::num(b, "COD_SPEC"), 4) + str(fld::num(b, "MUT_FD"), 1) + str(fld::num(b, "LONG_R"), 1) +
               str(fld::num(b, "TYPE_R"), 1) + str(fld::num(b, "CATEGORY"), 1) + str(fld::num(b, "PLACE"), 2) +
               text::padr(fld::text(b, "PURPOSE"), 2) + str(fld::num(b, "OBR_VIS"), 1) +
               str(fld::num(b, "CNT_VIS"), 2);
    });
}

// The lookup key in readable form for error 247. CATEGORY, OBR_VIS and CNT_VIS are written as
// fixed zeros because disp_tariff_row searches with zeros there.
std::string key_comment(char mut) {
    return "COD_SPEC=" + shown("COD_SPEC") + ", PLACE=" + shown("PLACE") + ", PURPOSE=" + shown("PURPOSE") +
           ", CATEGORY=0" + ", MUT_FD=" + std::string(1, mut) + ", OBR_VIS=0" + ", CNT_VIS=0";
}

// One record of a case as read from the working copy, with what groups it.
struct Rec {
    DispRecord d;
    // Records with equal text here belong to one case, so whatever is added to it can split cases.
    std::string group;  // type, summary speciality, patient, case identifier
    bool summary = false;
    long level = 0, sex = 0;
    Date birth, vipis, post, rul;
};

// These two functions rebuild the index keys of DISPSPC, the first for order 1 and the second for
// order 2. The scans stop at the first row whose rebuilt key differs from the one sought, so the
// widths must agree with the keys built at the seeks.
std::string row_key1(dbf::Area* b) { return str(fld::num(b, "TYP"), 2) + str(fld::num(b, "SPECIAL_ID"), 4); }
std::string row_key2(dbf::Area* b) {
    return str(fld::num(b, "DETAIL"), 1) + str(fld::num(b, "TYP"), 2) + str(fld::num(b, "PERIOD"), 1) +
           str(fld::num(b, "MUST"), 1);
}

// The programme entries of one stage (`PLIST_SPEC`).
void PLIST_SPEC(std::vector<ProgrammeEntry>& list, long type, long age, long stage, long sex, Date on,
                bool egd_allowed) {
    dbf::Area* b = book_area("DISPSPC");
    // Without the book or its second order the list stays as it was passed in; the caller gets no
    // signal other than the absent entries.
    if (!b || b->order_count() < 2) return;
    dbf::KeepPlace keep(b);
    b->set_order(2);
    // The order of the passes matters because a speciality already listed for the stage is skipped
    // later. DETAIL 1 goes before 2 and 4, and within each the required rows go before the
    // optional ones, so the required row is the one kept.
    for (long detail : {1L, 2L, 4L})
        for (long must : {1L, 0L}) {
            // DETAIL 1, type 4 and MUST 1 give "1 401": the type takes two places and PERIOD is
            // fixed at 0.
            const std::string key = str(Num(detail), 1) + str(Num(type), 2) + "0" + str(Num(must), 1);
            for (bool ok = b->seek(Value(key)); ok && row_key2(b) == key; ok = b->skip()) {
                const long lvl = fld::n(b, "LEVEL_DISP"), s = fld::n(b, "SEX");
                // Level 0 in the book fits either stage.
                if (lvl != 0 && lvl != stage) continue;
                // The book counts sex differently from the records: sex 1 gives 2 - 1 = 1 and sex
                // 0 gives 2 - 0 = 2, while 0 in the book fits both.
                if (s != 0 && s != 2 - sex) continue;
                // Both ends belong to the range. A case whose age could not be found comes with
                // -1, which a row beginning at age 0 does not fit.
                if (!(fld::n(b, "AGE_BEGIN") <= age && age <= fld::n(b, "AGE_END"))) continue;
                const Date beg = fld::date(b, "DATE_BEG"), end = fld::date(b, "DATE_END");
                if (beg > on || (!end.empty() && end < on)) continue;
                const long spec = fld::n(b, "SPECIAL_ID");
                if (!egd_allowed && has(specialty(spec).second, "{EGD=1}")) continue;
                // Alternatives count as well as the main speciality: after a row for 10 with
                // OR_SPEC "12, 14", a row for 12 of the same stage adds no entry. Entries of the
                // other stage do not block it.
                const bool known = std::any_of(list.begin(), list.end(), [&](const ProgrammeEntry& e) {
                    return e.stage == stage && std::find(e.specs.begin(), e.specs.end(), spec) != e.specs.end();
                });
                if (known) continue;
                ProgrammeEntry e;
                e.specs = {spec};
                std::string alts = fld::text(b, "OR_SPEC");
                // Splits the comma list: "12, 14" gives "12" at position 0 and, from position 3, "
                // 14", trimmed to "14". Empty parts are dropped, so a doubled or trailing comma
                // adds no speciality 0.
                for (std::size_t p = 0; p < alts.size();) {
                    std::size_t q = alts.find(',', p);
                    const std::string one = text::alltrim(alts.substr(p, q == std::string::npos ? q : q - p));
                    if (!one.empty()) e.specs.push_back(std::atol(one.c_str()));
                    if (q == std::string::npos) break;
                    p = q + 1;
                }
                e.required = fld::n(b, "MUST") == 1;
                // For type 10 the DETAIL column marks the concluding row, for the other types
                // TERAP does. concluding_spec applies the same rule and must change together with
                // this one.
                e.concluding = type == 10 ? fld::n(b, "DETAIL") == 1 : fld::n(b, "TERAP") == 1;
                e.stage = stage;
                e.vol = fld::n(b, "VOL");
                e.name = specialty(spec).first;
                if (e.name.empty()) e.name = std::to_string(spec);
                list.push_back(e);
            }
        }
}

// The kind of record (`DETAIL`) of a speciality's programme row of the type valid at the date; -1 without one.
long programme_detail(long type, long spec, Date on) {
    dbf::Area* b = book_area("DISPSPC");
    if (!b || b->order_count() < 1) return -1;
    dbf::KeepPlace keep(b);
    const std::string key = str(Num(type), 2) + str(Num(spec), 4);
    b->set_order(1);
    // The loop does not stop at the first match, so with several rows valid at the date the last
    // one in index order decides. The caller tests for a result above 0, which leaves out both a
    // missing row and DETAIL 0.
    long detail = -1;
    for (bool ok = b->seek(Value(key)); ok && row_key1(b) == key; ok = b->skip()) {
        const Date beg = fld::date(b, "DATE_BEG"), end = fld::date(b, "DATE_END");
        if (beg > on || (!end.empty() && end < on)) continue;
        detail = fld::n(b, "DETAIL");
    }
    return detail;
}

// Whether a speciality concludes the examination in the programme of its type.
bool concluding_spec(long type, long spec, Date on) {
    dbf::Area* b = book_area("DISPSPC");
    if (!b || b->order_count() < 1) return false;
    dbf::KeepPlace keep(b);
    const std::string key = str(Num(type), 2) + str(Num(spec), 4);
    b->set_order(1);
    // As in programme_detail, the last valid row decides: a later valid row without the mark turns
    // the answer back to false.
    bool found = false;
    for (bool ok = b->seek(Value(key)); ok && row_key1(b) == key; ok = b->skip()) {
        const Date beg = fld::date(b, "DATE_BEG"), end = fld::date(b, "DATE_END");
        if (beg > on || (!end.empty() && end < on)) continue;
        found = type == 10 ? fld::n(b, "DETAIL") == 1 : fld::n(b, "TERAP") == 1;
    }
    return found;
}

// Reads everything from the current record without moving it. The values are a snapshot: later
// changes to the working copy do not show in it, which is why FCHECKDISP reads tariff and
// coefficient again before the sums.
Rec read_record(const Reception& r) {
    Rec x;
    x.d.recno = src()->recno();
    x.d.guid1 = t("GUID1");
    x.d.date = exam_date(r);
    x.d.date_beg = d("DATE_BEG");
    x.d.date_end = d("DATE_END");
    x.d.visit_date = d("VISIT_DATE");
    x.d.date_post = d("DATE_POST");
    x.d.iddoct = t("IDDOCT");
    x.d.kval = t("KVAL");
    x.d.mr_usl_n = t("MR_USL_N");
    x.d.date_vipis = d("DATE_VIPIS");
    x.d.spec = n("COD_SPEC");
    x.d.detail = n("DETAIL");
    x.d.p_otk = n("P_OTK");
    x.d.disp_out = n("DISP_OUT");
    x.d.deleted = n("DELETED");
    x.d.rslt = n("RSLT");
    x.d.lpu_ref = n("LPU_REF");
    x.d.vbr = n("VBR");
    x.d.tags = specialty(x.d.spec).second;
    x.d.tarif = fld::num(src(), "TARIF");
    x.d.koeff = fld::num(src(), "KOEFF");
    // An unfilled coefficient counts as 1, so that it does not turn a product into zero.
    if (x.d.koeff.is_zero()) x.d.koeff = Num(1);
    // DISP_SPEC holds the speciality of the summary on the examinations too, so the record whose
    // own speciality equals it is the summary.
    x.summary = n("COD_SPEC") == n("DISP_SPEC");
    x.level = n("DISP_LEVEL");
    x.sex = n("SEX");
    x.birth = d("DATE");
    x.vipis = d("DATE_VIPIS");
    x.post = d("DATE_POST");
    x.rul = src()->field_pos("DATE_RUL") ? d("DATE_RUL") : Date();
    // With NOVOR neither blank nor "0" the person is identified by the name and birth date in the
    // _P fields instead of the record's own. Names are put in upper case, so a difference in case
    // does not split a case.
    const bool newborn = text::alltrim(text_of("NOVOR")) != "0" && !blank_field("NOVOR");
    std::string person = newborn ? text::upper(t("FAM_P") + t("IM_P") + t("OT_P")) + d("DATE_P").dtos()
                                 : text::upper(t("FAMILY") + t("NAME") + t("FATHER")) + x.birth.dtos();
    x.group = str(Num(n("DISP_TYP")), 2) + str(Num(n("DISP_SPEC")), 4) + shown("VPOLIC") +
              text::upper(t("SPOLIC")) + t("NUMBER") + "|" + person + "|" + t("NOVOR") + t("OKATO_OMS") + "|" +
              t("GUID2");
    return x;
}

// The fields an examination must share with its summary.
constexpr const char* kSharedFields[] = {
    "VNOV_D",   "INV",      "MSE",        "SMO_NAM",  "SEX",       "DOST",   "SEX_P",  "DOST_P",   "TEL",
    "MR",       "DOCTYPE",  "DOCSER",     "DOCNUM",   "SNILS",     "COD_SMO", "OS_SLUCH", "ATTACH", "DELETED",
    "FOR_POM",  "ATTACH_VIS", "SG",       "AGE_DISP", "PR_NOV",    "VBR",    "DATE_POST", "DATE_VIPIS",
    "DATE_ACT", "NUM_ACT",  "DOCDATE",    "DOCORG",   "NHISTORY",  "DEL_PREV"};

// A field of the current record as the comparison shows it: texts without trailing blanks, numbers without
// leading blanks, dates dd.mm.yyyy.
std::string compared(std::string_view name) {
    const Value v = f(name);
    if (v.is_number()) return text::alltrim(shown(name));
    if (v.is_date()) return v.date().dtoc();
    if (v.is_logical()) return v.logical() ? ".T." : ".F.";
    return text::rtrim(v.text());
}

// The fields of the current record of a case that differ from its summary's (errors 435 / 580).
void against_summary(Reception& r, std::vector<CaseError>& errors, long type, std::uint32_t summary,
                     const std::string& summary_guid) {
    // Moves the working copy to the summary and back, so it returns on the record it was called
    // on. A field the working copy does not have is left out of the comparison.
    const std::uint32_t no = src()->recno();
    std::vector<std::string> names(std::begin(kSharedFields), std::end(kSharedFields));
    names.push_back(r.CFLD_S_TIP.empty() ? "S_TIP" : r.CFLD_S_TIP);
    if (from(r, "202501"_ym)) names.push_back("SOC");
    std::vector<std::pair<std::string, std::string>> mine;
    for (const auto& name : names)
        if (src()->field_pos(name)) mine.emplace_back(name, compared(name));
    // The examination's own values must all be collected before this move, since compared() reads
    // whichever record is current.
    src()->go(summary);
    const std::string label = "на итоговой записи #"_cp + std::to_string(summary) + " " + summary_guid;
    std::vector<std::pair<std::string, std::string>> theirs;
    for (const auto& [name, v] : mine) theirs.emplace_back(name, compared(name));
    src()->go(no);
    // One finding for each differing field, with the field's name in it. FCHECKDISP relies on that
    // name when it decides whether a record with DELETED 5 is still reported.
    for (std::size_t i = 0; i < mine.size(); ++i)
        if (mine[i].second != theirs[i].second)
            errors.push_back({no, dispensarisation(type) ? 435 : 580,
                              clean_text("(поле "_cp + mine[i].first + ", на записи осмотра/исследования - '"_cp +
                                         mine[i].second + "', " + label + " - '" + theirs[i].second + "')"),
                              mine[i].first});
}

}  // namespace

void PDISPTARIF(Reception& r, std::vector<CaseError>& errors, Date date, long type, YearMonth rule,
                const std::string& suffix) {
    // Adds at most one finding for the current record. A missing book row is reported first and
    // ends the check, because the later steps need its price.
    const std::uint32_t no = src()->recno();
    auto error = [&](int code, std::string c) { errors.push_back({no, code, clean_text(c), {}}); };
    char mut = '0';
    const auto row = disp_tariff_row(date, type, rule, mut);
    if (!row) {
        error(247, "(" + key_comment(mut) + ")");
        return;
    }
    const Num tarif = fld::num(src(), "TARIF");
    const long detail = n("DETAIL"), p_otk = n("P_OTK"), disp_out = n("DISP_OUT");
    // Whether this case may carry tariffs at all; it decides whether a zero tariff or a filled one
    // is the error below.
    const bool priced = rule >= "202301"_ym || r.LMTR || type == 9;
    if (tarif.is_zero()) {
        // A zero tariff is accepted when the case carries no prices, when the examination was
        // refused or done outside the case, or when the book's own price is zero. The summary,
        // with DETAIL 0, gets no exemption for P_OTK or DISP_OUT.
        if (!priced || (detail != 0 && (p_otk == 1 || disp_out == 1)) || row->tarif.is_zero()) return;
        error(type == 4 ? (detail == 0 ? 1097 : 1100) : 1640, "(д.б. "_cp + money_text(row->tarif) + ")" + suffix);
        return;
    }
    const std::string t_text = shown("TARIF");
    if (!priced) {
        error(1783, "(Tarif=" + t_text + ")");
        return;
    }
    // Written before the price is compared, so the record gets the start date of the row found
    // even when its tariff turns out to differ.
    put("DATE_TAR", Value(row->begin));
    put("PR", Value(Num(100)));
    const long spec = n("COD_SPEC");
    // The first condition that holds gives the only finding. A refused examination with a tariff
    // is an error for whatever speciality, while one done outside the case passes on to the price
    // comparison if its speciality is in kPaidOutsideSpecs.
    if (detail != 0 && p_otk == 1) error(980, "(Tarif=" + t_text + ", P_Otk=" + shown("P_OTK") + ")");
    else if (detail != 0 && disp_out == 1 && !region::among(region::kPaidOutsideSpecs, spec))
        error(2220, "(Tarif=" + t_text + ", Disp_Out=" + shown("DISP_OUT") + ")");
    else if (tarif != row->tarif) {
        const std::string mut_fd = shown("MUT_FD").empty() ? "0" : text::alltrim(shown("MUT_FD"));
        error(128, "(Tarif=" + t_text + ", д.б. "_cp + money_text(row->tarif) + "), (COD_SPEC=" + shown("COD_SPEC") +
                       ", PLACE=" + shown("PLACE") + ", PURPOSE=" + shown("PURPOSE") + ", CATEGORY=0" +
                       ", MUT_FD=" + mut_fd + ", OBR_VIS=0" + ", CNT_VIS=0" + ")");
    }
}

// Only asks whether the book has a row and leaves the record's tariff unread. It reports the same
// error 247 as PDISPTARIF, so a record should go through one of the two, not both.
bool FSEEKTARIF(Reception&, std::vector<CaseError>& errors, Date date, long type, YearMonth rule) {
    char mut = '0';
    if (disp_tariff_row(date, type, rule, mut)) return true;
    errors.push_back({src()->recno(), 247, clean_text("(" + key_comment(mut) + ")"), {}});
    return false;
}

// Builds the protocol text of the current record: one line identifying patient and service, then a
// note for each special state, each preceded by CREDSTR.
std::string FERR0(Reception& r) {
    const long typ = n("DISP_TYP"), sex = n("SEX"), detail = n("DETAIL");
    const auto [spec_name, tags] = specialty(n("COD_SPEC"));
    // Stays 0, shown as adult, when the DOC book or the speciality's row in it is missing.
    long typed = 0;
    if (dbf::Area* doc = book_area("DOC")) {
        dbf::KeepPlace keep(doc);
        doc->set_order(1);
        if (doc->seek(Value(str(Num(n("COD_SPEC")), 4)))) typed = fld::n(doc, "TYPED");
    }
    std::string line = "#" + str(Num(static_cast<long>(src()->recno())), 6) + " " + t("GUID1") + " " + FSNPOLIC() +
                    ", " + t("FAMILY") + " " + t("NAME") + " " + t("FATHER") + ", " +
                    (sex == 0 ? std::string("жен"_cp) : sex == 1 ? std::string("муж"_cp) : "?пол "_cp + shown("SEX")) + ", " +
                    "д/р "_cp + d("DATE").dtoc();
    const std::string novor = t("NOVOR");
    if (!novor.empty() && novor != "0") line += ", новорожд. "_cp + novor;
    line += ", № амб.карты "_cp + t("NHISTORY") + ", период "_cp +
         (dispensarisation(typ) ? std::string("диспанс. "_cp) : std::string("мед.осмотра "_cp)) + d("DATE_POST").dtoc() + "-" +
         d("DATE_VIPIS").dtoc() + ", дата "_cp + (detail == 2 ? std::string("исслед. "_cp) : std::string("осмотра "_cp)) +
         exam_date(r).dtoc() + ", " + shown("COD_SPEC") + " " + spec_name + "(" +
         (typed == 0 ? std::string("взр"_cp) : std::string("дет"_cp)) + ")" + " " + ", док. "_cp + t("IDDOCT") +
         ", Kval=" + t("KVAL") + ", МКБ "_cp + t("COD_MKB") + ", Ishod=" + shown("ISHOD") + ", Rslt=" +
         shown("RSLT") + ", Guid2=" + t("GUID2");
    const std::string& C = r.CREDSTR;
    // Only the identifying line goes through clean_text; the notes are appended afterwards, so
    // their CREDSTR separators stay as they are.
    std::string s = clean_text(line);
    if (n("DELETED") == 5)
        s += C + "Запись о мед.услуге, снятой с оплаты по МЭК (кроме превышения МЗ)"_cp + " (DELETED=5)";
    if (n("COD_SPEC") != n("DISP_SPEC")) s += C + shown("DISP_SPEC") + " " + specialty(n("DISP_SPEC")).first;
    if (n("DELETED") == 7) s += C + "Запись неоплачиваемого случая диспансеризации/ мед.осмотра"_cp + " (DELETED=7)";
    if (n("P_OTK") == 1)
        s += C + "Запись по отказу от прохождения "_cp +
             (detail == 0 ? std::string("диспансеризации/мед.осмотра в целом"_cp) : std::string("осмотра/исследования"_cp)) +
             " (P_OTK=1)";
    if (n("P_OTK") == 2)
        s += C + "Запись по исследованию, проведение которого невозможно по мед.показаниям"_cp + " (P_OTK=2)";
    if (detail != 0 && n("DISP_OUT") == 1)
        s += C + "Запись по осмотру/исследованию, выполненному ранее и/или вне рамок диспансеризации"_cp +
             " (DISP_OUT=1)";
    return s;
}

bool FCHECKDISP(Reception& r) {
    dbf::Area* a = src();
    // With nothing to check the pass counts as successful. False is returned only when the
    // protocol cannot be written.
    if (!a || r.NVID != 1 || r.disp_records == 0) return true;
    dbf::KeepPlace keep(a);
    a->set_order(0);
    std::vector<Rec> recs;
    for (bool more = a->top(); more; more = a->skip())
        if (!a->deleted() && n("DISP_TYP") >= 1) recs.push_back(read_record(r));
    // Later steps depend on this order: equal groups stand together, the summary comes after its
    // examinations, and these run by date, with refusals first on the same day. The last
    // concluding examination met is therefore the latest.
    std::stable_sort(recs.begin(), recs.end(), [](const Rec& x, const Rec& y) {
        if (x.group != y.group) return x.group < y.group;
        if (x.summary != y.summary) return !x.summary;
        if (x.d.date != y.d.date) return x.d.date < y.d.date;
        return (x.d.p_otk == 1) > (y.d.p_otk == 1);
    });
    ProgressWindow win("Проверка диспансеризации и мед.осмотров"_cp, static_cast<long long>(recs.size()));
    bool headed = false;
    for (std::size_t b = 0; b < recs.size();) {
        std::size_t e = b;
        while (e < recs.size() && recs[e].group == recs[b].group) ++e;
        win.set(static_cast<long long>(e));
        DispCase c;
        c.reporting = period(r);
        c.weekend = [&r](Date x) { return FDAY67(r, x); };
        // Points into recs, which must not grow or be reordered while the cases are processed.
        const Rec* summary = nullptr;
        for (std::size_t i = b; i < e; ++i) {
            a->go(recs[i].d.recno);
            c.type = n("DISP_TYP");
            c.stage = std::max(1L, recs[i].level);
            if (recs[i].summary) summary = &recs[i];
        }
        // Without a summary the last record of the run, its latest examination, supplies stage,
        // sex, birth and discharge dates.
        const Rec& head = summary ? *summary : recs[e - 1];
        c.stage = std::max(1L, head.level);
        if (summary) c.summary = summary->d;
        for (std::size_t i = b; i < e; ++i) {
            if (recs[i].summary) continue;
            DispRecord x = recs[i].d;
            x.concluding = concluding_spec(c.type, x.spec, head.vipis.empty() ? x.date : head.vipis);
            // Adult cases open with the questionnaire; reproductive health from 202404 with the examination
            // that concludes it; the others with the first examination done in the case.
            const bool new10 = c.type == 10 && c.stage == 1 && YearMonth::of(head.vipis) >= "202404"_ym;
            // Types 1 and 8 look for the questionnaire at stage 1 only, type 3 at either stage. If
            // no examination qualifies, the start date stays empty.
            const bool opening = new10 ? x.concluding
                                 : ((c.type == 1 || c.type == 8) && c.stage == 1) || c.type == 3
                                     ? x.spec == region::kQuestionnaireSpec
                                     : x.disp_out == 0;
            if (opening && (c.start.empty() || x.date < c.start)) c.start = x.date;
            if (x.concluding) c.concluding = x.date;
            c.exams.push_back(x);
        }
        // Reproductive health from 202404 concludes on the latest of its programme's examinations.
        if (c.type == 10 && c.stage == 1 && YearMonth::of(head.vipis) >= "202404"_ym)
            for (const DispRecord& x : c.exams)
                if (programme_detail(c.type, x.spec, head.vipis.empty() ? x.date : head.vipis) > 0 &&
                    x.date > c.concluding)
                    c.concluding = x.date;
        // The first filled date decides: DATE_RUL, then the concluding date, then the discharge
        // date. With no DATE_RUL, a conclusion on 31.12.2022 and discharge on 10.01.2023 the rule
        // month is 202212, and the case is judged by the rules before 202301.
        c.rule = YearMonth::of(!head.rul.empty() ? head.rul : !c.concluding.empty() ? c.concluding : head.vipis);
        c.vipis_from_202404 = YearMonth::of(head.vipis) >= "202404"_ym;
        // The programme: the age of the summary speciality's tag (for adult cases at stage 2 the year
        // difference), the stage's rows.
        long age = -1;
        if (summary) {
            const long tagged = tag_number(specialty(head.d.spec).second, "{AGE=");
            if (tagged >= 0) age = tagged;
        }
        // Replaces the age from the tag. Only the years count: a birth in December 1980 and a
        // conclusion in March 2024 give 44, although the birthday is still to come.
        if ((c.type == 1 || c.type >= 8) && c.stage == 2 && !c.concluding.empty() && !head.birth.empty())
            age = c.concluding.year() - head.birth.year();
        const Date on = head.vipis;
        // The tag {-EGD} on the summary's speciality takes the {EGD=1} specialities out of the
        // programme, but only for types 1 and 8 at stage 1.
        const bool egd = !((c.type == 1 || c.type == 8) && c.stage == 1 && summary &&
                           has(summary->d.tags, "{-EGD}"));
        // At stage 2 these types get the stage 1 entries as well, listed first. Each entry keeps
        // its own stage, so one speciality may stand in both.
        if ((c.type == 2 || c.type == 4 || c.type == 7) && c.stage == 2)
            PLIST_SPEC(c.programme, c.type, age, 1, head.sex, on, egd);
        PLIST_SPEC(c.programme, c.type, age, c.stage, head.sex, on, egd);

        CaseVerdict v = judge_case(c);
        const Date tariff_date = !c.concluding.empty() ? c.concluding : head.vipis;
        if (summary)
            for (const DispRecord& x : c.exams) {
                a->go(x.recno);
                against_summary(r, v.errors, c.type, summary->d.recno, summary->d.guid1);
            }
        // These checks add to v.errors, so they must run before the findings are written and
        // before the sums are decided on.
        for (std::uint32_t no : v.tariff_checked) {
            a->go(no);
            PDISPTARIF(r, v.errors, tariff_date, c.type, c.rule, v.tariff_suffix);
        }
        for (std::uint32_t no : v.tariff_sought) {
            a->go(no);
            FSEEKTARIF(r, v.errors, tariff_date, c.type, c.rule);
        }
        // judge_case works on copies in c and may change them; the snapshot in recs still has the
        // value read, and the field is written only if the two differ.
        if (c.summary && c.summary->kval != summary->d.kval) {
            a->go(c.summary->recno);
            put("KVAL", Value(c.summary->kval));
        }
        // Must come before the sums, which read KOEFF from the record again.
        for (std::uint32_t no : v.weekend) {
            a->go(no);
            put("KOEFF", Value(Num::val("1.05"), 3));
        }
        for (const DispRecord& x : c.exams) {
            a->go(x.recno);
            if (x.detail != n("DETAIL")) put("DETAIL", Value(Num(x.detail)));
        }
        if (v.books_fault && summary) {
            a->go(summary->d.recno);
            const std::string warn =
                FERR0(r) + r.CREDSTR +
                "Программа осмотров не найдена в справочнике DISPSPC (нет строк для типа, возраста или пола): "
                "объем случая не проверен"_cp;
            if (!write_protocol(r, 1, warn)) return false;
        }
        // The findings, record by record.
        std::map<std::uint32_t, std::vector<ErrEntry>> by_record;
        // Gathers the findings into one protocol entry per record, in order of record number;
        // within a record they keep the order in which they were added.
        for (const auto& x : v.errors) by_record[x.recno].push_back({x.code, x.comment, x.field});
        for (auto& [no, entries] : by_record) {
            a->go(no);
            // Under variant "1" a record with DELETED 5 is reported only if at least one of its
            // findings names a field, as those of against_summary do.
            if (n("DELETED") == 5 && r.variant("1") &&
                std::none_of(entries.begin(), entries.end(), [](const ErrEntry& x) { return !x.field.empty(); }))
                continue;
            // FMEK returns text, so a failed write shows only in this flag; it is cleared first so
            // that an earlier failure is not taken for this one.
            r.protocol_write_failed = false;
            const std::string text = FMEK(r, entries, 2);
            if (r.protocol_write_failed) return false;
            std::string entry;
            // The heading goes out once per run, before the first record with findings, so a run
            // without findings leaves no empty section.
            if (!headed) entry = "\r\nПроверка данных по случаям диспансеризации или мед.осмотров\r\n"_cp;
            headed = true;
            if (!write_protocol(r, 0, entry + FERR0(r) + text)) return false;
            ++r.err_disp;
        }
        // The sums of a paid case none of whose records the record loop rejected.
        const bool rule_ok = c.rule >= "202301"_ym || r.LMTR || c.type == 9;
        bool clean = v.errors.empty() && v.payment == Payment::payable && summary && rule_ok &&
                     !(summary->d.deleted == 5 && r.variant("1"));
        // One rejected record, the summary included, keeps the whole case from being summed. The
        // key is the record number in six places and "0": record 123 is sought as "   1230".
        // Without the MEK book this test is passed over.
        if (dbf::Area* mek = book_area("MEK"); clean && mek) {
            dbf::KeepPlace km(mek);
            for (std::size_t i = b; i < e && clean; ++i)
                if (mek->seek(Value(str(Num(static_cast<long>(recs[i].d.recno)), 6) + "0"))) clean = false;
        }
        if (clean) {
            // Takes coefficient and tariff from the records again, because the weekend coefficient
            // 1.05 may have been written since they were read. Zero again counts as 1.
            for (auto& x : c.exams) {
                a->go(x.recno);
                x.koeff = fld::num(src(), "KOEFF").is_zero() ? Num(1) : fld::num(src(), "KOEFF");
                x.tarif = fld::num(src(), "TARIF");
            }
            a->go(c.summary->recno);
            c.summary->koeff = fld::num(src(), "KOEFF").is_zero() ? Num(1) : fld::num(src(), "KOEFF");
            c.summary->tarif = fld::num(src(), "TARIF");
            PCALSUMV2(c);
            // The pointers lead into c, so its examinations must not be added to or removed until
            // the sums are written.
            std::vector<DispRecord*> all{&*c.summary};
            for (auto& x : c.exams) all.push_back(&x);
            for (DispRecord* x : all) {
                a->go(x->recno);
                put("SUMZAK", Value(x->sumzak, 2));
                put("DISP_OPLAT", Value(Num(x->disp_oplat)));
                put("SUMV2", Value(x->sumv2, 2));
                put("SUMP2", Value(x->sump2, 2));
            }
        }
        b = e;
    }
    (void)a->commit();
    // True says that the protocol was written, not that the cases had no findings; the number of
    // records with findings is in err_disp.
    return true;
}

}  // namespace tarvel::intake::controls
