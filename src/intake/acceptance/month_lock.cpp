#include "intake/acceptance/month_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "intake/acceptance/accept.hpp"
#include "intake/acceptance/journal.hpp"
#include "intake/reception/filenames.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/clock.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "shell/folders.hpp"

namespace tarvel::intake {

namespace {

// The host path of a year table's file (program path without extension).
std::string table_host(const std::string& table) { return sys::find_on_disk(dbf::with_extension(table, ".dbf")); }

// Sets (or with F_UNLCK drops) the lock of `len` bytes from `start` without waiting.
bool set_lock(int fd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    int rc;
    while ((rc = ::fcntl(fd, F_OFD_SETLK, &fl)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

// The stretches of month bytes (from their offset in the months' range) a report of `scope` reads.
std::vector<std::pair<off_t, off_t>> scope_ranges(const ReadScope& scope) {
    std::vector<std::pair<off_t, off_t>> out;
    if (scope.months.empty() && scope.lpus.empty()) return {{0, kYearBytes}};
    std::vector<int> months = scope.months;
    if (months.empty())
        for (int m = 0; m <= 12; ++m) months.push_back(m);
    for (int m : months) {
        if (m < 0 || m > 12) continue;
        const off_t at = month_byte(m, 0) - kAcceptanceLockBase;
        if (scope.lpus.empty()) {
            out.emplace_back(at, 10000);
            continue;
        }
        out.emplace_back(at + kExecutorsLpu, 1);
        for (int lpu : scope.lpus)
            if (lpu > 0 && lpu < 10000) out.emplace_back(at + lpu, 1);
    }
    return out;
}

// Whose month (or turn) from `base` another process holds within `len` bytes from `at`.
void holder(int fd, off_t base, off_t at, off_t len, YearState& st) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = base + at;
    fl.l_len = len;
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) {
        const off_t held = fl.l_start - base;
        st.month = static_cast<int>(held / 10000);
        st.lpu = static_cast<int>(held % 10000);
    }
}

// "VED2026.DBF" of "…/ved2026".
std::string shown_name(const std::string& table) {
    return text::upper(std::filesystem::path(table).filename().string()) + ".DBF";
}

}  // namespace

bool MonthChange::open(const std::string& table) {
    release();
    fd_ = ::open(table_host(table).c_str(), O_RDWR | O_CLOEXEC);
    return fd_ >= 0;
}

bool MonthChange::try_take(int month, int lpu, bool executors) {
    if (fd_ < 0) return false;
    // A report passes through the turn in a moment: it is tried again a few times before the caller waits.
    for (int i = 0; !turn_ && i < 20; ++i) {
        turn_ = set_lock(fd_, F_WRLCK, turn_byte(month, lpu), 1) &&
                (!executors || set_lock(fd_, F_WRLCK, turn_byte(month, kExecutorsLpu), 1));
        if (!turn_) {
            set_lock(fd_, F_UNLCK, turn_byte(month, lpu), 1);
            sys::clock().sleep_ms(2);
        }
    }
    if (!turn_) return false;
    if (!set_lock(fd_, F_WRLCK, month_byte(month, lpu), 1)) return false;
    if (executors && !set_lock(fd_, F_WRLCK, month_byte(month, kExecutorsLpu), 1)) {
        set_lock(fd_, F_UNLCK, month_byte(month, lpu), 1);
        return false;
    }
    return true;
}

void MonthChange::release() {
    if (fd_ >= 0) ::close(fd_);  // (the locks go with their open file description)
    fd_ = -1;
    turn_ = false;
}

bool ReadScope::covers(int month, int lpu, bool executors) const {
    auto in = [](const std::vector<int>& list, int v) {
        return list.empty() || std::find(list.begin(), list.end(), v) != list.end();
    };
    return in(months, month) && (executors || in(lpus, lpu));
}

void YearReading::release() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
}

YearState YearReading::try_once(const std::vector<std::string>& tables, const ReadScope& scope) {
    release();
    YearState st;
    const auto ranges = scope_ranges(scope);
    for (const std::string& table : tables) {
        const std::string host = table_host(table);
        const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // no such table: nothing of it to read either
        // The turns first: an acceptance that waits for one of these months goes before this report.
        bool busy = false;
        for (const auto& [at, len] : ranges) {
            if (!set_lock(fd, F_RDLCK, kTurnBase + at, len)) {
                holder(fd, kTurnBase, at, len, st);
                busy = true;
                break;
            }
        }
        for (std::size_t i = 0; !busy && i < ranges.size(); ++i) {
            const auto& [at, len] = ranges[i];
            if (!set_lock(fd, F_RDLCK, kAcceptanceLockBase + at, len)) {
                holder(fd, kAcceptanceLockBase, at, len, st);
                busy = true;
            }
        }
        for (const auto& [at, len] : ranges) set_lock(fd, F_UNLCK, kTurnBase + at, len);
        if (busy) {
            st.kind = YearState::Kind::Busy;
            st.table = shown_name(table);
            ::close(fd);
            release();
            return st;
        }
        fds_.push_back(fd);
    }
    // No acceptance of what the report reads runs now, and none can begin: a journal of it that is not marked
    // made is a dead acceptance's, its month half replaced until it is settled. (Another МО's journal may be
    // a living acceptance's: it is not the report's.) Every journal is found by the one listing rule of
    // journal.hpp; one whose name tells no МО and month blocks none: the start-up names it.
    for (const ListedJournal& l : list_journals()) {
        if (!l.scope) continue;
        const bool executors = l.scope->kind == 2 && l.scope->nvid != 3;
        if (!scope.covers(l.scope->month, l.scope->lpu, executors)) continue;
        for (const std::string& table : tables) {
            if (text::lower(std::filesystem::path(table_file(*l.scope)).filename().string()) !=
                text::lower(std::filesystem::path(table).filename().string()))
                continue;
            std::string why;
            const auto j = read_journal(l.host, &why);
            st.table = shown_name(table);
            st.lpu = l.scope->lpu;
            st.month = l.scope->month;
            st.journal = l.file;
            if (!j) {
                if (why.empty()) continue;  // finished meanwhile
                st.kind = YearState::Kind::Damaged;
                st.why = why;
                release();
                return st;
            }
            if (j->accepted.value_or(false)) continue;
            if (!j->accepted) {
                // A journal of the earlier format is made when its log row stands.
                dbf::Workspace ws;
                if (log_row_written(ws, *j)) continue;
            }
            st.kind = YearState::Kind::Unfinished;
            st.why = unsettled_reason(l.file);
            release();
            return st;
        }
    }
    return YearState{};
}

YearState YearReading::take(const std::string& year, const ReadScope& scope, double seconds,
                            const std::function<bool(const YearState&)>& waiting) {
    const std::vector<std::string> tables = {filenames::year_table(1, year), filenames::year_table(3, year)};
    const std::int64_t start = sys::clock().now_ms();
    for (;;) {
        YearState st = try_once(tables, scope);
        if (st.kind == YearState::Kind::Free || st.kind == YearState::Kind::Damaged) return st;
        // A dead acceptance's journal is settled as the start-up settles it (its МО held by a living
        // acceptance, that acceptance settles it first).
        if (st.kind == YearState::Kind::Unfinished) {
            (void)recover_acceptances();
            st = try_once(tables, scope);
            if (st.kind == YearState::Kind::Free || st.kind == YearState::Kind::Damaged) return st;
            // One that the settle refused (its reason known) is not waited for: no wait changes it.
            if (st.kind == YearState::Kind::Unfinished && !st.why.empty()) return st;
        }
        if (static_cast<double>(sys::clock().now_ms() - start) / 1000.0 >= seconds) return st;
        if (waiting && !waiting(st)) return st;
        sys::clock().sleep_ms(200);
    }
}

}  // namespace tarvel::intake
