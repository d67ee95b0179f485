// Error recording of the medico-economic control: the reception's МЭК table `MEK`, the error recorder
// `FMEK` that turns the error entries of a record into МЭК rows and protocol text, the error texts of
// `ERR_NAT`, the policy text of the record heads and the writing of the three protocols.
//
// Text taken from a record (names, comments quoting field values, corrected values) reaches a protocol
// line or a МЭК comment only through `clean_text`: its line breaks and other control characters become
// blanks, so that no record can start a line of its own in a protocol.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "intake/reception/context.hpp"

namespace tarvel::intake {

// Text with every control character (codes below 32 and 127) replaced by a blank.
std::string clean_text(std::string_view s);

// `PCREATEMEK`: creates "MEK.DBF" in `CPATHTMP` anew (replacing an earlier one), opens it as `MEK` and
// attaches its index "MEK1.NTX" (key STR(N_REC)+STR(PRIZN)) as the only order. False when it could not.
[[nodiscard]] bool PCREATEMEK(Reception& r);

// The `ERR_NAT` text of an error code for the current `SRC` record: the row valid on the first day of the
// period, or for a resubmitted record (`PR_NOV` not 0) the row valid at the rule date `DDATE_END`; none
// valid: reason 207 and "Код ошибки " + the code in 4 positions.
struct ErrText {
    int mek_id = 207;
    std::string text;
};
ErrText err_text(const Reception& r, int code);

// `FMEK(aErrors, nPrizn)`: one МЭК row per entry for the current `SRC` record; the protocol text of the
// entries (per entry `CREDSTR` + text + " " + comment). An entry naming "DELETED" or a sanction field sets
// `LERRDELETED`.
std::string FMEK(Reception& r, const std::vector<ErrEntry>& errors, int prizn = 0);
// `FMEK(, nPrizn, aRow)`: a single row {MEK_ID, error code, comment} for the current record (the
// whole-file passes). A row that cannot be written is told (`mek_write_failed`) and sets
// `protocol_write_failed`, which stops the record loop.
void FMEK(Reception& r, int prizn, int mek_id, int code, std::string_view comment);
// Appends a МЭК row {record number, GUID1 and the given fields} for the current `SRC` record; false (told by
// `mek_write_failed`) when it could not be written. A record whose row is lost would be counted as accepted,
// so the reception stops after such a failure.
[[nodiscard]] bool write_mek_row(Reception& r, const std::vector<std::pair<std::string_view, Value>>& fields);
// Tells that a МЭК row could not be written: three tones and "Ошибка при записи в файл MEK.DBF", then in
// automatic mode the console line "  Отмена приема", otherwise the box with the button "Отмена приема".
void mek_write_failed(Reception& r);

// `FSNPOLIC`: the policy text of the current `SRC` record for the protocol heads.
std::string FSNPOLIC();
// The policy text of a record's `NUMBER`, `VPOLIC` and `SPOLIC`.
std::string FSNPOLIC(const Value& number, long vpolic, const Value& spolic);

// A warning / a correction line of the current record: `CREDSTR` + the text (cleaned) appended to
// `CERRVARNING` / `CERREDIT`.
void add_warning(Reception& r, std::string_view text);
void add_edit(Reception& r, std::string_view text);

// Protocol files: 0 rejected records, 1 warnings, 2 corrections. Writes one entry (a line, its `CREDSTR`
// continuations inside); the first entry of the warnings and corrections protocols is preceded by their
// notice. False when the line could not be written (the error-file writer reported it; the reception is
// to be aborted).
[[nodiscard]] bool write_protocol(Reception& r, int n, std::string_view entry);

}  // namespace tarvel::intake
