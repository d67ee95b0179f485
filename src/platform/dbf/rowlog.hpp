// The row log of a table open: a change of one row that spans the table file and its index files (a new row
// with its keys, a row whose keys move) is written down before it begins and struck off once it is whole.
//
// A writer killed in the middle leaves the table with the row written and some orders not yet brought up
// to date, or the other way round. Its log stays beside the table as "<table file>.<token>.wip" in the
// table's folder, and before anybody builds on the table the change is completed (see put_back_gone_groups:
// under the lock of a row or the file, under the hold of the appends, before an append, and at the next open
// for shared writing): the row gets the bytes it was to have and every order the entry it was to have, with
// the entry of its old key removed. A log whose row somebody has changed since is dropped: that writer
// brought the orders up to date from what it read. A commit whose index write fails (a full disk) leaves its
// log as a killed writer does, let go at once: the next look completes it, this run's own too.
//
// A writer holds its log by a write lock (open-file-description, as the table's locks) for as long as it
// lives; a log that can be locked belongs to a writer that is gone. The log is created under another name
// and renamed once it is locked, so that a finder never takes a log that is still being made for a dead one
// (a file left under that other name by a writer killed in that moment is empty, and goes once it is old).
// A change is written in one write with a checksum: a log cut short by a kill tells of a change that never
// began. Logs are not synced: they guard against a killed writer, whose writes the system keeps.
//
// A log names the index files by their names in the table's folder, never by a path: it is completed against
// the folder it lies in, whatever path the workstation that finds it sees the folder under (another mount, the
// folder moved, a copy of it). A log that names a file that is not in that folder is told and kept, never
// half applied. A log of the earlier format, which named each file by its writer's path, is read by the
// file's name in the log's folder. Logs, the sign and the mark are made with the table file's own permission
// bits and group, so that every account that may write the table may complete them; a log that cannot be
// opened or read (another account's rights, an I/O error) is never taken as gone: the look fails with its
// reason told, and what needed it is refused.
//
// How a gone writer's log is found cheaply: the writers' sign "<table file>.rows" beside the table holds a
// slot byte for every writer that keeps a row log of the table. A writer claims a free slot before it makes
// its log (the byte set to '1' and read-locked for as long as it lives) and sets it back to '0' once its log
// is gone; a slot set and locked by nobody is a gone writer's, whose log may hold a change. A run about to
// change a row asks the lock of each set slot but its own (a living writer's is read-locked); when a slot's
// writer is gone it lists the folder and completes the logs, then sets the slot back. A run taking a gone
// writer's slot write-locks it, so that another run meeting it waits for the taker rather than take it for a
// living writer. The sign goes with the last writer that leaves no change behind.
//
// The sign is a hint, never the only way to know. It is made whole (a fixed length, a head, a byte of '0' or
// '1' for every slot) under another name and linked into place; one that is short, long, or holds another
// byte is damaged, and one made while row logs stood beside the table (its writers' sign removed meanwhile)
// says so in its head: while either stands, every look lists the folder. A look that finds no sign lists the
// folder too unless the folder is as it was when a listing last found nothing (one stat of the folder: its
// times change with every name made, removed or renamed in it, the sign's and the logs' too) and the file
// system's own clock had passed those times then (its access time set by a listing: never this workstation's
// clock, which may run ahead of the file server's).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tarvel::dbf {

class Table;

struct RowChange {
    std::uint32_t recno = 0;
    std::string before;  // the record as it stood (a new row: the placeholder appended for it)
    std::string after;   // the record as it is to be
    // Read from a log of the earlier format: `index` is the path the writer used (its file name is looked for
    // in the log's folder).
    bool named_by_path = false;
    struct Key {
        std::string index;  // the index file's name in the table's folder (log_name)
        bool had_old = false;
        std::string old_key;
        bool has_new = false;
        std::string new_key;
    };
    std::vector<Key> keys;
};

// How a look last found the table's folder (see put_back_gone_groups): the folder's identity and times, and
// whether nothing was there to look for then but what the sign tells of.
struct FolderSight {
    bool settled = false;    // the listing found no log to wait for, the sign (if any) whole
    bool sign_used = false;  // a sign stood then: its slots are asked at every look
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {}, ctime {};
};

// The name under which a log of the table file at host path `table` names the index file at host path
// `index`: its file name when it lies in the table's folder, else its path relative to that folder (which a
// look refuses to follow).
std::string log_name(const std::string& table, const std::string& index);

class RowLog {
public:
    // The log of a writer of the table file at host path `table`; nothing is created before `begin`.
    explicit RowLog(std::string table);
    // Removes the log and gives up the slot, unless the log holds a change not struck off (a commit cut short
    // by an error that ends the program): that one stays for the next look, as a killed writer's does.
    ~RowLog();
    RowLog(const RowLog&) = delete;
    RowLog& operator=(const RowLog&) = delete;

    // Writes the change down; false (errno set) when it could not be written: then the change must not begin.
    bool begin(const RowChange& change);
    // Strikes the change off (when the one-byte write fails, by cutting the log short or removing it).
    void end();
    // Leaves the change begun to be completed by the next look (of this run too), as a gone writer's: the log
    // stays on disk and is let go with the slot, whose byte stays set. The next begin makes a new log.
    void abandon();

    const std::string& path() const { return path_; }
    // The writer's name in its logs' names: its group logs carry it too (see complete_row_logs).
    const std::string& writer();
    // The writers' sign held (-1: none yet) and the slot claimed in it (0: none).
    int sign() const { return sign_; }
    // Holds the sign (made when missing) without claiming a slot, so that a look reads it through this hold
    // from then on; false when it could not be opened.
    bool hold_sign();
    unsigned slot() const { return slot_; }
    // What this open's looks learnt of the folder.
    FolderSight& sight() { return sight_; }
    // Whether the sign held is still the one under its name; when not (removed or replaced), a slot claimed
    // in it is claimed again in the sign under the name (made when missing). False when that failed.
    bool keep_sign_current();
    // Gives up a hold of the sign without a slot (a damaged sign, so that it can go).
    void drop_sign();

private:
    bool create();
    bool claim();

    std::string table_;
    std::string writer_;
    std::string path_;
    int fd_ = -1;
    int sign_ = -1;
    dev_t sign_dev_ = 0;
    ino_t sign_ino_ = 0;
    unsigned slot_ = 0;
    FolderSight sight_;
    bool pending_ = false;  // a change written down and not struck off
};

// Completes the changes that gone writers of `table` (open for shared writing) left in their logs, then puts
// back the groups they left (rowgroup.hpp), and removes those logs. A group goes back only once every row log
// of its writer is taken again and complete, or tells of no change: a row log completed after its group went
// back would make that change again, whenever the writer died during the look. A log whose row another open
// holds locked stays for later. Index failures are thrown as NtxError, table failures go through the error
// channel; false when a log could not be completed or put back. `living_rows` and `living_groups` (when given)
// count the logs of each kind whose writers live.
bool complete_row_logs(Table& table, std::size_t* living_rows = nullptr, std::size_t* living_groups = nullptr);

// The groups' mark of the table file at host path `table`: "<table file>.grps" beside it, which stands while
// a group log of the table may exist. A group's writer makes it (when missing) and holds it before it makes
// its log; it goes with the last group log, or later with the first look that finds none.
std::string groups_mark(const std::string& table);

// The writers' sign of the table file at host path `table`: "<table file>.rows" beside it (see above).
std::string writers_sign(const std::string& table);

// What a run does before it reads a row of `table` (open for shared writing) to change it, or writes the
// table: when the groups' mark `mark` (groups_mark of the table, made once per open) stands, or a slot of the
// writers' sign is a gone writer's, complete_row_logs, so that a change or a group a gone writer left is
// completed or put back before anybody builds on its rows; the mark goes once no group log is left, the gone
// writers' slots are set back once their logs are done. `own` is the looking area's row log, whose slot is
// its own and which holds the sign once it is found (null: none). While no writer is gone this is one look at
// the mark (a stat) and one at the sign (a read of its slots through the hold, or a stat of its name while
// there is none) with a lock asked per living writer's slot. An open passes
// `always`: it completes the logs whatever the mark and the sign say (a writer that made neither may have
// left some). Index failures go through the error channel with retry. A log of a living writer, of this
// process too, is never touched: it is locked. Nothing is done while logs are being taken already (the
// putting back locks rows itself). False when something stays for later.
bool put_back_gone_groups(Table& table, const std::string& mark, RowLog* own = nullptr, bool always = false);

// What a read-only open of the table file at host path `table` does before it reads: when a gone writer left
// a row log or a group's log beside it, the change is completed or put back through a shared open for
// writing, where this account may write the folder and the table; else the open is refused with its reason
// told (false), so that no walk shows a row twice or leaves a live one out. `sight` (when given) learns what
// the next look_before_reading may rely on.
bool settle_before_reading(const std::string& table, FolderSight* sight = nullptr);

// What a read-only open that stays open does before a walk or a seek relies on the rows: a writer may have
// died since its open, half way through a change. While the folder is as it was when a look last found no
// log to wait for, one stat of it (and a read of the writers' sign while writers of row logs live); else
// settle_before_reading again. False when a gone writer's change was met that this account cannot complete
// (told).
bool look_before_reading(const std::string& table, FolderSight& sight);

// The key of row `rec` (record `recno`) of `table` under key expression `expression` in a key of `len`
// bytes with `dec` decimals (an index file's header): false when the expression reads anything but the
// row's own fields, or cannot be evaluated.
bool row_key(const Table& table, const std::string& expression, int len, int dec, const std::string& rec,
             std::uint32_t recno, std::string& key);

// The bytes of a change as its log holds them, and back (none when they are not a whole change).
std::string encode_row_change(const RowChange& change);
bool decode_row_change(const std::string& bytes, RowChange& change);

}  // namespace tarvel::dbf
