// The blanks around the bytes of a record's field, found without making a text: most fields of a statement
// record are blank or padded with blanks up to their width.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

// The bytes without the blanks around them: what text::alltrim() gives, as a view of the same bytes.
inline std::string_view trim_blanks(std::string_view v) {
    std::size_t n = v.size();
    // Trailing blanks eight at a time.
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, v.data() + n - 8, 8);
        if (w != kBlanks) break;
        n -= 8;
    }
    while (n > 0 && v[n - 1] == ' ') --n;
    std::size_t from = 0;
    while (from < n && v[from] == ' ') ++from;
    return v.substr(from, n - from);
}

// Whether the record's field holds nothing but blanks (or the record has not the field): t(name).empty(),
// without making the text.
inline bool blank_field(std::string_view name) { return trim_blanks(text_of(name)).empty(); }

}  // namespace tarvel::intake::controls
