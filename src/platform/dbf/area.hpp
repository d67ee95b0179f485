// A work area: one open table with its attached orders, its filter, its relations and its current row.
//
// Areas live in a Workspace (workspace.hpp), which opens and closes them; an `Area*` stays valid until its
// area is closed. Field positions are 1-based, as in the run-time (field(1) is the first field).
//
// Navigation follows the controlling order (0 = record order, n = the n-th attached index) and skips rows
// that are hidden: rows flagged deleted while the workspace hides them, and rows for which the filter is
// false. `go` reaches any row. Past the last row the area stands on the blank row after the end: eof() is
// true, recno() is the record count + 1 and every field reads as its empty value.
//
// Changes go to the area's copy of the current row and are written when the area leaves the row, is
// flushed, unlocked or closed; the attached orders are brought up to date at that moment (an appended row
// gets its keys, a row whose key changed moves). In shared mode a row must be locked to be changed (the row
// appended by this area is); in exclusive mode every change is allowed.
//
// A table open for shared writing stays whole whatever moment its writer is killed at:
// - an appended row is counted at once as a deleted blank row and becomes live only when its commit writes
//   it, so a row that never got its fields is never a live blank row;
// - a commit that adds or moves keys is written down first in the area's row log (rowlog.hpp), and a change
//   that a killed writer left half done is completed before anybody builds on it: under the lock of a row or
//   the file, under the hold of the appends, before an append and at the next open for shared writing (one
//   read of the writers' sign while no writer is gone); a commit whose order could not be written is left so
//   too, and told as failed;
// - a group of row changes (rowgroup.hpp) keeps every row it locked until it ends, and one that a killed
//   writer left half made is put back under the lock of a row or the file, under the hold of the appends
//   and before an append (the area reads its row again after a lock); when it cannot be put back (a row of
//   it held elsewhere) the lock, the hold or the append is refused, so nothing is built on its rows; while no
//   group of the table is anywhere this costs one look at the groups' mark;
// - the table's kept orders (the index files that the workspace's catalogue names for the table, see
//   Workspace::set_order_catalogue) are brought up to date by every change, attached or not: attaching one
//   of them makes it an order of the area, detaching it keeps it up to date still.
// An order's index file that another process builds anew and puts in the old one's place (a shared build of
// the table's orders, the error box's "~Создать") is followed: a shared area opens the new file before it
// changes the order and before it reads the controlling order afresh (a read within half a second of its last
// look may see the order as it stood then, as a walk's stretch does, unless a lock or a hold of the appends was
// granted since or is held), so that neither its changes nor its reads stay with the file that is gone (see
// follow_order). A kept order whose file did not exist at the open is looked for at every commit.
// Exclusive opens are the makers' (a table being created, converted or rebuilt, or a scratch table of one
// process): they keep only their attached orders and write no row log; a maker that must survive a kill
// builds under another name and renames. Their appended rows are held back and written in stretches, and
// the rows' keys go into the orders in batches (see set_append_batch), each order's batch one change of its
// index written after the rows are counted: a kill at any moment leaves orders that name only rows the table
// counts, each under its key, and that may lack the rows of the batch under way.
//
// Failures go through the error channel (platform/sys/error.hpp); the functions return their failure
// result once the handler has answered Default.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/ntx.hpp"
#include "platform/dbf/rowlog.hpp"
#include "platform/dbf/table.hpp"
#include "platform/expr/expr.hpp"

namespace tarvel::dbf {

class Workspace;

struct IndexOptions {
    bool unique = false;  // a key already present is not added again
    // Called after every record indexed with the count done and the record count (for a progress bar).
    std::function<void(std::uint32_t done, std::uint32_t total)> progress;
    // Keys that are a concatenation of terms are made term by term, the fields and STR, DTOS and UPPER of
    // fields straight from the row's bytes (the same key as the expression gives); false: every key
    // through the expression (to compare the two).
    bool direct_keys = true;
};

class Area {
public:
    ~Area();
    Area(const Area&) = delete;
    Area& operator=(const Area&) = delete;

    int number() const { return number_; }  // 1-based area number
    const std::string& alias() const { return alias_; }
    Table& table() { return *table_; }
    const std::string& file() const { return table_->name(); }

    // ---- structure
    int fcount() const { return table_->field_count(); }
    const std::vector<FieldInfo>& structure() const { return table_->fields(); }
    // Position of the field named `name` (any case, trailing blanks ignored), 0 when none.
    int field_pos(std::string_view name) const { return table_->field_index(name) + 1; }
    std::string field_name(int pos) const;

    // ---- values of the current row
    // The field at `pos`; nil for a position out of range.
    Value field(int pos) const { return pos < 1 || pos > fcount() ? Value() : value_of(pos - 1); }
    // The number in the field at `pos` (0 for a position out of range or a field that holds no number).
    Num field_num(int pos) const {
        if (pos < 1 || pos > fcount()) return Num();
        const FieldInfo& f = table_->fields()[static_cast<std::size_t>(pos - 1)];
        return f.type == 'N' || f.type == 'F' ? held(pos - 1).num : Num();
    }
    // The date in the field at `pos` (the empty date for a position out of range or a field that holds no
    // date): what field(pos).date() gives, without making the value.
    Date field_date(int pos) const {
        if (pos < 1 || pos > fcount()) return Date();
        return table_->fields()[static_cast<std::size_t>(pos - 1)].type == 'D' ? held(pos - 1).date : Date();
    }
    // The bytes of the text field at `pos` as stored ("" for a position out of range or a field that holds
    // no text): what field(pos).text() gives, without making the value.
    std::string_view field_text(int pos) const {
        if (pos < 1 || pos > fcount()) return {};
        const char type = table_->fields()[static_cast<std::size_t>(pos - 1)].type;
        if (type == 'N' || type == 'F' || type == 'D' || type == 'L') return {};
        return table_->raw(row(), pos - 1);
    }
    // The field named `name`; an unknown name is a run-time error (gen 14), nil on its default.
    Value field(std::string_view name);
    // The bytes of the field at `pos` as the row stores them ("" for a position out of range): what a date
    // that does not read as one really holds.
    std::string raw(int pos) const { return std::string(bytes(pos)); }
    // The current row's bytes (record_len of them, the deletion flag first), good until the area moves or is
    // written: field `pos` stands at table().field_offset(pos - 1).
    const char* row() const { return mapped_ ? mapped_ : buf_.data(); }
    std::string_view bytes(int pos) const {
        return pos < 1 || pos > fcount() ? std::string_view() : table_->raw(row(), pos - 1);
    }
    // Stores a value in the current row (see Table::put for the value rules). False at end of file, for a
    // read-only table (gen 39), an unlocked row in shared mode (gen 38), a wrong type (gen 33), a number
    // too wide (gen 34) or an unknown name (gen 14).
    [[nodiscard]] bool put(int pos, const Value& v);
    [[nodiscard]] bool put(std::string_view name, const Value& v);

    // ---- position
    std::uint32_t recno() const { return recno_; }
    // The record count, hidden rows included (read again from the file in shared mode).
    std::uint32_t reccount();
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    bool found() const { return found_; }
    bool deleted() const { return !eof_ && row()[0] == '*'; }

    // The first / last visible row in the controlling order; eof() and bof() when there is none. Each
    // returns !eof().
    bool top();
    bool bottom();
    // Any row by number (hidden or not); a number out of range goes to end of file. Returns !eof().
    bool go(std::uint32_t recno);
    // Moves n visible rows in the controlling order (n < 0: back). Forward past the last row: end of file.
    // Back past the first row: the first visible row with bof(). From end of file one step back reaches the
    // last row. skip(0) reads the current row again. Returns !eof().
    bool skip(long n = 1);
    // Finds the first visible row of the controlling order whose key begins with `key` (text as is, a number
    // as STR in the key's width and decimals, a date as DTOS). Not found: end of file, or with `soft` the
    // first visible row with a greater key. Sets and returns found(). Without an order: gen 36.
    bool seek(const Value& key, bool soft = false);
    // The entries of the controlling order from the first whose key is not less than `from` on, in order,
    // each as its key bytes and record number, until `visit` returns false. No row is read, hidden rows
    // included, and the area stays where it is. False when the order could not be read (told by the error
    // channel) or there is no controlling order.
    bool order_entries(std::string_view from,
                       const std::function<bool(std::string_view key, std::uint32_t recno)>& visit);
    // Counts the visible rows (for which `cond`, evaluated on each, holds); the position is kept.
    long count(const std::function<bool()>& cond = {});

    // ---- changes
    // Appends a blank row and stands on it; in shared mode it is locked for this area (the area's other
    // row locks are released). Sets the network-error flag when the append lock was refused.
    [[nodiscard]] bool append();
    // The rows that an exclusive open appends have their keys put into the orders in batches: the keys wait
    // until this many rows are appended (or the area commits, moves, seeks, is flushed, unlocked or closed),
    // then the rows are written and counted, and each order takes the batch as one change. Sets the bound for
    // every area of the process and returns the previous one; 0 sets the default.
    static constexpr std::uint32_t kAppendBatch = 32768;
    static std::uint32_t set_append_batch(std::uint32_t rows);
    // Flags the current row deleted / not deleted (it stays in every order).
    [[nodiscard]] bool del();
    [[nodiscard]] bool recall();
    // Writes the current row when it was changed and brings the orders up to date. True only when the row and
    // every order the table keeps were written; a failure is told by the channel, and a change whose row was
    // written but an order not is completed by the next look (see rowlog.hpp).
    [[nodiscard]] bool commit();
    // commit(), then writes everything pending and asks the system to put it on disk.
    [[nodiscard]] bool flush();

    // ---- locks (shared mode; exclusive areas hold everything)
    // Locks the current row, releasing the area's other row locks; false at once when another holds it.
    // A granted lock reads the row again.
    [[nodiscard]] bool lock();
    [[nodiscard]] bool lock_file();
    // Writes the current row and releases every lock of the area.
    void unlock();
    bool locked() const { return !eof_ && table_->record_locked(recno_); }
    // Before rows are loaded to be shown or edited (a grid, a form): a save that a gone writer left half made
    // is put back now, and the next read looks at the orders' names. (Reads of the controlling order do the
    // same at most once per kAheadLife.) A save that cannot be put back yet stays for the next look.
    void look_for_gone_saves();
    // The area's row log (made when missing; nothing is written before a change needs it): a group of row
    // changes of the area names its writer in its log's name.
    RowLog& row_log();
    // What the read-only open's look found at the open (see reader_look).
    void set_reader_sight(const FolderSight& sight) { reader_sight_ = sight; }
    // Locks the current row, which a seek of `key` in the controlling order found, deciding under the lock
    // that it is still a visible row of that key (a save that a gone writer left half made goes back under
    // the lock, and may take the row with it). False when the row is held elsewhere (found() stays true), or
    // is no longer such a row (found() false, the lock given back).
    [[nodiscard]] bool lock_sought(const Value& key);

    // ---- a row added once
    // A writer that looks a row up by its key and appends it when it is missing holds the table's appends
    // from its second look until the appended row is committed: another writer that missed the row as well
    // looks again after the commit, finds the row, and changes it instead of adding it a second time. (An
    // append counts its row at once as a deleted blank row that gets its fields and keys only at its commit,
    // so a look in the moments between misses it; and the append lock of one append lasts only those
    // moments.) hold_appends commits the current row, waits for the lock as an append does (refused: gen 40
    // through the channel; false with the network-error flag set when that ends in the default) and drops
    // what the area and its table read before (the stretch of a walk, a hold of the reads), so that a seek
    // under the hold reads the order and its rows afresh. Appends of the area keep the hold; release_appends
    // commits the current row first, so the row appended under the hold is whole, keys and all, before the
    // hold ends. Holds nest; a group of row changes (rowgroup.hpp) goes on across them. An exclusive area
    // holds without asking.
    [[nodiscard]] bool hold_appends();
    void release_appends();

    // ---- orders
    // Attaches an index file (".ntx" added when the name has no extension). The first order attached to an
    // area without orders becomes the controlling one.
    bool order_add(std::string_view file);
    // Checks every attached and kept order of the area from end to end (pages, key order, record numbers
    // within the table): nothing is changed. False, with `why` telling what is wrong and, in parentheses,
    // the index file, when one is damaged. Nothing goes through the error channel.
    bool check_orders(std::string* why = nullptr);
    // Whether every attached and kept order names the last live row of the table under its key, in a few
    // index reads (order_check.cpp): rows added behind the orders' back (by another program, or a table put
    // back without its index files) are missing from them. A row that another open holds locked is a writer's
    // at work and is passed over. False with the order's index file and the row it lacks. The area stays.
    bool orders_name_last_rows(std::string* file = nullptr, std::uint32_t* recno = nullptr);
    // Builds an index file from a key expression over every row (deleted ones too) and attaches it as the
    // only order, controlling, standing on the first row. The key length is that of the key evaluated on the
    // first row (a text's length, a number's STR width, 8 for a date). In shared mode the table is locked for
    // the build. An expression that does not compile or gives no usable key is an error naming it; then no
    // file is written and the attached orders stay.
    bool order_create(std::string_view file, std::string_view key, const IndexOptions& opt = {});
    // The same for several orders in one read of the table (each key evaluated on the same row): every
    // file is built, then they are attached in the order given, the first controlling. A build that fails
    // leaves the files built before it whole and, before the attaching, the attached orders as they were.
    bool orders_create(const std::vector<std::pair<std::string, std::string>>& orders, const IndexOptions& opt = {});
    // The rows of the table given as they are written, for a later orders_create with the same orders: a
    // maker that writes every row of a new table through this open (exclusive) gives each row here once it
    // is written, in record order, and orders_create then writes the files from the keys made meanwhile
    // instead of reading the table again. The keys are those orders_create makes from the file; a key that
    // needs more than the row's bytes (see IndexOptions::direct_keys), a row not given, a failure while the
    // keys are made, or any other change of the table since leaves the build to orders_create as before.
    // An empty list of orders drops the build (a row written otherwise than given).
    void orders_feed_begin(const std::vector<std::pair<std::string, std::string>>& orders);
    void orders_feed(const char* row, std::uint32_t recno);
    // The same for a row in a buffer of the record's length, which is lent while the keys are made (not
    // copied) and given back as it was. (Most keys are made from the row where it lies either way.)
    void orders_feed(std::vector<char>& row, std::uint32_t recno);
    // Detaches every order (natural order).
    void order_clear();
    // Picks the controlling order: 0 = record order, n = the n-th attached. The position stays.
    bool set_order(int n);
    int order() const { return order_; }
    int order_count() const { return static_cast<int>(orders_.size()); }
    // Key expression of order n (0: the controlling one), "" when none.
    std::string order_key(int n = 0) const;
    // Index file of order n as attached (with its extension), "" when none.
    std::string order_file(int n) const {
        return n >= 1 && n <= order_count() ? orders_[static_cast<std::size_t>(n - 1)].name : std::string();
    }

    // Holds (or releases) the reads of the table and of its orders: see Table::hold_reads, Ntx::hold_reads.
    void hold_reads(bool on);

    // ---- filter and relations
    // Sets the filter (an expression over the current row; rows where it is not true are hidden); ""
    // removes it. The position stays.
    bool set_filter(std::string_view expression);
    const std::string& filter() const { return filter_text_; }
    // Relates a child area: whenever this area moves, the child seeks `key` evaluated on this area's row
    // (with no order in the child: goes to that record number); at end of file the child goes to its end.
    // The child is positioned at once.
    bool set_relation(std::string_view child_alias, std::string_view key);
    void clear_relations();

private:
    friend class Workspace;
    friend class RowGroup;  // drops the change of a group that an error unwinds
    class Source;
    struct Order {
        struct Key {
            expr::Expr expr;
            int len = 0;
            int dec = 0;
            // The fields of this area that the key reads (by 0-based field number), unless `any`: the key
            // reads something else too (a variable, another area, the deletion flag), so any change may move it.
            std::vector<char> reads;
            bool any = true;
        };
        std::string name;  // as attached, with extension
        std::unique_ptr<Ntx> ntx;
        Key key;
        bool kept = false;  // one of the table's kept orders
    };
    struct Relation {
        int child = 0;
        std::string text;
        expr::Expr key;
    };

    Area(Workspace& ws, int number, std::string alias, std::unique_ptr<Table> table);

    // Opens the kept orders named (shared writable opens); a file that does not exist yet is awaited: each
    // commit looks for it and keeps it once it is there.
    void keep_orders(const std::vector<std::string>& files);
    bool open_order(Order& o);
    // Another process may build an order's index file anew and put it in the place of the one this area holds (the
    // error box's "~Создать" does): the area follows the name. Before a commit of a row (every order), and before
    // a read of the controlling order of a shared area whose reads are not held that does not go on from a stretch
    // (a seek, top, bottom, a walk's next stretch), the name is looked at (Ntx::replaced, one stat, never per row;
    // for reads at most once per kAheadLife); a new file is opened, its key compiled from its header, nothing of
    // the old file's pages kept, and the area's place in the order and its stretch are dropped, to be found again
    // by the current row's key. A change is made under the row's lock and a build of a shared table holds the
    // file's lock, so no build comes between the look and the change. True when maintained order i was opened anew
    // (`was_key`, when given, gets the key expression of the file it held); a new file that cannot be opened is
    // told by the channel and the area goes on with the one it holds.
    bool follow_order(std::size_t i, std::string* was_key = nullptr);
    // The same for the controlling order before a read of it: at most once per kAheadLife (a read may see the
    // order as it stood that moment before, as a walk's stretch does); a change always looks.
    bool follow_controlling();
    // A lock or a hold of the appends was granted: the next read looks at the controlling order's name.
    void locked_now();
    std::chrono::nanoseconds followed_at_{0};  // when the controlling order was last looked at
    // A read-only open that stays open: before a walk relies on the rows (top, bottom: `walk`), and before a
    // seek, a step or a go at most once per kAheadLife (as a walk's stretch may show the rows as they stood that
    // moment before), a writer that died since the last look is looked for (look_before_reading, one stat of
    // the folder in the common case): its change is completed where this account may write, else the walk or
    // the seek is refused (false, told).
    bool reader_look(bool walk = false);
    FolderSight reader_sight_;
    std::chrono::nanoseconds reader_looked_{0};
    int followed_order_ = 0;                   // and which order it was
    // The orders that changes keep up to date: the attached ones (1..order_count()), then the kept ones
    // that are not attached.
    std::size_t maintained() const { return orders_.size() + kept_.size(); }
    Order& maintained(std::size_t i) { return i < orders_.size() ? orders_[i] : kept_[i - orders_.size()]; }
    std::string key_at(std::size_t i);

    // Commits the row before the area leaves it or changes its orders (a failure is told by the channel).
    void settle();
    // Writes the current row when it was changed; the keys of an appended row of an exclusive open join the
    // batch (see set_append_batch).
    bool commit_row();
    // A change that cannot begin is dropped: the row goes back to what the file holds.
    void drop_change();
    // Writes the rows held back, then puts the batch of appended rows' keys into the orders; false when a row
    // or a key could not be written (told by the channel).
    bool flush_keys();
    static std::uint32_t append_batch_;
    std::vector<std::vector<std::pair<std::string, std::uint32_t>>> batch_;  // by maintained order
    std::uint32_t batch_rows_ = 0;
    bool visible();
    bool load(std::uint32_t recno, Table::Access access = Table::Access::Jump);
    // The row's bytes as read elsewhere become the current row `recno`.
    void take_row(const char* bytes, std::uint32_t recno);
    // The same for a row in a block the table keeps (Table::kept_row): read where it lies until the area
    // moves or changes it.
    void take_kept_row(const char* bytes, std::uint32_t recno);
    void to_end();
    // `step`: the walk goes on from the current row (a skip), so its first read is a step too.
    bool walk_natural(std::uint32_t from, int dir, bool step = false);
    // Walks from `p` (consumed: on success it holds what pos_ held before).
    bool walk_order(Ntx::Pos& p, int dir);

    // A forward walk through a controlling order of a shared table goes by stretches: the entries that
    // follow, read under one lock of the index (Ntx::run_after), and the rows of the first of them, read
    // together (Table::read_set). The stretch serves the steps forward while the area stands on the entry it
    // served last and this process wrote nothing to the table or the index since it was read; any other move,
    // a change, a lock or another order drops it. A walk's first stretch is as long as the walk before it (a
    // report seeks and walks group after group), at least kAheadFirst entries; the next ones grow with the
    // walk, up to kAheadMost.
    static constexpr std::size_t kAheadFirst = 8;
    static constexpr std::size_t kAheadMost = 512;
    // A stretch serves for this long after it was read, at most: a walk uses it up in far less, and an area
    // that stands still (a browse an operator looks at) reads the order and its rows again when it moves on.
    static constexpr std::chrono::milliseconds kAheadLife{500};
    bool ahead_fresh() const;
    static constexpr char kInBlock = 3;
    struct Ahead {
        bool on = false;
        int order = 0;
        const Ntx* ntx = nullptr;
        Ntx::Run run;
        std::size_t next = 0;     // the entry to serve next
        // The rows by entry, record_len bytes each, in a buffer made once for the longest stretch: its bytes
        // are neither cleared nor carried over (a stretch fills what it serves), and its pages come into
        // memory only as rows are read into them.
        std::unique_ptr<char[]> rows;
        std::size_t rows_room = 0;  // bytes
        // By entry: 0 its row is not read yet, 1 read into `rows`, 2 past the table's end, kInBlock in a block
        // the table keeps (Table::kept_row).
        std::vector<char> got;
        std::uint64_t id = 0;     // this stretch among all the stretches of the process
        // A stretch read for a seek: its first entry is the first whose key is not less than from_key.
        bool from_seek = false;
        std::string from_key;
        // The stretch of the parent area whose move this area followed by its relation when it read this
        // stretch, 0 when none. A stretch read so is read as long as it may be, and while the parent walks by
        // stretches this area's seeks by the relation are served from it as far as it reaches, for the life
        // of a stretch (a walk sees the reference books it looks rows up in as they were a moment before).
        std::uint64_t parent = 0;
        std::chrono::nanoseconds read_at{0};  // by the coarse monotonic clock
        std::uint64_t table_writes = 0, index_writes = 0;
        std::size_t walked = 0;   // entries served since the walk began
        std::size_t before = 0;   // entries served by the walk before it (a seek's walk is often as long)
    } ahead_;
    bool walks_ahead() { return order_ > 0 && !table_->exclusive() && !table_->reads_held(); }
    void drop_ahead() {
        ahead_.on = false;
        if (ahead_.walked != 0) ahead_.before = ahead_.walked;
        ahead_.walked = 0;
    }
    // Whether the stretch goes on from the current row.
    bool ahead_goes_on();
    // Reads the next stretch of the controlling order through `read` (which fills ahead_.run with at most
    // the count it is given).
    template <class F>
    bool fill_ahead(F&& read);
    // Lands on the next visible entry of the stretch, reading on as needed; false at the end of the order or
    // when the order or a row could not be read (told by the channel).
    bool serve_ahead();
    // Stands the stretch on the first entry whose key begins with `want` or is greater, when the stretch
    // holds that entry; false when it cannot tell.
    bool seek_in_ahead(std::string_view want);
    std::uint64_t parent_stretch_ = 0;  // while a relation of a parent positions this area: its stretch

    // A move through order n landed on row `recno` by the entry of `key`: whether it stays there (Stay), goes
    // on to the next entry (Next: the row, changed meanwhile by another writer, is hidden now) or fails
    // (Fail: a read failed, or the order is damaged and the error was raised; damaged_retry_ when the handler
    // asked for the move again). A row that does not give the entry's key is a concurrent change when the
    // entry has gone or the row is being changed by another writer (checked under the index's lock), else the
    // order is damaged.
    enum class Landing { Stay, Next, Fail };
    Landing check_landing(int n, std::string_view key, std::uint32_t recno);
    bool damaged_retry_ = false;
    bool damage_told_ = false;  // a damaged order was told since the move began
    std::vector<char> recheck_;  // the row read again by check_landing
    // Whether the current row gives `key` in order n (true when its key is not made from the row's bytes
    // alone: then it is not checked).
    bool row_gives(int n, std::string_view key);
    struct KeyMaker;
    std::vector<std::unique_ptr<KeyMaker>> makers_;  // by order number - 1, made when first needed
    // Whether a row log of a writer tells of a change of row `recno` under way or left by a killed writer.
    bool row_change_logged(std::uint32_t recno);
    // The current row's place in the controlling order (a copy, in here_).
    const Ntx::Pos& current_pos();
    bool land_first();
    bool land_last();
    void after_move();
    std::string key_of(int n);
    // The bytes that a seek of `key` looks for in the controlling order (in the area's own buffer when
    // `copy`, or for other types than text).
    std::string_view sought_bytes(const Value& key, bool copy);
    bool can_change(const char* what);
    void set_key(Order::Key& k, expr::Expr e, int len, int dec);
    // A key expression as the text terms it concatenates (see IndexOptions::direct_keys).
    struct KeyPiece {
        enum Kind { Raw, Str, Dtos, Upper, Lit, If, Run } kind = Run;
        int field = -1;               // Raw, Str, Dtos: 0-based
        std::vector<KeyPiece> inner;  // Upper: the terms inside; If: the terms when the tests hold
        std::vector<KeyPiece> other;  // If: the terms when they do not
        // If: a comparison of a field with a text, a whole number or a text field; all must hold.
        struct Test {
            int field = -1;        // 0-based; a text or number field
            bool equal = true;     // = or <>
            int with = -1;         // the text field compared with, or -1
            std::string text;      // the text compared with
            Num num;               // the number compared with
        };
        std::vector<Test> tests;
        std::string text;             // Lit
        expr::Expr run;               // Run: the term, through the expression
    };
    // The terms of `source`; empty when it is not a concatenation that can be made term by term.
    std::vector<KeyPiece> key_pieces(std::string_view source, bool top = true);
    // IF(tests, terms, terms) where each can be made from the bytes: the tests and the terms into `p`.
    bool if_piece(std::string_view args, KeyPiece& p);
    // Appends the text of the terms on the current row; false when a term run through the expression
    // gave no text (the key is then made by the whole expression).
    bool append_pieces(const std::vector<KeyPiece>& pieces, std::string& out);
    // Before field `field` (0-based; -1: the deletion flag) of the current row changes: keeps the row's bytes
    // and the keys of the orders that the change may move.
    void save_keys(int field);
    // Bytes [from, to) of the row change.
    void mark_dirty(std::size_t from, std::size_t to) {
        if (!dirty_ || from < dirty_from_) dirty_from_ = from;
        if (!dirty_ || to > dirty_to_) dirty_to_ = to;
        dirty_ = true;
    }
    void reread();
    void close();
    // The current row, as read and unchanged, becomes the row kept from before (see prev_).
    void keep_leaving_row();
    // The row's bytes were read or rewritten: every value read from them before is stale.
    void row_changed() {
        mapped_ = nullptr;
        row_mark_ = 0;
        row_stamp_ = ++stamps_;
        if (row_stamp_ == 0) {
            for (Held& h : held_) h.stamp = 0;
            prev_.mark = 0;
            row_stamp_ = stamps_ = 1;
        }
    }
    // The number or date in a field of the current row as read from its bytes.
    static constexpr std::size_t kHeldMax = 20;
    struct Held {
        std::uint32_t stamp = 0;  // valid while it is the row's stamp
        Date date;
        // The bytes the number or date was read from (`len` of them; 0: none): the field's type holds while
        // the area is open, so the same bytes give the same value on any row, and reading is skipped.
        std::uint8_t len = 0;
        char raw[kHeldMax] = {};
        Num num;
    };
    // Field `i` (0-based) of the current row; numbers and dates are read from the bytes once per row.
    Value value_of(int i) const {
        const FieldInfo& f = table_->fields()[static_cast<std::size_t>(i)];
        if (f.type == 'N' || f.type == 'F') return Value::field_number(held(i).num, f.len, f.dec);
        if (f.type == 'D') return Value(held(i).date);
        return table_->get(row(), i);
    }
    // The number or date of field `i` (0-based, a number or date field), read from the bytes once per row.
    const Held& held(int i) const {
        const auto k = static_cast<std::size_t>(i);
        if (k < held_.size() && held_[k].stamp == row_stamp_) return held_[k];
        return hold(i);
    }
    const Held& hold(int i) const;
    const Held& read_held(int i) const;  // hold() for bytes not read before: reads them
    template <class F>
    bool guarded(const std::string& name, F&& f);
    template <class F>
    bool index_op(int n, F&& f);
    template <class F>
    bool maintained_op(std::size_t i, F&& f);
    void raise_expr(int gen, const std::string& message, std::string_view expression, std::string_view file = {});

    Workspace* ws_;
    int number_;
    std::string alias_;
    std::unique_ptr<Table> table_;
    std::unique_ptr<Source> source_;
    std::vector<char> buf_;  // the current row, unless it is read where the table maps it
    // The current row's bytes in the table's mapping (Table::mapped) or in a block it keeps (Table::kept_row),
    // when it was read from there and not changed since: buf_ is not the row then. Every change of the row
    // copies it into buf_ first (own_row), as does a set read, which may put another block in its place.
    const char* mapped_ = nullptr;
    char* own_row() {
        if (mapped_) {
            std::memcpy(buf_.data(), mapped_, buf_.size());
            mapped_ = nullptr;
        }
        return buf_.data();
    }
    // The current row's number and date fields as last read (by 0-based field).
    mutable std::vector<Held> held_;
    std::uint32_t row_stamp_ = 1;
    std::uint32_t stamps_ = 1;  // the last stamp given to a row (each row read gets a new one)
    // The table's read mark (Table::read_mark) under which buf_ was read or written, 0 when none: while the
    // table gives the same mark, going to the same row again keeps buf_ and the values read from it.
    std::uint64_t row_mark_ = 0;
    // The row stood on before the current one, with its values and mark, as load left it: a move back to it
    // (a place restored after a seek elsewhere) takes it back while the table still gives its mark.
    struct Prev {
        std::vector<char> buf;
        const char* mapped = nullptr;  // as mapped_
        std::vector<Held> held;
        std::uint32_t stamp = 0;
        std::uint64_t mark = 0;  // 0: nothing kept
        std::uint32_t recno = 0;
    } prev_;
    std::uint32_t recno_ = 0;
    bool eof_ = true, bof_ = true, found_ = false;
    bool dirty_ = false;      // buf_ differs from the file
    // The bytes of buf_ changed since it was read or written: [dirty_from_, dirty_to_) while dirty_.
    std::size_t dirty_from_ = 0, dirty_to_ = 0;
    bool fresh_ = false;      // appended: its keys are not in the orders yet
    bool before_saved_ = false;  // before_ holds the bytes of the row as read
    std::vector<char> before_;
    std::vector<char> key_saved_;        // by maintained order: old_keys_ holds its key of the row as read
    std::vector<std::string> old_keys_;
    // By 0-based field: some maintained order's key may read it; valid while key_fields_ok_ (every change
    // of the maintained orders clears it).
    std::vector<char> key_fields_;
    bool key_fields_ok_ = false;
    std::vector<Order> orders_;
    std::vector<Order> kept_;
    // Kept orders whose files did not exist yet (see keep_orders): the name, and where its file will lie.
    struct Awaited {
        std::string name, host;
    };
    std::vector<Awaited> awaited_;
    std::unique_ptr<RowLog> log_;
    // A commit of this area left its change to be completed (an index write failed): the next look completes
    // it, and no commit of the area begins before that.
    bool abandoned_ = false;
    // The groups' mark of the table (rowlog.hpp), "" unless open for shared writing: a lock of a row or the
    // file, a hold of the appends and an append first complete the changes and put back the groups that gone
    // writers left, and are refused when that cannot be done.
    std::string groups_mark_;
    bool put_back_gone_groups();
    int order_ = 0;
    Ntx::Pos pos_;  // the current row in the controlling order, when pos_ok_
    Ntx::Pos probe_;        // a seek's or step's landing place (kept for its key's room)
    Ntx::Pos here_;         // where a step starts from (kept for its key's room)
    std::string seek_key_;  // a seek's key bytes (kept for its room)
    bool pos_ok_ = false;
    std::string filter_text_;
    expr::Expr filter_;
    std::vector<Relation> relations_;
    bool syncing_ = false;
    struct Feed;
    std::unique_ptr<Feed> feed_;  // see orders_feed_begin
    bool feed_row(const char* row, std::uint32_t recno);  // the keys of `row`; false: the build is to go
    // The room that the key of `pieces` made from a row's bytes takes at most.
    std::size_t feed_room(const std::vector<KeyPiece>& pieces) const;
};

// The appends of an area held for a scope (see Area::hold_appends): taken by take(), released by release()
// or at the end of the scope.
class AppendHold {
public:
    explicit AppendHold(Area& area) : area_(area) {}
    ~AppendHold() { release(); }
    AppendHold(const AppendHold&) = delete;
    AppendHold& operator=(const AppendHold&) = delete;
    [[nodiscard]] bool take() {
        if (!held_) held_ = area_.hold_appends();
        return held_;
    }
    bool held() const { return held_; }
    void release() {
        if (!held_) return;
        held_ = false;
        area_.release_appends();
    }

private:
    Area& area_;
    bool held_ = false;
};

}  // namespace tarvel::dbf
