// The links between the records of a statement file (`GUID1` names a record, `GUID2` points to the record of
// its case, `GUID3` to the bed of the main disease), the обращение against its visits, the visit dates, the
// flags of resubmitted records and the sanction block that insurers fill for records they removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "intake/loop/step.hpp"
#include "platform/value/date.hpp"
#include "platform/value/value.hpp"

namespace tarvel::intake::controls {

// `FVISIT_NXT(order)`: the appointed next-visit date of the current record in an outpatient file (`USL_OK`
// 3): a single visit or an обращение summary gives its own `VISIT_NXT`, a visit of an обращение the one of
// the record that its `GUID2` finds in that order of the working copy. Empty otherwise.
Date FVISIT_NXT(const Reception& r, int order = 1);
// The loop's call: `DVISIT_NXT` of the record.
void visit_nxt(Reception& r, RecordState& s);

// `COMPAREFLD`: each field of the current record against its expected value; a difference gives {code,
// "(поле NAME, <label> - 'value', <expected label> - 'value')", NAME}.
void COMPAREFLD(Reception& r, const std::vector<std::string>& fields, const std::vector<Value>& expected, int code,
                const std::string& label, const std::string& expected_label);
// A value as `COMPAREFLD` writes it: texts without trailing blanks, numbers without leading blanks, dates
// dd.mm.yyyy, logicals ".T."/".F.".
std::string value_text(const Value& v);

// `CHSTRNUM`: an act or case-history number made of digits 1-9 and capital letters once its zeros, the
// separator characters (and, with `blanks`, its blanks unless it begins with one) are taken out.
bool CHSTRNUM(std::string_view text, std::string_view separators, bool blanks);

// `FERRDELETED`: an entry names "DELETED" or a sanction field.
bool FERRDELETED(const Reception& r, const std::vector<ErrEntry>& errors);

// `FSEEKF014`: the sanction reason is valid in F014 in the month of the date.
bool FSEEKF014(long code, Date date);

void PCHGUID1(Reception& r, RecordState& s);
void PCHGUID2(Reception& r, RecordState& s);
// The bed link `GUID3` against the beds of the hospitalisation (`AHISTORY` slot 19), the dialysis services
// of the case (`AUSLDIAL`) and the group kinds of the case formation (`AGRPBED`).
void PCHGUID3(Reception& r, RecordState& s);
void PDEFVISOBR(Reception& r, RecordState& s);
void PDEFSPEC1(Reception& r, RecordState& s);
void CHVISIT_DATE(Reception& r, RecordState& s);
void PCHOBR_VIS(Reception& r, RecordState& s);
void PCHVISIT_NXT(Reception& r, RecordState& s);
void PCHPR_NOV(Reception& r, RecordState& s);
void PCHDEL_PREV(Reception& r, RecordState& s);
void CHDELETED(Reception& r, RecordState& s);
void PCHSANK(Reception& r, RecordState& s);
void PCHS_TIP(Reception& r, RecordState& s);
void CHDATE_ACT(Reception& r, RecordState& s);
void CHNUM_ACT(Reception& r, RecordState& s);


}  // namespace tarvel::intake::controls
