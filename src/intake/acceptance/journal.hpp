// The journal of an acceptance and the recovery of acceptances a process left half done (see accept.hpp):
// what an acceptance replaces, the journal's file and format, and the undo of a replacement.
//
// A journal ("<table>_<МО>_<month>_<kind><insurer kind>_<insurer>.jrn" beside the year table) holds lines
// "JOURNAL 2", "NVID n", "KIND n", "SMO n", "LPU n", "MONTH n", "YEAR yyyy", "COUNT n", "HDRCOUNT n", "STAMP
// yyyymmdd hh:mm:ss", one "DEL n" per row to delete, "FILE <folder> <name>" (the statement file received)
// after "FILEID ..." (what that file was when the reception first read it), one "MOVE <folder> <name>" per
// file that moves to the export folder once the log row is on disk, each after a line "IDN device inode size
// seconds nanoseconds checksum" (or "ID none" for a file that was not there) that tells that very file from
// any other put under its name since, and before a line "TO <folder> <name>" when it goes elsewhere than to
// the export folder under its own name (the statement file as sent to its kept name beside it, first; the
// working copy from the program's own name to the export folder under the statement's name), "ACCEPTED 0"
// or "ACCEPTED 1", "SUM n" (a checksum of every line before it) and "END". A file is named by the folder it lies in as the settings name it ("IMPORT", "PROGRAM") and
// its name there, so that a workstation that sees the shared folders under other paths, or a folder that was
// moved, finds it as its writer would; a file in another folder keeps its whole path. It is replaced whole,
// never written in part. It is written first with "ACCEPTED 0"; once the year's rows and the log row are on
// disk it is written again with "ACCEPTED 1", which makes the acceptance: a journal without it is undone by the
// next run (the year's rows and the log row alike), whatever was written. It goes only after every move is
// made: a run killed between "ACCEPTED 1" and the end of the moves, or a move that failed, leaves it for the
// next run, which makes the moves that are left.
//
// A journal of the earlier format (no "JOURNAL 2", whole paths, "ID size seconds nanoseconds checksum", no
// "SUM") is read as it was written: without an "ACCEPTED" line it is accepted when its log row stands, and a
// MOVE without its ID moves whatever lies under the name. A journal that cannot be read (cut short, zeroed or
// garbled by a disk fault: a line that is not one of these, a number that does not read, a checksum that
// does not agree, a number out of its field's range, a line after the checksum, a scope its name does not
// tell, a move of a file not its own) is never removed by the program: it stays, the acceptances of its scope
// and the reports of its МО and month are refused with the reason, and the operator settles it (README, "The
// automatic reception"), or sets it aside from a report. What a journal may change is bounded by its own
// acceptance: before it is applied the tables are judged (recover_acceptances): a journal whose acceptance a
// later one of its scope followed is set aside ("<name>.old") and told, never applied; one naming rows not of
// its scope is refused; one cut short before its acceptance changed anything is set aside as never begun.
//
// Whoever finishes a journal holds its statement file (intake/reception/hold.hpp) and the МО's register row
// while it does, and reads it again under both, so that no run of the file receives it meanwhile, no
// acceptance of the МО runs beside it, and only the journal read is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "intake/reception/stages.hpp"
#include "platform/dbf/dbf.hpp"

namespace tarvel::intake {

// What an acceptance replaces: the МО's month of one kind.
struct Scope {
    int nvid = 1;
    int kind = 1;
    int smo = 0;
    int lpu = 0;
    int month = 0;
    std::string year;
};

// `FUNICUM` of every place of `PLAC`.
std::map<long, long> place_kinds();
// Whether the current row of the year's table belongs to the МО's month that the scope replaces.
bool belongs(const Scope& sc, dbf::Area* t, const std::map<long, long>& kinds);
// The year's table of a scope: its file without extension, its name for messages, and its journal.
std::string table_file(const Scope& sc);
std::string table_name(const Scope& sc);
std::string journal_file(const Scope& sc);

// What tells a file from another put under its name since: its device and inode, its size, the time it
// was last written (to the nanosecond) and a checksum of its first and last 64 KB. None when the file cannot
// be read.
struct FileId {
    std::uint64_t dev = 0, ino = 0;  // 0: not recorded (a journal of the earlier format)
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    std::uint64_t sum = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> identify(const std::string& file);
// The same of an open file.
std::optional<FileId> identify_fd(int fd);
// Whether the file `now` is the file a journal recorded as `was`: the same inode (when recorded), size, time
// of the last write and checksum. The device is not compared: a workstation that reaches the shared folder
// over a network file system sees another device number for the same file than the workstation that wrote
// the journal.
bool same_file_id(const FileId& was, const FileId& now);

// The identity a journal recorded for one of its moves.
struct MoveId {
    enum Kind { Unrecorded, Absent, Known };  // a journal of before; the file was not there; `id`
    Kind kind = Unrecorded;
    FileId id;
};

// The journal of an acceptance.
struct Journal {
    Scope scope;
    std::uint32_t count = 0;      // records of the year's table before the appends
    std::uint32_t hdr_count = 0;  // records of the log before its row
    std::string date, time;       // the stamp of the log row
    std::vector<std::uint32_t> deleted;
    std::string statement;           // the received file (program path)
    std::optional<FileId> statement_id;  // what it was when the reception first read it
    std::vector<std::string> moves;  // the files that move to the export folder (program paths)
    std::vector<MoveId> ids;         // by move: what the file moved is to be (none: unrecorded)
    // By move: where the file goes (a program path); "" for the export folder under its own name.
    std::vector<std::string> dest;
    // Whether the acceptance is made ("ACCEPTED 1"); none for a journal without the line.
    std::optional<bool> accepted = false;
};

// The identities of the files that move, as they lie now (taken before the first change).
std::vector<MoveId> identities(const std::vector<std::string>& files);

// A journal is read only when it is a regular file of at most this many bytes, each line at most
// kJournalMaxLine; a row number is at most kMaxRecno.
inline constexpr std::size_t kJournalMaxBytes = 64u << 20;
inline constexpr std::size_t kJournalMaxLine = 4096;
inline constexpr std::uint32_t kMaxRecno = 0xFFFFFFFEu;

// The scope a journal's file name tells ("ved2026_1_11_11_0.jrn", in any case); none for another name.
std::optional<Scope> journal_scope(const std::string& name);
// The journals of the data folder, by the one rule every reader uses: every name that ends in ".jrn" in any
// case ({name on disk, its scope when the name tells one}).
struct ListedJournal {
    std::string name;  // as on disk
    std::string file;  // program path (the data folder's path and the name in code page 866)
    std::string host;  // the path to open
    std::optional<Scope> scope;
};
std::vector<ListedJournal> list_journals();
// Why the journal `file` (program path) was last left unsettled by this process ("" when it was not).
std::string unsettled_reason(const std::string& file);
// Sets the journal `file` (program path) aside: renamed "<name>.old" (or "<name>.<n>.old") in its folder,
// told in the daily log with `why`; the new name, "" when it could not be renamed.
std::string set_journal_aside(const std::string& file, const std::string& why);

// An operator's setting aside of a journal the program left unsettled: under the hold of its МО (not waited
// for), told in the daily log; the new name (program path), "" when it was not set aside.
std::string set_aside_by_operator(const std::string& file);

// Writes the journal whole under a temporary name, puts it on disk and gives it its name.
[[nodiscard]] bool write_journal(const std::string& file, const Journal& j);
// Reads a journal (host path); none when it is not there or cannot be read (`damaged` then tells which,
// with the reason).
std::optional<Journal> read_journal(const std::string& host, std::string* damaged = nullptr);
bool remove_journal(const std::string& file);
// A journal's line for a file (program path): "<folder> <name>" for a file of the import or the program
// folder, the path itself otherwise; and the program path of such a line at this workstation.
std::string journal_path(const std::string& file);
std::string program_path(const std::string& line);

// What the moves of a journal came to: `done` when none is left (each file moved, or gone already, or
// another file under its name, which stays where it lies: `dropped`, told in the daily log); `moved` the
// files that this call moved.
struct Moved {
    bool done = true;
    bool dropped = false;
    std::vector<std::string> moved;  // the names they took in the export folder
};
// Moves the files of an accepted reception to the export folder, and the statement file as sent to its kept
// name. Each is first renamed aside in its own folder ("<name>.mv"), then checked: only the very file the
// acceptance read goes on (renamed where both folders lie on one file system, copied and removed otherwise);
// any other file is put back under its name, or under a name told in the daily log when the name was taken
// again meanwhile, to be received as a new statement. A file that is neither under its name nor aside has
// moved already. A move that fails is told ("... не скопирован!") and left, the file back under its name. A
// kept file written since it took its kept name (a newer version the МО wrote through a file it had open) is
// never replaced: it is given the statement's name back, or put beside it, and told.
Moved move_to_export(const Journal& j);

// The journals of the statement file `file` settled by the run that holds the file (see Stages::settle). A
// journal of the file's scope that cannot be read leaves the file unsettled, told with its reason.
Stages::Earlier settle_statement(const std::string& file);
// The journals beside the year tables that cannot be read, each with its reason: {journal, reason}.
std::vector<std::pair<std::string, std::string>> damaged_journals();
// "Журнал загрузки <journal> поврежден (<reason>)".
std::string damaged_text(const std::string& journal, const std::string& why);
// A kept file of the statement file `file` (its name as sent after an acceptance) written since it took that
// name is a newer version of the МО's: given the statement's name back when nothing lies under it, told in
// the daily log. Called under the file's hold, once no journal of the file stands.
void give_back_written_kept(const std::string& file);
// Whether a journal of an acceptance of the statement file `file` stands.
bool journal_of(const std::string& file);

// Holds the МО's row of the register for the length of an acceptance; `lock` locks the row (and may wait).
struct LpuHold {
    dbf::Area* lpu = nullptr;
    bool found = false;  // the МО's row is in the register
    bool held = false;
    bool acquire(dbf::Workspace& ws, int npp, const std::function<bool(dbf::Area*)>& lock);
};

// Opens the year's table of a scope as "ACC_TAB", with its four orders when asked.
dbf::Area* open_table(dbf::Workspace& ws, const Scope& sc, bool orders);
// The log row of a journal is on disk, live.
bool log_row_written(dbf::Workspace& ws, const Journal& j);
// Flags deleted the live log rows of a journal (its scope and stamp, after the rows it found) and puts the
// log on disk. False when a row could not be changed.
[[nodiscard]] bool undo_log_row(dbf::Workspace& ws, const Journal& j, const std::function<bool(dbf::Area*)>& lock);
// Undoes a replacement: the deleted rows come back, the rows appended for the scope are flagged deleted,
// and the table is put on disk. False when a row could not be changed.
[[nodiscard]] bool undo(dbf::Area* t, const Journal& j, const std::function<bool(dbf::Area*)>& lock);

}  // namespace tarvel::intake
