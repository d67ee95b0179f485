// Comparison of short names (fields, aliases: at most 24 bytes) in a few machine words, for the engine's
// caches of names found lately.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvel::dbf {

// Whether the n bytes at a and at b are the same (n <= 24): words whose windows overlap cover every byte.
[[gnu::always_inline]] inline bool same_short(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        std::uint64_t x, y, u, v;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        std::memcpy(&u, a + n - 8, 8);
        std::memcpy(&v, b + n - 8, 8);
        if (x != y || u != v) return false;
        if (n <= 16) return true;
        std::memcpy(&x, a + 8, 8);
        std::memcpy(&y, b + 8, 8);
        return x == y;
    }
    if (n >= 4) {
        std::uint32_t x, y, u, v;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&u, a + n - 4, 4);
        std::memcpy(&v, b + n - 4, 4);
        return x == y && u == v;
    }
    // One to three bytes: the first, the middle and the last cover them all.
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

}  // namespace tarvel::dbf
