/*
 * Checks the links and dates of a `SRC` record: its GUIDs, visits, resubmission marks and sanction
 * act, reporting breaches through `err` with a code and the values involved. The checks read the
 * record the area stands on; where they need another one, they move the area under a `KeepPlace`
 * and copy out what they need. Beds and dialysis services are looked up in the lists of
 * `RecordState` instead. `visit_nxt` fills `DVISIT_NXT`, which `PCHPR_NOV` quotes, so it has to
 * run first. `PDEFVISOBR` and `PDEFSPEC1` walk the records that share one `GUID2` and also write
 * fields.
 */
#include "intake/controls/links.hpp"

#include <algorithm>

#include "intake/controls/ages.hpp"
#include "intake/controls/bed_index.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"
#include "intake/controls/region.hpp"
#include "intake/reception/workcopy.hpp"

namespace tarvel::intake::controls {

namespace {

// Order 3 keeps the records of one `GUID2` together: the walks below seek that GUID and skip
// forward until `GUID2` changes.
constexpr int kByGuid1 = 1, kByCase = 3;  // orders of the working copy

std::string dt(Date x) { return x.dtoc(); }
std::string num_t(long v) { return std::to_string(v); }
// Runs `read` on the record whose `GUID1` is `guid` (the current one included); false when none. `SRC` is
// back on its record and order afterwards.
template <class F>
bool at_guid(const std::string& guid, F&& read, int order = kByGuid1) {
    dbf::Area* a = src();
    const std::string g = text::rtrim(guid);
    // An empty GUID or a missing order counts as "not found" before the area is touched.
    if (!a || g.empty() || a->order_count() < order) return false;
    // Taken before `set_order`, so that the order in force until now is the one put back.
    dbf::KeepPlace keep(a);
    a->set_order(order);
    // In order 1 the found `GUID1` is compared again, so a GUID that merely begins alike is not
    // accepted. Another order has its own key, and there the seek alone decides.
    if (!a->seek(Value(g)) || (order == kByGuid1 && text::rtrim(text_of("GUID1")) != g)) return false;
    // The area stands on the found record only during this call, so `read` must copy the values it
    // wants.
    read();
    return true;
}

bool dialysis_service() { return n("DETAIL") == 3; }
bool bed_file(const Reception& r) { return poly(r) || stac(r); }
bool discharge_bed(const Reception& r) {
    const long u = n("USL_OK");
    // A bed with `RSLT` 0 is not a discharge; `PCHGUID2` treats it as an intermediate bed.
    return bed_file(r) && (u == 1 || u == 2) && n("RSLT") != 0;
}
// `OBR_VIS` 0 is a visit on its own; 1 marks the summary record of an обращение and 2 one of its
// visits.
bool single_outpatient(const Reception& r) { return poly(r) && n("USL_OK") == 3 && n("OBR_VIS") == 0; }

// The visit date of an outpatient record and its label in the comments.
Date visit_date(const Reception& r) { return from(r, "202308") ? d("DATE_END") : d("VISIT_DATE"); }
std::string visit_label(const Reception& r) { return from(r, "202308") ? cp("дата пос.=") : "VISIT_DATE="; }

// The first act of the financing insurer group of the record.
const FirstAct* first_act(const Reception& r, const std::vector<FirstAct>& acts) {
    // The group depends on the month as well as on `COD_SMO`. Without an entry for the group the
    // result is null, and the callers then skip their comparison.
    const int group = FSMOFIN(f("COD_SMO").text(), r.CYEARMONTH);
    auto it = std::find_if(acts.begin(), acts.end(), [&](const FirstAct& a) { return a.group == group; });
    return it == acts.end() ? nullptr : &*it;
}

}  // namespace

// Gives values of different types a common text form, so that a number stored with padding equals
// the same number without it. Nil gives an empty string.
std::string value_text(const Value& v) {
    if (v.is_number()) return text::alltrim(str(v.number()));
    if (v.is_date()) return v.date().dtoc();
    if (v.is_logical()) return v.logical() ? ".T." : ".F.";
    if (v.is_text()) return text::rtrim(v.text());
    return {};
}

// A visit (`OBR_VIS` 2) takes the next date from the record its `GUID2` names, other outpatient
// records from their own field. The date stays empty for records that are not outpatient and when
// `GUID2` leads nowhere.
Date FVISIT_NXT(const Reception& r, int order) {
    if (!poly(r) || n("USL_OK") != 3) return {};
    const long obr = n("OBR_VIS");
    if (obr != 2) return d("VISIT_NXT");
    Date out;
    at_guid(f("GUID2").text(), [&] { out = d("VISIT_NXT"); }, order);
    return out;
}

void visit_nxt(Reception& r, RecordState& s) { s.DVISIT_NXT = FVISIT_NXT(r, 1); }

// Compares the current record with values read earlier from another one, pairing `fields[i]` with
// `expected[i]`; a surplus on either side is ignored. Each differing field gives an error of its
// own.
void COMPAREFLD(Reception& r, const std::vector<std::string>& fields, const std::vector<Value>& expected, int code,
                const std::string& label, const std::string& expected_label) {
    for (std::size_t i = 0; i < fields.size() && i < expected.size(); ++i) {
        const Value cur = f(fields[i]);
        // A field that yields nil is passed over, not reported as a difference.
        if (cur.is_nil()) continue;
        const std::string a = value_text(cur), b = value_text(expected[i]);
        // Two texts are compared as stored, trailing blanks included; other pairs go through their
        // text form.
        const bool same = cur.is_text() && expected[i].is_text() ? cur.text() == expected[i].text() : a == b;
        if (same) continue;
        err(r, code,
            cp("(поле ") + fields[i] + ", " + label + " - '" + a + "', " + expected_label + " - '" + b + "')",
            fields[i]);
    }
}

// Accepts a number made of digits and Latin or Russian letters, with zeros and the given
// separators allowed between them. Those are dropped first and something must remain: with "-/" as
// separators "10/A" leaves "1A" and passes, while "0-0" leaves nothing and fails.
bool CHSTRNUM(std::string_view s, std::string_view separators, bool blanks) {
    std::string t = text::rtrim(s);
    // A leading blank switches the `blanks` permission off: "1 2" passes with it, " 12" keeps its
    // blank in `rest` and fails.
    const bool lead = !t.empty() && t[0] == ' ';
    std::string rest;
    for (char c : t) {
        if (c == '0' || separators.find(c) != std::string_view::npos) continue;
        if (blanks && !lead && c == ' ') continue;
        rest += c;
    }
    if (rest.empty()) return false;
    // The letters are held in CP866, where each is a single byte, so the loop can test the text
    // byte by byte.
    static const std::string rus = text::to_cp866("ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ");
    for (char c : text::upper(rest)) {
        // The range starts at 1 because zeros have already been dropped.
        if ((c >= '1' && c <= '9') || (c >= 'A' && c <= 'Z')) continue;
        if (rus.find(c) != std::string::npos) continue;
        return false;
    }
    return true;
}

bool FERRDELETED(const Reception& r, const std::vector<ErrEntry>& errors) {
    return std::any_of(errors.begin(), errors.end(), [&](const ErrEntry& e) {
        // Entries without a field are left out first; otherwise they would match a sanction field
        // whose configured name is empty. `CHDELETED`, `PCHSANK` and `PCHS_TIP` hand these field
        // names to `err`.
        return !e.field.empty() && (e.field == "DELETED" || e.field == r.CFLD_SANK || e.field == r.CFLD_S_TIP);
    });
}

bool FSEEKF014(long code, Date date) {
    // The callback builds the key from `KOD` with the same width of 3 as the search key; the two
    // must stay alike for the comparison to work.
    return month_keyed(book_area("F014"), 1, str(Num(code), 3), date,
                       [](dbf::Area* a) { return str(fld::num(a, "KOD"), 3); }, {"DATEBEG", "DATEEND"});
}

// ---- identifiers and links

void PCHGUID1(Reception& r, RecordState&) {
    std::string_view g = text_of("GUID1");
    while (!g.empty() && g.back() == ' ') g.remove_suffix(1);
    // The three tests run from coarse to fine and the first failure ends the check, so a record
    // gets one error about its `GUID1` at most.
    if (g.empty()) return err(r, 738);
    if (g.size() != 32)
        return err(r, 734, cp("GUID1 должен состоять из 32 символов") + " (GUID1=" + std::string(g) + ")");
    // Lower-case hex digits are refused: "9F" is fine, "9f" gives 734.
    const bool hex = std::all_of(g.begin(), g.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
    if (!hex)
        err(r, 734, cp("GUID1 должен состоять из следующих символов '0123456789ABCDEF'") + " (GUID1=" + std::string(g) + ")");
}

// Resolves `GUID2` first, then splits the records in two. Services, visits and intermediate beds
// point to another record, whose properties are tested. Of the rest, a summary, a discharge bed, a
// `DISP_TYP` record or a dialysis record on place 1 must carry its own `GUID1` here, and others
// must leave the field empty.
void PCHGUID2(Reception& r, RecordState& s) {
    const std::string g2 = text::rtrim(text_of("GUID2"));
    // The record's own GUID1 is read only where it is compared (the record stands where it stood).
    auto g1 = [] { return text::rtrim(text_of("GUID1")); };
    auto C = [&] { return "(Guid2='" + g2 + "')"; };
    // Properties of the record `GUID2` points to. They keep these defaults when `GUID2` is empty,
    // so the branches test for that before they use them.
    struct Target {
        long place = 0, obr_vis = 0;
        std::string tags;
    } t;
    // A GUID without a record ends the check. The record itself is a valid hit, which is how a
    // summary passes with its own `GUID1`.
    if (!g2.empty() && !at_guid(g2, [&] { t = {place(), n("OBR_VIS"), FSEEKDOC(n("COD_SPEC"))}; }))
        return err(r, 1444, C());
    const long usl = n("USL_OK"), obr = n("OBR_VIS");
    const bool intermediate_bed = bed_file(r) && (usl == 1 || usl == 2) && n("RSLT") == 0;
    const bool dialysis1 = place() == 1 && s.LDIAL;
    // A service that is not dialysis on place 1, or an intermediate bed, gets no further test here
    // unless `OBR_VIS` is 2: for it, the existing target is enough.
    if (n("DETAIL") != 0 || obr == 2 || intermediate_bed) {
        if (dialysis_service() && place() == 1) {
            if (g2.empty()) return err(r, 875);
            const std::string& mine = s.CPARAM_EX;
            // The two `{DIAL=…}` tags must agree: a service of kind 1 cannot hang on a record of
            // kind 2.
            const bool same_kind = (has(mine, "{DIAL=1}") && has(t.tags, "{DIAL=1}")) ||
                                   (has(mine, "{DIAL=2}") && has(t.tags, "{DIAL=2}"));
            // The target must be on place 1 and must not itself have a specialty tagged
            // `{DETAIL=3}`, so services do not hang on services.
            if (t.place != 1 || has(t.tags, "{DETAIL=3}") || !same_kind)
                err(r, has(mine, "{DIAL=2}") ? 889 : 879, C());
        } else if (obr == 2) {
            if (g2.empty()) return err(r, 924);
            // The target must be a summary, and place 7 must hold for both records or for neither:
            // a visit on place 7 under a summary on place 1 gives 892.
            if (t.obr_vis != 1 || (t.place == 7) != (place() == 7)) err(r, 892, C());
        }
        return;
    }
    const bool disp = n("DISP_TYP") != 0, summary = obr == 1, discharge = discharge_bed(r);
    if (!g2.empty()) {
        if (!bed_file(r)) return err(r, 874, C());
        // The record may be of several of these kinds at once; the code is then chosen in the
        // order `DISP_TYP`, dialysis, summary, discharge.
        if (disp || dialysis1 || summary || discharge) {
            if (const std::string own = g1(); g2 != own)
                err(r, disp ? 887 : dialysis1 ? 878 : summary ? 886 : 1205, "(GUID1=" + own + ", GUID2=" + g2 + ")");
        } else {
            err(r, 873, C());
        }
        return;
    }
    // From here `GUID2` is empty, which is an error for the kinds that must point to themselves.
    // `discharge` already implies a bed file, so it needs no test of the file kind.
    if (poly(r) && (disp || dialysis1 || summary)) err(r, 876, C());
    else if (discharge) err(r, 1206, C());
}

// ---- the bed of the main disease

namespace {

// Elements of a bed of the hospitalisation (`AHISTORY` slot 19).
enum BedSlot { kBedRecno = 1, kBedHmp = 2, kBedMkb = 4, kBedOrdinal = 5, kBedKsg = 7, kBedGuid1 = 8, kBedGuid3 = 9,
               kBedSpecial = 10, kBedPlace = 11, kBedPodr = 12, kBedMkb1 = 20, kBedPper = 24 };

// Codes of a bed placed into a group by the case formation: as the bed that refers, and as the main bed.
struct GroupCodes {
    int kind, own, main;
};
// Example: a bed of kind 2 that refers to another gives 1196, and one referred to as the main bed
// gives 1203. A kind absent from the table, such as the 0 of a bed outside the groups, gives no
// error.
constexpr GroupCodes kGroupCodes[] = {
    {1, 1194, 1201}, {2, 1196, 1203}, {3, 1195, 1202}, {5, 1413, 1417},  {6, 1414, 1418},   {7, 1415, 1419},
    {8, 1416, 1420}, {10, 1552, 1553}, {11, 1938, 1939}, {12, 1837, 1838}, {13, 1840, 1841},
};
// Immunisation extra beds before January 2023.
constexpr GroupCodes kGroupCodes11Before202301 = {11, 1831, 1832};

const GroupCodes* group_codes(const Reception& r, long kind) {
    // Must come before the table search, which would find the later codes 1938 and 1939 for kind
    // 11.
    if (kind == 11 && before(r, "202301")) return &kGroupCodes11Before202301;
    for (const auto& g : kGroupCodes)
        if (g.kind == kind) return &g;
    return nullptr;
}

std::string trimmed(const Value& v) { return v.is_text() ? text::alltrim(v.text()) : value_text(v); }
// Anything that is not a number, nil included, reads as 0, so callers can test a slot without
// checking its type.
long number(const Value& v) { return v.is_number() ? static_cast<long>(v.num().to_int()) : 0; }

// The bed of the hospitalisation whose `GUID1` is `guid` (nil when none).
Value bed_of(const RecordState& s, const std::string& guid) {
    const Value list = s.AHISTORY.at(19);
    // The index counts from 1 like `at`, which leaves 0 free for "not found".
    const std::size_t i = bed_index(list).of_guid1(guid);
    return i ? list.at(i) : Value();
}
bool dialysis_of_case(const RecordState& s, const std::string& guid) {
    return service_index(s.AUSLDIAL).of_guid(guid) != 0;
}
// The first entry with the record number decides; 0 means the bed is in no group.
long group_kind(const RecordState& s, long recno) {
    for (std::size_t i = 1; i <= s.AGRPBED.len(); ++i) {
        Value g = s.AGRPBED.at(i);
        if (number(g.at(1)) == recno) return number(g.at(2));
    }
    return 0;
}
// Looks for a whole item in a list split by "_", ignoring what follows "~" in an item. In
// "I10_N18.5~2" the second item is cut to "N18.5" and matches; "N18.51" would not.
bool holds_item(const std::string& list, const std::string& item) {
    std::size_t p = 0;
    // The bound includes `size()`, so an empty list or a trailing "_" is read as one empty item;
    // `substr` allows that position.
    while (p <= list.size()) {
        std::size_t e = list.find('_', p);
        std::string it = list.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (auto t = it.find('~'); t != std::string::npos) it.resize(t);
        if (text::alltrim(it) == item) return true;
        if (e == std::string::npos) break;
        p = e + 1;
    }
    return false;
}

}  // namespace

// `GUID3` has two uses. A dialysis service names the bed it was given on, and the two records are
// compared. Another record of a hospital file may name the bed of the main disease, and then both
// beds must qualify for such a link.
void PCHGUID3(Reception& r, RecordState& s) {
    const std::string g3 = text::rtrim(text_of("GUID3")), g1 = text::rtrim(text_of("GUID1")),
                      g2 = text::rtrim(text_of("GUID2"));
    const std::string C = "(Guid3='" + g3 + "')";
    const long usl = n("USL_OK");
    if (dialysis_service()) {
        if (g3.empty()) return err(r, place() == 1 ? 1235 : 1188);
        // Outside the bed files there is no bed to name, so `GUID3` has to repeat `GUID2`.
        if (!(bed_file(r) && (usl == 1 || usl == 2))) {
            if (g3 != g2) err(r, 1236, C);
            return;
        }
        // The GUID must not be the record's own, nor that of another dialysis service, and must
        // belong to a bed of the hospitalisation. The nil test has to stay ahead of the reads of
        // the bed's slots.
        if (g3 == g1) return err(r, 1189, C + " (GUID1=" + g1 + ")");
        if (dialysis_of_case(s, g3)) return err(r, 1190, C);
        const Value bed = bed_of(s, g3);
        if (bed.is_nil()) return err(r, 1191, C);
        // Built ahead because both the `USL_OK` 1 and 2 branches below use the same message.
        const std::string pper = cp("(на записи по услуге диализа P_Per='") + shown("P_PER") + cp("', на записи койки P_Per='") +
                                 str(Num(number(bed.at(kBedPper))), 1) + "') " + C;
        // `P_PER` of service and bed is compared from rule month 202406 on; before that a
        // difference passes.
        const bool pper_differs = rule_month_of(s) >= "202406" && n("P_PER") != number(bed.at(kBedPper));
        if (usl == 1) {
            // This error does not end the check, so one from the chain below may join it.
            if (number(bed.at(kBedKsg)) == 0 && number(bed.at(kBedHmp)) == 0) err(r, 1680, C);
            const std::string mkb = trimmed(bed.at(kBedMkb)), mkb1 = trimmed(bed.at(kBedMkb1));
            // A bed on place 14 needs N18.5 as its `COD_MKB` or among the items of `COD_MKB1`. The
            // chain stops at its first mismatch: diagnosis, then `PODR`, `PLACE` and `P_PER`.
            if (number(bed.at(kBedPlace)) == 14 && mkb != "N18.5" && !holds_item(mkb1, "N18.5"))
                err(r, 1422, C + cp(". На записи койки COD_MKB=\"") + mkb + "\", COD_MKB1=\"" + mkb1 + "\"");
            else if (text::alltrim(text_of("PODR")) != trimmed(bed.at(kBedPodr)))
                err(r, 1163, cp("(на записи по услуге диализа PODR='") + text::alltrim(text_of("PODR")) +
                                 cp("', на записи койки PODR='") + text::ltrim(bed.at(kBedPodr).text()) + "') " + C);
            else if (place() != number(bed.at(kBedPlace)))
                err(r, 1559, cp("(на записи по услуге диализа PLACE='") + shown("PLACE") + cp("', на записи койки PLACE='") +
                                 str(Num(number(bed.at(kBedPlace))), 2) + "') " + C);
            else if (pper_differs)
                err(r, 2130, pper);
        } else if (number(bed.at(kBedSpecial)) != 0) {
            // For `USL_OK` 2 this comes first, and a difference in `P_PER` is then not reported as
            // well.
            err(r, 2044, C);
        } else if (pper_differs) {
            err(r, 2130, pper);
        }
        return;
    }
    // For records other than dialysis services the link is optional.
    if (g3.empty()) return;
    if (!stac(r)) return err(r, 1204, C);
    if (g3 == g1) return err(r, 1189, C + " (GUID1=" + g1 + ")");
    const long recno = static_cast<long>(src()->recno());
    // Tests the referring bed: it needs a `KSG` and must not be in a group listed in
    // `kGroupCodes`. The check goes on to the main bed either way.
    if (n("KSG") == 0) err(r, 1193, C);
    else if (const GroupCodes* g = group_codes(r, group_kind(s, recno))) err(r, g->own, C);
    if (dialysis_of_case(s, g3)) return err(r, 1197, C);
    const Value main = bed_of(s, g3);
    if (main.is_nil()) return err(r, 1198, C);
    const Value own = bed_of(s, g1);
    // If the record's own bed is not in the list its ordinal counts as 0, so a main bed with a
    // positive ordinal fails the next test.
    const long main_ord = number(main.at(kBedOrdinal)), own_ord = own.is_nil() ? 0 : number(own.at(kBedOrdinal));
    // Tests the main bed and reports the first failure: no `KSG`, a higher ordinal than the
    // referring bed, a `GUID3` of its own, or membership in a group. With main 3 and own 2 the
    // result is 796; main 1 and own 2 passes. The `GUID3` test keeps links one step long.
    if (number(main.at(kBedKsg)) == 0) err(r, 1199, C);
    else if (main_ord > own_ord)
        err(r, 796, C + cp(": № койки \"основного\" заболевания - ") + std::to_string(main_ord) +
                        cp(", № койки,которая на нее ссылается, - ") + std::to_string(own_ord));
    else if (!trimmed(main.at(kBedGuid3)).empty())
        err(r, 1200, C + cp(" На койке \"основного\" заболевания Guid3=") + trimmed(main.at(kBedGuid3)));
    else if (const GroupCodes* g = group_codes(r, group_kind(s, number(main.at(kBedRecno))))) err(r, g->main, C);
}

// ---- обращение and its visits

namespace {

// Values copied from a visit during the walk, because the area is back on the summary when they
// are compared. `recno` and `guid1` serve the messages and `key` the sorting.
struct Visit {
    std::uint32_t recno = 0;
    Date date, nxt;
    std::string tags, mkb, purpose, doctor, guid1, spec_name;
    long place = 0, spec = 0, ds1_pr = 0, pr_d_n = 0, c_zab = 0;
    int per_capita = 0;
    std::string over_base;
    bool tele = false;
    std::string key;
};

}  // namespace

// Runs on the summary record of an обращение. It remembers the summary's values, walks the visits
// with its `GUID1` in their `GUID2`, and compares each one's common fields. Then it writes
// `CNT_VISIT`, sorts the visits into a chain by their next dates and checks neighbours, the whole
// span, and the summary's dates against the first and last visit.
void PDEFVISOBR(Reception& r, RecordState& s) {
    dbf::Area* a = src();
    if (!a || a->order_count() < kByCase) return;
    const bool p202308 = from(r, "202308");
    const std::string D = visit_label(r);
    // The summary record S.
    const std::string g1 = f("GUID1").text();
    const bool dental = place() == 7;
    std::vector<std::string> fields = r.AFLDPACIENT;
    for (const char* x : {"NHISTORY", "DELETED", "PR_NOV"}) fields.emplace_back(x);
    fields.push_back(r.CFLD_S_TIP);
    for (const char* x : {"DATE_POST", "DATE_VIPIS", "NPR_MO", "NPR_DATE", "DATE_ACT", "NUM_ACT", "SG", "DEL_PREV"})
        fields.emplace_back(x);
    // From 202308 these two dates are not compared visit by visit; the tests at the end still hold
    // the summary's own against the first and last visit.
    if (!p202308) fields.insert(fields.end(), {"DATE_BEG", "DATE_END"});
    std::vector<Value> expected;
    // Read before the walk: inside it `f` returns the fields of a visit.
    for (const auto& x : fields) expected.push_back(f(x));
    const Date vipis = d("DATE_VIPIS"), post = d("DATE_POST");
    const long S_place = place(), S_spec = n("COD_SPEC"), S_ds1_pr = n("DS1_PR"), S_pr_d_n = n("PR_D_N"),
               S_c_zab = n("C_ZAB");
    const std::string S_purpose = f("PURPOSE").text(), S_doctor = f("IDDOCT").text(), S_mkb = f("COD_MKB").text();
    const bool covid = s.LCOVID19;

    std::vector<Visit> visits;
    Num uet_sum;
    {
        // Its scope ends with this block, so that the reads after it, and the `put` of
        // `CNT_VISIT`, meet the summary again.
        dbf::KeepPlace keep(a);
        a->set_order(kByCase);
        const std::string key = text::rtrim(g1);
        if (!key.empty() && a->seek(Value(key))) {
            for (; !a->eof() && text::rtrim(text_of("GUID2")) == key; a->skip()) {
                // The `OBR_VIS` test also drops the summary itself, which shares the key when its
                // `GUID2` is its own `GUID1`. Visits that differ from the summary about place 7 do
                // not count either.
                if (a->deleted() || n("OBR_VIS") != 2 || (place() == 7) != dental) continue;
                Visit v;
                v.recno = a->recno();
                v.date = visit_date(r);
                v.nxt = d("VISIT_NXT");
                v.spec = n("COD_SPEC");
                auto sp = specialty(v.spec);
                v.tags = sp.second;
                v.spec_name = sp.first;
                v.mkb = f("COD_MKB").text();
                v.place = place();
                v.purpose = f("PURPOSE").text();
                v.doctor = f("IDDOCT").text();
                v.guid1 = text::rtrim(text_of("GUID1"));
                v.ds1_pr = n("DS1_PR");
                v.pr_d_n = n("PR_D_N");
                v.c_zab = n("C_ZAB");
                // 1 needs `LMASTER2` and a specialty without `{KDC=1}`; from 202202 a specialty
                // tagged for U07 gives 0 too.
                v.per_capita = s.LMASTER2 && !has(v.tags, "{KDC=1}") &&
                                       !(from(r, "202202") && has(v.tags, "{DS1_ITOG=U07"))
                                   ? 1 : 0;
                v.over_base = (v.place == 1 || v.place == 7) ? tag_value(v.tags, "{OVER_BASE") : "0";
                // A missing tag counts as "0", so it does not differ from an explicit 0 when
                // neighbours are compared.
                if (v.over_base.empty()) v.over_base = "0";
                v.tele = has(v.tags, "{TELE=1}");
                uet_sum = uet_sum + f("UET").num();
                COMPAREFLD(r, fields, expected, 920, cp("на записи посещения #") + num_t(v.recno) + " " + v.guid1,
                           cp("на итоговой записи по обращению"));
                visits.push_back(std::move(v));
            }
        }
    }
    // The return also protects `front()` and `back()` below, which need at least one visit.
    if (visits.empty()) return err(r, 907);
    // One single visit has to match on the closing date, place, purpose, specialty and doctor
    // together; matches spread over several visits do not help.
    if (std::none_of(visits.begin(), visits.end(), [&](const Visit& v) {
            return v.date == vipis && v.place == S_place && v.purpose == S_purpose && v.spec == S_spec &&
                   v.doctor == S_doctor;
        }))
        err(r, 1525);
    // The summary's diagnosis and its companion fields must come from one visit. With `LCOVID19`
    // that visit must also fall on `DATE_VIPIS`.
    if (std::none_of(visits.begin(), visits.end(), [&](const Visit& v) {
            return v.mkb == S_mkb && v.ds1_pr == S_ds1_pr && v.pr_d_n == S_pr_d_n && v.c_zab == S_c_zab &&
                   (!covid || v.date == vipis);
        }))
        err(r, covid ? 1854 : 1530);
    // Both sides are compared as text with two decimals, so finer differences do not count.
    if (dental && str(f("UET").num(), 5, 2) != str(uet_sum, 5, 2))
        err(r, 906, "(UET=" + str(f("UET").num(), 5, 2) + cp(", сумма УЕТ по записям посещений - ") + str(uet_sum, 5, 2) + ")");

    const std::size_t cnt = visits.size();
    // Above 99 the field keeps its earlier value; that is why the second message prints `cnt` and
    // the first can read the field just written.
    if (cnt <= 99) put("CNT_VISIT", Value(Num(static_cast<long>(cnt))));
    if (cnt == 1) err(r, 1701, cp("(кол-во посещений ") + shown("CNT_VISIT") + ")");
    else if (cnt > 99) err(r, 1701, cp("и не более 99 (кол-во посещений ") + num_t(static_cast<long>(cnt)) + ")");

    // The key puts visits with a next date first, by that date, and those without one last; ties
    // go by visit date, then visits not marked `tele` first. A visit of 1 August 2023 with next
    // date 10 August gives "12023081020230801F"; a closing visit of 10 August without one starts
    // with "2" and sorts after it.
    for (auto& v : visits)
        v.key = std::string(v.nxt.empty() ? "2" : "1") + (v.nxt.empty() ? std::string(8, ' ') : v.nxt.dtos()) +
                v.date.dtos() + (v.tele ? "T" : "F");
    // Being stable, the sort leaves visits with equal keys in the order in which they were read.
    std::stable_sort(visits.begin(), visits.end(), [](const Visit& x, const Visit& y) { return x.key < y.key; });
    const Visit& first = visits.front();
    const Visit& last = visits.back();
    auto V = [&](std::size_t i) {
        return cp("на записи ") + str(Num(static_cast<long>(i + 1)), 2) + cp("-го посещения # ") +
               num_t(visits[i].recno) + " " + visits[i].guid1;
    };
    const std::string F = cp("на записи первого посещения # ") + num_t(first.recno) + " " + first.guid1;
    const std::string L = cp("на записи последнего посещения # ") + num_t(last.recno) + " " + last.guid1;
    if (cnt > 1) {
        if (first.tele)
            err(r, 1652, "(" + F + " " + D + dt(first.date) + ", COD_SPEC='" + str(Num(first.spec), 4) + "' " +
                             first.spec_name + ")");
        // The span runs from the first visit to the last one's next date or, without it, to its
        // visit date. Exactly twelve months pass: from 10 January 2023 to 10 January 2024 is
        // accepted, a day more is not.
        if (last.nxt.empty() && last.date > add_months(first.date, 12))
            err(r, 914, "(" + F + " " + D + dt(first.date) + ", " + L + " " + D + dt(last.date) + ")");
        else if (!last.nxt.empty() && last.nxt > add_months(first.date, 12))
            err(r, 926, "(" + F + " " + D + dt(first.date) + ", " + L + " VISIT_NXT=" + dt(last.nxt) + ")");
        if (covid) {
            // The pointers stay valid because `visits` is no longer changed after the sort.
            std::vector<const Visit*> fd, ld;
            for (const auto& v : visits) {
                if (v.date == post) fd.push_back(&v);
                if (v.date == vipis) ld.push_back(&v);
            }
            // The pair test needs a visit on both the opening and the closing day; without one of
            // them it is skipped.
            if (!fd.empty() && !ld.empty()) {
                // Prefixes allowed on the opening and the closing day. One fitting combination
                // among the visits of both days is enough: J18.9 then U07.1 passes, while U07.1
                // then U07.2 alone gives 1855.
                static const std::pair<const char*, const char*> pairs[] = {
                    {"J", "U07.1"}, {"J", "U07.2"}, {"U07.1", "U07.1"}, {"U07.2", "U07.1"}, {"U07.2", "U07.2"}};
                bool ok = false;
                for (auto* x : fd)
                    for (auto* y : ld)
                        for (auto& [p1, p2] : pairs)
                            ok = ok || (x->mkb.rfind(p1, 0) == 0 && y->mkb.rfind(p2, 0) == 0);
                if (!ok) {
                    // Names the record when the day has one visit, otherwise lists the diagnoses
                    // of that day's visits.
                    auto part = [&](const std::vector<const Visit*>& g, const char* one, const char* many, Date on) {
                        if (g.size() == 1)
                            return cp(one) + num_t(g[0]->recno) + " " + g[0]->guid1 + " DS1=" + text::rtrim(g[0]->mkb);
                        std::string ds;
                        for (auto* x : g) ds += (ds.empty() ? "" : ",") + text::rtrim(x->mkb);
                        return cp(many) + D + dt(on) + ") DS1=" + ds;
                    };
                    err(r, 1855, "(" + part(fd, "на записи первого посещения # ",
                                            "на записях посещений в первый день обращения (", post) +
                                     ";" + part(ld, "на записи последнего посещения # ",
                                                "на записях посещений в последний день обращения (", vipis) + ")");
                }
            }
        }
        // Each visit is compared with its successor, so a break in the chain is reported at the
        // place where it occurs.
        for (std::size_t i = 0; i + 1 < cnt; ++i) {
            const Visit &a1 = visits[i], &a2 = visits[i + 1];
            if (a2.date > add_months(a1.date, 3))
                err(r, 917, "(" + V(i) + " " + D + dt(a1.date) + ", " + V(i + 1) + " " + D + dt(a2.date) + ")");
            // A visit has to fall on the date its predecessor announced; an empty next date in the
            // middle of the chain fails here too.
            if (a2.date != a1.nxt)
                err(r, p202308 ? 1988 : 918,
                    "(" + V(i + 1) + " " + D + dt(a2.date) + ", " + V(i) + " VISIT_NXT=" + dt(a1.nxt) + ")");
            // The first three characters must agree: J18.0 followed by J18.9 passes, J18 followed
            // by J20 gives 1520. With `LCOVID19` the diagnosis may move between the J and U07
            // codes, so the test is off.
            if (!covid && a1.mkb.substr(0, 3) != a2.mkb.substr(0, 3))
                err(r, 1520, "(" + V(i) + " COD_MKB=" + text::rtrim(a1.mkb) + ", " + V(i + 1) +
                                 " COD_MKB=" + text::rtrim(a2.mkb) + "')");
            if (a1.per_capita != a2.per_capita)
                err(r, 1522, "(" + V(i) + " MUT_FD=" + num_t(a1.per_capita) + ", " + V(i + 1) +
                                 " MUT_FD=" + num_t(a2.per_capita) + ")");
            if (a1.over_base != a2.over_base)
                err(r, 1639, "(" + V(i) + " OVER_BASE=" + text::padl(a1.over_base, 2) + ", " + V(i + 1) +
                                 " OVER_BASE=" + text::padl(a2.over_base, 2) + ")");
            // Works in one direction: a U07 specialty may not follow one without the tag, but the
            // reverse passes.
            if (has(a2.tags, "{DS1_ITOG=U07") && !has(a1.tags, "{DS1_ITOG=U07"))
                err(r, 1857, cp("на записи ") + str(Num(static_cast<long>(i + 1)), 2) + cp(" посещения # ") +
                                 num_t(a1.recno) + " " + a1.guid1 + " PARAM_EX='" + a1.tags + cp("', на записи ") +
                                 str(Num(static_cast<long>(i + 2)), 2) + cp(" посещения # ") + num_t(a2.recno) +
                                 " " + a2.guid1 + " PARAM_EX='" + a2.tags + "'");
        }
    }
    // Stands outside the `cnt > 1` block, so a single visit is held to the three months as well.
    if (!last.nxt.empty() && last.nxt > add_months(last.date, 3))
        err(r, 925, "(" + V(cnt - 1) + " " + D + dt(last.date) + ", VISIT_NXT=" + dt(last.nxt) + ")");
    // `DATE_POST` is tested only when `DATE_BEG` agrees, so one wrong opening date does not yield
    // two errors.
    if (d("DATE_BEG") != first.date) err(r, p202308 ? 1989 : 909, "(" + F + " " + D + dt(first.date) + ")");
    else if (post != first.date)
        err(r, p202308 ? 1990 : 1170, "(DATE_POST=" + dt(post) + ", " + F + " " + D + dt(first.date) + ")");
    // From 202308 the `VISIT_DATE` test drops out and `DATE_VIPIS` is compared directly; before
    // that it is reached when `VISIT_DATE` agrees.
    if (!p202308 && d("VISIT_DATE") != last.date) err(r, 912, "(" + L + " VISIT_DATE=" + dt(last.date) + ")");
    else if (vipis != last.date)
        err(r, p202308 ? 1992 : 1172, "(DATE_VIPIS=" + dt(vipis) + ", " + L + " " + D + dt(last.date) + ")");
    if (d("VISIT_NXT") != last.nxt)
        err(r, 913, cp("(на итоговой записи по обращению VISIT_NXT=") + dt(d("VISIT_NXT")) + ", " + L +
                        " VISIT_NXT=" + dt(last.nxt) + ")");
    const bool p202205 = from(r, "202205");
    // `RSLT` 2 requires a next date on the last visit, and other results forbid it. Before 202205
    // `DATE_END` follows the same split: the next date for 2, the last visit's date otherwise.
    if (n("RSLT") == 2) {
        if (!p202205 && d("DATE_END") != last.nxt) err(r, 911, "(" + L + " VISIT_NXT=" + dt(last.nxt) + ")");
        if (last.nxt.empty()) err(r, 915, "(" + L + " VISIT_NXT=" + dt(last.nxt) + ")");
    } else {
        if (!p202205 && d("DATE_END") != last.date) err(r, 910, "(" + L + " VISIT_DATE=" + dt(last.date) + ")");
        if (!last.nxt.empty()) err(r, 916, "(" + L + " VISIT_NXT=" + dt(last.nxt) + ")");
    }
    // From 202205 `DATE_END` is the last visit's date whatever `RSLT` says.
    if (p202205 && d("DATE_END") != last.date) err(r, p202308 ? 1991 : 1879, "(" + L + " " + D + dt(last.date) + ")");
}

// Copies the specialty of a case's head record, the one whose `GUID1` is the shared `GUID2`, to
// the records of the case. `SPEC1_T` is 1 for dialysis and 2 otherwise, judged by the record the
// call started from.
void PDEFSPEC1(Reception&, RecordState& s) {
    dbf::Area* a = src();
    const std::string g2 = text::rtrim(text_of("GUID2"));
    if (!a || g2.empty() || a->order_count() < kByCase) return;
    const Value t = Value(Num(s.LDIAL ? 1 : 2));
    dbf::KeepPlace keep(a);
    a->set_order(kByCase);
    if (!a->seek(Value(g2)) || text::rtrim(text_of("GUID2")) != g2) return;
    // The head must come first under its key and have `USL_OK` 3; otherwise nothing is written.
    if (text::rtrim(text_of("GUID1")) != g2 || n("USL_OK") != 3) return;
    // Read while the area is still on the head; the walk below moves it.
    const Value v = f("COD_SPEC");
    for (; !a->eof() && text::rtrim(text_of("GUID2")) == g2; a->skip()) {
        put("SPEC1_T", t);
        put("SPEC1_V", v);
    }
}

// ---- visit dates and kinds

void CHVISIT_DATE(Reception& r, RecordState& s) {
    const Date vd = d("VISIT_DATE");
    // Three outcomes follow from these two flags: an outpatient record and one with `NVID` 3 need
    // a visit date, and any other record must not have one.
    const bool outpatient = poly(r) && place() != 6 && !s.LDIAL;
    const bool para = r.NVID == 3;
    if (vd.empty()) {
        if (outpatient) err(r, 288);
        else if (para) err(r, 1132);
        return;
    }
    const std::string pair = ", Visit_Date=" + dt(vd) + ")";
    if (outpatient) {
        const long typ = n("DISP_TYP");
        const Date beg = d("DATE_BEG"), end = d("DATE_END"), post = d("DATE_POST"), vipis = d("DATE_VIPIS");
        if (typ == 0) {
            const long obr = n("OBR_VIS");
            if (obr == 0) {
                // An empty `DATE_BEG` is not reported here, and the three flags allow a start on
                // another day than the visit.
                if (!beg.empty() && beg != vd && !s.LREABIL2 && !s.LDN2 && !s.LSCHOOL_DIAB)
                    err(r, 291, "(Date_Beg=" + dt(beg) + pair);
                if (!end.empty()) {
                    const Date nxt = d("VISIT_NXT");
                    // Before 202205 a filled `VISIT_NXT` is what `DATE_END` must equal. Without
                    // it, or from 202205 on, `DATE_END` must be the visit date.
                    if (before(r, "202205") && !nxt.empty()) {
                        if (end != nxt) err(r, 1526, " VISIT_NXT='" + dt(nxt) + "'");
                    } else if (end != vd) {
                        // When several flags are set, the first in this order gives the code; the
                        // month matters only when none is.
                        const int code = s.LSCHOOL_DIAB ? 1958 : s.LDN2 ? 1931 : s.LREABIL2 ? 1889
                                         : from(r, "202205") ? 1880 : 292;
                        err(r, code, "(Date_End=" + dt(end) + pair);
                    }
                }
            } else if (vd < post || vd > vipis) {
                // For a summary or one of its visits the date must lie between `DATE_POST` and
                // `DATE_VIPIS`, both days included.
                err(r, 904);
            }
            return;
        }
        // For these types the visit may precede `DATE_POST`; only a date after `DATE_VIPIS` is
        // refused.
        const bool after_only = typ == 1 || typ == 8 || typ == 3 || typ == 9;
        if (after_only ? vd > vipis : (vd < post || vd > vipis)) return err(r, 419);
        if (s.periodicity == 1) {
            if (s.record_role != 1) return;
            // The limit is the first day of the month twelve months back: with `DATE_VIPIS` 20 May
            // 2024, visits from 1 May 2023 on pass without regard to the specialty.
            const YearMonth m = YearMonth::of(vipis).plus(-12);
            const Date bound = Date::ymd(m.year(), m.month(), 1);
            if (vd >= bound) return;
            const long spec = n("COD_SPEC");
            // A difference of calendar years, not completed years: someone born in December 1984
            // counts as 40 in January 2024.
            const int age_years = vipis.year() - d("DATE").year();
            // Older visits pass for two specialties: one reaches 36 months back, for type 8 and
            // ages under 40, the other to 1 January of the previous year. Anything else gives
            // 1429.
            if (typ == 8 && spec == region::kSpecThreeYears && age_years < 40) {
                if (vd < add_months(vipis, -36)) err(r, 1427);
            } else if (spec == region::kSpecPreviousYear) {
                if (vd.year() < vipis.year() - 1) err(r, 1428);
            } else {
                err(r, 1429);
            }
        } else {
            const double age = typ == 4 ? f("AGE_DISP").num().to_double() : FCALAGE(d("DATE"), vipis);
            // Two months are added to the limit unless `DISP_LEVEL` is 1. Under the age of 2 that
            // makes one month or three, from 2 on three months or five. At age 1 and level 1, a
            // visit of 10 March allows a `DATE_VIPIS` up to 10 April.
            const int allowance = n("DISP_LEVEL") == 1 ? 0 : 2;
            if (age < 2) {
                if (add_months(vd, 1 + allowance) < vipis) err(r, 457);
            } else if (add_months(vd, 3 + allowance) < vipis) {
                err(r, 458);
            }
        }
        return;
    }
    if (para) {
        // Empty start and end dates pass; a filled one must equal the visit date, and both may be
        // reported.
        if (!d("DATE_BEG").empty() && d("DATE_BEG") != vd) err(r, 1133, "(Date_Beg=" + dt(d("DATE_BEG")) + pair);
        if (!d("DATE_END").empty() && d("DATE_END") != vd) err(r, 1134, "(Date_End=" + dt(d("DATE_END")) + pair);
        return;
    }
    err(r, 287, "(Visit_Date=" + dt(vd) + ")");
}

void PCHOBR_VIS(Reception& r, RecordState& s) {
    const long v = n("OBR_VIS");
    auto C = [&] { return "(Obr_Vis=" + shown("OBR_VIS") + ")"; };
    if (v < 0 || v > 2) return err(r, 895, C());
    if (v == 0) return;
    if (!poly(r) || n("USL_OK") != 3) return err(r, 896, C());
    const long pl = place();
    // `PURPOSE` is compared with its trailing blank, as the field is two characters wide here.
    if ((pl == 1 || pl == 2) && (text_of("PURPOSE") == cp("П ") || s.LNEOTLOG)) return err(r, 897, C());
    if (pl == 7 && (text_of("COD_MKB").rfind("Z", 0) == 0 || s.LNEOTLOG)) err(r, 898, C());
}

void PCHVISIT_NXT(Reception& r, RecordState& s) {
    const Date nxt = d("VISIT_NXT");
    auto C = [&] { return "(Visit_Nxt=" + dt(nxt) + ")"; };
    auto rslt = [&] { return ", (Rslt=" + shown("RSLT") + ")"; };
    // An empty date is an error only for a visit on its own with `RSLT` 2, which announces a
    // continuation.
    if (nxt.empty()) {
        if (single_outpatient(r) && n("RSLT") == 2) err(r, 1587, C() + rslt());
        return;
    }
    if (!poly(r) || n("USL_OK") != 3) return err(r, 1523, C());
    // Summaries and their visits have their next dates checked as a chain in `PDEFVISOBR`.
    if (n("OBR_VIS") != 0) return;
    const Date v = visit_date(r);
    const std::string tail = ": " + visit_label(r) + dt(v) + "', VISIT_NXT='" + dt(nxt) + "'";
    const bool p202308 = from(r, "202308");
    if (n("RSLT") != 2) return err(r, 1524, C() + rslt());
    if (s.tele) return err(r, 1651, C());
    // The next date must lie between the visit and three months later, both ends included: after a
    // visit on 10 March, 10 June passes and 11 June does not.
    if (nxt > add_months(v, 3)) return err(r, p202308 ? 1993 : 1529, tail);
    if (nxt < v) return err(r, p202308 ? 1994 : 1886, tail);
    // The tariff of the interrupted visit.
    dbf::Area* tar = book_area("TAR");
    // "##" stands for "no purpose set by the tariff", and the record's own `PURPOSE` is used then.
    const std::string purpose = s.tariff_purpose == "##" ? text::padr(f("PURPOSE").text(), 2) : s.tariff_purpose;
    // The parts and widths must follow the callback below: specialty 4, four zeros for `MUT_FD`,
    // `LONG_R`, `TYPE_R` and `CATEGORY`, place 2, purpose 2, `OBR_VIS` 1 and a `CNT_VIS` of 0 in
    // two places, 15 characters in total.
    const std::string key = str(Num(n("COD_SPEC")), 4) + "0000" + str(Num(place()), 2) + purpose + "1" + " 0";
    // A missing tariff table or order is reported as 1533 too, like a missing tariff.
    const bool found = tar && tar->order_count() >= 2 &&
                       dated(tar, 2, key, s.DDATE_END, [](dbf::Area* a) {
                           return str(fld::num(a, "COD_SPEC"), 4) + str(fld::num(a, "MUT_FD"), 1) +
                                  str(fld::num(a, "LONG_R"), 1) + str(fld::num(a, "TYPE_R"), 1) +
                                  str(fld::num(a, "CATEGORY"), 1) + str(fld::num(a, "PLACE"), 2) +
                                  text::padr(fld::text(a, "PURPOSE"), 2) + str(fld::num(a, "OBR_VIS"), 1) +
                                  str(fld::num(a, "CNT_VIS"), 2);
                       }, {"DATE_TAR", "DATE_END"});
    if (!found) err(r, 1533, C());
}

// ---- resubmission

namespace {
std::string deleted_part(const Reception& r) { return poly(r) ? ", Deleted=" + shown("DELETED") : std::string(); }
bool smo_zero() { return text_of("COD_SMO").rfind("0", 0) == 0; }
}  // namespace

void PCHPR_NOV(Reception& r, RecordState& s) {
    const long v = n("PR_NOV");
    if (v != 0 && v != 1) return err(r, 1683, "(Pr_Nov=" + shown("PR_NOV") + ")");
    if (v != 1) return;
    const YearMonth m = rule_month_of(s);
    // Outside a correction file (`LFILE_KORR`) the mark is accepted only for a rule month earlier
    // than the reporting period.
    if (!r.LFILE_KORR && m >= period(r)) return err(r, 1884, "(Pr_Nov=" + shown("PR_NOV") + ")");
    if (m < period(r) && (smo_zero() || (poly(r) && n("DELETED") == 7))) {
        // Shows the next visit date where `visit_nxt` found one, otherwise the end date.
        const std::string when = s.DVISIT_NXT.empty() ? ", Date_End=" + dt(s.DDATE_END0)
                                                      : ", Visit_Nxt=" + dt(s.DVISIT_NXT);
        err(r, 1696, "(Pr_Nov=" + shown("PR_NOV") + when + ", Cod_Smo=" + text::rtrim(text_of("COD_SMO")) +
                         deleted_part(r) + ")");
    }
}

void PCHDEL_PREV(Reception& r, RecordState&) {
    const long v = n("DEL_PREV");
    const bool p202411 = from(r, "202411");
    if (v != 0 && v != 5 && !(p202411 && v == 9)) return err(r, p202411 ? 2180 : 1697, "(Del_Prev=" + shown("DEL_PREV") + ")");
    // Both marks need a nonzero `PR_NOV`, a `COD_SMO` that does not begin with 0 and, in an
    // outpatient file, a `DELETED` other than 7.
    if ((v == 5 || v == 9) && (n("PR_NOV") == 0 || smo_zero() || (poly(r) && n("DELETED") == 7)))
        err(r, v == 5 ? 1699 : 2179, "(Del_Prev=" + shown("DEL_PREV") + ", Pr_Nov=" + shown("PR_NOV") +
                                         ", Cod_Smo=" + text::rtrim(text_of("COD_SMO")) + deleted_part(r) + ")");
}

// ---- sanctions and acts

void CHDELETED(Reception& r, RecordState&) {
    const long v = n("DELETED");
    if (v != 0 && v != 3 && v != 5 && v != 7) return err(r, 229, "(DELETED=" + shown("DELETED") + ")", "DELETED");
    if (v == 7 && n("DISP_TYP") == 0)
        err(r, 957,
            cp("значение \"7\" можно указывать только на записях неоплачиваемых случаев диспансеризации/ мед.осмотров, "
               "начиная с июня 2017 года") + " (DELETED=7)",
            "DELETED");
}

// The sanction code allowed by `DELETED`: 0 and 7 need none; 3 the code of a removal by the fund (212 before
// April 2022, 273 from then) or 274; 5 a code that F014 holds valid on the first day of the reporting month.
// A code of `DELETED` 5 that F014 does not hold gives 956; every other violation (0 included) 517.
void PCHSANK(Reception& r, RecordState&) {
    const std::string& name = r.CFLD_SANK;
    const long del = n("DELETED"), v = n(name);
    const std::string sv = num_t(v);
    // Values of `DELETED` not named below leave this true; `CHDELETED` reports them, so they give
    // no second error here.
    bool ok = true;
    if (del == 0 || del == 7) ok = v == 0;
    else if (del == 3) ok = v == (before(r, "202204") ? 212 : 273) || v == 274;
    else if (del == 5) {
        if (v != 0 && !FSEEKF014(v, r.first_day)) {
            // A code F014 holds, but not in this month, is a violation like any other.
            bool known = false;
            if (dbf::Area* b = book_area("F014"); b && b->order_count() >= 1) {
                dbf::KeepPlace keep(b);
                b->set_order(1);
                // `KOD` is compared again after the seek, so that a neighbouring code does not
                // pass as known.
                known = b->seek(Value(str(Num(v), 3)), true) && fld::num(b, "KOD").to_int() == v;
            }
            if (!known) return err(r, 956, "(" + name + "=" + sv + ")", name);
            ok = false;
        } else {
            // Reached with a valid code or with 0; the 0 becomes a violation here.
            ok = v != 0;
        }
    }
    if (!ok) err(r, 517, "(" + name + "=" + sv + ", DELETED=" + str(Num(del), 1) + ")", name);
}

void PCHS_TIP(Reception& r, RecordState&) {
    const std::string& name = r.CFLD_S_TIP;
    const long del = n("DELETED"), t = n(name);
    bool ok = true;
    if (del == 0 || del == 7) ok = t == 0;
    else if (del == 3) ok = t == 1;
    else if (del == 5) ok = t == 0 || t == 1;
    if (!ok) err(r, 1031, "(" + name + "=" + num_t(t) + ", DELETED=" + str(Num(del), 1) + ")", name);
}

void CHDATE_ACT(Reception& r, RecordState&) {
    const Date act = d("DATE_ACT");
    const long sank = n("SANK");
    auto C = [&] { return "(Date_Act=" + dt(act) + ")"; };
    // Act date and a positive `SANK` must come together: either one alone is an error.
    if (!act.empty() && sank <= 0) return err(r, 1351, C());
    if (sank > 0 && act.empty()) return err(r, 1352);
    if (act.empty()) return;
    // The act must be dated after the last day of the reporting month and no later than today;
    // variant "5" lifts both limits.
    if ((act <= r.last_day || act > Date::today()) && !r.variant("5")) return err(r, 1350, C());
    if (n("S_TIP") != 1) return;
    const FirstAct* fa = first_act(r, r.ADATE_ACT1);
    // Acts with `S_TIP` 1 in one insurer group share the date of the group's first act. The record
    // that supplied that date is not compared with itself.
    if (fa && act != fa->date_act && static_cast<long>(src()->recno()) != fa->recno)
        err(r, 1358, cp("(на текущей записи Date_Act=") + dt(act) + cp(", на записи #") + num_t(fa->recno) + " " +
                         fa->guid1 + " Date_Act=" + dt(fa->date_act) + ")");
}

void CHNUM_ACT(Reception& r, RecordState&) {
    const std::string N = text::rtrim(text_of("NUM_ACT"));
    const long sank = n("SANK");
    auto C = [&] { return "(Num_Act=" + N + ")"; };
    if (!N.empty() && sank <= 0) return err(r, 1355, C());
    if (sank > 0 && N.empty()) return err(r, 1356);
    if (N.empty()) return;
    const long tip = n("S_TIP");
    if (tip == 0) {
        // With `S_TIP` 0 the number must be exactly "0", which the test for `S_TIP` 1 below would
        // refuse.
        if (N != "0") err(r, 1353, C());
        return;
    }
    if (tip != 1) return;
    // "12/3-A" passes; "0" or a number with a blank inside gives 1354.
    if (!CHSTRNUM(N, "-/", false)) return err(r, 1354, C());
    const FirstAct* fa = first_act(r, r.ANUM_ACT1);
    if (fa && N != fa->num_act && static_cast<long>(src()->recno()) != fa->recno)
        err(r, 1357, cp("(на текущей записи Num_Act=") + N + cp(", на записи #") + num_t(fa->recno) + " " +
                         fa->guid1 + " Num_Act=" + fa->num_act + ")");
}

}  // namespace tarvel::intake::controls
