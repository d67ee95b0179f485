// Copies out of a mapping of a file that another process may shorten: a page past the file's new end
// raises SIGBUS, which would end the program; here it ends the copy instead.
#pragma once

#include <cstddef>

namespace tarvel::sys {

// Copies `n` bytes from `from` (inside a mapping of a file) to `to`; false when the bytes are no longer in the
// file (it was shortened beneath the mapping). A SIGBUS outside such a copy ends the program as before.
[[nodiscard]] bool copy_mapped(void* to, const void* from, std::size_t n);

}  // namespace tarvel::sys
