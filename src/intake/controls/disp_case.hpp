// The dispensary case as a whole: the summary record and the records of its examinations, judged against the
// programme of its type and stage (required examinations, the presented and performed volume), the choice of
// how it is paid, and the sums of a paid case. Everything here works on the case as read from the working
// copy; the pass that reads and writes the records lives beside the reception.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/date.hpp"
#include "platform/value/number.hpp"
#include "platform/value/yearmonth.hpp"

namespace tarvel::intake::controls {

// A record of a case: the summary or an examination.
struct DispRecord {
    std::uint32_t recno = 0;
    std::string guid1;
    Date date;  // the examination date
    Date date_beg, date_end, visit_date, date_post, date_vipis;
    long spec = 0, detail = 0, p_otk = 0, disp_out = 0, deleted = 0, rslt = 0, lpu_ref = 0, vbr = 0;
    std::string tags;  // the speciality's tags
    std::string iddoct, kval, mr_usl_n;
    Num tarif, koeff = Num(1);
    bool concluding = false;  // its programme row concludes the examination
    // Set while the case is judged.
    long stage = 0;
    long count = 0, volume = 0;
    bool required = false, in_programme = false;
    // The sums of a paid case.
    Num sumzak, sumv2, sump2;
    long disp_oplat = 0;
};

// An entry of the programme list: the specialities that fulfil it.
struct ProgrammeEntry {
    std::vector<long> specs;
    std::string name;  // the first speciality's name, for the comments
    bool required = false, concluding = false;
    long stage = 1, vol = 0;
    long count = 0;
};

struct DispCase {
    long type = 0, stage = 1;
    YearMonth reporting;  // the reception's month
    YearMonth rule;       // the case's rule month
    bool vipis_from_202404 = false;
    std::optional<DispRecord> summary;
    std::vector<DispRecord> exams;
    std::vector<ProgrammeEntry> programme;
    Date start;       // the date of the examination that opens the case
    Date concluding;  // the concluding date
    std::function<bool(Date)> weekend;
};

struct CaseError {
    std::uint32_t recno = 0;
    int code = 0;
    std::string comment, field;
    bool operator==(const CaseError&) const = default;
};

enum class Payment { rejected = 0, unpaid = 1, payable = 2 };

struct CaseVerdict {
    Payment payment = Payment::payable;
    std::vector<CaseError> errors;
    std::vector<std::uint32_t> tariff_checked;  // records whose tariff is checked against the book
    std::string tariff_suffix;                  // the comment suffix of those checks
    std::vector<std::uint32_t> tariff_sought;   // unpaid records without a tariff that must have one in the book
    std::vector<std::uint32_t> weekend;         // records that get the weekend coefficient 1.05
    std::string notes;                          // why an acceptable case is not paid
    // The programme of the case has no volume (no row fits the age or sex, or a row is missing): the books
    // are at fault, not the МО, and the case is not judged by volume.
    bool books_fault = false;
};

// Whether the type is a dispensarisation (as opposed to a medical examination) for the choice of codes.
constexpr bool dispensarisation(long type) { return type <= 2 || type >= 7; }

// Judges the case: orders its examinations, gives each its stage and programme entry, and decides whether
// it is rejected, acceptable but not paid, or payable, with the errors of its records.
CaseVerdict judge_case(DispCase& c);

// The sums of a paid case (`SUMZAK`, `DISP_OPLAT`, `SUMV2`, `SUMP2` of the summary and its examinations).
// When no paying examination has `DETAIL` 1, the share that would be split over them stays on the summary's
// `SUMV2`, so that the statement still carries it.
void PCALSUMV2(DispCase& c);

}  // namespace tarvel::intake::controls
