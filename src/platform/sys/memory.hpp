// Memory for large buffers a process keeps for long (blocks of rows, index pages).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace tarvel::sys {

// Frees what alloc_huge gave.
struct FreeHuge {
    void operator()(char* p) const { std::free(p); }
};
using HugeBytes = std::unique_ptr<char[], FreeHuge>;

// `bytes` rounded up to whole 2 MB, aligned to 2 MB and in huge pages where the system gives them: a page
// fault costs tens of µs on a virtual machine, one per 4 KB page otherwise. Its pages come into memory as
// they are first written. Null when there is no memory.
HugeBytes alloc_huge(std::size_t bytes);

}  // namespace tarvel::sys
