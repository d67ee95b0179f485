// The hold of one statement file by the reception that receives it, so that two workstations that share an
// import folder never receive one file together: the one that comes second is told at once and touches
// nothing, while the working copy, the kept file and their temporary files stay the first one's.
//
// The hold is a lock on the file "<name>.LCK" beside the statement file (its name without extension, in
// capitals), taken without waiting and released with the object or the process: a run that died holds
// nothing, so the next run takes the file and puts right what the dead one left. The lock file goes when
// the hold ends; a taker makes sure that the file it locked is still the one under the name, so a run that
// opened it just before it went does not hold a file nobody else sees.
//
// Whoever finishes what a dead run's acceptance of the file left (its journal: the moves to the export
// folder, or the undo) holds the file the same way while it does, so that a run of the file never receives
// it again while the journal stands, and never finds the file half moved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <ctime>

namespace tarvel::intake {

// How long a run of a statement file waits for the one that finishes a journal of the file, and for the
// МО's row that it holds meanwhile, in seconds.
inline constexpr double kSettleWaitSeconds = 60;

// A checksum of an open file's content: FNV-1a over its first and its last 64 KB, two reads whatever its
// size. None when they cannot be read.
std::optional<std::uint64_t> content_sum(int fd);

// Whether the name `file` (a program path) holds the open file `fd` now: the same device and inode.
bool name_holds(const std::string& file, int fd);

// Puts a file that a run took from under its name (`aside`, a host path) back under the name `host`, never
// over a file that lies there now: under "<name>.<n>" then. The host path it lies under at the end ("" when
// it could not be put anywhere: it stays where it was).
std::string put_back_under(const std::string& aside, const std::string& host);

// The file system's clock now, as the folder of the statement file `statement` keeps it: the time of a
// change of the statement's lock file, which the holder of the statement touches. None when it cannot be
// touched (the file is not held).
std::optional<struct timespec> folder_clock(const std::string& statement);

// Whether a file lying under a kept name (renamed there, never written since) was written after it took
// the name: a rename changes a file's change time alone, a write sets both its times to one moment. (On a
// file system that keeps times to the second, a file renamed within the second of its last write reads as
// written since.)
bool written_since_named(const std::string& host);

class StatementHold {
public:
    StatementHold() = default;
    ~StatementHold() { release(); }
    StatementHold(const StatementHold&) = delete;
    StatementHold& operator=(const StatementHold&) = delete;

    enum class Take { Held, Busy, Failed };
    // Takes the hold of the statement file `statement` (a program path); Busy when another open holds it,
    // Failed (errno set) when its lock file cannot be made.
    Take take(const std::string& statement);
    // Takes the hold as `take` does, trying again every 0.2 seconds for up to `seconds` while another
    // open holds it.
    Take take_waiting(const std::string& statement, double seconds);
    void release();

    // Whether this process holds the statement file `statement` now (by any hold).
    static bool held_here(const std::string& statement);
    // Whether two program paths name one statement file: the same name, in capitals, in one folder.
    static bool same_file(const std::string& a, const std::string& b);

private:
    int fd_ = -1;
    std::string host_;
};

}  // namespace tarvel::intake
