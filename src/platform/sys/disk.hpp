// Drives and short file names of the framework's small utilities. A drive argument is read as
// normal_drive() reads it (hostpath.hpp): this host has one drive, "C:", the root of its file system.
// Floppy drives, their format and their kinds do not exist here: those functions answer as for a drive that
// is not ready.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::sys {

// `DISKREADY`: whether the drive exists; with `change`, whether it could be made current (the previous
// drive is current again afterwards: with one drive nothing changes).
bool DISKREADY(std::string_view drive, bool change = false);
// `DISKREADYW`: whether a test file "wwxxyyzz.xyz" can be created (and is then erased) in the drive's current
// folder (the current folder of the process);
// false without `change`.
bool DISKREADYW(std::string_view drive, bool change = true);
// `DISKFREE`, `DISKTOTAL`, `DISKUSED`: bytes of a ready drive, 0 otherwise.
std::int64_t DISKFREE(std::string_view drive = {});
std::int64_t DISKTOTAL(std::string_view drive = {});
std::int64_t DISKUSED(std::string_view drive = {});
// `FLOPPYTYPE`: the kind of a removable drive (1 to 4); 0, as no drive here is removable.
int FLOPPYTYPE(std::string_view drive = {});
// `DISKFORMAT`: formats a floppy drive. No command is run: the size check (11) and the drive check (15) are
// made, and every floppy drive is not ready (21).
int DISKFORMAT(std::string_view drive = "A", int size = 0);

// `FILEVALID`: a short file name test (see disk.cpp).
bool FILEVALID(std::string_view name, int base_len = 8, int ext_len = 3, bool empty_ext_ok = true,
               bool blanks_ok = false);

// `TEMPFILE`: creates a new empty file with a name of its own in `folder` (program path; the current folder
// when empty), ending in "." + `ext` when an extension is given; returns its name without the folder, ""
// when none could be created. The file is created under its final name and never replaces another.
std::string TEMPFILE(std::string_view folder = {}, std::optional<std::string> ext = std::nullopt);

}  // namespace tarvel::sys
