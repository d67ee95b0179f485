// Every mapping of a notion of the fund's original platform onto this system lives here:
//  - "\" in paths read from settings and tables is "/";
//  - file names match whatever their case on disk ("PAR20241.NTX" finds "par20241.ntx");
//  - text of paths is code page 866 inside the program and UTF-8 on disk.
// The README lists these mappings.
#pragma once

#include <string>
#include <string_view>

namespace tarvel::sys {

// The host form of a program path: "\" becomes "/", code page 866 becomes UTF-8. Nothing else changes.
std::string host_path(std::string_view cp866_path);

// The host path of an existing file or folder whose name matches `cp866_path` up to case in each part
// (the exact name wins when it exists). When nothing matches, the host form of the path as given, so that
// the caller's open or create reports the missing file under the name it asked for.
std::string find_on_disk(std::string_view cp866_path);

// The program form of a host path: UTF-8 to code page 866 (separators stay "/").
std::string program_path(std::string_view host);

}  // namespace tarvel::sys
