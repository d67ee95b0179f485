#include "platform/dbf/table.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/dbf/short_names.hpp"
#include "platform/dbf/writes.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"

namespace tarvel::dbf {

namespace {

constexpr std::size_t kWindowBytes = 64 * 1024;  // read-ahead of a walk through neighbouring records
// What the read-ahead of a long forward walk of an exclusive open grows to, window after window.
constexpr std::size_t kWindowMaxBytes = 512 * 1024;
constexpr std::size_t kPendingBytes = 256 << 10;  // appended records held back in exclusive mode
constexpr std::size_t kSlotRowBytes = 2048;        // rows from this length on are handed over (read_into)
constexpr std::size_t kSetGapBytes = 16 * 1024;    // records between two asked for that read_set reads with them
constexpr unsigned char kLanguage866 = 0x65;
constexpr auto kAppendLockWait = std::chrono::seconds(1);

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put16(unsigned char* p, std::size_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Bytes 1..3 of the header: today as year - 1900, month, day.
void put_today(unsigned char* p) {
    Date d = Date::today();
    p[0] = static_cast<unsigned char>(d.year() - 1900);
    p[1] = static_cast<unsigned char>(d.month());
    p[2] = static_cast<unsigned char>(d.day());
}

// Reads exactly the bytes of the buffers `iov` at off (consumed as they fill). False with err = errno, or
// err = 0 when the file ended first.
bool readv_all(int fd, iovec* iov, int cnt, off_t off, int& err) {
    while (cnt > 0) {
        ssize_t r = ::preadv(fd, iov, std::min(cnt, IOV_MAX), off);
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (r == 0) {
            err = 0;
            return false;
        }
        off += r;
        for (auto left = static_cast<std::size_t>(r); left > 0;) {
            if (left >= iov->iov_len) {
                left -= iov->iov_len;
                ++iov;
                --cnt;
            } else {
                iov->iov_base = static_cast<char*>(iov->iov_base) + left;
                iov->iov_len -= left;
                left = 0;
            }
        }
    }
    return true;
}

// Reads exactly n bytes at off; false as readv_all.
bool read_all(int fd, void* buf, std::size_t n, off_t off, int& err) {
    if (n == 0) return true;
    iovec one{buf, n};
    return readv_all(fd, &one, 1, off, err);
}

// Writes exactly n bytes at off; a write that stops short counts as a full disk.
bool write_all(int fd, const void* buf, std::size_t n, off_t off, int& err) {
    sys::before_write();
    writes::note(fd);
    if (sys::write_all_at(fd, std::string_view(static_cast<const char*>(buf), n), off)) return true;
    err = errno;
    return false;
}

std::string describe(int gen) {
    switch (gen) {
        case sys::EG_CREATE: return std::string("Ошибка создания"_cp);
        case sys::EG_OPEN: return std::string("Ошибка открытия"_cp);
        case sys::EG_READ: return std::string("Ошибка чтения"_cp);
        case sys::EG_WRITE: return std::string("Ошибка записи"_cp);
        case sys::EG_CORRUPTION: return std::string("Файл поврежден"_cp);
        case sys::EG_DATATYPE: return std::string("Несоответствие типа данных"_cp);
        case sys::EG_DATAWIDTH: return std::string("Число не помещается в поле"_cp);
        case sys::EG_READONLY: return std::string("Файл открыт только для чтения"_cp);
        case sys::EG_APPENDLOCK: return std::string("Ошибка блокировки при добавлении записи"_cp);
        case sys::EG_LOCK: return std::string("Ошибка блокировки"_cp);
        default: return std::string("Ошибка"_cp);
    }
}

bool valid_name(const std::string& n) {
    if (n.empty() || n.size() > 10) return false;
    if (text::is_digit(static_cast<unsigned char>(n[0])) || n[0] == '_') return false;
    for (unsigned char c : n)
        if (!(c == '_' || (c < 0x80 && (std::isalnum(c) != 0)))) return false;
    return true;
}

std::atomic<unsigned> g_temp_counter{0};

// The exclusive opens of the process that hold changed rows back (see Table::write).
std::vector<Table*> g_behind;

void behind_add(Table* t) { g_behind.push_back(t); }
void behind_drop(Table* t) {
    auto it = std::find(g_behind.begin(), g_behind.end(), t);
    if (it != g_behind.end()) g_behind.erase(it);
}

}  // namespace

std::string with_extension(std::string_view name, std::string_view ext) {
    std::size_t slash = name.find_last_of("/\\");
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string out(name);
    if (name.find('.', start) == std::string_view::npos) out += ext;
    return out;
}

sys::RtError Table::error(int gen, int os, std::string detail) const {
    sys::RtError e;
    e.gen = gen;
    e.os = os;
    e.subsystem = kSubsystem;
    e.subcode = 1000 + gen;
    e.description = describe(gen);
    if (!detail.empty()) e.description += ": " + detail;
    e.filename = name_;
    e.can_retry = true;
    e.can_default = true;
    return e;
}

// ---- opening ----------------------------------------------------------------------------------------

std::unique_ptr<Table> Table::open(std::string_view name, OpenMode mode) {
    std::unique_ptr<Table> t(new Table);
    t->name_ = with_extension(name, ".dbf");
    t->mode_ = mode;
    int last_os = 0;
    bool ok = sys::with_retry([&](sys::RtError& err) {
        if (t->fd_ >= 0) {
            writes::detach(t->fd_);
            ::close(t->fd_);
        }
        t->fd_ = -1;
        t->path_ = sys::find_on_disk(t->name_);
        bool writable = !mode.readonly || mode.exclusive;
        int fd = ::open(t->path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0 && writable && mode.readonly && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            writable = false;
            fd = ::open(t->path_.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0) {
            err = t->error(sys::EG_OPEN, sys::os_code(errno), {});
            last_os = err.os;
            return false;
        }
        t->fd_ = fd;
        t->writes_ = writes::attach(fd);
        // An open of this process that holds changed rows of the file back writes them first.
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            t->dev_ = st.st_dev;
            t->ino_ = st.st_ino;
            for (std::size_t i = g_behind.size(); i-- > 0;) {
                Table* o = i < g_behind.size() ? g_behind[i] : nullptr;
                if (o && o != t.get() && o->dev_ == st.st_dev && o->ino_ == st.st_ino) o->write_changes();
            }
        }
        // An exclusive open write-locks the mode byte, a shared one read-locks it; either is refused while
        // another open holds it the other way.
        int e = t->set_lock(mode.exclusive && writable ? F_WRLCK : F_RDLCK, kModeLockByte, 1);
        if (e != 0) {
            err = t->error(sys::EG_OPEN, e == EAGAIN || e == EACCES ? sys::OS_SHARING : sys::os_code(e), {});
            last_os = err.os;
            return false;
        }
        last_os = 0;
        t->sole_ = mode.exclusive && writable;
        return t->load_header(err);
    });
    if (!ok) {
        if (last_os == sys::OS_SHARING) sys::set_neterr(true);
        return nullptr;
    }
    return t;
}

bool Table::load_header(sys::RtError& err) {
    auto corrupt = [&](std::string why) {
        err = error(sys::EG_CORRUPTION, 0, std::move(why));
        return false;
    };
    // The header first, the size after it: an appender writes its record before the count, so a size taken
    // later always covers the count read here.
    unsigned char h[32];
    int e = 0;
    if (!read_all(fd_, h, 32, 0, e)) {
        if (e == 0) return corrupt(std::string("заголовок короче 32 байт"_cp));
        err = error(sys::EG_READ, sys::os_code(e), {});
        return false;
    }
    std::size_t hdrlen = le16(h + 8), reclen = le16(h + 10);
    std::uint32_t count = le32(h + 4);
    if (hdrlen < 32 + 32 + 1) return corrupt(std::string("неверная длина заголовка"_cp));
    std::vector<unsigned char> hd(hdrlen);
    if (!read_all(fd_, hd.data(), hdrlen, 0, e)) {
        if (e == 0) return corrupt(std::string("неверная длина заголовка"_cp));
        err = error(sys::EG_READ, sys::os_code(e), {});
        return false;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        err = error(sys::EG_READ, sys::os_code(errno), {});
        return false;
    }
    auto size = static_cast<std::uint64_t>(st.st_size);
    std::vector<FieldInfo> fields;
    std::vector<std::size_t> offsets;
    std::size_t sum = 1;
    for (std::size_t off = 32; off + 32 <= hdrlen && hd[off] != 0x0D; off += 32) {
        const unsigned char* d = hd.data() + off;
        std::size_t nl = 0;
        while (nl < 11 && d[nl] != 0) ++nl;
        FieldInfo f;
        f.name = text::upper(text::rtrim(std::string_view(reinterpret_cast<const char*>(d), nl)));
        f.type = static_cast<char>(text::upper(d[11]));
        f.len = d[16];
        f.dec = d[17];
        if (f.type == 'C') {
            f.len += f.dec * 256;
            f.dec = 0;
        }
        if (f.name.empty()) return corrupt(std::string("пустое имя поля"_cp));
        for (unsigned char c : f.name)
            if (c < 0x20) return corrupt(std::string("неверное имя поля"_cp));
        if (std::string_view("CNFDL").find(f.type) == std::string_view::npos)
            return corrupt(std::string("неизвестный тип поля "_cp) + f.name);
        if (f.len == 0 || (f.type == 'D' && f.len != 8) || (f.type == 'L' && f.len != 1))
            return corrupt(std::string("неверная длина поля "_cp) + f.name);
        // Two fields of one name: every access by name would reach only the first of them.
        for (const auto& o : fields)
            if (o.name == f.name) return corrupt(std::string("поле повторяется: "_cp) + f.name);
        offsets.push_back(sum);
        sum += static_cast<std::size_t>(f.len);
        fields.push_back(std::move(f));
    }
    if (fields.empty()) return corrupt(std::string("нет описаний полей"_cp));
    if (sum != reclen) return corrupt(std::string("длина записи в заголовке не совпадает с полями"_cp));
    if (hdrlen + static_cast<std::uint64_t>(count) * reclen > size)
        return corrupt(std::string("файл короче, чем указано в заголовке"_cp));
    fields_ = std::move(fields);
    offsets_ = std::move(offsets);
    index_.clear();
    name_hits_ = {};
    for (std::size_t i = 0; i < fields_.size(); ++i) index_.emplace(fields_[i].name, static_cast<int>(i));
    std::size_t slots = 16;
    while (slots < fields_.size() * 2) slots *= 2;
    packed_.assign(slots, PackedName{});
    packed_mask_ = slots - 1;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        std::uint64_t a, b;
        if (!pack(fields_[i].name, a, b)) continue;  // found through index_
        std::size_t k = packed_slot(a, b);
        while (packed_[k].index >= 0) k = (k + 1) & packed_mask_;
        packed_[k] = {a, b, static_cast<int>(i)};
    }
    hdrlen_ = hdrlen;
    reclen_ = reclen;
    count_ = count;
    return true;
}

// ---- creating -----------------------------------------------------------------------------------------

bool Table::create(std::string_view name, const std::vector<FieldInfo>& given, std::string_view reserved) {
    Table t;  // for the error descriptions
    t.name_ = with_extension(name, ".dbf");
    std::vector<FieldInfo> fields;
    std::string bad;
    std::size_t reclen = 1;
    for (const auto& g : given) {
        FieldInfo f = g;
        f.name = text::upper(text::alltrim(f.name));
        f.type = static_cast<char>(text::upper(static_cast<unsigned char>(f.type)));
        if (!valid_name(f.name)) {
            bad = std::string("неверное имя поля "_cp) + f.name;
            break;
        }
        for (const auto& o : fields)
            if (o.name == f.name) bad = std::string("поле повторяется: "_cp) + f.name;
        if (f.type == 'D') f.len = 8, f.dec = 0;
        else if (f.type == 'L') f.len = 1, f.dec = 0;
        else if (f.type == 'C') {
            if (f.len < 1 || f.len > 65535) bad = std::string("неверная длина поля "_cp) + f.name;
            f.dec = 0;
        } else if (f.type == 'N') {
            if (f.len < 1 || f.len > 20 || f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2))
                bad = std::string("неверная длина поля "_cp) + f.name;
        } else {
            bad = std::string("неизвестный тип поля "_cp) + f.name;
        }
        if (!bad.empty()) break;
        reclen += static_cast<std::size_t>(f.len);
        fields.push_back(std::move(f));
    }
    if (bad.empty() && fields.empty()) bad = std::string("нет полей"_cp);
    if (bad.empty() && reclen > 65535) bad = std::string("запись длиннее 65535 байт"_cp);
    if (!bad.empty()) {
        sys::RtError e = t.error(sys::EG_CREATE, 0, bad);
        e.can_retry = false;
        sys::raise(e);
        return false;
    }

    std::size_t hdrlen = 32 + 32 * fields.size() + 1;
    std::vector<unsigned char> img(hdrlen + 1, 0);
    img[0] = 0x03;
    put_today(&img[1]);
    put16(&img[8], hdrlen);
    put16(&img[10], reclen);
    img[29] = kLanguage866;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        unsigned char* d = &img[32 + 32 * i];
        std::memcpy(d, fields[i].name.data(), fields[i].name.size());
        d[11] = static_cast<unsigned char>(fields[i].type);
        if (fields[i].type == 'C') {
            d[16] = static_cast<unsigned char>(fields[i].len & 0xFF);
            d[17] = static_cast<unsigned char>(fields[i].len >> 8);
        } else {
            d[16] = static_cast<unsigned char>(fields[i].len);
            d[17] = static_cast<unsigned char>(fields[i].dec);
        }
    }
    img[hdrlen - 1] = 0x0D;
    img[hdrlen] = 0x1A;
    std::copy_n(reserved.begin(), std::min<std::size_t>(reserved.size(), 12), &img[16]);
    return t.put_new_file(img);
}

bool Table::create_like(std::string_view name, const Table& from, std::string_view reserved) {
    Table t;  // for the error descriptions
    t.name_ = with_extension(name, ".dbf");
    std::vector<unsigned char> img(from.hdrlen_ + 1, 0);
    const bool read = sys::with_retry([&](sys::RtError& err) {
        int e = 0;
        if (read_all(from.fd_, img.data(), from.hdrlen_, 0, e)) return true;
        err = from.error(sys::EG_READ, e == 0 ? 0 : sys::os_code(e), {});
        return false;
    });
    if (!read) return false;
    std::memset(&img[4], 0, 4);  // no records yet
    img[from.hdrlen_] = 0x1A;
    if (from.hdrlen_ >= 28) std::copy_n(reserved.begin(), std::min<std::size_t>(reserved.size(), 12), &img[16]);
    return t.put_new_file(img);
}

bool Table::put_new_file(const std::vector<unsigned char>& img) {
    return sys::with_retry([&](sys::RtError& err) {
        std::string path = sys::find_on_disk(name_);
        // A file that another open uses is not replaced under it.
        int old = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (old >= 0) {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = kModeLockByte;
            fl.l_len = 1;
            if (::fcntl(old, F_OFD_SETLK, &fl) != 0) {
                int e = errno;
                ::close(old);
                err = error(sys::EG_CREATE, e == EAGAIN || e == EACCES ? sys::OS_SHARING : sys::os_code(e), {});
                return false;
            }
        }
        std::string tmp = path + "." + std::to_string(::getpid()) + "." + std::to_string(g_temp_counter++) + ".tmp";
        int e = 0;
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        bool ok = fd >= 0;
        if (!ok) e = errno;
        if (ok && !write_all(fd, img.data(), img.size(), 0, e)) ok = false;
        if (fd >= 0 && ::close(fd) != 0 && ok) ok = false, e = errno;
        if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false, e = errno;
        if (!ok && fd >= 0) ::unlink(tmp.c_str());
        if (old >= 0) ::close(old);
        if (!ok) err = error(sys::EG_CREATE, sys::os_code(e), {});
        return ok;
    });
}

Table::~Table() {
    if (fd_ < 0) return;
    if (!mode_.readonly) {
        try {
            write_pending();
        } catch (...) {
            // The program is ending through the error channel; nothing more can be reported here.
        }
    }
    end_hold();
    behind_drop(this);
    flush_behind_.reset();  // its thread is done with the descriptor
    if (map_) ::munmap(map_, map_len_);
    writes::detach(fd_);
    ::close(fd_);  // releases every lock of this open
}

// ---- held reads -----------------------------------------------------------------------------------------

namespace {
std::size_t g_held_bytes = 0;  // rows held in memory by every open of the process
constexpr std::size_t kHeldBudget = 32 << 20;
}  // namespace

void Table::hold_reads(bool on) {
    if (!on || mode_.exclusive || !writes_) {
        end_hold();
        return;
    }
    if (held_) return;
    count();
    held_ = true;
    held_writes_ = *writes_;
    ++marks_;
}

void Table::end_hold() {
    if (held_) ++marks_;
    held_ = false;
    held_tried_ = false;
    g_held_bytes -= held_rows_.size();
    decltype(held_rows_)().swap(held_rows_);
    held_n_ = 0;
}

bool Table::still_held() {
    if (held_ && *writes_ != held_writes_) end_hold();
    return held_;
}

int Table::find_field(std::string_view name) const {
    NameHit* hit = !name.empty() && name.size() <= sizeof(NameHit::text) ? &name_hits_[name_slot(name.data())] : nullptr;
    // Names are mostly asked as they are kept: upper case, without blanks.
    const bool plain = !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return c == ' ' || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
    });
    int found;
    if (plain && name.size() <= 15) {
        found = find_packed(name);
    } else {
        auto it = plain ? index_.find(std::string(name)) : index_.find(text::upper(text::rtrim(name)));
        found = it == index_.end() ? -1 : it->second;
    }
    if (hit) {
        hit->size = static_cast<std::uint8_t>(name.size());
        std::memcpy(hit->text, name.data(), name.size());
        hit->index = found;
    }
    return found;
}

bool Table::pack(std::string_view name, std::uint64_t& a, std::uint64_t& b) {
    if (name.empty() || name.size() > 15) return false;
    unsigned char bytes[16] = {};
    std::memcpy(bytes, name.data(), name.size());
    bytes[15] = static_cast<unsigned char>(name.size());
    std::memcpy(&a, bytes, 8);
    std::memcpy(&b, bytes + 8, 8);
    return true;
}

int Table::find_packed(std::string_view name) const {
    std::uint64_t a, b;
    if (packed_.empty() || !pack(name, a, b)) return -1;
    for (std::size_t k = packed_slot(a, b);; k = (k + 1) & packed_mask_) {
        const PackedName& p = packed_[k];
        if (p.index < 0) return -1;
        if (p.a == a && p.b == b) return p.index;
    }
}

// ---- records ------------------------------------------------------------------------------------------

bool Table::read_count(sys::RtError& err) {
    unsigned char b[4];
    int e = 0;
    if (!read_all(fd_, b, 4, 4, e)) {
        err = error(sys::EG_READ, e ? sys::os_code(e) : sys::OS_READ_FAULT, {});
        return false;
    }
    count_ = le32(b);
    return true;
}

std::uint32_t Table::count() {
    if (!mode_.exclusive && !still_held()) sys::with_retry([&](sys::RtError& err) { return read_count(err); });
    return count_;
}

bool Table::read(std::uint32_t recno, char* rec, Access access) { return read_row(recno, rec, nullptr, access); }

bool Table::read_into(std::uint32_t recno, std::vector<char>& row, Access access) {
    if (row.size() != reclen_) row.assign(reclen_, ' ');
    return read_row(recno, row.data(), &row, access);
}

bool Table::slotted() const { return reclen_ >= kSlotRowBytes; }

bool Table::fill_slots(std::uint32_t first, std::uint32_t n) {
    std::vector<iovec> iov(n);
    return sys::with_retry([&](sys::RtError& err) {
        for (std::uint32_t k = 0; k < n; ++k) {
            if (slots_[k].size() != reclen_) slots_[k].assign(reclen_, ' ');
            iov[k] = {slots_[k].data(), reclen_};
            slot_gone_[k] = 0;
        }
        return read_rows(first, iov.data(), static_cast<int>(n), err);
    });
}

bool Table::read_rows(std::uint32_t first, iovec* iov, int cnt, sys::RtError& err) {
    const auto at = static_cast<off_t>(hdrlen_ + static_cast<std::uint64_t>(first - 1) * reclen_);
    // Changed rows held back that the read covers are laid over what the file gives.
    std::vector<iovec> asked;
    if (chg_n_ != 0) {
        std::size_t bytes = 0;
        for (int i = 0; i < cnt; ++i) bytes += iov[i].iov_len;
        const std::uint32_t rows = static_cast<std::uint32_t>((bytes + reclen_ - 1) / reclen_);
        if (first < chg_first_ + chg_n_ && first + rows > chg_first_) asked.assign(iov, iov + cnt);
    }
    int e = 0;
    if (readv_all(fd_, iov, cnt, at, e)) {
        const auto run = static_cast<off_t>(hdrlen_ + static_cast<std::uint64_t>(chg_first_ - 1) * reclen_);
        const auto run_end = run + static_cast<off_t>(chg_.size());
        off_t o = at;
        for (const iovec& v : asked) {
            const off_t end = o + static_cast<off_t>(v.iov_len);
            const off_t from = std::max(o, run), to = std::min(end, run_end);
            if (from < to)
                std::memcpy(static_cast<char*>(v.iov_base) + (from - o), chg_.data() + (from - run),
                            static_cast<std::size_t>(to - from));
            o = end;
        }
        return true;
    }
    if (e == 0)
        err = error(sys::EG_READ, sys::OS_READ_FAULT, std::string("файл короче, чем указано в заголовке"_cp));
    else
        err = error(sys::EG_READ, sys::os_code(e), {});
    return false;
}

bool Table::read_row(std::uint32_t recno, char* rec, std::vector<char>* swap_with, Access access) {
    if (recno == 0) return false;
    if (access != Access::Fresh && still_held()) {
        if (!held_tried_) {
            held_tried_ = true;
            const std::size_t bytes = static_cast<std::size_t>(count_) * reclen_;
            if (count_ > 0 && bytes <= kHeldRowBytes && g_held_bytes + bytes <= kHeldBudget) {
                if (bytes >= sys::kHugeFrom / 2) held_rows_.reserve(std::max(bytes, sys::kHugeFrom));
                held_rows_.resize(bytes);
                if (read_many(1, count_, held_rows_.data()) == count_) {
                    held_n_ = count_;
                    g_held_bytes += bytes;
                } else {
                    decltype(held_rows_)().swap(held_rows_);
                }
            }
        }
        if (recno <= held_n_) {
            std::memcpy(rec, held_rows_.data() + static_cast<std::size_t>(recno - 1) * reclen_, reclen_);
            return true;
        }
    }
    if (recno > count_ && !mode_.exclusive) count();
    if (recno > count_) return false;
    if (mode_.exclusive && !pend_.empty() && recno >= pend_first_) {
        std::memcpy(rec, pend_.data() + (recno - pend_first_) * reclen_, reclen_);
        return true;
    }
    bool fresh = access == Access::Fresh;
    // In exclusive mode any read next to the last one counts as a step: nobody else changes the file.
    bool near = !fresh && last_read_ != 0 && (recno == last_read_ + 1 || recno + 1 == last_read_) &&
                (mode_.exclusive || access == Access::Step);
    last_read_ = recno;
    bool in_window = recno >= win_first_ && recno < win_first_ + win_n_;
    if (!mode_.exclusive && !near) win_n_ = 0, in_window = false;
    if (fresh) in_window = false;
    if (!in_window && near) {
        // A walk that goes on forward from the end of its window reads twice as far as before, up to the
        // most; any other move starts again from the least.
        const bool onward = mode_.exclusive && win_n_ != 0 && recno == win_first_ + win_n_;
        win_bytes_ = onward ? std::min(win_bytes_ * 2, kWindowMaxBytes) : kWindowBytes;
        std::uint32_t per = static_cast<std::uint32_t>(std::max<std::size_t>(1, win_bytes_ / reclen_));
        std::uint32_t limit = (mode_.exclusive && !pend_.empty()) ? pend_first_ - 1 : count_;
        std::uint32_t first = onward ? recno : (recno - 1) / per * per + 1;
        std::uint32_t n = std::min(per, limit - first + 1);
        win_n_ = 0;
        if (slotted()) {
            slots_.resize(per);
            slot_gone_.assign(per, 1);
            if (!fill_slots(first, n)) return false;
        } else {
            window_.resize(static_cast<std::size_t>(per) * reclen_);
            if (read_many(first, n, window_.data()) != n) return false;
        }
        win_first_ = first;
        win_n_ = n;
        in_window = true;
    }
    if (in_window) {
        const std::size_t k = recno - win_first_;
        if (!slotted()) {
            std::memcpy(rec, window_.data() + k * reclen_, reclen_);
            return true;
        }
        // A slot whose row was handed over reads the row anew below.
        if (!slot_gone_[k]) {
            if (swap_with && swap_with->size() == reclen_) {
                swap_with->swap(slots_[k]);
                slot_gone_[k] = 1;
            } else {
                std::memcpy(rec, slots_[k].data(), reclen_);
            }
            return true;
        }
    }
    if (read_many(recno, 1, rec) != 1) return false;
    if (recno >= win_first_ && recno < win_first_ + win_n_) {
        const std::size_t k = recno - win_first_;
        if (slotted()) {
            std::memcpy(slots_[k].data(), rec, reclen_);
            slot_gone_[k] = 0;
        } else {
            std::memcpy(window_.data() + k * reclen_, rec, reclen_);
        }
    }
    return true;
}

std::uint32_t Table::read_many(std::uint32_t first, std::uint32_t n, char* buf) {
    if (first == 0) return 0;
    std::uint32_t limit = (mode_.exclusive && !pend_.empty()) ? pend_first_ - 1 : count_;
    if (first > limit) return 0;
    n = std::min(n, limit - first + 1);
    if (n == 0) return 0;
    bool ok = sys::with_retry([&](sys::RtError& err) {
        iovec all{buf, static_cast<std::size_t>(n) * reclen_};
        return read_rows(first, &all, 1, err);
    });
    return ok ? n : 0;
}

bool Table::read_set(const std::uint32_t* recnos, std::size_t n, char* out, char* got) {
    std::fill(got, got + n, 0);
    if (n == 0) return true;
    if (!out && !sets_in_blocks()) return false;
    if (mode_.exclusive || still_held()) {
        // Nobody else writes the file, or its rows are in memory: row by row costs no call.
        for (std::size_t i = 0; i < n; ++i) got[i] = read(recnos[i], out + i * reclen_) ? 1 : 0;
        return true;
    }
    if (blocks_.on) return read_set_blocks(recnos, n, out, got);
    std::vector<std::uint32_t>& by = set_order_;
    by.resize(n);
    for (std::size_t i = 0; i < n; ++i) by[i] = static_cast<std::uint32_t>(i);
    std::sort(by.begin(), by.end(), [&](std::uint32_t a, std::uint32_t b) {
        return recnos[a] != recnos[b] ? recnos[a] < recnos[b] : a < b;
    });
    if (recnos[by.back()] > count_) count();  // another process may have appended
    // Records between two asked for are read with them while they are fewer than this many bytes: one read
    // of a few more bytes costs less than a call more. Each stretch comes in one read that puts every record
    // asked for straight in its place in `out` and the records between in set_span_, one scratch for them all
    // (its size a gap's): no more memory is touched than the rows asked for.
    const std::uint32_t gap = static_cast<std::uint32_t>(std::max<std::size_t>(1, kSetGapBytes / reclen_));
    if (set_span_.size() < static_cast<std::size_t>(gap) * reclen_) set_span_.resize(static_cast<std::size_t>(gap) * reclen_);
    std::vector<iovec> iov;
    for (std::size_t k = 0; k < n;) {
        const std::uint32_t first = recnos[by[k]];
        if (first == 0 || first > count_) {
            ++k;
            continue;
        }
        std::size_t j = k + 1;
        std::uint32_t last = first;
        while (j < n) {
            const std::uint32_t r = recnos[by[j]];
            if (r > count_ || r - last > gap) break;
            last = r;
            ++j;
        }
        const bool ok = sys::with_retry([&](sys::RtError& err) {
            iov.clear();
            iov.reserve(2 * (j - k));
            std::uint32_t at = first;  // the next record the read reaches
            for (std::size_t q = k; q < j; ++q) {
                const std::uint32_t r = recnos[by[q]];
                if (r < at) continue;  // asked for twice: copied below
                if (r > at) iov.push_back({set_span_.data(), static_cast<std::size_t>(r - at) * reclen_});
                iov.push_back({out + static_cast<std::size_t>(by[q]) * reclen_, reclen_});
                at = r + 1;
            }
            return read_rows(first, iov.data(), static_cast<int>(iov.size()), err);
        });
        if (!ok) return false;
        for (std::size_t q = k; q < j; ++q) {
            if (q > k && recnos[by[q]] == recnos[by[q - 1]])
                std::memcpy(out + static_cast<std::size_t>(by[q]) * reclen_,
                            out + static_cast<std::size_t>(by[q - 1]) * reclen_, reclen_);
            got[by[q]] = 1;
        }
        k = j;
    }
    return true;
}

void Table::reuse_blocks(bool on) {
    Blocks& b = blocks_;
    if (on ? b.depth++ > 0 : b.depth == 0 || --b.depth > 0) return;
    b.drop();
    b.on = on && !mode_.exclusive && writes_ != nullptr;
    if (!b.on || b.bytes) return;
    b.rows = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / reclen_));
    b.slots = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlocksBytes / (std::size_t{b.rows} * reclen_)));
    b.bytes = sys::alloc_huge(std::size_t{b.slots} * b.rows * reclen_);
    if (!b.bytes) {
        b.on = false;
        return;
    }
    b.held.assign(b.slots, 0);
    b.valid.assign(b.slots, 0);
}

const char* Table::block_row(std::uint32_t blk, std::uint32_t recno) const {
    const Blocks& b = blocks_;
    const std::uint32_t k = blk % b.slots;
    if (b.held[k] != blk + 1 || recno - blk * b.rows > b.valid[k]) return nullptr;
    return b.bytes.get() + (std::size_t{k} * b.rows + (recno - 1 - blk * b.rows)) * reclen_;
}

const char* Table::kept_row(std::uint32_t recno) const {
    const Blocks& b = blocks_;
    if (!b.on || !b.bytes || recno == 0 || recno > count_ || !writes_ || *writes_ != b.writes || count_ != b.count)
        return nullptr;
    return block_row((recno - 1) / b.rows, recno);
}

bool Table::read_set_blocks(const std::uint32_t* recnos, std::size_t n, char* out, char* got) {
    Blocks& b = blocks_;
    // Kept blocks stand for the file while nothing of this process changed it and nobody appended.
    if (!sys::with_retry([&](sys::RtError& err) { return read_count(err); })) return false;
    if (*writes_ != b.writes || count_ != b.count) {
        b.drop();
        b.writes = *writes_;
        b.count = count_;
    }
    const std::uint32_t last_block = count_ == 0 ? 0 : (count_ - 1) / b.rows;
    // Where block `blk` lies, and how many records the file holds of it.
    const auto slot_of = [&](std::uint32_t blk) { return b.bytes.get() + std::size_t{blk % b.slots} * b.rows * reclen_; };
    const auto rows_of = [&](std::uint32_t blk) { return blk == last_block ? count_ - blk * b.rows : b.rows; };
    // The records in kept blocks are copied out as they are asked for; the others are read in order of
    // their numbers below.
    std::vector<std::uint32_t>& by = set_order_;
    by.clear();
    // Left where they lie, the records are served from their blocks after the call: the set is cut before
    // the first record whose block would take the slot of another block of the set.
    std::vector<std::uint32_t> owner;  // by slot: the block of the set that lies there, + 1
    if (!out) owner.assign(b.slots, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t r = recnos[i];
        if (r == 0 || r > count_) continue;
        const std::uint32_t blk = (r - 1) / b.rows;
        if (!out) {
            std::uint32_t& o = owner[blk % b.slots];
            if (o != 0 && o != blk + 1) break;
            o = blk + 1;
        }
        const char* const at = block_row(blk, r);
        if (!at) {
            by.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        if (out) std::memcpy(out + i * reclen_, at, reclen_);
        got[i] = 1;
    }
    std::sort(by.begin(), by.end(), [&](std::uint32_t x, std::uint32_t y) {
        return recnos[x] != recnos[y] ? recnos[x] < recnos[y] : x < y;
    });
    n = by.size();
    std::vector<iovec> iov;
    // In order of the records: the blocks a record needs are read (with the missing blocks of the records
    // after it that follow on, in one read) just before it is copied out, so a set wider than the kept
    // blocks only pushes out blocks it is done with.
    for (std::size_t q = 0; q < n; ++q) {
        const std::uint32_t r = recnos[by[q]];
        const std::uint32_t blk = (r - 1) / b.rows;
        if (!block_row(blk, r)) {
            std::uint32_t end = blk + 1;  // the blocks blk .. end - 1 are read
            for (std::size_t t = q + 1; t < n; ++t) {
                const std::uint32_t rt = recnos[by[t]];
                const std::uint32_t bt = (rt - 1) / b.rows;
                if (bt < end || block_row(bt, rt)) continue;
                // One block not asked for between two that are costs less than a call more (unless it would
                // put out a block of the set that is left where it lies).
                if (bt > end + 1 || bt - blk + 1 > b.slots / 2) break;
                if (bt == end + 1 && !out && owner[end % b.slots] != 0 && owner[end % b.slots] != end + 1) break;
                end = bt + 1;
            }
            const bool ok = sys::with_retry([&](sys::RtError& err) {
                iov.clear();
                for (std::uint32_t x = blk; x < end; ++x) {
                    b.held[x % b.slots] = 0;
                    iov.push_back({slot_of(x), std::size_t{rows_of(x)} * reclen_});
                }
                return read_rows(blk * b.rows + 1, iov.data(), static_cast<int>(iov.size()), err);
            });
            if (!ok) return false;
            for (std::uint32_t x = blk; x < end; ++x) b.held[x % b.slots] = x + 1, b.valid[x % b.slots] = rows_of(x);
        }
        if (out) std::memcpy(out + std::size_t{by[q]} * reclen_, block_row(blk, r), reclen_);
        got[by[q]] = 1;
    }
    return true;
}

bool Table::locked_elsewhere(std::uint32_t recno) {
    if (mode_.exclusive || recno == 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kRecordLockBase + recno;
    fl.l_len = 1;
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool Table::check_alive(sys::RtError& err) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        err = error(sys::EG_WRITE, sys::os_code(errno), {});
        return false;
    }
    if (st.st_nlink == 0) {
        err = error(sys::EG_WRITE, sys::OS_NOT_FOUND, std::string("файл удален"_cp));
        return false;
    }
    return true;
}

bool Table::write(std::uint32_t recno, const char* rec, std::size_t from, std::size_t len) {
    if (mode_.readonly) {
        sys::RtError e = error(sys::EG_READONLY, 0, {});
        e.can_retry = false;
        sys::raise(e);
        return false;
    }
    if (recno == 0 || recno > count_) return false;
    ++marks_;
    if (written_low_ == 0 || recno < written_low_) written_low_ = recno;
    if (mode_.exclusive && !pend_.empty() && recno >= pend_first_) {
        std::memcpy(pend_.data() + (recno - pend_first_) * reclen_, rec, reclen_);
        return true;
    }
    // An exclusive open's changed rows are held back (hold_change); a shared open writes at once.
    const bool ok = mode_.exclusive ? hold_change(recno, rec, from, len) : sys::with_retry([&](sys::RtError& err) {
        if (!check_alive(err)) return false;
        int e = 0;
        if (from >= reclen_) return true;
        const std::size_t n = std::min(len, reclen_ - from);
        if (!write_all(fd_, rec + from, n,
                       static_cast<off_t>(hdrlen_ + static_cast<std::uint64_t>(recno - 1) * reclen_ + from), e)) {
            err = error(sys::EG_WRITE, sys::os_code(e), {});
            return false;
        }
        return true;
    });
    if (!ok) return false;
    changed_ = true;
    if (recno >= win_first_ && recno < win_first_ + win_n_) {
        // A slot whose row was handed over stays without it: the row reads anew if it is read again.
        const std::size_t k = recno - win_first_;
        if (!slotted())
            std::memcpy(window_.data() + k * reclen_, rec, reclen_);
        else if (!slot_gone_[k])
            std::memcpy(slots_[k].data(), rec, reclen_);
    }
    return true;
}

std::uint32_t Table::append(const char* rec) {
    if (mode_.readonly) {
        sys::RtError e = error(sys::EG_READONLY, 0, {});
        e.can_retry = false;
        sys::raise(e);
        return 0;
    }
    ++marks_;
    if (mode_.exclusive) {
        if (pend_.empty()) pend_first_ = count_ + 1;
        pend_.insert(pend_.end(), rec, rec + reclen_);
        ++count_;
        header_dirty_ = true;
        if (pend_.size() >= kPendingBytes &&
            !sys::with_retry([&](sys::RtError& err) { return flush_appends(err); })) {
            // Keep what was appended before for a later write; this record is not appended.
            pend_.resize(pend_.size() - reclen_);
            --count_;
            return 0;
        }
        locked_.assign(1, count_);
        return count_;
    }
    std::uint32_t recno = 0;
    bool refused = false;
    sys::with_retry([&](sys::RtError& err) {
        recno = append_shared(rec, err);
        refused = recno == 0 && err.gen == sys::EG_APPENDLOCK;
        return recno != 0;
    });
    if (recno == 0 && refused) sys::set_neterr(true);
    return recno;
}

std::uint32_t Table::append_many(const char* recs, std::uint32_t n) {
    if (n == 0) return count_ + 1;
    if (!mode_.exclusive || mode_.readonly) {
        std::uint32_t first = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t recno = append(recs + static_cast<std::size_t>(i) * reclen_);
            if (recno == 0) return 0;
            if (first == 0) first = recno;
        }
        return first;
    }
    ++marks_;
    const std::size_t bytes = static_cast<std::size_t>(n) * reclen_;
    const bool written = sys::with_retry([&](sys::RtError& err) {
        if (!flush_appends(err) || !check_alive(err)) return false;
        const off_t at = static_cast<off_t>(hdrlen_ + static_cast<std::uint64_t>(count_) * reclen_);
        int e = 0;
        if (write_all(fd_, recs, bytes, at, e) && write_all(fd_, "\x1A", 1, at + static_cast<off_t>(bytes), e))
            return true;
        err = error(sys::EG_WRITE, sys::os_code(e), {});
        return false;
    });
    if (!written) return 0;
    const std::uint32_t first = count_ + 1;
    count_ += n;
    header_dirty_ = true;
    locked_.assign(1, count_);
    map_grown();
    return first;
}

bool Table::take_append_lock(sys::RtError& err) {
    // Another writer holds it for the moments of an append, or for the look and the append of a row added
    // once: wait for it a little.
    auto deadline = std::chrono::steady_clock::now() + kAppendLockWait;
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        int e = set_lock(F_WRLCK, kAppendLockByte, 1);
        if (e == 0) return true;
        if ((e != EAGAIN && e != EACCES) || std::chrono::steady_clock::now() >= deadline) {
            err = error(sys::EG_APPENDLOCK, e == EAGAIN || e == EACCES ? sys::OS_SHARING : sys::os_code(e), {});
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

bool Table::hold_appends() {
    if (mode_.exclusive || mode_.readonly) return true;  // nobody else appends / the append itself refuses
    if (appends_held_ != 0) {
        ++appends_held_;
        return true;
    }
    // What is read under the hold comes from the file.
    end_hold();
    blocks_.drop();
    bool refused = false;
    const bool held = sys::with_retry([&](sys::RtError& err) {
        if (take_append_lock(err)) return true;
        refused = err.gen == sys::EG_APPENDLOCK;
        return false;
    });
    if (!held) {
        if (refused) sys::set_neterr(true);
        return false;
    }
    appends_held_ = 1;
    return true;
}

void Table::release_appends() {
    if (appends_held_ == 0 || --appends_held_ != 0) return;
    set_lock(F_UNLCK, kAppendLockByte, 1);
}

std::uint32_t Table::append_shared(const char* rec, sys::RtError& err) {
    // The append lock is held only for the moments of one append, unless a hold of it lasts.
    if (appends_held_ == 0 && !take_append_lock(err)) return 0;
    struct Release {
        Table* t;
        ~Release() {
            if (t->appends_held_ == 0) t->set_lock(F_UNLCK, kAppendLockByte, 1);
        }
    } release{this};

    if (!read_count(err) || !check_alive(err)) return 0;
    std::uint32_t recno = count_ + 1;
    if (!file_locked_) {
        int e = set_lock(F_WRLCK, kRecordLockBase + recno, 1);
        if (e != 0) {
            // Another open holds the file lock (or a lock on the row to be).
            err = error(sys::EG_APPENDLOCK, e == EAGAIN || e == EACCES ? sys::OS_SHARING : sys::os_code(e), {});
            return 0;
        }
    }
    auto drop_row_lock = [&] {
        if (!file_locked_ && !file_kept_) set_lock(F_UNLCK, kRecordLockBase + recno, 1);
    };
    std::string buf(rec, reclen_);
    buf.push_back(0x1A);
    int e = 0;
    off_t at = static_cast<off_t>(hdrlen_ + static_cast<std::uint64_t>(count_) * reclen_);
    if (!write_all(fd_, buf.data(), buf.size(), at, e)) {
        drop_row_lock();
        err = error(sys::EG_WRITE, sys::os_code(e), {});
        return 0;
    }
    // Only now the count: a crash before this line leaves a record beyond the count, which readers ignore.
    unsigned char h[7];
    put_today(h);
    put32(h + 3, recno);
    if (!write_all(fd_, h, 7, 1, e)) {
        drop_row_lock();
        err = error(sys::EG_WRITE, sys::os_code(e), {});
        return 0;
    }
    count_ = recno;
    if (!file_locked_) {
        for (auto r : locked_)
            if (r != recno) let_go_record(r);
        locked_.assign(1, recno);
    }
    return recno;
}

bool Table::flush_appends(sys::RtError& err) {
    if (pend_.empty()) return true;
    if (!check_alive(err)) return false;
    pend_.push_back(0x1A);
    int e = 0;
    bool ok = write_all(fd_, pend_.data(), pend_.size(),
                        static_cast<off_t>(hdrlen_ + static_cast<std::uint64_t>(pend_first_ - 1) * reclen_), e);
    pend_.pop_back();
    if (!ok) {
        err = error(sys::EG_WRITE, sys::os_code(e), {});
        return false;
    }
    pend_.clear();
    pend_first_ = 0;
    header_dirty_ = true;
    map_grown();
    return write_header(err);
}

bool Table::hold_change(std::uint32_t recno, const char* rec, std::size_t from, std::size_t len) {
    if (from >= reclen_) return true;
    const std::size_t n = std::min(len, reclen_ - from);
    if (chg_n_ != 0 && recno >= chg_first_ && recno - chg_first_ < chg_n_) {
        // A row of the run again: its bytes as they read now, and the stretch to write grown to cover it.
        const std::size_t at = static_cast<std::size_t>(recno - chg_first_) * reclen_;
        std::memcpy(chg_.data() + at, rec, reclen_);
        chg_lo_ = std::min(chg_lo_, at + from);
        chg_hi_ = std::max(chg_hi_, at + from + n);
        return true;
    }
    if (chg_n_ != 0 && recno == chg_first_ + chg_n_ && chg_.size() + reclen_ <= kPendingBytes) {
        // The next row joins the run: the bytes between the two stretches are the rows' own, as the file
        // holds them.
        const std::size_t at = chg_.size();
        chg_.insert(chg_.end(), rec, rec + reclen_);
        ++chg_n_;
        chg_hi_ = at + from + n;
        return true;
    }
    if (chg_n_ != 0 && !write_changes()) return false;
    chg_.assign(rec, rec + reclen_);
    chg_first_ = recno;
    chg_n_ = 1;
    chg_lo_ = from;
    chg_hi_ = from + n;
    behind_add(this);
    return true;
}

bool Table::flush_changes(sys::RtError& err) {
    if (chg_n_ == 0) return true;
    int e = 0;
    const off_t at = static_cast<off_t>(hdrlen_ + static_cast<std::uint64_t>(chg_first_ - 1) * reclen_ + chg_lo_);
    if (!write_all(fd_, chg_.data() + chg_lo_, chg_hi_ - chg_lo_, at, e)) {
        err = error(sys::EG_WRITE, sys::os_code(e), {});
        return false;
    }
    chg_.clear();
    chg_n_ = 0;
    chg_first_ = 0;
    chg_lo_ = chg_hi_ = 0;
    behind_drop(this);
    return true;
}

bool Table::write_changes() {
    return chg_n_ == 0 || sys::with_retry([&](sys::RtError& err) { return flush_changes(err); });
}

const char* Table::map_again(std::uint32_t recno) {
    // Rows held back unwritten are not in the file yet; a small table is not worth a mapping.
    const std::uint32_t in_file = pend_.empty() ? count_ : pend_first_ - 1;
    if (map_ || map_failed_ || static_cast<std::size_t>(in_file) * reclen_ < kMapMinBytes) return nullptr;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < hdrlen_ + std::uint64_t{in_file} * reclen_) {
        map_failed_ = true;  // the reads tell what is wrong with the file
        return nullptr;
    }
    // Room for the table to grow to twice its size without a new mapping (which would move the rows that
    // readers point at): the pages past the end of the file are never touched before rows are written there.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t want = static_cast<std::size_t>(st.st_size) * 2 + (64 << 20);
    map_len_ = (want + page - 1) / page * page;
    void* m = ::mmap(nullptr, map_len_, PROT_READ, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) {
        map_failed_ = true;
        map_len_ = 0;
        return nullptr;
    }
    map_ = static_cast<char*>(m);
    map_grown();
    return recno >= 1 && recno <= map_rows_ ? map_row(recno) : nullptr;
}

void Table::map_grown() {
    if (!map_) return;
    const std::uint32_t in_file = pend_.empty() ? count_ : pend_first_ - 1;
    const std::size_t room = map_len_ > hdrlen_ ? (map_len_ - hdrlen_) / reclen_ : 0;
    map_rows_ = static_cast<std::uint32_t>(std::min<std::size_t>(in_file, room));
}

void Table::drop_mapped_pages() {
    map_served_ = 0;
    ::madvise(map_, map_len_, MADV_DONTNEED);
}

bool Table::write_header(sys::RtError& err) {
    unsigned char h[7];
    put_today(h);
    put32(h + 3, count_);
    int e = 0;
    // In shared mode the count belongs to the appenders (under the append lock): only the date is written.
    std::size_t n = mode_.exclusive ? 7 : 3;
    if (!write_all(fd_, h, n, 1, e)) {
        err = error(sys::EG_WRITE, sys::os_code(e), {});
        return false;
    }
    header_dirty_ = false;
    changed_ = false;
    return true;
}

bool Table::write_pending() {
    if (mode_.readonly || fd_ < 0) return true;
    return sys::with_retry([&](sys::RtError& err) {
        if (mode_.exclusive) {
            if (!flush_appends(err) || !flush_changes(err)) return false;
            if (header_dirty_ || changed_) {
                if (!check_alive(err) || !write_header(err)) return false;
            }
            return true;
        }
        if (changed_) return check_alive(err) && write_header(err);
        return true;
    });
}

void Table::start_writeback() {
    if (mode_.readonly || fd_ < 0) return;
    const std::uint32_t on_file = pend_.empty() ? count_ : pend_first_ - 1;
    const off_t end = static_cast<off_t>(hdrlen_ + static_cast<std::uint64_t>(on_file) * reclen_);
    if (end <= written_back_) return;
    if (!flush_behind_) flush_behind_ = std::make_unique<sys::FlushBehind>(fd_);
    flush_behind_->nudge();
    // A file system that cannot do it is not asked again.
    written_back_ = ::sync_file_range(fd_, written_back_, end - written_back_, SYNC_FILE_RANGE_WRITE) == 0
                        ? end
                        : std::numeric_limits<off_t>::max();
}

bool Table::finish_writeback() {
    if (!flush_behind_) return true;
    const bool ok = flush_behind_->finish();
    flush_behind_.reset();
    return ok;
}

bool Table::flush() {
    if (!write_pending()) return false;
    if (mode_.readonly) return true;
    return sys::with_retry([&](sys::RtError& err) {
        if (::fdatasync(fd_) == 0) return true;
        err = error(sys::EG_WRITE, sys::os_code(errno), {});
        return false;
    });
}

// ---- values -------------------------------------------------------------------------------------------

Value Table::get(const char* rec, int i) const {
    const FieldInfo& f = fields_[static_cast<std::size_t>(i)];
    const char* p = rec + offsets_[static_cast<std::size_t>(i)];
    switch (f.type) {
        case 'N':
        case 'F': return Value::field_number(Num::val(std::string_view(p, static_cast<std::size_t>(f.len))), f.len, f.dec);
        case 'D': return Value(Date::from_dtos(std::string_view(p, 8)));
        case 'L': return Value(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
        default: return Value(std::string(p, static_cast<std::size_t>(f.len)));
    }
}

bool Table::put(char* rec, int i, const Value& v) const {
    const FieldInfo& f = fields_[static_cast<std::size_t>(i)];
    char* p = rec + offsets_[static_cast<std::size_t>(i)];
    auto len = static_cast<std::size_t>(f.len);
    auto refuse = [&](int gen) {
        sys::RtError e = error(gen, 0, f.name);
        e.operation = f.name;
        e.can_retry = false;
        sys::raise(e);
        return false;
    };
    switch (f.type) {
        case 'N':
        case 'F': {
            if (!v.is_number()) return refuse(sys::EG_DATATYPE);
            std::string s = str(v.num(), f.len, f.dec);
            if (s.find('*') != std::string::npos) return refuse(sys::EG_DATAWIDTH);
            std::memcpy(p, s.data(), len);
            return true;
        }
        case 'D': {
            if (!v.is_date()) return refuse(sys::EG_DATATYPE);
            std::memcpy(p, v.date().dtos().data(), 8);
            return true;
        }
        case 'L':
            if (!v.is_logical()) return refuse(sys::EG_DATATYPE);
            *p = v.logical() ? 'T' : 'F';
            return true;
        default: {
            if (!v.is_text()) return refuse(sys::EG_DATATYPE);
            const std::string& s = v.text();
            std::size_t n = std::min(len, s.size());
            std::memcpy(p, s.data(), n);
            std::memset(p + n, ' ', len - n);
            return true;
        }
    }
}

void Table::blank(char* rec) const {
    // Copied from a blank row made once: wide copies cost less than filling byte by byte.
    if (blank_row_.size() != reclen_) blank_row_.assign(reclen_, ' ');
    std::memcpy(rec, blank_row_.data(), reclen_);
}

// ---- locks --------------------------------------------------------------------------------------------

int Table::set_lock(short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

void Table::let_go_record(std::uint32_t recno) {
    if (mode_.exclusive || file_locked_) return;
    if (keep_depth_ > 0) {
        if (std::find(kept_.begin(), kept_.end(), recno) == kept_.end()) kept_.push_back(recno);
        return;
    }
    set_lock(F_UNLCK, kRecordLockBase + recno, 1);
}

void Table::release_records() {
    for (auto r : locked_) let_go_record(r);
    locked_.clear();
}

void Table::keep_locks(bool on) {
    if (on) {
        ++keep_depth_;
        return;
    }
    if (keep_depth_ == 0 || --keep_depth_ != 0) return;
    if (!mode_.exclusive && !file_locked_) {
        if (file_kept_) {
            // The file lock goes around the record locks that this open still holds.
            std::vector<std::uint32_t> held = locked_;
            std::sort(held.begin(), held.end());
            off_t from = kRecordLockBase;
            for (auto r : held) {
                const off_t at = kRecordLockBase + r;
                if (at > from) set_lock(F_UNLCK, from, at - from);
                from = at + 1;
            }
            if (kRecordLockBase + kFileLockLength > from) set_lock(F_UNLCK, from, kRecordLockBase + kFileLockLength - from);
        } else {
            for (auto r : kept_)
                if (std::find(locked_.begin(), locked_.end(), r) == locked_.end())
                    set_lock(F_UNLCK, kRecordLockBase + r, 1);
        }
    }
    kept_.clear();
    file_kept_ = false;
}

bool Table::holds_record(std::uint32_t recno) const {
    if (mode_.exclusive || file_locked_ || file_kept_) return true;
    return std::find(locked_.begin(), locked_.end(), recno) != locked_.end() ||
           std::find(kept_.begin(), kept_.end(), recno) != kept_.end();
}

bool Table::lock_alone(std::uint32_t recno) {
    if (holds_record(recno)) return true;
    if (mode_.readonly || recno == 0) return false;
    return set_lock(F_WRLCK, kRecordLockBase + recno, 1) == 0;
}

void Table::unlock_alone(std::uint32_t recno) {
    if (!holds_record(recno)) set_lock(F_UNLCK, kRecordLockBase + recno, 1);
}

bool Table::lock_record(std::uint32_t recno) {
    if (recno == 0) return false;
    end_hold();
    blocks_.drop();
    if (mode_.exclusive || file_locked_) {
        if (!file_locked_) locked_.assign(1, recno);
        return true;
    }
    if (mode_.readonly) return false;
    bool held = record_locked(recno);
    for (auto r : locked_)
        if (r != recno) let_go_record(r);
    locked_.clear();
    // A lock kept for a save is this open's still.
    auto kept = std::find(kept_.begin(), kept_.end(), recno);
    if (kept != kept_.end()) {
        kept_.erase(kept);
        held = true;
    }
    if (held || file_kept_) {
        locked_.push_back(recno);
        return true;
    }
    bool granted = false;
    sys::with_retry([&](sys::RtError& err) {
        int e = set_lock(F_WRLCK, kRecordLockBase + recno, 1);
        if (e == 0) granted = true;
        if (e == 0 || e == EAGAIN || e == EACCES) return true;  // refused: the answer is false, no error
        err = error(sys::EG_LOCK, sys::os_code(e), {});
        return false;
    });
    if (granted) locked_.push_back(recno);
    return granted;
}

bool Table::lock_file() {
    end_hold();
    blocks_.drop();
    if (file_locked_) return true;
    if (mode_.exclusive) {
        file_locked_ = true;
        locked_.clear();
        return true;
    }
    if (mode_.readonly) return false;
    if (file_kept_) {
        file_locked_ = true;
        locked_.clear();
        return true;
    }
    bool granted = false;
    sys::with_retry([&](sys::RtError& err) {
        int e = set_lock(F_WRLCK, kRecordLockBase, kFileLockLength);
        if (e == 0) granted = true;
        if (e == 0 || e == EAGAIN || e == EACCES) return true;
        err = error(sys::EG_LOCK, sys::os_code(e), {});
        return false;
    });
    if (granted) {
        file_locked_ = true;
        locked_.clear();  // covered by the file lock
        kept_.clear();
    }
    return granted;
}

void Table::unlock(std::uint32_t recno) {
    if (mode_.exclusive && !mode_.readonly) write_changes();
    if (recno == 0) {
        release_records();
        if (file_locked_ && !mode_.exclusive) {
            // A file lock kept for a save stays held for the system until the keep ends.
            if (keep_depth_ > 0) file_kept_ = true;
            else set_lock(F_UNLCK, kRecordLockBase, kFileLockLength);
        }
        file_locked_ = false;
        return;
    }
    if (file_locked_) return;  // a record lock inside the file lock cannot be given back alone
    auto it = std::find(locked_.begin(), locked_.end(), recno);
    if (it == locked_.end()) return;
    locked_.erase(it);
    let_go_record(recno);
}

bool Table::record_locked(std::uint32_t recno) const {
    if (file_locked_) return true;
    return std::find(locked_.begin(), locked_.end(), recno) != locked_.end();
}

}  // namespace tarvel::dbf
