#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbf/ntx.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using dbf::Ntx;
using dbf::NtxError;

namespace {

using Entry = std::pair<std::string, std::uint32_t>;
using Model = std::set<Entry>;

std::string pad(std::string s, int len) {
    s.resize(len, ' ');
    return s;
}

std::string num_key(long n, int len) {
    char b[32];
    std::snprintf(b, sizeof b, "%09ld", n);
    return pad(b, len);
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/ntx_test.XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

unsigned u16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t u32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
void set16(std::uint8_t* p, unsigned v) { p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF; }
void set32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

// The file read directly from its bytes, independently of the index code: header fields, the entries in
// tree order, and the first fault of the layout found (empty when the file is sound).
struct Raw {
    unsigned sig = 0, isz = 0, kl = 0, m = 0, half = 0;
    std::string expr;
    bool unique = false;
    std::vector<Entry> entries;
    std::string fault;
};

Raw read_raw(const std::string& path) {
    Raw r;
    const auto f = read_bytes(path);
    if (f.size() < 1024) {
        r.fault = "short";
        return r;
    }
    const std::uint8_t* h = f.data();
    r.sig = u16(h), r.isz = u16(h + 12), r.kl = u16(h + 14), r.m = u16(h + 18), r.half = u16(h + 20);
    r.expr = reinterpret_cast<const char*>(h + 22);
    r.unique = h[278] != 0;
    std::set<std::uint32_t> tree;
    int leaf_depth = -1;
    std::function<void(std::uint32_t, int)> walk = [&](std::uint32_t off, int depth) {
        if (!r.fault.empty()) return;
        if (off % 1024 || off < 1024 || off + 1024 > f.size() || depth > 40 || !tree.insert(off).second) {
            r.fault = "bad page reference";
            return;
        }
        const std::uint8_t* p = f.data() + off;
        unsigned n = u16(p);
        if (n > r.m || (depth > 0 && n == 0)) {
            r.fault = "bad item count";
            return;
        }
        for (unsigned i = 0; i <= n; ++i) {
            if (u16(p + 2 + 2 * i) + r.isz > 1024) {
                r.fault = "item offset out of page";
                return;
            }
        }
        bool leaf = u32(p + u16(p + 2)) == 0;
        for (unsigned i = 0; i <= n; ++i) {
            const std::uint8_t* it = p + u16(p + 2 + 2 * i);
            if ((u32(it) == 0) != leaf) r.fault = "mixed page";
            if (!leaf) walk(u32(it), depth + 1);
            if (i < n) r.entries.emplace_back(std::string(reinterpret_cast<const char*>(it + 8), r.kl), u32(it + 4));
        }
        if (leaf && leaf_depth < 0) leaf_depth = depth;
        if (leaf && leaf_depth != depth) r.fault = "leaves at different depths";
    };
    walk(u32(h + 4), 0);
    if (r.fault.empty() && !std::is_sorted(r.entries.begin(), r.entries.end())) r.fault = "out of order";
    // The free list: pages outside the tree, each once.
    std::set<std::uint32_t> seen;
    for (std::uint32_t fr = u32(h + 8); fr != 0 && r.fault.empty(); fr = u32(f.data() + fr)) {
        if (fr % 1024 || fr < 1024 || fr + 1024 > f.size() || tree.count(fr) || !seen.insert(fr).second) {
            r.fault = "bad free list";
            break;
        }
    }
    return r;
}

std::vector<Entry> scan_all(Ntx& x) {
    std::vector<Entry> out;
    x.scan([&](std::string_view k, std::uint32_t r) {
        out.emplace_back(std::string(k), r);
        return true;
    });
    return out;
}

std::vector<Entry> walk_forward(Ntx& x) {
    std::vector<Entry> out;
    for (auto p = x.first(); p.valid(); p = x.next(p)) out.emplace_back(p.key, p.recno);
    return out;
}

std::vector<Entry> walk_backward(Ntx& x) {
    std::vector<Entry> out;
    for (auto p = x.last(); p.valid(); p = x.prev(p)) out.emplace_back(p.key, p.recno);
    return out;
}

std::unique_ptr<Ntx> build(const std::string& path, int kl, const std::vector<Entry>& feed, bool unique = false) {
    std::size_t i = 0;
    return Ntx::create(path, {"KEY", kl, 0, unique}, [&](std::string& k, std::uint32_t& r) {
        if (i == feed.size()) return false;
        k = feed[i].first;
        r = feed[i].second;
        ++i;
        return true;
    });
}

#define EXPECT_SOUND(raw) EXPECT_EQ((raw).fault, "") << "layout fault"

}  // namespace

// Bulk building gives a sound tree for every count, also at the smallest pages (key length 250: 2 items).
TEST(Ntx, BuildsSoundTreesOfAnySize) {
    TempDir tmp;
    const std::string path = tmp.file("shape.ntx");
    std::mt19937 rnd(1);
    struct Case { int kl; int m; std::vector<int> counts; };
    std::vector<Case> cases = {{250, 2, {}}, {10, 50, {0, 1, 49, 50, 51, 2600, 2601, 2602, 9000}}, {1, 91, {0, 5, 2000}}};
    for (int n = 0; n <= 130; ++n) cases[0].counts.push_back(n);
    for (const auto& c : cases) {
        for (int n : c.counts) {
            std::vector<Entry> feed;
            for (int i = 0; i < n; ++i) feed.emplace_back(pad(std::string(1, char('A' + rnd() % 26)), c.kl), i + 1);
            std::shuffle(feed.begin(), feed.end(), rnd);
            build(path, c.kl, feed);
            Raw raw = read_raw(path);
            SCOPED_TRACE("key length " + std::to_string(c.kl) + ", " + std::to_string(n) + " entries");
            EXPECT_SOUND(raw);
            EXPECT_EQ(raw.sig, 6u);
            EXPECT_EQ(raw.isz, unsigned(c.kl + 8));
            EXPECT_EQ(raw.kl, unsigned(c.kl));
            EXPECT_EQ(raw.m, unsigned(c.m));
            EXPECT_EQ(raw.half, unsigned(c.m / 2));
            EXPECT_EQ(raw.expr, "KEY");
            std::sort(feed.begin(), feed.end());
            EXPECT_EQ(raw.entries, feed);
        }
    }
}

TEST(Ntx, WalksAndSeeksInOrder) {
    TempDir tmp;
    const std::string path = tmp.file("walk.ntx");
    const int kl = 12;
    // Keys with many duplicates, code page 866 letters (bytes above 0x7F) among them, fed out of order and
    // with a repeated entry that is kept once.
    std::vector<Entry> feed;
    for (std::uint32_t i = 1; i <= 20000; ++i) {
        std::string k = (i % 2 ? "K" : std::string("Я"_cp)) + std::to_string(i % 3001);
        feed.emplace_back(pad(k, kl), i);
    }
    feed.push_back(feed[17]);
    std::shuffle(feed.begin(), feed.end(), std::mt19937(2));
    auto x = build(path, kl, feed);
    const Model model(feed.begin(), feed.end());
    const std::vector<Entry> sorted(model.begin(), model.end());

    EXPECT_EQ(scan_all(*x), sorted);
    EXPECT_EQ(walk_forward(*x), sorted);
    EXPECT_EQ(walk_backward(*x), std::vector<Entry>(sorted.rbegin(), sorted.rend()));

    auto first_of = [&](const std::string& key) { return *model.lower_bound({pad(key, kl), 0}); };
    struct Case { std::string key; bool soft; bool found; Entry want; };
    const Case cases[] = {
        {"K1234", false, true, first_of("K1234")},       // whole key: the lowest record of that key
        {"K123", false, true, first_of("K123")},         // a prefix finds the first key that begins with it
        {"K1234 ", false, true, first_of("K1234")},      // trailing blanks are part of the key
        {"K12345", false, false, {}},                    // no such key
        {"K12345", true, true, first_of("K1235")},       // soft: the next greater key
        {"", false, true, sorted.front()},               // every key begins with the empty key
        {"Я3000"_cp.data(), false, true, first_of("Я3000"_cp.data())},
        {"Яя"_cp.data(), true, false, {}},               // beyond the last key
        {"A", true, true, sorted.front()},               // before the first key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text::to_utf8(c.key));
        auto p = x->seek(c.key, c.soft);
        ASSERT_EQ(p.valid(), c.found);
        if (c.found) {
            EXPECT_EQ(Entry(p.key, p.recno), c.want);
        }
    }
    // Re-finding a row inside a run of equal keys; stepping from a position that is not in the index.
    auto it = model.lower_bound({pad("K77", kl), 9000});
    auto p = x->lower_bound("K77", 9000);
    EXPECT_EQ(Entry(p.key, p.recno), *it);
    p = x->next(Ntx::Pos{pad("K77", kl), 9000});
    EXPECT_EQ(Entry(p.key, p.recno), *it);
    p = x->prev(Ntx::Pos{pad("K77", kl), 9000});
    EXPECT_EQ(Entry(p.key, p.recno), *std::prev(it));
    EXPECT_FALSE(x->next(Ntx::Pos{sorted.back().first, sorted.back().second}).valid());
    EXPECT_FALSE(x->prev(Ntx::Pos{sorted.front().first, sorted.front().second}).valid());

    // A read-only handle reads but refuses changes.
    auto ro = Ntx::open(path, true);
    EXPECT_EQ(ro->header().key_len, kl);
    EXPECT_EQ(ro->header().key_expr, "KEY");
    EXPECT_EQ(walk_forward(*ro), sorted);
    try {
        ro->insert("K1", 1);
        ADD_FAILURE() << "insert into a read-only index";
    } catch (const NtxError& e) {
        EXPECT_EQ(e.error.gen, sys::EG_READONLY);
    }
}

// Random inserts and removes on small pages (splits, joins and sharing at every level) against a model,
// with a second handle on the same file that must follow every change.
TEST(Ntx, RandomChangesMatchModel) {
    TempDir tmp;
    const std::string path = tmp.file("random.ntx");
    const int kl = 200;  // 3 items a page
    std::mt19937 rnd(3);
    const std::string letters = std::string("AB ") + std::string("яЖ"_cp);
    auto random_key = [&] {
        std::string k;
        for (int n = 1 + rnd() % 4; n > 0; --n) k += letters[rnd() % letters.size()];
        return pad(k, kl);
    };
    std::vector<Entry> feed;
    for (int i = 0; i < 300; ++i) feed.emplace_back(random_key(), 1 + rnd() % 500);
    auto w = build(path, kl, feed);
    auto r = Ntx::open(path, true);
    Model model(feed.begin(), feed.end());

    Ntx::Pos rpos = r->first();
    for (int op = 0; op < 4000; ++op) {
        bool grow = op < 2000 ? rnd() % 3 != 0 : rnd() % 3 == 0;
        if (grow || model.empty()) {
            Entry e{random_key(), std::uint32_t(1 + rnd() % 500)};
            w->insert(e.first, e.second);
            model.insert(e);
        } else if (rnd() % 8 == 0) {
            Entry e{random_key(), std::uint32_t(501 + rnd() % 100)};  // never present
            ASSERT_FALSE(w->remove(e.first, e.second));
        } else {
            auto it = std::next(model.begin(), rnd() % model.size());
            ASSERT_TRUE(w->remove(it->first, it->second));
            model.erase(it);
        }
        // The reader steps on from its position and sees the index as it is now.
        auto want = rpos.valid() ? model.upper_bound({rpos.key, rpos.recno}) : model.begin();
        rpos = rpos.valid() ? r->next(rpos) : r->first();
        if (want == model.end()) {
            ASSERT_FALSE(rpos.valid()) << "op " << op;
        } else {
            ASSERT_TRUE(rpos.valid()) << "op " << op;
            ASSERT_EQ(Entry(rpos.key, rpos.recno), *want) << "op " << op;
        }
        if (op % 200 == 199) {
            const std::vector<Entry> sorted(model.begin(), model.end());
            ASSERT_EQ(scan_all(*r), sorted) << "op " << op;
            ASSERT_EQ(walk_backward(*r), std::vector<Entry>(sorted.rbegin(), sorted.rend())) << "op " << op;
            Raw raw = read_raw(path);
            ASSERT_EQ(raw.fault, "") << "op " << op;
            ASSERT_EQ(raw.entries, sorted);
        }
    }
    // Remove everything: the tree shrinks to an empty root; then it grows again.
    for (const auto& e : model) ASSERT_TRUE(w->remove(e.first, e.second));
    EXPECT_FALSE(r->first().valid());
    EXPECT_EQ(read_raw(path).entries.size(), 0u);
    w->insert("B", 7);
    EXPECT_EQ(walk_forward(*Ntx::open(path, false, false)), (std::vector<Entry>{{pad("B", kl), 7}}));
}

// Batches of every size (one entry, a few, many, with entries repeated inside a batch and entries already
// there) interleaved with single changes give the model's entries in a sound file; a reader of the file sees
// each batch whole once it is in, and with the unique flag a batch keeps the lowest record of a new key.
TEST(Ntx, BatchesMatchModel) {
    TempDir tmp;
    const std::string path = tmp.file("batch.ntx");
    const int kl = 200;  // 3 items a page: deep trees, splits at every level
    std::mt19937 rnd(11);
    auto random_key = [&] { return num_key(static_cast<long>(rnd() % 700), kl); };
    std::vector<Entry> feed;
    for (int i = 0; i < 200; ++i) feed.emplace_back(random_key(), 1 + rnd() % 900);
    auto w = build(path, kl, feed);
    auto r = Ntx::open(path, true);
    Model model(feed.begin(), feed.end());
    for (int size : {1, 3, 40, 1, 700, 5, 2000}) {
        SCOPED_TRACE("batch of " + std::to_string(size));
        std::vector<Entry> batch;
        for (int i = 0; i < size; ++i) {
            if (i % 9 == 4 && !model.empty()) {
                batch.push_back(*std::next(model.begin(), rnd() % model.size()));  // there already
            } else if (i % 9 == 7) {
                batch.push_back(batch.back());  // twice in the batch
            } else {
                batch.emplace_back(random_key().substr(0, 9), 1 + rnd() % 900);  // padded by the index
            }
            model.emplace(pad(batch.back().first, kl), batch.back().second);
        }
        w->insert_many(batch);
        const std::vector<Entry> sorted(model.begin(), model.end());
        ASSERT_EQ(scan_all(*r), sorted);
        ASSERT_EQ(walk_backward(*r), std::vector<Entry>(sorted.rbegin(), sorted.rend()));
        Raw raw = read_raw(path);
        ASSERT_EQ(raw.fault, "");
        ASSERT_EQ(raw.entries, sorted);
        // Single changes between batches reuse the pages that the batches freed.
        for (int i = 0; i < 30 && !model.empty(); ++i) {
            auto it = std::next(model.begin(), rnd() % model.size());
            ASSERT_TRUE(w->remove(it->first, it->second));
            model.erase(it);
        }
    }
    w.reset();
    EXPECT_EQ(read_raw(path).fault, "");  // the spare pages joined the free list

    const std::string upath = tmp.file("ubatch.ntx");
    auto u = build(upath, 4, {{"B", 9}}, true);
    std::vector<Entry> batch{{"C", 7}, {"B", 1}, {"C", 4}, {"A", 6}, {"C", 5}};
    u->insert_many(batch);
    EXPECT_EQ(scan_all(*u), (std::vector<Entry>{{"A   ", 6}, {"B   ", 9}, {"C   ", 4}}));
}

TEST(Ntx, UniqueKeepsFirstRecordOfAKey) {
    TempDir tmp;
    const std::string path = tmp.file("uniq.ntx");
    auto x = build(path, 4, {{"B", 9}, {"A", 5}, {"B", 3}, {"A", 8}}, true);
    EXPECT_TRUE(x->header().unique);
    EXPECT_TRUE(read_raw(path).unique);
    EXPECT_EQ(scan_all(*x), (std::vector<Entry>{{"A   ", 5}, {"B   ", 3}}));
    x->insert("A", 1);  // the key is there: nothing is added
    x->insert("C", 2);
    EXPECT_EQ(scan_all(*x), (std::vector<Entry>{{"A   ", 5}, {"B   ", 3}, {"C   ", 2}}));
    EXPECT_FALSE(x->remove("A", 1));
    EXPECT_TRUE(x->remove("A", 5));
    x->insert("A", 1);
    EXPECT_EQ(x->first().recno, 1u);
}

// Keys that share their first bytes, however many (fewer than a word, just a word, all of them), come out
// in the order of the whole key and then the record, in one run and in many.
TEST(Ntx, KeysSharingTheirBeginningSortByTheRest) {
    TempDir tmp;
    std::mt19937 rnd(5);
    struct Case { int kl; int shared; bool unique; std::size_t run_bytes; };
    const Case cases[] = {
        {20, 0, false, 0}, {20, 3, false, 0}, {20, 7, false, 0},   {20, 8, false, 0},   {20, 9, false, 0},
        {30, 16, false, 0}, {30, 17, true, 0}, {20, 20, false, 0}, {20, 20, true, 0},   {5, 3, false, 0},
        {5, 5, false, 0},  {1, 1, false, 0},  {250, 240, false, 0}, {40, 12, false, 2000}, {40, 12, true, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key length " + std::to_string(c.kl) + ", " + std::to_string(c.shared) + " shared");
        std::string head;
        for (int i = 0; i < c.shared; ++i) head += " 0Z\xA0"[rnd() % 4];
        std::vector<Entry> feed;
        for (int i = 0; i < 400; ++i) {
            std::string k = head;
            while (static_cast<int>(k.size()) < c.kl) k += " 0Z\xA0"[rnd() % 4];
            feed.emplace_back(k, static_cast<std::uint32_t>(rnd() % 600 + 1));
        }
        const std::size_t was = c.run_bytes ? Ntx::set_build_run_bytes(c.run_bytes) : 0;
        build(tmp.file("pre.ntx"), c.kl, feed, c.unique);
        if (c.run_bytes) Ntx::set_build_run_bytes(was);
        std::sort(feed.begin(), feed.end(), [](const Entry& a, const Entry& b) {
            const int r = std::memcmp(a.first.data(), b.first.data(), a.first.size());
            return r ? r < 0 : a.second < b.second;
        });
        feed.erase(std::unique(feed.begin(), feed.end(),
                               [&](const Entry& a, const Entry& b) {
                                   return a.first == b.first && (c.unique || a.second == b.second);
                               }),
                   feed.end());
        Raw raw = read_raw(tmp.file("pre.ntx"));
        EXPECT_SOUND(raw);
        EXPECT_EQ(raw.entries, feed);
    }
}

// A build of more entries than one run holds sorts them in runs beside the index and merges them: the file
// is byte for byte the one that a build in one run writes, repeated entries dropped alike (and, with the
// unique flag, every record of a key but the first), and nothing is left beside it.
TEST(Ntx, BuildInRunsWritesTheSameFile) {
    TempDir tmp;
    std::mt19937 rnd(9);
    struct Case { int kl; int n; int distinct; bool unique; std::size_t run_bytes; bool rising = false; };
    const Case cases[] = {
        {10, 5000, 300, false, 4096},  // many runs, many equal keys
        {10, 5000, 300, true, 4096},   // the first record of each key across runs
        {120, 3000, 2900, false, 40000},
        {250, 700, 50, true, 300},      // one entry per run
        {3, 2000, 2000, false, 1 << 20},  // fits in one run after all
        // Each record once, in rising order (as a table's rows are given): equal keys across runs.
        {10, 5000, 300, false, 4096, true},
        {10, 5000, 300, true, 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key length " + std::to_string(c.kl) + ", run of " + std::to_string(c.run_bytes) + " bytes");
        std::vector<Entry> feed;
        for (int i = 0; i < c.n; ++i) {
            std::string k = num_key(static_cast<long>(rnd() % c.distinct) * 7919 % 1000003, c.kl);
            if (c.rising) {
                feed.emplace_back(k, static_cast<std::uint32_t>(i + 1));
                continue;
            }
            feed.emplace_back(k, static_cast<std::uint32_t>(rnd() % (c.n * 2) + 1));
            if (i % 10 == 0) feed.push_back(feed.back());  // a repeated entry
        }
        if (!c.rising) std::shuffle(feed.begin(), feed.end(), rnd);
        build(tmp.file("one.ntx"), c.kl, feed, c.unique);
        std::size_t was = Ntx::set_build_run_bytes(c.run_bytes);
        build(tmp.file("runs.ntx"), c.kl, feed, c.unique);
        Ntx::set_build_run_bytes(was);
        EXPECT_EQ(read_bytes(tmp.file("runs.ntx")), read_bytes(tmp.file("one.ntx")));
        EXPECT_SOUND(read_raw(tmp.file("runs.ntx")));
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(tmp.file(""))) files += e.is_regular_file();
        EXPECT_EQ(files, 2);
    }
}

// Another reader of the format reads what we write, also after changes that reused freed pages.
TEST(Ntx, PerlReaderSeesTheSameOrder) {
    if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) GTEST_SKIP() << "no Perl XBase::Index";
    TempDir tmp;
    const std::string path = tmp.file("perl.ntx");
    std::vector<Entry> feed;
    for (std::uint32_t i = 1; i <= 3000; ++i) feed.emplace_back(num_key((i * 7919) % 1000, 10), i);
    auto x = build(path, 10, feed);
    for (std::uint32_t i = 1; i <= 3000; i += 3) x->remove(num_key((i * 7919) % 1000, 10), i);
    for (std::uint32_t i = 3001; i <= 3600; ++i) x->insert(num_key(i % 1200, 10) + std::string("Ж"_cp), i);
    std::string out;
    FILE* p = ::popen(("perl " TARVEL_TEST_DIR "/platform/dbf/ntx_dump.pl '" + path + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0);
    std::string ours;
    for (const auto& [k, r] : scan_all(*x)) ours += k + "\t" + std::to_string(r) + "\n";
    EXPECT_EQ(out, ours);
}

// Broken files are refused with a corruption error that names the file; none crashes or hangs.
TEST(Ntx, RefusesBrokenFiles) {
    TempDir tmp;
    const std::string good = tmp.file("good.ntx"), path = tmp.file("bad.ntx");
    std::vector<Entry> feed;
    for (std::uint32_t i = 1; i <= 3000; ++i) feed.emplace_back(num_key(i, 10), i);
    build(good, 10, feed);
    const auto bytes = read_bytes(good);
    const std::uint32_t root = u32(bytes.data() + 4);
    auto item = [](std::vector<std::uint8_t>& f, std::uint32_t page, int i) {
        return f.data() + page + u16(f.data() + page + 2 + 2 * i);
    };
    using Mutation = std::function<void(std::vector<std::uint8_t>&)>;
    struct Case { const char* name; Mutation change; };
    const Case cases[] = {
        {"empty file", [](auto& f) { f.clear(); }},
        {"shorter than the header", [](auto& f) { f.resize(500); }},
        {"signature", [](auto& f) { f[0] = 7; }},
        {"key length 0", [](auto& f) { set16(&f[14], 0); }},
        {"key length 251", [](auto& f) { set16(&f[14], 251); }},
        {"item size", [](auto& f) { set16(&f[12], 17); }},
        {"max items", [](auto& f) { set16(&f[18], 51); }},
        {"expression not ended", [](auto& f) { std::memset(&f[22], 'X', 256); }},
        {"root not aligned", [&](auto& f) { set32(&f[4], root + 2); }},
        {"root beyond the end", [&](auto& f) { set32(&f[4], std::uint32_t(f.size())); }},
        {"wild item count", [&](auto& f) { set16(&f[root], 0xFFFF); }},
        {"item offset out of page", [&](auto& f) { set16(&f[root + 2], 1020); }},
        {"child not aligned", [&](auto& f) { set32(item(f, root, 0), u32(item(f, root, 0)) + 1); }},
        {"child beyond the end", [&](auto& f) { set32(item(f, root, 1), 0x7FFFFC00); }},
        {"child is the root", [&](auto& f) { set32(item(f, root, 0), root); }},
        {"file cut short", [](auto& f) { f.resize(f.size() / 2); }},
        {"keys out of order", [&](auto& f) { std::memcpy(item(f, root, 0) + 8, "999999999 ", 10); }},
        {"record number 0", [&](auto& f) { set32(item(f, root, 0) + 4, 0); }},
    };
    // Each way of reading finds the fault by itself.
    const std::pair<const char*, std::function<void(Ntx&)>> reads[] = {
        {"scan", [](Ntx& x) { scan_all(x); }},
        {"forward", [](Ntx& x) { walk_forward(x); }},
        {"backward", [](Ntx& x) { walk_backward(x); }},
    };
    for (const auto& c : cases) {
        auto f = bytes;
        c.change(f);
        write_bytes(path, f);
        for (const auto& [how, read] : reads) {
            SCOPED_TRACE(std::string(c.name) + ", " + how);
            try {
                read(*Ntx::open(path, true));
                ADD_FAILURE() << "accepted";
            } catch (const NtxError& e) {
                EXPECT_EQ(e.error.gen, sys::EG_CORRUPTION);
                EXPECT_EQ(e.error.filename, path);
                EXPECT_FALSE(e.error.description.empty());
            }
        }
    }
    try {
        Ntx::open(tmp.file("missing.ntx"), false);
        ADD_FAILURE() << "opened a missing file";
    } catch (const NtxError& e) {
        EXPECT_EQ(e.error.gen, sys::EG_OPEN);
        EXPECT_EQ(e.error.os, sys::OS_NOT_FOUND);
        EXPECT_EQ(e.error.filename, tmp.file("missing.ntx"));
    }
}

// Random damage anywhere in the pages: every operation either works or throws NtxError.
TEST(Ntx, SurvivesRandomDamage) {
    TempDir tmp;
    const std::string good = tmp.file("good.ntx"), path = tmp.file("bad.ntx");
    std::vector<Entry> feed;
    for (std::uint32_t i = 1; i <= 2000; ++i) feed.emplace_back(num_key(i % 700, 20), i);
    {
        auto x = build(good, 20, feed);
        for (std::uint32_t i = 1; i <= 2000; i += 4) x->remove(num_key(i % 700, 20), i);  // a free list too
    }
    const auto bytes = read_bytes(good);
    std::mt19937 rnd(4);
    for (int round = 0; round < 300; ++round) {
        auto f = bytes;
        for (int n = 1 + rnd() % 12; n > 0; --n) f[1024 + rnd() % (f.size() - 1024)] = std::uint8_t(rnd());
        if (round % 10 == 0) f[rnd() % 12] = std::uint8_t(rnd());
        write_bytes(path, f);
        try {
            auto x = Ntx::open(path, false);
            scan_all(*x);
            walk_forward(*x);
            walk_backward(*x);
            x->seek(num_key(rnd() % 700, 20), true);
            x->insert(num_key(rnd() % 700, 20), 5000);
            x->remove(num_key(1, 20), 1);
        } catch (const NtxError&) {
        }
    }
}

// ---- several processes ----

namespace {

// Runs `body` in a child process; returns its pid. The child's exit code is 0 on success.
template <class F>
pid_t spawn(F body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 2;
        }
        std::_Exit(code);
    }
    return pid;
}

int wait_exit(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(NtxProcesses, ConcurrentWritersKeepEveryEntry) {
    TempDir tmp;
    const std::string path = tmp.file("shared.ntx");
    const int kl = 40, writers = 4, per = 300;
    build(path, kl, {});
    std::vector<pid_t> pids;
    for (int c = 0; c < writers; ++c) {
        pids.push_back(spawn([&, c] {
            auto x = Ntx::open(path, false);
            std::vector<int> mine;
            for (int n = 0; n < per; ++n) mine.push_back(n * writers + c);
            std::shuffle(mine.begin(), mine.end(), std::mt19937(c));
            for (int k : mine) x->insert(num_key(k, kl), std::uint32_t(k + 1));
            for (int k : mine)
                if (k % 3 == 0 && !x->remove(num_key(k, kl), std::uint32_t(k + 1))) return 3;
            return 0;
        }));
    }
    // A reader walks meanwhile: every walk is in order.
    pids.push_back(spawn([&] {
        auto x = Ntx::open(path, true);
        for (int round = 0; round < 40; ++round) {
            auto all = walk_forward(*x);
            if (!std::is_sorted(all.begin(), all.end()) || std::adjacent_find(all.begin(), all.end()) != all.end())
                return 4;
        }
        return 0;
    }));
    for (pid_t p : pids) EXPECT_EQ(wait_exit(p), 0);

    std::vector<Entry> want;
    for (int k = 0; k < writers * per; ++k)
        if (k % 3 != 0) want.emplace_back(num_key(k, kl), std::uint32_t(k + 1));
    auto x = Ntx::open(path, true);
    EXPECT_EQ(scan_all(*x), want);
    Raw raw = read_raw(path);
    EXPECT_SOUND(raw);
    EXPECT_EQ(raw.entries, want);
}

// A writer killed at random moments leaves an index that holds exactly the changes made before the kill.
// The writer runs the operations: insert i, and after every third insert, remove i - 1.
TEST(NtxProcesses, KilledWriterLeavesIndexBeforeOrAfterAChange) {
    TempDir tmp;
    const std::string path = tmp.file("killed.ntx");
    const int kl = 30;
    build(path, kl, {});
    // The contents after "insert imax" (and, with `removed`, after the removal that follows it).
    auto state = [&](long imax, bool removed) {
        std::vector<Entry> s;
        for (long i = 1; i <= imax; ++i) {
            bool gone = i % 3 == 2 && (i + 1 < imax || (i + 1 == imax && removed));
            if (!gone) s.emplace_back(num_key(i, kl), std::uint32_t(i));
        }
        return s;
    };
    long next = 1;
    bool pending_remove = false;
    std::mt19937 rnd(5);
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = spawn([&] {
            auto x = Ntx::open(path, false);
            long i = next;
            if (pending_remove) x->remove(num_key(i - 2, kl), std::uint32_t(i - 2));  // after insert(i - 1)
            for (;; ++i) {
                x->insert(num_key(i, kl), std::uint32_t(i));
                if (i % 3 == 0) x->remove(num_key(i - 1, kl), std::uint32_t(i - 1));
                if (i == next && ::write(ready[1], "r", 1) != 1) return 1;
            }
            return 0;
        });
        ::close(ready[1]);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);  // the writer is under way: kill it somewhere in what follows
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 10000));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(wait_exit(pid), -1);

        auto x = Ntx::open(path, false);
        auto got = scan_all(*x);
        ASSERT_EQ(walk_backward(*x), std::vector<Entry>(got.rbegin(), got.rend()));
        Raw raw = read_raw(path);
        ASSERT_EQ(raw.fault, "") << "round " << round;
        long imax = got.empty() ? 0 : static_cast<long>(got.back().second);
        if (got == state(imax, false)) {
            pending_remove = imax % 3 == 0 && imax > 0;
        } else {
            ASSERT_TRUE(imax % 3 == 0 && got == state(imax, true)) << "round " << round << ", last " << imax;
            pending_remove = false;
        }
        next = imax + 1;
    }
    EXPECT_GT(next, 40);  // every round changed something
}

// A write that fails (the file may not grow: disk full) leaves the index as it was, free list included,
// and it stays usable.
TEST(NtxProcesses, FailedWriteLeavesIndexIntact) {
    TempDir tmp;
    const std::string path = tmp.file("full.ntx");
    const int kl = 100;
    std::vector<Entry> feed;
    for (std::uint32_t i = 1; i <= 200; ++i) feed.emplace_back(num_key(i * 10, kl), i * 10);
    struct Case { const char* name; std::function<void()> prepare; std::uint32_t min_done; };
    const Case cases[] = {
        // Many free pages left by an earlier handle: the writer lives on them until the file must grow.
        {"long free list",
         [&] {
             auto x = build(path, kl, feed);
             for (std::uint32_t i = 1; i <= 400; ++i) x->insert(num_key(i * 10 + 7, kl), i);
             for (std::uint32_t i = 1; i <= 400; ++i) x->remove(num_key(i * 10 + 7, kl), i);
         },
         20},
        // One free page: the first change takes it, writes into it, and then fails to grow the file.
        {"one free page",
         [&] {
             build(path, kl, feed);
             auto f = read_bytes(path);
             set32(&f[8], std::uint32_t(f.size()));
             f.resize(f.size() + 1024, 0xEE);
             set32(&f[f.size() - 1024], 0);
             write_bytes(path, f);
         },
         0},
    };
    for (const auto& c : cases)
    for (std::uint32_t batch : {0u, 1u, 16u}) {  // single inserts, or batches of that many
        SCOPED_TRACE(std::string(c.name) + ", batch of " + std::to_string(batch));
        c.prepare();
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = spawn([&] {
            auto x = Ntx::open(path, false);
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim;
            lim.rlim_cur = lim.rlim_max = read_bytes(path).size();
            ::setrlimit(RLIMIT_FSIZE, &lim);
            std::uint32_t done = 0;
            try {
                if (batch == 0) {
                    for (std::uint32_t i = 1; i <= 5000; ++i, ++done) x->insert(num_key(i * 10 + 5, kl), i * 10 + 5);
                    return 5;
                }
                for (std::uint32_t i = 1; i <= 5000; i += batch, done += batch) {
                    std::vector<Entry> b;
                    for (std::uint32_t k = i; k < i + batch; ++k) b.emplace_back(num_key(k * 10 + 5, kl), k * 10 + 5);
                    x->insert_many(b);  // all of it or nothing
                }
                return 5;
            } catch (const NtxError& e) {
                if (::write(fds[1], &done, sizeof done) != sizeof done) return 6;
                return e.error.gen == sys::EG_WRITE ? 0 : 7;
            }
        });
        ASSERT_EQ(wait_exit(pid), 0);
        std::uint32_t done = 0;
        ASSERT_EQ(::read(fds[0], &done, sizeof done), ssize_t(sizeof done));
        ::close(fds[0]);
        ::close(fds[1]);
        EXPECT_GE(done, c.min_done);

        Model model(feed.begin(), feed.end());
        for (std::uint32_t i = 1; i <= done; ++i) model.emplace(num_key(i * 10 + 5, kl), i * 10 + 5);
        Raw raw = read_raw(path);
        EXPECT_SOUND(raw);
        EXPECT_EQ(raw.entries, std::vector<Entry>(model.begin(), model.end()));
        auto x = Ntx::open(path, false);
        for (std::uint32_t i = done + 1; i <= done + 50; ++i) {
            x->insert(num_key(i * 10 + 5, kl), i * 10 + 5);
            model.emplace(num_key(i * 10 + 5, kl), i * 10 + 5);
        }
        raw = read_raw(path);
        EXPECT_SOUND(raw);
        EXPECT_EQ(raw.entries, std::vector<Entry>(model.begin(), model.end()));
    }
}

#ifndef TARVEL_SANITIZED
// Building an index of a million keys is quick.
// A million keys in one build: every entry comes back once and in order. (Its speed is measured by the
// benchmark, not here.)
TEST(NtxLarge, BuildsMillionKeysInOrder) {
    TempDir tmp;
    std::mt19937 rnd(6);
    std::vector<std::string> keys(1000000);
    for (auto& k : keys) k = num_key(rnd() % 100000000, 20);
    std::uint32_t i = 0;
    auto x = Ntx::create(tmp.file("big.ntx"), {"KEY", 20, 0, false}, [&](std::string& k, std::uint32_t& r) {
        if (i == keys.size()) return false;
        k = keys[i];
        r = ++i;
        return true;
    });
    std::size_t n = 0;
    std::string last_key;
    std::uint32_t last_rec = 0;
    bool ordered = true;
    x->scan([&](std::string_view k, std::uint32_t r) {
        if (n > 0 && (k < last_key || (k == last_key && r <= last_rec))) ordered = false;
        last_key.assign(k);
        last_rec = r;
        return ++n, true;
    });
    EXPECT_EQ(n, keys.size());
    EXPECT_TRUE(ordered);
}
#endif
