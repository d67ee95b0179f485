// Field access by name on a work area, for tables whose layout varies by period: a field that the table
// does not have (or no area) reads as nil and is left unwritten.
#pragma once

#include <string>
#include <string_view>

#include "platform/dbf/area.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "platform/value/number.hpp"
#include "platform/value/value.hpp"

namespace tarvel::fld {
inline Value get(dbf::Area* a, std::string_view name) {
    int p = a ? a->field_pos(name) : 0;
    return p ? a->field(p) : Value();
}
inline Num num(dbf::Area* a, std::string_view name) { return a ? a->field_num(a->field_pos(name)) : Num(); }
inline long n(dbf::Area* a, std::string_view name) { return static_cast<long>(num(a, name).to_int()); }
namespace detail {
// num() and n() for a name of `L` bytes: the name's length known where the call is made.
template <std::size_t L>
[[gnu::noinline]] Num num_sized(dbf::Area* a, const char* name) {
    return a ? a->field_num(a->field_pos(std::string_view(name, L))) : Num();
}
template <std::size_t L>
[[gnu::noinline]] long n_sized(dbf::Area* a, const char* name) {
    return static_cast<long>((a ? a->field_num(a->field_pos(std::string_view(name, L))) : Num()).to_int());
}
}  // namespace detail
// The same for a name in an array (a literal): the name's bytes up to its first zero byte, as ever.
template <std::size_t N>
[[gnu::always_inline]] inline Num num(dbf::Area* a, const char (&name)[N]) {
    if (__builtin_strlen(name) == N - 1) return detail::num_sized<N - 1>(a, name);
    return num(a, std::string_view(name));
}
template <std::size_t N>
[[gnu::always_inline]] inline long n(dbf::Area* a, const char (&name)[N]) {
    if (__builtin_strlen(name) == N - 1) return detail::n_sized<N - 1>(a, name);
    return n(a, std::string_view(name));
}
inline std::string text(dbf::Area* a, std::string_view name) {
    return a ? std::string(a->field_text(a->field_pos(name))) : std::string();
}
// The text without leading and trailing blanks.
inline std::string trim(dbf::Area* a, std::string_view name) {
    return a ? text::alltrim(a->field_text(a->field_pos(name))) : std::string();
}
inline Date date(dbf::Area* a, std::string_view name) { return get(a, name).date(); }
// Stores the value when the field exists; false when it exists and the store failed.
inline bool put(dbf::Area* a, std::string_view name, const Value& v) {
    int p = a ? a->field_pos(name) : 0;
    return p ? a->put(p, v) : true;
}
}  // namespace tarvel::fld
