// The reception of one statement file (`LOADDATA`): gates, working copy, protocols, preparation, record
// loop, sums, statement, verdict, acceptance and closing.
//
// The variants of automatic mode are "0" (check), "1" (check and accept) and "5" (check without case
// sums); any other variant is refused at the start with a line in a newly created result file. The result
// file and the protocols are closed and put on disk on every way out of the reception.
#pragma once

#include <optional>
#include <string>

#include "intake/reception/context.hpp"
#include "intake/reception/stages.hpp"
#include "shell/auto.hpp"

namespace tarvel::intake {

// `LOADDATA(cFile, cMode, nKind, nSmo)` with its steps: true when the file passed the control and its
// statement found lines. No variant: interactive reception.
[[nodiscard]] bool LOADDATA(const Stages& stages, const std::string& cFile, const std::optional<std::string>& cMode,
              int nKind = 1, int nSmo = 0);
// The same reception with its outcome: refused (with the reason told), passed, or accepted. A file that
// passed the control but whose acceptance was refused is refused here, while `LOADDATA` still says it passed.
shell::ReceptionOutcome receive_statement(const Stages& stages, const std::string& cFile,
                                          const std::optional<std::string>& cMode, int nKind = 1, int nSmo = 0);

}  // namespace tarvel::intake
