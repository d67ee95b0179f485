// The out-of-region statements of a year (the table "ext" + year, years before 2021) read by the reports in
// the place of the year's statements: for the time of a scope the alias `VED` denotes them, with the orders
// and relations of the year's statements, and afterwards the year's statements are open under `VED` again.
#pragma once

#include <string>

#include "intake/acceptance/month_lock.hpp"

namespace tarvel::dbf {
class Table;
}

namespace tarvel::reports {

// `POPENEXT`: opens the out-of-region table of the opened year read-only under `alias` with its four orders
// (order 1 current); under "VED" the year's statements are closed first and the relations of the year are
// set. The selected work area stays selected. False after the message "Невозможен коллективный доступ к
// файлу" when the table is held exclusively elsewhere.
bool POPENEXT(const std::string& alias = "VED");
// `POPENVED`: closes `VED` and opens the year's statements shared under it again, with their orders (order 1
// current) and relations; `VED` is selected. False after the same message when they cannot be opened.
bool POPENVED();

// The out-of-region table under `VED` for the time of the scope. When the opening fails, the year's
// statements are opened again at once and the scope is false: the report ends after the message.
class ExtAsVed {
public:
    ExtAsVed();
    ~ExtAsVed();
    ExtAsVed(const ExtAsVed&) = delete;
    ExtAsVed& operator=(const ExtAsVed&) = delete;
    explicit operator bool() const { return ok_; }

private:
    bool ok_ = false;
};

// The rows of the year's statements under `alias` ("VED" or "PAR") read from the file once for the time of
// the scope (dbf::Table::reuse_blocks): a report that walks its lines several times (place by place, table
// by table) reads each block of them once. Scopes nest; a table opened anew meanwhile is left as it is.
class KeptRows {
public:
    explicit KeptRows(std::string alias);
    ~KeptRows();
    KeptRows(const KeptRows&) = delete;
    KeptRows& operator=(const KeptRows&) = delete;

private:
    std::string alias_;
    const dbf::Table* table_ = nullptr;
};

// The year's statements as no acceptance changes them, for the time a report reads them
// (intake/acceptance/month_lock.hpp): each month as it was before an acceptance or as accepted, never half
// replaced. Only the МО and months the report reads are held (`scope`; all of the year when it is empty).
// Taken when the report begins, after waiting (at most a minute, a box saying for whom, Esc ends it) for the
// acceptances of them under way or waiting at other workstations, and after settling the journals of
// acceptances a dead process left unmade, as the start-up settles them; given back once the report's
// documents are built (`documents_built`), before the operator looks at them, so that acceptances never wait
// for a viewer. When it cannot be taken the report makes no document, and the message names the МО and the
// month.
// While the report waits for the operator (a question, a message) the hold is given back, and taken again
// after as at the start; when an acceptance of a month the report reads was made meanwhile, what was read
// before no longer goes with what is read after: the documents are not shown (`documents_built` is false) and
// the report is to be built again from the start (`rebuild`). When the hold cannot be taken again the report
// makes no document, told as at the start.
class SteadyYear {
public:
    explicit SteadyYear(intake::ReadScope scope = {});
    ~SteadyYear();
    SteadyYear(const SteadyYear&) = delete;
    SteadyYear& operator=(const SteadyYear&) = delete;
    explicit operator bool() const { return ok_; }
    // An acceptance of what the report reads came between while it waited for the operator.
    bool rebuild() const;
    // The hold could not be taken again after a wait for the operator: nothing read is to be shown.
    bool lost() const;

private:
    bool ok_ = false;
    SteadyYear* outer_ = nullptr;
};
// Gives back the running report's hold of the year: its documents are built from what it read. False when
// they must not be shown: the year changed under the report while it waited for the operator, or the hold
// could not be taken again then.
[[nodiscard]] bool documents_built();

// What a report reads, for the time it is built. The year's statements are held as a SteadyYear holds them;
// when they cannot be, the scope is false and the report ends after the message. Its reference books (every
// open table but the year's statements "VED" and "PAR") are read as they stood when the scope began, each
// once (dbf::Workspace::hold_reads): a report looks names and codes up in them over and over; a book the
// report itself changes is read anew from then on. The rows of the year's statements are kept as a KeptRows
// keeps them.
class ReportReads {
public:
    explicit ReportReads(intake::ReadScope scope = {});
    ~ReportReads();
    ReportReads(const ReportReads&) = delete;
    ReportReads& operator=(const ReportReads&) = delete;
    explicit operator bool() const { return static_cast<bool>(year_); }
    bool rebuild() const { return year_.rebuild(); }
    bool lost() const { return year_.lost(); }

private:
    SteadyYear year_;  // (first: the year is settled before any of its rows is kept)
    KeptRows ved_{"VED"}, par_{"PAR"};
};

// The year's statements under `alias` ("VED" or "PAR") without their relations for the time of the scope,
// their rows kept as a KeptRows keeps them.
// The relations seek the reference rows of every line moved onto (speciality, purpose, tariff): a walk that
// looks up what it needs of them itself, once per code, goes without those seeks. At the end the year's
// relations are set again, the reference tables standing on the rows of the current line.
class Unrelated {
public:
    explicit Unrelated(std::string alias);
    ~Unrelated();
    Unrelated(const Unrelated&) = delete;
    Unrelated& operator=(const Unrelated&) = delete;

private:
    std::string alias_;
    bool cleared_ = false;
    KeptRows kept_;
};

}  // namespace tarvel::reports
