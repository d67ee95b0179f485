// The automatic reception: `tarvel A <file> [<variant> [<operator>]]` receives one statement file without an
// operator. The common start-up runs as for every run; then the file name and the automatic operator are
// checked, the year of the file is opened and the file goes to the reception.
//
// Everything such a run reports is a console line, copied into the daily log REPORT/<yyyymmdd>.LOG of the
// program folder and, once the run is over, written to its standard output (UTF-8) for its caller: the
// terminal it was started from, a script or a scheduler. The refusals of the name rule also go into the
// result file REPORT/<first four characters of the name>.TXT. The empty file REPORT/OK is made once the
// run's outcome is known, and only for a file that passed the check (variant "0" or "5") or was accepted
// (variant "1"). Message boxes of the start-up, the dictionary and the error handler become console lines
// too: the run never waits for a key.
//
// A run holds the REPORT folder for itself from its very start to its end (a second run waits for it,
// bounded, and says so in its log), so that two runs never mix their log lines, result files, "OK" or the
// reception's working files there. Before anything else it removes the "OK" and the result file an earlier
// run left for the same name, so that only this run's outcome can be read there. The process ends with
// status 0 exactly when "OK" tells the truth (passed, or accepted for variant "1") and 1 otherwise; a run
// that cannot take its REPORT folder says why on standard error as well.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarvel::shell {

// `DIGNAME`: true when the text is not empty and every character is a digit "0" to "9".
bool DIGNAME(std::string_view text);

// `FWRERRFILE`: writes `line` and CR LF to the open file `handle` (`file_name` only names it in messages).
// When not every byte was written: three tones, the text "Код ошибки" + code + " при записи в файл " + name
// (or "Нет места для записи в файл " + name when the system gave no error code or ran out of space), the
// file is closed (`handle` becomes -1); then in automatic mode the console lines "  " + text and
// "  Отмена приема", otherwise the box "Сообщение|" + text with the button "Отмена приема"; false.
[[nodiscard]] bool FWRERRFILE(std::string_view file_name, int& handle, std::string_view line);

// What a reception came to. A refusal (at a gate, by the verdict, or of the acceptance) has been told on the
// console and in the result file by the reception itself; `reason` repeats its text (empty for the few
// refusals told only on the console).
struct ReceptionOutcome {
    enum Kind { Refused, Passed, Accepted };
    Kind kind = Refused;
    std::string reason;  // code page 866; empty unless refused
};

// The result file's name: the first four characters of the statement file's name + ".TXT", only when they
// are letters and digits, so that no name can reach outside the temporary folder; "" otherwise.
std::string result_name(const std::string& name);

// The reception of the statement file in automatic mode, `LOADDATA`(file, variant), installed by the
// intake. Until one is installed the automatic run ends after its checks (the file has not passed).
// The variant `kLookOnly` asks only what an earlier run of a file gone from the import folder left (its
// acceptance finished, a move still failing, a journal that cannot be settled): nothing is received.
using AutoReception = std::function<ReceptionOutcome(const std::string& file, const std::string& variant)>;
inline constexpr std::string_view kLookOnly = "1?";
void set_auto_reception(AutoReception reception);

// The console lines of this process's automatic run (UTF-8, each ended by "\n"), the lines its daily log
// got, for standard output once the program's screen is gone; taken once.
std::string automatic_console_lines();

// The start of an automatic run, called by MAIN_ as soon as the temporary folder (REPORT) is known: the
// exit status becomes 1, message boxes become console lines, the REPORT folder is taken for the run, the
// "OK" and the old result file of the name are removed, the daily log is switched on and the run's first
// line is written. When the folder stays held by another run beyond the wait, the run ends (PQUIT).
void begin_automatic();

// The automatic branch of MAIN_ after the common start-up: the checks, the year, the reception and the end
// of the run, whose tables are closed here while a failure can still be told. Sets the exit status from the
// reception's outcome and returns.
void run_automatic();


// The acceptances of statement files that a run killed after its acceptance left unfinished and this
// process finished (at its start): the file's name as "N0012611.DBF". The automatic run of such a file takes
// it as accepted instead of as missing.
void note_acceptance_finished(const std::string& statement);
bool acceptance_finished(const std::string& statement);

// A line for the daily log: in an automatic run a console line (which the log copies); in another run it is
// appended, with the time, to the daily log of the program's "REPORT" folder when that folder exists.
void daily_log_line(std::string_view text);

// How long a run waits for the REPORT folder that another run holds, in seconds.
inline constexpr int kReportWaitSeconds = 1800;

// The hold of a folder by one automatic run: a lock on the file "AUTO.LCK" in it, held while the object
// lives (and released with the process). `acquire` tries every 0.2 seconds for up to `seconds`; true when
// the folder is held; `waited` receives the seconds spent waiting.
class FolderHold {
public:
    FolderHold() = default;
    ~FolderHold() { release(); }
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    bool acquire(const std::string& folder, double seconds, double* waited = nullptr);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace tarvel::shell
