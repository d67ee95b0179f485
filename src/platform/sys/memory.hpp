// Memory for large buffers a process keeps for long (blocks of rows, index pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace tarvel::sys {

// `bytes` rounded up to whole 2 MB of memory never used before in this process, aligned to 2 MB and in huge
// pages where the system gives them (memory used before keeps the small pages it had): a page fault costs
// about 10 µs on a virtual machine, one per 4 KB page otherwise. Its pages come into memory as they are first
// written; unmap_huge with the same `bytes` gives it back to the system. Null when there is no memory.
void* map_huge(std::size_t bytes);
void unmap_huge(void* p, std::size_t bytes);

// The same, held.
struct FreeHuge {
    std::size_t bytes = 0;
    void operator()(char* p) const { unmap_huge(p, bytes); }
};
using HugeBytes = std::unique_ptr<char[], FreeHuge>;
HugeBytes alloc_huge(std::size_t bytes);

// An allocator for a container that may grow large: a block of kHugeFrom bytes or more comes from map_huge,
// a smaller one from malloc. A container that takes room for all it may hold at once then pays a fault per
// 2 MB it fills instead of one per 4 KB, and holds at most the huge page it is filling beyond what it filled.
// The standard library copies a range into a container of an allocator other than its own an element at a
// time (a byte loop for chars): grow such a container with resize and fill it with one copy instead.
inline constexpr std::size_t kHugeFrom = 1 << 20;
template <class T>
struct HugeAllocator {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    using value_type = T;
    HugeAllocator() = default;
    template <class U>
    HugeAllocator(const HugeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        void* p = bytes >= kHugeFrom ? map_huge(bytes) : std::malloc(bytes);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) >= kHugeFrom)
            unmap_huge(p, n * sizeof(T));
        else
            std::free(p);
    }
    template <class U>
    bool operator==(const HugeAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace tarvel::sys
