#include "platform/sys/memory.hpp"

#include <sys/mman.h>

namespace tarvel::sys {

HugeBytes alloc_huge(std::size_t bytes) {
    constexpr std::size_t kHuge = 2 << 20;
    const std::size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
    HugeBytes p(static_cast<char*>(std::aligned_alloc(kHuge, size)));
    if (p) ::madvise(p.get(), size, MADV_HUGEPAGE);  // a refusal changes nothing
    return p;
}

}  // namespace tarvel::sys
