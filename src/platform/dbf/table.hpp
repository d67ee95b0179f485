// A DBF table file: header, field descriptors, records, append and the byte-range locks of the table.
//
// Layout (dBase III without memo fields, text in code page 866):
//   header of 32 bytes: version 0x03, date of last update (year - 1900, month, day), record count (uint32),
//   header length (uint16), record length (uint16), language byte 0x65 at offset 29;
//   field descriptors of 32 bytes (name, type, length, decimals; a text field longer than 255 keeps the high
//   byte of its length in the decimals byte), 0x0D, then the records from the header length on, then 0x1A.
// Reading trusts the header length and the record count: bytes past header + count x length (a crash
// during an append) are not records.
//
// Locks are open-file-description byte-range locks on the table file, far beyond its end, so that they never
// block reading and two opens in one process do not share or drop each other's locks:
//   kRecordLockBase + r                     one byte: the lock of record r
//   kRecordLockBase, kFileLockLength bytes  the file lock
//   kModeLockByte                           read-locked by every shared open, write-locked by an exclusive
//                                           open: an exclusive open and a shared one exclude each other
//   kAppendLockByte                         write-locked for the few moments of an append, or for the
//                                           look and the append of a row added once (hold_appends)
//
// Every failure goes through the error channel (platform/sys/error.hpp) with retry: the functions return
// their failure result only once the handler has answered Default.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dbf/short_names.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/memory.hpp"
#include "platform/value/value.hpp"

struct iovec;

namespace tarvel::dbf {

inline constexpr off_t kRecordLockBase = 1000000000;
inline constexpr off_t kFileLockLength = 1000000000;
inline constexpr off_t kModeLockByte = kRecordLockBase - 1;
inline constexpr off_t kAppendLockByte = kRecordLockBase - 2;

// One row of a table's structure.
struct FieldInfo {
    std::string name;  // upper case, at most 10 characters
    char type = 'C';   // C text, N number, D date, L logical
    int len = 0;
    int dec = 0;
    bool operator==(const FieldInfo&) const = default;
};

struct OpenMode {
    bool exclusive = false;
    bool readonly = false;
};
inline constexpr OpenMode kShared{false, false};
inline constexpr OpenMode kExclusive{true, false};
inline constexpr OpenMode kReadOnly{false, true};

// The subsystem name of the engine's errors; the subcode is 1000 + the general code.
inline constexpr const char* kSubsystem = "DBFNTX";

// `name` with `ext` (".dbf", ".ntx") added when its last part has no extension.
std::string with_extension(std::string_view name, std::string_view ext);

class Table {
public:
    // Opens the table file `name` (program path; ".dbf" added when it has no extension). A missing file
    // (gen 21, os 2), a file held in the other mode by another open (gen 21, os 32; sets the network-error
    // flag when it ends in the default) or a damaged file (gen 32) goes through the channel; null when the
    // handler lets the open fail. (An exclusive read-only open of a file that cannot be opened for writing
    // can only read-lock the mode byte: it then keeps out exclusive opens but not shared ones.)
    static std::unique_ptr<Table> open(std::string_view name, OpenMode mode);

    // Creates (or replaces) the table file with these fields and no records. Field rows are checked
    // (name of 1..10 letters, digits and "_", no duplicates; C 1..65535, N 1..20 with decimals leaving
    // room for the point and a digit; D is 8 and L is 1 whatever is given). A bad row (gen 20) or a file
    // in use by another open (gen 20, os 32) goes through the channel; false when the creation failed.
    // The new file replaces the old one only once it is complete. `reserved` (at most 12 bytes) is
    // written into the header's reserved bytes 16 to 27, so that the file carries it from its first moment.
    static bool create(std::string_view name, const std::vector<FieldInfo>& fields, std::string_view reserved = {});
    // Creates (or replaces, as create does) a table file with no records whose header is that of `from`
    // byte for byte (its date, reserved bytes and descriptors kept), the record count aside; `reserved`, when
    // given, over the reserved bytes as create writes it.
    static bool create_like(std::string_view name, const Table& from, std::string_view reserved = {});

    ~Table();  // writes what is pending (errors then are reported and dropped)
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& name() const { return name_; }  // program path, with extension
    const std::string& path() const { return path_; }  // host path
    bool exclusive() const { return mode_.exclusive; }
    bool readonly() const { return mode_.readonly; }

    const std::vector<FieldInfo>& fields() const { return fields_; }
    int field_count() const { return static_cast<int>(fields_.size()); }
    // 0-based index of the field named `name` (any case), -1 when none. A name asked lately from the same
    // place is answered from its slot here, without a call.
    int field_index(std::string_view name) const {
        if (!name.empty() && name.size() <= sizeof(NameHit::text)) {
            const NameHit& hit = name_hits_[name_slot(name.data())];
            if (hit.size == name.size() && same_short(hit.text, name.data(), name.size())) return hit.index;
        }
        return find_field(name);
    }
    std::size_t record_len() const { return reclen_; }
    std::size_t header_len() const { return hdrlen_; }

    // Record count. In shared mode it is read again from the header (another process may have appended).
    std::uint32_t count();
    // The count as last read or written, without reading.
    std::uint32_t known_count() const { return count_; }

    // Reads record `recno` (1..count) into `rec` (record_len bytes). False when the handler let it fail.
    // How a read comes: a jump (top, goto, seek: a new walk), a step of a walk through neighbouring
    // records (skip), or fresh (after a lock: always from the disk). Steps are served from a read-ahead
    // window; in shared mode only the walk that filled it trusts it, so a jump drops it and a new walk sees
    // every change made before it began.
    enum class Access { Jump, Step, Fresh };
    bool read(std::uint32_t recno, char* rec, Access access = Access::Jump);
    // The same into `row`, a buffer of record_len bytes: a long row that the read-ahead window holds is
    // handed over by exchanging the buffers (the window then holds `row`'s old buffer in its place) rather
    // than copied, so that a walk does not copy every row once more.
    bool read_into(std::uint32_t recno, std::vector<char>& row, Access access = Access::Jump);
    // Reads up to `n` records from `first` into `buf` in one go (for scans and index builds); returns how
    // many were read (0 on failure).
    std::uint32_t read_many(std::uint32_t first, std::uint32_t n, char* buf);
    // Reads the records numbered `recnos[0..n)` (in any order) into `out`, record i at i x record_len, for a
    // walk that takes its rows by stretches: numbers that lie near one another come in one read (with the
    // records between them when they are few), so a walk pays a read per stretch of neighbouring records
    // rather than per record. A record reached through an order entry was written whole before its entry
    // was committed, as for read(). got[i] tells whether record i was read (a number past the count, read again,
    // is not). False when the handler let a read fail.
    // While set reads go through kept blocks (sets_in_blocks), `out` may be null: the blocks the records need
    // are read and nothing is copied; got[i] then tells that record i was found in a kept block, and kept_row
    // gives it there until the next set read. The set is cut before the first record whose block would put
    // out another block of the set (never before the first record): the records after the cut stay not got,
    // as do numbers past the count.
    bool read_set(const std::uint32_t* recnos, std::size_t n, char* out, char* got);
    // Keeps the records that set reads bring in, by blocks of neighbouring records (kBlockBytes each, up to
    // kBlocksBytes in all), for the set reads that follow: a report that seeks group after group through the
    // same records (a month's lines, place by place) reads them from the file once. A set read takes a
    // record from a kept block while this process has neither written nor locked the file since the block
    // was read and no other process appended to it (the count is read again at every set read, so the
    // rows an append brings are never met beside rows kept from before it); a record another process
    // changed in place meanwhile reads as it was when its block came. Off by default (an operator's walk
    // sees every change made before it began); a report turns it on for its walks. Calls nest: the blocks
    // are kept from the first `true` until as many `false` have followed, which drops them.
    static constexpr std::size_t kBlockBytes = 16 << 10;
    static constexpr std::size_t kBlocksBytes = 4 << 20;
    void reuse_blocks(bool on);
    // Whether set reads go through kept blocks now.
    bool sets_in_blocks() { return blocks_.on && !mode_.exclusive && !still_held(); }
    // Record `recno` where a kept block holds it, while the block stands for the file as a set read would
    // take it; null otherwise (read it with a set read then). The bytes stay until the next set read of
    // this open, which may put another block in their place.
    const char* kept_row(std::uint32_t recno) const;
    // Whether another open (of any process) holds a lock that covers record `recno`: its record lock or the
    // file lock. False for an exclusive open.
    bool locked_elsewhere(std::uint32_t recno);
    // The changes this process wrote to the file so far, over all its opens: while it stays the same, rows
    // read before show every change of this process.
    std::uint64_t local_writes() const { return writes_ ? *writes_ : 0; }
    // A watch of the rows this open writes (write(): a change of a row, its deletion flag or a row appended
    // and then filled; an append alone is none): `watch_writes()` starts it afresh, and `lowest_written()` is
    // the lowest record number written since, 0 when none was. A walk that keeps what it read of the rows it
    // has passed tells from it whether one of them changed behind it.
    void watch_writes() { written_low_ = 0; }
    std::uint32_t lowest_written() const { return written_low_; }
    // Writes record `recno` (1..count). `from`/`len`: the bytes of `rec` that changed; the rest of the row
    // must be the bytes the file holds, so only that stretch goes to the disk (the whole row by default).
    // An exclusive open holds its changed rows back (write-behind) and writes a run of neighbouring rows in
    // one write of up to 256 KB: at the first change of a row that does not join the run, before a row of
    // the run is read in place (mapped), at write_pending, flush, unlock and close, and before another open
    // of the same file in this process. Every read of this open shows the changed rows meanwhile (a read
    // from the file has them laid over what it gives). Exclusive opens are makers and scratch tables: a
    // killed maker leaves a file that nobody renames into place, so rows held back lose nothing that counts.
    bool write(std::uint32_t recno, const char* rec, std::size_t from = 0, std::size_t len = SIZE_MAX);
    // Byte offset of field `i` (0-based) in a record.
    std::size_t field_offset(int i) const { return offsets_[static_cast<std::size_t>(i)]; }
    // Appends `rec` as record count + 1 and returns its number, 0 on failure. Shared mode: under the append
    // lock, with the count read again, the record written before the count (so a crash leaves at worst a
    // record beyond the count), and the new record locked for this open (other record locks released).
    // A refused append lock is gen 40 and sets the network-error flag when it ends in the default.
    std::uint32_t append(const char* rec);
    // Appends the `n` records that lie one after another at `recs` and returns the number of the first, 0
    // on failure. An exclusive open writes them in one go, straight from `recs` (what it held back first);
    // a shared one appends them one by one.
    std::uint32_t append_many(const char* recs, std::uint32_t n);
    // Holds the append lock beyond one append, until as many release_appends() have followed (holds nest):
    // a writer that looks a row up and appends it when it is missing looks again and appends under one
    // hold, so that another writer's look comes before or after both (see Area::hold_appends). Appends of
    // this open keep the hold. Waits for the lock as an append does; a refusal is gen 40 and sets the
    // network-error flag when it ends in the default (false then). Reads under the hold come from the file
    // (a hold of the reads ends, kept blocks are dropped). An exclusive or read-only open holds without
    // asking. The lock goes with the open, so a killed holder never keeps it.
    [[nodiscard]] bool hold_appends();
    void release_appends();
    bool appends_held() const { return appends_held_ != 0; }
    // Writes everything pending and the header, then asks the system to put it on disk.
    bool flush();
    // Writes everything pending and the header (no wait for the disk).
    bool write_pending();
    // Asks the system to begin putting on disk what this open has written so far, without waiting for it,
    // and keeps putting it on disk behind the writer on a thread of its own (sys::FlushBehind): a large file
    // written in one go and then flushed spends less time waiting at the flush. Nothing is written by the
    // call itself; a refusal (a system without it) changes nothing.
    void start_writeback();
    // Stops that thread; false with errno set when one of its flushes failed (the file is then not on disk,
    // whatever a flush after this says). True when none was started.
    [[nodiscard]] bool finish_writeback();

    // Field values in a record buffer. Text keeps its blanks; a number carries the field's width and
    // decimals (blanks read as 0); blanks read as the empty date; "T", "t", "Y", "y" read as true.
    Value get(const char* rec, int i) const;
    // The bytes of field i in a record buffer, as stored.
    std::string_view raw(const char* rec, int i) const {
        return {rec + offsets_[static_cast<std::size_t>(i)], static_cast<std::size_t>(fields_[static_cast<std::size_t>(i)].len)};
    }
    // Stores `v` into field i of `rec`: text cut or padded to the width; a number that does not fit its
    // width is refused (gen 34) rather than written as asterisks; a value of the wrong type is refused
    // (gen 33). False when refused (the field keeps its bytes).
    bool put(char* rec, int i, const Value& v) const;
    // A blank record (all blanks, not deleted).
    void blank(char* rec) const;

    // Holds the reads of a shared open, for a run that reads the table over and over (a reception reads its
    // reference books for every record): while the hold lasts the record count is not read again, and the
    // rows of a table of up to kHeldRowBytes are read once into memory and served from there. Changes made
    // by other processes are not seen meanwhile. The hold ends with hold_reads(false), with a lock or a
    // write through this open, and with a change this process writes through any other open of the file.
    static constexpr std::size_t kHeldRowBytes = 4 << 20;
    void hold_reads(bool on);
    bool reads_held() { return still_held(); }

    // A mark of what a read of record `recno` gives: while the mark stays the same (and is not 0) the
    // record reads as the same bytes, so a copy read under it is still the record. Marks are kept for an
    // exclusive open (only this open writes the file) and for the rows of a hold kept in memory; every
    // write or append through this open, and the start or end of a hold, gives a new mark. 0: no mark (a
    // shared open whose reads are not held, or a row past the held ones).
    std::uint64_t read_mark(std::uint32_t recno) {
        if (sole_) return marks_;
        return still_held() && recno >= 1 && recno <= held_n_ ? marks_ : 0;
    }

    // Reads in place: for passes that look at a few fields of every row, the rows of a large table of an
    // open that alone writes its file are read where the file holds them (mapped read-only) instead of being
    // copied whole. Off until asked for: a walk that reads most of each row gains nothing by it.
    void read_in_place(bool on) { in_place_ = on; }
    // The bytes of record `recno` where the file holds them, while reads are in place. The bytes stay
    // addressable while this open lives and always show what the file holds now (this open's writes
    // included), so a caller that wants the row as it was must copy it before writing. Null when the row is
    // not mapped (reads not in place, a shared open, a small table, a row appended and still held back, past
    // the mapped length, or no mapping could be made): read() it then.
    const char* mapped(std::uint32_t recno) {
        if (!in_place_) return nullptr;
        // A changed row held back goes to the file first (with the rows held with it).
        if (chg_n_ != 0 && recno - chg_first_ < chg_n_ && !write_changes()) return nullptr;
        if (recno == 0 || recno > map_rows_) return map_rows_ == 0 && sole_ ? map_again(recno) : nullptr;
        return map_row(recno);
    }

    // Locks. Exclusive opens hold everything and grant every lock without asking the system.
    // Locks record `recno` for this open after releasing its other record locks; false when another open
    // holds it or a file lock covering it, or the table is read-only.
    bool lock_record(std::uint32_t recno);
    // Locks the whole file; false when another open holds a record or file lock.
    bool lock_file();
    // Releases record lock `recno` (0: every record lock and the file lock).
    void unlock(std::uint32_t recno = 0);
    bool record_locked(std::uint32_t recno) const;
    bool file_locked() const { return file_locked_; }
    // A save of several rows keeps every lock it took until it ends: between keep_locks(true) and the
    // matching keep_locks(false) (calls nest) a record or file lock that this open gives back stays held
    // for the system, so that no other open locks a row of a save that is not whole yet; for this open it
    // is given back (record_locked is false) and a lock of it again is granted without asking. The end of
    // the keep lets go of what was given back meanwhile.
    void keep_locks(bool on);
    // Whether this open holds record `recno` for the system: locked, kept (see keep_locks), or under the
    // file lock; an exclusive open holds every record.
    bool holds_record(std::uint32_t recno) const;
    // Locks record `recno` beside the open's other locks, without making it one of them (for the moments of
    // putting a row back); false when another open holds it. unlock_alone gives it back.
    bool lock_alone(std::uint32_t recno);
    void unlock_alone(std::uint32_t recno);

private:
    Table() = default;
    bool load_header(sys::RtError& err);
    // Puts a new file of these bytes under this table's name (see create).
    bool put_new_file(const std::vector<unsigned char>& img);
    bool check_alive(sys::RtError& err);
    bool write_header(sys::RtError& err);
    bool flush_appends(sys::RtError& err);
    bool hold_change(std::uint32_t recno, const char* rec, std::size_t from, std::size_t len);
    bool flush_changes(sys::RtError& err);
    bool write_changes();  // flush_changes with retry
    bool read_count(sys::RtError& err);
    sys::RtError error(int gen, int os, std::string description) const;
    int set_lock(short type, off_t start, off_t len);
    std::uint32_t append_shared(const char* rec, sys::RtError& err);
    bool take_append_lock(sys::RtError& err);
    int appends_held_ = 0;  // see hold_appends
    void release_records();
    // Gives record lock `recno` back for this open (kept for the system while locks are kept).
    void let_go_record(std::uint32_t recno);

    std::string name_;
    std::string path_;
    OpenMode mode_;
    int fd_ = -1;
    off_t written_back_ = 0;  // where start_writeback() begins next
    std::unique_ptr<sys::FlushBehind> flush_behind_;
    std::vector<FieldInfo> fields_;
    std::vector<std::size_t> offsets_;  // of each field in the record
    std::unordered_map<std::string, int> index_;
    // The field names again, packed (up to 15 bytes and the length) in an open-addressed table of
    // name_mask_ + 1 slots: a name is found without making a string or hashing it byte by byte.
    struct PackedName {
        std::uint64_t a = 0, b = 0;
        int index = -1;  // -1: an empty slot
    };
    std::vector<PackedName> packed_;
    std::size_t packed_mask_ = 0;
    static bool pack(std::string_view name, std::uint64_t& a, std::uint64_t& b);
    std::size_t packed_slot(std::uint64_t a, std::uint64_t b) const {
        return static_cast<std::size_t>(((a ^ (b * 0x9E3779B97F4A7C15ULL)) * 0xFF51AFD7ED558CCDULL) >> 40) & packed_mask_;
    }
    int find_packed(std::string_view name) const;
    // Names found lately, as asked, in slots chosen by where the caller keeps the name: a record's controls
    // ask for the same names from the same places again and again.
    struct NameHit {
        std::uint8_t size = 0;
        char text[11] = {};
        int index = -1;
    };
    mutable std::array<NameHit, 1024> name_hits_;
    // The slot of a name: the callers' addresses spread over the slots (names kept one after another differ
    // in few low bits).
    static std::size_t name_slot(const char* where) {
        return ((reinterpret_cast<std::uintptr_t>(where) * 0x9E3779B97F4A7C15ULL) >> 40) % 1024;
    }
    int find_field(std::string_view name) const;
    std::size_t hdrlen_ = 0;
    std::size_t reclen_ = 0;
    mutable std::vector<char> blank_row_;  // reclen_ blanks, for blank()
    std::uint32_t count_ = 0;
    bool changed_ = false;  // something written since the header's date was last set
    bool sole_ = false;         // exclusive, with the mode byte write-locked: nobody else writes the file
    std::uint64_t marks_ = 1;   // see read_mark
    std::uint32_t written_low_ = 0;  // see lowest_written

    // Exclusive mode: a window of consecutive records read ahead for scans, and appended records not yet
    // written (from pend_first_ on).
    std::vector<char> window_;
    std::uint32_t win_first_ = 0, win_n_ = 0, last_read_ = 0;
    std::size_t win_bytes_ = 0;  // the read-ahead of the window read last
    // Rows long enough to be worth handing over (see read_into): the window's rows each in a buffer of its
    // own instead of window_; slot_gone_[k] once slot k's row was handed over (its buffer holds nothing of
    // the row then).
    bool slotted() const;
    bool fill_slots(std::uint32_t first, std::uint32_t n);
    // Reads the buffers `iov` (consumed as they fill) from the start of record `first` on; false with `err`
    // saying why (a file that ends first is shorter than its header says).
    bool read_rows(std::uint32_t first, iovec* iov, int cnt, sys::RtError& err);
    bool read_row(std::uint32_t recno, char* rec, std::vector<char>* swap_with, Access access);
    std::vector<std::uint32_t> set_order_;  // read_set: the records by number
    std::vector<char> set_span_;            // read_set: the records between those asked for, as read
    // The kept blocks (see reuse_blocks): block b holds records b * rows + 1 .. (b + 1) * rows and lies in
    // slot b % slots; held[k] is its number + 1 (0: the slot is empty) and valid[k] how many of its records
    // were read (the last block of the file may be short).
    struct Blocks {
        bool on = false;
        int depth = 0;  // the calls of reuse_blocks(true) not yet matched by a `false`
        std::uint32_t rows = 0, slots = 0;
        // slots x rows records, made at the first use (sys::alloc_huge) and kept with the open.
        sys::HugeBytes bytes;
        std::vector<std::uint32_t> held, valid;
        std::uint64_t writes = 0;  // this process's changes when the blocks were read
        std::uint32_t count = 0;   // the record count they were read under
        void drop() { std::fill(held.begin(), held.end(), 0u); }
    };
    Blocks blocks_;
    bool read_set_blocks(const std::uint32_t* recnos, std::size_t n, char* out, char* got);
    // Record `recno` (1..count, in block `blk`) where a kept block holds it, whether or not the blocks
    // stand for the file now; null when none does.
    const char* block_row(std::uint32_t blk, std::uint32_t recno) const;
    std::vector<std::vector<char>> slots_;
    std::vector<char> slot_gone_;
    std::vector<char> pend_;
    std::uint32_t pend_first_ = 0;
    // Exclusive mode: changed rows held back (see write): rows chg_first_ .. chg_first_ + chg_n_ - 1 as they
    // read now, one after another in chg_; the bytes chg_lo_ .. chg_hi_ of chg_ are the ones to write (the
    // rest of the run is what the file holds).
    std::vector<char> chg_;
    std::uint32_t chg_first_ = 0, chg_n_ = 0;
    std::size_t chg_lo_ = 0, chg_hi_ = 0;
    // The file of this open (device and inode), for another open of it in this process.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool header_dirty_ = false;

    // A hold of the reads (see hold_reads).
    bool still_held();
    void end_hold();
    const std::uint64_t* writes_ = nullptr;  // this process's changes of the file, over all its opens
    bool held_ = false;
    std::uint64_t held_writes_ = 0;
    bool held_tried_ = false;      // the rows were asked for since the hold began
    // Rows 1..held_n_ as read once, when they were small enough; rows of half a megabyte and more take room
    // of a megabyte at least, in huge pages (sys::HugeAllocator): a fault per 2 MB instead of one per 4 KB.
    std::vector<char, sys::HugeAllocator<char>> held_rows_;
    std::uint32_t held_n_ = 0;

    // The mapping of a sole open's file (see mapped): rows 1..map_rows_ are in the file and in the mapping.
    // Pages read through it are dropped from this process every kMapDropBytes served (the page cache keeps
    // them), so the resident memory of a walk stays small.
    static constexpr std::size_t kMapMinBytes = 4 << 20;
    static constexpr std::size_t kMapDropBytes = 8 << 20;
    const char* map_again(std::uint32_t recno);
    void map_grown();
    const char* map_row(std::uint32_t recno) {
        if ((map_served_ += reclen_) >= kMapDropBytes) drop_mapped_pages();
        return map_ + hdrlen_ + static_cast<std::size_t>(recno - 1) * reclen_;
    }
    void drop_mapped_pages();
    char* map_ = nullptr;
    std::size_t map_len_ = 0;
    std::uint32_t map_rows_ = 0;
    std::size_t map_served_ = 0;
    bool map_failed_ = false;
    bool in_place_ = false;

    // Shared mode locks of this open.
    std::vector<std::uint32_t> locked_;
    bool file_locked_ = false;
    // While locks are kept (see keep_locks): the record locks given back meanwhile, still held for the
    // system, and whether the file lock was.
    int keep_depth_ = 0;
    std::vector<std::uint32_t> kept_;
    bool file_kept_ = false;
};

// Creates a table file from field rows (see Table::create).
inline bool create_table(std::string_view name, const std::vector<FieldInfo>& fields) {
    return Table::create(name, fields);
}

}  // namespace tarvel::dbf
