// What a report may rely on while acceptances replace months of the year it reads.
//
// An acceptance replaces the МО's month row by row: it deletes the old rows and appends the new ones, each
// committed on its own, and only its journal's mark ("ACCEPTED 1") makes it; a process killed in between
// leaves the month half replaced until someone settles its journal. So the acceptance holds the month for the
// whole of that span, from before its journal is written to after the mark is on disk (or its undo is done):
// a write lock of one byte of the year table's file, kAcceptanceLockBase + month x 10,000 + МО, beyond the
// bytes the table engine locks (platform/dbf/table.hpp). A report holds the months of the year it reads with a
// read lock over all those bytes (one call per year table), so no acceptance of the year is under way while
// it reads, and none begins; it takes the lock only when no journal of the year is left unmade by a process
// that died (settling such a journal first as the start-up does), and keeps it until its documents are built.
// A report that reads only some МО and months (ReadScope) locks only their bytes, and the byte of the
// executors' files of each of its months (МО 0): an acceptance of an executors' file changes the rows of
// other МО, and holds that byte beside its own.
// Reports take their turn behind a waiting acceptance: each byte has a twin, kTurnBase + month x 10,000 + МО,
// that the acceptance write-locks before it tries its month and keeps until it lets the month go; a report
// read-locks the twins of what it reads, then the months, then gives the twins back. So reads of one another
// run together, and a report started once an acceptance waits waits behind it instead of passing over it.
// Locks of open file descriptions go with the process: a killed acceptance or report holds nothing.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvel::intake {

inline constexpr off_t kAcceptanceLockBase = 3000000000LL;
// The byte of the МО's month in a year table's file.
inline constexpr off_t month_byte(int month, int lpu) { return kAcceptanceLockBase + month * 10000LL + lpu; }
// The bytes of every МО's month of a year (months 0 to 12).
inline constexpr off_t kYearBytes = 13 * 10000;
// The twins of the month bytes: an acceptance's turn.
inline constexpr off_t kTurnBase = kAcceptanceLockBase + kYearBytes;
inline constexpr off_t turn_byte(int month, int lpu) { return kTurnBase + month * 10000LL + lpu; }
// The "МО" of the byte the acceptances of executors' files (kind 2) of a month hold beside their own.
inline constexpr int kExecutorsLpu = 0;

// What a report reads of a year: the months and the МО (by their own rows); an empty list stands for all.
struct ReadScope {
    std::vector<int> months;
    std::vector<int> lpus;
    // Whether an acceptance of `lpu`'s `month` (of executors' files: `executors`) may change what it reads.
    bool covers(int month, int lpu, bool executors = false) const;
};

// An acceptance's hold of the МО's month in a year table.
class MonthChange {
public:
    MonthChange() = default;
    ~MonthChange() { release(); }
    MonthChange(const MonthChange&) = delete;
    MonthChange& operator=(const MonthChange&) = delete;

    // Opens the year table `table` (program path without extension) for the lock; false (errno set) when it
    // cannot be opened for writing.
    bool open(const std::string& table);
    // Tries once; false when a report reads the month now. The turn is taken first and kept, so that reports
    // that start meanwhile wait behind this acceptance. An acceptance of an executors' file (`executors`) holds
    // the month's executors' byte too.
    bool try_take(int month, int lpu, bool executors = false);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    bool turn_ = false;
};

// Why a report of a year may not read it (yet).
struct YearState {
    enum class Kind {
        Free,        // held: no acceptance of the year under way or left half done
        Busy,        // an acceptance of `lpu`'s `month` in `table` is under way at another workstation
        Unfinished,  // an acceptance of it died and its journal could not be settled here
        Damaged,     // the journal `journal` of it cannot be read (`why`)
    };
    Kind kind = Kind::Free;
    std::string table;  // "VED2026.DBF"
    int lpu = 0, month = 0;
    std::string journal, why;  // the journal it waits on or is refused by, and why it is left
};

// A report's hold of a year's statement tables (`ved` and `par` of the year, those that exist).
class YearReading {
public:
    YearReading() = default;
    ~YearReading() { release(); }
    YearReading(const YearReading&) = delete;
    YearReading& operator=(const YearReading&) = delete;

    // Takes the hold of what `scope` covers once no acceptance of it is under way or waits for its turn and
    // none is left half done: the journal of a dead acceptance is settled (recover_acceptances). Tries for up
    // to `seconds`, calling `waiting` with what it waits for before each pause (false from it ends the wait);
    // Free when held, else what kept it.
    YearState take(const std::string& year, const ReadScope& scope, double seconds,
                   const std::function<bool(const YearState&)>& waiting = {});
    void release();
    bool held() const { return !fds_.empty(); }

private:
    YearState try_once(const std::vector<std::string>& tables, const ReadScope& scope);
    std::vector<int> fds_;
};

// How long a report waits for the acceptances of its year, in seconds.
inline constexpr double kReportWaitSeconds = 60;

}  // namespace tarvel::intake
