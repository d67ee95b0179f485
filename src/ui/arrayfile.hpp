// Array files and the small file helpers of the frame.
//
// An array file holds one array: its element count as a signed 16-bit number (least significant byte
// first), then one line per element ended by CR LF: a type letter and the value as text ("C" text, "D" date
// dd.mm.yyyy, "L" T/F, "N" number, "NIL" nothing, "A" a nested array whose count and elements follow at
// once, any other type its letter alone). The palettes of "lumbo.pal" are kept in this format.
#pragma once

#include <string>
#include <string_view>

#include "platform/value/value.hpp"

namespace tarvel::ui {

// Reads an array file; an empty array when the file cannot be opened. A file that ends early gives the
// elements read so far. Callbacks come back as nothing.
Value PLOADARRAY(std::string_view file);

// Writes `array` as an array file (created or emptied first). False when the file cannot be created or a
// write did not go through in full (the file is left as far as it got).
[[nodiscard]] bool PSAVEARRAY(const Value& array, std::string_view file);

// Reads one line from an open file descriptor into `line` (without its CR LF) in blocks of 255 bytes and
// leaves the file right after the line end. False when the file ended before a line end (`line` then holds
// what was read).
bool PFREADLINE(std::string& line, int fd);

// Positions an open file at the first byte of the first occurrence of `marker` at or after the current
// position; false when there is none.
bool PFSEEKMARK(int fd, std::string_view marker);

// Writes `data` over the bytes right behind the first occurrence of `marker` in `file`. Returns "" on
// success, else the message of the failure (code page 866).
std::string FWRITEBYMA(std::string_view file, std::string_view marker, std::string_view data);

}  // namespace tarvel::ui
