/*
 * Drives each undeleted record of `SRC` through two ordered tables of steps: the common one, then
 * either the own table or the foreign-record branch. The steps share one `RecordState`, held in
 * the reception and emptied by the first common step. A row's condition is tested when the row is
 * reached, so it sees what earlier rows left in the state, and moving a row can change which later
 * ones run. Errors, warnings and corrections gather in that state and are written out at the end
 * of the record. A failed write sets `protocol_write_failed` or returns false, and either ends the
 * whole loop.
 */
#include "intake/loop/loop.hpp"

#include <algorithm>
#include <memory>
#include <tuple>
#include <type_traits>

#include "intake/controls/ambulance.hpp"
#include "intake/controls/beddays.hpp"
#include "intake/controls/codes.hpp"
#include "intake/controls/criteria.hpp"
#include "intake/controls/diagnoses.hpp"
#include "intake/controls/disability.hpp"
#include "intake/controls/drug_device_staff.hpp"
#include "intake/controls/dispensary.hpp"
#include "intake/controls/grouper.hpp"
#include "intake/controls/hightech.hpp"
#include "intake/controls/hospitalisation.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/koef.hpp"
#include "intake/controls/level.hpp"
#include "intake/controls/links.hpp"
#include "intake/controls/nat_add.hpp"
#include "intake/controls/naz.hpp"
#include "intake/controls/oncology.hpp"
#include "intake/controls/references.hpp"
#include "intake/controls/regional.hpp"
#include "intake/controls/service_lists.hpp"
#include "intake/controls/patient.hpp"
#include "intake/controls/period.hpp"
#include "intake/controls/record_checks.hpp"
#include "intake/controls/services.hpp"
#include "intake/controls/sg.hpp"
#include "intake/controls/stimul74.hpp"
#include "intake/controls/stays.hpp"
#include "intake/controls/tags.hpp"
#include "intake/controls/tariff.hpp"
#include "intake/loop/calls.hpp"
#include "intake/loop/head.hpp"
#include "intake/loop/mek.hpp"
#include "intake/reception/progress_window.hpp"
#include "intake/reception/report.hpp"
#include "ui/frame.hpp"

namespace tarvel::intake {

// The controls that built-in steps call, bound here like the rows of the table.
namespace calls {
const Call UNONK_USL{"UNONK_USL", controls::UNONK_USL};
const Call FDS_ONKO{"FDS_ONKO", controls::FDS_ONKO};
const Call HMP_TAGS{"HMP_TAGS", controls::HMP_TAGS};
const Call FVIPISKA{"FVIPISKA", controls::FVIPISKA};
const Call FVISIT_NXT{"FVISIT_NXT", controls::visit_nxt};
const Call PDEFLVL{"PDEFLVL", static_cast<Control>(controls::PDEFLVL)};
const Call FVIDPOM32{"FVIDPOM32", controls::FVIDPOM32_note};
const Call PDEFDISP{"PDEFDISP", controls::PDEFDISP};
const Call MUT_FD{"MUT_FD", controls::MUT_FD};
const Call PCHECKSTAC{"PCHECKSTAC", controls::PCHECKSTAC};
const Call FERRHMP{"FERRHMP", controls::FERRHMP};
const Call FSEEKKSG2{"FSEEKKSG2", controls::FSEEKKSG2_note};
const Call FCHECKPLAC{"FCHECKPLAC", controls::FCHECKPLAC};
const Call PCHKPG_KSG{"PCHKPG_KSG", controls::PCHKPG_KSG};
const Call PCHMODEL_ID{"PCHMODEL_ID", controls::PCHMODEL_ID};
const Call clear_ksg_fields{"clear_ksg_fields", controls::clear_ksg_fields};

// The list is kept by hand: a binding added above is seen by callers of `all` only once its
// address stands here too. It holds addresses, so building it does not depend on the bindings
// being constructed already.
const std::vector<const Call*>& all() {
    static const std::vector<const Call*> v = {&UNONK_USL, &FDS_ONKO, &HMP_TAGS, &FVIPISKA, &FVISIT_NXT, &PDEFLVL,
                                               &FVIDPOM32, &PDEFDISP, &MUT_FD, &PCHECKSTAC, &FERRHMP, &FSEEKKSG2,
                                               &FCHECKPLAC, &PCHKPG_KSG, &PCHMODEL_ID, &clear_ksg_fields};
    return v;
}
}  // namespace calls

namespace {

using namespace controls;

// The one hook shared by `set_trace`, `run_steps` and `control_record`. It is empty until set, and
// calling an empty `std::function` throws, so users test it first.
std::function<void(std::string_view)>& trace() {
    static std::function<void(std::string_view)> fn;
    return fn;
}

// Conditions.
bool disp(const Reception&, const RecordState&) { return n("DISP_TYP") != 0; }
bool adm(const Reception&, const RecordState& s) { return s.admissible; }

// ---- built-in steps of every record

// A member of a fresh state made from that of `blank`, keeping the storage it has: a text or a list keeps
// its room, an array that nothing else holds is emptied and kept (one held elsewhere too is left to its
// holders for a new one).
void fresh_member(std::string& to, const std::string& from) { to.assign(from); }
// The source is ignored: a list member given a non-empty default in `RecordState` would not get it
// back here.
template <class T>
void fresh_member(std::vector<T>& to, const std::vector<T>&) { to.clear(); }
void fresh_member(Value& to, const Value& from) {
    // For an array only the kind is taken from the source, not its elements, so the member ends up
    // as an empty array whatever the blank one holds.
    if (from.is_array()) {
        if (to.is_array()) {
            // A count of 1 means that this member is the only holder. With a second holder,
            // clearing in place would empty the other one's array as well, so a new array is made
            // below.
            if (const ArrayPtr& kept = to.arr(); kept && kept.use_count() == 1) {
                kept->clear();
                return;
            }
        }
        to = Value::array();
    } else if (!to.is_nil() || !from.is_nil()) {
        // Reached unless both values are nil, when assigning would change nothing.
        to = from;
    }
}
// Takes the plain members such as numbers and flags. A member whose type is neither trivially
// copyable nor handled above matches no overload and stops the build, so it cannot be passed over
// by accident.
template <class T>
    requires std::is_trivially_copyable_v<T>
void fresh_member(T& to, const T& from) { to = from; }

#if defined(__x86_64__) && defined(__GLIBCXX__) && !defined(_GLIBCXX_DEBUG)
// Every member of the state is named in fresh_state(): a member added there must be added here too.
static_assert(sizeof(RecordState) == 1248, "RecordState changed: name every member in fresh_state()");
#endif

// A fresh state in `s`: what s = RecordState{} gives, without giving up the storage the last one had.
void fresh_state(RecordState& s) {
    // Built once, on the first record. The defaults come from the type itself, so a changed
    // default for a plain or text member needs no edit here.
    static const RecordState blank;
#define TARVEL_FRESH(m) fresh_member(s.m, blank.m)
    TARVEL_FRESH(recno); TARVEL_FRESH(own); TARVEL_FRESH(head);
    // `head_parts` is reset part by part, so a part added to that nested structure needs an entry
    // of its own as well.
    TARVEL_FRESH(head_parts.row); TARVEL_FRESH(head_parts.table); TARVEL_FRESH(head_parts.vpolic);
    TARVEL_FRESH(head_parts.sex);
    TARVEL_FRESH(bed); TARVEL_FRESH(intermediate); TARVEL_FRESH(health_centre); TARVEL_FRESH(extra_visit);
    TARVEL_FRESH(caop); TARVEL_FRESH(tele); TARVEL_FRESH(qualification); TARVEL_FRESH(crew_name);
    TARVEL_FRESH(rule_month); TARVEL_FRESH(admissible); TARVEL_FRESH(resub_kind); TARVEL_FRESH(stay_type);
    TARVEL_FRESH(place_valid); TARVEL_FRESH(tariff_purpose); TARVEL_FRESH(smo_code); TARVEL_FRESH(doc_ok);
    TARVEL_FRESH(onco_drugs); TARVEL_FRESH(record_role); TARVEL_FRESH(exam_kind); TARVEL_FRESH(periodicity);
    TARVEL_FRESH(programme_spec); TARVEL_FRESH(programme_tags); TARVEL_FRESH(service_kind);
    TARVEL_FRESH(vme_mode); TARVEL_FRESH(case_result); TARVEL_FRESH(interruption); TARVEL_FRESH(note);
    TARVEL_FRESH(CPARAM_EX); TARVEL_FRESH(CPARAM_EXHMP); TARVEL_FRESH(CPARAM_EXMKB);
    TARVEL_FRESH(LKDC); TARVEL_FRESH(LNEOTLOG); TARVEL_FRESH(LEKO_STEP5); TARVEL_FRESH(LCOVID19);
    TARVEL_FRESH(LREABIL); TARVEL_FRESH(LREABIL2); TARVEL_FRESH(LDN2); TARVEL_FRESH(LPULMO);
    TARVEL_FRESH(LOPHTHAL); TARVEL_FRESH(LSCHOOL_DIAB); TARVEL_FRESH(LTLT); TARVEL_FRESH(LEVAC);
    TARVEL_FRESH(LDIAL); TARVEL_FRESH(LDIALSLUCH); TARVEL_FRESH(LDIALKSG); TARVEL_FRESH(LKSG);
    TARVEL_FRESH(LHMP); TARVEL_FRESH(CKSG_NUM2); TARVEL_FRESH(LDS_ONKO); TARVEL_FRESH(CDS1_T);
    TARVEL_FRESH(CONK_USL); TARVEL_FRESH(AB_DIAG); TARVEL_FRESH(ATESTREGNUM); TARVEL_FRESH(ANAZ_N_R);
    TARVEL_FRESH(AMEDUS_MODE); TARVEL_FRESH(ACRIT_MODE); TARVEL_FRESH(AHISTORY); TARVEL_FRESH(AUSLDIAL);
    TARVEL_FRESH(AGRPBED); TARVEL_FRESH(discharge); TARVEL_FRESH(NRECBEDFIRST); TARVEL_FRESH(LNOVSTAC);
    TARVEL_FRESH(LBED_VIPIS); TARVEL_FRESH(DDATE_END); TARVEL_FRESH(DDATE_END0); TARVEL_FRESH(DVISIT_NXT);
    TARVEL_FRESH(CYM2); TARVEL_FRESH(LMASTER2); TARVEL_FRESH(LMASTER_FROM); TARVEL_FRESH(LDS_ONKO2);
    TARVEL_FRESH(AAGEDISP); TARVEL_FRESH(LPREDST); TARVEL_FRESH(AERR); TARVEL_FRESH(CERREDIT);
    TARVEL_FRESH(CMEDUS_IDSRC); TARVEL_FRESH(CERRVARNING);
#undef TARVEL_FRESH
}

// A record starts with a fresh state: nothing of the record before is carried over.
void reset_record(Reception& r, RecordState& s) {
    // The reset has to come first: it overwrites `recno` with the rest, and would also wipe
    // whatever the two calls store in the state. These calls run for foreign records too, as the
    // own-record decision falls after the common steps.
    fresh_state(s);
    s.recno = src()->recno();
    call(calls::UNONK_USL, r, s);
    call(calls::FDS_ONKO, r, s);
}

// ---- built-in steps of an own record

// Dispensary roles: a record without a dispensary type has role 0.
void own_reset_roles(RecordState& s) {
    const long typ = n("DISP_TYP");
    // With `DISP_TYP` 4 and `COD_SPEC` equal to `DISP_SPEC` the record gets role 2, exam kind 2
    // and periodicity 2; with another `COD_SPEC` the role is 1 and the rest stays. With `DISP_TYP`
    // 0 the result is 0, 1 and 1, even when the two specialities are equal.
    s.record_role = typ == 0 ? 0 : n("COD_SPEC") == n("DISP_SPEC") ? 2 : 1;
    s.exam_kind = typ == 3 || typ == 4 ? 2 : 1;
    s.periodicity = typ == 2 || typ == 4 || typ == 7 ? 2 : 1;
}

void own_reset(Reception& r, RecordState& s) {
    const long usl = n("USL_OK");
    // Decides later whether the "stays" row runs, so it must be set before that row is reached.
    // `USL_OK` 1 or 2 alone is not enough: `poly` or `stac` has to hold as well.
    s.bed = (usl == 1 || usl == 2) && (poly(r) || stac(r));
    own_reset_roles(s);
}

// Entries without a field are left out before the comparison; otherwise such an entry would match
// a sanction field name that is itself empty.
bool names_sanction(const Reception& r) {
    return std::any_of(r.record.AERR.begin(), r.record.AERR.end(), [&](const ErrEntry& e) {
        return !e.field.empty() && (e.field == "DELETED" || e.field == r.CFLD_SANK || e.field == r.CFLD_S_TIP);
    });
}

// Both the own and the foreign path ask this to decide whether a record's errors go without MEK
// rows and a rejection entry.
bool deleted5_kept(const Reception& r) { return n("DELETED") == 5 && r.variant("1"); }

void protocols(Reception& r, RecordState& s) {
    // Leaves before the head is put together, so a record with nothing to report costs no text
    // building and no write.
    if (s.AERR.empty() && s.CERRVARNING.empty() && s.CERREDIT.empty()) return;
    const std::string head = record_head(s) + head_continuation(r, s);
    // With `DELETED` 5 and variant "1", an error on some ordinary field is not counted in `NBRAK`
    // and gets no MEK row. Add an error whose field is "DELETED" or a sanction field, and the
    // record is rejected with all its errors. `r.record` and `s` are the same object here, since
    // `control_record` binds one to the other.
    if (!r.record.AERR.empty() && !(deleted5_kept(r) && !names_sanction(r))) {
        ++r.NBRAK;
        const std::string entry = FMEK(r, s.AERR);
        // `FMEK` may itself have set the flag on a failed MEK row, so the flag is read again
        // before the protocol line is written. The short circuit then keeps the line out.
        if (!r.protocol_write_failed && !write_protocol(r, 0, head + entry)) r.protocol_write_failed = true;
    }
    if (!r.protocol_write_failed && !s.CERRVARNING.empty() && !write_protocol(r, 1, head + s.CERRVARNING))
        r.protocol_write_failed = true;
    // Warnings and corrections are written even when the rejection was held back, but not after a
    // failed write. `NKOLEDIT` counts records with corrections, not single corrections.
    if (!r.protocol_write_failed && !s.CERREDIT.empty()) {
        ++r.NKOLEDIT;
        if (!write_protocol(r, 2, head + s.CERREDIT)) r.protocol_write_failed = true;
    }
}

bool foreign_record(Reception& r, RecordState& s) {
    ++r.foreign;
    // Outside kind 1 one of the two codes fits, because these tests are the reverse of the
    // own-record rule in `control_record`. With `lpu` 10, `ATTACH` 7 gives 410 whatever `COD_LPU`
    // is, while `ATTACH` 10 with `COD_LPU` 10 gives 412.
    if (r.nKind == 1) err(r, 203, "(Cod_Lpu=" + shown("COD_LPU") + ")");
    else if (n("ATTACH") != r.lpu) err(r, 410, "(Attach=" + shown("ATTACH") + ")");
    else if (n("COD_LPU") == r.lpu) err(r, 412, "(Cod_Lpu=" + shown("COD_LPU") + ")");
    // The record stays counted in `foreign`, but gets neither MEK rows nor a protocol line, and
    // the loop goes on.
    if (deleted5_kept(r)) return true;
    const std::string entry = FMEK(r, s.AERR);
    // `FMEK` has to run before this test, as it sets the flag when a row is lost. A failed
    // protocol line is told by the return value alone, so the caller must pass that on and not
    // look at the flag.
    return !r.protocol_write_failed && write_protocol(r, 0, record_head(s) + entry);
}

void run_steps(const std::vector<LoopStep>& steps, Reception& r, RecordState& s) {
    const auto& traced = trace();
    for (const auto& st : steps) {
        // Tested before each row, so a step that sets the flag stops the ones after it,
        // "protocols" included.
        if (r.protocol_write_failed) return;
        // An empty condition means that the row runs for every record.
        if (st.when && !st.when(r, s)) continue;
        // The name is reported before the control runs and even if the row has none, so the trace
        // shows rows reached, not work finished.
        if (traced) traced(st.name);
        if (st.run) st.run(r, s);
    }
}

// Gives the row of that name in the table its control.
void bind(std::vector<LoopStep>& v, std::string_view name, Control run) {
    // Every row of that name is changed. A name found in no row changes nothing and gives no sign,
    // so a misspelt name leaves its row with the control it had.
    for (auto& st : v)
        if (st.name == name) st.run = run;
}

// The conditions are copied into a vector because the array behind an `initializer_list` is gone
// once the call is over, while the returned condition lives as long as the table. They are tested
// in order up to the first that fails, so a later one may rely on an earlier one.
Condition all(std::initializer_list<Condition> cs) {
    std::vector<Condition> v(cs);
    return [v](const Reception& r, const RecordState& s) {
        return std::all_of(v.begin(), v.end(), [&](auto& c) { return c(r, s); });
    };
}
Condition period_from(YearMonth ym) { return [ym](const Reception& r, const RecordState&) { return from(r, ym); }; }
Condition period_before(YearMonth ym) { return [ym](const Reception& r, const RecordState&) { return before(r, ym); }; }
// Looks at the rule month of the single record, where the two conditions above look at the
// reception, so records of one file can differ. The bound is included: with "202202" a rule month
// of 202202 passes and 202201 does not.
Condition month_from(YearMonth ym) {
    return [ym](const Reception&, const RecordState& s) { return rule_month_of(s) >= ym; };
}


// "reset" must stay first, since it would wipe the tags and the head that the other rows put into
// the state.
std::vector<LoopStep> build_common() {
    return {
        {"reset", {}, reset_record},
        {"specialty_tags", {}, controls::specialty_tags},
        {"crew_profile", [](const Reception& r, const RecordState&) { return r.NVID == 4; }, controls::crew_profile},
        {"qualification_over_base", {}, controls::qualification_and_over_base},
        {"protocol_head", {}, protocol_head},
    };
}

// The built controls of the run of checks every own record goes through after the sanctions.
Control listed_control(std::string_view name) {
    static const std::pair<std::string_view, Control> built[] = {
        {"PCHPR_NOV", controls::PCHPR_NOV},   {"PCHDEL_PREV", controls::PCHDEL_PREV},
        {"PCHGUID1", controls::PCHGUID1},     {"PCHGUID2", controls::PCHGUID2},
        {"PCHGUID3", controls::PCHGUID3},
        {"PCHOBR_VIS", controls::PCHOBR_VIS}, {"PCHVISIT_NXT", controls::PCHVISIT_NXT},
        {"CHDATE_ACT", controls::CHDATE_ACT}, {"CHNUM_ACT", controls::CHNUM_ACT},
        {"PCHNAZ", controls::PCHNAZ},         {"PCHP_OTK", controls::PCHP_OTK},
        {"PCHPR_D_N", controls::PCHPR_D_N},   {"PCHDISP_OUT", controls::PCHDISP_OUT},
        {"PCHTEL", controls::PCHTEL},         {"PCHVBR", controls::PCHVBR},
        {"PCHDISP_ORG", controls::PCHDISP_ORG},
    };
    for (const auto& [n, c] : built)
        if (n == name) return c;
    // Also the passing result for names that `build_own` binds afterwards, such as "PCHP_PER":
    // they are absent from the array above and carry the marker until then.
    return not_built;
}

// The table is built once and serves all records, so conditions must read the `r` and `s` handed
// to them and never capture a value of one record. Rows run in the order written, and the rows
// keyed to `service_kind` therefore stand below the row of that name.
std::vector<LoopStep> build_own() {
    auto bed = [](const Reception&, const RecordState& s) { return s.bed; };
    auto svc = [](int k) { return [k](const Reception&, const RecordState& s) { return s.service_kind == k; }; };
    std::vector<LoopStep> v = {
        {"own_reset", {}, own_reset},
        {"rule_date", {}, controls::rule_date},
        {"next_visit", {}, controls::next_visit},
        {"admissible_period", {}, controls::admissible_period},
        {"rule_month", {}, controls::rule_month},
        {"PDEFDISP", [](const Reception& r, const RecordState&) { return disp_programme(r).first != 0; },
         [](Reception& r, RecordState& s) {
             // The programme's pair and an empty age array are put into the state first, so that
             // `PDEFDISP` finds them there and not values left by the reset.
             std::tie(s.programme_spec, s.programme_tags) = disp_programme(r);
             s.AAGEDISP = Value::array();
             call(calls::PDEFDISP, r, s);
             own_reset_roles(s);  // the type and summary speciality were written just now
         }},
        {"PCHSG", {}, controls::PCHSG},
        {"service_kind", {}, controls::service_kind},
        {"FSEEKKSG", all({svc(1), [](const Reception&, const RecordState& s) { return s.LKSG && !s.DDATE_END.empty(); }}), controls::FSEEKKSG_step},
        {"UNMEDUS_ID", [](const Reception&, const RecordState& s) { return s.service_kind >= 1 && s.service_kind <= 4 && s.service_kind != 2; }, controls::UNMEDUS_ID},
        {"PMEDUS_ID7", all({svc(1), [](const Reception&, const RecordState& s) { return s.LHMP; }}), controls::PMEDUS_ID7},
        {"PMEDUS_ID1", all({svc(1), [](const Reception&, const RecordState& s) { return !s.LHMP; }}), controls::PMEDUS_ID1},
        {"PMEDUS_ID4", svc(2), controls::PMEDUS_ID4},
        {"PMEDUS_ID5", svc(3), controls::PMEDUS_ID5},
        {"PMEDUS_ID6", [](const Reception&, const RecordState& s) { return s.service_kind == 4 || s.service_kind == 5; }, controls::PMEDUS_ID6},
        {"PCHVID_VME", {}, controls::PCHVID_VME},
        {"PCHCRIT_EX", {}, controls::PCHCRIT_EX},
        {"dispensary_count", disp, [](Reception& r, RecordState&) { ++r.disp_records; }},
        {"dispensary_fund_holder", disp, controls::dispensary_fund_holder},
        {"PCHDISPSPC", disp, controls::PCHDISPSPC},
        {"PCHKVAL", {}, controls::PCHKVAL},
        {"fund_holder", {}, [](Reception& r, RecordState& s) {
             // The record gets its own copy of the reception's flag just before `MUT_FD` runs, so
             // a change made to the copy for one record does not carry over to the next.
             s.LMASTER2 = r.LMASTER;
             call(calls::MUT_FD, r, s);
         }},
        {"PCHNAT_ADD", {}, controls::PCHNAT_ADD},
        {"stays", bed, controls::stays},
        {"PDEFUSLDIAL", [](const Reception&, const RecordState& s) { return place() == 1 && s.LDIAL && n("DETAIL") != 3; }, controls::PDEFUSLDIAL},
        {"PDEFSPEC1", [](const Reception& r, const RecordState& s) {
            // The first half repeats the condition of "PDEFUSLDIAL" and has to be changed together
            // with it. The second half is that of "PDEFVISOBR" with a period limit: such a record
            // of 202210 goes through both rows, one of 202211 through "PDEFVISOBR" alone.
            return (place() == 1 && s.LDIAL && n("DETAIL") != 3) ||
                   (poly(r) && n("USL_OK") == 3 && n("OBR_VIS") == 1 && before(r, "202211"));
        }, controls::PDEFSPEC1},
        {"PDEFVISOBR", [](const Reception& r, const RecordState&) { return poly(r) && n("USL_OK") == 3 && n("OBR_VIS") == 1; }, controls::PDEFVISOBR},
        {"place_purpose", {}, controls::place_purpose},
        {"CHECKMKB", {}, controls::CHECKMKB},
        {"CHCROSSMKB", {}, controls::CHCROSSMKB},
        {"ksg_fields", {}, controls::ksg_fields},
        {"PCHVNOV_D", {}, controls::PCHVNOV_D},
        {"PCHVNOV_M", {}, controls::PCHVNOV_M},
        {"patient", {}, controls::patient},
        {"PCHOS_SLUCH", {}, controls::PCHOS_SLUCH},
        {"FCHCOD_SMO", adm, controls::FCHCOD_SMO},
        {"_CHECKCDOC", {}, [](Reception& r, RecordState& s) { (void)controls::_CHECKCDOC(r, s); }},
        {"_CHECKSDOC", [](const Reception&, const RecordState& s) { return s.doc_ok; }, controls::_CHECKSDOC},
        {"_CHECKNDOC", [](const Reception&, const RecordState& s) { return s.doc_ok; }, controls::_CHECKNDOC},
        {"_CHDOCDATE", [](const Reception&, const RecordState& s) { return s.doc_ok; }, controls::_CHDOCDATE},
        {"_CHDOCORG", [](const Reception&, const RecordState& s) { return s.doc_ok; }, controls::_CHDOCORG},
        {"snils_history_hmp", {}, controls::snils_history_hmp},
        {"PCHNPR_MO", {}, controls::PCHNPR_MO},
        {"PCHNPR_DATE", {}, controls::PCHNPR_DATE},
        {"PCHLPU_TO", {}, controls::PCHLPU_TO},
        {"PCHLPU_REF", {}, controls::PCHLPU_REF},
        {"PCHPODR", {}, controls::PCHPODR},
        {"PCHBED_DAY", {}, controls::PCHBED_DAY},
        {"specialty_sex_age", {}, controls::specialty_sex_age},
        {"PCHAGEDISP", [](const Reception&, const RecordState& s) { return s.record_role == 2; }, controls::PCHAGEDISP},
        {"doctor_id", {}, controls::doctor_id},
        {"CHVISIT_DATE", period_before("202308"), controls::CHVISIT_DATE},
        {"record_dates", {}, controls::record_dates},
        {"PCHECKSP", {}, controls::PCHECKSP},
        {"dental_units", {}, controls::dental_units},
        {"PCHRSLT", {}, controls::PCHRSLT},
        {"outcome_interruption", {}, controls::outcome_interruption},
        {"CHBED_REAN", {}, controls::CHBED_REAN},
        {"CHTYP_VIPIS", {}, controls::CHTYP_VIPIS},
        {"care_days", {}, controls::care_days},
        {"PCHATTACH", adm, controls::PCHATTACH},
        {"referral_tags", {}, controls::referral_tags},
        {"PTARIF", [](const Reception&, const RecordState& s) {
            // Keeps this tariff apart from the two below. An admissible record with `LKSG` set
            // skips it and goes to "ksg_speciality" and "PKSGTARIF"; one with `LHMP` set goes to
            // "PHMPTARIF". With none of the three flags and `DISP_TYP` not 0, no row of these
            // runs.
            return s.admissible && s.place_valid && !s.LHMP && !s.LKSG && !s.LDIALKSG && n("DISP_TYP") == 0;
        }, controls::PTARIF},
        {"PHMPTARIF", [](const Reception&, const RecordState& s) { return s.admissible && s.LHMP; }, controls::PHMPTARIF},
        {"ksg_speciality", [](const Reception&, const RecordState& s) { return s.admissible && (s.LKSG || s.LDIALKSG); }, controls::ksg_speciality},
        {"PKSGTARIF", [](const Reception&, const RecordState& s) { return s.admissible && (s.LKSG || s.LDIALKSG); }, controls::PKSGTARIF},
        {"PDOPTARIF", adm, controls::PDOPTARIF},
        {"CHLICENZ", [](const Reception& r, const RecordState&) { return r.nKind == 1 && ws().area("TLIC"); }, controls::CHLICENZ},
        {"PCHVIDPOM", {}, controls::PCHVIDPOM},
        {"single_visit_dates", {}, controls::single_visit_dates},
        {"over_base_covid", {}, controls::over_base_covid},
        {"DEFSIZETAR", {}, controls::DEFSIZETAR},
        {"PCHFOR_POM", {}, controls::PCHFOR_POM},
        {"CHDELETED", {}, controls::CHDELETED},
        {"PCHSANK", {}, controls::PCHSANK},
        {"PCHS_TIP", {}, controls::PCHS_TIP},
        {"okato_oms", [](const Reception& r, const RecordState&) { return r.nKind == 1; }, controls::okato_oms},
    };
    // This list alone fixes the running order of these checks; the order of names in
    // `listed_control` and in the binding list below has no effect.
    for (const char* name : {"PCHPR_NOV", "PCHDEL_PREV", "PCHTAREX(1)", "PCHTAREX(2)", "PCHGUID1", "PCHGUID2",
                             "PCHGUID3", "PCHOBR_VIS", "PCHVISIT_NXT", "PCHPR_D_N", "PCHP_OTK", "PCHDS1_PR", "PCHNAZ",
                             "PCHTEL", "PCHVBR", "PCHINV", "PCHP_PER", "PCHNPL", "PCHTAL_D", "PCHTAL_P", "PCHTAL_NUM",
                             "PCHP_CEL", "PCHDISP_ORG", "PCHVB_P", "PCHMSE", "PCHDISP_OUT", "PCHDS_ONK", "PCHONK_SL",
                             "PCHNAPR", "PCHONK_USL", "CHRES_DOSM", "PCHCONS", "PCHC_ZAB", "CHDATE_ACT", "CHNUM_ACT",
                             "PCHUSL_OK", "PCHIDSP"})
        v.push_back(LoopStep{name, {}, listed_control(name)});
    // Fills the rows that `listed_control` left with the marker. It works only on rows already in
    // the table, so a control named here but missing from the list above would never run. Rows
    // appended further down carry their control from the start.
    for (auto [name, run] : std::initializer_list<std::pair<std::string_view, Control>>{
             {"PCHP_PER", controls::PCHP_PER}, {"PCHNPL", controls::PCHNPL}, {"PCHP_CEL", controls::PCHP_CEL},
             {"PCHVB_P", controls::PCHVB_P}, {"CHRES_DOSM", controls::CHRES_DOSM},
             {"PCHUSL_OK", controls::PCHUSL_OK}, {"PCHIDSP", controls::PCHIDSP}, {"PCHDS1_PR", controls::PCHDS1_PR},
             {"PCHDS_ONK", controls::PCHDS_ONK}, {"PCHC_ZAB", controls::PCHC_ZAB}, {"PCHINV", controls::PCHINV},
             {"PCHTAL_D", controls::PCHTAL_D}, {"PCHTAL_P", controls::PCHTAL_P}, {"PCHTAL_NUM", controls::PCHTAL_NUM},
             {"PCHMSE", controls::PCHMSE}, {"PCHTAREX(1)", controls::PCHTAREX1},
             {"PCHTAREX(2)", controls::PCHTAREX2}, {"PCHONK_SL", controls::PCHONK_SL}, {"PCHNAPR", controls::PCHNAPR},
             {"PCHONK_USL", controls::PCHONK_USL}, {"PCHCONS", controls::PCHCONS}})
        bind(v, name, run);
    v.push_back(LoopStep{"PDRUG_MODE", period_before("202501"), controls::PDRUG_MODE});
    v.push_back(LoopStep{"PCHMR_USL_N", {}, controls::PCHMR_USL_N});
    // Paired with "PCHSOC" below by the same month: a reception of 202412 runs this one, a
    // reception of 202501 runs the other.
    v.push_back(LoopStep{"PCHSTIMUL74", period_before("202501"), controls::PCHSTIMUL74});
    v.push_back(LoopStep{"PCHWEI", month_from("202202"), controls::PCHWEI});
    v.push_back(LoopStep{"PCHHLEK_PR", month_from("202202"), controls::PCHHLEK_PR});
    v.push_back(LoopStep{"PCHMED_DEV", {}, controls::PCHMED_DEV});
    // A reception of 202406 runs this check only when `LFILE_KORR` is set; from 202407 on the flag
    // does not matter.
    v.push_back(LoopStep{"PCHREAB", [](const Reception& r, const RecordState&) {
        return from(r, "202407") || (r.CYEARMONTH == "202406" && r.LFILE_KORR);
    }, controls::PCHREAB});
    v.push_back(LoopStep{"PCHSOC", period_from("202501"), controls::PCHSOC});
    v.push_back(LoopStep{"PCALKOEF2", adm, controls::PCALKOEF2});
    v.push_back(LoopStep{"CHFINANSPF", {}, controls::CHFINANSPF});
    // Has to stay the last row: an error, warning or correction added by a row after it would
    // never be written, because the next record starts with a fresh state.
    v.push_back(LoopStep{"protocols", {}, protocols});
    return v;
}
// Both tables are built on first use and then kept. The loop runs these very vectors, and
// `common_steps` and `own_steps` hand out the same ones read-only.
std::vector<LoopStep>& common_table() {
    static std::vector<LoopStep> v = build_common();
    return v;
}
std::vector<LoopStep>& own_table() {
    static std::vector<LoopStep> v = build_own();
    return v;
}

}  // namespace

const std::vector<LoopStep>& common_steps() { return common_table(); }
const std::vector<LoopStep>& own_steps() { return own_table(); }

// A control called this way does not show up in the trace, which names table rows only. The result
// tells whether a control was bound, not how its check ended.
bool call(const Call& c, Reception& r, RecordState& s) {
    if (!c.run) return false;
    c.run(r, s);
    return true;
}

void set_trace(std::function<void(std::string_view)> fn) { trace() = std::move(fn); }

bool control_record(Reception& r) {
    RecordState& s = r.record;
    // Must be cleared before the first table: with the flag still set, `run_steps` would return at
    // once and the record would keep the state of the one before.
    r.protocol_write_failed = false;
    run_steps(common_table(), r, s);
    if (r.protocol_write_failed) return false;
    const long cod = n("COD_LPU"), attach = n("ATTACH");
    // Take `lpu` 10. A record with `COD_LPU` 10 and `ATTACH` 7 is own in kind 1 and foreign
    // otherwise; one with `COD_LPU` 7 and `ATTACH` 10 is the reverse. If both are 10 it is own in
    // kind 1 only.
    s.own = r.nKind == 1 ? cod == r.lpu : attach == r.lpu && cod != r.lpu;
    if (!s.own) {
        // The branch is no table row, so its name is reported by hand to keep the trace complete.
        if (trace()) trace()("foreign_record");
        return foreign_record(r, s);
    }
    run_steps(own_table(), r, s);
    return !r.protocol_write_failed;
}

bool record_loop(Reception& r) {
    dbf::Area* a = src();
    // Without an open `SRC` there is nothing to check, and that counts as success.
    if (!a) return true;
    // Order 0 is the natural record order. With an index active, the record numbers shown as
    // progress would jump about, and the records of a stay would come in another sequence.
    a->set_order(0);
    // Emptied for each run, so that no category read during an earlier reception is used for this
    // one.
    r.caches.category = Caches::Category{};
    // The beds of a stay are read once for all its records (the loop walks the records in record order).
    const controls::StayReads stay_reads;
    // The total includes deleted records, which fits a position given as a record number.
    ProgressWindow win("Проверка файла перс.учета Native.dbf"_cp, static_cast<long long>(a->reccount()));
    for (bool more = a->top(); more; more = a->skip()) {
        // A deleted record is passed over entirely: no controls, no `record_left`, no progress
        // step and no look at the keyboard.
        if (a->deleted()) continue;
        if (!control_record(r)) return false;
        if (r.record_left) r.record_left();
        // The area is looked up again after the controls and the callback, so the next skip does
        // not use an old pointer. They must leave `SRC` open and on the same record, because the
        // skip starts from where it stands.
        a = src();
        win.set(a->recno());
        // In automatic mode the keyboard is not read. Otherwise Esc (27) ends the run only after
        // the question is confirmed; if it is declined, the next record follows. The check comes
        // after a record is finished, so none is left half written.
        if (!r.automatic() && ui::INKEYTRAP() == 27 && ask_end_control()) return false;
    }
    return true;
}

}  // namespace tarvel::intake
