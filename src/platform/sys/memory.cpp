#include "platform/sys/memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tarvel::sys {

namespace {
constexpr std::size_t kHugePage = 2 << 20;
std::size_t huge_size(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* map_huge(std::size_t bytes) {
    const std::size_t size = huge_size(bytes);
    if (size == 0 || size < bytes || size > SIZE_MAX - kHugePage) return nullptr;
    // A fresh mapping with room to cut an aligned stretch out of it; the rest goes back at once.
    void* m = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > at) ::munmap(m, aligned - at);
    if (const std::size_t tail = at + size + kHugePage - (aligned + size))
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* p = reinterpret_cast<void*>(aligned);
    ::madvise(p, size, MADV_HUGEPAGE);  // a refusal changes nothing
    return p;
}

void unmap_huge(void* p, std::size_t bytes) {
    if (p) ::munmap(p, huge_size(bytes));
}

HugeBytes alloc_huge(std::size_t bytes) {
    return HugeBytes(static_cast<char*>(map_huge(bytes)), FreeHuge{bytes});
}

}  // namespace tarvel::sys
