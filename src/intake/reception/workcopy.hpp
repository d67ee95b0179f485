// The working copy of a statement file: the input with the work fields under a fixed name, prepared
// record by record, with the temporary indexes the controls use; and the companion's working copy.
//
// The МО's file is the МО's: the reception never writes it and never moves it while it works. It holds the
// file open as it first read it (`Reception::statement_held`, taken once the file is whole: a file changed
// moments ago, or longer or shorter than its header says, is waited for), and makes, fills and controls the
// copy under a name of the program's own beside it ("<name>.wip", marked as the program's from its first
// moment). At the verdict, before the acceptance writes its journal and at the end of a run that only checks,
// the file under the name must still be the file read, unchanged (`statement_as_read`), or the run is refused
// as replaced and the МО's newest file waits under its name; only the acceptance's moves give the file as
// sent its kept name and the copy its name in the export folder. A run that does not accept the file leaves
// the copy in its folder under the program's name, and so does a run killed at any moment (the МО's file
// under its name, or its kept name): the next run of the file removes it by its mark; anything else under
// that name is told and left.
#pragma once

#include <string>
#include <string_view>

#include "intake/reception/context.hpp"
#include "intake/reception/filenames.hpp"

namespace tarvel::intake {

// `FCRNATIVE`: builds the working copy of the open `SRC` input and leaves `SRC` open (exclusive) on it,
// prepared and on its first record. The copy's path, or "" after the failure was reported.
std::string FCRNATIVE(const std::string& file, Reception& r);
// How long a file must have stood unchanged to be taken for whole, and how long a file being written is
// waited for, in seconds.
inline constexpr double kWriteQuietSeconds = 0.5;
inline constexpr double kWriteWaitSeconds = 20;

// Takes the statement file `r.cFile` as it lies under its name, once it is whole: held open and noted
// (identity, size, times, content). A file that changed moments ago, or whose length is not what its header
// says, is waited for (told once); one still longer than its header says after the wait is refused. False
// after a refusal. Called under the file's hold.
[[nodiscard]] bool take_statement(Reception& r);
// Whether the name of the statement file holds the file the reception took, unchanged.
bool statement_as_read(const Reception& r);
// The import folder holds the statement file under one spelling of its name only; otherwise the run is
// refused naming them all (false).
[[nodiscard]] bool one_spelling(Reception& r);

// `FCRNATX`: the companion's working copy "X" + the working copy's name beside it, open as `XSRC`.
std::string FCRNATX(const std::string& file, Reception& r);

// `PINDEXSRC`: "SRC1.NTX" to "SRC4.NTX" in `CPATHTMP` over `SRC`, attached in that order.
[[nodiscard]] bool PINDEXSRC();
// `PINDEXXSRC`: "XSRC1.NTX" (key GUID1) over `XSRC`.
[[nodiscard]] bool PINDEXXSRC(const std::string& file);

// `FSMOFIN`: the financing insurer group of an insurer code (2 characters) in the period.
int FSMOFIN(std::string_view cod_smo, std::string_view yyyymm);

// The preparation pass over `SRC` (normalising, resets, bed days, resubmission months, sanctions, first
// acts), in record order with deleted rows hidden.
void prepare_records(Reception& r);

}  // namespace tarvel::intake
