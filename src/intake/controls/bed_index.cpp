/*
 * Answers lookups in lists of beds, services and extra beds by binary search instead of scanning
 * the list each time. A constructor copies the keys out of the entries, pairs them with the
 * entry's position and sorts them; the lookups then work on these copies and do not touch the list
 * again. Positions count from 1, so 0 can mean that nothing was found. The accessors at the end
 * get their index from kept_index, which builds it on the first request and keeps a few per
 * thread.
 */
#include "intake/controls/bed_index.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>

#include "platform/text/cp866.hpp"

namespace tarvel::intake::controls {

namespace {

// The element `k` of the entry at `i` of a list, as Value::at gives it, without copying the entry.
const Value& element(const Array& list, std::size_t i, std::size_t k) {
    // Static, so that the reference returned for a missing element stays valid after the call.
    static const Value nil;
    const Value& e = list[i - 1];
    if (!e.is_array() || !e.arr() || k == 0 || k > e.arr()->size()) return nil;
    return (*e.arr())[k - 1];
}

const Array& items(const Value& list) {
    static const Array none;
    return list.is_array() && list.arr() ? *list.arr() : none;
}

// The positions of the entries of the case `id` out of entries sorted by case and position.
template <class ByCase>
std::span<const std::size_t> case_range(const std::vector<ByCase>& cases, const std::vector<std::size_t>& at,
                                        Num id) {
    // `at` holds the positions in the same order as `cases`, so the offsets found in one apply to
    // the other. An unknown case gives an empty span. The span points into the index's own vector
    // and must not outlive the index.
    const auto lo = std::lower_bound(cases.begin(), cases.end(), id, [](const ByCase& c, Num v) { return c.id < v; });
    const auto hi = std::upper_bound(lo, cases.end(), id, [](Num v, const ByCase& c) { return v < c.id; });
    return {at.data() + (lo - cases.begin()), static_cast<std::size_t>(hi - lo)};
}

// Among entries with the same GUID1 the lowest position wins, as they are sorted by position too.
// The stored keys are trimmed and the argument is not, so the caller passes it trimmed.
std::size_t first_guid(const std::vector<GuidEntry>& guids, const std::string& guid1) {
    const auto it = std::lower_bound(guids.begin(), guids.end(), guid1,
                                     [](const GuidEntry& g, const std::string& v) { return g.guid1 < v; });
    return it != guids.end() && it->guid1 == guid1 ? it->at : 0;
}

// The entries of a list by their trimmed `GUID1` at element `k`.
std::vector<GuidEntry> by_guid(const Array& list, std::size_t k) {
    std::vector<GuidEntry> guids;
    guids.reserve(list.size());
    for (std::size_t i = 1; i <= list.size(); ++i) guids.push_back({text::alltrim(element(list, i, k).text()), i});
    std::sort(guids.begin(), guids.end(),
              [](const GuidEntry& a, const GuidEntry& b) { return std::tie(a.guid1, a.at) < std::tie(b.guid1, b.at); });
    return guids;
}

// The index of a list kept while the list lives: a few lists asked about, each held with its index so that
// no other list can come to stand where it stood. A new list takes the place of the shortest kept one (the
// oldest of equals): the records of a long hospitalisation may lie between those of many short ones, and a
// short list costs little to index again.
template <class Index>
const Index& kept_index(const Value& list) {
    struct Kept {
        ArrayPtr list;
        std::unique_ptr<Index> index;
        std::uint64_t made = 0;
    };
    constexpr std::size_t kKept = 4;
    thread_local std::array<Kept, kKept> kept;
    thread_local std::uint64_t made = 0;
    if (!list.is_array() || !list.arr()) {
        thread_local const Index none{Value::array()};
        return none;
    }
    const ArrayPtr& a = list.arr();
    // Lists are matched by identity, not by contents: entries added to a list after its index was
    // made are not found through it.
    for (const Kept& k : kept)
        if (k.list == a) return *k.index;
    auto size = [](const Kept& k) { return k.list ? k.list->size() : 0; };
    Kept* out = &kept[0];
    // An unused slot compares as (0, 0) and is filled before any list is dropped. With kept sizes
    // 30, 5, 5 and 12, made in that order, the second goes. Dropping a list destroys its index, so
    // a reference returned earlier may end with a later call for another list.
    for (Kept& k : kept)
        if (std::make_pair(size(k), k.made) < std::make_pair(size(*out), out->made)) out = &k;
    // Built before `list` and `made` change: if the construction throws, the slot still holds its
    // former list with the matching index.
    out->index = std::make_unique<Index>(list);
    out->list = a;
    out->made = ++made;
    return *out->index;
}

}  // namespace

// Makes three orders of the same entries: by record number, by case and by GUID1. Position is the
// second sort key in each, so duplicates keep the order of the list. `transfer_` becomes true when
// at least one entry has 4 in element 24.
KsgBedIndex::KsgBedIndex(const Value& beds) {
    const Array& list = items(beds);
    const std::size_t n = list.size();
    records_.reserve(n);
    cases_.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
        const Num id = element(list, i, 8).num();
        records_.push_back({element(list, i, 2).num(), id, i});
        cases_.push_back({id, i});
        transfer_ = transfer_ || element(list, i, 24).num() == Num(4);
    }
    std::sort(records_.begin(), records_.end(),
              [](const ByRecord& a, const ByRecord& b) { return std::tie(a.recno, a.at) < std::tie(b.recno, b.at); });
    std::sort(cases_.begin(), cases_.end(),
              [](const ByCase& a, const ByCase& b) { return std::tie(a.id, a.at) < std::tie(b.id, b.at); });
    guids_ = by_guid(list, 11);
    case_at_.reserve(n);
    for (const ByCase& c : cases_) {
        case_at_.push_back(c.at);
        const long days = static_cast<long>(element(list, c.at, 25).num().to_int());
        // Entries of one case are adjacent here, so a change of id starts a new sum and `days_`
        // comes out sorted for case_days. Cases 7, 5, 7 with 3, 4, 2 days give 4 days for case 5
        // and 5 for case 7.
        if (days_.empty() || days_.back().id != c.id) days_.push_back({c.id, 0});
        days_.back().days += days;
    }
}

std::size_t KsgBedIndex::of_record(std::uint32_t recno) const {
    const Num r(static_cast<long>(recno));
    const auto it = std::lower_bound(records_.begin(), records_.end(), r,
                                     [](const ByRecord& b, Num v) { return b.recno < v; });
    return it != records_.end() && it->recno == r ? it->at : 0;
}

bool KsgBedIndex::record_in_case(std::uint32_t recno, Num id) const {
    const Num r(static_cast<long>(recno));
    // A record number may stand in several entries, ordered by position and not by case, so the
    // whole run of equal numbers is checked.
    for (auto it = std::lower_bound(records_.begin(), records_.end(), r,
                                    [](const ByRecord& b, Num v) { return b.recno < v; });
         it != records_.end() && it->recno == r; ++it)
        if (it->id == id) return true;
    return false;
}

std::span<const std::size_t> KsgBedIndex::of_case(Num id) const { return case_range(cases_, case_at_, id); }

// An unknown case gives 0, the same as a case whose days add up to 0.
long KsgBedIndex::case_days(Num id) const {
    const auto it = std::lower_bound(days_.begin(), days_.end(), id, [](const CaseDays& c, Num v) { return c.id < v; });
    return it != days_.end() && it->id == id ? it->days : 0;
}

std::size_t KsgBedIndex::of_guid1(const std::string& guid1) const { return first_guid(guids_, guid1); }

BedIndex::BedIndex(const Value& beds) : guids_(by_guid(items(beds), 8)) {}

std::size_t BedIndex::of_guid1(const std::string& guid1) const { return first_guid(guids_, guid1); }

ServiceIndex::ServiceIndex(const Value& services) {
    const Array& list = items(services);
    cases_.reserve(list.size());
    for (std::size_t i = 1; i <= list.size(); ++i) cases_.push_back({element(list, i, 13).num(), i});
    std::sort(cases_.begin(), cases_.end(),
              [](const ByCase& a, const ByCase& b) { return std::tie(a.id, a.at) < std::tie(b.id, b.at); });
    case_at_.reserve(cases_.size());
    for (const ByCase& c : cases_) case_at_.push_back(c.at);
    guids_ = by_guid(list, 3);
}

std::span<const std::size_t> ServiceIndex::of_case(Num id) const { return case_range(cases_, case_at_, id); }

std::size_t ServiceIndex::of_guid(const std::string& guid1) const { return first_guid(guids_, guid1); }

ExtraBedIndex::ExtraBedIndex(const Value& extra) {
    const Array& list = items(extra);
    records_.reserve(list.size());
    for (std::size_t i = 1; i <= list.size(); ++i)
        if (list[i - 1].is_array()) records_.push_back({element(list, i, 1).num(), i, element(list, i, 2).num()});
    std::sort(records_.begin(), records_.end(),
              [](const ByRecord& a, const ByRecord& b) { return std::tie(a.recno, a.at) < std::tie(b.recno, b.at); });
}

std::optional<Num> ExtraBedIndex::main_of(std::uint32_t recno) const {
    const Num r(static_cast<long>(recno));
    const auto it = std::lower_bound(records_.begin(), records_.end(), r,
                                     [](const ByRecord& b, Num v) { return b.recno < v; });
    // An empty result means the record is not listed, which keeps it apart from a listed record
    // whose main number is 0.
    if (it == records_.end() || it->recno != r) return std::nullopt;
    return it->main;
}

// Each index type has its own kept slots in each thread, so these four do not displace one
// another's indexes.
const KsgBedIndex& ksg_bed_index(const Value& beds) { return kept_index<KsgBedIndex>(beds); }
const BedIndex& bed_index(const Value& beds) { return kept_index<BedIndex>(beds); }
const ServiceIndex& service_index(const Value& services) { return kept_index<ServiceIndex>(services); }
const ExtraBedIndex& extra_bed_index(const Value& extra) { return kept_index<ExtraBedIndex>(extra); }

}  // namespace tarvel::intake::controls
