// An NTX index file: one order of a table, a B-tree of (key bytes, record number) in 1024-byte pages,
// in the layout that other tools read (see the header of ntx.cpp for the page layout).
//
// Entries are ordered by key bytes and, for equal keys, by record number. Several processes may read and
// update one index at once: every operation takes a byte-range lock of the index file (shared to read,
// exclusive to change) and trusts its cached pages only while the header's version counter is unchanged.
// A change is written copy-on-write and committed by the header write, so a process killed at any moment
// leaves the index as it was before or after the change, never half-written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/error.hpp"

namespace tarvel::dbf {

// Thrown for a file that cannot be opened, read or written, or whose header or pages are not an NTX
// index; carries the error channel's description (general code, operating-system code, file name).
class NtxError : public std::runtime_error {
public:
    explicit NtxError(sys::RtError e) : std::runtime_error(e.description), error(std::move(e)) {}
    sys::RtError error;
};

class Ntx {
public:
    struct Header {
        std::string key_expr;  // the key expression as text (at most 255 bytes)
        int key_len = 0;       // 1..250
        int key_dec = 0;       // decimals of a numeric key
        bool unique = false;   // a key already present is not added again
    };

    // A position in the order: the entry's key and record number. Positions stay meaningful while other
    // processes change the index: stepping from a position finds the neighbour of that entry.
    struct Pos {
        std::string key;
        std::uint32_t recno = 0;
        bool valid() const { return recno != 0; }
    };

    // Feeds the entries of a new index: fills key (exactly key_len bytes) and recno and returns true, or
    // returns false when there are no more. Entries may come in any order.
    using Feeder = std::function<bool(std::string& key, std::uint32_t& recno)>;

    // Builds a new index file (replacing any file of that name only once the new one is complete). The
    // entries are sorted in memory in runs of bounded size; more entries than one run holds are sorted run by
    // run in a scratch file beside the index and merged, so that memory stays bounded whatever the count.
    static std::unique_ptr<Ntx> create(const std::string& path, const Header& header, const Feeder& feed);
    // Builds several new index files in one pass over the entries: `feed` fills one key per target (each
    // exactly its key_len bytes) and the record number. Each file is made as by create (the files share the
    // memory bound of one build; each replaces its target only once it is complete); the files are not opened.
    struct Target {
        std::string path;
        Header header;
    };
    using ManyFeeder = std::function<bool(std::vector<std::string>& keys, std::uint32_t& recno)>;
    static void create_many(const std::vector<Target>& targets, const ManyFeeder& feed);
    // The same build fed entry by entry, for a maker that has the entries while it writes the table: add
    // takes one key per target (each exactly its key_len bytes) and the record number, finish writes the
    // files as create_many does. Until finish nothing is written but the scratch file of spilled runs, which
    // has no name: a build dropped before it leaves no file behind.
    class ManyBuild {
    public:
        explicit ManyBuild(const std::vector<Target>& targets);
        ~ManyBuild();
        ManyBuild(const ManyBuild&) = delete;
        ManyBuild& operator=(const ManyBuild&) = delete;
        void add(const std::vector<std::string>& keys, std::uint32_t recno);
        // The same with keys of any length: a shorter one is padded with blanks, a longer one cut.
        void add(const std::vector<std::string_view>& keys, std::uint32_t recno);
        void finish();

    private:
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };
    // The bytes of keys and sort records that one run holds (0: the default); returns the previous size.
    // For tests, which make builds of a few entries take several runs.
    static std::size_t set_build_run_bytes(std::size_t bytes);
    // Opens an existing index file; `shared` false means this process alone uses it (no locks taken).
    static std::unique_ptr<Ntx> open(const std::string& path, bool readonly, bool shared = true);
    ~Ntx();

    const Header& header() const;
    const std::string& path() const;
    // Whether the file under this index's name is no longer the one this open reads: another process built
    // the index anew and put it in its place (see create), or moved the file away. One stat of the name,
    // compared with the device and inode of the open file: a file renamed over keeps its inode while this
    // open holds it, so the two never meet, and the name answers even where an unlinked file that is still
    // open keeps a link (a network folder's client renames it aside). False when the name names no file.
    bool replaced() const;

    // Adds an entry (keys shorter than key_len are padded with blanks, longer ones cut). With the unique
    // flag an existing equal key keeps its entry and nothing is added.
    void insert(std::string_view key, std::uint32_t recno);
    // Adds many entries as one change (each as insert adds it; the keys are padded or cut in place): the
    // pages they touch are written once and one header write commits them all, so that a process killed
    // meanwhile leaves the index with all of them or none.
    void insert_many(std::vector<std::pair<std::string, std::uint32_t>>& entries);
    // Removes the entry; false when it was not there.
    bool remove(std::string_view key, std::uint32_t recno);

    Pos first();
    Pos last();
    // The first entry whose key begins with `key` (exact) or, when none does, with `soft`, the first entry
    // whose key is greater; an invalid Pos when there is none.
    Pos seek(std::string_view key, bool soft);
    // The same into `out` (its key's room is used again).
    void seek(std::string_view key, bool soft, Pos& out);
    // The entry after / before `pos` in order ((key, recno) greater / smaller); invalid at the ends.
    Pos next(const Pos& pos);
    Pos prev(const Pos& pos);
    // The same into `out` (its key's room is used again; not `pos` itself).
    void next(const Pos& pos, Pos& out);
    void prev(const Pos& pos, Pos& out);
    // The first entry with (key, recno) not less than the given pair; used to re-find a row after a change.
    Pos lower_bound(std::string_view key, std::uint32_t recno);

    // A stretch of the order: entries in order, each key of key_len bytes.
    struct Run {
        int key_len = 0;
        std::string keys;                   // key_len bytes for each entry
        std::vector<std::uint32_t> recnos;  // the entries' record numbers
        std::size_t size() const { return recnos.size(); }
        std::string_view key(std::size_t i) const {
            return {keys.data() + i * static_cast<std::size_t>(key_len), static_cast<std::size_t>(key_len)};
        }
    };
    // Up to `max` entries in order into `out` (what it held is replaced), all under one shared lock of the
    // index: the entries after `pos` (run_after) or from the first entry whose key, compared over the length of
    // `key`, is not less than `key` (run_from, as a soft seek). Fewer than `max` only at the end of the order.
    // A walk takes its entries so, a stretch at a time, instead of locking the index for every step.
    void run_after(const Pos& pos, std::size_t max, Run& out);
    void run_from(std::string_view key, std::size_t max, Run& out);
    // Whether the entry (key, recno) is in the order; `then` runs while the shared lock is still held, so that
    // no change of the index comes between the answer and what `then` reads.
    bool holds(const Pos& pos, const std::function<void()>& then = {});
    // The changes this process wrote to the index file so far, over all its opens.
    std::uint64_t local_writes() const;

    // Holds the reads (for a run that reads the index over and over): an index of up to kHeldPages pages is
    // read whole under one lock at its next read, and from then on its reads take no lock and do not look
    // at the header again, so changes made by other processes are not seen. The hold ends with
    // hold_reads(false), with a change through this open and with a change this process writes through any
    // other open of the file.
    static constexpr std::size_t kHeldPages = 4096;
    void hold_reads(bool on);

    // Visits every entry in order until `visit` returns false (a full scan under one shared lock).
    void scan(const std::function<bool(std::string_view key, std::uint32_t recno)>& visit);

    struct Impl;

private:
    explicit Ntx(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvel::dbf
