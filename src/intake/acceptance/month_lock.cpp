#include "intake/acceptance/month_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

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

// The bytes of every МО's month of a year.
constexpr off_t kYearBytes = 13 * 10000;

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

bool MonthChange::try_take(int month, int lpu) { return fd_ >= 0 && set_lock(fd_, F_WRLCK, month_byte(month, lpu), 1); }

void MonthChange::release() {
    if (fd_ >= 0) ::close(fd_);  // (the lock goes with its open file description)
    fd_ = -1;
}

void YearReading::release() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
}

YearState YearReading::try_once(const std::vector<std::string>& tables) {
    release();
    YearState st;
    for (const std::string& table : tables) {
        const std::string host = table_host(table);
        const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // no such table: nothing of it to read either
        if (!set_lock(fd, F_RDLCK, kAcceptanceLockBase, kYearBytes)) {
            // Whose month: the byte another process holds.
            struct flock fl {};
            fl.l_type = F_RDLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = kAcceptanceLockBase;
            fl.l_len = kYearBytes;
            st.kind = YearState::Kind::Busy;
            st.table = shown_name(table);
            if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) {
                const off_t at = fl.l_start - kAcceptanceLockBase;
                st.month = static_cast<int>(at / 10000);
                st.lpu = static_cast<int>(at % 10000);
            }
            ::close(fd);
            release();
            return st;
        }
        fds_.push_back(fd);
    }
    // No acceptance of the year runs now, and none can begin: a journal of the year that is not marked made
    // is a dead acceptance's, its month half replaced until it is settled.
    // (Every journal is found by the one listing rule of journal.hpp; a journal blocks only the reports that
    // read its МО and month, and one whose name tells no МО and month blocks none: the start-up names it.)
    for (const ListedJournal& l : list_journals()) {
        if (!l.scope) continue;
        for (const std::string& table : tables) {
            if (text::lower(std::filesystem::path(table_file(*l.scope)).filename().string()) !=
                text::lower(std::filesystem::path(table).filename().string()))
                continue;
            if (reads_ && !reads_(l.scope->lpu, l.scope->month)) continue;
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

YearState YearReading::take(const std::string& year, double seconds,
                            const std::function<void(const YearState&)>& waiting) {
    const std::vector<std::string> tables = {filenames::year_table(1, year), filenames::year_table(3, year)};
    const std::int64_t start = sys::clock().now_ms();
    for (;;) {
        YearState st = try_once(tables);
        if (st.kind == YearState::Kind::Free || st.kind == YearState::Kind::Damaged) return st;
        // A dead acceptance's journal is settled as the start-up settles it (its МО held by a living
        // acceptance, that acceptance settles it first).
        if (st.kind == YearState::Kind::Unfinished) {
            (void)recover_acceptances();
            st = try_once(tables);
            if (st.kind == YearState::Kind::Free || st.kind == YearState::Kind::Damaged) return st;
            // One that the settle refused (its reason known) is not waited for: no wait changes it.
            if (st.kind == YearState::Kind::Unfinished && !st.why.empty()) return st;
        }
        if (static_cast<double>(sys::clock().now_ms() - start) / 1000.0 >= seconds) return st;
        if (waiting) waiting(st);
        sys::clock().sleep_ms(200);
    }
}

}  // namespace tarvel::intake
