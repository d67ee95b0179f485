// Reading the lines of a large table for a document (a statement, a report over a year table), the way every
// document builder does it:
//
// - `FieldPlaces`: the fields a document reads are named once, in the order of an enumeration of the
//   builder's own; their places in the opened table are found once, when the table is opened, and every line
//   is read by place. A field the table lacks reads as zero, the empty date or the empty text.
// - `RowField` and `row_num`, `row_int`, `row_date`, `row_text`: one field of the current row read straight
//   from the row's bytes by a place found once, giving what the area's readers give, without their lookups
//   and their per-field cache (which pays only when a field is read again on the same row, as the
//   reception's passes do: `intake::RowFields`). A builder that keeps its own places reads with these.
// - `LineRow`: one line as a compact row of exactly those fields (numbers, dates, and the texts' bytes one
//   after another), never a map by name. A builder reads each line into one row that it reuses for the next,
//   so reading allocates nothing after the first line, and it keeps no line once it has been counted.
// - `RowKey`: a sort or group key made once per row from its parts, as bytes that compare in the order of
//   the values; keys are compared, never made, while sorting or grouping.
// - `KeyedGroups`: what a document sums per group key (a table, a row per insurer ...), found by the key of
//   each line and handed out in key order at the end. Lines are walked once in the order the table gives, and
//   only the groups are sorted: memory is bounded by what the document prints, not by the lines it reads.
//   Where an order of the table already gives the document's order, walk it and close each group as its
//   key changes instead.
//
//   enum F { SUM_K, SMOFIN, DATE_LECH, kF };
//   const shell::FieldPlaces<kF> in(area, {"SUM_K", "SMOFIN", "DATE_LECH"});
//   shell::LineRow<kF> line;
//   shell::KeyedGroups<Num> per_key;
//   shell::RowKey key;
//   for (bool more = area->top(); more; more = area->skip()) {
//       in.read(line);
//       key.clear().text(line.t(SMOFIN), 8).flag(!line.d(DATE_LECH).empty());
//       per_key.at(key) += line.n(SUM_K);
//   }
//   for (auto& [k, sum] : per_key.sorted()) ...
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dbf/area.hpp"
#include "platform/value/date.hpp"
#include "platform/value/number.hpp"
#include "platform/value/value.hpp"

namespace tarvel::shell {

// Where a field stands in a row and what it holds; `type` 0 for a field the table does not have.
struct RowField {
    std::uint32_t offset = 0, len = 0;
    char type = 0;
};

// The field at `pos` (1-based, as `Area::field_pos` gives it) of the area's table.
inline RowField row_field(dbf::Area* a, int pos) {
    if (pos < 1 || pos > a->fcount()) return {};
    const dbf::FieldInfo& fi = a->structure()[static_cast<std::size_t>(pos - 1)];
    return {static_cast<std::uint32_t>(a->table().field_offset(pos - 1)), static_cast<std::uint32_t>(fi.len),
            fi.type};
}
inline RowField row_field(dbf::Area* a, std::string_view name) { return row_field(a, a->field_pos(name)); }

inline std::string_view row_bytes(const dbf::Area* a, RowField f) { return {a->row() + f.offset, f.len}; }

// The number in the field (0 for a field that holds no number).
inline Num row_num(const dbf::Area* a, RowField f) {
    return f.type == 'N' || f.type == 'F' ? Num::val(row_bytes(a, f)) : Num();
}

// The whole part (toward zero) of the number in the field, as `row_num(a, f).to_int()`: a field of blanks,
// a sign and up to nine digits is read here, anything else (decimals, overflow marks) as a number.
inline long row_int(const dbf::Area* a, RowField f) {
    if (f.type != 'N' && f.type != 'F') return 0;
    const std::string_view b = row_bytes(a, f);
    std::size_t i = 0;
    const std::size_t n = b.size();
    while (i < n && b[i] == ' ') ++i;
    bool neg = false;
    if (i < n && (b[i] == '-' || b[i] == '+')) neg = b[i++] == '-';
    const std::size_t first = i;
    long v = 0;
    while (i < n && i - first < 9 && static_cast<unsigned>(b[i] - '0') <= 9) v = v * 10 + (b[i++] - '0');
    if (i == n) return neg ? -v : v;
    return static_cast<long>(Num::val(b).to_int());
}

// The date in the field (the empty date for a field that holds no date).
inline Date row_date(const dbf::Area* a, RowField f) {
    if (f.type != 'D' || f.len < 8) return Date();
    return Date::from_dtos(std::string_view(a->row() + f.offset, 8));
}

// The bytes of a text field as stored ("" for a field that holds no text).
inline std::string_view row_text(const dbf::Area* a, RowField f) {
    if (f.type == 0 || f.type == 'N' || f.type == 'F' || f.type == 'D' || f.type == 'L') return {};
    return row_bytes(a, f);
}

// One line of a table as the fields `N` that a document reads; filled by FieldPlaces::read.
template <std::size_t N>
class LineRow {
public:
    std::uint32_t recno = 0;
    Num n(std::size_t f) const { return num_[f]; }
    long i(std::size_t f) const { return static_cast<long>(num_[f].to_int()); }
    // A text field's bytes as stored (blanks kept), good until the row is read again.
    std::string_view t(std::size_t f) const { return std::string_view(text_).substr(at_[f], len_[f]); }
    Date d(std::size_t f) const { return date_[f]; }

private:
    template <std::size_t>
    friend class FieldPlaces;
    std::array<Num, N> num_{};
    std::array<Date, N> date_{};
    std::array<std::uint32_t, N> at_{}, len_{};
    std::string text_;
};

// The places of the fields `N` in an opened table, found once; reads the table's current row into a LineRow.
// Good while the table stays open.
template <std::size_t N>
class FieldPlaces {
public:
    FieldPlaces(dbf::Area* area, const std::array<std::string_view, N>& names) : area_(area) {
        for (std::size_t f = 0; f < N; ++f) {
            const int p = area ? area->field_pos(names[f]) : 0;
            place_[f] = p;
            field_[f] = p ? row_field(area, p) : RowField{};
        }
    }
    // The field's place (1-based), 0 when the table lacks it.
    int operator[](std::size_t f) const { return place_[f]; }

    void read(LineRow<N>& row) const {
        row.recno = area_->recno();
        row.text_.clear();
        for (std::size_t f = 0; f < N; ++f) {
            const int p = place_[f];
            switch (field_[f].type) {
                case 'N':
                case 'F': row.num_[f] = row_num(area_, field_[f]); break;
                case 'D': row.date_[f] = row_date(area_, field_[f]); break;
                case '\0': row.len_[f] = 0; break;
                default: {
                    const std::string_view s = area_->field_text(p);
                    row.at_[f] = static_cast<std::uint32_t>(row.text_.size());
                    row.len_[f] = static_cast<std::uint32_t>(s.size());
                    row.text_.append(s);
                }
            }
        }
    }

private:
    dbf::Area* area_;
    std::array<int, N> place_{};
    std::array<RowField, N> field_{};
};

// A key made of parts; two keys compare as their parts in turn (bytes, then length). Reuse one key for every
// line with clear().
class RowKey {
public:
    RowKey& clear() {
        s_.clear();
        return *this;
    }
    RowKey& byte(char c) {
        s_ += c;
        return *this;
    }
    // "1" for true, "0" for false.
    RowKey& flag(bool b) { return byte(b ? '1' : '0'); }
    // A whole number (the fraction dropped) in 8 bytes that compare as the numbers do, negative ones first.
    RowKey& integer(long long v) {
        const std::uint64_t u = static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
        for (int s = 56; s >= 0; s -= 8) s_ += static_cast<char>((u >> s) & 0xFF);
        return *this;
    }
    // A number as a key expression writes it, STR(n, width) with no decimals: right-aligned in `width`
    // (stars when it does not fit), so keys compare as the index on that expression orders them.
    RowKey& str(Num n, int width) {
        long long v = n.to_int();
        const Num frac = n - Num(v);
        if (frac.is_zero()) {
            char d[24];
            int k = 0;
            const bool neg = v < 0;
            unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            do d[k++] = static_cast<char>('0' + u % 10); while ((u /= 10) != 0);
            if (neg) d[k++] = '-';
            if (k <= width) {
                s_.append(static_cast<std::size_t>(width - k), ' ');
                while (k) s_ += d[--k];
                return *this;
            }
        }
        s_ += tarvel::str(n, width);
        return *this;
    }
    // A text cut or padded with blanks to `width`.
    RowKey& text(std::string_view t, std::size_t width) {
        const std::size_t n = std::min(t.size(), width);
        s_.append(t.substr(0, n));
        s_.append(width - n, ' ');
        return *this;
    }
    // A text as it is (last part of a key, or one of a fixed width).
    RowKey& text(std::string_view t) {
        s_.append(t);
        return *this;
    }
    std::string_view view() const { return s_; }
    friend bool operator==(const RowKey& a, const RowKey& b) { return a.s_ == b.s_; }
    friend bool operator<(const RowKey& a, const RowKey& b) { return a.s_ < b.s_; }

private:
    std::string s_;
};

// Values per group key: at() finds (or makes) the group of a key, sorted() hands them out in key order. The
// last group found is tried first, as lines of one group tend to follow each other; past a few groups a
// sorted index of the keys finds them. A group, once made, stays where it is (references to it stay good).
template <class T>
class KeyedGroups {
public:
    // The group of `key`, made by `make()` when there is none yet.
    template <class Make>
    T& at(const RowKey& key, Make&& make) {
        if (last_ < groups_.size() && groups_[last_].first == key) return groups_[last_].second;
        if (index_.empty()) {
            for (std::size_t g = 0; g < groups_.size(); ++g)
                if (groups_[g].first == key) return groups_[last_ = g].second;
            if (groups_.size() < kLinear) return add(key, make());
            for (std::size_t g = 0; g < groups_.size(); ++g) index_.push_back(g);
            std::sort(index_.begin(), index_.end(),
                      [&](std::size_t a, std::size_t b) { return groups_[a].first < groups_[b].first; });
        }
        auto it = std::lower_bound(index_.begin(), index_.end(), key,
                                   [&](std::size_t g, const RowKey& k) { return groups_[g].first < k; });
        if (it != index_.end() && groups_[*it].first == key) return groups_[last_ = *it].second;
        index_.insert(it, groups_.size());
        return add(key, make());
    }
    T& at(const RowKey& key) {
        return at(key, [] { return T{}; });
    }
    bool empty() const { return groups_.empty(); }
    std::size_t size() const { return groups_.size(); }
    // The groups in key order.
    std::vector<std::pair<RowKey, T>*> sorted() {
        std::vector<std::pair<RowKey, T>*> out;
        out.reserve(groups_.size());
        for (auto& g : groups_) out.push_back(&g);
        std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->first < b->first; });
        return out;
    }

private:
    static constexpr std::size_t kLinear = 16;
    T& add(const RowKey& key, T&& value) {
        groups_.emplace_back(key, std::move(value));
        last_ = groups_.size() - 1;
        return groups_.back().second;
    }
    std::deque<std::pair<RowKey, T>> groups_;
    std::vector<std::size_t> index_;
    std::size_t last_ = 0;
};

}  // namespace tarvel::shell
