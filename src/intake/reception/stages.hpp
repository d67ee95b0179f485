// The steps of the reception that other modules of the intake provide: the reception (`LOADDATA`) calls
// them in its fixed order through this value, which the program builds once (`production_stages()`,
// intake/wiring.hpp) and a test builds as it needs. A step that is not set is left out; what the reception
// then does instead is said at each one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "intake/reception/context.hpp"

namespace tarvel::intake {

struct Stages {
    // The ambulance attribute of the МО in the period (2: gives ambulance care within the fund). Not
    // installed: the ambulance gate is not applied.
    std::function<int(int lpu, const std::string& yyyymm)> skor_mp;
    // The stay type of a place and purpose (0 none, 1 24-hour bed, 2 to 4 day stays), for the bed days of
    // the preparation. Not installed: no bed days are counted.
    std::function<int(int place, const std::string& purpose)> stay_type;

    // Puts right what a process that ended midway left half done (acceptances cut off by a kill), before the
    // reception prepares its tables.
    std::function<void()> recover;

    // What a run of a statement file finds of an earlier acceptance of that very file, once it holds the
    // file (see acceptance/journal.hpp): nothing to keep it from receiving the file; the acceptance recorded
    // and its moves all made, by this run or whichever run made them (the file has been accepted: told so);
    // the acceptance recorded but a move that failed (told so, left for the next run); or a journal that
    // cannot be settled now (told so).
    enum class Earlier { None, Accepted, MovesLeft, Unsettled };
    // Settles the journals of the file `file` that the run holds, and looks whether a file gone from the
    // import folder was accepted and moved. Not installed: nothing is looked at.
    std::function<Earlier(const std::string& file)> settle;
    // Whether a journal of an acceptance of the file stands (whoever finishes it holds the file meanwhile, and
    // a run of the file waits for it). Not installed: none.
    std::function<bool(const std::string& file)> journal_of;

    // Preparation before the record loop; false ends the reception as an abort.
    std::function<bool(Reception&)> create_ldat;  // the statement-line table `LDAT`
    std::function<bool(Reception&)> periods;      // admissible periods, `ACATEGORY`, `AKOEFF`
    std::function<bool(Reception&)> create_mek;   // the МЭК table `MEK` with its index
    std::function<bool(Reception&)> open_books;   // classifiers and reference books of the controls
    std::function<void(Reception&)> close_books;  // closes what open_books opened
    std::function<bool(Reception&)> licences;     // the licence copy `TLIC` of an own file
    std::function<void(Reception&)> attributes;   // `LMASTER`, the age profile, `LPF_SP`

    // The record loop with its window and the whole-file passes after it; false: the reception was aborted
    // (Esc confirmed, a protocol line not written, a pass that failed). Not installed: no record is
    // controlled and none rejected.
    std::function<bool(Reception&)> record_loop;
    std::function<bool(Reception&)> passes;

    // The sums pass: the month of the current `SRC` record ("YYYYMM" of `DATE_VIPIS` or of the appointed
    // next visit; "" when empty) and its resubmission kind in that month (0 to 3). Not installed: the month
    // of `DATE_VIPIS`, and earlier months are not counted by kind.
    std::function<std::string(Reception&)> record_month;
    std::function<int(Reception&, const std::string& yyyymm)> resubmission_kind;
    // Prices the current accepted record.
    std::function<void(Reception&)> price_record;
    // Case sums (not in variant "5"): made before the sums pass's walk, shown each record as the walk leaves
    // it (`take`: true when the case sums may write the record) and written after the walk (`write`).
    struct CaseSumsSteps {
        std::function<bool()> take;
        std::function<void()> write;
    };
    std::function<CaseSumsSteps(Reception&)> case_sums;
    // The save pass: adds the current record to its statement line; false aborts. The records go to it in
    // record order, once the sums pass and the case sums are done with them.
    std::function<bool(Reception&)> save_record;
    // Ends the save pass: writes what the lines kept in memory; false aborts.
    std::function<bool(Reception&)> save_end;

    // The statement: lines of the coefficients used (polyclinic and stationary), lines of the admissible
    // periods of an own file, and the statement tables of a part (2, 1, 0, 4) appended to `lines`; the
    // tables' result becomes the provisional result. Not installed: no such lines, provisional result true.
    std::function<void(Reception&, std::vector<std::string>& lines)> coefficient_lines;
    std::function<void(Reception&, std::vector<std::string>& lines)> period_lines;
    std::function<bool(Reception&, int part, std::vector<std::string>& lines)> statement_tables;

    // Interactive mode: shows a text file in the viewer under a title and help context.
    std::function<void(const std::string& title, const std::string& file, const std::string& help)> show_document;
    // The statement text of a part, once written (its lines with the generator's line-art placeholders): the
    // viewer shows it under a title in the print format of the statement, or in automatic mode writes the
    // file again in that format.
    std::function<void(const std::string& title, const std::string& file, const std::vector<std::string>& lines)>
        show_statement;

    // Acceptance: replaces the МО's month in the year's statement table and logs the reception; true when
    // accepted. Not installed: nothing is accepted.
    std::function<bool(Reception&)> accept;
};

// The steps of a reception; none set for a reception without them (a test's).
inline const Stages& steps_of(const Reception& r) {
    static const Stages none;
    return r.stages ? *r.stages : none;
}

}  // namespace tarvel::intake
