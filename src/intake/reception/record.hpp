// The state of the record the loop is on: what the loop and the controls compute for it, the flags of its
// tags, its rule date and its error entries. It is the only home of per-record state: the loop starts every
// record with a fresh value, so nothing is carried from one record to the next. The members keep the names
// under which the controls know them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/value/date.hpp"
#include "platform/value/value.hpp"

namespace tarvel::dbf {
class Table;
}

namespace tarvel::intake {

// An error entry of the current record: {code, comment [, field]}.
struct ErrEntry {
    int code = 0;
    std::string comment;
    std::string field;  // "DELETED" or a sanction field; empty for every other control
};

// The discharge bed of an intermediate bed record, as `FVIPISKA` finds it (`AVIPISKA`).
struct Discharge {
    bool given = false;        // `FVIPISKA` gave its list
    Date date_end;             // the discharge bed's `DATE_END`; empty when none was found
    int cod_prer = 0, ishod = 0, rslt = 0, deleted = 0;
    bool bed_care = false;     // its `BED_CARE` is not 0
    std::uint32_t recno = 0;   // its record number
};

// The oncology controls' lists: the valid diagnostic items of the case (`AB_DIAG`), and for each row of the
// month's test-system table whether it applies to the record and is fulfilled, with the label of the
// diagnostic item that made it apply (`ATESTREGNUM`).
struct OncoDiag {
    std::string code, type, result;
};
struct OncoTest {
    bool applies = false, fulfilled = false;
    std::string label;
};

struct RecordState {
    std::uint32_t recno = 0;
    bool own = false;
    std::string head;          // the protocol head, made when a protocol first needs it (`record_head`)
    // What the head is made of, as the record had it when the head was due.
    struct HeadParts {
        // The record's bytes and the table that reads them: the head's fields are read from these bytes only
        // when a head is made (most records never need one).
        std::string row;
        const dbf::Table* table = nullptr;  // null: no record
        long vpolic = 0;
        std::string sex;  // the sex's text of the head
    } head_parts;
    bool bed = false;          // `USL_OK` 1 or 2 in a polyclinic or stationary reception
    bool intermediate = false; // a bed record with both `ISHOD` and `RSLT` empty
    bool health_centre = false, extra_visit = false, caop = false, tele = false;
    std::string qualification = " ";
    std::string crew_name;     // ambulance crew profile name
    std::string rule_month;    // YYYYMM of the rule date (the "month" argument of the controls)
    bool admissible = false;   // the rule month is an admissible period of the file
    int resub_kind = 0;        // resubmission kind 0 to 3
    int stay_type = 0;
    bool place_valid = true;
    std::string tariff_purpose = "##";
    std::string smo_code;      // insurer code found by the policy checks
    bool doc_ok = false;       // the identity document's type check passed
    int onco_drugs = 0;        // the КСГ's count of anti-tumour drug schemes
    int record_role = 0;       // dispensary: 0 not a dispensary record, 1 exam record, 2 summary record
    int exam_kind = 1;         // 1 dispensarisation, 2 medical examination
    int periodicity = 1;
    long programme_spec = 0;   // the specialty of the dispensary programme (`PDEFDISP`) and its tags
    std::string programme_tags;
    int service_kind = 0;      // which branch of the services step applies (see the table)
    int vme_mode = 1;          // mode of `PCHVID_VME`
    int case_result = 0, interruption = 0;
    // The answer of a control called for a value or a text: `FVIDPOM32` (the kind of care as digits),
    // `FERRHMP` (the high-tech lines of the head, with their `CREDSTR`), `FSEEKKSG2` (the КСГ's display text).
    std::string note;

    // The record's tags and what they set.
    std::string CPARAM_EX, CPARAM_EXHMP, CPARAM_EXMKB;
    bool LKDC = false, LNEOTLOG = false, LEKO_STEP5 = false, LCOVID19 = false, LREABIL = false,
         LREABIL2 = false, LDN2 = false, LPULMO = false, LOPHTHAL = false, LSCHOOL_DIAB = false, LTLT = false,
         LEVAC = false, LDIAL = false, LDIALSLUCH = false, LDIALKSG = false;
    bool LKSG = false, LHMP = false;
    std::string CKSG_NUM2 = "0";
    bool LDS_ONKO = false;
    std::string CDS1_T, CONK_USL;
    std::vector<OncoDiag> AB_DIAG;
    std::vector<OncoTest> ATESTREGNUM;
    Value ANAZ_N_R = Value::array(), AMEDUS_MODE = Value::array(), ACRIT_MODE = Value::array();
    // The hospitalisation of a bed record.
    Value AHISTORY = Value::array(), AUSLDIAL = Value::array();
    Value AGRPBED = Value::array();  // {record number, group kind} of each КСГ bed placed by the case formation
    Discharge discharge;  // `AVIPISKA`
    long NRECBEDFIRST = 0;
    bool LNOVSTAC = false, LBED_VIPIS = true;
    // The rule date and the appointed next visit.
    Date DDATE_END, DDATE_END0, DVISIT_NXT;
    std::string CYM2;
    bool LMASTER2 = false, LMASTER_FROM = false;
    bool LDS_ONKO2 = false;    // the case has a suspected or diagnosed cancer (`PCHNPR_MO`)
    Value AAGEDISP = Value::array();
    bool LPREDST = false;

    // What the controls found: error entries, corrections and warnings (each line `CREDSTR` + text).
    std::vector<ErrEntry> AERR;
    std::string CERREDIT;
    // The service list of the record as normalised before the controls changed it.
    std::string CMEDUS_IDSRC;
    std::string CERRVARNING;
};

}  // namespace tarvel::intake
