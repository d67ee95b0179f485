// The reconciliation of the withdrawals entered from the insurers' certificates (`SUMSMO`.`MEE`) with the
// amounts the insurers actually withheld, which an outside exchange tool exports from the fund's database
// into "ORA2DBF.DBF" (`YEAR`, `MONTH`, `COD_SMO`, `COD_LPU`, `STAC`, `TYP_STAC`, `S_FACT`).
//
// The tool is the program named by the workstation's setting `TARVEL_ORA2DBF` (an absolute path; without it
// nothing is run). It is started without a shell from the words {tool, settings file, query} in the exchange
// folder (`TARVEL_FACT_DIR`, else the program folder), which holds its settings files "fact4ved.ini" and
// "fact4smo.ini": a reconciliation runs only when its settings file is there, and those files are never read,
// copied, shown or logged here. One run at a time uses the folder (the lock file "ORA2DBF.LCK" in it, waited
// for at most a minute); a result left by an earlier run is removed first; the tool's output goes to
// "ORA2DBF.LOG" in the temporary folder; Esc ends the tool. A run that fails, leaves no result or a result of
// other fields, writes nothing.
//
// The protocols "FACT4VED.TXT" and "FACT4SMO.TXT" are written in the temporary folder; the copies of the
// disagreements sent to the insurer go to the folder of `TARVEL_FACT_OUT` (else "FACT" in the program folder)
// as "E" and "M" + insurer, year and month in two digits each + ".TXT".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/value/number.hpp"

namespace tarvel::shell {

// A row of the tool's result.
struct OraRow {
    int year = 0, month = 0, smo = 0, lpu = 0, stac = 0, typ = 0;
    Num s_fact;
};

struct OraResult {
    enum class Status { NoSettings, Failed, Done };
    Status status = Status::Failed;
    std::vector<OraRow> rows;
};

// Runs the exchange tool with the settings file `ini` ("fact4ved.ini" or "fact4smo.ini") and the query; the
// rows of its result (deleted afterwards). NoSettings: the settings file is not in the exchange folder and
// nothing ran; Failed: no tool set, a start or exit that failed, Esc, no result or one of other fields.
OraResult run_exchange(const std::string& ini, const std::string& query);

// The exchange folder and the folder of the copies sent to the insurers (both ending in "/").
std::string exchange_folder();
std::string fact_out_folder();

// `PCMPFACT`: the reconciliation of the current `SUMSMO` row: its `S_FACT` from the tool's row of its year,
// month, insurer, МО and kind of care (under the row's lock), shown in the one-row protocol (document 17).
// A run that failed, or whose first row is another's, gives its message and leaves `S_FACT` as it was.
// False when nothing was written.
bool PCMPFACT();

// A row of the protocol of disagreements.
struct FactLine {
    int lpu = 0, stac = 0, typ = 0;
    Num entered, withheld;
    std::string comment;  // code page 866
};
// The reconciliation of an insurer's month for the kept population `pop`: writes `S_FACT` of the rows found
// (under their locks) and gives the protocol's rows (see `PFACT4SMO`).
std::vector<FactLine> reconcile_month(int year, int smo, int month, int pop, const std::vector<OraRow>& rows);

// `PFACT4SMO`: F9 of the sums browse on its current row: the insurer's month reconciled, its protocol
// (document 18) shown and, on the operator's word, sent to the insurer.
void PFACT4SMO();

}  // namespace tarvel::shell
