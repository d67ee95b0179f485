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
    // Tries once; false when a report reads the year now.
    bool try_take(int month, int lpu);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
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

    // Takes the hold once no acceptance of the year is under way and none is left half done: the journal
    // of a dead acceptance is settled (recover_acceptances). Tries for up to `seconds`, calling `waiting`
    // with what it waits for before each pause; Free when held, else what kept it.
    YearState take(const std::string& year, double seconds, const std::function<void(const YearState&)>& waiting = {});
    void release();
    bool held() const { return !fds_.empty(); }
    // The МО's months the report reads (lpu, month): a journal of another МО or month does not keep it from
    // reading. Every one when not set.
    void reads(std::function<bool(int lpu, int month)> which) { reads_ = std::move(which); }

private:
    YearState try_once(const std::vector<std::string>& tables);
    std::vector<int> fds_;
    std::function<bool(int, int)> reads_;
};

// How long a report waits for the acceptances of its year, in seconds.
inline constexpr double kReportWaitSeconds = 60;

}  // namespace tarvel::intake
