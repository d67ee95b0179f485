// NTX index files.
//
// The file is a row of 1024-byte pages, little-endian throughout.
//
// Page 0, the header:
//   0-1   signature 6
//   2-3   version counter, incremented by every change of the index
//   4-7   file offset of the root page
//   8-11  file offset of the first free page (0 = none); free pages are chained through their first 4 bytes
//   12-13 item size = key length + 8
//   14-15 key length (1..250)
//   16-17 decimals of a numeric key
//   18-19 maximum items per page m = (1024 - 2) / (key length + 10) - 1
//   20-21 half of it (the fill below which a page is joined with a neighbour)
//   22-277 key expression, NUL-terminated
//   278   unique flag
//
// A tree page: 2 bytes item count n, m + 1 two-byte offsets (from the page start) of the item slots, then the
// m + 1 slots. A slot: 4 bytes file offset of the left child page (0 in a leaf), 4 bytes record number, the
// key bytes. The slot named by offset n holds only the rightmost child. Every item of a page is greater than
// all entries of its left child and smaller than all entries of the next child; all leaves lie at one depth.
// Entries are ordered by the key bytes and, for equal keys, by the record number.
//
// Changes are copy-on-write: the pages of the changed path get new places, and the write of the header
// that names the new root commits the change. Pages of the old tree go onto the free list only after that,
// and pages taken from the free list are first struck off it by their own header write, so that a process
// killed at any moment leaves the old or the new tree intact (at worst some pages are lost to both).
// A batch of entries is one change too: the pages it makes are changed in memory as often as its entries
// ask, then each is written once and one header write commits the batch.
#include "platform/dbf/ntx.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dbf/writes.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/memory.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::dbf {

namespace {

constexpr std::uint32_t kPage = 1024;
constexpr int kMaxKey = 250;
constexpr std::size_t kExprField = 256;       // header bytes 22..277
constexpr off_t kLockAt = 1'000'000'000;      // the index lock byte, far beyond the end of any index
constexpr int kMaxDepth = 48;                 // deeper than any real tree: a deeper one is a broken file
constexpr std::size_t kCachePages = 65536;    // 64 MB of cached pages per open index
constexpr std::size_t kReadAhead = 8;         // pages read together when one is not cached
// Freed pages a handle keeps for its next changes: as many as a batch of entries frees (up to every page of
// a large order), which the next batch writes into.
constexpr std::size_t kSpareMax = 65536;
constexpr auto kLockWait = std::chrono::seconds(20);

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void put16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int max_items(int key_len) { return static_cast<int>((kPage - 2) / (key_len + 10)) - 1; }

[[noreturn]] void fail(int gen, int err, const std::string& file, std::string_view text, bool retry = false) {
    sys::RtError e;
    e.gen = gen;
    e.os = err ? sys::os_code(err) : 0;
    e.subsystem = "DBFNTX";
    e.description = std::string(text);
    e.filename = file;
    e.can_retry = retry;
    throw NtxError(std::move(e));
}

// Reads up to n bytes at off; returns how many were read (fewer only at the end of the file), -1 on error.
ssize_t read_at(int fd, void* buf, std::size_t n, off_t off) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, off + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

// Writes all n bytes at off; false (errno set) when the system refuses or writes short (disk full).
bool write_at(int fd, const void* buf, std::size_t n, off_t off) {
    sys::before_write();
    writes::note(fd);
    return sys::write_all_at(fd, std::string_view(static_cast<const char*>(buf), n), off);
}

// Where pages live: in chunks of 2 MB (sys::alloc_huge: a walk through a large order caches thousands of
// pages), a page given back kept for the next. Chunks stay with the process.
class PagePool {
public:
    void* take(std::size_t size) {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (free_) {
            void* p = free_;
            free_ = *static_cast<void**>(p);
            return p;
        }
        const std::size_t slot = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
        if (left_ < slot) {
            sys::HugeBytes chunk = sys::alloc_huge(kChunk);
            if (!chunk) throw std::bad_alloc();
            next_ = chunk.release();
            left_ = kChunk;
        }
        void* p = next_;
        next_ += slot;
        left_ -= slot;
        return p;
    }
    void give(void* p) noexcept {
        const std::lock_guard<std::mutex> hold(mutex_);
        *static_cast<void**>(p) = free_;
        free_ = p;
    }

private:
    static constexpr std::size_t kChunk = 2 << 20;
    std::mutex mutex_;
    void* free_ = nullptr;  // the pages given back, each holding the next
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

PagePool& page_pool() {
    static PagePool* pool = new PagePool;  // never destroyed: pages may be given back while the program ends
    return *pool;
}

struct Page {
    std::uint8_t b[kPage];
    bool leaf;
    static void* operator new(std::size_t size) { return page_pool().take(size); }
    static void operator delete(void* p) noexcept { page_pool().give(p); }
};

// A page taken apart for a change: the items in order (slot bytes) and the rightmost child.
struct Node {
    int isz = 0;
    bool leaf = true;
    std::vector<std::uint8_t> it;
    std::uint32_t right = 0;

    int n() const { return static_cast<int>(it.size() / isz); }
    std::uint8_t* at(int i) { return it.data() + static_cast<std::size_t>(i) * isz; }
    const std::uint8_t* at(int i) const { return it.data() + static_cast<std::size_t>(i) * isz; }
    std::uint32_t child(int i) const { return i == n() ? right : get32(at(i)); }
    void set_child(int i, std::uint32_t v) {
        if (i == n())
            right = v;
        else
            put32(at(i), v);
    }
    void insert(int i, const std::uint8_t* item) {
        it.insert(it.begin() + static_cast<std::ptrdiff_t>(i) * isz, item, item + isz);
    }
    void erase(int i) {
        auto p = it.begin() + static_cast<std::ptrdiff_t>(i) * isz;
        it.erase(p, p + isz);
    }
    // Items [from, to) of another node.
    void append(const Node& o, int from, int to) { it.insert(it.end(), o.at(from), o.at(from) + (to - from) * isz); }
};

// A key and record number to look for; `inf` stands below (-1) or above (+1) every entry. A key shorter
// than the key length compares only its own length (a prefix).
struct Probe {
    const std::uint8_t* key = nullptr;
    std::size_t len = 0;
    std::uint32_t recno = 0;
    int inf = 0;
};

}  // namespace

struct Ntx::Impl {
    struct Frame {
        std::uint32_t off;
        int idx;  // the entry of the page that the position names, or (above it) the child descended into
    };
    using Cursor = std::vector<Frame>;

    std::string path;
    int fd = -1;
    bool readonly = false;
    bool shared = true;
    Header hdr;
    int kl = 0, isz = 0, m = 0;
    int slots = 0;  // page offset of slot 0

    std::uint16_t version = 0;
    std::uint32_t root = 0;
    std::uint32_t free_head = 0;
    // Pages freed by this handle's changes: in neither the tree nor the free list of the file, so the
    // handle reuses them without touching the free list. They join that list when the handle closes
    // (a process killed before that loses them, which does no harm).
    std::vector<std::uint32_t> spare;
    std::uint64_t fsize = 0;
    dev_t dev = 0;  // the open file (see Ntx::replaced)
    ino_t ino = 0;
    int height = 0;  // depth of the leaves (1 = the root is a leaf), 0 while not yet seen

    std::vector<std::unique_ptr<Page>> cache;  // by page number
    struct Change;
    const Change* batching = nullptr;  // the batch of entries being added (see insert_many)
    std::size_t cached = 0;
    Cursor cur;  // the position last returned, reused while the index is unchanged
    std::string kbuf;

    int lock_depth = 0;
    bool lock_excl = false;
    bool scanning = false;

    // A hold of the reads (see Ntx::hold_reads): `held_whole` once every page is cached under a lock;
    // `held_lock` while an operation runs on the held pages without the file lock.
    const std::uint64_t* write_count = nullptr;
    bool held = false;
    bool held_whole = false;
    bool held_lock = false;
    std::uint64_t held_writes = 0;

    ~Impl() {
        if (fd < 0) return;
        dbf::writes::detach(fd);
        if (!spare.empty()) {
            try {
                Lock lk(*this, true);
                set_free_head(chain(spare, free_head), free_head);
            } catch (...) {
            }
        }
        ::close(fd);
    }

    // ---- errors ----

    [[noreturn]] void corrupt(std::string_view why) const {
        std::string text("Индексный файл поврежден: "_cp);
        text += why;
        fail(sys::EG_CORRUPTION, 0, path, text);
    }
    [[noreturn]] void read_error() const { fail(sys::EG_READ, errno, path, "Ошибка чтения индексного файла"_cp, true); }
    [[noreturn]] void write_error(int err) const {
        fail(sys::EG_WRITE, err, path, "Ошибка записи индексного файла"_cp, true);
    }

    void refresh_size() {
        struct stat st;
        if (::fstat(fd, &st) != 0) read_error();
        fsize = static_cast<std::uint64_t>(st.st_size);
        dev = st.st_dev;
        ino = st.st_ino;
    }

    // A page offset that a tree or the free list may name: aligned, past the header, inside the file.
    bool page_in_file(std::uint32_t off) {
        if (off < kPage || off % kPage != 0) return false;
        if (off + std::uint64_t(kPage) > fsize) refresh_size();
        return off + std::uint64_t(kPage) <= fsize;
    }

    // ---- header ----

    void read_header() {
        std::uint8_t b[kPage];
        ssize_t r = read_at(fd, b, kPage, 0);
        if (r < 0) read_error();
        if (r < static_cast<ssize_t>(kPage)) corrupt("файл короче заголовка"_cp);
        if (get16(b) != 6) corrupt("неверная подпись заголовка"_cp);
        kl = get16(b + 14);
        if (kl < 1 || kl > kMaxKey) corrupt("неверная длина ключа"_cp);
        isz = get16(b + 12);
        m = get16(b + 18);
        if (isz != kl + 8 || m < 2 || m > max_items(kl))
            corrupt("размеры страницы не соответствуют длине ключа"_cp);
        slots = 2 + 2 * (m + 1);
        const void* nul = std::memchr(b + 22, 0, kExprField);
        if (!nul) corrupt("ключевое выражение не завершено"_cp);
        hdr.key_expr.assign(reinterpret_cast<const char*>(b + 22), static_cast<const std::uint8_t*>(nul) - (b + 22));
        hdr.key_len = kl;
        hdr.key_dec = get16(b + 16);
        hdr.unique = b[278] != 0;
        refresh_size();
        take_state(b);
    }

    // Takes version, root and free list from the first 12 header bytes; drops the cached pages when the
    // index changed since they were read.
    void take_state(const std::uint8_t* b) {
        if (get16(b) != 6) corrupt("неверная подпись заголовка"_cp);
        std::uint16_t v = get16(b + 2);
        std::uint32_t r = get32(b + 4);
        free_head = get32(b + 8);
        if (v != version || r != root) {
            drop_cache();
            version = v;
            root = r;
        }
        if (!page_in_file(root)) corrupt("корневая страница вне файла"_cp);
    }

    void refresh_state() {
        std::uint8_t b[12];
        ssize_t r = read_at(fd, b, sizeof b, 0);
        if (r < 0) read_error();
        if (r < static_cast<ssize_t>(sizeof b)) corrupt("файл короче заголовка"_cp);
        take_state(b);
    }

    void write_state(std::uint16_t v, std::uint32_t r, std::uint32_t fr) {
        std::uint8_t b[10];
        put16(b, v);
        put32(b + 2, r);
        put32(b + 6, fr);
        if (!write_at(fd, b, sizeof b, 2)) write_error(errno);
    }
    void write_free_head(std::uint32_t fr) {
        std::uint8_t b[4];
        put32(b, fr);
        if (!write_at(fd, b, sizeof b, 8)) write_error(errno);
    }

    // ---- locks ----

    // The lock of the index file: shared to read, exclusive to change. A busy lock is awaited a bounded
    // time (index operations are short), polling with growing pauses.
    void acquire(bool excl) {
        if (!shared) return;
        if (lock_depth > 0) {
            if (excl && !lock_excl) throw std::logic_error("ntx: change of an index inside its own scan");
            ++lock_depth;
            return;
        }
        if (held && (excl || !write_count || *write_count != held_writes)) end_hold();
        if (held && held_whole) {
            lock_depth = 1;
            lock_excl = false;
            held_lock = true;
            return;
        }
        struct flock fl {};
        fl.l_type = excl ? F_WRLCK : F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kLockAt;
        fl.l_len = 1;
        auto deadline = std::chrono::steady_clock::now() + kLockWait;
        auto pause = std::chrono::microseconds(20);
        while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            int err = errno;
            if (err == EINTR) continue;
            if (err != EAGAIN && err != EACCES)
                fail(sys::EG_LOCK, err, path, "Не удается заблокировать индексный файл"_cp, true);
            if (std::chrono::steady_clock::now() >= deadline)
                fail(sys::EG_LOCK, EAGAIN, path, "Индексный файл занят другой станцией"_cp, true);
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(1000));
        }
        lock_depth = 1;
        lock_excl = excl;
        try {
            refresh_state();
            if (held && !held_whole) take_whole();
        } catch (...) {
            release();
            throw;
        }
    }

    void release() {
        if (!shared || --lock_depth > 0) return;
        if (held_lock) {
            held_lock = false;
            return;
        }
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kLockAt;
        fl.l_len = 1;
        ::fcntl(fd, F_OFD_SETLK, &fl);
    }

    struct Lock {
        Impl& x;
        Lock(Impl& x, bool excl) : x(x) { x.acquire(excl); }
        ~Lock() { x.release(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
    };

    // ---- held reads ----

    void end_hold() {
        held = held_whole = false;
    }

    // Under the lock: caches every page of the tree, when there are few enough; otherwise the hold ends.
    void take_whole() {
        refresh_size();
        if (fsize / kPage > Ntx::kHeldPages) {
            end_hold();
            return;
        }
        std::vector<std::uint32_t> todo{root};
        while (!todo.empty()) {
            const std::uint32_t off = todo.back();
            todo.pop_back();
            const Page& pg = page(off);
            if (pg.leaf) continue;
            for (int i = 0, n = count(pg); i <= n; ++i) todo.push_back(child(pg, i));
        }
        held_whole = true;
        held_writes = *write_count;
    }

    // ---- pages ----

    void drop_cache() {
        for (auto& p : cache) p.reset();
        cached = 0;
        cur.clear();
        height = 0;
    }

    void cache_put(std::uint32_t off, std::unique_ptr<Page> pg) {
        std::size_t i = off / kPage;
        if (cached >= kCachePages) {
            for (auto& p : cache) p.reset();
            cached = 0;
        }
        if (i >= cache.size()) cache.resize(i + 1);
        if (!cache[i]) ++cached;
        cache[i] = std::move(pg);
    }

    void cache_erase(std::uint32_t off) {
        std::size_t i = off / kPage;
        if (i < cache.size() && cache[i]) {
            cache[i].reset();
            --cached;
        }
    }

    const Page& page(std::uint32_t off) {
        if (batching) {
            auto it = batching->made.find(off);
            if (it != batching->made.end()) return *it->second;
        }
        std::size_t i = off / kPage;
        if (i < cache.size() && cache[i]) return *cache[i];
        return load(off);
    }

    // The pages after the one asked for come in the same read (a walk along the leaves of an order built at
    // once reads them next); those that are not cached yet and read as pages are kept. A page that no tree
    // names is never reached through the cache: a tree that comes to name it is a change, which either drops
    // the cache (another writer's, seen by the version) or puts the page there as written (this handle's).
    const Page& load(std::uint32_t off) {
        if (!page_in_file(off)) corrupt("ссылка на страницу вне файла"_cp);
        const std::uint64_t in_file = (fsize - off) / kPage;
        const std::size_t n = cached + kReadAhead < kCachePages ? static_cast<std::size_t>(std::min<std::uint64_t>(kReadAhead, in_file)) : 1;
        ahead.resize(n * kPage);
        ssize_t r = read_at(fd, ahead.data(), n * kPage, off);
        if (r < 0) read_error();
        if (r < static_cast<ssize_t>(kPage)) corrupt("страница обрезана"_cp);
        auto pg = std::make_unique<Page>();
        std::memcpy(pg->b, ahead.data(), kPage);
        check(*pg);
        const Page& ref = *pg;
        cache_put(off, std::move(pg));
        for (std::size_t k = 1; k < static_cast<std::size_t>(r) / kPage; ++k) {
            const std::uint32_t at = off + static_cast<std::uint32_t>(k * kPage);
            const std::size_t i = at / kPage;
            if (i < cache.size() && cache[i]) continue;
            auto next = std::make_unique<Page>();
            std::memcpy(next->b, ahead.data() + k * kPage, kPage);
            try {
                check(*next);
            } catch (const NtxError&) {
                continue;  // not a page of the tree
            }
            cache_put(at, std::move(next));
        }
        return ref;
    }
    std::vector<std::uint8_t> ahead;  // pages read together by load

    // Checks everything that reading a page relies on; sets its leaf flag.
    void check(Page& pg) {
        const std::uint8_t* b = pg.b;
        int n = get16(b);
        if (n > m) corrupt("неверное число элементов на странице"_cp);
        int children = 0;
        for (int i = 0; i <= n; ++i) {
            int o = get16(b + 2 + 2 * i);
            if (o < slots || o + isz > static_cast<int>(kPage)) corrupt("смещение элемента вне страницы"_cp);
            std::uint32_t c = get32(b + o);
            if (c != 0) {
                if (!page_in_file(c)) corrupt("ссылка на страницу вне файла"_cp);
                ++children;
            }
            if (i < n && get32(b + o + 4) == 0) corrupt("нулевой номер записи"_cp);
        }
        if (children != 0 && children != n + 1) corrupt("страница смешанного вида"_cp);
        pg.leaf = children == 0;
    }

    const std::uint8_t* item(const Page& pg, int i) const { return pg.b + get16(pg.b + 2 + 2 * i); }
    static int count(const Page& pg) { return get16(pg.b); }
    std::uint32_t child(const Page& pg, int i) const { return get32(item(pg, i)); }

    Node decode(const Page& pg) const {
        Node nd;
        nd.isz = isz;
        nd.leaf = pg.leaf;
        int n = count(pg);
        nd.it.resize(static_cast<std::size_t>(n) * isz);
        for (int i = 0; i < n; ++i) std::memcpy(nd.at(i), item(pg, i), isz);
        nd.right = child(pg, n);
        return nd;
    }

    void encode(const Node& nd, Page& pg) const {
        std::uint8_t* b = pg.b;
        std::memset(b, 0, kPage);
        put16(b, nd.n());
        for (int i = 0; i <= m; ++i) put16(b + 2 + 2 * i, slots + i * isz);
        if (!nd.it.empty()) std::memcpy(b + slots, nd.it.data(), nd.it.size());
        put32(b + slots + nd.n() * isz, nd.right);
        pg.leaf = nd.leaf;
    }

    // ---- searching ----

    // The sign of (entry - probe).
    static int cmp(const std::uint8_t* it, const Probe& p) {
        if (p.inf) return -p.inf;
        int r = p.len ? std::memcmp(it + 8, p.key, p.len) : 0;
        if (r) return r;
        std::uint32_t rn = get32(it + 4);
        return rn < p.recno ? -1 : rn > p.recno ? 1 : 0;
    }

    // The first item of the page not less than the probe (greater, with `after`).
    int search(const Page& pg, const Probe& p, bool after) const {
        int lo = 0, hi = count(pg);
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            int r = cmp(item(pg, mid), p);
            if (r < 0 || (after && r == 0))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    void leaf_at(std::size_t depth) {
        if (height == 0)
            height = static_cast<int>(depth) + 1;
        else if (height != static_cast<int>(depth) + 1)
            corrupt("листья на разной глубине"_cp);
    }

    void too_deep(std::size_t depth) const {
        if (depth >= kMaxDepth) corrupt("слишком глубокое дерево"_cp);
    }

    // Moves up from a leaf to the nearest frame that names an entry (forward).
    bool settle_forward(Cursor& c) {
        while (!c.empty()) {
            if (c.back().idx < count(page(c.back().off))) return true;
            c.pop_back();
        }
        return false;
    }
    bool settle_backward(Cursor& c) {
        while (!c.empty()) {
            if (c.back().idx > 0) {
                --c.back().idx;
                return true;
            }
            c.pop_back();
        }
        return false;
    }

    // Positions on the first entry not less than (greater than, with `after`) the probe.
    bool find_ge(Cursor& c, const Probe& p, bool after) {
        c.clear();
        std::uint32_t off = root;
        for (;;) {
            too_deep(c.size());
            const Page& pg = page(off);
            int i = search(pg, p, after);
            c.push_back({off, i});
            if (pg.leaf) {
                leaf_at(c.size() - 1);
                break;
            }
            if (!after && i < count(pg) && cmp(item(pg, i), p) == 0) return true;
            off = child(pg, i);
        }
        return settle_forward(c);
    }

    // Positions on the last entry less than the probe.
    bool find_lt(Cursor& c, const Probe& p) {
        c.clear();
        std::uint32_t off = root;
        for (;;) {
            too_deep(c.size());
            const Page& pg = page(off);
            int i = search(pg, p, false);
            c.push_back({off, i});
            if (pg.leaf) {
                leaf_at(c.size() - 1);
                break;
            }
            off = child(pg, i);
        }
        return settle_backward(c);
    }

    // Descends from `off` along the leftmost (rightmost) children down to a leaf.
    void descend_edge(Cursor& c, std::uint32_t off, bool rightmost) {
        for (;;) {
            too_deep(c.size());
            const Page& pg = page(off);
            int n = count(pg);
            c.push_back({off, rightmost ? n : 0});
            if (pg.leaf) {
                leaf_at(c.size() - 1);
                return;
            }
            off = child(pg, rightmost ? n : 0);
        }
    }

    bool step_next(Cursor& c) {
        Frame f = c.back();
        const Page& pg = page(f.off);
        ++c.back().idx;
        if (!pg.leaf) descend_edge(c, child(pg, f.idx + 1), false);
        return settle_forward(c);
    }

    bool step_prev(Cursor& c) {
        Frame f = c.back();
        const Page& pg = page(f.off);
        if (!pg.leaf) descend_edge(c, child(pg, f.idx), true);
        return settle_backward(c);
    }

    const std::uint8_t* entry(const Cursor& c) { return item(page(c.back().off), c.back().idx); }

    // Whether the last position returned is the entry of the probe (then stepping needs no search).
    bool at(const Probe& p) {
        if (cur.empty()) return false;
        const Page& pg = page(cur.back().off);
        return cur.back().idx < count(pg) && cmp(item(pg, cur.back().idx), p) == 0;
    }

    void result_into(bool ok, Pos& out) {
        if (!ok) {
            cur.clear();
            out.key.clear();
            out.recno = 0;
            return;
        }
        const std::uint8_t* e = entry(cur);
        out.key.assign(reinterpret_cast<const char*>(e + 8), static_cast<std::size_t>(kl));
        out.recno = get32(e + 4);
    }

    Pos result(bool ok) {
        if (!ok) {
            cur.clear();
            return {};
        }
        const std::uint8_t* e = entry(cur);
        return Pos{std::string(reinterpret_cast<const char*>(e + 8), kl), get32(e + 4)};
    }

    // Takes the entries from the cursor's on (none unless `ok`) into `out`, up to `max` of them, checking
    // their order; the cursor is left on the last one taken.
    void take_run(Cursor& c, bool ok, std::size_t max, Ntx::Run& out) {
        out.key_len = kl;
        out.recnos.clear();
        out.keys.clear();
        if (!ok || max == 0) {
            c.clear();
            return;
        }
        out.keys.reserve(max * static_cast<std::size_t>(kl));
        out.recnos.reserve(max);
        for (;;) {
            const std::uint8_t* e = entry(c);
            const std::uint32_t recno = get32(e + 4);
            if (!out.recnos.empty()) {
                const int r = std::memcmp(e + 8, out.keys.data() + out.keys.size() - static_cast<std::size_t>(kl),
                                          static_cast<std::size_t>(kl));
                if (r < 0 || (r == 0 && recno <= out.recnos.back())) corrupt("нарушен порядок ключей"_cp);
            }
            out.keys.append(reinterpret_cast<const char*>(e + 8), static_cast<std::size_t>(kl));
            out.recnos.push_back(recno);
            if (out.recnos.size() >= max) return;
            if (!step_next(c)) {
                c.clear();
                return;
            }
        }
    }

    // The key padded with blanks or cut to the key length (into kbuf).
    const std::uint8_t* full_key(std::string_view key) {
        kbuf.assign(key.substr(0, kl));
        kbuf.resize(kl, ' ');
        return reinterpret_cast<const std::uint8_t*>(kbuf.data());
    }

    // ---- changes ----

    void check_writable() const {
        if (readonly) fail(sys::EG_READONLY, 0, path, "Индексный файл открыт только для чтения"_cp);
        if (scanning) throw std::logic_error("ntx: change of an index inside its own scan");
    }

    // One change of the tree. It takes pages from the handle's spare pages, then from the free list of
    // the file; those are first struck off the list by their own header write, so that writing into them
    // cannot break the list. A change that ends before its commit keeps its pages as spare ones.
    struct Change {
        Impl& x;
        std::vector<std::uint32_t> pool;  // pages for the change
        std::size_t used = 0;
        std::uint32_t rest = 0;           // the free list of the file after the pages taken from it
        std::uint64_t end = 0;            // the next page at the end of the file
        std::vector<std::pair<std::uint32_t, std::unique_ptr<Page>>> out;  // new pages
        std::vector<std::uint32_t> freed;  // pages of the old tree that the change replaces
        bool committed = false;
        // A batch of entries: the pages it made, by offset, which the following entries read and change.
        bool batch = false;
        std::unordered_map<std::uint32_t, Page*> made;

        // Starts a change that writes at most `need` pages.
        Change(Impl& x, int need) : x(x) {
            if (x.shared) x.refresh_size();  // others may have made the file longer
            end = (x.fsize + kPage - 1) / kPage * kPage;
            const std::size_t from_spare = std::min(x.spare.size(), static_cast<std::size_t>(need));
            rest = x.free_head;
            while (pool.size() + from_spare < static_cast<std::size_t>(need) && rest != 0) {
                std::uint8_t b[4];
                if (!x.page_in_file(rest) || std::find(pool.begin(), pool.end(), rest) != pool.end() ||
                    read_at(x.fd, b, 4, rest) != 4) {
                    rest = 0;  // a broken free list is given up (its pages stay unused)
                    break;
                }
                pool.push_back(rest);
                rest = get32(b);
            }
            if (rest != x.free_head) {
                x.write_free_head(rest);
                x.free_head = rest;
            }
            pool.insert(pool.end(), x.spare.end() - static_cast<std::ptrdiff_t>(from_spare), x.spare.end());
            x.spare.resize(x.spare.size() - from_spare);
        }
        ~Change() {
            if (!committed) x.spare.insert(x.spare.end(), pool.begin(), pool.end());
        }
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;
    };

    std::uint32_t put(Change& ch, const Node& nd) {
        std::uint32_t off;
        if (ch.used < ch.pool.size()) {
            off = ch.pool[ch.used++];
        } else if (ch.batch && !spare.empty()) {
            off = spare.back();
            spare.pop_back();
            ch.pool.push_back(off);
            ++ch.used;
        } else {
            if (ch.end + kPage > 0xFFFFFFFFull) fail(sys::EG_LIMIT, 0, path, "Индексный файл слишком велик"_cp);
            off = static_cast<std::uint32_t>(ch.end);
            ch.end += kPage;
        }
        std::unique_ptr<Page> pg(new Page);  // encode fills it
        encode(nd, *pg);
        if (ch.batch) ch.made.emplace(off, pg.get());
        ch.out.emplace_back(off, std::move(pg));
        return off;
    }

    // Chains pages into the free list before `head`; returns the new head, or `head` when a write failed
    // (the pages are then lost, which does no harm).
    std::uint32_t chain(const std::vector<std::uint32_t>& pages, std::uint32_t head) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            std::uint8_t b[4];
            put32(b, i + 1 < pages.size() ? pages[i + 1] : head);
            if (!write_at(fd, b, 4, pages[i])) return head;
        }
        return pages.empty() ? head : pages.front();
    }

    // Writes the new pages, then the header that names the new root. Only after that do the replaced pages
    // become spare ones.
    void commit(Change& ch, std::uint32_t new_root) {
        std::sort(ch.out.begin(), ch.out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::uint8_t> run;
        for (std::size_t i = 0; i < ch.out.size();) {
            std::size_t j = i + 1;
            while (j < ch.out.size() && ch.out[j].first == ch.out[j - 1].first + kPage) ++j;
            const void* data = ch.out[i].second->b;
            if (j - i > 1) {
                run.resize((j - i) * kPage);
                for (std::size_t k = i; k < j; ++k) std::memcpy(run.data() + (k - i) * kPage, ch.out[k].second->b, kPage);
                data = run.data();
            }
            if (!write_at(fd, data, (j - i) * kPage, ch.out[i].first)) write_error(errno);
            i = j;
        }
        const std::uint16_t v = static_cast<std::uint16_t>(version + 1);
        write_state(v, new_root, ch.rest);
        ch.committed = true;

        version = v;
        root = new_root;
        fsize = std::max(fsize, ch.end);
        cur.clear();
        height = 0;
        spare.insert(spare.end(), ch.pool.begin() + static_cast<std::ptrdiff_t>(ch.used), ch.pool.end());
        spare.insert(spare.end(), ch.freed.begin(), ch.freed.end());
        if (spare.size() > kSpareMax) {
            std::vector<std::uint32_t> extra(spare.begin() + kSpareMax, spare.end());
            spare.resize(kSpareMax);
            set_free_head(chain(extra, ch.rest), ch.rest);
        }
        for (std::uint32_t off : ch.freed) cache_erase(off);
        for (auto& [off, pg] : ch.out) cache_put(off, std::move(pg));
    }

    // Names a new head of the free list, when it differs from the one in the header; a failure only
    // loses the pages.
    void set_free_head(std::uint32_t head, std::uint32_t in_header) {
        std::uint8_t b[4];
        put32(b, head);
        if (head != in_header && write_at(fd, b, 4, 8)) free_head = head;
    }

    // Descends to the leaf where the entry (key of kl bytes, record number) goes; false when it is there
    // already, or with the unique flag when its key is.
    bool find_place(const std::uint8_t* k, std::uint32_t recno, Cursor& path) {
        Probe p{k, static_cast<std::size_t>(kl), recno, 0};
        if (hdr.unique) {
            Cursor c;
            Probe any{k, static_cast<std::size_t>(kl), 0, 0};
            if (find_ge(c, any, false) && std::memcmp(entry(c) + 8, k, kl) == 0) return false;
        }
        path.clear();
        std::uint32_t off = root;
        for (;;) {
            too_deep(path.size());
            const Page& pg = page(off);
            int i = search(pg, p, false);
            if (i < count(pg) && cmp(item(pg, i), p) == 0) return false;  // already there
            path.push_back({off, i});
            if (pg.leaf) {
                leaf_at(path.size() - 1);
                return true;
            }
            off = child(pg, i);
        }
    }

    // The page that takes the place of page `old` in a change: a page that the change made itself is
    // written over (a batch changes its pages as often as it likes before they are written); any other
    // gets a new place and is replaced.
    std::uint32_t replace(Change& ch, std::uint32_t old, const Node& nd) {
        if (!ch.made.empty()) {
            auto it = ch.made.find(old);
            if (it != ch.made.end()) {
                encode(nd, *it->second);
                return old;
            }
        }
        ch.freed.push_back(old);
        return put(ch, nd);
    }

    // Puts the item into the leaf at the end of `path` (found by find_place in the tree of `top`), splitting
    // the pages that overflow up to the root; returns the root of the changed tree.
    std::uint32_t add(Change& ch, const Cursor& path, const std::uint8_t* it, std::uint32_t top) {
        const int depth = static_cast<int>(path.size()) - 1;
        if (!ch.made.empty()) {
            // A leaf that the batch made and that has room takes the item where it stands: its slots lie in
            // order (see encode), so the later ones and the rightmost child move up by one.
            auto at = ch.made.find(path[depth].off);
            if (at != ch.made.end() && count(*at->second) < m) {
                std::uint8_t* b = at->second->b;
                const int n = count(*at->second), i = path[depth].idx;
                std::uint8_t* slot = b + slots + i * isz;
                std::memmove(slot + isz, slot, static_cast<std::size_t>(n + 1 - i) * isz);
                std::memcpy(slot, it, isz);
                put16(b, n + 1);
                return top;
            }
        }
        Node cur_node = decode(page(path[depth].off));
        cur_node.insert(path[depth].idx, it);
        bool split = false;
        std::uint32_t left = 0, right = 0;
        std::vector<std::uint8_t> sep(isz);
        for (int d = depth; d >= 0; --d) {
            if (d < depth) {
                cur_node = decode(page(path[d].off));
                int i = path[d].idx;
                if (split) {
                    put32(sep.data(), left);
                    cur_node.insert(i, sep.data());
                    cur_node.set_child(i + 1, right);
                } else {
                    cur_node.set_child(i, left);
                }
            }
            const std::uint32_t old = path[d].off;
            if (cur_node.n() <= m) {
                left = replace(ch, old, cur_node);
                split = false;
                // A page written over in place: the pages above it name it already.
                if (left == old) return top;
                continue;
            }
            // Too full: the middle item goes up between the two halves.
            int mid = cur_node.n() / 2;
            Node l{isz, cur_node.leaf, {}, cur_node.child(mid)};
            l.append(cur_node, 0, mid);
            Node r{isz, cur_node.leaf, {}, cur_node.right};
            r.append(cur_node, mid + 1, cur_node.n());
            std::memcpy(sep.data(), cur_node.at(mid), isz);
            left = replace(ch, old, l);
            right = put(ch, r);
            split = true;
        }
        if (!split) return left;
        Node root_node{isz, false, {}, right};
        put32(sep.data(), left);
        root_node.insert(0, sep.data());
        return put(ch, root_node);
    }

    // A leaf item of the entry (into ibuf).
    const std::uint8_t* new_item(const std::uint8_t* k, std::uint32_t recno) {
        ibuf.resize(isz);
        put32(ibuf.data(), 0);
        put32(ibuf.data() + 4, recno);
        std::memcpy(ibuf.data() + 8, k, kl);
        return ibuf.data();
    }
    std::vector<std::uint8_t> ibuf;

    void insert(std::string_view key, std::uint32_t recno) {
        const std::uint8_t* k = full_key(key);
        Cursor path;
        if (!find_place(k, recno, path)) return;
        Change ch(*this, 2 * static_cast<int>(path.size()) + 1);
        commit(ch, add(ch, path, new_item(k, recno), root));
    }

    // Adds many entries as one change: every page that they touch is written once, then one header write
    // commits them all. Until then the tree of the file is the one before the batch.
    void insert_many(std::vector<std::pair<std::string, std::uint32_t>>& entries) {
        // In key order the entries that go into one page come one after another. The entries are sorted by
        // their first 8 key bytes (most comparisons end there), the rest of the key and the record number.
        struct Ord {
            std::uint64_t pre;
            std::uint32_t i;
        };
        std::vector<Ord> ord(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::string& key = entries[i].first;
            key.resize(static_cast<std::size_t>(kl), ' ');
            std::uint64_t pre = 0;
            for (int b = 0; b < 8; ++b) pre = pre << 8 | (b < kl ? static_cast<std::uint8_t>(key[b]) : 0);
            ord[i] = {pre, static_cast<std::uint32_t>(i)};
        }
        auto less = [&](const Ord& a, const Ord& b) {
            if (a.pre != b.pre) return a.pre < b.pre;
            const auto& ea = entries[a.i];
            const auto& eb = entries[b.i];
            const int c = std::memcmp(ea.first.data(), eb.first.data(), static_cast<std::size_t>(kl));
            return c != 0 ? c < 0 : ea.second < eb.second;
        };
        if (!std::is_sorted(ord.begin(), ord.end(), less)) std::sort(ord.begin(), ord.end(), less);
        // Spare pages in rising order, so that the batch's pages lie in runs that are written at once.
        std::sort(spare.begin(), spare.end(), std::greater<>());
        // As many pages as the entries are likely to need: the batch takes more, when it needs them, from the
        // spare pages and the end of the file (not from the free list, which only a header write can shorten).
        Change ch(*this, static_cast<int>(std::min<std::size_t>(2 * entries.size() + 16, kSpareMax)));
        std::sort(ch.pool.begin(), ch.pool.end());
        ch.batch = true;
        batching = &ch;
        struct Done {
            Impl& x;
            ~Done() { x.batching = nullptr; }
        } done{*this};
        const std::uint32_t was_root = root;
        try {
            Cursor path;
            for (const Ord& o : ord) {
                const auto& [key, recno] = entries[o.i];
                const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
                if (!find_place(k, recno, path)) continue;
                root = add(ch, path, new_item(k, recno), root);
                height = 0;  // a split of the root makes the tree deeper
            }
            if (ch.out.empty()) return;
            batching = nullptr;
            commit(ch, root);
        } catch (...) {
            root = was_root;
            ch.made.clear();
            cur.clear();
            height = 0;
            throw;
        }
    }

    bool remove(std::string_view key, std::uint32_t recno) {
        const std::uint8_t* k = full_key(key);
        Probe p{k, static_cast<std::size_t>(kl), recno, 0};
        Cursor path;
        int found = -1;
        std::uint32_t off = root;
        for (;;) {
            too_deep(path.size());
            const Page& pg = page(off);
            int i = search(pg, p, false);
            path.push_back({off, i});
            bool hit = i < count(pg) && cmp(item(pg, i), p) == 0;
            if (pg.leaf) leaf_at(path.size() - 1);
            if (hit) {
                found = static_cast<int>(path.size()) - 1;
                if (!pg.leaf) descend_edge(path, child(pg, i), true);  // to the predecessor
                break;
            }
            if (pg.leaf) return false;
            off = child(pg, i);
        }

        const int depth = static_cast<int>(path.size()) - 1;
        Node cur_node = decode(page(path[depth].off));
        std::vector<std::uint8_t> repl;  // the predecessor that takes the place of an entry of an inner page
        if (found == depth) {
            cur_node.erase(path[depth].idx);
        } else {
            if (cur_node.n() == 0) corrupt("пустая страница"_cp);
            repl.assign(cur_node.at(cur_node.n() - 1) + 4, cur_node.at(cur_node.n() - 1) + isz);
            cur_node.erase(cur_node.n() - 1);
        }

        Change ch(*this, 2 * (depth + 1) + 1);
        ch.freed.push_back(path[depth].off);
        const int min_fill = m / 2;
        for (int d = depth; d > 0; --d) {
            Node par = decode(page(path[d - 1].off));
            if (d - 1 == found) std::memcpy(par.at(path[found].idx) + 4, repl.data(), repl.size());
            ch.freed.push_back(path[d - 1].off);
            int ci = path[d - 1].idx;
            if (cur_node.n() >= min_fill || par.n() == 0) {
                par.set_child(ci, put(ch, cur_node));
                cur_node = std::move(par);
                continue;
            }
            // Too empty: join with a neighbour, or share the items of both evenly.
            bool from_left = ci > 0;
            int k_sep = from_left ? ci - 1 : ci;
            std::uint32_t sib_off = par.child(from_left ? ci - 1 : ci + 1);
            Node sib = decode(page(sib_off));
            if (sib.leaf != cur_node.leaf) corrupt("листья на разной глубине"_cp);
            ch.freed.push_back(sib_off);
            const Node& a = from_left ? sib : cur_node;
            const Node& b = from_left ? cur_node : sib;
            Node all{isz, a.leaf, {}, b.right};
            all.append(a, 0, a.n());
            all.insert(all.n(), par.at(k_sep));
            all.set_child(all.n() - 1, a.right);
            all.append(b, 0, b.n());
            if (all.n() <= m) {
                par.erase(k_sep);
                par.set_child(k_sep, put(ch, all));
            } else {
                int h = all.n() / 2;
                Node l{isz, all.leaf, {}, all.child(h)};
                l.append(all, 0, h);
                Node r{isz, all.leaf, {}, all.right};
                r.append(all, h + 1, all.n());
                std::memcpy(par.at(k_sep) + 4, all.at(h) + 4, isz - 4);
                par.set_child(k_sep, put(ch, l));
                par.set_child(k_sep + 1, put(ch, r));
            }
            cur_node = std::move(par);
        }
        // An inner root left without items gives way to its only child.
        std::uint32_t new_root = (cur_node.n() == 0 && !cur_node.leaf) ? cur_node.right : put(ch, cur_node);
        commit(ch, new_root);
        return true;
    }
};

// ---- building ----
//
// The entries are sorted in runs of bounded size. When they all fit in one run, the tree is written from
// memory; otherwise every run is sorted and written to a scratch file beside the index, and the runs are
// merged twice: once to count the entries that stay, once to write the tree (entries given in rising record
// order, each once, all stay: they are merged once). Either way the tree is the same for the same entries.

namespace {

std::size_t g_run_bytes = std::size_t(32) << 20;  // keys and sort records of one run

struct SortRec {
    std::uint64_t pre;  // the first 8 key bytes, big-endian: most comparisons end here
    std::uint32_t recno;
    std::uint32_t idx;  // entry number in the key buffer
};

// The sorted entries, one at a time, each (key, record number) once.
class EntrySource {
public:
    virtual ~EntrySource() = default;
    // The next entry; the key stays valid until the following call.
    virtual void next(const char*& key, std::uint32_t& recno) = 0;
};

// Writes a tree of sorted entries bottom-up: every subtree gets an even share of the entries, so that all
// leaves lie at one depth and pages are filled alike.
struct Builder {
    Builder(int fd, const std::string& file, int kl, EntrySource& src)
        : fd(fd), file(file), kl(kl), isz(kl + 8), m(max_items(kl)), slots(2 + 2 * (m + 1)), src(src) {}

    int fd;
    const std::string& file;
    int kl, isz, m, slots;
    EntrySource& src;
    std::vector<std::uint64_t> cap;  // cap[h]: entries that h full levels hold
    std::uint64_t off = kPage;       // offset of the next page
    // The pages not yet written, a megabyte at a time: a large build's buffer lies in a huge page (one fault
    // instead of 256; see sys::HugeAllocator), a small build's grows as it needs.
    std::vector<std::uint8_t, sys::HugeAllocator<std::uint8_t>> buf;
    std::uint64_t buf_at = kPage;

    std::vector<std::uint8_t> blank;  // an empty page with its slot offsets

    std::uint8_t* new_page() {
        if (blank.empty()) {
            blank.assign(kPage, 0);
            for (int i = 0; i <= m; ++i) put16(blank.data() + 2 + 2 * i, slots + i * isz);
        }
        // Grown, then filled with one copy (see sys::HugeAllocator).
        const std::size_t at = buf.size();
        buf.resize(at + kPage);
        std::memcpy(buf.data() + at, blank.data(), kPage);
        return buf.data() + at;
    }
    void put_item(std::uint8_t* b, int i, std::uint32_t child, std::uint32_t recno, const char* key) {
        std::uint8_t* p = b + slots + i * isz;
        put32(p, child);
        put32(p + 4, recno);
        std::memcpy(p + 8, key, kl);
    }
    std::uint32_t finish(std::uint8_t* b, int n, std::uint32_t right) {
        put16(b, n);
        put32(b + slots + n * isz, right);
        if (off + kPage > 0xFFFFFFFFull) fail(sys::EG_LIMIT, 0, file, "Индексный файл слишком велик"_cp);
        std::uint32_t at = static_cast<std::uint32_t>(off);
        off += kPage;
        if (buf.size() >= (1u << 20)) flush();
        return at;
    }
    void flush() {
        if (!buf.empty() && !write_at(fd, buf.data(), buf.size(), static_cast<off_t>(buf_at)))
            fail(sys::EG_WRITE, errno, file, "Ошибка записи индексного файла"_cp);
        buf_at += buf.size();
        buf.clear();
    }

    std::uint32_t build(std::uint64_t cnt, int h) {
        const char* key = nullptr;
        std::uint32_t recno = 0;
        if (h == 1) {
            // The page is filled in place: no other page is begun before it is finished.
            std::uint8_t* b = new_page();
            for (std::uint64_t i = 0; i < cnt; ++i) {
                src.next(key, recno);
                put_item(b, static_cast<int>(i), 0, recno, key);
            }
            return finish(b, static_cast<int>(cnt), 0);
        }
        const std::uint64_t sub = cap[h - 1];
        const std::uint64_t c = std::max<std::uint64_t>(2, (cnt + 1 + sub) / (sub + 1));
        if (cnt + 1 < c || c > static_cast<std::uint64_t>(m) + 1) throw std::logic_error("ntx: bad tree shape");
        const std::uint64_t rest = cnt - (c - 1), base = rest / c, extra = rest % c;
        struct Sep {
            std::string key;
            std::uint32_t recno, child;
        };
        std::vector<Sep> seps;
        std::uint32_t last = 0;
        for (std::uint64_t j = 0; j < c; ++j) {
            std::uint32_t child = build(base + (j < extra ? 1 : 0), h - 1);
            if (j + 1 < c) {
                src.next(key, recno);
                seps.push_back({std::string(key, static_cast<std::size_t>(kl)), recno, child});
            } else {
                last = child;
            }
        }
        std::uint8_t* b = new_page();
        for (std::size_t i = 0; i < seps.size(); ++i)
            put_item(b, static_cast<int>(i), seps[i].child, seps[i].recno, seps[i].key.data());
        return finish(b, static_cast<int>(seps.size()), last);
    }
};

// A file that is removed when the build ends, whether it completed or not.
struct TempFile {
    std::string name;
    int fd = -1;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!name.empty()) ::unlink(name.c_str());
    }
};

// Creates a new file named after `path` with `ext`, beside it.
void make_temp(TempFile& tmp, const std::string& path, const char* ext) {
    for (int attempt = 0; tmp.fd < 0; ++attempt) {
        std::string name = path + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ext;
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            tmp.fd = fd;
            tmp.name = name;
        } else if (errno != EEXIST || attempt > 100) {
            fail(sys::EG_CREATE, errno, path, "Не удается создать индексный файл"_cp, true);
        }
    }
}

// One run of entries in memory: collected, sorted, repeated entries dropped.
struct Run {
    int kl = 0;
    bool unique = false;
    // The entries a run holds at most. A run takes room for a few entries first and, once it has more, room
    // for all it may hold at once (see grow).
    std::size_t bound = 0;
    std::vector<char, sys::HugeAllocator<char>> keys;
    std::vector<SortRec, sys::HugeAllocator<SortRec>> recs;
    int skip = 0;  // bytes that every key of the run begins with: `pre` holds the 8 after them

    const char* key(const SortRec& r) const { return keys.data() + static_cast<std::size_t>(r.idx) * kl; }
    int cmp(const SortRec& a, const SortRec& b) const {
        if (a.pre != b.pre) return a.pre < b.pre ? -1 : 1;
        const int from = skip + 8;
        return kl > from ? std::memcmp(key(a) + from, key(b) + from, static_cast<std::size_t>(kl - from)) : 0;
    }
    std::uint64_t prefix(const char* k) const {
        if (skip + 8 <= kl) {
            std::uint64_t w;
            std::memcpy(&w, k + skip, 8);
            if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
            return w;
        }
        std::uint64_t pre = 0;
        for (int i = skip; i < skip + 8; ++i) pre = pre << 8 | (i < kl ? static_cast<std::uint8_t>(k[i]) : 0);
        return pre;
    }
    void add(std::string_view k, std::uint32_t recno) {
        if (recs.size() == recs.capacity()) grow();
        // The key padded with blanks to its length; grown, then filled with one copy (see sys::HugeAllocator).
        const std::size_t at = keys.size(), n = std::min<std::size_t>(k.size(), kl);
        keys.resize(at + kl);
        std::memcpy(keys.data() + at, k.data(), n);
        if (n < static_cast<std::size_t>(kl)) std::memset(keys.data() + at + n, ' ', kl - n);
        recs.push_back({prefix(keys.data() + at), recno, static_cast<std::uint32_t>(recs.size())});
    }
    // Room for the first entries of a run; a small build touches no more memory than they take.
    void reserve_first() {
        constexpr std::size_t kFirst = 1024;
        recs.reserve(std::min(bound, kFirst));
        keys.reserve(recs.capacity() * static_cast<std::size_t>(kl));
    }
    // Room for the whole run at once, so that it never grows by doubling past its bound (pages not yet
    // filled take no memory); from a megabyte on in huge pages, where a large build faults once per 2 MB it
    // fills instead of once per 4 KB page (a fault costs about 10 µs on a virtual machine).
    void grow() {
        recs.reserve(std::max(bound, recs.size() + 1));
        keys.reserve(recs.capacity() * static_cast<std::size_t>(kl));
    }
    // Keys that begin alike (blank numbers, one code) are compared from where they differ: the bytes every
    // key of the run shares decide no order, so the prefix is taken after them.
    void pass_common() {
        if (recs.empty()) return;
        const char* first = key(recs.front());
        int common = kl;
        for (const SortRec& r : recs) {
            const char* k = key(r);
            int i = 0;
            while (i + 8 <= common && std::memcmp(first + i, k + i, 8) == 0) i += 8;
            while (i < common && first[i] == k[i]) ++i;
            if ((common = i) <= skip) return;
        }
        skip = common;
        for (SortRec& r : recs) r.pre = prefix(key(r));
    }
    // A repeated entry is kept once; with the unique flag only the first record of each key is kept.
    void sort() {
        pass_common();
        std::sort(recs.begin(), recs.end(), [&](const SortRec& a, const SortRec& b) {
            int r = cmp(a, b);
            return r ? r < 0 : a.recno < b.recno;
        });
        std::size_t n = 0;
        for (std::size_t i = 0; i < recs.size(); ++i) {
            if (n > 0 && cmp(recs[n - 1], recs[i]) == 0 && (unique || recs[n - 1].recno == recs[i].recno)) continue;
            recs[n++] = recs[i];
        }
        recs.resize(n);
    }
    void clear() {
        keys.clear();
        recs.clear();
        skip = 0;
    }
};

class MemorySource : public EntrySource {
public:
    explicit MemorySource(const Run& run) : run_(run) {}
    void next(const char*& key, std::uint32_t& recno) override {
        const SortRec& r = run_.recs.at(at_++);
        key = run_.key(r);
        recno = r.recno;
    }

private:
    const Run& run_;
    std::size_t at_ = 0;
};

// Sorted runs in a scratch file, each entry as 4 bytes record number and the key bytes.
class SpilledRuns : public EntrySource {
public:
    SpilledRuns(const std::string& path, int kl, bool unique) : path_(path), kl_(kl), esz_(kl + 4), unique_(unique) {
        make_temp(file_, path, ".run");
        // Nobody else needs its name: a build killed midway leaves nothing behind.
        ::unlink(file_.name.c_str());
        file_.name.clear();
    }

    void spill(const Run& run) {
        // Blocks of whole entries, each filled in place.
        const std::size_t per_block = (kBlock + esz_ - 1) / esz_;  // a megabyte and more: in a huge page
        std::vector<char, sys::HugeAllocator<char>> out(std::min(per_block, run.recs.size()) * esz_);
        Reader r;
        r.at = end_;
        std::size_t n = 0;
        for (const SortRec& e : run.recs) {
            char* p = out.data() + n * esz_;
            put32(reinterpret_cast<std::uint8_t*>(p), e.recno);
            std::memcpy(p + 4, run.key(e), static_cast<std::size_t>(kl_));
            if (++n == per_block) {
                write(out.data(), n * esz_);
                n = 0;
            }
        }
        write(out.data(), n * esz_);
        r.end = end_;
        if (r.end > r.at) runs_.push_back(r);
    }

    // The entries of all runs (repeated ones within a run already dropped).
    std::uint64_t entries() const { return end_ / esz_; }

    // Starts a merge of every run (again from the beginning).
    void start() {
        const std::size_t per = std::clamp<std::size_t>(g_run_bytes / std::max<std::size_t>(1, runs_.size()),
                                                        16 << 10, kBlock);
        heap_.clear();
        // The runs' buffers lie one after another in one block: in huge pages once it passes a megabyte.
        const std::size_t each = std::max(per / esz_, std::size_t(1)) * esz_;
        bufs_.resize(each * runs_.size());
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            Reader& r = runs_[i];
            r.pos = r.at;
            r.buf = std::span<char>(bufs_.data() + i * each, each);
            r.have = r.used = 0;
            fill(r);
            heap_.push_back(i);
        }
        std::make_heap(heap_.begin(), heap_.end(), greater());
        last_ = nullptr;
    }

    // The next entry of the merge, false at the end; repeated entries are dropped as within a run.
    bool take(const char*& key, std::uint32_t& recno) {
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end(), greater());
            Reader& r = runs_[heap_.back()];
            const char* e = r.buf.data() + r.used;
            std::uint32_t rn = get32(reinterpret_cast<const std::uint8_t*>(e));
            const bool drop = last_ && (unique_ || get32(reinterpret_cast<const std::uint8_t*>(last_)) == rn) &&
                              std::memcmp(last_ + 4, e + 4, kl_) == 0;
            // The entry kept last is read where it lies until its run's buffer is filled again.
            if (!drop) last_ = e;
            r.used += esz_;
            if (r.used == r.have) {
                if (!std::less<const char*>()(last_, r.buf.data()) &&
                    std::less<const char*>()(last_, r.buf.data() + r.buf.size())) {
                    kept_.assign(last_, last_ + esz_);
                    last_ = kept_.data();
                }
                if (fill(r))
                    std::push_heap(heap_.begin(), heap_.end(), greater());
                else
                    heap_.pop_back();
            } else {
                std::push_heap(heap_.begin(), heap_.end(), greater());
            }
            if (drop) continue;
            key = last_ + 4;
            recno = rn;
            return true;
        }
        return false;
    }

    void next(const char*& key, std::uint32_t& recno) override {
        if (!take(key, recno)) throw std::logic_error("ntx: merge ended early");
    }

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 20;

    struct Reader {
        std::uint64_t at = 0, end = 0;  // the run's bytes in the file
        std::uint64_t pos = 0;          // the next byte to read
        std::span<char> buf;  // in bufs_
        std::size_t have = 0, used = 0;
    };

    void write(const char* data, std::size_t size) {
        if (size == 0) return;
        if (!write_at(file_.fd, data, size, static_cast<off_t>(end_)))
            fail(sys::EG_WRITE, errno, path_, "Ошибка записи индексного файла"_cp);
        end_ += size;
    }

    bool fill(Reader& r) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(r.buf.size(), r.end - r.pos));
        if (n == 0) return false;
        ssize_t got = read_at(file_.fd, r.buf.data(), n, static_cast<off_t>(r.pos));
        if (got != static_cast<ssize_t>(n)) fail(sys::EG_READ, errno, path_, "Ошибка чтения индексного файла"_cp);
        r.pos += n;
        r.have = n;
        r.used = 0;
        return true;
    }

    // Orders run numbers by their current entries: (key, record number), then the run (for a stable merge).
    bool after(std::size_t a, std::size_t b) const {
        const char* x = runs_[a].buf.data() + runs_[a].used;
        const char* y = runs_[b].buf.data() + runs_[b].used;
        int c = std::memcmp(x + 4, y + 4, kl_);
        if (c) return c > 0;
        std::uint32_t rx = get32(reinterpret_cast<const std::uint8_t*>(x));
        std::uint32_t ry = get32(reinterpret_cast<const std::uint8_t*>(y));
        if (rx != ry) return rx > ry;
        return a > b;
    }
    struct Greater {
        const SpilledRuns* s;
        bool operator()(std::size_t a, std::size_t b) const { return s->after(a, b); }
    };
    Greater greater() const { return Greater{this}; }

    const std::string& path_;
    int kl_;
    std::size_t esz_;
    bool unique_;
    TempFile file_;
    std::uint64_t end_ = 0;
    std::vector<Reader> runs_;
    std::vector<char, sys::HugeAllocator<char>> bufs_;
    std::vector<std::size_t> heap_;
    const char* last_ = nullptr;  // the entry taken last: in a run's buffer or in kept_
    std::string kept_;
};

}  // namespace

std::size_t Ntx::set_build_run_bytes(std::size_t bytes) {
    std::size_t was = g_run_bytes;
    g_run_bytes = bytes ? bytes : std::size_t(32) << 20;
    return was;
}

namespace {

// The entries of one new index: collected in runs of bounded size (spilled to a scratch file once there is
// more than one), then written as a tree into a new file that takes the target's place.
class Collector {
public:
    // `budget`: the bytes of keys and sort records that one run of this order may take.
    Collector(const std::string& path, const Ntx::Header& header, std::size_t budget)
        : path_(path), header_(header) {
        const int kl = header.key_len;
        if (kl < 1 || kl > kMaxKey || header.key_expr.size() >= kExprField ||
            header.key_expr.find('\0') != std::string::npos)
            fail(sys::EG_ARG, 0, path, "Неверные параметры индекса"_cp);
        per_run_ = std::max<std::size_t>(1, budget / (static_cast<std::size_t>(kl) + sizeof(SortRec)));
        run_.kl = kl;
        run_.unique = header.unique;
        run_.bound = per_run_;
        run_.reserve_first();
    }

    void add(std::string_view key, std::uint32_t recno) {
        if (recno == 0) fail(sys::EG_ARG, 0, path_, "Нулевой номер записи в индексе"_cp);
        rising_ = rising_ && recno > last_recno_;
        last_recno_ = recno;
        if (run_.recs.size() == per_run_) {
            if (!spilled_) spilled_ = std::make_unique<SpilledRuns>(path_, run_.kl, header_.unique);
            run_.sort();
            spilled_->spill(run_);
            run_.clear();
        }
        run_.add(key, recno);
    }

    void finish() {
        const std::string& path = path_;
        const int kl = header_.key_len;
        const int isz = kl + 8, m = max_items(kl);
        run_.sort();
        std::uint64_t n = run_.recs.size();
        MemorySource memory(run_);
        EntrySource* source = &memory;
        if (spilled_) {
            spilled_->spill(run_);
            run_ = Run();
            if (rising_ && !header_.unique) {
                // Every record number came once: no two runs share an entry, and the merge keeps them all.
                n = spilled_->entries();
            } else {
                spilled_->start();
                const char* k = nullptr;
                std::uint32_t recno = 0;
                n = 0;
                while (spilled_->take(k, recno)) ++n;
            }
            spilled_->start();
            source = spilled_.get();
        }

        // Write the tree into a new file beside the target, then put it in the target's place.
        TempFile tmp;
        make_temp(tmp, path, ".tmp");
        Builder bld(tmp.fd, path, kl, *source);
        bld.cap.push_back(0);
        while (bld.cap.back() < n) {
            std::uint64_t c = bld.cap.back();
            bld.cap.push_back(c > (UINT64_MAX - m) / (m + 1) ? UINT64_MAX : c * (m + 1) + m);
        }
        const int height = std::max<int>(1, static_cast<int>(bld.cap.size()) - 1);
        // A tree of a megabyte and more fills its buffer whole: room for it at once (in a huge page).
        if (n * static_cast<std::uint64_t>(isz) >= sys::kHugeFrom) bld.buf.reserve((1u << 20) + kPage);
        std::uint32_t root = bld.build(n, height);
        bld.flush();
        spilled_.reset();
        run_ = Run();

        std::uint8_t h[kPage] = {};
        put16(h, 6);
        put16(h + 2, 1);
        put32(h + 4, root);
        put16(h + 12, isz);
        put16(h + 14, kl);
        put16(h + 16, static_cast<unsigned>(header_.key_dec));
        put16(h + 18, m);
        put16(h + 20, m / 2);
        std::memcpy(h + 22, header_.key_expr.data(), header_.key_expr.size());
        h[278] = header_.unique ? 1 : 0;
        if (!write_at(tmp.fd, h, kPage, 0)) fail(sys::EG_WRITE, errno, path, "Ошибка записи индексного файла"_cp);
        int fd = tmp.fd;
        tmp.fd = -1;
        if (::close(fd) != 0) fail(sys::EG_WRITE, errno, path, "Ошибка записи индексного файла"_cp);
        if (::rename(tmp.name.c_str(), path.c_str()) != 0)
            fail(sys::EG_CREATE, errno, path, "Не удается создать индексный файл"_cp, true);
        tmp.name.clear();
    }

private:
    std::string path_;
    Ntx::Header header_;
    std::size_t per_run_ = 0;
    // The record numbers came in rising order (each once) so far.
    bool rising_ = true;
    std::uint32_t last_recno_ = 0;
    Run run_;
    std::unique_ptr<SpilledRuns> spilled_;
};

}  // namespace

std::unique_ptr<Ntx> Ntx::create(const std::string& path, const Header& header, const Feeder& feed) {
    Collector c(path, header, g_run_bytes);
    std::string key;
    std::uint32_t recno = 0;
    while (feed(key, recno)) c.add(key, recno);
    c.finish();
    return open(path, false, true);
}

struct Ntx::ManyBuild::Impl {
    std::vector<std::unique_ptr<Collector>> cs;
};

Ntx::ManyBuild::ManyBuild(const std::vector<Target>& targets) : impl_(std::make_unique<Impl>()) {
    impl_->cs.reserve(targets.size());
    // The orders built together share the memory bound of one build.
    const std::size_t budget = g_run_bytes / std::max<std::size_t>(1, targets.size());
    for (const Target& t : targets) impl_->cs.push_back(std::make_unique<Collector>(t.path, t.header, budget));
}

Ntx::ManyBuild::~ManyBuild() = default;

void Ntx::ManyBuild::add(const std::vector<std::string>& keys, std::uint32_t recno) {
    for (std::size_t i = 0; i < impl_->cs.size(); ++i) impl_->cs[i]->add(keys[i], recno);
}

void Ntx::ManyBuild::add(const std::vector<std::string_view>& keys, std::uint32_t recno) {
    for (std::size_t i = 0; i < impl_->cs.size(); ++i) impl_->cs[i]->add(keys[i], recno);
}

void Ntx::ManyBuild::finish() {
    // Each file takes its target's place as soon as it is whole, and its memory is given back.
    for (auto& c : impl_->cs) {
        c->finish();
        c.reset();
    }
}

void Ntx::create_many(const std::vector<Target>& targets, const ManyFeeder& feed) {
    ManyBuild build(targets);
    std::vector<std::string> keys(targets.size());
    std::uint32_t recno = 0;
    while (feed(keys, recno)) build.add(keys, recno);
    build.finish();
}

// ---- the handle ----

Ntx::Ntx(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Ntx::~Ntx() = default;

std::unique_ptr<Ntx> Ntx::open(const std::string& path, bool readonly, bool shared) {
    auto x = std::make_unique<Impl>();
    x->path = path;
    x->readonly = readonly;
    x->shared = shared;
    x->fd = ::open(path.c_str(), (readonly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (x->fd < 0) fail(sys::EG_OPEN, errno, path, "Не удается открыть индексный файл"_cp, true);
    x->write_count = writes::attach(x->fd);
    x->read_header();
    if (shared) {
        Impl::Lock lk(*x, false);  // reads the current root under the lock
    }
    return std::unique_ptr<Ntx>(new Ntx(std::move(x)));
}

void Ntx::hold_reads(bool on) {
    Impl& x = *impl_;
    if (!on || !x.shared || !x.write_count) {
        x.end_hold();
        return;
    }
    if (x.held) return;
    x.held = true;
    x.held_whole = false;
    x.held_writes = *x.write_count;
}

const Ntx::Header& Ntx::header() const { return impl_->hdr; }
const std::string& Ntx::path() const { return impl_->path; }

bool Ntx::replaced() const {
    const Impl& x = *impl_;
    struct stat st;
    if (::stat(x.path.c_str(), &st) != 0) return false;
    return st.st_dev != x.dev || st.st_ino != x.ino;
}

void Ntx::insert(std::string_view key, std::uint32_t recno) {
    Impl& x = *impl_;
    x.check_writable();
    if (recno == 0) fail(sys::EG_ARG, 0, x.path, "Нулевой номер записи в индексе"_cp);
    Impl::Lock lk(x, true);
    x.insert(key, recno);
}

void Ntx::insert_many(std::vector<std::pair<std::string, std::uint32_t>>& entries) {
    Impl& x = *impl_;
    x.check_writable();
    for (const auto& e : entries)
        if (e.second == 0) fail(sys::EG_ARG, 0, x.path, "Нулевой номер записи в индексе"_cp);
    if (entries.empty()) return;
    Impl::Lock lk(x, true);
    x.insert_many(entries);
}

bool Ntx::remove(std::string_view key, std::uint32_t recno) {
    Impl& x = *impl_;
    x.check_writable();
    Impl::Lock lk(x, true);
    return x.remove(key, recno);
}

Ntx::Pos Ntx::first() {
    Impl& x = *impl_;
    Impl::Lock lk(x, false);
    Probe p;
    p.inf = -1;
    return x.result(x.find_ge(x.cur, p, false));
}

Ntx::Pos Ntx::last() {
    Impl& x = *impl_;
    Impl::Lock lk(x, false);
    Probe p;
    p.inf = 1;
    return x.result(x.find_lt(x.cur, p));
}

Ntx::Pos Ntx::seek(std::string_view key, bool soft) {
    Pos out;
    seek(key, soft, out);
    return out;
}

void Ntx::seek(std::string_view key, bool soft, Pos& out) {
    Impl& x = *impl_;
    Impl::Lock lk(x, false);
    key = key.substr(0, x.kl);
    Probe p{reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), 0, 0};
    bool ok = x.find_ge(x.cur, p, false);
    if (ok && !soft && !key.empty() && std::memcmp(x.entry(x.cur) + 8, key.data(), key.size()) != 0) ok = false;
    if (!ok) {
        x.cur.clear();
        out.key.clear();
        out.recno = 0;
        return;
    }
    const std::uint8_t* e = x.entry(x.cur);
    out.key.assign(reinterpret_cast<const char*>(e + 8), static_cast<std::size_t>(x.kl));
    out.recno = get32(e + 4);
}

Ntx::Pos Ntx::lower_bound(std::string_view key, std::uint32_t recno) {
    Impl& x = *impl_;
    Impl::Lock lk(x, false);
    Probe p{x.full_key(key), static_cast<std::size_t>(x.kl), recno, 0};
    return x.result(x.find_ge(x.cur, p, false));
}

Ntx::Pos Ntx::next(const Pos& pos) {
    Pos out;
    next(pos, out);
    return out;
}

Ntx::Pos Ntx::prev(const Pos& pos) {
    Pos out;
    prev(pos, out);
    return out;
}

// Stands x.cur on the entry after the valid position `pos` ((key, recno) greater); false at the end of the order.
static bool stand_after(Ntx::Impl& x, const Ntx::Pos& pos) {
    Probe p{x.full_key(pos.key), static_cast<std::size_t>(x.kl), pos.recno, 0};
    if (!x.at(p)) return x.find_ge(x.cur, p, true);
    const bool ok = x.step_next(x.cur);
    if (ok && Ntx::Impl::cmp(x.entry(x.cur), p) <= 0) x.corrupt("нарушен порядок ключей"_cp);
    return ok;
}

void Ntx::next(const Pos& pos, Pos& out) {
    Impl& x = *impl_;
    Impl::Lock lk(x, false);
    if (!pos.valid()) {
        out = Pos{};
        return;
    }
    const bool ok = stand_after(x, pos);
    x.result_into(ok, out);
}

void Ntx::prev(const Pos& pos, Pos& out) {
    Impl& x = *impl_;
    Impl::Lock lk(x, false);
    if (!pos.valid()) {
        out = Pos{};
        return;
    }
    Probe p{x.full_key(pos.key), static_cast<std::size_t>(x.kl), pos.recno, 0};
    bool ok;
    if (x.at(p)) {
        ok = x.step_prev(x.cur);
        if (ok && Impl::cmp(x.entry(x.cur), p) >= 0) x.corrupt("нарушен порядок ключей"_cp);
    } else {
        ok = x.find_lt(x.cur, p);
    }
    x.result_into(ok, out);
}

void Ntx::run_after(const Pos& pos, std::size_t max, Run& out) {
    Impl& x = *impl_;
    Impl::Lock lk(x, false);
    if (!pos.valid()) {
        x.take_run(x.cur, false, max, out);
        return;
    }
    const bool ok = stand_after(x, pos);
    x.take_run(x.cur, ok, max, out);
}

void Ntx::run_from(std::string_view key, std::size_t max, Run& out) {
    Impl& x = *impl_;
    Impl::Lock lk(x, false);
    key = key.substr(0, x.kl);
    Probe p{reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), 0, 0};
    x.take_run(x.cur, x.find_ge(x.cur, p, false), max, out);
}

bool Ntx::holds(const Pos& pos, const std::function<void()>& then) {
    Impl& x = *impl_;
    Impl::Lock lk(x, false);
    bool in = false;
    if (pos.valid()) {
        Probe p{x.full_key(pos.key), static_cast<std::size_t>(x.kl), pos.recno, 0};
        in = x.find_ge(x.cur, p, false) && Impl::cmp(x.entry(x.cur), p) == 0;
        if (!in) x.cur.clear();
    }
    if (then) then();
    return in;
}

std::uint64_t Ntx::local_writes() const { return impl_->write_count ? *impl_->write_count : 0; }

void Ntx::scan(const std::function<bool(std::string_view key, std::uint32_t recno)>& visit) {
    Impl& x = *impl_;
    Impl::Lock lk(x, false);
    struct Flag {
        bool& f;
        bool old;
        explicit Flag(bool& f) : f(f), old(f) { f = true; }
        ~Flag() { f = old; }
    } flag(x.scanning);
    Impl::Cursor c;
    Probe p;
    p.inf = -1;
    // The visitor gets a copy of the key: it may use this index meanwhile, which may drop cached pages.
    std::string key(x.kl, ' ');
    std::uint32_t recno = 0;
    for (bool ok = x.find_ge(c, p, false); ok; ok = x.step_next(c)) {
        const std::uint8_t* e = x.entry(c);
        if (recno != 0) {
            Probe prev{reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), recno, 0};
            if (Impl::cmp(e, prev) <= 0) x.corrupt("нарушен порядок ключей"_cp);
        }
        std::memcpy(key.data(), e + 8, x.kl);
        recno = get32(e + 4);
        if (!visit(key, recno)) break;
    }
}

}  // namespace tarvel::dbf
