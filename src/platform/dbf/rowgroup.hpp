// Groups of row changes: several rows of one table changed as one (see RowGroup).
//
//   dbf::RowGroup group(*area);      // the area's commits from here on belong to the group
//   ... rows changed, appended, deleted as usual ...
//   if (!group.end()) ...            // the save is made, or (false) a change of it failed and all went back;
//                                    // dropped without end(), the group is undone
#pragma once

#include <cstddef>
#include <memory>

#include "platform/dbf/rowlog.hpp"

namespace tarvel::dbf {

class Area;

// A group of row changes of one table that a killed writer leaves whole or not at all: a save that writes
// several rows (an interval split in two, a month grid written back) begins a group on its area, and every
// commit of the area from then on is written down in the group's log ("<table file>.<token>.grp", held
// locked by its writer as a row log is) with the row as it was and its keys, before the row changes. The
// group ends once all its rows are written, and its log goes then: that is the moment the save is made. A
// writer killed before leaves the log, and before any run builds on its rows it is put back: every row as it
// was, its keys too, the last change first, so the table stands as before the save. A row that another
// writer changed since is left as that writer left it.
//
// While the group lives, every row it locked stays locked (Table::keep_locks), though the save lets each go
// in turn: another run meets such a row as a held one, and can neither lock nor build on a half of the save.
//
// How it is found: before its log is made the writer makes the groups' mark "<table file>.grps" beside the
// table (when missing) and holds it locked shared until its log is gone; the mark goes with the last group
// of the table. Every run that has the table open for shared writing looks at the mark under the lock of a
// row or the file, under the hold of the appends and before an append (Area::lock, lock_file, hold_appends,
// append; one stat while no group is anywhere), and while the mark stands it puts back the groups whose
// writers are gone (put_back_gone_groups in rowlog.hpp); a lock reads its row again after. A group that
// cannot be put back (a row of it held by another open, another run putting it back that does not finish)
// refuses the lock, the hold or the append. Every open for shared writing puts them back too, with the logs
// a writer that made no mark left. A living group, of this process too, is never put back by another: its
// log is locked.
//
// A group begun on an area that already has one is a part of it: undo() puts back what the part changed, and
// its end() leaves its changes to the outer group. A group dropped without end() is undone, so a save that
// cannot be made whole (a row held elsewhere in its middle) changes nothing. The area must stay open while
// the group lives. Only shared writers keep groups: an exclusive open is a maker's (see area.hpp).
//
// complete_row_logs (rowlog.hpp) puts back the groups that gone writers left, once every row log of theirs
// is complete.
class RowGroup {
public:
    explicit RowGroup(Area& area);
    ~RowGroup();
    RowGroup(const RowGroup&) = delete;
    RowGroup& operator=(const RowGroup&) = delete;

    // The changes stand: the area's pending row is committed first; the outermost group's log goes. False
    // when a commit of the group (or of a part of it) failed, its row or an order not written (told by the
    // error channel): then the save is not made, and the outermost group puts back every change at once, as
    // a group dropped without its end does (a part leaves that to the outer group's end).
    bool end();
    // Puts back every change made since the group (or part) began; the group goes on. False when a row could
    // not be put back (told by the error channel, or held elsewhere).
    bool undo();

    // The group that the commits of `area` belong to, null when none (asked by the area at each commit).
    static RowGroup* of(const Area* area);
    // For the area: writes the change down before it is made; false (errno set) when it could not be.
    bool note(const RowChange& change);
    // For the area: a commit of the group failed; its end puts the group back.
    void spoil();

private:
    struct Log;
    RowGroup& outermost() { return outer_ ? *outer_ : *this; }
    bool undo_from(std::size_t first);
    // Puts back what the group (or part) changed, as a group dropped without its end; the outermost group's
    // log goes when all went back, else stays for the next look; the save's rows are let go.
    void put_back();

    Area& area_;
    RowGroup* outer_ = nullptr;
    std::size_t from_ = 0;  // the changes of the outer group made before this part
    bool ended_ = false;
    bool spoiled_ = false;  // the outermost group's: a commit of it failed
    std::unique_ptr<Log> log_;  // the outermost group's
};

}  // namespace tarvel::dbf
