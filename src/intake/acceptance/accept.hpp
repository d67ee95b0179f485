// Acceptance of a reception: the statement lines of `LDAT` replace the МО's month in the year's statement
// table (`VED`, or `PAR` for paraclinic receptions), a row is added to the reception log `HDR` and the
// working copy moves to the export folder.
//
// An acceptance never half-happens. It holds the row of the МО in the register `LPU` for its whole length,
// so that two acceptances of one МО never run together. Every row it is going to delete is locked once
// before anything changes; in automatic mode the wait for a row held elsewhere is bounded and ends in a
// refusal with nothing changed. Then a journal beside the year table ("<table>_<МО>_<month>_<kind>.jrn")
// records the rows to delete, the table's and the log's record counts and the stamp of the log row, and is
// put on disk before the first deletion; it is removed once the log row is on disk and the working copy and
// its companion have moved to the export folder. A failure before the log row undoes the replacement at
// once; a process that died before the journal went leaves it, and the next start or reception
// (`recover_acceptances`) finishes the acceptance when its log row is on disk (the moves left, and the file
// told accepted) and undoes it otherwise: the deleted rows come back and the rows appended for the month are
// flagged deleted. From before the journal is written until its mark is on disk (or the undo done) the
// acceptance holds the МО's month against reports (month_lock.hpp), so that no report prints it half replaced.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "intake/reception/context.hpp"
#include "platform/value/number.hpp"

namespace tarvel::intake {

// `FPRIEMDATA(nKind, nSmo)`: replaces the МО's month in the year's table by the lines of `LDAT`; {money
// stored, 0, money with extra sums}, or none after the failure was reported (the table is then as it was).
// Leaves the journal of the acceptance in place for `PWRHDR`.
[[nodiscard]] std::optional<std::array<Num, 3>> FPRIEMDATA(Reception& r, int nKind, int nSmo);

// `PWRHDR(cWorkFile, nAccepted, aSums)`: the log row of the acceptance, then the end of the journal, then
// the moves of the working copy and its companion to the export folder. False when the log row could not
// be written (the replacement is then undone).
[[nodiscard]] bool PWRHDR(Reception& r, const std::string& work_file, long accepted, const std::array<Num, 3>& sums);

// The acceptance step of the reception: `FPRIEMDATA` and `PWRHDR`; true when the file was accepted.
[[nodiscard]] bool accept_reception(Reception& r);

// Finishes or undoes the acceptances that a process left half done (their journals in `CPATHDAT`), skipping
// those whose МО another acceptance holds now. False when a journal could not be resolved (it stays).
bool recover_acceptances();

// How long an automatic acceptance waits for a row held elsewhere before it refuses, in seconds.
inline constexpr double kAutoLockWaitSeconds = 60;

}  // namespace tarvel::intake
