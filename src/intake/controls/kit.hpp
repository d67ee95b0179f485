// What every control of the record loop does: reads a field of the current statement record (`SRC`),
// shows it as the record has it, writes a work field, adds an error entry.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "intake/loop/mek.hpp"
#include "intake/loop/step.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/dbf/short_names.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/yearmonth.hpp"

namespace tarvel::intake::controls {

using dbf::ws;

namespace detail {
// How many places of names are kept: every place in the program that asks for a field by name has one, so
// there are room enough for each to find its own slot or the one beside it.
inline constexpr std::size_t kSlots = 8192;
// The statement record's area and the places of its fields by name as asked lately. They hold while no
// area was opened or closed (the workspace's layout): a table's structure never changes while it is open,
// and `SRC` closed and opened again, like any other open or close, is a new layout that drops them all.
// A name is known by where the caller keeps it and checked by its text, so a name built on the fly in the
// same place is never taken for another. A slot of the current layout was filled after `area` was found
// for that layout (layouts are never given twice), so `area` is good whenever a slot is.
struct SrcPlaces {
    static constexpr std::size_t kNameMax = 19;
    // The whole number that n() gave lately for the slot's field, with the bytes it was read from: a field's
    // number depends on nothing but its bytes (the field's type and width hold for the layout), so it holds
    // while the field has the same bytes, whatever row the area stands on, was written or read again.
    static constexpr std::size_t kRawMax = 24;
    struct Slot {
        std::uint64_t layout = ~std::uint64_t{0};
        int pos = 0;             // 0: the record has no such field
        std::uint32_t off = 0;   // where the field's bytes stand in the row
        std::uint32_t len = 0;   // the field's width
        std::uint8_t size = 0;   // of the name
        bool text = false;       // a field that holds text (not a number, date or logical)
        bool numbered = false;   // raw and value hold a number read from the field (len <= kRawMax)
        // shown_raw holds bytes of the number field that were found to be the field's text as shown.
        bool shown_same = false;
        char name[kNameMax] = {};
        char raw[kRawMax] = {};
        long value = 0;
        char shown_raw[kRawMax] = {};
        // The date that d() gave lately for a date field of eight bytes, with those bytes: a date depends on
        // nothing but its bytes, as a number does.
        bool date_field = false;  // a date field of eight bytes
        bool dated = false;       // date_raw and date hold a date read from the field
        char date_raw[8] = {};
        Date date;
    };
    std::uint64_t layout = ~std::uint64_t{0};
    dbf::Area* area = nullptr;
    std::array<Slot, kSlots> slots{};
    // The same positions by the text of the name, for names that their callers build anew in one place.
    std::array<Slot, 1024> by_text{};
};
inline SrcPlaces src_places;
// The run's workspace (the one ws() gives, which stays the same for the whole run) once a slow path has
// asked for it: until then every fast path takes its slow path.
inline dbf::Workspace* ws_known = nullptr;
dbf::Area* src_again();
int src_pos_again(dbf::Area* a, std::string_view name, SrcPlaces::Slot& slot);
int src_pos_slow(dbf::Area*& a, std::string_view name);
// The slot that holds `name` at position `pos` for the layout `SRC` was last found under, else null.
SrcPlaces::Slot* own_slot(std::string_view name, int pos);
long n_slow(std::string_view name);
Date d_slow(std::string_view name);

// The areas found lately by alias, kept the same way.
struct BookPlaces {
    static constexpr std::size_t kAliasMax = 15;
    struct Slot {
        std::uint64_t layout = ~std::uint64_t{0};
        dbf::Area* area = nullptr;
        std::uint8_t size = 0;
        char alias[kAliasMax] = {};
    };
    std::array<Slot, kSlots> slots{};
};
inline BookPlaces book_places;
dbf::Area* book_again(std::string_view alias, BookPlaces::Slot& slot);
inline std::size_t slot_of(const char* where) {
    return ((reinterpret_cast<std::uintptr_t>(where) * 0x9E3779B97F4A7C15ULL) >> 40) % kSlots;
}
// The run's workspace: the one ws() gives, which stays the same for the whole run.
inline dbf::Workspace& the_ws() {
    static dbf::Workspace& w = ws();
    return w;
}
// Whether the first name.size() bytes at `kept` are the bytes of `name` (at most 24 bytes).
[[gnu::always_inline]] inline bool same_name(const char* kept, std::string_view name) {
    return dbf::same_short(kept, name.data(), name.size());
}
}  // namespace detail

// The area open under `alias` (any case), null when none: what ws().area(alias) gives.
inline dbf::Area* book_area(std::string_view alias) {
    auto& slot = detail::book_places.slots[detail::slot_of(alias.data())];
    if (slot.layout == detail::the_ws().layout() && slot.size == alias.size() && detail::same_name(slot.alias, alias))
        return slot.area;
    return detail::book_again(alias, slot);
}

inline dbf::Area* src() {
    const detail::SrcPlaces& c = detail::src_places;
    return c.layout == detail::the_ws().layout() ? c.area : detail::src_again();
}
namespace detail {
// The slot that holds `name` for the current layout, else null. A name is kept in the slot chosen by where
// it is kept or in the one beside it (slot_of(...) ^ 1), so two places whose slots meet are both kept.
[[gnu::always_inline]] inline const SrcPlaces::Slot* src_slot(std::string_view name) {
    const dbf::Workspace* w = ws_known;
    if (!w) return nullptr;
    const std::size_t i = slot_of(name.data());
    const SrcPlaces::Slot* slot = &src_places.slots[i];
    if (slot->layout == w->layout() && slot->size == name.size() && same_name(slot->name, name)) return slot;
    slot = &src_places.slots[i ^ 1];
    if (slot->layout == w->layout() && slot->size == name.size() && same_name(slot->name, name)) return slot;
    return nullptr;
}
// The whole number of the field `name`, through its slot.
[[gnu::always_inline]] inline long n_fast(std::string_view name) {
    if (const SrcPlaces::Slot* slot = src_slot(name)) {
        if (!slot->pos) return 0;
        if (slot->numbered && dbf::same_short(slot->raw, src_places.area->row() + slot->off, slot->len))
            return slot->value;
    }
    return n_slow(name);
}
// The same for a name of `L` bytes: the name's length known where the call is made.
template <std::size_t L>
[[gnu::noinline]] long n_sized(const char* name) {
    return n_fast(std::string_view(name, L));
}

// What the name's slot held when one place of the program last asked n() for a literal name: that place
// finds its field without the name's hash. It holds while the layout does, for the name it was filled for
// (a place in a shared helper may be reached with other literals), as the slot it was copied from would;
// the number itself is checked against the field's bytes, as the slot's is.
struct SiteNumber {
    const char* name = nullptr;
    std::uint64_t layout = ~std::uint64_t{0};
    int pos = 0;
    std::uint32_t off = 0, len = 0;
    bool numbered = false;
    char raw[SrcPlaces::kRawMax] = {};
    long value = 0;
};
long n_site_fill(std::string_view name, SiteNumber& site);
template <std::size_t L>
[[gnu::noinline]] long n_site(const char* name, SiteNumber& site) {
    if (const dbf::Workspace* w = ws_known; w && site.name == name && site.layout == w->layout()) {
        if (!site.pos) return 0;
        if (site.numbered && dbf::same_short(site.raw, src_places.area->row() + site.off, site.len))
            return site.value;
    }
    return n_site_fill(std::string_view(name, L), site);
}
// Whether the bytes of `name` are known where the call is made (a literal), so that the place of the call
// always asks for the same name by the same address.
template <std::size_t N>
[[gnu::always_inline]] inline bool fixed_name(const char (&name)[N]) {
    if constexpr (N > SrcPlaces::kNameMax + 1) {
        return false;
    } else {
        return [&]<std::size_t... I>(std::index_sequence<I...>) [[gnu::always_inline]] {
            return (__builtin_constant_p(name[I]) && ...);
        }(std::make_index_sequence<N - 1>{});
    }
}
}  // namespace detail
// The position of the current record's field `name`, 0 when the record has no such field; `a` is `SRC`.
[[gnu::always_inline]] inline int src_pos(dbf::Area*& a, std::string_view name) {
    if (const detail::SrcPlaces::Slot* slot = detail::src_slot(name)) {
        a = detail::src_places.area;
        return slot->pos;
    }
    return detail::src_pos_slow(a, name);
}
using fld::get;

namespace detail {
[[gnu::always_inline]] inline Value f_fast(std::string_view name) {
    dbf::Area* a;
    const int p = src_pos(a, name);
    return p ? a->field(p) : Value();
}
[[gnu::always_inline]] inline std::string_view text_of_fast(std::string_view name) {
    if (const SrcPlaces::Slot* slot = src_slot(name))
        return slot->text ? std::string_view(src_places.area->row() + slot->off, slot->len) : std::string_view();
    dbf::Area* a;
    const int p = src_pos_slow(a, name);
    return p ? a->field_text(p) : std::string_view();
}
[[gnu::always_inline]] inline Date d_fast(std::string_view name) {
    if (const SrcPlaces::Slot* slot = src_slot(name)) {
        if (!slot->pos) return Date();
        if (slot->dated && dbf::same_short(slot->date_raw, src_places.area->row() + slot->off, 8)) return slot->date;
    }
    return d_slow(name);
}
// The same for a name of `L` bytes: the name's length known where the call is made.
template <std::size_t L>
[[gnu::noinline]] Value f_sized(const char* name) {
    return f_fast(std::string_view(name, L));
}
template <std::size_t L>
[[gnu::noinline]] std::string_view text_of_sized(const char* name) {
    return text_of_fast(std::string_view(name, L));
}
template <std::size_t L>
[[gnu::noinline]] std::string t_sized(const char* name) {
    return text::alltrim(text_of_fast(std::string_view(name, L)));
}
template <std::size_t L>
[[gnu::noinline]] Date d_sized(const char* name) {
    return d_fast(std::string_view(name, L));
}
}  // namespace detail

// Fields of the current record by name (a field the record has not reads as nil). Each accessor has a form
// for a name in an array (a literal), which reads the name's bytes up to its first zero byte, as ever, and
// goes to a function made for the name's length.
inline Value f(std::string_view name) { return detail::f_fast(name); }
template <std::size_t N>
[[gnu::always_inline]] inline Value f(const char (&name)[N]) {
    if (__builtin_strlen(name) == N - 1) return detail::f_sized<N - 1>(name);
    return detail::f_fast(std::string_view(name));
}
// The whole number in the field (0 for a field the record has not or that holds no number).
inline long n(std::string_view name) { return detail::n_fast(name); }
// (Each place of a call has a `Site` of its own, and so its own kept field.)
template <std::size_t N, class Site = decltype([] {})>
[[gnu::always_inline]] inline long n(const char (&name)[N]) {
    if (__builtin_strlen(name) == N - 1) {
        if (detail::fixed_name(name)) {
            static detail::SiteNumber site;
            return detail::n_site<N - 1>(name, site);
        }
        return detail::n_sized<N - 1>(name);
    }
    return detail::n_fast(std::string_view(name));
}
// The bytes of a text field of the current record as stored ("" for a field that holds no text or that the
// record has not): what f(name).text() gives, without making the value; good while the record stays as it is.
inline std::string_view text_of(std::string_view name) { return detail::text_of_fast(name); }
template <std::size_t N>
[[gnu::always_inline]] inline std::string_view text_of(const char (&name)[N]) {
    if (__builtin_strlen(name) == N - 1) return detail::text_of_sized<N - 1>(name);
    return detail::text_of_fast(std::string_view(name));
}
// The text without its leading and trailing blanks.
inline std::string t(std::string_view name) { return text::alltrim(detail::text_of_fast(name)); }
template <std::size_t N>
[[gnu::always_inline]] inline std::string t(const char (&name)[N]) {
    if (__builtin_strlen(name) == N - 1) return detail::t_sized<N - 1>(name);
    return text::alltrim(detail::text_of_fast(std::string_view(name)));
}
// The date in the field (the empty date for a field that holds none or that the record has not).
inline Date d(std::string_view name) { return detail::d_fast(name); }
template <std::size_t N>
[[gnu::always_inline]] inline Date d(const char (&name)[N]) {
    if (__builtin_strlen(name) == N - 1) return detail::d_sized<N - 1>(name);
    return detail::d_fast(std::string_view(name));
}
// A field as it stands in the record: a number in its field's width, a text as stored, a date dd.mm.yyyy.
std::string shown(std::string_view name);
// A number field's bytes (`dec` decimals) as shown: the number in the field's width, or the bytes as stored
// when they are no number. Bytes that already are that text are given as they are.
std::string shown_number(std::string_view raw, int dec);
// A date field whose bytes are neither blank nor a date ("00000000", "99991399"): its bytes as stored;
// "" for a blank or a good date. Such a date reads as empty, so the checks that read it report it.
std::string bad_date(std::string_view name);
// A number field whose bytes are no number ("1A", "**"): its bytes as stored, else "".
std::string bad_number(std::string_view name);
// Writes a work field when the record has it (a value the field refuses is told by the error channel).
inline void put(std::string_view name, const Value& v) {
    dbf::Area* a;
    if (const int p = src_pos(a, name)) (void)a->put(p, v);
}

inline bool has(const std::string& s, std::string_view tag) { return s.find(tag) != std::string::npos; }
// Whether a text is one or more digits and nothing else.
inline bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// The whole number a text of one to eighteen digits holds: what std::stoll() gives for it.
inline long long digits_value(std::string_view s) {
    long long v = 0;
    for (const char c : s) v = v * 10 + (c - '0');
    return v;
}
// How many times `sub` stands in `s`, not overlapping.
inline std::size_t occurrences(std::string_view s, std::string_view sub) {
    std::size_t k = 0;
    for (auto p = s.find(sub); p != std::string_view::npos; p = s.find(sub, p + sub.size())) ++k;
    return k;
}
inline std::string ym_of(Date x) { return x.empty() ? std::string() : x.dtos().substr(0, 6); }
// A date `months` months later (earlier for a negative count), on the same day clamped to the month's end.
Date add_months(Date x, int months);
// A UTF-8 text in code page 866, converted at its first use and kept: a text is known by where it stands,
// so only texts that stay where they are unchanged for the whole run (literals, constant tables) come here.
const std::string& cp(const char* utf8);

// Adds an error entry {code, comment [, field]} to the record's errors; the comment is cleaned.
inline void err(Reception& r, int code, std::string comment = {}, std::string field = {}) {
    r.record.AERR.push_back({code, clean_text(comment), std::move(field)});
}

inline bool poly(const Reception& r) { return r.NVID == 1; }
inline bool stac(const Reception& r) { return r.NVID == 2; }
inline long place() { return n("PLACE"); }
// The reception's period, and whether it is from a month on or before it (`from(r, "202312")`).
namespace detail {
// YearMonth::parse() of a text kept with the six bytes it was read from: the month depends on nothing else
// (a text shorter than six is the empty month, the bytes past six are never read).
struct KeptMonth {
    char text[6] = {};
    bool known = false;
    YearMonth ym;
};
[[gnu::always_inline]] inline YearMonth month_kept(KeptMonth& k, std::string_view s) {
    if (s.size() < 6) return {};
    if (k.known && std::memcmp(k.text, s.data(), 6) == 0) return k.ym;
    k.ym = YearMonth::parse(s);
    std::memcpy(k.text, s.data(), 6);
    k.known = true;
    return k.ym;
}
inline KeptMonth period_month, rule_month;
}  // namespace detail
inline YearMonth period(const Reception& r) { return detail::month_kept(detail::period_month, r.CYEARMONTH); }
inline bool from(const Reception& r, YearMonth ym) { return period(r) >= ym; }
inline bool before(const Reception& r, YearMonth ym) { return period(r) < ym; }
// The record's rule month.
inline YearMonth rule_month_of(const RecordState& s) { return detail::month_kept(detail::rule_month, s.rule_month); }

// What a control looked up in the books, kept by key while no area was opened or closed: the books are read as
// they stood when the control began, and every reception opens its own areas, so nothing is carried over to
// the next. At most kMax keys are kept; past that the memo starts again.
template <class Key, class Val>
class BookMemo {
public:
    template <class Find>
    const Val& get(const Key& key, Find&& find) {
        if (layout_ != ws().layout() || known_.size() >= kMax) {
            known_.clear();
            layout_ = ws().layout();
        }
        auto [at, fresh] = known_.try_emplace(key);
        if (fresh) at->second = find();
        return at->second;
    }

private:
    static constexpr std::size_t kMax = 4096;
    std::uint64_t layout_ = 0;
    std::map<Key, Val> known_;
};

// The record of the working copy whose `GUID1` is `guid` (through the working copy's GUID1 order); `SRC`
// stays on its record and order.
struct Linked {
    std::uint32_t recno = 0;
    std::string place, purpose, guid1;
    long spec = 0;
};
Linked linked_record(const std::string& guid);
// The specialty's name ("" when not found) and tags.
std::pair<std::string, std::string> specialty(long code);

}  // namespace tarvel::intake::controls
