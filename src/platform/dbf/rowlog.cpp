#include "platform/dbf/rowlog.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "platform/dbf/area.hpp"
#include "platform/dbf/rowgroup.hpp"
#include "platform/dbf/ntx.hpp"
#include "platform/dbf/table.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::dbf {

namespace {

// A change as written down: the earlier format named each index file by its writer's path.
constexpr char kMagic[8] = {'T', 'V', 'R', 'O', 'W', 'L', 'G', '2'};
constexpr char kMagicByPath[8] = {'T', 'V', 'R', 'O', 'W', 'L', 'G', '1'};
constexpr const char* kLogExt = ".wip";
constexpr const char* kMakingExt = ".wip-new";
constexpr const char* kGroupExt = ".grp";
constexpr const char* kGroupMakingExt = ".grp-new";
// The groups' mark of a table (see groups_mark): not a log of either kind.
constexpr const char* kMarkExt = ".grps";
// The writers' sign of a table (see writers_sign): slot k is byte k, its flag and its lock. It is kSlots
// bytes long: a head (kSignHead, then the byte at kUnsureAt: '1' when it was made while row logs stood, which
// it may not tell of) and a flag byte for each slot from kFirstSlot on.
constexpr const char* kSignExt = ".rows";
constexpr const char* kSignMakingExt = ".sgn-new";
constexpr unsigned kSlots = 4096;
constexpr char kSignHead[8] = {'T', 'V', 'R', 'O', 'W', 'S', 'G', '2'};
constexpr unsigned kUnsureAt = 8;
constexpr unsigned kFirstSlot = 16;
constexpr char kClaimed = '1';
constexpr char kFree = '0';
constexpr std::size_t kHeadLen = sizeof kMagic + 8;  // magic, body length, checksum

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put_bytes(std::string& out, const std::string& s) {
    put32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

struct Reader {
    const std::string& s;
    std::size_t at = 0;
    bool ok = true;
    std::uint32_t u32() {
        if (at + 4 > s.size()) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
        at += 4;
        return v;
    }
    bool flag() {
        if (at >= s.size()) {
            ok = false;
            return false;
        }
        return s[at++] != 0;
    }
    std::string bytes() {
        std::uint32_t n = u32();
        if (!ok || n > s.size() - at) {
            ok = false;
            return {};
        }
        std::string v = s.substr(at, n);
        at += n;
        return v;
    }
};

std::uint32_t checksum(const char* p, std::size_t n) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    return h;
}

bool write_at(int fd, const std::string& data, off_t off) {
    sys::before_write();
    return sys::write_all_at(fd, data, off);
}

// Takes, or changes into `type` (F_RDLCK, F_WRLCK), the open-file-description lock of byte `at` of the file
// open at `fd`; `wait` waits for it. False (errno set) when another open holds it.
bool lock_byte(int fd, off_t at, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Takes the write lock of a log (its byte 0); false when its writer holds it.
bool lock_log(int fd) { return lock_byte(fd, 0, F_WRLCK, false); }

// A run that takes a gone writer's log to complete it or put it back holds the log's byte 1 too, taken
// before byte 0 and never by a writer: another run that finds the log locked then tells a taker at work
// from a living writer, and waits for the taker to be done rather than change rows it has not put back
// yet. Takers put back a few rows, so the wait is bounded like that of an index lock; false when another
// taker held the log all that time.
constexpr auto kTakerWait = std::chrono::seconds(20);

// How long a look tries again what a gone writer left that cannot be completed or put back yet: its writer
// still dying (the system lets its locks go one file at a time), a row of its group held a moment elsewhere.
constexpr auto kSettleWait = std::chrono::seconds(2);

bool lock_as_taker(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kTakerWait;
    auto pause = std::chrono::microseconds(100);
    while (!lock_byte(fd, 1, F_WRLCK, false)) {
        if (errno != EAGAIN && errno != EACCES) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    return true;
}

// The first fault that a look met which it must tell (a log it could not open or read, a log that names a
// file not in its folder): put_back_gone_groups tells it through the error channel.
struct LookFault {
    bool set = false;
    int gen = 0;
    int err = 0;
    std::string file;
    std::string what;
};
thread_local LookFault look_fault;

void fault_at(int gen, int err, std::string file, std::string what) {
    if (look_fault.set) return;
    look_fault = LookFault{true, gen, err, std::move(file), std::move(what)};
}

// The folder a file at host path `path` lies in.
std::filesystem::path folder_of(const std::string& path) {
    const std::filesystem::path p = std::filesystem::path(path).parent_path();
    return p.empty() ? std::filesystem::path(".") : p;
}

// A file name alone: no folder, nothing that leaves the folder.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Creates the file at `path` (it must not exist) beside the table file at host path `table`, for reading and
// writing, with the table file's permission bits (whatever the umask) and group: every account that may
// write the table may write it. -1 (errno set) when it could not be made; EEXIST when it stands.
int create_like_table(const std::string& path, const std::string& table) {
    mode_t mode = 0644;
    struct stat ts {};
    const bool known = ::stat(table.c_str(), &ts) == 0;
    if (known) mode = (ts.st_mode & 0666) | S_IRUSR | S_IWUSR;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat made {};
    if (::fstat(fd, &made) == 0) {
        // The group first: a change of it may clear the set-group bits, never the rest.
        if (known && made.st_gid != ts.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), ts.st_gid);
        if ((made.st_mode & 07777) != mode) (void)::fchmod(fd, mode);
    }
    return fd;
}

std::string token() {
    std::random_device rd;
    char b[32];
    std::snprintf(b, sizeof b, "%08x%08x", rd(), rd());
    return b;
}

// A log's name is "<table file>.<writer>-<token>.<ext>": the row logs and the group logs of one writer (an
// area) share its first part, so that a look that puts a group back finds that writer's row logs. Logs of
// the earlier naming ("<table file>.<token>.<ext>") name no writer.
constexpr char kWriterEnd = '-';

// The writer that the log at `path` of the table file at host path `table` names, "" when none.
std::string writer_of(const std::string& table, const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::string prefix = std::filesystem::path(table).filename().string() + ".";
    if (name.compare(0, prefix.size(), prefix) != 0) return {};
    const std::size_t end = name.find(kWriterEnd, prefix.size());
    const std::size_t dot = name.find('.', prefix.size());
    if (end == std::string::npos || end > dot) return {};
    return name.substr(prefix.size(), end - prefix.size());
}

// Whether the index holds the entry (key, recno).
bool holds(Ntx& x, const std::string& key, std::uint32_t recno) {
    Ntx::Pos p = x.lower_bound(key, recno);
    if (!p.valid() || p.recno != recno) return false;
    std::string k = key;
    k.resize(static_cast<std::size_t>(x.header().key_len), ' ');
    return p.key == k;
}

// Brings one change to its end (`undo` false: the row as it was to be, with its keys) or back to its start
// (`undo` true: the row as it stood, with its old keys); false when its row is held by another open (the log
// must stay). The keys are made again under each index file's own key expression: the file under the name
// may have been built anew since the change was written down, under another expression (the keys written
// down serve when the expression cannot be evaluated on the row alone).
bool settle(Table& t, const RowChange& c, bool undo) {
    namespace fs = std::filesystem;
    const std::string& to = undo ? c.before : c.after;
    const std::string& from = undo ? c.after : c.before;
    if (c.recno == 0 || c.recno > t.count() || to.size() != t.record_len()) return true;  // nothing of it
    // A row that this open holds (a save's own, or one locked before the look) is put back under its lock.
    if (!t.lock_alone(c.recno)) return false;
    struct Unlock {
        Table& t;
        std::uint32_t r;
        ~Unlock() { t.unlock_alone(r); }
    } unlock{t, c.recno};
    std::string cur(t.record_len(), ' ');
    if (!t.read(c.recno, cur.data(), Table::Access::Fresh)) return false;
    if (cur != c.before && cur != c.after) return true;  // changed since by another writer
    // Every file the change names, in the table's folder as this run sees it: a log that names one that is
    // not there (or outside the folder) is told and kept, nothing of it made.
    const fs::path folder = folder_of(t.path());
    std::vector<std::string> files;
    for (const auto& k : c.keys) {
        const std::string name = c.named_by_path ? fs::path(k.index).filename().string() : k.index;
        const std::string file = (folder / name).string();
        struct stat st {};
        if (!plain_name(name) || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fault_at(sys::EG_OPEN, plain_name(name) ? errno : EXDEV, file, 
                     std::string("Нет индексного файла журнала строки"_cp));
            return false;
        }
        files.push_back(file);
    }
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        const auto& k = c.keys[i];
        const bool has_from = undo ? k.has_new : k.had_old, has_to = undo ? k.had_old : k.has_new;
        std::string from_key = undo ? k.new_key : k.old_key;
        std::string to_key = undo ? k.old_key : k.new_key;
        auto x = Ntx::open(files[i], false, true);
        const auto& h = x->header();
        std::string made;
        if (has_from && row_key(t, h.key_expr, h.key_len, h.key_dec, from, c.recno, made)) from_key = made;
        if (has_to && row_key(t, h.key_expr, h.key_len, h.key_dec, to, c.recno, made)) to_key = made;
        if (has_from && (!has_to || from_key != to_key)) x->remove(from_key, c.recno);
        if (has_to && !holds(*x, to_key, c.recno)) x->insert(to_key, c.recno);
    }
    if (cur != to && !t.write(c.recno, to.data())) return false;
    return true;
}

// Completes one change; false when its row is held by another open (the log must stay).
bool complete(Table& t, const RowChange& c) { return settle(t, c, false); }

// Creates a log of `table` for `writer` under a new token, locked, made under the name with `making` and
// renamed to the one with `ext` once locked; the descriptor, -1 (errno set) when it could not be made.
int create_log(const std::string& table, const std::string& writer, const char* ext, const char* making_ext,
               std::string& path) {
    const std::string base = table + "." + writer + kWriterEnd + token().substr(0, 8);
    const std::string making = base + making_ext;
    int fd = create_like_table(making, table);
    if (fd < 0) return -1;
    if (!lock_log(fd) || ::rename(making.c_str(), (base + ext).c_str()) != 0) {
        int err = errno;
        ::unlink(making.c_str());
        ::close(fd);
        errno = err;
        return -1;
    }
    path = base + ext;
    return fd;
}

// Puts one change back; false when its row is held by another open (the log must stay).
bool undo_change(Table& t, const RowChange& c) { return settle(t, c, true); }

// The whole changes of a group's log, in the order they were written (a change cut short ends them).
std::vector<RowChange> read_group(const std::string& bytes) {
    std::vector<RowChange> out;
    std::size_t at = 0;
    while (bytes.size() - at >= kHeadLen) {
        Reader head{bytes, at + sizeof kMagic};
        const std::uint32_t len = head.u32();
        if (!head.ok || len > bytes.size() - at - kHeadLen) break;
        RowChange c;
        if (!decode_row_change(bytes.substr(at, kHeadLen + len), c)) break;
        out.push_back(std::move(c));
        at += kHeadLen + len;
    }
    return out;
}

// The logs of a kind: their extension, and that of one being made.
struct LogKind {
    const char* ext;
    const char* making;
};

// The logs of `table` of each kind, from one listing of its folder; logs being made that are old are
// removed.
template <std::size_t N>
std::array<std::vector<std::filesystem::path>, N> find_logs(const std::string& table,
                                                            const std::array<LogKind, N>& kinds) {
    namespace fs = std::filesystem;
    const fs::path tp(table);
    const std::string prefix = tp.filename().string() + ".";
    const fs::path folder = tp.parent_path().empty() ? fs::path(".") : tp.parent_path();
    std::array<std::vector<fs::path>, N> logs;
    // The folder's names are read as they come: a path is made only for a name of this table.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return logs;
    struct CloseDir {
        DIR* d;
        ~CloseDir() { ::closedir(d); }
    } close_dir{dir};
    while (const dirent* ent = ::readdir(dir)) {
        const std::string_view name(ent->d_name);
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const fs::path path = folder / std::string(name);
        auto ends = [&](const char* x) {
            const std::size_t n = std::strlen(x);
            return name.size() > n && name.compare(name.size() - n, n, x) == 0;
        };
        // A sign being made is linked into place at once; one left by a maker killed then goes once it is old.
        if (ends(kSignMakingExt)) {
            std::error_code age_ec;
            const auto made = fs::last_write_time(path, age_ec);
            if (!age_ec && fs::file_time_type::clock::now() - made > std::chrono::minutes(10)) ::unlink(path.c_str());
            continue;
        }
        for (std::size_t k = 0; k < N; ++k) {
            if (ends(kinds[k].ext)) {
                logs[k].push_back(path);
            } else if (ends(kinds[k].making)) {
                // A log being made is its writer's until it is renamed; one left by a writer killed in that
                // moment holds nothing and goes once it is old.
                std::error_code age_ec;
                const auto made = fs::last_write_time(path, age_ec);
                if (!age_ec && fs::file_time_type::clock::now() - made > std::chrono::minutes(10)) {
                    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                    if (fd >= 0 && lock_log(fd)) ::unlink(path.c_str());
                    if (fd >= 0) ::close(fd);
                }
            }
        }
    }
    return logs;
}

// Whether another open holds a lock of byte `at` of the file open at `fd` (any open mode will do).
bool byte_held(int fd, off_t at) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Runs `use` on the path and the bytes of every log of `logs` whose writer is gone; a log goes once `use`
// returns true. `living` counts the logs whose writers live. A log that cannot be opened for writing or read is
// never taken as gone: one whose writer lives is left, as any living writer's; else the look fails with the reason.
template <class Use>
bool take_gone_logs(const std::vector<std::filesystem::path>& logs, Use&& use, std::size_t* living = nullptr) {
    bool all = true;
    for (const auto& p : logs) {
        int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT) continue;  // removed meanwhile by its writer or another finder
            const int ro = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            if (ro < 0 && errno == ENOENT) continue;
            const bool writer = ro >= 0 && byte_held(ro, 0), taker = ro >= 0 && byte_held(ro, 1);
            if (ro >= 0) ::close(ro);
            if (writer && !taker) {
                if (living) ++*living;
                continue;
            }
            all = false;
            if (!taker) fault_at(sys::EG_OPEN, err, p.string(), std::string("Ошибка открытия журнала строки"_cp));
            continue;
        }
        struct Close {
            int fd;
            ~Close() { ::close(fd); }
        } close{fd};
        if (!lock_as_taker(fd)) {
            all = false;  // another run is still putting it back
            continue;
        }
        if (!lock_log(fd)) {  // its writer lives
            if (living) ++*living;
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            fault_at(sys::EG_READ, errno, p.string(), std::string("Ошибка чтения журнала строки"_cp));
            all = false;
            continue;
        }
        if (st.st_nlink == 0) continue;  // removed before we locked it
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        if (!bytes.empty()) {
            const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
            if (n != static_cast<ssize_t>(bytes.size())) {
                fault_at(sys::EG_READ, n < 0 ? errno : EIO, p.string(), std::string("Ошибка чтения журнала строки"_cp));
                all = false;
                continue;
            }
        }
        if (!use(p, bytes)) {
            all = false;
            continue;
        }
        // Emptied first: a finder that opened it before the removal reads nothing in it.
        if (::ftruncate(fd, 0) == 0) ::unlink(p.c_str());
    }
    return all;
}

// ---- the groups' mark ------------------------------------------------------------------------------------
//
// A writer holds the mark of its table locked shared (byte 0, open-file-description) from before it makes its
// group log until the log is gone. The mark is removed only by the holder of its exclusive lock, and only the
// file under its name, once no group log of the table is in the folder: no writer is making one meanwhile,
// so a log that a gone writer left keeps the mark standing until it is put back.

// Takes, or changes into `type`, the lock of the mark open at `fd` (its byte 0); `wait` waits for it.
bool lock_mark(int fd, short type, bool wait) { return lock_byte(fd, 0, type, wait); }

// Whether the file open at `fd` is still the one under `path` (neither removed nor replaced).
bool still_under(int fd, const std::string& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Makes the writers' sign of `table` at `path` whole under another name and links it into place (a sign
// standing already is left as it is); false (errno set) when it could not be made. One made while row logs
// of the table stand says so: it cannot tell of their writers, and every look lists the folder while it
// stands.
bool make_sign(const std::string& path, const std::string& table) {
    std::string bytes(kSlots, kFree);
    std::memcpy(bytes.data(), kSignHead, sizeof kSignHead);
    if (!find_logs(table, std::array<LogKind, 1>{LogKind{kLogExt, kMakingExt}})[0].empty()) bytes[kUnsureAt] = kClaimed;
    const std::string making = table + "." + token() + kSignMakingExt;
    const int fd = create_like_table(making, table);
    if (fd < 0) return false;
    sys::before_write();
    bool ok = sys::write_all_at(fd, bytes, 0);
    bool linked = ok && (::link(making.c_str(), path.c_str()) == 0 || errno == EEXIST);
    int err = errno;
    ::unlink(making.c_str());
    ::close(fd);
    if (ok && !linked && (err == EPERM || err == ENOSYS || err == EOPNOTSUPP)) {
        // A file system without hard links: made under its name (a look that meets it short takes it as
        // damaged and lists the folder meanwhile).
        const int made = create_like_table(path, table);
        if (made < 0) return errno == EEXIST;
        sys::before_write();
        linked = sys::write_all_at(made, bytes, 0);
        err = errno;
        ::close(made);
    }
    errno = err;
    return ok && linked;
}

// The file at `path` (a mark or a sign, `sign`) of the table file at host path `table`, made when missing,
// open and locked shared (byte 0); -1 (errno set) when it could not be. `writable`: only an open for writing
// will do.
int hold_file(const std::string& path, const std::string& table, bool writable, bool sign) {
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (sign) {
                if (!make_sign(path, table)) return -1;
                continue;
            }
            fd = create_like_table(path, table);
            if (fd < 0 && errno == EEXIST) continue;
        }
        // A mark that another user made without leave for this one to write it is held all the same (a shared
        // lock needs only reading); this writer then leaves its removal to the others.
        if (fd < 0 && errno == EACCES && !writable) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        if (!lock_mark(fd, F_RDLCK, true)) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        // A file removed between the open and the lock is not the table's any more: open it anew.
        if (still_under(fd, path)) return fd;
        ::close(fd);
    }
}

// The mark of `table`, made when missing, open and locked shared; -1 (errno set) when it could not be.
int hold_mark(const std::string& table) { return hold_file(groups_mark(table), table, false, false); }

// Removes the mark of `table` open at `fd` when no writer holds it and no group log of the table is left;
// closes `fd` (giving up the lock held through it).
void let_go_mark(int fd, const std::string& table) {
    const std::string mark = groups_mark(table);
    if (lock_mark(fd, F_WRLCK, false) && still_under(fd, mark) &&
        find_logs(table, std::array<LogKind, 1>{LogKind{kGroupExt, kGroupMakingExt}})[0].empty())
        ::unlink(mark.c_str());
    ::close(fd);
}

// ---- the writers' sign ------------------------------------------------------------------------------------
//
// A writer holds the sign read-locked at byte 0 while it keeps a row log, and its slot k read-locked at byte
// k, the byte set to kClaimed. A run that takes a gone writer's slot write-locks it; so the lock's kind tells
// a living writer (read) from a taker (write) to a run that asks. The sign is removed only by the holder of
// byte 0's write lock, once no slot is set.

bool unlock_byte(int fd, off_t at) { return lock_byte(fd, at, F_UNLCK, false); }

// Sets slot `k`'s byte; false when it could not be written.
bool set_slot(int fd, unsigned k, char flag) {
    sys::before_write();
    return sys::write_all_at(fd, std::string(1, flag), static_cast<off_t>(k));
}

// Claims a free slot of the sign open at `fd`: its number, 0 (errno set) when none could be claimed. A slot
// set by a writer that is gone is left for a look to complete and set back.
unsigned claim_slot(int fd) {
    for (unsigned k = kFirstSlot; k < kSlots; ++k) {
        if (!lock_byte(fd, k, F_WRLCK, false)) {
            if (errno == EAGAIN || errno == EACCES) continue;
            return 0;
        }
        char flag = 0;
        const ssize_t n = ::pread(fd, &flag, 1, static_cast<off_t>(k));
        if (n == 1 && flag == kClaimed) {
            unlock_byte(fd, k);
            continue;
        }
        if (n < 0 || !set_slot(fd, k, kClaimed) || !lock_byte(fd, k, F_RDLCK, false)) {
            const int err = errno;
            unlock_byte(fd, k);
            errno = err;
            return 0;
        }
        return k;
    }
    errno = EBUSY;
    return 0;
}

// What the bytes of a sign tell: whole (every writer of a row log of the table has its slot in it), made
// while logs stood that it may not tell of, or damaged (short, long, or a byte it cannot hold).
enum class SignSays { Whole, Unsure, Damaged };

// Reads the sign open at `fd` into `flags` (kSlots bytes).
SignSays read_sign(int fd, char* flags) {
    char buf[kSlots + 1];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n != static_cast<ssize_t>(kSlots)) return SignSays::Damaged;
    std::memcpy(flags, buf, kSlots);
    if (std::memcmp(buf, kSignHead, sizeof kSignHead) != 0) return SignSays::Damaged;
    // Every byte from the flag on '0' or '1' (they differ in the lowest bit alone): one pass without a branch.
    unsigned char other = 0;
    for (unsigned k = kUnsureAt; k < kSlots; ++k)
        other |= static_cast<unsigned char>((static_cast<unsigned char>(buf[k]) | 1) ^ static_cast<unsigned char>(kClaimed));
    if (other != 0) return SignSays::Damaged;
    for (unsigned k = kUnsureAt + 1; k < kFirstSlot; ++k)
        if (buf[k] != kFree) return SignSays::Damaged;
    return buf[kUnsureAt] == kClaimed ? SignSays::Unsure : SignSays::Whole;
}

// Takes (write-locks through `fd`) every set slot of the sign open at `fd`, read into `flags`, whose writer
// is gone, but `own`, into `taken`; a slot that another taker holds is waited for as a log is
// (lock_as_taker). `unheld` gets the gone writers' slots that cannot be locked through `fd` (a sign open for
// reading only). False when a taker held a slot all the wait (nothing is taken then).
bool take_gone_slots(int fd, const char* flags, unsigned own, std::vector<unsigned>& taken,
                     std::vector<unsigned>& unheld) {
    for (const char* at = flags + kFirstSlot; (at = static_cast<const char*>(std::memchr(at, kClaimed, flags + kSlots - at)));
         ++at) {
        const unsigned k = static_cast<unsigned>(at - flags);
        if (k == own) continue;
        const auto deadline = std::chrono::steady_clock::now() + kTakerWait;
        auto pause = std::chrono::microseconds(100);
        for (;;) {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = k;
            fl.l_len = 1;
            if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_RDLCK) break;  // its writer lives
            if (fl.l_type == F_UNLCK) {
                if (lock_byte(fd, k, F_WRLCK, false)) {
                    char flag = 0;
                    if (::pread(fd, &flag, 1, static_cast<off_t>(k)) == 1 && flag == kClaimed)
                        taken.push_back(k);  // set back by the taker before
                    else
                        unlock_byte(fd, k);
                    break;
                }
                if (errno == EBADF) {
                    unheld.push_back(k);
                    break;
                }
            }
            // Another run takes it, or a writer is claiming it this moment.
            if (std::chrono::steady_clock::now() >= deadline) {
                for (unsigned t : taken) unlock_byte(fd, t);
                taken.clear();
                return false;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(20000));
        }
    }
    return true;
}

// Removes the sign at `path` open at `fd` when no writer holds it and no slot is set (`damaged`: whatever it
// holds, every log of the table having been taken); closes `fd`.
void let_go_sign(int fd, const std::string& path, bool damaged = false) {
    char flags[kSlots];
    if (lock_mark(fd, F_WRLCK, false) && still_under(fd, path)) {
        const ssize_t n = damaged ? 0 : ::pread(fd, flags, sizeof flags, 0);
        const ssize_t from = std::min<ssize_t>(n, kFirstSlot);
        if (n >= 0 && std::find(flags + from, flags + n, kClaimed) == flags + n) ::unlink(path.c_str());
    }
    ::close(fd);
}

// Set while gone writers' logs are being taken: what the putting back does (locks of rows, a question of
// the error channel) never starts another.
thread_local bool taking_back = false;

}  // namespace

std::string encode_row_change(const RowChange& c) {
    std::string body;
    put32(body, c.recno);
    put_bytes(body, c.before);
    put_bytes(body, c.after);
    put32(body, static_cast<std::uint32_t>(c.keys.size()));
    for (const auto& k : c.keys) {
        put_bytes(body, k.index);
        body.push_back(k.had_old ? 1 : 0);
        put_bytes(body, k.old_key);
        body.push_back(k.has_new ? 1 : 0);
        put_bytes(body, k.new_key);
    }
    std::string out(kMagic, sizeof kMagic);
    put32(out, static_cast<std::uint32_t>(body.size()));
    put32(out, checksum(body.data(), body.size()));
    return out + body;
}

bool decode_row_change(const std::string& bytes, RowChange& c) {
    if (bytes.size() < sizeof kMagic + 8) return false;
    const bool by_path = std::memcmp(bytes.data(), kMagicByPath, sizeof kMagicByPath) == 0;
    if (!by_path && std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
    Reader head{bytes, sizeof kMagic};
    std::uint32_t len = head.u32(), sum = head.u32();
    if (!head.ok || len != bytes.size() - head.at || checksum(bytes.data() + head.at, len) != sum) return false;
    std::string body = bytes.substr(head.at);
    Reader r{body};
    c = RowChange{};
    c.named_by_path = by_path;
    c.recno = r.u32();
    c.before = r.bytes();
    c.after = r.bytes();
    std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; r.ok && i < n; ++i) {
        RowChange::Key k;
        k.index = r.bytes();
        k.had_old = r.flag();
        k.old_key = r.bytes();
        k.has_new = r.flag();
        k.new_key = r.bytes();
        c.keys.push_back(std::move(k));
    }
    return r.ok && r.at == body.size();
}

RowLog::RowLog(std::string table) : table_(std::move(table)) {}

const std::string& RowLog::writer() {
    if (writer_.empty()) writer_ = token();  // drawn once, when a log of either kind is first made
    return writer_;
}

RowLog::~RowLog() {
    if (fd_ >= 0) {
        // A change not struck off stays for the next look; the rest of the log goes.
        if (!pending_) ::unlink(path_.c_str());
        ::close(fd_);
    }
    if (sign_ < 0) return;
    if (pending_) {
        ::close(sign_);  // a slot left set tells of the change left
        return;
    }
    // The log is gone: the slot is set back and given up (a slot that cannot be set back costs the next look
    // one listing of the folder).
    if (slot_ != 0) {
        (void)set_slot(sign_, slot_, kFree);
        unlock_byte(sign_, slot_);
    }
    let_go_sign(sign_, writers_sign(table_));
}

bool RowLog::hold_sign() {
    if (sign_ >= 0) return true;
    sign_ = hold_file(writers_sign(table_), table_, true, true);
    struct stat st {};
    if (sign_ >= 0 && ::fstat(sign_, &st) == 0) {
        sign_dev_ = st.st_dev;
        sign_ino_ = st.st_ino;
    }
    return sign_ >= 0;
}

void RowLog::drop_sign() {
    if (sign_ < 0 || slot_ != 0) return;
    ::close(sign_);
    sign_ = -1;
}

bool RowLog::keep_sign_current() {
    if (sign_ < 0) return true;
    struct stat st {};
    if (::stat(writers_sign(table_).c_str(), &st) == 0 && st.st_dev == sign_dev_ && st.st_ino == sign_ino_)
        return true;
    // The sign held was removed or replaced: a run that reads the one under the name would not see this
    // writer's slot. A hold without a slot is given up; a slot is claimed again there (the sign made anew
    // when missing), then the old one is set back.
    const int old = sign_;
    const unsigned old_slot = slot_;
    sign_ = -1;
    slot_ = 0;
    if (old_slot == 0) {
        ::close(old);
        return true;
    }
    if (!hold_sign() || (slot_ = claim_slot(sign_)) == 0) {
        const int err = errno;
        if (sign_ >= 0) ::close(sign_);
        sign_ = old;
        slot_ = old_slot;
        errno = err;
        return false;
    }
    (void)set_slot(old, old_slot, kFree);
    ::close(old);
    return true;
}

bool RowLog::create() {
    // The slot first: a run that finds no set slot of a gone writer knows that no log of one is left. It is
    // claimed in the sign under the name: one held since may have been removed or replaced meanwhile (a
    // sign made while this writer's log stands says it may not tell of all, and is listed past).
    if (!keep_sign_current() || !hold_sign()) return false;
    if (slot_ == 0 && (slot_ = claim_slot(sign_)) == 0) return false;
    const int fd = create_log(table_, writer(), kLogExt, kMakingExt, path_);
    if (fd < 0) return false;
    fd_ = fd;
    return true;
}

bool RowLog::begin(const RowChange& change) {
    if (fd_ < 0 && !create()) return false;
    if (!write_at(fd_, encode_row_change(change), 0)) return false;
    pending_ = true;
    return true;
}

void RowLog::end() {
    if (fd_ < 0) return;
    pending_ = false;
    // One byte of the mark: the log no longer tells of a change. When that write fails (a full disk), a log
    // cut short tells of none either, and a log removed of none at all.
    if (write_at(fd_, std::string(1, '\0'), 0) || ::ftruncate(fd_, 0) == 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

void RowLog::abandon() {
    if (fd_ < 0) return;
    // Let go, the log is a gone writer's: the next look that finds the slot set and unlocked completes it.
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    pending_ = false;
    if (slot_ != 0) unlock_byte(sign_, slot_);
    slot_ = 0;
}

bool complete_row_logs(Table& table, std::size_t* living_rows, std::size_t* living_groups) {
    // Both kinds from one listing of the folder (a table opened for sharing is looked at every time).
    const auto [row_logs, group_logs] = find_logs(
        table.path(), std::array<LogKind, 2>{LogKind{kLogExt, kMakingExt}, LogKind{kGroupExt, kGroupMakingExt}});
    auto complete_log = [&](const std::filesystem::path&, const std::string& bytes) {
        // The change at the log's start; a longer change written before it may have left its tail after it.
        const std::vector<RowChange> changes = read_group(bytes);
        return changes.empty() || complete(table, changes.front());
    };
    bool all = take_gone_logs(row_logs, complete_log, living_rows);
    // A group is put back only once every change that a gone writer left half made is whole: a row log
    // completed after the group's rows went back would make its change again.
    if (!all) return false;
    // Its writer's row logs are taken again once the group's log is taken, whatever the pass above found:
    // the writer may have died since that pass counted its row log living.
    auto writers_changes_whole = [&](const std::filesystem::path& group) {
        const std::string writer = writer_of(table.path(), group);
        if (writer.empty()) return true;  // the earlier naming: its writer's row logs were taken above
        const std::string prefix = std::filesystem::path(table.path()).filename().string() + "." + writer + kWriterEnd;
        auto logs = find_logs(table.path(), std::array<LogKind, 1>{LogKind{kLogExt, kMakingExt}})[0];
        std::erase_if(logs, [&](const std::filesystem::path& p) {
            return p.filename().string().rfind(prefix, 0) != 0;
        });
        std::size_t living = 0;
        if (!take_gone_logs(logs, complete_log, &living)) return false;
        if (living == 0) return true;
        // A row log still held while its writer's group log is not: the writer is dying this moment, or lives
        // on after it let the group go. A change it has written down stays before the group goes back.
        for (const auto& p : logs) {
            const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT) continue;
                return false;
            }
            std::string bytes(64 * 1024, '\0');
            const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
            ::close(fd);
            if (n < 0) return false;
            bytes.resize(static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) == 64 * 1024 || !read_group(bytes).empty()) return false;
        }
        return true;
    };
    return take_gone_logs(group_logs, [&](const std::filesystem::path& p, const std::string& bytes) {
        if (!writers_changes_whole(p)) return false;
        const std::vector<RowChange> changes = read_group(bytes);
        for (auto c = changes.rbegin(); c != changes.rend(); ++c)
            if (!undo_change(table, *c)) return false;
        return true;
    }, living_groups);
}

std::string groups_mark(const std::string& table) { return table + kMarkExt; }

std::string log_name(const std::string& table, const std::string& index) {
    namespace fs = std::filesystem;
    // The common case, made at every commit: both paths spelt with one folder.
    const std::size_t ti = table.rfind('/'), ii = index.rfind('/');
    if (ti == ii && (ti == std::string::npos || index.compare(0, ii, table, 0, ti) == 0))
        return ii == std::string::npos ? index : index.substr(ii + 1);
    const fs::path at = fs::path(index).lexically_normal(), folder = folder_of(table).lexically_normal();
    const fs::path in = at.parent_path().empty() ? fs::path(".") : at.parent_path();
    if (in == folder) return at.filename().string();
    // The same folder under another spelling of its path.
    struct stat a {}, b {};
    if (::stat(in.c_str(), &a) == 0 && ::stat(folder.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return at.filename().string();
    return at.lexically_relative(folder).string();
}

namespace {

// Whether the folder `f` is the one of `sight` and unchanged since: no name made, removed or renamed in it.
bool unchanged(const FolderSight& sight, const struct stat& f) {
    return sight.dev == f.st_dev && sight.ino == f.st_ino && sight.mtime.tv_sec == f.st_mtim.tv_sec &&
           sight.mtime.tv_nsec == f.st_mtim.tv_nsec && sight.ctime.tv_sec == f.st_ctim.tv_sec &&
           sight.ctime.tv_nsec == f.st_ctim.tv_nsec;
}

// Whether the folder's times, as `f` gives them, are old enough to tell of any name made in it after they
// were read: a name made later moves them to the file system's clock of that moment, which runs in ticks (a
// few milliseconds, a second, two); one made within the tick of the last change leaves them as they are. The
// proof is a time of the same file system, never this workstation's clock, which may run ahead of the file
// server's: the folder's access time, which a listing sets to the clock of its moment when it is not past
// the change times already. Once it is past them, a listing saw the file system's clock past their tick
// before `f` was read, and any name made after moves them. A file system that keeps no access times of
// folders (mounted so, or read only) never proves it: the look lists every time.
bool times_settled(const struct stat& f) {
    auto later = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    return later(f.st_atim, f.st_mtim) && later(f.st_atim, f.st_ctim);
}

// What the writers' sign of `table`, read by its name, tells a reader: whole with every set slot held by a
// living writer (true), or not (missing, damaged, unsure, a slot of a gone writer or being taken).
bool sign_tells_living(const std::string& table) {
    const int fd = ::open(writers_sign(table).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char flags[kSlots];
    bool living = read_sign(fd, flags) == SignSays::Whole;
    for (const char* at = flags + kFirstSlot;
         living && (at = static_cast<const char*>(std::memchr(at, kClaimed, flags + kSlots - at))); ++at) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = at - flags;
        fl.l_len = 1;
        living = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_RDLCK;
    }
    ::close(fd);
    return living;
}

}  // namespace

bool settle_before_reading(const std::string& table, FolderSight* sight) {
    if (taking_back) return true;
    struct stat folder {};
    const bool folder_read = ::stat(folder_of(table).c_str(), &folder) == 0;
    // Only the logs' names and their locks: nothing is opened for writing while no gone writer left one.
    const auto [row_logs, group_logs] = find_logs(
        table, std::array<LogKind, 2>{LogKind{kLogExt, kMakingExt}, LogKind{kGroupExt, kGroupMakingExt}});
    auto any_gone = [](const std::vector<std::filesystem::path>& logs, std::string& which, std::size_t& living) {
        for (const auto& p : logs) {
            const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT) continue;
                which = p.string();
                return true;
            }
            // A log emptied by its taker tells of nothing; one that its writer holds is a living change.
            struct stat st {};
            const bool read = ::fstat(fd, &st) == 0;
            const bool held = byte_held(fd, 0);
            ::close(fd);
            if (read && st.st_size > 0 && !held) {
                which = p.string();
                return true;
            }
            living += held;
        }
        return false;
    };
    std::string which;
    std::size_t living_rows = 0, living_groups = 0;
    if (!any_gone(row_logs, which, living_rows) && !any_gone(group_logs, which, living_groups)) {
        // What the next look may rely on: nothing but living writers of row logs that a whole sign tells of.
        if (sight) {
            sight->settled = folder_read && living_groups == 0 && (living_rows == 0 || sign_tells_living(table)) &&
                             times_settled(folder);
            sight->sign_used = living_rows != 0;
            sight->dev = folder.st_dev;
            sight->ino = folder.st_ino;
            sight->mtime = folder.st_mtim;
            sight->ctime = folder.st_ctim;
        }
        return true;
    }
    if (sight) sight->settled = false;
    // Completed through a shared open for writing where this account may write the folder and the table.
    int err = 0;
    if (::access(folder_of(table).c_str(), W_OK) != 0 || ::access(table.c_str(), W_OK) != 0) {
        err = errno;
    } else {
        if (auto t = Table::open(table, kShared)) {
            const bool done = put_back_gone_groups(*t, groups_mark(table), nullptr, true);
            if (done) return true;
        }
        err = EBUSY;
    }
    sys::RtError e;
    e.gen = sys::EG_OPEN;
    e.os = sys::os_code(err);
    e.subsystem = kSubsystem;
    e.subcode = 1000 + sys::EG_OPEN;
    e.description = std::string("Незавершенное изменение таблицы"_cp);
    e.filename = which;
    e.operation = "USE";
    e.can_default = true;
    sys::raise(e);
    return false;
}

bool look_before_reading(const std::string& table, FolderSight& sight) {
    if (taking_back) return true;
    struct stat folder {};
    if (sight.settled && ::stat(folder_of(table).c_str(), &folder) == 0 && unchanged(sight, folder) &&
        (!sight.sign_used || sign_tells_living(table)))
        return true;
    return settle_before_reading(table, &sight);
}

std::string writers_sign(const std::string& table) { return table + kSignExt; }

bool put_back_gone_groups(Table& table, const std::string& mark, RowLog* own, bool always) {
    if (taking_back) return true;
    // The common case: the folder as it was when a look found no log to wait for (one stat).
    FolderSight* sight = own ? &own->sight() : nullptr;
    struct stat folder {};
    const bool folder_read = ::stat(folder_of(table.path()).c_str(), &folder) == 0;
    const bool as_before = !always && sight && sight->settled && folder_read && unchanged(*sight, folder);
    if (as_before && !sight->sign_used) return true;
    // The writers' sign: its slots read through this open's own hold (the one under the name, or given up),
    // else by its name (and held from then on, when the open has a row log).
    const std::string sign_path = writers_sign(table.path());
    if (own && !as_before && !own->keep_sign_current()) own->drop_sign();
    struct stat st {};
    if (own && own->sign() < 0 && ::stat(sign_path.c_str(), &st) == 0) (void)own->hold_sign();
    int sign = own ? own->sign() : -1;
    int opened = -1;
    if (sign < 0) {
        opened = ::open(sign_path.c_str(), O_RDWR | O_CLOEXEC);
        if (opened < 0 && errno == EACCES) opened = ::open(sign_path.c_str(), O_RDONLY | O_CLOEXEC);
        sign = opened;
    }
    struct CloseSign {
        int& fd;
        ~CloseSign() {
            if (fd >= 0) ::close(fd);
        }
    } close_sign{opened};
    char flags[kSlots];
    const SignSays says = sign >= 0 ? read_sign(sign, flags) : SignSays::Damaged;
    std::vector<unsigned> gone, unheld;
    if (sign >= 0 && says != SignSays::Damaged &&
        !take_gone_slots(sign, flags, own ? own->slot() : 0, gone, unheld))
        return false;
    // A whole sign tells of every living writer of a row log: while the folder is as before, nothing more.
    const bool sign_tells = sign >= 0 && says == SignSays::Whole;
    if (as_before && sign_tells && gone.empty() && unheld.empty()) return true;
    // A damaged sign that this open holds without a slot is let go, so that it can go.
    if (own && sign >= 0 && says == SignSays::Damaged && own->slot() == 0 && opened < 0) {
        own->drop_sign();
        sign = -1;
    }
    // Else the folder is listed, as before there was a sign: gone writers' logs are completed, groups put back.
    const bool marked = ::stat(mark.c_str(), &st) == 0;
    taking_back = true;
    struct Done {
        ~Done() { taking_back = false; }
    } done;
    bool all = false;
    std::size_t living_rows = 0, living_groups = 0;
    // What cannot be done yet without a fault (a group whose writer is dying this moment and still holds a
    // row log, a row that another run holds or puts back) is tried again for a while.
    const auto deadline = std::chrono::steady_clock::now() + kSettleWait;
    auto pause = std::chrono::milliseconds(1);
    for (bool told = false;;) {
        sys::RtError err;
        look_fault = LookFault{};
        living_rows = living_groups = 0;
        try {
            all = complete_row_logs(table, &living_rows, &living_groups);
            if (!look_fault.set) {
                if (all || told || std::chrono::steady_clock::now() >= deadline) break;
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::milliseconds(50));
                continue;
            }
            err.gen = look_fault.gen;
            err.os = sys::os_code(look_fault.err);
            err.subsystem = kSubsystem;
            err.subcode = 1000 + look_fault.gen;
            err.description = look_fault.what;
            err.filename = look_fault.file;
            err.operation = "LOCK";
            err.can_retry = true;
            err.can_default = true;
        } catch (const NtxError& x) {
            err = x.error;
            err.can_retry = true;
            err.can_default = true;
        }
        told = true;
        if (sys::raise(err) != sys::Action::Retry) break;
    }
    look_fault = LookFault{};
    // The gone writers' slots are set back once their logs are done; otherwise they stay for a later look.
    for (unsigned k : gone) {
        if (all) (void)set_slot(sign, k, kFree);
        unlock_byte(sign, k);
    }
    if (all && opened >= 0 && (always || !gone.empty() || !sign_tells)) {
        let_go_sign(opened, sign_path, says == SignSays::Damaged && living_rows == 0);
        opened = -1;
    }
    // A group that could not be put back (a row held elsewhere) keeps the mark for a later look.
    if (marked && all) {
        const int fd = ::open(mark.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) let_go_mark(fd, table.path());
    }
    // What the next look may rely on: nothing left but living writers of row logs that a whole sign tells of.
    if (sight) {
        sight->settled = all && folder_read && living_groups == 0 && (sign < 0 ? living_rows == 0 : sign_tells) &&
                         times_settled(folder);
        sight->sign_used = sign >= 0;
        sight->dev = folder.st_dev;
        sight->ino = folder.st_ino;
        sight->mtime = folder.st_mtim;
        sight->ctime = folder.st_ctim;
    }
    return all;
}

// ---- groups ---------------------------------------------------------------------------------------------

struct RowGroup::Log {
    std::string table;
    std::string path;
    int fd = -1;
    int mark = -1;  // the table's groups' mark, held shared from before the log is made until it is gone
    std::vector<RowChange> changes;
    std::vector<std::uint64_t> offsets;  // where each change begins in the log
    std::uint64_t size = 0;
    ~Log() {
        if (fd >= 0) {
            ::unlink(path.c_str());
            ::close(fd);
        }
        let_go();
    }
    // The log is gone: the mark goes too unless another group needs it.
    void let_go() {
        if (mark >= 0) let_go_mark(mark, table);
        mark = -1;
    }
};

namespace {

// The outermost groups alive, by area (few at once: a save has one). Never destroyed, as the tables that
// may still be closed at the program's end.
std::vector<std::pair<const Area*, RowGroup*>>& groups() {
    static auto& alive = *new std::vector<std::pair<const Area*, RowGroup*>>;
    return alive;
}

}  // namespace

RowGroup* RowGroup::of(const Area* area) {
    for (const auto& [a, g] : groups())
        if (a == area) return g;
    return nullptr;
}

RowGroup::RowGroup(Area& area) : area_(area) {
    if (RowGroup* outer = of(&area)) {
        outer_ = &outer->outermost();
        from_ = outer_->log_->changes.size();
        return;
    }
    log_ = std::make_unique<Log>();
    log_->table = area.table().path();
    groups().emplace_back(&area, this);
    // Every row the save locks stays locked until it ends: nobody reads, locks or builds on half of it.
    area.table().keep_locks(true);
}

RowGroup::~RowGroup() {
    if (!ended_) put_back();
    if (!outer_) std::erase_if(groups(), [this](const auto& e) { return e.second == this; });
}

void RowGroup::put_back() {
    bool back = false;
    // While an error that ends the program unwinds, nothing more is written: the log stays for the next look,
    // and a change of the area not committed yet is dropped, never to be written at its close outside the log.
    if (std::uncaught_exceptions() == 0) {
        try {
            (void)area_.commit();
            back = undo();
        } catch (...) {
        }
    } else {
        try {
            area_.drop_change();
        } catch (...) {
        }
    }
    ended_ = true;
    if (outer_) return;
    std::erase_if(groups(), [this](const auto& e) { return e.second == this; });
    Log& log = *log_;
    if (log.fd >= 0) {
        if (back) {
            // Nothing is left in the log: it goes, and the mark with it.
            ::unlink(log.path.c_str());
            ::close(log.fd);
            log.fd = -1;
            log.let_go();
        } else {
            // What could not be put back now (a row held elsewhere, an index that cannot be written) stays
            // in the log, unlocked, with the mark standing: the next run that changes a row of the table, or
            // opens it, puts it back.
            ::close(log.fd);
            log.fd = -1;
            if (log.mark >= 0) ::close(log.mark);
            log.mark = -1;
        }
    }
    area_.table().keep_locks(false);
}

bool RowGroup::end() {
    if (ended_) return !outermost().spoiled_;
    if (!area_.commit()) outermost().spoiled_ = true;
    // A change of the group that was not made whole: the save is not made, and goes back at once.
    if (outermost().spoiled_) {
        if (outer_) ended_ = true;  // the outer group's end puts it back with the rest
        else put_back();
        return false;
    }
    if (outer_) {
        ended_ = true;
        return true;
    }
    if (log_->fd >= 0) {
        // The moment the save is made: the log goes. When it cannot be removed, it is marked as telling of no
        // change (its first byte, else cut to nothing), as a row log is at its end: a log left whole would be
        // taken for a dead save's by the next look, which would put the save back.
        // Neither: told by the error channel; unless retried, the save is not made and goes back at once (what
        // cannot go back now stays in the log for the next look), as a save whose commit failed. An error that
        // ends the program leaves the whole log for the next look.
        const bool made = sys::with_retry([&](sys::RtError& err) {
            sys::before_write();
            if (::unlink(log_->path.c_str()) == 0 || errno == ENOENT) return true;
            const int unlink_err = errno;
            if (write_at(log_->fd, std::string(1, '\0'), 0) || ::ftruncate(log_->fd, 0) == 0) return true;
            err.gen = sys::EG_WRITE;
            err.subsystem = kSubsystem;
            err.subcode = 1000 + sys::EG_WRITE;
            err.description = std::string("Ошибка записи журнала строки"_cp);
            err.filename = log_->path;
            err.operation = "COMMIT";
            err.os = sys::os_code(unlink_err);
            err.can_retry = true;
            err.can_default = true;
            return false;
        });
        if (!made) {
            spoiled_ = true;
            put_back();
            return false;
        }
        ended_ = true;
        ::close(log_->fd);
        log_->fd = -1;
        log_->let_go();
    }
    ended_ = true;
    // Only then are the save's rows let go.
    area_.table().keep_locks(false);
    return true;
}

bool RowGroup::undo() {
    (void)area_.commit();
    return outermost().undo_from(from_);
}

bool RowGroup::undo_from(std::size_t first) {
    Log& log = *log_;
    bool all = true;
    const bool any = log.changes.size() > first;
    while (log.changes.size() > first) {
        if (!undo_change(area_.table(), log.changes.back())) {
            all = false;
            break;
        }
        if (log.fd >= 0 && ::ftruncate(log.fd, static_cast<off_t>(log.offsets.back())) == 0) log.size = log.offsets.back();
        log.changes.pop_back();
        log.offsets.pop_back();
    }
    // The area reads its row again: it may be one put back.
    if (any && !area_.eof()) area_.go(area_.recno());
    return all;
}

void RowGroup::spoil() { outermost().spoiled_ = true; }

bool RowGroup::note(const RowChange& change) {
    RowGroup& top = outermost();
    Log& log = *top.log_;
    if (log.fd < 0) {
        // The mark first: a run that finds no mark beside the table knows that no group log of it is left.
        if (log.mark < 0 && (log.mark = hold_mark(log.table)) < 0) return false;
        log.fd = create_log(log.table, area_.row_log().writer(), kGroupExt, kGroupMakingExt, log.path);
        if (log.fd < 0) {
            const int err = errno;
            log.let_go();
            errno = err;
            return false;
        }
        log.size = 0;
    }
    const std::string bytes = encode_row_change(change);
    if (!write_at(log.fd, bytes, static_cast<off_t>(log.size))) return false;
    log.offsets.push_back(log.size);
    log.size += bytes.size();
    log.changes.push_back(change);
    return true;
}

}  // namespace tarvel::dbf
