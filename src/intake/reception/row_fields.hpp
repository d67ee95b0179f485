// The fields of a work area's current row that a pass reads for every record, named from a list fixed when
// the program is built: what `fld::num`, `fld::n`, `fld::date`, `fld::text` and `fld::put` give and do, without
// a look-up by name for each read.
//
// What keeps it right:
// - the positions, and where the fields lie in a row, are found again whenever the area read is another one
//   or an area was opened or closed since (the workspace's layout): a table keeps its fields while it is open;
// - a number or a date is a function of its field's bytes alone, so each listed field keeps the last one it
//   read with those bytes and gives it again while the current row holds the same bytes, whatever row that
//   is, written or read again since. A new layout forgets them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/short_names.hpp"
#include "platform/value/date.hpp"
#include "platform/value/number.hpp"
#include "platform/value/value.hpp"

namespace tarvel::intake {

template <const auto& Names>
class RowFields {
public:
    static constexpr std::size_t kCount = std::size(Names);

    // A listed field: a literal name resolves when the program is built (a name not in the list does not build).
    struct Name {
        int i;
        consteval Name(const char* name) : i(find(name) >= 0 ? find(name) : throw "not a listed field") {}
        static constexpr int find(std::string_view name) {
            for (std::size_t k = 0; k < kCount; ++k)
                if (std::string_view(Names[k]) == name) return static_cast<int>(k);
            return -1;
        }
    };

    // Reads the current row of `a` (null: every field reads as the nil's empty value); returns `a`.
    dbf::Area* on(dbf::Area* a) {
        const std::uint64_t layout = dbf::Workspace::global().layout();
        if (a != area_ || layout != layout_) resolve(a, layout);
        return a;
    }
    dbf::Area* area() const { return area_; }
    // The field's position, 0 when the area has no such field.
    int pos(Name f) const { return pos_[static_cast<std::size_t>(f.i)]; }
    // The position of the listed field at place `i` of the list.
    int pos_at(std::size_t i) const { return pos_[i]; }
    bool has(Name f) const { return pos(f) != 0; }

    // `fld::num`: the number of a number field, 0 for any other field or none.
    [[gnu::always_inline]] Num num(Name f) {
        const auto i = static_cast<std::size_t>(f.i);
        if (type_[i] != 'N') return Num();
        const std::string_view raw = bytes(i);
        const Known& k = known_[i];
        if (k.size == raw.size() && dbf::same_short(k.raw, raw.data(), raw.size())) return k.num;
        return num_again(i, raw);
    }
    // `fld::n`: the whole part of `num`.
    [[gnu::always_inline]] long n(Name f) { return static_cast<long>(num(f).to_int()); }
    // `fld::date`: the date of a date field, the empty date for any other field or none.
    [[gnu::always_inline]] Date date(Name f) {
        const auto i = static_cast<std::size_t>(f.i);
        if (type_[i] != 'D') return Date();
        const std::string_view raw = bytes(i);
        const Known& k = known_[i];
        if (k.size == raw.size() && dbf::same_short(k.raw, raw.data(), raw.size())) return k.date;
        return date_again(i, raw);
    }
    // `fld::text` as a view: the bytes of a text field ("" for a number, date or logical field, or none);
    // good while the row stays as it is.
    std::string_view text(Name f) const {
        const auto i = static_cast<std::size_t>(f.i);
        const char t = type_[i];
        return t == 0 || t == 'N' || t == 'D' || t == 'L' ? std::string_view() : bytes(i);
    }
    // `fld::get`: the field's value, nil when the area has no such field.
    Value get(Name f) const {
        const int p = pos(f);
        return p ? area_->field(p) : Value();
    }
    // `fld::put`: stores the value when the field exists; false when it exists and the store failed.
    [[nodiscard]] bool put(Name f, const Value& v) {
        const int p = pos(f);
        return p ? area_->put(p, v) : true;
    }

private:
    // The bytes of the listed field at place `i` (a field the area has) in the current row, as
    // `dbf::Area::bytes` gives them: where the field lies is fixed while the layout holds.
    std::string_view bytes(std::size_t i) const { return {area_->row() + off_[i], len_[i]}; }
    static constexpr std::size_t kRawMax = 24;  // wider fields are read anew each time (`same_short`'s limit)
    struct Known {
        std::size_t size = SIZE_MAX;  // SIZE_MAX: nothing kept
        char raw[kRawMax] = {};
        Num num;
        Date date;
    };
    [[gnu::noinline]] Num num_again(std::size_t i, std::string_view raw) {
        const Num v = area_->field_num(pos_[i]);
        keep(known_[i], raw);
        known_[i].num = v;
        return v;
    }
    [[gnu::noinline]] Date date_again(std::size_t i, std::string_view raw) {
        // A date field's eight bytes read as the engine reads them.
        const Date v = raw.size() == 8 ? Date::from_dtos(raw) : area_->field(pos_[i]).date();
        keep(known_[i], raw);
        known_[i].date = v;
        return v;
    }
    static void keep(Known& k, std::string_view raw) {
        if (raw.size() > kRawMax) {
            k.size = SIZE_MAX;
            return;
        }
        std::memcpy(k.raw, raw.data(), raw.size());
        k.size = raw.size();
    }
    void resolve(dbf::Area* a, std::uint64_t layout) {
        area_ = a;
        layout_ = layout;
        for (std::size_t i = 0; i < kCount; ++i) {
            const int p = a ? a->field_pos(Names[i]) : 0;
            pos_[i] = p;
            char t = 0;
            off_[i] = len_[i] = 0;
            if (p) {
                const dbf::FieldInfo& f = a->structure()[static_cast<std::size_t>(p - 1)];
                t = f.type == 'N' || f.type == 'F' ? 'N' : f.type;
                off_[i] = a->table().field_offset(p - 1);
                len_[i] = static_cast<std::size_t>(f.len);
            }
            type_[i] = t;
            known_[i] = Known();
        }
    }

    dbf::Area* area_ = nullptr;
    std::uint64_t layout_ = ~std::uint64_t{0};
    std::array<int, kCount> pos_{};
    std::array<char, kCount> type_{};
    std::array<std::size_t, kCount> off_{}, len_{};  // where each field lies in a row, and its width  // 'N' for a number field ('N' or 'F'), else the field's type; 0 for none
    std::array<Known, kCount> known_{};
};

}  // namespace tarvel::intake
