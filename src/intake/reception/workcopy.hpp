// The working copy of a statement file: the input with the work fields under a fixed name, prepared
// record by record, with the temporary indexes the controls use; and the companion's working copy.
//
// The МО's file is never changed: the copy is made under a name of its own ("<name>.wip" beside it) and
// takes the working copy's name only once it is whole, on disk and marked so (see workcopy.cpp); when the
// working copy is the received file itself (the automatic mode), the file as sent is kept under the
// working copy's alternative name just before. So a run killed at any moment leaves under the name the
// МО's file as sent or a whole copy, and the next run removes what the killed one left. A working copy
// that cannot be built leaves everything as it was. The kept file is written once: receiving the working
// copy of an earlier reception again (after a refusal) leaves it as it is. The copy is made from the file
// the reception first read and holds (`Reception::statement_held`), and takes the name only from that file
// (an exchange of the two names): a file the МО put under the name after the reading is never kept, hidden
// or replaced; the reception is refused and that file waits under the name for its own reception.
#pragma once

#include <string>
#include <string_view>

#include "intake/reception/context.hpp"
#include "intake/reception/filenames.hpp"

namespace tarvel::intake {

// `FCRNATIVE`: builds the working copy of the open `SRC` input and leaves `SRC` open (exclusive) on it,
// prepared and on its first record. The copy's path, or "" after the failure was reported.
std::string FCRNATIVE(const std::string& file, Reception& r);
// What a run killed as the working copy of `file` took its name left at the copy's naming name: a copy or a
// second name of the kept file goes, the МО's file is given back its name (or a name told in the daily log).
// Called under the file's hold, before the file is read.
void give_back_leftovers(const std::string& file, Reception& r);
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
