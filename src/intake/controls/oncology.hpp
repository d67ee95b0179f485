// The oncology fragments of a record: the case `ONK_SL` with its diagnostic items and contraindications, the
// referrals `NAPR`, the consilium `CONS` and the services `ONK_USL` (from the companion file from 202501) with
// their drugs and injections. Each value is checked against the federal N-classifiers valid at the rule date
// (opened by `POPEN_N`) and the rules of the region; every finding is an error entry whose comment quotes the
// fragment as the МО sent it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "intake/loop/step.hpp"

namespace tarvel::intake::controls {

// `UNONK_USL`: the record's joined service text into `CONK_USL`: from the reporting month 202501 the companion
// row (`XSRC`) of the record's `GUID1`, before the record's own fields; the parts up to the first empty one,
// each without trailing blanks.
void UNONK_USL(Reception& r, RecordState& s);

// `FCHTAG`: the tag's value, checked against a classifier of values per diagnosis (`FSEEKN002`); an error
// entry for a value too long or not found, and for a missing tag when `missing` is given.
std::string FCHTAG(Reception& r, const RecordState& s, std::string_view name, const std::string& text,
                   std::string_view tag, std::size_t max, std::string_view book, std::string_view id_field,
                   std::string_view ds_field, int code, int missing = 0);
// `FCHTAG1`: the tag's value checked by the code alone (`FSEEKN001`, the maximum lowered to the padded width);
// "" after an error.
std::string FCHTAG1(Reception& r, const RecordState& s, std::string_view name, const std::string& text,
                    std::string_view tag, std::size_t max, std::string_view book, std::size_t padded,
                    std::string_view id_field, int code, int missing, bool report_missing = true);

void PCHONK_SL(Reception& r, RecordState& s);
void PCHNAPR(Reception& r, RecordState& s);
void PCHONK_USL(Reception& r, RecordState& s);
void PCHCONS(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
