// The check that the orders name the last rows of their table (Area::orders_name_last_rows).
//
// Every writer of this engine puts a row's keys into every order of the table when it commits the row, so
// the orders name every live row the table counts. A row written by a program that keeps no orders (or a
// table put back from a copy older than its index files) is counted by the table and named by no order, and
// every walk and seek of an order misses it without a word. Such rows are added at the end, so the last live
// row of the table tells it: it is looked up in each order under the key made from its bytes, one descent of
// each index whatever the table's size, where counting the keys would read every page. (Rows added behind
// the orders and followed by rows of this engine are not seen by it: only a full check finds those.)
//
// A writer at work is not damage: an appended row is counted at once as a deleted blank row (passed over
// here) and becomes live when its commit writes it, and the commit puts its keys into the orders after that
// write, under the row's lock, which the writer holds from the append on. So a row found missing from an
// order is looked at again under a read lock of the row, taken through an open of the table file of its own:
// refused, the row is a writer's at work and is passed over; granted, no writer can be in the middle of the
// row (a change needs its lock), and what the row and the orders show then is what they hold.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/dbf/area.hpp"

namespace tarvel::dbf {

namespace {

// The live rows looked up, the last first, and how far back from the end rows are read to find them. One
// row costs a descent of each index (4 page reads of an order of a million rows); each more row costs about
// as much again, which the opening of a year cannot spare.
constexpr std::uint32_t kLastRows = 1;
constexpr std::uint32_t kReach = 64;

// A read lock of one row's lock byte through an open of the table file of its own (so the area's own locks
// stay as they are): granted only while no other open holds the row or the whole file, and while it is held
// no writer can take the row. Released when it goes.
class RowReadLock {
public:
    RowReadLock(const std::string& host_path, std::uint32_t recno) {
        fd_ = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return;
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kRecordLockBase + static_cast<off_t>(recno);
        fl.l_len = 1;
        int rc;
        while ((rc = ::fcntl(fd_, F_OFD_SETLK, &fl)) != 0 && errno == EINTR) {
        }
        granted_ = rc == 0;
    }
    ~RowReadLock() {
        if (fd_ >= 0) ::close(fd_);  // the lock goes with the open
    }
    RowReadLock(const RowReadLock&) = delete;
    RowReadLock& operator=(const RowReadLock&) = delete;
    bool granted() const { return granted_; }

private:
    int fd_ = -1;
    bool granted_ = false;
};

}  // namespace

bool Area::orders_name_last_rows(std::string* file, std::uint32_t* recno) {
    settle();
    if (maintained() == 0) return true;
    const std::uint32_t count = table_->count();
    if (count == 0) return true;

    // The order that does not name the current row under its key, if any. An order that cannot be read
    // counts as naming it: nothing goes through the error channel here, and the reads that need the order
    // meet its failure as they always do.
    auto lacking = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < maintained(); ++i) {
            const std::string key = key_at(i);
            if (i >= maintained()) break;  // the key's error handler changed the orders
            const Order& o = maintained(i);
            try {
                const bool unique = o.ntx->header().unique;
                std::string want = key;
                want.resize(static_cast<std::size_t>(o.ntx->header().key_len), ' ');
                // A unique order names one row of each key: any entry of the key will do.
                const Ntx::Pos p = o.ntx->lower_bound(want, unique ? 0 : recno_);
                if (!p.valid() || p.key != want || (!unique && p.recno != recno_)) return i;
            } catch (const NtxError&) {
            }
        }
        return std::nullopt;
    };

    const std::uint32_t was = recno_;
    const bool was_eof = eof_, was_bof = bof_, was_found = found_, was_pos_ok = pos_ok_;
    std::optional<std::size_t> missing;
    std::uint32_t checked = 0;
    for (std::uint32_t r = count; r >= 1 && count - r < kReach && checked < kLastRows && !missing; --r) {
        if (!load(r) || deleted()) continue;  // deleted, or an append not yet committed
        ++checked;
        if (!(missing = lacking()) || table_->exclusive()) continue;  // nobody else writes an exclusive table
        // Looked at again while no writer can be in the middle of the row; one at work on it holds its lock.
        RowReadLock hold(table_->path(), r);
        missing.reset();
        if (!hold.granted()) {
            --checked;
            continue;
        }
        if (load(r, Table::Access::Fresh) && !deleted()) missing = lacking();
    }
    const bool bad = missing && *missing < maintained();
    if (bad) {
        if (file) *file = maintained(*missing).name;
        if (recno) *recno = recno_;
    }
    // Back where the area stood (its place in the controlling order is the one it had there).
    if (was_eof || was == 0 || !load(was)) {
        to_end();
        bof_ = was_bof;
    } else {
        eof_ = false;
        bof_ = was_bof;
        pos_ok_ = was_pos_ok;
    }
    found_ = was_found;
    return !bad;
}

}  // namespace tarvel::dbf
