// The appointment list `NAZ` of a dispensary examination: each item "N=<number>~R=<kind>" followed by its
// parts "~KEY=value" (IDDOKT, V, PMP, PK, USL, NAPRD, NAPRMO), checked against the classifiers it names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "intake/loop/step.hpp"
#include "platform/value/date.hpp"
#include "platform/value/yearmonth.hpp"

namespace tarvel::intake::controls {

// The books the items are checked against.
struct NazBooks {
    std::function<bool(long, Date)> v021;          // speciality valid at the date
    std::function<bool(long, Date)> v002;          // care profile valid at the date
    std::function<bool(const std::string&)> v029;  // method of a study
    std::function<bool(const std::string&)> v001;  // service
    // bed profile: {IDK_PR, K_PRNAME}
    std::function<std::optional<std::pair<long, std::string>>(const std::string&)> v020;
    std::function<bool(const std::string&)> mo;          // the МО code is in the МО book
    std::function<bool(const std::string&, Date)> mo_at;  // the МО is valid at the date
};

// What the items are judged by.
struct NazRecord {
    std::string naz;         // the trimmed list
    YearMonth reporting;     // the reporting month
    long ds_onk = 0;         // suspicion of a malignant tumour
    long cod_lpu = 0;        // the МО of the record
    Date rule_date;          // `DDATE_END`
};

struct NazFinding {
    int code = 0;
    std::string comment;
    bool operator==(const NazFinding&) const = default;
};
struct NazResult {
    std::vector<NazFinding> errors;
    std::vector<std::pair<std::string, std::string>> n_r;  // `ANAZ_N_R`: number and kind of every item
};

// The date of a text "yyyy-mm-dd" whose characters other than the hyphens are digits; else the empty date.
Date DEFDATEXML(const std::string& s);

// Checks the items of a normalised list (codes 1210, 1510, 1511, 1512).
NazResult check_naz_items(const std::vector<std::string>& items, const NazRecord& rec, const NazBooks& books);

// `FSEEKNAZ`: 0 the record's case has no examination record that counts (a doctor's examination, not
// refused), 1 it has such records and none carries a `NAZ`, 2 one of them carries one.
long FSEEKNAZ();

// The loop control: where a `NAZ` is allowed, what its items hold, and where it is missing.
void PCHNAZ(Reception& r, RecordState& s);

}  // namespace tarvel::intake::controls
