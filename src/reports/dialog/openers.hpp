// The out-of-region statements of a year (the table "ext" + year, years before 2021) read by the reports in
// the place of the year's statements: for the time of a scope the alias `VED` denotes them, with the orders
// and relations of the year's statements, and afterwards the year's statements are open under `VED` again.
#pragma once

#include <string>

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

// What a report reads, for the time it is built. Its reference books (every open table but the year's
// statements "VED" and "PAR") are read as they stood when the scope began, each once (dbf::Workspace::
// hold_reads): a report looks names and codes up in them over and over; a book the report itself changes is
// read anew from then on. The rows of the year's statements are kept as a KeptRows keeps them.
class ReportReads {
public:
    ReportReads();
    ~ReportReads();
    ReportReads(const ReportReads&) = delete;
    ReportReads& operator=(const ReportReads&) = delete;

private:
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
