// Look-ups into the lists of beds of a hospitalisation's history (`AHISTORY`), into its dialysis services
// (`AUSLDIAL`) and into the reception's extra-payment beds (`ABED_DOP`) that the record controls make on each
// record: by record number, by case and by `GUID1`. The records of one hospitalisation share its lists, so each list is
// indexed once, when a record first asks, and the index is kept while the list lives; a record of another
// hospitalisation has its own lists and their own index. A list is never changed in place once made (a
// history is made anew), which is what keeps an index true to its list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::intake::controls {

// An entry of a list by its trimmed `GUID1`: the indexes keep them sorted by GUID1, then position.
struct GuidEntry {
    std::string guid1;
    std::size_t at;
};

// The КСГ beds of a hospitalisation (slot 17): entries with the record number at element 2, the case
// (`ID_SLUCH`) at 8, `GUID1` at 11, `P_PER` at 24 and `BED_STAT` at 25. Positions are 1-based.
class KsgBedIndex {
public:
    explicit KsgBedIndex(const Value& beds);
    // The first entry of the record, 0 when none.
    std::size_t of_record(std::uint32_t recno) const;
    // Whether an entry of the record has the case `id`.
    bool record_in_case(std::uint32_t recno, Num id) const;
    // The entries of the case `id` in list order.
    std::span<const std::size_t> of_case(Num id) const;
    // The sum of `BED_STAT` over the entries of the case `id`.
    long case_days(Num id) const;
    // The first entry whose trimmed `GUID1` is `guid1`, 0 when none.
    std::size_t of_guid1(const std::string& guid1) const;
    // Whether an entry has `P_PER` 4 (a transfer).
    bool any_transfer() const { return transfer_; }

private:
    struct ByRecord {
        Num recno;
        Num id;
        std::size_t at;
    };
    struct ByCase {
        Num id;
        std::size_t at;
    };
    struct CaseDays {
        Num id;
        long days;
    };
    std::vector<ByRecord> records_;  // by record number, then position
    std::vector<std::size_t> case_at_;
    std::vector<ByCase> cases_;  // by case, then position; case_at_ holds the positions in that order
    std::vector<CaseDays> days_;
    std::vector<GuidEntry> guids_;  // by GUID1, then position
    bool transfer_ = false;
};

// Any bed of a hospitalisation (slot 19): entries with `GUID1` at element 8. Positions are 1-based.
class BedIndex {
public:
    explicit BedIndex(const Value& beds);
    // The first entry whose trimmed `GUID1` is `guid1`, 0 when none.
    std::size_t of_guid1(const std::string& guid1) const;

private:
    std::vector<GuidEntry> guids_;
};

// The dialysis services of a hospitalisation (`AUSLDIAL`): entries with the bed's `GUID1` at element 3 and
// the case at element 13.
class ServiceIndex {
public:
    explicit ServiceIndex(const Value& services);
    // The entries of the case `id` in list order (1-based positions).
    std::span<const std::size_t> of_case(Num id) const;
    // The first entry whose trimmed `GUID1` is `guid1`, 0 when none.
    std::size_t of_guid(const std::string& guid1) const;

private:
    struct ByCase {
        Num id;
        std::size_t at;
    };
    std::vector<std::size_t> case_at_;
    std::vector<ByCase> cases_;
    std::vector<GuidEntry> guids_;  // by GUID1, then position
};

// The extra-payment beds of the reception (`ABED_DOP`): entries with the extra bed's record number at
// element 1 and its main bed's at 2.
class ExtraBedIndex {
public:
    explicit ExtraBedIndex(const Value& extra);
    // Whether an entry has the extra bed `recno`.
    bool listed(std::uint32_t recno) const { return main_of(recno).has_value(); }
    // The main bed of the first entry of the extra bed `recno`, none when it has no entry.
    std::optional<Num> main_of(std::uint32_t recno) const;

private:
    struct ByRecord {
        Num recno;
        std::size_t at;
        Num main;
    };
    std::vector<ByRecord> records_;  // by record number, then position
};

// The index of a list, made on first asking and kept while the list lives (a few lists at a time). A value
// that is not a list has the index of an empty list.
const KsgBedIndex& ksg_bed_index(const Value& beds);
const BedIndex& bed_index(const Value& beds);
const ServiceIndex& service_index(const Value& services);
const ExtraBedIndex& extra_bed_index(const Value& extra);

}  // namespace tarvel::intake::controls
