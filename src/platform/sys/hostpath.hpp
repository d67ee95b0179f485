// Every mapping of a notion of the fund's original platform onto this system lives here:
//  - "\" in paths read from settings and tables is "/";
//  - file names match whatever their case on disk ("PAR20241.NTX" finds "par20241.ntx");
//  - text of paths is code page 866 inside the program and UTF-8 on disk;
//  - the workstation's own folders: "C:\TMP" is the system's temporary folder, "C:\KTR2003" a folder in
//    the user's home;
//  - "a drive other than C or D" (a folder shared over the network) is a folder on a network file system;
//  - a folder written with a drive letter ("E:\DATA") is absolute: the drive is dropped ("/DATA");
//  - the program folder is $TARVEL_HOME when set, else the folder of the executable;
//  - the printer ports "lpt1" to "lpt4" are print queues, device files or capture files ($TARVEL_LPT1..4);
//  - the host has one drive, "C:", whose root is the root "/" of the file system; no other letter is a drive.
// The README lists these mappings.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::sys {

// The host form of a program path: "\" becomes "/", code page 866 becomes UTF-8. Nothing else changes.
std::string host_path(std::string_view cp866_path);

// The host path of an existing file or folder whose name matches `cp866_path` up to case in each part
// (the exact name wins when it exists, then, for a file in a folder that exists, the name with its
// extension in the other case). When nothing matches, the host form of the path as given, so that
// the caller's open or create reports the missing file under the name it asked for.
std::string find_on_disk(std::string_view cp866_path);
// find_on_disk of each path; the paths missing under their own spelling in one folder are matched with one
// listing of it.
std::vector<std::string> find_all_on_disk(const std::vector<std::string>& cp866_paths);

// The program form of a host path: UTF-8 to code page 866 (separators stay "/").
std::string program_path(std::string_view host);

// The system's temporary folder (what "C:\TMP" was): $TMPDIR when set, else "/tmp"; program path with a
// trailing "/".
std::string temp_root();
// The user's home folder (where "C:\KTR2003" lives now): $HOME, else the password entry's home; program
// path with a trailing "/".
std::string home_root();
// The workstation's temporary folder of the program ("C:\TMP\KTR2003D"): "KTR2003D-" + the user id under
// temp_root(), so that users of one machine never share it; program path with a trailing "/". Not created.
std::string program_temp_folder();

// The drive-letter test ("lies on drive C or D"): true when the folder (program path; the nearest existing
// parent when it does not exist) lies on a file system of this machine, false on a network file system.
bool on_local_drive(std::string_view cp866_path);
// Replaces the test (for tests); an empty function restores the real one.
void set_local_drive_test(std::function<bool(std::string_view)> test);

// Whether a folder text of the settings names an absolute folder: it begins with "/" or carries a drive
// letter ("E:..."). "\DATA" is relative: a leading backslash means the program's own drive, as it did.
bool absolute_setting(std::string_view cp866_text);
// The absolute program path of such a text: "\" read as "/", a drive letter dropped ("E:\DATA" -> "/DATA").
std::string absolute_from_setting(std::string_view cp866_text);

// Drive letters: the drive as "X:" from a drive argument ("/" and "\" removed, upper-cased, ":" added when
// missing: "c", "C:", "C:\", "c/" are all "C:"; an empty or non-letter argument is the current drive),
// and the host folder of such a drive ("" for a text that is no drive of this host).
inline constexpr std::string_view kHostDrive = "C:";
std::string normal_drive(std::string_view drive);
std::string drive_folder(std::string_view drive);

// Parts of a path ("/" or "\" separate folders): the folder with its trailing separator ("" when none), the
// file's name without folder and extension, and the extension with its dot ("" when none).
std::string folder_of(std::string_view path);
std::string base_of(std::string_view path);
std::string ext_of(std::string_view path);

// Creates a folder and its missing parents (program path); failures are not reported (the first open or
// write in it fails in its own place). True when the folder exists afterwards.
bool make_folder(std::string_view cp866_path);

// The program folder ("the folder of the program file"): $TARVEL_HOME when set, else the folder of
// `program_file` (a host path); program path with a trailing "/".
std::string program_folder(std::string_view program_file);

// Where a printer port goes: $TARVEL_LPTn of the workstation holds "queue:NAME" (printed with
// `lp -d NAME`), "device:PATH" (a printer device file) or "file:PATH" (a capture file, appended to);
// without it the port appends to "tarvel-lptN.prn" in temp_root().
struct PortTarget {
    enum class Kind { Queue, Device, Capture };
    Kind kind = Kind::Capture;
    std::string where;  // queue name, or host path of the device or capture file
};
// Port 1..4. False, with the reason in `why`, for a setting that is not one of the forms above or a queue
// name with other than letters, digits, "_", "." and "-".
[[nodiscard]] bool printer_port(int n, PortTarget& out, std::string* why = nullptr);

}  // namespace tarvel::sys
