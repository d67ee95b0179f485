// The changes this process writes to each open table or index file, counted per file (device and inode)
// over all its opens: an open that holds its reads (Table::hold_reads, Ntx::hold_reads) learns from the
// count of a change made through another open of the same file.
#pragma once

#include <cstdint>

namespace tarvel::dbf::writes {

// Registers the open `fd` and returns the count of its file (valid for the life of the process); null
// when the file cannot be told apart (then nothing holds its reads).
const std::uint64_t* attach(int fd);
// Forgets `fd` before it is closed.
void detach(int fd);
// Counts a change written through `fd`.
void note(int fd);

}  // namespace tarvel::dbf::writes
