// The allocator of containers that may grow large: small blocks from malloc, large ones from fresh mappings
// aligned to 2 MB, and a container keeps its contents as it grows from one to the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sys/memory.hpp"

using namespace tarvel;

namespace {

TEST(HugeAllocator, GrowsFromSmallBlocksIntoHugeOnesKeepingItsContents) {
    std::vector<std::uint32_t, sys::HugeAllocator<std::uint32_t>> v;
    const std::size_t n = 3 * sys::kHugeFrom / sizeof(std::uint32_t);
    bool small_seen = false, huge_seen = false;
    for (std::uint32_t i = 0; i < n; ++i) {
        v.push_back(i * 2654435761u);
        const std::size_t bytes = v.capacity() * sizeof(std::uint32_t);
        const auto at = reinterpret_cast<std::uintptr_t>(v.data());
        if (bytes >= sys::kHugeFrom) {
            huge_seen = true;
            ASSERT_EQ(at % (2 << 20), 0u) << "capacity " << bytes;
        } else {
            small_seen = true;
        }
    }
    EXPECT_TRUE(small_seen);
    EXPECT_TRUE(huge_seen);
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(v[i], i * 2654435761u) << i;

    // A reserve past the threshold at once, then a copy into a container of the same kind.
    std::vector<char, sys::HugeAllocator<char>> keys;
    keys.reserve(sys::kHugeFrom + 1);
    keys.assign(sys::kHugeFrom + 1, 'k');
    const std::vector<char, sys::HugeAllocator<char>> copy = keys;
    EXPECT_EQ(copy, keys);
}

}  // namespace
