// Whole writes to a file descriptor: a short or failed write is a failure, never silent.
#pragma once

#include <string_view>

namespace tarvel::sys {

// Writes every byte of `data` (retrying after signals); false on a failed or empty write, with errno set.
bool write_all(int fd, std::string_view data);

}  // namespace tarvel::sys
